// The operating-system file under a database: positioned I/O, size, flushing and byte-range locks.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

struct TVDBJournalContent;
struct TVDBJournalExtent;
class TVDBSpillFile;
class TVDBFileWindow;

enum class TVDBAccessMode : std::uint8_t
{
    amReadOnly = 0,
    amReadWrite = 1,
};

enum class TVDBShareMode : std::uint8_t
{
    smExclusive = 0,
    smShared = 1,
};

// Owns one file descriptor; closes it on every path.
class TVDBFileHandle
{
public:
    TVDBFileHandle() = default;
    explicit TVDBFileHandle(int fd) noexcept : FFd(fd) {}
    ~TVDBFileHandle() { Reset(); }
    TVDBFileHandle(const TVDBFileHandle&) = delete;
    TVDBFileHandle& operator=(const TVDBFileHandle&) = delete;
    TVDBFileHandle(TVDBFileHandle&& other) noexcept : FFd(other.Release()) {}
    TVDBFileHandle& operator=(TVDBFileHandle&& other) noexcept;

    [[nodiscard]] int Get() const noexcept { return FFd; }
    [[nodiscard]] bool Valid() const noexcept { return FFd >= 0; }
    int Release() noexcept;
    // Closes the descriptor; returns the errno of a failed close, 0 on success.
    int Reset() noexcept;

private:
    int FFd = -1;
};

// All I/O of a database file goes through this class (a journal or fault injection can sit here).
// Positioned reads and writes are serialised by the file's thread lock; any thread may call.
// Byte-range locks are open-file-description locks: they conflict between processes and between two
// TVDBDatabaseFile objects of one process, and a second lock of an already locked byte through the same
// object fails as well (tracked in FHeldLocks), so a lock never succeeds twice.
// Share modes: smExclusive holds a write lock (a read lock for read-only access) on a byte far beyond any
// data, smShared a read lock on it; an open that conflicts fails at once (30364).
class TVDBDatabaseFile
{
public:
    TVDBDatabaseFile();
    ~TVDBDatabaseFile(); // closes; never throws
    TVDBDatabaseFile(const TVDBDatabaseFile&) = delete;
    TVDBDatabaseFile& operator=(const TVDBDatabaseFile&) = delete;

    // Creates or empties the file; opened read-write and exclusive. An existing file that another holder
    // has open is refused before anything is changed.
    void CreateAndOpenFile(const std::string& fileName);
    // Opens an existing file. A read-write open that the file's permissions refuse is retried read-only;
    // accessMode reports the access obtained.
    void OpenFile(const std::string& fileName,
                  bool skipExistsCheck,
                  TVDBShareMode& shareMode,
                  TVDBAccessMode& accessMode);
    void CloseFile();
    static void DeleteFile(const std::string& fileName);
    static void RenameFile(const std::string& oldName, const std::string& newName);
    // Makes the folder entry of a new or renamed file durable.
    static void FlushFolderOf(const std::string& fileName);

    // errorCode: the native code raised when the system call fails. A read beyond the end fails with 11673.
    void ReadBuffer(std::span<std::uint8_t> buffer, std::int32_t errorCode, std::int64_t pos);
    // ReadBuffer of the buffers' bytes one after the other from pos, with one system call where the bytes
    // come from the file alone (a run of pages); the same errors.
    void
    ReadBuffers(std::span<const std::span<std::uint8_t>> buffers, std::int32_t errorCode, std::int64_t pos);
    // The count bytes at pos mapped into window, to be read in place as ReadBuffer would read them; false
    // (nothing mapped) while writes are pending (their bytes are not all in the file) or where the
    // system maps none; raises as ReadBuffer for a range beyond the file.
    [[nodiscard]] bool
    MapBuffer(TVDBFileWindow& window, std::int32_t errorCode, std::int64_t pos, std::int64_t count);
    // writeThrough: the bytes reach the file at once even while writes are deferred (lock data that other
    // processes read); they are not part of a commit.
    void WriteBuffer(std::span<const std::uint8_t> buffer,
                     std::int32_t errorCode,
                     std::int64_t pos,
                     bool writeThrough = false);

