// Independent walk over the maps and internal files of a database file.
#include "engine/storage/VDBDatabaseVerifier.h"

#include <map>
#include <optional>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBBytes.h"
#include "engine/storage/VDBCompression.h"
#include "engine/storage/VDBDiskEngine.h"
#include "engine/storage/VDBFreeSpaceManager.h"
#include "engine/storage/VDBInternalDBFile.h"
#include "engine/storage/VDBSecure.h"
#include "engine/storage/VDBSystemDirectory.h"

namespace {

// Checks a database file's page maps against each other and against the structures that claim its
// pages, collecting readable problem texts instead of stopping at the first one. A checker is
// built per call and first tests the free-space header and file length, then loads the PFS bits
// into a table of used pages. Later steps index that table, so they run only after this has
// succeeded. Internal files are then walked page by page, each page being recorded under one
// owner. Pages that are in use without an owner can be reported only once every structure has made
// its claims.
constexpr std::int32_t kErrListPages = 12450;

std::string Str(std::int64_t v)
{
    return std::to_string(v);
}

// Holds the state of one run. The free-space header is read once in the constructor, so all checks
// compare against the same page counts. CheckHeaderAndMaps must return true before CheckFiles,
// Claim or CheckUnclaimed is called, because they index FUsed without testing its size.
class TChecker
{
public:
    explicit TChecker(TVDBDiskPageManager& pages)
        : LPages(pages), FGeometry{static_cast<std::int64_t>(pages.PageDataSize()),
                                   pages.DBHeader().ExtentPageCount},
          FHeader(pages.ReadFSMHeader()), FPage(pages.PageSize())
    {
    }

    // Problems in the order found. Both false results of CheckHeaderAndMaps and those of CheckMaps
    // leave at least one entry here, which ListPages relies on.
    std::vector<std::string> FProblems;

    void Problem(std::string text) { FProblems.push_back(std::move(text)); }

    // Raw page bytes, deciphered unless the page is stored in clear; nullopt when unreadable.
    std::optional<std::span<std::uint8_t>> Read(std::int32_t pageNo, bool clearKind, bool& enciphered)
    {
        // The returned span points into the one page buffer, so the next Read overwrites it. A
        // caller that needs two pages at once must copy the first.
        const auto buffer = FPage.Bytes();
        try {
            LPages.ReadRawPage(pageNo, buffer);
        } catch (const EVDBException& e) {
            Problem("page " + Str(pageNo) + " cannot be read: " + e.what());
            return std::nullopt;
        }
        enciphered = false;
        // With clearKind the caller states that the page kind is stored in clear, and the bytes
        // are left as read. Otherwise the page's own bytes decide, and enciphered tells the caller
        // which way it went.
        if (LPages.Encrypted() && !clearKind &&
            !TVDBDiskPageManager::IsUnencryptedPage(TVDBDBStateType::dbstNone, buffer)) {
            LPages.DecipherPage(buffer);
            enciphered = true;
        }
        return buffer;
    }

