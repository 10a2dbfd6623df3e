// Parse time of the application's statements: lexing alone and lexing with parsing.
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

#include "engine/sql/VDBLexer.h"
#include "engine/sql/VDBSQLProcessor.h"

namespace {

// Times how the engine's SQL front end handles a fixed set of nine statements, without opening a
// database or executing anything. Statements() supplies the same texts to both the lexing and the
// parsing benchmark, so the difference between their times approximates the cost of parsing on top
// of lexing. A third benchmark times the reserved word lookup by itself on a few words. The
// statement list is built once, on the first call, and later calls return a reference to it.
const std::vector<std::string>& Statements()
{
    // Adjacent literals are joined into one statement and a comma ends it, so a lost comma would
    // silently merge two statements into one. Doubled quotes stand for one quote inside a text:
    // 'Bank ''Main''' is the value Bank 'Main'.
    static const std::vector<std::string> statements = {
        "SELECT PW.*, Category.CA_Name FROM PW LEFT JOIN Category ON PW.CA_KEY = Category.CA_KEY WHERE "
        "PW.OP_KEY = "
        "'20261224103000123_Anna' AND PW.CA_KEY = '20261224103000999_Anna'",
        "SELECT PW.*, Category.CA_Name FROM PW LEFT JOIN Category ON PW.CA_KEY = Category.CA_KEY WHERE "
        "PW.OP_KEY = "
        "'20261224103000123_Anna' AND PW.PW_Expiration = 1 AND PW.PW_RememberExpireDate > 0 AND "
        "(PW.PW_ExpirationDate - PW.PW_RememberExpireDate) <= CURRENT_DATE ORDER BY PW.PW_ExpirationDate",
        "SELECT * FROM Category WHERE OP_KEY = '20261224103000123_Anna' ORDER BY CA_Name",
        "SELECT OP_KEY, OP_MPW FROM Options WHERE OP_User = 'Anna O''Brien'",
        "INSERT INTO PW (PW_KEY, OP_KEY, CA_KEY, PW_Desc, PW_Desc2, PW_Username, PW_PW, PW_Text, PW_URL1, "
        "PW_URL2, "
        "PW_Mail1, PW_Mail2, PW_Attach1, PW_Attach2, PW_Expiration, PW_ExpirationDate, "
        "PW_RememberExpireDate, PW_CP, "
        "PW_PIN, PW_PUK, PW_PUK2) VALUES ('20261224110000000_Anna', '20261224103000123_Anna', "
        "'20261224103000999_Anna', 'Bank ''Main''', '', 'anna', 'cGFzcw==', 'notes', 'https://bank.example', "
        "'', "
        "'anna@example.com', '', '', '', 1, '31.12.2026', 14, FALSE, '', '', '')",
        "UPDATE Options SET OP_WindowMax = FALSE, OP_WindowTop = 10, OP_WindowLeft = 20, OP_WindowWidth = "
        "1000, "
        "OP_WindowHeight = 700, OP_Skin = 'Office', OP_SkinDir = '', OP_Splitter1Left = 250, OP_CatSortIdx = "
        "1, "
        "OP_PWLastChanged = '24.12.2026 18:30:00', OP_Timer = 30, OP_MPWCopyShow = TRUE, OP_EBK = '', "
        "OP_QryCat = '' "
        "WHERE OP_KEY = '20261224103000123_Anna'",
        "DELETE FROM Category WHERE CA_KEY = '20261224103000999_Anna' AND OP_KEY = '20261224103000123_Anna'",
        "CREATE TABLE DBUpdate ([DU_Release] Integer NOT NULL, [DU_StartDate] DateTime, [DU_EndDate] "
        "DateTime, "
        "[DU_Success] Boolean, [DU_Memo] Memo, PRIMARY KEY [IDX_PRIMARY] (DU_Release DESC))",
        "ALTER TABLE Options ADD COLUMN (OP_PDFPath Char(255))",
    };
    return statements;
}

void BM_LexStatements(benchmark::State& state)
{
    for (auto _ : state) {
        for (const std::string& sql : Statements()) {
            TVDBLexer lexer(sql);
            benchmark::DoNotOptimize(lexer.GetNextCommand());
        }
    }
    // An item is one statement, not one pass over the list: 1000 iterations count as 9000 items.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Statements().size()));
}
BENCHMARK(BM_LexStatements);

void BM_ParseStatements(benchmark::State& state)
{
    for (auto _ : state) {
        for (const std::string& sql : Statements()) {
            // The parse result is a temporary destroyed at the end of this expression, so
            // releasing it is part of the measured time.
            benchmark::DoNotOptimize(VDBParseSQL(sql));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Statements().size()));
}
BENCHMARK(BM_ParseStatements);

void BM_KeywordLookup(benchmark::State& state)
{
    // Upper, lower and mixed case words of different lengths. No item count is set, so the
    // reported time covers all six lookups.
    const char* const words[] = {"SELECT", "from", "PW_ExpirationDate", "Category", "CURRENT_DATE", "x"};
    for (auto _ : state) {
        for (const char* word : words) {
            benchmark::DoNotOptimize(VDBFindReservedWord(word));
        }
    }
}
BENCHMARK(BM_KeywordLookup);

} // namespace

BENCHMARK_MAIN();
