// The database component: the connection of the application to one database file (or an in-memory
// database), with its settings, its password and the datasets that use it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/VDBLocalSession.h"
#include "engine/storage/VDBSecure.h"

class TVDBDataSet;

// Page cipher settings of the connection. The password is kept apart, in the database's secure buffer.
struct TVDBDatabaseCryptoParams
{
    TVDBCryptoAlgorithm CryptoAlgorithm = TVDBCryptoAlgorithm::craNone;
    TVDBCryptoMode CryptoMode = TVDBCryptoMode::acmCTS;
    std::int32_t KeySize = 56; // used only for a raw key without password
    bool UseInitVector = false;
    std::int32_t InitVectorSize = 0;
};

// Settings of the backup function; kept with the connection, not used by it.
struct TVDBBackupParams
{
    std::int32_t CompressionMode = 1; // no compression
    bool Encrypted = false;
    std::int32_t BlockSize = 102400;
};

// Connected: a local session is open on the file and Handle() is it. Settings change only while
// disconnected ("Cannot perform this operation on an open database"). The password is held from
// SetPassword until the connection closes (or fails to open) and is wiped then. Closing closes every
// dataset attached to the database. Used from one thread at a time.
class TVDBDatabase
{
public:
    TVDBDatabase();
    ~TVDBDatabase(); // closes; never throws
    TVDBDatabase(const TVDBDatabase&) = delete;
    TVDBDatabase& operator=(const TVDBDatabase&) = delete;

    [[nodiscard]] const std::string& DatabaseName() const noexcept { return FDatabaseName; }
    void SetDatabaseName(const std::string& name);
    [[nodiscard]] const std::string& DatabaseFileName() const noexcept { return FDatabaseFileName; }
    void SetDatabaseFileName(const std::string& fileName);
    [[nodiscard]] const std::string& SessionName() const noexcept { return FSessionName; }
    void SetSessionName(const std::string& name);
    [[nodiscard]] bool InMemory() const noexcept { return FInMemory; }
    void SetInMemory(bool value);
    [[nodiscard]] bool Exclusive() const noexcept { return FExclusive; }
    void SetExclusive(bool value);
    [[nodiscard]] bool ReadOnly() const noexcept { return FReadOnly; }
    void SetReadOnly(bool value);
    [[nodiscard]] bool CaseInsensitive() const noexcept { return FCaseInsensitive; }
    void SetCaseInsensitive(bool value);
    [[nodiscard]] double FormatVersion() const noexcept { return FFormatVersion; }
    void SetFormatVersion(double value);
    [[nodiscard]] const TVDBDatabaseOptions& Options() const noexcept { return FOptions; }
    void SetOptions(const TVDBDatabaseOptions& options);
    [[nodiscard]] const TVDBLockParams& LockParams() const noexcept { return FLockParams; }
    void SetLockParams(const TVDBLockParams& params);
    [[nodiscard]] const TVDBDatabaseCryptoParams& CryptoParams() const noexcept { return FCryptoParams; }
    void SetCryptoParams(const TVDBDatabaseCryptoParams& params);
    [[nodiscard]] const TVDBBackupParams& BackupParams() const noexcept { return FBackupParams; }
    void SetBackupParams(const TVDBBackupParams& params);

    // The password from which the page key is derived, as 8-bit text. At most kMaxPasswordLength bytes.
    void SetPassword(std::string_view password);
    // The same from UTF-16 text, converted to the engine's code page without copies left behind; a
    // character the code page cannot hold raises and leaves no password.
    void SetPassword(std::u16string_view password);
    void ClearPassword() noexcept;
    [[nodiscard]] bool HasPassword() const noexcept { return FPasswordLength > 0; }

    // Raises EVDBDatabaseError "Database open error", CR LF and the cause; the database stays
    // disconnected and its password is wiped. Without a DatabaseName: "Database name missing".
    void Open();
    // Connects over tables the caller owns (an in-memory catalog made elsewhere) and keeps alive until
    // the database is closed; no file is opened.
    void OpenOn(TVDBLocalDatabase& tables);
    // Closes the datasets, ends the session and wipes the password. Never throws.
    void Close() noexcept;
    void SetConnected(bool value);
    [[nodiscard]] bool Connected() const noexcept { return FSession != nullptr; }
    [[nodiscard]] TVDBLocalSession* Handle() const noexcept { return FSession.get(); }

    // False for an empty name; connects for the call when disconnected (false when that fails) and
    // restores the connection state.
    [[nodiscard]] bool TableExists(std::string_view tableName);
    [[nodiscard]] std::vector<std::string> GetTablesList();
    // Writes a new database file with the current settings and password; the database stays closed.
    void CreateDatabase();

    // Uses by open datasets; the database stays connected while any is open.
    [[nodiscard]] int UseCount() const noexcept;

    std::function<void(TVDBDatabase&)> BeforeConnect;
    std::function<void(TVDBDatabase&)> AfterConnect;
    std::function<void(TVDBDatabase&)> BeforeDisconnect;
    std::function<void(TVDBDatabase&)> AfterDisconnect;

    static constexpr std::size_t kMaxPasswordLength = 256;

private:
    friend class TVDBDataSet;
    void AttachDataSet(TVDBDataSet& dataSet);
    void DetachDataSet(TVDBDataSet& dataSet) noexcept;
    void CheckInactive() const;
    void Disconnect(bool wipePassword) noexcept;
    void Connect(TVDBLocalDatabase* tables);
    [[nodiscard]] TVDBSessionParams MakeSessionParams() const;

    std::string FDatabaseName;
    std::string FDatabaseFileName;
    std::string FSessionName = "Default";
    bool FInMemory = false;
    bool FExclusive = false;
    bool FReadOnly = false;
    bool FCaseInsensitive = false;
    double FFormatVersion = 15;
    TVDBDatabaseOptions FOptions;
    TVDBLockParams FLockParams;
    TVDBDatabaseCryptoParams FCryptoParams;
    TVDBBackupParams FBackupParams;
    TVDBSecureBuffer FPassword{kMaxPasswordLength};
    std::size_t FPasswordLength = 0;
    std::unique_ptr<TVDBLocalSession> FSession;
    std::vector<TVDBDataSet*> FDataSets; // attached while open; not owned
};

inline constexpr std::int32_t kErrDatabaseOpen = 30820;
inline constexpr std::int32_t kErrPasswordTooLong = 30821;
inline constexpr std::int32_t kErrDatabaseNameMissing = 30822;
