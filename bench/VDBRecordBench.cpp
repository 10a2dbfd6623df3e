// Rows of a table like the vault's PW table in a database file: insert, read by record address and full
// scan of 100,000 rows, in a file without cipher and in one enciphered with AES-256.
#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/storage/VDBCache.h"
#include "engine/storage/VDBDiskDatabaseData.h"
#include "engine/storage/VDBDiskTableData.h"
#include "engine/storage/VDBTableListFile.h"

namespace {

using A = TVDBAdvancedFieldType;

// The insert and scan benchmarks multiply their iterations by this to report rows per second.
// Key() yields keys of equal length only while the row count stays at or below 900,000.
constexpr std::size_t kRows = 100000;
// With 100,000 rows this gives a commit after rows 1000, 2000 and so on, 100 in the loop of
// InsertAll().
constexpr std::size_t kRowsPerCommit = 1000;

// Without a cipher the default-constructed settings are returned unchanged. TBenchVault has a
// member of the same name, which is why its constructor calls this function as ::Crypto.
TVDBCryptoInfo Crypto(bool enciphered)
{
    TVDBCryptoInfo info;
    if (enciphered) {
        info.CryptoAlgorithm = static_cast<std::uint8_t>(TVDBCryptoAlgorithm::craRijndael_256);
        info.CryptoMode = static_cast<std::uint8_t>(TVDBCryptoMode::acmCTS);
        info.Password = "bench password";
    }
    return info;
}

// The position in this list is the field number that FillRecord() uses: 0 is PW_KEY, 7 the memo
// PW_Text, 8 PW_URL1. Inserting or moving a field means adjusting the numbers there. The unique
// primary index on PW_KEY is defined only on request, so the benchmarks that don't ask for it
// insert without an index in the table definition.
TVDBTableMetaData PWDefinitions(bool indexed)
{
    TVDBTableMetaData meta;
    meta.FieldDefs = TVDBFieldDefs({TVDBFieldDef::Make(u"PW_KEY", A::aftChar, 25),
                                    TVDBFieldDef::Make(u"OP_KEY", A::aftChar, 25),
                                    TVDBFieldDef::Make(u"CA_KEY", A::aftChar, 25),
                                    TVDBFieldDef::Make(u"PW_Desc", A::aftChar, 100),
                                    TVDBFieldDef::Make(u"PW_Username", A::aftChar, 50),
                                    TVDBFieldDef::Make(u"PW_Desc2", A::aftChar, 100),
                                    TVDBFieldDef::Make(u"PW_PW", A::aftChar, 50),
                                    TVDBFieldDef::Make(u"PW_Text", A::aftMemo),
                                    TVDBFieldDef::Make(u"PW_URL1", A::aftChar, 120),
                                    TVDBFieldDef::Make(u"PW_URL2", A::aftChar, 120),
                                    TVDBFieldDef::Make(u"PW_Mail1", A::aftChar, 80),
                                    TVDBFieldDef::Make(u"PW_Mail2", A::aftChar, 80),
                                    TVDBFieldDef::Make(u"PW_Attach1", A::aftChar, 255),
                                    TVDBFieldDef::Make(u"PW_Attach2", A::aftChar, 255),
                                    TVDBFieldDef::Make(u"PW_Expiration", A::aftInteger),
                                    TVDBFieldDef::Make(u"PW_ExpirationDate", A::aftDate),
                                    TVDBFieldDef::Make(u"PW_RememberExpireDate", A::aftInteger),
                                    TVDBFieldDef::Make(u"PW_CP", A::aftBoolean),
                                    TVDBFieldDef::Make(u"PW_PIN", A::aftChar, 50),
                                    TVDBFieldDef::Make(u"PW_PUK", A::aftChar, 50),
                                    TVDBFieldDef::Make(u"PW_PUK2", A::aftChar, 50)});
    if (indexed) {
        TVDBIndexDef primary;
        primary.FName = u"IDX_PRIMARY";
        primary.FPrimary = primary.FUnique = true;
        primary.FColumns = {{u"PW_KEY", false, false}};
        meta.IndexDefs = {primary};
    }
    return meta;
}

// A database file holding the PW table (with its primary index when indexed), open with one session.
struct TBenchVault
{
    // The file name depends on the process and the cipher, but not on indexed, so two vaults with
    // the same cipher setting must not exist at the same time in one process. The steps build on
    // each other: the file is created, opened and given a session before the table can be created
    // and then opened through that session.
    explicit TBenchVault(bool enciphered, bool indexed = false)
        : Path((std::filesystem::temp_directory_path() /
                ("zenta_bench_pw_" + std::to_string(::getpid()) + (enciphered ? "_aes" : "_plain") + ".vdb"))
                   .string()),
          Crypto(::Crypto(enciphered))
    {
        TVDBDiskDatabaseData::CreateDatabase(Path, {}, Crypto);
        Database = std::make_unique<TVDBDiskDatabaseData>(Path);
        Session = Database->ConnectSession(Crypto, {});
        TVDBDiskPageManager& pages = Database->PageManager();
        Catalog = &Database->TablesList();
        TVDBDiskTableData::CreateTable(pages, *Catalog, Session, u"PW", PWDefinitions(indexed));
        Table = std::make_unique<TVDBDiskTableData>(pages, *Catalog, u"PW", Session);
        Record = Table->NewRecord();
    }
    // Undoes the constructor in reverse. The table was built on the database's page manager and
    // catalog and goes first, then the session is disconnected while the database still exists,
    // and the file is removed once the database object is gone.
    ~TBenchVault()
    {
        Table.reset();
        Database->DisconnectSession(Session);
        Database.reset();
        std::filesystem::remove(Path);
    }

