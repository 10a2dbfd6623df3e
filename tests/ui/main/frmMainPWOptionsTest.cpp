// The options of the main window over a vault: the update at the first start, the user's row read at the
// first activation and written at the end, the options page and the language switch.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QtTest/QTest>

#include "app/dmPaWo.h"
#include "app/uLoginStore.h"
#include "common/IniFile.h"
#include "common/RadioGroup.h"
#include "common/commonFunc.h"
#include "common/commonLang.h"
#include "common/uPlatform.h"
#include "common/uSkins.h"
#include "support/MsgRecorder.h"
#include "support/OlderVault.h"
#include "support/TempFolder.h"
#include "ui/main/frmMainPW.h"

namespace {

const QString kAnna = QStringLiteral("46381_Anna");

// A program folder with the language files, a settings file and a vault of the earlier release holding
// one registered user.
class TOptionsFixture : public ::testing::Test
{
protected:
    TOptionsFixture()
    {
        // Only DE and EN get a language file. The settings below also name FR, and the language
        // test needs that entry to have no file behind it.
        for (const char* code : {"DE", "EN"}) {
            FFolder.CopyLangFile(QString::fromLatin1(code));
        }
        FFolder.Write(QStringLiteral("ZentaPW.ini"),
                      "[GENERAL]\nLanguage=EN\nOLM=1\n[LANG]\nDE=Deutsch\nEN=English\nFR=Français\n");
        PlatSetProgramFolder(FFolder.Path());
        OpenOlderVault(FDM, FFolder.Path());
        TNewUser anna;
        anna.sKey = kAnna;
        anna.sUser = QStringLiteral("Anna");
        anna.sMPW = QStringLiteral("$argon2id$stand-in");
        TdmPaWo::ExecSQL(FDM.qryTmp, LoginSQLInsertUser(anna));
        FDM.qryTmp.Close();
    }
    // The program folder is set for the whole process. This body runs before the members are
    // destroyed, so it is reset while the folder still exists.
    ~TOptionsFixture() override { PlatSetProgramFolder(QString()); }

    // A main window for the user, after its first activation.
    std::unique_ptr<TfMainPW> Start(const QString& key = kAnna)
    {
        // Closing a window closes the vault, so a restart within a test has to open it again.
        // After Column it is already open.
        if (!FDM.IsOpen()) {
            OpenOlderVault(FDM, FFolder.Path());
        }
        auto main = std::make_unique<TfMainPW>(FDM);
        // The key must be set before show, since the first activation reads the user's row with
        // it.
        main->sUser = key;
        main->show();
        // bStart turns false when the first activation is through, which needs the event loop.
        // After 15 seconds a failure is recorded, but the window is still returned.
        EXPECT_TRUE(QTest::qWaitFor([&main]() { return !main->bStart; }, 15000));
        return main;
    }
    template <typename T> static T* Child(const TfMainPW& main, const char* name)
    {
        // EXPECT is used because ASSERT compiles only in functions returning void. A wrong name is
        // reported with its text, and the null pointer still goes back to the caller.
        T* child = main.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    static void Trigger(const TfMainPW& main, const char* action) { Child<QAction>(main, action)->trigger(); }
    // One column of Anna's row as text.
    QString Column(const char* column)
    {
        if (!FDM.IsOpen()) {
            OpenOlderVault(FDM, FFolder.Path());
        }
        TdmPaWo::OpenSQL(FDM.qryTmp, QStringLiteral("SELECT %1 FROM Options WHERE OP_KEY = '%2'")
                                         .arg(QString::fromLatin1(column), kAnna));
        // The text is taken before Close, while the query still stands on the row. Booleans arrive
        // as the words True and False.
        const QString value = QString::fromStdString(FDM.qryTmp.Fields(0).AsString());
        FDM.qryTmp.Close();
        return value;
    }
    int Updates()
    {
        // One row is expected after the first start and still one after the second. Unlike Column
        // this does not open the vault, so it must be open already.
        TdmPaWo::OpenSQL(FDM.qryTmp, QStringLiteral("SELECT * FROM DBUpdate"));
        const auto count = static_cast<int>(FDM.qryTmp.RecordCount());
        FDM.qryTmp.Close();
        return count;
    }

    // Destruction runs from the last member to the first: the data module goes while the folder
    // with its vault file is still there.
    TTempFolder FFolder;
    TMsgRecorder FBoxes;
    TdmPaWo FDM;
};

TEST_F(TOptionsFixture, FirstStartUpdatesTheVaultAndTheOptionsSurviveARestart)
{
    {
        const auto main = Start();
        // The streamed text is evaluated only when the check fails, so at(0) is not reached on an
        // empty list.
        EXPECT_TRUE(FBoxes.Calls.empty()) << FBoxes.Calls.at(0).text.toStdString();
        EXPECT_EQ(Updates(), 1);
        EXPECT_TRUE(QFile::exists(FFolder.File(QStringLiteral("ZentaQVB.vdb.200.bak"))));
        // A new user's options: Outlook copied from the settings file by the update.
        EXPECT_EQ(main->sUserName, QStringLiteral("Anna"));
        EXPECT_EQ(main->iTimer, 60);
        EXPECT_TRUE(main->bMPW);
        EXPECT_TRUE(main->bOLM);
        EXPECT_TRUE(Child<QCheckBox>(*main, "sckbOLM")->isChecked());
        EXPECT_EQ(main->size(), QSize(1153, 675)); // 900 wide is below the minimum
        EXPECT_EQ(Child<QSplitter>(*main, "sSplitter1")->sizes().at(0), 229);
        EXPECT_EQ(Child<TRadioGroup>(*main, "srgCatSort")->ItemIndex(), 0);
        EXPECT_FALSE(main->dtPWLastChanged.isValid());
        EXPECT_FALSE(main->bOptChanged);

        Trigger(*main, "actOptions");
        auto* pages = Child<QTabWidget>(*main, "spcMain");
        EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("stbsOpt"));
        Child<QSpinBox>(*main, "sspnedtTimer")->setValue(5);
        Child<QCheckBox>(*main, "sckbOLM")->setChecked(false);
        // The apostrophe tests the quoting: put into the UPDATE undoubled, it would end the SQL
        // text after the O.
        Child<QLineEdit>(*main, "sedtPathEBook1")->setText(QStringLiteral("/books/O'Neill's book.epub"));
        EXPECT_TRUE(main->bOptChanged);
        Trigger(*main, "actOptOK");
        EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("stbsPW"));
        EXPECT_EQ(Column("OP_Timer"), QStringLiteral("5"));
        EXPECT_EQ(Column("OP_EBK"), QStringLiteral("/books/O'Neill's book.epub"));
        EXPECT_TRUE(Child<QAction>(*main, "actEBK")->isEnabled());

