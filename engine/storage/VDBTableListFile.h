// The table catalog of a database file: the tables-list internal file, its header counters and the
// table-state records in their state pages.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/VDBTableList.h"

class TVDBCache;
class TVDBDiskPageManager;
class TVDBInternalDBFile;

// What the catalog tells about one table.
struct TVDBTableInfo
{
    std::u16string TableName;
    std::u16string Comment;
    std::uint32_t TableState = 0;
    double CreationDate = 0;
};

// Invariants:
// 1. FData's names, comments and entries share one index; entry i's table-state address is a slot of
//    FStatePages marked used in FStateMap, and no two entries share a slot.
// 2. FLoadedState is the tables-list header's State the entries were read under; Load re-reads when the
//    header moved on.
// Catalog changes run in the caller's running change of the database cache (sessionID); Save writes the
// file, and the caller commits it. State pages and state records are written at once, outside any
// change. Callers hold the tables-list lock (TVDBTablesListLock); FLock guards the object itself.
class TVDBTableListFile
{
public:
    TVDBTableListFile(TVDBDiskPageManager& pages, TVDBCache& cache, std::int32_t firstPageNo);
    ~TVDBTableListFile();
    TVDBTableListFile(const TVDBTableListFile&) = delete;
    TVDBTableListFile& operator=(const TVDBTableListFile&) = delete;

    // Reads the catalog when it was never read or the header's State differs.
    void Load(std::int32_t sessionID);
    // Writes names, comments, entries and views (or empties the file), then State + 1 in the header.
    void Save(std::int32_t sessionID);

    // Adds a table: a name that exists raises 30394. Allocates the state slot and writes the state record.
    void CreateTable(TVDBTableListItem item,
                     const TVDBTableState& state,
                     std::u16string_view comment,
                     std::u16string_view name,
                     std::int32_t sessionID);
    // Removes a table's entry and frees its state slot (40003 when it does not exist).
    void DeleteTable(std::u16string_view name, std::int32_t sessionID);
    void RenameTable(std::u16string_view oldName, std::u16string_view newName, std::int32_t sessionID);
    void UpdateTableItem(const TVDBTableListItem& item);

    [[nodiscard]] std::optional<TVDBTableListItem> GetTableItemIfExists(std::u16string_view name) const;
    [[nodiscard]] std::optional<TVDBTableListItem> GetTableItemByID(std::int32_t tableID) const;
    [[nodiscard]] bool TableExists(std::u16string_view name) const
    {
        return GetTableItemIfExists(name).has_value();
    }
    [[nodiscard]] std::vector<std::u16string> GetTablesList() const;
    [[nodiscard]] std::vector<TVDBTableInfo> GetTablesInfo();
    [[nodiscard]] std::u16string GetTableComment(std::u16string_view name) const;
    void SetTableComment(std::u16string_view name, std::u16string_view comment, std::int32_t sessionID);
    // A random ID, not -1 and not used by another table.
    [[nodiscard]] std::int32_t GetNewTableID() const;

    // The 16-byte state record of a table, read and written in clear as a byte range of its page. While
    // the file is open exclusively no other process writes it, so a record read or written once is kept
    // and served from memory (every row operation asks for it).
    [[nodiscard]] TVDBTableState LoadTableState(const TVDBTableListItem& item);
    void SaveTableState(const TVDBTableListItem& item, const TVDBTableState& state);

    // Tables opened in this process: a table in use cannot be redefined, dropped or renamed.
    void NoteOpened(std::int32_t tableID);
    void NoteClosed(std::int32_t tableID) noexcept;
    [[nodiscard]] bool IsOpened(std::int32_t tableID) const;

    [[nodiscard]] const TVDBTableListData& Data() const noexcept { return FData; }
    [[nodiscard]] const std::vector<std::int32_t>& StatePages() const noexcept { return FStatePages; }

private:
    [[nodiscard]] std::optional<std::size_t> Find(std::u16string_view name) const;
    // Find, raising 40003 when the table does not exist.
    [[nodiscard]] std::size_t IndexOf(std::u16string_view name) const;
    void RebuildStateMap();
    [[nodiscard]] TVDBRecordID AllocateTableStateSlot();
    void FreeTableStateSlot(const TVDBRecordID& address);
    [[nodiscard]] std::size_t SlotsPerPage() const noexcept;

    TVDBDiskPageManager& LPages;
    TVDBCache& LCache;
    std::unique_ptr<TVDBInternalDBFile> FFile;
    TVDBTableListData FData;
    bool FLoaded = false;
    std::uint32_t FLoadedState = 0;
    std::vector<std::int32_t> FStatePages;
    std::vector<std::vector<bool>> FStateMap; // per state page, per slot: in use
    std::map<std::int32_t, int> FOpened;      // table ID: open table objects
    std::map<std::pair<std::int32_t, std::uint16_t>, TVDBTableState> FKnownStates; // by state address
    mutable std::recursive_mutex FLock;
};

// Holds the tables-list lock (thread lock and lock byte 1) in scope.
class TVDBTablesListLock
{
public:
    explicit TVDBTablesListLock(TVDBDiskPageManager& pages, std::int32_t errorCode = 10616);
    ~TVDBTablesListLock();
    TVDBTablesListLock(const TVDBTablesListLock&) = delete;
    TVDBTablesListLock& operator=(const TVDBTablesListLock&) = delete;

private:
    TVDBDiskPageManager& LPages;
};

// Native error codes of the catalog file.
inline constexpr std::int32_t kErrTableStatePage = 11861;
inline constexpr std::int32_t kErrStateSlot = 11862;
inline constexpr std::int32_t kErrBadStateAddress = 13130;
