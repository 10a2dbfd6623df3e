// The join operator: choice of sides, key lookups, NULL extension of outer joins.
#include "engine/sql/VDBAOJoin.h"

#include <algorithm>

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBRelationalAlgebra.h"

namespace {

using TOp = TVDBDataOperator;

} // namespace

// The columns are those of the left side followed by those of the right. With 3 left and 2 right
// columns, column 4 of the join is column 1 of the right side.
TVDBAOJoin::TVDBAOJoin(TVDBJoinType type, std::unique_ptr<TVDBAO> left, std::unique_ptr<TVDBAO> right)
    : TVDBAO(left->Context()), FType(type), FLeftAO(std::move(left)), FRightAO(std::move(right))
{
    FFieldLinks = FLeftAO->FieldLinks();
    FLeftCount = static_cast<int>(FFieldLinks.size());
    FFieldLinks.insert(FFieldLinks.end(), FRightAO->FieldLinks().begin(), FRightAO->FieldLinks().end());
    for (const TVDBFieldLink& link : FFieldLinks) {
        FNulls.emplace_back(VDBBaseTypeOf(link.FieldType));
    }
}

void TVDBAOJoin::AddJoinFields(int leftNo, int rightNo)
{
    FLeftKeys.push_back(leftNo);
    FRightKeys.push_back(rightNo);
    // A cross join that gains a key pair is an inner join from then on; the outer types keep their
    // type.
    if (FType == TVDBJoinType::ajtCross) {
        FType = TVDBJoinType::ajtInner;
    }
}

bool TVDBAOJoin::TakeJoinColumns(TVDBExprNode& part)
{
    auto* cmp = dynamic_cast<TVDBExprNodeComparison*>(&part);
    if (cmp == nullptr || cmp->Operator() != TOp::doEQ || cmp->Children().size() != 2) {
        return false;
    }
    auto* a = dynamic_cast<TVDBExprNodeField*>(cmp->Children()[0].get());
    auto* b = dynamic_cast<TVDBExprNodeField*>(cmp->Children()[1].get());
    if (a == nullptr || b == nullptr || a->IsAllFields() || b->IsAllFields()) {
        return false;
    }
    const int al = FLeftAO->FindField(a->TableName(), a->FieldName());
    const int ar = FRightAO->FindField(a->TableName(), a->FieldName());
    const int bl = FLeftAO->FindField(b->TableName(), b->FieldName());
    const int br = FRightAO->FindField(b->TableName(), b->FieldName());
    // Each name must be found on exactly one side. A name that both sides know is not taken as a
    // key, and the part goes back to the caller untouched.
    if (al >= 0 && br >= 0 && ar < 0 && bl < 0) {
        AddJoinFields(al, br);
        return true;
    }
    if (bl >= 0 && ar >= 0 && al < 0 && br < 0) {
        AddJoinFields(bl, ar);
        return true;
    }
    if ((al >= 0 && bl >= 0 && ar < 0 && br < 0) || (ar >= 0 && br >= 0 && al < 0 && bl < 0)) {
        // Two columns of one side under the same written table name raise an error; without a
        // table name, or with two different ones, the part is just not a join key.
        if (!a->TableName().empty() && VDBSameName(a->TableName(), b->TableName())) {
            VDBRaise(kErrJoinSameTable,
                     "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, "
                     "No2 = %d.",
                     {a->FieldName(), b->FieldName(), al >= 0 ? al : ar, bl >= 0 ? bl : br});
        }
    }
    return false;
}

bool TVDBAOJoin::PlaceFilter(std::unique_ptr<TVDBExprNode>& part)
{
    // A filter may not go below the join on a side that can be NULL-extended. If a left row
    // matches a right row with X = 5, pushing X = 7 into the right side of a LEFT join would hide
    // the match, and the left row would come back with NULLs instead of being dropped. A FULL join
    // therefore passes filters to neither side.
    const bool intoLeft = FType == TVDBJoinType::ajtInner || FType == TVDBJoinType::ajtCross ||
                          FType == TVDBJoinType::ajtLeftOuter;
    const bool intoRight = FType == TVDBJoinType::ajtInner || FType == TVDBJoinType::ajtCross ||
                           FType == TVDBJoinType::ajtRightOuter;
    if ((intoLeft && FLeftAO->PlaceFilter(part)) || (intoRight && FRightAO->PlaceFilter(part))) {
        return true;
    }
    if (!Covers(*part)) {
        return false;
    }
    FFilters.push_back(AsExpression(std::move(part)));
    return true;
}

