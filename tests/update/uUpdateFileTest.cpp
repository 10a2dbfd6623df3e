// The update file's rules without a window: versions, day numbers, download names and the settings.
#include "update/uUpdateFile.h"

#include <gtest/gtest.h>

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
