// Table page maps: coverage by page-map pages, counts and record numbers, searching for room, the stream.
#include "engine/storage/VDBTablePageMaps.h"

#include <map>

#include "StorageTestSupport.h"
#include "engine/storage/VDBBytes.h"
#include "engine/storage/VDBDatabaseVerifier.h"

namespace {

// Ties the manager to one table: new map pages carry this number as their object ID, and the
// stream test gives it to a second manager so that both work on the same table.
constexpr std::int32_t kTableID = 4711;
constexpr std::int32_t kSession = 1;

class TPageMapsTest : public ::testing::Test
{
protected:
    // FDir is declared before FPath and FDatabase, so the folder exists when the path is built and
    // goes last, after the database. The database object takes the path first; the file is created
    // in the body and must be there before the session connects.
    TPageMapsTest() : FPath(FDir.File("db.vdb")), FDatabase(FPath)
    {
        TVDBDiskDatabaseData::CreateDatabase(FPath, TVDBCreateOptions{}, TVDBCryptoInfo{});
        (void)FDatabase.ConnectSession({}, {});
    }

    TVDBCache& Cache() { return FDatabase.PageManager().Cache(); }
    // The pin is a temporary that ends with the return statement, so callers keep just the page
    // number and hold no page while they add more.
    std::int32_t Add(TVDBTablePageMapsManager& maps, TVDBTablePageType type)
    {
        return TVDBPagePin(maps.AddPage(kSession, type))->FPageNo;
    }
    void Commit() { Cache().ApplyChanges(0, TVDBDBStateType::dbstNone, 0); }

    TTempDir FDir;
    std::string FPath;
    TVDBDiskDatabaseData FDatabase;
};

} // namespace

TEST_F(TPageMapsTest, PageMapPagesCoverEveryTablePage)
{
    TVDBTablePageMapsManager maps(FDatabase.PageManager(), Cache(), kTableID);
    ASSERT_EQ(maps.PFSItemsPerPage(), 1811);
    std::vector<std::int32_t> rows;
    // One map page has 1811 entries, indexed by page number, so 1812 row pages cannot fit under a
    // single map wherever they start.
    for (int i = 0; i < 1812; ++i) {
        rows.push_back(Add(maps, TVDBTablePageType::tptRowStart));
    }
    Commit();
    ASSERT_EQ(maps.Items().size(), 2u); // 1812 row pages above page 6 reach past page 1810
    EXPECT_LT(maps.Items()[0].PageNo, maps.Items()[1].PageNo);
    // PageCount() is one past the highest table page, not the number of the table's pages; the map
    // pages and the pages of the database itself lie in between.
    EXPECT_EQ(maps.PageCount(), rows.back() + 1);
    // A new page-map page has every count 0xFFFF, the table's ID and page type 13.
    const TVDBPagePin map(Cache(), kSession, maps.Items()[1].PageNo, TVDBPageRequest{});
    EXPECT_EQ(map->PageType(), kPageTypePageMap);
    EXPECT_EQ(map->ObjectID(), kTableID);
    // Turns the first uncovered page into an index within the second map and goes five entries
    // further, past those in use. With a page count of 1830 that is 1830 % 1811 + 5 = 24, read at
    // byte 48 because an entry takes two bytes.
    const std::int32_t beyond = maps.PageCount() % 1811 + 5;
    EXPECT_EQ(GetU16LE(map->Data(), 2 * static_cast<std::size_t>(beyond)), kNoTableEntry);
    std::uint16_t count = 0;
    TVDBTablePageType type = TVDBTablePageType::tptBLOB;
    // count and type start with values that differ from the expected ones, so a call that left
    // them alone would fail. A page that was added but never given a count has its type already,
    // yet still reads as no entry.
    maps.GetPageTypeAndRecordCount(kSession, rows[1000], count, type);
    EXPECT_EQ(count, kNoTableEntry);
    EXPECT_EQ(type, TVDBTablePageType::tptRowStart);
    // Two maps cover pages 0 to 3621, so 3622 is the first page without an entry.
    ExpectNativeError(10512,
                      [&] { maps.SetTablePageEntry(kSession, 2 * 1811, TVDBTablePageType::tptRowStart, 1); });
}

