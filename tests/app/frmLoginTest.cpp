// The login and re-login windows over users kept in memory: modes, checks, registration, verifier
// upgrade, messages, the keyboard setting and the language texts.
#include "app/frmLogin.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "LoginTestSupport.h"
#include "app/frmLogin2.h"
#include "app/uMemoryLoginStore.h"
#include "common/IniFile.h"
#include "common/RadioGroup.h"
#include "common/SecureText.h"
#include "common/TouchKeyboard.h"
#include "common/commonFunc.h"
#include "common/commonLang.h"
#include "common/uSkins.h"
#include "common/uWindowRegistry.h"
#include "support/MsgRecorder.h"
#include "support/TempFolder.h"

namespace {

// Finds a descendant by object name and type, and reports the name when there is none. It uses
// EXPECT because ASSERT cannot be used in a function that returns a value, so the caller still
// receives the null pointer.
template <typename T> T* Child(QWidget& window, const char* name)
{
    T* child = window.findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Builds a stored password in the current form, for rows that tests put into the store without
// going through registration.
QString Verifier(const QString& password)
{
    return cf_MakeMPWVerifier(TSecureText::FromString(password));
}

// Tests what a stored value accepts by running the real check, so it works for the current and the
// encoded form alike.
bool Accepts(const QString& stored, const QString& password)
{
    return cf_CheckMPW(stored, TSecureText::FromString(password));
}

using TMode = TLoginMode;

// A program folder with the English language file and settings, and one store of users.
class TfLoginTest : public testing::Test
{
protected:
    TTempFolder FFolder;
    TMemoryLoginStore FStore;
    TMsgRecorder FBoxes;

    // Gives every test English texts and a visible keyboard as its starting point. Tests about
    // settings overwrite this file or use another folder.
    void SetUp() override
    {
        FFolder.CopyLangFile(QStringLiteral("EN"));
        FFolder.Write(QStringLiteral("ZentaPW.ini"), "[GENERAL]\r\nLanguage=EN\r\nVK=1\r\n");
    }

    // Runs one complete login or registration and returns the resulting key, which is empty when
    // the attempt was refused, failed or was stopped. The repetition matters in register mode and
    // can be left out for a login.
    QString Run(TMode mode, const QString& name, const QString& password, const QString& repeated = {})
    {
        return RunLoginWindow(FFolder.Path(), FStore, mode, name, password, repeated);
    }

    // Passes the password as its own repetition, so a refusal seen through this helper never comes
    // from the two being different.
    QString Register(const QString& name, const QString& password)
    {
        return Run(TMode::mRegister, name, password, password);
    }

    // Returns an empty text when no box was shown, so a comparison fails normally where reading
    // the last entry of an empty list would be invalid.
    [[nodiscard]] QString LastBox() const
    {
        return FBoxes.Calls.empty() ? QString() : FBoxes.Calls.back().text;
    }
    // Opens the settings file anew on each call and so sees what is on disk. The default "missing"
    // keeps an absent entry apart from a stored 0.
    [[nodiscard]] QString StoredVK() const
    {
        return TIniFile(FFolder.File(QStringLiteral("ZentaPW.ini")))
            .ReadString(QStringLiteral("GENERAL"), QStringLiteral("VK"), QStringLiteral("missing"));
    }
};

TEST_F(TfLoginTest, AppliesTheStoredSkinOrKeepsTheDefault)
{
    QDir().mkpath(FFolder.File(QStringLiteral("Skins")));
    FFolder.Write(QStringLiteral("Skins/Ocean.qss"), "QWidget { color: #0A0B0C; }");
    struct Case
    {
        const char* settings;
        const char* skin;
    };
    // The order of the rows matters, because the current skin outlives each window. Row two names
    // an unknown skin and must still find Ocean from row one; row three has no skin entry and must
    // return to the default.
    const Case cases[] = {
        {"[GENERAL]\r\nSkin=Ocean\r\nSkinDir=C:\\\r\n", "Ocean"},          // the program's Skins folder
        {"[GENERAL]\r\nSkin=Lost\r\n", "Ocean"},                               // unknown: the look stays
        {"[GENERAL]\r\nLanguage=EN\r\n", "GPlus (internal)"},                  // the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        FFolder.Write(QStringLiteral("ZentaPW.ini"), c.settings);
        // Building the window is enough to apply the skin; it is never shown here.
        const TfLogin login(FFolder.Path(), FStore);
        EXPECT_EQ(SkinCurrent(), QString::fromLatin1(c.skin));
    }
    // An unknown skin is passed over silently, with no message box.
    EXPECT_TRUE(FBoxes.Calls.empty());
}

TEST_F(TfLoginTest, StartsInLoginModeWithTheSettingsOfTheFolder)
{
    {
        // The inner block destroys this window before the second one is built on a different
        // folder.
        TfLogin login(FFolder.Path(), FStore);
        login.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&login));
        // The key is the result of the window, so it has to be empty until a check has succeeded.
        EXPECT_TRUE(login.sKey.isEmpty());
        EXPECT_FALSE(login.bStart);
        EXPECT_EQ(login.sLang, "EN");
        EXPECT_EQ(login.windowTitle(), "ZENTA Secret Locker - Login");
        EXPECT_EQ(Child<TRadioGroup>(login, "srgLogin")->ItemIndex(), 0);
        EXPECT_EQ(Child<TRadioGroup>(login, "srgLogin")->Items(),
                  QStringList({"Log in", "Register new user"}));
        EXPECT_EQ(Child<QLabel>(login, "slblLoginName")->text(), "User name:");
        EXPECT_EQ(Child<QPushButton>(login, "sbbtnCancel")->text(), "Cancel");
        EXPECT_FALSE(Child<QLineEdit>(login, "sedtLogin2")->isVisible());
        EXPECT_FALSE(Child<QLabel>(login, "slblLogin2")->isVisible());
        EXPECT_EQ(Child<QLineEdit>(login, "sedtLogin1")->echoMode(), QLineEdit::Password);
        // Asks for the focus widget inside the window, which does not depend on the window being
        // the active one on the desktop.
        EXPECT_EQ(login.focusWidget(), Child<QLineEdit>(login, "sedtLoginName"));
        EXPECT_TRUE(login.bVK);
        EXPECT_TRUE(Child<TTouchKeyboard>(login, "TouchKeyboard1")->isVisible());
        EXPECT_EQ(Child<QPushButton>(login, "sbtnVK")->text(), "<<");
        // The width with the keyboard open; with it closed the window is 400 wide, as the keyboard
        // test checks.
        EXPECT_EQ(login.width(), 980);
        EXPECT_EQ(Child<QAction>(login, "actLoginCancel")->shortcut(), QKeySequence("Esc"));
        EXPECT_TRUE(Child<QAction>(login, "actLoginOK")->shortcuts().contains(QKeySequence("Return")));
        // Keys on the OK button itself do nothing.
        Child<QPushButton>(login, "sbbtnOK")->setFocus();
        // Space normally clicks a focused push button. With both fields empty a click would raise
        // the warning about missing fields, so an open window and no box show that the key was
        // swallowed.
        QTest::keyClick(Child<QPushButton>(login, "sbbtnOK"), Qt::Key_Space);
        EXPECT_TRUE(login.isVisible());
        EXPECT_TRUE(FBoxes.Calls.empty());

        // The mode shows and hides the repeated password; the focus goes back to the name.
        Child<QLineEdit>(login, "sedtLogin1")->setFocus();
        Child<TRadioGroup>(login, "srgLogin")->SetItemIndex(1);
        EXPECT_TRUE(Child<QLineEdit>(login, "sedtLogin2")->isVisible());
        EXPECT_TRUE(Child<QLabel>(login, "slblLogin2")->isVisible());
        EXPECT_EQ(login.focusWidget(), Child<QLineEdit>(login, "sedtLoginName"));
        Child<TRadioGroup>(login, "srgLogin")->SetItemIndex(0);
        EXPECT_FALSE(Child<QLineEdit>(login, "sedtLogin2")->isVisible());
    }
    // German without a settings file: the design texts stay where no language file is.
    TTempFolder bare;
    // This folder has neither settings nor language files, so the language falls back to German,
    // the keyboard to visible, and the captions to the built-in ones with their underscore.
    TfLogin login(bare.Path(), FStore);
    EXPECT_EQ(login.sLang, "DE");
    EXPECT_EQ(login.windowTitle(), "ZENTA Geheimfach - Anmelden");
    EXPECT_EQ(Child<TRadioGroup>(login, "srgLogin")->Items(),
              QStringList({"_Anmelden", "_Neu Registrieren"}));
    EXPECT_TRUE(login.bVK);
    EXPECT_TRUE(FBoxes.Calls.empty());
}

