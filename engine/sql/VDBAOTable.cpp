// The table operator: scans, index ranges from key conditions, key lookups and temporary copies.
#include "engine/sql/VDBAOTable.h"

#include <algorithm>
#include <span>

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBMemoryTable.h"
#include "engine/sql/VDBRelationalAlgebra.h"

namespace {

using TOp = TVDBDataOperator;

// The comparison of a column of the table with a constant, read with the column on the left.
struct TScanCondition
{
    int FieldNo = -1;
    TOp Operator = TOp::doUNDEFINED;
    TVDBVariant Value;
};

// Swapping the operands turns the order around: 5 < F is read as F > 5. Equality stays the same.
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

} // namespace

TVDBAOTable::TVDBAOTable(TVDBLocalTable& table, const std::string& alias, const TVDBQueryContext& context)
    : TVDBAO(context), LTable(&table)
{
    FFieldLinks.reserve(table.Definition().Fields.size());
    for (const TVDBTableFieldDef& field : table.Definition().Fields) {
        FFieldLinks.push_back({field.Name, {}, table.TableName(), alias, field.FieldType, field.Size});
    }
}

bool TVDBAOTable::PlaceFilter(std::unique_ptr<TVDBExprNode>& part)
{
    if (!Covers(*part)) {
        return false;
    }
    // FFilters owns the parts, and FRowFilters points to those tested per row. A new part is
    // tested per row until PrepareRange finds that a key range covers it.
    FFilters.push_back(AsExpression(std::move(part)));
    FRowFilters.push_back(FFilters.back().get());
    FFirstReadReady = false;
    return true;
}

void TVDBAOTable::Open()
{
    FKeptValues = nullptr;
    // The range comes first because it decides which parts remain row filters, and the first read
    // is planned from those.
    PrepareRange();
    PrepareFirstRead();
    FPointPending = false;
    if (FNoRecords) {
        // With no scan open and no point pending, Next has nothing to deliver and reports the end.
        FScan.reset();
    } else if (FRangeIndex >= 0 && FRangePoint && IsWholeUniqueKey(FRangeIndex)) {
        // A whole key of a unique index: one descent, no scan.
        FScan.reset();
        FPointRow = LTable->FindKey(FRangeIndex, FRange.Low->Values);
        // The row found here is handed out by the first call of Next; an empty result ends the
        // stream at once.
        FPointPending = true;
    } else if (FRangeIndex >= 0) {
        FScan = LTable->OpenIndexScan(FRangeIndex, FRange);
    } else if (FOrderIndex >= 0) {
        // Without a usable range the order index is still walked whole, for its order.
        FScan = LTable->OpenIndexScan(FOrderIndex, {});
    } else {
        FScan = LTable->OpenScan();
    }
}

// What a record's first read takes: the filter's columns, and the wanted ones when those are known.
void TVDBAOTable::PrepareFirstRead()
{
    FLoad = TLoad::lNone;
    if (FFirstReadReady) {
        return;
    }
    FFirstReadReady = true;
    std::vector<bool> firstRead;
    FFilterRead.clear();
    FLikeField = -1;
    if (!FRowFilters.empty()) {
        if (const TVDBExprNodeField* field = FRowFilters.front()->LikeField(); field != nullptr) {
            // Just the first row filter can serve as the stored-text test, because Passes would
            // test it before the others.
            FLikeField = FindField(field->TableName(), field->FieldName());
        }
    }
    if (!FWanted.empty() || !FFilters.empty()) {
        std::vector<bool> fields(FFieldLinks.size(), false);
        // If a filter part reads every column, firstRead stays empty and Load falls through to
        // reading the whole record.
        const bool known = MarkFields(FRowFilters, fields);
        std::vector<bool> filter = fields;
        for (std::size_t i = 0; i < FWanted.size() && i < fields.size(); ++i) {
            fields[i] = fields[i] || FWanted[i];
        }
        if (known) {
            // With columns A, B, C, a filter on B and A wanted, the filter read is B and the first
            // read is A and B. A row the filter rejects then costs just B. When both sets are
            // equal the separate filter read is pointless and stays empty.
            if (!FRowFilters.empty() && filter != fields) {
                FFilterRead = std::move(filter);
            }
            firstRead = std::move(fields);
        }
    }
    if (firstRead != FFirstRead) {
        FFirstRead = std::move(firstRead);
        FKept.clear(); // kept rows hold the columns of the former first read
        // It points into FKept, which has just been emptied.
        FSeekRow = nullptr;
    }
}

