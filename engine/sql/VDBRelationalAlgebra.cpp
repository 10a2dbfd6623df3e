// Query evaluation: the operator tree of a SELECT with filter placement, result columns, the copy of a
// result into a temporary table with DISTINCT, ORDER BY and TOP, set operations and subqueries.
#include "engine/sql/VDBRelationalAlgebra.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <thread>
#include <unordered_map>

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBExpressions.h"
#include "engine/sql/VDBLocale.h"
#include "engine/sql/VDBMemoryTable.h"
#include "engine/sql/VDBSQLCommand.h"
#include "engine/sql/VDBSQLProcessor.h"
#include "engine/sql/VDBSortedRunTable.h"

namespace {

using TOp = TVDBDataOperator;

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

// keep: the statement may keep its built tree for its next execution (a statement run on its own, not
// a subquery).
std::unique_ptr<TVDBResultSet> ExecuteSelect(const TVDBSQLSelect& select,
                                             const TVDBQueryContext& context,
                                             bool requestLive,
                                             bool keep = false);
std::unique_ptr<TVDBResultSet> ExecuteQuery(const TVDBSQLUnion& query, const TVDBQueryContext& context);
std::unique_ptr<TVDBAO> SubQueryOperator(const TVDBTableReference& ref, const TVDBQueryContext& context);

// Values of the first column of a subquery run for the current row of outer.
std::vector<TVDBVariant>
SubQueryValues(const TVDBSQLUnion& query, bool firstRowOnly, TVDBQueryContext context)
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

// ---- Building the tree ----

std::unique_ptr<TVDBAO> BuildTableRef(const TVDBTableReference& ref, const TVDBQueryContext& context);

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

std::unique_ptr<TVDBAO> BuildTableRef(const TVDBTableReference& ref, const TVDBQueryContext& context)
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
                             std::vector<TVDBRowID> visible,
                             std::vector<TVDBResultField> fields,
                             std::vector<int> fieldMap)
    : FTempTable(std::move(tempTable)), FCursor(table, std::move(visible))
{
    if (FTempTable == nullptr) {
        FLayout = LiveLayout(table, std::move(fields), std::move(fieldMap));
        FCursor.SetWantedFields(FLayout->Wanted);
    } else {
        FLayout = std::make_shared<const TVDBResultLayout>(
            TVDBResultLayout{std::move(fields), std::move(fieldMap), {}});
    }
}

TVDBResultSet::TVDBResultSet(std::unique_ptr<TVDBSortedRunTable> sortedTable,
                             std::vector<TVDBResultField> fields,
                             std::vector<int> fieldMap)
    : FSortedTable(std::move(sortedTable)),
      FCursor(*FSortedTable, static_cast<std::size_t>(FSortedTable->GetRecordCount())),
      FLayout(std::make_shared<const TVDBResultLayout>(
          TVDBResultLayout{std::move(fields), std::move(fieldMap), {}}))
{
}

TVDBResultSet::TVDBResultSet(TVDBLocalTable& table,
                             std::vector<TVDBRowID> visible,
                             std::shared_ptr<const TVDBResultLayout> layout)
    : FCursor(table, std::move(visible)), FLayout(std::move(layout))
{
    FCursor.SetWantedFields(FLayout->Wanted);
}

std::shared_ptr<const TVDBResultLayout> TVDBResultSet::LiveLayout(const TVDBLocalTable& table,
                                                                  std::vector<TVDBResultField> fields,
                                                                  std::vector<int> fieldMap)
{
    // A live result: its records are read with the result's columns only.
    std::vector<bool> wanted(table.Definition().Fields.size(), false);
    for (const int no : fieldMap) {
        if (no >= 0 && static_cast<std::size_t>(no) < wanted.size()) {
            wanted[static_cast<std::size_t>(no)] = true;
        }
    }
    return std::make_shared<const TVDBResultLayout>(
        TVDBResultLayout{std::move(fields), std::move(fieldMap), std::move(wanted)});
}

TVDBResultSet::~TVDBResultSet() = default;