TEST_F(TfLoginTest, RegistersLogsInAndRefusesWrongPasswords)
{
    // The blanks around the password are part of it; the checks below show that they are kept and
    // required.
    const QString key = Register(QStringLiteral("Anna"), QStringLiteral("  Geheim 1  "));
    ASSERT_FALSE(key.isEmpty());
    EXPECT_TRUE(key.endsWith(QStringLiteral("_Anna"))) << key.toStdString();
    EXPECT_EQ(LastBox(), "The user Anna has been registered successfully.");
    EXPECT_EQ(FBoxes.Calls.back().kind, TMsgKind::mkInfo);
    ASSERT_EQ(FStore.Rows.size(), 1u);
    const TNewUser& row = FStore.Rows[0];
    EXPECT_EQ(row.sKey, key);
    EXPECT_EQ(row.sUser, "Anna");
    EXPECT_TRUE(row.sMPW.startsWith(QStringLiteral("$argon2id$")));
    // The stored text is verified against the typed password, blanks included, and not compared
    // with a fixed value.
    EXPECT_TRUE(Accepts(row.sMPW, QStringLiteral("  Geheim 1  ")));
    // Registration also fills in starting options for the new user, here the window width and the
    // skin in use.
    EXPECT_EQ(row.iWindowWidth, 900);
    EXPECT_EQ(row.sSkin, "GPlus (internal)");

    EXPECT_EQ(Run(TMode::mLogin, QStringLiteral("Anna"), QStringLiteral("  Geheim 1  ")), key);
    // A login rewrites the stored password only when its form is outdated, and this row was just
    // written in the current form.
    EXPECT_EQ(FStore.iUpdateCount, 0); // a current verifier stays
    // The first wrong password lacks the outer blanks, the second differs by one lower-case
    // letter. Both must count 0 matching rows.
    for (const QString& wrong : {QStringLiteral("Geheim 1"), QStringLiteral("  geheim 1  ")}) {
        FBoxes.Calls.clear();
        EXPECT_EQ(Run(TMode::mLogin, QStringLiteral("Anna"), wrong), "");
        ASSERT_EQ(FBoxes.Calls.size(), 1u);
        EXPECT_EQ(FBoxes.Calls[0].kind, TMsgKind::mkError);
        EXPECT_EQ(LastBox(), "Found 0 matching user accounts for Anna.\r\nPlease check the user name and the "
                             "master password.");
    }
    // User names are matched exactly as well: another case or one trailing blank is a different
    // name, and the right password does not help.
    EXPECT_EQ(Run(TMode::mLogin, QStringLiteral("anna"), QStringLiteral("  Geheim 1  ")), "");
    EXPECT_EQ(Run(TMode::mLogin, QStringLiteral("Anna "), QStringLiteral("  Geheim 1  ")), "");
    // Failed logins must not create users.
    EXPECT_EQ(FStore.Rows.size(), 1u);
}

