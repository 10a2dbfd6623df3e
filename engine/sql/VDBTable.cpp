// The table dataset.
#include "engine/sql/VDBTable.h"

#include "engine/sql/VDBDatabase.h"
#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLocalSession.h"
#include "engine/sql/VDBMemoryTable.h"

// Presents one table of the database as a dataset and carries out the operations on the table as a
// whole. Opening runs through OpenResult, which finds the table by name, walks a storage or index
// scan to collect the row IDs, and hands these with the field list to a result set. The table and
// index names steer this and can be set while the dataset is closed. EmptyTable and AddIndex close
// the dataset before they touch the table and open it again if it was open.
TVDBTable::~TVDBTable()
{
    Close();
}

void TVDBTable::SetTableName(const std::string& name)
{
    CheckInactive();
    FTableName = name;
}

void TVDBTable::SetIndexName(const std::string& name)
{
    CheckInactive();
    FIndexName = name;
}

void TVDBTable::CheckTableName() const
{
    if (FTableName.empty()) {
        VDBRaise(kErrMissingTableName, "Missing TableName property");
    }
}

std::unique_ptr<TVDBResultSet> TVDBTable::OpenResult(TVDBDatabase& database)
{
    CheckTableName();
    TVDBLocalTable& table = database.Handle()->Database().OpenTable(FTableName);
    std::unique_ptr<TVDBRecordScan> scan;
    if (FIndexName.empty()) {
        scan = table.OpenScan();
    } else {
        const int indexNo = table.Definition().FindIndex(FIndexName);
        if (indexNo < 0) {
            VDBRaise(kErrIndexNotFound, "Index '%s' not found in table '%s'", {FIndexName, FTableName});
        }
        // The key range is left empty: the index serves for the order of the rows, not to select
        // some of them.
        scan = table.OpenIndexScan(indexNo, {});
    }
    // The order in which the scan gives the IDs becomes the order of the result.
    std::vector<TVDBRowID> visible;
    for (TVDBRowID id = 0; scan->Next(id);) {
        visible.push_back(id);
    }
    std::vector<TVDBResultField> fields;
    std::vector<int> map;
    for (const TVDBTableFieldDef& def : table.Definition().Fields) {
        // Fields map one to one, in table order: field 0 to 0, field 1 to 1.
        map.push_back(static_cast<int>(fields.size()));
        fields.push_back({def.Name, def.FieldType, def.Size});
    }
    return std::make_unique<TVDBResultSet>(nullptr, table, std::move(visible), std::move(fields),
                                           std::move(map));
}

bool TVDBTable::Exists()
{
    if (FTableName.empty()) {
        return false;
    }
    return ConnectedDatabase().Handle()->Database().FindTable(FTableName) != nullptr;
}

void TVDBTable::CreateTable()
{
    CheckInactive();
    CheckTableName();
    (void)ConnectedDatabase().Handle()->Database().CreateTable(FTableName, Defs);
}

void TVDBTable::DeleteTable()
{
    CheckTableName();
    if (Active()) {
        VDBRaise(kErrTableOpen, "Cannot delete table '%s'. Table is open by another dataset", {FTableName});
    }
    ConnectedDatabase().Handle()->Database().DropTable(FTableName);
}

void TVDBTable::EmptyTable()
{
    CheckTableName();
    const bool wasActive = Active();
    Close();
    TVDBLocalTable& table = ConnectedDatabase().Handle()->Database().OpenTable(FTableName);
    // The IDs are collected before the first delete, so that the scan does not walk a table that
    // changes under it.
    std::vector<TVDBRowID> ids;
    std::unique_ptr<TVDBRecordScan> scan = table.OpenScan();
    for (TVDBRowID id = 0; scan->Next(id);) {
        ids.push_back(id);
    }
    // A delete that raises leaves before Commit and before Open, so the dataset then stays closed.
    TVDBTableChanges changes(table);
    for (const TVDBRowID id : ids) {
        table.DeleteRecord(id);
    }
    changes.Commit();
    if (wasActive) {
        Open();
    }
}

void TVDBTable::RenameTable(const std::string& newName)
{
    CheckInactive();
    CheckTableName();
    ConnectedDatabase().Handle()->Database().RenameTable(FTableName, newName);
    // Taken over after the rename went through; if it raises, the dataset still names the old
    // table.
    FTableName = newName;
}

void TVDBTable::AddIndex(const TVDBTableIndexDef& index)
{
    CheckTableName();
    const bool wasActive = Active();
    Close();
    (void)ConnectedDatabase().Handle()->Database().OpenTable(FTableName).AddIndex(index);
    if (wasActive) {
        Open();
    }
}

bool TVDBTable::FindKey(const std::vector<TVDBVariant>& keyValues)
{
    CheckActive();
    if (FIndexName.empty()) {
        VDBRaise(kErrNoActiveIndex, "No active index");
    }
    const TVDBTableDef& def = Handle()->Table().Definition();
    const int indexNo = def.FindIndex(FIndexName);
    const std::vector<TVDBIndexField>& fields = def.Indexes.at(static_cast<std::size_t>(indexNo)).Fields;
    std::string names;
    // Joins the leading index columns into one list for Locate: two key values on an index over A,
    // B and C give "A;B".
    for (std::size_t i = 0; i < keyValues.size() && i < fields.size(); ++i) {
        names += (i == 0 ? "" : ";") + fields[i].FieldName;
    }
    TVDBLocateOptions options;
    // One case option covers the whole search, and the first index column decides it.
    options.CaseInsensitive = !fields.empty() && fields.front().CaseInsensitive;
    return Locate(names, keyValues, options);
}