int TVDBResultSet::FindField(std::string_view name) const noexcept
{
    const std::vector<TVDBResultField>& fields = FLayout->Fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (VDBSameName(fields[i].Name, name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const TVDBVariant& TVDBResultSet::GetFieldValue(int fieldNo)
{
    const int tableFieldNo = FLayout->FieldMap.at(static_cast<std::size_t>(fieldNo));
    if (FSortedTable != nullptr) {
        return FSortedTable->Value(FCursor.CurrentRecordID(), static_cast<std::size_t>(tableFieldNo));
    }
    if (FTempTable != nullptr) {
        // A copy nobody changes: its values are read where it holds them. A sorted copy is read in an
        // order of its own: the rows a few steps ahead are fetched meanwhile, their values first, then
        // the texts those point to.
        if (const std::int64_t at = FCursor.RecNo(); at != FPrefetchedAt) {
            FPrefetchedAt = at;
            const std::vector<TVDBRowID>& visible = FCursor.VisibleRecords();
            constexpr std::size_t kValuesAhead = 16;
            constexpr std::size_t kTextsAhead = 8;
            const auto pos = static_cast<std::size_t>(at);
            if (pos + kValuesAhead < visible.size()) {
                FTempTable->Prefetch(visible[pos + kValuesAhead], false);
            }
            if (pos + kTextsAhead < visible.size()) {
                FTempTable->Prefetch(visible[pos + kTextsAhead], true);
            }
        }
        return FTempTable->StoredValue(FCursor.CurrentRecordID(), static_cast<std::size_t>(tableFieldNo));
    }
    return FCursor.GetFieldValue(tableFieldNo);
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
    columns.reserve(root.FieldLinks().size() + select.SelectList.size()); // no moves while it grows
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
        VDBCollectFieldNodes(*having->Root(), fields);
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

std::uint64_t RowHash(std::span<const TVDBVariant> row) noexcept
{
    std::uint64_t hash = 1469598103934665603ULL;
    for (const TVDBVariant& value : row) {
        hash = (hash ^ (value.IsNull() ? 0x9e3779b97f4a7c15ULL : value.GetBinaryHash())) * 1099511628211ULL;
    }
    return hash;
}

bool SameRow(std::span<const TVDBVariant> a, std::span<const TVDBVariant> b)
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

// Rows of a copy: blocks of values, no allocation per row.
using TRows = TVDBMemoryTable::TRowBlocks;

// The values of one ORDER BY column, made once per row for the sort. A column whose values are all texts
// of the characters that the collation orders as their bytes (VDBIsByteCollatedAscii) compares their
// bytes; one whose values are all other texts (or NULL) holds the start of each text's sort key (the
// collator's order where two starts differ) and compares the texts themselves where the starts are
// equal and cut; any other column keeps its values and compares them as the index of a temporary table
// would.
constexpr std::size_t kSortKeyStart = 16;

enum class TSortKind : std::uint8_t
{
    skValues,
    skKeyStarts,
    skBytes
};

struct TSortColumn
{
    TSortKind Kind = TSortKind::skValues;
    bool Descending = false;
    bool CaseInsensitive = false;
    std::vector<std::array<std::uint8_t, kSortKeyStart>> Starts; // key starts: zero bytes after a short key
    std::vector<bool> Whole;                                     // key starts: the start is the whole key
    std::vector<bool> Nulls;                                     // key starts, bytes: the value is NULL
    std::vector<std::string_view> Texts;                         // bytes: the texts
    const TRows* Rows = nullptr;                                 // the sorted rows, unchanged meanwhile
    std::size_t No = 0;                                          // the column in them

    [[nodiscard]] const TVDBVariant& Value(std::size_t row) const { return Rows->Row(row)[No]; }
};

TSortColumn MakeSortColumn(const TRows& rows, std::size_t no, const TVDBSortSpecification& spec)
{
    TSortColumn column;
    column.Descending = spec.Descending;
    column.CaseInsensitive = spec.CaseInsensitive;
    column.Rows = &rows;
    column.No = no;
    const std::size_t count = rows.Count();
    bool texts = true;
    for (std::size_t i = 0; i < count && texts; ++i) {
        texts = rows.Row(i)[no].IsNull() || rows.Row(i)[no].IsStringDataType();
    }
    if (!texts) {
        return column;
    }
    column.Nulls.reserve(count);
    const bool ci = spec.CaseInsensitive;
    bool bytes = VDBAsciiCollatesAsBytes(ci);
    if (bytes) {
        column.Texts.reserve(count);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const TVDBVariant& value = rows.Row(i)[no];
        column.Nulls.push_back(value.IsNull());
        if (bytes && !value.IsNull()) {
            bytes = !value.IsWideStringDataType() && VDBIsByteCollatedAscii(value.AnsiView(), ci);
        }
        if (bytes) {
            column.Texts.push_back(value.IsNull() ? std::string_view() : value.AnsiView());
        }
    }
    if (bytes) {
        column.Kind = TSortKind::skBytes;
        return column;
    }
    column.Texts = {};
    column.Kind = TSortKind::skKeyStarts;
    column.Starts.resize(count);
    column.Whole.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const TVDBVariant& value = rows.Row(i)[no];
        std::array<std::uint8_t, kSortKeyStart>& start = column.Starts[i];
        start.fill(0);
        std::size_t n = 0;
        if (!value.IsNull()) {
            n = value.IsWideStringDataType() ? VDBWideSortKeyStart(value.WideView(), ci, start)
                                             : VDBAnsiSortKeyStart(value.AnsiView(), ci, start);
        }
        column.Whole.push_back(n < kSortKeyStart);
    }
    return column;
}

// -1, 0 or 1 for the rows a and b in this column, NULL first, the direction applied.
int CompareSorted(const TSortColumn& column, std::size_t a, std::size_t b)
{
    int c = 0;
    if (column.Kind == TSortKind::skValues) {
        c = VDBCompareValues(column.Value(a), column.Value(b), column.CaseInsensitive);
    } else if (column.Nulls[a] || column.Nulls[b]) {
        c = column.Nulls[a] == column.Nulls[b] ? 0 : (column.Nulls[a] ? -1 : 1);
    } else if (column.Kind == TSortKind::skBytes) {
        c = VDBCompareByteCollated(column.Texts[a], column.Texts[b], column.CaseInsensitive);
    } else {
        const int r = std::memcmp(column.Starts[a].data(), column.Starts[b].data(), kSortKeyStart);
        c = (r > 0) - (r < 0);
        if (c == 0 && !(column.Whole[a] && column.Whole[b])) {
            c = VDBCompareValues(column.Value(a), column.Value(b), column.CaseInsensitive);
        }
    }
    return column.Descending ? -c : c;
}

// A row in the sort: its position and, for a first column of key starts or bytes, the first 16 bytes of
// its key start or of its (folded) bytes as two big-endian numbers, zero after a shorter one (SortedOrder
// orders them as the column, NULLs and direction included, wherever two of them differ).
struct TSortEntry
{
    std::uint64_t Prefix = 0;
    std::uint64_t Prefix2 = 0;
    std::size_t Row = 0;
};

void SetKeyPrefix(const TSortColumn& column, TSortEntry& entry) noexcept
{
    std::array<std::uint8_t, kSortKeyStart> bytes{};
    if (column.Kind == TSortKind::skBytes) {
        const std::string_view text = column.Texts[entry.Row];
        const std::size_t n = std::min(text.size(), kSortKeyStart);
        for (std::size_t i = 0; i < n; ++i) {
            bytes[i] = VDBByteCollationOf(text[i], column.CaseInsensitive);
        }
    } else {
        bytes = column.Starts[entry.Row];
    }
    for (std::size_t i = 0; i < 8; ++i) {
        entry.Prefix = (entry.Prefix << 8) | bytes[i];
        entry.Prefix2 = (entry.Prefix2 << 8) | bytes[8 + i];
    }
}

// The positions of the rows in ORDER BY order; rows of equal keys keep their order. The sorted columns
// are first converted to the fields of the temporary table (def), as storing them there would.
// A sort column: its number in the sorted rows, and the ORDER BY item.
using TSortRef = std::pair<std::size_t, const TVDBSortSpecification*>;

std::vector<TSortRef> SortRefs(const std::vector<TVDBSortSpecification>& specs,
                               const std::vector<TResultColumn>& columns)
{
    std::vector<TSortRef> refs;
    for (const TVDBSortSpecification& spec : specs) {
        refs.emplace_back(static_cast<std::size_t>(OrderByColumn(spec, columns)), &spec);
    }
    return refs;
}

std::vector<std::size_t> SortedOrder(TRows& rows, const std::vector<TSortRef>& refs, const TVDBTableDef& def)
{
    std::vector<TSortColumn> keys;
    keys.reserve(refs.size());
    for (const auto& [no, spec] : refs) {
        for (std::size_t i = 0; i < rows.Count(); ++i) {
            VDBMakeFieldForm(def.Fields[no], rows.Row(i)[no]);
        }
        keys.push_back(MakeSortColumn(rows, no, *spec));
    }
    std::vector<TSortEntry> entries(rows.Count());
    bool prefixed = !keys.empty() && keys.front().Kind != TSortKind::skValues;
    // The prefixes in the first column's order, direction and NULLs included: a NULL is below every
    // text, whose first byte is never 0, and the prefixes of a descending column are inverted.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        TSortEntry& entry = entries[i];
        entry.Row = i;
        if (!prefixed) {
            continue;
        }
        const TSortColumn& first = keys.front();
        if (first.Nulls[i]) {
            entry.Prefix = entry.Prefix2 = first.Descending ? ~std::uint64_t{0} : 0;
            continue;
        }
        SetKeyPrefix(first, entry);
        if ((entry.Prefix >> 56) == 0) {
            prefixed = false; // not seen: then every pair is compared whole
        } else if (first.Descending) {
            entry.Prefix = ~entry.Prefix;
            entry.Prefix2 = ~entry.Prefix2;
        }
    }
    // Equal keys keep their rows' order: the position decides last, so the order is total.
    std::sort(entries.begin(), entries.end(), [&keys, prefixed](const TSortEntry& a, const TSortEntry& b) {
        if (prefixed && (a.Prefix != b.Prefix || a.Prefix2 != b.Prefix2)) {
            return a.Prefix != b.Prefix ? a.Prefix < b.Prefix : a.Prefix2 < b.Prefix2;
        }
        for (const TSortColumn& column : keys) {
            const int c = CompareSorted(column, a.Row, b.Row);
            if (c != 0) {
                return c < 0;
            }
        }
        return a.Row < b.Row;
    });
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = entries[i].Row;
    }
    return order;
}

// Puts the rows into the given order in place (row k becomes the row that was at order[k]), each row
// moved once along the cycles of the permutation, so that no second copy of them is held.
void PermuteRows(TRows& rows, const std::vector<std::size_t>& order)
{
    const auto width = static_cast<std::ptrdiff_t>(rows.Width());
    std::vector<bool> placed(order.size(), false);
    std::vector<TVDBVariant> held(rows.Width());
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (placed[start] || order[start] == start) {
            continue;
        }
        std::move(rows.Row(start), rows.Row(start) + width, held.begin());
        std::size_t k = start;
        while (order[k] != start) {
            std::move(rows.Row(order[k]), rows.Row(order[k]) + width, rows.Row(k));
            placed[k] = true;
            k = order[k];
        }
        std::move(held.begin(), held.end(), rows.Row(k));
        placed[k] = true;
    }
}

