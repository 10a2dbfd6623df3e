// Statements over a database file: every column type read back after reopening, passwords, and changes
// that fail leaving the file's rows as they were.
#include "engine/sql/VDBDiskDatabase.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "VDBSQLTestSupport.h"
#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLocalSQLProcessor.h"
#include "engine/storage/VDBDiskTableData.h"

using namespace vdbsqltest;

namespace {

std::int32_t RaisedCode(TVDBLocalDatabase& db, const std::string& sql)
{
    try {
        (void)Rows(db, sql);
    } catch (const EVDBException& e) {
        return e.NativeError();
    } catch (const EVDBDatabaseError& e) {
        return e.CauseNativeError(); // a failed post
    }
    return 0;
}

const std::string kAllTypes =
    "CREATE TABLE T (K Integer NOT NULL, C Char(10), S String(20), W WideString(10), I16 Smallint, "
    "I64 Largeint, U16 Word, U8 Byte, U32 Cardinal, A AutoInc, F1 Single, F2 Double, F3 Extended, "
    "L Boolean, M Currency, D Date, TI Time, DT DateTime, TS Timestamp, B Blob, ME Memo, WM WideMemo, "
    "BY Bytes(4), VB VarBytes(8), PRIMARY KEY (K))";

std::vector<std::string> AllTypeRows()
{
    const std::string longMemo(5000, 'm');
    return {"INSERT INTO T (K, C, S, W, I16, I64, U16, U8, U32, F1, F2, F3, L, M, D, TI, DT, TS, B, ME, WM, "
            "BY, VB) "
            "VALUES (1, 'abc', 'a longer text', 'wide', -12, 9000000000, 65535, 255, 4000000000, 1.5, "
            "-2.25, 3.125, TRUE, 12.34, '24.12.2026', '10:30:00', '24.12.2026 10:30:00', "
            "'31.12.2026 23:59:59', 'blob bytes', '" +
                longMemo + "', 'wide memo', 'abcd', 'abcdefgh')",
            "INSERT INTO T (K, ME) VALUES (2, 'short memo')", "INSERT INTO T (K) VALUES (3)"};
}

} // namespace

TEST(VDBDiskDatabase, EveryColumnTypeReadsBackAsInMemoryAfterReopening)
{
    TTempDir dir;
    TVDBMemoryDatabase memory;
    {
        auto disk = OpenDisk(dir.File("t.vdb"));
        for (TVDBLocalDatabase* db :
             {static_cast<TVDBLocalDatabase*>(&memory), static_cast<TVDBLocalDatabase*>(disk.get())}) {
            (void)Rows(*db, kAllTypes);
            for (const std::string& sql : AllTypeRows()) {
                EXPECT_EQ(Rows(*db, sql), std::vector<std::string>{"1"});
            }
            (void)Rows(*db, "UPDATE T SET ME = 'changed memo' WHERE K = 2");
            (void)Rows(*db, "UPDATE T SET C = 'kept blob' WHERE K = 1");
        }
    }
    auto disk = OpenDisk(dir.File("t.vdb"));
    const std::string query = "SELECT * FROM T ORDER BY K";
    EXPECT_EQ(Rows(*disk, query), Rows(memory, query));
    EXPECT_EQ(Rows(*disk, "SELECT A FROM T ORDER BY K"), (std::vector<std::string>{"A", "1", "2", "3"}));
    EXPECT_EQ(Rows(*disk, "SELECT LENGTH(ME) FROM T WHERE K = 1").at(1), "5000");
    EXPECT_EQ(disk->TableNames(), std::vector<std::string>{"T"});
    // The key still holds after reopening, and the sequence goes on.
    EXPECT_EQ(RaisedCode(*disk, "INSERT INTO T (K) VALUES (3)"), kErrPrimaryKeyViolation);
    (void)Rows(*disk, "INSERT INTO T (K) VALUES (4)");
    EXPECT_EQ(Rows(*disk, "SELECT A FROM T WHERE K = 4").at(1), "4");
}

