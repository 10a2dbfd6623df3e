// B-tree pages: the documented example page, and damaged pages that must raise index errors, never
// crash or loop.
#include "engine/storage/VDBBTreePage.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

#include "BTreeTestSupport.h"
#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBBytes.h"

namespace {

using namespace btreetest;

// Takes the first hex block of a Markdown file and turns its whitespace-separated pairs into
// bytes. The 6 skips the opening fence with its hex tag, and the block ends at the next fence.
std::vector<std::uint8_t> HexBlockOf(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    const auto start = s.find("```hex");
    const auto end = s.find("```", start + 6);
    std::vector<std::uint8_t> out;
    std::istringstream hex(s.substr(start + 6, end - start - 6));
    std::string byte;
    // Line breaks and runs of spaces separate bytes alike, so the layout of the block does not
    // matter. Each token is read in base 16: 2A gives 42.
    while (hex >> byte) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    }
    return out;
}

TEST(BTreePage, FormatDocumentExampleDecodes)
{
    // The expected bytes come from the format document itself, so a change to the page layout has
    // to be made in the document too.
    const auto page = HexBlockOf(std::string(ZENTA_SOURCE_DIR) + "/engine/storage/VDBBTree.format.md");
    ASSERT_EQ(page.size(), 64u);
    TIntIndex t(64);
    const TVDBBTreePageView view(page, t.KeyRef.KeySize());
    EXPECT_TRUE(view.IsRoot());
    EXPECT_TRUE(view.IsLeaf());
    EXPECT_EQ(view.Header().LeftPageNo, -1);
    EXPECT_EQ(view.Header().RightPageNo, -1);
    // A leaf entry takes 11 bytes, five for the key and six for the reference, so four entries use
    // 44 of the 64 bytes.
    EXPECT_EQ(view.Capacity(), 4u);
    // Asserted, because the checks below read entries 0 to 2.
    ASSERT_EQ(view.Count(), 3u);
    EXPECT_EQ(t.KeyRef.CompareKeys(view.Key(0), t.NullKey()), 0);
    EXPECT_EQ(t.Value(TKey(view.Key(1).begin(), view.Key(1).end())), 7);
    EXPECT_EQ(t.Value(TKey(view.Key(2).begin(), view.Key(2).end())), 42);
    EXPECT_EQ(view.Reference(0), (TVDBIndexReference{10, 0, 0, 0, 1, 0}));
    EXPECT_EQ(view.Reference(2), (TVDBIndexReference{11, 0, 0, 0, 0, 0}));

    // The index writes exactly these bytes for these rows.
    t.Index->Insert(t.Key(42), {11, 0, 0, 0, 0, 0});
    t.Index->Insert(t.Key(7), {10, 0, 0, 0, 2, 0});
    // Rows go in as 42, 7 and null, the reverse of key order. The null key arrives last and still
    // has to end up in slot 0 for the page to match.
    t.Index->Insert(t.NullKey(), {10, 0, 0, 0, 1, 0});
    const auto written = t.Store.ReadPage(t.Index->RootPageNo());
    // With both end iterators given, a difference in length fails as well as a difference in
    // content.
    EXPECT_TRUE(std::equal(written.begin(), written.end(), page.begin(), page.end()));
}

// A three-level tree on small pages whose pages a case then damages.
struct TDamageFixture
{
    TDamageFixture() : T(128)
    {
        for (std::int32_t n = 0; n < 200; ++n) {
            // 67 shares no factor with 200, so the formula yields each number from 0 to 199
            // exactly once, starting 0, 67, 134, 1. Each key's reference number equals its value.
            const std::int32_t i = (n * 67) % 200; // scattered: pages about two thirds full
            T.Index->Insert(T.Key(i), Ref(static_cast<std::uint32_t>(i)));
        }
    }
    // Goes down depth times through the first child, then follows the right links, so it returns
    // the pages of one level from left to right. It trusts those links and only ends on an intact
    // level; call it before damaging them.
    std::vector<std::int32_t> Level(std::size_t depth)
    {
        std::int32_t pageNo = T.Index->RootPageNo();
        for (std::size_t d = 0; d < depth; ++d) {
            pageNo = TVDBBTreePageView(T.Store.ReadPage(pageNo), T.KeyRef.KeySize()).ChildPageNo(0);
        }
        std::vector<std::int32_t> pages;
        while (pageNo != kBTreeNoPage) {
            pages.push_back(pageNo);
            pageNo = TVDBBTreePageView(T.Store.ReadPage(pageNo), T.KeyRef.KeySize()).Header().RightPageNo;
        }
        return pages;
    }
    // Gives the stored page itself for writing. Changes bypass the index and its checks, which is
    // how the cases plant their damage.
    std::span<std::uint8_t> Page(std::int32_t pageNo) { return T.Store.WritePage(pageNo); }
    static void PutI32(std::span<std::uint8_t> p, std::size_t at, std::int32_t v) { PutI32LE(p, at, v); }
    TIntIndex T;
};

