// The table dataset: one table of the database, every record in storage or index order.
#pragma once

#include <string>

#include "engine/sql/VDBDataSet.h"

class TVDBTable : public TVDBDataSet
{
public:
    ~TVDBTable() override;

    [[nodiscard]] const std::string& TableName() const noexcept { return FTableName; }
    void SetTableName(const std::string& name);
    // The index that orders the records; empty for storage order.
    [[nodiscard]] const std::string& IndexName() const noexcept { return FIndexName; }
    void SetIndexName(const std::string& name);
    // Definitions used by CreateTable.
    TVDBTableDef Defs;

    [[nodiscard]] bool Exists();
    void CreateTable();
    // Raises "Cannot delete table '%s'. Table is open by another dataset" while this one is open.
    void DeleteTable();
    void EmptyTable();
    // Only while closed.
    void RenameTable(const std::string& newName);
    // Adds an index over the table's records; a unique index over duplicate keys raises and is not added.
    void AddIndex(const TVDBTableIndexDef& index);
    // The first record whose leading columns of the active index equal keyValues becomes current; false
    // and no move when none does. Raises "No active index" without an IndexName.
    bool FindKey(const std::vector<TVDBVariant>& keyValues);

protected:
    [[nodiscard]] std::unique_ptr<TVDBResultSet> OpenResult(TVDBDatabase& database) override;

private:
    void CheckTableName() const;
    std::string FTableName;
    std::string FIndexName;
};

inline constexpr std::int32_t kErrMissingTableName = 30860;
inline constexpr std::int32_t kErrTableOpen = 30861;
inline constexpr std::int32_t kErrIndexNotFound = 30862;
inline constexpr std::int32_t kErrNoActiveIndex = 30863;