TEST_F(TfLoginTest, RefusesANameThatIsTaken)
{
    // The row is filled in order of key, name and stored password; the remaining fields keep their
    // defaults.
    FStore.Rows.push_back({QStringLiteral("46381_Bob"), QStringLiteral("Bob"), Verifier("other")});
    EXPECT_EQ(Register(QStringLiteral("Bob"), QStringLiteral("mine")), "");
    EXPECT_EQ(LastBox(), "The user name Bob is already taken.\r\nPlease choose another user name.");
    EXPECT_EQ(FStore.Rows.size(), 1u);
    // The existing user's password must survive, so a refused registration may not overwrite the
    // row it collided with.
    EXPECT_TRUE(Accepts(FStore.Rows[0].sMPW, QStringLiteral("other")));
}

// Exactly one row must accept the password; two rows that do are no login either.
TEST_F(TfLoginTest, CountsTheRowsThatAcceptThePassword)
{
    FStore.Rows.push_back({QStringLiteral("k1"), QStringLiteral("Eve"), Verifier("pw")});
    FStore.Rows.push_back({QStringLiteral("k2"), QStringLiteral("Eve"), Verifier("other")});
    // Two rows share the name Eve, but only k2 accepts this password, so the count is 1 and its
    // key is returned.
    EXPECT_EQ(Run(TMode::mLogin, QStringLiteral("Eve"), QStringLiteral("other")), "k2");
    // Now k1 and k3 both accept "pw", one as a verifier and the other in the encoded form. The
    // count is 2, so no key is returned.
    FStore.Rows.push_back({QStringLiteral("k3"), QStringLiteral("Eve"), cf_Encode64("pw")});
    EXPECT_EQ(Run(TMode::mLogin, QStringLiteral("Eve"), QStringLiteral("pw")), "");
    EXPECT_EQ(LastBox(), "Found 2 matching user accounts for Eve.\r\nPlease check the user name and the "
                         "master password.");
    // The matching row k3 has the older form but is not upgraded, because the upgrade belongs to a
    // login that succeeded.
    EXPECT_EQ(FStore.iUpdateCount, 0);
}

