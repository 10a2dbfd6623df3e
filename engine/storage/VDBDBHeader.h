// The records of a database file's header area: database, free-space, tables-list and stored-function
// headers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/storage/VDBCrypto.h"

constexpr std::size_t kDBHeaderSize = 298;
constexpr std::size_t kDBHeaderVersionEnd = 12; // signature and version: what identifies a header
constexpr std::size_t kFSMHeaderSize = 12;
constexpr std::size_t kTLHeaderSize = 12;
constexpr std::size_t kSFMHeaderSize = 8;
constexpr std::size_t kLockedBytesCount = 3;

constexpr double kDBCurrentVersion = 15.0;
constexpr double kDBMinVersion = 5.0;
constexpr double kDBMaxVersion = 99.999999;
constexpr double kDBFirstVersionWithSFM = 5.099999999; // versions below it have no stored-function header

// "VDB5". Built at start-up so that the program image never holds the four bytes in a row: a scan for a
// database appended to the program must not stop in the code.
[[nodiscard]] std::span<const std::uint8_t, 4> VDBDatabaseSignature() noexcept;

// True when the 12 bytes start with the signature and a version from 5.0 to 99.999999.
[[nodiscard]] bool IsDBHeaderStart(std::span<const std::uint8_t, kDBHeaderVersionEnd> head) noexcept;

// TVDBDBHeader, 298 bytes at the header offset H.
struct TVDBDBHeader
{
    std::array<std::uint8_t, 4> Signature{};
    double Version = 0;
    std::uint16_t PageSize = 0;
    std::uint16_t HeaderSize = 0;
    std::uint16_t ExtentPageCount = 0;
    std::uint32_t MaxSessionCount = 0;
    std::uint32_t ReservedSize = 0;
    TVDBCryptoHeader CryptoHeader;
    std::uint8_t FSMHeaderSize = 0;
    std::uint8_t TLHeaderSize = 0;
    std::uint8_t LockedBytesCount = 0;
    std::uint8_t FUnicodeNames = 0;

    void Encode(std::span<std::uint8_t, kDBHeaderSize> out) const;
    [[nodiscard]] static TVDBDBHeader Decode(std::span<const std::uint8_t, kDBHeaderSize> in);
};

// TVDBFSMHeader: page counts and the change counter of the free-space manager.
struct TVDBFSMHeader
{
    std::int32_t TotalPageCount = 0;
    std::int32_t FreePageCount = 0;
    std::uint32_t State = 0;

    void Encode(std::span<std::uint8_t, kFSMHeaderSize> out) const;
    [[nodiscard]] static TVDBFSMHeader Decode(std::span<const std::uint8_t, kFSMHeaderSize> in);
};

// TVDBTLHeader: the table catalog's counters.
struct TVDBTLHeader
{
    std::uint32_t TableCount = 0;
    std::uint32_t State = 0;
    std::uint32_t StatePageCount = 0;

    void Encode(std::span<std::uint8_t, kTLHeaderSize> out) const;
    [[nodiscard]] static TVDBTLHeader Decode(std::span<const std::uint8_t, kTLHeaderSize> in);
};

// TVDBSFMHeader: stored functions (unused by the application).
struct TVDBSFMHeader
{
    std::int32_t Count = 0;
    std::uint32_t State = 0;

    void Encode(std::span<std::uint8_t, kSFMHeaderSize> out) const;
    [[nodiscard]] static TVDBSFMHeader Decode(std::span<const std::uint8_t, kSFMHeaderSize> in);
};

// The offsets of the header area, recomputed from a header and its offset H; all 64-bit.
struct TVDBHeaderOffsets
{
    std::int64_t DBHeader = 0;
    std::int64_t FSMHeader = 0;
    std::int64_t TLHeader = 0;
    std::int64_t SFMHeader = -1; // -1: no stored-function header (version below 5.1)
    std::int64_t LockedBytes = 0;
    std::int64_t FirstPage = 0;

    [[nodiscard]] static TVDBHeaderOffsets Compute(const TVDBDBHeader& header,
                                                   std::int64_t headerOffset) noexcept;
};