bool TVDBAOTable::Next()
{
    if (FPointPending) {
        // The point is used up by this call, so a second call finds neither point nor scan and
        // returns false.
        FPointPending = false;
        if (!FPointRow) {
            return false;
        }
        FCurrentID = *FPointRow;
        FKeptValues = nullptr;
        FLoad = TLoad::lNone;
        return FRowFilters.empty() || Passes(FRowFilters);
    }
    if (FSeekRow != nullptr) {
        const TKeptRow& row = *FSeekRow;
        // A looked-up row is delivered once; the entry itself stays in FKept for a later Seek with
        // the same key.
        FSeekRow = nullptr;
        // An entry without an ID records that the key has no row, which saves repeating the
        // search.
        if (!row.ID) {
            return false;
        }
        FCurrentID = *row.ID;
        // The values are read in place from the kept entry, so that entry must outlive the use of
        // the row.
        FKeptValues = &row.Values;
        FLoad = row.Load;
        return FRowFilters.empty() || Passes(FRowFilters);
    }
    FKeptValues = nullptr;
    if (FLikeField >= 0) {
        // No value made for a row the first part rejects by its stored text: the others would not be
        // tested.
        TLikeTest test(*FRowFilters.front(), LParams);
        // NextPassing skips records by their stored text. Those it lets through still go through
        // all row filters, the first one included.
        while (FScan && FScan->NextPassing(FCurrentID, static_cast<std::size_t>(FLikeField), test)) {
            FLoad = TLoad::lNone;
            if (Passes(FRowFilters)) {
                return true;
            }
        }
        return false;
    }
    while (FScan && FScan->Next(FCurrentID)) {
        FLoad = TLoad::lNone;
        if (FRowFilters.empty() || Passes(FRowFilters)) {
            return true;
        }
    }
    return false;
}

bool TVDBAOTable::TLikeTest::Rejects(std::optional<std::string_view> text, TVDBBaseFieldType type)
{
    // The pattern is prepared again if the stored type differs from that of the previous text.
    if (!FPrepared || type != FType) { // the pattern is read once per call of Next
        LFilter->PrepareLikeOfText(type, LParams);
        FPrepared = true;
        FType = type;
    }
    return LFilter->LikeRejects(text);
}

const TVDBVariant& TVDBAOTable::Value(int fieldNo)
{
    const auto no = static_cast<std::size_t>(fieldNo);
    // Values are read on demand. FLoad tells how much of the current record is present, and a
    // column outside that set triggers a further read.
    if (FLoad == TLoad::lNone ||
        (FLoad == TLoad::lFilterRead && !(no < FFilterRead.size() && FFilterRead[no])) ||
        (FLoad == TLoad::lFirstRead && !(no < FFirstRead.size() && FFirstRead[no]))) {
        Load(no);
    }
    return (FKeptValues != nullptr ? *FKeptValues : FValues).at(no);
}

void TVDBAOTable::Load(std::size_t fieldNo)
{
    // New values go into FValues, so the row stops reading from its kept entry. This happens when
    // a column outside the first read is asked of a kept row.
    FKeptValues = nullptr;
    // The narrow filter read works through the scan alone. A row found by key has no scan and goes
    // straight to the first read below.
    if (FLoad == TLoad::lNone && fieldNo < FFilterRead.size() && FFilterRead[fieldNo] && FScan &&
        FScan->ReadFields(FFilterRead, FValues)) {
        FLoad = TLoad::lFilterRead;
        return;
    }
    if ((FLoad == TLoad::lNone || FLoad == TLoad::lFilterRead) && fieldNo < FFirstRead.size() &&
        FFirstRead[fieldNo]) {
        // When the scan cannot supply the fields, the record is fetched by its ID.
        if (!FScan || !FScan->ReadFields(FFirstRead, FValues)) {
            LTable->ReadFields(FCurrentID, FFirstRead, FValues);
        }
        FLoad = TLoad::lFirstRead;
        return;
    }
    // Reached when the column lies outside the planned sets or no set is known: the whole record
    // is read, and no later Value call for this row needs another read.
    if (!FScan || !FScan->ReadFields(std::vector<bool>(FFieldLinks.size(), true), FValues)) {
        LTable->ReadRecord(FCurrentID, FValues);
    }
    FLoad = TLoad::lAll;
}

