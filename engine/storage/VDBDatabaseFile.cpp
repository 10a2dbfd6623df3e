// POSIX implementation of the database file: pread/pwrite, ftruncate, fsync and OFD byte-range locks.
#include "engine/storage/VDBDatabaseFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBBytes.h"
#include "engine/storage/VDBDBHeader.h"
#include "engine/storage/VDBFileIOHook.h"
#include "engine/storage/VDBFileWindow.h"
#include "engine/storage/VDBJournal.h"
#include "engine/storage/VDBSpillFile.h"

// Works a 64-bit word at a time. Set(60, 70) first marks 4 bits, 60 to 63 of word 0, then 6 bits,
// 0 to 5 of word 1. An empty range changes nothing.
void TVDBDatabaseFile::TDirtyMask::Set(std::size_t from, std::size_t to) noexcept
{
    while (from < to) {
        const std::size_t bit = from % 64;
        const std::size_t n = std::min<std::size_t>(64 - bit, to - from);
        // A shift by 64 is undefined in C++, so a full word takes its own branch; n is 64 only
        // when bit is 0.
        Words[from / 64] |= (n == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << n) - 1)) << bit;
        from += n;
    }
}

void TVDBDatabaseFile::TDirtyMask::Reset(std::size_t from, std::size_t to) noexcept
{
    while (from < to) {
        const std::size_t bit = from % 64;
        const std::size_t n = std::min<std::size_t>(64 - bit, to - from);
        Words[from / 64] &= ~((n == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << n) - 1)) << bit);
        from += n;
    }
}

// Finds the first written byte at or after from, or returns end when there is none. The search
// looks at whole words and may hit a bit past end, hence the min.
std::size_t TVDBDatabaseFile::TDirtyMask::NextSet(std::size_t from, std::size_t end) const noexcept
{
    while (from < end) {
        const std::uint64_t rest = Words[from / 64] >> (from % 64);
        if (rest != 0) {
            return std::min(end, from + static_cast<std::size_t>(std::countr_zero(rest)));
        }
        // Goes to the first bit of the next word: from 70 to 128.
        from = (from / 64 + 1) * 64;
    }
    return end;
}

std::size_t TVDBDatabaseFile::TDirtyMask::NextClear(std::size_t from, std::size_t end) const noexcept
{
    while (from < end) {
        // Inverted before the shift, so the zeros shifted in at the top mean "nothing clear here".
        // Inverting afterwards would turn them into clear bits that do not exist.
        const std::uint64_t rest = ~Words[from / 64] >> (from % 64);
        if (rest != 0) {
            return std::min(end, from + static_cast<std::size_t>(std::countr_zero(rest)));
        }
        from = (from / 64 + 1) * 64;
    }
    return end;
}

bool TVDBDatabaseFile::TDirtyMask::All() const noexcept
{
    return std::all_of(Words.begin(), Words.end(),
                       [](std::uint64_t word) { return word == ~std::uint64_t{0}; });
}

// A block without a mask counts as written whole, so there is nothing to mark then. This is why
// Dirty may be dropped as soon as all its bits are set.
void TVDBDatabaseFile::TPendingBlock::Set(std::size_t from, std::size_t to)
{
    if (Dirty) {
        Dirty->Set(from, to);
        if (Dirty->All()) {
            Dirty.reset(); // written whole: no mask needed
        }
    }
}

// Unmarks bytes. A block written whole has no mask, so a full one has to be made first; otherwise
// there would be no bits to clear.
void TVDBDatabaseFile::TPendingBlock::Reset(std::size_t from, std::size_t to)
{
    if (!Dirty) {
        Dirty = std::make_unique<TDirtyMask>();
        Dirty->Set(0, kBlockSize);
    }
    Dirty->Reset(from, to);
}

namespace {

// Calls run(from, to) for every run of written bytes in [begin, end), stopping at the first error.
template <typename TMask, typename TRun>
int ForEachRun(const TMask& mask, std::size_t begin, std::size_t end, TRun&& run)
{
    // NextSet returns end when no written byte is left, which ends the loop, so run never gets an
    // empty range. With bytes 10 to 19 and 30 to 39 written, the calls are run(10, 20) and run(30,
    // 40).
    for (std::size_t at = mask.NextSet(begin, end); at < end;) {
        const std::size_t stop = mask.NextClear(at, end);
        if (const int err = run(at, stop); err != 0) {
            return err;
        }
        at = mask.NextSet(stop, end);
    }
    return 0;
}

// Written bytes joined into one system call at the commit: a page that straddles two blocks is then one
// call.
constexpr std::int64_t kMaxStretch = std::int64_t{256} << 10;

constexpr std::int32_t kErrCreate = 30361;
constexpr std::int32_t kErrDelete = 30362;
constexpr std::int32_t kErrOpen = 30364;
constexpr std::int32_t kErrClose = 30365;
constexpr std::int32_t kErrTruncate = 30370;
constexpr std::int32_t kErrGetSize = 30371;
constexpr std::int32_t kErrClosedFile = 30376;
constexpr std::int32_t kErrOpenedFile = 30377;
constexpr std::int32_t kErrRename = 30378;
constexpr std::int32_t kErrFlush = 30379;
constexpr std::int32_t kErrBlankName = 30374;
constexpr std::int32_t kErrMissingFile = 11351;
constexpr std::int32_t kErrBeyondEOF = 11673;
constexpr std::int32_t kErrJournalInvalid = 30380;

// The byte whose lock carries the share mode; far beyond any data a database can hold.
constexpr std::int64_t kShareLockOffset = 0x7FFF'FFFF'FFFF'FF00;
constexpr std::int64_t kScanChunkSize = 4096;
// Held exclusively by a process while its journal exists (committing or rolling back).
constexpr std::int64_t kJournalLockOffset = kShareLockOffset - 1;
constexpr int kJournalWaitMs = 10000;

std::string ErrorText(int err)
{
    return std::error_code(err, std::generic_category()).message();
}

// Returns 0 or the errno of stat. OpenFile acts only on ENOENT; other failures, such as a folder
// without search permission, are left for open to report.
int ExistingFileError(const std::string& fileName)
{
    struct stat st
    {
    };
    if (::stat(fileName.c_str(), &st) != 0) {
        return errno;
    }
    return 0;
}

} // namespace

// Closes the descriptor held so far before taking the other one. Without the self check, assigning
// a handle to itself would close its descriptor and leave it empty.
TVDBFileHandle& TVDBFileHandle::operator=(TVDBFileHandle&& other) noexcept
{
    if (this != &other) {
        Reset();
        FFd = other.Release();
    }
    return *this;
}

// Gives the descriptor away without closing it; from here on the receiver has to close it.
int TVDBFileHandle::Release() noexcept
{
    const int fd = FFd;
    FFd = -1;
    return fd;
}

// Returns 0 or the errno of close. The handle is empty afterwards even when close failed, so the
// same number, which may by then belong to another file, is not closed a second time.
int TVDBFileHandle::Reset() noexcept
{
    if (FFd < 0) {
        return 0;
    }
    const int rc = ::close(FFd);
    FFd = -1;
    return rc == 0 ? 0 : errno;
}

TVDBDatabaseFile::TVDBDatabaseFile() = default;

// Closes without raising. Deferred writes that were not committed are lost here; nothing writes
// them.
TVDBDatabaseFile::~TVDBDatabaseFile()
{
    FHandle.Reset();
}

// Expects the caller to hold FLock, since it reads FIsOpened.
void TVDBDatabaseFile::CheckOpened(const char* operation) const
{
    if (!FIsOpened) {
        VDBRaise(kErrClosedFile, "Cannot perform this operation (%s) on a closed file", {operation});
    }
}

// Does not wait: a conflicting lock gives false, with the reason in errno. Open-file-description
// locks belong to the open, not to the process, so two objects on the same file conflict even
// within one process. With F_UNLCK as type it releases the range.
bool TVDBDatabaseFile::SetLock(short type, std::int64_t offset, std::int64_t count)
{
    struct flock fl
    {
    };
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = count;
    // The F_OFD_ commands require l_pid to be 0 and fail with EINVAL otherwise.
    fl.l_pid = 0;
    return ::fcntl(FHandle.Get(), F_OFD_SETLK, &fl) == 0;
}

