// Rows in row pages and values in value items of one disk table.
#include "engine/storage/VDBDiskRecordManager.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/sql/VDBExcept.h"

namespace {

using PT = TVDBTablePageType;

TVDBTablePageType ItemType(bool isBLOB) noexcept
{
    return isBLOB ? PT::tptBLOB : PT::tptVarchar;
}

TVDBTablePageUse ItemUse(bool isBLOB) noexcept
{
    return isBLOB ? TVDBTablePageUse::tpuBLOB : TVDBTablePageUse::tpuVarchar;
}

// Largest stored value: its size must fit the 32-bit memory block of a BLOB.
constexpr std::int64_t kMaxStoredSize = INT32_MAX - 64;

} // namespace

TVDBDiskRecordManager::TVDBDiskRecordManager(const TVDBFieldDefs& defs,
                                             TVDBTablePageMapsManager& maps,
                                             std::u16string tableName)
    : LDefs(&defs), LMaps(&maps), FTableName(std::move(tableName)),
      FPageDataSize(maps.Pages().PageSize() - kTablePageHeaderSize),
      FLayout(TVDBRowLayout::Make(defs.GetDiskRecordSize(), FPageDataSize)), FCodec(defs),
      FDiskRecordBuffer(defs.GetDiskRecordSize())
{
}

void TVDBDiskRecordManager::RaiseLoad(std::int32_t code, const TVDBRecordID& recordID) const
{
    VDBRaise(code, "Error loading record. TableName = %s, SessionID = %d, PageNo = %d, ItemNo = %d",
             {VDBNameText(FTableName), 0, recordID.PageNo, int{recordID.PageItemNo}});
}

TVDBTablePageHandle TVDBDiskRecordManager::CheckedPage(std::int32_t pageNo,
                                                       bool forUpdate,
                                                       TVDBTablePageUse use,
                                                       std::uint16_t type)
{
    TVDBTablePageHandle page = LMaps->Pages().GetPage(pageNo, forUpdate, use);
    if (page.PageType() != type) {
        VDBRaise(kErrInvalidPageType, "Error - invalid page type = %d, table name = '%s', pageNo = %d",
                 {int{page.PageType()}, VDBNameText(FTableName), pageNo});
    }
    if (page.ObjectID() != LMaps->TableID()) {
        VDBRaise(kErrRowPageOwner,
                 "Error - page belongs to another object. ObjectID = %d, table name = '%s', pageNo = %d",
                 {page.ObjectID(), VDBNameText(FTableName), pageNo});
    }
    return page;
}

TVDBTablePageHandle TVDBDiskRecordManager::RowPage(std::int32_t pageNo, bool forUpdate)
{
    return CheckedPage(pageNo, forUpdate, TVDBTablePageUse::tpuRow, kTablePageTypeRows);
}

std::uint16_t TVDBDiskRecordManager::MapCount(std::int32_t pageNo, TVDBTablePageType type)
{
    const auto entry = LMaps->GetPageTypeAndRecordCount(pageNo);
    if (!entry || entry->second != type) {
        RaiseLoad(kErrLoadRecord, {pageNo, 0});
    }
    return entry->first;
}

