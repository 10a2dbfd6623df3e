// Page cache: the one running change, copies, commit and cancel, re-reading, eviction, the memory budget,
// the spill file of a large change, and a map oracle.
#include "engine/storage/VDBCache.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "StorageTestSupport.h"
#include "engine/storage/VDBDatabaseVerifier.h"
#include "engine/storage/VDBFileIOHook.h"
#include "engine/storage/VDBFreeSpaceManager.h"

namespace {

TVDBPageRequest Read(std::uint32_t state = 0, TVDBDBStateType kind = TVDBDBStateType::dbstData)
{
    TVDBPageRequest r;
    r.State = state;
    r.StateType = kind;
    return r;
}

TVDBPageRequest Change(bool copy = false, TVDBDBStateType kind = TVDBDBStateType::dbstData)
{
    TVDBPageRequest r = Read(0, kind);
    r.UpdatePage = true;
    r.MakeCopy = copy;
    return r;
}

class TCacheTest : public ::testing::Test
{
protected:
    explicit TCacheTest(bool exclusive = true, const TVDBCryptoInfo& crypto = {})
        : FPath(FDir.File("db.vdb")), FDatabase(FPath)
    {
        TVDBDiskDatabaseData::CreateDatabase(FPath, TVDBCreateOptions{}, crypto);
        TVDBConnectParams params;
        params.Exclusive = exclusive;
        FSession = FDatabase.ConnectSession(crypto, params);
    }
    ~TCacheTest() override { FDatabase.DisconnectSession(FSession); }

    TVDBDiskPageManager& Pages() { return FDatabase.PageManager(); }
    TVDBCache& Cache() { return Pages().Cache(); }
    // A committed page of data kind holding value at byte 100 of its data.
    std::int32_t NewPage(std::uint8_t value, TVDBDBStateType kind = TVDBDBStateType::dbstData)
    {
        std::int32_t pageNo = 0;
        {
            const TVDBPagePin pin(Cache(), Cache().AddPage(1, 0, kind));
            pin->Data()[100] = value;
            pageNo = pin->FPageNo;
        }
        Cache().ApplyChanges(0, TVDBDBStateType::dbstNone, 0);
        return pageNo;
    }
    // Random changes of random pages of one kind (up to maxSteps a round), committed or cancelled, against
    // a map of what each page holds; the changing session reads its pages between the changes as well.
    void RunMapOracle(int rounds, int maxSteps, TVDBDBStateType kind = TVDBDBStateType::dbstData);
    std::uint8_t ValueOf(std::int32_t session, std::int32_t pageNo, std::uint32_t state = 0)
    {
        const TVDBPagePin pin(Cache(), session, pageNo, Read(state));
        return pin->Data()[100];
    }
    // ValueOf read in part from the file where the cache lets it (FPartReads counts those reads).
    std::uint8_t PartValueOf(std::int32_t session, std::int32_t pageNo)
    {
        std::array<std::uint8_t, kPageHeaderSize + 101> bytes{};
        if (Cache().ReadPart(session, pageNo, Read(), bytes)) {
            ++FPartReads;
            return bytes.back();
        }
        return ValueOf(session, pageNo);
    }

    TTempDir FDir;
    std::string FPath;
    TVDBDiskDatabaseData FDatabase;
    std::int32_t FSession = 0;
    std::size_t FPartReads = 0;
};

// The file opened shared: other processes may write it.
class TSharedCacheTest : public TCacheTest
{
protected:
    TSharedCacheTest() : TCacheTest(false) {}
};

// A clear or an encrypted file, with a memory budget of a few pages so that changes spill.
class TSpillTest : public TCacheTest, public ::testing::WithParamInterface<bool>
{
protected:
    static constexpr std::size_t kBudgetPages = 8;
    TSpillTest() : TCacheTest(true, GetParam() ? Aes256("spill-pass") : TVDBCryptoInfo{})
    {
        Cache().SetMemoryBudget(kBudgetPages * Pages().PageSize());
        Cache().SetChangeMemoryBudget(kBudgetPages * Pages().PageSize());
    }
    // The bytes of the change's spill file, found among the open files as a file without a name in the
    // database's folder; empty when there is none.
    std::vector<std::uint8_t> SpillBytes() const
    {
        const std::string folder = std::filesystem::path(FPath).parent_path().string();
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
            if (!error && target.rfind(folder + "/", 0) == 0 &&
                target.find("(deleted)") != std::string::npos) {
                return ReadBytes(fd.path().string());
            }
        }
        return {};
    }
};

bool Contains(const std::vector<std::uint8_t>& bytes, std::string_view text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

} // namespace

TEST_F(TCacheTest, OneSessionChangesAtATime)
{
    const std::int32_t page = NewPage(1);
    {
        const TVDBPagePin mine(Cache(), 1, page, Change());
        ExpectNativeError(11828, [&] { const TVDBPagePin other(Cache(), 2, page, Change()); });
        ExpectNativeError(11828, [&] { (void)Cache().AddPage(2, 0, TVDBDBStateType::dbstData); });
        const TVDBPagePin reader(Cache(), 2, page, Read()); // reading is fine
        EXPECT_EQ(Cache().ActiveSessionID(), 1);
    }
    Cache().ApplyChanges(0, TVDBDBStateType::dbstNone, 0);
    EXPECT_EQ(Cache().ActiveSessionID(), -1);
    const TVDBPagePin next(Cache(), 2, page, Change());
    EXPECT_EQ(Cache().ActiveSessionID(), 2);
    Cache().CancelChanges();
}