// A computed column, or one of unknown type, takes the type of its first value that is not NULL.
bool TypedByValue(const TResultColumn& column) noexcept
{
    return column.Expr != nullptr || column.Link.FieldType == TVDBAdvancedFieldType::aftUnknown;
}

// The temporary table's columns; valueTypes: the types found for the columns typed by value (none: text).
TVDBTableDef CopyDefinition(const std::vector<TResultColumn>& columns,
                            const std::vector<std::optional<TVDBAdvancedFieldType>>& valueTypes)
{
    TVDBTableDef def;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        TVDBTableFieldDef field;
        field.Name = columns[i].Link.DisplayName;
        if (TypedByValue(columns[i])) {
            field.FieldType = valueTypes[i].value_or(TVDBAdvancedFieldType::aftString);
        } else {
            field.FieldType = VDBAdvancedTypeOf(VDBBaseTypeOf(columns[i].Link.FieldType));
            field.Size = columns[i].Link.Size;
        }
        def.Fields.push_back(std::move(field));
    }
    return def;
}

// What a copied row holds in memory, about: its values, the texts they keep outside themselves, and its
// entry and key start in the sort.
std::size_t RowBytes(std::span<const TVDBVariant> row) noexcept
{
    constexpr std::size_t kInPlaceText = 15;
    std::size_t bytes = row.size() * sizeof(TVDBVariant) + sizeof(TSortEntry) + kSortKeyStart;
    for (const TVDBVariant& value : row) {
        if (value.IsNull()) {
            continue;
        }
        const std::size_t ansi = value.AnsiView().size();
        const std::size_t wide = value.WideView().size() * sizeof(char16_t);
        bytes += (ansi > kInPlaceText ? ansi + 1 : 0) + (wide > kInPlaceText ? wide + 2 : 0);
    }
    return bytes;
}

