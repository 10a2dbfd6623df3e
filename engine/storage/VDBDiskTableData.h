// One disk table: creating, opening, renaming, emptying and dropping it, its definitions, sequences and
// page maps in its internal files, and its rows within committed changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/VDBBTree.h"
#include "engine/storage/VDBDiskIndexScan.h"
#include "engine/storage/VDBDiskRecordManager.h"
#include "engine/storage/VDBMetadata.h"
#include "engine/storage/VDBTableList.h"
#include "engine/storage/VDBTablePageMaps.h"

class TVDBCache;
class TVDBDiskPageManager;
class TVDBDiskTableIndex;
class TVDBInternalDBFile;
class TVDBTableListFile;
class TVDBTableLockManager;

// Current date-time as days since 30 December 1899 (local time).
[[nodiscard]] double VDBNow();

// An open table. Row changes collect in the session's running change of the database cache; Commit
// writes the most-updated data (sequences, page map) and commits the pages with new change counters,
// bit 0 of TableFailureFlags set in the state record while the pages are written. Cancel discards the
// change and reloads what it had altered in memory. One session changes a table at a time; the object
// is not thread-safe.
// Locks: an open table holds IS for its session. A change holds IRW from its first write to its commit
// or cancel (and the process's one running change), the commit takes RW; a read outside a change takes
// S for that read. A lock that cannot be had within the database's lock wait raises and changes nothing.
//
// Indexes: every index of the definitions is a B-tree whose root page is stored in its definition; the
// roots are made with the table or the index and built over the rows there are. Row changes keep every
// index in step inside the same running change, so Commit and Cancel cover rows and indexes together.
// Uniqueness is checked before anything is stored: a row whose key a primary index already holds raises
// "Primary Key constraint '%s' violated. Duplicate found." (30319), for a unique index "Constraint
// unique '%s' violated. Duplicate found." (30320), with the index name, and nothing changes. Key parts
// are compared as the values layer compares values (same collation), NULL first.
class TVDBDiskTableData
{
public:
    // Creates a table and commits it. An existing table of that name is emptied and redefined in place.
    // Definitions get fresh object IDs; autoincrement fields get their sequences.
    static void CreateTable(TVDBDiskPageManager& pages,
                            TVDBTableListFile& catalog,
                            std::int32_t sessionID,
                            std::u16string_view name,
                            TVDBTableMetaData definitions,
                            std::u16string_view comment = {});
    // Frees every page of the table, its files and its state slot, and removes it from the catalog.
    static void DeleteTable(TVDBDiskPageManager& pages,
                            TVDBTableListFile& catalog,
                            std::int32_t sessionID,
                            std::u16string_view name);
    static void RenameTable(TVDBDiskPageManager& pages,
                            TVDBTableListFile& catalog,
                            std::int32_t sessionID,
                            std::u16string_view oldName,
                            std::u16string_view newName);

    // Opens the table (40003 when it does not exist).
    TVDBDiskTableData(TVDBDiskPageManager& pages,
                      TVDBTableListFile& catalog,
                      std::u16string_view name,
                      std::int32_t sessionID);
    ~TVDBDiskTableData();
    TVDBDiskTableData(const TVDBDiskTableData&) = delete;
    TVDBDiskTableData& operator=(const TVDBDiskTableData&) = delete;