TEST_F(TfLoginTest, OlderEncodedVerifierIsUpgradedOnlyByTheRightPassword)
{
    // The non-ASCII letter makes sure the older form is decoded to the same text the user types.
    const QString older = cf_Encode64(QStringLiteral("Alt-Passwört"));
    FStore.Rows.push_back({QStringLiteral("46381_Old"), QStringLiteral("Old"), older});
    // Differs from the right password only in the first letter's case. It must fail and leave the
    // older text untouched, since an upgrade at this point would store a wrong password.
    EXPECT_EQ(Run(TMode::mLogin, QStringLiteral("Old"), QStringLiteral("alt-passwört")), "");
    EXPECT_EQ(FStore.Rows[0].sMPW, older);
    EXPECT_EQ(FStore.iUpdateCount, 0);

    EXPECT_EQ(Run(TMode::mLogin, QStringLiteral("Old"), QStringLiteral("Alt-Passwört")), "46381_Old");
    // One update for the first successful login. The login after it finds a current verifier, so
    // the counter is still 1 at the end.
    EXPECT_EQ(FStore.iUpdateCount, 1);
    const QString upgraded = FStore.Rows[0].sMPW;
    EXPECT_TRUE(upgraded.startsWith(QChar(kMPWVerifierMarker)));
    EXPECT_FALSE(cf_MPWNeedsUpgrade(upgraded));
    // The new verifier must accept the password just used, or the upgrade would lock the user out.
    EXPECT_TRUE(Accepts(upgraded, QStringLiteral("Alt-Passwört")));
    EXPECT_EQ(Run(TMode::mLogin, QStringLiteral("Old"), QStringLiteral("Alt-Passwört")), "46381_Old");
    EXPECT_EQ(FStore.iUpdateCount, 1);
}

TEST_F(TfLoginTest, NamesAreDataWhateverTheyHold)
{
    // clang-format off
    const QString registered[] = {QStringLiteral("O'Neill"), QStringLiteral("x'; DELETE FROM Options; --"),
                                  QStringLiteral("Ελένη Ωμέγα"), QStringLiteral(" Blank ")};
    // These users are put straight into the store and only log in, while the names above go
    // through registration first. Quotes, SQL words and non-Latin letters must be matched as plain
    // text in both ways.
    const QString stored[] = {QStringLiteral("' OR '1'='1"), QStringLiteral("SELECT"), QStringLiteral("Jürgen Groß")};
    // clang-format on
    for (const QString& name : registered) {
        SCOPED_TRACE(name.toStdString());
        const QString key = Register(name, name + QStringLiteral("-pw"));
        EXPECT_FALSE(key.isEmpty());
        EXPECT_EQ(FStore.Rows.back().sUser, name); // as typed, not trimmed
        // Logging in with the same spelling must find the row just registered, including the name
        // with blanks at both ends.
        EXPECT_EQ(Run(TMode::mLogin, name, name + QStringLiteral("-pw")), key);
    }
    for (const QString& name : stored) {
        FStore.Rows.push_back({QStringLiteral("key of ") + name, name, Verifier(name)});
        EXPECT_EQ(Run(TMode::mLogin, name, name), QStringLiteral("key of ") + name);
    }
    // The stored password here equals the name, so one extra trailing blank makes it wrong even
    // though the name matches.
    EXPECT_EQ(Run(TMode::mLogin, QStringLiteral("' OR '1'='1"), QStringLiteral("' OR '1'='1 ")), "");
    // Four registered and three stored names make 7 rows, so no name removed a row or added one of
    // its own.
    EXPECT_EQ(FStore.Rows.size(), std::size(registered) + std::size(stored));
}

