// The data module over real vault files: the delivered empty vault, the password setting, failures of
// DB_Open, the column widths, quoting, and the login windows over the vault.
#include "app/dmPaWo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include <QFile>
#include <QLineEdit>
#include <QTest>

#include "LoginTestSupport.h"
#include "app/frmLogin2.h"
#include "common/IniFile.h"
#include "common/SecureText.h"
#include "common/commonFunc.h"
#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBFileIOHook.h"
#include "engine/storage/VDBJournal.h"
#include "support/MsgRecorder.h"
#include "support/TempFolder.h"

namespace {

// Exercises the data module against real vault files in a temporary program folder. SetUp gives
// each test its own copy of the delivered vault, so tests may change or damage it freely. Exec and
// Column both run on the module's qryTmp, one statement at a time, while FBoxes records the
// message boxes that LastBox and ExpectOpenFails look at. The tests go from opening, constraints
// and column widths to passwords, damaged files and the login windows; the last one injects I/O
// errors into commits through a file hook.
const QString kDelivered = QStringLiteral(ZENTA_DELIVERED_DIR "/ZentaQVB.vdb");

// NULL and empty text both come out as an empty string; a test that needs the difference has to
// ask with IS NULL.
QString Q(const TVDBField& field)
{
    return field.IsNull() ? QString() : QString::fromStdString(field.AsString());
}

// A program folder with the English language file, a copy of the delivered vault and one data module.
class TdmPaWoTest : public testing::Test
{
protected:
    // Members are destroyed in reverse order, so the data module goes first, while the folder with
    // its vault and the recorder still exist.
    TTempFolder FFolder;
    TMsgRecorder FBoxes;
    TdmPaWo FDM;