    // A memory record with every field null, then the defaults.
    [[nodiscard]] std::vector<std::uint8_t> NewRecord() const;
    // Fills null autoincrement fields from their sequences, checks uniqueness, then stores the record and
    // its index entries. A refused row leaves rows, indexes and sequences as they were.
    [[nodiscard]] TVDBRecordID InsertRecord(std::span<std::uint8_t> record, std::int32_t sessionID);
    // Checks uniqueness of the changed keys, rewrites the row and moves its index entries.
    // stored (when given): the record's bytes as ReadRecord gave them in this change, for the old keys.
    void UpdateRecord(std::span<std::uint8_t> record,
                      const TVDBRecordID& recordID,
                      std::int32_t sessionID,
                      std::span<const std::uint8_t> stored = {});
    // Writes values into fields stored in the row itself (VDBIsFixedDiskField) that no index holds: the
    // row is changed where it is, its value items and index entries stay. False, with nothing done, when
    // a field is of another kind or an index holds one (UpdateRecord is the way then). A value that fails
    // leaves the row as it was.
    [[nodiscard]] bool UpdateFixedFields(const TVDBRecordID& recordID,
                                         std::int32_t sessionID,
                                         std::span<const std::size_t> fields,
                                         std::span<const TVDBVariant> values);
    // Removes the row and its index entries. Takes the record's U lock for the delete (10583 while
    // another session edits the record).
    void DeleteRecord(const TVDBRecordID& recordID, std::int32_t sessionID);
    // Editing a record: IRW is tried as a test and given back at once (10552 while another session's
    // change holds the table), then the record's U lock is held until UnlockRecord (10583 while another
    // session edits the same record). A session edits one record at a time.
    void LockRecord(const TVDBRecordID& recordID, std::int32_t sessionID);
    void UnlockRecord(std::int32_t sessionID) noexcept;
    void ReadRecord(const TVDBRecordID& recordID, std::span<std::uint8_t> record, std::int32_t sessionID);
    // The next, prior or current row (Records().GetRecordBuffer) as a locked read.
    void GetRecordBuffer(TVDBNavigationInfo& info, std::int32_t sessionID);
    // Runs read as a locked read: under S for the read (nothing more within the object's own change),
    // after a refresh. Index scans read through it.
    void ReadLocked(std::int32_t sessionID, const std::function<void()>& read);
    // A read hold: S from BeginRead to the matching EndRead (nested pairs count), taken and the table
    // refreshed once, so that the locked reads between them take no lock of their own and see one state
    // of the table. Within the object's own change it takes nothing.
    void BeginRead(std::int32_t sessionID);
    void EndRead() noexcept;
    // Nonzero while nothing can change the table: within a read hold that took S, with no change of
    // this object running. Each such stretch has a number of its own (a change started within a hold
    // ends the stretch), so a reader that saw the same number before may trust what it read then.
    [[nodiscard]] std::uint64_t StableReadSerial() const noexcept
    {
        return FReadLocked && !FChanging ? FReadSerial : 0;
    }
    // Removes every row and every index entry (index roots stay).
    void EmptyTable(std::int32_t sessionID);
    // BLOB fields of a memory record.
    [[nodiscard]] TVDBCompressedBLOBStream
    OpenBLOB(std::span<const std::uint8_t> record, std::size_t fieldNo, std::int32_t sessionID);
    void
    WriteBLOB(std::span<std::uint8_t> record, std::size_t fieldNo, const TVDBCompressedBLOBStream& stream);
    // Releases the BLOB memory blocks a discarded memory record holds.
    void ReleaseRecord(std::span<std::uint8_t> record);

    // Definition changes, each committed at once with the definitions' change counter moved on.
    void RenameField(std::u16string_view oldName, std::u16string_view newName, std::int32_t sessionID);
    // Makes the index's root, enters every row in physical order and stores the definition with its root.
    // Duplicate keys in a primary or unique index raise 30319 / 30320 and the index is not added; so do a
    // column naming no field (20043) and a column type without an order (30047).
    void AddIndex(TVDBIndexDef index, std::int32_t sessionID);
    // Free the index pages with the definitions.
    void DeleteIndex(std::u16string_view name, std::int32_t sessionID);
    void DeleteAllIndexes(std::int32_t sessionID);

    // Starts the session's change of the table (IRW, the process's running change, refreshed data), or
    // checks that the running change is the session's (11943). The first write starts it; a caller that
    // reads before it writes (read, change, write back) starts it first, so that no other writer
    // commits the table in between.
    void BeginChange(std::int32_t sessionID);
    // Index access. An index is named case-insensitively ("Index '%s' does not exist", 13142). Key values
    // are given per index column in column order and converted to the column's type; NULL matches NULL.
    // Each call sees this holder's running change and other holders' commits, like ReadRecord.
    //
    // The first row in index order whose key equals key (one value per column, else 20078); nullopt when
    // there is none, also when a value cannot be held by its column unchanged (a longer text, a fraction
    // for an integer).
    [[nodiscard]] std::optional<TVDBRecordID>
    FindKey(std::u16string_view indexName, const std::vector<TVDBVariant>& key, std::int32_t sessionID);
    // An ordered scan of the rows between the range's bounds (see TVDBIndexRange; a bound with more values
    // than the index has columns raises 20078).
    [[nodiscard]] TVDBDiskIndexScan
    OpenIndexScan(std::u16string_view indexName, const TVDBIndexRange& range, std::int32_t sessionID);
    // Entries of the index (its row count), counted along the leaf level.
    [[nodiscard]] std::int64_t GetIndexRecordCount(std::u16string_view indexName, std::int32_t sessionID);
    // Estimated rows in a range, from the positions of both ends in their pages (no counting).
    [[nodiscard]] std::int64_t GetApproxRangeRecordCount(std::u16string_view indexName,
                                                         const TVDBIndexRange& range,
                                                         std::int32_t sessionID);
    // Depth, pages, entries, distinct keys and used bytes, from a full walk of the tree (which also checks
    // it: a damaged tree raises its index error).
    [[nodiscard]] TVDBBTreeStatistics GetIndexStatistics(std::u16string_view indexName,
                                                         std::int32_t sessionID);
    // For checks: the index's key layout and root, and the key of every row (key, record ID) in physical
    // order.
    [[nodiscard]] const TVDBBTreeKeyRef& IndexKeyRef(std::u16string_view indexName);
    void ForEachRow(std::int32_t sessionID,
                    const std::function<void(std::span<const std::uint8_t>, const TVDBRecordID&)>& onRow);

