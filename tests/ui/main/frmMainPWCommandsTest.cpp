// The main window's commands over a vault: copying with the clearing timer and the master-password panel,
// deleting entries and categories, the page-dependent commands, the editors it opens and the reminder check.
#include "ui/main/frmMainPW.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <QListWidget>

#include "ListsTestSupport.h"
#include "app/uLoginStore.h"
#include "app/uSQLDate.h"
#include "common/OnOffSwitch.h"
#include "common/SecureText.h"
#include "common/commonFunc.h"
#include "output/frmBrowser.h"
#include "output/frmPDFExport.h"
#include "output/uPDFTable.h"
#include "support/MsgRecorder.h"
#include "ui/dialogs/frmCat.h"
#include "ui/dialogs/frmExport.h"
#include "ui/dialogs/frmImport.h"
#include "ui/dialogs/frmPW.h"
#include "ui/dialogs/frmRemember.h"
#include "ui/main/uDataGrid.h"
#include "ui/main/uGridSearchBar.h"
#include "ui/main/uMainLists.h"

namespace {

// The keys are fixed here so the SQL texts and AddEntry can name the owner without reading it back
// from the vault.
const QString kAnna = QStringLiteral("46381_anna");
const QString kBen = QStringLiteral("46381_ben");
// The text PlatClipboardText returns once the clearing timer has fired: the clipboard is
// overwritten with ten x characters, not emptied.
const QString kCleared = QStringLiteral("xxxxxxxxxx");

// A row for the PW table. The tests fill it by position, so the order of the fields matters; the
// last three have defaults, which lets plain entries stop after the password.
struct TEntry
{
    const char* key;
    // AddEntry turns "anna" into kAnna and everything else into kBen, so a misspelt name silently
    // becomes an entry of Ben.
    const char* user;
    const char* category; // nullptr: none
    const char* name;
    // Read as UTF-8 and passed through cf_Encode64 before it is stored, so quotes and umlauts take
    // the same way as plain letters.
    const char* password;
    bool mobile = false;
    // Counted from today; a negative number gives a date already past. Since 0 stands for no
    // expiry, an entry that expires today cannot be written this way.
    int expiresInDays = 0; // 0: never expires
    // Goes into PW_RememberExpireDate: how many days before the expiry date the reminder begins.
    // With 0 the entry is never reported as due.
    int leadDays = 0;
};

// Anna with the master password "right" and the categories Bank (three entries) and Mail (none), an entry
// without category and a mobile-phone card; Ben with the password "other" and an entry of his own.
class TCommands : public testing::Test
{
protected:
    // The window is built on this vault's data module, so FMain is declared last: members are
    // destroyed in reverse order, and the window goes before the recorder and the vault.
    TListsVault FVault;
    TMsgRecorder FBoxes;
    std::unique_ptr<TfMainPW> FMain;

    // The window is not built here: tests first add what it must find at its start, then call
    // Open. Ben's entry points to Anna's category c1_anna on purpose, so a command that forgets to
    // filter by owner shows up in the counts. The passwords with a quote and with umlauts check
    // that copying gives back the exact text.
    void SetUp() override
    {
        AddUser(kAnna, "anna", "right");
        AddUser(kBen, "ben", "other");
        Exec("INSERT INTO Category (CA_KEY, CA_Name, CA_CP, OP_KEY) VALUES ('c1_anna', 'Bank', FALSE, '" + kAnna +
             "')");
        Exec("INSERT INTO Category (CA_KEY, CA_Name, CA_CP, OP_KEY) VALUES ('c2_anna', 'Mail', FALSE, '" + kAnna +
             "')");
        for (const TEntry& e : {TEntry{"p1_anna", "anna", "c1_anna", "anna.bank", "s3cr'et"},
                                TEntry{"p2_anna", "anna", "c1_anna", "anna.card", "pässwörd"},
                                TEntry{"p3_anna", "anna", "c1_anna", "anna.depot", "depot"},
                                TEntry{"p4_anna", "anna", nullptr, "anna.mail", "mail"},
                                TEntry{"p5_anna", "anna", nullptr, "", "", true},
                                TEntry{"p1_ben", "ben", "c1_anna", "ben", "bens"}}) {
            AddEntry(e);
        }
    }
    // Runs before the fixture's members are destroyed, so the window closes while the vault is
    // still open. FMain is null when a test has not reached Open.
    void TearDown() override
    {
        if (FMain) {
            FMain->close();
        }
    }

