// The table layer that query evaluation runs on: table and index definitions, tables with record scans,
// key ranges and constrained changes, the catalog of a database, and the cursor over visible records.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/VDBVariant.h"

// A row's handle within its table; stable while the row exists. Disk tables pack the storage's record
// address (TVDBRecordID: page number and item number) into it.
using TVDBRowID = std::uint64_t;

struct TVDBTableFieldDef
{
    std::string Name;
    TVDBAdvancedFieldType FieldType = TVDBAdvancedFieldType::aftString;
    std::int32_t Size = 0; // characters of the text types, bytes of the byte types, else 0
    bool Required = false;
    TVDBVariant DefaultValue; // NULL: no default
    std::optional<TVDBVariant> MinValue;
    std::optional<TVDBVariant> MaxValue;

    [[nodiscard]] TVDBBaseFieldType BaseType() const { return VDBBaseTypeOf(FieldType); }
};

struct TVDBIndexField
{
    std::string FieldName;
    bool Descending = false;
    bool CaseInsensitive = false;
};

struct TVDBTableIndexDef
{
    std::string Name;
    std::vector<TVDBIndexField> Fields;
    bool Primary = false;
    bool Unique = false;
};

struct TVDBTableDef
{
    std::vector<TVDBTableFieldDef> Fields;
    std::vector<TVDBTableIndexDef> Indexes;

    // Column number of a name, without regard to case; -1 when absent.
    [[nodiscard]] int FindField(std::string_view name) const noexcept;
    [[nodiscard]] int FindIndex(std::string_view name) const noexcept;
};

// One end of a key range over the leading columns of an index (Values may be shorter than the index).
struct TVDBKeyBound
{
    std::vector<TVDBVariant> Values;
    bool Inclusive = true;
};

// Records whose key lies between the bounds; an absent bound is open. Equal bounds make a point lookup.
struct TVDBKeyRange
{
    std::optional<TVDBKeyBound> Low;
    std::optional<TVDBKeyBound> High;
};

// A test of a row by the stored text of one of its columns (as TVDBRecordScan::FieldText gives it):
// true passes the row over, false leaves it to the ordinary tests.
class TVDBStoredTextTest
{
public:
    virtual ~TVDBStoredTextTest() = default;
    [[nodiscard]] virtual bool Rejects(std::optional<std::string_view> text, TVDBBaseFieldType type) = 0;
};

// Delivers record IDs one by one, in storage order or in index order.
class TVDBRecordScan
{
public:
    virtual ~TVDBRecordScan() = default;
    // The next record, false at the end.
    [[nodiscard]] virtual bool Next(TVDBRowID& id) = 0;
    // The next record that test does not reject by its stored text of fieldNo: Next and FieldText in
    // turn, the rejected ones passed over (a scan may test them without delivering them at all).
    [[nodiscard]] virtual bool NextPassing(TVDBRowID& id, std::size_t fieldNo, TVDBStoredTextTest& test)
    {
        std::optional<std::string_view> text;
        TVDBBaseFieldType type = TVDBBaseFieldType::bftUnknown;
        while (Next(id)) {
            if (!FieldText(fieldNo, text, type) || !test.Rejects(text, type)) {
                return true;
            }
        }
        return false;
    }
    // The flagged values of the record Next gave last (one flag per column, the others may be left NULL),
    // from the scan's own copy of it; false when the scan keeps none (the table reads it then).
    [[nodiscard]] virtual bool ReadFields(const std::vector<bool>& fields, std::vector<TVDBVariant>& values)
    {
        (void)fields;
        (void)values;
        return false;
    }
    // The text of an 8-bit text column of that record as stored, read in place (nullopt: NULL), and the
    // type of its value: valid until the next call of the scan. False when the scan keeps no such form
    // of it (its value is read then).
    [[nodiscard]] virtual bool
    FieldText(std::size_t fieldNo, std::optional<std::string_view>& text, TVDBBaseFieldType& type)
    {
        (void)fieldNo;
        (void)text;
        (void)type;
        return false;
    }
};

