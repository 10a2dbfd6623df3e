// Ordered scans over one index of a disk table.
#include "engine/storage/VDBDiskIndexScan.h"

#include <array>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBDiskTableData.h"
#include "engine/storage/VDBDiskTableIndex.h"

TVDBDiskIndexScan::TVDBDiskIndexScan(TVDBDiskTableData& table,
                                     std::shared_ptr<TVDBDiskTableIndex> index,
                                     TVDBBTreeBound start,
                                     TVDBBTreeBound end,
                                     bool forward,
                                     std::int32_t sessionID,
                                     bool exact)
    : LTable(&table), FIndex(std::move(index)), FStart(std::move(start)), FEnd(std::move(end)),
      FForward(forward), FSessionID(sessionID), FExact(exact)
{
    FCursor = std::make_unique<TVDBBTreeCursor>(FIndex->Tree(sessionID));
}

TVDBDiskIndexScan::TVDBDiskIndexScan(TVDBDiskIndexScan&&) noexcept = default;
TVDBDiskIndexScan::~TVDBDiskIndexScan() = default;

std::optional<TVDBRecordID> TVDBDiskIndexScan::Next()
{
    if (FDone) {
        return std::nullopt;
    }
    std::optional<TVDBRecordID> result;
    LTable->ReadLocked(FSessionID, [&] { // under S: no commit writes the tree meanwhile
        if (FIndex->Dropped()) {
            VDBRaise(kErrIndexNotFound, "Index '%s' does not exist", {VDBNameText(FIndex->Def().FName)});
        }
        (void)FIndex->Tree(FSessionID);
        const bool found = FStarted ? FCursor->FindNext() : FCursor->FindRecord(FStart, FEnd, FForward);
        FStarted = true;
        if (!found) {
            FDone = true;
            return;
        }
        result = TVDBDiskTableIndex::RecordID(FCursor->Reference());
        // The rows after this one are usually read next: the next one's bytes travel while this one is
        // used, and the page of the one after it is looked up in the cache.
        // Only a hint: a leaf that cannot be read now raises at the step that needs it.
        std::array<TVDBIndexReference, 2> next{};
        std::size_t ahead = 0;
        try {
            ahead = FCursor->PeekNext(next);
        } catch (const EVDBException&) {
            ahead = 0;
        }
        for (std::size_t i = 0; i < ahead; ++i) {
            LTable->Records().PrefetchRow(TVDBDiskTableIndex::RecordID(next[i]), i > 0);
        }
    });
    return result;
}

std::vector<TVDBVariant> TVDBDiskIndexScan::CurrentKey() const
{
    std::vector<TVDBVariant> values;
    if (!FCursor->HasCurrent()) {
        return values;
    }
    const TVDBBTreeKeyRef& keyRef = FIndex->KeyRef();
    for (std::size_t i = 0; i < keyRef.Parts().size(); ++i) {
        values.push_back(keyRef.GetPartValue(FCursor->Key(), i));
    }
    return values;
}
