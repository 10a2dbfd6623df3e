// Ordered navigation over a B-tree index.
#include "engine/storage/VDBBTreeCursor.h"

#include <optional>

#include "engine/sql/VDBExcept.h"

namespace {

using C = TVDBSearchCondition;
using D = TVDBBTreeIndex::TDescend;
using M = TVDBBTreeCursor::TMode;
using R = TVDBBTreeCursor::TResult;

// The descent that finds where a scan in the given direction begins under the condition, or none when
// the condition does not limit that end.
std::optional<D> DescentFor(C condition, bool forward)
{
    switch (condition) {
    case C::scNone:
        return std::nullopt;
    case C::scEqual:
        return forward ? D::LowerBound : D::UpperBound;
    case C::scGreater:
        return forward ? std::optional<D>(D::UpperBound) : std::nullopt;
    case C::scGreaterEqual:
        return forward ? std::optional<D>(D::LowerBound) : std::nullopt;
    case C::scLower:
        return forward ? std::nullopt : std::optional<D>(D::LowerBound);
    case C::scLowerEqual:
        return forward ? std::nullopt : std::optional<D>(D::UpperBound);
    }
    return std::nullopt;
}

} // namespace

void TVDBBTreeCursor::Reset() noexcept
{
    FPath.Clear();
    FHasCurrent = false;
    FHasRange = false;
    FCrossings = 0;
}

bool TVDBBTreeCursor::Take()
{
    LIndex.ReadEntry(FPath, FKey, FReference);
    FChangeCount = LIndex.ChangeCount();
    FHasCurrent = true;
    return true;
}

bool TVDBBTreeCursor::Meets(const TVDBBTreeBound& bound) const
{
    if (bound.Condition == C::scNone) {
        return true;
    }
    const int order = LIndex.KeyRef().CompareKeys(FKey, bound.Key, bound.PartCount);
    switch (bound.Condition) {
    case C::scEqual:
        return order == 0;
    case C::scLower:
        return order < 0;
    case C::scGreater:
        return order > 0;
    case C::scLowerEqual:
        return order <= 0;
    case C::scGreaterEqual:
        return order >= 0;
    case C::scNone:
        break;
    }
    return true;
}

bool TVDBBTreeCursor::InRange() const
{
    return !FHasRange || (Meets(FStart) && Meets(FEnd));
}

// Brings the key path back to the current entry after the tree changed; false when the entry is gone,
// with the path left where the step in the given direction has to start.
bool TVDBBTreeCursor::Restore(bool forward)
{
    if (FChangeCount == LIndex.ChangeCount() && !FPath.Empty()) {
        return true;
    }
    if (LIndex.RootPageNo() != kBTreeNoPage && LIndex.FindEntry(FPath, FKey, FReference)) {
        FChangeCount = LIndex.ChangeCount();
        return true;
    }
    FPath.Clear();
    if (LIndex.RootPageNo() != kBTreeNoPage) {
        LIndex.Descend(FPath, forward ? D::LowerBound : D::UpperBound, FKey, 0);
    }
    return false;
}

bool TVDBBTreeCursor::Move(bool forward)
{
    if (LIndex.RootPageNo() == kBTreeNoPage) {
        FHasCurrent = false;
        return false;
    }
    const TVDBBTreeIndex::TOperation op(LIndex);
    // Leaves entered count per run in one direction: a sound tree has fewer than it has pages.
    if (forward != FLastForward) {
        FCrossings = 0;
        FLastForward = forward;
    }
    bool moved = false;
    if (Restore(forward)) {
        moved = LIndex.Step(FPath, forward, FCrossings);
    } else {
        // The entry has gone: the position after it (forward) or before it (backward).
        moved = LIndex.Settle(FPath, forward, FCrossings);
    }
    if (!moved) {
        FHasCurrent = false;
        return false;
    }
    // Keys come in order; anything else is a damaged page.
    FPreviousKey.swap(FKey);
    (void)Take();
    const int order = LIndex.KeyRef().CompareKeys(FKey, FPreviousKey);
    if (forward ? order < 0 : order > 0) {
        FHasCurrent = false;
        VDBRaise(kErrBTreeInvalidPosition, kMsgBTreeInvalidPosition);
    }
    return true;
}

