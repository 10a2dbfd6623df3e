// BLOB streams with block-wise compression.
#include "engine/storage/VDBBlob.h"

#include <algorithm>
#include <array>
#include <bzlib.h>
#include <climits>
#include <cstring>
#include <zlib.h>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBBytes.h"
#include "engine/storage/VDBCrypto.h"

namespace {

// Largest value a BLOB stream holds: its memory block is addressed with 32 bits.
constexpr std::int64_t kMaxBLOBSize = INT32_MAX;
// Largest block: one block is decompressed at a time, so a damaged block size must not ask for more.
constexpr std::int32_t kMaxBlockSize = 256 * 1024 * 1024;

[[noreturn]] void RaiseBadBlocks(std::int64_t block, std::int64_t position, std::int64_t streamSize)
{
    VDBRaise(kErrBadBLOBBlocks,
             "Error - invalid BLOB block header. Block = %d, Position = %d, Stream size = %d",
             {block, position, streamSize});
}

[[noreturn]] void RaiseDecompress(std::uint8_t algorithm, std::size_t inSize, std::size_t outSize)
{
    VDBRaise(kErrDecompressBuffer, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
             {int{algorithm}, inSize, outSize});
}

// When the output buffer was filled, produced is the buffer size, one more than expected, and so
// only a lower bound of the real length.
[[noreturn]] void RaiseSize(std::size_t produced, std::size_t expected)
{
    VDBRaise(kErrDecompressSize, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
             {produced, expected});
}

[[noreturn]] void
RaiseCompress(std::uint8_t algorithm, std::uint8_t mode, std::size_t inSize, std::size_t outSize)
{
    VDBRaise(kErrCompressBuffer,
             "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
             {int{algorithm}, int{mode}, inSize, outSize});
}

// Both ends are allowed: 0 is an empty value and INT32_MAX the largest one. The constructors,
// Write and SetSize rely on this check before they convert a size to size_t or allocate for it.
void CheckSize(std::int64_t size)
{
    if (size < 0 || size > kMaxBLOBSize) {
        VDBRaise(kErrBLOBTooLarge, "Error - invalid BLOB size = %d, maximum = %d", {size, kMaxBLOBSize});
    }
}

} // namespace

void TVDBCompressedStreamBlockHeader::Encode(std::span<std::uint8_t, kSize> out) const noexcept
{
    PutU32LE(out, 0, static_cast<std::uint32_t>(CompressedSize));
    PutU32LE(out, 4, static_cast<std::uint32_t>(UncompressedSize));
    PutU32LE(out, 8, Crc32);
    // The 64-bit offset is stored as two 32-bit words, low word first: 0x100000002 puts 2 at byte
    // 12 and 1 at byte 16. Decode joins them in the same order.
    PutU32LE(out, 12, static_cast<std::uint32_t>(static_cast<std::uint64_t>(OffsetToNextHeader)));
    PutU32LE(out, 16, static_cast<std::uint32_t>(static_cast<std::uint64_t>(OffsetToNextHeader) >> 32));
}

TVDBCompressedStreamBlockHeader
TVDBCompressedStreamBlockHeader::Decode(std::span<const std::uint8_t, kSize> in) noexcept
{
    TVDBCompressedStreamBlockHeader header;
    // A stored value above INT32_MAX turns negative here. Decode accepts it as it is; ParseBlocks
    // refuses the block for its negative size.
    header.CompressedSize = static_cast<std::int32_t>(GetU32LE(in, 0));
    header.UncompressedSize = static_cast<std::int32_t>(GetU32LE(in, 4));
    header.Crc32 = GetU32LE(in, 8);
    // Each word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    header.OffsetToNextHeader =
        static_cast<std::int64_t>(std::uint64_t{GetU32LE(in, 12)} | (std::uint64_t{GetU32LE(in, 16)} << 32));
    return header;
}

// Larger blocks go with higher modes: mode 3 gives 524288 bytes, mode 4 gives 1048576. The result
// matters only for a new stream; one read back must use the block size it was written with.
std::int32_t VDBDefaultBlockSize(std::uint8_t compressionMode) noexcept
{
    if (compressionMode == 0) {
        return kDefaultBLOBBlockSize;
    }
    return compressionMode <= 3 ? 524288 : 1048576;
}

