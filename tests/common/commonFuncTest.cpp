// Record keys, secret-field encoding, separator lists, quoting, version and the password generator.
#include "common/commonFunc.h"

#include <gtest/gtest.h>
#include <random>
#include <set>
#include <stdexcept>

#include <QDateTime>
#include <QRegularExpression>

#include "common/ZentaVersion.h"
#include "common/uMessages.h"
#include "support/MsgRecorder.h"

namespace {

// Day numbers count from 30 December 1899, so 46381 is 25 December 2026. The time of day is the
// fraction after the day: 18:00 is 0.75, which is why the keys below for that moment begin with
// 4638175.
QDateTime DayTime(int dayNumber, int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(QDate(1899, 12, 30).addDays(dayNumber), QTime(h, m, s, ms));
}

// Letters first, then digits, '+' and '/': index 0 is 'A', 26 'a', 52 '0', 63 '/'.
TEST(cf_Encode64, AlphabetHasNoBlankNoQuoteAndNoDuplicate)
{
    // The set drops duplicates, so 64 entries prove that the characters are all different.
    const std::set<char> chars(kEncode64Alphabet.begin(), kEncode64Alphabet.end());
    EXPECT_EQ(chars.size(), 64u);
    // None of these may be part of the alphabet: cf_Decode64 ignores blanks at the end, the marker
    // announces the UTF-8 form, and cf_QuotedStr would double a single quote and lengthen the
    // text.
    for (const char c : {' ', '\'', '"', kEncode64Utf8Marker}) {
        EXPECT_EQ(chars.count(c), 0u) << c;
    }
    for (const char c : chars) {
        EXPECT_TRUE(c > ' ' && c < 127) << c;
    }
}

// Each row is checked in both directions. Text that fits Windows-1252 is encoded from one byte per
// character; other text gets a leading '~' and is encoded from its UTF-8 bytes. There is no '='
// padding. For "Ω" the groups 51, 42 and 36 pick 'z', 'q' and 'k'.
TEST(cf_Encode64, KnownAnswers)
{
    struct Case
    {
        QString plain;
        const char* encoded;
    };
    // clang-format off
    const Case cases[] = {
        {"", ""},
        {"A", "QQ"},                      // 010000|01 -> 16, 010000 (zero fill)
        {"AB", "QUI"},                    // 010000|010100|0010 00
        {"ABC", "QUJD"},                  // 010000|010100|001001|000011
        {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
        {QString(QChar(0)), "AA"},
        {QString::fromUtf8("ä"), "5A"},   // 0xE4: 111001|00
        {QString::fromUtf8("ÿ"), "/w"},   // 0xFF: 111111|11
        {QString::fromUtf8("€"), "gA"},   // Windows-1252 0x80: 100000|00
        {QString::fromUtf8("Ω"), "~zqk"}, // not in Windows-1252: UTF-8 CE A9 = 110011|101010|1001 00
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(cf_Encode64(c.plain), QString::fromLatin1(c.encoded));
        EXPECT_EQ(cf_Decode64(QString::fromLatin1(c.encoded)), c.plain);
    }
}

// The expected size is 8n/6 rounded up: 1 byte takes 2 characters, 2 take 3, 3 take 4 and 4 take
// 6. The letter 'x' needs no marker, so nothing is added to that.
TEST(cf_Encode64, LengthIsEightBitsPerByteInSixBitCharacters)
{
    for (int length = 0; length <= 40; ++length) {
        const QString encoded = cf_Encode64(QString(length, QChar('x')));
        EXPECT_EQ(encoded.size(), (8 * length + 5) / 6) << length;
    }
}

TEST(cf_Encode64, RoundTripsEveryWindows1252CharacterWithoutMarker)
{
    // Every byte decodes to one character and that character encodes back to the same byte.
    std::set<char16_t> seen;
    for (int b = 0; b < 256; ++b) {
        QString encoded;
        // The byte is split by hand, so the test does not depend on cf_Encode64 for its input. The
        // upper six bits give the first character; the lower two, filled up with four zero bits,
        // give the second. For 0xE4 that is 57 and 0, hence "5A".
        const int hi = b >> 2;
        const int lo = (b & 3) << 4;
        encoded.append(QChar(kEncode64Alphabet[hi])).append(QChar(kEncode64Alphabet[lo]));
        const QString plain = cf_Decode64(encoded);
        // This has to stop the test, because at(0) below needs a character to read.
        ASSERT_EQ(plain.size(), 1) << b;
        seen.insert(plain.at(0).unicode());
        EXPECT_EQ(cf_Encode64(plain), encoded) << b;
    }
    // 256 different characters mean that no two bytes decode to the same one, so a stored byte is
    // never merged with another.
    EXPECT_EQ(seen.size(), 256u);
}

TEST(cf_Encode64, RoundTripsRandomUnicodeTexts)
{
    // The fixed seed repeats the same texts on each run of a build, so a failure can be
    // reproduced.
    std::mt19937 random(20261231);
    std::uniform_int_distribution<int> length(0, 60);
    // Both ranges start at 1, which leaves out the NUL character; KnownAnswers covers it with
    // "AA".
    std::uniform_int_distribution<char32_t> latin(1, 0xFF);
    std::uniform_int_distribution<char32_t> any(1, 0x10FFFF);
    std::uniform_int_distribution<int> pick(0, 3);
    for (int round = 0; round < 2000; ++round) {
        std::u32string codes;
        const int n = length(random);
        const bool onlyLatin = round % 2 == 0;
        for (int i = 0; i < n; ++i) {
            // In Latin rounds pick is not called at all. In the other rounds about one character
            // in four comes from the whole Unicode range, so many texts mix both kinds and need
            // the UTF-8 form.
            char32_t c = onlyLatin || pick(random) != 0 ? latin(random) : any(random);
            // A code point in the surrogate range is no character of its own and cf_Encode64
            // refuses it when unpaired, so U+FFFD takes its place.
            if (c >= 0xD800 && c <= 0xDFFF) {
                c = 0xFFFD;
            }
            codes.push_back(c);
        }
        const QString plain = QString::fromUcs4(codes.data(), static_cast<qsizetype>(codes.size()));
        const QString encoded = cf_Encode64(plain);
        ASSERT_EQ(cf_Decode64(encoded), plain) << plain.toStdString();
        // The marker may stand only at the very front. It is skipped here, and what follows must
        // come from the alphabet alone.
        for (const QChar c : encoded.mid(encoded.startsWith(QChar(kEncode64Utf8Marker)) ? 1 : 0)) {
            ASSERT_NE(kEncode64Alphabet.find(static_cast<char>(c.unicode())), std::string_view::npos);
        }
    }
}

TEST(cf_Encode64, RefusesUnpairedSurrogate)
{
    // U+D800 is the first half of a pair, but 'b' follows instead of a second half. Such text has
    // no valid UTF-8 form, so encoding has to throw rather than store something that cannot be
    // read back.
    const QChar lone[] = {QChar('a'), QChar(0xD800), QChar('b')};
    EXPECT_THROW((void)cf_Encode64(QString(lone, 3)), std::invalid_argument);
}

// A fixed-length field fills up short values with blanks. They are dropped in both forms, with and
// without the marker, and a field of nothing but blanks gives an empty text.
TEST(cf_Decode64, TrailingBlanksOfFixedLengthFieldsAreIgnored)
{
    EXPECT_EQ(cf_Decode64("QUJD    "), "ABC");
    EXPECT_EQ(cf_Decode64("~zqk "), QString::fromUtf8("Ω"));
    EXPECT_EQ(cf_Decode64("   "), "");
}

// Positions in the messages count from 1. "QU JD" has 5 characters, a length that is also reported
// as cut short, yet the blank is named: a foreign character takes precedence over the length. One
// character beyond a group of four carries only 6 bits, too few for a byte.
TEST(cf_Decode64, DamagedInputFailsWithClearMessage)
{
    struct Case
    {
        QString encoded;
        const char* messageEnd;
    };
    // clang-format off
    const Case cases[] = {
        {"Q", "its length 1 is cut short"},
        {"QUJDQ", "its length 5 is cut short"},
        {"QU JD", "character U+0020 at position 3 is not part of the encoding"},
        {"QU'D", "character U+0027 at position 3 is not part of the encoding"},
        {"Zg~", "character U+007e at position 3 is not part of the encoding"},
        {QString::fromUtf8("Zä"), "character U+00e4 at position 2 is not part of the encoding"},
        {"QR", "its last character carries stray bits"},     // 010000|010001: 4 bits left are 0001
        {"Zm9", "its last character carries stray bits"},
        {"~/w", "its UTF-8 bytes are invalid"},              // byte 0xFF
        {"~wIA", "its UTF-8 bytes are invalid"},             // C0 80: overlong NUL
        {"~7aCA", "its UTF-8 bytes are invalid"},            // ED A0 80: a surrogate
        {"~9JCAgA", "its UTF-8 bytes are invalid"},          // F4 90 80 80: above U+10FFFF
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded.toStdString());
        try {
            (void)cf_Decode64(c.encoded);
            // Reached only when nothing was thrown. It records the failure and lets the remaining
            // rows run.
            ADD_FAILURE() << "no failure";
        } catch (const std::invalid_argument& e) {
            const std::string message = e.what();
            // rfind with start position 0 can match only at the front, so this tests the common
            // beginning. The end is tested separately, which leaves the wording in between open.
            EXPECT_EQ(message.rfind("Invalid encoded text: ", 0), 0u) << message;
            EXPECT_TRUE(message.ends_with(c.messageEnd)) << message;
        }
    }
}

// Any text either decodes or fails with std::invalid_argument; what decodes encodes back to itself.
TEST(cf_Decode64, RandomInputDecodesCanonicallyOrFails)
{
    std::mt19937 random(7);
    // The 64 valid characters come first, followed by seven others: blank, marker, quotes and
    // further signs outside the alphabet. The index arithmetic below relies on this order.
    const QString chars = QString::fromLatin1(kEncode64Alphabet.data(), 64) + " ~'\"!." + QChar(0xE4);
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(chars.size()) - 1);
    int decoded = 0;
    for (int round = 0; round < 20000; ++round) {
        QString encoded;
        for (int i = length(random); i > 0; --i) {
            // Every third round may use all 71 characters. In the others the remainder by 64 folds
            // the indexes 64 to 70 back to 0 to 6, so only valid characters appear and enough
            // texts get past the character check.
            encoded.append(chars.at(pick(random) % (round % 3 == 0 ? chars.size() : 64)));
        }
        try {
            const QString plain = cf_Decode64(encoded);
            ++decoded;
            ASSERT_EQ(cf_Decode64(cf_Encode64(plain)), plain);
            // Only text without the marker is compared letter by letter. A marked text could hold
            // characters that Windows-1252 covers too, and those are encoded again without the
            // marker.
            if (!encoded.startsWith(QChar(kEncode64Utf8Marker))) {
                QString stored = encoded;
                while (stored.endsWith(QChar(' '))) {
                    stored.chop(1);
                }
                // Each plain text has just one unmarked spelling, apart from blanks at the end.
                // Stray bits would break this: "QR" must fail, since "A" is stored as "QQ".
                ASSERT_EQ(cf_Encode64(plain), stored) << encoded.toStdString();
            }
        } catch (const std::invalid_argument&) {
        }
    }
    // Guards against a run in which nearly everything fails and the checks above are hardly
    // reached.
    EXPECT_GT(decoded, 1000);
}

