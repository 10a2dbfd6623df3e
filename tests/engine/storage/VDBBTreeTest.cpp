// B-tree indexes: a std::map oracle under random inserts and deletes, splits and merges at page
// boundaries, equal keys, uniqueness, null and descending order, ranges with open ends.
#include "engine/storage/VDBBTree.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <map>
#include <random>

#include "BTreeTestSupport.h"
#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBBTreeCursor.h"

namespace {

using namespace btreetest;
using C = TVDBSearchCondition;

std::int32_t ExpectRaises(std::int32_t code, const std::function<void()>& f)
{
    try {
        f();
    } catch (const EVDBException& e) {
        EXPECT_EQ(e.NativeError(), code) << e.what();
        return e.NativeError();
    }
    ADD_FAILURE() << "no EVDBException, expected " << code;
    return 0;
}

// Random inserts and deletes against std::multimap (equal keys in insertion order, as the index keeps
// them) or std::map for a unique index; the whole contents are compared every batch, both directions.
// Rising keys go mostly behind the last entry (record keys made over time), now and then equal to the
// highest key or a little below it.
struct TModelCase
{
    std::size_t PageSize;
    bool Unique;
    std::int32_t KeyRange;
    int Operations;
    bool Rising = false;
};

class BTreeModel : public ::testing::TestWithParam<TModelCase>
{
};

TEST_P(BTreeModel, MatchesOracleAfterEveryBatch)
{
    const TModelCase c = GetParam();
    TIntIndex t(c.PageSize, c.Unique);
    std::multimap<std::int32_t, std::uint32_t> oracle;
    std::vector<std::pair<std::int32_t, std::uint32_t>> live; // for picking a random entry to delete
    std::mt19937 rng(20261231);
    std::uniform_int_distribution<std::int32_t> keys(-c.KeyRange / 2, c.KeyRange / 2);
    std::int32_t highest = -c.KeyRange / 2;
    const auto nextKey = [&] {
        if (!c.Rising) {
            return keys(rng);
        }
        highest += static_cast<std::int32_t>(rng() % 3);
        return highest - (rng() % 8 == 0 ? static_cast<std::int32_t>(rng() % 3) : 0);
    };
    std::uint32_t nextRef = 1;
    const int batch = c.Operations / 20;
    std::size_t maxDepth = 0;

    // Forward every batch, backward every fifth: the cursor against the oracle, entry by entry.
    int checks = 0;
    const auto check = [&]() {
        const auto compare = [&](auto first, auto last, bool forward) {
            TVDBBTreeCursor cursor(*t.Index);
            auto r = cursor.GetRecord(forward ? TMode::grmFirst : TMode::grmLast);
            std::size_t i = 0;
            for (auto it = first; it != last; ++it, ++i) {
                ASSERT_EQ(r, TResult::grrOK) << i;
                ASSERT_EQ(t.Value(cursor.Key()), it->first) << i;
                ASSERT_EQ(cursor.Reference(), Ref(it->second)) << i;
                r = cursor.GetRecord(forward ? TMode::grmNext : TMode::grmPrior);
            }
            ASSERT_NE(r, TResult::grrOK);
        };
        compare(oracle.begin(), oracle.end(), true);
        if (checks++ % 5 == 0) {
            compare(oracle.rbegin(), oracle.rend(), false);
        }
        const TVDBBTreeStatistics stats = t.Index->Verify();
        ASSERT_EQ(stats.EntryCount, static_cast<std::int64_t>(oracle.size()));
        ASSERT_EQ(static_cast<std::size_t>(stats.PageCount), t.Store.AllocatedPageCount()); // no page lost
        maxDepth = std::max<std::size_t>(maxDepth, static_cast<std::size_t>(stats.Depth));
    };

    for (int op = 1; op <= c.Operations; ++op) {
        // Grow for the first half, then shrink: the tree splits on the way up and merges on the way down.
        const bool growing = op < c.Operations / 2;
        const bool insert = live.empty() || (rng() % 100) < (growing ? 85u : 15u);
        if (insert) {
            const std::int32_t k = nextKey();
            const bool taken = oracle.contains(k);
            // Every other insert checks and finds its place in one descent.
            const bool prepared = op % 2 == 0;
            TVDBBTreeInsertPlace place;
            ASSERT_EQ(prepared ? t.Index->PrepareInsert(t.Key(k), place) : t.Index->CanInsert(t.Key(k)),
                      !(c.Unique && taken))
                << k;
            if (c.Unique && taken) {
                continue;
            }
            if (prepared) {
                t.Index->Insert(place, t.Key(k), Ref(nextRef));
            } else {
                t.Index->Insert(t.Key(k), Ref(nextRef));
            }
            oracle.emplace(k, nextRef);
            live.emplace_back(k, nextRef);
            ++nextRef;
        } else {
            const std::size_t i = rng() % live.size();
            const auto [k, ref] = live[i];
            live[i] = live.back();
            live.pop_back();
            t.Index->Delete(t.Key(k), Ref(ref));
            auto range = oracle.equal_range(k);
            const auto it =
                std::find_if(range.first, range.second, [&](const auto& e) { return e.second == ref; });
            ASSERT_NE(it, range.second);
            oracle.erase(it);
        }
        if (op % batch == 0) {
            check();
            if (HasFatalFailure()) {
                return;
            }
        }
    }
    // Empty the index: every page but the root is given back.
    for (const auto& [k, ref] : live) {
        t.Index->Delete(t.Key(k), Ref(ref));
    }
    oracle.clear();
    check();
    EXPECT_EQ(t.Store.AllocatedPageCount(), 1u);
    EXPECT_GE(maxDepth, c.PageSize <= 256 ? 4u : 2u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Shapes, BTreeModel, ::testing::Values(
    TModelCase{4096, false, 20000, 200000},  // real pages, 100,000 inserts, a few equal keys per key
    TModelCase{4096, true, 30000, 60000},    // unique, many refused inserts
    TModelCase{256, false, 300, 30000},      // small pages: deep tree, long runs of equal keys across pages
    TModelCase{128, true, 100000, 30000},    // tiny pages: many splits and merges per operation
    TModelCase{256, false, 0, 30000, true},  // rising keys, equal ones among them, then random deletes
    TModelCase{128, true, 0, 30000, true}),
    [](const ::testing::TestParamInfo<TModelCase>& info) {
        return "Page" + std::to_string(info.param.PageSize) + (info.param.Unique ? "Unique" : "EqualKeys") +
               (info.param.Rising ? "Rising" : "");
    });
// clang-format on

TEST(BTreeIndex, RootSplitKeepsRootPageNumber)
{
    TIntIndex t;
    const std::int32_t root = t.Index->CreateRoot();
    const std::size_t capacity = VDBBTreeCapacity(4096, t.KeyRef.KeySize(), true);
    for (std::size_t i = 0; i < capacity; ++i) {
        t.Index->Insert(t.Key(static_cast<std::int32_t>(i)), Ref(static_cast<std::uint32_t>(i)));
    }
    EXPECT_EQ(t.Index->Verify().Depth, 1);
    t.Index->Insert(t.Key(-1), Ref(999));
    EXPECT_EQ(t.Index->RootPageNo(), root);
    const TVDBBTreePageView rootView(t.Store.ReadPage(root), t.KeyRef.KeySize());
    EXPECT_TRUE(rootView.IsRoot());
    EXPECT_FALSE(rootView.IsLeaf());
    ASSERT_EQ(rootView.Count(), 2u);
    // Entry 0's key is zeros; entry 1's is the right leaf's first key.
    const auto zero = rootView.Key(0);
    EXPECT_TRUE(std::all_of(zero.begin(), zero.end(), [](std::uint8_t b) { return b == 0; }));
    const TVDBBTreePageView right(t.Store.ReadPage(rootView.ChildPageNo(1)), t.KeyRef.KeySize());
    EXPECT_EQ(t.KeyRef.CompareKeys(rootView.Key(1), right.Key(0)), 0);
    const TVDBBTreePageView left(t.Store.ReadPage(rootView.ChildPageNo(0)), t.KeyRef.KeySize());
    EXPECT_EQ(left.Count(), (capacity + 1) / 2);
    EXPECT_EQ(left.Header().RightPageNo, rootView.ChildPageNo(1));
    EXPECT_EQ(right.Header().LeftPageNo, rootView.ChildPageNo(0));
    EXPECT_EQ(t.Index->Verify().Depth, 2);
    EXPECT_EQ(t.Values().front(), -1);
}

TEST(BTreeIndex, UnderfullLeafMergesIntoLeftNeighbourAndRootCollapses)
{
    TIntIndex t;
    const std::int32_t root = t.Index->CreateRoot();
    const std::size_t capacity = VDBBTreeCapacity(4096, t.KeyRef.KeySize(), true);
    for (auto i = static_cast<std::int32_t>(capacity); i >= 0; --i) { // descending: the split halves the root
        t.Index->Insert(t.Key(i), Ref(static_cast<std::uint32_t>(i)));
    }
    ASSERT_EQ(t.Store.AllocatedPageCount(), 3u);
    // Delete from the right leaf until less than half of the page is used: the two leaves fit in one,
    // the right one merges into the left, and the root, left with one child, takes its content.
    std::size_t deleted = 0;
    for (auto i = static_cast<std::int32_t>(capacity); t.Store.AllocatedPageCount() == 3; --i) {
        t.Index->Delete(t.Key(i), Ref(static_cast<std::uint32_t>(i)));
        ++deleted;
    }
    EXPECT_EQ(t.Store.AllocatedPageCount(), 1u);
    EXPECT_EQ(t.Index->RootPageNo(), root);
    const TVDBBTreeStatistics stats = t.Index->Verify();
    EXPECT_EQ(stats.Depth, 1);
    EXPECT_EQ(stats.EntryCount, static_cast<std::int64_t>(capacity + 1 - deleted));
    const std::size_t rightCount = capacity + 1 - (capacity + 1) / 2;
    const std::size_t entrySize = VDBBTreeEntrySize(t.KeyRef.KeySize(), true);
    EXPECT_LT(2 * (rightCount - deleted) * entrySize, 4096 - kBTreeHeaderSize);
    EXPECT_GE(2 * (rightCount - deleted + 1) * entrySize, 4096 - kBTreeHeaderSize);
}

// Keys inserted in ascending order (as record keys are) fill every page but the last of each level.
TEST(BTreeIndex, AscendingInsertsFillPages)
{
    TIntIndex t;
    const std::size_t capacity = VDBBTreeCapacity(4096, t.KeyRef.KeySize(), true);
    const std::size_t n = 20 * capacity + 7;
    for (std::size_t i = 0; i < n; ++i) {
        t.Index->Insert(t.Key(static_cast<std::int32_t>(i)), Ref(static_cast<std::uint32_t>(i)));
    }
    const TVDBBTreeStatistics stats = t.Index->Verify();
    EXPECT_EQ(stats.LeafPageCount, 21);
    EXPECT_EQ(stats.Depth, 2);
    // Random inserts into the full pages split them in halves.
    std::mt19937 rng(5);
    for (int i = 0; i < 1000; ++i) {
        t.Index->Insert(t.Key(static_cast<std::int32_t>(rng() % n)),
                        Ref(100000u + static_cast<std::uint32_t>(i)));
    }
    EXPECT_EQ(t.Index->Verify().EntryCount, static_cast<std::int64_t>(n + 1000));
}

TEST(BTreeIndex, DeleteRemovesExactlyTheEntryWithItsReference)
{
    TIntIndex t(128); // equal keys run over several leaves
    for (std::uint32_t r = 0; r < 40; ++r) {
        t.Index->Insert(t.Key(7), Ref(r));
    }
    t.Index->Insert(t.Key(3), Ref(100));
    t.Index->Insert(t.Key(9), Ref(101));
    for (const std::uint32_t r : {0u, 39u, 17u, 25u}) {
        t.Index->Delete(t.Key(7), Ref(r));
        EXPECT_FALSE(t.Index->ContainsEntry(t.Key(7), Ref(r)));
    }
    ExpectRaises(kErrBTreeEntryNotFound, [&] { t.Index->Delete(t.Key(7), Ref(17)); });
    ExpectRaises(kErrBTreeEntryNotFound, [&] { t.Index->Delete(t.Key(8), Ref(1)); });
    std::vector<TVDBIndexReference> refs;
    for (const auto& [k, ref] : t.Scan(true)) {
        if (t.Value(k) == 7) {
            refs.push_back(ref);
        }
    }
    std::vector<TVDBIndexReference> expected;
    for (std::uint32_t r = 0; r < 40; ++r) {
        if (r != 0 && r != 39 && r != 17 && r != 25) {
            expected.push_back(Ref(r)); // equal keys stay in insertion order
        }
    }
    EXPECT_EQ(refs, expected);
    t.Index->Verify();
}

// A range of keys deleted in key order (each delete finds the next entry near the last one), then the
// rest in random order; runs of equal keys with rising, falling and scrambled references over several
// leaves. The index against a multimap oracle after each part.
TEST(BTreeIndex, DeletesInKeyOrderAndRunsInAnyReferenceOrder)
{
    for (const bool unique : {false, true}) {
        SCOPED_TRACE(unique);
        TIntIndex t(256, unique);
        std::multimap<std::int32_t, std::uint32_t> oracle;
        const std::uint32_t perKey = unique ? 1 : 12;
        for (std::int32_t k = 0; k < 300; ++k) {
            for (std::uint32_t i = 0; i < perKey; ++i) {
                std::uint32_t r = static_cast<std::uint32_t>(k) * 100 + i;    // rising
                if (k % 5 == 0) {
                    r = static_cast<std::uint32_t>(k) * 100 + (i * 7) % perKey; // scrambled
                } else if (k % 2 == 1) {
                    r = static_cast<std::uint32_t>(k) * 100 + perKey - i;      // falling
                }
                t.Index->Insert(t.Key(k), Ref(r));
                oracle.emplace(k, r);
            }
        }
        const auto expectOracle = [&] {
            std::vector<std::pair<TKey, TVDBIndexReference>> expected;
            for (const auto& [k, r] : oracle) {
                expected.emplace_back(t.Key(k), Ref(r));
            }
            EXPECT_EQ(t.Scan(true), expected);
            EXPECT_EQ(t.Index->Verify().EntryCount, static_cast<std::int64_t>(oracle.size()));
        };
        for (auto it = oracle.lower_bound(50); it != oracle.end() && it->first < 250;) {
            t.Index->Delete(t.Key(it->first), Ref(it->second));
            it = oracle.erase(it);
        }
        expectOracle();
        std::vector<std::pair<std::int32_t, std::uint32_t>> rest(oracle.begin(), oracle.end());
        std::shuffle(rest.begin(), rest.end(), std::mt19937(7));
        for (std::size_t i = 0; i < rest.size(); ++i) {
            const auto [k, r] = rest[i];
            t.Index->Delete(t.Key(k), Ref(r));
            ExpectRaises(kErrBTreeEntryNotFound, [&] { t.Index->Delete(t.Key(k), Ref(r)); });
            const auto range = oracle.equal_range(k);
            oracle.erase(std::find_if(range.first, range.second, [&](const auto& e) { return e.second == r; }));
            if (i == rest.size() / 2) {
                expectOracle();
            }
        }
        expectOracle();
        EXPECT_EQ(t.Store.AllocatedPageCount(), 1u);
    }
}

TEST(BTreeIndex, UniqueIndexRefusesSecondKeyAndSecondaryAcceptsIt)
{
    TIntIndex primary(4096, true);
    TIntIndex secondary(4096, false);
    for (TIntIndex* t : {&primary, &secondary}) {
        ASSERT_TRUE(t->Index->CanInsert(t->Key(5)));
        t->Index->Insert(t->Key(5), Ref(1));
    }
    EXPECT_FALSE(primary.Index->CanInsert(primary.Key(5)));
    EXPECT_TRUE(secondary.Index->CanInsert(secondary.Key(5)));
    EXPECT_TRUE(primary.Index->CanInsert(primary.Key(6)));
    // An update may keep its own key, but not take another row's.
    primary.Index->Insert(primary.Key(6), Ref(2));
    EXPECT_TRUE(primary.Index->CanUpdate(primary.Key(6), primary.Key(6)));
    EXPECT_FALSE(primary.Index->CanUpdate(primary.Key(6), primary.Key(5)));
    EXPECT_TRUE(primary.Index->CanUpdate(primary.Key(6), primary.Key(7)));
    primary.Index->Update(primary.Key(6), primary.Key(7), Ref(2));
    EXPECT_EQ(primary.Values(), (std::vector<std::int32_t>{5, 7}));
    ExpectRaises(kErrBTreeEntryNotFound,
                 [&] { primary.Index->Update(primary.Key(6), primary.Key(8), Ref(2)); });
}

// A place found before the tree changed (an insert that split the leaf, a delete that merged it) is
// found again: the entry still lands in key order behind its equal keys.
TEST(BTreeIndex, AnInsertPlaceFoundBeforeTheTreeChangedIsFoundAgain)
{
    for (const bool byDelete : {false, true}) {
        SCOPED_TRACE(byDelete ? "delete in between" : "insert in between");
        TIntIndex t(128, false);
        for (std::int32_t v = 0; v < 40; ++v) {
            t.Index->Insert(t.Key(v * 2), Ref(static_cast<std::uint32_t>(v)));
        }
        TVDBBTreeInsertPlace place;
        ASSERT_TRUE(t.Index->PrepareInsert(t.Key(20), place));
        if (byDelete) {
            for (std::int32_t v = 0; v < 10; ++v) {
                t.Index->Delete(t.Key(v * 2), Ref(static_cast<std::uint32_t>(v)));
            }
        } else {
            for (std::int32_t v = 0; v < 12; ++v) {
                t.Index->Insert(t.Key(19), Ref(100 + static_cast<std::uint32_t>(v)));
            }
        }
        t.Index->Insert(place, t.Key(20), Ref(999));
        (void)t.Index->Verify();
        const auto entries = t.Scan(true);
        const auto at =
            std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.second == Ref(999); });
        ASSERT_NE(at, entries.end());
        EXPECT_EQ(t.Value(at->first), 20);
        ASSERT_NE(at, entries.begin());
        EXPECT_EQ(std::prev(at)->second, Ref(10)); // behind the equal key inserted first
    }
}

