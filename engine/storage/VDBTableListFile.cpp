// The table catalog file, its header counters and the table-state slots.
#include "engine/storage/VDBTableListFile.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <random>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBCache.h"
#include "engine/storage/VDBDiskEngine.h"
#include "engine/storage/VDBInternalDBFile.h"

namespace {

// Keeps the table catalog in memory and writes it back whole, while a small state record per table
// lives in a slot of separate state pages. Load brings in entries, names and comments when the
// header's State has moved on, and rebuilds the map of used slots from the entries' addresses.
// Creating, deleting, renaming or commenting a table edits the parallel lists under FLock and then
// runs Save, which raises State so that other handles read again. UpdateTableItem changes memory
// only and leaves the saving to its caller. State records bypass Save and go straight to their
// pages.
constexpr std::int32_t kErrCatalogNameClash = 13131;

} // namespace

// If LockTablesList raises, the object was never built and the destructor does not run, so a lock
// that was not taken is not given back.
TVDBTablesListLock::TVDBTablesListLock(TVDBDiskPageManager& pages, std::int32_t errorCode) : LPages(pages)
{
    pages.LockTablesList(errorCode);
}

TVDBTablesListLock::~TVDBTablesListLock()
{
    LPages.UnlockTablesList();
}

// Only opens the internal file. The entries stay empty until the first Load, because FLoaded
// starts as false.
TVDBTableListFile::TVDBTableListFile(TVDBDiskPageManager& pages, TVDBCache& cache, std::int32_t firstPageNo)
    : LPages(pages), LCache(cache),
      FFile(std::make_unique<TVDBInternalDBFile>(pages, &cache, false, false, -1, kPageTypeTablesList))
{
    FFile->OpenFile(firstPageNo);
}

// Defined here because the header only forward-declares TVDBInternalDBFile, and the unique_ptr
// needs the complete type to delete it.
TVDBTableListFile::~TVDBTableListFile() = default;

std::size_t TVDBTableListFile::SlotsPerPage() const noexcept
{
    return LPages.PageSize() / TVDBTableState::kSize;
}

void TVDBTableListFile::Load(std::int32_t sessionID)
{
    std::lock_guard guard(FLock);
    const TVDBTLHeader header = LPages.ReadTLHeader();
    // FLoaded is needed beside the comparison: before the first read FLoadedState is 0, which
    // could equal the header's State by chance.
    if (FLoaded && header.State == FLoadedState) {
        return;
    }
    FFile->ReadFile(sessionID, TVDBDBStateType::dbstAll, header.State);
    // Decoded into a local first, so a raise while decoding leaves the entries in FData as they
    // were.
    TVDBTableListData data = TVDBTableListData::Decode(FFile->DataStream(), header.TableCount);
    FData = std::move(data);
    RebuildStateMap();
    // Recorded only after the map was rebuilt. If RebuildStateMap raises, the states still differ
    // and the next Load reads the file again.
    FLoadedState = header.State;
    FLoaded = true;
}

void TVDBTableListFile::Save(std::int32_t sessionID)
{
    std::lock_guard guard(FLock);
    TVDBTLHeader header = LPages.ReadTLHeader();
    FFile->DataStream() = FData.Encode();
    // With State 7 in the header this save writes 8, and a handle that loaded under 7 sees the
    // difference at its next Load.
    header.State = header.State + 1;
    header.TableCount = static_cast<std::uint32_t>(FData.Items.size());
    // Counts the state pages as they are now, so a slot has to be allocated or freed before Save
    // for the header to match.
    header.StatePageCount = static_cast<std::uint32_t>(FStatePages.size());
    FFile->WriteFile(sessionID, TVDBDBStateType::dbstAll, header.State);
    LPages.WriteTLHeader(header);
    // Our own write must not look like a foreign change, or the next Load would read back what is
    // already in memory.
    FLoadedState = header.State;
}

