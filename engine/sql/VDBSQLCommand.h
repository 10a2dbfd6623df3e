// Statement objects of queries and data modification, parsed from one command of the lexer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/VDBExpressions.h"

class TVDBLexer;
struct TVDBTableReference;

// The parser context handed to every statement.
struct TVDBSQLDatabaseParams
{
    std::string DatabaseName;
    std::string SessionName;
    bool InMemory = false;
    bool RequestLive = false;
    bool CaseInsensitive = false;
};

// Base of every statement. A statement owns everything it parsed; a failed parse frees it all.
class TVDBSQLCommand
{
public:
    TVDBSQLCommand(TVDBLexer& lexer, const TVDBSQLDatabaseParams& params) : LLexer(&lexer), FParams(params) {}
    TVDBSQLCommand(const TVDBSQLCommand&) = delete;
    TVDBSQLCommand& operator=(const TVDBSQLCommand&) = delete;
    virtual ~TVDBSQLCommand();

    // Parses from the lexer's current token; the cursor ends on the first token after the statement.
    virtual void Parse() = 0;
    // Compact text form of the parsed statement, for tests and diagnostics.
    [[nodiscard]] virtual std::string Print() const = 0;

    [[nodiscard]] const TVDBSQLDatabaseParams& Params() const noexcept { return FParams; }
    std::int64_t RowsAffected = 0;
    std::string TableName;
    std::string TableAlias;
    std::string DatabaseName;
    bool IntoMemory = false;

protected:
    [[nodiscard]] TVDBLexer& Lexer() const noexcept { return *LLexer; }
    // Takes the table, alias, database and memory flag of the statement's target table.
    void SetTarget(const TVDBTableReference& target);

private:
    TVDBLexer* LLexer; // not owned; valid while parsing
    TVDBSQLDatabaseParams FParams;
};

// What query evaluation keeps of a statement between its executions (the operator tree it built); it
// checks that it still holds before it is used again.
class TVDBStatementPlan
{
public:
    TVDBStatementPlan() = default;
    TVDBStatementPlan(const TVDBStatementPlan&) = delete;
    TVDBStatementPlan& operator=(const TVDBStatementPlan&) = delete;
    virtual ~TVDBStatementPlan() = default;
};

struct TVDBSortSpecification
{
    std::string TableName;
    std::string ColumnName;
    int ColumnNumber = -1; // 1-based position in the select list, -1 when named
    bool Descending = false;
    bool CaseInsensitive = false;
};

class TVDBSQLCursorCommand : public TVDBSQLCommand
{
public:
    using TVDBSQLCommand::TVDBSQLCommand;
    std::vector<TVDBSortSpecification> OrderBySpecs;

protected:
    // ORDER BY sort-item { , sort-item }, from the BY token on; returns the index name for ORDER BY INDEX.
    std::string ParseOrderBy();
    [[nodiscard]] std::string PrintOrderBy() const;
};

struct TVDBSelectListItem
{
    std::string TableName;
    bool AllFields = false;
    std::string FieldName;
    bool IsExpression = false;
    std::unique_ptr<TVDBExpression> ValueExpr;
    std::string Pseudonym;
};

enum class TVDBTableReferenceType : std::uint8_t
{
    attTable,
    attJoinedTable,
    attSubQuery
};

enum class TVDBJoinType : std::uint8_t
{
    ajtCross,
    ajtInner,
    ajtLeftOuter,
    ajtRightOuter,
    ajtFullOuter
};

struct TVDBTableReference
{
    TVDBTableReferenceType TableType = TVDBTableReferenceType::attTable;
    std::string TableName;
    std::string Pseudonym;
    std::string DatabaseName;
    bool InMemory = false;
    std::string SubQuerySQL;
    std::unique_ptr<TVDBTableReference> LeftTable;
    std::unique_ptr<TVDBTableReference> RightTable;
    TVDBJoinType JoinType = TVDBJoinType::ajtInner;
    bool NaturalJoin = false;
    std::vector<std::string> UsingFields;
    std::unique_ptr<TVDBExpression> SearchCondition;

    void Print(std::string& out) const;
};

// [MEMORY] [database .] table-name [[AS] alias], as in FROM and as the target of INSERT, UPDATE, DELETE.
[[nodiscard]] TVDBTableReference VDBParseTableTarget(TVDBLexer& lexer);

