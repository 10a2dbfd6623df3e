// The hex examples of the format documents decode to what the documents say.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "engine/storage/VDBBaseEngine.h"
#include "engine/storage/VDBBytes.h"
#include "engine/storage/VDBCompression.h"
#include "engine/storage/VDBDBHeader.h"
#include "engine/storage/VDBJournal.h"
#include "engine/storage/VDBPage.h"
#include "engine/storage/VDBTablePageMaps.h"
#include "support/HexBlock.h"

namespace {

// The bytes of the first ```hex block of a document next to the sources.
std::vector<std::uint8_t> HexBlock(const std::string& document)
{
    return FormatDocHexBlock("engine/storage/" + document);
}

} // namespace

TEST(FormatDocuments, HeaderExample)
{
    std::vector<std::uint8_t> bytes = HexBlock("VDBDBHeader.format.md");
    ASSERT_EQ(bytes.size(), 26u);
    bytes.resize(kDBHeaderSize, 0);
    bytes[294] = 12;
    bytes[295] = 12;
    bytes[296] = 3;
    bytes[297] = 0xFF;
    const TVDBDBHeader h =
        TVDBDBHeader::Decode(std::span<const std::uint8_t, kDBHeaderSize>(bytes.data(), kDBHeaderSize));
    EXPECT_TRUE(IsDBHeaderStart(
        std::span<const std::uint8_t, kDBHeaderVersionEnd>(bytes.data(), kDBHeaderVersionEnd)));
    EXPECT_EQ(h.Version, 15.0);
    EXPECT_EQ(h.PageSize, 64);
    EXPECT_EQ(h.HeaderSize, 298);
    EXPECT_EQ(h.ExtentPageCount, 4);
    EXPECT_EQ(h.MaxSessionCount, 5u);
    EXPECT_EQ(TVDBHeaderOffsets::Compute(h, 0).FirstPage, 333);
}

TEST(FormatDocuments, PageExamples)
{
    const std::vector<std::uint8_t> pfs = HexBlock("VDBPage.format.md");
    ASSERT_EQ(pfs.size(), 64u);
    EXPECT_TRUE(VDBHasPageSignature(pfs));
    EXPECT_EQ(GetI32LE(pfs, kPageOffNextPageNo), -1);
    EXPECT_EQ(GetI32LE(pfs, kPageOffObjectID), -1);
    EXPECT_EQ(GetU16LE(pfs, kPageOffPageType), kPageTypeInitialised);
    EXPECT_EQ(pfs[kPageHeaderSize], 0x7F);

    const std::vector<std::uint8_t> maps = HexBlock("VDBFreeSpaceManager.format.md");
    ASSERT_EQ(maps.size(), 64u);
    EXPECT_EQ(maps[kPageHeaderSize], 0x03);      // GAM: extents 0 and 1
    EXPECT_EQ(maps[32 + kPageHeaderSize], 0x01); // SGAM: extent 0 full
}

TEST(FormatDocuments, SystemDirectoryExample)
{
    const std::vector<std::uint8_t> page = HexBlock("VDBInternalDBFile.format.md");
    ASSERT_EQ(page.size(), 64u);
    EXPECT_EQ(GetU16LE(page, kPageOffPageType), kPageTypeSystemDirectory);
    const std::span<const std::uint8_t> data = std::span(page).subspan(kPageHeaderSize);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 4, "VDSF"));
    const std::uint32_t stored = GetU32LE(data, 4);
    ASSERT_EQ(stored, 24u);
    EXPECT_EQ(data[8], 1);
    const std::int32_t length = GetI32LE(data, 10);
    ASSERT_EQ(length, 15);
    std::vector<std::uint8_t> entries(static_cast<std::size_t>(length));
    VDBDecompress(TVDBCompressionAlgorithm::acaZlib, data.subspan(14, stored - 4), entries);
    const std::int32_t pages[] = {4, 5, 6};
    const std::uint8_t ids[] = {2, 1, 3};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(GetI32LE(entries, i * 5), pages[i]);
        EXPECT_EQ(entries[i * 5 + 4], ids[i]);
    }
}

TEST(FormatDocuments, TablePageListExample)
{
    const std::vector<std::uint8_t> stream = HexBlock("VDBTablePageMaps.format.md");
    // Decoding needs no pages: only the list is read.
    struct TNoPages : TVDBPageManager
    {
        TNoPages() { SetPageSize(4096); }
        std::int32_t GetPageCount() override { return 0; }
        void InitPage(TVDBPage&) override {}
        std::int32_t DirectAddPage() override { return -1; }
        void DirectAddPages(std::vector<std::int32_t>&, std::int32_t, bool) override {}
        void DirectRemovePages(std::vector<std::int32_t>&, std::int32_t) override {}
        void DirectRemovePage(std::int32_t) override {}
        void DirectReadPage(TVDBPage&) override {}
        void DirectWritePage(const TVDBPage&) override {}
        bool IsSystemPage(std::int32_t) const override { return false; }
        void FlushFileBuffers() override {}
    } pages;
    TVDBTablePageMapsManager maps(pages, pages.Cache(), 1);
    std::size_t offset = 0;
    maps.LoadFileFromStream(stream, offset);
    EXPECT_EQ(offset, stream.size());
    EXPECT_EQ(maps.PageCount(), 30);
    ASSERT_EQ(maps.Items().size(), 1u);
    EXPECT_EQ(maps.Items()[0].PageNo, 7);
    EXPECT_EQ(maps.GetRecordCount(), 40);
}

TEST(FormatDocuments, JournalExample)
{
    const std::vector<std::uint8_t> bytes = HexBlock("VDBJournal.format.md");
    TVDBJournalContent journal;
    ASSERT_TRUE(TVDBJournal::Decode(bytes, journal));
    EXPECT_EQ(journal.DatabaseSize, 8192);
    ASSERT_EQ(journal.Records.size(), 1U);
    EXPECT_EQ(journal.Records[0].Offset, 0);
    EXPECT_EQ(journal.Records[0].Data, (std::vector<std::uint8_t>{'V', 'D', 'B', '5'}));
    EXPECT_EQ(TVDBJournal::Encode(journal), bytes);
    std::vector<std::uint8_t> torn = bytes;
    torn.back() ^= 1U;
    EXPECT_FALSE(TVDBJournal::Decode(torn, journal));
    torn = bytes;
    torn.resize(bytes.size() - 1);
    EXPECT_FALSE(TVDBJournal::Decode(torn, journal));
}