// UPDATE of columns the row holds itself and no index holds writes the row where it is stored; other
// columns (value items, memos, indexed ones) go the general way. Both give what the memory tables give,
// on small rows and on a row too large for one page, and a key range with a bound the column cannot
// hold (a text longer than it) still finds just the rows inside the range.
TEST(VDBDiskDatabase, UpdatesOfRowFieldsMatchMemoryTables)
{
    TTempDir dir;
    TVDBMemoryDatabase memory;
    const std::vector<std::string> statements = {
        "UPDATE T SET N = NULL, D = '01.01.2027', C = 'fixed' WHERE K >= 10 AND K < 100",
        "UPDATE T SET C = 'keyed' WHERE K < 5",         // CI holds C
        "UPDATE T SET N = 7, S = 'item' WHERE K >= 95", // S is a value item
        "UPDATE T SET N = N + 1 WHERE K = 50",          // not a constant: row by row
        "UPDATE T SET N = 3, N = 4 WHERE K BETWEEN 40 AND 42",
        "UPDATE T SET D = NULL WHERE C >= 'c11' AND C < 'c11ZZZZZZZZZZZZ'", // wider than C
        "UPDATE Big SET N = 9, C = 'big' WHERE K >= 2",
        "DELETE FROM T WHERE K > 115",
    };
    {
        auto disk = OpenDisk(dir.File("t.vdb"));
        for (TVDBLocalDatabase* db :
             {static_cast<TVDBLocalDatabase*>(&memory), static_cast<TVDBLocalDatabase*>(disk.get())}) {
            (void)Rows(*db, "CREATE TABLE T (K Integer NOT NULL, C Char(10), S String(20), N Integer, D Date, "
                            "ME Memo, PRIMARY KEY (K))");
            (void)Rows(*db, "CREATE INDEX CI ON T (C)");
            (void)Rows(*db, "CREATE TABLE Big (K Integer NOT NULL, C Char(3000), N Integer, PRIMARY KEY (K))");
            for (int k = 1; k <= 120; ++k) {
                const std::string no = std::to_string(k);
                (void)Rows(*db, "INSERT INTO T VALUES (" + no + ", 'c" + no + "', 's" + no + "', " + no +
                                    ", '02.03.2026', 'memo " + no + "')");
            }
            for (int k = 1; k <= 3; ++k) {
                (void)Rows(*db, "INSERT INTO Big VALUES (" + std::to_string(k) + ", 'row', " + std::to_string(k) +
                                    ")");
            }
            for (const std::string& sql : statements) {
                SCOPED_TRACE(sql);
                (void)Rows(*db, sql);
            }
        }
        EXPECT_EQ(Rows(*disk, "SELECT K FROM T WHERE C = 'keyed'"),
                  (std::vector<std::string>{"K", "1", "2", "3", "4"}));
        EXPECT_EQ(Rows(*disk, "SELECT COUNT(*) FROM T WHERE C = 'fixed'").at(1), "90");
    }
    auto disk = OpenDisk(dir.File("t.vdb"));
    for (const std::string query : {"SELECT * FROM T ORDER BY K", "SELECT * FROM Big ORDER BY K",
                                    "SELECT K, C FROM T WHERE C >= 'c11' AND C < 'c2' ORDER BY C"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(Rows(*disk, query), Rows(memory, query));
    }
    EXPECT_EQ(Rows(*disk, "SELECT K, N, D FROM T WHERE K = 10"),
              (std::vector<std::string>{"K|N|D", "10|NULL|01.01.2027"}));
}

TEST(VDBDiskDatabase, PasswordsAndCiphers)
{
    TTempDir dir;
    {
        auto db = OpenDisk(dir.File("enc.vdb"), "right");
        EXPECT_TRUE(db->Encrypted());
        (void)Rows(*db, "CREATE TABLE S (V Char(40))");
        (void)Rows(*db, "INSERT INTO S VALUES ('plain words in the vault')");
    }
    try {
        (void)OpenDisk(dir.File("enc.vdb"), "wrong");
        ADD_FAILURE() << "a wrong password opened the file";
    } catch (const EVDBException& e) {
        EXPECT_EQ(e.NativeError(), 10712);
        EXPECT_NE(std::string(e.what()).find("invalid encryption key"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Rows(*OpenDisk(dir.File("enc.vdb"), "right"), "SELECT V FROM S").at(1),
              "plain words in the vault");

    {
        auto clear = OpenDisk(dir.File("clear.vdb"), "", TVDBDiskCipher::dcNone);
        EXPECT_FALSE(clear->Encrypted());
        (void)Rows(*clear, "CREATE TABLE S (V Char(40))");
    }
    EXPECT_EQ(OpenDisk(dir.File("clear.vdb"), "anything")->TableNames(), std::vector<std::string>{"S"});

    TVDBDiskDatabaseParams params;
    try {
        TVDBDiskDatabase missing(dir.File("missing.vdb"), params);
        ADD_FAILURE() << "a missing file opened";
    } catch (const EVDBException& e) {
        EXPECT_EQ(e.NativeError(), kErrDatabaseFileMissing);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing.vdb")));
}

// Each statement fails on a later row, after earlier rows were changed in the running change: after
// reopening, the file holds exactly the rows from before.
TEST(VDBDiskDatabase, FailedStatementsChangeNoRowOnDisk)
{
    TTempDir dir;
    const std::string before = "SELECT * FROM T ORDER BY K";
    std::vector<std::string> expected;
    {
        auto db = OpenDisk(dir.File("t.vdb"));
        (void)Rows(*db, "CREATE TABLE T (K Integer NOT NULL, V Integer, N Memo, PRIMARY KEY (K))");
        (void)Rows(*db, "CREATE UNIQUE INDEX IDX_V ON T (V)");
        (void)Rows(*db, "CREATE TABLE Src (K Integer, V Integer)");
        for (int i = 1; i <= 5; ++i) {
            (void)Rows(*db, "INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(i * 10) +
                                ", 'note " + std::to_string(i) + "')");
        }
        (void)Rows(*db, "INSERT INTO Src VALUES (6, 60)");
        (void)Rows(*db, "INSERT INTO Src VALUES (7, 10)"); // clashes with V of row 1
        expected = Rows(*db, before);

        struct Case
        {
            const char* sql;
            std::int32_t code;
        };
        const Case cases[] = {
            {"UPDATE T SET V = 50 WHERE K >= 3", kErrUniqueKeyViolation},
            {"UPDATE T SET K = K + 1", kErrPrimaryKeyViolation},
            {"UPDATE T SET N = 'x', V = V + 10", kErrUniqueKeyViolation},
            {"UPDATE T SET N = 'x', K = NULL WHERE K >= 4", kErrConstraintNotNull},
            {"INSERT INTO T (K, V) SELECT K, V FROM Src", kErrUniqueKeyViolation},
            {"INSERT INTO T (K, V) SELECT 8, V + 100 FROM Src", kErrPrimaryKeyViolation}, // its own first row
            {"DELETE FROM T WHERE K = 99", -1},
            {"ALTER TABLE T ADD (X Integer NOT NULL)", kErrRestructure},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.sql);
            const std::int32_t code = RaisedCode(*db, c.sql);
            if (c.code > 0) {
                EXPECT_EQ(code, c.code);
            } else if (c.code == 0) {
                EXPECT_NE(code, 0);
            }
            EXPECT_EQ(Rows(*db, before), expected);
        }
        // Constant values change their columns and the index over one of them; the others stay.
        EXPECT_EQ(Rows(*db, "UPDATE T SET V = 99, N = 'moved' WHERE K = 2"), std::vector<std::string>{"1"});
        EXPECT_EQ(Rows(*db, "SELECT * FROM T WHERE V = 99"),
                  (std::vector<std::string>{"K|V|N", "2|99|moved"}));
        EXPECT_EQ(Rows(*db, "SELECT K FROM T WHERE V = 20"), std::vector<std::string>{"K"});
        (void)Rows(*db, "UPDATE T SET V = 20, N = 'note 2' WHERE K = 2");
        EXPECT_EQ(Rows(*db, before), expected);
        // A column named twice takes its last value; the first is neither checked nor stored.
        (void)Rows(*db, "UPDATE T SET N = 'first', K = NULL, N = 'note 3', K = 3 WHERE K = 3");
        EXPECT_EQ(Rows(*db, before), expected);
        (void)Rows(*db, "UPDATE T SET N = NULL WHERE K = 5");
        EXPECT_EQ(RaisedCode(*db, "ALTER TABLE T MODIFY (N Memo NOT NULL)"), kErrRestructure);
        // Keys moved by one statement are checked against their new values by the next.
        EXPECT_EQ(Rows(*db, "UPDATE T SET K = K + 10, V = V + 1"), std::vector<std::string>{"5"});
        EXPECT_EQ(RaisedCode(*db, "INSERT INTO T (K) VALUES (15)"), kErrPrimaryKeyViolation);
        EXPECT_EQ(Rows(*db, "INSERT INTO T (K, V) VALUES (5, 10)"), std::vector<std::string>{"1"});
        expected = Rows(*db, before);
        EXPECT_EQ(db->TableNames(), (std::vector<std::string>{"T", "Src"}));
    }
    auto db = OpenDisk(dir.File("t.vdb"));
    EXPECT_EQ(Rows(*db, before), expected);
    EXPECT_EQ(Rows(*db, "SELECT COUNT(*) FROM T").at(1), "6");
}

TEST(VDBDiskDatabase, AlterTableKeepsRowsIndexesAndNames)
{
    TTempDir dir;
    {
        auto db = OpenDisk(dir.File("t.vdb"));
        (void)Rows(*db,
                   "CREATE TABLE Options (OP_KEY Char(25) NOT NULL, OP_Lang Char(5), PRIMARY KEY (OP_KEY))");
        for (int i = 0; i < 120; ++i) {
            (void)Rows(*db, "INSERT INTO Options VALUES ('u" + std::to_string(i) + "', 'DE')");
        }
        (void)Rows(*db, "ALTER TABLE Options ADD COLUMN (OP_PDFPath Char(255))");
        (void)Rows(*db, "ALTER TABLE Options ADD (OP_Count Integer DEFAULT 3)");
        TVDBLocalTable& table = db->OpenTable("Options");
        (void)Rows(*db, "ALTER TABLE Options RENAME TO Settings");
        EXPECT_EQ(db->FindTable("Options"), nullptr);
        EXPECT_EQ(&db->OpenTable("Settings"), &table); // links to a renamed table stay valid
    }
    auto db = OpenDisk(dir.File("t.vdb"));
    EXPECT_EQ(db->TableNames(), std::vector<std::string>{"Settings"});
    EXPECT_EQ(Rows(*db, "SELECT COUNT(*), MIN(OP_Count), MAX(OP_PDFPath) FROM Settings").at(1), "120|3|NULL");
    EXPECT_EQ(Rows(*db, "SELECT OP_Lang FROM Settings WHERE OP_KEY = 'u42'").at(1), "DE");
    EXPECT_EQ(RaisedCode(*db, "INSERT INTO Settings (OP_KEY) VALUES ('u7')"), kErrPrimaryKeyViolation);
    (void)Rows(*db, "DROP TABLE Settings");
    EXPECT_TRUE(db->TableNames().empty());
}

// Rows and memos over many pages: scans, deletes and updates across them, and the same rows after
// reopening.
TEST(VDBDiskDatabase, ManyPagesOfRowsAndMemos)
{
    TTempDir dir;
    {
        auto db = OpenDisk(dir.File("t.vdb"));
        (void)Rows(*db, "CREATE TABLE Big (N Integer, M Memo)");
        for (int i = 1; i <= 400; ++i) {
            (void)Rows(
                *db, "INSERT INTO Big VALUES (" + std::to_string(i) + ", '" +
                         std::string(static_cast<std::size_t>(i % 7) * 700, 'a' + static_cast<char>(i % 26)) +
                         "')");
        }
        EXPECT_EQ(Rows(*db, "DELETE FROM Big WHERE N > 300 OR N < 51"), std::vector<std::string>{"150"});
        EXPECT_EQ(Rows(*db, "UPDATE Big SET M = 'short' WHERE N <= 100"), std::vector<std::string>{"50"});
        EXPECT_EQ(db->OpenTable("Big").GetRecordCount(), 250);
    }
    auto db = OpenDisk(dir.File("t.vdb"));
    EXPECT_EQ(Rows(*db, "SELECT COUNT(*), MIN(N), MAX(N), SUM(N) FROM Big").at(1), "250|51|300|43875");
    EXPECT_EQ(Rows(*db, "SELECT LENGTH(M) FROM Big WHERE N = 216").at(1), "4200");
    EXPECT_EQ(Rows(*db, "SELECT M FROM Big WHERE N = 60").at(1), "short");
    EXPECT_EQ(Rows(*db, "SELECT COUNT(*) FROM Big WHERE M IS NULL").at(1), "28"); // N % 7 == 0 in 101..300
}

// Aggregates without GROUP BY read their input as it comes (no copy): over an empty input, a filter, a
// join and with a subquery on the same table.
TEST(VDBDiskDatabase, AggregatesWithoutGroupByOverTheirInputAsItComes)
{
    TTempDir dir;
    auto db = OpenDisk(dir.File("t.vdb"));
    (void)Rows(*db, "CREATE TABLE A (K Integer, V Integer)");
    (void)Rows(*db, "CREATE TABLE B (K Integer, W String(10))");
    for (int i = 1; i <= 30; ++i) {
        (void)Rows(*db, "INSERT INTO A VALUES (" + std::to_string(i) + ", " + std::to_string(i % 4) + ")");
        if (i % 3 == 0) {
            (void)Rows(*db, "INSERT INTO B VALUES (" + std::to_string(i) + ", 'b" + std::to_string(i) + "')");
        }
    }
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SELECT COUNT(*), MIN(V), MAX(K), SUM(V) FROM A WHERE K > 100", "0|NULL|NULL|NULL"},
        {"SELECT COUNT(*), MIN(K), MAX(K), SUM(V) FROM A WHERE V = 2", "8|2|30|16"},
        {"SELECT COUNT(*), SUM(A.V), MAX(B.W) FROM A JOIN B ON A.K = B.K", "10|17|b9"},
        {"SELECT COUNT(*) FROM A WHERE V = (SELECT MAX(V) FROM A)", "7"},
        {"SELECT COUNT(*) FROM A HAVING COUNT(*) > 100", ""},
    };
    for (const auto& [sql, expected] : cases) {
        const std::vector<std::string> rows = Rows(*db, sql);
        EXPECT_EQ(rows.size() > 1 ? rows.at(1) : std::string(), expected) << sql;
    }
}
