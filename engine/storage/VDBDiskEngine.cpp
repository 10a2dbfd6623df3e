// Disk page manager: create/open/close, header records, page I/O with enciphering, lock bytes.
#include "engine/storage/VDBDiskEngine.h"

#include <algorithm>
#include <array>
#include <thread>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBCache.h"
#include "engine/storage/VDBFileWindow.h"
#include "engine/storage/VDBFreeSpaceManager.h"
#include "engine/storage/VDBTableLocks.h"

namespace {

// Turns page numbers and header records into byte offsets of one file, enciphers page contents on
// their way to it and settles access between threads and processes. Opening or creating fills
// FDBHeader, from which ApplyHeader derives the offsets and the page size, then SetupCipher the
// cipher, and last comes the free-space manager; the page methods rely on that order. Writes to a
// writable file are deferred until CommitWritesAt. In shared mode a lock byte is kept past the end
// of its lock while such writes wait, so another process cannot take it and read outdated
// contents.
constexpr std::int32_t kErrCreateInUse = 10461;
constexpr std::int32_t kErrOpenInUse = 10462;
constexpr std::int32_t kErrReadPage = 10466;
constexpr std::int32_t kErrWritePage = 10469;
constexpr std::int32_t kErrSignature = 10470;
constexpr std::int32_t kErrInvalidPageNo = 10471;
constexpr std::int32_t kErrReadPart = 10476;
constexpr std::int32_t kErrWritePart = 10477;
constexpr std::int32_t kErrVersion = 10637;
constexpr std::int32_t kErrAddPage = 10707;
constexpr std::int32_t kErrPassword = 10712;
constexpr std::int32_t kErrWriteEnciphered = 10715;
constexpr std::int32_t kErrReadEnciphered = 10716;
constexpr std::int32_t kErrNoSignature = 11289;
constexpr std::int32_t kErrNotOpenTotal = 11778;
constexpr std::int32_t kErrNotOpenFree = 11779;
constexpr std::int32_t kErrNilPage = 12290;
constexpr std::int32_t kErrCorruptHeader = 12291;
constexpr std::int32_t kErrLockOnClose = 12298;
constexpr std::int32_t kErrPageSize = 12402;
constexpr std::int32_t kErrHeaderSizes = 12403;
constexpr std::int32_t kErrExtentSize = 12404;
constexpr std::int32_t kErrFSMHeader = 12406;
constexpr std::int32_t kErrReadHeader = 12410;
constexpr std::int32_t kErrWriteHeader = 12411;
constexpr std::int32_t kErrNotOpen = 12412;

// Lower bound of the wait for a database lock byte, however small the configured retries and delay
// are.
constexpr std::uint64_t kMinDatabaseLockWaitMs = 10000;
// Each index is both a distance from FOffsets.LockedBytes and a bit position in the 8-bit masks
// FBytesHeld and FBytesInScope. They must stay distinct, and below kLockedBytesCount, or
// ReleaseKeptBytes would pass them over.
constexpr std::int64_t kFSMLockByte = 0;
constexpr std::int64_t kTLLockByte = 1;
constexpr std::int64_t kSFLockByte = 2;

// A random byte from a small pool of this thread, refilled 64 at a time: one system call per 64 new pages
// instead of one per page. A byte taken is wiped from the pool.
std::uint8_t PooledRandomByte() noexcept
{
    thread_local std::array<std::uint8_t, 64> pool{};
    // Starting at the end makes the first call of a thread fill the pool.
    thread_local std::size_t next = pool.size();
    if (next == pool.size()) {
        VDBRandomBytes(pool);
        next = 0;
    }
    const std::uint8_t byte = pool[next];
    pool[next++] = 0;
    return byte;
}

} // namespace

TVDBDiskPageManager::TVDBDiskPageManager() : FTableLocks(std::make_unique<TVDBTableLocks>(*this)) {}

TVDBDiskPageManager::~TVDBDiskPageManager()
{
    try {
        CloseDatabase();
    } catch (const EVDBException&) {
    }
    // ResetState leaves FCryptoInfo in place, so the password is wiped here.
    VDBSecureClear(FCryptoInfo.Password);
}

// Returns the object to the state without a database but does not close the file; callers with an
// open file close it right afterwards. The lock byte masks are just forgotten, with no unlock
// calls.
void TVDBDiskPageManager::ResetState() noexcept
{
    {
        std::lock_guard guard(FBytesSync);
        FBytesHeld = 0;
        FBytesInScope = 0;
    }
    FCache->ClearCache();
    FDatabaseFreeSpaceManager.reset();
    FCipher.reset();
    FCipherCopy.reset();
    FHeaderFound = false;
    FDBHeader = TVDBDBHeader{};
    FOffsets = TVDBHeaderOffsets{};
}

std::int64_t TVDBDiskPageManager::GetOffsetToDBHeader()
{
    const auto signature = VDBDatabaseSignature();
    // A header at the start of the file is the quick case. Otherwise the file is searched for the
    // signature, and a negative result means that none was found.
    if (FDatabaseFile.IsDBHeaderValid(0)) {
        return 0;
    }
    return FDatabaseFile.GetOffsetToSignature(signature, 0);
}

void TVDBDiskPageManager::SetupCipher(const TVDBCryptoInfo& cryptoInfo)
{
    FCryptoInfo = cryptoInfo;
    // Only the key material is the caller's; algorithm and mode follow the header. Algorithm 0
    // leaves FCipher null, which the page methods take to mean a file stored in the clear.
    FCryptoInfo.CryptoAlgorithm = FDBHeader.CryptoHeader.CryptoAlgorithm;
    FCryptoInfo.CryptoMode = FDBHeader.CryptoHeader.CryptoMode;
    FCipher.reset();
    FCipherCopy.reset();
    if (FCryptoInfo.CryptoAlgorithm != 0) {
        FCipher = std::make_unique<TVDBCipher>(FCryptoInfo);
        // One page long, so ApplyHeader must have set the page size before.
        FCipherCopy = std::make_unique<TVDBSecureBuffer>(FPageSize);
        VDBNoteEnciphering();
    }
}

