// Helpers of the SQL tests: a temporary folder per test and the databases a test runs over.
#pragma once

#include "engine/sql/VDBDiskDatabase.h"
#include "engine/sql/VDBLocalSQLProcessor.h"
#include "engine/sql/VDBMemoryTable.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace vdbsqltest {

// Removed with everything in it at the end of the test.
class TTempDir
{
public:
    TTempDir()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        FPath =
            std::filesystem::temp_directory_path() / ("zenta_sql_" + name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(FPath);
        std::filesystem::create_directories(FPath);
    }
    ~TTempDir() { std::filesystem::remove_all(FPath); }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    [[nodiscard]] std::string File(const std::string& name) const { return (FPath / name).string(); }

private:
    std::filesystem::path FPath;
};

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
