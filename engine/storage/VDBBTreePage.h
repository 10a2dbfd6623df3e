// B-tree index pages: the 18-byte page header, fixed-size entries, checked decoding and page writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The row a leaf entry points to, as stored: page number (int32 LE) and item number (uint16 LE).
using TVDBIndexReference = std::array<std::uint8_t, 6>;

// Header layout. Index pages carry no standard page header; this header starts at byte 0.
constexpr std::size_t kBTreeOffIsRoot = 0;
constexpr std::size_t kBTreeOffIsLeaf = 1;
constexpr std::size_t kBTreeOffLeftPageNo = 2;
constexpr std::size_t kBTreeOffRightPageNo = 6;
constexpr std::size_t kBTreeOffHasKeys = 10;
constexpr std::size_t kBTreeOffHasSuffixes = 11;
constexpr std::size_t kBTreeOffKeyPrefixSize = 12;
constexpr std::size_t kBTreeOffEntryCount = 14;
constexpr std::size_t kBTreeOffPagePrefixSize = 16;
constexpr std::size_t kBTreeHeaderSize = 18;
static_assert(kBTreeOffPagePrefixSize + 2 == kBTreeHeaderSize);

constexpr std::size_t kBTreeLeafRefSize = 6; // TVDBIndexReference
constexpr std::size_t kBTreeNodeRefSize = 4; // child page number
constexpr std::int32_t kBTreeNoPage = -1;
constexpr std::size_t kBTreeMaxKeyPathLevels = 32;

struct TVDBBTreePageHeader
{
    bool IsRoot = false;
    bool IsLeaf = true;
    std::int32_t LeftPageNo = kBTreeNoPage;
    std::int32_t RightPageNo = kBTreeNoPage;
    bool HasKeys = true;
    bool HasSuffixes = false;
    std::uint16_t KeyPrefixSize = 0;
    std::uint16_t EntryCount = 0;
    std::uint16_t PagePrefixSize = 0;

    // Decode reads the fields unchecked (flag bytes: nonzero is true); the page holds 18 bytes at least.
    [[nodiscard]] static TVDBBTreePageHeader Decode(std::span<const std::uint8_t> page) noexcept;
    void Encode(std::span<std::uint8_t> page) const noexcept;
};

[[nodiscard]] constexpr std::size_t VDBBTreeEntrySize(std::size_t keySize, bool isLeaf) noexcept
{
    return keySize + (isLeaf ? kBTreeLeafRefSize : kBTreeNodeRefSize);
}

// Entries that fit in a page of pageSize bytes (no page prefix, no suffixes).
[[nodiscard]] constexpr std::size_t
VDBBTreeCapacity(std::size_t pageSize, std::size_t keySize, bool isLeaf) noexcept
{
    return pageSize < kBTreeHeaderSize ? 0
                                       : (pageSize - kBTreeHeaderSize) / VDBBTreeEntrySize(keySize, isLeaf);
}

// A checked read-only view of one index page. The constructor checks the header against the index's key
// size and the page size and raises the index errors for a damaged page: bad flag bytes, prefix or
// suffix use, a wrong key size (20078), more entries than fit (20069), a node without entries (20025).
// The view does not own the bytes; it is valid while the page buffer is.
class TVDBBTreePageView
{
public:
    TVDBBTreePageView(std::span<const std::uint8_t> page, std::size_t keySize);

    [[nodiscard]] const TVDBBTreePageHeader& Header() const noexcept { return FHeader; }
    [[nodiscard]] bool IsLeaf() const noexcept { return FHeader.IsLeaf; }
    [[nodiscard]] bool IsRoot() const noexcept { return FHeader.IsRoot; }
    [[nodiscard]] std::size_t Count() const noexcept { return FHeader.EntryCount; }
    [[nodiscard]] std::size_t EntrySize() const noexcept { return FEntrySize; }
    [[nodiscard]] std::size_t Capacity() const noexcept { return FCapacity; }
    [[nodiscard]] std::span<const std::uint8_t> Entry(std::size_t i) const noexcept;
    [[nodiscard]] std::span<const std::uint8_t> Entries() const noexcept;
    [[nodiscard]] std::span<const std::uint8_t> Key(std::size_t i) const noexcept;
    [[nodiscard]] TVDBIndexReference Reference(std::size_t i) const noexcept; // leaves
    [[nodiscard]] std::int32_t ChildPageNo(std::size_t i) const noexcept;     // nodes

private:
    std::span<const std::uint8_t> FPage;
    TVDBBTreePageHeader FHeader;
    std::size_t FKeySize;
    std::size_t FEntrySize;
    std::size_t FCapacity;
};

