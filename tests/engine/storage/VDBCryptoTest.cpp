// Page encryption: known answers, the CTS mode against an independent reference, the crypto record.
#include "engine/storage/VDBCrypto.h"

#include <algorithm>
#include <cctype>
#include <cryptopp/aes.h>
#include <cryptopp/ripemd.h>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "engine/sql/VDBExcept.h"

namespace {

using TBytes = std::vector<std::uint8_t>;
using Alg = TVDBCryptoAlgorithm;
using Mode = TVDBCryptoMode;

TBytes Hex(std::string_view hex)
{
    // Characters that are not hex digits are skipped, so test data may be grouped with spaces. An
    // odd last digit is dropped.
    TBytes out;
    std::string digits;
    for (char c : hex) {
        if (std::isxdigit(static_cast<unsigned char>(c)) != 0) {
            digits += c;
        }
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

TBytes Text(std::string_view text)
{
    return TBytes(text.begin(), text.end());
}

// Byte i is i * 7 + 3 modulo 256: 3, 10, 17 and so on. As 7 is odd, the sequence repeats only
// after 256 bytes, so neighbouring blocks differ. Tests call it again to get the untouched plain
// text for a comparison.
TBytes Pattern(std::size_t size)
{
    TBytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return out;
}

// Sets no raw key and no init vector; tests that need them fill in the returned record.
TVDBCryptoInfo PasswordInfo(Alg alg, Mode mode, const std::string& password)
{
    TVDBCryptoInfo info;
    info.CryptoAlgorithm = static_cast<std::uint8_t>(alg);
    info.CryptoMode = static_cast<std::uint8_t>(mode);
    info.Password = password;
    return info;
}

// The empty password is what makes the engine take the raw key. The copy stops at the end of the
// key array, while KeySize keeps the full length of the given key.
TVDBCryptoInfo RawKeyInfo(Alg alg, Mode mode, const TBytes& key)
{
    TVDBCryptoInfo info = PasswordInfo(alg, mode, "");
    std::copy_n(key.begin(), std::min(key.size(), info.KeyInfo.Key.size()), info.KeyInfo.Key.begin());
    info.KeyInfo.KeySize = static_cast<std::uint16_t>(key.size());
    return info;
}

// Takes the data by value because EncryptBuffer works in place; the caller's bytes stay as they
// were.
TBytes Encrypted(const TVDBCryptoInfo& info, TBytes data)
{
    EncryptBuffer(info, data);
    return data;
}

TBytes Decrypted(const TVDBCryptoInfo& info, TBytes data)
{
    DecryptBuffer(info, data);
    return data;
}

// Compares the code and the complete message text. An exception of another type is not caught here
// and fails the test through the framework.
template <class TFunc> void ExpectVDBError(TFunc func, std::int32_t code, const std::string& message)
{
    try {
        func();
        ADD_FAILURE() << "no exception, expected " << code;
    } catch (const EVDBException& e) {
        EXPECT_EQ(e.NativeError(), code);
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// The CTS mode written from its definition with Crypto++'s AES, sharing nothing with the engine.
TBytes ReferenceCtsEncrypt(const std::string& password, TBytes data)
{
    // The key is the 32-byte RIPEMD-256 digest of the password, which selects AES-256.
    CryptoPP::byte key[32];
    CryptoPP::RIPEMD256().CalculateDigest(key, reinterpret_cast<const CryptoPP::byte*>(password.data()),
                                          password.size());
    CryptoPP::AES::Encryption aes(key, sizeof key);
    CryptoPP::byte f[16];
    std::memset(f, 0xFF, sizeof f);
    aes.ProcessBlock(f); // IV = E(key, FF..FF)
    std::size_t i = 0;
    // Whole blocks: C = E(P ^ F), then F ^= C. With 21 bytes this runs once and leaves five for
    // the tail loop; with 5 bytes it does not run at all.
    for (; i + 16 <= data.size(); i += 16) {
        CryptoPP::byte block[16];
        for (int j = 0; j < 16; ++j) {
            block[j] = data[i + j] ^ f[j];
        }
        aes.ProcessBlock(block);
        for (int j = 0; j < 16; ++j) {
            data[i + j] = block[j];
            // The register collects all cipher blocks on top of the IV. Plain CBC would replace it
            // with the last one.
            f[j] ^= block[j];
        }
    }
    // The tail goes byte by byte, so the output is as long as the input and needs no padding.
    for (; i < data.size(); ++i) {
        CryptoPP::byte k[16];
        // This form leaves f as it is and puts E(F) into k, of which one byte is used per data
        // byte.
        aes.ProcessBlock(f, k);
        data[i] ^= k[0];
        // Shifts the register left by one byte. f[15] still holds its old value afterwards, so the
        // next line mixes the cipher byte into it instead of replacing it. The regions overlap,
        // hence memmove.
        std::memmove(f, f + 1, 15);
        f[15] ^= data[i];
    }
    return data;
}

// A file that cannot be opened gives an empty string, so callers must check that they found what
// they look for.
std::string ReadSourceFile(const std::string& relative)
{
    std::ifstream in(std::string(ZENTA_SOURCE_DIR) + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(VDBCryptoKnownAnswer, ControlBlockCRC32)
{
    const TBytes abc = Text("abc");
    EXPECT_EQ(ControlBlockCRC32(0, abc), 0xCA6598D0U);
    // Zero bytes on a zero start value give 0, so the result is not inverted at the end as in the
    // usual CRC-32.
    EXPECT_EQ(ControlBlockCRC32(0, TBytes(256, 0)), 0U);
    // Empty input returns the start value unchanged, which is what lets a checksum be continued
    // piece by piece.
    EXPECT_EQ(ControlBlockCRC32(0x12345678, {}), 0x12345678U);
    const TBytes a = Text("a");
    const TBytes bc = Text("bc");
    // "a" followed by "bc" must equal "abc" in one call, with the first result passed in as the
    // start value.
    EXPECT_EQ(ControlBlockCRC32(ControlBlockCRC32(0, a), bc), 0xCA6598D0U);
}

TEST(VDBCryptoKnownAnswer, Ripemd256PublishedVectors)
{
    // Checks the library's digest itself, since the reference cipher in this file derives its key
    // with it.
    struct Case
    {
        std::string text;
        const char* digest;
    };
    // clang-format off
    const Case cases[] = {
        {"", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
        {"abc", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TBytes digest(32);
        CryptoPP::RIPEMD256().CalculateDigest(
            digest.data(), reinterpret_cast<const CryptoPP::byte*>(c.text.data()), c.text.size());
        EXPECT_EQ(digest, Hex(c.digest));
    }
}

// One block in ECB with a raw key is the bare cipher: the published vectors of each cipher.
TEST(VDBCryptoKnownAnswer, BlockCiphersThroughECB)
{
    // Each message is exactly one block of its cipher, 8 bytes for DES and Blowfish and 16 for the
    // others, so no chaining and no tail handling takes part.
    struct Case
    {
        Alg alg;
        const char* key;
        const char* plain;
        const char* cipher;
    };
    // clang-format off
    const Case cases[] = {
        {Alg::craRijndael_256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
        {Alg::craRijndael_128, "000102030405060708090a0b0c0d0e0f",
         "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {Alg::craDES_Single_8, "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {Alg::craBlowfish, "0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {Alg::craTwofish_128, "00000000000000000000000000000000",
         "00000000000000000000000000000000", "9f589f5cf6122c32b6bfec2f2ae8c35a"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cipher);
        // The key bytes are used directly; their number comes from the hex text, such as 8 for DES
        // and 32 for AES-256.
        const TVDBCryptoInfo info = RawKeyInfo(c.alg, Mode::acmECB, Hex(c.key));
        EXPECT_EQ(Encrypted(info, Hex(c.plain)), Hex(c.cipher));
        EXPECT_EQ(Decrypted(info, Hex(c.cipher)), Hex(c.plain));
    }
}

// The key is the RIPEMD digest of the password: 256 bits for AES-256, 128 bits for AES-128.
TEST(VDBCryptoKnownAnswer, KeyFromPasswordDigest)
{
    const TBytes block = Hex("00112233445566778899aabbccddeeff");
    // The two digests of "abc" start differently, so the AES-128 key is a digest of its own and
    // not the first half of the 256-bit one.
    struct Case
    {
        Alg alg;
        const char* digestOfAbc;
    };
    // clang-format off
    const Case cases[] = {
        {Alg::craRijndael_256, "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
        {Alg::craRijndael_128, "c14a12199c66e4ba84636b0f69144c77"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digestOfAbc);
        const TBytes key = Hex(c.digestOfAbc);
        TBytes expected = block;
        // The expected block is computed with the library alone; the length of the digest, 32 or
        // 16 bytes, selects the AES variant.
        CryptoPP::AES::Encryption(key.data(), key.size()).ProcessBlock(expected.data());
        EXPECT_EQ(Encrypted(PasswordInfo(c.alg, Mode::acmECB, "abc"), block), expected);
        // The same digest given as a raw key with an empty password gives the same cipher.
        EXPECT_EQ(Encrypted(RawKeyInfo(c.alg, Mode::acmECB, key), block), expected);
    }
}

// Raw keys of other lengths are cut at 32 bytes or zero-padded to the next AES size.
TEST(VDBCryptoKnownAnswer, RawKeyFittedToCipher)
{
    const TBytes block = Hex("00112233445566778899aabbccddeeff");
    // The bytes run from 0xA0 to 0xD7 without a repeat or a zero, so a wrong cut or a wrong
    // padding changes the key.
    TBytes long56(56);
    for (std::size_t i = 0; i < long56.size(); ++i) {
        long56[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    struct Case
    {
        std::size_t keySize;
        std::size_t aesKeySize;
    };
    // Given length and resulting AES length. 20 bytes become 24 with four zeros added, 30 become
    // 32 with two, 56 lose everything after the 32nd, and an empty key becomes sixteen zeros.
    const Case cases[] = {{0, 16}, {10, 16}, {20, 24}, {24, 24}, {30, 32}, {56, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keySize);
        // Starts out as zeros; the copy below then covers the given part, which leaves the padding
        // in place.
        TBytes aesKey(c.aesKeySize, 0);
        std::copy_n(long56.begin(), std::min(c.keySize, c.aesKeySize), aesKey.begin());
        TBytes expected = block;
        CryptoPP::AES::Encryption(aesKey.data(), aesKey.size()).ProcessBlock(expected.data());
        const TBytes key(long56.begin(), long56.begin() + static_cast<std::ptrdiff_t>(c.keySize));
        EXPECT_EQ(Encrypted(RawKeyInfo(Alg::craRijndael_256, Mode::acmECB, key), block), expected);
    }
    // A key size beyond the key array reads only the array.
    TVDBCryptoInfo oversized = RawKeyInfo(Alg::craRijndael_256, Mode::acmECB, long56);
    // Only the size is changed, the key bytes stay, so the result has to match the one with the
    // honest length.
    oversized.KeyInfo.KeySize = 60000;
    EXPECT_EQ(Encrypted(oversized, block),
              Encrypted(RawKeyInfo(Alg::craRijndael_256, Mode::acmECB, long56), block));
}

// A given IV is used as it is; the AES-256 vectors of the standard modes' definitions.
TEST(VDBCryptoKnownAnswer, StandardModesWithGivenIV)
{
    const TBytes key = Hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const TBytes plain = Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    // CFB and OFB agree in their first 16 bytes, since both start with the plain text combined
    // with E(IV). Only the second block tells their feedback apart, hence 32 bytes.
    struct Case
    {
        Mode mode;
        std::size_t size;
        const char* cipher;
    };
    // clang-format off
    const Case cases[] = {
        {Mode::acmCBC, 32, "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
        {Mode::acmCFB, 32, "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"},
        {Mode::acmOFB, 32, "dc7e84bfda79164b7ecd8486985d38604febdc6740d20b3ac88f6ad82a4fb08d"},
        {Mode::acmCFB8, 18, "dc1f1a8520a64db55fcc8ac554844e889700"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        TVDBCryptoInfo info = RawKeyInfo(Alg::craRijndael_256, c.mode, key);
        // Without this flag the IV is derived from the key and the expected texts would not match.
        info.UseInitVector = true;
        info.InitVectorSize = 16;
        const TBytes iv = Hex("000102030405060708090a0b0c0d0e0f");
        std::copy(iv.begin(), iv.end(), info.InitVector.begin());
        // Cut to the length of the expected text. The 18 bytes for CFB8 are no multiple of the
        // block size, as that mode works on single bytes.
        const TBytes message(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(c.size));
        EXPECT_EQ(Encrypted(info, message), Hex(c.cipher));
        EXPECT_EQ(Decrypted(info, Hex(c.cipher)), message);
    }
}

// The effective IV is 01 02 03 04 followed by twelve FF bytes. CBC mixes it into the first block,
// so any other filling changes the cipher text.
TEST(VDBCryptoKnownAnswer, ShortGivenIVOverwritesStartOfFFBlock)
{
    const TBytes key(32, 0x11);
    TVDBCryptoInfo info = RawKeyInfo(Alg::craRijndael_256, Mode::acmCBC, key);
    info.UseInitVector = true;
    info.InitVectorSize = 4;
    info.InitVector[0] = 1;
    info.InitVector[1] = 2;
    info.InitVector[2] = 3;
    info.InitVector[3] = 4;
    info.InitVector[4] = 5; // beyond InitVectorSize: unused
    TVDBCryptoInfo full = info;
    full.InitVectorSize = 16;
    // Also overwrites the 5 at index 4, so the two results agree only if the engine ignores that
    // byte in the short form.
    std::fill(full.InitVector.begin() + 4, full.InitVector.begin() + 16, std::uint8_t{0xFF});
    EXPECT_EQ(Encrypted(info, Pattern(32)), Encrypted(full, Pattern(32)));
}

// The vault's cipher against the reference: whole blocks, tails, a tail-only message, several slices.
TEST(VDBCryptoCTS, MatchesReferenceDefinition)
{
    const std::string password = "correct horse";
    const TVDBCryptoInfo info = PasswordInfo(Alg::craRijndael_256, Mode::acmCTS, password);
    // 21 is one block and five tail bytes, 5 is tail only, 16 has no tail, 37 is two blocks and
    // five, and the last one is three times 4096 plus a block and three bytes.
    for (std::size_t size : {std::size_t{21}, std::size_t{5}, std::size_t{16}, std::size_t{37},
                             std::size_t{4096}, std::size_t{3 * 4096 + 16 + 3}}) {
        SCOPED_TRACE(size);
        const TBytes plain = Pattern(size);
        const TBytes expected = ReferenceCtsEncrypt(password, plain);
        EXPECT_EQ(Encrypted(info, plain), expected);
        // Decrypts the reference's output, not the engine's own, so an error made the same way in
        // both directions cannot cancel itself out.
        EXPECT_EQ(Decrypted(info, expected), plain);
    }
}

// Pages enciphered side by side: every group size up to past a full group, runs of one size broken by
// another size, odd tails and empty messages; each message must come out as the reference has it.
TEST(VDBCryptoCTS, ManyMessagesMatchReferenceOneByOne)
{
    const std::string password = "side by side";
    // One cipher object serves all groups, so state left over from one group would spoil the next.
    TVDBCipher cipher(PasswordInfo(Alg::craRijndael_256, Mode::acmCTS, password));
    const std::vector<std::vector<std::size_t>> groups = {
        {4096},
        {4096, 4096},
        {4096, 4096, 4096},
        std::vector<std::size_t>(4, 4096),
        std::vector<std::size_t>(5, 4096 + 5),
        std::vector<std::size_t>(6, 37),
        std::vector<std::size_t>(7, 4096),
        std::vector<std::size_t>(8, 4096),
        std::vector<std::size_t>(9, 4096),
        std::vector<std::size_t>(17, 1024 + 15),
        {4096, 4096, 21, 21, 21, 4096, 0, 5, 4096, 4096},
    };
    for (const std::vector<std::size_t>& sizes : groups) {
        SCOPED_TRACE(testing::PrintToString(sizes));
        std::vector<TBytes> messages;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            TBytes plain = Pattern(sizes[i]);
            // Starts at index 0, so the very first block already depends on the message number,
            // and a result written to the wrong message is noticed. An empty message skips the
            // loop.
            for (std::size_t j = 0; j < plain.size(); j += 97) {
                plain[j] = static_cast<std::uint8_t>(i); // no two messages alike
            }
            messages.push_back(std::move(plain));
        }
        // Copied before the call, because EncryptMany overwrites the messages in place.
        const std::vector<TBytes> plains = messages;
        // The views point into the vectors' memory, so messages must not be resized from here on.
        // The empty message gives an empty view.
        std::vector<std::span<std::uint8_t>> views(messages.begin(), messages.end());
        cipher.EncryptMany(views);
        for (std::size_t i = 0; i < messages.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(messages[i], ReferenceCtsEncrypt(password, plains[i]));
        }
    }
}

// Ciphers and modes outside the AES instructions' path take the messages one at a time.
TEST(VDBCryptoRoundTrip, ManyMessagesOfEveryOtherCipherAndMode)
{
    const std::vector<TVDBCryptoInfo> infos = {
        PasswordInfo(Alg::craRijndael_128, Mode::acmCTS, "pw"),
        PasswordInfo(Alg::craTwofish_256, Mode::acmCTS, "pw"),
        PasswordInfo(Alg::craRijndael_256, Mode::acmCBC, "pw"),
        PasswordInfo(Alg::craBlowfish, Mode::acmOFB8, "pw"),
    };
    for (const TVDBCryptoInfo& info : infos) {
        SCOPED_TRACE(int{info.CryptoAlgorithm} * 100 + info.CryptoMode);
        TVDBCipher cipher(info);
        // Nine messages of one size with a shorter one in the middle, so the batch is not uniform.
        std::vector<TBytes> messages(9, Pattern(4096 + 3));
        messages[4] = Pattern(77);
        std::vector<std::span<std::uint8_t>> views(messages.begin(), messages.end());
        cipher.EncryptMany(views);
        // The single-message path supplies the expected value here, since the reference covers
        // just AES-256 in CTS mode.
        EXPECT_EQ(messages[0], Encrypted(info, Pattern(4096 + 3)));
        // Equal plain texts at the two ends of the batch must give equal cipher texts: the
        // position has no influence.
        EXPECT_EQ(messages[8], messages[0]);
        EXPECT_EQ(messages[4], Encrypted(info, Pattern(77)));
    }
    TVDBCipher none(PasswordInfo(Alg::craNone, Mode::acmCTS, "pw"));
    TBytes clear = Pattern(64);
    const std::span<std::uint8_t> view(clear);
    // Builds a list of one view from its address and a count. Without a cipher the bytes must stay
    // as they are.
    none.EncryptMany({&view, 1});
    EXPECT_EQ(clear, Pattern(64));
}

// The chaining is F ^= C, not CBC's F = C: two equal blocks show the difference.
TEST(VDBCryptoCTS, RegisterAccumulatesCipherBlocks)
{
    const TVDBCryptoInfo cts = PasswordInfo(Alg::craRijndael_256, Mode::acmCTS, "pw");
    const TVDBCryptoInfo cbc = PasswordInfo(Alg::craRijndael_256, Mode::acmCBC, "pw");
    // Three equal blocks. In CBC the second one is E(P ^ C0), in CTS it is E(P ^ IV ^ C0), so they
    // part from the second block on.
    const TBytes plain(48, 0x5A);
    const TBytes a = Encrypted(cts, plain);
    const TBytes b = Encrypted(cbc, plain);
    // Holds only because both modes derive the same IV from the key.
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 16, b.begin())); // both start with E(P0 ^ IV)
    EXPECT_NE(a, b);
}

// Each message starts again from the same IV, so a page can be enciphered or read on its own, in
// any order. The price is that equal pages look equal on disk.
TEST(VDBCryptoCTS, EqualPagesEncipherEqualAndCipherKeepsNoState)
{
    TVDBCipher cipher(PasswordInfo(Alg::craRijndael_256, Mode::acmCTS, "vault password"));
    ASSERT_TRUE(cipher.Active());
    TBytes first = Pattern(4096);
    TBytes second = Pattern(4096);
    cipher.Encrypt(first);
    cipher.Encrypt(second);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, Pattern(4096));
    // A cipher built afresh from the same parameters must agree with the one already used twice.
    EXPECT_EQ(first,
              Encrypted(PasswordInfo(Alg::craRijndael_256, Mode::acmCTS, "vault password"), Pattern(4096)));
    cipher.Decrypt(first);
    EXPECT_EQ(first, Pattern(4096));
}

// Ten ciphers, eight modes, two kinds of key and six sizes make 960 round trips. They prove that
// decryption reverses encryption, not that the cipher text is the right one; the known answers
// cover that for some of the pairs.
TEST(VDBCryptoRoundTrip, EverySupportedCipherAndMode)
{
    const Alg algs[] = {Alg::craRijndael_128, Alg::craRijndael_256, Alg::craBlowfish,
                        Alg::craTwofish_128,  Alg::craTwofish_256,  Alg::craSquare,
                        Alg::craDES_Single_8, Alg::craDES_Double_8, Alg::craDES_Triple_8,
                        Alg::craDES_Triple_24};
    const Mode modes[] = {Mode::acmCTS, Mode::acmCBC,  Mode::acmCFB,  Mode::acmOFB,
                          Mode::acmECB, Mode::acmCFB8, Mode::acmOFB8, Mode::acmCFS8};
    // Covers the empty message, lengths below the block size of every cipher here, a length
    // without a tail, one with a tail, and a full page.
    const std::size_t sizes[] = {0, 1, 5, 16, 21, 4096};
    for (Alg alg : algs) {
        for (Mode mode : modes) {
            for (const bool withPassword : {true, false}) {
                // The 56 raw bytes are more than the AES and DES keys take, so fitting the key is
                // exercised as well.
                const TVDBCryptoInfo info =
                    withPassword ? PasswordInfo(alg, mode, "p4ssw0rd") : RawKeyInfo(alg, mode, Pattern(56));
                TVDBCipher cipher(info);
                for (std::size_t size : sizes) {
                    SCOPED_TRACE(testing::Message()
                                 << "alg " << static_cast<int>(alg) << " mode " << static_cast<int>(mode)
                                 << " size " << size << (withPassword ? " password" : " raw key"));
                    const TBytes plain = Pattern(size);
                    TBytes data = plain;
                    cipher.Encrypt(data);
                    // A very short message may encipher to itself by chance, one byte in about 1
                    // of 256 cases. From five bytes on that is too unlikely to matter.
                    if (size >= 5) {
                        EXPECT_NE(data, plain);
                    }
                    cipher.Decrypt(data);
                    EXPECT_EQ(data, plain);
                }
            }
        }
    }
}

// A round trip cannot show that two modes are the same, so the cipher texts are compared. 21 bytes
// include a part that fills no block.
TEST(VDBCryptoRoundTrip, CFS8IsOFB8)
{
    const TBytes plain = Pattern(21);
    EXPECT_EQ(Encrypted(PasswordInfo(Alg::craRijndael_256, Mode::acmCFS8, "x"), plain),
              Encrypted(PasswordInfo(Alg::craRijndael_256, Mode::acmOFB8, "x"), plain));
}

TEST(VDBCryptoRoundTrip, NoCipherLeavesBytesAlone)
{
    TVDBCryptoInfo info = PasswordInfo(Alg::craNone, Mode::acmCTS, "ignored");
    info.CryptoMode = 200; // the mode of a file without a cipher is not looked at
    TVDBCipher cipher(info);
    // Active lets a caller ask whether the cipher changes anything; Encrypt may be called in
    // either case.
    EXPECT_FALSE(cipher.Active());
    TBytes data = Pattern(100);
    cipher.Encrypt(data);
    EXPECT_EQ(data, Pattern(100));
    EXPECT_EQ(Decrypted(info, Pattern(21)), Pattern(21));
}

// Both directions and MakeCryptoHeader have to refuse bad codes in the same way. The row with 200
// for both shows that the cipher is checked before the mode, as it reports 10027.
TEST(VDBCryptoErrors, UnknownCipherAndModeCodes)
{
    struct Case
    {
        std::uint8_t alg;
        std::uint8_t mode;
        std::int32_t code;
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {13, 0, 10027, "Error - unknown crypto algorithm = 13 - Native error: 10027"},
        {255, 0, 10027, "Error - unknown crypto algorithm = 255 - Native error: 10027"},
        {9, 0, 10027, "Error - unknown crypto algorithm = 9 - Native error: 10027"},
        {11, 0, 10027, "Error - unknown crypto algorithm = 11 - Native error: 10027"},
        {200, 200, 10027, "Error - unknown crypto algorithm = 200 - Native error: 10027"},
        {2, 9, 10028, "Error - unknown crypto mode = 9 - Native error: 10028"},
        {2, 4, 10028, "Error - unknown crypto mode = 4 - Native error: 10028"},
        {1, 255, 10028, "Error - unknown crypto mode = 255 - Native error: 10028"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The valid codes are replaced at once by those of the case, which may have no enumerator.
        TVDBCryptoInfo info = PasswordInfo(Alg::craNone, Mode::acmCTS, "pw");
        info.CryptoAlgorithm = c.alg;
        info.CryptoMode = c.mode;
        TBytes data = Pattern(32);
        ExpectVDBError([&] { EncryptBuffer(info, data); }, c.code, c.message);
        ExpectVDBError([&] { DecryptBuffer(info, data); }, c.code, c.message);
        // The refusal must come before the first byte is changed, as the buffer is worked on in
        // place.
        EXPECT_EQ(data, Pattern(32));
        TVDBCryptoHeader header;
        // A value that no successful call would leave here, so a partly written header is noticed.
        header.CryptoAlgorithm = 77;
        ExpectVDBError([&] { MakeCryptoHeader(info, header); }, c.code, c.message);
        EXPECT_EQ(header.CryptoAlgorithm, 77); // untouched on failure
    }
}

TEST(VDBCryptoHeader, MadeHeaderOpensWithItsPasswordOnly)
{
    const TVDBCryptoInfo info = PasswordInfo(Alg::craRijndael_256, Mode::acmCTS, "Geheim!1");
    TVDBCryptoHeader first;
    TVDBCryptoHeader second;
    MakeCryptoHeader(info, first);
    MakeCryptoHeader(info, second);
    // The control block is filled anew for each header, so two files with the same password do not
    // show it.
    EXPECT_NE(first.ControlBlock, second.ControlBlock);
    for (const TVDBCryptoHeader* header : {&first, &second}) {
        EXPECT_EQ(header->CryptoAlgorithm, 2);
        EXPECT_EQ(header->CryptoMode, 0);
        EXPECT_EQ(header->CryptoAskPassword, 1);
        EXPECT_EQ(header->Reserved, (std::array<std::uint8_t, 5>{}));
        // A copy, because decryption works in place and the header is still needed below.
        TBytes block(header->ControlBlock.begin(), header->ControlBlock.end());
        DecryptBuffer(info, block);
        // The stored checksum belongs to the deciphered block. This is how a password is tested: a
        // wrong one yields other bytes and, but for a chance of about 1 in 2^32, another checksum.
        EXPECT_EQ(ControlBlockCRC32(0, block), header->ControlBlockCRC);
        EXPECT_TRUE(CheckCryptoHeader(*header, info));
        // Another case, a character less, a trailing blank and something unrelated: the password
        // is compared exactly, with no trimming or folding.
        for (const char* wrong : {"geheim!1", "Geheim!", "Geheim!1 ", "x"}) {
            SCOPED_TRACE(wrong);
            EXPECT_FALSE(CheckCryptoHeader(*header, PasswordInfo(Alg::craRijndael_256, Mode::acmCTS, wrong)));
        }
    }
    // Cipher and mode come from the header, not from the caller.
    EXPECT_TRUE(CheckCryptoHeader(first, PasswordInfo(Alg::craBlowfish, Mode::acmOFB, "Geheim!1")));
    // With craNone from the caller the check passes whatever the password is, so a true result
    // proves a matching password only when the caller names a cipher.
    EXPECT_TRUE(CheckCryptoHeader(first, PasswordInfo(Alg::craNone, Mode::acmCTS, "anything")));
}

TEST(VDBCryptoHeader, RawKeyHeaderDoesNotAskForPassword)
{
    const TVDBCryptoInfo info = RawKeyInfo(Alg::craRijndael_256, Mode::acmCTS, Pattern(32));
    TVDBCryptoHeader header;
    MakeCryptoHeader(info, header);
    // Follows from the empty password; a header made with a password has 1 here.
    EXPECT_EQ(header.CryptoAskPassword, 0);
    EXPECT_TRUE(CheckCryptoHeader(header, info));
    TBytes otherKey = Pattern(32);
    // Flips one bit in the last key byte, which shows that the key counts up to its end.
    otherKey[31] ^= 1;
    EXPECT_FALSE(CheckCryptoHeader(header, RawKeyInfo(Alg::craRijndael_256, Mode::acmCTS, otherKey)));
}

TEST(VDBCryptoHeader, NoCipherRecordIsAllZero)
{
    TVDBCryptoHeader header;
    // Starts from a used record, so the test fails if MakeCryptoHeader returns early and leaves
    // old values behind.
    header.ControlBlock.fill(0xEE);
    header.CryptoMode = 3;
    MakeCryptoHeader(PasswordInfo(Alg::craNone, Mode::acmOFB, "pw"), header);
    std::array<std::uint8_t, TVDBCryptoHeader::kSize> bytes;
    // Filled with something other than zero, so a byte that Encode skips would be seen.
    bytes.fill(0xCC);
    header.Encode(bytes);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, TVDBCryptoHeader::kSize>{}));
    // A record without a cipher has nothing to verify and accepts any parameters.
    EXPECT_TRUE(CheckCryptoHeader(header, PasswordInfo(Alg::craRijndael_256, Mode::acmCTS, "pw")));
}

TEST(VDBCryptoHeader, EncodeDecodeRoundTripAndOffsets)
{
    TVDBCryptoHeader header;
    for (std::size_t i = 0; i < header.ControlBlock.size(); ++i) {
        // Counts down from 255 to 0, so both the order and the two ends of the block can be
        // checked by position.
        header.ControlBlock[i] = static_cast<std::uint8_t>(255 - i);
    }
    header.ControlBlockCRC = 0x11223344;
    header.CryptoAlgorithm = 5;
    header.CryptoMode = 7;
    header.CryptoAskPassword = 1;
    header.Reserved = {9, 8, 7, 6, 5};
    std::array<std::uint8_t, TVDBCryptoHeader::kSize> bytes{};
    header.Encode(bytes);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[255], 0);
    // Behind the 256 block bytes come the checksum with its low byte first, then cipher, mode,
    // password flag and five reserved bytes: 256 + 4 + 3 + 5 = 268.
    EXPECT_EQ(TBytes(bytes.begin() + 256, bytes.end()), Hex("44332211 05 07 01 0908070605"));
    const TVDBCryptoHeader back = TVDBCryptoHeader::Decode(bytes);
    EXPECT_EQ(back.ControlBlock, header.ControlBlock);
    EXPECT_EQ(back.ControlBlockCRC, header.ControlBlockCRC);
    EXPECT_EQ(back.CryptoAlgorithm, 5);
    EXPECT_EQ(back.CryptoMode, 7);
    EXPECT_EQ(back.CryptoAskPassword, 1);
    EXPECT_EQ(back.Reserved, header.Reserved);
}

// The example record of the format description decodes and opens with its password.
TEST(VDBCryptoHeader, FormatDocumentExample)
{
    const std::string doc = ReadSourceFile("engine/storage/VDBCrypto.format.md");
    const std::size_t begin = doc.find("```hex\n");
    // Also catches an unreadable document, which arrives as an empty string.
    ASSERT_NE(begin, std::string::npos);
    // The opening fence is seven characters long including its line break. Searching from behind
    // it keeps it from being found as its own end.
    const std::size_t end = doc.find("```", begin + 7);
    ASSERT_NE(end, std::string::npos);
    TBytes bytes;
    std::istringstream lines(doc.substr(begin + 7, end - begin - 7));
    for (std::string line; std::getline(lines, line);) {
        // substr throws if its start lies beyond the end, so a line shorter than four characters
        // is cut at its own length and adds no bytes.
        const TBytes row = Hex(line.substr(std::min<std::size_t>(line.size(), 4))); // drop the offset
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    // Has to stop the test on a mismatch, since the fixed-size view below reads 268 bytes whatever
    // the vector holds.
    ASSERT_EQ(bytes.size(), TVDBCryptoHeader::kSize);
    const TVDBCryptoHeader header =
        TVDBCryptoHeader::Decode(std::span<const std::uint8_t, 268>(bytes.data(), 268));
    EXPECT_EQ(header.ControlBlockCRC, 0x2493092BU);
    EXPECT_EQ(header.CryptoAlgorithm, 2);
    EXPECT_EQ(header.CryptoMode, 0);
    EXPECT_EQ(header.CryptoAskPassword, 1);
    const TVDBCryptoInfo info = PasswordInfo(Alg::craRijndael_256, Mode::acmCTS, "vault");
    EXPECT_TRUE(CheckCryptoHeader(header, info));
    EXPECT_FALSE(CheckCryptoHeader(header, PasswordInfo(Alg::craRijndael_256, Mode::acmCTS, "Vault")));
    TBytes block(header.ControlBlock.begin(), header.ControlBlock.end());
    DecryptBuffer(info, block);
    // The example's control block is the plain sequence 00 to FF, so the deciphered bytes can be
    // compared one by one and not just by checksum.
    TBytes counting(256);
    for (std::size_t i = 0; i < counting.size(); ++i) {
        counting[i] = static_cast<std::uint8_t>(i);
    }
    EXPECT_EQ(block, counting);
}

TEST(VDBCryptoSecrets, InfoWipesKeyIVAndPasswordWhenDestroyed)
{
    // The object is built inside this array, which outlives it, so the bytes it leaves behind can
    // be searched after the destructor.
    alignas(TVDBCryptoInfo) std::uint8_t storage[sizeof(TVDBCryptoInfo)];
    auto* info = new (storage) TVDBCryptoInfo; // NOLINT: placement into a buffer the test inspects
    info->KeyInfo.Key.fill(0xA5);
    info->InitVector.fill(0x5A);
    // A text this short is stored within the string object by the common standard libraries; a
    // longer one would lie on the heap, outside the searched array.
    info->Password = "short"; // kept inside the object
    // An object made by placement new is not destroyed automatically, so the destructor is called
    // by hand and the memory stays.
    info->~TVDBCryptoInfo();
    const std::uint8_t* begin = storage;
    const std::uint8_t* end = storage + sizeof storage;
    const std::uint8_t keyRun[] = {0xA5, 0xA5, 0xA5, 0xA5};
    // search returns end when the run does not occur.
    EXPECT_EQ(std::search(begin, end, std::begin(keyRun), std::end(keyRun)), end);
    const std::uint8_t ivRun[] = {0x5A, 0x5A, 0x5A, 0x5A}; // a run: single bytes may be part of a pointer
    EXPECT_EQ(std::search(begin, end, std::begin(ivRun), std::end(ivRun)), end);
    const std::string secret = "short";
    EXPECT_EQ(std::search(begin, end, secret.begin(), secret.end()), end);
}

TEST(VDBCryptoSecrets, CopyAssignmentKeepsParameters)
{
    // Starts with a longer password than the source, so remains of the old one would show in the
    // comparison.
    TVDBCryptoInfo target =
        PasswordInfo(Alg::craBlowfish, Mode::acmOFB, "a much longer password than before");
    const TVDBCryptoInfo source = PasswordInfo(Alg::craRijndael_256, Mode::acmCTS, "pw");
    target = source;
    EXPECT_EQ(target.Password, "pw");
    EXPECT_EQ(target.CryptoAlgorithm, 2);
    EXPECT_EQ(target.CryptoMode, 0);
    // Goes through a reference, so the assignment gets the same object on both sides. An operator
    // that wipes its target before copying would lose the password here.
    const TVDBCryptoInfo& alias = target;
    target = alias; // self-assignment keeps the password
    EXPECT_EQ(target.Password, "pw");
}

// With 64 random bytes, an all-zero buffer or two equal ones is practically impossible, so a
// failure means that the buffer was not filled or the sequence repeats.
TEST(VDBCryptoRandom, FillsWithFreshBytes)
{
    TBytes a(64, 0);
    TBytes b(64, 0);
    VDBRandomBytes(a);
    VDBRandomBytes(b);
    EXPECT_NE(a, TBytes(64, 0));
    EXPECT_NE(a, b);
}
