// Catalog encodings: streams, name blocks, catalog entries, table-state records and the tables-list stream.
#include "engine/storage/VDBTableList.h"

#include <gtest/gtest.h>

#include "VDBStorageTestUtil.h"
#include "engine/storage/VDBCrypto.h"
#include "engine/storage/VDBStream.h"

using namespace vdbtest;

namespace {

// Encodes catalog values to bytes, decodes them again and, where the layout is fixed, compares
// them with hex written by hand. This catalog feeds the round-trip and damage tests, which cut or
// overwrite its stream; its names, comments and items belong together by index. The damage tests
// check the error code as well as the failure, because a wrong table count, bad names and cut
// entries are reported differently. Only damage in the views is tolerated, and then the tables
// must still come back.
TVDBTableListData SampleCatalog()
{
    TVDBTableListData data;
    data.TableNames = {U("Options"), U("PW")};
    data.TableComments = {U(""), u"Einträge"};
    TVDBTableListItem a;
    a.TableNameCRC = VDBNameCRC(U("Options"));
    a.TableID = 0x12345678;
    a.TableStateAddress = {7, 0};
    a.CreationDate = 46387.5;
    a.MetaDataFilePageNo = 8;
    a.MostUpdatedDataFilePageNo = 9;
    a.LockFilePageNo = 10;
    TVDBTableListItem b = a;
    b.TableNameCRC = VDBNameCRC(U("PW"));
    b.TableID = -5;
    b.TableStateAddress = {7, 16};
    data.Items = {a, b};
    TVDBViewDef view;
    view.FName = U("V1");
    view.FObjectID = 3;
    view.FSQLText = U("SELECT * FROM PW");
    view.FCheckOption = true;
    view.FDependentTables = {U("PW")};
    view.FColumnNames = {U("A"), U("B")};
    data.Views = {view};
    return data;
}

} // namespace

TEST(VDBStream, WideStringAndNameBlockLayout)
{
    TVDBStreamWriter out;
    out.WriteWideString(U("Ab"));
    out.WriteNameBlock({U("X"), U("")});
    out.WriteNameBlock({});
    // The name block's size counts itself: 4 for the size, 4 for the count, 4 + 2 for "X" and 4
    // for the empty name make 18, or 0x12. A block without names is just its 8 header bytes.
    // Characters are stored as two bytes, low byte first.
    EXPECT_EQ(out.Bytes(), Hex("04000000 4100 6200"
                               "12000000 02000000 02000000 5800 00000000"
                               "08000000 00000000"));
    TVDBStreamReader in(out.Bytes());
    // Values must be read in the order they were written; the argument is the error code to raise
    // if the bytes are damaged.
    EXPECT_EQ(in.ReadWideString(1), U("Ab"));
    EXPECT_EQ(in.ReadNameBlock(1), (TVDBObjectNameArray{U("X"), U("")}));
    EXPECT_TRUE(in.ReadNameBlock(1).empty());
    EXPECT_TRUE(in.AtEnd());
}

