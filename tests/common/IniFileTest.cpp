// Reading and writing of INI files: lookup rules, encodings, preserved lines and atomic replacement.
#include "common/IniFile.h"

#include <gtest/gtest.h>

#include <QDir>

#include "support/TempFolder.h"

namespace {

// Passes byte strings through a temporary file into TIniFile and compares what it reads, what
// Text() shows and what is on disk afterwards. Load writes the bytes and opens the object on the
// same path, so a test can look at the file again as t.ini. Tests that compare the file call
// UpdateFile first. Failures to open or save are expected as EIniFileError; a missing file and
// malformed bytes are not failures.
TIniFile Load(const TTempFolder& folder, const QByteArray& bytes)
{
    folder.Write(QStringLiteral("t.ini"), bytes);
    return TIniFile(folder.File(QStringLiteral("t.ini")));
}

} // namespace

TEST(TIniFile, ReadsByProfileStringRules)
{
    const TTempFolder folder;
    // Blanks around section names, keys and values do not count, so "  Language = EN  " gives
    // Language and EN. The second language line and the second general section are there to be
    // ignored.
    const TIniFile ini = Load(folder, "; comment=1\r\n"
                                      "[ General ]\r\n"
                                      "  Language = EN  \r\n"
                                      "language=XX\r\n"
                                      "Quoted=\" padded \"\r\n"
                                      "Single='x'\r\n"
                                      "Empty=\r\n"
                                      "no equals sign here\r\n"
                                      ";Commented=1\r\n"
                                      "[general]\r\n"
                                      "Later=1\r\n"
                                      "[Other]\r\n"
                                      "Language=DE\r\n");
    struct Case
    {
        const char* section;
        const char* key;
        const char* expected;
    };
    // clang-format off
    const Case cases[] = {
        {"GENERAL", "LANGUAGE", "EN"},      // names match without regard to case, the first key wins
        {"general", "Quoted", " padded "},  // one pair of enclosing quotes is removed
        {"General", "Single", "x"},
        {"General", "Empty", ""},           // present but empty: no default
        {"General", "Commented", "def"},
        {"General", "Later", "def"},        // a repeated section is not read
        {"Other", "Language", "DE"},
        {"Missing", "Language", "def"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        // The default "def" occurs nowhere in the input, so getting it back proves that the key
        // was not found, while an empty result proves that it was.
        EXPECT_EQ(
            ini.ReadString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), QStringLiteral("def")),
            QString::fromLatin1(c.expected));
    }
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("OTHER")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("General"), QStringLiteral("Commented")));
    // A section is listed once, in file order and spelled as in its first header, so [general]
    // adds nothing.
    EXPECT_EQ(ini.Sections(), (QStringList{QStringLiteral("General"), QStringLiteral("Other")}));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("general")),
              (QStringList{QStringLiteral("Language"), QStringLiteral("Quoted"), QStringLiteral("Single"),
                           QStringLiteral("Empty")}));
}

TEST(TIniFile, ReadsNumbersAndBooleans)
{
    const TTempFolder folder;
    const TIniFile ini = Load(folder, "[S]\nOne=1\nZero=0\nTwo=2\nNeg=-3\nHex=0x1F\nWord=yes\nBlank=\n");
    const QString s = QStringLiteral("S");
    // The 0x prefix means base 16: 1 * 16 + 15 = 31.
    EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("Hex"), 0), 31);
    EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("Neg"), 0), -3);
    EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("Word"), 7), 7);
    EXPECT_TRUE(ini.ReadBool(s, QStringLiteral("One"), false));
    EXPECT_TRUE(ini.ReadBool(s, QStringLiteral("Two"), false)); // any non-zero number
    // The default is the opposite of the expected result, so the answer must come from the file.
    EXPECT_FALSE(ini.ReadBool(s, QStringLiteral("Zero"), true));
    EXPECT_TRUE(ini.ReadBool(s, QStringLiteral("Word"), true)); // not a number: the default
    EXPECT_FALSE(ini.ReadBool(s, QStringLiteral("Blank"), false));
    EXPECT_TRUE(ini.ReadBool(s, QStringLiteral("Missing"), true));
}

