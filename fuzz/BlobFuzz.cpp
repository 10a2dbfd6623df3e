// BLOB values: the stored bytes of a valid compressed or plain BLOB with the input laid over them (and
// perhaps cut short), read, changed and stored again; and raw bytes through VDBDecompressValue.
#include <vector>

#include "FuzzInput.h"
#include "engine/storage/VDBBlob.h"

// The first input byte picks the path: with its top bit set, the remaining input goes straight to
// the decompressor with a claimed size below 100000. Otherwise a 2500-byte value is stored through
// a good stream, its bytes are damaged, and a second stream is opened on them with the descriptor
// of the undamaged value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFuzzInput input(data, size);
    const std::uint8_t choice = input.U8();
    const std::uint8_t algorithm = choice % 3;
    if ((choice & 0x80) != 0) {
        FuzzAttempt([&] {
            const std::size_t expected = input.U32() % 100000;
            (void)VDBDecompressValue(algorithm, input.Rest(), expected);
        });
        return 0;
    }
    TVDBBLOBDescriptor descriptor;
    descriptor.CompressionAlgorithm = algorithm;
    descriptor.CompressionMode = algorithm == kBLOBCompressionNone ? 0 : 1 + choice % 9;
    // From 300 to 1800 bytes, so the value spans between nine blocks and two.
    descriptor.BlockSize = 300 + 100 * (input.U8() % 16);
    std::vector<std::uint8_t> value(2500);
    for (std::size_t i = 0; i < value.size(); ++i) {
        value[i] = static_cast<std::uint8_t>(i % 7 + i / 300);
    }
    std::vector<std::uint8_t> stored;
    {
        TVDBCompressedBLOBStream stream(descriptor);
        stream.Write(0, value);
        descriptor.NumBlocks = stream.NumBlocks();
        descriptor.UncompressedSize = stream.Size();
        stored = stream.StoredBytes();
    }
    const std::uint8_t cut = input.U8();
    if (cut != 0) {
        // Only ever shortens: 128 keeps half of the bytes, 255 nearly all.
        stored.resize(stored.size() * cut / 256);
    }
    input.Overlay(stored);
    FuzzAttempt([&] {
        TVDBCompressedBLOBStream damaged(descriptor, stored);
        std::vector<std::uint8_t> part(900);
        FuzzAttempt([&] { (void)damaged.Read(650, part); });
        FuzzAttempt([&] { (void)damaged.ReadAll(); });
        // The write and the steps after it share the outer attempt, so the first one that raises
        // skips the rest; the two reads above cannot stop them.
        damaged.Write(1000, part);
        damaged.SetSize(1200);
        (void)damaged.StoredBytes();
    });
    return 0;
}
