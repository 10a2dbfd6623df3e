// Page cache, page pins and the eviction thread.
#include "engine/storage/VDBCache.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBBaseEngine.h"
#include "engine/storage/VDBCrypto.h"
#include "engine/storage/VDBSecure.h"
#include "engine/storage/VDBSpillFile.h"

namespace {

// Keeps pages in memory in two sets: shared pages, found by page number, and the pages of the one
// change that may run at a time. GetPage looks in the running change, then in its spilled pages,
// then among the shared pages, and last reads the file. It returns a pinned page, which PutPage
// must release. A change ends with ApplyChanges, which writes its pages and makes them shared, or
// with CancelChanges, which drops them. A change over its budget moves pages to a spill file.
// FLock guards each cache, and one background thread drops idle shared pages of all registered
// caches.
constexpr std::int32_t kErrInvalidParams = 11801;
constexpr std::int32_t kErrChangeRunning = 11828;
// Frames kept for reuse: the pages one spill of a change at its default budget drops (an eighth of it),
// so that the pages read back after the spill find a frame instead of a new allocation.
constexpr std::size_t kMaxFreeFrames = 256;
// Numbers of pages read in part that the cache remembers: a page read again within about that many
// reads in part joins the shared pages. Reading a page in part twice costs less than reading it whole
// into a frame once and finding it cached once, so only pages asked for again soon join.
constexpr std::size_t kPartReadMemory = 256;
// Bounds of FPartScore: it takes about that many reads to change from reading in part to reading whole.
constexpr int kPartScoreLimit = 64;

// Milliseconds at the last UpdateCoarseTickCount; 0 means that there was none yet, and
// CoarseTickCount then asks the clock itself.
std::atomic<std::uint64_t> GCoarseTicks{0};

// The registry of caches and the eviction thread serving them.
class TCacheManager
{
public:
    // FStop is set under the lock so that Run cannot miss it between its check and its wait. The
    // join comes after the lock is released, because Run must take the lock again to leave its
    // wait. With no cache ever registered there is no thread to join.
    ~TCacheManager()
    {
        {
            std::lock_guard guard(FLock);
            FStop = true;
        }
        FWake.notify_all();
        if (FThread.joinable()) {
            FThread.join();
        }
    }

    // The first cache registered starts the thread; later ones share it. The coarse clock is
    // brought up to date first, as it may not have moved since the last wake of the thread.
    void Register(TVDBCache& cache)
    {
        std::lock_guard guard(FLock);
        TVDBCache::UpdateCoarseTickCount();
        FCaches.push_back(&cache);
        if (!FThread.joinable()) {
            FThread = std::thread([this] { Run(); });
        }
    }

    // A pass holds FLock from start to end, so once this returns no pass can still be using the
    // cache.
    void Unregister(TVDBCache& cache) noexcept
    {
        std::lock_guard guard(FLock);
        FCaches.erase(std::remove(FCaches.begin(), FCaches.end(), &cache), FCaches.end());
    }

    std::size_t Pass() noexcept
    {
        std::lock_guard guard(FLock);
        return PassLocked();
    }

private:
    // FLock must be held. The memory pressure is measured once, before anything is dropped, and
    // holds for the whole pass. Table caches are emptied before the others. Each cache takes its
    // own lock inside this one, so code holding a cache's lock must not call into the manager.
    std::size_t PassLocked() noexcept
    {
        const std::uint64_t now = TVDBCache::TickCount();
        const bool pressure = TVDBMemoryManager::Allocated() >= TVDBCacheManagerThread::kMemoryLimit;
        std::size_t dropped = 0;
        for (const bool tables : {true, false}) {
            for (TVDBCache* cache : FCaches) {
                if (cache->IsTableCache() == tables) {
                    dropped += cache->EvictIdle(now, TVDBCacheManagerThread::kIdleMs, pressure);
                }
            }
        }
        return dropped;
    }

    // Holds FLock except while waiting. Each wake refreshes the coarse clock, but a pass runs only
    // after kPassMs have gone by since the last one, so an early wake does no harm.
    void Run()
    {
        std::unique_lock lock(FLock);
        std::uint64_t lastPass = TVDBCache::TickCount();
        while (!FStop) {
            FWake.wait_for(lock, std::chrono::milliseconds(TVDBCacheManagerThread::kWakeMs));
            TVDBCache::UpdateCoarseTickCount();
            const std::uint64_t now = TVDBCache::TickCount();
            if (!FStop && now - lastPass >= TVDBCacheManagerThread::kPassMs) {
                PassLocked();
                lastPass = now;
            }
        }
    }

    std::mutex FLock;
    std::condition_variable FWake;
    std::vector<TVDBCache*> FCaches;
    std::thread FThread;
    bool FStop = false;
};

TCacheManager& CacheManager()
{
    // Created by the first cache that registers, inside that cache's constructor. A cache with
    // static lifetime is therefore destroyed before the manager and can still unregister.
    static TCacheManager manager;
    return manager;
}

} // namespace

void TVDBCacheManagerThread::Register(TVDBCache& cache)
{
    CacheManager().Register(cache);
}

void TVDBCacheManagerThread::Unregister(TVDBCache& cache) noexcept
{
    CacheManager().Unregister(cache);
}

std::size_t TVDBCacheManagerThread::RunPass() noexcept
{
    return CacheManager().Pass();
}