TEST(BTreeIndex, NullsFirstAscendingAndLastDescending)
{
    for (const bool descending : {false, true}) {
        SCOPED_TRACE(descending);
        TIntIndex t(4096, false, descending);
        t.Index->Insert(t.Key(2), Ref(1));
        t.Index->Insert(t.NullKey(), Ref(2));
        t.Index->Insert(t.Key(-5), Ref(3));
        t.Index->Insert(t.Key(9), Ref(4));
        std::vector<TVDBIndexReference> refs;
        for (const auto& e : t.Scan(true)) {
            refs.push_back(e.second);
        }
        EXPECT_EQ(refs, descending ? (std::vector{Ref(4), Ref(1), Ref(3), Ref(2)})
                                   : (std::vector{Ref(2), Ref(3), Ref(1), Ref(4)}));
    }
}

TEST(BTreeIndex, DescendingCaseInsensitiveOrder)
{
    TTextIndex t(10, true, true);
    t.Index->Insert(t.Key("a"), Ref(1));
    t.Index->Insert(t.Key("B"), Ref(2));
    t.Index->Insert(t.Key("b"), Ref(3));
    const auto texts = t.Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[2], "a");
    EXPECT_TRUE((texts[0] == "B" && texts[1] == "b") || (texts[0] == "b" && texts[1] == "B"));
    EXPECT_TRUE(t.Index->Contains(t.Key("A")));
}

