// Disk tables for query evaluation: value conversion, scans, checks and change sets over the storage table.
//
// The table layer and the storage layer both name a record ID TVDBRecordID (a plain integer here, a page
// and item address there) and both define kErrTableExists; this unit needs both layers, so it reads the
// table layer's two names under others.
#define TVDBRecordID TVDBLocalRecordID
#define kErrTableExists kErrLocalTableExists
#include "engine/sql/VDBDiskTable.h"

#include "engine/sql/VDBMemoryTable.h"
#undef kErrTableExists
#undef TVDBRecordID

#include <algorithm>
#include <map>

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLocale.h"
#include "engine/storage/VDBBlob.h"
#include "engine/storage/VDBDiskTableData.h"

using TRowID = TVDBLocalRecordID;

namespace {

TRowID Packed(const TVDBRecordID& address)
{
    return (static_cast<TRowID>(static_cast<std::uint32_t>(address.PageNo)) << 16) | address.PageItemNo;
}

TVDBRecordID Unpacked(TRowID id)
{
    TVDBRecordID address;
    address.PageNo = static_cast<std::int32_t>(static_cast<std::uint32_t>(id >> 16));
    address.PageItemNo = static_cast<std::uint16_t>(id & 0xFFFF);
    return address;
}

// Walks the rows in storage order, one row read at a time, so that pages are read as the scan reaches them.
class TStorageScan : public TVDBRecordScan
{
public:
    TStorageScan(TVDBDiskTableData& data, std::int32_t sessionID)
        : LData(&data), FSessionID(sessionID), FBuffer(data.FieldDefs().GetMemoryRecordBufferSize())
    {
    }
    bool Next(TRowID& id) override
    {
        const bool found = Fetch(id);
        LData->ReleaseRecord(FBuffer);
        return found;
    }
    // The next row, left in Record() until the next call.
    bool Fetch(TRowID& id)
    {
        LData->ReleaseRecord(FBuffer);
        if (FDone) {
            return false;
        }
        LData->Refresh(FSessionID);
        TVDBNavigationInfo info;
        info.GetRecordMode = TVDBGetRecordMode::grmNext;
        info.FirstPosition = FFirst;
        info.RecordID = FLast;
        info.RecordBuffer = FBuffer;
        LData->Records().GetRecordBuffer(info, FSessionID);
        if (info.GetRecordResult != TVDBGetRecordResult::grrOK) {
            FDone = true;
            return false;
        }
        FFirst = false;
        FLast = info.RecordID;
        id = Packed(FLast);
        return true;
    }
    std::span<std::uint8_t> Record() noexcept { return FBuffer; }
    ~TStorageScan() override { LData->ReleaseRecord(FBuffer); }
    TStorageScan(const TStorageScan&) = delete;
    TStorageScan& operator=(const TStorageScan&) = delete;

private:
    TVDBDiskTableData* LData; // not owned
    std::int32_t FSessionID;
    std::vector<std::uint8_t> FBuffer;
    TVDBRecordID FLast;
    bool FFirst = true;
    bool FDone = false;
};

// A memory record of the table; releases the BLOB blocks it holds on every path.
class TRecordBuffer
{
public:
    explicit TRecordBuffer(TVDBDiskTableData& data)
        : LData(&data), FBytes(data.FieldDefs().GetMemoryRecordBufferSize())
    {
    }
    TRecordBuffer(TVDBDiskTableData& data, std::vector<std::uint8_t> bytes)
        : LData(&data), FBytes(std::move(bytes))
    {
    }
    ~TRecordBuffer() { LData->ReleaseRecord(FBytes); }
    TRecordBuffer(const TRecordBuffer&) = delete;
    TRecordBuffer& operator=(const TRecordBuffer&) = delete;
    std::span<std::uint8_t> Bytes() noexcept { return FBytes; }

private:
    TVDBDiskTableData* LData; // not owned
    std::vector<std::uint8_t> FBytes;
};

TVDBVariant
FieldValue(TVDBDiskTableData& data, std::span<std::uint8_t> record, std::size_t no, std::int32_t session)
{
    const TVDBFieldDef& def = data.FieldDefs().GetDef(no);
    if (VDBIsFieldNull(record, no)) {
        return TVDBVariant(def.FBaseFieldType);
    }
    if (!def.IsBLOB()) {
        return VDBGetFieldValue(data.FieldDefs(), record, no);
    }
    TVDBCompressedBLOBStream stream = data.OpenBLOB(record, no, session);
    const std::vector<std::uint8_t> bytes = stream.ReadAll();
    TVDBVariant value(def.FBaseFieldType);
    if (!bytes.empty()) {
        value.SetDataBytes(def.FBaseFieldType, bytes);
    }
    return value;
}

// Puts a checked value into a memory record; a BLOB value equal to the stored one keeps its reference.
void SetField(TVDBDiskTableData& data,
              std::span<std::uint8_t> record,
              std::size_t no,
              const TVDBVariant& value,
              const TVDBVariant* old)
{
    const TVDBFieldDef& def = data.FieldDefs().GetDef(no);
    if (!def.IsBLOB()) {
        if (value.IsNull()) {
            VDBSetFieldNull(record, no, true);
        } else {
            VDBSetFieldValue(data.FieldDefs(), record, no, value);
        }
        return;
    }
    if (old != nullptr && old->IsNull() == value.IsNull() &&
        (value.IsNull() || old->GetDataBytes() == value.GetDataBytes())) {
        return;
    }
    const std::vector<std::uint8_t> bytes = value.GetDataBytes();
    if (bytes.empty()) {
        data.Records().Codec().ClearBLOBFieldInRecordBuffer(record, no, data.Blobs());
        return;
    }
    TVDBCompressedBLOBStream stream(data.Records().Codec().BLOBDescriptor(no));
    stream.Write(0, bytes);
    data.WriteBLOB(record, no, stream);
}

} // namespace

