// Allocation and release of pages through the PFS, GAM and SGAM maps.
#include "engine/storage/VDBFreeSpaceManager.h"

#include <algorithm>
#include <string>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBDiskEngine.h"

namespace {

// Hands out and takes back page numbers by changing bitmaps stored in the database file itself.
// Allocation and release run inside RunOperation, which takes the lock, lets them edit map pages
// in the manager's own cache, and then applies the changes and writes the header, or cancels them
// on an error. A search goes from the SGAM bits to an extent with room and then to the PFS bits of
// its pages. The file grows at its end when no free page is found, and free pages at its end are
// cut off.
constexpr std::int32_t kErrMapPageHeld = 11813;
constexpr std::int32_t kErrMapPageRead = 11809;
constexpr std::int32_t kErrNotAllocated = 11816;
constexpr std::int32_t kErrAlreadyFree = 11817;
constexpr std::int32_t kErrSystemPage = 11818;
constexpr std::int32_t kErrBitNo = 11825;
constexpr std::int32_t kErrSmallExtent = 50028;
constexpr std::int32_t kErrReadOnly = 12400;
constexpr std::int32_t kErrFileFull = 12401;

constexpr const char* kPFS = "PFS";
constexpr const char* kGAM = "GAM";
constexpr const char* kSGAM = "SGAM";

constexpr std::int64_t kMaxPageNo = 0x7FFFFFFF;

} // namespace

bool TVDBFSMGeometry::IsFSMSystemPage(std::int64_t pageNo) const noexcept
{
    // With PageDataSize 1000 and ExtentPageCount 8, a PFS page covers 8000 pages and an interval
    // 64000. Pages 0, 8000 and 16000 are then PFS pages, and 64001 and 64002 are the GAM and SGAM
    // of the second interval.
    const std::int64_t inInterval = pageNo % PagePerExt();
    return pageNo % PagePerPFSPage() == 0 || inInterval == 1 || inInterval == 2;
}

TVDBDatabaseFreeSpaceManager::TVDBDatabaseFreeSpaceManager(TVDBDiskPageManager& pageManager)
    : LPageManager(pageManager), FCache(pageManager)
{
    FGeometry.PageDataSize = static_cast<std::int64_t>(pageManager.PageDataSize());
    FGeometry.ExtentPageCount = pageManager.DBHeader().ExtentPageCount;
}

TVDBDatabaseFreeSpaceManager::~TVDBDatabaseFreeSpaceManager() = default;

void TVDBDatabaseFreeSpaceManager::ComputeCounts() noexcept
{
    // Counting at least one page keeps both counts at 1 or more. The division rounds up: with 8000
    // pages per PFS page, 8000 pages need one and 8001 need two.
    const std::int64_t total = std::max<std::int64_t>(FHeader.TotalPageCount, 1);
    FPFSCount = (total - 1) / FGeometry.PagePerPFSPage() + 1;
    FGAMCount = (total - 1) / FGeometry.PagePerExt() + 1;
}

TVDBPagePin TVDBDatabaseFreeSpaceManager::MapPage(std::int64_t pageNo, const char* kind, bool forChange)
{
    TVDBPageRequest request;
    request.UpdatePage = forChange;
    request.ReadPage = true;
    request.State = FHeader.State;
    request.StateType = TVDBDBStateType::dbstFreeSpaceManager;
    const auto fail = [&](const std::string& cause) {
        VDBRaise(kErrMapPageRead,
                 "Error in FreeSpaceManager - GetPage failed. PageNo = %d, PageType = %s.\r\n%s",
                 {pageNo, kind, cause});
    };
    TVDBPagePin pin;
    try {
        pin = TVDBPagePin(FCache, kSessionID, static_cast<std::int32_t>(pageNo), request);
    } catch (const EVDBException& e) {
        // Turns the cache's error into one that names the page and the kind of map, keeping the
        // cause in its text.
        fail(e.what());
    }
    if (!pin->HasSignature()) {
        fail("Invalid page signature");
    }
    return pin;
}