    void SetUp() override
    {
        FFolder.CopyLangFile(QStringLiteral("EN"));
        FFolder.Write(QStringLiteral("ZentaPW.ini"), "[GENERAL]\r\nLanguage=EN\r\n");
        ASSERT_TRUE(QFile::copy(kDelivered, Vault()));
        // QFile::copy takes over the permissions of the source. A delivered file that is read-only
        // would give a copy the tests cannot write to.
        QFile(Vault()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        FDM.sLangFile = FFolder.File(QStringLiteral("ZentaPW_EN.lng"));
    }

    [[nodiscard]] QString Vault() const { return FFolder.File(QStringLiteral("ZentaQVB.vdb")); }
    // Stores the text as given, so a test can also set a damaged value. It takes effect at the
    // next DB_Open.
    void SetSetting(const QString& encoded) const
    {
        TIniFile ini(FFolder.File(QStringLiteral("ZentaPW.ini")));
        ini.WriteString(QStringLiteral("DATABASE"), QStringLiteral("VaultPassword"), encoded);
        ini.UpdateFile();
    }
    // Returns the number of rows changed, so a test can tell an insert that worked from a
    // statement that touched nothing.
    std::int64_t Exec(const QString& sql)
    {
        TdmPaWo::ExecSQL(FDM.qryTmp, sql);
        return FDM.qryTmp.RowsAffected();
    }
    // The first column of every row.
    std::vector<QString> Column(const QString& sql)
    {
        // The values are copied out and the query is closed at the end, which leaves qryTmp free
        // for the next statement.
        TdmPaWo::OpenSQL(FDM.qryTmp, sql);
        std::vector<QString> values;
        for (FDM.qryTmp.First(); !FDM.qryTmp.Eof(); FDM.qryTmp.Next()) {
            values.push_back(Q(FDM.qryTmp.Fields(0)));
        }
        FDM.qryTmp.Close();
        return values;
    }
    [[nodiscard]] QString LastBox() const
    {
        return FBoxes.Calls.empty() ? QString() : FBoxes.Calls.back().text;
    }
    // DB_Open failed with the report of the data module and the engine's message; no password is held.
    void ExpectOpenFails(const QString& engineMessage)
    {
        // Boxes of earlier steps go first, so that the single box counted below comes from this
        // call.
        FBoxes.Calls.clear();
        EXPECT_FALSE(FDM.DB_Open(FFolder.Path()));
        EXPECT_FALSE(FDM.IsOpen());
        // A failed open has to drop the password too; otherwise a later query could open the vault
        // with it.
        EXPECT_FALSE(FDM.dbPW.HasPassword());
        // Guards the access to the first box. ASSERT leaves only this helper, so the calling test
        // goes on after a failure.
        ASSERT_EQ(FBoxes.Calls.size(), 1u);
        EXPECT_EQ(FBoxes.Calls[0].kind, TMsgKind::mkErrorReport);
        const QString head =
            QStringLiteral("Funktion: dmPaWo.DB_Open\r\nAn error occurred while accessing the "
                           "database:\r\n");
        EXPECT_TRUE(LastBox().startsWith(head)) << LastBox().toStdString();
        EXPECT_TRUE(LastBox().contains(engineMessage)) << LastBox().toStdString();
    }
};

TEST_F(TdmPaWoTest, DeliveredVaultOpensEmptyWithTheOlderOptionsForm)
{
    ASSERT_TRUE(FDM.DB_Open(FFolder.Path())) << LastBox().toStdString();
    EXPECT_TRUE(FDM.IsOpen());
    // The password is held while the vault is open and must be gone after DB_Close, as checked at
    // the end.
    EXPECT_TRUE(FDM.dbPW.HasPassword());
    EXPECT_EQ(FDM.dbPW.DatabaseName(), "VDBDBPW");
    EXPECT_EQ(FDM.dbPW.CryptoParams().CryptoAlgorithm, TVDBCryptoAlgorithm::craRijndael_256);
    for (const char* table : {"PW", "Category", "Options"}) {
        EXPECT_TRUE(Column(QStringLiteral("SELECT * FROM ") + table).empty()) << table;
    }
    EXPECT_FALSE(FDM.dbPW.TableExists("DBUpdate"));
    // The columns of database update 200 come at the first start, not with the file.
    EXPECT_THROW(Column(QStringLiteral("SELECT OP_OutlookMail FROM Options")), EVDBException);
    EXPECT_TRUE(FDM.DB_Close());
    EXPECT_FALSE(FDM.IsOpen());
    EXPECT_FALSE(FDM.dbPW.HasPassword());
    EXPECT_TRUE(FBoxes.Calls.empty());
}

TEST_F(TdmPaWoTest, RequiredColumnsKeysAndTheNullableCategoryOfAnEntry)
{
    ASSERT_TRUE(FDM.DB_Open(FFolder.Path()));
    EXPECT_EQ(Exec("INSERT INTO PW (PW_KEY, OP_KEY, CA_KEY, PW_Desc) VALUES ('k1', 'u1', '', 'no category')"),
              1);
    // The row was inserted with an empty literal and is found with IS NULL, so the engine stores
    // empty text as NULL here.
    EXPECT_EQ(Column("SELECT PW_KEY FROM PW WHERE CA_KEY IS NULL"), std::vector<QString>{"k1"});
    EXPECT_EQ(Exec("UPDATE PW SET CA_KEY = NULL WHERE PW_KEY = 'k1'"), 1);
    // The first statement depends on the row k1 inserted above, the last on the user Anna inserted
    // below.
    const char* refused[] = {
        "INSERT INTO PW (PW_KEY, OP_KEY) VALUES ('k1', 'u1')",         // IDX_PRIMARY
        "INSERT INTO PW (OP_KEY) VALUES ('u1')",                       // PW_KEY required
        "INSERT INTO PW (PW_KEY) VALUES ('k2')",                       // OP_KEY required
        "INSERT INTO Category (CA_Name) VALUES ('x')",                 // CA_KEY required
        "INSERT INTO Options (OP_User) VALUES ('x')",                  // OP_KEY required
        "INSERT INTO Options (OP_KEY, OP_User) VALUES ('u2', 'Anna')", // OP_User unique (after the next)
    };
    // Has to run before the loop. The last refused statement brings a new key, u2, so only the
    // repeated name can be the reason for its refusal.
    EXPECT_EQ(Exec("INSERT INTO Options (OP_KEY, OP_User) VALUES ('u1', 'Anna')"), 1);
    for (const char* sql : refused) {
        EXPECT_ANY_THROW(Exec(QString::fromLatin1(sql))) << sql;
    }
    // Names differing in case are different users, as the login's equality sees them.
    EXPECT_EQ(Exec("INSERT INTO Options (OP_KEY, OP_User) VALUES ('u3', 'anna')"), 1);
    EXPECT_EQ(Column("SELECT OP_KEY FROM Options WHERE OP_User = 'anna'"), std::vector<QString>{"u3"});
    // Still only k1: no refused insert left a row in PW.
    EXPECT_EQ(Column("SELECT COUNT(*) FROM PW")[0], "1");
}

// Every text column holds its number of characters of any script; keys of non-Latin names fit.
TEST_F(TdmPaWoTest, TextColumnsHoldTheirLengthInCharacters)
{
    ASSERT_TRUE(FDM.DB_Open(FFolder.Path()));
    struct TCase
    {
        const char* table;
        const char* column;
        // Counted in UTF-16 units, as QString::size does; the emoji of the sample takes two.
        int length;
    };
    const TCase cases[] = {
        {"PW", "PW_Desc", 100},         {"PW", "PW_Username", 50},    {"PW", "PW_Desc2", 100},
        {"PW", "PW_URL1", 120},         {"PW", "PW_URL2", 120},       {"PW", "PW_Mail1", 80},
        {"PW", "PW_Mail2", 80},         {"PW", "PW_Attach1", 255},    {"PW", "PW_Attach2", 255},
        {"PW", "PW_Text", 5000},        {"PW", "CA_KEY", 25},         {"Category", "CA_Name", 50},
        {"Category", "OP_KEY", 25},     {"Options", "OP_User", 50},   {"Options", "OP_Skin", 100},
        {"Options", "OP_SkinDir", 255}, {"Options", "OP_QryCat", 25}, {"Options", "OP_EBK", 255},
    };
    // Mixes characters of two, three and four bytes in UTF-8, so a column measured in bytes would
    // cut the text long before its length.
    const QString greek = QStringLiteral("Ωμέγα€ß😀");
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.column);
        QString text;
        while (text.size() < c.length) {
            // Adds one UTF-16 unit per round and wraps round the sample by the modulo. The two
            // halves of the emoji come in successive rounds and join up again.
            text += greek.mid(text.size() % greek.size(), 1);
        }
        text.truncate(c.length);
        // The text can end in the middle of the emoji. The sample has 9 units; for a length of 80
        // the last index is 79, and 79 modulo 9 is 7, the emoji's first half. A lone half does not
        // survive the conversion to UTF-8, so a plain letter takes its place.
        if (text.back().isHighSurrogate()) {
            text.back() = QLatin1Char('x');
        }
        const QString key = QStringLiteral("k%1").arg(++n);
        const QString table = QString::fromLatin1(c.table);
        const QString keyColumn = table == "PW" ? "PW_KEY" : table == "Category" ? "CA_KEY" : "OP_KEY";
        // PW needs its owner; OP_User is unique, so each Options row gets its own.
        const QString extra = table == "PW"                                              ? ", OP_KEY"
                              : table == "Options" && c.column != std::string("OP_User") ? ", OP_User"
                                                                                         : "";
        // Must match extra in number and order. For Options the row's own key doubles as the user
        // name, which keeps OP_User unique from case to case.
        const QString extraValue = extra.isEmpty() ? "" : table == "PW" ? ", 'u'" : ", " + cf_QuotedStr(key);
        const QString column = QString::fromLatin1(c.column);
        // A column already in the statement as key or owner must not be named a second time.
        if (column == keyColumn || (table == "PW" && column == "OP_KEY")) {
            continue;
        }
        ASSERT_EQ(Exec("INSERT INTO " + table + " (" + keyColumn + extra + ", " + column + ") VALUES (" +
                       cf_QuotedStr(key) + extraValue + ", " + cf_QuotedStr(text) + ")"),
                  1);
        const std::vector<QString> read =
            Column("SELECT " + column + " FROM " + table + " WHERE " + keyColumn + " = " + cf_QuotedStr(key));
        ASSERT_EQ(read.size(), 1u);
        // Compared as UTF-8 strings, which the test output shows readably when they differ.
        EXPECT_EQ(read[0].toStdString(), text.toStdString());
    }
    // The longest record key of a Greek user name fits every key column.
    const QString name = QStringLiteral("Ελευθερία Παπαδοπούλου");
    // Month to second use two full digits and the milliseconds three, so no part of the time comes
    // out short.
    const QString userKey = cf_GetNewKeyAt(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 987)), name, "");
    // Makes sure the key is long enough to mean something: the key columns in the table above are
    // tried with 25 characters.
    EXPECT_GE(userKey.size(), 20);
    EXPECT_EQ(Exec("INSERT INTO Options (OP_KEY, OP_User) VALUES (" + cf_QuotedStr(userKey) + ", " +
                   cf_QuotedStr(name) + ")"),
              1);
    EXPECT_EQ(Exec("INSERT INTO PW (PW_KEY, OP_KEY, CA_KEY) VALUES (" + cf_QuotedStr(userKey) + ", " +
                   cf_QuotedStr(userKey) + ", " + cf_QuotedStr(userKey) + ")"),
              1);
    EXPECT_EQ(Column("SELECT OP_KEY FROM Options WHERE OP_User = " + cf_QuotedStr(name)),
              std::vector<QString>{userKey});
    EXPECT_EQ(Column("SELECT CA_KEY FROM PW WHERE OP_KEY = " + cf_QuotedStr(userKey)),
              std::vector<QString>{userKey});
    // Encoded values of a 50-character password of any script fit the encoded columns.
    QString password;
    // Each round adds two characters, so 25 rounds give exactly 50, which are 125 bytes in UTF-8.
    while (password.size() < 50) {
        password += QStringLiteral("ω€");
    }
    const QString encoded = cf_Encode64(password);
    for (const char* column : {"PW_PW", "PW_PIN", "PW_PUK", "PW_PUK2"}) {
        const QString where = " WHERE PW_KEY = " + cf_QuotedStr(userKey);
        EXPECT_EQ(Exec(QStringLiteral("UPDATE PW SET %1 = %2").arg(column, cf_QuotedStr(encoded)) + where),
                  1);
        // Compared after decoding, so an encoded value cut off by its column would be noticed.
        EXPECT_EQ(cf_Decode64(Column(QStringLiteral("SELECT %1 FROM PW").arg(column) + where)[0]), password);
    }
}