TEST_F(TCacheTest, InvalidRequests)
{
    TVDBPageRequest copyWithoutChange = Read();
    copyWithoutChange.MakeCopy = true;
    ExpectNativeError(11801, [&] { (void)Cache().GetPage(1, 3, copyWithoutChange); });
    ExpectNativeError(11801, [&] { (void)Cache().GetPage(-1, 3, Read()); });
    EXPECT_EQ(Cache().ActiveSessionID(), -1);
}

TEST_F(TCacheTest, ACopyLeavesOthersTheCommittedContentUntilCommit)
{
    const std::int32_t page = NewPage(1);
    {
        const TVDBPagePin mine(Cache(), 1, page, Change(true));
        mine->Data()[100] = 2;
        EXPECT_EQ(ValueOf(2, page), 1);
        EXPECT_EQ(ValueOf(1, page), 2); // the changing session sees its copy
    }
    Cache().ApplyChanges(0, TVDBDBStateType::dbstNone, 0);
    EXPECT_EQ(ValueOf(2, page), 2);
    Cache().ClearCache();
    EXPECT_EQ(ValueOf(2, page), 2); // written to the file
}

TEST_F(TCacheTest, CancelDiscardsChangesAndGivesBackAddedPages)
{
    const std::int32_t page = NewPage(1);
    const std::int32_t total = Pages().GetTotalPageCount();
    {
        const TVDBPagePin changed(Cache(), 1, page, Change());
        changed->Data()[100] = 9;
        const TVDBPagePin added(Cache(), Cache().AddPage(1, 0, TVDBDBStateType::dbstData));
        EXPECT_EQ(added->FPageNo, total);
        EXPECT_EQ(Pages().GetTotalPageCount(), total + 1); // allocated at once, on its own
    }
    Cache().CancelChanges();
    EXPECT_EQ(Pages().GetTotalPageCount(), total);
    EXPECT_EQ(ValueOf(1, page), 1);
    EXPECT_TRUE(TVDBDatabaseVerifier(Pages()).VerifyMaps().empty());
}

TEST_F(TCacheTest, FreedPagesAreReusedWithinTheChangeAndReleasedAtCommit)
{
    const std::int32_t a = NewPage(1);
    const std::int32_t b = NewPage(2);
    Cache().RemovePage(1, a, TVDBDBStateType::dbstData);
    {
        const TVDBPagePin reused(Cache(), Cache().AddPage(1, 0, TVDBDBStateType::dbstData));
        EXPECT_EQ(reused->FPageNo, a);
    }
    Cache().RemovePage(1, b, TVDBDBStateType::dbstData);
    EXPECT_TRUE(Pages().FreeSpaceManager().IsPageUsed(b));
    Cache().ApplyChanges(0, TVDBDBStateType::dbstNone, 0);
    EXPECT_FALSE(Pages().FreeSpaceManager().IsPageUsed(b));
    EXPECT_TRUE(Pages().FreeSpaceManager().IsPageUsed(a));
}

// A change that adds many pages takes them from the free-space manager in groups; the pages of its last
// group that it did not use go back when it ends, so that committed or cancelled the file's maps count
// exactly the pages in use.
TEST_F(TCacheTest, ALargeChangeGivesBackTheUnusedPagesOfItsGroups)
{
    const auto used = [this] { return Pages().GetTotalPageCount() - Pages().GetFreePageCount(); };
    for (const bool commit : {true, false, true}) {
        const std::int32_t before = used();
        std::set<std::int32_t> added;
        std::int32_t last = -1;
        for (int i = 0; i < 300; ++i) {
            const TVDBPagePin pin(Cache(), Cache().AddPage(1, 0, TVDBDBStateType::dbstData));
            ASSERT_TRUE(added.insert(pin->FPageNo).second) << "page " << pin->FPageNo << " handed out twice";
            ASSERT_TRUE(Pages().FreeSpaceManager().IsPageUsed(pin->FPageNo));
            pin->Data()[100] = static_cast<std::uint8_t>(i);
            last = pin->FPageNo;
        }
        EXPECT_GT(used(), before + 300) << "the change holds pages it has not used yet";
        if (commit) {
            Cache().ApplyChanges(0, TVDBDBStateType::dbstNone, 0);
        } else {
            Cache().CancelChanges();
        }
        EXPECT_EQ(used(), before + (commit ? 300 : 0));
        EXPECT_TRUE(TVDBDatabaseVerifier(Pages()).VerifyMaps().empty());
        if (commit) {
            EXPECT_EQ(ValueOf(2, last), static_cast<std::uint8_t>(299));
        }
    }
}

TEST_F(TSharedCacheTest, AnotherStateReadsThePageAgain)
{
    const std::int32_t page = NewPage(1);
    EXPECT_EQ(ValueOf(2, page, 0), 1);
    // Another writer changes the page in the file.
    const std::uint8_t five = 5;
    Pages().WritePagePart(std::span(&five, 1), page, true, 21 + 100);
    EXPECT_EQ(ValueOf(2, page, 0), 1); // cached under the same counter
    EXPECT_EQ(ValueOf(2, page, 7), 5); // the counter moved on: read again
}

TEST_F(TCacheTest, AnExclusiveFileKeepsItsPagesAcrossStates)
{
    // No other process writes the file: a page cached under an older counter is still the file's page,
    // and a commit of other pages under a new counter keeps it cached.
    const std::int32_t page = NewPage(1);
    EXPECT_EQ(ValueOf(2, page, 0), 1);
    const std::uint8_t five = 5;
    Pages().WritePagePart(std::span(&five, 1), page, true, 21 + 100); // bypasses the cache on purpose
    EXPECT_EQ(ValueOf(2, page, 7), 1);
    (void)NewPage(2);
    {
        const TVDBPagePin other(Cache(), Cache().AddPage(1, 9, TVDBDBStateType::dbstData));
    }
    Cache().ApplyChanges(9, TVDBDBStateType::dbstNone, 9);
    EXPECT_EQ(ValueOf(2, page, 9), 1);
}