// Shared openers each hold a read lock on the one byte and get along; an exclusive opener holds a
// write lock, which shuts out the others. The lock lives until the descriptor is closed.
bool TVDBDatabaseFile::TakeShareLock(bool exclusive)
{
    return SetLock(exclusive ? F_WRLCK : F_RDLCK, kShareLockOffset, 1);
}

// The order is open, lock, empty, remove the old journal, and only then publish the state in the
// fields. A failure on the way closes the descriptor and leaves the object closed, though a file
// that did not exist before may remain.
void TVDBDatabaseFile::CreateAndOpenFile(const std::string& fileName)
{
    std::lock_guard guard(FLock);
    if (FIsOpened) {
        VDBRaise(kErrOpenedFile, "Cannot perform this operation (%s) on a opened file",
                 {"CreateAndOpenFile"});
    }
    if (fileName.empty()) {
        VDBRaise(kErrBlankName, "Cannot create file with blank FileName");
    }
    // Not O_TRUNC: an existing file is emptied only once no other holder has it open.
    TVDBFileHandle handle(::open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!handle.Valid()) {
        const int err = errno;
        VDBRaise(kErrCreate, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                 {fileName, err, ErrorText(err)});
    }
    // SetLock works on FHandle, so the descriptor must be stored before the lock is taken, and
    // reset again when that fails.
    FHandle = std::move(handle);
    if (!TakeShareLock(true)) {
        // errno is saved first because the close in Reset may overwrite it.
        const int err = errno;
        FHandle.Reset();
        VDBRaise(kErrCreate, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                 {fileName, err, ErrorText(err)});
    }
    // A journal of an earlier file of this name must not be rolled back onto the new one.
    if (::ftruncate(FHandle.Get(), 0) != 0 || TVDBJournal::Remove(TVDBJournal::NameFor(fileName)) != 0) {
        const int err = errno;
        FHandle.Reset();
        VDBRaise(kErrCreate, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                 {fileName, err, ErrorText(err)});
    }
    FFileName = fileName;
    FAccessMode = TVDBAccessMode::amReadWrite;
    FShareMode = TVDBShareMode::smExclusive;
    FIsOpened = true;
    FPosition = 0;
    FKnownSize = 0;
    FWriteFailed = false;
    ClearPending();
}

