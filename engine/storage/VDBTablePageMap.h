// The page map of one table: which file pages belong to the table, their kind and a count per page (rows
// on a row page, free bytes on a value-item page), kept in the table's page-map pages (type 13).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/storage/VDBStream.h"

enum class TVDBTablePageType : std::uint8_t
{
    tptRowStart = 0,
    tptRowContinue = 1,
    tptVarchar = 2,
    tptBLOB = 3,
};

// What a page is used for, as the cache needs to know it (state kind and counter).
enum class TVDBTablePageUse : std::uint8_t
{
    tpuRow,
    tpuVarchar,
    tpuBLOB,
    tpuPageMap,
};

// Standard page header fields used by table pages.
inline constexpr std::size_t kTablePageHeaderSize = 21;
inline constexpr std::uint16_t kTablePageTypeValueItems = 10;
inline constexpr std::uint16_t kTablePageTypeValueChain = 11;
inline constexpr std::uint16_t kTablePageTypeRows = 12;
inline constexpr std::uint16_t kTablePageTypePageMap = 13;
inline constexpr std::uint16_t kNoPageEntry = 0xFFFF;

// A pinned page of the table: its buffer stays valid and the page stays in the cache while the handle
// lives. Header helpers read and write the standard page header.
class TVDBTablePageHandle
{
public:
    struct TPin
    {
        virtual ~TPin() = default;
    };

    TVDBTablePageHandle() = default;
    TVDBTablePageHandle(std::int32_t pageNo,
                        std::span<std::uint8_t> buffer,
                        std::unique_ptr<TPin> pin) noexcept
        : FPageNo(pageNo), FBuffer(buffer), FPin(std::move(pin))
    {
    }

    [[nodiscard]] std::int32_t PageNo() const noexcept { return FPageNo; }
    [[nodiscard]] std::span<std::uint8_t> Buffer() const noexcept { return FBuffer; }
    [[nodiscard]] std::span<std::uint8_t> Data() const noexcept
    {
        return FBuffer.subspan(kTablePageHeaderSize);
    }
    [[nodiscard]] std::uint16_t PageType() const noexcept;
    void SetPageType(std::uint16_t type) noexcept;
    [[nodiscard]] std::int32_t NextPageNo() const noexcept;
    void SetNextPageNo(std::int32_t pageNo) noexcept;
    [[nodiscard]] std::int32_t ObjectID() const noexcept;
    void SetObjectID(std::int32_t id) noexcept;
    // Type, owner and the end of a chain: the header of a page taken for table data.
    void Format(std::uint16_t type, std::int32_t tableID) noexcept;

private:
    std::int32_t FPageNo = -1;
    std::span<std::uint8_t> FBuffer;
    std::unique_ptr<TPin> FPin;
};

// Where a table's pages come from: the table cache within the running change, or memory in tests.
class TVDBTablePageProvider
{
public:
    virtual ~TVDBTablePageProvider() = default;
    [[nodiscard]] virtual std::size_t PageSize() const noexcept = 0;
    // A page as stored (forUpdate: opened for change in the running change). Numbers beyond the file
    // raise.
    [[nodiscard]] virtual TVDBTablePageHandle
    GetPage(std::int32_t pageNo, bool forUpdate, TVDBTablePageUse use) = 0;
    // A new page of the running change, opened for change.
    [[nodiscard]] virtual TVDBTablePageHandle AddPage(TVDBTablePageUse use) = 0;
    // Frees a page within the running change.
    virtual void RemovePage(std::int32_t pageNo, TVDBTablePageUse use) = 0;
};

// One entry of the map list: a page-map page and the rows recorded on it.
struct TVDBTablePFSPageMapItem
{
    std::int32_t PageNo = -1;
    std::int32_t PageRecordCount = 0;
    friend bool operator==(const TVDBTablePFSPageMapItem&, const TVDBTablePFSPageMapItem&) = default;
};

// Invariants:
// 1. FItems is in ascending PageNo order and its k-th entry's page describes file pages k x
//    FPFSItemsPerPage to (k + 1) x FPFSItemsPerPage - 1.
// 2. FPageCount is one more than the highest file page the table has used, and the maps cover it.
// 3. The sum of PageRecordCount is the table's record count (rows on row-start pages).
// Changed only within the table's running change; one thread at a time.
class TVDBTablePageMapsManager
{
public:
    TVDBTablePageMapsManager(TVDBTablePageProvider& pages,
                             std::int32_t tableID,
                             std::size_t randomSearchRetryCount = 10);