    // Fills FUsed from the PFS pages, then compares the free count and the GAM and SGAM bits with
    // it. Returns false only when a PFS page is unusable; disagreements are recorded and the
    // result stays true.
    bool CheckMaps()
    {
        const std::int64_t total = FHeader.TotalPageCount;
        FUsed.assign(static_cast<std::size_t>(std::max<std::int64_t>(total, 0)), false);
        const std::int64_t ppp = FGeometry.PagePerPFSPage();
        const std::int64_t ppe = FGeometry.PagePerExt();
        bool readable = true;
        for (std::int64_t pfs = 0; pfs < total; pfs += ppp) {
            bool enciphered = false;
            const auto page = Read(static_cast<std::int32_t>(pfs), true, enciphered);
            if (!page || !CheckMapHeader(*page, pfs, "PFS")) {
                // The loop goes on so that every damaged PFS page is reported, although the result
                // is already settled.
                readable = false;
                continue;
            }
            const auto bits = page->subspan(kPageHeaderSize);
            for (std::int64_t b = 0; b < ppp; ++b) {
                // Bits are counted from the lowest of each byte: page pfs + 10 is byte 1, bit 2
                // after the page header.
                const bool used = (bits[static_cast<std::size_t>(b / 8)] >> (b % 8) & 1) != 0;
                // The last PFS page usually has bits for more pages than the file holds. Those
                // must be clear, and the first one set ends the scan so that a damaged map does
                // not give thousands of messages.
                if (pfs + b < total) {
                    FUsed[static_cast<std::size_t>(pfs + b)] = used;
                } else if (used) {
                    Problem("PFS bit of page " + Str(pfs + b) + " beyond the page count is set");
                    break;
                }
            }
        }
        // Without every PFS page FUsed has gaps, and the comparisons below would report errors
        // that are not there.
        if (!readable) {
            return false;
        }
        std::int64_t freeCount = 0;
        for (std::int64_t n = 0; n < total; ++n) {
            if (!FUsed[static_cast<std::size_t>(n)]) {
                ++freeCount;
                if (FGeometry.IsFSMSystemPage(n)) {
                    Problem("map page " + Str(n) + " is marked free");
                }
            }
        }
        if (freeCount != FHeader.FreePageCount) {
            Problem("FreePageCount is " + Str(FHeader.FreePageCount) + ", the PFS pages have " +
                    Str(freeCount) + " free pages");
        }
        const std::int64_t e = FGeometry.ExtentPageCount;
        for (std::int64_t base = 0; base < total; base += ppe) {
            // Each interval keeps its GAM in its second page and its SGAM in its third, so an
            // interval cut off before the third page cannot be checked.
            if (base + 2 >= total) {
                Problem("GAM/SGAM pages of the interval at " + Str(base) + " are beyond the page count");
                break;
            }
            bool enciphered = false;
            std::vector<std::uint8_t> gam;
            if (const auto page = Read(static_cast<std::int32_t>(base + 1), true, enciphered);
                page && CheckMapHeader(*page, base + 1, "GAM")) {
                // Copied because reading the SGAM page reuses the buffer this span points into.
                gam.assign(page->begin(), page->end());
            } else {
                // The problem is already recorded. Only this interval is skipped, since FUsed does
                // not depend on the GAM or SGAM pages.
                continue;
            }
            const auto sgamPage = Read(static_cast<std::int32_t>(base + 2), true, enciphered);
            if (!sgamPage || !CheckMapHeader(*sgamPage, base + 2, "SGAM")) {
                continue;
            }
            const auto gamBits = std::span<const std::uint8_t>(gam).subspan(kPageHeaderSize);
            const auto sgamBits = sgamPage->subspan(kPageHeaderSize);
            for (std::int64_t x = 0; x < ppp && base + x * e < total; ++x) {
                std::int64_t used = 0;
                // The page count also ends the last extent. With 8 pages per extent, base 0 and 20
                // pages, extent 2 covers pages 16 to 19 and can count at most 4.
                for (std::int64_t p = base + x * e; p < base + (x + 1) * e && p < total; ++p) {
                    used += FUsed[static_cast<std::size_t>(p)] ? 1 : 0;
                }
                const bool g = (gamBits[static_cast<std::size_t>(x / 8)] >> (x % 8) & 1) != 0;
                const bool s = (sgamBits[static_cast<std::size_t>(x / 8)] >> (x % 8) & 1) != 0;
                // A GAM bit is set when the extent has at least one used page. With 8 pages per
                // extent, 5 used pages need GAM 1 and SGAM 0, and 8 used pages need both set.
                if (g != (used > 0)) {
                    Problem("GAM bit of extent " + Str(x) + " at page " + Str(base + x * e) + " is " +
                            Str(g) + ", the extent has " + Str(used) + " used pages");
                }
                // Compared with the full extent size, so an extent cut short by the end of the
                // file must have its SGAM bit clear even when all its existing pages are used.
                if (s != (used == e)) {
                    Problem("SGAM bit of extent " + Str(x) + " at page " + Str(base + x * e) + " is " +
                            Str(s) + ", the extent has " + Str(used) + " used pages");
                }
            }
        }
        return true;
    }

    bool CheckMapHeader(std::span<const std::uint8_t> page, std::int64_t pageNo, const char* kind)
    {
        if (!VDBHasPageSignature(page) || GetU16LE(page, kPageOffPageType) != kPageTypeInitialised) {
            Problem(std::string(kind) + " page " + Str(pageNo) + " has a damaged header");
            return false;
        }
        return true;
    }