// A table as query evaluation sees it. Values handed in and out are in column order. Inserts and
// updates convert each value to its column's type (texts cut to the declared length) and check every
// constraint (NOT NULL, bounds, primary and unique keys) before anything is stored: a failing change
// leaves the table as it was. Owned by its database; used by one session thread at a time.
class TVDBLocalTable
{
public:
    virtual ~TVDBLocalTable() = default;
    [[nodiscard]] virtual const std::string& TableName() const noexcept = 0;
    [[nodiscard]] virtual const TVDBTableDef& Definition() const noexcept = 0;
    [[nodiscard]] virtual bool InMemory() const noexcept = 0;
    [[nodiscard]] virtual std::int64_t GetRecordCount() const = 0;

    // Every record, in storage order.
    [[nodiscard]] virtual std::unique_ptr<TVDBRecordScan> OpenScan() const = 0;
    // The records of indexNo (in Definition().Indexes) whose key lies in the range, in index order.
    [[nodiscard]] virtual std::unique_ptr<TVDBRecordScan> OpenIndexScan(int indexNo,
                                                                        const TVDBKeyRange& range) const = 0;
    // The first record in the order of indexNo whose key equals key (one value per index column, none
    // NULL); nullopt when there is none.
    [[nodiscard]] virtual std::optional<TVDBRowID> FindKey(int indexNo,
                                                           const std::vector<TVDBVariant>& key) const;
    // The values of a record; a record that does not exist raises.
    virtual void ReadRecord(TVDBRowID id, std::vector<TVDBVariant>& values) const = 0;
    // The values of the columns whose flag is set (one flag per column); the others may be left NULL.
    virtual void
    ReadFields(TVDBRowID id, const std::vector<bool>& fields, std::vector<TVDBVariant>& values) const
    {
        (void)fields;
        ReadRecord(id, values);
    }

    virtual TVDBRowID InsertRecord(const std::vector<TVDBVariant>& values) = 0;
    // InsertRecord of values held elsewhere (one for each column, none null), read only by the call.
    virtual TVDBRowID InsertValues(std::vector<const TVDBVariant*> values);
    virtual void UpdateRecord(TVDBRowID id, const std::vector<TVDBVariant>& values) = 0;
    // UpdateRecord for a caller that has just read the record (old: what ReadRecord gave, nothing changed
    // since): the table need not read it again.
    virtual void UpdateReadRecord(TVDBRowID id,
                                  const std::vector<TVDBVariant>& values,
                                  const std::vector<TVDBVariant>& old)
    {
        (void)old;
        UpdateRecord(id, values);
    }
    // Sets the columns fields[k] to values[k] and keeps the others as they are.
    virtual void
    UpdateFields(TVDBRowID id, const std::vector<int>& fields, const std::vector<TVDBVariant>& values);
    virtual void DeleteRecord(TVDBRowID id) = 0;
    // Adds an index over the existing records; a unique index over duplicate keys raises and is not
    // added. Returns its number in Definition().Indexes.
    virtual int AddIndex(const TVDBTableIndexDef& index) = 0;

    // A change set spanning several record changes: Cancel undoes every change since Begin. Change sets
    // do not nest.
    virtual void BeginChanges() = 0;
    virtual void CommitChanges() = 0;
    virtual void CancelChanges() noexcept = 0;
    // A read hold from BeginRead to the matching EndRead (nested pairs count): the table stays as it is
    // for other sessions' commits, and the reads between take no lock of their own. No writes of this
    // table's own session run within one.
    virtual void BeginRead() {}
    virtual void EndRead() noexcept {}

    // A new record: every column NULL, then the declared defaults.
    [[nodiscard]] std::vector<TVDBVariant> NewRecord() const;

    // A number unique in the process for the table's name and definition as they are: it changes with
    // every new definition (an index added, a rename, a definition another session changed), so that
    // what was built on the table holds while the stamp stays.
    [[nodiscard]] virtual std::uint64_t DefinitionStamp() { return FDefinitionStamp; }
    // A number unique in the process that stays while the table's rows stay as this session reads
    // them: its own changes (also a cancelled one) and other sessions' commits give another. Asked
    // within a read hold, so that the table's state is the one its reads see. 0: not known, so what was
    // read must not be kept beyond the statement's execution.
    [[nodiscard]] virtual std::uint64_t RowsStamp() { return 0; }

protected:
    TVDBLocalTable() noexcept { DefinitionChanged(); }
    TVDBLocalTable(const TVDBLocalTable&) = delete;
    TVDBLocalTable& operator=(const TVDBLocalTable&) = delete;
    // The name or the definition changed: a new stamp.
    void DefinitionChanged() noexcept;
    // A stamp not given before in the process (definition and rows stamps share the numbers).
    [[nodiscard]] static std::uint64_t NewStamp() noexcept;

private:
    std::uint64_t FDefinitionStamp = 0;
};