TVDBBTreeCursor::TResult TVDBBTreeCursor::GetRecord(TMode mode)
{
    switch (mode) {
    case M::grmCurrent:
        VDBRaise(kErrBTreeGrmCurrent, "Invalid get record mode for index: grmCurrent");
    case M::grmFirst:
    case M::grmLast: {
        const bool forward = mode == M::grmFirst;
        if (FHasRange) {
            // Both bounds hold for every entry of a range, so either may start the scan.
            const TVDBBTreeBound start = FStart;
            const TVDBBTreeBound end = FEnd;
            const bool found =
                forward == FForward ? FindRecord(start, end, forward) : FindRecord(end, start, forward);
            return found ? R::grrOK : (forward ? R::grrEOF : R::grrBOF);
        }
        FHasCurrent = false;
        FCrossings = 0;
        if (LIndex.RootPageNo() == kBTreeNoPage) {
            return forward ? R::grrEOF : R::grrBOF;
        }
        const TVDBBTreeIndex::TOperation op(LIndex);
        LIndex.Descend(FPath, forward ? D::First : D::Last, {}, 0);
        if (!LIndex.Settle(FPath, forward, FCrossings)) {
            return forward ? R::grrEOF : R::grrBOF;
        }
        (void)Take();
        return R::grrOK;
    }
    case M::grmNext:
    case M::grmPrior: {
        const bool forward = mode == M::grmNext;
        if (!FHasCurrent && FPath.Empty()) {
            return GetRecord(forward ? M::grmFirst : M::grmLast);
        }
        if (!FHasCurrent) {
            return forward ? R::grrEOF : R::grrBOF;
        }
        if (!Move(forward) || !InRange()) {
            FHasCurrent = false;
            return forward ? R::grrEOF : R::grrBOF;
        }
        return R::grrOK;
    }
    }
    return R::grrEOF;
}

bool TVDBBTreeCursor::FindRecord(const TVDBBTreeBound& start, const TVDBBTreeBound& end, bool goForward)
{
    Reset();
    FHasRange = true;
    FForward = goForward;
    FStart = start;
    FEnd = end;
    if (LIndex.RootPageNo() == kBTreeNoPage) {
        return false;
    }
    const auto& keyRef = LIndex.KeyRef();
    for (const TVDBBTreeBound* b : {&FStart, &FEnd}) {
        if (b->Condition != C::scNone && b->Key.size() != keyRef.KeySize()) {
            VDBRaise(kErrBTreeInvalidParams, kMsgBTreeInvalidParams);
        }
    }
    const TVDBBTreeIndex::TOperation op(LIndex);
    // The scan begins at the first entry past the bound that limits the scan's beginning: the start bound
    // when it does, else the end bound, else the first (last) entry.
    const TVDBBTreeBound* from = &FStart;
    std::optional<D> mode = DescentFor(FStart.Condition, goForward);
    if (!mode) {
        from = &FEnd;
        mode = DescentFor(FEnd.Condition, goForward);
    }
    LIndex.Descend(FPath, mode.value_or(goForward ? D::First : D::Last), from->Key, from->PartCount);
    if (!LIndex.Settle(FPath, goForward, FCrossings)) {
        return false;
    }
    (void)Take();
    if (!InRange()) {
        FHasCurrent = false;
        return false;
    }
    return true;
}

bool TVDBBTreeCursor::FindNext()
{
    if (!FHasRange || !FHasCurrent) {
        return false;
    }
    // The entries come in the range's direction, each at or past the one before (Move sees to it, also
    // across a change of the tree): a bound behind the scan that the first entry met holds for the rest.
    const auto holds = [&](const TVDBBTreeBound& bound) {
        return (FForward ? bound.Condition == C::scGreater || bound.Condition == C::scGreaterEqual
                         : bound.Condition == C::scLower || bound.Condition == C::scLowerEqual) ||
               Meets(bound);
    };
    if (!Move(FForward) || !holds(FStart) || !holds(FEnd)) {
        FHasCurrent = false;
        return false;
    }
    return true;
}

std::size_t TVDBBTreeCursor::PeekNext(std::span<TVDBIndexReference> out)
{
    if (!FHasRange || !FHasCurrent || FPath.Empty() || FChangeCount != LIndex.ChangeCount()) {
        return 0;
    }
    const std::int32_t step = FForward ? 1 : -1;
    return LIndex.LeafReferences(FPath, FPath.Leaf().EntryNo + step, step, out);
}

std::int64_t TVDBBTreeCursor::GetRecNo()
{
    if (!FHasCurrent) {
        return 0;
    }
    const TVDBBTreeIndex::TOperation op(LIndex);
    if (!Restore(true)) {
        FHasCurrent = false;
        return 0;
    }
    return LIndex.RecNoOf(FPath);
}

bool TVDBBTreeCursor::SetRecNo(std::int64_t recNo)
{
    Reset();
    const TVDBBTreeIndex::TOperation op(LIndex);
    if (!LIndex.SeekRecNo(FPath, recNo)) {
        FPath.Clear();
        return false;
    }
    return Take();
}

double TVDBBTreeCursor::GetIndexPosition()
{
    if (!FHasCurrent) {
        return 0;
    }
    const TVDBBTreeIndex::TOperation op(LIndex);
    if (!Restore(true)) {
        FHasCurrent = false;
        return 0;
    }
    double total = 0;
    return TVDBBTreeIndex::PathFraction(FPath, total);
}
