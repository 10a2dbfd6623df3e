// The join operator: a nested loop over a scan side with key lookups into the other side.
#pragma once

#include <set>

#include "engine/sql/VDBAOTable.h"
#include "engine/sql/VDBSQLCommand.h"

// A nested loop join: each row of the scan side is matched with the rows of the lookup side that have
// the same join key, through an index of the lookup table or a temporary copy indexed on the key.
class TVDBAOJoin : public TVDBAO
{
public:
    TVDBAOJoin(TVDBJoinType type, std::unique_ptr<TVDBAO> left, std::unique_ptr<TVDBAO> right);
    [[nodiscard]] TVDBJoinType JoinType() const noexcept { return FType; }
    void SetJoinType(TVDBJoinType type) noexcept { FType = type; }
    [[nodiscard]] TVDBAO& LeftAO() const noexcept { return *FLeftAO; }
    [[nodiscard]] TVDBAO& RightAO() const noexcept { return *FRightAO; }
    void AddJoinFields(int leftNo, int rightNo);
    // A part of ON that decides whether two rows match (tested before NULL extension).
    void AddMatchFilter(std::unique_ptr<TVDBExprNode> part)
    {
        FMatchFilters.push_back(AsExpression(std::move(part)));
    }

    // Takes an = comparison of a column of each side as join columns; false for any other part.
    bool TakeJoinColumns(TVDBExprNode& part);

    bool PlaceFilter(std::unique_ptr<TVDBExprNode>& part) override;
    [[nodiscard]] std::int64_t EstimatedCount() const override;
    void CollectTables(std::vector<TVDBLocalTable*>& tables) const override
    {
        FLeftAO->CollectTables(tables);
        FRightAO->CollectTables(tables);
    }

    // Passes each side its part of the columns, with the join keys and the columns the filters read.
    void SetWantedFields(std::vector<bool> fields) override;
    void Open() override;
    bool Next() override;
    const TVDBVariant& Value(int fieldNo) override;
    // The sides are chosen again at the next Open (the tables' row counts may have changed); a lookup
    // side keeps its looked-up rows while its table stays unchanged.
    void Restart(const TVDBSQLParams* params) override;
    void CloseScan() noexcept override;
    [[nodiscard]] bool Reusable() const noexcept override
    {
        return FLeftAO->Reusable() && FRightAO->Reusable();
    }

private:
    enum class TPhase : std::uint8_t
    {
        phScan,
        phLookup,
        phUnmatched,
        phDone
    };
    [[nodiscard]] TVDBAO& Scan() const noexcept { return FScanLeft ? *FLeftAO : *FRightAO; }
    [[nodiscard]] TVDBAOTable& Lookup() const noexcept { return *FLookup; }
    void Prepare();
    void SetScanNull(bool isNull) noexcept { (FScanLeft ? FLeftNull : FRightNull) = isNull; }
    void SetLookupNull(bool isNull) noexcept { (FScanLeft ? FRightNull : FLeftNull) = isNull; }

    TVDBJoinType FType;
    std::unique_ptr<TVDBAO> FLeftAO;
    std::unique_ptr<TVDBAO> FRightAO;
    int FLeftCount = 0;
    std::vector<int> FLeftKeys;
    std::vector<int> FRightKeys;
    std::vector<std::unique_ptr<TVDBExpression>> FMatchFilters;
    std::vector<std::unique_ptr<TVDBExpression>> FFilters;
    std::vector<TVDBVariant> FNulls;
    bool FPrepared = false;
    bool FScanLeft = true;
    TVDBAOTable* FLookup = nullptr; // one of the inputs
    int FLookupIndex = -1;
    std::vector<std::size_t> FKeyOrder;
    std::vector<int> FScanKeys;
    TVDBRow FKey; // the scan row's join key, in the lookup index's order
    TPhase FPhase = TPhase::phScan;
    bool FRowMatched = false;
    bool FLeftNull = false;
    bool FRightNull = false;
    std::set<TVDBRowID> FMatched; // FULL join: lookup rows that matched a scan row
};
