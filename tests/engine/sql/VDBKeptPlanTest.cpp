// A statement parsed once and run again keeps its operator tree: every run must give what the same text
// parsed afresh gives, across parameter values, definition changes, failed runs and other sessions.
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "VDBSQLTestSupport.h"
#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBSQLCommand.h"
#include "engine/sql/VDBSQLProcessor.h"
#include "engine/storage/VDBCrypto.h"
#include "engine/storage/VDBDiskDatabaseData.h"

namespace {

using vdbsqltest::ResultLines;
using vdbsqltest::TTestDatabase;

// A statement kept as parsed, run with live results through one processor, beside its text parsed again
// for each run; either gives its result lines or its error.
class TKeptStatement
{
public:
    TKeptStatement(TVDBLocalSQLProcessor& processor, std::string sql, TVDBSQLParams& params)
        : LProcessor(&processor), FSQL(std::move(sql)), LParams(&params), FCommand(VDBParseSQL(FSQL))
    {
    }
    std::vector<std::string> Kept()
    {
        return Lines([&] { return LProcessor->Execute(*FCommand, LParams, true); });
    }
    std::vector<std::string> Fresh()
    {
        return Lines([&] { return LProcessor->ExecSQL(FSQL, LParams, true); });
    }
    // The tree that the next run will reuse, if any.
    [[nodiscard]] bool HasKeptPlan() const
    {
        const auto& query = dynamic_cast<const TVDBSQLUnion&>(*FCommand);
        return query.Root->SelectCommand->KeptPlan != nullptr;
    }

private:
    template <typename TRun> static std::vector<std::string> Lines(TRun run)
    {
        try {
            TVDBExecResult result = run();
            std::vector<std::string> lines = ResultLines(result);
            lines.push_back(result.Result->ReadOnly() ? "copied" : "live");
            return lines;
        } catch (const EVDBException& e) {
            return {"error " + std::to_string(e.NativeError()) + ": " + e.what()};
        }
    }
    TVDBLocalSQLProcessor* LProcessor;
    std::string FSQL;
    TVDBSQLParams* LParams;
    std::unique_ptr<TVDBSQLCommand> FCommand;
};

TVDBVariant Text(const std::string& text)
{
    TVDBVariant value;
    value.SetAsString(text);
    return value;
}

TVDBVariant Number(std::int64_t n)
{
    TVDBVariant value;
    value.SetAsInt64(n);
    return value;
}

// T's rows are stored out of N's order, so that a scan and an index on N deliver them differently.
void FillT(TVDBLocalSQLProcessor& processor)
{
    processor.ExecSQL("CREATE TABLE T (K Char(5) NOT NULL, U Char(5), N Integer, M Memo, PRIMARY KEY (K))");
    processor.ExecSQL("CREATE INDEX IDX_U ON T (U)");
    const int ns[] = {7, 3, 9, 1, 5, 3, 8, 2};
    for (int i = 0; i < 8; ++i) {
        processor.ExecSQL("INSERT INTO T VALUES ('k" + std::to_string(i) + "', 'u" + std::to_string(i % 3) +
                          "', " + std::to_string(ns[i]) + ", 'memo " + std::to_string(i) + "')");
    }
    processor.ExecSQL("INSERT INTO T (K, N) VALUES ('7', 70)");
}

class KeptPlan : public ::testing::TestWithParam<std::string>
{
protected:
    KeptPlan() { FillT(Processor); }
    void Set(const TVDBVariant& value) { Params[0].Value() = value; }
    TTestDatabase Db{GetParam()};
    TVDBLocalSQLProcessor Processor{*Db.Database};
    TVDBSQLParams Params = [] {
        TVDBSQLParams params;
        params.Add(u"p", TVDBVariant());
        return params;
    }();
};

TEST_P(KeptPlan, ParameterValuesGiveWhatAFreshTreeGives)
{
    const char* statements[] = {
        "SELECT * FROM T WHERE K = :p",
        "SELECT K, N FROM T WHERE :p = K AND N > 2",
        "SELECT K FROM T WHERE K >= :p AND N < 8",
        "SELECT K, U FROM T WHERE U = :p",
        "SELECT K FROM T WHERE N = :p OR U = 'u1'",
        "SELECT K, N FROM T WHERE N <= :p",
        "SELECT K FROM T WHERE K > :p ORDER BY K",
    };
    TVDBVariant wide;
    wide.SetAsWideString(u"k3");
    TVDBVariant real;
    real.SetAsDouble(3.0);
    // Keys that exist, are missing, NULL, longer than the column, of other types, and back again.
    // clang-format off
    const TVDBVariant values[] = {Text("k3"), Text("zz"),  TVDBVariant(), Text("k3xxxxxx"), Text("k3"),
                                  Number(7),  Number(3),   real,          wide,             Text("u1"),
                                  Text("7"),  Text("abc"), TVDBVariant(), Text("k0"),       Text("")};
    // clang-format on
    for (const char* sql : statements) {
        TKeptStatement statement(Processor, sql, Params);
        for (std::size_t i = 0; i < std::size(values); ++i) {
            SCOPED_TRACE(std::string(sql) + ", value " + std::to_string(i));
            Set(values[i]);
            EXPECT_EQ(statement.Kept(), statement.Fresh());
        }
    }
    TKeptStatement statement(Processor, "SELECT K FROM T WHERE K = :p", Params);
    Set(Text("k1"));
    EXPECT_EQ(statement.Kept().at(1), "k1");
    EXPECT_TRUE(statement.HasKeptPlan());
    Set(Text("k2"));
    EXPECT_EQ(statement.Kept().at(1), "k2");
}

TEST_P(KeptPlan, DefinitionChangesBetweenRunsBuildTheTreeAgain)
{
    TKeptStatement byN(Processor, "SELECT * FROM T WHERE N >= :p", Params);
    TKeptStatement byU(Processor, "SELECT K FROM T WHERE U = :p", Params);
    const auto expectSame = [&](const char* step) {
        SCOPED_TRACE(step);
        Set(Number(3));
        EXPECT_EQ(byN.Kept(), byN.Fresh());
        Set(Text("u2"));
        EXPECT_EQ(byU.Kept(), byU.Fresh());
    };
    expectSame("first run");
    // Rows changed in between are read, as the table has them now.
    Processor.ExecSQL("UPDATE T SET N = 4, U = 'u2' WHERE K = 'k3'");
    Processor.ExecSQL("DELETE FROM T WHERE K = 'k5'");
    expectSame("rows changed");
    Processor.ExecSQL("CREATE INDEX IDX_N ON T (N)"); // the rows come in N's order now
    expectSame("CREATE INDEX");
    Processor.ExecSQL("ALTER TABLE T DROP CONSTRAINT IDX_U"); // index numbers shift
    expectSame("index dropped");
    Processor.ExecSQL("ALTER TABLE T ADD (X Integer)"); // SELECT * has a column more
    expectSame("column added");
    Processor.ExecSQL("ALTER TABLE T RENAME TO T2");
    expectSame("renamed away");
    Processor.ExecSQL("ALTER TABLE T2 RENAME TO T");
    expectSame("renamed back");
    Processor.ExecSQL("ALTER TABLE T DROP COLUMN U"); // its condition names no column any more
    expectSame("column dropped");
    Processor.ExecSQL("DROP TABLE T");
    expectSame("table dropped");
    Processor.ExecSQL("CREATE TABLE T (N Integer, U Char(9), K Char(2))");
    Processor.ExecSQL("INSERT INTO T VALUES (5, 'u2', 'a')");
    expectSame("table created again");
    Set(Number(3));
    EXPECT_EQ(byN.Kept(), (std::vector<std::string>{"N|U|K", "5|u2|a", "live"}));
}

TEST_P(KeptPlan, AFailedRunLeavesTheNextOneRight)
{
    // The key range on K stays; the division fails on the first row that the range delivers.
    TKeptStatement statement(Processor, "SELECT K FROM T WHERE K >= 'k' AND N / :p >= 3", Params);
    Set(Number(1));
    const std::vector<std::string> rows = statement.Fresh();
    ASSERT_EQ(rows, (std::vector<std::string>{"K", "k0", "k1", "k2", "k4", "k5", "k6", "live"}));
    EXPECT_EQ(statement.Kept(), rows);
    Set(Number(0));
    const std::vector<std::string> failed = statement.Kept();
    ASSERT_EQ(failed.size(), 1U);
    EXPECT_EQ(failed[0].rfind("error " + std::to_string(kErrVariantDivision), 0), 0U) << failed[0];
    EXPECT_EQ(failed, statement.Fresh());
    Set(Number(1));
    EXPECT_EQ(statement.Kept(), rows);
    EXPECT_EQ(statement.Kept(), rows);
}

INSTANTIATE_TEST_SUITE_P(Databases, KeptPlan, ::testing::Values("memory", "disk"));

// Entries E and their categories C, joined on E.C = C.CK (C's primary key): an entry without a
// category, one whose category does not exist, a category without entries.
void FillJoin(TVDBLocalSQLProcessor& processor)
{
    processor.ExecSQL("CREATE TABLE C (CK Char(3) NOT NULL, Name Char(6), F Integer, PRIMARY KEY (CK))");
    processor.ExecSQL("CREATE TABLE E (K Char(3) NOT NULL, U Char(3), C Char(3), D Char(8), PRIMARY KEY (K))");
    processor.ExecSQL("CREATE INDEX IDX_EU ON E (U)");
    for (int i = 0; i < 4; ++i) {
        processor.ExecSQL("INSERT INTO C VALUES ('c" + std::to_string(i) + "', 'n" + std::to_string(i) +
                          "', " + std::to_string(i) + ")");
    }
    for (int i = 0; i < 9; ++i) {
        const std::string category = i == 4 ? "NULL" : "'c" + std::to_string(i % 5) + "'";
        processor.ExecSQL("INSERT INTO E VALUES ('e" + std::to_string(i) + "', 'u" + std::to_string(i % 3) +
                          "', " + category + ", 'd" + std::to_string(i) + "')");
    }
}

class KeptJoin : public KeptPlan
{
protected:
    KeptJoin() { FillJoin(Processor); }
};

// The entry grid's statement: an entry's category is looked up by its key.
constexpr const char* kEntriesOfUser =
    "SELECT E.K, E.D, C.Name FROM E LEFT JOIN C ON E.C = C.CK WHERE E.U = :p";

TEST_P(KeptJoin, ParameterValuesGiveWhatAFreshTreeGives)
{
    const char* statements[] = {
        kEntriesOfUser,
        "SELECT E.K, C.Name, C.F FROM E INNER JOIN C ON E.C = C.CK WHERE C.F >= :p",
        "SELECT E.K, C.Name FROM E, C WHERE E.C = C.CK AND E.U = :p ORDER BY C.Name DESC, E.K",
        "SELECT C.CK, E.K FROM C LEFT JOIN E ON C.CK = E.C AND E.U = :p",
        "SELECT E.K, C.Name FROM E RIGHT JOIN C ON E.C = C.CK WHERE C.Name <> :p",
        "SELECT E.K, C.CK FROM E FULL JOIN C ON E.C = C.CK AND C.Name = :p",
        "SELECT DISTINCT C.Name FROM E JOIN C ON E.C = C.CK WHERE E.U = :p OR E.U IS NULL",
        "SELECT E.K, C.F * 2 AS X FROM E JOIN C ON E.C = C.CK WHERE E.U = :p",
        "SELECT TOP 2 E.K, C.Name FROM E JOIN C ON E.C = C.CK WHERE E.U >= :p",
        "SELECT E.K FROM E JOIN C ON E.C = C.CK WHERE C.F IN (SELECT F FROM C WHERE Name = :p OR F = 3)",
        "SELECT a.K, b.K FROM E a JOIN E b ON a.C = b.C WHERE a.U = :p AND a.K < b.K",
    };
    // clang-format off
    const TVDBVariant values[] = {Text("u1"), Text("u2"), TVDBVariant(), Text("zz"), Text("u1xxxxxx"),
                                  Text("u0"), Number(2),  Number(0),     Text("n2"), Text("u1"),
                                  Text("n1"), Text("")};
    // clang-format on
    for (const char* sql : statements) {
        TKeptStatement statement(Processor, sql, Params);
        for (std::size_t i = 0; i < std::size(values); ++i) {
            SCOPED_TRACE(std::string(sql) + ", value " + std::to_string(i));
            Set(values[i]);
            EXPECT_EQ(statement.Kept(), statement.Fresh());
        }
    }
    TKeptStatement statement(Processor, kEntriesOfUser, Params);
    Set(Text("u1"));
    EXPECT_EQ(statement.Kept(), (std::vector<std::string>{"K|D|Name", "e1|d1|n1", "e4|d4|NULL", "e7|d7|n2",
                                                          "copied"}));
    EXPECT_TRUE(statement.HasKeptPlan());
    Set(Text("u2"));
    EXPECT_EQ(statement.Kept(), (std::vector<std::string>{"K|D|Name", "e2|d2|n2", "e5|d5|n0", "e8|d8|n3",
                                                          "copied"}));
}

// Between two runs of the kept statement the rows of either table change (also within a change of
// this session that is then cancelled), and the definitions change: each run gives what a fresh tree
// gives.
TEST_P(KeptJoin, ChangesBetweenRunsAreRead)
{
    TKeptStatement byUser(Processor, kEntriesOfUser, Params);
    TKeptStatement byFlag(Processor, "SELECT E.K, C.Name FROM E JOIN C ON E.C = C.CK WHERE C.F >= :p",
                          Params);
    const auto expectSame = [&](const char* step) {
        SCOPED_TRACE(step);
        for (const char* user : {"u0", "u1", "u2"}) {
            Set(Text(user));
            EXPECT_EQ(byUser.Kept(), byUser.Fresh()) << user;
        }
        Set(Number(1));
        EXPECT_EQ(byFlag.Kept(), byFlag.Fresh());
    };
    expectSame("first run");
    Processor.ExecSQL("UPDATE C SET Name = 'new1' WHERE CK = 'c1'");
    expectSame("category renamed");
    Processor.ExecSQL("DELETE FROM C WHERE CK = 'c2'");
    expectSame("category deleted");
    Processor.ExecSQL("INSERT INTO C VALUES ('c4', 'n4', 4)");
    expectSame("missing category added");
    Processor.ExecSQL("UPDATE E SET C = 'c3' WHERE K = 'e1'");
    expectSame("entry moved");
    {
        // Rows of a running change are read; once it is cancelled, the rows as stored again.
        TVDBLocalTable& categories = Db.Database->OpenTable("C");
        categories.BeginChanges();
        categories.InsertRecord({Text("c2"), Text("back"), Number(2)});
        expectSame("within a change");
        Set(Text("u2"));
        EXPECT_EQ(byUser.Kept().at(1), "e2|d2|back");
        categories.CancelChanges();
        expectSame("change cancelled");
        Set(Text("u2"));
        EXPECT_EQ(byUser.Kept().at(1), "e2|d2|NULL");
    }
    Processor.ExecSQL("CREATE INDEX IDX_CN ON C (Name)");
    expectSame("index on the looked-up table");
    Processor.ExecSQL("ALTER TABLE C ADD (G Integer)");
    expectSame("column added");
    Processor.ExecSQL("ALTER TABLE E DROP CONSTRAINT IDX_EU");
    expectSame("index of the scanned table dropped");
    Processor.ExecSQL("DROP TABLE C");
    expectSame("looked-up table dropped");
    Processor.ExecSQL("CREATE TABLE C (Name Char(6), CK Char(3), F Integer)"); // no index: a copy
    Processor.ExecSQL("INSERT INTO C VALUES ('m1', 'c1', 5)");
    expectSame("table created again without a key");
    Set(Text("u1"));
    EXPECT_EQ(byUser.Kept().at(3), "e7|d7|NULL");
}

TEST_P(KeptJoin, AFailedRunLeavesTheNextOneRight)
{
    // Fails on the first entry whose category has F = 0, after other categories were looked up.
    TKeptStatement statement(Processor, "SELECT E.K, C.Name FROM E JOIN C ON E.C = C.CK WHERE 6 / (C.F - :p) > 0",
                             Params);
    Set(Number(5));
    const std::vector<std::string> rows = statement.Fresh();
    ASSERT_EQ(rows.size(), 2U) << rows.at(0); // header and "copied": 6 / (F - 5) is negative for F <= 3
    EXPECT_EQ(statement.Kept(), rows);
    Set(Number(2));
    const std::vector<std::string> failed = statement.Kept();
    ASSERT_EQ(failed.size(), 1U);
    EXPECT_EQ(failed[0].rfind("error " + std::to_string(kErrVariantDivision), 0), 0U) << failed[0];
    EXPECT_FALSE(statement.HasKeptPlan());
    EXPECT_EQ(failed, statement.Fresh());
    Set(Number(-1));
    EXPECT_EQ(statement.Kept(), statement.Fresh());
    EXPECT_EQ(statement.Kept().size(), 10U); // every entry with an existing category
    EXPECT_TRUE(statement.HasKeptPlan());
}

INSTANTIATE_TEST_SUITE_P(Databases, KeptJoin, ::testing::Values("memory", "disk"));

// Two sessions of one file: what one commits, the other's kept statement reads at its next run; an index
// the other adds is used from then on (the rows come in its order).
TEST(KeptPlanSessions, AnotherSessionsChangesAreRead)
{
    const TTempDir dir;
    const std::string file = dir.File("s.vdb");
    vdbsqltest::OpenDisk(file).reset();
    TVDBDiskDatabaseData data(file);
    TVDBCryptoInfo crypto;
    crypto.Password = "secret";
    crypto.CryptoAlgorithm = static_cast<std::uint8_t>(TVDBCryptoAlgorithm::craRijndael_256);
    crypto.CryptoMode = static_cast<std::uint8_t>(TVDBCryptoMode::acmCTS);
    TVDBConnectParams connect;
    connect.Exclusive = false;
    const std::int32_t first = data.ConnectSession(crypto, connect);
    const std::int32_t second = data.ConnectSession(crypto, connect);
    {
        TVDBDiskDatabase one(data, first);
        TVDBDiskDatabase two(data, second);
        TVDBLocalSQLProcessor mine(one);
        TVDBLocalSQLProcessor other(two);
        FillT(other);
        TVDBSQLParams params;
        params.Add(u"p", Number(5));
        TKeptStatement statement(mine, "SELECT K, N FROM T WHERE N >= :p", params);
        const auto expectSame = [&](const char* step) {
            SCOPED_TRACE(step);
            EXPECT_EQ(statement.Kept(), statement.Fresh());
        };
        expectSame("first run");
        EXPECT_EQ(statement.Kept(),
                  (std::vector<std::string>{"K|N", "k0|7", "k2|9", "k4|5", "k6|8", "7|70", "live"}));
        other.ExecSQL("INSERT INTO T (K, U, N) VALUES ('k9', 'u1', 6)");
        other.ExecSQL("UPDATE T SET N = 0 WHERE K = 'k2'");
        expectSame("rows of the other session");
        other.ExecSQL("CREATE INDEX IDX_N ON T (N)");
        EXPECT_EQ(statement.Kept(),
                  (std::vector<std::string>{"K|N", "k4|5", "k9|6", "k0|7", "k6|8", "7|70", "live"}));
        expectSame("index of the other session");
        // A table open in this session cannot be changed by the other: a clear error, nothing lost.
        try {
            other.ExecSQL("ALTER TABLE T ADD (X Integer)");
            ADD_FAILURE() << "ALTER of a table open in another session";
        } catch (const EVDBException& e) {
            EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
        }
        expectSame("refused change of the other session");
        EXPECT_EQ(statement.Kept().size(), 7U);
    }
    data.DisconnectSession(second);
    data.DisconnectSession(first);
}

// What another session commits to either table of a kept join is read at its next run, the looked-up
// rows included.
TEST(KeptPlanSessions, AnotherSessionsCommitsToEitherJoinedTableAreRead)
{
    const TTempDir dir;
    const std::string file = dir.File("j.vdb");
    vdbsqltest::OpenDisk(file).reset();
    TVDBDiskDatabaseData data(file);
    TVDBCryptoInfo crypto;
    crypto.Password = "secret";
    crypto.CryptoAlgorithm = static_cast<std::uint8_t>(TVDBCryptoAlgorithm::craRijndael_256);
    crypto.CryptoMode = static_cast<std::uint8_t>(TVDBCryptoMode::acmCTS);
    TVDBConnectParams connect;
    connect.Exclusive = false;
    const std::int32_t first = data.ConnectSession(crypto, connect);
    const std::int32_t second = data.ConnectSession(crypto, connect);
    {
        TVDBDiskDatabase one(data, first);
        TVDBDiskDatabase two(data, second);
        TVDBLocalSQLProcessor mine(one);
        TVDBLocalSQLProcessor other(two);
        FillJoin(other);
        TVDBSQLParams params;
        params.Add(u"p", Text("u1"));
        TKeptStatement statement(mine, kEntriesOfUser, params);
        const auto expectRows = [&](const char* step, const std::vector<std::string>& rows) {
            SCOPED_TRACE(step);
            EXPECT_EQ(statement.Kept(), rows);
            EXPECT_EQ(statement.Fresh(), rows);
        };
        expectRows("first run", {"K|D|Name", "e1|d1|n1", "e4|d4|NULL", "e7|d7|n2", "copied"});
        other.ExecSQL("UPDATE C SET Name = 'other' WHERE CK = 'c1'");
        expectRows("category of the other session", {"K|D|Name", "e1|d1|other", "e4|d4|NULL", "e7|d7|n2", "copied"});
        other.ExecSQL("UPDATE E SET C = 'c3' WHERE K = 'e4'");
        other.ExecSQL("DELETE FROM C WHERE CK = 'c2'");
        expectRows("entry and category of the other session",
                   {"K|D|Name", "e1|d1|other", "e4|d4|n3", "e7|d7|NULL", "copied"});
        other.ExecSQL("CREATE INDEX IDX_CN ON C (Name)");
        expectRows("index of the other session", {"K|D|Name", "e1|d1|other", "e4|d4|n3", "e7|d7|NULL", "copied"});
    }
    data.DisconnectSession(second);
    data.DisconnectSession(first);
}

} // namespace
