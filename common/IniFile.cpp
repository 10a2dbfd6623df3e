// Settings and language files: INI text with sections and key=value lines, matched without regard to case.
#include "common/IniFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// Windows-1252 characters of the bytes 0x80 to 0x9F; 0 where the code page has none (kept as the C1 control).
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Maps each byte to one character, so no input can fail: 0x80 becomes U+20AC through the table,
// while 0x41 and 0xE9 keep their value because the code page agrees with Latin-1 there.
QString DecodeCp1252(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] != 0) {
            text.append(QChar(kCp1252High[b - 0x80]));
        } else {
            text.append(QChar(static_cast<char16_t>(b)));
        }
    }
    return text;
}

// Inverse of DecodeCp1252. U+20AC is found at index 0 of the table and becomes 0x80; U+0081 has a
// zero entry and goes back to 0x81. A character outside the code page becomes '?', and one stored
// as a surrogate pair gives two of them.
QByteArray EncodeCp1252(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        char out = '?';
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF) || (u >= 0x80 && u < 0xA0 && kCp1252High[u - 0x80] == 0)) {
            out =
                static_cast<char>(u); // the bytes the code page leaves undefined come back as they were read
        } else {
            for (int i = 0; i < 32; ++i) {
                if (kCp1252High[i] == u) {
                    out = static_cast<char>(0x80 + i);
                    break;
                }
            }
        }
        bytes.append(out);
    }
    return bytes;
}

// The length test comes first, so an empty or very short file simply has no mark.
bool StartsWith(const QByteArray& bytes, std::initializer_list<unsigned char> mark)
{
    if (bytes.size() < static_cast<qsizetype>(mark.size())) {
        return false;
    }
    qsizetype i = 0;
    for (const unsigned char m : mark) {
        if (static_cast<unsigned char>(bytes[i++]) != m) {
            return false;
        }
    }
    return true;
}

QString Decode(QStringDecoder::Encoding encoding, QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end count as an error at once, instead of being
    // held back for a further call.
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

// Name part of a "[name]" header; nullopt when the line is no header.
std::optional<QString> HeaderName(const QString& line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'[')) {
        return std::nullopt;
    }
    const qsizetype close = t.indexOf(u']');
    if (close < 0) {
        return std::nullopt;
    }
    // Text after the bracket is ignored and blanks inside it are dropped: "[ Main ] x" gives
    // "Main". "[]" is a header with an empty name.
    return t.mid(1, close - 1).trimmed();
}

// The one rule for comparing section and key names. Lookup, duplicate checks and writing share it,
// so they agree on what counts as the same name.
bool SameName(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// Splits "key=value"; false for lines without "=" and for comment lines.
bool SplitLine(const QString& line, QString& key, QString& value)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u';')) {
        return false;
    }
    // The first "=" divides the line, so "a=b=c" gives key "a" and value "b=c". The key may come
    // out empty, as in "=x"; callers that list keys have to check for that.
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) {
        return false;
    }
    key = line.left(eq).trimmed();
    value = line.mid(eq + 1).trimmed();
    // Removes one pair of equal quotes, which is what lets WriteString keep outer blanks and
    // quotes. A lone quote or an unequal pair stays part of the value.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front()) {
        value = value.mid(1, value.size() - 2);
    }
    return true;
}

// Owns one file descriptor and closes it on every way out, exceptions included. A negative value
// means nothing is owned. Copying is deleted because two owners would close the same number twice.
class TFd
{
public:
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd()
    {
        if (FFd >= 0) {
            ::close(FFd);
        }
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    [[nodiscard]] int Get() const { return FFd; }
    // Hands the descriptor to the caller, who must close it; the destructor then does nothing.
    int Release()
    {
        const int fd = FFd;
        FFd = -1;
        return fd;
    }

private:
    int FFd;
};

// Reads errno, so it must be called straight after the failing system call, before anything else
// can change the value.
[[noreturn]] void RaiseErrno(const QString& what, const QString& file)
{
    throw EIniFileError(QStringLiteral("%1 \"%2\": %3")
                            .arg(what, file, QString::fromLocal8Bit(std::strerror(errno)))
                            .toStdString());
}

// One write may accept fewer bytes than asked for, so the loop goes on from the count reached. A
// call interrupted by a signal is repeated.
void WriteAll(int fd, const QByteArray& bytes, const QString& file)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            RaiseErrno(QStringLiteral("Cannot write"), file);
        }
        done += n;
    }
}

} // namespace

