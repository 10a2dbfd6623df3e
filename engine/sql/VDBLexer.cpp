// Lexer of the SQL dialect: cuts a script into commands and each command into tokens.
#include "engine/sql/VDBLexer.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <unicode/uchar.h>
#include <utility>

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBVariant.h"

namespace {

// Turns SQL script text into a token list, one command at a time. GetNextCommand scans the script
// from where the last call stopped, fills three parallel vectors (tokens, start offsets, end
// offsets) and resets the cursor that the lookup methods then move over that list. Unquoted words
// are matched to keywords through a checksum index that is sorted once and searched by halving;
// the same checksum is offered for whole UTF-8 names. The saving methods go back from tokens to
// source text through the stored offsets, so they depend on the script staying unchanged and on a
// command having been read first.
constexpr std::int32_t kErrMissingParenthesis = 30059;
constexpr std::int32_t kErrUnexpectedParenthesis = 30060;
constexpr std::int32_t kErrUnterminatedString = 30061;
constexpr std::int32_t kErrInvalidNumber = 30062;
constexpr std::int32_t kErrHexTooLong = 30063;
constexpr std::int32_t kErrInvalidExponent = 30064;

// clang-format off
constexpr std::array<std::string_view, kReservedWordCount> kReservedWordTexts = {
    "ABSOLUTE", "ACTION", "ADD", "ALL", "ALLOCATE", "ALTER", "AND", "ANY", "ARE", "AS", "ASC", "ASSERTION",
    "AT", "AUTHORIZATION", "AVG", "BEGIN", "BETWEEN", "BIT", "BIT_LENGTH", "BOTH", "BY", "CASCADE",
    "CASCADED", "CASE", "CAST", "CATALOG", "CHAR", "CHARACTER", "CHAR_LENGTH", "CHARACTER_LENGTH", "CHECK",
    "CLOSE", "COALESCE", "COLLATE", "COLLATION", "COLUMN", "COMMIT", "CONNECT", "CONNECTION", "CONSTRAINT",
    "CONSTRAINTS", "CONTINUE", "CONVERT", "CORRESPONDING", "COUNT", "CREATE", "CROSS", "CURRENT",
    "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR", "DATE", "DAY",
    "DEALLOCATE", "DEC", "DECIMAL", "DECLARE", "DEFAULT", "DEFERRABLE", "DEFERRED", "DELETE", "DESC",
    "DESCRIBE", "DESCRIPTOR", "DIAGNOSTICS", "DISCONNECT", "DISTINCT", "DOMAIN", "DOUBLE", "DROP", "ELSE",
    "END", "END-EXEC", "ESCAPE", "EXCEPT", "EXCEPTION", "EXEC", "EXECUTE", "EXISTS", "EXTERNAL", "EXTRACT",
    "FALSE", "FETCH", "FIRST", "FLOAT", "FOR", "FOREIGN", "FOUND", "FROM", "FULL", "GET", "GLOBAL", "GO",
    "GOTO", "GRANT", "GROUP", "HEX", "HAVING", "HOUR", "IDENTITY", "IF", "IMMEDIATE", "IN", "INDICATOR",
    "INITIALLY", "INNER", "INPUT", "INSENSITIVE", "INSERT", "INT", "INTEGER", "INTERSECT", "INTERVAL", "INTO",
    "IS", "ISNULL", "ISOLATION", "JOIN", "KEY", "LANGUAGE", "LAST", "LEADING", "LEFT", "LEVEL", "LIKE",
    "LOCAL", "LOWER", "MATCH", "MAX", "MEMORY", "MIME64", "MIN", "MINUS", "MINUTE", "MODULE", "MONTH",
    "NAMES", "NATIONAL", "NATURAL", "NCHAR", "NEXT", "NO", "NOFLUSH", "NOT", "NULL", "NULLIF", "NUMERIC",
    "OCTET_LENGTH", "OF", "ON", "ONLY", "OPEN", "OPTION", "OR", "ORDER", "OUTER", "OUTPUT", "OVERLAPS", "PAD",
    "PARTIAL", "POSITION", "PRECISION", "PREPARE", "PRESERVE", "PRIMARY", "PRIOR", "PRIVILEGES", "PROCEDURE",
    "PUBLIC", "READ", "REAL", "REFERENCES", "RELATIVE", "RESTRICT", "REVOKE", "RIGHT", "ROLLBACK", "ROWS",
    "SCHEMA", "SCROLL", "SECOND", "SECTION", "SELECT", "SESSION", "SESSION_USER", "SET", "SIZE", "SMALLINT",
    "SOME", "SPACE", "SQL", "SQLCODE", "SQLERROR", "SQLSTATE", "START", "SUBSTRING", "SUM", "SYSTEM_USER",
    "TABLE", "TEMPORARY", "THEN", "TIME", "TIMESTAMP", "TIMEZONE_HOUR", "TIMEZONE_MINUTE", "TO", "TOP",
    "TRAILING", "TRANSACTION", "TRANSLATE", "TRANSLATION", "TRIM", "TRUE", "UNION", "UNIQUE", "UNKNOWN",
    "UPDATE", "UPPER", "USAGE", "USER", "USING", "VALUE", "VALUES", "VARCHAR", "VARYING", "VIEW", "WHEN",
    "WHENEVER", "WHERE", "WITH", "WORK", "WRITE", "YEAR", "ZONE", "PASSWORD", "BLOBBLOCKSIZE",
    "BLOBCOMPRESSIONMODE", "BLOBCOMPRESSIONALGORITHM", "LASTAUTOINC", "MODIFY", "NEW", "INDEX", "NOCASE",
    "LTRIM", "RTRIM", "POS", "LENGTH", "SYSDATE", "NOW", "TOBLOB", "TODATE", "TOSTRING", "AUTOINDEXES",
    "NOAUTOINDEXES", "INCREMENT", "LASTVALUE", "MAXVALUE", "MINVALUE", "CYCLED", "NOMAXVALUE", "NOMINVALUE",
    "NOCYCLED", "INITIALVALUE", "RENAME", "QUARTER", "WEEKDAY", "DAYOFWEEK", "DAYNAME", "MONTHNAME",
    "MSECOND", "ABS", "CEILING", "CEIL", "FLOOR", "MOD", "POWER", "POW", "RANDOM", "RAND", "ROUND", "SIGN",
    "TRUNCATE", "TRUNC", "SHL", "SHR", "XOR", "DATABASE", "FILE", "PAGESIZE", "MAXSESSIONSCOUNT", "CUMSUM",
    "CUMPROD", "GROUP_CONCAT", "COMMENT", "TABLES", "FUNCTION", "VAR", "RESULT", "FIXEDCHAR", "VARCHAR2",
    "STRING", "WIDECHAR", "FIXEDWIDECHAR", "WIDESTRING", "WIDEVARCHAR", "SIGNEDINT16", "SIGNEDINT32",
    "SIGNEDINT64", "LARGEINT", "INT64", "UNSIGNEDINT16", "WORD", "SIGNEDINT8", "SHORTINT", "UNSIGNEDINT8",
    "BYTE", "UNSIGNEDINT32", "CARDINAL", "AUTOINC", "AUTOINCSHORTINT", "AUTOINCSMALLINT", "AUTOINCINTEGER",
    "AUTOINCLARGEINT", "AUTOINCBYTE", "AUTOINCWORD", "AUTOINCCARDINAL", "SINGLE", "EXTENDED", "LOGICAL",
    "BOOLEAN", "BOOL", "CURRENCY", "MONEY", "DATETIME", "BYTES", "VARBYTES", "GRAPHIC", "MEMO", "CLOB",
    "FORMATTEDMEMO", "WIDEMEMO", "WIDECLOB", "DATEADD", "DATEDIFF", "WEEK", "MILLISECOND", "FLUSH", "EMPTY",
    "IFNULL", "DAYOFYEAR", "ISOWEEK", "STDDEV", "STDEV", "CONCAT", "ASCII", "CHR", "REPEAT", "REPLACE", "EXP",
    "LOG", "LN", "LOG10", "COS", "SIN", "ACOS", "ASIN", "ATAN", "ATAN2", "COT", "TAN", "SQR", "SQRT",
    "SQUARE", "DEGREES", "RADIANS", "PI", "DIV",
};
// clang-format on

std::array<std::uint32_t, 256> MakeCRCTable()
{
    // Entry i is the CRC of the single byte i, found by shifting out its eight bits from the
    // lowest up. For i = 128 seven shifts leave 1, and the eighth drops that bit and yields
    // 0xEDB88320.
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        }
        table[i] = c;
    }
    return table;
}

