// The update file's rules without a window: versions, day numbers, download names and the settings.
#include "update/uUpdateFile.h"

#include <random>

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include "common/IniFile.h"

#include "support/ErrorText.h"
#include "support/TempFolder.h"

TEST(UpdateFile, VersionsCompareByNumberNotByText)
{
    struct Case
    {
        const char* installed;
        const char* available;
        bool newer;
    };
    const Case cases[] = {{"2.3.0.0", "2.10", true}, {"2.10.0.0", "2.9", false}, {"3.0", "2.9", false},
                          {"2.9", "3.0", true},      {"2.10", "2.10", false},    {" 2 . 3", "2.4", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.installed) + " / " + c.available);
        EXPECT_EQ(UpdateIsNewer(QString::fromLatin1(c.installed), QString::fromLatin1(c.available)), c.newer);
    }
    EXPECT_EQ(ErrorText<EUpdateVersionError>([] { (void)UpdateIsNewer("2.0", "2.1beta"); }),
              "'1beta' is not a valid integer value in version '2.1beta'");
    EXPECT_EQ(ErrorText<EUpdateVersionError>([] { (void)UpdateIsNewer("2", "2.1"); }),
              "'2' is not a version of the form major.minor");
}

TEST(UpdateFile, DayNumbersCountFromTheThirtiethOfDecember1899)
{
    EXPECT_EQ(UpdateDayToDate(0), QDate(1899, 12, 30));
    EXPECT_EQ(UpdateDayToDate(2), QDate(1900, 1, 1));
    EXPECT_EQ(UpdateDayToDate(44927), QDate(2023, 1, 1));
}

TEST(UpdateFile, DownloadNameIsTheLastElementAndNeverLeavesTheFolder)
{
    struct Good
    {
        const char* address;
        const char* name;
    };
    // clang-format off
    const Good good[] = {
        {"http://host/a/b/zenta_2_10.zip", "zenta_2_10.zip"},
        {"http://host/a\\b\\setup.7z", "setup.7z"},
        {"https://host/dl/file.zip?session=1/2#top", "file.zip"},
        {"http://host/dl/Zenta%20Setup.zip", "Zenta Setup.zip"},
    };
    const char* const bad[] = {
        "", "   ", "http://host/", "http://host/dl/", "http://host/dl/..", "http://host/dl/.",
        "http://host/dl/..%2F..%2Fevil.zip", "http://host/dl/%2e%2e", "http://host/dl/a%5Cb.zip",
        "http://host/dl/a%2Fb.zip", "http://host/dl/evil%0A.zip", "http://host/dl/evil%00.zip",
        "http://host/dl/x%E2%80%AEpiz.exe",
    };
    // clang-format on
    for (const Good& c : good) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(UpdateDownloadFileName(QString::fromLatin1(c.address)), QString::fromLatin1(c.name));
    }
    for (const char* address : bad) {
        SCOPED_TRACE(address);
        EXPECT_THROW((void)UpdateDownloadFileName(QString::fromLatin1(address)), EUpdateNameError);
    }
}

TEST(UpdateFile, SettingsComeFromTheUpdateSectionWithDefaults)
{
    TTempFolder folder;
    const TUpdateSettings none = ReadUpdateSettings(folder.Path());
    EXPECT_EQ(none.server, QString::fromLatin1(kDefaultUpdateServer));
    EXPECT_EQ(none.supportMail, QString::fromLatin1(kDefaultSupportMail));
    EXPECT_TRUE(none.server.endsWith(QStringLiteral("/upd/updates.ini")));

    folder.Write(QStringLiteral("ZentaPW.ini"), "[UPDATE]\r\nServer=http://10.0.0.1/upd/updates.ini\r\nSupportMail= \r\n");
    const TUpdateSettings set = ReadUpdateSettings(folder.Path());
    EXPECT_EQ(set.server, QStringLiteral("http://10.0.0.1/upd/updates.ini"));
    EXPECT_EQ(set.supportMail, QString::fromLatin1(kDefaultSupportMail)) << "a blank value is no address";
}

