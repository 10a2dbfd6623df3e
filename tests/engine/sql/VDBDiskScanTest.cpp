// Full scans of disk tables, which walk a row page at a time: over pages with deleted rows and freed
// pages, and with the table changed between two rows of an open scan or between the fetches of a live
// result, by the scan's own session and by another one sharing the file. Each gives the rows that
// reads by record address give, on clear and encrypted files.
#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "VDBSQLTestSupport.h"
#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBSQLProcessor.h"
#include "engine/storage/VDBFileIOHook.h"

using namespace vdbsqltest;

namespace {

std::vector<std::string> Sorted(std::vector<std::string> lines)
{
    std::sort(lines.begin() + 1, lines.end());
    return lines;
}

std::string Joined(const std::vector<TVDBVariant>& values)
{
    std::string text;
    for (const TVDBVariant& value : values) {
        text += (value.IsNull() ? std::string("NULL") : value.GetAsString()) + "|";
    }
    return text;
}

// T: rows of about 330 bytes (12 to a page), a memo for every third row, NULLs in C for every fifth;
// inserted in one change set.
void Fill(TVDBLocalDatabase& db, int rows)
{
    (void)Rows(db, "CREATE TABLE T (K Integer NOT NULL, C Char(200), N Integer, ME Memo, D Char(100), "
                   "PRIMARY KEY (K))");
    TVDBLocalTable& table = *db.FindTable("T");
    TVDBTableChanges changes(table);
    for (int k = 1; k <= rows; ++k) {
        std::vector<TVDBVariant> values = table.NewRecord();
        values[0].SetAsInteger(k);
        if (k % 5 != 0) {
            std::string text = "row " + std::to_string(k);
            text += k % 7 == 0 ? " abc" : "";
            values[1].SetAsString(text);
        }
        values[2].SetAsInteger(k * 3);
        if (k % 3 == 0) {
            std::string memo = "memo " + std::to_string(k);
            memo.append(k % 2 == 0 ? 300 : 5, 'm');
            values[3].SetAsString(memo);
        }
        values[4].SetAsString("d" + std::to_string(k % 11));
        (void)table.InsertRecord(values);
    }
    changes.Commit();
}

struct TScanFile
{
    TVDBDiskCipher Cipher;
    bool SmallCache; // a cache of a few pages, the change's too: scans read runs into their own frames
};

class DiskScan : public testing::TestWithParam<TScanFile>
{
protected:
    static constexpr std::size_t kSmallCache = 6 * 4096;
    std::unique_ptr<TVDBDiskDatabase> Open(const std::string& name, bool exclusive = true)
    {
        TVDBDiskDatabaseParams params;
        params.Password = "scan secret";
        params.Cipher = GetParam().Cipher;
        params.Create = true;
        params.Exclusive = exclusive;
        if (GetParam().SmallCache) {
            params.CacheMemoryBudget = kSmallCache;
            params.ChangeMemoryBudget = kSmallCache;
        }
        return std::make_unique<TVDBDiskDatabase>(FDir.File(name), std::move(params));
    }
    TTempDir FDir;
};

// What a scan gives from here on, every column read: from the scan's own copy of the row when it keeps
// one, else by the row's address (as the table operator does).
std::vector<std::pair<TVDBRowID, std::string>>
Rest(TVDBRecordScan& scan, TVDBLocalTable& table, std::size_t limit = SIZE_MAX)
{
    const std::vector<bool> all(table.Definition().Fields.size(), true);
    std::vector<std::pair<TVDBRowID, std::string>> rows;
    TVDBRowID id = 0;
    std::vector<TVDBVariant> values;
    while (rows.size() < limit && scan.Next(id)) {
        if (!scan.ReadFields(all, values)) {
            table.ReadRecord(id, values);
        }
        rows.emplace_back(id, Joined(values));
    }
    return rows;
}

// Every row in storage order, each read by its address.
std::vector<std::pair<TVDBRowID, std::string>> ByAddress(TVDBLocalTable& table)
{
    std::vector<std::pair<TVDBRowID, std::string>> rows;
    const std::unique_ptr<TVDBRecordScan> scan = table.OpenScan();
    TVDBRowID id = 0;
    std::vector<TVDBVariant> values;
    std::vector<TVDBRowID> ids;
    while (scan->Next(id)) {
        ids.push_back(id);
    }
    for (const TVDBRowID each : ids) {
        table.ReadRecord(each, values);
        rows.emplace_back(each, Joined(values));
    }
    return rows;
}

std::vector<std::pair<TVDBRowID, std::string>>
After(const std::vector<std::pair<TVDBRowID, std::string>>& rows, TVDBRowID id)
{
    const auto at = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.first == id; });
    return {at == rows.end() ? rows.end() : at + 1, rows.end()};
}

} // namespace

