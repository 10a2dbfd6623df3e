// B-tree index costs: page reads and time of a point lookup from 1,000 to 1,000,000 rows, bulk inserts of
// 100,000 keys in key order and in random order, and a point lookup through the enciphered page cache.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <unistd.h>

#include "engine/storage/VDBBTree.h"
#include "engine/storage/VDBBTreeCursor.h"
#include "engine/storage/VDBCacheBTreePageStore.h"
#include "engine/storage/VDBDiskDatabaseData.h"
#include "engine/storage/VDBMemoryBTreePageStore.h"

namespace {

// Keys like the vault's record keys: one 25-character field, 27 key bytes.
TVDBBTreeKeyRef RecordKeyLayout()
{
    TVDBBTreeKeyRef keyRef;
    keyRef.AddPart(0, TVDBBaseFieldType::bftChar, 1, 26, false, false);
    return keyRef;
}

std::vector<std::uint8_t> RecordKey(const TVDBBTreeKeyRef& keyRef, std::uint32_t n)
{
    char text[32];
    std::snprintf(text, sizeof text, "20261231%09u_user", n);
    TVDBVariant v(TVDBBaseFieldType::bftChar);
    v.SetAsString(text);
    std::vector<std::uint8_t> key = keyRef.EmptyKey();
    keyRef.SetPartValue(key, 0, v);
    return key;
}

TVDBIndexReference Ref(std::uint32_t n)
{
    return {static_cast<std::uint8_t>(n),
            static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 24),
            0,
            0};
}

// A unique index of n keys 0, 2, 4, ... in memory pages; the keys are kept for lookups.
struct TTree
{
    explicit TTree(std::uint32_t n) : KeyRef(RecordKeyLayout()), Index(Store, KeyRef, kBTreeNoPage, true)
    {
        for (std::uint32_t i = 0; i < n; ++i) {
            Keys.push_back(RecordKey(KeyRef, 2 * i));
            Index.Insert(Keys.back(), Ref(i));
        }
        std::shuffle(Keys.begin(), Keys.end(), std::mt19937(1));
        for (const auto& k : Keys) {
            Flat.insert(Flat.end(), k.begin(), k.end());
        }
        Keys.clear();
    }
    // Key i of the shuffled lookup order, from one contiguous buffer.
    [[nodiscard]] std::span<const std::uint8_t> Key(std::size_t i) const
    {
        const std::size_t size = KeyRef.KeySize();
        return std::span(Flat).subspan(i % (Flat.size() / size) * size, size);
    }
    TVDBMemoryBTreePageStore Store;
    TVDBBTreeKeyRef KeyRef;
    TVDBBTreeIndex Index;
    std::vector<std::vector<std::uint8_t>> Keys;
    std::vector<std::uint8_t> Flat;
};

std::map<std::int64_t, double>& LookupTimes()
{
    static std::map<std::int64_t, double> times;
    return times;
}

} // namespace

// Point lookups of present keys in random order. Counters: page reads per lookup against the tree's
// depth, and the time per lookup relative to the 1,000-row tree (flat within 2x is the goal).
static void BM_PointLookup(benchmark::State& state)
{
    static std::map<std::int64_t, std::unique_ptr<TTree>> trees;
    auto& tree = trees[state.range(0)];
    if (!tree) {
        tree = std::make_unique<TTree>(static_cast<std::uint32_t>(state.range(0)));
    }
    const std::int32_t depth = tree->Index.Verify().Depth;
    tree->Store.ResetCounters();
    std::size_t i = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree->Index.Contains(tree->Key(i++)));
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double lookups = static_cast<double>(state.iterations());
    const double reads = static_cast<double>(tree->Store.ReadCount()) / lookups;
    state.counters["depth"] = depth;
    state.counters["reads_per_lookup"] = reads;
    state.counters["reads_vs_depth"] = reads / depth;
    LookupTimes()[state.range(0)] = ns / lookups;
    if (const auto base = LookupTimes().find(1000); base != LookupTimes().end()) {
        state.counters["time_vs_1000_rows"] = ns / lookups / base->second;
    }
}
BENCHMARK(BM_PointLookup)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kNanosecond);

// Each iteration builds an index of 100,000 keys, in key order or shuffled.
static void BulkInsert(benchmark::State& state, bool shuffled)
{
    const TVDBBTreeKeyRef keyRef = RecordKeyLayout();
    std::vector<std::vector<std::uint8_t>> keys;
    for (std::uint32_t i = 0; i < 100000; ++i) {
        keys.push_back(RecordKey(keyRef, i));
    }
    if (shuffled) {
        std::shuffle(keys.begin(), keys.end(), std::mt19937(2));
    }
    std::int64_t pages = 0;
    for (auto _ : state) {
        TVDBMemoryBTreePageStore store;
        TVDBBTreeIndex index(store, keyRef, kBTreeNoPage, true);
        for (std::uint32_t i = 0; i < keys.size(); ++i) {
            index.Insert(keys[i], Ref(i));
        }
        pages = static_cast<std::int64_t>(store.AllocatedPageCount());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
    state.counters["pages"] = static_cast<double>(pages);
}

static void BM_BulkInsertKeyOrder(benchmark::State& state)
{
    BulkInsert(state, false);
}
BENCHMARK(BM_BulkInsertKeyOrder)->Unit(benchmark::kMillisecond);

static void BM_BulkInsertRandomOrder(benchmark::State& state)
{
    BulkInsert(state, true);
}
BENCHMARK(BM_BulkInsertRandomOrder)->Unit(benchmark::kMillisecond);

// The same lookup through the page cache of an enciphered database file (pages cached after the first
// pass): the cost of pinning pages.
static void BM_PointLookupThroughCache(benchmark::State& state)
{
    TVDBCryptoInfo crypto;
    crypto.Password = "bench";
    crypto.CryptoAlgorithm = static_cast<std::uint8_t>(TVDBCryptoAlgorithm::craRijndael_256);
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("zenta_btree_bench_" + std::to_string(::getpid()) + ".vdb"))
                                 .string();
    TVDBDiskDatabaseData::CreateDatabase(path, TVDBCreateOptions{}, crypto);
    {
        TVDBDiskDatabaseData db(path);
        const std::int32_t session = db.ConnectSession(crypto, {});
        TVDBDiskPageManager& pm = db.PageManager();
        const TVDBBTreeKeyRef keyRef = RecordKeyLayout();
        TVDBCacheBTreePageStore store(pm.Cache(), pm, session, 1);
        TVDBBTreeIndex index(store, keyRef, kBTreeNoPage, true);
        std::vector<std::vector<std::uint8_t>> keys;
        for (std::uint32_t i = 0; i < 100000; ++i) {
            keys.push_back(RecordKey(keyRef, i));
            index.Insert(keys.back(), Ref(i));
        }
        pm.Cache().ApplyChanges(1, TVDBDBStateType::dbstTableMetaData, 1);
        std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
        std::size_t i = 0;
        for (auto _ : state) {
            benchmark::DoNotOptimize(index.Contains(keys[i++ % keys.size()]));
        }
        db.DisconnectSession(session);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_PointLookupThroughCache)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
