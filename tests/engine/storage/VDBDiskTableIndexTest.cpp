// Indexes of disk tables: kept in step with random row changes, commits and cancels against a model,
// uniqueness refusals that change nothing, lookups and ranges, reopening, freed pages, damaged entries.
#include "engine/storage/VDBDiskTableIndex.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <random>

#include "StorageTestSupport.h"
#include "VDBStorageTestUtil.h"
#include "engine/storage/VDBDiskTableData.h"
#include "engine/storage/VDBTableListFile.h"
#include "engine/storage/VDBTableVerifier.h"

using namespace vdbtest;
using A = TVDBAdvancedFieldType;

// The SQL layer reports key violations with these codes.
static_assert(kErrPrimaryKeyViolation == 30319 && kErrUniqueKeyViolation == 30320);

namespace {

// Returns the path it was given, so the creation can run inside the initializer list: the file is
// there before the Database member, built from the returned path, opens it. The result refers to
// the caller's string and must not outlive it.
const std::string& Created(const std::string& path, bool create)
{
    if (create) {
        TVDBDiskDatabaseData::CreateDatabase(path, {}, {});
    }
    return path;
}

// A database file with one session.
struct TDatabase
{
    // With create set to false an existing file is opened as it is, which is how a test looks at a
    // database again after closing it.
    explicit TDatabase(const std::string& path, bool create = true)
        : Database(Created(path, create)), Session(Database.ConnectSession({}, {})),
          Catalog(Database.TablesList())
    {
    }
    // The body runs before the members are destroyed, so the session is still disconnected from a
    // live Database.
    ~TDatabase() { Database.DisconnectSession(Session); }
    TVDBDiskPageManager& Pages() { return Database.PageManager(); }
    // Free pages are taken off the total, so a file that grew and then gave its pages back counts
    // the same as before. Tests compare this number to find pages left behind.
    std::int32_t UsedPages() { return Pages().GetTotalPageCount() - Pages().GetFreePageCount(); }
    std::vector<std::string> Verify() { return TVDBTableVerifier(Database, Session).Verify().Problems; }