TEST_F(TfLoginTest, EmptyFieldsAndDifferentRepetitionStopBeforeTheVault)
{
    // Each row gives the typed fields and the one box expected. Fields holding only blanks or a
    // tab count as empty. In row three the repetition is blank and also different, and the warning
    // about empty fields wins, so that check comes first. Row five differs by a trailing blank, so
    // passwords are compared untrimmed.
    struct Case
    {
        TMode mode;
        const char* name;
        const char* password;
        const char* repeated;
        const char* box;
        TMsgKind kind;
    };
    // clang-format off
    const Case cases[] = {
        {TMode::mLogin, "   ", "pw", "", "Please fill in all fields.", TMsgKind::mkWarning},
        {TMode::mLogin, "Anna", " \t ", "", "Please fill in all fields.", TMsgKind::mkWarning},
        {TMode::mRegister, "Anna", "pw", "  ", "Please fill in all fields.", TMsgKind::mkWarning},
        {TMode::mRegister, "", "pw", "pw", "Please fill in all fields.", TMsgKind::mkWarning},
        {TMode::mRegister, "Anna", "pw", "pw ", "The password and its repetition do not match.", TMsgKind::mkError},
        {TMode::mRegister, "Anna", "pw", "PW", "The password and its repetition do not match.", TMsgKind::mkError},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Labels a failure with the three inputs, such as "Anna|pw|pw ", which makes blanks easier
        // to spot. Starting with a std::string is what lets the plain literals be joined by +.
        SCOPED_TRACE(std::string(c.name) + "|" + c.password + "|" + c.repeated);
        FBoxes.Calls.clear();
        EXPECT_EQ(Run(c.mode, c.name, c.password, c.repeated), "");
        ASSERT_EQ(FBoxes.Calls.size(), 1u);
        EXPECT_EQ(FBoxes.Calls[0].text, c.box);
        EXPECT_EQ(FBoxes.Calls[0].kind, c.kind);
    }
    // The store was not even opened, so these checks finish before any access to the users.
    EXPECT_EQ(FStore.iOpenCount, 0);
    EXPECT_TRUE(FStore.Rows.empty());
}

TEST_F(TfLoginTest, FailuresAreReportedAndGiveNoKey)
{
    // This row would accept the login, so an empty key can only come from the failures switched on
    // below.
    FStore.Rows.push_back({QStringLiteral("k1"), QStringLiteral("Anna"), Verifier("pw")});
    FStore.bOpenFails = true;
    EXPECT_EQ(Run(TMode::mLogin, QStringLiteral("Anna"), QStringLiteral("pw")), "");
    EXPECT_EQ(FBoxes.Calls.back().kind, TMsgKind::mkErrorReport);
    // Only the function line is compared; the detail of the open error is left free.
    EXPECT_TRUE(LastBox().startsWith(QStringLiteral("Funktion: dmPaWo.DB_Open\r\n")));

    // Opening has to work again, otherwise the run would stop there and never reach a statement.
    FStore.bOpenFails = false;
    FStore.bStatementsFail = true;
    EXPECT_EQ(Run(TMode::mLogin, QStringLiteral("Anna"), QStringLiteral("pw")), "");
    // Compared in full, so the function name tells a failed login apart from the failed
    // registration below, which reports the same error.
    EXPECT_EQ(LastBox(), "Funktion: fLogin._CheckLogin\r\nAn error occurred:\r\nStatement failed - Native "
                         "error: 30153");
    EXPECT_EQ(Register(QStringLiteral("Neu"), QStringLiteral("pw")), "");
    EXPECT_EQ(LastBox(), "Funktion: fLogin._Register\r\nAn error occurred:\r\nStatement failed - Native "
                         "error: 30153");
    // The failed registration must leave no half-made user behind; Anna's row is still the only
    // one.
    EXPECT_EQ(FStore.Rows.size(), 1u);
}