TEST_P(DiskScan, PagesWithDeletedRowsAndFreedPagesGiveTheRowsOfTheMemoryTable)
{
    TVDBMemoryDatabase memory;
    const auto disk = Open("d.vdb");
    const std::vector<std::string> changes = {
        "DELETE FROM T WHERE K >= 40 AND K < 90", // whole pages freed
        "DELETE FROM T WHERE MOD(K, 4) = 1",      // scattered slots
        "UPDATE T SET C = 'changed abc', ME = 'new memo' WHERE MOD(K, 9) = 0",
        "INSERT INTO T (K, C, N) VALUES (1000, 'refilled abc', 1)", // into a freed slot
        "DELETE FROM T WHERE K > 280"};                             // the last pages
    for (TVDBLocalDatabase* db :
         {static_cast<TVDBLocalDatabase*>(&memory), static_cast<TVDBLocalDatabase*>(disk.get())}) {
        Fill(*db, 300);
        for (const std::string& sql : changes) {
            (void)Rows(*db, sql);
        }
    }
    for (const std::string query :
         {"SELECT K, C FROM T WHERE C LIKE '%abc%'", "SELECT * FROM T",
          "SELECT K, ME FROM T WHERE ME LIKE '%mmm%'", "SELECT K, D, N FROM T WHERE N > 600 AND C IS NULL",
          "SELECT K FROM T WHERE D = 'd3' ORDER BY C DESC"}) {
        EXPECT_EQ(Sorted(Rows(*disk, query)), Sorted(Rows(memory, query))) << query;
    }
    // Rows too large for two to a page, each with a chain of its own, some deleted.
    for (TVDBLocalDatabase* db :
         {static_cast<TVDBLocalDatabase*>(&memory), static_cast<TVDBLocalDatabase*>(disk.get())}) {
        (void)Rows(*db, "CREATE TABLE L (K Integer, A Char(3000), B Char(2000), ME Memo)");
        for (int k = 1; k <= 12; ++k) {
            (void)Rows(*db, "INSERT INTO L VALUES (" + std::to_string(k) + ", 'a" + std::to_string(k) +
                                (k % 3 == 0 ? " abc" : "") + "', 'b" + std::to_string(k) + "', 'm" +
                                std::to_string(k) + "')");
        }
        (void)Rows(*db, "DELETE FROM L WHERE K = 1 OR K = 5 OR K = 6 OR K = 12");
    }
    for (const std::string query : {"SELECT K, B, ME FROM L WHERE A LIKE '%abc%'", "SELECT * FROM L"}) {
        EXPECT_EQ(Sorted(Rows(*disk, query)), Sorted(Rows(memory, query))) << query;
    }
    EXPECT_EQ(Rows(*disk, "SELECT K FROM L WHERE A LIKE '%abc%'").size(), 3U);
    // A table whose every row was deleted, and one that never had rows.
    (void)Rows(*disk, "DELETE FROM T");
    (void)Rows(*disk, "CREATE TABLE E (K Integer)");
    EXPECT_EQ(Rows(*disk, "SELECT * FROM T WHERE C LIKE '%'").size(), 1U);
    EXPECT_EQ(Rows(*disk, "SELECT * FROM E").size(), 1U);
}