TVDBPagePin TVDBDatabaseFreeSpaceManager::CreateMapPage(std::int64_t pageNo)
{
    TVDBPageRequest request;
    request.UpdatePage = true;
    // The page is new, so there is nothing in the file to read; its content is built here.
    request.ReadPage = false;
    request.State = FHeader.State;
    request.StateType = TVDBDBStateType::dbstFreeSpaceManager;
    TVDBPagePin pin(FCache, kSessionID, static_cast<std::int32_t>(pageNo), request);
    LPageManager.InitPage(pin.Page());
    // All bits start at 0, meaning free or empty, and the callers then set those of the pages in
    // use.
    std::fill(pin->Data().begin(), pin->Data().end(), std::uint8_t{0});
    return pin;
}

bool TVDBDatabaseFreeSpaceManager::GetBit(std::int64_t mapPageNo, std::int64_t bitNo, const char* kind)
{
    // One limit serves all three maps, since each page holds 8 x PageDataSize bits, whether they
    // stand for pages or extents.
    if (bitNo < 0 || bitNo >= FGeometry.PagePerPFSPage()) {
        VDBRaise(kErrBitNo, "Error - invalid BitNo = %d, PageDataSize = %d", {bitNo, FGeometry.PageDataSize});
    }
    const TVDBPagePin pin = MapPage(mapPageNo, kind, false);
    // Bits count from the lowest of each byte: bit 13 is bit 5 of byte 1.
    return (pin->Data()[static_cast<std::size_t>(bitNo / 8)] >> (bitNo % 8) & 1) != 0;
}

void TVDBDatabaseFreeSpaceManager::SetBit(std::int64_t mapPageNo,
                                          std::int64_t bitNo,
                                          bool value,
                                          const char* kind)
{
    if (bitNo < 0 || bitNo >= FGeometry.PagePerPFSPage()) {
        VDBRaise(kErrBitNo + 1, "Error - invalid BitNo = %d, PageDataSize = %d",
                 {bitNo, FGeometry.PageDataSize});
    }
    const TVDBPagePin pin = MapPage(mapPageNo, kind, true);
    // The reference points into the pinned page, so pin must live until the byte is stored.
    std::uint8_t& byte = pin->Data()[static_cast<std::size_t>(bitNo / 8)];
    const auto mask = static_cast<std::uint8_t>(1u << (bitNo % 8));
    byte = value ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask);
}

bool TVDBDatabaseFreeSpaceManager::PageUsed(std::int64_t pageNo)
{
    return GetBit(FGeometry.PFSPageOf(pageNo), pageNo % FGeometry.PagePerPFSPage(), kPFS);
}

void TVDBDatabaseFreeSpaceManager::SetPageUsed(std::int64_t pageNo, bool used)
{
    SetBit(FGeometry.PFSPageOf(pageNo), pageNo % FGeometry.PagePerPFSPage(), used, kPFS);
}

void TVDBDatabaseFreeSpaceManager::UpdateExtentBits(std::int64_t pageNo)
{
    const std::int64_t e = FGeometry.ExtentPageCount;
    const std::int64_t interval = pageNo / FGeometry.PagePerExt();
    const std::int64_t base = interval * FGeometry.PagePerExt();
    // One map page has a bit for each extent of its interval. With 8-page extents and intervals of
    // 64000, page 64020 has base 64000, extent 2 and first 64016.
    const std::int64_t extent = (pageNo - base) / e;
    const std::int64_t first = base + extent * e;
    std::int64_t used = 0;
    // Pages at or past the page count are not counted, so an extent cut short by the end of the
    // file has used < e and keeps its SGAM bit at 0.
    for (std::int64_t p = first; p < first + e && p < FHeader.TotalPageCount; ++p) {
        used += PageUsed(p) ? 1 : 0;
    }
    if (base + 1 < FHeader.TotalPageCount) {
        // Reading first avoids requesting the map page for change when its bit is already right.
        if (GetBit(base + 1, extent, kGAM) != (used > 0)) {
            SetBit(base + 1, extent, used > 0, kGAM);
        }
    }
    if (base + 2 < FHeader.TotalPageCount) {
        if (GetBit(base + 2, extent, kSGAM) != (used == e)) {
            SetBit(base + 2, extent, used == e, kSGAM);
        }
    }
}

