// Runs parsed statements: SELECT through query evaluation, INSERT, UPDATE and DELETE as change sets,
// CREATE, DROP and ALTER TABLE (the last through a new table, a copy of the rows and a rename).
#include "engine/sql/VDBLocalSQLProcessor.h"

#include <algorithm>
#include <cstdint>

#include "engine/sql/VDBDDLCommand.h"
#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBMemoryTable.h"
#include "engine/sql/VDBSQLCommand.h"
#include "engine/sql/VDBSQLProcessor.h"

namespace {

// The row that the values of INSERT and UPDATE read: the current record of the target table (none for
// INSERT), and the database for their subqueries.
class TRecordRow : public TVDBRowResolver
{
public:
    TRecordRow(TVDBLocalDatabase& database,
               const TVDBSQLParams* params,
               const TVDBLocalTable& table,
               const TVDBTableReference& target,
               const std::vector<TVDBVariant>* values)
        : LDatabase(&database), LParams(params), LTable(&table), LTarget(&target), LValues(values)
    {
    }
    bool ResolveField(const std::string& tableName,
                      const std::string& fieldName,
                      int& cursorNo,
                      int& fieldNo) override
    {
        if (LValues == nullptr || (!tableName.empty() && !VDBSameName(tableName, LTable->TableName()) &&
                                   !VDBSameName(tableName, LTarget->Pseudonym))) {
            return false;
        }
        cursorNo = 0;
        fieldNo = LTable->Definition().FindField(fieldName);
        return fieldNo >= 0;
    }
    const TVDBVariant& GetFieldValue(int, int fieldNo) override
    {
        return LValues->at(static_cast<std::size_t>(fieldNo));
    }
    std::vector<TVDBVariant> RunSubQuery(const TVDBSQLUnion& query, bool firstRowOnly) override
    {
        return VDBRunSubQuery(query, firstRowOnly, *LDatabase, LParams, this);
    }

private:
    TVDBLocalDatabase* LDatabase;
    const TVDBSQLParams* LParams;
    const TVDBLocalTable* LTable;
    const TVDBTableReference* LTarget;
    const std::vector<TVDBVariant>* LValues; // null: no current record
};

// The number of a field by its name; a field at hint (its place in a column list in table order) is
// taken without a search.
int FieldOf(const TVDBLocalTable& table, const std::string& name, std::size_t hint = SIZE_MAX)
{
    const std::vector<TVDBTableFieldDef>& fields = table.Definition().Fields;
    if (hint < fields.size() && VDBSameName(fields[hint].Name, name)) {
        return static_cast<int>(hint);
    }
    const int no = table.Definition().FindField(name);
    if (no < 0) {
        VDBRaise(kErrFieldNotInTable, "Cannot find field %s in table %s", {name, table.TableName()});
    }
    return no;
}

std::unique_ptr<TVDBResultSet>
RunQuery(const TVDBSQLUnion& query, TVDBLocalDatabase& db, const TVDBSQLParams* params, bool requestLive)
{
    return VDBExecuteQuery(query, db, params, requestLive);
}

std::int64_t Insert(TVDBSQLInsert& insert, TVDBLocalDatabase& db, const TVDBSQLParams* params)
{
    TVDBLocalTable& table = db.OpenTable(insert.Target.TableName);
    const std::size_t fieldCount = table.Definition().Fields.size();
    if (insert.InternalSelecter) {
        std::unique_ptr<TVDBResultSet> rows = RunQuery(*insert.InternalSelecter, db, params, false);
        // Target column of each result column: by the column list, else by name.
        std::vector<int> targets;
        for (int i = 0; i < rows->FieldCount(); ++i) {
            if (!insert.FieldNames.empty()) {
                targets.push_back(static_cast<std::size_t>(i) < insert.FieldNames.size()
                                      ? FieldOf(table, insert.FieldNames[static_cast<std::size_t>(i)])
                                      : -1);
            } else {
                targets.push_back(
                    table.Definition().FindField(rows->Fields()[static_cast<std::size_t>(i)].Name));
            }
        }
        const std::int64_t before = table.GetRecordCount();
        TVDBTableChanges changes(table);
        try {
            for (rows->Cursor().First(); !rows->Cursor().Eof(); rows->Cursor().Next()) {
                std::vector<TVDBVariant> record = table.NewRecord();
                for (int i = 0; i < rows->FieldCount(); ++i) {
                    if (targets[static_cast<std::size_t>(i)] >= 0) {
                        record[static_cast<std::size_t>(targets[static_cast<std::size_t>(i)])] =
                            rows->GetFieldValue(i);
                    }
                }
                table.InsertRecord(record);
            }
        } catch (const EVDBException& e) {
            VDBRaise(e.NativeError(), "Error - INSERT from SELECT failed, table name = %s, error log: %s",
                     {table.TableName(), e.what()});
        }
        changes.Commit();
        return table.GetRecordCount() - before;
    }
    const bool named = !insert.FieldNames.empty();
    if (named && insert.FieldNames.size() != insert.FieldValues.size()) {
        VDBRaise(kErrInsertValueCount,
                 "Number of values (%d) does not match number of fields (%d) in table %s",
                 {insert.FieldValues.size(), insert.FieldNames.size(), table.TableName()});
    }
    if (!named && insert.FieldValues.size() > fieldCount) {
        VDBRaise(kErrInsertValueCount,
                 "Number of values (%d) does not match number of fields (%d) in table %s",
                 {insert.FieldValues.size(), fieldCount, table.TableName()});
    }
    // Each value where its expression holds it (each expression is its own tree, evaluated once here);
    // the columns without one take the new record's.
    std::vector<const TVDBVariant*> values(fieldCount, nullptr);
    for (std::size_t i = 0; i < insert.FieldValues.size(); ++i) {
        const std::size_t no = named ? static_cast<std::size_t>(FieldOf(table, insert.FieldNames[i], i)) : i;
        TRecordRow row(db, params, table, insert.Target, nullptr);
        values[no] = &insert.FieldValues[i]->GetValue(&row, params);
    }
    std::vector<TVDBVariant> record;
    if (std::find(values.begin(), values.end(), nullptr) != values.end()) {
        record = table.NewRecord();
        for (std::size_t no = 0; no < fieldCount; ++no) {
            if (values[no] == nullptr) {
                values[no] = &record[no];
            }
        }
    }
    // The post of the new record fails as the dataset layer's error around its cause.
    try {
        table.InsertValues(std::move(values));
    } catch (const EVDBException& e) {
        throw VDBAddRecordError(table.TableName(), table.InMemory(), false, e);
    }
    return 1;
}

std::int64_t Update(TVDBSQLUpdate& update, TVDBLocalDatabase& db, const TVDBSQLParams* params)
{
    TVDBLocalTable& table = db.OpenTable(update.Target.TableName);
    std::vector<int> targets;
    for (const std::string& name : update.FieldNames) {
        targets.push_back(FieldOf(table, name));
    }
    // The change starts before the rows are read, so that no other session changes them in between.
    TVDBTableChanges changes(table);
    std::unique_ptr<TVDBResultSet> rows = VDBExecuteSelect(*update.InternalSelecter, db, params, true);
    if (rows->ReadOnly()) {
        VDBRaise(kErrReadOnlyResult, "Error in SQL %s statement. Read-only dataset returned, TableName = %s",
                 {"UPDATE", table.TableName()});
    }
    // The visible records are fixed before the first change, so each is changed once.
    const std::vector<TVDBRowID> ids = rows->Cursor().VisibleRecords();
    // Constant values change all records in one pass; others record by record, each posted like an edit
    // of the dataset, whose failure is the dataset layer's error around its cause.
    const bool rowByRow = std::any_of(update.FieldValues.begin(), update.FieldValues.end(),
                                      [](const auto& value) { return !value->IsConst(); });
    if (!rowByRow) {
        // Constants read no column: taken once (when there is a row), the table writes them into each
        // record as it is stored.
        std::vector<TVDBVariant> values;
        for (std::size_t i = 0; i < update.FieldValues.size() && !ids.empty(); ++i) {
            values.push_back(update.FieldValues[i]->GetValue(nullptr, params));
        }
        for (TVDBRowID id : ids) {
            table.UpdateFields(id, targets, values);
        }
        changes.Commit();
        return static_cast<std::int64_t>(ids.size());
    }
    std::vector<TVDBVariant> old;
    for (TVDBRowID id : ids) {
        table.ReadRecord(id, old);
        std::vector<TVDBVariant> record = old;
        TRecordRow row(db, params, table, update.Target, &old);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            record[static_cast<std::size_t>(targets[i])] = update.FieldValues[i]->GetValue(&row, params);
        }
        try {
            table.UpdateReadRecord(id, record, old);
        } catch (const EVDBException& e) {
            if (!rowByRow) {
                throw;
            }
            throw VDBUpdateRecordError(e);
        }
    }
    changes.Commit();
    return static_cast<std::int64_t>(ids.size());
}

