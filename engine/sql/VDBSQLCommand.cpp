// Statement objects of queries and data modification, parsed from one command of the lexer.
#include "engine/sql/VDBSQLCommand.h"

#include <algorithm>

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLexer.h"
#include "engine/sql/VDBSQLProcessor.h"

namespace {

// Turns the tokens of one SQL command into statement objects by recursive descent, and prints
// those objects back as text with the nesting made explicit. The lexer's current token is the
// state the steps share: a step begins on its own first token and usually leaves the lexer on the
// first token it did not use, where the next step goes on. A query becomes a tree of set operators
// with SELECTs as leaves. INSERT holds values or such a query, while UPDATE and DELETE hold an
// inner SELECT over their target that takes in the rest of the statement.
constexpr std::int32_t kErrIntegerExpected = 30200;
constexpr std::int32_t kErrPseudonymExpected = 30201;
constexpr std::int32_t kErrFromExpected = 30202;
constexpr std::int32_t kErrIntoAfterFrom = 30203;
constexpr std::int32_t kErrGroupByExpected = 30204;
constexpr std::int32_t kErrGroupField = 30205;
constexpr std::int32_t kErrOrderByExpected = 30206;
constexpr std::int32_t kErrSortSpec = 30207;
constexpr std::int32_t kErrSortColumn = 30208;
constexpr std::int32_t kErrTableName = 30209;
constexpr std::int32_t kErrJoinExpected = 30210;
constexpr std::int32_t kErrUsingOpen = 30211;
constexpr std::int32_t kErrUsingField = 30212;
constexpr std::int32_t kErrUsingClose = 30213;
constexpr std::int32_t kErrTableRefClose = 30214;
constexpr std::int32_t kErrSubQueryFromClose = 30215;
// Besides being raised, this code is tested in CheckSubQueryText to recognise an error that has
// already been worded for a subquery.
constexpr std::int32_t kErrSubQueryInvalid = 30216;
constexpr std::int32_t kErrTablesExpected = 30217;
constexpr std::int32_t kErrQueryClose = 30218;
constexpr std::int32_t kErrCorrespondingBy = 30219;
constexpr std::int32_t kErrCorrespondingField = 30220;
constexpr std::int32_t kErrSelectExpected = 30221;
constexpr std::int32_t kErrInsertInto = 30222;
constexpr std::int32_t kErrInsertField = 30223;
constexpr std::int32_t kErrInsertFieldSep = 30224;
constexpr std::int32_t kErrInsertValuesOpen = 30225;
constexpr std::int32_t kErrInsertValueEmpty = 30226;
constexpr std::int32_t kErrInsertValueSep = 30227;
constexpr std::int32_t kErrInsertValues = 30228;
constexpr std::int32_t kErrUpdateSet = 30229;
constexpr std::int32_t kErrUpdateField = 30230;
constexpr std::int32_t kErrUpdateAssign = 30231;
constexpr std::int32_t kErrUpdateComma = 30232;
constexpr std::int32_t kErrDeleteFrom = 30233;
constexpr std::int32_t kErrIntoTable = 30235;
// The message is the same as for kErrTableName; only the code tells a bad name after the dot from
// a bad first name.
constexpr std::int32_t kErrDatabaseTable = 30236;
constexpr std::int32_t kErrUpdateValueEmpty = 30237;
constexpr std::int32_t kErrCorrespondingSeparator = 30238;

// The sizes are compared first because the three-iterator std::equal reads as many characters of b
// as a has. The casts to unsigned char are needed since std::toupper is undefined for negative
// char values.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

bool IsTableName(const TToken& t)
{
    return VDBIsIdentifier(t, true);
}

// Keywords fail this test, so callers that also accept a keyword as a name, such as ParseOrderBy
// before a dot and ParseSelectList without AS, check for reserved words themselves.
bool IsAlias(const TToken& t)
{
    return VDBIsIdentifier(t, false);
}

void AppendName(std::string& out, const std::string& prefix, const std::string& name)
{
    if (!prefix.empty()) {
        out += prefix;
        out += '.';
    }
    out += name;
}

// Each entry brings its own leading separator, so the text can follow "ORDER BY" or "GROUP BY"
// directly. A positive ColumnNumber wins over the names: number 2 with both flags set prints as "
// 2 DESC NOCASE".
void PrintSortSpecs(std::string& out, const std::vector<TVDBSortSpecification>& specs)
{
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const TVDBSortSpecification& s = specs[i];
        out += i == 0 ? " " : ", ";
        if (s.ColumnNumber > 0) {
            out += std::to_string(s.ColumnNumber);
        } else {
            AppendName(out, s.TableName, s.ColumnName);
        }
        if (s.Descending) {
            out += " DESC";
        }
        if (s.CaseInsensitive) {
            out += " NOCASE";
        }
    }
}

// The text of a subquery in FROM, from the token after "(" to the matching ")", which stays current.
std::string SubQueryText(TVDBLexer& lexer)
{
    // The text is put together again from tokens with one space between them, so the spacing of
    // the source is lost and positions in the new text differ from those in the statement.
    std::string text;
    // The opening parenthesis of the subquery is already behind the lexer, so depth counts inner
    // pairs only. In "SELECT f(a) FROM t)" the first ")" meets depth 1 and is kept, the second
    // meets depth 0 and ends the text.
    int depth = 0;
    for (const TToken* t = &lexer.GetCurrentToken(); !t->IsEnd(); t = &lexer.GetNextToken()) {
        if (t->TokenType == TTokenType::tktRightParenthesis && depth == 0) {
            return text;
        }
        if (!text.empty()) {
            text += ' ';
        }
        // The lexer has stripped the delimiters, so they are put back, and a closing delimiter
        // inside the value is doubled to keep it from ending the string early: O'Brien becomes
        // 'O''Brien' and a]b becomes [a]]b].
        auto quoted = [&text](const std::string& value, char open, char close) {
            text += open;
            for (const char c : value) {
                text += c;
                if (c == close) {
                    text += close;
                }
            }
            text += close;
        };
        switch (t->TokenType) {
        case TTokenType::tktQuotedString:
            quoted(t->Text, '\'', '\'');
            break;
        case TTokenType::tktBracketedString:
            quoted(t->Text, '[', ']');
            break;
        case TTokenType::tktBackQuotedString:
            quoted(t->Text, '`', '`');
            break;
        case TTokenType::tktParameter:
            // The parameter name is written quoted after the colon, so characters that would
            // otherwise split it into several tokens stay inside one name.
            text += ':';
            quoted(t->Text, '\'', '\'');
            break;
        default:
            depth += t->TokenType == TTokenType::tktLeftParenthesis    ? 1
                     : t->TokenType == TTokenType::tktRightParenthesis ? -1
                                                                       : 0;
            text += t->Text;
            break;
        }
    }
    // Reached only when the command ends before the matching parenthesis, so the position reported
    // is that of the end token.
    VDBRaise(kErrSubQueryFromClose, "Missing symbol ')' at line %d, column %d",
             {lexer.GetCurrentToken().LineNum, lexer.GetCurrentToken().ColumnNum});
}

