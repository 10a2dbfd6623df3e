// Rows in row pages and values in value items of one disk table.
#include "engine/storage/VDBDiskRecordManager.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBBytes.h"

namespace {

using PT = TVDBTablePageType;

// Gives the kind under which the page maps book a value page, while ItemUse gives the kind a cache
// request carries. Both are derived from the same flag, so a BLOB page is booked and requested
// consistently; a new value kind has to be added to both.
TVDBTablePageType ItemType(bool isBLOB) noexcept
{
    return isBLOB ? PT::tptBLOB : PT::tptVarchar;
}

TVDBDBStateType ItemUse(bool isBLOB) noexcept
{
    return isBLOB ? TVDBDBStateType::dbstBLOB : TVDBDBStateType::dbstVarchar;
}

// Stamps the header fields that CheckHeader compares later, and ends the chain at this page until
// a caller links another one. The data area is left as it is, so callers clear or initialise it
// themselves.
void Format(TVDBPage& page, std::uint16_t type, std::int32_t tableID) noexcept
{
    page.SetPageType(type);
    page.SetObjectID(tableID);
    page.SetNextPageNo(kNoPage);
    page.FTableID = tableID;
}

// Largest stored value: its size must fit the 32-bit memory block of a BLOB.
constexpr std::int64_t kMaxStoredSize = INT32_MAX - 64;

} // namespace

// The definitions, pages, cache and maps are held by pointer and must outlive the manager. FLayout
// is computed from FPageDataSize, so the class has to declare FPageDataSize first.
// FDiskRecordBuffer is sized once to the stored row and reused by each insert and update, so two
// such operations must not overlap.
TVDBDiskRecordManager::TVDBDiskRecordManager(const TVDBFieldDefs& defs,
                                             TVDBPageManager& pages,
                                             TVDBCache& cache,
                                             TVDBTablePageMapsManager& maps,
                                             std::int32_t tableID,
                                             std::u16string tableName)
    : LDefs(&defs), LPageManager(&pages), LCache(&cache), LMaps(&maps), FTableID(tableID),
      FTableName(std::move(tableName)), FPageDataSize(pages.PageDataSize()),
      FLayout(TVDBRowLayout::Make(defs.GetDiskRecordSize(), FPageDataSize)), FCodec(defs),
      FDiskRecordBuffer(defs.GetDiskRecordSize())
{
}

// The message takes the session from FSessionID, which is why the public methods set that field
// before they check anything. The code varies with the caller, the text does not.
void TVDBDiskRecordManager::RaiseLoad(std::int32_t code, const TVDBRecordID& recordID) const
{
    VDBRaise(code, "Error loading record. TableName = %s, SessionID = %d, PageNo = %d, ItemNo = %d",
             {VDBNameText(FTableName), FSessionID, recordID.PageNo, int{recordID.PageItemNo}});
}

// The state goes into the page requests built here and into the maps as well; setting only one
// side would let rows and maps be requested under different states.
void TVDBDiskRecordManager::SetState(std::uint32_t state) noexcept
{
    FState = state;
    LMaps->SetState(state);
}

// Pins a page for the session in FSessionID without looking at its header. It is called directly
// where the page type is not known beforehand, as with value items, or where the header check
// comes later, as in the row walk. Otherwise CheckedPage is used.
TVDBPagePin TVDBDiskRecordManager::GetPage(std::int32_t pageNo, bool forUpdate, TVDBDBStateType stateType)
{
    TVDBPageRequest request;
    request.UpdatePage = forUpdate;
    request.State = FState;
    request.StateType = stateType;
    return TVDBPagePin(*LCache, FSessionID, pageNo, request);
}

TVDBPagePin TVDBDiskRecordManager::CheckedPage(std::int32_t pageNo,
                                               bool forUpdate,
                                               TVDBDBStateType stateType,
                                               std::uint16_t type)
{
    TVDBPagePin page = GetPage(pageNo, forUpdate, stateType);
    CheckPage(page.Page(), pageNo, type);
    return page;
}

void TVDBDiskRecordManager::CheckPage(const TVDBPage& page, std::int32_t pageNo, std::uint16_t type) const
{
    CheckHeader(page.Buffer(), pageNo, type);
}

// Works on the raw bytes of a page, so the same check serves pinned pages, the partly read page of
// PartRow and pages in the walk's frames or windows. The span must start at the page header, not
// at the data area.
void TVDBDiskRecordManager::CheckHeader(std::span<const std::uint8_t> page,
                                        std::int32_t pageNo,
                                        std::uint16_t type) const
{
    const std::uint16_t pageType = GetU16LE(page, kPageOffPageType);
    if (pageType != type) {
        VDBRaise(kErrInvalidPageType, "Error - invalid page type = %d, table name = '%s', pageNo = %d",
                 {int{pageType}, VDBNameText(FTableName), pageNo});
    }
    const std::int32_t objectID = GetI32LE(page, kPageOffObjectID);
    if (objectID != FTableID) {
        VDBRaise(kErrRowPageOwner,
                 "Error - page belongs to another object. ObjectID = %d, table name = '%s', pageNo = %d",
                 {objectID, VDBNameText(FTableName), pageNo});
    }
}

TVDBPagePin TVDBDiskRecordManager::RowPage(std::int32_t pageNo, bool forUpdate)
{
    return CheckedPage(pageNo, forUpdate, TVDBDBStateType::dbstRow, kPageTypeRows);
}

TVDBPagePin TVDBDiskRecordManager::AddPage(TVDBTablePageType type)
{
    return LMaps->AddPage(FSessionID, type);
}

// Takes the page out of the maps and then out of the cache, which needs the map's kind translated
// by StateTypeOf. Callers let go of their own pin on the page first.
void TVDBDiskRecordManager::RemovePage(std::int32_t pageNo, TVDBTablePageType type)
{
    LMaps->RemovePage(FSessionID, pageNo, type);
    LCache->RemovePage(FSessionID, pageNo, StateTypeOf(type));
}

// Returns the map's entry for a page that must be of the given kind. The count starts as
// kNoTableEntry, so a page number outside the map ends in the same error as an unused page. Asking
// for a row start on a continuation page fails on the kind.
std::uint16_t TVDBDiskRecordManager::MapCount(std::int32_t pageNo, TVDBTablePageType type)
{
    std::uint16_t count = kNoTableEntry;
    TVDBTablePageType kind = type;
    if (pageNo >= 0 && pageNo < LMaps->PageCount()) {
        LMaps->GetPageTypeAndRecordCount(FSessionID, pageNo, count, kind);
    }
    if (count == kNoTableEntry || kind != type) {
        RaiseLoad(kErrLoadRecord, {pageNo, 0});
    }
    return count;
}

std::uint64_t TVDBDiskRecordManager::GetRecordCount() const noexcept
{
    // A negative count becomes 0 before the cast; otherwise -1 would turn into the largest
    // unsigned value.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(LMaps->GetRecordCount(), 0));
}

void TVDBDiskRecordManager::Empty(std::int32_t sessionID)
{
    FSessionID = sessionID;
    LMaps->Empty(sessionID);
}