    // Adding 100000 keeps the number at six digits, so that text order equals row order. Row 42
    // gets 20261231120000100042_user: 14 + 6 + 5 = 25 characters, exactly the width of PW_KEY.
    static std::string Key(std::size_t i) { return "20261231120000" + std::to_string(100000 + i) + "_user"; }

    // Builds row i in the shared Record buffer, ready for InsertRecord(). Fields not set here,
    // such as CA_KEY and PW_Desc2, are left to the default values.
    void FillRecord(std::size_t i)
    {
        const TVDBFieldDefs& defs = Table->FieldDefs();
        // The same buffer serves every row, so the defaults are applied before the new values go
        // in; after them they would overwrite the row.
        defs.ApplyDefaultValuesToRecordBuffer(Record);
        auto set = [&](std::size_t field, const std::string& text) {
            TVDBVariant value;
            value.SetAsString(text);
            VDBSetFieldValue(defs, Record, field, value);
        };
        set(0, Key(i));
        set(1, "20260101000000000_user");
        set(3, "Account number " + std::to_string(i));
        set(4, "user" + std::to_string(i) + "@example.org");
        set(6, "c2VjcmV0IHBhc3N3b3JkIDEyMzQ1Njc4OQ==");
        set(8, "https://www.example.org/login/" + std::to_string(i));
        // Every fourth row gets a memo, 25,000 of the 100,000. Row 8 has a text of 18 + 1 + 120 =
        // 139 bytes.
        if (i % 4 == 0) {
            TVDBCompressedBLOBStream memo(Table->Records().Codec().BLOBDescriptor(7));
            const std::string text = "Notes about entry " + std::to_string(i) + std::string(120, '.');
            memo.Write(0, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            Table->WriteBLOB(Record, 7, memo);
        }
    }

    // Returns the record addresses in insertion order, so ids[i] belongs to the row with Key(i).
    // Composing each row in FillRecord() is part of the time when the caller measures this method.
    std::vector<TVDBRecordID> InsertAll()
    {
        std::vector<TVDBRecordID> ids;
        ids.reserve(kRows);
        for (std::size_t i = 0; i < kRows; ++i) {
            FillRecord(i);
            ids.push_back(Table->InsertRecord(Record, Session));
            if ((i + 1) % kRowsPerCommit == 0) {
                Table->Commit(Session, TVDBLastTableOperation::ltoInsert);
            }
        }
        // Covers the rest when kRows is not a multiple of kRowsPerCommit. With 100,000 and 1000
        // the loop has already committed the last row.
        Table->Commit(Session, TVDBLastTableOperation::ltoInsert);
        return ids;
    }

    std::string Path;
    TVDBCryptoInfo Crypto;
    std::unique_ptr<TVDBDiskDatabaseData> Database;
    // Holds -1 until the constructor has connected.
    std::int32_t Session = -1;
    TVDBTableListFile* Catalog = nullptr; // owned by the database
    std::unique_ptr<TVDBDiskTableData> Table;
    std::vector<std::uint8_t> Record;
};

// The vault is created and destroyed inside the timed loop, so the time also includes creating the
// file and the table, closing them and removing the file.
void BM_Insert100k(benchmark::State& state)
{
    for (auto _ : state) {
        TBenchVault vault(state.range(0) != 0);
        benchmark::DoNotOptimize(vault.InsertAll().size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}

void BM_ReadByRecordID(benchmark::State& state)
{
    TBenchVault vault(state.range(0) != 0);
    const std::vector<TVDBRecordID> ids = vault.InsertAll();
    std::size_t i = 0;
    for (auto _ : state) {
        // 7919 shares no factor with 100,000, so the reads jump about the table and visit every
        // row once before any repeats: 0, 7919, 15838 and so on, wrapping at i = 13 to 102947 %
        // 100000 = 2947.
        vault.Table->ReadRecord(ids[(i * 7919) % ids.size()], vault.Record, vault.Session);
        benchmark::DoNotOptimize(vault.Record.data());
        ++i;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_FullScan100k(benchmark::State& state)
{
    TBenchVault vault(state.range(0) != 0);
    (void)vault.InsertAll();
    for (auto _ : state) {
        // A fresh navigation state per iteration makes each scan start at the first row. Within a
        // scan the same object is passed to every call, since it carries the position from one row
        // to the next.
        TVDBNavigationInfo info;
        info.GetRecordMode = TVDBGetRecordMode::grmNext;
        info.FirstPosition = true;
        info.RecordBuffer = vault.Record;
        std::size_t rows = 0;
        for (vault.Table->Records().GetRecordBuffer(info, vault.Session);
             info.GetRecordResult == TVDBGetRecordResult::grrOK;
             vault.Table->Records().GetRecordBuffer(info, vault.Session)) {
            // Only the first call asks for the first position. This runs before the loop header
            // fetches again, which then moves on to the next row.
            info.FirstPosition = false;
            ++rows;
        }
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}

// A row found by its primary key through the table's index, then read.
void BM_PointLookupByKey(benchmark::State& state)
{
    TBenchVault vault(state.range(0) != 0, true);
    (void)vault.InsertAll();
    // The keys are prepared before timing so that composing their text is not measured. Each holds
    // one value because the index has one column.
    std::vector<std::vector<TVDBVariant>> keys(1024);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keys[i].resize(1);
        // The remainder keeps every key within the inserted rows, so the lookup below has a row to
        // find and id.value() can be used directly. The step of 7919 spreads the 1024 keys over
        // the table.
        keys[i][0].SetAsString(TBenchVault::Key((i * 7919) % kRows));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const auto id = vault.Table->FindKey(u"IDX_PRIMARY", keys[i++ % keys.size()], vault.Session);
        vault.Table->ReadRecord(id.value(), vault.Record, vault.Session);
        benchmark::DoNotOptimize(vault.Record.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

} // namespace

// Argument 0: no cipher; 1: AES-256 (CTS).
BENCHMARK(BM_Insert100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
// The library may call a benchmark several times to settle on an iteration count, and each call
// fills a new vault of 100,000 rows. The program therefore runs far longer than the reported times
// suggest.
BENCHMARK(BM_ReadByRecordID)->Arg(0)->Arg(1);
BENCHMARK(BM_FullScan100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointLookupByKey)->Arg(0)->Arg(1);
BENCHMARK_MAIN();
