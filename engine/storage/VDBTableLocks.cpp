// Shared table lock managers and the gate of the running change.
#include "engine/storage/VDBTableLocks.h"

#include <chrono>

#include "engine/storage/VDBDiskEngine.h"
#include "engine/storage/VDBTableList.h"
#include "engine/storage/VDBTableLockManager.h"

// Hands out one shared lock manager per table and lets one session at a time run a change.
// Managers are kept by weak reference, so one lives only as long as its users and is built anew
// afterwards. The change gate is a session ID with a nesting depth, guarded by the same mutex as
// the manager map.
std::shared_ptr<TVDBTableLockManager> TVDBTableLocks::Manager(const TVDBTableListItem& item)
{
    std::lock_guard guard(FLock);
    std::weak_ptr<TVDBTableLockManager>& slot = FManagers[item.TableID];
    std::shared_ptr<TVDBTableLockManager> manager = slot.lock();
    if (!manager) {
        const bool fileServer = !LPages.Exclusive() && LPages.DBHeader().MaxSessionCount != 0;
        manager =
            std::make_shared<TVDBTableLockManager>(LPages, item.TableID, item.LockFilePageNo, fileServer);
        slot = manager;
    }
    // Sweeps expired entries; the requested one survives because the local pointer keeps its
    // manager alive.
    for (auto it = FManagers.begin(); it != FManagers.end();) {
        it = it->second.expired() ? FManagers.erase(it) : std::next(it);
    }
    return manager;
}

// The session inside may enter again, and each successful entry needs its own LeaveChange: after
// two entries, the gate opens at the second leave.
bool TVDBTableLocks::EnterChange(std::int32_t sessionID, std::uint32_t maxWaitMs)
{
    std::unique_lock lock(FLock);
    const bool free = FChangeEnded.wait_for(lock, std::chrono::milliseconds(maxWaitMs), [&] {
        return FChangeSession == -1 || FChangeSession == sessionID;
    });
    if (!free) {
        return false;
    }
    FChangeSession = sessionID;
    ++FChangeDepth;
    return true;
}

void TVDBTableLocks::LeaveChange(std::int32_t sessionID) noexcept
{
    {
        std::lock_guard guard(FLock);
        // A leave by a session that is not inside changes nothing.
        if (FChangeSession != sessionID || FChangeDepth == 0) {
            return;
        }
        if (--FChangeDepth == 0) {
            FChangeSession = -1;
        }
    }
    FChangeEnded.notify_all();
}

std::int32_t TVDBTableLocks::ChangeSession() const
{
    return FChangeSession.load();
}
