// Result output of vdbsql: TSV, CSV and aligned tables.
#include "tools/shell/VDBShellOutput.h"

#include <algorithm>
#include <ostream>

std::string VDBShellTSVText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

namespace {

std::string CSVText(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') {
            out.push_back('"');
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// Characters on screen: UTF-8 continuation bytes take no column of their own.
std::size_t Width(const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Line breaks and tabs inside a table cell would break its frame.
std::string TableText(const std::string& text)
{
    std::string out = text;
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    return out;
}

} // namespace

TVDBShellOutput::TVDBShellOutput(std::ostream& out, TVDBShellFormat format, std::string nullText)
    : LOut(&out), FFormat(format), FNull(std::move(nullText))
{
}

std::string TVDBShellOutput::Cell(const TVDBShellValue& value) const
{
    if (!value) {
        return FNull;
    }
    switch (FFormat) {
    case TVDBShellFormat::sfTSV:
        return VDBShellTSVText(*value);
    case TVDBShellFormat::sfCSV:
        return CSVText(*value);
    case TVDBShellFormat::sfTable:
        break;
    }
    return TableText(*value);
}

void TVDBShellOutput::Line(const std::vector<std::string>& cells)
{
    const char* separator = FFormat == TVDBShellFormat::sfCSV ? "," : "\t";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) {
            *LOut << separator;
        }
        *LOut << cells[i];
    }
    *LOut << (FFormat == TVDBShellFormat::sfCSV ? "\r\n" : "\n");
}

void TVDBShellOutput::BeginResult(const std::vector<std::string>& names)
{
    FNames = names;
    FRows.clear();
    if (FFormat == TVDBShellFormat::sfTable) {
        return;
    }
    std::vector<std::string> cells;
    for (const std::string& name : names) {
        cells.push_back(Cell(name));
    }
    Line(cells);
}

void TVDBShellOutput::Row(const std::vector<TVDBShellValue>& values)
{
    std::vector<std::string> cells;
    cells.reserve(values.size());
    for (const TVDBShellValue& value : values) {
        cells.push_back(Cell(value));
    }
    if (FFormat == TVDBShellFormat::sfTable) {
        FRows.push_back(std::move(cells));
    } else {
        Line(cells);
    }
}

void TVDBShellOutput::EndResult()
{
    if (FFormat == TVDBShellFormat::sfTable) {
        DrawTable();
    }
    LOut->flush();
}

void TVDBShellOutput::DrawTable()
{
    std::vector<std::size_t> widths;
    for (const std::string& name : FNames) {
        widths.push_back(Width(TableText(name)));
    }
    for (const auto& row : FRows) {
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], Width(row[i]));
        }
    }
    std::string rule = "+";
    for (const std::size_t width : widths) {
        rule += std::string(width + 2, '-') + "+";
    }
    const auto draw = [&](const std::vector<std::string>& cells) {
        *LOut << "|";
        for (std::size_t i = 0; i < widths.size(); ++i) {
            const std::string cell = i < cells.size() ? cells[i] : std::string();
            *LOut << " " << cell << std::string(widths[i] - Width(cell), ' ') << " |";
        }
        *LOut << "\n";
    };
    std::vector<std::string> header;
    for (const std::string& name : FNames) {
        header.push_back(TableText(name));
    }
    *LOut << rule << "\n";
    draw(header);
    *LOut << rule << "\n";
    for (const auto& row : FRows) {
        draw(row);
    }
    if (!FRows.empty()) {
        *LOut << rule << "\n";
    }
    *LOut << "(" << FRows.size() << (FRows.size() == 1 ? " row)" : " rows)") << "\n";
    FRows.clear();
}

void TVDBShellOutput::RowsAffected(std::int64_t count)
{
    *LOut << "rows affected: " << count << "\n";
    LOut->flush();
}