// Copies the rows of the root into a temporary table: computed columns, DISTINCT, ORDER BY, TOP.
struct TCopyOptions
{
    bool Distinct = false;
    const std::vector<TVDBSortSpecification>* OrderBy = nullptr;
    std::int64_t FirstRowNo = -1;
    std::int64_t TopRowCount = -1;
    TVDBSortSpill Spill; // ORDER BY without DISTINCT and TOP: where rows beyond its budget go
};

TCopyOptions OptionsOf(const TVDBSQLSelect& select, const TVDBLocalDatabase& database)
{
    return {select.Distinct, &select.OrderBySpecs, select.FirstRowNo, select.TopRowCount, database.SortSpill()};
}

// The copy behind an ORDER BY of all rows once its rows outgrew the budget: the first batch (the copy's
// rows as values) and every later one (each row encoded as the run file holds it, beside its sort
// columns' values, about a third of the memory) are sorted and written as runs. Columns typed by their
// first value take the type of the first one seen; a NULL read back takes its column's final form.
class TRunSpill
{
public:
    TRunSpill(const TCopyOptions& options, const std::vector<TResultColumn>& columns)
        : LOptions(&options), LColumns(&columns), FValueTypes(columns.size()), FScratch(columns.size()),
          FKeyRows(1)
    {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (TypedByValue(columns[i])) {
                FUntyped.push_back(i);
            }
        }
        FDef = CopyDefinition(columns, FValueTypes);
        for (const auto& [no, spec] : SortRefs(*options.OrderBy, columns)) {
            const auto slot = static_cast<std::size_t>(
                std::find(FSlotColumns.begin(), FSlotColumns.end(), no) - FSlotColumns.begin());
            if (slot == FSlotColumns.size()) {
                FSlotColumns.push_back(no);
            }
            FSlotRefs.emplace_back(slot, spec);
            FKeys.push_back({no, spec->Descending, spec->CaseInsensitive});
        }
        FKeyRows = TRows(FSlotColumns.size());
        FSlotOf.assign(columns.size(), kNoSlot);
        for (std::size_t slot = 0; slot < FSlotColumns.size(); ++slot) {
            FSlotOf[FSlotColumns[slot]] = slot;
        }
    }
    [[nodiscard]] bool Started() const noexcept { return FStarted; }
    [[nodiscard]] const std::vector<std::optional<TVDBAdvancedFieldType>>& ValueTypes() const noexcept
    {
        return FValueTypes;
    }
    // A row of the first batch: true when the batch outgrew the budget.
    bool Note(std::span<const TVDBVariant> row)
    {
        NoteTypes(row);
        FBatchBytes += RowBytes(row);
        return FBatchBytes > LOptions->Spill.MemoryBudget;
    }
    // Writes the first batch as a run and gives its memory back (the later batches go to the arena).
    void SpillFirst(TRows& rows)
    {
        FRuns = std::make_unique<TVDBSortedRunTable>(VDBTemporaryName("TEMPORARY_TABLE_"), LOptions->Spill,
                                                     LColumns->size(), FKeys);
        const std::vector<std::size_t> order = SortedOrder(rows, SortRefs(*LOptions->OrderBy, *LColumns), FDef);
        for (std::size_t r = 0; r < rows.Count(); ++r) {
            TVDBVariant* row = rows.Row(r);
            for (std::size_t i = 0; i < LColumns->size(); ++i) {
                VDBMakeFieldForm(FDef.Fields[i], row[i]);
            }
        }
        std::vector<const TVDBVariant*> sortedRows(order.size());
        for (std::size_t k = 0; k < order.size(); ++k) {
            sortedRows[k] = rows.Row(order[k]);
        }
        FRuns->AddRun(sortedRows);
        rows = TRows(rows.Width());
        FBatchBytes = 0;
        FStarted = true;
    }
    // A later row, from the root's current row.
    void Add(TVDBAO& root, std::vector<TResultColumn>& columns)
    {
        const std::size_t start = FArena.size();
        TVDBVariant* keys = FKeyRows.AddRow();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            TResultColumn& column = columns[i];
            const TVDBVariant* value =
                column.Expr ? &column.Expr->GetValue(&root, root.Params()) : &root.Value(column.SourceField);
            if (!FUntyped.empty()) {
                NoteTypes({value, 1}, i);
            }
            if (!VDBInFieldForm(FDef.Fields[i], *value)) {
                FScratch[i] = *value;
                VDBMakeFieldForm(FDef.Fields[i], FScratch[i]);
                value = &FScratch[i];
            }
            TVDBSortedRunTable::EncodeValue(*value, FArena);
            if (FSlotOf[i] != kNoSlot) {
                keys[FSlotOf[i]] = *value;
            }
        }
        FRowEnds.push_back(FArena.size());
        FBatchBytes += FArena.size() - start + FKeyRows.Width() * sizeof(TVDBVariant) + sizeof(TSortEntry) +
                       kSortKeyStart + sizeof(std::size_t);
        if (FBatchBytes > LOptions->Spill.MemoryBudget) {
            SpillLater();
        }
    }
    // After the last row: the runs with the table's definition.
    std::unique_ptr<TVDBSortedRunTable> Finish(const TVDBTableDef& def)
    {
        SpillLater();
        FRuns->Finish(def);
        return std::move(FRuns);
    }

