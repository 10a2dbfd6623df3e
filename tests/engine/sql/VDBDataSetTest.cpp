// Query and table datasets over an in-memory database: navigation, locate, fields, parameters, editing
// and the errors of a failed post or delete.
#include <gtest/gtest.h>

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBMain.h"
#include "support/ErrorText.h"

namespace {

// Fixture that gives each test its own in-memory database with the same four categories, k1 to k3
// of user u1 and k4 of u2. The datasets in the tests never receive FDatabase itself; they reach it
// through the database name, so it has to be named and open before any of them is used. The row
// counts and key orders expected below all rest on these four rows.
class DataSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The name and the in-memory setting are given before Open.
        FDatabase.SetDatabaseName("VDBDBPW");
        FDatabase.SetInMemory(true);
        FDatabase.Open();
        // CA_Created is filled by no row, so it serves as the NULL column. The 50 bytes of CA_Name
        // and the constraint name IDX_PRIMARY come back in the truncation checks, the index choice
        // and the expected error texts.
        Exec("CREATE TABLE Category (CA_KEY Char(25) NOT NULL, CA_Name Char(50), CA_Created DateTime, "
             "CA_CP Boolean, OP_KEY Char(25), CONSTRAINT IDX_PRIMARY PRIMARY KEY (CA_KEY))");
        Exec("INSERT INTO Category (CA_KEY, CA_Name, CA_CP, OP_KEY) VALUES ('k1', 'Web', TRUE, 'u1')");
        Exec("INSERT INTO Category (CA_KEY, CA_Name, CA_CP, OP_KEY) VALUES ('k2', 'Bank', FALSE, 'u1')");
        Exec("INSERT INTO Category (CA_KEY, CA_Name, CA_CP, OP_KEY) VALUES ('k3', 'Mobile', TRUE, 'u1')");
        // The doubled quote is SQL's escape; the stored name is Other's, which the locate test
        // looks up.
        Exec("INSERT INTO Category (CA_KEY, CA_Name, CA_CP, OP_KEY) VALUES ('k4', 'Other''s', FALSE, 'u2')");
    }

    // Runs one statement or script on a query of its own and returns its row count. Exceptions
    // pass through to the caller, which the tests of failing statements rely on.
    std::int64_t Exec(const std::string& sql)
    {
        TVDBQuery query;
        // Lower case on purpose different from SetUp: the database is found by its name regardless
        // of case, and every test depends on that from its first CREATE TABLE on.
        query.SetDatabaseName("vdbdbpw");
        query.SetSQL(sql);
        query.ExecSQL();
        return query.RowsAffected();
    }

    // Points the query at a new SELECT and opens it. Tests reuse one query object for several
    // statements, so it is closed first and the old text is cleared before the new one is added.
    void OpenQuery(TVDBQuery& query, const std::string& sql)
    {
        query.Close();
        query.SetDatabaseName("VDBDBPW");
        query.SQLClear();
        query.SQLAdd(sql);
        query.Open();
    }

    // Outlives the datasets of a test: those are locals of the test body and are destroyed before
    // the fixture's members are.
    TVDBDatabase FDatabase;
};

// Collects the keys from one end of the dataset to the other and leaves it at Eof or Bof, which
// callers check afterwards. An empty dataset gives an empty list, as both flags are set at once.
// The two spellings of the field name also check that field lookup ignores case.
std::vector<std::string> Walk(TVDBDataSet& data, bool forward)
{
    std::vector<std::string> keys;
    if (forward) {
        for (data.First(); !data.Eof(); data.Next()) {
            keys.push_back(data.FieldByName("ca_key").AsString());
        }
    } else {
        for (data.Last(); !data.Bof(); data.Prior()) {
            keys.push_back(data.FieldByName("CA_KEY").AsString());
        }
    }
    return keys;
}

} // namespace