    // Walks an internal file; returns its stored stream (decompressed) or nullopt after a problem.
    std::optional<std::vector<std::uint8_t>>
    Walk(const std::string& name, std::int32_t start, std::uint16_t pageType, bool direct)
    {
        const std::int64_t total = FHeader.TotalPageCount;
        const std::size_t d = LPages.PageDataSize();
        std::vector<std::uint8_t> stored;
        std::uint32_t size = 0;
        std::uint8_t algorithm = 0;
        // One page is enough to start with; the header in the first page then gives the real
        // count.
        std::size_t count = 1;
        std::int32_t pageNo = start;
        for (std::size_t i = 0; i < count; ++i) {
            if (pageNo < 0 || pageNo >= total) {
                Problem(name + ": chain page " + Str(i) + " is page " + Str(pageNo) + ", outside the file");
                return std::nullopt;
            }
            // Also ends a chain that loops back on itself, as its earlier pages are already
            // recorded under the same name.
            if (const auto owner = FOwner.find(pageNo); owner != FOwner.end()) {
                Problem(name + ": page " + Str(pageNo) + " also belongs to " + owner->second);
                return std::nullopt;
            }
            // Claimed before the page is read, so a page that turns out damaged is not reported as
            // ownerless as well.
            FOwner[pageNo] = name;
            if (!FUsed[static_cast<std::size_t>(pageNo)]) {
                // Recorded without stopping, since the page can still be read and the rest of the
                // chain checked.
                Problem(name + ": page " + Str(pageNo) + " is marked free");
            }
            bool enciphered = false;
            const auto page = Read(pageNo, direct, enciphered);
            if (!page) {
                return std::nullopt;
            }
            if (!VDBHasPageSignature(*page) || GetU16LE(*page, kPageOffPageType) != pageType) {
                Problem(name + ": page " + Str(pageNo) + " has a damaged header");
                return std::nullopt;
            }
            if (LPages.Encrypted() && enciphered == direct) {
                Problem(name + ": page " + Str(pageNo) + (direct ? " is enciphered" : " is stored in clear"));
            }
            const auto data = page->subspan(kPageHeaderSize);
            std::size_t from = 0;
            if (i == 0) {
                if (!std::equal(data.begin(), data.begin() + 4, "VDSF")) {
                    Problem(name + ": page " + Str(pageNo) + " has no internal-file header");
                    return std::nullopt;
                }
                size = GetU32LE(data, kIFOffSize);
                algorithm = data[kIFOffCompressionAlgorithm];
                // Rounds up to whole pages, the file header included: with 4000 data bytes per
                // page, 4000 bytes in total need 1 page and 4001 need 2. The sum is made in 64
                // bits so that a size near the 32-bit limit does not wrap.
                count = std::max<std::size_t>((std::uint64_t{size} + kInternalFileHeaderSize + d - 1) / d, 1);
                // A damaged size is refused here, before it can drive the loop or the growth of
                // the stream.
                if (count > static_cast<std::size_t>(total)) {
                    Problem(name + ": size " + Str(size) + " needs more pages than the file has");
                    return std::nullopt;
                }
                from = kInternalFileHeaderSize;
            }
            if (!direct) {
                // The first page gives what is left after the file header, and the last gives only
                // the remainder, so the stream ends at exactly size bytes and padding is left out.
                const std::size_t take = std::min(d - from, std::size_t{size} - stored.size());
                stored.insert(stored.end(), data.begin() + static_cast<std::ptrdiff_t>(from),
                              data.begin() + static_cast<std::ptrdiff_t>(from + take));
            }
            // Must be taken before the next Read, which replaces the page bytes.
            pageNo = GetI32LE(*page, kPageOffNextPageNo);
        }
        if (pageNo != kNoPage) {
            Problem(name + ": chain goes on past its size to page " + Str(pageNo));
        }
        if (direct) {
            // Contents of a direct file are not collected; the zeros only carry its length to the
            // caller.
            return std::vector<std::uint8_t>(size, 0);
        }
        if (algorithm == 0 || size == 0) {
            return stored;
        }
        // A compressed stream starts with its uncompressed length in 4 bytes. A stream too short
        // for it yields 0 and is refused below.
        const std::int32_t length = size >= 4 ? GetI32LE(stored, 0) : 0;
        // Bounds the allocation that follows: a stored size of 100 allows at most 101 * 1032 =
        // 104232 bytes.
        if (length <= 0 || static_cast<std::uint64_t>(length) > (std::uint64_t{size} + 1) * 1032) {
            Problem(name + ": invalid uncompressed length " + Str(length));
            return std::nullopt;
        }
        std::vector<std::uint8_t> out(static_cast<std::size_t>(length));
        try {
            VDBDecompress(static_cast<TVDBCompressionAlgorithm>(algorithm), std::span(stored).subspan(4),
                          out);
        } catch (const EVDBException& e) {
            Problem(name + ": " + e.what());
            return std::nullopt;
        }
        return out;
    }

