// Shared helpers of the application: record keys, secret-field encoding, lists, files, version, quoting.
#include "common/commonFunc.h"

#include <array>
#include <cassert>
#include <charconv>
#include <memory>
#include <optional>
#include <sodium.h>
#include <stdexcept>
#include <string>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include "common/IniFile.h"
#include "common/SecureText.h"
#include "common/ZentaVersion.h"
#include "common/uMessages.h"

namespace {

// Windows-1252 bytes 0x80 to 0x9F; the five bytes the code page leaves undefined map to the C1 controls
// of the same value, so that every byte has exactly one character and back.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QChar Cp1252ToChar(std::uint8_t byte)
{
    if (byte >= 0x80 && byte <= 0x9F) {
        return QChar(kCp1252High[byte - 0x80]);
    }
    return QChar(byte);
}

// False when the code page has no byte for c.
bool CharToCp1252(QChar c, std::uint8_t& byte)
{
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
        byte = static_cast<std::uint8_t>(u);
        return true;
    }
    for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
        if (kCp1252High[i] == u) {
            byte = static_cast<std::uint8_t>(0x80 + i);
            return true;
        }
    }
    return false;
}

// Bytes of a secret text for the time of one call, wiped on every path. The capacity is fixed up front,
// so the buffer never moves and leaves no unwiped copy behind.
class TClearBytes
{
public:
    explicit TClearBytes(std::size_t capacity)
        : FData(std::make_unique<char[]>(capacity + 1)), FCapacity(capacity + 1)
    {
    }
    ~TClearBytes() { sodium_memzero(FData.get(), FCapacity); }
    TClearBytes(const TClearBytes&) = delete;
    TClearBytes& operator=(const TClearBytes&) = delete;
    void Push(char byte)
    {
        assert(FSize < FCapacity);
        FData[FSize++] = byte;
    }
    [[nodiscard]] std::string_view View() const { return {FData.get(), FSize}; }

private:
    std::unique_ptr<char[]> FData;
    std::size_t FCapacity;
    std::size_t FSize = 0;
};

// Windows-1252 bytes of text into bytes; false when a character is not in the code page.
bool ToCp1252(const QString& text, TClearBytes& bytes)
{
    for (const QChar c : text) {
        std::uint8_t byte = 0;
        if (!CharToCp1252(c, byte)) {
            return false;
        }
        bytes.Push(static_cast<char>(byte));
    }
    return true;
}

QString FromCp1252(std::string_view bytes)
{
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char b : bytes) {
        text.append(Cp1252ToChar(static_cast<std::uint8_t>(b)));
    }
    return text;
}

bool HasUnpairedSurrogate(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            return true;
        }
    }
    return false;
}

void AppendEncoded(QString& out, std::string_view bytes)
{
    std::uint32_t bits = 0;
    int count = 0;
    for (const char b : bytes) {
        bits = (bits << 8) | static_cast<std::uint8_t>(b);
        count += 8;
        while (count >= 6) {
            count -= 6;
            out.append(QChar(kEncode64Alphabet[(bits >> count) & 0x3F]));
            bits &= (1u << count) - 1;
        }
    }
    if (count > 0) {
        out.append(QChar(kEncode64Alphabet[(bits << (6 - count)) & 0x3F]));
    }
}

