// B-tree indexes in a database file: pages through the cache, enciphered on disk, committed and cancelled
// with the running change, read back after reopening, checked from the raw file.
#include <algorithm>

#include "BTreeTestSupport.h"
#include "StorageTestSupport.h"
#include "engine/storage/VDBBTreeCheck.h"
#include "engine/storage/VDBCacheBTreePageStore.h"
#include "engine/storage/VDBRawBTreePageStore.h"

namespace {

using namespace btreetest;

// Passed to every cache page store and to ApplyChanges, so the commits concern the same state the
// stores were opened for.
constexpr std::uint32_t kState = 7;

// Gives each test a new enciphered database in its own temporary folder, plus helpers that fill an
// index through the cache and read it back. Tests open the file themselves and take a session
// before they touch the index.
class TBTreeFile : public ::testing::Test
{
protected:
    TBTreeFile() : FPath(FDir.File("index.vdb"))
    {
        TVDBDiskDatabaseData::CreateDatabase(FPath, TVDBCreateOptions{}, Aes256("pw"));
        // One text column of 25 characters and a terminator. The 13-character keys fit without
        // being cut.
        FKeyRef.AddPart(0, TVDBBaseFieldType::bftChar, 1, 26, false, false);
    }

    // Adding 100000 keeps the number at six digits, so text order matches number order for the
    // values used here. Without it, 10 would sort before 9. The plain word in front is what the
    // encipherment test looks for in the file.
    TKey Key(std::int32_t n) const
    {
        TKey k = FKeyRef.EmptyKey();
        TVDBVariant v(TVDBBaseFieldType::bftChar);
        v.SetAsString("secret-" + std::to_string(100000 + n));
        FKeyRef.SetPartValue(k, 0, v);
        return k;
    }

    // Keys and references of a scan through the cache.
    static std::vector<std::pair<TKey, TVDBIndexReference>> Scan(TVDBBTreeIndex& index)
    {
        std::vector<std::pair<TKey, TVDBIndexReference>> out;
        TVDBBTreeCursor cursor(index);
        for (auto r = cursor.GetRecord(TMode::grmFirst); r == TResult::grrOK;
             r = cursor.GetRecord(TMode::grmNext)) {
            out.emplace_back(cursor.Key(), cursor.Reference());
        }
        return out;
    }

    // Inserts keys [from, to) in one committed (or cancelled) change; returns the root.
    std::int32_t
    Fill(TVDBDiskDatabaseData& db, std::int32_t session, std::int32_t root, int from, int to, bool commit)
    {
        // Changes made through this store stay part of the running change until they are applied
        // or cancelled below.
        TVDBCacheBTreePageStore store(db.PageManager().Cache(), db.PageManager(), session, kState);
        // With kBTreeNoPage as root the index starts a new tree, otherwise it continues the given
        // one.
        TVDBBTreeIndex index(store, FKeyRef, root, true);
        for (int i = from; i < to; ++i) {
            EXPECT_TRUE(index.CanInsert(Key(i)));
            index.Insert(Key(i), Ref(static_cast<std::uint32_t>(i)));
        }
        if (commit) {
            // Ends the running change: all inserts of this call are committed together or, in the
            // other branch, dropped together.
            db.PageManager().Cache().ApplyChanges(kState, TVDBDBStateType::dbstTableMetaData, kState);
        } else {
            db.PageManager().Cache().CancelChanges();
        }
        // Asked for only after the commit or cancel. The cancel test relies on the root number
        // staying the same even when the dropped inserts split pages.
        return index.RootPageNo();
    }

    // A file holding a committed index of n keys; returns its root and the pages of the tree.
    std::int32_t CommittedIndex(int n, std::vector<std::int32_t>& pages)
    {
        // The database object is local, so a caller opens the file anew and cannot be served from
        // this object's cache.
        TVDBDiskDatabaseData db(FPath);
        const std::int32_t session = db.ConnectSession(Aes256("pw"), {});
        const std::int32_t root = Fill(db, session, kBTreeNoPage, 0, n, true);
        // This store goes past the cache to the file, so it can be used only after Fill has
        // committed.
        TVDBRawBTreePageStore raw(db.PageManager());
        (void)TVDBBTreeIndex(raw, FKeyRef, root, true).Verify({}, nullptr, &pages);
        db.DisconnectSession(session);
        return root;
    }

