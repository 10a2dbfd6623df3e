// Table page maps: page-map pages, their list, the search for room and the walk over row pages.
#include "engine/storage/VDBTablePageMap.h"

#include <algorithm>
#include <climits>

#include "engine/sql/VDBExcept.h"

namespace {

// Byte offsets within the standard page header. These fields and the map entries below are stored
// low byte first, whatever the machine, so changing an offset or the byte order would make stored
// pages unreadable.
constexpr std::size_t kOffNextPageNo = 4;
constexpr std::size_t kOffObjectID = 8;
constexpr std::size_t kOffPageType = 16;
// Size of one map list entry in the stream: the page number and the row count, 4 bytes each, as
// SaveFileToStream writes them.
constexpr std::size_t kMapItemSize = 8;

std::uint16_t GetU16(std::span<const std::uint8_t> b, std::size_t at) noexcept
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

void PutU16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) noexcept
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

std::int32_t GetI32(std::span<const std::uint8_t> b, std::size_t at) noexcept
{
    // Each byte is widened to unsigned before the shift, since shifting a high byte by 24 in a
    // signed int could overflow.
    return static_cast<std::int32_t>(std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) |
                                     (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 3]} << 24));
}

void PutI32(std::span<std::uint8_t> b, std::size_t at, std::int32_t v) noexcept
{
    const auto u = static_cast<std::uint32_t>(v);
    for (std::size_t i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
    }
}

// Row-start and row-continue pages share one use, so the two value kinds are named and the rest
// falls to tpuRow.
TVDBTablePageUse UseOf(TVDBTablePageType type) noexcept
{
    switch (type) {
    case TVDBTablePageType::tptVarchar:
        return TVDBTablePageUse::tpuVarchar;
    case TVDBTablePageType::tptBLOB:
        return TVDBTablePageUse::tpuBLOB;
    default:
        return TVDBTablePageUse::tpuRow;
    }
}

bool IsRowType(TVDBTablePageType type) noexcept
{
    return type == TVDBTablePageType::tptRowStart || type == TVDBTablePageType::tptRowContinue;
}

// Bounds of the room on a page-map page per kind: rows keep the fewest rows of a row-start page, value
// items the most free bytes. Unknown bounds promise room; a full scan makes them exact.
constexpr std::int32_t kUnknownRows = -1;
// Larger than or equal to a size up to INT32_MAX, so HasRoom lets an unscanned map page through
// for value items. For rows -1 does the same, being below each size.
constexpr std::int32_t kUnknownItems = INT32_MAX;
constexpr std::int32_t kNoRoomRows = INT32_MAX;
constexpr std::int32_t kNoRoomItems = -1;
// Indexed by the numeric value of TVDBTablePageType, so the order here must follow that enum: two
// row kinds, then the two value kinds.
constexpr std::array<std::int32_t, 4> kUnknownBounds{kUnknownRows, kUnknownRows, kUnknownItems,
                                                     kUnknownItems};

// Tells from the bound alone whether a map page is worth reading. With size 10, a row bound of 9
// passes and 10 does not; with size 100, a value-item bound of 100 passes and 99 does not.
bool HasRoom(TVDBTablePageType type, std::int32_t bound, std::size_t size) noexcept
{
    // Compared as signed 64-bit numbers. Against an unsigned size the bound -1 would turn into a
    // huge value, and an unscanned map page would look full for rows.
    return IsRowType(type) ? bound < static_cast<std::int64_t>(size)
                           : bound >= static_cast<std::int64_t>(size);
}

// Entries of one page-map page's data area.
struct TMapView
{
    // The counts come first, 2 bytes per entry, then the kinds, packed four to a byte. With 1811
    // entries, entry 5 has its count in bytes 10 and 11 and its kind in bits 2 and 3 of byte 3623.
    std::span<std::uint8_t> Data;
    std::size_t Items;

