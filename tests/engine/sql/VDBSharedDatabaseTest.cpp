// Database components of several processes on one shared file, through SQL: lock settings reach the
// table locks, concurrent inserts and updates of an indexed table lose nothing, and a process killed
// while it holds a lock blocks nobody.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "../storage/ChildProcess.h"
#include "../storage/StorageTestSupport.h"
#include "VDBSharedFileSupport.h"
#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBMain.h"

namespace {

constexpr const char* kChildEnv = "ZENTA_SHARED_DB_CHILD";
constexpr std::chrono::milliseconds kWorkTime{2000};

std::unique_ptr<TVDBDatabase> Connected(const std::string& path, std::int32_t retryCount, std::int32_t delay)
{
    static std::atomic<int> count{0};
    auto database = std::make_unique<TVDBDatabase>();
    database->SetDatabaseName("shared" + std::to_string(++count));
    database->SetDatabaseFileName(path);
    TVDBDatabaseOptions options;
    options.MaxSessionCount = 12;
    database->SetOptions(options);
    database->SetLockParams({retryCount, delay});
    if (!std::filesystem::exists(path)) {
        database->CreateDatabase();
    }
    database->Open();
    return database;
}

std::int64_t Exec(TVDBDatabase& database, const std::string& sql)
{
    TVDBQuery query;
    query.SetDatabaseName(database.DatabaseName());
    query.SetSQL(sql);
    query.ExecSQL();
    return query.RowsAffected();
}

// The first column of every row.
std::multiset<std::string> Column(TVDBDatabase& database, const std::string& sql)
{
    TVDBQuery query;
    query.SetDatabaseName(database.DatabaseName());
    query.SetSQL(sql);
    query.Open();
    std::multiset<std::string> values;
    for (query.First(); !query.Eof(); query.Next()) {
        values.insert(query.Fields(0).AsString());
    }
    return values;
}

// The native code of a failure, the cause's for the dataset layer's error; 0 without one.
std::int32_t FailureCode(const std::function<void()>& run)
{
    try {
        run();
    } catch (const EVDBException& e) {
        return e.NativeError();
    } catch (const EVDBDatabaseError& e) {
        return e.CauseNativeError();
    }
    return 0;
}

// T: a primary index on K and a secondary one on G; the counter row at 0.
void Prepare(const std::string& path)
{
    const auto database = Connected(path, 1000, 1);
    Exec(*database,
         "CREATE TABLE T (K Char(30) NOT NULL, N Integer, G Integer, CONSTRAINT PK_T PRIMARY KEY (K))");
    Exec(*database, "CREATE INDEX IDX_G ON T (G)");
    Exec(*database, "INSERT INTO T VALUES ('counter', 0, -1)");
}

// What one process committed.
struct TWork
{
    std::vector<std::string> Keys;
    std::int64_t Increments = 0;
};

// Inserts rows, moves them in the secondary index and increments the counter for a while.
TWork Work(const std::string& path, const std::string& name)
{
    const auto database = Connected(path, 10000, 1);
    TWork work;
    std::mt19937 random(static_cast<unsigned>(std::hash<std::string>()(name)));
    // For a while, and on a loaded machine until this process has done its share (bounded).
    const auto start = std::chrono::steady_clock::now();
    const auto busy = [&] {
        const auto now = std::chrono::steady_clock::now();
        return now < start + kWorkTime ||
               ((work.Keys.size() < 6 || work.Increments < 3) && now < start + 20 * kWorkTime);
    };
    for (int i = 0; busy(); ++i) {
        const unsigned choice = random() % 6;
        std::int32_t code = 0;
        if (choice < 2) {
            std::int64_t changed = 0;
            code =
                FailureCode([&] { changed = Exec(*database, "UPDATE T SET N = N + 1 WHERE K = 'counter'"); });
            work.Increments += code == 0 ? changed : 0;
        } else if (choice == 2 && !work.Keys.empty()) {
            code = FailureCode([&] {
                Exec(*database,
                     "UPDATE T SET G = G + 7 WHERE K = '" + work.Keys[random() % work.Keys.size()] + "'");
            });
        } else {
            const std::string key = name + "-" + std::to_string(i);
            code = FailureCode([&] {
                Exec(*database, "INSERT INTO T VALUES ('" + key + "', " + std::to_string(i) + ", " +
                                    std::to_string(i % 7) + ")");
            });
            if (code == 0) {
                work.Keys.push_back(key);
            }
        }
        // A lock that cannot be had refuses the statement and leaves nothing of it.
        if (code != 0 && code != sharedfile::kLockTableWrite && code != sharedfile::kCommitLocked) {
            ADD_FAILURE() << name << ": native error " << code;
            break;
        }
    }
    return work;
}

pid_t Spawn(const std::string& arguments)
{
    const pid_t child =
        childprocess::SpawnTest("SharedDatabase.ChildProcess", std::string(kChildEnv) + "=" + arguments);
    EXPECT_NE(child, -1);
    return child;
}

} // namespace