    // Deferred writes (the atomic commit of a database): while on, writes and size changes stay in memory,
    // seen by this object's reads, until CommitWrites. CommitWrites takes the journal lock, saves the
    // previous bytes of every byte range it will overwrite or cut and the file's length in the journal
    // beside the file, flushes it, writes, flushes the file and removes the journal. Only the bytes
    // written are saved and put back: other bytes of the same block (another process's lock data) are
    // never rolled back. Until this object sets the length, the file's length is the one on disk (another
    // process may grow it meanwhile). When a step fails the previous state is put back (or left to the
    // journal), the error is raised under errorCode and later writes and commits fail until the file is
    // opened again.
    void SetDeferWrites(bool defer);
    // Bytes of deferred writes kept in memory (at least two blocks): beyond them the least recently
    // written blocks go to a spill file without a name (TVDBSpillFile, slots of one block: the bytes the
    // file will hold, so an encrypted database's pages stay enciphered) and are read back when written
    // in part, read or committed. Their masks stay in memory, none for a block written whole. A spill
    // that cannot be written fails the next commit (the blocks stay in memory until then); a block that
    // cannot be read back fails the read or write that needed it and the file's writes as FailWrites
    // does, or, at the commit, the commit (the journal puts the file back). The commit's CPU seconds were
    // the same from 1 MiB to no spill at all; 4 MiB keeps a bulk insert's commit at 26 MiB of peak
    // memory against 93 MiB unspilled (100,000 rows, docs/performance.md).
    static constexpr std::size_t kDefaultMemoryBudget = 4u << 20;
    void SetMemoryBudget(std::size_t bytes) noexcept;
    // Blocks of the deferred writes now in the spill file.
    [[nodiscard]] std::size_t SpilledBlockCount() const;
    [[nodiscard]] bool HasPendingWrites() const;
    // flush false: the same steps without flushing (safe against a stopped process, not a power loss).
    void CommitWrites(std::int32_t errorCode, bool flush = true);
    [[nodiscard]] bool WriteFailed() const;
    // Drops the deferred writes unwritten and refuses later writes and commits, as after a failed commit
    // (a commit that could not be put together whole).
    void FailWrites() noexcept;
    // A journal left by a writer that stopped is rolled back (read-write) or its previous bytes are
    // served by reads (read-only: nothing is written). A journal whose writer is still committing is
    // waited for. An incomplete journal is deleted (read-write) or ignored; one that no commit writes
    // (see TVDBJournal::Read) raises 30380 and stays, and the file is not changed. OpenFile runs this
    // before anything is read; CommitWrites before it writes its own journal.
    void RecoverHotJournal();

    // Reads committed bytes from the file, never half a commit of another process (it waits for the
    // journal lock's read side). False, with nothing read, while this object has deferred writes or a
    // journal of a stopped writer is there: the caller then takes the locked path.
    [[nodiscard]] bool
    ReadCommitted(std::span<std::uint8_t> buffer, std::int32_t errorCode, std::int64_t pos);

    [[nodiscard]] std::int64_t GetSize();
    void SetSize(std::int64_t size);
    [[nodiscard]] std::int64_t GetPosition() const;
    void SetPosition(std::int64_t pos, std::int32_t errorCode = 30372);
    void FlushFileBuffers();

    // True when the lock was taken; false when another holder has a conflicting lock.
    [[nodiscard]] bool LockByte(std::int64_t count, bool exclusive, std::int64_t offset);
    void UnlockByte(std::int64_t count, std::int64_t offset) noexcept;
    // True when any holder, this object included, has a lock on the byte or on a byte of the region.
    [[nodiscard]] bool IsByteLocked(std::int64_t offset);
    [[nodiscard]] bool IsRegionLocked(std::int64_t count, std::int64_t offset);

