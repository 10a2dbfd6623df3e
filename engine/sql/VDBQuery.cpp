// The query dataset.
#include "engine/sql/VDBQuery.h"

#include <functional>

#include "engine/sql/VDBDatabase.h"
#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLexer.h"
#include "engine/sql/VDBLocalSQLProcessor.h"
#include "engine/sql/VDBLocalSession.h"
#include "engine/sql/VDBSQLProcessor.h"

namespace {

// Decides how far a :name marker reaches. Digits count from the first character on, and the cast
// is needed because char may be signed, where a byte of 0x80 or more would compare as negative.
bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Calls code(i) for each position of text outside quoted texts and comments; code returns how many
// characters it consumed (0 for none).
void ForEachCodePosition(const std::string& text, const std::function<std::size_t(std::size_t)>& code)
{
    // A quote, bracket or comment is skipped as a whole, so code never sees its opening, inner or
    // closing characters. In "'it''s ?' ?" only the space after the text and the last '?' reach
    // it.
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            std::size_t j = i + 1;
            while (j < text.size()) {
                if (text[j] == close) {
                    // A doubled quote stands for one quote inside the text and does not end it;
                    // brackets have no such form and end at the first ']'.
                    if (close != ']' && j + 1 < text.size() && text[j + 1] == close) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // For an unclosed quote j is text.size(), so i passes the end and the loop stops.
            i = j + 1;
            continue;
        }
        if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            const std::size_t end = text.find('\n', i);
            i = end == std::string::npos ? text.size() : end;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
            continue;
        }
        const std::size_t used = code(i);
        i += used == 0 ? 1 : used;
    }
}

std::u16string Wide(std::string_view name)
{
    return {name.begin(), name.end()};
}

} // namespace

std::string VDBReplaceQuestionMarks(const std::string& text)
{
    std::string out;
    // Everything before this position is already in out; the unchanged stretch between two markers
    // is appended in one piece. "a=? AND b=?" becomes "a=:VDB_MS_Param0 AND b=:VDB_MS_Param1".
    std::size_t copied = 0;
    int number = 0;
    ForEachCodePosition(text, [&](std::size_t i) -> std::size_t {
        if (text[i] != '?') {
            return 0;
        }
        out.append(text, copied, i - copied);
        out += ":VDB_MS_Param" + std::to_string(number++);
        copied = i + 1;
        return 1;
    });
    out.append(text, copied, std::string::npos);
    return out;
}

std::vector<std::string> VDBParamNames(const std::string& text)
{
    std::vector<std::string> names;
    ForEachCodePosition(text, [&](std::size_t i) -> std::size_t {
        if (text[i] != ':') {
            return 0;
        }
        std::size_t j = i + 1;
        while (j < text.size() && IsNameChar(text[j])) {
            ++j;
        }
        // A colon with no name after it is no marker; it is consumed alone.
        if (j == i + 1) {
            return 1;
        }
        const std::string name = text.substr(i + 1, j - i - 1);
        // The first spelling of a name is the one kept; a linear search preserves the order of
        // appearance.
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& n) { return VDBSameName(n, name); })) {
            names.push_back(name);
        }
        return j - i;
    });
    return names;
}

TVDBQuery::~TVDBQuery()
{
    // Runs while the members of this class still exist; in the base destructor they would be gone.
    Close();
}

void TVDBQuery::SQLClear()
{
    // With ParamCheck the empty text leaves no parameters, so their values are lost here; SetSQL
    // swaps the text in one step and keeps those of names that stay.
    FSQL.clear();
    TextChanged();
}

void TVDBQuery::SQLAdd(const std::string& line)
{
    FSQL.push_back(line);
    TextChanged();
}

void TVDBQuery::SetSQL(const std::string& text)
{
    FSQL.clear();
    std::size_t start = 0;
    // The <= lets a final line break yield a last empty line: "a\n" gives "a" and "", and an empty
    // text gives one empty line.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        FSQL.push_back(std::move(line));
        start = end + 1;
    }
    TextChanged();
}

void TVDBQuery::TextChanged()
{
    Close();
    UnPrepare();
    std::string text;
    for (std::size_t i = 0; i < FSQL.size(); ++i) {
        text += (i == 0 ? "" : "\r\n") + FSQL[i];
    }
    // Done even without ParamCheck, and before the names are collected, so that the numbered
    // markers become parameters too.
    FText = text.find('?') == std::string::npos ? std::move(text) : VDBReplaceQuestionMarks(text);
    if (!FParamCheck) {
        return;
    }
    TVDBSQLParams params;
    for (const std::string& name : VDBParamNames(FText)) {
        // The old value is copied into the new list before FParams is replaced below; a '?' keeps
        // its value by its number, not by its place in the text.
        const TVDBSQLParam* old = FParams.Find(Wide(name));
        params.Add(Wide(name), old != nullptr ? old->Value() : TVDBVariant());
    }
    FParams = std::move(params);
}

TVDBVariant& TVDBQuery::ParamByName(std::string_view name)
{
    TVDBSQLParam* param = FParams.Find(Wide(name));
    if (param == nullptr) {
        VDBRaise(kErrParamNotFound, "Parameter '%s' not found", {name});
    }
    // The reference leads into the current parameter list, so look it up again after a change of
    // the text.
    return param->Value();
}

void TVDBQuery::SetRequestLive(bool value)
{
    // OpenResult reads the flag when the query opens, so it may change only while closed.
    CheckInactive();
    FRequestLive = value;
}

TVDBExecResult TVDBQuery::RunScript(TVDBDatabase& database, bool requestLive)
{
    if (FText.find_first_not_of(" \t\r\n") == std::string::npos) {
        VDBRaise(kErrEmptySQL, "SQL statement is empty");
    }
    TVDBSQLDatabaseParams dbParams;
    dbParams.DatabaseName = database.DatabaseName();
    dbParams.SessionName = database.SessionName();
    dbParams.InMemory = database.InMemory();
    dbParams.RequestLive = requestLive;
    dbParams.CaseInsensitive = database.CaseInsensitive();
    TVDBLocalSQLProcessor& processor = database.Handle()->Processor();
    TVDBExecResult script;
    TVDBLexer lexer(FText);
    // Each command runs before the next one is parsed: when the third fails to parse, the first
    // two have already been executed, and nothing here undoes them. All commands share the same
    // parameter values.
    while (lexer.GetNextCommand()) {
        std::unique_ptr<TVDBSQLCommand> command = TVDBBaseSQLProcessor::ParseSQLCommand(lexer, dbParams);
        TVDBExecResult result = processor.Execute(*command, &FParams, requestLive);
        script.RowsAffected += result.RowsAffected;
        if (result.Result) {
            // Replaces the result of an earlier command, which is freed; a command without rows
            // leaves it in place.
            script.Result = std::move(result.Result);
        }
    }
    return script;
}

std::unique_ptr<TVDBResultSet> TVDBQuery::OpenResult(TVDBDatabase& database)
{
    TVDBExecResult result = RunScript(database, FRequestLive);
    // Checked after the whole script has run, so its changes are made even when this raises.
    if (!result.Result) {
        VDBRaise(kErrNoResultSet, "The statement returns no result set");
    }
    return std::move(result.Result);
}

void TVDBQuery::ExecSQL()
{
    CheckInactive();
    // Assigned only after the script succeeds: when it raises, the previous count stays. No live
    // result is requested, as the rows are dropped.
    FRowsAffected = RunScript(ConnectedDatabase(), false).RowsAffected;
}
