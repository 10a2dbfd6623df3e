// Lock kind names and wait levels.
#include "engine/storage/VDBLockTypes.h"

#include "engine/storage/VDBCache.h"

// Names the lock kinds as text and turns the time a waiter has spent, read from a 32-bit
// millisecond clock that wraps, into a one-byte level.
const char* VDBLockTypeName(TVDBLockType type) noexcept
{
    switch (type) {
    case TVDBLockType::ltIS:
        return "IS";
    case TVDBLockType::ltS:
        return "S";
    case TVDBLockType::ltIRW:
        return "IRW";
    case TVDBLockType::ltRW:
        return "RW";
    case TVDBLockType::ltU:
        return "U";
    case TVDBLockType::ltX:
        return "X";
    }
    return "?";
}

std::uint32_t VDBTick32() noexcept
{
    return static_cast<std::uint32_t>(TVDBCache::TickCount());
}

std::uint8_t VDBWaitLevel(std::uint32_t start, std::uint32_t maxWaitMs, std::uint32_t now) noexcept
{
    if (maxWaitMs == 0) {
        return 255;
    }
    // Unsigned subtraction survives the wrap: start 0xFFFFFFFE and now 3 give 5.
    const std::uint32_t elapsed = now - start;
    if (elapsed < 2) {
        return 0;
    }
    if (elapsed >= maxWaitMs) {
        return 255;
    }
    // The divisor is rounded up to keep the level below 255 until the limit: for 1000 ms it is 4,
    // so 999 ms gives 249.
    const std::uint32_t level = maxWaitMs >= 256 ? elapsed / (maxWaitMs / 255 + 1) : elapsed;
    return static_cast<std::uint8_t>(level > 255 ? 255 : level);
}
