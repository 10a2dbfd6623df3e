// The database component: vault settings, connecting to a file with its password, sessions and aliases.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLocale.h"
#include "engine/sql/VDBMain.h"
#include "support/ErrorText.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
class TTempDir
{
public:
    TTempDir()
    {
        std::random_device random;
        FPath = fs::temp_directory_path() / ("vdbdb_" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(FPath);
    }
    ~TTempDir()
    {
        std::error_code error;
        fs::remove_all(FPath, error);
    }
    [[nodiscard]] std::string File(const std::string& name) const { return (FPath / name).string(); }

private:
    fs::path FPath;
};

// The connection as the vault's data module configures it.
void ConfigureVault(TVDBDatabase& db, const std::string& fileName)
{
    db.SetDatabaseName("VDBDBPW");
    db.SetDatabaseFileName(fileName);
    TVDBDatabaseCryptoParams crypto = db.CryptoParams();
    crypto.CryptoAlgorithm = TVDBCryptoAlgorithm::craRijndael_256;
    crypto.CryptoMode = TVDBCryptoMode::acmCTS;
    db.SetCryptoParams(crypto);
}

void CreateVaultFile(const std::string& fileName, const std::string& password)
{
    TVDBDatabase db;
    ConfigureVault(db, fileName);
    db.SetDatabaseName("Creator");
    db.SetPassword(password);
    db.CreateDatabase();
}

std::string OpenError(TVDBDatabase& db)
{
    const std::string error = ErrorText<EVDBDatabaseError>([&] { db.Open(); });
    return error == "no error" ? "opened" : error;
}

} // namespace

TEST(TVDBDatabase, DefaultsAreTheVaultSettings)
{
    TVDBDatabase db;
    EXPECT_EQ(db.SessionName(), "Default");
    EXPECT_FALSE(db.InMemory());
    EXPECT_FALSE(db.Exclusive());
    EXPECT_FALSE(db.ReadOnly());
    EXPECT_FALSE(db.CaseInsensitive());
    EXPECT_EQ(db.FormatVersion(), 15);
    EXPECT_EQ(db.Options().MaxSessionCount, 5);
    EXPECT_EQ(db.Options().PageSize, 4096);
    EXPECT_EQ(db.Options().ExtentPageCount, 8);
    EXPECT_EQ(db.Options().RandomSearchRetryCount, 10);
    EXPECT_EQ(db.LockParams().Delay, 1);
    EXPECT_EQ(db.LockParams().RetryCount, 1000);
    EXPECT_EQ(db.CryptoParams().CryptoMode, TVDBCryptoMode::acmCTS);
    EXPECT_EQ(db.CryptoParams().KeySize, 56);
    EXPECT_FALSE(db.CryptoParams().UseInitVector);
    EXPECT_EQ(db.CryptoParams().InitVectorSize, 0);
    EXPECT_EQ(db.BackupParams().CompressionMode, 1);
    EXPECT_FALSE(db.BackupParams().Encrypted);
    EXPECT_EQ(db.BackupParams().BlockSize, 102400);
    EXPECT_FALSE(db.Connected());
}

TEST(TVDBDatabase, OpensAFileWithItsPasswordOnly)
{
    const TTempDir dir;
    const std::string vault = dir.File("ZentaQVB.vdb");
    const std::string notADatabase = dir.File("notes.vdb");
    const std::string empty = dir.File("empty.vdb");
    CreateVaultFile(vault, "Right password");
    {
        std::ofstream(notADatabase, std::ios::binary) << std::string(8192, 'x');
        std::ofstream(empty, std::ios::binary).flush();
    }
    struct Case
    {
        std::string file;
        std::string password;
        std::string error; // empty: opens; else what the message holds after "Database open error\r\n"
    };
    // clang-format off
    const Case cases[] = {
        {vault, "Right password", ""},
        {vault, "Wrong password", "Error opening database file '" + vault + "', invalid encryption key"},
        {vault, "", "Error opening database file '" + vault + "', invalid encryption key"},
        {dir.File("missing.vdb"), "Right password", "does not exists"},
        {notADatabase, "Right password", "signature not found"},
        {empty, "Right password", "Native error: "},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " / " + c.password);
        TVDBDatabase db;
        ConfigureVault(db, c.file);
        db.SetPassword(c.password);
        const std::string error = OpenError(db);
        if (c.error.empty()) {
            EXPECT_EQ(error, "opened");
            EXPECT_TRUE(db.Connected());
            ASSERT_NE(db.Handle(), nullptr);
            EXPECT_TRUE(db.HasPassword());
            db.Close();
        } else {
            EXPECT_EQ(error.rfind("Database open error\r\n", 0), 0U) << error;
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_NE(error.find(" - Native error: "), std::string::npos) << error;
        }
        EXPECT_FALSE(db.Connected());
        EXPECT_EQ(db.Handle(), nullptr);
        EXPECT_FALSE(db.HasPassword()); // wiped at close and after a failed open
    }
    // A refused password leaves the file as it was: the right one still opens it.
    TVDBDatabase again;
    ConfigureVault(again, vault);
    again.SetPassword("Right password");
    EXPECT_EQ(OpenError(again), "opened");
}