    [[nodiscard]] std::uint16_t Count(std::size_t i) const noexcept { return GetU16(Data, 2 * i); }
    // Const covers the view, not the page: the setters write straight into the page buffer, so use
    // them only on a map page opened with forUpdate.
    void SetCount(std::size_t i, std::uint16_t v) const noexcept { PutU16(Data, 2 * i, v); }
    [[nodiscard]] TVDBTablePageType Type(std::size_t i) const noexcept
    {
        return static_cast<TVDBTablePageType>((Data[2 * Items + i / 4] >> (2 * (i % 4))) & 3U);
    }
    void SetType(std::size_t i, TVDBTablePageType type) const noexcept
    {
        std::uint8_t& b = Data[2 * Items + i / 4];
        const unsigned shift = 2 * (i % 4);
        // Clears the two bits of this entry before setting them, so the other three kinds in the
        // byte stay. For entry 5 the shift is 2, and kind 2 sets the bits to 0x08.
        b = static_cast<std::uint8_t>((b & ~(3U << shift)) | (static_cast<unsigned>(type) << shift));
    }
};

} // namespace

std::uint16_t TVDBTablePageHandle::PageType() const noexcept
{
    // The header helpers do no bounds check. A default-constructed handle has an empty buffer, so
    // they may be called only on a handle that holds a page.
    return GetU16(FBuffer, kOffPageType);
}

void TVDBTablePageHandle::SetPageType(std::uint16_t type) noexcept
{
    PutU16(FBuffer, kOffPageType, type);
}

std::int32_t TVDBTablePageHandle::NextPageNo() const noexcept
{
    return GetI32(FBuffer, kOffNextPageNo);
}

void TVDBTablePageHandle::SetNextPageNo(std::int32_t pageNo) noexcept
{
    PutI32(FBuffer, kOffNextPageNo, pageNo);
}

std::int32_t TVDBTablePageHandle::ObjectID() const noexcept
{
    return GetI32(FBuffer, kOffObjectID);
}

void TVDBTablePageHandle::SetObjectID(std::int32_t id) noexcept
{
    PutI32(FBuffer, kOffObjectID, id);
}

// Writes three header fields and leaves the data area as it is; a caller that needs known contents
// there must fill it, as CoverPage does.
void TVDBTablePageHandle::Format(std::uint16_t type, std::int32_t tableID) noexcept
{
    SetPageType(type);
    SetObjectID(tableID);
    SetNextPageNo(-1);
}

// An entry takes 18 bits, 16 for the count and 2 for the kind, and the division rounds down. A
// 4096-byte page has 4075 data bytes, or 32600 bits, which gives 1811 entries: 3622 bytes of
// counts and 453 of kinds. The result decides which map page describes a file page, so a stored
// map can be read only with the same page size. A retry count below 1 is raised to 1 so that the
// last map page is still searched.
TVDBTablePageMapsManager::TVDBTablePageMapsManager(TVDBTablePageProvider& pages,
                                                   std::int32_t tableID,
                                                   std::size_t randomSearchRetryCount)
    : LPages(&pages), FTableID(tableID),
      FRandomSearchRetryCount(std::max<std::size_t>(randomSearchRetryCount, 1)),
      FPFSItemsPerPage((pages.PageSize() - kTablePageHeaderSize) * 8 / 18)
{
}

// Opens a map page by its position in FItems, which must be in range. Type and owner are checked
// before its bytes are read as entries, so a list that points to another table's page raises
// instead of yielding false counts.
TVDBTablePageHandle TVDBTablePageMapsManager::MapPage(std::size_t index, bool forUpdate)
{
    TVDBTablePageHandle page = LPages->GetPage(FItems[index].PageNo, forUpdate, TVDBTablePageUse::tpuPageMap);
    if (page.PageType() != kTablePageTypePageMap || page.ObjectID() != FTableID) {
        VDBRaise(kErrBadPageMapPage,
                 "Error - invalid table PFS page. PageNo = %d, PageType = %d, ObjectID = %d, TableID = %d",
                 {page.PageNo(), int{page.PageType()}, page.ObjectID(), FTableID});
    }
    return page;
}

