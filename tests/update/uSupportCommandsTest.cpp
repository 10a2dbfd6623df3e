// The about box, the documents, the support mail and the skins, with the desktop's handlers recorded.
#include "update/uSupportCommands.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <QTreeWidget>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "app/uSettings.h"
#include "common/IniFile.h"
#include "common/uPlatform.h"
#include "common/uSkins.h"
#include "common/uWindowRegistry.h"
#include "support/MsgRecorder.h"
#include "support/TempFolder.h"
#include "support/UrlRecorder.h"
#include "update/frmAboutPW.h"
#include "update/frmSkinSelect.h"
#include "update/uSkinCommand.h"

namespace {

// A program folder in use while it lives, with the settings and language files of the session.
class TProgramFolder
{
public:
    // Session is built from the path of Folder, so Folder has to be declared first. Only the DE
    // and EN files are copied; a session in EL has no language file of its own in this folder,
    // which the fallback cases rely on.
    explicit TProgramFolder(const QString& lang) : Session{Folder.Path(), lang, LangFileOf(Folder.Path(), lang)}
    {
        for (const char* code : {"DE", "EN"}) {
            Folder.CopyLangFile(QString::fromLatin1(code));
        }
        // Set last, when the language files are already in place.
        PlatSetProgramFolder(Folder.Path());
    }
    // Runs before Folder is destroyed, so the program folder stops pointing there while the
    // directory still exists.
    ~TProgramFolder() { PlatSetProgramFolder(QString()); }
    TProgramFolder(const TProgramFolder&) = delete;
    TProgramFolder& operator=(const TProgramFolder&) = delete;

    TTempFolder Folder;
    TWindowContext Session;
};

} // namespace

// EL has no document of its own and gets the German one, although the English one is present too.
// With no document at all, nothing is opened and one error is shown.
TEST(SupportCommands, QuickStartFallsBackToTheGermanDocument)
{
    struct Case
    {
        const char* lang;
        QStringList present;
        const char* opened; // "" when nothing may be opened
    };
    const QString de = QStringLiteral("ZentaQVB_QuickStart_DE.pdf");
    const QString en = QStringLiteral("ZentaQVB_QuickStart_EN.pdf");
    const Case cases[] = {
        {"EN", {de, en}, "ZentaQVB_QuickStart_EN.pdf"},
        {"EL", {de, en}, "ZentaQVB_QuickStart_DE.pdf"},
        {"DE", {de}, "ZentaQVB_QuickStart_DE.pdf"},
        {"EN", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        const TProgramFolder program(QString::fromLatin1(c.lang));
        for (const QString& name : c.present) {
            program.Folder.Write(name, "%PDF-1.4");
        }
        // Both recorders are created anew for each case, so their counts start at zero, and they
        // must exist before OpenQuickStart() is called.
        const TUrlRecorder urls;
        const TMsgRecorder boxes;
        OpenQuickStart(program.Session);
        if (*c.opened != '\0') {
            ASSERT_EQ(urls.lUrls.size(), 1);
            // Compares the full local address, so a document of the right name in another folder
            // would fail.
            EXPECT_EQ(urls.lUrls[0], QUrl::fromLocalFile(program.Folder.File(QString::fromLatin1(c.opened))));
            EXPECT_TRUE(boxes.Calls.empty());
        } else {
            EXPECT_TRUE(urls.lUrls.empty());
            ASSERT_EQ(boxes.Calls.size(), 1U);
            EXPECT_EQ(boxes.Calls[0].kind, TMsgKind::mkError);
            EXPECT_EQ(boxes.Calls[0].text, QStringLiteral("An error occurred:"));
        }
    }
}

TEST(SupportCommands, EBookOpensTheLocalFileEvenWhenItLooksLikeAnAddress)
{
    const TProgramFolder program(QStringLiteral("DE"));
    program.Folder.Write(QStringLiteral("book.epub"), "epub");
    const TUrlRecorder urls;
    const TMsgRecorder boxes;
    OpenEBook(program.Folder.File(QStringLiteral("book.epub")), program.Session);
    OpenEBook(QStringLiteral("https://example.org/book.epub"), program.Session);
    OpenEBook(QStringLiteral("   "), program.Session);
    ASSERT_EQ(urls.lUrls.size(), 1);
    EXPECT_EQ(urls.lUrls[0], QUrl::fromLocalFile(program.Folder.File(QStringLiteral("book.epub"))));
    ASSERT_EQ(boxes.Calls.size(), 2U);
    EXPECT_EQ(boxes.Calls[0].text, QStringLiteral("Es ist ein Fehler aufgetreten:"));
}

// The first part sends a mail with the address from the settings file; the second checks the
// encoding alone, with text full of characters that have a meaning in a URL.
TEST(SupportCommands, SupportMailIsAMailtoAddressWithRecipientAndSubject)
{
    const TProgramFolder program(QStringLiteral("EN"));
    program.Folder.Write(QStringLiteral("ZentaPW.ini"), "[UPDATE]\r\nSupportMail=help@example.org\r\n");
    const TUrlRecorder urls;
    SendSupportMail(program.Session);
    ASSERT_EQ(urls.lUrls.size(), 1);
    EXPECT_EQ(urls.lUrls[0].toString(QUrl::FullyEncoded), QStringLiteral("mailto:help@example.org?subject=Zenta_QVB"));

    // Every part is encoded: a text can add no recipient or header of its own.
    const QUrl url = MailToUrl({{QStringLiteral("Support=a@example.org"), QStringLiteral(" b@example.org?cc&x ")},
                                QStringLiteral("Q&A: 100% =sure?"), QStringLiteral("line 1\r\nline 2&bcc=y@evil.example")});
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    // The part up to "=" is dropped from the first recipient, the blanks around the second are
    // trimmed, and the two are joined by a comma.
    EXPECT_EQ(url.path(QUrl::FullyDecoded), QStringLiteral("a@example.org,b@example.org?cc&x"));
    const QUrlQuery query(url);
    // Subject and body only; if the "&" in the body were left as it is, "bcc" would count as a
    // third item.
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 2);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Q&A: 100% =sure?"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              QStringLiteral("line 1\r\nline 2&bcc=y@evil.example"));
    // In the path only "?" must be encoded, as it would start the query; "&" has no special
    // meaning there and may stay.
    EXPECT_TRUE(url.toString(QUrl::FullyEncoded).startsWith(QStringLiteral("mailto:a@example.org,b@example.org%3Fcc&x?")));
}

