// Databases, tables and rows for the locking tests: a key/number table, sessions on shared files.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "StorageTestSupport.h"
#include "engine/storage/VDBDiskTableData.h"
#include "engine/storage/VDBTableListFile.h"
#include "engine/storage/VDBTableLockManager.h"
#include "engine/storage/VDBTableLocks.h"

namespace locktest {

using A = TVDBAdvancedFieldType;

constexpr std::uint32_t kSessions = 12;

// K: a key text; N: a number.
inline TVDBTableMetaData KeyNumberDefinitions()
{
    TVDBTableMetaData meta;
    meta.FieldDefs =
        TVDBFieldDefs({TVDBFieldDef::Make(u"K", A::aftString, 40), TVDBFieldDef::Make(u"N", A::aftInteger)});
    return meta;
}

// The same with a primary index on K.
inline TVDBTableMetaData KeyedDefinitions()
{
    TVDBTableMetaData meta = KeyNumberDefinitions();
    TVDBIndexDef primary;
    primary.FName = u"IDX_PRIMARY";
    primary.FPrimary = true;
    primary.FUnique = true;
    primary.FColumns = {{u"K", false, false}};
    meta.IndexDefs = {primary};
    return meta;
}

inline void CreateDatabase(const std::string& path)
{
    TVDBCreateOptions options;
    options.MaxSessionCount = kSessions;
    TVDBDiskDatabaseData::CreateDatabase(path, options, {});
}

inline TVDBConnectParams Connect(bool shared, std::int32_t retryCount, std::int32_t delay = 1)
{
    TVDBConnectParams params;
    params.Exclusive = !shared;
    params.LockParams.RetryCount = retryCount;
    params.LockParams.Delay = delay;
    return params;
}

// One open handle of a database file (one file description: another process as far as locks go).
struct THandle
{
    THandle(const std::string& path, const TVDBConnectParams& params) : Database(path)
    {
        Session = Database.ConnectSession({}, params);
    }
    ~THandle() { Database.DisconnectSession(Session); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;

    TVDBDiskPageManager& Pages() { return Database.PageManager(); }
    TVDBTableListFile& Catalog() { return Database.TablesList(); }
    void Create(std::u16string_view name, TVDBTableMetaData meta = KeyNumberDefinitions())
    {
        TVDBDiskTableData::CreateTable(Pages(), Catalog(), Session, name, std::move(meta));
    }
    TVDBTableListItem Item(std::u16string_view name)
    {
        const TVDBTablesListLock lock(Pages());
        Catalog().Load(Session);
        return *Catalog().GetTableItemIfExists(name);
    }
    std::shared_ptr<TVDBTableLockManager> Locks(std::u16string_view name)
    {
        return Pages().TableLocks().Manager(Item(name));
    }

    TVDBDiskDatabaseData Database;
    std::int32_t Session = -1;
};

inline std::vector<std::uint8_t> Row(TVDBDiskTableData& table, const std::string& key, std::int32_t n)
{
    std::vector<std::uint8_t> record = table.NewRecord();
    TVDBVariant value;
    value.SetAsString(key);
    VDBSetFieldValue(table.FieldDefs(), record, 0, value);
    value.SetAsInteger(n);
    VDBSetFieldValue(table.FieldDefs(), record, 1, value);
    return record;
}

inline TVDBRecordID
Insert(TVDBDiskTableData& table, std::int32_t session, const std::string& key, std::int32_t n)
{
    std::vector<std::uint8_t> record = Row(table, key, n);
    return table.InsertRecord(record, session);
}

inline std::int32_t Number(TVDBDiskTableData& table, const TVDBRecordID& id, std::int32_t session)
{
    std::vector<std::uint8_t> record = table.NewRecord();
    table.ReadRecord(id, record, session);
    return VDBGetFieldValue(table.FieldDefs(), record, 1).GetAsInteger();
}

// Every row's key, in physical order.
inline std::multiset<std::string> Keys(TVDBDiskTableData& table, std::int32_t session)
{
    std::vector<std::uint8_t> record = table.NewRecord();
    TVDBNavigationInfo info;
    info.GetRecordMode = TVDBGetRecordMode::grmNext;
    info.FirstPosition = true;
    info.RecordBuffer = record;
    std::multiset<std::string> keys;
    for (;;) {
        table.GetRecordBuffer(info, session);
        if (info.GetRecordResult != TVDBGetRecordResult::grrOK) {
            return keys;
        }
        keys.insert(VDBGetFieldValue(table.FieldDefs(), record, 0).GetAsString());
        info.FirstPosition = false;
    }
}

inline std::string RaisedMessage(const std::function<void()>& f, std::int32_t& code)
{
    try {
        f();
    } catch (const EVDBException& e) {
        code = e.NativeError();
        return e.what();
    }
    code = 0;
    return {};
}

} // namespace locktest