TEST_F(TCacheTest, SharedPagesStayWithinTheirLimit)
{
    constexpr std::size_t kLimit = 64;
    Cache().SetSharedPageLimit(kLimit);
    std::vector<std::int32_t> pages;
    {
        std::vector<TVDBPagePin> pins;
        for (std::size_t i = 0; i < kLimit + 10; ++i) {
            pins.emplace_back(Cache(), Cache().AddPage(1, 0, TVDBDBStateType::dbstData));
            pins.back()->Data()[100] = static_cast<std::uint8_t>(i);
            pages.push_back(pins.back()->FPageNo);
        }
    }
    Cache().ApplyChanges(0, TVDBDBStateType::dbstNone, 0);
    EXPECT_LE(Cache().SharedPageCount(), kLimit);
    const TVDBPagePin pinned(Cache(), 2, pages[0], Read());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(ValueOf(2, pages[i]), static_cast<std::uint8_t>(i)) << i; // dropped pages read again
        EXPECT_LE(Cache().SharedPageCount(), kLimit + 1);
    }
    EXPECT_EQ(pinned->Data()[100], 0); // a pinned page is never dropped
}

TEST_F(TCacheTest, APageInUseOutlivesAStreamOfOthersThroughAFullCache)
{
    constexpr std::size_t kLimit = 16;
    std::vector<std::int32_t> pages;
    for (std::size_t i = 0; i < 4 * kLimit; ++i) {
        pages.push_back(NewPage(static_cast<std::uint8_t>(i)));
    }
    Cache().SetSharedPageLimit(kLimit);
    const std::int32_t hot = pages[5];
    {
        // Marks the cached copy: a page dropped and read again shows the file's byte instead.
        const TVDBPagePin pin(Cache(), 2, hot, Read());
        pin->Data()[100] = 99;
    }
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (pages[i] == hot) {
                continue;
            }
            ASSERT_EQ(ValueOf(2, pages[i]), static_cast<std::uint8_t>(i)) << i;
            ASSERT_EQ(ValueOf(2, hot), 99)
                << "the page used between the others stays cached, round " << round;
            ASSERT_LE(Cache().SharedPageCount(), kLimit);
        }
    }
}

TEST_F(TCacheTest, EvictionDropsIdleUnpinnedPagesOnly)
{
    const std::int32_t a = NewPage(1);
    const std::int32_t b = NewPage(2);
    Cache().ClearCache();
    const TVDBPagePin pinned(Cache(), 1, a, Read());
    (void)ValueOf(1, b);
    ASSERT_EQ(Cache().SharedPageCount(), 2u);
    const std::uint64_t now = TVDBCache::TickCount();
    EXPECT_EQ(Cache().EvictIdle(now, TVDBCacheManagerThread::kIdleMs, false), 0u);
    EXPECT_EQ(
        Cache().EvictIdle(now + TVDBCacheManagerThread::kIdleMs + 1, TVDBCacheManagerThread::kIdleMs, false),
        1u);
    EXPECT_EQ(Cache().SharedPageCount(), 1u);
    EXPECT_EQ(Cache().EvictIdle(now, TVDBCacheManagerThread::kIdleMs, true), 0u); // pinned survives pressure
    EXPECT_EQ(pinned->Data()[100], 1);
}

namespace {

void TCacheTest::RunMapOracle(int rounds, int maxSteps, TVDBDBStateType kind)
{
    std::mt19937 random(77);
    std::map<std::int32_t, std::uint8_t> committed;
    for (int i = 0; i < 8; ++i) {
        const auto value = static_cast<std::uint8_t>(i + 1);
        committed[NewPage(value, kind)] = value;
    }
    for (int round = 0; round < rounds; ++round) {
        std::map<std::int32_t, std::uint8_t> pending = committed;
        const int steps = static_cast<int>(random() % static_cast<unsigned>(maxSteps) + 1);
        for (int s = 0; s < steps; ++s) {
            const int op = static_cast<int>(random() % 6);
            auto it = pending.begin();
            std::advance(it, static_cast<long>(random() % pending.size()));
            if (op == 0) {
                const TVDBPagePin pin(Cache(), Cache().AddPage(1, 0, kind));
                const auto value = static_cast<std::uint8_t>(random());
                pin->Data()[100] = value;
                pending[pin->FPageNo] = value;
            } else if (op == 1 && pending.size() > 1) {
                Cache().RemovePage(1, it->first, kind);
                pending.erase(it);
            } else if (op == 4) {
                // Read back from the spill file, perhaps, and spilled again by the changes that follow.
                const TVDBPagePin pin(Cache(), 1, it->first, Read(0, kind));
                ASSERT_EQ(pin->Data()[100], it->second) << "the change reads what it wrote";
            } else if (op == 5) {
                // Read first, then made a changed page of the session by UpdatePage.
                const TVDBPagePin read(Cache(), 1, it->first, Read(0, kind));
                const TVDBPagePin pin(Cache(), Cache().UpdatePage(1, &read.Page(), false, 0, kind));
                it->second = static_cast<std::uint8_t>(random());
                pin->Data()[100] = it->second;
            } else if (op != 1) {
                const TVDBPagePin pin(Cache(), 1, it->first, Change(op == 3, kind));
                it->second = static_cast<std::uint8_t>(random());
                pin->Data()[100] = it->second;
            }
        }
        for (const auto& [pageNo, value] : committed) {
            if (pending.count(pageNo) == 1) {
                ASSERT_EQ(PartValueOf(2, pageNo), value) << "others see the committed content";
            }
        }
        for (const auto& [pageNo, value] : pending) {
            ASSERT_EQ(PartValueOf(1, pageNo), value) << "the change sees its own content";
        }
        if (random() % 3 == 0) {
            Cache().CancelChanges();
        } else {
            Cache().ApplyChanges(0, TVDBDBStateType::dbstNone, 0);
            committed = pending;
        }
        if (round % 10 == 0) {
            Cache().ClearCache();
        }
        for (const auto& [pageNo, value] : committed) {
            ASSERT_EQ(PartValueOf(2, pageNo), value) << pageNo;
        }
        ASSERT_EQ(Pages().GetTotalPageCount() - Pages().GetFreePageCount(),
                  static_cast<std::int32_t>(committed.size()) + 7);
    }
    EXPECT_TRUE(TVDBDatabaseVerifier(Pages()).VerifyMaps().empty());
}

} // namespace