template <typename TWork> void TVDBDatabaseFreeSpaceManager::RunOperation(TWork&& work)
{
    if (LPageManager.ReadOnly()) {
        VDBRaise(kErrReadOnly, "Cannot change the database '%s' opened read-only",
                 {LPageManager.DatabaseFile().FileName()});
    }
    const TVDBFreeSpaceLock lock(LPageManager);
    // Changes left in the cache would be applied together with this operation's own.
    if (FCache.ActiveSessionID() != -1 || FCache.UpdatedPageCount() != 0) {
        VDBRaise(kErrMapPageHeld, "Error in FreeSpaceManager - page is not free");
    }
    try {
        // SetHeader replaces the header without updating the counts, so they are worked out again
        // first.
        ComputeCounts();
        work();
        // Raised before ApplyChanges so that the map pages and the header get the same new State.
        ++FHeader.State;
        FCache.ApplyChanges(FHeader.State, TVDBDBStateType::dbstFreeSpaceManager, FHeader.State);
        LPageManager.WriteFSMHeader(FHeader);
        LPageManager.CoverPages(FHeader.TotalPageCount);
    } catch (const EVDBException&) {
        try {
            // Undoes what work did to the header in memory. An error here is swallowed so that the
            // cancel still runs and the caller gets the first exception.
            FHeader = LPageManager.ReadFSMHeader();
        } catch (const EVDBException&) {
        }
        FCache.CancelChanges();
        throw;
    }
}

void TVDBDatabaseFreeSpaceManager::CreateFreeSpaceManager()
{
    // The first extent of an interval must hold its PFS, GAM and SGAM pages plus the data page
    // that AppendPage adds with them.
    if (FGeometry.ExtentPageCount < 4) {
        VDBRaise(kErrSmallExtent, "Error - Too small ExtentPageCount: < 4");
    }
    FHeader = TVDBFSMHeader{3, 0, 0};
    try {
        {
            const TVDBPagePin pfs = CreateMapPage(0);
            const TVDBPagePin gam = CreateMapPage(1);
            const TVDBPagePin sgam = CreateMapPage(2);
            // Bits 0 to 2 mark the three map pages as in use. The GAM bit follows from them, while
            // the SGAM bit stays 0 because an extent of at least four pages still has room.
            pfs->Data()[0] = 0x07;
            gam->Data()[0] = 0x01;
        }
        LPageManager.CoverPages(FHeader.TotalPageCount);
        FCache.ApplyChanges(FHeader.State, TVDBDBStateType::dbstFreeSpaceManager, FHeader.State);
        LPageManager.WriteFSMHeader(FHeader);
    } catch (const EVDBException&) {
        FCache.CancelChanges();
        throw;
    }
}

std::int32_t TVDBDatabaseFreeSpaceManager::GetPage()
{
    std::int32_t result = kNoPage;
    RunOperation([&] { result = AllocateFreePage(); });
    return result;
}

void TVDBDatabaseFreeSpaceManager::FreePage(std::int32_t pageNo)
{
    RunOperation([&] { ReleasePage(pageNo); });
}

void TVDBDatabaseFreeSpaceManager::GetPages(std::vector<std::int32_t>& pages,
                                            std::int32_t numPagesToAdd,
                                            bool consecutiveOrder)
{
    const std::size_t before = pages.size();
    try {
        // All pages come from one operation, so either the whole request succeeds or none of it is
        // kept.
        RunOperation([&] {
            for (std::int32_t i = 0; i < numPagesToAdd; ++i) {
                pages.push_back(consecutiveOrder ? AppendPage() : AllocateFreePage());
            }
        });
    } catch (const EVDBException&) {
        // The numbers already added belong to allocations that were cancelled.
        pages.resize(before);
        throw;
    }
}

void TVDBDatabaseFreeSpaceManager::FreePages(std::vector<std::int32_t>& pages, std::int32_t numPagesFromEnd)
{
    // Zero or less means the whole list, and a number above its size is cut to it.
    const std::size_t count = numPagesFromEnd <= 0
                                  ? pages.size()
                                  : std::min(pages.size(), static_cast<std::size_t>(numPagesFromEnd));
    RunOperation([&] {
        for (std::size_t i = 0; i < count; ++i) {
            ReleasePage(pages[pages.size() - 1 - i]);
        }
    });
    // Done after the operation, so an error leaves the caller's list whole.
    pages.resize(pages.size() - count);
}

bool TVDBDatabaseFreeSpaceManager::IsPageUsed(std::int32_t pageNo)
{
    const TVDBFreeSpaceLock lock(LPageManager);
    if (pageNo < 0 || pageNo >= FHeader.TotalPageCount) {
        return false;
    }
    return PageUsed(pageNo);
}

