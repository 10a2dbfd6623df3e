// The password generator window: defaults, enabling, generation, copying and its language texts.
#include "ui/dialogs/frmKey.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "common/commonLang.h"

namespace {

// A language file with the generator's messages and one component section.
class TfKeyTest : public testing::Test
{
protected:
    // Has to stay above FLangFile: members are initialised in the order of declaration, and the
    // path is built from this folder.
    QTemporaryDir FDir;
    QString FLangFile = FDir.filePath("ZentaPW_EN.lng");

    void SetUp() override
    {
        // The file object closes when SetUp returns, so the text is on disk before a test builds
        // the window.
        QFile file(FLangFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[MESSAGES]\nMsgCreateNewPW=New password\nMsgKeyChars=characters\n\n"
                   "[fKey.sckbDigits]\nKind=5\nCaption=Digits\nHINT=0 to 9\n\n"
                   "[fKey.actKeyCopy]\nKind=10\nCaption=Copy\nHINT=\n");
    }

    // Searches by type and object name together, so a component that was renamed or changed its
    // class is reported by name at the lookup.
    template <typename T> static T* Child(TfKey& dialog, const char* name)
    {
        T* child = dialog.findChild<T*>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
};

TEST_F(TfKeyTest, DefaultsAndDesignTexts)
{
    // With no language file to read, the window keeps its design texts. They begin with an
    // underscore, which the test of the delivered files uses to find texts that were not replaced.
    TfKey dialog("DE", FDir.filePath("missing.lng"));
    for (const char* name : {"sckbSpecialSigns", "sckbDigits", "sckbLowerCase", "sckbUpperCase"}) {
        EXPECT_TRUE(Child<QCheckBox>(dialog, name)->isChecked()) << name;
    }
    auto* length = Child<QSlider>(dialog, "strbLength");
    EXPECT_EQ(length->minimum(), 0);
    EXPECT_EQ(length->maximum(), 50);
    EXPECT_EQ(length->value(), 12);
    auto* key = Child<QLineEdit>(dialog, "sedtKey");
    EXPECT_EQ(key->maxLength(), 50);
    EXPECT_TRUE(key->text().isEmpty());
    EXPECT_EQ(dialog.windowTitle(), "_Neues Passwort erzeugen");
    EXPECT_EQ(Child<QPushButton>(dialog, "sbbtnCreate")->text(), "_Erzeugen");
    EXPECT_EQ(Child<QPushButton>(dialog, "sbbtnCancel")->text(), "_Schliessen");
    EXPECT_EQ(Child<QAction>(dialog, "actKeyCopy")->shortcut(), QKeySequence("Ctrl+C"));
    EXPECT_EQ(Child<QAction>(dialog, "actKeyCancel")->shortcut(), QKeySequence("Esc"));
    EXPECT_TRUE(Child<QAction>(dialog, "actKeyCreate")->isEnabled());
    // Creating is possible at once because all four classes are checked, but with an empty field
    // there is nothing to copy.
    EXPECT_FALSE(Child<QAction>(dialog, "actKeyCopy")->isEnabled());
}

TEST_F(TfKeyTest, LanguageFileAndTitle)
{
    struct Case
    {
        const char* lang;
        const char* title;
    };
    // The three cases share one language file, so the program name in the title can differ only
    // through the language code: DE gives the German name, EN and EL the English one. The part
    // after the dash comes from MsgCreateNewPW.
    for (const Case c :
         {Case{"EN", "ZENTA Secret Locker - New password"}, Case{"EL", "ZENTA Secret Locker - New password"},
          Case{"DE", "ZENTA Geheimfach - New password"}}) {
        SCOPED_TRACE(c.lang);
        TfKey dialog(c.lang, FLangFile);
        EXPECT_EQ(dialog.windowTitle(), c.title);
        EXPECT_EQ(Child<QCheckBox>(dialog, "sckbDigits")->text(), "Digits");
        EXPECT_EQ(Child<QPushButton>(dialog, "sbbtnCopy")->text(), "Copy");
        EXPECT_EQ(Child<QLabel>(dialog, "slblLength")->text(), "12 characters");
        // Moving the slider alone must renew the label, without a password being created.
        Child<QSlider>(dialog, "strbLength")->setValue(30);
        EXPECT_EQ(Child<QLabel>(dialog, "slblLength")->text(), "30 characters");
    }
}

TEST_F(TfKeyTest, GeneratesFromCheckedClassesOnly)
{
    TfKey dialog("EN", FLangFile);
    auto* key = Child<QLineEdit>(dialog, "sedtKey");
    auto* create = Child<QPushButton>(dialog, "sbbtnCreate");
    // Clicks the button instead of calling the method, so the link from button to action is tested
    // too.
    QTest::mouseClick(create, Qt::LeftButton);
    ASSERT_EQ(key->text().size(), 12);
    for (const QChar c : key->text()) {
        // 33 to 126 are the printable ASCII characters without the blank, which is 32.
        EXPECT_TRUE(c.unicode() >= 33 && c.unicode() <= 126) << static_cast<int>(c.unicode());
    }
    EXPECT_TRUE(Child<QAction>(dialog, "actKeyCopy")->isEnabled());

    // Leaves the digits as the only class. With 50 characters a sign from another class is far
    // more likely to show up than with 12.
    for (const char* name : {"sckbSpecialSigns", "sckbLowerCase", "sckbUpperCase"}) {
        Child<QCheckBox>(dialog, name)->setChecked(false);
    }
    Child<QSlider>(dialog, "strbLength")->setValue(50);
    QTest::mouseClick(create, Qt::LeftButton);
    // 50 is the top of the slider and also the maximum length of the field, so the longest
    // password is not cut.
    ASSERT_EQ(key->text().size(), 50);
    for (const QChar c : key->text()) {
        EXPECT_TRUE(c.isDigit()) << static_cast<int>(c.unicode());
    }

    // That was the last checked class, so there is nothing left to draw from and both action and
    // button go off.
    Child<QCheckBox>(dialog, "sckbDigits")->setChecked(false);
    EXPECT_FALSE(Child<QAction>(dialog, "actKeyCreate")->isEnabled());
    EXPECT_FALSE(create->isEnabled());
    // One class is enough to switch creating on again.
    Child<QCheckBox>(dialog, "sckbUpperCase")->setChecked(true);
    EXPECT_TRUE(create->isEnabled());

    // Length 0 is allowed and yields an empty password. The 50 digits from the last run must
    // disappear, which proves that the click had an effect, and copying goes off with them.
    Child<QSlider>(dialog, "strbLength")->setValue(0);
    QTest::mouseClick(create, Qt::LeftButton);
    EXPECT_TRUE(key->text().isEmpty());
    EXPECT_FALSE(Child<QAction>(dialog, "actKeyCopy")->isEnabled());
}

TEST_F(TfKeyTest, CopyTakesTheWholeEditedText)
{
    TfKey dialog("EN", FLangFile);
    // The focus, selection and key steps below need a window that is really on screen.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* key = Child<QLineEdit>(dialog, "sedtKey");
    QApplication::clipboard()->setText("before");

    // Blanks alone do not count as a password, so there is nothing to copy.
    key->setText("   ");
    EXPECT_FALSE(Child<QAction>(dialog, "actKeyCopy")->isEnabled());
    // Typed text is copied just like a generated password; no creation has to come first.
    key->setText("my own secret");
    QTest::mouseClick(Child<QPushButton>(dialog, "sbbtnCopy"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "my own secret");
    // Clipboard managers that know this KDE hint keep the text out of their history.
    EXPECT_EQ(QApplication::clipboard()->mimeData()->data("x-kde-passwordManagerHint"), "secret");
    EXPECT_FALSE(key->hasSelectedText());

    // Ctrl+C in the edit copies the whole text, not only the selection.
    key->setText("edited by hand");
    key->setFocus();
    // Selects "edi". The line edit's own Ctrl+C would copy just these three letters, so the full
    // text on the clipboard shows that the window's command took over.
    key->setSelection(0, 3);
    QTest::keyClick(key, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "edited by hand");
    EXPECT_FALSE(key->hasSelectedText());

    // Elsewhere in the window the command's shortcut does the same.
    dialog.activateWindow();
    // Qt fires a window's shortcuts only while that window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    key->setText("from the shortcut");
    auto* digits = Child<QCheckBox>(dialog, "sckbDigits");
    // A checkbox has no copy command of its own, so Ctrl+C reaches the shortcut of the action.
    digits->setFocus();
    QTest::keyClick(digits, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "from the shortcut");
}

TEST_F(TfKeyTest, CancelCloses)
{
    TfKey dialog("EN", FLangFile);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.findChild<QPushButton*>("sbbtnCancel"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    // Closing merely hid the window, so the same object can be shown again to try the second way
    // out, the Escape key.
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // The key is sent to a checkbox to show that Escape works from a child widget as well.
    QTest::keyClick(dialog.findChild<QCheckBox*>("sckbDigits"), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}

// The delivered language files fit the window: every section applies without an error.
TEST(TfKeyLang, DeliveredFilesApplyCleanly)
{
    for (const char* lang : {"DE", "EN", "EL"}) {
        SCOPED_TRACE(lang);
        const QString file = QStringLiteral(ZENTA_SOURCE_DIR "/common/lang/ZentaPW_%1.lng").arg(lang);
        TfKey dialog(lang, file);
        // The result is an error text, so an empty one means that the whole file was applied to
        // this window.
        EXPECT_EQ(LangApplyToForm(&dialog, file, false), "");
        // An underscore still in front would be a design text that the language file did not
        // replace.
        EXPECT_FALSE(dialog.findChild<QCheckBox*>("sckbDigits")->text().startsWith('_'));
        EXPECT_FALSE(dialog.findChild<QPushButton*>("sbbtnCreate")->text().startsWith('_'));
        EXPECT_FALSE(dialog.findChild<QLabel*>("slblKey")->text().startsWith('_'));
    }
}

} // namespace
