// zenta-cli as a terminal user runs it: the staged program on a copy of the delivered vault.
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <QFile>

#include "app/dmPaWo.h"
#include "app/uLoginStore.h"
#include "common/SecureText.h"
#include "common/commonFunc.h"
#include "support/TempDir.h"

namespace {

// The staged program is run, not one from the build folder, so the tests see what a user would
// start.
const std::string kCli = ZENTA_STAGE_DIR "/zenta-cli";

// Run fills this by position as exit code, output, errors, so the order of the members matters. rc
// is -1 if the program did not exit normally, for example when it was killed.
struct TRun
{
    int rc = -1;
    std::string out;
    std::string err;
};

// Binary mode keeps the bytes as written. A file that can't be opened gives an empty string.
std::string ReadAll(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder with the delivered vault and one user, ann, whose master password is "ann pw".
class TZentaCliTest : public testing::Test
{
protected:
    TTempDir FDir;

    void SetUp() override
    {
        // Each test works on its own copy, so entries added by one test are not seen by another
        // and the delivered vault stays unchanged.
        std::filesystem::copy_file(ZENTA_DELIVERED_DIR "/ZentaQVB.vdb", FDir.File("ZentaQVB.vdb"));
        // The copy may inherit a read-only mode from the delivered file, but adding the user has
        // to write to it. The mode is therefore set to reading and writing for the owner.
        std::filesystem::permissions(FDir.File("ZentaQVB.vdb"), std::filesystem::perms::owner_read |
                                                                    std::filesystem::perms::owner_write);
        TdmPaWo dm;
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // the user ann.
        ASSERT_TRUE(dm.DB_Open(QString::fromStdString(FDir.File(""))));
        TNewUser ann;
        ann.sKey = QStringLiteral("46000_ann");
        ann.sUser = QStringLiteral("ann");
        // The vault gets a verifier made from the master password, not the password itself. The
        // text here has to match what Ann sends.
        ann.sMPW = cf_MakeMPWVerifier(TSecureText::FromString(QStringLiteral("ann pw")));
        ann.iTimer = 5;
        dm.InsertUser(ann);
        // The vault is closed before zenta-cli opens it from its own process.
        dm.DB_Close();
    }

    // Runs zenta-cli with the arguments and the text on standard input (no terminal).
    TRun Run(const std::vector<std::string>& args, const std::string& input = {})
    {
        const std::string in = FDir.File("stdin");
        const std::string out = FDir.File("stdout");
        const std::string err = FDir.File("stderr");
        // The temporary stream closes at the end of this statement, so the child finds the
        // complete input in the file.
        std::ofstream(in, std::ios::binary) << input;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid(); // no controlling terminal: the password can only come from standard input
            // The position in the array is the descriptor the file becomes: 0 input, 1 output, 2
            // errors. O_TRUNC drops what the previous Run wrote.
            const int fds[3] = {::open(in.c_str(), O_RDONLY),
                                ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                                ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
            for (int i = 0; i < 3; ++i) {
                ::dup2(fds[i], i);
            }
            // execv wants writable character pointers, so the arguments are copied into strings of
            // this vector. The pointers in argv stay valid because it is not changed after they
            // are taken.
            std::vector<std::string> all = {kCli};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : all) {
                argv.push_back(a.data());
            }
            // The null pointer ends the argument list. If execv fails, the child leaves with 127,
            // which then shows up as rc, and does not go on running the tests.
            argv.push_back(nullptr);
            ::execv(kCli.c_str(), argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The files are read after waitpid, when the program has written everything.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
    }

    // A command of ann, her master password on standard input, then more lines.
    TRun Ann(std::vector<std::string> args, const std::string& more = {})
    {
        // The global options and the user go before the command: {"show", "bank"} becomes --folder
        // DIR --password-stdin ann show bank.
        args.insert(args.begin(), {"--folder", FDir.File(""), "--password-stdin", "ann"});
        // The first line answers for the master password. Lines in more are left for the command,
        // such as the password of a new entry for add.
        return Run(args, "ann pw\n" + more);
    }
};

// Reads what the terminal shows until the text appears or the program has ended.
std::string ReadUntil(int master, const std::string& text)
{
    // Text is collected over several reads, so a prompt that arrives in two pieces is still found.
    // The result may go beyond the text looked for.
    std::string seen;
    while (seen.find(text) == std::string::npos) {
        pollfd fd{master, POLLIN, 0};
        // The 20 seconds count for each wait, not for the whole call: every piece of output starts
        // them anew.
        if (::poll(&fd, 1, 20000) <= 0) {
            break;
        }
        char buffer[256];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        // Once the program has closed its side, read gives 0 or, on Linux, an error. Both mean
        // that nothing more will come.
        if (n <= 0) {
            break;
        }
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    return seen;
}

// Runs "zenta-cli --folder DIR ann COMMAND" at a terminal of its own: answers each prompt once it is
// shown, then reads until the last text. Gives the exit code and all that the terminal showed.
TRun AtTerminal(const std::string& folder,
                const char* command,
                const std::vector<std::pair<std::string, std::string>>& dialogue,
                const std::string& last)
{
    int master = -1;
    // forkpty gives the child a new pseudo-terminal as its controlling terminal and as standard
    // input, output and error. The parent talks to it through master.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
        ADD_FAILURE() << "no terminal";
        // The default TRun has rc -1, so the caller's check of the exit code fails as well.
        return {};
    }
    if (pid == 0) {
        ::execl(kCli.c_str(), kCli.c_str(), "--folder", folder.c_str(), "ann", command,
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    TRun run;
    for (const auto& [prompt, answer] : dialogue) {
        const std::string seen = ReadUntil(master, prompt);
        // EXPECT, because ASSERT can't be used in a function that returns a value. On a missing
        // prompt the answer is still sent, and the time limit below ends a program that hangs.
        EXPECT_NE(seen.find(prompt), std::string::npos) << run.out + seen;
        run.out += seen;
        // The line end stands for the Enter key. The terminal repeats what is typed unless the
        // program turns echo off, so a careless prompt would put the secret into run.out.
        const std::string line = answer + "\n";
        EXPECT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    run.out += ReadUntil(master, last);
    // A program still waiting for input would hang the test: give it a while, then stop it.
    int status = 0;
    // With WNOHANG, waitpid returns 0 as long as the program runs. 300 rounds of 0.1 s make about
    // 30 s before it is killed.
    for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; ++waited) {
        if (waited == 300) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "zenta-cli did not end: " << run.out;
            break;
        }
        ::usleep(100000);
    }
    ::close(master);
    // A killed program did not exit normally, so its rc is -1.
    run.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST_F(TZentaCliTest, AsksTheMasterPasswordAtTheTerminalWithoutEcho)
{
    // ann has no entries yet, so ls ends with "No entries.", which also proves that the password
    // was accepted.
    const TRun run = AtTerminal(FDir.File(""), "ls", {{"Master password of ann: ", "ann pw"}}, "No entries.");
    EXPECT_EQ(run.rc, 0);
    EXPECT_EQ(run.out.find("ann pw"), std::string::npos) << run.out; // not echoed
    EXPECT_NE(run.out.find("No entries."), std::string::npos) << run.out;
}

TEST_F(TZentaCliTest, AddAsksForEveryFieldAtTheTerminal)
{
    // The pairs have to stand in the order in which add asks. An empty answer leaves the field
    // empty, and the entry's password must be typed twice.
    const std::vector<std::pair<std::string, std::string>> dialogue = {
        {"Master password of ann: ", "ann pw"},
        {"Description: ", "Forum"},
        {"Description 2: ", ""},
        {"User name: ", "annie"},
        {"Link: ", "https://forum.example"},
        {"Mail: ", ""},
        {"Category (empty for none): ", "Web"},
        {"Notes: ", "joined 2020"},
        {"Expires on (YYYY-MM-DD, empty for never): ", ""},
        {"Password of the entry (empty for none): ", "f0rum pw"},
        {"Repeat it: ", "f0rum pw"}};
    const TRun run =
        AtTerminal(FDir.File(""), "add", dialogue, "Added \"Forum\" and the new category \"Web\".");
    EXPECT_EQ(run.rc, 0) << run.out;
    EXPECT_EQ(run.out.find("f0rum pw"), std::string::npos) << run.out; // secrets are not echoed
    // A second process reads the entry back, so the test covers what was stored and not just the
    // message of add. "forum" finds "Forum" in spite of the case.
    const TRun show = Ann({"show", "forum", "--show-secret"});
    EXPECT_NE(show.out.find(
                  "User name:     annie\nPassword:      f0rum pw\nLink:          https://forum.example\n"),
              std::string::npos)
        << show.out;
    EXPECT_NE(show.out.find("Category:      Web\n"), std::string::npos);
    EXPECT_NE(show.out.find("Notes:\n  joined 2020\n"), std::string::npos);
}

TEST_F(TZentaCliTest, RefusesAWrongMasterPasswordAnUnknownUserAndBadUsage)
{
    // An empty err means that the message is not compared in full. Exit code 3 is for a refused
    // login, 2 for wrong usage and 1 for a vault that can't be opened. The case "ann pw " shows
    // that a trailing space counts as part of the password, while one of blanks only is refused as
    // empty.
    struct Case
    {
        std::vector<std::string> args;
        std::string input;
        int rc;
        std::string err;
    };
    const std::string dir = FDir.File("");
    // clang-format off
    const std::vector<Case> cases = {
        {{"--folder", dir, "--password-stdin", "ann", "ls"}, "ann PW\n", 3,
         "zenta-cli: unknown user \"ann\" or wrong master password\n"},
        {{"--folder", dir, "--password-stdin", "ann", "ls"}, "ann pw \n", 3,
         "zenta-cli: unknown user \"ann\" or wrong master password\n"},
        {{"--folder", dir, "--password-stdin", "bob", "ls"}, "ann pw\n", 3,
         "zenta-cli: unknown user \"bob\" or wrong master password\n"},
        {{"--folder", dir, "--password-stdin", "ann", "ls"}, "  \n", 3,
         "zenta-cli: the user name and the master password must not be empty\n"},
        {{"--folder", dir, "ann", "ls"}, "ann pw\n", 2,
         "zenta-cli: no terminal to ask the master password; use --password-stdin\n"},
        {{"--folder", dir, "--password-stdin", "ann", "ls", "--all"}, "ann pw\n", 2,
         "zenta-cli: ls: unknown option --all\n"},
        {{"--folder", dir, "--password-stdin", "ann", "sync"}, "ann pw\n", 2,
         "zenta-cli: unknown command \"sync\" (zenta-cli --help)\n"},
        {{"--folder", dir, "--password-stdin", "ann", "import", "--csv", "a", "--keepass-xml", "b"}, "", 2,
         "zenta-cli: import: give either --csv FILE or --keepass-xml FILE\n"},
        {{"ls"}, "", 2, "zenta-cli: ls needs a user: zenta-cli USER ls (zenta-cli ls --help)\n"},
        {{"--folder", FDir.File("missing"), "--password-stdin", "ann", "ls"}, "ann pw\n", 1, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Names the case in a failure message by its last argument and its input.
        SCOPED_TRACE(c.args.back() + " / " + c.input);
        const TRun run = Run(c.args, c.input);
        EXPECT_EQ(run.rc, c.rc);
        // A refusal writes to standard error alone, so nothing can pass for a result in a pipe.
        EXPECT_EQ(run.out, "");
        if (!c.err.empty()) {
            EXPECT_EQ(run.err, c.err);
        } else {
            // For the missing folder only the start of the message is fixed; the rest comes from
            // opening the database.
            EXPECT_TRUE(run.err.starts_with("zenta-cli: dmPaWo.DB_Open: ")) << run.err;
        }
    }
}

TEST_F(TZentaCliTest, HelpForEveryCommandNeedsNoLogin)
{
    for (const char* command : {"ls", "search", "show", "clip", "add", "generate", "export", "import"}) {
        SCOPED_TRACE(command);
        // Help has to work both without a user and after a user name. Run gets no input here, so a
        // command that wanted a password would fail.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{command, "--help"}, std::vector<std::string>{"ann", command, "-h"}}) {
            const TRun run = Run(args);
            EXPECT_EQ(run.rc, 0);
            // generate is the one command of the list whose usage shows the user in brackets, as
            // optional. compare gives 0 for equal texts.
            EXPECT_NE(run.out.find(std::string("generate").compare(command) == 0
                                       ? "usage: zenta-cli [USER] generate"
                                       : "usage: zenta-cli USER " + std::string(command)),
                      std::string::npos)
                << run.out;
        }
    }
    EXPECT_NE(Run({"clip", "--help"}).out.find("keeps running until then"), std::string::npos);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"ann", "-h"}}) {
        const TRun main = Run(args);
        EXPECT_EQ(main.rc, 0);
        EXPECT_NE(
            main.out.find(
                "Exit status: 0 done, 1 failed, 2 wrong usage, 3 unknown user or wrong master password"),
            std::string::npos);
    }
}

TEST_F(TZentaCliTest, AddShowSearchAndGenerate)
{
    // After the master password, the next input line, "s3cret pw", becomes the password of the
    // entry.
    TRun add = Ann({"add", "--desc", "Bank", "--user", "ann.b", "--category", "Money", "--url",
                    "https://bank.example", "--expires", "2027-01-31", "--remind", "5"},
                   "s3cret pw\n");
    ASSERT_EQ(add.rc, 0) << add.err;
    EXPECT_EQ(add.out, "Added \"Bank\" and the new category \"Money\".\n");
    // With --generate no password line is needed on standard input.
    ASSERT_EQ(Ann({"add", "--desc", "Mail", "--generate", "--length", "20"}).rc, 0);

    const TRun hidden = Ann({"show", "BANK"});
    EXPECT_EQ(hidden.rc, 0);
    // Without --show-secret the password must not appear anywhere in the output, not only be
    // missing from its own line.
    EXPECT_EQ(hidden.out.find("s3cret"), std::string::npos);
    EXPECT_NE(hidden.out.find("Password:      ******** (--show-secret shows it)\n"), std::string::npos);
    EXPECT_NE(hidden.out.find("Expires:       2027-01-31 (reminder 5 days before)\n"), std::string::npos);
    EXPECT_NE(Ann({"show", "bank", "--show-secret"}).out.find("Password:      s3cret pw\n"),
              std::string::npos);

    // "EXAMPLE" occurs in Bank's link only, so this shows that search looks beyond the description
    // and ignores case.
    const TRun found = Ann({"search", "EXAMPLE"});
    EXPECT_EQ(found.rc, 0);
    EXPECT_NE(found.out.find("Bank  "), std::string::npos);
    EXPECT_EQ(found.out.find("Mail"), std::string::npos);
    // "money" limits the list to the category Money; Mail was added without one and must be left
    // out, but it is in the full list below.
    EXPECT_EQ(Ann({"ls", "money"}).out.find("Mail"), std::string::npos);
    EXPECT_NE(Ann({"ls"}).out.find("Mail"), std::string::npos);

    const TRun missing = Ann({"show", "Shop"});
    EXPECT_EQ(missing.rc, 1);
    EXPECT_TRUE(missing.err.starts_with("zenta-cli: no entry \"Shop\"")) << missing.err;
    EXPECT_EQ(Ann({"ls", "Nothing"}).err, "zenta-cli: no category \"Nothing\"\n");

    // Run without --folder, user or password: generate works with no login.
    const TRun key = Run({"generate", "--length", "30", "--no-special", "--no-upper"});
    EXPECT_EQ(key.rc, 0);
    // 30 characters and the line end make 31.
    ASSERT_EQ(key.out.size(), 31u);
    // The first character outside digits and lower-case letters must be the line end at index 30,
    // so the 30 before it hold no capitals or special characters.
    EXPECT_EQ(key.out.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), 30u);
    EXPECT_EQ(Run({"generate", "--length", "51"}).rc, 2);
}

TEST_F(TZentaCliTest, ClipCopiesThePasswordAndClearsItAfterTheTime)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The child keeps this process's environment through execv, so the offscreen platform set
    // above lets clip run without a display.
    ASSERT_EQ(Ann({"add", "--desc", "Bank"}, "pw\n").rc, 0);
    // An empty line as password stores the entry without one, for the refusal checked below.
    ASSERT_EQ(Ann({"add", "--desc", "Empty"}, "\n").rc, 0);
    // Run waits for the program to end, so it returns only after the second has passed and the
    // clipboard is cleared.
    const TRun clip = Ann({"clip", "bank", "1"});
    EXPECT_EQ(clip.rc, 0) << clip.err;
    // (Qt may warn of the session's runtime folder before.)
    EXPECT_TRUE(clip.err.ends_with(
        "Copied the password of \"Bank\" to the clipboard; it is cleared in 1 s. Keep "
        "zenta-cli running until then (Ctrl+C clears it now).\nThe clipboard is cleared.\n"))
        << clip.err;
    EXPECT_TRUE(Ann({"clip", "Empty"}).err.ends_with("zenta-cli: the entry \"Empty\" has no password\n"));
    // A time of 0 seconds is wrong usage, not a request to clear at once.
    EXPECT_EQ(Ann({"clip", "bank", "0"}).rc, 2);
}

