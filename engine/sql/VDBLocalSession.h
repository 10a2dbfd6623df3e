// The engine side of a connected database component: its file (or in-memory catalog), its session on
// that file, and the tables and statement processor that its datasets run on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/VDBBaseEngine.h"
#include "engine/storage/VDBCrypto.h"

class TVDBDiskDatabaseData;
class TVDBLocalDatabase;
class TVDBLocalSQLProcessor;

// Settings of a database file; the page layout ones apply when a file is created.
struct TVDBDatabaseOptions
{
    std::int32_t MaxSessionCount = 5;
    std::int32_t PageSize = 4096;
    std::int32_t ExtentPageCount = 8;
    std::int32_t RandomSearchRetryCount = 10;
};

// What a session needs to connect. The password inside CryptoInfo is wiped when this is destroyed.
struct TVDBSessionParams
{
    std::string DatabaseName;
    std::string SessionName;
    std::string DatabaseFileName;
    bool InMemory = false;
    bool Exclusive = false;
    bool ReadOnly = false;
    double FormatVersion = 15; // of a new file
    TVDBLockParams LockParams;
    TVDBDatabaseOptions Options;
    TVDBCryptoInfo CryptoInfo;
};

// One per connected database component. A file session shares the one database object of its file
// with every other session of the process (a process-wide list guarded by a lock); an in-memory session
// owns its catalog, which lives as long as the session. Used by one thread at a time.
class TVDBLocalSession
{
public:
    explicit TVDBLocalSession(TVDBSessionParams params);
    // Over tables the caller owns and keeps alive while the session is connected: no file, no session
    // slot of its own.
    TVDBLocalSession(TVDBSessionParams params, TVDBLocalDatabase& tables);
    ~TVDBLocalSession(); // disconnects; never throws
    TVDBLocalSession(const TVDBLocalSession&) = delete;
    TVDBLocalSession& operator=(const TVDBLocalSession&) = delete;

    // Opens the file with the crypto parameters (the first session of the process does) or makes the
    // in-memory catalog. Raises the storage layer's EVDBException and stays disconnected.
    void Connect();
    void Disconnect() noexcept;
    [[nodiscard]] bool Connected() const noexcept { return FProcessor != nullptr; }

    [[nodiscard]] const TVDBSessionParams& Params() const noexcept { return FParams; }
    [[nodiscard]] std::int32_t SessionID() const noexcept { return FSessionID; }
    // Valid while connected.
    [[nodiscard]] TVDBLocalDatabase& Database();
    [[nodiscard]] TVDBLocalSQLProcessor& Processor();

    // Writes a new, empty database file with the options and crypto parameters. Only the current format
    // version can be written.
    static void CreateDatabase(const TVDBSessionParams& params);

private:
    TVDBSessionParams FParams;
    std::shared_ptr<TVDBDiskDatabaseData> FFile;
    std::int32_t FSessionID = 0;
    std::unique_ptr<TVDBLocalDatabase> FDatabase;
    TVDBLocalDatabase* LTables = nullptr; // the caller's tables, instead of FDatabase; not owned
    std::unique_ptr<TVDBLocalSQLProcessor> FProcessor;
};

// The tables of a database file as the SQL layer sees them, over the session's connection to the file
// shared by the process. The one place where the disk table layer plugs in.
[[nodiscard]] std::unique_ptr<TVDBLocalDatabase> VDBOpenFileTables(TVDBDiskDatabaseData& file,
                                                                   std::int32_t sessionID);

inline constexpr std::int32_t kErrSessionNotConnected = 30800;
inline constexpr std::int32_t kErrMissingFileName = 30802;
