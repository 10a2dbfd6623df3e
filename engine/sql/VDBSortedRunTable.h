// The copied result of an ORDER BY of all rows that outgrew its memory budget: sorted runs in a temporary
// file, merged as the result is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/VDBLocalEngine.h"

class TVDBSortRunFile;

// -1, 0 or 1 for two texts of byte-collated characters (VDBIsByteCollatedAscii): their collation order.
[[nodiscard]] int VDBCompareByteCollated(std::string_view a, std::string_view b, bool caseInsensitive) noexcept;

// The bytes of rows a sort keeps in memory unless the database says otherwise (TVDBSortSpill).
inline constexpr std::size_t kDefaultSortMemoryBudget = std::size_t{4} << 20;

// A read-only table whose record of ID n is the n-th row in the sort's order. The copy adds its rows as
// runs, each already sorted (AddRun); Finish starts the merge, a heap over the runs' first rows, and the
// records are then read in any order: the merge moves forward as the IDs ask, keeping each row's place in
// the file, so that a record behind the merge is read from there again. Rows of equal keys keep their
// input order (runs are added in input order and each keeps it). Whenever kMergeRuns runs of one level
// follow one another, they are merged into one longer run first, so that the runs read at once stay few
// however small the budget. Format of a run:
// VDBSortedRunTable.format.md. A record that does not exist, any change, a failed read and a damaged run
// raise; a merge that failed refuses further reads.
class TVDBSortedRunTable : public TVDBLocalTable
{
public:
    // A sort column: its number in the rows, and how it orders (NULL first, as VDBCompareValues does).
    struct TKey
    {
        std::size_t No = 0;
        bool Descending = false;
        bool CaseInsensitive = false;
    };

    TVDBSortedRunTable(std::string name, const TVDBSortSpill& spill, std::size_t width, std::vector<TKey> keys);
    ~TVDBSortedRunTable() override;
    TVDBSortedRunTable(const TVDBSortedRunTable&) = delete;
    TVDBSortedRunTable& operator=(const TVDBSortedRunTable&) = delete;

    // One run of rows (each width values, in their columns' form), in sort order.
    void AddRun(std::span<const TVDBVariant* const> rows);
    // The same for rows already encoded: BeginRun, AddRow for each row in sort order, EndRun.
    void BeginRun();
    void AddRow(std::span<const std::uint8_t> encoded);
    void EndRun();
    // Appends a value's encoding (VDBSortedRunTable.format.md) to out.
    static void EncodeValue(const TVDBVariant& value, std::vector<std::uint8_t>& out);
    // After the last run: def is the table's definition; a NULL read back takes its column's form.
    void Finish(TVDBTableDef def);
    [[nodiscard]] std::size_t RunCount() const noexcept { return FRuns.size(); }
    // A value of a record, valid until another record is read.
    [[nodiscard]] const TVDBVariant& Value(TVDBRowID id, std::size_t fieldNo);

    [[nodiscard]] const std::string& TableName() const noexcept override { return FName; }
    [[nodiscard]] const TVDBTableDef& Definition() const noexcept override { return FDef; }
    [[nodiscard]] bool InMemory() const noexcept override { return true; }
    [[nodiscard]] std::int64_t GetRecordCount() const override { return static_cast<std::int64_t>(FCount); }
    [[nodiscard]] std::unique_ptr<TVDBRecordScan> OpenScan() const override;
    [[nodiscard]] std::unique_ptr<TVDBRecordScan> OpenIndexScan(int indexNo,
                                                                const TVDBKeyRange& range) const override;
    void ReadRecord(TVDBRowID id, std::vector<TVDBVariant>& values) const override;
    TVDBRowID InsertRecord(const std::vector<TVDBVariant>& values) override;
    void UpdateRecord(TVDBRowID id, const std::vector<TVDBVariant>& values) override;
    void DeleteRecord(TVDBRowID id) override;
    int AddIndex(const TVDBTableIndexDef& index) override;
    void BeginChanges() override;
    void CommitChanges() override;
    void CancelChanges() noexcept override {}

    class TReader;
    struct TRun;

private:
    // The merge moves on as ReadRecord asks, so its state is mutable.
    [[nodiscard]] const std::vector<TVDBVariant>& Row(TVDBRowID id) const;
    void Advance() const;
    // Moves the run at the heap's top to its next row (or drops it when it has none) and restores the heap.
    void StepHeadRun() const;
    [[nodiscard]] bool RunLess(std::size_t a, std::size_t b) const;
    void NoteKey(TRun& run) const;
    void StartReading(TRun& run, std::uint64_t end) const;
    // Merges the last count runs into one.
    void MergeLast(std::size_t count);
    void SiftDown(std::size_t at) const;
    void ReadRow(TReader& reader, std::vector<TVDBVariant>& row) const;
    [[noreturn]] void RaiseReadOnly() const;

    // Runs of one level that merge into one run of the next: each run read keeps a chunk buffer, so their
    // number stays bounded (some 2 MiB of buffers a level) however small the budget.
    static constexpr std::size_t kMergeRuns = 128;

    class TWriter;
    std::string FName;
    TVDBTableDef FDef;
    std::size_t FWidth;
    std::vector<TKey> FKeys;
    std::unique_ptr<TVDBSortRunFile> FFile;
    std::unique_ptr<TWriter> FWriter; // while runs are added
    std::vector<std::uint8_t> FEncoded; // AddRun: one row
    std::vector<std::unique_ptr<TRun>> FRuns;
    std::uint64_t FCount = 0;                    // rows in all runs
    bool FBytesKey = false;                      // the first key's texts may compare as bytes
    mutable std::vector<std::size_t> FHeap;      // runs with rows left, the one with the least row first
    // Place in the file of each merged row: one word a row while the file stays below 4 GiB, else two
    // (low, high).
    mutable std::vector<std::uint32_t> FOffsets;
    std::size_t FOffsetWords = 1;
    mutable std::uint64_t FMerged = 0;           // rows the merge gave; the last one is FHeap[0]'s row
    std::unique_ptr<TReader> FRandom;            // rows behind the merge
    mutable std::vector<TVDBVariant> FRandomRow;
    mutable const std::vector<TVDBVariant>* LCurrent = nullptr; // the row of FCurrentID
    mutable TVDBRowID FCurrentID = 0;
    mutable bool FFailed = false;
};

inline constexpr std::int32_t kErrSortedResultReadOnly = 30721;
inline constexpr std::int32_t kErrSortedRunDamaged = 30722;
inline constexpr std::int32_t kErrSortedResultFailed = 30723;
