// Table locks: the compatibility of the six kinds in one process and between processes (lock file),
// nesting, transaction locks, wait levels, and lock waits that give up without changing anything.
#include <algorithm>
#include <array>
#include <functional>
#include <gtest/gtest.h>

#include "LockTestSupport.h"
#include "VDBStorageTestUtil.h"
#include "engine/storage/VDBInternalDBFile.h"
#include "engine/storage/VDBTableLockFile.h"
#include "engine/storage/VDBTableLockManager.h"

using namespace locktest;
using L = TVDBLockType;

namespace {

// Has two sessions ask for locks on one table and checks what is granted, what is refused and what
// remains after release. TTwoSessions supplies the sessions; its two-process mode uses two handles
// inside this one test process, so conflicts have to be seen through the lock file. The first
// tests call the lock managers directly, while later ones go through TVDBDiskTableData to check
// that writes, commits, record edits and opens respect the same rules. The rest check the
// wait-level arithmetic and the bytes of the lock file.
constexpr std::int32_t kShortWait = 15; // ms: refused requests give up quickly

// Two sessions A and B on one table: in one process (exclusive or shared file), or in two handles of a
// shared file, where only the lock file stands between them.
enum class TMode
{
    mExclusive,
    mSharedOneProcess,
    mSharedTwoProcesses,
};

// Holds a fresh database with the table T and the sessions A and B. In the one-process modes
// Second stays null and B is an extra session on First's database; in the two-handle mode B is
// Second's own session. LocksA and LocksB are the lock managers through which each side makes its
// requests.
struct TTwoSessions
{
    TTwoSessions(const std::string& path, TMode mode)
    {
        CreateDatabase(path);
        const bool shared = mode != TMode::mExclusive;
        First = std::make_unique<THandle>(path, Connect(shared, kShortWait));
        // T has to exist before the second handle opens the file and before a lock manager for it
        // is requested.
        First->Create(u"T");
        if (mode == TMode::mSharedTwoProcesses) {
            Second = std::make_unique<THandle>(path, Connect(shared, kShortWait));
            SessionB = Second->Session;
            LocksB = Second->Locks(u"T");
        } else {
            SessionB = First->Database.ConnectSession({}, Connect(shared, kShortWait));
            LocksB = First->Locks(u"T");
        }
        LocksA = First->Locks(u"T");
    }
    ~TTwoSessions()
    {
        // The lock managers are let go before B's session is disconnected. After this body the
        // members are destroyed in reverse order, so Second goes before First.
        LocksA.reset();
        LocksB.reset();
        // Only a B that was connected here is disconnected here; with two handles the session
        // belongs to Second.
        if (!Second) {
            First->Database.DisconnectSession(SessionB);
        }
    }
    [[nodiscard]] std::int32_t SessionA() const { return First->Session; }

    std::unique_ptr<THandle> First;
    std::unique_ptr<THandle> Second;
    std::int32_t SessionB = -1;
    std::shared_ptr<TVDBTableLockManager> LocksA;
    std::shared_ptr<TVDBTableLockManager> LocksB;
};

// These two differ only in the item number, so they are two records of the same page, and U locks
// on them must not collide.
const TVDBRecordID kRecord{7, 3};
const TVDBRecordID kOtherRecord{7, 4};

} // namespace

