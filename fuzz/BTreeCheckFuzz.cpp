// The index check over raw pages of a database file: a valid index whose pages get the input laid over
// them, then VDBCheckIndex against the rows, and a scan and changes through the cache (cancelled); each
// reports the damage or raises EVDBException.
#include <span>

#include "FuzzDatabase.h"
#include "FuzzInput.h"
#include "engine/storage/VDBBTreeCheck.h"
#include "engine/storage/VDBBTreeCursor.h"
#include "engine/storage/VDBCacheBTreePageStore.h"
#include "engine/storage/VDBRawBTreePageStore.h"

namespace {

// Builds a sound 300-key index file once per process, then gives each fuzz input its own copy in
// which only pages of the tree are damaged. GoodFile keeps the file bytes together with the root,
// the rows and the page offsets, so a run can aim its patches and knows what the index held
// before. The copy is written out, opened and checked against those rows; the cursor scan, the
// insert and the delete follow through the page cache.
constexpr std::uint32_t kState = 7;
constexpr int kKeyCount = 300;

struct TIndexFile
{
    TVDBBTreeKeyRef KeyRef;
    std::int32_t Root = kBTreeNoPage;
    // In insertion order, which is also ascending key order.
    std::vector<TVDBIndexRowKey> Rows;
    std::vector<std::int64_t> PageOffsets; // file offset of every page of the tree
    std::size_t PageSize = 0;
    TFuzzBytes Bytes;
};

// Puts the low 16 bits of n into the first two bytes, low byte first, and 1 to 7 into the fifth: n
// = 300 gives {44, 1, 0, 0, 7, 0}.
TVDBIndexReference Ref(std::uint32_t n)
{
    return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), 0, 0,
            static_cast<std::uint8_t>(n % 7 + 1), 0};
}

const TIndexFile& GoodFile()
{
    static const TIndexFile file = [] {
        TIndexFile f;
        f.KeyRef.AddPart(0, TVDBBaseFieldType::bftChar, 1, 16, false, false);
        const std::string path = TFuzzFolder::Instance().File("index.vdb");
        TVDBDiskDatabaseData::CreateDatabase(path, FuzzSmallPages(), {});
        TVDBDiskDatabaseData db(path);
        const std::int32_t session = db.ConnectSession({}, {});
        {
            TVDBCacheBTreePageStore store(db.PageManager().Cache(), db.PageManager(), session, kState);
            TVDBBTreeIndex index(store, f.KeyRef, kBTreeNoPage, true);
            for (int i = 0; i < kKeyCount; ++i) {
                std::vector<std::uint8_t> key = f.KeyRef.EmptyKey();
                TVDBVariant v(TVDBBaseFieldType::bftChar);
                // The numbers run from 100000 to 102093, all six digits long, so the text order of
                // the keys equals their numeric order.
                v.SetAsString("k" + std::to_string(100000 + i * 7));
                f.KeyRef.SetPartValue(key, 0, v);
                index.Insert(key, Ref(static_cast<std::uint32_t>(i)));
                f.Rows.emplace_back(key, Ref(static_cast<std::uint32_t>(i)));
            }
            // The raw store below works without this cache, so the new pages have to be applied
            // before it can walk the tree.
            db.PageManager().Cache().ApplyChanges(kState, TVDBDBStateType::dbstTableMetaData, kState);
            f.Root = index.RootPageNo();
        }
        std::vector<std::int32_t> pages;
        TVDBRawBTreePageStore raw(db.PageManager());
        (void)TVDBBTreeIndex(raw, f.KeyRef, f.Root, true).Verify({}, nullptr, &pages);
        for (const std::int32_t page : pages) {
            f.PageOffsets.push_back(db.PageManager().GetPageOffset(page));
        }
        f.PageSize = raw.PageSize();
        db.DisconnectSession(session);
        f.Bytes = FuzzReadFile(path);
        return f;
    }();
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TIndexFile& good = GoodFile();
    TFuzzInput input(data, size);
    TFuzzBytes bytes = good.Bytes;
    while (!input.Empty()) {
        // The byte wraps around the page list: with 10 pages, 23 picks the fourth. The patch gets
        // the span of that one page, so bytes outside the tree stay good.
        const std::int64_t offset = good.PageOffsets[input.U8() % good.PageOffsets.size()];
        input.Patch(std::span(bytes).subspan(static_cast<std::size_t>(offset), good.PageSize));
    }
    const std::string path = TFuzzFolder::Instance().File("fuzz_index.vdb");
    FuzzWriteFile(path, bytes);
    TVDBDiskDatabaseData db(path);
    FuzzAttempt([&] {
        const std::int32_t session = db.ConnectSession({}, {});
        (void)VDBCheckIndex(db.PageManager(), "PK", good.KeyRef, good.Root, true, good.Rows);
        FuzzAttempt([&] {
            TVDBCacheBTreePageStore store(db.PageManager().Cache(), db.PageManager(), session, kState);
            TVDBBTreeIndex index(store, good.KeyRef, good.Root, true);
            TVDBBTreeCursor cursor(index);
            auto result = cursor.GetRecord(TVDBBTreeCursor::TMode::grmFirst);
            // Damaged page links can form a cycle; the bound of 600 steps, twice the key count,
            // ends such a scan.
            for (int steps = 0; result == TVDBBTreeCursor::TResult::grrOK && steps < 2 * kKeyCount; ++steps) {
                result = cursor.GetRecord(TVDBBTreeCursor::TMode::grmNext);
            }
            // A key the good tree already holds, with a reference no row uses. The delete has its
            // own attempt, so it runs even if this insert raises.
            FuzzAttempt([&] { index.Insert(good.Rows[5].first, Ref(kKeyCount)); });
            FuzzAttempt([&] { index.Delete(good.Rows[100].first, good.Rows[100].second); });
        });
        // Outside the inner attempt, so the pending page changes are dropped also when the scan or
        // a change raised.
        db.PageManager().Cache().CancelChanges();
        db.DisconnectSession(session);
    });
    return 0;
}
