// The dataset base of queries and tables.
#include "engine/sql/VDBDataSet.h"

#include "engine/sql/VDBDatabase.h"
#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBSession.h"

namespace {

bool IsTextType(TVDBAdvancedFieldType type)
{
    using A = TVDBAdvancedFieldType;
    return type == A::aftChar || type == A::aftString || type == A::aftWideChar || type == A::aftWideString;
}

std::vector<std::string> SplitNames(std::string_view names)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= names.size()) {
        const std::size_t end = std::min(names.find(';', start), names.size());
        std::string_view name = names.substr(start, end - start);
        while (!name.empty() && name.front() == ' ') {
            name.remove_prefix(1);
        }
        while (!name.empty() && name.back() == ' ') {
            name.remove_suffix(1);
        }
        if (!name.empty()) {
            out.emplace_back(name);
        }
        start = end + 1;
    }
    return out;
}

} // namespace

TVDBDataSet::TVDBDataSet() = default;

TVDBDataSet::~TVDBDataSet()
{
    Close();
}

void TVDBDataSet::CheckInactive() const
{
    if (Active()) {
        VDBRaise(kErrDataSetOpen, "Cannot perform this operation on an open dataset");
    }
}

void TVDBDataSet::CheckActive() const
{
    if (!Active()) {
        VDBRaise(kErrDataSetNotOpen, "Dataset is not opened");
    }
}

void TVDBDataSet::SetDatabaseName(const std::string& name)
{
    CheckInactive();
    FDatabaseName = name;
}

void TVDBDataSet::SetSessionName(const std::string& name)
{
    CheckInactive();
    FSessionName = name;
}

void TVDBDataSet::SetReadOnly(bool value)
{
    CheckInactive();
    FReadOnly = value;
}

TVDBDatabase& TVDBDataSet::ConnectedDatabase()
{
    if (FDatabaseName.empty()) {
        VDBRaise(kErrDatabaseNameMissing, "Database name missing");
    }
    TVDBDatabase* database = TVDBSession::FindDatabase(FSessionName, FDatabaseName);
    if (database == nullptr) {
        VDBRaise(kErrNoActiveSession, "Error - active session does not exist. Check DatabaseName, InMemory "
                                      "properties of TVDBQuery / TVDBTable");
    }
    database->Open();
    return *database;
}

void TVDBDataSet::Open()
{
    if (Active()) {
        return;
    }
    TVDBDatabase& database = ConnectedDatabase();
    FCursor = std::make_unique<TVDBCursor>(OpenResult(database));
    try {
        BindFields();
    } catch (const EVDBException&) {
        FCursor.reset();
        throw;
    }
    LDatabase = &database;
    LDatabase->AttachDataSet(*this);
    FState = TVDBDataSetState::dsBrowse;
    First();
}

void TVDBDataSet::BindFields()
{
    const std::vector<TVDBResultField>& defs = FCursor->FieldDefs();
    const bool persistent = !FFields.empty();
    if (!persistent) {
        for (const TVDBResultField& def : defs) {
            FFields.push_back(
                std::make_unique<TVDBField>(*this, def.Name, VDBFieldTypeOf(def.FieldType), def.Size, false));
        }
    }
    for (std::size_t i = 0; i < FFields.size(); ++i) {
        TVDBField& field = *FFields[i];
        field.FFieldNo = -1;
        for (std::size_t j = 0; j < defs.size(); ++j) {
            if (VDBSameName(defs[j].Name, field.FieldName())) {
                field.FFieldNo = static_cast<int>(j);
                break;
            }
        }
        if (field.FFieldNo < 0) {
            VDBRaise(kErrDataSetFieldNotFound, "Field '%s' not found", {field.FieldName()});
        }
        const TVDBFieldType actual = VDBFieldTypeOf(defs[static_cast<std::size_t>(field.FFieldNo)].FieldType);
        if (VDBFieldKindOf(actual) != VDBFieldKindOf(field.DataType())) {
            const TVDBFieldType expected = field.DataType();
            field.FFieldNo = -1;
            VDBRaise(kErrFieldTypeMismatch, "Type mismatch for field '%s', expecting: %s actual: %s",
                     {field.FieldName(), VDBFieldTypeName(expected), VDBFieldTypeName(actual)});
        }
    }
}