TEST_F(TdmPaWoTest, QuotedTextsRoundTripThroughInsertAndSelect)
{
    ASSERT_TRUE(FDM.DB_Open(FFolder.Path()));
    // Quotes, backslashes, line ends, parameter signs and pieces of SQL: each would be changed, or
    // would end its literal early, if quoting or parsing took it for more than text.
    const QString texts[] = {
        QStringLiteral("O'Neill"),
        QStringLiteral("''"),
        QStringLiteral("a\\b\\\\'c\\"),
        QStringLiteral("line1\r\nline2\nline3\t"),
        QStringLiteral("x'); DELETE FROM PW; --"),
        QStringLiteral("' OR '1'='1"),
        QStringLiteral("Jürgen Groß – Ελένη 😀 \"quoted\""),
        QStringLiteral(":param ? %s"),
    };
    int n = 0;
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QString key = cf_QuotedStr(QStringLiteral("k%1").arg(++n));
        ASSERT_EQ(Exec("INSERT INTO PW (PW_KEY, OP_KEY, PW_Desc, PW_Text) VALUES (" + key + ", 'u', " +
                       cf_QuotedStr(text) + ", " + cf_QuotedStr(text) + ")"),
                  1);
        // The text is used in the condition too. If the one with OR got out of its literal, the
        // condition would hold for the rows inserted before it as well, and the list would have
        // more than one entry.
        EXPECT_EQ(Column("SELECT PW_Desc FROM PW WHERE PW_Desc = " + cf_QuotedStr(text)),
                  std::vector<QString>{text});
        EXPECT_EQ(Column("SELECT PW_Text FROM PW WHERE PW_KEY = " + key), std::vector<QString>{text});
    }
    // All inserts are still there, so the DELETE inside one of the texts was stored and not run.
    EXPECT_EQ(Column("SELECT COUNT(*) FROM PW")[0], QString::number(n));
}