    // The declaration order matters: members are initialized in this order, and both Session and
    // Catalog are obtained from Database.
    TVDBDiskDatabaseData Database;
    std::int32_t Session;
    TVDBTableListFile& Catalog;
};

// Each column is written as name, descending, case-insensitive. The two flags at the end are
// primary first, then unique, and are easy to swap since both are bool.
TVDBIndexDef Index(std::u16string name, std::vector<TVDBIndexColumn> columns, bool primary, bool unique)
{
    TVDBIndexDef def;
    def.FName = std::move(name);
    def.FPrimary = primary;
    def.FUnique = unique;
    def.FColumns = std::move(columns);
    return def;
}

// K integer (primary), U smallint (unique, often null), N varchar (descending, case-insensitive, then K).
TVDBTableMetaData ModelDefinitions()
{
    TVDBTableMetaData meta;
    meta.FieldDefs =
        TVDBFieldDefs({TVDBFieldDef::Make(u"K", A::aftInteger), TVDBFieldDef::Make(u"U", A::aftSmallint),
                       TVDBFieldDef::Make(u"N", A::aftString, 12)});
    // IDX_N ends with K because names repeat. The unique K settles ties, so the index has one
    // definite order even among rows whose names differ only in case.
    meta.IndexDefs = {Index(u"IDX_PRIMARY", {{u"K", false, false}}, true, true),
                      Index(u"IDX_U", {{u"U", false, false}}, false, true),
                      Index(u"IDX_N", {{u"N", true, true}, {u"K", false, false}}, false, false)};
    return meta;
}

struct TRow
{
    std::int32_t K = 0;
    // nullopt stands for NULL. std::optional orders nullopt below any value, and the expected
    // order of IDX_U relies on that.
    std::optional<std::int16_t> U;
    std::string N; // empty: NULL
};

TVDBVariant Int(std::int64_t v)
{
    TVDBVariant x;
    x.SetAsInt64(v);
    return x;
}

TVDBVariant Text(const std::string& s)
{
    // The variant is given its type up front and gets a value only for non-empty text, so an empty
    // string yields a typed NULL and these tests never store an empty string.
    TVDBVariant x(TVDBBaseFieldType::bftVarchar);
    if (!s.empty()) {
        x.SetAsString(s);
    }
    return x;
}

std::vector<std::uint8_t> RecordOf(TVDBDiskTableData& table, const TRow& row)
{
    std::vector<std::uint8_t> record = table.NewRecord();
    VDBSetFieldValue(table.FieldDefs(), record, 0, Int(row.K));
    // A missing U is written as a NULL of the column's own type instead of leaving the field as
    // NewRecord set it.
    VDBSetFieldValue(table.FieldDefs(), record, 1,
                     row.U ? Int(*row.U) : TVDBVariant(TVDBBaseFieldType::bftSignedInt16));
    VDBSetFieldValue(table.FieldDefs(), record, 2, Text(row.N));
    return record;
}

using TModel = std::map<std::pair<std::int32_t, std::uint16_t>, TRow>;

// Turns a record id into a pair, which has the ordering std::map needs, so it can serve as the
// model's key.
std::pair<std::int32_t, std::uint16_t> Id(const TVDBRecordID& id)
{
    return {id.PageNo, id.PageItemNo};
}

// Every index scanned both ways must list exactly the model's rows in the index's order.
void ExpectIndexesMatch(TVDBDiskTableData& table, const TModel& model, std::int32_t session)
{
    // First works out c as in an ascending comparison, with NULL lowest, then turns it round at
    // the end. For "beta" against "alpha" c is 1, so "beta" comes first; "alpha" and "Alpha" give
    // 0 and the smaller K wins; NULL against "z" gives -1, so NULL comes later.
    const auto nameOrder = [](const TRow& a, const TRow& b) {
        // N descending case-insensitive (NULL last when descending), then K ascending.
        const TVDBVariant x = Text(a.N);
        const TVDBVariant y = Text(b.N);
        int c = 0;
        if (x.IsNull() || y.IsNull()) {
            c = x.IsNull() == y.IsNull() ? 0 : (x.IsNull() ? -1 : 1);
        } else {
            const TVDBCompareResult r = x.Compare(y, false, false, true);
            c = r == TVDBCompareResult::cmprLower ? -1 : (r == TVDBCompareResult::cmprGreater ? 1 : 0);
        }
        return c != 0 ? c > 0 : a.K < b.K;
    };
    struct TCase
    {
        const char16_t* Index;
        std::function<bool(const TRow&, const TRow&)> Before;
        bool Unique;
    };
    // The last name is in lower case although the index is defined as IDX_N, so the scan also
    // depends on index names being found regardless of case.
    const TCase cases[] = {
        {u"IDX_PRIMARY", [](const TRow& a, const TRow& b) { return a.K < b.K; }, true},
        {u"IDX_U", [](const TRow& a, const TRow& b) { return a.U < b.U; }, true}, // nullopt first
        {u"idx_n", nameOrder, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Index, c.Index + std::char_traits<char16_t>::length(c.Index)).size());
        std::vector<std::pair<TRow, std::pair<std::int32_t, std::uint16_t>>> expected;
        for (const auto& [id, row] : model) {
            expected.emplace_back(row, id);
        }
        // The model is ordered by record id, so the rows must be sorted anew for each index before
        // they can be compared with its scan.
        std::stable_sort(expected.begin(), expected.end(),
                         [&](const auto& a, const auto& b) { return c.Before(a.first, b.first); });
        for (const bool forward : {true, false}) {
            TVDBIndexRange all;
            all.Forward = forward;
            TVDBDiskIndexScan scan = table.OpenIndexScan(c.Index, all, session);
            std::vector<std::pair<std::int32_t, std::uint16_t>> got;
            while (const auto id = scan.Next()) {
                got.push_back(Id(*id));
            }
            // This has to be an ASSERT: the loop below uses one position for both lists and would
            // run past the end of the shorter one.
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                // A backward scan is held against the same sorted list read from its end. For 5
                // rows, position 0 is compared with element 4.
                const auto& want = forward ? expected[i] : expected[expected.size() - 1 - i];
                // Rows with equal keys (null U) may come in any order: compare the keys then.
                const TRow& row = model.at(got[i]);
                // Neither row coming before the other means their keys are equal in this index's
                // order. The row itself was looked up by the id the scan returned, so an id
                // unknown to the model makes at() throw.
                EXPECT_FALSE(c.Before(row, want.first) || c.Before(want.first, row)) << i;
            }
        }
        EXPECT_EQ(table.GetIndexRecordCount(c.Index, session), static_cast<std::int64_t>(model.size()));
    }
}

} // namespace