// The mode is checked for every algorithm, also for none, where VDBCompressValue does not use it.
void VDBCheckCompression(std::uint8_t algorithm, std::uint8_t mode)
{
    if (algorithm != kBLOBCompressionNone && algorithm != kBLOBCompressionZlib &&
        algorithm != kBLOBCompressionBzip2) {
        VDBRaise(kErrInvalidCompression, "Error - invalid compression algorithm = %d", {int{algorithm}});
    }
    if (mode > kBLOBMaxCompressionMode) {
        VDBRaise(kErrInvalidCompression, "Error - invalid compression mode = %d", {int{mode}});
    }
}

std::vector<std::uint8_t>
VDBCompressValue(std::uint8_t algorithm, std::uint8_t mode, std::span<const std::uint8_t> data)
{
    VDBCheckCompression(algorithm, mode);
    // Both codecs are called with sizes that must fit their integer types. Half of UINT_MAX leaves
    // room for the extra bytes added for bzip2 below, so that sum cannot wrap in 32 bits.
    if (data.size() > UINT_MAX / 2) {
        RaiseCompress(algorithm, mode, data.size(), 0);
    }
    if (algorithm == kBLOBCompressionZlib) {
        // compressBound gives the worst-case output size, so incompressible data still fits.
        // compress2 then replaces size with the length really used, and the buffer is cut to it.
        uLongf size = compressBound(static_cast<uLong>(data.size()));
        std::vector<std::uint8_t> out(size);
        if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), mode) != Z_OK) {
            RaiseCompress(algorithm, mode, data.size(), out.size());
        }
        out.resize(size);
        return out;
    }
    if (algorithm == kBLOBCompressionBzip2) {
        // bzip2 asks for an output buffer 1% larger than the input plus 600 bytes: 100000 bytes of
        // input get 101600.
        auto size = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
        std::vector<std::uint8_t> out(size);
        // The bzip2 call takes a non-const char pointer as its source, so it works on a copy.
        std::vector<char> in(data.begin(), data.end());
        // The mode serves as the bzip2 block size, which starts at 1; mode 0 is therefore raised
        // to 1, while zlib takes 0 as its level without compression.
        if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size, in.data(),
                                     static_cast<unsigned int>(in.size()), std::max(1, int{mode}), 0,
                                     0) != BZ_OK) {
            RaiseCompress(algorithm, mode, data.size(), out.size());
        }
        out.resize(size);
        return out;
    }
    return {data.begin(), data.end()};
}

// Returns exactly uncompressedSize bytes or raises. The caller must know the size beforehand,
// because neither codec is asked for it; Block passes the one kept from the block header.
std::vector<std::uint8_t>
VDBDecompressValue(std::uint8_t algorithm, std::span<const std::uint8_t> data, std::size_t uncompressedSize)
{
    // Decompression does not depend on the mode, so a valid 0 stands in for it.
    VDBCheckCompression(algorithm, 0);
    // Checked before the allocation below: a damaged size cannot ask for more than the largest
    // BLOB, and the size plus one still fits the 32-bit length bzip2 uses.
    if (data.size() > UINT_MAX || uncompressedSize > static_cast<std::size_t>(kMaxBLOBSize)) {
        RaiseDecompress(algorithm, data.size(), uncompressedSize);
    }
    if (algorithm == kBLOBCompressionNone) {
        if (data.size() != uncompressedSize) {
            RaiseSize(data.size(), uncompressedSize);
        }
        return {data.begin(), data.end()};
    }
    // One byte more than expected tells a longer result from a codec failure.
    std::vector<std::uint8_t> out(uncompressedSize + 1);
    std::size_t produced = 0;
    bool full = false;
    bool ok = false;
    if (algorithm == kBLOBCompressionZlib) {
        uLongf size = static_cast<uLongf>(out.size());
        const int rc = uncompress(out.data(), &size, data.data(), static_cast<uLong>(data.size()));
        produced = size;
        ok = rc == Z_OK;
        // Z_BUF_ERROR can also mean input that ends too early; only with the whole buffer filled
        // does it show a result longer than expected.
        full = rc == Z_BUF_ERROR && size == out.size();
    } else {
        auto size = static_cast<unsigned int>(out.size());
        std::vector<char> in(data.begin(), data.end());
        // data() of an empty vector may be null, which bzip2 refuses as a bad parameter. With a
        // real address and length 0 the call fails as input that ended too soon.
        char empty = 0;
        const int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &size,
                                                  in.empty() ? &empty : in.data(),
                                                  static_cast<unsigned int>(in.size()), 0, 0);
        produced = size;
        ok = rc == BZ_OK;
        full = rc == BZ_OUTBUFF_FULL;
    }
    // Tested before ok, since a full buffer is also a codec failure. With 100 bytes expected the
    // buffer holds 101: a stream of 60 reports 60, one of 101 or of 500 reports 101, and corrupt
    // data falls through to RaiseDecompress.
    if (full || (ok && produced != uncompressedSize)) {
        RaiseSize(full ? out.size() : produced, uncompressedSize);
    }
    if (!ok) {
        RaiseDecompress(algorithm, data.size(), uncompressedSize);
    }
    out.resize(uncompressedSize);
    return out;
}

