// Tables held in memory: records, ordered indexes, constraint checks and the undo list of a change set.
#include "engine/sql/VDBMemoryTable.h"

#include <algorithm>

#include "engine/sql/VDBExcept.h"

namespace {

// Walks the slots in ID order, skipping deleted ones; reads the table's slot list as it is when asked.
class TSlotScan : public TVDBRecordScan
{
public:
    // Holds a pointer to the table's own live flags rather than a copy, so the table must outlive
    // the scan, and records added or deleted while it runs are taken into account.
    explicit TSlotScan(const std::vector<bool>& live) : LLive(&live) {}
    bool Next(TVDBRowID& id) override
    {
        while (FPos < LLive->size()) {
            const std::size_t pos = FPos++;
            if ((*LLive)[pos]) {
                // IDs start at 1, so slot 0 is record 1; ID 0 is left free to mean that there is
                // no record.
                id = pos + 1;
                return true;
            }
        }
        return false;
    }

private:
    const std::vector<bool>* LLive; // not owned
    std::size_t FPos = 0;
};

} // namespace

// Only the keys are compared, not the record IDs. Records with the same key are therefore
// equivalent to the index, and Unlink has to look through them for the right ID. The two overloads
// below compare an entry with a bare key, so a search needs no entry built for it.
bool TVDBMemoryTable::TIndexLess::operator()(const TIndexEntry& a, const TIndexEntry& b) const
{
    return VDBCompareKeys(a.Key, b.Key, *Fields) < 0;
}

bool TVDBMemoryTable::TIndexLess::operator()(const TIndexEntry& a, const TKeyProbe& b) const
{
    return VDBCompareKeys(a.Key, *b.Key, *Fields) < 0;
}

bool TVDBMemoryTable::TIndexLess::operator()(const TKeyProbe& a, const TIndexEntry& b) const
{
    return VDBCompareKeys(*a.Key, b.Key, *Fields) < 0;
}

// Rows live in blocks of FBlockRows rows. A block reserves its full size when it is made, so
// filling it up doesn't move the rows already in it. With 4 rows a block and 3 fields, the sixth
// row (FCount 5) goes to block 1 and needs that block to hold (5 % 4 + 1) * 3 = 6 values.
TVDBVariant* TVDBMemoryTable::TRowBlocks::AddRow()
{
    const std::size_t blockNo = FCount / FBlockRows;
    if (blockNo == FBlocks.size()) {
        FBlocks.emplace_back().reserve(FBlockRows * FWidth);
    }
    std::vector<TVDBVariant>& block = FBlocks[blockNo];
    const std::size_t end = (FCount % FBlockRows + 1) * FWidth;
    if (block.size() < end) {
        block.resize(end);
    }
    ++FCount;
    return Row(FCount - 1);
}

void TVDBMemoryTable::TRowBlocks::PopRow() noexcept
{
    --FCount;
    const std::size_t blockNo = FCount / FBlockRows;
    std::vector<TVDBVariant>& block = FBlocks[blockNo];
    const std::size_t begin = (FCount % FBlockRows) * FWidth;
    // The values are cut off only when the row is the very end of the last block; a block left
    // empty by that goes too, so that AddRow makes a new one when it gets there again.
    if (blockNo + 1 == FBlocks.size() && block.size() == begin + FWidth) {
        block.erase(block.begin() + static_cast<std::ptrdiff_t>(begin), block.end());
        if (begin == 0) {
            FBlocks.pop_back();
        }
    }
}

TVDBMemoryTable::TVDBMemoryTable(std::string name, TVDBTableDef def)
    : FName(std::move(name)), FDef(std::move(def)), FRows(FDef.Fields.size()),
      FLastAutoInc(FDef.Fields.size(), 0)
{
    // AddIndex appends each definition to FDef.Indexes itself, so the list is taken out first.
    // Left in place, it would list each index twice and FDef.Indexes would no longer match
    // FIndexes by position.
    std::vector<TVDBTableIndexDef> indexes = std::move(FDef.Indexes);
    FDef.Indexes.clear();
    for (const TVDBTableIndexDef& index : indexes) {
        AddIndex(index);
    }
}

TVDBMemoryTable::~TVDBMemoryTable() = default;

