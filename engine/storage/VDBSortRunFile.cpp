// The temporary file of a sort.
#include "engine/storage/VDBSortRunFile.h"

#include <array>

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include "engine/storage/VDBCrypto.h"
#include "engine/storage/VDBSecure.h"

// AES-256-CTR under a random key and an 8-byte random nonce (the counter block: nonce, then the 64-bit
// number of the 16-byte block, big-endian); the key schedule is wiped by the library's secure blocks.
class TVDBSortRunFile::TCipher
{
public:
    TCipher()
    {
        std::array<std::uint8_t, 32> key{};
        VDBRandomBytes(key);
        VDBRandomBytes(FNonce);
        FAes.SetKey(key.data(), key.size());
        VDBSecureZero(key.data(), key.size());
    }
    // XORs the key stream of the byte position pos onward into bytes (pos a multiple of 16).
    void Apply(std::uint64_t pos, std::span<std::uint8_t> bytes) const
    {
        std::array<std::uint8_t, 16> counter = FNonce;
        std::uint64_t block = pos / CryptoPP::AES::BLOCKSIZE;
        for (std::size_t i = 0; i < 8; ++i) {
            counter[15 - i] = static_cast<std::uint8_t>(block >> (8 * i));
        }
        CryptoPP::CTR_Mode_ExternalCipher::Encryption ctr(FAes, counter.data());
        ctr.ProcessData(bytes.data(), bytes.data(), bytes.size());
        VDBSecureZero(counter.data(), counter.size());
    }

private:
    mutable CryptoPP::AES::Encryption FAes; // the mode object takes it as non-const
    std::array<std::uint8_t, 16> FNonce{};
};

TVDBSortRunFile::TVDBSortRunFile(std::string databaseFile, bool encipher)
    : FFile(std::move(databaseFile), kChunkSize, "a sort", "-sort"),
      FCipher(encipher ? std::make_unique<TCipher>() : nullptr)
{
}

TVDBSortRunFile::~TVDBSortRunFile() = default;

void TVDBSortRunFile::Apply(std::int64_t no, std::span<std::uint8_t> chunk) const
{
    if (FCipher != nullptr) {
        FCipher->Apply(static_cast<std::uint64_t>(no) * kChunkSize, chunk);
    }
}

void TVDBSortRunFile::WriteChunk(std::int64_t no, std::span<std::uint8_t> chunk)
{
    Apply(no, chunk);
    FFile.Write(no, chunk);
}

void TVDBSortRunFile::ReadChunk(std::int64_t no, std::span<std::uint8_t> chunk) const
{
    FFile.Read(no, chunk);
    Apply(no, chunk);
}