TEST(TableLocks, CompatibilityMatrixInOneProcessAndBetweenProcesses)
{
    // A holds the row's kind (nothing else), B holds nothing and asks the column's kind.
    struct TAsk
    {
        // The record matters for U only; the other kinds pass an empty one.
        L Type;
        TVDBRecordID Record;
    };
    // The order must match the columns of the table below. U is asked twice, once for the record A
    // has locked and once for another.
    const TAsk asks[] = {{L::ltIS, {}},     {L::ltS, {}},           {L::ltIRW, {}}, {L::ltRW, {}},
                         {L::ltU, kRecord}, {L::ltU, kOtherRecord}, {L::ltX, {}}};
    // The order must match the rows of the table below. X collides only with IS and X: IS is what
    // marks a table as open, and since A holds a single kind without IS here, its S, IRW, RW or U
    // does not stop X.
    const L holds[] = {L::ltIS, L::ltS, L::ltIRW, L::ltRW, L::ltU, L::ltX};
    // clang-format off
    const bool granted[6][7] = {
        //          IS  S  IRW RW U=r U!=r X
        /* IS  */ {  1, 1,  1,  1,  1,  1, 0},
        /* S   */ {  1, 1,  1,  0,  1,  1, 1},
        /* IRW */ {  1, 1,  0,  0,  1,  1, 1},
        /* RW  */ {  1, 0,  0,  0,  1,  1, 1},
        /* U   */ {  1, 1,  1,  1,  0,  1, 1},
        /* X   */ {  0, 1,  1,  1,  1,  1, 0},
    };
    // clang-format on
    for (const TMode mode : {TMode::mExclusive, TMode::mSharedOneProcess, TMode::mSharedTwoProcesses}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TTempDir dir;
        TTwoSessions s(dir.File("m.vdb"), mode);
        EXPECT_EQ(s.LocksA->FileServer(), mode != TMode::mExclusive);
        for (std::size_t h = 0; h < 6; ++h) {
            for (std::size_t a = 0; a < 7; ++a) {
                SCOPED_TRACE(std::string(VDBLockTypeName(holds[h])) + " held, asked " +
                             VDBLockTypeName(asks[a].Type) + " column " + std::to_string(a));
                // The record is passed for each kind but counts only when U is held. A refusal
                // stops the test, because the row would then say nothing about B.
                ASSERT_TRUE(s.LocksA->LockTable(s.SessionA(), holds[h], false, kRecord));
                EXPECT_EQ(s.LocksB->LockTable(s.SessionB, asks[a].Type, false, asks[a].Record),
                          granted[h][a]);
                // A refused request must take back whatever it had registered on the way, or later
                // requests would meet a lock nobody holds.
                if (!granted[h][a]) {
                    EXPECT_FALSE(s.LocksB->SessionLockInfo(s.SessionB).has_value()); // no trace left
                }
                // Both sessions start each cell with nothing held, so an earlier grant cannot
                // decide a later one.
                s.LocksA->UnlockSessionAll(s.SessionA());
                s.LocksB->UnlockSessionAll(s.SessionB);
                for (const auto& locks : {s.LocksA, s.LocksB}) {
                    const TVDBTableLockInfo info = locks->TableLockInfo();
                    EXPECT_EQ(info.NumLockIS + info.NumLockS + info.NumLockU, 0u);
                    // A kind without a holder shows session -1, so three free kinds add up to -3;
                    // a session number, counted from 0, would raise the sum.
                    EXPECT_EQ(info.LockXSessionID + info.LockIRWSessionID + info.LockRWSessionID, -3);
                }
            }
        }
    }
}

TEST(TableLocks, OwnLocksNestAndTheOnlyOpenSessionGetsX)
{
    TTempDir dir;
    TTwoSessions s(dir.File("n.vdb"), TMode::mSharedOneProcess);
    TVDBTableLockManager& locks = *s.LocksA;
    const std::int32_t a = s.SessionA();
    ASSERT_TRUE(locks.LockTable(a, L::ltIS, false));
    ASSERT_TRUE(locks.LockTable(a, L::ltIS, false));
    // A's own two IS locks do not count against its X; only another session's would.
    EXPECT_TRUE(locks.LockTable(a, L::ltX, false)); // the only session that has the table open
    // X has to go here, since it would refuse the IS that B asks for further down.
    locks.UnlockTable(a, L::ltX);
    ASSERT_TRUE(locks.LockTable(a, L::ltRW, false));
    EXPECT_TRUE(locks.LockTable(a, L::ltS, false));   // S under its own RW
    EXPECT_TRUE(locks.LockTable(a, L::ltIRW, false)); // IRW under its own RW
    const TVDBSessionLockInfo info = *locks.SessionLockInfo(a);
    // Taking and releasing X, RW, S and IRW in between has not touched the two nested IS locks.
    EXPECT_EQ(info.NumLocksIS, 2u);
    EXPECT_TRUE(info.LockRW);
    ASSERT_TRUE(s.LocksB->LockTable(s.SessionB, L::ltIS, false));
    EXPECT_FALSE(s.LocksB->LockTable(s.SessionB, L::ltS, false)); // A's RW
    EXPECT_FALSE(locks.LockTable(a, L::ltX, false));              // B has the table open
    locks.UnlockSessionAll(a);
    EXPECT_FALSE(locks.SessionLockInfo(a).has_value());
    // RW would be refused by an S, IRW or RW left over from A, so the grant shows that the nested
    // ones are gone too.
    EXPECT_TRUE(s.LocksB->LockTable(s.SessionB, L::ltRW, false));
}

