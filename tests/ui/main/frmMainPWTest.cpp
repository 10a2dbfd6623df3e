// The main window frame: first activation with settings and language, discarded keys, the locked state
// and the program end.
#include "ui/main/frmMainPW.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QtTest/QTest>

#include "app/dmPaWo.h"
#include "app/uSampleVault.h"
#include "app/frmLogin2.h"
#include "app/uVaultModule.h"
#include "common/IniFile.h"
#include "common/SecureText.h"
#include "common/commonFunc.h"
#include "common/uPlatform.h"
#include "common/uWindowRegistry.h"
#include "support/MsgRecorder.h"
#include "support/TempFolder.h"
#include "support/UrlRecorder.h"

namespace {

// A vault without a database. It counts as open until the first DB_Close, and the counter lets the
// tests check that the program end closes the vault once and no more.
struct TFakeVault : IVaultModule
{
    int closes = 0;
    bool DB_Open(const QString&) override { return true; }
    bool DB_Close() override
    {
        ++closes;
        return true;
    }
    [[nodiscard]] bool IsOpen() const override { return closes == 0; }
};

// A program folder with the delivered language files and a settings file of the given language.
class TProgram
{
public:
    // The window reads its files from the program folder, so a TProgram has to exist before the
    // window is made and must outlive it. The settings name DE and EN; the activation adds Greek.
    explicit TProgram(const char* lang)
    {
        for (const char* code : {"DE", "EN", "EL"}) {
            FFolder.CopyLangFile(QString::fromLatin1(code));
        }
        // The given code is written as it is, so a language without a copied file, such as FR, can
        // be set too.
        FFolder.Write(QStringLiteral("ZentaPW.ini"),
                      QByteArray("[GENERAL]\nLanguage=") + lang +
                          "\nSkin=Night\nSkinDir=/skins\n[LANG]\nDE=Deutsch\nEN=English\n");
        PlatSetProgramFolder(FFolder.Path());
    }
    ~TProgram() { PlatSetProgramFolder(QString()); }
    // A copy would reset the shared program folder at its end while the other object is still in
    // use.
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;
    [[nodiscard]] const TTempFolder& Folder() const { return FFolder; }

private:
    TTempFolder FFolder;
};

QAction* Action(const TfMainPW& main, const char* name)
{
    return main.findChild<QAction*>(QString::fromLatin1(name));
}

void Activate(TfMainPW& main)
{
    main.show();
    EXPECT_TRUE(QTest::qWaitFor([&main]() { return !main.bStart; }, 5000));
}

} // namespace

TEST(TfMainPW, FirstActivationConvertsTheSettingsAndAppliesTheLanguage)
{
    struct Case
    {
        const char* lang;
        const char* title;
        const char* exitCaption;
    };
    // clang-format off
    const Case cases[] = {
        {"EN", "ZENTA Secret Locker", "Exit"},
        {"DE", "ZENTA Geheimfach", "Beenden"},
        {"EL", "ZENTA Secret Locker", "Έξοδος"},
        {"FR", "ZENTA Secret Locker", "_Beenden"},  // no such file: design texts stay
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        // The window is declared last and so destroyed first, while the vault, the message
        // recorder and the program folder still exist.
        const TProgram program(c.lang);
        TMsgRecorder boxes;
        TFakeVault vault;
        TfMainPW main(vault);
        main.sUser = QStringLiteral("46012_anna");
        EXPECT_TRUE(main.bStart);
        Activate(main);
        EXPECT_EQ(main.sPath, program.Folder().Path());
        EXPECT_EQ(main.sLang, QString::fromLatin1(c.lang));
        EXPECT_EQ(main.sLangFile, program.Folder().File(QStringLiteral("ZentaPW_%1.lng").arg(c.lang)));
        EXPECT_EQ(main.iDBVersion, 200);
        EXPECT_EQ(main.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(main.TrayIcon()->toolTip(), QString::fromUtf8(c.title));
        EXPECT_EQ(Action(main, "actCloseProggi")->text(), QString::fromUtf8(c.exitCaption));
        // Two languages stand in the settings file and the activation adds Greek as the third.
        // ASSERT guards the index below.
        ASSERT_EQ(main.slLang.size(), 3U);
        EXPECT_EQ(main.slLang[2].second, QStringLiteral("Ελληνική"));
        // Read afresh from the disk: the file was written as plain bytes, and the activation has
        // turned it into UTF-16 and set UTF=1.
        const TIniFile ini(program.Folder().File(QStringLiteral("ZentaPW.ini")));
        EXPECT_EQ(ini.Encoding(), TTextEncoding::teUtf16BE);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("GENERAL"), QStringLiteral("UTF"), 0), 1);
        EXPECT_TRUE(boxes.Calls.empty());
        // Session gives the window that is alive. After the loop the last one is gone, and the
        // null pointer shows that no dangling pointer is left behind.
        EXPECT_EQ(Session(), &main);
        EXPECT_FALSE(main.findChild<QTabWidget*>(QStringLiteral("spcMain"))->tabBar()->isVisible());
    }
    EXPECT_EQ(Session(), nullptr);
}

