// The page manager of a database file: header area, page I/O with page encryption, lock bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/VDBBaseEngine.h"
#include "engine/storage/VDBCrypto.h"
#include "engine/storage/VDBDBHeader.h"
#include "engine/storage/VDBDatabaseFile.h"
#include "engine/storage/VDBReadWriteThreadSync.h"
#include "engine/storage/VDBSecure.h"

class TVDBDatabaseFreeSpaceManager;
class TVDBTableLocks;

// Creation options of a database file.
struct TVDBCreateOptions
{
    std::uint16_t PageSize = 4096;
    std::uint16_t ExtentPageCount = 8;
    std::uint32_t MaxSessionCount = 5; // the low 16 bits are kept; 0 means 1
};

constexpr std::size_t kMinPageSize = 64; // room for the page header, the internal-file header and maps

// Owns the database file, its header records, the cipher and the free-space manager.
// Page I/O may be called from any thread: every positioned access, with its enciphering, runs under
// FDatabaseFileThreadSync. Which pages are enciphered is decided here (IsUnencryptedPage).
// Open/close are not thread-safe against page I/O; the database object serialises them.
class TVDBDiskPageManager : public TVDBPageManager
{
public:
    TVDBDiskPageManager();
    ~TVDBDiskPageManager() override; // closes; wipes the password

    // Creates the file, its header and free-space maps; the file is deleted again when a step fails.
    void CreateAndOpenDatabase(const std::string& fileName,
                               const TVDBCreateOptions& options,
                               const TVDBCryptoInfo& cryptoInfo);
    // Opens an existing database. readOnly asks for read-only access and reports the access obtained.
    // With a cipher in the header, the key material of cryptoInfo is checked against the control block
    // (10712) unless doNotCheckPassword. Nothing is written. TruncateToPageCount completes a read-write
    // open once the caller has loaded what it needs.
    void OpenDatabase(const std::string& fileName,
                      const TVDBCryptoInfo& cryptoInfo,
                      bool doNotCheckPassword,
                      bool exclusive,
                      bool& readOnly);
    void CloseDatabase();
    [[nodiscard]] bool IsOpened() const noexcept { return FDatabaseFile.IsOpened(); }

    // H: 0 when a valid header starts the file, else the first valid header found by scanning; -1 if none.
    [[nodiscard]] std::int64_t GetOffsetToDBHeader();
    [[nodiscard]] std::int32_t GetTotalPageCount();
    [[nodiscard]] std::int32_t GetFreePageCount();

    [[nodiscard]] std::int32_t GetPageCount() override;
    void InitPage(TVDBPage& page) override;
    [[nodiscard]] std::int32_t DirectAddPage() override;
    void DirectAddPages(std::vector<std::int32_t>& pages, std::int32_t count, bool consecutiveOrder) override;
    void DirectRemovePages(std::vector<std::int32_t>& pages, std::int32_t numFromEnd) override;
    void DirectRemovePage(std::int32_t pageNo) override;
    void DirectReadPage(TVDBPage& page) override;
    bool
    DirectReadPart(std::int32_t pageNo, TVDBDBStateType stateType, std::span<std::uint8_t> bytes) override;
    // One read of each stretch of consecutive pages, then each page deciphered.
    void DirectReadPages(std::span<TVDBPage* const> pages) override;
    [[nodiscard]] bool DirectMapPages(std::span<const std::int32_t> pageNos,
                                      TVDBDBStateType stateType,
                                      TVDBFileWindow& window,
                                      std::span<std::span<std::uint8_t>> bytes) override;
    void DirectWritePage(const TVDBPage& page) override;
    [[nodiscard]] bool IsSystemPage(std::int32_t pageNo) const override;
    // Flushes; deferred writes are committed first.
    void FlushFileBuffers() override;
    [[nodiscard]] std::string SpillFileOf() const override;
    void EncipherSpill(std::span<std::uint8_t> page) override;
    void EncipherSpills(std::span<const std::span<std::uint8_t>> pages) override;
    void DecipherSpill(std::span<std::uint8_t> page) override;
    [[nodiscard]] bool SpillEnciphered() const noexcept override { return FCipher != nullptr; }
    [[nodiscard]] bool SpillImageIsFileImage(const TVDBPage& page) const override;
    void DirectWriteImage(std::int32_t pageNo, std::span<const std::uint8_t> image) override;
    void AbandonWrites() noexcept override;
    // Commits the deferred writes through the journal (atomic; see TVDBDatabaseFile::CommitWrites).
    // On failure the page cache is cleared and nothing more can be written until the file is reopened.
    // In shared mode the database lock bytes kept for the commit (below) are released after it.
    void CommitWrites(bool flush = true);
    // Between these, commits wait for the end of the outermost group, which commits everything at once.
    void BeginCommitGroup() noexcept;
    void EndCommitGroup();
    // In shared mode a database lock byte released while deferred writes wait for a commit that has not
    // come yet (a running change of this process, a commit group, another lock byte's scope) stays
    // locked in the file until that commit, so that other processes never read or build on half a
    // change; otherwise its release commits what was written under it. The table code calls this when a
    // change ends: what is left (a cancelled change's freed pages) is committed and the bytes released.
    void ChangeEnded() noexcept;

