// A table of a database file as query evaluation sees it: column values converted to and from stored
// records, scans in storage order, constraint and key checks before every change, change sets on the
// table's running change.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/VDBLocalEngine.h"

class TVDBDiskTableData;
struct TVDBTableMetaData;

// Record IDs pack the storage address: page number in the high bits, item number in the low 16 bits.
// NOT NULL and bounds are checked here, keys by the storage's B-tree indexes, all before anything is
// stored; index scans run over those trees. A unique index holds a NULL key once, as any other key.
// Outside a change set every record change is committed at once; within one, Cancel discards the whole
// running change of the table. Owned by its database; used by the database's session only.
class TVDBDiskTable : public TVDBLocalTable
{
public:
    TVDBDiskTable(std::unique_ptr<TVDBDiskTableData> data, std::int32_t sessionID);
    ~TVDBDiskTable() override;
    TVDBDiskTable(const TVDBDiskTable&) = delete;
    TVDBDiskTable& operator=(const TVDBDiskTable&) = delete;

    [[nodiscard]] const std::string& TableName() const noexcept override { return FName; }
    [[nodiscard]] const TVDBTableDef& Definition() const noexcept override { return FDef; }
    [[nodiscard]] bool InMemory() const noexcept override { return false; }
    [[nodiscard]] std::int64_t GetRecordCount() const override;
    [[nodiscard]] std::unique_ptr<TVDBRecordScan> OpenScan() const override;
    [[nodiscard]] std::unique_ptr<TVDBRecordScan> OpenIndexScan(int indexNo,
                                                                const TVDBKeyRange& range) const override;
    // One descent of the index's tree.
    [[nodiscard]] std::optional<TVDBRowID> FindKey(int indexNo,
                                                   const std::vector<TVDBVariant>& key) const override;
    void ReadRecord(TVDBRowID id, std::vector<TVDBVariant>& values) const override;
    // Decodes only the flagged columns (BLOB and memo values are read only when flagged).
    void ReadFields(TVDBRowID id, const std::vector<bool>& fields, std::vector<TVDBVariant>& values) const
        override;
    TVDBRowID InsertRecord(const std::vector<TVDBVariant>& values) override;
    // Converts the values that are not in their column's form into FConverted, not the others.
    TVDBRowID InsertValues(std::vector<const TVDBVariant*> values) override;
    void UpdateRecord(TVDBRowID id, const std::vector<TVDBVariant>& values) override;
    void UpdateReadRecord(TVDBRowID id,
                          const std::vector<TVDBVariant>& values,
                          const std::vector<TVDBVariant>& old) override;
    // Converts and checks only the new values and writes them into the stored record.
    void UpdateFields(TVDBRowID id,
                      const std::vector<int>& fields,
                      const std::vector<TVDBVariant>& values) override;
    void DeleteRecord(TVDBRowID id) override;
    int AddIndex(const TVDBTableIndexDef& index) override;
    void BeginChanges() override;
    void CommitChanges() override;
    void CancelChanges() noexcept override;
    void BeginRead() override;
    void EndRead() noexcept override;
    // Takes another session's change of the definition (a new index) first.
    [[nodiscard]] std::uint64_t DefinitionStamp() override;
    // A new stamp after each change of this object and whenever the storage's data change counter (as
    // of its last refresh: the read hold's) moved.
    [[nodiscard]] std::uint64_t RowsStamp() override;

    // The storage table, released before the file's catalog changes it (drop, rename) and attached
    // again afterwards, so that links to this object stay valid.
    [[nodiscard]] std::unique_ptr<TVDBDiskTableData> Detach();
    void Attach(std::unique_ptr<TVDBDiskTableData> data);

private:
    [[nodiscard]] TVDBDiskTableData& Data() const;
    void SetDefinition(TVDBTableDef def);
    // Each value checked, as its field holds it: the value itself where it is in its field's form, else
    // its conversion, kept in FConverted until the next call.
    [[nodiscard]] std::vector<const TVDBVariant*> Checked(const std::vector<TVDBVariant>& values,
                                                          TVDBRowID self);
    // Checked of values held elsewhere: each pointer moves to the conversion where there is one.
    void Check(std::vector<const TVDBVariant*>& values, TVDBRowID self);
    [[nodiscard]] TVDBRowID InsertChecked(const std::vector<const TVDBVariant*>& record);
    // Values of some columns of a record (columns in any order, result in that order).
    void ReadColumns(TVDBRowID id,
                     const std::vector<std::size_t>& columns,
                     std::vector<TVDBVariant>& values) const;
    // Runs a record change; outside a change set it is committed at once, or cancelled when it fails.
    template <typename TChange> auto Change(TChange&& change);
    void RowsChanged() noexcept { FRowsStamp = 0; }

    std::unique_ptr<TVDBDiskTableData> FData;
    std::int32_t FSessionID;
    std::string FName;
    TVDBTableDef FDef;
    std::vector<std::u16string> FIndexNames; // of FDef.Indexes, as the storage names them
    std::uint8_t FMetaDataState = 0;         // the storage's definitions counter that FDef was made at
    bool FInChanges = false;
    std::vector<TVDBVariant> FConverted; // of Checked; reused, so that a row's conversions allocate nothing
    std::uint64_t FRowsStamp = 0;   // 0: rows changed here since the last RowsStamp
    std::uint32_t FRowsState = 0;   // the storage's data change counter that FRowsStamp was given at
};

// Definitions as the table layer and as the file keep them: NOT NULL and bounds are constraints of the
// file, primary and unique indexes carry constraints of their own.
[[nodiscard]] TVDBTableDef VDBTableDefOf(const TVDBTableMetaData& meta);
[[nodiscard]] TVDBTableMetaData VDBMetaDataOf(const TVDBTableDef& def);

inline constexpr std::int32_t kErrDiskTableDetached = 30760;