std::int64_t TVDBAOJoin::EstimatedCount() const
{
    return std::max(FLeftAO->EstimatedCount(), FRightAO->EstimatedCount());
}

void TVDBAOJoin::SetWantedFields(std::vector<bool> fields)
{
    fields.resize(FFieldLinks.size(), false);
    // A part that reads every column makes narrowing impossible, so the inputs are left without a
    // list and read as before.
    if (!MarkFields(FFilters, fields) || !MarkFields(FMatchFilters, fields)) {
        return;
    }
    const auto split = fields.begin() + FLeftCount;
    std::vector<bool> left(fields.begin(), split);
    std::vector<bool> right(split, fields.end());
    // Next reads the join keys from the inputs even when the reader does not ask for them.
    for (const int no : FLeftKeys) {
        left.at(static_cast<std::size_t>(no)) = true;
    }
    for (const int no : FRightKeys) {
        right.at(static_cast<std::size_t>(no)) = true;
    }
    FLeftAO->SetWantedFields(std::move(left));
    FRightAO->SetWantedFields(std::move(right));
}

void TVDBAOJoin::Open()
{
    // The choice of sides and a temporary copy last until Restart, so opening again reuses them.
    // The lookup side is not opened here; Next positions it with Seek for the scan rows.
    if (!FPrepared) {
        Prepare();
    }
    Scan().Open();
    FPhase = TPhase::phScan;
    FMatched.clear();
}

void TVDBAOJoin::Restart(const TVDBSQLParams* params)
{
    RestartWith(params);
    FLeftAO->Restart(params);
    FRightAO->Restart(params);
    FPrepared = false;
    // FLookup points to one of the inputs and is set again by Prepare.
    FLookup = nullptr;
    FPhase = TPhase::phScan;
    FMatched.clear();
}

void TVDBAOJoin::CloseScan() noexcept
{
    FLeftAO->CloseScan();
    FRightAO->CloseScan();
    FKey.clear();
    FMatched.clear();
    // Next returns false from here on, until Open starts a new scan.
    FPhase = TPhase::phDone;
}

const TVDBVariant& TVDBAOJoin::Value(int fieldNo)
{
    const bool left = fieldNo < FLeftCount;
    if ((left && FLeftNull) || (!left && FRightNull)) {
        return FNulls[static_cast<std::size_t>(fieldNo)];
    }
    return left ? FLeftAO->Value(fieldNo) : FRightAO->Value(fieldNo - FLeftCount);
}

void TVDBAOJoin::Prepare()
{
    FPrepared = true;
    std::vector<std::size_t> leftOrder;
    std::vector<std::size_t> rightOrder;
    auto* leftTable = dynamic_cast<TVDBAOTable*>(FLeftAO.get());
    auto* rightTable = dynamic_cast<TVDBAOTable*>(FRightAO.get());
    const bool keyed = !FLeftKeys.empty();
    const int leftIndex = keyed && leftTable ? leftTable->FindKeyIndex(FLeftKeys, leftOrder) : -1;
    const int rightIndex = keyed && rightTable ? rightTable->FindKeyIndex(FRightKeys, rightOrder) : -1;
    switch (FType) {
    case TVDBJoinType::ajtLeftOuter:
        FScanLeft = true;
        break;
    case TVDBJoinType::ajtRightOuter:
        FScanLeft = false;
        break;
    default:
        // When just one side has an index for the key, the other side is scanned so that the index
        // serves the lookups. Otherwise the side with fewer estimated rows is scanned: with 10
        // rows left and 1000 right, the left one.
        if ((leftIndex >= 0) != (rightIndex >= 0)) {
            FScanLeft = rightIndex >= 0;
        } else {
            FScanLeft = FRightAO->EstimatedCount() >= FLeftAO->EstimatedCount();
        }
        break;
    }
    std::unique_ptr<TVDBAO>& lookupSide = FScanLeft ? FRightAO : FLeftAO;
    const std::vector<int>& lookupKeys = FScanLeft ? FRightKeys : FLeftKeys;
    FScanKeys = FScanLeft ? FLeftKeys : FRightKeys;
    const int index = FScanLeft ? rightIndex : leftIndex;
    // An index number from 0 on proves that the side is a table, because the search ran after a
    // successful cast. A table without join keys is also used directly and read whole for each
    // scan row.
    if (index >= 0 || (!keyed && dynamic_cast<TVDBAOTable*>(lookupSide.get()) != nullptr)) {
        FLookup = static_cast<TVDBAOTable*>(lookupSide.get());
        FLookupIndex = index;
        FKeyOrder = FScanLeft ? rightOrder : leftOrder;
    } else {
        std::unique_ptr<TVDBAOTable> copy = VDBMaterialize(*lookupSide, lookupKeys, FLookupIndex);
        FLookup = copy.get();
        // The copy takes the place of the input, so Value reads the columns of the lookup side
        // from it. The former input is released, having been read to its end.
        lookupSide = std::move(copy);
        FKeyOrder.clear();
        for (std::size_t k = 0; k < lookupKeys.size(); ++k) {
            // The index of the copy was built on the keys in their own order, so the positions map
            // to themselves.
            FKeyOrder.push_back(k);
        }
    }
}

