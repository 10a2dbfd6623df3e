// The database header: a valid header with the input laid over its bytes, decoded, placed (offsets) and
// checked against the password; the FSM, tables-list and stored-function headers from the same bytes.
#include <array>

#include "FuzzInput.h"
#include "engine/storage/VDBDBHeader.h"

namespace {

// Encodes one valid header on first use and lets each input damage a copy of it. The same password
// and cipher settings build the crypto header and later check it, so an undamaged header matches
// its password. The four decoders run in separate attempts, so bytes refused by one still reach
// the others.
TVDBCryptoInfo Info()
{
    TVDBCryptoInfo info;
    info.Password = "pw";
    info.CryptoAlgorithm = static_cast<std::uint8_t>(TVDBCryptoAlgorithm::craRijndael_256);
    info.CryptoMode = static_cast<std::uint8_t>(TVDBCryptoMode::acmCTS);
    return info;
}

const std::array<std::uint8_t, kDBHeaderSize>& GoodHeader()
{
    static const std::array<std::uint8_t, kDBHeaderSize> bytes = [] {
        TVDBDBHeader header;
        const auto signature = VDBDatabaseSignature();
        std::copy(signature.begin(), signature.end(), header.Signature.begin());
        header.Version = kDBCurrentVersion;
        header.PageSize = 4096;
        header.HeaderSize = kDBHeaderSize;
        header.ExtentPageCount = 8;
        header.MaxSessionCount = 5;
        header.FSMHeaderSize = kFSMHeaderSize;
        header.TLHeaderSize = kTLHeaderSize;
        header.LockedBytesCount = kLockedBytesCount;
        header.FUnicodeNames = 1;
        MakeCryptoHeader(Info(), header.CryptoHeader);
        std::array<std::uint8_t, kDBHeaderSize> out{};
        header.Encode(out);
        return out;
    }();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFuzzInput input(data, size);
    std::array<std::uint8_t, kDBHeaderSize> bytes = GoodHeader();
    input.Overlay(bytes);
    (void)IsDBHeaderStart(std::span(bytes).first<kDBHeaderVersionEnd>());
    // Ordered as a chain: offsets, password check and encoding need a decoded header, and the
    // first step that raises skips those after it.
    FuzzAttempt([&] {
        const TVDBDBHeader header = TVDBDBHeader::Decode(bytes);
        (void)TVDBHeaderOffsets::Compute(header, 0);
        (void)CheckCryptoHeader(header.CryptoHeader, Info());
        std::array<std::uint8_t, kDBHeaderSize> again{};
        header.Encode(again);
    });
    FuzzAttempt([&] { (void)TVDBFSMHeader::Decode(std::span(bytes).first<kFSMHeaderSize>()); });
    // Starts at byte 20, and the next decoder at byte 40, so the smaller headers see different
    // parts of the damaged bytes. The array has a fixed size, so a slice running past its end
    // would not compile.
    FuzzAttempt([&] { (void)TVDBTLHeader::Decode(std::span(bytes).subspan<20, kTLHeaderSize>()); });
    FuzzAttempt([&] { (void)TVDBSFMHeader::Decode(std::span(bytes).subspan<40, kSFMHeaderSize>()); });
    return 0;
}
