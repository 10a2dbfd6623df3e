// Atomic commit under injected faults: for every write, flush and truncate of a SQL workload, that call
// fails (ENOSPC, EIO) or the process stops there; the reopened file then verifies and holds exactly the
// rows before or after the interrupted statement. The file is opened exclusively or shared; shared, a
// second session of another handle (another process as far as locks go) reads it right after the fault.
// Kill loops stop one writer, or two writer processes of a shared file, at random. A change larger than
// the cache budget spills its pages to a file of its own; a spill that fails fails its statement. The
// sweep also runs with commits beyond their memory budget, whose deferred writes spill and are read back.
// ZENTA_FAULT_SWEEP=full tries every call (longer).
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "VDBSQLTestSupport.h"
#include "engine/sql/VDBExcept.h"
#include "engine/storage/ChildProcess.h"
#include "engine/storage/VDBCrypto.h"
#include "engine/storage/VDBDatabaseVerifier.h"
#include "engine/storage/VDBDiskDatabaseData.h"
#include "engine/storage/VDBFileIOHook.h"
#include "engine/storage/VDBJournal.h"
#include "engine/storage/VDBTableVerifier.h"

using namespace vdbsqltest;

namespace {

constexpr const char* kChildEnv = "ZENTA_FAULT_CHILD";

const std::vector<std::string> kWorkload = {
    "CREATE TABLE E (K Integer NOT NULL, NAME String(40), NOTE Memo, PRIMARY KEY (K))",
    "CREATE INDEX EN ON E (NAME)",
    "INSERT INTO E (K, NAME, NOTE) VALUES (1, 'one', 'first')",
    "INSERT INTO E (K, NAME, NOTE) VALUES (2, 'two', '" + std::string(6000, 'm') + "')",
    "INSERT INTO E (K, NAME) VALUES (3, 'three')",
    "UPDATE E SET NAME = 'zwei', NOTE = 'short now' WHERE K = 2",
    "DELETE FROM E WHERE K = 1",
    "ALTER TABLE E ADD (X Integer)",
    "UPDATE E SET X = K * 10",
    "UPDATE E SET X = 7 WHERE K >= 2",
    "CREATE TABLE F (A Integer NOT NULL, PRIMARY KEY (A))",
    "INSERT INTO F (A) VALUES (7)",
    "DROP TABLE F",
};

// Counts the calls and acts on the chosen one; flushes are skipped (a stopped process keeps what it
// wrote in the system's cache, so they add nothing here but time).
class TFaultHook : public TVDBFileIOHook
{
public:
    enum class TAction : std::uint8_t
    {
        Count,
        Fail,
        Stop
    };
    TFaultHook(TAction action, int at, int err) : FAction(action), FAt(at), FErr(err) {}
    int BeforeIO(TVDBFileIOKind kind, const std::string& fileName) override
    {
        ++FCalls;
        FSpillCalls += fileName.ends_with("-spill") ? 1 : 0;
        if (FAction == TAction::Stop && FCalls == FAt) {
            ::_exit(0);
        }
        if (FAction == TAction::Fail && FCalls >= FAt && (FErr == ENOSPC || FCalls == FAt)) {
            return FErr; // a full disk stays full; an I/O error hits once
        }
        return kind == TVDBFileIOKind::fioFlush ? -1 : 0;
    }
    int FCalls = 0;
    int FSpillCalls = 0;

private:
    TAction FAction;
    int FAt;
    int FErr;
};

// Lets every call run but the flushes.
class TNoFlushHook : public TVDBFileIOHook
{
public:
    int BeforeIO(TVDBFileIOKind kind, const std::string&) override
    {
        return kind == TVDBFileIOKind::fioFlush ? -1 : 0;
    }
};

TNoFlushHook GNoFlush;

class THookScope
{
public:
    explicit THookScope(TVDBFileIOHook& hook, TVDBFileIOHook* after = nullptr) : LAfter(after)
    {
        VDBSetFileIOHook(&hook);
    }
    ~THookScope() { VDBSetFileIOHook(LAfter); }
    THookScope(const THookScope&) = delete;
    THookScope& operator=(const THookScope&) = delete;

private:
    TVDBFileIOHook* LAfter;
};

// spill: a commit keeps two blocks of its deferred writes in memory, the rest goes to its spill file.
TVDBDiskDatabaseParams Params(bool encrypted, bool shared = false, bool spill = false)
{
    TVDBDiskDatabaseParams params;
    params.Password = encrypted ? "secret" : "";
    params.Cipher = encrypted ? TVDBDiskCipher::dcAES256 : TVDBDiskCipher::dcNone;
    params.Create = true;
    params.Exclusive = !shared;
    params.CommitMemoryBudget = spill ? 2 * 4096 : 0;
    return params;
}

TVDBCryptoInfo Crypto(bool encrypted)
{
    TVDBCryptoInfo crypto;
    if (encrypted) {
        crypto.Password = "secret";
        crypto.CryptoAlgorithm = static_cast<std::uint8_t>(TVDBCryptoAlgorithm::craRijndael_256);
        crypto.CryptoMode = static_cast<std::uint8_t>(TVDBCryptoMode::acmCTS);
    }
    return crypto;
}

// Creates the file when it is new and runs the statements on it.
void Exec(const std::string& file, bool encrypted, const std::vector<std::string>& statements)
{
    TVDBDiskDatabase db(file, Params(encrypted));
    for (const std::string& sql : statements) {
        TVDBLocalSQLProcessor processor(db);
        (void)processor.ExecSQL(sql);
    }
}

// Table names and every table's rows, as one text.
std::string State(TVDBDiskDatabase& db)
{
    std::string state;
    for (const std::string& name : db.TableNames()) {
        TVDBLocalSQLProcessor processor(db);
        TVDBExecResult result = processor.ExecSQL("SELECT * FROM " + name);
        state += name + ":";
        std::vector<std::string> lines = ResultLines(result);
        std::sort(lines.begin() + 1, lines.end());
        for (const std::string& line : lines) {
            state += line + ";";
        }
        state += "\n";
    }
    return state;
}

// What vdbtool verify reports, read-only and shared: a journal left behind is not rolled back here.
std::vector<std::string> Verify(const std::string& file, bool encrypted)
{
    TVDBDiskDatabaseData database(file);
    TVDBConnectParams params;
    params.Exclusive = false;
    params.ReadOnly = true;
    const std::int32_t session = database.ConnectSession(Crypto(encrypted), params);
    const TVDBTableCheck tables = TVDBTableVerifier(database, session).Verify();
    std::vector<std::string> problems = TVDBDatabaseVerifier(database.PageManager()).Verify(tables.Pages);
    problems.insert(problems.end(), tables.Problems.begin(), tables.Problems.end());
    database.DisconnectSession(session);
    return problems;
}

// Runs the workload from its start; returns the index of the statement that failed, or its size. A failed
// post comes as the dataset layer's error (EVDBDatabaseError), the rest as EVDBException: both are
// runtime errors.
std::size_t RunWorkload(TVDBDiskDatabase& db)
{
    for (std::size_t i = 0; i < kWorkload.size(); ++i) {
        try {
            TVDBLocalSQLProcessor processor(db);
            (void)processor.ExecSQL(kWorkload[i]);
        } catch (const std::runtime_error&) {
            return i;
        }
    }
    return kWorkload.size();
}

struct TSweep
{
    std::vector<std::string> States; // States[i]: after the first i statements
    std::vector<int> CallsAfter;     // calls made once statement i has finished
};

struct TFileKind
{
    bool Encrypted;
    bool Shared;
    bool Spill = false;
};

// Another session on its own handle of a shared file, as a second process has it: connected all along,
// its tables opened only while it reads (an open table would keep ALTER and DROP from the writer).
class TObserver
{
public:
    TObserver(const std::string& file, bool encrypted) : FData(file)
    {
        TVDBConnectParams params;
        params.Exclusive = false;
        FSession = FData.ConnectSession(Crypto(encrypted), params);
    }
    ~TObserver() { FData.DisconnectSession(FSession); }
    TObserver(const TObserver&) = delete;
    TObserver& operator=(const TObserver&) = delete;
    [[nodiscard]] std::string State()
    {
        TVDBDiskDatabase db(FData, FSession);
        return ::State(db);
    }

private:
    TVDBDiskDatabaseData FData;
    std::int32_t FSession = 0;
};

class FaultInjection : public ::testing::TestWithParam<TFileKind>
{
protected:
    void SetUp() override
    {
        VDBSetFileIOHook(&GNoFlush); // the system's cache is never lost here: flushes only cost time
        FFile = FDir.File("f.vdb");
        FEmpty = FDir.File("empty.vdb");
        { // the sweep starts from a created, empty database
            TVDBDiskDatabase db(FEmpty, Params(GetParam().Encrypted));
        }
        Reset();
        TFaultHook counter(TFaultHook::TAction::Count, 0, 0);
        TVDBDiskDatabase db(FFile, DbParams());
        FSweep.States.push_back(State(db));
        const THookScope scope(counter, &GNoFlush); // reads make no calls: the states do not shift the count
        for (const std::string& sql : kWorkload) {
            TVDBLocalSQLProcessor processor(db);
            (void)processor.ExecSQL(sql);
            FSweep.CallsAfter.push_back(counter.FCalls);
            FSweep.States.push_back(State(db));
        }
        if (GetParam().Spill) {
            ASSERT_GT(counter.FSpillCalls, 50); // spilled and read back, so the sweep hits those calls
        }
    }

