// Query evaluation: index ranges instead of scans, live and copied results, joins against a brute-force
// oracle, and the in-memory table's index order and change sets.
#include "engine/sql/VDBRelationalAlgebra.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLocalSQLProcessor.h"
#include "engine/sql/VDBMemoryTable.h"
#include "engine/sql/VDBSQLProcessor.h"
#include "VDBSQLTestSupport.h"

namespace {

// Counts the records that queries read from its tables.
class TCountingTable : public TVDBLocalTable
{
public:
    // The wrapped table is not owned and has to outlive the wrapper.
    explicit TCountingTable(TVDBLocalTable& inner) : LInner(&inner) {}
    const std::string& TableName() const noexcept override { return LInner->TableName(); }
    const TVDBTableDef& Definition() const noexcept override { return LInner->Definition(); }
    // The one answer that does not come from the wrapped table: callers see a table that is not in
    // memory, although TCountingDatabase keeps its tables in a memory database.
    bool InMemory() const noexcept override { return false; }
    std::int64_t GetRecordCount() const override { return LInner->GetRecordCount(); }
    std::unique_ptr<TVDBRecordScan> OpenScan() const override
    {
        // Counted when the scan is opened, even if no record is then read through it.
        ++FullScans;
        return LInner->OpenScan();
    }
    std::unique_ptr<TVDBRecordScan> OpenIndexScan(int indexNo, const TVDBKeyRange& range) const override
    {
        // Index scans are passed on without counting, so a query served by an index leaves
        // FullScans alone. The records it fetches still show up in Reads.
        return LInner->OpenIndexScan(indexNo, range);
    }
    void ReadRecord(TVDBRowID id, std::vector<TVDBVariant>& values) const override
    {
        // Counts calls, not distinct records: reading one record twice adds two.
        ++Reads;
        LInner->ReadRecord(id, values);
    }
    TVDBRowID InsertRecord(const std::vector<TVDBVariant>& values) override
    {
        return LInner->InsertRecord(values);
    }
    void UpdateRecord(TVDBRowID id, const std::vector<TVDBVariant>& values) override
    {
        LInner->UpdateRecord(id, values);
    }
    void DeleteRecord(TVDBRowID id) override { LInner->DeleteRecord(id); }
    int AddIndex(const TVDBTableIndexDef& index) override { return LInner->AddIndex(index); }
    void BeginChanges() override { LInner->BeginChanges(); }
    void CommitChanges() override { LInner->CommitChanges(); }
    void CancelChanges() noexcept override { LInner->CancelChanges(); }
    std::uint64_t DefinitionStamp() override { return LInner->DefinitionStamp(); }

