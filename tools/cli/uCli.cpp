// zenta-cli: a user's entries from a terminal.
#include "tools/cli/uCli.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include "app/dmPaWo.h"
#include "app/uExchangeCsv.h"
#include "app/uExchangeError.h"
#include "app/uKeePassXml.h"
#include "app/uLoginCheck.h"
#include "app/uVaultExchange.h"
#include "common/SecureText.h"
#include "common/commonFunc.h"
#include "common/uMessages.h"
#include "common/uPlatform.h"
#include "tools/cli/uCliTerminal.h"

namespace {

// What the clipboard holds after a copied secret has been cleared, as the program writes it.
const QString kClipboardCleared = QStringLiteral("xxxxxxxxxx");
constexpr int kDefaultClipSeconds = 60;
constexpr int kMaxClipSeconds = 86400;
constexpr int kDefaultKeyLength = 12;

// clang-format off
const char* const kMainHelp =
"usage: zenta-cli [--folder DIR] [--password-stdin] USER COMMAND [ARGUMENTS]\n"
"       zenta-cli generate [OPTIONS]\n"
"       zenta-cli COMMAND --help\n"
"\n"
"Reaches the entries of USER in the vault (ZentaQVB.vdb) from a terminal. The master password is\n"
"asked without echo, or read from the first line of standard input with --password-stdin, and is\n"
"checked as the login window checks it.\n"
"\n"
"Commands:\n"
"  ls [CATEGORY]               list the entries, of one category when given\n"
"  search TEXT                 list the entries whose texts hold TEXT (any case)\n"
"  show ENTRY [--show-secret]  show an entry; its password, PIN and PUKs only with --show-secret\n"
"  clip ENTRY [SECONDS]        copy the entry's password to the clipboard and clear it after SECONDS\n"
"  add [OPTIONS]               add an entry, asking for its fields or taking them from options\n"
"  generate [OPTIONS]          print a random password (needs no user)\n"
"  export --csv FILE           write every entry, secrets in clear, to a new CSV file (mode 0600)\n"
"  import --csv FILE           import the entries of a CSV file\n"
"  import --keepass-xml FILE   import the entries of an unencrypted KeePass XML export\n"
"\n"
"ENTRY is an entry's description (any case) or its key (ls --keys shows the keys).\n"
"\n"
"Options:\n"
"  --folder DIR       the program folder with ZentaQVB.vdb and ZentaPW.ini (default: zenta-cli's own)\n"
"  --password-stdin   read the master password from the first line of standard input\n"
"  -h, --help         this help; COMMAND --help explains a command\n"
"\n"
"Exit status: 0 done, 1 failed, 2 wrong usage, 3 unknown user or wrong master password.\n";

struct TCommandHelp
{
    const char* name;
    const char* text;
};

const TCommandHelp kCommandHelp[] = {
    {"ls",
"usage: zenta-cli USER ls [CATEGORY] [--keys]\n"
"\n"
"Lists the entries of USER (description, user name, category, link), of one category when CATEGORY\n"
"is given (its name, any case). --keys adds each entry's key.\n"},
    {"search",
"usage: zenta-cli USER search TEXT [--keys]\n"
"\n"
"Lists the entries whose description, second description, user name, link, mail address, notes or\n"
"category hold TEXT, in any case. Secrets are not searched.\n"},
    {"show",
"usage: zenta-cli USER show ENTRY [--show-secret]\n"
"\n"
"Shows every field of one entry. The password (PIN and PUKs of a mobile-phone entry) is shown as\n"
"******** unless --show-secret is given. ENTRY is the description (any case) or the key.\n"},
    {"clip",
"usage: zenta-cli USER clip ENTRY [SECONDS]\n"
"\n"
"Copies the entry's password (the PIN of a mobile-phone entry) to the clipboard, marked as a secret\n"
"for clipboard managers, and overwrites it after SECONDS (1 to 86400; default: the user's clipboard\n"
"time of the options page). zenta-cli keeps running until then, since the clipboard holds the text\n"
"only while its owner runs; Ctrl+C clears it at once. Needs a graphical session.\n"},
    {"add",
"usage: zenta-cli USER add [--desc TEXT] [--desc2 TEXT] [--user TEXT] [--url URL] [--mail ADDRESS]\n"
"                          [--category NAME] [--notes TEXT] [--expires YYYY-MM-DD] [--remind DAYS]\n"
"                          [--generate [--length N]] [--mobile]\n"
"\n"
"Adds an entry as the entry editor saves it. Without --desc and at a terminal, every field is asked\n"
"for. The password is never an argument: --generate makes one (12 characters of every class, or\n"
"--length N), else it is asked twice without echo, or read from the next line of standard input when\n"
"that is no terminal. --mobile makes a mobile-phone entry, whose PIN, PUK and PUK2 are asked for\n"
"(or read as the next three lines) in place of the password. A category that does not exist is made.\n"},
    {"generate",
"usage: zenta-cli [USER] generate [--length N] [--no-digits] [--no-special] [--no-lower] [--no-upper]\n"
"\n"
"Prints a random password of N characters (0 to 50, default 12), each drawn from the printable ASCII\n"
"digits, punctuation signs, lower-case and upper-case letters, without the classes left out. Needs\n"
"no master password.\n"},
    {"export",
"usage: zenta-cli USER export --csv FILE [--force]\n"
"\n"
"Writes every entry of USER with its password, PIN and PUKs IN CLEAR TEXT to FILE, a CSV file (UTF-8,\n"
"one header line) that only you may read (mode 0600). The file is not encrypted: keep it safe and\n"
"delete it when it has served. An existing FILE is replaced only with --force; a symbolic link is\n"
"never followed.\n"},
    {"import",
"usage: zenta-cli USER import --csv FILE [--dry-run]\n"
"       zenta-cli USER import --keepass-xml FILE [--dry-run]\n"
"\n"
"Imports the entries of a CSV file (a header line naming the columns: Category, Description,\n"
"Description2, UserName, Password, URL, Mail, Notes, Expires, ExpiryDate, ReminderDays, Mobile, PIN,\n"
"PUK, PUK2, or the names other managers use; other columns go into the notes) or of the unencrypted\n"
"XML export of a KeePass-style manager (groups become categories). Missing categories are made.\n"
"Everything is checked first: on any error nothing is imported and the message names the line or\n"
"element. --dry-run lists what would be imported and stores nothing.\n"},
};
// clang-format on

class EUsage : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class EFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

void Out(const QString& text)
{
    std::cout << text.toStdString();
}

void Err(const QString& text)
{
    std::cerr << "zenta-cli: " << text.toStdString() << '\n';
}

QString Q(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

const char* HelpOf(const std::string& command)
{
    for (const TCommandHelp& help : kCommandHelp) {
        if (command == help.name) {
            return help.text;
        }
    }
    return nullptr;
}

// The arguments of one command: options (with a value or not) and the rest in order.
struct TArgs
{
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;

    [[nodiscard]] bool Has(const std::string& name) const
    {
        return flags.count(name) + values.count(name) > 0;
    }
    [[nodiscard]] std::optional<QString> Value(const std::string& name) const
    {
        const auto it = values.find(name);
        return it == values.end() ? std::nullopt : std::optional<QString>(Q(it->second));
    }
};

TArgs ParseArgs(const std::string& command,
                const std::vector<std::string>& args,
                const std::set<std::string>& withValue,
                const std::set<std::string>& flags,
                std::size_t minPositional,
                std::size_t maxPositional)
{
    TArgs parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg == "--") {
            parsed.positional.insert(parsed.positional.end(), args.begin() + static_cast<long>(i) + 1,
                                     args.end());
            break;
        }
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            parsed.positional.push_back(arg);
            continue;
        }
        std::string value;
        const std::size_t equals = arg.find('=');
        const bool inlineValue = equals != std::string::npos;
        if (inlineValue) {
            value = arg.substr(equals + 1);
            arg.resize(equals);
        }
        if (withValue.count(arg) > 0) {
            if (!inlineValue) {
                if (i + 1 >= args.size()) {
                    throw EUsage(command + ": " + arg + " needs a value");
                }
                value = args[++i];
            }
            parsed.values[arg] = value;
        } else if (flags.count(arg) > 0 && !inlineValue) {
            parsed.flags.insert(arg);
        } else {
            throw EUsage(command + ": unknown option " + args[i]);
        }
    }
    if (parsed.positional.size() < minPositional || parsed.positional.size() > maxPositional) {
        throw EUsage(command + ": wrong number of arguments (zenta-cli " + command + " --help)");
    }
    return parsed;
}

