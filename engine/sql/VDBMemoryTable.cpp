// Tables held in memory: records, ordered indexes, constraint checks and the undo list of a change set.
#include "engine/sql/VDBMemoryTable.h"

#include <algorithm>

#include "engine/sql/VDBExcept.h"

namespace {

// Walks the slots in ID order, skipping deleted ones; reads the table's slot list as it is when asked.
class TSlotScan : public TVDBRecordScan
{
public:
    explicit TSlotScan(const std::vector<std::unique_ptr<std::vector<TVDBVariant>>>& slots) : LSlots(&slots)
    {
    }
    bool Next(TVDBRowID& id) override
    {
        while (FPos < LSlots->size()) {
            const std::size_t pos = FPos++;
            if ((*LSlots)[pos] != nullptr) {
                id = pos + 1;
                return true;
            }
        }
        return false;
    }

private:
    const std::vector<std::unique_ptr<std::vector<TVDBVariant>>>* LSlots; // not owned
    std::size_t FPos = 0;
};

} // namespace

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

TVDBMemoryTable::TVDBMemoryTable(std::string name, TVDBTableDef def)
    : FName(std::move(name)), FDef(std::move(def)), FLastAutoInc(FDef.Fields.size(), 0)
{
    std::vector<TVDBTableIndexDef> indexes = std::move(FDef.Indexes);
    FDef.Indexes.clear();
    for (const TVDBTableIndexDef& index : indexes) {
        AddIndex(index);
    }
}

TVDBMemoryTable::~TVDBMemoryTable() = default;

int TVDBMemoryTable::AddIndex(const TVDBTableIndexDef& index)
{
    for (const TVDBIndexField& field : index.Fields) {
        if (FDef.FindField(field.FieldName) < 0) {
            VDBRaise(kErrIndexFieldMissing, "Field '%s' of index '%s' not found in table '%s'",
                     {field.FieldName, index.Name, FName});
        }
    }
    auto added = std::make_unique<TIndex>(index.Fields);
    for (std::size_t pos = 0; pos < FRecords.size(); ++pos) {
        if (FRecords[pos] == nullptr) {
            continue;
        }
        std::vector<TVDBVariant> key;
        for (const TVDBIndexField& field : index.Fields) {
            key.push_back((*FRecords[pos])[static_cast<std::size_t>(FDef.FindField(field.FieldName))]);
        }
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
    return std::make_unique<TSlotScan>(FRecords);
}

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
        from = range.Low->Inclusive ? set.lower_bound(probe) : set.upper_bound(probe);
    }
    if (range.High) {
        const TKeyProbe probe{&range.High->Values};
        to = range.High->Inclusive ? set.upper_bound(probe) : set.lower_bound(probe);
    }
    std::vector<TVDBRowID> ids;
    for (auto it = from; it != to && it != set.end(); ++it) {
        if (range.High && set.key_comp()(TKeyProbe{&range.High->Values}, *it)) {
            break;
        }
        ids.push_back(it->ID);
    }
    return std::make_unique<TVDBRecordListScan>(std::move(ids));
}

const std::vector<TVDBVariant>& TVDBMemoryTable::Record(TVDBRowID id) const
{
    if (id == 0 || id > FRecords.size() || FRecords[id - 1] == nullptr) {
        VDBRaise(kErrRecordDoesNotExist,
                 "Record does not exist, ID = %d, %d. Probably it was deleted by "
                 "other sessions or by the transaction Rollback.",
                 {static_cast<std::int64_t>(id >> 16), static_cast<std::int64_t>(id & 0xFFFF)});
    }
    return *FRecords[id - 1];
}

void TVDBMemoryTable::ReadRecord(TVDBRowID id, std::vector<TVDBVariant>& values) const
{
    values = Record(id);
}

std::vector<TVDBVariant> TVDBMemoryTable::KeyOf(std::size_t indexNo,
                                                const std::vector<TVDBVariant>& values) const
{
    std::vector<TVDBVariant> key;
    for (const TVDBIndexField& field : FDef.Indexes[indexNo].Fields) {
        key.push_back(values[static_cast<std::size_t>(FDef.FindField(field.FieldName))]);
    }
    return key;
}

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
            if (it->ID != self) {
                VDBRaiseDuplicateKey(index);
            }
        }
    }
}

void TVDBMemoryTable::Link(TVDBRowID id, const std::vector<TVDBVariant>& values)
{
    for (std::size_t i = 0; i < FIndexes.size(); ++i) {
        FIndexes[i]->Set.insert(TIndexEntry{KeyOf(i, values), id});
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (VDBIsAutoIncDataType(FDef.Fields[i].FieldType) && !values[i].IsNull()) {
            FLastAutoInc[i] = std::max(FLastAutoInc[i], values[i].GetAsInt64());
        }
    }
}

