// An ordered scan over one index of a disk table, between two key bounds, yielding record IDs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/sql/VDBVariant.h"
#include "engine/storage/VDBBTreeCursor.h"
#include "engine/storage/VDBTableList.h"

class TVDBDiskTableData;
class TVDBDiskTableIndex;

// One end of an index range: values for the leading key columns, in column order (fewer than the index
// has columns bound only those). No values: this end is open. Values are converted to the columns'
// types; a value that does not survive the conversion unchanged (a fraction for an integer column, a
// text longer than its column) widens the bound to the columns before it, so the range may hold more
// rows than asked, never fewer: the caller keeps its condition as a filter in that case.
struct TVDBIndexBound
{
    std::vector<TVDBVariant> Values;
    bool Inclusive = true;
};

// Low and High are in index order: for a descending column Low is the greater value. Forward scans
// run from Low to High, backward ones from High to Low. NULL sorts before every value.
struct TVDBIndexRange
{
    TVDBIndexBound Low;
    TVDBIndexBound High;
    bool Forward = true;
};

// Made by TVDBDiskTableData::OpenIndexScan. The table must outlive the scan. Rows changed while the scan
// runs (by this holder or by another holder's commit) are handled as the index cursor handles them: the
// scan goes on from the last entry it returned. A scan over an index that was deleted meanwhile raises
// "Index '%s' does not exist" (13142). One thread at a time.
class TVDBDiskIndexScan
{
public:
    TVDBDiskIndexScan(TVDBDiskTableData& table,
                      std::shared_ptr<TVDBDiskTableIndex> index,
                      TVDBBTreeBound start,
                      TVDBBTreeBound end,
                      bool forward,
                      std::int32_t sessionID,
                      bool exact = false);
    TVDBDiskIndexScan(TVDBDiskIndexScan&&) noexcept;
    ~TVDBDiskIndexScan();

    // The next row of the range in the scan's direction; nullopt once the range is exhausted.
    [[nodiscard]] std::optional<TVDBRecordID> Next();
    // The key values of the entry Next returned last (one per index column).
    [[nodiscard]] std::vector<TVDBVariant> CurrentKey() const;
    // Both bounds hold their values as asked (none was widened): every entry the scan returns lies in
    // the range of the TVDBIndexRange it was opened with.
    [[nodiscard]] bool Exact() const noexcept { return FExact; }

private:
    TVDBDiskTableData* LTable; // not owned
    std::shared_ptr<TVDBDiskTableIndex> FIndex;
    std::unique_ptr<TVDBBTreeCursor> FCursor;
    TVDBBTreeBound FStart;
    TVDBBTreeBound FEnd;
    bool FForward;
    bool FStarted = false;
    bool FDone = false;
    std::int32_t FSessionID;
    bool FExact;
};