private:
    static constexpr std::size_t kNoSlot = ~std::size_t{0};

    // Types the columns still untyped by the values of row (whose first value is column at).
    void NoteTypes(std::span<const TVDBVariant> row, std::size_t at = 0)
    {
        const std::size_t before = FUntyped.size();
        std::erase_if(FUntyped, [&](std::size_t i) {
            if (i < at || i >= at + row.size() || row[i - at].IsNull()) {
                return false;
            }
            FValueTypes[i] = DeclaredTypeOf(row[i - at]);
            return true;
        });
        if (FUntyped.size() != before) {
            FDef = CopyDefinition(*LColumns, FValueTypes);
        }
    }
    void SpillLater()
    {
        if (FRowEnds.empty()) {
            return;
        }
        TVDBTableDef keyDef;
        for (const std::size_t no : FSlotColumns) {
            keyDef.Fields.push_back(FDef.Fields[no]);
        }
        const std::vector<std::size_t> order = SortedOrder(FKeyRows, FSlotRefs, keyDef);
        FRuns->BeginRun();
        for (const std::size_t r : order) {
            const std::size_t from = r == 0 ? 0 : FRowEnds[r - 1];
            FRuns->AddRow({FArena.data() + from, FRowEnds[r] - from});
        }
        FRuns->EndRun();
        FKeyRows.Rewind();
        FArena.clear();
        FRowEnds.clear();
        FBatchBytes = 0;
    }

    const TCopyOptions* LOptions;                 // not owned
    const std::vector<TResultColumn>* LColumns;   // not owned
    std::vector<std::optional<TVDBAdvancedFieldType>> FValueTypes;
    std::vector<std::size_t> FUntyped; // columns typed by their first value, none seen yet
    TVDBTableDef FDef;                 // the columns as typed so far
    std::vector<TVDBVariant> FScratch; // values converted to their column's form
    std::vector<std::size_t> FSlotColumns; // later batches: the sort columns kept as values
    std::vector<std::size_t> FSlotOf;      // per column: its place among them, or kNoSlot
    std::vector<TSortRef> FSlotRefs;       // the ORDER BY over those places
    std::vector<TVDBSortedRunTable::TKey> FKeys; // the ORDER BY over the whole rows, for the merge
    TRows FKeyRows;
    std::vector<std::uint8_t> FArena;   // the encoded rows, one after another
    std::vector<std::size_t> FRowEnds;  // where each ends in FArena
    std::size_t FBatchBytes = 0;
    bool FStarted = false;
    std::unique_ptr<TVDBSortedRunTable> FRuns;
};

std::unique_ptr<TVDBResultSet>
CopyResult(const TCopyOptions& options, TVDBAO& root, std::vector<TResultColumn> columns)
{
    MakeNamesUnique(columns);
    const bool sorted = options.OrderBy != nullptr && !options.OrderBy->empty();
    const std::int64_t first = options.FirstRowNo > 0 ? options.FirstRowNo : 1;
    const std::int64_t top = options.TopRowCount;
    std::int64_t skipped = 0;
    if (std::none_of(columns.begin(), columns.end(), [](const TResultColumn& c) { return c.Expr != nullptr; })) {
        std::vector<bool> wanted(root.FieldLinks().size(), false);
        bool known = true;
        for (const TResultColumn& column : columns) {
            const auto no = static_cast<std::size_t>(column.SourceField);
            known = known && column.SourceField >= 0 && no < wanted.size();
            if (known) {
                wanted[no] = true;
            }
        }
        if (known) {
            root.SetWantedFields(std::move(wanted));
        }
    }
    root.Open();
    TRows rows(columns.size());
    // ORDER BY of all rows: beyond the budget, each batch of rows is sorted and written as a run.
    std::optional<TRunSpill> spill;
    if (sorted && top < 0 && !options.Distinct && options.Spill.MemoryBudget > 0) {
        spill.emplace(options, columns);
    }
    // DISTINCT: the rows seen, by hash: a row of rows, or (kSkippedRow set) one that TOP skipped.
    std::unordered_multimap<std::uint64_t, std::size_t> seen;
    constexpr std::size_t kSkippedRow = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);
    TRows skippedRows(columns.size());
    const auto seenRow = [&](std::size_t entry) {
        const TVDBVariant* row =
            (entry & kSkippedRow) != 0 ? skippedRows.Row(entry & ~kSkippedRow) : rows.Row(entry);
        return std::span<const TVDBVariant>(row, columns.size());
    };
    while (root.Next()) {
        if (spill && spill->Started()) {
            spill->Add(root, columns);
            continue;
        }
        if (!sorted && top >= 0 && static_cast<std::int64_t>(rows.Count()) >= top) {
            break;
        }
        TVDBVariant* values = rows.AddRow();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            TResultColumn& column = columns[i];
            values[i] =
                column.Expr ? column.Expr->GetValue(&root, root.Params()) : root.Value(column.SourceField);
        }
        const std::span<const TVDBVariant> row(values, columns.size());
        const std::uint64_t hash = options.Distinct ? RowHash(row) : 0;
        if (options.Distinct) {
            const auto [from, to] = seen.equal_range(hash);
            if (std::any_of(from, to,
                            [&](const auto& entry) { return SameRow(seenRow(entry.second), row); })) {
                rows.PopRow();
                continue;
            }
        }
        if (!sorted && top >= 0 && skipped < first - 1) {
            ++skipped;
            if (options.Distinct) {
                seen.emplace(hash, skippedRows.Count() | kSkippedRow);
                std::move(values, values + columns.size(), skippedRows.AddRow());
            }
            rows.PopRow();
            continue;
        }
        if (options.Distinct) {
            seen.emplace(hash, rows.Count() - 1);
        }
        if (spill && spill->Note(row)) {
            spill->SpillFirst(rows);
        }
    }
    std::vector<std::optional<TVDBAdvancedFieldType>> valueTypes(columns.size());
    if (spill && spill->Started()) {
        valueTypes = spill->ValueTypes();
    } else {
        // Typed by the first value that is not NULL.
        for (std::size_t i = 0; i < columns.size(); ++i) {
            valueTypes[i].reset();
            for (std::size_t r = 0; r < rows.Count() && TypedByValue(columns[i]); ++r) {
                if (!rows.Row(r)[i].IsNull()) {
                    valueTypes[i] = DeclaredTypeOf(rows.Row(r)[i]);
                    break;
                }
            }
        }
    }
    TVDBTableDef def = CopyDefinition(columns, valueTypes);
    std::vector<TVDBResultField> fields;
    std::vector<int> fieldMap;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TVDBTableFieldDef& field = def.Fields[i];
        if (!columns[i].Hidden) {
            fields.push_back({field.Name, field.FieldType, field.Size});
            fieldMap.push_back(static_cast<int>(i));
        }
    }
    if (spill && spill->Started()) {
        return std::make_unique<TVDBResultSet>(spill->Finish(def), std::move(fields), std::move(fieldMap));
    }
    std::vector<std::size_t> sortedOrder; // the order the result reads the table's rows in; empty: as stored
    if (sorted) {
        // The result reads all rows in their sorted order; with TOP, the rows it keeps go into the table
        // in that order and the others are dropped.
        const std::vector<std::size_t> order = SortedOrder(rows, SortRefs(*options.OrderBy, columns), def);
        std::size_t from = 0;
        std::size_t to = order.size();
        if (top >= 0) {
            from = std::min(order.size(), static_cast<std::size_t>(first - 1));
            to = std::min(order.size(), from + static_cast<std::size_t>(top));
        }
        if (top >= 0) {
            PermuteRows(rows, order);
            TRows slice(rows.Width());
            for (std::size_t r = from; r < to; ++r) {
                std::move(rows.Row(r), rows.Row(r) + rows.Width(), slice.AddRow());
            }
            rows = std::move(slice);
        } else {
            sortedOrder = std::move(order);
        }
    }
    auto table = std::make_unique<TVDBMemoryTable>(VDBTemporaryName("TEMPORARY_TABLE_"), def);
    const std::size_t count = rows.Count();
    std::vector<TVDBRowID> ids(count);
    const TVDBRowID firstID = table->AppendRecords(std::move(rows));
    for (std::size_t i = 0; i < count; ++i) {
        ids[i] = firstID + (sortedOrder.empty() ? i : sortedOrder[i]);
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
    std::vector<TVDBRow> Rows;
};

