// Index pages read straight from a database file.
#include "engine/storage/VDBRawBTreePageStore.h"

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBBTreePage.h"
#include "engine/storage/VDBDiskEngine.h"
#include "engine/storage/VDBFreeSpaceManager.h"

namespace {

[[noreturn]] void RaiseReadOnly()
{
    VDBRaise(kErrBTreeReadOnlyPages, "Index error: pages are read only");
}

} // namespace

// The page count and extent size are read once, here, so ReadPage judges page numbers by the
// file's size at construction.
TVDBRawBTreePageStore::TVDBRawBTreePageStore(TVDBDiskPageManager& pages)
    : LPages(pages), FPageCount(pages.ReadFSMHeader().TotalPageCount),
      FExtentPageCount(pages.DBHeader().ExtentPageCount)
{
}

std::size_t TVDBRawBTreePageStore::PageSize() const
{
    return LPages.PageSize();
}

std::span<const std::uint8_t> TVDBRawBTreePageStore::ReadPage(std::int32_t pageNo)
{
    // A page read before comes from the map, with no second read or deciphering. Its span holds
    // until EndOperation clears the map.
    if (const auto it = FPages.find(pageNo); it != FPages.end()) {
        return it->second.Bytes();
    }
    const TVDBFSMGeometry geometry{static_cast<std::int64_t>(LPages.PageDataSize()), FExtentPageCount};
    // Numbers are checked before the file is touched. With a page count of 100, page 99 is the
    // last that can pass.
    if (pageNo < 0 || pageNo >= FPageCount || LPages.IsSystemPage(pageNo) ||
        geometry.IsFSMSystemPage(pageNo)) {
        VDBRaise(kErrBTreeInvalidPageNo, kMsgBTreeInvalidPageNo);
    }
    TVDBSecureBuffer buffer(LPages.PageSize());
    LPages.ReadRawPage(pageNo, buffer.Bytes());
    // Deciphering happens before the buffer enters the map, so a failure leaves no half-done page
    // behind for the next call.
    if (LPages.Encrypted()) {
        LPages.DecipherPage(buffer.Bytes());
    }
    return FPages.emplace(pageNo, std::move(buffer)).first->second.Bytes();
}

std::span<std::uint8_t> TVDBRawBTreePageStore::WritePage(std::int32_t)
{
    RaiseReadOnly();
}

std::int32_t TVDBRawBTreePageStore::AllocatePage()
{
    RaiseReadOnly();
}

void TVDBRawBTreePageStore::FreePage(std::int32_t)
{
    RaiseReadOnly();
}
