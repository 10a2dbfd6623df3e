// The page cache: pages shared by all sessions, the one running change, its commit, and idle eviction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/storage/VDBPage.h"

class TVDBPageManager;
class TVDBSecureBuffer;
class TVDBSpillFile;

// How a page is asked for.
struct TVDBPageRequest
{
    bool MakeCopy = false;   // with UpdatePage: change a copy, the shared page stays visible to others
    bool UpdatePage = false; // the page joins the session's running change
    bool ReadPage = true;    // read from the file when not cached (or cached under another State)
    std::uint32_t State = 0; // change counter the content must belong to
    TVDBDBStateType StateType = TVDBDBStateType::dbstNone;
};

// Invariants:
// 1. A page object lives in exactly one array: FSharedPages, FUpdatedPages, or FRetired (dropped while
//    still pinned; freed when its last pin goes).
// 2. At most one session changes pages at a time (FActiveSessionID, -1 when none); its pages are in
//    FUpdatedPages, and FAddedPages / FDeletedPages hold the page numbers that change allocated / freed.
//    A change that keeps growing takes its new pages from the free-space manager in groups (FReservedPages,
//    the next one last); those it did not use go back when it ends, committed or cancelled.
// 3. A page with FUseCount > 0 is never freed; eviction and stale drops skip it.
// 4. A cached page costs no allocation; dropped frames are recycled. FSharedPages owns the shared pages in
//    no order (each page knows its place, FCacheSlot; an erase moves the last page there), and
//    FSharedIndex[pageNo] is the shared page of that number or null: a shared page is found, added and
//    dropped by array reads and writes alone.
// 5. The running change keeps at most ChangeMemoryBudget() bytes of pages in memory when its page manager can
//    spill (CanSpill): beyond that its least recently used unpinned pages go to the change's spill file
//    (FSpilled: page number -> slot), enciphered as the page manager does; a page asked for again is read
//    back into FUpdatedPages, ApplyChanges writes them in page order with the others and CancelChanges
//    just forgets them; a spilled page whose slot holds the bytes the file gets (TSpilled::FileImage) is
//    written from the slot as it is. A page number is never in FUpdatedPages and FSpilled at once. An
//    index page (dbstIndex) read back for reading keeps its slot (FSpillSlot) until it is asked for with
//    UpdatePage, so that it is not written again when it goes back unchanged: index pages are asked for by
//    TVDBCacheBTreePageStore alone, which hands out a read pin's bytes as const and changes a page only
//    through a request with UpdatePage. Other kinds give up the slot at once (their callers may write
//    into a page of the change they hold for reading).
// 6. The shared pages are held to MemoryBudget() bytes (and SharedPageLimit() pages): when a page joins
//    them at the limit, a clock hand walks FSharedPages and drops the first unpinned page not used since
//    the hand last passed it (FClockMark), so the least recently used go first and a miss costs a few
//    steps of the hand, whatever the number of pages.
// 7. A shared page of a file opened exclusively is the file's page whatever change counter it was read
//    under (no other process writes the file), so it is neither read again nor dropped at a commit;
//    instead the shared pages are kept to their limit (6).
// 8. A page read in part (ReadPart) is not kept; its number is, in FPartReads (one entry per hash of the
//    number), so that a page asked for again while it is there joins the shared pages as any other.
//    Pages are read in part only while ReadPart's requests lately found their pages cached less often
//    than not (FPartScore below 0: one up per page found, one down per page missing, within bounds):
//    where most pages are cached, a missing one is worth its frame, as the next reads will find it.
// All methods may be called from any thread; FLock guards the arrays and page bookkeeping.
class TVDBCache
{
public:
    explicit TVDBCache(TVDBPageManager& pageManager, bool tableCache = false);
    virtual ~TVDBCache();
    TVDBCache(const TVDBCache&) = delete;
    TVDBCache& operator=(const TVDBCache&) = delete;