// Encodes the row into FDiskRecordBuffer, then stores it either as a chain of its own pages or in
// a free slot of a shared page. FSessionID is set before the codec runs, because the codec
// receives this manager and the value item methods work under that field instead of a parameter.
TVDBRecordID TVDBDiskRecordManager::AddRecord(std::span<std::uint8_t> record,
                                              std::int32_t sessionID,
                                              TVDBBLOBMemoryBlocks& blobs)
{
    FSessionID = sessionID;
    FCodec.WriteDiskRecord(record, FDiskRecordBuffer, *this, blobs);
    const std::span<const std::uint8_t> disk = FDiskRecordBuffer;
    if (FLayout.FLargeRows) {
        // A large row takes ceil(R / D) pages for R stored bytes and D data bytes per page. With D
        // = 4000 and R = 9000 that is three pages holding 4000, 4000 and 1000 bytes; the zero fill
        // defines the remaining 3000 bytes of the last one.
        const std::size_t pages = FLayout.LargeRowPageCount();
        TVDBPagePin current = AddPage(PT::tptRowStart);
        const std::int32_t firstNo = current->FPageNo;
        std::size_t done = 0;
        for (std::size_t i = 0; i < pages; ++i) {
            Format(current.Page(), kPageTypeRows, FTableID);
            const std::size_t n = std::min(FPageDataSize, disk.size() - done);
            const auto data = current->Data();
            std::fill(data.begin(), data.end(), std::uint8_t{0});
            std::copy_n(disk.begin() + static_cast<std::ptrdiff_t>(done), n, data.begin());
            done += n;
            // Only the first page is booked with a count of 1, the continuation pages with 0, so
            // the row counts once and later reads can tell the start of a row from its middle.
            LMaps->SetTablePageEntry(FSessionID, current->FPageNo,
                                     i == 0 ? PT::tptRowStart : PT::tptRowContinue, i == 0 ? 1 : 0);
            // The next page is added while the current one is still pinned, because its number has
            // to be written into the current header. Only then does the pin move on; the last page
            // keeps the kNoPage that Format gave it.
            if (i + 1 < pages) {
                TVDBPagePin next = AddPage(PT::tptRowContinue);
                current->SetNextPageNo(next->FPageNo);
                current = std::move(next);
            }
        }
        return {firstNo, 0};
    }
    // For rows the last argument is the number of rows a page can hold, while StoreValueItem
    // passes a size in bytes. A count of kNoTableEntry coming back marks a page that has not been
    // set up yet.
    std::uint16_t count = 0;
    TVDBPagePin page = LMaps->GetPageForAddingNewData(FSessionID, PT::tptRowStart, count,
                                                      static_cast<std::uint32_t>(FLayout.FRecordsPerPage));
    TVDBRowPage rows(FLayout, page->Data());
    if (count == kNoTableEntry) {
        Format(page.Page(), kPageTypeRows, FTableID);
        rows.Init();
        count = 0;
    } else if (page->PageType() != kPageTypeRows || page->ObjectID() != FTableID) {
        VDBRaise(kErrInvalidPageType, "Error - invalid page type = %d, table name = '%s', pageNo = %d",
                 {int{page->PageType()}, VDBNameText(FTableName), page->FPageNo});
    }
    // The map's count and the slot bitmap on the page are two separate records of the same fact.
    // Both are consulted before anything is written: a full count raises here, and a bitmap
    // without a free slot raises below.
    if (count >= FLayout.FRecordsPerPage) {
        VDBRaise(
            kErrPageRecordCount,
            "Error - invalid page record count. TableName = '%s', PageRecordCount = %d, RecordsPerPage = %d",
            {VDBNameText(FTableName), int{count}, FLayout.FRecordsPerPage});
    }
    const std::optional<std::size_t> slot = rows.FirstFree();
    if (!slot) {
        VDBRaise(kErrAddRecordToPage, "Error adding record to page. TableName = '%s', PageNo = %d",
                 {VDBNameText(FTableName), page->FPageNo});
    }
    // The bitmap, the slot and the map's count change together. A page with 3 rows ends up with
    // one more used bit and a count of 4; DeleteRecord later relies on that count to see when the
    // page becomes empty.
    rows.SetFree(*slot, false);
    const auto target = rows.Slot(*slot);
    std::copy(disk.begin(), disk.end(), target.begin());
    LMaps->SetTablePageEntry(FSessionID, page->FPageNo, PT::tptRowStart,
                             static_cast<std::uint16_t>(count + 1));
    return {page->FPageNo, static_cast<std::uint16_t>(*slot)};
}

// Returns an own copy of the stored row, which stays valid after the pages are released or
// changed; UpdateRecord and DeleteRecord need that. It also serves them as the check that the row
// exists, as it raises for a bad slot, a free slot or a broken chain.
std::vector<std::uint8_t> TVDBDiskRecordManager::ReadDiskRecord(const TVDBRecordID& recordID,
                                                                std::int32_t sessionID)
{
    FSessionID = sessionID;
    std::vector<std::uint8_t> disk(FLayout.FDiskRecordSize);
    if (!FLayout.FLargeRows) {
        // The slot number is checked before the page is fetched, since it is used as an index into
        // the bitmap and the slots.
        if (recordID.PageItemNo >= FLayout.FRecordsPerPage) {
            RaiseLoad(kErrLoadRecordSlot, recordID);
        }
        const TVDBPagePin page = RowPage(recordID.PageNo, false);
        const auto slot = UsedSlot(recordID, page);
        std::copy(slot.begin(), slot.end(), disk.begin());
        return disk;
    }
    // A large row is addressed by its first page and item 0. The map must show a row start with a
    // count of exactly 1, which turns away a record ID that points into the middle of a chain.
    if (recordID.PageItemNo != 0 || MapCount(recordID.PageNo, PT::tptRowStart) != 1) {
        RaiseLoad(kErrLoadRecord, recordID);
    }
    std::int32_t pageNo = recordID.PageNo;
    std::size_t done = 0;
    // The chain holds exactly ceil(R / D) pages: a longer or looping chain is cut off by the count.
    for (std::size_t i = 0; i < FLayout.LargeRowPageCount(); ++i) {
        // The chain ended before the row was complete. The first page number has already passed
        // MapCount, so this concerns the links read from page headers.
        if (pageNo < 0) {
            VDBRaise(kErrLoadRecordFromDisk,
                     "Error loading record from disk. TableName = '%s', Offset = %d, Size = %d, PageNo = %d, "
                     "NextPageNo = %d",
                     {VDBNameText(FTableName), done, disk.size(), recordID.PageNo, pageNo});
        }
        const TVDBPagePin page = RowPage(pageNo, false);
        const std::size_t n = std::min(FPageDataSize, disk.size() - done);
        std::copy_n(page->Data().begin(), n, disk.begin() + static_cast<std::ptrdiff_t>(done));
        done += n;
        pageNo = page->NextPageNo();
    }
    return disk;
}

std::span<const std::uint8_t> TVDBDiskRecordManager::UsedSlot(const TVDBRecordID& recordID,
                                                              const TVDBPagePin& page)
{
    return UsedSlot(recordID, page->Data());
}

// The slot number must already be below FRecordsPerPage. The result points into the given data
// area, so it lives only as long as the pin or buffer behind it.
std::span<const std::uint8_t> TVDBDiskRecordManager::UsedSlot(const TVDBRecordID& recordID,
                                                              std::span<std::uint8_t> data)
{
    TVDBRowPage rows(FLayout, data);
    if (rows.IsFree(recordID.PageItemNo)) {
        VDBRaise(kErrRecordDeleted,
                 "Error loading record - record is deleted. TableName = '%s', PageNo = %d, PageItemNo = %d",
                 {VDBNameText(FTableName), recordID.PageNo, int{recordID.PageItemNo}});
    }
    return rows.Slot(recordID.PageItemNo);
}