// Parses the text again on its own, so that a bad subquery fails with the statement.
void CheckSubQueryText(const std::string& sql, const TVDBSQLDatabaseParams& params)
{
    try {
        TVDBLexer lexer(sql);
        if (!lexer.GetNextCommand()) {
            VDBRaise(kErrSubQueryInvalid, "Blank SQL command");
        }
        // The parsed command is dropped at the end of the block; the caller keeps only the text.
        // The parse serves to report errors now rather than when the subquery is run.
        const auto command = TVDBBaseSQLProcessor::ParseSQLCommand(lexer, params);
        // A query arrives here as a TVDBSQLUnion even when it is a single SELECT, so any other
        // class means the text is not a query.
        if (dynamic_cast<const TVDBSQLUnion*>(command.get()) == nullptr) {
            VDBRaise(kErrSubQueryInvalid, "Error parsing sub-query - invalid SQL statement: \r\n%s", {sql});
        }
    } catch (const EVDBException& e) {
        // An error that already has this code passes unchanged, so with nested subqueries the
        // message of the innermost one survives. Other errors are replaced, because their line and
        // column would count within the rebuilt text and not within the user's statement.
        if (e.NativeError() == kErrSubQueryInvalid) {
            throw;
        }
        VDBRaise(kErrSubQueryInvalid, "Error parsing sub-query - invalid SQL statement: \r\n%s", {sql});
    }
}

// [[AS] alias] after a table: the alias is a non-keyword identifier.
void ParseTableAlias(TVDBLexer& lexer, TVDBTableReference& ref)
{
    // The lexer moves inside the condition, and only when AS is present. Afterwards the current
    // token is the possible alias in both cases, so the next test serves "t AS x" and "t x" alike;
    // with no alias nothing is consumed.
    if (lexer.GetCurrentToken().Is(TReservedWord::rwAS) && !IsAlias(lexer.GetNextToken())) {
        VDBRaiseAtToken(kErrPseudonymExpected,
                        "Field pseudonym expected, but '%s' found at line %d, column %d",
                        lexer.GetCurrentToken());
    }
    if (IsAlias(lexer.GetCurrentToken())) {
        ref.Pseudonym = lexer.GetCurrentToken().Text;
        lexer.GetNextToken();
    }
}

// A table reference owns its join sides and condition through unique pointers and so cannot simply
// be copied. Only the members of a plain table are taken over; source must not be a join or a
// subquery, whose contents would be lost.
TVDBTableReference CopyPlainTable(const TVDBTableReference& source)
{
    TVDBTableReference copy;
    copy.TableName = source.TableName;
    copy.Pseudonym = source.Pseudonym;
    copy.DatabaseName = source.DatabaseName;
    copy.InMemory = source.InMemory;
    return copy;
}

// Builds "SELECT * FROM target" without reading those words, then reads WHERE and the later
// clauses from the lexer, which must stand just after the target (DELETE) or the last assigned
// value (UPDATE). AllFields also makes ParseAfterFrom skip alias replacement, as there is no
// select list.
std::unique_ptr<TVDBSQLSelect>
MakeInternalSelect(TVDBLexer& lexer, const TVDBSQLDatabaseParams& params, const TVDBTableReference& target)
{
    auto select = std::make_unique<TVDBSQLSelect>(lexer, params);
    select->AllFields = true;
    select->FromTables.push_back(CopyPlainTable(target));
    select->ParseAfterFrom(true);
    return select;
}

// Declared ahead because ParseTablePrimary and ParseTableRef call each other: parentheses may hold
// a whole join, and a join is made of primaries.
TVDBTableReference ParseTableRef(TVDBLexer& lexer, const TVDBSQLDatabaseParams& params);

// Reads one operand of a join: a table with an optional alias, a subquery in parentheses, or a
// join in parentheses. The lexer ends up after the closing parenthesis or the alias.
TVDBTableReference ParseTablePrimary(TVDBLexer& lexer, const TVDBSQLDatabaseParams& params)
{
    const TVDBParseDepthGuard depth(lexer.GetCurrentToken());
    if (lexer.GetCurrentToken().TokenType != TTokenType::tktLeftParenthesis) {
        return VDBParseTableTarget(lexer);
    }
    // Peeking leaves the lexer on "(", so the two meanings of a parenthesis can be told apart
    // before anything is consumed. In "((SELECT ...))" the outer pair takes the join path below
    // and the recursive call then finds the subquery.
    if (lexer.LookNextToken().Is(TReservedWord::rwSELECT)) {
        lexer.GetNextToken();
        TVDBTableReference ref;
        ref.TableType = TVDBTableReferenceType::attSubQuery;
        ref.SubQuerySQL = SubQueryText(lexer);
        CheckSubQueryText(ref.SubQuerySQL, params);
        // SubQueryText stops on the closing parenthesis; it has to be stepped over before the
        // alias can be read.
        lexer.GetNextToken();
        ParseTableAlias(lexer, ref);
        return ref;
    }
    lexer.GetNextToken();
    TVDBTableReference ref = ParseTableRef(lexer, params);
    if (lexer.GetCurrentToken().TokenType != TTokenType::tktRightParenthesis) {
        VDBRaiseAtToken(kErrTableRefClose, "')' symbol expected, but '%s' found at line %d, column %d",
                        lexer.GetCurrentToken());
    }
    lexer.GetNextToken();
    return ref;
}

// A comma is not among these tokens, so ParseTableRef stops there and ParseFrom starts a separate
// entry of the FROM list.
bool StartsJoin(const TToken& t)
{
    using TRW = TReservedWord;
    return t.Is(TRW::rwNATURAL) || t.Is(TRW::rwCROSS) || t.Is(TRW::rwINNER) || t.Is(TRW::rwLEFT) ||
           t.Is(TRW::rwRIGHT) || t.Is(TRW::rwFULL) || t.Is(TRW::rwOUTER) || t.Is(TRW::rwJOIN);
}