// Writes a whole page: header (EntryCount from the entries), the entries, zeros behind them.
void VDBBTreeWritePage(std::span<std::uint8_t> page,
                       TVDBBTreePageHeader header,
                       std::span<const std::uint8_t> entries,
                       std::size_t entrySize);
// Inserts one entry at pos of a page that has room; later entries move up.
void VDBBTreeInsertEntry(std::span<std::uint8_t> page,
                         std::size_t keySize,
                         std::size_t pos,
                         std::span<const std::uint8_t> entry);
// Removes the entry at pos; later entries move down and the freed bytes are zeroed.
void VDBBTreeRemoveEntry(std::span<std::uint8_t> page, std::size_t keySize, std::size_t pos);
void VDBBTreeSetLinks(std::span<std::uint8_t> page,
                      std::int32_t leftPageNo,
                      std::int32_t rightPageNo) noexcept;
void VDBBTreeSetLeftPageNo(std::span<std::uint8_t> page, std::int32_t pageNo) noexcept;
void VDBBTreeSetRightPageNo(std::span<std::uint8_t> page, std::int32_t pageNo) noexcept;
void VDBBTreeSetChildPageNo(std::span<std::uint8_t> page,
                            std::size_t keySize,
                            std::size_t pos,
                            std::int32_t childPageNo) noexcept;

// Entry bytes: key then reference.
[[nodiscard]] std::vector<std::uint8_t> VDBBTreeLeafEntry(std::span<const std::uint8_t> key,
                                                          const TVDBIndexReference& ref);
[[nodiscard]] std::vector<std::uint8_t> VDBBTreeNodeEntry(std::span<const std::uint8_t> key,
                                                          std::int32_t childPageNo);

// Index errors.
inline constexpr std::int32_t kErrBTreeNodeOpOnLeaf = 20020; // "Internal index error"
inline constexpr std::int32_t kErrBTreeLeafOpOnNode = 20024; // "Internal index error"
inline constexpr std::int32_t kErrBTreePageEmpty = 20025;    // "Index error: page is empty"
inline constexpr std::int32_t kErrBTreeEntryNotFound = 20027;
inline constexpr std::int32_t kErrBTreeNoIndexField = 20043;
inline constexpr std::int32_t kErrBTreeNilPointer = 20044;
inline constexpr std::int32_t kErrBTreeGrmCurrent = 20053;
inline constexpr std::int32_t kErrBTreeInvalidPosition = 20069; // also keys out of order
inline constexpr std::int32_t kErrBTreeInvalidPageNo = 20070;   // also broken or cyclic links
inline constexpr std::int32_t kErrBTreeInvalidParams = 20078;   // header fields, key layout
inline constexpr std::int32_t kErrBTreeDuplicateKey = 20081;    // verify: unique index holds a key twice
inline constexpr std::int32_t kErrBTreeKeyPathOverflow = 11660;
inline constexpr std::int32_t kErrBTreeIncompatibleTypes = 30044;
inline constexpr std::int32_t kErrBTreeUnknownType = 30047;

inline constexpr const char* kMsgBTreeInternal = "Internal index error";
inline constexpr const char* kMsgBTreePageEmpty = "Index error: page is empty";
inline constexpr const char* kMsgBTreeEntryNotFound = "Index error: cannot delete entry. Entry not found";
inline constexpr const char* kMsgBTreeInvalidPosition = "Index error: invalid position";
inline constexpr const char* kMsgBTreeInvalidPageNo = "Index error: invalid page number";
inline constexpr const char* kMsgBTreeInvalidParams = "Index error: invalid params";