TEST(VDBStream, DamagedLengthsRaiseTheCallersCodeAndKeepThePosition)
{
    // clang-format off
    const struct { const char* name; const char* hex; } cases[] = {
        {"negative string length",  "feffffff"},
        {"odd string length",       "03000000 414243"},
        {"string past the end",     "10000000 4100"},
        {"block size below header", "04000000 00000000"},
        {"block past the end",      "40000000 01000000"},
        {"names past the block",    "0c000000 01000000 02000000 4100"},
        {"negative name count",     "08000000 ffffffff"},
        {"truncated int",           "0100"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TBytes bytes = Hex(c.hex);
        TVDBStreamReader in(bytes);
        // The case name picks the reader: names containing "block" or "name" go to ReadNameBlock,
        // the others to ReadWideString. Renaming a case can therefore change what it tests.
        const bool block = std::string_view(c.name).find("block") != std::string_view::npos ||
                           std::string_view(c.name).find("name") != std::string_view::npos;
        try {
            if (block) {
                (void)in.ReadNameBlock(13999);
            } else {
                (void)in.ReadWideString(13999);
            }
            ADD_FAILURE() << "no error";
        } catch (const EVDBException& e) {
            EXPECT_EQ(e.NativeError(), 13999);
            // rfind with position 0 finds the text only at the start, so this is a prefix check.
            EXPECT_EQ(std::string(e.what()).rfind("Cannot read from stream. Position = ", 0), 0U) << e.what();
        }
        // Holds even for cases where the length itself was readable and only the data after it was
        // wrong.
        EXPECT_EQ(in.Position(), 0U);
    }
}

TEST(VDBStream, CountsBeyondTheBytesLeftRaiseBeforeAllocating)
{
    const TBytes bytes = Hex("ffffff7f 00000000");
    TVDBStreamReader in(bytes);
    // The count is 0x7FFFFFFF and only 4 bytes follow, so items of 4 bytes cannot fit. With item
    // size 0 the same count passes, which also shows that the refused read moved the position
    // back.
    EXPECT_EQ(RaisedCode([&] { (void)in.ReadCount(4, 7); }), 7);
    EXPECT_EQ(in.ReadCount(0, 7), 0x7FFFFFFFU);
}

TEST(VDBTableList, NameCRCIgnoresCaseAndMatchesTheCRCOfTheUpperCaseBytes)
{
    EXPECT_EQ(VDBNameCRC(U("")), 0U);
    EXPECT_EQ(VDBNameCRC(U("pw")), VDBNameCRC(U("PW")));
    // The letter ß has no single upper-case character and stays as it is, while the letters around
    // it are folded.
    EXPECT_EQ(VDBNameCRC(u"straße"), VDBNameCRC(u"STRAßE"));
    // The CRC runs over the two-byte characters, low byte first: 50 00 for P and 57 00 for W.
    EXPECT_EQ(VDBNameCRC(U("PW")), ControlBlockCRC32(0, Hex("50005700")));
    EXPECT_TRUE(VDBSameName(u"Einträge", u"EINTRÄGE"));
    EXPECT_FALSE(VDBSameName(U("PW"), U("PWX")));
}

TEST(VDBTableList, RecordsRoundTripAtTheirOffsets)
{
    TVDBTableListItem item;
    item.TableNameCRC = 0xA1B2C3D4;
    item.TableID = 0x01020304;
    item.TableStateAddress = {0x11, 0x20};
    item.CreationDate = 1.5;
    item.MetaDataFilePageNo = 0x21;
    item.MostUpdatedDataFilePageNo = 0x22;
    item.LockFilePageNo = -1;
    std::array<std::uint8_t, TVDBTableListItem::kSize> bytes{};
    item.Encode(bytes);
    // The 34 bytes follow each other without padding: two 4-byte values, a record address of 4 + 2
    // bytes, 1.5 as an 8-byte double and three page numbers. The page number -1 becomes ffffffff.
    EXPECT_EQ(TBytes(bytes.begin(), bytes.end()),
              Hex("d4c3b2a1 04030201 11000000 2000 000000000000f83f 21000000 22000000 ffffffff"));
    EXPECT_EQ(TVDBTableListItem::Decode(bytes), item);

    TVDBTableState state;
    // Both counters start at their largest value, so one increment each must wrap them to 0 rather
    // than spill into the neighbouring field.
    state.TableState = 0xFFFFFFFF;
    state.TableMetaDataState = 0xFF;
    state.IncTableState(TVDBLastTableOperation::ltoCommit, 2.0);
    state.IncMetaDataState(TVDBLastTableOperation::ltoAddIndex, 2.0);
    EXPECT_EQ(state.TableState, 0U);
    EXPECT_EQ(state.TableMetaDataState, 0U);
    state.TableFailureFlags = TVDBTableState::kCommitRunning;
    std::array<std::uint8_t, TVDBTableState::kSize> stateBytes{};
    state.Encode(stateBytes);
    EXPECT_EQ(TBytes(stateBytes.begin(), stateBytes.end()), Hex("00000000 00 0100 06 0000000000000040"));
    EXPECT_EQ(TVDBTableState::Decode(stateBytes), state);
}

TEST(VDBTableList, CatalogStreamRoundTrips)
{
    const TVDBTableListData data = SampleCatalog();
    const std::vector<std::uint8_t> stream = data.Encode();
    // The table count is not taken from the stream; the caller passes it, and it has to match the
    // names found.
    EXPECT_EQ(TVDBTableListData::Decode(stream, 2), data);
    // An empty catalog is a stream of no bytes, not a stream of empty blocks.
    EXPECT_TRUE(TVDBTableListData{}.Encode().empty());
    EXPECT_EQ(TVDBTableListData::Decode({}, 0), TVDBTableListData{});
}

TEST(VDBTableList, StreamWithoutViewsOrWithADamagedViewBlockHasNoViews)
{
    TVDBTableListData data = SampleCatalog();
    std::vector<std::uint8_t> stream = data.Encode();
    TVDBTableListData noViews = data;
    noViews.Views.clear();
    // Without views the stream still ends with 4 bytes for them; taking these off gives the end of
    // the table entries.
    const std::size_t entriesEnd = noViews.Encode().size() - 4;

    // Keeps 3 of those 4 bytes, too few for an integer, and this must read as a catalog without
    // views instead of raising.
    const std::vector<std::uint8_t> older(stream.begin(),
                                          stream.begin() + static_cast<std::ptrdiff_t>(entriesEnd + 3));
    EXPECT_EQ(TVDBTableListData::Decode(older, 2), noViews);
    stream.resize(stream.size() - 3); // a view cut short
    EXPECT_EQ(TVDBTableListData::Decode(stream, 2), noViews);
}

TEST(VDBTableList, DamagedCatalogStreamsRaise)
{
    const std::vector<std::uint8_t> stream = SampleCatalog().Encode();
    EXPECT_EQ(RaisedCode([&] { (void)TVDBTableListData::Decode(stream, 3); }), kErrInvalidTableCount);
    EXPECT_EQ(RaisedCode([&] { (void)TVDBTableListData::Decode({}, 1); }), kErrInvalidTableCount);
    // The names block takes 8 + 18 + 8 = 34 bytes and the comments block 8 + 4 + 20 = 32, together
    // 66. Another 20 bytes end the stream inside the first 34-byte entry.
    const std::vector<std::uint8_t> cut(stream.begin(), stream.begin() + 66 + 20);
    EXPECT_EQ(RaisedCode([&] { (void)TVDBTableListData::Decode(cut, 2); }), kErrReadTableItems);
    std::vector<std::uint8_t> badNames = stream;
    // The size changes from 34 to 0x7F0000FF. It stays positive, so the failure comes from
    // reaching past the end and not from the sign.
    badNames[0] = 0xFF; // first block size past the end
    badNames[3] = 0x7F;
    EXPECT_EQ(RaisedCode([&] { (void)TVDBTableListData::Decode(badNames, 2); }), kErrReadTableNames);
}

TEST(VDBTableList, FormatExampleDecodes)
{
    const TBytes example = FormatExample("engine/storage/VDBTableList.format.md");
    const TVDBTableListData data = TVDBTableListData::Decode(example, 1);
    ASSERT_EQ(data.Items.size(), 1U);
    EXPECT_EQ(data.TableNames[0], U("PW"));
    EXPECT_EQ(data.TableComments[0], U(""));
    EXPECT_EQ(data.Items[0].TableNameCRC, VDBNameCRC(U("PW")));
    EXPECT_EQ(data.Items[0].TableID, 0x2A);
    EXPECT_EQ(data.Items[0].TableStateAddress, (TVDBRecordID{7, 0}));
    EXPECT_EQ(data.Items[0].MetaDataFilePageNo, 8);
    EXPECT_EQ(data.Items[0].MostUpdatedDataFilePageNo, 9);
    EXPECT_EQ(data.Items[0].LockFilePageNo, 10);
    EXPECT_TRUE(data.Views.empty());
    // Encoding has to give back the note's bytes exactly, so the note and the code cannot drift
    // apart unnoticed.
    EXPECT_EQ(data.Encode(), example);
}