// Builds the index over the live records before anything is stored in the table, so a missing
// field or a duplicate key raises with the table unchanged. The returned number is the position of
// the index in both FDef.Indexes and FIndexes, which must stay parallel.
int TVDBMemoryTable::AddIndex(const TVDBTableIndexDef& index)
{
    for (const TVDBIndexField& field : index.Fields) {
        if (FDef.FindField(field.FieldName) < 0) {
            VDBRaise(kErrIndexFieldMissing, "Field '%s' of index '%s' not found in table '%s'",
                     {field.FieldName, index.Name, FName});
        }
    }
    auto added = std::make_unique<TIndex>(index.Fields);
    for (std::size_t pos = 0; pos < FLive.size(); ++pos) {
        if (!FLive[pos]) {
            continue;
        }
        const std::span<const TVDBVariant> record = Record(pos + 1);
        std::vector<TVDBVariant> key;
        for (const TVDBIndexField& field : index.Fields) {
            key.push_back(record[static_cast<std::size_t>(FDef.FindField(field.FieldName))]);
        }
        // Each record is looked up among those already added: if records 2 and 6 both have key 5,
        // the check passes for 2 and raises at 6.
        if ((index.Primary || index.Unique) && added->Set.count(TKeyProbe{&key}) > 0) {
            VDBRaiseDuplicateKey(index);
        }
        added->Set.insert(TIndexEntry{std::move(key), pos + 1});
    }
    FDef.Indexes.push_back(index);
    FIndexes.push_back(std::move(added));
    DefinitionChanged();
    const std::size_t no = FIndexes.size() - 1;
    return static_cast<int>(no);
}

std::unique_ptr<TVDBRecordScan> TVDBMemoryTable::OpenScan() const
{
    return std::make_unique<TSlotScan>(FLive);
}

// Collects the matching IDs in key order up front. The scan holds no iterators into the index, so
// changing the index later doesn't disturb it, but an ID it returns may have been deleted by then.
std::unique_ptr<TVDBRecordScan> TVDBMemoryTable::OpenIndexScan(int indexNo, const TVDBKeyRange& range) const
{
    if (indexNo < 0 || static_cast<std::size_t>(indexNo) >= FIndexes.size()) {
        VDBRaise(kErrBadIndexNumber, "Invalid index number %d in table '%s'", {indexNo, FName});
    }
    const TIndexSet& set = FIndexes[static_cast<std::size_t>(indexNo)]->Set;
    auto from = set.begin();
    auto to = set.end();
    if (range.Low) {
        const TKeyProbe probe{&range.Low->Values};
        // An inclusive low bound starts at the first entry with that key, an exclusive one after
        // the last such entry. The high bound below mirrors this.
        from = range.Low->Inclusive ? set.lower_bound(probe) : set.upper_bound(probe);
    }
    if (range.High) {
        const TKeyProbe probe{&range.High->Values};
        to = range.High->Inclusive ? set.upper_bound(probe) : set.lower_bound(probe);
    }
    std::vector<TVDBRowID> ids;
    for (auto it = from; it != to && it != set.end(); ++it) {
        // Stops a range whose low bound lies above its high bound, where the start is already past
        // the end and would not meet it. With keys 1, 5, 9, low 7 and high 3, the start is 9 and
        // the end is 5; 9 is above 3, so the result is empty.
        if (range.High && set.key_comp()(TKeyProbe{&range.High->Values}, *it)) {
            break;
        }
        ids.push_back(it->ID);
    }
    return std::make_unique<TVDBRecordListScan>(std::move(ids));
}

// Returns a view of the stored values, not a copy: a later update or delete of the record changes
// what the view shows. ID 0, an ID past the last slot and a deleted record all raise.
std::span<const TVDBVariant> TVDBMemoryTable::Record(TVDBRowID id) const
{
    if (id == 0 || id > FLive.size() || !FLive[id - 1]) {
        VDBRaise(kErrRecordDoesNotExist,
                 "Record does not exist, ID = %d, %d. Probably it was deleted by "
                 "other sessions or by the transaction Rollback.",
                 {static_cast<std::int64_t>(id >> 16), static_cast<std::int64_t>(id & 0xFFFF)});
    }
    return {FRows.Row(id - 1), FDef.Fields.size()};
}

std::size_t TVDBMemoryTable::RaiseBadFieldNo(std::size_t fieldNo) const
{
    VDBRaise(kErrBadFieldNumber, "Invalid field number - FieldNo = %d, FieldCount = %d",
             {fieldNo, FDef.Fields.size()});
}