// Finds the stored bytes with as little copying as possible: a small row comes from a partial read
// or from a pinned page, a large one is gathered into the caller's vector. The span therefore
// depends on pin, on large, or on FPartPage, which the next partial read overwrites. Use it before
// any of these changes.
std::span<const std::uint8_t> TVDBDiskRecordManager::StoredRow(const TVDBRecordID& recordID,
                                                               std::int32_t sessionID,
                                                               TVDBPagePin& pin,
                                                               std::vector<std::uint8_t>& large)
{
    if (!FLayout.FLargeRows) {
        FSessionID = sessionID;
        if (recordID.PageItemNo >= FLayout.FRecordsPerPage) {
            RaiseLoad(kErrLoadRecordSlot, recordID);
        }
        // An empty result means that the cache did not serve a partial read, so the page is pinned
        // as usual. A deleted row does not come back empty; UsedSlot raises for it.
        if (const auto part = PartRow(recordID); !part.empty()) {
            return part;
        }
        pin = RowPage(recordID.PageNo, false);
        return UsedSlot(recordID, pin);
    }
    large = ReadDiskRecord(recordID, sessionID);
    return large;
}

std::span<const std::uint8_t> TVDBDiskRecordManager::PartRow(const TVDBRecordID& recordID)
{
    // The page's bytes up to the end of the slot: its header, the slot bitmap and the row.
    const std::size_t end =
        kPageHeaderSize + FLayout.SlotOffset(recordID.PageItemNo) + FLayout.FDiskRecordSize;
    // The buffer has the size of a full page although only its beginning gets filled, so offsets
    // in it are the same as in a real page. It is allocated on the first use and then kept.
    if (FPartPage.size() != kPageHeaderSize + FPageDataSize) {
        FPartPage.assign(kPageHeaderSize + FPageDataSize, 0);
    }
    TVDBPageRequest request;
    request.State = FState;
    request.StateType = TVDBDBStateType::dbstRow;
    const std::span<std::uint8_t> page(FPartPage);
    if (!LCache->ReadPart(FSessionID, recordID.PageNo, request, page.first(end))) {
        return {};
    }
    CheckHeader(page, recordID.PageNo, kPageTypeRows);
    // Bytes after this row's slot may be left over from an earlier read of another page. Only the
    // bitmap and this one slot may be looked at here.
    return UsedSlot(recordID, page.subspan(kPageHeaderSize));
}

// For a far row only the page is looked up; for the near one the exact bytes of its slot are
// requested. A near large row, or a slot number beyond the page, is passed over silently, since a
// hint must not raise.
void TVDBDiskRecordManager::PrefetchRow(const TVDBRecordID& recordID, bool far) const noexcept
{
    if (far) {
        LCache->PrefetchPage(recordID.PageNo);
    } else if (!FLayout.FLargeRows && recordID.PageItemNo < FLayout.FRecordsPerPage) {
        LCache->Prefetch(recordID.PageNo, kPageHeaderSize + FLayout.SlotOffset(recordID.PageItemNo),
                         FLayout.FDiskRecordSize);
    }
}

void TVDBDiskRecordManager::ReadRecord(const TVDBRecordID& recordID,
                                       std::span<std::uint8_t> record,
                                       std::int32_t sessionID)
{
    // A small row is decoded from the pinned page itself: no copy of the stored row.
    TVDBPagePin pin;
    std::vector<std::uint8_t> large;
    // The pin and the vector are declared outside this call so that they outlive the decoding. The
    // codec also gets this manager: fetching a value item through it uses other page pins and
    // leaves FPartPage alone, so the row's bytes stay intact meanwhile.
    FCodec.ReadDiskRecord(StoredRow(recordID, sessionID, pin, large), record, *this);
}

// Answers false, instead of raising, for a page outside the map, an unused page or a page of
// another kind. For large rows the map alone decides and no page is read; for small ones the
// bitmap has the last word.
bool TVDBDiskRecordManager::IsRecordExists(const TVDBRecordID& recordID, std::int32_t sessionID)
{
    FSessionID = sessionID;
    if (recordID.PageNo < 0 || recordID.PageNo >= LMaps->PageCount()) {
        return false;
    }
    std::uint16_t count = kNoTableEntry;
    TVDBTablePageType kind = PT::tptRowStart;
    LMaps->GetPageTypeAndRecordCount(FSessionID, recordID.PageNo, count, kind);
    if (count == kNoTableEntry || kind != PT::tptRowStart) {
        return false;
    }
    if (FLayout.FLargeRows) {
        return recordID.PageItemNo == 0;
    }
    if (recordID.PageItemNo >= FLayout.FRecordsPerPage) {
        return false;
    }
    const TVDBPagePin page = RowPage(recordID.PageNo, false);
    return !TVDBRowPage(FLayout, page->Data()).IsFree(recordID.PageItemNo);
}

// Overwrites a row in place, so its record ID and its page links stay the same. It checks neither
// the slot's bitmap nor the end of the chain: the caller must have read the row first, as both
// update methods do, and must pass a full stored row.
void TVDBDiskRecordManager::WriteRow(const TVDBRecordID& recordID, std::span<const std::uint8_t> disk)
{
    if (!FLayout.FLargeRows) {
        const TVDBPagePin page = RowPage(recordID.PageNo, true);
        TVDBRowPage rows(FLayout, page->Data());
        const auto slot = rows.Slot(recordID.PageItemNo);
        std::copy(disk.begin(), disk.end(), slot.begin());
        return;
    }
    std::int32_t pageNo = recordID.PageNo;
    std::size_t done = 0;
    for (std::size_t i = 0; i < FLayout.LargeRowPageCount(); ++i) {
        const TVDBPagePin page = RowPage(pageNo, true);
        const std::size_t n = std::min(FPageDataSize, disk.size() - done);
        std::copy_n(disk.begin() + static_cast<std::ptrdiff_t>(done), n, page->Data().begin());
        done += n;
        pageNo = page->NextPageNo();
    }
}

void TVDBDiskRecordManager::UpdateRecord(std::span<std::uint8_t> record,
                                         const TVDBRecordID& recordID,
                                         std::int32_t sessionID,
                                         TVDBBLOBMemoryBlocks& blobs)
{
    // Checks the row (and reads its chain) before anything changes.
    const std::vector<std::uint8_t> old = ReadDiskRecord(recordID, sessionID);
    // The old copy still holds the references to the replaced value items, so they are removed
    // before the new row is encoded and written over it. After WriteRow the page no longer tells
    // which items the old row had.
    if (LDefs->HasVarLengthOrBLOBFields()) {
        FCodec.DeleteReplacedValueItems(old, record, *this);
    }
    FCodec.WriteDiskRecord(record, FDiskRecordBuffer, *this, blobs);
    WriteRow(recordID, FDiskRecordBuffer);
}

// Patches single fields in the stored bytes without running the row codec. No value item is stored
// or removed, and the other fields keep their stored references, so the given fields must be of
// fixed length.
void TVDBDiskRecordManager::UpdateFixedFields(const TVDBRecordID& recordID,
                                              std::int32_t sessionID,
                                              std::span<const std::size_t> fields,
                                              std::span<const TVDBVariant> values)
{
    {
        // The inner block ends the pin before WriteRow asks for the same page again for update. By
        // then the row has been copied into FDiskRecordBuffer, so nothing refers to the page any
        // more.
        TVDBPagePin pin;
        std::vector<std::uint8_t> large;
        const std::span<const std::uint8_t> stored = StoredRow(recordID, sessionID, pin, large);
        std::copy(stored.begin(), stored.end(), FDiskRecordBuffer.begin());
    }
    // Fields and values are paired by position and the shorter list decides: three fields with two
    // values change the first two fields only.
    for (std::size_t k = 0; k < fields.size() && k < values.size(); ++k) {
        VDBSetDiskFieldValue(*LDefs, FDiskRecordBuffer, fields[k], values[k]);
    }
    WriteRow(recordID, FDiskRecordBuffer);
}

