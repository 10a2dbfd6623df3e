// Page encryption: cipher parameters, the header's crypto record, whole-message enciphering and the CRC.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

enum class TVDBCryptoAlgorithm : std::uint8_t
{
    craNone = 0,
    craRijndael_128 = 1,
    craRijndael_256 = 2,
    craBlowfish = 3,
    craTwofish_128 = 4,
    craTwofish_256 = 5,
    craSquare = 6,
    craDES_Single_8 = 7,
    craDES_Double_8 = 8,
    craDES_Double_16 = 9,
    craDES_Triple_8 = 10,
    craDES_Triple_16 = 11,
    craDES_Triple_24 = 12,
};

enum class TVDBCryptoMode : std::uint8_t
{
    acmCTS = 0,
    acmCBC = 1,
    acmCFB = 2,
    acmOFB = 3,
    acmCFS = 4,
    acmECB = 5,
    acmCFB8 = 6,
    acmOFB8 = 7,
    acmCFS8 = 8,
};

struct TVDBCryptoKey
{
    std::array<std::uint8_t, 56> Key{};
    std::uint16_t KeySize = 0;
};

// The parameters a session passes to the engine; in memory only. Wipes key, IV and password when destroyed.
// CryptoAlgorithm and CryptoMode are raw bytes, as read from a file, so unknown values can be reported.
struct TVDBCryptoInfo
{
    TVDBCryptoKey KeyInfo;
    std::array<std::uint8_t, 32> InitVector{};
    std::uint16_t InitVectorSize = 0;
    std::string Password;  // 8-bit bytes
    std::uint8_t CryptoAlgorithm = 0;
    std::uint8_t CryptoMode = 0;
    bool UseInitVector = false;

    TVDBCryptoInfo() = default;
    TVDBCryptoInfo(const TVDBCryptoInfo&) = default;
    TVDBCryptoInfo& operator=(const TVDBCryptoInfo&);  // wipes the old password before copying
    ~TVDBCryptoInfo();
};

// The 268-byte crypto record of the database header.
struct TVDBCryptoHeader
{
    static constexpr std::size_t kSize = 268;
    static constexpr std::size_t kControlBlockSize = 256;

    std::array<std::uint8_t, kControlBlockSize> ControlBlock{};
    std::uint32_t ControlBlockCRC = 0;
    std::uint8_t CryptoAlgorithm = 0;
    std::uint8_t CryptoMode = 0;
    std::uint8_t CryptoAskPassword = 0;
    std::array<std::uint8_t, 5> Reserved{};

    void Encode(std::span<std::uint8_t, kSize> out) const;
    static TVDBCryptoHeader Decode(std::span<const std::uint8_t, kSize> in);
};

// The most messages TVDBCipher::EncryptMany enciphers side by side: a caller gains by handing over this
// many pages at a time.
inline constexpr std::size_t kVDBCipherGroup = 8;

// A keyed cipher for one set of parameters: key and IV derived once, then any number of messages.
// Each Encrypt/Decrypt call is one message: the feedback register starts from the IV every time.
// Raises 10027/10028 for an unknown cipher or mode. Wipes its key schedule when destroyed.
// One object serves one thread at a time.
class TVDBCipher
{
public:
    explicit TVDBCipher(const TVDBCryptoInfo& info);
    ~TVDBCipher();
    TVDBCipher(const TVDBCipher&) = delete;
    TVDBCipher& operator=(const TVDBCipher&) = delete;

    [[nodiscard]] bool Active() const noexcept;  // false for craNone: Encrypt/Decrypt do nothing
    void Encrypt(std::span<std::uint8_t> buffer);
    // Each buffer one message, the same bytes as one Encrypt per buffer; faster for several of one size
    // (pages): up to kVDBCipherGroup of them are enciphered side by side.
    void EncryptMany(std::span<const std::span<std::uint8_t>> buffers);
    void Decrypt(std::span<std::uint8_t> buffer);

private:
    class TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// One message with a fresh cipher; nothing when CryptoAlgorithm is 0.
void EncryptBuffer(const TVDBCryptoInfo& info, std::span<std::uint8_t> buffer);
void DecryptBuffer(const TVDBCryptoInfo& info, std::span<std::uint8_t> buffer);

// Builds the crypto record of a new file (random control block, its CRC, enciphered block).
void MakeCryptoHeader(const TVDBCryptoInfo& info, TVDBCryptoHeader& header);

// True when info opens a file with this header (always true when info carries no cipher).
// Cipher and mode are taken from the header.
[[nodiscard]] bool CheckCryptoHeader(const TVDBCryptoHeader& header, const TVDBCryptoInfo& info);

// Reflected CRC-32 (polynomial 0xEDB88320) starting at start, without the final complement.
[[nodiscard]] std::uint32_t ControlBlockCRC32(std::uint32_t start, std::span<const std::uint8_t> data) noexcept;

// Strong random bytes (control blocks, fill bytes).
void VDBRandomBytes(std::span<std::uint8_t> out) noexcept;
