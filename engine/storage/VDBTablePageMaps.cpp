// Page-map pages of a table: a uint16 count and a 2-bit kind per file page.
#include "engine/storage/VDBTablePageMaps.h"

#include <algorithm>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBBaseEngine.h"
#include "engine/storage/VDBBytes.h"

namespace {

constexpr std::int32_t kErrAddMapPage = 10480;
// IndexOf receives the code from its caller, so the same range check reports one code when an
// entry is written and another when it is read.
constexpr std::int32_t kErrSetEntry = 10512;
constexpr std::int32_t kErrGetEntry = 10513;
constexpr std::int32_t kErrStream = 12460;
constexpr std::int32_t kErrMapPage = 12461;
constexpr std::int32_t kBitsPerEntry = 18; // 16-bit count and 2-bit kind

bool IsRowKind(TVDBTablePageType type) noexcept
{
    return type == TVDBTablePageType::tptRowStart || type == TVDBTablePageType::tptRowContinue;
}

// Ordered by the numeric value of TVDBTablePageType. For rows -1 lies below each size, and for
// value items the largest int32 covers sizes up to itself, so a map page not yet scanned is
// searched.
constexpr std::array<std::int32_t, 4> kUnknownRoom{-1, -1, 0x7FFFFFFF, 0x7FFFFFFF};

// Decides from the bound whether a map page is worth reading. Rows need a page with fewer than
// size rows, value items one with at least size free bytes.
bool HasRoom(TVDBTablePageType type, std::int32_t bound, std::uint32_t size) noexcept
{
    // Both sides are signed 64-bit numbers; compared as unsigned, a bound of -1 would become
    // 4294967295 and read as full.
    return IsRowKind(type) ? bound < static_cast<std::int64_t>(size)
                           : bound >= static_cast<std::int64_t>(size);
}

// Moves the bound so that it covers a page with this count. A row bound of 12 and a count of 5
// give 5; a value-item bound of 200 and a count of 350 give 350. The unknown bounds are already at
// their extreme and do not change.
void Widen(std::int32_t& bound, TVDBTablePageType type, std::uint16_t count) noexcept
{
    bound = IsRowKind(type) ? std::min<std::int32_t>(bound, count) : std::max<std::int32_t>(bound, count);
}

} // namespace

// Entries per map page follow from the data size, rounded down: 4075 data bytes are 32600 bits,
// and at 18 bits each that makes 1811 entries. This number ties a file page to its map page, so a
// stored map can be read only with the same data size.
TVDBTablePageMapsManager::TVDBTablePageMapsManager(TVDBPageManager& pageManager,
                                                   TVDBCache& cache,
                                                   std::int32_t tableID,
                                                   std::int32_t randomSearchRetryCount)
    : LPageManager(pageManager), LCache(cache), FTableID(tableID),
      FRandomSearchRetryCount(randomSearchRetryCount),
      FPFSItemsPerPage(static_cast<std::int32_t>(pageManager.PageDataSize() * 8 / kBitsPerEntry))
{
}

// Pins a map page by its position in FItems, which must be in range. Pass forChange whenever an
// entry is going to be written.
TVDBPagePin TVDBTablePageMapsManager::MapPage(std::int32_t sessionID, std::size_t index, bool forChange)
{
    TVDBPageRequest request;
    request.UpdatePage = forChange;
    request.State = FState;
    request.StateType = TVDBDBStateType::dbstTablePFS;
    const std::int32_t pageNo = FItems[index].PageNo;
    TVDBPagePin pin(LCache, sessionID, pageNo, request);
    // Signature, type and owner are checked before the bytes are used as entries, so a wrong page
    // number in the list raises instead of returning another page's data as counts.
    if (!pin->HasSignature() || pin->PageType() != kPageTypePageMap || pin->ObjectID() != FTableID) {
        VDBRaise(kErrMapPage,
                 "Invalid table page-map page. PageNo = %d, PageType = %d, ObjectID = %d, TableID = %d",
                 {pageNo, int{pin->PageType()}, pin->ObjectID(), FTableID});
    }
    return pin;
}

