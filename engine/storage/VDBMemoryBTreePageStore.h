// Index pages held in memory: the page store of tests, benchmarks and in-memory indexes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/VDBBTreePageStore.h"

// Pages live until freed; freed numbers are reused, lowest first. Counts page reads and writes.
class TVDBMemoryBTreePageStore : public TVDBBTreePageStore
{
public:
    explicit TVDBMemoryBTreePageStore(std::size_t pageSize = 4096);

    [[nodiscard]] std::size_t PageSize() const override { return FPageSize; }
    [[nodiscard]] std::int64_t PageNoLimit() const override
    {
        return static_cast<std::int64_t>(FPages.size());
    }
    [[nodiscard]] std::span<const std::uint8_t> ReadPage(std::int32_t pageNo) override;
    [[nodiscard]] std::span<std::uint8_t> WritePage(std::int32_t pageNo) override;
    [[nodiscard]] std::int32_t AllocatePage() override;
    void FreePage(std::int32_t pageNo) override;
    void EndOperation() noexcept override {}

    [[nodiscard]] std::size_t AllocatedPageCount() const noexcept { return FAllocated; }
    [[nodiscard]] bool IsAllocated(std::int32_t pageNo) const noexcept;
    [[nodiscard]] std::uint64_t ReadCount() const noexcept { return FReads; }
    [[nodiscard]] std::uint64_t WriteCount() const noexcept { return FWrites; }
    void ResetCounters() noexcept { FReads = FWrites = 0; }

private:
    std::uint8_t* Find(std::int32_t pageNo) const;

    std::size_t FPageSize;
    std::vector<std::unique_ptr<std::uint8_t[]>> FPages;
    std::vector<std::int32_t> FFreeNumbers; // kept as a min-heap
    std::size_t FAllocated = 0;
    std::uint64_t FReads = 0;
    std::uint64_t FWrites = 0;
};
