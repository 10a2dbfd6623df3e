// One index of an open disk table: its key layout from the table's fields and its B-tree over the cache.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/storage/VDBBTree.h"
#include "engine/storage/VDBCacheBTreePageStore.h"
#include "engine/storage/VDBMetadata.h"
#include "engine/storage/VDBTableList.h"

class TVDBCache;
class TVDBPageManager;

// Owned by the table data (shared with its index scans, which keep it alive while they run). The key
// layout, the page store and the tree live as long as this object. Dropped is set when the table no
// longer has the index; a scan over it then raises. One session's thread at a time, like the table.
class TVDBDiskTableIndex
{
public:
    // Builds the key layout: one part per column, with the column's descending and case flags. A column
    // naming no field raises "Cannot find index field '%s'" (20043); a field type without an order
    // (BLOB, memo, bytes) 30047; a key too long for two entries per page 20078.
    TVDBDiskTableIndex(const TVDBIndexDef& def,
                       const TVDBFieldDefs& fields,
                       TVDBCache& cache,
                       TVDBPageManager& pages,
                       std::uint32_t state);
    TVDBDiskTableIndex(const TVDBDiskTableIndex&) = delete;
    TVDBDiskTableIndex& operator=(const TVDBDiskTableIndex&) = delete;

    [[nodiscard]] const TVDBIndexDef& Def() const noexcept { return FDef; }
    [[nodiscard]] const TVDBBTreeKeyRef& KeyRef() const noexcept { return FKeyRef; }
    // The tree, its page store set to the session (reads and the session's running change).
    [[nodiscard]] TVDBBTreeIndex& Tree(std::int32_t sessionID) noexcept;
    // The change counter pages are read and written under; cursors find their entries again.
    void SetState(std::uint32_t state) noexcept;
    // Back to the root stored in the definition (after a cancelled change).
    void Reset() noexcept { FTree->Reset(FDef.FRootPageNo); }
    void SetStoredRoot(std::int32_t rootPageNo) noexcept { FDef.FRootPageNo = rootPageNo; }
    // Primary or unique: the table refuses a second row with an equal key.
    [[nodiscard]] bool Unique() const noexcept { return FDef.FUnique || FDef.FPrimary; }
    [[nodiscard]] bool Dropped() const noexcept { return FDropped; }
    void SetDropped() noexcept { FDropped = true; }
    // Same object ID, root and columns: the loaded definition still describes this index.
    [[nodiscard]] bool Describes(const TVDBIndexDef& def) const;

    [[nodiscard]] std::vector<std::uint8_t> BuildKey(std::span<const std::uint8_t> record) const
    {
        return FKeyRef.BuildKey(record);
    }
    void BuildKey(std::span<const std::uint8_t> record, std::vector<std::uint8_t>& key) const
    {
        FKeyRef.BuildKey(record, key);
    }
    [[nodiscard]] static TVDBIndexReference Reference(const TVDBRecordID& recordID) noexcept;
    [[nodiscard]] static TVDBRecordID RecordID(const TVDBIndexReference& reference) noexcept;

private:
    TVDBIndexDef FDef;
    TVDBBTreeKeyRef FKeyRef;
    TVDBCacheBTreePageStore FStore;
    std::unique_ptr<TVDBBTreeIndex> FTree; // refers to FStore and FKeyRef
    bool FDropped = false;
};