TEST(BTreeIndex, EmptyIndexNavigation)
{
    TIntIndex t;
    TVDBBTreeCursor cursor(*t.Index);
    EXPECT_EQ(cursor.GetRecord(TMode::grmFirst), TResult::grrEOF);
    EXPECT_EQ(cursor.GetRecord(TMode::grmLast), TResult::grrBOF);
    EXPECT_FALSE(t.Index->Contains(t.Key(1)));
    ExpectRaises(kErrBTreeEntryNotFound, [&] { t.Index->Delete(t.Key(1), Ref(1)); });
    ExpectRaises(kErrBTreeGrmCurrent, [&] { (void)cursor.GetRecord(TMode::grmCurrent); });
    t.Index->Insert(t.Key(1), Ref(1));
    EXPECT_EQ(cursor.GetRecord(TMode::grmFirst), TResult::grrOK);
    EXPECT_EQ(cursor.GetRecord(TMode::grmNext), TResult::grrEOF);
    EXPECT_EQ(cursor.GetRecord(TMode::grmLast), TResult::grrOK);
    EXPECT_EQ(cursor.GetRecord(TMode::grmPrior), TResult::grrBOF);
    t.Index->Drop();
    EXPECT_EQ(t.Store.AllocatedPageCount(), 0u);
    EXPECT_EQ(cursor.GetRecord(TMode::grmFirst), TResult::grrEOF);
}