TEST(TableLocks, TransactionKeepsTheTableOpenAndReleasesEverythingAtItsEnd)
{
    TTempDir dir;
    TTwoSessions s(dir.File("t.vdb"), TMode::mSharedTwoProcesses);
    TVDBTableLockManager& locks = *s.LocksA;
    const std::int32_t a = s.SessionA();
    ASSERT_TRUE(locks.LockTable(a, L::ltIS, false));
    // The last argument ties the lock to the transaction, which then also decides when the
    // session's IS may go.
    ASSERT_TRUE(locks.LockTable(a, L::ltIRW, true));
    EXPECT_TRUE(locks.LockTable(a, L::ltIRW, true)); // taken once for the transaction
    EXPECT_EQ(locks.SessionLockInfo(a)->NumLocksIRW, 1u);
    locks.UnlockTable(a, L::ltIS); // the last IS: kept until the transaction ends
    EXPECT_EQ(locks.SessionLockInfo(a)->NumLocksIS, 1u);
    // X is refused by the IS that A still has registered, although A has already called
    // UnlockTable for it.
    EXPECT_FALSE(s.LocksB->LockTable(s.SessionB, L::ltX, false));
    EXPECT_FALSE(s.LocksB->LockTable(s.SessionB, L::ltIRW, true)); // one transaction writes the table
    // A reader holding S keeps the commit from getting RW.
    ASSERT_TRUE(s.LocksB->LockTable(s.SessionB, L::ltS, false));
    // The commit has to raise its IRW to RW, and RW does not go together with a reader's S. The
    // failed try leaves the transaction as it was: the same call succeeds once S is released.
    EXPECT_FALSE(locks.TryToLockRWForCommit(a));
    s.LocksB->UnlockTable(s.SessionB, L::ltS);
    EXPECT_TRUE(locks.TryToLockRWForCommit(a));
    EXPECT_FALSE(s.LocksB->LockTable(s.SessionB, L::ltS, false)); // readers wait while it commits
    // Ends the IRW, the RW and the IS that was kept back, so the session disappears from the
    // manager altogether.
    locks.FinishTransaction(a);
    EXPECT_FALSE(locks.SessionLockInfo(a).has_value());
    EXPECT_TRUE(s.LocksB->LockTable(s.SessionB, L::ltX, false)); // every byte of A is free again
}