std::uint16_t TVDBTablePageMapsManager::Count(const TVDBPage& map, std::int32_t entry) const noexcept
{
    return GetU16LE(map.Data(), 2 * static_cast<std::size_t>(entry));
}

// Kinds follow the counts, four to a byte, lowest bits first. With 1811 entries, entry 5 is in
// byte 3622 + 1, shifted down by 2.
TVDBTablePageType TVDBTablePageMapsManager::Kind(const TVDBPage& map, std::int32_t entry) const noexcept
{
    const std::uint8_t byte = map.Data()[2 * static_cast<std::size_t>(FPFSItemsPerPage) + entry / 4];
    // The shift binds tighter than the mask, so this takes the two bits after shifting.
    return static_cast<TVDBTablePageType>(byte >> (2 * (entry % 4)) & 3);
}

// Writes count and kind only. The row sum, the room bound and the room hint are up to the caller,
// so they must be updated alongside.
void TVDBTablePageMapsManager::SetEntry(TVDBPage& map,
                                        std::int32_t entry,
                                        std::uint16_t count,
                                        TVDBTablePageType kind) noexcept
{
    PutU16LE(map.Data(), 2 * static_cast<std::size_t>(entry), count);
    std::uint8_t& byte = map.Data()[2 * static_cast<std::size_t>(FPFSItemsPerPage) + entry / 4];
    const int shift = 2 * (entry % 4);
    // Clears just this entry's two bits first; the other three kinds in the byte are kept.
    byte = static_cast<std::uint8_t>((byte & ~(3 << shift)) | (static_cast<int>(kind) << shift));
}

// How many entries of a map page are in use: full for those before the last, the rest of
// FPageCount for the last. With 1811 per page and a page count of 2000, the second has 189.
std::int32_t TVDBTablePageMapsManager::EntriesOn(std::size_t index) const noexcept
{
    if (index + 1 < FItems.size()) {
        return FPFSItemsPerPage;
    }
    const std::int64_t rest = std::int64_t{FPageCount} - static_cast<std::int64_t>(index) * FPFSItemsPerPage;
    // The lower limit matters after loading, which accepts a page count that ends before the last
    // map page's range; the difference is then negative.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(rest, 0, FPFSItemsPerPage));
}

std::size_t TVDBTablePageMapsManager::IndexOf(std::int32_t pageNo, std::int32_t errorCode) const
{
    // A negative number becomes an index past the list, so one check covers both ends. What is
    // returned is a valid position in FItems.
    const std::size_t index =
        pageNo < 0 ? FItems.size() : static_cast<std::size_t>(pageNo / FPFSItemsPerPage);
    if (index >= FItems.size()) {
        VDBRaise(errorCode, "Invalid PageNo = %d, Count = %d", {pageNo, FItems.size()});
    }
    return index;
}

void TVDBTablePageMapsManager::CoverPage(std::int32_t sessionID, std::int32_t pageNo)
{
    // Equals pageNo / FPFSItemsPerPage + 1: with 1811 per page, page 1811 gives 3622 / 1811 = 2.
    // The 64-bit sum cannot overflow near the highest page number.
    const std::int64_t needed = (std::int64_t{pageNo} + FPFSItemsPerPage) / FPFSItemsPerPage;
    while (static_cast<std::int64_t>(FItems.size()) < needed) {
        const TVDBPagePin map(LCache, LCache.AddPage(sessionID, FState, TVDBDBStateType::dbstTablePFS, true));
        map->SetPageType(kPageTypePageMap);
        map->SetObjectID(FTableID);
        // 0xFF in both bytes makes each count read as kNoTableEntry. The kinds are zeroed, which
        // equals tptRowStart, so a kind may be used only after its count has been checked.
        std::fill_n(map->Data().begin(), 2 * static_cast<std::size_t>(FPFSItemsPerPage), std::uint8_t{0xFF});
        std::fill(map->Data().begin() + 2 * FPFSItemsPerPage, map->Data().end(), std::uint8_t{0});
        const std::int32_t newPage = map->FPageNo;
        // Map pages are only appended, and the list must stay ascending because LoadFileFromStream
        // rejects any other order. A page number that is not higher than the last one therefore
        // raises.
        if (!FItems.empty() && FItems.back().PageNo >= newPage) {
            VDBRaise(kErrAddMapPage,
                     "Error - cannot add table PFS page. PageCount = %d, No = %d, Item[No].PageNo = %d, "
                     "PageNo = %d",
                     {FItems.size(), FItems.size() - 1, FItems.back().PageNo, newPage});
        }
        FItems.push_back({newPage, 0});
        // Bounds and hints are indexed by the position in FItems, so the three lists grow
        // together.
        FRoomBound.push_back(kUnknownRoom);
        FRoomFrom.emplace_back();
    }
    // Set after the loop, so the count does not run ahead of the maps if adding a map page fails.
    FPageCount = std::max(FPageCount, pageNo + 1);
}

