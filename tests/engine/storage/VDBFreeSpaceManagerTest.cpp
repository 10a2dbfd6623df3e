// Free-space maps: allocation order, map pages at interval boundaries, release, trimming, invariants.
#include "engine/storage/VDBFreeSpaceManager.h"

#include <set>

#include "StorageTestSupport.h"
#include "engine/storage/VDBDatabaseVerifier.h"
#include "engine/storage/VDBDiskEngine.h"

namespace {

class TFreeSpace
{
public:
    TFreeSpace(const TTempDir& dir, std::uint16_t pageSize, std::uint16_t extent) : FPath(dir.File("fsm.vdb"))
    {
        TVDBCreateOptions options;
        options.PageSize = pageSize;
        options.ExtentPageCount = extent;
        FPages.CreateAndOpenDatabase(FPath, options, TVDBCryptoInfo{});
    }
    TVDBDatabaseFreeSpaceManager& Fsm() { return FPages.FreeSpaceManager(); }
    const TVDBFSMHeader& Header() { return Fsm().Header(); }
    std::vector<std::string> Problems() { return TVDBDatabaseVerifier(FPages).VerifyMaps(); }

    std::string FPath;
    TVDBDiskPageManager FPages;
};

} // namespace

TEST(TVDBDatabaseFreeSpaceManager, NewFileHandsOutPageThreeFirst)
{
    TTempDir dir;
    TFreeSpace fs(dir, 4096, 8);
    EXPECT_EQ(fs.Header().TotalPageCount, 3);
    EXPECT_EQ(fs.Header().FreePageCount, 0);
    EXPECT_EQ(fs.Header().State, 0u);
    EXPECT_EQ(fs.Fsm().GetPage(), 3);
    EXPECT_EQ(fs.Fsm().GetPage(), 4);
    EXPECT_EQ(fs.Header().State, 2u);
    EXPECT_EQ(fs.FPages.DatabaseFile().GetSize(), 333 + 5 * 4096);
    EXPECT_TRUE(fs.Problems().empty());
}

TEST(TVDBDatabaseFreeSpaceManager, SecondPFSPageIsCreatedWhenReached)
{
    TTempDir dir;
    TFreeSpace fs(dir, 4096, 8);
    std::vector<std::int32_t> pages;
    fs.Fsm().GetPages(pages, 32600 - 3, true);
    ASSERT_EQ(pages.back(), 32599);
    EXPECT_EQ(fs.Fsm().GetPage(), 32601);
    EXPECT_TRUE(fs.Fsm().Geometry().IsFSMSystemPage(32600));
    EXPECT_EQ(fs.Header().TotalPageCount, 32602);
    EXPECT_TRUE(fs.Fsm().IsPageUsed(32600));
    EXPECT_TRUE(fs.Problems().empty());
}

TEST(TVDBDatabaseFreeSpaceManager, NewIntervalStartsWithThreeMapPages)
{
    // 64-byte pages: 344 pages per PFS page; with E extents per GAM bit an interval is 344 x E pages.
    for (const std::uint16_t extent : {std::uint16_t{4}, std::uint16_t{8}}) {
        SCOPED_TRACE(extent);
        TTempDir dir;
        TFreeSpace fs(dir, 64, extent);
        const std::int32_t interval = 344 * extent;
        std::vector<std::int32_t> pages;
        // Every number below the interval except the first three map pages and extent - 1 more PFS pages.
        fs.Fsm().GetPages(pages, interval - 3 - (extent - 1), true);
        ASSERT_EQ(fs.Header().TotalPageCount, interval);
        EXPECT_EQ(fs.Fsm().GetPage(), interval + 3);
        EXPECT_EQ(fs.Header().TotalPageCount, interval + 4);
        for (std::int32_t p = interval; p < interval + 4; ++p) {
            EXPECT_TRUE(fs.Fsm().IsPageUsed(p)) << p;
        }
        EXPECT_TRUE(fs.Problems().empty());
    }
}

TEST(TVDBDatabaseFreeSpaceManager, ReleaseErrorsLeaveTheMapsUnchanged)
{
    TTempDir dir;
    TFreeSpace fs(dir, 64, 8);
    std::vector<std::int32_t> pages;
    fs.Fsm().GetPages(pages, 400, true);
    fs.Fsm().FreePage(10);
    const TVDBFSMHeader before = fs.Header();
    struct Case
    {
        std::int32_t pageNo;
        std::int32_t code;
    };
    // clang-format off
    const Case cases[] = {{0, 11818}, {1, 11818}, {2, 11818}, {344, 11818}, {-1, 11816}, {before.TotalPageCount, 11816},
                          {10, 11817}};
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pageNo);
        ExpectNativeError(c.code, [&] { fs.Fsm().FreePage(c.pageNo); });
        EXPECT_EQ(fs.Header().TotalPageCount, before.TotalPageCount);
        EXPECT_EQ(fs.Header().FreePageCount, before.FreePageCount);
        EXPECT_EQ(fs.Header().State, before.State);
    }
    EXPECT_TRUE(fs.Problems().empty());
}