        Child<QCheckBox>(*main, "sckbMasterPWforCopyShow")->setChecked(false); // left with Cancel
        // Cancel clears the change flag but does not tick the box again. The close then writes the
        // state of the box, which is why OP_MPWCopyShow is False below and bMPW is false after the
        // restart.
        Trigger(*main, "actOptCancel");
        EXPECT_FALSE(main->bOptChanged);
        main->move(120, 90);
        main->resize(1300, 800);
        Child<QSplitter>(*main, "sSplitter1")->setSizes({310, 900});
        Child<TRadioGroup>(*main, "srgCatSort")->SetItemIndex(1);
        main->sQryCat = QStringLiteral("46381_Cat");
        main->dtPWLastChanged = QDateTime(QDate(2026, 12, 30), QTime(17, 45, 12));
        main->close();
    }
    EXPECT_FALSE(FDM.IsOpen());
    EXPECT_EQ(Column("OP_MPWCopyShow"), QStringLiteral("False")) << "the check box counts at the end";
    // The filter in use at the end is stored; the next start's first refill takes the selected category.
    EXPECT_EQ(Column("OP_QryCat"), QStringLiteral("46381_Cat"));
    const auto main = Start();
    EXPECT_TRUE(FBoxes.Calls.empty());
    EXPECT_EQ(Updates(), 1) << "the second start runs no update";
    EXPECT_EQ(main->iTimer, 5);
    EXPECT_EQ(Child<QSpinBox>(*main, "sspnedtTimer")->value(), 5);
    // The settings file was set up with OLM=1, so false shows that the user's row decides.
    EXPECT_FALSE(main->bOLM);
    EXPECT_FALSE(main->bMPW);
    EXPECT_EQ(main->sEBK, QStringLiteral("/books/O'Neill's book.epub"));
    EXPECT_EQ(main->dtPWLastChanged, QDateTime(QDate(2026, 12, 30), QTime(17, 45, 12)));
    EXPECT_EQ(main->size(), QSize(1300, 800));
    EXPECT_EQ(Child<QSplitter>(*main, "sSplitter1")->sizes().at(0), 310);
    EXPECT_EQ(Child<TRadioGroup>(*main, "srgCatSort")->ItemIndex(), 1);
}

TEST_F(TOptionsFixture, OKWithoutAChangeWritesNothing)
{
    const auto main = Start();
    // Changes the row behind the window's back, which still holds 60. If OK wrote without a
    // change, the column would fall back to 60; 99 shows that nothing was written.
    TdmPaWo::ExecSQL(FDM.qryTmp, QStringLiteral("UPDATE Options SET OP_Timer = 99"));
    Trigger(*main, "actOptions");
    Trigger(*main, "actOptOK");
    EXPECT_EQ(Column("OP_Timer"), QStringLiteral("99"));
    EXPECT_EQ(Child<QTabWidget>(*main, "spcMain")->currentWidget()->objectName(), QStringLiteral("stbsPW"));
    EXPECT_TRUE(FBoxes.Calls.empty());
}

