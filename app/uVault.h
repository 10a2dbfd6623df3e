// The vault's connection settings, its password setting and the schema of the delivered empty vault.
#pragma once

#include <string>
#include <vector>

#include <QString>

class TVDBDatabase;

// The database alias of the vault connection.
inline constexpr const char* kVaultAlias = "VDBDBPW";
// The vault file in the program folder.
inline constexpr const char* kVaultFileName = "ZentaQVB.vdb";
// ZentaPW.ini: the vault password as cf_Encode64 text.
inline constexpr const char* kVaultPasswordSection = "DATABASE";
inline constexpr const char* kVaultPasswordKey = "VaultPassword";

// The password setting used when the settings file has none (from the build).
[[nodiscard]] QString VaultPasswordDefault();

// DATABASE/VaultPassword of sPath's ZentaPW.ini, or the default when the key is missing. Throws
// EIniFileError when the file exists but cannot be read.
[[nodiscard]] QString ReadVaultPasswordSetting(const QString& sPath);

// Every connection setting of the vault but the alias, the file name and the password: format 15, disk,
// shared, session "Default", 5 sessions, 4096-byte pages, 8 pages per extent, 10 random search retries,
// AES-256 in CTS mode without initialisation vector, 1000 lock retries 1 ms apart, case-sensitive names.
// Only while disconnected.
void ConfigureVaultConnection(TVDBDatabase& database);

// Decodes the password setting and hands it to the connection; the decoded text is wiped. Throws
// std::invalid_argument for a damaged setting (its message never holds the password) and EVDBException
// for a password the engine refuses; the connection then holds none.
void SetVaultPassword(TVDBDatabase& database, const QString& encodedPassword);

// The statements that make the tables PW, Category and Options of an empty vault.
[[nodiscard]] std::vector<std::string> VaultSchemaSQL();

// Writes a new empty vault with the vault's settings and the password of the setting. Throws (EVDBException
// and the like) when the file exists or cannot be written.
void CreateVaultFile(const QString& fileName, const QString& encodedPassword);