// The options and the number of other arguments of each command.
struct TCommandSpec
{
    const char* name;
    std::set<std::string> withValue;
    std::set<std::string> flags;
    std::size_t minPositional;
    std::size_t maxPositional;
};

const std::vector<TCommandSpec>& CommandSpecs()
{
    static const std::vector<TCommandSpec> specs = {
        {"ls", {}, {"--keys"}, 0, 1},
        {"search", {}, {"--keys"}, 1, 1},
        {"show", {}, {"--show-secret"}, 1, 1},
        {"clip", {}, {}, 1, 2},
        {"add",
         {"--desc", "--desc2", "--user", "--url", "--mail", "--category", "--notes", "--expires", "--remind",
          "--length"},
         {"--generate", "--mobile"},
         0,
         0},
        {"generate", {"--length"}, {"--no-digits", "--no-special", "--no-lower", "--no-upper"}, 0, 0},
        {"export", {"--csv"}, {"--force"}, 0, 0},
        {"import", {"--csv", "--keepass-xml"}, {"--dry-run"}, 0, 0},
    };
    return specs;
}

TArgs ParseFor(const std::string& command, const std::vector<std::string>& args)
{
    for (const TCommandSpec& spec : CommandSpecs()) {
        if (command == spec.name) {
            return ParseArgs(command, args, spec.withValue, spec.flags, spec.minPositional,
                             spec.maxPositional);
        }
    }
    throw EUsage("unknown command \"" + command + "\" (zenta-cli --help)");
}

