// Page encryption: key and IV derivation, the block modes, the crypto record and the CRC.
#include "engine/storage/VDBCrypto.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VDB_AES_INSTRUCTIONS 1
#endif

#include <cryptopp/aes.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/des.h>
#include <cryptopp/misc.h>
#include <cryptopp/modes.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/secblock.h>
#include <cryptopp/square.h>
#include <cryptopp/twofish.h>
#include <sodium.h>
#include <zlib.h>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBSecure.h"

namespace {

constexpr std::int32_t kErrUnknownAlgorithm = 10027;
constexpr std::int32_t kErrUnknownMode = 10028;

// The crypto record.
constexpr std::size_t kOffControlBlock = 0;
constexpr std::size_t kOffControlBlockCRC = 256;
constexpr std::size_t kOffAlgorithm = 260;
constexpr std::size_t kOffMode = 261;
constexpr std::size_t kOffAskPassword = 262;
constexpr std::size_t kOffReserved = 263;
constexpr std::size_t kReservedSize = 5;
static_assert(kOffControlBlock + TVDBCryptoHeader::kControlBlockSize == kOffControlBlockCRC);
static_assert(kOffReserved + kReservedSize == TVDBCryptoHeader::kSize);

constexpr std::size_t kMaxBlockSize = 16;
// Deciphering works through the message in slices of this size, so its scratch space is fixed.
constexpr std::size_t kDecryptSlice = 4096;

void PutU32LE(std::uint8_t* p, std::uint32_t v) noexcept
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint32_t GetU32LE(const std::uint8_t* p) noexcept
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

struct TCipherPair
{
    std::unique_ptr<CryptoPP::BlockCipher> Enc;
    std::unique_ptr<CryptoPP::BlockCipher> Dec;
    bool ShortDigest = false; // key from RIPEMD-128 instead of RIPEMD-256
    bool Aes = false;         // AES: the processor's AES instructions may take over the serial chain
};

template <class TCipher> TCipherPair MakeCipher(bool shortDigest)
{
    return {std::make_unique<typename TCipher::Encryption>(),
            std::make_unique<typename TCipher::Decryption>(), shortDigest,
            std::is_same_v<TCipher, CryptoPP::AES>};
}

// The ciphers with a published definition. The two-key DES variants with 16-byte blocks and the triple
// DES variant with 16-byte blocks have none and are refused like unknown codes.
TCipherPair SelectCipher(std::uint8_t algorithm)
{
    switch (static_cast<TVDBCryptoAlgorithm>(algorithm)) {
    case TVDBCryptoAlgorithm::craRijndael_128:
        return MakeCipher<CryptoPP::AES>(true);
    case TVDBCryptoAlgorithm::craRijndael_256:
        return MakeCipher<CryptoPP::AES>(false);
    case TVDBCryptoAlgorithm::craBlowfish:
        return MakeCipher<CryptoPP::Blowfish>(false);
    case TVDBCryptoAlgorithm::craTwofish_128:
        return MakeCipher<CryptoPP::Twofish>(true);
    case TVDBCryptoAlgorithm::craTwofish_256:
        return MakeCipher<CryptoPP::Twofish>(false);
    case TVDBCryptoAlgorithm::craSquare:
        return MakeCipher<CryptoPP::Square>(false);
    case TVDBCryptoAlgorithm::craDES_Single_8:
        return MakeCipher<CryptoPP::DES>(false);
    case TVDBCryptoAlgorithm::craDES_Double_8:
        return MakeCipher<CryptoPP::DES_EDE2>(false);
    case TVDBCryptoAlgorithm::craDES_Triple_8:
    case TVDBCryptoAlgorithm::craDES_Triple_24:
        return MakeCipher<CryptoPP::DES_EDE3>(false);
    default:
        VDBRaise(kErrUnknownAlgorithm, "Error - unknown crypto algorithm = %d", {int{algorithm}});
    }
}

TVDBCryptoMode SelectMode(std::uint8_t mode)
{
    switch (static_cast<TVDBCryptoMode>(mode)) {
    case TVDBCryptoMode::acmCTS:
    case TVDBCryptoMode::acmCBC:
    case TVDBCryptoMode::acmCFB:
    case TVDBCryptoMode::acmOFB:
    case TVDBCryptoMode::acmECB:
    case TVDBCryptoMode::acmCFB8:
    case TVDBCryptoMode::acmOFB8:
        return static_cast<TVDBCryptoMode>(mode);
    case TVDBCryptoMode::acmCFS8:
        return TVDBCryptoMode::acmOFB8;
    default: // acmCFS has no published definition
        VDBRaise(kErrUnknownMode, "Error - unknown crypto mode = %d", {int{mode}});
    }
}

// XOR of two registers of up to 16 bytes, in 8-byte words where the size allows.
inline void XorInto(std::uint8_t* dst, const std::uint8_t* src, std::size_t size) noexcept
{
    if (size == 16) {
        std::uint64_t a[2];
        std::uint64_t b[2];
        std::memcpy(a, dst, 16);
        std::memcpy(b, src, 16);
        a[0] ^= b[0];
        a[1] ^= b[1];
        std::memcpy(dst, a, 16);
    } else {
        CryptoPP::xorbuf(dst, src, size);
    }
}

// Writes F_i for each block of cipher text into regs and leaves reg as the register after the last one.
void PrefixRegisters(std::uint8_t* reg,
                     const std::uint8_t* cipherText,
                     std::uint8_t* regs,
                     std::size_t size,
                     std::size_t blockSize) noexcept
{
#if defined(__SSE2__)
    if (blockSize == 16) {
        // The chain stays in a vector register (its address is never taken): one XOR per block.
        __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reg));
        for (std::size_t i = 0; i < size; i += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(regs + i), r);
            r = _mm_xor_si128(r, _mm_loadu_si128(reinterpret_cast<const __m128i*>(cipherText + i)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(reg), r);
        return;
    }
#endif
    for (std::size_t i = 0; i < size; i += blockSize) {
        std::memcpy(regs + i, reg, blockSize);
        CryptoPP::xorbuf(reg, cipherText + i, blockSize);
    }
}