// Joins group to the left: "a JOIN b JOIN c" becomes a join whose left side is the join of a and b
// and whose right side is c. The right side is read as a primary, so only parentheses can put a
// join there.
TVDBTableReference ParseTableRef(TVDBLexer& lexer, const TVDBSQLDatabaseParams& params)
{
    using TRW = TReservedWord;
    TVDBParseDepthGuard depth;
    TVDBTableReference left = ParseTablePrimary(lexer, params);
    while (StartsJoin(lexer.GetCurrentToken())) {
        // The loop does not recurse, but each turn makes the left side of the tree one level
        // deeper, and Print later recurses down that side. The depth is therefore counted per join
        // as well.
        depth.Add(lexer.GetCurrentToken());
        TVDBTableReference join;
        join.TableType = TVDBTableReferenceType::attJoinedTable;
        if (lexer.GetCurrentToken().Is(TRW::rwNATURAL)) {
            join.NaturalJoin = true;
            lexer.GetNextToken();
        }
        const TToken& kind = lexer.GetCurrentToken();
        // INNER is the fallback, so a bare JOIN gives an inner join. The kind is stored before the
        // lexer moves on, and a bare JOIN must not be stepped over here because the check below
        // still expects it.
        join.JoinType = kind.Is(TRW::rwCROSS)   ? TVDBJoinType::ajtCross
                        : kind.Is(TRW::rwLEFT)  ? TVDBJoinType::ajtLeftOuter
                        : kind.Is(TRW::rwRIGHT) ? TVDBJoinType::ajtRightOuter
                        : kind.Is(TRW::rwFULL)  ? TVDBJoinType::ajtFullOuter
                                                : TVDBJoinType::ajtInner;
        if (kind.Is(TRW::rwCROSS) || kind.Is(TRW::rwINNER) || kind.Is(TRW::rwLEFT) || kind.Is(TRW::rwRIGHT) ||
            kind.Is(TRW::rwFULL)) {
            lexer.GetNextToken();
        }
        if (lexer.GetCurrentToken().Is(TRW::rwOUTER)) {
            lexer.GetNextToken();
        }
        if (!lexer.GetCurrentToken().Is(TRW::rwJOIN)) {
            VDBRaiseExpected(kErrJoinExpected, "Token '%s' expected, but '%s' found at line %d, column %d",
                             "JOIN", lexer.GetCurrentToken());
        }
        lexer.GetNextToken();
        join.RightTable = std::make_unique<TVDBTableReference>(ParseTablePrimary(lexer, params));
        join.LeftTable = std::make_unique<TVDBTableReference>(std::move(left));
        // ON and USING are alternatives and both are optional; without either, SearchCondition
        // stays null and UsingFields empty, which Print relies on to leave them out.
        if (lexer.GetCurrentToken().Is(TRW::rwON)) {
            lexer.GetNextToken();
            join.SearchCondition = TVDBExpression::ParseForBooleanExpression(lexer, params);
        } else if (lexer.GetCurrentToken().Is(TRW::rwUSING)) {
            lexer.GetNextToken();
            join.UsingFields = VDBParseNameList(lexer, kErrUsingOpen, kErrUsingField, kErrUsingClose, false);
        }
        // The finished join becomes the left operand of the next turn. This also refills left,
        // whose former content was moved into LeftTable.
        left = std::move(join);
    }
    return left;
}

} // namespace

TVDBSQLCommand::~TVDBSQLCommand() = default;

// Repeats the target's names in the members common to all commands. INSERT, UPDATE and DELETE call
// it right after parsing Target, so the two must be kept in step if Target is changed later.
void TVDBSQLCommand::SetTarget(const TVDBTableReference& target)
{
    TableName = target.TableName;
    TableAlias = target.Pseudonym;
    DatabaseName = target.DatabaseName;
    IntoMemory = target.InMemory;
}

// Reads "[MEMORY] [database.]table [[AS] alias]". It is shared by FROM, INTO and the targets of
// INSERT, UPDATE and DELETE, so a caller that allows no alias has to check Pseudonym itself, as
// SELECT INTO does.
TVDBTableReference VDBParseTableTarget(TVDBLexer& lexer)
{
    TVDBTableReference ref;
    // MEMORY counts as a modifier only if a name follows. Otherwise it is left in place and tested
    // as the table name itself.
    if (lexer.GetCurrentToken().Is(TReservedWord::rwMEMORY) && IsTableName(lexer.LookNextToken())) {
        ref.InMemory = true;
        lexer.GetNextToken();
    }
    const TToken& name = lexer.GetCurrentToken();
    if (!IsTableName(name)) {
        VDBRaiseAtToken(kErrTableName, "Table name expected, but '%s' found at line %d, column %d", name);
    }
    ref.TableName = name.Text;
    // The lexer moves past the first name in this condition, whether or not a dot follows. Only
    // the dot shows that the name was a database: for "db.t", "db" is first stored as TableName
    // and then moved to DatabaseName.
    if (lexer.GetNextToken().TokenType == TTokenType::tktDot) {
        const TToken& table = lexer.GetNextToken();
        if (!IsTableName(table)) {
            VDBRaiseAtToken(kErrDatabaseTable, "Table name expected, but '%s' found at line %d, column %d",
                            table);
        }
        ref.DatabaseName = std::move(ref.TableName);
        ref.TableName = table.Text;
        lexer.GetNextToken();
    }
    ParseTableAlias(lexer, ref);
    return ref;
}

// Joins are written with the operator first and in parentheses, for example "(LEFT a b ON ...)",
// so the tree's shape is visible. Subqueries appear in braces. The output is appended to out,
// which lets the calls for the two sides build one string.
void TVDBTableReference::Print(std::string& out) const
{
    switch (TableType) {
    case TVDBTableReferenceType::attTable:
        if (InMemory) {
            out += "MEMORY ";
        }
        AppendName(out, DatabaseName, TableName);
        break;
    case TVDBTableReferenceType::attSubQuery:
        out += '{' + SubQuerySQL + '}';
        break;
    case TVDBTableReferenceType::attJoinedTable: {
        // Indexed by the numeric value of the join type, so the order of the names has to follow
        // the order of the enumeration.
        static constexpr std::string_view kJoinNames[] = {"CROSS", "INNER", "LEFT", "RIGHT", "FULL"};
        out += '(';
        if (NaturalJoin) {
            out += "NATURAL ";
        }
        out += kJoinNames[static_cast<std::size_t>(JoinType)];
        out += ' ';
        LeftTable->Print(out);
        out += ' ';
        RightTable->Print(out);
        if (SearchCondition) {
            out += " ON " + SearchCondition->Print();
        }
        for (std::size_t i = 0; i < UsingFields.size(); ++i) {
            out += i == 0 ? " USING " : ",";
            out += UsingFields[i];
        }
        out += ')';
        break;
    }
    }
    if (!Pseudonym.empty()) {
        out += ' ' + Pseudonym;
    }
}