int IntArg(const QString& text, const char* what, int low, int high)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < low || value > high) {
        throw EUsage(std::string(what) + " must be a number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not \"" + text.toStdString() + "\"");
    }
    return value;
}

// Box texts of the shared code (the data module's reports) go to standard error, one line each.
void InstallMessageHook()
{
    MsgSetHook([](const TMsgBoxCall& call) {
        QStringList lines =
            call.text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")), Qt::SkipEmptyParts);
        QString routine;
        if (!lines.isEmpty() && lines.front().startsWith(QStringLiteral("Funktion: "))) {
            routine = lines.takeFirst().mid(10) + QStringLiteral(": ");
        }
        Err(routine + lines.join(QStringLiteral(" ")));
        return call.kind == TMsgKind::mkQuestion ? TMsgButton::mbNo : TMsgButton::mbOK;
    });
}

QString Pad(const QString& text, qsizetype width)
{
    return text.leftJustified(width, u' ');
}

void PrintList(const std::vector<const TExchangeEntry*>& entries, bool keys)
{
    if (entries.empty()) {
        Out(QStringLiteral("No entries.\n"));
        return;
    }
    struct TColumn
    {
        QString header;
        QString (*value)(const TExchangeEntry&);
    };
    std::vector<TColumn> columns = {
        {QStringLiteral("Description"), [](const TExchangeEntry& e) { return e.record.sDesc; }},
        {QStringLiteral("User name"), [](const TExchangeEntry& e) { return e.record.sUserName; }},
        {QStringLiteral("Category"), [](const TExchangeEntry& e) { return e.sCategory; }},
        {QStringLiteral("Link"), [](const TExchangeEntry& e) { return e.record.sURL; }},
    };
    if (keys) {
        columns.insert(columns.begin(),
                       {QStringLiteral("Key"), [](const TExchangeEntry& e) { return e.record.sKey; }});
    }
    std::vector<qsizetype> widths;
    for (const TColumn& c : columns) {
        qsizetype width = c.header.size();
        for (const TExchangeEntry* e : entries) {
            width = std::max(width, c.value(*e).simplified().size());
        }
        widths.push_back(width);
    }
    const auto line = [&](const std::vector<QString>& cells) {
        QString text;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            text += i + 1 < cells.size() ? Pad(cells[i], widths[i] + 2) : cells[i];
        }
        Out(text.trimmed() + u'\n');
    };
    std::vector<QString> header;
    for (const TColumn& c : columns) {
        header.push_back(c.header);
    }
    line(header);
    for (const TExchangeEntry* e : entries) {
        std::vector<QString> cells;
        for (const TColumn& c : columns) {
            cells.push_back(c.value(*e).simplified());
        }
        line(cells);
    }
}