std::int32_t TVDBDatabaseFreeSpaceManager::AllocateFreePage()
{
    // Within one GetPages call, earlier allocations may have changed the page count.
    ComputeCounts();
    if (FHeader.FreePageCount <= 0) {
        return AppendPage();
    }
    const std::int64_t e = FGeometry.ExtentPageCount;
    const std::int64_t extentsPerInterval = FGeometry.PagePerPFSPage();
    for (std::int64_t k = 0; k < FGAMCount; ++k) {
        const bool last = k == FGAMCount - 1;
        const std::int64_t base = k * FGeometry.PagePerExt();
        // In the last interval the search stops at the extent where the file ends: 20 pages with
        // 8-page extents give extents 0 to 2. With 24 pages, extent 3 starts just past the end and
        // leads to an append. The minimum keeps the index within the map when the interval is
        // full.
        const std::int64_t lastExtent =
            last ? std::min((FHeader.TotalPageCount - base) / e, extentsPerInterval - 1)
                 : extentsPerInterval - 1;
        std::int64_t extent = -1;
        {
            const TVDBPagePin sgam = MapPage(base + 2, kSGAM, false);
            const auto bits = sgam->Data();
            for (std::int64_t x = 0; x <= lastExtent; ++x) {
                if ((x & 7) == 0 && bits[static_cast<std::size_t>(x / 8)] == 0xFF && x + 7 <= lastExtent) {
                    // Passes eight full extents at once; the loop's own step adds the eighth.
                    x += 7;
                    continue;
                }
                if ((bits[static_cast<std::size_t>(x / 8)] >> (x % 8) & 1) == 0) {
                    extent = x;
                    break;
                }
            }
        }
        if (extent < 0) {
            continue;
        }
        const std::int64_t first = base + extent * e;
        std::int64_t used = 0;
        std::int64_t freePage = -1;
        for (std::int64_t p = first; p < first + e; ++p) {
            if (p < FHeader.TotalPageCount && PageUsed(p)) {
                ++used;
            } else if (freePage < 0) {
                freePage = p;
            }
        }
        // If pages 16 to 19 are used and the file has 20 pages, the first free number is 20, which
        // does not exist yet, so the file has to grow. A value of -1 means that the SGAM bit
        // promised room which the PFS bits do not show.
        if (freePage < 0 || freePage >= FHeader.TotalPageCount) {
            if (last) {
                return AppendPage();
            }
            continue; // maps disagree; look further
        }
        SetPageUsed(freePage, true);
        // Must follow SetPageUsed, because the extent's bits are worked out from the PFS bits.
        UpdateExtentBits(freePage);
        FHeader.FreePageCount = std::max(FHeader.FreePageCount - 1, 0);
        return static_cast<std::int32_t>(freePage);
    }
    return AppendPage();
}

std::int32_t TVDBDatabaseFreeSpaceManager::AppendPage()
{
    ComputeCounts();
    const std::int64_t t = FHeader.TotalPageCount;
    // The largest step below adds four pages, and page numbers are returned as 32-bit values.
    if (t + 4 > kMaxPageNo) {
        VDBRaise(kErrFileFull, "Error - database file is full. TotalPageCount = %d", {t});
    }
    // True when the last interval is exactly full. At 64000 pages with intervals of that size,
    // pages 64000 to 64002 become maps, 64003 is returned and the count becomes 64004. Tested
    // before the PFS case, which would also match, as an interval is a whole number of PFS ranges.
    if (t == FGAMCount * FGeometry.PagePerExt()) {
        const TVDBPagePin pfs = CreateMapPage(t);
        const TVDBPagePin gam = CreateMapPage(t + 1);
        const TVDBPagePin sgam = CreateMapPage(t + 2);
        // Four bits: the three map pages and the data page returned.
        pfs->Data()[0] = 0x0F;
        gam->Data()[0] = 0x01;
        // A four-page extent is already full with these pages.
        if (FGeometry.ExtentPageCount == 4) {
            sgam->Data()[0] = 0x01;
        }
        FHeader.TotalPageCount = static_cast<std::int32_t>(t + 4);
        ComputeCounts();
        return static_cast<std::int32_t>(t + 3);
    }
    // The last PFS page has no bits left. At 8000 pages with 8000 bits each, page 8000 becomes a
    // PFS page, its bits 0 and 1 mark itself and page 8001, and 8001 is returned.
    if (t == FPFSCount * FGeometry.PagePerPFSPage()) {
        {
            const TVDBPagePin pfs = CreateMapPage(t);
            pfs->Data()[0] = 0x03;
        }
        FHeader.TotalPageCount = static_cast<std::int32_t>(t + 2);
        ComputeCounts();
        UpdateExtentBits(t + 1);
        return static_cast<std::int32_t>(t + 1);
    }
    // The count goes up first because UpdateExtentBits ignores pages at or above it. FreePageCount
    // stays, since the new page is in use at once.
    FHeader.TotalPageCount = static_cast<std::int32_t>(t + 1);
    ComputeCounts();
    SetPageUsed(t, true);
    UpdateExtentBits(t);
    return static_cast<std::int32_t>(t);
}

