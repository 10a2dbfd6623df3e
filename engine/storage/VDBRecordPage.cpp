// Row pages, value items and value-item pages.
#include "engine/storage/VDBRecordPage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBBytes.h"

namespace {

// Two little-endian 16-bit values: the ItemID, then the DataSize at offset 2.
constexpr std::size_t kDirectoryEntrySize = 4;
constexpr std::size_t kCountSize = 2;

} // namespace

// Picks the large-row form or computes how many slots share a page with their bitmap. With R = 10
// and D = 100 the division gives 10, but 2 bitmap bytes + 100 exceed the page, so n drops to 9 (2
// + 90 = 92) and the 8 bytes left over stay unused.
TVDBRowLayout TVDBRowLayout::Make(std::size_t diskRecordSize, std::size_t pageDataSize)
{
    TVDBRowLayout layout;
    layout.FDiskRecordSize = diskRecordSize;
    layout.FPageDataSize = pageDataSize;
    // Checked first, because below a zero page size would wrap in the subtraction and a zero
    // record size would divide by zero.
    if (diskRecordSize == 0 || pageDataSize == 0) {
        VDBRaise(kErrRecordsPerPage,
                 "Error calculating records per page. RecordsPerPage = %d, DiskRecordBufferSize = %d, "
                 "PageDataSize = %d",
                 {0, diskRecordSize, pageDataSize});
    }
    // A small row therefore has 2 * R + 1 <= D: two rows and one bitmap byte fit. With D = 101, R
    // = 50 is still small and R = 51 is large.
    layout.FLargeRows = diskRecordSize > (pageDataSize - 1) / 2;
    if (layout.FLargeRows) {
        return layout;
    }
    // An upper bound that ignores the bitmap; the loop lowers it until bitmap and slots fit
    // together.
    std::size_t n = pageDataSize / diskRecordSize;
    while (n > 0 && (n + 7) / 8 + n * diskRecordSize > pageDataSize) {
        --n;
    }
    if (n <= 1) {
        VDBRaise(kErrRecordsPerPage,
                 "Error calculating records per page. RecordsPerPage = %d, DiskRecordBufferSize = %d, "
                 "PageDataSize = %d",
                 {n, diskRecordSize, pageDataSize});
    }
    layout.FRecordsPerPage = n;
    layout.FBitmapSize = (n + 7) / 8;
    return layout;
}

std::size_t TVDBRowLayout::LargeRowPageCount() const noexcept
{
    // Rounds up, so 250 bytes in pages of 100 take 3 pages.
    return VDBChainPageCount(FDiskRecordSize, FPageDataSize);
}

TVDBRowPage::TVDBRowPage(const TVDBRowLayout& layout, std::span<std::uint8_t> data)
    : LLayout(&layout), FData(data)
{
    // SlotOffset of the slot count is the end of the last slot, so this one test keeps every later
    // bitmap and slot access inside the data. The layout is kept by pointer and must outlive the
    // page view.
    if (layout.FLargeRows || data.size() < layout.SlotOffset(layout.FRecordsPerPage)) {
        VDBRaise(kErrBadSlot, "Error - invalid row page layout. RecordsPerPage = %d, PageDataSize = %d",
                 {layout.FRecordsPerPage, data.size()});
    }
}

void TVDBRowPage::Init() noexcept
{
    // Clears the whole area first, so bits past the last slot stay 0. They would read as used,
    // which is why each scan stops at FRecordsPerPage and not at the end of the bitmap.
    std::fill(FData.begin(), FData.end(), std::uint8_t{0});
    for (std::size_t i = 0; i < LLayout->FRecordsPerPage; ++i) {
        FData[i / 8] = static_cast<std::uint8_t>(FData[i / 8] | (1U << (i % 8)));
    }
}

void TVDBRowPage::CheckSlot(std::size_t slot) const
{
    if (slot >= LLayout->FRecordsPerPage) {
        VDBRaise(kErrBadSlot, "Invalid bit no = %d, number of bits = %d", {slot, LLayout->FRecordsPerPage});
    }
}