// Runs every read and write path over the tree and collects the native codes raised.
std::vector<std::int32_t> Exercise(TIntIndex& t)
{
    std::vector<std::int32_t> codes;
    // Each operation runs separately, so an error in one does not keep the others from meeting the
    // damage. Success is recorded as 0. Only EVDBException is caught, so another exception type
    // ends the test as a failure.
    const auto run = [&](const std::function<void()>& f) {
        try {
            f();
            codes.push_back(0);
        } catch (const EVDBException& e) {
            codes.push_back(e.NativeError());
        }
    };
    // A 128-byte page has room for at most 11 leaf entries of 11 bytes. A scan that passes 20
    // steps for each page must be going round in circles.
    const std::size_t stepLimit = static_cast<std::size_t>(t.Store.PageNoLimit()) * 20 + 1;
    for (const bool forward : {true, false}) {
        run([&] {
            TVDBBTreeCursor cursor(*t.Index);
            std::size_t steps = 0;
            auto r = cursor.GetRecord(forward ? TMode::grmFirst : TMode::grmLast);
            while (r == TResult::grrOK) {
                // ASSERT_LT leaves only this lambda, not the calling test. The failure stays
                // recorded, and the random test asks for it through HasFatalFailure.
                ASSERT_LT(++steps, stepLimit) << "scan does not end";
                r = cursor.GetRecord(forward ? TMode::grmNext : TMode::grmPrior);
            }
        });
    }
    // The reading operations come before the inserts and deletes, so they see the damage just as
    // the case made it.
    run([&] { (void)t.Index->Verify(); });
    // The keys run from 0 to 199, so 250 is absent and the search goes to the right edge of the
    // tree.
    run([&] { (void)t.Index->Contains(t.Key(250)); });
    run([&] { t.Index->Insert(t.Key(399), Ref(5000)); });
    run([&] { t.Index->Delete(t.Key(3), Ref(3)); });
    run([&] {
        // Removing the upper half of the keys drives the handling of pages that run low on
        // entries. The first error ends this run and skips the remaining keys.
        for (std::int32_t i = 100; i < 200; ++i) {
            t.Index->Delete(t.Key(i), Ref(static_cast<std::uint32_t>(i)));
        }
    });
    run([&] { (void)t.Index->GetApproxRangeRecordCount({}, {}); });
    return codes;
}