// Adds map pages until the range holding pageNo is described. With 1811 entries per page, page
// 1810 needs one map page and page 1811 needs two. FPageCount is left to the caller.
void TVDBTablePageMapsManager::CoverPage(std::int32_t pageNo)
{
    const std::size_t needed = static_cast<std::size_t>(pageNo) / FPFSItemsPerPage + 1;
    while (FItems.size() < needed) {
        TVDBTablePageHandle page = LPages->AddPage(TVDBTablePageUse::tpuPageMap);
        page.Format(kTablePageTypePageMap, FTableID);
        const auto data = page.Data();
        std::fill(data.begin(), data.end(), std::uint8_t{0});
        // Over the zeroed data, 0xFF in both count bytes makes each entry read as kNoPageEntry.
        // The kinds stay 0, which equals tptRowStart, so a kind means nothing until the count has
        // been checked.
        std::fill_n(data.begin(), 2 * FPFSItemsPerPage, std::uint8_t{0xFF});
        const std::int32_t newPageNo = page.PageNo();
        // Finds the place that keeps FItems ascending by page number; the provider may hand out a
        // number lower than those of older map pages.
        const auto at = std::lower_bound(
            FItems.begin(), FItems.end(), newPageNo,
            [](const TVDBTablePFSPageMapItem& item, std::int32_t no) { return item.PageNo < no; });
        // A number already in the list would make one page describe two ranges, so this raises
        // before the list changes.
        if (at != FItems.end() && at->PageNo == newPageNo) {
            VDBRaise(kErrAddTablePFSPage,
                     "Error - cannot add table PFS page. PageCount = %d, No = %d, Item[No].PageNo = %d, "
                     "PageNo = %d",
                     {FItems.size(), at - FItems.begin(), at->PageNo, newPageNo});
        }
        const auto pos = static_cast<std::size_t>(at - FItems.begin());
        // The new number is the highest, so the page simply takes the next range and no contents
        // have to move.
        if (pos == FItems.size()) {
            FItems.push_back({newPageNo, 0});
            FRoomBound.push_back(kUnknownBounds);
            continue;
        }
        // Contents are about to change their position, so bounds kept by position no longer fit.
        // Unknown bounds cost at most an extra scan.
        FRoomBound.assign(FItems.size() + 1, kUnknownBounds);
        // A map page with a lower number than older ones: ranges stay with their position in the list, so
        // the contents of the later map pages move one page up to keep range k on the k-th page.
        std::vector<std::vector<std::uint8_t>> contents;
        std::vector<std::int32_t> counts;
        // Copies everything from the insert position on before a page is written, because each
        // target page still holds the contents of another range.
        for (std::size_t i = pos; i < FItems.size(); ++i) {
            const TVDBTablePageHandle old = MapPage(i, false);
            contents.emplace_back(old.Data().begin(), old.Data().end());
            counts.push_back(FItems[i].PageRecordCount);
        }
        // The new, empty contents go last, as the added range is the one at the end. They are
        // copied while the handle still pins the buffer that data points into.
        contents.emplace_back(data.begin(), data.end());
        counts.push_back(0);
        // Releases the new page before the loop below opens it again through MapPage; data must
        // not be used after this.
        page = TVDBTablePageHandle();
        // The iterator from lower_bound is still valid here because FItems has not changed since
        // the search.
        FItems.insert(at, {newPageNo, 0});
        // With map pages 5 and 40 and a new page 20, the list becomes 5, 20, 40. Page 20 receives
        // what page 40 held, and page 40 receives the empty entries. The row counts move along
        // with the contents.
        for (std::size_t i = pos; i < FItems.size(); ++i) {
            const TVDBTablePageHandle target = MapPage(i, true);
            std::copy(contents[i - pos].begin(), contents[i - pos].end(), target.Data().begin());
            FItems[i].PageRecordCount = counts[i - pos];
        }
    }
}

// Takes a page from the provider and makes sure a map page covers it before the entry is touched.
// The header of the new page is not written here, so the caller has to format it.
TVDBTablePageHandle TVDBTablePageMapsManager::AddPage(TVDBTablePageType type)
{
    TVDBTablePageHandle page = LPages->AddPage(UseOf(type));
    const std::int32_t pageNo = page.PageNo();
    // Checked before the casts below, where a negative number would become a huge index.
    if (pageNo < 0) {
        VDBRaise(kErrTablePageNo, "Invalid PageNo = %d, Count = %d", {pageNo, FItems.size()});
    }
    if (pageNo >= FPageCount) {
        // Runs before FPageCount is raised, so a failure to add a map page does not leave a page
        // count that the maps do not cover.
        CoverPage(pageNo);
        FPageCount = pageNo + 1;
    }
    const std::size_t index = static_cast<std::size_t>(pageNo) / FPFSItemsPerPage;
    const TVDBTablePageHandle map = MapPage(index, true);
    const TMapView view{map.Data(), FPFSItemsPerPage};
    const std::size_t entry = static_cast<std::size_t>(pageNo) % FPFSItemsPerPage;
    view.SetType(entry, type);
    if (view.Count(entry) != kNoPageEntry) {
        // A page number given out again while the map still lists it: forget the stale entry.
        if (IsRowType(view.Type(entry))) {
            FItems[index].PageRecordCount -= view.Count(entry);
        }
        view.SetCount(entry, kNoPageEntry);
    }
    return page;
}