constexpr std::array<std::int8_t, 128> MakeDecodeTable()
{
    std::array<std::int8_t, 128> table{};
    for (auto& v : table) {
        v = -1;
    }
    for (std::size_t i = 0; i < kEncode64Alphabet.size(); ++i) {
        table[static_cast<std::uint8_t>(kEncode64Alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

constexpr std::array<std::int8_t, 128> kDecodeTable = MakeDecodeTable();

static_assert(kEncode64Alphabet.size() == 64);
static_assert(kDecodeTable[static_cast<std::uint8_t>(kEncode64Utf8Marker)] == -1);
static_assert(kDecodeTable[' '] == -1 && kDecodeTable['\''] == -1 && kDecodeTable['"'] == -1);

[[noreturn]] void RaiseBadEncoding(const QString& detail)
{
    throw std::invalid_argument(("Invalid encoded text: " + detail).toStdString());
}

// Bytes of the alphabet characters in text[from, to) into bytes, of capacity (to - from) * 6 / 8.
void DecodeBytes(const QString& text, qsizetype from, qsizetype to, TClearBytes& bytes)
{
    std::uint32_t bits = 0;
    int count = 0;
    for (qsizetype i = from; i < to; ++i) {
        const char16_t u = text.at(i).unicode();
        const int v = u < kDecodeTable.size() ? kDecodeTable[u] : -1;
        if (v < 0) {
            RaiseBadEncoding(QStringLiteral("character U+%1 at position %2 is not part of the encoding")
                                 .arg(static_cast<unsigned>(u), 4, 16, QChar('0'))
                                 .arg(i + 1));
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.Push(static_cast<char>((bits >> count) & 0xFF));
            bits &= (1u << count) - 1;
        }
    }
    if (count == 6) { // a length of 4k + 1 characters: no encoder ends on a lone 6-bit group
        RaiseBadEncoding(QStringLiteral("its length %1 is cut short").arg(to - from));
    }
    if (bits != 0) {
        RaiseBadEncoding(QStringLiteral("its last character carries stray bits"));
    }
}

// Number of leading UTF-16 units of text[0, n) that do not split a surrogate pair.
qsizetype WholeChars(const QString& text, qsizetype n)
{
    if (n >= text.size()) {
        return text.size();
    }
    if (n > 0 && text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate()) {
        return n - 1;
    }
    return n;
}

// Files matching a path whose file-name part may hold the wild cards * and ?.
QFileInfoList MatchingFiles(const QString& pathOrPattern)
{
    const QFileInfo info(pathOrPattern);
    const QString name = info.fileName();
    if (name.isEmpty()) {
        return {};
    }
    if (!name.contains(QChar('*')) && !name.contains(QChar('?'))) {
        return info.isFile() ? QFileInfoList{info} : QFileInfoList{};
    }
    const QDir dir = info.dir();
    return dir.entryInfoList({name}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QString FreeTargetName(const QDir& dir, const QString& fileName)
{
    const QFileInfo info(fileName);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
        if (!dir.exists(candidate)) {
            return dir.filePath(candidate);
        }
    }
}

// Copies through a temporary file in the target's folder, so a failed copy leaves the old target intact.
bool CopyOneFile(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        return false;
    }
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly)) {
        return false;
    }
    constexpr qint64 kChunk = 1 << 16;
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(kChunk);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError) {
            target.cancelWriting();
            return false;
        }
        if (target.write(chunk) != chunk.size()) {
            target.cancelWriting();
            return false;
        }
    }
    return target.commit();
}

// Eats key and input-method events while it lives and counts them.
class TKeyEventEater : public QObject
{
public:
    int iCount = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
            ++iCount;
            return true;
        case QEvent::ShortcutOverride: // sent ahead of each key press; not an event of its own
            return true;
        default:
            return false;
        }
    }
};

} // namespace

QString cf_GetNewKeyAt(const QDateTime& when, const QString& name, const QString& prefix)
{
    if (!when.isValid()) {
        throw std::invalid_argument("No valid time for the record key");
    }
    // Day number: days since 30 December 1899, the time of day as the fraction; 15 significant digits.
    const QDate epoch(1899, 12, 30);
    const double dayNumber = static_cast<double>(epoch.daysTo(when.date())) +
                             static_cast<double>(when.time().msecsSinceStartOfDay()) / 86400000.0;
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), dayNumber,
                                         std::chars_format::general, 15);
    if (ec != std::errc()) {
        throw std::invalid_argument("The time of the record key cannot be written");
    }
    QString stamp;
    for (const char* p = buffer.data(); p != end; ++p) {
        if (*p != '.' && *p != ',' && *p != '/' && *p != ':' && *p != ' ') {
            stamp.append(QChar(*p));
        }
    }
    QString key = stamp.left(15);
    // The name's part: 8 characters alone (4638175_Administ), 5 behind a prefix.
    if (!name.trimmed().isEmpty()) {
        key += "_" + name.left(WholeChars(name, prefix.isEmpty() ? 8 : 5));
    }
    if (!prefix.isEmpty()) {
        key = prefix.left(WholeChars(prefix, 3)) + "_" + key;
    }
    return key;
}

QString cf_GetNewKey(const QString& name, const QString& prefix)
{
    try {
        return cf_GetNewKeyAt(QDateTime::currentDateTime(), name, prefix);
    } catch (const std::exception& e) {
        MsgErrorReport("cf_GetNewKey", "Es ist ein Fehler aufgetreten:\r\n" + QString::fromUtf8(e.what()));
        return {};
    }
}

