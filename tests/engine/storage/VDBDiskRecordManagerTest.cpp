// Rows, long values and BLOBs of a table in pages: storage, reuse and release of space, damaged pages.
#include "engine/storage/VDBDiskRecordManager.h"

#include <gtest/gtest.h>
#include <map>
#include <random>

#include "VDBRecordTestSupport.h"
#include "VDBStorageTestUtil.h"
#include "engine/storage/VDBBytes.h"

using namespace vdbtest;
using A = TVDBAdvancedFieldType;

namespace {

std::vector<TVDBFieldDef> PWFields()
{
    return {TVDBFieldDef::Make(u"PW_Key", A::aftChar, 25), TVDBFieldDef::Make(u"PW_Desc", A::aftChar, 100),
            TVDBFieldDef::Make(u"PW_Note", A::aftMemo), TVDBFieldDef::Make(u"PW_Name", A::aftString, 50)};
}

TBytes Bytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    TBytes out(size);
    for (auto& b : out) {
        b = static_cast<std::uint8_t>('A' + random() % 8);
    }
    return out;
}

std::string Text(std::size_t size, char c)
{
    return std::string(size, c);
}

} // namespace

TEST(VDBDiskRecordManager, SmallRowsRoundTripWalkAndNumber)
{
    TTable table(PWFields());
    ASSERT_FALSE(table.Records.Layout().FLargeRows);
    std::vector<TVDBRecordID> ids;
    for (std::size_t i = 0; i < 120; ++i) {
        auto record = table.NewRecord();
        table.Set(record, 0, "K" + std::to_string(i));
        table.Set(record, 1, "Desc " + std::to_string(i));
        if (i % 3 != 0) {
            table.SetBLOB(record, 2, Bytes(i * 37, static_cast<std::uint32_t>(i)));
        }
        if (i % 2 == 0) {
            table.Set(record, 3, "Name" + std::to_string(i));
        }
        ids.push_back(table.Add(record));
    }
    EXPECT_EQ(table.Records.GetRecordCount(), 120U);
    EXPECT_EQ(table.Blobs.Count(), 0U);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        const auto record = table.Read(ids[i]);
        EXPECT_EQ(table.Get(record, 0), "K" + std::to_string(i));
        EXPECT_EQ(table.Get(record, 1), "Desc " + std::to_string(i));
        EXPECT_EQ(table.GetBLOB(record, 2),
                  i % 3 != 0 ? Bytes(i * 37, static_cast<std::uint32_t>(i)) : TBytes{});
        EXPECT_EQ(VDBIsFieldNull(record, 3), i % 2 != 0);
        if (i % 2 == 0) {
            EXPECT_EQ(table.Get(record, 3), "Name" + std::to_string(i));
        }
        EXPECT_EQ(table.Records.GetRecNoByRecordID(ids[i], table.Session), i + 1);
        EXPECT_EQ(table.Records.GetRecordIDByRecNo(i + 1, table.Session), ids[i]);
    }
    EXPECT_EQ(table.Walk(true), ids);
    std::vector<TVDBRecordID> backwards = table.Walk(false);
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(backwards, ids);
}

TEST(VDBDiskRecordManager, DeletedRowsFreeTheirSpaceForReuse)
{
    TTable table(PWFields());
    auto insertAll = [&] {
        std::vector<TVDBRecordID> ids;
        for (std::size_t i = 0; i < 200; ++i) {
            auto record = table.NewRecord();
            table.Set(record, 0, std::to_string(i));
            table.SetBLOB(record, 2, Bytes(100 + i * 20, 1));
            ids.push_back(table.Add(record));
        }
        return ids;
    };
    const std::vector<TVDBRecordID> first = insertAll();
    const std::size_t used = table.UsedPages();
    const std::size_t total = table.FilePages();
    // Deleting every other row keeps the pages; deleting all frees every data page.
    for (std::size_t i = 0; i < first.size(); i += 2) {
        table.Delete(first[i]);
    }
    EXPECT_EQ(table.Records.GetRecordCount(), 100U);
    EXPECT_FALSE(table.Records.IsRecordExists(first[0], table.Session));
    EXPECT_TRUE(table.Records.IsRecordExists(first[1], table.Session));
    EXPECT_EQ(RaisedCode([&] { (void)table.Read(first[0]); }), kErrRecordDeleted);
    for (std::size_t i = 1; i < first.size(); i += 2) {
        table.Delete(first[i]);
    }
    EXPECT_EQ(table.Records.GetRecordCount(), 0U);
    EXPECT_EQ(table.OwnedPages(), std::vector<std::int32_t>{});
    EXPECT_EQ(table.UsedPages(), table.Maps.Items().size());
    // The same rows again fit in the pages freed before.
    (void)insertAll();
    EXPECT_EQ(table.UsedPages(), used);
    EXPECT_EQ(table.FilePages(), total);
    table.Records.Empty(table.Session);
    EXPECT_EQ(table.UsedPages(), 0U);
    EXPECT_EQ(table.Records.GetRecordCount(), 0U);
}