TVDBTableDef VDBTableDefOf(const TVDBTableMetaData& meta)
{
    TVDBTableDef def;
    for (const TVDBFieldDef& stored : meta.FieldDefs.Defs()) {
        TVDBTableFieldDef field;
        field.Name = VDBWideToAnsi(stored.FName);
        field.FieldType = stored.FAdvancedFieldType;
        field.Size = stored.FFieldSize;
        field.DefaultValue = stored.FDefaultValue;
        def.Fields.push_back(std::move(field));
    }
    for (const TVDBConstraintDef& constraint : meta.ConstraintDefs) {
        if (constraint.FColumns.empty()) {
            continue;
        }
        const int no = def.FindField(VDBWideToAnsi(constraint.FColumns[0].FName));
        if (no < 0) {
            continue;
        }
        TVDBTableFieldDef& field = def.Fields[static_cast<std::size_t>(no)];
        if (constraint.FType == TVDBConstraintType::ctNotNull) {
            field.Required = true;
        } else if (constraint.FType == TVDBConstraintType::ctCheck) {
            if (!constraint.FMinValue.IsNull()) {
                field.MinValue = constraint.FMinValue;
            }
            if (!constraint.FMaxValue.IsNull()) {
                field.MaxValue = constraint.FMaxValue;
            }
        }
    }
    for (const TVDBIndexDef& stored : meta.IndexDefs) {
        if (stored.FTemporary) {
            continue;
        }
        TVDBTableIndexDef index;
        index.Name = VDBWideToAnsi(stored.FName);
        index.Primary = stored.FPrimary;
        index.Unique = stored.FUnique;
        for (const TVDBIndexColumn& column : stored.FColumns) {
            index.Fields.push_back(
                {VDBWideToAnsi(column.FFieldName), column.FDescending, column.FCaseInsensitive});
        }
        def.Indexes.push_back(std::move(index));
    }
    return def;
}

