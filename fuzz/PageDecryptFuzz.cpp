// Page decryption with a wrong key: a page enciphered with one key, the input laid over the cipher text,
// deciphered with a key (and perhaps algorithm and mode) taken from the input, then read as a page.
#include <string>

#include "FuzzPage.h"
#include "engine/storage/VDBCrypto.h"

namespace {

TVDBCryptoInfo Info(std::string password, std::uint8_t algorithm, std::uint8_t mode)
{
    TVDBCryptoInfo info;
    info.Password = std::move(password);
    info.CryptoAlgorithm = algorithm;
    info.CryptoMode = mode;
    return info;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFuzzInput input(data, size);
    const std::uint8_t algorithm = 1 + input.U8() % 12;
    const std::uint8_t mode = input.U8() % 9;
    const std::uint8_t sizeChoice = input.U8();
    std::string wrong;
    for (std::uint8_t length = input.U8() % 16; length > 0; --length) {
        wrong.push_back(static_cast<char>(input.U8()));
    }
    const std::size_t pageSize = sizeChoice < 128 ? 1024 : 1 + sizeChoice;
    TVDBPage page(pageSize);
    page.SetInitialisedHeader();
    page.SetPageType(kPageTypeValueItems);
    FuzzAttempt([&] {
        TVDBCipher right(Info("right", algorithm, mode));
        right.Encrypt(page.Buffer());
        input.Overlay(page.Buffer());
        TVDBCipher cipher(Info(wrong, algorithm, (sizeChoice & 1) != 0 ? mode : input.U8() % 9));
        cipher.Decrypt(page.Buffer());
        FuzzReadPage(page, 1 + sizeChoice);
    });
    return 0;
}