TEST(TVDBDatabase, AWidePasswordIsTheSameAsItsCodePageBytes)
{
    const TTempDir dir;
    const std::string vault = dir.File("ZentaQVB.vdb");
    const std::u16string password = u"Grüße \U0001F511 1";
    CreateVaultFile(vault, VDBWideToAnsi(password));
    TVDBDatabase db;
    ConfigureVault(db, vault);
    db.SetPassword(password);
    EXPECT_EQ(OpenError(db), "opened");
    db.Close();
    db.SetPassword(password);
    EXPECT_THROW(db.SetPassword(std::u16string(TVDBDatabase::kMaxPasswordLength + 1, u'a')), EVDBException);
    EXPECT_FALSE(db.HasPassword()); // the old one is gone as well
}

TEST(TVDBDatabase, SessionsOfOneFileShareItUpToTheLimit)
{
    const TTempDir dir;
    const std::string vault = dir.File("ZentaQVB.vdb");
    {
        TVDBDatabase db;
        ConfigureVault(db, vault);
        TVDBDatabaseOptions options = db.Options();
        options.MaxSessionCount = 2;
        db.SetOptions(options);
        db.SetPassword("pw");
        db.CreateDatabase();
    }
    TVDBDatabase first;
    TVDBDatabase second;
    TVDBDatabase third;
    TVDBDatabase* all[] = {&first, &second, &third};
    for (int i = 0; i < 3; ++i) {
        ConfigureVault(*all[i], vault);
        all[i]->SetDatabaseName("DB" + std::to_string(i));
        all[i]->SetPassword("pw");
    }
    first.Open();
    second.SetPassword("bad");
    EXPECT_NE(OpenError(second).find("invalid encryption key"), std::string::npos);
    second.SetPassword("pw");
    second.Open();
    const std::string error = OpenError(third);
    EXPECT_NE(
        error.find("Cannot connect session, maximum number of connections exceeded. MaxSessionCount = 2"),
        std::string::npos)
        << error;
    first.Close();
    third.SetPassword("pw");
    EXPECT_EQ(OpenError(third), "opened");
}

TEST(TVDBDatabase, SettingsChangeOnlyWhileDisconnected)
{
    TVDBDatabase db;
    db.SetInMemory(true);
    EXPECT_EQ(ErrorText<EVDBException>([&] { db.Open(); }), "Database name missing - Native error: 30822");
    db.SetDatabaseName("Mem");
    db.SetPassword("secret");
    std::vector<std::string> events;
    db.BeforeConnect = [&](TVDBDatabase& d) {
        events.push_back("before connect " + std::to_string(d.Connected()));
    };
    db.AfterConnect = [&](TVDBDatabase& d) {
        events.push_back("after connect " + std::to_string(d.Connected()));
    };
    db.BeforeDisconnect = [&](TVDBDatabase& d) {
        events.push_back("before disconnect " + std::to_string(d.Connected()));
    };
    db.AfterDisconnect = [&](TVDBDatabase& d) {
        events.push_back("after disconnect " + std::to_string(d.Connected()));
    };
    db.Open();
    EXPECT_EQ(ErrorText<EVDBException>([&] { db.SetDatabaseFileName("other.vdb"); }),
              "Cannot perform this operation on an open database - Native error: 30820");
    EXPECT_THROW(db.SetPassword("other"), EVDBException);
    EXPECT_TRUE(db.HasPassword());
    db.SetConnected(false);
    EXPECT_FALSE(db.HasPassword());
    db.SetDatabaseFileName("other.vdb");
    EXPECT_EQ(events, (std::vector<std::string>{"before connect 0", "after connect 1", "before disconnect 1",
                                                "after disconnect 0"}));
}

