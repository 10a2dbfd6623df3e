// Ordered navigation over a B-tree index: first, last, next, prior and ranges in both directions.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/storage/VDBBTree.h"

// A position in one index. It keeps the key path of its entry and steps from it while the tree is
// unchanged; after a change of the tree it finds its entry again by key and reference. When that entry
// has gone, Next continues at the first entry not below its key and Prior at the last entry not above
// it, so a scan that deletes the rows it visits still reaches every other row. Each step checks that the
// keys come in order (20069 on a damaged page). The index must outlive the cursor. One thread at a time.
class TVDBBTreeCursor
{
public:
    // The record manager's navigation (first/last position, next, prior, current) maps onto these.
    enum class TMode : std::uint8_t
    {
        grmFirst,
        grmLast,
        grmNext,
        grmPrior,
        grmCurrent
    };
    enum class TResult : std::uint8_t
    {
        grrOK,
        grrBOF,
        grrEOF
    };

    explicit TVDBBTreeCursor(TVDBBTreeIndex& index) noexcept : LIndex(index) {}

    // grmFirst, grmLast, grmNext, grmPrior; grmCurrent raises 20053. Next on an unpositioned cursor is
    // First, Prior is Last. Within a range (FindRecord) the steps stay inside the range.
    [[nodiscard]] TResult GetRecord(TMode mode);

    // Positions on the first entry (going forward) or the last entry (going backward) that meets start,
    // and limits later steps in that direction to the entries that meet both start and end. Returns false
    // when no entry does. A bound with scNone leaves that end open.
    [[nodiscard]] bool FindRecord(const TVDBBTreeBound& start, const TVDBBTreeBound& end, bool goForward);
    // The next entry of the range in the direction of FindRecord; false at the range's end.
    [[nodiscard]] bool FindNext();
    // The references of the entries FindNext would go to next, as far as they are on the current entry's
    // leaf and the tree is unchanged, up to out's size (a hint of what comes: not checked against the
    // range); returns how many.
    [[nodiscard]] std::size_t PeekNext(std::span<TVDBIndexReference> out);
    // Drops the position and the range.
    void Reset() noexcept;
    // Record numbers in index order, 1-based (counted along the leaves): the current entry's, 0 without
    // one; SetRecNo positions on an entry by number (false, unpositioned, when there is none).
    [[nodiscard]] std::int64_t GetRecNo();
    [[nodiscard]] bool SetRecNo(std::int64_t recNo);
    // Estimated place of the current entry from 0 (first) to 1 (last), without counting entries; 0 without
    // one. For scroll bars.
    [[nodiscard]] double GetIndexPosition();

    [[nodiscard]] bool HasCurrent() const noexcept { return FHasCurrent; }
    [[nodiscard]] const std::vector<std::uint8_t>& Key() const noexcept { return FKey; }
    [[nodiscard]] const TVDBIndexReference& Reference() const noexcept { return FReference; }
    [[nodiscard]] const TVDBKeyPath& KeyPath() const noexcept { return FPath; }

private:
    [[nodiscard]] bool Move(bool forward);
    [[nodiscard]] bool Restore(bool forward);
    [[nodiscard]] bool Take();
    [[nodiscard]] bool Meets(const TVDBBTreeBound& bound) const;
    [[nodiscard]] bool InRange() const;

    TVDBBTreeIndex& LIndex;
    TVDBKeyPath FPath;
    std::uint64_t FChangeCount = 0;
    std::int64_t FCrossings = 0;
    bool FLastForward = true;
    bool FHasCurrent = false;
    std::vector<std::uint8_t> FKey;
    std::vector<std::uint8_t> FPreviousKey;
    TVDBIndexReference FReference{};
    bool FHasRange = false;
    bool FForward = true;
    TVDBBTreeBound FStart;
    TVDBBTreeBound FEnd;
};
