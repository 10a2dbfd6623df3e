// The vdbsql shell: command line, statements run one by one, results and errors.
#include "tools/shell/VDBShell.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "engine/sql/VDBDatabase.h"
#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLexer.h"
#include "engine/sql/VDBLocale.h"
#include "engine/sql/VDBQuery.h"
#include "engine/sql/VDBSQLProcessor.h"
#include "engine/storage/VDBSecure.h"

// Turns a command line into an open database and runs SQL text on it, writing results to one
// stream and errors to another. VDBShellMain parses the options, creates the file if asked, opens
// it and hands a TVDBShell either the SQL arguments or the input stream. Both ways end in RunText,
// which splits the text into statements and passes them one by one to RunStatement. Failures there
// are written by Fail and remembered in FAnyFailed, which decides the exit code at the end. Text
// is UTF-8 outside and in the engine's code page inside, so it is converted at each crossing.
const char* const kVDBShellUsage =
    "usage: vdbsql [--password PW] [--create] [--cipher aes256|none] [--format tsv|csv|table]\n"
    "              [--null STR] [--changes] [--date-format FMT] [--time-format FMT] DBFILE [SQL...]\n"
    "\n"
    "Runs SQL statements on a database file. Options come before DBFILE; every argument after it is\n"
    "SQL, and each may hold several statements separated by ';'. Without SQL arguments the statements\n"
    "are read from standard input (with a prompt on a terminal).\n"
    "\n"
    "  --password PW        the database password; the environment variable VDBSQL_PASSWORD is used\n"
    "                       when the option is absent (preferred: a password on the command line is\n"
    "                       visible to other users in the process list)\n"
    "  --create             create DBFILE when it does not exist (else a missing file is an error)\n"
    "  --cipher aes256|none the page cipher of a new file (default: aes256 with a password, else none)\n"
    "  --format tsv|csv|table  result format (default: table on a terminal, else tsv); in tsv a tab,\n"
    "                       line break, carriage return or backslash in a value is written as \\t, \\n,\n"
    "                       \\r or \\\\\n"
    "  --null STR           the text written for NULL (default: empty)\n"
    "  --changes            write 'rows affected: N' after each INSERT, UPDATE and DELETE\n"
    "  --date-format FMT    date form for values and date texts (default dd.MM.yyyy)\n"
    "  --time-format FMT    time form (default HH:mm:ss)\n"
    "\n"
    "A failing statement writes 'Error: ' and the engine's message to standard error and the next one\n"
    "runs; the exit code is 1 when any statement failed, 2 for a bad command line, else 0.\n";

namespace {

// Names match exactly, so "CSV" is refused; the exception ends in the usage text and exit code 2.
TVDBShellFormat FormatOf(const std::string& name)
{
    if (name == "tsv") {
        return TVDBShellFormat::sfTSV;
    }
    if (name == "csv") {
        return TVDBShellFormat::sfCSV;
    }
    if (name == "table") {
        return TVDBShellFormat::sfTable;
    }
    throw EVDBShellUsage("unknown format " + name);
}

} // namespace

// Also runs when parsing throws, so a password taken before a later bad option is still wiped from
// the options.
TVDBShellOptions::~TVDBShellOptions()
{
    VDBSecureClear(Password);
}