// Filled during static initialisation, so a checksum asked for by another source file's static
// initialiser could still meet a table of zeros.
const std::array<std::uint32_t, 256> kCRCTable = MakeCRCTable();

void AddCRC(std::uint32_t& crc, std::uint8_t byte)
{
    crc = kCRCTable[(crc ^ byte) & 0xFFU] ^ (crc >> 8);
}

// Decodes one UTF-8 sequence at s[i]; a malformed byte stands for itself.
char32_t DecodeUTF8(std::string_view s, std::size_t& i)
{
    // Needs i < s.size() and moves i by at least one byte, so callers' loops end. The lead byte
    // gives the sequence length and its own payload bits, and each continuation byte adds six
    // more: C3 A9 starts as 3, then (3 << 6) | 0x29 gives 0xE9.
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    char32_t cp = b0;
    if (b0 >= 0xC0 && b0 < 0xE0) {
        extra = 1;
        cp = b0 & 0x1FU;
    } else if (b0 >= 0xE0 && b0 < 0xF0) {
        extra = 2;
        cp = b0 & 0x0FU;
    } else if (b0 >= 0xF0 && b0 < 0xF8) {
        extra = 3;
        cp = b0 & 0x07U;
    }
    // Covers ASCII, a stray continuation byte, a lead byte from 0xF8 up and a sequence cut off by
    // the end of the text. One byte is consumed in each case, so decoding resumes at the very next
    // one.
    if (extra == 0 || i + extra >= s.size()) {
        ++i;
        return b0;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        // Only the lead byte is given up here; the bytes after it are decoded afresh, so a valid
        // character behind a broken sequence is not lost.
        if ((b & 0xC0U) != 0x80U) {
            ++i;
            return b0;
        }
        cp = (cp << 6) | (b & 0x3FU);
    }
    i += extra + 1;
    return cp;
}