namespace {

TVDBIndexDef StoredIndex(const TVDBTableIndexDef& index)
{
    TVDBIndexDef stored;
    stored.FName = VDBAnsiToWide(index.Name);
    stored.FPrimary = index.Primary;
    stored.FUnique = index.Unique || index.Primary;
    for (const TVDBIndexField& field : index.Fields) {
        stored.FColumns.push_back({VDBAnsiToWide(field.FieldName), field.Descending, field.CaseInsensitive});
    }
    return stored;
}

} // namespace

TVDBTableMetaData VDBMetaDataOf(const TVDBTableDef& def)
{
    TVDBTableMetaData meta;
    std::vector<TVDBFieldDef> fields;
    for (const TVDBTableFieldDef& field : def.Fields) {
        TVDBFieldDef stored = TVDBFieldDef::Make(VDBAnsiToWide(field.Name), field.FieldType, field.Size);
        stored.FDefaultValue = field.DefaultValue;
        fields.push_back(std::move(stored));
        const std::int32_t objectID = static_cast<std::int32_t>(fields.size());
        if (field.Required) {
            TVDBConstraintDef constraint;
            constraint.FName = VDBAnsiToWide(field.Name);
            constraint.FType = TVDBConstraintType::ctNotNull;
            constraint.FColumns = {{objectID, fields.back().FName}};
            meta.ConstraintDefs.push_back(std::move(constraint));
        }
        if (field.MinValue || field.MaxValue) {
            TVDBConstraintDef constraint;
            constraint.FName = VDBAnsiToWide(field.Name);
            constraint.FType = TVDBConstraintType::ctCheck;
            constraint.FColumns = {{objectID, fields.back().FName}};
            constraint.FMinValue = field.MinValue.value_or(TVDBVariant());
            constraint.FMaxValue = field.MaxValue.value_or(TVDBVariant());
            meta.ConstraintDefs.push_back(std::move(constraint));
        }
    }
    meta.FieldDefs = TVDBFieldDefs(std::move(fields));
    for (const TVDBTableIndexDef& index : def.Indexes) {
        meta.IndexDefs.push_back(StoredIndex(index));
        if (index.Primary || index.Unique) {
            TVDBConstraintDef constraint;
            constraint.FName = VDBAnsiToWide(index.Name);
            constraint.FType = index.Primary ? TVDBConstraintType::ctPK : TVDBConstraintType::ctUnique;
            constraint.FIndexName = constraint.FName;
            for (const TVDBIndexField& field : index.Fields) {
                const int no = def.FindField(field.FieldName);
                constraint.FColumns.push_back({no + 1, VDBAnsiToWide(field.FieldName)});
            }
            meta.ConstraintDefs.push_back(std::move(constraint));
        }
    }
    return meta;
}

namespace {

struct TKeyLess
{
    const std::vector<TVDBIndexField>* Fields;
    bool operator()(const std::vector<TVDBVariant>& a, const std::vector<TVDBVariant>& b) const
    {
        return VDBCompareKeys(a, b, *Fields) < 0;
    }
};

} // namespace

struct TVDBDiskTable::TKeyCache
{
    struct TIndexKeys
    {
        const TVDBTableIndexDef* Index;
        std::vector<std::size_t> Columns;
        std::multimap<std::vector<TVDBVariant>, TRowID, TKeyLess> Keys;
    };
    std::vector<TIndexKeys> Indexes;

    static std::vector<TVDBVariant> KeyOf(const TIndexKeys& index, const std::vector<TVDBVariant>& values)
    {
        std::vector<TVDBVariant> key;
        for (const std::size_t no : index.Columns) {
            key.push_back(values[no]);
        }
        return key;
    }
    // Whether the index holds the key: NULL never clashes in a unique index.
    static bool Counts(const TIndexKeys& index, const std::vector<TVDBVariant>& key)
    {
        return index.Index->Primary || !VDBKeyHasNull(key);
    }
};