// Starts on ORDER and has two results: for ORDER BY INDEX it returns the index name and adds no
// sort columns, otherwise it appends to OrderBySpecs and returns an empty string. Callers tell the
// forms apart by whether the string is empty.
std::string TVDBSQLCursorCommand::ParseOrderBy()
{
    using TRW = TReservedWord;
    TVDBLexer& lexer = Lexer();
    if (!lexer.GetNextToken().Is(TRW::rwBY)) {
        VDBRaiseExpected(kErrOrderByExpected, "Token '%s' expected, but '%s' found at line %d, column %d",
                         "BY", lexer.GetCurrentToken());
    }
    if (lexer.GetNextToken().Is(TRW::rwINDEX)) {
        const TToken& name = lexer.GetNextToken();
        if (!IsTableName(name)) {
            VDBRaiseAtToken(kErrSortSpec, "Sort specification expected, but '%s' found at line %d, column %d",
                            name);
        }
        std::string index = name.Text;
        lexer.GetNextToken();
        return index;
    }
    for (;;) {
        const TToken& t = lexer.GetCurrentToken();
        TVDBSortSpecification spec;
        // At most five characters are accepted, so std::stoi cannot overflow; a longer number
        // falls through to the error below. Column numbers start at 1, so 0 is refused too.
        if (t.TokenType == TTokenType::tktInt && t.Text.size() < 6) {
            spec.ColumnNumber = std::stoi(t.Text);
            if (spec.ColumnNumber < 1) {
                VDBRaiseAtToken(kErrSortSpec,
                                "Sort specification expected, but '%s' found at line %d, column %d", t);
            }
        } else if (IsAlias(t) || (t.TokenType == TTokenType::tktReservedWord &&
                                  lexer.LookNextToken().TokenType == TTokenType::tktDot)) {
            spec.ColumnName = t.Text;
        } else {
            VDBRaiseAtToken(kErrSortSpec, "Sort specification expected, but '%s' found at line %d, column %d",
                            t);
        }
        if (lexer.GetNextToken().TokenType == TTokenType::tktDot) {
            const TToken& column = lexer.GetNextToken();
            if (!IsAlias(column)) {
                VDBRaiseAtToken(kErrSortColumn, "Field name expected, but '%s' found at line %d, column %d",
                                column);
            }
            // The dot shows that what was read is a table, so it moves to TableName, and a number
            // is turned back into text. ColumnNumber becomes -1 because a positive one would make
            // the entry count as a column position.
            spec.TableName = spec.ColumnNumber > 0 ? std::to_string(spec.ColumnNumber) : spec.ColumnName;
            spec.ColumnNumber = -1;
            spec.ColumnName = column.Text;
            lexer.GetNextToken();
        }
        // The flags may come in any order and may repeat; of several ASC and DESC the last one
        // holds, so "a DESC NOCASE ASC" sorts ascending without regard to case.
        for (;;) {
            const TToken& flag = lexer.GetCurrentToken();
            if (flag.Is(TRW::rwDESC)) {
                spec.Descending = true;
            } else if (flag.Is(TRW::rwASC)) {
                spec.Descending = false;
            } else if (flag.Is(TRW::rwNOCASE)) {
                spec.CaseInsensitive = true;
            } else {
                break;
            }
            lexer.GetNextToken();
        }
        OrderBySpecs.push_back(std::move(spec));
        if (lexer.GetCurrentToken().TokenType != TTokenType::tktComma) {
            return {};
        }
        lexer.GetNextToken();
    }
}

// Gives an empty string when there are no sort columns, so callers can append it without a check.
// An ORDER BY INDEX is not covered here; TVDBSQLSelect::Print writes it.
std::string TVDBSQLCursorCommand::PrintOrderBy() const
{
    std::string out;
    if (!OrderBySpecs.empty()) {
        out += " ORDER BY";
        PrintSortSpecs(out, OrderBySpecs);
    }
    return out;
}

