// zlib and bzip2 behind one pair of calls.
#include "engine/storage/VDBCompression.h"

#include <bzlib.h>
#include <climits>
#include <zlib.h>

#include "engine/sql/VDBExcept.h"

namespace {

// Packs and unpacks byte buffers in a single library call each, with the algorithm chosen by the
// caller. The packed bytes carry neither the algorithm nor the original length in a header of
// their own, so the caller must keep both and pass VDBDecompress an output span of exactly the
// original size. Failures and size mismatches are raised as errors, not returned.
constexpr std::int32_t kErrCompress = 11874;
constexpr std::int32_t kErrDecompress = 11873;

[[noreturn]] void RaiseDecompress(TVDBCompressionAlgorithm algorithm, std::size_t inSize, std::size_t outSize)
{
    VDBRaise(kErrDecompress, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
             {static_cast<int>(algorithm), inSize, outSize});
}

// bzip2 takes its source as char* but only reads it; no copy of the (possibly secret) bytes is made.
char* BzipSource(std::span<const std::uint8_t> data) noexcept
{
    return const_cast<char*>(reinterpret_cast<const char*>(data.data()));
}

} // namespace

std::vector<std::uint8_t>
VDBCompress(TVDBCompressionAlgorithm algorithm, int level, std::span<const std::uint8_t> data)
{
    // Half the range leaves room for the bzip2 allowance below: 2147483647 bytes need a buffer of
    // 2168959083, which still fits an unsigned int.
    if (data.size() > UINT_MAX / 2) {
        VDBRaise(kErrCompress, "Compress buffer failed. CompAlg = %d, InSize = %d",
                 {static_cast<int>(algorithm), data.size()});
    }
    if (algorithm == TVDBCompressionAlgorithm::acaZlib) {
        uLongf size = compressBound(static_cast<uLong>(data.size()));
        std::vector<std::uint8_t> out(size);
        if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK) {
            VDBRaise(kErrCompress, "Compress buffer failed. CompAlg = %d, InSize = %d",
                     {static_cast<int>(algorithm), data.size()});
        }
        out.resize(size);
        return out;
    }
    if (algorithm == TVDBCompressionAlgorithm::acaBzip2) {
        // Worst case for bzip2 is 1% growth plus 600 bytes, so 1000 bytes get a buffer of 1610.
        auto size = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
        std::vector<std::uint8_t> out(size);
        // bzip2 takes levels 1 to 9 only, so zlib's 0 (store) and -1 (default) become 1; a level
        // above 9 fails and raises.
        if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size, BzipSource(data),
                                     static_cast<unsigned int>(data.size()), level < 1 ? 1 : level, 0,
                                     0) != BZ_OK) {
            VDBRaise(kErrCompress, "Compress buffer failed. CompAlg = %d, InSize = %d",
                     {static_cast<int>(algorithm), data.size()});
        }
        out.resize(size);
        return out;
    }
    return {data.begin(), data.end()};
}

void VDBDecompress(TVDBCompressionAlgorithm algorithm,
                   std::span<const std::uint8_t> data,
                   std::span<std::uint8_t> out)
{
    if (data.size() > UINT_MAX || out.size() > UINT_MAX) {
        RaiseDecompress(algorithm, data.size(), out.size());
    }
    if (algorithm == TVDBCompressionAlgorithm::acaZlib) {
        uLongf size = static_cast<uLongf>(out.size());
        // size goes in as the capacity and comes back as the bytes produced. A stream too long for
        // out fails in zlib, but a shorter one returns Z_OK, say 4000 bytes for an out of 4096,
        // and only the comparison catches it. Out may already be partly overwritten when this
        // raises.
        if (uncompress(out.data(), &size, data.data(), static_cast<uLong>(data.size())) != Z_OK ||
            size != out.size()) {
            RaiseDecompress(algorithm, data.size(), out.size());
        }
        return;
    }
    if (algorithm == TVDBCompressionAlgorithm::acaBzip2) {
        auto size = static_cast<unsigned int>(out.size());
        if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &size, BzipSource(data),
                                       static_cast<unsigned int>(data.size()), 0, 0) != BZ_OK ||
            size != out.size()) {
            RaiseDecompress(algorithm, data.size(), out.size());
        }
        return;
    }
    // Unknown algorithm codes also end up here and are refused; stored bytes must match out in
    // length, which keeps the copy within bounds.
    if (algorithm != TVDBCompressionAlgorithm::acaNone || data.size() != out.size()) {
        RaiseDecompress(algorithm, data.size(), out.size());
    }
    std::copy(data.begin(), data.end(), out.begin());
}