// AES-256 with the processor's AES instructions: the 15 round keys of FIPS-197's key expansion, and the
// CTS chain C_i = E(P_i ^ F), F ^= C_i with every round key in a register (a call per block costs as much
// as the block's rounds).
constexpr std::size_t kAes256RoundKeys = 15;
constexpr std::size_t kAes256KeySize = 32;

#if defined(VDB_AES_INSTRUCTIONS)
bool HasAesInstructions() noexcept
{
    static const bool has = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
    return has;
}

__attribute__((target("aes,sse4.1"))) inline __m128i Aes256KeyStep(__m128i key, __m128i assist) noexcept
{
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    return _mm_xor_si128(key, assist);
}

template <int Rcon>
__attribute__((target("aes,sse4.1"))) inline void
Aes256KeyPair(__m128i& even, __m128i& odd, __m128i* out) noexcept
{
    even = Aes256KeyStep(even, _mm_shuffle_epi32(_mm_aeskeygenassist_si128(odd, Rcon), 0xFF));
    out[0] = even;
    if constexpr (Rcon != 0x40) {
        odd = Aes256KeyStep(odd, _mm_shuffle_epi32(_mm_aeskeygenassist_si128(even, 0), 0xAA));
        out[1] = odd;
    }
}

__attribute__((target("aes,sse4.1"))) void Aes256ExpandKey(const std::uint8_t* key,
                                                           std::uint8_t* roundKeys) noexcept
{
    __m128i ks[kAes256RoundKeys];
    __m128i even = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key));
    __m128i odd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + 16));
    ks[0] = even;
    ks[1] = odd;
    Aes256KeyPair<0x01>(even, odd, ks + 2);
    Aes256KeyPair<0x02>(even, odd, ks + 4);
    Aes256KeyPair<0x04>(even, odd, ks + 6);
    Aes256KeyPair<0x08>(even, odd, ks + 8);
    Aes256KeyPair<0x10>(even, odd, ks + 10);
    Aes256KeyPair<0x20>(even, odd, ks + 12);
    Aes256KeyPair<0x40>(even, odd, ks + 14);
    std::memcpy(roundKeys, ks, sizeof ks);
    VDBSecureZero(ks, sizeof ks);
}