TEST(BTreeCursor, StepsAfterTheTreeChangedAndAfterItsEntryWasDeleted)
{
    TIntIndex t(128);
    for (std::int32_t i = 0; i < 200; ++i) {
        t.Index->Insert(t.Key(i / 2), Ref(static_cast<std::uint32_t>(i)));
    }
    // Delete every row while scanning: each Next finds the following row though its own entry is gone.
    TVDBBTreeCursor cursor(*t.Index);
    int visited = 0;
    for (auto r = cursor.GetRecord(TMode::grmFirst); r == TResult::grrOK;
         r = cursor.GetRecord(TMode::grmNext)) {
        t.Index->Delete(cursor.Key(), cursor.Reference());
        ++visited;
    }
    EXPECT_EQ(visited, 200);
    EXPECT_TRUE(t.Values().empty());
    EXPECT_EQ(t.Store.AllocatedPageCount(), 1u);

    // Inserting behind the cursor does not disturb its steps.
    for (std::int32_t i = 0; i < 100; i += 2) {
        t.Index->Insert(t.Key(i), Ref(static_cast<std::uint32_t>(i)));
    }
    std::vector<std::int32_t> seen;
    for (auto r = cursor.GetRecord(TMode::grmFirst); r == TResult::grrOK;
         r = cursor.GetRecord(TMode::grmNext)) {
        const std::int32_t v = t.Value(cursor.Key());
        seen.push_back(v);
        if (v % 2 == 0 && v < 50) {
            t.Index->Insert(t.Key(v - 1), Ref(1000u + static_cast<std::uint32_t>(v))); // behind: not seen
            t.Index->Insert(t.Key(v + 1), Ref(2000u + static_cast<std::uint32_t>(v))); // ahead: seen next
        }
    }
    std::vector<std::int32_t> expected;
    for (std::int32_t i = 0; i < 100; i += 2) {
        expected.push_back(i);
        if (i < 50) {
            expected.push_back(i + 1);
        }
    }
    EXPECT_EQ(seen, expected);
    t.Index->Verify();
}