// The session's own changes between two rows of an open scan, inside a read hold and outside one,
// committed at once or still running: the rest of the scan is what a new scan has after the scan's
// row, each row as its address reads it. The changes reach a later row of the scan's page, the whole
// next page (freed), a page further on and the scan's own row.
TEST_P(DiskScan, OwnChangesBetweenRowsOfAnOpenScan)
{
    const auto disk = Open("o.vdb");
    Fill(*disk, 120);
    TVDBLocalTable& table = *disk->FindTable("T");
    int key = 5000;
    enum TEnd
    {
        eCommitted,
        eRunning,
        eCancelled
    };
    for (const bool held : {true, false}) {
        for (const TEnd end : {eCommitted, eRunning, eCancelled}) {
            SCOPED_TRACE(std::string(held ? "within a read hold" : "without a hold") + ", change " +
                         (end == eCommitted ? "committed"
                          : end == eRunning ? "running"
                                            : "cancelled"));
            const bool changeSet = end != eCommitted;
            if (held) {
                table.BeginRead();
            }
            const std::unique_ptr<TVDBRecordScan> scan = table.OpenScan();
            const auto first = Rest(*scan, table, 2);
            ASSERT_EQ(first.size(), 2U);
            const TVDBRowID at = first.back().first;
            const auto ahead = After(ByAddress(table), at);
            ASSERT_GT(ahead.size(), 40U);
            if (changeSet) {
                table.BeginChanges();
            }
            std::vector<TVDBVariant> values;
            table.ReadRecord(ahead[0].first, values);
            values[1].SetAsString("changed ahead " + std::to_string(key));
            table.UpdateRecord(ahead[0].first, values);
            const auto other = std::find_if(ahead.begin(), ahead.end(),
                                            [&](const auto& row) { return (row.first >> 16) != (at >> 16); });
            ASSERT_NE(other, ahead.end());
            const TVDBRowID nextPage = other->first >> 16;
            for (const auto& row : ahead) {
                if ((row.first >> 16) == nextPage) {
                    table.DeleteRecord(row.first);
                }
            }
            table.DeleteRecord(ahead[35].first);
            table.ReadRecord(at, values);
            values[2].SetAsInteger(-key);
            table.UpdateRecord(at, values);
            values = table.NewRecord();
            values[0].SetAsInteger(++key);
            values[1].SetAsString("inserted");
            (void)table.InsertRecord(values);
            if (end == eCancelled) {
                table.CancelChanges();
            }
            const auto expected = After(ByAddress(table), at);
            if (end == eCancelled) {
                EXPECT_EQ(expected, ahead);
            } else {
                EXPECT_LT(expected.size(), ahead.size());
            }
            EXPECT_EQ(Rest(*scan, table), expected);
            if (end == eRunning) {
                table.CommitChanges();
            }
            if (held) {
                table.EndRead();
            }
        }
    }
}

// A live result keeps its rows' addresses and reads each row when it is fetched: rows changed since
// the query ran read as they are now.
TEST_P(DiskScan, LiveResultFetchedAfterItsTableChanged)
{
    const auto disk = Open("l.vdb");
    Fill(*disk, 60);
    TVDBLocalSQLProcessor processor(*disk);
    TVDBExecResult live = processor.ExecSQL("SELECT K, C, ME FROM T WHERE C LIKE '%abc%'", nullptr, true);
    ASSERT_TRUE(live.Result);
    TVDBResultSet& rows = *live.Result;
    rows.Cursor().First();
    ASSERT_FALSE(rows.Cursor().Eof());
    EXPECT_EQ(rows.GetFieldValue(0).GetAsString(), "7");
    (void)Rows(*disk, "UPDATE T SET C = NULL, ME = 'memo now' WHERE K = 14");
    (void)Rows(*disk, "UPDATE T SET C = 'row 21 changed' WHERE K = 21");
    std::vector<std::string> fetched;
    for (rows.Cursor().Next(); !rows.Cursor().Eof(); rows.Cursor().Next()) {
        std::string line;
        for (int i = 0; i < rows.FieldCount(); ++i) {
            const TVDBVariant& value = rows.GetFieldValue(i);
            line += (value.IsNull() ? std::string("NULL") : value.GetAsString()) + "|";
        }
        fetched.push_back(line);
    }
    ASSERT_GE(fetched.size(), 2U);
    EXPECT_EQ(fetched[0], "14|NULL|memo now|");
    EXPECT_EQ(fetched[1], "21|row 21 changed|memo 21mmmmm|");
}