    // Mutable because the counting methods are const in the interface. The counters are public so
    // that a test can reset them between statements.
    mutable int Reads = 0;
    mutable int FullScans = 0;

private:
    TVDBLocalTable* LInner;
};

// A memory database that hands out its tables wrapped in TCountingTable. The processor and the
// test get the same wrapper for a table, so the test sees the counts that the queries caused.
class TCountingDatabase : public TVDBLocalDatabase
{
public:
    TVDBLocalTable* FindTable(std::string_view name) override
    {
        TVDBLocalTable* inner = FInner.FindTable(name);
        if (inner == nullptr) {
            return nullptr;
        }
        // Wrappers are made on the first lookup and kept by the address of the inner table, not by
        // name. RenameTable thus has no entry to move as long as the inner table object stays
        // where it is.
        auto& wrapper = FWrappers[inner];
        if (!wrapper) {
            wrapper = std::make_unique<TCountingTable>(*inner);
        }
        return wrapper.get();
    }
    TVDBLocalTable& CreateTable(const std::string& name, const TVDBTableDef& def) override
    {
        FInner.CreateTable(name, def);
        // Goes through FindTable so that the caller gets the counting wrapper and not the bare
        // table.
        return *FindTable(name);
    }
    void DropTable(std::string_view name) override
    {
        // The wrapper goes first, while the name can still be looked up. An entry left behind
        // would point to a destroyed table, and a new table at the same address would pick it up.
        // For an unknown name the key is null, which the map does not contain, so nothing is
        // erased.
        FWrappers.erase(FInner.FindTable(name));
        FInner.DropTable(name);
    }
    void RenameTable(std::string_view name, const std::string& newName) override
    {
        FInner.RenameTable(name, newName);
    }
    std::vector<std::string> TableNames() const override { return FInner.TableNames(); }
    // The cast is valid because FindTable returns nothing but TCountingTable objects or null. The
    // table must exist, since the result is dereferenced without a check.
    TCountingTable& Counting(std::string_view name) { return static_cast<TCountingTable&>(*FindTable(name)); }

private:
    TVDBMemoryDatabase FInner;
    // Declared after FInner and so destroyed before it, which keeps the wrappers from outliving
    // the tables they point to.
    std::map<TVDBLocalTable*, std::unique_ptr<TCountingTable>> FWrappers;
};

TVDBTableFieldDef Field(const std::string& name, TVDBAdvancedFieldType type, std::int32_t size = 0)
{
    TVDBTableFieldDef field;
    field.Name = name;
    field.FieldType = type;
    field.Size = size;
    return field;
}

std::vector<std::string> Column(TVDBResultSet& rows, int fieldNo)
{
    std::vector<std::string> out;
    // Starts from the first row each time, so the same result can be read again for another
    // column. The cursor is left at the end.
    for (rows.Cursor().First(); !rows.Cursor().Eof(); rows.Cursor().Next()) {
        const TVDBVariant& v = rows.GetFieldValue(fieldNo);
        out.push_back(v.IsNull() ? "NULL" : v.GetAsString());
    }
    return out;
}

class QueryEvaluation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The statements set up two access paths, the primary key on CA_KEY and a descending index
        // on N. CA_Name has none, so the tests use it where a scan or a sort is wanted.
        Exec("CREATE TABLE Category (CA_KEY Char(25), CA_Name Char(50), N Integer, PRIMARY KEY (CA_KEY))");
        Exec("CREATE INDEX IDX_N ON Category (N DESC)");
        // Row i gets the key k(100 + i), the name n(i % 7) and N = i; row 50, for instance, is
        // k150, n1, 50. Starting at 100 gives all keys three digits, so their text order is also
        // their numeric order.
        for (int i = 0; i < 100; ++i) {
            Exec("INSERT INTO Category VALUES ('k" + std::to_string(100 + i) + "', 'n" +
                 std::to_string(i % 7) + "', " + std::to_string(i) + ")");
        }
        // Clears whatever the setup itself caused, so each test starts counting from zero.
        Table().Reads = 0;
        Table().FullScans = 0;
    }
    TVDBExecResult Exec(const std::string& sql, bool live = false)
    {
        return Processor.ExecSQL(sql, nullptr, live);
    }
    TCountingTable& Table() { return Database.Counting("Category"); }
    TCountingDatabase Database;
    // Bound to Database, which has to stay declared before it so that it is built first and
    // destroyed last.
    TVDBLocalSQLProcessor Processor{Database};
};

TEST_F(QueryEvaluation, KeyConditionsReadOnlyTheirIndexRange)
{
    struct Case
    {
        // The row counts follow from the setup: keys above k190 are k191 to k199, so 9. Between
        // k110 and k119 lie rows 10 to 19, of which 10 and 17 leave 3 when divided by 7, so 2 rows
        // have the name n3.
        const char* where;
        int rows;
    };
    // clang-format off
    const Case cases[] = {
        {"CA_KEY = 'k150'", 1},
        {"CA_KEY > 'k190'", 9},
        {"'k110' > CA_KEY", 10},
        {"CA_KEY >= 'k110' AND CA_KEY <= 'k119' AND CA_Name = 'n3'", 2},
        {"N < 5", 5},              // a descending index column swaps the bounds
        {"N >= 95 AND N < 98", 3},
        {"CA_KEY = 'k1500000000000000000000000000'", 0}, // longer than the column: nothing to read
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        Table().Reads = 0;
        Table().FullScans = 0;
        TVDBExecResult result = Exec(std::string("SELECT CA_KEY FROM Category WHERE ") + c.where);
        EXPECT_EQ(result.Result->Cursor().GetRecordCount(), c.rows);
        EXPECT_EQ(Table().FullScans, 0);
        // Ten is the widest range in the list: the case with CA_Name reads k110 to k119 and keeps
        // 2 of them. For the ranges of ten rows the limit also means that no record is read twice.
        EXPECT_LE(Table().Reads, 10);
    }
    // A condition no index serves scans the table.
    Exec("SELECT CA_KEY FROM Category WHERE CA_Name = 'n1'");
    // The count was reset for the last case and checked to be zero there, so this one scan belongs
    // to the statement above.
    EXPECT_EQ(Table().FullScans, 1);
}