std::int64_t Delete(TVDBSQLDelete& del, TVDBLocalDatabase& db, const TVDBSQLParams* params)
{
    TVDBLocalTable& table = db.OpenTable(del.Target.TableName);
    TVDBTableChanges changes(table); // before the rows are read, as for UPDATE
    std::unique_ptr<TVDBResultSet> rows = VDBExecuteSelect(*del.InternalSelecter, db, params, true);
    if (rows->ReadOnly()) {
        VDBRaise(kErrReadOnlyResult, "Error in SQL %s statement. Read-only dataset returned, TableName = %s",
                 {"DELETE", table.TableName()});
    }
    const std::vector<TVDBRowID> ids = rows->Cursor().VisibleRecords();
    for (TVDBRowID id : ids) {
        table.DeleteRecord(id);
    }
    changes.Commit();
    return static_cast<std::int64_t>(ids.size());
}

std::optional<TVDBVariant> BoundValue(const std::optional<std::int64_t>& bound)
{
    if (!bound) {
        return std::nullopt;
    }
    TVDBVariant value;
    value.SetAsInt64(*bound);
    return value;
}

TVDBTableFieldDef FieldDefOf(const TSQLFieldDef& sql)
{
    TVDBTableFieldDef field;
    field.Name = sql.FieldName;
    field.FieldType = VDBAdvancedTypeOf(sql.FieldType);
    field.Size = sql.FieldType.Length;
    field.Required = sql.Required;
    field.DefaultValue = sql.DefaultValue;
    field.MinValue = BoundValue(sql.MinValue);
    field.MaxValue = BoundValue(sql.MaxValue);
    return field;
}