TEST(VDBDiskRecordManager, LastRowOfAPageFreesThePage)
{
    TTable table({TVDBFieldDef::Make(u"A", A::aftChar, 2035)}); // R = 2037: two rows per page
    ASSERT_EQ(table.Records.Layout().FRecordsPerPage, 2U);
    auto record = table.NewRecord();
    table.Set(record, 0, "x");
    const TVDBRecordID a = table.Add(record);
    const TVDBRecordID b = table.Add(record);
    const TVDBRecordID c = table.Add(record);
    EXPECT_EQ(a.PageNo, b.PageNo);
    EXPECT_NE(a.PageNo, c.PageNo);
    table.Delete(c);
    EXPECT_TRUE(table.IsFree(c.PageNo));
    EXPECT_EQ(table.Entry(c.PageNo), std::nullopt);
    EXPECT_EQ(table.Entry(a.PageNo)->first, 2);
}

TEST(VDBDiskRecordManager, LargeRowsSpanChainsOfRowPages)
{
    TTable table({TVDBFieldDef::Make(u"A", A::aftChar, 2037), TVDBFieldDef::Make(u"B", A::aftChar, 9000)});
    ASSERT_TRUE(table.Records.Layout().FLargeRows);
    auto record = table.NewRecord();
    table.Set(record, 0, Text(2037, 'a'));
    table.Set(record, 1, Text(9000, 'b'));
    const TVDBRecordID id = table.Add(record);
    EXPECT_EQ(id.PageItemNo, 0);
    const std::vector<std::int32_t> chain = table.Records.RowPages(id, table.Session);
    EXPECT_EQ(chain.size(), 3U);
    EXPECT_EQ(table.Entry(chain[1])->second, TVDBTablePageType::tptRowContinue);
    auto back = table.Read(id);
    EXPECT_EQ(table.Get(back, 1), Text(9000, 'b'));
    table.Set(back, 1, "short");
    table.Update(back, id);
    EXPECT_EQ(table.Get(table.Read(id), 1), "short");
    const TVDBRecordID second = table.Add(record);
    EXPECT_EQ(table.Walk(true), (std::vector<TVDBRecordID>{id, second}));
    table.Delete(id);
    for (std::int32_t pageNo : chain) {
        EXPECT_TRUE(table.IsFree(pageNo));
    }
    EXPECT_EQ(table.Records.GetRecordCount(), 1U);
}

TEST(VDBDiskRecordManager, MemosShareItemPagesUntilTheyNeedAChain)
{
    TTable table(PWFields());
    auto record = table.NewRecord();
    table.SetBLOB(record, 2, Bytes(4000, 1));
    const TVDBRecordID small = table.Add(record);
    const auto smallRef = table.Records.Codec().ValueReference(table.Disk(small), 2);
    ASSERT_TRUE(smallRef);
    EXPECT_EQ(table.Records.ValueItemPages(*smallRef, true, table.Session).size(), 1U);
    EXPECT_EQ(table.Raw(smallRef->PageNo)->PageType(), kPageTypeValueItems);

    table.SetBLOB(record, 2, Bytes(5000, 2));
    const TVDBRecordID large = table.Add(record);
    const auto largeRef = table.Records.Codec().ValueReference(table.Disk(large), 2);
    const std::vector<std::int32_t> chain = table.Records.ValueItemPages(*largeRef, true, table.Session);
    EXPECT_EQ(chain.size(), 2U);
    EXPECT_EQ(table.Raw(largeRef->PageNo)->PageType(), kPageTypeValueChain);
    EXPECT_EQ(table.GetBLOB(table.Read(large), 2), Bytes(5000, 2));

    // Short memos of many rows share one item page.
    std::set<std::int32_t> pages;
    for (int i = 0; i < 30; ++i) {
        table.SetBLOB(record, 2, Bytes(50, static_cast<std::uint32_t>(i)));
        const TVDBRecordID id = table.Add(record);
        pages.insert(table.Records.Codec().ValueReference(table.Disk(id), 2)->PageNo);
    }
    EXPECT_EQ(pages.size(), 1U);
}