// Whole blocks only (size a multiple of 16); reg is the feedback register, left as it is after the last.
__attribute__((target("aes,sse4.1"))) void
Aes256CtsEncrypt(const std::uint8_t* roundKeys, std::uint8_t* reg, std::uint8_t* p, std::size_t size) noexcept
{
    const auto* k = reinterpret_cast<const __m128i*>(roundKeys);
    const __m128i k0 = _mm_load_si128(k + 0), k1 = _mm_load_si128(k + 1), k2 = _mm_load_si128(k + 2);
    const __m128i k3 = _mm_load_si128(k + 3), k4 = _mm_load_si128(k + 4), k5 = _mm_load_si128(k + 5);
    const __m128i k6 = _mm_load_si128(k + 6), k7 = _mm_load_si128(k + 7), k8 = _mm_load_si128(k + 8);
    const __m128i k9 = _mm_load_si128(k + 9), k10 = _mm_load_si128(k + 10), k11 = _mm_load_si128(k + 11);
    const __m128i k12 = _mm_load_si128(k + 12), k13 = _mm_load_si128(k + 13), k14 = _mm_load_si128(k + 14);
    __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reg));
    for (std::size_t i = 0; i < size; i += 16) {
        auto* block = reinterpret_cast<__m128i*>(p + i);
        __m128i c = _mm_xor_si128(_mm_xor_si128(_mm_loadu_si128(block), f), k0);
        c = _mm_aesenc_si128(c, k1);
        c = _mm_aesenc_si128(c, k2);
        c = _mm_aesenc_si128(c, k3);
        c = _mm_aesenc_si128(c, k4);
        c = _mm_aesenc_si128(c, k5);
        c = _mm_aesenc_si128(c, k6);
        c = _mm_aesenc_si128(c, k7);
        c = _mm_aesenc_si128(c, k8);
        c = _mm_aesenc_si128(c, k9);
        c = _mm_aesenc_si128(c, k10);
        c = _mm_aesenc_si128(c, k11);
        c = _mm_aesenc_si128(c, k12);
        c = _mm_aesenc_si128(c, k13);
        c = _mm_aesenclast_si128(c, k14);
        _mm_storeu_si128(block, c);
        f = _mm_xor_si128(f, c);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(reg), f);
}

// N messages of size bytes (whole blocks), each from the register iv, as N calls of Aes256CtsEncrypt: block
// i of every message goes through the rounds together, so the N chains fill the AES unit's pipeline where
// one chain waits on each round. regs gets the N registers after their last blocks.
template <std::size_t N>
__attribute__((target("aes,sse4.1"))) void Aes256CtsEncryptGroup(const std::uint8_t* roundKeys,
                                                                  const std::uint8_t* iv,
                                                                  std::uint8_t* const* messages,
                                                                  std::size_t size,
                                                                  std::uint8_t* regs) noexcept
{
    const auto* k = reinterpret_cast<const __m128i*>(roundKeys);
    __m128i f[N];
    __m128i c[N];
    const __m128i start = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
    for (std::size_t j = 0; j < N; ++j) {
        f[j] = start;
    }
    for (std::size_t i = 0; i < size; i += 16) {
        const __m128i k0 = _mm_load_si128(k);
        for (std::size_t j = 0; j < N; ++j) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(messages[j] + i));
            c[j] = _mm_xor_si128(_mm_xor_si128(p, f[j]), k0);
        }
#pragma GCC unroll 13
        for (std::size_t r = 1; r < kAes256RoundKeys - 1; ++r) {
            const __m128i key = _mm_load_si128(k + r);
            for (std::size_t j = 0; j < N; ++j) {
                c[j] = _mm_aesenc_si128(c[j], key);
            }
        }
        const __m128i last = _mm_load_si128(k + kAes256RoundKeys - 1);
        for (std::size_t j = 0; j < N; ++j) {
            c[j] = _mm_aesenclast_si128(c[j], last);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(messages[j] + i), c[j]);
            f[j] = _mm_xor_si128(f[j], c[j]);
        }
    }
    for (std::size_t j = 0; j < N; ++j) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(regs + 16 * j), f[j]);
    }
}