    // Returns the page with its use count raised; 11828 when another session's change runs,
    // 11801 for MakeCopy without UpdatePage or session -1.
    [[nodiscard]] TVDBPage*
    GetPage(std::int32_t sessionID, std::int32_t pageNo, const TVDBPageRequest& request);
    // Reads the first out.size() bytes of a page straight from the file into out, for a caller that needs
    // them once, when GetPage with request would read the whole page into a new frame at the cost of
    // another page: the page is in none of the cache's arrays, the shared pages are at their limit, such
    // reads lately missed more often than not and the page was not read in part lately (invariant 8).
    // False, nothing read, otherwise (or where the page manager cannot read a part); the caller then asks
    // for the page with GetPage.
    [[nodiscard]] bool ReadPart(std::int32_t sessionID,
                                std::int32_t pageNo,
                                const TVDBPageRequest& request,
                                std::span<std::uint8_t> out);
    // Lowers the use count; a deleted or dropped page whose count reaches 0 is freed.
    void PutPage(TVDBPage* page) noexcept;
    // Makes a page the session holds into a changed page; returns the page to change, pinned (a copy with
    // makeCopy). The caller still owns its pin of the page passed in.
    [[nodiscard]] TVDBPage* UpdatePage(std::int32_t sessionID,
                                       TVDBPage* page,
                                       bool makeCopy,
                                       std::uint32_t state,
                                       TVDBDBStateType stateType);
    // A new page of the running change, initialised and pinned: a number this change freed, else one from
    // the page manager (released again by CancelChanges). atEnd takes a new number at the end of the file,
    // above every page in use.
    [[nodiscard]] TVDBPage*
    AddPage(std::int32_t sessionID, std::uint32_t state, TVDBDBStateType stateType, bool atEnd = false);
    // Frees a page within the running change; the number is released at ApplyChanges.
    void RemovePage(std::int32_t sessionID, std::int32_t pageNo, TVDBDBStateType stateType);
    // Commits the running change: writes its pages in page order, stamped with state2 for pages of
    // stateType2 and state1 otherwise, releases the freed numbers and drops stale shared pages.
    void ApplyChanges(std::uint32_t state1, TVDBDBStateType stateType2, std::uint32_t state2);
    // Discards the running change and gives back the pages it allocated.
    void CancelChanges();
    // Drops every shared page that is not pinned.
    void ClearCache() noexcept;
    // ClearCache unless the cache is in use (by this thread, too: a failed commit of a lock release
    // inside AddPage); false then.
    bool TryClearCache() noexcept;
    // Drops unpinned shared pages idle for more than idleMs, or all unpinned ones when memoryPressure.
    std::size_t EvictIdle(std::uint64_t now, std::uint64_t idleMs, bool memoryPressure) noexcept;

    [[nodiscard]] std::int32_t ActiveSessionID() const;
    [[nodiscard]] std::size_t SharedPageCount() const;
    [[nodiscard]] std::size_t UpdatedPageCount() const;
    [[nodiscard]] bool IsTableCache() const noexcept { return FTableCache; }

    // Milliseconds of a steady clock.
    [[nodiscard]] static std::uint64_t TickCount() noexcept;
    // TickCount as of the eviction thread's last wake (at most about kWakeMs behind, never ahead): the
    // time stamp of a page's last use, read at every pin and release without a clock read.
    [[nodiscard]] static std::uint64_t CoarseTickCount() noexcept;
    // Sets the coarse clock to TickCount (the eviction thread at every wake).
    static void UpdateCoarseTickCount() noexcept;