TEST_F(QueryEvaluation, LiveResultOnlyWhenNothingNeedsACopy)
{
    struct Case
    {
        const char* sql;
        bool live;
    };
    // clang-format off
    const Case cases[] = {
        {"SELECT * FROM Category WHERE N > 10", true},
        {"SELECT CA_KEY, N FROM Category", true},
        {"SELECT * FROM Category ORDER BY CA_KEY", true},       // the primary index serves it
        {"SELECT * FROM Category ORDER BY N DESC", true},
        {"SELECT * FROM Category ORDER BY N", false},           // direction differs
        {"SELECT * FROM Category ORDER BY CA_Name", false},
        {"SELECT N + 1 AS m FROM Category", false},
        {"SELECT DISTINCT CA_Name FROM Category", false},
        {"SELECT TOP 3 * FROM Category", false},
        {"SELECT COUNT(*) FROM Category", false},
        {"SELECT * FROM (SELECT * FROM Category) x", false},
        {"SELECT * FROM Category c JOIN Category d ON c.CA_KEY = d.CA_KEY", false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // A live result shows by not being read-only; a copied one is read-only.
        EXPECT_EQ(!Exec(c.sql, true).Result->ReadOnly(), c.live);
        // Without the request for a live result, even the statements that could give one return a
        // read-only result.
        EXPECT_TRUE(Exec(c.sql, false).Result->ReadOnly());
    }
    TVDBExecResult live = Exec("SELECT N FROM Category WHERE N < 3 ORDER BY N DESC", true);
    // The index on N serves both the condition and the order here, so the rows come out descending
    // without a sort.
    EXPECT_EQ(Column(*live.Result, 0), (std::vector<std::string>{"2", "1", "0"}));
}

TEST_F(QueryEvaluation, ParametersServeKeyConditionsAndValues)
{
    TVDBSQLParams params;
    TVDBVariant key;
    key.SetAsString("k150");
    // Parameter names are added without the colon that marks them in the statement.
    params.Add(u"k", key);
    TVDBVariant n;
    n.SetAsInteger(1000);
    params.Add(u"n", n);
    // The set also holds n, which this statement does not use; a spare parameter is no error.
    TVDBExecResult rows = Processor.ExecSQL("SELECT N FROM Category WHERE CA_KEY = :k", &params);
    EXPECT_EQ(Column(*rows.Result, 0), (std::vector<std::string>{"50"}));
    // The bound from the parameter reaches the index just like a literal would; otherwise the
    // table would have been scanned.
    EXPECT_EQ(Table().FullScans, 0);
    EXPECT_EQ(Processor.ExecSQL("UPDATE Category SET N = :n WHERE CA_KEY = :k", &params).RowsAffected, 1);
    // The update moved k150 from N = 50 to N = 1000, so finding it by its new value also shows
    // that a lookup by N sees the change.
    rows = Processor.ExecSQL("SELECT CA_KEY FROM Category WHERE N = :n", &params);
    EXPECT_EQ(Column(*rows.Result, 0), (std::vector<std::string>{"k150"}));
}

TEST_F(QueryEvaluation, UpdateThroughACopiedResultIsRefused)
{
    try {
        // No index gives the order by CA_Name, so the rows would have to be copied and sorted, and
        // a copy cannot be written through.
        Exec("UPDATE Category SET N = 1 WHERE N > 5 ORDER BY CA_Name");
        FAIL();
    } catch (const EVDBException& e) {
        EXPECT_EQ(e.NativeError(), kErrReadOnlyResult);
    }
    // Row 1 had N = 1 from the start. A higher count would mean that some rows were changed before
    // the refusal.
    EXPECT_EQ(Exec("SELECT COUNT(*) FROM Category WHERE N = 1").Result->GetFieldValue(0).GetAsInteger(), 1);
}

// Random tables with NULLs and duplicate keys; every join kind against a nested loop over all pairs.
TEST(QueryJoins, MatchABruteForceOracle)
{
    std::mt19937 random(7);
    for (int round = 0; round < 30; ++round) {
        TVDBMemoryDatabase database;
        TVDBLocalSQLProcessor processor(database);
        // Rounds alternate between a plain b and one with an index on the join column, so joins
        // are checked with and without it.
        const bool indexed = round % 2 == 0;
        processor.ExecSQL("CREATE TABLE a (id Integer, k Integer)");
        processor.ExecSQL("CREATE TABLE b (id Integer, k Integer)");
        if (indexed) {
            processor.ExecSQL("CREATE INDEX bk ON b (k)");
        }
        std::vector<std::pair<int, int>> a;
        std::vector<std::pair<int, int>> b;
        // Zero to seven rows, so empty tables on either side are covered.
        const int na = static_cast<int>(random() % 8);
        const int nb = static_cast<int>(random() % 8);
        // Yields -1 to 3. So few values for up to seven rows make duplicate keys common.
        const auto key = [&] { return static_cast<int>(random() % 5) - 1; }; // -1 stands for NULL
        const auto text = [](int k) { return k < 0 ? std::string("NULL") : std::to_string(k); };
        for (int i = 0; i < na; ++i) {
            a.emplace_back(i, key());
            processor.ExecSQL("INSERT INTO a VALUES (" + std::to_string(i) + ", " + text(a.back().second) +
                              ")");
        }
        for (int i = 0; i < nb; ++i) {
            // Ids in b start at 100, so a pair such as 3|101 shows which side each id came from.
            b.emplace_back(100 + i, key());
            processor.ExecSQL("INSERT INTO b VALUES (" + std::to_string(100 + i) + ", " +
                              text(b.back().second) + ")");
        }
        const char* kinds[] = {"INNER", "LEFT", "RIGHT", "FULL"};
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(std::to_string(round) + " " + kinds[kind]);
            // The query asks for no order, so the rows are compared as a multiset, which still
            // notices a row returned twice.
            std::multiset<std::string> expected;
            std::vector<bool> bMatched(b.size(), false);
            for (const auto& [ia, ka] : a) {
                bool matched = false;
                for (std::size_t j = 0; j < b.size(); ++j) {
                    // NULL equals nothing, not even another NULL. Without the check for zero or
                    // more, two keys of -1 would be paired.
                    if (ka >= 0 && ka == b[j].second) {
                        expected.insert(std::to_string(ia) + "|" + std::to_string(b[j].first));
                        matched = true;
                        bMatched[j] = true;
                    }
                }
                // Kinds 1 and 3 are LEFT and FULL, which keep a row of a without a partner.
                if (!matched && (kind == 1 || kind == 3)) {
                    expected.insert(std::to_string(ia) + "|NULL");
                }
            }
            for (std::size_t j = 0; j < b.size(); ++j) {
                // Kinds 2 and 3 are RIGHT and FULL. Rows of b without a partner are known only
                // after all rows of a have been tried, so they are added last.
                if (!bMatched[j] && (kind == 2 || kind == 3)) {
                    expected.insert("NULL|" + std::to_string(b[j].first));
                }
            }
            TVDBExecResult result = processor.ExecSQL(std::string("SELECT a.id, b.id FROM a ") + kinds[kind] +
                                                      " JOIN b ON a.k = b.k");
            // The two columns are read in separate passes over the same result, so entry i of both
            // lists belongs to the same row.
            const std::vector<std::string> left = Column(*result.Result, 0);
            const std::vector<std::string> right = Column(*result.Result, 1);
            std::multiset<std::string> actual;
            for (std::size_t i = 0; i < left.size(); ++i) {
                actual.insert(left[i] + "|" + right[i]);
            }
            EXPECT_EQ(actual, expected);
        }
    }
}