// The decryption round keys (the equivalent inverse cipher's): the encryption keys in reverse order, the
// inner ones through InvMixColumns.
__attribute__((target("aes,sse4.1"))) void Aes256DecryptionKeys(const std::uint8_t* roundKeys,
                                                                 std::uint8_t* decryptionKeys) noexcept
{
    const auto* k = reinterpret_cast<const __m128i*>(roundKeys);
    auto* d = reinterpret_cast<__m128i*>(decryptionKeys);
    _mm_store_si128(d, _mm_load_si128(k + kAes256RoundKeys - 1));
    for (std::size_t r = 1; r < kAes256RoundKeys - 1; ++r) {
        _mm_store_si128(d + r, _mm_aesimc_si128(_mm_load_si128(k + kAes256RoundKeys - 1 - r)));
    }
    _mm_store_si128(d + kAes256RoundKeys - 1, _mm_load_si128(k));
}

// P_i = D(C_i) ^ F_i, F_(i+1) = F_i ^ C_i over whole blocks (size a multiple of 16), eight blocks through
// the rounds together: unlike enciphering, no block waits for another. reg as in Aes256CtsEncrypt.
__attribute__((target("aes,sse4.1"))) void Aes256CtsDecrypt(const std::uint8_t* decryptionKeys,
                                                            std::uint8_t* reg,
                                                            std::uint8_t* p,
                                                            std::size_t size) noexcept
{
    constexpr std::size_t kLanes = 8;
    const auto* k = reinterpret_cast<const __m128i*>(decryptionKeys);
    __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reg));
    std::size_t i = 0;
    for (; i + 16 * kLanes <= size; i += 16 * kLanes) {
        __m128i c[kLanes];
        __m128i x[kLanes];
        const __m128i k0 = _mm_load_si128(k);
        for (std::size_t j = 0; j < kLanes; ++j) {
            c[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * j));
            x[j] = _mm_xor_si128(c[j], k0);
        }
#pragma GCC unroll 13
        for (std::size_t r = 1; r < kAes256RoundKeys - 1; ++r) {
            const __m128i key = _mm_load_si128(k + r);
            for (std::size_t j = 0; j < kLanes; ++j) {
                x[j] = _mm_aesdec_si128(x[j], key);
            }
        }
        const __m128i last = _mm_load_si128(k + kAes256RoundKeys - 1);
        for (std::size_t j = 0; j < kLanes; ++j) {
            x[j] = _mm_xor_si128(_mm_aesdeclast_si128(x[j], last), f);
            f = _mm_xor_si128(f, c[j]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 16 * j), x[j]);
        }
    }
    for (; i < size; i += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i x = _mm_xor_si128(c, _mm_load_si128(k));
        for (std::size_t r = 1; r < kAes256RoundKeys - 1; ++r) {
            x = _mm_aesdec_si128(x, _mm_load_si128(k + r));
        }
        x = _mm_xor_si128(_mm_aesdeclast_si128(x, _mm_load_si128(k + kAes256RoundKeys - 1)), f);
        f = _mm_xor_si128(f, c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), x);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(reg), f);
}

using TAes256CtsGroup = void (*)(const std::uint8_t*, const std::uint8_t*, std::uint8_t* const*, std::size_t,
                                 std::uint8_t*) noexcept;

// Index n - 1 runs n messages side by side.
constexpr TAes256CtsGroup kAes256CtsGroups[kVDBCipherGroup] = {
    Aes256CtsEncryptGroup<1>, Aes256CtsEncryptGroup<2>, Aes256CtsEncryptGroup<3>, Aes256CtsEncryptGroup<4>,
    Aes256CtsEncryptGroup<5>, Aes256CtsEncryptGroup<6>, Aes256CtsEncryptGroup<7>, Aes256CtsEncryptGroup<8>,
};
#endif

} // namespace

TVDBCryptoInfo::~TVDBCryptoInfo()
{
    VDBSecureZero(KeyInfo.Key.data(), KeyInfo.Key.size());
    VDBSecureZero(InitVector.data(), InitVector.size());
    VDBSecureClear(Password);
}

TVDBCryptoInfo& TVDBCryptoInfo::operator=(const TVDBCryptoInfo& other)
{
    if (this != &other) {
        // A longer password would reallocate and free the old characters unwiped.
        VDBSecureClear(Password);
        KeyInfo = other.KeyInfo;
        InitVector = other.InitVector;
        InitVectorSize = other.InitVectorSize;
        Password = other.Password;
        CryptoAlgorithm = other.CryptoAlgorithm;
        CryptoMode = other.CryptoMode;
        UseInitVector = other.UseInitVector;
    }
    return *this;
}

