// Creating and opening a database file, and connecting sessions to it.
#include "engine/storage/VDBDiskDatabaseData.h"

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBActiveSessionFile.h"
#include "engine/storage/VDBCache.h"
#include "engine/storage/VDBInternalDBFile.h"
#include "engine/storage/VDBSystemDirectory.h"
#include "engine/storage/VDBTableListFile.h"

namespace {

// Builds a new database file in a fixed order, opens an existing one for the first session that
// connects and closes it when the last one leaves. ConnectSession does all of this under FLock: it
// opens the page manager, lets Open load the system directory, session file and table list, and
// records the new ID in FSessions; DisconnectSession reverses it under the same lock. Exclusive
// mode derives IDs from FSessions, shared mode takes them from the active-sessions file. The
// header queries go through QueryHeader, which uses the open page manager or a short-lived
// read-only one.
constexpr std::int32_t kErrNoFreeSession = 10843;
constexpr std::int32_t kErrTooManySessions = 11334;
constexpr std::int32_t kErrNotConnected = 12440;

} // namespace

TVDBDiskDatabaseData::TVDBDiskDatabaseData(std::string fileName) : FFileName(std::move(fileName)) {}

TVDBDiskDatabaseData::~TVDBDiskDatabaseData()
{
    // An exception leaving a destructor would end the process, so a database error of the final
    // close is dropped here.
    try {
        Close();
    } catch (const EVDBException&) {
    }
}

void TVDBDiskDatabaseData::CreateDatabase(const std::string& fileName,
                                          const TVDBCreateOptions& options,
                                          const TVDBCryptoInfo& cryptoInfo)
{
    TVDBDiskPageManager pages;
    // Stands outside the try: CreateAndOpenDatabase removes its own half-made file, and the
    // handler below must not delete a file that this call did not create.
    pages.CreateAndOpenDatabase(fileName, options, cryptoInfo);
    try {
        TVDBCache& cache = pages.Cache();
        TVDBSystemDirectory directory(pages, cache, kSystemSessionID);
        directory.CreateDirectory();
        cache.ApplyChanges(0, TVDBDBStateType::dbstAll, 0);

        TVDBActiveSessionFile sessions(pages);
        // The inner call runs first; the page number it returns is what the directory records and
        // what Open later looks up.
        directory.CreateFile(TVDBDBFileType::dbftActiveSessionsList,
                             sessions.CreateFile(pages.DBHeader().MaxSessionCount));
        TVDBInternalDBFile tables(pages, &cache, false, false, -1, kPageTypeTablesList);
        tables.CreateFile(0, kSystemSessionID, 0, TVDBDBStateType::dbstAll);
        // The new file's changes are applied before its start page goes into the directory. The
        // stored-functions file below follows the same order: create, apply, register.
        cache.ApplyChanges(0, TVDBDBStateType::dbstAll, 0);
        directory.CreateFile(TVDBDBFileType::dbftTablesList, tables.StartPageNo());
        TVDBInternalDBFile functions(pages, &cache, false, false, -1, kPageTypeStoredFunctions);
        functions.CreateFile(0, kSystemSessionID, 0, TVDBDBStateType::dbstAll);
        cache.ApplyChanges(0, TVDBDBStateType::dbstAll, 0);
        directory.CreateFile(TVDBDBFileType::dbftStoredFunctionManager, functions.StartPageNo());
        directory.SaveDirectory();
        cache.ApplyChanges(0, TVDBDBStateType::dbstAll, 0);
        pages.FlushFileBuffers();
        pages.CloseDatabase();
        TVDBDatabaseFile::FlushFolderOf(fileName);
    } catch (const EVDBException&) {
        // Pending changes are dropped before the close. Errors of the cleanup itself are
        // swallowed, so the caller gets the exception that stopped the creation.
        pages.Cache().CancelChanges();
        try {
            pages.CloseDatabase();
            TVDBDatabaseFile::DeleteFile(fileName);
        } catch (const EVDBException&) {
        }
        throw;
    }
}