// Delivers the IDs of a list in its order.
class TVDBRecordListScan : public TVDBRecordScan
{
public:
    explicit TVDBRecordListScan(std::vector<TVDBRowID> ids) : FIDs(std::move(ids)) {}
    [[nodiscard]] bool Next(TVDBRowID& id) override;

private:
    std::vector<TVDBRowID> FIDs;
    std::size_t FPos = 0;
};

// Makes the changes of one statement all-or-nothing: cancels them unless Commit was called.
class TVDBTableChanges
{
public:
    explicit TVDBTableChanges(TVDBLocalTable& table);
    ~TVDBTableChanges();
    TVDBTableChanges(const TVDBTableChanges&) = delete;
    TVDBTableChanges& operator=(const TVDBTableChanges&) = delete;
    void Commit();

private:
    TVDBLocalTable* LTable; // not owned
    bool FDone = false;
};

// Holds a read hold on each table (each once) while it lives.
class TVDBTableReadHold
{
public:
    explicit TVDBTableReadHold(std::vector<TVDBLocalTable*> tables);
    ~TVDBTableReadHold();
    TVDBTableReadHold(const TVDBTableReadHold&) = delete;
    TVDBTableReadHold& operator=(const TVDBTableReadHold&) = delete;

private:
    std::vector<TVDBLocalTable*> FHeld; // not owned
};

// The tables of one database by name (without regard to case). Owns its tables.
// Where the copy behind an ORDER BY of all rows may put its sorted runs once its rows outgrow
// MemoryBudget bytes (0: never; it sorts in memory): a temporary file in FileName's folder (else TMPDIR),
// enciphered when Encipher is set.
struct TVDBSortSpill
{
    std::size_t MemoryBudget = 0;
    std::string FileName;
    bool Encipher = false;
};

class TVDBLocalDatabase
{
public:
    virtual ~TVDBLocalDatabase() = default;
    // How its queries' sorts may spill; a database of memory tables sorts in memory.
    [[nodiscard]] virtual TVDBSortSpill SortSpill() const { return {}; }
    // nullptr when there is no such table.
    [[nodiscard]] virtual TVDBLocalTable* FindTable(std::string_view name) = 0;
    virtual TVDBLocalTable& CreateTable(const std::string& name, const TVDBTableDef& def) = 0;
    virtual void DropTable(std::string_view name) = 0;
    virtual void RenameTable(std::string_view name, const std::string& newName) = 0;
    [[nodiscard]] virtual std::vector<std::string> TableNames() const = 0;
    // Several changes that reach the file as one commit (a database file defers its commits until the
    // matching end, which commits and may raise). Nested pairs count.
    virtual void BeginAtomicChange() {}
    virtual void EndAtomicChange() {}
    // Raises "Table '%s' does not exist" when absent.
    [[nodiscard]] TVDBLocalTable& OpenTable(std::string_view name);
};