void TVDBDataSet::Close() noexcept
{
    if (!Active()) {
        return;
    }
    if (LDatabase != nullptr) {
        LDatabase->DetachDataSet(*this);
        LDatabase = nullptr;
    }
    FCursor.reset();
    std::erase_if(FFields, [](const std::unique_ptr<TVDBField>& f) { return !f->Persistent(); });
    for (const std::unique_ptr<TVDBField>& field : FFields) {
        field->FFieldNo = -1;
    }
    FState = TVDBDataSetState::dsInactive;
    FBuffer = {};
    FSaved = {};
    FHasRecord = false;
    FSavedHasRecord = false;
    FEof = true;
    FBof = true;
}

void TVDBDataSet::SetActive(bool value)
{
    if (value) {
        Open();
    } else {
        Close();
    }
}

void TVDBDataSet::Load(TVDBGetRecordMode mode, bool demanded)
{
    const TVDBGetRecordResult result = FCursor->GetRecordBuffer(mode, FBuffer);
    switch (result) {
    case TVDBGetRecordResult::grrOK:
        FHasRecord = true;
        return;
    case TVDBGetRecordResult::grrEOF:
    case TVDBGetRecordResult::grrBOF:
    case TVDBGetRecordResult::grrReloadCache:
        if (demanded) {
            FHasRecord = false;
        }
        return;
    case TVDBGetRecordResult::grrError:
        break;
    }
    FHasRecord = false;
    VDBRaise(kErrCannotRetrieveRecord, "Cannot retreive record: %s", {FCursor->LastError()});
}

void TVDBDataSet::First()
{
    CheckActive();
    CheckBrowseMode();
    FCursor->InternalFirst();
    Load(TVDBGetRecordMode::grmNext, true);
    FBof = true;
    FEof = !FHasRecord;
}

void TVDBDataSet::Last()
{
    CheckActive();
    CheckBrowseMode();
    FCursor->InternalLast();
    Load(TVDBGetRecordMode::grmPrior, true);
    FEof = true;
    FBof = !FHasRecord;
}

void TVDBDataSet::Next()
{
    CheckActive();
    CheckBrowseMode();
    if (FEof) {
        return;
    }
    const std::int64_t at = FCursor->GetRecNo();
    Load(TVDBGetRecordMode::grmNext, false);
    if (FCursor->GetRecNo() > FCursor->GetRecordCount()) {
        FCursor->SetRecNo(at);
        FEof = true;
    } else {
        FBof = false;
    }
}

void TVDBDataSet::Prior()
{
    CheckActive();
    CheckBrowseMode();
    if (FBof) {
        return;
    }
    const std::int64_t at = FCursor->GetRecNo();
    Load(TVDBGetRecordMode::grmPrior, false);
    if (FCursor->GetRecNo() < 1) {
        FCursor->SetRecNo(at);
        FBof = true;
    } else {
        FEof = false;
    }
}

std::int64_t TVDBDataSet::RecordCount() const noexcept
{
    return Active() ? FCursor->GetRecordCount() : 0;
}

std::int64_t TVDBDataSet::RecNo() const noexcept
{
    return Active() && FHasRecord && FState == TVDBDataSetState::dsBrowse ? FCursor->GetRecNo() : 0;
}

void TVDBDataSet::SetRecNo(std::int64_t recNo)
{
    CheckActive();
    CheckBrowseMode();
    if (recNo < 1 || recNo > FCursor->GetRecordCount()) {
        return;
    }
    FCursor->SetRecNo(recNo);
    Load(TVDBGetRecordMode::grmCurrent, true);
    FBof = false;
    FEof = false;
}