// accessMode goes in and out: a read-write request falls back to read-only when permissions or a
// read-only file system forbid writing, and the caller then sees amReadOnly. When the open raises,
// the caller's value is unchanged.
void TVDBDatabaseFile::OpenFile(const std::string& fileName,
                                bool skipExistsCheck,
                                TVDBShareMode& shareMode,
                                TVDBAccessMode& accessMode)
{
    std::lock_guard guard(FLock);
    if (FIsOpened) {
        VDBRaise(kErrOpenedFile, "Cannot perform this operation (%s) on a opened file", {"OpenFile"});
    }
    if (shareMode != TVDBShareMode::smExclusive && shareMode != TVDBShareMode::smShared) {
        VDBRaise(30367, "Unknown Share mode: '%d'", {static_cast<int>(shareMode)});
    }
    if (accessMode != TVDBAccessMode::amReadOnly && accessMode != TVDBAccessMode::amReadWrite) {
        VDBRaise(30366, "Unknown Access mode: '%d'", {static_cast<int>(accessMode)});
    }
    if (!skipExistsCheck && ExistingFileError(fileName) == ENOENT) {
        VDBRaise(kErrMissingFile, "Error - database file '%s' does not exists", {fileName});
    }
    TVDBAccessMode access = accessMode;
    int flags = O_CLOEXEC | (access == TVDBAccessMode::amReadWrite ? O_RDWR : O_RDONLY);
    TVDBFileHandle handle(::open(fileName.c_str(), flags));
    // Only missing permission and a read-only file system lead to a second try; other errors would
    // not go away by asking for less.
    if (!handle.Valid() && access == TVDBAccessMode::amReadWrite && (errno == EACCES || errno == EROFS)) {
        access = TVDBAccessMode::amReadOnly;
        handle = TVDBFileHandle(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    }
    if (!handle.Valid()) {
        const int err = errno;
        VDBRaise(kErrOpen, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                 {fileName, err, ErrorText(err)});
    }
    struct stat st
    {
    };
    // open succeeds on a directory when reading only, and on devices and pipes too, so the type is
    // checked on the descriptor itself. st starts zeroed, so a failed fstat ends in EINVAL.
    if (::fstat(handle.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        VDBRaise(kErrOpen, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                 {fileName, err, ErrorText(err)});
    }
    FHandle = std::move(handle);
    // A read-only descriptor cannot hold a write lock: exclusive read-only opens lock for reading.
    const bool exclusiveLock =
        shareMode == TVDBShareMode::smExclusive && access == TVDBAccessMode::amReadWrite;
    if (!TakeShareLock(exclusiveLock)) {
        const int err = errno;
        FHandle.Reset();
        VDBRaise(kErrOpen, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                 {fileName, err, ErrorText(err)});
    }
    FFileName = fileName;
    FAccessMode = access;
    FShareMode = shareMode;
    FIsOpened = true;
    FPosition = 0;
    FKnownSize = st.st_size;
    FWriteFailed = false;
    ClearPending();
    // Recovery needs the handle, name and access mode, so it comes after they are set, and before
    // the caller can read bytes a stopped writer left half done. If it raises, the object goes
    // back to closed, and closing the descriptor drops the share lock.
    try {
        RecoverLocked();
    } catch (const EVDBException&) {
        FIsOpened = false;
        FHandle.Reset();
        throw;
    }
    accessMode = access;
}

// Drops deferred writes rather than committing them; CommitWrites has to come first if they
// matter. The state is cleared before the close, so the object counts as closed even when close
// reports an error. Closing a closed object does nothing.
void TVDBDatabaseFile::CloseFile()
{
    std::lock_guard guard(FLock);
    if (!FIsOpened) {
        return;
    }
    FIsOpened = false;
    FHeldLocks.clear();
    FDeferWrites = false;
    ClearPending();
    const int err = FHandle.Reset(); // releases every OFD lock of the descriptor
    if (err != 0) {
        VDBRaise(kErrClose, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s",
                 {FFileName, err, ErrorText(err)});
    }
}

// Removes the name only: under POSIX, whoever still has the file open goes on using its data until
// closing it.
void TVDBDatabaseFile::DeleteFile(const std::string& fileName)
{
    if (::unlink(fileName.c_str()) != 0) {
        const int err = errno;
        VDBRaise(kErrDelete, "Cannot delete file: '%s' Error code: %d. ErrorMessage: %s",
                 {fileName, err, ErrorText(err)});
    }
}

// An existing file called newName is replaced in one step. An object that has the file open keeps
// the old name in FFileName, and with it the journal name derived from it.
void TVDBDatabaseFile::RenameFile(const std::string& oldName, const std::string& newName)
{
    if (::rename(oldName.c_str(), newName.c_str()) != 0) {
        const int err = errno;
        VDBRaise(kErrRename, "Cannot rename file '%s' to '%s' ErrorCode:%d. ErrorMessage: %s",
                 {oldName, newName, err, ErrorText(err)});
    }
}

// Flushing a file does not by itself make its directory entry durable; this is the step to take
// after creating or renaming one.
void TVDBDatabaseFile::FlushFolderOf(const std::string& fileName)
{
    if (const int err = TVDBJournal::FlushFolder(fileName); err != 0) {
        VDBRaise(kErrFlush, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                 {fileName, err, ErrorText(err)});
    }
}

// Asks the system and refreshes the cached FKnownSize. Expects FLock to be held and the file to be
// open.
std::int64_t TVDBDatabaseFile::SizeLocked()
{
    struct stat st
    {
    };
    if (::fstat(FHandle.Get(), &st) != 0) {
        const int err = errno;
        VDBRaise(kErrGetSize, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                 {FFileName, err, ErrorText(err)});
    }
    FKnownSize = st.st_size;
    return FKnownSize;
}

// Tries the cached size first, which saves a system call for ordinary reads. Only a range past it
// asks for the real size: with 8192 cached, a read of 8192 bytes at 4096 ends at 12288 and passes
// if another process has meanwhile grown the file to 16384. A cached size that is too large is
// caught later, when ReadDisk meets the end of the file.
void TVDBDatabaseFile::CheckReadRange(std::int64_t pos, std::int64_t count)
{
    // Without deferred writes the disk's length counts; after a deferred SetSize, the length set
    // there; with deferred writes alone, whichever reaches further.
    const std::int64_t known = !FPendingActive ? FKnownSize
                               : FSizeSet      ? FPendingSize
                                               : std::max(FKnownSize, FPendingSize);
    if (pos < 0 || pos + count > known) {
        const std::int64_t size = LogicalSizeLocked();
        if (pos < 0 || pos + count > size) {
            VDBRaise(
                kErrBeyondEOF,
                "Disk file read error - cannot read beyond EOF. Position = %d, Count = %d, File size = %d",
                {pos, count, size});
        }
    }
}

// Deferred bytes must show up in reads, so while there are any the read is put together by
// ReadLogical. FPosition moves only when the read succeeded.
void TVDBDatabaseFile::ReadBuffer(std::span<std::uint8_t> buffer, std::int32_t errorCode, std::int64_t pos)
{
    std::lock_guard guard(FLock);
    CheckOpened("ReadBuffer");
    const auto count = static_cast<std::int64_t>(buffer.size());
    CheckReadRange(pos, count);
    if (FPendingActive) {
        ReadLogical(buffer, errorCode, pos);
    } else {
        ReadDisk(buffer, errorCode, pos);
    }
    FPosition = pos + count;
}

// Fills the buffers one after the other from a single run of the file starting at pos. The range
// is checked as a whole, before the first byte is read.
void TVDBDatabaseFile::ReadBuffers(std::span<const std::span<std::uint8_t>> buffers,
                                   std::int32_t errorCode,
                                   std::int64_t pos)
{
    std::lock_guard guard(FLock);
    CheckOpened("ReadBuffer");
    std::int64_t count = 0;
    for (const std::span<std::uint8_t> buffer : buffers) {
        count += static_cast<std::int64_t>(buffer.size());
    }
    CheckReadRange(pos, count);
    // Deferred bytes have to be laid over each buffer, which one joined disk read cannot do.
    if (FPendingActive) {
        std::int64_t at = pos;
        for (const std::span<std::uint8_t> buffer : buffers) {
            ReadLogical(buffer, errorCode, at);
            at += static_cast<std::int64_t>(buffer.size());
        }
    } else if (const int err = VDBFileReadRun(FHandle.Get(), FFileName, buffers, pos); err != 0) {
        RaiseRead(errorCode, pos, count, err);
    }
    FPosition = pos + count;
}

// A mapping shows what the file holds, not the deferred bytes, so it is refused while there are
// any. False tells the caller to read by a copy instead; real errors raise.
bool TVDBDatabaseFile::MapBuffer(TVDBFileWindow& window,
                                 std::int32_t errorCode,
                                 std::int64_t pos,
                                 std::int64_t count)
{
    std::lock_guard guard(FLock);
    CheckOpened("ReadBuffer");
    if (FPendingActive) {
        return false;
    }
    CheckReadRange(pos, count);
    const int err = window.Map(FHandle.Get(), FFileName, pos, static_cast<std::size_t>(count));
    if (err == ERANGE || err == ENOMEM || err == ENODEV || err == EAGAIN) {
        return false; // read by a copy then, which tells what is wrong
    }
    if (err != 0) {
        RaiseRead(errorCode, pos, count, err);
    }
    FPosition = pos + count;
    return true;
}

// The position reported is the one before the failed read, and the file size is the cached one.
void TVDBDatabaseFile::RaiseRead(std::int32_t errorCode, std::int64_t pos, std::int64_t count, int err) const
{
    VDBRaise(errorCode,
             "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, "
             "ErrorCode:%d. ErrorMessage: %s",
             {FFileName, pos, count, FPosition, FKnownSize, err, ErrorText(err)});
}

void TVDBDatabaseFile::ReadDisk(std::span<std::uint8_t> buffer, std::int32_t errorCode, std::int64_t pos)
{
    const auto count = static_cast<std::int64_t>(buffer.size());
    std::size_t done = 0;
    // pread may return fewer bytes than asked, or be interrupted by a signal, so it is repeated
    // from where it stopped. A result of 0 means the end of the file inside a range that should
    // exist, and is raised as EIO.
    while (done < buffer.size()) {
        const ssize_t n = ::pread(FHandle.Get(), buffer.data() + done, buffer.size() - done,
                                  static_cast<off_t>(pos + static_cast<std::int64_t>(done)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            RaiseRead(errorCode, pos, count, n < 0 ? errno : EIO);
        }
        done += static_cast<std::size_t>(n);
    }
}

// Builds the bytes in three layers: zeros, then what the disk still contributes, then the runs
// written in pending blocks. The later layer wins.
void TVDBDatabaseFile::ReadLogical(std::span<std::uint8_t> buffer, std::int32_t errorCode, std::int64_t pos)
{
    const auto count = static_cast<std::int64_t>(buffer.size());
    if (!FSizeSet && pos + count > FKnownSize) {
        (void)SizeLocked(); // another process may have grown the file
    }
    // After a deferred SetSize the disk counts only up to FDiskValidSize. A file of 10000 bytes
    // cut to 4096 and then set to 12288 gives 4096 bytes from disk and 8192 zeros, although the
    // disk still holds the old bytes.
    const std::int64_t diskEnd = FSizeSet ? FDiskValidSize : FKnownSize;
    const std::int64_t fromDisk = std::clamp<std::int64_t>(diskEnd - pos, 0, count);
    std::fill(buffer.begin() + fromDisk, buffer.end(), std::uint8_t{0});
    if (fromDisk > 0) {
        ReadDisk(buffer.first(static_cast<std::size_t>(fromDisk)), errorCode, pos);
    }
    const std::int64_t block = static_cast<std::int64_t>(kBlockSize);
    TBlockBytes back;
    // FPending is ordered by block index and holds only blocks that were touched, so the walk
    // starts at the block containing pos and skips the untouched ones.
    for (auto it = FPending.lower_bound(pos / block); it != FPending.end() && it->first * block < pos + count;
         ++it) {
        const std::int64_t start = it->first * block;
        const auto from = static_cast<std::size_t>(std::max(pos, start) - start);
        const auto to = static_cast<std::size_t>(std::min(pos + count, start + block) - start);
        const TPendingBlock& pending = it->second;
        const std::uint8_t* bytes = pending.Bytes ? pending.Bytes->data() : nullptr;
        // A spilled block is fetched only when a written byte of it lies in the range asked for.
        if (bytes == nullptr && pending.NextSet(from, to) < to) {
            try {
                ReadSpilled(pending, back); // a spilled block is read, not taken back into memory
            } catch (const EVDBException&) {
                // What the caller does with a failed read is not known to be undone: the deferred
                // writes are no longer trusted, and nothing of them is written.
                ClearPending();
                FWriteFailed = true;
                throw;
            }
            bytes = back.data();
        }
        (void)ForEachRun(pending, from, to, [&](std::size_t runFrom, std::size_t runTo) {
            std::copy(bytes + runFrom, bytes + runTo,
                      buffer.begin() + (start + static_cast<std::int64_t>(runFrom) - pos));
            return 0;
        });
    }
}

void TVDBDatabaseFile::ReadSpilled(const TPendingBlock& pending, TBlockBytes& bytes) const
{
    FSpill->Read(pending.Slot, bytes);
}

// Returns the block with its bytes in memory, moved to the end of FResident, which is thereby
// ordered from least to most recently written. A pending block has either Bytes and a place in
// FResident, or a slot in the spill file.
TVDBDatabaseFile::TPendingBlock& TVDBDatabaseFile::ResidentBlock(std::int64_t index, bool whole)
{
    const auto [it, made] = FPending.try_emplace(index);
    TPendingBlock& pending = it->second;
    // A new block starts with an empty mask: its bytes mean nothing until PendingWrite copies into
    // them and marks them.
    if (made) {
        pending.Bytes = std::make_unique<TBlockBytes>();
        pending.Dirty = std::make_unique<TDirtyMask>();
        pending.Use = FResident.insert(FResident.end(), index);
    } else if (pending.Bytes) {
        FResident.splice(FResident.end(), FResident, pending.Use);
    } else {
        // Read into a separate buffer, so that a failed read leaves the block as it was, spilled
        // and with its slot. When the caller overwrites the whole block, the old bytes are not
        // needed and the read is skipped.
        auto bytes = std::make_unique<TBlockBytes>();
        if (!whole) {
            ReadSpilled(pending, *bytes);
        }
        // The slot's content is out of date from now on, so a later spill may use it again.
        FFreeSlots.push_back(pending.Slot);
        pending.Slot = -1;
        --FSpilledBlocks;
        pending.Bytes = std::move(bytes);
        pending.Use = FResident.insert(FResident.end(), index);
    }
    return pending;
}

void TVDBDatabaseFile::SpillOverBudget()
{
    // At least two blocks stay allowed, however small the budget. With a budget of 64 blocks, the
    // 65th triggers a spill that keeps 64 - 8 = 56 and moves out 9, so the next few writes do not
    // spill again.
    const std::size_t limit = std::max<std::size_t>(FMemoryBudget / kBlockSize, 2);
    // After one failure no more spilling is tried. Without deferral, or for a read-only file whose
    // journal is served from memory, the blocks stay in memory too.
    if (FResident.size() <= limit || FSpillError || !FDeferWrites ||
        FAccessMode != TVDBAccessMode::amReadWrite) {
        return;
    }
    try {
        if (!FSpill) {
            FSpill = std::make_unique<TVDBSpillFile>(FFileName, kBlockSize);
        }
        // An eighth of the budget at a time, least recently written first, in block order; slots that
        // follow one another are written with one call.
        const std::size_t keep = limit - std::max<std::size_t>(limit / 8, 1);
        std::vector<std::int64_t> batch(
            FResident.begin(),
            std::next(FResident.begin(), static_cast<std::ptrdiff_t>(FResident.size() - keep)));
        // Sorted by file position, so that neighbouring blocks tend to get neighbouring slots and
        // WritePendingLocked can read several of them back with one call.
        std::sort(batch.begin(), batch.end());
        constexpr std::size_t kRunBlocks = 16;
        std::vector<std::uint8_t> run;
        run.reserve(kRunBlocks * kBlockSize);
        std::vector<TPendingBlock*> inRun;
        std::int64_t firstSlot = 0;
        // Writes the collected blocks as one run. They give up their memory and their place in
        // FResident only after Write has returned, so a failed write loses no bytes.
        const auto write = [&] {
            if (inRun.empty()) {
                return;
            }
            FSpill->Write(firstSlot, run);
            for (TPendingBlock* done : inRun) {
                done->Bytes.reset();
                FResident.erase(done->Use);
                ++FSpilledBlocks;
            }
            run.clear();
            inRun.clear();
        };
        for (const std::int64_t index : batch) {
            TPendingBlock& pending = FPending.at(index);
            // Slots given back are used before the spill file is made longer.
            std::int64_t slot = FSlotCount;
            if (FFreeSlots.empty()) {
                ++FSlotCount;
            } else {
                slot = FFreeSlots.back();
                FFreeSlots.pop_back();
            }
            // A run goes on only while the slots are consecutive. With firstSlot 5 and two blocks
            // collected, slot 7 continues it, while a reused slot 2 writes it out and starts a new
            // one; so does a run of 16 blocks.
            if (!inRun.empty() && (slot != firstSlot + std::ssize(inRun) || inRun.size() == kRunBlocks)) {
                write();
            }
            if (inRun.empty()) {
                firstSlot = slot;
            }
            pending.Slot = slot;
            run.insert(run.end(), pending.Bytes->begin(), pending.Bytes->end());
            inRun.push_back(&pending);
        }
        write();
    } catch (const EVDBException&) {
        // The blocks not written stay in memory (their slots are not used again) and the next commit
        // fails: a disk that refuses the spill would refuse the commit's journal as well.
        FSpillError = std::current_exception();
        // Blocks of the failed run already had a slot noted. Those still in memory lose it, which
        // restores the rule that a block has either bytes or a slot.
        for (auto& entry : FPending) {
            if (entry.second.Bytes) {
                entry.second.Slot = -1;
            }
        }
    }
}

// The length the caller should see: the disk's, the one fixed by a deferred SetSize, or the larger
// of disk and deferred writes.
std::int64_t TVDBDatabaseFile::LogicalSizeLocked()
{
    if (!FPendingActive) {
        return SizeLocked();
    }
    return FSizeSet ? FPendingSize : std::max(SizeLocked(), FPendingSize);
}

// Begins a set of deferred changes from a clean state; within a running set it does nothing.
void TVDBDatabaseFile::StartPending()
{
    if (FPendingActive) {
        return;
    }
    ClearPending();
    FPendingActive = true;
}

// Forgets everything deferred, in memory and spilled, without writing it. FWriteFailed is left
// alone, so callers that drop writes because of an error set it themselves.
void TVDBDatabaseFile::ClearPending() noexcept
{
    FPending.clear();
    FResident.clear();
    FFreeSlots.clear();
    FSlotCount = 0;
    FSpilledBlocks = 0;
    FSpillError = nullptr;
    if (FSpill) {
        FSpill->Close();
    }
    FPendingActive = false;
    FSizeSet = false;
    FPendingSize = 0;
    FDiskValidSize = 0;
}

// Cuts the write at block borders and marks what was written in each block. A write of one block's
// length starting in the middle of block 0 touches the second half of block 0 and the first half
// of block 1; the other halves stay unmarked and still come from the disk.
void TVDBDatabaseFile::PendingWrite(std::span<const std::uint8_t> buffer, std::int64_t pos)
{
    const std::int64_t block = static_cast<std::int64_t>(kBlockSize);
    const auto count = static_cast<std::int64_t>(buffer.size());
    for (std::int64_t index = pos / block; index * block < pos + count; ++index) {
        const std::int64_t start = index * block;
        const std::int64_t from = std::max(pos, start);
        const std::int64_t to = std::min(pos + count, start + block);
        TPendingBlock& pending = ResidentBlock(index, to - from == block);
        std::copy(buffer.begin() + (from - pos), buffer.begin() + (to - pos),
                  pending.Bytes->begin() + (from - start));
        pending.Set(static_cast<std::size_t>(from - start), static_cast<std::size_t>(to - start));
    }
    // A write can only push the length out; shrinking is up to PendingTruncate.
    FPendingSize = std::max(FPendingSize, pos + count);
    // Runs after the last copy, so no block is spilled between being fetched and being filled.
    SpillOverBudget();
}

// Drops from and the blocks after it. Each is first taken off FResident, or has its slot given
// back; an index left in FResident without its block would make the lookup in SpillOverBudget
// throw.
void TVDBDatabaseFile::ErasePending(std::map<std::int64_t, TPendingBlock>::iterator from) noexcept
{
    for (auto it = from; it != FPending.end(); ++it) {
        if (it->second.Bytes) {
            FResident.erase(it->second.Use);
        } else {
            FFreeSlots.push_back(it->second.Slot);
            --FSpilledBlocks;
        }
    }
    FPending.erase(from, FPending.end());
}

void TVDBDatabaseFile::PendingTruncate(std::int64_t size)
{
    if (!FSizeSet) {
        // From here on the length is this object's: the disk's as it is now, with what was written.
        FDiskValidSize = SizeLocked();
        FPendingSize = std::max(FDiskValidSize, FPendingSize);
        FSizeSet = true;
    }
    // Shrinking drops the blocks behind the cut and unmarks the tail of the block the cut falls
    // in. A cut exactly on a block border leaves that block in the map with nothing marked.
    if (size < FPendingSize) {
        const std::int64_t block = static_cast<std::int64_t>(kBlockSize);
        const std::int64_t index = size / block;
        ErasePending(FPending.upper_bound(index));
        const auto found = FPending.find(index);
        if (found != FPending.end()) {
            const auto from = static_cast<std::size_t>(size - index * block);
            found->second.Reset(from, kBlockSize); // the bytes past the mask are never read
        }
        // This value only goes down while the set is pending. A later growth therefore does not
        // bring back old disk bytes: they read as zeros.
        FDiskValidSize = std::min(FDiskValidSize, size);
    }
    FPendingSize = size;
}

// The name is a parameter because a commit can fail on the journal as well as on the database
// file.
void TVDBDatabaseFile::RaiseWrite(
    std::int32_t errorCode, const std::string& fileName, std::int64_t pos, std::int64_t count, int err)
{
    VDBRaise(errorCode,
             "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, "
             "ErrorCode:%d. ErrorMessage: %s",
             {fileName, pos, count, FPosition, FKnownSize, err, ErrorText(err)});
}

// Either notes the bytes for the next CommitWrites or, without deferral or with writeThrough,
// writes them to the file at once, past the journal. Both ways they are visible to the next read.
void TVDBDatabaseFile::WriteBuffer(std::span<const std::uint8_t> buffer,
                                   std::int32_t errorCode,
                                   std::int64_t pos,
                                   bool writeThrough)
{
    std::lock_guard guard(FLock);
    CheckOpened("WriteBuffer");
    const auto count = static_cast<std::int64_t>(buffer.size());
    if (FAccessMode != TVDBAccessMode::amReadWrite) {
        RaiseWrite(errorCode, FFileName, pos, count, EBADF);
    }
    if (pos < 0) {
        RaiseWrite(errorCode, FFileName, pos, count, EINVAL);
    }
    // Once set, this flag refuses further writes until the file is opened or created again, so
    // that nothing is built on changes that were lost.
    if (FWriteFailed) {
        RaiseWrite(errorCode, FFileName, pos, count, EIO);
    }
    if (FDeferWrites && !writeThrough) {
        StartPending();
        try {
            PendingWrite(buffer, pos);
        } catch (const EVDBException&) {
            // A spilled block could not be read back to be written in part: what the commit was to
            // write is no longer whole, so nothing of it is.
            ClearPending();
            FWriteFailed = true;
            throw;
        }
    } else {
        if (const int err = VDBFileWriteAll(FHandle.Get(), FFileName, buffer.data(), buffer.size(), pos);
            err != 0) {
            RaiseWrite(errorCode, FFileName, pos, count, err);
        }
        // A write past the end makes the file longer, and the cache follows without asking the
        // system.
        FKnownSize = std::max(FKnownSize, pos + count);
        // Deferred bytes of this range are superseded.
        const std::int64_t block = static_cast<std::int64_t>(kBlockSize);
        // Unmarks the range in the pending blocks; left marked, older deferred bytes would cover
        // the new ones in reads and overwrite them at the commit.
        for (auto it = FPending.lower_bound(pos / block);
             it != FPending.end() && it->first * block < pos + count; ++it) {
            const std::int64_t start = it->first * block;
            it->second.Reset(static_cast<std::size_t>(std::max(pos, start) - start),
                             static_cast<std::size_t>(std::min(pos + count, start + block) - start));
        }
    }
    FPosition = pos + count;
}

// Affects later writes only. What is already pending is neither written nor dropped when deferral
// is switched off.
void TVDBDatabaseFile::SetDeferWrites(bool defer)
{
    std::lock_guard guard(FLock);
    FDeferWrites = defer;
}

void TVDBDatabaseFile::SetMemoryBudget(std::size_t bytes) noexcept
{
    std::lock_guard guard(FLock);
    FMemoryBudget = bytes; // applies from the next write
}

std::size_t TVDBDatabaseFile::SpilledBlockCount() const
{
    std::lock_guard guard(FLock);
    return FSpilledBlocks;
}

// Also true after a deferred SetSize with no bytes written, and for a read-only file whose journal
// is served from memory.
bool TVDBDatabaseFile::HasPendingWrites() const
{
    std::lock_guard guard(FLock);
    return FPendingActive;
}

bool TVDBDatabaseFile::WriteFailed() const
{
    std::lock_guard guard(FLock);
    return FWriteFailed;
}

// Lets the caller give up the pending changes; writes and commits then raise until the file is
// opened anew.
void TVDBDatabaseFile::FailWrites() noexcept
{
    std::lock_guard guard(FLock);
    ClearPending();
    FWriteFailed = true;
}

// Tries once a millisecond for about ten seconds, with FLock held throughout. Committers and
// writers that roll back take the byte exclusively; readers share it, which is also the only kind
// a read-only descriptor can get.
bool TVDBDatabaseFile::LockJournalByte(bool exclusive)
{
    for (int waited = 0; waited <= kJournalWaitMs; ++waited) {
        if (SetLock(exclusive ? F_WRLCK : F_RDLCK, kJournalLockOffset, 1)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Puts the saved bytes back, then the saved length, flushes, and removes the journal last. If the
// process stops anywhere before that, the journal is still there, and applying it again from the
// start gives the same result.
int TVDBDatabaseFile::ApplyJournal(const TVDBJournalContent& content) noexcept
{
    for (const TVDBJournalRecord& record : content.Records) {
        if (const int err = VDBFileWriteAll(FHandle.Get(), FFileName, record.Data.data(), record.Data.size(),
                                            record.Offset);
            err != 0) {
            return err;
        }
    }
    if (const int err = VDBFileTruncate(FHandle.Get(), FFileName, content.DatabaseSize); err != 0) {
        return err;
    }
    if (const int err = VDBFileFlush(FHandle.Get(), FFileName); err != 0) {
        return err;
    }
    return TVDBJournal::Remove(TVDBJournal::NameFor(FFileName));
}

// Lists the ranges of the present file that the commit will overwrite or cut, so they can be saved
// first. Bytes written past the old end are not listed: restoring the old length removes them.
std::vector<TVDBJournalExtent> TVDBDatabaseFile::SavedExtentsLocked(std::int64_t diskSize) const
{
    // Below cutFrom only written runs change; from there to the end the old bytes go away
    // entirely. For a 10000-byte file cut to 4096, that is 4096 to 10000. Without a deferred
    // SetSize the second part is empty.
    const std::int64_t cutFrom = FSizeSet ? std::min(FDiskValidSize, diskSize) : diskSize;
    const std::int64_t block = static_cast<std::int64_t>(kBlockSize);
    // The bytes written over, run by run (the rest of a block may be another process's), then the bytes
    // cut off, block by block: a record each.
    std::vector<TVDBJournalExtent> extents;
    for (const auto& [index, pending] : FPending) {
        const std::int64_t start = index * block;
        // The map is in block order, so the blocks that follow lie past the cut as well.
        if (start >= cutFrom) {
            break;
        }
        const auto end = static_cast<std::size_t>(std::min(block, cutFrom - start));
        (void)ForEachRun(pending, 0, end, [&](std::size_t from, std::size_t to) {
            extents.push_back(
                {start + static_cast<std::int64_t>(from), static_cast<std::int64_t>(to - from)});
            return 0;
        });
    }
    // The first piece runs up to the next block border, the following ones are whole blocks, and
    // the last ends with the file.
    for (std::int64_t from = cutFrom; from < diskSize;) {
        const std::int64_t to = std::min(diskSize, (from / block + 1) * block);
        extents.push_back({from, to - from});
        from = to;
    }
    return extents;
}

// Undoes a half-done commit from its own journal. It turns exceptions into error codes because
// CommitWrites still has an error of its own to report.
int TVDBDatabaseFile::RollBackLocked(const std::string& journalName) noexcept
{
    try {
        TVDBJournalContent journal;
        std::string reason;
        if (TVDBJournal::Read(journalName, SizeLocked(), journal, reason) != TVDBJournalRead::jrComplete) {
            return EIO; // left for the next opener, which knows what to do with it
        }
        return ApplyJournal(journal);
    } catch (const EVDBException&) {
        return EIO;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

// Saves the old bytes to the journal, writes the new ones to the file, flushes it, and removes the
// journal; with that removal the commit has happened. A failure puts the old bytes back, drops the
// deferred ones and blocks further writes. The journal byte is held exclusively for the whole
// time.
void TVDBDatabaseFile::CommitWrites(std::int32_t errorCode, bool flush)
{
    std::lock_guard guard(FLock);
    CheckOpened("CommitWrites");
    if (FWriteFailed) {
        RaiseWrite(errorCode, FFileName, 0, 0, EIO); // what was not written is not committed later either
    }
    if (!FPendingActive) {
        return;
    }
    if (FSpillError) {
        // Deferred writes that could not be spilled: the commit fails before anything is touched.
        const std::exception_ptr failure = FSpillError;
        FWriteFailed = true;
        ClearPending();
        // A copy is thrown because ClearPending resets FSpillError.
        std::rethrow_exception(failure);
    }
    const std::string journalName = TVDBJournal::NameFor(FFileName);
    if (!LockJournalByte(true)) {
        // Another process is committing for longer than a commit can take; its journal is left alone.
        FWriteFailed = true;
        ClearPending();
        RaiseWrite(errorCode, journalName, 0, 0, EBUSY);
    }
    std::int64_t diskSize = 0;
    std::vector<TVDBJournalExtent> saved;
    try {
        // Must come before this commit's own journal, which has the same name: the stopped
        // writer's saved bytes would be lost with it. The size is taken afterwards, since a
        // rollback may change it.
        RecoverJournalLocked(true); // a writer of another process stopped mid-commit: its rollback first
        diskSize = SizeLocked();
        saved = SavedExtentsLocked(diskSize);
    } catch (const EVDBException&) {
        (void)SetLock(F_UNLCK, kJournalLockOffset, 1);
        FWriteFailed = true;
        ClearPending();
        throw;
    }
    // The previous bytes go from the file to the journal a stretch at a time, never all in memory.
    std::exception_ptr readFailure;
    // Hands the old bytes to the journal writer, which works with error codes. The exception is
    // kept aside so that the caller gets the full message of the failed read.
    const auto readSaved = [&](std::int64_t offset, std::span<std::uint8_t> bytes) {
        try {
            ReadDisk(bytes, errorCode, offset);
            return 0;
        } catch (const EVDBException&) {
            readFailure = std::current_exception();
            return EIO;
        }
    };
    std::string failedName = journalName;
    bool touched = false;
    int err = TVDBJournal::WriteSaved(journalName, diskSize, saved, readSaved, flush);
    // The database file has not been written yet, so removing the journal is all the undoing
    // needed.
    if (readFailure) {
        (void)TVDBJournal::Remove(journalName);
        (void)SetLock(F_UNLCK, kJournalLockOffset, 1);
        FWriteFailed = true;
        ClearPending();
        std::rethrow_exception(readFailure);
    }
    if (err == 0) {
        failedName = FFileName;
        // Set before the first write, because a write that fails may still have changed part of
        // the file.
        touched = true;
        err = WritePendingLocked(diskSize);
    }
    // The new bytes must be on disk before the journal goes. The other way round, a power failure
    // could leave a half-written file with nothing to restore it from.
    if (err == 0 && flush) {
        err = VDBFileFlush(FHandle.Get(), FFileName);
    }
    if (err == 0) {
        // If the journal cannot be removed, the commit counts as failed and is rolled back, since
        // the next opener would undo it anyway.
        err = TVDBJournal::Remove(journalName, flush);
        failedName = err == 0 ? FFileName : journalName;
    }
    if (err == 0) {
        (void)SetLock(F_UNLCK, kJournalLockOffset, 1);
        ClearPending();
        // With -1 cached, a later range check is forced to ask for the real size, should the
        // refresh on the next line raise.
        FKnownSize = -1;
        (void)SizeLocked();
        return;
    }
    // Put the previous state back from the journal; when that fails too it stays for the next opener.
    if (touched) {
        (void)RollBackLocked(journalName);
    } else {
        (void)TVDBJournal::Remove(journalName);
    }
    (void)SetLock(F_UNLCK, kJournalLockOffset, 1);
    // Kept for the error message, as ClearPending sets it to 0.
    const std::int64_t pendingSize = FPendingSize;
    const std::exception_ptr readBack = FSpillError; // a spilled block that could not be read back
    FWriteFailed = true;
    ClearPending();
    FKnownSize = -1;
    // A failure to read the size is swallowed here, so that it does not hide the error that broke
    // the commit.
    try {
        (void)SizeLocked();
    } catch (const EVDBException&) {
    }
    if (readBack) {
        std::rethrow_exception(readBack);
    }
    RaiseWrite(errorCode, failedName, 0, pendingSize, err);
}

// Carries the deferred state over to the file: cut, write the runs, then set the final length.
// Returns an error code and leaves undoing to CommitWrites.
int TVDBDatabaseFile::WritePendingLocked(std::int64_t diskSize) noexcept
{
    // Bytes cut and not written again must read as zeros: cut first.
    if (FSizeSet && FDiskValidSize < diskSize) {
        // A file that grows again after a cut has zeros in the gap. Without the cut, old bytes
        // would reappear between the new runs.
        if (const int err = VDBFileTruncate(FHandle.Get(), FFileName, FDiskValidSize); err != 0) {
            return err;
        }
    }
    // The written runs in file order, joined where they adjoin (up to kMaxStretch bytes a call); spilled
    // blocks are read back with those that follow them both in the file and in the spill file.
    const std::int64_t block = static_cast<std::int64_t>(kBlockSize);
    std::vector<std::uint8_t> joined;
    std::int64_t joinedFrom = 0;
    // Writes out what has been joined so far and empties the buffer; with nothing joined it
    // returns 0.
    const auto write = [&] {
        const int err = joined.empty() ? 0
                                       : VDBFileWriteAll(FHandle.Get(), FFileName, joined.data(),
                                                         joined.size(), joinedFrom);
        joined.clear();
        return err;
    };
    constexpr std::int64_t kReadBackBlocks = 16;
    std::vector<std::uint8_t> back;
    std::int64_t backFirst = 0; // the block index of back's first block
    std::int64_t backCount = 0;
    for (auto it = FPending.begin(); it != FPending.end(); ++it) {
        const std::int64_t index = it->first;
        const TPendingBlock& pending = it->second;
        const std::int64_t start = index * block;
        // After a deferred SetSize, bytes past the final length are left out; a block starting
        // behind it yields 0 and writes nothing.
        const std::int64_t limit = FSizeSet ? FPendingSize - start : block;
        const auto end = static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 0, block));
        const std::uint8_t* bytes = pending.Bytes ? pending.Bytes->data() : nullptr;
        if (bytes == nullptr && pending.NextSet(0, end) < end) {
            // back holds a stretch of consecutive blocks. Its count starts at 0, so the first
            // spilled block is always read.
            if (index < backFirst || index >= backFirst + backCount) {
                std::int64_t count = 1;
                // Extends the read over blocks that follow one another in both files. Blocks 10,
                // 11 and 12 in slots 4, 5 and 9 give one read for 10 and 11, and another for 12.
                for (auto next = std::next(it);
                     count < kReadBackBlocks && next != FPending.end() && next->first == index + count &&
                     !next->second.Bytes && next->second.Slot == pending.Slot + count;
                     ++next) {
                    ++count;
                }
                back.resize(static_cast<std::size_t>(count) * kBlockSize);
                try {
                    FSpill->Read(pending.Slot, back);
                } catch (const EVDBException&) {
                    // Kept for CommitWrites, which rolls back because of the EIO and then raises
                    // this more exact error.
                    FSpillError = std::current_exception();
                    return EIO;
                }
                backFirst = index;
                backCount = count;
            }
            bytes = back.data() + static_cast<std::size_t>(index - backFirst) * kBlockSize;
        }
        const int err = ForEachRun(pending, 0, end, [&](std::size_t from, std::size_t to) {
            const std::int64_t at = start + static_cast<std::int64_t>(from);
            const auto length = static_cast<std::int64_t>(to - from);
            const auto size = static_cast<std::int64_t>(joined.size());
            // With 4096 bytes joined from offset 0, a run at 4096 is added, while one at 9000 does
            // not adjoin and causes the first stretch to be written. So does a run that would take
            // the stretch past 262144 bytes.
            if (size > 0 && (at != joinedFrom + size || size + length > kMaxStretch)) {
                if (const int failed = write(); failed != 0) {
                    return failed;
                }
            }
            if (joined.empty()) {
                joinedFrom = at;
            }
            joined.insert(joined.end(), bytes + from, bytes + to);
            return 0;
        });
        if (err != 0) {
            return err;
        }
    }
    // The last stretch has no run after it to push it out.
    if (const int err = write(); err != 0) {
        return err;
    }
    // The writes may end short of the length that was set: a file cut to 4096 and then set to
    // 12288 with nothing written in between is still 4096 bytes long here.
    if (FSizeSet) {
        struct stat st
        {
        };
        if (::fstat(FHandle.Get(), &st) != 0) {
            return errno;
        }
        if (st.st_size != FPendingSize) {
            return VDBFileTruncate(FHandle.Get(), FFileName, FPendingSize);
        }
    }
    return 0;
}

void TVDBDatabaseFile::RecoverHotJournal()
{
    std::lock_guard guard(FLock);
    CheckOpened("RecoverHotJournal");
    // A read-only object has no writes of its own, so what is pending came from a journal. While
    // that journal exists the memory copy stays in use.
    if (FAccessMode != TVDBAccessMode::amReadWrite && FPendingActive) {
        // A journal served from memory: once a writer has rolled it back, the file holds those bytes.
        if (!TVDBJournal::Exists(TVDBJournal::NameFor(FFileName))) {
            ClearPending();
            FKnownSize = -1;
            (void)SizeLocked();
        }
        return;
    }
    // Read-write, a stopped writer's bytes are disjoint from this object's pending ones, which stay.
    RecoverLocked();
}

// The check without the lock spares the usual open any waiting. A running commit holds the journal
// byte, so once the lock is obtained a journal that still exists belongs to a writer that stopped;
// that is why RecoverJournalLocked looks again.
void TVDBDatabaseFile::RecoverLocked()
{
    if (!TVDBJournal::Exists(TVDBJournal::NameFor(FFileName))) {
        return;
    }
    const bool writable = FAccessMode == TVDBAccessMode::amReadWrite;
    if (!LockJournalByte(writable)) {
        VDBRaise(kErrOpen, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                 {FFileName, EBUSY, ErrorText(EBUSY)});
    }
    try {
        RecoverJournalLocked(writable);
    } catch (const EVDBException&) {
        (void)SetLock(F_UNLCK, kJournalLockOffset, 1);
        throw;
    }
    (void)SetLock(F_UNLCK, kJournalLockOffset, 1);
}

// Tries the journal on a copy of the first 12 bytes before it may touch the file. An empty result
// means it may be applied; otherwise the text says why not.
std::string TVDBDatabaseFile::HeaderCheckLocked(const TVDBJournalContent& content)
{
    std::array<std::uint8_t, kDBHeaderVersionEnd> head{};
    const auto length = static_cast<std::int64_t>(head.size());
    if (SizeLocked() < length) {
        return {};
    }
    ReadDisk(head, kErrBeyondEOF, 0);
    if (!IsDBHeaderStart(head)) {
        return {}; // no header at the start now: nothing for the journal to destroy there
    }
    // A database needs its 298 header bytes, so a saved length below that cannot belong to this
    // file.
    if (content.DatabaseSize < static_cast<std::int64_t>(kDBHeaderSize)) {
        return "saved length " + std::to_string(content.DatabaseSize) + " cuts the database header";
    }
    for (const TVDBJournalRecord& record : content.Records) {
        // Copies only the part of a record that falls in the first 12 bytes: a record of 100 bytes
        // at offset 8 replaces bytes 8 to 11. A record starting at 12 or later skips the loop.
        for (std::int64_t at = record.Offset; at < std::min(length, record.Offset + std::ssize(record.Data));
             ++at) {
            head[static_cast<std::size_t>(at)] = record.Data[static_cast<std::size_t>(at - record.Offset)];
        }
    }
    return IsDBHeaderStart(head) ? std::string() : "its bytes would destroy the database header";
}

// Expects the journal byte to be held. A complete journal is applied, or served from memory when
// the file is read-only; an incomplete one is removed or, read-only, ignored; an invalid one
// raises with nothing changed.
void TVDBDatabaseFile::RecoverJournalLocked(bool writable)
{
    const std::string journalName = TVDBJournal::NameFor(FFileName);
    if (!TVDBJournal::Exists(journalName)) {
        return;
    }
    TVDBJournalContent journal;
    std::string reason;
    TVDBJournalRead read = TVDBJournal::Read(journalName, SizeLocked(), journal, reason);
    // Even a journal that reads as complete must leave the database header intact, or it is
    // treated as invalid.
    if (read == TVDBJournalRead::jrComplete) {
        reason = HeaderCheckLocked(journal);
        read = reason.empty() ? read : TVDBJournalRead::jrInvalid;
    }
    if (read == TVDBJournalRead::jrInvalid) {
        VDBRaise(kErrJournalInvalid,
                 "Invalid rollback journal '%s': %s. The database file '%s' was not changed; move the "
                 "journal away to open the file as it is",
                 {journalName, reason, FFileName});
    }
    int err = 0;
    if (writable) {
        // An incomplete journal was never flushed whole: the file was not touched under it.
        err = read == TVDBJournalRead::jrComplete ? ApplyJournal(journal) : TVDBJournal::Remove(journalName);
    }
    if (err != 0) {
        VDBRaise(kErrOpen, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                 {journalName, err, ErrorText(err)});
    }
    FKnownSize = -1;
    (void)SizeLocked();
    if (!writable && read == TVDBJournalRead::jrComplete) {
        // Read-only: the previous bytes are served from memory.
        StartPending();
        // Setting these by hand keeps PendingTruncate from taking the length from the disk. If the
        // writer had cut the file to 4096 and the journal saved 10000, the disk gives the first
        // 4096 bytes and the records the rest; if it had grown the file, the final PendingTruncate
        // hides the excess.
        FSizeSet = true;
        FDiskValidSize = std::min(FKnownSize, journal.DatabaseSize);
        FPendingSize = FKnownSize;
        for (const TVDBJournalRecord& record : journal.Records) {
            PendingWrite(record.Data, record.Offset);
        }
        PendingTruncate(journal.DatabaseSize);
    }
}

// Reads from disk while holding the journal byte shared, which keeps a commit from starting
// halfway through. Returns false, leaving the read to the caller, when there are pending bytes,
// the lock stays taken, a journal exists or the range passes the end. FPosition does not move.
bool TVDBDatabaseFile::ReadCommitted(std::span<std::uint8_t> buffer, std::int32_t errorCode, std::int64_t pos)
{
    std::lock_guard guard(FLock);
    CheckOpened("ReadBuffer");
    if (FPendingActive || !LockJournalByte(false)) {
        return false;
    }
    bool read = false;
    try {
        const auto count = static_cast<std::int64_t>(buffer.size());
        // A journal found while nobody holds the byte exclusively is that of a stopped writer, so
        // the file may hold half a commit.
        if (!TVDBJournal::Exists(TVDBJournal::NameFor(FFileName)) && pos >= 0 &&
            pos + count <= SizeLocked()) {
            ReadDisk(buffer, errorCode, pos);
            read = true;
        }
    } catch (const EVDBException&) {
        (void)SetLock(F_UNLCK, kJournalLockOffset, 1);
        throw;
    }
    (void)SetLock(F_UNLCK, kJournalLockOffset, 1);
    return read;
}

std::int64_t TVDBDatabaseFile::GetSize()
{
    std::lock_guard guard(FLock);
    CheckOpened("GetSize");
    return LogicalSizeLocked();
}

// With deferral only the pending length changes, and the file follows at the commit. Otherwise the
// file is cut or extended at once.
void TVDBDatabaseFile::SetSize(std::int64_t size)
{
    std::lock_guard guard(FLock);
    CheckOpened("SetSize");
    // The first condition that applies names the error: a negative size, then a read-only file,
    // then an earlier write failure.
    int err = size < 0 ? EINVAL : FAccessMode != TVDBAccessMode::amReadWrite ? EBADF : FWriteFailed ? EIO : 0;
    if (err == 0 && FDeferWrites) {
        StartPending();
        PendingTruncate(size);
        return;
    }
    if (err == 0) {
        err = VDBFileTruncate(FHandle.Get(), FFileName, size);
    }
    if (err != 0) {
        VDBRaise(kErrTruncate, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
                 {FFileName, size, err, ErrorText(err)});
    }
    FKnownSize = size;
}

std::int64_t TVDBDatabaseFile::GetPosition() const
{
    std::lock_guard guard(FLock);
    CheckOpened("GetPosition");
    return FPosition;
}

// The end of the file is a valid position, anything past it is not. The position is bookkeeping:
// reads and writes are given their own offset and only update it.
void TVDBDatabaseFile::SetPosition(std::int64_t pos, std::int32_t errorCode)
{
    std::lock_guard guard(FLock);
    CheckOpened("Seek");
    if (pos < 0 || pos > LogicalSizeLocked()) {
        VDBRaise(errorCode, "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
                 {pos, FFileName, FPosition, FKnownSize});
    }
    FPosition = pos;
}

// Covers what has already been written to the file. Deferred bytes are not part of it; they reach
// the disk through CommitWrites.
void TVDBDatabaseFile::FlushFileBuffers()
{
    std::lock_guard guard(FLock);
    CheckOpened("FlushFileBuffers");
    if (FAccessMode != TVDBAccessMode::amReadWrite) {
        return;
    }
    if (const int err = VDBFileFlush(FHandle.Get(), FFileName); err != 0) {
        VDBRaise(kErrFlush, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                 {FFileName, err, ErrorText(err)});
    }
}

// Never waits. Locks taken through one descriptor do not conflict with each other, so FHeldLocks
// settles conflicts between users of this object, and the system's lock those with other openers.
bool TVDBDatabaseFile::LockByte(std::int64_t count, bool exclusive, std::int64_t offset)
{
    std::lock_guard guard(FLock);
    CheckOpened("LockByte");
    if (count <= 0 || offset < 0) {
        return false;
    }
    for (const THeldLock& held : FHeldLocks) {
        // Ranges are half open: one byte at 100 and one byte at 101 do not overlap. Overlapping
        // shared locks may coexist; an exclusive one on either side refuses.
        const bool overlaps = offset < held.Offset + held.Count && held.Offset < offset + count;
        if (overlaps && (exclusive || held.Exclusive)) {
            return false;
        }
    }
    // A read-only descriptor can only take read locks; an exclusive lock then stays within the process.
    const bool writable = FAccessMode == TVDBAccessMode::amReadWrite;
    if (!SetLock(exclusive && writable ? F_WRLCK : F_RDLCK, offset, count)) {
        return false;
    }
    FHeldLocks.push_back({offset, count, exclusive});
    return true;
}

// Offset and count must be the same as when locking; an unknown pair is ignored. One call gives
// back one lock, so two shared holders of a byte each have to unlock it.
void TVDBDatabaseFile::UnlockByte(std::int64_t count, std::int64_t offset) noexcept
{
    std::lock_guard guard(FLock);
    if (!FIsOpened) {
        return;
    }
    const auto it = std::find_if(FHeldLocks.begin(), FHeldLocks.end(), [&](const THeldLock& held) {
        return held.Offset == offset && held.Count == count;
    });
    if (it == FHeldLocks.end()) {
        return;
    }
    FHeldLocks.erase(it);
    (void)SetLock(F_UNLCK, offset, count);
    // The descriptor's lock covered every holder of these bytes: restore what the others still hold.
    const bool writable = FAccessMode == TVDBAccessMode::amReadWrite;
    // If two users share byte 5 and one leaves, the release above has dropped it for both; this
    // takes it again for the one still there.
    for (const THeldLock& held : FHeldLocks) {
        if (offset < held.Offset + held.Count && held.Offset < offset + count) {
            (void)SetLock(held.Exclusive && writable ? F_WRLCK : F_RDLCK, held.Offset, held.Count);
        }
    }
}

// The own table is searched first, because the system reports only locks that conflict with this
// descriptor's, not its own.
bool TVDBDatabaseFile::IsRegionLocked(std::int64_t count, std::int64_t offset)
{
    std::lock_guard guard(FLock);
    CheckOpened("IsRegionLocked");
    for (const THeldLock& held : FHeldLocks) {
        if (offset < held.Offset + held.Count && held.Offset < offset + count) {
            return true;
        }
    }
    struct flock fl
    {
    };
    // Asks as if for a write lock, which conflicts with read and write locks alike. The system
    // sets the type to F_UNLCK when nothing stands in the way.
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = count;
    if (::fcntl(FHandle.Get(), F_OFD_GETLK, &fl) != 0) {
        return false;
    }
    return fl.l_type != F_UNLCK;
}

bool TVDBDatabaseFile::IsByteLocked(std::int64_t offset)
{
    return IsRegionLocked(1, offset);
}

// The guard ends with the inner block because ReadBuffer takes FLock itself.
bool TVDBDatabaseFile::IsDBHeaderValid(std::int64_t offset)
{
    std::array<std::uint8_t, kDBHeaderVersionEnd> head{};
    {
        std::lock_guard guard(FLock);
        CheckOpened("IsDBHeaderValid");
        // There must be something after the header: at offset 0 a file of 298 bytes is refused,
        // one of 299 goes on to the signature check.
        if (offset < 0 || LogicalSizeLocked() <= offset + static_cast<std::int64_t>(kDBHeaderSize)) {
            return false;
        }
    }
    ReadBuffer(head, kErrBeyondEOF, offset);
    return IsDBHeaderStart(head);
}

// Reads the file in chunks of 4096 bytes and returns the offset of a match, or -1. A match at
// index 100 of the chunk at 4096 gives 4196. A negative startOffset begins at 0.
std::int64_t TVDBDatabaseFile::GetOffsetToSignature(std::span<const std::uint8_t, 4> signature,
                                                    std::int64_t startOffset)
{
    const std::int64_t size = GetSize();
    std::array<std::uint8_t, kScanChunkSize> chunk{};
    for (std::int64_t base = std::max<std::int64_t>(startOffset, 0); base < size; base += kScanChunkSize) {
        const std::int64_t len = std::min<std::int64_t>(kScanChunkSize, size - base);
        const std::span<std::uint8_t> part(chunk.data(), static_cast<std::size_t>(len));
        ReadBuffer(part, kErrBeyondEOF, base);
        for (std::int64_t i = 0; i + 4 <= len; ++i) {
            // The four bytes may turn up by chance in other data, so a match counts only when a
            // plausible version follows it.
            if (part[i] == signature[0] && part[i + 1] == signature[1] && part[i + 2] == signature[2] &&
                part[i + 3] == signature[3] && IsDBHeaderValid(base + i)) {
                return base + i;
            }
        }
    }
    return -1;
}

// Holds a range for the lifetime of the object. The lock may be refused without an exception, so
// FLocked decides whether there is anything to release; the file object must outlive this one.
TVDBByteLock::TVDBByteLock(TVDBDatabaseFile& file, std::int64_t offset, std::int64_t count, bool exclusive)
    : LFile(&file), FOffset(offset), FCount(count), FLocked(file.LockByte(count, exclusive, offset))
{
}

TVDBByteLock::~TVDBByteLock()
{
    // Unlocking after a refused attempt could release an equal range held by another user of the
    // same file object.
    if (FLocked) {
        LFile->UnlockByte(FCount, FOffset);
    }
}