class TVDBSQLSelect : public TVDBSQLCursorCommand
{
public:
    using TVDBSQLCursorCommand::TVDBSQLCursorCommand;
    void Parse() override;
    // The part after the FROM list (WHERE, GROUP BY, HAVING, ORDER BY), for a select whose FromTables
    // is already set: the internal select of UPDATE and DELETE.
    void ParseAfterFrom(bool readOrderBy);
    [[nodiscard]] std::string Print() const override;

    bool Distinct = false;
    std::int64_t TopRowCount = -1;
    std::int64_t FirstRowNo = -1;
    bool AllFields = false;
    std::vector<TVDBSelectListItem> SelectList;
    std::vector<TVDBTableReference> FromTables;
    std::unique_ptr<TVDBExpression> SearchCondition;
    std::vector<TVDBSortSpecification> GroupByFields;
    std::unique_ptr<TVDBExpression> HavingCondition;
    std::string OrderByIndex;
    std::string IntoTable;
    std::string IntoDatabase;
    bool GetTables = false; // GET TABLES [n]: the system table of table names
    // Set by the enclosing query when a set operator follows: the ORDER BY belongs to the query then.
    bool ReadOrderBy = true;
    // Kept by query evaluation for the next execution of the statement; not part of what was parsed.
    mutable std::unique_ptr<TVDBStatementPlan> KeptPlan;

private:
    void ParseSelectList();
    void ParseFrom();
    void ReplacePseudonyms(std::unique_ptr<TVDBExprNode>& node) const;
};

enum class TVDBQueryExprType : std::uint8_t
{
    qetSelect,
    qetUnion,
    qetExcept,
    qetIntersect
};

struct TVDBQueryExprNode
{
    TVDBQueryExprType NodeType = TVDBQueryExprType::qetSelect;
    std::unique_ptr<TVDBQueryExprNode> Left;
    std::unique_ptr<TVDBQueryExprNode> Right;
    bool All = false;
    bool Corresponding = false;
    std::vector<std::string> CorrespondingFields;
    std::unique_ptr<TVDBSQLSelect> SelectCommand;

    void Print(std::string& out) const;
};

// Every query: one SELECT, or several joined by set operators.
class TVDBSQLUnion : public TVDBSQLCursorCommand
{
public:
    using TVDBSQLCursorCommand::TVDBSQLCursorCommand;
    void Parse() override;
    [[nodiscard]] std::string Print() const override;
    std::unique_ptr<TVDBQueryExprNode> Root;

private:
    std::unique_ptr<TVDBQueryExprNode> ParseQuery(bool& usedSetOperator);
    std::unique_ptr<TVDBQueryExprNode> ParseTerm(bool& usedSetOperator);
    std::unique_ptr<TVDBQueryExprNode> ParsePrimary();
    void ParseSetOptions(TVDBQueryExprNode& node);
};

class TVDBSQLInsert : public TVDBSQLCommand
{
public:
    using TVDBSQLCommand::TVDBSQLCommand;
    void Parse() override;
    [[nodiscard]] std::string Print() const override;
    TVDBTableReference Target;
    std::vector<std::string> FieldNames;
    std::vector<std::unique_ptr<TVDBExpression>> FieldValues;
    std::unique_ptr<TVDBSQLUnion> InternalSelecter;
};

class TVDBSQLUpdate : public TVDBSQLCommand
{
public:
    using TVDBSQLCommand::TVDBSQLCommand;
    void Parse() override;
    [[nodiscard]] std::string Print() const override;
    TVDBTableReference Target;
    std::vector<std::string> FieldNames;
    std::vector<std::unique_ptr<TVDBExpression>> FieldValues;
    std::unique_ptr<TVDBSQLSelect> InternalSelecter; // SELECT * FROM target <rest of the command>
};

class TVDBSQLDelete : public TVDBSQLCommand
{
public:
    using TVDBSQLCommand::TVDBSQLCommand;
    void Parse() override;
    [[nodiscard]] std::string Print() const override;
    TVDBTableReference Target;
    std::unique_ptr<TVDBSQLSelect> InternalSelecter; // SELECT * FROM target <rest of the command>
};