    // Shares qryTmp2 with Value, which closes the query after reading, so the two can be called in
    // turn.
    void Exec(const QString& sql) { TdmPaWo::ExecSQL(FVault.DM.qryTmp2, sql); }
    // Needed by the tests that print. The directory is made first because QFile::copy does not
    // create missing directories.
    void CopyPrintTemplate() const
    {
        QDir(FVault.Folder.Path()).mkpath(QStringLiteral("Templates"));
        QFile::copy(QStringLiteral(ZENTA_SOURCE_DIR "/app/delivered/Templates/Template_Print.html"),
                    FVault.Folder.File(QStringLiteral("Templates/Template_Print.html")));
    }
    // Returns the first column of the first row as text, so a count is compared with "4" and not
    // 4. No row and a NULL both give a null string. The value is taken before Close, as the field
    // belongs to the open query.
    QString Value(const QString& sql)
    {
        TdmPaWo::OpenSQL(FVault.DM.qryTmp2, sql);
        const TVDBField& field = FVault.DM.qryTmp2.Fields(0);
        const QString value = FVault.DM.qryTmp2.Eof() || field.IsNull() ? QString()
                                                                         : QString::fromStdString(field.AsString());
        FVault.DM.qryTmp2.Close();
        return value;
    }
    // The password is stored as a verifier made by cf_MakeMPWVerifier, so the tests that type it
    // go through the real comparison.
    void AddUser(const QString& key, const char* name, const char* password)
    {
        TNewUser user;
        user.sKey = key;
        user.sUser = QString::fromLatin1(name);
        user.sMPW = cf_MakeMPWVerifier(TSecureText::FromString(QString::fromLatin1(password)));
        FVault.DM.InsertUser(user);
    }
    // Writes the row with SQL instead of the editor, so it starts no reminder check and refills no
    // grid. A window already open learns of it at its next query.
    void AddEntry(const TEntry& e)
    {
        const QString owner = QString::fromLatin1(e.user) == u"anna" ? kAnna : kBen;
        const QDate today = QDate::currentDate();
        // All ten values go into one arg call, which fills the markers in a single pass; with
        // chained calls a percent sign and digit inside a value would be taken for a marker. For
        // expiresInDays = -3 the row gets PW_Expiration 1 and midnight three days ago; for 0 it
        // gets 0 and NULL.
        Exec(QStringLiteral("INSERT INTO PW (PW_KEY, OP_KEY, CA_KEY, PW_Desc, PW_Username, PW_PW, PW_CP, "
                            "PW_Expiration, PW_ExpirationDate, PW_RememberExpireDate) VALUES (%1, %2, %3, %4, "
                            "%5, %6, %7, %8, %9, %10)")
                 .arg(cf_QuotedStr(QString::fromLatin1(e.key)), cf_QuotedStr(owner),
                      e.category != nullptr ? cf_QuotedStr(QString::fromLatin1(e.category)) : QStringLiteral("NULL"),
                      cf_QuotedStr(QStringLiteral("Entry ") + QString::fromLatin1(e.key)),
                      cf_QuotedStr(QString::fromUtf8(e.name)), cf_QuotedStr(cf_Encode64(QString::fromUtf8(e.password))),
                      e.mobile ? QStringLiteral("TRUE") : QStringLiteral("FALSE"),
                      e.expiresInDays != 0 ? QStringLiteral("1") : QStringLiteral("0"),
                      e.expiresInDays != 0 ? SQLDateTime(QDateTime(today.addDays(e.expiresInDays), QTime(0, 0)))
                                           : QStringLiteral("NULL"),
                      QString::number(e.leadDays)));
    }
    // Opens Anna's main window with the clearing time and the master-password option given.
    TfMainPW& Open(int timer = 60, bool masterPassword = false, const QString& user = kAnna)
    {
        // Written before the window is built, so that it starts with these options. The first arg
        // call fills %1, and the second fills the two markers left, %2 and %3.
        Exec(QStringLiteral("UPDATE Options SET OP_Timer = %1, OP_MPWCopyShow = %2 WHERE OP_KEY = %3")
                 .arg(timer)
                 .arg(masterPassword ? QStringLiteral("TRUE") : QStringLiteral("FALSE"), cf_QuotedStr(user)));
        FMain = std::make_unique<TfMainPW>(FVault.DM);
        FMain->sUser = user;
        // With an interval of 0 the reminder check of the start runs as soon as the event loop is
        // free, so the wait below stays short.
        FMain->tmRemember->setInterval(0);
        FMain->show();
        // The start goes on in the event loop after show, and qWaitFor keeps that loop running. It
        // returns as soon as bStart is false; the ten seconds are only the limit.
        EXPECT_TRUE(QTest::qWaitFor([this]() { return !FMain->bStart; }, 10000));
        // The first reminder check must be over before a test begins, or it would run in the
        // middle of the test and change the reminder action or the timer state under examination.
        EXPECT_TRUE(QTest::qWaitFor([this]() { return !FMain->tmRemember->isActive(); }, 5000));
        // Messages of the start are dropped, so the tests can compare the full list of boxes with
        // what their own commands caused.
        FBoxes.Calls.clear();
        return *FMain;
    }
    // The name must belong to an existing child of exactly this kind; a wrong one is reported by
    // name before the reference is formed. ASSERT cannot be used because it needs a function
    // returning void.
    template <typename T> T& Child(const char* name) const
    {
        T* child = FMain->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return *child;
    }
    // The command has finished on return, including a dialog handed to ExecDialog, so the
    // expectations can follow on the next line.
    void Trigger(const char* action) { Child<QAction>(action).trigger(); }
    // A failed ASSERT leaves this helper but not the calling test, which then goes on with the old
    // selection; the key in the message tells which row was missing.
    void Select(TDataGrid& grid, const char* key)
    {
        const int row = grid.FindRow(QString::fromLatin1(key));
        ASSERT_GE(row, 0) << key;
        ASSERT_TRUE(grid.SetCurrentRow(row));
    }
    void SelectEntry(const char* key) { Select(FMain->Lists().adbgMain(), key); }
    // Keeps the order of the boxes, so one comparison with a list checks their number, order and
    // wording together.
    [[nodiscard]] QStringList Boxes() const
    {
        QStringList texts;
        for (const TMsgBoxCall& call : FBoxes.Calls) {
            texts << call.text;
        }
        return texts;
    }
    // The keys are sent straight to the edit and would arrive even without focus, so the focus is
    // checked first: a user must be able to type at once when the panel opens. Return confirms the
    // input.
    void TypeMasterPassword(const QString& password)
    {
        auto& edit = Child<QLineEdit>("sedtMPW");
        ASSERT_TRUE(Child<QWidget>("spnPW").isVisible());
        ASSERT_TRUE(edit.hasFocus() || QApplication::focusWidget() == &edit);
        QTest::keyClicks(&edit, password);
        QTest::keyClick(&edit, Qt::Key_Return);
    }
};

// Clipboard managers that know this format keep such content out of their history. The mime data
// is checked for null because there may be nothing to read.
bool MarkedSecret()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && data->data(QStringLiteral("x-kde-passwordManagerHint")) == "secret";
}

} // namespace