TVDBField* TVDBDataSet::FindField(std::string_view name) const noexcept
{
    for (const std::unique_ptr<TVDBField>& field : FFields) {
        if (VDBSameName(field->FieldName(), name)) {
            return field.get();
        }
    }
    return nullptr;
}

TVDBField& TVDBDataSet::FieldByName(std::string_view name) const
{
    TVDBField* field = FindField(name);
    if (field == nullptr) {
        VDBRaise(kErrDataSetFieldNotFound, "Field '%s' not found", {name});
    }
    return *field;
}

TVDBField& TVDBDataSet::AddField(const std::string& name, TVDBFieldType dataType, std::int32_t size)
{
    CheckInactive();
    FFields.push_back(std::make_unique<TVDBField>(*this, name, dataType, size, true));
    return *FFields.back();
}

const TVDBVariant& TVDBDataSet::GetFieldValue(const TVDBField& field) const
{
    static const TVDBVariant kNull;
    CheckActive();
    if (!FHasRecord && FState != TVDBDataSetState::dsInsert) {
        return kNull;
    }
    return FBuffer.Values.at(static_cast<std::size_t>(field.FieldNo()));
}

bool TVDBDataSet::ReadOnly() const noexcept
{
    return FReadOnly || (Active() && FCursor->Temporary());
}

TVDBVariant TVDBDataSet::ValueAt(std::int64_t recNo, int fieldIndex) const
{
    CheckActive();
    TVDBRecordBuffer buffer;
    FCursor->ReadRecord(recNo, buffer);
    return buffer.Values.at(static_cast<std::size_t>(Fields(fieldIndex).FieldNo()));
}

std::vector<TVDBVariant> TVDBDataSet::ValuesAt(std::int64_t recNo) const
{
    CheckActive();
    TVDBRecordBuffer buffer;
    FCursor->ReadRecord(recNo, buffer);
    std::vector<TVDBVariant> values;
    values.reserve(FFields.size());
    for (const std::unique_ptr<TVDBField>& field : FFields) {
        values.push_back(buffer.Values.at(static_cast<std::size_t>(field->FieldNo())));
    }
    return values;
}

bool TVDBDataSet::Matches(const TVDBRecordBuffer& buffer,
                          const std::vector<int>& columns,
                          const std::vector<TVDBVariant>& values,
                          TVDBLocateOptions options) const
{
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TVDBVariant& have = buffer.Values.at(static_cast<std::size_t>(columns[i]));
        const TVDBVariant& want = values[i];
        if (have.IsNull() || want.IsNull()) {
            if (have.IsNull() != want.IsNull()) {
                return false;
            }
            continue;
        }
        if (options.PartialKey && have.IsStringDataType() && want.IsStringDataType()) {
            const std::string a = have.GetAsString();
            const std::string b = want.GetAsString();
            if (a.size() < b.size() || !(options.CaseInsensitive ? VDBSameName(a.substr(0, b.size()), b)
                                                                 : a.compare(0, b.size(), b) == 0)) {
                return false;
            }
            continue;
        }
        if (VDBCompareValues(have, want, options.CaseInsensitive) != 0) {
            return false;
        }
    }
    return true;
}

bool TVDBDataSet::Locate(std::string_view fieldNames,
                         const std::vector<TVDBVariant>& values,
                         TVDBLocateOptions options)
{
    CheckActive();
    const std::vector<std::string> names = SplitNames(fieldNames);
    if (names.size() != values.size() || names.empty()) {
        VDBRaise(kErrLocateValueCount, "Locate: %d fields and %d values", {names.size(), values.size()});
    }
    std::vector<int> columns;
    for (const std::string& name : names) {
        columns.push_back(FieldByName(name).FieldNo());
    }
    CheckBrowseMode();
    TVDBRecordBuffer buffer;
    for (std::int64_t recNo = 1; recNo <= FCursor->GetRecordCount(); ++recNo) {
        FCursor->ReadRecord(recNo, buffer);
        if (Matches(buffer, columns, values, options)) {
            SetRecNo(recNo);
            return true;
        }
    }
    return false;
}