// Works in two passes: the first checks each address and collects the distinct pages, the second
// marks the slots. The map can only be sized and indexed once the page list is complete and
// sorted.
void TVDBTableListFile::RebuildStateMap()
{
    FStatePages.clear();
    FStateMap.clear();
    const std::int32_t total = LPages.GetTotalPageCount();
    for (const TVDBTableListItem& item : FData.Items) {
        const TVDBRecordID& address = item.TableStateAddress;
        // An address must name an existing page that is not a system page, and an offset on a
        // record boundary inside the page. With 16-byte records, offset 48 is slot 3, while offset
        // 40 is refused because 40 % 16 is 8.
        if (address.PageNo < 0 || address.PageNo >= total || LPages.IsSystemPage(address.PageNo) ||
            address.PageItemNo % TVDBTableState::kSize != 0 || address.PageItemNo >= LPages.PageSize()) {
            VDBRaise(kErrBadStateAddress, "Error - invalid table state address. PageNo = %d, Offset = %d",
                     {address.PageNo, int{address.PageItemNo}});
        }
        if (std::find(FStatePages.begin(), FStatePages.end(), address.PageNo) == FStatePages.end()) {
            FStatePages.push_back(address.PageNo);
        }
    }
    std::sort(FStatePages.begin(), FStatePages.end());
    FStateMap.assign(FStatePages.size(), std::vector<bool>(SlotsPerPage(), false));
    for (const TVDBTableListItem& item : FData.Items) {
        const auto k = static_cast<std::size_t>(
            std::find(FStatePages.begin(), FStatePages.end(), item.TableStateAddress.PageNo) -
            FStatePages.begin());
        const std::size_t slot = item.TableStateAddress.PageItemNo / TVDBTableState::kSize;
        // A slot that is already marked means two entries share one state record, where a change
        // to one table would overwrite the other's state.
        if (FStateMap[k][slot]) {
            VDBRaise(kErrBadStateAddress, "Error - invalid table state address. PageNo = %d, Offset = %d",
                     {item.TableStateAddress.PageNo, int{item.TableStateAddress.PageItemNo}});
        }
        FStateMap[k][slot] = true;
    }
}

// First fit: the first free slot in page order is marked used before it is returned, so a caller
// that fails later must hand it to FreeTableStateSlot.
TVDBRecordID TVDBTableListFile::AllocateTableStateSlot()
{
    for (std::size_t k = 0; k < FStatePages.size(); ++k) {
        const auto free = std::find(FStateMap[k].begin(), FStateMap[k].end(), false);
        if (free != FStateMap[k].end()) {
            *free = true;
            const auto slot = static_cast<std::size_t>(free - FStateMap[k].begin());
            // The offset is the slot number times the record size: slot 2 of page 9 gives {9, 32}
            // with 16-byte records.
            return {FStatePages[k], static_cast<std::uint16_t>(slot * TVDBTableState::kSize)};
        }
    }
    // A new state page, taken at once from the page manager and zeroed in the file.
    const std::int32_t pageNo = LPages.DirectAddPage();
    const std::vector<std::uint8_t> zeros(LPages.PageSize(), 0);
    // The page number may have served as a state page before. Records remembered from that time
    // would otherwise be returned by LoadTableState in place of the new content.
    std::erase_if(FKnownStates, [&](const auto& known) { return known.first.first == pageNo; });
    LPages.WritePagePart(zeros, pageNo, true, 0);
    // The page list and the map grow together, since index k must mean the same page in both.
    FStatePages.push_back(pageNo);
    FStateMap.emplace_back(SlotsPerPage(), false);
    FStateMap.back()[0] = true;
    return {pageNo, 0};
}

void TVDBTableListFile::FreeTableStateSlot(const TVDBRecordID& address)
{
    const auto at = std::find(FStatePages.begin(), FStatePages.end(), address.PageNo);
    const std::size_t slot = address.PageItemNo / TVDBTableState::kSize;
    if (at == FStatePages.end()) {
        VDBRaise(kErrTableStatePage, "Error - page not found. PageNo = %d, PageCount = %d",
                 {address.PageNo, FStatePages.size()});
    }
    // Taken before the erase below, which invalidates the iterator.
    const auto k = static_cast<std::size_t>(at - FStatePages.begin());
    if (slot >= FStateMap[k].size()) {
        VDBRaise(kErrStateSlot, "Invalid bit no = %d, number of bits = %d", {slot, FStateMap[k].size()});
    }
    FStateMap[k][slot] = false;
    // The slot may go to another table next, which must not be served this table's remembered
    // record.
    FKnownStates.erase({address.PageNo, address.PageItemNo});
    // When the last used slot of a page is freed, the page goes back to the page manager and
    // leaves both lists at the same index.
    if (std::none_of(FStateMap[k].begin(), FStateMap[k].end(), [](bool used) { return used; })) {
        LPages.DirectRemovePage(address.PageNo);
        FStatePages.erase(at);
        FStateMap.erase(FStateMap.begin() + static_cast<std::ptrdiff_t>(k));
    }
}

