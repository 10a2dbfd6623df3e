// End-to-end scripts: SQL statements and the rows or errors they give, run over an in-memory database
// and over a database file.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "VDBSQLTestSupport.h"
#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLocalSQLProcessor.h"

namespace {

// A statement of a script with the lines expected from it.
struct TScriptCase
{
    int Line = 0;
    std::string SQL;
    std::vector<std::string> Expected;
    bool Checked = false; // "=>" lines were given: compare them
};

// Script form: statements end with ";" at the end of a line; "=> " lines after a statement are its
// output: the column names and rows of a query (values joined by "|", NULL as NULL), the number of
// changed rows of any other statement, or "error NNNNN" for a failure with that native code (of the
// cause, for a failed post). "--" starts
// a comment line.
std::vector<TScriptCase> ReadScript(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<TScriptCase> cases;
    std::string line;
    TScriptCase current;
    bool open = false;
    for (int no = 1; std::getline(in, line); ++no) {
        if (line.starts_with("--") || (line.empty() && !open)) {
            continue;
        }
        if (line.starts_with("=>")) {
            EXPECT_FALSE(cases.empty()) << path << ":" << no;
            if (!cases.empty()) {
                cases.back().Checked = true;
                cases.back().Expected.push_back(line.size() > 3 ? line.substr(3) : std::string());
            }
            continue;
        }
        if (!open) {
            current = TScriptCase{no, {}, {}, false};
            open = true;
        }
        current.SQL += (current.SQL.empty() ? "" : "\n") + line;
        if (!line.empty() && line.back() == ';') {
            current.SQL.pop_back();
            cases.push_back(current);
            open = false;
        }
    }
    return cases;
}

std::vector<std::string> RunStatement(TVDBLocalSQLProcessor& processor, const std::string& sql)
{
    std::vector<std::string> out;
    try {
        TVDBExecResult result = processor.ExecSQL(sql);
        out = vdbsqltest::ResultLines(result);
    } catch (const EVDBException& e) {
        out.push_back("error " + std::to_string(e.NativeError()));
        out.push_back(e.what());
    } catch (const EVDBDatabaseError& e) {
        // A failed post: the dataset layer's error, known by its cause's code.
        out.push_back("error " + std::to_string(e.CauseNativeError()));
        out.push_back(e.what());
    }
    return out;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

class VDBQueryScripts : public ::testing::TestWithParam<std::string>
{
};

TEST_P(VDBQueryScripts, EveryScriptGivesItsExpectedOutput)
{
    const std::filesystem::path folder = std::filesystem::path(ZENTA_SOURCE_DIR) / "tests/engine/sql/scripts";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".sql") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const std::filesystem::path& file : files) {
        vdbsqltest::TTestDatabase database(GetParam());
        TVDBLocalSQLProcessor processor(*database.Database);
        for (const TScriptCase& c : ReadScript(file)) {
            SCOPED_TRACE(file.filename().string() + ":" + std::to_string(c.Line) + ": " + c.SQL);
            std::vector<std::string> actual = RunStatement(processor, c.SQL);
            if (!c.Checked) {
                EXPECT_FALSE(actual.front().starts_with("error ")) << Joined(actual);
                continue;
            }
            // An expected error names only the code; the message follows it in the output.
            if (c.Expected.size() == 1 && c.Expected[0].starts_with("error ")) {
                EXPECT_EQ(actual.front(), c.Expected[0]) << Joined(actual);
                continue;
            }
            EXPECT_EQ(Joined(actual), Joined(c.Expected));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Databases,
                         VDBQueryScripts,
                         ::testing::Values("memory", "disk"),
                         [](const auto& info) { return info.param; });

} // namespace