// Gives cache hints only and changes nothing; an ID out of range is ignored. With texts set it
// reads the row's variants to find their 8-bit texts, so it gains most when an earlier call
// without texts has already brought the row in.
void TVDBMemoryTable::Prefetch(TVDBRowID id, bool texts) const noexcept
{
    if (id == 0 || id > FLive.size()) {
        return;
    }
    const TVDBVariant* row = FRows.Row(id - 1);
    const std::size_t width = FDef.Fields.size();
    if (texts) {
        for (std::size_t i = 0; i < width; ++i) {
            if (!row[i].IsNull() && VDBIsAnsiStringDataType(row[i].DataType())) {
                __builtin_prefetch(row[i].AnsiView().data());
            }
        }
        return;
    }
    const auto* bytes = reinterpret_cast<const char*>(row);
    constexpr std::size_t kCacheLine = 64;
    for (std::size_t at = 0; at < width * sizeof(TVDBVariant); at += kCacheLine) {
        __builtin_prefetch(bytes + at);
    }
}

void TVDBMemoryTable::ReadRecord(TVDBRowID id, std::vector<TVDBVariant>& values) const
{
    const std::span<const TVDBVariant> record = Record(id);
    values.assign(record.begin(), record.end());
}

// Takes the key values in the order of the index's fields. AddIndex has made sure that each field
// exists, so FindField's result is used unchecked.
std::vector<TVDBVariant> TVDBMemoryTable::KeyOf(std::size_t indexNo,
                                                std::span<const TVDBVariant> values) const
{
    std::vector<TVDBVariant> key;
    for (const TVDBIndexField& field : FDef.Indexes[indexNo].Fields) {
        key.push_back(values[static_cast<std::size_t>(FDef.FindField(field.FieldName))]);
    }
    return key;
}

// Returns the values in the form in which they are stored, or raises before the table is touched.
// self is the record being updated, or 0 for an insert.
std::vector<TVDBVariant> TVDBMemoryTable::Checked(const std::vector<TVDBVariant>& values,
                                                  TVDBRowID self) const
{
    if (values.size() != FDef.Fields.size()) {
        VDBRaise(kErrRecordValueCount, "Record of table '%s' has %d values, the table has %d fields",
                 {FName, values.size(), FDef.Fields.size()});
    }
    std::vector<TVDBVariant> result;
    result.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const TVDBTableFieldDef& field = FDef.Fields[i];
        TVDBVariant value = VDBValueForField(field, values[i]);
        // Only an insert fills in a null autoinc field: with a last value of 7 it gets 8. The
        // counter itself moves in Link, so a record refused here uses up no number.
        if (value.IsNull() && VDBIsAutoIncDataType(field.FieldType) && self == 0) {
            value.SetAsInt64(FLastAutoInc[i] + 1);
            value.Cast(field.BaseType());
        }
        VDBCheckFieldValue(field, value);
        result.push_back(std::move(value));
    }
    CheckKeys(result, self);
    return result;
}

void TVDBMemoryTable::CheckKeys(const std::vector<TVDBVariant>& values, TVDBRowID self) const
{
    for (std::size_t i = 0; i < FIndexes.size(); ++i) {
        const TVDBTableIndexDef& index = FDef.Indexes[i];
        if (!index.Primary && !index.Unique) {
            continue;
        }
        const std::vector<TVDBVariant> key = KeyOf(i, values);
        const auto [from, to] = FIndexes[i]->Set.equal_range(TKeyProbe{&key});
        for (auto it = from; it != to; ++it) {
            // During an update the record's old entry is still in the index and must not count as
            // a duplicate. For an insert self is 0, which matches no entry.
            if (it->ID != self) {
                VDBRaiseDuplicateKey(index);
            }
        }
    }
}

void TVDBMemoryTable::Link(TVDBRowID id, std::span<const TVDBVariant> values)
{
    for (std::size_t i = 0; i < FIndexes.size(); ++i) {
        FIndexes[i]->Set.insert(TIndexEntry{KeyOf(i, values), id});
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (VDBIsAutoIncDataType(FDef.Fields[i].FieldType) && !values[i].IsNull()) {
            // A value given explicitly moves the counter forward but not back: after 7, a value of
            // 20 makes the next one 21, while a 5 leaves it at 7. Unlink doesn't lower it, so
            // cancelled inserts leave gaps.
            FLastAutoInc[i] = std::max(FLastAutoInc[i], values[i].GetAsInt64());
        }
    }
}

// values must be those the record was linked with, since the entries are found by their keys. An
// index without an entry for the ID is passed over, which InsertRecord relies on when Link fails
// halfway.
void TVDBMemoryTable::Unlink(TVDBRowID id, std::span<const TVDBVariant> values)
{
    for (std::size_t i = 0; i < FIndexes.size(); ++i) {
        const std::vector<TVDBVariant> key = KeyOf(i, values);
        auto [from, to] = FIndexes[i]->Set.equal_range(TKeyProbe{&key});
        for (auto it = from; it != to; ++it) {
            if (it->ID == id) {
                FIndexes[i]->Set.erase(it);
                // The erased iterator can't be advanced, and a record has one entry in an index,
                // so the search ends here.
                break;
            }
        }
    }
}

