// Reader/writer thread locks: readers share, writers exclude, nesting, the time limit and its message.
#include "engine/storage/VDBReadWriteThreadSync.h"

#include <atomic>
#include <gtest/gtest.h>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "StorageTestSupport.h"

TEST(ReadWriteThreadSync, ReadersShareWritersExclude)
{
    TVDBReadWriteThreadSyncByCriticalSections sync(false, "FreeSpaceManager", 2000);
    sync.WaitAndLockForRead();
    std::thread reader([&] {
        const std::shared_lock shared(sync); // a second reader gets in beside the first
        EXPECT_EQ(sync.Active(), 2);
    });
    reader.join();
    // A writer waits for the reader and gives up after the time limit, leaving the lock as it was.
    TVDBReadWriteThreadSyncByCriticalSections shortWait(false, "TablesList", 20);
    shortWait.WaitAndLockForRead();
    std::string message;
    std::thread writer([&] {
        std::int32_t code = 0;
        try {
            shortWait.WaitAndLockForWrite();
        } catch (const EVDBException& e) {
            code = e.NativeError();
            message = e.what();
        }
        EXPECT_EQ(code, kErrWriteLockTimeout);
    });
    writer.join();
    EXPECT_NE(message.find("Error - critical section timeout exceeded. Elapsed time, ms = "),
              std::string::npos);
    EXPECT_NE(message.find("Maximum wait time, ms = 20."), std::string::npos);
    EXPECT_EQ(shortWait.Active(), 1);
    shortWait.Unlock();
    shortWait.WaitAndLockForWrite(); // nothing of the waiter is left behind
    shortWait.Unlock();
    sync.Unlock();
    EXPECT_EQ(sync.Active(), 0);
}

TEST(ReadWriteThreadSync, CountersStayConsistentUnderThreads)
{
    TVDBReadWriteThreadSyncByCriticalSections sync(false, "SharedSync");
    std::int64_t value = 0;
    std::atomic<int> readersInside = 0;
    std::atomic<bool> writerSawReader = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                if (t % 2 == 0) {
                    const std::lock_guard exclusive(sync);
                    writerSawReader = writerSawReader || readersInside != 0;
                    ++value;
                } else {
                    const std::shared_lock shared(sync);
                    ++readersInside;
                    (void)value;
                    --readersInside;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(value, 900);
    EXPECT_FALSE(writerSawReader);
    EXPECT_EQ(sync.Active(), 0);
}

TEST(ReadWriteThreadSync, NestingAndUnlockWithoutLock)
{
    TVDBReadWriteThreadSyncByCriticalSections nested(true, "ActiveSync", 50);
    nested.WaitAndLockForWrite();
    nested.WaitAndLockForRead(); // the holder takes it again
    nested.WaitAndLockForWrite();
    EXPECT_EQ(nested.Active(), -3);
    nested.Unlock();
    nested.Unlock();
    nested.Unlock();
    EXPECT_EQ(nested.Active(), 0);
    ExpectNativeError(kErrUnlockNotHeld, [&] { nested.Unlock(); });

    // Without nesting the writer may still take it again; a reader may not pass a waiting writer's
    // lock while it is held for writing by another thread.
    TVDBReadWriteThreadSyncByCriticalSections plain(false, "SharedSync", 50);
    plain.WaitAndLockForWrite();
    plain.WaitAndLockForRead();
    EXPECT_EQ(plain.Active(), -2);
    std::thread other([&] { ExpectNativeError(kErrReadLockTimeout, [&] { plain.WaitAndLockForRead(); }); });
    other.join();
    plain.Unlock();
    plain.Unlock();
    EXPECT_EQ(plain.Active(), 0);
}
