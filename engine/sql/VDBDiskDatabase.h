// A database file as query evaluation sees it: created or opened with its password and cipher, its
// tables listed, created, dropped and renamed through the file's catalog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/VDBLocalEngine.h"

class TVDBDiskDatabaseData;
class TVDBDiskTable;

enum class TVDBDiskCipher : std::uint8_t
{
    dcNone,
    dcAES256 // AES-256 (Rijndael, 256-bit key) in CTS mode, the key derived from the password
};

struct TVDBDiskDatabaseParams
{
    std::string Password;                             // wiped by the database once used
    TVDBDiskCipher Cipher = TVDBDiskCipher::dcAES256; // for a new file; an existing one keeps its own
    bool Create = false;                              // create the file when it does not exist
    bool Exclusive = true;                            // open the file for this process alone
    std::size_t CacheMemoryBudget = 0;  // page cache bytes (0: the default); see TVDBConnectParams
    std::size_t ChangeMemoryBudget = 0; // a running change's bytes in memory (0: the default)
    std::size_t CommitMemoryBudget = 0; // a commit's deferred writes in memory (0: the default)
    std::size_t SortMemoryBudget = 0;   // the rows a sort keeps in memory (0: the default)
};

// One connected session on a database file. Tables are opened on first use and kept open until the
// database is closed (or the table is dropped or renamed). A wrong password raises the storage layer's
// "invalid encryption key" error; a missing file without Create raises kErrDatabaseFileMissing.
// Used by one thread at a time.
class TVDBDiskDatabase : public TVDBLocalDatabase
{
public:
    TVDBDiskDatabase(const std::string& fileName, TVDBDiskDatabaseParams params);
    // The tables of a session already connected to a file shared with other sessions of the process;
    // the file and the session stay with the caller.
    TVDBDiskDatabase(TVDBDiskDatabaseData& data, std::int32_t sessionID);
    ~TVDBDiskDatabase() override;
    TVDBDiskDatabase(const TVDBDiskDatabase&) = delete;
    TVDBDiskDatabase& operator=(const TVDBDiskDatabase&) = delete;

    [[nodiscard]] TVDBLocalTable* FindTable(std::string_view name) override;
    TVDBLocalTable& CreateTable(const std::string& name, const TVDBTableDef& def) override;
    void DropTable(std::string_view name) override;
    void RenameTable(std::string_view name, const std::string& newName) override;
    [[nodiscard]] std::vector<std::string> TableNames() const override;
    void BeginAtomicChange() override;
    void EndAtomicChange() override;
    [[nodiscard]] TVDBSortSpill SortSpill() const override;

    [[nodiscard]] const std::string& FileName() const noexcept { return FFileName; }
    [[nodiscard]] bool Encrypted() const;
    // Forces the written pages to disk (fsync); a commit is durable once this returns.
    void FlushFileBuffers();

private:
    [[nodiscard]] TVDBDiskTable* Cached(std::string_view name) const;

    std::string FFileName;
    std::unique_ptr<TVDBDiskDatabaseData> FOwnedData; // null over a shared file
    TVDBDiskDatabaseData* FData = nullptr;            // the file: FOwnedData, or the caller's
    std::int32_t FSessionID = 0;
    std::vector<std::unique_ptr<TVDBDiskTable>> FTables;
};

inline constexpr std::int32_t kErrDatabaseFileMissing = 30761;
