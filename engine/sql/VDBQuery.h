// The query dataset: SQL text with parameters, opened for a result or executed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/VDBDataSet.h"
#include "engine/sql/VDBLocalSQLProcessor.h"

// The text is the lines of SQL joined with CR LF. Setting it closes the query, turns every '?' outside
// quotes and comments into :VDB_MS_Param<n> (n from 0) and, with ParamCheck, rebuilds Params from the
// :name markers, keeping the values of names that stay.
class TVDBQuery : public TVDBDataSet
{
public:
    ~TVDBQuery() override;

    [[nodiscard]] const std::vector<std::string>& SQL() const noexcept { return FSQL; }
    void SQLClear();
    void SQLAdd(const std::string& line);
    void SetSQL(const std::string& text);
    [[nodiscard]] const std::string& Text() const noexcept { return FText; }

    [[nodiscard]] bool ParamCheck() const noexcept { return FParamCheck; }
    void SetParamCheck(bool value) { FParamCheck = value; }
    [[nodiscard]] TVDBSQLParams& Params() noexcept { return FParams; }
    [[nodiscard]] std::size_t ParamCount() const noexcept { return FParams.Count(); }
    // Raises "Parameter '%s' not found".
    [[nodiscard]] TVDBVariant& ParamByName(std::string_view name);

    [[nodiscard]] bool RequestLive() const noexcept { return FRequestLive; }
    void SetRequestLive(bool value);
    [[nodiscard]] bool Prepared() const noexcept { return FPrepared; }
    void Prepare() { FPrepared = true; }
    void UnPrepare() noexcept { FPrepared = false; }

    // Runs the statements of the text (a SELECT among them runs and its rows are dropped); RowsAffected is
    // the rows they changed together. Raises "Cannot perform this operation on an open dataset" when open.
    void ExecSQL();
    [[nodiscard]] std::int64_t RowsAffected() const noexcept { return FRowsAffected; }

protected:
    [[nodiscard]] std::unique_ptr<TVDBResultSet> OpenResult(TVDBDatabase& database) override;

private:
    void TextChanged();
    // Runs every command of the text in order; the result of the last one that gives rows, and the
    // rows changed by all of them.
    [[nodiscard]] TVDBExecResult RunScript(TVDBDatabase& database, bool requestLive);

    std::vector<std::string> FSQL;
    std::string FText;
    TVDBSQLParams FParams;
    bool FParamCheck = true;
    bool FRequestLive = false;
    bool FPrepared = false;
    std::int64_t FRowsAffected = -1;
};

// The text with each '?' outside quotes and comments replaced by :VDB_MS_Param<n>.
[[nodiscard]] std::string VDBReplaceQuestionMarks(const std::string& text);
// The :name markers of a text outside quotes and comments, each once, in order.
[[nodiscard]] std::vector<std::string> VDBParamNames(const std::string& text);

inline constexpr std::int32_t kErrParamNotFound = 30850;
inline constexpr std::int32_t kErrNoResultSet = 30851;
inline constexpr std::int32_t kErrEmptySQL = 30852;
