// B-tree index pages: header coding, checked views and in-place entry changes.
#include "engine/storage/VDBBTreePage.h"

#include <algorithm>
#include <cstring>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBBytes.h"

namespace {

// Reads and edits index pages in place: a header, then entries of one fixed size packed without
// gaps, each a key followed by a record reference in a leaf or a child page number in a node.
// TVDBBTreePageView checks the header when it is built, and its accessors rely on that without
// checking the entry number. Inserting and removing open such a view first, shift the entries
// behind the position and then store the new count. Keeping the keys in order is left to the
// caller.
bool IsFlagByte(std::uint8_t b) noexcept
{
    return b == 0 || b == 1;
}

} // namespace

// Reads any nonzero flag byte as true, so the view's constructor tests the raw bytes for 0 or 1
// itself. The page must be at least as long as the header.
TVDBBTreePageHeader TVDBBTreePageHeader::Decode(std::span<const std::uint8_t> page) noexcept
{
    TVDBBTreePageHeader h;
    h.IsRoot = page[kBTreeOffIsRoot] != 0;
    h.IsLeaf = page[kBTreeOffIsLeaf] != 0;
    h.LeftPageNo = GetI32LE(page, kBTreeOffLeftPageNo);
    h.RightPageNo = GetI32LE(page, kBTreeOffRightPageNo);
    h.HasKeys = page[kBTreeOffHasKeys] != 0;
    h.HasSuffixes = page[kBTreeOffHasSuffixes] != 0;
    h.KeyPrefixSize = GetU16LE(page, kBTreeOffKeyPrefixSize);
    h.EntryCount = GetU16LE(page, kBTreeOffEntryCount);
    h.PagePrefixSize = GetU16LE(page, kBTreeOffPagePrefixSize);
    return h;
}

// Writes flags strictly as 0 or 1, as the view's constructor demands, and leaves the entries
// alone.
void TVDBBTreePageHeader::Encode(std::span<std::uint8_t> page) const noexcept
{
    page[kBTreeOffIsRoot] = IsRoot ? 1 : 0;
    page[kBTreeOffIsLeaf] = IsLeaf ? 1 : 0;
    PutI32LE(page, kBTreeOffLeftPageNo, LeftPageNo);
    PutI32LE(page, kBTreeOffRightPageNo, RightPageNo);
    page[kBTreeOffHasKeys] = HasKeys ? 1 : 0;
    page[kBTreeOffHasSuffixes] = HasSuffixes ? 1 : 0;
    PutU16LE(page, kBTreeOffKeyPrefixSize, KeyPrefixSize);
    PutU16LE(page, kBTreeOffEntryCount, EntryCount);
    PutU16LE(page, kBTreeOffPagePrefixSize, PagePrefixSize);
}

TVDBBTreePageView::TVDBBTreePageView(std::span<const std::uint8_t> page, std::size_t keySize)
    : FPage(page), FKeySize(keySize), FEntrySize(0), FCapacity(0)
{
    // Must come before Decode, which reads the header fields without checking the length.
    if (page.size() < kBTreeHeaderSize) {
        VDBRaise(kErrBTreeInvalidParams, kMsgBTreeInvalidParams);
    }
    FHeader = TVDBBTreePageHeader::Decode(page);
    // Entry offsets are computed as a multiple of one entry size, which holds only when each entry
    // stores its full key. Pages with suffixes, a page prefix or another key size are therefore
    // refused.
    if (!IsFlagByte(page[kBTreeOffIsRoot]) || !IsFlagByte(page[kBTreeOffIsLeaf]) ||
        !IsFlagByte(page[kBTreeOffHasKeys]) || page[kBTreeOffHasSuffixes] != 0 ||
        FHeader.PagePrefixSize != 0 || FHeader.KeyPrefixSize != keySize) {
        VDBRaise(kErrBTreeInvalidParams, kMsgBTreeInvalidParams);
    }
    FEntrySize = VDBBTreeEntrySize(keySize, FHeader.IsLeaf);
    FCapacity = VDBBTreeCapacity(page.size(), keySize, FHeader.IsLeaf);
    // A larger count would let Entry reach beyond the page.
    if (FHeader.EntryCount > FCapacity) {
        VDBRaise(kErrBTreeInvalidPosition, kMsgBTreeInvalidPosition);
    }
    // A node without entries has no child to descend to; an empty leaf is accepted.
    if (!FHeader.IsLeaf && FHeader.EntryCount == 0) {
        VDBRaise(kErrBTreePageEmpty, kMsgBTreePageEmpty);
    }
}

std::span<const std::uint8_t> TVDBBTreePageView::Entry(std::size_t i) const noexcept
{
    // With a key of 27 bytes and a reference of 6, leaf entries take 33 bytes and entry 2 starts
    // 66 bytes behind the header. The caller keeps i below Count().
    return FPage.subspan(kBTreeHeaderSize + i * FEntrySize, FEntrySize);
}

std::span<const std::uint8_t> TVDBBTreePageView::Entries() const noexcept
{
    // Only the used part of the page, in the packed form VDBBTreeWritePage takes.
    return FPage.subspan(kBTreeHeaderSize, Count() * FEntrySize);
}

std::span<const std::uint8_t> TVDBBTreePageView::Key(std::size_t i) const noexcept
{
    return Entry(i).first(FKeySize);
}

