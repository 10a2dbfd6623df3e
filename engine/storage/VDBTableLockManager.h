// The lock manager of one table in this process: six lock kinds, fair waiting, transaction locks, and
// the table's lock file when other processes share the database.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/storage/VDBLockTypes.h"

class TVDBDiskPageManager;
class TVDBTableLockFile;

// Invariants:
// 1. FSessionLocks holds one lock info per session that holds or waits for a lock on the table;
//    FWaitingSessionLocks the subset that waits, in the order the waits began.
// 2. FTableLockInfo is the sum of the session infos: the IS and S totals, the U count, and the one session
//    that holds X, IRW or RW (-1 when none).
// 3. In file-server mode every lock counted here is held in the lock file as well: a kind's byte is taken
//    when the session's counter leaves 0 (or the flag is set) and released when it returns to 0.
// 4. FThreadSync is held only within one try or one release step, never across a sleep (a waiter sleeps
//    on FReleased, which gives it up); lock-file calls run under it, so this process enters the lock
//    file one call at a time.
// 5. A failed request leaves no lock behind: it leaves the waiting list (and, in file-server mode, its
//    claim in the lock file), and a session info that holds nothing is freed.
// Any thread may call. The table's objects in this process share one manager (TVDBTableLocks).
class TVDBTableLockManager
{
public:
    // fileServer: the database is open shared and has a MaxSessionCount, so locks go through the table's
    // lock file at lockFilePageNo as well.
    TVDBTableLockManager(TVDBDiskPageManager& pages,
                         std::int32_t tableID,
                         std::int32_t lockFilePageNo,
                         bool fileServer);
    ~TVDBTableLockManager(); // releases every lock of every session
    TVDBTableLockManager(const TVDBTableLockManager&) = delete;
    TVDBTableLockManager& operator=(const TVDBTableLockManager&) = delete;

    // Waits up to MaxWaitLockTime for the lock; false when it could not be had (the caller raises).
    // With inTransaction, IS, S, IRW and RW are kept for the transaction and taken once.
    [[nodiscard]] bool LockTable(std::int32_t sessionID,
                                 TVDBLockType type,
                                 bool inTransaction,
                                 const TVDBRecordID& recordID = {});
    void UnlockTable(std::int32_t sessionID, TVDBLockType type) noexcept;
    void UnlockSessionAll(std::int32_t sessionID) noexcept;
    // One try of RW for the commit of a transaction that holds IRW; true at once when the session holds
    // X. A refused try keeps the request waiting (its priority grows) until FinishTransaction.
    [[nodiscard]] bool TryToLockRWForCommit(std::int32_t sessionID);
    // Drops the session's transaction record and releases what it kept.
    void FinishTransaction(std::int32_t sessionID) noexcept;

    // RetryCount x Delay ms of the database's lock parameters (RetryCount when Delay is 0).
    [[nodiscard]] std::uint32_t GetMaxWaitLockTime() const noexcept;
    [[nodiscard]] bool FileServer() const noexcept { return FFileServer; }
    [[nodiscard]] TVDBTableLockInfo TableLockInfo() const;
    [[nodiscard]] std::optional<TVDBSessionLockInfo> SessionLockInfo(std::int32_t sessionID) const;
    [[nodiscard]] bool InTransaction(std::int32_t sessionID) const;

private:
    struct TTransactionLock
    {
        std::int32_t SessionID = -1;
        bool IS = false;
        bool S = false;
        bool IRW = false;
        bool RW = false;
    };

    [[nodiscard]] TVDBSessionLockInfo* Find(std::int32_t sessionID) noexcept;
    [[nodiscard]] const TVDBSessionLockInfo* Find(std::int32_t sessionID) const noexcept;
    [[nodiscard]] TTransactionLock* FindTransaction(std::int32_t sessionID) noexcept;
    [[nodiscard]] bool TryLock(std::int32_t sessionID, TVDBLockType type, const TVDBRecordID& recordID);
    [[nodiscard]] bool AlreadyHeld(const TVDBSessionLockInfo& info, TVDBLockType type) const noexcept;
    [[nodiscard]] bool Compatible(const TVDBSessionLockInfo& info, TVDBLockType type) const noexcept;
    [[nodiscard]] bool MustYield(const TVDBSessionLockInfo& info, std::uint32_t maxWait) const noexcept;
    void Count(TVDBSessionLockInfo& info, TVDBLockType type) noexcept;
    // Withdraws a wait; frees the info when it holds nothing.
    void StopWaiting(std::int32_t sessionID, bool clearClaim) noexcept;
    // Takes the info off the waiting list (and, with clearClaim, its claim off the lock file).
    void Withdraw(TVDBSessionLockInfo& info, bool clearClaim) noexcept;
    // Lowers one kind (all of it with all) and releases its lock-file byte when it reaches 0.
    void Release(TVDBSessionLockInfo& info, TVDBLockType type, bool all) noexcept;
    void FreeIfIdle(std::int32_t sessionID) noexcept;
    void Set(TTransactionLock& record, TVDBLockType type) noexcept;

    TVDBDiskPageManager& LPages;
    bool FFileServer;
    std::unique_ptr<TVDBTableLockFile> FLockFile;
    mutable std::recursive_mutex FThreadSync;
    std::list<TVDBSessionLockInfo> FSessionLocks;
    std::vector<TVDBSessionLockInfo*> FWaitingSessionLocks;
    std::vector<TTransactionLock> FTransactionLocks;
    TVDBTableLockInfo FTableLockInfo;
    std::condition_variable_any FReleased; // with FThreadSync: a lock of this table was released
    std::uint64_t FReleaseCount = 0;
};

// Holds one table lock of a session while in scope; released on every path.
class TVDBTableLockGuard
{
public:
    TVDBTableLockGuard(TVDBTableLockManager& manager,
                       std::int32_t sessionID,
                       TVDBLockType type,
                       const TVDBRecordID& recordID = {})
        : LManager(&manager), FSessionID(sessionID), FType(type),
          FLocked(manager.LockTable(sessionID, type, false, recordID))
    {
    }
    ~TVDBTableLockGuard()
    {
        if (FLocked) {
            LManager->UnlockTable(FSessionID, FType);
        }
    }
    TVDBTableLockGuard(const TVDBTableLockGuard&) = delete;
    TVDBTableLockGuard& operator=(const TVDBTableLockGuard&) = delete;
    [[nodiscard]] bool Locked() const noexcept { return FLocked; }

private:
    TVDBTableLockManager* LManager; // not owned
    std::int32_t FSessionID;
    TVDBLockType FType;
    bool FLocked;
};
