// Table locks under load: small transactions (one row and its commit) with 1, 2 and 4 writers, each with
// its own session, on one table of a file opened shared; and record reads by 1, 2 and 4 readers, alone
// and while a writer keeps a change of the table running (readers take S, which neither blocks).
#include <atomic>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/storage/VDBDiskDatabaseData.h"
#include "engine/storage/VDBDiskTableData.h"
#include "engine/storage/VDBTableListFile.h"

namespace {

using A = TVDBAdvancedFieldType;

constexpr int kTransactionsPerWriter = 50;
constexpr int kReadsPerReader = 2000;
constexpr std::size_t kRows = 200;

TVDBConnectParams Shared(bool shared = true)
{
    TVDBConnectParams params;
    params.Exclusive = !shared;
    params.LockParams.RetryCount = 1000; // the application's lock parameters
    params.LockParams.Delay = 1;
    return params;
}

// A shared database file with table T of kRows rows; one session per worker.
struct TBenchFile
{
    explicit TBenchFile(bool shared = true)
        : FShared(shared), Path((std::filesystem::temp_directory_path() /
                                 ("zenta_bench_lock_" + std::to_string(::getpid()) + ".vdb"))
                                    .string())
    {
        TVDBCreateOptions options;
        options.MaxSessionCount = 16;
        TVDBDiskDatabaseData::CreateDatabase(Path, options, {});
        Database = std::make_unique<TVDBDiskDatabaseData>(Path);
        Session = Database->ConnectSession({}, Shared(FShared));
        TVDBTableMetaData meta;
        meta.FieldDefs = TVDBFieldDefs(
            {TVDBFieldDef::Make(u"K", A::aftString, 40), TVDBFieldDef::Make(u"N", A::aftInteger)});
        TVDBDiskTableData::CreateTable(Database->PageManager(), Database->TablesList(), Session, u"T", meta);
        TVDBDiskTableData table(Database->PageManager(), Database->TablesList(), u"T", Session);
        for (std::size_t i = 0; i < kRows; ++i) {
            Ids.push_back(Insert(table, Session, static_cast<int>(i)));
        }
        table.Commit(Session);
    }
    ~TBenchFile()
    {
        Database->DisconnectSession(Session);
        Database.reset();
        std::filesystem::remove(Path);
    }

    static TVDBRecordID Insert(TVDBDiskTableData& table, std::int32_t session, int n)
    {
        std::vector<std::uint8_t> record = table.NewRecord();
        TVDBVariant value;
        value.SetAsString("row " + std::to_string(n));
        VDBSetFieldValue(table.FieldDefs(), record, 0, value);
        value.SetAsInteger(n);
        VDBSetFieldValue(table.FieldDefs(), record, 1, value);
        return table.InsertRecord(record, session);
    }

    // Runs body(session, table, worker) on count threads, each with its own session and table object.
    template <typename TBody> void OnThreads(int count, TBody&& body)
    {
        std::vector<std::thread> threads;
        for (int w = 0; w < count; ++w) {
            threads.emplace_back([&, w] {
                const std::int32_t session = Database->ConnectSession({}, Shared(FShared));
                {
                    TVDBDiskTableData table(Database->PageManager(), Database->TablesList(), u"T", session);
                    body(session, table, w);
                }
                Database->DisconnectSession(session);
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }

    bool FShared;
    std::string Path;
    std::unique_ptr<TVDBDiskDatabaseData> Database;
    std::int32_t Session = -1;
    std::vector<TVDBRecordID> Ids;
};

void BM_SmallTransactions(benchmark::State& state)
{
    const int writers = static_cast<int>(state.range(0));
    TBenchFile file;
    for (auto _ : state) {
        file.OnThreads(writers, [&](std::int32_t session, TVDBDiskTableData& table, int w) {
            for (int i = 0; i < kTransactionsPerWriter; ++i) {
                (void)TBenchFile::Insert(table, session, w * 100000 + i);
                table.Commit(session);
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * writers * kTransactionsPerWriter);
    state.counters["writers"] = writers;
}
BENCHMARK(BM_SmallTransactions)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// range(1) = 1: a writer session keeps a change of the table running (it holds IRW) meanwhile;
// range(2) = 0: the file is open exclusively (thread locks only, no lock file).
void BM_Readers(benchmark::State& state)
{
    const int readers = static_cast<int>(state.range(0));
    TBenchFile file(state.range(2) != 0);
    std::unique_ptr<TVDBDiskTableData> writer;
    std::int32_t writerSession = -1;
    if (state.range(1) != 0) {
        writerSession = file.Database->ConnectSession({}, Shared(state.range(2) != 0));
        writer = std::make_unique<TVDBDiskTableData>(file.Database->PageManager(),
                                                     file.Database->TablesList(), u"T", writerSession);
        (void)TBenchFile::Insert(*writer, writerSession, -1);
    }
    for (auto _ : state) {
        file.OnThreads(readers, [&](std::int32_t session, TVDBDiskTableData& table, int w) {
            std::vector<std::uint8_t> record = table.NewRecord();
            for (int i = 0; i < kReadsPerReader; ++i) {
                table.ReadRecord(file.Ids[(static_cast<std::size_t>(w) * 31 + i) % file.Ids.size()], record,
                                 session);
            }
            benchmark::DoNotOptimize(record.data());
        });
    }
    if (writer) {
        writer->Cancel(writerSession);
        writer.reset();
        file.Database->DisconnectSession(writerSession);
    }
    state.SetItemsProcessed(state.iterations() * readers * kReadsPerReader);
    state.counters["readers"] = readers;
}
BENCHMARK(BM_Readers)
    ->Args({1, 0, 1})
    ->Args({2, 0, 1})
    ->Args({4, 0, 1})
    ->Args({4, 1, 1})
    ->Args({1, 0, 0})
    ->Args({4, 0, 0})
    ->Args({4, 1, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
