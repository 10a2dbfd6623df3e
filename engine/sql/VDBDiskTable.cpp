// Disk tables for query evaluation: value conversion, scans, checks and change sets over the storage table.
#include "engine/sql/VDBDiskTable.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLocale.h"
#include "engine/sql/VDBMemoryTable.h"
#include "engine/storage/VDBBlob.h"
#include "engine/storage/VDBDiskIndexScan.h"
#include "engine/storage/VDBDiskTableData.h"

namespace {

TVDBRowID Packed(const TVDBRecordID& address)
{
    return (static_cast<TVDBRowID>(static_cast<std::uint32_t>(address.PageNo)) << 16) | address.PageItemNo;
}

TVDBRecordID Unpacked(TVDBRowID id)
{
    TVDBRecordID address;
    address.PageNo = static_cast<std::int32_t>(static_cast<std::uint32_t>(id >> 16));
    address.PageItemNo = static_cast<std::uint16_t>(id & 0xFFFF);
    return address;
}

void FieldValues(TVDBDiskTableData& data,
                 std::span<std::uint8_t> record,
                 const std::vector<bool>& fields,
                 std::int32_t session,
                 std::vector<TVDBVariant>& values);
void SetFieldValue(TVDBDiskTableData& data,
                   std::span<std::uint8_t> record,
                   std::size_t no,
                   std::int32_t session,
                   TVDBVariant& value);
void SetFixedValue(const TVDBFieldDef& def,
                   std::span<const std::uint8_t> bytes,
                   bool isNull,
                   TVDBVariant& value);

// Walks the rows in storage order a row page at a time: the page stays pinned from one row to the next
// while nothing can change the table (a read hold without a change of its own, the scan's usual case),
// and a row's fields are decoded from the page only when asked for. Otherwise (a change running, no
// hold) each step finds its row afresh and decodes it whole at once, so the row's values are those of
// the moment it was reached.
class TStorageScan : public TVDBRecordScan
{
public:
    TStorageScan(TVDBDiskTableData& data, std::int32_t sessionID)
        : LData(&data), FSessionID(sessionID), FBuffer(data.FieldDefs().GetMemoryRecordBufferSize())
    {
    }
    bool Next(TVDBRowID& id) override
    {
        FHasRecord = Fetch(id);
        return FHasRecord;
    }
    bool ReadFields(const std::vector<bool>& fields, std::vector<TVDBVariant>& values) override
    {
        if (!FHasRecord) {
            return false;
        }
        if (!FLazy) {
            FieldValues(*LData, FBuffer, fields, FSessionID, values);
            return true;
        }
        if (LData->StableReadSerial() != FSerial || LRecords != &LData->Records()) {
            return false; // the row is read again by its address
        }
        const TVDBFieldDefs& defs = LData->FieldDefs();
        const std::span<const std::uint8_t> row = FWalk.Row();
        values.resize(defs.Count());
        for (std::size_t no = 0; no < values.size(); ++no) {
            if (no >= fields.size() || !fields[no]) {
                values[no].SetNull();
                continue;
            }
            const TVDBFieldDef& def = defs.GetDef(no);
            if (def.IsVarLength() || def.IsBLOB() || def.FDiskDataSize != def.FMemoryDataSize) {
                DecodeField(no);
                SetFieldValue(*LData, FBuffer, no, FSessionID, values[no]);
            } else {
                // Memory and disk form are the same bytes: the value is read from the page.
                SetFixedValue(def, row.subspan(def.FDiskOffset, def.FDiskDataSize), VDBIsFieldNull(row, no),
                              values[no]);
            }
        }
        return true;
    }
    bool
    FieldText(std::size_t fieldNo, std::optional<std::string_view>& text, TVDBBaseFieldType& type) override
    {
        if (!FHasRecord || !FLazy || LData->StableReadSerial() != FSerial || LRecords != &LData->Records()) {
            return false;
        }
        const TVDBFieldDef* def = StoredTextDef(fieldNo);
        if (def == nullptr) {
            return false;
        }
        type = def->FBaseFieldType;
        text = StoredText(*def, fieldNo);
        return true;
    }
    bool NextPassing(TVDBRowID& id, std::size_t fieldNo, TVDBStoredTextTest& test) override
    {
        // The rows the test rejects are tested on the walk's page as they are reached and passed over
        // without a value or a row ID made.
        for (;;) {
            FHasRecord = Step();
            if (!FHasRecord) {
                return false;
            }
            const TVDBFieldDef* def = FLazy ? StoredTextDef(fieldNo) : nullptr;
            if (def == nullptr || !test.Rejects(StoredText(*def, fieldNo), def->FBaseFieldType)) {
                Reached(id);
                return true;
            }
        }
    }
    // The next row; its values stay readable until the next call.
    bool Fetch(TVDBRowID& id)
    {
        if (!Step()) {
            return false;
        }
        Reached(id);
        return true;
    }
    ~TStorageScan() override = default;
    TStorageScan(const TStorageScan&) = delete;
    TStorageScan& operator=(const TStorageScan&) = delete;

private:
    // The walk's step to the next row (FLazy: it is read from the walk's page).
    bool Step()
    {
        if (FDone) {
            return false;
        }
        LData->Refresh(FSessionID);
        const std::uint64_t serial = LData->StableReadSerial();
        TVDBDiskRecordManager& records = LData->Records();
        const bool unchanged = serial != 0 && serial == FSerial && LRecords == &records;
        FSerial = serial;
        LRecords = &records;
        if (!records.NextRow(FWalk, unchanged, serial != 0, FSessionID)) {
            FDone = true;
            FWalk.Release();
            return false;
        }
        FLazy = serial != 0 && FBuffer.size() == LData->FieldDefs().GetMemoryRecordBufferSize();
        return true;
    }
    // The column's definition when its stored form is an 8-bit text of fixed size, read in place; else
    // null.
    [[nodiscard]] const TVDBFieldDef* StoredTextDef(std::size_t fieldNo) const
    {
        const TVDBFieldDefs& defs = LData->FieldDefs();
        if (fieldNo >= defs.Count()) {
            return nullptr;
        }
        const TVDBFieldDef& def = defs.GetDef(fieldNo);
        if (!VDBIsAnsiStringDataType(def.FBaseFieldType) || def.IsVarLength() || def.IsBLOB() ||
            def.FDiskDataSize != def.FMemoryDataSize) {
            return nullptr;
        }
        return &def;
    }
    // The stored text of such a column of the walk's row, as SetFixedValue makes the value: the text
    // ends at its first NUL, an empty one is NULL.
    [[nodiscard]] std::optional<std::string_view> StoredText(const TVDBFieldDef& def,
                                                             std::size_t fieldNo) const
    {
        const std::span<const std::uint8_t> row = FWalk.Row();
        if (VDBIsFieldNull(row, fieldNo)) {
            return std::nullopt;
        }
        const auto* bytes = reinterpret_cast<const char*>(row.data() + def.FDiskOffset);
        const void* nul = std::memchr(bytes, 0, def.FDiskDataSize);
        const std::size_t size = nul == nullptr
                                     ? def.FDiskDataSize
                                     : static_cast<std::size_t>(static_cast<const char*>(nul) - bytes);
        if (size == 0) {
            return std::nullopt;
        }
        return std::string_view(bytes, size);
    }
    // The row the step reached is the scan's row.
    void Reached(TVDBRowID& id)
    {
        TVDBDiskRecordManager& records = *LRecords;
        id = Packed(FWalk.RecordID());
        FDecoded.assign(LData->FieldDefs().Count(), !FLazy);
        FBitmapDone = !FLazy;
        if (!FLazy) {
            FBuffer.resize(LData->FieldDefs().GetMemoryRecordBufferSize());
            records.Codec().ReadDiskRecord(FWalk.Row(), FBuffer, records);
            FWalk.Release();
        }
    }
    // A field of the walk's row into the memory record, once per row.
    void DecodeField(std::size_t no)
    {
        const std::span<const std::uint8_t> row = FWalk.Row();
        if (!FBitmapDone) {
            std::copy_n(row.begin(), LData->FieldDefs().NullBitmapSize(), FBuffer.begin());
            FBitmapDone = true;
        }
        if (!FDecoded[no]) {
            if (!VDBIsFieldNull(row, no)) {
                LRecords->Codec().ReadDiskField(row, FBuffer, no, *LRecords, false);
            }
            FDecoded[no] = true;
        }
    }