TVDBDiskTable::TKeyCache& TVDBDiskTable::Keys() const
{
    if (FKeys != nullptr) {
        return *FKeys;
    }
    auto cache = std::make_unique<TKeyCache>();
    std::vector<std::size_t> columns;
    for (std::size_t i = 0; i < FDef.Indexes.size(); ++i) {
        const TVDBTableIndexDef& index = FDef.Indexes[i];
        if (index.Primary || index.Unique) {
            cache->Indexes.push_back(
                {&index, IndexColumns(i),
                 std::multimap<std::vector<TVDBVariant>, TRowID, TKeyLess>(TKeyLess{&index.Fields})});
        }
    }
    if (!cache->Indexes.empty()) {
        // Only the key columns are read; the others stay NULL in the values handed to KeyOf.
        std::vector<std::size_t> keyColumns;
        for (const auto& index : cache->Indexes) {
            keyColumns.insert(keyColumns.end(), index.Columns.begin(), index.Columns.end());
        }
        std::sort(keyColumns.begin(), keyColumns.end());
        keyColumns.erase(std::unique(keyColumns.begin(), keyColumns.end()), keyColumns.end());
        std::vector<TVDBVariant> values(FDef.Fields.size());
        ForEachRecord(keyColumns, [&](TRowID id, std::vector<TVDBVariant>& read) {
            for (std::size_t i = 0; i < keyColumns.size(); ++i) {
                values[keyColumns[i]] = std::move(read[i]);
            }
            for (auto& index : cache->Indexes) {
                std::vector<TVDBVariant> key = TKeyCache::KeyOf(index, values);
                if (TKeyCache::Counts(index, key)) {
                    index.Keys.emplace(std::move(key), id);
                }
            }
        });
    }
    FKeys = std::move(cache);
    return *FKeys;
}

void TVDBDiskTable::Note(TRowID id,
                         const std::vector<TVDBVariant>* removed,
                         const std::vector<TVDBVariant>* added)
{
    if (FKeys == nullptr) {
        return;
    }
    for (auto& index : FKeys->Indexes) {
        if (removed != nullptr) {
            const auto [from, to] = index.Keys.equal_range(TKeyCache::KeyOf(index, *removed));
            for (auto it = from; it != to; ++it) {
                if (it->second == id) {
                    index.Keys.erase(it);
                    break;
                }
            }
        }
        if (added != nullptr) {
            std::vector<TVDBVariant> key = TKeyCache::KeyOf(index, *added);
            if (TKeyCache::Counts(index, key)) {
                index.Keys.emplace(std::move(key), id);
            }
        }
    }
}

TVDBDiskTable::TVDBDiskTable(std::unique_ptr<TVDBDiskTableData> data, std::int32_t sessionID)
    : FSessionID(sessionID)
{
    Attach(std::move(data));
}

TVDBDiskTable::~TVDBDiskTable()
{
    if (FInChanges) {
        CancelChanges();
    }
}

void TVDBDiskTable::Attach(std::unique_ptr<TVDBDiskTableData> data)
{
    FKeys.reset();
    FData = std::move(data);
    FName = VDBWideToAnsi(FData->Name());
    FDef = VDBTableDefOf(FData->MetaData());
}

std::unique_ptr<TVDBDiskTableData> TVDBDiskTable::Detach()
{
    if (FInChanges) {
        CancelChanges();
    }
    return std::move(FData);
}

TVDBDiskTableData& TVDBDiskTable::Data() const
{
    if (FData == nullptr) {
        VDBRaise(kErrDiskTableDetached, "Table '%s' is not open", {FName});
    }
    return *FData;
}

std::int64_t TVDBDiskTable::GetRecordCount() const
{
    Data().Refresh(FSessionID);
    return static_cast<std::int64_t>(Data().Records().GetRecordCount());
}