// Stores count and kind of one page and keeps the row sum and the room bound in step with it.
// Writing the map entry by another route would leave both of them behind.
void TVDBTablePageMapsManager::SetTablePageEntry(std::int32_t pageNo,
                                                 TVDBTablePageType type,
                                                 std::uint16_t value)
{
    // A negative number is turned into an index past the list, so the one check below rejects both
    // ends.
    const std::size_t index =
        pageNo < 0 ? FItems.size() : static_cast<std::size_t>(pageNo) / FPFSItemsPerPage;
    if (index >= FItems.size()) {
        VDBRaise(kErrTablePageNo, "Invalid PageNo = %d, Count = %d", {pageNo, FItems.size()});
    }
    const TVDBTablePageHandle map = MapPage(index, true);
    const TMapView view{map.Data(), FPFSItemsPerPage};
    const std::size_t entry = static_cast<std::size_t>(pageNo) % FPFSItemsPerPage;
    const std::uint16_t old = view.Count(entry);
    // The recorded kind decides what is subtracted and the new kind what is added, so both old
    // values must be read before the entry is overwritten. With a sum of 100, a row page going
    // from 7 to 9 rows gives 100 - 7 + 9 = 102.
    const bool oldRows = old != kNoPageEntry && IsRowType(view.Type(entry));
    std::int64_t records = FItems[index].PageRecordCount;
    if (oldRows) {
        records -= old;
    }
    if (value != kNoPageEntry && IsRowType(type)) {
        records += value;
    }
    // Kept at 0 or above because the row totals cast it to an unsigned type, where -1 would become
    // a huge count, and because loading rejects negative counts.
    FItems[index].PageRecordCount = static_cast<std::int32_t>(std::max<std::int64_t>(records, 0));
    view.SetCount(entry, value);
    view.SetType(entry, type);
    // The bound moves only towards more room: a row page set to 4 lowers a bound of 10 to 4.
    // Clearing an entry leaves the bound alone, which can cost a needless scan but hides no page.
    if (value != kNoPageEntry) {
        std::int32_t& bound = FRoomBound[index][static_cast<std::size_t>(type)];
        bound = IsRowType(type) ? std::min<std::int32_t>(bound, value) : std::max<std::int32_t>(bound, value);
    }
}

// The entry is cleared first, so a page number outside the maps raises before anything is freed.
// The kind passed in also tells the provider which use to release, so it should be the recorded
// one.
void TVDBTablePageMapsManager::RemovePage(std::int32_t pageNo, TVDBTablePageType type)
{
    SetTablePageEntry(pageNo, type, kNoPageEntry);
    LPages->RemovePage(pageNo, UseOf(type));
}

std::optional<std::pair<std::uint16_t, TVDBTablePageType>>
TVDBTablePageMapsManager::GetPageTypeAndRecordCount(std::int32_t pageNo)
{
    // Numbers at or past FPageCount are answered here, which also keeps the index passed to
    // MapPage within the list.
    if (pageNo < 0 || pageNo >= FPageCount) {
        return std::nullopt;
    }
    const std::size_t index = static_cast<std::size_t>(pageNo) / FPFSItemsPerPage;
    const TVDBTablePageHandle map = MapPage(index, false);
    const TMapView view{map.Data(), FPFSItemsPerPage};
    const std::size_t entry = static_cast<std::size_t>(pageNo) % FPFSItemsPerPage;
    if (view.Count(entry) == kNoPageEntry) {
        return std::nullopt;
    }
    return std::pair{view.Count(entry), view.Type(entry)};
}