    void TearDown() override { VDBSetFileIOHook(nullptr); }

    void Reset()
    {
        std::filesystem::copy_file(FEmpty, FFile, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove(TVDBJournal::NameFor(FFile));
    }

    // The statement during which call number `call` ran.
    [[nodiscard]] std::size_t StatementOf(int call) const
    {
        std::size_t i = 0;
        while (i < FSweep.CallsAfter.size() && FSweep.CallsAfter[i] < call) {
            ++i;
        }
        return i;
    }

    [[nodiscard]] TVDBDiskDatabaseParams DbParams() const
    {
        return Params(GetParam().Encrypted, GetParam().Shared, GetParam().Spill);
    }

    // The rows of just before or just after statement `at`.
    void ExpectStateAround(std::size_t at, const std::string& state) const
    {
        const bool before = state == FSweep.States[at];
        const bool after = at < kWorkload.size() && state == FSweep.States[at + 1];
        EXPECT_TRUE(before || after) << "statement " << at << ": "
                                     << kWorkload[std::min(at, kWorkload.size() - 1)] << "\n"
                                     << state;
    }

    // A second session of a shared file reads it before anything else does.
    void ExpectObserverSees(TObserver* observer, std::size_t at) const
    {
        if (observer != nullptr) {
            SCOPED_TRACE("the other session of the shared file");
            ExpectStateAround(at, observer->State());
        }
    }

    // After reopening: sound, and the rows of just before or just after statement `at`.
    void ExpectBeforeOrAfter(std::size_t at, const std::string& what)
    {
        SCOPED_TRACE(what);
        const std::vector<std::string> problems = Verify(FFile, GetParam().Encrypted);
        EXPECT_TRUE(problems.empty()) << problems.front();
        TVDBDiskDatabase db(FFile, DbParams());
        EXPECT_FALSE(std::filesystem::exists(TVDBJournal::NameFor(FFile)));
        ExpectStateAround(at, State(db));
        // The file goes on taking changes.
        TVDBLocalSQLProcessor processor(db);
        (void)processor.ExecSQL("CREATE TABLE AFTERWARDS (A Integer)");
    }

    [[nodiscard]] std::string Flags() const
    {
        return std::string(GetParam().Encrypted ? "e" : "") + (GetParam().Shared ? "s" : "") +
               (GetParam().Spill ? "p" : "");
    }

    TTempDir FDir;
    std::string FFile;
    std::string FEmpty;
    TSweep FSweep;
};

// Every call with ZENTA_FAULT_SWEEP=full; by default every 5th (17th for the encrypted file), so that the
// default run stays short while every kind of call and every statement is still hit.
int Stride(bool encrypted)
{
    const char* sweep = std::getenv("ZENTA_FAULT_SWEEP");
    if (sweep != nullptr && std::string(sweep) == "full") {
        return 1;
    }
    return encrypted ? 17 : 5;
}

TEST_P(FaultInjection, AFailedCallLeavesTheStateBeforeTheStatementAndIsReported)
{
    const int calls = FSweep.CallsAfter.back();
    ASSERT_GT(calls, 50);
    const int stride = Stride(GetParam().Encrypted);
    int tried = 0;
    for (int at = 1; at <= calls; at += stride) {
        Reset();
        const int err = at % 2 == 0 ? EIO : ENOSPC;
        std::size_t failed = 0;
        {
            std::unique_ptr<TObserver> observer;
            if (GetParam().Shared) {
                observer = std::make_unique<TObserver>(FFile, GetParam().Encrypted);
            }
            TVDBDiskDatabase db(FFile, DbParams());
            {
                TFaultHook hook(TFaultHook::TAction::Fail, at, err);
                const THookScope scope(hook, &GNoFlush);
                failed = RunWorkload(db);
                // Shared, lock data is written at once and a lost write of it is no failure of the
                // statement (it only narrows other sessions' searches): then all must be there.
                if (!GetParam().Shared) {
                    ASSERT_LT(failed, kWorkload.size()) << "call " << at << " failed silently";
                }
                // The session may go on: reads still answer or fail with the engine error, then it closes.
                try {
                    (void)State(db);
                } catch (const std::runtime_error&) {
                }
            }
            // The failed statement is not there for the other session either (a full disk stays full
            // for the writer only).
            ExpectObserverSees(observer.get(), failed);
        }
        ExpectBeforeOrAfter(failed, "fail call " + std::to_string(at) + " errno " + std::to_string(err));
        ++tried;
    }
    std::printf("fault points failed: %d of %d calls\n", tried, calls);
}

TEST_P(FaultInjection, AProcessStoppedAtAnyWriteLeavesTheStateBeforeOrAfter)
{
    const int calls = FSweep.CallsAfter.back();
    const int stride = Stride(GetParam().Encrypted);
    int tried = 0;
    for (int at = 1; at <= calls; at += stride) {
        Reset();
        std::unique_ptr<TObserver> observer;
        if (GetParam().Shared) {
            observer = std::make_unique<TObserver>(FFile, GetParam().Encrypted);
        }
        const pid_t child = childprocess::SpawnTest(
            "FaultInjectionChild.Worker", std::string(kChildEnv) + "=stop|" + Flags() + "|" +
                                              std::to_string(at) + "|" + FFile);
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 3) {
            continue; // calls made while closing
        }
        ASSERT_EQ(WEXITSTATUS(status), 0);
        SCOPED_TRACE("stop at call " + std::to_string(at));
        ExpectObserverSees(observer.get(), StatementOf(at)); // it rolls the stopped commit back itself
        observer.reset();
        ExpectBeforeOrAfter(StatementOf(at), "stop at call " + std::to_string(at));
        ++tried;
    }
    std::printf("fault points stopped: %d of %d calls\n", tried, calls);
}

// The second process of the tests here (a process that forked from a threaded one may not use the engine):
// "stop|FLAGS|CALL|FILE" runs the workload and stops at call CALL (exit 0; 3 when it was not reached),
// "insert|FLAGS|ROWS|FILE" inserts rows after ROWS into T (into U with flag u) until it is killed.
// FLAGS: e encrypted, s shared, p commits spill.
TEST(FaultInjectionChild, Worker)
{
    const char* job = std::getenv(kChildEnv);
    if (job == nullptr) {
        GTEST_SKIP() << "the second process of the fault tests";
    }
    std::vector<std::string> parts;
    std::string rest = job;
    for (int i = 0; i < 3; ++i) {
        parts.push_back(rest.substr(0, rest.find('|')));
        rest = rest.substr(rest.find('|') + 1);
    }
    const std::string file = rest;
    const bool encrypted = parts[1].find('e') != std::string::npos;
    const bool shared = parts[1].find('s') != std::string::npos;
    const bool spill = parts[1].find('p') != std::string::npos;
    const std::string table = parts[1].find('u') != std::string::npos ? "U" : "T";
    const std::int64_t number = std::stoll(parts[2]);
    if (parts[0] == "stop") {
        TFaultHook hook(TFaultHook::TAction::Stop, static_cast<int>(number), 0);
        {
            TVDBDiskDatabase db(file, Params(encrypted, shared, spill));
            VDBSetFileIOHook(&hook);
            (void)RunWorkload(db);
        }
        ::_exit(3);
    }
    TVDBDiskDatabase db(file, Params(encrypted, shared));
    for (std::int64_t k = number + 1;; ++k) {
        TVDBLocalSQLProcessor processor(db);
        (void)processor.ExecSQL("INSERT INTO " + table + " (K, V) VALUES (" + std::to_string(k) +
                                ", 'value " + std::to_string(k % 97) + "')");
        if (k % 3 == 0) {
            (void)processor.ExecSQL("UPDATE " + table + " SET V = 'changed' WHERE K = " +
                                    std::to_string(k - 1));
        }
        if (k == number + 1) {
            std::ofstream(file + "." + table + ".ready") << k; // the parent kills from now on
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files,
                         FaultInjection,
                         ::testing::Values(TFileKind{false, false},
                                           TFileKind{true, false},
                                           TFileKind{false, true},
                                           TFileKind{true, true},
                                           TFileKind{false, false, true},
                                           TFileKind{true, true, true}),
                         [](const auto& info) {
                             return std::string(info.param.Spill ? "Spilled" : "") +
                                    (info.param.Shared ? "Shared" : "") +
                                    (info.param.Encrypted ? "Encrypted" : "Clear");
                         });

TEST(DiskFull, ACommitThatCannotBeWrittenFailsAndThePreviousStateStaysReadable)
{
    TTempDir dir;
    const std::string file = dir.File("full.vdb");
    Exec(file, true,
         {"CREATE TABLE T (K Integer NOT NULL, V Memo, PRIMARY KEY (K))",
          "INSERT INTO T (K, V) VALUES (1, 'kept')"});
    {
        TVDBDiskDatabase db(file, Params(true));
        TFaultHook full(TFaultHook::TAction::Fail, 1, ENOSPC);
        const THookScope scope(full);
        TVDBLocalSQLProcessor processor(db);
        try {
            (void)processor.ExecSQL("INSERT INTO T (K, V) VALUES (2, '" + std::string(20000, 'x') + "')");
            ADD_FAILURE() << "the insert reported success on a full disk";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(std::error_code(ENOSPC, std::generic_category()).message()),
                      std::string::npos)
                << e.what();
        }
        // Later changes are refused as well instead of writing over an unknown state.
        EXPECT_THROW((void)processor.ExecSQL("INSERT INTO T (K) VALUES (3)"), std::runtime_error);
    }
    EXPECT_TRUE(Verify(file, true).empty());
    TVDBDiskDatabase db(file, Params(true));
    TVDBLocalSQLProcessor processor(db);
    TVDBExecResult result = processor.ExecSQL("SELECT K, V FROM T");
    EXPECT_EQ(ResultLines(result), (std::vector<std::string>{"K|V", "1|kept"}));
}

// Fails (err != 0) or counts the writes of a running change's spill file; lets every other call run but
// the flushes.
class TSpillHook : public TVDBFileIOHook
{
public:
    explicit TSpillHook(int err = 0) : FErr(err) {}
    int BeforeIO(TVDBFileIOKind kind, const std::string& fileName) override
    {
        if (kind == TVDBFileIOKind::fioWrite && fileName.ends_with("-spill")) {
            ++FWrites;
            return FErr;
        }
        return kind == TVDBFileIOKind::fioFlush ? -1 : 0;
    }
    int FWrites = 0;

private:
    int FErr;
};

// A cache budget of 16 pages: the change of a few hundred rows spills most of its pages.
TVDBDiskDatabaseParams SmallCacheParams(bool encrypted)
{
    TVDBDiskDatabaseParams params = Params(encrypted);
    params.CacheMemoryBudget = 16 * 4096;
    params.ChangeMemoryBudget = 16 * 4096;
    return params;
}

std::string InsertRow(int k)
{
    return "INSERT INTO T (K, V) VALUES (" + std::to_string(k) + ", 'row " + std::to_string(k) + " " +
           std::string(150, static_cast<char>('a' + k % 26)) + "')";
}

const std::vector<std::string> kLargeChangeTable = {
    "CREATE TABLE T (K Integer NOT NULL, V String(200), PRIMARY KEY (K))", "CREATE INDEX TV ON T (V)",
    "INSERT INTO T (K, V) VALUES (0, 'kept')"};

TEST(LargeChange, BeyondTheCacheBudgetItRollsBackAndCommitsWhole)
{
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "clear");
        TTempDir dir;
        const std::string file = dir.File("large.vdb");
        Exec(file, encrypted, kLargeChangeTable);
        std::string before;
        TSpillHook spill;
        for (const bool commit : {false, true}) {
            TVDBDiskDatabase db(file, SmallCacheParams(encrypted));
            before = before.empty() ? State(db) : before;
            const THookScope scope(spill);
            TVDBLocalTable& table = db.OpenTable("T");
            table.BeginChanges();
            TVDBLocalSQLProcessor processor(db);
            for (int k = 1; k <= 600; ++k) {
                (void)processor.ExecSQL(InsertRow(k));
            }
            if (commit) {
                table.CommitChanges();
            } else {
                table.CancelChanges();
                EXPECT_EQ(State(db), before);
            }
            db.FlushFileBuffers();
        }
        EXPECT_GT(spill.FWrites, 100);
        EXPECT_TRUE(Verify(file, encrypted).empty());
        TVDBDiskDatabase db(file, Params(encrypted));
        TVDBLocalSQLProcessor processor(db);
        TVDBExecResult result = processor.ExecSQL("SELECT COUNT(*), MIN(K), MAX(K) FROM T");
        EXPECT_EQ(ResultLines(result)[1], "601|0|600");
        TVDBExecResult row = processor.ExecSQL("SELECT V FROM T WHERE K = 321");
        EXPECT_EQ(ResultLines(row)[1].substr(0, 10), "row 321 jj");
    }
}