void TVDBCryptoHeader::Encode(std::span<std::uint8_t, kSize> out) const
{
    std::copy(ControlBlock.begin(), ControlBlock.end(), out.begin() + kOffControlBlock);
    PutU32LE(out.data() + kOffControlBlockCRC, ControlBlockCRC);
    out[kOffAlgorithm] = CryptoAlgorithm;
    out[kOffMode] = CryptoMode;
    out[kOffAskPassword] = CryptoAskPassword;
    std::copy(Reserved.begin(), Reserved.end(), out.begin() + kOffReserved);
}

TVDBCryptoHeader TVDBCryptoHeader::Decode(std::span<const std::uint8_t, kSize> in)
{
    TVDBCryptoHeader header;
    std::copy_n(in.begin() + kOffControlBlock, kControlBlockSize, header.ControlBlock.begin());
    header.ControlBlockCRC = GetU32LE(in.data() + kOffControlBlockCRC);
    header.CryptoAlgorithm = in[kOffAlgorithm];
    header.CryptoMode = in[kOffMode];
    header.CryptoAskPassword = in[kOffAskPassword];
    std::copy_n(in.begin() + kOffReserved, kReservedSize, header.Reserved.begin());
    return header;
}

// Invariants: FBlockSize is 8 or 16; FIV holds the derived IV; FCipher.Enc and .Dec carry the schedule of one
// key; both Crypto++ ciphers and the SecBlocks wipe themselves when destroyed.
class TVDBCipher::TImpl
{
public:
    explicit TImpl(const TVDBCryptoInfo& info);

    void Process(std::span<std::uint8_t> buffer, bool decrypt);
    void EncryptMany(std::span<const std::span<std::uint8_t>> buffers);

private:
    void CtsEncrypt(std::span<std::uint8_t> buffer);
    void CtsDecrypt(std::span<std::uint8_t> buffer);
    void TailBytes(std::uint8_t* reg, std::span<std::uint8_t> tail, bool decrypt);
    void Ofb8(std::span<std::uint8_t> buffer);

    TCipherPair FCipher;
    TVDBCryptoMode FMode;
    std::size_t FBlockSize;
    CryptoPP::SecByteBlock FIV;
    CryptoPP::SecByteBlock FScratch; // feedback registers of one slice while deciphering
    // AES-256's round keys for the processor's AES instructions, those for enciphering and then those for
    // deciphering; empty when they are not used.
    CryptoPP::AlignedSecByteBlock FRoundKeys;
};

TVDBCipher::TImpl::TImpl(const TVDBCryptoInfo& info)
    : FCipher(SelectCipher(info.CryptoAlgorithm)), FMode(SelectMode(info.CryptoMode)),
      FBlockSize(FCipher.Enc->BlockSize()), FIV(FBlockSize)
{
    CryptoPP::SecByteBlock key;
    if (!info.Password.empty()) {
        const auto* bytes = reinterpret_cast<const CryptoPP::byte*>(info.Password.data());
        if (FCipher.ShortDigest) {
            CryptoPP::RIPEMD128 digest;
            key.New(digest.DigestSize());
            digest.CalculateDigest(key.data(), bytes, info.Password.size());
        } else {
            CryptoPP::RIPEMD256 digest;
            key.New(digest.DigestSize());
            digest.CalculateDigest(key.data(), bytes, info.Password.size());
        }
    } else {
        const std::size_t size = std::min<std::size_t>(info.KeyInfo.KeySize, info.KeyInfo.Key.size());
        key.Assign(info.KeyInfo.Key.data(), size);
    }
    // Fit the key to the cipher: cut at its largest key, pad with zeros to the next size it takes.
    const std::size_t fitted = FCipher.Enc->GetValidKeyLength(key.size());
    key.CleanGrow(fitted);
    key.resize(fitted);
    FCipher.Enc->SetKey(key.data(), key.size());
    FCipher.Dec->SetKey(key.data(), key.size());
#if defined(VDB_AES_INSTRUCTIONS)
    if (FCipher.Aes && key.size() == kAes256KeySize && HasAesInstructions()) {
        FRoundKeys.New(2 * kAes256RoundKeys * 16);
        Aes256ExpandKey(key.data(), FRoundKeys.data());
        Aes256DecryptionKeys(FRoundKeys.data(), FRoundKeys.data() + kAes256RoundKeys * 16);
    }
#endif

    std::fill(FIV.begin(), FIV.end(), std::uint8_t{0xFF});
    if (info.UseInitVector && info.InitVectorSize > 0) {
        const std::size_t size =
            std::min({std::size_t{info.InitVectorSize}, FBlockSize, info.InitVector.size()});
        std::copy_n(info.InitVector.begin(), size, FIV.begin());
    } else {
        FCipher.Enc->ProcessBlock(FIV.data());
    }
    if (FMode == TVDBCryptoMode::acmCTS && FRoundKeys.empty()) {
        FScratch.New(kDecryptSlice);
    }
}

