// Fair reader/writer thread locks with a time limit.
#include "engine/storage/VDBReadWriteThreadSync.h"

#include <chrono>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBLockTypes.h"

TVDBReadWriteThreadSyncByCriticalSections::TVDBReadWriteThreadSyncByCriticalSections(
    bool allowNestedLocks, std::string ownerDescription, std::uint32_t maxWaitMs)
    : FAllowNestedLocks(allowNestedLocks), FOwnerDescription(std::move(ownerDescription)),
      FMaxWaitMs(maxWaitMs)
{
}

std::int32_t TVDBReadWriteThreadSyncByCriticalSections::Active() const
{
    std::lock_guard guard(FCriticalSection);
    return FActive;
}

void TVDBReadWriteThreadSyncByCriticalSections::WaitAndLockForRead()
{
    Wait(false);
}

void TVDBReadWriteThreadSyncByCriticalSections::WaitAndLockForWrite()
{
    Wait(true);
}

// Polls until the lock can be granted or the time limit passes. Tick differences are unsigned
// 32-bit, so they survive a wrap: start 0xFFFFFFF0 and now 0x10 give 32 ms.
void TVDBReadWriteThreadSyncByCriticalSections::Wait(bool write)
{
    const std::thread::id self = std::this_thread::get_id();
    const std::uint32_t start = VDBTick32();
    std::unique_lock lock(FCriticalSection);
    // A holder skips the queue. If it had to wait behind a waiter that itself waits for this
    // holder, neither could go on.
    if (FAllowNestedLocks && FActive != 0) {
        const auto held = FThreadLocks.find(self);
        if (held != FThreadLocks.end()) {
            ++held->second; // a holder takes it again in either mode, at the depth it holds it
            FActive += FActive < 0 ? -1 : 1;
            return;
        }
    }
    std::uint32_t& wanting = write ? FNumWantToWrite : FNumWantToRead;
    ++wanting;
    for (;;) {
        const std::uint32_t now = VDBTick32();
        const std::uint8_t level = VDBWaitLevel(start, FMaxWaitMs, now);
        const bool mine = FActive < 0 && FActiveThreadID == self;
        // A waiter needs at least the level claimed on its own side, and on the other side too
        // while anyone waits there. A reader at level 3 thus stays out while a waiting writer
        // claims 5, even if only readers are active.
        const bool proceed = write ? (level >= FMaxWaitReadLevel || FNumWantToRead == 0) &&
                                         level >= FMaxWaitWriteLevel && (FActive == 0 || mine)
                                   : level >= FMaxWaitReadLevel &&
                                         (level >= FMaxWaitWriteLevel || FNumWantToWrite == 0) &&
                                         (FActive >= 0 || mine);
        if (proceed) {
            --wanting;
            // The sign carries the mode: readers count up from 0, a writer counts down. A read
            // taken by the writing thread moves -1 to -2, so the lock stays exclusive until both
            // are undone.
            FActive += write || FActive < 0 ? -1 : 1;
            if (FActiveThreadID == std::thread::id()) {
                FActiveThreadID = self;
            }
            (write ? FMaxWaitWriteLevel : FMaxWaitReadLevel) = 0;
            if (FAllowNestedLocks) {
                ++FThreadLocks[self];
            }
            return;
        }
        // The limit is tested after the grant, so a late waiter still gets a lock that is free on
        // this pass.
        if (now - start > FMaxWaitMs) {
            --wanting;
            // The claim goes with the waiter; one that stays behind would hold back the next ones.
            (write ? FMaxWaitWriteLevel : FMaxWaitReadLevel) = 0;
            lock.unlock();
            FChanged.notify_all();
            VDBRaise(write ? kErrWriteLockTimeout : kErrReadLockTimeout,
                     "Error - critical section timeout exceeded. Elapsed time, ms = %d. Maximum wait time, "
                     "ms = %d.",
                     {now - start, FMaxWaitMs});
        }
        std::uint8_t& claim = write ? FMaxWaitWriteLevel : FMaxWaitReadLevel;
        if (level > claim) {
            claim = level;
        }
        // Levels rise with time and not by notification, so the wait is cut to 1 ms to look at
        // them again.
        FChanged.wait_for(lock, std::chrono::milliseconds(1));
    }
}

void TVDBReadWriteThreadSyncByCriticalSections::Unlock()
{
    {
        std::lock_guard guard(FCriticalSection);
        if (FAllowNestedLocks) {
            const auto held = FThreadLocks.find(std::this_thread::get_id());
            if (held == FThreadLocks.end()) {
                VDBRaise(kErrUnlockNotHeld, "Invalid item number - ItemNo = %d, ItemCount = %d",
                         {-1, FThreadLocks.size()});
            }
            if (--held->second == 0) {
                FThreadLocks.erase(held);
            }
        }
        if (FActive != 0) {
            FActive += FActive < 0 ? 1 : -1;
        }
        // The owner is cleared with the last release; a stale id would keep the next writer from
        // being recorded and from taking the lock again.
        if (FActive == 0) {
            FActiveThreadID = std::thread::id();
        }
    }
    FChanged.notify_all();
}