TEST(DiskFull, ASpillThatCannotBeWrittenFailsTheStatementAndLosesNothingCommitted)
{
    TTempDir dir;
    const std::string file = dir.File("full.vdb");
    Exec(file, true, kLargeChangeTable);
    std::string before;
    {
        TVDBDiskDatabase db(file, SmallCacheParams(true));
        before = State(db);
        TVDBLocalTable& table = db.OpenTable("T");
        TVDBLocalSQLProcessor processor(db);
        {
            TSpillHook full(ENOSPC);
            const THookScope scope(full);
            table.BeginChanges();
            try {
                for (int k = 1; k <= 600; ++k) {
                    (void)processor.ExecSQL(InsertRow(k));
                }
                ADD_FAILURE() << "no statement failed although the spill file could not be written";
            } catch (const std::runtime_error& e) {
                const std::string what = e.what();
                EXPECT_NE(what.find("temporary file of a running change"), std::string::npos) << what;
                EXPECT_NE(what.find(std::error_code(ENOSPC, std::generic_category()).message()),
                          std::string::npos)
                    << what;
            }
            table.CancelChanges();
            EXPECT_GT(full.FWrites, 0);
        }
        EXPECT_EQ(State(db), before);
        (void)processor.ExecSQL(InsertRow(7)); // the file takes changes again
        db.FlushFileBuffers();
    }
    EXPECT_TRUE(Verify(file, true).empty());
    TVDBDiskDatabase db(file, Params(true));
    TVDBLocalSQLProcessor processor(db);
    TVDBExecResult result = processor.ExecSQL("SELECT K FROM T");
    EXPECT_EQ(ResultLines(result), (std::vector<std::string>{"K", "0", "7"}));
}

