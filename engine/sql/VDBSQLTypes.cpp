// SQL type names of column definitions and CAST, and the parse error helpers shared by the parser units.
#include "engine/sql/VDBSQLTypes.h"

#include <array>
#include <cctype>

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLexer.h"

namespace {

constexpr std::int32_t kErrTypeExpected = 30160;
constexpr std::int32_t kErrUnknownType = 30161;
constexpr std::int32_t kErrLengthParenthesis = 30162;
constexpr std::int32_t kErrLengthNumber = 30163;
constexpr std::int32_t kErrLengthClose = 30164;
constexpr std::int32_t kErrDecimalNumber = 30165;
constexpr std::int32_t kErrDecimalClose = 30166;
constexpr std::int32_t kErrLengthRange = 30167;

struct TTypeName
{
    std::string_view Name;
    std::string_view Row; // first name of the row
};

// Searched from the top; the first name that matches wins.
// clang-format off
constexpr std::array<TTypeName, 55> kTypeNames = {{
    {"CHAR", "CHAR"}, {"FIXEDCHAR", "CHAR"},
    {"STRING", "STRING"}, {"VARCHAR", "STRING"}, {"VARCHAR2", "STRING"},
    {"WIDECHAR", "WIDECHAR"}, {"FIXEDWIDECHAR", "WIDECHAR"},
    {"WIDESTRING", "WIDESTRING"}, {"WIDEVARCHAR", "WIDESTRING"},
    {"SIGNEDINT16", "SIGNEDINT16"}, {"SMALLINT", "SIGNEDINT16"},
    {"INTEGER", "INTEGER"}, {"SIGNEDINT32", "INTEGER"},
    {"SIGNEDINT64", "SIGNEDINT64"}, {"LARGEINT", "SIGNEDINT64"}, {"INT64", "SIGNEDINT64"},
    {"UNSIGNEDINT16", "UNSIGNEDINT16"}, {"WORD", "UNSIGNEDINT16"},
    {"SIGNEDINT8", "SIGNEDINT8"}, {"SHORTINT", "SIGNEDINT8"},
    {"UNSIGNEDINT8", "UNSIGNEDINT8"}, {"BYTE", "UNSIGNEDINT8"},
    {"UNSIGNEDINT32", "UNSIGNEDINT32"}, {"CARDINAL", "UNSIGNEDINT32"},
    {"AUTOINC", "AUTOINC"},
    {"AUTOINCSHORTINT", "AUTOINCSHORTINT"}, {"AUTOINCSMALLINT", "AUTOINCSMALLINT"},
    {"AUTOINCINTEGER", "AUTOINCINTEGER"}, {"AUTOINCLARGEINT", "AUTOINCLARGEINT"},
    {"AUTOINCBYTE", "AUTOINCBYTE"}, {"AUTOINCWORD", "AUTOINCWORD"}, {"AUTOINCCARDINAL", "AUTOINCCARDINAL"},
    {"FLOAT", "FLOAT"}, {"DOUBLE", "FLOAT"},
    {"SINGLE", "SINGLE"}, {"EXTENDED", "EXTENDED"},
    {"LOGICAL", "LOGICAL"}, {"BOOLEAN", "LOGICAL"}, {"BOOL", "LOGICAL"}, {"BIT", "LOGICAL"},
    {"CURRENCY", "CURRENCY"}, {"MONEY", "CURRENCY"},
    {"DATE", "DATE"}, {"TIME", "TIME"}, {"DATETIME", "DATETIME"}, {"TIMESTAMP", "TIMESTAMP"},
    {"BLOB", "BLOB"}, {"GRAPHIC", "GRAPHIC"},
    {"MEMO", "MEMO"}, {"CLOB", "MEMO"}, {"FORMATTEDMEMO", "FORMATTEDMEMO"},
    {"WIDEMEMO", "WIDEMEMO"}, {"WIDECLOB", "WIDEMEMO"},
    {"BYTES", "BYTES"}, {"VARBYTES", "VARBYTES"},
}};
// clang-format on

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        const char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

bool NeedsLength(std::string_view row)
{
    return row == "CHAR" || row == "STRING" || row == "WIDECHAR" || row == "WIDESTRING" || row == "BYTES" ||
           row == "VARBYTES";
}

// Reads "( integer" and returns the integer; the cursor ends after the integer.
std::int64_t ReadNumberAfterParenthesis(TVDBLexer& lexer, std::int32_t parenCode, std::int32_t numberCode)
{
    const TToken& open = lexer.GetCurrentToken();
    if (open.TokenType != TTokenType::tktLeftParenthesis) {
        VDBRaiseAtToken(parenCode, "'(' symbol expected, but '%s' found at line %d, column %d", open);
    }
    const TToken& number = lexer.GetNextToken();
    if (number.TokenType != TTokenType::tktInt || number.Text.size() > 9) {
        VDBRaiseAtToken(numberCode, "Decimal constant expected, but '%s' found at line %d, column %d",
                        number);
    }
    const std::int64_t value = std::stoll(number.Text);
    lexer.GetNextToken();
    return value;
}

} // namespace