// Tries the remembered page, then a limited number of map pages, and adds a page when neither has
// room. The limit keeps the cost of an insert steady in a large table, at the price of sometimes
// adding a page while an unsearched map still has room.
TVDBTablePageHandle TVDBTablePageMapsManager::GetPageForAddingNewData(TVDBTablePageType type,
                                                                      std::uint16_t& count,
                                                                      std::size_t size)
{
    const std::size_t maps = FItems.size();
    // The page found last time for this kind usually still has room: look there first.
    const std::int32_t hint = FRoomHint[static_cast<std::size_t>(type)];
    if (hint >= 0 && hint < FPageCount) {
        const std::size_t index = static_cast<std::size_t>(hint) / FPFSItemsPerPage;
        const TVDBTablePageHandle map = MapPage(index, false);
        const TMapView view{map.Data(), FPFSItemsPerPage};
        const std::size_t entry = static_cast<std::size_t>(hint) % FPFSItemsPerPage;
        const std::uint16_t c = view.Count(entry);
        // The hint is only a guess: since it was stored, the page may have been removed, filled or
        // given another kind, so its entry is tested again.
        if (c != kNoPageEntry && view.Type(entry) == type && (IsRowType(type) ? c < size : c >= size)) {
            count = c;
            return LPages->GetPage(hint, true, UseOf(type));
        }
    }
    // With no map pages this is 0, so the loop does not run and maps - 1 is never computed from 0.
    const std::size_t tries = std::min(FRandomSearchRetryCount, maps);
    std::vector<bool> seen(maps, false);
    for (std::size_t attempt = 0; attempt < tries; ++attempt) {
        std::size_t index = maps - 1;
        if (attempt > 0) {
            // Enough tries for the whole list: walk it backwards, each map page once. Three map
            // pages are visited as 2, 1, 0.
            if (FRandomSearchRetryCount >= maps) {
                index = maps - 1 - attempt;
            } else {
                // A linear congruential step; unsigned overflow is defined and wanted. The low
                // bits of such a generator repeat quickly, so they are shifted out before the
                // remainder is taken.
                FRandom = FRandom * 1103515245U + 12345U;
                index = (FRandom >> 8) % maps;
            }
        }
        // A repeated pick still uses up a try, so 10 tries over 50 map pages read at most 10 of
        // them.
        if (seen[index]) {
            continue;
        }
        seen[index] = true;
        std::int32_t& bound = FRoomBound[index][static_cast<std::size_t>(type)];
        if (!HasRoom(type, bound, size)) {
            continue;
        }
        const TVDBTablePageHandle map = MapPage(index, false);
        const TMapView view{map.Data(), FPFSItemsPerPage};
        std::size_t entries = FPFSItemsPerPage;
        if (index == maps - 1) {
            // The last map page is in use only up to FPageCount. With 1811 entries per page and a
            // page count of 2000, the second one has 2000 - 1811 = 189.
            entries = static_cast<std::size_t>(FPageCount) - index * FPFSItemsPerPage;
        }
        // The scan makes the bound exact: the fewest rows, or the most free bytes, of the kind.
        bound = IsRowType(type) ? kNoRoomRows : kNoRoomItems;
        // The bound starts at its no-room value. If no entry of this kind turns up it stays there,
        // and later searches skip the map page until SetTablePageEntry records such a page on it.
        for (std::size_t i = 0; i < entries; ++i) {
            const std::uint16_t c = view.Count(i);
            if (c == kNoPageEntry || view.Type(i) != type) {
                continue;
            }
            bound = IsRowType(type) ? std::min<std::int32_t>(bound, c) : std::max<std::int32_t>(bound, c);
            const bool room = IsRowType(type) ? c < size : c >= size;
            if (room) {
                count = c;
                const auto pageNo = static_cast<std::int32_t>(index * FPFSItemsPerPage + i);
                FRoomHint[static_cast<std::size_t>(type)] = pageNo;
                return LPages->GetPage(pageNo, true, UseOf(type));
            }
        }
    }
    // Tells the caller that the page is new. The caller must record a count with
    // SetTablePageEntry, or the page stays unlisted and OwnedPages and Empty pass over it.
    count = kNoPageEntry;
    TVDBTablePageHandle page = AddPage(type);
    FRoomHint[static_cast<std::size_t>(type)] = page.PageNo();
    return page;
}