TEST(VDBDiskRecordManager, UpdatesKeepUnchangedBLOBsAndReplaceChangedValues)
{
    TTable table(PWFields());
    auto record = table.NewRecord();
    table.SetBLOB(record, 2, Bytes(300, 3));
    table.Set(record, 3, "first");
    const TVDBRecordID id = table.Add(record);
    const auto disk = table.Disk(id);
    const auto blobRef = table.Records.Codec().ValueReference(disk, 2);
    const auto nameRef = table.Records.Codec().ValueReference(disk, 3);

    auto back = table.Read(id);
    table.Set(back, 1, "desc only");
    table.Update(back, id);
    const auto after = table.Disk(id);
    EXPECT_EQ(table.Records.Codec().ValueReference(after, 2), blobRef);
    EXPECT_EQ(table.GetBLOB(table.Read(id), 2), Bytes(300, 3));

    back = table.Read(id);
    table.SetBLOB(back, 2, Bytes(200, 4));
    table.Set(back, 3, "second");
    table.Update(back, id);
    back = table.Read(id);
    EXPECT_EQ(table.GetBLOB(back, 2), Bytes(200, 4));
    EXPECT_EQ(table.Get(back, 3), "second");
    // The old items are gone: only the two new ones remain on the item pages.
    std::size_t items = 0;
    for (const std::int32_t pageNo : table.OwnedPages()) {
        const TVDBPagePin page = table.Raw(pageNo);
        if (page->PageType() == kPageTypeValueItems) {
            items += TVDBValueItemPage(page->Data()).ItemCount();
        }
    }
    EXPECT_EQ(items, 2U);
    (void)nameRef;

    // An emptied BLOB makes the field null and frees its item.
    TVDBCompressedBLOBStream emptied = table.Records.Codec().OpenBLOB(back, 2, table.Records, table.Blobs);
    emptied.SetSize(0);
    table.Records.Codec().WriteBLOBFieldToRecordBuffer(back, 2, emptied, table.Blobs);
    EXPECT_TRUE(VDBIsFieldNull(back, 2));
    table.Update(back, id);
    EXPECT_TRUE(VDBIsFieldNull(table.Read(id), 2));
}

TEST(VDBDiskRecordManager, LargeBLOBsRoundTripWithEachCompression)
{
    for (std::uint8_t alg : {kBLOBCompressionNone, kBLOBCompressionZlib, kBLOBCompressionBzip2}) {
        SCOPED_TRACE(int{alg});
        std::vector<TVDBFieldDef> fields = PWFields();
        fields[2].FBLOBCompressionAlgorithm = alg;
        fields[2].FBLOBCompressionMode = 6;
        fields[2].FBLOBBlockSize = 65536;
        fields[3].FBLOBCompressionAlgorithm = alg;
        TTable table(std::move(fields));
        const TBytes value = Bytes(700000, alg);
        auto record = table.NewRecord();
        table.SetBLOB(record, 2, value);
        table.Set(record, 3, "compressed name");
        const TVDBRecordID id = table.Add(record);
        const auto back = table.Read(id);
        EXPECT_EQ(table.GetBLOB(back, 2), value);
        EXPECT_EQ(table.Get(back, 3), "compressed name");
        const auto ref = table.Records.Codec().ValueReference(table.Disk(id), 2);
        const std::size_t pages = table.Records.ValueItemPages(*ref, true, table.Session).size();
        if (alg == kBLOBCompressionNone) {
            EXPECT_EQ(pages, VDBChainPageCount(700020, 4075));
        } else {
            EXPECT_LT(pages, 172U);
        }
        table.Delete(id);
        EXPECT_EQ(table.UsedPages(), table.Maps.Items().size());
    }
}

