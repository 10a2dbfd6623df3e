// The whole program as a new user meets it: first start on the delivered vault, registration, the
// database update, the main window's lists and commands, locking, the master password, languages and the
// next start; a second user in the same vault sees nothing of the first one's.
#include <algorithm>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTextBrowser>

#include "app/frmChangeMPW.h"
#include "app/frmLogin.h"
#include "app/frmLogin2.h"
#include "common/IniFile.h"
#include "common/uPlatform.h"
#include "e2e/ProgramRun.h"
#include "output/frmBrowser.h"
#include "output/frmPDFExport.h"
#include "support/MsgRecorder.h"
#include "support/UrlRecorder.h"
#include "ui/dialogs/frmCat.h"
#include "ui/dialogs/frmPW.h"
#include "ui/dialogs/frmRemember.h"
#include "ui/main/uDataGrid.h"
#include "ui/main/uGridFilterPopup.h"
#include "ui/main/uGridHeader.h"
#include "ui/main/uGridSearchBar.h"
#include "ui/main/uMainLists.h"
#include "update/TestHttpServer.h"
#include "update/frmAboutPW.h"
#include "update/frmDownload.h"

namespace {

// Anna's entries by description, as the delivered layout sorts them.
const QStringList kAnnasEntries = {QStringLiteral("Diensthandy"), QStringLiteral("Girokonto"),
                                   QStringLiteral("Private Post"), QStringLiteral("WLAN zu Hause")};

// Log-in: fills the login window and presses Enter.
std::function<void(QWidget&)> LogIn(const QString& name, const QString& password)
{
    return [name, password](QWidget& login) {
        TypeInto(login, "sedtLoginName", name);
        TypeInto(login, "sedtLogin1", password);
        PressEnter(login);
    };
}

// Registration: chooses it, fills name and password twice and presses Enter; keeps the window's title.
std::function<void(QWidget&)> Register(const QString& name, const QString& password, QString* title)
{
    return [name, password, title](QWidget& login) {
        *title = login.windowTitle();
        const auto buttons = Control(login, "srgLogin").findChildren<QRadioButton*>();
        ASSERT_EQ(buttons.size(), 2);
        ClickButton(*buttons[1]);
        TypeInto(login, "sedtLoginName", name);
        TypeInto(login, "sedtLogin1", password);
        TypeInto(login, "sedtLogin2", password);
        PressEnter(login);
    };
}

// What the main window shows of the user's data.
struct TSeen
{
    QString title;
    QString user;        // status panel of the user
    QStringList catList; // the category list on the entries page
    QString entries;     // record position of the entry grid
    QStringList descs;   // descriptions in the entry grid, in display order
    QString categories;  // record position of the category grid
};

TSeen Look(TfMainPW& main)
{
    TSeen seen;
    seen.title = main.windowTitle();
    seen.user = Control<QLabel>(main, "sStatusPanel0").text();
    const auto& list = Control<QListWidget>(main, "slbCat");
    for (int i = 0; i < list.count(); ++i) {
        seen.catList << list.item(i)->text();
    }
    const TDataGrid& grid = main.Lists().adbgMain();
    seen.entries = grid.PositionText();
    for (int row = 0; row < grid.RowCount(); ++row) {
        seen.descs << grid.CellText(row, 1);
    }
    seen.categories = main.Lists().adbgCat().PositionText();
    return seen;
}

// Minimises the window, then tries the passwords in the re-login window opened from the notification-area
// menu, one per try; returns whether the window is open again, and the re-login window's title.
bool LockAndReopen(TfMainPW& main, const QStringList& passwords, QString* title)
{
    main.showMinimized();
    if (!WaitFor([&main]() { return !main.isVisible(); }, 2000) || !main.TrayIcon()->isVisible()) {
        ADD_FAILURE() << "minimising does not lock the window into the notification area";
        return false;
    }
    QAction* open = nullptr;
    for (QAction* action : main.TrayIcon()->contextMenu()->actions()) {
        if (action->objectName() == u"actTrayOpen") {
            open = action;
        }
    }
    if (open == nullptr) {
        ADD_FAILURE() << "no open command in the notification-area menu";
        return false;
    }
    for (const QString& password : passwords) {
        WhenShown<TfLogin2>([password, title](TfLogin2& relogin) {
            *title = relogin.windowTitle();
            TypeInto(relogin, "sedtMPW", password);
            PressEnter(relogin);
        });
        open->trigger();
        if (main.isVisible()) {
            return true;
        }
    }
    return false;
}

void ChangeMasterPassword(TfMainPW& main, const QString& oldPassword, const QString& newPassword)
{
    Command(main, "actOptions").trigger();
    WhenShown<TfChangeMPW>([oldPassword, newPassword](TfChangeMPW& dialog) {
        TypeInto(dialog, "sedtPWOld", oldPassword);
        TypeInto(dialog, "sedtPWNew1", newPassword);
        TypeInto(dialog, "sedtPWNew2", newPassword);
        Click(dialog, "sbbtnMPWOK");
        EXPECT_TRUE(dialog.isVisible()); // it stays open; the user leaves it
        Click(dialog, "sbbtnMPWCancel");
    });
    Click(main, "sbtnChangeMPW");
}

void ChooseLanguage(TfMainPW& main, const QString& shownName)
{
    Command(main, "actOptions").trigger();
    auto& chooser = Control<QComboBox>(main, "scbSprache");
    const int index = chooser.findText(shownName);
    ASSERT_GE(index, 0) << shownName.toStdString();
    chooser.setCurrentIndex(index);
    Command(main, "actTabPW").trigger();
}

// Keys typed into the active main window, as a user types them.
void Keys(TfMainPW& main, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    main.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
    QWidget* focus = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &main;
    QTest::keyClick(focus, key, modifiers);
}

// A new category through the category window, from the categories page (Ctrl+N).
void NewCategory(TfMainPW& main, const QString& name, bool phones = false)
{
    Command(main, "actTabCat").trigger();
    WhenShown<TfCat>([name, phones](TfCat& window) {
        TypeInto(window, "sedtCat", name);
        if (phones) {
            Click(window, "sckbCP");
            EXPECT_TRUE(Control<QCheckBox>(window, "sckbCP").isChecked());
        }
        Click(window, "sbbtnSave");
        if (window.isVisible()) {
            Click(window, "sbbtnCancel"); // a refused name keeps the window open
        }
    });
    Keys(main, Qt::Key_N, Qt::ControlModifier);
}

struct TNewEntry
{
    QString desc;
    QString desc2;
    QString category; // as shown in the drop-down; empty: the first item (no category)
    QString user;
    QString password;
    int dueInDays = -1; // expiry date so many days ahead, with a reminder 10 days before; -1: never
    bool phone = false;
    QString pin, puk, puk2;
};

// A new entry through the entry window, from the entries page (Ctrl+N).
void NewEntry(TfMainPW& main, const TNewEntry& entry)
{
    Command(main, "actTabPW").trigger();
    WhenShown<TfPW>([entry](TfPW& window) {
        TypeInto(window, "sedtDesc", entry.desc);
        TypeInto(window, "sedtDesc2", entry.desc2);
        if (!entry.category.isEmpty()) {
            auto& categories = Control<QComboBox>(window, "scbCat");
            const int index = categories.findText(entry.category);
            EXPECT_GE(index, 0) << entry.category.toStdString();
            categories.setCurrentIndex(index);
        }
        if (entry.phone) {
            Click(window, "sckbCP");
            EXPECT_TRUE(Control<QCheckBox>(window, "sckbCP").isChecked());
            TypeInto(window, "sedtPINCP", entry.pin);
            TypeInto(window, "sedtPUKCP", entry.puk);
            TypeInto(window, "sedtPUK2CP", entry.puk2);
        } else {
            TypeInto(window, "sedtUserName", entry.user);
            TypeInto(window, "sedtPW", entry.password);
            if (entry.dueInDays >= 0) {
                Click(window, "srbExpires");
                Control<QDateEdit>(window, "sdedtExpire")
                    .setDate(QDate::currentDate().addDays(entry.dueInDays));
                Control<QSpinBox>(window, "sspnedtExpire").setValue(10);
            }
        }
        Click(window, "sbbtnSave");
    });
    Keys(main, Qt::Key_N, Qt::ControlModifier);
}

void ClickCategory(TfMainPW& main, const QString& name)
{
    auto& list = Control<QListWidget>(main, "slbCat");
    const QList<QListWidgetItem*> items = list.findItems(name, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << name.toStdString();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(items.front()).center());
}

// Clicks the row of the entry grid that shows the description.
void ClickEntry(TfMainPW& main, const QString& desc)
{
    TDataGrid& grid = main.Lists().adbgMain();
    int row = -1;
    for (int r = 0; r < grid.RowCount(); ++r) {
        if (grid.CellText(r, 1) == desc) {
            row = r;
        }
    }
    ASSERT_GE(row, 0) << desc.toStdString();
    QTableView& view = grid.View();
    const QModelIndex index = view.model()->index(row, 1);
    view.scrollTo(index);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(index).center());
    EXPECT_EQ(grid.CurrentRow(), row);
}