// Must run before any header record or page is read or written through FOffsets. FHeaderFound then
// tells CloseDatabase and TruncateToPageCount that the offsets can be used.
void TVDBDiskPageManager::ApplyHeader(std::int64_t headerOffset)
{
    FOffsets = TVDBHeaderOffsets::Compute(FDBHeader, headerOffset);
    SetPageSize(FDBHeader.PageSize);
    FHeaderFound = true;
}

void TVDBDiskPageManager::CreateAndOpenDatabase(const std::string& fileName,
                                                const TVDBCreateOptions& options,
                                                const TVDBCryptoInfo& cryptoInfo)
{
    if (FDatabaseFile.IsOpened()) {
        VDBRaise(kErrCreateInUse, "Error - database file %s is in use.", {FDatabaseFile.FileName()});
    }
    // Checked before the file is created, so a refused size leaves no file behind.
    if (options.PageSize < kMinPageSize) {
        VDBRaise(kErrPageSize, "Invalid page size = %d. Should be at least %d",
                 {int{options.PageSize}, static_cast<int>(kMinPageSize)});
    }
    FDatabaseFile.CreateAndOpenFile(fileName);
    FDatabaseFile.SetDeferWrites(true);
    try {
        FDBHeader = TVDBDBHeader{};
        const auto signature = VDBDatabaseSignature();
        std::copy(signature.begin(), signature.end(), FDBHeader.Signature.begin());
        FDBHeader.Version = kDBCurrentVersion;
        FDBHeader.HeaderSize = static_cast<std::uint16_t>(kDBHeaderSize);
        FDBHeader.ReservedSize = 0;
        FDBHeader.FSMHeaderSize = static_cast<std::uint8_t>(kFSMHeaderSize);
        FDBHeader.TLHeaderSize = static_cast<std::uint8_t>(kTLHeaderSize);
        FDBHeader.LockedBytesCount = static_cast<std::uint8_t>(kLockedBytesCount);
        FDBHeader.FUnicodeNames = 0xFF;
        const std::uint32_t sessions = options.MaxSessionCount & 0xFFFF;
        // A requested count of 0 becomes 1.
        FDBHeader.MaxSessionCount = options.MaxSessionCount == 0 ? 1 : sessions;
        FDBHeader.PageSize = options.PageSize;
        FDBHeader.ExtentPageCount = options.ExtentPageCount;
        MakeCryptoHeader(cryptoInfo, FDBHeader.CryptoHeader);
        // The offsets are needed by the first header write below.
        ApplyHeader(0);
        // Set before the free-space manager is created: in exclusive mode its locks need the
        // thread lock alone and no lock byte in the file.
        FExclusive = true;
        FReadOnly = false;
        // The cipher has to exist before CreateFreeSpaceManager can write pages. The header
        // records themselves are stored in the clear.
        SetupCipher(cryptoInfo);
        WriteDBHeader();
        WriteFSMHeader(TVDBFSMHeader{});
        WriteTLHeader(TVDBTLHeader{});
        WriteSFMHeader(TVDBSFMHeader{});
        FDatabaseFreeSpaceManager = std::make_unique<TVDBDatabaseFreeSpaceManager>(*this);
        FDatabaseFreeSpaceManager->CreateFreeSpaceManager();
    } catch (const EVDBException&) {
        // The half-made file is closed and deleted. Errors while doing so are swallowed, and the
        // rethrow passes on the first one.
        ResetState();
        try {
            FDatabaseFile.CloseFile();
            TVDBDatabaseFile::DeleteFile(fileName);
        } catch (const EVDBException&) {
        }
        throw;
    }
}