std::unique_ptr<TVDBRecordScan> TVDBDiskTable::OpenScan() const
{
    return std::make_unique<TStorageScan>(Data(), FSessionID);
}

std::vector<std::size_t> TVDBDiskTable::IndexColumns(std::size_t indexNo) const
{
    std::vector<std::size_t> columns;
    for (const TVDBIndexField& field : FDef.Indexes[indexNo].Fields) {
        const int no = FDef.FindField(field.FieldName);
        if (no < 0) {
            VDBRaise(kErrIndexFieldMissing, "Field '%s' of index '%s' not found in table '%s'",
                     {field.FieldName, FDef.Indexes[indexNo].Name, FName});
        }
        columns.push_back(static_cast<std::size_t>(no));
    }
    return columns;
}

std::unique_ptr<TVDBRecordScan> TVDBDiskTable::OpenIndexScan(int indexNo, const TVDBKeyRange& range) const
{
    if (indexNo < 0 || static_cast<std::size_t>(indexNo) >= FDef.Indexes.size()) {
        VDBRaise(kErrBadIndexNumber, "Invalid index number %d in table '%s'", {indexNo, FName});
    }
    const std::vector<TVDBIndexField>& fields = FDef.Indexes[static_cast<std::size_t>(indexNo)].Fields;
    const std::vector<std::size_t> columns = IndexColumns(static_cast<std::size_t>(indexNo));
    struct TEntry
    {
        std::vector<TVDBVariant> Key;
        TRowID ID;
    };
    std::vector<TEntry> entries;
    ForEachRecord(columns, [&](TRowID id, std::vector<TVDBVariant>& key) {
        if (range.Low) {
            const int c = VDBCompareKeys(key, range.Low->Values, fields);
            if (c < 0 || (c == 0 && !range.Low->Inclusive)) {
                return;
            }
        }
        if (range.High) {
            const int c = VDBCompareKeys(key, range.High->Values, fields);
            if (c > 0 || (c == 0 && !range.High->Inclusive)) {
                return;
            }
        }
        entries.push_back(TEntry{std::move(key), id});
    });
    std::stable_sort(entries.begin(), entries.end(), [&](const TEntry& a, const TEntry& b) {
        return VDBCompareKeys(a.Key, b.Key, fields) < 0;
    });
    std::vector<TRowID> ids;
    ids.reserve(entries.size());
    for (const TEntry& entry : entries) {
        ids.push_back(entry.ID);
    }
    return std::make_unique<TVDBRecordListScan>(std::move(ids));
}

void TVDBDiskTable::ReadColumns(TRowID id,
                                const std::vector<std::size_t>& columns,
                                std::vector<TVDBVariant>& values) const
{
    TVDBDiskTableData& data = Data();
    TRecordBuffer record(data);
    data.ReadRecord(Unpacked(id), record.Bytes(), FSessionID);
    values.clear();
    values.reserve(columns.size());
    for (const std::size_t no : columns) {
        values.push_back(FieldValue(data, record.Bytes(), no, FSessionID));
    }
}

void TVDBDiskTable::ReadRecord(TRowID id, std::vector<TVDBVariant>& values) const
{
    std::vector<std::size_t> all(FDef.Fields.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = i;
    }
    ReadColumns(id, all, values);
}

std::vector<TVDBVariant> TVDBDiskTable::Checked(const std::vector<TVDBVariant>& values, TRowID self) const
{
    if (values.size() != FDef.Fields.size()) {
        VDBRaise(kErrRecordValueCount, "Record of table '%s' has %d values, the table has %d fields",
                 {FName, values.size(), FDef.Fields.size()});
    }
    const TVDBFieldDefs& stored = Data().FieldDefs();
    std::vector<TVDBVariant> result;
    result.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const TVDBTableFieldDef& field = FDef.Fields[i];
        TVDBVariant value = VDBValueForField(field, values[i]);
        if (value.IsNull() && self == 0 && stored.GetDef(i).IsAutoInc()) {
            // The value the sequence will give when the record is stored.
            for (TVDBSequenceDef sequence : Data().Sequences()) {
                if (sequence.FObjectID == stored.GetDef(i).FSequenceDefObjectId) {
                    value.SetAsInt64(sequence.GetNextVal());
                    value.Cast(field.BaseType());
                    break;
                }
            }
        }
        VDBCheckFieldValue(field, value);
        result.push_back(std::move(value));
    }
    CheckKeys(result, self);
    return result;
}