// A logged-in user on an open vault.
class TCliSession
{
public:
    TCliSession(QString folder, QString userName) : FFolder(std::move(folder)), sUserName(std::move(userName))
    {
        const QString en = FFolder + QStringLiteral("ZentaPW_EN.lng");
        FDM.sLangFile = QFileInfo::exists(en) ? en : QString();
    }

    // Opens the vault and checks the password; the exit code when it fails.
    int Login(const TSecureText& password)
    {
        QString typed = password.ToString();
        const bool blank = cf_IsBlank(typed);
        WipeString(typed);
        if (sUserName.trimmed().isEmpty() || blank) {
            Err(QStringLiteral("the user name and the master password must not be empty"));
            return kCliExitLogin;
        }
        if (!FDM.DB_Open(FFolder)) {
            return kCliExitFailure; // reported by the data module
        }
        const TLoginMatch match = MatchLogin(FDM, sUserName, password);
        if (!match.Accepted()) {
            Err(QStringLiteral("unknown user \"%1\" or wrong master password").arg(sUserName));
            return kCliExitLogin;
        }
        sUser = match.sKey;
        FExchange = std::make_unique<TVaultExchange>(FDM, sUser, sUserName);
        return kCliExitOK;
    }

    ~TCliSession() { FDM.DB_Close(); }
    TCliSession(const TCliSession&) = delete;
    TCliSession& operator=(const TCliSession&) = delete;

    TVaultExchange& Exchange() { return *FExchange; }

    // The one entry a text names: its key, else its description (any case).
    const TExchangeEntry& Find(const std::vector<TExchangeEntry>& entries, const QString& name) const
    {
        for (const TExchangeEntry& e : entries) {
            if (e.record.sKey.trimmed() == name.trimmed()) {
                return e;
            }
        }
        std::vector<const TExchangeEntry*> found;
        for (const TExchangeEntry& e : entries) {
            if (e.record.sDesc.compare(name, Qt::CaseInsensitive) == 0) {
                found.push_back(&e);
            }
        }
        if (found.empty()) {
            throw EFailure("no entry \"" + name.toStdString() + "\" (zenta-cli " + sUserName.toStdString() +
                           " search TEXT finds entries by part of their texts)");
        }
        if (found.size() > 1) {
            QStringList keys;
            for (const TExchangeEntry* e : found) {
                keys.append(e->record.sKey.trimmed());
            }
            throw EFailure(std::to_string(found.size()) + " entries are called \"" + name.toStdString() +
                           "\"; name one by its key: " + keys.join(QStringLiteral(", ")).toStdString());
        }
        return *found.front();
    }

    // OP_Timer of the user: seconds until a copied password is cleared.
    int ClipboardSeconds()
    {
        TdmPaWo::OpenSQL(FDM.qryTmp2, QStringLiteral("SELECT OP_Timer FROM Options WHERE OP_KEY = ") +
                                          cf_QuotedStr(sUser));
        int seconds = 0;
        if (!FDM.qryTmp2.Eof() && !FDM.qryTmp2.Fields(0).IsNull()) {
            seconds = FDM.qryTmp2.Fields(0).AsInteger();
        }
        FDM.qryTmp2.Close();
        return seconds > 0 && seconds <= kMaxClipSeconds ? seconds : kDefaultClipSeconds;
    }

private:
    QString FFolder;
    QString sUserName;
    QString sUser;
    TdmPaWo FDM;
    std::unique_ptr<TVaultExchange> FExchange;
};

int CmdList(TCliSession& session, const std::vector<std::string>& args, bool search)
{
    const TArgs a = ParseFor(search ? "search" : "ls", args);
    const std::vector<TExchangeEntry> entries = session.Exchange().ReadEntries();
    std::vector<const TExchangeEntry*> shown;
    if (search) {
        const QString text = Q(a.positional[0]);
        for (const TExchangeEntry& e : entries) {
            const TPWRecord& r = e.record;
            for (const QString* field :
                 {&r.sDesc, &r.sDesc2, &r.sUserName, &r.sURL, &r.sMail, &r.sText, &e.sCategory}) {
                if (field->contains(text, Qt::CaseInsensitive)) {
                    shown.push_back(&e);
                    break;
                }
            }
        }
    } else {
        std::optional<QString> category;
        if (!a.positional.empty()) {
            category = Q(a.positional[0]);
            const bool known = std::any_of(entries.begin(), entries.end(), [&](const TExchangeEntry& e) {
                return e.sCategory.compare(*category, Qt::CaseInsensitive) == 0;
            });
            // A category without entries is known too: an import would not have to make it.
            if (!known && session.Exchange().NewCategories({TExchangeEntry{{}, *category, {}}}).size() == 1) {
                throw EFailure("no category \"" + category->toStdString() + "\"");
            }
        }
        for (const TExchangeEntry& e : entries) {
            if (!category || e.sCategory.compare(*category, Qt::CaseInsensitive) == 0) {
                shown.push_back(&e);
            }
        }
    }
    PrintList(shown, a.Has("--keys"));
    return kCliExitOK;
}

