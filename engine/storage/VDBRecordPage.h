// Layouts inside the data area of table pages: row pages with their slot bitmap, value items and their
// headers, value-item pages with their directory, and the chains of large rows and large values.
// Every function works on the data area of one page (the bytes after the standard page header) and
// checks every stored size and offset before it uses it: a damaged page raises, never reads outside it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// How the rows of a table with disk record size R are placed in pages with data size D.
struct TVDBRowLayout
{
    std::size_t FDiskRecordSize = 0; // R
    std::size_t FPageDataSize = 0;   // D
    bool FLargeRows = false;         // R > (D - 1) div 2: each row has a chain of its own
    std::size_t FRecordsPerPage = 0; // small rows: slots per page
    std::size_t FBitmapSize = 0;     // small rows: ceil(FRecordsPerPage / 8)

    // Raises 10522 when small rows would not fit two to a page.
    [[nodiscard]] static TVDBRowLayout Make(std::size_t diskRecordSize, std::size_t pageDataSize);
    // Small rows: data offset of slot i.
    [[nodiscard]] std::size_t SlotOffset(std::size_t slot) const noexcept
    {
        return FBitmapSize + slot * FDiskRecordSize;
    }
    // Large rows: number of pages of a row's chain.
    [[nodiscard]] std::size_t LargeRowPageCount() const noexcept;
};

// The slot bitmap of a small-row page: bit i set while slot i is free.
class TVDBRowPage
{
public:
    TVDBRowPage(const TVDBRowLayout& layout, std::span<std::uint8_t> data);

    // A new row page: every slot free, slots zeroed.
    void Init() noexcept;
    [[nodiscard]] bool IsFree(std::size_t slot) const;
    void SetFree(std::size_t slot, bool free);
    [[nodiscard]] std::optional<std::size_t> FirstFree() const noexcept;
    // Used slots in slot order; from is inclusive for Next, the search starts below before for Prior.
    [[nodiscard]] std::optional<std::size_t> NextUsed(std::size_t from) const noexcept;
    [[nodiscard]] std::optional<std::size_t> PriorUsed(std::size_t before) const noexcept;
    [[nodiscard]] std::size_t UsedCount() const noexcept;
    [[nodiscard]] std::span<std::uint8_t> Slot(std::size_t slot);

private:
    void CheckSlot(std::size_t slot) const;

    const TVDBRowLayout* LLayout; // not owned
    std::span<std::uint8_t> FData;
};

// The 20-byte header of a value item.
struct TVDBValueItemHeader
{
    static constexpr std::size_t kSize = 20;
    static constexpr std::int32_t kVarcharBlockCount = -1;

    std::int32_t BlockCount =
        kVarcharBlockCount; // -1 variable-length value; BLOB: compressed blocks (0 plain)
    std::int64_t UncompressedSize = 0;
    std::int64_t StoredSize = 0;

    void Encode(std::span<std::uint8_t, kSize> out) const noexcept;
    // Negative sizes raise kErrBadValueItemHeader.
    [[nodiscard]] static TVDBValueItemHeader Decode(std::span<const std::uint8_t, kSize> in);
    friend bool operator==(const TVDBValueItemHeader&, const TVDBValueItemHeader&) = default;
};

// One directory entry of a value-item page.
struct TVDBDataItem
{
    std::uint16_t ItemID = 0;
    std::uint16_t DataSize = 0; // header + stored bytes
};

// A value-item page (type 10): items packed from the start of the data area in directory order; the
// directory of c entries ends the data area, the count in the last 2 bytes, entry 0 at D - 2 - 4c.
// The constructor checks the directory (a count of 0 raises "Invalid item count", entries that overlap
// the directory or sizes below a header raise kErrBadItemDirectory); the page then stays consistent.
class TVDBValueItemPage
{
public:
    // Opens an existing page; data is the page's data area.
    TVDBValueItemPage(std::span<std::uint8_t> data);
    // Formats a new page with one item of size itemSize and ID 0; returns its view.
    [[nodiscard]] static TVDBValueItemPage Create(std::span<std::uint8_t> data, std::size_t itemSize);

    [[nodiscard]] std::size_t ItemCount() const noexcept { return FCount; }
    [[nodiscard]] TVDBDataItem Entry(std::size_t index) const noexcept;
    [[nodiscard]] std::optional<std::size_t> FindItem(std::uint16_t itemID) const noexcept;
    // Bytes of the item at directory index (header and stored bytes).
    [[nodiscard]] std::span<std::uint8_t> ItemBytes(std::size_t index);
    // D - 2 - 4c - sum of all sizes.
    [[nodiscard]] std::size_t FreeSpace() const noexcept;
    // Room for a new item of this size and its directory entry.
    [[nodiscard]] bool HasRoom(std::size_t itemSize) const noexcept { return FreeSpace() >= itemSize + 4; }
    // Appends an item with the smallest unused ID; returns the ID. The caller checks HasRoom first.
    std::uint16_t AddItem(std::size_t itemSize);
    // Removes an item: the items after it move down, the other IDs stay.
    void DeleteItem(std::size_t index);
    [[nodiscard]] static std::size_t FreeSpaceOfEmpty(std::size_t pageDataSize) noexcept
    {
        return pageDataSize - 2;
    }

private:
    TVDBValueItemPage(std::span<std::uint8_t> data, std::size_t count) noexcept : FData(data), FCount(count)
    {
    }
    [[nodiscard]] std::size_t EntryOffset(std::size_t index) const noexcept;
    [[nodiscard]] std::size_t ItemOffset(std::size_t index) const noexcept;
    [[nodiscard]] std::size_t UsedBytes() const noexcept;
    void WriteCount(std::size_t count) noexcept;

    std::span<std::uint8_t> FData;
    std::size_t FCount;
};

// A value item of S = 20 + stored bytes goes to an item page when S < D - 6, else to a chain of its own.
[[nodiscard]] constexpr bool VDBIsSmallValueItem(std::size_t itemSize, std::size_t pageDataSize) noexcept
{
    return itemSize + 6 < pageDataSize;
}
// Pages of a value chain or of a large row of size bytes.
[[nodiscard]] constexpr std::size_t VDBChainPageCount(std::size_t size, std::size_t pageDataSize) noexcept
{
    return size == 0 ? 1 : (size + pageDataSize - 1) / pageDataSize;
}

// Native error codes of the page layouts.
inline constexpr std::int32_t kErrRecordsPerPage = 10522;
inline constexpr std::int32_t kErrInvalidItemCount = 13201;
inline constexpr std::int32_t kErrBadItemDirectory = 13202;
inline constexpr std::int32_t kErrBadValueItemHeader = 13203;
inline constexpr std::int32_t kErrBadSlot = 13204;
inline constexpr std::int32_t kErrItemPageFull = 13205;