// Counts the reads of runs of pages (failing them when asked) and the spill file's writes; skips flushes.
class TRunHook : public TVDBFileIOHook
{
public:
    TRunHook() { VDBSetFileIOHook(this); }
    ~TRunHook() override { VDBSetFileIOHook(nullptr); }
    TRunHook(const TRunHook&) = delete;
    TRunHook& operator=(const TRunHook&) = delete;
    int BeforeIO(TVDBFileIOKind kind, const std::string& fileName) override
    {
        if (kind == TVDBFileIOKind::fioReadRun) {
            ++FRuns;
            return FFail ? EIO : 0;
        }
        FSpillWrites += kind == TVDBFileIOKind::fioWrite && fileName.ends_with("-spill") ? 1 : 0;
        return kind == TVDBFileIOKind::fioFlush ? -1 : 0;
    }
    bool FFail = false;
    int FRuns = 0;
    int FSpillWrites = 0;
};

// A scan within a read hold while the session changes another table, whose pages lie between the
// scanned table's (the change spilled beyond its budget with the small cache), over freed pages and
// pages the cache holds: the rows that reads by address give; and the same when every run read fails
// (each page is then read by itself).
TEST_P(DiskScan, RunsAcrossCachedChangedSpilledAndFreedPagesGiveTheRowsByAddress)
{
    TRunHook hook;
    const auto disk = Open("r.vdb");
    Fill(*disk, 1200); // 100 pages of rows: runs of as many pages as the walk reads at once
    (void)Rows(*disk, "DELETE FROM T WHERE MOD(K / 24, 9) = 1"); // runs of whole pages freed
    (void)Rows(*disk, "CREATE TABLE U (K Integer, C Char(300))");
    TVDBLocalTable& t = *disk->FindTable("T");
    TVDBLocalTable& u = *disk->FindTable("U");
    {
        TVDBTableChanges changes(u); // into the pages T freed, and beyond
        for (int k = 1; k <= 100; ++k) {
            std::vector<TVDBVariant> values = u.NewRecord();
            values[0].SetAsInteger(k);
            values[1].SetAsString("u " + std::to_string(k));
            (void)u.InsertRecord(values);
        }
        changes.Commit();
    }
    (void)Rows(*disk, "DELETE FROM T WHERE MOD(K, 24) = 5");
    const auto expected = ByAddress(t);
    ASSERT_GT(expected.size(), 900U);
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "run reads fail" : "run reads");
        std::vector<TVDBVariant> values;
        u.BeginChanges();
        for (const auto& row : ByAddress(u)) {
            u.ReadRecord(row.first, values);
            values[1].SetAsString("changed");
            u.UpdateRecord(row.first, values);
        }
        for (std::size_t i = 0; i < expected.size(); i += 40) {
            t.ReadRecord(expected[i].first, values); // cached now
        }
        hook.FFail = fail;
        const int runsBefore = hook.FRuns;
        t.BeginRead();
        const std::unique_ptr<TVDBRecordScan> scan = t.OpenScan();
        EXPECT_EQ(Rest(*scan, t), expected);
        t.EndRead();
        hook.FFail = false;
        u.CancelChanges();
        if (GetParam().SmallCache) {
            EXPECT_GT(hook.FRuns, runsBefore);
            EXPECT_GT(hook.FSpillWrites, 0);
        }
    }
    EXPECT_EQ(Rows(*disk, "SELECT COUNT(*) FROM U WHERE C = 'changed'").at(1), "0");
}

// Fails the run read of the given count (from 1; 0: none) and counts them all.
class TNthRunFault : public TVDBFileIOHook
{
public:
    explicit TNthRunFault(int failAt) : FFailAt(failAt) { VDBSetFileIOHook(this); }
    ~TNthRunFault() override { VDBSetFileIOHook(nullptr); }
    TNthRunFault(const TNthRunFault&) = delete;
    TNthRunFault& operator=(const TNthRunFault&) = delete;
    int BeforeIO(TVDBFileIOKind kind, const std::string&) override
    {
        if (kind != TVDBFileIOKind::fioReadRun) {
            return 0;
        }
        return ++FRuns == FFailAt ? EIO : 0;
    }
    int FFailAt;
    int FRuns = 0;
};