    // Starts from the system directory, which gives the first page of the other internal files. A
    // failed Walk has recorded its own problem, so the size checks here are made only on a
    // returned stream.
    void CheckFiles(bool hasTables)
    {
        const auto directory =
            Walk("system directory", kSystemDirectoryPageNo, kPageTypeSystemDirectory, false);
        if (!directory) {
            return;
        }
        if (directory->size() % kSystemDirectoryItemSize != 0 ||
            directory->size() < 2 * kSystemDirectoryItemSize) {
            Problem("system directory holds " + Str(directory->size()) + " bytes");
            return;
        }
        std::map<TVDBDBFileType, std::int32_t> entries;
        for (std::size_t i = 0; i < directory->size(); i += kSystemDirectoryItemSize) {
            // An item has the first page number in bytes 0 to 3 and the file type in byte 4.
            const auto type = static_cast<TVDBDBFileType>((*directory)[i + 4]);
            // The first entry of a type is kept, so a duplicate is reported but its page is not
            // followed.
            if (!entries.emplace(type, GetI32LE(*directory, i)).second) {
                Problem("system directory lists file type " + Str(static_cast<int>(type)) + " twice");
            }
        }
        const auto find = [&](TVDBDBFileType type) {
            const auto it = entries.find(type);
            return it == entries.end() ? kNoPage : it->second;
        };
        const std::int32_t sessionsPage = find(TVDBDBFileType::dbftActiveSessionsList);
        if (sessionsPage == kNoPage) {
            Problem("system directory has no active-sessions file");
        } else if (const auto sessions =
                       Walk("active-sessions file", sessionsPage, kPageTypeActiveSessions, true);
                   sessions && sessions->size() != LPages.DBHeader().MaxSessionCount) {
            Problem("active-sessions file holds " + Str(sessions->size()) + " bytes, MaxSessionCount is " +
                    Str(LPages.DBHeader().MaxSessionCount));
        }
        const std::int32_t tablesPage = find(TVDBDBFileType::dbftTablesList);
        if (tablesPage == kNoPage) {
            Problem("system directory has no tables-list file");
        } else if (const auto tables = Walk("tables-list file", tablesPage, kPageTypeTablesList, false);
                   tables && !hasTables && !tables->empty()) {
            Problem("tables-list file holds " + Str(tables->size()) + " bytes while TableCount is 0");
        }
        const std::int32_t functionsPage = find(TVDBDBFileType::dbftStoredFunctionManager);
        if (functionsPage != kNoPage) {
            (void)Walk("stored-functions file", functionsPage, kPageTypeStoredFunctions, false);
        } else if (LPages.Offsets().SFMHeader >= 0) {
            // Its absence counts as a problem only when the database's layout has a place for the
            // stored-functions header.
            Problem("system directory has no stored-functions file");
        }
    }

    // False when the maps cannot be read; the other checks need them.
    bool CheckHeaderAndMaps()
    {
        const TVDBFSMHeader& fsm = FHeader;
        // Three pages are the minimum because the first interval needs its PFS, GAM and SGAM
        // pages.
        if (fsm.TotalPageCount < 3 || fsm.FreePageCount < 0 || fsm.FreePageCount > fsm.TotalPageCount) {
            Problem("free-space header is invalid: TotalPageCount " + Str(fsm.TotalPageCount) +
                    ", FreePageCount " + Str(fsm.FreePageCount));
            return false;
        }
        // Computed in 64 bits: 1,000,000 pages of 4096 bytes are already 4,096,000,000 bytes,
        // beyond a signed 32-bit value. A file longer than this is accepted.
        const std::int64_t expected =
            LPages.Offsets().FirstPage +
            std::int64_t{fsm.TotalPageCount} * static_cast<std::int64_t>(LPages.PageSize());
        const std::int64_t size = LPages.DatabaseFile().GetSize();
        if (size < expected) {
            Problem("file has " + Str(size) + " bytes, its " + Str(fsm.TotalPageCount) + " pages need " +
                    Str(expected));
            return false; // the maps describe pages that are not there
        }
        return CheckMaps();
    }

    // Records an owner for a page named by the caller, with the same range, owner and free-mark
    // tests as Walk but without reading the page. On a conflict the first owner stays.
    void Claim(std::int32_t pageNo, const std::string& name)
    {
        if (pageNo < 0 || pageNo >= FHeader.TotalPageCount) {
            Problem(name + ": page " + Str(pageNo) + " is outside the file");
            return;
        }
        if (const auto owner = FOwner.find(pageNo); owner != FOwner.end()) {
            Problem(name + ": page " + Str(pageNo) + " also belongs to " + owner->second);
            return;
        }
        FOwner[pageNo] = name;
        if (!FUsed[static_cast<std::size_t>(pageNo)]) {
            Problem(name + ": page " + Str(pageNo) + " is marked free");
        }
    }