TEST(TfMainPW, UnreadableSettingsAreReportedAndTheWindowStartsWithDefaults)
{
    const TProgram program("EN");
    QFile::remove(program.Folder().File(QStringLiteral("ZentaPW.ini")));
    // A directory under the file's name exists but cannot be read or written as a file, so both
    // the conversion and the reading fail.
    QDir(program.Folder().Path()).mkdir(QStringLiteral("ZentaPW.ini"));
    TMsgRecorder boxes;
    TFakeVault vault;
    TfMainPW main(vault);
    Activate(main);
    ASSERT_EQ(boxes.Calls.size(), 2U);
    EXPECT_EQ(boxes.Calls[0].text,
              QStringLiteral("Funktion: ZENTA Secret Locker - _ReadOptions\r\n"
                             "Error on converting Inifile - please contact the support!"));
    EXPECT_TRUE(boxes.Calls[1].text.startsWith(
        QStringLiteral("Funktion: TfMainPW._ReadOptions\r\nEs ist ein Fehler")));
    // The fallback is German, though the settings were created with EN: nothing of that file could
    // be read.
    EXPECT_EQ(main.sLang, QStringLiteral("DE"));
    EXPECT_EQ(main.windowTitle(), QStringLiteral("ZENTA Geheimfach"));
    main.close();
    EXPECT_EQ(vault.closes, 1);
}

TEST(TfMainPW, KeysAreDiscardedUntilTheFirstActivationHasFinished)
{
    const TProgram program("DE");
    TFakeVault vault;
    TfMainPW main(vault);
    // The edit sits on a page of the window, which owns it. keyClicks sends the keys straight to
    // the edit, so unless the window discards them abc would arrive even before the first
    // activation.
    auto* edit = new QLineEdit(main.findChild<QWidget*>(QStringLiteral("stbsPW")));
    QTest::keyClicks(edit, QStringLiteral("abc"));
    EXPECT_EQ(edit->text(), QString());
    Activate(main);
    QTest::keyClicks(edit, QStringLiteral("abc"));
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));
    main.close();
}

TEST(TfMainPW, MinimisingLocksAndOnlyTheGateRestores)
{
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray);
        const TProgram program("DE");
        TFakeVault vault;
        TfMainPW main(vault);
        main.bUseTray = tray;
        bool accept = false;
        int asked = 0;
        // Takes the place of the re-login window: the gate counts its calls and answers with
        // accept, which the test changes between two attempts.
        main.SetReloginGate([&](TfMainPW&) {
            ++asked;
            return accept;
        });
        Activate(main);
        main.showMinimized();
        QTest::qWait(20);
        EXPECT_TRUE(main.IsLocked());
        // With the tray the window is hidden and the icon takes over. Without it the window stays
        // minimised, which Qt still counts as visible.
        EXPECT_EQ(main.isVisible(), !tray);
        EXPECT_EQ(main.TrayIcon()->isVisible(), tray);

        if (!tray) {
            main.showNormal(); // restoring from the task bar asks first
            // The question may come after showNormal has returned, hence the wait; the tray action
            // below asks within trigger. Refused, the window has to go back to minimised.
            EXPECT_TRUE(QTest::qWaitFor([&asked]() { return asked == 1; }, 2000));
            EXPECT_TRUE(main.isMinimized());
        } else {
            Action(main, "actTrayOpen")->trigger();
            EXPECT_EQ(asked, 1);
        }
        EXPECT_TRUE(main.IsLocked());

        accept = true;
        Action(main, "actTrayOpen")->trigger();
        EXPECT_FALSE(main.IsLocked());
        EXPECT_TRUE(main.isVisible());
        EXPECT_FALSE(main.isMinimized());
        EXPECT_FALSE(main.TrayIcon()->isVisible());
        main.close();
    }
}