// Reads the row first, which proves that it exists and keeps its value item references at hand,
// then removes the value items and finally the row itself.
void TVDBDiskRecordManager::DeleteRecord(const TVDBRecordID& recordID, std::int32_t sessionID)
{
    const std::vector<std::uint8_t> old = ReadDiskRecord(recordID, sessionID);
    if (FLayout.FLargeRows) {
        // The page numbers are gathered before the first page is removed, because each link is
        // stored in the page before it and would be gone with that page.
        const std::vector<std::int32_t> pages = RowPages(recordID, sessionID);
        if (LDefs->HasVarLengthOrBLOBFields()) {
            FCodec.DeleteValueItems(old, *this);
        }
        for (std::size_t i = 0; i < pages.size(); ++i) {
            RemovePage(pages[i], i == 0 ? PT::tptRowStart : PT::tptRowContinue);
        }
        return;
    }
    const std::uint16_t count = MapCount(recordID.PageNo, PT::tptRowStart);
    if (LDefs->HasVarLengthOrBLOBFields()) {
        FCodec.DeleteValueItems(old, *this);
    }
    // The last row takes its page with it, so the map does not keep a row-start page without rows.
    // With a count of 3 the slot is cleared instead and the count becomes 2.
    if (count <= 1) {
        RemovePage(recordID.PageNo, PT::tptRowStart);
        return;
    }
    const TVDBPagePin page = RowPage(recordID.PageNo, true);
    TVDBRowPage rows(FLayout, page->Data());
    const auto slot = rows.Slot(recordID.PageItemNo);
    // The slot is zeroed before it is marked free, so the old row's bytes do not stay behind on
    // the page.
    std::fill(slot.begin(), slot.end(), std::uint8_t{0});
    rows.SetFree(recordID.PageItemNo, true);
    LMaps->SetTablePageEntry(FSessionID, recordID.PageNo, PT::tptRowStart,
                             static_cast<std::uint16_t>(count - 1));
}

// Lists the pages a row occupies, in chain order. For a small row this is just its page, returned
// without any check; for a large row the map entry, each link and each page header are checked on
// the way.
std::vector<std::int32_t> TVDBDiskRecordManager::RowPages(const TVDBRecordID& recordID,
                                                          std::int32_t sessionID)
{
    FSessionID = sessionID;
    if (!FLayout.FLargeRows) {
        return {recordID.PageNo};
    }
    const std::uint16_t count = MapCount(recordID.PageNo, PT::tptRowStart);
    if (count != 1) {
        VDBRaise(
            kErrLargeRowRecordCount,
            "Error - invalid page record count. TableName = '%s', PageRecordCount = %d, RecordsPerPage = %d",
            {VDBNameText(FTableName), int{count}, 1});
    }
    std::vector<std::int32_t> pages;
    std::int32_t pageNo = recordID.PageNo;
    for (std::size_t i = 0; i < FLayout.LargeRowPageCount(); ++i) {
        if (pageNo < 0) {
            RaiseLoad(kErrLoadRecordFromDisk, recordID);
        }
        pages.push_back(pageNo);
        pageNo = RowPage(pageNo, false)->NextPageNo();
    }
    return pages;
}

// Fills in the row at the given slot and reports success. Without a slot it returns false and
// leaves info untouched, so GetRecordBuffer can call it for each page it tries.
bool TVDBDiskRecordManager::ReadAt(TVDBNavigationInfo& info,
                                   std::int32_t pageNo,
                                   std::optional<std::size_t> slot)
{
    if (!slot) {
        return false;
    }
    info.RecordID = {pageNo, static_cast<std::uint16_t>(*slot)};
    ReadRecord(info.RecordID, info.RecordBuffer, FSessionID);
    info.GetRecordResult = TVDBGetRecordResult::grrOK;
    return true;
}

// Moves one row from the position in info, or fetches the current row. The search starts on the
// row's own page, then follows the row-start pages of the map. A mode other than grmCurrent and
// grmNext is treated as a step backwards.
void TVDBDiskRecordManager::GetRecordBuffer(TVDBNavigationInfo& info, std::int32_t sessionID)
{
    FSessionID = sessionID;
    const bool forward = info.GetRecordMode == TVDBGetRecordMode::grmNext;
    if (info.GetRecordMode == TVDBGetRecordMode::grmCurrent) {
        ReadRecord(info.RecordID, info.RecordBuffer, sessionID);
        info.GetRecordResult = TVDBGetRecordResult::grrOK;
        return;
    }
    // Looks for a used slot on one page, starting after from, or at the page's edge if from is
    // empty. From slot 5, a forward step searches from 6 on and a backward step passes 5 as the
    // bound to stay below; FRecordsPerPage is the bound for a whole page. A large row's page has
    // one row, so a set from means nothing is left there.
    auto slotIn = [&](std::int32_t no, std::optional<std::size_t> from) -> std::optional<std::size_t> {
        if (FLayout.FLargeRows) {
            return from ? std::nullopt : std::optional<std::size_t>(0);
        }
        const TVDBPagePin page = RowPage(no, false);
        const TVDBRowPage rows(FLayout, page->Data());
        if (forward) {
            return rows.NextUsed(from ? *from + 1 : 0);
        }
        return rows.PriorUsed(from ? *from : FLayout.FRecordsPerPage);
    };
    auto nextPage = [&](std::int32_t no) {
        return forward ? LMaps->GetNextRowBeginPageNo(FSessionID, no)
                       : LMaps->GetPriorRowBeginPageNo(FSessionID, no);
    };
    std::int32_t pageNo = kNoPage;
    const bool fromEnd = forward ? info.FirstPosition : info.LastPosition;
    if (fromEnd) {
        pageNo =
            forward ? LMaps->GetFirstRowBeginPageNo(FSessionID) : LMaps->GetLastRowBeginPageNo(FSessionID);
    } else {
        pageNo = info.RecordID.PageNo;
        // The slot in info.RecordID does not itself have to be in use, as only its neighbours are
        // searched. Its page must still be a row page of this table, or the header check raises.
        if (ReadAt(info, pageNo, slotIn(pageNo, std::optional<std::size_t>(info.RecordID.PageItemNo)))) {
            return;
        }
        pageNo = nextPage(pageNo);
    }
    // Every row-start page holds a row; one that does not is skipped all the same. Each step moves to a
    // later (earlier) page, so the walk ends.
    while (pageNo != kNoPage) {
        if (ReadAt(info, pageNo, slotIn(pageNo, std::nullopt))) {
            return;
        }
        pageNo = nextPage(pageNo);
    }
    info.GetRecordResult = forward ? TVDBGetRecordResult::grrEOF : TVDBGetRecordResult::grrBOF;
}