std::size_t TVDBTableListFile::IndexOf(std::u16string_view name) const
{
    const auto index = Find(name);
    if (!index) {
        VDBRaise(kErrTableNotFound, "Table '%s' does not exist", {VDBNameText(name)});
    }
    return *index;
}

std::optional<std::size_t> TVDBTableListFile::Find(std::u16string_view name) const
{
    const std::uint32_t crc = VDBNameCRC(name);
    for (std::size_t i = 0; i < FData.Items.size(); ++i) {
        // The CRC is a cheap first filter. VDBSameName decides, so two names with equal CRCs are
        // still told apart.
        if (FData.Items[i].TableNameCRC == crc && VDBSameName(FData.TableNames[i], name)) {
            return i;
        }
    }
    return std::nullopt;
}

// The item is taken by value because its name CRC and state address are replaced here; what the
// caller put in those two fields is ignored. The caller has to fetch the item again to learn its
// address.
void TVDBTableListFile::CreateTable(TVDBTableListItem item,
                                    const TVDBTableState& state,
                                    std::u16string_view comment,
                                    std::u16string_view name,
                                    std::int32_t sessionID)
{
    std::lock_guard guard(FLock);
    // Tested before a slot is allocated, so a name clash leaves nothing to undo.
    if (Find(name)) {
        VDBRaise(kErrTableExists, "Cannot create table. Table '%s' already exists", {VDBNameText(name)});
    }
    item.TableNameCRC = VDBNameCRC(name);
    item.TableStateAddress = AllocateTableStateSlot();
    FData.Items.push_back(item);
    FData.TableNames.emplace_back(name);
    FData.TableComments.emplace_back(comment);
    try {
        Save(sessionID);
    } catch (const EVDBException&) {
        // Takes back the three list entries and the slot, so that memory again describes the
        // catalog without the new table.
        FData.Items.pop_back();
        FData.TableNames.pop_back();
        FData.TableComments.pop_back();
        FreeTableStateSlot(item.TableStateAddress);
        throw;
    }
    SaveTableState(item, state);
}

void TVDBTableListFile::DeleteTable(std::u16string_view name, std::int32_t sessionID)
{
    std::lock_guard guard(FLock);
    const std::size_t index = IndexOf(name);
    // Copied out, because the entry that holds it is erased before the slot is freed.
    const TVDBRecordID address = FData.Items[index].TableStateAddress;
    const auto at = static_cast<std::ptrdiff_t>(index);
    FData.Items.erase(FData.Items.begin() + at);
    FData.TableNames.erase(FData.TableNames.begin() + at);
    FData.TableComments.erase(FData.TableComments.begin() + at);
    FreeTableStateSlot(address);
    Save(sessionID);
}

void TVDBTableListFile::RenameTable(std::u16string_view oldName,
                                    std::u16string_view newName,
                                    std::int32_t sessionID)
{
    std::lock_guard guard(FLock);
    const std::size_t index = IndexOf(oldName);
    const auto other = Find(newName);
    // A new name that finds the table itself is let through, for instance another spelling that
    // VDBSameName still treats as equal.
    if (other && *other != index) {
        VDBRaise(kErrCatalogNameClash, "Cannot rename table. Table '%s' already exists",
                 {VDBNameText(newName)});
    }
    FData.TableNames[index] = std::u16string(newName);
    // Find compares the CRC first, so a stale one would make the table unreachable by its new
    // name.
    FData.Items[index].TableNameCRC = VDBNameCRC(newName);
    Save(sessionID);
}

void TVDBTableListFile::UpdateTableItem(const TVDBTableListItem& item)
{
    std::lock_guard guard(FLock);
    for (TVDBTableListItem& existing : FData.Items) {
        if (existing.TableID == item.TableID) {
            // Replaces the whole entry, including name CRC and state address. The item should
            // therefore come from the current entry, or Find and the slot map no longer fit it.
            existing = item;
            return;
        }
    }
    VDBRaise(kErrTableNotFound, "Table '%s' does not exist", {std::to_string(item.TableID)});
}

std::optional<TVDBTableListItem> TVDBTableListFile::GetTableItemIfExists(std::u16string_view name) const
{
    std::lock_guard guard(FLock);
    const auto index = Find(name);
    return index ? std::optional(FData.Items[*index]) : std::nullopt;
}