TVDBAdvancedFieldType VDBAdvancedTypeOf(const TVDBSQLType& type)
{
    for (int a = 1; a < kVDBAdvancedFieldTypeCount; ++a) {
        const auto declared = static_cast<TVDBAdvancedFieldType>(a);
        if (VDBAdvancedFieldTypeName(declared) == type.Name) {
            return declared;
        }
    }
    return TVDBAdvancedFieldType::aftUnknown;
}

std::string_view VDBFindSQLTypeRow(std::string_view name) noexcept
{
    for (const TTypeName& t : kTypeNames) {
        if (EqualsNoCase(t.Name, name)) {
            return t.Row;
        }
    }
    return {};
}

TVDBSQLType VDBParseSQLType(TVDBLexer& lexer)
{
    const TToken& token = lexer.GetCurrentToken();
    if (token.TokenType != TTokenType::tktString && token.TokenType != TTokenType::tktReservedWord) {
        VDBRaiseAtToken(kErrTypeExpected, "Field type expected, but '%s' found at line %d, column %d", token);
    }
    TVDBSQLType type;
    const bool isDecimal = token.Is(TReservedWord::rwDECIMAL) || token.Is(TReservedWord::rwNUMERIC) ||
                           token.Is(TReservedWord::rwDEC);
    if (isDecimal) {
        type.Name = "INTEGER";
        if (lexer.GetNextToken().TokenType == TTokenType::tktLeftParenthesis) {
            const std::int64_t precision =
                ReadNumberAfterParenthesis(lexer, kErrLengthParenthesis, kErrDecimalNumber);
            std::int64_t scale = 0;
            if (lexer.GetCurrentToken().TokenType == TTokenType::tktComma) {
                const TToken& s = lexer.GetNextToken();
                if (s.TokenType != TTokenType::tktInt || s.Text.size() > 9) {
                    VDBRaiseAtToken(kErrDecimalNumber,
                                    "Decimal constant expected, but '%s' found at line %d, column %d", s);
                }
                scale = std::stoll(s.Text);
                lexer.GetNextToken();
            }
            if (lexer.GetCurrentToken().TokenType != TTokenType::tktRightParenthesis) {
                VDBRaiseAtToken(kErrDecimalClose, "')' symbol expected, but '%s' found at line %d, column %d",
                                lexer.GetCurrentToken());
            }
            lexer.GetNextToken();
            type.Name = scale > 0        ? "EXTENDED"
                        : precision <= 2 ? "SIGNEDINT8"
                        : precision <= 4 ? "SIGNEDINT16"
                        : precision <= 9 ? "INTEGER"
                                         : "SIGNEDINT64";
        }
        return type;
    }
    if (EqualsNoCase(token.Text, "GUID") && token.TokenType == TTokenType::tktString) {
        lexer.GetNextToken();
        type.Name = "CHAR";
        type.Length = 38;
        return type;
    }
    const std::string_view row = VDBFindSQLTypeRow(token.Text);
    if (row.empty()) {
        VDBRaiseAtToken(kErrUnknownType, "Unknown field type '%s' at line %d, column %d", token);
    }
    type.Name = std::string(row);
    lexer.GetNextToken();
    if (NeedsLength(row)) {
        const std::int64_t length =
            ReadNumberAfterParenthesis(lexer, kErrLengthParenthesis, kErrLengthNumber);
        if (length <= 0) {
            VDBRaiseAtToken(kErrLengthRange, "Error - size expected, but '%s' found at line %d, column %d",
                            lexer.TokenAt(lexer.GetCurrentTokenNo() - 1));
        }
        type.Length = static_cast<std::int32_t>(length);
        if (lexer.GetCurrentToken().TokenType != TTokenType::tktRightParenthesis) {
            VDBRaiseAtToken(kErrLengthClose, "')' symbol expected, but '%s' found at line %d, column %d",
                            lexer.GetCurrentToken());
        }
        lexer.GetNextToken();
    }
    return type;
}

