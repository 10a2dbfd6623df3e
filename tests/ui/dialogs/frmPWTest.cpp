// The entry editor over a vault: both kinds created and changed, limits, the master-password panel,
// copying; and the reminder list's due rule.
#include "ui/dialogs/frmPW.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>

#include "DialogVault.h"
#include "app/uSQLDate.h"
#include "common/SecureText.h"
#include "common/commonFunc.h"
#include "common/commonLang.h"
#include "support/UrlRecorder.h"
#include "ui/dialogs/frmCat.h"
#include "ui/dialogs/frmRemember.h"
#include "ui/dialogs/uDialogParts.h"

namespace {

// Drives the entry editor without showing it, for ordinary and mobile-phone entries. Context
// describes what the editor opens: a new entry or the stored one with the given key, with or
// without the master-password panel. Most round trips save in one dialog, read the row back with
// Entry and open it by Key in a second dialog, so what appears there has come from the vault.
// FTimer counts the timer starts that copying causes. The reminder tests insert rows directly and
// compare the due ones with the list window.
class TfPWTest : public TDialogVaultTest
{
protected:
    int FTimer = 0;

    void SetUp() override
    {
        TDialogVaultTest::SetUp();
        Exec("INSERT INTO Category (CA_KEY, CA_Name, CA_CP, OP_KEY) VALUES ('K1', 'Bank', FALSE, 'U1')");
        // OP_MPW takes a verifier derived from the master password and not the password itself.
        // "right" is what the panel has to accept for U1.
        Exec("INSERT INTO Options (OP_KEY, OP_User, OP_MPW) VALUES ('U1', 'anna', " +
             cf_QuotedStr(cf_MakeMPWVerifier(TSecureText::FromString("right"))) + ")");
    }
    TPWContext Context(bool isNew, const QString& key = {}, bool mpw = false)
    {
        TPWContext c;
        c.sUser = "U1";
        c.sUserName = "anna";
        c.sLang = "EN";
        c.sLangFile = LangFile();
        c.bPWNew = isNew;
        c.sPWKey = key;
        c.bMPWCopyShow = mpw;
        // Position 0 carries an empty key, which an entry stores as no category; position 1 leads
        // to K1. The tests choose by these positions.
        c.slCat = {{"<All categories>", ""}, {"Bank", "K1"}};
        // Captures the fixture, so a dialog with this context must not outlive the test.
        c.StartTimer = [this] { ++FTimer; };
        return c;
    }
    template <typename T> static T* Child(TfPW& d, const char* name)
    {
        T* child = d.findChild<T*>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    static void Set(TfPW& d, const char* name, const QString& text)
    {
        Child<QLineEdit>(d, name)->setText(text);
    }
    // Has no filter by key, so it works only while the test keeps a single entry in PW.
    std::vector<QString> Entry(const QString& columns)
    {
        const auto rows = Rows("SELECT " + columns + " FROM PW");
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? std::vector<QString>() : rows[0];
    }
    QString Key() { return Entry("PW_KEY")[0].trimmed(); }
};

TEST_F(TfPWTest, NewOrdinaryEntryWithOnlyADescription)
{
    TfPW d(FDM, Context(true));
    EXPECT_FALSE(Child<QAction>(d, "actPWSave")->isEnabled());
    // Showing and copying are offered for stored entries. In a new one the password is being typed
    // in the clear anyway.
    EXPECT_FALSE(Child<QAction>(d, "actPWShowPW")->isVisible());
    EXPECT_FALSE(Child<QAction>(d, "actPWCopyPW")->isVisible());
    // The dialog is not shown, so isVisible would be false for any child. isVisibleTo asks whether
    // the button would appear if the dialog did.
    EXPECT_FALSE(Child<QPushButton>(d, "sbbtnShowPW")->isVisibleTo(&d));
    EXPECT_FALSE(Child<QPushButton>(d, "sbbtnCopyCP")->isVisibleTo(&d));
    EXPECT_EQ(Child<QLineEdit>(d, "sedtPW")->echoMode(), QLineEdit::Normal);
    // The quotes check that the text survives being put into the SQL statement, and a description
    // alone must be enough to save.
    Set(d, "sedtDesc", "Mail 'home'");
    EXPECT_TRUE(Child<QAction>(d, "actPWSave")->isEnabled());
    d.actPWSaveExecute();
    EXPECT_TRUE(d.bRefresh);
    const auto row = Entry("PW_Desc, PW_Username, PW_PW, PW_Expiration, PW_ExpirationDate, "
                           "PW_RememberExpireDate, PW_CP, PW_PIN, CA_KEY, OP_KEY, PW_URL2");
    EXPECT_EQ(row[0], "Mail 'home'");
    // Trimming lets NULL, empty and blank text pass alike, so the test does not fix which of them
    // an unfilled field stores.
    EXPECT_EQ(row[1].trimmed(), "");
    EXPECT_EQ(row[2].trimmed(), "");
    EXPECT_EQ(row[3], "0");
    // An entry that does not expire gets no date at all, rather than a placeholder.
    EXPECT_EQ(row[4], "");
    EXPECT_EQ(row[5], "0");
    EXPECT_EQ(row[6].toLower(), "false");
    EXPECT_EQ(row[7].trimmed(), "");
    EXPECT_EQ(row[8].trimmed(), "");
    EXPECT_EQ(row[9].trimmed(), "U1");
}

TEST_F(TfPWTest, OrdinaryEntryRoundTripAndEdit)
{
    {
        // The block ends the first dialog before the entry is read, so nothing below can come from
        // its fields.
        TfPW d(FDM, Context(true));
        Set(d, "sedtDesc", "Bank");
        // Apostrophes in name, password and notes, an umlaut and a line break are the characters
        // most easily lost on the way into SQL and back.
        Set(d, "sedtUserName", "anna'b");
        Set(d, "sedtPW", "Pässwort'1");
        Set(d, "sedtURL", "https://example.org");
        Set(d, "sedtMail", "a@example.org");
        Child<QPlainTextEdit>(d, "smemText")->setPlainText("line 1\nline 'two'");
        // Position 1 in the list from Context is Bank, so K1 is the key expected in the row.
        Child<QComboBox>(d, "scbCat")->setCurrentIndex(1);
        Child<QRadioButton>(d, "srbExpires")->setChecked(true);
        Child<QDateEdit>(d, "sdedtExpire")->setDate(QDate(2030, 5, 17));
        Child<QSpinBox>(d, "sspnedtExpire")->setValue(14);
        d.actPWSaveExecute();
    }
    const auto row = Entry("PW_PW, CA_KEY, PW_Expiration, PW_RememberExpireDate");
    // The column holds the encoded password; decoding has to give back the umlaut and the
    // apostrophe.
    EXPECT_EQ(cf_Decode64(row[0]), "Pässwort'1");
    EXPECT_EQ(row[1].trimmed(), "K1");
    EXPECT_EQ(row[3], "14");

    TfPW d(FDM, Context(false, Key()));
    EXPECT_EQ(Child<QLineEdit>(d, "sedtUserName")->text().trimmed(), "anna'b");
    EXPECT_EQ(Child<QLineEdit>(d, "sedtPW")->text(), "Pässwort'1");
    // A stored password opens hidden, unlike that of a new entry.
    EXPECT_EQ(Child<QLineEdit>(d, "sedtPW")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Child<QPlainTextEdit>(d, "smemText")->toPlainText(), "line 1\nline 'two'");
    EXPECT_EQ(Child<QComboBox>(d, "scbCat")->currentText(), "Bank");
    EXPECT_TRUE(Child<QRadioButton>(d, "srbExpires")->isChecked());
    EXPECT_EQ(Child<QDateEdit>(d, "sdedtExpire")->date(), QDate(2030, 5, 17));
    EXPECT_EQ(Child<QSpinBox>(d, "sspnedtExpire")->value(), 14);
    // The kind of an entry is settled when it is created.
    EXPECT_FALSE(Child<QCheckBox>(d, "sckbCP")->isEnabled());
    // Nothing has been changed yet, so there is nothing to save.
    EXPECT_FALSE(Child<QAction>(d, "actPWSave")->isEnabled());
    Set(d, "sedtPW", "neu");
    // Going back to position 0 must clear the stored category, not leave K1 behind.
    Child<QComboBox>(d, "scbCat")->setCurrentIndex(0);
    Child<QRadioButton>(d, "srbNever")->setChecked(true);
    d.actPWSaveExecute();
    const auto changed = Entry("PW_PW, CA_KEY, PW_Expiration, PW_Desc");
    EXPECT_EQ(cf_Decode64(changed[0]), "neu");
    EXPECT_EQ(changed[1].trimmed(), "");
    EXPECT_EQ(changed[2], "0");
    // The description was not touched and must come through the update unchanged.
    EXPECT_EQ(changed[3], "Bank");
}

TEST_F(TfPWTest, MobilePhoneEntryRoundTrip)
{
    {
        TfPW d(FDM, Context(true));
        Child<QCheckBox>(d, "sckbCP")->setChecked(true);
        // The checkbox turns the stack to page 1, where the fields for PIN and PUK are.
        EXPECT_EQ(Child<QStackedWidget>(d, "spgctrlPW")->currentIndex(), 1);
        Set(d, "sedtDesc", "Phone");
        Set(d, "sedtPINCP", "1234");
        Set(d, "sedtPUKCP", "87654321");
        Set(d, "sedtPUK2CP", "11112222");
        d.actPWSaveExecute();
    }
    const auto row = Entry("PW_CP, PW_PIN, PW_PUK, PW_PUK2");
    EXPECT_EQ(row[0].toLower(), "true");
    EXPECT_EQ(cf_Decode64(row[1]), "1234");
    EXPECT_EQ(cf_Decode64(row[3]), "11112222");

    TfPW d(FDM, Context(false, Key()));
    EXPECT_TRUE(Child<QCheckBox>(d, "sckbCP")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(d, "sckbCP")->isEnabled());
    EXPECT_EQ(Child<QStackedWidget>(d, "spgctrlPW")->currentIndex(), 1);
    EXPECT_EQ(Child<QLineEdit>(d, "sedtPUKCP")->text(), "87654321");
    // Four zeros stay four characters only if the PIN is treated as text; as a number it would
    // shrink to 0.
    Set(d, "sedtPINCP", "0000");
    d.actPWSaveExecute();
    const auto changed = Entry("PW_CP, PW_PIN");
    EXPECT_EQ(changed[0].toLower(), "true");
    EXPECT_EQ(cf_Decode64(changed[1]), "0000");
}

TEST_F(TfPWTest, LimitsOfTheEdits)
{
    TfPW d(FDM, Context(true));
    const std::pair<const char*, int> limits[] = {
        {"sedtDesc", 100}, {"sedtDesc2", 100}, {"sedtURL", 120}, {"sedtMail", 80}, {"sedtUserName", 50}};
    for (const auto& [name, limit] : limits) {
        EXPECT_EQ(Child<QLineEdit>(d, name)->maxLength(), limit) << name;
    }
    EXPECT_EQ(Child<QSpinBox>(d, "sspnedtExpire")->minimum(), 0);
    EXPECT_EQ(Child<QSpinBox>(d, "sspnedtExpire")->maximum(), 30);
    // The widest secret still fits its VarChar(255) column once encoded.
    const QString widest(Child<QLineEdit>(d, "sedtPW")->maxLength(), QChar(0x20AC));
    // The euro sign takes three bytes in UTF-8 where a plain letter takes one, so a field filled
    // with it is a hard test for the encoded length.
    EXPECT_LE(cf_Encode64(widest).size(), 255);
}

TEST_F(TfPWTest, CopyMarksTheClipboardAsSecret)
{
    {
        TfPW d(FDM, Context(true));
        Set(d, "sedtPW", "geheim");
        d.actPWSaveExecute();
    }
    TfPW d(FDM, Context(false, Key()));
    // The context did not ask for the master password, so the copy happens at once.
    d.actPWCopyPWExecute();
    // The clipboard owns this object, so it must not be deleted here.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), "geheim");
    EXPECT_EQ(data->data("x-kde-passwordManagerHint"), "secret");
    EXPECT_EQ(FTimer, 1);
    // The helper field must not keep the secret after the copy.
    EXPECT_TRUE(Child<QLineEdit>(d, "sedtTmp")->text().isEmpty());
}

TEST_F(TfPWTest, WrongMasterPasswordShowsAndCopiesNothing)
{
    {
        TfPW d(FDM, Context(true));
        Set(d, "sedtPW", "geheim");
        d.actPWSaveExecute();
    }
    // A known text on the clipboard makes it visible if a refused copy changes anything.
    QApplication::clipboard()->setText("before");
    // The third argument asks for the master password, so copying first opens the panel and waits
    // for actPWOKExecute.
    TfPW d(FDM, Context(false, Key(), true));
    d.actPWCopyPWExecute();
    EXPECT_TRUE(Child<QWidget>(d, "spnPW")->isVisibleTo(&d));
    Set(d, "sedtMPW", "wrong");
    FBoxes.Calls.clear();
    d.actPWOKExecute();
    EXPECT_EQ(LastBox(), "The password entered is not your master password.");
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    EXPECT_EQ(FTimer, 0);
    // The wrong password also closes the panel, so the next attempt has to start again with the
    // copy command.
    EXPECT_FALSE(Child<QWidget>(d, "spnPW")->isVisibleTo(&d));

    d.actPWCopyPWExecute();
    Set(d, "sedtMPW", "right");
    d.actPWOKExecute();
    EXPECT_EQ(QApplication::clipboard()->text(), "geheim");
    // Still one start in total, so the refused attempt did not count.
    EXPECT_EQ(FTimer, 1);
}

// Reminder list: due when the expiry date minus the lead time has come.
TEST_F(TfPWTest, ReminderDueRule)
{
    struct TCase
    {
        const char* key;
        int daysAhead;
        int lead;
        int expiration;
        const char* user;
        bool due;
    };
    // Expiry less lead, counted from today: A is 10 - 14, four days past, and B is 10 - 10, today,
    // so both are due. C is 10 - 9 and falls tomorrow; D has no lead and waits the full ten days.
    // E expired three days ago and is due without any lead. F does not expire and G belongs to U2,
    // so both stay out although their dates match A.
    const TCase cases[] = {
        {"A", 10, 14, 1, "U1", true},  {"B", 10, 10, 1, "U1", true}, {"C", 10, 9, 1, "U1", false},
        {"D", 10, 0, 1, "U1", false},  {"E", -3, 0, 1, "U1", true},  {"F", 10, 14, 0, "U1", false},
        {"G", 10, 14, 1, "U2", false},
    };
    for (const TCase& c : cases) {
        // The key fills %1 in two places, so entry A gets the description dA. %4 stands without
        // quotes because SQLDateTime has to supply the complete date literal.
        Exec(QString("INSERT INTO PW (PW_KEY, OP_KEY, PW_Desc, PW_Expiration, PW_ExpirationDate, "
                     "PW_RememberExpireDate, PW_CP) VALUES ('%1', '%2', 'd%1', %3, %4, %5, FALSE)")
                 .arg(c.key, c.user)
                 .arg(c.expiration)
                 .arg(SQLDateTime(QDateTime(QDate::currentDate().addDays(c.daysAhead), QTime(0, 0))))
                 .arg(c.lead));
    }
    std::vector<QString> expected;
    for (const TCase& c : cases) {
        if (c.due) {
            expected.push_back(c.key);
        }
    }
    std::vector<QString> listed;
    for (const auto& row : Rows(TfRemember::ReminderSQL("U1"))) {
        listed.push_back(row[0].trimmed());
    }
    // The cases are written in key order while the query has an order of its own, so the keys are
    // sorted before comparing.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);

    TfRemember list(FDM, Context(false), {});
    // A, B and E.
    EXPECT_EQ(list.RowCount(), 3);
    ASSERT_TRUE(list.SelectRow(0)); // the earliest expiry date first
    // The check inside the callback proves nothing if the callback does not run, so the flag
    // records that it did.
    bool opened = false;
    list.PrepareEditor = [&](TfPW& editor) {
        opened = true;
        // E expired three days ago and A and B are ten days ahead, so row 0 has to open E, whose
        // description is dE.
        EXPECT_EQ(editor.findChild<QLineEdit*>("sedtDesc")->text(), "dE");
    };
    list.actRemOpenExecute();
    EXPECT_TRUE(opened);
    // After the editor has been opened, the list holds the key of that entry.
    EXPECT_EQ(list.sMerkeln, "E");
}

} // namespace

namespace {

// The delivered language files carry every section of the three windows.
TEST_F(TfPWTest, DeliveredLanguageFilesApplyCleanly)
{
    for (const char* lang : {"DE", "EN", "EL"}) {
        SCOPED_TRACE(lang);
        const QString file = QStringLiteral(ZENTA_SOURCE_DIR "/common/lang/ZentaPW_%1.lng").arg(lang);
        TPWContext context = Context(true);
        context.sLangFile = file;
        TfPW entry(FDM, context);
        EXPECT_EQ(LangApplyToForm(&entry, file, false), "");
        // Category and entry windows read the same file; the empty key goes with a new category.
        TfCat category(FDM, {"U1", "anna", lang, file, true, {}});
        EXPECT_EQ(LangApplyToForm(&category, file, false), "");
        TfRemember list(FDM, context, {});
        EXPECT_EQ(LangApplyToForm(&list, file, false), "");
        // The list type is spelled out because pointers to three different classes give the
        // compiler no common type to deduce.
        for (QWidget* w : std::initializer_list<QWidget*>{&entry, &category, &list}) {
            for (const QAction* a : w->findChildren<QAction*>()) {
                // Actions are checked for leftover design texts, which start with an underscore;
                // the object name tells which one failed.
                EXPECT_FALSE(a->text().startsWith('_')) << a->objectName().toStdString();
            }
        }
    }
}

} // namespace


// The expiry date is typed in the desktop's order of day, month and year, never in a fixed one that an
// American reads as month first.
TEST(DlgDateFormat, FollowsTheDesktopWithTwoDigitDayAndMonthAndAFourDigitYear)
{
    struct TCase
    {
        const char* locale;
        const char* form;
    };
    // clang-format off
    const TCase cases[] = {
        {"de_DE", "dd.MM.yyyy"}, {"en_GB", "dd/MM/yyyy"}, {"en_US", "MM/dd/yyyy"},
        {"el_GR", "dd/MM/yyyy"}, {"ja_JP", "yyyy/MM/dd"}, {"hu_HU", "yyyy. MM. dd."},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.locale);
        // Built from the name in the table and not from the machine's settings, so the result is
        // the same on each desktop.
        const QLocale locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(DlgDateFormat(locale).toStdString(), c.form);
        // The day and the month are both below 13, so swapping them would still give a valid date
        // and show up as a difference: 05/07/2030 under en_US has to come back as 7 May, not 5
        // July.
        EXPECT_EQ(locale.toDate(QDate(2030, 5, 7).toString(DlgDateFormat(locale)), DlgDateFormat(locale)),
                  QDate(2030, 5, 7));
    }
}

TEST_F(TfPWTest, LinkAndMailGoToTheDesktopAsAddresses)
{
    TfPW d(FDM, Context(true));
    Set(d, "sedtURL", "www.example.org/login");
    Set(d, "sedtMail", "  anna@example.org ");
    // Has to exist before the two commands run, as it collects the addresses they hand to the
    // desktop.
    TUrlRecorder recorder;
    d.actPWURLExecute();
    d.actPWMailExecute();
    // Stops the test before the two list accesses below if an address did not arrive.
    ASSERT_EQ(recorder.lUrls.size(), 2);
    EXPECT_EQ(recorder.lUrls[0].toString(), "https://www.example.org/login");
    EXPECT_EQ(recorder.lUrls[1].toString(), "mailto:anna@example.org"); // no blank after the scheme
}