TEST(VDBDiskRecordManager, DamagedPagesRaiseTheirErrors)
{
    TTable table(PWFields());
    auto record = table.NewRecord();
    table.Set(record, 0, "k");
    table.SetBLOB(record, 2, Bytes(9000, 5));
    table.Set(record, 3, "name");
    const TVDBRecordID id = table.Add(record);
    const auto disk = table.Disk(id);
    const TVDBRecordID blob = *table.Records.Codec().ValueReference(disk, 2);
    const TVDBRecordID name = *table.Records.Codec().ValueReference(disk, 3);
    const std::vector<std::int32_t> chain = table.Records.ValueItemPages(blob, true, table.Session);
    ASSERT_EQ(chain.size(), 3U);

    auto expectCode = [&](std::int32_t code, auto&& damage, auto&& restore) {
        damage();
        EXPECT_EQ(RaisedCode([&] { (void)table.GetBLOB(table.Read(id), 2); }), code);
        restore();
        EXPECT_EQ(table.GetBLOB(table.Read(id), 2), Bytes(9000, 5));
    };
    const TVDBPagePin rowPin = table.Raw(id.PageNo);
    const TVDBPagePin secondPin = table.Raw(chain[1]);
    const std::span<std::uint8_t> row = rowPin->Buffer();
    const std::span<std::uint8_t> second = secondPin->Buffer();
    const std::uint8_t type = row[16];
    {
        SCOPED_TRACE("row page of another type");
        expectCode(
            kErrInvalidPageType, [&] { row[16] = 11; }, [&] { row[16] = type; });
    }
    {
        SCOPED_TRACE("value chain that loops back to its start");
        const TBytes next(second.begin() + 4, second.begin() + 8);
        expectCode(
            kErrInvalidPageType,
            [&] { std::fill_n(second.begin() + 4, 4, 0), second[4] = static_cast<std::uint8_t>(id.PageNo); },
            [&] { std::copy(next.begin(), next.end(), second.begin() + 4); });
    }
    {
        SCOPED_TRACE("value chain that loops within itself");
        const TBytes next(second.begin() + 4, second.begin() + 8);
        expectCode(
            kErrValueChainDataSize, [&] { PutI32LE(second, 4, chain[0]); },
            [&] { std::copy(next.begin(), next.end(), second.begin() + 4); });
    }
    {
        SCOPED_TRACE("value chain longer than the file");
        const TVDBPagePin firstPin = table.Raw(chain[0]);
        const std::span<std::uint8_t> first = firstPin->Buffer();
        const TBytes header(first.begin() + 21, first.begin() + 41);
        expectCode(
            kErrValueChainDataSize, [&] { PutU64LE(first, 21 + 12, 1000000000); },
            [&] { std::copy(header.begin(), header.end(), first.begin() + 21); });
    }
    {
        SCOPED_TRACE("value chain that ends early");
        const TBytes next(second.begin() + 4, second.begin() + 8);
        expectCode(
            kErrValueChainDataSize, [&] { std::fill_n(second.begin() + 4, 4, 0xFF); },
            [&] { std::copy(next.begin(), next.end(), second.begin() + 4); });
    }
    {
        SCOPED_TRACE("value chain pointing past the file");
        const TBytes next(second.begin() + 4, second.begin() + 8);
        expectCode(
            11673, [&] { second[4] = 0xF0, second[5] = 0xFF, second[6] = 0, second[7] = 0x7F; },
            [&] { std::copy(next.begin(), next.end(), second.begin() + 4); });
    }
    {
        SCOPED_TRACE("BLOB size beyond its chain");
        const TVDBPagePin firstPin = table.Raw(chain[0]);
        const std::span<std::uint8_t> first = firstPin->Buffer();
        const TBytes header(first.begin() + 21, first.begin() + 41);
        expectCode(
            kErrValueChainDataSize, [&] { first[21 + 14] = 0x10; },
            [&] { std::copy(header.begin(), header.end(), first.begin() + 21); });
    }
    // A variable-length value whose item is missing from its page.
    const TVDBPagePin itemsPin = table.Raw(name.PageNo);
    const std::span<std::uint8_t> items = itemsPin->Buffer();
    const std::size_t idAt = 4096 - 2 - 4 * TVDBValueItemPage(std::span(items).subspan(21)).ItemCount();
    items[idAt] = 0x77;
    EXPECT_EQ(RaisedCode([&] { (void)table.Read(id); }), kErrValueItemNotFound);
    // A deleted slot and a slot past the page.
    EXPECT_EQ(RaisedCode([&] { (void)table.Read({id.PageNo, 1}); }), kErrRecordDeleted);
    EXPECT_EQ(RaisedCode([&] { (void)table.Read({id.PageNo, 9999}); }), kErrLoadRecordSlot);
}

