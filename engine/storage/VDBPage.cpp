// Page buffers, header fields and the process-wide page memory count.
#include "engine/storage/VDBPage.h"

#include <algorithm>
#include <atomic>

#include "engine/storage/VDBBytes.h"
#include "engine/storage/VDBSecure.h"

namespace {

constexpr std::uint8_t kPageSignature[4] = {'V', 'D', 'S', 'P'};

// Goes from false to true and is not set back, so pages destroyed at any later time are wiped.
std::atomic<bool> GEnciphering{false};
// Bytes in the buffers of living pages. Relaxed order is enough, since the total guards no other
// memory.
std::atomic<std::size_t> GAllocated{0};

} // namespace

std::string_view VDBPageTypeName(std::uint16_t pageType) noexcept
{
    switch (pageType) {
    case kPageTypeUninitialised:
        return "uninitialised";
    case kPageTypeInitialised:
        return "initialised";
    case kPageTypeSystemDirectory:
        return "system-directory";
    case kPageTypeActiveSessions:
        return "active-sessions";
    case kPageTypeTablesList:
        return "tables-list";
    case kPageTypeTableLockFile:
        return "table-lock-file";
    case kPageTypeValueItems:
        return "value-items";
    case kPageTypeValueChain:
        return "value-chain";
    case kPageTypeRows:
        return "rows";
    case kPageTypePageMap:
        return "page-map";
    case kPageTypeTableMetaData:
        return "table-metadata";
    case kPageTypeMostUpdatedData:
        return "most-updated-data";
    case kPageTypeStoredFunctions:
        return "stored-functions";
    default:
        return "unknown";
    }
}

bool VDBHasPageSignature(std::span<const std::uint8_t> page) noexcept
{
    // The size test has to come first: std::equal with three iterators reads four bytes of the
    // page however short it is.
    return page.size() >= 4 && std::equal(std::begin(kPageSignature), std::end(kPageSignature), page.begin());
}

void VDBNoteEnciphering() noexcept
{
    GEnciphering.store(true, std::memory_order_relaxed);
}

bool VDBEncipheringHappened() noexcept
{
    return GEnciphering.load(std::memory_order_relaxed);
}

std::size_t TVDBMemoryManager::Allocated() noexcept
{
    return GAllocated.load(std::memory_order_relaxed);
}

void TVDBMemoryManager::Add(std::size_t bytes) noexcept
{
    GAllocated.fetch_add(bytes, std::memory_order_relaxed);
}

void TVDBMemoryManager::Sub(std::size_t bytes) noexcept
{
    GAllocated.fetch_sub(bytes, std::memory_order_relaxed);
}

// The buffer starts zeroed, without a signature or page links until one of the header methods
// runs. Bytes are counted after the allocation, so if that throws, when no destructor would run,
// the total stays right.
TVDBPage::TVDBPage(std::size_t pageSize)
    : FPageBuffer(std::make_unique<std::uint8_t[]>(pageSize)), FPageSize(pageSize)
{
    TVDBMemoryManager::Add(pageSize);
}

TVDBPage::~TVDBPage()
{
    // Once anything in the process has been enciphered, every page is wiped, whatever it held,
    // because a page does not record whether its bytes were secret. The wipe must run here, before
    // the member's destructor frees the buffer.
    if (VDBEncipheringHappened()) {
        VDBSecureZero(FPageBuffer.get(), FPageSize);
    }
    TVDBMemoryManager::Sub(FPageSize);
}

// Header fields live only in the page buffer, in little-endian form; the accessors keep no copy
// that could differ from it.
std::uint16_t TVDBPage::PageType() const noexcept
{
    return GetU16LE(Buffer(), kPageOffPageType);
}

void TVDBPage::SetPageType(std::uint16_t type) noexcept
{
    PutU16LE(Buffer(), kPageOffPageType, type);
}

std::int32_t TVDBPage::NextPageNo() const noexcept
{
    return GetI32LE(Buffer(), kPageOffNextPageNo);
}

void TVDBPage::SetNextPageNo(std::int32_t pageNo) noexcept
{
    PutI32LE(Buffer(), kPageOffNextPageNo, pageNo);
}

std::int32_t TVDBPage::ObjectID() const noexcept
{
    return GetI32LE(Buffer(), kPageOffObjectID);
}

void TVDBPage::SetObjectID(std::int32_t id) noexcept
{
    PutI32LE(Buffer(), kPageOffObjectID, id);
}

void TVDBPage::InitHeader() noexcept
{
    // Must come first, because it sets the type to initialised, which the next line replaces.
    SetInitialisedHeader();
    SetPageType(kPageTypeUninitialised);
    PutU32LE(Buffer(), kPageOffCRC32, 0);
    Buffer()[kPageOffCRCType] = 0;
    Buffer()[kPageOffCipherType] = 0;
}

// Leaves the checksum and cipher fields as they are, unlike InitHeader, which clears them. Neither
// touches the page body.
void TVDBPage::SetInitialisedHeader() noexcept
{
    std::copy(std::begin(kPageSignature), std::end(kPageSignature), Buffer().begin());
    SetPageType(kPageTypeInitialised);
    SetNextPageNo(kNoPage);
    SetObjectID(-1);
}