// Makes a slot live once its storage exists and the indexes are done. It must run after Link,
// because it moves the values out.
void TVDBMemoryTable::Fill(TVDBRowID id, std::vector<TVDBVariant>&& values) noexcept
{
    std::move(values.begin(), values.end(), Slot(id).begin());
    FLive[id - 1] = true;
    ++FRecordCount;
}

TVDBRowID TVDBMemoryTable::InsertRecord(const std::vector<TVDBVariant>& values)
{
    std::vector<TVDBVariant> record = Checked(values, 0);
    // A new record goes behind the last slot, even if earlier ones are deleted: with 3 slots the
    // new ID is 4.
    const TVDBRowID id = FLive.size() + 1;
    FRows.AddRow();
    // The slot stays dead until Fill, so the handler below can simply take it off the end again.
    FLive.push_back(false);
    try {
        if (FInChanges) {
            FChanges.push_back(TChange{TChangeKind::ckInsert, id, {}});
        }
        Link(id, record);
    } catch (...) {
        Unlink(id, record);
        // Adding the undo entry may itself have failed; the ID tells whether the last entry
        // belongs to this insert.
        if (FInChanges && !FChanges.empty() && FChanges.back().ID == id) {
            FChanges.pop_back();
        }
        FLive.pop_back();
        FRows.PopRow();
        throw;
    }
    Fill(id, std::move(record));
    return id;
}

// True when an append has nothing to check, link, number or undo, so that bringing the values into
// field form is all that is left to do.
bool TVDBMemoryTable::PlainAppend() const noexcept
{
    return FIndexes.empty() && !FInChanges &&
           std::none_of(FDef.Fields.begin(), FDef.Fields.end(), [](const TVDBTableFieldDef& f) {
               return f.Required || f.MinValue || f.MaxValue || VDBIsAutoIncDataType(f.FieldType);
           });
}

TVDBRowID TVDBMemoryTable::AppendRecord(std::vector<TVDBVariant>&& values)
{
    if (!PlainAppend() || values.size() != FDef.Fields.size()) {
        // A wrong number of values also comes here, so that Checked raises the error for it.
        return InsertRecord(values);
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        VDBMakeFieldForm(FDef.Fields[i], values[i]);
    }
    const TVDBRowID id = FLive.size() + 1;
    FRows.AddRow();
    FLive.push_back(false);
    Fill(id, std::move(values));
    return id;
}

// Returns the ID of the first row; the others follow it without gaps, as new slots are added at
// the end.
TVDBRowID TVDBMemoryTable::AppendRecords(TRowBlocks&& rows)
{
    const std::size_t width = FDef.Fields.size();
    const TVDBRowID first = FLive.size() + 1;
    const std::size_t count = rows.Count();
    // Taking over the blocks replaces the whole row storage, so there must be no slot at all, not
    // even a deleted one. Otherwise the rows are appended one at a time.
    if (rows.Width() != width || !FLive.empty() || !PlainAppend()) {
        for (std::size_t r = 0; r < count; ++r) {
            TVDBVariant* row = rows.Row(r);
            AppendRecord(std::vector<TVDBVariant>(std::make_move_iterator(row),
                                                  std::make_move_iterator(row + rows.Width())));
        }
        return first;
    }
    for (std::size_t r = 0; r < count; ++r) {
        TVDBVariant* row = rows.Row(r);
        for (std::size_t i = 0; i < width; ++i) {
            VDBMakeFieldForm(FDef.Fields[i], row[i]);
        }
    }
    FRows = std::move(rows);
    FLive.assign(count, true);
    FRecordCount = static_cast<std::int64_t>(count);
    return first;
}

// old is a view into the slot that gets overwritten, so the undo copy and Unlink must both come
// before the new values are moved in. The record keeps its ID.
void TVDBMemoryTable::UpdateRecord(TVDBRowID id, const std::vector<TVDBVariant>& values)
{
    const std::span<const TVDBVariant> old = Record(id);
    std::vector<TVDBVariant> record = Checked(values, id);
    if (FInChanges) {
        FChanges.push_back(TChange{TChangeKind::ckUpdate, id, {old.begin(), old.end()}});
    }
    Unlink(id, old);
    Link(id, record);
    std::move(record.begin(), record.end(), Slot(id).begin());
}