TEST(TIniFile, DecodesEveryEncodingAndKeepsItOnWrite)
{
    const QString greek = QStringLiteral("Ελληνική €");
    const QString text = QStringLiteral("[LANG]\r\nEL=") + greek + QStringLiteral("\r\n");
    const TTextEncoding encodings[] = {TTextEncoding::teUtf8, TTextEncoding::teUtf8Bom,
                                       TTextEncoding::teUtf16LE, TTextEncoding::teUtf16BE};
    for (const TTextEncoding encoding : encodings) {
        SCOPED_TRACE(static_cast<int>(encoding));
        const TTempFolder folder;
        TIniFile ini = Load(folder, IniEncodeText(text, encoding));
        EXPECT_EQ(ini.Encoding(), encoding);
        EXPECT_EQ(ini.ReadString(QStringLiteral("lang"), QStringLiteral("el"), QString()), greek);
        // LANG is the last section and EL its only key, so the new line must land at the very end
        // of the text.
        ini.WriteString(QStringLiteral("LANG"), QStringLiteral("DE"), QStringLiteral("Deutsch"));
        ini.UpdateFile();
        // teAnsi is not among the tested encodings, so a decoder that left found untouched would
        // fail the check below.
        TTextEncoding found = TTextEncoding::teAnsi;
        const QString written = IniDecodeText(folder.Read(QStringLiteral("t.ini")), &found);
        EXPECT_EQ(found, encoding);
        EXPECT_EQ(written, text + QStringLiteral("DE=Deutsch\r\n"));
    }
}

TEST(TIniFile, ReadsWindows1252WhenTheBytesAreNoUtf8)
{
    const TTempFolder folder;
    // FC cannot start a UTF-8 sequence, so the bytes are read as Windows-1252: FC is ü, DF is ß
    // and 80 is €. Byte 81 has no character there and is kept as U+0081, so that it can be written
    // back unchanged.
    TIniFile ini = Load(folder, "[S]\r\nK=Gr\xFC\xDF \x80 \x81\r\n");
    EXPECT_EQ(ini.Encoding(), TTextEncoding::teAnsi);
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("K"), QString()),
              QStringLiteral("Grüß € \u0081"));
    ini.UpdateFile();
    EXPECT_EQ(folder.Read(QStringLiteral("t.ini")), QByteArray("[S]\r\nK=Gr\xFC\xDF \x80 \x81\r\n"));
}

TEST(TIniFile, WriteChangesOnlyItsLine)
{
    const TTempFolder folder;
    TIniFile ini = Load(folder, "; delivered\n[GENERAL]\nLanguage=DE\n\n[LANG]\nDE=Deutsch\n");
    // The line is replaced in place and takes the key spelling of the call, while the header keeps
    // its own.
    ini.WriteString(QStringLiteral("general"), QStringLiteral("LANGUAGE"), QStringLiteral("EN"));
    // A new key goes after the last key of its section, before the blank line that parts it from
    // [LANG].
    ini.WriteBool(QStringLiteral("GENERAL"), QStringLiteral("VK"), false);
    // Reading strips outer blanks, so a value that has them is stored in quotes.
    ini.WriteString(QStringLiteral("New"), QStringLiteral("Padded"), QStringLiteral(" x "));
    // A line break would end the value early, so CR and LF each become a blank, which makes two
    // between a and b.
    ini.WriteString(QStringLiteral("New"), QStringLiteral("Lines"), QStringLiteral("a\r\nb"));
    EXPECT_EQ(ini.Text(),
              QStringLiteral("; delivered\r\n[GENERAL]\r\nLANGUAGE=EN\r\nVK=0\r\n\r\n[LANG]\r\nDE=Deutsch\r\n"
                             "\r\n[New]\r\nPadded=\" x \"\r\nLines=a  b\r\n"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("New"), QStringLiteral("Padded"), QString()),
              QStringLiteral(" x "));
}