void TVDBDiskPageManager::OpenDatabase(const std::string& fileName,
                                       const TVDBCryptoInfo& cryptoInfo,
                                       bool doNotCheckPassword,
                                       bool exclusive,
                                       bool& readOnly)
{
    if (FDatabaseFile.IsOpened()) {
        VDBRaise(kErrOpenInUse, "Error - database file %s is in use.", {FDatabaseFile.FileName()});
    }
    TVDBAccessMode access = readOnly ? TVDBAccessMode::amReadOnly : TVDBAccessMode::amReadWrite;
    TVDBShareMode share = exclusive ? TVDBShareMode::smExclusive : TVDBShareMode::smShared;
    // Outside the try, since a failed open leaves nothing to close.
    FDatabaseFile.OpenFile(fileName, false, share, access);
    try {
        const std::int64_t headerOffset = GetOffsetToDBHeader();
        if (headerOffset < 0) {
            VDBRaise(kErrNoSignature, "Invalid database file %s - Vaultbase signature not found", {fileName});
        }
        std::array<std::uint8_t, kDBHeaderSize> raw{};
        ReadHeaderBytes(raw, headerOffset);
        FDBHeader = TVDBDBHeader::Decode(raw);
        const auto signature = VDBDatabaseSignature();
        if (!std::equal(signature.begin(), signature.end(), FDBHeader.Signature.begin())) {
            VDBRaise(kErrSignature, "Invalid signature = %s. Should be %s",
                     {std::string(FDBHeader.Signature.begin(), FDBHeader.Signature.end()),
                      std::string(signature.begin(), signature.end())});
        }
        // Written as a negated range so that a NaN in the header is refused too: both comparisons
        // with it are false.
        if (!(FDBHeader.Version >= kDBMinVersion && FDBHeader.Version <= kDBMaxVersion)) {
            VDBRaise(kErrVersion, "Invalid version number = %f. Should be %f",
                     {FDBHeader.Version, kDBCurrentVersion});
        }
        if (FDBHeader.PageSize < kMinPageSize) {
            VDBRaise(kErrPageSize, "Invalid page size = %d. Should be at least %d",
                     {int{FDBHeader.PageSize}, static_cast<int>(kMinPageSize)});
        }
        // Only smaller records are refused, because decoding reads the full known size of each.
        // Larger ones are accepted.
        if (FDBHeader.HeaderSize < kDBHeaderSize || FDBHeader.FSMHeaderSize < kFSMHeaderSize ||
            FDBHeader.TLHeaderSize < kTLHeaderSize || FDBHeader.LockedBytesCount < kLockedBytesCount) {
            VDBRaise(kErrHeaderSizes,
                     "Invalid header sizes. HeaderSize = %d, FSMHeaderSize = %d, TLHeaderSize = %d, "
                     "LockedBytesCount = %d",
                     {int{FDBHeader.HeaderSize}, int{FDBHeader.FSMHeaderSize}, int{FDBHeader.TLHeaderSize},
                      int{FDBHeader.LockedBytesCount}});
        }
        if (FDBHeader.ExtentPageCount < 4) {
            VDBRaise(kErrExtentSize, "Invalid ExtentPageCount = %d", {int{FDBHeader.ExtentPageCount}});
        }
        // Comes after the checks because offsets and page size are derived from the values just
        // checked.
        ApplyHeader(headerOffset);
        FExclusive = exclusive;
        // Taken from the mode after OpenFile has run; readOnly hands it back to the caller, and
        // only when the whole open succeeds.
        FReadOnly = access == TVDBAccessMode::amReadOnly;
        FDatabaseFile.SetDeferWrites(!FReadOnly);
        // The file's cipher and mode with the caller's key material; an enciphered file is always checked
        // against its control block, also when the caller passed no cipher.
        TVDBCryptoInfo merged = cryptoInfo;
        merged.CryptoAlgorithm = FDBHeader.CryptoHeader.CryptoAlgorithm;
        merged.CryptoMode = FDBHeader.CryptoHeader.CryptoMode;
        if (!doNotCheckPassword && merged.CryptoAlgorithm != 0 &&
            !CheckCryptoHeader(FDBHeader.CryptoHeader, merged)) {
            VDBRaise(kErrPassword, "Error opening database file '%s', invalid encryption key", {fileName});
        }
        SetupCipher(merged);
        const TVDBFSMHeader fsm = ReadFSMHeader();
        // These counts bound page allocation and decide where TruncateToPageCount cuts the file,
        // so impossible ones are refused before either can use them.
        if (fsm.TotalPageCount < 3 || fsm.FreePageCount < 0 || fsm.FreePageCount > fsm.TotalPageCount) {
            VDBRaise(kErrFSMHeader, "Invalid free-space header. TotalPageCount = %d, FreePageCount = %d",
                     {fsm.TotalPageCount, fsm.FreePageCount});
        }
        FDatabaseFreeSpaceManager = std::make_unique<TVDBDatabaseFreeSpaceManager>(*this);
        // Hands over the header just checked.
        FDatabaseFreeSpaceManager->SetHeader(fsm);
        readOnly = FReadOnly;
    } catch (const EVDBException&) {
        ResetState();
        try {
            FDatabaseFile.CloseFile();
        } catch (const EVDBException&) {
        }
        throw;
    }
}

void TVDBDiskPageManager::CloseDatabase()
{
    if (!FDatabaseFile.IsOpened()) {
        ResetState();
        return;
    }
    try {
        // After a failed write nothing more is trimmed or committed; the file is merely closed.
        if (FHeaderFound && FDatabaseFreeSpaceManager != nullptr && !FDatabaseFile.WriteFailed()) {
            // The block ends the lock before ResetState runs, because releasing it still needs the
            // offsets and the open file. In shared mode taking it also refreshes the page count
            // used for trimming.
            const TVDBFreeSpaceLock lock(*this, kErrLockOnClose);
            TruncateToPageCount();
            CommitWrites();
        }
    } catch (const EVDBException&) {
        // The file is closed even when the last commit fails, and the caller still gets the error.
        ResetState();
        FDatabaseFile.CloseFile();
        throw;
    }
    ResetState();
    FDatabaseFile.CloseFile();
}

// Cuts off bytes beyond the last counted page and does not lengthen the file. The header's count
// must be current, so callers hold the free-space lock.
void TVDBDiskPageManager::TruncateToPageCount()
{
    if (!FHeaderFound || FDatabaseFile.AccessMode() != TVDBAccessMode::amReadWrite ||
        FDatabaseFile.WriteFailed() || FDatabaseFreeSpaceManager == nullptr) {
        return;
    }
    // Computed in 64 bits: 1000000 pages of 4096 bytes take 4096000000 bytes, more than a 32-bit
    // signed number holds.
    const std::int64_t expected =
        FOffsets.FirstPage + std::int64_t{FDatabaseFreeSpaceManager->Header().TotalPageCount} *
                                 static_cast<std::int64_t>(FPageSize);
    if (FDatabaseFile.GetSize() > expected) {
        FDatabaseFile.SetSize(expected);
    }
}

// The counterpart of TruncateToPageCount: lengthens the file to hold pageCount pages and leaves a
// longer one alone.
void TVDBDiskPageManager::CoverPages(std::int64_t pageCount)
{
    const std::int64_t expected = FOffsets.FirstPage + pageCount * static_cast<std::int64_t>(FPageSize);
    if (FDatabaseFile.GetSize() < expected) {
        FDatabaseFile.SetSize(expected);
    }
}

TVDBDatabaseFreeSpaceManager& TVDBDiskPageManager::FreeSpaceManager()
{
    if (FDatabaseFreeSpaceManager == nullptr) {
        VDBRaise(kErrNotOpen, "Database is not opened");
    }
    return *FDatabaseFreeSpaceManager;
}

std::int32_t TVDBDiskPageManager::GetTotalPageCount()
{
    if (FDatabaseFreeSpaceManager == nullptr) {
        VDBRaise(kErrNotOpenTotal, "Database is not opened");
    }
    if (!FExclusive && FreeSpaceByteTakenElsewhere()) {
        // A reader does not wait for another process's running change: the count committed last will do.
        std::array<std::uint8_t, kFSMHeaderSize> raw{};
        // When no committed header can be read this way, control falls through to the lock below
        // and waits for it.
        if (FDatabaseFile.ReadCommitted(raw, kErrReadHeader, FOffsets.FSMHeader)) {
            return TVDBFSMHeader::Decode(raw).TotalPageCount;
        }
    }
    const TVDBFreeSpaceLock lock(*this); // in shared mode this also reads the header again
    return FDatabaseFreeSpaceManager->Header().TotalPageCount;
}