int CmdShow(TCliSession& session, const std::vector<std::string>& args)
{
    const TArgs a = ParseFor("show", args);
    const std::vector<TExchangeEntry> entries = session.Exchange().ReadEntries();
    const TExchangeEntry& e = session.Find(entries, Q(a.positional[0]));
    const TPWRecord& r = e.record;
    const bool reveal = a.Has("--show-secret");
    const auto secret = [reveal](const QString& value) {
        return value.isEmpty() ? QString()
               : reveal        ? value
                               : QStringLiteral("******** (--show-secret shows it)");
    };
    QString text;
    const auto row = [&text](const char* label, const QString& value) {
        text += (QString::fromLatin1(label).leftJustified(15, u' ') + value).trimmed() + u'\n';
    };
    row("Description:", r.sDesc);
    row("Description 2:", r.sDesc2);
    if (r.bCP) {
        row("Kind:", QStringLiteral("mobile phone"));
        row("PIN:", secret(r.sPIN));
        row("PUK:", secret(r.sPUK));
        row("PUK2:", secret(r.sPUK2));
    } else {
        row("User name:", r.sUserName);
        row("Password:", secret(r.sPW));
    }
    row("Link:", r.sURL);
    row("Mail:", r.sMail);
    row("Category:", e.sCategory);
    if (!r.bCP) {
        row("Expires:",
            r.bExpires
                ? r.dtExpire.toString(Qt::ISODate) +
                      (r.iRemindDays > 0 ? QStringLiteral(" (reminder %1 days before)").arg(r.iRemindDays)
                                         : QString())
                : QStringLiteral("never"));
    }
    row("Key:", r.sKey.trimmed());
    if (!r.sText.isEmpty()) {
        text += QStringLiteral("Notes:\n");
        for (const QString& line : r.sText.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
            text += QStringLiteral("  ") + line + u'\n';
        }
    }
    Out(text);
    WipeString(text);
    return kCliExitOK;
}

// Ctrl+C and termination end the wait of clip through a pipe that the event loop watches.
int GSignalPipe[2] = {-1, -1};

extern "C" void ClipSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(GSignalPipe[1], &c, 1);
}

int CmdClip(TCliSession& session, const std::vector<std::string>& args)
{
    const TArgs a = ParseFor("clip", args);
    const int seconds = a.positional.size() > 1 ? IntArg(Q(a.positional[1]), "SECONDS", 1, kMaxClipSeconds)
                                                : session.ClipboardSeconds();
    const std::vector<TExchangeEntry> entries = session.Exchange().ReadEntries();
    const TExchangeEntry& e = session.Find(entries, Q(a.positional[0]));
    QString secret = e.record.bCP ? e.record.sPIN : e.record.sPW;
    if (secret.isEmpty()) {
        throw EFailure("the entry \"" + e.record.sDesc.toStdString() + "\" has no " +
                       (e.record.bCP ? "PIN" : "password"));
    }
    if (::pipe(GSignalPipe) != 0) {
        throw EFailure("cannot wait for the clipboard time");
    }
    PlatSetClipboardSecret(secret);
    std::cerr << "Copied the " << (e.record.bCP ? "PIN" : "password") << " of \""
              << e.record.sDesc.toStdString() << "\" to the clipboard; it is cleared in " << seconds
              << " s. Keep zenta-cli running until then (Ctrl+C clears it now).\n";
    QSocketNotifier notifier(GSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, qApp, &QCoreApplication::quit);
    std::signal(SIGINT, ClipSignal);
    std::signal(SIGTERM, ClipSignal);
    std::signal(SIGHUP, ClipSignal);
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    if (PlatClipboardText() == secret) {
        PlatSetClipboardText(kClipboardCleared);
    }
    WipeString(secret);
    std::cerr << "The clipboard is cleared.\n";
    return kCliExitOK;
}