// ORDER BY against a stable sort by the value order: texts that compare by their bytes, texts that need
// the collation (case, punctuation, accents, shared long starts), NULLs, both directions and NOCASE,
// with ties and a second column; a copied result with TOP keeps the right slice.
TEST(QueryOrder, MatchesAStableSortOfTheValues)
{
    std::mt19937 random(5);
    // Characters are kept as strings because the accented letters take two bytes each; picking
    // whole entries keeps the texts valid UTF-8. The 24 rounds use each of the four sets six
    // times.
    const std::vector<std::vector<std::string>> alphabets = {{"a", "b", " ", "z", "0", "9"},
                                                             {"a", "b", "A", "B", " "},
                                                             {"a", "b", " ", "_", "-", "."},
                                                             {"a", "b", "e", " ", "\xc3\xa9", "\xc3\x89"}};
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        TVDBMemoryDatabase database;
        TVDBLocalSQLProcessor processor(database);
        processor.ExecSQL("CREATE TABLE t (id Integer, s VarChar(40), n Integer)");
        const std::vector<std::string>& chars = alphabets[static_cast<std::size_t>(round) % alphabets.size()];
        for (int i = 0; i < 60; ++i) {
            std::string text = random() % 2 == 0 ? "abcdefghijklmnopq" : ""; // a long shared start
            // Adds one to four entries. The random length is drawn once, when the loop starts, and
            // then counted down.
            for (std::size_t k = 1 + random() % 4; k > 0; --k) {
                text += chars[random() % chars.size()];
            }
            // About one value in nine is NULL. The texts need no escaping, since no alphabet
            // contains a quote.
            const std::string value = random() % 9 == 0 ? std::string("NULL") : "'" + text + "'";
            processor.ExecSQL("INSERT INTO t VALUES (" + std::to_string(i) + ", " + value + ", " +
                              std::to_string(random() % 3) + ")");
        }
        // The expected order is worked out from the values as stored, not from the generated
        // texts. The row order of this plain query also decides how ties are expected to come out.
        TVDBExecResult stored = processor.ExecSQL("SELECT id, s, n FROM t");
        struct TRow
        {
            std::string Id;
            TVDBVariant S;
            TVDBVariant N;
        };
        std::vector<TRow> rows;
        for (stored.Result->Cursor().First(); !stored.Result->Cursor().Eof();
             stored.Result->Cursor().Next()) {
            rows.push_back({stored.Result->GetFieldValue(0).GetAsString(), stored.Result->GetFieldValue(1),
                            stored.Result->GetFieldValue(2)});
        }
        for (const bool ci : {false, true}) {
            for (const bool desc : {false, true}) {
                for (const bool second : {false, true}) {
                    std::vector<TRow> expected = rows;
                    // The column n, when used, comes first and always ascending; DESC and NOCASE
                    // apply to s alone.
                    std::stable_sort(expected.begin(), expected.end(), [&](const TRow& a, const TRow& b) {
                        if (second) {
                            const int c = VDBCompareValues(a.N, b.N, false);
                            if (c != 0) {
                                return c < 0;
                            }
                        }
                        const int c = VDBCompareValues(a.S, b.S, ci);
                        // Equal values give false in both directions, so ties keep their stored
                        // order under DESC too. Reversing an ascending result instead would turn
                        // the ties around.
                        return desc ? c > 0 : c < 0;
                    });
                    // With all three switches on, the text is "n, s NOCASE DESC".
                    const std::string order = std::string(second ? "n, " : "") + "s" + (ci ? " NOCASE" : "") +
                                              (desc ? " DESC" : "");
                    SCOPED_TRACE(order);
                    TVDBExecResult sorted = processor.ExecSQL("SELECT id FROM t ORDER BY " + order);
                    std::vector<std::string> ids;
                    for (const TRow& row : expected) {
                        ids.push_back(row.Id);
                    }
                    EXPECT_EQ(Column(*sorted.Result, 0), ids);
                    // TOP 5, 11 asks for five rows beginning with the eleventh, counted from one:
                    // entries 10 to 14 of the expected list.
                    TVDBExecResult slice = processor.ExecSQL("SELECT TOP 5, 11 id FROM t ORDER BY " + order);
                    EXPECT_EQ(Column(*slice.Result, 0),
                              std::vector<std::string>(ids.begin() + 10, ids.begin() + 15));
                }
            }
        }
    }
}