// Random inserts, updates and deletes with commits and cancels: every index holds exactly the rows,
// refused rows change nothing, lookups and ranges answer as the model does, also after reopening.
TEST(VDBDiskTableIndex, IndexesFollowRandomChangesCommitsAndCancels)
{
    TTempDir dir;
    const std::string path = dir.File("t.vdb");
    // Declared outside the block so that the rows of the last commit are still known once the
    // database has been closed and opened again.
    TModel committed;
    {
        TDatabase db(path);
        TVDBDiskTableData::CreateTable(db.Pages(), db.Catalog, db.Session, u"T", ModelDefinitions());
        TVDBDiskTableData table(db.Pages(), db.Catalog, u"T", db.Session);
        TModel model;
        // The seed is fixed, so a failing op number can be reached again by running the test
        // again.
        std::mt19937 rng(7);
        // Uses a plain remainder because mt19937 gives the same numbers with any standard library,
        // while the library's distributions may not. n must be above zero.
        const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        const auto randomRow = [&] {
            TRow row;
            // Keys come from only 600 values and about two rows in three get a NULL U, so clashes
            // on both unique indexes are frequent.
            row.K = pick(600);
            if (pick(3) == 0) {
                row.U = static_cast<std::int16_t>(pick(400));
            }
            static const char* names[] = {"",      "alpha", "Alpha", "beta", "BETA",
                                          "gamma", "délta", "Delta", "z"};
            row.N = names[pick(9)];
            return row;
        };
        // Predicts the error code for a row, or 0 if it should be accepted. A unique clash is only
        // remembered while the search goes on, because a primary clash found later must win: with
        // {K 5, U 7} and {K 9, U 8} stored, a new {K 9, U 7} expects the primary code. For an
        // update, self leaves out the row being changed, which may keep its own keys.
        const auto clash = [&](const TRow& row, const std::pair<std::int32_t, std::uint16_t>* self) {
            int code = 0;
            for (const auto& [id, other] : model) {
                if (self != nullptr && id == *self) {
                    continue;
                }
                if (other.K == row.K) {
                    return kErrPrimaryKeyViolation; // the primary index is checked first
                }
                if (row.U && other.U == row.U) {
                    code = kErrUniqueKeyViolation;
                }
                if (!row.U && !other.U) {
                    code = kErrUniqueKeyViolation; // NULL keys are equal keys
                }
            }
            return code;
        };
        int refused = 0;
        // Out of 100 draws about 45 insert, 25 update, 20 delete and 10 end the transaction, a
        // quarter of those by a cancel.
        for (int op = 0; op < 3000; ++op) {
            const int what = pick(100);
            // An empty model forces an insert, since the update and delete branches pick a row
            // from it and would otherwise take a remainder by zero.
            if (what < 45 || model.empty()) {
                const TRow row = randomRow();
                std::vector<std::uint8_t> record = RecordOf(table, row);
                const int expected = clash(row, nullptr);
                // The model is changed inside the lambda, after InsertRecord has returned, so a
                // refused insert leaves it as it was. RaisedCode gives -1 when nothing was raised.
                const std::int32_t code = RaisedCode([&] {
                    const TVDBRecordID id = table.InsertRecord(record, db.Session);
                    model[Id(id)] = row;
                });
                ASSERT_EQ(code, expected == 0 ? -1 : expected) << op;
                refused += expected != 0;
            } else if (what < 70) {
                auto at = model.begin();
                std::advance(at, pick(static_cast<int>(model.size())));
                TRow row = at->second;
                // Half of the updates keep K and two thirds keep U, so many rows are written back
                // with keys that they already hold themselves.
                if (pick(2) == 0) {
                    row.K = pick(600);
                }
                if (pick(3) == 0) {
                    row.U = pick(2) == 0 ? std::nullopt : std::optional<std::int16_t>(pick(400));
                }
                row.N = randomRow().N;
                std::vector<std::uint8_t> record = RecordOf(table, row);
                const int expected = clash(row, &at->first);
                const TVDBRecordID id{at->first.first, at->first.second};
                const std::int32_t code = RaisedCode([&] { table.UpdateRecord(record, id, db.Session); });
                ASSERT_EQ(code, expected == 0 ? -1 : expected) << op;
                // The row stays under its old id in the model, so the test also requires that an
                // update does not move a record to another id.
                if (expected == 0) {
                    at->second = row;
                }
                refused += expected != 0;
            } else if (what < 90) {
                auto at = model.begin();
                std::advance(at, pick(static_cast<int>(model.size())));
                table.DeleteRecord({at->first.first, at->first.second}, db.Session);
                model.erase(at);
            } else {
                if (pick(4) == 0) {
                    // A cancel must bring the table back to the last commit, so the model goes
                    // back to its copy from then. Before the first commit that copy is empty.
                    table.Cancel(db.Session);
                    model = committed;
                } else {
                    table.Commit(db.Session);
                    committed = model;
                }
                // Checked only right after a commit or cancel whose op number divides by seven,
                // roughly one op in seventy, as each check runs six full scans.
                if (op % 7 == 0) {
                    ExpectIndexesMatch(table, model, db.Session);
                }
            }
        }
        // Guards the test itself: if the random data were changed so that clashes became rare, the
        // refusal path would hardly be exercised and the other checks would still pass.
        EXPECT_GT(refused, 100);
        table.Commit(db.Session);
        committed = model;
        ExpectIndexesMatch(table, committed, db.Session);
    }
    // The earlier TDatabase ended with its block, so this one reads what reached the file and not
    // pages held by the first.
    TDatabase db(path, false);
    // The message after << is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(db.Verify().empty()) << db.Verify().front();
    TVDBDiskTableData table(db.Pages(), db.Catalog, u"T", db.Session);
    ExpectIndexesMatch(table, committed, db.Session);
    // Point lookups and ranges over K against the model.
    std::map<std::int32_t, std::pair<std::int32_t, std::uint16_t>> byK;
    for (const auto& [id, row] : committed) {
        byK[row.K] = id;
    }
    // Stored keys lie in 0 to 599, so the loop also asks for keys below the first and above the
    // last, where the lookup must find nothing.
    for (std::int32_t k = -2; k < 602; ++k) {
        const auto found = table.FindKey(u"IDX_PRIMARY", {Int(k)}, db.Session);
        const auto want = byK.find(k);
        ASSERT_EQ(found.has_value(), want != byK.end()) << k;
        if (found) {
            EXPECT_EQ(Id(*found), want->second);
        }
    }
    std::mt19937 rng(11);
    for (int i = 0; i < 60; ++i) {
        // a runs from -10 to 609 and b is at most 119 above it, so ranges may stick out at either
        // end. b can equal a, and then one exclusive bound is enough to make the range empty.
        const std::int32_t a = static_cast<std::int32_t>(rng() % 620) - 10;
        const std::int32_t b = a + static_cast<std::int32_t>(rng() % 120);
        TVDBIndexRange range;
        range.Low = {{Int(a)}, rng() % 2 == 0};
        range.High = {{Int(b)}, rng() % 2 == 0};
        // Without values the low bound is absent and its Inclusive flag no longer matters, which
        // the model copies by testing for empty values first.
        if (i % 10 == 0) {
            range.Low.Values.clear(); // open end
        }
        range.Forward = rng() % 2 == 0;
        std::vector<std::int32_t> want;
        for (const auto& [k, id] : byK) {
            // For a = 10 exclusive and b = 12 inclusive this keeps 11 and 12, as far as those keys
            // exist.
            const bool aboveLow = range.Low.Values.empty() || k > a || (range.Low.Inclusive && k == a);
            const bool belowHigh = k < b || (range.High.Inclusive && k == b);
            if (aboveLow && belowHigh) {
                want.push_back(k);
            }
        }
        // Low and High keep their meaning in a backward scan: the bounds are not swapped, only the
        // order of the results turns round.
        if (!range.Forward) {
            std::reverse(want.begin(), want.end());
        }
        std::vector<std::int32_t> got;
        TVDBDiskIndexScan scan = table.OpenIndexScan(u"IDX_PRIMARY", range, db.Session);
        while (const auto id = scan.Next()) {
            // CurrentKey belongs to the entry that Next has just returned. Its first value is K,
            // which must lead to the same record id that the scan gave.
            got.push_back(static_cast<std::int32_t>(scan.CurrentKey().at(0).GetAsInteger()));
            EXPECT_EQ(Id(*id), byK.at(got.back()));
        }
        EXPECT_EQ(got, want) << a << ".." << b;
    }
}