TVDBRecordID TVDBDiskRecordManager::AddRecord(std::span<std::uint8_t> record, TVDBBLOBMemoryBlocks& blobs)
{
    FCodec.WriteDiskRecord(record, FDiskRecordBuffer, *this, blobs);
    const std::span<const std::uint8_t> disk = FDiskRecordBuffer;
    const std::int32_t tableID = LMaps->TableID();
    if (FLayout.FLargeRows) {
        const std::size_t pages = FLayout.LargeRowPageCount();
        TVDBTablePageHandle first = LMaps->AddPage(PT::tptRowStart);
        const std::int32_t firstNo = first.PageNo();
        TVDBTablePageHandle current = std::move(first);
        std::size_t done = 0;
        for (std::size_t i = 0; i < pages; ++i) {
            current.Format(kTablePageTypeRows, tableID);
            const std::size_t n = std::min(FPageDataSize, disk.size() - done);
            const auto data = current.Data();
            std::fill(data.begin(), data.end(), std::uint8_t{0});
            std::copy_n(disk.begin() + static_cast<std::ptrdiff_t>(done), n, data.begin());
            done += n;
            LMaps->SetTablePageEntry(current.PageNo(), i == 0 ? PT::tptRowStart : PT::tptRowContinue,
                                     i == 0 ? 1 : 0);
            if (i + 1 < pages) {
                TVDBTablePageHandle next = LMaps->AddPage(PT::tptRowContinue);
                current.SetNextPageNo(next.PageNo());
                current = std::move(next);
            }
        }
        return {firstNo, 0};
    }
    std::uint16_t count = 0;
    TVDBTablePageHandle page =
        LMaps->GetPageForAddingNewData(PT::tptRowStart, count, FLayout.FRecordsPerPage);
    TVDBRowPage rows(FLayout, page.Data());
    if (count == kNoPageEntry) {
        page.Format(kTablePageTypeRows, tableID);
        rows.Init();
        count = 0;
    } else if (page.PageType() != kTablePageTypeRows || page.ObjectID() != tableID) {
        VDBRaise(kErrInvalidPageType, "Error - invalid page type = %d, table name = '%s', pageNo = %d",
                 {int{page.PageType()}, VDBNameText(FTableName), page.PageNo()});
    }
    if (count >= FLayout.FRecordsPerPage) {
        VDBRaise(
            kErrPageRecordCount,
            "Error - invalid page record count. TableName = '%s', PageRecordCount = %d, RecordsPerPage = %d",
            {VDBNameText(FTableName), int{count}, FLayout.FRecordsPerPage});
    }
    const std::optional<std::size_t> slot = rows.FirstFree();
    if (!slot) {
        VDBRaise(kErrAddRecordToPage, "Error adding record to page. TableName = '%s', PageNo = %d",
                 {VDBNameText(FTableName), page.PageNo()});
    }
    rows.SetFree(*slot, false);
    const auto target = rows.Slot(*slot);
    std::copy(disk.begin(), disk.end(), target.begin());
    LMaps->SetTablePageEntry(page.PageNo(), PT::tptRowStart, static_cast<std::uint16_t>(count + 1));
    return {page.PageNo(), static_cast<std::uint16_t>(*slot)};
}

std::vector<std::uint8_t> TVDBDiskRecordManager::ReadDiskRecord(const TVDBRecordID& recordID)
{
    std::vector<std::uint8_t> disk(FLayout.FDiskRecordSize);
    if (!FLayout.FLargeRows) {
        const TVDBTablePageHandle page = RowPage(recordID.PageNo, false);
        if (recordID.PageItemNo >= FLayout.FRecordsPerPage) {
            RaiseLoad(kErrLoadRecordSlot, recordID);
        }
        TVDBRowPage rows(FLayout, page.Data());
        if (rows.IsFree(recordID.PageItemNo)) {
            VDBRaise(
                kErrRecordDeleted,
                "Error loading record - record is deleted. TableName = '%s', PageNo = %d, PageItemNo = %d",
                {VDBNameText(FTableName), recordID.PageNo, int{recordID.PageItemNo}});
        }
        const auto slot = rows.Slot(recordID.PageItemNo);
        std::copy(slot.begin(), slot.end(), disk.begin());
        return disk;
    }
    if (recordID.PageItemNo != 0 || MapCount(recordID.PageNo, PT::tptRowStart) != 1) {
        RaiseLoad(kErrLoadRecord, recordID);
    }
    std::int32_t pageNo = recordID.PageNo;
    std::size_t done = 0;
    // The chain holds exactly ceil(R / D) pages: a longer or looping chain is cut off by the count.
    for (std::size_t i = 0; i < FLayout.LargeRowPageCount(); ++i) {
        if (pageNo < 0) {
            VDBRaise(kErrLoadRecordFromDisk,
                     "Error loading record from disk. TableName = '%s', Offset = %d, Size = %d, PageNo = %d, "
                     "NextPageNo = %d",
                     {VDBNameText(FTableName), done, disk.size(), recordID.PageNo, pageNo});
        }
        const TVDBTablePageHandle page = RowPage(pageNo, false);
        const std::size_t n = std::min(FPageDataSize, disk.size() - done);
        std::copy_n(page.Data().begin(), n, disk.begin() + static_cast<std::ptrdiff_t>(done));
        done += n;
        pageNo = page.NextPageNo();
    }
    return disk;
}