namespace {

constexpr std::size_t kCacheLine = 64;

// Asks the processor to fetch bytes of a page's data area into its caches (a hint; nothing is read),
// up to count lines from offset at; returns the offset after them.
std::size_t Prefetch(std::span<const std::uint8_t> page, std::size_t at, std::size_t count) noexcept
{
    // Offsets here count from the data area, not from the page start. Callers hand the returned
    // offset back in to continue where the last portion ended.
    const std::span<const std::uint8_t> bytes = page.subspan(kPageHeaderSize);
    for (; at < bytes.size() && count > 0; at += kCacheLine, --count) {
        __builtin_prefetch(bytes.data() + at);
    }
    return at;
}

} // namespace

std::size_t TVDBDiskRecordManager::PrefetchStep() const noexcept
{
    // All of a page's lines while its rows are stepped through, not at once: the processor holds only
    // so many misses in flight.
    const std::size_t lines = (FPageDataSize + kCacheLine - 1) / kCacheLine;
    // Both divisions round up, so the steps of a full page cover it. With 4000 data bytes there
    // are 63 lines; for 10 rows per page that makes (63 + 9) / 10 = 7 lines per step, and ten
    // steps reach 70. The max only guards the division against zero.
    return (lines + FLayout.FRecordsPerPage - 1) / std::max<std::size_t>(FLayout.FRecordsPerPage, 1);
}

TVDBRowWalk::TVDBRowWalk() = default;
TVDBRowWalk::~TVDBRowWalk() = default;

// Gives up pins and mappings but keeps the position, so the next NextRow fetches the page of
// FRecordID again and goes on after that row. The spans are cleared before the windows are
// unmapped, since they may point into them. The run end of -1 forces a new run, while the ring's
// frames stay allocated.
void TVDBRowWalk::Release() noexcept
{
    FPage.Release();
    FAhead.Release();
    FCurrent = {};
    FAheadPage = {};
    FRunEnd = -1;
    FRow = {};
    FMappedNos.clear();
    FMapped.clear();
    for (TVDBFileWindow& window : FWindows) {
        window.Unmap();
    }
}

// Searches the frames, then the mapped pages. FMappedNos must be ascending for the binary search,
// and FMapped holds the bytes at the same index. An empty result means the page is in neither, and
// the caller has to pin it.
std::span<std::uint8_t> TVDBRowWalk::RingPage(std::int32_t pageNo) const noexcept
{
    for (const std::unique_ptr<TVDBPage>& frame : FRing) {
        if (frame->FPageNo == pageNo) {
            return frame->Buffer();
        }
    }
    const auto mapped = std::lower_bound(FMappedNos.begin(), FMappedNos.end(), pageNo);
    if (mapped != FMappedNos.end() && *mapped == pageNo) {
        return FMapped[static_cast<std::size_t>(mapped - FMappedNos.begin())];
    }
    return {};
}

// Forgets the pages of the last run but spares the frame the walk is standing on, which is
// recognised by its buffer address. The file windows are not unmapped here, because FCurrent may
// lie in one of them.
void TVDBRowWalk::DropRun() noexcept
{
    for (const std::unique_ptr<TVDBPage>& frame : FRing) {
        if (frame->Buffer().data() != FCurrent.data()) {
            frame->FPageNo = kNoPage;
        }
    }
    FMappedNos.clear();
    FMapped.clear();
}

bool TVDBDiskRecordManager::MapRun(TVDBRowWalk& walk, const TVDBPageRequest& request)
{
    walk.DropRun();
    // Leaves in FMappedNos the pages that have to come from the file. A refusal here concerns this
    // run only: unlike a failed mapping below, it does not set FMapRefused, so the next run may
    // try again.
    if (!LCache->FileRun(FSessionID, walk.FRun, request, walk.FMappedNos)) {
        walk.FMappedNos.clear();
        return false;
    }
    if (walk.FMappedNos.empty()) {
        return true; // the cache holds every page
    }
    // The window of the run before may hold the walk's page: the other one takes this run.
    TVDBFileWindow& window = walk.FWindows[walk.FWindows[0].Holds(walk.FCurrent.data()) ? 1 : 0];
    walk.FMapped.resize(walk.FMappedNos.size());
    bool mapped = false;
    try {
        mapped = LPageManager->DirectMapPages(walk.FMappedNos, request.StateType, window, walk.FMapped);
    } catch (const EVDBException&) {
        mapped = false; // read into frames then (a read that fails there too leaves each page to itself)
    }
    // Half-set lists would make RingPage return pages that were not mapped, so both are cleared
    // before the caller falls back to reading.
    if (!mapped) {
        walk.FMappedNos.clear();
        walk.FMapped.clear();
        walk.FMapRefused = true; // the rest of the walk reads into frames
    }
    return mapped;
}

// Returns the bytes of a row page from a frame, a mapped window or a pin in the cache; only the
// last case sets pin. The page's header is not checked here. Pages must be asked for in ascending
// order, as a run is replaced once the walk reaches its end.
std::span<std::uint8_t>
TVDBDiskRecordManager::StablePage(TVDBRowWalk& walk, std::int32_t pageNo, TVDBPagePin& pin)
{
    if (pageNo >= walk.FRunEnd) {
        // The next run: this page and the row-start pages after it, those the cache does not hold read
        // with one call into the ring's frames (the walk's own page kept) or the cache's free room, or
        // mapped in place once the cache has been found full.
        // A mapped run is longer: it needs no frames, and its system calls are the larger part.
        const bool map = !walk.FRing.empty() && !walk.FMapRefused;
        const std::size_t runPages = map ? kMapRunPages : kRunPages;
        const std::size_t runSpan = map ? TVDBCache::kMaxMapRun : TVDBCache::kMaxReadRun;
        walk.FRun.clear();
        // Two limits apply: the number of pages, and the distance in page numbers from the first.
        // If runSpan were 64, a run starting at page 100 would take no page beyond 163, however
        // few row-start pages lie between. The first page has distance 0, so the run is not empty.
        for (std::int32_t no = pageNo;
             no != kNoPage && walk.FRun.size() < runPages && static_cast<std::size_t>(no - pageNo) < runSpan;
             no = LMaps->GetNextRowBeginPageNo(FSessionID, no)) {
            walk.FRun.push_back(no);
        }
        TVDBPageRequest request;
        request.State = FState;
        request.StateType = TVDBDBStateType::dbstRow;
        if (!map || !MapRun(walk, request)) {
            walk.DropRun();
            // As many as the frames hold.
            const auto beyond = std::find_if(walk.FRun.begin(), walk.FRun.end(), [&](std::int32_t no) {
                return static_cast<std::size_t>(no - pageNo) >= TVDBCache::kMaxReadRun;
            });
            // A list made for mapping may be longer than the frames can take. It is ascending, so
            // cutting at the first page beyond the span keeps a valid beginning, and the pages cut
            // off start the next run.
            walk.FRun.erase(beyond, walk.FRun.end());
            walk.FRun.resize(std::min(walk.FRun.size(), kRunPages));
            // The ring has one frame more than a run has pages: the frame under the walk's current
            // page is left out, and the others are still enough for a full run. While there is no
            // ring, count is 0 and pages can only go into the cache.
            std::array<TVDBPage*, kRunPages + 1> frames{};
            std::size_t count = 0;
            for (const std::unique_ptr<TVDBPage>& frame : walk.FRing) {
                if (frame->Buffer().data() != walk.FCurrent.data()) {
                    frames[count++] = frame.get();
                }
            }
            bool framesShort = false;
            (void)LCache->ReadRun(FSessionID, walk.FRun, request, std::span(frames.data(), count),
                                  framesShort);
            if (framesShort && walk.FRing.empty()) {
                // The cache is full: this run's pages that did not fit and the runs after it go to the
                // ring (made only now, so that a scan of what the cache holds needs none).
                for (std::size_t k = 0; k <= kRunPages; ++k) {
                    walk.FRing.push_back(std::make_unique<TVDBPage>(LPageManager->PageSize()));
                    frames[k] = walk.FRing.back().get();
                }
                (void)LCache->ReadRun(FSessionID, walk.FRun, request, std::span(frames.data(), kRunPages + 1),
                                      framesShort);
            }
        }
        // Taken from the shortened list, so pages that were cut off count as beyond the run. Page
        // numbers skipped in between are not row-start pages, and the walk does not ask for them.
        walk.FRunEnd = walk.FRun.back() + 1;
    }
    // A page of the run that is in neither place is in the cache, or could not be read with the
    // run. Pinning it singly covers both cases, and an unreadable page then raises for itself
    // alone.
    if (const std::span<std::uint8_t> bytes = walk.RingPage(pageNo); !bytes.empty()) {
        return bytes;
    }
    pin = GetPage(pageNo, false, TVDBDBStateType::dbstRow);
    return pin.Page().Buffer();
}