char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Pairs of checksum and keyword ordinal, in ascending checksum order. The ordinal serves both as
// index into kReservedWordTexts and as the TReservedWord value.
struct TKeywordIndex
{
    std::array<std::pair<std::uint32_t, std::uint16_t>, kReservedWordCount> Entries;
};

const TKeywordIndex& KeywordIndex()
{
    // Built on the first call; C++ makes the initialisation of a local static thread-safe, and
    // afterwards the index is only read.
    static const TKeywordIndex index = [] {
        TKeywordIndex result;
        for (std::size_t i = 0; i < kReservedWordCount; ++i) {
            // The position in the text list becomes the enum value, so kReservedWordTexts and
            // TReservedWord must keep the same order and length. A word inserted in just one of
            // them shifts the meaning of those behind it.
            result.Entries[i] = {VDBNameCRC(kReservedWordTexts[i]), static_cast<std::uint16_t>(i)};
        }
        std::stable_sort(result.Entries.begin(), result.Entries.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        return result;
    }();
    return index;
}

bool IsWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c)
{
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Characters that end any open word or number and start a token of their own.
bool IsDelimiter(char c)
{
    switch (c) {
    case '>':
    case '<':
    case '=':
    case '(':
    case ')':
    case ',':
    case '/':
    case '*':
    case ':':
    case '|':
    case ';':
    case '!':
    case '~':
    case '%':
    case '^':
    case '&':
        return true;
    default:
        return IsWhitespace(c);
    }
}

} // namespace

std::string_view VDBReservedWordText(TReservedWord word) noexcept
{
    // rwNone equals kReservedWordCount, so the range check is what turns it into the empty text.
    const auto i = static_cast<std::size_t>(word);
    return i < kReservedWordCount ? kReservedWordTexts[i] : std::string_view{};
}