TKeyCharClasses ClassesOf(const TArgs& a)
{
    TKeyCharClasses classes;
    classes.bDigits = !a.Has("--no-digits");
    classes.bSpecialSigns = !a.Has("--no-special");
    classes.bLowerCase = !a.Has("--no-lower");
    classes.bUpperCase = !a.Has("--no-upper");
    if (!classes.Any()) {
        throw EUsage("generate: every character class is left out");
    }
    return classes;
}

int CmdGenerate(const std::vector<std::string>& args)
{
    const TArgs a = ParseFor("generate", args);
    const int length =
        a.Value("--length") ? IntArg(*a.Value("--length"), "--length", 0, kKeyMaxLength) : kDefaultKeyLength;
    QString password = cf_GeneratePassword(length, ClassesOf(a));
    Out(password + u'\n');
    WipeString(password);
    return kCliExitOK;
}

// A secret of a new entry: asked twice at the terminal, else the next line of standard input.
QString AskEntrySecret(const char* what)
{
    if (!CliStdinIsTerminal()) {
        std::optional<TSecureText> line = CliReadSecretLine();
        return line ? line->ToString() : QString();
    }
    std::string prompt = std::string(what) + " of the entry (empty for none): ";
    prompt[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(prompt[0])));
    std::optional<TSecureText> first = CliAskSecret(prompt.c_str());
    if (!first) {
        throw EFailure(std::string("no terminal to ask the ") + what);
    }
    if (first->IsEmpty()) {
        return {};
    }
    std::optional<TSecureText> second = CliAskSecret("Repeat it: ");
    if (!second || !first->Equals(*second)) {
        throw EFailure(std::string("the two ") + what + "s differ; nothing was added");
    }
    return first->ToString();
}

QString Ask(const char* prompt)
{
    std::cerr << prompt << std::flush;
    const std::optional<std::string> line = CliReadLine();
    return line ? Q(*line) : QString();
}

int CmdAdd(TCliSession& session, const std::vector<std::string>& args)
{
    const TArgs a = ParseFor("add", args);
    TExchangeEntry entry;
    entry.sSource = QStringLiteral("the new entry");
    TPWRecord& r = entry.record;
    r.bCP = a.Has("--mobile");
    QString expires = a.Value("--expires").value_or(QString());
    if (a.Value("--desc")) {
        r.sDesc = *a.Value("--desc");
        r.sDesc2 = a.Value("--desc2").value_or(QString());
        r.sUserName = a.Value("--user").value_or(QString());
        r.sURL = a.Value("--url").value_or(QString());
        r.sMail = a.Value("--mail").value_or(QString());
        entry.sCategory = a.Value("--category").value_or(QString());
        r.sText = a.Value("--notes").value_or(QString());
    } else if (CliStdinIsTerminal()) {
        r.sDesc = Ask("Description: ");
        r.sDesc2 = Ask("Description 2: ");
        if (!r.bCP) {
            r.sUserName = Ask("User name: ");
        }
        r.sURL = Ask("Link: ");
        r.sMail = Ask("Mail: ");
        entry.sCategory = Ask("Category (empty for none): ");
        r.sText = Ask("Notes: ");
        if (!r.bCP && expires.isEmpty()) {
            expires = Ask("Expires on (YYYY-MM-DD, empty for never): ");
        }
    } else {
        throw EUsage("add: --desc is needed when standard input is no terminal");
    }
    if (!expires.trimmed().isEmpty()) {
        r.dtExpire = QDate::fromString(expires.trimmed(), Qt::ISODate);
        if (!r.dtExpire.isValid()) {
            throw EUsage("add: --expires \"" + expires.toStdString() +
                         "\" is no date of the form YYYY-MM-DD");
        }
        r.bExpires = true;
        r.iRemindDays =
            a.Value("--remind") ? IntArg(*a.Value("--remind"), "--remind", 0, kPWRemindMaxDays) : 0;
    } else if (a.Has("--remind")) {
        throw EUsage("add: --remind needs --expires");
    }
    if (r.bCP) {
        r.sPIN = AskEntrySecret("PIN");
        r.sPUK = AskEntrySecret("PUK");
        r.sPUK2 = AskEntrySecret("PUK2");
    } else if (a.Has("--generate")) {
        const int length = a.Value("--length") ? IntArg(*a.Value("--length"), "--length", 0, kKeyMaxLength)
                                               : kDefaultKeyLength;
        r.sPW = cf_GeneratePassword(length, TKeyCharClasses());
    } else {
        r.sPW = AskEntrySecret("password");
    }
    const QStringList made = session.Exchange().NewCategories({entry});
    session.Exchange().Import({entry});
    Out(QStringLiteral("Added \"%1\"").arg(r.sDesc) +
        (made.isEmpty() ? QString() : QStringLiteral(" and the new category \"%1\"").arg(made.front())) +
        (a.Has("--generate") ? QStringLiteral(" with a generated password (clip copies it)") : QString()) +
        QStringLiteral(".\n"));
    return kCliExitOK;
}

