// Page manager base: owns the database cache.
#include "engine/storage/VDBBaseEngine.h"

#include "engine/storage/VDBCache.h"

// Supplies the parts of the page manager that need no storage: it owns the cache, derives the page
// sizes and gives the batch operations their per-page fallback. The cache receives this manager
// before a derived class is constructed, so its constructor cannot reach their overrides.
TVDBPageManager::TVDBPageManager() : FCache(std::make_unique<TVDBDatabaseCache>(*this)) {}

// Defined here because unique_ptr needs the complete TVDBDatabaseCache type to delete it, and the
// header only declares it.
TVDBPageManager::~TVDBPageManager() = default;

void TVDBPageManager::SetPageSize(std::size_t pageSize) noexcept
{
    FPageSize = pageSize;
    FPageHeaderSize = kPageHeaderSize;
    // The test keeps the unsigned subtraction from wrapping to a huge data size.
    FPageDataSize = pageSize > kPageHeaderSize ? pageSize - kPageHeaderSize : 0;
}

bool TVDBPageManager::DirectMapPages(std::span<const std::int32_t> pageNos,
                                     TVDBDBStateType stateType,
                                     TVDBFileWindow& window,
                                     std::span<std::span<std::uint8_t>> bytes)
{
    (void)pageNos;
    (void)stateType;
    (void)window;
    (void)bytes;
    return false;
}

void TVDBPageManager::DirectReadPages(std::span<TVDBPage* const> pages)
{
    for (TVDBPage* page : pages) {
        if (page != nullptr) {
            DirectReadPage(*page);
        }
    }
}

void TVDBPageManager::EncipherSpills(std::span<const std::span<std::uint8_t>> pages)
{
    for (const std::span<std::uint8_t> page : pages) {
        EncipherSpill(page);
    }
}