std::uint32_t VDBNameCRC(std::string_view name)
{
    // Each character is upper-cased as a code point and then fed as UTF-16 units, low byte first:
    // "a" contributes the bytes 41 00. VDBFindReservedWord repeats this scheme for ASCII, and the
    // two must stay in step because the index is built with this function.
    std::uint32_t crc = 0;
    std::size_t i = 0;
    while (i < name.size()) {
        char32_t cp = DecodeUTF8(name, i);
        cp = static_cast<char32_t>(u_toupper(static_cast<UChar32>(cp)));
        auto addUnit = [&crc](std::uint32_t unit) {
            AddCRC(crc, static_cast<std::uint8_t>(unit & 0xFFU));
            AddCRC(crc, static_cast<std::uint8_t>(unit >> 8));
        };
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            // Characters beyond the 16-bit range count as a surrogate pair, which makes four bytes
            // of checksum input.
            const std::uint32_t v = cp - 0x10000;
            addUnit(0xD800U + (v >> 10));
            addUnit(0xDC00U + (v & 0x3FFU));
        } else {
            addUnit(static_cast<std::uint32_t>(cp) & 0xFFFFU);
        }
    }
    return crc;
}

TReservedWord VDBFindReservedWord(std::string_view word) noexcept
{
    // The longest keyword, BLOBCOMPRESSIONALGORITHM, has 24 characters, so the limit loses none
    // and spares long identifiers the checksum work. A keyword longer than 32 would need a higher
    // limit.
    if (word.empty() || word.size() > 32) {
        return TReservedWord::rwNone;
    }
    std::uint32_t crc = 0;
    for (const char c : word) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return TReservedWord::rwNone; // every keyword is ASCII
        }
        AddCRC(crc, static_cast<std::uint8_t>(AsciiUpper(c)));
        // The zero is the high byte of the UTF-16 unit; without it the sums would not match those
        // in the index.
        AddCRC(crc, 0);
    }
    const auto& entries = KeywordIndex().Entries;
    // Finds the first entry with this checksum; the loop below then walks through its equals,
    // since different words may share one sum.
    auto it = std::lower_bound(entries.begin(), entries.end(), crc,
                               [](const auto& e, std::uint32_t v) { return e.first < v; });
    for (; it != entries.end() && it->first == crc; ++it) {
        // A checksum hit is confirmed by the text, so that no other word can pose as a keyword.
        const std::string_view text = kReservedWordTexts[it->second];
        if (text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(),
                                                     [](char a, char b) { return a == AsciiUpper(b); })) {
            return static_cast<TReservedWord>(it->second);
        }
    }
    return TReservedWord::rwNone;
}

