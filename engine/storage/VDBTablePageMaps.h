// A table's page maps: which file pages belong to the table, their kind and a count per page.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "engine/storage/VDBCache.h"

class TVDBPageManager;

enum class TVDBTablePageType : std::uint8_t
{
    tptRowStart = 0,
    tptRowContinue = 1,
    tptVarchar = 2,
    tptBLOB = 3,
};

// The cache state type of the pages of a kind.
[[nodiscard]] inline TVDBDBStateType StateTypeOf(TVDBTablePageType type) noexcept
{
    switch (type) {
    case TVDBTablePageType::tptVarchar:
        return TVDBDBStateType::dbstVarchar;
    case TVDBTablePageType::tptBLOB:
        return TVDBDBStateType::dbstBLOB;
    default:
        return TVDBDBStateType::dbstRow;
    }
}

constexpr std::uint16_t kNoTableEntry = 0xFFFF; // the page does not belong to the table

// One page-map page of the table and the sum of the row counts it records.
struct TVDBTablePFSPageMapItem
{
    std::int32_t PageNo = -1;
    std::int32_t PageRecordCount = 0;
};

// Invariants:
// 1. FItems is in ascending PageNo order and its k-th entry describes file pages k x FPFSItemsPerPage to
//    (k + 1) x FPFSItemsPerPage - 1. New page-map pages are taken at the end of the file, above every page
//    in use, so a new entry always goes last and no range moves to another page.
// 2. The page-map pages cover every page below FPageCount.
// 3. PageRecordCount of an entry is the sum of the row counts on its page.
// Changes run inside the table's change of sessionID on the table's cache. Not thread-safe: the table's
// record manager serialises access.
class TVDBTablePageMapsManager
{
public:
    TVDBTablePageMapsManager(TVDBPageManager& pageManager,
                             TVDBCache& cache,
                             std::int32_t tableID,
                             std::int32_t randomSearchRetryCount = 10);

    // The table's data counter that its pages are cached and stamped with.
    void SetState(std::uint32_t state) noexcept { FState = state; }
    [[nodiscard]] std::int32_t PFSItemsPerPage() const noexcept { return FPFSItemsPerPage; }

    // A new page of the table, opened for change; its entry gets the kind, its count stays 0xFFFF.
    [[nodiscard]] TVDBPagePin AddPage(std::int32_t sessionID, TVDBTablePageType pageType);
    void RemovePage(std::int32_t sessionID, std::int32_t pageNo, TVDBTablePageType pageType);
    // A page of the kind with room (rows: count below size; value items: free bytes at least size), opened
    // for change; a new page with count 0xFFFF when none is found within RandomSearchRetryCount map pages.
    [[nodiscard]] TVDBPagePin GetPageForAddingNewData(std::int32_t sessionID,
                                                      TVDBTablePageType pageType,
                                                      std::uint16_t& pageRecordCount,
                                                      std::uint32_t size);
    void SetTablePageEntry(std::int32_t sessionID,
                           std::int32_t pageNo,
                           TVDBTablePageType pageType,
                           std::uint16_t value);
    void GetPageTypeAndRecordCount(std::int32_t sessionID,
                                   std::int32_t pageNo,
                                   std::uint16_t& pageRecordCount,
                                   TVDBTablePageType& pageType);

    // Row-start pages in physical order; -1 when there is none.
    [[nodiscard]] std::int32_t GetFirstRowBeginPageNo(std::int32_t sessionID);
    [[nodiscard]] std::int32_t GetLastRowBeginPageNo(std::int32_t sessionID);
    [[nodiscard]] std::int32_t GetNextRowBeginPageNo(std::int32_t sessionID, std::int32_t pageNo);
    [[nodiscard]] std::int32_t GetPriorRowBeginPageNo(std::int32_t sessionID, std::int32_t pageNo);
    // Rows stored on row-start pages before pageNo, plus itemNo (the row's index on its page).
    [[nodiscard]] std::int64_t
    GetRecNoByRecordID(std::int32_t sessionID, std::int32_t pageNo, std::uint16_t itemNo);
    // The page holding row recNo (0-based) and the row's index on it; false beyond the last row.
    [[nodiscard]] bool GetRecordIDByRecNo(std::int32_t sessionID,
                                          std::int64_t recNo,
                                          std::int32_t& pageNo,
                                          std::uint16_t& itemNo);
    [[nodiscard]] std::int64_t GetRecordCount() const noexcept;
    // Removes every page of the table and every page-map page through the cache.
    void Empty(std::int32_t sessionID);

    // The part of the most-updated-data stream: FPageCount, FTablePFSPageCount, then the entries.
    // Load raises 12460 for a stream that does not hold a valid list.
    void LoadFileFromStream(std::span<const std::uint8_t> stream, std::size_t& offset);
    void SaveFileToStream(std::vector<std::uint8_t>& stream) const;

    [[nodiscard]] std::int32_t PageCount() const noexcept { return FPageCount; }
    [[nodiscard]] const std::vector<TVDBTablePFSPageMapItem>& Items() const noexcept { return FItems; }

private:
    [[nodiscard]] TVDBPagePin MapPage(std::int32_t sessionID, std::size_t index, bool forChange);
    [[nodiscard]] std::uint16_t Count(const TVDBPage& map, std::int32_t entry) const noexcept;
    [[nodiscard]] TVDBTablePageType Kind(const TVDBPage& map, std::int32_t entry) const noexcept;
    void SetEntry(TVDBPage& map, std::int32_t entry, std::uint16_t count, TVDBTablePageType kind) noexcept;
    [[nodiscard]] std::int32_t EntriesOn(std::size_t index) const noexcept;
    [[nodiscard]] std::size_t IndexOf(std::int32_t pageNo, std::int32_t errorCode) const;
    [[nodiscard]] std::int32_t ScanRows(std::int32_t sessionID, std::int32_t from, bool forward);
    void CoverPage(std::int32_t sessionID, std::int32_t pageNo);

    TVDBPageManager& LPageManager;
    TVDBCache& LCache;
    std::int32_t FTableID;
    std::int32_t FRandomSearchRetryCount;
    std::int32_t FPFSItemsPerPage;
    std::uint32_t FState = 0;
    std::int32_t FPageCount = 0;
    std::vector<TVDBTablePFSPageMapItem> FItems;
    // Per page-map page and kind, a bound of its room that lets the search skip pages without any: the
    // fewest rows of a row-start page, or the most free bytes of a value-item page. Unknown bounds
    // promise room; a scan of the page makes them exact, entries set later widen them.
    std::vector<std::array<std::int32_t, 4>> FRoomBound;
    // Per page-map page and kind, where the search for room starts. Rows: every row-page entry before
    // Entry had no room for a request of Size rows per page; a row entry set below it moves it down.
    // Value items: no entry of that kind before Entry has more than Most free bytes (-1: none), so a
    // request for more starts at Entry; an entry set below it raises Most to its value.
    struct TRoomHint
    {
        std::int32_t Entry = 0;
        std::uint32_t Size = 0;
        std::int32_t Most = -1;
    };
    std::vector<std::array<TRoomHint, 4>> FRoomFrom;
    void LowerRoomHint(std::size_t index,
                       TVDBTablePageType pageType,
                       std::int32_t entry,
                       std::uint16_t value) noexcept;
    std::minstd_rand FRandom{0x5EED};
};
