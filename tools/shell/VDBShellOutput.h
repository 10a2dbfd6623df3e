// How vdbsql writes query results and change counts: tab-separated, CSV or an aligned table.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class TVDBShellFormat : std::uint8_t
{
    sfTSV,
    sfCSV,
    sfTable
};

// One value as text; nullopt for NULL.
using TVDBShellValue = std::optional<std::string>;

// A value as a field of a tab-separated line: backslash, tab and line breaks escaped (\\, \t, \n, \r).
[[nodiscard]] std::string VDBShellTSVText(std::string_view text);

// Writes results one after the other to out. TSV and CSV rows are written as they come; a table is
// drawn when its result ends, once the column widths are known.
// TSV: header and rows, values separated by tabs; a tab, line break, carriage return or backslash
// inside a value is written as \t, \n, \r or \\ so that every row stays one line.
// CSV (RFC 4180): lines end in CR LF; a value with a comma, quote or line break is quoted, inner quotes
// doubled. NULL is written as the null text, unquoted, in every format.
class TVDBShellOutput
{
public:
    TVDBShellOutput(std::ostream& out, TVDBShellFormat format, std::string nullText);

    void BeginResult(const std::vector<std::string>& names);
    void Row(const std::vector<TVDBShellValue>& values);
    void EndResult();
    void RowsAffected(std::int64_t count);

private:
    [[nodiscard]] std::string Cell(const TVDBShellValue& value) const;
    void Line(const std::vector<std::string>& cells);
    void DrawTable();

    std::ostream* LOut; // not owned
    TVDBShellFormat FFormat;
    std::string FNull;
    std::vector<std::string> FNames;
    std::vector<std::vector<std::string>> FRows; // table format only
};
