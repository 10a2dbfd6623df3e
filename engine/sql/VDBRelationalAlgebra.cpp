// Query evaluation: table, join and group operators, filter placement, index ranges, and the copy of a
// result into a temporary table with DISTINCT, ORDER BY and TOP.
#include "engine/sql/VDBRelationalAlgebra.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <unordered_map>

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBExpressions.h"
#include "engine/sql/VDBMemoryTable.h"
#include "engine/sql/VDBSQLCommand.h"
#include "engine/sql/VDBSQLProcessor.h"

namespace {

using TOp = TVDBDataOperator;
using TRow = std::vector<TVDBVariant>;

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

void CollectFields(TVDBExprNode& node, std::vector<TVDBExprNodeField*>& out)
{
    if (auto* field = dynamic_cast<TVDBExprNodeField*>(&node)) {
        out.push_back(field);
    }
    for (auto& child : node.Children()) {
        CollectFields(*child, out);
    }
}

// The parts of a condition's top-level AND (the condition itself when it is no AND).
std::vector<std::unique_ptr<TVDBExprNode>> SplitAnd(const TVDBExpression* condition)
{
    std::vector<std::unique_ptr<TVDBExprNode>> parts;
    if (condition == nullptr || condition->IsEmpty()) {
        return parts;
    }
    TVDBExpression copy(*condition);
    copy.MoveAndNodesToRoot();
    std::unique_ptr<TVDBExprNode> root = copy.ReleaseRoot();
    if (root->Operator() == TOp::doAND && dynamic_cast<TVDBExprNodeBoolean*>(root.get()) != nullptr) {
        for (auto& child : root->Children()) {
            parts.push_back(std::move(child));
        }
    } else {
        parts.push_back(std::move(root));
    }
    return parts;
}

[[noreturn]] void RaiseNotApplicable()
{
    VDBRaise(kErrConditionNotApplicable, "Search condition is not applicable");
}

// What every operator of one query shares: the database, the parameter values, and for a subquery the
// row of the enclosing query that its outer column references read.
struct TQueryContext
{
    TVDBLocalDatabase* Database = nullptr;
    const TVDBSQLParams* Params = nullptr;
    TVDBRowResolver* Outer = nullptr;
};

std::unique_ptr<TVDBResultSet>
ExecuteSelect(const TVDBSQLSelect& select, const TQueryContext& context, bool requestLive);
std::unique_ptr<TVDBResultSet> ExecuteQuery(const TVDBSQLUnion& query, const TQueryContext& context);
class TVDBAO;
std::unique_ptr<TVDBAO> SubQueryOperator(const TVDBTableReference& ref, const TQueryContext& context);

// Values of the first column of a subquery run for the current row of outer.
std::vector<TVDBVariant> SubQueryValues(const TVDBSQLUnion& query, bool firstRowOnly, TQueryContext context)
{
    std::unique_ptr<TVDBResultSet> rows = ExecuteQuery(query, context);
    std::vector<TVDBVariant> values;
    for (rows->Cursor().First(); !rows->Cursor().Eof(); rows->Cursor().Next()) {
        values.push_back(rows->GetFieldValue(0));
        if (firstRowOnly) {
            break;
        }
    }
    return values;
}

// Passes resolution on to the outer row and notes whether the subquery used it.
class TUsageRecorder : public TVDBRowResolver
{
public:
    explicit TUsageRecorder(TVDBRowResolver& outer) : LOuter(&outer) {}
    bool ResolveField(const std::string& t, const std::string& f, int& c, int& n) override
    {
        const bool found = LOuter->ResolveField(t, f, c, n);
        Used = Used || found;
        return found;
    }
    const TVDBVariant& GetFieldValue(int c, int n) override { return LOuter->GetFieldValue(c, n); }
    std::vector<TVDBVariant> RunSubQuery(const TVDBSQLUnion& query, bool firstRowOnly) override
    {
        return LOuter->RunSubQuery(query, firstRowOnly);
    }
    bool Used = false;

private:
    TVDBRowResolver* LOuter;
};

// Base of the operators: a stream of rows over its columns. An operator owns its inputs. Column
// references that no column of the operator answers go to the outer row (cursor numbers from 1 on).
class TVDBAO : public TVDBRowResolver
{
public:
    explicit TVDBAO(const TQueryContext& context) : FContext(context), LParams(context.Params) {}
    [[nodiscard]] const std::vector<TVDBFieldLink>& FieldLinks() const noexcept { return FFieldLinks; }
    // Starts the stream (again) before its first row.
    virtual void Open() = 0;
    // The next row; false at the end.
    [[nodiscard]] virtual bool Next() = 0;
    [[nodiscard]] virtual const TVDBVariant& Value(int fieldNo) = 0;
    // Takes a WHERE part when its columns are covered here or below; false leaves it with the caller.
    virtual bool PlaceFilter(std::unique_ptr<TVDBExprNode>& part) = 0;
    [[nodiscard]] virtual std::int64_t EstimatedCount() const = 0;