// Starts on SELECT or GET and does not verify it; ParsePrimary has done so. The form GET TABLES
// returns early and leaves FromTables and SelectList empty, so GetTables has to be tested before
// those are used.
void TVDBSQLSelect::Parse()
{
    using TRW = TReservedWord;
    TVDBLexer& lexer = Lexer();
    if (lexer.GetCurrentToken().Is(TRW::rwGET)) {
        if (!lexer.GetNextToken().Is(TRW::rwTABLES)) {
            VDBRaiseExpected(kErrTablesExpected, "Token '%s' expected, but '%s' found at line %d, column %d",
                             "TABLES", lexer.GetCurrentToken());
        }
        GetTables = true;
        AllFields = true;
        TVDBSortSpecification spec;
        spec.ColumnNumber = 1;
        if (lexer.GetNextToken().TokenType == TTokenType::tktInt) {
            const TToken& n = lexer.GetCurrentToken();
            // A number of six or more characters is turned into 0, so that the range check below
            // refuses it and std::stoi never sees it. Without a number the sort column stays 1.
            spec.ColumnNumber = n.Text.size() < 6 ? std::stoi(n.Text) : 0;
            if (spec.ColumnNumber < 1) {
                VDBRaiseAtToken(kErrIntegerExpected, "Integer expected, but '%s' found at line %d, column %d",
                                n);
            }
            lexer.GetNextToken();
        }
        OrderBySpecs.push_back(spec);
        return;
    }
    lexer.GetNextToken();
    if (lexer.GetCurrentToken().Is(TRW::rwDISTINCT)) {
        Distinct = true;
        lexer.GetNextToken();
    } else if (lexer.GetCurrentToken().Is(TRW::rwALL)) {
        lexer.GetNextToken();
    }
    if (lexer.GetCurrentToken().Is(TRW::rwTOP)) {
        // Moves to the next token before reading it, so the caller must stand on the token before
        // the number. Eighteen digits stay below the limit of a 64-bit integer (about 9.2e18), so
        // std::stoll cannot overflow.
        auto readInteger = [&lexer]() {
            const TToken& n = lexer.GetNextToken();
            if (n.TokenType != TTokenType::tktInt || n.Text.size() > 18 || n.Text[0] == '-') {
                VDBRaiseAtToken(kErrIntegerExpected, "Integer expected, but '%s' found at line %d, column %d",
                                n);
            }
            return std::stoll(n.Text);
        };
        // "TOP 10, 5" gives a TopRowCount of 10 and a FirstRowNo of 5. Zero is a valid count;
        // Print treats only negative values as not given.
        TopRowCount = readInteger();
        if (lexer.GetNextToken().TokenType == TTokenType::tktComma) {
            FirstRowNo = readInteger();
            lexer.GetNextToken();
        }
    }
    ParseSelectList();
    if (lexer.GetCurrentToken().Is(TRW::rwINTO)) {
        lexer.GetNextToken();
        const TVDBTableReference into = VDBParseTableTarget(lexer);
        // The shared table parser also accepts an alias, which INTO does not allow. By then the
        // lexer has passed the alias, so the message takes the token one before the current one.
        if (!into.Pseudonym.empty()) {
            VDBRaiseExpected(kErrIntoTable, "Token '%s' expected, but '%s' found at line %d, column %d",
                             "FROM", lexer.TokenAt(lexer.GetCurrentTokenNo() - 1));
        }
        IntoTable = into.TableName;
        IntoDatabase = into.DatabaseName;
        IntoMemory = into.InMemory;
    }
    if (!lexer.GetCurrentToken().Is(TRW::rwFROM)) {
        VDBRaiseExpected(kErrFromExpected, "Token '%s' expected, but '%s' found at line %d, column %d",
                         "FROM", lexer.GetCurrentToken());
    }
    lexer.GetNextToken();
    ParseFrom();
    // Checked separately so that a misplaced INTO gets a message of its own instead of being left
    // over as an unexpected token.
    if (lexer.GetCurrentToken().Is(TRW::rwINTO)) {
        VDBRaise(kErrIntoAfterFrom, "INTO clause should be before FROM, line %d, column %d",
                 {lexer.GetCurrentToken().LineNum, lexer.GetCurrentToken().ColumnNum});
    }
    // Inside a query ReadOrderBy is false, so an ORDER token stays unread for TVDBSQLUnion::Parse,
    // which decides where the sort order belongs.
    ParseAfterFrom(ReadOrderBy);
}

void TVDBSQLSelect::ParseSelectList()
{
    using TRW = TReservedWord;
    TVDBLexer& lexer = Lexer();
    // Only a lone "*" is handled here, and SelectList then stays empty. A form such as "t.*" goes
    // through the expression parser and becomes an item with AllFields set.
    if (lexer.GetCurrentToken().IsSymbol("*")) {
        AllFields = true;
        lexer.GetNextToken();
        return;
    }
    for (;;) {
        TVDBSelectListItem item;
        auto expr = TVDBExpression::ParseForValueExpression(lexer, Params());
        const TToken& t = lexer.GetCurrentToken();
        if (t.Is(TRW::rwAS)) {
            const TToken& alias = lexer.GetNextToken();
            if (!IsAlias(alias)) {
                VDBRaiseAtToken(kErrPseudonymExpected,
                                "Field pseudonym expected, but '%s' found at line %d, column %d", alias);
            }
            item.Pseudonym = alias.Text;
            // Without AS nearly any reserved word is taken as the alias; only FROM and INTO are
            // left out, because they begin the next clause. After AS a keyword is refused instead.
            lexer.GetNextToken();
        } else if (IsAlias(t) ||
                   (t.TokenType == TTokenType::tktReservedWord && !t.Is(TRW::rwFROM) && !t.Is(TRW::rwINTO))) {
            item.Pseudonym = t.Text;
            lexer.GetNextToken();
        }
        // A plain column is reduced to its names and the parsed expression is dropped. Anything
        // else keeps its expression, which the item then owns, so ValueExpr is only set when
        // IsExpression is.
        if (const auto* field = dynamic_cast<const TVDBExprNodeField*>(expr->Root())) {
            item.TableName = field->TableName();
            item.AllFields = field->IsAllFields();
            item.FieldName = item.AllFields ? std::string() : field->FieldName();
        } else {
            item.IsExpression = true;
            item.ValueExpr = std::move(expr);
        }
        SelectList.push_back(std::move(item));
        if (lexer.GetCurrentToken().TokenType != TTokenType::tktComma) {
            return;
        }
        lexer.GetNextToken();
    }
}

// Each comma starts a new entry of FromTables, while a chain of JOINs is a single entry: "a JOIN
// b, c" gives two.
void TVDBSQLSelect::ParseFrom()
{
    TVDBLexer& lexer = Lexer();
    for (;;) {
        FromTables.push_back(ParseTableRef(lexer, Params()));
        if (lexer.GetCurrentToken().TokenType != TTokenType::tktComma) {
            return;
        }
        lexer.GetNextToken();
    }
}

// The clauses are optional but their order is fixed. A token that starts none of the remaining
// clauses is left for the caller, so reaching the end of this method does not mean the command is
// used up. SelectList must be complete beforehand, as the alias replacement reads it.
void TVDBSQLSelect::ParseAfterFrom(bool readOrderBy)
{
    using TRW = TReservedWord;
    TVDBLexer& lexer = Lexer();
    if (lexer.GetCurrentToken().Is(TRW::rwWHERE)) {
        lexer.GetNextToken();
        SearchCondition = TVDBExpression::ParseForBooleanExpression(lexer, Params());
    }
    if (lexer.GetCurrentToken().Is(TRW::rwGROUP)) {
        if (!lexer.GetNextToken().Is(TRW::rwBY)) {
            VDBRaiseExpected(kErrGroupByExpected, "Token '%s' expected, but '%s' found at line %d, column %d",
                             "BY", lexer.GetCurrentToken());
        }
        lexer.GetNextToken();
        for (;;) {
            const TToken& start = lexer.GetCurrentToken();
            // Each entry is read as a full expression so that qualified names are handled by the
            // expression parser, but only a single column is accepted. start is kept because the
            // lexer is already past the entry when the error is raised.
            const auto expr = TVDBExpression::ParseForValueExpression(lexer, Params());
            const auto* field = dynamic_cast<const TVDBExprNodeField*>(expr->Root());
            if (field == nullptr || field->IsAllFields()) {
                VDBRaiseAtToken(kErrGroupField, "Field name expected, but '%s' found at line %d, column %d",
                                start);
            }
            TVDBSortSpecification spec;
            spec.TableName = field->TableName();
            spec.ColumnName = field->FieldName();
            GroupByFields.push_back(std::move(spec));
            if (lexer.GetCurrentToken().TokenType != TTokenType::tktComma) {
                break;
            }
            lexer.GetNextToken();
        }
    }
    if (lexer.GetCurrentToken().Is(TRW::rwHAVING)) {
        lexer.GetNextToken();
        HavingCondition = TVDBExpression::ParseForBooleanExpression(lexer, Params());
    }
    if (readOrderBy && lexer.GetCurrentToken().Is(TRW::rwORDER)) {
        OrderByIndex = ParseOrderBy();
    }
    if (!AllFields) {
        for (auto* condition : {SearchCondition.get(), HavingCondition.get()}) {
            if (condition != nullptr) {
                // The root is taken out and put back because it can itself be replaced, for
                // instance when a condition consists of just an alias. GROUP BY and ORDER BY names
                // are not replaced here.
                auto root = condition->ReleaseRoot();
                ReplacePseudonyms(root);
                condition->SetRoot(std::move(root));
            }
        }
    }
}