std::int32_t TVDBDiskPageManager::GetFreePageCount()
{
    if (FDatabaseFreeSpaceManager == nullptr) {
        VDBRaise(kErrNotOpenFree, "Database is not opened");
    }
    // Unlike GetTotalPageCount this has no shortcut: it waits while another process holds the
    // free-space byte.
    const TVDBFreeSpaceLock lock(*this); // in shared mode this also reads the header again
    return FDatabaseFreeSpaceManager->Header().FreePageCount;
}

std::int32_t TVDBDiskPageManager::GetPageCount()
{
    return GetTotalPageCount();
}

// With a cipher, one random byte is drawn and repeated over the whole page, otherwise the page is
// zeroed. The header is set up last because the fill overwrites it.
void TVDBDiskPageManager::InitPage(TVDBPage& page)
{
    if (FCipher != nullptr) {
        std::fill(page.Buffer().begin(), page.Buffer().end(), PooledRandomByte());
    } else {
        std::fill(page.Buffer().begin(), page.Buffer().end(), std::uint8_t{0});
    }
    page.SetInitialisedHeader();
}

std::int32_t TVDBDiskPageManager::DirectAddPage()
{
    const std::int32_t pageNo = FreeSpaceManager().GetPage();
    // A number outside the counted pages would let the caller write beyond the end of the
    // database, so it is refused here.
    if (pageNo < 0 || pageNo >= FreeSpaceManager().Header().TotalPageCount) {
        VDBRaise(kErrAddPage, "Invalid PageNo = %d", {pageNo});
    }
    return pageNo;
}

void TVDBDiskPageManager::DirectAddPages(std::vector<std::int32_t>& pages,
                                         std::int32_t count,
                                         bool consecutiveOrder)
{
    FreeSpaceManager().GetPages(pages, count, consecutiveOrder);
}

void TVDBDiskPageManager::DirectRemovePages(std::vector<std::int32_t>& pages, std::int32_t numFromEnd)
{
    FreeSpaceManager().FreePages(pages, numFromEnd);
}

void TVDBDiskPageManager::DirectRemovePage(std::int32_t pageNo)
{
    FreeSpaceManager().FreePage(pageNo);
}

bool TVDBDiskPageManager::IsUnencryptedPage(TVDBDBStateType stateType,
                                            std::span<const std::uint8_t> page) noexcept
{
    // The requested kind alone can decide. Callers that have not read the page yet pass an empty
    // span, and then this is the only test that can give true.
    if (stateType == TVDBDBStateType::dbstFreeSpaceManager ||
        stateType == TVDBDBStateType::dbstTableLockFile) {
        return true;
    }
    // Index pages may lack the common page header, so their bytes must not be read as a page type.
    // A short or unsigned page counts as enciphered for the same reason.
    if (stateType == TVDBDBStateType::dbstIndex || page.size() < kPageHeaderSize ||
        !VDBHasPageSignature(page)) {
        return false;
    }
    // Stored low byte first: bytes 34 12 (hex) give 1234 (hex).
    const std::uint16_t type =
        static_cast<std::uint16_t>(page[kPageOffPageType] | (page[kPageOffPageType + 1] << 8));
    return type == kPageTypeActiveSessions || type == kPageTypeTableLockFile;
}

std::int64_t TVDBDiskPageManager::GetPageOffset(std::int32_t pageNo) const
{
    // A negative number would give an offset inside the headers or before the start of the file.
    if (pageNo < 0) {
        VDBRaise(kErrInvalidPageNo, "Invalid PageNo = %d", {pageNo});
    }
    return FOffsets.FirstPage + std::int64_t{pageNo} * static_cast<std::int64_t>(FPageSize);
}

void TVDBDiskPageManager::DirectReadPage(TVDBPage& page)
{
    const std::int64_t offset = GetPageOffset(page.FPageNo);
    // Held across reading and deciphering, because threads share the cipher as well as the file.
    std::lock_guard guard(FDatabaseFileThreadSync);
    // Only the requested kind counts: the page is not in memory yet.
    if (FCipher == nullptr || IsUnencryptedPage(page.FStateType, {})) {
        FDatabaseFile.ReadBuffer(page.Buffer(), kErrReadPage, offset);
        return;
    }
    // Read straight into the page and decipher in place: no clear copy is left elsewhere.
    FDatabaseFile.ReadBuffer(page.Buffer(), kErrReadEnciphered, offset);
    FCipher->Decrypt(page.Buffer());
}

// Reads the first bytes of a page without the rest. False means that nothing was read and the
// caller has to read the whole page. A buffer longer than a page is filled only up to the page
// size.
bool TVDBDiskPageManager::DirectReadPart(std::int32_t pageNo,
                                         TVDBDBStateType stateType,
                                         std::span<std::uint8_t> bytes)
{
    if (FCipher != nullptr && !IsUnencryptedPage(stateType, {})) {
        return false; // the cipher needs the whole page
    }
    const std::int64_t offset = GetPageOffset(pageNo);
    std::lock_guard guard(FDatabaseFileThreadSync);
    FDatabaseFile.ReadBuffer(bytes.first(std::min(bytes.size(), FPageSize)), kErrReadPage, offset);
    return true;
}

void TVDBDiskPageManager::DirectReadPages(std::span<TVDBPage* const> pages)
{
    std::lock_guard guard(FDatabaseFileThreadSync);
    // One read per stretch of consecutive pages: a system call costs less than the copy of a page
    // passed over.
    for (std::size_t k = 0; k < pages.size();) {
        // Null entries split the list into runs. Pages 5, 6, null, 9 lead to two reads: two pages
        // from page 5, then one from page 9.
        if (pages[k] == nullptr) {
            ++k;
            continue;
        }
        // Offset and enciphering are taken from the first page of a run and applied to all of it.
        // Neighbours in the list must therefore have consecutive numbers and agree on enciphering.
        const TVDBPage& first = *pages[k];
        const bool enciphered = FCipher != nullptr && !IsUnencryptedPage(first.FStateType, {});
        FRunBuffers.clear();
        for (; k < pages.size() && pages[k] != nullptr; ++k) {
            FRunBuffers.push_back(pages[k]->Buffer());
        }
        FDatabaseFile.ReadBuffers(FRunBuffers, enciphered ? kErrReadEnciphered : kErrReadPage,
                                  GetPageOffset(first.FPageNo));
        // k already stands behind the run, so going back by its length finds its first page: after
        // pages 5 and 6 above k is 2 and the loop covers 0 and 1.
        for (std::size_t i = k - FRunBuffers.size(); i < k && enciphered; ++i) {
            FCipher->Decrypt(pages[i]->Buffer());
        }
    }
}