// Starts a new, empty stream. Only the compression settings and the block size of the descriptor
// are kept; a block size of 0 selects the default for the mode.
TVDBCompressedBLOBStream::TVDBCompressedBLOBStream(const TVDBBLOBDescriptor& descriptor)
    : FDescriptor(descriptor)
{
    VDBCheckCompression(descriptor.CompressionAlgorithm, descriptor.CompressionMode);
    if (FDescriptor.BlockSize == 0) {
        FDescriptor.BlockSize = VDBDefaultBlockSize(descriptor.CompressionMode);
    }
    if (FDescriptor.BlockSize < 0 || FDescriptor.BlockSize > kMaxBlockSize) {
        VDBRaise(kErrBLOBBlockSizeZero, "Stream block size = 0 is not allowed");
    }
    // The counts and the start position describe stored bytes, and a new stream has none yet.
    FDescriptor.NumBlocks = 0;
    FDescriptor.UncompressedSize = 0;
    FDescriptor.StartPosition = 0;
}

// Opens a stored value. Compressed bytes are split into blocks but not decompressed here, so
// damage inside a block's data shows only when Block first needs it.
TVDBCompressedBLOBStream::TVDBCompressedBLOBStream(const TVDBBLOBDescriptor& descriptor,
                                                   std::vector<std::uint8_t> stored)
    : FDescriptor(descriptor)
{
    VDBCheckCompression(descriptor.CompressionAlgorithm, descriptor.CompressionMode);
    if (!Compressed()) {
        CheckSize(static_cast<std::int64_t>(stored.size()));
        // Without compression the size comes from the bytes themselves, not from the descriptor.
        FSize = static_cast<std::int64_t>(stored.size());
        FPlain = std::move(stored);
        return;
    }
    // Zero is not replaced by a default here: the stored blocks were cut at a certain size, and a
    // guessed one would map positions to the wrong blocks.
    if (descriptor.BlockSize <= 0) {
        VDBRaise(kErrBLOBBlockSizeZero, "Stream block size = 0 is not allowed");
    }
    if (descriptor.BlockSize > kMaxBlockSize) {
        RaiseBadBlocks(0, 0, static_cast<std::int64_t>(stored.size()));
    }
    CheckSize(descriptor.UncompressedSize);
    ParseBlocks(stored);
}