void TVDBMemoryTable::Unlink(TVDBRowID id, const std::vector<TVDBVariant>& values)
{
    for (std::size_t i = 0; i < FIndexes.size(); ++i) {
        const std::vector<TVDBVariant> key = KeyOf(i, values);
        auto [from, to] = FIndexes[i]->Set.equal_range(TKeyProbe{&key});
        for (auto it = from; it != to; ++it) {
            if (it->ID == id) {
                FIndexes[i]->Set.erase(it);
                break;
            }
        }
    }
}

TVDBRowID TVDBMemoryTable::InsertRecord(const std::vector<TVDBVariant>& values)
{
    std::vector<TVDBVariant> record = Checked(values, 0);
    FRecords.push_back(nullptr);
    const TVDBRowID id = FRecords.size();
    try {
        if (FInChanges) {
            FChanges.push_back(TChange{TChangeKind::ckInsert, id, {}});
        }
        Link(id, record);
    } catch (...) {
        Unlink(id, record);
        if (FInChanges && !FChanges.empty() && FChanges.back().ID == id) {
            FChanges.pop_back();
        }
        FRecords.pop_back();
        throw;
    }
    FRecords.back() = std::make_unique<std::vector<TVDBVariant>>(std::move(record));
    ++FRecordCount;
    return id;
}

TVDBRowID TVDBMemoryTable::AppendRecord(std::vector<TVDBVariant>&& values)
{
    const bool plain = FIndexes.empty() && !FInChanges && values.size() == FDef.Fields.size() &&
                       std::none_of(FDef.Fields.begin(), FDef.Fields.end(), [](const TVDBTableFieldDef& f) {
                           return f.Required || f.MinValue || f.MaxValue || VDBIsAutoIncDataType(f.FieldType);
                       });
    if (!plain) {
        return InsertRecord(values);
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!VDBInFieldForm(FDef.Fields[i], values[i])) {
            values[i] = VDBValueForField(FDef.Fields[i], values[i]);
        }
    }
    FRecords.push_back(std::make_unique<std::vector<TVDBVariant>>(std::move(values)));
    ++FRecordCount;
    return FRecords.size();
}

void TVDBMemoryTable::UpdateRecord(TVDBRowID id, const std::vector<TVDBVariant>& values)
{
    const std::vector<TVDBVariant>& old = Record(id);
    std::vector<TVDBVariant> record = Checked(values, id);
    if (FInChanges) {
        FChanges.push_back(TChange{TChangeKind::ckUpdate, id, old});
    }
    Unlink(id, old);
    Link(id, record);
    *FRecords[id - 1] = std::move(record);
}

void TVDBMemoryTable::DeleteRecord(TVDBRowID id)
{
    const std::vector<TVDBVariant>& old = Record(id);
    if (FInChanges) {
        FChanges.push_back(TChange{TChangeKind::ckDelete, id, old});
    }
    Unlink(id, old);
    FRecords[id - 1].reset();
    --FRecordCount;
}

void TVDBMemoryTable::BeginChanges()
{
    FInChanges = true;
    FChanges.clear();
}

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
    for (auto it = FChanges.rbegin(); it != FChanges.rend(); ++it) {
        const TVDBRowID id = it->ID;
        switch (it->Kind) {
        case TChangeKind::ckInsert:
            if (FRecords[id - 1] != nullptr) {
                Unlink(id, *FRecords[id - 1]);
                FRecords[id - 1].reset();
                --FRecordCount;
            }
            break;
        case TChangeKind::ckUpdate:
            Unlink(id, *FRecords[id - 1]);
            Link(id, it->OldValues);
            *FRecords[id - 1] = std::move(it->OldValues);
            break;
        case TChangeKind::ckDelete:
            Link(id, it->OldValues);
            FRecords[id - 1] = std::make_unique<std::vector<TVDBVariant>>(std::move(it->OldValues));
            ++FRecordCount;
            break;
        }
    }
    while (!FRecords.empty() && FRecords.back() == nullptr) {
        FRecords.pop_back();
    }
    FChanges.clear();
    FInChanges = false;
}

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
    if (other != nullptr && other != table) {
        VDBRaise(kErrLocalTableExists, "Cannot create table. Table '%s' already exists", {newName});
    }
    table->SetName(newName);
}

std::vector<std::string> TVDBMemoryDatabase::TableNames() const
{
    std::vector<std::string> names;
    for (const auto& table : FTables) {
        names.push_back(table->TableName());
    }
    return names;
}
