// Reader/writer thread locks with fair waiting and a time limit, for shared in-memory structures.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// Readers share the lock, a writer has it alone. A waiter's priority grows with its wait (its wait level,
// 0..255 over the time limit): a reader does not pass a writer that has waited longer, nor a writer a
// reader that has waited longer, so neither side starves. A waiter that has waited more than the time
// limit (40960 ms) fails with 12362 (read) or 12363 (write).
// Without nesting, the thread that holds the lock for writing may take it again (either way), and a
// reader may take it again while no writer waits longer. With nesting, a thread that holds the lock
// may take it again in either mode; Unlock by a thread that holds nothing fails with 11638.
// lock()/unlock() and lock_shared()/unlock_shared() make it a lockable for std::lock_guard and
// std::shared_lock. Any thread may call.
class TVDBReadWriteThreadSyncByCriticalSections
{
public:
    static constexpr std::uint32_t kMaxWaitMs = 40960;

    TVDBReadWriteThreadSyncByCriticalSections(bool allowNestedLocks,
                                              std::string ownerDescription,
                                              std::uint32_t maxWaitMs = kMaxWaitMs);
    TVDBReadWriteThreadSyncByCriticalSections(const TVDBReadWriteThreadSyncByCriticalSections&) = delete;
    TVDBReadWriteThreadSyncByCriticalSections&
    operator=(const TVDBReadWriteThreadSyncByCriticalSections&) = delete;

    void WaitAndLockForRead();
    void WaitAndLockForWrite();
    void Unlock();
    void Lock(bool exclusive) { exclusive ? WaitAndLockForWrite() : WaitAndLockForRead(); }

    void lock() { WaitAndLockForWrite(); }
    void unlock() { Unlock(); }
    void lock_shared() { WaitAndLockForRead(); }
    void unlock_shared() { Unlock(); }

    [[nodiscard]] const std::string& OwnerDescription() const noexcept { return FOwnerDescription; }
    // Readers when positive, minus the writer's depth when negative.
    [[nodiscard]] std::int32_t Active() const;

private:
    void Wait(bool write);

    const bool FAllowNestedLocks;
    const std::string FOwnerDescription;
    const std::uint32_t FMaxWaitMs;
    mutable std::mutex FCriticalSection;
    std::condition_variable FChanged;
    std::int32_t FActive = 0;
    std::thread::id FActiveThreadID; // default (none) when FActive is 0
    std::uint32_t FNumWantToRead = 0;
    std::uint32_t FNumWantToWrite = 0;
    std::uint8_t FMaxWaitReadLevel = 0;
    std::uint8_t FMaxWaitWriteLevel = 0;
    std::map<std::thread::id, std::uint32_t> FThreadLocks; // with nesting: locks held per thread
};

inline constexpr std::int32_t kErrReadLockTimeout = 12362;
inline constexpr std::int32_t kErrWriteLockTimeout = 12363;
inline constexpr std::int32_t kErrUnlockNotHeld = 11638;
