// A whole small database file with the input laid over its bytes (and perhaps cut short), opened and
// checked as `vdbtool verify` does and read through SQL: every step works or raises EVDBException, and a
// file opened read-only is never written (the write hook and a byte comparison check it).
#include <cstdlib>
#include <optional>

#include "FuzzDatabase.h"
#include "FuzzInput.h"
#include "FuzzSQLReads.h"
#include "engine/storage/VDBJournal.h"

namespace {

// Reads every row of the table with its BLOBs, as `vdbtool dump` does; when writable, also adds a row,
// deletes the first and commits (cancelling the change when a step raises).
void ExerciseTable(TVDBDiskDatabaseData& database,
                   TVDBTableListFile& catalog,
                   const std::u16string& name,
                   std::int32_t session)
{
    TVDBDiskTableData table(database.PageManager(), catalog, name, session);
    const TVDBFieldDefs& defs = table.FieldDefs();
    std::vector<std::uint8_t> record(defs.GetMemoryRecordBufferSize());
    TVDBNavigationInfo info;
    info.GetRecordMode = TVDBGetRecordMode::grmNext;
    info.FirstPosition = true;
    info.RecordBuffer = record;
    std::optional<TVDBRecordID> first;
    int rows = 0;
    for (table.Records().GetRecordBuffer(info, session);
         info.GetRecordResult == TVDBGetRecordResult::grrOK && rows < 200;
         table.Records().GetRecordBuffer(info, session), ++rows) {
        info.FirstPosition = false;
        if (!first) {
            first = info.RecordID;
        }
        for (std::size_t i = 0; i < defs.Count(); ++i) {
            if (VDBIsFieldNull(record, i)) {
                continue;
            }
            if (defs.GetDef(i).IsBLOB()) {
                (void)table.OpenBLOB(record, i, session).ReadAll();
            } else {
                (void)VDBGetFieldValue(defs, record, i);
            }
        }
    }
    if (database.ReadOnly()) {
        return;
    }
    try {
        std::vector<std::uint8_t> added = table.NewRecord();
        TVDBVariant key;
        key.SetAsString("fuzz");
        VDBSetFieldValue(defs, added, 0, key);
        (void)table.InsertRecord(added, session);
        if (first) {
            table.DeleteRecord(*first, session);
        }
        table.Commit(session);
    } catch (const EVDBException&) {
        table.Cancel(session);
        throw;
    }
}

const TFuzzBytes& GoodFile(bool enciphered)
{
    static const TFuzzBytes files[2] = {
        [] {
            const std::string path = TFuzzFolder::Instance().File("clear.vdb");
            FuzzMakeVault(path, {});
            return FuzzReadFile(path);
        }(),
        [] {
            const std::string path = TFuzzFolder::Instance().File("enciphered.vdb");
            FuzzMakeVault(path, FuzzAes256("pw"));
            return FuzzReadFile(path);
        }(),
    };
    return files[enciphered ? 1 : 0];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFuzzInput input(data, size);
    const std::uint8_t choice = input.U8();
    const bool enciphered = (choice & 1) != 0;
    TFuzzBytes bytes = GoodFile(enciphered);
    if ((choice & 4) != 0) {
        bytes.resize(input.U32() % bytes.size());
    }
    input.Overlay(bytes);
    const std::string path = TFuzzFolder::Instance().File("fuzz.vdb");
    FuzzWriteFile(path, bytes);
    std::filesystem::remove(TVDBJournal::NameFor(path)); // one left by an earlier input
    TVDBConnectParams params;
    params.ReadOnly = (choice & 2) != 0;
    {
        const TNoWriteScope noWrites(params.ReadOnly);
        TVDBDiskDatabaseData database(path);
        FuzzAttempt([&] {
            const std::int32_t session =
                database.ConnectSession(enciphered ? FuzzAes256("pw") : TVDBCryptoInfo{}, params);
            FuzzAttempt([&] { FuzzVerify(database, session); });
            FuzzAttempt([&] {
                TVDBTableListFile& catalog = database.TablesList();
                {
                    const TVDBTablesListLock lock(database.PageManager());
                    catalog.Load(session);
                }
                for (const std::u16string& name : catalog.GetTablesList()) {
                    FuzzAttempt([&] { ExerciseTable(database, catalog, name, session); });
                }
            });
            FuzzAttempt([&] { FuzzSQLReads(database, session); });
            database.DisconnectSession(session);
        });
    }
    if (params.ReadOnly && FuzzReadFile(path) != bytes) {
        std::abort(); // a read-only open changed the file
    }
    return 0;
}