// A generated constraint name, drawn again while the table has an index of that name.
std::string ConstraintIndexName(const std::string& base, const TVDBTableDef& def)
{
    std::string name;
    do {
        name = VDBTemporaryName(base);
    } while (def.FindIndex(name) >= 0);
    return name;
}

void AddPrimaryKey(TVDBTableDef& def, const std::vector<TSQLKeyField>& keys, const std::string& indexName)
{
    if (keys.empty()) {
        return;
    }
    TVDBTableIndexDef index;
    index.Primary = true;
    index.Unique = true;
    std::string base = "C_PK";
    for (const TSQLKeyField& key : keys) {
        const int no = def.FindField(key.FieldName);
        if (no < 0) {
            VDBRaise(kErrLocalFieldNotFound, "Field '%s' not found", {key.FieldName});
        }
        index.Fields.push_back(
            {def.Fields[static_cast<std::size_t>(no)].Name, key.Descending, key.CaseInsensitive});
        base += "$" + key.FieldName;
    }
    index.Name = indexName.empty() ? ConstraintIndexName(base, def) : indexName;
    def.Indexes.insert(def.Indexes.begin(), std::move(index));
}

void AddUnique(TVDBTableDef& def, const std::string& fieldName)
{
    const int no = def.FindField(fieldName);
    if (no < 0) {
        VDBRaise(kErrLocalFieldNotFound, "Field '%s' not found", {fieldName});
    }
    TVDBTableIndexDef index;
    index.Unique = true;
    index.Fields.push_back({def.Fields[static_cast<std::size_t>(no)].Name, false, false});
    index.Name = ConstraintIndexName("C_Unique$" + fieldName, def);
    def.Indexes.push_back(std::move(index));
}

