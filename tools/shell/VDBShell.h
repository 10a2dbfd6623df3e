// The vdbsql shell: its command line, and the running of SQL texts against one database with the
// results written through TVDBShellOutput and failures to the error stream.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/sql/VDBDiskDatabase.h"
#include "engine/sql/VDBSQLCommand.h"
#include "tools/shell/VDBShellOutput.h"

class TVDBDatabase;
class TVDBLocalDatabase;

extern const char* const kVDBShellUsage;

// Wipes the password (also what a move leaves behind) when it goes.
struct TVDBShellOptions
{
    TVDBShellOptions() = default;
    TVDBShellOptions(const TVDBShellOptions&) = default;
    TVDBShellOptions(TVDBShellOptions&&) = default;
    TVDBShellOptions& operator=(const TVDBShellOptions&) = default;
    TVDBShellOptions& operator=(TVDBShellOptions&&) = default;
    ~TVDBShellOptions();

    std::string File;
    std::string Password; // wiped once the database is open
    bool HasPassword = false;
    bool Create = false;
    std::optional<TVDBDiskCipher> Cipher;
    std::optional<TVDBShellFormat> Format; // default by where the output goes
    std::string Null;
    bool Changes = false;
    std::optional<std::string> DateFormat;
    std::optional<std::string> TimeFormat;
    std::vector<std::string> SQL;
    bool Help = false;
};

// A command line that vdbsql cannot run; main prints it with the usage and exits with 2.
class EVDBShellUsage : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads the arguments after the program name. A password given with --password is copied and wiped
// from the argument vector; without one, envPassword (VDBSQL_PASSWORD, may be null) is used.
[[nodiscard]] TVDBShellOptions VDBParseShellArgs(int argc, char** argv, const char* envPassword);

// Runs statements on one database through query datasets, as the application does: a statement with a
// result is opened, any other executed. Each statement runs on its own: a failing one writes "Error: "
// and the engine's message to err, and the next one runs. Not thread-safe.
class TVDBShell
{
public:
    // database: connected, and stays so while the shell runs.
    TVDBShell(TVDBDatabase& database, TVDBShellOutput& output, std::ostream& err, bool changes);
    // Over tables the caller keeps alive, through a database component of the shell's own.
    TVDBShell(TVDBLocalDatabase& tables, TVDBShellOutput& output, std::ostream& err, bool changes);
    ~TVDBShell();
    TVDBShell(const TVDBShell&) = delete;
    TVDBShell& operator=(const TVDBShell&) = delete;

    // Every statement of a text (statements separated by ';'); false when any failed.
    bool RunText(const std::string& text);
    // Reads in until its end: all of it at once, or, interactively, statement by statement after
    // prompts written to prompt.
    bool RunStream(std::istream& in, std::ostream* prompt);
    [[nodiscard]] bool AnyFailed() const noexcept { return FAnyFailed; }

private:
    void Fail(const std::string& message);
    // One statement of the engine's text; sql is its source text.
    void RunStatement(const std::string& sql, const TVDBSQLCommand& command);

    std::unique_ptr<TVDBDatabase> FOwnedDatabase; // over the caller's tables
    TVDBDatabase* LDatabase;                      // not owned
    TVDBShellOutput* LOutput;                     // not owned
    std::ostream* LErr;                           // not owned
    bool FChanges;
    bool FAnyFailed = false;
};

// The whole program: options, opening (or creating) the database, the statements. Returns the exit code:
// 0, 1 when a statement or the opening failed, 2 for a bad command line.
int VDBShellMain(int argc,
                 char** argv,
                 const char* envPassword,
                 std::istream& in,
                 std::ostream& out,
                 std::ostream& err,
                 bool inputIsTerminal,
                 bool outputIsTerminal);
