// Disk tables: creation, opening, dropping and renaming, their internal files and committed changes.
#include "engine/storage/VDBDiskTableData.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <random>
#include <thread>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBCache.h"
#include "engine/storage/VDBDiskEngine.h"
#include "engine/storage/VDBDiskTableIndex.h"
#include "engine/storage/VDBInternalDBFile.h"
#include "engine/storage/VDBTableListFile.h"
#include "engine/storage/VDBTableLockFile.h"
#include "engine/storage/VDBTableLockManager.h"
#include "engine/storage/VDBTableLocks.h"

namespace {

// Raised by PrepareDefinitions for a field whose name is empty or taken by another field of the
// same set.
constexpr std::int32_t kErrInvalidTableDefinition = 13140;

// Object IDs of fields, indexes, constraints and sequences: one counter for the process, from 1.
std::atomic<std::int32_t> GObjectIDs{0};

// The prefix increment returns the new value, so the first ID is 1, and the atomic counter gives
// concurrent callers different IDs.
std::int32_t NextObjectID() noexcept
{
    return ++GObjectIDs;
}

// Mixes two draws: the first moves up one bit and loses its top bit, so bit 0 of the result comes
// from the second draw alone. Draws of 3 and 1 give 6 ^ 1 = 7.
std::uint32_t RandomU32()
{
    std::random_device device;
    return (static_cast<std::uint32_t>(device()) << 1) ^ static_cast<std::uint32_t>(device());
}

// Checks a new definition set and gives it fresh object IDs.
void PrepareDefinitions(TVDBTableMetaData& meta)
{
    if (meta.FieldDefs.Count() == 0) {
        VDBRaise(kErrNoFields, "Error creating table - no fields were specified");
    }
    // The IDs are set on a copy of the list, from which the definition set is built anew after the
    // loop.
    std::vector<TVDBFieldDef> fields = meta.FieldDefs.Defs();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        TVDBFieldDef& def = fields[i];
        // Looking a name up must lead back to the field's own position. When two fields share a
        // name, the lookup yields one position, so at the other field it differs from i and the
        // set is refused.
        if (def.FName.empty() || meta.FieldDefs.GetFieldDefByName(def.FName) != i) {
            VDBRaise(kErrInvalidTableDefinition, "Error - invalid or duplicate field name '%s'",
                     {VDBNameText(def.FName)});
        }
        if (def.IsBLOB() && def.FBLOBBlockSize <= 0) {
            VDBRaise(kErrBLOBBlockSize, "BLOB block size should be > 0 for field %s",
                     {VDBNameText(def.FName)});
        }
        VDBCheckCompression(def.FBLOBCompressionAlgorithm, def.FBLOBCompressionMode);
        def.FObjectID = NextObjectID();
        // An auto-increment field takes a second ID, for its sequence. InsertRecord matches this
        // ID against the sequences' object IDs to find the counter that belongs to the field, so
        // it must not change apart from the sequence.
        if (def.IsAutoInc()) {
            def.FSequenceDefObjectId = NextObjectID();
        }
    }
    meta.FieldDefs = TVDBFieldDefs(std::move(fields));
    for (std::size_t i = 0; i < meta.IndexDefs.size(); ++i) {
        TVDBIndexDef& index = meta.IndexDefs[i];
        for (std::size_t j = 0; j < i; ++j) {
            if (index.FName.empty() || VDBSameName(meta.IndexDefs[j].FName, index.FName)) {
                VDBRaise(kErrObjectNameInUse, "Error - index name '%s' is invalid or in use",
                         {VDBNameText(index.FName)});
            }
        }
        index.FObjectID = NextObjectID();
        // Whatever root page the passed definition carried is discarded; MakeIndexRoots puts the
        // real one in before the metadata is encoded.
        index.FRootPageNo = kBTreeNoPage;
    }
    for (TVDBConstraintDef& constraint : meta.ConstraintDefs) {
        constraint.FObjectID = NextObjectID();
    }
}

// Gives one sequence per auto-increment field, in field order. The fields must already have their
// object IDs, since the sequence is built from the definition.
std::vector<TVDBSequenceDef> MakeSequences(const TVDBFieldDefs& defs, std::u16string_view tableName)
{
    std::vector<TVDBSequenceDef> sequences;
    for (const TVDBFieldDef& def : defs.Defs()) {
        if (def.IsAutoInc()) {
            sequences.push_back(TVDBSequenceDef::ForField(def, tableName));
        }
    }
    return sequences;
}

// Makes the root of every index of a new definition set in the running change of cache.
void MakeIndexRoots(TVDBTableMetaData& meta,
                    TVDBCache& cache,
                    TVDBPageManager& pages,
                    std::int32_t sessionID,
                    std::uint32_t state)
{
    // The root page number is written back into the definition, which is why callers run this
    // before they encode the metadata: a definition encoded earlier would be stored without its
    // root.
    for (TVDBIndexDef& def : meta.IndexDefs) {
        TVDBDiskTableIndex index(def, meta.FieldDefs, cache, pages, state);
        def.FRootPageNo = index.Tree(sessionID).CreateRoot();
    }
}

// Primary keys and other unique indexes share the same check in the tree but are reported with
// different codes; FPrimary decides which. Control does not come back to the caller.
[[noreturn]] void RaiseKeyViolation(const TVDBIndexDef& def)
{
    if (def.FPrimary) {
        VDBRaise(kErrPrimaryKeyViolation, "Primary Key constraint '%s' violated. Duplicate found.",
                 {VDBNameText(def.FName)});
    }
    VDBRaise(kErrUniqueKeyViolation, "Constraint unique '%s' violated. Duplicate found.",
             {VDBNameText(def.FName)});
}

// The counters start at random values, the metadata counter with the low 8 bits of its draw.
// Refresh compares counters for inequality and not for order, so no particular starting value is
// needed.
TVDBTableState NewTableState()
{
    TVDBTableState state;
    state.TableState = RandomU32();
    state.TableMetaDataState = static_cast<std::uint8_t>(RandomU32());
    state.LastTableOperation = static_cast<std::uint8_t>(TVDBLastTableOperation::ltoCreateTable);
    state.LastModificationDate = VDBNow();
    return state;
}

} // namespace

// Returns local time as days since 30 December 1899, with the time of day as the fraction. At noon
// UTC on 1 January 1970, one hour east of UTC, the sum is 0.5 + 3600 / 86400 + 25569, about
// 25569.5417.
double VDBNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    // The broken-down local time is needed for tm_gmtoff alone, the offset in seconds east of UTC
    // that applies at this moment, daylight saving included.
    localtime_r(&seconds, &local);
    const double utcDays = std::chrono::duration<double>(now.time_since_epoch()).count() / 86400.0;
    return utcDays + static_cast<double>(local.tm_gmtoff) / 86400.0 + 25569.0; // 25569: 1 January 1970
}