TEST_F(DataSetTest, QueryCursorWalksBothWays)
{
    TVDBQuery query;
    EXPECT_EQ(query.RecordCount(), 0); // closed
    OpenQuery(query, "SELECT * FROM Category WHERE OP_KEY = 'u1' ORDER BY CA_Name");
    EXPECT_TRUE(query.ReadOnly()); // a copied result
    EXPECT_EQ(query.RecordCount(), 3);
    // Sorted by name the rows of u1 are Bank, Mobile, Web, hence k2, k3, k1.
    EXPECT_EQ(Walk(query, true), (std::vector<std::string>{"k2", "k3", "k1"}));
    EXPECT_TRUE(query.Eof());
    EXPECT_EQ(query.FieldByName("CA_KEY").AsString(), "k1"); // Next on the last keeps it current
    EXPECT_EQ(Walk(query, false), (std::vector<std::string>{"k1", "k3", "k2"}));
    EXPECT_TRUE(query.Bof());
    // Record numbers start at 1; 0 is kept for a dataset without records, as the empty result
    // below shows.
    EXPECT_EQ(query.RecNo(), 1);
    // Record 2 of Bank, Mobile, Web is Mobile, reached directly without walking.
    query.SetRecNo(2);
    EXPECT_EQ(query.FieldByName("CA_Name").AsString(), "Mobile");
    EXPECT_TRUE(query.FieldByName("CA_CP").AsBoolean());
    EXPECT_TRUE(query.FieldByName("CA_Created").IsNull());
    query.Close();
    EXPECT_EQ(query.RecordCount(), 0);

    OpenQuery(query, "SELECT * FROM Category WHERE OP_KEY = 'nobody'");
    EXPECT_TRUE(query.Eof());
    EXPECT_TRUE(query.Bof());
    EXPECT_EQ(query.RecNo(), 0);
    EXPECT_EQ(query.FieldByName("CA_Name").AsString(), ""); // no current record reads as NULL
}

