// Recovery copy of a damaged database, table by table and row by row.
#include "tools/shell/VDBRecover.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "engine/sql/VDBDiskDatabase.h"
#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLocalEngine.h"
#include "engine/storage/VDBCrypto.h"
#include "engine/storage/VDBDiskDatabaseData.h"

namespace {

// Copies what can still be read of a database file into a new one and reports the losses.
// VDBRecoverDatabase opens the source through a session, creates the target and takes the table
// names from the catalog; RecoverTable then copies one table, catching engine errors at three
// depths: row, scan and table. An error costs only the level where it occurs, and a loss turns the
// result from 0 to 2. Errors while either file is opened go to the caller instead.
constexpr std::int32_t kErrOutExists = 30361;

// Copies the rows of one table that can be read; returns false when anything was lost.
bool RecoverTable(TVDBDiskDatabase& from, TVDBDiskDatabase& to, const std::string& name, std::FILE* report)
{
    std::int64_t copied = 0;
    std::int64_t lost = 0;
    try {
        TVDBLocalTable& source = from.OpenTable(name);
        TVDBLocalTable& target = to.CreateTable(name, source.Definition());
        TVDBTableChanges changes(target);
        std::vector<TVDBVariant> values;
        try {
            std::unique_ptr<TVDBRecordScan> scan = source.OpenScan();
            for (TVDBRowID id = 0; scan->Next(id);) {
                try {
                    source.ReadRecord(id, values);
                    (void)target.InsertRecord(values);
                    ++copied;
                } catch (const EVDBException& e) {
                    // Counts a failed read and a failed insert alike, and the scan goes on: five
                    // rows with one bad give 4 copied, 1 lost and a false result.
                    ++lost;
                    std::fprintf(report, "%s: row %llu lost: %s\n", name.c_str(),
                                 static_cast<unsigned long long>(id), e.what());
                }
            }
        } catch (const EVDBException& e) {
            // A scan that breaks off counts as one loss however many rows remained, so the total
            // is a lower bound. The rows copied so far still reach the commit below.
            ++lost;
            std::fprintf(report, "%s: rows after the %lld copied not readable: %s\n", name.c_str(),
                         static_cast<long long>(copied), e.what());
        }
        changes.Commit();
    } catch (const EVDBException& e) {
        std::fprintf(report, "%s: table lost: %s\n", name.c_str(), e.what());
        return false;
    }
    std::fprintf(report, "%s: %lld rows copied, %lld lost\n", name.c_str(), static_cast<long long>(copied),
                 static_cast<long long>(lost));
    return lost == 0;
}

} // namespace

int VDBRecoverDatabase(const std::string& file,
                       const std::string& out,
                       const TVDBCryptoInfo& crypto,
                       const TVDBConnectParams& params,
                       std::FILE* report)
{
    if (std::filesystem::exists(out)) {
        VDBRaise(kErrOutExists, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                 {out, EEXIST, "File exists"});
    }
    TVDBDiskDatabaseData database(file);
    const std::int32_t session = database.ConnectSession(crypto, params);
    int rc = 0;
    try {
        TVDBDiskDatabaseParams outParams;
        outParams.Password = crypto.Password;
        // Any algorithm other than 0 gives an AES-256 target.
        outParams.Cipher = crypto.CryptoAlgorithm != 0 ? TVDBDiskCipher::dcAES256 : TVDBDiskCipher::dcNone;
        outParams.Create = true;
        TVDBDiskDatabase target(out, std::move(outParams));
        TVDBDiskDatabase source(database, session);
        std::vector<std::string> names;
        try {
            names = source.TableNames();
        } catch (const EVDBException& e) {
            std::fprintf(report, "catalog not readable, no table recovered: %s\n", e.what());
            names.clear();
            // The new file stays behind without tables; the loop below has nothing to do.
            rc = 2;
        }
        for (const std::string& name : names) {
            // Once 2, rc stays 2: a later table without losses keeps the old value.
            rc = RecoverTable(source, target, name, report) ? rc : 2;
        }
    } catch (const EVDBException&) {
        database.DisconnectSession(session);
        throw;
    }
    // Source and target ended with the block above, so neither still uses the session when it
    // closes.
    database.DisconnectSession(session);
    std::fprintf(report, rc == 0 ? "recovered completely\n" : "recovered with losses\n");
    return rc;
}