// Sorts the arguments in one pass: options up to the first plain argument, which becomes the file,
// then SQL only. The checks that need the whole picture (file present, password source, cipher)
// follow the loop, so the order of the options does not matter to them.
TVDBShellOptions VDBParseShellArgs(int argc, char** argv, const char* envPassword)
{
    TVDBShellOptions options;
    bool filesDone = false;
    // Starts at 0, so the caller passes argv without the program name.
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i onto the value, so the loop does not see it as an argument of its own. The value
        // may look like an option: "--null --create" makes "--create" the text for NULL.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw EVDBShellUsage("missing value for " + arg);
            }
            return argv[++i];
        };
        // Once the file is known, everything is SQL, even "--help". Before that, a lone "-" or an
        // empty argument counts as the file name; an empty one is then refused below as a missing
        // DBFILE.
        if (filesDone || arg.empty() || arg[0] != '-' || arg == "-") {
            if (options.File.empty() && !filesDone) {
                options.File = arg;
                filesDone = true;
            } else {
                options.SQL.push_back(arg);
            }
        } else if (arg == "--password") {
            if (i + 1 >= argc) {
                throw EVDBShellUsage("missing value for --password");
            }
            ++i;
            options.Password = argv[i];
            // Overwrites the argument in place after copying it, so the password does not stay in
            // argv for the rest of the run.
            VDBSecureZero(argv[i], std::strlen(argv[i]));
            options.HasPassword = true;
        } else if (arg == "--create") {
            options.Create = true;
        } else if (arg == "--cipher") {
            const std::string cipher = value();
            if (cipher == "aes256") {
                options.Cipher = TVDBDiskCipher::dcAES256;
            } else if (cipher == "none") {
                options.Cipher = TVDBDiskCipher::dcNone;
            } else {
                throw EVDBShellUsage("unknown cipher " + cipher);
            }
        } else if (arg == "--format") {
            options.Format = FormatOf(value());
        } else if (arg == "--null") {
            options.Null = value();
        } else if (arg == "--changes") {
            options.Changes = true;
        } else if (arg == "--date-format") {
            options.DateFormat = value();
        } else if (arg == "--time-format") {
            options.TimeFormat = value();
        } else if (arg == "--help" || arg == "-h") {
            options.Help = true;
        } else if (arg == "--") {
            filesDone = !options.File.empty();
            // After "--" the next argument is the file even when it starts with '-', as in "--
            // -odd.db".
            if (options.File.empty() && i + 1 < argc) {
                options.File = argv[++i];
                filesDone = true;
            }
        } else {
            throw EVDBShellUsage("unknown option " + arg);
        }
    }
    // Comes before the checks, so help works without a file. A bad option elsewhere before DBFILE
    // still throws.
    if (options.Help) {
        return options;
    }
    if (options.File.empty()) {
        throw EVDBShellUsage("missing DBFILE");
    }
    // The option wins over the environment, and an empty variable counts as not set.
    if (!options.HasPassword && envPassword != nullptr && *envPassword != '\0') {
        options.Password = envPassword;
        options.HasPassword = true;
    }
    if (options.Cipher == TVDBDiskCipher::dcAES256 && !options.HasPassword) {
        throw EVDBShellUsage("--cipher aes256 needs a password");
    }
    return options;
}

namespace {

// A database name of its own for each shell, so that its queries find its database.
std::string NewDatabaseName()
{
    // Counts through the whole process and is atomic, so shells made on different threads also get
    // different names: "vdbsql1", "vdbsql2" and so on.
    static std::atomic<int> count{0};
    return "vdbsql" + std::to_string(++count);
}

// The message of a failure as the shell writes it: a failed connection by its cause.
std::string MessageOf(const std::exception& e)
{
    constexpr std::string_view kOpenError = "Database open error\r\n";
    std::string_view message = e.what();
    // Cuts the general first line so that only the cause remains: "Database open error\r\nX"
    // becomes "X". Other messages pass unchanged.
    if (dynamic_cast<const EVDBDatabaseError*>(&e) != nullptr && message.starts_with(kOpenError)) {
        message.remove_prefix(kOpenError.size());
    }
    return std::string(message);
}

} // namespace

// Keeps only pointers: the database, the output and the error stream must outlive the shell.
TVDBShell::TVDBShell(TVDBDatabase& database, TVDBShellOutput& output, std::ostream& err, bool changes)
    : LDatabase(&database), LOutput(&output), LErr(&err), FChanges(changes)
{
}

// Wraps already open tables in a database object owned by the shell. LDatabase is taken from
// FOwnedDatabase, so that member has to be declared before it in the class. The tables, the output
// and the stream stay the caller's.
TVDBShell::TVDBShell(TVDBLocalDatabase& tables, TVDBShellOutput& output, std::ostream& err, bool changes)
    : FOwnedDatabase(std::make_unique<TVDBDatabase>()), LDatabase(FOwnedDatabase.get()), LOutput(&output),
      LErr(&err), FChanges(changes)
{
    FOwnedDatabase->SetDatabaseName(NewDatabaseName());
    FOwnedDatabase->OpenOn(tables);
}

TVDBShell::~TVDBShell() = default;