// Makes a new table or, if the name exists, gives the existing table the new definitions and drops
// its rows. A new table's internal files are written first, because the catalog item must hold
// their start pages, and the catalog entry follows in the same cache change.
void TVDBDiskTableData::CreateTable(TVDBDiskPageManager& pages,
                                    TVDBTableListFile& catalog,
                                    std::int32_t sessionID,
                                    std::u16string_view name,
                                    TVDBTableMetaData definitions,
                                    std::u16string_view comment)
{
    // The checks come before the list lock and before a page is touched, so a refused definition
    // set leaves nothing to undo.
    PrepareDefinitions(definitions);
    (void)TVDBRowLayout::Make(definitions.FieldDefs.GetDiskRecordSize(), pages.PageDataSize());
    TVDBCache& cache = pages.Cache();
    // Held to the end of the call. The catalog is loaded after the lock is taken, so the name
    // lookup and the new table ID rest on a list that other holders of this lock cannot change
    // meanwhile.
    const TVDBTablesListLock lock(pages, kErrLockTables);
    catalog.Load(sessionID);
    CheckNotInUse(catalog, name);
    if (catalog.TableExists(name)) {
        // This constructor does not take the list lock, which this method already holds. The guard
        // declared next is destroyed before the table, so X is given back while the table's lock
        // manager pointer is still there.
        TVDBDiskTableData table(pages, catalog, name, sessionID, true);
        const TVDBTableLockGuard exclusive(*table.FLocks, sessionID, TVDBLockType::ltX);
        if (!exclusive.Locked()) {
            VDBRaise(kErrNotExclusive, "Error - table '%s' is not opened in exclusive mode",
                     {VDBNameText(name)});
        }
        table.Redefine(sessionID, std::move(definitions));
        return;
    }
    const double version = pages.DBHeader().Version;
    const TVDBTableState state = NewTableState();
    TVDBTableListItem item;
    item.TableID = catalog.GetNewTableID();
    item.CreationDate = VDBNow();
    try {
        // The roots must exist before the definitions are encoded a few lines below, since the
        // encoded metadata carries their page numbers.
        MakeIndexRoots(definitions, cache, pages, sessionID, state.TableState);
        TVDBInternalDBFile meta(pages, &cache, false, false, item.TableID, kPageTypeTableMetaData);
        meta.CreateFile(0, sessionID, state.TableMetaDataState, TVDBDBStateType::dbstTableMetaData);
        meta.DataStream() = definitions.Encode(version);
        meta.WriteFile(sessionID, TVDBDBStateType::dbstTableMetaData, state.TableMetaDataState);
        item.MetaDataFilePageNo = meta.StartPageNo();

        TVDBMostUpdatedData most;
        most.Sequences = MakeSequences(definitions.FieldDefs, name);
        // A new table has no pages yet, but its page maps still need a valid stored form:
        // LoadMostUpdatedData reads them back on the first open.
        TVDBTablePageMapsManager emptyMaps(pages, cache, item.TableID);
        emptyMaps.SaveFileToStream(most.PageMap);
        TVDBInternalDBFile mostFile(pages, &cache, false, false, item.TableID, kPageTypeMostUpdatedData);
        mostFile.CreateFile(0, sessionID, state.TableState, TVDBDBStateType::dbstTableMostUpdatedData);
        mostFile.DataStream() = most.Encode();
        mostFile.WriteFile(sessionID, TVDBDBStateType::dbstTableMostUpdatedData, state.TableState);
        item.MostUpdatedDataFilePageNo = mostFile.StartPageNo();

        // The lock file is sized by the session limit in the database header, with room for at
        // least one session if the header says 0.
        item.LockFilePageNo = TVDBTableLockFile::CreateFile(
            pages, item.TableID, std::max<std::uint32_t>(pages.DBHeader().MaxSessionCount, 1));

        catalog.CreateTable(item, state, comment, name, sessionID);
        // The cache's running change is applied first, then the page manager commits its writes.
        // An exception before that point cancels the cache's change, so the catalog entry and the
        // files go together.
        cache.ApplyChanges(state.TableState, TVDBDBStateType::dbstTableMetaData, state.TableMetaDataState);
        pages.CommitWrites();
    } catch (const EVDBException&) {
        cache.CancelChanges();
        throw;
    }
}

// Opens the table under X, frees its trees, rows and internal files through the cache, then
// removes the catalog entry in the same cache change. The lock file has to come last, because the
// table's own locks work until the table object is destroyed.
void TVDBDiskTableData::DeleteTable(TVDBDiskPageManager& pages,
                                    TVDBTableListFile& catalog,
                                    std::int32_t sessionID,
                                    std::u16string_view name)
{
    TVDBCache& cache = pages.Cache();
    const TVDBTablesListLock lock(pages, kErrLockTables);
    catalog.Load(sessionID);
    CheckNotInUse(catalog, name);
    // Both values are copied out of the table object, which is gone by the time the lock file is
    // freed.
    std::int32_t lockFilePage = -1;
    std::int32_t tableID = -1;
    try {
        {
            // The inner block ends the table object, and with it the X and IS locks, before the
            // catalog entry goes. No one can open the table in between through the public
            // constructor, which needs the list lock held here.
            TVDBDiskTableData table(pages, catalog, name, sessionID, true);
            const TVDBTableLockGuard exclusive(*table.FLocks, sessionID, TVDBLockType::ltX);
            if (!exclusive.Locked()) {
                VDBRaise(kErrNotExclusive, "Error - table '%s' is not opened in exclusive mode",
                         {VDBNameText(name)});
            }
            // Trees and rows are freed while the definitions and page maps that lead to their
            // pages are still loaded; the files holding those follow.
            table.DropIndexTrees(sessionID);
            table.FRecords->Empty(sessionID);
            table.FMetaFile->DeleteFile(sessionID, TVDBDBStateType::dbstTableMetaData, 0);
            table.FMostUpdatedFile->DeleteFile(sessionID, TVDBDBStateType::dbstTableMostUpdatedData, 0);
            lockFilePage = table.FItem.LockFilePageNo;
            tableID = table.FItem.TableID;
        }
        catalog.DeleteTable(name, sessionID);
        cache.ApplyChanges(0, TVDBDBStateType::dbstNone, 0);
    } catch (const EVDBException&) {
        cache.CancelChanges();
        throw;
    }
    // The lock file lives outside the cache: freed once the table is gone from the catalog.
    TVDBInternalDBFile lockFile(pages, nullptr, false, true, tableID, kPageTypeTableLockFile);
    // The file is opened from the saved start page, since the catalog item that named it no longer
    // exists.
    lockFile.OpenFile(lockFilePage);
    lockFile.DeleteFile(sessionID, TVDBDBStateType::dbstTableLockFile, 0);
    pages.CommitWrites();
}

// Changes the catalog and nothing in the table's own files, so no table object is opened. An open
// table is refused because it copied its name when it was opened and would go on using the old
// one.
void TVDBDiskTableData::RenameTable(TVDBDiskPageManager& pages,
                                    TVDBTableListFile& catalog,
                                    std::int32_t sessionID,
                                    std::u16string_view oldName,
                                    std::u16string_view newName)
{
    TVDBCache& cache = pages.Cache();
    const TVDBTablesListLock lock(pages, kErrLockTables);
    catalog.Load(sessionID);
    CheckNotInUse(catalog, oldName);
    try {
        catalog.RenameTable(oldName, newName, sessionID);
        cache.ApplyChanges(0, TVDBDBStateType::dbstNone, 0);
        pages.CommitWrites();
    } catch (const EVDBException&) {
        cache.CancelChanges();
        throw;
    }
}

TVDBDiskTableData::TVDBDiskTableData(TVDBDiskPageManager& pages,
                                     TVDBTableListFile& catalog,
                                     std::u16string_view name,
                                     std::int32_t sessionID)
    : LPages(pages), LCatalog(catalog), LCache(pages.Cache())
{
    // Held until the constructor returns, so the table cannot be dropped or renamed between the
    // catalog lookup and the moment Open has its IS lock and has noted the table as open.
    const TVDBTablesListLock lock(pages, kErrLockTables);
    catalog.Load(sessionID);
    Open(name, sessionID);
}

// The bool merely selects this overload and its value is not read. The caller must hold the tables
// list lock and must have loaded the catalog.
TVDBDiskTableData::TVDBDiskTableData(TVDBDiskPageManager& pages,
                                     TVDBTableListFile& catalog,
                                     std::u16string_view name,
                                     std::int32_t sessionID,
                                     bool /*locked*/)
    : LPages(pages), LCatalog(catalog), LCache(pages.Cache())
{
    Open(name, sessionID);
}

TVDBDiskTableData::~TVDBDiskTableData()
{
    // A running change holds IRW and its place in the lock managers, so it has to end before the
    // IS lock of the open table is released below.
    if (FChanging) {
        try {
            Cancel(FChangeSession); // a change that was never committed goes with its table object
        } catch (const EVDBException&) {
            // No exception may leave a destructor. Cancel has normally ended the change before it
            // rethrows; a second EndChange then finds FChangeSession at -1 and does nothing but
            // clear the flag again.
            EndChange();
        }
    }
    if (FLocks) {
        FLocks->UnlockTable(FOpenSession, TVDBLockType::ltIS);
    }
    if (FItem.TableID != -1) {
        LCatalog.NoteClosed(FItem.TableID);
    }
}

void TVDBDiskTableData::RaiseLockError(std::int32_t code, const char* mode, std::int32_t sessionID) const
{
    VDBRaise(code,
             "Error - cannot lock table in '%s' mode, table name = '%s', FInMemory = %s, SessionID = %d",
             {mode, VDBNameText(FName), "False", sessionID});
}

