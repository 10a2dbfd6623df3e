// Index pages through a page cache.
#include "engine/storage/VDBCacheBTreePageStore.h"

#include <algorithm>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBBTreePage.h"
#include "engine/storage/VDBBaseEngine.h"

namespace {

// Serves B-tree pages from a shared cache, holding one pin per page in FHeld until the page is
// freed or the operation ends. ReadPage and WritePage look there first, so a read after a write
// sees the changed bytes. Before the cache is asked for a page, Request checks its number. The
// spans handed out rest on these pins, so EndOperation must come after their last use.
constexpr TVDBDBStateType kIndexState = TVDBDBStateType::dbstIndex;

} // namespace

TVDBCacheBTreePageStore::TVDBCacheBTreePageStore(
    TVDBCache& cache, TVDBPageManager& pages, std::int32_t sessionID, std::uint32_t state, bool makeCopy)
    : LCache(cache), LPages(pages), FSessionID(sessionID), FState(state), FMakeCopy(makeCopy),
      FPageSize(pages.PageSize())
{
}

TVDBPageRequest TVDBCacheBTreePageStore::Request(std::int32_t pageNo, bool change) const
{
    // The limit starts at -1, so the first request fetches the count. With a limit of 40, page 40
    // forces a recount and passes only if there are now at least 41 pages.
    if (pageNo >= FPageNoLimit) {
        FPageNoLimit = LPages.GetPageCount(); // the file may have grown since it was read
    }
    if (pageNo < 0 || pageNo >= FPageNoLimit || LPages.IsSystemPage(pageNo)) {
        VDBRaise(kErrBTreeInvalidPageNo, kMsgBTreeInvalidPageNo);
    }
    TVDBPageRequest request;
    request.UpdatePage = change;
    request.MakeCopy = change && FMakeCopy;
    request.ReadPage = true;
    request.State = FState;
    request.StateType = kIndexState;
    return request;
}

std::int64_t TVDBCacheBTreePageStore::PageNoLimit() const
{
    if (FPageNoLimit < 0) {
        FPageNoLimit = LPages.GetPageCount();
    }
    return FPageNoLimit;
}

std::int64_t TVDBCacheBTreePageStore::CurrentPageNoLimit() const
{
    FPageNoLimit = LPages.GetPageCount();
    return FPageNoLimit;
}

TVDBCacheBTreePageStore::THeld* TVDBCacheBTreePageStore::Find(std::int32_t pageNo) noexcept
{
    for (THeld& held : FHeld) {
        if (held.PageNo == pageNo) {
            return &held;
        }
    }
    return nullptr;
}

std::span<const std::uint8_t> TVDBCacheBTreePageStore::ReadPage(std::int32_t pageNo)
{
    if (const THeld* held = Find(pageNo)) {
        return held->Pin->Buffer();
    }
    TVDBPagePin pin(LCache, FSessionID, pageNo, Request(pageNo, false));
    FHeld.push_back({pageNo, false, std::move(pin)});
    return FHeld.back().Pin->Buffer();
}

std::span<std::uint8_t> TVDBCacheBTreePageStore::WritePage(std::int32_t pageNo)
{
    THeld* held = Find(pageNo);
    if (held != nullptr && held->Written) {
        return held->Pin->Buffer();
    }
    // Taken before the entry is touched: if this raises, the read pin and its flag stay as they
    // were.
    TVDBPagePin pin(LCache, FSessionID, pageNo, Request(pageNo, true));
    if (held != nullptr) {
        held->Written = true;
        held->Pin = std::move(pin); // the read pin goes; the change has its own page
        return held->Pin->Buffer();
    }
    FHeld.push_back({pageNo, true, std::move(pin)});
    return FHeld.back().Pin->Buffer();
}

std::int32_t TVDBCacheBTreePageStore::AllocatePage()
{
    TVDBPagePin pin(LCache, LCache.AddPage(FSessionID, FState, kIndexState));
    const std::int32_t pageNo = pin->FPageNo;
    // Reusing an entry keeps page numbers unique in FHeld; Find stops at the first match.
    if (THeld* held = Find(pageNo)) {
        held->Written = true;
        held->Pin = std::move(pin);
    } else {
        FHeld.push_back({pageNo, true, std::move(pin)});
    }
    // Page 40 lifts a limit of 40 to 41, so Request accepts it without a recount. Widening before
    // the addition avoids 32-bit overflow.
    FPageNoLimit = std::max(FPageNoLimit, std::int64_t{pageNo} + 1);
    return pageNo;
}

void TVDBCacheBTreePageStore::FreePage(std::int32_t pageNo)
{
    // The pin goes first, so this store no longer holds the page when the cache removes it.
    std::erase_if(FHeld, [&](const THeld& held) { return held.PageNo == pageNo; });
    LCache.RemovePage(FSessionID, pageNo, kIndexState);
}

void TVDBCacheBTreePageStore::EndOperation() noexcept
{
    FHeld.clear();
}