TEST_F(TdmPaWoTest, OpeningTwiceSeesTheRowsOfTheFirstOpen)
{
    ASSERT_TRUE(FDM.DB_Open(FFolder.Path()));
    // The persistent fields of the category queries hold the longest key and name of any script.
    const QString key = QStringLiteral("46381123456789_Ελευθερία");
    // 48 letters and an emoji of two units make 50, the full length of CA_Name.
    const QString bank = QString(48, QChar(0x03A9)) + QStringLiteral("😀");
    EXPECT_EQ(Exec("INSERT INTO Category (CA_KEY, CA_Name, OP_KEY) VALUES (" + cf_QuotedStr(key) + ", " +
                   cf_QuotedStr(bank) + ", 'u')"),
              1);
    TdmPaWo::OpenSQL(FDM.qryCat, "SELECT CA_KEY, CA_Name, CA_Created, CA_CP FROM Category");
    // Opening an open vault succeeds, but it closes the queries: qryCat has to be opened again
    // before its rows can be read.
    ASSERT_TRUE(FDM.DB_Open(FFolder.Path()));
    EXPECT_FALSE(FDM.qryCat.Active());
    TdmPaWo::OpenSQL(FDM.qryCat, "SELECT CA_KEY, CA_Name, CA_Created, CA_CP FROM Category");
    EXPECT_EQ(FDM.qryCat.RecordCount(), 1);
    EXPECT_EQ(Q(FDM.qryCat.FieldByName("CA_Name")), bank);
    EXPECT_EQ(Q(FDM.qryCat.FieldByName("CA_KEY")), key);
    // qryCat2 has fields of its own, so their width needs its own check.
    TdmPaWo::OpenSQL(FDM.qryCat2, "SELECT CA_KEY, CA_Name, CA_Created FROM Category");
    EXPECT_EQ(Q(FDM.qryCat2.FieldByName("CA_Name")), bank);
    EXPECT_TRUE(FDM.DB_Close());
    EXPECT_FALSE(FDM.qryCat.Active());
    EXPECT_FALSE(FDM.dbPW.HasPassword());
    EXPECT_TRUE(FDM.DB_Close()); // closing a closed vault is no failure
    // Without DB_Open there is no password: a query cannot reopen the vault behind its back.
    EXPECT_ANY_THROW(TdmPaWo::OpenSQL(FDM.qryTmp, "SELECT * FROM PW"));
    // The refused query must not have brought a password back either.
    EXPECT_FALSE(FDM.dbPW.HasPassword());
    EXPECT_TRUE(FBoxes.Calls.empty());
}

