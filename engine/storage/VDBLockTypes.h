// Table lock kinds, the per-session and per-table lock records, and the wait level of a waiter.
#pragma once

#include <cstdint>

#include "engine/storage/VDBTableList.h"

// One byte wherever it is kept.
enum class TVDBLockType : std::uint8_t
{
    ltIS = 0,  // intent to read: held by every session that has the table open
    ltS = 1,   // shared read of the whole table for one read operation
    ltIRW = 2, // intent to write: one session at a time (a running change or transaction)
    ltRW = 3,  // write of the whole table (one write operation, or a commit)
    ltU = 4,   // update lock on one record, keyed by its record ID
    ltX = 5,   // exclusive use of the table (exclusive open, drop)
};

// "IS", "S", "IRW", "RW", "U" or "X".
[[nodiscard]] const char* VDBLockTypeName(TVDBLockType type) noexcept;

// What one session holds or waits for on one table. IS, S and IRW nest (counters); RW, X and U do not.
struct TVDBSessionLockInfo
{
    std::int32_t SessionID = -1;
    std::uint32_t NumLocksIS = 0;
    std::uint32_t NumLocksS = 0;
    std::uint32_t NumLocksIRW = 0;
    TVDBRecordID LockedRecordID;
    std::uint32_t WaitTime = 0; // 32-bit tick at which the current wait began
    TVDBLockType WaitLockType = TVDBLockType::ltIS;
    bool IsWaiting = false;
    bool LockX = false;
    bool LockRW = false;
    bool LockU = false;

    [[nodiscard]] bool HoldsAny() const noexcept
    {
        return NumLocksIS != 0 || NumLocksS != 0 || NumLocksIRW != 0 || LockX || LockRW || LockU;
    }
};

// Totals of one table in the process; -1 where nobody holds the lock.
struct TVDBTableLockInfo
{
    std::int32_t LockXSessionID = -1;
    std::int32_t LockIRWSessionID = -1;
    std::int32_t LockRWSessionID = -1;
    std::uint32_t NumLockIS = 0;
    std::uint32_t NumLockS = 0;
    std::uint32_t NumLockU = 0;
};

// Milliseconds of the cache's steady clock, cut to 32 bits; differences are taken with wrap-around.
[[nodiscard]] std::uint32_t VDBTick32() noexcept;

// How long a waiter has waited, as 0..255 of maxWaitMs: 255 when maxWaitMs is 0 or the wait reached it,
// 0 for the first 2 ms. A higher level gives priority.
[[nodiscard]] std::uint8_t
VDBWaitLevel(std::uint32_t start, std::uint32_t maxWaitMs, std::uint32_t now) noexcept;
