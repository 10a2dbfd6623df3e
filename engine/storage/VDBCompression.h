// Compression of internal files, values and BLOB blocks: zlib and bzip2.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

enum class TVDBCompressionAlgorithm : std::uint8_t
{
    acaNone = 0,
    acaZlib = 1,
    acaBzip2 = 2,
};

// Compresses data (zlib format for acaZlib, a bzip2 stream for acaBzip2) at level (1 to 9).
[[nodiscard]] std::vector<std::uint8_t>
VDBCompress(TVDBCompressionAlgorithm algorithm, int level, std::span<const std::uint8_t> data);
// Decompresses into out, which must be filled exactly; raises 11873 otherwise.
void VDBDecompress(TVDBCompressionAlgorithm algorithm,
                   std::span<const std::uint8_t> data,
                   std::span<std::uint8_t> out);