QByteArray ReadFile(const QString& name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        throw EFailure(name.toStdString() + ": cannot read: " + file.errorString().toStdString());
    }
    return file.readAll();
}

int CmdExport(TCliSession& session, const std::vector<std::string>& args, const TSecureText& password)
{
    const TArgs a = ParseFor("export", args);
    if (!a.Value("--csv")) {
        throw EUsage("export: --csv FILE is needed");
    }
    const QString file = *a.Value("--csv");
    std::cerr << "Warning: " << file.toStdString()
              << " holds every password in clear text; it is not encrypted. Keep it safe and delete it when "
                 "it has served.\n";
    const int count = session.Exchange().ExportCsv(file, password, a.Has("--force"));
    Out(QStringLiteral("Exported %1 entries to %2 (readable by you only).\n").arg(count).arg(file));
    return kCliExitOK;
}

int CmdImport(TCliSession& session, const std::vector<std::string>& args)
{
    const TArgs a = ParseFor("import", args);
    if (a.Has("--csv") == a.Has("--keepass-xml")) {
        throw EUsage("import: give either --csv FILE or --keepass-xml FILE");
    }
    const bool csv = a.Has("--csv");
    const QString file = csv ? *a.Value("--csv") : *a.Value("--keepass-xml");
    QByteArray bytes = ReadFile(file);
    std::vector<TExchangeEntry> entries;
    QStringList made;
    try {
        entries = csv ? EntriesFromCsv(bytes) : KeePassXmlToEntries(bytes);
        made = session.Exchange().NewCategories(entries);
        if (!a.Has("--dry-run")) {
            const TImportResult result = session.Exchange().Import(entries);
            Out(QStringLiteral("Imported %1 entries from %2").arg(result.iEntries).arg(file) +
                (result.iCategories > 0 ? QStringLiteral(" and made %1 categories: %2")
                                              .arg(result.iCategories)
                                              .arg(made.join(QStringLiteral(", ")))
                                        : QString()) +
                QStringLiteral(".\n"));
        }
    } catch (const EExchangeError& e) {
        std::fill(bytes.begin(), bytes.end(), '\0');
        const std::string text = e.what();
        throw EFailure(
            file.toStdString() + ": " + text +
            (text.find("nothing was imported") == std::string::npos ? "; nothing was imported" : ""));
    }
    std::fill(bytes.begin(), bytes.end(), '\0');
    if (a.Has("--dry-run")) {
        std::vector<const TExchangeEntry*> shown;
        for (const TExchangeEntry& e : entries) {
            shown.push_back(&e);
        }
        PrintList(shown, false);
        Out(QStringLiteral("Would import %1 entries").arg(entries.size()) +
            (made.isEmpty()
                 ? QString()
                 : QStringLiteral(" and make the categories %1").arg(made.join(QStringLiteral(", ")))) +
            QStringLiteral("; nothing was stored (--dry-run).\n"));
    }
    return kCliExitOK;
}

// The master password: the first line of standard input, or asked at the terminal.
TSecureText MasterPassword(const QString& userName, bool fromStdin)
{
    std::optional<TSecureText> password;
    if (fromStdin) {
        password = CliReadSecretLine();
        if (!password) {
            throw EUsage("--password-stdin: standard input holds no line");
        }
    } else {
        const std::string prompt = "Master password of " + userName.toStdString() + ": ";
        password = CliAskSecret(prompt.c_str());
        if (!password) {
            throw EUsage("no terminal to ask the master password; use --password-stdin");
        }
    }
    return std::move(*password);
}