// Follows the header chain from StartPosition and copies each block's compressed bytes, since the
// stored buffer does not outlive the constructor. It sets up the rule the other methods depend on:
// every block but the last holds exactly BlockSize bytes.
void TVDBCompressedBLOBStream::ParseBlocks(std::span<const std::uint8_t> stored)
{
    const auto streamSize = static_cast<std::int64_t>(stored.size());
    const std::int64_t numBlocks = FDescriptor.NumBlocks;
    const std::int64_t blockSize = FDescriptor.BlockSize;
    // Every block takes at least a header, so the count is bounded by the stored bytes.
    if (numBlocks < 0 ||
        numBlocks > streamSize / static_cast<std::int64_t>(TVDBCompressedStreamBlockHeader::kSize)) {
        RaiseBadBlocks(numBlocks, 0, streamSize);
    }
    std::int64_t position = FDescriptor.StartPosition;
    std::int64_t total = 0;
    FBlocks.reserve(static_cast<std::size_t>(numBlocks));
    for (std::int64_t i = 0; i < numBlocks; ++i) {
        // Signed arithmetic lets a stream shorter than a header give a negative bound and fail
        // here, before subspan is formed.
        if (position < 0 ||
            position > streamSize - static_cast<std::int64_t>(TVDBCompressedStreamBlockHeader::kSize)) {
            VDBRaise(
                kErrBLOBStreamTooSmall, "Stream size = %d too small. Should be at least = %d",
                {streamSize, position + static_cast<std::int64_t>(TVDBCompressedStreamBlockHeader::kSize)});
        }
        const auto at = static_cast<std::size_t>(position);
        const auto header = TVDBCompressedStreamBlockHeader::Decode(
            stored.subspan(at).first<TVDBCompressedStreamBlockHeader::kSize>());
        const std::int64_t dataStart =
            position + static_cast<std::int64_t>(TVDBCompressedStreamBlockHeader::kSize);
        const bool last = i + 1 == numBlocks;
        // The compressed size is bounded first, so the subspan below stays inside the stream. The
        // next header must follow the data directly, which also makes position rise and rules out
        // loops. A short block is accepted only at the end, because Read and Write find a block by
        // dividing by BlockSize.
        if (header.CompressedSize < 0 || header.CompressedSize > streamSize - dataStart ||
            header.OffsetToNextHeader != dataStart + header.CompressedSize || header.UncompressedSize <= 0 ||
            header.UncompressedSize > blockSize || (!last && header.UncompressedSize != blockSize)) {
            RaiseBadBlocks(i, position, streamSize);
        }
        TBlock block;
        block.UncompressedSize = static_cast<std::uint32_t>(header.UncompressedSize);
        block.Crc32 = header.Crc32;
        const auto data = stored.subspan(static_cast<std::size_t>(dataStart),
                                         static_cast<std::size_t>(header.CompressedSize));
        block.Compressed.assign(data.begin(), data.end());
        FBlocks.push_back(std::move(block));
        total += header.UncompressedSize;
        position = header.OffsetToNextHeader;
    }
    // UncompressedSize has passed CheckSize, so equality also keeps FSize within the BLOB limit.
    if (total != FDescriptor.UncompressedSize) {
        RaiseBadBlocks(numBlocks, position, streamSize);
    }
    FSize = total;
}

// Returns the plain bytes of a block, keeping the last one used so that small sequential reads do
// not decompress it each time. The reference points into the cache: the next Block or StoreBlock
// call may change its contents. The index must be below FBlocks.size().
const std::vector<std::uint8_t>& TVDBCompressedBLOBStream::Block(std::size_t index)
{
    if (FCachedIndex == index) {
        return FCachedBlock;
    }
    const TBlock& block = FBlocks[index];
    // If decompression or the checksum raises, no block counts as cached, and bytes that failed
    // the check never enter the cache.
    FCachedIndex.reset();
    std::vector<std::uint8_t> bytes =
        VDBDecompressValue(FDescriptor.CompressionAlgorithm, block.Compressed, block.UncompressedSize);
    const std::uint32_t crc = ControlBlockCRC32(0, bytes);
    if (crc != block.Crc32) {
        VDBRaise(kErrDecompressCRC, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d",
                 {crc, block.Crc32});
    }
    FCachedBlock = std::move(bytes);
    FCachedIndex = index;
    return FCachedBlock;
}

