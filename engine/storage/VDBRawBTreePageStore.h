// Index pages read straight from a database file, deciphered, for checks that bypass the cache.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "engine/storage/VDBBTreePageStore.h"
#include "engine/storage/VDBSecure.h"

class TVDBDiskPageManager;

// Read-only: writes, allocation and release raise 20082. Page numbers must lie below the file's page
// count and must not be system or free-space map pages. Deciphered pages are kept in wiped buffers until
// EndOperation. Not thread-safe.
class TVDBRawBTreePageStore : public TVDBBTreePageStore
{
public:
    explicit TVDBRawBTreePageStore(TVDBDiskPageManager& pages);
    ~TVDBRawBTreePageStore() override = default;

    [[nodiscard]] std::size_t PageSize() const override;
    [[nodiscard]] std::int64_t PageNoLimit() const override { return FPageCount; }
    [[nodiscard]] std::span<const std::uint8_t> ReadPage(std::int32_t pageNo) override;
    [[nodiscard]] std::span<std::uint8_t> WritePage(std::int32_t pageNo) override;
    [[nodiscard]] std::int32_t AllocatePage() override;
    void FreePage(std::int32_t pageNo) override;
    void EndOperation() noexcept override { FPages.clear(); }

private:
    TVDBDiskPageManager& LPages;
    std::int64_t FPageCount;
    std::int64_t FExtentPageCount;
    std::unordered_map<std::int32_t, TVDBSecureBuffer> FPages;
};

inline constexpr std::int32_t kErrBTreeReadOnlyPages = 20082;