// EL falls back to the English title and history here, unlike the quick start, which falls back to
// German.
TEST(TfAboutPW, FillsTitlesMessagesAndTheHistoryOfTheLanguage)
{
    struct Case
    {
        const char* lang;
        const char* title;
        const char* history;
        const char* firstLine;
    };
    const Case cases[] = {
        {"DE", "ZENTA Geheimfach - Info", "history_zenta_qvb_de.pdf", "ZENTA Geheimfach"},
        {"EN", "ZENTA Secret Locker - Info", "history_zenta_qvb_en.pdf", "ZENTA Secret Locker"},
        {"EL", "ZENTA Secret Locker - Info", "history_zenta_qvb_en.pdf", "ZENTA Secret Locker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        const TProgramFolder program(QString::fromLatin1(c.lang));
        TfAboutPW about(program.Session.sLang, program.Session.sLangFile);
        EXPECT_EQ(about.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(about.sDBPath, program.Folder.Path());
        // Only the path is built at this point; the history file does not exist in this folder.
        EXPECT_EQ(about.sHistory, program.Folder.File(QString::fromLatin1(c.history)));
        const QString name = about.findChild<QLabel*>(QStringLiteral("slblProgName"))->text();
        EXPECT_TRUE(name.startsWith(QString::fromUtf8(c.firstLine))) << name.toStdString();
        // The dialog is never shown, so isVisible() would be false for any child. isVisibleTo()
        // tells whether the picture itself is hidden.
        EXPECT_FALSE(about.findChild<QLabel*>(QStringLiteral("simgPicture"))->isVisibleTo(&about));
        EXPECT_TRUE(about.findChild<QLabel*>(QStringLiteral("slblVersion"))->text().startsWith(QStringLiteral("Version 2.")));
    }
}

// OK works in two steps: while the translations are open it only hides them, and the next OK
// accepts and closes the dialog.
TEST(TfAboutPW, OkHidesTheTranslationsFirstAndRowsOpenTheirAddress)
{
    const TProgramFolder program(QStringLiteral("EN"));
    const TUrlRecorder urls;
    const TMsgRecorder boxes;
    TfAboutPW about(program.Session.sLang, program.Session.sLangFile);
    // Needed for the checks below, because isVisible() of the panel is false in a hidden window.
    about.show();
    auto* panel = about.findChild<QFrame*>(QStringLiteral("spnlTrans"));
    EXPECT_FALSE(panel->isVisible());
    about.ToggleTranslations();
    EXPECT_TRUE(panel->isVisible());
    about.actOKExecute();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(about.isVisible()) << "the first OK only hid the panel";
    about.actOKExecute();
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);

    auto* list = about.findChild<QTreeWidget*>(QStringLiteral("slvCompo"));
    // Asserted because the first row is used below; with an empty list it would be null.
    ASSERT_GT(list->topLevelItemCount(), 0);
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Tool / component"));
    about.OpenComponent(list->topLevelItem(0));
    ASSERT_EQ(urls.lUrls.size(), 1);
    EXPECT_EQ(urls.lUrls[0], QUrl(QStringLiteral("https://www.qt.io")));

    about.sbtnHistoryClick(); // the history document is missing
    ASSERT_EQ(boxes.Calls.size(), 1U);
    EXPECT_EQ(boxes.Calls[0].text, QStringLiteral("Es ist ein Fehler aufgetreten"));
    // The same dialog finds the file afterwards, so its existence is checked at each click and not
    // once on construction.
    program.Folder.Write(QStringLiteral("history_zenta_qvb_en.pdf"), "%PDF-1.4");
    about.sbtnHistoryClick();
    // The first address is still the component's, so the second one comes from the history button.
    ASSERT_EQ(urls.lUrls.size(), 2);
    EXPECT_EQ(urls.lUrls[1], QUrl::fromLocalFile(program.Folder.File(QStringLiteral("history_zenta_qvb_en.pdf"))));
}

// The internal skins come first, starting with GPlus; external ones follow under their file name
// without ".qss". Files with another ending are not listed.
TEST(Skins, InternalAndExternalSkinsAreListedAndApplied)
{
    const TProgramFolder program(QStringLiteral("DE"));
    QDir().mkpath(program.Folder.File(QStringLiteral("Skins")));
    program.Folder.Write(QStringLiteral("Skins/Ocean.qss"), "QWidget { color: #012345; }");
    program.Folder.Write(QStringLiteral("Skins/notes.txt"), "not a skin");
    // The first argument is a folder from the settings; here the result is the Skins folder of the
    // program instead.
    const QString folder = SkinFolder(QStringLiteral("C:\\"), program.Folder.Path());
    EXPECT_EQ(folder, program.Folder.File(QStringLiteral("Skins")));

    const QStringList names = SkinNames(folder);
    EXPECT_EQ(names.value(0), QStringLiteral("GPlus (internal)"));
    EXPECT_TRUE(names.contains(QStringLiteral("Fusion (internal)")));
    EXPECT_EQ(names.constLast(), QStringLiteral("Ocean"));
    EXPECT_FALSE(names.contains(QStringLiteral("notes")));

    ASSERT_TRUE(SkinApply(QStringLiteral("Ocean"), folder));
    EXPECT_EQ(qApp->styleSheet(), QStringLiteral("QWidget { color: #012345; }"));
    EXPECT_EQ(SkinCurrent(), QStringLiteral("Ocean"));
    QString error;
    // "../Skins/Ocean" would lead to a file that exists, so it has to be refused for the path in
    // its name. The other two are a missing file and an unknown internal name.
    for (const char* bad : {"Missing", "../Skins/Ocean", "Nothing (internal)"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(SkinApply(QString::fromLatin1(bad), folder, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(SkinCurrent(), QStringLiteral("Ocean")) << "the look stays as it was";
    }
    // Style sheet and style belong to the whole application, so going back to the internal skin
    // also keeps Ocean from reaching later tests.
    ASSERT_TRUE(SkinApply(QStringLiteral("GPlus (internal)"), folder));
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
}

// Choosing and storing are separate steps: OK applies the skin and fills Choice, and
// StoreSkinChoice() then writes it to the settings file.
TEST(Skins, ChosenSkinIsStoredInTheSettingsFile)
{
    const TProgramFolder program(QStringLiteral("DE"));
    QDir().mkpath(program.Folder.File(QStringLiteral("Skins")));
    program.Folder.Write(QStringLiteral("Skins/Night.qss"), "QWidget { background: #101010; }");
    // Language is there to show that storing the skin leaves other keys of the section alone.
    program.Folder.Write(QStringLiteral("ZentaPW.ini"), "[GENERAL]\r\nLanguage=DE\r\nSkin=GPlus (internal)\r\n");
    const TMsgRecorder boxes;
    TfSkinSelect dialog(program.Session, QStringLiteral("GPlus (internal)"), QStringLiteral("C:\\"));
    dialog.SelectSkin(QStringLiteral("Night"));
    dialog.actSkinOKExecute();
    // Choice is dereferenced from here on, so the test must stop if OK has set none.
    ASSERT_TRUE(dialog.Choice.has_value());
    EXPECT_EQ(dialog.Choice->skin, QStringLiteral("Night"));
    EXPECT_EQ(SkinCurrent(), QStringLiteral("Night"));
    StoreSkinChoice(nullptr, QStringLiteral("key"), program.Folder.Path(), program.Session.sLangFile, *dialog.Choice);
    // Opened only after the choice was stored, so the values read are those in the file.
    const TIniFile ini(SettingsFile(program.Folder.Path()));
    EXPECT_EQ(ini.ReadString(QStringLiteral("GENERAL"), QStringLiteral("Skin"), QString()), QStringLiteral("Night"));
    // The folder stored is the one the skin was found in, not the "C:\" handed to the dialog.
    EXPECT_EQ(ini.ReadString(QStringLiteral("GENERAL"), QStringLiteral("SkinDir"), QString()),
              program.Folder.File(QStringLiteral("Skins")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("GENERAL"), QStringLiteral("Language"), QString()), QStringLiteral("DE"));
    EXPECT_TRUE(boxes.Calls.empty());
    // Restores the application-wide look for the tests that follow; an internal skin needs no
    // folder.
    ASSERT_TRUE(SkinApply(QStringLiteral("GPlus (internal)"), QString()));
}

// Asks before the browser is opened: No must open nothing, Yes opens the page that belongs to the
// language.
TEST(Skins, MoreSkinsAsksFirstAndOpensThePageOfTheLanguage)
{
    for (const auto& [lang, page] : {std::pair{"DE", "/skins.html"}, std::pair{"EN", "/en/skins.html"}}) {
        SCOPED_TRACE(lang);
        const TProgramFolder program(QString::fromLatin1(lang));
        TfSkinSelect dialog(program.Session, QStringLiteral("GPlus (internal)"), QString());
        const TUrlRecorder urls;
        {
            // This recorder answers No and ends with the block, so that only the one answering Yes
            // is in force for the second click.
            const TMsgRecorder no(TMsgButton::mbNo);
            dialog.slblSkinsDLClick();
            ASSERT_EQ(no.Calls.size(), 1U);
            EXPECT_EQ(no.Calls[0].kind, TMsgKind::mkQuestion);
        }
        EXPECT_TRUE(urls.lUrls.empty());
        const TMsgRecorder yes(TMsgButton::mbYes);
        dialog.slblSkinsDLClick();
        ASSERT_EQ(urls.lUrls.size(), 1);
        // Only the path is compared, as it is the part that differs by language.
        EXPECT_EQ(urls.lUrls[0].path(), QString::fromLatin1(page));
    }
}

// Translations find their component by object name, so a component renamed in the code but not in
// the language files would silently stay untranslated. This test finds such a section.
TEST(UpdateWindows, LanguageSectionsNameExistingComponents)
{
    const TProgramFolder program(QStringLiteral("DE"));
    for (const char* name : {"fDownload", "fAboutPW", "fSkinSelect"}) {
        SCOPED_TRACE(name);
        const std::unique_ptr<QWidget> window = CreateRegisteredWindow(QString::fromLatin1(name), program.Session);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->objectName(), QString::fromLatin1(name));
        // With "fDownload." as prefix, a section "fDownload.actDLDownload" gives the object name
        // "actDLDownload" once the first 10 characters are cut off.
        const QString prefix = QString::fromLatin1(name) + u'.';
        for (const char* code : {"DE", "EN", "EL"}) {
            // Read from the source tree because the program folder holds only DE and EN, and EL is
            // to be checked as well.
            const TIniFile ini(QStringLiteral(ZENTA_SOURCE_DIR "/common/lang/ZentaPW_") + QLatin1String(code) +
                               QStringLiteral(".lng"));
            int checked = 0;
            for (const QString& section : ini.Sections()) {
                if (section.startsWith(prefix)) {
                    ++checked;
                    // Expected, not asserted, so one run lists all the sections that match no
                    // component.
                    EXPECT_NE(window->findChild<QObject*>(section.mid(prefix.size())), nullptr) << section.toStdString();
                }
            }
            // Without this, a language file that is missing or has no section for the window would
            // pass unnoticed, as the loop would compare nothing.
            EXPECT_GT(checked, 0) << code;
        }
    }
}

