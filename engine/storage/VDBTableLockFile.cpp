// Table lock files: lock bytes, the session range and the wait levels of waiters in other processes.
#include "engine/storage/VDBTableLockFile.h"

#include <array>
#include <vector>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBBytes.h"
#include "engine/storage/VDBDiskEngine.h"
#include "engine/storage/VDBInternalDBFile.h"

namespace {

// Lets sessions in different processes share a table by locking single bytes of a lock file, with
// stored bytes beside them for the range of registered sessions and the wait levels. OpenFile must
// run first, as it sets the session count that positions and range checks depend on. LockTable
// then makes one attempt under the whole-file lock and returns false when refused. A refused U, S,
// IRW or RW request leaves its wait level behind, so that requests which have waited less give way
// to it. UnlockTable releases the bytes, and ClearWaitLevel removes the claims.
constexpr std::size_t kHdrMin = 0;
constexpr std::size_t kHdrMax = 4;
constexpr std::size_t kHdrIRWLevel = 8;
constexpr std::size_t kHdrRWLevel = 9;
constexpr std::size_t kHdrSLevel = 10;
// The last field is one byte at offset 10, so the header takes 11 bytes and the session area
// starts directly behind it.
static_assert(kHdrSLevel + 1 == TVDBTableLockFileHeader::kSize);
static_assert(TVDBTableLockFile::kPosHeader + TVDBTableLockFileHeader::kSize ==
              TVDBTableLockFile::kPosSessions);
// ResetSessionArea counts 7 bytes per session, one wait level and six for the record. Another
// record size would break that sum.
static_assert(TVDBRecordID::kSize == 6);

// Holds the whole-file lock of a lock file for one operation.
class TWholeFileLock
{
public:
    // When LockFile raises, the destructor does not run, so nothing is unlocked that was not
    // locked.
    explicit TWholeFileLock(TVDBInternalDBFile& file) : LFile(&file) { file.LockFile(); }
    ~TWholeFileLock() { LFile->UnlockFile(); }
    TWholeFileLock(const TWholeFileLock&) = delete;
    TWholeFileLock& operator=(const TWholeFileLock&) = delete;

private:
    TVDBInternalDBFile* LFile; // not owned
};

bool RangeEmpty(const TVDBTableLockFileHeader& h) noexcept
{
    // A range of 3 to 3 is one session and not empty, while a maximum below the minimum counts as
    // empty.
    return h.MinSessionID == TVDBTableLockFileHeader::kNoSession || h.MaxSessionID < h.MinSessionID;
}

// Returns a reference so that the caller can change the level in place. LockTable sends IS, X and
// U elsewhere, so the default case stands for S.
std::uint8_t& HeaderLevel(TVDBTableLockFileHeader& h, TVDBLockType type) noexcept
{
    switch (type) {
    case TVDBLockType::ltIRW:
        return h.IRWMaxWaitLevel;
    case TVDBLockType::ltRW:
        return h.RWMaxWaitLevel;
    default:
        return h.SMaxWaitLevel;
    }
}

} // namespace

TVDBTableLockFile::TVDBTableLockFile(TVDBDiskPageManager& pages, std::int32_t tableID)
    : LPages(pages), FFile(std::make_unique<TVDBInternalDBFile>(
                         pages, nullptr, false, true, tableID, kPageTypeTableLockFile))
{
}

TVDBTableLockFile::~TVDBTableLockFile() = default;

TVDBTableLockFileHeader
TVDBTableLockFile::Decode(std::span<const std::uint8_t, TVDBTableLockFileHeader::kSize> bytes) noexcept
{
    TVDBTableLockFileHeader h;
    h.MinSessionID = GetU32LE(bytes, kHdrMin);
    h.MaxSessionID = GetU32LE(bytes, kHdrMax);
    h.IRWMaxWaitLevel = bytes[kHdrIRWLevel];
    h.RWMaxWaitLevel = bytes[kHdrRWLevel];
    h.SMaxWaitLevel = bytes[kHdrSLevel];
    return h;
}