// Walks the entries from a file page number in either direction. Starting beyond the end it walks
// towards gives nullopt; a start beyond the opposite end is moved to the nearest page.
std::optional<std::int32_t> TVDBTablePageMapsManager::ScanRowPages(std::int64_t from, bool forward)
{
    const auto total = static_cast<std::int64_t>(FPageCount);
    if (FItems.empty() || (forward && from >= total) || (!forward && from < 0)) {
        return std::nullopt;
    }
    from = std::clamp<std::int64_t>(from, 0, total - 1);
    auto index = static_cast<std::int64_t>(static_cast<std::size_t>(from) / FPFSItemsPerPage);
    std::int64_t entry = from % static_cast<std::int64_t>(FPFSItemsPerPage);
    while (index >= 0 && index < static_cast<std::int64_t>(FItems.size())) {
        const auto k = static_cast<std::size_t>(index);
        // A map page whose row sum is 0 is passed over without being read.
        if (FItems[k].PageRecordCount != 0) {
            const TVDBTablePageHandle map = MapPage(k, false);
            const TMapView view{map.Data(), FPFSItemsPerPage};
            while (entry >= 0 && entry < static_cast<std::int64_t>(FPFSItemsPerPage)) {
                const std::int64_t pageNo = index * static_cast<std::int64_t>(FPFSItemsPerPage) + entry;
                if (pageNo >= total) {
                    break;
                }
                const auto e = static_cast<std::size_t>(entry);
                // Tests for a listed page, not for rows: a row-start page with 0 rows is returned
                // when its map page has rows elsewhere, so callers must cope with an empty page.
                if (view.Count(e) != kNoPageEntry && view.Type(e) == TVDBTablePageType::tptRowStart) {
                    return static_cast<std::int32_t>(pageNo);
                }
                entry += forward ? 1 : -1;
            }
        }
        index += forward ? 1 : -1;
        // After the starting map page, the next one is entered at its near end, also when the one
        // before was skipped.
        entry = forward ? 0 : static_cast<std::int64_t>(FPFSItemsPerPage) - 1;
    }
    return std::nullopt;
}

std::optional<std::int32_t> TVDBTablePageMapsManager::GetFirstRowBeginPageNo()
{
    return ScanRowPages(0, true);
}

std::optional<std::int32_t> TVDBTablePageMapsManager::GetLastRowBeginPageNo()
{
    // For an empty table this passes -1, which ScanRowPages answers with nullopt.
    return ScanRowPages(static_cast<std::int64_t>(FPageCount) - 1, false);
}

std::optional<std::int32_t> TVDBTablePageMapsManager::GetNextRowBeginPageNo(std::int32_t pageNo)
{
    // Widened before adding, so the highest int32 page number does not overflow.
    return ScanRowPages(static_cast<std::int64_t>(pageNo) + 1, true);
}

std::optional<std::int32_t> TVDBTablePageMapsManager::GetPriorRowBeginPageNo(std::int32_t pageNo)
{
    return ScanRowPages(static_cast<std::int64_t>(pageNo) - 1, false);
}

std::uint64_t TVDBTablePageMapsManager::RowsBeforePage(std::int32_t pageNo)
{
    if (pageNo <= 0 || FItems.empty()) {
        return 0;
    }
    // A page number beyond the maps gives the whole list, and the result is then the sum of all
    // map pages.
    const std::size_t index = std::min(static_cast<std::size_t>(pageNo) / FPFSItemsPerPage, FItems.size());
    std::uint64_t rows = 0;
    for (std::size_t k = 0; k < index; ++k) {
        rows += static_cast<std::uint64_t>(FItems[k].PageRecordCount);
    }
    if (index < FItems.size()) {
        const TVDBTablePageHandle map = MapPage(index, false);
        const TMapView view{map.Data(), FPFSItemsPerPage};
        // The entry of pageNo itself is left out. With 1811 entries per page, page 1900 adds the
        // sum of the first map page and entries 0 to 88 of the second.
        const std::size_t end = static_cast<std::size_t>(pageNo) % FPFSItemsPerPage;
        for (std::size_t i = 0; i < end; ++i) {
            if (view.Count(i) != kNoPageEntry && view.Type(i) == TVDBTablePageType::tptRowStart) {
                rows += view.Count(i);
            }
        }
    }
    return rows;
}

std::uint64_t TVDBTablePageMapsManager::GetRecordCount() const noexcept
{
    std::uint64_t rows = 0;
    for (const TVDBTablePFSPageMapItem& item : FItems) {
        rows += static_cast<std::uint64_t>(item.PageRecordCount);
    }
    return rows;
}

