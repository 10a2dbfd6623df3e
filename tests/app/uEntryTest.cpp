// The entry sequence: no main window without a key, the key handed on untrimmed, exit code 0; and the
// login step over the data module.
#include "app/uEntry.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "app/frmLogin.h"
#include "app/uLoginStep.h"
#include "app/uVaultModule.h"
#include "common/RadioGroup.h"
#include "common/uPlatform.h"
#include "support/MsgRecorder.h"
#include "support/TempFolder.h"

namespace {

struct TFakeVault : IVaultModule
{
    int* opens;
    explicit TFakeVault(int* counter) : opens(counter) {}
    bool DB_Open(const QString&) override { return ++*opens > 0; }
    bool DB_Close() override { return true; }
    [[nodiscard]] bool IsOpen() const override { return *opens > 0; }
};

} // namespace

TEST(RunEntry, EndsWithoutMainWindowWhenTheKeyIsBlank)
{
    for (const QString& key : {QString(), QStringLiteral("   "), QStringLiteral("\t ")}) {
        int opens = 0;
        int logins = 0;
        int mains = 0;
        TEntryParts parts;
        parts.createVault = [&opens]() { return std::make_unique<TFakeVault>(&opens); };
        parts.login = [&](IVaultModule&) {
            ++logins;
            return key;
        };
        parts.createMain = [&](IVaultModule&, const QString&) {
            ++mains;
            return std::make_unique<QWidget>();
        };
        EXPECT_EQ(RunEntry(parts), 0);
        EXPECT_EQ(logins, 1);
        EXPECT_EQ(mains, 0);
        EXPECT_EQ(opens, 0);
    }
}

TEST(RunEntry, HandsTheUntrimmedKeyToTheMainWindowAndRunsTheLoop)
{
    int opens = 0;
    QString given;
    bool shown = false;
    TEntryParts parts;
    parts.createVault = [&opens]() { return std::make_unique<TFakeVault>(&opens); };
    parts.login = [](IVaultModule&) { return QStringLiteral(" 46012345678901_anna "); };
    parts.createMain = [&](IVaultModule&, const QString& key) {
        given = key;
        auto main = std::make_unique<QWidget>();
        QTimer::singleShot(0, main.get(), [&shown, w = main.get()]() {
            shown = w->isVisible();
            w->close();
        });
        return main;
    };
    EXPECT_EQ(RunEntry(parts), 0);
    EXPECT_EQ(given, QStringLiteral(" 46012345678901_anna "));
    EXPECT_TRUE(shown);
    EXPECT_EQ(QApplication::applicationName(), QStringLiteral("ZENTA Geheimfach"));
}

namespace {

// Runs fill on the login window as soon as RunLoginStep shows it modally.
void WhenLoginShown(const std::function<void(TfLogin&)>& fill)
{
    QTimer::singleShot(10, [fill]() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* login = qobject_cast<TfLogin*>(widget); login != nullptr && login->isVisible()) {
                fill(*login);
                return;
            }
        }
        WhenLoginShown(fill);
    });
}

void Type(TfLogin& login, const char* edit, const QString& text)
{
    login.findChild<QLineEdit*>(QLatin1String(edit))->setText(text);
}

} // namespace

// The login step shows the login window over the data module: a registration opens the delivered vault
// and gives the new key, which logs in on the next run.
TEST(RunLoginStep, RegistersAndLogsInOverTheDataModule)
{
    const TTempFolder folder;
    folder.Write(QStringLiteral("ZentaPW.ini"), "[GENERAL]\nLanguage=EN\nVK=0\n");
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(ZENTA_DELIVERED_DIR "/ZentaQVB.vdb"), folder.File("ZentaQVB.vdb")));
    QFile(folder.File("ZentaQVB.vdb")).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    PlatSetProgramFolder(folder.Path());
    TMsgRecorder boxes;
    QString key;
    {
        const auto vault = CreateVaultModule();
        WhenLoginShown([](TfLogin& login) {
            login.findChild<TRadioGroup*>(QStringLiteral("srgLogin"))->SetItemIndex(1);
            Type(login, "sedtLoginName", QStringLiteral("Zoë O'Hara"));
            Type(login, "sedtLogin1", QStringLiteral("pw"));
            Type(login, "sedtLogin2", QStringLiteral("pw"));
            login.findChild<QPushButton*>(QStringLiteral("sbbtnOK"))->click();
        });
        key = RunLoginStep(*vault);
        EXPECT_FALSE(key.isEmpty()) << (boxes.Calls.empty() ? "" : boxes.Calls.back().text.toStdString());
        EXPECT_TRUE(vault->IsOpen());
        EXPECT_TRUE(vault->DB_Close());
    }
    const auto vault = CreateVaultModule();
    WhenLoginShown([](TfLogin& login) {
        Type(login, "sedtLoginName", QStringLiteral("Zoë O'Hara"));
        Type(login, "sedtLogin1", QStringLiteral("pw"));
        login.findChild<QPushButton*>(QStringLiteral("sbbtnOK"))->click();
    });
    EXPECT_EQ(RunLoginStep(*vault), key);
    PlatSetProgramFolder(QString());
}

// Without a vault the login fails with the data module's report in the login window's language. An
// unreadable settings file is reported when it is read, when the vault password is looked up in it (the
// vault stays closed) and when the keyboard setting is saved.
TEST(RunLoginStep, MissingVaultAndUnreadableSettingsAreReported)
{
    struct TCase
    {
        bool unreadable;
        std::vector<const char*> boxes; // the start of each box's text, in order
    };
    const TCase cases[] = {
        {false,
         {"Funktion: dmPaWo.DB_Open\r\nAn error occurred while accessing the database:\r\n"
          "Database open error\r\n"}},
        {true,
         {"Funktion: TfLogin._ReadOpt\r\n",
          "Funktion: dmPaWo.DB_Open\r\nBeim Zugriff auf die Datenbank ist ein Fehler aufgetreten:\r\nCannot "
          "read",
          "Funktion: fLogin._SaveOpt\r\n"}},
    };
    for (const TCase& c : cases) {
        const TTempFolder folder;
        folder.CopyLangFile(QStringLiteral("EN"));
        folder.CopyLangFile(QStringLiteral("DE"));
        if (c.unreadable) {
            QDir(folder.Path()).mkdir(QStringLiteral("ZentaPW.ini"));
        } else {
            folder.Write(QStringLiteral("ZentaPW.ini"), "[GENERAL]\nLanguage=EN\n");
        }
        PlatSetProgramFolder(folder.Path());
        TMsgRecorder boxes;
        const auto vault = CreateVaultModule();
        WhenLoginShown([](TfLogin& login) {
            Type(login, "sedtLoginName", QStringLiteral("Anna"));
            Type(login, "sedtLogin1", QStringLiteral("pw"));
            login.findChild<QPushButton*>(QStringLiteral("sbbtnOK"))->click();
        });
        EXPECT_EQ(RunLoginStep(*vault), QString());
        EXPECT_FALSE(vault->IsOpen());
        ASSERT_EQ(boxes.Calls.size(), c.boxes.size());
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_TRUE(boxes.Calls[i].text.startsWith(QString::fromUtf8(c.boxes[i])))
                << boxes.Calls[i].text.toStdString();
        }
    }
    PlatSetProgramFolder(QString());
}