// A scan of a table several times the longest run, beyond the cache (a clear file's runs are read in
// place there, the window of the run before kept while the walk's page lies in it), its rows read from
// the walk and by address in turn: the rows by address; the same when one of its run reads fails (the
// rest of the scan reads into frames, or page by page), and when the table changes halfway.
TEST_P(DiskScan, LongScansGiveTheRowsByAddressWhenARunReadFails)
{
    const auto disk = Open("w.vdb");
    Fill(*disk, 4000); // some 330 pages of rows
    TVDBLocalTable& t = *disk->FindTable("T");
    const auto expected = ByAddress(t);
    for (const int failAt : {0, 1, 2, 3}) {
        SCOPED_TRACE("run read failed: " + std::to_string(failAt));
        TNthRunFault hook(failAt);
        t.BeginRead();
        const std::unique_ptr<TVDBRecordScan> scan = t.OpenScan();
        EXPECT_EQ(Rest(*scan, t), expected);
        t.EndRead();
        if (GetParam().SmallCache) {
            EXPECT_GE(hook.FRuns, 3);
        }
    }
    t.BeginRead();
    const std::unique_ptr<TVDBRecordScan> scan = t.OpenScan();
    auto rows = Rest(*scan, t, 1500);
    t.EndRead();
    (void)Rows(*disk, "UPDATE T SET C = 'late' WHERE K > 3000");
    t.BeginRead();
    const auto rest = Rest(*scan, t);
    t.EndRead();
    rows.insert(rows.end(), rest.begin(), rest.end());
    EXPECT_EQ(rows, ByAddress(t));
}

// Another session sharing the file commits between two rows of an open scan (no hold) and between two
// statements: the scan goes on over the committed rows, and the next statement sees them all.
TEST_P(DiskScan, AnotherSessionCommitsBetweenRowsAndStatements)
{
    const auto reader = Open("s.vdb", false);
    Fill(*reader, 150);
    const auto writer = Open("s.vdb", false);
    TVDBLocalTable& table = *reader->FindTable("T");
    const std::unique_ptr<TVDBRecordScan> scan = table.OpenScan();
    const auto first = Rest(*scan, table, 3);
    ASSERT_EQ(first.size(), 3U);
    (void)Rows(*writer, "UPDATE T SET C = 'other abc' WHERE MOD(K, 2) = 0");
    (void)Rows(*writer, "DELETE FROM T WHERE K > 20 AND K < 60");
    (void)Rows(*writer, "INSERT INTO T (K, C) VALUES (900, 'from the writer abc')");
    EXPECT_EQ(Rest(*scan, table), After(ByAddress(table), first.back().first));

    const std::string query = "SELECT K, C FROM T WHERE C LIKE '%abc%'";
    EXPECT_EQ(Sorted(Rows(*reader, query)), Sorted(Rows(*writer, query)));
    (void)Rows(*writer, "UPDATE T SET C = 'second abc' WHERE K < 10");
    EXPECT_EQ(Sorted(Rows(*reader, query)), Sorted(Rows(*writer, query)));
    EXPECT_EQ(Rows(*reader, "SELECT COUNT(*) FROM T WHERE C = 'second abc'").at(1), "9");
}