// The vault password comes from DATABASE/VaultPassword (cf_Encode64 text); the default applies only when
// the key is missing.
TEST_F(TdmPaWoTest, PasswordSettingOpensAVaultMadeWithAnotherPassword)
{
    const QString other = cf_Encode64(QStringLiteral("An0ther-Vault!"));
    ASSERT_TRUE(QFile::remove(Vault()));
    CreateVaultFile(Vault(), other);
    // There is no setting yet, so DB_Open tries the default password, which does not fit the vault
    // just made.
    ExpectOpenFails(QStringLiteral("Database open error"));
    SetSetting(other);
    ASSERT_TRUE(FDM.DB_Open(FFolder.Path())) << LastBox().toStdString();
    EXPECT_TRUE(Column("SELECT * FROM Options").empty());
    FDM.DB_Close();
    // The reverse case: the default stands in the setting, while the vault still needs the other
    // password.
    SetSetting(VaultPasswordDefault());
    ExpectOpenFails(QStringLiteral("Database open error"));
    // A damaged setting is reported without the password in it.
    SetSetting(QStringLiteral("Qn'0"));
    ExpectOpenFails(QStringLiteral("Invalid encoded text"));
    SetSetting(QString());
    ExpectOpenFails(QStringLiteral("Database open error"));
    for (const auto& call : FBoxes.Calls) {
        EXPECT_FALSE(call.text.contains(QStringLiteral("An0ther"))) << call.text.toStdString();
    }
}