TEST(BTreePage, DamagedPagesRaiseIndexErrors)
{
    struct Case
    {
        const char* Name;
        std::function<void(TDamageFixture&)> Damage;
        // The code expected from Verify alone. The other operations may report the same damage
        // with a different code.
        std::int32_t VerifyCode;
    };
    // Leaf entries are 11 bytes, a 5-byte key and a 6-byte reference. Node entries are 9 bytes, a
    // 5-byte key and a 4-byte child page number, which explains the 9 and 5 in the offsets below.
    const std::size_t entry = 11;
    // clang-format off
    const Case cases[] = {
        {"entry count above capacity", [](TDamageFixture& f) { f.Page(f.Level(2).at(3))[kBTreeOffEntryCount] = 200; },
         kErrBTreeInvalidPosition},
        {"wrong key size", [](TDamageFixture& f) { f.Page(f.Level(2).at(1))[kBTreeOffKeyPrefixSize] = 9; },
         kErrBTreeInvalidParams},
        {"suffixes", [](TDamageFixture& f) { f.Page(f.Level(1).at(0))[kBTreeOffHasSuffixes] = 1; },
         kErrBTreeInvalidParams},
        {"flag byte", [](TDamageFixture& f) { f.Page(f.Level(2).at(0))[kBTreeOffIsLeaf] = 7; },
         kErrBTreeInvalidParams},
        {"node without entries", [](TDamageFixture& f) { f.Page(f.Level(1).at(1))[kBTreeOffEntryCount] = 0; },
         kErrBTreePageEmpty},
        {"leaf link cycle", [](TDamageFixture& f) {
             // The leaf list is collected before the links change. Once the last leaf points to
             // the first, Level would never finish.
             const auto leaves = f.Level(2);
             TDamageFixture::PutI32(f.Page(leaves.back()), kBTreeOffRightPageNo, leaves.front());
             TDamageFixture::PutI32(f.Page(leaves.front()), kBTreeOffLeftPageNo, leaves.back()); },
         kErrBTreeInvalidPageNo},
        {"node link skips a page", [](TDamageFixture& f) {
             // Page 0 of the level now links to page 2, while the parent still lists page 1
             // between them.
             const auto nodes = f.Level(1);
             TDamageFixture::PutI32(f.Page(nodes.at(0)), kBTreeOffRightPageNo, nodes.at(2)); },
         kErrBTreeInvalidPageNo},
        {"child is the root", [](TDamageFixture& f) {
             // Bytes 0 to 4 of the first node entry are its key, so its child number starts at 5.
             // Pointing it at the root makes a descent that returns to its start.
             TDamageFixture::PutI32(f.Page(f.Level(1).at(1)), kBTreeHeaderSize + 5, f.T.Index->RootPageNo()); },
         kErrBTreeInvalidPageNo},
        {"child outside the file", [](TDamageFixture& f) {
             // Changes the child of the second entry: 9 bytes skip the first entry and 5 more skip
             // the key.
             TDamageFixture::PutI32(f.Page(f.Level(1).at(0)), kBTreeHeaderSize + 9 + 5, 1 << 30); },
         kErrBTreeInvalidPageNo},
        {"keys swapped in a leaf", [entry](TDamageFixture& f) {
             auto p = f.Page(f.Level(2).at(4));
             // Swaps only the 5 key bytes of the first two entries and leaves their references in
             // place, so the leaf is wrong only in its key order.
             std::swap_ranges(p.begin() + kBTreeHeaderSize, p.begin() + kBTreeHeaderSize + 5,
                              p.begin() + kBTreeHeaderSize + entry); },
         kErrBTreeInvalidPosition},
        {"node separator above its neighbour", [](TDamageFixture& f) {
             auto p = f.Page(f.Level(1).at(0));
             // A key is a flag byte followed by the integer with its low byte first, so offset 4
             // is the highest byte. The second separator becomes at least 0x7F000000, far above
             // the keys next to it.
             p[kBTreeHeaderSize + 9 + 4] = 0x7f; },
         kErrBTreeInvalidPosition},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new tree for each case, since both the damage and the later operations change the
        // pages.
        TDamageFixture f;
        // Depth 3 makes level 1 the nodes and level 2 the leaves, as the cases assume.
        ASSERT_EQ(f.T.Index->Verify().Depth, 3);
        // The skipped-link case needs a node on each side of the one it skips.
        ASSERT_GE(f.Level(1).size(), 3u);
        c.Damage(f);
        // Starts at -1, so a value of 0 or more shows that Verify reported the page.
        std::int32_t problemPage = -1;
        try {
            (void)f.T.Index->Verify({}, &problemPage);
            ADD_FAILURE() << "verify passed";
        } catch (const EVDBException& e) {
            EXPECT_EQ(e.NativeError(), c.VerifyCode) << e.what();
            EXPECT_GE(problemPage, 0);
        }
        // Runs on after Verify has failed, to show that the ordinary operations also end properly
        // on the same damaged tree.
        const std::vector<std::int32_t> codes = Exercise(f.T);
        EXPECT_TRUE(std::any_of(codes.begin(), codes.end(), [](std::int32_t code) { return code != 0; }));
    }
}

// Random byte damage anywhere in the pages: every operation ends, with a result or an EVDBException.
TEST(BTreePage, RandomDamageNeverCrashesOrLoops)
{
    // The fixed seed makes a failing round repeat in the next run.
    std::mt19937 rng(7);
    for (int round = 0; round < 150; ++round) {
        TDamageFixture f;
        const auto pages = static_cast<std::uint32_t>(f.T.Store.PageNoLimit());
        // Aims at 1 to 4 bytes in each round. A pick that lands on a free page still uses up its
        // turn, so a round can damage fewer.
        for (int flips = 1 + round % 4; flips > 0; --flips) {
            const auto pageNo = static_cast<std::int32_t>(rng() % pages);
            if (!f.T.Store.IsAllocated(pageNo)) {
                continue;
            }
            auto p = f.Page(pageNo);
            // Mostly the header and the first entries, where a flip changes the structure.
            const std::size_t at = rng() % 2 == 0 ? rng() % 40 : rng() % p.size();
            p[at] = static_cast<std::uint8_t>(rng());
        }
        (void)Exercise(f.T);
        // A fatal failure inside Exercise does not stop this test by itself. Without the check,
        // the remaining rounds would go on after an endless scan had been found.
        if (HasFatalFailure()) {
            return;
        }
    }
}

} // namespace