bool TVDBDiskPageManager::DirectMapPages(std::span<const std::int32_t> pageNos,
                                         TVDBDBStateType stateType,
                                         TVDBFileWindow& window,
                                         std::span<std::span<std::uint8_t>> bytes)
{
    // False means that nothing was mapped and the caller has to read the pages in another way.
    if (pageNos.empty() || pageNos.size() != bytes.size() ||
        (FCipher != nullptr && !IsUnencryptedPage(stateType, {}))) {
        return false; // the cipher's pages are deciphered into buffers of their own
    }
    // One window spans the first to the last page, so the numbers must be ascending; gaps are
    // mapped along. Pages 10, 12, 13 of 4096 bytes give a window of 16384 bytes with page 12 at
    // 8192. The spans handed out point into the window and last no longer than its mapping.
    const std::int64_t first = GetPageOffset(pageNos.front());
    const std::int64_t end = GetPageOffset(pageNos.back()) + static_cast<std::int64_t>(FPageSize);
    std::lock_guard guard(FDatabaseFileThreadSync);
    if (!FDatabaseFile.MapBuffer(window, kErrReadPage, first, end - first)) {
        return false;
    }
    for (std::size_t k = 0; k < pageNos.size(); ++k) {
        bytes[k] =
            window.Bytes().subspan(static_cast<std::size_t>(GetPageOffset(pageNos[k]) - first), FPageSize);
    }
    return true;
}

bool TVDBDiskPageManager::HasWritableHeader(const TVDBPage& page) const
{
    // Index pages may be written without a page signature, but not onto one of the leading system
    // pages; there the signature is required whatever the state type says.
    const bool systemPage = page.FPageNo >= 0 && IsSystemPage(page.FPageNo);
    const bool indexPage = page.FStateType == TVDBDBStateType::dbstIndex && !systemPage;
    return page.Buffer().data() != nullptr && (indexPage || page.HasSignature());
}

void TVDBDiskPageManager::DirectWritePage(const TVDBPage& page)
{
    // Refused before anything is written, so a damaged page in memory does not replace the one in
    // the file.
    if (!HasWritableHeader(page)) {
        VDBRaise(kErrCorruptHeader,
                 "Error - cannot write page. Page header is corrupted, pageNo = %d, StateType = %d, "
                 "PageManager.ClassName = %s, PageManager = %s",
                 {page.FPageNo, static_cast<int>(page.FStateType), "TVDBDiskPageManager",
                  FDatabaseFile.FileName()});
    }
    const std::int64_t offset = GetPageOffset(page.FPageNo);
    std::lock_guard guard(FDatabaseFileThreadSync);
    // Here the page is in memory, so its own type counts besides the requested kind. This keeps
    // session and table lock pages in the clear even when they come with another state type.
    if (FCipher == nullptr || IsUnencryptedPage(page.FStateType, page.Buffer())) {
        FDatabaseFile.WriteBuffer(page.Buffer(), kErrWritePage, offset);
        return;
    }
    // Enciphering works in place, so it is done on a copy and the cached page stays readable. All
    // writers share this one buffer, which is why the mutex must be held until the write returns.
    const std::span<std::uint8_t> copy = FCipherCopy->Bytes();
    std::copy(page.Buffer().begin(), page.Buffer().end(), copy.begin());
    FCipher->Encrypt(copy);
    FDatabaseFile.WriteBuffer(copy, kErrWriteEnciphered, offset);
}

// True when the page as enciphered for a spill has the same bytes that DirectWritePage would
// store. DirectWriteImage can then write that image without enciphering again.
bool TVDBDiskPageManager::SpillImageIsFileImage(const TVDBPage& page) const
{
    // A page DirectWritePage refuses or writes in the clear goes the long way.
    return HasWritableHeader(page) &&
           (FCipher == nullptr || !IsUnencryptedPage(page.FStateType, page.Buffer()));
}

// Writes the bytes as they are: for an enciphered file the image must be enciphered already. The
// cipher merely selects the error number here. The image must hold at least one page.
void TVDBDiskPageManager::DirectWriteImage(std::int32_t pageNo, std::span<const std::uint8_t> image)
{
    const std::int64_t offset = GetPageOffset(pageNo);
    std::lock_guard guard(FDatabaseFileThreadSync);
    const std::int32_t error = FCipher == nullptr ? kErrWritePage : kErrWriteEnciphered;
    FDatabaseFile.WriteBuffer(image.first(FPageSize), error, offset);
}

// Delivers the stored bytes without deciphering. The caller decides whether the page needs
// DecipherPage, which does not look at the page kind.
void TVDBDiskPageManager::ReadRawPage(std::int32_t pageNo, std::span<std::uint8_t> buffer)
{
    const std::int64_t offset = GetPageOffset(pageNo);
    std::lock_guard guard(FDatabaseFileThreadSync);
    FDatabaseFile.ReadBuffer(buffer.first(std::min(buffer.size(), FPageSize)), kErrReadPage, offset);
}

void TVDBDiskPageManager::DecipherPage(std::span<std::uint8_t> buffer)
{
    std::lock_guard guard(FDatabaseFileThreadSync);
    if (FCipher != nullptr) {
        FCipher->Decrypt(buffer);
    }
}

void TVDBDiskPageManager::EncipherRange(std::span<std::uint8_t> buffer)
{
    std::lock_guard guard(FDatabaseFileThreadSync);
    if (FCipher != nullptr) {
        FCipher->Encrypt(buffer);
    }
}

