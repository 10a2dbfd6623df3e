// B-tree indexes: keys of rows in linked pages; insert, delete, split, merge, uniqueness, checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/VDBBTreeKey.h"
#include "engine/storage/VDBBTreePage.h"
#include "engine/storage/VDBBTreePageStore.h"

enum class TVDBSearchCondition : std::uint8_t
{
    scNone,
    scEqual,
    scLower,
    scGreater,
    scLowerEqual,
    scGreaterEqual
};

// One level of a key path: a page, the entry position on it and its entry count when read. A leaf
// position may be -1 or EntryCount (before the first or behind the last entry) while a step is pending.
struct TVDBKeyPathItem
{
    std::int32_t PageNo = kBTreeNoPage;
    std::int32_t EntryNo = 0;
    std::int32_t EntryCount = 0;
    std::int32_t LeftPageNo = kBTreeNoPage; // the page's sibling links when read
    std::int32_t RightPageNo = kBTreeNoPage;
};

// The pages from the root to a leaf entry; at most 32 levels.
class TVDBKeyPath
{
public:
    // A 33rd level raises 11660.
    void Push(const TVDBKeyPathItem& item);
    void Clear() noexcept { FCount = 0; }
    [[nodiscard]] std::size_t Count() const noexcept { return FCount; }
    [[nodiscard]] bool Empty() const noexcept { return FCount == 0; }
    [[nodiscard]] TVDBKeyPathItem& operator[](std::size_t i) noexcept { return FItems[i]; }
    [[nodiscard]] const TVDBKeyPathItem& operator[](std::size_t i) const noexcept { return FItems[i]; }
    [[nodiscard]] TVDBKeyPathItem& Leaf() noexcept { return FItems[FCount - 1]; }
    [[nodiscard]] const TVDBKeyPathItem& Leaf() const noexcept { return FItems[FCount - 1]; }

private:
    TVDBKeyPathItem FItems[kBTreeMaxKeyPathLevels];
    std::size_t FCount = 0;
};

// Where an insert goes, found by one descent (TVDBBTreeIndex::PrepareInsert); good while the tree it was
// found in is unchanged.
struct TVDBBTreeInsertPlace
{
    TVDBKeyPath Path; // empty: the tree had no root
    std::uint64_t ChangeCount = 0;
    std::int32_t RootPageNo = kBTreeNoPage;
};

// A search bound: the condition an entry's key must meet against Key, on the first PartCount parts
// (all parts when 0). scNone leaves that end of a range open.
struct TVDBBTreeBound
{
    TVDBSearchCondition Condition = TVDBSearchCondition::scNone;
    std::vector<std::uint8_t> Key;
    std::size_t PartCount = 0;
};

// What a full walk of the tree finds.
struct TVDBBTreeStatistics
{
    std::int32_t Depth = 0; // levels, the root included
    std::int64_t PageCount = 0;
    std::int64_t LeafPageCount = 0;
    std::int64_t EntryCount = 0; // leaf entries: the indexed rows
    std::int64_t DistinctKeyCount = 0;
    std::int64_t UsedBytes = 0; // header and entry bytes of all pages
};

// One B-tree over a page store. The index does not own the store or the key layout. Leaf entries hold
// a key and the row's 6-byte reference; node entry j >= 1 holds a lower bound of the keys below its
// child (the smallest key of the child when it was split off), entry 0 an unused key. Equal keys are
// kept in insertion order. Every operation either completes or raises; on a raise the caller cancels
// the running change of the page store and makes the index object again from the stored root page number
// (a root made in a cancelled change is gone). Not thread-safe: the session holding the table calls it.
class TVDBBTreeIndex
{
public:
    TVDBBTreeIndex(TVDBBTreePageStore& store,
                   const TVDBBTreeKeyRef& keyRef,
                   std::int32_t rootPageNo,
                   bool unique);

    [[nodiscard]] std::int32_t RootPageNo() const noexcept { return FRootPageNo; }
    [[nodiscard]] bool Unique() const noexcept { return FUnique; }
    [[nodiscard]] const TVDBBTreeKeyRef& KeyRef() const noexcept { return LKeyRef; }
    [[nodiscard]] TVDBBTreePageStore& Store() const noexcept { return LStore; }
    // Grows with every change of the tree; cursors use it to know when their key path is stale.
    [[nodiscard]] std::uint64_t ChangeCount() const noexcept { return FChangeCount; }

    // Allocates and writes an empty root leaf when the index has no root; returns the root page number.
    std::int32_t CreateRoot();
    // Frees every page of the tree; the index then has no root.
    void Drop();
    // Frees every page but the root and makes the root an empty leaf (the root page number stays).
    void Clear();
    // Takes the stored root again after the pages changed underneath (a cancelled change, another
    // holder's commit); cursors then find their entries again.
    void Reset(std::int32_t rootPageNo) noexcept
    {
        FRootPageNo = rootPageNo;
        ++FChangeCount;
    }