    [[nodiscard]] std::size_t ItemsPerPage() const noexcept { return FPFSItemsPerPage; }
    [[nodiscard]] std::int32_t TableID() const noexcept { return FTableID; }
    [[nodiscard]] TVDBTablePageProvider& Pages() noexcept { return *LPages; }

    // A new page of the table of that kind, opened for change; its count stays kNoPageEntry until set.
    [[nodiscard]] TVDBTablePageHandle AddPage(TVDBTablePageType type);
    // Drops the page from the map and frees it.
    void RemovePage(std::int32_t pageNo, TVDBTablePageType type);
    void SetTablePageEntry(std::int32_t pageNo, TVDBTablePageType type, std::uint16_t value);
    // The count and kind of a page; nullopt when the page does not belong to the table.
    [[nodiscard]] std::optional<std::pair<std::uint16_t, TVDBTablePageType>>
    GetPageTypeAndRecordCount(std::int32_t pageNo);
    // A page with room: for rows a row-start page with fewer than size rows, for value items a page of
    // that kind with at least size free bytes; else a new page (count reported as kNoPageEntry).
    [[nodiscard]] TVDBTablePageHandle
    GetPageForAddingNewData(TVDBTablePageType type, std::uint16_t& count, std::size_t size);

    // Row-start pages in physical order; nullopt past either end.
    [[nodiscard]] std::optional<std::int32_t> GetFirstRowBeginPageNo();
    [[nodiscard]] std::optional<std::int32_t> GetLastRowBeginPageNo();
    [[nodiscard]] std::optional<std::int32_t> GetNextRowBeginPageNo(std::int32_t pageNo);
    [[nodiscard]] std::optional<std::int32_t> GetPriorRowBeginPageNo(std::int32_t pageNo);
    // Rows on row-start pages before pageNo.
    [[nodiscard]] std::uint64_t RowsBeforePage(std::int32_t pageNo);
    [[nodiscard]] std::uint64_t GetRecordCount() const noexcept;

    // Every page the table owns (data pages and page-map pages), for freeing and for checks.
    [[nodiscard]] std::vector<std::int32_t> OwnedPages(bool withMapPages = true);
    [[nodiscard]] const std::vector<TVDBTablePFSPageMapItem>& Items() const noexcept { return FItems; }
    [[nodiscard]] std::int32_t PageCount() const noexcept { return FPageCount; }
    // Frees every page of the table and clears the map.
    void Empty();

    // The page map part of the most-updated-data stream. Loading checks the list against itself
    // (ascending unique pages, counts not negative, the page count covered) and raises 13401 otherwise.
    void SaveFileToStream(TVDBStreamWriter& out) const;
    void LoadFileFromStream(TVDBStreamReader& in);

private:
    [[nodiscard]] TVDBTablePageHandle MapPage(std::size_t index, bool forUpdate);
    void CoverPage(std::int32_t pageNo);
    [[nodiscard]] std::optional<std::int32_t> ScanRowPages(std::int64_t from, bool forward);

    TVDBTablePageProvider* LPages; // not owned
    std::int32_t FTableID;
    std::size_t FRandomSearchRetryCount;
    std::size_t FPFSItemsPerPage;
    std::int32_t FPageCount = 0;
    std::vector<TVDBTablePFSPageMapItem> FItems;
    std::uint32_t FRandom = 0x9E3779B9;                    // search order of page-map pages; no security use
    std::array<std::int32_t, 4> FRoomHint{-1, -1, -1, -1}; // per kind: the page that last had room
    std::vector<std::array<std::int32_t, 4>> FRoomBound;   // per page-map page and kind: room bound
};

// Native error codes of the table page map.
inline constexpr std::int32_t kErrAddTablePFSPage = 10480;
inline constexpr std::int32_t kErrTablePageNo = 10512;
inline constexpr std::int32_t kErrTablePageNoCount = 10513;
inline constexpr std::int32_t kErrBadPageMap = 13401;
inline constexpr std::int32_t kErrBadPageMapPage = 13402;
inline constexpr std::int32_t kErrReadPageMap = 13403;
