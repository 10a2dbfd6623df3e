// Master password verifiers, the secure text they take, and SQL literals read back by the engine's lexer.
#include <gtest/gtest.h>
#include <random>
#include <sodium.h>

#include <QLineEdit>

#include "common/SecureText.h"
#include "common/commonFunc.h"
#include "engine/sql/VDBLexer.h"

namespace {

// Checks that a password can be verified from its stored text and that SQL literals survive the
// lexer. Passwords go through Secret into TSecureText; cf_MakeMPWVerifier makes the stored text,
// cf_CheckMPW compares the two and cf_MPWNeedsUpgrade tells whether the stored text should be made
// anew. Stored texts have two accepted forms, Argon2id and the older cf_Encode64, told apart by
// their first character. The random tests use fixed seeds, so a failing round comes back on the
// next run.
TSecureText Secret(const QString& text)
{
    return TSecureText::FromString(text);
}

// A verifier made with other Argon2id limits than the program's.
QString VerifierWith(const QString& password, unsigned long long ops, std::size_t mem)
{
    // The bytes must be those that TSecureText holds, which are UTF-8, or text beyond ASCII would
    // not match.
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // libsodium draws the salt itself and returns non-zero when it cannot get the memory.
    EXPECT_EQ(
        crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()), ops, mem), 0);
    return QString::fromLatin1(out);
}

