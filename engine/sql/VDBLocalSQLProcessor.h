// Runs parsed statements against a database: queries give a result, modifications and definitions
// change the tables, each statement completely or not at all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/sql/VDBRelationalAlgebra.h"

class TVDBSQLCommand;

struct TVDBExecResult
{
    std::unique_ptr<TVDBResultSet> Result; // set for a query
    std::int64_t RowsAffected = 0;
};

// One per session; the database is owned elsewhere and outlives the processor.
class TVDBLocalSQLProcessor
{
public:
    explicit TVDBLocalSQLProcessor(TVDBLocalDatabase& database) : LDatabase(&database) {}

    // Parses the first command of sql and runs it. A failing statement raises EVDBException and leaves
    // every table as it was before it.
    TVDBExecResult
    ExecSQL(const std::string& sql, const TVDBSQLParams* params = nullptr, bool requestLive = false);
    TVDBExecResult Execute(TVDBSQLCommand& command, const TVDBSQLParams* params, bool requestLive);

private:
    TVDBLocalDatabase* LDatabase; // not owned
};

// Native error codes of the modification and definition statements.
inline constexpr std::int32_t kErrReadOnlyResult = 30730;
inline constexpr std::int32_t kErrFieldNotInTable = 30731;
inline constexpr std::int32_t kErrInsertValueCount = 30732;
inline constexpr std::int32_t kErrInsertFromSelect = 30733;
inline constexpr std::int32_t kErrCreateTable = 30734;
inline constexpr std::int32_t kErrFieldExists = 30735;
inline constexpr std::int32_t kErrLocalFieldNotFound = 30736;
inline constexpr std::int32_t kErrRenameField = 30737;
inline constexpr std::int32_t kErrRestructure = 30738;
inline constexpr std::int32_t kErrAlterTable = 30739;
inline constexpr std::int32_t kErrDropTable = 30740;
inline constexpr std::int32_t kErrStatementNotSupported = 30741;
inline constexpr std::int32_t kErrConstraintNotFound = 30742;
