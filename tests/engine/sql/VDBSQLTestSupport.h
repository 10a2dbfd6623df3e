// Helpers of the SQL tests: the databases a test runs over and the lines of a statement's result.
#pragma once

#include "engine/sql/VDBDiskDatabase.h"
#include "engine/sql/VDBLocalSQLProcessor.h"
#include "engine/sql/VDBMemoryTable.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vdbsqltest {

// What a statement gave: a query's header line and rows ("a|b|...", NULL as NULL), else the number of
// changed rows.
inline std::vector<std::string> ResultLines(TVDBExecResult& result)
{
    if (!result.Result) {
        return {std::to_string(result.RowsAffected)};
    }
    TVDBResultSet& rows = *result.Result;
    std::vector<std::string> lines;
    std::string header;
    for (const TVDBResultField& field : rows.Fields()) {
        header += (header.empty() ? "" : "|") + field.Name;
    }
    lines.push_back(header);
    for (rows.Cursor().First(); !rows.Cursor().Eof(); rows.Cursor().Next()) {
        std::string text;
        for (int i = 0; i < rows.FieldCount(); ++i) {
            const TVDBVariant& value = rows.GetFieldValue(i);
            text += (i == 0 ? "" : "|") + (value.IsNull() ? std::string("NULL") : value.GetAsString());
        }
        lines.push_back(text);
    }
    return lines;
}

// ResultLines of a statement run on db.
inline std::vector<std::string> Rows(TVDBLocalDatabase& db, const std::string& sql)
{
    TVDBLocalSQLProcessor processor(db);
    TVDBExecResult result = processor.ExecSQL(sql);
    return ResultLines(result);
}

inline std::unique_ptr<TVDBDiskDatabase> OpenDisk(const std::string& file,
                                                  const std::string& password = "secret",
                                                  TVDBDiskCipher cipher = TVDBDiskCipher::dcAES256)
{
    TVDBDiskDatabaseParams params;
    params.Password = password;
    params.Cipher = cipher;
    params.Create = true;
    return std::make_unique<TVDBDiskDatabase>(file, std::move(params));
}

// "memory" or "disk": the database a parametrized test runs over, with its file when on disk.
struct TTestDatabase
{
    explicit TTestDatabase(const std::string& kind)
    {
        if (kind == "disk") {
            Database = OpenDisk(Dir.File("test.vdb"));
        } else {
            Database = std::make_unique<TVDBMemoryDatabase>();
        }
    }
    TTempDir Dir;
    std::unique_ptr<TVDBLocalDatabase> Database;
};

} // namespace vdbsqltest