    void Commit(std::int32_t sessionID, TVDBLastTableOperation operation = TVDBLastTableOperation::ltoCommit);
    // Re-reads definitions, sequences and page maps when another holder committed the table since they
    // were read (the state record's counters moved). Row operations call it while no change of theirs runs.
    void Refresh(std::int32_t sessionID);
    void Cancel(std::int32_t sessionID);

    [[nodiscard]] TVDBTableState LoadTableState();
    [[nodiscard]] const std::u16string& Name() const noexcept { return FName; }
    [[nodiscard]] const TVDBTableListItem& Item() const noexcept { return FItem; }
    [[nodiscard]] std::int32_t GetTableID() const noexcept { return FItem.TableID; }
    [[nodiscard]] std::size_t GetRecordSize() const noexcept { return FMeta.FieldDefs.GetDiskRecordSize(); }
    [[nodiscard]] const TVDBTableMetaData& MetaData() const noexcept { return FMeta; }
    // The definitions change counter that MetaData was read at.
    [[nodiscard]] std::uint8_t MetaDataState() const noexcept { return FState.TableMetaDataState; }
    // The data change counter as of the last refresh (or this object's last commit).
    [[nodiscard]] std::uint32_t DataState() const noexcept { return FState.TableState; }
    [[nodiscard]] const TVDBFieldDefs& FieldDefs() const noexcept { return FMeta.FieldDefs; }
    [[nodiscard]] const std::vector<TVDBSequenceDef>& Sequences() const noexcept { return FSequences; }
    [[nodiscard]] TVDBDiskRecordManager& Records() noexcept { return *FRecords; }
    [[nodiscard]] TVDBTablePageMapsManager& Maps() noexcept { return *FMaps; }
    [[nodiscard]] TVDBBLOBMemoryBlocks& Blobs() noexcept { return FBlobs; }
    // First pages of the table's three internal files and every page they hold (for checks).
    [[nodiscard]] std::vector<std::int32_t> FilePages() const;

private:
    // Opens the table while the caller holds the tables-list lock.
    TVDBDiskTableData(TVDBDiskPageManager& pages,
                      TVDBTableListFile& catalog,
                      std::u16string_view name,
                      std::int32_t sessionID,
                      bool locked);
    void Open(std::u16string_view name, std::int32_t sessionID);
    void OpenFiles(std::int32_t sessionID);
    // RW for the commit, waited for up to the lock wait.
    [[nodiscard]] bool LockForCommit(std::int32_t sessionID);
    // Raises 10826 when the table's commit lock cannot be had.
    void RaiseUnlessLockedForCommit(std::int32_t sessionID);
    // Releases what the change held.
    void EndChange() noexcept;
    [[noreturn]] void RaiseLockError(std::int32_t code, const char* mode, std::int32_t sessionID) const;
    // A read under S (nothing when the object's own change runs), after a refresh.
    template <typename TRead> void LockedRead(std::int32_t sessionID, TRead&& read);
    [[noreturn]] void RaiseRecordLockError(const TVDBRecordID& recordID, std::int32_t sessionID) const;
    // Holds a change of the definitions from the first check to the commit.
    class TDefinitionChange
    {
    public:
        TDefinitionChange(TVDBDiskTableData& table, std::int32_t sessionID);
        ~TDefinitionChange();
        TDefinitionChange(const TDefinitionChange&) = delete;
        TDefinitionChange& operator=(const TDefinitionChange&) = delete;