TEST_F(TCacheTest, RandomChangesMatchAMapOracle)
{
    Cache().SetSharedPageLimit(4); // full at once: pages outside it are read in part
    RunMapOracle(60, 6);
    EXPECT_GT(FPartReads, 0u);
}

// A page outside a full cache is read in part and not kept, unless it is in the running change; asked for
// again soon, or while most pages asked for are cached, it joins the shared pages.
TEST_F(TCacheTest, APageReadInPartIsNotKeptUntilAskedForAgain)
{
    std::vector<std::int32_t> pages;
    for (std::uint8_t i = 0; i < 8; ++i) {
        pages.push_back(NewPage(static_cast<std::uint8_t>(i + 1)));
    }
    Cache().SetSharedPageLimit(2);
    Cache().ClearCache();
    std::array<std::uint8_t, kPageHeaderSize + 101> bytes{};
    const auto part = [&](std::int32_t session, std::int32_t pageNo, TVDBPageRequest request = Read()) {
        bytes.fill(0);
        return Cache().ReadPart(session, pageNo, request, bytes);
    };
    EXPECT_FALSE(part(2, pages[0])) << "room left: the page joins the cache";
    EXPECT_EQ(ValueOf(2, pages[0]), 1);
    EXPECT_EQ(ValueOf(2, pages[1]), 2);
    ASSERT_EQ(Cache().SharedPageCount(), 2u);
    EXPECT_FALSE(part(2, pages[1])) << "cached";
    ASSERT_TRUE(part(2, pages[2]));
    EXPECT_EQ(bytes.back(), 3);
    EXPECT_TRUE(VDBHasPageSignature(bytes));
    EXPECT_EQ(Cache().SharedPageCount(), 2u);
    EXPECT_FALSE(part(2, pages[2])) << "asked for again";
    EXPECT_EQ(ValueOf(2, pages[2]), 3);
    EXPECT_FALSE(part(2, pages[2])) << "now cached";
    EXPECT_FALSE(part(2, pages[3], Change())) << "a change needs the page";
    TVDBPageRequest noRead = Read();
    noRead.ReadPage = false;
    EXPECT_FALSE(part(2, pages[3], noRead));
    EXPECT_FALSE(part(-1, pages[3]));
    {
        const TVDBPagePin mine(Cache(), 1, pages[4], Change());
        mine->Data()[100] = 50;
    }
    EXPECT_FALSE(part(1, pages[4])) << "the change's own page";
    ASSERT_TRUE(part(2, pages[4])) << "another session reads the committed page";
    EXPECT_EQ(bytes.back(), 5);
    Cache().CancelChanges();
    // While most reads find their pages cached, a missing page joins the cache; a run of misses turns
    // back to reads in part.
    for (int i = 0; i < 100; ++i) {
        ASSERT_FALSE(part(2, pages[2]));
    }
    EXPECT_FALSE(part(2, pages[5])) << "mostly cached lately";
    int misses = 1;
    while (!part(2, pages[5]) && misses < 1000) {
        ++misses;
    }
    EXPECT_GT(misses, 32);
    EXPECT_LT(misses, 200);
    EXPECT_EQ(bytes.back(), 6);
}

// Changes of up to 40 pages against a budget of 8: pages go to the spill file and come back.
TEST_P(TSpillTest, ChangesBeyondTheBudgetMatchAMapOracle)
{
    RunMapOracle(60, 40);
    EXPECT_EQ(FPartReads > 0, !GetParam()) << "an encrypted page is never read in part";
}

TEST_P(TSpillTest, TheChangeReadsItsSpilledPagesBackOthersTheFilesPages)
{
    std::vector<std::int32_t> changed;
    std::vector<std::int32_t> others;
    for (std::size_t i = 0; i < 3 * kBudgetPages; ++i) {
        changed.push_back(NewPage(1));
        others.push_back(NewPage(3));
    }
    for (const std::int32_t page : changed) {
        const TVDBPagePin pin(Cache(), 1, page, Change());
        pin->Data()[100] = 2;
    }
    ASSERT_GE(Cache().SpilledPageCount(), kBudgetPages);
    for (const std::int32_t page : others) {
        ASSERT_EQ(ValueOf(2, page), 3); // the shared pages full again
    }
    for (const std::int32_t page : changed) {
        ASSERT_EQ(PartValueOf(1, page), 2) << page;
        ASSERT_EQ(PartValueOf(2, page), 1) << page;
    }
    EXPECT_EQ(FPartReads > 0, !GetParam()) << "an encrypted page is never read in part";
    Cache().CancelChanges();
}

// Index pages read back unchanged keep their slot and are not written again when they go back: a page
// changed after it was read back must not be taken for one of them, nor its slot be given to another.
TEST_P(TSpillTest, IndexPagesReadBackAndSpilledAgainMatchAMapOracle)
{
    RunMapOracle(80, 40, TVDBDBStateType::dbstIndex);
}