bool TVDBDiskPageManager::IsSystemPage(std::int32_t pageNo) const
{
    // Pages 0 to 5 are system pages in all versions; page 6 joins them from the first version with
    // an SFM header.
    const bool hasSFM = FDBHeader.Version >= kDBFirstVersionWithSFM;
    return pageNo < (hasSFM ? 7 : 6);
}

void TVDBDiskPageManager::FlushFileBuffers()
{
    if (!FDatabaseFile.IsOpened() || FReadOnly) {
        return;
    }
    if (FDatabaseFile.HasPendingWrites()) {
        CommitWrites(); // flushes as well
        return;
    }
    FDatabaseFile.FlushFileBuffers();
}

std::string TVDBDiskPageManager::SpillFileOf() const
{
    return FReadOnly || !FDatabaseFile.IsOpened() ? std::string() : FDatabaseFile.FileName();
}

void TVDBDiskPageManager::EncipherSpill(std::span<std::uint8_t> page)
{
    // Files in the clear leave without taking the mutex. With a cipher it is needed, since page
    // reads and writes of other threads use the same object.
    if (FCipher != nullptr) {
        std::lock_guard guard(FDatabaseFileThreadSync);
        FCipher->Encrypt(page);
    }
}

void TVDBDiskPageManager::EncipherSpills(std::span<const std::span<std::uint8_t>> pages)
{
    if (FCipher != nullptr) {
        // Taken once for the whole batch.
        std::lock_guard guard(FDatabaseFileThreadSync);
        FCipher->EncryptMany(pages);
    }
}

void TVDBDiskPageManager::DecipherSpill(std::span<std::uint8_t> page)
{
    if (FCipher != nullptr) {
        std::lock_guard guard(FDatabaseFileThreadSync);
        FCipher->Decrypt(page);
    }
}

void TVDBDiskPageManager::AbandonWrites() noexcept
{
    FDatabaseFile.FailWrites();
}

// Groups nest. While the depth is above 0, CommitWritesAt returns at once, so the writes of all
// inner steps collect until the outermost EndCommitGroup commits them together.
void TVDBDiskPageManager::BeginCommitGroup() noexcept
{
    ++FCommitGroupDepth;
}

void TVDBDiskPageManager::EndCommitGroup()
{
    // Lowered before the call: CommitWritesAt would do nothing at a depth of 1.
    if (--FCommitGroupDepth == 0) {
        CommitWrites();
    }
}

void TVDBDiskPageManager::CommitWrites(bool flush)
{
    CommitWritesAt(flush, false);
}

void TVDBDiskPageManager::CommitWritesAt(bool flush, bool fromRelease)
{
    // Inside a group this is no error: the writes stay pending, and so do the lock bytes kept for
    // them.
    if (!FDatabaseFile.IsOpened() || FReadOnly || FCommitGroupDepth > 0) {
        return;
    }
    try {
        FDatabaseFile.CommitWrites(kErrWritePage, flush);
    } catch (const EVDBException&) {
        // The file is back at its last commit, the cached pages are not: nothing more is written. A lock
        // release may run inside the cache's own work (AddPage); then the pages it keeps are read again
        // by their change counters, which did not move in the file.
        if (fromRelease) {
            (void)FCache->TryClearCache();
        } else {
            FCache->ClearCache();
        }
        // Done on failure as well, or other processes would go on waiting for bytes that protect
        // nothing any more.
        ReleaseKeptBytes();
        throw;
    }
    // Only after the commit: a process that takes a byte now finds the committed contents.
    ReleaseKeptBytes();
}

void TVDBDiskPageManager::ChangeEnded() noexcept
{
    // Exclusive mode has no other process waiting for bytes, so its writes stay pending until an
    // explicit commit.
    if (!FExclusive && !FReadOnly && FDatabaseFile.IsOpened()) {
        CommitUnlessKept();
    }
}

void TVDBDiskPageManager::CommitUnlessKept() noexcept
{
    try {
        // While a change is still running neither commit nor release may happen; whatever ends the
        // change comes back here or to CommitWrites.
        if (MustKeepBytes()) {
            return;
        }
        if (FDatabaseFile.HasPendingWrites()) {
            CommitWritesAt(true, true); // releases the kept bytes, also when it fails
            return;
        }
    } catch (const EVDBException&) {
        return; // the failure stays with the file: its later commits fail
    }
    // Nothing was pending, so the bytes can go without a commit.
    ReleaseKeptBytes();
}

// Lock bytes have to stay while uncommitted writes exist and the change behind them may go on: a
// commit group is open, a session is changing tables (-1 stands for none), or another database
// lock is still in scope. Without pending writes the answer is false at once.
bool TVDBDiskPageManager::MustKeepBytes()
{
    if (!FDatabaseFile.HasPendingWrites()) {
        return false;
    }
    if (FCommitGroupDepth > 0 || FTableLocks->ChangeSession() != -1) {
        return true;
    }
    std::lock_guard guard(FBytesSync);
    return FBytesInScope != 0;
}

// Unlocks the bytes that are held in the file but that no lock uses any more. With held 011 and in
// scope 001 (binary), byte 1 is unlocked and held becomes 001. Bytes in scope are left to their
// own release.
void TVDBDiskPageManager::ReleaseKeptBytes() noexcept
{
    if (FExclusive) {
        return;
    }
    std::lock_guard guard(FBytesSync);
    for (std::int64_t index = 0; index < static_cast<std::int64_t>(kLockedBytesCount); ++index) {
        const auto bit = static_cast<std::uint8_t>(1U << index);
        if ((FBytesHeld & bit) != 0 && (FBytesInScope & bit) == 0) {
            FDatabaseFile.UnlockByte(1, FOffsets.LockedBytes + index);
            FBytesHeld = static_cast<std::uint8_t>(FBytesHeld & ~bit);
        }
    }
}

bool TVDBDiskPageManager::FreeSpaceByteTakenElsewhere()
{
    {
        std::lock_guard guard(FBytesSync);
        // A byte held by this process is not taken elsewhere, so the file is asked only when the
        // mask says that it is not ours.
        if ((FBytesHeld & (1U << kFSMLockByte)) != 0) {
            return false;
        }
    }
    return FDatabaseFile.IsByteLocked(FOffsets.LockedBytes + kFSMLockByte);
}