TEST(TVDBDatabase, NewFilesOnlyInTheCurrentFormatVersion)
{
    const TTempDir dir;
    TVDBDatabase db;
    ConfigureVault(db, dir.File("v14.vdb"));
    db.SetFormatVersion(14);
    EXPECT_THROW(db.CreateDatabase(), EVDBException);
    EXPECT_FALSE(fs::exists(dir.File("v14.vdb")));
}

TEST(TVDBDatabase, TableExistsRestoresTheConnectionState)
{
    TVDBDatabase db;
    db.SetDatabaseName("Mem");
    db.SetInMemory(true);
    EXPECT_FALSE(db.TableExists(""));
    EXPECT_FALSE(db.TableExists("DBUpdate"));
    EXPECT_FALSE(db.Connected());
    db.Open();
    TVDBQuery query;
    query.SetDatabaseName("mem");
    query.SetSQL("CREATE TABLE DBUpdate (DU_Release Integer NOT NULL)");
    query.ExecSQL();
    EXPECT_TRUE(db.TableExists("dbupdate"));
    EXPECT_FALSE(db.TableExists("Options"));
    EXPECT_TRUE(db.Connected());
}

TEST(TVDBDatabase, DataSetsFindTheirDatabaseByAliasInAnyCase)
{
    TVDBDatabase db;
    db.SetDatabaseName("VDBDBPW");
    db.SetInMemory(true);
    TVDBQuery query;
    query.SetDatabaseName("vdbDbPw");
    query.SetSQL("CREATE TABLE t (a Integer)");
    query.ExecSQL(); // connects the database
    EXPECT_TRUE(db.Connected());
    query.SetSQL("SELECT * FROM t");
    query.Open();
    EXPECT_EQ(db.UseCount(), 1);
    db.Close(); // closes its datasets
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(db.UseCount(), 0);

    TVDBQuery lost;
    lost.SetDatabaseName("Nowhere");
    lost.SetSQL("SELECT * FROM t");
    try {
        lost.Open();
        FAIL() << "opened without a database";
    } catch (const EVDBException& e) {
        EXPECT_EQ(e.NativeError(), kErrNoActiveSession);
        EXPECT_NE(
            std::string(e.what()).find("Error - active session does not exist. Check DatabaseName, InMemory "
                                       "properties of TVDBQuery / TVDBTable"),
            std::string::npos);
    }
}

TEST(TVDBSession, NamesAreUniqueAndRequired)
{
    EXPECT_THROW(TVDBSession(""), EVDBException);
    TVDBSession second("Second");
    try {
        TVDBSession duplicate("SECOND");
        FAIL() << "duplicate session";
    } catch (const EVDBException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Duplicate session name 'SECOND'", 0), 0U);
    }
    // A database of another session is not found under the default one.
    TVDBDatabase db;
    db.SetDatabaseName("Shared");
    db.SetSessionName("second");
    EXPECT_EQ(TVDBSession::FindDatabase("Second", "SHARED"), &db);
    EXPECT_EQ(TVDBSession::FindDatabase("Default", "Shared"), nullptr);
}

TEST(TVDBDatabase, ReopenedVaultShowsWhatTheFirstOpenWrote)
{
    const TTempDir dir;
    const std::string vault = dir.File("ZentaQVB.vdb");
    CreateVaultFile(vault, "pw");
    TVDBDatabase db;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ConfigureVault(db, vault);
        db.SetPassword("pw");
        db.Open();
        EXPECT_FALSE(db.TableExists("DBUpdate"));
        TVDBQuery query;
        query.SetDatabaseName("vdbdbpw");
        if (attempt == 0) {
            query.SetSQL("CREATE TABLE Options (OP_KEY Char(25) NOT NULL, OP_User Char(50))");
            query.ExecSQL();
            query.SetSQL("INSERT INTO Options (OP_KEY, OP_User) VALUES ('k1', 'O''Neill')");
            query.ExecSQL();
            EXPECT_EQ(query.RowsAffected(), 1);
        }
        query.SetSQL("SELECT * FROM Options WHERE OP_User = ?");
        query.ParamByName("VDB_MS_Param0").SetAsString("O'Neill");
        query.Open();
        ASSERT_EQ(query.RecordCount(), 1);
        EXPECT_EQ(query.FieldByName("OP_KEY").AsString(), "k1");
        db.Close(); // closes the query as well
        EXPECT_FALSE(query.Active());
        EXPECT_FALSE(db.HasPassword());
    }
}