std::optional<TVDBTableListItem> TVDBTableListFile::GetTableItemByID(std::int32_t tableID) const
{
    std::lock_guard guard(FLock);
    for (const TVDBTableListItem& item : FData.Items) {
        if (item.TableID == tableID) {
            return item;
        }
    }
    return std::nullopt;
}

std::vector<std::u16string> TVDBTableListFile::GetTablesList() const
{
    std::lock_guard guard(FLock);
    return FData.TableNames;
}

std::vector<TVDBTableInfo> TVDBTableListFile::GetTablesInfo()
{
    std::lock_guard guard(FLock);
    std::vector<TVDBTableInfo> infos;
    for (std::size_t i = 0; i < FData.Items.size(); ++i) {
        // LoadTableState takes FLock again on the same thread, which works because the mutex is
        // recursive.
        infos.push_back({FData.TableNames[i], FData.TableComments[i],
                         LoadTableState(FData.Items[i]).TableState, FData.Items[i].CreationDate});
    }
    return infos;
}

std::u16string TVDBTableListFile::GetTableComment(std::u16string_view name) const
{
    std::lock_guard guard(FLock);
    const std::size_t index = IndexOf(name);
    return FData.TableComments[index];
}

void TVDBTableListFile::SetTableComment(std::u16string_view name,
                                        std::u16string_view comment,
                                        std::int32_t sessionID)
{
    std::lock_guard guard(FLock);
    const std::size_t index = IndexOf(name);
    FData.TableComments[index] = std::u16string(comment);
    Save(sessionID);
}

std::int32_t TVDBTableListFile::GetNewTableID() const
{
    std::lock_guard guard(FLock);
    std::random_device device;
    std::mt19937 random(device());
    const auto tick = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (;;) {
        std::int32_t id = -1;
        while (id == -1) {
            // Both random values have the top bit cleared, but the tick may set it, so negative
            // IDs can occur. The loop around it draws again if the result is exactly -1.
            id = static_cast<std::int32_t>((random() & 0x7FFFFFFF) ^ tick ^ (random() & 0x7FFFFFFF));
        }
        if (std::none_of(FData.Items.begin(), FData.Items.end(),
                         [id](const TVDBTableListItem& item) { return item.TableID == id; })) {
            return id;
        }
    }
}

TVDBTableState TVDBTableListFile::LoadTableState(const TVDBTableListItem& item)
{
    const std::pair address(item.TableStateAddress.PageNo, item.TableStateAddress.PageItemNo);
    std::lock_guard guard(FLock);
    // Without exclusive access another process may have rewritten the record, so memory is neither
    // asked nor filled.
    const bool keep = LPages.Exclusive();
    if (keep) {
        if (const auto known = FKnownStates.find(address); known != FKnownStates.end()) {
            return known->second;
        }
    }
    std::array<std::uint8_t, TVDBTableState::kSize> bytes{};
    LPages.ReadPagePart(bytes, address.first, true, address.second);
    const TVDBTableState state = TVDBTableState::Decode(bytes);
    if (keep) {
        FKnownStates[address] = state;
    }
    return state;
}

void TVDBTableListFile::SaveTableState(const TVDBTableListItem& item, const TVDBTableState& state)
{
    const std::pair address(item.TableStateAddress.PageNo, item.TableStateAddress.PageItemNo);
    std::lock_guard guard(FLock);
    std::array<std::uint8_t, TVDBTableState::kSize> bytes{};
    state.Encode(bytes);
    // Forgotten first: a failed write leaves the file's record to be read again.
    FKnownStates.erase(address);
    LPages.WritePagePart(bytes, address.first, true, address.second);
    // Reached only when the write did not raise, so a remembered record matches what was written.
    if (LPages.Exclusive()) {
        FKnownStates[address] = state;
    }
}

void TVDBTableListFile::NoteOpened(std::int32_t tableID)
{
    std::lock_guard guard(FLock);
    // A new ID starts at 0 and becomes 1. Two opens give 2, and the table counts as open until
    // both are closed.
    ++FOpened[tableID];
}

void TVDBTableListFile::NoteClosed(std::int32_t tableID) noexcept
{
    std::lock_guard guard(FLock);
    const auto it = FOpened.find(tableID);
    // The entry must go at zero, because IsOpened only asks whether the ID is present. Closing an
    // ID that is not there does nothing.
    if (it != FOpened.end() && --it->second <= 0) {
        FOpened.erase(it);
    }
}

bool TVDBTableListFile::IsOpened(std::int32_t tableID) const
{
    std::lock_guard guard(FLock);
    return FOpened.count(tableID) != 0;
}