// Works by comparing the state around each refusal: page counts, the number of index definitions
// and the next sequence value must come out as if the refused call had not been made.
TEST(VDBDiskTableIndex, RefusedRowsAndIndexesChangeNothing)
{
    TTempDir dir;
    TDatabase db(dir.File("t.vdb"));
    TVDBTableMetaData meta;
    meta.FieldDefs =
        TVDBFieldDefs({TVDBFieldDef::Make(u"KEY", A::aftChar, 25), TVDBFieldDef::Make(u"ID", A::aftAutoInc),
                       TVDBFieldDef::Make(u"G", A::aftInteger), TVDBFieldDef::Make(u"Memo", A::aftMemo)});
    meta.IndexDefs = {Index(u"PK", {{u"KEY", false, true}}, true, true)};
    TVDBDiskTableData::CreateTable(db.Pages(), db.Catalog, db.Session, u"T", meta);
    TVDBDiskTableData table(db.Pages(), db.Catalog, u"T", db.Session);
    // ID is left unset so that it comes from the sequence. G is 1 in each row, which is what later
    // makes a unique index over G impossible to build.
    const auto insert = [&](const std::string& key) {
        std::vector<std::uint8_t> record = table.NewRecord();
        VDBSetFieldValue(table.FieldDefs(), record, 0, Text(key));
        VDBSetFieldValue(table.FieldDefs(), record, 2, Int(1));
        return table.InsertRecord(record, db.Session);
    };
    const TVDBRecordID first = insert("one");
    (void)insert("two");
    table.Commit(db.Session);
    const std::int32_t used = db.UsedPages();

    // The primary key is case-insensitive: "ONE" is taken. A refusal stores nothing and keeps the sequence.
    try {
        (void)insert("ONE");
        ADD_FAILURE() << "no violation";
    } catch (const EVDBException& e) {
        EXPECT_STREQ(e.what(),
                     "Primary Key constraint 'PK' violated. Duplicate found. - Native error: 30319");
    }
    // The stored row is read first so that the update changes KEY alone and carries the other
    // fields over.
    std::vector<std::uint8_t> record = table.NewRecord();
    table.ReadRecord(first, record, db.Session);
    VDBSetFieldValue(table.FieldDefs(), record, 0, Text("Two"));
    EXPECT_EQ(RaisedCode([&] { table.UpdateRecord(record, first, db.Session); }), kErrPrimaryKeyViolation);
    // Neither the refused insert nor the refused update may have kept a page.
    EXPECT_EQ(db.UsedPages(), used);
    // A row may keep its own key in another letter case.
    VDBSetFieldValue(table.FieldDefs(), record, 0, Text("One"));
    table.UpdateRecord(record, first, db.Session);
    const TVDBRecordID third = insert("three");
    table.ReadRecord(third, record, db.Session);
    // "one" and "two" took 1 and 2. Getting 3 here shows that the refused "ONE" used up no number.
    EXPECT_EQ(VDBGetFieldValue(table.FieldDefs(), record, 1).GetAsInteger(), 3);
    table.Commit(db.Session);
    EXPECT_EQ(table.GetIndexRecordCount(u"pk", db.Session), 3);
    EXPECT_EQ(table.FindKey(u"PK", {Text("ONE")}, db.Session), std::optional<TVDBRecordID>(first));
    // The key is 33 characters long while the column holds 25. The lookup must answer that there
    // is no such row, without raising and without matching a shortened key.
    EXPECT_EQ(table.FindKey(u"PK", {Text("one" + std::string(30, 'x'))}, db.Session), std::nullopt);
    EXPECT_EQ(RaisedCode([&] { (void)table.FindKey(u"Nope", {Text("one")}, db.Session); }),
              kErrIndexNotFound);

    // Indexes that cannot be built are not added and leave no pages behind.
    const std::int32_t before = db.UsedPages();
    struct TCase
    {
        TVDBIndexDef Def;
        std::int32_t Code;
    };
    // The three rows share G = 1, so both BY_G definitions fail on duplicates, and the primary
    // flag decides which code is raised. The last case takes the name of the existing PK in
    // another letter case.
    const TCase refusals[] = {
        {Index(u"BY_G", {{u"G", false, false}}, false, true), kErrUniqueKeyViolation},
        {Index(u"BY_G", {{u"G", false, false}}, true, true), kErrPrimaryKeyViolation},
        {Index(u"BY_MEMO", {{u"Memo", false, false}}, false, false), 30047},
        {Index(u"BY_NONE", {{u"Nope", false, false}}, false, false), kErrBTreeNoIndexField},
        {Index(u"pk", {{u"G", false, false}}, false, false), kErrObjectNameInUse}};
    for (const TCase& c : refusals) {
        SCOPED_TRACE(c.Code);
        EXPECT_EQ(RaisedCode([&] { table.AddIndex(c.Def, db.Session); }), c.Code);
        // Only PK may remain. A definition left behind by a refusal would also block the name
        // BY_G, which is used again below.
        EXPECT_EQ(table.MetaData().IndexDefs.size(), 1U);
        EXPECT_EQ(db.UsedPages(), before);
    }
    // Added over the rows there are, and freed again with the definition.
    table.AddIndex(Index(u"BY_G", {{u"G", true, false}, {u"ID", false, false}}, false, false), db.Session);
    // The index has to be filled from rows that were there before it. They all have the same G, so
    // ID is what tells the entries apart.
    EXPECT_EQ(table.GetIndexRecordCount(u"BY_G", db.Session), 3);
    EXPECT_TRUE(db.Verify().empty()) << db.Verify().front();
    table.DeleteIndex(u"by_g", db.Session);
    // Compared with the count from before the refusals, so the deleted index must have given back
    // each page it took.
    EXPECT_EQ(db.UsedPages(), before);

    // Emptying keeps the roots and drops every entry.
    table.EmptyTable(db.Session);
    table.Commit(db.Session);
    // The one page left is the root. The insert of "one" below then has to succeed, which it could
    // not if the old entry for that key were still in the tree.
    EXPECT_EQ(table.GetIndexStatistics(u"PK", db.Session).PageCount, 1);
    EXPECT_EQ(table.GetIndexRecordCount(u"PK", db.Session), 0);
    (void)insert("one");
    table.Commit(db.Session);
    EXPECT_TRUE(db.Verify().empty()) << db.Verify().front();
}