void ClickHeader(TDataGrid& grid, int column)
{
    QHeaderView& header = *grid.View().horizontalHeader();
    QTest::mouseClick(
        header.viewport(), Qt::LeftButton, {},
        QPoint(header.sectionViewportPosition(column) + header.sectionSize(column) / 2, header.height() / 2));
}

// Sets the clearing time on the options page and saves it.
void SetClearingTime(TfMainPW& main, int seconds)
{
    Command(main, "actOptions").trigger();
    auto& spin = Control<QSpinBox>(main, "sspnedtTimer");
    spin.selectAll();
    QTest::keyClicks(&spin, QString::number(seconds));
    EXPECT_EQ(spin.value(), seconds);
    Click(main, "sbtnOptOK");
}

// The text of the print preview that the command opens; the preview is closed again.
QString Preview(const std::function<void()>& command)
{
    QString text;
    WhenShown<TfBrowser>([&text](TfBrowser& preview) {
        text = Control<QTextBrowser>(preview, "WebBrowser1").toPlainText();
        Click(preview, "sbbtnClose");
    });
    command();
    return text;
}

// Exports the entries to the file through the export window, with the master password typed there.
void ExportPDF(TfMainPW& main, const QString& file, const QString& password)
{
    WhenShown<TfPDFExport>([file, password](TfPDFExport& window) {
        TypeInto(window, "sedtPath", file);
        TypeInto(window, "sedtMPW", password);
        if (Control<QCheckBox>(window, "sckbOpenPDF").isChecked()) {
            Click(window, "sckbOpenPDF");
        }
        Click(window, "sbbtnStart");
        if (window.isVisible()) {
            Click(window, "sbbtnCancel"); // a refused password keeps the window open
        }
    });
    Command(main, "actExportToPDF").trigger();
}