std::u16string VDBUTF8ToUTF16(std::string_view text)
{
    std::u16string out;
    // No character takes more UTF-16 units than it has UTF-8 bytes (four bytes make two units at
    // most), so the buffer does not grow while it is filled.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = DecodeUTF8(text, i);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            // Splits the 20 bits left after the subtraction into two halves of ten. U+1F600 leaves
            // 0xF600, whose halves 0x3D and 0x200 give D83D and DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

TVDBLexer::TVDBLexer(std::string script, const TVDBSQLParams* params)
    : FScript(std::move(script)), LParams(params)
{
}

bool TVDBLexer::GetNextCommand()
{
    // The three vectors are cleared and filled together, because an index into one must be valid
    // for the others. References to tokens of the previous command become invalid here.
    FTokens.clear();
    FTokenStarts.clear();
    FTokenEnds.clear();
    FCurrentTokenNo = 0;
    FSaving = false;
    // The counter starts at -1, so the first command has number 0. It also moves on for a call
    // that finds no token or raises.
    ++FCommandNo;
    FColumn = 1;

    const std::string_view s = FScript;
    // Count of open parentheses. It decides whether a ';' ends the command and is checked for
    // balance once the scan is over.
    int depth = 0;
    std::int32_t lastOpenLine = 0, lastOpenColumn = 0, lastCloseLine = 0, lastCloseColumn = 0;
    bool unterminated = false;
    std::int32_t quoteLine = 0, quoteColumn = 0;

    auto at = [&s](std::size_t i) { return i < s.size() ? s[i] : '\0'; };
    auto advance = [this, &s]() {
        // Needs FPos < s.size(). Every byte is consumed through here so that line and column stay
        // in step with the offset.
        const char c = s[FPos++];
        if (c == '\n') {
            ++FLine;
            // Columns count characters, not bytes: UTF-8 continuation bytes and CR do not move the
            // column, so a two-byte letter counts as one.
            FColumn = 1;
        } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0U) != 0x80U) {
            ++FColumn;
        }
    };
    auto raiseAt = [](std::int32_t code, std::string_view text, std::initializer_list<EVDBArg> args) {
        VDBRaise(code, text, args);
    };
    auto push = [this](TToken&& token, std::size_t start) {
        // The value is copied into the token while the command is being read, so a later change to
        // the parameter list does not reach tokens already made. A name absent from the list still
        // gets a value object, holding a default variant; without a list the pointer stays null.
        if (token.TokenType == TTokenType::tktParameter && LParams != nullptr) {
            const TVDBSQLParam* param = LParams->Find(VDBUTF8ToUTF16(token.Text));
            token.ParamValue =
                std::make_shared<const TVDBVariant>(param != nullptr ? param->Value() : TVDBVariant());
        }
        FTokens.push_back(std::move(token));
        FTokenStarts.push_back(start);
        // The end offset is the current position, so push must run after the token's last
        // character, closing quote included, has been consumed.
        FTokenEnds.push_back(FPos);
    };
    // Reads quoted text after the opening character up to its closing one; a doubled closing
    // character stands for itself.
    auto readQuoted = [&](char closing, std::string& text) {
        while (FPos < s.size()) {
            const char c = s[FPos];
            if (c == closing) {
                // For 'it''s' the first quote of the pair is followed by another, so one quote is
                // added, both are skipped and the text becomes it's.
                if (at(FPos + 1) == closing) {
                    text += closing;
                    advance();
                    advance();
                    continue;
                }
                advance();
                return true;
            }
            text += c;
            advance();
        }
        // The end of the script was reached without a closing character, so FPos is now s.size().
        return false;
    };
    auto readWord = [&](std::string& text) {
        while (FPos < s.size()) {
            const char c = s[FPos];
            // '.', '+' and '-' are not in IsDelimiter because they may occur inside a number, but
            // they do end a word: a.b gives three tokens and a-1 does too. Quote characters do not
            // end a word.
            if (IsDelimiter(c) || c == '.' || c == '+' || c == '-') {
                break;
            }
            text += c;
            advance();
        }
    };
    auto startsComment = [&](std::size_t i) {
        return (s[i] == '-' && at(i + 1) == '-') || (s[i] == '/' && (at(i + 1) == '/' || at(i + 1) == '*'));
    };

    // Each pass either skips a blank, a comment or a ';', or adds one token; a failed quote or an
    // invalid number leaves the loop.
    while (FPos < s.size() && !unterminated) {
        const char c = s[FPos];
        if (IsWhitespace(c)) {
            advance();
            continue;
        }
        if (c == ';') {
            advance();
            // Inside parentheses a ';' is dropped and the command goes on; otherwise it ends the
            // command, and FPos already stands behind it for the next call.
            if (depth <= 0) {
                break;
            }
            continue;
        }
        if (startsComment(FPos)) {
            if (s[FPos + 1] == '*') {
                advance();
                advance();
                while (FPos < s.size() && !(s[FPos] == '*' && at(FPos + 1) == '/')) {
                    advance();
                }
                if (FPos < s.size()) {
                    advance();
                    advance();
                }
            } else {
                while (FPos < s.size() && s[FPos] != '\n') {
                    advance();
                }
                if (FPos < s.size()) {
                    advance();
                }
            }
            continue;
        }

        const std::size_t start = FPos;
        TToken token;
        token.LineNum = FLine;
        token.ColumnNum = FColumn;

        // These tokens are not looked up as keywords, so "select" in quotes keeps rwNone. Single
        // and double quotes give the same token type, while back quotes and brackets have their
        // own.
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            token.TokenType = c == '`'   ? TTokenType::tktBackQuotedString
                              : c == '[' ? TTokenType::tktBracketedString
                                         : TTokenType::tktQuotedString;
            advance();
            if (!readQuoted(c == '[' ? ']' : c, token.Text)) {
                unterminated = true;
                quoteLine = token.LineNum;
                quoteColumn = token.ColumnNum;
                break;
            }
            push(std::move(token), start);
            continue;
        }

        if (c == ':') {
            advance();
            // Blanks are allowed after the colon, so ": =" is an assignment just like ":=", and ":
            // name" is a parameter called name.
            while (FPos < s.size() && IsWhitespace(s[FPos])) {
                advance();
            }
            if (at(FPos) == '=') {
                advance();
                token.TokenType = TTokenType::tktAssign;
                token.Text = ":=";
                push(std::move(token), start);
                continue;
            }
            token.TokenType = TTokenType::tktParameter;
            token.Parameter = true;
            const char q = at(FPos);
            if (q == '\'' || q == '"' || q == '`') {
                // An unterminated parameter name is reported at its opening quote, not at the
                // colon.
                const std::int32_t line = FLine, column = FColumn;
                advance();
                if (!readQuoted(q, token.Text)) {
                    unterminated = true;
                    quoteLine = line;
                    quoteColumn = column;
                    break;
                }
            } else {
                readWord(token.Text);
            }
            push(std::move(token), start);
            continue;
        }

        // A dot starts a number only when a digit follows directly, so .5 is a float; other dots
        // become tktDot further down.
        const bool dotNumber = c == '.' && IsDigit(at(FPos + 1));
        if (IsDigit(c) || c == '$' || dotNumber) {
            bool hex = c == '$';
            if (hex) {
                advance();
            }
            std::string text;
            std::int32_t badLine = 0, badColumn = 0;
            char badChar = 0;
            while (FPos < s.size()) {
                const char d = s[FPos];
                if (IsDelimiter(d)) {
                    break;
                }
                if (d == '+' || d == '-') {
                    // A sign belongs to the number only right after the exponent letter: 1e-3 is
                    // one token, while 1-3 gives three. In hexadecimal E is a digit, so $E-3 ends
                    // at the sign. A "--" after the letter starts a comment and ends the number as
                    // well.
                    const char prev = text.empty() ? '\0' : text.back();
                    if (hex || (prev != 'E' && prev != 'e') || startsComment(FPos)) {
                        break;
                    }
                } else if (d == 'x' && !hex) {
                    // The digits read so far are the prefix and are thrown away: for 0x1F the "0"
                    // is cleared, "1F" is collected and the token text becomes 31.
                    hex = true;
                    text.clear();
                    advance();
                    // Letters A to F pass this test even in a decimal number, since the x may
                    // still be to come; the grammar check after the loop rejects those that do not
                    // fit.
                    continue;
                } else if (!(IsHexDigit(d) || d == '.')) {
                    raiseAt(kErrInvalidNumber, "Invalid numeric symbol '%s' at line %d, column %d",
                            {std::string(1, d), FLine, FColumn});
                }
                // Only '.' can get here in a hexadecimal number, as other foreign characters have
                // ended the loop or raised. Its first position is kept and reported after the
                // loop.
                if (badChar == 0 && hex && !IsHexDigit(d)) {
                    badChar = d;
                    badLine = FLine;
                    badColumn = FColumn;
                }
                text += d;
                advance();
            }
            if (hex) {
                if (badChar != 0) {
                    raiseAt(kErrInvalidNumber, "Invalid numeric symbol '%s' at line %d, column %d",
                            {std::string(1, badChar), badLine, badColumn});
                }
                // Sixteen digits fill 64 bits exactly, so the conversion below cannot overflow.
                // Leading zeros count towards the limit, and a prefix without digits is refused
                // too.
                if (text.empty() || text.size() > 16) {
                    raiseAt(kErrHexTooLong, "Invalid numeric symbol '%s' at line %d, column %d",
                            {std::string(s.substr(start, FPos - start)), token.LineNum, token.ColumnNum});
                }
                std::uint64_t value = 0;
                for (const char d : text) {
                    value = value * 16 +
                            static_cast<std::uint64_t>(IsDigit(d) ? d - '0' : (AsciiUpper(d) - 'A' + 10));
                }
                token.TokenType = TTokenType::tktInt;
                // The text is rewritten in decimal as a signed value, so readers of the token need
                // not know about hexadecimal: $10 becomes 16 and $FFFFFFFFFFFFFFFF becomes -1.
                token.Text = std::to_string(static_cast<std::int64_t>(value));
            } else {
                // digits [ . digits ] [ (E|e) [+|-] digits ], at least one digit before the exponent
                std::size_t i = 0, mantissa = 0;
                bool isFloat = false;
                while (i < text.size() && IsDigit(text[i])) {
                    ++i;
                    ++mantissa;
                }
                if (i < text.size() && text[i] == '.') {
                    isFloat = true;
                    ++i;
                    while (i < text.size() && IsDigit(text[i])) {
                        ++i;
                        ++mantissa;
                    }
                }
                if (mantissa > 0 && i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
                    isFloat = true;
                    ++i;
                    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
                        ++i;
                    }
                    const std::size_t expStart = i;
                    while (i < text.size() && IsDigit(text[i])) {
                        ++i;
                    }
                    // Reached when the text stops straight after the letter or its sign, as in 1e
                    // or 1e+. If another character follows instead, as in 1e+a, the check below
                    // reports that character.
                    if (i == expStart && i == text.size()) {
                        raiseAt(kErrInvalidExponent, "Invalid numeric symbol '%s' at line %d, column %d",
                                {text, token.LineNum, token.ColumnNum});
                    }
                }
                // Anything the grammar did not consume is an error. For 12ab starting in column 5,
                // i stops at 2, so 'a' is reported in column 7.
                if (i < text.size()) {
                    // Column of the offending character: the text is ASCII from the token start.
                    raiseAt(kErrInvalidNumber, "Invalid numeric symbol '%s' at line %d, column %d",
                            {std::string(1, text[i]), token.LineNum,
                             token.ColumnNum + static_cast<std::int32_t>(i)});
                }
                // A decimal point or an exponent makes it a float, so 5. and 1e3 are floats too.
                // The spelling is kept and the size of the value is not checked here.
                token.TokenType = isFloat ? TTokenType::tktFloat : TTokenType::tktInt;
                token.Text = std::move(text);
            }
            push(std::move(token), start);
            continue;
        }

        // The character is consumed before the switch, so at(FPos) below sees the one after it.
        advance();
        switch (c) {
        case '(':
            token.TokenType = TTokenType::tktLeftParenthesis;
            token.Text = "(";
            ++depth;
            lastOpenLine = token.LineNum;
            lastOpenColumn = token.ColumnNum;
            break;
        case ')':
            token.TokenType = TTokenType::tktRightParenthesis;
            token.Text = ")";
            --depth;
            lastCloseLine = token.LineNum;
            lastCloseColumn = token.ColumnNum;
            break;
        case ',':
            token.TokenType = TTokenType::tktComma;
            token.Text = ",";
            break;
        case '.':
            token.TokenType = TTokenType::tktDot;
            token.Text = ".";
            break;
        case '!':
        case '<':
        case '>':
        case '=':
        case '|':
        case '&': {
            token.TokenType = TTokenType::tktString;
            token.Text = std::string(1, c);
            const char n = at(FPos);
            // At most two characters are joined, and only when adjacent: "<=", "<>", "!=", "==",
            // "||", "&&", "<<" and ">>" are single tokens, but "< =" is two and "!!" is two.
            const bool pair = (c == '!' && n == '=') || (c == '<' && (n == '=' || n == '>' || n == '<')) ||
                              (c == '>' && (n == '=' || n == '>')) || (c != '!' && n == c);
            if (pair) {
                token.Text += n;
                advance();
            }
            break;
        }
        case '~':
        case '-':
        case '+':
        case '*':
        case '/':
        case '%':
        case '^':
            token.TokenType = TTokenType::tktString;
            token.Text = std::string(1, c);
            break;
        default:
            token.TokenType = TTokenType::tktString;
            token.Text = std::string(1, c);
            // The first character is already in the text, so the token is never empty, even when
            // that character has no meaning of its own.
            readWord(token.Text);
            token.ReservedWord = VDBFindReservedWord(token.Text);
            if (token.ReservedWord != TReservedWord::rwNone) {
                token.TokenType = TTokenType::tktReservedWord;
            }
            break;
        }
        push(std::move(token), start);
    }

    // Parenthesis errors come before the one for an unterminated string, so a command with both
    // reports the parenthesis. The position given is that of the last '(' read, not necessarily
    // the one left open.
    if (depth > 0) {
        VDBRaise(kErrMissingParenthesis, "Missing symbol ')' at line %d, column %d",
                 {lastOpenLine, lastOpenColumn});
    }
    if (depth < 0) {
        VDBRaise(kErrUnexpectedParenthesis, "Unexpected symbol ')' found at line %d, column %d",
                 {lastCloseLine, lastCloseColumn});
    }
    if (unterminated) {
        // With the position at the end of the script, a further call finds no tokens and returns
        // false.
        FPos = s.size();
        VDBRaise(kErrUnterminatedString, "Unterminated string at line %d, column %d",
                 {quoteLine, quoteColumn});
    }
    // Lies behind the ';' that ended the command, or behind trailing blanks and comments if the
    // script ended first.
    FCommandEnd = FPos;
    FEndToken = TToken{};
    FEndToken.LineNum = FLine;
    FEndToken.ColumnNum = FColumn;
    return !FTokens.empty();
}