// The child's half; runs only when started by the tests below.
TEST(SharedDatabase, ChildProcess)
{
    const char* arguments = std::getenv(kChildEnv);
    if (arguments == nullptr) {
        GTEST_SKIP() << "runs as a child process of the SharedDatabase tests";
    }
    const std::string text = arguments;
    const std::size_t bar = text.find('|');
    const std::string mode = text.substr(0, bar);
    const std::string path = text.substr(bar + 1, text.rfind('|') - bar - 1);
    const std::string name = text.substr(text.rfind('|') + 1);
    if (mode == "write") {
        // Changes every row, statement after statement, until killed: mostly inside a change.
        const auto database = Connected(path, 1000, 1);
        for (bool first = true;; first = false) {
            Exec(*database, "UPDATE T SET N = N + 1");
            if (first) {
                std::ofstream(path + ".ready") << "ready\n";
            }
        }
    }
    const TWork work = Work(path, name);
    std::ofstream out(path + "." + name);
    out << work.Increments << "\n";
    for (const std::string& key : work.Keys) {
        out << key << "\n";
    }
}

// The retry settings of the database component are those of its table locks: a statement whose commit
// meets another session's read lock waits for them, then fails with the commit error and leaves nothing.
TEST(SharedDatabase, LockSettingsReachTheTableLocks)
{
    TTempDir dir;
    const std::string path = dir.File("l.vdb");
    Prepare(path);
    const auto database = Connected(path, 600, 2); // waits 1200 ms, longer than the default
    sharedfile::TOtherSession other(path);
    ASSERT_TRUE(other.LockRead(u"T"));

    const auto start = std::chrono::steady_clock::now();
    std::string message;
    try {
        Exec(*database, "INSERT INTO T VALUES ('blocked', 1, 1)");
    } catch (const EVDBDatabaseError& e) { // the post of the new record failed
        EXPECT_EQ(e.CauseNativeError(), sharedfile::kCommitLocked);
        message = e.what();
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
    EXPECT_EQ(message, "Error adding record, table name = T, InMemory = 0, Temporary = 0\r\n"
                       "Commit operation failed - rollback called. Some of modified tables are locked by "
                       "other sessions - Native error: 10826");
    other.UnlockRead(u"T");
    EXPECT_EQ(Column(*database, "SELECT K FROM T"), (std::multiset<std::string>{"counter"}));

    // A running change of the other session: the statement cannot start its own.
    other.BeginWrite(u"T");
    EXPECT_EQ(FailureCode([&] { Exec(*database, "UPDATE T SET N = N + 1"); }), sharedfile::kLockTableWrite);
    other.CancelWrite();
    EXPECT_EQ(Exec(*database, "UPDATE T SET N = N + 1"), 1);
    EXPECT_EQ(Column(*database, "SELECT N FROM T"), (std::multiset<std::string>{"1"}));
}

// A query holds its tables' read locks only while it runs: after a join of a table with itself and after
// a query that failed halfway through its copy, another session commits without waiting.
TEST(SharedDatabase, QueriesLeaveNoReadLockBehind)
{
    TTempDir dir;
    const std::string path = dir.File("r.vdb");
    Prepare(path);
    const auto reader = Connected(path, 1000, 1);
    const auto writer = Connected(path, 5, 1); // gives up after about 5 ms
    Exec(*reader, "INSERT INTO T VALUES ('five', 5, 0)");
    EXPECT_EQ(Column(*reader, "SELECT a.K FROM T a INNER JOIN T b ON a.G = b.N"),
              (std::multiset<std::string>{"five"}));
    EXPECT_EQ(Exec(*writer, "INSERT INTO T VALUES ('after join', 1, 2)"), 1);
    EXPECT_NE(FailureCode([&] { Column(*reader, "SELECT K, 10 / (N - 5) FROM T ORDER BY K"); }), 0);
    EXPECT_EQ(Exec(*writer, "INSERT INTO T VALUES ('after failure', 1, 2)"), 1);
    EXPECT_EQ(Column(*reader, "SELECT K FROM T WHERE G = 2"),
              (std::multiset<std::string>{"after join", "after failure"}));
}

TEST(SharedDatabase, ProcessesInsertingAndUpdatingAnIndexedTableLoseNothing)
{
    TTempDir dir;
    const std::string path = dir.File("s.vdb");
    Prepare(path);
    const std::vector<std::string> children = {"p1", "p2", "p3"};
    std::vector<pid_t> pids;
    for (const std::string& name : children) {
        pids.push_back(Spawn("work|" + path + "|" + name));
    }
    TWork all = Work(path, "p0");
    for (std::size_t c = 0; c < pids.size(); ++c) {
        ASSERT_TRUE(childprocess::ExitedCleanly(pids[c])) << children[c];
        std::ifstream in(path + "." + children[c]);
        std::int64_t increments = 0;
        in >> increments;
        all.Increments += increments;
        for (std::string key; in >> key;) {
            all.Keys.push_back(key);
        }
    }
    EXPECT_GT(all.Keys.size(), 20u);
    EXPECT_GT(all.Increments, 10);

    {
        const auto database = Connected(path, 1000, 1);
        std::multiset<std::string> expected(all.Keys.begin(), all.Keys.end());
        EXPECT_EQ(Column(*database, "SELECT K FROM T WHERE K <> 'counter'"), expected); // each once
        EXPECT_EQ(Column(*database, "SELECT N FROM T WHERE K = 'counter'"),
                  (std::multiset<std::string>{std::to_string(all.Increments)})); // no lost update
        // The secondary index holds every row once.
        EXPECT_EQ(Column(*database, "SELECT K FROM T WHERE G >= 0"), expected);
    }
    const std::vector<std::string> problems = sharedfile::VerifyFile(path);
    EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST(SharedDatabase, AProcessKilledWhileWritingBlocksNobody)
{
    TTempDir dir;
    const std::string path = dir.File("k.vdb");
    Prepare(path);
    std::multiset<std::string> keys = {"counter"};
    {
        const auto database = Connected(path, 1000, 1);
        for (int i = 0; i < 300; ++i) {
            Exec(*database, "INSERT INTO T VALUES ('r" + std::to_string(i) + "', 0, 1)");
        }
        keys = Column(*database, "SELECT K FROM T");
    }
    const pid_t child = Spawn("write|" + path + "|w");
    ASSERT_TRUE(childprocess::WaitForFile(path + ".ready"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    const auto database = Connected(path, 200, 1);
    EXPECT_EQ(Exec(*database, "INSERT INTO T VALUES ('after', 1, 1)"), 1);
    EXPECT_EQ(Exec(*database, "UPDATE T SET G = 2"), 302);
    keys.insert("after");
    EXPECT_EQ(Column(*database, "SELECT K FROM T"), keys); // the change it was making left nothing
}