// Meaningful on a leaf only. The result is a copy, so it stays valid when the page changes.
TVDBIndexReference TVDBBTreePageView::Reference(std::size_t i) const noexcept
{
    TVDBIndexReference ref{};
    const auto e = Entry(i);
    std::copy_n(e.begin() + static_cast<std::ptrdiff_t>(FKeySize), ref.size(), ref.begin());
    return ref;
}

// Meaningful on a node only; on a leaf these bytes belong to the record reference.
std::int32_t TVDBBTreePageView::ChildPageNo(std::size_t i) const noexcept
{
    return GetI32LE(Entry(i), FKeySize);
}

void VDBBTreeWritePage(std::span<std::uint8_t> page,
                       TVDBBTreePageHeader header,
                       std::span<const std::uint8_t> entries,
                       std::size_t entrySize)
{
    // The count comes from the bytes given, not from header.EntryCount: 99 bytes of 33-byte
    // entries make 3. entrySize must not be 0.
    const std::size_t count = entries.size() / entrySize;
    if (entries.size() % entrySize != 0 || kBTreeHeaderSize + entries.size() > page.size() ||
        count > 0xFFFF) {
        VDBRaise(kErrBTreeInvalidParams, kMsgBTreeInvalidParams);
    }
    header.EntryCount = static_cast<std::uint16_t>(count);
    header.Encode(page);
    std::copy(entries.begin(), entries.end(), page.begin() + kBTreeHeaderSize);
    // Clears what the page held behind the new entries.
    std::fill(page.begin() + static_cast<std::ptrdiff_t>(kBTreeHeaderSize + entries.size()), page.end(), 0);
}

void VDBBTreeInsertEntry(std::span<std::uint8_t> page,
                         std::size_t keySize,
                         std::size_t pos,
                         std::span<const std::uint8_t> entry)
{
    const TVDBBTreePageView view(page, keySize);
    const std::size_t size = view.EntrySize();
    // pos equal to the count is allowed and appends.
    if (entry.size() != size || pos > view.Count() || view.Count() >= view.Capacity()) {
        VDBRaise(kErrBTreeInvalidPosition, kMsgBTreeInvalidPosition);
    }
    std::uint8_t* base = page.data() + kBTreeHeaderSize;
    // Source and target overlap, hence memmove. With 5 entries and pos 2, the last three move up
    // one place. entry must not point into this page, as the shift could change its bytes before
    // they are copied.
    std::memmove(base + (pos + 1) * size, base + pos * size, (view.Count() - pos) * size);
    std::memcpy(base + pos * size, entry.data(), size);
    PutU16LE(page, kBTreeOffEntryCount, static_cast<std::uint16_t>(view.Count() + 1));
}

void VDBBTreeRemoveEntry(std::span<std::uint8_t> page, std::size_t keySize, std::size_t pos)
{
    const TVDBBTreePageView view(page, keySize);
    const std::size_t size = view.EntrySize();
    const std::size_t count = view.Count();
    if (pos >= count) {
        VDBRaise(kErrBTreeInvalidPosition, kMsgBTreeInvalidPosition);
    }
    std::uint8_t* base = page.data() + kBTreeHeaderSize;
    // With 5 entries and pos 1, three entries move down and the freed fifth place is zeroed.
    // Removing the last entry moves nothing.
    std::memmove(base + pos * size, base + (pos + 1) * size, (count - pos - 1) * size);
    std::memset(base + (count - 1) * size, 0, size);
    // Taking the only entry of a node leaves a count of 0, which the view refuses to open
    // afterwards.
    PutU16LE(page, kBTreeOffEntryCount, static_cast<std::uint16_t>(count - 1));
}

void VDBBTreeSetLinks(std::span<std::uint8_t> page,
                      std::int32_t leftPageNo,
                      std::int32_t rightPageNo) noexcept
{
    PutI32LE(page, kBTreeOffLeftPageNo, leftPageNo);
    PutI32LE(page, kBTreeOffRightPageNo, rightPageNo);
}

void VDBBTreeSetLeftPageNo(std::span<std::uint8_t> page, std::int32_t pageNo) noexcept
{
    PutI32LE(page, kBTreeOffLeftPageNo, pageNo);
}

void VDBBTreeSetRightPageNo(std::span<std::uint8_t> page, std::int32_t pageNo) noexcept
{
    PutI32LE(page, kBTreeOffRightPageNo, pageNo);
}

// Opens no view, so the caller must know that the page is a node and that pos is below its count.
// The key stays, and with it the order of the entries.
void VDBBTreeSetChildPageNo(std::span<std::uint8_t> page,
                            std::size_t keySize,
                            std::size_t pos,
                            std::int32_t childPageNo) noexcept
{
    PutI32LE(page, kBTreeHeaderSize + pos * VDBBTreeEntrySize(keySize, false) + keySize, childPageNo);
}

std::vector<std::uint8_t> VDBBTreeLeafEntry(std::span<const std::uint8_t> key, const TVDBIndexReference& ref)
{
    std::vector<std::uint8_t> e(key.begin(), key.end());
    e.insert(e.end(), ref.begin(), ref.end());
    return e;
}

std::vector<std::uint8_t> VDBBTreeNodeEntry(std::span<const std::uint8_t> key, std::int32_t childPageNo)
{
    std::vector<std::uint8_t> e(key.begin(), key.end());
    // Makes room behind the key first, since PutI32LE writes into existing bytes.
    e.resize(key.size() + kBTreeNodeRefSize);
    PutI32LE(e, key.size(), childPageNo);
    return e;
}