// Ranges in both directions against a filtered sorted list, open at either end or both.
TEST(BTreeCursor, RangesWithOpenEnds)
{
    TIntIndex t(256);
    std::vector<std::int32_t> all;
    for (std::int32_t i = 0; i < 600; ++i) {
        const std::int32_t v = (i * 37) % 300; // every value twice
        t.Index->Insert(t.Key(v), Ref(static_cast<std::uint32_t>(i)));
        all.push_back(v);
    }
    std::sort(all.begin(), all.end());
    const auto meets = [](C c, std::int32_t v, std::int32_t k) {
        switch (c) {
        case C::scNone:
            return true;
        case C::scEqual:
            return v == k;
        case C::scLower:
            return v < k;
        case C::scGreater:
            return v > k;
        case C::scLowerEqual:
            return v <= k;
        case C::scGreaterEqual:
            return v >= k;
        }
        return false;
    };
    struct Case
    {
        C Start;
        std::int32_t StartKey;
        C End;
        std::int32_t EndKey;
    };
    // clang-format off
    const Case cases[] = {
        {C::scNone, 0, C::scNone, 0},
        {C::scGreaterEqual, 100, C::scNone, 0},    {C::scGreater, 100, C::scNone, 0},
        {C::scNone, 0, C::scLower, 100},           {C::scNone, 0, C::scLowerEqual, 100},
        {C::scGreaterEqual, 40, C::scLowerEqual, 60}, {C::scGreater, 40, C::scLower, 60},
        {C::scEqual, 77, C::scNone, 0},            {C::scEqual, 77, C::scEqual, 77},
        {C::scGreaterEqual, 299, C::scNone, 0},    {C::scGreater, 299, C::scNone, 0},
        {C::scLower, 0, C::scNone, 0},             {C::scGreaterEqual, -50, C::scLower, 1},
        {C::scLowerEqual, 60, C::scGreaterEqual, 40}, {C::scEqual, 1000, C::scNone, 0}};
    // clang-format on
    for (const Case& c : cases) {
        for (const bool forward : {true, false}) {
            SCOPED_TRACE(testing::Message() << int(c.Start) << " " << c.StartKey << " " << int(c.End) << " "
                                            << c.EndKey << " forward " << forward);
            std::vector<std::int32_t> expected;
            for (const std::int32_t v : all) {
                if (meets(c.Start, v, c.StartKey) && meets(c.End, v, c.EndKey)) {
                    expected.push_back(v);
                }
            }
            if (!forward) {
                std::reverse(expected.begin(), expected.end());
            }
            TVDBBTreeCursor cursor(*t.Index);
            std::vector<std::int32_t> got;
            const TVDBBTreeBound start{c.Start, t.Key(c.StartKey), 0};
            const TVDBBTreeBound end{c.End, t.Key(c.EndKey), 0};
            for (bool ok = cursor.FindRecord(start, end, forward); ok; ok = cursor.FindNext()) {
                got.push_back(t.Value(cursor.Key()));
            }
            EXPECT_EQ(got, expected);
            // First and Last of the range, and the estimate of its size.
            if (!expected.empty()) {
                ASSERT_EQ(cursor.GetRecord(TMode::grmFirst), TResult::grrOK);
                EXPECT_EQ(t.Value(cursor.Key()), forward ? expected.front() : expected.back());
                ASSERT_EQ(cursor.GetRecord(TMode::grmLast), TResult::grrOK);
                EXPECT_EQ(t.Value(cursor.Key()), forward ? expected.back() : expected.front());
                EXPECT_EQ(cursor.GetRecord(TMode::grmNext), TResult::grrEOF);
            }
            const std::int64_t approx = t.Index->GetApproxRangeRecordCount(start, end);
            EXPECT_NEAR(static_cast<double>(approx), static_cast<double>(expected.size()),
                        60.0 + expected.size() / 4.0);
        }
    }
}