void TVDBDiskTable::CheckKeys(const std::vector<TVDBVariant>& values, TRowID self) const
{
    if (FInChanges) {
        for (const auto& index : Keys().Indexes) {
            const std::vector<TVDBVariant> key = TKeyCache::KeyOf(index, values);
            if (!TKeyCache::Counts(index, key)) {
                continue;
            }
            const auto [from, to] = index.Keys.equal_range(key);
            for (auto it = from; it != to; ++it) {
                if (it->second != self) {
                    VDBRaiseDuplicateKey(*index.Index);
                }
            }
        }
        return;
    }
    struct TKey
    {
        const TVDBTableIndexDef* Index;
        std::size_t From; // first of its columns in the scanned column list
        std::vector<TVDBVariant> Key;
    };
    std::vector<TKey> keys;
    std::vector<std::size_t> columns;
    for (std::size_t i = 0; i < FDef.Indexes.size(); ++i) {
        const TVDBTableIndexDef& index = FDef.Indexes[i];
        if (!index.Primary && !index.Unique) {
            continue;
        }
        TKey key{&index, columns.size(), {}};
        for (const std::size_t no : IndexColumns(i)) {
            key.Key.push_back(values[no]);
            columns.push_back(no);
        }
        if (index.Primary || !VDBKeyHasNull(key.Key)) {
            keys.push_back(std::move(key));
        }
    }
    if (keys.empty()) {
        return;
    }
    ForEachRecord(columns, [&](TRowID id, std::vector<TVDBVariant>& stored) {
        if (id == self) {
            return;
        }
        for (const TKey& key : keys) {
            const std::vector<TVDBVariant> part(stored.begin() + static_cast<std::ptrdiff_t>(key.From),
                                                stored.begin() +
                                                    static_cast<std::ptrdiff_t>(key.From + key.Key.size()));
            if (VDBCompareKeys(part, key.Key, key.Index->Fields) == 0) {
                VDBRaiseDuplicateKey(*key.Index);
            }
        }
    });
}

template <typename TVisit>
void TVDBDiskTable::ForEachRecord(const std::vector<std::size_t>& columns, TVisit&& visit) const
{
    TVDBDiskTableData& data = Data();
    TStorageScan scan(data, FSessionID);
    std::vector<TVDBVariant> values;
    for (TRowID id = 0; scan.Fetch(id);) {
        values.clear();
        for (const std::size_t no : columns) {
            values.push_back(FieldValue(data, scan.Record(), no, FSessionID));
        }
        visit(id, values);
    }
}

template <typename TChange> auto TVDBDiskTable::Change(TChange&& change)
{
    TVDBDiskTableData& data = Data();
    if (FInChanges) {
        return change(data);
    }
    try {
        auto result = change(data);
        data.Commit(FSessionID);
        return result;
    } catch (const EVDBException&) {
        data.Cancel(FSessionID);
        throw;
    }
}

TRowID TVDBDiskTable::InsertRecord(const std::vector<TVDBVariant>& values)
{
    const std::vector<TVDBVariant> record = Checked(values, 0);
    return Change([&](TVDBDiskTableData& data) {
        TRecordBuffer buffer(data);
        for (std::size_t i = 0; i < record.size(); ++i) {
            VDBSetFieldNull(buffer.Bytes(), i, true);
        }
        for (std::size_t i = 0; i < record.size(); ++i) {
            if (!record[i].IsNull() && !(data.FieldDefs().GetDef(i).IsAutoInc() && values[i].IsNull())) {
                SetField(data, buffer.Bytes(), i, record[i], nullptr);
            }
        }
        const TRowID id = Packed(data.InsertRecord(buffer.Bytes(), FSessionID));
        Note(id, nullptr, &record);
        return id;
    });
}

