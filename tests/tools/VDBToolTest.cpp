// vdbtool run as a process: create, info, pages, verify (also of a file used shared), and its errors.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "engine/sql/VDBDiskDatabase.h"
#include "engine/sql/VDBLocalSQLProcessor.h"

namespace {

// Output and errors are kept apart here because the tests check which of the two streams a message
// goes to. ExitCode stays -1 if the command did not end normally.
struct TRun
{
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

// A file that can't be opened gives an empty string, so a missing output file shows up as a failed
// comparison.
std::string Slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each Run starts vdbtool as its own process. State passes from one command to the next only
// through the files in FDir, which is removed with the fixture.
class VDBToolTest : public ::testing::Test
{
protected:
    VDBToolTest()
    {
        // Process ID and test name keep tests that run at the same time out of each other's
        // folder.
        FDir = std::filesystem::temp_directory_path() /
               ("zenta_vdbtool_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(FDir);
    }
    ~VDBToolTest() override { std::filesystem::remove_all(FDir); }

    // Arguments are quoted for the shell; the tests pass no quotes of their own.
    TRun Run(const std::vector<std::string>& args)
    {
        std::string command = std::string("'") + ZENTA_BIN_DIR + "/vdbtool'";
        for (const std::string& a : args) {
            command += " '" + a + "'";
        }
        const auto out = FDir / "out.txt";
        const auto err = FDir / "err.txt";
        // Both files are overwritten by the next Run, so their contents are copied into the TRun
        // before it returns.
        command += " >'" + out.string() + "' 2>'" + err.string() + "'";
        TRun run;
        const int status = std::system(command.c_str());
        // std::system returns a wait status; the exit code has to be taken out of it, and only
        // when the command exited normally.
        run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.Out = Slurp(out);
        run.Err = Slurp(err);
        return run;
    }
    // Only builds the path. The file need not exist, which the tests for missing and refused files
    // rely on.
    std::string File(const std::string& name) const { return (FDir / name).string(); }

    std::filesystem::path FDir;
};

// Replaces one byte at an offset counted from the start of the file. Opening for both reading and
// writing keeps the other contents; opening for writing alone would empty the file.
void Patch(const std::string& path, std::size_t at, std::uint8_t value)
{
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(at));
    f.put(static_cast<char>(value));
}

} // namespace

TEST_F(VDBToolTest, CreateInfoPagesVerifyWithoutCipher)
{
    const std::string db = File("plain.vdb");
    EXPECT_EQ(Run({"create", db}).ExitCode, 0);
    const TRun info = Run({"info", db});
    EXPECT_EQ(info.ExitCode, 0);
    // The line end in each text makes the match exact on the right: "Version: 15" would also be
    // found in "Version: 150".
    for (const char* line : {"Signature: VDB5\n", "Version: 15\n", "PageSize: 4096\n", "ExtentPageCount: 8\n",
                             "CryptoAlgorithm: 0\n", "TotalPageCount: 7\n", "FirstPageOffset: 333\n"}) {
        EXPECT_NE(info.Out.find(line), std::string::npos) << line;
    }
    const TRun pages = Run({"pages", db});
    EXPECT_EQ(pages.ExitCode, 0);
    // Seven lines, pages 0 to 6, agree with the TotalPageCount of 7 above. Without a password no
    // page is enciphered.
    EXPECT_EQ(pages.Out,
              "0 pfs clear\n1 gam clear\n2 sgam clear\n3 system-directory clear\n4 active-sessions clear\n"
              "5 tables-list clear\n6 stored-functions clear\n");
    const TRun verify = Run({"verify", db});
    EXPECT_EQ(verify.ExitCode, 0);
    EXPECT_EQ(verify.Out, "ok\n");
}

TEST_F(VDBToolTest, EncipheredDatabaseNeedsItsPassword)
{
    const std::string db = File("secret.vdb");
    EXPECT_EQ(Run({"create", "--password", "pw", db}).ExitCode, 0);
    // info is run without the password: the header can be read without it. A password alone, with
    // no --cipher, leads to algorithm 2.
    EXPECT_NE(Run({"info", db}).Out.find("CryptoAlgorithm: 2\n"), std::string::npos);
    const TRun pages = Run({"pages", "--password", "pw", db});
    EXPECT_EQ(pages.ExitCode, 0);
    // The page of active sessions stays clear between two enciphered ones, even in a database with
    // a password.
    EXPECT_NE(
        pages.Out.find("3 system-directory enciphered\n4 active-sessions clear\n5 tables-list enciphered\n"),
        std::string::npos);
    EXPECT_EQ(Run({"verify", "--password", "pw", db}).Out, "ok\n");
    // A password in the wrong case and no password at all must be refused with the same message.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"verify", "--password", "PW", db},
                                                 std::vector<std::string>{"pages", db}}) {
        const TRun refused = Run(args);
        EXPECT_EQ(refused.ExitCode, 1);
        EXPECT_EQ(refused.Err, "Error: Error opening database file '" + db +
                                   "', invalid encryption key - Native error: 10712\n");
    }
}

