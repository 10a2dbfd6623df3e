// The master password change: the checks, their messages, and the verifier that replaces the old one.
#include "app/frmChangeMPW.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/uMemoryLoginStore.h"
#include "common/IniFile.h"
#include "common/SecureText.h"
#include "common/commonFunc.h"
#include "common/commonLang.h"
#include "common/uWindowRegistry.h"
#include "support/MsgRecorder.h"
#include "support/TempFolder.h"

namespace {

// GoogleTest builds a new fixture for each test, so the users, the recorded boxes and the update
// counter start afresh and no test sees another's changes.
class TChangeMPWFixture : public ::testing::Test
{
protected:
    // Sets up two users whose stored passwords have different forms: Anna holds a current
    // verifier, Bob the encoded form. Just the English language file is copied, and the last test
    // depends on the German one being absent at first.
    TChangeMPWFixture()
    {
        FFolder.CopyLangFile(QStringLiteral("EN"));
        TNewUser anna;
        anna.sKey = QStringLiteral("46381_Anna");
        anna.sUser = QStringLiteral("Anna");
        anna.sMPW = cf_MakeMPWVerifier(TSecureText::FromString(QStringLiteral("alt")));
        FStore.InsertUser(anna);
        // Bob starts as a copy of Anna, so key, name and password must all be replaced below; a
        // field added to the setup of Anna carries over to him.
        TNewUser bob = anna;
        bob.sKey = QStringLiteral("46381_Bob");
        bob.sUser = QStringLiteral("Bob");
        bob.sMPW = cf_Encode64(QStringLiteral("Bobs altes")); // an earlier release's form
        FStore.InsertUser(bob);
    }

    [[nodiscard]] QString LangFile() const { return FFolder.File(QStringLiteral("ZentaPW_EN.lng")); }
    [[nodiscard]] QString Msg(const char* key) const
    {
        // Expected texts come by key from the same file the dialog is given, so rewording a
        // message in that file does not break the tests.
        return LangGetMessage(QString::fromLatin1(key), LangFile());
    }
    [[nodiscard]] QString Stored(const char* user)
    {
        // Takes the first row with that name, so the user must be in the store. The text is
        // returned by value and can be compared after a later change.
        return FStore.FindUser(QString::fromLatin1(user)).at(0).sMPW;
    }

    // Fills the three fields and presses OK; the dialog stays open.
    void Press(TfChangeMPW& dialog, const QString& old, const QString& new1, const QString& new2)
    {
        // The widgets are found by object name, so renaming them in the dialog means renaming them
        // here too.
        dialog.findChild<QLineEdit*>(QStringLiteral("sedtPWOld"))->setText(old);
        dialog.findChild<QLineEdit*>(QStringLiteral("sedtPWNew1"))->setText(new1);
        dialog.findChild<QLineEdit*>(QStringLiteral("sedtPWNew2"))->setText(new2);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("sbbtnMPWOK")), Qt::LeftButton);
        // Checked after every press, because the dialog must stay open after a successful change
        // as well as after a refusal.
        EXPECT_TRUE(dialog.isVisible());
    }

    TTempFolder FFolder;
    // Dialogs are locals of the test bodies, so they are destroyed before the store and the folder
    // they were given.
    TMemoryLoginStore FStore;
    TMsgRecorder FBoxes;
};

