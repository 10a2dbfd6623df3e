// The whole program as a new user meets it: first start on the delivered vault, registration, the
// database update, the main window's lists and commands, locking, the master password, languages and the
// next start; a second user in the same vault sees nothing of the first one's.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>

#include "app/frmChangeMPW.h"
#include "app/frmLogin.h"
#include "app/frmLogin2.h"
#include "app/frmUpdateQVB.h"
#include "common/IniFile.h"
#include "support/MsgRecorder.h"
#include "e2e/ProgramRun.h"
#include "ui/main/uDataGrid.h"
#include "ui/main/uMainLists.h"

namespace {

// Fills the login window and presses Enter: registration when repeat is given, else a log-in.
std::function<void(QWidget&)> LogIn(const QString& name, const QString& password)
{
    return [name, password](QWidget& login) {
        TypeInto(login, "sedtLoginName", name);
        TypeInto(login, "sedtLogin1", password);
        PressEnter(login);
    };
}

std::function<void(QWidget&)> Register(const QString& name, const QString& password, QString* title)
{
    return [name, password, title](QWidget& login) {
        *title = login.windowTitle();
        const auto buttons = Control(login, "srgLogin").findChildren<QRadioButton*>();
        ASSERT_EQ(buttons.size(), 2);
        QTest::mouseClick(buttons[1], Qt::LeftButton);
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

        // Locking: the window hides in the notification area; only Anna's password opens it again.
        main.bUseTray = true; // as on a desktop with a notification area
        QString lockedTitle;
        EXPECT_TRUE(LockAndReopen(main, {QStringLiteral("falsch"), QStringLiteral("erstes Passwort")},
                                  &lockedTitle));
        EXPECT_EQ(lockedTitle, QStringLiteral("ZENTA Geheimtruhe - Gesperrt"));
        EXPECT_EQ(boxes.Calls.back().text, QStringLiteral("Das Master-Passwort ist falsch."));

        ChangeMasterPassword(main, QStringLiteral("erstes Passwort"), QStringLiteral("zweites Passwort"));
        EXPECT_EQ(boxText(), QStringLiteral("Das Master-Passwort ist falsch.")); // no box for the change

        ChooseLanguage(main, QStringLiteral("English"));
        EXPECT_EQ(main.windowTitle(), QStringLiteral("ZENTA Secret Locker"));
        EXPECT_EQ(Control<QLabel>(main, "sStatusPanel0").text(), QStringLiteral("User: Anna"));
        EXPECT_EQ(Command(main, "actCloseProggi").text(), QStringLiteral("Exit"));
        ChooseLanguage(main, QStringLiteral("Ελληνική"));
        EXPECT_EQ(Command(main, "actCloseProggi").text(), QStringLiteral("Έξοδος"));
        EXPECT_EQ(Look(main).catList, QStringList{QStringLiteral("<Όλες οι κατηγορίες>")});
        ChooseLanguage(main, QStringLiteral("English"));
        Quit(main);
    };
    EXPECT_EQ(first.Run(), 0);
    EXPECT_TRUE(first.mainShown);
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
    EXPECT_EQ(boxText(), QStringLiteral("The user name Anna is already taken.\r\nPlease choose another user name."));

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
        Quit(main);
    };
    EXPECT_EQ(again.Run(), 0);
    EXPECT_TRUE(again.mainShown);
    EXPECT_EQ(windows.Count("TfUpdateQVB"), 1); // the vault was brought up to date once
}