int TVDBAOTable::FindKeyIndex(const std::vector<int>& fieldNos, std::vector<std::size_t>& order) const
{
    const TVDBTableDef& def = LTable->Definition();
    for (std::size_t i = 0; i < def.Indexes.size(); ++i) {
        const auto& fields = def.Indexes[i].Fields;
        // The index may have more fields than the key, but the key columns must be its leading
        // fields, in whatever order. For columns 2 and 5 and an index on (5, 2, 7), order becomes
        // {1, 0}. The first fitting index in the table's order wins.
        if (fields.size() < fieldNos.size()) {
            continue;
        }
        order.clear();
        for (std::size_t k = 0; k < fieldNos.size(); ++k) {
            // A case-insensitive field would also find texts that differ in case, and the join
            // does not compare keys again after an index lookup.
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
        // The sizes are equal just when the loop above ran to its end without a break.
        if (order.size() == fieldNos.size()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void TVDBAOTable::Seek(int indexNo, const TVDBRow& key)
{
    // A lookup opens its own scan, so no range is derived from the filters afterwards.
    FRangeReady = true;
    if (FRowFilters.size() != FFilters.size()) {
        // Parts that an earlier range had taken are not covered by this scan and must be tested
        // per row again. This has to precede PrepareFirstRead, which collects the columns of the
        // row filters.
        SetRowFilters({}); // a lookup tests every part
    }
    PrepareFirstRead();
    FSeekRow = nullptr;
    FPointPending = false;
    FKeptValues = nullptr;
    if (SeekUnique(indexNo, key)) {
        return;
    }
    if (indexNo < 0) {
        FScan = LTable->OpenScan();
        return;
    }
    TVDBKeyRange range;
    // Both ends are the same key and inclusive, so the scan delivers the rows whose leading index
    // fields equal it.
    range.Low = TVDBKeyBound{key, true};
    range.High = TVDBKeyBound{key, true};
    FScan = LTable->OpenIndexScan(indexNo, range);
}

namespace {

// A key's values as bytes (into bytes), equal only for equal types and data.
void KeyBytes(const TVDBRow& key, std::string& bytes)
{
    bytes.clear();
    const auto append = [&bytes](std::span<const char> data) {
        const auto size = static_cast<std::uint32_t>(data.size());
        // The length in front of the data keeps neighbouring values apart. The text 'ab' gives its
        // type byte, four bytes holding 2, then the two characters.
        bytes.append(reinterpret_cast<const char*>(&size), sizeof size);
        bytes.append(data.begin(), data.end());
    };
    for (const TVDBVariant& value : key) {
        // With the type included, a number and a text never share an entry, even if their data
        // bytes agree.
        bytes += static_cast<char>(value.DataType());
        if (VDBIsAnsiStringDataType(value.DataType())) {
            append(value.AnsiView());
        } else {
            const std::vector<std::uint8_t> data = value.GetDataBytes();
            append({reinterpret_cast<const char*>(data.data()), data.size()});
        }
    }
}

// At most this many keys are kept per lookup table and execution; then the kept rows start afresh.
constexpr std::size_t kMaxKeptRows = 4096;

} // namespace

bool TVDBAOTable::IsWholeUniqueKey(int indexNo) const
{
    const TVDBTableIndexDef& index = LTable->Definition().Indexes.at(static_cast<std::size_t>(indexNo));
    // A range holds a value for the first index field alone, so it is a whole key just for an
    // index of one field.
    return (index.Primary || index.Unique) && index.Fields.size() == 1;
}

bool TVDBAOTable::SeekUnique(int indexNo, const TVDBRow& key)
{
    if (indexNo < 0) {
        return false;
    }
    const TVDBTableIndexDef& index = LTable->Definition().Indexes.at(static_cast<std::size_t>(indexNo));
    // A partial key, or one with a NULL, is not answered as a single row here; Seek then opens a
    // range scan for it.
    if (!(index.Primary || index.Unique) || key.size() != index.Fields.size() ||
        std::any_of(key.begin(), key.end(), [](const TVDBVariant& v) { return v.IsNull(); })) {
        return false;
    }
    // Without a scan, Load fetches the record by its ID, and no row of an earlier scan can follow
    // this one.
    FScan.reset();
    // Called within the execution's read hold: the stamp is the table's state as this read sees it.
    const std::uint64_t stamp = LTable->RowsStamp();
    // A changed stamp means the table's rows may differ from the kept ones, so those are dropped
    // before the search below.
    if (stamp != FKeptStamp) {
        FKept.clear();
        FKeptStamp = stamp;
    }
    KeyBytes(key, FKeyBytes);
    const auto kept = FKept.find(FKeyBytes);
    if (kept != FKept.end()) {
        FSeekRow = &kept->second;
        return true;
    }
    TKeptRow row{LTable->FindKey(indexNo, key), {}, TLoad::lNone};
    if (row.ID) {
        FCurrentID = *row.ID;
        FLoad = TLoad::lNone;
        // Asking for the first flagged column makes Load take the planned first read: flags
        // {false, true, true} give column 1. With no plan, column 0 leads to reading the whole
        // record.
        Load(FFirstRead.empty()
                 ? 0
                 : static_cast<std::size_t>(std::find(FFirstRead.begin(), FFirstRead.end(), true) -
                                            FFirstRead.begin()));
        row.Values = FValues;
        row.Load = FLoad;
    }
    // The kept rows are emptied before the new one goes in, so FSeekRow, set afterwards, points to
    // a live entry.
    if (FKept.size() >= kMaxKeptRows) {
        FKept.clear();
    }
    FSeekRow = &FKept.emplace(FKeyBytes, std::move(row)).first->second;
    return true;
}

void TVDBAOTable::Restart(const TVDBSQLParams* params)
{
    RestartWith(params);
    CloseScan();
    if (FKeptStamp == 0) {
        FKept.clear(); // without a stamp, rows are kept for one execution only
    }
    FKeptValues = nullptr;
    // New parameter values can give other bounds, so the next Open derives the range again. Kept
    // rows do not depend on the filters' outcome, as Next tests those on each delivery.
    FRangeReady = false;
    FLoad = TLoad::lNone;
}

void TVDBAOTable::SetRowFilters(const std::vector<bool>& taken)
{
    std::vector<TVDBExpression*> rows;
    rows.reserve(FFilters.size());
    for (std::size_t p = 0; p < FFilters.size(); ++p) {
        // A part beyond the end of taken counts as not taken, so an empty list makes every part a
        // row filter.
        if (p >= taken.size() || !taken[p]) {
            rows.push_back(FFilters[p].get());
        }
    }
    // An unchanged list leaves the planned first read alone, and with it the rows kept for its
    // columns.
    if (rows != FRowFilters) {
        FRowFilters = std::move(rows);
        FFirstReadReady = false; // the first read takes the columns of the row filters
    }
}

TVDBAOTable::~TVDBAOTable() = default;

// LTable points to the table that FOwned keeps alive. The column links are passed in because the
// table's own names are just positions.
TVDBAOTable::TVDBAOTable(std::unique_ptr<TVDBMemoryTable> owned,
                         std::vector<TVDBFieldLink> links,
                         const TVDBQueryContext& context)
    : TVDBAO(context), LTable(owned.get()), FOwned(std::move(owned))
{
    FFieldLinks = std::move(links);
}

void TVDBAOTable::PrepareRange()
{
    if (FRangeReady) {
        return;
    }
    FRangeReady = true;
    // The results of an earlier derivation are cleared first, because the loops below test whether
    // a bound or an index is already set.
    FNoRecords = false;
    FRangeIndex = -1;
    FRangePoint = false;
    FRange = {};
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
        // Other operators bound no key range, so their parts stay row filters.
        if (op != TOp::doEQ && op != TOp::doLT && op != TOp::doGT && op != TOp::doLE && op != TOp::doGE) {
            continue;
        }
        auto* field = dynamic_cast<TVDBExprNodeField*>(cmp->Children()[0].get());
        auto* constant = dynamic_cast<TVDBExprNodeConst*>(cmp->Children()[1].get());
        if (field == nullptr) {
            field = dynamic_cast<TVDBExprNodeField*>(cmp->Children()[1].get());
            constant = dynamic_cast<TVDBExprNodeConst*>(cmp->Children()[0].get());
            // The constant stood on the left, so the operator is turned to read with the column
            // first: 5 >= F becomes F <= 5.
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
        // A NULL gives no usable bound; the part is left to the per-row test.
        if (raw.IsNull()) {
            continue;
        }
        const TVDBTableFieldDef& fieldDef = def.Fields[static_cast<std::size_t>(fieldNo)];
        TVDBVariant value;
        try {
            // The bound is converted to the column's type so that it compares with the stored
            // keys.
            value = VDBValueForField(fieldDef, raw);
        } catch (const EVDBException&) {
            continue; // the per-row test reports it
        }
        // A text longer than the column (its cut lost characters) matches no stored text and bounds no
        // key range.
        if (VDBIsStringDataType(fieldDef.BaseType()) && value.StrLen() < raw.StrLen()) {
            if (op == TOp::doEQ) {
                FNoRecords = true;
                return;
            }
            continue;
        }
        candidates.push_back({p, {fieldNo, op, std::move(value)}});
    }
    // The first index (in the table's order) whose first column has a candidate; only the order index
    // when the rows must come in its order. The parts it takes stay placed but are not tested per row.
    std::vector<bool> taken(FFilters.size(), false);
    for (std::size_t i = 0; i < def.Indexes.size() && FRangeIndex < 0; ++i) {
        // A range on another index would deliver the rows in the wrong order.
        if (FOrderIndex >= 0 && static_cast<int>(i) != FOrderIndex) {
            continue;
        }
        const TVDBIndexField& first = def.Indexes[i].Fields.front();
        const int fieldNo = def.FindField(first.FieldName);
        bool any = false;
        for (const auto& [p, c] : candidates) {
            // For texts the index must treat case as the condition does, since a part taken by the
            // range is not tested again. Other types have no case, so the flags may differ.
            if (c.FieldNo != fieldNo || (first.CaseInsensitive != FFilters[p]->CaseInsensitive &&
                                         VDBIsStringDataType(c.Value.DataType()))) {
                continue;
            }
            TOp op = c.Operator;
            // In a descending index large values come first, so F > 5 limits the high end of the
            // range, with 5 itself excluded.
            if (first.Descending) {
                op = Mirrored(op);
            }
            const bool low = op == TOp::doEQ || op == TOp::doGT || op == TOp::doGE;
            const bool high = op == TOp::doEQ || op == TOp::doLT || op == TOp::doLE;
            // With F >= 3 AND F > 5 the first part sets the low end to 3, and the second remains a
            // row filter that drops 4 and 5.
            if ((low && FRange.Low) || (high && FRange.High)) {
                continue; // one bound per end; a further one stays a per-row test
            }
            if (low) {
                FRange.Low = TVDBKeyBound{{c.Value}, op != TOp::doGT};
            }
            if (high) {
                FRange.High = TVDBKeyBound{{c.Value}, op != TOp::doLT};
            }
            taken[p] = true;
            any = true;
            // F >= 5 AND F <= 5 also fills both ends, but from two parts, so the flag stays false
            // and the rows come from a range scan.
            FRangePoint = low && high; // an = takes both ends, and no other part is taken then
        }
        if (any) {
            FRangeIndex = static_cast<int>(i);
        }
    }
    SetRowFilters(taken);
}

// Reads all rows of an operator into a temporary table with an index on the given columns.
std::unique_ptr<TVDBAOTable> VDBMaterialize(TVDBAO& source, const std::vector<int>& keyFields, int& indexNo)
{
    TVDBTableDef def;
    for (std::size_t i = 0; i < source.FieldLinks().size(); ++i) {
        const TVDBFieldLink& link = source.FieldLinks()[i];
        TVDBTableFieldDef field;
        // Names are made from positions because two source columns may share a name, as when both
        // sides of a join have an ID.
        field.Name = "F" + std::to_string(i);
        field.FieldType = VDBAdvancedTypeOf(VDBBaseTypeOf(link.FieldType));
        field.Size = link.Size;
        def.Fields.push_back(std::move(field));
    }
    auto table = std::make_unique<TVDBMemoryTable>(VDBTemporaryName("TEMPORARY_TABLE_"), def);
    source.Open();
    TVDBRow row(def.Fields.size());
    // The source applies its filters in Next, so the copy holds just the rows that passed them.
    while (source.Next()) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            row[i] = source.Value(static_cast<int>(i));
        }
        table->InsertRecord(row);
    }
    // The caller gets -1 when no key columns are given and must then read the copy by a full scan.
    indexNo = -1;
    if (!keyFields.empty()) {
        TVDBTableIndexDef index;
        index.Name = VDBTemporaryName("TEMPORARY_TABLE_INDEX_");
        // The index fields follow the order of keyFields; the join relies on this when it builds
        // its lookup key.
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
