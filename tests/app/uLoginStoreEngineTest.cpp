// The login window over the engine's SQL: the store's statements run on an in-memory Options table, as
// the data module will run them on qryTmp.
#include <gtest/gtest.h>

#include "LoginTestSupport.h"
#include "app/uLoginStore.h"
#include "common/SecureText.h"
#include "common/commonFunc.h"
#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLocalSQLProcessor.h"
#include "engine/sql/VDBMemoryTable.h"
#include "engine/sql/VDBVariant.h"
#include "support/MsgRecorder.h"
#include "support/TempFolder.h"

namespace {

// Runs the login window against SQL statements that really execute, so quoting, column widths and
// row counts are tested together. The store creates an Options table in an in-memory database and
// passes each login statement to the engine's local processor. Exec serves statements where the
// number of rows matters, and Query reads rows back as text. The test registers awkward names,
// logs them in again, tries refused names, and ends with a row whose password is still in encoded
// form. Its steps share one store, so later checks rely on rows written earlier.
class TEngineLoginStore : public ILoginStore
{
public:
    TEngineLoginStore()
    {
        Exec("CREATE TABLE Options (OP_KEY Char(25) NOT NULL, OP_User Char(50), OP_MPW Char(128), "
             "OP_WindowMax Boolean, OP_WindowTop Integer, OP_WindowLeft Integer, OP_WindowWidth Integer, "
             "OP_WindowHeight Integer, OP_Skin Char(50), OP_SkinDir Char(255), OP_Splitter1Left Integer, "
             "OP_CatSortIdx Integer, OP_Timer Integer, OP_MPWCopyShow Boolean, OP_QrySortCatI Integer, "
             "OP_QrySortI Integer, OP_QryAscCat Boolean, OP_QryAsc Boolean, PRIMARY KEY (OP_KEY))");
    }
    bool OpenVault(const QString&) override { return true; }
    std::vector<TLoginRow> FindUser(const QString& userName) override
    {
        std::vector<TLoginRow> rows;
        for (const std::vector<std::string>& row : Query(LoginSQLFindUser(userName))) {
            rows.push_back({QString::fromStdString(row[0]), QString::fromStdString(row[1])});
        }
        return rows;
    }
    void InsertUser(const TNewUser& user) override { Exec(LoginSQLInsertUser(user)); }
    void UpdateMPW(const QString& key, const QString& verifier) override
    {
        // Exactly one row must change: 0 would mean the key read by FindUser no longer matches,
        // and more than 1 that other users' passwords were overwritten.
        EXPECT_EQ(Exec(LoginSQLUpdateMPW(key, verifier)), 1);
    }

