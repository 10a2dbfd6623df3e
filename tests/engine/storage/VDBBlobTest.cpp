// BLOB streams: plain and block-compressed values, partial reads and writes, damaged block chains.
#include "engine/storage/VDBBlob.h"

#include <gtest/gtest.h>
#include <random>

#include "VDBStorageTestUtil.h"
#include "engine/storage/VDBCrypto.h"

using namespace vdbtest;

namespace {

// Drives the BLOB stream by writing generated text into it, taking its stored bytes and opening a
// second stream over them, so that what was written is judged by an independent read. The block
// headers are also decoded straight from the stored bytes, and random edits are compared with a
// plain byte vector. Damage tests edit a copy of valid stored bytes and expect particular error
// codes. A stream needs its block count and uncompressed size in the descriptor before it can be
// read back, so the helpers here fill those in or pass wrong ones on purpose.
TBytes Pattern(std::size_t size, std::uint32_t seed = 1)
{
    // A fixed seed gives the same bytes on every run, so a failing case can be repeated.
    std::mt19937 random(seed);
    TBytes out(size);
    // About three bytes in four follow the run letter, which changes every 64 bytes: 'a' for 0 to
    // 63, 'b' for 64 to 127, and back to 'a' at 1664.
    for (std::size_t i = 0; i < size; ++i) {
        // Compressible but not trivial: runs of random letters.
        out[i] = static_cast<std::uint8_t>('a' + (random() % 4 == 0 ? random() % 26 : i / 64 % 26));
    }
    return out;
}

// Sets only what a new stream needs to write. Tests that open existing bytes must add NumBlocks
// and UncompressedSize themselves.
TVDBBLOBDescriptor Descriptor(std::uint8_t algorithm, std::uint8_t mode, std::int32_t blockSize)
{
    TVDBBLOBDescriptor d;
    d.CompressionAlgorithm = algorithm;
    d.CompressionMode = mode;
    d.BlockSize = blockSize;
    return d;
}

// Reopens a written stream from its stored bytes, as a read through the value item does.
TVDBCompressedBLOBStream Reopen(const TVDBCompressedBLOBStream& stream)
{
    TVDBBLOBDescriptor d = stream.Descriptor();
    // Both counts are taken from the stream after its writes, so the result does not depend on
    // whether its descriptor was kept up to date.
    d.NumBlocks = stream.NumBlocks();
    d.UncompressedSize = stream.Size();
    return TVDBCompressedBLOBStream(d, stream.StoredBytes());
}

} // namespace

TEST(VDBBlob, ValuesRoundTripWithEachCompression)
{
    // clang-format off
    const struct { std::uint8_t alg; std::uint8_t mode; std::int32_t block; std::size_t size; } cases[] = {
        {kBLOBCompressionNone, 0, 102400, 0},
        {kBLOBCompressionNone, 0, 102400, 300000},
        {kBLOBCompressionZlib, 6, 4096, 1},
        {kBLOBCompressionZlib, 1, 4096, 4096},
        {kBLOBCompressionZlib, 9, 4096, 50001},
        {kBLOBCompressionBzip2, 1, 100000, 250000},
        {kBLOBCompressionBzip2, 9, 0, 70000},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The cast to int makes the algorithm print as a number; a std::uint8_t would print as a
        // character.
        SCOPED_TRACE(testing::Message() << int{c.alg} << "/" << c.size);
        const TBytes value = Pattern(c.size);
        TVDBCompressedBLOBStream stream(Descriptor(c.alg, c.mode, c.block));
        stream.Write(0, value);
        EXPECT_EQ(stream.Size(), static_cast<std::int64_t>(c.size));
        TVDBCompressedBLOBStream back = Reopen(stream);
        EXPECT_EQ(back.ReadAll(), value);
        if (c.alg == kBLOBCompressionNone) {
            EXPECT_EQ(stream.NumBlocks(), 0);
            EXPECT_EQ(stream.StoredBytes(), value);
        } else {
            // Taken from the stream, not from the case: the last case passes 0 and the stream puts
            // its default there, so dividing by c.block would divide by zero.
            const std::int64_t blockSize = stream.Descriptor().BlockSize;
            // Rounds up, so a partly filled last block counts: 4096 bytes in blocks of 4096 make 1
            // block, 50001 bytes make 13.
            EXPECT_EQ(stream.NumBlocks(), (static_cast<std::int64_t>(c.size) + blockSize - 1) / blockSize);
            // Leaves out the one-byte value, whose 20-byte block header alone is larger than the
            // value.
            if (c.size > 1000) {
                EXPECT_LT(stream.StoredBytes().size(), c.size);
            }
        }
    }
    // A block size of 0 asks for the default, which depends on the mode, as the next checks show.
    EXPECT_EQ(TVDBCompressedBLOBStream(Descriptor(kBLOBCompressionBzip2, 9, 0)).Descriptor().BlockSize,
              1048576);
    EXPECT_EQ(VDBDefaultBlockSize(0), 102400);
    EXPECT_EQ(VDBDefaultBlockSize(3), 524288);
}