// An index over every indexable column type orders rows as the values layer compares their values (the
// order an ORDER BY gives), NULL first ascending and last descending, case folded where asked.
TEST(VDBDiskTableIndex, IndexOrderIsTheValueOrderForEveryType)
{
    // Describes one column and the single-column index over it. Size matters for the string types
    // and is 0 for the others.
    struct TColumn
    {
        A Type;
        std::int32_t Size;
        bool Descending;
        bool CaseInsensitive;
    };
    // clang-format off
    const TColumn columns[] = {
        {A::aftChar, 8, false, false},   {A::aftString, 8, true, true},    {A::aftWideChar, 8, false, true},
        {A::aftWideString, 8, true, false}, {A::aftShortint, 0, false, false}, {A::aftSmallint, 0, true, false},
        {A::aftInteger, 0, false, false}, {A::aftLargeint, 0, false, false}, {A::aftByte, 0, false, false},
        {A::aftWord, 0, true, false},     {A::aftCardinal, 0, false, false}, {A::aftSingle, 0, false, false},
        {A::aftDouble, 0, true, false},   {A::aftExtended, 0, false, false}, {A::aftCurrency, 0, false, false},
        {A::aftDate, 0, false, false},    {A::aftTime, 0, true, false},     {A::aftDateTime, 0, false, false},
        {A::aftBoolean, 0, false, false}, {A::aftAutoInc, 0, true, false},
    };
    // clang-format on
    const char* texts[] = {"a",  "A", "b", "B",  "é", "E",   "e",  "ß",
                           "ss", "z", "Z", "10", "9", "a b", "ab", "Äb"};
    TTempDir dir;
    TDatabase db(dir.File("t.vdb"));
    TVDBTableMetaData meta;
    std::vector<TVDBFieldDef> fields;
    for (std::size_t i = 0; i < std::size(columns); ++i) {
        // Columns are named Fa, Fb and so on up to Ft, and their indexes IFa to IFt. IndexDefs is
        // filled in column order, so the same i selects a column and its index in the checks
        // below.
        const std::u16string name = u"F" + std::u16string(1, static_cast<char16_t>(u'a' + i));
        fields.push_back(TVDBFieldDef::Make(name, columns[i].Type, columns[i].Size));
        meta.IndexDefs.push_back(
            Index(u"I" + name, {{name, columns[i].Descending, columns[i].CaseInsensitive}}, false, false));
    }
    meta.FieldDefs = TVDBFieldDefs(fields);
    TVDBDiskTableData::CreateTable(db.Pages(), db.Catalog, db.Session, u"T", meta);
    TVDBDiskTableData table(db.Pages(), db.Catalog, u"T", db.Session);
    std::mt19937 rng(3);
    // The exact numbers may differ between standard libraries. That does no harm, as the checks
    // compare neighbouring rows and expect no particular value.
    const auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    for (int row = 0; row < 60; ++row) {
        std::vector<std::uint8_t> record = table.NewRecord();
        for (std::size_t i = 0; i < std::size(columns); ++i) {
            // About one value in eight stays NULL. The sequence column is kept out of this because
            // leaving it unset makes it draw a number instead.
            if (rng() % 8 == 0 && columns[i].Type != A::aftAutoInc) {
                continue; // NULL
            }
            TVDBVariant v;
            const TVDBBaseFieldType base = VDBBaseTypeOf(columns[i].Type);
            if (VDBIsStringDataType(base)) {
                v.SetAsString(texts[rng() % std::size(texts)]);
            } else if (base == TVDBBaseFieldType::bftLogical) {
                v.SetAsBoolean(rng() % 2 == 0);
            } else if (base == TVDBBaseFieldType::bftDate) {
                // Rounded down to a whole day, so the value has no time part that a date column
                // could not hold.
                v.SetAsTDate(std::floor(uniform(30000, 50000)));
            } else if (base == TVDBBaseFieldType::bftTime) {
                v.SetAsTTime(uniform(0, 0.999));
            } else if (base == TVDBBaseFieldType::bftDateTime) {
                v.SetAsTDateTime(uniform(30000, 50000));
            } else if (VDBIsFloatDataType(base) || base == TVDBBaseFieldType::bftCurrency) {
                // Must come after the date and time branches and before the integer one, since
                // each type takes the first branch that fits it.
                v.SetAsDouble(uniform(-1000, 1000));
            } else if (columns[i].Type == A::aftAutoInc) {
                continue; // from the sequence
            } else {
                // Signed types get -60 to 59 and unsigned ones 0 to 119, so even the 8-bit columns
                // can hold the values. With 60 rows drawn from 120 values, repeated keys are
                // likely, which these non-unique indexes must accept.
                v.SetAsInt64(static_cast<std::int64_t>(rng() % 120) -
                             (base == TVDBBaseFieldType::bftSignedInt8 ||
                                      base == TVDBBaseFieldType::bftSignedInt16 ||
                                      base == TVDBBaseFieldType::bftSignedInt32 ||
                                      base == TVDBBaseFieldType::bftSignedInt64
                                  ? 60
                                  : 0));
            }
            VDBSetFieldValue(table.FieldDefs(), record, i, v);
        }
        (void)table.InsertRecord(record, db.Session);
    }
    table.Commit(db.Session);
    std::vector<std::uint8_t> record = table.NewRecord();
    for (std::size_t i = 0; i < std::size(columns); ++i) {
        SCOPED_TRACE(i);
        // The default range has no bounds, so the scan covers the whole index, and the checks
        // below expect it to run forward.
        TVDBDiskIndexScan scan = table.OpenIndexScan(meta.IndexDefs[i].FName, {}, db.Session);
        std::optional<TVDBVariant> previous;
        int rows = 0;
        while (const auto id = scan.Next()) {
            table.ReadRecord(*id, record, db.Session);
            const TVDBVariant value = VDBGetFieldValue(table.FieldDefs(), record, i);
            if (previous) {
                // Swaps the pair for a descending index so that one test serves both directions.
                // If a descending scan gives 9 and then 4, a is 4 and b is 9. If it gives NULL and
                // then 5, b is NULL and a is not, which fails because NULL must come last.
                const TVDBVariant& a = columns[i].Descending ? value : *previous;
                const TVDBVariant& b = columns[i].Descending ? *previous : value;
                // a must not sort after b.
                EXPECT_FALSE(b.IsNull() && !a.IsNull()) << rows;
                if (!a.IsNull() && !b.IsNull()) {
                    // Equal neighbours are allowed, since values repeat and a case-insensitive
                    // index treats "a" and "A" as the same key.
                    EXPECT_NE(a.Compare(b, false, false, columns[i].CaseInsensitive),
                              TVDBCompareResult::cmprGreater)
                        << a.GetAsString() << " / " << b.GetAsString();
                }
            }
            previous = value;
            ++rows;
        }
        // Rows with a NULL key must have entries too, so each index returns as many rows as were
        // inserted.
        EXPECT_EQ(rows, 60);
    }
}

