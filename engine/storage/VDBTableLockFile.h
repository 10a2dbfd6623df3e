// The lock file of a table: lock bytes and wait levels through which processes agree on table locks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/storage/VDBLockTypes.h"

class TVDBDiskPageManager;
class TVDBInternalDBFile;

// Stream positions 3..13 of the lock file.
struct TVDBTableLockFileHeader
{
    static constexpr std::size_t kSize = 11;
    static constexpr std::uint32_t kNoSession = 0xFFFFFFFF;

    std::uint32_t MinSessionID = kNoSession;
    std::uint32_t MaxSessionID = kNoSession;
    std::uint8_t IRWMaxWaitLevel = 0;
    std::uint8_t RWMaxWaitLevel = 0;
    std::uint8_t SMaxWaitLevel = 0;

    friend bool operator==(const TVDBTableLockFileHeader&, const TVDBTableLockFileHeader&) = default;
};

// A direct-access internal file (page type 9, in clear) of 14 + 10 x N bytes for N session IDs. The
// lock bytes are never written: a byte-range lock on them is the lock. Every operation runs under the
// whole-file lock, so its read-test-lock-write steps are atomic between processes. Only the table's lock
// manager calls it, under its thread lock. Byte-range locks answer false; I/O errors raise.
class TVDBTableLockFile
{
public:
    static constexpr std::uint32_t kPosX = 0;
    static constexpr std::uint32_t kPosIRW = 1;
    static constexpr std::uint32_t kPosRW = 2;
    static constexpr std::uint32_t kPosHeader = 3;
    static constexpr std::uint32_t kPosSessions = 14;
    static constexpr std::uint32_t kBytesPerSession = 10;

    TVDBTableLockFile(TVDBDiskPageManager& pages, std::int32_t tableID);
    ~TVDBTableLockFile();
    TVDBTableLockFile(const TVDBTableLockFile&) = delete;
    TVDBTableLockFile& operator=(const TVDBTableLockFile&) = delete;

    // A new lock file of zero bytes for maxSessionCount sessions (11889 when 0); returns its start page.
    [[nodiscard]] static std::int32_t
    CreateFile(TVDBDiskPageManager& pages, std::int32_t tableID, std::uint32_t maxSessionCount);
    // 11890 when the stream holds no session.
    void OpenFile(std::int32_t startPageNo);

    // Takes info.WaitLockType for info.SessionID in the file when the other processes allow it; a
    // refused request leaves its wait level as its priority claim. maxWaitMs scales the wait levels.
    [[nodiscard]] bool LockTable(const TVDBSessionLockInfo& info, std::uint32_t maxWaitMs);
    // Releases the byte of one kind (the session's IS, S or U byte, or the shared IRW, RW or X byte).
    void UnlockTable(const TVDBSessionLockInfo& info, TVDBLockType type) noexcept;
    // Withdraws the claim of a waiter that gave up.
    void ClearWaitLevel(const TVDBSessionLockInfo& info) noexcept;

    [[nodiscard]] std::int32_t GetStartPageNo() const noexcept;
    [[nodiscard]] std::uint32_t SessionCount() const noexcept { return FSessionCount; }
    [[nodiscard]] TVDBTableLockFileHeader ReadHeader();

    [[nodiscard]] static TVDBTableLockFileHeader
    Decode(std::span<const std::uint8_t, TVDBTableLockFileHeader::kSize> bytes) noexcept;
    static void Encode(const TVDBTableLockFileHeader& header,
                       std::span<std::uint8_t, TVDBTableLockFileHeader::kSize> bytes) noexcept;

private:
    [[nodiscard]] std::uint32_t SessionSlot(std::int32_t sessionID) const;
    [[nodiscard]] std::uint32_t PosIS(std::uint32_t slot) const noexcept { return kPosSessions + slot; }
    [[nodiscard]] std::uint32_t PosS(std::uint32_t slot) const noexcept
    {
        return kPosSessions + FSessionCount + slot;
    }
    [[nodiscard]] std::uint32_t PosU(std::uint32_t slot) const noexcept
    {
        return kPosSessions + 2 * FSessionCount + slot;
    }
    [[nodiscard]] std::uint32_t PosULevel(std::uint32_t slot) const noexcept
    {
        return kPosSessions + 3 * FSessionCount + slot;
    }
    [[nodiscard]] std::uint32_t PosURecord(std::uint32_t slot) const noexcept
    {
        return kPosSessions + 4 * FSessionCount + 6 * slot;
    }
    // Lock data goes through at once (other processes read it); nothing is written on a read-only handle.
    void WriteLockData(std::span<const std::uint8_t> bytes, std::uint32_t position);
    void WriteHeader(const TVDBTableLockFileHeader& header);
    void ResetSessionArea();
    // True when a byte of the run of session bytes from first, except the requester's, is locked.
    [[nodiscard]] bool OthersLocked(std::uint32_t first, std::uint32_t slot);
    [[nodiscard]] TVDBRecordID ReadURecord(std::uint32_t slot);
    [[nodiscard]] std::uint8_t ReadULevel(std::uint32_t slot);
    void WriteULevel(std::uint32_t slot, std::uint8_t level);
    [[nodiscard]] bool LockIS(std::uint32_t slot);
    [[nodiscard]] bool LockX(const TVDBSessionLockInfo& info, std::uint32_t slot);
    [[nodiscard]] bool LockU(const TVDBSessionLockInfo& info, std::uint32_t slot, std::uint8_t level);
    [[nodiscard]] bool LockTableKind(const TVDBSessionLockInfo& info, std::uint32_t slot, std::uint8_t level);

    TVDBDiskPageManager& LPages;
    std::unique_ptr<TVDBInternalDBFile> FFile;
    std::uint32_t FSessionCount = 0;
};

inline constexpr std::int32_t kErrLockFileSessionsCreate = 11889;
inline constexpr std::int32_t kErrLockFileSessionsOpen = 11890;
inline constexpr std::int32_t kErrLockFileByte = 10655;
