// The vdbsql shell: command line, statements run one by one, results and errors.
#include "tools/shell/VDBShell.h"

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLexer.h"
#include "engine/sql/VDBLocalSQLProcessor.h"
#include "engine/sql/VDBLocale.h"
#include "engine/sql/VDBSQLProcessor.h"
#include "engine/storage/VDBSecure.h"

#include <cstring>
#include <iostream>
#include <sstream>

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

TVDBShellOptions::~TVDBShellOptions()
{
    VDBSecureClear(Password);
}

TVDBShellOptions VDBParseShellArgs(int argc, char** argv, const char* envPassword)
{
    TVDBShellOptions options;
    bool filesDone = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw EVDBShellUsage("missing value for " + arg);
            }
            return argv[++i];
        };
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
            if (options.File.empty() && i + 1 < argc) {
                options.File = argv[++i];
                filesDone = true;
            }
        } else {
            throw EVDBShellUsage("unknown option " + arg);
        }
    }
    if (options.Help) {
        return options;
    }
    if (options.File.empty()) {
        throw EVDBShellUsage("missing DBFILE");
    }
    if (!options.HasPassword && envPassword != nullptr && *envPassword != '\0') {
        options.Password = envPassword;
        options.HasPassword = true;
    }
    if (options.Cipher == TVDBDiskCipher::dcAES256 && !options.HasPassword) {
        throw EVDBShellUsage("--cipher aes256 needs a password");
    }
    return options;
}

TVDBShell::TVDBShell(TVDBLocalDatabase& database, TVDBShellOutput& output, std::ostream& err, bool changes)
    : LDatabase(&database), LOutput(&output), LErr(&err), FChanges(changes)
{
}

TVDBShell::~TVDBShell() = default;

void TVDBShell::Fail(const std::string& message)
{
    *LErr << "Error: " << VDBAnsiToUTF8(message) << "\n";
    LErr->flush();
    FAnyFailed = true;
}

bool TVDBShell::RunText(const std::string& text)
{
    bool ok = true;
    TVDBLocalSQLProcessor processor(*LDatabase);
    try {
        // The shell reads and writes UTF-8; the engine holds texts in its own code page.
        TVDBLexer lexer(VDBUTF8ToAnsi(text));
        while (lexer.GetNextCommand()) {
            try {
                const std::unique_ptr<TVDBSQLCommand> command =
                    TVDBBaseSQLProcessor::ParseSQLCommand(lexer, {});
                TVDBExecResult result = processor.Execute(*command, nullptr, false);
                if (result.Result) {
                    TVDBResultSet& rows = *result.Result;
                    std::vector<std::string> names;
                    for (const TVDBResultField& field : rows.Fields()) {
                        names.push_back(VDBAnsiToUTF8(field.Name));
                    }
                    LOutput->BeginResult(names);
                    std::vector<TVDBShellValue> values(names.size());
                    for (rows.Cursor().First(); !rows.Cursor().Eof(); rows.Cursor().Next()) {
                        for (int i = 0; i < rows.FieldCount(); ++i) {
                            const TVDBVariant& value = rows.GetFieldValue(i);
                            values[static_cast<std::size_t>(i)] =
                                value.IsNull() ? TVDBShellValue()
                                               : TVDBShellValue(VDBAnsiToUTF8(value.GetAsString()));
                        }
                        LOutput->Row(values);
                    }
                    LOutput->EndResult();
                } else if (FChanges && (dynamic_cast<const TVDBSQLInsert*>(command.get()) != nullptr ||
                                        dynamic_cast<const TVDBSQLUpdate*>(command.get()) != nullptr ||
                                        dynamic_cast<const TVDBSQLDelete*>(command.get()) != nullptr)) {
                    LOutput->RowsAffected(result.RowsAffected);
                }
            } catch (const EVDBException& e) {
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
    return last != std::string::npos && text[last] == ';';
}

} // namespace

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
        pending += line + "\n";
        if (EndsStatement(pending)) {
            ok = RunText(pending) && ok;
            pending.clear();
        }
    }
    *prompt << "\n";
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

        TVDBDiskDatabaseParams params;
        params.Password = std::move(options.Password);
        VDBSecureClear(options.Password);
        params.Create = options.Create;
        params.Cipher =
            options.Cipher.value_or(options.HasPassword ? TVDBDiskCipher::dcAES256 : TVDBDiskCipher::dcNone);
        TVDBDiskDatabase database(options.File, std::move(params));
        TVDBShellOutput output(
            out,
            options.Format.value_or(outputIsTerminal ? TVDBShellFormat::sfTable : TVDBShellFormat::sfTSV),
            options.Null);
        TVDBShell shell(database, output, err, options.Changes);
        if (options.SQL.empty()) {
            shell.RunStream(in, inputIsTerminal ? &err : nullptr);
        } else {
            for (const std::string& sql : options.SQL) {
                shell.RunText(sql);
            }
        }
        return shell.AnyFailed() ? 1 : 0;
    } catch (const EVDBException& e) {
        err << "Error: " << VDBAnsiToUTF8(e.what()) << "\n";
        return 1;
    }
}