TEST_P(TSpillTest, ALargeChangeCommitsOrCancelsWholeAndLeavesNoSpillFile)
{
    std::vector<std::int32_t> pages;
    const auto value = [](std::size_t i) { return static_cast<std::uint8_t>(i * 7 + 1); };
    for (const bool commit : {false, true}) {
        pages.clear();
        for (std::size_t i = 0; i < 5 * kBudgetPages; ++i) {
            const TVDBPagePin pin(Cache(), Cache().AddPage(1, 0, TVDBDBStateType::dbstData));
            pin->Data()[100] = value(i);
            pin->Data()[101] = 0; // a new page of an encrypted file starts with fill bytes
            pages.push_back(pin->FPageNo);
        }
        EXPECT_LE(Cache().UpdatedPageCount(), kBudgetPages);
        EXPECT_GE(Cache().SpilledPageCount(), 4 * kBudgetPages);
        for (std::size_t i = 0; i < pages.size(); i += 3) { // read back, changed again, spilled again
            const TVDBPagePin pin(Cache(), 1, pages[i], Change());
            ASSERT_EQ(pin->Data()[100], value(i)) << i;
            pin->Data()[101] = 1;
        }
        ASSERT_FALSE(SpillBytes().empty());
        if (commit) {
            Cache().ApplyChanges(0, TVDBDBStateType::dbstNone, 0);
        } else {
            Cache().CancelChanges();
        }
        EXPECT_EQ(Cache().SpilledPageCount(), 0u);
        EXPECT_TRUE(SpillBytes().empty()); // closed, and it never had a name
    }
    EXPECT_LE(Cache().SharedPageCount(), kBudgetPages);
    Cache().ClearCache();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const TVDBPagePin pin(Cache(), 2, pages[i], Read());
        ASSERT_EQ(pin->Data()[100], value(i)) << i;
        ASSERT_EQ(pin->Data()[101], i % 3 == 0 ? 1 : 0) << i;
    }
    EXPECT_TRUE(TVDBDatabaseVerifier(Pages()).VerifyMaps().empty());
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(std::filesystem::path(FPath).parent_path()), {}),
        1); // the database alone
}

TEST_P(TSpillTest, TheSpillFileOfAnEncryptedFileHoldsNoClearPageBytes)
{
    constexpr std::string_view kMarker = "a known secret value 4711";
    for (std::size_t i = 0; i < 3 * kBudgetPages; ++i) {
        const TVDBPagePin pin(Cache(), Cache().AddPage(1, 0, TVDBDBStateType::dbstData));
        std::copy(kMarker.begin(), kMarker.end(), pin->Data().begin() + 50);
    }
    const std::vector<std::uint8_t> spilled = SpillBytes();
    ASSERT_GE(spilled.size(), 2 * kBudgetPages * Pages().PageSize());
    EXPECT_EQ(Contains(spilled, kMarker), !GetParam()); // the clear file shows that the test finds it
    Cache().CancelChanges();
}

// A new page is filled with one byte beyond its header: zero in a clear file, a random byte drawn for each
// page in an encrypted one (the last pages come long after the first random bytes were used up).
TEST_P(TSpillTest, EachNewPageOfAnEncryptedFileHasItsOwnFillByte)
{
    constexpr std::size_t kPages = 200;
    std::vector<std::uint8_t> fills;
    for (std::size_t i = 0; i < kPages; ++i) {
        const TVDBPagePin pin(Cache(), Cache().AddPage(1, 0, TVDBDBStateType::dbstData));
        const std::span<const std::uint8_t> data = pin->Data();
        ASSERT_TRUE(std::all_of(data.begin(), data.end(), [&](std::uint8_t b) { return b == data.front(); }));
        fills.push_back(data.front());
    }
    Cache().CancelChanges();
    const std::set<std::uint8_t> last(fills.end() - 64, fills.end());
    if (GetParam()) {
        EXPECT_GT(last.size(), 8u);
    } else {
        EXPECT_EQ(last, std::set<std::uint8_t>{0});
    }
}

// The commit hands the pages to the file's deferred writes, which spill beyond their own budget: those
// blocks are the bytes the file gets, enciphered pages for an encrypted database.
TEST_P(TSpillTest, TheCommitsSpilledWritesOfAnEncryptedFileHoldNoClearPageBytes)
{
    constexpr std::string_view kMarker = "a known secret value 4712";
    Pages().DatabaseFile().SetMemoryBudget(2 * Pages().PageSize());
    std::vector<std::int32_t> pages;
    for (std::size_t i = 0; i < 3 * kBudgetPages; ++i) {
        const TVDBPagePin pin(Cache(), Cache().AddPage(1, 0, TVDBDBStateType::dbstData));
        std::copy(kMarker.begin(), kMarker.end(), pin->Data().begin() + 50);
        pin->Data()[100] = static_cast<std::uint8_t>(i);
        pages.push_back(pin->FPageNo);
    }
    Cache().ApplyChanges(0, TVDBDBStateType::dbstNone, 0);
    ASSERT_GE(Pages().DatabaseFile().SpilledBlockCount(), 2 * kBudgetPages);
    const std::vector<std::uint8_t> spilled = SpillBytes();
    ASSERT_GE(spilled.size(), 2 * kBudgetPages * Pages().PageSize());
    EXPECT_EQ(Contains(spilled, kMarker), !GetParam()); // the clear file shows that the test finds it
    // Read in part from the deferred writes where the file is clear.
    for (std::size_t i = 0; i < pages.size(); ++i) {
        ASSERT_EQ(PartValueOf(2, pages[i]), static_cast<std::uint8_t>(i)) << i;
    }
    EXPECT_EQ(FPartReads > 0, !GetParam()) << "an encrypted page is never read in part";
    Pages().CommitWrites();
    EXPECT_TRUE(SpillBytes().empty());
    Cache().ClearCache();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        ASSERT_EQ(ValueOf(1, pages[i]), static_cast<std::uint8_t>(i)) << i;
    }
}