TEST_F(VDBToolTest, VerifyReportsEachProblem)
{
    const std::string db = File("damaged.vdb");
    ASSERT_EQ(Run({"create", db}).ExitCode, 0);
    // The seven used pages are bits 0 to 6, 0x7F; without bit 5 (0x20) that is 0x5F. The PFS is
    // page 0, so its byte 21 is at 333 + 21 = 354 in the file.
    Patch(db, 333 + 21, 0x5F); // PFS: page 5 (tables list) marked free
    const TRun verify = Run({"verify", db});
    EXPECT_EQ(verify.ExitCode, 1);
    // One changed byte gives two findings: the stored free count no longer fits the PFS, and a
    // structure uses a page marked free.
    EXPECT_NE(verify.Out.find("FreePageCount is 0, the PFS pages have 1 free pages\n"), std::string::npos);
    EXPECT_NE(verify.Out.find("tables-list file: page 5 is marked free\n"), std::string::npos);
    // The leading line end keeps a count such as "12 problems" from matching.
    EXPECT_NE(verify.Out.find("\n2 problems\n"), std::string::npos) << verify.Out;
}

TEST_F(VDBToolTest, ErrorsGoToStandardErrorWithExitCodeOne)
{
    const std::string junk = File("junk.vdb");
    // The temporary stream is destroyed at the end of this statement, so the text is on file
    // before vdbtool starts.
    std::ofstream(junk) << "not a database";
    const TRun notDatabase = Run({"info", junk});
    EXPECT_EQ(notDatabase.ExitCode, 1);
    EXPECT_EQ(notDatabase.Err, "Error: Invalid database file " + junk +
                                   " - Vaultbase signature not found - Native error: 11289\n");
    // A refused file must be left as it was.
    EXPECT_EQ(Slurp(junk), "not a database");

    const TRun missing = Run({"verify", File("missing.vdb")});
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_NE(missing.Err.find("Native error: 11351"), std::string::npos);

    // No command, an unknown command and a refused --cipher argument. The wording is left open;
    // only the prefix and the exit code count.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"frobnicate", junk},
          std::vector<std::string>{"create", "--cipher", "aes256", File("x")}}) {
        const TRun usage = Run(args);
        EXPECT_EQ(usage.ExitCode, 1);
        EXPECT_EQ(usage.Err.rfind("Error: ", 0), 0u) << usage.Err;
    }
    // The refused create must not leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(File("x")));
}

// A file the vault's way, shared: its table lock files keep what the last session left there (an empty
// range of sessions), which a read-only open must not try to write. verify and dump read it.
TEST_F(VDBToolTest, VerifyAndDumpAFileUsedShared)
{
    const std::string db = File("shared.vdb");
    {
        TVDBDiskDatabaseParams params;
        params.Password = "pw";
        params.Create = true;
        // Shared use is what brings in the table lock files; an exclusive database would not test
        // this case.
        params.Exclusive = false;
        TVDBDiskDatabase database(db, params);
        // Declared after the database, so it is destroyed first. The end of the block then closes
        // the database before vdbtool opens it.
        TVDBLocalSQLProcessor processor(database);
        (void)processor.ExecSQL("CREATE TABLE T (K Integer NOT NULL, V String(10), PRIMARY KEY (K))");
        (void)processor.ExecSQL("INSERT INTO T (K, V) VALUES (1, 'one')");
    }
    const TRun verify = Run({"verify", "--password", "pw", db});
    EXPECT_EQ(verify.Out, "ok\n") << verify.Err;
    const TRun dump = Run({"dump", "--password", "pw", db, "T"});
    EXPECT_EQ(dump.ExitCode, 0) << dump.Err;
    EXPECT_NE(dump.Out.find("one"), std::string::npos) << dump.Out;
}