// Starts a change for the session, or joins the one it already runs: the first row takes the locks
// and later rows of the same transaction return at once. On failure the locks taken so far are
// given back. On success the change runs until EndChange, reached through Commit, Cancel or a
// definition change.
void TVDBDiskTableData::BeginChange(std::int32_t sessionID)
{
    if (FChanging) {
        if (sessionID != FChangeSession) {
            VDBRaise(
                kErrOtherWriter,
                "Error in table '%s', inMemory = %s - another transaction already started table writing. "
                "FTransactionID = %d, SessionID = %d",
                {VDBNameText(FName), "False", FChangeSession, sessionID});
        }
        return;
    }
    if (!FLocks->LockTable(sessionID, TVDBLockType::ltIRW, true)) {
        RaiseLockError(kErrLockTableWrite, "IRW", sessionID);
    }
    // A second gate after the table lock, with the same wait limit. If it is not passed, the IRW
    // lock has to be returned here, because FChanging is not set yet and no later EndChange would
    // do it.
    TVDBChangeEntry entry(LPages.TableLocks(), sessionID, FLocks->GetMaxWaitLockTime());
    if (!entry.Entered()) {
        FLocks->FinishTransaction(sessionID);
        RaiseLockError(kErrLockTableWrite, "IRW", sessionID);
    }
    try {
        // Must run before FChanging is set, since Refresh returns at once during a change. Without
        // it the change would build on rows, page maps and sequences from before another session's
        // commit.
        Refresh(sessionID);
    } catch (const EVDBException&) {
        FLocks->FinishTransaction(sessionID);
        throw;
    }
    // From here on the entry outlives this method, and EndChange leaves it through LeaveChange.
    entry.Keep();
    FChanging = true;
    FChangeSession = sessionID;
    // Moves here and in BeginRead, in both cases after Refresh may have replaced the table's
    // loaded state.
    ++FReadSerial;
}