// Spilled pages unchanged since their spill are committed from their slots: the file gets the bytes the
// same change made within the budget gives it, for index pages that kept their slot when read back,
// pages changed again after their spill, and a kind the file holds in the clear.
TEST_P(TSpillTest, ACommitFromTheSpillFileWritesTheBytesOfTheSameChangeWithinTheBudget)
{
    const std::size_t pageSize = Pages().PageSize();
    const auto fill = [](TVDBPage& page, std::size_t i, int round) {
        const std::span<std::uint8_t> data = page.Data(); // all of it: no fill bytes of a new page left
        for (std::size_t k = 0; k < data.size(); ++k) {
            data[k] = static_cast<std::uint8_t>(i * 31 + k * 7 + static_cast<std::size_t>(round));
        }
    };
    const auto fileBytes = [&](const std::vector<std::int32_t>& pages) {
        Pages().CommitWrites();
        std::vector<std::vector<std::uint8_t>> bytes;
        for (const std::int32_t pageNo : pages) {
            bytes.emplace_back(pageSize);
            Pages().ReadRawPage(pageNo, bytes.back());
        }
        return bytes;
    };
    const auto finalRound = [](std::size_t i) { return i % 3 == 0 ? 1 : 0; };
    for (const TVDBDBStateType kind :
         {TVDBDBStateType::dbstData, TVDBDBStateType::dbstIndex, TVDBDBStateType::dbstFreeSpaceManager}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Cache().SetChangeMemoryBudget(kBudgetPages * pageSize);
        std::vector<std::int32_t> pages;
        for (std::size_t i = 0; i < 5 * kBudgetPages; ++i) {
            const TVDBPagePin pin(Cache(), Cache().AddPage(1, 0, kind));
            fill(pin.Page(), i, 0);
            pages.push_back(pin->FPageNo);
        }
        for (std::size_t i = 0; i < pages.size(); i += 2) { // read back; index pages keep their slot
            const TVDBPagePin pin(Cache(), 1, pages[i], Read(0, kind));
        }
        for (std::size_t i = 0; i < pages.size(); i += 3) { // changed again after their spill
            const TVDBPagePin pin(Cache(), 1, pages[i], Change(false, kind));
            fill(pin.Page(), i, finalRound(i));
        }
        ASSERT_GE(Cache().SpilledPageCount(), 3 * kBudgetPages);
        Cache().ApplyChanges(0, TVDBDBStateType::dbstNone, 0);
        const auto fromSpill = fileBytes(pages);

        Cache().SetChangeMemoryBudget(16 * pages.size() * pageSize);
        for (const int round : {9, -1}) { // other bytes first, so that the same bytes are written again
            for (std::size_t i = 0; i < pages.size(); ++i) {
                const TVDBPagePin pin(Cache(), 1, pages[i], Change(false, kind));
                fill(pin.Page(), i, round < 0 ? finalRound(i) : round);
            }
            ASSERT_EQ(Cache().SpilledPageCount(), 0u);
            Cache().ApplyChanges(0, TVDBDBStateType::dbstNone, 0);
        }
        const auto inMemory = fileBytes(pages);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            ASSERT_EQ(fromSpill[i], inMemory[i]) << "page " << pages[i];
        }
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const TVDBPagePin pin(Cache(), 2, pages[i], Read(0, kind));
            ASSERT_EQ(pin->Data()[5], static_cast<std::uint8_t>(i * 31 + 35 + finalRound(i)));
        }
    }
}

// Commits enciphering pages in groups: the pages that go enciphered (data, index) among pages the file
// keeps in the clear (free-space maps), removed pages, pages written from their spill slot and pages
// changed again after their spill, in a change within its budget and in one five times over it. Each page
// of the file must hold its own bytes, enciphered alone.
TEST_P(TSpillTest, EveryPageOfAGroupedCommitHoldsItsOwnBytes)
{
    const std::size_t pageSize = Pages().PageSize();
    const TVDBDBStateType kinds[] = {TVDBDBStateType::dbstData, TVDBDBStateType::dbstIndex,
                                     TVDBDBStateType::dbstFreeSpaceManager, TVDBDBStateType::dbstData,
                                     TVDBDBStateType::dbstData};
    std::map<std::int32_t, std::pair<TVDBDBStateType, std::vector<std::uint8_t>>> expected;
    const auto fill = [&](TVDBPage& page, TVDBDBStateType kind, std::size_t round) {
        const std::span<std::uint8_t> data = page.Data();
        for (std::size_t k = 0; k < data.size(); ++k) {
            data[k] = static_cast<std::uint8_t>(static_cast<std::size_t>(page.FPageNo) * 13 + k * 5 + round);
        }
        expected[page.FPageNo] = {kind, {page.Buffer().begin(), page.Buffer().end()}};
    };
    for (const std::size_t pageCount : {3 * kBudgetPages / 2 + 3, 5 * kBudgetPages + 3}) {
        SCOPED_TRACE(pageCount);
        expected.clear();
        Cache().SetChangeMemoryBudget((pageCount < 2 * kBudgetPages ? 4 : 1) * kBudgetPages * pageSize);
        std::vector<std::int32_t> pages;
        for (std::size_t i = 0; i < pageCount; ++i) {
            const TVDBDBStateType kind = kinds[i % std::size(kinds)];
            const TVDBPagePin pin(Cache(), Cache().AddPage(1, 0, kind));
            fill(pin.Page(), kind, pageCount);
            pages.push_back(pin->FPageNo);
        }
        for (std::size_t i = 1; i < pages.size(); i += 4) {
            const TVDBDBStateType kind = kinds[i % std::size(kinds)];
            const TVDBPagePin pin(Cache(), 1, pages[i], Change(false, kind));
            fill(pin.Page(), kind, pageCount + 1);
        }
        for (std::size_t i = 3; i < pages.size(); i += 7) {
            Cache().RemovePage(1, pages[i], kinds[i % std::size(kinds)]);
            expected.erase(pages[i]);
        }
        EXPECT_EQ(Cache().SpilledPageCount() > 0, pageCount > 2 * kBudgetPages);
        Cache().ApplyChanges(0, TVDBDBStateType::dbstNone, 0);
        Pages().CommitWrites();

        TVDBCipher cipher(GetParam() ? Aes256("spill-pass") : TVDBCryptoInfo{});
        for (auto& [pageNo, image] : expected) {
            std::vector<std::uint8_t> file(pageSize);
            Pages().ReadRawPage(pageNo, file);
            if (image.first != TVDBDBStateType::dbstFreeSpaceManager) {
                cipher.Encrypt(image.second);
            }
            ASSERT_EQ(file, image.second) << "page " << pageNo;
        }
    }
}