    // A database header starts at offset: file longer than offset + 298, signature, version in range.
    [[nodiscard]] bool IsDBHeaderValid(std::int64_t offset);
    // First offset from startOffset where the signature starts a valid header, scanned in 4096-byte
    // chunks; -1 when there is none.
    [[nodiscard]] std::int64_t GetOffsetToSignature(std::span<const std::uint8_t, 4> signature,
                                                    std::int64_t startOffset);

    [[nodiscard]] bool IsOpened() const noexcept { return FIsOpened; }
    [[nodiscard]] const std::string& FileName() const noexcept { return FFileName; }
    [[nodiscard]] TVDBAccessMode AccessMode() const noexcept { return FAccessMode; }
    [[nodiscard]] TVDBShareMode ShareMode() const noexcept { return FShareMode; }

private:
    struct THeldLock
    {
        std::int64_t Offset;
        std::int64_t Count;
        bool Exclusive;
    };

    void CheckOpened(const char* operation) const;
    [[nodiscard]] bool SetLock(short type, std::int64_t offset, std::int64_t count);
    [[nodiscard]] bool TakeShareLock(bool exclusive);
    [[nodiscard]] std::int64_t SizeLocked();
    [[nodiscard]] std::int64_t LogicalSizeLocked();
    static constexpr std::size_t kBlockSize = 4096; // deferred writes are kept per aligned block
    // Which bytes of a block were written, 64 to a word (bit b of word w: byte 64 w + b).
    struct TDirtyMask
    {
        std::array<std::uint64_t, kBlockSize / 64> Words{};
        void Set(std::size_t from, std::size_t to) noexcept;
        void Reset(std::size_t from, std::size_t to) noexcept;
        // The first written (or unwritten) byte in [from, end), end when there is none.
        [[nodiscard]] std::size_t NextSet(std::size_t from, std::size_t end) const noexcept;
        [[nodiscard]] std::size_t NextClear(std::size_t from, std::size_t end) const noexcept;
        [[nodiscard]] bool All() const noexcept;
    };
    using TBlockBytes = std::array<std::uint8_t, kBlockSize>;
    struct TPendingBlock
    {
        std::unique_ptr<TBlockBytes> Bytes;    // null while the block is in the spill file
        std::unique_ptr<TDirtyMask> Dirty;     // only written bytes (the rest may be others'); null: all
        std::int64_t Slot = -1;                // its slot in the spill file while spilled
        std::list<std::int64_t>::iterator Use; // its place in FResident while in memory
        void Set(std::size_t from, std::size_t to);
        void Reset(std::size_t from, std::size_t to);
        [[nodiscard]] std::size_t NextSet(std::size_t from, std::size_t end) const noexcept
        {
            return Dirty ? Dirty->NextSet(from, end) : std::min(from, end);
        }
        [[nodiscard]] std::size_t NextClear(std::size_t from, std::size_t end) const noexcept
        {
            return Dirty ? Dirty->NextClear(from, end) : end;
        }
    };