// A cursor over the visible records of a table: the ordered list of their IDs (in scan order) and the
// current position in it, with the current record's values read on demand.
class TVDBTableCursor
{
public:
    TVDBTableCursor(TVDBLocalTable& table, std::vector<TVDBRowID> visible);
    // The records 1 to count in that order: held as the range, without a list (8 bytes a record), until
    // the list is asked for or changed.
    TVDBTableCursor(TVDBLocalTable& table, std::size_t count);
    [[nodiscard]] TVDBLocalTable& Table() const noexcept { return *LTable; }
    [[nodiscard]] std::int64_t GetRecordCount() const noexcept { return static_cast<std::int64_t>(Count()); }
    void First() noexcept { FPos = 0; }
    void Next() noexcept;
    // Moves to the 1-based position recNo; past the end is EOF.
    void SetRecNo(std::int64_t recNo) noexcept;
    // A record that became visible (inserted through the cursor): appended, and made current.
    void AppendVisible(TVDBRowID id);
    void Prior() noexcept;
    [[nodiscard]] bool Eof() const noexcept { return FPos >= Count(); }
    [[nodiscard]] bool Bof() const noexcept { return FBof; }
    // 1-based position of the current record; 0 at EOF.
    [[nodiscard]] std::int64_t RecNo() const noexcept;
    [[nodiscard]] TVDBRowID CurrentRecordID() const;
    [[nodiscard]] const TVDBVariant& GetFieldValue(int fieldNo);
    // The columns a reader asks for (one flag per column): a record is read with only those, and whole
    // when another column is asked for. Empty: every record is read whole.
    void SetWantedFields(std::vector<bool> fields) { FWanted = std::move(fields); }
    [[nodiscard]] const std::vector<TVDBRowID>& VisibleRecords() const;
    // VisibleRecords()[pos], pos below GetRecordCount().
    [[nodiscard]] TVDBRowID VisibleRecord(std::size_t pos) const noexcept
    {
        return FRangeCount > 0 ? static_cast<TVDBRowID>(pos) + 1 : FVisible[pos];
    }
    // The current record left the visible list (deleted, or no longer in the filter): the cursor shows
    // the following record, or the preceding one when it was the last.
    void HideCurrent();

private:
    void Load(std::size_t fieldNo);
    [[nodiscard]] std::size_t Count() const noexcept
    {
        return FRangeCount > 0 ? FRangeCount : FVisible.size();
    }
    // The range made into the list (VisibleRecords, or before the list changes).
    void MakeList() const;
    TVDBLocalTable* LTable; // not owned
    mutable std::vector<TVDBRowID> FVisible;
    mutable std::size_t FRangeCount = 0; // > 0: the records are 1 to FRangeCount, FVisible is empty
    std::size_t FPos = 0;
    bool FBof = false;
    bool FLoaded = false;    // FValues hold the current record's wanted columns
    bool FLoadedAll = false; // ... and every other column
    std::vector<bool> FWanted;
    std::vector<TVDBVariant> FValues;
};

// Names of tables, columns, databases and sessions compare without regard to ASCII case.
[[nodiscard]] bool VDBSameName(std::string_view a, std::string_view b) noexcept;

// Key order of an index: NULL first, then by Compare with the column's case flag, reversed for a
// descending column. Compares the first min(size) columns only.
[[nodiscard]] int VDBCompareKeys(const std::vector<TVDBVariant>& left,
                                 const std::vector<TVDBVariant>& right,
                                 const std::vector<TVDBIndexField>& fields);
// Value order of two values (NULL lowest), as ORDER BY and grouping use it.
[[nodiscard]] int VDBCompareValues(const TVDBVariant& left, const TVDBVariant& right, bool caseInsensitive);
// Converts a value for storage in a column: NULL stays NULL (of the column's type), texts are cut to the
// declared length (bytes of 8-bit text, UTF-16 code units of wide text) at the last whole character.
[[nodiscard]] TVDBVariant VDBValueForField(const TVDBTableFieldDef& field, const TVDBVariant& value);
// The value is as VDBValueForField would make it (same type, a text already cut to the column).
[[nodiscard]] bool VDBInFieldForm(const TVDBTableFieldDef& field, const TVDBVariant& value) noexcept;
// value = VDBValueForField(field, value) without a copy, and nothing done when it is in that form already.
void VDBMakeFieldForm(const TVDBTableFieldDef& field, TVDBVariant& value);

// The column checks every table runs before it stores a value converted by VDBValueForField: NOT NULL
// and the bounds.
void VDBCheckFieldValue(const TVDBTableFieldDef& field, const TVDBVariant& value);
// The duplicate-key error of a primary or unique index.
[[noreturn]] void VDBRaiseDuplicateKey(const TVDBTableIndexDef& index);

// Native error codes of the table layer. The constraint codes are those the storage layer raises (key
// violations: kErrPrimaryKeyViolation and kErrUniqueKeyViolation of the storage table data).
inline constexpr std::int32_t kErrConstraintBelowMin = 30029;
inline constexpr std::int32_t kErrConstraintAboveMax = 30030;
inline constexpr std::int32_t kErrConstraintNotNull = 30330;
inline constexpr std::int32_t kErrTableDoesNotExist = 30700;
inline constexpr std::int32_t kErrRecordDoesNotExist = 30701;
inline constexpr std::int32_t kErrLocalTableExists = 30702; // the storage catalog's own: kErrTableExists
inline constexpr std::int32_t kErrRecordValueCount = 30703;
inline constexpr std::int32_t kErrNoCurrentRecord = 30704;
inline constexpr std::int32_t kErrChangesNotStarted = 30705;
