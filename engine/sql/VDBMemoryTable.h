// Tables held in memory: in-memory tables, the temporary tables of query results, and a database of them.
#pragma once

#include <algorithm>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/sql/VDBLocalEngine.h"

// Records live in blocks of values, record after record, the record of ID n as row n - 1 (a deleted record
// leaves an empty slot, so IDs stay stable); each index is an ordered set of (key, ID) in which equal keys
// keep their insertion order. A unique index holds a NULL key once, as disk tables do.
class TVDBMemoryTable : public TVDBLocalTable
{
public:
    TVDBMemoryTable(std::string name, TVDBTableDef def);
    ~TVDBMemoryTable() override;
    TVDBMemoryTable(const TVDBMemoryTable&) = delete;
    TVDBMemoryTable& operator=(const TVDBMemoryTable&) = delete;

    [[nodiscard]] const std::string& TableName() const noexcept override { return FName; }
    [[nodiscard]] const TVDBTableDef& Definition() const noexcept override { return FDef; }
    [[nodiscard]] bool InMemory() const noexcept override { return true; }
    [[nodiscard]] std::int64_t GetRecordCount() const override { return FRecordCount; }
    [[nodiscard]] std::unique_ptr<TVDBRecordScan> OpenScan() const override;
    [[nodiscard]] std::unique_ptr<TVDBRecordScan> OpenIndexScan(int indexNo,
                                                                const TVDBKeyRange& range) const override;
    void ReadRecord(TVDBRowID id, std::vector<TVDBVariant>& values) const override;
    // A value of a record as the table holds it (valid until the table changes); a record that does not
    // exist raises.
    [[nodiscard]] const TVDBVariant& StoredValue(TVDBRowID id, std::size_t fieldNo) const
    {
        return Record(id)[fieldNo < FDef.Fields.size() ? fieldNo : RaiseBadFieldNo(fieldNo)];
    }
    // Starts record id's values (with texts, the texts they hold outside themselves instead) on their
    // way to the processor's caches, for a read soon; nothing for an ID that holds no record.
    void Prefetch(TVDBRowID id, bool texts) const noexcept;
    TVDBRowID InsertRecord(const std::vector<TVDBVariant>& values) override;
    // InsertRecord that takes the values over, each converted only when it is not yet in its column's
    // form; a table without indexes, constraints and autoincrement columns (a result's copy) outside a
    // change set stores them without further checks.
    TVDBRowID AppendRecord(std::vector<TVDBVariant>&& values);
    // AppendRecord for many records at once, taken over. Returns the ID of the first; the others follow it.
    class TRowBlocks;
    TVDBRowID AppendRecords(TRowBlocks&& rows);
    void UpdateRecord(TVDBRowID id, const std::vector<TVDBVariant>& values) override;
    void DeleteRecord(TVDBRowID id) override;
    void BeginChanges() override;
    void CommitChanges() override;
    void CancelChanges() noexcept override;

    int AddIndex(const TVDBTableIndexDef& index) override;
    void SetName(std::string name)
    {
        FName = std::move(name);
        DefinitionChanged();
    }

    // Rows of one width, value after value in blocks of about 32 KiB: a block never moves as rows are
    // added (so a row stays where it is), and blocks come from the ordinary heap. Row n lies in block
    // n / rows per block.
    class TRowBlocks
    {
    public:
        explicit TRowBlocks(std::size_t width)
            : FWidth(width),
              FBlockRows(std::max<std::size_t>(1, kBlockValues / std::max<std::size_t>(1, width)))
        {
        }
        [[nodiscard]] std::size_t Width() const noexcept { return FWidth; }
        [[nodiscard]] std::size_t Count() const noexcept { return FCount; }
        [[nodiscard]] TVDBVariant* Row(std::size_t row) noexcept
        {
            return FBlocks[row / FBlockRows].data() + (row % FBlockRows) * FWidth;
        }
        [[nodiscard]] const TVDBVariant* Row(std::size_t row) const noexcept
        {
            return FBlocks[row / FBlockRows].data() + (row % FBlockRows) * FWidth;
        }
        // A new last row of unset values (after Rewind: the values the row held before, to be overwritten).
        TVDBVariant* AddRow();
        // Drops the last row.
        void PopRow() noexcept;
        // Empties the rows but keeps them allocated, values and texts included, for AddRow to hand out
        // again: a copy that fills the same rows over and over allocates once.
        void Rewind() noexcept { FCount = 0; }