void TVDBDiskRecordManager::ReadRecord(const TVDBRecordID& recordID, std::span<std::uint8_t> record)
{
    const std::vector<std::uint8_t> disk = ReadDiskRecord(recordID);
    FCodec.ReadDiskRecord(disk, record, *this);
}

bool TVDBDiskRecordManager::IsRecordExists(const TVDBRecordID& recordID)
{
    const auto entry = LMaps->GetPageTypeAndRecordCount(recordID.PageNo);
    if (!entry || entry->second != PT::tptRowStart) {
        return false;
    }
    if (FLayout.FLargeRows) {
        return recordID.PageItemNo == 0;
    }
    if (recordID.PageItemNo >= FLayout.FRecordsPerPage) {
        return false;
    }
    const TVDBTablePageHandle page = RowPage(recordID.PageNo, false);
    return !TVDBRowPage(FLayout, page.Data()).IsFree(recordID.PageItemNo);
}

void TVDBDiskRecordManager::WriteRow(const TVDBRecordID& recordID, std::span<const std::uint8_t> disk)
{
    if (!FLayout.FLargeRows) {
        const TVDBTablePageHandle page = RowPage(recordID.PageNo, true);
        TVDBRowPage rows(FLayout, page.Data());
        const auto slot = rows.Slot(recordID.PageItemNo);
        std::copy(disk.begin(), disk.end(), slot.begin());
        return;
    }
    std::int32_t pageNo = recordID.PageNo;
    std::size_t done = 0;
    for (std::size_t i = 0; i < FLayout.LargeRowPageCount(); ++i) {
        const TVDBTablePageHandle page = RowPage(pageNo, true);
        const std::size_t n = std::min(FPageDataSize, disk.size() - done);
        std::copy_n(disk.begin() + static_cast<std::ptrdiff_t>(done), n, page.Data().begin());
        done += n;
        pageNo = page.NextPageNo();
    }
}

void TVDBDiskRecordManager::UpdateRecord(std::span<std::uint8_t> record,
                                         const TVDBRecordID& recordID,
                                         TVDBBLOBMemoryBlocks& blobs)
{
    // Checks the row (and reads its chain) before anything changes.
    const std::vector<std::uint8_t> old = ReadDiskRecord(recordID);
    if (LDefs->HasVarLengthOrBLOBFields()) {
        FCodec.DeleteReplacedValueItems(old, record, *this);
    }
    FCodec.WriteDiskRecord(record, FDiskRecordBuffer, *this, blobs);
    WriteRow(recordID, FDiskRecordBuffer);
}

void TVDBDiskRecordManager::DeleteRecord(const TVDBRecordID& recordID)
{
    const std::vector<std::uint8_t> old = ReadDiskRecord(recordID);
    if (LDefs->HasVarLengthOrBLOBFields()) {
        FCodec.DeleteValueItems(old, *this);
    }
    if (FLayout.FLargeRows) {
        const std::vector<std::int32_t> pages = RowPages(recordID);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            LMaps->RemovePage(pages[i], i == 0 ? PT::tptRowStart : PT::tptRowContinue);
        }
        return;
    }
    const std::uint16_t count = MapCount(recordID.PageNo, PT::tptRowStart);
    if (count <= 1) {
        LMaps->RemovePage(recordID.PageNo, PT::tptRowStart);
        return;
    }
    const TVDBTablePageHandle page = RowPage(recordID.PageNo, true);
    TVDBRowPage rows(FLayout, page.Data());
    const auto slot = rows.Slot(recordID.PageItemNo);
    std::fill(slot.begin(), slot.end(), std::uint8_t{0});
    rows.SetFree(recordID.PageItemNo, true);
    LMaps->SetTablePageEntry(recordID.PageNo, PT::tptRowStart, static_cast<std::uint16_t>(count - 1));
}

