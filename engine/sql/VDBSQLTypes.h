// SQL type names of column definitions and CAST, and the parse error helpers shared by the parser units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/VDBVariant.h"

class TVDBLexer;
struct TToken;

// A type as written, reduced to its row of the type table: Name is the row's first name ("STRING" for
// VARCHAR; DECIMAL and NUMERIC map to the integer or EXTENDED rows, GUID to CHAR(38)).
struct TVDBSQLType
{
    std::string Name;
    std::int32_t Length = 0; // characters or bytes of the string and byte types, else 0
    [[nodiscard]] bool IsAutoInc() const noexcept { return Name.starts_with("AUTOINC"); }
};

// The declared type of a row of the type table.
[[nodiscard]] TVDBAdvancedFieldType VDBAdvancedTypeOf(const TVDBSQLType& type);

// Reads a type name with its optional length from the current token on; the cursor ends after it.
[[nodiscard]] TVDBSQLType VDBParseSQLType(TVDBLexer& lexer);
// The row of the type table that a name belongs to (its first name), or empty when none.
[[nodiscard]] std::string_view VDBFindSQLTypeRow(std::string_view name) noexcept;

// Raises with the given code; the message names the token's text, line and column.
[[noreturn]] void VDBRaiseAtToken(std::int32_t code, std::string_view text, const TToken& token);
// As above with an expected text first: "Token '%s' expected, but '%s' found at line %d, column %d".
[[noreturn]] void
VDBRaiseExpected(std::int32_t code, std::string_view text, std::string_view expected, const TToken& token);
// The token as written in a message: quoted texts with their quotes, keywords upper-case.
[[nodiscard]] std::string VDBTokenDisplay(const TToken& token);
// ( name { , name } ), from the "(" on; the cursor ends after ")". The codes are those of a missing "(",
// a token that is no name and a missing separator.
[[nodiscard]] std::vector<std::string> VDBParseNameList(TVDBLexer& lexer,
                                                        std::int32_t openCode,
                                                        std::int32_t nameCode,
                                                        std::int32_t separatorCode,
                                                        bool allowKeyword);
// An identifier: a word, a quoted, bracketed or back-quoted text, and, when allowed, a keyword.
[[nodiscard]] bool VDBIsIdentifier(const TToken& token, bool allowKeyword) noexcept;

// Bounds the nesting of what the parser builds (parentheses, operator chains, joins, subqueries), so
// that deep input fails with an error instead of exhausting the stack. Held on the parsing thread.
class TVDBParseDepthGuard
{
public:
    TVDBParseDepthGuard() = default;
    explicit TVDBParseDepthGuard(const TToken& token) { Add(token); }
    TVDBParseDepthGuard(const TVDBParseDepthGuard&) = delete;
    TVDBParseDepthGuard& operator=(const TVDBParseDepthGuard&) = delete;
    ~TVDBParseDepthGuard();
    // One more level, held until the guard ends; raises when the limit is passed.
    void Add(const TToken& token);

private:
    int FLevels = 0;
};
