// The vault's connection settings, its password setting and the schema of the delivered empty vault.
#include "app/uVault.h"

#include <QFile>

#include "app/ZentaVaultDefault.h"
#include "app/uSettings.h"
#include "common/IniFile.h"
#include "common/SecureText.h"
#include "common/commonFunc.h"
#include "engine/sql/VDBMain.h"

namespace {

// Alias of the connection that makes a new vault; apart from the data module's.
constexpr const char* kCreateAlias = "VDBCreateVault";

// Wipes the decoded password on every path.
class TWipedString
{
public:
    // Takes the text by value and moves it in, so a temporary hands over its buffer and no second
    // copy escapes the wipe.
    explicit TWipedString(QString text) : FText(std::move(text)) {}
    ~TWipedString() { WipeString(FText); }
    // Copies would share or duplicate the secret; there is one owner and one wipe.
    TWipedString(const TWipedString&) = delete;
    TWipedString& operator=(const TWipedString&) = delete;
    [[nodiscard]] std::u16string_view View() const
    {
        // The view points into FText without copying, so it must not outlive this object. Its
        // length counts UTF-16 units, not characters.
        return {reinterpret_cast<const char16_t*>(FText.utf16()), static_cast<std::size_t>(FText.size())};
    }

private:
    QString FText;
};

} // namespace

// Returns the password in its encoded form, as ReadVaultPasswordSetting does; SetVaultPassword
// does the decoding.
QString VaultPasswordDefault()
{
    return QString::fromLatin1(kVaultPasswordDefault);
}

QString ReadVaultPasswordSetting(const QString& sPath)
{
    const TIniFile ini(SettingsFile(sPath));
    const QString section = QString::fromLatin1(kVaultPasswordSection);
    const QString key = QString::fromLatin1(kVaultPasswordKey);
    // Tells a missing key from an empty one: only a missing key gives the default, while an empty
    // value is returned as it stands.
    if (!ini.ValueExists(section, key)) {
        return VaultPasswordDefault();
    }
    return ini.ReadString(section, key, QString());
}

// Meant to run before the database is created or opened, as CreateVaultFile does. File name and
// password are not set here and remain the caller's task. Fields of the option structures that are
// not assigned keep the defaults of their types.
void ConfigureVaultConnection(TVDBDatabase& database)
{
    database.SetFormatVersion(15);
    database.SetInMemory(false);
    database.SetSessionName("Default");
    database.SetExclusive(false);
    database.SetCaseInsensitive(false);
    TVDBDatabaseOptions options;
    options.MaxSessionCount = 5;
    options.PageSize = 4096;
    options.ExtentPageCount = 8;
    options.RandomSearchRetryCount = 10;
    database.SetOptions(options);
    TVDBDatabaseCryptoParams crypto;
    // These settings belong to how the vault file is encrypted, so a connection to an existing
    // vault has to use the same ones as the connection that created it.
    crypto.CryptoAlgorithm = TVDBCryptoAlgorithm::craRijndael_256;
    crypto.CryptoMode = TVDBCryptoMode::acmCTS;
    crypto.KeySize = 56;
    crypto.UseInitVector = false;
    crypto.InitVectorSize = 0;
    database.SetCryptoParams(crypto);
    TVDBLockParams locks;
    locks.RetryCount = 1000;
    locks.Delay = 1;
    database.SetLockParams(locks);
    TVDBBackupParams backup;
    backup.CompressionMode = 1;
    backup.Encrypted = false;
    backup.BlockSize = 102400;
    database.SetBackupParams(backup);
}

// Expects the encoded text, never the plain password. Any earlier password is cleared first, and
// the decoded one is held in a TWipedString, which wipes it at the end of the function even when
// SetPassword throws.
void SetVaultPassword(TVDBDatabase& database, const QString& encodedPassword)
{
    database.ClearPassword();
    const TWipedString plain(cf_Decode64(encodedPassword));
    database.SetPassword(plain.View());
}