void TVDBShell::Fail(const std::string& message)
{
    *LErr << "Error: " << VDBAnsiToUTF8(message) << "\n";
    LErr->flush();
    // Never reset here, so one failure marks the whole run, whatever succeeds later.
    FAnyFailed = true;
}

// Runs one statement through a query tied to the shell's database by session and database name.
// The parsed command only tells the kind: a cursor command is opened and its rows written,
// anything else is executed. Engine errors pass through to RunText.
void TVDBShell::RunStatement(const std::string& sql, const TVDBSQLCommand& command)
{
    TVDBQuery query;
    query.SetSessionName(LDatabase->SessionName());
    query.SetDatabaseName(LDatabase->DatabaseName());
    query.SetParamCheck(false);
    query.SQLAdd(sql); // one line: the text stays as it is
    if (dynamic_cast<const TVDBSQLCursorCommand*>(&command) == nullptr) {
        query.ExecSQL();
        if (FChanges && (dynamic_cast<const TVDBSQLInsert*>(&command) != nullptr ||
                         dynamic_cast<const TVDBSQLUpdate*>(&command) != nullptr ||
                         dynamic_cast<const TVDBSQLDelete*>(&command) != nullptr)) {
            LOutput->RowsAffected(query.RowsAffected());
        }
        return;
    }
    query.Open();
    std::vector<std::string> names;
    for (int i = 0; i < query.FieldCount(); ++i) {
        names.push_back(VDBAnsiToUTF8(query.Fields(i).FieldName()));
    }
    // Written before the first row is looked at, so an empty result still shows its column names.
    LOutput->BeginResult(names);
    // One buffer serves all rows; each slot is assigned anew for every row, so no value carries
    // over.
    std::vector<TVDBShellValue> values(names.size());
    for (query.First(); !query.Eof(); query.Next()) {
        for (int i = 0; i < query.FieldCount(); ++i) {
            const TVDBVariant& value = query.Fields(i).Value();
            // NULL becomes a value without text, which keeps it apart from an empty string.
            values[static_cast<std::size_t>(i)] =
                value.IsNull() ? TVDBShellValue() : TVDBShellValue(VDBAnsiToUTF8(value.GetAsString()));
        }
        LOutput->Row(values);
    }
    LOutput->EndResult();
}

// Runs the statements of the text in order and returns false when one failed. With three
// statements and an error in the second, the first and third still run. Only an error while
// splitting ends the loop early.
bool TVDBShell::RunText(const std::string& text)
{
    bool ok = true;
    try {
        // The shell reads and writes UTF-8; the engine holds texts in its own code page.
        TVDBLexer lexer(VDBUTF8ToAnsi(text));
        while (lexer.GetNextCommand()) {
            lexer.StartSaveScript();
            // Jumps to the last token while saving, so the saved script is the text of this one
            // command; the position then goes back to 0, because the parser below reads the same
            // tokens from the start.
            lexer.SetCurrentTokenNo(lexer.NumTokens());
            const std::string sql = lexer.StopSaveScript();
            lexer.SetCurrentTokenNo(0);
            try {
                // Parsed here for its kind (and its syntax errors); the query parses it again.
                const std::unique_ptr<TVDBSQLCommand> command =
                    TVDBBaseSQLProcessor::ParseSQLCommand(lexer, {});
                RunStatement(sql, *command);
            } catch (const EVDBException& e) {
                Fail(e.what());
                ok = false;
            } catch (const EVDBDatabaseError& e) {
                Fail(e.what());
                ok = false;
            }
        }
    } catch (const EVDBException& e) {
        // The text cannot be split into commands past this point.
        Fail(e.what());
        ok = false;
    }
    return ok;
}

namespace {

// The text ends a statement: its last character other than a blank is ';'.
bool EndsStatement(const std::string& text)
{
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    // Blank text has no last character and gives false, so it stays pending.
    return last != std::string::npos && text[last] == ';';
}

} // namespace

