// Header records: byte layout, round trips and the offsets derived from them.
#include "engine/storage/VDBDBHeader.h"

#include <gtest/gtest.h>

// Checks that the storage header records encode to fixed little-endian bytes and decode back to
// the same values. The main header is compared byte by byte and then re-encoded from its decoded
// copy, while the small records only make the round trip. The offsets test feeds header sizes and
// a version into Compute and compares the positions that follow from them.
TEST(TVDBDBHeader, EncodesTheNewFileLayout)
{
    TVDBDBHeader h;
    h.Signature = {'V', 'D', 'B', '5'};
    h.Version = 15.0;
    h.PageSize = 4096;
    h.HeaderSize = 298;
    h.ExtentPageCount = 8;
    h.MaxSessionCount = 5;
    h.CryptoHeader.CryptoAlgorithm = 2;
    h.CryptoHeader.ControlBlockCRC = 0x11223344;
    h.FSMHeaderSize = 12;
    h.TLHeaderSize = 12;
    h.LockedBytesCount = 3;
    h.FUnicodeNames = 0xFF;
    std::array<std::uint8_t, kDBHeaderSize> raw{};
    h.Encode(raw);
    // Version is an eight-byte double at offset 4, so 15.0 ends in 0x2E, 0x40. PageSize 4096
    // follows as 0x00, 0x10 and HeaderSize 298 as 0x2A, 0x01.
    const std::uint8_t start[] = {'V',  'D',  'B',  '5',  0,    0,    0, 0, 0, 0, 0x2E, 0x40, 0x00,
                                  0x10, 0x2A, 0x01, 0x08, 0x00, 0x05, 0, 0, 0, 0, 0,    0,    0};
    EXPECT_TRUE(std::equal(std::begin(start), std::end(start), raw.begin()));
    EXPECT_EQ(raw[26 + 256], 0x44); // ControlBlockCRC, little-endian
    EXPECT_EQ(raw[26 + 260], 2);    // CryptoAlgorithm
    EXPECT_EQ(raw[294], 12);
    EXPECT_EQ(raw[296], 3);
    EXPECT_EQ(raw[297], 0xFF);

    const TVDBDBHeader back = TVDBDBHeader::Decode(raw);
    EXPECT_EQ(back.Version, 15.0);
    EXPECT_EQ(back.PageSize, 4096);
    EXPECT_EQ(back.MaxSessionCount, 5u);
    EXPECT_EQ(back.CryptoHeader.ControlBlockCRC, 0x11223344u);
    std::array<std::uint8_t, kDBHeaderSize> again{};
    back.Encode(again);
    // Comparing whole records also covers fields not checked one by one above, such as
    // ExtentPageCount.
    EXPECT_EQ(raw, again);
}

TEST(TVDBDBHeader, OffsetsDependOnVersionAndSizes)
{
    struct Case
    {
        double version;
        std::int64_t h;
        std::uint32_t reserved;
        // -1 marks a version without this header: 5.0 has none, 5.1 does.
        std::int64_t sfm;
        std::int64_t locked;
        std::int64_t first;
    };
    // clang-format off
    const Case cases[] = {
        {15.0, 0, 0, 322, 330, 333},
        {5.1, 0, 0, 322, 330, 333},
        {5.0, 0, 0, -1, 322, 325},
        {15.0, 1000, 4, 1322, 1330, 1337},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        TVDBDBHeader h;
        h.Version = c.version;
        h.HeaderSize = 298;
        h.FSMHeaderSize = 12;
        h.TLHeaderSize = 12;
        h.LockedBytesCount = 3;
        h.ReservedSize = c.reserved;
        // With h = 1000, 298 + 12 + 12 puts SFMHeader at 1322. Its 8 bytes lead to LockedBytes at
        // 1330, and 3 locked plus 4 reserved bytes give FirstPage 1337.
        const TVDBHeaderOffsets o = TVDBHeaderOffsets::Compute(h, c.h);
        EXPECT_EQ(o.FSMHeader, c.h + 298);
        EXPECT_EQ(o.TLHeader, c.h + 310);
        EXPECT_EQ(o.SFMHeader, c.sfm);
        EXPECT_EQ(o.LockedBytes, c.locked);
        EXPECT_EQ(o.FirstPage, c.first);
    }
}

TEST(TVDBDBHeader, SmallRecordsRoundTrip)
{
    std::array<std::uint8_t, kFSMHeaderSize> fsm{};
    TVDBFSMHeader{7, -1, 0xDEADBEEF}.Encode(fsm);
    // Byte 4 starts FreePageCount, after the four bytes of TotalPageCount; -1 is stored as all
    // 0xFF.
    EXPECT_EQ(fsm[4], 0xFF);
    const TVDBFSMHeader f = TVDBFSMHeader::Decode(fsm);
    EXPECT_EQ(f.TotalPageCount, 7);
    EXPECT_EQ(f.FreePageCount, -1);
    EXPECT_EQ(f.State, 0xDEADBEEFu);
    std::array<std::uint8_t, kTLHeaderSize> tl{};
    TVDBTLHeader{1, 2, 3}.Encode(tl);
    EXPECT_EQ(TVDBTLHeader::Decode(tl).StatePageCount, 3u);
    std::array<std::uint8_t, kSFMHeaderSize> sfm{};
    TVDBSFMHeader{4, 5}.Encode(sfm);
    EXPECT_EQ(TVDBSFMHeader::Decode(sfm).State, 5u);
}
