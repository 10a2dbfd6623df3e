// The group operator: one row per group of equal GROUP BY values with its aggregates, kept when HAVING
// holds.
#pragma once

#include "engine/sql/VDBAOTable.h"

// One row per group of equal GROUP BY values (one row over all input rows without GROUP BY): the
// select-list values computed with the aggregates of the group, kept when HAVING holds.
class TVDBAOGroupBy : public TVDBAO
{
public:
    TVDBAOGroupBy(std::unique_ptr<TVDBAO> input, std::vector<int> groupFields);
    // A result column: a column of the input (a group column) or an expression with aggregates.
    void AddColumn(TVDBFieldLink link, int inputField, std::unique_ptr<TVDBExpression> expr);
    void SetHaving(std::unique_ptr<TVDBExpression> having) { FHaving = std::move(having); }
    [[nodiscard]] TVDBAO& Input() const noexcept { return *FLeftAO; }
    bool PlaceFilter(std::unique_ptr<TVDBExprNode>& part) override { return FLeftAO->PlaceFilter(part); }
    [[nodiscard]] std::int64_t EstimatedCount() const override { return FLeftAO->EstimatedCount(); }
    void CollectTables(std::vector<TVDBLocalTable*>& tables) const override
    {
        FLeftAO->CollectTables(tables);
    }

    void Open() override;
    bool Next() override;
    const TVDBVariant& Value(int fieldNo) override { return FRow.at(static_cast<std::size_t>(fieldNo)); }

private:
    class TGroupRow; // resolves the columns of the input row that ended the group
    [[nodiscard]] bool SameGroup() const;

    std::unique_ptr<TVDBAO> FLeftAO;
    std::vector<int> FGroupFields;
    std::vector<int> FInputFields;
    std::vector<std::unique_ptr<TVDBExpression>> FExprs;
    std::unique_ptr<TVDBExpression> FHaving;
    std::unique_ptr<TVDBAOTable> FSorted; // the input copied in group order (GROUP BY only)
    TVDBAO* FInput = nullptr;             // where the rows are read: FSorted, or FLeftAO itself
    bool FHasRow = false;
    bool FEmptyDone = false;
    TVDBRow FLastRow;
    TVDBRow FRow;
};