// Rows whose pages a full cache does not hold are read from the file with the bytes before them, and
// their pages checked as the cache's are.
TEST(VDBDiskRecordManager, RowsOutsideAFullCacheAreReadFromTheFileAndChecked)
{
    TTable table(PWFields());
    const auto key = [](std::size_t i) { return "K" + std::to_string(i); };
    const std::size_t perPage = table.Records.Layout().FRecordsPerPage;
    std::vector<TVDBRecordID> ids;
    for (std::size_t i = 0; i < 5 * perPage; ++i) {
        auto record = table.NewRecord();
        table.Set(record, 0, key(i));
        table.Set(record, 3, "Name" + std::to_string(i));
        ids.push_back(table.Add(record));
    }
    table.Delete(ids[1]);
    (void)table.FilePages();
    TVDBCache& cache = table.Cache();
    cache.SetSharedPageLimit(2);
    cache.ClearCache();
    TVDBPageRequest read;
    read.StateType = TVDBDBStateType::dbstData;
    const TVDBPagePin first(cache, table.Session, 0, read); // pinned: the cache stays full
    const TVDBPagePin second(cache, table.Session, 1, read);
    auto damaged = [&](std::size_t row, std::size_t at, std::uint8_t value) {
        const std::int32_t pageNo = ids[row].PageNo;
        std::uint8_t kept = 0;
        table.Database.PageManager().ReadPagePart(std::span(&kept, 1), pageNo, true, at);
        table.Database.PageManager().WritePagePart(std::span(&value, 1), pageNo, true, at);
        const std::int32_t code = RaisedCode([&] { (void)table.Read(ids[row]); });
        EXPECT_EQ(cache.SharedPageCount(), 2u) << "read in part";
        table.Database.PageManager().WritePagePart(std::span(&kept, 1), pageNo, true, at);
        return code;
    };
    // The first read of each page goes to the file; a page is checked before its row is used.
    EXPECT_EQ(damaged(2 * perPage, kPageOffPageType, 11), kErrInvalidPageType);
    EXPECT_EQ(damaged(3 * perPage, kPageOffObjectID, 0x55), kErrRowPageOwner);
    EXPECT_EQ(RaisedCode([&] { (void)table.Read(ids[1]); }), kErrRecordDeleted);
    EXPECT_EQ(cache.SharedPageCount(), 2u);
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (i != 1) {
                ASSERT_EQ(table.Get(table.Read(ids[i]), 0), key(i)) << i;
                ASSERT_EQ(table.Get(table.Read(ids[i]), 3), "Name" + std::to_string(i)) << i;
            }
        }
    }
}

TEST(VDBDiskRecordManager, VariableLengthTextsOfEveryKindRoundTrip)
{
    std::vector<TVDBFieldDef> fields = {
        TVDBFieldDef::Make(u"V", A::aftString, 300), TVDBFieldDef::Make(u"W", A::aftWideString, 300),
        TVDBFieldDef::Make(u"Z", A::aftWideString, 3000), TVDBFieldDef::Make(u"M", A::aftWideMemo)};
    fields[2].FBLOBCompressionAlgorithm = kBLOBCompressionZlib;
    fields[2].FBLOBCompressionMode = 9;
    TTable table(std::move(fields));
    // clang-format off
    const struct { std::string ansi; std::u16string wide; } cases[] = {
        {"x", u"\u00e4"},
        {std::string(300, 'a'), std::u16string(300, u'\u20ac')},
        {"", u""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ansi.size());
        auto record = table.NewRecord();
        table.Set(record, 0, c.ansi);
        TVDBVariant wide;
        wide.SetAsWideString(c.wide);
        VDBSetFieldValue(table.Defs, record, 1, wide);
        TVDBVariant longWide;
        longWide.SetAsWideString(c.wide.empty() ? u"" : std::u16string(3000, c.wide[0]));
        VDBSetFieldValue(table.Defs, record, 2, longWide);
        TBytes memo;
        for (char16_t ch : c.wide) {
            memo.push_back(static_cast<std::uint8_t>(ch));
            memo.push_back(static_cast<std::uint8_t>(ch >> 8));
        }
        table.SetBLOB(record, 3, memo);
        const TVDBRecordID id = table.Add(record);
        const auto back = table.Read(id);
        EXPECT_EQ(VDBIsFieldNull(back, 0), c.ansi.empty());
        EXPECT_EQ(VDBGetFieldValue(table.Defs, back, 0).GetAsString(), c.ansi);
        EXPECT_EQ(VDBGetFieldValue(table.Defs, back, 1).GetAsWideString(), c.wide);
        EXPECT_EQ(VDBGetFieldValue(table.Defs, back, 2).GetAsWideString(), longWide.GetAsWideString());
        EXPECT_EQ(table.GetBLOB(back, 3), memo);
    }
}
