// ORDER BY of all rows beyond the sort's memory budget: sorted runs in a temporary file, merged as the
// result is read, give what the sort in memory gives; an encrypted database's rows reach the file
// enciphered; a failing file fails the statement and nothing else.
#include "engine/sql/VDBSortedRunTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "VDBSQLTestSupport.h"
#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLocalSQLProcessor.h"
#include "engine/storage/VDBFileIOHook.h"
#include "engine/storage/VDBSortRunFile.h"
#include "engine/storage/VDBSpillFile.h"
#include "support/HexBlock.h"

using namespace vdbsqltest;

namespace {

// Counts, or fails with err, the calls of one kind on the sort's temporary files.
class TSortFileHook : public TVDBFileIOHook
{
public:
    explicit TSortFileHook(TVDBFileIOKind kind = TVDBFileIOKind::fioWrite, int err = 0) : FKind(kind), FErr(err)
    {
        VDBSetFileIOHook(this);
    }
    ~TSortFileHook() override { VDBSetFileIOHook(nullptr); }
    TSortFileHook(const TSortFileHook&) = delete;
    TSortFileHook& operator=(const TSortFileHook&) = delete;
    int BeforeIO(TVDBFileIOKind kind, const std::string& fileName) override
    {
        if (kind != FKind || !fileName.ends_with("-sort")) {
            return 0;
        }
        ++Calls;
        return FErr;
    }
    int Calls = 0;

private:
    TVDBFileIOKind FKind;
    int FErr;
};

std::unique_ptr<TVDBDiskDatabase> OpenWithBudget(const std::string& file, std::size_t budget, bool encrypted)
{
    TVDBDiskDatabaseParams params;
    params.Password = "secret";
    params.Cipher = encrypted ? TVDBDiskCipher::dcAES256 : TVDBDiskCipher::dcNone;
    params.Create = true;
    params.SortMemoryBudget = budget;
    return std::make_unique<TVDBDiskDatabase>(file, std::move(params));
}

// Texts that compare by their bytes, by the collation (case, accents, punctuation), long shared starts,
// NULLs and many ties; a column NULL in its first rows; numbers, dates and wide texts.
void FillTable(TVDBLocalDatabase& db, int rows)
{
    TVDBLocalSQLProcessor processor(db);
    processor.ExecSQL("CREATE TABLE t (id Integer, s VarChar(40), n Integer, d Date, w WideString(20), "
                      "late Integer)");
    const std::vector<std::string> parts = {"a", "b", "B", " ", "z", "0", "\xc3\xa9", "\xc3\x89", "-", "e"};
    std::mt19937 random(11);
    db.BeginAtomicChange();
    for (int i = 0; i < rows; ++i) {
        std::string text = random() % 3 == 0 ? "abcdefghijklmnopqrstu" : "";
        for (std::size_t k = 1 + random() % 3; k > 0; --k) {
            text += parts[random() % parts.size()];
        }
        const std::string s = random() % 10 == 0 ? std::string("NULL") : "'" + text + "'";
        const std::string d = random() % 4 == 0 ? std::string("NULL")
                                                : "'" + std::to_string(1 + random() % 28) + ".02.2026'";
        const std::string w = random() % 5 == 0 ? std::string("NULL") : "'w" + std::to_string(random() % 7) + "'";
        const std::string late = i < rows * 2 / 3 ? std::string("NULL") : std::to_string(random() % 5);
        processor.ExecSQL("INSERT INTO t VALUES (" + std::to_string(i) + ", " + s + ", " +
                          std::to_string(random() % 4) + ", " + d + ", " + w + ", " + late + ")");
    }
    db.EndAtomicChange();
}

// Every value of a result with its type, and the result's column types, in order.
std::vector<std::string> TypedRows(TVDBResultSet& result)
{
    std::vector<std::string> lines;
    for (const TVDBResultField& field : result.Fields()) {
        lines.push_back(field.Name + ":" + std::to_string(static_cast<int>(field.FieldType)) + ":" +
                        std::to_string(field.Size));
    }
    for (result.Cursor().First(); !result.Cursor().Eof(); result.Cursor().Next()) {
        std::string line;
        for (int i = 0; i < result.FieldCount(); ++i) {
            const TVDBVariant& v = result.GetFieldValue(i);
            line += std::to_string(static_cast<int>(v.DataType())) + "/" + std::to_string(v.MaxStrLen()) + "=" +
                    (v.IsNull() ? std::string("NULL") : v.GetAsString()) + "|";
        }
        lines.push_back(line);
    }
    return lines;
}

const std::vector<std::string> kOrderedQueries = {
    "SELECT * FROM t ORDER BY s",
    "SELECT * FROM t ORDER BY s DESC",
    "SELECT id, s FROM t ORDER BY s NOCASE",
    "SELECT id, s FROM t ORDER BY s NOCASE DESC, id DESC",
    "SELECT id, s, n FROM t ORDER BY n, s DESC",
    "SELECT id, d FROM t ORDER BY d DESC",
    "SELECT id, w FROM t ORDER BY w",
    "SELECT id FROM t ORDER BY s", // a hidden sort column
    "SELECT id, late + 1 AS m FROM t ORDER BY m DESC", // typed by a value of a late run
    "SELECT id, s || '.' AS e FROM t ORDER BY 2",
    "SELECT id, s FROM t WHERE n = 1 UNION ALL SELECT id, s FROM t WHERE n = 2 ORDER BY s",
    "SELECT a.id, b.s, b.d FROM t a JOIN t b ON a.n = b.n WHERE a.id < 5 ORDER BY b.d, a.id DESC",
};

std::vector<std::string> Query(TVDBLocalDatabase& db, const std::string& sql)
{
    TVDBLocalSQLProcessor processor(db);
    TVDBExecResult result = processor.ExecSQL(sql);
    return TypedRows(*result.Result);
}

// The bytes of the files without a name that this process holds open in folder (the sort's run files).
std::string RunFileBytes(const std::string& folder)
{
    std::string bytes;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (!ec && target.starts_with(folder) && target.ends_with(" (deleted)")) {
            std::ifstream in(fd.path(), std::ios::binary);
            bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return bytes;
}

} // namespace

// The documented row is what a run holds in its file, and reads back value for value; a run of several
// rows merges with another in key order.
TEST(SortSpill, RunBytesAreTheDocumentedOnes)
{
    TTempDir dir;
    TVDBSortSpill spill{1, dir.File("t.vdb"), false};
    TVDBSortedRunTable table("runs", spill, 5, {{0, false, false}});
    std::vector<TVDBVariant> row(5);
    row[0].SetAsInteger(5);
    row[1] = TVDBVariant(TVDBBaseFieldType::bftVarchar);
    row[2].SetMaxStrLen(10);
    row[2].SetAsString("ab");
    row[3].SetAsVDBDate(739974);
    row[4].SetAsWideString(u"\u00e9");
    std::vector<TVDBVariant> other = row;
    other[0].SetAsInteger(3);
    std::vector<TVDBVariant> last = row;
    last[0].SetAsInteger(9);
    const std::vector<const TVDBVariant*> first = {row.data()};
    const std::vector<const TVDBVariant*> second = {other.data(), last.data()};
    table.AddRun(first);
    table.AddRun(second);
    TVDBTableDef def;
    for (const auto type : {TVDBAdvancedFieldType::aftInteger, TVDBAdvancedFieldType::aftString,
                            TVDBAdvancedFieldType::aftString, TVDBAdvancedFieldType::aftDate,
                            TVDBAdvancedFieldType::aftWideString}) {
        TVDBTableFieldDef field;
        field.Name = "f" + std::to_string(def.Fields.size());
        field.FieldType = type;
        def.Fields.push_back(field);
    }
    def.Fields[2].Size = 10;
    table.Finish(def);
    const std::vector<std::uint8_t> block = FormatDocHexBlock("engine/sql/VDBSortedRunTable.format.md");
    const std::string expected(block.begin(), block.end());
    ASSERT_EQ(expected.size(), 22U);
    const std::string bytes = RunFileBytes(dir.File(""));
    ASSERT_EQ(bytes.size(), TVDBSortRunFile::kChunkSize);
    EXPECT_EQ(bytes.substr(0, 22), expected);
    EXPECT_EQ(bytes.substr(22, 22), expected.substr(0, 2) + '\x03' + expected.substr(3)); // the second run's first row
    ASSERT_EQ(table.GetRecordCount(), 3);
    EXPECT_EQ(table.Value(1, 0).GetAsInteger(), 3);
    EXPECT_EQ(table.Value(2, 0).GetAsInteger(), 5);
    EXPECT_EQ(table.Value(3, 0).GetAsInteger(), 9);
    EXPECT_TRUE(table.Value(2, 1).IsNull());
    EXPECT_EQ(table.Value(2, 1).DataType(), TVDBBaseFieldType::bftVarchar);
    EXPECT_EQ(table.Value(2, 2).GetAsString(), "ab");
    EXPECT_EQ(table.Value(2, 2).MaxStrLen(), 10U);
    EXPECT_EQ(table.Value(2, 3).GetAsVDBDate(), 739974);
    EXPECT_EQ(table.Value(2, 4).GetAsWideString(), u"\u00e9");
    EXPECT_EQ(table.Value(2, 4).DataType(), TVDBBaseFieldType::bftWideVarchar);
    EXPECT_THROW((void)table.Value(4, 0), EVDBException);
}

// A budget of a few rows makes dozens of runs; each ORDER BY reads back what the sort in memory gives
// (values, their types, NULL order, direction, NOCASE, ties in input order), clear and encrypted. Where
// the rows fit the budget no file is made.
TEST(SortSpill, RunsGiveWhatTheSortInMemoryGives)
{
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "clear");
        TTempDir dir;
        const std::string file = dir.File("t.vdb");
        std::vector<std::vector<std::string>> expected;
        {
            auto db = OpenWithBudget(file, std::numeric_limits<std::size_t>::max(), encrypted);
            FillTable(*db, 400);
            TSortFileHook writes;
            for (const std::string& sql : kOrderedQueries) {
                expected.push_back(Query(*db, sql));
            }
            EXPECT_EQ(writes.Calls, 0);
        }
        auto db = OpenWithBudget(file, 4000, encrypted);
        TSortFileHook writes;
        for (std::size_t q = 0; q < kOrderedQueries.size(); ++q) {
            SCOPED_TRACE(kOrderedQueries[q]);
            EXPECT_EQ(Query(*db, kOrderedQueries[q]), expected[q]);
        }
        EXPECT_GE(writes.Calls, static_cast<int>(kOrderedQueries.size()));
    }
}