// Without a prompt the whole input is read first and run as one text; with one, lines gather until
// a ';' ends them and run at once.
bool TVDBShell::RunStream(std::istream& in, std::ostream* prompt)
{
    if (prompt == nullptr) {
        std::ostringstream all;
        all << in.rdbuf();
        return RunText(all.str());
    }
    bool ok = true;
    std::string pending;
    std::string line;
    while (true) {
        *prompt << (pending.empty() ? "vdbsql> " : "   ...> ");
        prompt->flush();
        if (!std::getline(in, line)) {
            break;
        }
        // getline drops the line feed; putting it back keeps words on neighbouring lines apart.
        pending += line + "\n";
        if (EndsStatement(pending)) {
            // RunText stands left of && so that it runs even after an earlier failure.
            ok = RunText(pending) && ok;
            pending.clear();
        }
    }
    *prompt << "\n";
    // At the end of input a last statement without ';' still runs; leftover blanks do not.
    if (pending.find_first_not_of(" \t\r\n") != std::string::npos) {
        ok = RunText(pending) && ok;
    }
    return ok;
}

int VDBShellMain(int argc,
                 char** argv,
                 const char* envPassword,
                 std::istream& in,
                 std::ostream& out,
                 std::ostream& err,
                 bool inputIsTerminal,
                 bool outputIsTerminal)
{
    TVDBShellOptions options;
    try {
        options = VDBParseShellArgs(argc, argv, envPassword);
    } catch (const EVDBShellUsage& e) {
        err << "vdbsql: " << e.what() << "\n" << kVDBShellUsage;
        return 2;
    }
    if (options.Help) {
        out << kVDBShellUsage;
        return 0;
    }
    try {
        TVDBFormatSettings settings = VDBGetFormatSettings();
        settings.ShortDateFormat = options.DateFormat.value_or("dd.MM.yyyy");
        settings.LongTimeFormat = options.TimeFormat.value_or("HH:mm:ss");
        VDBSetFormatSettings(settings);

        TVDBDatabase database;
        database.SetDatabaseName(NewDatabaseName());
        database.SetDatabaseFileName(options.File);
        database.SetPassword(options.Password);
        // The database object has the password now. From here on HasPassword tells whether one was
        // given, since the text is gone.
        VDBSecureClear(options.Password);
        const bool exists = std::filesystem::exists(options.File);
        if (!exists && !options.Create) {
            database.ClearPassword();
            VDBRaise(kErrDatabaseFileMissing, "Database file '%s' does not exist", {options.File});
        }
        TVDBDatabaseCryptoParams crypto;
        crypto.CryptoAlgorithm = TVDBCryptoAlgorithm::craRijndael_256;
        if (!exists) {
            // Without --cipher a password means AES-256 and no password means none; "--cipher
            // none" wins even over a given password. For an existing file the option has no
            // effect.
            if (options.Cipher.value_or(options.HasPassword
                                            ? TVDBDiskCipher::dcAES256
                                            : TVDBDiskCipher::dcNone) == TVDBDiskCipher::dcNone) {
                crypto.CryptoAlgorithm = TVDBCryptoAlgorithm::craNone;
            }
            // A file without cipher is made and opened without a password.
            if (crypto.CryptoAlgorithm == TVDBCryptoAlgorithm::craNone) {
                database.ClearPassword();
            }
            database.SetCryptoParams(crypto);
            database.CreateDatabase();
        }
        // Creation may have used craNone; opening uses this one setting for new and existing files
        // alike.
        crypto.CryptoAlgorithm = TVDBCryptoAlgorithm::craRijndael_256;
        database.SetCryptoParams(crypto);
        database.Open();
        TVDBShellOutput output(
            out,
            options.Format.value_or(outputIsTerminal ? TVDBShellFormat::sfTable : TVDBShellFormat::sfTSV),
            options.Null);
        TVDBShell shell(database, output, err, options.Changes);
        if (options.SQL.empty()) {
            // The prompt goes to the error stream, so redirected output holds results only.
            shell.RunStream(in, inputIsTerminal ? &err : nullptr);
        } else {
            for (const std::string& sql : options.SQL) {
                // The result can be dropped, because AnyFailed below covers all the texts.
                shell.RunText(sql);
            }
        }
        return shell.AnyFailed() ? 1 : 0;
    } catch (const EVDBException& e) {
        // Reached by failures outside the statements, such as a missing file or a failed open;
        // RunText handles its own.
        err << "Error: " << VDBAnsiToUTF8(MessageOf(e)) << "\n";
        return 1;
    } catch (const EVDBDatabaseError& e) {
        err << "Error: " << VDBAnsiToUTF8(MessageOf(e)) << "\n";
        return 1;
    }
}
