// Threads and processes writing the same tables of a shared file: no row lost or doubled, no lost
// update of a counter, a clean file; and a process killed while it holds locks blocks nobody.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ChildProcess.h"
#include "LockTestSupport.h"
#include "engine/storage/VDBDatabaseVerifier.h"
#include "engine/storage/VDBTableVerifier.h"

using namespace locktest;

namespace {

// The value has the form mode|path|name. ChildWorker skips itself when the variable is not set, so
// a plain run of all tests starts no extra workers.
constexpr const char* kChildEnv = "ZENTA_LOCK_CHILD";
constexpr std::chrono::milliseconds kWorkTime{1200};
// Upper bound for a worker that cannot get its rows in. It then stops anyway and the row count
// check of the test fails, instead of the run hanging.
constexpr std::chrono::seconds kMaxWorkTime{60};
constexpr std::size_t kMinKeys = 3; // six workers: more than ten rows per table
const std::u16string kTables[] = {u"T1", u"T2"};

// What one worker committed: its inserted keys and its counter increments per table.
struct TWork
{
    // Filled only after Commit has returned, so a refused insert is never expected in the table.
    std::vector<std::string> Keys[2];
    std::int32_t Increments[2] = {0, 0};
    // WriteWork does not store this, so the number shown on a failure covers the parent's two
    // threads, not the children.
    std::int32_t Refused = 0;
};

// The counter row of each table, found by its key.
TVDBRecordID CounterRow(TVDBDiskTableData& table, std::int32_t session)
{
    // Walks the table from its first row and compares field 0 of each. The info refers to the same
    // buffer as record, which is why record can be read after each call.
    std::vector<std::uint8_t> record = table.NewRecord();
    TVDBNavigationInfo info;
    info.GetRecordMode = TVDBGetRecordMode::grmNext;
    info.FirstPosition = true;
    info.RecordBuffer = record;
    for (;;) {
        table.GetRecordBuffer(info, session);
        if (info.GetRecordResult != TVDBGetRecordResult::grrOK) {
            ADD_FAILURE() << "no counter row";
            // ADD_FAILURE does not stop the test, so the caller goes on with an empty record ID.
            return {};
        }
        if (VDBGetFieldValue(table.FieldDefs(), record, 0).GetAsString() == "counter") {
            return info.RecordID;
        }
        // Set only for the first read; from then on grmNext moves on from the current row.
        info.FirstPosition = false;
    }
}

// Inserts rows and increments the counters of both tables for a while, each in its own commit.
TWork Work(TVDBDiskDatabaseData& database, const std::string& name, unsigned seed)
{
    TWork work;
    const std::int32_t session = database.ConnectSession({}, Connect(true, 10000));
    {
        // The inner scope destroys both tables before DisconnectSession ends the session they were
        // opened with.
        std::unique_ptr<TVDBDiskTableData> tables[2];
        TVDBRecordID counters[2];
        for (int t = 0; t < 2; ++t) {
            tables[t] = std::make_unique<TVDBDiskTableData>(database.PageManager(), database.TablesList(),
                                                            kTables[t], session);
            // Looked up once and used for the whole run, also after the table is reopened below,
            // so the row must keep its record ID while others insert.
            counters[t] = CounterRow(*tables[t], session);
        }
        // The seeds are 1 and 2 in every process. Each round draws three numbers whatever its
        // outcome, so workers with equal seeds choose the same operations and just the timing
        // differs.
        std::mt19937 random(seed);
        // At least the work time, and on a loaded machine until each table has some rows of this worker.
        const auto start = std::chrono::steady_clock::now();
        const auto busy = [&] {
            const auto now = std::chrono::steady_clock::now();
            const bool few = work.Keys[0].size() < kMinKeys || work.Keys[1].size() < kMinKeys;
            return now < start + kWorkTime || (few && now < start + kMaxWorkTime);
        };
        // i also advances on refused and increment rounds, so name-i is used at most once by this
        // worker.
        for (int i = 0; busy(); ++i) {
            const int t = static_cast<int>(random() % 2);
            if (random() % 8 == 0) { // opening a table while others commit it
                // Destroys the old object before the new one is built; a plain assignment would
                // have both open for a moment.
                tables[t].reset();
                tables[t] = std::make_unique<TVDBDiskTableData>(database.PageManager(), database.TablesList(),
                                                                kTables[t], session);
            }
            TVDBDiskTableData& table = *tables[t];
            try {
                if (random() % 3 == 0) {
                    // BeginChange has to come before ReadRecord. Otherwise two workers could both
                    // read 5 and both write 6, and one increment would be gone although both were
                    // counted.
                    table.BeginChange(session); // read, change and write back within one change
                    std::vector<std::uint8_t> record = table.NewRecord();
                    table.ReadRecord(counters[t], record, session);
                    TVDBVariant value;
                    value.SetAsInteger(VDBGetFieldValue(table.FieldDefs(), record, 1).GetAsInteger() + 1);
                    VDBSetFieldValue(table.FieldDefs(), record, 1, value);
                    table.UpdateRecord(record, counters[t], session);
                    table.Commit(session);
                    ++work.Increments[t];
                } else {
                    const std::string key = name + "-" + std::to_string(i);
                    (void)Insert(table, session, key, i);
                    table.Commit(session);
                    work.Keys[t].push_back(key);
                }
            } catch (const EVDBException& e) {
                // These two refusals are expected under contention. Any other error leaves Work
                // and is reported as a failure by WorkInThreads.
                if (e.NativeError() != kErrLockTableWrite && e.NativeError() != kErrCommitLocked) {
                    throw;
                }
                ++work.Refused; // nothing of the operation is left
                // After a refused write lock the started change is dropped here. After
                // kErrCommitLocked nothing is called; a change still pending then would go out
                // with the next commit and show up in the test as an unexpected row or increment.
                if (e.NativeError() == kErrLockTableWrite) {
                    table.Cancel(session);
                }
            }
        }
    }
    database.DisconnectSession(session);
    return work;
}

// Two threads of this process, each with its own session.
std::vector<TWork> WorkInThreads(const std::string& path, const std::string& name)
{
    TVDBDiskDatabaseData database(path);
    const std::int32_t keeper = database.ConnectSession({}, Connect(true, 10000)); // keeps the file open
    // Sized before the threads start, so each one writes its own element without a lock and no
    // reallocation can move it.
    std::vector<TWork> results(2);
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < results.size(); ++w) {
        // w is captured by value because the loop changes it; everything else is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, w] {
            // An exception that leaves a thread function ends the whole process, so it is turned
            // into a test failure here.
            try {
                results[w] = Work(database, name + "t" + std::to_string(w), static_cast<unsigned>(w + 1));
            } catch (const EVDBException& e) {
                ADD_FAILURE() << e.what();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    database.DisconnectSession(keeper);
    return results;
}

// Writes one item per line, such as "I 0 12" for twelve increments of T1 and "K 1 p1t0-7" for a
// key in T2. ReadWork splits at white space, so keys must not contain any.
void WriteWork(const std::string& file, const std::vector<TWork>& results)
{
    std::ofstream out(file);
    for (const TWork& work : results) {
        for (int t = 0; t < 2; ++t) {
            out << "I " << t << " " << work.Increments[t] << "\n";
            for (const std::string& key : work.Keys[t]) {
                out << "K " << t << " " << key << "\n";
            }
        }
    }
}

void ReadWork(const std::string& file, TWork& into)
{
    std::ifstream in(file);
    std::string kind;
    int t = 0;
    while (in >> kind >> t) {
        if (kind == "I") {
            std::int32_t n = 0;
            in >> n;
            into.Increments[t] += n;
        } else {
            std::string key;
            in >> key;
            into.Keys[t].push_back(key);
        }
    }
}

// EXPECT_NE lets the caller continue with -1, so callers have to check the child themselves.
pid_t Spawn(const std::string& arguments)
{
    const pid_t child =
        childprocess::SpawnTest("ConcurrentAccess.ChildWorker", std::string(kChildEnv) + "=" + arguments);
    EXPECT_NE(child, -1);
    return child;
}

// A database with T1 and T2, each holding its counter row at 0.
void Prepare(const std::string& path)
{
    // Both counters are committed before any worker starts, since CounterRow fails on a table
    // without one.
    CreateDatabase(path);
    THandle db(path, Connect(false, 1000));
    for (const std::u16string& name : kTables) {
        db.Create(name);
        TVDBDiskTableData table(db.Pages(), db.Catalog(), name, db.Session);
        (void)Insert(table, db.Session, "counter", 0);
        table.Commit(db.Session);
    }
}

// Holds a running change on T1 (its IRW lock, the session slot) until killed.
void HoldLocks(const std::string& path)
{
    TVDBDiskDatabaseData database(path);
    const std::int32_t session = database.ConnectSession({}, Connect(true, 1000));
    TVDBDiskTableData table(database.PageManager(), database.TablesList(), u"T1", session);
    (void)Insert(table, session, "never committed", 1);
    // Written after the insert, so a parent that sees the file knows the lock is held. The
    // temporary stream is closed at the end of the statement.
    std::ofstream(path + ".ready") << "ready\n";
    // Bounded, so the child ends by itself if the parent fails before killing it.
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

} // namespace

// The child's half; runs only when started by the tests below.
TEST(ConcurrentAccess, ChildWorker)
{
    const char* arguments = std::getenv(kChildEnv);
    if (arguments == nullptr) {
        GTEST_SKIP() << "runs as a child process of the ConcurrentAccess tests";
    }
    const std::string text = arguments;
    // For "work|/a/c.vdb|p1" the bars are at 4 and 13: mode is "work", path the 8 characters from
    // 5, name "p1". A path containing a bar would be split wrongly.
    const std::size_t bar = text.find('|');
    const std::string mode = text.substr(0, bar);
    const std::string path = text.substr(bar + 1, text.find('|', bar + 1) - bar - 1);
    const std::string name = text.substr(text.find('|', bar + 1) + 1);
    if (mode == "hold") {
        HoldLocks(path);
        return;
    }
    WriteWork(path + "." + name, WorkInThreads(path, name));
}

TEST(ConcurrentAccess, ThreadsAndProcessesWritingTheSameTablesLoseNothing)
{
    TTempDir dir;
    const std::string path = dir.File("c.vdb");
    Prepare(path);
    const std::vector<std::string> children = {"p1", "p2"};
    std::vector<pid_t> pids;
    for (const std::string& name : children) {
        pids.push_back(Spawn("work|" + path + "|" + name));
    }
    // The parent works alongside its two children, which makes three processes with two threads
    // each.
    const std::vector<TWork> mine = WorkInThreads(path, "p0");
    TWork all;
    for (const TWork& work : mine) {
        for (int t = 0; t < 2; ++t) {
            all.Keys[t].insert(all.Keys[t].end(), work.Keys[t].begin(), work.Keys[t].end());
            all.Increments[t] += work.Increments[t];
        }
        all.Refused += work.Refused;
    }
    for (std::size_t c = 0; c < pids.size(); ++c) {
        // Waiting for the exit comes before ReadWork, because the child writes its file at the
        // very end.
        ASSERT_TRUE(childprocess::ExitedCleanly(pids[c])) << children[c];
        ReadWork(path + "." + children[c], all);
    }

    TVDBDiskDatabaseData database(path);
    const std::int32_t session = database.ConnectSession({}, {});
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        TVDBDiskTableData table(database.PageManager(), database.TablesList(), kTables[t], session);
        // A multiset, so a row stored twice differs from a row stored once.
        std::multiset<std::string> expected(all.Keys[t].begin(), all.Keys[t].end());
        expected.insert("counter");
        // Guards against a run in which hardly anything was committed and the comparisons below
        // would prove little.
        EXPECT_GT(all.Keys[t].size(), 10u);
        EXPECT_EQ(Keys(table, session), expected); // every committed row once, nothing else
        EXPECT_EQ(Number(table, CounterRow(table, session), session), all.Increments[t]); // no lost update
    }
    const TVDBTableCheck tables = TVDBTableVerifier(database, session).Verify();
    // The streamed message is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(tables.Problems.empty()) << tables.Problems.front() << " (" << all.Refused << " refused)";
    // Needs the pages collected by the table check, which therefore runs first.
    const std::vector<std::string> problems =
        TVDBDatabaseVerifier(database.PageManager()).Verify(tables.Pages);
    EXPECT_TRUE(problems.empty()) << problems.front();
    database.DisconnectSession(session);
}

TEST(ConcurrentAccess, AKilledProcessLeavesNoLockBehind)
{
    TTempDir dir;
    const std::string path = dir.File("k.vdb");
    Prepare(path);
    TVDBDiskDatabaseData database(path);
    const std::int32_t session = database.ConnectSession({}, Connect(true, 30));
    TVDBDiskTableData table(database.PageManager(), database.TablesList(), u"T1", session);

    const pid_t child = Spawn("hold|" + path + "|h");
    ASSERT_TRUE(childprocess::WaitForFile(path + ".ready"));
    ExpectNativeError(kErrLockTableWrite, [&] { (void)Insert(table, session, "blocked", 1); });
    std::vector<std::int32_t> sessions;
    // Opens kSessions - 2 sessions. With the test's own session and the child's, all kSessions
    // slots are taken and the next connect must fail.
    for (std::uint32_t i = 1; i < kSessions - 1; ++i) {
        sessions.push_back(database.ConnectSession({}, {}));
    }
    ExpectNativeError(10842, [&] { (void)database.ConnectSession({}, {}); }); // the child has a slot

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    // kill just sends the signal. waitpid returns once the child has ended, so the steps below do
    // not race with its death.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    sessions.push_back(database.ConnectSession({}, {})); // its slot is free again
    (void)Insert(table, session, "after", 2);
    table.Commit(session);
    // Neither the child's uncommitted row nor the refused "blocked" row may appear.
    EXPECT_EQ(Keys(table, session), (std::multiset<std::string>{"counter", "after"}));
    for (const std::int32_t s : sessions) {
        database.DisconnectSession(s);
    }
}