void TVDBTableLockFile::Encode(const TVDBTableLockFileHeader& header,
                               std::span<std::uint8_t, TVDBTableLockFileHeader::kSize> bytes) noexcept
{
    PutU32LE(bytes, kHdrMin, header.MinSessionID);
    PutU32LE(bytes, kHdrMax, header.MaxSessionID);
    bytes[kHdrIRWLevel] = header.IRWMaxWaitLevel;
    bytes[kHdrRWLevel] = header.RWMaxWaitLevel;
    bytes[kHdrSLevel] = header.SMaxWaitLevel;
}

std::int32_t
TVDBTableLockFile::CreateFile(TVDBDiskPageManager& pages, std::int32_t tableID, std::uint32_t maxSessionCount)
{
    if (maxSessionCount == 0 || maxSessionCount > 1000000) {
        VDBRaise(kErrLockFileSessionsCreate, "Error - invalid MaxSessionsCount = %d", {maxSessionCount});
    }
    TVDBInternalDBFile file(pages, nullptr, false, true, tableID, kPageTypeTableLockFile);
    // OpenFile reverses this formula to get the session count back from the stored size, so the
    // two must change together.
    const std::uint32_t size = kPosSessions + kBytesPerSession * maxSessionCount;
    file.CreateFile(size, 0, 0, TVDBDBStateType::dbstTableLockFile);
    try {
        const std::vector<std::uint8_t> zeros(size, 0);
        file.DirectWriteBuffer(zeros, true, 0);
    } catch (const EVDBException&) {
        // A file that could not be filled is deleted before the error goes on, so no half-written
        // lock file keeps its pages.
        file.DeleteFile(0, TVDBDBStateType::dbstTableLockFile, 0);
        throw;
    }
    return file.StartPageNo();
}

void TVDBTableLockFile::OpenFile(std::int32_t startPageNo)
{
    FFile->OpenFile(startPageNo);
    const std::uint32_t size = FFile->StoredSize();
    // The size is unsigned, so subtracting from one that is shorter than the header would wrap to
    // a huge count. Such a file gives 0 and is refused below.
    FSessionCount = size < kPosSessions ? 0 : (size - kPosSessions) / kBytesPerSession;
    if (FSessionCount == 0) {
        VDBRaise(kErrLockFileSessionsOpen, "Error - invalid MaxSessionsCount = %d", {FSessionCount});
    }
}

std::int32_t TVDBTableLockFile::GetStartPageNo() const noexcept
{
    return FFile->StartPageNo();
}

// Slots run from 0 to FSessionCount - 1: with 10 sessions, ID 9 passes and ID 10 raises. The sign
// is tested before the cast, which would turn a negative ID into a large number.
std::uint32_t TVDBTableLockFile::SessionSlot(std::int32_t sessionID) const
{
    if (sessionID < 0 || static_cast<std::uint32_t>(sessionID) >= FSessionCount) {
        VDBRaise(kErrLockFileByte,
                 "Cannot access byte in the file. Position = %d, Count = %d, PageCount = %d, FSize = %d",
                 {sessionID, 1, FFile->Pages().size(), FFile->StoredSize()});
    }
    return static_cast<std::uint32_t>(sessionID);
}

// Reads the file at each call and keeps nothing, because another process may have changed the
// header. Reading, changing and writing it back belongs inside one whole-file lock.
TVDBTableLockFileHeader TVDBTableLockFile::ReadHeader()
{
    std::array<std::uint8_t, TVDBTableLockFileHeader::kSize> bytes{};
    FFile->DirectReadBuffer(bytes, true, kPosHeader);
    return Decode(bytes);
}

void TVDBTableLockFile::WriteLockData(std::span<const std::uint8_t> bytes, std::uint32_t position)
{
    // A read-only handle cannot write: its sessions only read (S), and no test of another session
    // relies on what they would register (S bytes are tested whatever the range says).
    if (!LPages.ReadOnly()) {
        FFile->DirectWriteBuffer(bytes, true, position, true);
    }
}

void TVDBTableLockFile::WriteHeader(const TVDBTableLockFileHeader& header)
{
    std::array<std::uint8_t, TVDBTableLockFileHeader::kSize> bytes{};
    Encode(header, bytes);
    WriteLockData(bytes, kPosHeader);
}