// What PeekNext gives (a read-ahead hint) is what the next steps reach, within the current leaf, in
// both directions; nothing once the tree changed under the cursor.
TEST(BTreeCursor, PeekNextGivesTheEntriesTheNextStepsReach)
{
    TIntIndex t(128);
    for (std::int32_t i = 0; i < 300; ++i) {
        t.Index->Insert(t.Key((i * 7) % 150), Ref(static_cast<std::uint32_t>(i)));
    }
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "backward");
        TVDBBTreeCursor cursor(*t.Index);
        std::vector<TVDBIndexReference> reached;
        std::vector<std::vector<TVDBIndexReference>> peeked;
        for (bool ok = cursor.FindRecord({}, {}, forward); ok; ok = cursor.FindNext()) {
            reached.push_back(cursor.Reference());
            std::array<TVDBIndexReference, 2> next{};
            peeked.emplace_back(next.begin(),
                                next.begin() + static_cast<std::ptrdiff_t>(cursor.PeekNext(next)));
        }
        ASSERT_EQ(reached.size(), 300U);
        std::size_t hints = 0;
        for (std::size_t i = 0; i < peeked.size(); ++i) {
            for (std::size_t k = 0; k < peeked[i].size(); ++k) {
                ASSERT_LT(i + 1 + k, reached.size());
                EXPECT_EQ(peeked[i][k], reached[i + 1 + k]) << i << " " << k;
                ++hints;
            }
        }
        EXPECT_GT(hints, 400U); // most steps stay on their leaf
    }
    TVDBBTreeCursor cursor(*t.Index);
    ASSERT_TRUE(cursor.FindRecord({}, {}, true));
    std::array<TVDBIndexReference, 2> next{};
    EXPECT_EQ(cursor.PeekNext(next), 2U);
    t.Index->Insert(t.Key(500), Ref(999u));
    EXPECT_EQ(cursor.PeekNext(next), 0U);
}

