// The table lock managers of one open database file in this process, and its one running change.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class TVDBDiskPageManager;
class TVDBTableLockManager;
struct TVDBTableListItem;

// Owned by the page manager of the file. Every object of one table in this process shares the table's
// lock manager, which lives while one of them does.
// The database cache runs one change at a time: a session that starts changing pages while another
// session's change runs waits here for it to end (up to the lock wait) instead of failing in the cache.
// Any thread may call.
class TVDBTableLocks
{
public:
    explicit TVDBTableLocks(TVDBDiskPageManager& pages) : LPages(pages) {}
    TVDBTableLocks(const TVDBTableLocks&) = delete;
    TVDBTableLocks& operator=(const TVDBTableLocks&) = delete;

    // The table's manager; in file-server mode (file open shared, MaxSessionCount set) it uses the
    // table's lock file.
    [[nodiscard]] std::shared_ptr<TVDBTableLockManager> Manager(const TVDBTableListItem& item);

    // Re-entrant per session; false when another session's change did not end within maxWaitMs.
    [[nodiscard]] bool EnterChange(std::int32_t sessionID, std::uint32_t maxWaitMs);
    void LeaveChange(std::int32_t sessionID) noexcept;
    // Any thread, also one inside Manager (a lock byte released while a lock file is opened).
    [[nodiscard]] std::int32_t ChangeSession() const;

private:
    TVDBDiskPageManager& LPages;
    mutable std::mutex FLock;
    std::map<std::int32_t, std::weak_ptr<TVDBTableLockManager>> FManagers;
    std::condition_variable FChangeEnded;
    std::atomic<std::int32_t> FChangeSession{-1}; // changed under FLock; read without it (lock releases)
    std::uint32_t FChangeDepth = 0;
};

// Holds a session's place as the one changing session while in scope, unless Keep is called.
class TVDBChangeEntry
{
public:
    TVDBChangeEntry(TVDBTableLocks& locks, std::int32_t sessionID, std::uint32_t maxWaitMs)
        : LLocks(&locks), FSessionID(sessionID), FEntered(locks.EnterChange(sessionID, maxWaitMs))
    {
    }
    ~TVDBChangeEntry()
    {
        if (FEntered) {
            LLocks->LeaveChange(FSessionID);
        }
    }
    TVDBChangeEntry(const TVDBChangeEntry&) = delete;
    TVDBChangeEntry& operator=(const TVDBChangeEntry&) = delete;
    [[nodiscard]] bool Entered() const noexcept { return FEntered; }
    // The place stays taken after the scope; the owner leaves it later.
    void Keep() noexcept { FEntered = false; }

private:
    TVDBTableLocks* LLocks; // not owned
    std::int32_t FSessionID;
    bool FEntered;
};