TRowSet ReadRows(TVDBResultSet& result)
{
    TRowSet set{result.Fields(), {}};
    for (result.Cursor().First(); !result.Cursor().Eof(); result.Cursor().Next()) {
        TVDBRow row;
        for (int i = 0; i < result.FieldCount(); ++i) {
            row.push_back(result.GetFieldValue(i));
        }
        set.Rows.push_back(std::move(row));
    }
    return set;
}

// An operator over rows held in a temporary table, whose columns carry the given names and alias.
std::unique_ptr<TVDBAOTable>
RowsOperator(TRowSet set, const std::string& alias, const TVDBQueryContext& context)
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
    for (TVDBRow& row : set.Rows) {
        table->InsertRecord(row);
        TVDBRow().swap(row);
    }
    return std::make_unique<TVDBAOTable>(std::move(table), std::move(links), context);
}

// A subquery in FROM: its text is parsed and run, and its rows are read as a table under its alias.
std::unique_ptr<TVDBAO> SubQueryOperator(const TVDBTableReference& ref, const TVDBQueryContext& context)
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
    [[nodiscard]] int Find(const TVDBRow& row) const
    {
        const auto [from, to] = FIndex.equal_range(RowHash(row));
        for (auto it = from; it != to; ++it) {
            if (SameRow(FRows[it->second], row)) {
                return static_cast<int>(it->second);
            }
        }
        return -1;
    }
    void Add(const TVDBRow& row)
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
    bool Take(const TVDBRow& row)
    {
        const int slot = Find(row);
        if (slot < 0 || FCounts[static_cast<std::size_t>(slot)] == 0) {
            return false;
        }
        --FCounts[static_cast<std::size_t>(slot)];
        return true;
    }

private:
    std::vector<TVDBRow> FRows;
    std::vector<std::int64_t> FCounts;
    std::unordered_multimap<std::uint64_t, std::size_t> FIndex;
};

void RemoveDuplicates(std::vector<TVDBRow>& rows)
{
    TRowCounter seen;
    std::vector<TVDBRow> unique;
    for (TVDBRow& row : rows) {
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
        for (const TVDBRow& row : set->Rows) {
            TVDBRow r;
            for (std::size_t p : picks) {
                r.push_back(row[p]);
            }
            picked.Rows.push_back(std::move(r));
        }
        *set = std::move(picked);
    }
}