    // Shared pages a cache keeps at most, whatever the budget: 256 MiB of 4096-byte pages.
    static constexpr std::size_t kSharedPageLimit = 65536;
    void SetSharedPageLimit(std::size_t limit) noexcept;
    [[nodiscard]] std::size_t SharedPageLimit() const noexcept;
    // Bytes of page buffers the shared pages may hold (at least two pages). Reads of a file larger than
    // this read their pages again (and decipher them), about 3 us a page: 64 MiB keeps the read steps of
    // 100,000 rows (a 77 MiB file) about where 256 MiB has them, clear and encrypted, while 16 and 32 MiB
    // make them up to 1.8 times slower; above about 250,000 rows 256 MiB reads up to 1.7 times faster,
    // for four times the memory (docs/performance.md).
    static constexpr std::size_t kDefaultMemoryBudget = 64u << 20;
    void SetMemoryBudget(std::size_t bytes) noexcept;
    [[nodiscard]] std::size_t MemoryBudget() const noexcept;
    // Bytes of page buffers the running change keeps in memory before it spills (at least two pages).
    static constexpr std::size_t kDefaultChangeMemoryBudget = 8u << 20;
    void SetChangeMemoryBudget(std::size_t bytes) noexcept;
    // Pages of the running change now in its spill file.
    [[nodiscard]] std::size_t SpilledPageCount() const;
    // Reads ahead for a scan: those of pageNos (rising, less than kMaxReadRun above the first) that GetPage
    // with request (not UpdatePage) would read from the file - neither shared nor pages of the running
    // change, spilled ones included - with one read of the page manager (the numbers between them passed
    // over). While the shared pages are below their limit, the pages join them; beyond it they go to
    // frames, the caller's own (so that a scan of more than the cache holds drops no page that others
    // use), each frame read getting its page number and the others kNoPage; pages beyond the frames are
    // not read (framesShort says so). A read that fails joins nothing and fills no frame (each page is
    // read by itself when asked for, and raises then). Returns the pages read.
    static constexpr std::size_t kMaxReadRun = 64;
    // The span of page numbers of a run FileRun takes (read in place by the caller: 1 MiB of 4 KiB pages).
    static constexpr std::size_t kMaxMapRun = 256;
    std::size_t ReadRun(std::int32_t sessionID,
                        std::span<const std::int32_t> pageNos,
                        const TVDBPageRequest& request,
                        std::span<TVDBPage* const> frames,
                        bool& framesShort);
    // The pages of pageNos (rising, less than kMaxMapRun above the first) that GetPage with request would
    // read from the file, into fromFile, when the shared pages are at their limit (ReadRun would put none of
    // them there): for a caller that reads them itself. False otherwise (fromFile empty); nothing is read.
    [[nodiscard]] bool FileRun(std::int32_t sessionID,
                               std::span<const std::int32_t> pageNos,
                               const TVDBPageRequest& request,
                               std::vector<std::int32_t>& fromFile);
    // A hint that the page will be read soon: when it is among the shared pages, the processor is asked
    // to fetch its header and count bytes of its buffer from offset into its caches. Nothing is read or
    // changed.
    void Prefetch(std::int32_t pageNo, std::size_t offset, std::size_t count) const noexcept;
    // The step before Prefetch: only the page's own bookkeeping is asked for (its buffer is not touched).
    void PrefetchPage(std::int32_t pageNo) const noexcept;

private:
    std::size_t EvictIdleLocked(std::uint64_t now, std::uint64_t idleMs, bool memoryPressure) noexcept;
    using TPageMap = std::unordered_map<std::int32_t, std::unique_ptr<TVDBPage>>;
    using TPageList = std::vector<std::unique_ptr<TVDBPage>>;

