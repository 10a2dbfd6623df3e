// A cached database page: its buffer, the standard page header, page kinds and page state kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

// The kind of data a page belongs to, given by whoever asks for the page.
enum class TVDBDBStateType : std::uint8_t
{
    dbstNone = 0,
    dbstAll = 1,
    dbstFreeSpaceManager = 2,
    dbstData = 3,
    dbstTableMetaData = 4,
    dbstTableMostUpdatedData = 5,
    dbstTableLockFile = 6,
    dbstRow = 7,
    dbstIndex = 8,
    dbstTablePFS = 9,
    dbstVarchar = 10,
    dbstBLOB = 11,
};

// PageType values of the standard page header.
constexpr std::uint16_t kPageTypeUninitialised = 0;
constexpr std::uint16_t kPageTypeInitialised = 1;
constexpr std::uint16_t kPageTypeSystemDirectory = 5;
constexpr std::uint16_t kPageTypeActiveSessions = 6;
constexpr std::uint16_t kPageTypeTablesList = 7;
constexpr std::uint16_t kPageTypeTableLockFile = 9;
constexpr std::uint16_t kPageTypeValueItems = 10;
constexpr std::uint16_t kPageTypeValueChain = 11;
constexpr std::uint16_t kPageTypeRows = 12;
constexpr std::uint16_t kPageTypePageMap = 13;
constexpr std::uint16_t kPageTypeTableMetaData = 14;
constexpr std::uint16_t kPageTypeMostUpdatedData = 15;
constexpr std::uint16_t kPageTypeStoredFunctions = 17;

// Standard page header TVDBDiskPageHeader (every page except index pages).
constexpr std::size_t kPageHeaderSize = 21;
constexpr std::size_t kPageOffSignature = 0;
constexpr std::size_t kPageOffNextPageNo = 4;
constexpr std::size_t kPageOffObjectID = 8;
constexpr std::size_t kPageOffCRC32 = 12;
constexpr std::size_t kPageOffPageType = 16;
constexpr std::size_t kPageOffCRCType = 18;
constexpr std::size_t kPageOffCipherType = 19;
constexpr std::size_t kPageOffReserved = 20;
static_assert(kPageOffReserved + 1 == kPageHeaderSize);

constexpr std::int32_t kNoPage = -1;

// Short lower-case name of a page kind ("system-directory"), "unknown" for other values.
[[nodiscard]] std::string_view VDBPageTypeName(std::uint16_t pageType) noexcept;
// True when the buffer starts with "VDSP".
[[nodiscard]] bool VDBHasPageSignature(std::span<const std::uint8_t> page) noexcept;

// Page buffers are wiped when freed once any page was enciphered or deciphered in the process.
void VDBNoteEnciphering() noexcept;
[[nodiscard]] bool VDBEncipheringHappened() noexcept;

// Bytes held by page buffers in the process; eviction reads it.
class TVDBMemoryManager
{
public:
    [[nodiscard]] static std::size_t Allocated() noexcept;
    static void Add(std::size_t bytes) noexcept;
    static void Sub(std::size_t bytes) noexcept;
};

// One page image and its cache bookkeeping. Owned by exactly one page array of a cache (or by the
// builder while it is made); the cache's lock guards the bookkeeping fields.
class TVDBPage
{
public:
    explicit TVDBPage(std::size_t pageSize);
    ~TVDBPage(); // wipes the buffer when enciphering took place
    TVDBPage(const TVDBPage&) = delete;
    TVDBPage& operator=(const TVDBPage&) = delete;

    [[nodiscard]] std::span<std::uint8_t> Buffer() noexcept { return {FPageBuffer.get(), FPageSize}; }
    [[nodiscard]] std::span<const std::uint8_t> Buffer() const noexcept
    {
        return {FPageBuffer.get(), FPageSize};
    }
    [[nodiscard]] std::span<std::uint8_t> Data() noexcept { return Buffer().subspan(kPageHeaderSize); }
    [[nodiscard]] std::span<const std::uint8_t> Data() const noexcept
    {
        return Buffer().subspan(kPageHeaderSize);
    }
    [[nodiscard]] std::size_t PageSize() const noexcept { return FPageSize; }

    // Standard header fields.
    [[nodiscard]] bool HasSignature() const noexcept { return VDBHasPageSignature(Buffer()); }
    [[nodiscard]] std::uint16_t PageType() const noexcept;
    void SetPageType(std::uint16_t type) noexcept;
    [[nodiscard]] std::int32_t NextPageNo() const noexcept;
    void SetNextPageNo(std::int32_t pageNo) noexcept;
    [[nodiscard]] std::int32_t ObjectID() const noexcept;
    void SetObjectID(std::int32_t id) noexcept;
    // The header of a freshly allocated buffer: "VDSP", type 0, no next page, no object, zero CRC fields.
    void InitHeader() noexcept;
    // The header fields written when a page is initialised for use: "VDSP", type 1, no next page or object.
    void SetInitialisedHeader() noexcept;

    // Cache bookkeeping.
    std::int32_t FPageNo = kNoPage;
    std::uint32_t FState = 0;
    TVDBDBStateType FStateType = TVDBDBStateType::dbstNone;
    std::int32_t FUseCount = 0;
    std::int32_t FSessionID = -1;
    std::int32_t FTableID = -1;
    std::uint64_t FLastAccessTime = 0; // coarse milliseconds (TVDBCache::CoarseTickCount), for idle eviction
    std::uint64_t FLastUse = 0;        // the cache's use sequence at the last pin or release, for its LRU
    std::uint64_t FClockMark = 0;      // the use sequence when the cache's clock hand last passed the page
    std::size_t FCacheSlot = 0;        // the page's place in its cache's shared pages
    std::int64_t FSpillSlot = -1;      // a slot of the change's spill file that still holds these bytes
    bool FUpdated = false;
    bool FDeleted = false;

private:
    std::unique_ptr<std::uint8_t[]> FPageBuffer;
    std::size_t FPageSize;
};