// Replaces block index, or appends when index equals FBlocks.size(); a larger index is not
// allowed, and callers avoid it by filling blocks in order. Checksum and compression come first,
// so a codec error leaves the old block and the cache as they were.
void TVDBCompressedBLOBStream::StoreBlock(std::size_t index, std::vector<std::uint8_t> bytes)
{
    TBlock block;
    block.UncompressedSize = static_cast<std::uint32_t>(bytes.size());
    block.Crc32 = ControlBlockCRC32(0, bytes);
    block.Compressed = VDBCompressValue(FDescriptor.CompressionAlgorithm, FDescriptor.CompressionMode, bytes);
    if (index == FBlocks.size()) {
        FBlocks.push_back(std::move(block));
    } else {
        FBlocks[index] = std::move(block);
    }
    // The plain bytes become the cached block, so a following small write to the same block need
    // not decompress it.
    FCachedBlock = std::move(bytes);
    FCachedIndex = index;
}

// Returns the number of bytes copied, which is less than asked for near the end of the value and 0
// at or beyond it.
std::size_t TVDBCompressedBLOBStream::Read(std::int64_t position, std::span<std::uint8_t> out)
{
    if (position < 0 || position >= FSize || out.empty()) {
        return 0;
    }
    const auto count = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(out.size()), FSize - position));
    if (!Compressed()) {
        std::memcpy(out.data(), FPlain.data() + position, count);
        return count;
    }
    std::size_t done = 0;
    while (done < count) {
        const std::int64_t at = position + static_cast<std::int64_t>(done);
        // With a block size of 100 and a value of 250 bytes, reading 80 at position 150 takes 50
        // bytes from block 1 at offset 50, then 30 from block 2 at offset 0.
        const auto index = static_cast<std::size_t>(at / FDescriptor.BlockSize);
        const auto offset = static_cast<std::size_t>(at % FDescriptor.BlockSize);
        const std::vector<std::uint8_t>& block = Block(index);
        const std::size_t n = std::min(count - done, block.size() - offset);
        std::memcpy(out.data() + done, block.data() + offset, n);
        done += n;
    }
    return count;
}

std::vector<std::uint8_t> TVDBCompressedBLOBStream::ReadAll()
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(FSize));
    const std::size_t read = Read(0, out);
    out.resize(read);
    return out;
}

// Overwrites or extends the value. For a compressed stream each block touched is unpacked, changed
// and compressed again, so many small writes cost far more than one large one.
void TVDBCompressedBLOBStream::Write(std::int64_t position, std::span<const std::uint8_t> data)
{
    if (position < 0 || position > kMaxBLOBSize - static_cast<std::int64_t>(data.size())) {
        CheckSize(position < 0 ? position : position + static_cast<std::int64_t>(data.size()));
    }
    // An empty write changes nothing, even past the end: the value is neither extended nor marked
    // as modified.
    if (data.empty()) {
        return;
    }
    // The gap is filled with zeros first, so the blocks before position are complete. With a block
    // size of 100 and 150 bytes, writing 10 bytes at 320 first makes blocks of 100, 100, 100 and
    // 20; the last then grows to 30 and the size becomes 330.
    if (position > FSize) {
        SetSize(position);
    }
    const std::int64_t end = position + static_cast<std::int64_t>(data.size());
    FModified = true;
    if (!Compressed()) {
        if (end > FSize) {
            FPlain.resize(static_cast<std::size_t>(end));
            FSize = end;
        }
        std::memcpy(FPlain.data() + position, data.data(), data.size());
        return;
    }
    const std::int64_t blockSize = FDescriptor.BlockSize;
    std::size_t done = 0;
    while (done < data.size()) {
        const std::int64_t at = position + static_cast<std::int64_t>(done);
        const auto index = static_cast<std::size_t>(at / blockSize);
        const auto offset = static_cast<std::size_t>(at % blockSize);
        // A copy is needed, because Block returns the cached bytes and StoreBlock replaces them.
        // An index past the last block starts a new one.
        std::vector<std::uint8_t> bytes = index < FBlocks.size() ? Block(index) : std::vector<std::uint8_t>{};
        const std::size_t n = std::min(data.size() - done, static_cast<std::size_t>(blockSize) - offset);
        // The block only grows, so bytes behind the written range stay.
        if (bytes.size() < offset + n) {
            bytes.resize(offset + n);
        }
        std::memcpy(bytes.data() + offset, data.data() + done, n);
        StoreBlock(index, std::move(bytes));
        done += n;
    }
    // A write inside the value must not shorten it.
    FSize = std::max(FSize, end);
}