TEST_F(TZentaCliTest, ExportWarnsAndWritesAnOwnerOnlyFileImportIsAllOrNothing)
{
    // Comma and quotes in the password force the CSV field to be quoted and its inner quotes to be
    // doubled, as checked in the file below.
    ASSERT_EQ(Ann({"add", "--desc", "Bank", "--category", "Money"}, "pw, \"quoted\"\n").rc, 0);
    const std::string file = FDir.File("all.csv");
    const TRun exported = Ann({"export", "--csv", file});
    ASSERT_EQ(exported.rc, 0) << exported.err;
    EXPECT_NE(exported.err.find("it is not encrypted"), std::string::npos);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type from st_mode and keeps all permission bits, so any access for
    // group or others fails the comparison.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_NE(ReadAll(file).find("Money,Bank,,,\"pw, \"\"quoted\"\"\""), std::string::npos);
    // An existing file is not replaced unless --force is given.
    const TRun again = Ann({"export", "--csv", file});
    EXPECT_EQ(again.rc, 1);
    EXPECT_NE(again.err.find("cannot write: File exists"), std::string::npos);
    EXPECT_EQ(Ann({"export", "--csv", file, "--force"}).rc, 0);

    std::ofstream(FDir.File("bad.csv")) << "Title,Password\nShop,pw\n\"Broken,pw\n";
    const TRun bad = Ann({"import", "--csv", FDir.File("bad.csv")});
    EXPECT_EQ(bad.rc, 1);
    EXPECT_EQ(bad.err,
              "zenta-cli: " + FDir.File("bad.csv") +
                  ": line 3: the quoted field that begins here is not closed; nothing was imported\n");
    EXPECT_EQ(Ann({"search", "Shop"}).out, "No entries.\n");

    // A dry run reads and counts the entries but stores none, so the real import after it again
    // reports one.
    const TRun dry = Ann({"import", "--csv", file, "--dry-run"});
    EXPECT_EQ(dry.rc, 0);
    EXPECT_NE(dry.out.find("Would import 1 entries; nothing was stored (--dry-run).\n"), std::string::npos);
    const TRun imported = Ann({"import", "--csv", file});
    EXPECT_EQ(imported.rc, 0) << imported.err;
    EXPECT_EQ(imported.out, "Imported 1 entries from " + file + ".\n");
    // Import adds a second Bank and does not merge it with the first. show then can't tell which
    // is meant and asks for a key.
    const TRun two = Ann({"show", "bank"});
    EXPECT_EQ(two.rc, 1);
    EXPECT_NE(two.err.find("2 entries are called \"bank\"; name one by its key: "), std::string::npos);
}

} // namespace
