// BLOB values as streams over their stored bytes, with optional block-wise compression (zlib, bzip2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Compression algorithm bytes of field definitions and BLOB descriptors.
inline constexpr std::uint8_t kBLOBCompressionNone = 0;
inline constexpr std::uint8_t kBLOBCompressionZlib = 1;
inline constexpr std::uint8_t kBLOBCompressionBzip2 = 2;
inline constexpr std::uint8_t kBLOBCompressionPPM = 3; // not supported: rejected
inline constexpr std::uint8_t kBLOBMaxCompressionMode = 9;
inline constexpr std::int32_t kDefaultBLOBBlockSize = 102400;

// What a BLOB stream needs to know about the stored bytes.
struct TVDBBLOBDescriptor
{
    std::int32_t BlockSize = kDefaultBLOBBlockSize;
    std::int64_t NumBlocks = 0;
    std::int64_t UncompressedSize = 0;
    std::int64_t StartPosition = 0;
    std::uint8_t CompressionAlgorithm = kBLOBCompressionNone;
    std::uint8_t CompressionMode = 0;
};

// The 20-byte header before each compressed block.
struct TVDBCompressedStreamBlockHeader
{
    static constexpr std::size_t kSize = 20;

    std::int32_t CompressedSize = 0;
    std::int32_t UncompressedSize = 0;
    std::uint32_t Crc32 = 0;             // ControlBlockCRC32(0, uncompressed block)
    std::int64_t OffsetToNextHeader = 0; // this header's position + 20 + CompressedSize

    void Encode(std::span<std::uint8_t, kSize> out) const noexcept;
    [[nodiscard]] static TVDBCompressedStreamBlockHeader
    Decode(std::span<const std::uint8_t, kSize> in) noexcept;
};

// Block size of a new stream created with BlockSize 0: by compression mode.
[[nodiscard]] std::int32_t VDBDefaultBlockSize(std::uint8_t compressionMode) noexcept;
// Raises "Error - invalid compression algorithm" (or mode) for anything but none, zlib and bzip2 with
// modes 0 to 9.
void VDBCheckCompression(std::uint8_t algorithm, std::uint8_t mode);

// Compression of one buffer (variable-length values, BLOB blocks); raises 10085 on failure.
[[nodiscard]] std::vector<std::uint8_t>
VDBCompressValue(std::uint8_t algorithm, std::uint8_t mode, std::span<const std::uint8_t> data);
// Decompresses into exactly uncompressedSize bytes; anything else raises 10087.
[[nodiscard]] std::vector<std::uint8_t>
VDBDecompressValue(std::uint8_t algorithm, std::span<const std::uint8_t> data, std::size_t uncompressedSize);

// A BLOB value as a byte stream over its stored bytes. Without compression the stored bytes are the
// value. With compression the value is cut into blocks of BlockSize bytes (the last one shorter), each a
// block header and the block's compressed bytes; a read or write touches only the blocks it covers.
// Opening checks the block chain against the stored bytes (headers inside the stream, each header's
// next offset right after its data, block sizes adding up to the value's size): damaged data raises,
// never reads outside the stored bytes or loops. Reading a block checks its size (10088) and CRC (10089).
// Not thread-safe.
class TVDBCompressedBLOBStream
{
public:
    // A new empty value.
    explicit TVDBCompressedBLOBStream(const TVDBBLOBDescriptor& descriptor);
    // Over stored bytes of a value; descriptor gives NumBlocks and UncompressedSize from the item header.
    TVDBCompressedBLOBStream(const TVDBBLOBDescriptor& descriptor, std::vector<std::uint8_t> stored);

    [[nodiscard]] std::int64_t Size() const noexcept { return FSize; }
    // Reads up to out.size() bytes at position; returns the number read (0 at or past the end).
    std::size_t Read(std::int64_t position, std::span<std::uint8_t> out);
    // Writes at position; a position past the end first extends the value with zero bytes.
    void Write(std::int64_t position, std::span<const std::uint8_t> data);
    // Cuts the value or extends it with zero bytes.
    void SetSize(std::int64_t size);
    [[nodiscard]] std::vector<std::uint8_t> ReadAll();

    [[nodiscard]] bool Modified() const noexcept { return FModified; }
    // The stored bytes and the counts for the item header.
    [[nodiscard]] std::vector<std::uint8_t> StoredBytes() const;
    [[nodiscard]] std::int64_t NumBlocks() const noexcept;
    [[nodiscard]] const TVDBBLOBDescriptor& Descriptor() const noexcept { return FDescriptor; }

private:
    struct TBlock
    {
        std::uint32_t UncompressedSize = 0;
        std::uint32_t Crc32 = 0;
        std::vector<std::uint8_t> Compressed;
    };

    [[nodiscard]] bool Compressed() const noexcept
    {
        return FDescriptor.CompressionAlgorithm != kBLOBCompressionNone;
    }
    void ParseBlocks(std::span<const std::uint8_t> stored);
    [[nodiscard]] const std::vector<std::uint8_t>& Block(std::size_t index);
    void StoreBlock(std::size_t index, std::vector<std::uint8_t> bytes);

    TVDBBLOBDescriptor FDescriptor;
    std::int64_t FSize = 0;
    bool FModified = false;
    std::vector<std::uint8_t> FPlain; // uncompressed: the value itself
    std::vector<TBlock> FBlocks;      // compressed: one entry per block
    std::optional<std::size_t> FCachedIndex;
    std::vector<std::uint8_t> FCachedBlock;
};

// Native error codes of BLOB streams.
inline constexpr std::int32_t kErrBLOBStreamTooSmall = 10082;
inline constexpr std::int32_t kErrCompressBuffer = 10085;
inline constexpr std::int32_t kErrDecompressBuffer = 10087;
inline constexpr std::int32_t kErrDecompressSize = 10088;
inline constexpr std::int32_t kErrDecompressCRC = 10089;
inline constexpr std::int32_t kErrBLOBBlockSizeZero = 10628;
inline constexpr std::int32_t kErrInvalidCompression = 13301;
inline constexpr std::int32_t kErrBadBLOBBlocks = 13302;
inline constexpr std::int32_t kErrBLOBTooLarge = 13303;