// A scan goes on from its last entry while rows change under it (its own deletes, another holder's
// commit, a cancel), and raises once its index is deleted.
TEST(VDBDiskTableIndex, ScansSurviveChangesUnderThem)
{
    TTempDir dir;
    TDatabase db(dir.File("t.vdb"));
    TVDBTableMetaData meta;
    meta.FieldDefs = TVDBFieldDefs({TVDBFieldDef::Make(u"K", A::aftInteger)});
    meta.IndexDefs = {Index(u"PK", {{u"K", false, false}}, true, true)};
    TVDBDiskTableData::CreateTable(db.Pages(), db.Catalog, db.Session, u"T", meta);
    TVDBDiskTableData table(db.Pages(), db.Catalog, u"T", db.Session);
    // A second holder of the same table in the same session, used to change the tree without going
    // through the object that owns the scan.
    TVDBDiskTableData other(db.Pages(), db.Catalog, u"T", db.Session);
    const auto insert = [&](TVDBDiskTableData& t, std::int32_t k) {
        std::vector<std::uint8_t> record = t.NewRecord();
        VDBSetFieldValue(t.FieldDefs(), record, 0, Int(k));
        return t.InsertRecord(record, db.Session);
    };
    // Stores the 500 even keys from 0 to 998, leaving odd numbers free for rows added while the
    // scan runs.
    for (std::int32_t k = 0; k < 1000; k += 2) {
        (void)insert(table, k);
    }
    table.Commit(db.Session);

    TVDBIndexRange range;
    // 100 itself is left out and 900 is included, so the range holds 102, 104 and so on up to 900,
    // which is 400 rows. The approximate count may miss that by less than 100 either way.
    range.Low = {{Int(100)}, false};
    range.High = {{Int(900)}, true};
    const std::int64_t approx = table.GetApproxRangeRecordCount(u"PK", range, db.Session);
    EXPECT_GT(approx, 300);
    EXPECT_LT(approx, 500);
    EXPECT_EQ(table.GetIndexStatistics(u"PK", db.Session).DistinctKeyCount, 500);
    TVDBDiskIndexScan scan = table.OpenIndexScan(u"PK", range, db.Session);
    std::vector<std::int32_t> seen;
    while (const auto id = scan.Next()) {
        const std::int32_t k = scan.CurrentKey().at(0).GetAsInteger();
        seen.push_back(k);
        // The key was read before this, since the entry the scan stands on disappears here. The
        // next call has to find its place without it.
        table.DeleteRecord(*id, db.Session); // the scan's own row goes
        // The commit makes the deletes up to 300 final, so the cancel at 500 cannot undo them. The
        // scan must then meet 301 next, although that row was not there when it was opened.
        if (k == 300) {
            table.Commit(db.Session);
            (void)insert(other, 301); // another holder commits a row ahead of the scan
            other.Commit(db.Session);
        }
        // The rows restored by the cancel lie behind the scan and must not be returned a second
        // time, and 503, just ahead of it, must not show up.
        if (k == 500) {
            (void)insert(table, 503);
            table.Cancel(db.Session); // rows 302..500 come back, 503 never was
        }
    }
    std::vector<std::int32_t> want;
    for (std::int32_t k = 102; k <= 900; k += 2) {
        want.push_back(k);
        if (k == 300) {
            want.push_back(301);
        }
    }
    EXPECT_EQ(seen, want);
    // 302 was deleted after the commit at 300 and restored by the cancel at 500. 502 was deleted
    // after that cancel, so it is still gone until the next one.
    EXPECT_EQ(table.FindKey(u"PK", {Int(302)}, db.Session).has_value(), true);
    EXPECT_EQ(table.FindKey(u"PK", {Int(502)}, db.Session).has_value(), false);
    table.Cancel(db.Session);

    // The first Next succeeds, so the scan already has a position in the tree when the index is
    // deleted through the other holder. The next call must raise instead of reading on from there.
    TVDBDiskIndexScan stale = other.OpenIndexScan(u"PK", {}, db.Session);
    EXPECT_TRUE(stale.Next().has_value());
    table.DeleteIndex(u"PK", db.Session);
    EXPECT_EQ(RaisedCode([&] { (void)stale.Next(); }), kErrIndexNotFound);
    EXPECT_TRUE(db.Verify().empty()) << db.Verify().front();
}