void TVDBDiskRecordManager::ReadAhead(TVDBRowWalk& walk, std::int32_t pageNo)
{
    // The next page's bytes travel while this page's rows are read. A page that cannot be read now
    // raises when the walk reaches it, as without the read-ahead.
    // Within the last run its list is the map's (the table is as it was when the list was made).
    const auto inRun = std::lower_bound(walk.FRun.begin(), walk.FRun.end(), pageNo);
    // With a run of 10, 12 and 15, page 12 is followed by 15 straight from the list, while page 15
    // needs the map. The comparison with FRunEnd keeps an old list from being used after a change
    // has reset the run.
    walk.FAheadNo =
        pageNo < walk.FRunEnd && inRun != walk.FRun.end() && *inRun == pageNo && inRun + 1 != walk.FRun.end()
            ? *(inRun + 1)
            : LMaps->GetNextRowBeginPageNo(FSessionID, pageNo);
    if (walk.FAheadNo == kNoPage) {
        return;
    }
    try {
        walk.FAheadPage = StablePage(walk, walk.FAheadNo, walk.FAhead);
        walk.FAheadPrefetched = Prefetch(walk.FAheadPage, 0, PrefetchStep());
    } catch (const EVDBException&) {
        // An empty FAheadPage makes NextRow look up the following page itself and fetch it again,
        // and there the error reaches the caller.
        walk.FAhead.Release();
        walk.FAheadPage = {};
    }
}

// Moves the walk to its next row and sets FRecordID and FRow. The row's bytes are valid until the
// next call or Release. With unchanged the caller states that the table is as it was at the last
// call, so pages are kept; stable permits runs and read-ahead. Once the end is reached, further
// calls return false.
bool TVDBDiskRecordManager::NextRow(TVDBRowWalk& walk, bool unchanged, bool stable, std::int32_t sessionID)
{
    FSessionID = sessionID;
    if (walk.FDone) {
        return false;
    }
    walk.FRow = {};
    std::int32_t pageNo = kNoPage;
    std::size_t from = 0;
    // After a change, both the page fetched ahead and the list of the run may be out of date, so
    // they are dropped and the map is asked again. Large rows are read through ReadDiskRecord and
    // use neither.
    if (!unchanged || FLayout.FLargeRows) {
        walk.FAhead.Release();
        walk.FAheadPage = {};
        walk.FRunEnd = -1;
    }
    if (!walk.FStarted) {
        walk.FPage.Release();
        walk.FCurrent = {};
        pageNo = LMaps->GetFirstRowBeginPageNo(FSessionID);
    } else {
        pageNo = walk.FRecordID.PageNo;
        // The walk resumes behind its last row: after slot 4 the search starts at slot 5. A large
        // row has no slots, so 1 stands for a row already returned and sends the loop to the next
        // row-start page.
        from = FLayout.FLargeRows ? 1 : std::size_t{walk.FRecordID.PageItemNo} + 1;
        if (!unchanged) {
            walk.FPage.Release();
            walk.FCurrent = {};
        }
    }
    // As GetRecordBuffer: a row-start page without a row is skipped; each step moves to a later page.
    while (pageNo != kNoPage) {
        if (FLayout.FLargeRows) {
            walk.FPage.Release();
            walk.FCurrent = {};
            if (from == 0) {
                walk.FRecordID = {pageNo, 0};
                walk.FLargeRow = ReadDiskRecord(walk.FRecordID, sessionID);
                walk.FRow = walk.FLargeRow;
                walk.FStarted = true;
                return true;
            }
            pageNo = LMaps->GetNextRowBeginPageNo(FSessionID, pageNo);
            from = 0;
            continue;
        }
        if (walk.FCurrent.empty()) {
            std::size_t prefetched = 0;
            if (!walk.FAheadPage.empty() && walk.FAheadNo == pageNo) {
                // The header check was left out when the page was fetched ahead, so a bad page
                // raises only when the walk reaches it. The pin that moves over may be empty, if
                // the page lies in a frame or window.
                CheckHeader(walk.FAheadPage, pageNo, kPageTypeRows);
                walk.FPage = std::move(walk.FAhead);
                walk.FCurrent = walk.FAheadPage;
                prefetched = walk.FAheadPrefetched;
            } else {
                walk.FAhead.Release();
                if (stable) {
                    walk.FCurrent = StablePage(walk, pageNo, walk.FPage);
                    CheckHeader(walk.FCurrent, pageNo, kPageTypeRows);
                } else {
                    walk.FPage = RowPage(pageNo, false);
                    walk.FCurrent = walk.FPage.Page().Buffer();
                }
            }
            // The page is now the current one. Left set, the span would make the end of this page
            // look like a step to FAheadNo, which may still be this same page, whenever ReadAhead
            // does not replace it.
            walk.FAheadPage = {};
            (void)Prefetch(walk.FCurrent, prefetched, SIZE_MAX);
            if (stable) {
                ReadAhead(walk, pageNo);
            }
        }
        // FCurrent covers the whole page including its header, as CheckHeader needs it, while the
        // slot bitmap and the rows are addressed from the data area.
        TVDBRowPage rows(FLayout, walk.FCurrent.subspan(kPageHeaderSize));
        if (const std::optional<std::size_t> slot = rows.NextUsed(from)) {
            walk.FRecordID = {pageNo, static_cast<std::uint16_t>(*slot)};
            walk.FRow = rows.Slot(*slot);
            walk.FStarted = true;
            // Each returned row requests a further portion of the next page, so that page's bytes
            // have been asked for by about the time this one is used up.
            if (!walk.FAheadPage.empty()) {
                walk.FAheadPrefetched = Prefetch(walk.FAheadPage, walk.FAheadPrefetched, PrefetchStep());
            }
            return true;
        }
        // Leaving the page first frees its pin, and the empty FCurrent makes the next round fetch
        // a page and allows a new run to reuse the frame.
        walk.FPage.Release();
        walk.FCurrent = {};
        if (!walk.FAheadPage.empty()) {
            pageNo = walk.FAheadNo; // the map's next row-start page, looked up when this one was reached
        } else {
            pageNo = LMaps->GetNextRowBeginPageNo(FSessionID, pageNo);
        }
        from = 0;
    }
    walk.FDone = true;
    walk.FLargeRow.clear();
    return false;
}