    // Members are initialised in the order they are declared. The folder must come before FPath,
    // which is built from it.
    TTempDir FDir;
    std::string FPath;
    TVDBBTreeKeyRef FKeyRef;
};

TEST_F(TBTreeFile, CommittedIndexIsEncipheredAndReadsBackAfterReopen)
{
    std::vector<std::int32_t> pages;
    const std::int32_t root = CommittedIndex(3000, pages);
    // Emptied because the later Verify fills it again, and its size is compared with that run's
    // page count.
    pages.clear();
    TVDBDiskDatabaseData db(FPath);
    const std::int32_t session = db.ConnectSession(Aes256("pw"), {});
    TVDBDiskPageManager& pm = db.PageManager();
    TVDBCacheBTreePageStore store(pm.Cache(), pm, session, kState);
    TVDBBTreeIndex index(store, FKeyRef, root, true);
    const auto entries = Scan(index);
    // Asserted, as the loop compares by position and would otherwise report every following entry.
    ASSERT_EQ(entries.size(), 3000u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ASSERT_EQ(entries[i].first, Key(static_cast<std::int32_t>(i)));
        ASSERT_EQ(entries[i].second, Ref(static_cast<std::uint32_t>(i)));
    }
    // The index is unique and already holds 1234, so this key has to be turned down.
    EXPECT_FALSE(index.CanInsert(Key(1234)));

    // The raw file: the same tree checked page by page, every page enciphered, no key readable.
    TVDBRawBTreePageStore raw(pm);
    TVDBBTreeIndex rawIndex(raw, FKeyRef, root, true);
    std::int64_t seen = 0;
    // The callback runs once for each entry, which gives a count independent of the one in the
    // statistics.
    const TVDBBTreeStatistics stats = rawIndex.Verify([&](auto, const auto&) { ++seen; }, nullptr, &pages);
    EXPECT_EQ(stats.EntryCount, 3000);
    EXPECT_EQ(seen, 3000);
    EXPECT_EQ(static_cast<std::size_t>(stats.PageCount), pages.size());
    EXPECT_GE(stats.Depth, 2);
    // The numbers run from 100000 to 102999, so every key text starts with this prefix. A page
    // with at least one key, leaf or node, therefore contains it once deciphered.
    const std::string secret = "secret-1";
    for (const std::int32_t pageNo : pages) {
        std::vector<std::uint8_t> bytes(pm.PageSize());
        pm.ReadRawPage(pageNo, bytes);
        EXPECT_EQ(std::search(bytes.begin(), bytes.end(), secret.begin(), secret.end()), bytes.end())
            << pageNo;
        // Deciphers the buffer in place and repeats the search. Finding the text now shows that
        // the first search failed because of the encipherment and not because the page held no
        // key.
        pm.DecipherPage(bytes);
        EXPECT_NE(std::search(bytes.begin(), bytes.end(), secret.begin(), secret.end()), bytes.end())
            << pageNo;
    }
    // The raw store is for reading only, so an insert must be refused with an error.
    ExpectNativeError(kErrBTreeReadOnlyPages, [&] { rawIndex.Insert(Key(5000), Ref(5000)); });
    db.DisconnectSession(session);
}

TEST_F(TBTreeFile, CancelledChangeLeavesTheCommittedTree)
{
    TVDBDiskDatabaseData db(FPath);
    const std::int32_t session = db.ConnectSession(Aes256("pw"), {});
    TVDBDiskPageManager& pm = db.PageManager();
    const std::int32_t root = Fill(db, session, kBTreeNoPage, 0, 500, true);
    // Free and total counts are taken after the first commit, as the baseline for the cancelled
    // change.
    const std::int32_t freeBefore = pm.GetFreePageCount();
    const std::int32_t totalBefore = pm.GetTotalPageCount();
    EXPECT_EQ(Fill(db, session, root, 500, 4000, false), root); // splits that are thrown away
    // Compares pages in use, total minus free, and not the file size: the cancelled change may
    // leave the file longer as long as the added pages are free.
    EXPECT_EQ(pm.GetTotalPageCount() - pm.GetFreePageCount(), totalBefore - freeBefore);

    TVDBCacheBTreePageStore store(pm.Cache(), pm, session, kState);
    TVDBBTreeIndex index(store, FKeyRef, root, true);
    EXPECT_EQ(Scan(index).size(), 500u);
    EXPECT_EQ(index.Verify().EntryCount, 500);
    // Deleting everything in a committed change gives back all pages but the root.
    for (int i = 0; i < 500; ++i) {
        // All 500 deletes belong to one change, which is applied after the loop. The emptied tree
        // keeps its root page, so one page remains.
        index.Delete(Key(i), Ref(static_cast<std::uint32_t>(i)));
    }
    pm.Cache().ApplyChanges(kState, TVDBDBStateType::dbstTableMetaData, kState);
    EXPECT_EQ(index.Verify().PageCount, 1);
    db.DisconnectSession(session);
}

TEST_F(TBTreeFile, DamagedPageOnDiskRaisesIndexErrors)
{
    std::vector<std::int32_t> pages;
    const std::int32_t root = CommittedIndex(2000, pages);
    // One byte of the enciphered leaf's first cipher block changed: its header deciphers to noise.
    const std::int32_t leaf = pages.back();
    // The whole file is read before any bytes change. It is later written back with a single bit
    // altered.
    std::vector<std::uint8_t> file = ReadBytes(FPath);
    TVDBDiskDatabaseData probe(FPath);
    std::int64_t offset = 0;
    {
        const std::int32_t session = probe.ConnectSession(Aes256("pw"), {});
        // Page numbers are not file positions, so the page manager is asked where the leaf starts.
        offset = probe.PageManager().GetPageOffset(leaf);
        probe.DisconnectSession(session);
    }
    // The exclusive or flips one bit, so the byte changes whatever it held. AES works on blocks of
    // 16 bytes, so this one bit garbles all of the first block when it is deciphered.
    file[static_cast<std::size_t>(offset) + 5] ^= 0x01;
    WriteBytes(FPath, file);

    TVDBDiskDatabaseData db(FPath);
    const std::int32_t session = db.ConnectSession(Aes256("pw"), {});
    TVDBRawBTreePageStore raw(db.PageManager());
    std::int32_t problemPage = -1;
    try {
        (void)TVDBBTreeIndex(raw, FKeyRef, root, true).Verify({}, &problemPage);
        ADD_FAILURE() << "damage not found";
    } catch (const EVDBException& e) {
        // The deciphered noise decides which check fails first, so only the range of the code is
        // tested, while the page must be named exactly.
        EXPECT_GE(e.NativeError(), 20000) << e.what();
        EXPECT_EQ(problemPage, leaf);
    }
    TVDBCacheBTreePageStore store(db.PageManager().Cache(), db.PageManager(), session, kState);
    TVDBBTreeIndex index(store, FKeyRef, root, true);
    // The same damage has to be noticed by an ordinary scan through the cache, not only by Verify
    // on the raw file.
    EXPECT_THROW((void)Scan(index), EVDBException);
    db.PageManager().Cache().CancelChanges();
    db.DisconnectSession(session);
}

// The index against its table's rows: exactly one entry per row, with the row's key and record ID.
TEST_F(TBTreeFile, CheckIndexAgainstRows)
{
    TVDBDiskDatabaseData db(FPath);
    const std::int32_t session = db.ConnectSession(Aes256("pw"), {});
    const std::int32_t root = Fill(db, session, kBTreeNoPage, 0, 800, true);
    std::vector<TVDBIndexRowKey> rows;
    for (int i = 0; i < 800; ++i) {
        // Repeats the keys and references that Fill inserted, so the first check must find
        // nothing.
        rows.emplace_back(Key(i), Ref(static_cast<std::uint32_t>(i)));
    }
    const TVDBIndexCheck sound = VDBCheckIndex(db.PageManager(), "PK", FKeyRef, root, true, rows);
    // The message operand is evaluated only when the expectation fails, and then the list is not
    // empty, so front() has an element.
    EXPECT_TRUE(sound.Problems.empty()) << sound.Problems.front();
    EXPECT_EQ(sound.Statistics.EntryCount, 800);
    EXPECT_EQ(static_cast<std::int64_t>(sound.Pages.size()), sound.Statistics.PageCount);

    std::vector<TVDBIndexRowKey> changed = rows;
    changed.erase(changed.begin() + 10);      // an entry without its row
    changed.emplace_back(Key(900), Ref(900)); // a row without an entry
    // The erase moved later rows down by one, so index 20 now holds the row with reference 21.
    // Changing its key counts twice: the row has no entry, and the old entry has no matching row.
    changed[20].first = Key(2000);            // a row whose key differs from its entry's
    const TVDBIndexCheck check = VDBCheckIndex(db.PageManager(), "PK", FKeyRef, root, true, changed);
    // One problem for the removed row, one for the added row and two for the changed key.
    ASSERT_EQ(check.Problems.size(), 4u);
    // Looks through all the messages, so the order in which problems are reported does not matter.
    const auto mentions = [&](const std::string& text) {
        return std::any_of(check.Problems.begin(), check.Problems.end(),
                           [&](const std::string& p) { return p.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(mentions("index PK: entry for row 10/1 that the table does not hold"));
    EXPECT_TRUE(mentions("index PK: row 900/112 has no entry"));
    EXPECT_TRUE(mentions("index PK: row 21/2 has no entry"));
    EXPECT_TRUE(mentions("index PK: entry for row 21/2"));
    // No root: the rows have no entries.
    EXPECT_EQ(VDBCheckIndex(db.PageManager(), "PK", FKeyRef, kBTreeNoPage, true, rows).Problems.size(),
              20u + 1u);
    db.DisconnectSession(session);
}

} // namespace