// Two holders of one table take turns: each reads tree pages the other allocated after it opened.
TEST(VDBDiskTableIndex, HoldersSeeTreePagesTheOtherAllocated)
{
    TTempDir dir;
    TDatabase db(dir.File("t.vdb"));
    TVDBDiskTableData::CreateTable(db.Pages(), db.Catalog, db.Session, u"T", ModelDefinitions());
    TVDBDiskTableData first(db.Pages(), db.Catalog, u"T", db.Session);
    TVDBDiskTableData second(db.Pages(), db.Catalog, u"T", db.Session);
    // Even keys go through first and odd ones through second, with a commit after each row, so
    // every insert has to work on a tree that the other holder changed last.
    for (std::int32_t k = 0; k < 600; ++k) {
        TVDBDiskTableData& holder = k % 2 == 0 ? first : second;
        // U is set to k because a second NULL would be refused by IDX_U. The distinct names make
        // IDX_N grow along with the other two indexes.
        std::vector<std::uint8_t> record =
            RecordOf(holder, {k, static_cast<std::int16_t>(k), "name " + std::to_string(k)});
        (void)holder.InsertRecord(record, db.Session);
        holder.Commit(db.Session);
    }
    for (TVDBDiskTableData* holder : {&first, &second}) {
        EXPECT_EQ(holder->GetIndexRecordCount(u"IDX_PRIMARY", db.Session), 600);
        // Row 599 was written by second, so first finds it only if it follows the tree as second
        // left it. The lookup gives a value for both columns of IDX_N.
        EXPECT_TRUE(holder->FindKey(u"IDX_N", {Text("name 599"), Int(599)}, db.Session).has_value());
    }
    EXPECT_TRUE(db.Verify().empty());
}
