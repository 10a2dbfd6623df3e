// The table operator: one table's records, in storage order or along an index range taken from its
// filter, and the temporary copy of another operator's rows.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "engine/sql/VDBAO.h"
#include "engine/sql/VDBMemoryTable.h"

// One table: its records in storage order, or along an index range taken from its filter parts.
class TVDBAOTable : public TVDBAO
{
public:
    ~TVDBAOTable() override;
    TVDBAOTable(TVDBLocalTable& table, const std::string& alias, const TVDBQueryContext& context);
    // Over a temporary copy of another operator's rows, which keeps that operator's column names.
    TVDBAOTable(std::unique_ptr<TVDBMemoryTable> owned,
                std::vector<TVDBFieldLink> links,
                const TVDBQueryContext& context);

    [[nodiscard]] TVDBLocalTable& Table() const noexcept { return *LTable; }
    // Over a table of the database (not a temporary copy that the operator owns).
    [[nodiscard]] bool IsBaseTable() const noexcept { return FOwned == nullptr; }
    bool PlaceFilter(std::unique_ptr<TVDBExprNode>& part) override;
    [[nodiscard]] std::int64_t EstimatedCount() const override { return LTable->GetRecordCount(); }
    void CollectTables(std::vector<TVDBLocalTable*>& tables) const override { tables.push_back(LTable); }
    // Reads along this index (ORDER BY served by the index); set before Open.
    void SetOrderIndex(int indexNo) noexcept { FOrderIndex = indexNo; }

    void Open() override;
    bool Next() override;
    // A record is read when a value of it is first asked for, with only the columns known to be needed
    // (the filter's and the wanted ones) when those are known; any other column reads it whole. Where
    // the scan keeps the row, the filter's columns come first and the wanted ones only for a row that
    // passes.
    const TVDBVariant& Value(int fieldNo) override;
    // The columns the reader of this operator will ask for (one flag per column); set before Open.
    void SetWantedFields(std::vector<bool> fields) override
    {
        FWanted = std::move(fields);
        FFirstReadReady = false;
    }
    [[nodiscard]] TVDBRowID CurrentID() const noexcept { return FCurrentID; }

    // An index whose leading columns are exactly these columns (in any order); -1 when none. order
    // receives, for each index column, the position in fieldNos.
    [[nodiscard]] int FindKeyIndex(const std::vector<int>& fieldNos, std::vector<std::size_t>& order) const;
    // Positions before the rows whose key in indexNo equals key (all rows for an index number of -1).
    // Every filter part stays a per-row test: the key lookup is the only range. A whole key of a unique
    // index is one lookup, and its row (the values of its first read) is kept, so that the same key
    // again reads nothing: while the table's rows stay as they were read (its RowsStamp), also in later
    // executions of a kept tree; for the rest of the execution where the table gives no stamp.
    void Seek(int indexNo, const TVDBRow& key);
    // Back to the state before the first Open of a new execution with these parameter values: the key
    // range is made again from them at Open, subquery results are dropped, kept lookup rows only where
    // the table gives no stamp. The placed filter parts stay.
    void Restart(const TVDBSQLParams* params) override;
    // Ends the scan of an execution whose rows were all delivered (the table is not read any more); the
    // values of the last row read go with it.
    void CloseScan() noexcept override
    {
        FScan.reset();
        FSeekRow = nullptr;
        FPointPending = false;
        FValues.clear();
        FLoad = TLoad::lNone;
    }
    [[nodiscard]] bool Reusable() const noexcept override { return IsBaseTable(); }

private:
    enum class TLoad : std::uint8_t
    {
        lNone,
        lFilterRead, // the row filters' columns of the first read, from the scan's copy of the row
        lFirstRead,
        lAll
    };
    void PrepareRange();
    void PrepareFirstRead();
    // The parts tested per row: every placed part but those the key range stands for (taken).
    void SetRowFilters(const std::vector<bool>& taken);
    void Load(std::size_t fieldNo);
    // The first row filter (a LIKE of FLikeField) on a row's stored text: it rejects the rows that
    // fail it, as its LikeRejects tells (the pattern prepared at the first row of a call of Next).
    class TLikeTest : public TVDBStoredTextTest
    {
    public:
        TLikeTest(TVDBExpression& filter, const TVDBSQLParams* params) : LFilter(&filter), LParams(params) {}
        [[nodiscard]] bool Rejects(std::optional<std::string_view> text, TVDBBaseFieldType type) override;

    private:
        TVDBExpression* LFilter;      // not owned
        const TVDBSQLParams* LParams; // not owned
        bool FPrepared = false;
        TVDBBaseFieldType FType = TVDBBaseFieldType::bftUnknown;
    };
    // The unique lookup of Seek; false when the index is not unique or the key not whole.
    bool SeekUnique(int indexNo, const TVDBRow& key);
    // The index is unique and has one column: a range of one key is at most one row.
    [[nodiscard]] bool IsWholeUniqueKey(int indexNo) const;
    struct TKeptRow
    {
        std::optional<TVDBRowID> ID; // nullopt: no row has the key
        TVDBRow Values;
        TLoad Load;
    };
    TVDBLocalTable* LTable; // owned by its database, or FOwned
    std::unique_ptr<TVDBMemoryTable> FOwned;
    std::vector<std::unique_ptr<TVDBExpression>> FFilters; // every placed part, in WHERE order
    std::vector<TVDBExpression*> FRowFilters;              // of FFilters: those tested per row
    std::unique_ptr<TVDBRecordScan> FScan;
    TVDBRowID FCurrentID = 0;
    TVDBRow FValues;
    std::vector<bool> FWanted;     // empty: unknown, every column may be asked for
    std::vector<bool> FFirstRead;  // columns of a record's first read; empty: the whole record
    std::vector<bool> FFilterRead; // of those, the row filters' (empty: read with the others)
    int FLikeField = -1; // the first row filter is a LIKE of this column: tried on its stored text first
    bool FFirstReadReady = false;
    TLoad FLoad = TLoad::lNone;
    int FOrderIndex = -1;
    bool FRangeReady = false;
    bool FNoRecords = false;
    int FRangeIndex = -1;
    bool FRangePoint = false; // FRange is one key (Low and High the same, both inclusive)
    TVDBKeyRange FRange;
    std::optional<TVDBRowID> FPointRow;              // the row of a point range (FScan is null)
    bool FPointPending = false;                      // Next delivers FPointRow
    std::unordered_map<std::string, TKeptRow> FKept; // unique lookups by the bytes of their key
    std::uint64_t FKeptStamp = 0;                    // the table's RowsStamp when FKept was read (0: none)
    const TKeptRow* FSeekRow = nullptr;              // the row the next Next delivers (FScan is null)
    const TVDBRow* FKeptValues = nullptr;            // the current row's values when it is a kept row
    std::string FKeyBytes;                           // the key of the last unique lookup
};

// Reads all rows of an operator into a temporary table with an index on the given columns (indexNo: its
// number, -1 without columns).
[[nodiscard]] std::unique_ptr<TVDBAOTable>
VDBMaterialize(TVDBAO& source, const std::vector<int>& keyFields, int& indexNo);
