// SQL statements run over a small in-memory database: each works or raises EVDBException. The input holds
// up to eight statements separated by ';'.
#include <string>

#include "FuzzInput.h"
#include "engine/sql/VDBLocalSQLProcessor.h"
#include "engine/sql/VDBMemoryTable.h"

namespace {

// Fills a new in-memory database with these statements for each input, then runs the input's own
// statements against it one after another, so that a later one sees what an earlier one changed.
// Run executes a statement and reads its rows as text. The rows include NULL columns as well as
// filled ones.
constexpr const char* kSetup[] = {
    "CREATE TABLE Category (CA_KEY Char(25) NOT NULL, CA_Name Char(50), CA_Created DateTime, "
    "PRIMARY KEY (CA_KEY))",
    "CREATE TABLE PW (PW_KEY Char(25) NOT NULL, CA_KEY Char(25), PW_Text Memo, PW_Count Integer, "
    "PW_Rate Float, PW_Flag Boolean, PRIMARY KEY (PW_KEY))",
    "CREATE INDEX IDX_CA ON PW (CA_KEY)",
    "INSERT INTO Category (CA_KEY, CA_Name, CA_Created) VALUES ('c1', 'Bank', '24.12.2026')",
    "INSERT INTO Category (CA_KEY, CA_Name) VALUES ('c2', 'Mail')",
    "INSERT INTO PW (PW_KEY, CA_KEY, PW_Text, PW_Count, PW_Rate, PW_Flag) VALUES ('p1', 'c1', 'note', 3, 2.5, TRUE)",
    "INSERT INTO PW (PW_KEY, CA_KEY, PW_Count) VALUES ('p2', 'c2', -7)",
    "INSERT INTO PW (PW_KEY, CA_KEY) VALUES ('p3', NULL)",
};

void Run(TVDBLocalSQLProcessor& processor, const std::string& sql)
{
    TVDBExecResult result = processor.ExecSQL(sql);
    if (!result.Result) {
        return;
    }
    TVDBResultSet& rows = *result.Result;
    int count = 0;
    // A join can multiply even a few rows into very many, so reading stops after 1000.
    for (rows.Cursor().First(); !rows.Cursor().Eof() && count < 1000; rows.Cursor().Next(), ++count) {
        for (int i = 0; i < rows.FieldCount(); ++i) {
            const TVDBVariant& value = rows.GetFieldValue(i);
            if (!value.IsNull()) {
                (void)value.GetAsString();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TVDBMemoryDatabase database;
    TVDBLocalSQLProcessor processor(database);
    for (const char* sql : kSetup) {
        // The setup runs outside FuzzAttempt: a failure here is no answer to bad input and escapes
        // to the fuzzer.
        Run(processor, sql);
    }
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t from = 0;
    // For "a;b" the first round takes "a" and sets from to 2, the second takes "b" and sets it to
    // 4, past the size of 3, which ends the loop. An empty input still runs one empty statement.
    // Quotes are not considered, so a ';' inside a string literal splits too.
    for (int statement = 0; statement < 8 && from <= input.size(); ++statement) {
        const std::size_t end = std::min(input.find(';', from), input.size());
        const std::string sql = input.substr(from, end - from);
        FuzzAttempt([&] { Run(processor, sql); });
        from = end + 1;
    }
    return 0;
}
