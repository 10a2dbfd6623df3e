// B-tree pages: a valid index in memory pages whose pages get the input laid over them, then checked,
// scanned both ways and changed; and the input taken as one raw B-tree page. Each step works or raises
// EVDBException.
#include <vector>

#include "FuzzInput.h"
#include "engine/storage/VDBBTree.h"
#include "engine/storage/VDBBTreeCursor.h"
#include "engine/storage/VDBBTreePage.h"
#include "engine/storage/VDBMemoryBTreePageStore.h"

namespace {

// Runs one of two tests, picked by the first input byte: even for a whole damaged tree, odd for a
// single page. The tree test builds 200 entries in a memory store, patches allocated pages in
// place and reopens the index from its root number alone. The page test encodes a half-full page,
// overlays it and calls the page functions directly, with no tree around them. Operations run in
// separate attempts, so one that raises does not keep the next from running on the same pages.
constexpr std::size_t kPageSize = 256;
constexpr int kKeyCount = 200;
using TMode = TVDBBTreeCursor::TMode;
using TResult = TVDBBTreeCursor::TResult;

// A zero byte, then the value with its low byte first: 300 gives {0, 44, 1, 0, 0}.
std::vector<std::uint8_t> Key(std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    return {0, static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u >> 16),
            static_cast<std::uint8_t>(u >> 24)};
}

TVDBIndexReference Ref(std::uint32_t n)
{
    return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), 0, 0, 1, 0};
}

void Scan(TVDBBTreeIndex& index, bool forward)
{
    TVDBBTreeCursor cursor(index);
    TResult result = cursor.GetRecord(forward ? TMode::grmFirst : TMode::grmLast);
    // Sibling links in damaged pages may loop, so the walk stops after 400 steps, twice the number
    // of keys inserted.
    for (int steps = 0; result == TResult::grrOK && steps < 2 * kKeyCount; ++steps) {
        (void)cursor.Key();
        result = cursor.GetRecord(forward ? TMode::grmNext : TMode::grmPrior);
    }
}

void DamagedTree(TFuzzInput& input)
{
    TVDBBTreeKeyRef keyRef;
    keyRef.AddPart(0, TVDBBaseFieldType::bftSignedInt32, 1, 4, false, false);
    TVDBMemoryBTreePageStore store(kPageSize);
    std::int32_t root = kBTreeNoPage;
    {
        TVDBBTreeIndex index(store, keyRef, kBTreeNoPage, false);
        for (int i = 0; i < kKeyCount; ++i) {
            // Gives 200 distinct keys out of order: 0, 3, ... 399 for i up to 133, then 1, 4, ...
            // 196, which fall between keys already stored.
            index.Insert(Key(i * 3 % 401), Ref(static_cast<std::uint32_t>(i)));
        }
        // Read after the inserts, since the index started without a root page.
        root = index.RootPageNo();
    }
    const auto pages = static_cast<std::int32_t>(store.PageNoLimit());
    while (!input.Empty()) {
        const std::int32_t pageNo = input.U8() % pages;
        if (store.IsAllocated(pageNo)) {
            input.Patch(store.WritePage(pageNo));
        }
    }
    const bool unique = input.U8() % 2 != 0;
    TVDBBTreeIndex index(store, keyRef, root, unique);
    FuzzAttempt([&] { (void)index.Verify(); });
    FuzzAttempt([&] { Scan(index, true); });
    FuzzAttempt([&] { Scan(index, false); });
    FuzzAttempt([&] { (void)index.Contains(Key(30)); });
    // Key 7 is already in the good tree (i = 136: 408 % 401), so this adds a second reference to
    // an existing key.
    FuzzAttempt([&] { index.Insert(Key(7), Ref(999)); });
    // Exactly the entry inserted for i = 1, so on undamaged pages there is something to delete.
    FuzzAttempt([&] { index.Delete(Key(3), Ref(1)); });
}

void RawPage(TFuzzInput& input)
{
    const std::size_t keySize = 1 + input.U8() % 40;
    std::vector<std::uint8_t> page(kPageSize);
    TVDBBTreePageHeader header;
    header.IsLeaf = input.U8() % 2 == 0;
    const std::size_t entrySize = VDBBTreeEntrySize(keySize, header.IsLeaf);
    // Half the capacity leaves room for the insert below and entries for the remove.
    header.EntryCount = static_cast<std::uint16_t>(VDBBTreeCapacity(kPageSize, keySize, header.IsLeaf) / 2);
    std::vector<std::uint8_t> entries(header.EntryCount * entrySize);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Fills entry 0 with zeros, entry 1 with ones and so on, which puts the keys in ascending
        // order.
        entries[i] = static_cast<std::uint8_t>(i / entrySize);
    }
    VDBBTreeWritePage(page, header, entries, entrySize);
    // From 0 to 255 and not limited to the entry count, so the insert and the remove also get
    // positions past the last entry.
    const std::size_t pos = input.U8();
    input.Overlay(page);
    FuzzAttempt([&] {
        // The overlay may have changed the page kind and the count, so the loop asks the view for
        // both instead of using the header built above.
        const TVDBBTreePageView view(page, keySize);
        for (std::size_t i = 0; i < view.Count(); ++i) {
            (void)view.Key(i);
            (void)(view.IsLeaf() ? view.Reference(i)[0] : view.ChildPageNo(i));
        }
        (void)view.Entries();
    });
    FuzzAttempt([&] { VDBBTreeInsertEntry(page, keySize, pos, std::vector<std::uint8_t>(entrySize, 9)); });
    FuzzAttempt([&] { VDBBTreeRemoveEntry(page, keySize, pos / 2); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFuzzInput input(data, size);
    FuzzAttempt([&] {
        if (input.U8() % 2 == 0) {
            DamagedTree(input);
        } else {
            RawPage(input);
        }
    });
    return 0;
}