    private:
        TVDBDiskTableData& LTable;
    };
    // 10779 when a table of that name is open in the process.
    static void CheckNotInUse(TVDBTableListFile& catalog, std::u16string_view name);
    void LoadMetaData(std::int32_t sessionID);
    void LoadMostUpdatedData(std::int32_t sessionID);
    void SaveMostUpdatedData(std::int32_t sessionID);
    void Redefine(std::int32_t sessionID, TVDBTableMetaData definitions);
    // Writes the definitions and commits them under the next definitions counter; on failure the change
    // is cancelled and the stored definitions are read again.
    void SaveMetaData(std::int32_t sessionID, TVDBLastTableOperation operation);
    // Moves the definitions counter on and writes the definitions into the running change.
    void WriteMetaData(std::int32_t sessionID, TVDBLastTableOperation operation);
    // Index objects for the loaded definitions; ones that still describe their index are kept (their
    // scans go on), the others are marked dropped.
    void OpenIndexes();
    [[nodiscard]] std::shared_ptr<TVDBDiskTableIndex> FindIndex(std::u16string_view name);
    [[nodiscard]] std::shared_ptr<TVDBDiskTableIndex> PrepareIndex(std::u16string_view name,
                                                                   std::int32_t sessionID);
    // Makes each index's root in the running change and stores it in the definitions.
    void CreateIndexRoots(std::int32_t sessionID);
    void DropIndexTrees(std::int32_t sessionID);
    // Keys of a memory record for every index; raises 30319 / 30320 when a unique index holds one of them
    // already (for another row: oldKeys are the row's present keys on an update).
    [[nodiscard]] std::vector<std::vector<std::uint8_t>>
    IndexKeys(std::span<const std::uint8_t> record) const;
    // IndexKeys into keys (their buffers reused).
    void IndexKeys(std::span<const std::uint8_t> record, std::vector<std::vector<std::uint8_t>>& keys) const;
    void CheckUnique(const std::vector<std::vector<std::uint8_t>>& keys,
                     const std::vector<std::vector<std::uint8_t>>* oldKeys,
                     std::int32_t sessionID);
    [[nodiscard]] TVDBBTreeBound
    MakeBound(const TVDBDiskTableIndex& index, const TVDBIndexBound& bound, bool low) const;
    friend class TVDBDiskIndexScan;

    TVDBDiskPageManager& LPages;
    TVDBTableListFile& LCatalog;
    TVDBCache& LCache;
    std::u16string FName;
    TVDBTableListItem FItem;
    TVDBTableState FState;
    TVDBTableMetaData FMeta;
    std::vector<TVDBSequenceDef> FSequences;
    std::unique_ptr<TVDBInternalDBFile> FMetaFile;
    std::unique_ptr<TVDBInternalDBFile> FMostUpdatedFile;
    std::unique_ptr<TVDBTablePageMapsManager> FMaps;
    std::unique_ptr<TVDBDiskRecordManager> FRecords;
    TVDBBLOBMemoryBlocks FBlobs;
    std::vector<std::shared_ptr<TVDBDiskTableIndex>> FIndexes; // in definition order
    // InsertRecord's keys and places, kept from row to row for their buffers.
    std::vector<std::vector<std::uint8_t>> FInsertKeys;
    std::vector<TVDBBTreeInsertPlace> FInsertPlaces;
    bool FChanging = false; // a change of this table runs (since the first row operation after a commit)
    std::shared_ptr<TVDBTableLockManager> FLocks; // shared by the table's objects in this process
    std::int32_t FOpenSession = -1;               // holds IS while the object lives
    std::int32_t FChangeSession = -1;             // holds IRW and the running change while FChanging
    int FReadHolds = 0;                           // nested BeginRead calls
    std::int32_t FReadSession = -1;               // holds S while FReadLocked
    bool FReadLocked = false;
    std::uint64_t FReadSerial = 0; // moves on at each read hold that locks and at each change's start
};

// Native error codes of the table data.
inline constexpr std::int32_t kErrNoFields = 10025;
inline constexpr std::int32_t kErrLockTables = 10616;
inline constexpr std::int32_t kErrTableInUse = 10779;
inline constexpr std::int32_t kErrFieldNotFound = 13141;
inline constexpr std::int32_t kErrIndexNotFound = 13142;
inline constexpr std::int32_t kErrObjectNameInUse = 13143;
inline constexpr std::int32_t kErrChangeRunning = 13144;
inline constexpr std::int32_t kErrLockTableOpen = 10800;
inline constexpr std::int32_t kErrNotExclusive = 11891;
inline constexpr std::int32_t kErrLockTableRead = 11897;
inline constexpr std::int32_t kErrLockTableWrite = 11898;
inline constexpr std::int32_t kErrCommitLocked = 10826;
inline constexpr std::int32_t kErrOtherWriter = 11943;
inline constexpr std::int32_t kErrEditLockTable = 10552;
inline constexpr std::int32_t kErrEditLockRecord = 10583;
// Key violations; the SQL layer reports the same codes.
inline constexpr std::int32_t kErrPrimaryKeyViolation = 30319;
inline constexpr std::int32_t kErrUniqueKeyViolation = 30320;