    // Inserts (key, ref) behind the entries with an equal key. No uniqueness check: see CanInsert.
    void Insert(std::span<const std::uint8_t> key, const TVDBIndexReference& ref);
    // Removes the entry with this key and reference; 20027 when there is none.
    void Delete(std::span<const std::uint8_t> key, const TVDBIndexReference& ref);
    // Moves a row's entry from oldKey to newKey; nothing happens when the key bytes are equal.
    void Update(std::span<const std::uint8_t> oldKey,
                std::span<const std::uint8_t> newKey,
                const TVDBIndexReference& ref);
    // False when the index is unique and already holds an equal key.
    [[nodiscard]] bool CanInsert(std::span<const std::uint8_t> key);
    // CanInsert and the place of the insert behind the equal keys, in one descent; Insert(place, ...)
    // then inserts there (descending again only when the tree changed meanwhile).
    [[nodiscard]] bool PrepareInsert(std::span<const std::uint8_t> key, TVDBBTreeInsertPlace& place);
    void
    Insert(TVDBBTreeInsertPlace& place, std::span<const std::uint8_t> key, const TVDBIndexReference& ref);
    // False when the index is unique, the key changes and another entry holds the new key.
    [[nodiscard]] bool CanUpdate(std::span<const std::uint8_t> oldKey, std::span<const std::uint8_t> newKey);
    // True when some entry's first partCount parts (all when 0) equal the key's.
    [[nodiscard]] bool Contains(std::span<const std::uint8_t> key, std::size_t partCount = 0);
    [[nodiscard]] bool ContainsEntry(std::span<const std::uint8_t> key, const TVDBIndexReference& ref);

    // Order of two entries in the index: by key, entries with equal keys by their position (20027 when
    // either entry is missing).
    [[nodiscard]] int ComparePositions(std::span<const std::uint8_t> leftKey,
                                       const TVDBIndexReference& leftRef,
                                       std::span<const std::uint8_t> rightKey,
                                       const TVDBIndexReference& rightRef);
    // Where a key path lies in the index, from 0 (first entry) towards 1, estimated from the positions on
    // its pages; estimatedTotal receives the entry count the path suggests.
    [[nodiscard]] static double PathFraction(const TVDBKeyPath& path, double& estimatedTotal) noexcept;
    // Estimated number of entries between two bounds (from the key paths of both ends).
    [[nodiscard]] std::int64_t GetApproxRangeRecordCount(const TVDBBTreeBound& start,
                                                         const TVDBBTreeBound& end);

    // Walks every page level by level and checks the header of each page, that sibling links run through
    // each level in key order without cycles and match the node entries, that keys are in order within and
    // across pages and within their node bounds, and, for a unique index, that no key repeats. Calls
    // onEntry for each leaf entry in index order. Raises the first damage found; problemPageNo (when
    // given) receives the page it was found on, pages (when given) every page of the tree walked.
    TVDBBTreeStatistics
    Verify(const std::function<void(std::span<const std::uint8_t>, const TVDBIndexReference&)>& onEntry = {},
           std::int32_t* problemPageNo = nullptr,
           std::vector<std::int32_t>* pages = nullptr);

    // Navigation for cursors (VDBBTreeCursor): each returns false at the end of the index.
    enum class TDescend : std::uint8_t
    {
        First,
        Last,
        LowerBound, // first entry >= key
        UpperBound, // first entry > key
        Find        // LowerBound of a point lookup: a unique index follows a separator equal to the key
    };
    // Builds the path to the leaf position for mode; LowerBound/UpperBound may end behind the last entry of
    // a leaf (EntryNo = EntryCount). leafOrder (when given) receives the comparison of the leaf entry at the
    // position with key, or 1 when the position is behind the leaf's last entry.
    void Descend(TVDBKeyPath& path,
                 TDescend mode,
                 std::span<const std::uint8_t> key,
                 std::size_t partCount,
                 int* leafOrder = nullptr);
    // Moves the leaf position one entry forward or backward, across leaves through the sibling links,
    // checking that each link agrees with the parent node. crossings counts leaves entered; more than the
    // store's page bound means a cycle (20070).
    [[nodiscard]] bool Step(TVDBKeyPath& path, bool forward, std::int64_t& crossings);
    // Settles a position left by Descend onto an entry (forward), or onto the entry before it (backward).
    [[nodiscard]] bool Settle(TVDBKeyPath& path, bool forward, std::int64_t& crossings);
    // Finds the entry (key, ref) among the entries with an equal key; false when the row has none.
    [[nodiscard]] bool
    FindEntry(TVDBKeyPath& path, std::span<const std::uint8_t> key, const TVDBIndexReference& ref);
    // Record numbers in index order (1-based), counted along the leaf level: the number of the entry at a
    // settled leaf position, and the position of a number (false when the index holds fewer entries).
    [[nodiscard]] std::int64_t RecNoOf(const TVDBKeyPath& path);
    [[nodiscard]] bool SeekRecNo(TVDBKeyPath& path, std::int64_t recNo);
    // Entries of the index, counted along the leaf level.
    [[nodiscard]] std::int64_t EntryCount();
    // The key and reference at a settled leaf position.
    void ReadEntry(const TVDBKeyPath& path, std::vector<std::uint8_t>& key, TVDBIndexReference& ref);
    // The references of the path's leaf entries from pos on, one step apart (+1 or -1), as many as the
    // leaf has up to out's size; returns how many.
    [[nodiscard]] std::size_t LeafReferences(const TVDBKeyPath& path,
                                             std::int32_t pos,
                                             std::int32_t step,
                                             std::span<TVDBIndexReference> out);