// A budget below one row makes a run of every row: runs merge into longer ones while the copy goes on
// (several passes), and the result is still the sort in memory.
TEST(SortSpill, ManyRunsMergeInPasses)
{
    TTempDir dir;
    const std::string file = dir.File("t.vdb");
    const std::vector<std::string> queries = {"SELECT id, s, late FROM t ORDER BY s NOCASE DESC",
                                              "SELECT id, w, late + 1 AS m FROM t ORDER BY m, w"};
    std::vector<std::vector<std::string>> expected;
    {
        auto db = OpenWithBudget(file, std::numeric_limits<std::size_t>::max(), true);
        FillTable(*db, 1000);
        for (const std::string& sql : queries) {
            expected.push_back(Query(*db, sql));
        }
    }
    auto db = OpenWithBudget(file, 1, true);
    for (std::size_t q = 0; q < queries.size(); ++q) {
        SCOPED_TRACE(queries[q]);
        EXPECT_EQ(Query(*db, queries[q]), expected[q]);
    }
}

// A spilled result read out of order (back, forth, jumps, again): each record is the one of the sort in
// memory at that position, through the cursor and through ReadRecord.
TEST(SortSpill, RecordsReadInAnyOrder)
{
    TTempDir dir;
    const std::string file = dir.File("t.vdb");
    const std::string sql = "SELECT id, s, n FROM t ORDER BY n DESC, s";
    std::vector<std::string> expected;
    {
        auto db = OpenWithBudget(file, std::numeric_limits<std::size_t>::max(), true);
        FillTable(*db, 300);
        expected = Query(*db, sql);
    }
    auto db = OpenWithBudget(file, 2000, true);
    TVDBLocalSQLProcessor processor(*db);
    TVDBExecResult result = processor.ExecSQL(sql);
    TVDBResultSet& rows = *result.Result;
    const auto count = static_cast<std::int64_t>(expected.size()) - 3;
    ASSERT_EQ(rows.Cursor().GetRecordCount(), count);
    std::vector<std::int64_t> order = {count, 1, 2, count - 1, 5, 4, 3, 100, 99, 150, 1, count};
    std::mt19937 random(3);
    for (int i = 0; i < 50; ++i) {
        order.push_back(1 + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(count)));
    }
    const auto line = [&] {
        std::string text;
        for (int i = 0; i < rows.FieldCount(); ++i) {
            const TVDBVariant& v = rows.GetFieldValue(i);
            text += std::to_string(static_cast<int>(v.DataType())) + "/" + std::to_string(v.MaxStrLen()) +
                    "=" + (v.IsNull() ? std::string("NULL") : v.GetAsString()) + "|";
        }
        return text;
    };
    for (const std::int64_t recNo : order) {
        SCOPED_TRACE(recNo);
        rows.Cursor().SetRecNo(recNo);
        EXPECT_EQ(line(), expected[static_cast<std::size_t>(recNo + 2)]);
        std::vector<TVDBVariant> record;
        rows.Cursor().Table().ReadRecord(rows.Cursor().CurrentRecordID(), record);
        ASSERT_EQ(record.size(), 3U);
        EXPECT_EQ(record[0].GetAsString(), rows.GetFieldValue(0).GetAsString());
    }
    EXPECT_THROW(rows.Cursor().Table().DeleteRecord(1), EVDBException);
    // The cursor holds the records 1 to count as a range until its list is asked for: both move alike.
    TVDBTableCursor& cursor = rows.Cursor();
    for (const bool listed : {false, true}) {
        SCOPED_TRACE(listed);
        if (listed) {
            const std::vector<TVDBRowID>& visible = cursor.VisibleRecords();
            ASSERT_EQ(visible.size(), static_cast<std::size_t>(count));
            for (std::size_t i = 0; i < visible.size(); ++i) {
                ASSERT_EQ(visible[i], static_cast<TVDBRowID>(i + 1));
            }
        }
        EXPECT_EQ(cursor.GetRecordCount(), count);
        cursor.SetRecNo(count);
        EXPECT_EQ(cursor.CurrentRecordID(), static_cast<TVDBRowID>(count));
        cursor.Next();
        EXPECT_TRUE(cursor.Eof());
        EXPECT_EQ(cursor.RecNo(), 0);
        EXPECT_THROW((void)cursor.CurrentRecordID(), EVDBException);
        cursor.Prior();
        EXPECT_EQ(cursor.RecNo(), count);
        cursor.SetRecNo(count + 5);
        EXPECT_TRUE(cursor.Eof());
        cursor.First();
        cursor.Prior();
        EXPECT_TRUE(cursor.Bof());
        EXPECT_EQ(cursor.CurrentRecordID(), TVDBRowID{1});
        cursor.SetRecNo(count - 1);
        EXPECT_EQ(line(), expected[static_cast<std::size_t>(count + 1)]);
    }
}