// Takes a page from the cache, marks it as the table's own and lists its kind with no count. Until
// the caller stores a count with SetTablePageEntry, searches, row walks and Empty pass over the
// page.
TVDBPagePin TVDBTablePageMapsManager::AddPage(std::int32_t sessionID, TVDBTablePageType pageType)
{
    TVDBPagePin page(LCache, LCache.AddPage(sessionID, FState, StateTypeOf(pageType)));
    page->FTableID = FTableID;
    page->SetObjectID(FTableID);
    const std::int32_t pageNo = page->FPageNo;
    // A lower number is already within the covered range, so only a number at or past FPageCount
    // may need another map page.
    if (pageNo >= FPageCount) {
        CoverPage(sessionID, pageNo);
    }
    const std::size_t index = IndexOf(pageNo, kErrSetEntry);
    const TVDBPagePin map = MapPage(sessionID, index, true);
    SetEntry(map.Page(), pageNo % FPFSItemsPerPage, kNoTableEntry, pageType);
    LowerRoomHint(index, pageType, pageNo % FPFSItemsPerPage, kNoTableEntry);
    return page;
}

// Clears the map entry and, for a row kind, takes the page's rows off the sum. Unlike Empty, it
// does not ask the cache to remove the page.
void TVDBTablePageMapsManager::RemovePage(std::int32_t sessionID,
                                          std::int32_t pageNo,
                                          TVDBTablePageType pageType)
{
    SetTablePageEntry(sessionID, pageNo, pageType, kNoTableEntry);
}

// Stores an entry and updates what is derived from it: the hint, the bound and the row sum. A page
// must keep to row kinds or to value kinds while it is listed, because the kind passed in decides
// whether the old count is subtracted.
void TVDBTablePageMapsManager::SetTablePageEntry(std::int32_t sessionID,
                                                 std::int32_t pageNo,
                                                 TVDBTablePageType pageType,
                                                 std::uint16_t value)
{
    const std::size_t index = IndexOf(pageNo, kErrSetEntry);
    const TVDBPagePin map = MapPage(sessionID, index, true);
    const std::int32_t entry = pageNo % FPFSItemsPerPage;
    // Read before SetEntry overwrites it; the change of the row sum below needs it.
    const std::uint16_t old = Count(map.Page(), entry);
    SetEntry(map.Page(), entry, value, pageType);
    LowerRoomHint(index, pageType, entry, value);
    // Clearing an entry leaves the bound as it is. It may then promise room that is gone, which
    // costs a scan but hides no page.
    if (value != kNoTableEntry) {
        Widen(FRoomBound[index][static_cast<std::size_t>(pageType)], pageType, value);
    }
    if (IsRowKind(pageType)) {
        // No entry counts as 0 rows, not as 65535. Going from 7 to 9 rows adds 2, from no entry to
        // 5 adds 5, and from 5 to no entry takes 5 away.
        const std::int32_t before = old == kNoTableEntry ? 0 : old;
        const std::int32_t after = value == kNoTableEntry ? 0 : value;
        FItems[index].PageRecordCount += after - before;
    }
}