const TToken& TVDBLexer::GetCurrentToken() const noexcept
{
    return TokenAt(FCurrentTokenNo);
}

const TToken& TVDBLexer::GetNextToken() noexcept
{
    // The cursor may rest on NumTokens(), one past the last token, but goes no further; repeated
    // calls there keep returning the end token.
    if (FCurrentTokenNo < NumTokens()) {
        ++FCurrentTokenNo;
    }
    return GetCurrentToken();
}

const TToken& TVDBLexer::LookNextToken() const noexcept
{
    return TokenAt(FCurrentTokenNo + 1);
}

const TToken& TVDBLexer::SetCurrentTokenNo(int no) noexcept
{
    // Accepts the end position as well, so a parser can store GetCurrentTokenNo, read ahead and
    // come back from anywhere.
    FCurrentTokenNo = std::clamp(no, 0, NumTokens());
    return GetCurrentToken();
}

const TToken& TVDBLexer::TokenAt(int no) const noexcept
{
    // Any number out of range, negative ones included, yields the end token, so lookahead needs no
    // bounds check by the caller.
    return no >= 0 && no < NumTokens() ? FTokens[static_cast<std::size_t>(no)] : FEndToken;
}

void TVDBLexer::StartSaveScript()
{
    FSaving = true;
    // Saving starts at the first character of the current token, its opening quote or colon
    // included.
    FSaveStart =
        FCurrentTokenNo < NumTokens() ? FTokenStarts[static_cast<std::size_t>(FCurrentTokenNo)] : FCommandEnd;
}