TEST(VDBBlob, BlockHeadersChainThroughTheStoredBytes)
{
    // 2500 bytes in blocks of 1000 give blocks of 1000, 1000 and 500, hence the three turns of the
    // loop.
    TVDBCompressedBLOBStream stream(Descriptor(kBLOBCompressionZlib, 6, 1000));
    const TBytes value = Pattern(2500);
    stream.Write(0, value);
    const TBytes stored = stream.StoredBytes();
    std::int64_t position = 0;
    std::int64_t total = 0;
    for (int i = 0; i < 3; ++i) {
        const auto header = TVDBCompressedStreamBlockHeader::Decode(
            std::span<const std::uint8_t>(stored).subspan(static_cast<std::size_t>(position)).first<20>());
        EXPECT_EQ(header.UncompressedSize, i < 2 ? 1000 : 500);
        // The offset counts from the start of the stored bytes, not from this header, so it can be
        // used as the next position directly.
        EXPECT_EQ(header.OffsetToNextHeader, position + 20 + header.CompressedSize);
        // The checksum covers the block's uncompressed bytes and starts from 0 for each block, so
        // a block can be checked without the ones before it.
        EXPECT_EQ(header.Crc32, ControlBlockCRC32(0, std::span(value).subspan(
                                                         static_cast<std::size_t>(total),
                                                         static_cast<std::size_t>(header.UncompressedSize))));
        total += header.UncompressedSize;
        position = header.OffsetToNextHeader;
    }
    // The last header points just past its own data, which is the end of the stored bytes: nothing
    // follows the last block.
    EXPECT_EQ(position, static_cast<std::int64_t>(stored.size()));
}

TEST(VDBBlob, PartialReadsWritesAndSizeChangesMatchAPlainBuffer)
{
    for (std::uint8_t alg : {kBLOBCompressionNone, kBLOBCompressionZlib, kBLOBCompressionBzip2}) {
        SCOPED_TRACE(int{alg});
        // Blocks of 512 are small against writes of up to 699 bytes, so a single write can touch
        // three blocks and often starts or ends inside one.
        TVDBCompressedBLOBStream stream(Descriptor(alg, 5, 512));
        TBytes oracle;
        // Seeded anew for each algorithm, so all three go through the same steps.
        std::mt19937 random(7);
        for (int step = 0; step < 60; ++step) {
            const auto position = static_cast<std::int64_t>(random() % 3000);
            switch (random() % 3) {
            case 0: {
                const TBytes data = Pattern(random() % 700, step);
                stream.Write(position, data);
                // A write past the end leaves a gap that must read as zeros; a write inside the
                // value must not shorten it.
                if (oracle.size() < position + data.size()) {
                    oracle.resize(static_cast<std::size_t>(position) + data.size(), 0);
                }
                std::copy(data.begin(), data.end(), oracle.begin() + position);
                break;
            }
            case 1:
                // Cuts the value or extends it with zeros, depending on the current size.
                stream.SetSize(position);
                oracle.resize(static_cast<std::size_t>(position), 0);
                break;
            default: {
                TBytes out(random() % 900);
                const std::size_t read = stream.Read(position, out);
                // A read stops at the end of the value: with 1000 bytes held, 500 asked for at 800
                // give 200, and at or past 1000 give 0.
                const std::size_t expected =
                    position >= static_cast<std::int64_t>(oracle.size())
                        ? 0
                        : std::min(out.size(), oracle.size() - static_cast<std::size_t>(position));
                ASSERT_EQ(read, expected);
                EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(read),
                                       oracle.begin() + position));
            }
            }
            ASSERT_EQ(stream.Size(), static_cast<std::int64_t>(oracle.size()));
        }
        EXPECT_TRUE(stream.Modified());
        TVDBCompressedBLOBStream back = Reopen(stream);
        EXPECT_EQ(back.ReadAll(), oracle);
    }
}

