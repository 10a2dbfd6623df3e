// The engine side of a connected database component.
#include "engine/sql/VDBLocalSession.h"

#include <filesystem>
#include <map>
#include <mutex>

#include "engine/sql/VDBDiskDatabase.h"
#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLocalSQLProcessor.h"
#include "engine/sql/VDBMemoryTable.h"
#include "engine/storage/VDBDBHeader.h"
#include "engine/storage/VDBDiskDatabaseData.h"
#include "engine/storage/VDBSecure.h"

namespace {

constexpr std::int32_t kErrSharedPassword = 30803;
constexpr std::int32_t kErrBadCreateOptions = 30804;
constexpr std::int32_t kErrFormatVersion = 30805;

// The one database object per file of the process, found by the file's absolute path. An entry lives as
// long as a session holds it.
class TDatabaseFiles
{
public:
    std::shared_ptr<TVDBDiskDatabaseData> Get(const std::string& fileName)
    {
        std::error_code error;
        std::filesystem::path path = std::filesystem::absolute(fileName, error);
        const std::string key = error ? fileName : path.lexically_normal().string();
        std::lock_guard guard(FLock);
        std::weak_ptr<TVDBDiskDatabaseData>& slot = FFiles[key];
        std::shared_ptr<TVDBDiskDatabaseData> file = slot.lock();
        if (!file) {
            file = std::make_shared<TVDBDiskDatabaseData>(fileName);
            slot = file;
        }
        for (auto it = FFiles.begin(); it != FFiles.end();) {
            it = it->second.expired() ? FFiles.erase(it) : std::next(it);
        }
        return file;
    }

private:
    std::mutex FLock;
    std::map<std::string, std::weak_ptr<TVDBDiskDatabaseData>> FFiles;
};

TDatabaseFiles& DatabaseFiles()
{
    static TDatabaseFiles files;
    return files;
}

} // namespace

std::unique_ptr<TVDBLocalDatabase> VDBOpenFileTables(TVDBDiskDatabaseData& file, std::int32_t sessionID)
{
    return std::make_unique<TVDBDiskDatabase>(file, sessionID);
}

TVDBLocalSession::TVDBLocalSession(TVDBSessionParams params) : FParams(std::move(params)) {}

TVDBLocalSession::TVDBLocalSession(TVDBSessionParams params, TVDBLocalDatabase& tables)
    : FParams(std::move(params)), LTables(&tables)
{
}

TVDBLocalSession::~TVDBLocalSession()
{
    Disconnect();
}

void TVDBLocalSession::Connect()
{
    if (Connected()) {
        return;
    }
    if (LTables != nullptr) {
        FProcessor = std::make_unique<TVDBLocalSQLProcessor>(*LTables);
        VDBSecureClear(FParams.CryptoInfo.Password);
        return;
    }
    if (FParams.InMemory) {
        FDatabase = std::make_unique<TVDBMemoryDatabase>();
        FProcessor = std::make_unique<TVDBLocalSQLProcessor>(*FDatabase);
        VDBSecureClear(FParams.CryptoInfo.Password);
        return;
    }
    if (FParams.DatabaseFileName.empty()) {
        VDBRaise(kErrMissingFileName, "Database file name missing");
    }
    std::shared_ptr<TVDBDiskDatabaseData> file = DatabaseFiles().Get(FParams.DatabaseFileName);
    // A file another session already opened was checked against that session's key: check this one's.
    if (file->IsOpened() && !file->IsCryptoParamsValid(FParams.CryptoInfo)) {
        VDBRaise(kErrSharedPassword, "Error opening database file '%s', invalid encryption key",
                 {FParams.DatabaseFileName});
    }
    TVDBConnectParams connect;
    connect.Exclusive = FParams.Exclusive;
    connect.ReadOnly = FParams.ReadOnly;
    connect.LockParams = FParams.LockParams; // taken by the session that opens the file
    const std::int32_t sessionID = file->ConnectSession(FParams.CryptoInfo, connect);
    try {
        FDatabase = VDBOpenFileTables(*file, sessionID);
        FProcessor = std::make_unique<TVDBLocalSQLProcessor>(*FDatabase);
    } catch (const EVDBException&) {
        FProcessor.reset();
        FDatabase.reset();
        file->DisconnectSession(sessionID);
        throw;
    }
    FFile = std::move(file);
    FSessionID = sessionID;
    // The file holds what it needs of the key; this copy of the password is not kept.
    VDBSecureClear(FParams.CryptoInfo.Password);
}

void TVDBLocalSession::Disconnect() noexcept
{
    FProcessor.reset();
    FDatabase.reset();
    if (FFile) {
        try {
            FFile->DisconnectSession(FSessionID);
        } catch (const EVDBException&) {
            // The session ends all the same; the file is closed with its last session.
        }
        FFile.reset();
    }
    FSessionID = 0;
}

TVDBLocalDatabase& TVDBLocalSession::Database()
{
    if (!Connected()) {
        VDBRaise(kErrSessionNotConnected, "Session of database '%s' is not connected",
                 {FParams.DatabaseName});
    }
    return LTables != nullptr ? *LTables : *FDatabase;
}

TVDBLocalSQLProcessor& TVDBLocalSession::Processor()
{
    if (!FProcessor) {
        VDBRaise(kErrSessionNotConnected, "Session of database '%s' is not connected",
                 {FParams.DatabaseName});
    }
    return *FProcessor;
}

void TVDBLocalSession::CreateDatabase(const TVDBSessionParams& params)
{
    if (params.DatabaseFileName.empty()) {
        VDBRaise(kErrMissingFileName, "Database file name missing");
    }
    const TVDBDatabaseOptions& o = params.Options;
    if (o.PageSize < 1 || o.PageSize > 65535 || o.ExtentPageCount < 1 || o.ExtentPageCount > 65535 ||
        o.MaxSessionCount < 1) {
        VDBRaise(kErrBadCreateOptions,
                 "Invalid database options. PageSize = %d, ExtentPageCount = %d, "
                 "MaxSessionCount = %d",
                 {o.PageSize, o.ExtentPageCount, o.MaxSessionCount});
    }
    if (params.FormatVersion != kDBCurrentVersion) {
        VDBRaise(kErrFormatVersion, "Cannot create a database file of format version %g; supported: %g",
                 {params.FormatVersion, kDBCurrentVersion});
    }
    TVDBCreateOptions options;
    options.PageSize = static_cast<std::uint16_t>(params.Options.PageSize);
    options.ExtentPageCount = static_cast<std::uint16_t>(params.Options.ExtentPageCount);
    options.MaxSessionCount = static_cast<std::uint32_t>(params.Options.MaxSessionCount);
    TVDBDiskDatabaseData::CreateDatabase(params.DatabaseFileName, options, params.CryptoInfo);
}