// Numbers rows from 1 in walk order: the rows on earlier pages plus the used slots on this page up
// to and including the row's own. With 20 rows before the page and slots 0, 1 and 3 in use, slot 3
// is row 23. A large row is alone on its page and just adds 1.
std::uint64_t TVDBDiskRecordManager::GetRecNoByRecordID(const TVDBRecordID& recordID, std::int32_t sessionID)
{
    FSessionID = sessionID;
    const std::int64_t before = LMaps->GetRecNoByRecordID(sessionID, recordID.PageNo, 0);
    auto recNo = static_cast<std::uint64_t>(std::max<std::int64_t>(before, 0));
    if (FLayout.FLargeRows) {
        return recNo + 1;
    }
    const TVDBPagePin page = RowPage(recordID.PageNo, false);
    const TVDBRowPage rows(FLayout, page->Data());
    for (std::size_t i = 0; i <= recordID.PageItemNo && i < FLayout.FRecordsPerPage; ++i) {
        recNo += rows.IsFree(i) ? 0 : 1;
    }
    return recNo;
}

std::optional<TVDBRecordID> TVDBDiskRecordManager::GetRecordIDByRecNo(std::uint64_t recNo,
                                                                      std::int32_t sessionID)
{
    FSessionID = sessionID;
    std::int32_t pageNo = kNoPage;
    std::uint16_t index = 0;
    // The reverse of GetRecNoByRecordID. The maps count from 0, so row 23 is looked up as 22. Zero
    // is turned away first, as subtracting 1 from it would wrap around.
    if (recNo == 0 ||
        !LMaps->GetRecordIDByRecNo(sessionID, static_cast<std::int64_t>(recNo - 1), pageNo, index)) {
        return std::nullopt;
    }
    if (FLayout.FLargeRows) {
        return TVDBRecordID{pageNo, 0};
    }
    // index counts used slots on the page.
    const TVDBPagePin page = RowPage(pageNo, false);
    const TVDBRowPage rows(FLayout, page->Data());
    std::size_t seen = 0;
    for (auto slot = rows.NextUsed(0); slot; slot = rows.NextUsed(*slot + 1)) {
        // In the example of 20 earlier rows and used slots 0, 1 and 3, row 23 has index 2 and the
        // third used slot is 3. If the page has fewer used slots than the map implied, the result
        // is empty.
        if (seen++ == index) {
            return TVDBRecordID{pageNo, static_cast<std::uint16_t>(*slot)};
        }
    }
    return std::nullopt;
}

// Writes the header and the stored bytes of one value and returns the reference to it. A small
// item shares a page with others and is found by its item ID; a larger one gets a chain of its own
// pages and item number 0. The pages belong to the session in FSessionID, which the calling
// operation has set.
TVDBRecordID TVDBDiskRecordManager::StoreValueItem(const TVDBValueItemHeader& header,
                                                   std::span<const std::uint8_t> stored,
                                                   bool isBLOB)
{
    std::array<std::uint8_t, TVDBValueItemHeader::kSize> headerBytes{};
    header.Encode(headerBytes);
    const std::size_t itemSize = TVDBValueItemHeader::kSize + stored.size();
    const TVDBTablePageType type = ItemType(isBLOB);
    if (VDBIsSmallValueItem(itemSize, FPageDataSize)) {
        std::uint16_t count = 0;
        TVDBPagePin page =
            LMaps->GetPageForAddingNewData(FSessionID, type, count, static_cast<std::uint32_t>(itemSize + 4));
        // Stays 0 for a page created here, so the lookup below relies on Create giving its first
        // item the ID 0. On an existing page AddItem assigns the ID.
        std::uint16_t itemID = 0;
        std::optional<TVDBValueItemPage> items;
        if (count == kNoTableEntry) {
            Format(page.Page(), kPageTypeValueItems, FTableID);
            const auto data = page->Data();
            std::fill(data.begin(), data.end(), std::uint8_t{0});
            items.emplace(TVDBValueItemPage::Create(data, itemSize));
        } else {
            if (page->PageType() != kPageTypeValueItems || page->ObjectID() != FTableID) {
                VDBRaise(kErrInvalidPageType,
                         "Error - invalid page type = %d, table name = '%s', pageNo = %d",
                         {int{page->PageType()}, VDBNameText(FTableName), page->FPageNo});
            }
            items.emplace(page->Data());
            itemID = items->AddItem(itemSize);
        }
        // The ID goes into the reference, but ItemBytes takes an index, so the ID is looked up
        // even right after adding the item.
        const auto target = items->ItemBytes(*items->FindItem(itemID));
        std::copy(headerBytes.begin(), headerBytes.end(), target.begin());
        std::copy(stored.begin(), stored.end(), target.begin() + TVDBValueItemHeader::kSize);
        // For value pages the map entry holds the free bytes left, not a count of items. It is
        // written after the item has been added, so the next search for room sees what remains.
        // Chain pages are booked with 0 and offer no room.
        LMaps->SetTablePageEntry(FSessionID, page->FPageNo, type,
                                 static_cast<std::uint16_t>(items->FreeSpace()));
        return {page->FPageNo, itemID};
    }
    const std::size_t pages = VDBChainPageCount(itemSize, FPageDataSize);
    TVDBPagePin current = AddPage(type);
    const std::int32_t firstNo = current->FPageNo;
    std::size_t done = 0; // bytes of header and stored bytes written
    for (std::size_t i = 0; i < pages; ++i) {
        Format(current.Page(), kPageTypeValueChain, FTableID);
        const auto data = current->Data();
        std::fill(data.begin(), data.end(), std::uint8_t{0});
        std::size_t at = 0;
        // Only the first page starts with the header. If the header had 20 bytes, a value of 9000
        // bytes would fill pages of 4000 with 20 + 3980, 4000 and 1020 bytes. Since done also
        // counts the header, its size is subtracted to get the position in stored.
        if (done < TVDBValueItemHeader::kSize) {
            std::copy(headerBytes.begin(), headerBytes.end(), data.begin());
            at = done = TVDBValueItemHeader::kSize;
        }
        const std::size_t n = std::min(FPageDataSize - at, itemSize - done);
        std::copy_n(stored.begin() + static_cast<std::ptrdiff_t>(done - TVDBValueItemHeader::kSize), n,
                    data.begin() + static_cast<std::ptrdiff_t>(at));
        done += n;
        LMaps->SetTablePageEntry(FSessionID, current->FPageNo, type, 0);
        if (i + 1 < pages) {
            TVDBPagePin next = AddPage(type);
            current->SetNextPageNo(next->FPageNo);
            current = std::move(next);
        }
    }
    return {firstNo, 0};
}

// Checks the size in the header before it is used to count pages or reserve memory, so a damaged
// value raises an error instead of causing a huge allocation.
std::int64_t TVDBDiskRecordManager::ChainStoredSize(const TVDBPage& first) const
{
    const TVDBValueItemHeader header =
        TVDBValueItemHeader::Decode(first.Data().first<TVDBValueItemHeader::kSize>());
    if (header.StoredSize > kMaxStoredSize) {
        VDBRaise(kErrValueChainDataSize,
                 "Error reading row data - invalid DataSize. DataSize = %d, CompressedSize = %d, TableName = "
                 "'%s', "
                 "PageNo = %d",
                 {header.UncompressedSize, header.StoredSize, VDBNameText(FTableName), first.FPageNo});
    }
    return header.StoredSize;
}