// The clearing time is iTimer times iTimerUnit: 3 * 100 ms = 300 ms. A second copy has to restart
// that time, or the new password would vanish after the rest of the first one's.
TEST_F(TCommands, CopiedPasswordsAreMarkedAndOverwrittenAFullClearingTimeAfterTheLastCopy)
{
    TfMainPW& main = Open(3);
    main.iTimerUnit = 100; // 300 ms
    SelectEntry("p1_anna");
    Trigger("actCopyPW");
    EXPECT_EQ(PlatClipboardText(), QStringLiteral("s3cr'et"));
    EXPECT_TRUE(MarkedSecret());
    EXPECT_TRUE(main.tmClear->isActive());
    EXPECT_EQ(main.tmClear->interval(), 300);

    // Half the time passes before the second copy. A timer that was not restarted would fire about
    // 150 ms after that copy, far below the 280 ms demanded further down.
    QTest::qWait(150);
    SelectEntry("p2_anna");
    Trigger("actCopyPW");
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    EXPECT_EQ(PlatClipboardText(), QStringLiteral("pässwörd"));
    ASSERT_TRUE(QTest::qWaitFor([]() { return PlatClipboardText() == kCleared; }, 5000));
    // The limit is below 300 because Qt's coarse timers may fire up to 5 percent early, here 15
    // ms, and the measurement starts slightly after the copy itself.
    EXPECT_GE(sinceSecond.elapsed(), 280) << "the second copy restarts the full time";
    // The timer stops after one clearing; if it ran on, it would also overwrite what the user
    // copies later.
    EXPECT_FALSE(main.tmClear->isActive());
    EXPECT_TRUE(FBoxes.Calls.empty());
}

// A user name is no secret, so it gets neither the mark nor the timer. A mobile card has neither
// name nor password to copy and must leave the clipboard as it was.
TEST_F(TCommands, UserNamesAreCopiedWithoutTimerAndMobileCardsCopyNothing)
{
    TfMainPW& main = Open(3);
    SelectEntry("p3_anna");
    Trigger("actCopyName");
    EXPECT_EQ(PlatClipboardText(), QStringLiteral("anna.depot"));
    EXPECT_FALSE(MarkedSecret());
    EXPECT_FALSE(main.tmClear->isActive());

    SelectEntry("p5_anna");
    // Both commands refuse with the same text. The clipboard still holds the name copied from
    // p3_anna, which proves that nothing was written, not even an empty string.
    for (const char* command : {"actCopyName", "actCopyPW"}) {
        SCOPED_TRACE(command);
        FBoxes.Calls.clear();
        Trigger(command);
        EXPECT_EQ(Boxes(), QStringList{"Mobile phone card entries have no user name."});
        EXPECT_EQ(PlatClipboardText(), QStringLiteral("anna.depot"));
        EXPECT_FALSE(main.tmClear->isActive());
        EXPECT_FALSE(Child<QWidget>("spnPW").isVisible());
    }

    // Changed on the open window, so the copy has to read iTimer when it runs. With 0 the password
    // is still copied, but no timer starts.
    main.iTimer = 0; // no clearing at all
    SelectEntry("p1_anna");
    Trigger("actCopyPW");
    EXPECT_EQ(PlatClipboardText(), QStringLiteral("s3cr'et"));
    EXPECT_FALSE(main.tmClear->isActive());
}

// With the option on, copying and printing passwords wait for the master password of the user; the panel
// says which command opened it by bPrint.
TEST_F(TCommands, TheMasterPasswordPanelGuardsCopyingAndPrinting)
{
    struct Case
    {
        const char* name;
        const char* first;  // command that opens the panel
        bool closeWithX;    // then "X" and actCopyPW
        const char* typed;
        // Also decides the timer check: a text other than before means that a password was copied,
        // so tmClear must be running.
        QString clipboard;
        QStringList boxes;
        // Object names of the dialogs passed to ExecDialog. The default lets the copying cases
        // leave it out.
        QStringList previews = {};
    };
    const QString before = QStringLiteral("before");
    // clang-format off
    const Case cases[] = {
        {"right password copies", "actCopyPW", false, "right", "s3cr'et", {}},
        {"wrong password copies nothing", "actCopyPW", false, "wrong", before, {"The master password is wrong."}},
        {"another user's password", "actCopyPW", false, "other", before, {"The master password is wrong."}},
        {"print asks and prints", "actPrintPW", false, "right", before, {}, {"fBrowser"}},
        {"print, X, copy copies", "actPrintPW", true, "right", "s3cr'et", {}},
        {"wrong password prints nothing", "actPrintPW", false, "wrong", before, {"The master password is wrong."}},
    };
    // clang-format on
    CopyPrintTemplate();
    TfMainPW& main = Open(60, true);
    QStringList previews;
    // Stands in for the modal run of a dialog. Recording the name is enough here, and the preview
    // does not block the test.
    main.ExecDialog = [&previews](QDialog& dialog) { previews << dialog.objectName(); };
    auto& panel = Child<QWidget>("spnPW");
    auto& ok = Child<QAction>("actPWOK");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FBoxes.Calls.clear();
        previews.clear();
        // An earlier case may have left the password in the clipboard, which would hide a copy
        // made before the master password was typed.
        PlatSetClipboardText(before);
        SelectEntry("p1_anna");
        Trigger(c.first);
        ASSERT_TRUE(panel.isVisible());
        // The confirming action is enabled only while the panel is open; it is checked again as
        // disabled after the input.
        EXPECT_TRUE(ok.isEnabled());
        EXPECT_EQ(PlatClipboardText(), before) << "nothing before the password";
        EXPECT_TRUE(FBoxes.Calls.empty());
        const QRect grid = main.Lists().adbgMain().geometry();
        EXPECT_EQ(panel.pos(), grid.topLeft() + QPoint(10, 50));
        // The panel was opened by the print command and then closed, so bPrint must not survive.
        // With a stale flag the right password would print, whereas this case expects the password
        // in the clipboard and no preview.
        if (c.closeWithX) {
            QTest::mouseClick(&Child<QWidget>("slblPWClose"), Qt::LeftButton);
            EXPECT_FALSE(panel.isVisible());
            Trigger("actCopyPW");
            ASSERT_TRUE(panel.isVisible());
        }
        TypeMasterPassword(QString::fromLatin1(c.typed));
        EXPECT_FALSE(panel.isVisible());
        EXPECT_FALSE(ok.isEnabled());
        // The typed master password must not stay in the edit after the panel has closed, whether
        // it was right or wrong.
        EXPECT_TRUE(Child<QLineEdit>("sedtMPW").text().isEmpty());
        EXPECT_EQ(PlatClipboardText(), c.clipboard);
        EXPECT_EQ(main.tmClear->isActive(), c.clipboard != before);
        EXPECT_EQ(Boxes(), c.boxes);
        EXPECT_EQ(previews, c.previews);
        if (!c.previews.isEmpty()) {
            EXPECT_FALSE(main.bPrint) << "cleared at the end of the print";
        }
        // A case that copied leaves the timer running. Without this stop the next one, which may
        // expect it inactive, would fail, and the clipboard could be overwritten in the middle of
        // a case.
        main.tmClear->stop();
    }
    // Esc released in the entry grid only hides the panel.
    Trigger("actCopyPW");
    ASSERT_TRUE(panel.isVisible());
    // The release event is sent, not a full key click, since the release is what hides the panel.
    // The page is checked as well, because Esc must not switch it.
    QTest::keyRelease(&main.EntryGridView(), Qt::Key_Escape);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(Child<QTabWidget>("spcMain").currentWidget()->objectName(), QStringLiteral("stbsPW"));
}

