// The entry sequence: no main window without a key, the key handed on untrimmed, exit code 0; and the
// stand-ins for the login window and the data module.
#include "app/uEntry.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWidget>

#include "app/uLoginStep.h"
#include "app/uVaultModule.h"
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

TEST(RunLoginStep, SaysNotYetAvailableInTheChosenLanguage)
{
    struct Case
    {
        const char* settings;
        const char* start;
    };
    const Case cases[] = {{"", "Die Anmeldung ist"}, {"[GENERAL]\nLanguage=EN\n", "Logging in is"}};
    for (const Case& c : cases) {
        const TTempFolder folder;
        folder.Write(QStringLiteral("ZentaPW.ini"), c.settings);
        PlatSetProgramFolder(folder.Path());
        TMsgRecorder boxes;
        int opens = 0;
        TFakeVault vault(&opens);
        EXPECT_EQ(RunLoginStep(vault), QString());
        ASSERT_EQ(boxes.Calls.size(), 1U);
        EXPECT_EQ(boxes.Calls[0].kind, TMsgKind::mkInfo);
        EXPECT_TRUE(boxes.Calls[0].text.startsWith(QString::fromUtf8(c.start)))
            << boxes.Calls[0].text.toStdString();
        EXPECT_EQ(opens, 0);
    }
    PlatSetProgramFolder(QString());
}

TEST(RunLoginStep, UnreadableSettingsAreReportedAndDefaultsApply)
{
    const TTempFolder folder;
    QDir(folder.Path()).mkdir(QStringLiteral("ZentaPW.ini"));
    PlatSetProgramFolder(folder.Path());
    TMsgRecorder boxes;
    int opens = 0;
    TFakeVault vault(&opens);
    EXPECT_EQ(RunLoginStep(vault), QString());
    ASSERT_EQ(boxes.Calls.size(), 2U);
    EXPECT_TRUE(boxes.Calls[0].text.startsWith(QStringLiteral("Funktion: TfLogin._ReadOpt\r\n")));
    EXPECT_TRUE(boxes.Calls[1].text.startsWith(QStringLiteral("Die Anmeldung")));
    PlatSetProgramFolder(QString());
}

TEST(CreateVaultModule, CannotOpenTheVaultYetAndSaysSo)
{
    TMsgRecorder boxes;
    const auto vault = CreateVaultModule();
    EXPECT_FALSE(vault->DB_Open(QStringLiteral("/tmp/")));
    EXPECT_FALSE(vault->IsOpen());
    EXPECT_TRUE(vault->DB_Close());
    ASSERT_EQ(boxes.Calls.size(), 1U);
    EXPECT_TRUE(boxes.Calls[0].text.startsWith(QStringLiteral("Funktion: dmPaWo.DB_Open\r\n")));
}