// The byte-wise tail of the CTS, CBC and ECB modes: K = E(F), out = in ^ K[0], F shifted left by one
// byte, and its last byte (kept from before the shift) XORed with the cipher byte.
void TVDBCipher::TImpl::TailBytes(std::uint8_t* reg, std::span<std::uint8_t> tail, bool decrypt)
{
    std::uint8_t keyStream[kMaxBlockSize];
    for (std::uint8_t& x : tail) {
        FCipher.Enc->ProcessBlock(reg, keyStream);
        const std::uint8_t in = x;
        x = static_cast<std::uint8_t>(in ^ keyStream[0]);
        const std::uint8_t cipherByte = decrypt ? in : x;
        std::memmove(reg, reg + 1, FBlockSize - 1);
        reg[FBlockSize - 1] ^= cipherByte;
    }
    VDBSecureZero(keyStream, sizeof keyStream);
}

// C_i = E(P_i ^ F), F ^= C_i: each block waits for the one before.
void TVDBCipher::TImpl::CtsEncrypt(std::span<std::uint8_t> buffer)
{
    const std::size_t b = FBlockSize;
    alignas(16) std::uint8_t reg[kMaxBlockSize];
    std::memcpy(reg, FIV.data(), b);
    const std::size_t full = buffer.size() - buffer.size() % b;
    std::uint8_t* p = buffer.data();
#if defined(VDB_AES_INSTRUCTIONS)
    if (!FRoundKeys.empty()) {
        Aes256CtsEncrypt(FRoundKeys.data(), reg, p, full);
    } else
#endif
    {
        for (std::size_t i = 0; i < full; i += b) {
            FCipher.Enc->AdvancedProcessBlocks(p + i, reg, p + i, b,
                                               CryptoPP::BlockTransformation::BT_XorInput);
            XorInto(reg, p + i, b);
        }
    }
    TailBytes(reg, buffer.subspan(full), false);
    VDBSecureZero(reg, sizeof reg);
}

// Runs of messages of one size go through the AES instructions side by side, up to kVDBCipherGroup at a
// time; anything else one message at a time.
void TVDBCipher::TImpl::EncryptMany(std::span<const std::span<std::uint8_t>> buffers)
{
#if defined(VDB_AES_INSTRUCTIONS)
    if (FMode == TVDBCryptoMode::acmCTS && !FRoundKeys.empty()) {
        alignas(16) std::uint8_t regs[kVDBCipherGroup * 16];
        std::uint8_t* messages[kVDBCipherGroup];
        for (std::size_t first = 0; first < buffers.size();) {
            const std::size_t size = buffers[first].size();
            std::size_t n = 0;
            while (n < kVDBCipherGroup && first + n < buffers.size() && buffers[first + n].size() == size) {
                messages[n] = buffers[first + n].data();
                ++n;
            }
            const std::size_t full = size - size % 16;
            kAes256CtsGroups[n - 1](FRoundKeys.data(), FIV.data(), messages, full, regs);
            for (std::size_t j = 0; j < n; ++j) {
                TailBytes(regs + 16 * j, buffers[first + j].subspan(full), false);
            }
            first += n;
        }
        VDBSecureZero(regs, sizeof regs);
        return;
    }
#endif
    for (const std::span<std::uint8_t> buffer : buffers) {
        if (!buffer.empty()) {
            Process(buffer, false);
        }
    }
}