// The rows of table: K from 1 to their count (a prefix of what the writer inserted), at least `rows`.
std::int64_t ExpectPrefix(const std::string& file, bool shared, const std::string& table, std::int64_t rows)
{
    TVDBDiskDatabase db(file, Params(false, shared));
    TVDBLocalSQLProcessor processor(db);
    TVDBExecResult result = processor.ExecSQL("SELECT COUNT(*), MIN(K), MAX(K) FROM " + table);
    const std::vector<std::string> lines = ResultLines(result);
    EXPECT_EQ(lines.size(), 2U);
    if (lines.size() != 2U) {
        return rows;
    }
    const std::int64_t count = std::stoll(lines[1].substr(0, lines[1].find('|')));
    EXPECT_GE(count, rows) << table << ": committed rows lost";
    const std::string range = count == 0 ? "NULL|NULL" : "1|" + std::to_string(count);
    EXPECT_EQ(lines[1], std::to_string(count) + "|" + range) << table;
    return count;
}

// One writer process per table, each killed at its own random moment; then the file is checked.
void KillWriters(const std::string& file, bool shared, const std::vector<std::string>& tables, int rounds)
{
    std::vector<std::int64_t> rows(tables.size(), 0);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<pid_t> children;
        for (std::size_t t = 0; t < tables.size(); ++t) {
            const std::string flags = std::string(shared ? "s" : "") + (tables[t] == "U" ? "u" : "");
            children.push_back(childprocess::SpawnTest(
                "FaultInjectionChild.Worker",
                std::string(kChildEnv) + "=insert|" + flags + "|" + std::to_string(rows[t]) + "|" + file));
            ASSERT_GT(children.back(), 0);
        }
        for (const std::string& table : tables) {
            ASSERT_TRUE(childprocess::WaitForFile(file + "." + table + ".ready"));
            std::filesystem::remove(file + "." + table + ".ready");
        }
        for (std::size_t t = 0; t < children.size(); ++t) {
            ::usleep(static_cast<useconds_t>(20000 + (round * 17000 + static_cast<int>(t) * 23000) % 60000));
            ASSERT_EQ(::kill(children[t], SIGKILL), 0);
            int status = 0;
            ASSERT_EQ(::waitpid(children[t], &status, 0), children[t]);
        }
        const std::vector<std::string> problems = Verify(file, false);
        ASSERT_TRUE(problems.empty()) << problems.front();
        for (std::size_t t = 0; t < tables.size(); ++t) {
            rows[t] = ExpectPrefix(file, shared, tables[t], rows[t]);
        }
    }
    for (const std::int64_t count : rows) {
        EXPECT_GT(count, 0);
    }
}

TEST(KillLoop, AWriterKilledAtRandomLeavesASoundFileWithAPrefixOfItsRows)
{
    TTempDir dir;
    const std::string file = dir.File("kill.vdb");
    Exec(file, false,
         {"CREATE TABLE T (K Integer NOT NULL, V String(30), PRIMARY KEY (K))", "CREATE INDEX TV ON T (V)"});
    KillWriters(file, false, {"T"}, 6);
}

TEST(KillLoop, TwoWritersOfASharedFileKilledAtRandomLeaveASoundFileWithPrefixesOfTheirRows)
{
    TTempDir dir;
    const std::string file = dir.File("kill.vdb");
    Exec(file, false,
         {"CREATE TABLE T (K Integer NOT NULL, V String(30), PRIMARY KEY (K))", "CREATE INDEX TV ON T (V)",
          "CREATE TABLE U (K Integer NOT NULL, V Memo, PRIMARY KEY (K))"});
    KillWriters(file, true, {"T", "U"}, 6);
}

} // namespace