TEST(TableLocks, ReleasingAllFreesEveryLockFileByte)
{
    TTempDir dir;
    TTwoSessions s(dir.File("r.vdb"), TMode::mSharedTwoProcesses);
    const std::int32_t a = s.SessionA();
    // IS and S are taken twice so that a release which undoes only one level would leave a byte
    // locked.
    for (const L type : {L::ltIS, L::ltIS, L::ltS, L::ltS, L::ltIRW, L::ltU}) {
        ASSERT_TRUE(s.LocksA->LockTable(a, type, false, kRecord));
    }
    s.LocksA->UnlockSessionAll(a);
    // These requests cover between them what A held: U on the same record would meet a leftover U,
    // RW a leftover S or IRW, and X a leftover IS. B keeps its earlier locks meanwhile, as a
    // session's own locks do not stop it.
    EXPECT_TRUE(s.LocksB->LockTable(s.SessionB, L::ltU, false, kRecord));
    EXPECT_TRUE(s.LocksB->LockTable(s.SessionB, L::ltRW, false));
    EXPECT_TRUE(s.LocksB->LockTable(s.SessionB, L::ltX, false));
    // The header is read through the first handle although B's X was taken through the second, so
    // the reset must have reached the shared file.
    const TVDBTableLockFileHeader header = [&] {
        TVDBTableLockFile file(s.First->Pages(), s.First->Item(u"T").TableID);
        file.OpenFile(s.First->Item(u"T").LockFilePageNo);
        EXPECT_EQ(file.SessionCount(), kSessions);
        return file.ReadHeader();
    }();
    EXPECT_EQ(header, TVDBTableLockFileHeader{}); // X resets the registered range
}

TEST(TableLocks, WaitLevels)
{
    struct TCase
    {
        // The ticks are unsigned 32-bit values, so Now - Start is right even across a wrap: 0x10 -
        // 0xFFFFFFF0 = 0x20, which is 32 ms, and 32 / (1000 / 255 + 1) = 32 / 4 = 8.
        std::uint32_t Start, Max, Now;
        std::uint8_t Level;
    };
    // clang-format off
    const TCase cases[] = {
        {100, 0, 100, 255},          // no wait allowed
        {100, 1000, 101, 0},         // the first 2 ms
        {100, 1000, 600, 125},       // 500 / (1000 / 255 + 1)
        {100, 1000, 1100, 255},      // waited the whole time
        {100, 100, 150, 50},         // short waits count milliseconds
        {0xFFFFFFF0, 1000, 0x10, 8}, // tick counter wrapped
    };
    // clang-format on
    for (const TCase& c : cases) {
        // A wait that has used up its time is set to 255 instead of being computed: for 1000 ms
        // the division would give only 1000 / 4 = 250.
        EXPECT_EQ(VDBWaitLevel(c.Start, c.Max, c.Now), c.Level) << c.Start << " " << c.Max << " " << c.Now;
    }
}

TEST(TableLocks, ATableWriteThatCannotLockChangesNothing)
{
    TTempDir dir;
    const std::string path = dir.File("w.vdb");
    CreateDatabase(path);
    // The file is opened exclusively here, so the conflicts below are settled between sessions of
    // one process, without the lock file.
    THandle db(path, Connect(false, 40));
    db.Create(u"T");
    const std::int32_t b = db.Database.ConnectSession({}, {});
    TVDBDiskTableData tableA(db.Pages(), db.Catalog(), u"T", db.Session);
    TVDBDiskTableData tableB(db.Pages(), db.Catalog(), u"T", b);
    const TVDBRecordID kept = Insert(tableA, db.Session, "kept", 1);
    tableA.Commit(db.Session);
    (void)Insert(tableA, db.Session, "pending", 2); // A's change holds IRW

    std::int32_t code = 0;
    // B's insert asks for IRW while A holds it for the uncommitted row, so it waits, gives up and
    // raises.
    std::string message = RaisedMessage([&] { (void)Insert(tableB, b, "refused", 3); }, code);
    EXPECT_EQ(code, kErrLockTableWrite);
    EXPECT_NE(message.find("Error - cannot lock table in 'IRW' mode, table name = 'T', FInMemory = False, "
                           "SessionID = " +
                           std::to_string(b)),
              std::string::npos)
        << message;
    EXPECT_EQ(Number(tableB, kept, b), 1); // readers are not held up by a running change
    tableA.Commit(db.Session);
    // Only the two rows written by A are there: the refused insert left nothing behind, and A's
    // commit was not disturbed by it.
    EXPECT_EQ(Keys(tableB, b), (std::multiset<std::string>{"kept", "pending"}));

    // A reader that keeps S makes the commit fail after the wait: the change is rolled back.
    const std::int32_t reader = db.Database.ConnectSession({}, {});
    const auto locks = db.Locks(u"T");
    // The S is taken straight from the lock manager and stays held across the commit. S and IRW go
    // together, so B's insert succeeds and the conflict appears only when the commit needs RW.
    ASSERT_TRUE(locks->LockTable(reader, L::ltS, false));
    (void)Insert(tableB, b, "rolled back", 4);
    message = RaisedMessage([&] { tableB.Commit(b); }, code);
    EXPECT_EQ(code, kErrCommitLocked);
    EXPECT_NE(message.find("Commit operation failed - rollback called. Some of modified tables are locked "
                           "by other sessions"),
              std::string::npos);
    locks->UnlockTable(reader, L::ltS);
    // The row of the failed commit must be gone, not left pending.
    EXPECT_EQ(Keys(tableA, db.Session), (std::multiset<std::string>{"kept", "pending"}));
    (void)Insert(tableA, db.Session, "after", 5); // nothing of B's is left holding the table
    // This commit needs RW on the table, so it would fail if the rollback had left a lock of B's
    // behind.
    tableA.Commit(db.Session);
    EXPECT_EQ(Keys(tableB, b).count("after"), 1u);
    db.Database.DisconnectSession(reader);
    db.Database.DisconnectSession(b);
}