TRowSet EvaluateSet(const TVDBQueryExprNode& node, const TVDBQueryContext& context)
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
        for (TVDBRow& row : right.Rows) {
            out.Rows.push_back(std::move(row));
        }
    } else {
        TRowCounter other;
        for (const TVDBRow& row : right.Rows) {
            other.Add(row);
        }
        const bool intersect = node.NodeType == TVDBQueryExprType::qetIntersect;
        for (TVDBRow& row : left.Rows) {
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

std::unique_ptr<TVDBResultSet> ExecuteQuery(const TVDBSQLUnion& query, const TVDBQueryContext& context)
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
    options.Spill = context.Database->SortSpill();
    return CopyResult(options, *rows, std::move(columns));
}

// SELECT ... INTO: a new table of the database with the result's columns and rows.
void StoreInto(TVDBResultSet& result, const TVDBSQLSelect& select, TVDBLocalDatabase& database)
{
    if (!select.IntoDatabase.empty()) {
        VDBRaise(kErrNotSupported, "SELECT ... INTO another database is not supported");
    }
    if (database.FindTable(select.IntoTable) != nullptr) {
        VDBRaise(kErrLocalTableExists, "Cannot create table. Table '%s' already exists", {select.IntoTable});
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
        for (const TVDBRow& row : ReadRows(result).Rows) {
            table.InsertRecord(row);
        }
    } catch (const EVDBException&) {
        database.DropTable(select.IntoTable);
        throw;
    }
}

} // namespace