// FBytesHeld tells which bytes are locked in the file, FBytesInScope which of them a lock is using
// now. A byte kept for uncommitted writes is held but out of scope; taking it again just sets the
// scope bit, with no call to the file.
bool TVDBDiskPageManager::TakeDatabaseByte(std::int64_t index)
{
    const auto bit = static_cast<std::uint8_t>(1U << index);
    {
        std::lock_guard guard(FBytesSync);
        if ((FBytesHeld & bit) != 0) {
            FBytesInScope = static_cast<std::uint8_t>(FBytesInScope | bit);
            return true;
        }
    }
    // Waits without FBytesSync, so that other bytes can be taken and released meanwhile. Two
    // threads do not race for the same byte, because LockWithByte holds that lock's thread mutex.
    const bool locked = LockDatabaseByte(index);
    if (locked) {
        std::lock_guard guard(FBytesSync);
        FBytesHeld = static_cast<std::uint8_t>(FBytesHeld | bit);
        FBytesInScope = static_cast<std::uint8_t>(FBytesInScope | bit);
    }
    return locked;
}

void TVDBDiskPageManager::ReleaseDatabaseByte(std::int64_t index) noexcept
{
    {
        std::lock_guard guard(FBytesSync);
        // Cleared before CommitUnlessKept, which would otherwise count this byte as in use and
        // neither commit nor release it.
        FBytesInScope = static_cast<std::uint8_t>(FBytesInScope & ~(1U << index));
    }
    // What other processes read under this lock reaches the file, flushed, before they can take it.
    CommitUnlessKept();
}

void TVDBDiskPageManager::ReadHeaderBytes(std::span<std::uint8_t> buffer, std::int64_t offset)
{
    std::lock_guard guard(FDatabaseFileThreadSync);
    FDatabaseFile.ReadBuffer(buffer, kErrReadHeader, offset);
}

void TVDBDiskPageManager::WriteHeaderBytes(std::span<const std::uint8_t> buffer, std::int64_t offset)
{
    std::lock_guard guard(FDatabaseFileThreadSync);
    FDatabaseFile.WriteBuffer(buffer, kErrWriteHeader, offset);
}

void TVDBDiskPageManager::WriteDBHeader()
{
    std::array<std::uint8_t, kDBHeaderSize> raw{};
    FDBHeader.Encode(raw);
    WriteHeaderBytes(raw, FOffsets.DBHeader);
}

TVDBFSMHeader TVDBDiskPageManager::ReadFSMHeader()
{
    std::array<std::uint8_t, kFSMHeaderSize> raw{};
    ReadHeaderBytes(raw, FOffsets.FSMHeader);
    return TVDBFSMHeader::Decode(raw);
}

void TVDBDiskPageManager::WriteFSMHeader(const TVDBFSMHeader& header)
{
    std::array<std::uint8_t, kFSMHeaderSize> raw{};
    header.Encode(raw);
    WriteHeaderBytes(raw, FOffsets.FSMHeader);
}

TVDBTLHeader TVDBDiskPageManager::ReadTLHeader()
{
    std::array<std::uint8_t, kTLHeaderSize> raw{};
    ReadHeaderBytes(raw, FOffsets.TLHeader);
    return TVDBTLHeader::Decode(raw);
}

void TVDBDiskPageManager::WriteTLHeader(const TVDBTLHeader& header)
{
    std::array<std::uint8_t, kTLHeaderSize> raw{};
    header.Encode(raw);
    WriteHeaderBytes(raw, FOffsets.TLHeader);
}

TVDBSFMHeader TVDBDiskPageManager::ReadSFMHeader()
{
    // A negative offset marks a file without this record: reading gives default values, and
    // WriteSFMHeader does nothing.
    if (FOffsets.SFMHeader < 0) {
        return {};
    }
    std::array<std::uint8_t, kSFMHeaderSize> raw{};
    ReadHeaderBytes(raw, FOffsets.SFMHeader);
    return TVDBSFMHeader::Decode(raw);
}

void TVDBDiskPageManager::WriteSFMHeader(const TVDBSFMHeader& header)
{
    if (FOffsets.SFMHeader < 0) {
        return;
    }
    std::array<std::uint8_t, kSFMHeaderSize> raw{};
    header.Encode(raw);
    WriteHeaderBytes(raw, FOffsets.SFMHeader);
}

void TVDBDiskPageManager::ReadPagePart(std::span<std::uint8_t> buffer,
                                       std::int32_t pageNo,
                                       bool plain,
                                       std::size_t offsetInPage)
{
    // A part may end exactly at the page end but not cross into the next page: with 4096-byte
    // pages, 96 bytes at offset 4000 pass and 97 are refused.
    if (offsetInPage + buffer.size() > FPageSize) {
        VDBRaise(kErrReadPart, "Error - invalid page offset = %d, page size = %d",
                 {offsetInPage + buffer.size(), FPageSize});
    }
    const std::int64_t offset = GetPageOffset(pageNo) + static_cast<std::int64_t>(offsetInPage);
    std::lock_guard guard(FDatabaseFileThreadSync);
    FDatabaseFile.ReadBuffer(buffer, kErrReadPage, offset);
    // The cipher gets these bytes alone, without their place in the page. An enciphered part
    // should therefore be read with the same bounds with which WritePagePart stored it.
    if (!plain && FCipher != nullptr) {
        FCipher->Decrypt(buffer);
    }
}

void TVDBDiskPageManager::WritePagePart(std::span<const std::uint8_t> buffer,
                                        std::int32_t pageNo,
                                        bool plain,
                                        std::size_t offsetInPage,
                                        bool writeThrough)
{
    if (offsetInPage + buffer.size() > FPageSize) {
        VDBRaise(kErrWritePart, "Error - invalid page offset = %d, page size = %d",
                 {offsetInPage + buffer.size(), FPageSize});
    }
    const std::int64_t offset = GetPageOffset(pageNo) + static_cast<std::int64_t>(offsetInPage);
    std::lock_guard guard(FDatabaseFileThreadSync);
    if (plain || FCipher == nullptr) {
        FDatabaseFile.WriteBuffer(buffer, kErrWritePage, offset, writeThrough);
        return;
    }
    // The check above keeps the part within a page, so it fits the page-sized copy buffer. The
    // caller's bytes stay in the clear.
    const std::span<std::uint8_t> copy = FCipherCopy->Bytes().first(buffer.size());
    std::copy(buffer.begin(), buffer.end(), copy.begin());
    FCipher->Encrypt(copy);
    FDatabaseFile.WriteBuffer(copy, kErrWriteEnciphered, offset, writeThrough);
}