std::vector<std::int32_t> TVDBDiskRecordManager::RowPages(const TVDBRecordID& recordID)
{
    if (!FLayout.FLargeRows) {
        return {recordID.PageNo};
    }
    if (MapCount(recordID.PageNo, PT::tptRowStart) != 1) {
        VDBRaise(
            kErrLargeRowRecordCount,
            "Error - invalid page record count. TableName = '%s', PageRecordCount = %d, RecordsPerPage = %d",
            {VDBNameText(FTableName), int{MapCount(recordID.PageNo, PT::tptRowStart)}, 1});
    }
    std::vector<std::int32_t> pages;
    std::int32_t pageNo = recordID.PageNo;
    for (std::size_t i = 0; i < FLayout.LargeRowPageCount(); ++i) {
        if (pageNo < 0) {
            RaiseLoad(kErrLoadRecordFromDisk, recordID);
        }
        pages.push_back(pageNo);
        pageNo = RowPage(pageNo, false).NextPageNo();
    }
    return pages;
}

bool TVDBDiskRecordManager::ReadAt(TVDBNavigationInfo& info,
                                   std::int32_t pageNo,
                                   std::optional<std::size_t> slot)
{
    if (!slot) {
        return false;
    }
    info.RecordID = {pageNo, static_cast<std::uint16_t>(*slot)};
    ReadRecord(info.RecordID, info.RecordBuffer);
    info.GetRecordResult = TVDBGetRecordResult::grrOK;
    return true;
}

void TVDBDiskRecordManager::GetRecordBuffer(TVDBNavigationInfo& info)
{
    const bool forward = info.GetRecordMode == TVDBGetRecordMode::grmNext;
    if (info.GetRecordMode == TVDBGetRecordMode::grmCurrent) {
        ReadRecord(info.RecordID, info.RecordBuffer);
        info.GetRecordResult = TVDBGetRecordResult::grrOK;
        return;
    }
    const bool fromEnd = forward ? info.FirstPosition : info.LastPosition;
    std::optional<std::int32_t> pageNo;
    std::optional<std::size_t> slot;
    auto slotIn = [&](std::int32_t no, std::optional<std::size_t> from) -> std::optional<std::size_t> {
        if (FLayout.FLargeRows) {
            return from ? std::nullopt : std::optional<std::size_t>(0);
        }
        const TVDBTablePageHandle page = RowPage(no, false);
        const TVDBRowPage rows(FLayout, page.Data());
        if (forward) {
            return rows.NextUsed(from ? *from + 1 : 0);
        }
        return rows.PriorUsed(from ? *from : FLayout.FRecordsPerPage);
    };
    if (fromEnd) {
        pageNo = forward ? LMaps->GetFirstRowBeginPageNo() : LMaps->GetLastRowBeginPageNo();
    } else {
        pageNo = info.RecordID.PageNo;
        slot = slotIn(*pageNo, std::optional<std::size_t>(info.RecordID.PageItemNo));
        if (ReadAt(info, *pageNo, slot)) {
            return;
        }
        pageNo = forward ? LMaps->GetNextRowBeginPageNo(*pageNo) : LMaps->GetPriorRowBeginPageNo(*pageNo);
    }
    // A row-start page the map lists always holds a row; an empty one is skipped all the same.
    while (pageNo) {
        if (ReadAt(info, *pageNo, slotIn(*pageNo, std::nullopt))) {
            return;
        }
        pageNo = forward ? LMaps->GetNextRowBeginPageNo(*pageNo) : LMaps->GetPriorRowBeginPageNo(*pageNo);
    }
    info.GetRecordResult = forward ? TVDBGetRecordResult::grrEOF : TVDBGetRecordResult::grrBOF;
}