void TVDBCompressedBLOBStream::SetSize(std::int64_t size)
{
    CheckSize(size);
    if (size == FSize) {
        return;
    }
    FModified = true;
    if (!Compressed()) {
        FPlain.resize(static_cast<std::size_t>(size));
        FSize = size;
        return;
    }
    const std::int64_t blockSize = FDescriptor.BlockSize;
    if (size < FSize) {
        // Rounded up to whole blocks: with a block size of 100, size 250 keeps 3 blocks and a tail
        // of 50, size 200 keeps 2 and no tail, size 0 keeps none. A nonzero tail means keep is at
        // least 1, so keep - 1 cannot wrap.
        const auto keep = static_cast<std::size_t>((size + blockSize - 1) / blockSize);
        const auto tail = static_cast<std::size_t>(size % blockSize);
        if (tail != 0) {
            // The new last block must be cut and compressed again so that its size and checksum
            // match the shorter data; a cut at a block boundary needs no codec work.
            std::vector<std::uint8_t> bytes = Block(keep - 1);
            bytes.resize(tail);
            StoreBlock(keep - 1, std::move(bytes));
        }
        FBlocks.resize(keep);
        // The cached index must not name a block that was just removed.
        if (FCachedIndex && *FCachedIndex >= keep) {
            FCachedIndex.reset();
        }
        FSize = size;
        return;
    }
    // Extend with zeros: fill the last block, then whole blocks.
    std::int64_t at = FSize;
    // From 150 to 320 bytes with a block size of 100, block 1 is filled to 100, block 2 is added
    // with 100 zeros and block 3 with 20. When at lies on a block boundary, index equals
    // FBlocks.size() and a new block begins.
    while (at < size) {
        const auto index = static_cast<std::size_t>(at / blockSize);
        std::vector<std::uint8_t> bytes = index < FBlocks.size() ? Block(index) : std::vector<std::uint8_t>{};
        const std::int64_t blockEnd =
            std::min<std::int64_t>(size, (static_cast<std::int64_t>(index) + 1) * blockSize);
        bytes.resize(static_cast<std::size_t>(blockEnd - static_cast<std::int64_t>(index) * blockSize), 0);
        StoreBlock(index, std::move(bytes));
        at = blockEnd;
    }
    FSize = size;
}

std::int64_t TVDBCompressedBLOBStream::NumBlocks() const noexcept
{
    return Compressed() ? static_cast<std::int64_t>(FBlocks.size()) : 0;
}

// Builds the form the second constructor reads back with StartPosition 0: a header, then the
// compressed bytes, for each block. An empty compressed value gives no bytes at all.
std::vector<std::uint8_t> TVDBCompressedBLOBStream::StoredBytes() const
{
    if (!Compressed()) {
        return FPlain;
    }
    std::vector<std::uint8_t> out;
    std::size_t total = 0;
    for (const TBlock& block : FBlocks) {
        total += TVDBCompressedStreamBlockHeader::kSize + block.Compressed.size();
    }
    out.reserve(total);
    std::array<std::uint8_t, TVDBCompressedStreamBlockHeader::kSize> headerBytes{};
    for (const TBlock& block : FBlocks) {
        TVDBCompressedStreamBlockHeader header;
        header.CompressedSize = static_cast<std::int32_t>(block.Compressed.size());
        header.UncompressedSize = static_cast<std::int32_t>(block.UncompressedSize);
        header.Crc32 = block.Crc32;
        // The offset counts from the start of the output and is computed before the header is
        // appended, so out.size() is still this header's position. The last block gets one too,
        // equal to the total length; ParseBlocks checks it like the others.
        header.OffsetToNextHeader = static_cast<std::int64_t>(
            out.size() + TVDBCompressedStreamBlockHeader::kSize + block.Compressed.size());
        header.Encode(headerBytes);
        out.insert(out.end(), headerBytes.begin(), headerBytes.end());
        out.insert(out.end(), block.Compressed.begin(), block.Compressed.end());
    }
    return out;
}