void TVDBDiskDatabaseData::Open(const TVDBCryptoInfo& cryptoInfo, const TVDBConnectParams& params)
{
    // OpenDatabase writes the access it obtained back through this argument, and params is const,
    // hence the copy.
    bool readOnly = params.ReadOnly;
    FPageManager.OpenDatabase(FFileName, cryptoInfo, params.DoNotCheckPassword, params.Exclusive, readOnly);
    try {
        // The directory and the session file stay in locals until everything has loaded. A failure
        // at any step therefore leaves all three members null.
        auto directory =
            std::make_unique<TVDBSystemDirectory>(FPageManager, FPageManager.Cache(), kSystemSessionID);
        directory->LoadDirectory();
        auto sessions = std::make_unique<TVDBActiveSessionFile>(FPageManager);
        sessions->OpenFile(directory->GetFileFirstPageNo(TVDBDBFileType::dbftActiveSessionsList));
        {
            // In shared mode taking this lock reads the free-space header again. Another process
            // may have added pages since OpenDatabase read it, and trimming to the older count
            // would cut them off.
            const TVDBFreeSpaceLock lock(FPageManager, 12297);
            FPageManager.TruncateToPageCount();
        }
        FTablesList = std::make_unique<TVDBTableListFile>(
            FPageManager, FPageManager.Cache(),
            directory->GetFileFirstPageNo(TVDBDBFileType::dbftTablesList));
        FSystemDirectory = std::move(directory);
        FActiveSessions = std::move(sessions);
    } catch (const EVDBException&) {
        FPageManager.Cache().CancelChanges();
        FPageManager.CloseDatabase();
        throw;
    }
}

void TVDBDiskDatabaseData::Close()
{
    // Makes a second close harmless: the destructor may run after the last DisconnectSession has
    // already closed the file.
    if (!FPageManager.IsOpened()) {
        return;
    }
    if (FActiveSessions != nullptr) {
        for (const std::int32_t id : FSessions) {
            FActiveSessions->Disconnect(id);
        }
    }
    FSessions.clear();
    // These objects were built on FPageManager, so they go before it closes.
    FActiveSessions.reset();
    FTablesList.reset();
    FSystemDirectory.reset();
    FPageManager.CloseDatabase();
}

std::int32_t TVDBDiskDatabaseData::ConnectSession(const TVDBCryptoInfo& cryptoInfo,
                                                  const TVDBConnectParams& params)
{
    std::lock_guard guard(FLock);
    // Only the session that finds the file closed brings its settings in; they are set before Open
    // so that loading already runs under them.
    if (!FPageManager.IsOpened()) {
        FPageManager.LockParams() = params.LockParams;
        if (params.CacheMemoryBudget != 0) {
            FPageManager.Cache().SetMemoryBudget(params.CacheMemoryBudget);
        }
        if (params.ChangeMemoryBudget != 0) {
            FPageManager.Cache().SetChangeMemoryBudget(params.ChangeMemoryBudget);
        }
        if (params.CommitMemoryBudget != 0) {
            FPageManager.DatabaseFile().SetMemoryBudget(params.CommitMemoryBudget);
        }
        FSortMemoryBudget = params.SortMemoryBudget;
        Open(cryptoInfo, params);
    }
    try {
        if (FPageManager.Exclusive()) {
            std::int32_t id = 1;
            // The set is sorted, so one pass finds the first gap: with 1, 2 and 4 in use, id moves
            // to 2, then 3, does not match 4 and stays 3.
            for (const std::int32_t used : FSessions) {
                if (used == id) {
                    ++id;
                }
            }
            if (id > kMaxSessionLimit) {
                VDBRaise(
                    kErrTooManySessions,
                    "Cannot connect session, maximum number of connections exceeded. MaxSessionCount = %d",
                    {kMaxSessionLimit});
            }
            FSessions.insert(id);
            return id;
        }
        // FSessions holds the sessions connected through this object; in shared mode Connect still
        // has to obtain an ID from the file.
        const auto limit = std::min<std::int64_t>(FPageManager.DBHeader().MaxSessionCount, kMaxSessionLimit);
        if (static_cast<std::int64_t>(FSessions.size()) >= limit) {
            VDBRaise(kErrNoFreeSession,
                     "Cannot connect session, maximum number of connections exceeded. MaxSessionCount = %d",
                     {limit});
        }
        const std::int32_t id = FActiveSessions->Connect();
        FSessions.insert(id);
        return id;
    } catch (const EVDBException&) {
        // A failed first connection must not leave the file open without a session. With other
        // sessions connected the file stays as it is.
        if (FSessions.empty()) {
            Close();
        }
        throw;
    }
}