// Column references that name a select-list alias stand for that item.
void TVDBSQLSelect::ReplacePseudonyms(std::unique_ptr<TVDBExprNode>& node) const
{
    if (const auto* field = dynamic_cast<const TVDBExprNodeField*>(node.get())) {
        // A name qualified with a table cannot mean an alias, so it is left as it is.
        if (!field->TableName().empty()) {
            return;
        }
        for (const TVDBSelectListItem& item : SelectList) {
            if (item.Pseudonym.empty() || !EqualsNoCase(item.Pseudonym, field->FieldName())) {
                continue;
            }
            if (item.IsExpression) {
                // The expression is cloned because the select list keeps its own, and the same
                // alias may occur several times in the conditions.
                node = item.ValueExpr->Root()->Clone();
            } else if (!item.AllFields) {
                node = std::make_unique<TVDBExprNodeField>(item.TableName, item.FieldName);
            }
            // Stopping here matters: the inserted expression is not searched again. With "SELECT a
            // + 1 AS a ... WHERE a > 3" a second pass would find the alias inside its own
            // replacement and never end.
            return;
        }
        return;
    }
    for (auto& child : node->Children()) {
        ReplacePseudonyms(child);
    }
}

// Shows the parsed state, not the source text: aliases in WHERE and HAVING already appear as the
// items they stand for, and an omitted AS is written out.
std::string TVDBSQLSelect::Print() const
{
    if (GetTables) {
        return "GET TABLES" + PrintOrderBy();
    }
    std::string out = "SELECT";
    if (Distinct) {
        out += " DISTINCT";
    }
    if (TopRowCount >= 0) {
        out += " TOP " + std::to_string(TopRowCount);
        if (FirstRowNo >= 0) {
            out += "," + std::to_string(FirstRowNo);
        }
    }
    if (AllFields) {
        out += " *";
    }
    for (std::size_t i = 0; i < SelectList.size(); ++i) {
        const TVDBSelectListItem& item = SelectList[i];
        out += i == 0 ? " " : ", ";
        if (item.IsExpression) {
            out += item.ValueExpr->Print();
        } else {
            AppendName(out, item.TableName, item.AllFields ? "*" : item.FieldName);
        }
        if (!item.Pseudonym.empty()) {
            out += " AS " + item.Pseudonym;
        }
    }
    if (!IntoTable.empty()) {
        out += IntoMemory ? " INTO MEMORY " : " INTO ";
        AppendName(out, IntoDatabase, IntoTable);
    }
    out += " FROM";
    for (std::size_t i = 0; i < FromTables.size(); ++i) {
        out += i == 0 ? " " : ", ";
        FromTables[i].Print(out);
    }
    if (SearchCondition) {
        out += " WHERE " + SearchCondition->Print();
    }
    if (!GroupByFields.empty()) {
        out += " GROUP BY";
        PrintSortSpecs(out, GroupByFields);
    }
    if (HavingCondition) {
        out += " HAVING " + HavingCondition->Print();
    }
    // After parsing, at most one of the index name and the sort columns is set, so the two forms
    // of ORDER BY do not both appear.
    if (!OrderByIndex.empty()) {
        out += " ORDER BY INDEX " + OrderByIndex;
    }
    return out + PrintOrderBy();
}

// A leaf prints its SELECT, and an operator prints its name before its two sides in braces, as in
// "(UNION ALL {...} {...})". Leaves use SelectCommand only, operators Left and Right only.
void TVDBQueryExprNode::Print(std::string& out) const
{
    if (NodeType == TVDBQueryExprType::qetSelect) {
        out += SelectCommand->Print();
        return;
    }
    // Indexed by the numeric value of the node type, so the names must stay in the order of the
    // enumeration.
    static constexpr std::string_view kNames[] = {"SELECT", "UNION", "EXCEPT", "INTERSECT"};
    out += '(';
    out += kNames[static_cast<std::size_t>(NodeType)];
    if (All) {
        out += " ALL";
    }
    if (Corresponding) {
        out += " CORRESPONDING";
        for (std::size_t i = 0; i < CorrespondingFields.size(); ++i) {
            out += i == 0 ? " BY " : ",";
            out += CorrespondingFields[i];
        }
    }
    out += " {";
    Left->Print(out);
    out += "} {";
    Right->Print(out);
    out += "})";
}

// ORDER BY is read after the whole query expression, since the SELECTs inside it were told to
// leave it alone. With set operators the sort columns stay in this object and apply to the
// combined result.
void TVDBSQLUnion::Parse()
{
    bool usedSetOperator = false;
    Root = ParseQuery(usedSetOperator);
    if (!Lexer().GetCurrentToken().Is(TReservedWord::rwORDER)) {
        return;
    }
    const std::string index = ParseOrderBy();
    if (!usedSetOperator) {
        // One SELECT keeps its own ORDER BY.
        TVDBSQLSelect& select = *Root->SelectCommand;
        // ParseOrderBy has filled the list of this object, so it is handed on. The clear is needed
        // because a moved-from vector has no guaranteed content, and leftovers would make Print
        // write the ORDER BY twice.
        select.OrderBySpecs = std::move(OrderBySpecs);
        OrderBySpecs.clear();
        select.OrderByIndex = index;
    } else if (!index.empty()) {
        // An index belongs to one table and cannot order a combined result. The lexer has already
        // passed the index name, hence the token one before the current one.
        VDBRaiseAtToken(kErrSortSpec, "Sort specification expected, but '%s' found at line %d, column %d",
                        Lexer().TokenAt(Lexer().GetCurrentTokenNo() - 1));
    }
}

