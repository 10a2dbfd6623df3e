// Byte encoding of the header-area records.
#include "engine/storage/VDBDBHeader.h"

#include <algorithm>

#include "engine/storage/VDBBytes.h"

namespace {

constexpr std::size_t kOffSignature = 0;
constexpr std::size_t kOffVersion = 4;
constexpr std::size_t kOffPageSize = 12;
constexpr std::size_t kOffHeaderSize = 14;
constexpr std::size_t kOffExtentPageCount = 16;
constexpr std::size_t kOffMaxSessionCount = 18;
constexpr std::size_t kOffReservedSize = 22;
constexpr std::size_t kOffCryptoHeader = 26;
constexpr std::size_t kOffFSMHeaderSize = 294;
constexpr std::size_t kOffTLHeaderSize = 295;
constexpr std::size_t kOffLockedBytesCount = 296;
constexpr std::size_t kOffUnicodeNames = 297;
// Ties the offsets to the record sizes at compile time: the crypto record must end where the next
// field starts (26 + 268 = 294), the last byte must close the record (297 + 1 = 298), and the
// version must end where the identifying part ends (4 + 8 = 12). Moving one field without the
// others stops the build.
static_assert(kOffCryptoHeader + TVDBCryptoHeader::kSize == kOffFSMHeaderSize);
static_assert(kOffUnicodeNames + 1 == kDBHeaderSize);
static_assert(kOffVersion + 8 == kDBHeaderVersionEnd);

struct TSignatureHolder
{
    std::array<std::uint8_t, 4> Bytes{0, 'D', 'B', '5'};
    TSignatureHolder()
    {
        // A volatile read has to happen at run time, so the compiler cannot fold the first byte
        // into the initialiser above, which holds 0 in its place.
        volatile std::uint8_t first = 'V';
        Bytes[0] = first;
    }
};

} // namespace

std::span<const std::uint8_t, 4> VDBDatabaseSignature() noexcept
{
    // Built once, at the first call, and kept until the program ends, so the returned span stays
    // valid.
    static const TSignatureHolder holder;
    return holder.Bytes;
}

bool IsDBHeaderStart(std::span<const std::uint8_t, kDBHeaderVersionEnd> head) noexcept
{
    const auto sig = VDBDatabaseSignature();
    if (!std::equal(sig.begin(), sig.end(), head.begin())) {
        return false;
    }
    const double version = GetF64LE(head, kOffVersion);
    return version >= kDBMinVersion && version <= kDBMaxVersion; // false for NaN
}

void TVDBDBHeader::Encode(std::span<std::uint8_t, kDBHeaderSize> out) const
{
    std::copy(Signature.begin(), Signature.end(), out.begin() + kOffSignature);
    PutF64LE(out, kOffVersion, Version);
    PutU16LE(out, kOffPageSize, PageSize);
    PutU16LE(out, kOffHeaderSize, HeaderSize);
    PutU16LE(out, kOffExtentPageCount, ExtentPageCount);
    PutU32LE(out, kOffMaxSessionCount, MaxSessionCount);
    PutU32LE(out, kOffReservedSize, ReservedSize);
    CryptoHeader.Encode(out.subspan<kOffCryptoHeader, TVDBCryptoHeader::kSize>());
    out[kOffFSMHeaderSize] = FSMHeaderSize;
    out[kOffTLHeaderSize] = TLHeaderSize;
    out[kOffLockedBytesCount] = LockedBytesCount;
    out[kOffUnicodeNames] = FUnicodeNames;
}

// Checks nothing: whatever 298 bytes come in are turned into fields. Whether they are a header at
// all is the question IsDBHeaderStart answers.
TVDBDBHeader TVDBDBHeader::Decode(std::span<const std::uint8_t, kDBHeaderSize> in)
{
    TVDBDBHeader h;
    std::copy_n(in.begin() + kOffSignature, 4, h.Signature.begin());
    h.Version = GetF64LE(in, kOffVersion);
    h.PageSize = GetU16LE(in, kOffPageSize);
    h.HeaderSize = GetU16LE(in, kOffHeaderSize);
    h.ExtentPageCount = GetU16LE(in, kOffExtentPageCount);
    h.MaxSessionCount = GetU32LE(in, kOffMaxSessionCount);
    h.ReservedSize = GetU32LE(in, kOffReservedSize);
    h.CryptoHeader = TVDBCryptoHeader::Decode(in.subspan<kOffCryptoHeader, TVDBCryptoHeader::kSize>());
    h.FSMHeaderSize = in[kOffFSMHeaderSize];
    h.TLHeaderSize = in[kOffTLHeaderSize];
    h.LockedBytesCount = in[kOffLockedBytesCount];
    h.FUnicodeNames = in[kOffUnicodeNames];
    return h;
}

void TVDBFSMHeader::Encode(std::span<std::uint8_t, kFSMHeaderSize> out) const
{
    PutI32LE(out, 0, TotalPageCount);
    PutI32LE(out, 4, FreePageCount);
    PutU32LE(out, 8, State);
}

TVDBFSMHeader TVDBFSMHeader::Decode(std::span<const std::uint8_t, kFSMHeaderSize> in)
{
    return {GetI32LE(in, 0), GetI32LE(in, 4), GetU32LE(in, 8)};
}

void TVDBTLHeader::Encode(std::span<std::uint8_t, kTLHeaderSize> out) const
{
    PutU32LE(out, 0, TableCount);
    PutU32LE(out, 4, State);
    PutU32LE(out, 8, StatePageCount);
}

TVDBTLHeader TVDBTLHeader::Decode(std::span<const std::uint8_t, kTLHeaderSize> in)
{
    return {GetU32LE(in, 0), GetU32LE(in, 4), GetU32LE(in, 8)};
}

void TVDBSFMHeader::Encode(std::span<std::uint8_t, kSFMHeaderSize> out) const
{
    PutI32LE(out, 0, Count);
    PutU32LE(out, 4, State);
}

TVDBSFMHeader TVDBSFMHeader::Decode(std::span<const std::uint8_t, kSFMHeaderSize> in)
{
    return {GetI32LE(in, 0), GetU32LE(in, 4)};
}

// Each part starts where the one before it ends, by the sizes stored in the header rather than the
// constants. With H = 0, version 15.0, sizes 298, 12 and 12, 3 locked bytes and nothing reserved:
// free-space header 298, tables list 310, stored functions 322, locked bytes 330, first page 333.
TVDBHeaderOffsets TVDBHeaderOffsets::Compute(const TVDBDBHeader& header, std::int64_t headerOffset) noexcept
{
    TVDBHeaderOffsets o;
    o.DBHeader = headerOffset;
    o.FSMHeader = headerOffset + header.HeaderSize;
    o.TLHeader = o.FSMHeader + header.FSMHeaderSize;
    // The limit lies just under 5.1, so a stored 5.1 counts as having the record despite rounding.
    // For version 5.0 the locked bytes take its place, at 322 in the example above.
    if (header.Version < kDBFirstVersionWithSFM) {
        o.SFMHeader = -1;
        o.LockedBytes = o.TLHeader + header.TLHeaderSize;
    } else {
        o.SFMHeader = o.TLHeader + header.TLHeaderSize;
        // The header has no size field for this record, so the constant 8 is used.
        o.LockedBytes = o.SFMHeader + static_cast<std::int64_t>(kSFMHeaderSize);
    }
    o.FirstPage = o.LockedBytes + header.LockedBytesCount + static_cast<std::int64_t>(header.ReservedSize);
    return o;
}