// A scan tests a leading LIKE on the stored text of its row and makes values only for rows it lets
// through; every answer is the one the values give (the memory table's rows), with NULLs, texts that
// fill their column, non-ASCII texts, parameters and a second condition that would fail.
TEST_P(DiskScan, LikeOnStoredTextsGivesWhatTheValuesGive)
{
    TVDBMemoryDatabase memory;
    const auto disk = Open("k.vdb");
    const std::vector<std::string> texts = {"abc",
                                            "xABCx",
                                            "ab",
                                            "a_c",
                                            "50%",
                                            "abcabc",
                                            "zzabz",
                                            "aXbXc",
                                            "\xC3\x84"
                                            "bc",
                                            "x\xC3\xA4"
                                            "bc",
                                            "ABC",
                                            "abcdefghij",
                                            "aabc",
                                            "cab",
                                            "b"};
    for (TVDBLocalDatabase* db :
         {static_cast<TVDBLocalDatabase*>(&memory), static_cast<TVDBLocalDatabase*>(disk.get())}) {
        (void)Rows(*db, "CREATE TABLE S (K Integer, C Char(10), N Integer, ME Memo)");
        int k = 0;
        for (const std::string& text : texts) {
            ++k;
            (void)Rows(*db, "INSERT INTO S VALUES (" + std::to_string(k) + ", '" + text + "', " +
                                std::to_string(k % 4) + ", 'm" + text + "')");
        }
        (void)Rows(*db, "INSERT INTO S (K, N) VALUES (99, 0)"); // C NULL
    }
    const struct
    {
        const char* where;
        std::size_t rows; // on both
    } cases[] = {
        {"C LIKE '%abc%'", 4},
        {"C NOT LIKE '%abc%'", 12}, // a NULL text is NOT LIKE anything
        {"C LIKE 'abc'", 1},
        {"C LIKE 'ABC'", 1},
        {"C LIKE 'a_c'", 2},
        {"C LIKE '%c'", 7},
        {"C LIKE 'a%b%c'", 4},
        {"C LIKE '_b%'", 5},
        {"C LIKE '%'", 15},
        {"C LIKE '__'", 1},
        {"C LIKE 'abcdefghij'", 1},
        {"C LIKE '%\xC3\xA4%'", 1},
        {"C LIKE '_bc'", 2},
        {"C LIKE :p", 5},
        {"C LIKE :n", 0}, // a NULL pattern matches nothing
        {"C NOT LIKE :n", 16},
        {"C NOT LIKE :p AND K > 3", 9},            // with the NULL text
        {"C LIKE '%qqq%' AND N / (N - N) > 0", 0}, // the division is never reached here ...
        {"C LIKE '%b%' AND N > 1", 6},
        {"N > 1 AND C LIKE '%b%'", 6},
        {"ME LIKE '%abc%'", 4},
    };
    TVDBSQLParams params;
    params.Add(u"p", TVDBVariant()).Value().SetAsString("%bc");
    params.Add(u"n", TVDBVariant());
    for (const auto& c : cases) {
        const std::string sql = std::string("SELECT K, C FROM S WHERE ") + c.where;
        SCOPED_TRACE(sql);
        std::vector<std::string> answers[2];
        int i = 0;
        for (TVDBLocalDatabase* db :
             {static_cast<TVDBLocalDatabase*>(&memory), static_cast<TVDBLocalDatabase*>(disk.get())}) {
            const std::unique_ptr<TVDBSQLCommand> command = VDBParseSQL(sql);
            TVDBLocalSQLProcessor processor(*db);
            for (const bool live : {false, true}) {
                TVDBExecResult result = processor.Execute(*command, &params, live);
                answers[i] = Sorted(ResultLines(result));
                EXPECT_EQ(answers[i].size(), c.rows + 1) << (live ? "live" : "copied");
            }
            ++i;
        }
        EXPECT_EQ(answers[1], answers[0]);
    }
    // ... and is reached where the LIKE lets a row through: the same error on both.
    for (TVDBLocalDatabase* db :
         {static_cast<TVDBLocalDatabase*>(&memory), static_cast<TVDBLocalDatabase*>(disk.get())}) {
        EXPECT_THROW((void)Rows(*db, "SELECT K FROM S WHERE C LIKE 'abc%' AND N / (N - N) > 0"),
                     EVDBException);
    }
}

INSTANTIATE_TEST_SUITE_P(Files,
                         DiskScan,
                         testing::Values(TScanFile{TVDBDiskCipher::dcNone, false},
                                         TScanFile{TVDBDiskCipher::dcAES256, false},
                                         TScanFile{TVDBDiskCipher::dcNone, true},
                                         TScanFile{TVDBDiskCipher::dcAES256, true}),
                         [](const testing::TestParamInfo<TScanFile>& info) {
                             return std::string(info.param.Cipher == TVDBDiskCipher::dcNone ? "Clear"
                                                                                            : "Encrypted") +
                                    (info.param.SmallCache ? "SmallCache" : "");
                         });