    std::int64_t Exec(const QString& sql) { return FProcessor.ExecSQL(sql.toStdString()).RowsAffected; }
    // Only for statements that yield a result set, as Result is dereferenced without a check. A
    // NULL field comes back as an empty string, so callers cannot tell the two apart.
    std::vector<std::vector<std::string>> Query(const QString& sql)
    {
        TVDBExecResult result = FProcessor.ExecSQL(sql.toStdString());
        std::vector<std::vector<std::string>> rows;
        TVDBResultSet& set = *result.Result;
        for (set.Cursor().First(); !set.Cursor().Eof(); set.Cursor().Next()) {
            std::vector<std::string> row;
            for (int i = 0; i < set.FieldCount(); ++i) {
                const TVDBVariant& value = set.GetFieldValue(i);
                row.push_back(value.IsNull() ? std::string() : value.GetAsString());
            }
            rows.push_back(row);
        }
        return rows;
    }

private:
    // Declared before the processor, which refers to it: members are built in this order and
    // destroyed in reverse.
    TVDBMemoryDatabase FDatabase;
    TVDBLocalSQLProcessor FProcessor{FDatabase};
};

TEST(LoginOverEngineSQL, RegisterLogInUpgradeAndHostileNames)
{
    TTempFolder folder;
    TMsgRecorder boxes;
    TEngineLoginStore store;
    // Quotes, a statement separator with a comment, an always-true condition and non-ASCII
    // letters: each must reach the table as plain data.
    const QString hostile[] = {QStringLiteral("O'Neill"), QStringLiteral("x'; DELETE FROM Options; --"),
                               QStringLiteral("' OR '1'='1"), QStringLiteral("Jürgen Groß"),
                               QStringLiteral("Ελένη")};
    std::vector<QString> keys;
    for (const QString& name : hostile) {
        SCOPED_TRACE(name.toStdString());
        keys.push_back(
            RunLoginWindow(folder.Path(), store, TLoginMode::mRegister, name, name + "!", name + "!"));
        // Fatal, because the next loop compares every login with its entry in keys.
        ASSERT_FALSE(keys.back().isEmpty())
            << (boxes.Calls.empty() ? "" : boxes.Calls.back().text.toStdString());
    }
    for (std::size_t i = 0; i < std::size(hostile); ++i) {
        SCOPED_TRACE(hostile[i].toStdString());
        EXPECT_EQ(RunLoginWindow(folder.Path(), store, TLoginMode::mLogin, hostile[i], hostile[i] + "!"),
                  keys[i]);
        EXPECT_EQ(RunLoginWindow(folder.Path(), store, TLoginMode::mRegister, hostile[i], "pw", "pw"), "");
    }
    // Pasted unquoted, the third name would give OP_User = '' OR '1'='1' and match every row, so
    // O'Neill's password might then be accepted.
    EXPECT_EQ(RunLoginWindow(folder.Path(), store, TLoginMode::mLogin, hostile[2], hostile[0] + "!"), "");
    // Still five rows: the DELETE inside the second name did not run, and the repeated
    // registrations added nothing.
    EXPECT_EQ(store.Query("SELECT OP_User FROM Options").size(), std::size(hostile));
    // The session gets the key as the vault keeps it, also where the column keeps fewer characters.
    EXPECT_EQ(store.FindUser(hostile[4]).at(0).sKey, keys[4]);

    // A name the column cannot hold whole is refused, not registered under a name nobody can type.
    const QString tooLong = QString(40, QChar(u'λ'));
    // The 40 letters would fit Char(50) if characters counted, but each λ takes two bytes in
    // UTF-8, which makes 80.
    EXPECT_EQ(RunLoginWindow(folder.Path(), store, TLoginMode::mRegister, tooLong, "pw", "pw"), "");
    EXPECT_EQ(boxes.Calls.back().kind, TMsgKind::mkErrorReport);
    EXPECT_TRUE(boxes.Calls.back().text.startsWith("Funktion: fLogin._Register\r\n"));

    // A row of an earlier release: the right password replaces its encoded form by a verifier.
    store.Exec("INSERT INTO Options (OP_KEY, OP_User, OP_MPW) VALUES ('46381_Old', 'Old', " +
               cf_QuotedStr(cf_Encode64("Alt")) + ")");
    EXPECT_EQ(RunLoginWindow(folder.Path(), store, TLoginMode::mLogin, "Old", "alt"), "");
    // The failed login with "alt" must leave the encoded form alone; only a correct password may
    // replace it.
    EXPECT_EQ(store.FindUser("Old").at(0).sMPW, cf_Encode64("Alt"));
    EXPECT_EQ(RunLoginWindow(folder.Path(), store, TLoginMode::mLogin, "Old", "Alt"), "46381_Old");
    const QString upgraded = store.FindUser("Old").at(0).sMPW;
    EXPECT_TRUE(upgraded.startsWith(QChar(kMPWVerifierMarker))) << upgraded.toStdString();
    EXPECT_TRUE(cf_CheckMPW(upgraded, TSecureText::FromString("Alt")));
    // This second login is checked against the new verifier, no longer against the encoded form.
    EXPECT_EQ(RunLoginWindow(folder.Path(), store, TLoginMode::mLogin, "Old", "Alt"), "46381_Old");
}

} // namespace
