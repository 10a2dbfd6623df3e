// Base of the relational operators of a query: columns, the row stream, filter placement, and the
// resolution of column references (outer references of a subquery included).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/sql/VDBExpressions.h"
#include "engine/sql/VDBLocalEngine.h"

using TVDBRow = std::vector<TVDBVariant>;

// A column of an operator.
struct TVDBFieldLink
{
    std::string FieldName;
    std::string DisplayName;
    std::string TableName;
    std::string TableAlias;
    TVDBAdvancedFieldType FieldType = TVDBAdvancedFieldType::aftString;
    std::int32_t Size = 0;

    [[nodiscard]] const std::string& ResultName() const noexcept
    {
        return DisplayName.empty() ? FieldName : DisplayName;
    }
    [[nodiscard]] bool MatchesTable(std::string_view table) const noexcept
    {
        return table.empty() || VDBSameName(table, TableAlias) || VDBSameName(table, TableName);
    }
};

// What every operator of one query shares: the database, the parameter values, and for a subquery the
// row of the enclosing query that its outer column references read.
struct TVDBQueryContext
{
    TVDBLocalDatabase* Database = nullptr;
    const TVDBSQLParams* Params = nullptr;
    TVDBRowResolver* Outer = nullptr;
    bool CaseInsensitive = false; // how the statement's conditions compare texts
};

// The column nodes of a tree, in order.
void VDBCollectFieldNodes(TVDBExprNode& node, std::vector<TVDBExprNodeField*>& out);

// Base of the operators: a stream of rows over its columns. An operator owns its inputs. Column
// references that no column of the operator answers go to the outer row (cursor numbers from 1 on).
class TVDBAO : public TVDBRowResolver
{
public:
    ~TVDBAO() override = default;
    explicit TVDBAO(const TVDBQueryContext& context) : FContext(context), LParams(context.Params) {}
    [[nodiscard]] const std::vector<TVDBFieldLink>& FieldLinks() const noexcept { return FFieldLinks; }
    // Starts the stream (again) before its first row.
    virtual void Open() = 0;
    // The next row; false at the end.
    [[nodiscard]] virtual bool Next() = 0;
    [[nodiscard]] virtual const TVDBVariant& Value(int fieldNo) = 0;
    // Takes a WHERE part when its columns are covered here or below; false leaves it with the caller.
    virtual bool PlaceFilter(std::unique_ptr<TVDBExprNode>& part) = 0;
    [[nodiscard]] virtual std::int64_t EstimatedCount() const = 0;
    // The columns the reader will ask for (one flag per column), so that records are read with only
    // those; a column outside them may still be asked for and costs a whole read. Set before Open.
    virtual void SetWantedFields(std::vector<bool> fields) { (void)fields; }
    // Adds the tables this operator and its inputs read.
    virtual void CollectTables(std::vector<TVDBLocalTable*>& tables) const = 0;
    // A tree kept for the next execution of its statement. Restart: back to the state before the first
    // Open of a new execution with these parameter values (the placed filter parts stay). CloseScan: the
    // execution delivered its rows; open scans and the last row's values go. Reusable: the tree reads
    // only tables of the database (no copy made when it was built or opened).
    virtual void Restart(const TVDBSQLParams* params) { RestartWith(params); }
    virtual void CloseScan() noexcept {}
    [[nodiscard]] virtual bool Reusable() const noexcept { return false; }

    // Column number of a reference of this operator (table: name or alias, empty for any); -1 when none.
    [[nodiscard]] int FindField(std::string_view table, std::string_view field) const noexcept;
    // Every column of the part is a column here or of the outer row.
    [[nodiscard]] bool Covers(TVDBExprNode& node) const;
    bool ResolveField(const std::string& tableName,
                      const std::string& fieldName,
                      int& cursorNo,
                      int& fieldNo) override;
    const TVDBVariant& GetFieldValue(int cursorNo, int fieldNo) override
    {
        return cursorNo == 0 ? Value(fieldNo) : FContext.Outer->GetFieldValue(cursorNo - 1, fieldNo);
    }
    // Runs a subquery for the current row; one that reads no outer column runs once per query.
    std::vector<TVDBVariant> RunSubQuery(const TVDBSQLUnion& query, bool firstRowOnly) override;
    [[nodiscard]] const TVDBQueryContext& Context() const noexcept { return FContext; }
    [[nodiscard]] const TVDBSQLParams* Params() const noexcept { return LParams; }

protected:
    // Evaluates every part on the current row (AND, stopping early).
    bool Passes(std::vector<std::unique_ptr<TVDBExpression>>& parts);
    bool Passes(const std::vector<TVDBExpression*>& parts);
    // Flags the columns of this operator that the parts read; false when a part reads every column (*).
    [[nodiscard]] bool MarkFields(const std::vector<std::unique_ptr<TVDBExpression>>& parts,
                                  std::vector<bool>& fields) const;
    [[nodiscard]] bool MarkFields(const std::vector<TVDBExpression*>& parts, std::vector<bool>& fields) const;
    // A new execution with these parameter values: subqueries run again.
    void RestartWith(const TVDBSQLParams* params) noexcept
    {
        FContext.Params = params;
        LParams = params;
        FUncorrelated.clear();
    }
    // A part of the statement's conditions, comparing texts as the statement does.
    [[nodiscard]] std::unique_ptr<TVDBExpression> AsExpression(std::unique_ptr<TVDBExprNode> node) const
    {
        auto expression = std::make_unique<TVDBExpression>(std::move(node));
        expression->CaseInsensitive = FContext.CaseInsensitive;
        return expression;
    }
    std::vector<TVDBFieldLink> FFieldLinks;
    TVDBQueryContext FContext;
    const TVDBSQLParams* LParams; // not owned

private:
    std::map<std::pair<const TVDBSQLUnion*, bool>, std::vector<TVDBVariant>> FUncorrelated;
};