// P_i = D(C_i) ^ F_i with F_i = IV ^ C_0 ^ ... ^ C_(i-1): the registers follow from the cipher text alone,
// so a slice gets its registers first and is then deciphered as one parallel run (with the AES
// instructions, registers and blocks in one pass).
void TVDBCipher::TImpl::CtsDecrypt(std::span<std::uint8_t> buffer)
{
    const std::size_t b = FBlockSize;
    alignas(16) std::uint8_t reg[kMaxBlockSize];
    std::memcpy(reg, FIV.data(), b);
    const std::size_t full = buffer.size() - buffer.size() % b;
    std::uint8_t* p = buffer.data();
#if defined(VDB_AES_INSTRUCTIONS)
    if (!FRoundKeys.empty()) {
        Aes256CtsDecrypt(FRoundKeys.data() + kAes256RoundKeys * 16, reg, p, full);
        TailBytes(reg, buffer.subspan(full), true);
        VDBSecureZero(reg, sizeof reg);
        return;
    }
#endif
    for (std::size_t start = 0; start < full; start += kDecryptSlice) {
        const std::size_t size = std::min(kDecryptSlice, full - start);
        PrefixRegisters(reg, p + start, FScratch.data(), size, b);
        FCipher.Dec->AdvancedProcessBlocks(p + start, FScratch.data(), p + start, size,
                                           CryptoPP::BlockTransformation::BT_AllowParallel);
    }
    TailBytes(reg, buffer.subspan(full), true);
    VDBSecureZero(reg, sizeof reg);
}

// 8-bit output feedback: K = E(F), out = in ^ K[0], F shifted left by one byte and ending in K[0].
void TVDBCipher::TImpl::Ofb8(std::span<std::uint8_t> buffer)
{
    std::uint8_t reg[kMaxBlockSize];
    std::uint8_t keyStream[kMaxBlockSize];
    std::memcpy(reg, FIV.data(), FBlockSize);
    for (std::uint8_t& x : buffer) {
        FCipher.Enc->ProcessBlock(reg, keyStream);
        x ^= keyStream[0];
        std::memmove(reg, reg + 1, FBlockSize - 1);
        reg[FBlockSize - 1] = keyStream[0];
    }
    VDBSecureZero(reg, sizeof reg);
    VDBSecureZero(keyStream, sizeof keyStream);
}

void TVDBCipher::TImpl::Process(std::span<std::uint8_t> buffer, bool decrypt)
{
    using CryptoPP::BlockTransformation;
    const std::size_t b = FBlockSize;
    const std::size_t full = buffer.size() - buffer.size() % b;
    std::uint8_t* p = buffer.data();
    switch (FMode) {
    case TVDBCryptoMode::acmCTS:
        if (decrypt) {
            CtsDecrypt(buffer);
        } else {
            CtsEncrypt(buffer);
        }
        break;
    case TVDBCryptoMode::acmCBC:
    case TVDBCryptoMode::acmECB: {
        // The tail register: the last cipher block in CBC, else the IV.
        CryptoPP::SecByteBlock reg(FIV.data(), b);
        const bool cbc = FMode == TVDBCryptoMode::acmCBC;
        if (full > 0 && cbc && decrypt) {
            std::memcpy(reg.data(), p + full - b, b);
            CryptoPP::CBC_Mode_ExternalCipher::Decryption(*FCipher.Dec, FIV.data()).ProcessData(p, p, full);
        } else if (full > 0 && cbc) {
            CryptoPP::CBC_Mode_ExternalCipher::Encryption(*FCipher.Enc, FIV.data()).ProcessData(p, p, full);
            std::memcpy(reg.data(), p + full - b, b);
        } else if (full > 0) {
            CryptoPP::BlockCipher& cipher = decrypt ? *FCipher.Dec : *FCipher.Enc;
            cipher.AdvancedProcessBlocks(p, nullptr, p, full, BlockTransformation::BT_AllowParallel);
        }
        TailBytes(reg.data(), buffer.subspan(full), decrypt);
        break;
    }
    case TVDBCryptoMode::acmCFB:
    case TVDBCryptoMode::acmCFB8: {
        const int feedback = FMode == TVDBCryptoMode::acmCFB8 ? 1 : 0;
        if (decrypt) {
            CryptoPP::CFB_Mode_ExternalCipher::Decryption(*FCipher.Enc, FIV.data(), feedback)
                .ProcessData(p, p, buffer.size());
        } else {
            CryptoPP::CFB_Mode_ExternalCipher::Encryption(*FCipher.Enc, FIV.data(), feedback)
                .ProcessData(p, p, buffer.size());
        }
        break;
    }
    case TVDBCryptoMode::acmOFB:
        CryptoPP::OFB_Mode_ExternalCipher::Encryption(*FCipher.Enc, FIV.data())
            .ProcessData(p, p, buffer.size());
        break;
    default:
        Ofb8(buffer);
        break;
    }
}

