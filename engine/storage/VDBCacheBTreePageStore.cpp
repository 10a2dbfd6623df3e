// Index pages through a page cache.
#include "engine/storage/VDBCacheBTreePageStore.h"

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBBTreePage.h"
#include "engine/storage/VDBBaseEngine.h"

namespace {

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
    if (pageNo < 0 || pageNo >= PageNoLimit() || LPages.IsSystemPage(pageNo)) {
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

std::span<const std::uint8_t> TVDBCacheBTreePageStore::ReadPage(std::int32_t pageNo)
{
    if (const auto it = FWritten.find(pageNo); it != FWritten.end()) {
        return it->second->Buffer();
    }
    if (const auto it = FRead.find(pageNo); it != FRead.end()) {
        return it->second->Buffer();
    }
    TVDBPagePin pin(LCache, FSessionID, pageNo, Request(pageNo, false));
    const std::span<const std::uint8_t> bytes = pin->Buffer();
    FRead.emplace(pageNo, std::move(pin));
    return bytes;
}

std::span<std::uint8_t> TVDBCacheBTreePageStore::WritePage(std::int32_t pageNo)
{
    if (const auto it = FWritten.find(pageNo); it != FWritten.end()) {
        return it->second->Buffer();
    }
    TVDBPagePin pin(LCache, FSessionID, pageNo, Request(pageNo, true));
    const std::span<std::uint8_t> bytes = pin->Buffer();
    FWritten.emplace(pageNo, std::move(pin));
    return bytes;
}

std::int32_t TVDBCacheBTreePageStore::AllocatePage()
{
    TVDBPagePin pin(LCache, LCache.AddPage(FSessionID, FState, kIndexState));
    const std::int32_t pageNo = pin->FPageNo;
    FRead.erase(pageNo);
    FWritten.insert_or_assign(pageNo, std::move(pin));
    if (FPageNoLimit >= 0 && pageNo >= FPageNoLimit) {
        FPageNoLimit = std::int64_t{pageNo} + 1;
    }
    return pageNo;
}

void TVDBCacheBTreePageStore::FreePage(std::int32_t pageNo)
{
    FRead.erase(pageNo);
    FWritten.erase(pageNo);
    LCache.RemovePage(FSessionID, pageNo, kIndexState);
}

void TVDBCacheBTreePageStore::EndOperation() noexcept
{
    FRead.clear();
    FWritten.clear();
    FPageNoLimit = -1;
}