void TVDBDiskDatabaseData::DisconnectSession(std::int32_t sessionID)
{
    std::lock_guard guard(FLock);
    if (FSessions.erase(sessionID) == 0) {
        VDBRaise(kErrNotConnected, "Session %d is not connected", {sessionID});
    }
    // Exclusive IDs were not obtained from the active-sessions file, so there is nothing to give
    // back to it.
    if (!FPageManager.Exclusive() && FActiveSessions != nullptr) {
        FActiveSessions->Disconnect(sessionID);
    }
    if (FSessions.empty()) {
        Close();
    }
}

// Runs the query on the open page manager, or on a temporary one when the file is closed. The
// plain auto return type copies the result, so it outlives the temporary manager. FLock is held
// meanwhile and is not recursive: a query must not call a method that takes it.
template <typename TQuery> auto TVDBDiskDatabaseData::QueryHeader(TQuery&& query)
{
    std::lock_guard guard(FLock);
    if (FPageManager.IsOpened()) {
        return query(FPageManager);
    }
    TVDBDiskPageManager probe;
    bool readOnly = true;
    // Read-only, shared and without the password check: the header can be read without a key. If
    // the query throws, the destructor of probe closes the file.
    probe.OpenDatabase(FFileName, TVDBCryptoInfo{}, true, false, readOnly);
    auto result = query(probe);
    probe.CloseDatabase();
    return result;
}

double TVDBDiskDatabaseData::GetFormatVersion()
{
    return QueryHeader([](TVDBDiskPageManager& pages) { return pages.DBHeader().Version; });
}

bool TVDBDiskDatabaseData::IsDatabaseEncrypted()
{
    try {
        return QueryHeader(
            [](TVDBDiskPageManager& pages) { return pages.DBHeader().CryptoHeader.CryptoAlgorithm != 0; });
    } catch (const EVDBException&) {
        // A file that cannot be opened counts as not encrypted.
        return false;
    }
}

bool TVDBDiskDatabaseData::IsDatabaseEncryptedByPassword()
{
    try {
        return QueryHeader(
            [](TVDBDiskPageManager& pages) { return pages.DBHeader().CryptoHeader.CryptoAskPassword == 1; });
    } catch (const EVDBException&) {
        return false;
    }
}

bool TVDBDiskDatabaseData::IsCryptoParamsValid(const TVDBCryptoInfo& cryptoInfo)
{
    try {
        return QueryHeader([&](TVDBDiskPageManager& pages) {
            const TVDBCryptoHeader& header = pages.DBHeader().CryptoHeader;
            TVDBCryptoInfo merged = cryptoInfo;
            // Algorithm and mode come from the file, so only the caller's key material is put to
            // the test. An algorithm of 0 accepts whatever was passed.
            merged.CryptoAlgorithm = header.CryptoAlgorithm;
            merged.CryptoMode = header.CryptoMode;
            return merged.CryptoAlgorithm == 0 || CheckCryptoHeader(header, merged);
        });
    } catch (const EVDBException&) {
        // A file that cannot be opened also gives true, so true alone does not prove that the key
        // fits.
        return true;
    }
}

void TVDBDiskDatabaseData::FlushFileBuffers()
{
    std::lock_guard guard(FLock);
    if (FPageManager.IsOpened()) {
        FPageManager.FlushFileBuffers();
    }
}

TVDBSystemDirectory& TVDBDiskDatabaseData::SystemDirectory()
{
    // Null before Open has finished and after Close. The reference returned dies with Close, so
    // the caller needs a connected session for as long as it uses it.
    if (FSystemDirectory == nullptr) {
        VDBRaise(kErrNotConnected, "Database is not opened");
    }
    return *FSystemDirectory;
}

TVDBTableListFile& TVDBDiskDatabaseData::TablesList()
{
    if (FTablesList == nullptr) {
        VDBRaise(kErrNotConnected, "Database is not opened");
    }
    return *FTablesList;
}

TVDBActiveSessionFile& TVDBDiskDatabaseData::ActiveSessions()
{
    if (FActiveSessions == nullptr) {
        VDBRaise(kErrNotConnected + 1, "Database is not opened");
    }
    return *FActiveSessions;
}
