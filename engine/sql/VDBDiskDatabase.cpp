// Database files for query evaluation: connecting a session, the table catalog, opened tables.
#include "engine/sql/VDBDiskDatabase.h"

#include <algorithm>
#include <filesystem>

#include "engine/sql/VDBDiskTable.h"
#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLocale.h"
#include "engine/sql/VDBMemoryTable.h"
#include "engine/sql/VDBSortedRunTable.h"
#include "engine/storage/VDBDiskDatabaseData.h"
#include "engine/storage/VDBDiskTableData.h"
#include "engine/storage/VDBSecure.h"
#include "engine/storage/VDBTableListFile.h"

// Gives one session's view of a database file to query evaluation. One constructor creates or
// opens the file and connects a session that the destructor ends; the other borrows both from its
// caller. Lookups try the tables already open in FTables, then the file's catalog under the tables
// list lock. Drop and rename first close the table's storage object, then change the file, and
// reopen the storage under the old name if that fails.
TVDBDiskDatabase::TVDBDiskDatabase(const std::string& fileName, TVDBDiskDatabaseParams params)
    : FFileName(fileName)
{
    TVDBCryptoInfo crypto;
    crypto.Password = params.Password;
    // Cleared before the file is looked at, since the calls from here on can raise; crypto holds
    // the copy used below.
    VDBSecureClear(params.Password);
    const bool exists = std::filesystem::exists(fileName);
    if (!exists && !params.Create) {
        // VDBRaise leaves the constructor, so the wipe has to come first.
        VDBSecureClear(crypto.Password);
        VDBRaise(kErrDatabaseFileMissing, "Database file '%s' does not exist", {fileName});
    }
    if (!exists) {
        if (params.Cipher == TVDBDiskCipher::dcAES256) {
            crypto.CryptoAlgorithm = static_cast<std::uint8_t>(TVDBCryptoAlgorithm::craRijndael_256);
            crypto.CryptoMode = static_cast<std::uint8_t>(TVDBCryptoMode::acmCTS);
        } else {
            // With dcNone a given password is dropped for the connection below as well, not just
            // for the creation.
            VDBSecureClear(crypto.Password);
        }
        TVDBDiskDatabaseData::CreateDatabase(fileName, {}, crypto);
    }
    // Set for new and existing files alike; params.Cipher counts only in the creation above.
    crypto.CryptoAlgorithm = static_cast<std::uint8_t>(TVDBCryptoAlgorithm::craRijndael_256);
    crypto.CryptoMode = static_cast<std::uint8_t>(TVDBCryptoMode::acmCTS);
    FOwnedData = std::make_unique<TVDBDiskDatabaseData>(fileName);
    FData = FOwnedData.get();
    TVDBConnectParams connect;
    connect.Exclusive = params.Exclusive;
    connect.CacheMemoryBudget = params.CacheMemoryBudget;
    connect.ChangeMemoryBudget = params.ChangeMemoryBudget;
    connect.CommitMemoryBudget = params.CommitMemoryBudget;
    connect.SortMemoryBudget = params.SortMemoryBudget;
    // If this raises, the destructor does not run, so no DisconnectSession follows; FOwnedData is
    // still freed as a member.
    FSessionID = FData->ConnectSession(crypto, connect);
}

// FOwnedData stays null, which tells the destructor to leave the session connected. The data must
// outlive this object.
TVDBDiskDatabase::TVDBDiskDatabase(TVDBDiskDatabaseData& data, std::int32_t sessionID)
    : FFileName(data.FileName()), FData(&data), FSessionID(sessionID)
{
}

TVDBDiskDatabase::~TVDBDiskDatabase()
{
    // Tables go first: closing one may cancel its running change set, which needs the session
    // still connected.
    FTables.clear();
    if (FOwnedData) {
        FOwnedData->DisconnectSession(FSessionID);
    }
}

bool TVDBDiskDatabase::Encrypted() const
{
    return FData->PageManager().Encrypted();
}

TVDBSortSpill TVDBDiskDatabase::SortSpill() const
{
    const std::size_t budget = FData->SortMemoryBudget();
    // A budget of 0 means none was set, so the default replaces it.
    return {budget != 0 ? budget : kDefaultSortMemoryBudget, FFileName, Encrypted()};
}

void TVDBDiskDatabase::FlushFileBuffers()
{
    FData->FlushFileBuffers();
}

TVDBDiskTable* TVDBDiskDatabase::Cached(std::string_view name) const
{
    for (const auto& table : FTables) {
        if (VDBSameName(table->TableName(), name)) {
            return table.get();
        }
    }
    return nullptr;
}