// A byte order mark decides first. Without one, bytes that form valid UTF-8 are taken as such,
// which includes plain ASCII and an empty file; anything else is read as Windows-1252. The mark is
// cut off and remembered through the encoding, so that IniEncodeText can put it back. The encoding
// pointer may be null.
QString IniDecodeText(const QByteArray& bytes, TTextEncoding* encoding)
{
    TTextEncoding found = TTextEncoding::teAnsi;
    QString text;
    if (StartsWith(bytes, {0xEF, 0xBB, 0xBF})) {
        found = TTextEncoding::teUtf8Bom;
        text = Decode(QStringDecoder::Utf8, QByteArrayView(bytes).sliced(3));
    } else if (StartsWith(bytes, {0xFE, 0xFF})) {
        found = TTextEncoding::teUtf16BE;
        text = Decode(QStringDecoder::Utf16BE, QByteArrayView(bytes).sliced(2));
    } else if (StartsWith(bytes, {0xFF, 0xFE})) {
        found = TTextEncoding::teUtf16LE;
        text = Decode(QStringDecoder::Utf16LE, QByteArrayView(bytes).sliced(2));
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(bytes);
        // A Windows-1252 file with accented letters rarely forms valid UTF-8: a lone 0xE9 before a
        // blank is an error, so the bytes are decoded again from the start.
        if (utf8.hasError()) {
            text = DecodeCp1252(bytes);
        } else {
            found = TTextEncoding::teUtf8;
        }
    }
    if (encoding != nullptr) {
        *encoding = found;
    }
    return text;
}

QByteArray IniEncodeText(const QString& text, TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::teAnsi:
        return EncodeCp1252(text);
    case TTextEncoding::teUtf8:
        return text.toUtf8();
    case TTextEncoding::teUtf8Bom:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case TTextEncoding::teUtf16LE:
        // The encoder writes no mark by default, so it is put in front by hand; IniDecodeText
        // needs it to recognise UTF-16.
        return QByteArray("\xFF\xFE") + QStringEncoder(QStringEncoder::Utf16LE).encode(text);
    case TTextEncoding::teUtf16BE:
        return QByteArray("\xFE\xFF") + QStringEncoder(QStringEncoder::Utf16BE).encode(text);
    }
    return {};
}

// Loads the whole file into FLines, one entry per line without its line break. Comments, blank
// lines and unknown text are kept as they are, so a later UpdateFile writes them back. Throws
// EIniFileError when an existing file cannot be opened or read.
TIniFile::TIniFile(QString fileName) : FFileName(std::move(fileName))
{
    const QByteArray name = QFile::encodeName(FFileName);
    TFd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return; // a missing file reads as empty; new files are written as UTF-16 big-endian
        }
        RaiseErrno(QStringLiteral("Cannot open"), FFileName);
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            RaiseErrno(QStringLiteral("Cannot read"), FFileName);
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, n);
    }
    // Decoding waits until all bytes are there, since a character may straddle two reads.
    // FEncoding is kept for UpdateFile.
    QString text = IniDecodeText(bytes, &FEncoding);
    // Pairs must go first: replacing single "\r" before them would turn each "\r\n" into two line
    // breaks and add blank lines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    const QStringList lines = text.split(u'\n');
    FLines.assign(lines.begin(), lines.end());
    if (!FLines.empty() && FLines.back().isEmpty()) {
        FLines.pop_back(); // the final line break
    }
}

// Finds the first section of that name; a later one with the same name is not searched. The end
// index is exclusive: with the lines "[A]", "x=1", "[B]", "y=2", section B has header 2 and end 4.
// Callers take a negative header as not found.
TIniFile::TLocation TIniFile::FindSection(const QString& section) const
{
    TLocation where;
    const int count = static_cast<int>(FLines.size());
    for (int i = 0; i < count; ++i) {
        const std::optional<QString> name = HeaderName(FLines[static_cast<size_t>(i)]);
        if (name && SameName(*name, section)) {
            where.header = i;
            where.end = i + 1;
            while (where.end < count && !HeaderName(FLines[static_cast<size_t>(where.end)])) {
                ++where.end;
            }
            break;
        }
    }
    return where;
}

// Returns an index into FLines, or -1. The first of several equal keys wins, and a location
// without a header is accepted, so callers can pass the result of FindSection unchecked.
int TIniFile::FindKey(const TLocation& where, const QString& key) const
{
    if (where.header < 0) {
        return -1;
    }
    QString k;
    QString v;
    for (int i = where.header + 1; i < where.end; ++i) {
        if (SplitLine(FLines[static_cast<size_t>(i)], k, v) && SameName(k, key)) {
            return i;
        }
    }
    return -1;
}

// The default stands for a missing key; a key with nothing after "=" yields an empty string.
QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const int line = FindKey(FindSection(section), key);
    if (line < 0) {
        return def;
    }
    QString k;
    QString v;
    SplitLine(FLines[static_cast<size_t>(line)], k, v);
    return v;
}

// Accepts decimal or a "0x" prefix: "0x1F" gives 31. Empty text, other text and numbers outside
// the range of int give the default.
int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    const QString text = ReadString(section, key, QString());
    bool ok = false;
    int value = 0;
    if (text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        value = text.mid(2).toInt(&ok, 16);
    } else {
        value = text.toInt(&ok, 10);
    }
    return ok ? value : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    // Any non-zero number is true. A word such as "yes" is no number and therefore gives the
    // default.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(const QString& section) const
{
    return FindSection(section).header >= 0;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    return FindKey(FindSection(section), key) >= 0;
}