// A key is the day number with its fraction but without the decimal point, then '_' and the start
// of the name. A prefix goes in front, cut to 3 characters, and the name then shrinks from 8 to 5.
// The longest form is 3 + 1 + 15 + 1 + 5 = 25. A blank name also drops its '_', while blanks
// around a real name stay.
TEST(cf_GetNewKey, KeyLayout)
{
    struct Case
    {
        QDateTime when;
        QString name;
        QString prefix;
        QString key;
    };
    // The emoji takes two UTF-16 units, the 8th and 9th of the name. Cutting after 8 would leave
    // half a pair, so the key ends with "Adminis".
    const QString emojiName = QString::fromUtf8("Adminis\U0001F600x"); // the pair would be cut at 8
    // clang-format off
    const Case cases[] = {
        {DayTime(46381, 18, 0), "Administrator", "", "4638175_Administ"},
        {DayTime(46381, 0, 0), "Administrator", "", "46381_Administ"},
        {DayTime(46381, 18, 0), "Bob", "", "4638175_Bob"},
        {DayTime(46381, 18, 0), "   ", "", "4638175"},
        {DayTime(46381, 18, 0), "", "", "4638175"},
        {DayTime(46381, 18, 0), " Bob ", "", "4638175_ Bob "},
        {DayTime(46381, 6, 0), "Administrator", "PWX1", "PWX_4638125_Admin"},
        {DayTime(46381, 6, 0), "", "PW", "PW_4638125"},
        {DayTime(46381, 12, 0, 0, 1), "Bob", "", "463815000000116_Bob"},    // 46381.5000000116
        {DayTime(46381, 23, 59, 59, 999), "Bob", "", "463819999999884_Bob"},
        {DayTime(9, 18, 0), "Bob", "", "975_Bob"},
        {DayTime(46381, 18, 0), emojiName, "", "4638175_Adminis"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        const QString key = cf_GetNewKeyAt(c.when, c.name, c.prefix);
        EXPECT_EQ(key, c.key);
        EXPECT_LE(key.size(), 25);
    }
}

TEST(cf_GetNewKey, UsesTheCurrentLocalTime)
{
    // The clock is read on both sides of the call, because midnight may pass in between; the day
    // of either reading is accepted below.
    const QDateTime before = QDateTime::currentDateTime();
    const QString key = cf_GetNewKey("Administrator", "");
    const QDateTime after = QDateTime::currentDateTime();
    // At exactly midnight the fraction is missing and only the 5 day digits remain; otherwise up
    // to 10 more follow.
    ASSERT_TRUE(QRegularExpression("^\\d{5,15}_Administ$").match(key).hasMatch()) << key.toStdString();
    // The day number is that of the clock before or after the call.
    const QString day = key.left(5);
    EXPECT_TRUE(day == cf_GetNewKeyAt(before, "", "").left(5) ||
                day == cf_GetNewKeyAt(after, "", "").left(5));
}

TEST(cf_GetNewKey, InvalidTimeIsAFailure)
{
    // A default QDateTime is invalid and has no day number from which a key could be made.
    EXPECT_THROW((void)cf_GetNewKeyAt(QDateTime(), "Bob", ""), std::invalid_argument);
}

// Elements count from 1, and the count is the number of separators plus one, so "a..b" has an
// empty second element. Blank text has no elements. An index past the end gives an empty text,
// whereas a negative index or an empty separator gives "error".
TEST(cf_GetElement, SeparatorLists)
{
    struct Case
    {
        QString text;
        QString separator;
        int n;
        int count;
        QString element;
    };
    // clang-format off
    const Case cases[] = {
        {"1.2.3.4", ".", 1, 4, "1"}, {"1.2.3.4", ".", 2, 4, "2"}, {"1.2.3.4", ".", 3, 4, "3"},
        {"1.2.3.4", ".", 4, 4, "4"}, {"1.2.3.4", ".", 5, 4, ""},
        {"abc", ".", 1, 1, "abc"}, {"abc", ".", 2, 1, ""},
        {"a..b", ".", 2, 3, ""}, {"a..b", ".", 3, 3, "b"}, {".a", ".", 1, 2, ""},
        {"a::b::c", "::", 2, 3, "b"}, {"a::b::c", "::", 3, 3, "c"},
        {"  ", ".", 1, 0, ""}, {"", ".", 1, 0, ""},
        {"1.2", ".", -1, 2, "error"}, {"1.2", "", 1, -1, "error"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE((c.text + " n=" + QString::number(c.n)).toStdString());
        EXPECT_EQ(cf_CountElements(c.text, c.separator), c.count);
        EXPECT_EQ(cf_GetElement(c.text, c.separator, c.n), c.element);
    }
}

TEST(cf_GetElement, ElementZeroShowsInfoBox)
{
    const TMsgRecorder boxes;
    EXPECT_EQ(cf_GetElement("1.2.3", ".", 0), "error");
    // Stops the test if no box was recorded, since Calls[0] would then not exist.
    ASSERT_EQ(boxes.Calls.size(), 1u);
    EXPECT_EQ(boxes.Calls[0].kind, TMsgKind::mkInfo);
    EXPECT_EQ(boxes.Calls[0].text, QString::fromUtf8("Elemente zählen bei 1 beginnen!"));
}

TEST(cf_CountElements, CountThatDoesNotFit16BitsIsAFailure)
{
    // 32766 separators make 32767 elements, the largest signed 16-bit number. One separator more
    // makes 32768, which is answered with -1.
    EXPECT_EQ(cf_CountElements(QString(32766, QChar(';')), ";"), 32767);
    EXPECT_EQ(cf_CountElements(QString(32767, QChar(';')), ";"), -1);
}

// Each inner quote becomes two and one is added at either end, so a text of two quotes grows to
// six. In the last row the quote after x is doubled and therefore does not end the literal.
TEST(cf_QuotedStr, DoublesInnerQuotes)
{
    EXPECT_EQ(cf_QuotedStr(""), "''");
    EXPECT_EQ(cf_QuotedStr("it's"), "'it''s'");
    EXPECT_EQ(cf_QuotedStr("''"), "''''''");
    EXPECT_EQ(cf_QuotedStr("x'; DROP TABLE PW; --"), "'x''; DROP TABLE PW; --'");
}

TEST(cf_GetFileVersion, FourPartsFromTheBuild)
{
    EXPECT_EQ(cf_GetFileVersion(), QStringLiteral("%1.%2.%3.%4")
                                       .arg(ZENTA_VERSION_MAJOR)
                                       .arg(ZENTA_VERSION_MINOR)
                                       .arg(ZENTA_VERSION_PATCH)
                                       .arg(ZENTA_VERSION_TWEAK));
}

// Characters that cf_GeneratePassword may draw for a choice of classes.
std::set<QChar> Pool(const TKeyCharClasses& classes)
{
    std::set<QChar> pool;
    // 33 to 126 are the printable ASCII characters without the blank, 94 in all. What is neither
    // letter nor digit counts as a sign.
    for (char16_t c = 33; c <= 126; ++c) {
        const QChar ch(c);
        const bool sign = !ch.isLetterOrNumber();
        if ((ch.isDigit() && classes.bDigits) || (ch.isUpper() && classes.bUpperCase) ||
            (ch.isLower() && classes.bLowerCase) || (sign && classes.bSpecialSigns)) {
            pool.insert(ch);
        }
    }
    return pool;
}

TEST(cf_GeneratePassword, DrawsExactlyFromTheChosenClasses)
{
    // Empty braces leave all four classes switched on. With only the second member set the signs
    // remain: 94 less 10 digits and 52 letters is 32.
    EXPECT_EQ(Pool({}).size(), 94u);
    EXPECT_EQ(Pool({false, true, false, false}).size(), 32u);
    // The four bits run through every choice with at least one class. Mask 0 is left out because
    // there would be nothing to draw from; LengthBounds expects it to throw.
    for (int mask = 1; mask < 16; ++mask) {
        const TKeyCharClasses classes{(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0};
        SCOPED_TRACE(mask);
        const std::set<QChar> pool = Pool(classes);
        std::set<QChar> seen;
        // 2000 draws miss one of at most 94 characters with a chance below 1e-7.
        for (int i = 0; i < 40; ++i) {
            const QString password = cf_GeneratePassword(kKeyMaxLength, classes);
            ASSERT_EQ(password.size(), kKeyMaxLength);
            seen.insert(password.begin(), password.end());
        }
        // Equality works both ways: a character outside the pool fails, and so does one that is
        // never drawn.
        EXPECT_EQ(seen, pool);
    }
}

// Both ends are allowed: 0 gives an empty password and kKeyMaxLength is still accepted. One step
// beyond either end throws, and so does a choice without classes.
TEST(cf_GeneratePassword, LengthBounds)
{
    EXPECT_EQ(cf_GeneratePassword(0, {}), "");
    EXPECT_EQ(cf_GeneratePassword(1, {}).size(), 1);
    EXPECT_EQ(cf_GeneratePassword(12, {}).size(), 12);
    EXPECT_THROW((void)cf_GeneratePassword(-1, {}), std::invalid_argument);
    EXPECT_THROW((void)cf_GeneratePassword(kKeyMaxLength + 1, {}), std::invalid_argument);
    EXPECT_THROW((void)cf_GeneratePassword(12, {false, false, false, false}), std::invalid_argument);
}

// With 94 characters in 12 places, an accidental repeat among 100 passwords is practically
// impossible. A repeat would point to a generator that starts from the same state at each call.
TEST(cf_GeneratePassword, SuccessivePasswordsDiffer)
{
    std::set<QString> passwords;
    for (int i = 0; i < 100; ++i) {
        passwords.insert(cf_GeneratePassword(12, {}));
    }
    EXPECT_EQ(passwords.size(), 100u);
}

} // namespace

// Blank covers the null text, tab and line breaks, and also Unicode spaces such as the no-break
// space U+00A0 and the em space U+2003. One visible character is enough to make a text not blank.
TEST(cf_IsBlank, OnlyBlanksAndControlCharactersAreBlank)
{
    // clang-format off
    const std::pair<QString, bool> cases[] = {
        {QString(), true}, {QStringLiteral("   "), true}, {QStringLiteral("\t\r\n"), true},
        {QStringLiteral("\u00A0\u2003"), true}, {QStringLiteral(" a "), false}, {QStringLiteral("."), false},
        {QStringLiteral("\u00DF"), false},
    };
    // clang-format on
    for (const auto& [text, blank] : cases) {
        EXPECT_EQ(cf_IsBlank(text), blank) << text.toStdString();
    }
}