TVDBCipher::TVDBCipher(const TVDBCryptoInfo& info)
{
    if (info.CryptoAlgorithm != 0) {
        FImpl = std::make_unique<TImpl>(info);
    }
}

TVDBCipher::~TVDBCipher() = default;

bool TVDBCipher::Active() const noexcept
{
    return FImpl != nullptr;
}

void TVDBCipher::Encrypt(std::span<std::uint8_t> buffer)
{
    if (FImpl != nullptr && !buffer.empty()) {
        FImpl->Process(buffer, false);
    }
}

void TVDBCipher::EncryptMany(std::span<const std::span<std::uint8_t>> buffers)
{
    if (FImpl != nullptr) {
        FImpl->EncryptMany(buffers);
    }
}

void TVDBCipher::Decrypt(std::span<std::uint8_t> buffer)
{
    if (FImpl != nullptr && !buffer.empty()) {
        FImpl->Process(buffer, true);
    }
}

void EncryptBuffer(const TVDBCryptoInfo& info, std::span<std::uint8_t> buffer)
{
    TVDBCipher(info).Encrypt(buffer);
}

void DecryptBuffer(const TVDBCryptoInfo& info, std::span<std::uint8_t> buffer)
{
    TVDBCipher(info).Decrypt(buffer);
}

void MakeCryptoHeader(const TVDBCryptoInfo& info, TVDBCryptoHeader& header)
{
    TVDBCryptoHeader made;
    made.CryptoAlgorithm = info.CryptoAlgorithm;
    if (info.CryptoAlgorithm != 0) {
        TVDBCipher cipher(info); // an unknown cipher or mode fails here, before header changes
        VDBRandomBytes(made.ControlBlock);
        made.ControlBlockCRC = ControlBlockCRC32(0, made.ControlBlock);
        made.CryptoMode = info.CryptoMode;
        cipher.Encrypt(made.ControlBlock);
        made.CryptoAskPassword = info.Password.empty() ? 0 : 1;
    }
    header = made;
}

bool CheckCryptoHeader(const TVDBCryptoHeader& header, const TVDBCryptoInfo& info)
{
    if (info.CryptoAlgorithm == 0) {
        return true;
    }
    TVDBCryptoInfo merged = info;
    merged.CryptoAlgorithm = header.CryptoAlgorithm;
    merged.CryptoMode = header.CryptoMode;
    TVDBSecureBuffer block(TVDBCryptoHeader::kControlBlockSize);
    std::copy(header.ControlBlock.begin(), header.ControlBlock.end(), block.Bytes().begin());
    DecryptBuffer(merged, block.Bytes());
    return ControlBlockCRC32(0, block.Bytes()) == header.ControlBlockCRC;
}

std::uint32_t ControlBlockCRC32(std::uint32_t start, std::span<const std::uint8_t> data) noexcept
{
    // zlib complements the register before and after; undoing both leaves the plain table-driven update.
    std::uint32_t crc = ~start;
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const std::size_t chunk = std::min<std::size_t>(left, 1U << 30);
        crc = static_cast<std::uint32_t>(crc32_z(crc, p, chunk));
        p += chunk;
        left -= chunk;
    }
    return ~crc;
}

void VDBRandomBytes(std::span<std::uint8_t> out) noexcept
{
    static const bool initialised = sodium_init() >= 0;
    (void)initialised;
    randombytes_buf(out.data(), out.size());
}