    void BeginChange(std::int32_t sessionID, std::uint32_t state, TVDBDBStateType stateType);
    [[nodiscard]] std::unique_ptr<TVDBPage> NewPage(std::int32_t pageNo);
    // The frame's bookkeeping made that of a new page of that number; the buffer is left as it is.
    [[nodiscard]] static std::unique_ptr<TVDBPage> ResetFrame(std::unique_ptr<TVDBPage> page,
                                                              std::int32_t pageNo) noexcept;
    void DropPage(std::unique_ptr<TVDBPage> page) noexcept;
    void Touch(TVDBPage& page) noexcept;
    [[nodiscard]] TVDBPage* FindShared(std::int32_t pageNo) const noexcept;
    void PutShared(std::int32_t pageNo, std::unique_ptr<TVDBPage> page);
    // Takes the shared page of that number out of FSharedPages (null when there is none).
    [[nodiscard]] std::unique_ptr<TVDBPage> TakeShared(std::int32_t pageNo) noexcept;
    // Takes the shared page at FSharedPages[slot] out; the last page moves into its slot.
    [[nodiscard]] std::unique_ptr<TVDBPage> TakeSharedAt(std::size_t slot) noexcept;
    // Drops unpinned shared pages, least recently used first (invariant 6), until room more pages fit
    // within the limit (or every page left is pinned). keepLast: the last page dropped is returned, its
    // buffer as it was, for a caller that overwrites it whole; else null.
    [[nodiscard]] std::unique_ptr<TVDBPage> TrimShared(std::size_t room, bool keepLast) noexcept;
    [[nodiscard]] std::size_t BudgetPages(std::size_t bytes) const noexcept;
    // Before a page joins the running change: spills its least recently used unpinned pages when the
    // change holds its budget (30386/30387 when the spill file cannot be made or written; nothing is lost).
    void MakeRoomForChange();
    // A new page of the file for the running change: from its reserve, which is filled by one operation of
    // the free-space manager for a group of pages once the change has added some.
    [[nodiscard]] std::int32_t NewFilePage();
    // Gives the reserve's pages back to the free-space manager.
    void ReleaseReserve();
    // Moves a spilled page back into FUpdatedPages (30388 when it cannot be read; it stays spilled).
    [[nodiscard]] TVDBPage* Unspill(std::int32_t pageNo);
    // Reads a spilled page into a new frame, deciphered.
    [[nodiscard]] std::unique_ptr<TVDBPage> ReadSpilled(std::int32_t pageNo);
    // FSpillCopy, made for pages of this size when needed.
    [[nodiscard]] std::span<std::uint8_t> SpillCopy(std::size_t pageSize);
    // Copies the pages into FGroupImages and enciphers the copies side by side (EncipherSpills), image i
    // that of pages[i] (at most kVDBCipherGroup pages of one size).
    void EncipherGroup(std::span<TVDBPage* const> pages);
    [[nodiscard]] std::span<std::uint8_t> GroupImage(std::size_t index) const noexcept;
    // Commit of a page whose slot holds its file image: written as it is.
    void WriteSpilledImage(std::int32_t pageNo, std::int64_t slot);
    // Forgets the spilled pages and closes the spill file.
    void ForgetSpilled() noexcept;
    // The page is about to change: a slot it kept (invariant 5) no longer holds its bytes.
    void GiveUpSpillSlot(TVDBPage& page);

    struct TSpilled
    {
        std::int64_t Slot = 0;
        std::uint32_t State = 0;
        TVDBDBStateType StateType = TVDBDBStateType::dbstNone;
        std::int32_t TableID = -1;
        bool FileImage = false; // the slot holds the bytes the database file gets (SpillImageIsFileImage)
    };