void TVDBDiskTable::UpdateRecord(TRowID id, const std::vector<TVDBVariant>& values)
{
    std::vector<TVDBVariant> old;
    ReadRecord(id, old);
    const std::vector<TVDBVariant> record = Checked(values, id);
    Change([&](TVDBDiskTableData& data) {
        TRecordBuffer buffer(data);
        data.ReadRecord(Unpacked(id), buffer.Bytes(), FSessionID);
        for (std::size_t i = 0; i < record.size(); ++i) {
            SetField(data, buffer.Bytes(), i, record[i], &old[i]);
        }
        data.UpdateRecord(buffer.Bytes(), Unpacked(id), FSessionID);
        Note(id, &old, &record);
        return 0;
    });
}

void TVDBDiskTable::DeleteRecord(TRowID id)
{
    std::vector<TVDBVariant> old;
    if (FKeys != nullptr) {
        ReadRecord(id, old);
    }
    Change([&](TVDBDiskTableData& data) {
        data.DeleteRecord(Unpacked(id), FSessionID);
        Note(id, FKeys != nullptr ? &old : nullptr, nullptr);
        return 0;
    });
}

int TVDBDiskTable::AddIndex(const TVDBTableIndexDef& index)
{
    for (const TVDBIndexField& field : index.Fields) {
        if (FDef.FindField(field.FieldName) < 0) {
            VDBRaise(kErrIndexFieldMissing, "Field '%s' of index '%s' not found in table '%s'",
                     {field.FieldName, index.Name, FName});
        }
    }
    if (index.Primary || index.Unique) {
        std::vector<std::size_t> columns;
        for (const TVDBIndexField& field : index.Fields) {
            columns.push_back(static_cast<std::size_t>(FDef.FindField(field.FieldName)));
        }
        std::vector<std::vector<TVDBVariant>> keys;
        ForEachRecord(columns, [&](TRowID, std::vector<TVDBVariant>& key) {
            if (index.Primary || !VDBKeyHasNull(key)) {
                keys.push_back(std::move(key));
            }
        });
        std::sort(keys.begin(), keys.end(),
                  [&](const auto& a, const auto& b) { return VDBCompareKeys(a, b, index.Fields) < 0; });
        for (std::size_t i = 1; i < keys.size(); ++i) {
            if (VDBCompareKeys(keys[i - 1], keys[i], index.Fields) == 0) {
                VDBRaiseDuplicateKey(index);
            }
        }
    }
    FKeys.reset();
    Data().AddIndex(StoredIndex(index), FSessionID);
    FDef = VDBTableDefOf(Data().MetaData());
    return FDef.FindIndex(index.Name);
}

void TVDBDiskTable::BeginChanges()
{
    FInChanges = true;
    FKeys.reset();
}

void TVDBDiskTable::CommitChanges()
{
    if (!FInChanges) {
        VDBRaise(kErrChangesNotStarted, "No change set started on table '%s'", {FName});
    }
    FInChanges = false;
    FKeys.reset();
    try {
        Data().Commit(FSessionID);
    } catch (const EVDBException&) {
        Data().Cancel(FSessionID);
        throw;
    }
}

void TVDBDiskTable::CancelChanges() noexcept
{
    FInChanges = false;
    FKeys.reset();
    if (FData == nullptr) {
        return;
    }
    try {
        FData->Cancel(FSessionID);
    } catch (const EVDBException&) {
        // The running change is gone either way; the table reads its stored state on next use.
    }
}