TEST(VDBBlob, DamagedBlocksRaiseTheirErrors)
{
    TVDBCompressedBLOBStream stream(Descriptor(kBLOBCompressionZlib, 6, 1000));
    stream.Write(0, Pattern(2500));
    const TBytes stored = stream.StoredBytes();
    const std::int64_t blocks = stream.NumBlocks();
    // The defaults describe the undamaged value, so each call changes one thing. Opening and
    // reading are both inside, so an error counts whichever of them raises it.
    auto open = [&](const TBytes& bytes, std::int64_t numBlocks = 3, std::int64_t size = 2500) {
        TVDBBLOBDescriptor d = Descriptor(kBLOBCompressionZlib, 6, 1000);
        d.NumBlocks = numBlocks;
        d.UncompressedSize = size;
        TVDBCompressedBLOBStream s(d, bytes);
        (void)s.ReadAll();
    };
    ASSERT_EQ(blocks, 3);
    const std::size_t data0 = 20 + 10; // inside the first block's compressed bytes
    TBytes altered = stored;
    altered[data0] ^= 0x01;
    const std::int32_t alteredCode = RaisedCode([&] { open(altered); });
    // A flipped bit may break the compressed data itself or let it unpack to other bytes, which
    // the checksum then catches; both outcomes are accepted.
    EXPECT_TRUE(alteredCode == kErrDecompressCRC || alteredCode == kErrDecompressBuffer) << alteredCode;

    // The CRC is checked on its own: a consistent block with a wrong CRC.
    TBytes badCrc = stored;
    badCrc[8] ^= 0xFF;
    EXPECT_EQ(RaisedCode([&] { open(badCrc); }), kErrDecompressCRC);

    // clang-format off
    const struct { const char* name; std::size_t at; std::uint8_t value; std::int32_t code; } cases[] = {
        {"compressed size past the end", 3, 0x7F, kErrBadBLOBBlocks},
        {"next header not after the data", 12, 0xFF, kErrBadBLOBBlocks},
        {"block larger than the block size", 5, 0x10, kErrBadBLOBBlocks},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the good bytes each time, so one damaged byte of the first header is the
        // only cause of the error.
        TBytes bytes = stored;
        bytes[c.at] = c.value;
        EXPECT_EQ(RaisedCode([&] { open(bytes); }), c.code);
    }
    // The cut ends inside the last block's data. Only a result other than -1 is required here, not
    // one particular code.
    const TBytes cut(stored.begin(), stored.end() - 25);
    EXPECT_NE(RaisedCode([&] { open(cut); }), -1);
    // One byte more than the 2500 the blocks add up to.
    EXPECT_EQ(RaisedCode([&] { open(stored, 3, 2501); }), kErrBadBLOBBlocks);
    // A million headers of 20 bytes would need 20 MB, far more than is stored.
    EXPECT_EQ(RaisedCode([&] { open(stored, 1000000); }), kErrBadBLOBBlocks);
    // Cut inside the third block header.
    const auto first =
        TVDBCompressedStreamBlockHeader::Decode(std::span<const std::uint8_t>(stored).first<20>());
    const auto second = TVDBCompressedStreamBlockHeader::Decode(
        std::span<const std::uint8_t>(stored)
            .subspan(static_cast<std::size_t>(first.OffsetToNextHeader))
            .first<20>());
    // The second header's offset is where the third header starts, so 10 of its 20 bytes remain.
    const TBytes inHeader(stored.begin(), stored.begin() + second.OffsetToNextHeader + 10);
    EXPECT_EQ(RaisedCode([&] { open(inHeader); }), kErrBLOBStreamTooSmall);
    // Nothing is written or read: the constructor itself must refuse the algorithm, and below a
    // zlib mode of 10.
    EXPECT_EQ(RaisedCode([] { TVDBCompressedBLOBStream s(Descriptor(kBLOBCompressionPPM, 0, 0)); }),
              kErrInvalidCompression);
    EXPECT_EQ(RaisedCode([] { TVDBCompressedBLOBStream s(Descriptor(kBLOBCompressionZlib, 10, 0)); }),
              kErrInvalidCompression);
}

TEST(VDBBlob, ValueCompressionChecksTheSize)
{
    const TBytes value = Pattern(5000);
    for (std::uint8_t alg : {kBLOBCompressionZlib, kBLOBCompressionBzip2}) {
        SCOPED_TRACE(int{alg});
        const TBytes packed = VDBCompressValue(alg, 6, value);
        EXPECT_EQ(VDBDecompressValue(alg, packed, value.size()), value);
        // The expected size must match exactly; one byte too few and one too many give the same
        // error.
        EXPECT_EQ(RaisedCode([&] { (void)VDBDecompressValue(alg, packed, value.size() - 1); }),
                  kErrDecompressSize);
        EXPECT_EQ(RaisedCode([&] { (void)VDBDecompressValue(alg, packed, value.size() + 1); }),
                  kErrDecompressSize);
        // The size passed is the right one, so the error comes from the truncated data alone.
        EXPECT_EQ(RaisedCode([&] {
                      (void)VDBDecompressValue(alg, TBytes(packed.begin(), packed.begin() + 10), 5000);
                  }),
                  kErrDecompressBuffer);
    }
    // An uncompressed value has its length checked too: 5000 bytes against 4999.
    EXPECT_EQ(RaisedCode([&] { (void)VDBDecompressValue(kBLOBCompressionNone, value, 4999); }),
              kErrDecompressSize);
}

TEST(VDBBlob, FormatExampleDecodes)
{
    const TBytes example = FormatExample("engine/storage/VDBBlob.format.md");
    TVDBBLOBDescriptor d = Descriptor(kBLOBCompressionZlib, 6, 64);
    // 100 bytes in blocks of 64 make two blocks, of 64 and 36.
    d.NumBlocks = 2;
    d.UncompressedSize = 100;
    TVDBCompressedBLOBStream stream(d, example);
    EXPECT_EQ(stream.ReadAll(), TBytes(100, 'a'));
    TVDBCompressedBLOBStream written(Descriptor(kBLOBCompressionZlib, 6, 64));
    written.Write(0, TBytes(100, 'a'));
    // Compares byte for byte, so a change to the header layout or to the compressed output fails
    // here even when values still read back correctly.
    EXPECT_EQ(written.StoredBytes(), example);
}