std::uint64_t TVDBDiskRecordManager::GetRecNoByRecordID(const TVDBRecordID& recordID)
{
    std::uint64_t recNo = LMaps->RowsBeforePage(recordID.PageNo);
    if (FLayout.FLargeRows) {
        return recNo + 1;
    }
    const TVDBTablePageHandle page = RowPage(recordID.PageNo, false);
    const TVDBRowPage rows(FLayout, page.Data());
    for (std::size_t i = 0; i <= recordID.PageItemNo && i < FLayout.FRecordsPerPage; ++i) {
        recNo += rows.IsFree(i) ? 0 : 1;
    }
    return recNo;
}

std::optional<TVDBRecordID> TVDBDiskRecordManager::GetRecordIDByRecNo(std::uint64_t recNo)
{
    if (recNo == 0) {
        return std::nullopt;
    }
    std::uint64_t seen = 0;
    for (auto pageNo = LMaps->GetFirstRowBeginPageNo(); pageNo;
         pageNo = LMaps->GetNextRowBeginPageNo(*pageNo)) {
        const std::uint16_t count = MapCount(*pageNo, PT::tptRowStart);
        if (seen + count < recNo) {
            seen += count;
            continue;
        }
        if (FLayout.FLargeRows) {
            return TVDBRecordID{*pageNo, 0};
        }
        const TVDBTablePageHandle page = RowPage(*pageNo, false);
        const TVDBRowPage rows(FLayout, page.Data());
        for (auto slot = rows.NextUsed(0); slot; slot = rows.NextUsed(*slot + 1)) {
            if (++seen == recNo) {
                return TVDBRecordID{*pageNo, static_cast<std::uint16_t>(*slot)};
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

TVDBRecordID TVDBDiskRecordManager::StoreValueItem(const TVDBValueItemHeader& header,
                                                   std::span<const std::uint8_t> stored,
                                                   bool isBLOB)
{
    std::array<std::uint8_t, TVDBValueItemHeader::kSize> headerBytes{};
    header.Encode(headerBytes);
    const std::size_t itemSize = TVDBValueItemHeader::kSize + stored.size();
    const std::int32_t tableID = LMaps->TableID();
    const TVDBTablePageType type = ItemType(isBLOB);
    if (VDBIsSmallValueItem(itemSize, FPageDataSize)) {
        std::uint16_t count = 0;
        TVDBTablePageHandle page = LMaps->GetPageForAddingNewData(type, count, itemSize + 4);
        std::uint16_t itemID = 0;
        std::optional<TVDBValueItemPage> items;
        if (count == kNoPageEntry) {
            page.Format(kTablePageTypeValueItems, tableID);
            const auto data = page.Data();
            std::fill(data.begin(), data.end(), std::uint8_t{0});
            items.emplace(TVDBValueItemPage::Create(data, itemSize));
        } else {
            if (page.PageType() != kTablePageTypeValueItems || page.ObjectID() != tableID) {
                VDBRaise(kErrInvalidPageType,
                         "Error - invalid page type = %d, table name = '%s', pageNo = %d",
                         {int{page.PageType()}, VDBNameText(FTableName), page.PageNo()});
            }
            items.emplace(page.Data());
            itemID = items->AddItem(itemSize);
        }
        const std::size_t index = *items->FindItem(itemID);
        const auto target = items->ItemBytes(index);
        std::copy(headerBytes.begin(), headerBytes.end(), target.begin());
        std::copy(stored.begin(), stored.end(), target.begin() + TVDBValueItemHeader::kSize);
        LMaps->SetTablePageEntry(page.PageNo(), type, static_cast<std::uint16_t>(items->FreeSpace()));
        return {page.PageNo(), itemID};
    }
    const std::size_t pages = VDBChainPageCount(itemSize, FPageDataSize);
    TVDBTablePageHandle current = LMaps->AddPage(type);
    const std::int32_t firstNo = current.PageNo();
    std::size_t done = 0; // bytes of header + stored written
    for (std::size_t i = 0; i < pages; ++i) {
        current.Format(kTablePageTypeValueChain, tableID);
        const auto data = current.Data();
        std::fill(data.begin(), data.end(), std::uint8_t{0});
        for (std::size_t at = 0; at < FPageDataSize && done < itemSize; ++at, ++done) {
            data[at] = done < TVDBValueItemHeader::kSize ? headerBytes[done]
                                                         : stored[done - TVDBValueItemHeader::kSize];
        }
        LMaps->SetTablePageEntry(current.PageNo(), type, 0);
        if (i + 1 < pages) {
            TVDBTablePageHandle next = LMaps->AddPage(type);
            current.SetNextPageNo(next.PageNo());
            current = std::move(next);
        }
    }
    return {firstNo, 0};
}

std::int64_t TVDBDiskRecordManager::ChainStoredSize(const TVDBTablePageHandle& first) const
{
    const TVDBValueItemHeader header =
        TVDBValueItemHeader::Decode(first.Data().first<TVDBValueItemHeader::kSize>());
    if (header.StoredSize > kMaxStoredSize) {
        VDBRaise(kErrValueChainDataSize,
                 "Error reading row data - invalid DataSize. DataSize = %d, CompressedSize = %d, TableName = "
                 "'%s', PageNo = %d",
                 {header.UncompressedSize, header.StoredSize, VDBNameText(FTableName), first.PageNo()});
    }
    return header.StoredSize;
}

std::vector<std::uint8_t>
TVDBDiskRecordManager::ReadValueItem(const TVDBRecordID& reference, bool isBLOB, TVDBValueItemHeader& header)
{
    const TVDBTablePageHandle page = LMaps->Pages().GetPage(reference.PageNo, false, ItemUse(isBLOB));
    if (page.ObjectID() != LMaps->TableID()) {
        VDBRaise(kErrRowPageOwner,
                 "Error - page belongs to another object. ObjectID = %d, table name = '%s', pageNo = %d",
                 {page.ObjectID(), VDBNameText(FTableName), reference.PageNo});
    }
    if (page.PageType() == kTablePageTypeValueItems) {
        TVDBValueItemPage items(page.Data());
        const auto index = items.FindItem(reference.PageItemNo);
        if (!index) {
            RaiseLoad(kErrValueItemNotFound, reference);
        }
        const auto bytes = items.ItemBytes(*index);
        header = TVDBValueItemHeader::Decode(bytes.first<TVDBValueItemHeader::kSize>());
        if (header.StoredSize != static_cast<std::int64_t>(bytes.size() - TVDBValueItemHeader::kSize)) {
            VDBRaise(kErrValueChainDataSize,
                     "Error reading row data - invalid DataSize. DataSize = %d, CompressedSize = %d, "
                     "TableName = '%s', PageNo = %d",
                     {header.UncompressedSize, header.StoredSize, VDBNameText(FTableName), reference.PageNo});
        }
        return {bytes.begin() + TVDBValueItemHeader::kSize, bytes.end()};
    }
    if (page.PageType() != kTablePageTypeValueChain) {
        VDBRaise(kErrInvalidPageType, "Error - invalid page type = %d, table name = '%s', pageNo = %d",
                 {int{page.PageType()}, VDBNameText(FTableName), reference.PageNo});
    }
    const std::int64_t storedSize = ChainStoredSize(page);
    header = TVDBValueItemHeader::Decode(page.Data().first<TVDBValueItemHeader::kSize>());
    const std::size_t total = TVDBValueItemHeader::kSize + static_cast<std::size_t>(storedSize);
    std::vector<std::uint8_t> stored;
    stored.reserve(static_cast<std::size_t>(storedSize));
    std::size_t done = 0;
    std::int32_t pageNo = reference.PageNo;
    const std::size_t pages = VDBChainPageCount(total, FPageDataSize);
    for (std::size_t i = 0; i < pages; ++i) {
        if (pageNo < 0) {
            VDBRaise(kErrValueChainDataSize,
                     "Error reading row data - invalid DataSize. DataSize = %d, CompressedSize = %d, "
                     "TableName = '%s', PageNo = %d",
                     {header.UncompressedSize, header.StoredSize, VDBNameText(FTableName), reference.PageNo});
        }
        const TVDBTablePageHandle chain =
            i == 0 ? LMaps->Pages().GetPage(pageNo, false, ItemUse(isBLOB))
                   : CheckedPage(pageNo, false, ItemUse(isBLOB), kTablePageTypeValueChain);
        const auto data = chain.Data();
        const std::size_t start = i == 0 ? TVDBValueItemHeader::kSize : 0;
        const std::size_t n = std::min(FPageDataSize - start, total - done - start);
        stored.insert(stored.end(), data.begin() + static_cast<std::ptrdiff_t>(start),
                      data.begin() + static_cast<std::ptrdiff_t>(start + n));
        done += start + n;
        pageNo = chain.NextPageNo();
    }
    return stored;
}

std::vector<std::int32_t> TVDBDiskRecordManager::ValueItemPages(const TVDBRecordID& reference, bool isBLOB)
{
    const TVDBTablePageHandle page = LMaps->Pages().GetPage(reference.PageNo, false, ItemUse(isBLOB));
    if (page.PageType() != kTablePageTypeValueChain) {
        return {reference.PageNo};
    }
    const std::size_t total = TVDBValueItemHeader::kSize + static_cast<std::size_t>(ChainStoredSize(page));
    std::vector<std::int32_t> pages;
    std::int32_t pageNo = reference.PageNo;
    for (std::size_t i = 0; i < VDBChainPageCount(total, FPageDataSize); ++i) {
        if (pageNo < 0) {
            RaiseLoad(kErrValueChainDataSize, reference);
        }
        pages.push_back(pageNo);
        pageNo = CheckedPage(pageNo, false, ItemUse(isBLOB), kTablePageTypeValueChain).NextPageNo();
    }
    return pages;
}

void TVDBDiskRecordManager::DeleteValueItem(const TVDBRecordID& reference, bool isBLOB)
{
    const TVDBTablePageType type = ItemType(isBLOB);
    const TVDBTablePageHandle page = LMaps->Pages().GetPage(reference.PageNo, false, ItemUse(isBLOB));
    if (page.ObjectID() != LMaps->TableID()) {
        VDBRaise(kErrRowPageOwner,
                 "Error - page belongs to another object. ObjectID = %d, table name = '%s', pageNo = %d",
                 {page.ObjectID(), VDBNameText(FTableName), reference.PageNo});
    }
    if (page.PageType() == kTablePageTypeValueChain) {
        const std::vector<std::int32_t> pages = ValueItemPages(reference, isBLOB);
        for (const std::int32_t pageNo : pages) {
            LMaps->RemovePage(pageNo, type);
        }
        return;
    }
    if (page.PageType() != kTablePageTypeValueItems) {
        VDBRaise(kErrInvalidPageType, "Error - invalid page type = %d, table name = '%s', pageNo = %d",
                 {int{page.PageType()}, VDBNameText(FTableName), reference.PageNo});
    }
    const TVDBTablePageHandle changed = LMaps->Pages().GetPage(reference.PageNo, true, ItemUse(isBLOB));
    TVDBValueItemPage items(changed.Data());
    const auto index = items.FindItem(reference.PageItemNo);
    if (!index) {
        VDBRaise(
            kErrDeleteValueItem,
            "Error deleting record - cannot delete blob item. TableName = '%s', FieldName = '%s', PageNo = "
            "%d, "
            "PageItemNo = %d, ItemCount = %d",
            {VDBNameText(FTableName), "", reference.PageNo, int{reference.PageItemNo}, items.ItemCount()});
    }
    if (items.ItemCount() == 1) {
        LMaps->RemovePage(reference.PageNo, type);
        return;
    }
    items.DeleteItem(*index);
    LMaps->SetTablePageEntry(reference.PageNo, type, static_cast<std::uint16_t>(items.FreeSpace()));
}