    // Finds used pages that nothing claimed. Map pages are excepted because they have no owner
    // entry. The result is meaningful only after all structures were walked or claimed.
    void CheckUnclaimed()
    {
        for (std::int64_t n = 0; n < FHeader.TotalPageCount; ++n) {
            if (FUsed[static_cast<std::size_t>(n)] && !FGeometry.IsFSMSystemPage(n) &&
                FOwner.find(static_cast<std::int32_t>(n)) == FOwner.end()) {
                Problem("page " + Str(n) + " is in use but belongs to no structure");
            }
        }
    }

    TVDBDiskPageManager& LPages;
    TVDBFSMGeometry FGeometry;
    TVDBFSMHeader FHeader;
    TVDBSecureBuffer FPage;
    // One flag per page from the PFS bits, indexed by page number; callers check the range first.
    std::vector<bool> FUsed;
    // Page number to the name of the structure that claimed it first.
    std::map<std::int32_t, std::string> FOwner;
};

} // namespace

// The maps alone: internal files and page ownership are not looked at.
std::vector<std::string> TVDBDatabaseVerifier::VerifyMaps()
{
    TChecker checker(LPages);
    (void)checker.CheckHeaderAndMaps();
    return checker.FProblems;
}

std::vector<std::string> TVDBDatabaseVerifier::Verify()
{
    TChecker checker(LPages);
    if (!checker.CheckHeaderAndMaps()) {
        return checker.FProblems;
    }
    const TVDBTLHeader tl = LPages.ReadTLHeader();
    checker.CheckFiles(tl.TableCount != 0);
    // Pages of tables are not known here, so with tables present each of them would look
    // ownerless. The overload that takes the table pages makes this check in every case.
    if (tl.TableCount == 0) {
        checker.CheckUnclaimed();
    }
    return checker.FProblems;
}

// The caller supplies each table page with the name to show for it. A page listed twice, or
// already held by an internal file, is reported as belonging to both.
std::vector<std::string>
TVDBDatabaseVerifier::Verify(const std::vector<std::pair<std::int32_t, std::string>>& tablePages)
{
    TChecker checker(LPages);
    if (!checker.CheckHeaderAndMaps()) {
        return checker.FProblems;
    }
    checker.CheckFiles(LPages.ReadTLHeader().TableCount != 0);
    for (const auto& [pageNo, owner] : tablePages) {
        checker.Claim(pageNo, owner);
    }
    checker.CheckUnclaimed();
    return checker.FProblems;
}

std::vector<TVDBPageInfo> TVDBDatabaseVerifier::ListPages()
{
    TChecker checker(LPages);
    std::vector<TVDBPageInfo> result;
    if (!checker.CheckHeaderAndMaps()) {
        // A page list cannot be built without the used flags, so this raises with the first
        // recorded problem. Disagreements between readable maps do not stop the listing and are
        // not returned.
        VDBRaise(kErrListPages, "Cannot list the pages of '%s': %s",
                 {LPages.DatabaseFile().FileName(), checker.FProblems.front()});
    }
    const std::int64_t total = checker.FHeader.TotalPageCount;
    for (std::int64_t n = 0; n < total; ++n) {
        TVDBPageInfo info;
        info.PageNo = static_cast<std::int32_t>(n);
        info.Used = checker.FUsed[static_cast<std::size_t>(n)];
        const std::int64_t inInterval = n % checker.FGeometry.PagePerExt();
        // Map pages are recognised by position before the used flag is looked at, so one wrongly
        // marked free still shows its kind, with Used false.
        if (n % checker.FGeometry.PagePerPFSPage() == 0) {
            info.Kind = "pfs";
        } else if (inInterval == 1) {
            info.Kind = "gam";
        } else if (inInterval == 2) {
            info.Kind = "sgam";
        } else if (!info.Used) {
            info.Kind = "free";
        } else {
            bool enciphered = false;
            if (const auto page = checker.Read(info.PageNo, false, enciphered)) {
                info.Enciphered = enciphered;
                info.Kind = VDBHasPageSignature(*page)
                                ? std::string(VDBPageTypeName(GetU16LE(*page, kPageOffPageType)))
                                : "unknown";
            } else {
                // The error text stays in the checker and is dropped with it; the listing goes on
                // with the next page.
                info.Kind = "unreadable";
            }
        }
        result.push_back(std::move(info));
    }
    return result;
}
