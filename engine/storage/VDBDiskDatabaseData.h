// The database object of one file shared by all sessions of the process: create, open, sessions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "engine/storage/VDBCrypto.h"
#include "engine/storage/VDBDiskEngine.h"

class TVDBActiveSessionFile;
class TVDBSystemDirectory;
class TVDBTableListFile;

// How the first session opens the file.
struct TVDBConnectParams
{
    bool Exclusive = true;
    bool ReadOnly = false; // asks for read-only access; ReadOnly() reports the access obtained
    bool DoNotCheckPassword = false;
    // Lock waits of the file's table and database locks; the session that opens the file sets them.
    TVDBLockParams LockParams;
    // Bytes of pages the file's cache keeps in memory: its shared pages, and a running change (beyond
    // which the change spills to a file of its own); 0 keeps the cache's default. Set by the opening
    // session.
    std::size_t CacheMemoryBudget = 0;
    std::size_t ChangeMemoryBudget = 0;
    // Bytes of a commit's deferred writes kept in memory (beyond which they spill to a file of their
    // own, TVDBDatabaseFile::SetMemoryBudget); 0 keeps the default.
    std::size_t CommitMemoryBudget = 0;
    // Bytes of rows the sort of an ORDER BY of all rows keeps in memory (beyond which it writes sorted
    // runs to a temporary file and merges them); 0 keeps the default.
    std::size_t SortMemoryBudget = 0;
};

// The pseudo-session that changes the system files.
constexpr std::int32_t kSystemSessionID = -2;
constexpr std::int32_t kMaxSessionLimit = 1000000;

// Opens the file with the first connected session and closes it with the last. A refused open leaves the
// file unchanged: trimming of pages beyond the page count runs only once everything has loaded.
// Methods may be called from any thread; FLock serialises connecting and disconnecting.
class TVDBDiskDatabaseData
{
public:
    explicit TVDBDiskDatabaseData(std::string fileName);
    ~TVDBDiskDatabaseData();
    TVDBDiskDatabaseData(const TVDBDiskDatabaseData&) = delete;
    TVDBDiskDatabaseData& operator=(const TVDBDiskDatabaseData&) = delete;

    // Creates a new database file and closes it again: header, maps, system directory (page 3),
    // active-sessions file, tables-list and stored-functions files; flushed.
    static void CreateDatabase(const std::string& fileName,
                               const TVDBCreateOptions& options,
                               const TVDBCryptoInfo& cryptoInfo);

    // Returns the session ID: the smallest free number from 1 (exclusive) or the locked byte (shared).
    [[nodiscard]] std::int32_t ConnectSession(const TVDBCryptoInfo& cryptoInfo,
                                              const TVDBConnectParams& params);
    void DisconnectSession(std::int32_t sessionID);
    [[nodiscard]] bool IsOpened() const noexcept { return FPageManager.IsOpened(); }
    [[nodiscard]] bool ReadOnly() const noexcept { return FPageManager.ReadOnly(); }

    // Header queries; they open the file without the password check when no session is connected.
    [[nodiscard]] double GetFormatVersion();
    [[nodiscard]] bool IsDatabaseEncrypted();
    [[nodiscard]] bool IsDatabaseEncryptedByPassword();
    [[nodiscard]] bool IsCryptoParamsValid(const TVDBCryptoInfo& cryptoInfo);
    void FlushFileBuffers();

    [[nodiscard]] TVDBDiskPageManager& PageManager() noexcept { return FPageManager; }
    [[nodiscard]] TVDBSystemDirectory& SystemDirectory();
    // The table catalog of the open file (read lazily under the tables-list lock by its users).
    [[nodiscard]] TVDBTableListFile& TablesList();
    [[nodiscard]] TVDBActiveSessionFile& ActiveSessions();
    [[nodiscard]] const std::string& FileName() const noexcept { return FFileName; }
    // TVDBConnectParams::SortMemoryBudget of the session that opened the file (0: the default).
    [[nodiscard]] std::size_t SortMemoryBudget() const noexcept { return FSortMemoryBudget; }

private:
    void Open(const TVDBCryptoInfo& cryptoInfo, const TVDBConnectParams& params);
    void Close();
    template <typename TQuery> auto QueryHeader(TQuery&& query);

    std::string FFileName;
    TVDBDiskPageManager FPageManager;
    std::unique_ptr<TVDBSystemDirectory> FSystemDirectory;
    std::unique_ptr<TVDBTableListFile> FTablesList;
    std::unique_ptr<TVDBActiveSessionFile> FActiveSessions;
    std::set<std::int32_t> FSessions;
    std::size_t FSortMemoryBudget = 0;
    std::mutex FLock;
};
