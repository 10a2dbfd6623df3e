// The group operator: groups read in the order of a temporary index on the group columns; without GROUP
// BY the one group is the input as it comes, read without a copy.
#include "engine/sql/VDBAOGroupBy.h"

#include "engine/sql/VDBRelationalAlgebra.h"

// Resolves the columns of the input row that ended the group.
class TVDBAOGroupBy::TGroupRow : public TVDBRowResolver
{
public:
    explicit TGroupRow(TVDBAOGroupBy& owner) : LOwner(&owner) {}
    bool ResolveField(const std::string& t, const std::string& f, int& c, int& n) override
    {
        return LOwner->FLeftAO->ResolveField(t, f, c, n);
    }
    const TVDBVariant& GetFieldValue(int c, int n) override
    {
        // When results are computed the input already stands on the next group's first row, so the
        // group's own columns come from the copy in FLastRow. Higher cursor numbers mean an outer
        // row, which the input reaches through its context.
        return c == 0 ? LOwner->FLastRow.at(static_cast<std::size_t>(n))
                      : LOwner->FLeftAO->GetFieldValue(c, n);
    }
    std::vector<TVDBVariant> RunSubQuery(const TVDBSQLUnion& query, bool firstRowOnly) override
    {
        // The subquery gets this resolver as its outer row, so its outer references read FLastRow
        // too. Changing a copy leaves the operator's own context as it was.
        TVDBQueryContext inner = LOwner->Context();
        inner.Outer = this;
        return VDBRunSubQuery(query, firstRowOnly, *inner.Database, inner.Params, inner.Outer);
    }

private:
    TVDBAOGroupBy* LOwner;
};

// The base class is initialized first, so the context is read before the input is moved away.
TVDBAOGroupBy::TVDBAOGroupBy(std::unique_ptr<TVDBAO> input, std::vector<int> groupFields)
    : TVDBAO(input->Context()), FLeftAO(std::move(input)), FGroupFields(std::move(groupFields))
{
}

void TVDBAOGroupBy::AddColumn(TVDBFieldLink link, int inputField, std::unique_ptr<TVDBExpression> expr)
{
    // The three lists run in parallel; a null expression means the value comes from column
    // inputField of the group's last row.
    FFieldLinks.push_back(std::move(link));
    FInputFields.push_back(inputField);
    FExprs.push_back(std::move(expr));
}

void TVDBAOGroupBy::Open()
{
    FSorted.reset();
    if (FGroupFields.empty()) {
        FLeftAO->Open();
        FInput = FLeftAO.get();
    } else {
        int indexNo = -1;
        FSorted = VDBMaterialize(*FLeftAO, FGroupFields, indexNo);
        // The empty key bounds nothing, so the copy is walked whole in index order and rows with
        // equal group values arrive one after another.
        FSorted->Seek(indexNo >= 0 ? indexNo : -1, {});
        FInput = FSorted.get();
    }
    // One row is read ahead: FHasRow says that FInput stands on a row not yet counted into a
    // group.
    FHasRow = FInput->Next();
    FEmptyDone = false;
}

bool TVDBAOGroupBy::SameGroup() const
{
    for (int no : FGroupFields) {
        if (VDBCompareValues(FInput->Value(no), FLastRow[static_cast<std::size_t>(no)], false) != 0) {
            return false;
        }
    }
    return true;
}

bool TVDBAOGroupBy::Next()
{
    TGroupRow groupRow(*this);
    const std::size_t inputCount = FLeftAO->FieldLinks().size();
    for (;;) {
        if (!FHasRow) {
            // Without GROUP BY an empty input still gives one row.
            if (!FGroupFields.empty() || FEmptyDone) {
                return false;
            }
            FEmptyDone = true;
            FLastRow.clear();
            for (const TVDBFieldLink& link : FLeftAO->FieldLinks()) {
                FLastRow.emplace_back(VDBBaseTypeOf(link.FieldType));
            }
        } else {
            FEmptyDone = true;
            for (auto& expr : FExprs) {
                if (expr) {
                    expr->Init();
                }
            }
            if (FHaving) {
                FHaving->Init();
            }
            FLastRow.assign(inputCount, TVDBVariant());
            bool first = true;
            // For the values 1, 1, 2 the loop takes two rows and stops on the third, which stays
            // current for the next call. The first row needs no comparison because FLastRow holds
            // no row of this group yet.
            while (FHasRow && (first || SameGroup())) {
                for (std::size_t i = 0; i < inputCount; ++i) {
                    FLastRow[i] = FInput->Value(static_cast<int>(i));
                }
                first = false;
                for (auto& expr : FExprs) {
                    if (expr) {
                        expr->Accumulate(&groupRow, LParams);
                    }
                }
                if (FHaving) {
                    FHaving->Accumulate(&groupRow, LParams);
                }
                FHasRow = FInput->Next();
            }
        }
        if (FHaving && !FHaving->GetResult(&groupRow, LParams)) {
            // Without GROUP BY a rejected group ends the stream in the next turn, since FEmptyDone
            // is set.
            continue;
        }
        FRow.clear();
        for (std::size_t i = 0; i < FExprs.size(); ++i) {
            FRow.push_back(FExprs[i] ? FExprs[i]->GetValue(&groupRow, LParams)
                                     : FLastRow.at(static_cast<std::size_t>(FInputFields[i])));
        }
        return true;
    }
}