QString cf_Encode64(const QString& plain)
{
    QString out;
    {
        TClearBytes bytes(static_cast<std::size_t>(plain.size()));
        if (ToCp1252(plain, bytes)) {
            out.reserve(static_cast<qsizetype>((bytes.View().size() * 8 + 5) / 6));
            AppendEncoded(out, bytes.View());
            return out;
        }
    }
    if (HasUnpairedSurrogate(plain)) {
        throw std::invalid_argument("The text to encode holds an unpaired surrogate");
    }
    QByteArray utf8 = plain.toUtf8();
    out.append(QChar(kEncode64Utf8Marker));
    AppendEncoded(out, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    sodium_memzero(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return out;
}

QString cf_Decode64(const QString& encoded)
{
    qsizetype to = encoded.size();
    while (to > 0 && encoded.at(to - 1) == QChar(' ')) {
        --to;
    }
    const bool utf8 = to > 0 && encoded.at(0) == QChar(kEncode64Utf8Marker);
    const qsizetype from = utf8 ? 1 : 0;
    TClearBytes bytes(static_cast<std::size_t>((to - from) * 6 / 8));
    DecodeBytes(encoded, from, to, bytes);
    if (!utf8) {
        return FromCp1252(bytes.View());
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text =
        decoder(QByteArrayView(bytes.View().data(), static_cast<qsizetype>(bytes.View().size())));
    if (decoder.hasError()) {
        RaiseBadEncoding(QStringLiteral("its UTF-8 bytes are invalid"));
    }
    return text;
}

std::int16_t cf_CountElements(const QString& text, const QString& separator)
{
    if (text.trimmed().isEmpty()) {
        return 0;
    }
    if (separator.isEmpty()) {
        return -1;
    }
    const qsizetype count = text.count(separator) + 1;
    return count > INT16_MAX ? std::int16_t{-1} : static_cast<std::int16_t>(count);
}

QString cf_GetElement(const QString& text, const QString& separator, int n)
{
    const QString error = QStringLiteral("error");
    if (n == 0) {
        MsgInfoBox(QString::fromUtf8("Elemente zählen bei 1 beginnen!"));
        return error;
    }
    const int count = cf_CountElements(text, separator);
    if (n < 0 || count < 0) {
        return error;
    }
    if (count < n) {
        return {};
    }
    // Start of element n: behind the (n-1)-th separator; its end: the n-th separator or the text's end.
    qsizetype start = 0;
    for (int i = 1; i < n; ++i) {
        start = text.indexOf(separator, start) + separator.size();
    }
    const qsizetype stop = text.indexOf(separator, start);
    return stop < 0 ? text.mid(start) : text.mid(start, stop - start);
}

bool cf_CopyFiles(const QString& source, const QString& destination, bool renameOnCollision)
{
    const QFileInfoList files = MatchingFiles(source);
    const QFileInfo target(destination);
    if (files.isEmpty() || destination.isEmpty() || (!target.isDir() && files.size() > 1)) {
        return false;
    }
    bool ok = true;
    for (const QFileInfo& file : files) {
        QString to = target.isDir() ? QDir(destination).filePath(file.fileName()) : destination;
        const QFileInfo toInfo(to);
        if (toInfo.exists() && renameOnCollision) {
            to = FreeTargetName(toInfo.dir(), toInfo.fileName());
        } else if (toInfo.exists() && toInfo.canonicalFilePath() == file.canonicalFilePath()) {
            continue; // copied onto itself: already there
        }
        ok = CopyOneFile(file.filePath(), to) && ok;
    }
    return ok;
}

bool cf_DeleteFiles(const QString& pathOrPattern)
{
    const QFileInfoList files = MatchingFiles(pathOrPattern);
    bool ok = !files.isEmpty();
    for (const QFileInfo& file : files) {
        ok = QFile::remove(file.filePath()) && ok;
    }
    return ok;
}

int cf_FlushKeyboard()
{
    TKeyEventEater eater;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return 0;
    }
    app->installEventFilter(&eater);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    app->removeEventFilter(&eater);
    return eater.iCount;
}

QString cf_GetFileVersion()
{
    QStringList parts = QString::fromLatin1(ZENTA_VERSION_TEXT).split(QChar('.'));
    while (parts.size() < 4) {
        parts.append(QStringLiteral("0"));
    }
    return parts.mid(0, 4).join(QChar('.'));
}

bool cf_SaveAsUnicodeBE(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return false;
    }
    file.close();

    // The same detection as the settings reader: a byte-order mark, else valid UTF-8, else Windows-1252.
    QString text = IniDecodeText(bytes, nullptr);
    // Lines end at CR LF, LF or CR; each is written back with CR LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
    const bool hasLines = !text.isEmpty();
    if (text.endsWith(QChar('\n'))) {
        text.chop(1);
    }
    QString out;
    if (hasLines) {
        out = text.split(QChar('\n')).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    }

    QSaveFile target(fileName);
    if (!target.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray encoded = IniEncodeText(out, TTextEncoding::teUtf16BE);
    if (target.write(encoded) != encoded.size()) {
        target.cancelWriting();
        return false;
    }
    return target.commit();
}

bool cf_IsBlank(const QString& text) noexcept
{
    for (const QChar c : text) {
        if (c.unicode() > 0x20 && !c.isSpace()) {
            return false;
        }
    }
    return true;
}

QString cf_QuotedStr(const QString& text)
{
    QString quoted = text;
    quoted.replace(QChar('\''), QStringLiteral("''"));
    return "'" + quoted + "'";
}

namespace {

constexpr unsigned long long kMPWOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr std::size_t kMPWMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;
static_assert(kMPWVerifierMaxLength + 1 == crypto_pwhash_STRBYTES);
static_assert(kEncode64Alphabet.find(kMPWVerifierMarker) == std::string_view::npos &&
              kMPWVerifierMarker != kEncode64Utf8Marker);

// The stored text without the blanks a fixed-length field pads it with.
QString StoredVerifier(const QString& stored)
{
    qsizetype to = stored.size();
    while (to > 0 && stored.at(to - 1) == QChar(' ')) {
        --to;
    }
    return stored.left(to);
}

// The current form as the zero-terminated ASCII text libsodium reads; nullopt when it cannot be one.
std::optional<std::array<char, crypto_pwhash_STRBYTES>> HashString(const QString& verifier)
{
    if (verifier.size() >= static_cast<qsizetype>(crypto_pwhash_STRBYTES)) {
        return std::nullopt;
    }
    std::array<char, crypto_pwhash_STRBYTES> text{};
    for (qsizetype i = 0; i < verifier.size(); ++i) {
        const char16_t c = verifier.at(i).unicode();
        if (c == 0 || c > 0x7E) {
            return std::nullopt;
        }
        text[static_cast<std::size_t>(i)] = static_cast<char>(c);
    }
    return text;
}

void EnsureSodium()
{
    if (sodium_init() < 0) {
        throw std::runtime_error("The cryptographic library cannot be initialised");
    }
}

} // namespace

QString cf_MakeMPWVerifier(const TSecureText& password)
{
    EnsureSodium();
    std::array<char, crypto_pwhash_STRBYTES> out{};
    if (crypto_pwhash_str(out.data(), password.View().data(), password.Size(), kMPWOpsLimit, kMPWMemLimit) !=
        0) {
        throw std::runtime_error("Not enough memory to make the master password verifier");
    }
    return QString::fromLatin1(out.data());
}

bool cf_CheckMPW(const QString& stored, const TSecureText& typed)
{
    const QString verifier = StoredVerifier(stored);
    if (verifier.isEmpty()) {
        return false;
    }
    if (verifier.at(0) == QChar(kMPWVerifierMarker)) {
        const auto text = HashString(verifier);
        EnsureSodium();
        return text && crypto_pwhash_str_verify(text->data(), typed.View().data(), typed.Size()) == 0;
    }
    QString plain = typed.ToString();
    QString encoded;
    try {
        encoded = cf_Encode64(plain);
    } catch (const std::invalid_argument&) {
        // not a text an earlier release could have stored
    }
    WipeString(plain);
    const bool same = encoded.size() == verifier.size() &&
                      sodium_memcmp(encoded.constData(), verifier.constData(),
                                    static_cast<std::size_t>(encoded.size()) * sizeof(QChar)) == 0;
    WipeString(encoded);
    return same;
}

bool cf_MPWNeedsUpgrade(const QString& stored)
{
    const QString verifier = StoredVerifier(stored);
    if (verifier.isEmpty() || verifier.at(0) != QChar(kMPWVerifierMarker)) {
        return true;
    }
    const auto text = HashString(verifier);
    EnsureSodium();
    return !text || crypto_pwhash_str_needs_rehash(text->data(), kMPWOpsLimit, kMPWMemLimit) != 0;
}

QString cf_GeneratePassword(int length, const TKeyCharClasses& classes)
{
    if (length < 0 || length > kKeyMaxLength) {
        throw std::invalid_argument("The password length must be between 0 and 50");
    }
    if (!classes.Any()) {
        throw std::invalid_argument("No character class chosen for the password");
    }
    if (sodium_init() < 0) {
        throw std::runtime_error("The random generator cannot be initialised");
    }
    std::string pool;
    for (char c = 33; c <= 126; ++c) {
        const bool digit = c >= '0' && c <= '9';
        const bool upper = c >= 'A' && c <= 'Z';
        const bool lower = c >= 'a' && c <= 'z';
        const bool sign = !digit && !upper && !lower;
        if ((digit && classes.bDigits) || (upper && classes.bUpperCase) || (lower && classes.bLowerCase) ||
            (sign && classes.bSpecialSigns)) {
            pool.push_back(c);
        }
    }
    QString password;
    password.reserve(length);
    for (int i = 0; i < length; ++i) {
        password.append(QChar(pool[randombytes_uniform(static_cast<std::uint32_t>(pool.size()))]));
    }
    return password;
}