// Over the data module the gate is the re-login window for the user of the session: a wrong master
// password keeps the window locked, the right one restores it.
TEST(TfMainPW, ReloginWindowOverTheVaultGuardsTheLockedWindow)
{
    const TProgram program("EN");
    const QString vaultFile = program.Folder().File(QStringLiteral("ZentaQVB.vdb"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZENTA_DELIVERED_DIR "/ZentaQVB.vdb"), vaultFile));
    // QFile::copy also copies the permissions, so a read-only delivered vault would give a copy
    // that SampleAddUser cannot write to.
    QFile(vaultFile).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    TMsgRecorder boxes;
    TdmPaWo module;
    ASSERT_TRUE(module.DB_Open(program.Folder().Path()));
    const QString anna = QStringLiteral("4638175_Anna");
    SampleAddUser(module, anna, QStringLiteral("Anna"), QStringLiteral("secret"));
    // The second user makes the first attempt telling: a password that is right for Other must not
    // open Anna's window.
    SampleAddUser(module, QStringLiteral("4638175_Other"), QStringLiteral("Other"), QStringLiteral("other"));

    TfMainPW main(module);
    main.sUser = anna;
    main.bUseTray = true;
    Activate(main);
    EXPECT_EQ(main.sUserName, "Anna");
    main.showMinimized();
    QTest::qWait(20);
    ASSERT_TRUE(main.IsLocked());
    // trigger runs the re-login window in an event loop and returns when that is over, so the
    // input has to come from a timer started beforehand.
    const auto tryPassword = [&](const QString& password) {
        // Looks for the window until it is shown: a loaded machine may run the timer before it opens.
        QTimer poll;
        int tries = 0;
        QObject::connect(&poll, &QTimer::timeout, [&poll, &tries, password]() {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* relogin = qobject_cast<TfLogin2*>(widget);
                    relogin != nullptr && relogin->isVisible()) {
                    // Stopped before the typing, since Return may run the event loop again and the
                    // next tick would type a second time.
                    poll.stop();
                    auto* edit = relogin->findChild<QLineEdit*>(QStringLiteral("sedtMPW"));
                    edit->setText(password);
                    QTest::keyClick(edit, Qt::Key_Return);
                    return;
                }
            }
            // 500 ticks of 20 ms are about 10 seconds. After that the failure is recorded and the
            // polling ends.
            if (++tries == 500) {
                poll.stop();
                ADD_FAILURE() << "no re-login window";
            }
        });
        poll.start(20);
        Action(main, "actTrayOpen")->trigger();
        poll.stop();
    };
    tryPassword(QStringLiteral("other")); // another user's password
    EXPECT_TRUE(main.IsLocked());
    ASSERT_FALSE(boxes.Calls.empty());
    EXPECT_EQ(boxes.Calls.back().text, "The master password is wrong.");
    tryPassword(QStringLiteral("secret"));
    EXPECT_FALSE(main.IsLocked());
    main.close();
    // The end closes the module and also drops the password held by dbPW.
    EXPECT_FALSE(module.IsOpen());
    EXPECT_FALSE(module.dbPW.HasPassword());
}