    TVDBDiskTableData* LData;                  // not owned
    TVDBDiskRecordManager* LRecords = nullptr; // not owned: the table's record manager at the last step
    std::int32_t FSessionID;
    std::vector<std::uint8_t> FBuffer; // the row's memory record (fields of FDecoded)
    TVDBRowWalk FWalk;
    std::uint64_t FSerial = 0;  // the table's stable-read number at the last step (0: none)
    std::vector<bool> FDecoded; // fields of the row in FBuffer
    bool FLazy = false;         // the row is decoded from the walk's page as its fields are asked for
    bool FBitmapDone = false;
    bool FDone = false;
    bool FHasRecord = false;
};

// The rows of a storage index scan within the range. The storage may widen a bound whose values its
// columns cannot hold unchanged; then every key is checked against the range again.
class TIndexScan : public TVDBRecordScan
{
public:
    TIndexScan(TVDBDiskIndexScan scan, TVDBKeyRange range, std::vector<TVDBIndexField> fields)
        : FScan(std::move(scan)), FRange(std::move(range)), FFields(std::move(fields))
    {
    }
    bool Next(TVDBRowID& id) override
    {
        while (!FDone) {
            const std::optional<TVDBRecordID> next = FScan.Next();
            if (!next) {
                break;
            }
            if (FScan.Exact()) {
                id = Packed(*next);
                return true;
            }
            const std::vector<TVDBVariant> key = FScan.CurrentKey();
            if (FRange.Low) {
                const int c = VDBCompareKeys(key, FRange.Low->Values, FFields);
                if (c < 0 || (c == 0 && !FRange.Low->Inclusive)) {
                    continue;
                }
            }
            if (FRange.High) {
                const int c = VDBCompareKeys(key, FRange.High->Values, FFields);
                if (c > 0 || (c == 0 && !FRange.High->Inclusive)) {
                    break;
                }
            }
            id = Packed(*next);
            return true;
        }
        FDone = true;
        return false;
    }

private:
    TVDBDiskIndexScan FScan;
    TVDBKeyRange FRange;
    std::vector<TVDBIndexField> FFields;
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

// The value of a field other than a BLOB from its stored bytes, into a value of a row read before: a
// text keeps its buffer, no allocation per row.
void SetFixedValue(const TVDBFieldDef& def,
                   std::span<const std::uint8_t> bytes,
                   bool isNull,
                   TVDBVariant& value)
{
    if (value.MaxStrLen() != 0) {
        value = TVDBVariant(def.FBaseFieldType);
    } else {
        value.Clear(def.FBaseFieldType);
    }
    if (!isNull) {
        value.SetDataBytes(def.FBaseFieldType, bytes);
    }
}

// FieldValue into a value of a row read before.
void SetFieldValue(TVDBDiskTableData& data,
                   std::span<std::uint8_t> record,
                   std::size_t no,
                   std::int32_t session,
                   TVDBVariant& value)
{
    const TVDBFieldDef& def = data.FieldDefs().GetDef(no);
    if (def.IsBLOB()) {
        value = FieldValue(data, record, no, session);
        return;
    }
    SetFixedValue(def, record.subspan(def.FMemoryOffset, def.FMemoryDataSize), VDBIsFieldNull(record, no),
                  value);
}

void FieldValues(TVDBDiskTableData& data,
                 std::span<std::uint8_t> record,
                 const std::vector<bool>& fields,
                 std::int32_t session,
                 std::vector<TVDBVariant>& values)
{
    values.resize(data.FieldDefs().Count());
    for (std::size_t no = 0; no < values.size(); ++no) {
        if (no < fields.size() && fields[no]) {
            SetFieldValue(data, record, no, session, values[no]);
        } else {
            values[no].SetNull();
        }
    }
}

bool IsCharOrVarchar(TVDBBaseFieldType type) noexcept
{
    return type == TVDBBaseFieldType::bftChar || type == TVDBBaseFieldType::bftVarchar;
}

// A value whose conversion to its field's form would keep its bytes: a non-empty CHAR or VARCHAR text
// for a CHAR or VARCHAR field without bounds, no longer than the field (nothing cut off). The record gets
// the same bytes from it as from its conversion (VDBSetFieldValue), so it is stored as it is.
bool StorableAsItIs(const TVDBTableFieldDef& field, const TVDBVariant& value) noexcept
{
    if (value.IsNull() || !IsCharOrVarchar(value.DataType()) || !IsCharOrVarchar(field.BaseType()) ||
        field.Size <= 0 || field.MinValue || field.MaxValue) {
        return false;
    }
    const std::string_view text = value.AnsiView();
    return !text.empty() && text.size() <= static_cast<std::size_t>(field.Size);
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
    RowsChanged();
    FData = std::move(data);
    FName = VDBWideToAnsi(FData->Name());
    SetDefinition(VDBTableDefOf(FData->MetaData()));
}

std::unique_ptr<TVDBDiskTableData> TVDBDiskTable::Detach()
{
    RowsChanged();
    if (FInChanges) {
        CancelChanges();
    }
    return std::move(FData);
}

void TVDBDiskTable::SetDefinition(TVDBTableDef def)
{
    FDef = std::move(def);
    FMetaDataState = FData->MetaDataState();
    DefinitionChanged();
    FIndexNames.clear();
    for (const TVDBTableIndexDef& index : FDef.Indexes) {
        FIndexNames.push_back(VDBAnsiToWide(index.Name));
    }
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

std::unique_ptr<TVDBRecordScan> TVDBDiskTable::OpenIndexScan(int indexNo, const TVDBKeyRange& range) const
{
    if (indexNo < 0 || static_cast<std::size_t>(indexNo) >= FDef.Indexes.size()) {
        VDBRaise(kErrBadIndexNumber, "Invalid index number %d in table '%s'", {indexNo, FName});
    }
    const TVDBTableIndexDef& index = FDef.Indexes[static_cast<std::size_t>(indexNo)];
    TVDBIndexRange bounds;
    if (range.Low) {
        bounds.Low = {range.Low->Values, range.Low->Inclusive};
    }
    if (range.High) {
        bounds.High = {range.High->Values, range.High->Inclusive};
    }
    return std::make_unique<TIndexScan>(
        Data().OpenIndexScan(FIndexNames[static_cast<std::size_t>(indexNo)], bounds, FSessionID), range,
        index.Fields);
}

std::optional<TVDBRowID> TVDBDiskTable::FindKey(int indexNo, const std::vector<TVDBVariant>& key) const
{
    if (indexNo < 0 || static_cast<std::size_t>(indexNo) >= FDef.Indexes.size()) {
        VDBRaise(kErrBadIndexNumber, "Invalid index number %d in table '%s'", {indexNo, FName});
    }
    const std::optional<TVDBRecordID> found =
        Data().FindKey(FIndexNames[static_cast<std::size_t>(indexNo)], key, FSessionID);
    return found ? std::optional(Packed(*found)) : std::nullopt;
}

void TVDBDiskTable::ReadColumns(TVDBRowID id,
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

void TVDBDiskTable::ReadRecord(TVDBRowID id, std::vector<TVDBVariant>& values) const
{
    std::vector<std::size_t> all(FDef.Fields.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = i;
    }
    ReadColumns(id, all, values);
}

void TVDBDiskTable::ReadFields(TVDBRowID id,
                               const std::vector<bool>& fields,
                               std::vector<TVDBVariant>& values) const
{
    // The flagged columns straight from the stored row on its page; only a variable-length or BLOB
    // column goes through a memory record. One capture, so that the read needs no allocation.
    struct TRead
    {
        TVDBDiskTableData& Data;
        TVDBRecordID Address;
        const std::vector<bool>& Fields;
        std::vector<TVDBVariant>& Values;
        std::int32_t Session;
    } read{Data(), Unpacked(id), fields, values, FSessionID};
    read.Data.ReadLocked(read.Session, [&read] {
        TVDBDiskTableData& data = read.Data;
        TVDBDiskRecordManager& records = data.Records();
        TVDBPagePin pin;
        std::vector<std::uint8_t> large;
        const std::span<const std::uint8_t> row = records.StoredRow(read.Address, read.Session, pin, large);
        const TVDBFieldDefs& defs = data.FieldDefs();
        std::optional<TRecordBuffer> memory;
        read.Values.resize(defs.Count());
        for (std::size_t no = 0; no < read.Values.size(); ++no) {
            TVDBVariant& value = read.Values[no];
            if (no >= read.Fields.size() || !read.Fields[no]) {
                value.SetNull();
                continue;
            }
            const TVDBFieldDef& def = defs.GetDef(no);
            if (!def.IsVarLength() && !def.IsBLOB() && def.FDiskDataSize == def.FMemoryDataSize) {
                SetFixedValue(def, row.subspan(def.FDiskOffset, def.FDiskDataSize), VDBIsFieldNull(row, no),
                              value);
                continue;
            }
            if (!memory) {
                memory.emplace(data);
                std::copy_n(row.begin(), defs.NullBitmapSize(), memory->Bytes().begin());
            }
            if (!VDBIsFieldNull(row, no)) {
                records.Codec().ReadDiskField(row, memory->Bytes(), no, records, true);
            }
            SetFieldValue(data, memory->Bytes(), no, read.Session, value);
        }
    });
}

std::vector<const TVDBVariant*> TVDBDiskTable::Checked(const std::vector<TVDBVariant>& values, TVDBRowID self)
{
    std::vector<const TVDBVariant*> result(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        result[i] = &values[i];
    }
    Check(result, self);
    return result;
}

void TVDBDiskTable::Check(std::vector<const TVDBVariant*>& values, TVDBRowID self)
{
    if (values.size() != FDef.Fields.size()) {
        VDBRaise(kErrRecordValueCount, "Record of table '%s' has %d values, the table has %d fields",
                 {FName, values.size(), FDef.Fields.size()});
    }
    const TVDBFieldDefs& stored = Data().FieldDefs();
    FConverted.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const TVDBTableFieldDef& field = FDef.Fields[i];
        const TVDBVariant*& value = values[i];
        if (!VDBInFieldForm(field, *value) && !StorableAsItIs(field, *value)) {
            FConverted[i] = *value;
            VDBMakeFieldForm(field, FConverted[i]);
            value = &FConverted[i];
        }
        if (value->IsNull() && self == 0 && stored.GetDef(i).IsAutoInc()) {
            continue; // the sequence gives the value when the record is stored
        }
        VDBCheckFieldValue(field, *value);
    }
}

template <typename TChange> auto TVDBDiskTable::Change(TChange&& change)
{
    TVDBDiskTableData& data = Data();
    RowsChanged();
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

TVDBRowID TVDBDiskTable::InsertRecord(const std::vector<TVDBVariant>& values)
{
    return InsertChecked(Checked(values, 0));
}

TVDBRowID TVDBDiskTable::InsertValues(std::vector<const TVDBVariant*> values)
{
    Check(values, 0);
    return InsertChecked(values);
}

TVDBRowID TVDBDiskTable::InsertChecked(const std::vector<const TVDBVariant*>& record)
{
    return Change([&](TVDBDiskTableData& data) {
        TRecordBuffer buffer(data);
        for (std::size_t i = 0; i < record.size(); ++i) {
            VDBSetFieldNull(buffer.Bytes(), i, true);
        }
        for (std::size_t i = 0; i < record.size(); ++i) {
            if (!record[i]->IsNull()) {
                SetField(data, buffer.Bytes(), i, *record[i], nullptr);
            }
        }
        return Packed(data.InsertRecord(buffer.Bytes(), FSessionID));
    });
}

void TVDBDiskTable::UpdateRecord(TVDBRowID id, const std::vector<TVDBVariant>& values)
{
    std::vector<TVDBVariant> old;
    ReadRecord(id, old);
    UpdateReadRecord(id, values, old);
}

void TVDBDiskTable::UpdateReadRecord(TVDBRowID id,
                                     const std::vector<TVDBVariant>& values,
                                     const std::vector<TVDBVariant>& old)
{
    const std::vector<const TVDBVariant*> record = Checked(values, id);
    if (old.size() != record.size()) {
        VDBRaise(kErrRecordValueCount, "Record of table '%s' has %d values, the table has %d fields",
                 {FName, old.size(), record.size()});
    }
    Change([&](TVDBDiskTableData& data) {
        TRecordBuffer buffer(data);
        data.ReadRecord(Unpacked(id), buffer.Bytes(), FSessionID);
        // The stored bytes as they were: the indexes' old keys are made from them.
        const std::vector<std::uint8_t> stored(buffer.Bytes().begin(), buffer.Bytes().end());
        for (std::size_t i = 0; i < record.size(); ++i) {
            SetField(data, buffer.Bytes(), i, *record[i], &old[i]);
        }
        data.UpdateRecord(buffer.Bytes(), Unpacked(id), FSessionID, stored);
        return 0;
    });
}

void TVDBDiskTable::UpdateFields(TVDBRowID id,
                                 const std::vector<int>& fields,
                                 const std::vector<TVDBVariant>& values)
{
    if (fields.size() != values.size()) {
        VDBRaise(kErrRecordValueCount, "Record of table '%s' has %d values, the table has %d fields",
                 {FName, values.size(), fields.size()});
    }
    // A column named twice takes its last value, as in a record assigned column by column.
    std::vector<std::size_t> columns;
    std::vector<TVDBVariant> checked;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (fields[k] < 0 || static_cast<std::size_t>(fields[k]) >= FDef.Fields.size()) {
            VDBRaise(kErrRecordValueCount, "Record of table '%s' has %d values, the table has %d fields",
                     {FName, fields[k] + 1, FDef.Fields.size()});
        }
        if (std::find(fields.begin() + static_cast<std::ptrdiff_t>(k) + 1, fields.end(), fields[k]) !=
            fields.end()) {
            continue;
        }
        const TVDBTableFieldDef& field = FDef.Fields[static_cast<std::size_t>(fields[k])];
        columns.push_back(static_cast<std::size_t>(fields[k]));
        checked.push_back(VDBValueForField(field, values[k]));
        VDBCheckFieldValue(field, checked.back());
    }
    Change([&](TVDBDiskTableData& data) {
        // Fields of the row itself that no index holds are written where the row is stored.
        if (data.UpdateFixedFields(Unpacked(id), FSessionID, columns, checked)) {
            return 0;
        }
        TRecordBuffer buffer(data);
        data.ReadRecord(Unpacked(id), buffer.Bytes(), FSessionID);
        const std::vector<std::uint8_t> stored(buffer.Bytes().begin(), buffer.Bytes().end());
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const std::size_t no = columns[k];
            if (data.FieldDefs().GetDef(no).IsBLOB()) {
                // Written only when it changes: the stored value to compare with.
                const TVDBVariant old = FieldValue(data, buffer.Bytes(), no, FSessionID);
                SetField(data, buffer.Bytes(), no, checked[k], &old);
            } else {
                SetField(data, buffer.Bytes(), no, checked[k], nullptr);
            }
        }
        data.UpdateRecord(buffer.Bytes(), Unpacked(id), FSessionID, stored);
        return 0;
    });
}

void TVDBDiskTable::DeleteRecord(TVDBRowID id)
{
    Change([&](TVDBDiskTableData& data) {
        data.DeleteRecord(Unpacked(id), FSessionID);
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
    // The storage builds the tree over the rows there are and refuses duplicates of a unique index.
    RowsChanged();
    Data().AddIndex(StoredIndex(index), FSessionID);
    SetDefinition(VDBTableDefOf(Data().MetaData()));
    return FDef.FindIndex(index.Name);
}

void TVDBDiskTable::BeginChanges()
{
    // The table's write lock from here on: what the change reads is what it writes over.
    RowsChanged();
    Data().BeginChange(FSessionID);
    FInChanges = true;
}

void TVDBDiskTable::CommitChanges()
{
    if (!FInChanges) {
        VDBRaise(kErrChangesNotStarted, "No change set started on table '%s'", {FName});
    }
    FInChanges = false;
    RowsChanged();
    try {
        Data().Commit(FSessionID);
    } catch (const EVDBException&) {
        Data().Cancel(FSessionID);
        throw;
    }
}

std::uint64_t TVDBDiskTable::DefinitionStamp()
{
    // Another session may add an index while this one has the table open (ALTER and DROP wait for it to
    // close the table); the storage rereads the definition at its refresh.
    if (FData != nullptr && !FInChanges) {
        FData->Refresh(FSessionID);
        if (FData->MetaDataState() != FMetaDataState) {
            SetDefinition(VDBTableDefOf(FData->MetaData()));
        }
    }
    return TVDBLocalTable::DefinitionStamp();
}

std::uint64_t TVDBDiskTable::RowsStamp()
{
    if (FData == nullptr) {
        return 0;
    }
    const std::uint32_t state = FData->DataState();
    if (FRowsStamp == 0 || state != FRowsState) {
        FRowsState = state;
        FRowsStamp = NewStamp();
    }
    return FRowsStamp;
}

void TVDBDiskTable::BeginRead()
{
    Data().BeginRead(FSessionID);
}

void TVDBDiskTable::EndRead() noexcept
{
    if (FData != nullptr) {
        FData->EndRead();
    }
}

void TVDBDiskTable::CancelChanges() noexcept
{
    FInChanges = false;
    RowsChanged();
    if (FData == nullptr) {
        return;
    }
    try {
        FData->Cancel(FSessionID);
    } catch (const EVDBException&) {
        // The running change is gone either way; the table reads its stored state on next use.
    }
}
