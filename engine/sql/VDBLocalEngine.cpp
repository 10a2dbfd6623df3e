// The table layer that query evaluation runs on: definitions, key order, change sets and cursors.
#include "engine/sql/VDBLocalEngine.h"

#include <algorithm>
#include <atomic>
#include <numeric>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBDiskTableData.h"

// Implements the parts of the table layer that do not depend on how a table stores its rows: name
// lookup, value conversion and checks, key comparison, guards for change sets and read holds, and
// the cursor. The table methods here are built on virtual calls: FindKey runs through
// OpenIndexScan, and UpdateFields reads with ReadRecord and writes with UpdateReadRecord. The
// cursor walks either a plain count or a list of IDs and reads a record only when one of its
// fields is asked for.
bool VDBSameName(std::string_view a, std::string_view b) noexcept
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && (a == b || std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
                                        return lower(x) == lower(y);
                                    }));
}

// Returns the first match of a linear search. Test for -1 before using the result as an index,
// since the cast to an unsigned type turns it into a huge number.
int TVDBTableDef::FindField(std::string_view name) const noexcept
{
    for (std::size_t i = 0; i < Fields.size(); ++i) {
        if (VDBSameName(Fields[i].Name, name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int TVDBTableDef::FindIndex(std::string_view name) const noexcept
{
    for (std::size_t i = 0; i < Indexes.size(); ++i) {
        if (VDBSameName(Indexes[i].Name, name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::optional<TVDBRowID> TVDBLocalTable::FindKey(int indexNo, const std::vector<TVDBVariant>& key) const
{
    TVDBKeyRange range;
    // The same key as both inclusive ends narrows the range to that key alone, so the first record
    // delivered is the answer.
    range.Low = TVDBKeyBound{key, true};
    range.High = TVDBKeyBound{key, true};
    TVDBRowID id = 0;
    if (OpenIndexScan(indexNo, range)->Next(id)) {
        return id;
    }
    return std::nullopt;
}

namespace {

std::atomic<std::uint64_t> GDefinitionStamps{0};

} // namespace

void TVDBLocalTable::DefinitionChanged() noexcept
{
    FDefinitionStamp = NewStamp();
}

std::uint64_t TVDBLocalTable::NewStamp() noexcept
{
    // The increment comes before the read, so the first stamp is 1 and 0 is never handed out,
    // which leaves 0 free to mean "not known" in RowsStamp.
    return ++GDefinitionStamps;
}

TVDBRowID TVDBLocalTable::InsertValues(std::vector<const TVDBVariant*> values)
{
    std::vector<TVDBVariant> record;
    record.reserve(values.size());
    for (const TVDBVariant* value : values) {
        record.push_back(*value);
    }
    return InsertRecord(record);
}

std::vector<TVDBVariant> TVDBLocalTable::NewRecord() const
{
    const TVDBTableDef& def = Definition();
    std::vector<TVDBVariant> values;
    values.reserve(def.Fields.size());
    for (const TVDBTableFieldDef& field : def.Fields) {
        // Defaults go through the same conversion as stored values. A column without one still
        // gets a NULL of its own type, which VDBInFieldForm requires.
        values.push_back(field.DefaultValue.IsNull() ? TVDBVariant(field.BaseType())
                                                     : VDBValueForField(field, field.DefaultValue));
    }
    return values;
}

TVDBTableChanges::TVDBTableChanges(TVDBLocalTable& table) : LTable(&table)
{
    LTable->BeginChanges();
}

TVDBTableChanges::~TVDBTableChanges()
{
    if (!FDone) {
        LTable->CancelChanges();
    }
}

void TVDBTableChanges::Commit()
{
    // FDone is set only after CommitChanges returns, so if that raises, the destructor still
    // cancels the change set.
    LTable->CommitChanges();
    FDone = true;
}

TVDBTableReadHold::TVDBTableReadHold(std::vector<TVDBLocalTable*> tables)
{
    // Sorting brings repeated pointers together, as std::unique drops only adjacent ones. Each
    // table then gets one BeginRead and one EndRead.
    std::sort(tables.begin(), tables.end());
    tables.erase(std::unique(tables.begin(), tables.end()), tables.end());
    // With the space reserved up front, push_back cannot fail on allocation after BeginRead has
    // succeeded, so a hold that was taken is also recorded.
    FHeld.reserve(tables.size());
    try {
        for (TVDBLocalTable* table : tables) {
            table->BeginRead();
            FHeld.push_back(table);
        }
    } catch (const EVDBException&) {
        for (TVDBLocalTable* table : FHeld) {
            table->EndRead();
        }
        throw;
    }
}

TVDBTableReadHold::~TVDBTableReadHold()
{
    for (TVDBLocalTable* table : FHeld) {
        table->EndRead();
    }
}

TVDBLocalTable& TVDBLocalDatabase::OpenTable(std::string_view name)
{
    TVDBLocalTable* table = FindTable(name);
    if (table == nullptr) {
        VDBRaise(kErrTableDoesNotExist, "Table '%s' does not exist", {name});
    }
    return *table;
}

TVDBTableCursor::TVDBTableCursor(TVDBLocalTable& table, std::vector<TVDBRowID> visible)
    : LTable(&table), FVisible(std::move(visible))
{
}

TVDBTableCursor::TVDBTableCursor(TVDBLocalTable& table, std::size_t count)
    : LTable(&table), FRangeCount(count)
{
}

// Turns a range into the explicit list, so a count of 3 becomes 1, 2, 3. FRangeCount is cleared
// last because Count and VisibleRecord use the list only once it is 0; the count and position stay
// the same.
void TVDBTableCursor::MakeList() const
{
    if (FRangeCount > 0) {
        FVisible.resize(FRangeCount);
        std::iota(FVisible.begin(), FVisible.end(), TVDBRowID{1});
        FRangeCount = 0;
    }
}

const std::vector<TVDBRowID>& TVDBTableCursor::VisibleRecords() const
{
    MakeList();
    return FVisible;
}

void TVDBTableCursor::Next() noexcept
{
    // At EOF the position stays at Count(), so repeated calls cannot run past it, and a single
    // Prior returns to the last record.
    if (FPos < Count()) {
        ++FPos;
        FLoaded = false;
    }
    FBof = false;
}

void TVDBTableCursor::Prior() noexcept
{
    if (FPos == 0) {
        FBof = true;
        return;
    }
    --FPos;
    FLoaded = false;
}

void TVDBTableCursor::SetRecNo(std::int64_t recNo) noexcept
{
    // With 5 records, recNo 3 gives position 2, recNo 9 gives min(8, 5) = 5, which is EOF, and 0
    // or a negative number gives the first record.
    FPos = recNo < 1 ? 0 : std::min(static_cast<std::size_t>(recNo - 1), Count());
    FBof = false;
    FLoaded = false;
}

void TVDBTableCursor::AppendVisible(TVDBRowID id)
{
    MakeList();
    FVisible.push_back(id);
    FPos = FVisible.size() - 1;
    FBof = false;
    FLoaded = false;
}

std::int64_t TVDBTableCursor::RecNo() const noexcept
{
    return Eof() ? 0 : static_cast<std::int64_t>(FPos) + 1;
}

TVDBRowID TVDBTableCursor::CurrentRecordID() const
{
    if (Eof()) {
        VDBRaise(kErrNoCurrentRecord, "No current record");
    }
    return VisibleRecord(FPos);
}

// Fills FValues for the current record with as little reading as possible. A wanted column reads
// just the flagged ones; any other column reads the whole record, even if the flagged ones are
// already there, so later requests need no further read. With flags for columns 0 and 2, asking
// for 0 reads those two, and then asking for 1 reads everything.
void TVDBTableCursor::Load(std::size_t fieldNo)
{
    const bool wanted = fieldNo < FWanted.size() && FWanted[fieldNo];
    if (FLoaded && (FLoadedAll || wanted)) {
        return;
    }
    if (!FLoaded && wanted) {
        LTable->ReadFields(CurrentRecordID(), FWanted, FValues);
        FLoadedAll = false;
    } else {
        LTable->ReadRecord(CurrentRecordID(), FValues);
        FLoadedAll = true;
    }
    FLoaded = true;
}

const TVDBVariant& TVDBTableCursor::GetFieldValue(int fieldNo)
{
    const auto no = static_cast<std::size_t>(fieldNo);
    Load(no);
    // The reference points into FValues, which the next load overwrites, so copy the value to keep
    // it across a move.
    return FValues.at(no);
}

void TVDBTableCursor::HideCurrent()
{
    if (Eof()) {
        return;
    }
    MakeList();
    FVisible.erase(FVisible.begin() + static_cast<std::ptrdiff_t>(FPos));
    // After the erase the same position already shows the following record. Only when the last one
    // went does it step back: erasing position 2 of 3 leaves 2 records and position 1. Erasing the
    // sole record leaves position 0, which is EOF.
    if (FPos == FVisible.size() && FPos > 0) {
        --FPos;
    }
    FLoaded = false;
}

int VDBCompareValues(const TVDBVariant& left, const TVDBVariant& right, bool caseInsensitive)
{
    if (left.IsNull() || right.IsNull()) {
        // Two NULLs compare as equal here, and a NULL is lower than any value.
        return left.IsNull() == right.IsNull() ? 0 : (left.IsNull() ? -1 : 1);
    }
    switch (left.Compare(right, false, false, caseInsensitive)) {
    case TVDBCompareResult::cmprLower:
        return -1;
    case TVDBCompareResult::cmprGreater:
        return 1;
    default:
        return 0;
    }
}

int VDBCompareKeys(const std::vector<TVDBVariant>& left,
                   const std::vector<TVDBVariant>& right,
                   const std::vector<TVDBIndexField>& fields)
{
    // Only the shared leading columns count, so key (5) equals key (5, 7). This is what lets a
    // bound shorter than the index match every key that starts with it.
    const std::size_t n = std::min({left.size(), right.size(), fields.size()});
    for (std::size_t i = 0; i < n; ++i) {
        const int c = VDBCompareValues(left[i], right[i], fields[i].CaseInsensitive);
        if (c != 0) {
            // The negation also covers NULLs, so they come last in a descending column.
            return fields[i].Descending ? -c : c;
        }
    }
    return 0;
}

TVDBVariant VDBValueForField(const TVDBTableFieldDef& field, const TVDBVariant& value)
{
    const TVDBBaseFieldType type = field.BaseType();
    if (value.IsNull()) {
        return TVDBVariant(type);
    }
    TVDBVariant result = value;
    if (result.DataType() != type) {
        result.Cast(type);
    }
    // The cut follows the cast because it applies to text of the column's type. It also sets the
    // limit that VDBInFieldForm later compares with the column's size.
    if (field.Size > 0 && VDBIsStringDataType(type) && !VDBIsBLOBDataType(type)) {
        result.SetMaxStrLen(static_cast<std::uint32_t>(field.Size));
    }
    return result;
}

// Takes the same steps as VDBValueForField, but in place. Change the two together, along with
// VDBInFieldForm, which decides whether the work is skipped.
void VDBMakeFieldForm(const TVDBTableFieldDef& field, TVDBVariant& value)
{
    if (VDBInFieldForm(field, value)) {
        return;
    }
    const TVDBBaseFieldType type = field.BaseType();
    if (value.IsNull()) {
        value = TVDBVariant(type);
        return;
    }
    if (value.DataType() != type) {
        value.Cast(type);
    }
    if (field.Size > 0 && VDBIsStringDataType(type) && !VDBIsBLOBDataType(type)) {
        value.SetMaxStrLen(static_cast<std::uint32_t>(field.Size));
    }
}

bool VDBInFieldForm(const TVDBTableFieldDef& field, const TVDBVariant& value) noexcept
{
    const TVDBBaseFieldType type = field.BaseType();
    if (value.DataType() != type) {
        return false;
    }
    if (value.IsNull() || field.Size <= 0 || !VDBIsStringDataType(type) || VDBIsBLOBDataType(type)) {
        return true;
    }
    // The limit must equal the column's size exactly: a text limited to 10 is not in form for a
    // column of size 20, even if it would fit.
    return value.MaxStrLen() == static_cast<std::uint32_t>(field.Size);
}

void TVDBLocalTable::UpdateFields(TVDBRowID id,
                                  const std::vector<int>& fields,
                                  const std::vector<TVDBVariant>& values)
{
    std::vector<TVDBVariant> old;
    ReadRecord(id, old);
    std::vector<TVDBVariant> record = old;
    for (std::size_t k = 0; k < fields.size() && k < values.size(); ++k) {
        // An invalid column number, -1 included, makes at() throw before anything is written. If a
        // column is listed twice, the later value wins.
        record.at(static_cast<std::size_t>(fields[k])) = values[k];
    }
    UpdateReadRecord(id, record, old);
}

bool TVDBRecordListScan::Next(TVDBRowID& id)
{
    if (FPos >= FIDs.size()) {
        return false;
    }
    id = FIDs[FPos++];
    return true;
}

void VDBCheckFieldValue(const TVDBTableFieldDef& field, const TVDBVariant& value)
{
    if (value.IsNull()) {
        if (field.Required) {
            VDBRaise(kErrConstraintNotNull, "Constraint '%s' violated. Value in field '%s' cannot be null",
                     {field.Name, field.Name});
        }
        // A NULL that is allowed skips the bounds. Otherwise it would compare lower than any
        // minimum and be refused.
        return;
    }
    // Both bounds are inclusive: with a minimum of 1 and a maximum of 10, both 1 and 10 pass,
    // while 0 and 11 raise.
    if (field.MinValue && VDBCompareValues(value, *field.MinValue, false) < 0) {
        VDBRaise(kErrConstraintBelowMin,
                 "Constraint '%s' violated. Value in field '%s' cannot be lower then '%s'",
                 {field.Name, field.Name, field.MinValue->GetAsString()});
    }
    if (field.MaxValue && VDBCompareValues(value, *field.MaxValue, false) > 0) {
        VDBRaise(kErrConstraintAboveMax,
                 "Constraint '%s' violated. Value in field '%s' cannot be greater then '%s'",
                 {field.Name, field.Name, field.MaxValue->GetAsString()});
    }
}

void VDBRaiseDuplicateKey(const TVDBTableIndexDef& index)
{
    if (index.Primary) {
        VDBRaise(kErrPrimaryKeyViolation, "Primary Key constraint '%s' violated. Duplicate found.",
                 {index.Name});
    }
    VDBRaise(kErrUniqueKeyViolation, "Constraint unique '%s' violated. Duplicate found.", {index.Name});
}