// Handles UNION and EXCEPT, which rank equally and group to the left: "a EXCEPT b UNION c" is (a
// EXCEPT b) UNION c. The operands come from ParseTerm, so INTERSECT binds tighter: "a UNION b
// INTERSECT c" is a UNION (b INTERSECT c).
std::unique_ptr<TVDBQueryExprNode> TVDBSQLUnion::ParseQuery(bool& usedSetOperator)
{
    using TRW = TReservedWord;
    TVDBParseDepthGuard depth;
    auto left = ParseTerm(usedSetOperator);
    for (;;) {
        const TToken& t = Lexer().GetCurrentToken();
        // Each further operator deepens the tree on the left without any recursion here, so it is
        // counted on every turn, as in ParseTableRef.
        depth.Add(t);
        TVDBQueryExprType type;
        if (t.Is(TRW::rwUNION)) {
            type = TVDBQueryExprType::qetUnion;
        } else if (t.Is(TRW::rwEXCEPT) || t.Is(TRW::rwMINUS)) {
            type = TVDBQueryExprType::qetExcept;
        } else {
            return left;
        }
        usedSetOperator = true;
        auto node = std::make_unique<TVDBQueryExprNode>();
        node->NodeType = type;
        // Has to run while the operator is still the current token, because it steps over it. It
        // leaves the lexer on the start of the right operand, which ParseTerm expects.
        ParseSetOptions(*node);
        node->Left = std::move(left);
        node->Right = ParseTerm(usedSetOperator);
        left = std::move(node);
    }
}

std::unique_ptr<TVDBQueryExprNode> TVDBSQLUnion::ParseTerm(bool& usedSetOperator)
{
    TVDBParseDepthGuard depth;
    auto left = ParsePrimary();
    while (Lexer().GetCurrentToken().Is(TReservedWord::rwINTERSECT)) {
        depth.Add(Lexer().GetCurrentToken());
        usedSetOperator = true;
        auto node = std::make_unique<TVDBQueryExprNode>();
        node->NodeType = TVDBQueryExprType::qetIntersect;
        ParseSetOptions(*node);
        node->Left = std::move(left);
        node->Right = ParsePrimary();
        left = std::move(node);
    }
    return left;
}

// Starts on the set operator and reads "[ALL] [CORRESPONDING [BY (names)]]". CORRESPONDING without
// BY leaves CorrespondingFields empty while Corresponding is true, so the flag and the list must
// be looked at together.
void TVDBSQLUnion::ParseSetOptions(TVDBQueryExprNode& node)
{
    using TRW = TReservedWord;
    TVDBLexer& lexer = Lexer();
    if (lexer.GetNextToken().Is(TRW::rwALL)) {
        node.All = true;
        lexer.GetNextToken();
    }
    if (!lexer.GetCurrentToken().Is(TRW::rwCORRESPONDING)) {
        return;
    }
    node.Corresponding = true;
    if (!lexer.GetNextToken().Is(TRW::rwBY)) {
        return;
    }
    lexer.GetNextToken();
    node.CorrespondingFields = VDBParseNameList(lexer, kErrCorrespondingBy, kErrCorrespondingField,
                                                kErrCorrespondingSeparator, false);
}

// Reads one operand of a set operator: a SELECT, GET TABLES, or a query in parentheses, which goes
// back through ParseQuery and so may hold set operators of its own.
std::unique_ptr<TVDBQueryExprNode> TVDBSQLUnion::ParsePrimary()
{
    using TRW = TReservedWord;
    TVDBLexer& lexer = Lexer();
    const TToken& t = lexer.GetCurrentToken();
    const TVDBParseDepthGuard depth(t);
    if (t.TokenType == TTokenType::tktLeftParenthesis) {
        lexer.GetNextToken();
        bool inner = false;
        auto node = ParseQuery(inner);
        // An ORDER BY inside the parentheses also ends up here as an error, because neither
        // ParseQuery nor the SELECT reads it.
        if (lexer.GetCurrentToken().TokenType != TTokenType::tktRightParenthesis) {
            VDBRaiseAtToken(kErrQueryClose, "')' symbol expected, but '%s' found at line %d, column %d",
                            lexer.GetCurrentToken());
        }
        lexer.GetNextToken();
        return node;
    }
    if (!t.Is(TRW::rwSELECT) && !t.Is(TRW::rwGET)) {
        VDBRaiseExpected(kErrSelectExpected, "Token '%s' expected, but '%s' found at line %d, column %d",
                         "SELECT", t);
    }
    auto node = std::make_unique<TVDBQueryExprNode>();
    node->SelectCommand = std::make_unique<TVDBSQLSelect>(lexer, Params());
    // Must be set before Parse. Otherwise the last SELECT of "a UNION b ORDER BY 1" would take the
    // ORDER BY that is meant for the whole union.
    node->SelectCommand->ReadOrderBy = false;
    node->SelectCommand->Parse();
    return node;
}

std::string TVDBSQLUnion::Print() const
{
    std::string out;
    Root->Print(out);
    return out + PrintOrderBy();
}