// Statements in the order they must run: each index follows the table it belongs to. The widths
// tie in with the limits in uPWRecord.h, for example WideString(100) for PW_Desc with
// kPWDescMaxLength and VarChar(255) for the encoded secrets with kPWSecretMaxLength; change both
// together. The unique index on OP_User keeps two users from having the same name.
std::vector<std::string> VaultSchemaSQL()
{
    // Keys and short texts are fixed UTF-16 columns, long texts variable-length UTF-16 columns, encoded
    // values (ASCII only) variable-length 8-bit columns; see docs/vault.md.
    return {
        "CREATE TABLE PW (PW_KEY WideChar(25) NOT NULL, OP_KEY WideChar(25) NOT NULL, CA_KEY WideChar(25), "
        "PW_Desc WideString(100), PW_Username WideChar(50), PW_Desc2 WideString(100), PW_PW VarChar(255), "
        "PW_Text Memo, PW_URL1 WideString(120), PW_URL2 WideString(120), PW_Mail1 WideString(80), "
        "PW_Mail2 WideString(80), PW_Attach1 WideString(255), PW_Attach2 WideString(255), "
        "PW_Expiration Integer, PW_ExpirationDate Date, PW_RememberExpireDate Integer, PW_CP Boolean, "
        "PW_PIN VarChar(255), PW_PUK VarChar(255), PW_PUK2 VarChar(255), "
        "CONSTRAINT IDX_PRIMARY PRIMARY KEY (PW_KEY))",
        "CREATE INDEX IDX_User ON PW (OP_KEY)",
        "CREATE TABLE Category (CA_KEY WideChar(25) NOT NULL, CA_Name WideChar(50), CA_Created DateTime, "
        "CA_CP Boolean, OP_KEY WideChar(25), CONSTRAINT IDX_PRIMARY PRIMARY KEY (CA_KEY))",
        "CREATE INDEX IDX_Cat ON Category (CA_Name)",
        "CREATE TABLE Options (OP_KEY WideChar(25) NOT NULL, OP_User WideChar(50), OP_MPW VarChar(255), "
        "OP_WindowMax Boolean, OP_WindowTop Integer, OP_WindowLeft Integer, OP_WindowWidth Integer, "
        "OP_WindowHeight Integer, OP_Skin WideString(100), OP_SkinDir WideString(255), "
        "OP_Splitter1Left Integer, OP_CatSortIdx Integer, OP_Timer Integer, OP_MPWCopyShow Boolean, "
        "OP_QrySortCatI Integer, OP_QrySortI Integer, OP_QryAscCat Boolean, OP_QryAsc Boolean, "
        "OP_QryCat WideChar(25), OP_EBK WideString(255), CONSTRAINT IDX_PRIMARY PRIMARY KEY (OP_KEY))",
        "CREATE UNIQUE INDEX IDX_UserName ON Options (OP_User)",
    };
}

// Creates the file, opens it and runs the schema, all on a connection that lives only in this
// function. The new vault has its tables and indexes but no rows.
void CreateVaultFile(const QString& fileName, const QString& encodedPassword)
{
    TVDBDatabase database;
    // The query below finds this connection through the same alias, so both names must match.
    database.SetDatabaseName(kCreateAlias);
    ConfigureVaultConnection(database);
    database.SetDatabaseFileName(QFile::encodeName(fileName).toStdString());
    SetVaultPassword(database, encodedPassword);
    database.CreateDatabase();
    // Set again so that Open does not depend on what CreateDatabase leaves of the password.
    SetVaultPassword(database, encodedPassword);
    database.Open();
    TVDBQuery query;
    query.SetDatabaseName(kCreateAlias);
    // Runs one statement at a time, in list order, because later ones refer to tables made by
    // earlier ones.
    for (const std::string& statement : VaultSchemaSQL()) {
        query.SetSQL(statement);
        query.ExecSQL();
    }
    // The query is closed before the database it works on, and both before the caller opens the
    // file by another connection.
    query.Close();
    database.Close();
}