void TVDBTablePageMapsManager::GetPageTypeAndRecordCount(std::int32_t sessionID,
                                                         std::int32_t pageNo,
                                                         std::uint16_t& pageRecordCount,
                                                         TVDBTablePageType& pageType)
{
    // Raises only when no map page covers the number. For a covered page that is not listed the
    // count is kNoTableEntry and the kind is a leftover, so callers must test the count first.
    const TVDBPagePin map = MapPage(sessionID, IndexOf(pageNo, kErrGetEntry), false);
    pageRecordCount = Count(map.Page(), pageNo % FPFSItemsPerPage);
    pageType = Kind(map.Page(), pageNo % FPFSItemsPerPage);
}

// Searches a limited number of map pages, the last one first, and adds a page when none of them
// has room. Bounds skip whole map pages, and the hints skip the front part of a map page that
// earlier searches found full.
TVDBPagePin TVDBTablePageMapsManager::GetPageForAddingNewData(std::int32_t sessionID,
                                                              TVDBTablePageType pageType,
                                                              std::uint16_t& pageRecordCount,
                                                              std::uint32_t size)
{
    const std::size_t maps = FItems.size();
    // The map pages searched, made at the first random pick (the last map and those before it in turn are
    // each searched once by their order).
    std::vector<bool> examined;
    // Returns the file page with room, or kNoPage, and updates the bound and the hint of the map
    // page for later searches.
    const auto search = [&](std::size_t index) -> std::int32_t {
        std::int32_t& bound = FRoomBound[index][static_cast<std::size_t>(pageType)];
        if (!HasRoom(pageType, bound, size)) {
            return kNoPage;
        }
        const TVDBPagePin map = MapPage(sessionID, index, false);
        const std::int32_t entries = EntriesOn(index);
        TRoomHint& hint = FRoomFrom[index][static_cast<std::size_t>(pageType)];
        const bool rows = IsRowKind(pageType);
        // Where to start. For rows the entries before hint.Entry are known to be full only for
        // hint.Size, so the size must be the same. For value items hint.Most is the most free
        // bytes before hint.Entry: with Entry 40 and Most 120, a request for 200 starts at 40,
        // while one for 100 starts at 0.
        const std::int32_t from = (rows ? hint.Size == size : hint.Most < static_cast<std::int64_t>(size))
                                      ? std::min(hint.Entry, entries)
                                      : 0;
        // The entries skipped have no room for this size: the bound says as much of them.
        std::int32_t most = from > 0 ? hint.Most : -1;
        // For rows the skipped entries hold at least size rows, so size itself stands for them;
        // with nothing skipped the scan starts from the no-room value.
        bound = rows ? (from > 0 ? static_cast<std::int32_t>(size) : 0x7FFFFFFF) : most;
        // Assumes for now that nothing is found, so the next search for this size would start
        // behind the last entry.
        hint = {entries, size, most};
        for (std::int32_t i = from; i < entries; ++i) {
            const std::uint16_t count = Count(map.Page(), i);
            if (count == kNoTableEntry || Kind(map.Page(), i) != pageType) {
                continue;
            }
            Widen(bound, pageType, count);
            const bool room = rows ? count < size : count >= size;
            if (room) {
                // Points at the found entry itself, which may still have room next time. Its count
                // is not part of most, since most speaks only of the entries before it.
                hint = {i, size, most};
                pageRecordCount = count;
                return static_cast<std::int32_t>(index) * FPFSItemsPerPage + i;
            }
            most = std::max<std::int32_t>(most, count);
        }
        // The whole map page was scanned, so most now covers all of its entries of this kind.
        hint.Most = most;
        return kNoPage;
    };
    std::int32_t found = kNoPage;
    // A retry count of 0 or less, or a table without map pages, skips the search and leads
    // straight to a new page.
    for (std::int32_t attempt = 0; attempt < FRandomSearchRetryCount && maps > 0 && found == kNoPage;
         ++attempt) {
        std::size_t index = 0;
        if (attempt == 0) {
            // Enough tries to visit each map page: go backwards from the last. The break ends the
            // loop once the first one has been searched.
            index = maps - 1;
        } else if (static_cast<std::size_t>(FRandomSearchRetryCount) >= maps) {
            if (static_cast<std::size_t>(attempt) >= maps) {
                break;
            }
            index = maps - 1 - static_cast<std::size_t>(attempt);
        } else {
            // Too many map pages to visit them all, so they are picked at random. A pick seen
            // before uses up its try, so at most FRandomSearchRetryCount map pages are searched.
            index = FRandom() % maps;
            if (examined.empty()) {
                examined.assign(maps, false);
                // The last map page was already searched by the first attempt.
                examined[maps - 1] = true;
            }
            if (examined[index]) {
                continue;
            }
            examined[index] = true;
        }
        found = search(index);
    }
    if (found == kNoPage) {
        // Tells the caller that the page is new and has no count yet.
        pageRecordCount = kNoTableEntry;
        return AddPage(sessionID, pageType);
    }
    TVDBPageRequest request;
    // The search pinned only the map page, and for reading; the page found is opened for change
    // here, ready for the new data.
    request.UpdatePage = true;
    request.State = FState;
    request.StateType = StateTypeOf(pageType);
    return TVDBPagePin(LCache, sessionID, found, request);
}