// The text of a PDF file opened with the password (qpdf decrypts, pdftotext reads); empty when the
// password does not open it.
QString PDFText(const QString& file, const QString& password)
{
    const QTemporaryDir dir;
    const QString clear = dir.filePath(QStringLiteral("clear.pdf"));
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"),
               {QStringLiteral("--password=") + password, QStringLiteral("--decrypt"), file, clear});
    if (!qpdf.waitForFinished(20000) || qpdf.exitStatus() != QProcess::NormalExit || qpdf.exitCode() != 0) {
        return QString();
    }
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), clear, QStringLiteral("-")});
    text.waitForFinished(20000);
    return QString::fromUtf8(text.readAllStandardOutput());
}

// Quits with Ctrl+Q, as a user does.
void Quit(TfMainPW& main)
{
    main.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
    QTest::keyClick(&main, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(main.isVisible()) << "Ctrl+Q does not end the program";
}

} // namespace

TEST(NewUserWalk, FromTheFirstStartToTheNextOne)
{
    const TStagedFolder folder;
    // The update server announces a newer release.
    TTestHttpServer server;
    server.Answer("/upd/updates.ini", {200, "[ZENTAQVB]\r\nRelease=9.1\r\nDate2=46023\r\nUpdateDL=" +
                                                server.Url("/dl/ZentaPW_9_1.7z") +
                                                "\r\nUpdateDLZip=" + server.Url("/dl/ZentaPW_9_1.zip") +
                                                "\r\nCountEN=1\r\nEN1=Faster lists.\r\n"});
    server.Answer("/dl/ZentaPW_9_1.zip", {200, "PK archive"});
    {
        TIniFile ini(folder.File(QStringLiteral("ZentaPW.ini")));
        ini.WriteString(QStringLiteral("UPDATE"), QStringLiteral("Server"),
                        QString::fromLatin1(server.Url("/upd/updates.ini")));
        ini.UpdateFile();
    }
    TMsgRecorder boxes;
    const TWindowLog windows;
    const auto boxText = [&boxes]() { return boxes.Calls.empty() ? QString() : boxes.Calls.back().text; };

    // First start: Anna registers; the delivered vault is brought up to date in the progress window.
    QString loginTitle;
    TProgramRun first;
    first.login = Register(QStringLiteral("Anna"), QStringLiteral("erstes Passwort"), &loginTitle);
    first.session = [&](TfMainPW& main) {
        EXPECT_EQ(boxText(), QStringLiteral("Der Benutzer Anna wurde erfolgreich registriert."));
        // No language is read yet when the update runs.
        EXPECT_EQ(windows.Count("TfUpdateQVB"), 1);
        EXPECT_TRUE(windows.Shown.contains(QStringLiteral("TfUpdateQVB: ZENTA Secret Locker")));
        EXPECT_TRUE(folder.Exists(QStringLiteral("ZentaQVB.vdb.200.bak")));
        const TSeen seen = Look(main);
        EXPECT_EQ(seen.title, QStringLiteral("ZENTA Geheimfach"));
        EXPECT_EQ(seen.user, QStringLiteral("Benutzer: Anna"));
        EXPECT_EQ(seen.catList, QStringList{QStringLiteral("<Alle Kategorien>")});
        EXPECT_EQ(seen.entries, QStringLiteral("0 / 0"));
        EXPECT_EQ(seen.categories, QStringLiteral("0 / 0"));
        EXPECT_FALSE(Command(main, "actOpen").isEnabled());

        // Categories and entries of both kinds, through their windows.
        NewCategory(main, QStringLiteral("Bank"));
        NewCategory(main, QStringLiteral("E-Mail"));
        NewCategory(main, QStringLiteral("Handy-Karten"), true);
        EXPECT_EQ(main.Lists().adbgCat().RowCount(), 3);
        NewCategory(main, QStringLiteral("bank")); // taken, whatever the case: refused, nothing changes
        EXPECT_EQ(boxText(), QStringLiteral("Eine Kategorie mit diesem Namen gibt es bereits."));
        boxes.Calls.pop_back();
        EXPECT_EQ(main.Lists().adbgCat().RowCount(), 3);
        NewEntry(main, {QStringLiteral("Girokonto"), QStringLiteral("Sparkasse"), QStringLiteral("Bank"),
                        QStringLiteral("anna.m"), QStringLiteral("Pass'wort 1"), 5});
        NewEntry(main, {QStringLiteral("Private Post"), QStringLiteral("Webmail"), QStringLiteral("E-Mail"),
                        QStringLiteral("anna@mail.example"), QStringLiteral("<post>"), -1});
        NewEntry(main, {QStringLiteral("Diensthandy"), QStringLiteral("SIM"), QStringLiteral("Handy-Karten"),
                        QString(), QString(), -1, true, QStringLiteral("1234"), QStringLiteral("87654321"),
                        QStringLiteral("12345678")});
        NewEntry(main, {QStringLiteral("WLAN zu Hause"), QString(), QString(), QStringLiteral("admin"),
                        QStringLiteral("wlan-geheim"), -1});
        const TSeen filled = Look(main);
        EXPECT_EQ(filled.catList, (QStringList{QStringLiteral("<Alle Kategorien>"), QStringLiteral("Bank"),
                                               QStringLiteral("E-Mail"), QStringLiteral("Handy-Karten")}));
        EXPECT_EQ(filled.descs, kAnnasEntries);
        EXPECT_TRUE(filled.entries.endsWith(QStringLiteral(" / 4")));
        EXPECT_TRUE(boxes.Calls.size() == 1) << boxText().toStdString(); // only the registration's

        // The category list filters the entries; the search bar finds one.
        ClickCategory(main, QStringLiteral("Bank"));
        EXPECT_EQ(Look(main).descs, QStringList{QStringLiteral("Girokonto")});
        ClickCategory(main, QStringLiteral("<Alle Kategorien>"));
        EXPECT_EQ(Look(main).descs.size(), 4);
        TDataGrid& grid = main.Lists().adbgMain();
        Command(main, "actGridSearch").trigger();
        ASSERT_TRUE(grid.SearchBarVisible());
        QTest::keyClicks(&grid.SearchBar().Edit(), QStringLiteral("wlan"));
        EXPECT_EQ(grid.CellText(grid.CurrentRow(), 1), QStringLiteral("WLAN zu Hause"));
        Command(main, "actGridSearch").trigger();

        // The column filter of the category column: only the mail entries, then all again.
        Keys(main, Qt::Key_F, Qt::ControlModifier);
        TGridHeader& header = grid.Header();
        QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, header.FilterButtonRect(3).center());
        TGridFilterPopup* popup = nullptr;
        ASSERT_TRUE(
            WaitFor([&popup]() { return (popup = ShownWindow<TGridFilterPopup>()) != nullptr; }, 2000));
        auto& values = *popup->findChild<QListWidget*>();
        values.item(0)->setCheckState(Qt::Unchecked); // "check / uncheck all"
        const QList<QListWidgetItem*> mail = values.findItems(QStringLiteral("E-Mail"), Qt::MatchExactly);
        ASSERT_EQ(mail.size(), 1);
        mail.front()->setCheckState(Qt::Checked);
        EXPECT_EQ(Look(main).descs, QStringList{QStringLiteral("Private Post")});
        ClickButton(*popup->findChild<QPushButton*>());
        EXPECT_EQ(Look(main).descs, kAnnasEntries);
        Keys(main, Qt::Key_F, Qt::ControlModifier);
        EXPECT_FALSE(grid.FilterButtons());

        // A click on the description header sorts the other way; the layout is saved for Anna only.
        ClickHeader(grid, 1);
        QStringList descending = kAnnasEntries;
        std::reverse(descending.begin(), descending.end());
        EXPECT_EQ(Look(main).descs, descending);
        Command(main, "actGridSaveCols").trigger();
        EXPECT_TRUE(folder.Exists(QStringLiteral("grids_Anna.ini")));

        // Copying: the user name stays, the password is overwritten after the clearing time.
        SetClearingTime(main, 5);
        ClickEntry(main, QStringLiteral("Girokonto"));
        Keys(main, Qt::Key_M, Qt::ControlModifier);
        EXPECT_EQ(PlatClipboardText(), QStringLiteral("anna.m"));
        Keys(main, Qt::Key_R, Qt::ControlModifier);
        ASSERT_TRUE(Control(main, "spnPW").isVisible()) << "the master password is asked first";
        TypeInto(main, "sedtMPW", QStringLiteral("falsch"));
        QTest::keyClick(&Control(main, "sedtMPW"), Qt::Key_Return);
        EXPECT_EQ(boxText(), QStringLiteral("Das Master-Passwort ist falsch."));
        EXPECT_EQ(PlatClipboardText(), QStringLiteral("anna.m")); // nothing copied
        EXPECT_FALSE(Control(main, "spnPW").isVisible());
        Keys(main, Qt::Key_R, Qt::ControlModifier);
        TypeInto(main, "sedtMPW", QStringLiteral("erstes Passwort"));
        QTest::keyClick(&Control(main, "sedtMPW"), Qt::Key_Return);
        EXPECT_EQ(PlatClipboardText(), QStringLiteral("Pass'wort 1"));
        QElapsedTimer copied;
        copied.start();
        ClickEntry(main, QStringLiteral("Diensthandy"));
        Keys(main, Qt::Key_R, Qt::ControlModifier);
        EXPECT_EQ(boxText(), QStringLiteral("Einträge für Mobilfunkkarten haben keinen Benutzernamen."));

        // The due entry shows in the reminder list.
        QAction& reminder = Command(main, "actReminder");
        EXPECT_TRUE(WaitFor([&reminder]() { return reminder.isVisible(); }, 3000));
        EXPECT_EQ(reminder.text(), QStringLiteral("Eine Erinnerung ist fällig"));
        QStringList due;
        QString opened;
        WhenShown<TfRemember>([&due, &opened](TfRemember& list) {
            const auto& view = Control<QTableView>(list, "sdbgrdRem");
            const QAbstractItemModel& model = *view.model();
            for (int column = 0; column < model.columnCount(); ++column) {
                if (!view.isColumnHidden(column) &&
                    model.headerData(column, Qt::Horizontal).toString() == u"Beschreibung") {
                    for (int row = 0; row < model.rowCount(); ++row) {
                        due << model.index(row, column).data().toString();
                    }
                }
            }
            WhenShown<TfPW>([&opened](TfPW& entry) {
                opened = Control<QLineEdit>(entry, "sedtDesc").text();
                Click(entry, "sbbtnCancel");
            });
            Click(list, "sbbtnOpen");
            Click(list, "sbbtnClose");
        });
        reminder.trigger();
        EXPECT_EQ(due, QStringList{QStringLiteral("Girokonto")});
        EXPECT_EQ(opened, QStringLiteral("Girokonto"));

        // The four lists in the print preview; only the list with passwords shows them.
        const QString shortList = Preview([&main]() { Keys(main, Qt::Key_P, Qt::ControlModifier); });
        const QString detailed = Preview([&main]() { Command(main, "actPrintDetailed").trigger(); });
        const QString withPasswords = Preview([&main]() {
            main.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
            Command(main, "actPrintPW").trigger();
            TypeInto(main, "sedtMPW", QStringLiteral("erstes Passwort"));
            QTest::keyClick(&Control(main, "sedtMPW"), Qt::Key_Return);
        });
        Command(main, "actTabCat").trigger();
        const QString categoryList =
            Preview([&main]() { Keys(main, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier); });
        Command(main, "actTabPW").trigger();
        EXPECT_TRUE(shortList.startsWith(QStringLiteral("Passwortliste (ohne Passwörter)")));
        EXPECT_TRUE(detailed.startsWith(QStringLiteral("Detaillierte Passwortliste (ohne Passwörter)")));
        EXPECT_TRUE(withPasswords.startsWith(QStringLiteral("Passwortliste (mit Passwörtern)")));
        EXPECT_TRUE(withPasswords.contains(QStringLiteral("Achtung: Diese Liste enthält Ihre Passwörter")));
        EXPECT_TRUE(categoryList.startsWith(QStringLiteral("Liste der Kategorien")));
        for (const QString& desc : kAnnasEntries) {
            EXPECT_TRUE(shortList.contains(desc)) << desc.toStdString() << shortList.toStdString();
            EXPECT_TRUE(detailed.contains(desc)) << desc.toStdString() << detailed.toStdString();
            EXPECT_TRUE(withPasswords.contains(desc)) << desc.toStdString() << withPasswords.toStdString();
        }
        for (const char* password : {"Pass'wort 1", "<post>", "wlan-geheim"}) {
            EXPECT_FALSE(shortList.contains(QString::fromUtf8(password)) ||
                         detailed.contains(QString::fromUtf8(password)));
            EXPECT_TRUE(withPasswords.contains(QString::fromUtf8(password))) << password;
        }
        for (const char* category : {"Bank", "E-Mail", "Handy-Karten"}) {
            EXPECT_TRUE(categoryList.contains(QString::fromUtf8(category))) << category;
        }

        // The PDF export opens only with the master password and holds the passwords, PIN and PUKs.
        const QString pdf = folder.File(QStringLiteral("Anna.pdf"));
        ExportPDF(main, pdf, QStringLiteral("falsch"));
        EXPECT_EQ(boxText(), QStringLiteral("Das eingegebene Passwort ist nicht Ihr Master-Passwort."));
        EXPECT_FALSE(QFile::exists(pdf));
        ExportPDF(main, pdf, QStringLiteral("erstes Passwort"));
        EXPECT_EQ(boxText(), QStringLiteral("Der PDF-Export ist abgeschlossen."));
        EXPECT_EQ(PDFText(pdf, QStringLiteral("falsch")), QString());
        const QString exported = PDFText(pdf, QStringLiteral("erstes Passwort"));
        for (const char* text :
             {"Girokonto", "anna.m", "Pass'wort 1", "Diensthandy", "1234", "87654321", "12345678"}) {
            EXPECT_TRUE(exported.contains(QString::fromUtf8(text))) << text << "\n" << exported.toStdString();
        }
        Command(main, "actCheckPDFState").trigger();
        EXPECT_TRUE(boxText().endsWith(QStringLiteral("Ihr PDF-Export ist aktuell.")))
            << boxText().toStdString();

        EXPECT_TRUE(WaitFor([]() { return PlatClipboardText() == u"xxxxxxxxxx"; }, 8000));
        EXPECT_GE(copied.elapsed(), 4000);

        // Locking: the window hides in the notification area; only Anna's password opens it again.
        main.bUseTray = true; // as on a desktop with a notification area
        QString lockedTitle;
        EXPECT_TRUE(
            LockAndReopen(main, {QStringLiteral("falsch"), QStringLiteral("erstes Passwort")}, &lockedTitle));
        EXPECT_EQ(lockedTitle, QStringLiteral("ZENTA Geheimtruhe - Gesperrt"));
        EXPECT_EQ(boxes.Calls.back().text, QStringLiteral("Das Master-Passwort ist falsch."));

        ChangeMasterPassword(main, QStringLiteral("erstes Passwort"), QStringLiteral("zweites Passwort"));
        EXPECT_EQ(boxText(), QStringLiteral("Das Master-Passwort ist falsch.")); // no box for the change
        const std::size_t shown = boxes.Calls.size();
        EXPECT_TRUE(LockAndReopen(
            main, {QStringLiteral("erstes Passwort"), QStringLiteral("zweites Passwort")}, &lockedTitle));
        EXPECT_EQ(boxes.Calls.size(), shown + 1); // the old one is refused

        ChooseLanguage(main, QStringLiteral("English"));
        EXPECT_EQ(main.windowTitle(), QStringLiteral("ZENTA Secret Locker"));
        EXPECT_EQ(Control<QLabel>(main, "sStatusPanel0").text(), QStringLiteral("User: Anna"));
        EXPECT_EQ(Command(main, "actCloseProggi").text(), QStringLiteral("Exit"));
        ChooseLanguage(main, QStringLiteral("Ελληνική"));
        EXPECT_EQ(Command(main, "actCloseProggi").text(), QStringLiteral("Έξοδος"));
        EXPECT_EQ(Look(main).catList.value(0), QStringLiteral("<Όλες οι κατηγορίες>"));
        ChooseLanguage(main, QStringLiteral("English"));
        Quit(main);
    };
    EXPECT_EQ(first.Run(), 0);
    EXPECT_TRUE(first.mainShown);
    // Nothing secret is left in the clear in any file of the program folder (which the scan would see: the
    // converted settings file is UTF-16).
    EXPECT_TRUE(folder.FilesHolding(QStringLiteral("Ελληνική")).contains(QStringLiteral("ZentaPW.ini")));
    for (const char* secret :
         {"erstes Passwort", "zweites Passwort", "Pass'wort 1", "wlan-geheim", "87654321"}) {
        EXPECT_EQ(folder.FilesHolding(QString::fromUtf8(secret)), QStringList()) << secret;
    }
    EXPECT_FALSE(folder.Exists(QStringLiteral("Print/Print.html")));
    EXPECT_EQ(loginTitle, QStringLiteral("ZENTA Geheimfach - Anmelden"));

    // The old master password no longer opens the program: an error, and the program ends.
    TProgramRun refused;
    refused.login = LogIn(QStringLiteral("Anna"), QStringLiteral("erstes Passwort"));
    EXPECT_EQ(refused.Run(), 0);
    EXPECT_FALSE(refused.mainShown);
    EXPECT_EQ(boxText(), QStringLiteral("Found 0 matching user accounts for Anna.\r\n"
                                        "Please check the user name and the master password."));

    // Ben cannot take Anna's name: an error, the program ends, and nothing of Anna's is touched.
    QString title;
    TProgramRun taken;
    taken.login = Register(QStringLiteral("Anna"), QStringLiteral("Bens Passwort"), &title);
    EXPECT_EQ(taken.Run(), 0);
    EXPECT_FALSE(taken.mainShown);
    EXPECT_EQ(boxText(),
              QStringLiteral("The user name Anna is already taken.\r\nPlease choose another user name."));

    // Ben registers in the same vault and sees nothing of Anna's.
    QString benTitle;
    TProgramRun ben;
    ben.login = Register(QStringLiteral("Ben"), QStringLiteral("Bens Passwort"), &benTitle);
    ben.session = [&](TfMainPW& main) {
        EXPECT_EQ(benTitle, QStringLiteral("ZENTA Secret Locker - Login"));
        const TSeen seen = Look(main);
        EXPECT_EQ(seen.user, QStringLiteral("User: Ben"));
        EXPECT_EQ(seen.catList, QStringList{QStringLiteral("<All categories>")});
        EXPECT_EQ(seen.entries, QStringLiteral("0 / 0"));
        EXPECT_EQ(seen.categories, QStringLiteral("0 / 0"));
        // Anna's reminder is not his; a category of his own does not meet hers.
        QTest::qWait(1500);
        EXPECT_FALSE(Command(main, "actReminder").isVisible());
        NewCategory(main, QStringLiteral("Bank"));
        EXPECT_EQ(Look(main).catList,
                  (QStringList{QStringLiteral("<All categories>"), QStringLiteral("Bank")}));
        NewEntry(main, {QStringLiteral("Bens Konto"), QString(), QStringLiteral("Bank"),
                        QStringLiteral("ben"), QStringLiteral("ben1"), -1});
        EXPECT_EQ(Look(main).descs, QStringList{QStringLiteral("Bens Konto")});
        const QString bensList = Preview([&main]() { Keys(main, Qt::Key_P, Qt::ControlModifier); });
        EXPECT_TRUE(bensList.contains(QStringLiteral("Bens Konto")));
        for (const QString& desc : kAnnasEntries) {
            EXPECT_FALSE(bensList.contains(desc)) << desc.toStdString();
        }
        Quit(main);
    };
    EXPECT_EQ(ben.Run(), 0);

    // The next start with the new password finds everything again, in English.
    TProgramRun again;
    again.login = LogIn(QStringLiteral("Anna"), QStringLiteral("zweites Passwort"));
    again.session = [&](TfMainPW& main) {
        const TSeen seen = Look(main);
        EXPECT_EQ(seen.title, QStringLiteral("ZENTA Secret Locker"));
        EXPECT_EQ(seen.user, QStringLiteral("User: Anna"));
        EXPECT_EQ(seen.catList, (QStringList{QStringLiteral("<All categories>"), QStringLiteral("Bank"),
                                             QStringLiteral("E-Mail"), QStringLiteral("Handy-Karten")}));
        QStringList descending = kAnnasEntries;
        std::reverse(descending.begin(), descending.end());
        EXPECT_EQ(seen.descs, descending); // her saved layout
        EXPECT_EQ(seen.categories.section(u'/', 1).trimmed(), QStringLiteral("3"));
        QAction& reminder = Command(main, "actReminder");
        EXPECT_TRUE(WaitFor([&reminder]() { return reminder.isVisible(); }, 3000));
        EXPECT_EQ(reminder.text(), QStringLiteral("One reminder is due"));

        // About box, quick-start document, and an update check that finds a newer release and downloads it
        // into Update/ without starting it.
        QStringList aboutTexts;
        WhenShown<TfAboutPW>([&aboutTexts](TfAboutPW& about) {
            aboutTexts << about.windowTitle() << Control<QLabel>(about, "slblVersion").text();
            Click(about, "sbtnOK");
        });
        Keys(main, Qt::Key_I, Qt::ControlModifier);
        ASSERT_EQ(aboutTexts.size(), 2);
        EXPECT_EQ(aboutTexts[0], QStringLiteral("ZENTA Secret Locker - Info"));
        EXPECT_TRUE(aboutTexts[1].startsWith(QStringLiteral("Version 2.0"))) << aboutTexts[1].toStdString();
        const TUrlRecorder desktop;
        Keys(main, Qt::Key_F1);
        ASSERT_EQ(desktop.lUrls.size(), 1);
        EXPECT_EQ(desktop.lUrls[0],
                  QUrl::fromLocalFile(folder.File(QStringLiteral("ZentaQVB_QuickStart_EN.pdf"))));
        QString offer;
        QString notes;
        WhenShown<TfDownload>([&](TfDownload& window) {
            Click(window, "sbtnCheck");
            const auto& download = Control<QPushButton>(window, "sbtnDownload");
            EXPECT_TRUE(WaitFor([&download]() { return download.isVisible(); }));
            offer = Control<QLabel>(window, "slblNote").text();
            notes = Control<QPlainTextEdit>(window, "smemNotes").toPlainText();
            const std::size_t before = boxes.Calls.size();
            Click(window, "sbtnDownload");
            EXPECT_TRUE(WaitFor([&]() { return boxes.Calls.size() > before; }));
            Click(window, "sbtnClose");
        });
        Command(main, "actCheckForUpdates").trigger();
        EXPECT_TRUE(offer.contains(QStringLiteral("Release available: 9.1"))) << offer.toStdString();
        EXPECT_TRUE(notes.contains(QStringLiteral("Faster lists."))) << notes.toStdString();
        EXPECT_TRUE(
            boxText().startsWith(QStringLiteral("The update file has been downloaded successfully.")));
        EXPECT_EQ(folder.Read(QStringLiteral("Update/ZentaPW_9_1.zip")), QByteArray("PK archive"));
        Quit(main);
    };
    EXPECT_EQ(again.Run(), 0);
    EXPECT_TRUE(again.mainShown);
    EXPECT_EQ(windows.Count("TfUpdateQVB"), 1); // the vault was brought up to date once
}