TEST(TVDBMemoryTable, IndexScansFollowKeyOrderAndRanges)
{
    TVDBTableDef def;
    def.Fields.push_back(Field("s", TVDBAdvancedFieldType::aftString, 10));
    def.Fields.push_back(Field("n", TVDBAdvancedFieldType::aftInteger));
    // The first index ignores case on s. The second sorts n descending and then s ascending, with
    // case taken into account.
    def.Indexes.push_back({"ci", {{"s", false, true}}, false, false});
    def.Indexes.push_back({"nd", {{"n", true, false}, {"s", false, false}}, false, false});
    TVDBMemoryTable table("t", def);
    // Together with i % 3 the rows are b 0, A 1, a 2, C 0, c 1 and B 2, in this order of
    // insertion.
    const char* names[] = {"b", "A", "a", "C", "c", "B"};
    for (int i = 0; i < 6; ++i) {
        std::vector<TVDBVariant> row(2);
        row[0].SetAsString(names[i]);
        row[1].SetAsInteger(i % 3);
        table.InsertRecord(row);
    }
    // Joins the texts of the scanned records in scan order. The scan itself yields record ids
    // only; the values are fetched through ReadRecord.
    const auto scan = [&](int index, const TVDBKeyRange& range) {
        std::string out;
        std::unique_ptr<TVDBRecordScan> s = table.OpenIndexScan(index, range);
        std::vector<TVDBVariant> values;
        for (TVDBRowID id = 0; s->Next(id);) {
            table.ReadRecord(id, values);
            out += values[0].GetAsString();
        }
        return out;
    };
    // Case-insensitive keys keep equal keys in insertion order.
    EXPECT_EQ(scan(0, {}), "AabBCc");
    TVDBVariant b;
    b.SetAsString("B");
    // The flag of a bound says whether the key itself belongs to the range. The key B also matches
    // b, because this index ignores case.
    EXPECT_EQ(scan(0, {TVDBKeyBound{{b}, true}, TVDBKeyBound{{b}, true}}), "bB");
    // Leaving out the key B leaves out b as well, and without an upper bound the scan runs to the
    // end.
    EXPECT_EQ(scan(0, {TVDBKeyBound{{b}, false}, std::nullopt}), "Cc");
    // Descending first column, prefix bounds; bounds are in index order. Texts follow the collation.
    EXPECT_EQ(scan(1, {}), "aBAcbC");
    TVDBVariant one;
    one.SetAsInteger(1);
    // The bound names just the first of the two index columns, so it covers all rows with n = 1,
    // whatever their text.
    EXPECT_EQ(scan(1, {TVDBKeyBound{{one}, true}, TVDBKeyBound{{one}, true}}), "Ac");
    // In a descending index the rows after n = 1 are those with n = 0, so a lower bound leads to
    // the smaller numbers.
    EXPECT_EQ(scan(1, {TVDBKeyBound{{one}, false}, std::nullopt}), "bC");
}