    // Clear pages: free-space maps and table lock files by state kind, active-sessions and table lock
    // file pages by their header. Index pages (no standard header) are always enciphered.
    [[nodiscard]] static bool IsUnencryptedPage(TVDBDBStateType stateType,
                                                std::span<const std::uint8_t> page) noexcept;
    [[nodiscard]] bool Encrypted() const noexcept { return FCipher != nullptr; }
    // The stored bytes of a page, and deciphering of such bytes in place (tools and checks).
    void ReadRawPage(std::int32_t pageNo, std::span<std::uint8_t> buffer);
    void DecipherPage(std::span<std::uint8_t> buffer);
    void EncipherRange(std::span<std::uint8_t> buffer);

    [[nodiscard]] const TVDBDBHeader& DBHeader() const noexcept { return FDBHeader; }
    [[nodiscard]] const TVDBHeaderOffsets& Offsets() const noexcept { return FOffsets; }
    [[nodiscard]] TVDBFSMHeader ReadFSMHeader();
    void WriteFSMHeader(const TVDBFSMHeader& header);
    [[nodiscard]] TVDBTLHeader ReadTLHeader();
    void WriteTLHeader(const TVDBTLHeader& header);
    [[nodiscard]] TVDBSFMHeader ReadSFMHeader();
    void WriteSFMHeader(const TVDBSFMHeader& header);
    void WriteDBHeader();

    // Byte ranges of a page; plain moves the bytes unchanged, else the range is one cipher message.
    void
    ReadPagePart(std::span<std::uint8_t> buffer, std::int32_t pageNo, bool plain, std::size_t offsetInPage);
    // writeThrough: see TVDBDatabaseFile::WriteBuffer.
    void WritePagePart(std::span<const std::uint8_t> buffer,
                       std::int32_t pageNo,
                       bool plain,
                       std::size_t offsetInPage,
                       bool writeThrough = false);
    [[nodiscard]] std::int64_t GetPageOffset(std::int32_t pageNo) const;

    // Lock byte +0 (shared mode) and FFSMThreadSync; re-reads the free-space header in shared mode.
    void LockFreeSpaceManager(std::int32_t errorCode);
    void UnlockFreeSpaceManager() noexcept;
    void LockTablesList(std::int32_t errorCode);
    void UnlockTablesList() noexcept;
    void LockStoredFunctions(std::int32_t errorCode);
    void UnlockStoredFunctions() noexcept;
    [[nodiscard]] bool LockPageByte(std::int32_t pageNo, std::size_t offsetInPage, bool exclusive);
    void UnlockPageByte(std::int32_t pageNo, std::size_t offsetInPage) noexcept;
    [[nodiscard]] bool IsPageByteLocked(std::int32_t pageNo, std::size_t offsetInPage);

    // Grows the file when it is shorter than pageCount pages.
    void CoverPages(std::int64_t pageCount);
    // Read-write only: cuts pages beyond TotalPageCount left by an interrupted write. A file shorter than
    // its count is left alone (its missing pages fail to read instead of reading as zeros).
    void TruncateToPageCount();

