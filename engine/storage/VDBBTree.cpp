// B-tree indexes: descent, steps along sibling links, insert with splits, delete with merges, checks.
#include "engine/storage/VDBBTree.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_set>

#include "engine/sql/VDBExcept.h"

namespace {

constexpr const char* kMsgKeyPathOverflow =
    "Error in index system: adding item to key path with invalid ItemNo = "
    "%d. PageNo = %d, EntryNo = %d, EntryCount = %d";

[[noreturn]] void RaiseBadLink()
{
    VDBRaise(kErrBTreeInvalidPageNo, kMsgBTreeInvalidPageNo);
}

// First position in [from, count) whose key does not satisfy "before" (keys are in order).
template <typename TPred>
std::size_t PartitionPoint(const TVDBBTreePageView& view, std::size_t from, TPred before)
{
    // Binary search with the invariant that every position from the start up to lo satisfies
    // before and none from hi on does. It gives count when all keys satisfy it. With keys 10, 20,
    // 20, 30 and key 20, "less than" ends at position 1 and "not greater than" at position 3, so
    // the two searches enclose the run of equal keys.
    std::size_t lo = from;
    std::size_t hi = view.Count();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (before(view.Key(mid))) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

TVDBBTreePageHeader NewHeader(bool isRoot, bool isLeaf, std::size_t keySize)
{
    TVDBBTreePageHeader h;
    h.IsRoot = isRoot;
    h.IsLeaf = isLeaf;
    h.HasKeys = true;
    h.KeyPrefixSize = static_cast<std::uint16_t>(keySize);
    return h;
}

// Cuts out the entries from up to, but not including, to. The arguments are entry numbers, not
// bytes: with entries of 10 bytes, 2 and 5 give the bytes 20 to 49.
std::span<const std::uint8_t>
EntryRange(std::span<const std::uint8_t> entries, std::size_t entrySize, std::size_t from, std::size_t to)
{
    return entries.subspan(from * entrySize, (to - from) * entrySize);
}

} // namespace

void TVDBKeyPath::Push(const TVDBKeyPathItem& item)
{
    // The limit also ends a descent through child links that never reach a leaf: it raises here
    // instead of going round for ever.
    if (FCount >= kBTreeMaxKeyPathLevels) {
        VDBRaise(kErrBTreeKeyPathOverflow, kMsgKeyPathOverflow,
                 {FCount, item.PageNo, item.EntryNo, item.EntryCount});
    }
    FItems[FCount++] = item;
}

// Marks one running index operation. Operations nest, and only the end of the outermost one tells
// the store to let go of its pages, so a view held by an outer method outlives the inner calls.
// Update, for example, opens the first level, and Delete and Insert run inside it.
TVDBBTreeIndex::TOperation::TOperation(const TVDBBTreeIndex& index) noexcept : LIndex(index)
{
    ++LIndex.FOperationDepth;
}

TVDBBTreeIndex::TOperation::~TOperation()
{
    // The destructor also runs when an exception leaves the method, so the depth returns to 0 and
    // the store is told after a failed operation too.
    if (--LIndex.FOperationDepth == 0) {
        LIndex.LStore.EndOperation();
    }
}

TVDBBTreeIndex::TVDBBTreeIndex(TVDBBTreePageStore& store,
                               const TVDBBTreeKeyRef& keyRef,
                               std::int32_t rootPageNo,
                               bool unique)
    : LStore(store), LKeyRef(keyRef), FRootPageNo(rootPageNo), FUnique(unique)
{
    keyRef.CheckFitsPage(store.PageSize());
    // kBTreeNoPage is accepted and stands for an index without a root page; CreateRoot makes one
    // later. Only numbers below it are refused.
    if (rootPageNo < kBTreeNoPage) {
        RaiseBadLink();
    }
}

void TVDBBTreeIndex::CheckPageNo(std::int32_t pageNo) const
{
    // Page numbers come from links stored in other pages, so each is checked against the store
    // before it is used to read.
    if (!LStore.CoversPageNo(pageNo)) {
        RaiseBadLink();
    }
}

// Gives a view into the store's page, not a copy. Keys and entries taken from it must be copied
// when they are needed after the operation ends or ReleasePages is called.
TVDBBTreePageView TVDBBTreeIndex::View(std::int32_t pageNo)
{
    CheckPageNo(pageNo);
    return TVDBBTreePageView(LStore.ReadPage(pageNo), LKeyRef.KeySize());
}

TVDBBTreePageView TVDBBTreeIndex::ViewAt(const TVDBKeyPath& path, std::size_t level)
{
    TVDBBTreePageView view = View(path[level].PageNo);
    // The path remembers how many entries the page had when it was recorded. A different count
    // means that the page has changed since, so the entry number may point at another entry, and
    // the path is refused.
    if (static_cast<std::int32_t>(view.Count()) != path[level].EntryCount) {
        VDBRaise(kErrBTreeInvalidPosition, kMsgBTreeInvalidPosition);
    }
    return view;
}

void TVDBBTreeIndex::ReleasePages() const noexcept
{
    // Works only when the caller's own operation is the outermost one, since at a greater depth an
    // outer method may still use its views. It lets walks over the whole index let go of pages as
    // they proceed; the caller must hold no view of its own across the call.
    if (FOperationDepth == 1) {
        LStore.EndOperation();
    }
}

void TVDBBTreeIndex::RequireRoot() const
{
    // Descend needs a page to start from. Methods for which a missing root simply means an empty
    // index test for it themselves before they descend.
    if (FRootPageNo == kBTreeNoPage) {
        VDBRaise(kErrBTreeNilPointer, "Pointer is nil");
    }
}

std::int32_t TVDBBTreeIndex::CreateRoot()
{
    // An existing root is returned unchanged, which is why Insert can call this every time.
    if (FRootPageNo != kBTreeNoPage) {
        return FRootPageNo;
    }
    TOperation op(*this);
    const std::int32_t pageNo = LStore.AllocatePage();
    VDBBTreeWritePage(LStore.WritePage(pageNo), NewHeader(true, true, LKeyRef.KeySize()), {}, 1);
    FRootPageNo = pageNo;
    // Every change of the index raises this count. Insert places and the delete hint carry the
    // value they were made at and are dropped when it no longer matches.
    ++FChangeCount;
    return pageNo;
}

void TVDBBTreeIndex::Drop()
{
    if (FRootPageNo == kBTreeNoPage) {
        return;
    }
    FreePages(true);
}

void TVDBBTreeIndex::Clear()
{
    if (FRootPageNo == kBTreeNoPage) {
        CreateRoot();
        return;
    }
    // The root page survives as an empty leaf, so the index keeps its root page number; Drop gives
    // that page up too.
    FreePages(false);
}

// Works in two passes: first all page numbers are gathered, then the pages are freed. Freeing
// during the walk would lose the child links that lead to the rest of the tree.
void TVDBBTreeIndex::FreePages(bool withRoot)
{
    TOperation op(*this);
    std::vector<std::int32_t> pages{FRootPageNo};
    std::unordered_set<std::int32_t> seen{FRootPageNo};
    // The list grows while it is walked, level by level, so the loop goes by index; push_back may
    // move the elements and would break an iterator.
    for (std::size_t i = 0; i < pages.size(); ++i) {
        ReleasePages();
        const TVDBBTreePageView view = View(pages[i]);
        if (view.IsLeaf()) {
            continue;
        }
        for (std::size_t j = 0; j < view.Count(); ++j) {
            const std::int32_t child = view.ChildPageNo(j);
            CheckPageNo(child);
            // A page reached by two links is listed once, so it is not freed twice, and links that
            // form a circle cannot keep the walk going.
            if (seen.insert(child).second) {
                pages.push_back(child);
            }
        }
    }
    for (const std::int32_t pageNo : pages) {
        if (withRoot || pageNo != FRootPageNo) {
            LStore.FreePage(pageNo);
        }
    }
    if (withRoot) {
        FRootPageNo = kBTreeNoPage;
    } else {
        // The root must be rewritten, as its entries still point at the pages just freed.
        VDBBTreeWritePage(LStore.WritePage(FRootPageNo), NewHeader(true, true, LKeyRef.KeySize()), {}, 1);
    }
    ++FChangeCount;
}

// Walks from the root to one leaf and records at each level the page, the entry chosen, the entry
// count and the sibling links, which Step needs later. LowerBound ends at the first entry not
// below the key, UpperBound at the first one above it. The leaf position may equal the entry
// count, one behind the last entry, so callers must test it before reading. A partCount of 0
// compares all parts of the key.
void TVDBBTreeIndex::Descend(TVDBKeyPath& path,
                             TDescend mode,
                             std::span<const std::uint8_t> key,
                             std::size_t partCount,
                             int* leafOrder)
{
    RequireRoot();
    if (mode != TDescend::First && mode != TDescend::Last && key.size() != LKeyRef.KeySize()) {
        VDBRaise(kErrBTreeInvalidParams, kMsgBTreeInvalidParams);
    }
    // The search key's texts are checked for the ranked comparison once, not at every step.
    const bool searched = mode != TDescend::First && mode != TDescend::Last;
    const std::uint64_t ranked = searched ? LKeyRef.RankedTextParts(key) : 0;
    const auto below = [&](std::span<const std::uint8_t> k) {
        return LKeyRef.CompareKeys(k, key, partCount, ranked) < 0;
    };
    const auto notAbove = [&](std::span<const std::uint8_t> k) {
        return LKeyRef.CompareKeys(k, key, partCount, ranked) <= 0;
    };
    // Only a whole key of a unique index occurs at most once. A search by the leading parts can
    // match many entries even there, so it must go the way of a non-unique index.
    const bool wholeUniqueKey = FUnique && (partCount == 0 || partCount >= LKeyRef.Parts().size());
    path.Clear();
    std::int32_t pageNo = FRootPageNo;
    for (;;) {
        const TVDBBTreePageView view = View(pageNo);
        // The binary search touches lines all over the page: ask for all of them at once (the first and
        // the last entry need no search).
        const std::span<const std::uint8_t> entries = view.Entries();
        for (std::size_t at = 0; searched && at < entries.size(); at += 64) {
            __builtin_prefetch(entries.data() + at);
        }
        // The root flag must be set on the first page of the descent and on no other; this also
        // catches a child link that leads back to the root.
        if (view.IsRoot() != path.Empty()) {
            RaiseBadLink();
        }
        const std::size_t count = view.Count();
        std::size_t pos = 0;
        if (view.IsLeaf()) {
            switch (mode) {
            case TDescend::First:
                pos = 0;
                break;
            case TDescend::Last:
                // One behind the last entry, the place where an appended entry goes.
                pos = count;
                break;
            case TDescend::LowerBound:
            case TDescend::Find:
                pos = PartitionPoint(view, 0, below);
                break;
            case TDescend::UpperBound:
                pos = PartitionPoint(view, 0, notAbove);
                break;
            }
        } else {
            switch (mode) {
            case TDescend::First:
                pos = 0;
                break;
            case TDescend::Last:
                pos = count - 1;
                break;
            case TDescend::LowerBound:
                // The search starts at 1 because entry 0 has no usable separator: its child takes
                // everything below entry 1. Stepping back by one gives the child to follow. With
                // separators 20, 40 and 60 in entries 1 to 3 and key 40, LowerBound stops at 2 and
                // follows child 1, whose last keys may also be 40, while UpperBound stops at 3 and
                // follows child 2.
                pos = PartitionPoint(view, 1, below) - 1;
                break;
            case TDescend::Find:
                // No key of a unique index lies left of a separator equal to it.
                pos = wholeUniqueKey ? PartitionPoint(view, 1, notAbove) - 1
                                     : PartitionPoint(view, 1, below) - 1;
                break;
            case TDescend::UpperBound:
                pos = PartitionPoint(view, 1, notAbove) - 1;
                break;
            }
        }
        path.Push({pageNo, static_cast<std::int32_t>(pos), static_cast<std::int32_t>(count),
                   view.Header().LeftPageNo, view.Header().RightPageNo});
        if (view.IsLeaf()) {
            // Gives the caller the comparison of the entry found, so it need not open the leaf
            // again. The result is 1, as for a greater key, when the position is behind the last
            // entry or no key was given.
            if (leafOrder != nullptr) {
                *leafOrder =
                    pos < count && !key.empty() ? LKeyRef.CompareKeys(view.Key(pos), key, partCount) : 1;
            }
            return;
        }
        pageNo = view.ChildPageNo(pos);
    }
}

// Moves the path by one entry in key order. Inside a leaf only the entry number changes; at its
// edge the parents in the path lead to the neighbour leaf, and each sibling link is checked
// against them. At the end of the index it returns false with the position just outside the leaf,
// from where a step the other way comes back to the outermost entry.
bool TVDBBTreeIndex::Step(TVDBKeyPath& path, bool forward, std::int64_t& crossings)
{
    TVDBKeyPathItem& leaf = path.Leaf();
    if (forward && leaf.EntryNo + 1 < leaf.EntryCount) {
        ++leaf.EntryNo;
        return true;
    }
    // The second test admits the place one behind the last entry: from 5 of 5 entries the step
    // goes to entry 4.
    if (!forward && leaf.EntryNo > 0 && leaf.EntryNo <= leaf.EntryCount) {
        --leaf.EntryNo;
        return true;
    }
    const std::size_t depth = path.Count();
    for (;;) {
        // The deepest node level that can move; the levels below it follow to the neighbour pages.
        std::size_t level = depth - 1;
        // Climbs until a node has a further entry in the wanted direction. In a tree of three
        // levels with the leaf's parent on its last entry and the root on entry 0 of 2, level ends
        // at 1: the root moves to entry 1, and levels 1 and 2 are then filled anew.
        while (level > 0) {
            const TVDBKeyPathItem& item = path[level - 1];
            if (forward ? item.EntryNo + 1 < item.EntryCount : item.EntryNo > 0) {
                break;
            }
            --level;
        }
        if (level == 0) {
            // No node can move, so this is the end of the index. The entry number becomes the
            // count or -1.
            path.Leaf().EntryNo = forward ? path.Leaf().EntryCount : -1;
            return false;
        }
        path[level - 1].EntryNo += forward ? 1 : -1;
        for (std::size_t k = level; k < depth; ++k) {
            const TVDBBTreePageView parent = ViewAt(path, k - 1);
            const std::int32_t child = parent.ChildPageNo(static_cast<std::size_t>(path[k - 1].EntryNo));
            // A copy, because path[k] is overwritten below while the old page's number and links
            // are still needed for the checks.
            const TVDBKeyPathItem prev = path[k];
            // The neighbour is known twice, from the parent's child entry and from the old page's
            // sibling link. Both must name the same page, and that page must link back.
            if ((forward ? prev.RightPageNo : prev.LeftPageNo) != child || child == prev.PageNo) {
                RaiseBadLink();
            }
            const TVDBBTreePageView view = View(child);
            if ((forward ? view.Header().LeftPageNo : view.Header().RightPageNo) != prev.PageNo ||
                view.IsRoot()) {
                RaiseBadLink();
            }
            // All leaves lie at the same depth, so a leaf is expected exactly at the last level of
            // the path and a node above it.
            if (view.IsLeaf() != (k + 1 == depth)) {
                VDBRaise(view.IsLeaf() ? kErrBTreeNodeOpOnLeaf : kErrBTreeLeafOpOnNode, kMsgBTreeInternal);
            }
            const auto count = static_cast<std::int32_t>(view.Count());
            path[k] = {child, forward ? 0 : count - 1, count, view.Header().LeftPageNo,
                       view.Header().RightPageNo};
        }
        // The caller keeps this count over several steps, so a long walk over a chain of pages
        // stays within what the store allows.
        if (!LStore.AllowsCrossings(++crossings)) {
            RaiseBadLink();
        }
        // A leaf without entries gives no position to stop at, so the loop moves on to the next
        // one.
        if (path.Leaf().EntryCount > 0) {
            return true;
        }
    }
}

// Turns the place found by a descent into an entry. Forward, an entry already there is kept and
// only a place behind the leaf's end moves on. Backward it takes the entry before the place: with
// keys 10, 20, 30 the upper bound of 20 is position 2, and the step back lands on 20.
bool TVDBBTreeIndex::Settle(TVDBKeyPath& path, bool forward, std::int64_t& crossings)
{
    const TVDBKeyPathItem& leaf = path.Leaf();
    if (forward && leaf.EntryNo >= 0 && leaf.EntryNo < leaf.EntryCount) {
        return true;
    }
    return Step(path, forward, crossings);
}

// Finds the entry that has both the key and the reference, as a non-unique index can hold the key
// many times. The path points at the entry only when the result is true.
bool TVDBBTreeIndex::FindEntry(TVDBKeyPath& path,
                               std::span<const std::uint8_t> key,
                               const TVDBIndexReference& ref)
{
    if (FRootPageNo == kBTreeNoPage) {
        return false;
    }
    TOperation op(*this);
    Descend(path, TDescend::LowerBound, key, 0);
    std::int64_t crossings = 0;
    if (!Settle(path, true, crossings)) {
        return false;
    }
    if (!FUnique) {
        // A run of equal keys mostly holds its references in rising order (rows stored one after the
        // other): a search by reference first, the walk through the run when it does not find the entry.
        TVDBKeyPath run = path;
        // The search works on copies of the path and the count, so when it fails the walk below
        // still starts at the first entry of the run.
        std::int64_t runCrossings = crossings;
        if (SeekReference(run, key, ref, runCrossings)) {
            path = run;
            return true;
        }
    }
    // Leaf by leaf: the entries of one leaf are looked at through one view of it.
    for (;;) {
        const TVDBBTreePageView view = ViewAt(path, path.Count() - 1);
        TVDBKeyPathItem& leaf = path.Leaf();
        const auto count = static_cast<std::int32_t>(view.Count());
        for (; leaf.EntryNo < count; ++leaf.EntryNo) {
            const auto pos = static_cast<std::size_t>(leaf.EntryNo);
            const std::span<const std::uint8_t> entryKey = view.Key(pos);
            // Equal keys are mostly the same bytes (a secondary index's run of one value): no collation.
            const int order = std::equal(entryKey.begin(), entryKey.end(), key.begin(), key.end())
                                  ? 0
                                  : LKeyRef.CompareKeys(entryKey, key);
            // The walk began at the lower bound, so each key from there on must be equal or
            // greater.
            if (order < 0) {
                VDBRaise(kErrBTreeInvalidPosition, kMsgBTreeInvalidPosition); // keys out of order
            }
            if (order > 0) {
                // The run of equal keys is over, and the reference was not in it.
                return false;
            }
            if (view.Reference(pos) == ref) {
                return true;
            }
        }
        leaf.EntryNo = count - 1; // on the last entry: the step goes on to the next leaf
        if (!Step(path, true, crossings)) {
            return false;
        }
    }
}

// Looks for a reference by binary search, assuming that the run has one key in the same bytes and
// rising references. The index does not enforce that order, so false means only that this way did
// not find the entry; FindEntry then walks the run.
bool TVDBBTreeIndex::SeekReference(TVDBKeyPath& path,
                                   std::span<const std::uint8_t> key,
                                   const TVDBIndexReference& ref,
                                   std::int64_t& crossings)
{
    // The order of references: the row's page, then its item (both little-endian).
    const auto order = [](const TVDBIndexReference& r) {
        // Builds one number that sorts like page and item. The bytes 2, 1, 0, 0, 5, 0 are page 258
        // and item 5 and give 258 * 65536 + 5 = 16908293.
        std::uint64_t value = 0;
        for (std::size_t i = 4; i-- > 0;) {
            value = value << 8 | r[i];
        }
        return value << 16 | std::uint64_t{r[5]} << 8 | r[4];
    };
    const std::uint64_t wanted = order(ref);
    const auto sameKey = [&](std::span<const std::uint8_t> k) {
        return std::equal(k.begin(), k.end(), key.begin(), key.end());
    };
    for (;;) {
        const TVDBBTreePageView view = ViewAt(path, path.Count() - 1);
        TVDBKeyPathItem& leaf = path.Leaf();
        const std::size_t count = view.Count();
        const auto from = static_cast<std::size_t>(leaf.EntryNo);
        if (from >= count) {
            return false;
        }
        // The run goes on past this leaf with lower references: the entry lies further on.
        if (sameKey(view.Key(count - 1)) && order(view.Reference(count - 1)) < wanted) {
            leaf.EntryNo = static_cast<std::int32_t>(count - 1);
            if (!Step(path, true, crossings)) {
                return false;
            }
            continue;
        }
        std::size_t lo = from;
        std::size_t hi = count;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            // An entry with another key counts as not lower, so the search cannot run past the end
            // of the run. For references 3, 5, 9 followed by another key and a wanted 5, it tries
            // positions 2, 1 and 0 and stops at 1.
            if (sameKey(view.Key(mid)) && order(view.Reference(mid)) < wanted) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        // The place found is only a candidate: it may be the end of the leaf, another reference or
        // another key, so all three are tested.
        if (lo < count && view.Reference(lo) == ref && sameKey(view.Key(lo))) {
            leaf.EntryNo = static_cast<std::int32_t>(lo);
            return true;
        }
        return false;
    }
}

// Gives the number, from 1, of the path's entry in key order. No totals are stored, so it adds up
// the leaves from the first one to the target, and its cost grows with the distance.
std::int64_t TVDBBTreeIndex::RecNoOf(const TVDBKeyPath& path)
{
    TOperation op(*this);
    TVDBKeyPath first;
    Descend(first, TDescend::First, {}, 0);
    const std::int32_t target = path.Leaf().PageNo;
    std::int32_t pageNo = first.Leaf().PageNo;
    std::int64_t before = 0;
    for (std::int64_t crossings = 0; pageNo != target; ++crossings) {
        const TVDBBTreePageView view = View(pageNo);
        // Reaching the end of the chain before the target means that the links and the path do not
        // belong together.
        if (!view.IsLeaf() || view.Header().RightPageNo == kBTreeNoPage ||
            !LStore.AllowsCrossings(crossings)) {
            RaiseBadLink();
        }
        before += static_cast<std::int64_t>(view.Count());
        pageNo = view.Header().RightPageNo;
    }
    // With leaves of 40 and 35 entries before the target and entry number 2 in it, the result is
    // 75 + 2 + 1 = 78.
    return before + path.Leaf().EntryNo + 1;
}

// The reverse of RecNoOf; false for numbers below 1 or beyond the last entry.
bool TVDBBTreeIndex::SeekRecNo(TVDBKeyPath& path, std::int64_t recNo)
{
    if (FRootPageNo == kBTreeNoPage || recNo < 1) {
        return false;
    }
    TOperation op(*this);
    Descend(path, TDescend::First, {}, 0);
    std::int64_t crossings = 0;
    // Each pass starts at entry 0 of a leaf; Step passes over empty leaves.
    for (;;) {
        TVDBKeyPathItem& leaf = path.Leaf();
        if (recNo <= leaf.EntryCount) {
            leaf.EntryNo = static_cast<std::int32_t>(recNo - 1);
            return true;
        }
        // Takes off the entries of the leaf passed. For 78 and leaves of 40 and 35 entries, 38 and
        // then 3 remain, which is entry number 2 of the third leaf.
        recNo -= leaf.EntryCount;
        // On its last entry the leaf has nothing further, so Step goes straight to the next one.
        // For an empty leaf this gives -1, and Step leaves it too.
        leaf.EntryNo = leaf.EntryCount - 1;
        if (!Step(path, true, crossings)) {
            return false;
        }
    }
}

std::int64_t TVDBBTreeIndex::EntryCount()
{
    if (FRootPageNo == kBTreeNoPage) {
        return 0;
    }
    TOperation op(*this);
    TVDBKeyPath path;
    Descend(path, TDescend::First, {}, 0);
    std::int32_t pageNo = path.Leaf().PageNo;
    std::int64_t count = 0;
    // Follows the right links over all leaves, as no page holds the total. The crossing limit ends
    // the loop when the links form a circle.
    for (std::int64_t crossings = 0; pageNo != kBTreeNoPage; ++crossings) {
        const TVDBBTreePageView view = View(pageNo);
        if (!view.IsLeaf() || !LStore.AllowsCrossings(crossings)) {
            RaiseBadLink();
        }
        count += static_cast<std::int64_t>(view.Count());
        pageNo = view.Header().RightPageNo;
    }
    return count;
}

void TVDBBTreeIndex::ReadEntry(const TVDBKeyPath& path,
                               std::vector<std::uint8_t>& key,
                               TVDBIndexReference& ref)
{
    TOperation op(*this);
    const TVDBBTreePageView view = ViewAt(path, path.Count() - 1);
    const std::int32_t pos = path.Leaf().EntryNo;
    // Refuses the places outside the leaf that Step and the descents can leave behind, -1 and the
    // entry count.
    if (!view.IsLeaf() || pos < 0 || pos >= static_cast<std::int32_t>(view.Count())) {
        VDBRaise(kErrBTreeInvalidPosition, kMsgBTreeInvalidPosition);
    }
    const auto k = view.Key(static_cast<std::size_t>(pos));
    // Copied, because the operation's end may take the page away under the view.
    key.assign(k.begin(), k.end());
    ref = view.Reference(static_cast<std::size_t>(pos));
}

void TVDBBTreeIndex::DescendForInsert(TVDBKeyPath& path, std::span<const std::uint8_t> key)
{
    // Keys that rise (record keys made over time) go behind the last entry: the path to it needs no
    // search, one comparison shows that the key lies above every key of the index.
    if (FAppending) {
        Descend(path, TDescend::Last, key, 0);
        const TVDBKeyPathItem& leaf = path.Leaf();
        // The last leaf must have an entry, lie at the right end and end with a key strictly below
        // the new one. Otherwise the full search decides; in particular an equal key goes that
        // way.
        if (leaf.EntryCount > 0 && leaf.RightPageNo == kBTreeNoPage &&
            LKeyRef.CompareKeys(
                ViewAt(path, path.Count() - 1).Key(static_cast<std::size_t>(leaf.EntryCount - 1)), key) < 0) {
            return;
        }
    }
    Descend(path, TDescend::UpperBound, key, 0);
    const TVDBKeyPathItem& leaf = path.Leaf();
    // Set when the new entry goes behind the whole index, which makes the next insert try the
    // short way first. It is only a hint: when it proves wrong, it costs one needless descent and
    // is then worked out anew.
    FAppending = leaf.EntryNo == leaf.EntryCount && leaf.RightPageNo == kBTreeNoPage;
}

// Copies references from one leaf, going from pos by step, and returns how many were written. It
// does not go on to another leaf: from position 1 with step -1 and room for 4, it gives the 2
// references of entries 1 and 0.
std::size_t TVDBBTreeIndex::LeafReferences(const TVDBKeyPath& path,
                                           std::int32_t pos,
                                           std::int32_t step,
                                           std::span<TVDBIndexReference> out)
{
    TOperation op(*this);
    const TVDBBTreePageView view = ViewAt(path, path.Count() - 1);
    if (!view.IsLeaf()) {
        return 0;
    }
    std::size_t n = 0;
    for (; n < out.size() && pos >= 0 && pos < static_cast<std::int32_t>(view.Count()); ++n, pos += step) {
        out[n] = view.Reference(static_cast<std::size_t>(pos));
    }
    return n;
}

// Adds the entry behind any entries of equal key. It does not test for duplicates in a unique
// index; CanInsert or PrepareInsert must be asked before.
void TVDBBTreeIndex::Insert(std::span<const std::uint8_t> key, const TVDBIndexReference& ref)
{
    if (key.size() != LKeyRef.KeySize()) {
        VDBRaise(kErrBTreeInvalidParams, kMsgBTreeInvalidParams);
    }
    TOperation op(*this);
    CreateRoot();
    TVDBKeyPath path;
    DescendForInsert(path, key);
    // Counted before the page work, so saved places and the delete hint are out of date even when
    // the insert raises half way.
    ++FChangeCount;
    InsertAt(path, path.Count() - 1, static_cast<std::size_t>(path.Leaf().EntryNo), LeafEntry(key, ref));
}

// Puts key and reference together in a buffer that is used again each time, so the returned span
// holds only until the next call.
std::span<const std::uint8_t> TVDBBTreeIndex::LeafEntry(std::span<const std::uint8_t> key,
                                                        const TVDBIndexReference& ref)
{
    FLeafEntry.assign(key.begin(), key.end());
    FLeafEntry.insert(FLeafEntry.end(), ref.begin(), ref.end());
    return FLeafEntry;
}

// Inserts an entry into the page at a level of the path, for leaves and nodes alike. A full page
// is split, and the split inserts a separator one level up through this same method, so splits can
// climb to the root. After a split the path no longer describes the tree.
void TVDBBTreeIndex::InsertAt(TVDBKeyPath& path,
                              std::size_t level,
                              std::size_t pos,
                              std::span<const std::uint8_t> entry)
{
    const std::span<std::uint8_t> page = LStore.WritePage(path[level].PageNo);
    const TVDBBTreePageView view(page, LKeyRef.KeySize());
    if (view.Count() < view.Capacity()) {
        VDBBTreeInsertEntry(page, LKeyRef.KeySize(), pos, entry);
        return;
    }
    // The page overflows by one entry: split the enlarged run.
    const std::size_t size = view.EntrySize();
    // A copy with room for one more entry, as the page itself is full and is rewritten by the
    // split while these entries are read.
    std::vector<std::uint8_t> all(view.Entries().begin(), view.Entries().end());
    if (pos > view.Count() || entry.size() != size) {
        VDBRaise(kErrBTreeInvalidPosition, kMsgBTreeInvalidPosition);
    }
    all.insert(all.begin() + static_cast<std::ptrdiff_t>(pos * size), entry.begin(), entry.end());
    // Halves, except for an entry appended behind the last page of a level (keys inserted in ascending
    // order, as record keys are): the full page stays full and the new page starts with the new entry.
    const std::size_t n = view.Count() + 1;
    const bool appending = pos == view.Count() && view.Header().RightPageNo == kBTreeNoPage;
    // A full page of 100 entries makes n = 101. In the middle the split gives 50 and 51 entries;
    // when appending it gives 100 and 1, so ascending keys leave full pages behind.
    const std::size_t splitAt = appending ? n - 1 : n / 2;
    if (level == 0) {
        SplitRoot(all, view.IsLeaf(), splitAt);
    } else {
        SplitPage(path, level, all, view.IsLeaf(), splitAt);
    }
}

// Makes the tree one level deeper. Both halves move to new pages and the root becomes a node with
// two entries, so the root page number stays the same. The argument half is the number of the
// first entry that goes to the right page.
void TVDBBTreeIndex::SplitRoot(std::span<const std::uint8_t> entries, bool isLeaf, std::size_t half)
{
    const std::size_t keySize = LKeyRef.KeySize();
    const std::size_t size = VDBBTreeEntrySize(keySize, isLeaf);
    const std::size_t n = entries.size() / size;
    const std::int32_t left = LStore.AllocatePage();
    const std::int32_t right = LStore.AllocatePage();

    TVDBBTreePageHeader h = NewHeader(false, isLeaf, keySize);
    h.RightPageNo = right;
    VDBBTreeWritePage(LStore.WritePage(left), h, EntryRange(entries, size, 0, half), size);
    h.LeftPageNo = left;
    h.RightPageNo = kBTreeNoPage;
    VDBBTreeWritePage(LStore.WritePage(right), h, EntryRange(entries, size, half, n), size);

    // Entry 0 of a node is never compared in a search, so its key is filled with zeros.
    const std::vector<std::uint8_t> zeroKey(keySize, 0);
    std::vector<std::uint8_t> rootEntries = VDBBTreeNodeEntry(zeroKey, left);
    // The separator is the first key of the right half, so no key in the left half is greater than
    // it.
    const std::vector<std::uint8_t> second = VDBBTreeNodeEntry(entries.subspan(half * size, keySize), right);
    rootEntries.insert(rootEntries.end(), second.begin(), second.end());
    VDBBTreeWritePage(LStore.WritePage(FRootPageNo), NewHeader(true, false, keySize), rootEntries,
                      VDBBTreeEntrySize(keySize, false));
}

// Splits a page below the root. The page keeps the lower entries and its number, and a new page to
// its right takes the others, so the parent's entry for the old page stays right and only one new
// entry is needed.
void TVDBBTreeIndex::SplitPage(TVDBKeyPath& path,
                               std::size_t level,
                               std::span<const std::uint8_t> entries,
                               bool isLeaf,
                               std::size_t half)
{
    const std::size_t keySize = LKeyRef.KeySize();
    const std::size_t size = VDBBTreeEntrySize(keySize, isLeaf);
    const std::size_t n = entries.size() / size;
    const std::int32_t pageNo = path[level].PageNo;
    TVDBBTreePageHeader h = View(pageNo).Header();
    const std::int32_t oldRight = h.RightPageNo;
    // The neighbour's back link is checked before a page is allocated or a link changed.
    if (oldRight != kBTreeNoPage && View(oldRight).Header().LeftPageNo != pageNo) {
        RaiseBadLink();
    }
    const std::int32_t newPageNo = LStore.AllocatePage();

    TVDBBTreePageHeader nh = NewHeader(false, isLeaf, keySize);
    nh.LeftPageNo = pageNo;
    nh.RightPageNo = oldRight;
    VDBBTreeWritePage(LStore.WritePage(newPageNo), nh, EntryRange(entries, size, half, n), size);
    h.RightPageNo = newPageNo;
    VDBBTreeWritePage(LStore.WritePage(pageNo), h, EntryRange(entries, size, 0, half), size);
    if (oldRight != kBTreeNoPage) {
        // The third link of the chain: A and C side by side become A, new page, C, and C must now
        // point back to the new page or later steps raise.
        VDBBTreeSetLeftPageNo(LStore.WritePage(oldRight), newPageNo);
    }
    const std::vector<std::uint8_t> parentEntry =
        VDBBTreeNodeEntry(entries.subspan(half * size, keySize), newPageNo);
    // The new entry goes right behind the one the descent followed. The parent can be full as well
    // and then splits in its turn.
    InsertAt(path, level - 1, static_cast<std::size_t>(path[level - 1].EntryNo) + 1, parentEntry);
}

void TVDBBTreeIndex::Delete(std::span<const std::uint8_t> key, const TVDBIndexReference& ref)
{
    if (key.size() != LKeyRef.KeySize()) {
        VDBRaise(kErrBTreeInvalidParams, kMsgBTreeInvalidParams);
    }
    TOperation op(*this);
    // The path of the hint is used for the search itself, so a successful delete leaves it ready
    // for the next one.
    TVDBKeyPath& path = FDeleteHint.Path;
    if (!FindEntryAfterDelete(key, ref)) {
        // FindEntry overwrites the path, so the old hint is given up first; it stays invalid if
        // the search raises.
        FDeleteHint.Valid = false;
        if (!FindEntry(path, key, ref)) {
            VDBRaise(kErrBTreeEntryNotFound, kMsgBTreeEntryNotFound);
        }
    }
    ++FChangeCount;
    FDeleteHint.Valid = false;
    // Only when no page was merged and the root not collapsed does the path still describe the
    // tree, and only then is the place kept for the next delete.
    if (RemoveAt(path, path.Count() - 1, static_cast<std::size_t>(path.Leaf().EntryNo))) {
        FDeleteHint.Key.assign(key.begin(), key.end());
        // Taken after the count was raised, so any later change to the index makes the hint fail.
        FDeleteHint.ChangeCount = FChangeCount;
        FDeleteHint.RootPageNo = FRootPageNo;
        FDeleteHint.Valid = true;
    }
}

// Speeds up deletes in rising key order by starting where the last one happened, without a
// descent. False only means that the short way does not apply; Delete then searches from the root.
bool TVDBBTreeIndex::FindEntryAfterDelete(std::span<const std::uint8_t> key, const TVDBIndexReference& ref)
{
    TDeleteHint& hint = FDeleteHint;
    if (!hint.Valid || hint.ChangeCount != FChangeCount || hint.RootPageNo != FRootPageNo ||
        LKeyRef.CompareKeys(hint.Key, key) >= 0) {
        return false;
    }
    // Every entry before the deleted one's place is at most the deleted key, so below key: the first
    // entry not below key is at that place or after it, on this leaf when its last key is not below key.
    TVDBKeyPathItem& leaf = hint.Path.Leaf();
    const TVDBBTreePageView view = ViewAt(hint.Path, hint.Path.Count() - 1);
    const std::size_t count = view.Count();
    // The entry after the deleted one has moved into its place. When 20 is deleted from 10, 20,
    // 30, 40, the place is position 1, and a search for 30 starts right on it. If the last entry
    // was deleted, start equals the count and the hint is of no use.
    const auto start = static_cast<std::size_t>(leaf.EntryNo);
    if (!view.IsLeaf() || count != static_cast<std::size_t>(leaf.EntryCount) || start >= count ||
        LKeyRef.CompareKeys(view.Key(count - 1), key) < 0) {
        return false;
    }
    const auto below = [&](std::span<const std::uint8_t> k) { return LKeyRef.CompareKeys(k, key) < 0; };
    for (std::size_t pos = PartitionPoint(view, start, below); pos < count; ++pos) {
        const std::span<const std::uint8_t> entryKey = view.Key(pos);
        if (!std::equal(entryKey.begin(), entryKey.end(), key.begin(), key.end()) &&
            LKeyRef.CompareKeys(entryKey, key) != 0) {
            return false;
        }
        if (view.Reference(pos) == ref) {
            leaf.EntryNo = static_cast<std::int32_t>(pos);
            return true;
        }
    }
    return false; // equal keys may go on to the next leaf
}

// Removes an entry from the page at a level of the path and repairs the tree above when the page
// becomes too empty. Returns true only when neither a merge was tried nor the root collapsed, so
// that the path can still be used.
bool TVDBBTreeIndex::RemoveAt(TVDBKeyPath& path, std::size_t level, std::size_t pos)
{
    const std::size_t keySize = LKeyRef.KeySize();
    const std::span<std::uint8_t> page = LStore.WritePage(path[level].PageNo);
    const TVDBBTreePageView view(page, keySize);
    const bool isLeaf = view.IsLeaf();
    const std::size_t count = view.Count() - 1;
    const std::size_t used = count * view.EntrySize();
    // A node must keep at least one child, since a descent has to find a way down from it.
    if (!isLeaf && count == 0) {
        VDBRaise(kErrBTreePageEmpty, kMsgBTreePageEmpty);
    }
    VDBBTreeRemoveEntry(page, keySize, pos);
    // Keeps the path in step with the page; otherwise ViewAt would refuse it.
    path[level].EntryCount = static_cast<std::int32_t>(count);
    if (level == 0) {
        // A root node with one child only adds a level. A root that is a leaf may hold any number
        // of entries, even none.
        if (!isLeaf && count == 1) {
            CollapseRoot();
            return false;
        }
        return true;
    }
    // A page is tried for a merge when its entries fill less than half of the space behind the
    // header. With 4000 bytes there, 1999 used bytes lead to a try and 2000 do not.
    if (2 * used < LStore.PageSize() - kBTreeHeaderSize) {
        MergeWithSibling(path, level);
        return false;
    }
    return true;
}

// Joins an underfilled page with a neighbour under the same parent, the left one first, then the
// right one. The neighbour's page is kept in both cases and the underfilled one freed. Entries are
// not moved between pages to balance them, so the page stays as it is when neither neighbour has
// room.
void TVDBBTreeIndex::MergeWithSibling(TVDBKeyPath& path, std::size_t level)
{
    const std::size_t keySize = LKeyRef.KeySize();
    const std::int32_t pageNo = path[level].PageNo;
    const std::int32_t parentNo = path[level - 1].PageNo;
    const auto pos = static_cast<std::size_t>(path[level - 1].EntryNo);
    std::int32_t leftNo = kBTreeNoPage;
    std::int32_t rightNo = kBTreeNoPage;
    std::size_t posRight = 0;
    bool keepLeft = true;
    {
        const TVDBBTreePageView parent = ViewAt(path, level - 1);
        if (parent.ChildPageNo(pos) != pageNo) {
            RaiseBadLink();
        }
        const TVDBBTreePageView view = View(pageNo);
        if (pos > 0) {
            const std::int32_t candidate = parent.ChildPageNo(pos - 1);
            // All entries of both pages must fit into one: with a capacity of 100, 45 and 50
            // entries can be joined, 45 and 60 cannot.
            if (View(candidate).Count() + view.Count() <= view.Capacity()) {
                leftNo = candidate;
                rightNo = pageNo;
                posRight = pos;
                keepLeft = true;
            }
        }
        if (leftNo == kBTreeNoPage && pos + 1 < parent.Count()) {
            const std::int32_t candidate = parent.ChildPageNo(pos + 1);
            if (view.Count() + View(candidate).Count() <= view.Capacity()) {
                leftNo = pageNo;
                rightNo = candidate;
                posRight = pos + 1;
                keepLeft = false;
            }
        }
    }
    if (leftNo == kBTreeNoPage) {
        return;
    }

    // Gather both runs; for nodes the right run's first key becomes its separator from the parent.
    std::vector<std::uint8_t> entries;
    TVDBBTreePageHeader leftHeader;
    TVDBBTreePageHeader rightHeader;
    {
        const TVDBBTreePageView left = View(leftNo);
        const TVDBBTreePageView right = View(rightNo);
        leftHeader = left.Header();
        rightHeader = right.Header();
        // The pages are neighbours by the parent's entries, so their links must say the same, and
        // neither can be the root.
        if (leftHeader.RightPageNo != rightNo || rightHeader.LeftPageNo != leftNo || left.IsRoot() ||
            right.IsRoot()) {
            RaiseBadLink();
        }
        if (left.IsLeaf() != right.IsLeaf()) {
            VDBRaise(left.IsLeaf() ? kErrBTreeNodeOpOnLeaf : kErrBTreeLeafOpOnNode, kMsgBTreeInternal);
        }
        entries.assign(left.Entries().begin(), left.Entries().end());
        entries.insert(entries.end(), right.Entries().begin(), right.Entries().end());
        if (!left.IsLeaf()) {
            // Entry 0 of the right node was never compared, so its key cannot be relied on. In the
            // joined node it stands in the middle and takes part in searches, so it needs the real
            // lower bound of its child, which the parent holds.
            const auto separator = View(parentNo).Key(posRight);
            std::copy(separator.begin(), separator.end(),
                      entries.begin() + static_cast<std::ptrdiff_t>(left.Count() * left.EntrySize()));
        }
    }
    const std::size_t size = VDBBTreeEntrySize(keySize, leftHeader.IsLeaf);
    if (keepLeft) {
        const std::int32_t farRight = rightHeader.RightPageNo;
        // The page beyond is checked before anything of the merge is written, as its back link is
        // about to be changed.
        if (farRight != kBTreeNoPage && View(farRight).Header().LeftPageNo != rightNo) {
            RaiseBadLink();
        }
        leftHeader.RightPageNo = farRight;
        VDBBTreeWritePage(LStore.WritePage(leftNo), leftHeader, entries, size);
        if (farRight != kBTreeNoPage) {
            VDBBTreeSetLeftPageNo(LStore.WritePage(farRight), leftNo);
        }
        LStore.FreePage(rightNo);
    } else {
        const std::int32_t farLeft = leftHeader.LeftPageNo;
        if (farLeft != kBTreeNoPage && View(farLeft).Header().RightPageNo != leftNo) {
            RaiseBadLink();
        }
        rightHeader.LeftPageNo = farLeft;
        VDBBTreeWritePage(LStore.WritePage(rightNo), rightHeader, entries, size);
        if (farLeft != kBTreeNoPage) {
            VDBBTreeSetRightPageNo(LStore.WritePage(farLeft), rightNo);
        }
        LStore.FreePage(leftNo);
        // The parent's entry for the left page now leads to the joined page, and the right entry
        // goes away below. With children A, B, C behind separators 20 and 40, joining B into C
        // leaves A and C with separator 20, so C covers the range of both.
        VDBBTreeSetChildPageNo(LStore.WritePage(parentNo), keySize, posRight - 1, rightNo);
    }
    // In both cases it is the right page's entry that leaves the parent. This can underfill the
    // parent, which is then joined too, or leave the root with one child, so the repair moves up
    // level by level.
    path[level - 1].EntryNo = static_cast<std::int32_t>(posRight);
    (void)RemoveAt(path, level - 1, posRight);
}

// Moves the contents of the root's only child into the root page and frees the child, so the tree
// loses a level and the root page number stays. Repeats while the root is a node with a single
// child; when that child is a leaf, the root becomes a leaf.
void TVDBBTreeIndex::CollapseRoot()
{
    const std::size_t keySize = LKeyRef.KeySize();
    // The number of rounds is limited by the greatest depth of a path; a tree that still has not
    // settled has wrong links.
    for (std::size_t guard = 0; guard <= kBTreeMaxKeyPathLevels; ++guard) {
        std::vector<std::uint8_t> entries;
        std::int32_t childNo = kBTreeNoPage;
        bool isLeaf = false;
        {
            const TVDBBTreePageView root = View(FRootPageNo);
            if (root.IsLeaf() || root.Count() != 1) {
                return;
            }
            childNo = root.ChildPageNo(0);
            const TVDBBTreePageView child = View(childNo);
            // The only page of its level can have no neighbours.
            if (childNo == FRootPageNo || child.IsRoot() || child.Header().LeftPageNo != kBTreeNoPage ||
                child.Header().RightPageNo != kBTreeNoPage) {
                RaiseBadLink();
            }
            isLeaf = child.IsLeaf();
            // The entries are copied before the root page is written and the child freed.
            entries.assign(child.Entries().begin(), child.Entries().end());
        }
        VDBBTreeWritePage(LStore.WritePage(FRootPageNo), NewHeader(true, isLeaf, keySize), entries,
                          VDBBTreeEntrySize(keySize, isLeaf));
        LStore.FreePage(childNo);
    }
    RaiseBadLink();
}

void TVDBBTreeIndex::Update(std::span<const std::uint8_t> oldKey,
                            std::span<const std::uint8_t> newKey,
                            const TVDBIndexReference& ref)
{
    // Compares bytes, not by the key's order: a key that only compares as equal but is written
    // differently still replaces the old one.
    if (std::equal(oldKey.begin(), oldKey.end(), newKey.begin(), newKey.end())) {
        return;
    }
    TOperation op(*this);
    // Raises when the old entry does not exist, and the new one is then not inserted. Uniqueness
    // is not tested here; CanUpdate does that.
    Delete(oldKey, ref);
    Insert(newKey, ref);
}

// Tells whether an entry with this key exists, or one that matches in the first partCount parts.
bool TVDBBTreeIndex::Contains(std::span<const std::uint8_t> key, std::size_t partCount)
{
    if (FRootPageNo == kBTreeNoPage) {
        return false;
    }
    TOperation op(*this);
    TVDBKeyPath path;
    int order = 1;
    Descend(path, TDescend::Find, key, partCount, &order);
    if (path.Leaf().EntryNo < path.Leaf().EntryCount) {
        return order == 0;
    }
    // The lower bound lies behind this leaf: the next leaf's first entry.
    std::int64_t crossings = 0;
    // Equal keys may begin on the next leaf. With separator 40 and a left leaf ending in 30, a
    // search for 40 in a non-unique index ends behind the 30, and the step reaches the 40.
    if (!Step(path, true, crossings)) {
        return false;
    }
    const TVDBBTreePageView view = ViewAt(path, path.Count() - 1);
    return LKeyRef.CompareKeys(view.Key(static_cast<std::size_t>(path.Leaf().EntryNo)), key, partCount) == 0;
}

bool TVDBBTreeIndex::ContainsEntry(std::span<const std::uint8_t> key, const TVDBIndexReference& ref)
{
    TVDBKeyPath path;
    return FindEntry(path, key, ref);
}

bool TVDBBTreeIndex::CanInsert(std::span<const std::uint8_t> key)
{
    return !FUnique || !Contains(key);
}

// Finds the place for a new key and tests uniqueness in one descent. The place can then be handed
// to Insert, which saves the second descent. False means that a unique index already has the key.
bool TVDBBTreeIndex::PrepareInsert(std::span<const std::uint8_t> key, TVDBBTreeInsertPlace& place)
{
    if (key.size() != LKeyRef.KeySize()) {
        VDBRaise(kErrBTreeInvalidParams, kMsgBTreeInvalidParams);
    }
    place.Path.Clear();
    place.ChangeCount = FChangeCount;
    place.RootPageNo = FRootPageNo;
    // The path stays empty, which makes Insert take its ordinary way and create the root.
    if (FRootPageNo == kBTreeNoPage) {
        return true;
    }
    TOperation op(*this);
    DescendForInsert(place.Path, key);
    if (!FUnique) {
        return true;
    }
    // No key of a unique index lies left of a separator equal to it: an equal key is on this leaf, just
    // before the place.
    const TVDBKeyPathItem& leaf = place.Path.Leaf();
    if (leaf.EntryNo == 0) {
        return true;
    }
    const TVDBBTreePageView view = ViewAt(place.Path, place.Path.Count() - 1);
    // The place lies behind all entries not above the key, so an equal one is directly before it.
    // With 10, 20, 30 and key 20 the place is 2, entry 1 is the 20, and the result is false.
    return LKeyRef.CompareKeys(view.Key(static_cast<std::size_t>(leaf.EntryNo - 1)), key) != 0;
}

void TVDBBTreeIndex::Insert(TVDBBTreeInsertPlace& place,
                            std::span<const std::uint8_t> key,
                            const TVDBIndexReference& ref)
{
    // A place is used only while the index is unchanged since it was made; otherwise the key is
    // inserted with a new search. The key must be the one given to PrepareInsert, as only its size
    // is compared here.
    if (place.Path.Empty() || place.ChangeCount != FChangeCount || place.RootPageNo != FRootPageNo ||
        key.size() != LKeyRef.KeySize()) {
        Insert(key, ref);
        return;
    }
    TOperation op(*this);
    // This also makes the place itself out of date, so using it twice leads to a new search.
    ++FChangeCount;
    InsertAt(place.Path, place.Path.Count() - 1, static_cast<std::size_t>(place.Path.Leaf().EntryNo),
             LeafEntry(key, ref));
}

bool TVDBBTreeIndex::CanUpdate(std::span<const std::uint8_t> oldKey, std::span<const std::uint8_t> newKey)
{
    // When both keys compare as equal, the entry found would be the one being replaced, so it is
    // no conflict.
    return !FUnique || LKeyRef.CompareKeys(oldKey, newKey) == 0 || !Contains(newKey);
}

// Estimates where a path lies in the index, from 0 to 1, and how many entries there are, taking
// the other pages to be as full as those on the path. Entry 1 of 4 in the root and entry 5 of 10
// in the leaf give 1/4 + 5/40 = 0.375 and a total of 40. Empty pages count as 1 and a position of
// -1 as 0, so nothing is divided by zero.
double TVDBBTreeIndex::PathFraction(const TVDBKeyPath& path, double& estimatedTotal) noexcept
{
    double f = 0;
    double scale = 1;
    estimatedTotal = 1;
    for (std::size_t i = 0; i < path.Count(); ++i) {
        const double count = std::max(1, path[i].EntryCount);
        scale /= count;
        estimatedTotal *= count;
        f += std::max(0, path[i].EntryNo) * scale;
    }
    return std::clamp(f, 0.0, 1.0);
}

int TVDBBTreeIndex::ComparePositions(std::span<const std::uint8_t> leftKey,
                                     const TVDBIndexReference& leftRef,
                                     std::span<const std::uint8_t> rightKey,
                                     const TVDBIndexReference& rightRef)
{
    const int order = LKeyRef.CompareKeys(leftKey, rightKey);
    if (order != 0 || leftRef == rightRef) {
        return order;
    }
    // Equal keys: the order of the entries.
    TOperation op(*this);
    TVDBKeyPath left;
    TVDBKeyPath right;
    if (!FindEntry(left, leftKey, leftRef) || !FindEntry(right, rightKey, rightRef)) {
        VDBRaise(kErrBTreeEntryNotFound, kMsgBTreeEntryNotFound);
    }
    // Equal keys have no order of their own, so their positions decide. This counts leaves from
    // the start of the index, which is why it is done only when the keys do not settle it.
    const std::int64_t a = RecNoOf(left);
    const std::int64_t b = RecNoOf(right);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Estimates the number of entries between two bounds from one or two descents for each bound that
// has a condition, without reading the range itself.
std::int64_t TVDBBTreeIndex::GetApproxRangeRecordCount(const TVDBBTreeBound& start, const TVDBBTreeBound& end)
{
    if (FRootPageNo == kBTreeNoPage) {
        return 0;
    }
    TOperation op(*this);
    // Position of a descent as a fraction of the index, and the entry count its path suggests.
    double estimatedTotal = 0;
    int paths = 0;
    const auto fraction = [&](TDescend mode, const TVDBBTreeBound& bound) {
        TVDBKeyPath path;
        Descend(path, mode, bound.Key, bound.PartCount);
        double total = 0;
        const double f = PathFraction(path, total);
        estimatedTotal += total;
        ++paths;
        return f;
    };
    // Each bound limits the low end (=, >, >=), the high end (=, <, <=) or both.
    using C = TVDBSearchCondition;
    double from = 0;
    double to = 1;
    // Both bounds go through the same cases, so either may limit either end; max and min keep the
    // narrower limit. Greater starts behind the equal keys and lower ends before them, while the
    // forms with equality include them.
    for (const TVDBBTreeBound* bound : {&start, &end}) {
        switch (bound->Condition) {
        case C::scNone:
            break;
        case C::scGreater:
            from = std::max(from, fraction(TDescend::UpperBound, *bound));
            break;
        case C::scGreaterEqual:
            from = std::max(from, fraction(TDescend::LowerBound, *bound));
            break;
        case C::scLower:
            to = std::min(to, fraction(TDescend::LowerBound, *bound));
            break;
        case C::scLowerEqual:
            to = std::min(to, fraction(TDescend::UpperBound, *bound));
            break;
        case C::scEqual:
            from = std::max(from, fraction(TDescend::LowerBound, *bound));
            to = std::min(to, fraction(TDescend::UpperBound, *bound));
            break;
        }
    }
    // Without any limit the range is the whole index, and one descent is made just to get a total.
    if (paths == 0) {
        TVDBBTreeBound none;
        fraction(TDescend::First, none);
    }
    // The total is the mean over the descents. With from 0.2, to 0.5 and totals of 1000 and 1200,
    // it gives 0.3 * 2200 / 2 = 330. Bounds that exclude each other give a negative width, which
    // counts as 0.
    const double estimate = std::max(0.0, to - from) * estimatedTotal / paths;
    return static_cast<std::int64_t>(std::llround(estimate));
}

// Checks the whole tree level by level, each from left to right, and gathers the statistics on the
// way. onEntry receives the leaf entries in index order, and pages the numbers of the pages
// visited. The first fault found raises.
TVDBBTreeStatistics TVDBBTreeIndex::Verify(
    const std::function<void(std::span<const std::uint8_t>, const TVDBIndexReference&)>& onEntry,
    std::int32_t* problemPageNo,
    std::vector<std::int32_t>* pages)
{
    TVDBBTreeStatistics stats;
    if (FRootPageNo == kBTreeNoPage) {
        return stats;
    }
    TOperation op(*this);
    struct TItem
    {
        std::int32_t PageNo;
        const std::uint8_t* Low;  // bounds of the page's keys: node keys, valid while the walk runs
        const std::uint8_t* High; // nullptr: open
    };
    const std::size_t keySize = LKeyRef.KeySize();
    // Separator copies, so that the bounds stay valid after their pages are released (a deque keeps them).
    std::deque<std::vector<std::uint8_t>> bounds;
    std::vector<TItem> level{{FRootPageNo, nullptr, nullptr}};
    std::unordered_set<std::int32_t> seen;
    std::vector<std::uint8_t> previous;
    std::int32_t current = FRootPageNo;
    // Both bounds are inclusive, as equal keys of a non-unique index can lie on both sides of a
    // separator.
    const auto outOfBounds = [&](std::span<const std::uint8_t> k, const TItem& item) {
        return (item.Low != nullptr && LKeyRef.CompareKeys(k, {item.Low, keySize}) < 0) ||
               (item.High != nullptr && LKeyRef.CompareKeys(k, {item.High, keySize}) > 0);
    };
    try {
        for (std::int32_t depth = 1;; ++depth) {
            if (depth > static_cast<std::int32_t>(kBTreeMaxKeyPathLevels)) {
                VDBRaise(kErrBTreeKeyPathOverflow, kMsgKeyPathOverflow, {depth - 1, current, 0, 0});
            }
            std::vector<TItem> next;
            bool levelIsLeaf = false;
            for (std::size_t idx = 0; idx < level.size(); ++idx) {
                const TItem& item = level[idx];
                current = item.PageNo;
                CheckPageNo(current);
                // A page met a second time is linked from two places or part of a circle.
                if (!seen.insert(current).second) {
                    RaiseBadLink();
                }
                if (pages != nullptr) {
                    pages->push_back(current);
                }
                // Nothing from the page before is used any more: the separators were copied to
                // bounds and the last key to previous.
                ReleasePages();
                const TVDBBTreePageView view = View(current);
                if (view.IsRoot() != (depth == 1)) {
                    RaiseBadLink();
                }
                if (idx == 0) {
                    levelIsLeaf = view.IsLeaf();
                } else if (view.IsLeaf() != levelIsLeaf) {
                    VDBRaise(view.IsLeaf() ? kErrBTreeNodeOpOnLeaf : kErrBTreeLeafOpOnNode,
                             kMsgBTreeInternal);
                }
                // The order of the pages in a level follows from their parents, so the sibling
                // links must name exactly the neighbours in this list and be empty at both ends.
                const std::int32_t expectLeft = idx == 0 ? kBTreeNoPage : level[idx - 1].PageNo;
                const std::int32_t expectRight =
                    idx + 1 < level.size() ? level[idx + 1].PageNo : kBTreeNoPage;
                if (view.Header().LeftPageNo != expectLeft || view.Header().RightPageNo != expectRight) {
                    RaiseBadLink();
                }
                ++stats.PageCount;
                stats.UsedBytes +=
                    static_cast<std::int64_t>(kBTreeHeaderSize + view.Count() * view.EntrySize());
                if (view.IsLeaf()) {
                    ++stats.LeafPageCount;
                    for (std::size_t i = 0; i < view.Count(); ++i) {
                        const auto k = view.Key(i);
                        if (outOfBounds(k, item)) {
                            VDBRaise(kErrBTreeInvalidPosition, kMsgBTreeInvalidPosition);
                        }
                        // The last key is carried from leaf to leaf, so the order is checked
                        // across page limits too. The first entry has no predecessor and counts as
                        // a new key: 10, 10, 20 make 3 entries and 2 distinct keys.
                        const int order = previous.empty() ? 1 : LKeyRef.CompareKeys(k, previous);
                        if (order < 0) {
                            VDBRaise(kErrBTreeInvalidPosition, kMsgBTreeInvalidPosition);
                        }
                        if (order == 0 && FUnique) {
                            VDBRaise(kErrBTreeDuplicateKey, "Index error: duplicate key in unique index");
                        }
                        stats.DistinctKeyCount += order > 0 ? 1 : 0;
                        ++stats.EntryCount;
                        previous.assign(k.begin(), k.end());
                        if (onEntry) {
                            onEntry(k, view.Reference(i));
                        }
                    }
                    continue;
                }
                // Starts at 1, because the key of entry 0 is no separator and may hold anything.
                for (std::size_t j = 1; j < view.Count(); ++j) {
                    if (outOfBounds(view.Key(j), item) ||
                        (j >= 2 && LKeyRef.CompareKeys(view.Key(j - 1), view.Key(j)) > 0)) {
                        VDBRaise(kErrBTreeInvalidPosition, kMsgBTreeInvalidPosition);
                    }
                }
                for (std::size_t j = 0; j < view.Count(); ++j) {
                    // Entry j's child lies within [key j (or the page's low), key j + 1 (or the page's
                    // high)].
                    TItem child{view.ChildPageNo(j), item.Low, item.High};
                    if (j > 0) {
                        child.Low = bounds.emplace_back(view.Key(j).begin(), view.Key(j).end()).data();
                        // Each separator closes the range of the child before it and opens the
                        // next. A page bounded by 20 and 80 with separators 40 and 60 gives its
                        // children the ranges 20 to 40, 40 to 60 and 60 to 80.
                        next.back().High = child.Low;
                    }
                    next.push_back(child);
                }
            }
            if (levelIsLeaf) {
                stats.Depth = depth;
                return stats;
            }
            level.swap(next);
        }
    } catch (const EVDBException&) {
        // Reports the page that was being examined when the error was raised, then passes the
        // error on. An engine exception from onEntry comes through here as well.
        if (problemPageNo != nullptr) {
            *problemPageNo = current;
        }
        throw;
    }
}