bool TVDBAOJoin::Next()
{
    const bool outerScan = FType == TVDBJoinType::ajtFullOuter ||
                           (FType == TVDBJoinType::ajtLeftOuter && FScanLeft) ||
                           (FType == TVDBJoinType::ajtRightOuter && !FScanLeft);
    for (;;) {
        switch (FPhase) {
        case TPhase::phScan: {
            // The flags may still be set from an earlier NULL extension, and the filters read
            // their columns through Value, which obeys them.
            SetScanNull(false);
            SetLookupNull(false);
            if (!Scan().Next()) {
                if (FType == TVDBJoinType::ajtFullOuter) {
                    Lookup().Seek(-1, {});
                    FPhase = TPhase::phUnmatched;
                } else {
                    FPhase = TPhase::phDone;
                }
                continue;
            }
            bool nullKey = false;
            FKey.resize(FKeyOrder.size());
            for (std::size_t i = 0; i < FKeyOrder.size(); ++i) {
                // The key is put in the order of the index fields. With join keys (A, B) and an
                // index on (B, A), FKeyOrder is {1, 0} and FKey holds the value of B, then that of
                // A.
                FKey[i] = Scan().Value(FScanKeys[FKeyOrder[i]]);
                nullKey = nullKey || FKey[i].IsNull();
            }
            FRowMatched = false;
            if (nullKey) {
                // A NULL key matches nothing.
                if (outerScan) {
                    SetLookupNull(true);
                    if (Passes(FFilters)) {
                        return true;
                    }
                }
                continue;
            }
            Lookup().Seek(FLookupIndex, FKey);
            FPhase = TPhase::phLookup;
            continue;
        }
        case TPhase::phLookup:
            // A returned row leaves the phase at phLookup, so the next call goes on with further
            // matches of the same scan row.
            while (Lookup().Next()) {
                bool equal = true;
                if (FLookupIndex < 0) {
                    // A temporary copy always has an index; a table without one is a cross product.
                    for (std::size_t k = 0; k < FScanKeys.size() && equal; ++k) {
                        const std::vector<int>& lookupKeys = FScanLeft ? FRightKeys : FLeftKeys;
                        equal = VDBCompareValues(Scan().Value(FScanKeys[k]), Lookup().Value(lookupKeys[k]),
                                                 false) == 0;
                    }
                }
                if (!equal || !Passes(FMatchFilters)) {
                    continue;
                }
                // The match is noted before the WHERE parts are tested. Otherwise a scan row whose
                // matches are all filtered out would count as unmatched and return NULL-extended.
                FRowMatched = true;
                if (FType == TVDBJoinType::ajtFullOuter) {
                    FMatched.insert(Lookup().CurrentID());
                }
                if (Passes(FFilters)) {
                    return true;
                }
            }
            // The phase changes before a possible return, so the call after the NULL-extended row
            // reads a new scan row.
            FPhase = TPhase::phScan;
            if (!FRowMatched && outerScan) {
                SetLookupNull(true);
                if (Passes(FFilters)) {
                    return true;
                }
            }
            continue;
        case TPhase::phUnmatched:
            SetScanNull(true);
            SetLookupNull(false);
            while (Lookup().Next()) {
                // In the second pass over the lookup side, rows whose ID was noted during the scan
                // have been handled already, even if the WHERE parts rejected them.
                if (FMatched.count(Lookup().CurrentID()) == 0 && Passes(FFilters)) {
                    return true;
                }
            }
            FPhase = TPhase::phDone;
            continue;
        case TPhase::phDone:
            return false;
        }
    }
}