namespace {

// The tree of a SELECT that gave a live result of one table, kept for the statement's next execution:
// that execution makes only the key range again (from its parameter values) and reads the rows. It holds
// while the statement runs on the same database and its table is the same object with the same
// definition (a new index, ALTER, DROP, a rename or another session's change of the definition give the
// table another stamp or another object).
class TKeptSelect : public TVDBStatementPlan
{
public:
    TKeptSelect(TVDBLocalDatabase& database,
                TVDBLocalTable& table,
                std::uint64_t stamp,
                std::unique_ptr<TVDBAOTable> root,
                std::shared_ptr<const TVDBResultLayout> layout)
        : LDatabase(&database), LTable(&table), FStamp(stamp), FRoot(std::move(root)),
          FLayout(std::move(layout))
    {
    }
    [[nodiscard]] bool Holds(const TVDBSQLSelect& select, const TVDBQueryContext& context) const
    {
        // The table is only compared until it is known to be the one the name finds (it may be gone).
        return context.Database == LDatabase &&
               context.Database->FindTable(select.FromTables.front().TableName) == LTable &&
               LTable->DefinitionStamp() == FStamp;
    }
    [[nodiscard]] std::unique_ptr<TVDBResultSet> Run(const TVDBQueryContext& context)
    {
        FRoot->Restart(context.Params);
        const TVDBTableReadHold hold({LTable});
        std::vector<TVDBRowID> ids;
        FRoot->Open();
        while (FRoot->Next()) {
            ids.push_back(FRoot->CurrentID());
        }
        FRoot->CloseScan();
        return std::make_unique<TVDBResultSet>(*LTable, std::move(ids), FLayout);
    }

private:
    TVDBLocalDatabase* LDatabase; // not owned
    TVDBLocalTable* LTable;       // owned by LDatabase; may be gone when Holds is false
    std::uint64_t FStamp;
    std::unique_ptr<TVDBAOTable> FRoot;
    std::shared_ptr<const TVDBResultLayout> FLayout;
};

// A result column for another execution of the same tree.
TResultColumn CopyColumn(const TResultColumn& column)
{
    return {column.Link, column.SourceField,
            column.Expr ? std::make_unique<TVDBExpression>(*column.Expr) : nullptr, column.Hidden};
}

// A table named in FROM as a kept tree found it: the name must still find that object, with the same
// definition stamp.
struct TKeptTableRef
{
    std::string Name;
    TVDBLocalTable* Table = nullptr; // may be gone when the name no longer finds it
    std::uint64_t Stamp = 0;
};

// The tables named by a FROM of tables and joins (the stamps taken before the tree reads the
// definitions); false when it has a subquery or names a table that does not exist.
bool CollectKeptTables(const TVDBTableReference& ref,
                       TVDBLocalDatabase& database,
                       std::vector<TKeptTableRef>& out)
{
    switch (ref.TableType) {
    case TVDBTableReferenceType::attTable: {
        TVDBLocalTable* table = database.FindTable(ref.TableName);
        if (table == nullptr) {
            return false;
        }
        out.push_back({ref.TableName, table, table->DefinitionStamp()});
        return true;
    }
    case TVDBTableReferenceType::attJoinedTable:
        return ref.LeftTable && ref.RightTable && CollectKeptTables(*ref.LeftTable, database, out) &&
               CollectKeptTables(*ref.RightTable, database, out);
    case TVDBTableReferenceType::attSubQuery:
        break;
    }
    return false;
}

// The tree of a SELECT over joined tables (its result is always a copy), kept for the statement's next
// execution: that execution restarts the tree with its parameter values and copies the rows again; the
// joins choose their sides again, and their lookups keep the rows they found while the looked-up table
// is unchanged. It holds as TKeptSelect does, for every table it names, and only while the tree made no
// copy of an input.
class TKeptJoin : public TVDBStatementPlan
{
public:
    // The columns as before their first copy (CopyResult names them).
    TKeptJoin(TVDBLocalDatabase& database,
              std::vector<TKeptTableRef> tables,
              const std::vector<TResultColumn>& columns,
              TCopyOptions options)
        : LDatabase(&database), FTables(std::move(tables)), FOptions(options)
    {
        FColumns.reserve(columns.size());
        for (const TResultColumn& column : columns) {
            FColumns.push_back(CopyColumn(column));
        }
    }
    // The tree after its first execution.
    void SetRoot(std::unique_ptr<TVDBAO> root) noexcept { FRoot = std::move(root); }
    [[nodiscard]] bool Holds(const TVDBQueryContext& context) const
    {
        return context.Database == LDatabase && FRoot->Reusable() &&
               std::all_of(FTables.begin(), FTables.end(), [&](const TKeptTableRef& ref) {
                   return context.Database->FindTable(ref.Name) == ref.Table &&
                          ref.Table->DefinitionStamp() == ref.Stamp;
               });
    }
    [[nodiscard]] std::unique_ptr<TVDBResultSet> Run(const TVDBQueryContext& context)
    {
        FRoot->Restart(context.Params);
        std::vector<TVDBLocalTable*> tables;
        FRoot->CollectTables(tables);
        std::vector<TResultColumn> columns;
        columns.reserve(FColumns.size());
        for (const TResultColumn& column : FColumns) {
            columns.push_back(CopyColumn(column));
        }
        std::unique_ptr<TVDBResultSet> result;
        {
            const TVDBTableReadHold hold(std::move(tables));
            result = CopyResult(FOptions, *FRoot, std::move(columns));
        }
        FRoot->CloseScan();
        return result;
    }

private:
    TVDBLocalDatabase* LDatabase; // not owned
    std::vector<TKeptTableRef> FTables;
    std::unique_ptr<TVDBAO> FRoot;
    std::vector<TResultColumn> FColumns;
    TCopyOptions FOptions;
};

std::unique_ptr<TVDBResultSet>
ExecuteSelect(const TVDBSQLSelect& select, const TVDBQueryContext& outer, bool requestLive, bool keep)
{
    TVDBQueryContext context = outer;
    context.CaseInsensitive = select.Params().CaseInsensitive;
    if (select.GetTables) {
        VDBRaise(kErrNotSupported, "GET TABLES is not supported");
    }
    if (select.FromTables.empty()) {
        VDBRaise(kErrNotSupported, "SELECT without FROM is not supported");
    }
    // A live result of one table and a copied result of joined tables are kept; a kept tree that no
    // longer holds is built again.
    TVDBLocalTable* keptTable = nullptr;
    std::uint64_t keptStamp = 0;
    std::optional<std::vector<TKeptTableRef>> keptJoinTables;
    if (keep && context.Outer == nullptr) {
        if (auto* plan = dynamic_cast<TKeptJoin*>(select.KeptPlan.get()); plan && plan->Holds(context)) {
            try {
                return plan->Run(context);
            } catch (...) {
                select.KeptPlan.reset(); // the next execution starts afresh
                throw;
            }
        }
    }
    if (keep && requestLive && context.Outer == nullptr && select.FromTables.size() == 1 &&
        select.FromTables.front().TableType == TVDBTableReferenceType::attTable) {
        if (auto* plan = dynamic_cast<TKeptSelect*>(select.KeptPlan.get());
            plan && plan->Holds(select, context)) {
            try {
                return plan->Run(context);
            } catch (...) {
                select.KeptPlan.reset(); // the next execution starts afresh
                throw;
            }
        }
        select.KeptPlan.reset();
        // The stamp before the tree reads the definition.
        keptTable = context.Database->FindTable(select.FromTables.front().TableName);
        if (keptTable != nullptr) {
            keptStamp = keptTable->DefinitionStamp();
        }
    } else if (keep && context.Outer == nullptr && select.IntoTable.empty() && !IsAggregateQuery(select) &&
               (select.FromTables.size() > 1 ||
                select.FromTables.front().TableType == TVDBTableReferenceType::attJoinedTable)) {
        select.KeptPlan.reset();
        std::vector<TKeptTableRef> tables;
        if (std::all_of(select.FromTables.begin(), select.FromTables.end(),
                        [&](const TVDBTableReference& ref) {
                            return CollectKeptTables(ref, *context.Database, tables);
                        })) {
            keptJoinTables = std::move(tables);
        }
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
    // The tables keep their state while the rows are found or copied.
    std::vector<TVDBLocalTable*> tables;
    root->CollectTables(tables);
    std::optional<TVDBTableReadHold> hold(std::in_place, std::move(tables));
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
            std::vector<TVDBRowID> ids;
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
            std::shared_ptr<const TVDBResultLayout> layout =
                TVDBResultSet::LiveLayout(table->Table(), std::move(fields), std::move(fieldMap));
            auto result = std::make_unique<TVDBResultSet>(table->Table(), std::move(ids), layout);
            if (keptTable == &table->Table()) {
                table->CloseScan();
                std::unique_ptr<TVDBAOTable> kept(table);
                static_cast<void>(root.release());
                select.KeptPlan = std::make_unique<TKeptSelect>(*context.Database, *keptTable, keptStamp,
                                                                std::move(kept), std::move(layout));
            }
            return result;
        }
    }
    std::unique_ptr<TVDBResultSet> result;
    if (keptJoinTables && dynamic_cast<TVDBAOJoin*>(root.get()) != nullptr) {
        auto plan = std::make_unique<TKeptJoin>(*context.Database, std::move(*keptJoinTables), columns,
                                                OptionsOf(select, *context.Database));
        result = CopyResult(OptionsOf(select, *context.Database), *root, std::move(columns));
        hold.reset();
        root->CloseScan();
        if (root->Reusable()) {
            plan->SetRoot(std::move(root));
            select.KeptPlan = std::move(plan);
        }
        return result;
    }
    result = CopyResult(OptionsOf(select, *context.Database), *root, std::move(columns));
    hold.reset();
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
    return ExecuteSelect(select, {&database, params, nullptr}, requestLive, true);
}

std::unique_ptr<TVDBResultSet> VDBExecuteQuery(const TVDBSQLUnion& query,
                                               TVDBLocalDatabase& database,
                                               const TVDBSQLParams* params,
                                               bool requestLive)
{
    const TVDBQueryContext context{&database, params, nullptr};
    if (query.Root && query.Root->NodeType == TVDBQueryExprType::qetSelect && query.Root->SelectCommand) {
        return ExecuteSelect(*query.Root->SelectCommand, context, requestLive, true);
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