// The run file of an encrypted database holds none of its rows' bytes in the clear; the same rows of a
// clear database are found there (the search sees the file while the result is open).
TEST(SortSpill, EncryptedRowsReachTheFileEnciphered)
{
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "clear");
        TTempDir dir;
        const std::string file = dir.File("t.vdb");
        auto db = OpenWithBudget(file, 3000, encrypted);
        TVDBLocalSQLProcessor processor(*db);
        processor.ExecSQL("CREATE TABLE v (k Integer, secret VarChar(40))");
        db->BeginAtomicChange();
        for (int i = 0; i < 200; ++i) {
            processor.ExecSQL("INSERT INTO v VALUES (" + std::to_string(i) + ", 'hunter2-" + std::to_string(i % 10) +
                              "')");
        }
        db->EndAtomicChange();
        TVDBExecResult result = processor.ExecSQL("SELECT * FROM v ORDER BY secret DESC");
        ASSERT_EQ(ResultLines(result).size(), 201U);
        const std::string bytes = RunFileBytes(std::filesystem::path(file).parent_path().string());
        ASSERT_GT(bytes.size(), 2000U);
        EXPECT_EQ(bytes.find("hunter2") != std::string::npos, !encrypted);
    }
}

// A run file that cannot be written fails the statement with the system's message and leaves the
// database as it was; one that fails while it is read fails that read and every later one, clearly.
TEST(SortSpill, FailingFileFailsTheStatementAlone)
{
    TTempDir dir;
    auto db = OpenWithBudget(dir.File("t.vdb"), 2000, true);
    FillTable(*db, 1000); // runs over several chunks of the file: the merge reads while the result is read
    const std::vector<std::string> before = Rows(*db, "SELECT * FROM t");
    {
        TSortFileHook failing(TVDBFileIOKind::fioWrite, ENOSPC);
        try {
            (void)Rows(*db, "SELECT * FROM t ORDER BY s");
            FAIL() << "no error";
        } catch (const EVDBException& e) {
            EXPECT_EQ(e.NativeError(), kErrSpillWrite);
            EXPECT_NE(std::string(e.what()).find("a sort"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(std::error_code(ENOSPC, std::generic_category()).message()),
                      std::string::npos)
                << e.what();
        }
        EXPECT_GT(failing.Calls, 0);
    }
    EXPECT_EQ(Rows(*db, "SELECT * FROM t"), before);

    TVDBLocalSQLProcessor processor(*db);
    TVDBExecResult result = processor.ExecSQL("SELECT * FROM t ORDER BY s");
    TVDBResultSet& rows = *result.Result;
    rows.Cursor().First();
    {
        TSortFileHook failing(TVDBFileIOKind::fioRead, EIO);
        try {
            for (; !rows.Cursor().Eof(); rows.Cursor().Next()) {
                (void)rows.GetFieldValue(0);
            }
            FAIL() << "no error";
        } catch (const EVDBException& e) {
            EXPECT_EQ(e.NativeError(), kErrSpillRead);
        }
    }
    rows.Cursor().Next();
    try {
        (void)rows.GetFieldValue(0);
        FAIL() << "no error";
    } catch (const EVDBException& e) {
        EXPECT_EQ(e.NativeError(), kErrSortedResultFailed);
    }
    EXPECT_EQ(Rows(*db, "SELECT * FROM t"), before);
}