// A page the file refuses (a data page without its signature) in the middle of a group fails the commit
// with its error, and no page after it reaches the file.
TEST_P(TSpillTest, ARefusedPageInAGroupStopsTheCommitThere)
{
    const std::size_t pageSize = Pages().PageSize();
    Cache().SetChangeMemoryBudget(64 * pageSize);
    std::vector<std::int32_t> pages;
    for (std::uint8_t i = 0; i < 12; ++i) {
        pages.push_back(NewPage(i));
    }
    std::vector<std::vector<std::uint8_t>> before;
    for (const std::int32_t pageNo : pages) {
        before.emplace_back(pageSize);
        Pages().ReadRawPage(pageNo, before.back());
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const TVDBPagePin pin(Cache(), 1, pages[i], Change());
        pin->Data()[100] = static_cast<std::uint8_t>(200 + i);
        if (i == 5) {
            pin->Buffer()[0] ^= 0xFF;
        }
    }
    ExpectNativeError(12291, [&] { Cache().ApplyChanges(0, TVDBDBStateType::dbstNone, 0); });
    Pages().CommitWrites();
    for (std::size_t i = 5; i < pages.size(); ++i) {
        std::vector<std::uint8_t> file(pageSize);
        Pages().ReadRawPage(pages[i], file);
        EXPECT_EQ(file, before[i]) << "page " << pages[i];
    }
    Cache().CancelChanges();
}

// Fails the n-th write of a spill file once.
class TSpillWriteFault : public TVDBFileIOHook
{
public:
    explicit TSpillWriteFault(int failAt) : FFailAt(failAt) { VDBSetFileIOHook(this); }
    ~TSpillWriteFault() override { VDBSetFileIOHook(nullptr); }
    TSpillWriteFault(const TSpillWriteFault&) = delete;
    TSpillWriteFault& operator=(const TSpillWriteFault&) = delete;
    int BeforeIO(TVDBFileIOKind kind, const std::string& fileName) override
    {
        if (kind != TVDBFileIOKind::fioWrite || !fileName.ends_with("-spill")) {
            return 0;
        }
        return ++FWrites == FFailAt ? EIO : 0;
    }
    int FWrites = 0;

private:
    int FFailAt;
};

// A spill write that fails (of a group of pages or of one) fails the request that needed the room, and
// the change loses nothing: its pages read back as they were changed, and the commit writes them all.
TEST_P(TSpillTest, ASpillWriteThatFailsLosesNothingOfTheChange)
{
    for (const int failAt : {1, 2, 3}) {
        SCOPED_TRACE(failAt);
        std::vector<std::pair<std::int32_t, std::uint8_t>> pages;
        int failures = 0;
        {
            const TSpillWriteFault fault(failAt);
            for (int i = 0; i < static_cast<int>(4 * kBudgetPages); ++i) {
                const auto value = static_cast<std::uint8_t>(i + 10 * failAt);
                try {
                    const TVDBPagePin pin(Cache(), Cache().AddPage(1, 0, TVDBDBStateType::dbstData));
                    pin->Data()[100] = value;
                    pages.emplace_back(pin->FPageNo, value);
                } catch (const EVDBException& e) {
                    EXPECT_EQ(e.NativeError(), 30387);
                    ++failures;
                }
            }
            EXPECT_GE(fault.FWrites, failAt);
        }
        EXPECT_EQ(failures, 1);
        EXPECT_GT(Cache().SpilledPageCount(), 0u);
        for (const auto& [pageNo, value] : pages) {
            ASSERT_EQ(ValueOf(1, pageNo), value) << "page " << pageNo;
        }
        Cache().ApplyChanges(0, TVDBDBStateType::dbstNone, 0);
        Pages().CommitWrites();
        Cache().ClearCache();
        for (const auto& [pageNo, value] : pages) {
            ASSERT_EQ(ValueOf(2, pageNo), value) << "page " << pageNo;
        }
    }
}

// Frames of a reader's own, as a scan keeps them.
struct TFrames
{
    explicit TFrames(std::size_t count, std::size_t pageSize)
    {
        for (std::size_t k = 0; k < count; ++k) {
            Owned.push_back(std::make_unique<TVDBPage>(pageSize));
            Pages.push_back(Owned.back().get());
        }
    }
    // The page numbers the frames got, in frame order.
    std::vector<std::int32_t> Numbers() const
    {
        std::vector<std::int32_t> numbers;
        for (const TVDBPage* page : Pages) {
            numbers.push_back(page->FPageNo);
        }
        return numbers;
    }
    std::vector<std::unique_ptr<TVDBPage>> Owned;
    std::vector<TVDBPage*> Pages;
};