std::vector<std::pair<QString, QString>> TIniFile::ReadSectionValues(const QString& section) const
{
    std::vector<std::pair<QString, QString>> values;
    const TLocation where = FindSection(section);
    if (where.header < 0) {
        return values;
    }
    QString k;
    QString v;
    for (int i = where.header + 1; i < where.end; ++i) {
        if (!SplitLine(FLines[static_cast<size_t>(i)], k, v) || k.isEmpty()) {
            continue;
        }
        // A repeated key is listed once with its first value, the same one that ReadString
        // returns.
        bool seen = false;
        for (const auto& [key, value] : values) {
            seen = seen || SameName(key, k);
        }
        if (!seen) {
            values.emplace_back(k, v);
        }
    }
    return values;
}

QStringList TIniFile::ReadSection(const QString& section) const
{
    QStringList keys;
    for (const auto& [key, value] : ReadSectionValues(section)) {
        keys.append(key);
    }
    return keys;
}

QStringList TIniFile::Sections() const
{
    QStringList names;
    for (const QString& line : FLines) {
        const std::optional<QString> name = HeaderName(line);
        // Repeated headers are listed once in their first spelling, matching FindSection, which
        // uses the first.
        if (name && !names.contains(*name, Qt::CaseInsensitive)) {
            names.append(*name);
        }
    }
    return names;
}

// Changes the lines in memory; the disk is untouched until UpdateFile. An existing key is replaced
// in place, a new key goes to the end of its section, and a new section to the end of the file.
void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    // A value that the reader would change (surrounding blanks or quotes) is written quoted.
    QString stored = value;
    if (stored != stored.trimmed() ||
        (stored.size() >= 2 && (stored.front() == u'"' || stored.front() == u'\'') &&
         stored.back() == stored.front())) {
        stored = u'"' + stored + u'"';
    }
    // A line break would split the entry in two when read back. This runs after the quoting, so a
    // break at either end becomes a blank that the quotes protect.
    stored.replace(u'\n', u' ').replace(u'\r', u' ');
    const QString line = key.trimmed() + u'=' + stored;
    TLocation where = FindSection(section);
    if (where.header < 0) {
        if (!FLines.empty() && !FLines.back().trimmed().isEmpty()) {
            FLines.emplace_back();
        }
        FLines.push_back(u'[' + section.trimmed() + u']');
        FLines.push_back(line);
        return;
    }
    const int existing = FindKey(where, key);
    if (existing >= 0) {
        FLines[static_cast<size_t>(existing)] = line;
        return;
    }
    // Steps back over the blank lines that separate this section from the next. With "[A]", "x=1",
    // "", "[B]" the end is 3 and the new line goes in at 2, below "x=1". The loop stops right
    // after the header, so an empty section works too.
    int insertAt = where.end;
    while (insertAt > where.header + 1 && FLines[static_cast<size_t>(insertAt - 1)].trimmed().isEmpty()) {
        --insertAt;
    }
    FLines.insert(FLines.begin() + insertAt, line);
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QString TIniFile::Text() const
{
    QString text;
    for (const QString& line : FLines) {
        text += line;
        text += QStringLiteral("\r\n");
    }
    return text;
}

// Writes a temporary file and renames it over the target, so a failure before the rename leaves
// the old file as it was. The order is mode, data, flush, close, rename.
void TIniFile::UpdateFile() const
{
    const QByteArray bytes = IniEncodeText(Text(), FEncoding);
    const QByteArray target = QFile::encodeName(FFileName);
    // Lies in the target's folder, because rename cannot cross file systems. mkstemp replaces the
    // X characters in this buffer with the real name.
    QByteArray temp = target + ".XXXXXX";
    TFd fd(::mkstemp(temp.data()));
    if (fd.Get() < 0) {
        RaiseErrno(QStringLiteral("Cannot create a temporary file for"), FFileName);
    }
    const QString tempName = QFile::decodeName(temp);
    try {
        struct stat old
        {
        };
        // mkstemp creates the file for its owner alone, so the old file's permissions are copied;
        // a new file gets 0644.
        const mode_t mode = ::stat(target.constData(), &old) == 0 ? (old.st_mode & 07777) : 0644;
        if (::fchmod(fd.Get(), mode) != 0) {
            RaiseErrno(QStringLiteral("Cannot set the mode of"), tempName);
        }
        WriteAll(fd.Get(), bytes, tempName);
        // The data must reach the disk before the rename; otherwise a crash could leave the target
        // name on an incomplete file.
        if (::fsync(fd.Get()) != 0) {
            RaiseErrno(QStringLiteral("Cannot flush"), tempName);
        }
        // Closed by hand because the destructor would ignore an error. Release comes first, so the
        // descriptor is not closed a second time.
        if (::close(fd.Release()) != 0) {
            RaiseErrno(QStringLiteral("Cannot close"), tempName);
        }
        if (::rename(temp.constData(), target.constData()) != 0) {
            RaiseErrno(QStringLiteral("Cannot replace"), FFileName);
        }
    } catch (const EIniFileError&) {
        ::unlink(temp.constData());
        throw;
    }
    const QByteArray folder = QFile::encodeName(QFileInfo(FFileName).absolutePath());
    TFd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) {
        ::fsync(dir.Get()); // makes the rename durable; a folder that cannot be opened is no failure
    }
}