TEST_F(TOptionsFixture, MaximisedAtTheEndKeepsTheNormalPlacement)
{
    {
        const auto main = Start();
        main->move(60, 70);
        main->resize(1200, 700);
        QTest::qWait(10);
        main->showMaximized();
        QTest::qWait(10);
        main->close();
    }
    EXPECT_EQ(Column("OP_WindowMax"), QStringLiteral("True"));
    // Neither 1200 nor the maximised width is stored. 900 is the width the row had from the start,
    // so a maximised end writes the flag and leaves the width alone.
    EXPECT_EQ(Column("OP_WindowWidth"), QStringLiteral("900"));
    const auto main = Start();
    EXPECT_TRUE(main->windowState() & Qt::WindowMaximized);
}

TEST_F(TOptionsFixture, AKeyWithoutItsRowIsReported)
{
    const auto main = Start(QStringLiteral("46381_Nobody"));
    ASSERT_EQ(FBoxes.Calls.size(), 1U);
    const QString lang = FFolder.File(QStringLiteral("ZentaPW_EN.lng"));
    const auto msg = [&lang](const char* key) { return LangGetMessage(QString::fromLatin1(key), lang); };
    EXPECT_EQ(FBoxes.Calls[0].kind, TMsgKind::mkError);
    EXPECT_EQ(FBoxes.Calls[0].text, msg("MsgUserKey1") + " 0 " + msg("MsgUserKey2") + "46381_Nobody " +
                                        msg("MsgUserKey3") + "\r\n" + msg("MsgUserKey4"));
    EXPECT_TRUE(main->sUserName.isEmpty());
    // Emptied so that the last check sees only messages from the close: an end without a user's
    // row must stay silent.
    FBoxes.Calls.clear();
    main->close();
    EXPECT_TRUE(FBoxes.Calls.empty());
}

TEST_F(TOptionsFixture, TheLanguageSwitchTakesEffectAtOnce)
{
    const auto main = Start();
    auto* chooser = Child<QComboBox>(*main, "scbSprache");
    // The settings name DE, EN and FR in this order, and Greek comes fourth. The indexes used
    // below rest on it: 0 is German, 2 is French, 3 is Greek.
    ASSERT_EQ(chooser->count(), 4); // the conversion adds Greek
    EXPECT_EQ(chooser->itemText(3), QStringLiteral("Ελληνική"));
    EXPECT_EQ(chooser->currentText(), QStringLiteral("English"));
    EXPECT_EQ(Child<QAction>(*main, "actCloseProggi")->text(), QStringLiteral("Exit"));
    chooser->setCurrentIndex(0);
    EXPECT_EQ(main->sLang, QStringLiteral("DE"));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("ZENTA Geheimfach"));
    EXPECT_EQ(Child<QAction>(*main, "actCloseProggi")->text(), QStringLiteral("Beenden"));
    EXPECT_EQ(FDM.sLangFile, FFolder.File(QStringLiteral("ZentaPW_DE.lng")));
    // The language is not one of the changes that wait for OK: the flag stays false, and the
    // settings file already holds DE while the window is open.
    EXPECT_FALSE(main->bOptChanged);
    const TIniFile ini(FFolder.File(QStringLiteral("ZentaPW.ini")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("GENERAL"), QStringLiteral("Language"), QString()),
              QStringLiteral("DE"));
    // A language without its file: the code and the file name change, the texts stay.
    chooser->setCurrentIndex(2);
    EXPECT_EQ(main->sLangFile, FFolder.File(QStringLiteral("ZentaPW_FR.lng")));
    EXPECT_EQ(Child<QAction>(*main, "actCloseProggi")->text(), QStringLiteral("Beenden"));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("ZENTA Geheimfach"));
    EXPECT_TRUE(FBoxes.Calls.empty());
}

} // namespace

TEST_F(TOptionsFixture, TheUsersSkinIsAppliedAtTheFirstActivation)
{
    const QStringList skins = SkinNames(QString());
    ASSERT_GE(skins.size(), 2);
    // The first run brings the vault up to date and closes it, so the skin can be stored as
    // between two sessions and the next start finds it in the row.
    Start()->close();
    OpenOlderVault(FDM, FFolder.Path());
    TdmPaWo::ExecSQL(FDM.qryTmp, QStringLiteral("UPDATE Options SET OP_Skin = ") + cf_QuotedStr(skins[1]));
    FDM.DB_Close();
    {
        const auto main = Start();
        EXPECT_EQ(SkinCurrent(), skins[1]);
        main->close();
    }
    EXPECT_EQ(Column("OP_Skin"), skins[1]);
    // The skin belongs to the whole application, not to the window, so the default is put back for
    // tests that run afterwards.
    SkinApply(QString::fromLatin1(kSkinDefault), QString());
}