bool TVDBDataSet::CanModify() const noexcept
{
    return Active() && !FReadOnly && !FCursor->Temporary();
}

void TVDBDataSet::Insert()
{
    CheckActive();
    if (!CanModify()) {
        VDBRaise(kErrDataSetReadOnly, "Dataset is in read only mode");
    }
    CheckBrowseMode();
    FSaved = FBuffer;
    FSavedHasRecord = FHasRecord;
    FBuffer = FCursor->NewRecordBuffer();
    FState = TVDBDataSetState::dsInsert;
}

void TVDBDataSet::Edit()
{
    CheckActive();
    if (FState == TVDBDataSetState::dsEdit || FState == TVDBDataSetState::dsInsert) {
        return;
    }
    if (!CanModify()) {
        VDBRaise(kErrDataSetReadOnly, "Dataset is in read only mode");
    }
    if (!FHasRecord) {
        Insert();
        return;
    }
    FSaved = FBuffer;
    FSavedHasRecord = FHasRecord;
    FState = TVDBDataSetState::dsEdit;
}

void TVDBDataSet::SetFieldValue(const TVDBField& field, const TVDBVariant& value)
{
    CheckActive();
    if (FState != TVDBDataSetState::dsEdit && FState != TVDBDataSetState::dsInsert) {
        VDBRaise(kErrFieldNotInEditMode, "Dataset not in edit or insert mode");
    }
    TVDBVariant& slot = FBuffer.Values.at(static_cast<std::size_t>(field.FieldNo()));
    const TVDBResultField& def = FCursor->FieldDefs().at(static_cast<std::size_t>(field.FieldNo()));
    // The engine keeps no empty texts.
    if (IsTextType(def.FieldType) && !value.IsNull() && value.IsStringDataType() && value.StrLen() == 0) {
        slot = TVDBVariant(value.DataType());
        return;
    }
    slot = value;
}

void TVDBDataSet::Post()
{
    CheckActive();
    if (FState != TVDBDataSetState::dsEdit && FState != TVDBDataSetState::dsInsert) {
        VDBRaise(kErrNotInEditMode, "Dataset is not in insert or edit mode");
    }
    const bool inserting = FState == TVDBDataSetState::dsInsert;
    FCursor->InternalPost(FBuffer, inserting);
    FState = TVDBDataSetState::dsBrowse;
    FSaved = {};
    Load(TVDBGetRecordMode::grmCurrent, true);
    FBof = false;
    FEof = false;
}

void TVDBDataSet::CheckBrowseMode()
{
    if (FState == TVDBDataSetState::dsEdit || FState == TVDBDataSetState::dsInsert) {
        Post();
    }
}

void TVDBDataSet::Cancel() noexcept
{
    if (FState != TVDBDataSetState::dsEdit && FState != TVDBDataSetState::dsInsert) {
        return;
    }
    FBuffer = std::move(FSaved);
    FHasRecord = FSavedHasRecord;
    FSaved = {};
    FState = TVDBDataSetState::dsBrowse;
}

void TVDBDataSet::Delete()
{
    CheckActive();
    Cancel();
    if (FReadOnly) {
        VDBRaise(kErrDataSetReadOnly, "Dataset is in read only mode");
    }
    if (!FHasRecord) {
        VDBRaise(kErrNoCurrentRecordInDataSet, "No current record");
    }
    FCursor->InternalDelete();
    if (FCursor->GetRecordCount() == 0) {
        FHasRecord = false;
        FEof = true;
        FBof = true;
        return;
    }
    Load(TVDBGetRecordMode::grmCurrent, true);
    FBof = false;
    FEof = false;
}