std::int64_t CreateTable(TVDBDDLCreateTable& create, TVDBLocalDatabase& db)
{
    const std::string& name = create.Target.TableName;
    if (db.FindTable(name) != nullptr) {
        if (create.IfNotExists) {
            return 0;
        }
        VDBRaise(kErrLocalTableExists, "Cannot create table. Table '%s' already exists", {name});
    }
    try {
        TVDBTableDef def;
        for (const TSQLFieldDef& sql : create.FieldDefs) {
            if (def.FindField(sql.FieldName) >= 0) {
                VDBRaise(kErrFieldExists, "Field by name '%s' already exists", {sql.FieldName});
            }
            def.Fields.push_back(FieldDefOf(sql));
        }
        AddPrimaryKey(def, create.PrimaryKeyFields, create.PrimaryIndexName);
        for (const std::string& unique : create.UniqueFields) {
            AddUnique(def, unique);
        }
        db.CreateTable(name, def);
    } catch (const EVDBException& e) {
        VDBRaise(kErrCreateTable, "Error creating table: '%s'", {e.what()});
    }
    return 0;
}

// Builds the new table under a temporary name, copies every record into it (sources[i]: the old column of
// new column i, -1 for a new one), then replaces the old table. A failure drops the new table and
// leaves the old one as it was.
void RestructureSteps(TVDBLocalDatabase& db,
                 TVDBLocalTable& old,
                 const TVDBTableDef& def,
                 const std::vector<int>& sources)
{
    const std::string name = old.TableName();
    std::string tempName;
    do {
        tempName = VDBTemporaryName("TEMP_TABLE_" + name + "_");
    } while (db.FindTable(tempName) != nullptr);
    std::string log;
    try {
        TVDBLocalTable& table = db.CreateTable(tempName, def);
        try {
            // One change set: the copy is stored at once, and a failing record leaves nothing behind.
            TVDBTableChanges changes(table);
            std::unique_ptr<TVDBRecordScan> scan = old.OpenScan();
            std::vector<TVDBVariant> values;
            for (TVDBRowID id = 0; scan->Next(id);) {
                old.ReadRecord(id, values);
                std::vector<TVDBVariant> record = table.NewRecord();
                for (std::size_t i = 0; i < sources.size(); ++i) {
                    if (sources[i] >= 0) {
                        record[i] = values[static_cast<std::size_t>(sources[i])];
                    }
                }
                table.InsertRecord(record);
            }
            changes.Commit();
        } catch (const EVDBException& e) {
            log = VDBFormatErrorMessage(
                kErrRestructure,
                "Error - %s table '%s' failed. Cannot copy records to temporary table due "
                "to error: \r\n%s\r\n",
                {"ALTER", name, e.what()});
            db.DropTable(tempName);
        }
    } catch (const EVDBException& e) {
        log = VDBFormatErrorMessage(
            kErrRestructure,
            "Error - %s table '%s' failed. Cannot create temporary table '%s' due to error: "
            "\r\n%s\r\n",
            {"ALTER", name, tempName, e.what()});
    }
    if (!log.empty()) {
        VDBRaise(kErrRestructure, "Restructure table error: '%s'", {log});
    }
    try {
        db.DropTable(name);
    } catch (const EVDBException&) {
        // The old table stays as it was: the copy goes (a failed write of lock data, a full disk).
        try {
            db.DropTable(tempName);
        } catch (const EVDBException&) {
        }
        throw;
    }
    db.RenameTable(tempName, name);
}

// The steps reach the file as one commit: a crash or a failed write never leaves the temporary table.
void Restructure(TVDBLocalDatabase& db,
                 TVDBLocalTable& old,
                 const TVDBTableDef& def,
                 const std::vector<int>& sources)
{
    db.BeginAtomicChange();
    try {
        RestructureSteps(db, old, def, sources);
    } catch (const EVDBException&) {
        try {
            db.EndAtomicChange();
        } catch (const EVDBException&) {
        }
        throw;
    }
    db.EndAtomicChange();
}