    TVDBPageManager& LPageManager;
    bool FTableCache;
    mutable std::mutex FLock;
    TPageList FSharedPages;
    TPageMap FUpdatedPages;
    std::vector<std::unique_ptr<TVDBPage>> FRetired;
    std::vector<std::unique_ptr<TVDBPage>> FFreeFrames;
    std::vector<std::int32_t> FAddedPages;
    std::vector<std::int32_t> FDeletedPages;
    std::vector<std::int32_t> FReservedPages;
    std::int32_t FActiveSessionID = -1;
    std::uint32_t FState1 = 0;
    std::uint32_t FState2 = 0;
    std::size_t FSharedPageLimit = kSharedPageLimit;
    std::size_t FMemoryBudget = kDefaultMemoryBudget;
    std::size_t FChangeMemoryBudget = kDefaultChangeMemoryBudget;
    std::unordered_map<std::int32_t, TSpilled> FSpilled;
    std::vector<std::int64_t> FFreeSlots;
    std::int64_t FSlotCount = 0;
    std::unique_ptr<TVDBSpillFile> FSpillFile;    // made at the first spill of a change
    std::unique_ptr<TVDBSecureBuffer> FSpillCopy;   // one page: a file image read back at the commit
    std::unique_ptr<TVDBSecureBuffer> FGroupImages; // kVDBCipherGroup pages: EncipherGroup's images
    std::uint64_t FUseSequence = 0;
    std::vector<TVDBPage*> FSharedIndex;  // by page number; the pages are owned by FSharedPages
    std::size_t FClockHand = 0;           // the slot of FSharedPages the next trim looks at first
    std::vector<std::int32_t> FPartReads; // invariant 8: numbers of pages read in part, by hash
    int FPartScore = 0;                   // invariant 8: ReadPart's pages found cached less missing
    std::vector<std::unique_ptr<TVDBPage>> FRunFrames; // ReadRun: the new shared pages of the run
    std::vector<TVDBPage*> FRunPages;                  // ReadRun: the pages read, by number from the first
};

// The cache of a page manager.
class TVDBDatabaseCache : public TVDBCache
{
public:
    explicit TVDBDatabaseCache(TVDBPageManager& pageManager) : TVDBCache(pageManager, false) {}
};

// Keeps one cached page in use; hands it back to the cache on every path.
class TVDBPagePin
{
public:
    TVDBPagePin() = default;
    TVDBPagePin(TVDBCache& cache, std::int32_t sessionID, std::int32_t pageNo, const TVDBPageRequest& request)
        : LCache(&cache), LPage(cache.GetPage(sessionID, pageNo, request))
    {
    }
    // Adopts a page returned pinned (AddPage, UpdatePage).
    TVDBPagePin(TVDBCache& cache, TVDBPage* pinnedPage) noexcept : LCache(&cache), LPage(pinnedPage) {}
    ~TVDBPagePin() { Release(); }
    TVDBPagePin(const TVDBPagePin&) = delete;
    TVDBPagePin& operator=(const TVDBPagePin&) = delete;
    TVDBPagePin(TVDBPagePin&& other) noexcept : LCache(other.LCache), LPage(other.LPage)
    {
        other.LPage = nullptr;
    }
    TVDBPagePin& operator=(TVDBPagePin&& other) noexcept;

    void Release() noexcept;
    [[nodiscard]] TVDBPage& Page() const noexcept { return *LPage; }
    [[nodiscard]] TVDBPage* operator->() const noexcept { return LPage; }
    [[nodiscard]] explicit operator bool() const noexcept { return LPage != nullptr; }

private:
    TVDBCache* LCache = nullptr; // not owned
    TVDBPage* LPage = nullptr;   // not owned; its use count stays raised while pinned
};

// The one background thread of the process that evicts idle shared pages of every cache: it wakes every
// 100 ms and, every 10000 ms, drops unpinned pages idle for more than 3600000 ms (all unpinned pages when
// page buffers hold 20971520 bytes or more), table caches first. Started with the first cache.
class TVDBCacheManagerThread
{
public:
    static constexpr std::uint64_t kWakeMs = 100;
    static constexpr std::uint64_t kPassMs = 10000;
    static constexpr std::uint64_t kIdleMs = 3600000;
    static constexpr std::size_t kMemoryLimit = 20971520;

    static void Register(TVDBCache& cache);
    static void Unregister(TVDBCache& cache) noexcept;
    // One eviction pass over every registered cache now (the thread's pass; tests call it directly).
    static std::size_t RunPass() noexcept;
};
