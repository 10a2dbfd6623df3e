// Index pages of a database file, taken through a page cache as state kind dbstIndex.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/VDBBTreePageStore.h"
#include "engine/storage/VDBCache.h"

class TVDBPageManager;

// The pages an index operation touches stay pinned until EndOperation. Writes join the session's running
// change of the cache (a copy of the shared page unless makeCopy is off), so other sessions see the old
// pages until the change is committed; new pages come from the change (AddPage), freed ones are released
// at commit. The page manager enciphers index pages like every data page. One session's thread.
class TVDBCacheBTreePageStore : public TVDBBTreePageStore
{
public:
    TVDBCacheBTreePageStore(TVDBCache& cache,
                            TVDBPageManager& pages,
                            std::int32_t sessionID,
                            std::uint32_t state,
                            bool makeCopy = true);
    ~TVDBCacheBTreePageStore() override = default;

    [[nodiscard]] std::size_t PageSize() const override { return FPageSize; }
    [[nodiscard]] std::int64_t PageNoLimit() const override;
    [[nodiscard]] std::int64_t CurrentPageNoLimit() const override;
    [[nodiscard]] std::span<const std::uint8_t> ReadPage(std::int32_t pageNo) override;
    [[nodiscard]] std::span<std::uint8_t> WritePage(std::int32_t pageNo) override;
    [[nodiscard]] std::int32_t AllocatePage() override;
    void FreePage(std::int32_t pageNo) override;
    void EndOperation() noexcept override;

    // The change counter the pages are read and written under (the table's data counter).
    void SetState(std::uint32_t state) noexcept { FState = state; }
    // The session whose running change the writes join (between operations only).
    void SetSession(std::int32_t sessionID) noexcept { FSessionID = sessionID; }

private:
    struct THeld;
    // Checks the page number (20070) and says how to ask the cache for it.
    [[nodiscard]] TVDBPageRequest Request(std::int32_t pageNo, bool change) const;
    [[nodiscard]] THeld* Find(std::int32_t pageNo) noexcept;

    TVDBCache& LCache;
    TVDBPageManager& LPages;
    std::int32_t FSessionID;
    std::uint32_t FState;
    bool FMakeCopy;
    std::size_t FPageSize;
    // The file's page count when last read; read again when a page number reaches it.
    mutable std::int64_t FPageNoLimit = -1;
    // The pages of the running operation (few: a key path and its neighbours), searched in order.
    struct THeld
    {
        std::int32_t PageNo;
        bool Written;
        TVDBPagePin Pin;
    };
    std::vector<THeld> FHeld;
};