// The cases build on each other: No leaves everything, then Mail goes without a report as it has
// no entries, then Bank goes and its three entries lose their category.
TEST_F(TCommands, DeletingACategoryKeepsItsEntriesAndReportsHowManyLostIt)
{
    struct Case
    {
        const char* category;
        TMsgButton answer;
        QStringList boxes;
        // Counts the rows of all users: three of Anna and one of Ben make 4. After Anna's Bank is
        // deleted, 1 is left, the entry of Ben.
        QString entriesLeftInBank;
    };
    const QString question = QStringLiteral(
        "Do you really want to delete this category?\r\nIts entries are kept but no longer belong to any category.");
    // clang-format off
    const Case cases[] = {
        {"c1_anna", TMsgButton::mbNo, {question}, "4"}, // No: nothing happens (Ben's entry names it too)
        {"c2_anna", TMsgButton::mbYes, {question}, "4"},
        {"c1_anna", TMsgButton::mbYes,
         {question, "Removed the category from 3 entries; they no longer belong to any category."}, "1"},
    };
    // clang-format on
    Open();
    // actDeleteTB acts on the page shown, so the category page has to come first; on the entries
    // page it would ask about an entry.
    Trigger("actTabCat");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        // A recorder for this pass alone gives the answer of the case and starts with no calls, so
        // its list is compared and not that of FBoxes.
        TMsgRecorder boxes(c.answer);
        Select(FMain->Lists().adbgCat(), c.category);
        Trigger("actDeleteTB");
        QStringList texts;
        for (const TMsgBoxCall& call : boxes.Calls) {
            texts << call.text;
        }
        EXPECT_EQ(texts, c.boxes);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM PW WHERE CA_KEY = 'c1_anna'"), c.entriesLeftInBank);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM Category WHERE CA_KEY = " + cf_QuotedStr(c.category)),
                  c.answer == TMsgButton::mbYes ? "0" : "1");
    }
    EXPECT_EQ(Value("SELECT COUNT(*) FROM PW"), QStringLiteral("6")) << "no entry is deleted";
    EXPECT_EQ(FMain->Lists().adbgCat().RowCount(), 0);
    // One element stays although Anna has no category left, so the list holds something in front
    // of the real categories. This is why the first category is found at index 1 in other tests.
    EXPECT_EQ(FMain->slCat.size(), 1U);
    EXPECT_EQ(Value("SELECT CA_KEY FROM PW WHERE PW_KEY = 'p1_ben'"), QStringLiteral("c1_anna"))
        << "another user's entry is not touched";
}

// The answer No comes first, as the row must still be there to be selected for Yes. Of six entries
// in the table five remain, of which the grid shows Anna's four.
TEST_F(TCommands, DeletingAnEntryAsksFirstAndRemovesOnlyThatRow)
{
    Open();
    TDataGrid& grid = FMain->Lists().adbgMain();
    ASSERT_EQ(grid.RowCount(), 5);
    for (const TMsgButton answer : {TMsgButton::mbNo, TMsgButton::mbYes}) {
        TMsgRecorder boxes(answer);
        SelectEntry("p2_anna");
        Trigger("actDeleteTB");
        // Asserted, not just expected, because the next line reads the first element.
        ASSERT_EQ(boxes.Calls.size(), 1U);
        EXPECT_EQ(boxes.Calls[0].text, QStringLiteral("Do you really want to delete this entry?"));
    }
    EXPECT_EQ(grid.RowCount(), 4);
    EXPECT_EQ(grid.FindRow(QStringLiteral("p2_anna")), -1);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM PW"), QStringLiteral("5"));
    EXPECT_EQ(FMain->Lists().StatusText(grid), QStringLiteral("1 / 4"));
}

