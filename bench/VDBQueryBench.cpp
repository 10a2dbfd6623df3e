// Query evaluation over in-memory tables: the entry grid's join, a key lookup, grouping and ordering.
#include <benchmark/benchmark.h>
#include <string>

#include "engine/sql/VDBLocalSQLProcessor.h"
#include "engine/sql/VDBMemoryTable.h"

namespace {

// A vault of state.range(0) entries of 10 users in 100 categories.
class TBenchVault
{
public:
    // Entry i belongs to user i % 10 and category i % 100. Entry 77, for example, is 'p77' of user
    // 'u7' in category 'c77', whose own user is also 'u7'. Category names repeat after 37, so 'c3'
    // and 'c77' are both 'Name 3'.
    explicit TBenchVault(int entries)
    {
        Processor.ExecSQL(
            "CREATE TABLE Category (CA_KEY Char(25) NOT NULL, CA_Name Char(50), OP_KEY Char(25), "
            "PRIMARY KEY (CA_KEY))");
        Processor.ExecSQL(
            "CREATE TABLE PW (PW_KEY Char(25) NOT NULL, OP_KEY Char(25) NOT NULL, CA_KEY Char(25), "
            "PW_Desc Char(100), PRIMARY KEY (PW_KEY))");
        Processor.ExecSQL("CREATE INDEX IDX_User ON PW (OP_KEY)");
        for (int i = 0; i < 100; ++i) {
            Processor.ExecSQL("INSERT INTO Category VALUES ('c" + std::to_string(i) + "', 'Name " +
                              std::to_string(i % 37) + "', 'u" + std::to_string(i % 10) + "')");
        }
        for (int i = 0; i < entries; ++i) {
            Processor.ExecSQL("INSERT INTO PW VALUES ('p" + std::to_string(i) + "', 'u" +
                              std::to_string(i % 10) + "', 'c" + std::to_string(i % 100) + "', 'Entry " +
                              std::to_string(i) + "')");
        }
    }
    TVDBMemoryDatabase Database;
    // Must stay declared after Database: members are constructed in declaration order, and this
    // initialiser needs the finished database.
    TVDBLocalSQLProcessor Processor{Database};
};

// Filling the vault stays outside the timed loop. The statement must be one that yields a result,
// because Result is dereferenced; destroying it counts towards each iteration.
void Run(benchmark::State& state, const std::string& sql)
{
    TBenchVault vault(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TVDBExecResult result = vault.Processor.ExecSQL(sql);
        benchmark::DoNotOptimize(result.Result->Cursor().GetRecordCount());
    }
}

void BM_EntryGridJoin(benchmark::State& state)
{
    // User u3 owns a tenth of the entries: 100 rows of 1000, or 1000 of 10000.
    Run(state, "SELECT PW.*, Category.CA_Name FROM PW LEFT JOIN Category ON PW.CA_KEY = Category.CA_KEY "
               "WHERE PW.OP_KEY = 'u3' ORDER BY PW_Desc");
}
void BM_KeyLookup(benchmark::State& state)
{
    Run(state, "SELECT PW_Desc FROM PW WHERE PW_KEY = 'p77'");
}
void BM_GroupAndOrder(benchmark::State& state)
{
    // Each category holds equally many entries, so all counts tie and CA_KEY decides the order.
    Run(state, "SELECT CA_KEY, COUNT(*) AS n FROM PW GROUP BY CA_KEY ORDER BY n DESC, CA_KEY");
}

BENCHMARK(BM_EntryGridJoin)->Arg(1000)->Arg(10000);
BENCHMARK(BM_KeyLookup)->Arg(1000)->Arg(10000);
BENCHMARK(BM_GroupAndOrder)->Arg(1000)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