TEST_F(DataSetTest, LocateFindsTheFirstMatchOrStays)
{
    TVDBQuery query;
    OpenQuery(query, "SELECT CA_KEY, CA_Name, OP_KEY FROM Category ORDER BY CA_KEY");
    struct Case
    {
        const char* fields;
        std::vector<std::string> values;
        // The first flag makes the comparison ignore case (mobile finds Mobile), the second
        // accepts the beginning of a value (Mo finds Mobile). Without either, the whole text must
        // match exactly.
        TVDBLocateOptions options;
        const char* found; // nullptr: not found, position kept
    };
    // clang-format off
    const Case cases[] = {
        {"CA_Name", {"Mobile"}, {}, "k3"},
        {"ca_name", {"mobile"}, {}, nullptr},
        {"CA_Name", {"mobile"}, {true, false}, "k3"},
        {"CA_Name", {"Mo"}, {false, true}, "k3"},
        {"CA_Name", {"Other's"}, {}, "k4"},
        {"OP_KEY; CA_Name", {"u1", "Bank"}, {}, "k2"},
        {"OP_KEY;CA_Name", {"u2", "Bank"}, {}, nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The parentheses matter: they build a std::string first, since adding the two character
        // pointers directly would not compile.
        SCOPED_TRACE(c.fields + (" = " + c.values[0]));
        // Each case starts on k2, so a failed search can be told from one that moved to the first
        // or last record. The case that finds k2 itself is confirmed by the return value alone.
        query.First();
        query.Next();
        std::vector<TVDBVariant> values;
        for (const std::string& v : c.values) {
            values.emplace_back().SetAsString(v);
        }
        EXPECT_EQ(query.Locate(c.fields, values, c.options), c.found != nullptr);
        EXPECT_EQ(query.FieldByName("CA_KEY").AsString(), c.found != nullptr ? c.found : "k2");
    }
    // Two fields with one value, and then a column the result does not have: both raise an error
    // instead of reporting that nothing was found.
    EXPECT_THROW(query.Locate("CA_Name;OP_KEY", {TVDBVariant()}), EVDBException);
    EXPECT_THROW(query.Locate("PW_KEY", {TVDBVariant()}), EVDBException);
}

TEST_F(DataSetTest, QuestionMarksBecomeNumberedParameters)
{
    TVDBQuery query;
    query.SetDatabaseName("VDBDBPW");
    query.SetSQL("SELECT * FROM Category WHERE OP_KEY = ? AND CA_Name <> '?' AND CA_KEY <> ?");
    // Only the two question marks outside quotes count. They are numbered from 0 in order of
    // appearance, while the quoted one stays part of the text literal.
    ASSERT_EQ(query.ParamCount(), 2U);
    EXPECT_EQ(query.Text(), "SELECT * FROM Category WHERE OP_KEY = :VDB_MS_Param0 AND CA_Name <> '?' AND "
                            "CA_KEY <> :VDB_MS_Param1");
    query.ParamByName("VDB_MS_Param0").SetAsString("u1");
    query.ParamByName("vdb_ms_param1").SetAsString("k1");
    query.Open();
    // Of k1, k2 and k3 of user u1 the second parameter excludes k1, and no name is a question
    // mark, so two rows remain.
    EXPECT_EQ(query.RecordCount(), 2);
    EXPECT_THROW((void)query.ParamByName("Other"), EVDBException);

    // A named parameter keeps its value when the text changes and keeps its name.
    query.SetSQL("SELECT * FROM Category WHERE OP_KEY = :VDB_MS_Param0");
    // Assigning a new text closes the open query; it has to be opened again to see the new result.
    EXPECT_FALSE(query.Active());
    ASSERT_EQ(query.ParamCount(), 1U);
    EXPECT_EQ(query.ParamByName("VDB_MS_Param0").GetAsString(), "u1");
    query.Open();
    EXPECT_EQ(query.RecordCount(), 3);
}

TEST_F(DataSetTest, ExecSQLRunsAScriptAndCountsItsRows)
{
    TVDBQuery query;
    query.SetDatabaseName("VDBDBPW");
    query.SetSQL(
        "UPDATE Category SET CA_CP = TRUE WHERE OP_KEY = 'u1';\r\nDELETE FROM Category WHERE CA_KEY = 'k4'");
    query.ExecSQL();
    // The count is the sum over the script: three updated rows of u1 plus one deleted row, k4.
    EXPECT_EQ(query.RowsAffected(), 4);
    EXPECT_EQ(Exec("DELETE FROM Category WHERE CA_KEY = 'k4'"), 0);

    OpenQuery(query, "SELECT * FROM Category");
    // The open state alone is refused here.
    EXPECT_EQ(ErrorText<EVDBException>([&] { query.ExecSQL(); }),
              "Cannot perform this operation on an open dataset - Native error: 30845");
    query.Close();
    query.SetSQL("   ");
    EXPECT_THROW(query.ExecSQL(), EVDBException);
    query.SetSQL("INSERT INTO Category (CA_KEY) VALUES ('k9')");
    EXPECT_THROW(query.Open(), EVDBException); // no result set
}

TEST_F(DataSetTest, PersistentFixedLengthFieldsBindByName)
{
    TVDBQuery query;
    query.SetDatabaseName("VDBDBPW");
    // Fields added before Open fix the field list. At Open each one is matched by name with a
    // result column, and a missing column or a different type makes Open fail. CA_Name is declared
    // with 3 characters although the column has 50, so that the cut becomes visible.
    query.AddField("CA_KEY", TVDBFieldType::ftFixedChar, 25);
    query.AddField("CA_Name", TVDBFieldType::ftFixedChar, 3);
    query.AddField("CA_Created", TVDBFieldType::ftDateTime);
    query.AddField("CA_CP", TVDBFieldType::ftBoolean);
    query.SetSQL("SELECT * FROM Category ORDER BY CA_KEY");
    query.Open();
    ASSERT_EQ(query.FieldCount(), 4);
    EXPECT_EQ(query.FindField("OP_KEY"), nullptr); // only the persistent fields show
    EXPECT_EQ(query.FieldByName("ca_name").AsString(), "Web");
    query.Next();
    EXPECT_EQ(query.FieldByName("CA_Name").AsString(), "Ban"); // fixed length of the field
    // The field's length limits only the text it hands out; the value behind it is still complete.
    EXPECT_EQ(query.FieldByName("CA_Name").Value().GetAsString(), "Bank");
    query.Close();
    EXPECT_EQ(query.FieldCount(), 4); // persistent fields stay while closed

    query.SetSQL("SELECT CA_KEY, CA_Name, CA_Created FROM Category");
    EXPECT_EQ(ErrorText<EVDBException>([&] { query.Open(); }),
              "Field 'CA_CP' not found - Native error: 30846");
    EXPECT_FALSE(query.Active());
    // The alias gives the text column CA_Name the name of the Boolean field, so the name matches
    // and only the type check can fail.
    query.SetSQL("SELECT CA_KEY, CA_Name, CA_Created, CA_Name AS CA_CP FROM Category");
    EXPECT_EQ(ErrorText<EVDBException>([&] { query.Open(); }),
              "Type mismatch for field 'CA_CP', expecting: Boolean actual: FixedChar - Native "
              "error: 30870");
    EXPECT_FALSE(query.Active());
    // The same query opens normally after two failed attempts, so a failed Open leaves the
    // persistent fields usable.
    query.SetSQL("SELECT * FROM Category");
    query.Open();
    EXPECT_THROW(query.AddField("X", TVDBFieldType::ftString), EVDBException);
}

// A wide column read as 8-bit (UTF-8) text keeps all its characters; an 8-bit column holds its length
// in bytes.
TEST_F(DataSetTest, WideTextsKeepTheirCharactersInEightBitFields)
{
    // K and N count characters, C counts bytes. Ω takes two bytes in UTF-8, so five of them need
    // 10 bytes and still fit WideChar(5). The other text has six characters but 11 bytes, five
    // two-byte letters and the exclamation mark; column C keeps the first 6 bytes, which are three
    // letters.
    Exec("CREATE TABLE W (K WideChar(5) NOT NULL, N WideString(6), C Char(6))");
    Exec("INSERT INTO W (K, N, C) VALUES ('ΩΩΩΩΩ', 'Ελένη!', 'Ελένη!')");
    TVDBQuery dynamic;
    OpenQuery(dynamic, "SELECT K, N, C FROM W WHERE K = 'ΩΩΩΩΩ'");
    ASSERT_EQ(dynamic.RecordCount(), 1);
    EXPECT_EQ(dynamic.FieldByName("K").AsString(), "ΩΩΩΩΩ");
    EXPECT_EQ(dynamic.FieldByName("N").AsString(), "Ελένη!");
    EXPECT_EQ(dynamic.FieldByName("C").AsString(), "Ελέ"); // an 8-bit column holds 6 bytes
}

TEST_F(DataSetTest, TableEditsPostAndDelete)
{
    TVDBTable table;
    table.SetDatabaseName("VDBDBPW");
    table.SetTableName("Category");
    table.SetIndexName("IDX_PRIMARY");
    table.Open();
    EXPECT_FALSE(table.ReadOnly());
    EXPECT_EQ(Walk(table, true), (std::vector<std::string>{"k1", "k2", "k3", "k4"}));

    table.Insert();
    table.FieldByName("CA_KEY").SetAsString("k5");
    table.FieldByName("CA_Name").SetAsString(""); // the engine keeps no empty texts
    table.FieldByName("OP_KEY").SetAsString("u1");
    table.Post();
    EXPECT_EQ(table.RecordCount(), 5);
    EXPECT_EQ(table.FieldByName("CA_KEY").AsString(), "k5");
    EXPECT_TRUE(table.FieldByName("CA_Name").IsNull());
    TVDBQuery check;
    // The empty name was stored as NULL, yet comparing with an empty text still finds the record.
    OpenQuery(check, "SELECT CA_KEY FROM Category WHERE CA_Name = ''");
    EXPECT_EQ(check.RecordCount(), 1);
    EXPECT_EQ(check.FieldByName("CA_KEY").AsString(), "k5");

    table.Edit();
    table.FieldByName("CA_Name").SetAsString("Travel");
    table.Post();
    // Read through a separate query, so the check sees what reached the table and not just the
    // record buffer of the editing dataset.
    OpenQuery(check, "SELECT CA_Name FROM Category WHERE CA_KEY = 'k5'");
    EXPECT_EQ(check.FieldByName("CA_Name").AsString(), "Travel");

    TVDBVariant key;
    key.SetAsString("k9");
    EXPECT_FALSE(table.FindKey({key}));
    // A key that is not found leaves the current record where it was, here the new k5.
    EXPECT_EQ(table.FieldByName("CA_KEY").AsString(), "k5");
    key.SetAsString("k2");
    ASSERT_TRUE(table.FindKey({key}));
    table.Delete();
    // Five records after the insert, less k2.
    EXPECT_EQ(table.RecordCount(), 4);
    EXPECT_EQ(table.FieldByName("CA_KEY").AsString(), "k3"); // the following record
    EXPECT_EQ(Exec("DELETE FROM Category WHERE CA_KEY = 'k2'"), 0);

    table.Close();
    EXPECT_EQ(ErrorText<EVDBException>([&] { table.Edit(); }), "Dataset is not opened - Native error: 30841");
}

TEST_F(DataSetTest, FailedPostAndDeleteRaiseTheDatabaseError)
{
    TVDBTable table;
    table.SetDatabaseName("VDBDBPW");
    table.SetTableName("Category");
    table.Open();

    table.Insert();
    table.FieldByName("CA_KEY").SetAsString("k1");
    EXPECT_EQ(ErrorText<EVDBDatabaseError>([&] { table.Post(); }),
              "Error adding record, table name = Category, InMemory = -1, Temporary = 0\r\n"
              "Primary Key constraint 'IDX_PRIMARY' violated. Duplicate found. - Native error: 30319");
    EXPECT_EQ(table.State(), TVDBDataSetState::dsInsert); // the record stays to be corrected
    // The failed post left the dataset in insert mode; Cancel discards the pending record, so the
    // count is back at four.
    table.Cancel();
    EXPECT_EQ(table.RecordCount(), 4);

    table.First();
    table.Edit();
    // An empty text becomes NULL, so clearing the key breaks the NOT NULL constraint and not the
    // primary key.
    table.FieldByName("CA_KEY").SetAsString("");
    EXPECT_EQ(ErrorText<EVDBDatabaseError>([&] { table.Post(); }),
              "Error updating record: Constraint 'CA_KEY' violated. Value in field 'CA_KEY' cannot be null - "
              "Native error: 30330");
    table.Cancel();
    EXPECT_EQ(table.FieldByName("CA_KEY").AsString(), "k1");

    TVDBQuery query;
    // Without a request for a live result the query holds a read-only copy. Delete and Insert on
    // it fail with different errors and different exception classes, so both are checked.
    OpenQuery(query, "SELECT * FROM Category ORDER BY CA_Name");
    EXPECT_EQ(ErrorText<EVDBDatabaseError>([&] { query.Delete(); }),
              "Error deleting record: Cannot delete record in temporary mode - Native error: 30830");
    EXPECT_EQ(query.RecordCount(), 4);
    EXPECT_EQ(ErrorText<EVDBException>([&] { query.Insert(); }),
              "Dataset is in read only mode - Native error: 30842");
    EXPECT_EQ(ErrorText<EVDBException>([&] { query.FieldByName("CA_Name").SetAsString("x"); }),
              "Dataset not in edit or insert mode - Native error: 30844");
}

// A statement's failed post is the dataset layer's error (INSERT ... VALUES, UPDATE record by record);
// every other failure stays the engine's error. Either way nothing changes.
TEST_F(DataSetTest, FailedPostsOfStatementsRaiseTheDatabaseError)
{
    // Runs a statement and tells by the prefix which exception class came out, with the native
    // error number. The lambda has one deduced return type, which is why the last return builds a
    // std::string explicitly.
    const auto failure = [&](const std::string& sql) {
        try {
            Exec(sql);
        } catch (const EVDBDatabaseError& e) {
            return "database " + std::to_string(e.CauseNativeError()) + ": " + e.what();
        } catch (const EVDBException& e) {
            return "engine " + std::to_string(e.NativeError());
        }
        return std::string("no failure");
    };
    const std::string duplicate =
        "Primary Key constraint 'IDX_PRIMARY' violated. Duplicate found. - Native error: 30319";
    EXPECT_EQ(failure("INSERT INTO Category (CA_KEY) VALUES ('k1')"),
              "database 30319: Error adding record, table name = Category, InMemory = -1, Temporary = 0\r\n" +
                  duplicate);
    // The expression writes each key back as it was. A record does not collide with its own old
    // key, so this passes the duplicate check.
    EXPECT_EQ(failure("UPDATE Category SET CA_KEY = CA_KEY || '' WHERE CA_KEY = 'k2' OR CA_KEY = 'k1'"),
              "no failure");
    // k1, k2 and k3 would all become ku1. The first of them can be changed, the second collides,
    // and the key list at the end of the test shows that the first change is undone too.
    EXPECT_EQ(failure("UPDATE Category SET CA_KEY = 'k' || OP_KEY"),
              "database 30319: Error updating record: " + std::string("Primary Key constraint "
                                                                      "'IDX_PRIMARY' violated. "
                                                                      "Duplicate found. - Native "
                                                                      "error: 30319"));
    EXPECT_EQ(failure("UPDATE Category SET CA_KEY = 'k1'"), "engine 30319"); // constant values: one pass
    EXPECT_EQ(failure("INSERT INTO Category SELECT * FROM Category"), "engine 30319");
    // The unknown name nope stops the statement before a record is posted, so this is the engine's
    // error.
    EXPECT_EQ(failure("INSERT INTO Category (CA_KEY, CA_Name) VALUES ('k9', nope)"), "engine 30610");

    TVDBQuery query;
    OpenQuery(query, "SELECT CA_KEY FROM Category ORDER BY CA_KEY");
    std::vector<std::string> keys;
    for (query.First(); !query.Eof(); query.Next()) {
        keys.push_back(query.FieldByName("CA_KEY").AsString());
    }
    // After all the failures the keys are the original four, with neither k9 nor a half-finished
    // update left behind.
    EXPECT_EQ(keys, (std::vector<std::string>{"k1", "k2", "k3", "k4"}));
}

TEST_F(DataSetTest, TableDefinitionsChangeThroughTheTable)
{
    TVDBTable table;
    table.SetDatabaseName("VDBDBPW");
    table.SetTableName("Category");
    table.Open();
    TVDBTableIndexDef byName;
    byName.Name = "IDX_Cat";
    byName.Fields = {{"CA_Name", false, false}};
    table.AddIndex(byName);
    // Adding an index does not leave the open table closed.
    EXPECT_TRUE(table.Active());
    table.Close();
    table.SetIndexName("idx_cat");
    table.Open();
    // By name the order is Bank, Mobile, Other's, Web. It differs from the key order, which proves
    // that the new index is in use, found although its name is written in lower case.
    EXPECT_EQ(Walk(table, true), (std::vector<std::string>{"k2", "k3", "k4", "k1"}));
    EXPECT_THROW(table.RenameTable("Kategorie"), EVDBException); // open
    table.Close();
    table.RenameTable("Kategorie");
    // The table object follows the rename: it now refers to the new name without another
    // SetTableName.
    EXPECT_TRUE(table.Exists());
    EXPECT_FALSE(FDatabase.TableExists("Category"));
    table.SetTableName("");
    // With an empty table name Exists simply answers false, while Open raises an error.
    EXPECT_FALSE(table.Exists());
    EXPECT_EQ(ErrorText<EVDBException>([&] { table.Open(); }),
              "Missing TableName property - Native error: 30860");
}

TEST_F(DataSetTest, LiveQueryEditsItsTable)
{
    TVDBQuery query;
    query.SetDatabaseName("VDBDBPW");
    // Asks for a result that edits the table itself instead of a copy; the ReadOnly check below
    // confirms that this simple SELECT gets one.
    query.SetRequestLive(true);
    query.SetSQL("SELECT * FROM Category WHERE OP_KEY = 'u2'");
    query.Open();
    ASSERT_FALSE(query.ReadOnly());
    ASSERT_EQ(query.RecordCount(), 1);
    query.Edit();
    query.FieldByName("CA_Name").SetAsString(std::string(60, 'n'));
    query.Post();
    EXPECT_EQ(query.FieldByName("CA_Name").AsString(), std::string(50, 'n')); // cut to the column
    query.Edit();
    // 49 letters plus a two-byte é are 51 bytes for a column of 50. Cutting at byte 50 would split
    // the é, so the whole character is dropped and 49 bytes remain.
    query.FieldByName("CA_Name").SetAsString(std::string(49, 'n') + "\xc3\xa9"); // 51 bytes
    query.Post();
    EXPECT_EQ(query.FieldByName("CA_Name").AsString(), std::string(49, 'n')); // not half the accent
    query.Insert();
    query.FieldByName("CA_KEY").SetAsString("k4");
    EXPECT_EQ(ErrorText<EVDBDatabaseError>([&] { query.Post(); }),
              "Error adding record, table name = Category, InMemory = -1, Temporary = 0\r\n"
              "Primary Key constraint 'IDX_PRIMARY' violated. Duplicate found. - Native error: 30319");
    // The failed post keeps the record in insert mode, so correcting the key and posting again is
    // enough; no second Insert is needed.
    query.FieldByName("CA_KEY").SetAsString("k6");
    // The new record needs u2 to belong to the query's WHERE condition.
    query.FieldByName("OP_KEY").SetAsString("u2");
    query.Post();
    EXPECT_EQ(query.RecordCount(), 2);
    // The first record is k4; once it is deleted, k6 becomes current.
    query.First();
    query.Delete();
    EXPECT_EQ(query.RecordCount(), 1);
    EXPECT_EQ(query.FieldByName("CA_KEY").AsString(), "k6");

    TVDBQuery check;
    // The condition would also find k4 under another user, so a single row proves that the delete
    // reached the table.
    OpenQuery(check, "SELECT CA_KEY, CA_Name FROM Category WHERE OP_KEY = 'u2' OR CA_KEY = 'k4'");
    ASSERT_EQ(check.RecordCount(), 1);
    EXPECT_EQ(check.FieldByName("CA_KEY").AsString(), "k6");
}
