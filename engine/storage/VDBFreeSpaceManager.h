// The free-space manager of a database file: PFS, GAM and SGAM map pages, allocation and release.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/VDBCache.h"
#include "engine/storage/VDBDBHeader.h"

class TVDBDiskPageManager;

// Map geometry for page data size D and extent size E (64-bit: large pages and extents overflow 32 bits).
struct TVDBFSMGeometry
{
    std::int64_t PageDataSize = 0;
    std::int64_t ExtentPageCount = 0;

    [[nodiscard]] std::int64_t PagePerPFSPage() const noexcept { return 8 * PageDataSize; }
    [[nodiscard]] std::int64_t PagePerExt() const noexcept { return PagePerPFSPage() * ExtentPageCount; }
    // PFS pages at multiples of PagePerPFSPage; GAM and SGAM at k x PagePerExt + 1 and + 2.
    [[nodiscard]] bool IsFSMSystemPage(std::int64_t pageNo) const noexcept;
    [[nodiscard]] std::int64_t PFSPageOf(std::int64_t pageNo) const noexcept
    {
        return pageNo / PagePerPFSPage() * PagePerPFSPage();
    }
};

// Invariants (on disk, for pages below TotalPageCount):
// 1. PFS bit of page n = 1 exactly when n is in use; map pages are in use.
// 2. GAM bit of an extent = 1 exactly when a page of the extent is in use.
// 3. SGAM bit of an extent = 1 exactly when every page of the extent is in use.
// 4. FreePageCount = number of pages below TotalPageCount whose PFS bit is 0.
// 5. Every operation commits on its own through the manager's cache (pseudo-session -3), under the
//    free-space lock, and moves State on by 1; on an error its changes are cancelled and the header is
//    read again. Callable from any thread.
class TVDBDatabaseFreeSpaceManager
{
public:
    static constexpr std::int32_t kSessionID = -3;

    explicit TVDBDatabaseFreeSpaceManager(TVDBDiskPageManager& pageManager);
    ~TVDBDatabaseFreeSpaceManager();
    TVDBDatabaseFreeSpaceManager(const TVDBDatabaseFreeSpaceManager&) = delete;
    TVDBDatabaseFreeSpaceManager& operator=(const TVDBDatabaseFreeSpaceManager&) = delete;

    // New file: pages 0, 1 and 2 become PFS, GAM and SGAM; 50028 when ExtentPageCount < 4.
    void CreateFreeSpaceManager();
    [[nodiscard]] std::int32_t GetPage();
    void FreePage(std::int32_t pageNo);
    // Appends numPagesToAdd numbers; consecutiveOrder makes them ascending and contiguous at the end.
    void GetPages(std::vector<std::int32_t>& pages, std::int32_t numPagesToAdd, bool consecutiveOrder);
    // Releases the last numPagesFromEnd numbers (all when 0), newest first, removing them from pages.
    void FreePages(std::vector<std::int32_t>& pages, std::int32_t numPagesFromEnd);

    [[nodiscard]] const TVDBFSMHeader& Header() const noexcept { return FHeader; }
    // Takes the header read from the file (at open, and under the lock in shared mode).
    void SetHeader(const TVDBFSMHeader& header) noexcept { FHeader = header; }
    [[nodiscard]] const TVDBFSMGeometry& Geometry() const noexcept { return FGeometry; }
    // The PFS bit of a page below TotalPageCount (under the free-space lock).
    [[nodiscard]] bool IsPageUsed(std::int32_t pageNo);

private:
    template <typename TWork> void RunOperation(TWork&& work);
    [[nodiscard]] TVDBPagePin MapPage(std::int64_t pageNo, const char* kind, bool forChange);
    TVDBPagePin CreateMapPage(std::int64_t pageNo);
    [[nodiscard]] bool GetBit(std::int64_t mapPageNo, std::int64_t bitNo, const char* kind);
    void SetBit(std::int64_t mapPageNo, std::int64_t bitNo, bool value, const char* kind);
    [[nodiscard]] bool PageUsed(std::int64_t pageNo);
    void SetPageUsed(std::int64_t pageNo, bool used);
    // Sets the GAM and SGAM bits of the extent of pageNo from its PFS bits (pages below the page count).
    void UpdateExtentBits(std::int64_t pageNo);
    void ComputeCounts() noexcept;
    [[nodiscard]] std::int32_t AllocateFreePage();
    [[nodiscard]] std::int32_t AppendPage();
    void ReleasePage(std::int32_t pageNo);
    void TrimTrailingFreePages();

    TVDBDiskPageManager& LPageManager;
    TVDBDatabaseCache FCache; // map pages only; its own change never meets a session's change
    TVDBFSMGeometry FGeometry;
    TVDBFSMHeader FHeader;
    std::int64_t FPFSCount = 0;
    std::int64_t FGAMCount = 0;
};
