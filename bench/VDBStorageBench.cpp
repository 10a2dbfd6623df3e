// Page cache and open costs of an enciphered database.
#include <benchmark/benchmark.h>
#include <filesystem>
#include <unistd.h>

#include "engine/storage/VDBCache.h"
#include "engine/storage/VDBDiskDatabaseData.h"

namespace {

// Measures reaching data pages of an AES-256 enciphered file in three situations: page already
// cached, cache emptied before each access, and database opened from scratch. Each benchmark
// creates its own TBenchDatabase, which writes the file, remembers its page numbers and closes it
// again. The benchmark then opens the file anew with the same password and pins pages through the
// cache.
TVDBCryptoInfo Aes256()
{
    TVDBCryptoInfo info;
    info.Password = "bench";
    info.CryptoAlgorithm = static_cast<std::uint8_t>(TVDBCryptoAlgorithm::craRijndael_256);
    return info;
}

// A database with 256 data pages, removed when the benchmark ends.
class TBenchDatabase
{
public:
    TBenchDatabase()
        : FPath((std::filesystem::temp_directory_path() /
                 ("zenta_bench_" + std::to_string(::getpid()) + ".vdb"))
                    .string())
    {
        TVDBDiskDatabaseData::CreateDatabase(FPath, TVDBCreateOptions{}, Aes256());
        TVDBDiskDatabaseData db(FPath);
        const std::int32_t session = db.ConnectSession(Aes256(), {});
        TVDBCache& cache = db.PageManager().Cache();
        for (int i = 0; i < 256; ++i) {
            // The pin lasts for one pass, so each page is released before the next is added.
            const TVDBPagePin pin(cache, cache.AddPage(session, 0, TVDBDBStateType::dbstData));
            FPages.push_back(pin->FPageNo);
        }
        // Has to happen before the session ends: the benchmarks reopen the file and request these
        // pages by number.
        cache.ApplyChanges(0, TVDBDBStateType::dbstNone, 0);
        db.DisconnectSession(session);
    }
    ~TBenchDatabase() { std::filesystem::remove(FPath); }

    std::string FPath;
    std::vector<std::int32_t> FPages;
};

// Asks for the same state type under which the constructor added the pages.
TVDBPageRequest ReadData()
{
    TVDBPageRequest r;
    r.StateType = TVDBDBStateType::dbstData;
    return r;
}

} // namespace

static void BM_CacheHit(benchmark::State& state)
{
    // Declared before db, so it is destroyed after it and the file is removed only once the
    // database is closed.
    TBenchDatabase file;
    TVDBDiskDatabaseData db(file.FPath);
    const std::int32_t session = db.ConnectSession(Aes256(), {});
    TVDBCache& cache = db.PageManager().Cache();
    std::size_t i = 0;
    for (auto _ : state) {
        // Cycles through the 256 pages; iteration 300 takes index 44. Only repeat visits can be
        // hits, so the first round also pays for loading.
        const TVDBPagePin pin(cache, session, file.FPages[i++ % file.FPages.size()], ReadData());
        benchmark::DoNotOptimize(pin->Data().data());
    }
    db.DisconnectSession(session);
}
BENCHMARK(BM_CacheHit);

static void BM_CacheMissDeciphers(benchmark::State& state)
{
    TBenchDatabase file;
    TVDBDiskDatabaseData db(file.FPath);
    const std::int32_t session = db.ConnectSession(Aes256(), {});
    TVDBCache& cache = db.PageManager().Cache();
    for (auto _ : state) {
        // The previous iteration's pin is already released here, so the page is not in use when
        // the cache is emptied. The clearing itself is included in the time.
        cache.ClearCache();
        const TVDBPagePin pin(cache, session, file.FPages[0], ReadData());
        benchmark::DoNotOptimize(pin->Data().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4096);
    db.DisconnectSession(session);
}
BENCHMARK(BM_CacheMissDeciphers);

static void BM_ColdOpen(benchmark::State& state)
{
    TBenchDatabase file;
    for (auto _ : state) {
        TVDBDiskDatabaseData db(file.FPath);
        // The inner call connects first and hands its session number straight to the disconnect.
        // Opening, connecting, disconnecting and closing are all timed.
        db.DisconnectSession(db.ConnectSession(Aes256(), {}));
    }
}
BENCHMARK(BM_ColdOpen);

BENCHMARK_MAIN();