// Finds the nearest row-start page from a given page in either direction, the given page included,
// or returns kNoPage.
std::int32_t TVDBTablePageMapsManager::ScanRows(std::int32_t sessionID, std::int32_t from, bool forward)
{
    // from: the first entry to look at (forward) or the last one (backward), as a file page number.
    if (FItems.empty() || from < 0) {
        return kNoPage;
    }
    std::int64_t index = from / FPFSItemsPerPage;
    std::int32_t entry = from % FPFSItemsPerPage;
    const auto maps = static_cast<std::int64_t>(FItems.size());
    // The start lies beyond the maps: nothing follows it, while a backward walk begins at the end
    // of the last map page.
    if (index >= maps) {
        if (forward) {
            return kNoPage;
        }
        index = maps - 1;
        entry = FPFSItemsPerPage - 1;
    }
    for (; index >= 0 && index < maps; index += forward ? 1 : -1) {
        const auto k = static_cast<std::size_t>(index);
        const std::int32_t entries = EntriesOn(k);
        // Map pages without rows are passed over unread.
        if (FItems[k].PageRecordCount != 0) {
            const TVDBPagePin map = MapPage(sessionID, k, false);
            // A backward walk must not start behind the entries in use. With none in use this
            // gives -1 and the loop does not run.
            for (std::int32_t i = forward ? entry : std::min(entry, entries - 1); i >= 0 && i < entries;
                 i += forward ? 1 : -1) {
                // A listed page with 0 rows also matches, so a caller can be handed an empty row
                // page.
                if (Count(map.Page(), i) != kNoTableEntry &&
                    Kind(map.Page(), i) == TVDBTablePageType::tptRowStart) {
                    return static_cast<std::int32_t>(index) * FPFSItemsPerPage + i;
                }
            }
        }
        // Applies from the second map page on, which is entered at its near end.
        entry = forward ? 0 : FPFSItemsPerPage - 1;
    }
    return kNoPage;
}

std::int32_t TVDBTablePageMapsManager::GetFirstRowBeginPageNo(std::int32_t sessionID)
{
    return ScanRows(sessionID, 0, true);
}

std::int32_t TVDBTablePageMapsManager::GetLastRowBeginPageNo(std::int32_t sessionID)
{
    return ScanRows(sessionID, std::max(FPageCount - 1, 0), false);
}

std::int32_t TVDBTablePageMapsManager::GetNextRowBeginPageNo(std::int32_t sessionID, std::int32_t pageNo)
{
    // The highest page number is ruled out because adding 1 to it would overflow.
    return pageNo < 0 || pageNo == 0x7FFFFFFF ? kNoPage : ScanRows(sessionID, pageNo + 1, true);
}

std::int32_t TVDBTablePageMapsManager::GetPriorRowBeginPageNo(std::int32_t sessionID, std::int32_t pageNo)
{
    return pageNo <= 0 ? kNoPage : ScanRows(sessionID, pageNo - 1, false);
}

