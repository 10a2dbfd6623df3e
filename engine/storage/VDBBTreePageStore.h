// The page access an index needs: page buffers by number for reading and writing, allocation and release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Implemented over the table cache of a disk table and in memory for tests and temporary indexes.
// Rules for callers:
// 1. A span stays valid until EndOperation, FreePage of that page, or (for a span from ReadPage) the next
//    WritePage of the same page, whose span then holds the current bytes.
// 2. AllocatePage returns a page that must be written before the operation ends; its bytes are zero.
// 3. Unknown page numbers raise EVDBException; they never yield a buffer.
// One thread at a time (the session that holds the table).
class TVDBBTreePageStore
{
public:
    virtual ~TVDBBTreePageStore() = default;

    [[nodiscard]] virtual std::size_t PageSize() const = 0;
    // Every page number of the store lies below this bound (an upper limit for walks over pages).
    [[nodiscard]] virtual std::int64_t PageNoLimit() const = 0;
    // The bound read anew where the store may have grown under another holder since it was last read;
    // asked before a page number or a walk is refused for lying beyond PageNoLimit.
    [[nodiscard]] virtual std::int64_t CurrentPageNoLimit() const { return PageNoLimit(); }
    // True when pageNo may name a page of the store.
    [[nodiscard]] bool CoversPageNo(std::int64_t pageNo) const
    {
        return pageNo >= 0 && (pageNo < PageNoLimit() || pageNo < CurrentPageNoLimit());
    }
    // True while a walk that has crossed this many pages may still be acyclic.
    [[nodiscard]] bool AllowsCrossings(std::int64_t crossings) const
    {
        return crossings <= PageNoLimit() || crossings <= CurrentPageNoLimit();
    }
    [[nodiscard]] virtual std::span<const std::uint8_t> ReadPage(std::int32_t pageNo) = 0;
    [[nodiscard]] virtual std::span<std::uint8_t> WritePage(std::int32_t pageNo) = 0;
    [[nodiscard]] virtual std::int32_t AllocatePage() = 0;
    virtual void FreePage(std::int32_t pageNo) = 0;
    // Releases the pages held since the last call; the index calls it at the end of each operation.
    virtual void EndOperation() noexcept = 0;
};