TEST_F(TfLoginTest, KeyboardSettingIsSavedByEveryCheckThatGetsPastTheFields)
{
    // Opens a window, switches the keyboard off and ends with Esc or Return. It expects the
    // keyboard to be on at the start, so the stored setting must still be 1 on every call. The
    // third call saves 0 and therefore has to be the last.
    const auto toggleAndRun = [this](const char* name, const char* password, bool cancel) {
        TfLogin login(FFolder.Path(), FStore);
        login.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&login));
        QTest::mouseClick(Child<QPushButton>(login, "sbtnVK"), Qt::LeftButton);
        EXPECT_FALSE(login.bVK);
        EXPECT_EQ(Child<QPushButton>(login, "sbtnVK")->text(), ">>");
        EXPECT_FALSE(Child<TTouchKeyboard>(login, "TouchKeyboard1")->isVisible());
        EXPECT_EQ(login.width(), 400);
        // Without the keyboard the window grows for the repeated password and shrinks back.
        const int height = login.height();
        Child<TRadioGroup>(login, "srgLogin")->SetItemIndex(1);
        EXPECT_GT(login.height(), height);
        // The added field must get its full height; a window that grew too little would squeeze
        // it.
        EXPECT_GE(Child<QLineEdit>(login, "sedtLogin2")->height(),
                  Child<QLineEdit>(login, "sedtLogin2")->minimumSizeHint().height());
        Child<TRadioGroup>(login, "srgLogin")->SetItemIndex(0);
        // Switching back must restore the exact height, or the window would grow a little with
        // every change of mode.
        EXPECT_EQ(login.height(), height);
        Child<QLineEdit>(login, "sedtLoginName")->setText(name);
        Child<QLineEdit>(login, "sedtLogin1")->setText(password);
        if (cancel) {
            QTest::keyClick(Child<QLineEdit>(login, "sedtLogin1"), Qt::Key_Escape);
        } else {
            QTest::keyClick(Child<QLineEdit>(login, "sedtLogin1"), Qt::Key_Return);
        }
        // The window closes in all three runs: after Esc, after the warning for the blank password
        // and after the failed check.
        EXPECT_FALSE(login.isVisible());
        EXPECT_TRUE(login.sKey.isEmpty());
    };
    toggleAndRun("Anna", "pw", true);
    // Esc drops the keyboard change, so the value from the setup is still in the file.
    EXPECT_EQ(StoredVK(), "1");
    // A blank password is stopped by the check of the fields, which comes before the setting is
    // saved.
    toggleAndRun("Anna", " ", false);
    EXPECT_EQ(StoredVK(), "1");
    toggleAndRun("Anna", "pw", false); // no such user: the check ran
    // Saved although the login failed: the fields were filled, and that is what counts, not the
    // result.
    EXPECT_EQ(StoredVK(), "0");

    // A new window reads the saved 0 and starts narrow; the click below widens it again to 980.
    TfLogin login(FFolder.Path(), FStore);
    EXPECT_FALSE(login.bVK);
    EXPECT_EQ(login.width(), 400);
    EXPECT_EQ(Child<QPushButton>(login, "sbtnVK")->text(), ">>");
    QTest::mouseClick(Child<QPushButton>(login, "sbtnVK"), Qt::LeftButton);
    EXPECT_TRUE(login.bVK);
    EXPECT_EQ(login.width(), 980);
}