// Fails every read of a run of pages.
class TRunReadFault : public TVDBFileIOHook
{
public:
    TRunReadFault() { VDBSetFileIOHook(this); }
    ~TRunReadFault() override { VDBSetFileIOHook(nullptr); }
    TRunReadFault(const TRunReadFault&) = delete;
    TRunReadFault& operator=(const TRunReadFault&) = delete;
    int BeforeIO(TVDBFileIOKind kind, const std::string&) override
    {
        if (kind != TVDBFileIOKind::fioReadRun) {
            return 0;
        }
        ++FHits;
        return EIO;
    }
    int FHits = 0;
};

// A run read for a scan takes only the pages GetPage would read from the file: not one the cache holds,
// nor one of the running change (in memory or spilled), whose bytes GetPage then gives from the change
// to its session and from the file to others. The pages read join the shared pages while there is room
// and fill the reader's frames beyond.
TEST_P(TSpillTest, ARunReadsOnlyPagesTheFileHoldsForTheReader)
{
    std::vector<std::int32_t> pages;
    for (std::uint8_t i = 0; i < 12; ++i) {
        pages.push_back(NewPage(i));
    }
    ASSERT_EQ(pages.back() - pages.front(), 11);
    Pages().CommitWrites();
    Cache().ClearCache();
    ASSERT_EQ(ValueOf(2, pages[1]), 1); // cached
    for (const std::size_t k : {3U, 5U}) {
        const TVDBPagePin pin(Cache(), 1, pages[k], Change());
        pin->Data()[100] = static_cast<std::uint8_t>(100 + k);
    }
    for (std::size_t i = 0; i < 2 * kBudgetPages; ++i) { // the oldest pages of the change spill
        const TVDBPagePin pin(Cache(), Cache().AddPage(1, 0, TVDBDBStateType::dbstData));
    }
    ASSERT_GE(Cache().SpilledPageCount(), 2U);
    ASSERT_EQ(Cache().SharedPageCount(), 1U);
    // Nine pages from the file: seven join the shared pages (the budget's eight), one goes to the only
    // frame and the last is left.
    TFrames one(1, Pages().PageSize());
    bool framesShort = false;
    EXPECT_EQ(Cache().ReadRun(1, pages, Read(), one.Pages, framesShort), 8U);
    EXPECT_TRUE(framesShort);
    EXPECT_EQ(Cache().SharedPageCount(), kBudgetPages);
    EXPECT_EQ(one.Numbers(), std::vector<std::int32_t>{pages[10]});
    // Again: the two pages the cache has no room for go to frames.
    TFrames frames(4, Pages().PageSize());
    EXPECT_EQ(Cache().ReadRun(1, pages, Read(), frames.Pages, framesShort), 2U);
    EXPECT_FALSE(framesShort);
    EXPECT_EQ(Cache().SharedPageCount(), kBudgetPages);
    EXPECT_EQ(frames.Numbers(), (std::vector<std::int32_t>{pages[10], pages[11], kNoPage, kNoPage}));
    EXPECT_EQ(frames.Pages[0]->Data()[100], 10);
    EXPECT_EQ(frames.Pages[1]->Data()[100], 11);
    for (std::size_t k = 0; k < pages.size(); ++k) {
        const std::uint8_t changed = k == 3 || k == 5 ? static_cast<std::uint8_t>(100 + k) : k;
        EXPECT_EQ(ValueOf(1, pages[k]), changed) << k;
        EXPECT_EQ(ValueOf(2, pages[k]), k) << k;
    }
    Cache().CancelChanges();
}

// A run read that fails joins nothing and fills no frame; each page is then read by itself, and one
// beyond the end of the file raises what it raises without a run read.
TEST_P(TSpillTest, AFailedRunReadJoinsNothing)
{
    std::vector<std::int32_t> pages;
    for (std::uint8_t i = 0; i < 6; ++i) {
        pages.push_back(NewPage(i));
    }
    Pages().CommitWrites();
    Cache().ClearCache();
    TFrames frames(8, Pages().PageSize());
    bool framesShort = false;
    {
        TRunReadFault fault;
        EXPECT_EQ(Cache().ReadRun(1, pages, Read(), frames.Pages, framesShort), 0U);
        EXPECT_EQ(fault.FHits, 1);
    }
    EXPECT_EQ(Cache().SharedPageCount(), 0U);
    EXPECT_EQ(frames.Numbers(), std::vector<std::int32_t>(8, kNoPage));
    for (std::size_t k = 0; k < pages.size(); ++k) {
        EXPECT_EQ(ValueOf(1, pages[k]), k) << k;
    }

    Cache().ClearCache();
    const std::int32_t beyond = Pages().GetPageCount();
    ASSERT_LT(beyond - pages[4], static_cast<std::int32_t>(TVDBCache::kMaxReadRun));
    Cache().SetMemoryBudget(0); // two pages: the run's last page goes to a frame
    const std::vector<std::int32_t> run = {pages[4], pages[5], beyond};
    EXPECT_EQ(Cache().ReadRun(1, run, Read(), frames.Pages, framesShort), 0U);
    EXPECT_EQ(Cache().SharedPageCount(), 0U);
    EXPECT_EQ(frames.Numbers(), std::vector<std::int32_t>(8, kNoPage));
    EXPECT_EQ(ValueOf(1, pages[5]), 5);
    try {
        (void)ValueOf(1, beyond);
        ADD_FAILURE() << "read beyond the end";
    } catch (const EVDBException& e) {
        EXPECT_EQ(e.NativeError(), 11673);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, TSpillTest, ::testing::Values(false, true), [](const auto& info) {
    return info.param ? "Encrypted" : "Clear";
});