    // The block of index in memory, made when new; a spilled one is read back unless whole (it is then
    // overwritten whole). A read-back that fails raises 30388 and leaves the block spilled.
    TPendingBlock& ResidentBlock(std::int64_t index, bool whole);
    // Reads a spilled block's bytes (30388 on failure).
    void ReadSpilled(const TPendingBlock& pending, TBlockBytes& bytes) const;
    // Spills the least recently written blocks while more than the budget are in memory; a failure is
    // kept for the next commit (FSpillError) and nothing more is spilled until then.
    void SpillOverBudget();
    // Forgets the blocks from `from` to the end.
    void ErasePending(std::map<std::int64_t, TPendingBlock>::iterator from) noexcept;
    void PendingWrite(std::span<const std::uint8_t> buffer, std::int64_t pos);
    void PendingTruncate(std::int64_t size);
    void ReadDisk(std::span<std::uint8_t> buffer, std::int32_t errorCode, std::int64_t pos);
    // Raises 11673 unless count bytes from pos lie within the file.
    void CheckReadRange(std::int64_t pos, std::int64_t count);
    [[noreturn]] void RaiseRead(std::int32_t errorCode, std::int64_t pos, std::int64_t count, int err) const;
    void ReadLogical(std::span<std::uint8_t> buffer, std::int32_t errorCode, std::int64_t pos);
    void StartPending();
    void ClearPending() noexcept;
    [[nodiscard]] bool LockJournalByte(bool exclusive);
    [[nodiscard]] int ApplyJournal(const TVDBJournalContent& content) noexcept;
    // Under the journal lock: where the previous bytes of what the pending writes change or cut lie in a
    // file of diskSize bytes, in file order.
    [[nodiscard]] std::vector<TVDBJournalExtent> SavedExtentsLocked(std::int64_t diskSize) const;
    // Under the journal lock: puts back what the journal of a failed commit saved. Returns 0 or the errno;
    // the journal then stays for the next opener.
    [[nodiscard]] int RollBackLocked(const std::string& journalName) noexcept;
    // Under the journal lock: a journal of a stopped writer is applied, deleted or refused.
    void RecoverJournalLocked(bool writable);
    // Why applying the journal would leave no database header where the file has one now; empty if not.
    [[nodiscard]] std::string HeaderCheckLocked(const TVDBJournalContent& content);
    [[noreturn]] void RaiseWrite(
        std::int32_t errorCode, const std::string& fileName, std::int64_t pos, std::int64_t count, int err);
    void RecoverLocked();
    [[nodiscard]] int WritePendingLocked(std::int64_t diskSize) noexcept;

    std::string FFileName;
    TVDBAccessMode FAccessMode = TVDBAccessMode::amReadOnly;
    TVDBShareMode FShareMode = TVDBShareMode::smExclusive;
    TVDBFileHandle FHandle;
    bool FIsOpened = false;
    std::int64_t FPosition = 0;
    std::int64_t FKnownSize = -1; // size seen last; refreshed when a read would pass it
    std::vector<THeldLock> FHeldLocks;
    bool FDeferWrites = false;
    bool FWriteFailed = false;
    bool FPendingActive = false;                    // FPending and the sizes below describe the file
    std::map<std::int64_t, TPendingBlock> FPending; // block index -> written bytes
    bool FSizeSet = false;           // this object set the length: FPendingSize and FDiskValidSize hold
    std::int64_t FPendingSize = 0;   // the length set, else the end of the written bytes
    std::int64_t FDiskValidSize = 0; // with FSizeSet: disk bytes from here on were cut and read as zeros
    std::size_t FMemoryBudget = kDefaultMemoryBudget;
    std::list<std::int64_t> FResident;     // blocks in memory, least recently written first
    std::unique_ptr<TVDBSpillFile> FSpill; // made at the first spill, closed with the pending writes
    std::vector<std::int64_t> FFreeSlots;
    std::int64_t FSlotCount = 0;
    std::size_t FSpilledBlocks = 0;
    std::exception_ptr FSpillError; // a spill that failed: the next commit fails with it
    mutable std::mutex FLock;       // positioned I/O, size, locks
};

// Holds a byte-range lock of a database file while in scope; released on every path.
class TVDBByteLock
{
public:
    TVDBByteLock(TVDBDatabaseFile& file, std::int64_t offset, std::int64_t count, bool exclusive);
    ~TVDBByteLock();
    TVDBByteLock(const TVDBByteLock&) = delete;
    TVDBByteLock& operator=(const TVDBByteLock&) = delete;
    [[nodiscard]] bool Locked() const noexcept { return FLocked; }

private:
    TVDBDatabaseFile* LFile; // not owned
    std::int64_t FOffset;
    std::int64_t FCount;
    bool FLocked;
};
