// Page enciphering against raw Crypto++ AES-256 on 4096-byte pages; prints the speed ratios at the end.
#include <benchmark/benchmark.h>
#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/storage/VDBCrypto.h"

namespace {

constexpr std::size_t kPageSize = 4096;

TVDBCryptoInfo VaultInfo()
{
    TVDBCryptoInfo info;
    info.CryptoAlgorithm = static_cast<std::uint8_t>(TVDBCryptoAlgorithm::craRijndael_256);
    info.CryptoMode = static_cast<std::uint8_t>(TVDBCryptoMode::acmCTS);
    info.Password = "bench password";
    return info;
}

std::vector<std::uint8_t> Page()
{
    std::vector<std::uint8_t> page(kPageSize);
    VDBRandomBytes(page);
    return page;
}

// Runs one step per iteration over a 4096-byte page of random bytes and counts the bytes.
template <class TStep> void RunPages(benchmark::State& state, TStep step)
{
    std::vector<std::uint8_t> page = Page();
    for (auto _ : state) {
        step(page);
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPageSize));
}

const CryptoPP::byte kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const CryptoPP::byte kIV[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

void BM_PageDecrypt(benchmark::State& state)
{
    TVDBCipher cipher(VaultInfo());
    RunPages(state, [&](std::vector<std::uint8_t>& page) { cipher.Decrypt(page); });
}

void BM_RawEcbDecrypt(benchmark::State& state)
{
    CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption ecb(kKey, sizeof kKey);
    RunPages(state, [&](std::vector<std::uint8_t>& page) {
        ecb.ProcessData(page.data(), page.data(), page.size());
    });
}

void BM_PageEncrypt(benchmark::State& state)
{
    TVDBCipher cipher(VaultInfo());
    RunPages(state, [&](std::vector<std::uint8_t>& page) { cipher.Encrypt(page); });
}

void BM_RawCbcEncrypt(benchmark::State& state)
{
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption cbc(kKey, sizeof kKey, kIV);
    RunPages(state, [&](std::vector<std::uint8_t>& page) {
        cbc.Resynchronize(kIV);
        cbc.ProcessData(page.data(), page.data(), page.size());
    });
}

// What keying every page would cost: a fresh cipher (digest, key schedule, IV) per page.
void BM_PageEncryptFreshKey(benchmark::State& state)
{
    const TVDBCryptoInfo info = VaultInfo();
    RunPages(state, [&](std::vector<std::uint8_t>& page) { EncryptBuffer(info, page); });
}

BENCHMARK(BM_PageDecrypt);
BENCHMARK(BM_RawEcbDecrypt);
BENCHMARK(BM_PageEncrypt);
BENCHMARK(BM_RawCbcEncrypt);
BENCHMARK(BM_PageEncryptFreshKey);

// Keeps the time per page of every run so the ratios can be printed after the table.
class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                FTimes[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatio(const char* ours, const char* raw, const char* label, double target) const
    {
        const auto o = FTimes.find(ours);
        const auto r = FTimes.find(raw);
        if (o == FTimes.end() || r == FTimes.end() || o->second <= 0) {
            return;
        }
        const double ratio = r->second / o->second;
        std::printf("%-44s %5.2f (target >= %.1f)%s\n", label, ratio, target,
                    ratio >= target ? "" : "  BELOW TARGET");
    }

private:
    std::map<std::string, double> FTimes;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nSpeed ratios on %zu-byte pages:\n", kPageSize);
    reporter.PrintRatio("BM_PageDecrypt", "BM_RawEcbDecrypt", "page decryption / AES-256-ECB decryption",
                        0.6);
    reporter.PrintRatio("BM_PageEncrypt", "BM_RawCbcEncrypt", "page encryption / AES-256-CBC encryption",
                        0.8);
    benchmark::Shutdown();
    return 0;
}