// Whatever the server sends, the evaluation gives a result or one of its own errors, and a name it
// accepts never leaves the update folder.
TEST(UpdateFile, DamagedUpdateFilesAndAddressesGiveAResultOrTheirOwnError)
{
    const QByteArray seed = "[ZENTAQVB]\r\nRelease=2.10\r\nDate2=44927\r\nDate=01.01.2023\r\n"
                            "UpdateDL=http://h/dl/a.7z\r\nUpdateDLZip=http://h/dl/a%2Ezip?x=1\r\n"
                            "CountDE=2\r\nDE1=eins\r\nDE2=zwei\r\nCountEN=99999\r\nEN1=one\r\n";
    const QByteArray pieces[] = {"..", "/", "\\", "%2F", "%2e", "%00", "\r\n[ZENTAQVB]\r\n", "=", ".", "-1", "\x01"};
    std::mt19937 random(20261231);
    const TTempFolder folder;
    for (int round = 0; round < 250; ++round) {
        SCOPED_TRACE(round);
        QByteArray bytes = seed;
        for (int edit = 0, edits = 1 + static_cast<int>(random() % 6); edit < edits; ++edit) {
            const auto at = static_cast<qsizetype>(random() % static_cast<std::uint32_t>(bytes.size() + 1));
            if (random() % 2 == 0) {
                bytes.insert(at, pieces[random() % std::size(pieces)]);
            } else if (at < bytes.size()) {
                bytes[at] = static_cast<char>(random());
            }
        }
        folder.Write(QStringLiteral("updates.ini"), bytes);
        const TIniFile file(folder.File(QStringLiteral("updates.ini")));
        try {
            const TUpdateOffer offer = EvaluateUpdateFile(file, QStringLiteral("ZENTAQVB"), QStringLiteral("2.3.0.0"), round % 2 == 0);
            for (const QString& address : {offer.sDL, offer.sDLZip}) {
                try {
                    const QString name = UpdateDownloadFileName(address);
                    EXPECT_FALSE(name.isEmpty() || name.contains(u'/') || name.contains(u'\\') ||
                                 name.contains(QStringLiteral("..")));
                } catch (const EUpdateNameError&) {
                }
            }
        } catch (const EUpdateVersionError&) {
        }
    }
}

TEST(UpdateFile, HugeNoteCountReadsOnlyTheLinesThereCanBe)
{
    const TTempFolder folder;
    folder.Write(QStringLiteral("updates.ini"), "[ZENTAQVB]\r\nRelease=9.0\r\nCountDE=2000000000\r\nDE1=eins\r\n");
    const TUpdateOffer offer = EvaluateUpdateFile(TIniFile(folder.File(QStringLiteral("updates.ini"))),
                                                  QStringLiteral("ZENTAQVB"), QStringLiteral("2.0"), false);
    EXPECT_EQ(offer.result, TUpdateResult::urUpdate);
    EXPECT_EQ(offer.notes, QStringList({QStringLiteral("Versionshinweise:"), QStringLiteral(" "), QStringLiteral("eins"),
                                        QString(), QString()}));
}

TEST(DeliveredDocuments, AreStagedBesideTheProgram)
{
    for (const char* name : {"ZentaQVB_QuickStart_DE.pdf", "ZentaQVB_QuickStart_EN.pdf", "ZentaQVB_QuickStart_EL.pdf",
                             "history_zenta_qvb_de.pdf", "history_zenta_qvb_en.pdf"}) {
        SCOPED_TRACE(name);
        QFile file(QStringLiteral(ZENTA_STAGE_DIR "/") + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.read(5) == "%PDF-");
    }
    const QImage icon(QStringLiteral(ZENTA_STAGE_DIR "/ZentaQVB.ico"));
    EXPECT_FALSE(icon.isNull());
    EXPECT_TRUE(QFile::exists(QStringLiteral(ZENTA_STAGE_DIR "/Skins/Ocean.qss")));
}