TEST(TableLocks, DroppingOrRedefiningATableOpenInAnotherProcessFails)
{
    TTempDir dir;
    const std::string path = dir.File("d.vdb");
    CreateDatabase(path);
    THandle first(path, Connect(true, kShortWait));
    first.Create(u"T");
    {
        THandle second(path, Connect(true, kShortWait));
        // The open table object is enough to block the other handle; no row is read or changed
        // through it first.
        TVDBDiskTableData open(second.Pages(), second.Catalog(), u"T", second.Session);
        ExpectNativeError(kErrNotExclusive, [&] {
            TVDBDiskTableData::DeleteTable(first.Pages(), first.Catalog(), first.Session, u"T");
        });
        // Creating a table under an existing name replaces it, so it needs the table to itself
        // just like a drop.
        ExpectNativeError(kErrNotExclusive, [&] { first.Create(u"T"); });
        // The refusal must come before anything is removed: the catalog entry is still there and
        // the second handle can go on reading.
        EXPECT_TRUE(first.Catalog().TableExists(u"T"));
        EXPECT_TRUE(Keys(open, second.Session).empty());
    }
    // The block has ended and taken the open table and its handle with it, so the same call now
    // succeeds.
    TVDBDiskTableData::DeleteTable(first.Pages(), first.Catalog(), first.Session, u"T");
    EXPECT_FALSE(first.Catalog().TableExists(u"T"));
}

TEST(TableLocks, FormatExampleDecodes)
{
    const vdbtest::TBytes stream = vdbtest::FormatExample("engine/storage/VDBTableLockFile.format.md");
    const std::uint32_t n = 2;
    ASSERT_EQ(stream.size(), TVDBTableLockFile::kPosSessions + TVDBTableLockFile::kBytesPerSession * n);
    const TVDBTableLockFileHeader header =
        TVDBTableLockFile::Decode(std::span<const std::uint8_t, TVDBTableLockFileHeader::kSize>(
            stream.data() + TVDBTableLockFile::kPosHeader, TVDBTableLockFileHeader::kSize));
    // Checked in both directions: the example's header bytes decode to these values, and encoding
    // the values gives the same bytes.
    EXPECT_EQ(header, (TVDBTableLockFileHeader{1, 1, 0, 12, 0}));
    std::array<std::uint8_t, TVDBTableLockFileHeader::kSize> encoded{};
    TVDBTableLockFile::Encode(header, encoded);
    EXPECT_TRUE(std::equal(encoded.begin(), encoded.end(), stream.begin() + TVDBTableLockFile::kPosHeader));
    // Three bytes per slot come before the wait levels, then one level per slot, then one 6-byte
    // record ID per slot. With two slots the levels start 6 bytes after kPosSessions and the IDs 8
    // and 14 bytes after it.
    const std::size_t levels = TVDBTableLockFile::kPosSessions + 3 * n;
    EXPECT_EQ(stream[levels], 5);     // session 0 waits
    EXPECT_EQ(stream[levels + 1], 0); // session 1 holds the lock
    for (std::uint32_t slot = 0; slot < n; ++slot) {
        const TVDBRecordID id = TVDBRecordID::Decode(
            std::span<const std::uint8_t, TVDBRecordID::kSize>(stream.data() + levels + n + 6 * slot, 6));
        EXPECT_EQ(id, kRecord);
    }
}