void RenameInIndexes(TVDBTableDef& def, const std::string& oldName, const std::string& newName)
{
    for (TVDBTableIndexDef& index : def.Indexes) {
        for (TVDBIndexField& field : index.Fields) {
            if (VDBSameName(field.FieldName, oldName)) {
                field.FieldName = newName;
            }
        }
    }
}

std::int64_t AlterTable(TVDBDDLAlterTable& alter, TVDBLocalDatabase& db)
{
    TVDBLocalTable& table = db.OpenTable(alter.Target.TableName);
    if (alter.AlterType == TAlterType::atRenameTable) {
        db.RenameTable(table.TableName(), alter.NewName);
        return 0;
    }
    TVDBTableDef def = table.Definition();
    std::vector<int> sources;
    for (std::size_t i = 0; i < def.Fields.size(); ++i) {
        sources.push_back(static_cast<int>(i));
    }
    switch (alter.AlterType) {
    case TAlterType::atAdd:
        for (const TSQLFieldDef& sql : alter.FieldDefs) {
            if (def.FindField(sql.FieldName) >= 0) {
                VDBRaise(kErrFieldExists, "Field by name '%s' already exists", {sql.FieldName});
            }
            def.Fields.push_back(FieldDefOf(sql));
            sources.push_back(-1);
        }
        for (const std::string& unique : alter.UniqueFields) {
            AddUnique(def, unique);
        }
        AddPrimaryKey(def, alter.PrimaryKeyFields, alter.PrimaryIndexName);
        break;
    case TAlterType::atDrop:
        for (const std::string& name : alter.DropFields) {
            const int no = def.FindField(name);
            if (no < 0) {
                VDBRaise(kErrLocalFieldNotFound, "Field '%s' not found", {name});
            }
            def.Fields.erase(def.Fields.begin() + no);
            sources.erase(sources.begin() + no);
            std::erase_if(def.Indexes, [&](const TVDBTableIndexDef& index) {
                return std::any_of(index.Fields.begin(), index.Fields.end(),
                                   [&](const TVDBIndexField& f) { return VDBSameName(f.FieldName, name); });
            });
        }
        break;
    case TAlterType::atModify:
        for (const TSQLFieldDef& sql : alter.FieldDefs) {
            const int no = def.FindField(sql.FieldName);
            if (no < 0) {
                VDBRaise(kErrLocalFieldNotFound, "Field '%s' not found", {sql.FieldName});
            }
            TVDBTableFieldDef& field = def.Fields[static_cast<std::size_t>(no)];
            const TVDBTableFieldDef given = FieldDefOf(sql);
            if (sql.newFieldType) {
                field.FieldType = given.FieldType;
                field.Size = given.Size;
            }
            if (sql.newRequired) {
                field.Required = given.Required;
            }
            if (sql.newDefaultValue) {
                field.DefaultValue = given.DefaultValue;
            }
            if (sql.newMinValue) {
                field.MinValue = given.MinValue;
            }
            if (sql.newMaxValue) {
                field.MaxValue = given.MaxValue;
            }
        }
        break;
    case TAlterType::atRenameColumn: {
        const int no = def.FindField(alter.OldName);
        if (no < 0) {
            VDBRaise(kErrLocalFieldNotFound, "Field '%s' not found", {alter.OldName});
        }
        if (def.FindField(alter.NewName) >= 0 && !VDBSameName(alter.OldName, alter.NewName)) {
            VDBRaise(kErrRenameField, "Cannot rename field '%s'. Field '%s' already exists",
                     {alter.OldName, alter.NewName});
        }
        def.Fields[static_cast<std::size_t>(no)].Name = alter.NewName;
        RenameInIndexes(def, alter.OldName, alter.NewName);
        break;
    }
    case TAlterType::atAddConstraintPrimaryKey:
        std::erase_if(def.Indexes, [](const TVDBTableIndexDef& index) { return index.Primary; });
        AddPrimaryKey(def, alter.PrimaryKeyFields, alter.PrimaryIndexName);
        break;
    case TAlterType::atDropConstraint: {
        const int no = def.FindIndex(alter.ConstraintName);
        if (no < 0) {
            VDBRaise(kErrConstraintNotFound, "Constraint '%s' not found", {alter.ConstraintName});
        }
        def.Indexes.erase(def.Indexes.begin() + no);
        break;
    }
    default:
        VDBRaise(kErrStatementNotSupported, "This ALTER TABLE statement is not supported");
    }
    Restructure(db, table, def, sources);
    return 0;
}

