// vdbsql: result formats, statements run one by one with their errors, the command line, and the built
// program run on a file.
#include "tools/shell/VDBShell.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/sql/VDBLocale.h"
#include "engine/sql/VDBMemoryTable.h"

namespace {

// Gives each test its own folder and puts the process-wide format settings back afterwards.
// FSettings is initialized before the constructor body and so holds the values from before the
// test.
class VDBShellTest : public ::testing::Test
{
protected:
    VDBShellTest()
    {
        FDir = std::filesystem::temp_directory_path() /
               ("zenta_vdbsql_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(FDir);
        std::filesystem::create_directories(FDir);
    }
    ~VDBShellTest() override
    {
        std::filesystem::remove_all(FDir);
        // Runs with --date-format or --time-format may change these settings, and later tests in
        // the same process read dates in the default form.
        VDBSetFormatSettings(FSettings);
    }
    std::string File(const std::string& name) const { return (FDir / name).string(); }

    struct TRun
    {
        // Stays at -1 unless the shell's return value replaces it.
        int ExitCode = -1;
        std::string Out;
        std::string Err;
    };
    // VDBShellMain with the arguments after the program name, input from a text, output not a terminal.
    TRun Main(std::vector<std::string> args, const std::string& input = {}, const char* env = nullptr)
    {
        // The pointers lead into the strings of args, which is taken by value so that the shell
        // may overwrite an argument. args must not grow or change once they are collected.
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        std::istringstream in(input);
        std::ostringstream out;
        std::ostringstream err;
        TRun run;
        run.ExitCode =
            VDBShellMain(static_cast<int>(argv.size()), argv.data(), env, in, out, err, false, false);
        run.Out = out.str();
        run.Err = err.str();
        return run;
    }

    std::filesystem::path FDir;
    TVDBFormatSettings FSettings = VDBGetFormatSettings();
};

// Sends one fixed result through a format. Its rows hold the difficult values: a tab and a
// backslash, then quotes, a comma and a line break, then a null. The 4 affected rows are
// independent of the 3 rows shown.
std::string Written(TVDBShellFormat format, const std::string& null)
{
    std::ostringstream out;
    TVDBShellOutput output(out, format, null);
    output.BeginResult({"K", "Text"});
    output.Row({std::string("1"), std::string("a\tb\\c")});
    output.Row({std::string("22"), std::string("say \"hi\", then\nleave")});
    output.Row({std::string("3"), std::nullopt});
    output.EndResult();
    output.RowsAffected(4);
    return out.str();
}

} // namespace

TEST_F(VDBShellTest, ResultFormats)
{
    EXPECT_EQ(Written(TVDBShellFormat::sfTSV, ""),
              "K\tText\n1\ta\\tb\\\\c\n22\tsay \"hi\", then\\nleave\n3\t\nrows affected: 4\n");
    // The field with comma, quotes and line break is enclosed and its quotes are doubled, while
    // tab and backslash stay bare. Records end in CR LF, but the line of affected rows ends in LF.
    EXPECT_EQ(Written(TVDBShellFormat::sfCSV, "NULL"),
              "K,Text\r\n1,a\tb\\c\r\n22,\"say \"\"hi\"\", then\nleave\"\r\n3,NULL\r\nrows affected: 4\n");
    // Tab and line break become one blank each, so a row keeps to one line. The widest text, say
    // "hi", then leave, has 20 characters, which with a blank on either side gives 22 dashes.
    EXPECT_EQ(Written(TVDBShellFormat::sfTable, "-"), "+----+----------------------+\n"
                                                      "| K  | Text                 |\n"
                                                      "+----+----------------------+\n"
                                                      "| 1  | a b\\c                |\n"
                                                      "| 22 | say \"hi\", then leave |\n"
                                                      "| 3  | -                    |\n"
                                                      "+----+----------------------+\n"
                                                      "(3 rows)\n"
                                                      "rows affected: 4\n");
}

// A failed statement does not stop those after it, but it makes RunText return false and sets
// AnyFailed.
TEST_F(VDBShellTest, StatementsRunOneByOneAndFailuresGoToStandardError)
{
    TVDBMemoryDatabase database;
    std::ostringstream out;
    std::ostringstream err;
    TVDBShellOutput output(out, TVDBShellFormat::sfTSV, "NULL");
    // The last argument turns on the "rows affected" lines, which the interactive test leaves off.
    TVDBShell shell(database, output, err, true);
    EXPECT_TRUE(shell.RunText("CREATE TABLE t (a Integer NOT NULL, b Char(5)); INSERT INTO t VALUES (1, 'x');"
                              "INSERT INTO t VALUES (2, NULL)"));
    // The insert fails for lack of a, and the select for an unknown field. The update then turns 1
    // and 2 into 11 and 12, which the next select shows, and the delete matches nothing but still
    // reports 0.
    EXPECT_FALSE(shell.RunText("INSERT INTO t (b) VALUES ('y'); SELECT nope FROM t; UPDATE t SET a = a + 10;"
                               "SELECT * FROM t ORDER BY a; DELETE FROM t WHERE a > 100"));
    EXPECT_TRUE(shell.AnyFailed());
    EXPECT_EQ(out.str(), "rows affected: 1\nrows affected: 1\nrows affected: 2\na\tb\n11\tx\n12\tNULL\n"
                         "rows affected: 0\n");
    EXPECT_EQ(err.str(), "Error: Error adding record, table name = t, InMemory = -1, Temporary = 0\r\n"
                         "Constraint 'a' violated. Value in field 'a' cannot be null - Native error: 30330\n"
                         "Error: Cannot find field nope - Native error: 30710\n");

    // Text that cannot be split into commands stops at that point.
    std::ostringstream err2;
    // A stream of its own lets the error text be checked from its first character.
    TVDBShell broken(database, output, err2, false);
    EXPECT_FALSE(broken.RunText("SELECT 'open"));
    // rfind with position 0 finds a match only at the very start.
    EXPECT_EQ(err2.str().rfind("Error: ", 0), 0U);
    EXPECT_NE(err2.str().find(" - Native error: "), std::string::npos);
}

// On a terminal each statement runs once its line ends in ';', after a prompt of its own.
TEST_F(VDBShellTest, InteractiveInputRunsStatementByStatement)
{
    TVDBMemoryDatabase database;
    std::ostringstream out;
    std::ostringstream err;
    std::ostringstream prompt;
    TVDBShellOutput output(out, TVDBShellFormat::sfTSV, "");
    TVDBShell shell(database, output, err, false);
    // Five lines give six prompts. The line ending in "SELECT a" has no closing semicolon, so the
    // continuation prompt appears until "FROM t;" arrives. The final comment line leaves the
    // statement open, which brings one more continuation prompt, then end of input and a line
    // break. A remainder of comments alone is not an error.
    std::istringstream in(
        "CREATE TABLE t\n  (a Integer);\nINSERT INTO t VALUES (7); SELECT a\nFROM t;\n-- done\n");
    EXPECT_TRUE(shell.RunStream(in, &prompt));
    EXPECT_EQ(out.str(), "a\n7\n");
    EXPECT_EQ(prompt.str(), "vdbsql>    ...> vdbsql>    ...> vdbsql>    ...> \n");
    EXPECT_EQ(err.str(), "");
}

TEST_F(VDBShellTest, CommandLine)
{
    std::vector<std::string> args = {"--password", "s3cret", "--format", "csv",     "--null",
                                     "N",          "db.vdb", "SELECT 1", "SELECT 2"};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    // The last argument is the password from the environment, which the one on the command line
    // overrides. The first argument that is not an option is the file, and those after it are
    // statements.
    const TVDBShellOptions options = VDBParseShellArgs(static_cast<int>(argv.size()), argv.data(), "fromenv");
    EXPECT_EQ(options.Password, "s3cret");
    EXPECT_EQ(std::strlen(argv[1]), 0U); // wiped from the argument vector
    EXPECT_EQ(options.File, "db.vdb");
    EXPECT_EQ(options.SQL, (std::vector<std::string>{"SELECT 1", "SELECT 2"}));
    EXPECT_EQ(options.Format, TVDBShellFormat::sfCSV);
    EXPECT_EQ(options.Null, "N");

    // An array instead of a literal, since the argument vector needs writable characters.
    char file[] = "db.vdb";
    char* only[] = {file};
    EXPECT_EQ(VDBParseShellArgs(1, only, "fromenv").Password, "fromenv");

    // clang-format off
    const std::vector<std::vector<std::string>> bad = {
        {}, {"--format", "xml", "f"}, {"--cipher", "des", "f"}, {"--bogus", "f"}, {"--null"},
        {"--cipher", "aes256", "f"}};
    // clang-format on
    for (const auto& line : bad) {
        SCOPED_TRACE(::testing::PrintToString(line));
        const TRun run = Main(line);
        // Code 2 marks a faulty command line, in contrast to 1 for a failure while working on the
        // database.
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_NE(run.Err.find("usage: vdbsql"), std::string::npos);
    }
    // Help that was asked for goes to standard output with code 0, unlike the usage text after a
    // mistake.
    const TRun help = Main({"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.Out.find("VDBSQL_PASSWORD"), std::string::npos);
}

TEST_F(VDBShellTest, FilesPasswordsAndDateForms)
{
    const std::string db = File("v.vdb");
    // Without --create a missing file is an error, and the failed run must not leave a new file
    // behind.
    TRun run = Main({"x.vdb", "SELECT 1"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Err.find("Error: Database file 'x.vdb' does not exist - Native error: 30761"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("x.vdb"));

    // No statement is given as an argument, so the script comes from the input stream. The third
    // parameter stands for the environment's password, which later runs need to open the file.
    run = Main({"--create", "--changes", db},
               "CREATE TABLE t (d Date, t Time);\nINSERT INTO t VALUES "
               "('24.12.2026', '10:30:00');\n",
               "pw");
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    // The CREATE statement reports no count, so the single line belongs to the insert.
    EXPECT_EQ(run.Out, "rows affected: 1\n");

    // The date went in as 24.12.2026 and comes out as 2026-12-24: the options change how values
    // are written, not what is stored.
    run = Main({"--date-format", "yyyy-MM-dd", "--time-format", "HH.mm", db, "SELECT * FROM t"}, {}, "pw");
    EXPECT_EQ(run.Out, "d\tt\n2026-12-24\t10.30\n");
    // An unusable date form is refused with 1, not as a usage error.
    run = Main({"--date-format", "qq", db, "SELECT * FROM t"}, {}, "pw");
    EXPECT_EQ(run.ExitCode, 1);

    // The file was created with "pw", so a different password must fail before anything is written
    // to the output.
    run = Main({"--password", "wrong", db, "SELECT * FROM t"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Err.find("invalid encryption key - Native error: 10712"), std::string::npos) << run.Err;
    EXPECT_TRUE(run.Out.empty());
}

// The built program: arguments, standard input and the password from the environment.
TEST_F(VDBShellTest, BuiltProgram)
{
    const std::string db = File("p.vdb");
    const std::string script = File("in.sql");
    // The temporary stream closes at the end of this statement, so the script is complete before
    // the program reads it.
    std::ofstream(script)
        << "INSERT INTO t VALUES (2, 'two');\nSELECT * FROM t ORDER BY k;\nSELECT x FROM t;\n";
    // Runs the program through the shell with both outputs redirected to files and reads them
    // back. An empty input name leaves out the redirection of standard input.
    const auto run = [&](const std::string& args, const std::string& input) {
        const std::string command = "VDBSQL_PASSWORD=pw '" + std::string(ZENTA_BIN_DIR) + "/vdbsql' " + args +
                                    (input.empty() ? "" : " <'" + input + "'") + " >'" + File("out") +
                                    "' 2>'" + File("err") + "'";
        const int status = std::system(command.c_str());
        std::ifstream out(File("out"));
        std::ifstream err(File("err"));
        std::stringstream o;
        std::stringstream e;
        o << out.rdbuf();
        e << err.rdbuf();
        // system() returns a wait status, not an exit code; a program ended by a signal gives -1
        // here.
        return std::tuple(WIFEXITED(status) ? WEXITSTATUS(status) : -1, o.str(), e.str());
    };
    auto [code, out, err] = run("--create '" + db +
                                    "' 'CREATE TABLE t (k Integer, v Char(9)); "
                                    "INSERT INTO t VALUES (1, NULL)'",
                                "");
    EXPECT_EQ(code, 0) << err;
    // The script's last statement fails, so the code is 1, yet the rows of the select before it
    // are printed. Without --changes the insert writes nothing.
    std::tie(code, out, err) = run("--null '(null)' '" + db + "'", script);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, "k\tv\n1\t(null)\n2\ttwo\n");
    EXPECT_EQ(err, "Error: Cannot find field x - Native error: 30710\n");
    // The option wins over the correct password in the environment, so opening the file fails.
    std::tie(code, out, err) = run("--password bad '" + db + "' 'SELECT 1'", "");
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find("Native error: 10712"), std::string::npos);
}
