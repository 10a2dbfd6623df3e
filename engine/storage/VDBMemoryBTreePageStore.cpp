// Index pages held in memory.
#include "engine/storage/VDBMemoryBTreePageStore.h"

#include <algorithm>
#include <functional>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBBTreePage.h"

// Keeps each index page in its own zero-filled heap buffer, in a vector indexed by page number
// where a null slot marks a freed number. Reads, writes and frees go through one lookup that
// raises for a number not allocated, and freed numbers wait in a heap for the next allocation. A
// span handed out survives later allocations, since growing the vector moves the pointers and not
// the buffers, but it dies with its page.
TVDBMemoryBTreePageStore::TVDBMemoryBTreePageStore(std::size_t pageSize) : FPageSize(pageSize)
{
    if (pageSize < kBTreeHeaderSize || pageSize > 65536) {
        VDBRaise(kErrBTreeInvalidParams, kMsgBTreeInvalidParams);
    }
}

bool TVDBMemoryBTreePageStore::IsAllocated(std::int32_t pageNo) const noexcept
{
    return pageNo >= 0 && static_cast<std::size_t>(pageNo) < FPages.size() && FPages[pageNo] != nullptr;
}

std::uint8_t* TVDBMemoryBTreePageStore::Find(std::int32_t pageNo) const
{
    if (!IsAllocated(pageNo)) {
        VDBRaise(kErrBTreeInvalidPageNo, kMsgBTreeInvalidPageNo);
    }
    return FPages[pageNo].get();
}

std::span<const std::uint8_t> TVDBMemoryBTreePageStore::ReadPage(std::int32_t pageNo)
{
    std::uint8_t* p = Find(pageNo);
    ++FReads;
    return {p, FPageSize};
}

std::span<std::uint8_t> TVDBMemoryBTreePageStore::WritePage(std::int32_t pageNo)
{
    std::uint8_t* p = Find(pageNo);
    ++FWrites;
    return {p, FPageSize};
}

std::int32_t TVDBMemoryBTreePageStore::AllocatePage()
{
    std::int32_t pageNo = 0;
    if (!FFreeNumbers.empty()) {
        // Moves the smallest number to the back: after pages 5 and 2 are freed, 2 is handed out
        // next.
        std::pop_heap(FFreeNumbers.begin(), FFreeNumbers.end(), std::greater<>());
        pageNo = FFreeNumbers.back();
        FFreeNumbers.pop_back();
    } else {
        if (FPages.size() >= 0x7FFFFFFF) {
            VDBRaise(kErrBTreeInvalidPageNo, kMsgBTreeInvalidPageNo);
        }
        pageNo = static_cast<std::int32_t>(FPages.size());
        FPages.emplace_back();
    }
    FPages[pageNo] = std::make_unique<std::uint8_t[]>(FPageSize); // zeroed
    ++FAllocated;
    return pageNo;
}

void TVDBMemoryBTreePageStore::FreePage(std::int32_t pageNo)
{
    // Called for its check alone: a second free raises here, before the number could enter the
    // heap twice and be given to two owners.
    Find(pageNo);
    FPages[pageNo].reset();
    --FAllocated;
    FFreeNumbers.push_back(pageNo);
    std::push_heap(FFreeNumbers.begin(), FFreeNumbers.end(), std::greater<>());
}