TEST(TfMainPW, ClosingOverwritesTheClipboardRemovesThePrintFileAndClosesTheVault)
{
    for (const bool fromTray : {false, true}) {
        SCOPED_TRACE(fromTray);
        const TProgram program("EN");
        QDir(program.Folder().Path()).mkdir(QStringLiteral("Print"));
        program.Folder().Write(QStringLiteral("Print/Print.html"), "<html>secret</html>");
        TFakeVault vault;
        TfMainPW main(vault);
        main.bUseTray = true;
        Activate(main);
        PlatSetClipboardText(QStringLiteral("copied password"));
        // In the second round the window is hidden and locked when the program ends; the exit
        // action must still work and clean up in the same way.
        if (fromTray) {
            main.showMinimized();
            QTest::qWait(20);
            ASSERT_FALSE(main.isVisible());
        }
        Action(main, "actCloseProggi")->trigger();
        EXPECT_EQ(PlatClipboardText(), QStringLiteral("xxxxxxxxxx"));
        EXPECT_FALSE(QFile::exists(program.Folder().File(QStringLiteral("Print/Print.html"))));
        EXPECT_EQ(vault.closes, 1);
        EXPECT_FALSE(main.isVisible());
        EXPECT_FALSE(main.TrayIcon()->isVisible());
        const TIniFile ini(program.Folder().File(QStringLiteral("ZentaPW.ini")));
        EXPECT_EQ(ini.ReadString(QStringLiteral("GENERAL"), QStringLiteral("Skin"), QString()),
                  QStringLiteral("Night"));
        EXPECT_EQ(ini.ReadString(QStringLiteral("GENERAL"), QStringLiteral("Language"), QString()),
                  QStringLiteral("EN"));
        main.close(); // a second close runs the end no more
        EXPECT_EQ(vault.closes, 1);
    }
}

TEST(TfMainPW, LanguageSectionsNameExistingComponents)
{
    const TProgram program("DE");
    TFakeVault vault;
    TfMainPW main(vault);
    const TIniFile ini(program.Folder().File(QStringLiteral("ZentaPW_DE.lng")));
    int checked = 0;
    for (const QString& section : ini.Sections()) {
        // Sections for this window are named after a component: fMainPW.actHelp would give
        // actHelp, as mid(8) cuts off the eight characters of the prefix with its dot.
        if (!section.startsWith(QStringLiteral("fMainPW."))) {
            continue;
        }
        ++checked;
        EXPECT_NE(main.findChild<QObject*>(section.mid(8)), nullptr) << section.toStdString();
    }
    // Without this check the test would pass on a missing or empty language file, because the loop
    // would find nothing to compare.
    EXPECT_GT(checked, 0);
}

TEST(TfMainPW, HelpAndSupportMailGoToTheDesktopWithTheSessionsLanguageAndSettings)
{
    const TProgram program("EN");
    TIniFile ini(program.Folder().File(QStringLiteral("ZentaPW.ini")));
    ini.WriteString(QStringLiteral("UPDATE"), QStringLiteral("SupportMail"), QStringLiteral("help@example.org"));
    ini.UpdateFile();
    program.Folder().Write(QStringLiteral("ZentaQVB_QuickStart_EN.pdf"), "%PDF-1.4");
    TFakeVault vault;
    TMsgRecorder boxes;
    TfMainPW main(vault);
    Activate(main);
    // Only messages of the two actions count, so those of the activation are dropped. The URL
    // recorder is created after it for the same reason.
    boxes.Calls.clear();
    const TUrlRecorder urls;
    Action(main, "actHelp")->trigger();
    Action(main, "actSupportMail")->trigger();
    ASSERT_EQ(urls.lUrls.size(), 2);
    // The language code of the session is part of the file name, and the mail address below comes
    // from the settings.
    EXPECT_EQ(urls.lUrls[0], QUrl::fromLocalFile(program.Folder().File(QStringLiteral("ZentaQVB_QuickStart_EN.pdf"))));
    EXPECT_EQ(urls.lUrls[1].toString(), QStringLiteral("mailto:help@example.org?subject=Zenta_QVB"));
    EXPECT_TRUE(boxes.Calls.empty());
}

TEST(TfMainPW, IsRegisteredForScreenshots)
{
    const TProgram program("DE");
    // The window is made from its registered name and a default context. It comes back as a plain
    // QWidget, so the cast checks the real type behind it.
    const std::unique_ptr<QWidget> window =
        CreateRegisteredWindow(QStringLiteral("fMainPW"), TWindowContext{});
    ASSERT_NE(window, nullptr);
    EXPECT_NE(qobject_cast<TfMainPW*>(window.get()), nullptr);
    EXPECT_TRUE(RegisteredWindows().contains(QStringLiteral("fMainPW")));
}

