// The update checker against a real HTTP server on the loopback address.
#include "update/frmDownload.h"

#include <functional>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "common/IniFile.h"
#include "common/RadioGroup.h"
#include "common/uPlatform.h"
#include "support/MsgRecorder.h"
#include "support/TempFolder.h"
#include "update/TestHttpServer.h"

namespace {

// Runs the download window through checks and downloads against a local server and compares its
// offer, its message boxes and the files it leaves. TCheckedWindow builds the server, a temporary
// program folder whose settings name that server, a message recorder and the window, then runs one
// check; TOfferedUpdate adds an offer of two archives on top. Check() and Download() start an
// action and spin the event loop until its signal comes, which also lets the server reply. Answers
// must be registered before the action that asks for them, otherwise the server replies 404.
constexpr int kWaitMs = 20000;
// Used both for the address in the settings file and for the answer on the server; the two must
// agree or the check gets a 404.
const QByteArray kUpdatePath = "/upd/updates.ini";

// A program folder whose settings point at the test server, used as the program folder while it lives.
class TUpdateProgram
{
public:
    // The server must already be listening, because its port goes into the settings file. The
    // folder becomes the program folder only after its files are written.
    explicit TUpdateProgram(const TTestHttpServer& server)
    {
        Folder.Write(QStringLiteral("ZentaPW.ini"), "[UPDATE]\r\nServer=" + server.Url(kUpdatePath) +
                                                        "\r\nSupportMail=help@example.org\r\n");
        Folder.CopyLangFile(QStringLiteral("DE"));
        Folder.CopyLangFile(QStringLiteral("EN"));
        PlatSetProgramFolder(Folder.Path());
    }
    // Runs before Folder is destroyed, so the program folder no longer points there when the
    // temporary directory goes away.
    ~TUpdateProgram() { PlatSetProgramFolder(QString()); }
    // A copy would reset the program folder in its own destructor while the other object still
    // relies on it.
    TUpdateProgram(const TUpdateProgram&) = delete;
    TUpdateProgram& operator=(const TUpdateProgram&) = delete;

    TTempFolder Folder;
};

// The spy is connected before the action starts so that no signal is missed. wait() counts only
// signals sent after it is called, so this relies on CheckDone coming after actDLCheckExecute()
// has returned.
void Check(TfDownload& window)
{
    QSignalSpy done(&window, &TfDownload::CheckDone);
    window.actDLCheckExecute();
    ASSERT_TRUE(done.wait(kWaitMs));
}

void Download(TfDownload& window)
{
    QSignalSpy done(&window, &TfDownload::DownloadDone);
    window.actDLDownloadExecute();
    // A download can end inside actDLDownloadExecute() itself. The spy then already holds the
    // signal, and waiting for another one would run into the full 20 seconds and fail.
    if (done.isEmpty()) {
        ASSERT_TRUE(done.wait(kWaitMs));
    }
}

// A window of this program's section that has run one check. prepare answers the update file on the
// server and sets the window up before the check.
class TCheckedWindow
{
public:
    // The members exist before prepare runs, so it may use the server's address, the folder and
    // the window alike. It is called inside the constructor, so lambdas may capture locals of the
    // test by reference. A failed assertion in Check() leaves only Check(); the constructor still
    // completes and the test goes on.
    explicit TCheckedWindow(const std::function<void(TCheckedWindow&)>& prepare) : Program(Server)
    {
        // The section of the update file that belongs to this window; the tests' files name it as
        // [ZENTAQVB].
        Window.sProggi = QStringLiteral("ZENTAQVB");
        prepare(*this);
        Check(Window);
    }
    TCheckedWindow(const TCheckedWindow&) = delete;
    TCheckedWindow& operator=(const TCheckedWindow&) = delete;