    private:
        static constexpr std::size_t kBlockValues = 340; // of 96 bytes each
        std::size_t FWidth;
        std::size_t FBlockRows;
        std::size_t FCount = 0;
        std::vector<std::vector<TVDBVariant>> FBlocks;
    };

    struct TIndexEntry
    {
        std::vector<TVDBVariant> Key;
        TVDBRowID ID = 0;
    };
    struct TKeyProbe
    {
        const std::vector<TVDBVariant>* Key;
    };
    struct TIndexLess
    {
        using is_transparent = void;
        const std::vector<TVDBIndexField>* Fields;
        bool operator()(const TIndexEntry& a, const TIndexEntry& b) const;
        bool operator()(const TIndexEntry& a, const TKeyProbe& b) const;
        bool operator()(const TKeyProbe& a, const TIndexEntry& b) const;
    };
    using TIndexSet = std::multiset<TIndexEntry, TIndexLess>;
    // Heap-held so that the comparator's link to Fields stays valid.
    struct TIndex
    {
        explicit TIndex(std::vector<TVDBIndexField> fields)
            : Fields(std::move(fields)), Set(TIndexLess{&Fields})
        {
        }
        std::vector<TVDBIndexField> Fields;
        TIndexSet Set;
    };

private:
    enum class TChangeKind : std::uint8_t
    {
        ckInsert,
        ckUpdate,
        ckDelete
    };
    struct TChange
    {
        TChangeKind Kind;
        TVDBRowID ID;
        std::vector<TVDBVariant> OldValues;
    };

    [[nodiscard]] std::vector<TVDBVariant> Checked(const std::vector<TVDBVariant>& values,
                                                   TVDBRowID self) const;
    [[nodiscard]] std::vector<TVDBVariant> KeyOf(std::size_t indexNo,
                                                 std::span<const TVDBVariant> values) const;
    void CheckKeys(const std::vector<TVDBVariant>& values, TVDBRowID self) const;
    void Link(TVDBRowID id, std::span<const TVDBVariant> values);
    void Unlink(TVDBRowID id, std::span<const TVDBVariant> values);
    [[nodiscard]] std::span<const TVDBVariant> Record(TVDBRowID id) const;
    [[nodiscard]] std::span<TVDBVariant> Slot(TVDBRowID id) noexcept
    {
        return {FRows.Row(id - 1), FDef.Fields.size()};
    }
    // Stores the values of a new record (or of a restored one) in its slot.
    void Fill(TVDBRowID id, std::vector<TVDBVariant>&& values) noexcept;
    [[nodiscard]] bool PlainAppend() const noexcept;
    [[noreturn]] std::size_t RaiseBadFieldNo(std::size_t fieldNo) const;

    std::string FName;
    TVDBTableDef FDef;
    TRowBlocks FRows;                 // the records' values, record after record
    std::vector<bool> FLive;          // per slot: false when the record was deleted
    std::int64_t FRecordCount = 0;
    std::vector<std::unique_ptr<TIndex>> FIndexes;
    std::vector<std::int64_t> FLastAutoInc;
    bool FInChanges = false;
    std::vector<TChange> FChanges;
};

// A database whose tables are all in memory: the in-memory database of a session and the catalog that
// tests and tools run statements against.
class TVDBMemoryDatabase : public TVDBLocalDatabase
{
public:
    [[nodiscard]] TVDBLocalTable* FindTable(std::string_view name) override;
    TVDBLocalTable& CreateTable(const std::string& name, const TVDBTableDef& def) override;
    void DropTable(std::string_view name) override;
    void RenameTable(std::string_view name, const std::string& newName) override;
    [[nodiscard]] std::vector<std::string> TableNames() const override;

private:
    std::vector<std::unique_ptr<TVDBMemoryTable>> FTables;
};

inline constexpr std::int32_t kErrBadIndexNumber = 30706;
inline constexpr std::int32_t kErrIndexFieldMissing = 30707;
inline constexpr std::int32_t kErrBadFieldNumber = 30708;