std::uint64_t TVDBCache::TickCount() noexcept
{
    using namespace std::chrono;
    // The steady clock never runs backwards, so differences of two values do not wrap. The values
    // have no relation to the time of day.
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Gives the time of the last refresh, which lags behind TickCount by up to about one wake of the
// eviction thread. Relaxed order is enough, because no other data is published through this value.
std::uint64_t TVDBCache::CoarseTickCount() noexcept
{
    const std::uint64_t ticks = GCoarseTicks.load(std::memory_order_relaxed);
    return ticks != 0 ? ticks : TickCount();
}

void TVDBCache::UpdateCoarseTickCount() noexcept
{
    GCoarseTicks.store(TickCount(), std::memory_order_relaxed);
}

// Registration comes last: from then on the eviction thread may call EvictIdle, which needs the
// members to be ready.
TVDBCache::TVDBCache(TVDBPageManager& pageManager, bool tableCache)
    : LPageManager(pageManager), FTableCache(tableCache)
{
    FSharedPages.reserve(256);
    FUpdatedPages.reserve(64);
    TVDBCacheManagerThread::Register(*this);
}

// Unregisters before any member is destroyed, which also waits for a pass that is under way.
TVDBCache::~TVDBCache()
{
    TVDBCacheManagerThread::Unregister(*this);
}

// Turns a byte budget into whole pages, never fewer than 2. With pages of 4096 bytes, 1,000,000
// bytes are 244 pages, and a budget of 0 still gives 2.
std::size_t TVDBCache::BudgetPages(std::size_t bytes) const noexcept
{
    const std::size_t pageSize = std::max<std::size_t>(LPageManager.PageSize(), 1);
    return std::max<std::size_t>(bytes / pageSize, 2);
}

// Moves the least recently used pages of the change to the spill file once the change has reached
// its budget. FLock must be held. Pinned pages stay, since callers hold pointers to them, so a
// change with many pins can exceed the budget. Table caches and caches without a spill file name
// are left to grow. Pointers to unpinned changed pages are not valid after this call.
void TVDBCache::MakeRoomForChange()
{
    const std::size_t limit = BudgetPages(FChangeMemoryBudget);
    if (FUpdatedPages.size() < limit || FTableCache) {
        return;
    }
    const std::string databaseFile = LPageManager.SpillFileOf();
    if (databaseFile.empty()) {
        return;
    }
    std::vector<std::pair<std::uint64_t, std::int32_t>> unpinned;
    unpinned.reserve(FUpdatedPages.size());
    for (const auto& [pageNo, page] : FUpdatedPages) {
        if (page->FUseCount == 0 && !page->FDeleted) {
            unpinned.emplace_back(page->FLastUse, pageNo);
        }
    }
    // An eighth of the budget at a time, so that the scan above is paid once per many pages.
    const std::size_t keep = limit - std::max<std::size_t>(limit / 8, 1);
    // With a limit of 256 pages and 256 in the change, keep is 256 - 32 = 224 and up to 32 pages
    // go. The subtraction cannot wrap, because the change has at least limit pages here and keep
    // is less than limit.
    const std::size_t drop = std::min(unpinned.size(), FUpdatedPages.size() - keep);
    if (drop == 0) {
        return;
    }
    // Brings the pages with the lowest FLastUse to the front without sorting the rest.
    std::nth_element(unpinned.begin(), unpinned.begin() + static_cast<std::ptrdiff_t>(drop - 1),
                     unpinned.end());
    unpinned.resize(drop);
    // Now by page number, so that new slots are handed out in page order.
    std::sort(unpinned.begin(), unpinned.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    if (!FSpillFile) {
        FSpillFile = std::make_unique<TVDBSpillFile>(databaseFile, LPageManager.PageSize());
    }
    const bool enciphered = LPageManager.SpillEnciphered();
    std::size_t groupEnd = 0; // the pages to write of unpinned[..groupEnd) have their images enciphered
    std::size_t image = 0;    // the next of those images
    std::size_t written = 0;  // the first images, already in their slots
    for (std::size_t e = 0; e < unpinned.size(); ++e) {
        const auto& entry = unpinned[e];
        const auto it = FUpdatedPages.find(entry.second);
        TVDBPage& page = *it->second;
        if (page.FSpillSlot >= 0) {
            // Read back and not changed since: its slot still holds it.
            FSpilled[entry.second] = TSpilled{page.FSpillSlot, page.FState, page.FStateType, page.FTableID,
                                              LPageManager.SpillImageIsFileImage(page)};
            std::unique_ptr<TVDBPage> owned = std::move(it->second);
            FUpdatedPages.erase(it);
            DropPage(std::move(owned));
            continue;
        }
        // The slot is only chosen here. It is taken from FFreeSlots or FSlotCount after the write,
        // so a write that raises leaves the page in the change and the slot unused.
        const std::int64_t slot = FFreeSlots.empty() ? FSlotCount : FFreeSlots.back();
        if (enciphered) {
            if (e >= groupEnd) {
                // This page and the next ones to write, enciphered side by side.
                TVDBPage* group[kVDBCipherGroup];
                std::size_t count = 0;
                // Pages that still have a slot are passed over, as they need no write. The page at
                // e has none, so the group holds at least one page.
                for (groupEnd = e; groupEnd < unpinned.size() && count < kVDBCipherGroup; ++groupEnd) {
                    TVDBPage* next = FUpdatedPages.find(unpinned[groupEnd].second)->second.get();
                    if (next->FSpillSlot < 0) {
                        group[count++] = next;
                    }
                }
                EncipherGroup({group, count});
                image = 0;
                // Pages that take new slots take them one after the other: the group goes in one write.
                written = FFreeSlots.empty() ? count : 0;
                // Example: with no free slots, FSlotCount 10 and a group of 4, the images go to
                // slots 10 to 13 in one write. The four pages then take these numbers one by one
                // through ++FSlotCount, so image and slot agree. With a free slot left, written is
                // 0 and each image is written on its own.
                if (written > 0) {
                    FSpillFile->Write(slot, FGroupImages->Bytes().first(count * page.PageSize()));
                }
            }
            if (image >= written) {
                FSpillFile->Write(slot, GroupImage(image));
            }
            ++image;
        } else {
            FSpillFile->Write(slot, page.Buffer());
        }
        if (FFreeSlots.empty()) {
            ++FSlotCount;
        } else {
            FFreeSlots.pop_back();
        }
        // The state, type and table are kept here because the frame is about to be reused;
        // ReadSpilled puts them back. The last value tells ApplyChanges whether the slot's bytes
        // can go to the file as they are.
        FSpilled[entry.second] = TSpilled{slot, page.FState, page.FStateType, page.FTableID,
                                          LPageManager.SpillImageIsFileImage(page)};
        std::unique_ptr<TVDBPage> owned = std::move(it->second);
        FUpdatedPages.erase(it);
        DropPage(std::move(owned));
    }
}

// One buffer serves all calls and is replaced when the page size differs, so the returned bytes
// hold until the next call.
std::span<std::uint8_t> TVDBCache::SpillCopy(std::size_t pageSize)
{
    if (!FSpillCopy || FSpillCopy->Size() != pageSize) {
        FSpillCopy = std::make_unique<TVDBSecureBuffer>(pageSize);
    }
    return FSpillCopy->Bytes();
}

// Enciphers copies, so the pages in memory stay readable. At most kVDBCipherGroup pages are taken,
// and image i belongs to pages[i]. The images last until the next call, which overwrites them;
// GroupImage reads them back by index.
void TVDBCache::EncipherGroup(std::span<TVDBPage* const> pages)
{
    if (pages.empty()) {
        return;
    }
    const std::size_t pageSize = pages.front()->PageSize();
    if (!FGroupImages || FGroupImages->Size() != kVDBCipherGroup * pageSize) {
        FGroupImages = std::make_unique<TVDBSecureBuffer>(kVDBCipherGroup * pageSize);
    }
    const std::size_t count = std::min(pages.size(), kVDBCipherGroup);
    std::span<std::uint8_t> images[kVDBCipherGroup];
    for (std::size_t i = 0; i < count; ++i) {
        images[i] = FGroupImages->Bytes().subspan(i * pageSize, pageSize);
        const std::span<const std::uint8_t> bytes = pages[i]->Buffer();
        std::copy(bytes.begin(), bytes.end(), images[i].begin());
    }
    LPageManager.EncipherSpills({images, count});
}

std::span<std::uint8_t> TVDBCache::GroupImage(std::size_t index) const noexcept
{
    const std::size_t pageSize = FGroupImages->Size() / kVDBCipherGroup;
    return FGroupImages->Bytes().subspan(index * pageSize, pageSize);
}

// Commits a spilled page without deciphering it, as its slot already holds the bytes that the file
// needs. The shared page of that number is now out of date and is dropped, so the next reader gets
// the new content from the file.
void TVDBCache::WriteSpilledImage(std::int32_t pageNo, std::int64_t slot)
{
    const std::span<std::uint8_t> image = SpillCopy(LPageManager.PageSize());
    try {
        FSpillFile->Read(slot, image);
    } catch (const EVDBException&) {
        LPageManager.AbandonWrites(); // as a failed read back below
        throw;
    }
    LPageManager.DirectWriteImage(pageNo, image);
    DropPage(TakeShared(pageNo));
}

// Brings a spilled page back as a changed page of the active session. Its entry in FSpilled and
// its slot are left for the caller to settle. After a failed read the frame is given back and the
// entry is still there.
std::unique_ptr<TVDBPage> TVDBCache::ReadSpilled(std::int32_t pageNo)
{
    const TSpilled& spilled = FSpilled.at(pageNo);
    std::unique_ptr<TVDBPage> page = NewPage(pageNo);
    try {
        FSpillFile->Read(spilled.Slot, page->Buffer());
        LPageManager.DecipherSpill(page->Buffer());
    } catch (const EVDBException&) {
        DropPage(std::move(page));
        throw;
    }
    page->FState = spilled.State;
    page->FStateType = spilled.StateType;
    page->FTableID = spilled.TableID;
    page->FUpdated = true;
    page->FSessionID = FActiveSessionID;
    return page;
}

TVDBPage* TVDBCache::Unspill(std::int32_t pageNo)
{
    // Done before the page joins the change, so that it is not spilled again at once. It may add
    // entries to FSpilled, which is why the iterator is looked up afterwards.
    MakeRoomForChange();
    std::unique_ptr<TVDBPage> page = ReadSpilled(pageNo);
    const auto it = FSpilled.find(pageNo);
    // An index page keeps its slot, so if it is dropped again unchanged, MakeRoomForChange needs
    // no second write. Other pages give the slot back for reuse.
    if (it->second.StateType == TVDBDBStateType::dbstIndex) {
        page->FSpillSlot = it->second.Slot; // given up when the page is asked for with UpdatePage
    } else {
        FFreeSlots.push_back(it->second.Slot);
    }
    FSpilled.erase(it);
    TVDBPage* const result = page.get();
    FUpdatedPages[pageNo] = std::move(page);
    return result;
}

void TVDBCache::ForgetSpilled() noexcept
{
    // Given back rather than cleared: clear() zeroes every bucket, and the buckets a large change grew
    // stay, so each one-page commit after a bulk insert of 1,000,000 rows zeroed 1.6 MB.
    FSpilled = decltype(FSpilled)();
    FFreeSlots = decltype(FFreeSlots)();
    // Slot numbers start again at 0 with the next change, so none may survive in a page; PutShared
    // and ResetFrame set FSpillSlot to -1.
    FSlotCount = 0;
    if (FSpillFile) {
        FSpillFile->Close();
    }
}

// Must run before a page is changed. Otherwise the old image in the slot would pass for the
// current content and the change would be lost at the next spill.
void TVDBCache::GiveUpSpillSlot(TVDBPage& page)
{
    if (page.FSpillSlot >= 0) {
        FFreeSlots.push_back(page.FSpillSlot);
        page.FSpillSlot = -1;
    }
}

// Pins the page and marks it as used. Every call needs a PutPage later. FLastAccessTime serves the
// idle check, while FLastUse orders uses exactly for spilling and for TrimShared.
void TVDBCache::Touch(TVDBPage& page) noexcept
{
    ++page.FUseCount;
    page.FLastAccessTime = CoarseTickCount();
    page.FLastUse = ++FUseSequence;
}

// Looks the number up directly in a table indexed by page number, which holds null for pages that
// are not shared. Negative numbers and numbers beyond the table give nullptr. FLock must be held.
TVDBPage* TVDBCache::FindShared(std::int32_t pageNo) const noexcept
{
    const auto no = static_cast<std::size_t>(pageNo);
    return pageNo >= 0 && no < FSharedIndex.size() ? FSharedIndex[no] : nullptr;
}

// Only a hint to the processor: loads the first 128 bytes of the page object, not its buffer. The
// page is not pinned, and a page that is not shared is ignored.
void TVDBCache::PrefetchPage(std::int32_t pageNo) const noexcept
{
    std::lock_guard guard(FLock);
    if (const TVDBPage* page = FindShared(pageNo); page != nullptr) {
        __builtin_prefetch(page);
        __builtin_prefetch(reinterpret_cast<const char*>(page) + 64);
    }
}

void TVDBCache::Prefetch(std::int32_t pageNo, std::size_t offset, std::size_t count) const noexcept
{
    constexpr std::size_t kLine = 64;
    std::lock_guard guard(FLock);
    const TVDBPage* page = FindShared(pageNo);
    if (page == nullptr) {
        return;
    }
    const std::span<const std::uint8_t> bytes = page->Buffer();
    __builtin_prefetch(bytes.data());
    const std::size_t end = std::min(bytes.size(), offset + count);
    // Starts at the line that holds offset: offset 100 and count 100 fetch the lines at 64, 128
    // and 192. The end is cut to the size of the page.
    for (std::size_t at = offset - offset % kLine; at < end; at += kLine) {
        __builtin_prefetch(bytes.data() + at);
    }
}

// Adds a page under a number that FSharedPages does not hold.
void TVDBCache::PutShared(std::int32_t pageNo, std::unique_ptr<TVDBPage> page)
{
    const auto no = static_cast<std::size_t>(pageNo);
    if (no >= FSharedIndex.size()) {
        // At least doubles, so that adding rising page numbers does not copy the table each time:
        // with 100 entries, page 100 makes it 200 long. The number must not be negative.
        FSharedIndex.resize(std::max(no + 1, FSharedIndex.size() * 2), nullptr);
    }
    // The page knows its position in FSharedPages, which lets TakeShared remove it without a
    // search. Whoever moves a page within the vector must update it.
    page->FCacheSlot = FSharedPages.size();
    page->FSpillSlot = -1; // a slot of a change that ended
    page->FClockMark = 0;  // its first pass of the hand gives it the second chance of a used page
    FSharedIndex[no] = page.get();
    FSharedPages.push_back(std::move(page));
}

// Gives nullptr for a page that is not shared, which DropPage accepts, so the two can be chained
// without a check.
std::unique_ptr<TVDBPage> TVDBCache::TakeShared(std::int32_t pageNo) noexcept
{
    const TVDBPage* const page = FindShared(pageNo);
    return page != nullptr ? TakeSharedAt(page->FCacheSlot) : nullptr;
}

// Removes a page in constant time by moving the last one into its place: taking slot 1 of 5 puts
// the page of slot 4 into slot 1. A loop that removes pages must therefore look at the same slot
// again, and order within the vector means nothing.
std::unique_ptr<TVDBPage> TVDBCache::TakeSharedAt(std::size_t slot) noexcept
{
    std::unique_ptr<TVDBPage> page = std::move(FSharedPages[slot]);
    if (slot + 1 != FSharedPages.size()) {
        FSharedPages[slot] = std::move(FSharedPages.back());
        FSharedPages[slot]->FCacheSlot = slot;
    }
    FSharedPages.pop_back();
    FSharedIndex[static_cast<std::size_t>(page->FPageNo)] = nullptr;
    return page;
}

// Reuses the last free frame if its size fits and allocates one otherwise. The buffer may hold
// bytes of an earlier page, so the caller must fill it completely.
std::unique_ptr<TVDBPage> TVDBCache::NewPage(std::int32_t pageNo)
{
    std::unique_ptr<TVDBPage> page;
    if (!FFreeFrames.empty() && FFreeFrames.back()->PageSize() == LPageManager.PageSize()) {
        page = std::move(FFreeFrames.back());
        FFreeFrames.pop_back();
    } else {
        page = std::make_unique<TVDBPage>(LPageManager.PageSize());
    }
    return ResetFrame(std::move(page), pageNo);
}

// Resets the bookkeeping but neither the buffer nor the times of last use, which are set when the
// page is touched or joins the shared pages.
std::unique_ptr<TVDBPage> TVDBCache::ResetFrame(std::unique_ptr<TVDBPage> page, std::int32_t pageNo) noexcept
{
    page->FPageNo = pageNo;
    page->FState = 0;
    page->FStateType = TVDBDBStateType::dbstNone;
    page->FUseCount = 0;
    page->FSessionID = -1;
    page->FTableID = -1;
    page->FUpdated = false;
    page->FDeleted = false;
    page->FSpillSlot = -1;
    return page;
}

// Takes a page out of use. If it is still pinned it waits in FRetired, so that the pointers held
// by callers stay valid until the last PutPage. Otherwise its frame is kept for reuse, or freed
// once there are kMaxFreeFrames of them. Null is ignored.
void TVDBCache::DropPage(std::unique_ptr<TVDBPage> page) noexcept
{
    if (!page) {
        return;
    }
    if (page->FUseCount > 0) {
        FRetired.push_back(std::move(page));
        return;
    }
    if (FFreeFrames.size() < kMaxFreeFrames) {
        // A frame may hold the readable content of an enciphered page, so it is wiped before it
        // waits for reuse.
        if (VDBEncipheringHappened()) {
            VDBSecureZero(page->Buffer().data(), page->PageSize());
        }
        FFreeFrames.push_back(std::move(page));
    }
}

// Only one session may change pages at a time; -1 means that no change runs. The first call of a
// change notes the session and the state, later calls by the same session do nothing, and another
// session gets an error. FState1 and FState2 are read again by ApplyChanges.
void TVDBCache::BeginChange(std::int32_t sessionID, std::uint32_t state, TVDBDBStateType stateType)
{
    if (FActiveSessionID != -1 && FActiveSessionID != sessionID) {
        VDBRaise(
            kErrChangeRunning,
            "Error in TVDBCache - data modification already started. SessionID = %d, FActiveSessionID = %d, "
            "StateType = %d, State = %d, ClassName = %s, Self = %s",
            {sessionID, FActiveSessionID, static_cast<int>(stateType), state, "TVDBDatabaseCache", "Cache"});
    }
    if (FActiveSessionID == -1) {
        FActiveSessionID = sessionID;
        if (stateType == TVDBDBStateType::dbstTableMetaData) {
            FState2 = state;
        } else {
            FState1 = state;
        }
    }
}

TVDBPage* TVDBCache::GetPage(std::int32_t sessionID, std::int32_t pageNo, const TVDBPageRequest& request)
{
    std::lock_guard guard(FLock);
    // A copy makes sense only for a change, and -1 cannot be a session because it stands for none
    // in FActiveSessionID.
    if ((request.MakeCopy && !request.UpdatePage) || sessionID == -1) {
        VDBRaise(kErrInvalidParams,
                 "Error in TVDBCache.GetPage - invalid parameters. PageNo = %d, SessionID = %d",
                 {pageNo, sessionID});
    }
    if (request.UpdatePage) {
        BeginChange(sessionID, request.State, request.StateType);
    }
    TVDBPage* result = nullptr;
    // Only the session that runs the change sees its pages; others go on to the shared page with
    // the content from before the change.
    if (sessionID == FActiveSessionID && !FUpdatedPages.empty()) {
        if (const auto it = FUpdatedPages.find(pageNo); it != FUpdatedPages.end() && !it->second->FDeleted) {
            result = it->second.get();
        }
    }
    if (result == nullptr && sessionID == FActiveSessionID && !FSpilled.empty() &&
        FSpilled.count(pageNo) != 0) {
        result = Unspill(pageNo);
    }
    if (result == nullptr && request.UpdatePage) {
        MakeRoomForChange(); // before the page joins the change, so that it is not the one spilled
    }
    if (result == nullptr) {
        if (TVDBPage* found = FindShared(pageNo); found != nullptr) {
            TVDBPage& shared = *found;
            // The state tells which version of the data a page holds. If it differs from the one
            // asked for, the page is read again into the same frame. For an exclusive file no
            // other process can have changed it, so only the label is renewed.
            if (request.ReadPage &&
                (shared.FState != request.State || shared.FStateType != request.StateType)) {
                if (!LPageManager.Exclusive()) {
                    LPageManager.DirectReadPage(shared); // changed by another process
                }
                shared.FState = request.State;
                shared.FStateType = request.StateType;
            }
            if (!request.UpdatePage) {
                result = &shared;
            } else if (request.MakeCopy) {
                // The shared page stays as it is for other sessions and for a cancel, and the
                // change works on its own copy.
                std::unique_ptr<TVDBPage> copy = NewPage(pageNo);
                std::copy_n(shared.Buffer().begin(), shared.PageSize(), copy->Buffer().begin());
                copy->FState = request.State;
                copy->FStateType = request.StateType;
                result = copy.get();
                FUpdatedPages[pageNo] = std::move(copy);
            } else {
                // Without a copy the shared page itself moves into the change. If the change is
                // cancelled, its content is gone from memory and the next reader takes it from the
                // file.
                std::unique_ptr<TVDBPage> moved = TakeShared(pageNo);
                result = moved.get();
                // The map may still hold a page of this number that was deleted while pinned; it
                // is retired here. If there is none, the lookup creates an empty entry, which
                // DropPage ignores.
                DropPage(std::move(FUpdatedPages[pageNo]));
                FUpdatedPages[pageNo] = std::move(moved);
            }
        }
    }
    if (result == nullptr) {
        std::unique_ptr<TVDBPage> page;
        // A page that goes only into the change takes no place among the shared pages, so nothing
        // is dropped for it.
        if (!request.UpdatePage || request.MakeCopy) {
            // Room for the page first. The read or InitPage below overwrites the whole buffer, so the
            // frame of the page dropped for it is taken as it is (a failed read wipes it in DropPage).
            page = TrimShared(1, true);
        }
        page = page ? ResetFrame(std::move(page), pageNo) : NewPage(pageNo);
        page->FState = request.State;
        page->FStateType = request.StateType;
        if (request.ReadPage) {
            try {
                LPageManager.DirectReadPage(*page); // overwrites the whole buffer: no InitPage needed
            } catch (const EVDBException&) {
                // The page has not joined either set yet, so a failed read leaves no damaged page
                // behind.
                DropPage(std::move(page));
                throw;
            }
        } else {
            LPageManager.InitPage(*page);
        }
        result = page.get();
        if (request.UpdatePage) {
            if (request.MakeCopy) {
                // The copy for the shared pages must be made now, before the caller can alter the
                // page that goes into the change.
                std::unique_ptr<TVDBPage> shared = NewPage(pageNo);
                std::copy_n(page->Buffer().begin(), page->PageSize(), shared->Buffer().begin());
                shared->FState = request.State;
                shared->FStateType = request.StateType;
                PutShared(pageNo, std::move(shared));
            }
            DropPage(std::move(FUpdatedPages[pageNo]));
            FUpdatedPages[pageNo] = std::move(page);
        } else {
            PutShared(pageNo, std::move(page));
        }
    }
    if (request.UpdatePage) {
        GiveUpSpillSlot(*result);
        result->FUpdated = true;
        result->FSessionID = sessionID;
    }
    Touch(*result);
    return result;
}

// Reads only some bytes of a page straight from the file into out, without using a frame. False
// means that nothing usable was read and the caller has to get the page with GetPage. That is the
// answer for changes, for pages already in memory, and as long as reading whole pages seems to
// pay.
bool TVDBCache::ReadPart(std::int32_t sessionID,
                         std::int32_t pageNo,
                         const TVDBPageRequest& request,
                         std::span<std::uint8_t> out)
{
    std::lock_guard guard(FLock);
    if (request.UpdatePage || !request.ReadPage || sessionID == -1 || pageNo < 0) {
        return false;
    }
    if (sessionID == FActiveSessionID &&
        (FUpdatedPages.count(pageNo) != 0 || (!FSpilled.empty() && FSpilled.count(pageNo) != 0))) {
        return false;
    }
    if (FindShared(pageNo) != nullptr) {
        // Each page found shared raises the score and each one missing lowers it, within -64 and
        // 64. Reading in part needs a score below 0, so after a long row of hits at 64 it takes 65
        // misses in a row.
        FPartScore = std::min(FPartScore + 1, kPartScoreLimit);
        return false;
    }
    FPartScore = std::max(FPartScore - 1, -kPartScoreLimit);
    // While the cache still has room, whole pages are read, since they drop nothing.
    if (FPartScore >= 0 || FSharedPages.size() < std::min(FSharedPageLimit, BudgetPages(FMemoryBudget))) {
        return false;
    }
    if (FPartReads.empty()) {
        FPartReads.assign(kPartReadMemory, kNoPage);
    }
    // One entry per remainder: pages 5 and 261 share entry 5, and the later one replaces the
    // earlier. A forgotten number costs one more read in part and nothing else.
    std::int32_t& seen = FPartReads[static_cast<std::size_t>(pageNo) % kPartReadMemory];
    if (seen == pageNo) {
        seen = kNoPage; // read again: it joins the shared pages
        return false;
    }
    if (!LPageManager.DirectReadPart(pageNo, request.StateType, out)) {
        return false;
    }
    // Noted only after a successful read, so that a refused one does not count as the first.
    seen = pageNo;
    return true;
}

// Reads several missing pages with one call to the page manager. Pages join the shared ones while
// there is room and after that go into the caller's frames, which the cache does not own. The
// result counts the pages read, and 0 also stands for a failed read. framesShort tells that the
// run was cut because the frames ran out. Nothing is pinned, so the caller still needs GetPage for
// the pages that joined.
std::size_t TVDBCache::ReadRun(std::int32_t sessionID,
                               std::span<const std::int32_t> pageNos,
                               const TVDBPageRequest& request,
                               std::span<TVDBPage* const> frames,
                               bool& framesShort)
{
    framesShort = false;
    // Marks the frames as empty before any return, so the caller can tell by FPageNo which of them
    // hold a page.
    for (TVDBPage* frame : frames) {
        frame->FPageNo = kNoPage;
    }
    std::lock_guard guard(FLock);
    if (pageNos.empty() || sessionID == -1 || request.UpdatePage || !request.ReadPage) {
        return 0;
    }
    const std::int32_t first = pageNos.front();
    const std::size_t limit = std::min(FSharedPageLimit, BudgetPages(FMemoryBudget));
    // With a limit of 100 and 97 shared pages, the first 3 missing pages join and the following
    // ones need frames. No shared page is dropped for a run.
    std::size_t room = FSharedPages.size() < limit ? limit - FSharedPages.size() : 0;
    std::size_t framesUsed = 0;
    FRunFrames.clear();
    FRunPages.clear();
    for (std::size_t k = 0; k < pageNos.size(); ++k) {
        const std::int32_t pageNo = pageNos[k];
        if ((k > 0 && pageNo <= pageNos[k - 1]) || pageNo < 0 ||
            static_cast<std::size_t>(pageNo - first) >= kMaxReadRun) {
            break; // only rising numbers within the run
        }
        if (FindShared(pageNo) != nullptr || FUpdatedPages.count(pageNo) != 0 ||
            FSpilled.count(pageNo) != 0) {
            continue; // GetPage finds it
        }
        TVDBPage* page = nullptr;
        if (room > 0) {
            --room;
            FRunFrames.push_back(NewPage(pageNo));
            page = FRunFrames.back().get();
        } else if (framesUsed < frames.size()) {
            page = frames[framesUsed++];
            page->FPageNo = pageNo;
        } else {
            framesShort = true;
            break;
        }
        page->FState = request.State;
        page->FStateType = request.StateType;
        // Numbers passed over stay null; the run ends at its last page read.
        FRunPages.resize(static_cast<std::size_t>(pageNo - first) + 1, nullptr);
        FRunPages.back() = page;
    }
    const std::size_t read = FRunFrames.size() + framesUsed;
    if (read == 0) {
        return 0;
    }
    try {
        LPageManager.DirectReadPages(FRunPages);
    } catch (const EVDBException&) {
        // The error is not passed on; the caller sees 0 and empty frames. Reading a page through
        // GetPage raises it again if it persists.
        for (std::unique_ptr<TVDBPage>& frame : FRunFrames) {
            DropPage(std::move(frame)); // a page read in part joins nothing
        }
        FRunFrames.clear();
        for (TVDBPage* frame : frames) {
            frame->FPageNo = kNoPage;
        }
        return 0;
    }
    const std::uint64_t now = CoarseTickCount();
    // These pages count as just used, so TrimShared passes over them once, although nobody has
    // asked for them singly yet.
    for (std::unique_ptr<TVDBPage>& frame : FRunFrames) {
        frame->FLastAccessTime = now;
        frame->FLastUse = ++FUseSequence;
        const std::int32_t pageNo = frame->FPageNo;
        PutShared(pageNo, std::move(frame));
    }
    FRunFrames.clear();
    return read;
}

// Collects those pages of a run that are not in memory, so that the caller can take them from the
// file itself. It reads nothing. While the shared pages still have room it returns false, so that
// pages are cached instead. True with an empty fromFile means that the pages looked at are all in
// memory.
bool TVDBCache::FileRun(std::int32_t sessionID,
                        std::span<const std::int32_t> pageNos,
                        const TVDBPageRequest& request,
                        std::vector<std::int32_t>& fromFile)
{
    fromFile.clear();
    std::lock_guard guard(FLock);
    if (pageNos.empty() || sessionID == -1 || request.UpdatePage || !request.ReadPage ||
        FSharedPages.size() < std::min(FSharedPageLimit, BudgetPages(FMemoryBudget))) {
        return false;
    }
    const std::int32_t first = pageNos.front();
    for (std::size_t k = 0; k < pageNos.size(); ++k) {
        const std::int32_t pageNo = pageNos[k];
        if ((k > 0 && pageNo <= pageNos[k - 1]) || pageNo < 0 ||
            static_cast<std::size_t>(pageNo - first) >= kMaxMapRun) {
            break; // only rising numbers within the run
        }
        if (FindShared(pageNo) == nullptr && FUpdatedPages.count(pageNo) == 0 &&
            FSpilled.count(pageNo) == 0) {
            fromFile.push_back(pageNo);
        }
    }
    return true;
}

// Gives back one pin of GetPage, AddPage or UpdatePage. The last pin also finishes what had to
// wait for it: a retired frame is released and a deleted page leaves the change. Other pages stay
// cached. The pointer must not be used afterwards.
void TVDBCache::PutPage(TVDBPage* page) noexcept
{
    if (page == nullptr) {
        return;
    }
    std::lock_guard guard(FLock);
    page->FUseCount = std::max(page->FUseCount - 1, 0);
    page->FLastAccessTime = CoarseTickCount();
    page->FLastUse = ++FUseSequence;
    if (page->FUseCount > 0) {
        return;
    }
    const auto retired = std::find_if(FRetired.begin(), FRetired.end(),
                                      [page](const std::unique_ptr<TVDBPage>& p) { return p.get() == page; });
    if (retired != FRetired.end()) {
        std::unique_ptr<TVDBPage> owned = std::move(*retired);
        FRetired.erase(retired);
        DropPage(std::move(owned));
        return;
    }
    if (page->FDeleted) {
        // The number may meanwhile belong to a different page object, so the entry is removed only
        // if it is this very page.
        if (const auto it = FUpdatedPages.find(page->FPageNo);
            it != FUpdatedPages.end() && it->second.get() == page) {
            std::unique_ptr<TVDBPage> owned = std::move(it->second);
            FUpdatedPages.erase(it);
            DropPage(std::move(owned));
        }
    }
}

// Turns a page that the caller holds for reading into one it may change. With makeCopy the result
// can be a different object from page, and writes must go to the result. The result gets a pin of
// its own in every case, so the pin on the page passed in still has to be given back.
TVDBPage* TVDBCache::UpdatePage(
    std::int32_t sessionID, TVDBPage* page, bool makeCopy, std::uint32_t state, TVDBDBStateType stateType)
{
    if (page == nullptr) {
        VDBRaise(kErrInvalidParams,
                 "Error in TVDBCache.GetPage - invalid parameters. PageNo = %d, SessionID = %d",
                 {-1, sessionID});
    }
    TVDBPageRequest request;
    request.UpdatePage = true;
    request.MakeCopy = makeCopy;
    request.ReadPage = false;
    request.State = state;
    request.StateType = stateType;
    {
        // This lock ends before GetPage is called, which takes FLock itself.
        std::lock_guard guard(FLock);
        // Already part of this session's change: one more pin is enough, and a slot with the old
        // image is given up.
        if (page->FUpdated && sessionID == FActiveSessionID) {
            GiveUpSpillSlot(*page);
            Touch(*page);
            return page;
        }
    }
    // The shared page is found again by number; its content is current, so nothing is read.
    TVDBPage* result = GetPage(sessionID, page->FPageNo, request);
    // GetPage leaves the state of a page alone when it finds it without reading, so it is set here
    // in any case.
    std::lock_guard guard(FLock);
    result->FState = state;
    result->FStateType = stateType;
    return result;
}

// Adds an empty page to the change and returns it pinned. Numbers deleted earlier in the same
// change are used again first, the latest first, unless the page must lie at the end of the file.
// The new page is initialised in memory and nothing is read.
TVDBPage*
TVDBCache::AddPage(std::int32_t sessionID, std::uint32_t state, TVDBDBStateType stateType, bool atEnd)
{
    std::lock_guard guard(FLock);
    if (sessionID == -1) {
        VDBRaise(kErrInvalidParams,
                 "Error in TVDBCache.GetPage - invalid parameters. PageNo = %d, SessionID = %d",
                 {-1, sessionID});
    }
    BeginChange(sessionID, state, stateType);
    MakeRoomForChange();
    std::int32_t pageNo = kNoPage;
    for (auto it = FDeletedPages.rbegin(); !atEnd && it != FDeletedPages.rend(); ++it) {
        // A deleted page that is still pinned keeps its entry in the change, so its number cannot
        // be given out yet.
        if (FUpdatedPages.find(*it) == FUpdatedPages.end()) {
            pageNo = *it;
            // Converts the reverse iterator into the forward one for the same element: base()
            // alone would point one element further. The number must leave the list, or
            // ApplyChanges would free a page in use.
            FDeletedPages.erase(std::next(it).base());
            break;
        }
    }
    if (pageNo == kNoPage && atEnd) {
        std::vector<std::int32_t> appended;
        LPageManager.DirectAddPages(appended, 1, true);
        pageNo = appended.front();
        // Noted so that CancelChanges can give the page back to the file. A number reused from
        // FDeletedPages is not noted again: either it is in the list already, or it existed before
        // the change and must survive a cancel.
        FAddedPages.push_back(pageNo);
    } else if (pageNo == kNoPage) {
        pageNo = NewFilePage();
        FAddedPages.push_back(pageNo);
    }
    DropPage(TakeShared(pageNo)); // stale
    if (const auto spilled = FSpilled.find(pageNo); spilled != FSpilled.end()) {
        // An old spilled image of this number must go, or the commit would meet two versions of
        // the page.
        FFreeSlots.push_back(spilled->second.Slot);
        FSpilled.erase(spilled);
    }
    std::unique_ptr<TVDBPage> page = NewPage(pageNo);
    LPageManager.InitPage(*page);
    page->FState = state;
    page->FStateType = stateType;
    page->FUpdated = true;
    page->FSessionID = sessionID;
    TVDBPage* result = page.get();
    FUpdatedPages[pageNo] = std::move(page);
    Touch(*result);
    return result;
}

// Takes a page from the file, or from a reserve fetched ahead in groups. What is left of the
// reserve belongs to no one, so both ends of a change must return it.
std::int32_t TVDBCache::NewFilePage()
{
    if (FReservedPages.empty()) {
        // One page at a time for small changes; a group of up to 64 (an eighth of what the change added)
        // for a large one, so that its growth costs one free-space operation (and one write of the maps)
        // per group.
        const std::size_t group = std::min<std::size_t>(FAddedPages.size() / 8, 64);
        if (group <= 1) {
            return LPageManager.DirectAddPage();
        }
        std::vector<std::int32_t> pages;
        LPageManager.DirectAddPages(pages, static_cast<std::int32_t>(group), false);
        // Stored backwards, so that taking from the end hands the pages out in the order in which
        // the file gave them.
        FReservedPages.assign(pages.rbegin(), pages.rend());
    }
    const std::int32_t pageNo = FReservedPages.back();
    FReservedPages.pop_back();
    return pageNo;
}

void TVDBCache::ReleaseReserve()
{
    if (!FReservedPages.empty()) {
        // The list is emptied before the call, so if the call raises, the numbers are not handed
        // out later.
        std::vector<std::int32_t> pages = std::move(FReservedPages);
        FReservedPages.clear();
        LPageManager.DirectRemovePages(pages, 0);
    }
}

// Marks the page as deleted within the change; the file frees it only when ApplyChanges runs, so a
// cancel keeps it. Going through GetPage starts the change and refuses a second session. The
// content is not read, as it is no longer needed.
void TVDBCache::RemovePage(std::int32_t sessionID, std::int32_t pageNo, TVDBDBStateType stateType)
{
    TVDBPageRequest request;
    request.UpdatePage = true;
    request.ReadPage = false;
    request.StateType = stateType;
    TVDBPage* page = GetPage(sessionID, pageNo, request);
    std::lock_guard guard(FLock);
    page->FDeleted = true;
    FDeletedPages.push_back(pageNo);
    --page->FUseCount;
    // The pin taken by GetPage above is given back first. If others still hold the page, it stays
    // in the change, marked as deleted, until their last PutPage.
    if (page->FUseCount <= 0) {
        page->FUseCount = 0;
        const auto it = FUpdatedPages.find(pageNo);
        std::unique_ptr<TVDBPage> owned = std::move(it->second);
        FUpdatedPages.erase(it);
        DropPage(std::move(owned));
    }
}

// Commits the change. It writes the changed pages in rising page order, both those in memory and
// the spilled ones, and makes the former shared. Only then does it free deleted pages, return the
// unused reserve, drop outdated shared pages and end the session's change. Deleted pages must be
// freed here and not earlier, since a cancel could not bring them back.
void TVDBCache::ApplyChanges(std::uint32_t state1, TVDBDBStateType stateType2, std::uint32_t state2)
{
    std::lock_guard guard(FLock);
    std::vector<std::int32_t> order;
    order.reserve(FUpdatedPages.size() + FSpilled.size());
    for (const auto& entry : FUpdatedPages) {
        order.push_back(entry.first);
    }
    for (const auto& entry : FSpilled) {
        order.push_back(entry.first);
    }
    std::sort(order.begin(), order.end());
    // Pages whose file image is their enciphered bytes are enciphered side by side ahead of their writes,
    // which stay one at a time in page order.
    const bool enciphered = LPageManager.SpillEnciphered();
    std::size_t groupEnd = 0;                    // order[..groupEnd) had its pages looked at
    std::int32_t groupPages[kVDBCipherGroup]{}; // the numbers of the pages with an image, in order
    std::size_t groupCount = 0;
    std::size_t image = 0; // the next of them to write
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::int32_t pageNo = order[k];
        if (enciphered && k >= groupEnd) {
            TVDBPage* group[kVDBCipherGroup];
            groupCount = 0;
            // Looks ahead until the group is full. Deleted pages, spilled pages and pages with
            // another kind of file image are passed over and handled singly below.
            for (groupEnd = k; groupEnd < order.size() && groupCount < kVDBCipherGroup; ++groupEnd) {
                const auto next = FUpdatedPages.find(order[groupEnd]);
                if (next != FUpdatedPages.end() && !next->second->FDeleted &&
                    LPageManager.SpillImageIsFileImage(*next->second)) {
                    groupPages[groupCount] = order[groupEnd];
                    group[groupCount++] = next->second.get();
                }
            }
            EncipherGroup({group, groupCount});
            image = 0;
        }
        auto it = FUpdatedPages.find(pageNo);
        const bool spilled = it == FUpdatedPages.end();
        if (spilled) {
            if (const TSpilled& image = FSpilled.at(pageNo); image.FileImage) {
                // The slot holds the exact bytes for the file, so the page need not be read into a
                // frame.
                WriteSpilledImage(pageNo, image.Slot);
                continue;
            }
            // Spilled: read back one at a time; a failure here leaves half a commit behind, which the
            // file must never write.
            std::unique_ptr<TVDBPage> back;
            try {
                back = ReadSpilled(pageNo);
            } catch (const EVDBException&) {
                LPageManager.AbandonWrites();
                throw;
            }
            // Put back into the change for a moment, so that the steps below treat it like a page
            // that never left.
            it = FUpdatedPages.emplace(pageNo, std::move(back)).first;
        }
        TVDBPage& page = *it->second;
        // Only pages deleted while pinned are still here; DropPage retires them until the last pin
        // is gone.
        if (page.FDeleted) {
            std::unique_ptr<TVDBPage> owned = std::move(it->second);
            FUpdatedPages.erase(it);
            DropPage(std::move(owned));
            continue;
        }
        // Pages of the type stateType2 get state2 and all others get state1, so later requests
        // with the new state find them current.
        page.FState = page.FStateType == stateType2 ? state2 : state1;
        // Images are used up in page order. If the group is 4 and 9 and the loop is at 7, image
        // still points to 9, so 7 is written on its own and 9 gets its image later.
        if (image < groupCount && groupPages[image] == pageNo) {
            LPageManager.DirectWriteImage(pageNo, GroupImage(image++));
        } else {
            LPageManager.DirectWritePage(page);
        }
        page.FUpdated = false;
        page.FSessionID = -1;
        std::unique_ptr<TVDBPage> owned = std::move(it->second);
        FUpdatedPages.erase(it);
        // Readers that have the old shared page pinned keep its content until they put it back;
        // new readers get the new page.
        DropPage(TakeShared(pageNo));
        if (spilled) {
            DropPage(std::move(owned)); // the change's least used pages: not worth memory beside the commit
            continue;
        }
        (void)TrimShared(1, false); // before the page joins, so that it is not the one dropped
        PutShared(pageNo, std::move(owned));
    }
    ForgetSpilled();
    // Freed pages: an error on a single page must not stop the commit.
    for (const std::int32_t pageNo : FDeletedPages) {
        try {
            LPageManager.DirectRemovePage(pageNo);
        } catch (const EVDBException&) {
        }
        // A freed page must not be found in memory when its number is used again.
        DropPage(TakeShared(pageNo));
    }
    try {
        ReleaseReserve();
    } catch (const EVDBException&) {
    }
    FDeletedPages.clear();
    FAddedPages.clear();
    // Shared pages of an exclusive file are all current and none is marked changed: nothing to walk.
    // An erase moves the last page into the slot, which is looked at next.
    for (std::size_t slot = 0; !LPageManager.Exclusive() && slot < FSharedPages.size();) {
        TVDBPage& page = *FSharedPages[slot];
        // Kept are pages with a state of this commit or one noted by BeginChange. Pages with any
        // other state go, unless they are pinned; GetPage compares their state when they are asked
        // for again.
        const bool current = page.FState == state1 || page.FState == FState1 || page.FState == state2 ||
                             page.FState == FState2;
        if (!current && page.FUseCount == 0) {
            DropPage(TakeSharedAt(slot));
        } else {
            page.FUpdated = false;
            ++slot;
        }
    }
    // From here on another session can start a change.
    FActiveSessionID = -1;
    (void)TrimShared(0, false);
}

void TVDBCache::SetSharedPageLimit(std::size_t limit) noexcept
{
    std::lock_guard guard(FLock);
    // Never below 2 pages, the same floor as in BudgetPages. A lower limit takes effect at once,
    // though pinned pages may keep the count above it.
    FSharedPageLimit = std::max<std::size_t>(limit, 2);
    (void)TrimShared(0, false);
}

std::size_t TVDBCache::SharedPageLimit() const noexcept
{
    std::lock_guard guard(FLock);
    return FSharedPageLimit;
}

void TVDBCache::SetMemoryBudget(std::size_t bytes) noexcept
{
    std::lock_guard guard(FLock);
    FMemoryBudget = bytes;
    (void)TrimShared(0, false);
}

std::size_t TVDBCache::MemoryBudget() const noexcept
{
    std::lock_guard guard(FLock);
    return FMemoryBudget;
}

void TVDBCache::SetChangeMemoryBudget(std::size_t bytes) noexcept
{
    std::lock_guard guard(FLock);
    FChangeMemoryBudget = bytes; // applies from the next page that joins the change
}

std::size_t TVDBCache::SpilledPageCount() const
{
    std::lock_guard guard(FLock);
    return FSpilled.size();
}

// Drops shared pages until room more would fit under the smaller of the two limits. A hand goes
// round the pages and skips pinned ones and, once, those used since its last visit. With a limit
// of 100, 100 pages and room 1, one page goes. If too many are pinned it gives up after two
// rounds, over the limit. With keepLast the last page dropped is returned instead of released, so
// that the caller can reuse its frame.
std::unique_ptr<TVDBPage> TVDBCache::TrimShared(std::size_t room, bool keepLast) noexcept
{
    const std::size_t limit = std::min(FSharedPageLimit, BudgetPages(FMemoryBudget));
    std::unique_ptr<TVDBPage> last;
    // Two rounds of the hand: the first may only take the marks of pages used since it last passed.
    for (std::size_t steps = 2 * FSharedPages.size(); FSharedPages.size() + room > limit && steps > 0;
         --steps) {
        if (FClockHand >= FSharedPages.size()) {
            FClockHand = 0;
        }
        TVDBPage& page = *FSharedPages[FClockHand];
        if (page.FUseCount > 0) {
            ++FClockHand;
        } else if (page.FLastUse > page.FClockMark) {
            // Example: a page last used at 50 with mark 0 is kept and gets the current number, say
            // 90. At the next visit it goes if 50 is still its last use and stays if it was used
            // at 95.
            page.FClockMark = FUseSequence; // used since the last pass: kept, until the next one
            ++FClockHand;
        } else {
            // Only the newest page is held back for the caller; the one before it is released.
            DropPage(std::move(last));
            last = TakeSharedAt(FClockHand); // the last page moved into this slot: looked at next
        }
    }
    if (!keepLast) {
        DropPage(std::move(last));
        return nullptr;
    }
    return last;
}

// Forgets the change. Its content was only in memory and in the spill file, so dropping the pages
// is enough, and the shared copies still hold the old content. What the file did hand out, added
// and reserved pages alike, is given back.
void TVDBCache::CancelChanges()
{
    std::lock_guard guard(FLock);
    std::vector<std::int32_t> added = std::move(FAddedPages);
    FAddedPages.clear();
    FDeletedPages.clear();
    added.insert(added.end(), FReservedPages.begin(), FReservedPages.end());
    FReservedPages.clear();
    for (auto& entry : FUpdatedPages) {
        DropPage(std::move(entry.second));
    }
    FUpdatedPages.clear();
    ForgetSpilled();
    // Ended before the call to the file, so an error there does not leave the cache blocked for
    // other sessions.
    FActiveSessionID = -1;
    if (!added.empty()) {
        LPageManager.DirectRemovePages(added, 0);
    }
}

void TVDBCache::ClearCache() noexcept
{
    // With memory pressure set, the times do not matter: all unpinned shared pages and the free
    // frames go. Pages of a running change stay.
    EvictIdle(0, 0, true);
}

// For callers that must not wait: if another thread holds the lock, nothing is dropped and the
// result is false.
bool TVDBCache::TryClearCache() noexcept
{
    const std::unique_lock lock(FLock, std::try_to_lock);
    if (!lock.owns_lock()) {
        return false;
    }
    (void)EvictIdleLocked(0, 0, true);
    return true;
}

std::size_t TVDBCache::EvictIdle(std::uint64_t now, std::uint64_t idleMs, bool memoryPressure) noexcept
{
    std::lock_guard guard(FLock);
    return EvictIdleLocked(now, idleMs, memoryPressure);
}

std::size_t TVDBCache::EvictIdleLocked(std::uint64_t now, std::uint64_t idleMs, bool memoryPressure) noexcept
{
    std::size_t dropped = 0;
    for (std::size_t slot = 0; slot < FSharedPages.size();) {
        const TVDBPage& page = *FSharedPages[slot];
        // The first test guards the unsigned subtraction. A page may have been used after now was
        // taken: with now 1000 and a use at 1005 the difference would wrap to a huge number and
        // the page would seem idle.
        const bool idle = now > page.FLastAccessTime && now - page.FLastAccessTime > idleMs;
        if (page.FUseCount == 0 && (memoryPressure || idle)) {
            DropPage(TakeSharedAt(slot)); // the last page moved into this slot: looked at next
            ++dropped;
        } else {
            ++slot;
        }
    }
    if (memoryPressure) {
        // Must come after the loop, because the pages dropped there went into the free frames and
        // would still occupy memory.
        FFreeFrames.clear();
    }
    return dropped;
}

std::int32_t TVDBCache::ActiveSessionID() const
{
    std::lock_guard guard(FLock);
    return FActiveSessionID;
}

std::size_t TVDBCache::SharedPageCount() const
{
    std::lock_guard guard(FLock);
    return FSharedPages.size();
}

std::size_t TVDBCache::UpdatedPageCount() const
{
    std::lock_guard guard(FLock);
    return FUpdatedPages.size();
}

// Gives up its own pin first, then takes over the other's. The other is emptied so that the page
// is put back once and not twice. Assigning a pin to itself changes nothing.
TVDBPagePin& TVDBPagePin::operator=(TVDBPagePin&& other) noexcept
{
    if (this != &other) {
        Release();
        LCache = other.LCache;
        LPage = other.LPage;
        other.LPage = nullptr;
    }
    return *this;
}

// May be called more than once, since the pointer is cleared after the first time. The cache must
// still exist when a pin is released.
void TVDBPagePin::Release() noexcept
{
    if (LPage != nullptr) {
        LCache->PutPage(LPage);
        LPage = nullptr;
    }
}