// Gives the zero-based position of a row in physical order. With 500 rows on earlier map pages, 20
// and 15 on the row-start pages before this one and itemNo 3, the result is 538. Neither the kind
// of pageNo nor the range of itemNo is checked.
std::int64_t TVDBTablePageMapsManager::GetRecNoByRecordID(std::int32_t sessionID,
                                                          std::int32_t pageNo,
                                                          std::uint16_t itemNo)
{
    const std::size_t index = IndexOf(pageNo, kErrGetEntry);
    std::int64_t recNo = 0;
    for (std::size_t k = 0; k < index; ++k) {
        recNo += FItems[k].PageRecordCount;
    }
    const TVDBPagePin map = MapPage(sessionID, index, false);
    for (std::int32_t i = 0; i < pageNo % FPFSItemsPerPage; ++i) {
        const std::uint16_t count = Count(map.Page(), i);
        if (count != kNoTableEntry && Kind(map.Page(), i) == TVDBTablePageType::tptRowStart) {
            recNo += count;
        }
    }
    return recNo + itemNo;
}

// The reverse of GetRecNoByRecordID: takes off whole map pages, then single pages, until the rest
// falls within one. 538 - 500 - 20 - 15 leaves 3, which is the itemNo. When it returns false,
// pageNo and itemNo are unchanged.
bool TVDBTablePageMapsManager::GetRecordIDByRecNo(std::int32_t sessionID,
                                                  std::int64_t recNo,
                                                  std::int32_t& pageNo,
                                                  std::uint16_t& itemNo)
{
    if (recNo < 0) {
        return false;
    }
    for (std::size_t k = 0; k < FItems.size(); ++k) {
        // Skips a map page by its sum without reading it; one with 0 rows is passed over too.
        if (recNo >= FItems[k].PageRecordCount) {
            recNo -= FItems[k].PageRecordCount;
            continue;
        }
        const TVDBPagePin map = MapPage(sessionID, k, false);
        for (std::int32_t i = 0; i < EntriesOn(k); ++i) {
            const std::uint16_t count = Count(map.Page(), i);
            if (count == kNoTableEntry || Kind(map.Page(), i) != TVDBTablePageType::tptRowStart) {
                continue;
            }
            if (recNo < count) {
                pageNo = static_cast<std::int32_t>(k) * FPFSItemsPerPage + i;
                // Fits, because the rest is below a 16-bit count.
                itemNo = static_cast<std::uint16_t>(recNo);
                return true;
            }
            recNo -= count;
        }
        return false; // the entry's sum disagrees with its page
    }
    return false;
}

std::int64_t TVDBTablePageMapsManager::GetRecordCount() const noexcept
{
    std::int64_t total = 0;
    for (const TVDBTablePFSPageMapItem& item : FItems) {
        total += item.PageRecordCount;
    }
    return total;
}

// Collects the pages first and removes them afterwards, as the map pages that list them are
// removed too.
void TVDBTablePageMapsManager::Empty(std::int32_t sessionID)
{
    std::vector<std::pair<std::int32_t, TVDBDBStateType>> pages;
    for (std::size_t k = 0; k < FItems.size(); ++k) {
        const TVDBPagePin map = MapPage(sessionID, k, false);
        for (std::int32_t i = 0; i < EntriesOn(k); ++i) {
            if (Count(map.Page(), i) != kNoTableEntry) {
                const std::int32_t pageNo = static_cast<std::int32_t>(k) * FPFSItemsPerPage + i;
                // A map page that also appears as an entry is left out here, since the loop below
                // adds each map page and it would otherwise be removed twice.
                if (std::none_of(FItems.begin(), FItems.end(), [&](const TVDBTablePFSPageMapItem& item) {
                        return item.PageNo == pageNo;
                    })) {
                    pages.emplace_back(pageNo, StateTypeOf(Kind(map.Page(), i)));
                }
            }
        }
    }
    for (const TVDBTablePFSPageMapItem& item : FItems) {
        pages.emplace_back(item.PageNo, TVDBDBStateType::dbstTablePFS);
    }
    for (const auto& [pageNo, stateType] : pages) {
        LCache.RemovePage(sessionID, pageNo, stateType);
    }
    // Everything indexed by map page is cleared together, and the next AddPage starts again with a
    // new map page.
    FItems.clear();
    FRoomBound.clear();
    FRoomFrom.clear();
    FPageCount = 0;
}

