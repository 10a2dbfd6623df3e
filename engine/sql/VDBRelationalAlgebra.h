// Query evaluation: the tree of relational operators built from a SELECT, and the result it yields,
// either live (the filtered base table) or copied into a temporary table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/VDBAOGroupBy.h"
#include "engine/sql/VDBAOJoin.h"
#include "engine/sql/VDBAOTable.h"
#include "engine/sql/VDBLocalEngine.h"

class TVDBSQLSelect;
class TVDBSQLUnion;
class TVDBMemoryTable;
class TVDBRowResolver;
class TVDBSortedRunTable;

// A column of a result.
struct TVDBResultField
{
    std::string Name;
    TVDBAdvancedFieldType FieldType = TVDBAdvancedFieldType::aftString;
    std::int32_t Size = 0;
};

// The columns of a result and the table column behind each; the results of one kept plan share it.
struct TVDBResultLayout
{
    std::vector<TVDBResultField> Fields;
    std::vector<int> FieldMap;
    std::vector<bool> Wanted; // of a live result: the table columns its fields read
};

// The rows of a query: a cursor over a table's visible records with the result's columns mapped onto
// the table's. A copied result owns its temporary table and is read-only; a live result reads the
// base table (owned by its database) and lets UPDATE and DELETE change the records it shows.
class TVDBResultSet
{
public:
    TVDBResultSet(std::unique_ptr<TVDBMemoryTable> tempTable,
                  TVDBLocalTable& table,
                  std::vector<TVDBRowID> visible,
                  std::vector<TVDBResultField> fields,
                  std::vector<int> fieldMap);
    // A copied result of sorted runs: its records 1 to its record count, in that order.
    TVDBResultSet(std::unique_ptr<TVDBSortedRunTable> sortedTable,
                  std::vector<TVDBResultField> fields,
                  std::vector<int> fieldMap);
    // A live result over table with a layout made by LiveLayout.
    TVDBResultSet(TVDBLocalTable& table,
                  std::vector<TVDBRowID> visible,
                  std::shared_ptr<const TVDBResultLayout> layout);
    // The layout of a live result over table.
    [[nodiscard]] static std::shared_ptr<const TVDBResultLayout>
    LiveLayout(const TVDBLocalTable& table, std::vector<TVDBResultField> fields, std::vector<int> fieldMap);
    ~TVDBResultSet();
    TVDBResultSet(const TVDBResultSet&) = delete;
    TVDBResultSet& operator=(const TVDBResultSet&) = delete;

    [[nodiscard]] const std::vector<TVDBResultField>& Fields() const noexcept { return FLayout->Fields; }
    [[nodiscard]] int FieldCount() const noexcept { return static_cast<int>(FLayout->Fields.size()); }
    // Result column number of a name (without regard to case), -1 when absent.
    [[nodiscard]] int FindField(std::string_view name) const noexcept;
    [[nodiscard]] TVDBTableCursor& Cursor() noexcept { return FCursor; }
    [[nodiscard]] const TVDBVariant& GetFieldValue(int fieldNo);
    // The table column behind a result column.
    [[nodiscard]] int TableFieldNo(int fieldNo) const
    {
        return FLayout->FieldMap.at(static_cast<std::size_t>(fieldNo));
    }
    [[nodiscard]] bool ReadOnly() const noexcept { return FTempTable != nullptr || FSortedTable != nullptr; }

private:
    std::unique_ptr<TVDBMemoryTable> FTempTable;
    std::unique_ptr<TVDBSortedRunTable> FSortedTable;
    TVDBTableCursor FCursor;
    std::int64_t FPrefetchedAt = -1; // FTempTable: the position whose rows ahead were prefetched
    std::shared_ptr<const TVDBResultLayout> FLayout;
};

// Runs one SELECT against a database. A live result is returned only when requestLive is set and the
// query reads one table without computed columns, DISTINCT, TOP, grouping or an ORDER BY that no index
// of the table serves; every other result is a copy. Raises EVDBException; nothing is left allocated.
[[nodiscard]] std::unique_ptr<TVDBResultSet> VDBExecuteSelect(const TVDBSQLSelect& select,
                                                              TVDBLocalDatabase& database,
                                                              const TVDBSQLParams* params,
                                                              bool requestLive);

// Runs a query: one SELECT (live as above), or several joined by UNION, EXCEPT and INTERSECT (copied).
[[nodiscard]] std::unique_ptr<TVDBResultSet> VDBExecuteQuery(const TVDBSQLUnion& query,
                                                             TVDBLocalDatabase& database,
                                                             const TVDBSQLParams* params,
                                                             bool requestLive);

// Values of the first column of a subquery (only the first row's when firstRowOnly), run for the
// current row of outer, whose columns its outer references read (none when outer is null).
[[nodiscard]] std::vector<TVDBVariant> VDBRunSubQuery(const TVDBSQLUnion& query,
                                                      bool firstRowOnly,
                                                      TVDBLocalDatabase& database,
                                                      const TVDBSQLParams* params,
                                                      TVDBRowResolver* outer);

// "<prefix><random>_<thread number>": names of temporary tables, indexes and computed columns.
[[nodiscard]] std::string VDBTemporaryName(const std::string& prefix);

// Native error codes of query evaluation.
inline constexpr std::int32_t kErrCannotFindField = 30710;
inline constexpr std::int32_t kErrConditionNotApplicable = 30711;
inline constexpr std::int32_t kErrOrderByFieldNumber = 30712;
inline constexpr std::int32_t kErrOrderByColumn = 30713;
inline constexpr std::int32_t kErrNotInGroupBy = 30714;
inline constexpr std::int32_t kErrJoinSameTable = 30715;
inline constexpr std::int32_t kErrJoinField = 30716;
inline constexpr std::int32_t kErrOrderByIndex = 30717;
inline constexpr std::int32_t kErrNotSupported = 30718;
inline constexpr std::int32_t kErrCannotOpenTable = 30719;
inline constexpr std::int32_t kErrSetColumnCount = 30720;