std::string VDBTokenDisplay(const TToken& token)
{
    return token.Text;
}

void VDBRaiseAtToken(std::int32_t code, std::string_view text, const TToken& token)
{
    VDBRaise(code, text, {VDBTokenDisplay(token), token.LineNum, token.ColumnNum});
}

void VDBRaiseExpected(std::int32_t code,
                      std::string_view text,
                      std::string_view expected,
                      const TToken& token)
{
    VDBRaise(code, text, {expected, VDBTokenDisplay(token), token.LineNum, token.ColumnNum});
}

std::vector<std::string> VDBParseNameList(TVDBLexer& lexer,
                                          std::int32_t openCode,
                                          std::int32_t nameCode,
                                          std::int32_t separatorCode,
                                          bool allowKeyword)
{
    if (lexer.GetCurrentToken().TokenType != TTokenType::tktLeftParenthesis) {
        VDBRaiseExpected(openCode, "Token '%s' expected, but '%s' found at line %d, column %d", "(",
                         lexer.GetCurrentToken());
    }
    std::vector<std::string> names;
    for (;;) {
        const TToken& name = lexer.GetNextToken();
        if (!VDBIsIdentifier(name, allowKeyword)) {
            VDBRaiseAtToken(nameCode, "Field name expected, but '%s' found at line %d, column %d", name);
        }
        names.push_back(name.Text);
        const TToken& separator = lexer.GetNextToken();
        if (separator.TokenType == TTokenType::tktRightParenthesis) {
            lexer.GetNextToken();
            return names;
        }
        if (separator.TokenType != TTokenType::tktComma) {
            VDBRaiseAtToken(separatorCode, "')' or ',' symbol expected, but '%s' found at line %d, column %d",
                            separator);
        }
    }
}

bool VDBIsIdentifier(const TToken& token, bool allowKeyword) noexcept
{
    switch (token.TokenType) {
    case TTokenType::tktString:
        return !token.Text.empty() && (static_cast<unsigned char>(token.Text[0]) >= 0x80 ||
                                       std::isalpha(static_cast<unsigned char>(token.Text[0])) ||
                                       token.Text[0] == '_' || token.Text[0] == '#' || token.Text[0] == '@');
    case TTokenType::tktQuotedString:
    case TTokenType::tktBracketedString:
    case TTokenType::tktBackQuotedString:
        return !token.Text.empty();
    case TTokenType::tktReservedWord:
        return allowKeyword;
    default:
        return false;
    }
}

namespace {

constexpr std::int32_t kErrNestedTooDeeply = 30171;
constexpr int kMaxParseDepth = 400;
thread_local int gParseDepth = 0;

} // namespace

TVDBParseDepthGuard::~TVDBParseDepthGuard()
{
    gParseDepth -= FLevels;
}

void TVDBParseDepthGuard::Add(const TToken& token)
{
    if (gParseDepth >= kMaxParseDepth) {
        VDBRaise(kErrNestedTooDeeply, "Statement nested too deeply at line %d, column %d",
                 {token.LineNum, token.ColumnNum});
    }
    ++gParseDepth;
    ++FLevels;
}