void TVDBTableLockFile::ResetSessionArea()
{
    // Covers the level array and the record array behind it. With 4 sessions that is 28 bytes: 4
    // levels set to 0, then 24 record bytes of 0xFF.
    std::vector<std::uint8_t> area(7 * std::size_t{FSessionCount}, 0xFF);
    std::fill(area.begin(), area.begin() + FSessionCount, 0);
    WriteLockData(area, PosULevel(0));
}

// Tests one byte per session from first on, leaving out the caller's own. With 8 sessions and slot
// 3 it looks at 3 bytes from first and 4 bytes from first + 4. The conditions avoid an empty
// region at either end.
bool TVDBTableLockFile::OthersLocked(std::uint32_t first, std::uint32_t slot)
{
    return (slot > 0 && FFile->IsRegionLocked(slot, first)) ||
           (slot + 1 < FSessionCount && FFile->IsRegionLocked(FSessionCount - slot - 1, first + slot + 1));
}

TVDBRecordID TVDBTableLockFile::ReadURecord(std::uint32_t slot)
{
    std::array<std::uint8_t, TVDBRecordID::kSize> bytes{};
    FFile->DirectReadBuffer(bytes, true, PosURecord(slot));
    return TVDBRecordID::Decode(bytes);
}

std::uint8_t TVDBTableLockFile::ReadULevel(std::uint32_t slot)
{
    std::array<std::uint8_t, 1> level{};
    FFile->DirectReadBuffer(level, true, PosULevel(slot));
    return level[0];
}

void TVDBTableLockFile::WriteULevel(std::uint32_t slot, std::uint8_t level)
{
    const std::array<std::uint8_t, 1> bytes{level};
    WriteLockData(bytes, PosULevel(slot));
}

bool TVDBTableLockFile::LockTable(const TVDBSessionLockInfo& info, std::uint32_t maxWaitMs)
{
    // Checked before the whole-file lock, so a bad session ID raises without touching the file.
    const std::uint32_t slot = SessionSlot(info.SessionID);
    // Held across the tests and the locking that follows. Otherwise another process could take a
    // conflicting byte between the two.
    const TWholeFileLock whole(*FFile);
    switch (info.WaitLockType) {
    case TVDBLockType::ltIS:
        return LockIS(slot);
    case TVDBLockType::ltX:
        return LockX(info, slot);
    case TVDBLockType::ltU:
        return LockU(info, slot, VDBWaitLevel(info.WaitTime, maxWaitMs, VDBTick32()));
    default:
        return LockTableKind(info, slot, VDBWaitLevel(info.WaitTime, maxWaitMs, VDBTick32()));
    }
}

bool TVDBTableLockFile::LockIS(std::uint32_t slot)
{
    // A held X byte refuses the request before the session's own IS byte is tried.
    if (FFile->IsByteLocked(kPosX) || !FFile->LockByte(PosIS(slot))) {
        return false;
    }
    try {
        TVDBTableLockFileHeader h = ReadHeader();
        if (!RangeEmpty(h) && h.MinSessionID <= slot && slot <= h.MaxSessionID) {
            return true;
        }
        if (RangeEmpty(h)) {
            h = TVDBTableLockFileHeader{slot, slot, 0, 0, 0};
            // The first session in an empty range clears levels and records left from earlier use,
            // so old claims cannot hold back new requests.
            ResetSessionArea();
        } else {
            // The range only grows here: 2 to 4 becomes 2 to 7 when slot 7 registers.
            h.MinSessionID = std::min(h.MinSessionID, slot);
            h.MaxSessionID = std::max(h.MaxSessionID, slot);
        }
        WriteHeader(h);
    } catch (const EVDBException&) {
        // Without the range update the lock counts as not taken, so the byte is released before
        // the error goes on.
        FFile->UnlockByte(PosIS(slot));
        throw;
    }
    return true;
}