TEST_F(TPageMapsTest, CountsRecordNumbersAndRowWalks)
{
    TVDBTablePageMapsManager maps(FDatabase.PageManager(), Cache(), kTableID);
    // A varchar page and a continuation page lie between the row pages, so the walks below have to
    // skip by type and not just step to the next page.
    const std::int32_t a = Add(maps, TVDBTablePageType::tptRowStart);
    const std::int32_t value = Add(maps, TVDBTablePageType::tptVarchar);
    const std::int32_t b = Add(maps, TVDBTablePageType::tptRowStart);
    const std::int32_t cont = Add(maps, TVDBTablePageType::tptRowContinue);
    const std::int32_t c = Add(maps, TVDBTablePageType::tptRowStart);
    maps.SetTablePageEntry(kSession, a, TVDBTablePageType::tptRowStart, 3);
    maps.SetTablePageEntry(kSession, value, TVDBTablePageType::tptVarchar, 900);
    maps.SetTablePageEntry(kSession, b, TVDBTablePageType::tptRowStart, 2);
    maps.SetTablePageEntry(kSession, cont, TVDBTablePageType::tptRowContinue, 0);
    maps.SetTablePageEntry(kSession, c, TVDBTablePageType::tptRowStart, 5);
    // Setting a count again replaces it, and the total moves by the difference: 3 + 2 + 5 = 10,
    // then 12. The 900 of the varchar page is no record count and stays out of the sum.
    maps.SetTablePageEntry(kSession, b, TVDBTablePageType::tptRowStart, 4); // 2 -> 4
    EXPECT_EQ(maps.GetRecordCount(), 12);

    // Both walks visit a, b and c and answer -1 past either end.
    EXPECT_EQ(maps.GetFirstRowBeginPageNo(kSession), a);
    EXPECT_EQ(maps.GetNextRowBeginPageNo(kSession, a), b);
    EXPECT_EQ(maps.GetNextRowBeginPageNo(kSession, b), c);
    EXPECT_EQ(maps.GetNextRowBeginPageNo(kSession, c), -1);
    EXPECT_EQ(maps.GetLastRowBeginPageNo(kSession), c);
    EXPECT_EQ(maps.GetPriorRowBeginPageNo(kSession, c), b);
    EXPECT_EQ(maps.GetPriorRowBeginPageNo(kSession, a), -1);

    // Record numbers start at 0 and run through the row pages in order, so item 1 on c follows the
    // 3 records of a and the 4 of b.
    EXPECT_EQ(maps.GetRecNoByRecordID(kSession, c, 1), 3 + 4 + 1);
    std::int32_t pageNo = 0;
    std::uint16_t itemNo = 0;
    // The way back: 8 - 3 - 4 leaves item 1 on c. The 12 records have the numbers 0 to 11, so 12
    // is the first one not found.
    ASSERT_TRUE(maps.GetRecordIDByRecNo(kSession, 8, pageNo, itemNo));
    EXPECT_EQ(pageNo, c);
    EXPECT_EQ(itemNo, 1);
    EXPECT_FALSE(maps.GetRecordIDByRecNo(kSession, 12, pageNo, itemNo));

    // Removing b takes its 4 records out of the total and links a to c in the walk.
    maps.RemovePage(kSession, b, TVDBTablePageType::tptRowStart);
    EXPECT_EQ(maps.GetRecordCount(), 8);
    EXPECT_EQ(maps.GetNextRowBeginPageNo(kSession, a), c);
    Commit();
}