TEST(TableLocks, NewLockFileIsZeroAndSizedForTheSessions)
{
    TTempDir dir;
    const std::string path = dir.File("f.vdb");
    CreateDatabase(path);
    THandle db(path, Connect(true, kShortWait));
    db.Create(u"T");
    const TVDBTableListItem item = db.Item(u"T");
    // Opens the lock file as a plain internal file, so its raw bytes can be read without the lock
    // code interpreting them.
    TVDBInternalDBFile file(db.Pages(), nullptr, false, true, item.TableID, kPageTypeTableLockFile);
    file.OpenFile(item.LockFilePageNo);
    ASSERT_EQ(file.StoredSize(),
              TVDBTableLockFile::kPosSessions + TVDBTableLockFile::kBytesPerSession * kSessions);
    // The buffer starts as 0xAA so that a read which delivers nothing cannot pass for a file of
    // zeros.
    std::vector<std::uint8_t> bytes(file.StoredSize(), 0xAA);
    file.DirectReadBuffer(bytes, true, 0);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
    ExpectNativeError(kErrLockFileSessionsCreate,
                      [&] { (void)TVDBTableLockFile::CreateFile(db.Pages(), 1, 0); });
    // A session ID beyond the file's slots is refused, not mapped onto another session's byte.
    const auto locks = db.Locks(u"T");
    // Slots run from 0 to kSessions - 1, so kSessions is the first number outside. The refusal
    // must not leave the session registered either, which the next check confirms.
    ExpectNativeError(kErrLockFileByte,
                      [&] { (void)locks->LockTable(static_cast<std::int32_t>(kSessions), L::ltIS, false); });
    EXPECT_FALSE(locks->SessionLockInfo(static_cast<std::int32_t>(kSessions)).has_value());
}

TEST(TableLocks, AnEditedRecordCannotBeEditedOrDeletedByAnotherSession)
{
    TTempDir dir;
    const std::string path = dir.File("u.vdb");
    CreateDatabase(path);
    THandle first(path, Connect(true, kShortWait));
    first.Create(u"T");
    THandle second(path, Connect(true, kShortWait));
    TVDBDiskTableData tableA(first.Pages(), first.Catalog(), u"T", first.Session);
    TVDBDiskTableData tableB(second.Pages(), second.Catalog(), u"T", second.Session);
    const TVDBRecordID r1 = Insert(tableA, first.Session, "one", 1);
    const TVDBRecordID r2 = Insert(tableA, first.Session, "two", 2);
    // The rows are committed before the locking begins, so that the second handle can see both
    // records.
    tableA.Commit(first.Session);

    // Takes U on r1 for A without changing anything, so the first refusals below come from the
    // record lock alone.
    tableA.LockRecord(r1, first.Session);
    std::int32_t code = 0;
    const std::string message = RaisedMessage([&] { tableB.LockRecord(r1, second.Session); }, code);
    EXPECT_EQ(code, kErrEditLockRecord);
    EXPECT_NE(
        message.find("Error editing record - cannot lock record in 'U' mode. TableName = 'T', InMemory = "
                     "False, SessionID = " +
                     std::to_string(second.Session) + ", PageNo = " + std::to_string(r1.PageNo) +
                     ", PageItemNo = " + std::to_string(r1.PageItemNo)),
        std::string::npos)
        << message;
    // U is held per record, so B gets r2 while A keeps r1.
    tableB.LockRecord(r2, second.Session); // another record of the table
    tableB.UnlockRecord(second.Session);
    // Deleting needs the same record lock as editing, and so it fails with the same code.
    ExpectNativeError(kErrEditLockRecord, [&] { tableB.DeleteRecord(r1, second.Session); });
    EXPECT_EQ(Keys(tableB, second.Session).size(), 2u);

    // While A's change holds the table, B cannot start editing at all.
    (void)Insert(tableA, first.Session, "three", 3);
    // Nobody holds r2 now, so the refusal comes from the table: A's uncommitted insert holds IRW.
    // That is why the code differs from the record conflict above.
    ExpectNativeError(kErrEditLockTable, [&] { tableB.LockRecord(r2, second.Session); });
    tableA.Commit(first.Session);
    // Both the table lock of the change and the record lock on r1 have to be gone before B's
    // delete can succeed.
    tableA.UnlockRecord(first.Session);
    tableB.DeleteRecord(r1, second.Session);
    tableB.Commit(second.Session);
    EXPECT_EQ(Keys(tableA, first.Session), (std::multiset<std::string>{"two", "three"}));
}