// A key of two parts: a search on the first part alone finds every row of that value.
TEST(BTreeCursor, PartialKeyOnTwoColumns)
{
    TIndexFixture t;
    t.KeyRef.AddPart(0, TVDBBaseFieldType::bftVarchar, 1, 26, false, false);
    t.KeyRef.AddPart(1, TVDBBaseFieldType::bftSignedInt32, 27, 4, true, false);
    t.MakeIndex(true);
    const auto key = [&](const std::string& user, std::int32_t n) {
        TKey k = t.KeyRef.EmptyKey();
        TVDBVariant u;
        u.SetAsString(user);
        TVDBVariant v;
        v.SetAsInteger(n);
        t.KeyRef.SetPartValue(k, 0, u);
        t.KeyRef.SetPartValue(k, 1, v);
        return k;
    };
    std::uint32_t ref = 0;
    for (const char* user : {"anna", "bert", "carl"}) {
        for (std::int32_t n = 0; n < 100; ++n) {
            t.Index->Insert(key(user, n), Ref(ref++));
        }
    }
    EXPECT_FALSE(t.Index->CanInsert(key("bert", 42)));
    EXPECT_TRUE(t.Index->Contains(key("bert", -1), 1));
    TVDBBTreeCursor cursor(*t.Index);
    const TVDBBTreeBound equal{C::scEqual, key("bert", 0), 1};
    std::vector<std::int32_t> numbers;
    for (bool ok = cursor.FindRecord(equal, {}, true); ok; ok = cursor.FindNext()) {
        EXPECT_EQ(t.KeyRef.GetPartValue(cursor.Key(), 0).GetAsString(), "bert");
        numbers.push_back(t.KeyRef.GetPartValue(cursor.Key(), 1).GetAsInteger());
    }
    ASSERT_EQ(numbers.size(), 100u);
    EXPECT_EQ(numbers.front(), 99); // second part descending
    EXPECT_EQ(numbers.back(), 0);
}