bool TVDBTableLockFile::LockX(const TVDBSessionLockInfo& info, std::uint32_t slot)
{
    // A session that holds IS itself leaves its own byte out, otherwise all IS bytes are tested.
    // S, U, IRW and RW bytes are not looked at, so the exclusion rests on sessions holding IS
    // while they use the table.
    const bool othersOpen = info.NumLocksIS != 0 ? OthersLocked(kPosSessions, slot)
                                                 : FFile->IsRegionLocked(FSessionCount, kPosSessions);
    if (othersOpen || !FFile->LockByte(kPosX)) {
        return false;
    }
    try {
        // With no other session on the table, the range, levels and records start afresh.
        WriteHeader(TVDBTableLockFileHeader{});
        ResetSessionArea();
    } catch (const EVDBException&) {
        FFile->UnlockByte(kPosX);
        throw;
    }
    return true;
}

bool TVDBTableLockFile::LockU(const TVDBSessionLockInfo& info, std::uint32_t slot, std::uint8_t level)
{
    // Every session slot is looked at, not only the registered range: a session that opened the table
    // while the range was reset is outside it and may still hold a U lock.
    bool refused = false;
    for (std::uint32_t other = 0; other < FSessionCount && !refused; ++other) {
        if (other == slot) {
            continue;
        }
        const bool sameRecord = ReadURecord(other) == info.LockedRecordID;
        // Only claims on the same record matter. If another session waits for it at level 3, a
        // request at level 2 is refused, while one at level 3 goes on to the byte test and fails
        // only if that session holds the lock.
        refused = sameRecord && (ReadULevel(other) > level || FFile->IsByteLocked(PosU(other)));
    }
    if (!refused && FFile->LockByte(PosU(slot))) {
        try {
            std::array<std::uint8_t, TVDBRecordID::kSize> bytes{};
            info.LockedRecordID.Encode(bytes);
            // Other sessions find the holder by its record, so the byte alone would not protect
            // the record.
            WriteLockData(bytes, PosURecord(slot));
            // A holder no longer waits, so its level drops to 0 and its locked byte does the
            // refusing.
            WriteULevel(slot, 0);
        } catch (const EVDBException&) {
            FFile->UnlockByte(PosU(slot));
            throw;
        }
        return true;
    }
    // The claim of a waiter: its record and how long it has waited.
    std::array<std::uint8_t, TVDBRecordID::kSize> bytes{};
    info.LockedRecordID.Encode(bytes);
    WriteLockData(bytes, PosURecord(slot));
    // A claim is only raised: a stored level of 2 stays when this try comes with level 1.
    if (level > ReadULevel(slot)) {
        WriteULevel(slot, level);
    }
    return false;
}

bool TVDBTableLockFile::LockTableKind(const TVDBSessionLockInfo& info, std::uint32_t slot, std::uint8_t level)
{
    const TVDBLockType type = info.WaitLockType;
    TVDBTableLockFileHeader h = ReadHeader();
    const TVDBTableLockFileHeader before = h;
    const bool holdsReadOrIntent = info.NumLocksIRW != 0 || info.NumLocksS != 0;
    // Each kind gives way to an RW waiter with a higher level, even when the session already holds
    // IRW or S.
    bool yield = level < h.RWMaxWaitLevel;
    if (!holdsReadOrIntent && type == TVDBLockType::ltIRW) {
        yield = yield || level < h.IRWMaxWaitLevel;
    }
    if (!holdsReadOrIntent && type == TVDBLockType::ltRW) {
        // An RW request from a session without S or IRW yields to longer waiters of the other
        // kinds too. At level 3 against an S claim of 4 it steps back, while a session already
        // holding S skips this test and cannot be stalled by those claims.
        yield = yield || level < h.IRWMaxWaitLevel || level < h.SMaxWaitLevel;
    }
    bool granted = false;
    // A held RW byte refuses all three kinds, whatever their levels.
    if (!yield && !FFile->IsByteLocked(kPosRW)) {
        switch (type) {
        case TVDBLockType::ltS:
            granted = FFile->LockByte(PosS(slot));
            break;
        case TVDBLockType::ltIRW:
            granted = FFile->LockByte(kPosIRW);
            break;
        default:
            // Every other session's S byte is tested, whatever the registered range says.
            granted = (info.NumLocksIRW != 0 || !FFile->IsByteLocked(kPosIRW)) &&
                      !OthersLocked(kPosSessions + FSessionCount, slot) && FFile->LockByte(kPosRW);
            break;
        }
    }
    // Refers into h, so the comparison with the earlier copy below notices the change. The level
    // is shared by all waiters of this kind, and a grant clears it for them until their next try.
    std::uint8_t& claim = HeaderLevel(h, type);
    if (granted) {
        claim = 0;
    } else if (level > claim) {
        claim = level;
    }
    if (!(h == before)) {
        WriteHeader(h);
    }
    return granted;
}

