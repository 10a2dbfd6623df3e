// The settings file: login settings with their defaults, and the one-time conversion to UTF-16.
#include "app/uSettings.h"

#include <gtest/gtest.h>

#include <QDir>

#include "common/IniFile.h"
#include "support/TempFolder.h"

// Covers reading the login settings, choosing the program title, converting the settings file to
// UTF-16BE and writing the skin settings. Each test that needs a file works in a temporary folder
// of its own and writes ZentaPW.ini byte by byte, so encodings and line ends are part of what is
// checked. A missing file gives defaults, whereas one that exists but cannot be read raises
// EIniFileError. The conversion tests also look at the file's bytes afterwards, because a second
// run must change nothing.
TEST(ReadLoginSettings, DefaultsApplyToMissingFileAndKeys)
{
    // A default replaces a missing key, not an empty one: "Language=" gives an empty language.
    // Section and key names match in any case. VK is false for 0 here, while abc and 2 leave it
    // true.
    struct Case
    {
        const char* file; // nullptr: no settings file
        const char* lang;
        const char* skin;
        bool vk;
    };
    // clang-format off
    const Case cases[] = {
        {nullptr, "DE", "GPlus (internal)", true},
        {"", "DE", "GPlus (internal)", true},
        {"[general]\nlanguage=EN\nSKIN=Dark\nvk=0\n", "EN", "Dark", false},
        {"[GENERAL]\nLanguage=EL\nVK=abc\n", "EL", "GPlus (internal)", true},
        {"[GENERAL]\nLanguage=\nVK=2\n", "", "GPlus (internal)", true},
        {"\xFF\xFE\x00garbage[[[", "DE", "GPlus (internal)", true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file == nullptr ? "missing" : c.file);
        const TTempFolder folder;
        // nullptr leaves the folder without a file, while "" writes an empty one; both must end in
        // the same defaults.
        if (c.file != nullptr) {
            folder.Write(QStringLiteral("ZentaPW.ini"), QByteArray(c.file));
        }
        const TLoginSettings s = ReadLoginSettings(folder.Path());
        EXPECT_EQ(s.sLang, QString::fromLatin1(c.lang));
        // The name follows the language even when that is empty, which gives ZentaPW_.lng.
        EXPECT_EQ(s.sLangFile, folder.Path() + QStringLiteral("ZentaPW_") + QString::fromLatin1(c.lang) +
                                   QStringLiteral(".lng"));
        EXPECT_EQ(s.skin, QString::fromLatin1(c.skin));
        // None of the cases sets SkinDir, so this is its default throughout.
        EXPECT_EQ(s.skinDir, QStringLiteral("C:\\"));
        EXPECT_EQ(s.vk, c.vk);
    }
}

TEST(ReadLoginSettings, UnreadableFileRaises)
{
    const TTempFolder folder;
    // A directory of that name exists but cannot be read as a file, which sets this case apart
    // from a missing file. The failure must be raised and not hidden behind defaults.
    QDir(folder.Path()).mkdir(QStringLiteral("ZentaPW.ini"));
    EXPECT_THROW((void)ReadLoginSettings(folder.Path()), EIniFileError);
}

TEST(ProgramTitle, GermanOnlyForDE)
{
    EXPECT_EQ(ProgramTitle(QStringLiteral("DE")), QStringLiteral("ZENTA Geheimfach"));
    EXPECT_EQ(ProgramTitle(QStringLiteral("EN")), QStringLiteral("ZENTA Secret Locker"));
    // The comparison is case-sensitive, and whatever is not exactly "DE" gets the English title.
    EXPECT_EQ(ProgramTitle(QStringLiteral("de")), QStringLiteral("ZENTA Secret Locker"));
    EXPECT_EQ(ProgramTitle(QString()), QStringLiteral("ZENTA Secret Locker"));
}