    // The order of these members matters: Program reads the port of Server, and Boxes must be
    // recording before Window exists. Destruction runs backwards, so the window goes first, while
    // its folder and server are still there.
    TTestHttpServer Server;
    TUpdateProgram Program;
    TMsgRecorder Boxes;
    TfDownload Window;
};

// Looks the action up by object name, so renaming it in the window shows up here as a null pointer
// and not as a compile error.
QAction* DownloadAction(TfDownload& window)
{
    return window.findChild<QAction*>(QStringLiteral("actDLDownload"));
}

// Hidden files are included so that a leftover temporary file cannot go unnoticed. QDir sorts by
// name, which lets callers compare with a fixed list, and a missing folder gives an empty one.
QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(TfDownload, EvaluatesTheProgramsSectionAgainstTheInstalledVersion)
{
    struct Case
    {
        const char* name;
        const char* installed;
        QByteArray section;
        TUpdateResult result;
        const char* box; // the information box, empty when none
    };
    // clang-format off
    const Case cases[] = {
        {"minor parts compare as numbers", "2.3.0.0", "[ZENTAQVB]\r\nRelease=2.10\r\n", TUpdateResult::urUpdate, ""},
        {"newer major", "2.9.1.0", "[ZENTAQVB]\r\nRelease=3.0\r\n", TUpdateResult::urUpdate, ""},
        {"older release", "3.0.0.0", "[ZENTAQVB]\r\nRelease=2.9\r\n", TUpdateResult::urCurrent,
         "Sie haben die aktuellste Version installiert!"},
        {"same release", "2.10.4.1", "[ZENTAQVB]\r\nRelease=2.10\r\n", TUpdateResult::urCurrent,
         "Sie haben die aktuellste Version installiert!"},
        {"missing section", "2.0.0.0", "[OTHERPROG]\r\nRelease=9.0\r\n", TUpdateResult::urMissingSection,
         "Fehler: Ihr Programm wurde in der Update-Tabelle nicht gefunden. Bitte wenden Sie sich an "
         "help@example.org."},
        {"unreadable release", "2.0.0.0", "[ZENTAQVB]\r\nRelease=210\r\n", TUpdateResult::urUnreadable,
         "Fehler: Ihre Version ist nicht lesbar. Bitte wenden Sie sich an help@example.org."},
        {"no release key", "2.0.0.0", "[ZENTAQVB]\r\nDate2=1\r\n", TUpdateResult::urCurrent,
         "Sie haben die aktuellste Version installiert!"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh server, folder and window, so no message or file carries over to
        // the next.
        TCheckedWindow checked([&c](TCheckedWindow& t) {
            t.Server.Answer(kUpdatePath, {200, c.section});
            t.Window.sInstalledVersion = QString::fromLatin1(c.installed);
        });
        const auto& boxes = checked.Boxes;
        TfDownload& window = checked.Window;
        EXPECT_EQ(window.Offer().result, c.result);
        if (*c.box != '\0') {
            // Asserted, not expected, because the next lines index the first call.
            ASSERT_EQ(boxes.Calls.size(), 1U);
            EXPECT_EQ(boxes.Calls[0].kind, TMsgKind::mkInfo);
            EXPECT_EQ(boxes.Calls[0].text, QString::fromUtf8(c.box));
        } else {
            EXPECT_TRUE(boxes.Calls.empty());
        }
        // The download is offered for urUpdate alone; every other result must keep the action
        // hidden.
        EXPECT_EQ(DownloadAction(window)->isVisible(), c.result == TUpdateResult::urUpdate);
        EXPECT_FALSE(QFile::exists(checked.Program.Folder.File(QStringLiteral("updates.ini")))) << "deleted after use";
    }
}

// Date2 is a day count from 30 December 1899, so 44927 gives 1 January 2023 and wins over Date.
// Without Date2, or with -1, Date is used, either as 15.03.2024 or as 2024-03-16. The notes come
// from the keys of the window's language: CountDE=2 reads DE1 and DE2, and with no count there are
// no notes at all.
TEST(TfDownload, ShowsTheOfferWithDateAndNotesOfTheLanguage)
{
    const QByteArray section = "[ZENTAQVB]\r\nRelease=2.10\r\nDate2=44927\r\nDate=15.03.2024\r\n"
                               "CountDE=2\r\nDE1=Neue Skins\r\nDE2=Schneller\r\nCountEN=1\r\nEN1=New skins\r\n";
    struct Case
    {
        // With no language file the window shows its built-in German text, which differs from the
        // DE file by the space after "2.3".
        const char* lang; // language file of the window, "" for none
        QByteArray file;
        QStringList notes;
        QDate date;
        const char* note; // start of the note label
    };
    // The expected notes begin with a heading and a line holding one space; the lines from the
    // update file follow.
    const QStringList german = {QStringLiteral("Versionshinweise:"), QStringLiteral(" "),
                                QStringLiteral("Neue Skins"), QStringLiteral("Schneller")};
    // clang-format off
    const Case cases[] = {
        {"", section, german, QDate(2023, 1, 1), "Aktuell installiertes Release: 2.3\r\n\r\nVerfügbares Release: 2.10\r\n"},
        {"DE", section, german, QDate(2023, 1, 1), "Aktuell installiertes Release: 2.3 \r\n\r\nVerfügbares Release: 2.10\r\n"},
        {"EN", section, {QStringLiteral("Version Notes:"), QStringLiteral(" "), QStringLiteral("New skins")},
         QDate(2023, 1, 1), "Release installed now: 2.3 \r\n\r\nRelease available: 2.10\r\n"},
        {"EN", "[ZENTAQVB]\r\nRelease=2.10\r\nDate=15.03.2024\r\n", {}, QDate(2024, 3, 15), "Release installed now:"},
        {"EN", "[ZENTAQVB]\r\nRelease=2.10\r\nDate2=-1\r\nDate=2024-03-16\r\n", {}, QDate(2024, 3, 16), "Release"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The file text is part of the trace because three cases share the language EN.
        SCOPED_TRACE(std::string(c.lang) + " " + c.file.toStdString());
        TCheckedWindow checked([&c](TCheckedWindow& t) {
            t.Server.Answer(kUpdatePath, {200, c.file});
            t.Window.sInstalledVersion = QStringLiteral("2.3.0.0");
            // The language file has to be set before show(), since the window loads its texts when
            // it is shown.
            if (*c.lang != '\0') {
                t.Window.sLangFile = t.Program.Folder.File(QStringLiteral("ZentaPW_") + QLatin1String(c.lang) +
                                                           QStringLiteral(".lng"));
            }
            // The window must be on screen because isVisible() of a child widget is false as long
            // as its window is hidden.
            t.Window.show();
        });
        const auto& boxes = checked.Boxes;
        TfDownload& window = checked.Window;
        EXPECT_TRUE(boxes.Calls.empty());
        EXPECT_EQ(window.Offer().result, TUpdateResult::urUpdate);
        EXPECT_EQ(window.Offer().notes, c.notes);
        EXPECT_EQ(window.Offer().date, c.date);
        const auto* notes = window.findChild<QPlainTextEdit*>(QStringLiteral("smemNotes"));
        // Without notes the field is hidden and empty; join() of an empty list gives the empty
        // text compared next.
        EXPECT_EQ(notes->isVisible(), !c.notes.isEmpty());
        EXPECT_EQ(notes->toPlainText(), c.notes.join(u'\n'));
        EXPECT_TRUE(window.findChild<QLabel*>(QStringLiteral("slblNote"))->text().startsWith(QString::fromUtf8(c.note)));
        EXPECT_TRUE(DownloadAction(window)->isVisible());
    }
}

// "2.x" has a dot, so it gets past the unreadable case, and the conversion of "x" fails instead.
// That ends in an error report, and the fetched file must still be removed.
TEST(TfDownload, ReleaseThatIsNoNumberEndsInTheErrorReport)
{
    TCheckedWindow checked(
        [](TCheckedWindow& t) { t.Server.Answer(kUpdatePath, {200, "[ZENTAQVB]\r\nRelease=2.x\r\n"}); });
    ASSERT_EQ(checked.Boxes.Calls.size(), 1U);
    EXPECT_EQ(checked.Boxes.Calls[0].kind, TMsgKind::mkErrorReport);
    EXPECT_TRUE(checked.Boxes.Calls[0].text.contains(QStringLiteral("'x' is not a valid integer value")));
    EXPECT_FALSE(DownloadAction(checked.Window)->isVisible());
    EXPECT_FALSE(QFile::exists(checked.Program.Folder.File(QStringLiteral("updates.ini"))));
}

// The 500 answer carries a valid release 9.0 on purpose: if the body were evaluated despite the
// status, an update would be offered. The cut body has 36 bytes, of which 18 arrive, ending in
// "Releas".
TEST(TfDownload, FailedCheckShowsTheErrorAndEvaluatesNothing)
{
    struct Case
    {
        const char* name;
        TTestHttpServer::TAnswer answer;
    };
    const Case cases[] = {
        {"server error", {500, "[ZENTAQVB]\r\nRelease=9.0\r\n"}},
        {"not found", {404, "nothing here"}},
        {"connection dropped", {200, "", TTestHttpServer::THow::hwCloseAtOnce}},
        {"body cut short", {200, "[ZENTAQVB]\r\nRelease=9.0\r\nCountDE=0\r\n", TTestHttpServer::THow::hwCutBody}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCheckedWindow checked([&c](TCheckedWindow& t) { t.Server.Answer(kUpdatePath, c.answer); });
        const auto& boxes = checked.Boxes;
        ASSERT_EQ(boxes.Calls.size(), 1U);
        EXPECT_EQ(boxes.Calls[0].kind, TMsgKind::mkError);
        // No language file is set, so the message comes in both languages; only its start is
        // compared, as the network error text follows.
        EXPECT_TRUE(boxes.Calls[0].text.startsWith(
            QStringLiteral("DE: Beim Prüfen auf neue Updates ist ein Fehler aufgetreten:\r\n"
                           "EN: On checking for updates an error occurred:\r\n")));
        EXPECT_FALSE(DownloadAction(checked.Window)->isVisible());
        // Filters by part of the name, so a partial file called updates with another ending would
        // be found too.
        EXPECT_EQ(FilesIn(checked.Program.Folder.Path()).filter(QStringLiteral("updates")), QStringList());
    }
}

TEST(TfDownload, RequestsCarryTheAgentAndAcceptHeaders)
{
    const TCheckedWindow checked(
        [](TCheckedWindow& t) { t.Server.Answer(kUpdatePath, {200, "[ZENTAQVB]\r\nRelease=0.1\r\n"}); });
    ASSERT_EQ(checked.Server.Requests().size(), 1U);
    const QByteArray& headers = checked.Server.Requests()[0].headers;
    // The recorded headers start with the request line. The line break before each name below ties
    // the match to the start of a header line.
    EXPECT_TRUE(headers.startsWith("GET /upd/updates.ini HTTP/1.1\r\n"));
    EXPECT_TRUE(headers.contains("\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)"));
    EXPECT_TRUE(headers.contains("\r\nAccept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"));
}

// The requests are, in order, the check made by the constructor, two downloads and a second check.
// Both cookies are valid for the whole server, so one missing from a request was not kept or not
// shared, rather than ruled out by its path.
TEST(TfDownload, CheckKeepsNoCookiesAndTheDownloadKeepsItsOwn)
{
    TCheckedWindow checked([](TCheckedWindow& t) {
        t.Server.Answer(kUpdatePath, {200,
                                      "[ZENTAQVB]\r\nRelease=9.0\r\nUpdateDLZip=" + t.Server.Url("/dl/a.zip") + "\r\n",
                                      TTestHttpServer::THow::hwWhole, "Set-Cookie: check=1; Path=/\r\n"});
        t.Server.Answer("/dl/a.zip", {200, "zip", TTestHttpServer::THow::hwWhole, "Set-Cookie: dl=2; Path=/\r\n"});
    });
    Download(checked.Window);
    Download(checked.Window);
    Check(checked.Window);
    const std::vector<TTestHttpServer::TRequest>& requests = checked.Server.Requests();
    ASSERT_EQ(requests.size(), 4U);
    EXPECT_FALSE(requests[1].headers.contains("Cookie:")) << "the check's cookie was not kept";
    // The first download received this cookie, so the second one must send it back.
    EXPECT_TRUE(requests[2].headers.contains("\r\nCookie: dl=2")) << "the download keeps its cookie";
    // The download's cookies are still held at this point, so this shows that the check does not
    // share them.
    EXPECT_FALSE(requests[3].headers.contains("Cookie:")) << "the check sends none";
}

// A window with a checked offer of two archives at the given paths of the test server.
class TOfferedUpdate : public TCheckedWindow
{
public:
    // Answers only the update file. The archive paths give 404 until the test registers them,
    // which it can still do after construction because nothing is fetched before Download().
    TOfferedUpdate(const QByteArray& zipPath, const QByteArray& sevenZipPath)
        : TCheckedWindow([&](TCheckedWindow& t) {
              t.Server.Answer(kUpdatePath, {200, "[ZENTAQVB]\r\nRelease=9.1\r\nUpdateDLZip=" + t.Server.Url(zipPath) +
                                                     "\r\nUpdateDL=" + t.Server.Url(sevenZipPath) + "\r\n"});
          })
    {
        // Drops what the check reported, so the tests count only the messages of their downloads.
        Boxes.Calls.clear();
    }
    [[nodiscard]] QString UpdateFolder() const { return Program.Folder.File(QStringLiteral("Update")); }
    // Index 1 selects the address from UpdateDL; without this call the one from UpdateDLZip is
    // loaded.
    void ChooseSevenZip() { Window.findChild<TRadioGroup*>(QStringLiteral("srgArchive"))->SetItemIndex(1); }
};

// The file name is the last path element without the query:
// "/files/setup/zenta_9_1.zip?from=check" is stored as zenta_9_1.zip. The server is keyed by the
// full target, so its answer has to be registered with the query.
TEST(TfDownload, DownloadIsStoredUnderTheLastElementInTheUpdateFolder)
{
    TOfferedUpdate update("/files/setup/zenta_9_1.zip?from=check", "/files/zenta_9_1.7z");
    EXPECT_TRUE(DownloadAction(update.Window)->isVisible());
    // More than a single network packet can hold, so the body has to be put together from several.
    const QByteArray zip(300000, 'z');
    update.Server.Answer("/files/setup/zenta_9_1.zip?from=check", {200, zip});
    update.Server.Answer("/files/zenta_9_1.7z", {200, "seven"});
    QDir().mkpath(update.UpdateFolder());
    // Puts an older file of the same name in the way; the download must replace its content
    // completely.
    update.Program.Folder.Write(QStringLiteral("Update/zenta_9_1.zip"), "an older download");

    Download(update.Window);
    ASSERT_EQ(update.Boxes.Calls.size(), 1U);
    EXPECT_EQ(update.Boxes.Calls[0].kind, TMsgKind::mkInfo);
    EXPECT_EQ(update.Boxes.Calls[0].text,
              QStringLiteral("Das Herunterladen der Updatedatei wurde erfolgreich beendet.\r\n\r\nHinweise: Die "
                             "heruntergeladene Datei wurde im Programm-Unterordner \"Update\" gespeichert. Bitte "
                             "sichern Sie VOR dem Start der Updatedatei Ihren Programmordner!"));
    EXPECT_EQ(update.Program.Folder.Read(QStringLiteral("Update/zenta_9_1.zip")), zip) << "overwritten";
    // After the download this field holds a bare name with no path in it.
    EXPECT_EQ(update.Window.sURL2.count(u'/'), 0);

    update.ChooseSevenZip();
    Download(update.Window);
    EXPECT_EQ(update.Program.Folder.Read(QStringLiteral("Update/zenta_9_1.7z")), "seven");
    // Exactly the two archives remain, so no temporary file was left beside them.
    EXPECT_EQ(FilesIn(update.UpdateFolder()), QStringList({QStringLiteral("zenta_9_1.7z"), QStringLiteral("zenta_9_1.zip")}));
}

// Each failure is tried twice: new.zip has no file yet and must not appear, not even in part,
// while old.7z exists already and must keep its content.
TEST(TfDownload, FailedDownloadLeavesNoFileAndKeepsAnOlderOne)
{
    struct Case
    {
        const char* name;
        TTestHttpServer::TAnswer answer;
    };
    const Case cases[] = {
        {"server error", {503, "busy"}},
        {"connection dropped", {200, "", TTestHttpServer::THow::hwCloseAtOnce}},
        {"body cut short", {200, QByteArray(200000, 'x'), TTestHttpServer::THow::hwCutBody}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOfferedUpdate update("/files/new.zip", "/files/old.7z");
        update.Server.Answer("/files/new.zip", c.answer);
        update.Server.Answer("/files/old.7z", c.answer);
        QDir().mkpath(update.UpdateFolder());
        update.Program.Folder.Write(QStringLiteral("Update/old.7z"), "kept");

        Download(update.Window);
        update.ChooseSevenZip();
        Download(update.Window);
        // One report per attempt: the first failure must not keep the second download from
        // running.
        ASSERT_EQ(update.Boxes.Calls.size(), 2U);
        for (const TMsgBoxCall& box : update.Boxes.Calls) {
            EXPECT_EQ(box.kind, TMsgKind::mkErrorReport);
            EXPECT_TRUE(box.text.startsWith(QStringLiteral("Funktion: fDownload.actDLDownloadExecute")));
        }
        EXPECT_EQ(FilesIn(update.UpdateFolder()), QStringList({QStringLiteral("old.7z")}));
        EXPECT_EQ(update.Program.Folder.Read(QStringLiteral("Update/old.7z")), "kept");
        EXPECT_TRUE(DownloadAction(update.Window)->isEnabled()) << "the user may try again";
    }
}

// Decoded, the last elements are "../../evil.zip", "..", "a\b.zip", a name with a line feed,
// nothing at all, and "..". The name therefore has to be judged after percent decoding, since the
// raw text of the first four looks like a plain name.
TEST(TfDownload, HostileDownloadNamesAreRefusedBeforeAnythingIsFetched)
{
    const char* const addresses[] = {
        "/files/..%2F..%2Fevil.zip", "/files/%2e%2e", "/files/a%5Cb.zip", "/files/evil%0A.zip", "/files/",
        "/files/..",
    };
    for (const char* path : addresses) {
        SCOPED_TRACE(path);
        TOfferedUpdate update(path, "/files/unused.7z");
        // The server would deliver the file, so the error report can only come from the refusal
        // and not from a 404.
        update.Server.Answer(path, {200, "payload"});
        // Taken after the check, which has made its own request; an unchanged count proves that
        // the download asked for nothing.
        const std::size_t requests = update.Server.Requests().size();
        Download(update.Window);
        ASSERT_EQ(update.Boxes.Calls.size(), 1U);
        EXPECT_EQ(update.Boxes.Calls[0].kind, TMsgKind::mkErrorReport);
        EXPECT_TRUE(update.Boxes.Calls[0].text.contains(QStringLiteral("The download address")));
        EXPECT_EQ(update.Server.Requests().size(), requests);
        EXPECT_EQ(FilesIn(update.Program.Folder.Path()).filter(QStringLiteral("evil")), QStringList());
        EXPECT_FALSE(QFile::exists(update.Program.Folder.File(QStringLiteral("payload"))));
        EXPECT_TRUE(FilesIn(update.UpdateFolder()).isEmpty());
    }
}

// Without a language file the message comes in both languages, with one only in that language.
// Both calls return false.
TEST(TfDownload, EmptyProgramNameShowsTheErrorWithoutAWindow)
{
    TTempFolder folder;
    folder.CopyLangFile(QStringLiteral("EN"));
    const TMsgRecorder boxes;
    EXPECT_FALSE(TfDownload::DL_CheckForUpdates(QString(), QString()));
    EXPECT_FALSE(TfDownload::DL_CheckForUpdates(QString(), folder.File(QStringLiteral("ZentaPW_EN.lng"))));
    ASSERT_EQ(boxes.Calls.size(), 2U);
    EXPECT_EQ(boxes.Calls[0].text, QStringLiteral("DE: Der Programmname darf nicht leer sein - bitte wenden Sie "
                                                  "sich an den Support!\r\nEN: The program name can not be empty - "
                                                  "please contact the support!"));
    EXPECT_EQ(boxes.Calls[1].text, QStringLiteral("The program name can not be empty - please contact the support!"));
}

// The folder stays empty, so the named file cannot exist. Showing the window reports this once and
// still sets a title that contains the program name.
TEST(TfDownload, MissingLanguageFileIsReportedAndTheTitleGainsTheProgram)
{
    TTempFolder folder;
    const TMsgRecorder boxes;
    TfDownload window;
    window.sLangFile = folder.File(QStringLiteral("ZentaPW_XX.lng"));
    window.show();
    ASSERT_EQ(boxes.Calls.size(), 1U);
    EXPECT_EQ(boxes.Calls[0].text, QStringLiteral("DE: Die Sprachdatei \"") + window.sLangFile +
                                       QStringLiteral("\" wurde nicht gefunden!\r\nEN: The language file \"") +
                                       window.sLangFile + QStringLiteral("\" was not found!"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Update: ZENTA Geheimfach"));
}