int Run(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<QString> folder;
    bool passwordStdin = false;
    std::size_t i = 0;
    for (; i < args.size() && args[i].compare(0, 1, "-") == 0; ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            Out(QString::fromLatin1(kMainHelp));
            return kCliExitOK;
        }
        if (arg == "--password-stdin") {
            passwordStdin = true;
        } else if (arg == "--folder" && i + 1 < args.size()) {
            folder = Q(args[++i]);
        } else if (arg.compare(0, 9, "--folder=") == 0) {
            folder = Q(arg.substr(9));
        } else {
            throw EUsage("unknown option " + arg + " (zenta-cli --help)");
        }
    }
    std::vector<std::string> rest(args.begin() + static_cast<long>(i), args.end());
    if (rest.empty()) {
        throw EUsage("a user and a command are needed (zenta-cli --help)");
    }
    // "zenta-cli COMMAND --help" and "zenta-cli USER COMMAND --help" need no login; nor does generate.
    const bool helpAsked = std::find(rest.begin(), rest.end(), "--help") != rest.end() ||
                           std::find(rest.begin(), rest.end(), "-h") != rest.end();
    const bool firstIsCommand =
        HelpOf(rest[0]) != nullptr && (rest.size() == 1 || rest[0] == "generate" || helpAsked);
    const std::string command = firstIsCommand ? rest[0] : rest.size() > 1 ? rest[1] : std::string();
    if (command == "--help" || command == "-h") {
        Out(QString::fromLatin1(kMainHelp));
        return kCliExitOK;
    }
    if (command.empty()) {
        throw EUsage("a command is needed after the user (zenta-cli --help)");
    }
    if (HelpOf(command) == nullptr) {
        throw EUsage("unknown command \"" + command + "\" (zenta-cli --help)");
    }
    if (helpAsked) {
        Out(QString::fromLatin1(HelpOf(command)));
        return kCliExitOK;
    }
    const std::vector<std::string> commandArgs(rest.begin() + (firstIsCommand ? 1 : 2), rest.end());
    if (command == "generate") {
        QCoreApplication app(argc, argv);
        return CmdGenerate(commandArgs);
    }
    if (firstIsCommand) {
        throw EUsage(command + " needs a user: zenta-cli USER " + command + " (zenta-cli " + command +
                     " --help)");
    }
    // Wrong arguments are told before the master password is asked.
    const TArgs checked = ParseFor(command, commandArgs);
    if (command == "export" && !checked.Has("--csv")) {
        throw EUsage("export: --csv FILE is needed");
    }
    if (command == "import" && checked.Has("--csv") == checked.Has("--keepass-xml")) {
        throw EUsage("import: give either --csv FILE or --keepass-xml FILE");
    }

    std::unique_ptr<QCoreApplication> app;
    if (command == "clip") {
        const bool display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
                             std::getenv("QT_QPA_PLATFORM") != nullptr;
        if (!display) {
            throw EFailure(
                "clip needs a graphical session for the clipboard (no DISPLAY or WAYLAND_DISPLAY)");
        }
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    InstallMessageHook();
    QString dir = folder ? *folder : PlatProgramFolder();
    if (!dir.endsWith(u'/')) {
        dir += u'/';
    }
    const QString userName = Q(rest[0]);
    const TSecureText password = MasterPassword(userName, passwordStdin);
    TCliSession session(dir, userName);
    if (const int refused = session.Login(password); refused != kCliExitOK) {
        return refused;
    }
    if (command == "ls" || command == "search") {
        return CmdList(session, commandArgs, command == "search");
    }
    if (command == "show") {
        return CmdShow(session, commandArgs);
    }
    if (command == "clip") {
        return CmdClip(session, commandArgs);
    }
    if (command == "add") {
        return CmdAdd(session, commandArgs);
    }
    if (command == "export") {
        return CmdExport(session, commandArgs, password);
    }
    return CmdImport(session, commandArgs);
}

} // namespace

int CliMain(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const EUsage& e) {
        Err(QString::fromUtf8(e.what()));
        return kCliExitUsage;
    } catch (const EFailure& e) {
        Err(QString::fromUtf8(e.what()));
        return kCliExitFailure;
    } catch (const std::exception& e) {
        Err(QString::fromUtf8(e.what()));
        return kCliExitFailure;
    }
}