// The slot stays, so the IDs of later records don't shift. Its values are reset only after Unlink,
// which needs them to find the index entries.
void TVDBMemoryTable::DeleteRecord(TVDBRowID id)
{
    const std::span<const TVDBVariant> old = Record(id);
    if (FInChanges) {
        FChanges.push_back(TChange{TChangeKind::ckDelete, id, {old.begin(), old.end()}});
    }
    Unlink(id, old);
    for (TVDBVariant& value : Slot(id)) {
        value = TVDBVariant();
    }
    FLive[id - 1] = false;
    --FRecordCount;
}

// Starting again while a change set is open drops its undo list, and the changes made until then
// can no longer be cancelled.
void TVDBMemoryTable::BeginChanges()
{
    FInChanges = true;
    FChanges.clear();
}

// The changes are already in the records and indexes; committing only forgets how to undo them.
void TVDBMemoryTable::CommitChanges()
{
    if (!FInChanges) {
        VDBRaise(kErrChangesNotStarted, "No change set started on table '%s'", {FName});
    }
    FInChanges = false;
    FChanges.clear();
}

void TVDBMemoryTable::CancelChanges() noexcept
{
    // Undone from the newest to the oldest: a field changed from 1 to 2 and then to 3 goes back to
    // 2, then to 1. Each step thus finds the slot as that change left it.
    for (auto it = FChanges.rbegin(); it != FChanges.rend(); ++it) {
        const TVDBRowID id = it->ID;
        switch (it->Kind) {
        case TChangeKind::ckInsert:
            if (FLive[id - 1]) {
                Unlink(id, Slot(id));
                for (TVDBVariant& value : Slot(id)) {
                    value = TVDBVariant();
                }
                FLive[id - 1] = false;
                --FRecordCount;
            }
            break;
        case TChangeKind::ckUpdate:
            Unlink(id, Slot(id));
            Link(id, it->OldValues);
            std::move(it->OldValues.begin(), it->OldValues.end(), Slot(id).begin());
            break;
        case TChangeKind::ckDelete:
            // Link reads the old values before Fill moves them out of the undo entry.
            Link(id, it->OldValues);
            Fill(id, std::move(it->OldValues));
            break;
        }
    }
    // Takes dead slots off the end, so their IDs are given out again. If 4 and 5 were inserted
    // after 3 live records, three slots remain and the next insert gets 4. Dead slots before a
    // live one stay.
    while (!FLive.empty() && !FLive.back()) {
        FLive.pop_back();
        FRows.PopRow();
    }
    FChanges.clear();
    FInChanges = false;
}

// The database keeps ownership of the table. The pointer survives the creation of other tables, as
// the list holds the tables by pointer, but not DropTable of this one.
TVDBLocalTable* TVDBMemoryDatabase::FindTable(std::string_view name)
{
    for (const auto& table : FTables) {
        if (VDBSameName(table->TableName(), name)) {
            return table.get();
        }
    }
    return nullptr;
}

TVDBLocalTable& TVDBMemoryDatabase::CreateTable(const std::string& name, const TVDBTableDef& def)
{
    if (FindTable(name) != nullptr) {
        VDBRaise(kErrLocalTableExists, "Cannot create table. Table '%s' already exists", {name});
    }
    FTables.push_back(std::make_unique<TVDBMemoryTable>(name, def));
    return *FTables.back();
}

void TVDBMemoryDatabase::DropTable(std::string_view name)
{
    const auto it = std::find_if(FTables.begin(), FTables.end(),
                                 [&](const auto& table) { return VDBSameName(table->TableName(), name); });
    if (it == FTables.end()) {
        VDBRaise(kErrTableDoesNotExist, "Table '%s' does not exist", {name});
    }
    FTables.erase(it);
}

void TVDBMemoryDatabase::RenameTable(std::string_view name, const std::string& newName)
{
    auto* table = dynamic_cast<TVDBMemoryTable*>(&OpenTable(name));
    TVDBLocalTable* other = FindTable(newName);
    // Finding the table itself is no conflict, so a new name that VDBSameName takes as equal to
    // the old one is allowed.
    if (other != nullptr && other != table) {
        VDBRaise(kErrLocalTableExists, "Cannot create table. Table '%s' already exists", {newName});
    }
    table->SetName(newName);
}

// Names come in order of creation, since dropping a table keeps the order of the rest.
std::vector<std::string> TVDBMemoryDatabase::TableNames() const
{
    std::vector<std::string> names;
    for (const auto& table : FTables) {
        names.push_back(table->TableName());
    }
    return names;
}