// Retries times delay in milliseconds, with negative settings counted as 0 and a delay of 0
// counted as 1. 5 retries of 100 give 500, which the lower bound raises to 10000; 200 retries of
// 100 give 20000, which stands.
std::uint64_t TVDBDiskPageManager::MaxWaitLockTime() const noexcept
{
    const std::int64_t retries = std::max(FLockParams.RetryCount, 0);
    const std::int64_t wait = FLockParams.Delay == 0 ? retries : retries * std::max(FLockParams.Delay, 0);
    return std::max<std::uint64_t>(static_cast<std::uint64_t>(wait), kMinDatabaseLockWaitMs);
}

bool TVDBDiskPageManager::LockDatabaseByte(std::int64_t index)
{
    const std::uint64_t limit = MaxWaitLockTime();
    const std::uint64_t start = TVDBCache::TickCount();
    while (true) {
        // Tried before the clock is looked at, so there is at least one attempt whatever the
        // limit.
        if (FDatabaseFile.LockByte(1, true, FOffsets.LockedBytes + index)) {
            return true;
        }
        if (TVDBCache::TickCount() - start > limit) {
            return false;
        }
        std::this_thread::yield();
    }
}

// Common part of the three database locks. Threads are kept apart by the mutex, processes by the
// byte; exclusive mode needs just the mutex. On any failure everything taken so far is given back
// before the exception leaves, so the caller has nothing to unlock.
template <typename TMutex>
void TVDBDiskPageManager::LockWithByte(TMutex& threadLock,
                                       std::int64_t index,
                                       std::int32_t errorCode,
                                       const char* text)
{
    // The thread lock first: threads of this process queue on it instead of spinning on the byte.
    threadLock.lock();
    if (FExclusive) {
        return;
    }
    if (!TakeDatabaseByte(index)) {
        threadLock.unlock();
        VDBRaise(errorCode, text, {FDatabaseFile.FileName()});
    }
    try {
        FDatabaseFile.RecoverHotJournal(); // a writer of another process may have stopped mid-commit
    } catch (const EVDBException&) {
        // The byte was already taken, so the full unlock is needed here, not just that of the
        // mutex.
        UnlockWithByte(threadLock, index);
        throw;
    }
}

template <typename TMutex>
void TVDBDiskPageManager::UnlockWithByte(TMutex& threadLock, std::int64_t index) noexcept
{
    if (!FExclusive) {
        // Before the mutex: the next thread then finds the masks settled and the commit done or
        // put off.
        ReleaseDatabaseByte(index);
    }
    threadLock.unlock();
}

void TVDBDiskPageManager::LockFreeSpaceManager(std::int32_t errorCode)
{
    LockWithByte(FFSMThreadSync, kFSMLockByte, errorCode, "Error locking FreeSpaceManager in database '%s'");
    // In exclusive mode the header in memory is current, and before the manager exists there is
    // none to refresh.
    if (FExclusive || FDatabaseFreeSpaceManager == nullptr) {
        return;
    }
    try {
        FDatabaseFreeSpaceManager->SetHeader(ReadFSMHeader()); // another process may have changed it
    } catch (const EVDBException&) {
        // The caller gets an exception instead of a lock and will not unlock, so it is done here.
        UnlockFreeSpaceManager();
        throw;
    }
}

void TVDBDiskPageManager::UnlockFreeSpaceManager() noexcept
{
    UnlockWithByte(FFSMThreadSync, kFSMLockByte);
}

void TVDBDiskPageManager::LockTablesList(std::int32_t errorCode)
{
    // Has its own mutex and byte, so it does not block users of the free-space maps. Unlike
    // LockFreeSpaceManager it reads nothing again; whoever takes it has to refresh what it
    // protects.
    LockWithByte(FTLThreadSync, kTLLockByte, errorCode, "Error locking Tables in database '%s'");
}

void TVDBDiskPageManager::UnlockTablesList() noexcept
{
    UnlockWithByte(FTLThreadSync, kTLLockByte);
}

void TVDBDiskPageManager::LockStoredFunctions(std::int32_t errorCode)
{
    LockWithByte(FSFThreadSync, kSFLockByte, errorCode,
                 "Error - cannot lock Stored Function Manager, database file name = %s");
}

void TVDBDiskPageManager::UnlockStoredFunctions() noexcept
{
    UnlockWithByte(FSFThreadSync, kSFLockByte);
}

// Makes a single attempt and returns false when the byte is taken; waiting is up to the caller.
// The byte is not entered in the masks, so commits do not release it and UnlockPageByte has to.
bool TVDBDiskPageManager::LockPageByte(std::int32_t pageNo, std::size_t offsetInPage, bool exclusive)
{
    return FDatabaseFile.LockByte(1, exclusive,
                                  GetPageOffset(pageNo) + static_cast<std::int64_t>(offsetInPage));
}

void TVDBDiskPageManager::UnlockPageByte(std::int32_t pageNo, std::size_t offsetInPage) noexcept
{
    // The offset is computed here because GetPageOffset raises an error for a negative number,
    // which must not happen in a noexcept method. A negative page number is ignored instead.
    if (pageNo >= 0) {
        FDatabaseFile.UnlockByte(1, FOffsets.FirstPage +
                                        std::int64_t{pageNo} * static_cast<std::int64_t>(FPageSize) +
                                        static_cast<std::int64_t>(offsetInPage));
    }
}

bool TVDBDiskPageManager::IsPageByteLocked(std::int32_t pageNo, std::size_t offsetInPage)
{
    return FDatabaseFile.IsByteLocked(GetPageOffset(pageNo) + static_cast<std::int64_t>(offsetInPage));
}