TVDBLocalTable* TVDBDiskDatabase::FindTable(std::string_view name)
{
    // A table already open is returned without taking the lock or reading the catalog.
    if (TVDBDiskTable* table = Cached(name)) {
        return table;
    }
    const std::u16string wide = VDBAnsiToWide(name);
    TVDBTableListFile& catalog = FData->TablesList();
    {
        // Load and lookup share one hold of the lock, so the answer comes from a single state of
        // the catalog. The block releases it before the table is opened.
        const TVDBTablesListLock lock(FData->PageManager());
        catalog.Load(FSessionID);
        if (!catalog.TableExists(wide)) {
            return nullptr;
        }
    }
    auto data = std::make_unique<TVDBDiskTableData>(FData->PageManager(), catalog, wide, FSessionID);
    // Each table is allocated on its own, so pointers handed out earlier survive the vector's
    // growth.
    FTables.push_back(std::make_unique<TVDBDiskTable>(std::move(data), FSessionID));
    return FTables.back().get();
}

TVDBLocalTable& TVDBDiskDatabase::CreateTable(const std::string& name, const TVDBTableDef& def)
{
    if (FindTable(name) != nullptr) {
        VDBRaise(kErrLocalTableExists, "Cannot create table. Table '%s' already exists", {name});
    }
    const std::u16string wide = VDBAnsiToWide(name);
    TVDBDiskTableData::CreateTable(FData->PageManager(), FData->TablesList(), FSessionID, wide,
                                   VDBMetaDataOf(def));
    try {
        return OpenTable(name);
    } catch (const EVDBException&) {
        // A statement that fails leaves no table behind (inside ALTER TABLE's commit group, neither).
        try {
            TVDBDiskTableData::DeleteTable(FData->PageManager(), FData->TablesList(), FSessionID, wide);
        } catch (const EVDBException&) {
        }
        // Rethrows the error from OpenTable; one raised by the cleanup is swallowed above.
        throw;
    }
}

void TVDBDiskDatabase::DropTable(std::string_view name)
{
    TVDBLocalTable& table = OpenTable(name);
    const std::u16string wide = VDBAnsiToWide(table.TableName());
    const auto it = std::find_if(FTables.begin(), FTables.end(),
                                 [&](const auto& cached) { return cached.get() == &table; });
    // Detach cancels a running change set and hands over the storage object, which is destroyed
    // before the file's table is deleted. The emptied entry stays in FTables so that a failed
    // delete can attach storage again.
    std::unique_ptr<TVDBDiskTableData> data = (*it)->Detach();
    data.reset();
    try {
        TVDBDiskTableData::DeleteTable(FData->PageManager(), FData->TablesList(), FSessionID, wide);
    } catch (const EVDBException&) {
        (*it)->Attach(
            std::make_unique<TVDBDiskTableData>(FData->PageManager(), FData->TablesList(), wide, FSessionID));
        throw;
    }
    // Reached only after the delete succeeded; references to this table end here.
    FTables.erase(it);
}

void TVDBDiskDatabase::BeginAtomicChange()
{
    FData->PageManager().BeginCommitGroup();
}

void TVDBDiskDatabase::EndAtomicChange()
{
    FData->PageManager().EndCommitGroup();
}

void TVDBDiskDatabase::RenameTable(std::string_view name, const std::string& newName)
{
    auto* table = dynamic_cast<TVDBDiskTable*>(&OpenTable(name));
    TVDBLocalTable* other = FindTable(newName);
    // Getting the same table back is allowed: the new name may be another spelling that
    // VDBSameName treats as equal.
    if (other != nullptr && other != table) {
        VDBRaise(kErrLocalTableExists, "Cannot create table. Table '%s' already exists", {newName});
    }
    const std::u16string oldWide = VDBAnsiToWide(table->TableName());
    const std::u16string newWide = VDBAnsiToWide(newName);
    // Only the storage is destroyed; the table object stays, so pointers to it remain valid across
    // the rename.
    table->Detach().reset();
    std::u16string current = oldWide;
    try {
        TVDBDiskTableData::RenameTable(FData->PageManager(), FData->TablesList(), FSessionID, oldWide,
                                       newWide);
        current = newWide;
    } catch (const EVDBException&) {
        table->Attach(std::make_unique<TVDBDiskTableData>(FData->PageManager(), FData->TablesList(), current,
                                                          FSessionID));
        throw;
    }
    // Attach takes the name and definition from the reopened storage, so Cached finds the table
    // under its new name.
    table->Attach(
        std::make_unique<TVDBDiskTableData>(FData->PageManager(), FData->TablesList(), current, FSessionID));
}

std::vector<std::string> TVDBDiskDatabase::TableNames() const
{
    TVDBTableListFile& catalog = FData->TablesList();
    // Held until the return, so the whole list reflects one state of the catalog.
    const TVDBTablesListLock lock(FData->PageManager());
    catalog.Load(FSessionID);
    std::vector<std::string> names;
    for (const std::u16string& name : catalog.GetTablesList()) {
        names.push_back(VDBWideToAnsi(name));
    }
    return names;
}