// Returns the bytes as they are stored, and the decoded header through the parameter. The page is
// fetched without a type check, because its type decides between a shared item page and a chain;
// the owner is checked here instead.
std::vector<std::uint8_t>
TVDBDiskRecordManager::ReadValueItem(const TVDBRecordID& reference, bool isBLOB, TVDBValueItemHeader& header)
{
    const TVDBPagePin page = GetPage(reference.PageNo, false, ItemUse(isBLOB));
    if (page->ObjectID() != FTableID) {
        VDBRaise(kErrRowPageOwner,
                 "Error - page belongs to another object. ObjectID = %d, table name = '%s', pageNo = %d",
                 {page->ObjectID(), VDBNameText(FTableName), reference.PageNo});
    }
    if (page->PageType() == kPageTypeValueItems) {
        TVDBValueItemPage items(page->Data());
        const auto index = items.FindItem(reference.PageItemNo);
        if (!index) {
            RaiseLoad(kErrValueItemNotFound, reference);
        }
        const auto bytes = items.ItemBytes(*index);
        header = TVDBValueItemHeader::Decode(bytes.first<TVDBValueItemHeader::kSize>());
        // The space the page gives the item must match the size in its own header exactly;
        // otherwise one of the two is damaged and the bytes cannot be cut correctly.
        if (header.StoredSize != static_cast<std::int64_t>(bytes.size() - TVDBValueItemHeader::kSize)) {
            VDBRaise(
                kErrValueChainDataSize,
                "Error reading row data - invalid DataSize. DataSize = %d, CompressedSize = %d, TableName = "
                "'%s', PageNo = %d",
                {header.UncompressedSize, header.StoredSize, VDBNameText(FTableName), reference.PageNo});
        }
        return {bytes.begin() + TVDBValueItemHeader::kSize, bytes.end()};
    }
    if (page->PageType() != kPageTypeValueChain) {
        VDBRaise(kErrInvalidPageType, "Error - invalid page type = %d, table name = '%s', pageNo = %d",
                 {int{page->PageType()}, VDBNameText(FTableName), reference.PageNo});
    }
    const std::int64_t storedSize = ChainStoredSize(page.Page());
    header = TVDBValueItemHeader::Decode(page->Data().first<TVDBValueItemHeader::kSize>());
    // The whole chain is walked and checked for length and loops before memory is reserved, at the
    // price of visiting its pages twice.
    const std::vector<std::int32_t> chain = ValueItemPages(reference, isBLOB, FSessionID);
    const std::size_t total = TVDBValueItemHeader::kSize + static_cast<std::size_t>(storedSize);
    std::vector<std::uint8_t> stored;
    stored.reserve(static_cast<std::size_t>(storedSize));
    std::size_t done = 0;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const TVDBPagePin chainPage = CheckedPage(chain[i], false, ItemUse(isBLOB), kPageTypeValueChain);
        const auto data = chainPage->Data();
        const std::size_t start = i == 0 ? TVDBValueItemHeader::kSize : 0;
        // The limit is the smaller of the page's room and what is left of the item, with done
        // counting the header as well. For 9020 bytes in all, a header of 20 and pages of 4000,
        // the rounds take 3980, 4000 and 1020 bytes.
        const std::size_t n = std::min(FPageDataSize - start, total - done - start);
        stored.insert(stored.end(), data.begin() + static_cast<std::ptrdiff_t>(start),
                      data.begin() + static_cast<std::ptrdiff_t>(start + n));
        done += start + n;
    }
    return stored;
}

// Lists the pages behind a value reference. A page that is not a chain page is returned alone,
// without an owner check. For a chain, the header of the first page gives the number of links to
// follow.
std::vector<std::int32_t>
TVDBDiskRecordManager::ValueItemPages(const TVDBRecordID& reference, bool isBLOB, std::int32_t sessionID)
{
    FSessionID = sessionID;
    const TVDBPagePin page = GetPage(reference.PageNo, false, ItemUse(isBLOB));
    if (page->PageType() != kPageTypeValueChain) {
        return {reference.PageNo};
    }
    const std::size_t total =
        TVDBValueItemHeader::kSize + static_cast<std::size_t>(ChainStoredSize(page.Page()));
    const std::size_t count = VDBChainPageCount(total, FPageDataSize);
    // A chain longer than the file, or one that comes back to a page, is damaged: found before any
    // value bytes are gathered.
    if (count > static_cast<std::size_t>(std::max(LPageManager->GetPageCount(), 0))) {
        RaiseLoad(kErrValueChainDataSize, reference);
    }
    std::vector<std::int32_t> pages;
    std::unordered_set<std::int32_t> seen;
    std::int32_t pageNo = reference.PageNo;
    for (std::size_t i = 0; i < count; ++i) {
        // Covers a chain that ends too early and one that returns to a page already listed; insert
        // reports false for the second.
        if (pageNo < 0 || !seen.insert(pageNo).second) {
            RaiseLoad(kErrValueChainDataSize, reference);
        }
        pages.push_back(pageNo);
        pageNo = CheckedPage(pageNo, false, ItemUse(isBLOB), kPageTypeValueChain)->NextPageNo();
    }
    return pages;
}

// Removes a chain with all its pages, or one item from a shared page. The page type is copied out
// and the pin released first, so that no pin of this method remains on a page that RemovePage
// takes away.
void TVDBDiskRecordManager::DeleteValueItem(const TVDBRecordID& reference, bool isBLOB)
{
    const TVDBTablePageType type = ItemType(isBLOB);
    std::uint16_t pageType = 0;
    {
        const TVDBPagePin page = GetPage(reference.PageNo, false, ItemUse(isBLOB));
        if (page->ObjectID() != FTableID) {
            VDBRaise(kErrRowPageOwner,
                     "Error - page belongs to another object. ObjectID = %d, table name = '%s', pageNo = %d",
                     {page->ObjectID(), VDBNameText(FTableName), reference.PageNo});
        }
        pageType = page->PageType();
    }
    if (pageType == kPageTypeValueChain) {
        // The list is complete before the loop removes its first page, as following the links
        // needs the pages still in place.
        for (const std::int32_t pageNo : ValueItemPages(reference, isBLOB, FSessionID)) {
            RemovePage(pageNo, type);
        }
        return;
    }
    if (pageType != kPageTypeValueItems) {
        VDBRaise(kErrInvalidPageType, "Error - invalid page type = %d, table name = '%s', pageNo = %d",
                 {int{pageType}, VDBNameText(FTableName), reference.PageNo});
    }
    std::size_t count = 0;
    {
        const TVDBPagePin changed = GetPage(reference.PageNo, true, ItemUse(isBLOB));
        TVDBValueItemPage items(changed->Data());
        const auto index = items.FindItem(reference.PageItemNo);
        count = items.ItemCount();
        if (!index) {
            VDBRaise(kErrDeleteValueItem,
                     "Error deleting record - cannot delete blob item. TableName = '%s', FieldName = '%s', "
                     "PageNo = "
                     "%d, PageItemNo = %d, ItemCount = %d",
                     {VDBNameText(FTableName), "", reference.PageNo, int{reference.PageItemNo}, count});
        }
        // While other items remain, only this one is deleted and the map gets the new free space.
        // The last item falls through: the block ends the pin, and the page is removed as a whole,
        // as DeleteRecord does with the last row of a page.
        if (count > 1) {
            items.DeleteItem(*index);
            LMaps->SetTablePageEntry(FSessionID, reference.PageNo, type,
                                     static_cast<std::uint16_t>(items.FreeSpace()));
            return;
        }
    }
    RemovePage(reference.PageNo, type);
}