    // Releases the store's pages when the outermost operation ends.
    class TOperation
    {
    public:
        explicit TOperation(const TVDBBTreeIndex& index) noexcept;
        ~TOperation();
        TOperation(const TOperation&) = delete;
        TOperation& operator=(const TOperation&) = delete;

    private:
        const TVDBBTreeIndex& LIndex;
    };

private:
    [[nodiscard]] TVDBBTreePageView View(std::int32_t pageNo);
    [[nodiscard]] TVDBBTreePageView ViewAt(const TVDBKeyPath& path, std::size_t level);
    void CheckPageNo(std::int32_t pageNo) const;
    // The path to the place of an insert (the UpperBound of key).
    void DescendForInsert(TVDBKeyPath& path, std::span<const std::uint8_t> key);
    void InsertAt(TVDBKeyPath& path, std::size_t level, std::size_t pos, std::span<const std::uint8_t> entry);
    // The leaf entry (key, ref) in FLeafEntry, good until the next call.
    [[nodiscard]] std::span<const std::uint8_t> LeafEntry(std::span<const std::uint8_t> key,
                                                          const TVDBIndexReference& ref);
    // The first half entries stay left (in the root split: go to the left page), the rest go right.
    void SplitRoot(std::span<const std::uint8_t> entries, bool isLeaf, std::size_t half);
    void SplitPage(TVDBKeyPath& path,
                   std::size_t level,
                   std::span<const std::uint8_t> entries,
                   bool isLeaf,
                   std::size_t half);
    // From the first entry of key's run (path), the entry (key, ref) by a search that takes the run's
    // references as rising; false when it does not find it that way (the run may still hold it).
    bool SeekReference(TVDBKeyPath& path,
                       std::span<const std::uint8_t> key,
                       const TVDBIndexReference& ref,
                       std::int64_t& crossings);
    // Returns false when the tree changed its shape (pages merged, the root collapsed).
    bool RemoveAt(TVDBKeyPath& path, std::size_t level, std::size_t pos);
    // The entry (key, ref) on the leaf of the last delete, found without a descent when nothing changed
    // since and key lies above the deleted key, within that leaf (rows deleted in key order); false when
    // that does not tell (FindEntry decides then).
    bool FindEntryAfterDelete(std::span<const std::uint8_t> key, const TVDBIndexReference& ref);
    void MergeWithSibling(TVDBKeyPath& path, std::size_t level);
    void CollapseRoot();
    // Walks the tree and frees its pages; without withRoot the root stays as an empty leaf.
    void FreePages(bool withRoot);
    void RequireRoot() const;
    // Lets the store release its pages in the middle of a long walk that holds no page bytes.
    void ReleasePages() const noexcept;

    TVDBBTreePageStore& LStore;
    const TVDBBTreeKeyRef& LKeyRef;
    std::int32_t FRootPageNo;
    bool FUnique;
    std::uint64_t FChangeCount = 0;
    mutable int FOperationDepth = 0;
    bool FAppending = false; // the last insert went behind the last entry of the index
    std::vector<std::uint8_t> FLeafEntry;
    // The path of the last delete (its leaf entry at the deleted entry's place) and the deleted key;
    // good while ChangeCount and the root are those it was taken with.
    struct TDeleteHint
    {
        TVDBKeyPath Path;
        std::vector<std::uint8_t> Key;
        std::uint64_t ChangeCount = 0;
        std::int32_t RootPageNo = kBTreeNoPage;
        bool Valid = false;
    } FDeleteHint;
};