std::int64_t DropTable(TVDBDDLObjectCommand& drop, TVDBLocalDatabase& db)
{
    if (db.FindTable(drop.ObjectName) == nullptr) {
        if (drop.IfExists) {
            return 0;
        }
        VDBRaise(kErrTableDoesNotExist, "Table '%s' does not exist", {drop.ObjectName});
    }
    db.DropTable(drop.ObjectName);
    return 0;
}

std::int64_t EmptyTable(TVDBDDLObjectCommand& empty, TVDBLocalDatabase& db)
{
    TVDBLocalTable& table = db.OpenTable(empty.ObjectName);
    std::vector<TVDBRowID> ids;
    std::unique_ptr<TVDBRecordScan> scan = table.OpenScan();
    for (TVDBRowID id = 0; scan->Next(id);) {
        ids.push_back(id);
    }
    TVDBTableChanges changes(table);
    for (TVDBRowID id : ids) {
        table.DeleteRecord(id);
    }
    changes.Commit();
    return static_cast<std::int64_t>(ids.size());
}

std::int64_t CreateIndex(TVDBDDLCreateIndex& create, TVDBLocalDatabase& db)
{
    TVDBLocalTable& table = db.OpenTable(create.TableName);
    TVDBTableIndexDef index;
    index.Name = create.IndexName;
    index.Unique = create.Unique;
    for (const TSQLKeyField& key : create.Fields) {
        FieldOf(table, key.FieldName);
        index.Fields.push_back({key.FieldName, key.Descending, key.CaseInsensitive});
    }
    table.AddIndex(index);
    return 0;
}

} // namespace

TVDBExecResult
TVDBLocalSQLProcessor::ExecSQL(const std::string& sql, const TVDBSQLParams* params, bool requestLive)
{
    std::unique_ptr<TVDBSQLCommand> command = VDBParseSQL(sql);
    return Execute(*command, params, requestLive);
}

TVDBExecResult
TVDBLocalSQLProcessor::Execute(TVDBSQLCommand& command, const TVDBSQLParams* params, bool requestLive)
{
    TVDBExecResult result;
    TVDBLocalDatabase& db = *LDatabase;
    command.RowsAffected = 0;
    if (auto* query = dynamic_cast<TVDBSQLUnion*>(&command)) {
        result.Result = RunQuery(*query, db, params, requestLive);
    } else if (auto* insert = dynamic_cast<TVDBSQLInsert*>(&command)) {
        result.RowsAffected = Insert(*insert, db, params);
    } else if (auto* update = dynamic_cast<TVDBSQLUpdate*>(&command)) {
        result.RowsAffected = Update(*update, db, params);
    } else if (auto* del = dynamic_cast<TVDBSQLDelete*>(&command)) {
        result.RowsAffected = Delete(*del, db, params);
    } else if (auto* create = dynamic_cast<TVDBDDLCreateTable*>(&command)) {
        result.RowsAffected = CreateTable(*create, db);
    } else if (auto* alter = dynamic_cast<TVDBDDLAlterTable*>(&command)) {
        result.RowsAffected = AlterTable(*alter, db);
    } else if (auto* drop = dynamic_cast<TVDBDDLDropTable*>(&command)) {
        result.RowsAffected = DropTable(*drop, db);
    } else if (auto* empty = dynamic_cast<TVDBDDLEmptyTable*>(&command)) {
        result.RowsAffected = EmptyTable(*empty, db);
    } else if (auto* rename = dynamic_cast<TVDBDDLRenameTable*>(&command)) {
        db.RenameTable(rename->TableName, rename->NewName);
    } else if (auto* index = dynamic_cast<TVDBDDLCreateIndex*>(&command)) {
        result.RowsAffected = CreateIndex(*index, db);
    } else {
        VDBRaise(kErrStatementNotSupported, "Statement is not supported: %s", {command.Print()});
    }
    command.RowsAffected = result.RowsAffected;
    return result;
}