TEST_F(TdmPaWoTest, MissingAndDamagedVaultsFailWithTheEnginesMessage)
{
    // Renamed rather than removed, because the good bytes are read back from it below.
    ASSERT_TRUE(QFile::rename(Vault(), Vault() + ".bak"));
    ExpectOpenFails(QStringLiteral("Database open error"));
    const QByteArray good = FFolder.Read("ZentaQVB.vdb.bak");
    // The changes below reach into the first 64 bytes and one variant keeps only 100, so the file
    // has to be clearly larger than both.
    ASSERT_GT(good.size(), 8192);
    QByteArray damaged = good;
    for (int i = 0; i < 64; ++i) {
        // XOR with a value other than zero changes each of the 64 bytes, whatever it held before.
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    }
    // A damaged start, a file cut short, zeros in the right size, and a text far too short for a
    // vault.
    const QByteArray variants[] = {damaged, good.left(100), QByteArray(good.size(), '\0'), "not a vault"};
    for (const QByteArray& bytes : variants) {
        FFolder.Write("ZentaQVB.vdb", bytes);
        ExpectOpenFails(QStringLiteral("Database open error"));
        EXPECT_EQ(FFolder.Read("ZentaQVB.vdb"), bytes); // a failed open writes nothing
    }
    FFolder.Write("ZentaQVB.vdb", good);
    // The same bytes open again with the same data module, so the failures came from the file
    // contents and left nothing behind that blocks a later open.
    EXPECT_TRUE(FDM.DB_Open(FFolder.Path()));
}

// The login windows over the data module and a copy of the delivered vault.
TEST_F(TdmPaWoTest, LoginRegistrationUpgradeAndOwnRowsOverTheVault)
{
    const QString path = FFolder.Path();
    // RunLoginWindow returns the user's key, or an empty text when the window refused. Name and
    // password carry an apostrophe, Greek letters and a leading blank, so quoting and trimming are
    // tested on the way.
    const QString anna = RunLoginWindow(path, FDM, TLoginMode::mRegister, "O'Neill Ελένη", " pw 1", " pw 1");
    ASSERT_FALSE(anna.isEmpty()) << LastBox().toStdString();
    EXPECT_TRUE(FDM.IsOpen());
    EXPECT_EQ(RunLoginWindow(path, FDM, TLoginMode::mLogin, "O'Neill Ελένη", " pw 1"), anna);
    EXPECT_EQ(RunLoginWindow(path, FDM, TLoginMode::mLogin, "O'Neill Ελένη", "pw 1"), ""); // blanks count
    EXPECT_TRUE(LastBox().startsWith("Found 0 matching")) << LastBox().toStdString();
    // Registering a name already taken must add exactly one box and no row; the counts before and
    // after show both.
    const std::size_t boxes = FBoxes.Calls.size();
    EXPECT_EQ(RunLoginWindow(path, FDM, TLoginMode::mRegister, "O'Neill Ελένη", "x", "x"), "");
    EXPECT_EQ(FBoxes.Calls.size(), boxes + 1);
    EXPECT_EQ(FBoxes.Calls.back().kind, TMsgKind::mkError);
    EXPECT_EQ(Column("SELECT COUNT(*) FROM Options")[0], "1");

    // A row of an earlier release holds the encoded master password; a right login upgrades it.
    const QString bob = QStringLiteral("4638175_Bob");
    // Written straight into the table, because the registration window stores the newer verifier
    // form.
    Exec("INSERT INTO Options (OP_KEY, OP_User, OP_MPW) VALUES ('" + bob + "', 'Bob', " +
         cf_QuotedStr(cf_Encode64("old pw")) + ")");
    EXPECT_EQ(RunLoginWindow(path, FDM, TLoginMode::mLogin, "Bob", "wrong"), "");
    // A refused login must leave the old value as it is; only the right password may replace it.
    EXPECT_EQ(Column("SELECT OP_MPW FROM Options WHERE OP_KEY = '" + bob + "'")[0], cf_Encode64("old pw"));
    EXPECT_EQ(RunLoginWindow(path, FDM, TLoginMode::mLogin, "Bob", "old pw"), bob);
    const QString upgraded = Column("SELECT OP_MPW FROM Options WHERE OP_KEY = '" + bob + "'")[0];
    EXPECT_TRUE(upgraded.startsWith(QLatin1Char(kMPWVerifierMarker))) << upgraded.toStdString();
    EXPECT_TRUE(cf_CheckMPW(upgraded, TSecureText::FromString("old pw")));
    // This second login is checked against the stored verifier, no longer against the encoded
    // password.
    EXPECT_EQ(RunLoginWindow(path, FDM, TLoginMode::mLogin, "Bob", "old pw"), bob);

    // Each user's statements carry the user's key and see only that user's rows.
    for (const QString& user : {anna, bob}) {
        // Two rows for the first user and one for the second, so a query that mixed up the users
        // could not give either of the expected lists. The description holds the owner's key for
        // the comparison.
        for (int i = 0; i < (user == anna ? 2 : 1); ++i) {
            Exec("INSERT INTO PW (PW_KEY, OP_KEY, PW_Desc) VALUES (" +
                 cf_QuotedStr(user + QString::number(i)) + ", " + cf_QuotedStr(user) + ", " +
                 cf_QuotedStr(user) + ")");
        }
    }
    EXPECT_EQ(Column("SELECT PW_Desc FROM PW WHERE OP_KEY = " + cf_QuotedStr(anna)),
              (std::vector<QString>{anna, anna}));
    EXPECT_EQ(Column("SELECT PW_Desc FROM PW WHERE OP_KEY = " + cf_QuotedStr(bob)),
              std::vector<QString>{bob});

    // Reopened as at the next program start, the users are there.
    EXPECT_TRUE(FDM.DB_Close());
    // The vault is closed at this point; the login window opens it through the data module.
    EXPECT_EQ(RunLoginWindow(path, FDM, TLoginMode::mLogin, "O'Neill Ελένη", " pw 1"), anna);
}

