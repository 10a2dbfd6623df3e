// Little-endian reads and writes of on-disk integers and doubles at byte offsets of a buffer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

// Turns integers and doubles into little-endian bytes at an offset of a buffer and back. Values
// are put together by shifting, so the result does not depend on the byte order of the machine.
// The signed and 64-bit forms are built on the 32-bit ones, and doubles pass through their 64-bit
// pattern. Bounds are not checked: the caller must make sure that the whole value lies inside the
// span.
inline std::uint16_t GetU16LE(std::span<const std::uint8_t> b, std::size_t at) noexcept
{
    // The bytes 34 12 (hex) give 0x1234.
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

inline std::uint32_t GetU32LE(std::span<const std::uint8_t> b, std::size_t at) noexcept
{
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
           (std::uint32_t{b[at + 3]} << 24);
}

inline std::int32_t GetI32LE(std::span<const std::uint8_t> b, std::size_t at) noexcept
{
    return static_cast<std::int32_t>(GetU32LE(b, at));
}

inline std::uint64_t GetU64LE(std::span<const std::uint8_t> b, std::size_t at) noexcept
{
    return std::uint64_t{GetU32LE(b, at)} | (std::uint64_t{GetU32LE(b, at + 4)} << 32);
}

inline double GetF64LE(std::span<const std::uint8_t> b, std::size_t at) noexcept
{
    return std::bit_cast<double>(GetU64LE(b, at));
}

inline void PutU16LE(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) noexcept
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void PutU32LE(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) noexcept
{
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
    for (std::size_t i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

inline void PutI32LE(std::span<std::uint8_t> b, std::size_t at, std::int32_t v) noexcept
{
    PutU32LE(b, at, static_cast<std::uint32_t>(v));
}

inline void PutU64LE(std::span<std::uint8_t> b, std::size_t at, std::uint64_t v) noexcept
{
    PutU32LE(b, at, static_cast<std::uint32_t>(v));
    PutU32LE(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

inline void PutF64LE(std::span<std::uint8_t> b, std::size_t at, double v) noexcept
{
    PutU64LE(b, at, std::bit_cast<std::uint64_t>(v));
}