// Ctrl+N, Ctrl+O and Ctrl+Del choose the entry commands on the entries page and the category commands
// on every other page.
TEST_F(TCommands, TheToolBarCommandsFollowThePage)
{
    Open();
    // Qt delivers shortcuts only to the active window, so the test waits for activation before it
    // sends key sequences.
    FMain->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FMain.get()));
    QStringList opened;
    FMain->ExecDialog = [&opened](QDialog& dialog) { opened << dialog.objectName(); };
    struct Case
    {
        const char* page;
        const char* dialog;
    };
    // The options page has no grid of its own, so Ctrl+N must fall to the category editor there.
    for (const Case& c : {Case{"actTabPW", "fPW"}, Case{"actTabCat", "fCat"}, Case{"actOptions", "fCat"}}) {
        SCOPED_TRACE(c.page);
        Trigger(c.page);
        opened.clear();
        QTest::keySequence(FMain.get(), QKeySequence(QStringLiteral("Ctrl+N")));
        EXPECT_EQ(opened, QStringList{QString::fromLatin1(c.dialog)});
    }
    Trigger("actTabCat");
    // Ctrl+O needs a current row; without one the command reports that the category could not be
    // loaded and opens no editor.
    Select(FMain->Lists().adbgCat(), "c2_anna");
    opened.clear();
    QTest::keySequence(FMain.get(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(opened, QStringList{"fCat"});
}

// Enter and a double click open the selected row of either grid in its editor.
TEST_F(TCommands, EnterAndDoubleClickOpenTheSelectedRow)
{
    TfMainPW& main = Open();
    QStringList opened; // each editor with the record it shows
    // The two editors are told apart by their edit fields: sedtDesc belongs to the entry editor
    // and sedtCat to the category editor. The text read shows that the editor holds the selected
    // record and not just some row.
    main.ExecDialog = [&opened](QDialog& dialog) {
        for (const char* name : {"sedtDesc", "sedtCat"}) {
            if (auto* edit = dialog.findChild<QLineEdit*>(QLatin1String(name))) {
                opened << dialog.objectName() + u':' + edit->text();
                return;
            }
        }
    };
    SelectEntry("p2_anna");
    QTest::keyClick(&main.EntryGridView(), Qt::Key_Return);
    Trigger("actTabCat");
    Select(main.Lists().adbgCat(), "c2_anna");
    QTableView& categories = main.CategoryGridView();
    // The cell's rectangle is only useful once the page is shown and laid out; before that the
    // click could miss the row.
    ASSERT_TRUE(QTest::qWaitFor([&categories]() { return categories.isVisible(); }, 2000));
    QTest::qWait(20); // laid out
    const QRect cell = categories.visualRect(categories.currentIndex().siblingAtColumn(2)); // the name
    // Qt's item views accept a double click only on the index that was pressed before, so a press
    // is sent first.
    QTest::mousePress(categories.viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(categories.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(opened, (QStringList{"fPW:Entry p2_anna", "fCat:Mail"}));
    EXPECT_TRUE(FBoxes.Calls.empty());
}

// Ben's single entry is removed behind the window's back and UpdateQuery then empties the grid.
// Opening must end in a message and copying must do nothing, without touching the clipboard.
TEST_F(TCommands, OpeningWithoutARowReportsTheMissingRecord)
{
    Open(60, false, kBen);
    Exec("DELETE FROM PW WHERE OP_KEY = " + cf_QuotedStr(kBen));
    FMain->UpdateQuery();
    // Fails the test when an editor opens at all; checking the message alone would not notice one
    // that appears as well.
    FMain->ExecDialog = [](QDialog&) { ADD_FAILURE() << "no editor without a row"; };
    FMain->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FMain.get()));
    QTest::keySequence(FMain.get(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(Boxes(), QStringList{"Funktion: TfMainPW.actOpenExecute\r\nThe entry could not be loaded."});
    FBoxes.Calls.clear();
    Trigger("actTabCat"); // Ben has no categories either
    Trigger("actOpenTB");
    EXPECT_EQ(Boxes(), QStringList{"Funktion: TfMainPW.actOpenCatExecute\r\nThe category could not be loaded."});
    FBoxes.Calls.clear();
    Trigger("actURL");
    EXPECT_EQ(Boxes(), QStringList{"This entry has no internet address."});
    Trigger("actTabPW");
    // A known text is put in first, so that both an overwritten and an emptied clipboard would be
    // noticed.
    PlatSetClipboardText(QStringLiteral("kept"));
    for (const char* command : {"actCopyName", "actCopyPW"}) {
        Trigger(command);
    }
    EXPECT_EQ(PlatClipboardText(), QStringLiteral("kept"));
    EXPECT_FALSE(FMain->tmClear->isActive());
}

// The editors work on the selected row; a saved entry is selected again, stamps the last change and
// starts the reminder check.
TEST_F(TCommands, TheEditorsOpenOnTheSelectedRowAndTheirSaveRefillsTheGrid)
{
    TfMainPW& main = Open();
    // Open left the interval at 0, with which the check started by the save could be over before
    // it is looked at. A minute keeps the timer visibly active.
    main.tmRemember->setInterval(60000); // stays pending for the check below
    TDataGrid& grid = main.Lists().adbgMain();
    SelectEntry("p3_anna");
    // The dialog is not really run: the function changes the field and calls the save, as if the
    // user had done so. ASSERT leaves only this function, and the expectations after Trigger still
    // follow.
    main.ExecDialog = [](QDialog& dialog) {
        auto* editor = qobject_cast<TfPW*>(&dialog);
        ASSERT_NE(editor, nullptr);
        editor->findChild<QLineEdit*>(QStringLiteral("sedtDesc"))->setText(QStringLiteral("Depot (changed)"));
        editor->actPWSaveExecute();
    };
    Trigger("actOpen");
    EXPECT_FALSE(main.bRefresh) << "the refill clears it";
    // Column 0 holds the key and column 1 the description. The key shows that the same record is
    // selected after the refill, even if the new description moved its row.
    EXPECT_EQ(grid.CellText(grid.CurrentRow(), 0), QStringLiteral("p3_anna"));
    EXPECT_EQ(grid.CellText(grid.CurrentRow(), 1), QStringLiteral("Depot (changed)"));
    EXPECT_TRUE(main.dtPWLastChanged.isValid());
    EXPECT_TRUE(main.tmRemember->isActive());

    // Both traces of the first save are wiped, or the checks after the cancelled editor would
    // still see them.
    main.tmRemember->stop();
    main.dtPWLastChanged = QDateTime();
    main.ExecDialog = [](QDialog& dialog) { dialog.reject(); };
    SelectEntry("p1_anna");
    Trigger("actOpen");
    EXPECT_FALSE(main.bRefresh);
    EXPECT_FALSE(main.dtPWLastChanged.isValid()) << "a cancelled editor changes nothing";
    EXPECT_FALSE(main.tmRemember->isActive());

    main.ExecDialog = [](QDialog& dialog) {
        auto* editor = qobject_cast<TfCat*>(&dialog);
        ASSERT_NE(editor, nullptr);
        editor->findChild<QLineEdit*>(QStringLiteral("sedtCat"))->setText(QStringLiteral("Banking"));
        editor->actCatSaveExecute();
    };
    Trigger("actTabCat");
    Select(main.Lists().adbgCat(), "c1_anna");
    Trigger("actOpenCat");
    EXPECT_EQ(Value("SELECT CA_Name FROM Category WHERE CA_KEY = 'c1_anna'"), QStringLiteral("Banking"));
    TDataGrid& categories = main.Lists().adbgCat();
    EXPECT_EQ(categories.CellText(categories.CurrentRow(), 0), QStringLiteral("c1_anna"));
    // Index 1 is the first real category, as one other element stands before it. The new name must
    // have reached this list too, not only the table.
    EXPECT_EQ(main.slCat[1].first, QStringLiteral("Banking"));
}

// Each case replaces the r rows and starts the check by hand. The fixture's own entries have no
// expiry, so they never add to the count.
TEST_F(TCommands, TheReminderCheckCountsTheEntriesWhoseLeadTimeHasBegun)
{
    struct Case
    {
        const char* name;
        // An entry is due once its expiry minus the lead has been reached: 20 - 14 leaves 6 days,
        // so it is not due; 10 - 14 = -4 and -1 - 1 = -2 are due. The entry that expired three
        // days ago has lead 0 and is left out.
        std::vector<TEntry> entries;
        const char* caption; // nullptr: hidden
    };
    // clang-format off
    const Case cases[] = {
        {"none due", {{"r1", "anna", nullptr, "", "", false, 20, 14}}, nullptr},
        {"lead time 0 is never due", {{"r1", "anna", nullptr, "", "", false, -3, 0}}, nullptr},
        {"another user's entry", {{"r1", "ben", nullptr, "", "", false, 10, 14}}, nullptr},
        {"10 days ahead, 14 days lead", {{"r1", "anna", nullptr, "", "", false, 10, 14}}, "One reminder is due"},
        {"two due", {{"r1", "anna", nullptr, "", "", false, 10, 14}, {"r2", "anna", nullptr, "", "", false, -1, 1}},
         "There are 2 reminders due"},
    };
    // clang-format on
    TfMainPW& main = Open();
    auto& reminder = Child<QAction>("actReminder");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pattern matches the r keys of both users, so Ben's row of an earlier case goes too
        // and the p entries stay.
        Exec("DELETE FROM PW WHERE PW_KEY LIKE 'r%'");
        for (const TEntry& e : c.entries) {
            AddEntry(e);
        }
        // The interval is still 0 from Open, so the check runs in the next turn of the event loop.
        // An inactive timer then means that it is done.
        main.tmRemember->start();
        ASSERT_TRUE(QTest::qWaitFor([&main]() { return !main.tmRemember->isActive(); }, 5000));
        EXPECT_EQ(reminder.isVisible(), c.caption != nullptr);
        EXPECT_EQ(reminder.isEnabled(), c.caption != nullptr);
        // Asks whether the button would be visible inside the main window, so the result does not
        // depend on how the window itself is shown.
        EXPECT_EQ(Child<QToolButton>("sbtnReminder").isVisibleTo(&main), c.caption != nullptr);
        EXPECT_EQ(Child<QAction>("smiReminder").isVisible(), c.caption != nullptr);
        if (c.caption != nullptr) {
            EXPECT_EQ(reminder.text(), QString::fromLatin1(c.caption));
            EXPECT_EQ(Child<QAction>("smiReminder").text(), QString::fromLatin1(c.caption));
        }
        // The reminder list reads from the same query, so the check has to close it when it is
        // done.
        EXPECT_FALSE(FVault.DM.qryReminder.Active());
        EXPECT_TRUE(FBoxes.Calls.empty());
    }
}

// The reminder list opens the entry in the editor; the main window selects it again afterwards, and the
// check that the saved entry starts waits until the list has let go of the reminder query.
TEST_F(TCommands, TheReminderListOpensItsEntryAndTheMainWindowSelectsIt)
{
    // Added before Open so that the check of the start finds it: it expires in 2 days with a lead
    // of 5, so the reminder began three days ago.
    AddEntry({"r1", "anna", nullptr, "", "", false, 2, 5});
    TfMainPW& main = Open();
    ASSERT_TRUE(Child<QAction>("actReminder").isVisible());
    // Another row is selected first; otherwise r1 could be the current row by chance and the check
    // at the end would prove nothing.
    SelectEntry("p1_anna");
    // Stays -1 if the reminder list is not opened, which the comparison with 1 then reports.
    int rows = -1;
    main.ExecDialog = [this, &rows](QDialog& dialog) {
        auto* list = qobject_cast<TfRemember*>(&dialog);
        ASSERT_NE(list, nullptr);
        // Runs on the entry editor that the list opens. Its save starts the reminder timer while
        // the list still holds qryReminder open, which is the clash this test is about.
        list->PrepareEditor = [](TfPW& editor) {
            editor.findChild<QLineEdit*>(QStringLiteral("sedtDesc"))->setText(QStringLiteral("Renewed"));
            editor.actPWSaveExecute();
        };
        ASSERT_TRUE(list->SelectRow(0));
        list->actRemOpenExecute();
        QTest::qWait(20); // the reminder check is due now but must not take the list's query
        // Read after the wait: a check that had taken the query would have changed or closed the
        // rows under the list.
        rows = list->RowCount();
        EXPECT_TRUE(FVault.DM.qryReminder.Active());
    };
    Trigger("actReminder");
    EXPECT_EQ(rows, 1);
    TDataGrid& grid = main.Lists().adbgMain();
    EXPECT_EQ(grid.CellText(grid.CurrentRow(), 0), QStringLiteral("r1"));
    EXPECT_EQ(grid.CellText(grid.CurrentRow(), 1), QStringLiteral("Renewed"));
    EXPECT_TRUE(QTest::qWaitFor([&main]() { return !main.tmRemember->isActive(); }, 2000));
    QTest::qWait(20);
    // Only the description was changed, so the entry is still due and the delayed check counts it
    // again.
    EXPECT_EQ(Child<QAction>("actReminder").text(), QStringLiteral("One reminder is due"));
    EXPECT_TRUE(FBoxes.Calls.empty());
}

// The search bar and the filter buttons belong to each grid separately. The commands are given on
// one page, and then both grids are checked, so a command that reaches the wrong grid or both of
// them is noticed.
TEST_F(TCommands, PagesSliderAndGridToolsWorkOnTheGridShown)
{
    TfMainPW& main = Open();
    auto& pages = Child<QTabWidget>("spcMain");
    auto& slider = Child<TOnOffSwitch>("sswPage");
    TDataGrid& entries = main.Lists().adbgMain();
    TDataGrid& categories = main.Lists().adbgCat();
    EXPECT_TRUE(slider.isChecked());
    slider.click();
    EXPECT_EQ(pages.currentWidget()->objectName(), QStringLiteral("stbsCat"));
    Trigger("actGridSearch");
    Trigger("actGridColFilter");
    EXPECT_TRUE(categories.SearchBarVisible());
    EXPECT_TRUE(categories.FilterButtons());
    EXPECT_FALSE(entries.SearchBarVisible());
    EXPECT_FALSE(entries.FilterButtons());
    Trigger("actTabPW");
    EXPECT_TRUE(slider.isChecked());
    EXPECT_EQ(pages.currentWidget()->objectName(), QStringLiteral("stbsPW"));
    Trigger("actGridSearch");
    EXPECT_TRUE(entries.SearchBarVisible());
    // The options page shows no grid. Had the commands acted on one, a search bar would have been
    // switched off or the entries' filter buttons on.
    Trigger("actOptions");
    Trigger("actGridSearch"); // nothing on the options page
    Trigger("actGridColFilter");
    EXPECT_TRUE(entries.SearchBarVisible());
    EXPECT_TRUE(categories.SearchBarVisible());
    EXPECT_FALSE(entries.FilterButtons());
    // Esc leaves the options page; elsewhere it keeps the page.
    Trigger("actOptCancel");
    EXPECT_EQ(pages.currentWidget()->objectName(), QStringLiteral("stbsPW"));
    Trigger("actTabCat");
    Trigger("actOptCancel");
    EXPECT_EQ(pages.currentWidget()->objectName(), QStringLiteral("stbsCat"));
}

TEST_F(TCommands, CtrlGBelongsToTheGenerator)
{
    Open();
    EXPECT_EQ(Child<QAction>("actPWCreate").shortcut(), QKeySequence(QStringLiteral("Ctrl+G")));
    EXPECT_TRUE(Child<QAction>("actGridCols").shortcut().isEmpty()) << "Ctrl+G belongs to the generator";
}

// The export runs after the import, so its count includes the imported entry: Anna's five and the
// new one make 6.
TEST_F(TCommands, ImportAndExportFromThePasswordMenuRefreshTheLists)
{
    TfMainPW& main = Open();
    QMenu& menu = Child<QMenu>("smnuPW");
    EXPECT_TRUE(menu.actions().contains(&Child<QAction>("actImport")));
    EXPECT_TRUE(menu.actions().contains(&Child<QAction>("actExport")));
    const QString in = FVault.Folder.File(QStringLiteral("in.csv"));
    // The category Web does not exist yet, so the import has to create it, and the window must
    // then show it in its category list.
    FVault.Folder.Write(QStringLiteral("in.csv"), "Title,Password,Category\nImported,pw,Web\n");
    const int rows = main.Lists().adbgMain().RowCount();
    main.ExecDialog = [&in](QDialog& dialog) {
        auto* import = qobject_cast<TfImport*>(&dialog);
        ASSERT_NE(import, nullptr);
        import->LoadFile(in);
        import->actImportOKExecute();
    };
    Trigger("actImport");
    EXPECT_EQ(Boxes(), QStringList{"Entries imported: 1"});
    EXPECT_EQ(main.Lists().adbgMain().RowCount(), rows + 1);
    // The test does not know the key of the new entry, so the row is looked up by its description.
    EXPECT_GE(main.Lists().adbgMain().FindRow(QStringLiteral("Imported")), 0);
    EXPECT_TRUE(std::any_of(main.slCat.begin(), main.slCat.end(), [](const auto& c) { return c.first == u"Web"; }));

    const QString out = FVault.Folder.File(QStringLiteral("out.csv"));
    main.ExecDialog = [&out](QDialog& dialog) {
        auto* exporting = qobject_cast<TfExport*>(&dialog);
        ASSERT_NE(exporting, nullptr);
        exporting->SetFile(out, false);
        // The exporting window has its own field for the master password; it is filled although
        // the main window was opened without the option that guards copying.
        exporting->findChild<QLineEdit*>(QStringLiteral("sedtMPW"))->setText(QStringLiteral("right"));
        exporting->actExportOKExecute();
    };
    FBoxes.Calls.clear();
    Trigger("actExport");
    EXPECT_EQ(Boxes(), QStringList{"Entries exported: 6\r\n" + out});
    EXPECT_TRUE(FVault.Folder.Read(QStringLiteral("out.csv")).contains("Web,Imported,,,pw,"));
    EXPECT_FALSE(FVault.Folder.Read(QStringLiteral("out.csv")).contains("bens")); // Ben's entry is not Anna's
}

// The print commands preview the rows of their grid in its order and with its filter; only the list with
// passwords shows them.
TEST_F(TCommands, PrintCommandsPreviewTheGridsRowsInItsOrderAndFilter)
{
    CopyPrintTemplate();
    TfMainPW& main = Open();
    QStringList texts;
    // Reads the text of the preview without showing it. The order of the collected texts is that
    // of the commands below, and the checks rely on it by index.
    main.ExecDialog = [&texts](QDialog& dialog) {
        auto* browser = qobject_cast<TfBrowser*>(&dialog);
        ASSERT_NE(browser, nullptr);
        texts << browser->Document().toPlainText();
    };
    auto& list = Child<QListWidget>("slbCat");
    const QList<QListWidgetItem*> bank = list.findItems(QStringLiteral("Bank"), Qt::MatchExactly);
    ASSERT_EQ(bank.size(), 1);
    // Item views take mouse events on their viewport, so the click goes there. It filters the
    // entry grid to the three entries of Bank.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(bank.front()).center());
    main.Lists().adbgMain().ApplySort({{1, false}}); // description, descending
    for (const char* command : {"actPrint", "actPrintDetailed", "actPrintPW", "actPrintCat"}) {
        Trigger(command);
    }
    EXPECT_TRUE(FBoxes.Calls.empty()) << Boxes().join(u'|').toStdString();
    ASSERT_EQ(texts.size(), 4);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const qsizetype p3 = texts[i].indexOf(QStringLiteral("Entry p3_anna"));
        const qsizetype p2 = texts[i].indexOf(QStringLiteral("Entry p2_anna"));
        const qsizetype p1 = texts[i].indexOf(QStringLiteral("Entry p1_anna"));
        // indexOf gives -1 for a missing text. Checking p3 against 0 is enough, because the rising
        // chain then rules out -1 for the other two.
        EXPECT_TRUE(p3 >= 0 && p3 < p2 && p2 < p1);
        EXPECT_FALSE(texts[i].contains(QStringLiteral("p4_anna")));
        EXPECT_FALSE(texts[i].contains(QStringLiteral("p1_ben")));
        // Index 2 is actPrintPW, the one list that may show the password. It prints at once, since
        // the window was opened without the master-password option.
        EXPECT_EQ(texts[i].contains(QStringLiteral("s3cr'et")), i == 2);
    }
    EXPECT_TRUE(texts[3].contains(QStringLiteral("Bank")) && texts[3].contains(QStringLiteral("Mail")));
    // The printed page must not stay behind in the program folder, as it can contain passwords in
    // plain text.
    EXPECT_FALSE(QFile::exists(FVault.Folder.File(QStringLiteral("Print/Print.html"))));
}

// The state check is asked before and after the export: first it has no export to compare with,
// then it must find the one just made to be up to date.
TEST_F(TCommands, PDFExportTakesTheGridsEntriesAndTheStateCheckFollowsIt)
{
    TfMainPW& main = Open();
    Trigger("actCheckPDFState");
    EXPECT_EQ(Boxes(), QStringList{"No PDF export has been made yet."});
    const QString target = FVault.Folder.File(QStringLiteral("anna.pdf"));
    int rows = -1;
    // Trigger returns after this function has run the whole export, so the file, the row count and
    // the message can be checked directly afterwards.
    main.ExecDialog = [&](QDialog& dialog) {
        auto* window = qobject_cast<TfPDFExport*>(&dialog);
        ASSERT_NE(window, nullptr);
        rows = window->_DoRecordsToTempGrid()->RowCount();
        window->show();
        window->findChild<QLineEdit*>(QStringLiteral("sedtPath"))->setText(target);
        window->findChild<QLineEdit*>(QStringLiteral("sedtMPW"))->setText(QStringLiteral("right"));
        window->findChild<QAction*>(QStringLiteral("actPDFStart"))->trigger();
        // The window must have accepted itself by the time the start action returns, which shows
        // that the export ended without waiting for another click.
        EXPECT_EQ(window->result(), QDialog::Accepted);
    };
    FBoxes.Calls.clear();
    Trigger("actExportToPDF");
    EXPECT_EQ(rows, 5); // every entry of Anna, none of Ben
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_EQ(Boxes(), QStringList{"The PDF export has finished."});
    FBoxes.Calls.clear();
    Trigger("actCheckPDFState");
    ASSERT_EQ(FBoxes.Calls.size(), 1u);
    // Only the end is compared, because the message has more text in front of the verdict.
    EXPECT_TRUE(FBoxes.Calls[0].text.endsWith(QStringLiteral("Your PDF export is up to date.")));
}
