// Comparison driver for our own engine: a database file (clear, or with AES-256 pages as the vault has
// them), statements parsed once and run through the session's SQL processor with named parameters, SELECT
// results read through their cursor as live results where the query allows one.
//
// A statement outside Begin/Commit commits by itself; the driver then flushes the file (an fsync), so that
// every commit is durable, as SQLite's are with synchronous=FULL. Begin starts a change set on every table
// and Commit commits them all, then flushes once.
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/compare/CompareDriver.h"
#include "engine/sql/VDBDiskDatabase.h"
#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLocalSQLProcessor.h"
#include "engine/sql/VDBLocale.h"
#include "engine/sql/VDBSQLProcessor.h"

namespace {

// The SQL text with each ? (the workload has none inside quotes) made the named parameter :pN, N from 1.
std::string WithNamedParameters(std::string_view sql, int& count)
{
    std::string named;
    count = 0;
    for (const char c : sql) {
        if (c == '?') {
            named += ":p" + std::to_string(++count);
        } else {
            named += c;
        }
    }
    return named;
}

std::u16string ParameterName(int no)
{
    const std::string name = "p" + std::to_string(no);
    return {name.begin(), name.end()};
}

TVDBVariant ValueOf(const TCompareValue& value)
{
    TVDBVariant v;
    if (const auto* n = std::get_if<std::int64_t>(&value)) {
        v.SetAsInt64(*n);
    } else if (const auto* b = std::get_if<bool>(&value)) {
        v.SetAsBoolean(*b);
    } else if (const auto* t = std::get_if<std::string_view>(&value)) {
        v.SetAsString(*t);
    } else if (const auto* d = std::get_if<TCompareDate>(&value)) {
        const std::int32_t day = VDBEncodeDate(d->Year, d->Month, d->Day);
        if (d->WithTime) {
            v.SetAsVDBDateTime({day, ((d->Hour * 60 + d->Minute) * 60 + d->Second) * 1000});
        } else {
            v.SetAsVDBDate(day);
        }
    }
    return v;
}

class TVDBCompareDriver;

class TVDBCompareStatement : public TCompareStatement
{
public:
    TVDBCompareStatement(TVDBCompareDriver& driver, std::string_view sql);
    void Bind(int index, const TCompareValue& value) override
    {
        if (index < 1 || index > static_cast<int>(FParams.Count())) {
            throw std::runtime_error("no parameter " + std::to_string(index));
        }
        FParams[static_cast<std::size_t>(index - 1)].Value() = ValueOf(value);
    }
    bool Next() override;
    std::string_view ColumnText(int column) override { return FViews.at(static_cast<std::size_t>(column)); }
    std::int64_t Execute() override;
    void Reset() override { FResult.reset(); }

private:
    TVDBCompareDriver& LDriver;
    std::unique_ptr<TVDBSQLCommand> FCommand;
    TVDBSQLParams FParams;
    std::unique_ptr<TVDBResultSet> FResult;
    std::vector<std::string> FTexts;      // values that are no 8-bit text, as text
    std::vector<std::string_view> FViews; // each column's text: of the value itself, or of FTexts
};

class TVDBCompareDriver : public TCompareDriver
{
public:
    void Open(const std::string& path, std::string_view password) override
    {
        if (FDatabase != nullptr) {
            throw std::logic_error("database already open");
        }
        TVDBDiskDatabaseParams params;
        params.Password = std::string(password);
        params.Cipher = password.empty() ? TVDBDiskCipher::dcNone : TVDBDiskCipher::dcAES256;
        params.Create = true;
        // ZENTA_BENCH_CACHE_MIB: the shared page budget in MiB, for measuring it (unset: the default).
        if (const char* mib = std::getenv("ZENTA_BENCH_CACHE_MIB"); mib != nullptr && *mib != '\0') {
            params.CacheMemoryBudget = static_cast<std::size_t>(std::strtoull(mib, nullptr, 10)) << 20;
        }
        // ZENTA_BENCH_SORT_KIB: the rows a sort keeps in memory, in KiB (unset: the default).
        if (const char* kib = std::getenv("ZENTA_BENCH_SORT_KIB"); kib != nullptr && *kib != '\0') {
            params.SortMemoryBudget = static_cast<std::size_t>(std::strtoull(kib, nullptr, 10)) << 10;
        }
        // ZENTA_BENCH_CHANGE_KIB, ZENTA_BENCH_COMMIT_KIB: the running change's and the commit's budgets
        // in KiB (unset: the defaults).
        if (const char* kib = std::getenv("ZENTA_BENCH_CHANGE_KIB"); kib != nullptr && *kib != '\0') {
            params.ChangeMemoryBudget = static_cast<std::size_t>(std::strtoull(kib, nullptr, 10)) << 10;
        }
        if (const char* kib = std::getenv("ZENTA_BENCH_COMMIT_KIB"); kib != nullptr && *kib != '\0') {
            params.CommitMemoryBudget = static_cast<std::size_t>(std::strtoull(kib, nullptr, 10)) << 10;
        }
        FDatabase = std::make_unique<TVDBDiskDatabase>(path, std::move(params));
        if (FDatabase->Encrypted() != !password.empty()) {
            throw std::runtime_error("'" + path + "' is " + (password.empty() ? "" : "not ") + "encrypted");
        }
        FProcessor = std::make_unique<TVDBLocalSQLProcessor>(*FDatabase);
    }