std::string TVDBLexer::StopSaveScript()
{
    if (!FSaving) {
        return {};
    }
    FSaving = false;
    // The current token itself is left out: the text ends behind the token before it. For "AB
    // CD;EF" saved from AB, a cursor on CD gives "AB", and a cursor past CD gives "AB CD;".
    std::size_t end = FCommandEnd;
    if (FCurrentTokenNo < NumTokens()) {
        end = FCurrentTokenNo > 0 ? FTokenEnds[static_cast<std::size_t>(FCurrentTokenNo - 1)] : FSaveStart;
    } else if (!FTokenEnds.empty()) {
        end = FTokenEnds.back();
    }
    // If the cursor was moved back before the start of saving, the end would lie before the start
    // and the unsigned length in substr would wrap to a huge number.
    end = std::max(end, FSaveStart);
    if (end < FScript.size() && FScript[end] == ';') {
        ++end;
        if (end < FScript.size() && FScript[end] == '\r') {
            ++end;
        }
    }
    return FScript.substr(FSaveStart, end - FSaveStart);
}

bool TVDBLexer::VDBIsBoooleanOperator() const noexcept
{
    const TToken& t = GetCurrentToken();
    if (t.TokenType == TTokenType::tktString) {
        // Other operators such as "+", "||" and "<<" are tktString tokens as well, so the text has
        // to be compared.
        static constexpr std::array<std::string_view, 8> kOps = {">", "<", "=", "==", "<>", "!=", ">=", "<="};
        return std::find(kOps.begin(), kOps.end(), t.Text) != kOps.end();
    }
    // NOT counts only when LIKE follows; the lookahead leaves the cursor on NOT.
    return t.Is(TReservedWord::rwAND) || t.Is(TReservedWord::rwBETWEEN) || t.Is(TReservedWord::rwIN) ||
           t.Is(TReservedWord::rwIS) || t.Is(TReservedWord::rwLIKE) || t.Is(TReservedWord::rwOR) ||
           (t.Is(TReservedWord::rwNOT) && LookNextToken().Is(TReservedWord::rwLIKE));
}