    [[nodiscard]] int FindField(std::string_view table, std::string_view field) const noexcept
    {
        for (std::size_t i = 0; i < FFieldLinks.size(); ++i) {
            if (VDBSameName(FFieldLinks[i].FieldName, field) && FFieldLinks[i].MatchesTable(table)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    [[nodiscard]] bool Covers(TVDBExprNode& node) const
    {
        std::vector<TVDBExprNodeField*> fields;
        CollectFields(node, fields);
        return std::all_of(fields.begin(), fields.end(), [this](TVDBExprNodeField* f) {
            int c = 0;
            int n = 0;
            return !f->IsAllFields() &&
                   (FindField(f->TableName(), f->FieldName()) >= 0 ||
                    (FContext.Outer != nullptr &&
                     FContext.Outer->ResolveField(f->TableName(), f->FieldName(), c, n)));
        });
    }
    bool ResolveField(const std::string& tableName,
                      const std::string& fieldName,
                      int& cursorNo,
                      int& fieldNo) override
    {
        fieldNo = FindField(tableName, fieldName);
        cursorNo = 0;
        if (fieldNo >= 0) {
            return true;
        }
        if (FContext.Outer != nullptr &&
            FContext.Outer->ResolveField(tableName, fieldName, cursorNo, fieldNo)) {
            ++cursorNo;
            return true;
        }
        return false;
    }
    const TVDBVariant& GetFieldValue(int cursorNo, int fieldNo) override
    {
        return cursorNo == 0 ? Value(fieldNo) : FContext.Outer->GetFieldValue(cursorNo - 1, fieldNo);
    }
    // Runs a subquery for the current row; one that reads no outer column runs once per query.
    std::vector<TVDBVariant> RunSubQuery(const TVDBSQLUnion& query, bool firstRowOnly) override
    {
        const auto cached = FUncorrelated.find({&query, firstRowOnly});
        if (cached != FUncorrelated.end()) {
            return cached->second;
        }
        TUsageRecorder recorder(*this);
        TQueryContext inner = FContext;
        inner.Outer = &recorder;
        std::vector<TVDBVariant> values = SubQueryValues(query, firstRowOnly, inner);
        if (!recorder.Used) {
            FUncorrelated.emplace(std::make_pair(&query, firstRowOnly), values);
        }
        return values;
    }
    [[nodiscard]] const TQueryContext& Context() const noexcept { return FContext; }
    [[nodiscard]] const TVDBSQLParams* Params() const noexcept { return LParams; }

protected:
    // Evaluates every part on the current row (AND, stopping early).
    bool Passes(std::vector<std::unique_ptr<TVDBExpression>>& parts)
    {
        for (auto& part : parts) {
            if (!part->GetResult(this, LParams)) {
                return false;
            }
        }
        return true;
    }
    std::vector<TVDBFieldLink> FFieldLinks;
    TQueryContext FContext;
    const TVDBSQLParams* LParams; // not owned

private:
    std::map<std::pair<const TVDBSQLUnion*, bool>, std::vector<TVDBVariant>> FUncorrelated;
};

std::unique_ptr<TVDBExpression> AsExpression(std::unique_ptr<TVDBExprNode> node)
{
    return std::make_unique<TVDBExpression>(std::move(node));
}

// One table: its records in storage order, or along an index range taken from its filter parts.
class TVDBAOTable : public TVDBAO
{
public:
    TVDBAOTable(TVDBLocalTable& table, const std::string& alias, const TQueryContext& context)
        : TVDBAO(context), LTable(&table)
    {
        for (const TVDBTableFieldDef& field : table.Definition().Fields) {
            FFieldLinks.push_back({field.Name, {}, table.TableName(), alias, field.FieldType, field.Size});
        }
    }
    // Over a temporary copy of another operator's rows, which keeps that operator's column names.
    TVDBAOTable(std::unique_ptr<TVDBMemoryTable> owned,
                std::vector<TVDBFieldLink> links,
                const TQueryContext& context);

    [[nodiscard]] TVDBLocalTable& Table() const noexcept { return *LTable; }
    // Over a table of the database (not a temporary copy that the operator owns).
    [[nodiscard]] bool IsBaseTable() const noexcept { return FOwned == nullptr; }
    bool PlaceFilter(std::unique_ptr<TVDBExprNode>& part) override
    {
        if (!Covers(*part)) {
            return false;
        }
        FFilters.push_back(AsExpression(std::move(part)));
        return true;
    }
    [[nodiscard]] std::int64_t EstimatedCount() const override { return LTable->GetRecordCount(); }
    // Reads along this index (ORDER BY served by the index); set before Open.
    void SetOrderIndex(int indexNo) noexcept { FOrderIndex = indexNo; }

    void Open() override
    {
        PrepareRange();
        if (FNoRecords) {
            FScan.reset();
        } else if (FRangeIndex >= 0) {
            FScan = LTable->OpenIndexScan(FRangeIndex, FRange);
        } else if (FOrderIndex >= 0) {
            FScan = LTable->OpenIndexScan(FOrderIndex, {});
        } else {
            FScan = LTable->OpenScan();
        }
    }
    bool Next() override
    {
        while (FScan && FScan->Next(FCurrentID)) {
            LTable->ReadRecord(FCurrentID, FValues);
            if (Passes(FFilters)) {
                return true;
            }
        }
        return false;
    }
    const TVDBVariant& Value(int fieldNo) override { return FValues.at(static_cast<std::size_t>(fieldNo)); }
    [[nodiscard]] TVDBRecordID CurrentID() const noexcept { return FCurrentID; }

    // An index whose leading columns are exactly these columns (in any order); -1 when none. order
    // receives, for each index column, the position in fieldNos.
    [[nodiscard]] int FindKeyIndex(const std::vector<int>& fieldNos, std::vector<std::size_t>& order) const
    {
        const TVDBTableDef& def = LTable->Definition();
        for (std::size_t i = 0; i < def.Indexes.size(); ++i) {
            const auto& fields = def.Indexes[i].Fields;
            if (fields.size() < fieldNos.size()) {
                continue;
            }
            order.clear();
            for (std::size_t k = 0; k < fieldNos.size(); ++k) {
                if (fields[k].CaseInsensitive) {
                    break;
                }
                const int no = def.FindField(fields[k].FieldName);
                const auto it = std::find(fieldNos.begin(), fieldNos.end(), no);
                if (it == fieldNos.end()) {
                    break;
                }
                order.push_back(static_cast<std::size_t>(it - fieldNos.begin()));
            }
            if (order.size() == fieldNos.size()) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    // Positions before the rows whose key in indexNo equals key (all rows for an index number of -1).
    // Every filter part stays a per-row test: the key lookup is the only range.
    void Seek(int indexNo, const TRow& key)
    {
        FRangeReady = true;
        if (indexNo < 0) {
            FScan = LTable->OpenScan();
            return;
        }
        TVDBKeyRange range;
        range.Low = TVDBKeyBound{key, true};
        range.High = TVDBKeyBound{key, true};
        FScan = LTable->OpenIndexScan(indexNo, range);
    }

private:
    void PrepareRange();
    TVDBLocalTable* LTable; // owned by its database, or FOwned
    std::unique_ptr<TVDBMemoryTable> FOwned;
    std::vector<std::unique_ptr<TVDBExpression>> FFilters;
    std::unique_ptr<TVDBRecordScan> FScan;
    TVDBRecordID FCurrentID = 0;
    TRow FValues;
    int FOrderIndex = -1;
    bool FRangeReady = false;
    bool FNoRecords = false;
    int FRangeIndex = -1;
    TVDBKeyRange FRange;
};

TVDBAOTable::TVDBAOTable(std::unique_ptr<TVDBMemoryTable> owned,
                         std::vector<TVDBFieldLink> links,
                         const TQueryContext& context)
    : TVDBAO(context), LTable(owned.get()), FOwned(std::move(owned))
{
    FFieldLinks = std::move(links);
}

// The comparison of a column of the table with a constant, read with the column on the left.
struct TScanCondition
{
    int FieldNo = -1;
    TOp Operator = TOp::doUNDEFINED;
    TVDBVariant Value;
};

TOp Mirrored(TOp op) noexcept
{
    switch (op) {
    case TOp::doLT:
        return TOp::doGT;
    case TOp::doGT:
        return TOp::doLT;
    case TOp::doLE:
        return TOp::doGE;
    case TOp::doGE:
        return TOp::doLE;
    default:
        return op;
    }
}

void TVDBAOTable::PrepareRange()
{
    if (FRangeReady) {
        return;
    }
    FRangeReady = true;
    const TVDBTableDef& def = LTable->Definition();
    // Candidates: part number and its condition.
    std::vector<std::pair<std::size_t, TScanCondition>> candidates;
    for (std::size_t p = 0; p < FFilters.size(); ++p) {
        TVDBExprNode* root = FFilters[p]->Root();
        auto* cmp = dynamic_cast<TVDBExprNodeComparison*>(root);
        if (cmp == nullptr || cmp->Children().size() != 2) {
            continue;
        }
        TOp op = cmp->Operator();
        if (op != TOp::doEQ && op != TOp::doLT && op != TOp::doGT && op != TOp::doLE && op != TOp::doGE) {
            continue;
        }
        auto* field = dynamic_cast<TVDBExprNodeField*>(cmp->Children()[0].get());
        auto* constant = dynamic_cast<TVDBExprNodeConst*>(cmp->Children()[1].get());
        if (field == nullptr) {
            field = dynamic_cast<TVDBExprNodeField*>(cmp->Children()[1].get());
            constant = dynamic_cast<TVDBExprNodeConst*>(cmp->Children()[0].get());
            op = Mirrored(op);
        }
        if (field == nullptr || constant == nullptr || field->IsAllFields()) {
            continue;
        }
        const int fieldNo = FindField(field->TableName(), field->FieldName());
        if (fieldNo < 0) {
            continue;
        }
        TVDBEvalContext context;
        context.Params = LParams;
        const TVDBVariant& raw = constant->GetDataValue(context);
        if (raw.IsNull()) {
            continue;
        }
        const TVDBTableFieldDef& fieldDef = def.Fields[static_cast<std::size_t>(fieldNo)];
        if (VDBIsStringDataType(fieldDef.BaseType()) && fieldDef.Size > 0 &&
            raw.StrLen() > static_cast<std::size_t>(fieldDef.Size)) {
            if (op == TOp::doEQ) {
                FNoRecords = true; // no stored text is that long
                return;
            }
            continue;
        }
        TVDBVariant value;
        try {
            value = VDBValueForField(fieldDef, raw);
        } catch (const EVDBException&) {
            continue; // the per-row test reports it
        }
        candidates.push_back({p, {fieldNo, op, std::move(value)}});
    }
    // The first index (in the table's order) whose first column has a candidate; only the order index
    // when the rows must come in its order.
    for (std::size_t i = 0; i < def.Indexes.size() && FRangeIndex < 0; ++i) {
        if (FOrderIndex >= 0 && static_cast<int>(i) != FOrderIndex) {
            continue;
        }
        const TVDBIndexField& first = def.Indexes[i].Fields.front();
        const int fieldNo = def.FindField(first.FieldName);
        std::vector<std::size_t> taken;
        for (const auto& [p, c] : candidates) {
            if (c.FieldNo != fieldNo || (first.CaseInsensitive != FFilters[p]->CaseInsensitive &&
                                         VDBIsStringDataType(c.Value.DataType()))) {
                continue;
            }
            TOp op = c.Operator;
            if (first.Descending) {
                op = Mirrored(op);
            }
            const bool low = op == TOp::doEQ || op == TOp::doGT || op == TOp::doGE;
            const bool high = op == TOp::doEQ || op == TOp::doLT || op == TOp::doLE;
            if ((low && FRange.Low) || (high && FRange.High)) {
                continue; // one bound per end; a further one stays a per-row test
            }
            if (low) {
                FRange.Low = TVDBKeyBound{{c.Value}, op != TOp::doGT};
            }
            if (high) {
                FRange.High = TVDBKeyBound{{c.Value}, op != TOp::doLT};
            }
            taken.push_back(p);
        }
        if (!taken.empty()) {
            FRangeIndex = static_cast<int>(i);
            std::sort(taken.rbegin(), taken.rend());
            for (std::size_t p : taken) {
                FFilters.erase(FFilters.begin() + static_cast<std::ptrdiff_t>(p));
            }
        }
    }
}

// Reads all rows of an operator into a temporary table with an index on the given columns.
std::unique_ptr<TVDBAOTable> Materialize(TVDBAO& source, const std::vector<int>& keyFields, int& indexNo)
{
    TVDBTableDef def;
    for (std::size_t i = 0; i < source.FieldLinks().size(); ++i) {
        const TVDBFieldLink& link = source.FieldLinks()[i];
        TVDBTableFieldDef field;
        field.Name = "F" + std::to_string(i);
        field.FieldType = VDBAdvancedTypeOf(VDBBaseTypeOf(link.FieldType));
        field.Size = link.Size;
        def.Fields.push_back(std::move(field));
    }
    auto table = std::make_unique<TVDBMemoryTable>(VDBTemporaryName("TEMPORARY_TABLE_"), def);
    source.Open();
    TRow row(def.Fields.size());
    while (source.Next()) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            row[i] = source.Value(static_cast<int>(i));
        }
        table->InsertRecord(row);
    }
    indexNo = -1;
    if (!keyFields.empty()) {
        TVDBTableIndexDef index;
        index.Name = VDBTemporaryName("TEMPORARY_TABLE_INDEX_");
        for (int no : keyFields) {
            index.Fields.push_back({def.Fields[static_cast<std::size_t>(no)].Name, false, false});
        }
        indexNo = table->AddIndex(index);
    }
    std::vector<TVDBFieldLink> links = source.FieldLinks();
    auto result = std::make_unique<TVDBAOTable>(std::move(table), std::move(links), source.Context());
    // The copy keeps the source's column names for resolution; its table columns are F0, F1, ...
    return result;
}

// A nested loop join: each row of the scan side is matched with the rows of the lookup side that have
// the same join key, through an index of the lookup table or a temporary copy indexed on the key.
class TVDBAOJoin : public TVDBAO
{
public:
    TVDBAOJoin(TVDBJoinType type, std::unique_ptr<TVDBAO> left, std::unique_ptr<TVDBAO> right)
        : TVDBAO(left->Context()), FType(type), FLeftAO(std::move(left)), FRightAO(std::move(right))
    {
        FFieldLinks = FLeftAO->FieldLinks();
        FLeftCount = static_cast<int>(FFieldLinks.size());
        FFieldLinks.insert(FFieldLinks.end(), FRightAO->FieldLinks().begin(), FRightAO->FieldLinks().end());
        for (const TVDBFieldLink& link : FFieldLinks) {
            FNulls.emplace_back(VDBBaseTypeOf(link.FieldType));
        }
    }
    [[nodiscard]] TVDBJoinType JoinType() const noexcept { return FType; }
    void SetJoinType(TVDBJoinType type) noexcept { FType = type; }
    [[nodiscard]] TVDBAO& LeftAO() const noexcept { return *FLeftAO; }
    [[nodiscard]] TVDBAO& RightAO() const noexcept { return *FRightAO; }
    void AddJoinFields(int leftNo, int rightNo)
    {
        FLeftKeys.push_back(leftNo);
        FRightKeys.push_back(rightNo);
        if (FType == TVDBJoinType::ajtCross) {
            FType = TVDBJoinType::ajtInner;
        }
    }
    // A part of ON that decides whether two rows match (tested before NULL extension).
    void AddMatchFilter(std::unique_ptr<TVDBExprNode> part)
    {
        FMatchFilters.push_back(AsExpression(std::move(part)));
    }

    // Takes an = comparison of a column of each side as join columns; false for any other part.
    bool TakeJoinColumns(TVDBExprNode& part)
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
        if (al >= 0 && br >= 0 && ar < 0 && bl < 0) {
            AddJoinFields(al, br);
            return true;
        }
        if (bl >= 0 && ar >= 0 && al < 0 && br < 0) {
            AddJoinFields(bl, ar);
            return true;
        }
        if ((al >= 0 && bl >= 0 && ar < 0 && br < 0) || (ar >= 0 && br >= 0 && al < 0 && bl < 0)) {
            if (!a->TableName().empty() && VDBSameName(a->TableName(), b->TableName())) {
                VDBRaise(kErrJoinSameTable,
                         "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, "
                         "No2 = %d.",
                         {a->FieldName(), b->FieldName(), al >= 0 ? al : ar, bl >= 0 ? bl : br});
            }
        }
        return false;
    }

    bool PlaceFilter(std::unique_ptr<TVDBExprNode>& part) override
    {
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
    [[nodiscard]] std::int64_t EstimatedCount() const override
    {
        return std::max(FLeftAO->EstimatedCount(), FRightAO->EstimatedCount());
    }

    void Open() override
    {
        if (!FPrepared) {
            Prepare();
        }
        Scan().Open();
        FPhase = TPhase::phScan;
        FMatched.clear();
    }
    bool Next() override;
    const TVDBVariant& Value(int fieldNo) override
    {
        const bool left = fieldNo < FLeftCount;
        if ((left && FLeftNull) || (!left && FRightNull)) {
            return FNulls[static_cast<std::size_t>(fieldNo)];
        }
        return left ? FLeftAO->Value(fieldNo) : FRightAO->Value(fieldNo - FLeftCount);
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
    TPhase FPhase = TPhase::phScan;
    bool FRowMatched = false;
    bool FLeftNull = false;
    bool FRightNull = false;
    std::set<TVDBRecordID> FMatched; // FULL join: lookup rows that matched a scan row
};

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
    if (index >= 0 || (!keyed && dynamic_cast<TVDBAOTable*>(lookupSide.get()) != nullptr)) {
        FLookup = static_cast<TVDBAOTable*>(lookupSide.get());
        FLookupIndex = index;
        FKeyOrder = FScanLeft ? rightOrder : leftOrder;
    } else {
        std::unique_ptr<TVDBAOTable> copy = Materialize(*lookupSide, lookupKeys, FLookupIndex);
        FLookup = copy.get();
        lookupSide = std::move(copy);
        FKeyOrder.clear();
        for (std::size_t k = 0; k < lookupKeys.size(); ++k) {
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
            TRow key;
            bool nullKey = false;
            for (std::size_t k : FKeyOrder) {
                key.push_back(Scan().Value(FScanKeys[k]));
                nullKey = nullKey || key.back().IsNull();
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
            Lookup().Seek(FLookupIndex, key);
            FPhase = TPhase::phLookup;
            continue;
        }
        case TPhase::phLookup:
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
                FRowMatched = true;
                if (FType == TVDBJoinType::ajtFullOuter) {
                    FMatched.insert(Lookup().CurrentID());
                }
                if (Passes(FFilters)) {
                    return true;
                }
            }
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

// One row per group of equal GROUP BY values (one row over all input rows without GROUP BY): the
// select-list values computed with the aggregates of the group, kept when HAVING holds.
class TVDBAOGroupBy : public TVDBAO
{
public:
    TVDBAOGroupBy(std::unique_ptr<TVDBAO> input, std::vector<int> groupFields)
        : TVDBAO(input->Context()), FLeftAO(std::move(input)), FGroupFields(std::move(groupFields))
    {
    }
    // A result column: a column of the input (a group column) or an expression with aggregates.
    void AddColumn(TVDBFieldLink link, int inputField, std::unique_ptr<TVDBExpression> expr)
    {
        FFieldLinks.push_back(std::move(link));
        FInputFields.push_back(inputField);
        FExprs.push_back(std::move(expr));
    }
    void SetHaving(std::unique_ptr<TVDBExpression> having) { FHaving = std::move(having); }
    [[nodiscard]] TVDBAO& Input() const noexcept { return *FLeftAO; }
    bool PlaceFilter(std::unique_ptr<TVDBExprNode>& part) override { return FLeftAO->PlaceFilter(part); }
    [[nodiscard]] std::int64_t EstimatedCount() const override { return FLeftAO->EstimatedCount(); }

    void Open() override
    {
        int indexNo = -1;
        FSorted = Materialize(*FLeftAO, FGroupFields, indexNo);
        FSorted->Seek(indexNo >= 0 ? indexNo : -1, {});
        FHasRow = FSorted->Next();
        FEmptyDone = false;
    }
    bool Next() override;
    const TVDBVariant& Value(int fieldNo) override { return FRow.at(static_cast<std::size_t>(fieldNo)); }

private:
    // Resolves the columns of the input row that ended the group.
    class TGroupRow : public TVDBRowResolver
    {
    public:
        explicit TGroupRow(TVDBAOGroupBy& owner) : LOwner(&owner) {}
        bool ResolveField(const std::string& t, const std::string& f, int& c, int& n) override
        {
            return LOwner->FLeftAO->ResolveField(t, f, c, n);
        }
        const TVDBVariant& GetFieldValue(int c, int n) override
        {
            return c == 0 ? LOwner->FLastRow.at(static_cast<std::size_t>(n))
                          : LOwner->FLeftAO->GetFieldValue(c, n);
        }
        std::vector<TVDBVariant> RunSubQuery(const TVDBSQLUnion& query, bool firstRowOnly) override
        {
            TQueryContext inner = LOwner->Context();
            inner.Outer = this;
            return SubQueryValues(query, firstRowOnly, inner);
        }

    private:
        TVDBAOGroupBy* LOwner;
    };
    [[nodiscard]] bool SameGroup() const
    {
        for (int no : FGroupFields) {
            if (VDBCompareValues(FSorted->Value(no), FLastRow[static_cast<std::size_t>(no)], false) != 0) {
                return false;
            }
        }
        return true;
    }

    std::unique_ptr<TVDBAO> FLeftAO;
    std::vector<int> FGroupFields;
    std::vector<int> FInputFields;
    std::vector<std::unique_ptr<TVDBExpression>> FExprs;
    std::unique_ptr<TVDBExpression> FHaving;
    std::unique_ptr<TVDBAOTable> FSorted;
    bool FHasRow = false;
    bool FEmptyDone = false;
    TRow FLastRow;
    TRow FRow;
};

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
            while (FHasRow && (first || SameGroup())) {
                for (std::size_t i = 0; i < inputCount; ++i) {
                    FLastRow[i] = FSorted->Value(static_cast<int>(i));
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
                FHasRow = FSorted->Next();
            }
        }
        if (FHaving && !FHaving->GetResult(&groupRow, LParams)) {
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

// ---- Building the tree ----

std::unique_ptr<TVDBAO> BuildTableRef(const TVDBTableReference& ref, const TQueryContext& context);

void ApplyOn(TVDBAOJoin& join, const TVDBTableReference& ref)
{
    for (const std::string& name : ref.UsingFields) {
        const int l = join.LeftAO().FindField({}, name);
        const int r = join.RightAO().FindField({}, name);
        if (l < 0 || r < 0) {
            VDBRaise(kErrJoinField,
                     "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, "
                     "FieldExists = "
                     "%d",
                     {l < 0 ? ref.LeftTable->TableName : ref.RightTable->TableName, name, 0, 0});
        }
        join.AddJoinFields(l, r);
    }
    if (ref.NaturalJoin && ref.UsingFields.empty()) {
        for (std::size_t l = 0; l < join.LeftAO().FieldLinks().size(); ++l) {
            const int r = join.RightAO().FindField({}, join.LeftAO().FieldLinks()[l].FieldName);
            if (r >= 0) {
                join.AddJoinFields(static_cast<int>(l), r);
            }
        }
    }
    const TVDBJoinType type = ref.JoinType;
    for (std::unique_ptr<TVDBExprNode>& part : SplitAnd(ref.SearchCondition.get())) {
        if (join.TakeJoinColumns(*part)) {
            continue;
        }
        // A part on one input filters it before the join when that input is not the preserved one.
        const bool leftOnly = join.LeftAO().Covers(*part);
        const bool rightOnly = join.RightAO().Covers(*part);
        if (leftOnly && (type == TVDBJoinType::ajtInner || type == TVDBJoinType::ajtCross ||
                         type == TVDBJoinType::ajtRightOuter)) {
            if (join.LeftAO().PlaceFilter(part)) {
                continue;
            }
        }
        if (rightOnly && (type == TVDBJoinType::ajtInner || type == TVDBJoinType::ajtCross ||
                          type == TVDBJoinType::ajtLeftOuter)) {
            if (join.RightAO().PlaceFilter(part)) {
                continue;
            }
        }
        if (!join.Covers(*part)) {
            RaiseNotApplicable();
        }
        join.AddMatchFilter(std::move(part));
    }
}

std::unique_ptr<TVDBAO> BuildTableRef(const TVDBTableReference& ref, const TQueryContext& context)
{
    switch (ref.TableType) {
    case TVDBTableReferenceType::attTable:
        return std::make_unique<TVDBAOTable>(context.Database->OpenTable(ref.TableName), ref.Pseudonym,
                                             context);
    case TVDBTableReferenceType::attJoinedTable: {
        auto join = std::make_unique<TVDBAOJoin>(ref.JoinType, BuildTableRef(*ref.LeftTable, context),
                                                 BuildTableRef(*ref.RightTable, context));
        ApplyOn(*join, ref);
        return join;
    }
    case TVDBTableReferenceType::attSubQuery:
        return SubQueryOperator(ref, context);
    }
    VDBRaise(kErrNotSupported, "Unknown table reference");
}

std::atomic<std::uint32_t> GNameCounter{0};

} // namespace

std::string VDBTemporaryName(const std::string& prefix)
{
    static thread_local std::mt19937 random(std::random_device{}());
    const std::size_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id()) % 100000;
    return prefix + std::to_string(random() % 1000000) + std::to_string(++GNameCounter) + "_" +
           std::to_string(thread);
}

// ---- Results ----

TVDBResultSet::TVDBResultSet(std::unique_ptr<TVDBMemoryTable> tempTable,
                             TVDBLocalTable& table,
                             std::vector<TVDBRecordID> visible,
                             std::vector<TVDBResultField> fields,
                             std::vector<int> fieldMap)
    : FTempTable(std::move(tempTable)), FCursor(table, std::move(visible)), FFields(std::move(fields)),
      FFieldMap(std::move(fieldMap))
{
}

TVDBResultSet::~TVDBResultSet() = default;

int TVDBResultSet::FindField(std::string_view name) const noexcept
{
    for (std::size_t i = 0; i < FFields.size(); ++i) {
        if (VDBSameName(FFields[i].Name, name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const TVDBVariant& TVDBResultSet::GetFieldValue(int fieldNo)
{
    return FCursor.GetFieldValue(FFieldMap.at(static_cast<std::size_t>(fieldNo)));
}

namespace {

// A result column: a column of the root operator, or an expression over its row.
struct TResultColumn
{
    TVDBFieldLink Link;
    int SourceField = -1;
    std::unique_ptr<TVDBExpression> Expr;
    bool Hidden = false; // an ORDER BY column that the select list does not show
};

std::vector<TResultColumn> ResultColumns(const TVDBSQLSelect& select, TVDBAO& root)
{
    std::vector<TResultColumn> columns;
    const auto addAll = [&](const std::string& table) {
        bool any = false;
        for (std::size_t i = 0; i < root.FieldLinks().size(); ++i) {
            if (root.FieldLinks()[i].MatchesTable(table)) {
                columns.push_back({root.FieldLinks()[i], static_cast<int>(i), nullptr});
                any = true;
            }
        }
        if (!any) {
            VDBRaise(kErrCannotFindField, "Cannot find field %s", {table + ".*"});
        }
    };
    if (select.AllFields || select.SelectList.empty()) {
        addAll({});
        return columns;
    }
    for (const TVDBSelectListItem& item : select.SelectList) {
        if (item.AllFields) {
            addAll(item.TableName);
        } else if (!item.IsExpression) {
            const int no = root.FindField(item.TableName, item.FieldName);
            if (no < 0) {
                VDBRaise(kErrCannotFindField, "Cannot find field %s",
                         {item.TableName.empty() ? item.FieldName : item.TableName + "." + item.FieldName});
            }
            TResultColumn column{root.FieldLinks()[static_cast<std::size_t>(no)], no, nullptr};
            column.Link.DisplayName = item.Pseudonym;
            columns.push_back(std::move(column));
        } else {
            TResultColumn column;
            column.Link.FieldName = item.Pseudonym.empty() ? VDBTemporaryName("Expr") : item.Pseudonym;
            column.Expr = std::make_unique<TVDBExpression>(*item.ValueExpr);
            columns.push_back(std::move(column));
        }
    }
    return columns;
}

bool IsAggregateQuery(const TVDBSQLSelect& select)
{
    if (!select.GroupByFields.empty()) {
        return true;
    }
    return std::any_of(select.SelectList.begin(), select.SelectList.end(),
                       [](const TVDBSelectListItem& item) {
                           return item.IsExpression && item.ValueExpr && item.ValueExpr->IsAggregated();
                       });
}

std::unique_ptr<TVDBAO> BuildGroupBy(const TVDBSQLSelect& select, std::unique_ptr<TVDBAO> input)
{
    std::vector<int> groupFields;
    for (const TVDBSortSpecification& spec : select.GroupByFields) {
        const int no = input->FindField(spec.TableName, spec.ColumnName);
        if (no < 0) {
            VDBRaise(kErrCannotFindField, "Cannot find field %s", {spec.ColumnName});
        }
        groupFields.push_back(no);
    }
    std::vector<TResultColumn> columns = ResultColumns(select, *input);
    auto group = std::make_unique<TVDBAOGroupBy>(std::move(input), groupFields);
    for (TResultColumn& column : columns) {
        if (!column.Expr &&
            std::find(groupFields.begin(), groupFields.end(), column.SourceField) == groupFields.end()) {
            VDBRaise(kErrNotInGroupBy,
                     "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s'",
                     {column.Link.TableName, column.Link.FieldName});
        }
        if (column.Expr) {
            column.Link.FieldType = TVDBAdvancedFieldType::aftUnknown;
        }
        group->AddColumn(column.Link, column.SourceField, std::move(column.Expr));
    }
    if (select.HavingCondition && !select.HavingCondition->IsEmpty()) {
        auto having = std::make_unique<TVDBExpression>(*select.HavingCondition);
        std::vector<TVDBExprNodeField*> fields;
        CollectFields(*having->Root(), fields);
        for (TVDBExprNodeField* field : fields) {
            if (group->Input().FindField(field->TableName(), field->FieldName()) < 0) {
                RaiseNotApplicable();
            }
        }
        group->SetHaving(std::move(having));
    }
    return group;
}

// Column names of a copied result: a name taken already becomes table_name, then table_name_1, ...
void MakeNamesUnique(std::vector<TResultColumn>& columns)
{
    std::vector<std::string> taken;
    const auto isTaken = [&](const std::string& name) {
        return std::any_of(taken.begin(), taken.end(),
                           [&](const std::string& t) { return VDBSameName(t, name); });
    };
    for (TResultColumn& column : columns) {
        std::string name = column.Link.ResultName();
        if (isTaken(name)) {
            const std::string& table =
                column.Link.TableAlias.empty() ? column.Link.TableName : column.Link.TableAlias;
            const std::string base = table + "_" + name;
            name = base;
            for (int n = 1; isTaken(name); ++n) {
                name = base + "_" + std::to_string(n);
            }
        }
        column.Link.DisplayName = name;
        taken.push_back(name);
    }
}

// The result column of an ORDER BY item.
int FindOrderByColumn(const TVDBSortSpecification& spec, const std::vector<TResultColumn>& columns)
{
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (VDBSameName(columns[i].Link.ResultName(), spec.ColumnName) && spec.TableName.empty()) {
            return static_cast<int>(i);
        }
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (VDBSameName(columns[i].Link.FieldName, spec.ColumnName) &&
            columns[i].Link.MatchesTable(spec.TableName)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int OrderByColumn(const TVDBSortSpecification& spec, const std::vector<TResultColumn>& columns)
{
    if (spec.ColumnNumber != -1) {
        const auto visible = static_cast<std::size_t>(
            std::count_if(columns.begin(), columns.end(), [](const TResultColumn& c) { return !c.Hidden; }));
        if (spec.ColumnNumber < 1 || static_cast<std::size_t>(spec.ColumnNumber) > visible) {
            VDBRaise(kErrOrderByFieldNumber,
                     "Invalid field number in ORDER BY clause. FieldNo = %d, number of fields = %d",
                     {spec.ColumnNumber, visible});
        }
        return spec.ColumnNumber - 1;
    }
    const int no = FindOrderByColumn(spec, columns);
    if (no < 0) {
        VDBRaise(kErrOrderByColumn, "Column '%s' from ORDER BY clause not found",
                 {spec.TableName.empty() ? spec.ColumnName : spec.TableName + "." + spec.ColumnName});
    }
    return no;
}

// ORDER BY columns of the input that the select list leaves out are carried as hidden columns (not with
// DISTINCT, whose rows they would change).
void AddHiddenOrderColumns(const TVDBSQLSelect& select, TVDBAO& root, std::vector<TResultColumn>& columns)
{
    if (select.Distinct) {
        return;
    }
    for (const TVDBSortSpecification& spec : select.OrderBySpecs) {
        if (spec.ColumnNumber != -1 || FindOrderByColumn(spec, columns) >= 0) {
            continue;
        }
        const int no = root.FindField(spec.TableName, spec.ColumnName);
        if (no >= 0) {
            TResultColumn column{root.FieldLinks()[static_cast<std::size_t>(no)], no, nullptr, true};
            columns.push_back(std::move(column));
        }
    }
}

// The index of the table that serves an ORDER BY of plain columns: same columns, directions and case
// flags, in order; -1 when none.
int ServingIndex(const TVDBLocalTable& table,
                 const std::vector<TVDBSortSpecification>& specs,
                 const std::vector<TResultColumn>& columns)
{
    const TVDBTableDef& def = table.Definition();
    for (std::size_t i = 0; i < def.Indexes.size(); ++i) {
        const auto& fields = def.Indexes[i].Fields;
        if (fields.size() < specs.size()) {
            continue;
        }
        bool match = true;
        for (std::size_t k = 0; k < specs.size() && match; ++k) {
            const TResultColumn& column = columns[static_cast<std::size_t>(OrderByColumn(specs[k], columns))];
            match = !column.Expr && def.FindField(fields[k].FieldName) == column.SourceField &&
                    fields[k].Descending == specs[k].Descending &&
                    fields[k].CaseInsensitive == specs[k].CaseInsensitive;
        }
        if (match) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::uint64_t RowHash(const TRow& row) noexcept
{
    std::uint64_t hash = 1469598103934665603ULL;
    for (const TVDBVariant& value : row) {
        hash = (hash ^ (value.IsNull() ? 0x9e3779b97f4a7c15ULL : value.GetBinaryHash())) * 1099511628211ULL;
    }
    return hash;
}

bool SameRow(const TRow& a, const TRow& b)
{
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (VDBCompareValues(a[i], b[i], false) != 0) {
            return false;
        }
    }
    return true;
}

TVDBAdvancedFieldType DeclaredTypeOf(const TVDBVariant& value)
{
    if (value.DataType() == TVDBBaseFieldType::bftUnknown) {
        return TVDBAdvancedFieldType::aftString;
    }
    return VDBAdvancedTypeOf(value.DataType());
}

// Copies the rows of the root into a temporary table: computed columns, DISTINCT, ORDER BY, TOP.
struct TCopyOptions
{
    bool Distinct = false;
    const std::vector<TVDBSortSpecification>* OrderBy = nullptr;
    std::int64_t FirstRowNo = -1;
    std::int64_t TopRowCount = -1;
};

TCopyOptions OptionsOf(const TVDBSQLSelect& select)
{
    return {select.Distinct, &select.OrderBySpecs, select.FirstRowNo, select.TopRowCount};
}

std::unique_ptr<TVDBResultSet>
CopyResult(const TCopyOptions& options, TVDBAO& root, std::vector<TResultColumn> columns)
{
    MakeNamesUnique(columns);
    const bool sorted = options.OrderBy != nullptr && !options.OrderBy->empty();
    const std::int64_t first = options.FirstRowNo > 0 ? options.FirstRowNo : 1;
    const std::int64_t top = options.TopRowCount;
    std::vector<TRow> rows;
    std::unordered_multimap<std::uint64_t, std::size_t> seen;
    std::int64_t skipped = 0;
    root.Open();
    while (root.Next()) {
        if (!sorted && top >= 0 && static_cast<std::int64_t>(rows.size()) >= top) {
            break;
        }
        TRow row;
        row.reserve(columns.size());
        for (TResultColumn& column : columns) {
            row.push_back(column.Expr ? column.Expr->GetValue(&root, root.Params())
                                      : root.Value(column.SourceField));
        }
        if (options.Distinct) {
            const std::uint64_t hash = RowHash(row);
            const auto [from, to] = seen.equal_range(hash);
            if (std::any_of(from, to, [&](const auto& entry) { return SameRow(rows[entry.second], row); })) {
                continue;
            }
            seen.emplace(hash, rows.size());
        }
        if (!sorted && top >= 0 && skipped < first - 1) {
            ++skipped;
            continue;
        }
        rows.push_back(std::move(row));
    }
    TVDBTableDef def;
    std::vector<TVDBResultField> fields;
    std::vector<int> fieldMap;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        TVDBTableFieldDef field;
        field.Name = columns[i].Link.DisplayName;
        if (columns[i].Expr || columns[i].Link.FieldType == TVDBAdvancedFieldType::aftUnknown) {
            field.FieldType = TVDBAdvancedFieldType::aftString;
            for (const TRow& row : rows) {
                if (!row[i].IsNull()) {
                    field.FieldType = DeclaredTypeOf(row[i]);
                    break;
                }
            }
        } else {
            field.FieldType = VDBAdvancedTypeOf(VDBBaseTypeOf(columns[i].Link.FieldType));
            field.Size = columns[i].Link.Size;
        }
        if (!columns[i].Hidden) {
            fields.push_back({field.Name, field.FieldType, field.Size});
            fieldMap.push_back(static_cast<int>(i));
        }
        def.Fields.push_back(std::move(field));
    }
    auto table = std::make_unique<TVDBMemoryTable>(VDBTemporaryName("TEMPORARY_TABLE_"), def);
    std::vector<TVDBRecordID> ids;
    ids.reserve(rows.size());
    for (TRow& row : rows) {
        ids.push_back(table->InsertRecord(row));
        TRow().swap(row);
    }
    if (sorted) {
        TVDBTableIndexDef index;
        index.Name = VDBTemporaryName("TEMPORARY_TABLE_INDEX_");
        for (const TVDBSortSpecification& spec : *options.OrderBy) {
            const int no = OrderByColumn(spec, columns);
            index.Fields.push_back(
                {def.Fields[static_cast<std::size_t>(no)].Name, spec.Descending, spec.CaseInsensitive});
        }
        const int indexNo = table->AddIndex(index);
        ids.clear();
        std::unique_ptr<TVDBRecordScan> scan = table->OpenIndexScan(indexNo, {});
        for (TVDBRecordID id = 0; scan->Next(id);) {
            ids.push_back(id);
        }
        if (top >= 0) {
            const std::size_t from = std::min(ids.size(), static_cast<std::size_t>(first - 1));
            const std::size_t to = std::min(ids.size(), from + static_cast<std::size_t>(top));
            ids = std::vector<TVDBRecordID>(ids.begin() + static_cast<std::ptrdiff_t>(from),
                                            ids.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }
    TVDBLocalTable& ref = *table;
    return std::make_unique<TVDBResultSet>(std::move(table), ref, std::move(ids), std::move(fields),
                                           std::move(fieldMap));
}

} // namespace

namespace {

// The rows of a result, read out of it.
struct TRowSet
{
    std::vector<TVDBResultField> Fields;
    std::vector<TRow> Rows;
};

TRowSet ReadRows(TVDBResultSet& result)
{
    TRowSet set{result.Fields(), {}};
    for (result.Cursor().First(); !result.Cursor().Eof(); result.Cursor().Next()) {
        TRow row;
        for (int i = 0; i < result.FieldCount(); ++i) {
            row.push_back(result.GetFieldValue(i));
        }
        set.Rows.push_back(std::move(row));
    }
    return set;
}

// An operator over rows held in a temporary table, whose columns carry the given names and alias.
std::unique_ptr<TVDBAOTable> RowsOperator(TRowSet set, const std::string& alias, const TQueryContext& context)
{
    TVDBTableDef def;
    std::vector<TVDBFieldLink> links;
    for (std::size_t i = 0; i < set.Fields.size(); ++i) {
        const TVDBResultField& field = set.Fields[i];
        TVDBTableFieldDef column;
        column.Name = "F" + std::to_string(i);
        column.FieldType = VDBAdvancedTypeOf(VDBBaseTypeOf(field.FieldType));
        column.Size = field.Size;
        def.Fields.push_back(std::move(column));
        links.push_back({field.Name, {}, {}, alias, def.Fields.back().FieldType, field.Size});
    }
    auto table = std::make_unique<TVDBMemoryTable>(VDBTemporaryName("TEMPORARY_TABLE_"), def);
    for (TRow& row : set.Rows) {
        table->InsertRecord(row);
        TRow().swap(row);
    }
    return std::make_unique<TVDBAOTable>(std::move(table), std::move(links), context);
}

// A subquery in FROM: its text is parsed and run, and its rows are read as a table under its alias.
std::unique_ptr<TVDBAO> SubQueryOperator(const TVDBTableReference& ref, const TQueryContext& context)
{
    std::unique_ptr<TVDBResultSet> result;
    try {
        std::unique_ptr<TVDBSQLCommand> command = VDBParseSQL(ref.SubQuerySQL);
        auto* query = dynamic_cast<TVDBSQLUnion*>(command.get());
        if (query == nullptr) {
            VDBRaise(kErrNotSupported, "Sub-query in FROM is no query");
        }
        result = ExecuteQuery(*query, context);
    } catch (const EVDBException& e) {
        VDBRaise(kErrCannotOpenTable,
                 "Cannot open table or sub-query. \r\nTableName = %s\r\nDatabaseName = %s\r\nSessionName = "
                 "%s\r\nInMemory = %s\r\nSub-query SQL: \r\n%s\r\nError: \r\n%s",
                 {ref.Pseudonym, ref.DatabaseName, "", ref.InMemory ? "True" : "False", ref.SubQuerySQL,
                  e.what()});
    }
    return RowsOperator(ReadRows(*result), ref.Pseudonym, context);
}

// Counts equal rows, for the set operations.
class TRowCounter
{
public:
    // The slot of an equal row, or -1.
    [[nodiscard]] int Find(const TRow& row) const
    {
        const auto [from, to] = FIndex.equal_range(RowHash(row));
        for (auto it = from; it != to; ++it) {
            if (SameRow(FRows[it->second], row)) {
                return static_cast<int>(it->second);
            }
        }
        return -1;
    }
    void Add(const TRow& row)
    {
        const int slot = Find(row);
        if (slot >= 0) {
            ++FCounts[static_cast<std::size_t>(slot)];
            return;
        }
        FIndex.emplace(RowHash(row), FRows.size());
        FRows.push_back(row);
        FCounts.push_back(1);
    }
    // Takes one equal row away; false when there is none left.
    bool Take(const TRow& row)
    {
        const int slot = Find(row);
        if (slot < 0 || FCounts[static_cast<std::size_t>(slot)] == 0) {
            return false;
        }
        --FCounts[static_cast<std::size_t>(slot)];
        return true;
    }

private:
    std::vector<TRow> FRows;
    std::vector<std::int64_t> FCounts;
    std::unordered_multimap<std::uint64_t, std::size_t> FIndex;
};

void RemoveDuplicates(std::vector<TRow>& rows)
{
    TRowCounter seen;
    std::vector<TRow> unique;
    for (TRow& row : rows) {
        if (seen.Find(row) < 0) {
            seen.Add(row);
            unique.push_back(std::move(row));
        }
    }
    rows = std::move(unique);
}

// CORRESPONDING: both sides keep only the named columns (or those they share), in that order.
void Correspond(const TVDBQueryExprNode& node, TRowSet& left, TRowSet& right)
{
    std::vector<std::string> names = node.CorrespondingFields;
    if (names.empty()) {
        for (const TVDBResultField& field : left.Fields) {
            if (std::any_of(right.Fields.begin(), right.Fields.end(),
                            [&](const TVDBResultField& f) { return VDBSameName(f.Name, field.Name); })) {
                names.push_back(field.Name);
            }
        }
    }
    for (TRowSet* set : {&left, &right}) {
        std::vector<std::size_t> picks;
        for (const std::string& name : names) {
            const auto it = std::find_if(set->Fields.begin(), set->Fields.end(),
                                         [&](const TVDBResultField& f) { return VDBSameName(f.Name, name); });
            if (it == set->Fields.end()) {
                VDBRaise(kErrCannotFindField, "Cannot find field %s", {name});
            }
            picks.push_back(static_cast<std::size_t>(it - set->Fields.begin()));
        }
        TRowSet picked;
        for (std::size_t p : picks) {
            picked.Fields.push_back(set->Fields[p]);
        }
        for (const TRow& row : set->Rows) {
            TRow r;
            for (std::size_t p : picks) {
                r.push_back(row[p]);
            }
            picked.Rows.push_back(std::move(r));
        }
        *set = std::move(picked);
    }
}

TRowSet EvaluateSet(const TVDBQueryExprNode& node, const TQueryContext& context)
{
    if (node.NodeType == TVDBQueryExprType::qetSelect) {
        return ReadRows(*ExecuteSelect(*node.SelectCommand, context, false));
    }
    TRowSet left = EvaluateSet(*node.Left, context);
    TRowSet right = EvaluateSet(*node.Right, context);
    if (node.Corresponding) {
        Correspond(node, left, right);
    }
    if (left.Fields.size() != right.Fields.size()) {
        VDBRaise(kErrSetColumnCount, "The queries of a set operation give %d and %d columns",
                 {left.Fields.size(), right.Fields.size()});
    }
    TRowSet out{left.Fields, {}};
    if (node.NodeType == TVDBQueryExprType::qetUnion) {
        out.Rows = std::move(left.Rows);
        for (TRow& row : right.Rows) {
            out.Rows.push_back(std::move(row));
        }
    } else {
        TRowCounter other;
        for (const TRow& row : right.Rows) {
            other.Add(row);
        }
        const bool intersect = node.NodeType == TVDBQueryExprType::qetIntersect;
        for (TRow& row : left.Rows) {
            const bool found = node.All ? other.Take(row) : other.Find(row) >= 0;
            if (found == intersect) {
                out.Rows.push_back(std::move(row));
            }
        }
    }
    if (!node.All) {
        RemoveDuplicates(out.Rows);
    }
    return out;
}

std::unique_ptr<TVDBResultSet> ExecuteQuery(const TVDBSQLUnion& query, const TQueryContext& context)
{
    if (!query.Root) {
        VDBRaise(kErrNotSupported, "Empty query");
    }
    if (query.Root->NodeType == TVDBQueryExprType::qetSelect) {
        return ExecuteSelect(*query.Root->SelectCommand, context, false);
    }
    std::unique_ptr<TVDBAOTable> rows = RowsOperator(EvaluateSet(*query.Root, context), {}, context);
    std::vector<TResultColumn> columns;
    for (std::size_t i = 0; i < rows->FieldLinks().size(); ++i) {
        columns.push_back({rows->FieldLinks()[i], static_cast<int>(i), nullptr});
    }
    TCopyOptions options;
    options.OrderBy = &query.OrderBySpecs;
    return CopyResult(options, *rows, std::move(columns));
}

// SELECT ... INTO: a new table of the database with the result's columns and rows.
void StoreInto(TVDBResultSet& result, const TVDBSQLSelect& select, TVDBLocalDatabase& database)
{
    if (!select.IntoDatabase.empty()) {
        VDBRaise(kErrNotSupported, "SELECT ... INTO another database is not supported");
    }
    if (database.FindTable(select.IntoTable) != nullptr) {
        VDBRaise(kErrTableExists, "Cannot create table. Table '%s' already exists", {select.IntoTable});
    }
    TVDBTableDef def;
    for (const TVDBResultField& field : result.Fields()) {
        TVDBTableFieldDef column;
        column.Name = field.Name;
        column.FieldType = field.FieldType;
        column.Size = field.Size;
        def.Fields.push_back(std::move(column));
    }
    TVDBLocalTable& table = database.CreateTable(select.IntoTable, def);
    try {
        for (const TRow& row : ReadRows(result).Rows) {
            table.InsertRecord(row);
        }
    } catch (const EVDBException&) {
        database.DropTable(select.IntoTable);
        throw;
    }
}

} // namespace

namespace {

std::unique_ptr<TVDBResultSet>
ExecuteSelect(const TVDBSQLSelect& select, const TQueryContext& context, bool requestLive)
{
    if (select.GetTables) {
        VDBRaise(kErrNotSupported, "GET TABLES is not supported");
    }
    if (select.FromTables.empty()) {
        VDBRaise(kErrNotSupported, "SELECT without FROM is not supported");
    }
    std::vector<std::unique_ptr<TVDBExprNode>> where = SplitAnd(select.SearchCondition.get());
    // FROM: a left-deep chain; = comparisons between the new reference and the tree so far join them.
    std::unique_ptr<TVDBAO> root = BuildTableRef(select.FromTables[0], context);
    for (std::size_t i = 1; i < select.FromTables.size(); ++i) {
        auto join = std::make_unique<TVDBAOJoin>(TVDBJoinType::ajtCross, std::move(root),
                                                 BuildTableRef(select.FromTables[i], context));
        for (auto it = where.begin(); it != where.end();) {
            if (join->TakeJoinColumns(**it)) {
                it = where.erase(it);
            } else {
                ++it;
            }
        }
        root = std::move(join);
    }
    // WHERE: each part to the lowest operator that covers it; with subqueries it all stays at the root.
    for (std::unique_ptr<TVDBExprNode>& part : where) {
        if (!root->PlaceFilter(part)) {
            RaiseNotApplicable();
        }
    }
    if (IsAggregateQuery(select)) {
        root = BuildGroupBy(select, std::move(root));
    } else if (select.HavingCondition && !select.HavingCondition->IsEmpty()) {
        RaiseNotApplicable();
    }
    std::vector<TResultColumn> columns;
    if (dynamic_cast<TVDBAOGroupBy*>(root.get()) != nullptr) {
        for (std::size_t i = 0; i < root->FieldLinks().size(); ++i) {
            columns.push_back({root->FieldLinks()[i], static_cast<int>(i), nullptr});
        }
    } else {
        columns = ResultColumns(select, *root);
    }
    AddHiddenOrderColumns(select, *root, columns);
    // Live: one table, plain columns, nothing that needs a copy.
    auto* table = dynamic_cast<TVDBAOTable*>(root.get());
    if (!select.OrderByIndex.empty()) {
        if (table == nullptr || table->Table().Definition().FindIndex(select.OrderByIndex) < 0) {
            VDBRaise(kErrOrderByIndex, "Error - index '%s' does not exist in table '%s'",
                     {select.OrderByIndex, table != nullptr ? table->Table().TableName() : std::string()});
        }
        table->SetOrderIndex(table->Table().Definition().FindIndex(select.OrderByIndex));
    }
    const bool computed =
        std::any_of(columns.begin(), columns.end(), [](const TResultColumn& c) { return c.Expr != nullptr; });
    if (table != nullptr && table->IsBaseTable() && requestLive && !computed && !select.Distinct &&
        select.TopRowCount < 0 && select.IntoTable.empty()) {
        int orderIndex = -1;
        if (!select.OrderBySpecs.empty()) {
            orderIndex = ServingIndex(table->Table(), select.OrderBySpecs, columns);
        }
        if (select.OrderBySpecs.empty() || orderIndex >= 0) {
            if (orderIndex >= 0) {
                table->SetOrderIndex(orderIndex);
            }
            std::vector<TVDBRecordID> ids;
            table->Open();
            while (table->Next()) {
                ids.push_back(table->CurrentID());
            }
            std::vector<TVDBResultField> fields;
            std::vector<int> fieldMap;
            for (const TResultColumn& column : columns) {
                if (!column.Hidden) {
                    fields.push_back({column.Link.ResultName(), column.Link.FieldType, column.Link.Size});
                    fieldMap.push_back(column.SourceField);
                }
            }
            return std::make_unique<TVDBResultSet>(nullptr, table->Table(), std::move(ids), std::move(fields),
                                                   std::move(fieldMap));
        }
    }
    std::unique_ptr<TVDBResultSet> result = CopyResult(OptionsOf(select), *root, std::move(columns));
    if (!select.IntoTable.empty()) {
        StoreInto(*result, select, *context.Database);
    }
    return result;
}

} // namespace

std::unique_ptr<TVDBResultSet> VDBExecuteSelect(const TVDBSQLSelect& select,
                                                TVDBLocalDatabase& database,
                                                const TVDBSQLParams* params,
                                                bool requestLive)
{
    return ExecuteSelect(select, {&database, params, nullptr}, requestLive);
}

std::unique_ptr<TVDBResultSet> VDBExecuteQuery(const TVDBSQLUnion& query,
                                               TVDBLocalDatabase& database,
                                               const TVDBSQLParams* params,
                                               bool requestLive)
{
    const TQueryContext context{&database, params, nullptr};
    if (query.Root && query.Root->NodeType == TVDBQueryExprType::qetSelect && query.Root->SelectCommand) {
        return ExecuteSelect(*query.Root->SelectCommand, context, requestLive);
    }
    return ExecuteQuery(query, context);
}

std::vector<TVDBVariant> VDBRunSubQuery(const TVDBSQLUnion& query,
                                        bool firstRowOnly,
                                        TVDBLocalDatabase& database,
                                        const TVDBSQLParams* params,
                                        TVDBRowResolver* outer)
{
    return SubQueryValues(query, firstRowOnly, {&database, params, outer});
}