TEST_F(TPageMapsTest, FindsAPageWithRoomOrAddsOne)
{
    TVDBTablePageMapsManager maps(FDatabase.PageManager(), Cache(), kTableID);
    const std::int32_t full = Add(maps, TVDBTablePageType::tptRowStart);
    const std::int32_t roomy = Add(maps, TVDBTablePageType::tptRowStart);
    const std::int32_t items = Add(maps, TVDBTablePageType::tptVarchar);
    maps.SetTablePageEntry(kSession, full, TVDBTablePageType::tptRowStart, 10);
    maps.SetTablePageEntry(kSession, roomy, TVDBTablePageType::tptRowStart, 4);
    maps.SetTablePageEntry(kSession, items, TVDBTablePageType::tptVarchar, 300);
    std::uint16_t count = 0;
    // For row pages the last argument is the limit of records: a page holding 10 of 10 is passed
    // over, one holding 4 is taken, and its count comes back with it.
    EXPECT_EQ(TVDBPagePin(maps.GetPageForAddingNewData(kSession, TVDBTablePageType::tptRowStart, count, 10))
                  ->FPageNo,
              roomy);
    EXPECT_EQ(count, 4);
    // For varchar pages the last argument is the least the entry must hold. The page's 300 meets a
    // request for 300; the request for 301 below does not find room and gets a new page, whose
    // count is still unset.
    EXPECT_EQ(TVDBPagePin(maps.GetPageForAddingNewData(kSession, TVDBTablePageType::tptVarchar, count, 300))
                  ->FPageNo,
              items);
    const std::int32_t added =
        TVDBPagePin(maps.GetPageForAddingNewData(kSession, TVDBTablePageType::tptVarchar, count, 301))
            ->FPageNo;
    EXPECT_EQ(count, kNoTableEntry);
    EXPECT_GT(added, items);
    Commit();
}

TEST_F(TPageMapsTest, StreamRoundTripAndEmpty)
{
    TVDBTablePageMapsManager maps(FDatabase.PageManager(), Cache(), kTableID);
    for (int i = 0; i < 20; ++i) {
        // The inner call adds the page before its entry is set. Twenty pages with 2 records each
        // give the 40 expected after loading.
        maps.SetTablePageEntry(kSession, Add(maps, TVDBTablePageType::tptRowStart),
                               TVDBTablePageType::tptRowStart, 2);
    }
    Commit();
    // The leading byte shows that saving appends to the stream and that loading starts at the
    // offset it is given, not at 0.
    std::vector<std::uint8_t> stream{0xAA};
    maps.SaveFileToStream(stream);
    // After the leading byte come 8 bytes of header, the page count at 1 and the number of map
    // pages at 5, then 8 bytes for the one map page that 20 row pages need.
    ASSERT_EQ(stream.size(), 1u + 8 + 8);

    TVDBTablePageMapsManager loaded(FDatabase.PageManager(), Cache(), kTableID);
    std::size_t offset = 1;
    loaded.LoadFileFromStream(stream, offset);
    EXPECT_EQ(offset, stream.size());
    EXPECT_EQ(loaded.GetRecordCount(), 40);
    EXPECT_EQ(loaded.PageCount(), maps.PageCount());

    // Taken before emptying, so that the comparison below shows the file giving pages back and not
    // just the counts going to zero.
    const std::int32_t total = FDatabase.PageManager().GetTotalPageCount();
    loaded.Empty(kSession);
    Commit();
    EXPECT_EQ(loaded.GetRecordCount(), 0);
    EXPECT_LT(FDatabase.PageManager().GetTotalPageCount(), total);
    EXPECT_TRUE(
        TVDBDatabaseVerifier(FDatabase.PageManager()).Verify().empty()); // every table page given back

    struct Case
    {
        const char* name;
        std::size_t at;
        std::int32_t value;
    };
    // The offsets follow the layout checked above. In the last case the value itself is plausible,
    // but 1812 pages need two maps and the stream lists one.
    const Case cases[] = {{"negative page count", 1, -1},
                          {"too many map pages", 5, 1000},
                          {"negative entry", 9, -3},
                          {"page count beyond the maps", 1, 1811 + 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each case keeps the rest of the stream valid, so the changed value alone
        // causes the error.
        std::vector<std::uint8_t> bad = stream;
        PutI32LE(bad, c.at, c.value);
        std::size_t at = 1;
        ExpectNativeError(12460, [&] { loaded.LoadFileFromStream(bad, at); });
    }
    std::size_t at = 1;
    // Twelve bytes hold the leading byte, the whole header and 3 of the 8 bytes of the map entry,
    // so loading runs out of data in the middle of an entry.
    ExpectNativeError(12460, [&] { loaded.LoadFileFromStream(std::span(stream).first(12), at); });
}