// Record numbers along the leaves: every number finds its entry and every entry its number, also after
// deletes left pages partly empty.
TEST(BTreeCursor, RecordNumbers)
{
    TIntIndex t(128);
    for (std::int32_t n = 0; n < 1500; ++n) {
        const std::int32_t i = (n * 7) % 1500;
        t.Index->Insert(t.Key(i), Ref(static_cast<std::uint32_t>(i)));
    }
    for (std::int32_t i = 0; i < 1500; i += 3) {
        t.Index->Delete(t.Key(i), Ref(static_cast<std::uint32_t>(i)));
    }
    const std::vector<std::int32_t> values = t.Values();
    ASSERT_EQ(t.Index->EntryCount(), static_cast<std::int64_t>(values.size()));
    TVDBBTreeCursor cursor(*t.Index);
    for (std::size_t r = 1; r <= values.size(); r += 7) {
        ASSERT_TRUE(cursor.SetRecNo(static_cast<std::int64_t>(r)));
        EXPECT_EQ(t.Value(cursor.Key()), values[r - 1]);
        EXPECT_EQ(cursor.GetRecNo(), static_cast<std::int64_t>(r));
    }
    ASSERT_TRUE(cursor.SetRecNo(static_cast<std::int64_t>(values.size())));
    EXPECT_EQ(cursor.GetRecord(TMode::grmNext), TResult::grrEOF);
    // Positions: equal keys by their place, the estimate of the place near the record number.
    ASSERT_TRUE(cursor.SetRecNo(static_cast<std::int64_t>(values.size() / 4)));
    EXPECT_NEAR(cursor.GetIndexPosition(), 0.25, 0.1); // pages are filled unevenly
    t.Index->Insert(t.Key(1), Ref(70001));
    t.Index->Insert(t.Key(1), Ref(70002));
    EXPECT_LT(t.Index->ComparePositions(t.Key(1), Ref(70001), t.Key(1), Ref(70002)), 0);
    EXPECT_GT(t.Index->ComparePositions(t.Key(1), Ref(70002), t.Key(1), Ref(1)), 0);
    EXPECT_LT(t.Index->ComparePositions(t.Key(1), Ref(70002), t.Key(2), Ref(2)), 0);
    EXPECT_THROW((void)t.Index->ComparePositions(t.Key(1), Ref(5), t.Key(1), Ref(1)), EVDBException);
    t.Index->Delete(t.Key(1), Ref(70001));
    t.Index->Delete(t.Key(1), Ref(70002));
    EXPECT_FALSE(cursor.SetRecNo(static_cast<std::int64_t>(values.size()) + 1));
    EXPECT_FALSE(cursor.SetRecNo(0));
    EXPECT_EQ(cursor.GetRecNo(), 0);
}

// Scrolling back and forth over a small index many times is no cycle.
TEST(BTreeCursor, BackAndForthManyTimes)
{
    TIntIndex t(128);
    for (std::int32_t i = 0; i < 60; ++i) {
        t.Index->Insert(t.Key(i), Ref(static_cast<std::uint32_t>(i)));
    }
    ASSERT_LT(t.Store.PageNoLimit(), 20);
    TVDBBTreeCursor cursor(*t.Index);
    ASSERT_EQ(cursor.GetRecord(TMode::grmFirst), TResult::grrOK);
    for (int pass = 0; pass < 100; ++pass) { // each pass crosses leaves both ways, 100 times the pages
        for (int i = 0; i < 45; ++i) {
            ASSERT_EQ(cursor.GetRecord(TMode::grmNext), TResult::grrOK);
        }
        for (int i = 0; i < 45; ++i) {
            ASSERT_EQ(cursor.GetRecord(TMode::grmPrior), TResult::grrOK);
        }
    }
    EXPECT_EQ(t.Value(cursor.Key()), 0);
}

} // namespace