std::vector<std::int32_t> TVDBTablePageMapsManager::OwnedPages(bool withMapPages)
{
    std::vector<std::int32_t> pages;
    for (std::size_t k = 0; k < FItems.size(); ++k) {
        const TVDBTablePageHandle map = MapPage(k, false);
        const TMapView view{map.Data(), FPFSItemsPerPage};
        for (std::size_t i = 0; i < FPFSItemsPerPage; ++i) {
            const std::size_t pageNo = k * FPFSItemsPerPage + i;
            if (pageNo >= static_cast<std::size_t>(FPageCount)) {
                break;
            }
            if (view.Count(i) != kNoPageEntry) {
                pages.push_back(static_cast<std::int32_t>(pageNo));
            }
        }
    }
    // Map pages are appended after the ascending data pages, so the list as a whole is not sorted.
    if (withMapPages) {
        for (const TVDBTablePFSPageMapItem& item : FItems) {
            pages.push_back(item.PageNo);
        }
    }
    return pages;
}

void TVDBTablePageMapsManager::Empty()
{
    // The pages are collected first and freed afterwards, because finding them means reading map
    // pages that are themselves freed here.
    std::vector<std::pair<std::int32_t, TVDBTablePageUse>> pages;
    for (std::size_t k = 0; k < FItems.size(); ++k) {
        const TVDBTablePageHandle map = MapPage(k, false);
        const TMapView view{map.Data(), FPFSItemsPerPage};
        for (std::size_t i = 0; i < FPFSItemsPerPage; ++i) {
            const std::size_t pageNo = k * FPFSItemsPerPage + i;
            if (pageNo < static_cast<std::size_t>(FPageCount) && view.Count(i) != kNoPageEntry) {
                pages.emplace_back(static_cast<std::int32_t>(pageNo), UseOf(view.Type(i)));
            }
        }
    }
    for (const TVDBTablePFSPageMapItem& item : FItems) {
        pages.emplace_back(item.PageNo, TVDBTablePageUse::tpuPageMap);
    }
    for (const auto& [pageNo, use] : pages) {
        LPages->RemovePage(pageNo, use);
    }
    // Bounds and hints go together with the list: they refer to positions and pages the table no
    // longer has. The next AddPage starts with a new map page.
    FItems.clear();
    FRoomBound.clear();
    FPageCount = 0;
    FRoomHint.fill(-1);
}

// Writes the page count, the number of map pages and then a pair per map page. Bounds and hints
// are left out, as searching rebuilds them.
void TVDBTablePageMapsManager::SaveFileToStream(TVDBStreamWriter& out) const
{
    out.WriteI32(FPageCount);
    out.WriteI32(static_cast<std::int32_t>(FItems.size()));
    for (const TVDBTablePFSPageMapItem& item : FItems) {
        out.WriteI32(item.PageNo);
        out.WriteI32(item.PageRecordCount);
    }
}

void TVDBTablePageMapsManager::LoadFileFromStream(TVDBStreamReader& in)
{
    const std::int32_t pageCount = in.ReadI32(kErrReadPageMap);
    const std::size_t count = in.ReadCount(kMapItemSize, kErrReadPageMap);
    // Read into a local list, so a stream that fails a check leaves the current map unchanged.
    std::vector<TVDBTablePFSPageMapItem> items(count);
    for (TVDBTablePFSPageMapItem& item : items) {
        item.PageNo = in.ReadI32(kErrReadPageMap);
        item.PageRecordCount = in.ReadI32(kErrReadPageMap);
    }
    // The page count must end within the last map page's range. With 1811 entries per page and two
    // map pages, 1812 to 3622 is accepted; with none, only 0. GetPageForAddingNewData relies on
    // this when it computes the entries of the last map page.
    bool valid = pageCount >= 0 && static_cast<std::size_t>(pageCount) <= count * FPFSItemsPerPage &&
                 (count == 0 || static_cast<std::size_t>(pageCount) > (count - 1) * FPFSItemsPerPage);
    for (std::size_t i = 0; valid && i < count; ++i) {
        // Strictly ascending, so a duplicate page number fails as well.
        valid = items[i].PageNo >= 0 && items[i].PageRecordCount >= 0 &&
                (i == 0 || items[i - 1].PageNo < items[i].PageNo);
    }
    if (!valid) {
        VDBRaise(kErrBadPageMap, "Error - invalid table page map. PageCount = %d, PFSPageCount = %d",
                 {pageCount, count});
    }
    FPageCount = pageCount;
    FItems = std::move(items);
    // One element per map page, because the search indexes it with positions in FItems.
    FRoomBound.assign(FItems.size(), kUnknownBounds);
    FRoomHint.fill(-1);
}