TEST(TVDBMemoryTable, CancelledChangesRestoreRecordsAndIndexes)
{
    TVDBTableDef def;
    def.Fields.push_back(Field("k", TVDBAdvancedFieldType::aftInteger));
    def.Indexes.push_back({"pk", {{"k", false, false}}, true, true});
    TVDBMemoryTable table("t", def);
    std::vector<TVDBVariant> row(1);
    // The ids are given out from 1, so here the id of each record equals its key.
    for (int k : {1, 2, 3}) {
        row[0].SetAsInteger(k);
        table.InsertRecord(row);
    }
    {
        // Nothing commits these changes, so the end of the block takes them all back.
        TVDBTableChanges changes(table);
        row[0].SetAsInteger(9);
        table.UpdateRecord(1, row);
        table.DeleteRecord(2);
        row[0].SetAsInteger(2);
        // Key 2 is free again inside the same set of changes, because record 2 was just deleted,
        // so the unique index accepts it.
        table.InsertRecord(row);
        row[0].SetAsInteger(3);
        // Record 3 still holds this key. The refused insert must not leave a trace that the
        // rollback would miss.
        EXPECT_THROW(table.InsertRecord(row), EVDBException);
    }
    EXPECT_EQ(table.GetRecordCount(), 3);
    std::vector<int> keys;
    // Read through the index rather than a plain scan, so the check covers the restored index
    // entries as well as the values.
    std::unique_ptr<TVDBRecordScan> scan = table.OpenIndexScan(0, {});
    std::vector<TVDBVariant> values;
    for (TVDBRowID id = 0; scan->Next(id);) {
        table.ReadRecord(id, values);
        keys.push_back(values[0].GetAsInteger());
    }
    EXPECT_EQ(keys, (std::vector<int>{1, 2, 3}));
    row[0].SetAsInteger(1);
    EXPECT_THROW(table.InsertRecord(row), EVDBException); // the restored key is indexed again
}