TEST_F(TChangeMPWFixture, RefusalsChangeNothingAndSayWhy)
{
    TfChangeMPW dialog(QStringLiteral("Anna"), QStringLiteral("EN"), LangFile(), FStore, nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("ZENTA Secret Locker - ") + Msg("MsgCreateChangeMPW"));
    // The dialog was built with a null action, so there is no generator command to run and its
    // button must be hidden.
    EXPECT_FALSE(dialog.findChild<QPushButton*>(QStringLiteral("sbtnPWCreate"))->isVisible());
    const QString before = Stored("Anna");
    // One attempt per row, with the message given as a language key. Rows one and three differ
    // from a valid entry by the case of one letter, so both the repetition and the old password
    // are compared case-sensitively. In the last row two blanks count as an empty field.
    struct Case
    {
        const char* old;
        const char* new1;
        const char* new2;
        TMsgKind kind;
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {"alt", "neu", "Neu", TMsgKind::mkError, "MsgErrorPWNotIdentical"},
        {"falsch", "neu", "neu", TMsgKind::mkError, "MsgErrorPWNotYours"},
        {"Alt", "neu", "neu", TMsgKind::mkError, "MsgErrorPWNotYours"},
        {"alt", "", "", TMsgKind::mkWarning, "MsgLoginAllFields"},      // the login would refuse it
        {"alt", "  ", "  ", TMsgKind::mkWarning, "MsgLoginAllFields"},
    };
    // clang-format on
    auto* oldEdit = dialog.findChild<QLineEdit*>(QStringLiteral("sedtPWOld"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Without this the boxes of earlier rows would pile up and the size check below would fail
        // from the second row on.
        FBoxes.Calls.clear();
        Press(dialog, QString::fromUtf8(c.old), QString::fromUtf8(c.new1), QString::fromUtf8(c.new2));
        // An assertion that ends the test, since reading the first entry of an empty list would be
        // invalid.
        ASSERT_EQ(FBoxes.Calls.size(), 1U);
        EXPECT_EQ(FBoxes.Calls[0].kind, c.kind);
        EXPECT_EQ(FBoxes.Calls[0].text, Msg(c.message));
        // The new passwords never stay in their edits.
        EXPECT_TRUE(dialog.findChild<QLineEdit*>(QStringLiteral("sedtPWNew1"))->text().isEmpty());
        EXPECT_TRUE(dialog.findChild<QLineEdit*>(QStringLiteral("sedtPWNew2"))->text().isEmpty());
    }
    EXPECT_EQ(Stored("Anna"), before);
    // The counter catches what the text comparison cannot: a refusal that writes the same value
    // back.
    EXPECT_EQ(FStore.iUpdateCount, 0);
    // After differing new passwords the old one is selected for retyping.
    Press(dialog, QStringLiteral("alt"), QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_TRUE(oldEdit->hasFocus());
    // A mismatch of the new passwords leaves the old one in its field, while a successful change
    // empties it, as the next test checks.
    EXPECT_EQ(oldEdit->selectedText(), QStringLiteral("alt"));
}

TEST_F(TChangeMPWFixture, ChangeStoresANewVerifierAndTheOldPasswordNoLongerCounts)
{
    TfChangeMPW dialog(QStringLiteral("Anna"), QStringLiteral("EN"), LangFile(), FStore, nullptr);
    dialog.show();
    // The new password holds a blank, a non-ASCII letter and a punctuation mark, so losing any of
    // them on the way to the store would show.
    Press(dialog, QStringLiteral("alt"), QStringLiteral("Neu ß!"), QStringLiteral("Neu ß!"));
    EXPECT_TRUE(FBoxes.Calls.empty());
    const QString stored = Stored("Anna");
    EXPECT_TRUE(stored.startsWith(QChar(kMPWVerifierMarker)));
    // Checked by verification in both directions: the new password must pass and the previous one
    // must fail.
    EXPECT_TRUE(cf_CheckMPW(stored, TSecureText::FromString(QStringLiteral("Neu ß!"))));
    EXPECT_FALSE(cf_CheckMPW(stored, TSecureText::FromString(QStringLiteral("alt"))));
    EXPECT_TRUE(dialog.findChild<QLineEdit*>(QStringLiteral("sedtPWOld"))->text().isEmpty());
    // The same fields again: the old password is no longer the current one.
    Press(dialog, QStringLiteral("alt"), QStringLiteral("Neu ß!"), QStringLiteral("Neu ß!"));
    // One box in total, since the first press raised none. The refusal comes from comparing with
    // the store again, not with a password remembered when the dialog opened.
    ASSERT_EQ(FBoxes.Calls.size(), 1U);
    EXPECT_EQ(FBoxes.Calls[0].text, Msg("MsgErrorPWNotYours"));
    EXPECT_EQ(Stored("Anna"), stored);
    // The update must reach Anna's row alone; Bob's encoded text has to be unchanged.
    EXPECT_EQ(Stored("Bob"), cf_Encode64(QStringLiteral("Bobs altes")));
}

TEST_F(TChangeMPWFixture, AnOlderEncodedPasswordIsReplacedByACurrentVerifier)
{
    TfChangeMPW dialog(QStringLiteral("Bob"), QStringLiteral("EN"), LangFile(), FStore, nullptr);
    dialog.show();
    // The old password is checked against the encoded form here, so the dialog has to accept both
    // stored forms as proof of the current password.
    Press(dialog, QStringLiteral("Bobs altes"), QStringLiteral("Bobs neues"), QStringLiteral("Bobs neues"));
    EXPECT_TRUE(FBoxes.Calls.empty());
    const QString stored = Stored("Bob");
    EXPECT_FALSE(cf_MPWNeedsUpgrade(stored));
    EXPECT_TRUE(cf_CheckMPW(stored, TSecureText::FromString(QStringLiteral("Bobs neues"))));
}

TEST_F(TChangeMPWFixture, AFailingStatementIsReported)
{
    // Set before the dialog is built, yet one box is expected in all, so opening the dialog
    // reports nothing and the failure surfaces on OK.
    FStore.bStatementsFail = true;
    TfChangeMPW dialog(QStringLiteral("Anna"), QStringLiteral("EN"), LangFile(), FStore, nullptr);
    dialog.show();
    Press(dialog, QStringLiteral("alt"), QStringLiteral("neu"), QStringLiteral("neu"));
    ASSERT_EQ(FBoxes.Calls.size(), 1U);
    EXPECT_EQ(FBoxes.Calls[0].kind, TMsgKind::mkErrorReport);
    // Only the start is compared: the function line, which stays German even with the English
    // file, and the general message. The error detail after it is left open.
    EXPECT_TRUE(
        FBoxes.Calls[0].text.startsWith(QStringLiteral("Funktion: TfChangeMPW.actCheckChangesExecute\r\n") +
                                        Msg("MsgErrorGeneral") + QStringLiteral("\r\n")));
}

TEST_F(TChangeMPWFixture, GeneratorButtonRunsTheMainWindowsCommandAndTextsFollowTheLanguage)
{
    // Declared ahead of both dialogs, so it outlives the buttons that trigger it.
    QAction pwCreate(QStringLiteral("_Passwort erzeugen"));
    int runs = 0;
    QObject::connect(&pwCreate, &QAction::triggered, [&runs]() { ++runs; });
    {
        // The German file has not been copied yet, so the title checked below is the built-in one,
        // recognisable by its underscore.
        TfChangeMPW dialog(QStringLiteral("Anna"), QStringLiteral("DE"), FFolder.File("ZentaPW_DE.lng"),
                           FStore, &pwCreate);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("ZENTA _Geheimtruhe - Master-Passwort ändern"));
        dialog.show();
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("sbtnPWCreate")), Qt::LeftButton);
        // Exactly one run per click; a button connected twice would count 2.
        EXPECT_EQ(runs, 1);
    }
    // The second dialog is built after this copy, so it finds the file and shows the delivered
    // texts in place of the built-in ones.
    FFolder.CopyLangFile(QStringLiteral("DE"));
    TfChangeMPW german(QStringLiteral("Anna"), QStringLiteral("DE"), FFolder.File("ZentaPW_DE.lng"), FStore,
                       &pwCreate);
    EXPECT_EQ(german.windowTitle(), QStringLiteral("ZENTA Geheimfach - Master-Passwort ändern"));
    EXPECT_EQ(german.findChild<QPushButton*>(QStringLiteral("sbbtnMPWCancel"))->text(),
              QStringLiteral("Abbrechen"));
    // Every section of the window names one of its components.
    const TIniFile ini(FFolder.File(QStringLiteral("ZentaPW_DE.lng")));
    for (const QString& section : ini.Sections()) {
        if (section.startsWith(QStringLiteral("fChangeMPW."))) {
            // The prefix with its dot is 11 characters long, so a section
            // fChangeMPW.sbbtnMPWCancel leaves sbbtnMPWCancel, which must be the object name of a
            // child.
            EXPECT_NE(german.findChild<QObject*>(section.mid(11)), nullptr) << section.toStdString();
        }
    }
    EXPECT_TRUE(RegisteredWindows().contains(QStringLiteral("fChangeMPW")));
}

} // namespace