void TVDBTablePageMapsManager::LoadFileFromStream(std::span<const std::uint8_t> stream, std::size_t& offset)
{
    // The checks below have no return of their own; they count on VDBRaise not coming back.
    const auto fail = [&](const char* what) {
        VDBRaise(kErrStream, "Invalid table page list in stream: %s. TableID = %d, Offset = %d",
                 {what, FTableID, offset});
    };
    // The offset is tested first: if it were past the end, the unsigned subtraction would wrap to
    // a huge size.
    if (offset > stream.size() || stream.size() - offset < 8) {
        fail("too short");
    }
    const std::int32_t pageCount = GetI32LE(stream, offset);
    const std::int32_t mapCount = GetI32LE(stream, offset + 4);
    // Dividing the bytes left by 8, instead of multiplying the count, avoids overflow. It also
    // limits the list allocated below to what the stream can hold.
    if (pageCount < 0 || mapCount < 0 ||
        (stream.size() - offset - 8) / 8 < static_cast<std::size_t>(mapCount)) {
        fail("bad counts");
    }
    // With no map pages only a page count of 0 passes.
    if (static_cast<std::int64_t>(mapCount) * FPFSItemsPerPage < pageCount) {
        fail("page maps do not cover the page count");
    }
    std::vector<TVDBTablePFSPageMapItem> items(static_cast<std::size_t>(mapCount));
    for (std::size_t k = 0; k < items.size(); ++k) {
        items[k].PageNo = GetI32LE(stream, offset + 8 + 8 * k);
        items[k].PageRecordCount = GetI32LE(stream, offset + 12 + 8 * k);
        // Page numbers must rise strictly, so a duplicate is rejected as well.
        if (items[k].PageNo < 0 || items[k].PageRecordCount < 0 ||
            (k > 0 && items[k].PageNo <= items[k - 1].PageNo)) {
            fail("bad entry");
        }
    }
    // Offset and members change only after the checks have passed, so a bad stream leaves the map
    // as it was. Two map pages advance the offset by 24 bytes.
    offset += 8 + 8 * items.size();
    FPageCount = pageCount;
    FItems = std::move(items);
    // Nothing is known yet about room on the loaded map pages, so each of them is open to a full
    // scan.
    FRoomBound.assign(FItems.size(), kUnknownRoom);
    FRoomFrom.assign(FItems.size(), {});
}

// Keeps the hint true after an entry in the part it skips has changed. Without this, a page that
// gained room there would stay out of the search.
void TVDBTablePageMapsManager::LowerRoomHint(std::size_t index,
                                             TVDBTablePageType pageType,
                                             std::int32_t entry,
                                             std::uint16_t value) noexcept
{
    TRoomHint& hint = FRoomFrom[index][static_cast<std::size_t>(pageType)];
    // Entries from hint.Entry on are scanned in any case.
    if (entry >= hint.Entry) {
        return;
    }
    if (IsRowKind(pageType)) {
        // The next search for the same size starts at this entry; those before it are still known
        // to be full. An entry without room only costs a look.
        hint.Entry = entry;
    } else if (value != kNoTableEntry) {
        // The start stays, but the most free bytes before it may grow. With Entry 40 and Most 120,
        // an entry 10 set to 250 makes a request for 200 start at 0 again, while one for 300 still
        // starts at 40.
        hint.Most = std::max<std::int32_t>(hint.Most, value);
    }
}

// Appends to the stream in the layout LoadFileFromStream expects: page count, number of map pages,
// then page number and row count for each. Bounds and hints are not stored.
void TVDBTablePageMapsManager::SaveFileToStream(std::vector<std::uint8_t>& stream) const
{
    const std::size_t at = stream.size();
    stream.resize(at + 8 + 8 * FItems.size());
    PutI32LE(stream, at, FPageCount);
    PutI32LE(stream, at + 4, static_cast<std::int32_t>(FItems.size()));
    for (std::size_t k = 0; k < FItems.size(); ++k) {
        PutI32LE(stream, at + 8 + 8 * k, FItems[k].PageNo);
        PutI32LE(stream, at + 12 + 8 * k, FItems[k].PageRecordCount);
    }
}