// Records across the blocks the table keeps its values in: a cancelled insert over a block's end gives
// the new block back, and the records before it keep their values.
TEST(TVDBMemoryTable, RecordsAcrossBlocksSurviveACancelledTail)
{
    TVDBTableDef def;
    def.Fields.push_back(Field("k", TVDBAdvancedFieldType::aftInteger));
    TVDBMemoryTable table("t", def);
    std::vector<TVDBVariant> row(1);
    // Ids start at 1 and k at 0, so the record with id n holds n - 1; the check in the final scan
    // relies on this.
    for (int k = 0; k < 675; ++k) {
        row[0].SetAsInteger(k);
        table.InsertRecord(row);
    }
    {
        TVDBTableChanges changes(table);
        for (int k = 0; k < 10; ++k) {
            row[0].SetAsInteger(-1);
            table.InsertRecord(row);
        }
        // A record from before the changes is deleted too, so the rollback has to bring back an
        // old record as well as drop the new ones.
        table.DeleteRecord(3);
    }
    EXPECT_EQ(table.GetRecordCount(), 675);
    row[0].SetAsInteger(675);
    // The ids of the ten cancelled inserts are given out again: the next one is 676, not 686.
    EXPECT_EQ(table.InsertRecord(row), 676U);
    std::vector<TVDBVariant> values;
    std::int64_t sum = 0;
    std::unique_ptr<TVDBRecordScan> scan = table.OpenScan();
    for (TVDBRowID id = 0; scan->Next(id);) {
        table.ReadRecord(id, values);
        EXPECT_EQ(values[0].GetAsInteger(), static_cast<int>(id) - 1);
        sum += values[0].GetAsInteger();
    }
    // The sum of 0 to 675 is 228150. The check in the loop covers only records that were visited;
    // the sum shows that none was left out.
    EXPECT_EQ(sum, 675 * 676 / 2);
    // The table has a single field, number 0, so asking for field 1 must raise an error.
    EXPECT_THROW((void)table.StoredValue(1, 1), EVDBException);
}

} // namespace

// A statement parsed without regard to case keeps that for every part of its WHERE, wherever the part is
// tested: on a table's rows, in an index range, or on the joined rows.
TEST(QueryCase, ConditionsOfACaseInsensitiveStatementIgnoreCaseEverywhere)
{
    for (const char* kind : {"memory", "disk"}) {
        SCOPED_TRACE(kind);
        vdbsqltest::TTestDatabase test(kind);
        TVDBLocalSQLProcessor processor(*test.Database);
        processor.ExecSQL("CREATE TABLE t (k Integer, s Char(10), PRIMARY KEY (k))");
        // The index is created without NOCASE, so a statement that ignores case must still find
        // all spellings although the index tells them apart.
        processor.ExecSQL("CREATE INDEX ts ON t (s)");
        int k = 0;
        // The keys become abc 1, ABC 2, Abd 3 and x 4.
        for (const char* s : {"abc", "ABC", "Abd", "x"}) {
            processor.ExecSQL("INSERT INTO t (k, s) VALUES (" + std::to_string(++k) + ", '" + s + "')");
        }
        struct Case
        {
            const char* sql;
            // Expected row counts with and without regard to case. LIKE 'AB%' finds just ABC when
            // case counts, since Abd has a small b, and abc, ABC and Abd when it does not.
            int sensitive;
            int insensitive;
        };
        // clang-format off
        const Case cases[] = {
            {"SELECT k FROM t WHERE s = 'aBc'", 0, 2},
            {"SELECT k FROM t WHERE s = 'aBc' AND k > 0", 0, 2},
            {"SELECT k FROM t WHERE s LIKE 'AB%'", 1, 3},
            {"SELECT k FROM t WHERE s >= 'ABC' AND s <= 'ABC'", 1, 2},
            {"SELECT a.k FROM t a, t b WHERE a.k = b.k AND b.s = 'abc'", 1, 2},
        };
        // clang-format on
        for (const Case& c : cases) {
            SCOPED_TRACE(c.sql);
            for (const bool ci : {false, true}) {
                TVDBSQLDatabaseParams params;
                // The setting is given to the parser and not to Execute, so the parsed command has
                // to carry it into each place where a condition is tested.
                params.CaseInsensitive = ci;
                std::unique_ptr<TVDBSQLCommand> command = VDBParseSQL(c.sql, params);
                TVDBExecResult result = processor.Execute(*command, nullptr, false);
                // The first line holds the column names, so one is subtracted to get the number of
                // rows.
                EXPECT_EQ(vdbsqltest::ResultLines(result).size() - 1,
                          static_cast<std::size_t>(ci ? c.insensitive : c.sensitive))
                    << (ci ? "without case" : "with case");
            }
        }
    }
}
