// SQL reads for the whole-file fuzz target.
#include "FuzzSQLReads.h"

#include <string>
#include <vector>

#include "engine/sql/VDBDiskDatabase.h"
#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLocalSQLProcessor.h"

namespace {

// Opens the session's tables by name, builds two or three queries for each and reads every field
// of every result row as text, so that stored values are really decoded. A statement without a
// result set has nothing to read. An EVDBException from a query ends that query alone, while one
// from listing or opening the tables leaves FuzzSQLReads.
void Consume(TVDBExecResult& result)
{
    if (!result.Result) {
        return;
    }
    TVDBResultSet& rows = *result.Result;
    for (rows.Cursor().First(); !rows.Cursor().Eof(); rows.Cursor().Next()) {
        for (int i = 0; i < rows.FieldCount(); ++i) {
            (void)rows.GetFieldValue(i).GetAsString();
        }
    }
}

} // namespace

void FuzzSQLReads(TVDBDiskDatabaseData& database, std::int32_t session)
{
    TVDBDiskDatabase db(database, session);
    for (const std::string& name : db.TableNames()) {
        TVDBLocalSQLProcessor processor(db);
        std::vector<std::string> queries = {"SELECT * FROM " + name, "SELECT COUNT(*) FROM " + name};
        TVDBLocalTable& table = db.OpenTable(name);
        // A table definition without fields has no column to sort by, so it gets two queries
        // instead of three.
        if (!table.Definition().Fields.empty()) {
            const std::string first = table.Definition().Fields.front().Name;
            queries.push_back("SELECT " + first + " FROM " + name + " ORDER BY " + first + " DESC");
        }
        for (const std::string& sql : queries) {
            try {
                TVDBExecResult result = processor.ExecSQL(sql);
                // Reading stays inside the try block, because fetching rows and converting fields
                // can meet damaged data as well.
                Consume(result);
            } catch (const EVDBException&) {
            }
        }
    }
}