TEST_F(TdmPaWoTest, ReloginWindowOverTheVault)
{
    const QString path = FFolder.Path();
    ASSERT_FALSE(RunLoginWindow(path, FDM, TLoginMode::mRegister, "Anna", "secret", "secret").isEmpty());
    // Makes "other" a valid password, though not Anna's. The first relogin below must fail because
    // it belongs to a different user.
    ASSERT_FALSE(RunLoginWindow(path, FDM, TLoginMode::mRegister, "Other", "other", "other").isEmpty());
    const auto relogin = [&](const QString& password) {
        TfLogin2 window(QStringLiteral("EN"), FDM.sLangFile, QStringLiteral("Anna"), FDM);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* edit = window.findChild<QLineEdit*>(QStringLiteral("sedtMPW"));
        edit->setText(password);
        QTest::keyClick(edit, Qt::Key_Return);
        // The window closes after a wrong password as well, so only bOK tells the two outcomes
        // apart.
        EXPECT_FALSE(window.isVisible());
        return window.bOK;
    };
    EXPECT_FALSE(relogin("other"));
    EXPECT_EQ(LastBox(), "The master password is wrong.");
    EXPECT_TRUE(relogin("secret"));
    // The password check must leave the shared query closed, with no user row still open in it.
    EXPECT_FALSE(FDM.qryTmp.Active());
}

} // namespace