    void Close() override
    {
        FInTransaction.clear();
        FProcessor.reset();
        FDatabase.reset();
    }

    void Exec(std::string_view sql) override { TVDBCompareStatement(*this, sql).Execute(); }

    std::unique_ptr<TCompareStatement> Prepare(std::string_view sql) override
    {
        return std::make_unique<TVDBCompareStatement>(*this, sql);
    }

    void Begin() override
    {
        for (const std::string& name : FDatabase->TableNames()) {
            TVDBLocalTable& table = FDatabase->OpenTable(name);
            table.BeginChanges();
            FInTransaction.push_back(&table);
        }
    }

    void Commit() override
    {
        for (TVDBLocalTable* table : FInTransaction) {
            table->CommitChanges();
        }
        FInTransaction.clear(); // each table's commit is durable: journal, pages and folder flushed
    }

    std::string Describe() override
    {
        return std::string("VDB engine; page_size 4096, commit: rollback journal, changed pages, fsync of both and the folder") +
               (FDatabase->Encrypted() ? "; pages AES-256 (CTS), key by RIPEMD-256 of the password" : "");
    }

    TVDBLocalSQLProcessor& Processor() { return *FProcessor; }
private:
    std::unique_ptr<TVDBDiskDatabase> FDatabase;
    std::unique_ptr<TVDBLocalSQLProcessor> FProcessor;
    std::vector<TVDBLocalTable*> FInTransaction; // tables with a running change set; owned by the database
};

TVDBCompareStatement::TVDBCompareStatement(TVDBCompareDriver& driver, std::string_view sql) : LDriver(driver)
{
    int count = 0;
    FCommand = VDBParseSQL(WithNamedParameters(sql, count));
    for (int no = 1; no <= count; ++no) {
        FParams.Add(ParameterName(no), TVDBVariant());
    }
}

bool TVDBCompareStatement::Next()
{
    if (FResult == nullptr) {
        FResult = LDriver.Processor().Execute(*FCommand, &FParams, true).Result;
        if (FResult == nullptr) {
            throw std::runtime_error("the statement gives no rows: " + FCommand->Print());
        }
        FResult->Cursor().First();
    } else {
        FResult->Cursor().Next();
    }
    if (FResult->Cursor().Eof()) {
        return false;
    }
    // An 8-bit text is read in place (it stays until the next row), as the other engines hand theirs out.
    const auto count = static_cast<std::size_t>(FResult->FieldCount());
    FTexts.resize(count);
    FViews.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const TVDBVariant& value = FResult->GetFieldValue(static_cast<int>(i));
        if (value.IsNull()) {
            FViews[i] = {};
        } else if (VDBIsAnsiStringDataType(value.DataType())) {
            FViews[i] = value.AnsiView();
        } else {
            FTexts[i] = value.GetAsString();
            FViews[i] = FTexts[i];
        }
    }
    return true;
}

std::int64_t TVDBCompareStatement::Execute()
{
    const std::int64_t rows = LDriver.Processor().Execute(*FCommand, &FParams, false).RowsAffected;
    return rows;
}

} // namespace

TCompareEngine MakeCompareEngine()
{
    TCompareEngine engine;
    engine.Name = "vdb";
    engine.Clear = true;
    engine.Encrypted = true;
    engine.Driver = std::make_unique<TVDBCompareDriver>();
    return engine;
}