TEST(TVDBDatabaseFreeSpaceManager, FreeingTheLastPagesTrimsThePageCount)
{
    TTempDir dir;
    TFreeSpace fs(dir, 4096, 8);
    std::vector<std::int32_t> pages;
    fs.Fsm().GetPages(pages, 3, false);
    ASSERT_EQ(pages, (std::vector<std::int32_t>{3, 4, 5}));
    fs.Fsm().FreePage(4);
    EXPECT_EQ(fs.Header().TotalPageCount, 6);
    EXPECT_EQ(fs.Header().FreePageCount, 1);
    EXPECT_EQ(fs.Fsm().GetPage(), 4); // a free page is reused before the file grows
    fs.Fsm().FreePages(pages, 2);     // 5, then 4: trimmed to page 3
    EXPECT_EQ(pages, (std::vector<std::int32_t>{3}));
    EXPECT_EQ(fs.Header().TotalPageCount, 4);
    EXPECT_EQ(fs.Header().FreePageCount, 0);
    EXPECT_TRUE(fs.Problems().empty());
    // The file itself is cut when the database is closed.
    fs.FPages.CloseDatabase();
    EXPECT_EQ(ReadBytes(fs.FPath).size(), 333u + 4 * 4096);
}

TEST(TVDBDatabaseFreeSpaceManager, TooSmallExtentFailsAndLeavesNoFile)
{
    TTempDir dir;
    TVDBDiskPageManager pages;
    TVDBCreateOptions options;
    options.ExtentPageCount = 3;
    ExpectNativeError(50028,
                      [&] { pages.CreateAndOpenDatabase(dir.File("x.vdb"), options, TVDBCryptoInfo{}); });
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.vdb")));
    EXPECT_FALSE(pages.IsOpened());
}

TEST(TVDBDatabaseFreeSpaceManager, RandomOperationsKeepTheMapsConsistent)
{
    for (const std::uint16_t extent : {std::uint16_t{4}, std::uint16_t{8}}) {
        SCOPED_TRACE(extent);
        TTempDir dir;
        TFreeSpace fs(dir, 64, extent);
        const TVDBFSMGeometry& geometry = fs.Fsm().Geometry();
        std::mt19937 random(1234 + extent);
        std::set<std::int32_t> used;
        for (int step = 0; step < 800; ++step) {
            const int op = static_cast<int>(random() % 10);
            if (op < 4 || used.empty()) {
                const std::int32_t p = fs.Fsm().GetPage();
                ASSERT_TRUE(used.insert(p).second) << "page handed out twice: " << p;
            } else if (op < 6) {
                std::vector<std::int32_t> pages;
                fs.Fsm().GetPages(pages, static_cast<std::int32_t>(random() % 40 + 1), op == 5);
                for (const std::int32_t p : pages) {
                    ASSERT_TRUE(used.insert(p).second) << "page handed out twice: " << p;
                }
            } else {
                auto it = used.begin();
                std::advance(it, static_cast<long>(random() % used.size()));
                fs.Fsm().FreePage(*it);
                used.erase(it);
            }
            for (const std::int32_t p : used) {
                ASSERT_FALSE(geometry.IsFSMSystemPage(p));
                ASSERT_LT(p, fs.Header().TotalPageCount);
            }
            const std::int32_t last = fs.Header().TotalPageCount - 1;
            ASSERT_TRUE(last <= 2 || used.count(last) == 1 || geometry.IsFSMSystemPage(last));
            if (step % 100 == 0) {
                const auto problems = fs.Problems();
                ASSERT_TRUE(problems.empty()) << problems.front();
            }
        }
        std::int32_t freeCount = 0;
        for (std::int32_t p = 0; p < fs.Header().TotalPageCount; ++p) {
            const bool expected = used.count(p) == 1 || geometry.IsFSMSystemPage(p);
            ASSERT_EQ(fs.Fsm().IsPageUsed(p), expected) << p;
            freeCount += expected ? 0 : 1;
        }
        EXPECT_EQ(fs.Header().FreePageCount, freeCount);

        // What was committed is what a reopened file holds.
        const TVDBFSMHeader header = fs.Header();
        fs.FPages.CloseDatabase();
        bool readOnly = false;
        fs.FPages.OpenDatabase(fs.FPath, TVDBCryptoInfo{}, false, true, readOnly);
        EXPECT_EQ(fs.Header().TotalPageCount, header.TotalPageCount);
        EXPECT_EQ(fs.Header().FreePageCount, header.FreePageCount);
        EXPECT_EQ(fs.Header().State, header.State);
        EXPECT_TRUE(fs.Problems().empty());
    }
}