namespace {

// Fails one call of a commit of the vault: the first journal write or flush, the first write of the
// database while its journal exists (its pages), or the database's flush.
class TCommitFault : public TVDBFileIOHook
{
public:
    enum class TAt : std::uint8_t
    {
        JournalWrite,
        JournalFlush,
        PageWrite,
        DatabaseFlush
    };
    // Registers itself as the file hook, and the destructor takes it out again, so the enclosing
    // block decides which statements can fail.
    TCommitFault(TAt at, int err) : FAt(at), FErr(err) { VDBSetFileIOHook(this); }
    ~TCommitFault() override { VDBSetFileIOHook(nullptr); }
    // Not copyable: the destructor of a copy would remove the hook while the first object still
    // counts on it.
    TCommitFault(const TCommitFault&) = delete;
    TCommitFault& operator=(const TCommitFault&) = delete;
    // Zero lets the call go ahead; any other value is the error number it fails with. The journal
    // is told from the database by the suffix of the file name.
    int BeforeIO(TVDBFileIOKind kind, const std::string& fileName) override
    {
        const bool journal = fileName.ends_with(TVDBJournal::kSuffix);
        const bool write = kind == TVDBFileIOKind::fioWrite;
        const bool flush = kind == TVDBFileIOKind::fioFlush;
        bool hit = false;
        switch (FAt) {
        case TAt::JournalWrite:
            hit = journal && write;
            break;
        case TAt::JournalFlush:
            hit = journal && flush;
            break;
        case TAt::PageWrite:
            // An existing journal is the sign of a running commit. Writes to the database at other
            // times pass, and the fault waits for the pages.
            hit = !journal && write && std::filesystem::exists(TVDBJournal::NameFor(fileName));
            break;
        case TAt::DatabaseFlush:
            hit = !journal && flush && std::filesystem::exists(TVDBJournal::NameFor(fileName));
            break;
        }
        // Fails a single call. Whatever the engine does to recover from it then runs undisturbed.
        if (!hit || FDone) {
            return 0;
        }
        FDone = true;
        return FErr;
    }
    // Public so that the test can see whether the fault was reached.
    bool FDone = false;

private:
    TAt FAt;
    int FErr;
};

} // namespace

// A write that fails in any step of its commit reaches the caller of ExecSQL as the engine's error with the
// system's message; after reopening the vault the row is not there, and the vault takes changes again.
TEST_F(TdmPaWoTest, AFailedCommitIsNeverReportedAsSuccessAndLeavesNoRow)
{
    using TAt = TCommitFault::TAt;
    // Writes fail with ENOSPC and flushes with EIO, so the message check also shows that the code
    // handed in gets through, not one fixed text.
    const struct
    {
        const char* Name;
        TAt At;
        int Err;
    } cases[] = {
        {"journal write, disk full", TAt::JournalWrite, ENOSPC},
        {"journal flush, I/O error", TAt::JournalFlush, EIO},
        {"page write, disk full", TAt::PageWrite, ENOSPC},
        {"database flush, I/O error", TAt::DatabaseFlush, EIO},
    };
    ASSERT_TRUE(FDM.DB_Open(FFolder.Path()));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The quotes are part of the value, so it goes into the statements as a finished literal.
        const QString key = QStringLiteral("'fail%1'").arg(++n);
        {
            // The inner block ends the fault before the vault is closed and opened again; those
            // steps must meet no error.
            TCommitFault fault(c.At, c.Err);
            try {
                Exec("INSERT INTO PW (PW_KEY, OP_KEY, PW_Desc) VALUES (" + key + ", 'u', 'lost')");
                // Not fatal, so the remaining cases still run.
                ADD_FAILURE() << "the insert reported success";
            } catch (const std::runtime_error& e) {
                // The wording of an error number differs between systems, so the expected text is
                // asked for here and not written out.
                EXPECT_NE(std::string(e.what()).find(std::error_code(c.Err, std::generic_category()).message()),
                          std::string::npos)
                    << e.what();
                EXPECT_NE(std::string(e.what()).find(" - Native error: "), std::string::npos) << e.what();
            }
            // Ties the error to the injected fault; without it, an insert refused for another
            // reason could be taken for a hit.
            EXPECT_TRUE(fault.FDone);
        }
        // Closing and reopening makes the next query read what is really in the file, not what the
        // engine still had in memory.
        ASSERT_TRUE(FDM.DB_Close());
        ASSERT_TRUE(FDM.DB_Open(FFolder.Path())) << LastBox().toStdString();
        EXPECT_TRUE(Column("SELECT PW_KEY FROM PW WHERE PW_KEY = " + key).empty());
        EXPECT_EQ(Exec("INSERT INTO PW (PW_KEY, OP_KEY, PW_Desc) VALUES ('kept" + QString::number(n) +
                       "', 'u', 'kept')"),
                  1);
    }
    // One kept row for each of the four cases and none of the lost ones, counted after the last
    // reopening.
    EXPECT_EQ(Column("SELECT COUNT(*) FROM PW")[0], QString::number(n));
}
