// Settings and language files: INI text with sections and key=value lines, matched without regard to case.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

// Raised when an existing file cannot be read or a file cannot be written.
class EIniFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class TTextEncoding : std::uint8_t
{
    teAnsi,    // 8-bit text in the Windows-1252 code page
    teUtf8,    // UTF-8 without byte-order mark
    teUtf8Bom, // UTF-8 with byte-order mark
    teUtf16LE, // UTF-16 little-endian with byte-order mark
    teUtf16BE, // UTF-16 big-endian with byte-order mark
};

// The text of one INI file held in memory. Reading follows the profile-string rules: the first section
// and the first key of a name win, names are trimmed and compared without regard to case, a value loses
// its surrounding blanks and one pair of enclosing quotes. Writing changes only the line of the key (or
// adds it), keeps every other line as it was and reaches the disk only through UpdateFile, which replaces
// the file atomically.
class TIniFile
{
public:
    // Loads the file; a missing file reads as empty. Throws EIniFileError when it exists but cannot be read.
    explicit TIniFile(QString fileName);

    [[nodiscard]] const QString& FileName() const { return FFileName; }
    [[nodiscard]] TTextEncoding Encoding() const { return FEncoding; }
    // Encoding used by the next UpdateFile.
    void SetEncoding(TTextEncoding encoding) { FEncoding = encoding; }

    [[nodiscard]] QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // Decimal or 0x hexadecimal; anything else gives the default.
    [[nodiscard]] int ReadInteger(const QString& section, const QString& key, int def) const;
    // Any non-zero number is true; a value that is not a number gives the default.
    [[nodiscard]] bool ReadBool(const QString& section, const QString& key, bool def) const;
    [[nodiscard]] bool SectionExists(const QString& section) const;
    [[nodiscard]] bool ValueExists(const QString& section, const QString& key) const;
    // Keys of a section in file order (first occurrence of each).
    [[nodiscard]] QStringList ReadSection(const QString& section) const;
    // Key and value pairs of a section in file order (first occurrence of each key).
    [[nodiscard]] std::vector<std::pair<QString, QString>> ReadSectionValues(const QString& section) const;
    [[nodiscard]] QStringList Sections() const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value); // "1" or "0"

    // Writes the text to a temporary file beside the target, flushes it and renames it over the target.
    // Throws EIniFileError; the old file is then unchanged.
    void UpdateFile() const;

    // Text of the file as it would be written (lines joined with CR LF).
    [[nodiscard]] QString Text() const;

private:
    struct TLocation
    {
        int header = -1; // line of the section header, -1 when the section is missing
        int end = -1;    // one past the section's last line
    };
    [[nodiscard]] TLocation FindSection(const QString& section) const;
    [[nodiscard]] int FindKey(const TLocation& where, const QString& key) const;

    QString FFileName;
    TTextEncoding FEncoding = TTextEncoding::teUtf16BE;
    std::vector<QString> FLines;
};

// Decodes file bytes by their byte-order mark; without one, valid UTF-8 is UTF-8 and anything else is
// Windows-1252. Never fails.
[[nodiscard]] QString IniDecodeText(const QByteArray& bytes, TTextEncoding* encoding);
[[nodiscard]] QByteArray IniEncodeText(const QString& text, TTextEncoding encoding);