void TVDBDatabaseFreeSpaceManager::ReleasePage(std::int32_t pageNo)
{
    // The sign is tested first because the remainder of a negative multiple, such as -8000 % 8000,
    // is 0 and would look like a map page.
    if (pageNo >= 0 && FGeometry.IsFSMSystemPage(pageNo)) {
        VDBRaise(
            kErrSystemPage,
            "Invalid PageNo = %d - system page. TotalPageCount = %d, PagePerExt = %d, PagePerPFSPage = %d",
            {pageNo, FHeader.TotalPageCount, FGeometry.PagePerExt(), FGeometry.PagePerPFSPage()});
    }
    if (pageNo < 0 || pageNo >= FHeader.TotalPageCount) {
        VDBRaise(kErrNotAllocated, "Invalid PageNo = %d, TotalPageCount = %d",
                 {pageNo, FHeader.TotalPageCount});
    }
    // Releasing a page twice would count it twice in FreePageCount.
    if (!PageUsed(pageNo)) {
        VDBRaise(kErrAlreadyFree, "Error - page is already deleted. PageNo = %d", {pageNo});
    }
    SetPageUsed(pageNo, false);
    UpdateExtentBits(pageNo);
    FHeader.FreePageCount = std::min(FHeader.FreePageCount + 1, FHeader.TotalPageCount);
    const std::int64_t next = std::int64_t{pageNo} + 1;
    // A page followed by one in use is not part of a free tail, so trimming is left out then.
    if (next == FHeader.TotalPageCount || !PageUsed(next)) {
        TrimTrailingFreePages();
    }
}

void TVDBDatabaseFreeSpaceManager::TrimTrailingFreePages()
{
    const std::int64_t oldTotal = FHeader.TotalPageCount;
    std::int64_t n = oldTotal - 1;
    std::int32_t freed = 0;
    while (n > 2) {
        // Map pages are passed over although they are marked in use, and do not count as freed
        // because FreePageCount leaves them out. If page 8001 is free and 7999 is in use, 8000
        // goes too and the new count is 8000; the next append creates that PFS page again.
        if (FGeometry.IsFSMSystemPage(n)) {
            --n;
            continue;
        }
        if (PageUsed(n)) {
            break;
        }
        ++freed;
        --n;
    }
    const std::int64_t newTotal = n + 1;
    if (newTotal == oldTotal) {
        return;
    }
    FHeader.TotalPageCount = static_cast<std::int32_t>(newTotal);
    // Pages cut off no longer lie below the page count, so they leave the free count as well.
    FHeader.FreePageCount = std::max(FHeader.FreePageCount - freed, 0);
    ComputeCounts();
    // Extents cut through or passed keep no stale GAM/SGAM bits (map pages left behind were in use).
    const std::int64_t e = FGeometry.ExtentPageCount;
    // Starts at the extent that holds the new end: cutting 40 pages to 20 with 8-page extents
    // visits those at 16, 24 and 32. A stale SGAM bit would make a later search skip an extent
    // that has room.
    for (std::int64_t first = newTotal / e * e; first < oldTotal; first += e) {
        const std::int64_t base = first / FGeometry.PagePerExt() * FGeometry.PagePerExt();
        if (base + 2 >= newTotal) {
            break; // this interval's maps are cut off with it
        }
        UpdateExtentBits(first);
    }
}