TEST(TIniFile, MissingFileReadsEmptyAndIsWrittenAsUtf16BE)
{
    const TTempFolder folder;
    TIniFile ini(folder.File(QStringLiteral("none.ini")));
    EXPECT_TRUE(ini.Sections().isEmpty());
    EXPECT_EQ(ini.ReadString(QStringLiteral("GENERAL"), QStringLiteral("VK"), QStringLiteral("1")),
              QStringLiteral("1"));
    ini.WriteBool(QStringLiteral("GENERAL"), QStringLiteral("VK"), true);
    ini.UpdateFile();
    // With no earlier encoding to keep, the file is written as UTF-16 BE, and the first section
    // gets no blank line before it.
    EXPECT_EQ(folder.Read(QStringLiteral("none.ini")),
              IniEncodeText(QStringLiteral("[GENERAL]\r\nVK=1\r\n"), TTextEncoding::teUtf16BE));
}

TEST(TIniFile, UnreadableFileRaises)
{
    const TTempFolder folder;
    // A folder of that name exists but cannot be read as a file, and this must not pass for a
    // missing file.
    QDir(folder.Path()).mkdir(QStringLiteral("dir.ini"));
    EXPECT_THROW(TIniFile(folder.File(QStringLiteral("dir.ini"))), EIniFileError);
}

TEST(TIniFile, FailedWriteLeavesTheOldFileAndNoTemporary)
{
    const TTempFolder folder;
    TIniFile lost(folder.File(QStringLiteral("missing/x.ini")));
    lost.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("V"));
    EXPECT_THROW(lost.UpdateFile(), EIniFileError);

    // The target became a folder after loading: the rename fails, the temporary file is removed.
    folder.Write(QStringLiteral("t.ini"), "[S]\nK=old\n");
    TIniFile ini(folder.File(QStringLiteral("t.ini")));
    QFile::remove(folder.File(QStringLiteral("t.ini")));
    QDir(folder.Path()).mkdir(QStringLiteral("t.ini"));
    // The inner folder keeps t.ini from being empty, so removing it as an empty folder cannot
    // clear the way for the rename.
    QDir(folder.File(QStringLiteral("t.ini"))).mkdir(QStringLiteral("keep"));
    ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("new"));
    EXPECT_THROW(ini.UpdateFile(), EIniFileError);
    // QDir::Files leaves folders out, so the folder t.ini does not count here.
    EXPECT_EQ(QDir(folder.Path()).entryList(QDir::Files), QStringList());
}

TEST(TIniFile, MalformedBytesNeverFail)
{
    // Lengths are given where the bytes hold zeros, which would otherwise end the text. The inputs
    // include half a UTF-16 unit after the byte order mark, that mark alone, unclosed and empty
    // names, one line of 70000 brackets and lone CR line ends.
    const QByteArray inputs[] = {
        QByteArray("\xFE\xFF\x00[\x00", 5), QByteArray("[unclosed\n=\n==\n[]\nk=v\n\0\0[x]", 27),
        QByteArray("\xFF\xFE", 2), QByteArray(70000, '['), QByteArray("\r\r\r[A]\rK=1\r")};
    for (const QByteArray& bytes : inputs) {
        const TTempFolder folder;
        TIniFile ini = Load(folder, bytes);
        (void)ini.Sections();
        (void)ini.ReadString(QStringLiteral("x"), QStringLiteral("k"), QString());
        ini.WriteString(QStringLiteral("x"), QStringLiteral("k"), QStringLiteral("v"));
        EXPECT_EQ(ini.ReadString(QStringLiteral("x"), QStringLiteral("k"), QString()), QStringLiteral("v"));
    }
    const TTempFolder folder;
    EXPECT_EQ(
        Load(folder, "\r\r\r[A]\rK=1\r").ReadString(QStringLiteral("A"), QStringLiteral("K"), QString()),
        QStringLiteral("1"));
}