TEST_F(TfLoginTest, OnScreenKeyboardTypesIntoTheFocusedField)
{
    FStore.Rows.push_back({QStringLiteral("k1"), QStringLiteral("Al"), Verifier("Ab1")});
    TfLogin login(FFolder.Path(), FStore);
    login.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&login));
    auto* keyboard = Child<TTouchKeyboard>(login, "TouchKeyboard1");
    // Clicks the first key that shows the given caption at that moment. Captions follow Shift and
    // Caps Lock, so asking for "A" or "l" also checks the state the keyboard is in.
    const auto press = [keyboard](const QString& caption) {
        for (QAbstractButton* key : keyboard->findChildren<QAbstractButton*>()) {
            if (key->text() == caption) {
                QTest::mouseClick(key, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no key " << caption.toStdString();
    };
    // Shift, A, l, x and Backspace leave "Al": the capital comes from Shift, and the x is typed
    // only to be removed again.
    press(QStringLiteral("⇧"));
    press(QStringLiteral("A"));
    press(QStringLiteral("l")); // Shift held for one key only
    press(QStringLiteral("x"));
    press(QStringLiteral("⌫"));
    EXPECT_EQ(Child<QLineEdit>(login, "sedtLoginName")->text(), "Al");
    // Clicking the keys must not take the focus from the edit, because the next key goes to
    // whichever field has it.
    EXPECT_EQ(login.focusWidget(), Child<QLineEdit>(login, "sedtLoginName"));
    Child<QLineEdit>(login, "sedtLogin1")->setFocus();
    // Caps Lock stays on until pressed again, so A is a capital and b is not, which gives the
    // stored password "Ab1".
    press(QStringLiteral("⇪"));
    press(QStringLiteral("A"));
    press(QStringLiteral("⇪"));
    press(QStringLiteral("b"));
    press(QStringLiteral("1"));
    press(QStringLiteral("↵")); // Enter runs the OK command
    EXPECT_FALSE(login.isVisible());
    // The key shows that the typed name and password were both exact, and that Enter ran the same
    // check as the OK button.
    EXPECT_EQ(login.sKey, "k1");
}

TEST_F(TfLoginTest, ReloginAcceptsOnlyTheUsersPassword)
{
    // Two users with different passwords, so the test can tell the named user's password from one
    // that merely exists in the store.
    FStore.Rows.push_back({QStringLiteral("k1"), QStringLiteral("O'Neill"), Verifier("pw")});
    FStore.Rows.push_back({QStringLiteral("k2"), QStringLiteral("Other"), Verifier("other")});
    const QString langFile = FFolder.File(QStringLiteral("ZentaPW_EN.lng"));
    // Builds a new window for each try, ends it with Return or Esc and returns its verdict. The
    // window closes either way, so the caller has to look at bOK, which is false until a password
    // has been accepted.
    const auto relogin = [&](const QString& password, bool enter) {
        TfLogin2 window(QStringLiteral("EN"), langFile, QStringLiteral("O'Neill"), FStore);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_FALSE(window.bOK);
        auto* edit = Child<QLineEdit>(window, "sedtMPW");
        edit->setText(password);
        QTest::keyClick(edit, enter ? Qt::Key_Return : Qt::Key_Escape);
        EXPECT_FALSE(window.isVisible());
        // After Return the password must be gone from the edit, whether it was right or wrong.
        // After Esc nothing is required of the field.
        EXPECT_TRUE(edit->text().isEmpty() || !enter);
        return window.bOK;
    };
    // The password belongs to the other user and is refused, because only the row of the name
    // given to the window counts.
    EXPECT_FALSE(relogin(QStringLiteral("other"), true));
    EXPECT_EQ(LastBox(), "The master password is wrong.");
    EXPECT_FALSE(relogin(QStringLiteral("pw"), false)); // Esc
    EXPECT_TRUE(relogin(QStringLiteral("pw"), true));   // any number of tries
    // Three tries and one box: neither Esc nor the accepted password shows a message.
    EXPECT_EQ(FBoxes.Calls.size(), 1u);

    FStore.bStatementsFail = true;
    // The right password is used again, so the refusal comes from the failing statement. An error
    // must never unlock the window.
    EXPECT_FALSE(relogin(QStringLiteral("pw"), true));
    EXPECT_EQ(FBoxes.Calls.back().kind, TMsgKind::mkErrorReport);
    EXPECT_TRUE(
        LastBox().startsWith(QStringLiteral("Funktion: fLogin2.actLG2OKExecute\r\nAn error occurred:")));
}

TEST_F(TfLoginTest, ReloginTitleTextsAndKeyboard)
{
    const QString langFile = FFolder.File(QStringLiteral("ZentaPW_EN.lng"));
    TfLogin2 english(QStringLiteral("EN"), langFile, QStringLiteral("Anna"), FStore);
    EXPECT_EQ(english.windowTitle(), "ZENTA Secret Chest - Locked");
    EXPECT_EQ(Child<QLabel>(english, "slblMPW")->text(), "Your master password:");
    EXPECT_EQ(Child<QLineEdit>(english, "sedtMPW")->echoMode(), QLineEdit::Password);
    EXPECT_NE(Child<TTouchKeyboard>(english, "TouchKeyboard1"), nullptr);
    EXPECT_EQ(Child<QAction>(english, "actLG2Cancel")->shortcut(), QKeySequence("Esc"));
    // The fixture copied no German file, so this path does not exist and the window keeps its
    // built-in captions.
    TfLogin2 german(QStringLiteral("DE"), FFolder.File(QStringLiteral("ZentaPW_DE.lng")),
                    QStringLiteral("Anna"), FStore);
    EXPECT_EQ(german.windowTitle(), "ZENTA Geheimtruhe - Gesperrt");
    EXPECT_EQ(Child<QLabel>(german, "slblMPW")->text(), "_Ihr Master-Passwort:"); // no such file here
}

// Every section of the delivered files names a component of the window and applies cleanly.
TEST(TfLoginLang, DeliveredSectionsNameExistingComponents)
{
    TMemoryLoginStore store;
    // Runs through the language files in the source tree, not the copies in a test folder, so a
    // mistake in a delivered file is found here.
    for (const char* lang : {"DE", "EN", "EL"}) {
        SCOPED_TRACE(lang);
        const QString file = QStringLiteral(ZENTA_SOURCE_DIR "/common/lang/ZentaPW_%1.lng").arg(lang);
        // An empty folder lets the login window start with its built-in captions, so the texts
        // checked at the end can only come from the file applied below.
        TTempFolder folder;
        TfLogin login(folder.Path(), store);
        TfLogin2 relogin(lang, file, QStringLiteral("Anna"), store);
        // An empty result means that the whole file was applied without a complaint.
        EXPECT_EQ(LangApplyToForm(&login, file, false), "");
        EXPECT_EQ(LangApplyToForm(&relogin, file, false), "");
        int checked = 0;
        for (const QString& section : TIniFile(file).Sections()) {
            // The dot belongs to the prefix: "fLogin2.slblMPW" does not start with "fLogin." and
            // so goes to the second window. Sections of other windows give null and are skipped.
            // The cast gives both branches the common type QWidget.
            QWidget* window = section.startsWith(QStringLiteral("fLogin."))    ? static_cast<QWidget*>(&login)
                              : section.startsWith(QStringLiteral("fLogin2.")) ? &relogin
                                                                               : nullptr;
            if (window != nullptr) {
                ++checked;
                // Takes everything after the first dot, so "fLogin.slblLogin2" leaves
                // "slblLogin2", which must be the object name of a child.
                EXPECT_NE(window->findChild<QObject*>(section.section(u'.', 1)), nullptr)
                    << section.toStdString();
            }
        }
        // The number of sections for both windows together, the same in each language. It fails if
        // a section is missing from one file, and also if the loop matched nothing at all. Adding
        // a section means raising it.
        EXPECT_EQ(checked, 10);
        // Built-in captions start with an underscore, so one that is still there was not
        // translated by the file.
        EXPECT_FALSE(login.findChild<QLabel*>("slblLogin2")->text().startsWith('_'));
        EXPECT_FALSE(relogin.findChild<QLabel*>("slblMPW")->text().startsWith('_'));
    }
}

TEST(TfLoginLang, WindowsAreRegisteredForScreenshots)
{
    TTempFolder folder;
    const TWindowContext context{folder.Path(), QStringLiteral("EN"), QString()};
    // The cast checks that the registered name builds the right class, since a window of another
    // type would give null. The returned owner lives until the end of the statement, so the
    // pointer is compared while the window still exists.
    EXPECT_NE(qobject_cast<TfLogin*>(CreateRegisteredWindow(QStringLiteral("fLogin"), context).get()),
              nullptr);
    EXPECT_NE(qobject_cast<TfLogin2*>(CreateRegisteredWindow(QStringLiteral("fLogin2"), context).get()),
              nullptr);
}

} // namespace