void TVDBTableLockFile::UnlockTable(const TVDBSessionLockInfo& info, TVDBLockType type) noexcept
{
    // An ID out of range is ignored here, where SessionSlot would raise, because this method must
    // not throw.
    if (info.SessionID < 0 || static_cast<std::uint32_t>(info.SessionID) >= FSessionCount) {
        return;
    }
    const auto slot = static_cast<std::uint32_t>(info.SessionID);
    switch (type) {
    case TVDBLockType::ltIS:
        break;
    case TVDBLockType::ltS:
        FFile->UnlockByte(PosS(slot));
        return;
    case TVDBLockType::ltU:
        FFile->UnlockByte(PosU(slot));
        return;
    case TVDBLockType::ltIRW:
        FFile->UnlockByte(kPosIRW);
        return;
    case TVDBLockType::ltRW:
        FFile->UnlockByte(kPosRW);
        return;
    case TVDBLockType::ltX:
        FFile->UnlockByte(kPosX);
        return;
    }
    // Only IS gets this far. Its release may rewrite the header and session area, so it needs the
    // whole-file lock, which the plain byte releases above do without.
    const TWholeFileLock whole(*FFile);
    FFile->UnlockByte(PosIS(slot));
    try {
        const TVDBTableLockFileHeader h = ReadHeader();
        // In a range that is not empty this means one slot, such as 3 to 3, and the file is reset.
        // A range of 2 to 7 stays as it is, even when session 2 leaves.
        if (!RangeEmpty(h) && h.MinSessionID >= h.MaxSessionID) {
            WriteHeader(TVDBTableLockFileHeader{});
            ResetSessionArea();
        }
    } catch (const EVDBException&) {
        // The range only narrows the search of later requests; a failed reset leaves it wider.
    }
}

void TVDBTableLockFile::ClearWaitLevel(const TVDBSessionLockInfo& info) noexcept
{
    if (info.SessionID < 0 || static_cast<std::uint32_t>(info.SessionID) >= FSessionCount) {
        return;
    }
    const auto slot = static_cast<std::uint32_t>(info.SessionID);
    try {
        const TWholeFileLock whole(*FFile);
        if (info.WaitLockType == TVDBLockType::ltU) {
            // Claims on the same record that outlived the waiter's whole wait are stale (their holder
            // would have taken the lock or given up by now): they go with this one.
            for (std::uint32_t other = 0; other < FSessionCount; ++other) {
                if (other == slot || ReadURecord(other) == info.LockedRecordID) {
                    // The records stay in place, but a level of 0 is above no request, so they can
                    // no longer refuse one by priority.
                    WriteULevel(other, 0);
                }
            }
            return;
        }
        // IS and X requests leave no claim when refused, so there is nothing to clear.
        if (info.WaitLockType == TVDBLockType::ltIS || info.WaitLockType == TVDBLockType::ltX) {
            return;
        }
        // A live waiter raises its claim again at its next try; a claim left by a process that ended
        // would otherwise hold back every later request.
        const TVDBTableLockFileHeader h = ReadHeader();
        TVDBTableLockFileHeader cleared = h;
        cleared.IRWMaxWaitLevel = 0;
        cleared.RWMaxWaitLevel = 0;
        cleared.SMaxWaitLevel = 0;
        // Spares the write when all three levels are already 0. The session range is kept as read.
        if (!(cleared == h)) {
            WriteHeader(cleared);
        }
    } catch (const EVDBException&) {
        // Only a priority claim is left behind.
    }
}