    [[nodiscard]] TVDBDatabaseFile& DatabaseFile() noexcept { return FDatabaseFile; }
    [[nodiscard]] TVDBDatabaseFreeSpaceManager& FreeSpaceManager();
    [[nodiscard]] const TVDBCryptoInfo& CryptoInfo() const noexcept { return FCryptoInfo; }
    TVDBLockParams& LockParams() noexcept { return FLockParams; }
    [[nodiscard]] const TVDBLockParams& LockParams() const noexcept { return FLockParams; }
    // The table lock managers of this file in the process.
    [[nodiscard]] TVDBTableLocks& TableLocks() noexcept { return *FTableLocks; }

private:
    // False for a page DirectWritePage refuses (no buffer; a page other than an index page without its
    // signature).
    [[nodiscard]] bool HasWritableHeader(const TVDBPage& page) const;
    void ApplyHeader(std::int64_t headerOffset);
    void SetupCipher(const TVDBCryptoInfo& cryptoInfo);
    void ResetState() noexcept;
    void ReadHeaderBytes(std::span<std::uint8_t> buffer, std::int64_t offset);
    void WriteHeaderBytes(std::span<const std::uint8_t> buffer, std::int64_t offset);
    [[nodiscard]] bool LockDatabaseByte(std::int64_t index);
    template <typename TMutex>
    void LockWithByte(TMutex& threadLock, std::int64_t index, std::int32_t errorCode, const char* text);
    template <typename TMutex> void UnlockWithByte(TMutex& threadLock, std::int64_t index) noexcept;
    // Shared mode: takes lock byte index for a scope (at once when it is kept for a commit).
    [[nodiscard]] bool TakeDatabaseByte(std::int64_t index);
    void ReleaseDatabaseByte(std::int64_t index) noexcept;
    // Commits what is pending unless a commit still to come keeps the bytes, then releases the kept
    // bytes; a failure stays with the file (its later commits fail).
    void CommitUnlessKept() noexcept;
    // Releases the kept bytes whose scope is closed.
    void ReleaseKeptBytes() noexcept;
    [[nodiscard]] bool MustKeepBytes();
    // fromRelease: a lock release or the end of a change commits (see TVDBCache::TryClearCache).
    void CommitWritesAt(bool flush, bool fromRelease);
    // Shared mode: another process (or another handle) has the free-space byte.
    [[nodiscard]] bool FreeSpaceByteTakenElsewhere();
    [[nodiscard]] std::uint64_t MaxWaitLockTime() const noexcept;

    TVDBDatabaseFile FDatabaseFile;
    TVDBDBHeader FDBHeader;
    TVDBHeaderOffsets FOffsets;
    bool FHeaderFound = false;
    TVDBLockParams FLockParams;
    TVDBCryptoInfo FCryptoInfo;
    std::unique_ptr<TVDBCipher> FCipher;           // keyed once per open; used under FDatabaseFileThreadSync
    std::unique_ptr<TVDBSecureBuffer> FCipherCopy; // one page: writes are enciphered on this copy
    std::vector<std::span<std::uint8_t>> FRunBuffers; // DirectReadPages: the buffers of one read
    std::unique_ptr<TVDBDatabaseFreeSpaceManager> FDatabaseFreeSpaceManager;
    std::mutex FDatabaseFileThreadSync;
    TVDBReadWriteThreadSyncByCriticalSections FFSMThreadSync{false, "FreeSpaceManager"};
    TVDBReadWriteThreadSyncByCriticalSections FTLThreadSync{false, "TablesList"};
    std::mutex FSFThreadSync;
    std::unique_ptr<TVDBTableLocks> FTableLocks;
    std::atomic<int> FCommitGroupDepth{0};
    std::mutex FBytesSync;          // the two masks below, bit n for lock byte n (shared mode)
    std::uint8_t FBytesHeld = 0;    // locked in the file by this process
    std::uint8_t FBytesInScope = 0; // between Lock... and Unlock... of a thread
};

// Holds the free-space lock in scope (thread lock, then lock byte +0 in shared mode).
class TVDBFreeSpaceLock
{
public:
    explicit TVDBFreeSpaceLock(TVDBDiskPageManager& pages, std::int32_t errorCode = 11808) : LPages(&pages)
    {
        pages.LockFreeSpaceManager(errorCode);
    }
    ~TVDBFreeSpaceLock() { LPages->UnlockFreeSpaceManager(); }
    TVDBFreeSpaceLock(const TVDBFreeSpaceLock&) = delete;
    TVDBFreeSpaceLock& operator=(const TVDBFreeSpaceLock&) = delete;

private:
    TVDBDiskPageManager* LPages; // not owned
};