TEST(ConvertSettingsFile, ConvertsOnceToUtf16BEWithUtfAndGreek)
{
    // UTF=1 goes behind the last key of [GENERAL], before the blank line, or replaces the UTF=0
    // that is there. A missing [GENERAL] is added at the end. EL is filled in when missing or
    // empty, but a value of its own stays.
    struct Case
    {
        const char* name;
        // Raw bytes, since the encoding has to be detected: a lone FC is not valid UTF-8, so that
        // case must be read as Windows-1252, where it is ü.
        QByteArray before;
        QString after; // text of the converted file
    };
    const QString greek = QStringLiteral("Ελληνική");
    // clang-format off
    const Case cases[] = {
        {"UTF-8 without EL",
         "; delivered\n[GENERAL]\nLanguage=EN\nSkin=Grün\n\n[LANG]\nDE=Deutsch\nEN=English\n",
         "; delivered\r\n[GENERAL]\r\nLanguage=EN\r\nSkin=Grün\r\nUTF=1\r\n\r\n[LANG]\r\nDE=Deutsch\r\nEN=English\r\nEL=" + greek + "\r\n"},
        {"Windows-1252 with an empty EL and UTF=0",
         "[GENERAL]\r\nSkin=Gr\xFCn\r\nUTF=0\r\n[LANG]\r\nEL=\r\nDE=Deutsch\r\n",
         "[GENERAL]\r\nSkin=Grün\r\nUTF=1\r\n[LANG]\r\nEL=" + greek + "\r\nDE=Deutsch\r\n"},
        {"EL of its own is kept",
         "[LANG]\nEL=Greek\n",
         "[LANG]\r\nEL=Greek\r\n\r\n[GENERAL]\r\nUTF=1\r\n"},
        {"only what the login window wrote: the language list comes back",
         "[GENERAL]\r\nVK=1\r\n",
         "[GENERAL]\r\nVK=1\r\nUTF=1\r\n\r\n[LANG]\r\nDE=Deutsch\r\nEN=English\r\nEL=" + greek + "\r\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TTempFolder folder;
        folder.Write(QStringLiteral("ZentaPW.ini"), c.before);
        const QString file = folder.File(QStringLiteral("ZentaPW.ini"));
        // True reports that the file was rewritten. The second call below must return false and
        // leave the bytes as they are.
        EXPECT_TRUE(ConvertSettingsFile(file));
        const QByteArray converted = folder.Read(QStringLiteral("ZentaPW.ini"));
        // Compares whole files, so line ends, comments, blank lines and key order count too, not
        // just the values.
        EXPECT_EQ(converted, IniEncodeText(c.after, TTextEncoding::teUtf16BE));
        EXPECT_FALSE(ConvertSettingsFile(file));
        EXPECT_EQ(folder.Read(QStringLiteral("ZentaPW.ini")), converted);
    }
}

TEST(ConvertSettingsFile, ConvertedFileIsLeftAsItIs)
{
    const TTempFolder folder;
    // UTF=1 alone marks the file as converted. The text is still in a one-byte encoding, yet it
    // must not be touched, or its FC byte would change.
    const QByteArray ansi("[GENERAL]\r\nUTF=1\r\nSkin=Gr\xFCn\r\n");
    folder.Write(QStringLiteral("ZentaPW.ini"), ansi);
    EXPECT_FALSE(ConvertSettingsFile(folder.File(QStringLiteral("ZentaPW.ini"))));
    EXPECT_EQ(folder.Read(QStringLiteral("ZentaPW.ini")), ansi);
}

TEST(ConvertSettingsFile, DeliveredFileConvertsAndKeepsItsLanguages)
{
    const TTempFolder folder;
    QFile::copy(QStringLiteral(ZENTA_SOURCE_DIR "/app/delivered/ZentaPW.ini"),
                folder.File(QStringLiteral("ZentaPW.ini")));
    EXPECT_TRUE(ConvertSettingsFile(folder.File(QStringLiteral("ZentaPW.ini"))));
    // Opened only after the conversion, so that it reads the new bytes and reports their encoding.
    const TIniFile ini(folder.File(QStringLiteral("ZentaPW.ini")));
    EXPECT_EQ(ini.Encoding(), TTextEncoding::teUtf16BE);
    const auto languages = ReadLanguageList(ini);
    // Fatal, because the checks below index up to languages[2].
    ASSERT_EQ(languages.size(), 3U);
    EXPECT_EQ(languages[0].first, QStringLiteral("DE"));
    EXPECT_EQ(languages[2], std::make_pair(QStringLiteral("EL"), QStringLiteral("Ελληνική")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("GENERAL"), QStringLiteral("Language"), QString()),
              QStringLiteral("DE"));
}

TEST(ConvertSettingsFile, UnreadableFileRaises)
{
    const TTempFolder folder;
    // As for reading, a directory in the file's place must raise; returning false would look like
    // a file already converted.
    QDir(folder.Path()).mkdir(QStringLiteral("ZentaPW.ini"));
    EXPECT_THROW(ConvertSettingsFile(folder.File(QStringLiteral("ZentaPW.ini"))), EIniFileError);
}

TEST(WriteSkinSettings, KeepsEveryOtherSetting)
{
    const TTempFolder folder;
    const QString text =
        QStringLiteral("[GENERAL]\r\nLanguage=EL\r\nUTF=1\r\nSkin=Old\r\n[LANG]\r\nEL=Ελληνική\r\n");
    folder.Write(QStringLiteral("ZentaPW.ini"), IniEncodeText(text, TTextEncoding::teUtf16BE));
    WriteSkinSettings(folder.Path(), QStringLiteral("New"), QStringLiteral("/skins"));
    QString expected = text;
    // Skin changes in place and the missing SkinDir is added right behind it. The other lines keep
    // their text and order.
    expected.replace(QStringLiteral("Skin=Old\r\n"), QStringLiteral("Skin=New\r\nSkinDir=/skins\r\n"));
    // The encoding must survive the rewrite too, so the expected text is encoded in the same way
    // as the input was.
    EXPECT_EQ(folder.Read(QStringLiteral("ZentaPW.ini")), IniEncodeText(expected, TTextEncoding::teUtf16BE));
}