TEST(TableLocks, OpeningATableWaitsForACommitInAnotherProcess)
{
    // A commit writes the state record before its pages: a table read meanwhile would take the new
    // counter with the old pages and never read them again.
    TTempDir dir;
    const std::string path = dir.File("o.vdb");
    CreateDatabase(path);
    THandle first(path, Connect(true, kShortWait));
    first.Create(u"T");
    THandle second(path, Connect(true, kShortWait));
    const auto committing = second.Locks(u"T");
    // No commit runs here; holding RW alone puts the table in the state that other processes meet
    // during one.
    ASSERT_TRUE(committing->LockTable(second.Session, L::ltRW, false));
    // The constructor itself must raise: opening reads the table, and a read cannot share it with
    // RW.
    ExpectNativeError(kErrLockTableRead,
                      [&] { TVDBDiskTableData table(first.Pages(), first.Catalog(), u"T", first.Session); });
    EXPECT_FALSE(first.Locks(u"T")->SessionLockInfo(first.Session).has_value()); // its IS went with it
    committing->UnlockTable(second.Session, L::ltRW);
    // The same open succeeds once RW is released, so the failed attempt left nothing that stands
    // in its way.
    TVDBDiskTableData table(first.Pages(), first.Catalog(), u"T", first.Session);
    EXPECT_TRUE(Keys(table, first.Session).empty());
}

TEST(TableLocks, ARefusedRowLeavesNoChangeRunning)
{
    TTempDir dir;
    const std::string path = dir.File("k.vdb");
    CreateDatabase(path);
    THandle db(path, Connect(false, kShortWait));
    // The keyed definitions give the table a primary key, which the second insert of "x" then
    // violates.
    db.Create(u"T", KeyedDefinitions());
    const std::int32_t b = db.Database.ConnectSession({}, {});
    {
        TVDBDiskTableData tableA(db.Pages(), db.Catalog(), u"T", db.Session);
        TVDBDiskTableData tableB(db.Pages(), db.Catalog(), u"T", b);
        (void)Insert(tableA, db.Session, "x", 1);
        tableA.Commit(db.Session);
        // The earlier commit ended A's change, so this insert has to start a new one. If the
        // refusal left it running, A would keep IRW and B's insert below would fail on the lock.
        ExpectNativeError(kErrPrimaryKeyViolation, [&] { (void)Insert(tableA, db.Session, "x", 2); });
        (void)Insert(tableB, b, "y", 3); // A holds nothing after its refused row
        tableB.Commit(b);
        EXPECT_EQ(Keys(tableA, db.Session), (std::multiset<std::string>{"x", "y"}));
    }
    // Both table objects ended with the block above, before the session that tableB used is
    // disconnected.
    db.Database.DisconnectSession(b);
}