TEST(cf_MakeMPWVerifier, SaltedArgon2idThatFitsTheColumn)
{
    const QString first = cf_MakeMPWVerifier(Secret("Geheim 123"));
    const QString second = cf_MakeMPWVerifier(Secret("Geheim 123"));
    EXPECT_NE(first, second); // fresh salt each time
    EXPECT_TRUE(first.startsWith(QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$"))) << first.toStdString();
    // 31 characters of prefix, 22 for a 16-byte salt, a dollar sign and 43 for a 32-byte hash make
    // 97.
    EXPECT_EQ(first.size(), 97);
    EXPECT_LE(first.size(), kMPWVerifierMaxLength);
    EXPECT_EQ(first.at(0), QChar(kMPWVerifierMarker));
    for (const QChar c : first) {
        // With no blanks in the verifier, padding can be cut off its end without loss; with no
        // quotes, it needs no doubling in an SQL literal.
        EXPECT_TRUE(c.unicode() > 0x20 && c.unicode() < 0x7F && c != QChar('\'')) << first.toStdString();
    }
    EXPECT_FALSE(cf_MPWNeedsUpgrade(first));
}

// The first character of a verifier tells the forms apart: no older encoded text can begin with it.
TEST(cf_MakeMPWVerifier, MarkerNeverStartsAnEncodedText)
{
    EXPECT_EQ(kEncode64Alphabet.find(kMPWVerifierMarker), std::string_view::npos);
    EXPECT_NE(kMPWVerifierMarker, kEncode64Utf8Marker);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> length(1, 12);
    // The range ends well below the surrogates at 0xD800, so no half of a pair can turn up.
    std::uniform_int_distribution<int> unit(1, 0x2FFF); // Latin, Greek, symbols: both encodings
    for (int round = 0; round < 500; ++round) {
        QString plain;
        // The length is drawn once, at the start of the loop.
        for (int i = length(random); i > 0; --i) {
            plain.append(QChar(static_cast<char16_t>(unit(random))));
        }
        const QString encoded = cf_Encode64(plain);
        // Reading at(0) below needs at least one character.
        ASSERT_FALSE(encoded.isEmpty());
        ASSERT_NE(encoded.at(0), QChar(kMPWVerifierMarker)) << plain.toStdString();
    }
}

TEST(cf_CheckMPW, CurrentFormMatchesOnlyTheExactPassword)
{
    const QString password = QStringLiteral(" pässwörd ' \\ λ ");
    const QString stored = cf_MakeMPWVerifier(Secret(password));
    EXPECT_TRUE(cf_CheckMPW(stored, Secret(password)));
    EXPECT_TRUE(cf_CheckMPW(stored + QStringLiteral("      "), Secret(password))); // fixed-length padding
    // Outer blanks, case and the spelling of umlauts all count.
    for (const QString& wrong : {QStringLiteral("pässwörd ' \\ λ"), password.trimmed(), password.toUpper(),
                                 QStringLiteral(" passwoerd ' \\ λ "), QString()}) {
        EXPECT_FALSE(cf_CheckMPW(stored, Secret(wrong))) << wrong.toStdString();
    }
    // An empty password can be stored and matched too. Only padding of the stored text is ignored,
    // not a blank in the password given.
    const QString empty = cf_MakeMPWVerifier(Secret(QString()));
    EXPECT_TRUE(cf_CheckMPW(empty, Secret(QString())));
    EXPECT_FALSE(cf_CheckMPW(empty, Secret(QStringLiteral(" "))));
}

TEST(cf_CheckMPW, OlderEncodedFormIsReadAndMarkedForUpgrade)
{
    for (const QString& password : {QStringLiteral("Geheim"), QStringLiteral("mit Ümlaut und €"),
                                    QStringLiteral("Ελληνική"), QStringLiteral(" blanks ")}) {
        SCOPED_TRACE(password.toStdString());
        const QString stored = cf_Encode64(password);
        EXPECT_TRUE(cf_CheckMPW(stored, Secret(password)));
        EXPECT_TRUE(cf_CheckMPW(stored + QStringLiteral("   "), Secret(password)));
        EXPECT_FALSE(cf_CheckMPW(stored, Secret(password + QStringLiteral("x"))));
        // A password with outer blanks is tried without them, " blanks " as "blanks". The others
        // each hold a capital and are tried in lower case, "Geheim" as "geheim", so the text
        // always differs.
        EXPECT_FALSE(cf_CheckMPW(
            stored, Secret(password.trimmed() == password ? password.toLower() : password.trimmed())));
        EXPECT_TRUE(cf_MPWNeedsUpgrade(stored));
    }
}

TEST(cf_CheckMPW, DamagedOrForeignStoredTextsNeverMatch)
{
    // The salt takes positions 31 to 52, so the change at 40 leaves the format readable and only
    // the hash no longer fits.
    const QString good = cf_MakeMPWVerifier(Secret("pw"));
    // One character of the salt changed (never to itself).
    const QChar changed = good.at(40) == QChar('A') ? QChar('B') : QChar('A');
    // clang-format off
    const QString cases[] = {
        QString(), QStringLiteral("   "), QStringLiteral("$"), QStringLiteral("$argon2id$"),
        good.left(good.size() - 1), good.left(40) + changed + good.mid(41),
        QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$") + QString(200, QChar('A')),
        good + QStringLiteral("x"), QStringLiteral("$2y$10$abcdefghijklmnopqrstuv"),
        QString(good).replace(QStringLiteral("argon2id"), QStringLiteral("argon2íd")),
    };
    // clang-format on
    for (const QString& stored : cases) {
        // The password is the right one, so only the stored text can be the reason for the
        // refusal.
        EXPECT_FALSE(cf_CheckMPW(stored, Secret("pw"))) << stored.toStdString();
    }
}

TEST(cf_MPWNeedsUpgrade, WeakerLimitsAreUpgraded)
{
    const QString weak = VerifierWith("pw", crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN);
    // The limits are read from the stored text, so a weaker verifier still matches until it is
    // replaced.
    EXPECT_TRUE(cf_CheckMPW(weak, Secret("pw")));
    EXPECT_TRUE(cf_MPWNeedsUpgrade(weak));
    EXPECT_FALSE(cf_MPWNeedsUpgrade(cf_MakeMPWVerifier(Secret("pw"))));
}

TEST(TSecureText, TakesTheEditTextAndClearsTheEdit)
{
    QLineEdit edit;
    edit.setEchoMode(QLineEdit::Password);
    edit.setText(QStringLiteral("Mein Passwört"));
    const TSecureText taken = TSecureText::TakeFromEdit(edit);
    EXPECT_TRUE(edit.text().isEmpty());
    // In UTF-8 the ö takes two bytes, C3 B6.
    EXPECT_EQ(taken.View(), std::string_view("Mein Passw\xC3\xB6rt"));
    EXPECT_TRUE(taken.Equals(Secret("Mein Passwört")));
    EXPECT_FALSE(taken.Equals(Secret("Mein Passwort")));
    EXPECT_FALSE(taken.Equals(Secret("Mein Passwört ")));
    EXPECT_TRUE(TSecureText().Equals(Secret(QString())));
    EXPECT_TRUE(TSecureText().IsEmpty());
    TSecureText moved = TSecureText::FromString("abc");
    const TSecureText target = std::move(moved);
    EXPECT_EQ(target.ToString(), "abc");
}

TEST(WipeString, LeavesASharedTextToItsOtherOwner)
{
    QString shared = QStringLiteral("shared");
    // Qt strings share their characters until one of them is changed, so wiping them in place
    // would also destroy this copy.
    const QString other = shared;
    WipeString(shared);
    EXPECT_EQ(other, "shared"); // a text someone else holds is left to its owner
}

// Whatever a text holds, its literal comes back from the engine's lexer as exactly one string token with
// exactly that text, and the statement around it keeps its tokens.
TEST(cf_QuotedStr, LiteralsLexBackToTheExactText)
{
    // clang-format off
    const QString texts[] = {
        QString(), QStringLiteral("'"), QStringLiteral("''"), QStringLiteral("O'Neill"),
        QStringLiteral("x'; DROP TABLE PW; --"), QStringLiteral("' OR '1'='1"), QStringLiteral("\\"),
        QStringLiteral("C:\\Temp\\'"), QStringLiteral("end\\'"), QStringLiteral("line\r\nbreak\nand\rCR"),
        QStringLiteral("\t\x01\x1F\x7F tabs and controls"), QStringLiteral("\"double\" `back` [bracket]"),
        QStringLiteral("/* not a comment */ -- nor this // nor this"), QStringLiteral(":param :='x'"),
        QStringLiteral("Ελληνική äöüß €"), QStringLiteral("😀 emoji and 漢字"), QStringLiteral(";"),
        QStringLiteral("SELECT * FROM Options"), QStringLiteral("   "),
    };
    // clang-format on
    std::mt19937 random(11);
    std::vector<QString> all(std::begin(texts), std::end(texts));
    for (int round = 0; round < 300; ++round) {
        QString mixed;
        for (int i = 0; i < 4; ++i) {
            // Joining brings a quote or backslash at the end of one text up against the start of
            // the next, such as "end\'" before "''".
            mixed += texts[random() % std::size(texts)];
        }
        all.push_back(mixed);
    }
    for (const QString& text : all) {
        SCOPED_TRACE(text.toStdString());
        const QString literal = cf_QuotedStr(text);
        TVDBLexer lexer(("SELECT a FROM t WHERE x = " + literal + " AND y = 1").toStdString());
        ASSERT_TRUE(lexer.GetNextCommand());
        // Seven tokens before the literal, the literal at index 7 and the four of AND y = 1 make
        // 12.
        ASSERT_EQ(lexer.NumTokens(), 12);
        EXPECT_EQ(lexer.TokenAt(7).TokenType, TTokenType::tktQuotedString);
        EXPECT_EQ(lexer.TokenAt(7).Text, text.toStdString());
        EXPECT_EQ(lexer.TokenAt(11).Text, "1");
        // A semicolon inside the text must not start a second command.
        EXPECT_FALSE(lexer.GetNextCommand());
    }
}

} // namespace
