// The column layout of a grid as text: the column state and sort texts and the layout files that keep them.
#pragma once

#include <optional>
#include <vector>

#include <QString>

// Widths, column order and visibility, each in display order: Order[i] is the built-in index of the
// column shown at position i, Widths[i] its width and Visible[i] whether it is shown. All three have one
// entry per column.
struct TGridColumnState
{
    std::vector<int> Widths;
    std::vector<int> Order;
    std::vector<bool> Visible;

    bool operator==(const TGridColumnState&) const = default;
};

struct TGridSortColumn
{
    int Column = 0; // built-in index
    bool Ascending = true;

    bool operator==(const TGridSortColumn&) const = default;
};

// "n#w1,..,wn#o1,..,on#v1,..,vn". Parsing takes a text for a grid of columnCount columns: n from 1 to
// columnCount, every list with n entries, widths whole numbers (kept within 16..4000), the order n distinct
// built-in indexes, flags "0" or "1". Columns the text leaves out follow in built-in order, shown, with
// their built-in widths (builtInWidths). Anything else gives no state.
[[nodiscard]] std::optional<TGridColumnState>
ParseGridColumnState(const QString& text, const std::vector<int>& builtInWidths);
[[nodiscard]] QString FormatGridColumnState(const TGridColumnState& state);

// "i;u2;d0": "i;" and the sort columns, "u" ascending or "d" descending and the built-in index; the older
// form is one column without "i;" ("u2"). A column outside the grid, a repeated column or any other text
// gives no sort text; "i;" alone is a valid text without sort columns.
[[nodiscard]] std::optional<std::vector<TGridSortColumn>> ParseGridSortText(const QString& text, int columnCount);
[[nodiscard]] QString FormatGridSortText(const std::vector<TGridSortColumn>& columns);

// The user name as part of a file name: ordinary names stay as they are; "/", "\", ":", "*", "?", '"',
// "<", ">", "|", control characters, "%" and each "." of a ".." become "%" and four hexadecimal digits of
// the UTF-16 code unit, so that the name can neither leave the folder nor clash with another name.
[[nodiscard]] QString GridFileNamePart(const QString& userName);
// sPath + "grids_" + the user name part + ".ini".
[[nodiscard]] QString GridUserFile(const QString& sPath, const QString& userName);
// sPath + "grids_default.ini".
[[nodiscard]] QString GridDefaultFile(const QString& sPath);

inline constexpr const char* kGridSettingsKey = "SETTINGS";
inline constexpr const char* kGridSortKey = "SORT";

struct TGridLayoutText
{
    QString Settings; // column state text, empty when none
    QString Sort;     // sort text, empty when none
};

// SETTINGS and SORT of the grid's section in the user's file and in the default file. A file that is
// missing or cannot be read gives empty texts. The caller takes each text from the user's file when it is
// usable there, else from the default file.
struct TGridLayoutFiles
{
    TGridLayoutText User;
    TGridLayoutText Default;
};
[[nodiscard]] TGridLayoutFiles ReadGridLayout(const QString& sPath, const QString& userName, const QString& section);
// Writes both keys into the grid's section of the user's file (the default file is never written).
// Throws EIniFileError when the file cannot be read or written.
void WriteGridLayout(const QString& sPath,
                     const QString& userName,
                     const QString& section,
                     const TGridLayoutText& layout);