bool TVDBRowPage::IsFree(std::size_t slot) const
{
    CheckSlot(slot);
    return (FData[slot / 8] & (1U << (slot % 8))) != 0;
}

// Changes the bitmap bit alone; the slot's bytes stay as they are. Setting the state a slot
// already has changes nothing.
void TVDBRowPage::SetFree(std::size_t slot, bool free)
{
    CheckSlot(slot);
    const auto bit = static_cast<std::uint8_t>(1U << (slot % 8));
    FData[slot / 8] = static_cast<std::uint8_t>(free ? (FData[slot / 8] | bit) : (FData[slot / 8] & ~bit));
}

std::optional<std::size_t> TVDBRowPage::FirstFree() const noexcept
{
    for (std::size_t i = 0; i < LLayout->FRecordsPerPage; ++i) {
        if ((FData[i / 8] & (1U << (i % 8))) != 0) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> TVDBRowPage::NextUsed(std::size_t from) const noexcept
{
    for (std::size_t i = from; i < LLayout->FRecordsPerPage; ++i) {
        if ((FData[i / 8] & (1U << (i % 8))) == 0) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> TVDBRowPage::PriorUsed(std::size_t before) const noexcept
{
    // Clamping lets a caller pass any large value to start from the last slot. The decrement
    // happens inside the test, so the body sees before - 1 down to 0, and before = 0 finds nothing
    // without wrapping the unsigned index.
    for (std::size_t i = std::min(before, LLayout->FRecordsPerPage); i-- > 0;) {
        if ((FData[i / 8] & (1U << (i % 8))) == 0) {
            return i;
        }
    }
    return std::nullopt;
}

std::size_t TVDBRowPage::UsedCount() const noexcept
{
    std::size_t used = 0;
    for (std::size_t i = 0; i < LLayout->FRecordsPerPage; ++i) {
        used += (FData[i / 8] & (1U << (i % 8))) == 0 ? 1 : 0;
    }
    return used;
}

// Hands out the slot's bytes whether it is free or used; the view points into the page, so writes
// through it change the page.
std::span<std::uint8_t> TVDBRowPage::Slot(std::size_t slot)
{
    CheckSlot(slot);
    return FData.subspan(LLayout->SlotOffset(slot), LLayout->FDiskRecordSize);
}

// Layout: block count in bytes 0 to 3, uncompressed size from 4, stored size from 12, all
// little-endian. The count goes through an unsigned type so that -1 is written as four 0xFF bytes.
void TVDBValueItemHeader::Encode(std::span<std::uint8_t, kSize> out) const noexcept
{
    const auto blocks = static_cast<std::uint32_t>(BlockCount);
    for (std::size_t i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(blocks >> (8 * i));
    }
    PutU64LE(out, 4, static_cast<std::uint64_t>(UncompressedSize));
    PutU64LE(out, 12, static_cast<std::uint64_t>(StoredSize));
}

TVDBValueItemHeader TVDBValueItemHeader::Decode(std::span<const std::uint8_t, kSize> in)
{
    TVDBValueItemHeader header;
    header.BlockCount =
        static_cast<std::int32_t>(std::uint32_t{in[0]} | (std::uint32_t{in[1]} << 8) |
                                  (std::uint32_t{in[2]} << 16) | (std::uint32_t{in[3]} << 24));
    header.UncompressedSize = static_cast<std::int64_t>(GetU64LE(in, 4));
    header.StoredSize = static_cast<std::int64_t>(GetU64LE(in, 12));
    // The lowest valid block count is -1, the mark of a variable-length value. Whether StoredSize
    // matches the item's actual length is not checked here.
    if (header.BlockCount < kVarcharBlockCount || header.UncompressedSize < 0 || header.StoredSize < 0) {
        VDBRaise(kErrBadValueItemHeader,
                 "Error - invalid value item header. BlockCount = %d, UncompressedSize = %d, StoredSize = %d",
                 {header.BlockCount, header.UncompressedSize, header.StoredSize});
    }
    return header;
}

TVDBValueItemPage::TVDBValueItemPage(std::span<std::uint8_t> data) : FData(data), FCount(0)
{
    if (data.size() < kCountSize) {
        VDBRaise(kErrBadItemDirectory, "Error - invalid item directory. ItemCount = %d, PageDataSize = %d",
                 {0, data.size()});
    }
    // The count is read from the page itself, so nothing may be derived from it until the
    // directory it implies is known to fit.
    const std::size_t count = GetU16LE(data, data.size() - kCountSize);
    if (count == 0) {
        VDBRaise(kErrInvalidItemCount, "Invalid item count - ItemCount = %d", {0});
    }
    if (kCountSize + count * kDirectoryEntrySize > data.size()) {
        VDBRaise(kErrBadItemDirectory, "Error - invalid item directory. ItemCount = %d, PageDataSize = %d",
                 {count, data.size()});
    }
    // Must be set before the loop: Entry locates entries relative to FCount.
    FCount = count;
    // Bytes left for items between the start of the data and the directory: with D = 100 and 3
    // entries, 100 - 2 - 12 = 86. The running sum may not pass this, which keeps every ItemBytes
    // span clear of the directory and FreeSpace from wrapping.
    const std::size_t room = data.size() - kCountSize - count * kDirectoryEntrySize;
    std::size_t used = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const TVDBDataItem entry = Entry(i);
        used += entry.DataSize;
        if (entry.DataSize < TVDBValueItemHeader::kSize || used > room) {
            VDBRaise(kErrBadItemDirectory,
                     "Error - invalid item directory. ItemCount = %d, PageDataSize = %d",
                     {count, data.size()});
        }
    }
}

TVDBValueItemPage TVDBValueItemPage::Create(std::span<std::uint8_t> data, std::size_t itemSize)
{
    if (itemSize < TVDBValueItemHeader::kSize || itemSize + kCountSize + kDirectoryEntrySize > data.size()) {
        VDBRaise(kErrItemPageFull, "Error - value item does not fit. ItemSize = %d, PageDataSize = %d",
                 {itemSize, data.size()});
    }
    // Uses the private constructor, which takes the count as given; the public one would check a
    // directory that has not been written yet. Only the count and the entry are written, the
    // item's bytes are left to be filled.
    TVDBValueItemPage page(data, 1);
    page.WriteCount(1);
    PutU16LE(data, page.EntryOffset(0), 0);
    PutU16LE(data, page.EntryOffset(0) + 2, static_cast<std::uint16_t>(itemSize));
    return page;
}

std::size_t TVDBValueItemPage::EntryOffset(std::size_t index) const noexcept
{
    // The directory is anchored at the end of the page, so an entry's offset depends on FCount.
    // With D = 100 and 3 entries, entry 0 is at 86 and entry 2 at 94; any change of FCount shifts
    // what an index means.
    return FData.size() - kCountSize - (FCount - index) * kDirectoryEntrySize;
}

TVDBDataItem TVDBValueItemPage::Entry(std::size_t index) const noexcept
{
    const std::size_t at = EntryOffset(index);
    return {GetU16LE(FData, at), GetU16LE(FData, at + 2)};
}

std::optional<std::size_t> TVDBValueItemPage::FindItem(std::uint16_t itemID) const noexcept
{
    for (std::size_t i = 0; i < FCount; ++i) {
        if (Entry(i).ItemID == itemID) {
            return i;
        }
    }
    return std::nullopt;
}

// Item offsets are not stored: an item starts where the sizes of all entries before it add up to.
// Directory order must therefore match the order of the bytes, and index = FCount gives the end of
// the last item.
std::size_t TVDBValueItemPage::ItemOffset(std::size_t index) const noexcept
{
    std::size_t offset = 0;
    for (std::size_t i = 0; i < index; ++i) {
        offset += Entry(i).DataSize;
    }
    return offset;
}

std::size_t TVDBValueItemPage::UsedBytes() const noexcept
{
    return ItemOffset(FCount);
}

std::span<std::uint8_t> TVDBValueItemPage::ItemBytes(std::size_t index)
{
    return FData.subspan(ItemOffset(index), Entry(index).DataSize);
}

std::size_t TVDBValueItemPage::FreeSpace() const noexcept
{
    return FData.size() - kCountSize - FCount * kDirectoryEntrySize - UsedBytes();
}

void TVDBValueItemPage::WriteCount(std::size_t count) noexcept
{
    PutU16LE(FData, FData.size() - kCountSize, static_cast<std::uint16_t>(count));
}

// Reserves the space and the directory entry only; the item's bytes are to be written through
// ItemBytes. The new entry goes last, so its item starts at the old UsedBytes and no existing item
// moves.
std::uint16_t TVDBValueItemPage::AddItem(std::size_t itemSize)
{
    if (itemSize < TVDBValueItemHeader::kSize || !HasRoom(itemSize) || FCount >= 0xFFFF) {
        VDBRaise(kErrItemPageFull, "Error - value item does not fit. ItemSize = %d, PageDataSize = %d",
                 {itemSize, FData.size()});
    }
    // FCount items can occupy at most FCount of the FCount + 1 IDs tracked, so the search below
    // always finds one. With IDs 0, 1 and 3 in use, the flags cover 0 to 3 and ID 2 is returned.
    // Larger IDs cannot matter and are skipped.
    std::vector<bool> used(FCount + 1, false);
    for (std::size_t i = 0; i < FCount; ++i) {
        const std::uint16_t id = Entry(i).ItemID;
        if (id <= FCount) {
            used[id] = true;
        }
    }
    const auto id = static_cast<std::uint16_t>(std::find(used.begin(), used.end(), false) - used.begin());
    // The directory grows downwards by one entry: move the old entries 4 bytes down.
    const std::size_t oldStart = EntryOffset(0);
    // Needs the old FCount for both offset and length, so it runs before the increment. The ranges
    // overlap, hence memmove. With D = 100 and 3 entries, bytes 86 to 97 move to 82, freeing 94 to
    // 97 for the new entry.
    std::memmove(FData.data() + oldStart - kDirectoryEntrySize, FData.data() + oldStart,
                 FCount * kDirectoryEntrySize);
    ++FCount;
    WriteCount(FCount);
    PutU16LE(FData, EntryOffset(FCount - 1), id);
    PutU16LE(FData, EntryOffset(FCount - 1) + 2, static_cast<std::uint16_t>(itemSize));
    return id;
}

void TVDBValueItemPage::DeleteItem(std::size_t index)
{
    // The last remaining item cannot be removed, since a page with a count of 0 is refused when
    // opened.
    if (index >= FCount || FCount == 1) {
        VDBRaise(kErrBadItemDirectory, "Error - invalid item directory. ItemCount = %d, PageDataSize = %d",
                 {FCount, FData.size()});
    }
    // Offset, size and end are all sums over the directory, so they are taken before any entry
    // moves. For sizes 30, 40, 25 and index 1: the 25 bytes at 70 move to 30, and bytes 55 to 94
    // are zeroed.
    const std::size_t offset = ItemOffset(index);
    const std::size_t size = Entry(index).DataSize;
    const std::size_t end = UsedBytes();
    std::memmove(FData.data() + offset, FData.data() + offset + size, end - offset - size);
    std::fill(FData.begin() + static_cast<std::ptrdiff_t>(end - size),
              FData.begin() + static_cast<std::ptrdiff_t>(end), std::uint8_t{0});
    // Entries before index move 4 bytes up over the removed one.
    const std::size_t first = EntryOffset(0);
    const std::size_t removed = EntryOffset(index);
    // With D = 120, 3 entries and index 1, entry 0 moves from 106 to 110 and bytes 106 to 109 are
    // cleared. Once FCount is 2, EntryOffset(0) gives 110, so the remaining entries are found
    // again.
    std::memmove(FData.data() + first + kDirectoryEntrySize, FData.data() + first, removed - first);
    std::fill_n(FData.begin() + static_cast<std::ptrdiff_t>(first), kDirectoryEntrySize, std::uint8_t{0});
    --FCount;
    WriteCount(FCount);
}