// Starts on INSERT and fills either FieldValues, for one row of VALUES, or InternalSelecter, for a
// query. The number of values is not compared with the number of field names here.
void TVDBSQLInsert::Parse()
{
    using TRW = TReservedWord;
    TVDBLexer& lexer = Lexer();
    if (!lexer.GetNextToken().Is(TRW::rwINTO)) {
        VDBRaiseExpected(kErrInsertInto, "Token '%s' expected, but '%s' found at line %d, column %d", "INTO",
                         lexer.GetCurrentToken());
    }
    lexer.GetNextToken();
    Target = VDBParseTableTarget(lexer);
    SetTarget(Target);
    // A parenthesis after the table can open the field list or a query, and the token behind it
    // decides. "INSERT INTO t (SELECT ..." therefore skips the list, leaves FieldNames empty and
    // reaches the query branch below.
    if (lexer.GetCurrentToken().TokenType == TTokenType::tktLeftParenthesis &&
        !lexer.LookNextToken().Is(TRW::rwSELECT)) {
        FieldNames = VDBParseNameList(lexer, kErrInsertField, kErrInsertField, kErrInsertFieldSep, true);
    }
    const TToken& t = lexer.GetCurrentToken();
    if (t.Is(TRW::rwVALUES)) {
        if (lexer.GetNextToken().TokenType != TTokenType::tktLeftParenthesis) {
            VDBRaiseExpected(kErrInsertValuesOpen,
                             "Token '%s' expected, but '%s' found at line %d, column %d", "(",
                             lexer.GetCurrentToken());
        }
        for (;;) {
            // Moves past "(" on the first turn and past "," on later ones, which is why the loop
            // never steps over a separator itself. Gaps as in "()" or "(1,,2)" are caught here,
            // before the expression parser sees them.
            const TToken& value = lexer.GetNextToken();
            if (value.TokenType == TTokenType::tktComma ||
                value.TokenType == TTokenType::tktRightParenthesis) {
                VDBRaiseAtToken(kErrInsertValueEmpty, "Error parsing parameter '%s' at line %d, column %d",
                                value);
            }
            FieldValues.push_back(TVDBExpression::ParseForValueExpression(lexer, Params()));
            const TToken& sep = lexer.GetCurrentToken();
            if (sep.TokenType == TTokenType::tktRightParenthesis) {
                break;
            }
            if (sep.TokenType != TTokenType::tktComma) {
                VDBRaiseAtToken(kErrInsertValueSep,
                                "')' or ',' symbol expected, but '%s' found at line %d, column %d", sep);
            }
        }
        lexer.GetNextToken();
        return;
    }
    if (t.Is(TRW::rwSELECT) || t.TokenType == TTokenType::tktLeftParenthesis) {
        // The query starts on the current token, SELECT or "(", and reads everything that follows,
        // including set operators and ORDER BY.
        InternalSelecter = std::make_unique<TVDBSQLUnion>(lexer, Params());
        InternalSelecter->Parse();
        return;
    }
    VDBRaiseExpected(kErrInsertValues, "Token '%s' expected, but '%s' found at line %d, column %d", "VALUES",
                     t);
}

std::string TVDBSQLInsert::Print() const
{
    std::string out = "INSERT INTO ";
    Target.Print(out);
    for (std::size_t i = 0; i < FieldNames.size(); ++i) {
        out += i == 0 ? " (" : ", ";
        out += FieldNames[i];
    }
    if (!FieldNames.empty()) {
        out += ')';
    }
    // A query replaces the VALUES part, so the final ")" at the end only closes a list of values.
    if (InternalSelecter) {
        return out + " {" + InternalSelecter->Print() + "}";
    }
    for (std::size_t i = 0; i < FieldValues.size(); ++i) {
        out += i == 0 ? " VALUES (" : ", ";
        out += FieldValues[i]->Print();
    }
    return out + ")";
}

// Starts on UPDATE and reads the assignments; the rest of the statement goes into an inner SELECT
// over the same table that finds the records to change. FieldNames and FieldValues grow together,
// so entry i of one belongs to entry i of the other, and Print depends on that.
void TVDBSQLUpdate::Parse()
{
    using TRW = TReservedWord;
    TVDBLexer& lexer = Lexer();
    lexer.GetNextToken();
    Target = VDBParseTableTarget(lexer);
    SetTarget(Target);
    if (!lexer.GetCurrentToken().Is(TRW::rwSET)) {
        VDBRaiseExpected(kErrUpdateSet, "Token '%s' expected, but '%s' found at line %d, column %d", "SET",
                         lexer.GetCurrentToken());
    }
    for (;;) {
        // Steps over SET on the first turn and over the comma on later ones, which the continue
        // below leaves as the current token.
        const TToken& field = lexer.GetNextToken();
        if (!IsTableName(field)) {
            VDBRaiseAtToken(kErrUpdateField, "Field name expected, but '%s' found at line %d, column %d",
                            field);
        }
        FieldNames.push_back(field.Text);
        if (!lexer.GetNextToken().IsSymbol("=")) {
            VDBRaiseExpected(kErrUpdateAssign, "Token '%s' expected, but '%s' found at line %d, column %d",
                             "=", lexer.GetCurrentToken());
        }
        const TToken& value = lexer.GetNextToken();
        // Catches a missing value, as in "SET a = , b = 1", so that it gets a message of its own.
        // Other unsuitable tokens are left to the expression parser.
        if (value.IsEnd() || value.TokenType == TTokenType::tktComma) {
            VDBRaiseAtToken(kErrUpdateValueEmpty, "Expression expected, but '%s' found at line %d, column %d",
                            value);
        }
        FieldValues.push_back(TVDBExpression::ParseForValueExpression(lexer, Params()));
        const TToken& sep = lexer.GetCurrentToken();
        if (sep.TokenType == TTokenType::tktComma) {
            continue;
        }
        // Only the end of the command or a clause that ParseAfterFrom understands may follow the
        // last value. Anything else is reported as a missing comma, so a new clause there must be
        // added to this test as well.
        if (!(sep.IsEnd() || sep.Is(TRW::rwWHERE) || sep.Is(TRW::rwGROUP) || sep.Is(TRW::rwHAVING) ||
              sep.Is(TRW::rwORDER))) {
            VDBRaiseExpected(kErrUpdateComma, "Token '%s' expected, but '%s' found at line %d, column %d",
                             ",", sep);
        }
        break;
    }
    // Called last because it reads on from the current token. The target is copied, so the SELECT
    // has a table reference of its own beside Target.
    InternalSelecter = MakeInternalSelect(lexer, Params(), Target);
}

std::string TVDBSQLUpdate::Print() const
{
    std::string out = "UPDATE ";
    Target.Print(out);
    for (std::size_t i = 0; i < FieldNames.size(); ++i) {
        out += i == 0 ? " SET " : ", ";
        out += FieldNames[i] + " = " + FieldValues[i]->Print();
    }
    return out + " {" + InternalSelecter->Print() + "}";
}

// Starts on DELETE; everything after the target is read by the inner SELECT, which finds the
// records to remove. Without WHERE its SearchCondition stays null, so no record of the table is
// filtered out.
void TVDBSQLDelete::Parse()
{
    TVDBLexer& lexer = Lexer();
    if (!lexer.GetNextToken().Is(TReservedWord::rwFROM)) {
        VDBRaiseExpected(kErrDeleteFrom, "Token '%s' expected, but '%s' found at line %d, column %d", "FROM",
                         lexer.GetCurrentToken());
    }
    lexer.GetNextToken();
    Target = VDBParseTableTarget(lexer);
    SetTarget(Target);
    InternalSelecter = MakeInternalSelect(lexer, Params(), Target);
}

std::string TVDBSQLDelete::Print() const
{
    std::string out = "DELETE FROM ";
    Target.Print(out);
    return out + " {" + InternalSelecter->Print() + "}";
}
