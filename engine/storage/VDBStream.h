// Little-endian byte streams of the catalog and metadata files: a growing writer and a bounds-checked reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A list of object names (table names, comments, column names), stored as one name block.
using TVDBObjectNameArray = std::vector<std::u16string>;

// Name block: int32 total size (header included), int32 count, then per name an int32 byte length and
// the UTF-16LE code units.
inline constexpr std::size_t kNameBlockHeaderSize = 8;

// Appends little-endian values to a byte vector. Never fails except on memory exhaustion.
class TVDBStreamWriter
{
public:
    void WriteU8(std::uint8_t value) { FBytes.push_back(value); }
    void WriteBool(bool value) { WriteU8(value ? 0xFF : 0); }
    void WriteU16(std::uint16_t value);
    void WriteU32(std::uint32_t value);
    void WriteI32(std::int32_t value) { WriteU32(static_cast<std::uint32_t>(value)); }
    void WriteU64(std::uint64_t value);
    void WriteI64(std::int64_t value) { WriteU64(static_cast<std::uint64_t>(value)); }
    void WriteF64(double value);
    void WriteBytes(std::span<const std::uint8_t> bytes);
    // int32 byte length (2 x characters), then the UTF-16LE code units.
    void WriteWideString(std::u16string_view text);
    void WriteNameBlock(const TVDBObjectNameArray& names);
    // Overwrites 4 bytes written before (a count or size known only later).
    void PatchI32(std::size_t at, std::int32_t value);

    [[nodiscard]] std::size_t Size() const noexcept { return FBytes.size(); }
    [[nodiscard]] const std::vector<std::uint8_t>& Bytes() const noexcept { return FBytes; }
    [[nodiscard]] std::vector<std::uint8_t> Release() noexcept { return std::move(FBytes); }

private:
    std::vector<std::uint8_t> FBytes;
};

// Reads little-endian values from a byte span. Every read checks its length against the bytes left and
// raises "Cannot read from stream. ..." with the caller's code, which names the field being read; the
// position is then unchanged. Lengths and counts from the stream are checked before anything is
// allocated, so a damaged stream cannot make the reader allocate more than the stream's size.
class TVDBStreamReader
{
public:
    explicit TVDBStreamReader(std::span<const std::uint8_t> bytes) noexcept
        : FBytes(bytes), FLimit(bytes.size())
    {
    }

    [[nodiscard]] std::uint8_t ReadU8(std::int32_t errorCode);
    [[nodiscard]] bool ReadBool(std::int32_t errorCode) { return ReadU8(errorCode) != 0; }
    [[nodiscard]] std::uint16_t ReadU16(std::int32_t errorCode);
    [[nodiscard]] std::uint32_t ReadU32(std::int32_t errorCode);
    [[nodiscard]] std::int32_t ReadI32(std::int32_t errorCode)
    {
        return static_cast<std::int32_t>(ReadU32(errorCode));
    }
    [[nodiscard]] std::uint64_t ReadU64(std::int32_t errorCode);
    [[nodiscard]] std::int64_t ReadI64(std::int32_t errorCode)
    {
        return static_cast<std::int64_t>(ReadU64(errorCode));
    }
    [[nodiscard]] double ReadF64(std::int32_t errorCode);
    // A view of the next count bytes.
    [[nodiscard]] std::span<const std::uint8_t> ReadBytes(std::size_t count, std::int32_t errorCode);
    // A negative or odd length, or one beyond the end, raises.
    [[nodiscard]] std::u16string ReadWideString(std::int32_t errorCode);
    // The block's size must cover its header and its names and lie inside the stream; the reader moves
    // to the end of the block as its size gives it.
    [[nodiscard]] TVDBObjectNameArray ReadNameBlock(std::int32_t errorCode);
    // An int32 count of items that take at least minItemSize bytes each; a negative count, or one that
    // the bytes left cannot hold, raises.
    [[nodiscard]] std::size_t ReadCount(std::size_t minItemSize, std::int32_t errorCode);

    [[nodiscard]] std::size_t Position() const noexcept { return FPos; }
    [[nodiscard]] std::size_t Size() const noexcept { return FBytes.size(); }
    [[nodiscard]] std::size_t Remaining() const noexcept { return FLimit - FPos; }
    [[nodiscard]] bool AtEnd() const noexcept { return FPos == FLimit; }
    [[nodiscard]] std::span<const std::uint8_t> Bytes() const noexcept { return FBytes; }
    // Raises the stream's short-read error as if blockSize bytes had been asked for at the position.
    [[noreturn]] void RaiseShort(std::int64_t blockSize, std::int32_t errorCode) const;

private:
    void Need(std::size_t count, std::int32_t errorCode) const;

    std::span<const std::uint8_t> FBytes;
    std::size_t FLimit; // end of the bytes that may be read (the end of a name block while it is read)
    std::size_t FPos = 0;
};