// Polls once a millisecond until the lock is granted or the wait limit is passed. At least one
// attempt is made, even with a limit of 0.
bool TVDBDiskTableData::LockForCommit(std::int32_t sessionID)
{
    const std::uint32_t maxWait = FLocks->GetMaxWaitLockTime();
    const std::uint32_t start = VDBTick32();
    while (!FLocks->TryToLockRWForCommit(sessionID)) {
        // Unsigned subtraction stays right when the tick counter wraps: from a start of 0xFFFFFFF0
        // to a tick of 0x10 the difference is 0x20, so 32 ticks have passed.
        if (VDBTick32() - start > maxWait) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Gives back what BeginChange took. The session ID doubles as the mark that something is held, so
// a repeated call, as after a failed Cancel, releases nothing twice.
void TVDBDiskTableData::EndChange() noexcept
{
    FChanging = false;
    if (FChangeSession != -1) {
        FLocks->FinishTransaction(FChangeSession);
        LPages.TableLocks().LeaveChange(FChangeSession);
        FChangeSession = -1;
        LPages.ChangeEnded();
    }
}

// Saving a definition applies the cache's whole running change, and a failure cancels all of it.
// Uncommitted rows would be committed or lost along with the definition, so they are refused up
// front.
TVDBDiskTableData::TDefinitionChange::TDefinitionChange(TVDBDiskTableData& table, std::int32_t sessionID)
    : LTable(table)
{
    if (table.FChanging) {
        VDBRaise(kErrChangeRunning, "Error - table '%s' has uncommitted changes", {VDBNameText(table.FName)});
    }
    table.BeginChange(sessionID);
}

TVDBDiskTableData::TDefinitionChange::~TDefinitionChange()
{
    // Runs on normal return and on exception alike, so the definition methods need no release code
    // of their own. If BeginChange threw in the constructor, this does not run, and BeginChange
    // has already returned its locks.
    LTable.EndChange();
}

// Relies on the catalog's notes from Open and the destructor. A name that is not in the catalog
// passes: CreateTable then makes the table, while for DeleteTable the following Open raises the
// error.
void TVDBDiskTableData::CheckNotInUse(TVDBTableListFile& catalog, std::u16string_view name)
{
    const auto item = catalog.GetTableItemIfExists(name);
    if (item && catalog.IsOpened(item->TableID)) {
        VDBRaise(kErrTableInUse, "Error - table '%s' is in use", {VDBNameText(name)});
    }
}

// Finds the table in the loaded catalog, takes the IS lock that lasts as long as the object, and
// loads the files under a short S lock. The caller must hold the tables list lock.
void TVDBDiskTableData::Open(std::u16string_view name, std::int32_t sessionID)
{
    const auto item = LCatalog.GetTableItemIfExists(name);
    if (!item) {
        VDBRaise(kErrTableNotFound, "Table '%s' does not exist", {VDBNameText(name)});
    }
    FItem = *item;
    // TableNames runs parallel to Items, so the position of the item with this table ID also gives
    // its name. FName thus has the spelling stored in the catalog, whatever spelling the caller
    // passed.
    const std::size_t index = static_cast<std::size_t>(
        std::find_if(LCatalog.Data().Items.begin(), LCatalog.Data().Items.end(),
                     [&](const TVDBTableListItem& i) { return i.TableID == FItem.TableID; }) -
        LCatalog.Data().Items.begin());
    FName = LCatalog.Data().TableNames.at(index);
    FLocks = LPages.TableLocks().Manager(FItem);
    if (!FLocks->LockTable(sessionID, TVDBLockType::ltIS, false)) {
        VDBRaise(kErrLockTableOpen,
                 "Error - cannot lock table in '%s' mode, table name = '%s', SessionID = %d",
                 {"IS", VDBNameText(FName), sessionID});
    }
    FOpenSession = sessionID;
    try {
        // Read under S: a commit of another session writes the state record before its pages.
        const TVDBTableLockGuard read(*FLocks, sessionID, TVDBLockType::ltS);
        if (!read.Locked()) {
            RaiseLockError(kErrLockTableRead, "S", sessionID);
        }
        OpenFiles(sessionID);
    } catch (const EVDBException&) {
        // When Open throws, the constructor fails and the destructor does not run, so the IS lock
        // has to be released here.
        FLocks->UnlockTable(sessionID, TVDBLockType::ltIS);
        throw;
    }
    // Noted last, so a failed open leaves no note behind; the destructor takes back exactly this
    // one.
    LCatalog.NoteOpened(FItem.TableID);
}

// The order follows what each step needs: the state gives the counters the files are read under,
// the metadata gives the record manager its fields, the maps must exist before the most updated
// data fills them, and the indexes are built from the loaded definitions and state.
void TVDBDiskTableData::OpenFiles(std::int32_t sessionID)
{
    FState = LCatalog.LoadTableState(FItem);
    FMetaFile = std::make_unique<TVDBInternalDBFile>(LPages, &LCache, false, false, FItem.TableID,
                                                     kPageTypeTableMetaData);
    FMostUpdatedFile = std::make_unique<TVDBInternalDBFile>(LPages, &LCache, false, false, FItem.TableID,
                                                            kPageTypeMostUpdatedData);
    FMetaFile->OpenFile(FItem.MetaDataFilePageNo);
    FMostUpdatedFile->OpenFile(FItem.MostUpdatedDataFilePageNo);
    LoadMetaData(sessionID);
    FMaps = std::make_unique<TVDBTablePageMapsManager>(LPages, LCache, FItem.TableID);
    FRecords = std::make_unique<TVDBDiskRecordManager>(FMeta.FieldDefs, LPages, LCache, *FMaps, FItem.TableID,
                                                       FName);
    FRecords->SetState(FState.TableState);
    LoadMostUpdatedData(sessionID);
    OpenIndexes();
}

void TVDBDiskTableData::LoadMetaData(std::int32_t sessionID)
{
    FMetaFile->ReadFile(sessionID, TVDBDBStateType::dbstTableMetaData, FState.TableMetaDataState);
    FMeta = TVDBTableMetaData::Decode(FMetaFile->DataStream(), LPages.DBHeader().Version);
}

// Replaces the page maps and sequences with the stored ones. FMaps must already exist and is
// refilled in place, so the record manager that was built on it keeps working.
void TVDBDiskTableData::LoadMostUpdatedData(std::int32_t sessionID)
{
    FMostUpdatedFile->ReadFile(sessionID, TVDBDBStateType::dbstTableMostUpdatedData, FState.TableState);
    TVDBMostUpdatedData most = TVDBMostUpdatedData::Decode(FMostUpdatedFile->DataStream());
    std::size_t offset = 0;
    FMaps->LoadFileFromStream(most.PageMap, offset);
    FSequences = std::move(most.Sequences);
}

// Writes to the cache's running change and commits nothing itself. In Commit it runs before the
// table counter moves; the new counter reaches the cache with ApplyChanges.
void TVDBDiskTableData::SaveMostUpdatedData(std::int32_t sessionID)
{
    TVDBMostUpdatedData most;
    most.Sequences = FSequences;
    FMaps->SaveFileToStream(most.PageMap);
    FMostUpdatedFile->DataStream() = most.Encode();
    FMostUpdatedFile->WriteFile(sessionID, TVDBDBStateType::dbstTableMostUpdatedData, FState.TableState);
}

// Turns the open table into an empty one with new definitions, under the same table ID and lock
// file. The caller must hold X. Old trees and rows are freed first, while the old definitions and
// record manager still describe them.
void TVDBDiskTableData::Redefine(std::int32_t sessionID, TVDBTableMetaData definitions)
{
    try {
        DropIndexTrees(sessionID);
        FRecords->Empty(sessionID);
        FMeta = std::move(definitions);
        FSequences = MakeSequences(FMeta.FieldDefs, FName);
        // The record manager is built from the field definitions, so it is replaced once FMeta
        // holds the new ones; the page maps, emptied with the rows, stay.
        FRecords = std::make_unique<TVDBDiskRecordManager>(FMeta.FieldDefs, LPages, LCache, *FMaps,
                                                           FItem.TableID, FName);
        const TVDBTableState fresh = NewTableState();
        // Four members are taken over one by one so that the others in FState keep their stored
        // values.
        FState.TableState = fresh.TableState;
        FState.TableMetaDataState = fresh.TableMetaDataState;
        FState.LastTableOperation = fresh.LastTableOperation;
        FState.LastModificationDate = fresh.LastModificationDate;
        FRecords->SetState(FState.TableState);
        // The roots come before OpenIndexes, so the index objects are made from definitions that
        // already name them, and before the metadata is encoded.
        MakeIndexRoots(FMeta, LCache, LPages, sessionID, FState.TableState);
        OpenIndexes();
        FMetaFile->DataStream() = FMeta.Encode(LPages.DBHeader().Version);
        FMetaFile->WriteFile(sessionID, TVDBDBStateType::dbstTableMetaData, FState.TableMetaDataState);
        SaveMostUpdatedData(sessionID);
        FItem.CreationDate = VDBNow();
        LCatalog.UpdateTableItem(FItem);
        LCatalog.Save(sessionID);
        LCache.ApplyChanges(FState.TableState, TVDBDBStateType::dbstTableMetaData, FState.TableMetaDataState);
        LCatalog.SaveTableState(FItem, FState);
        LPages.CommitWrites();
    } catch (const EVDBException&) {
        LCache.CancelChanges();
        throw;
    }
}

// Auto-increment values are not drawn here: InsertRecord does that for fields that are still null,
// so an abandoned buffer uses up no number.
std::vector<std::uint8_t> TVDBDiskTableData::NewRecord() const
{
    std::vector<std::uint8_t> record(FMeta.FieldDefs.GetMemoryRecordBufferSize());
    FMeta.FieldDefs.ApplyDefaultValuesToRecordBuffer(record);
    return record;
}

// Brings the loaded table up to date with commits of other sessions by comparing two stored
// counters with the loaded ones. The caller should hold S or IRW, or another commit could come
// between reading the state and reading the files it describes.
void TVDBDiskTableData::Refresh(std::int32_t sessionID)
{
    if (FChanging || FReadLocked) {
        return; // nobody else commits the table meanwhile
    }
    if (!LPages.Exclusive()) {
        LPages.DatabaseFile().RecoverHotJournal(); // a writer of another process may have stopped mid-commit
    }
    const TVDBTableState stored = LCatalog.LoadTableState(FItem);
    // The definitions changed, so the parts that depend on them are rebuilt in the order of
    // OpenFiles. FState is set first because the load methods read the files under its counters.
    if (stored.TableMetaDataState != FState.TableMetaDataState) {
        FState = stored;
        LoadMetaData(sessionID);
        FRecords = std::make_unique<TVDBDiskRecordManager>(FMeta.FieldDefs, LPages, LCache, *FMaps,
                                                           FItem.TableID, FName);
        FRecords->SetState(FState.TableState);
        LoadMostUpdatedData(sessionID);
        OpenIndexes();
    } else if (stored.TableState != FState.TableState) {
        // Rows changed but the definitions did not: page maps and sequences are read again, while
        // the record manager and index objects stay and just learn the new counter.
        FState = stored;
        FRecords->SetState(FState.TableState);
        LoadMostUpdatedData(sessionID);
        for (const auto& index : FIndexes) {
            index->SetState(FState.TableState);
        }
    }
}

// Fills auto-increment fields, checks the unique indexes, and only then writes the row and its
// index entries. A duplicate is thus found before a page changes, and a refused row needs no undo
// in the trees.
TVDBRecordID TVDBDiskTableData::InsertRecord(std::span<std::uint8_t> record, std::int32_t sessionID)
{
    // Remembers whether this row begins the change. If so, a refusal ends it again; otherwise the
    // earlier rows of the transaction stay pending.
    const bool started = !FChanging;
    BeginChange(sessionID);
    // Kept so that a refused row gives its numbers back: if the counter stood at 7 and the row
    // drew the next value, the counter stands at 7 again afterwards.
    const std::vector<TVDBSequenceDef> sequences = FSequences;
    const TVDBFieldDefs& defs = FMeta.FieldDefs;
    for (std::size_t i = 0; i < defs.Count(); ++i) {
        const TVDBFieldDef& def = defs.GetDef(i);
        // A value the caller supplied is kept and draws nothing from the sequence.
        if (!def.IsAutoInc() || !VDBIsFieldNull(record, i)) {
            continue;
        }
        for (TVDBSequenceDef& sequence : FSequences) {
            if (sequence.FObjectID == def.FSequenceDefObjectId) {
                TVDBVariant value;
                value.SetAsInt64(sequence.GetNextVal());
                VDBSetFieldValue(defs, record, i, value);
                break;
            }
        }
    }
    // Keys and places are members so that their buffers are reused from row to row.
    std::vector<std::vector<std::uint8_t>>& keys = FInsertKeys;
    // A unique index is checked by the descent that finds the place of the insert; the others have no
    // place (an empty path) and find theirs as they insert.
    std::vector<TVDBBTreeInsertPlace>& places = FInsertPlaces;
    places.resize(FIndexes.size());
    try {
        // The keys are built after the auto-increment values are in the record, as such a field
        // may be part of an index.
        IndexKeys(record, keys);
        for (std::size_t i = 0; i < FIndexes.size(); ++i) {
            TVDBDiskTableIndex& index = *FIndexes[i];
            places[i].Path.Clear();
            if (index.Unique() && !index.Tree(sessionID).PrepareInsert(keys[i], places[i])) {
                RaiseKeyViolation(index.Def());
            }
        }
    } catch (const EVDBException&) {
        FSequences = sequences;
        if (started) {
            EndChange(); // a refused row leaves no change running
        }
        throw;
    }
    FChanging = true;
    // The row goes first because the index entries refer to the record ID it receives.
    const TVDBRecordID recordID = FRecords->AddRecord(record, sessionID, FBlobs);
    const TVDBIndexReference ref = TVDBDiskTableIndex::Reference(recordID);
    for (std::size_t i = 0; i < FIndexes.size(); ++i) {
        // Every index has its own tree, so an insert into one does not move the place found in
        // another.
        FIndexes[i]->Tree(sessionID).Insert(places[i], keys[i], ref);
    }
    return recordID;
}

// Checks the new keys before it writes, as InsertRecord does, and touches just those indexes whose
// fields changed. With one index on A and one on B, an update of B leaves the keys of the first
// empty, and its tree is skipped in both the check and the write.
void TVDBDiskTableData::UpdateRecord(std::span<std::uint8_t> record,
                                     const TVDBRecordID& recordID,
                                     std::int32_t sessionID,
                                     std::span<const std::uint8_t> stored)
{
    const bool started = !FChanging;
    BeginChange(sessionID);
    std::vector<std::vector<std::uint8_t>> oldKeys;
    std::vector<std::vector<std::uint8_t>> newKeys;
    if (!FIndexes.empty()) {
        std::vector<std::uint8_t> old;
        try {
            // The old row is optional: a span of any other size than a memory record, such as an
            // empty one, means it has to be read here. The old keys are needed to find the entries
            // to replace.
            if (stored.size() != FMeta.FieldDefs.GetMemoryRecordBufferSize()) {
                old.resize(FMeta.FieldDefs.GetMemoryRecordBufferSize());
                FRecords->ReadRecord(recordID, old, sessionID);
                stored = old;
            }
            // An index whose fields keep their bytes keeps its entry: no keys, no check (empty keys).
            oldKeys.resize(FIndexes.size());
            newKeys.resize(FIndexes.size());
            for (std::size_t i = 0; i < FIndexes.size(); ++i) {
                if (!FIndexes[i]->KeyRef().SameFields(stored, record)) {
                    oldKeys[i] = FIndexes[i]->BuildKey(stored);
                    newKeys[i] = FIndexes[i]->BuildKey(record);
                }
            }
            CheckUnique(newKeys, &oldKeys, sessionID);
        } catch (const EVDBException&) {
            if (started) {
                EndChange(); // a refused row leaves no change running
            }
            throw;
        }
    }
    FChanging = true;
    FRecords->UpdateRecord(record, recordID, sessionID, FBlobs);
    const TVDBIndexReference ref = TVDBDiskTableIndex::Reference(recordID);
    for (std::size_t i = 0; i < FIndexes.size(); ++i) {
        if (!newKeys[i].empty()) {
            FIndexes[i]->Tree(sessionID).Update(oldKeys[i], newKeys[i], ref);
        }
    }
}

// A shortcut that changes fields in the stored row without a record buffer. It returns false, with
// nothing written, if a field is not of fixed disk form or belongs to an index; the row then has
// to go through UpdateRecord.
bool TVDBDiskTableData::UpdateFixedFields(const TVDBRecordID& recordID,
                                          std::int32_t sessionID,
                                          std::span<const std::size_t> fields,
                                          std::span<const TVDBVariant> values)
{
    const bool started = !FChanging;
    BeginChange(sessionID);
    // Tells whether some index has the field as a key part. Writing such a field here would leave
    // the index entry with the old key, as this method does not touch the trees.
    const auto held = [&](std::size_t no) {
        return std::any_of(FIndexes.begin(), FIndexes.end(), [&](const auto& index) {
            const std::vector<TVDBKeyPart>& parts = index->KeyRef().Parts();
            return std::any_of(parts.begin(), parts.end(),
                               [&](const TVDBKeyPart& p) { return p.FieldNo == no; });
        });
    };
    try {
        for (const std::size_t no : fields) {
            if (!VDBIsFixedDiskField(FMeta.FieldDefs.GetDef(no)) || held(no)) {
                if (started) {
                    // A change begun just for this call ends with it, so returning false leaves no
                    // lock behind.
                    EndChange();
                }
                return false;
            }
        }
        FRecords->UpdateFixedFields(recordID, sessionID, fields, values);
    } catch (const EVDBException&) {
        if (started) {
            EndChange(); // a refused row leaves no change running
        }
        throw;
    }
    return true;
}

// Takes the row's U lock for the length of the call, which fails if another session is editing it.
// The keys are built from the stored row before anything is removed, since without them the index
// entries could not be found.
void TVDBDiskTableData::DeleteRecord(const TVDBRecordID& recordID, std::int32_t sessionID)
{
    const TVDBTableLockGuard edit(*FLocks, sessionID, TVDBLockType::ltU, recordID);
    if (!edit.Locked()) {
        RaiseRecordLockError(recordID, sessionID);
    }
    BeginChange(sessionID);
    std::vector<std::vector<std::uint8_t>> keys;
    // Fields that sit at the same place in the stored row as in a memory record give their keys from
    // the stored row (no values read); others from the row read into a memory record.
    const bool fromStored = std::all_of(FIndexes.begin(), FIndexes.end(), [&](const auto& index) {
        const std::vector<TVDBKeyPart>& parts = index->KeyRef().Parts();
        return std::all_of(parts.begin(), parts.end(), [&](const TVDBKeyPart& p) {
            // One field that fails the test sends the whole row down the slower path: with disk
            // offset 8 and memory offset 8 it passes, with 8 and 12 the key builder would read the
            // wrong bytes of the stored row.
            const TVDBFieldDef& def = FMeta.FieldDefs.GetDef(p.FieldNo);
            return VDBIsFixedDiskField(def) && def.FDiskOffset == def.FMemoryOffset;
        });
    });
    if (!FIndexes.empty() && fromStored) {
        // The pin and the buffer are declared outside the StoredRow call so that they last until
        // the keys have been built from the row it returns.
        TVDBPagePin pin;
        std::vector<std::uint8_t> large;
        keys = IndexKeys(FRecords->StoredRow(recordID, sessionID, pin, large));
    } else if (!FIndexes.empty()) {
        std::vector<std::uint8_t> old(FMeta.FieldDefs.GetMemoryRecordBufferSize());
        FRecords->ReadRecord(recordID, old, sessionID);
        keys = IndexKeys(old);
    }
    FChanging = true;
    const TVDBIndexReference ref = TVDBDiskTableIndex::Reference(recordID);
    for (std::size_t i = 0; i < FIndexes.size(); ++i) {
        FIndexes[i]->Tree(sessionID).Delete(keys[i], ref);
    }
    FRecords->DeleteRecord(recordID, sessionID);
}

// Locks a row for editing until UnlockRecord. No change starts yet, so other sessions can still
// write other rows while the user edits.
void TVDBDiskTableData::LockRecord(const TVDBRecordID& recordID, std::int32_t sessionID)
{
    {
        // A test only: the IRW lock goes back at the end of this block. It refuses the edit early
        // if another session is writing the table at this moment, but does not reserve the right
        // to write later.
        const TVDBTableLockGuard test(*FLocks, sessionID, TVDBLockType::ltIRW);
        if (!test.Locked()) {
            VDBRaise(kErrEditLockTable,
                     "Error - cannot lock table in '%s' mode, table name = '%s', SessionID = %d",
                     {"IRW", VDBNameText(FName), sessionID});
        }
    }
    if (!FLocks->LockTable(sessionID, TVDBLockType::ltU, false, recordID)) {
        RaiseRecordLockError(recordID, sessionID);
    }
}

// The lock is identified by session and type; the record ID given to LockRecord is not needed.
void TVDBDiskTableData::UnlockRecord(std::int32_t sessionID) noexcept
{
    FLocks->UnlockTable(sessionID, TVDBLockType::ltU);
}

void TVDBDiskTableData::RaiseRecordLockError(const TVDBRecordID& recordID, std::int32_t sessionID) const
{
    VDBRaise(kErrEditLockRecord,
             "Error editing record - cannot lock record in '%s' mode. TableName = '%s', InMemory = %s, "
             "SessionID = %d, PageNo = %d, PageItemNo = %d",
             {"U", VDBNameText(FName), "False", sessionID, recordID.PageNo, recordID.PageItemNo});
}

void TVDBDiskTableData::ReadRecord(const TVDBRecordID& recordID,
                                   std::span<std::uint8_t> record,
                                   std::int32_t sessionID)
{
    LockedRead(sessionID, [&] { FRecords->ReadRecord(recordID, record, sessionID); });
}

void TVDBDiskTableData::GetRecordBuffer(TVDBNavigationInfo& info, std::int32_t sessionID)
{
    LockedRead(sessionID, [&] { FRecords->GetRecordBuffer(info, sessionID); });
}

void TVDBDiskTableData::ReadLocked(std::int32_t sessionID, const std::function<void()>& read)
{
    LockedRead(sessionID, read);
}

// Holds S over several reads so that they see one state of the table and need no lock and refresh
// apiece. Calls nest, and the first one does the work. During a change the call is merely counted,
// because IRW already keeps other commits out.
void TVDBDiskTableData::BeginRead(std::int32_t sessionID)
{
    if (FReadHolds++ > 0 || FChanging) {
        return;
    }
    if (!FLocks->LockTable(sessionID, TVDBLockType::ltS, false)) {
        // The call was already counted by the test above, so a failure sets the count back and the
        // next BeginRead tries the lock again.
        FReadHolds = 0;
        RaiseLockError(kErrLockTableRead, "S", sessionID);
    }
    try {
        Refresh(sessionID);
    } catch (const EVDBException&) {
        FReadHolds = 0;
        FLocks->UnlockTable(sessionID, TVDBLockType::ltS);
        throw;
    }
    FReadSession = sessionID;
    FReadLocked = true;
    ++FReadSerial;
}

// After two BeginRead calls the first EndRead lowers the count to 1 and returns; the second
// reaches 0 and unlocks. A surplus call does nothing, and holds that began during a change have no
// S lock to release.
void TVDBDiskTableData::EndRead() noexcept
{
    if (FReadHolds == 0 || --FReadHolds > 0 || !FReadLocked) {
        return;
    }
    FReadLocked = false;
    FLocks->UnlockTable(FReadSession, TVDBLockType::ltS);
}

// Runs a read on current data: under the lock already held where there is one, otherwise under an
// S lock of its own, followed by Refresh. A read hold serves the session that took it; another
// session takes its own lock.
template <typename TRead> void TVDBDiskTableData::LockedRead(std::int32_t sessionID, TRead&& read)
{
    if (FChanging || (FReadLocked && sessionID == FReadSession)) {
        read(); // the change holds IRW, or the read hold S: nobody else commits the table meanwhile
        return;
    }
    const TVDBTableLockGuard shared(*FLocks, sessionID, TVDBLockType::ltS);
    if (!shared.Locked()) {
        RaiseLockError(kErrLockTableRead, "S", sessionID);
    }
    Refresh(sessionID);
    read();
}

// Becomes part of the running change, so it takes effect with Commit and can be undone with
// Cancel. The trees are cleared and not dropped, as the index definitions stay.
void TVDBDiskTableData::EmptyTable(std::int32_t sessionID)
{
    BeginChange(sessionID);
    FRecords->Empty(sessionID);
    for (const auto& index : FIndexes) {
        index->Tree(sessionID).Clear();
    }
}

TVDBCompressedBLOBStream
TVDBDiskTableData::OpenBLOB(std::span<const std::uint8_t> record, std::size_t fieldNo, std::int32_t sessionID)
{
    // The codec gets the record manager as its source and no session ID, so the session has to be
    // set before the stream is opened.
    FRecords->SetSession(sessionID);
    return FRecords->Codec().OpenBLOB(record, fieldNo, *FRecords, FBlobs);
}

// Changes the record buffer and FBlobs, not the table. InsertRecord and UpdateRecord later pass
// the same FBlobs to the record manager along with the buffer.
void TVDBDiskTableData::WriteBLOB(std::span<std::uint8_t> record,
                                  std::size_t fieldNo,
                                  const TVDBCompressedBLOBStream& stream)
{
    FRecords->Codec().WriteBLOBFieldToRecordBuffer(record, fieldNo, stream, FBlobs);
}

// For a buffer that is done with: frees what its BLOB fields hold in FBlobs, which is shared by
// the record buffers of this table.
void TVDBDiskTableData::ReleaseRecord(std::span<std::uint8_t> record)
{
    FRecords->Codec().ReleaseBLOBs(record, FBlobs);
}

void TVDBDiskTableData::WriteMetaData(std::int32_t sessionID, TVDBLastTableOperation operation)
{
    // The counter moves before the write because the file is written under the new value. Other
    // sessions see the difference in Refresh and reload the definitions.
    FState.IncMetaDataState(operation, VDBNow());
    FMetaFile->DataStream() = FMeta.Encode(LPages.DBHeader().Version);
    FMetaFile->WriteFile(sessionID, TVDBDBStateType::dbstTableMetaData, FState.TableMetaDataState);
}

void TVDBDiskTableData::RaiseUnlessLockedForCommit(std::int32_t sessionID)
{
    if (!LockForCommit(sessionID)) {
        VDBRaise(kErrCommitLocked, "Commit operation failed - rollback called. Some of modified tables are "
                                   "locked by other sessions");
    }
}

// Stores a changed definition as a commit of its own. The commit lock is taken after the files
// have gone into the cache's change and before that change is applied, so a timeout can still be
// undone by cancelling.
void TVDBDiskTableData::SaveMetaData(std::int32_t sessionID, TVDBLastTableOperation operation)
{
    try {
        WriteMetaData(sessionID, operation);
        SaveMostUpdatedData(sessionID);
        RaiseUnlessLockedForCommit(sessionID);
        LCache.ApplyChanges(FState.TableState, TVDBDBStateType::dbstTableMetaData, FState.TableMetaDataState);
        LCatalog.SaveTableState(FItem, FState);
        LPages.CommitWrites();
    } catch (const EVDBException&) {
        // FMeta already holds the refused definition, so memory is brought back from the stored
        // files: state first, since the metadata is read under its counter, then the definitions,
        // then the index objects made from them.
        LCache.CancelChanges();
        FState = LCatalog.LoadTableState(FItem);
        FMetaFile->OpenFile(FItem.MetaDataFilePageNo);
        LoadMetaData(sessionID);
        OpenIndexes();
        throw;
    }
}

// Indexes and constraints refer to fields by name, so their columns are renamed along with the
// field. Index trees and rows are not rewritten.
void TVDBDiskTableData::RenameField(std::u16string_view oldName,
                                    std::u16string_view newName,
                                    std::int32_t sessionID)
{
    const TDefinitionChange change(*this, sessionID);
    const auto index = FMeta.FieldDefs.GetFieldDefByName(oldName);
    if (!index) {
        VDBRaise(kErrFieldNotFound, "Field '%s' does not exist", {VDBNameText(oldName)});
    }
    const auto other = FMeta.FieldDefs.GetFieldDefByName(newName);
    // Finding the field itself under the new name is allowed, so a change that the name lookup
    // does not tell apart, such as letter case, goes through.
    if (newName.empty() || (other && *other != *index)) {
        VDBRaise(kErrObjectNameInUse, "Error - field name '%s' is invalid or in use", {VDBNameText(newName)});
    }
    TVDBFieldDef& def = FMeta.FieldDefs.GetDef(*index);
    // A copy, because the loops below still compare with the old name after the definition has
    // been overwritten.
    const std::u16string old = def.FName;
    def.FName = std::u16string(newName);
    for (TVDBIndexDef& indexDef : FMeta.IndexDefs) {
        for (TVDBIndexColumn& column : indexDef.FColumns) {
            if (VDBSameName(column.FFieldName, old)) {
                column.FFieldName = def.FName;
            }
        }
    }
    for (TVDBConstraintDef& constraint : FMeta.ConstraintDefs) {
        for (TVDBConstraintColumn& column : constraint.FColumns) {
            if (VDBSameName(column.FName, old)) {
                column.FName = def.FName;
            }
        }
    }
    for (TVDBSequenceDef& sequence : FSequences) {
        // The sequence is found by object ID, not by name; its own name is derived from field and
        // table and is made anew.
        if (def.IsAutoInc() && sequence.FObjectID == def.FSequenceDefObjectId) {
            sequence.FName = TVDBSequenceDef::ForField(def, FName).FName;
        }
    }
    SaveMetaData(sessionID, TVDBLastTableOperation::ltoRenameField);
}

// Builds the tree from the existing rows, then stores the definition. FMeta and FIndexes are
// touched after the build has succeeded, so a duplicate among the rows costs just the cancelled
// pages of the new tree.
void TVDBDiskTableData::AddIndex(TVDBIndexDef index, std::int32_t sessionID)
{
    const TDefinitionChange change(*this, sessionID);
    for (const TVDBIndexDef& existing : FMeta.IndexDefs) {
        if (VDBSameName(existing.FName, index.FName)) {
            VDBRaise(kErrObjectNameInUse, "Error - index name '%s' is invalid or in use",
                     {VDBNameText(index.FName)});
        }
    }
    if (index.FName.empty()) {
        VDBRaise(kErrObjectNameInUse, "Error - index name '%s' is invalid or in use",
                 {VDBNameText(index.FName)});
    }
    index.FObjectID = NextObjectID();
    index.FRootPageNo = kBTreeNoPage;
    auto built =
        std::make_shared<TVDBDiskTableIndex>(index, FMeta.FieldDefs, LCache, LPages, FState.TableState);
    try {
        TVDBBTreeIndex& tree = built->Tree(sessionID);
        index.FRootPageNo = tree.CreateRoot();
        ForEachRow(sessionID, [&](std::span<const std::uint8_t> record, const TVDBRecordID& recordID) {
            const std::vector<std::uint8_t> key = built->BuildKey(record);
            // Each row is checked against those already inserted. In a unique index over rows with
            // keys 5, 7 and 5, the third row is refused and the index is not created.
            if (!tree.CanInsert(key)) {
                RaiseKeyViolation(index);
            }
            tree.Insert(key, TVDBDiskTableIndex::Reference(recordID));
        });
    } catch (const EVDBException&) {
        LCache.CancelChanges();
        throw;
    }
    // The index object was made while the definition still had no root, so it has to be told the
    // page that will be stored.
    built->SetStoredRoot(index.FRootPageNo);
    FMeta.IndexDefs.push_back(std::move(index));
    FIndexes.push_back(std::move(built));
    SaveMetaData(sessionID, TVDBLastTableOperation::ltoAddIndex);
}

void TVDBDiskTableData::DeleteIndex(std::u16string_view name, std::int32_t sessionID)
{
    const TDefinitionChange change(*this, sessionID);
    const auto at = std::find_if(FMeta.IndexDefs.begin(), FMeta.IndexDefs.end(),
                                 [&](const TVDBIndexDef& index) { return VDBSameName(index.FName, name); });
    if (at == FMeta.IndexDefs.end()) {
        VDBRaise(kErrIndexNotFound, "Index '%s' does not exist", {VDBNameText(name)});
    }
    // FIndexes follows the order of FMeta.IndexDefs, so one position serves both lists.
    const std::size_t no = static_cast<std::size_t>(at - FMeta.IndexDefs.begin());
    try {
        FIndexes.at(no)->Tree(sessionID).Drop();
    } catch (const EVDBException&) {
        LCache.CancelChanges();
        // The tree object may have followed the drop that was just cancelled; it is reset, and the
        // definition still stands.
        FIndexes.at(no)->Reset();
        throw;
    }
    FMeta.IndexDefs.erase(at);
    SaveMetaData(sessionID, TVDBLastTableOperation::ltoDeleteIndex);
    // Runs after the save so that the removed index no longer has a definition: its object is
    // marked as dropped for those who still share it, and the remaining ones are kept.
    OpenIndexes();
}

// Drops the trees in one cache change, so a failure in any of them brings all back. Constraint
// definitions are left as they are.
void TVDBDiskTableData::DeleteAllIndexes(std::int32_t sessionID)
{
    const TDefinitionChange change(*this, sessionID);
    try {
        DropIndexTrees(sessionID);
    } catch (const EVDBException&) {
        LCache.CancelChanges();
        for (const auto& index : FIndexes) {
            index->Reset();
        }
        throw;
    }
    FMeta.IndexDefs.clear();
    SaveMetaData(sessionID, TVDBLastTableOperation::ltoDeleteIndex);
    OpenIndexes();
}

// Prepares the metadata, maps and sequences, waits for the commit lock, then moves the counter and
// writes. Up to the commit lock a failure cancels the whole change; afterwards the state record is
// written twice, around the cache's changes.
void TVDBDiskTableData::Commit(std::int32_t sessionID, TVDBLastTableOperation operation)
{
    BeginChange(sessionID); // a commit without rows still moves the counter: it takes the locks as well
    try {
        // An index stored without a root got one with its first row: store it with the change.
        bool rootsChanged = false;
        for (std::size_t i = 0; i < FIndexes.size(); ++i) {
            // The tree knows its present root while the definition holds the stored one. Without
            // this step a reopened table would not find the tree.
            const std::int32_t root = FIndexes[i]->Tree(sessionID).RootPageNo();
            if (root != FMeta.IndexDefs[i].FRootPageNo) {
                FMeta.IndexDefs[i].FRootPageNo = root;
                FIndexes[i]->SetStoredRoot(root);
                rootsChanged = true;
            }
        }
        if (rootsChanged) {
            WriteMetaData(sessionID, operation);
        }
        SaveMostUpdatedData(sessionID);
        RaiseUnlessLockedForCommit(sessionID);
    } catch (const EVDBException&) {
        Cancel(sessionID);
        throw;
    }
    // The flag is set in the state saved before the pages and cleared in the one saved after them.
    // A stored state that still has it shows that a commit stopped in between.
    FState.TableFailureFlags =
        static_cast<std::uint16_t>(FState.TableFailureFlags | TVDBTableState::kCommitRunning);
    FState.IncTableState(operation, VDBNow());
    LCatalog.SaveTableState(FItem, FState);
    LCache.ApplyChanges(FState.TableState, TVDBDBStateType::dbstTableMetaData, FState.TableMetaDataState);
    FState.TableFailureFlags =
        static_cast<std::uint16_t>(FState.TableFailureFlags & ~TVDBTableState::kCommitRunning);
    LCatalog.SaveTableState(FItem, FState);
    try {
        LPages.CommitWrites();
    } catch (const EVDBException&) {
        EndChange();
        throw;
    }
    // Record manager and indexes work under the committed counter from now on. Refresh will not
    // tell them, since FState already equals the stored state.
    FRecords->SetState(FState.TableState);
    for (const auto& index : FIndexes) {
        index->SetState(FState.TableState);
    }
    EndChange();
}

// Drops the cache's running change and reloads from the stored files what the change may have
// altered in memory: state, page maps, sequences, index objects and, if needed, the definitions.
// The locks are given back whether or not the reload succeeds.
void TVDBDiskTableData::Cancel(std::int32_t sessionID)
{
    if (!FChanging) {
        LockedRead(sessionID, [] {}); // no change of this object runs: the cache's may be another session's
        return;
    }
    FChanging = false;
    try {
        LCache.CancelChanges();
        // Commit may have moved this counter through WriteMetaData before it failed. A difference
        // from the stored value means FMeta holds roots that were not committed and must be read
        // again.
        const std::uint8_t metaState = FState.TableMetaDataState;
        FState = LCatalog.LoadTableState(FItem);
        FRecords->SetState(FState.TableState);
        // Reopened from its start page, because the cancelled change may have altered the file's
        // pages.
        FMostUpdatedFile->OpenFile(FItem.MostUpdatedDataFilePageNo);
        LoadMostUpdatedData(sessionID);
        if (metaState != FState.TableMetaDataState) {
            FMetaFile->OpenFile(FItem.MetaDataFilePageNo);
            LoadMetaData(sessionID);
        }
        // The trees go back to their stored roots; a root made in the cancelled change is gone.
        OpenIndexes();
    } catch (const EVDBException&) {
        EndChange();
        throw;
    }
    EndChange();
}

TVDBTableState TVDBDiskTableData::LoadTableState()
{
    return LCatalog.LoadTableState(FItem);
}

std::vector<std::int32_t> TVDBDiskTableData::FilePages() const
{
    std::vector<std::int32_t> pages = FMetaFile->Pages();
    pages.insert(pages.end(), FMostUpdatedFile->Pages().begin(), FMostUpdatedFile->Pages().end());
    return pages;
}

// Matches the index objects to the current definitions. With objects A and B and definitions B and
// C, B is kept, C is made and A is marked as dropped. Keeping objects matters to those who share
// them, and the result has the order of the definitions, which Commit and DeleteIndex rely on.
void TVDBDiskTableData::OpenIndexes()
{
    std::vector<std::shared_ptr<TVDBDiskTableIndex>> indexes;
    for (const TVDBIndexDef& def : FMeta.IndexDefs) {
        const auto kept = std::find_if(FIndexes.begin(), FIndexes.end(),
                                       [&](const auto& index) { return index && index->Describes(def); });
        if (kept != FIndexes.end()) {
            (*kept)->SetState(FState.TableState);
            // Moving the pointer out leaves a null in the old list, hence the null tests. What is
            // not null after the loop has no definition any more.
            indexes.push_back(std::move(*kept));
        } else {
            indexes.push_back(std::make_shared<TVDBDiskTableIndex>(def, FMeta.FieldDefs, LCache, LPages,
                                                                   FState.TableState));
        }
    }
    for (const auto& index : FIndexes) {
        if (index) {
            index->SetDropped();
        }
    }
    FIndexes = std::move(indexes);
}

// Frees the trees but keeps the index objects and definitions; the caller replaces or resets
// those.
void TVDBDiskTableData::DropIndexTrees(std::int32_t sessionID)
{
    for (const auto& index : FIndexes) {
        index->Tree(sessionID).Drop();
    }
}

std::vector<std::vector<std::uint8_t>>
TVDBDiskTableData::IndexKeys(std::span<const std::uint8_t> record) const
{
    std::vector<std::vector<std::uint8_t>> keys;
    IndexKeys(record, keys);
    return keys;
}

// Fills the caller's vectors in place, so their memory can be reused; keys[i] belongs to
// FIndexes[i].
void TVDBDiskTableData::IndexKeys(std::span<const std::uint8_t> record,
                                  std::vector<std::vector<std::uint8_t>>& keys) const
{
    keys.resize(FIndexes.size());
    for (std::size_t i = 0; i < FIndexes.size(); ++i) {
        FIndexes[i]->BuildKey(record, keys[i]);
    }
}

// Raises on the first unique index that would get a duplicate and writes nothing. For an update
// the tree is given the old key too, so that it can take the row's own entry into account.
void TVDBDiskTableData::CheckUnique(const std::vector<std::vector<std::uint8_t>>& keys,
                                    const std::vector<std::vector<std::uint8_t>>* oldKeys,
                                    std::int32_t sessionID)
{
    for (std::size_t i = 0; i < FIndexes.size(); ++i) {
        TVDBDiskTableIndex& index = *FIndexes[i];
        if (!index.Unique() || keys[i].empty()) {
            continue; // empty: a key that an update leaves as it was
        }
        TVDBBTreeIndex& tree = index.Tree(sessionID);
        const bool free =
            oldKeys == nullptr ? tree.CanInsert(keys[i]) : tree.CanUpdate((*oldKeys)[i], keys[i]);
        if (!free) {
            RaiseKeyViolation(index.Def());
        }
    }
}

// Passes the rows in table order through one buffer, which the next row overwrites, so a callback
// must copy what it wants to keep. No lock is taken here; AddIndex calls it within its change.
void TVDBDiskTableData::ForEachRow(
    std::int32_t sessionID,
    const std::function<void(std::span<const std::uint8_t>, const TVDBRecordID&)>& onRow)
{
    std::vector<std::uint8_t> record(FMeta.FieldDefs.GetMemoryRecordBufferSize());
    TVDBNavigationInfo info;
    info.GetRecordMode = TVDBGetRecordMode::grmNext;
    info.FirstPosition = true;
    info.RecordBuffer = record;
    for (;;) {
        FRecords->GetRecordBuffer(info, sessionID);
        if (info.GetRecordResult != TVDBGetRecordResult::grrOK) {
            return;
        }
        onRow(record, info.RecordID);
        // From the second round on the read continues from the record ID that the previous round
        // left in info.
        info.FirstPosition = false;
    }
}

// Two passes, so an exact spelling wins and costs no case folding. The shared pointer keeps the
// object alive for the caller even if OpenIndexes later drops it from the list.
std::shared_ptr<TVDBDiskTableIndex> TVDBDiskTableData::FindIndex(std::u16string_view name)
{
    for (const auto& index : FIndexes) { // the name as stored first: no case folding per lookup
        if (index->Def().FName == name) {
            return index;
        }
    }
    for (const auto& index : FIndexes) {
        if (VDBSameName(index->Def().FName, name)) {
            return index;
        }
    }
    VDBRaise(kErrIndexNotFound, "Index '%s' does not exist", {VDBNameText(name)});
}

std::shared_ptr<TVDBDiskTableIndex> TVDBDiskTableData::PrepareIndex(std::u16string_view name,
                                                                    std::int32_t sessionID)
{
    // Must come before the lookup, because a refresh after a definition change may replace the
    // index objects.
    Refresh(sessionID);
    return FindIndex(name);
}

// The reference points into the index object, which the table's list keeps alive; it must not be
// used after that index has been dropped.
const TVDBBTreeKeyRef& TVDBDiskTableData::IndexKeyRef(std::u16string_view indexName)
{
    return FindIndex(indexName)->KeyRef();
}

// Turns a list of values into a search bound on the leading key parts. Fewer values than parts are
// allowed, more are an error. A value the column cannot hold widens the bound, so a scan may meet
// rows outside the range asked for, but misses none inside it.
TVDBBTreeBound
TVDBDiskTableData::MakeBound(const TVDBDiskTableIndex& index, const TVDBIndexBound& bound, bool low) const
{
    const TVDBBTreeKeyRef& keyRef = index.KeyRef();
    if (bound.Values.size() > keyRef.Parts().size()) {
        VDBRaise(kErrBTreeInvalidParams, kMsgBTreeInvalidParams);
    }
    TVDBBTreeBound result;
    result.Key = keyRef.EmptyKey();
    bool inclusive = bound.Inclusive;
    std::size_t parts = 0;
    for (; parts < bound.Values.size(); ++parts) {
        const TVDBVariant& value = bound.Values[parts];
        keyRef.SetPartValue(result.Key, parts, value);
        // The value is read back to see whether the key holds it unchanged. If the second column
        // cannot hold its value, a bound of 'greater than (5, x)' becomes 'greater or equal (5)'
        // on one part; a strict bound on 5 alone would lose rows that belong in the range.
        const TVDBVariant stored = keyRef.GetPartValue(result.Key, parts);
        if (stored.IsNull() != value.IsNull() ||
            (!value.IsNull() && stored.Compare(value, false) != TVDBCompareResult::cmprEqual)) {
            // The column cannot hold the value: bound by the columns before it only.
            inclusive = true;
            break;
        }
    }
    if (parts == 0) {
        // No usable value leaves a default bound, which does not restrict this side.
        return TVDBBTreeBound{};
    }
    result.PartCount = parts;
    using C = TVDBSearchCondition;
    result.Condition =
        low ? (inclusive ? C::scGreaterEqual : C::scGreater) : (inclusive ? C::scLowerEqual : C::scLower);
    return result;
}

std::optional<TVDBRecordID> TVDBDiskTableData::FindKey(std::u16string_view indexName,
                                                       const std::vector<TVDBVariant>& key,
                                                       std::int32_t sessionID)
{
    std::optional<TVDBRecordID> result;
    LockedRead(sessionID, [&] {
        result = [&]() -> std::optional<TVDBRecordID> {
            const auto index = PrepareIndex(indexName, sessionID);
            // An exact search needs a value for each key part; a prefix is refused here, unlike in
            // MakeBound.
            if (key.size() != index->KeyRef().Parts().size()) {
                VDBRaise(kErrBTreeInvalidParams, kMsgBTreeInvalidParams);
            }
            const TVDBIndexBound exact{key, true};
            const TVDBBTreeBound low = MakeBound(*index, exact, true);
            if (low.PartCount != key.size()) {
                return std::nullopt; // some value cannot be stored as given: no row holds it
            }
            // Both ends hold the same key, one with greater or equal and one with lower or equal,
            // so the range is that single key.
            TVDBBTreeBound high = low;
            high.Condition = TVDBSearchCondition::scLowerEqual;
            TVDBBTreeCursor cursor(index->Tree(sessionID));
            if (!cursor.FindRecord(low, high, true)) {
                return std::nullopt;
            }
            return TVDBDiskTableIndex::RecordID(cursor.Reference());
        }();
    });
    return result;
}

TVDBDiskIndexScan TVDBDiskTableData::OpenIndexScan(std::u16string_view indexName,
                                                   const TVDBIndexRange& range,
                                                   std::int32_t sessionID)
{
    auto index = PrepareIndex(indexName, sessionID);
    TVDBBTreeBound low = MakeBound(*index, range.Low, true);
    TVDBBTreeBound high = MakeBound(*index, range.High, false);
    // A bound that took all its values is the range asked for; a widened one took fewer.
    const bool exact = low.PartCount == range.Low.Values.size() && high.PartCount == range.High.Values.size();
    // The scan takes its starting bound first. For a range of 10 to 20 it runs from 10 to 20
    // forward, and backward the bounds change places, so it starts at 20 and ends at 10.
    if (range.Forward) {
        return TVDBDiskIndexScan(*this, std::move(index), std::move(low), std::move(high), true, sessionID,
                                 exact);
    }
    return TVDBDiskIndexScan(*this, std::move(index), std::move(high), std::move(low), false, sessionID,
                             exact);
}

std::int64_t TVDBDiskTableData::GetIndexRecordCount(std::u16string_view indexName, std::int32_t sessionID)
{
    std::int64_t result = 0;
    LockedRead(sessionID, [&] { result = PrepareIndex(indexName, sessionID)->Tree(sessionID).EntryCount(); });
    return result;
}

// The bounds go through MakeBound, so a value the column cannot hold widens the counted range too,
// on top of the estimate made by the tree.
std::int64_t TVDBDiskTableData::GetApproxRangeRecordCount(std::u16string_view indexName,
                                                          const TVDBIndexRange& range,
                                                          std::int32_t sessionID)
{
    std::int64_t result = 0;
    LockedRead(sessionID, [&] {
        const auto index = PrepareIndex(indexName, sessionID);
        result = index->Tree(sessionID).GetApproxRangeRecordCount(MakeBound(*index, range.Low, true),
                                                                  MakeBound(*index, range.High, false));
    });
    return result;
}

TVDBBTreeStatistics TVDBDiskTableData::GetIndexStatistics(std::u16string_view indexName,
                                                          std::int32_t sessionID)
{
    TVDBBTreeStatistics result{};
    // The figures come out of the tree's verification, which runs under the shared lock, so that
    // commits of other sessions wait until it is done.
    LockedRead(sessionID, [&] { result = PrepareIndex(indexName, sessionID)->Tree(sessionID).Verify(); });
    return result;
}
