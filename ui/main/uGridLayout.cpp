// The column layout of a grid as text: the column state and sort texts and the layout files that keep them.
#include "ui/main/uGridLayout.h"

#include <algorithm>

#include <QStringList>

#include "common/IniFile.h"

namespace {

// Turns the column state and sort order of a grid into the texts kept in layout files, and back.
// Parsing is all or nothing: Number, Numbers and SortColumn give no value for a malformed part,
// and the two public parsers then refuse the whole text. ReadGridLayout and WriteGridLayout carry
// the raw texts between the ini files and the caller without parsing them; GridFileNamePart makes
// the user name fit for the file name.
constexpr int kMinWidth = 16;
constexpr int kMaxWidth = 4000;
const QChar kFieldSeparator = u'#';
const QChar kListSeparator = u',';
const QString kSortPrefix = QStringLiteral("i;");

// A whole number without sign or blanks.
std::optional<int> Number(const QString& text)
{
    // Nine digits at most, as 999999999 still fits an int and toInt cannot overflow. With signs
    // refused the result is never negative, so callers check the upper bound alone. Leading zeros
    // pass: "007" gives 7.
    if (text.isEmpty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        return std::nullopt;
    }
    return text.toInt();
}

std::optional<std::vector<int>> Numbers(const QString& text, int count)
{
    // split keeps empty parts, so "1,,3" counts as three entries and then fails on the empty one.
    const QStringList parts = text.split(kListSeparator);
    if (parts.size() != count) {
        return std::nullopt;
    }
    std::vector<int> numbers;
    for (const QString& part : parts) {
        const std::optional<int> number = Number(part);
        if (!number) {
            return std::nullopt;
        }
        numbers.push_back(*number);
    }
    return numbers;
}

QString Join(const std::vector<int>& numbers)
{
    QStringList parts;
    for (const int number : numbers) {
        parts << QString::number(number);
    }
    return parts.join(kListSeparator);
}

std::optional<TGridSortColumn> SortColumn(const QString& text, int columnCount)
{
    if (text.size() < 2 || (text[0] != u'u' && text[0] != u'd')) {
        return std::nullopt;
    }
    const std::optional<int> column = Number(text.mid(1));
    if (!column || *column >= columnCount) {
        return std::nullopt;
    }
    return TGridSortColumn{*column, text[0] == u'u'};
}

// The value of the key, empty when the file cannot be read.
QString ReadValue(const QString& file, const QString& section, const char* key)
{
    try {
        const TIniFile ini(file);
        return ini.ReadString(section, QString::fromLatin1(key), QString()).trimmed();
    } catch (const EIniFileError&) {
        return {};
    }
}

TGridLayoutText ReadLayout(const QString& file, const QString& section)
{
    return {ReadValue(file, section, kGridSettingsKey), ReadValue(file, section, kGridSortKey)};
}

bool NeedsEscape(QChar c)
{
    static const QString kUnsafe = QStringLiteral("/\\:*?\"<>|%");
    // Covers the control characters below 0x20, 0x7F and 0x80 to 0x9F besides the listed ones. "%"
    // has to be among them because it starts an escape: otherwise the names "a/b" and "a%002Fb"
    // would both give "a%002Fb".
    return c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0) ||
           kUnsafe.contains(c);
}

} // namespace

std::optional<TGridColumnState> ParseGridColumnState(const QString& text, const std::vector<int>& builtInWidths)
{
    const int columnCount = static_cast<int>(builtInWidths.size());
    const QStringList fields = text.trimmed().split(kFieldSeparator);
    if (fields.size() != 4) {
        return std::nullopt;
    }
    const std::optional<int> count = Number(fields[0]);
    // A count below the number of columns is accepted; the last loop fills in the rest.
    if (!count || *count < 1 || *count > columnCount) {
        return std::nullopt;
    }
    const std::optional<std::vector<int>> widths = Numbers(fields[1], *count);
    const std::optional<std::vector<int>> order = Numbers(fields[2], *count);
    const std::optional<std::vector<int>> flags = Numbers(fields[3], *count);
    if (!widths || !order || !flags) {
        return std::nullopt;
    }
    // Marks the built-in columns that the text has placed, first to refuse a repeated one, then to
    // find those left out.
    std::vector<bool> seen(static_cast<std::size_t>(columnCount), false);
    TGridColumnState state;
    for (int i = 0; i < *count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const int column = (*order)[at];
        if (column >= columnCount || seen[static_cast<std::size_t>(column)] || (*flags)[at] > 1) {
            return std::nullopt;
        }
        seen[static_cast<std::size_t>(column)] = true;
        state.Order.push_back(column);
        // A width out of range is corrected, not refused: 0 becomes 16 and 5000 becomes 4000.
        state.Widths.push_back(std::clamp((*widths)[at], kMinWidth, kMaxWidth));
        state.Visible.push_back((*flags)[at] == 1);
    }
    // With built-in widths 100, 100, 50 the text "2#80,120#1,0#1,0" places columns 1 and 0, and
    // this loop adds column 2. The result is Order 1, 0, 2 with Widths 80, 120, 50 and Visible
    // true, false, true.
    for (int column = 0; column < columnCount; ++column) {
        if (!seen[static_cast<std::size_t>(column)]) {
            state.Order.push_back(column);
            state.Widths.push_back(builtInWidths[static_cast<std::size_t>(column)]);
            state.Visible.push_back(true);
        }
    }
    return state;
}

// The count comes from Order alone, so the three lists must be equally long, or the parser refuses
// the text. Widths are written as they are; one outside the allowed range comes back clamped.
QString FormatGridColumnState(const TGridColumnState& state)
{
    std::vector<int> flags;
    for (const bool visible : state.Visible) {
        flags.push_back(visible ? 1 : 0);
    }
    return QString::number(state.Order.size()) + kFieldSeparator + Join(state.Widths) + kFieldSeparator +
           Join(state.Order) + kFieldSeparator + Join(flags);
}

std::optional<std::vector<TGridSortColumn>> ParseGridSortText(const QString& text, int columnCount)
{
    const QString trimmed = text.trimmed();
    std::vector<TGridSortColumn> columns;
    // Without the prefix the whole text must be a single column such as "u2"; an empty text
    // therefore gives no value.
    if (!trimmed.startsWith(kSortPrefix)) {
        const std::optional<TGridSortColumn> column = SortColumn(trimmed, columnCount);
        if (!column) {
            return std::nullopt;
        }
        columns.push_back(*column);
        return columns;
    }
    // For "i;" alone split gives one empty part, which is dropped below and leaves a valid empty
    // list. Just one empty part is dropped at the end, so "i;;" is still refused.
    QStringList parts = trimmed.mid(kSortPrefix.size()).split(u';');
    if (!parts.isEmpty() && parts.last().isEmpty()) {
        parts.removeLast(); // "i;u2;" as well as "i;u2"
    }
    for (const QString& part : parts) {
        const std::optional<TGridSortColumn> column = SortColumn(part, columnCount);
        if (!column || std::any_of(columns.begin(), columns.end(), [&column](const TGridSortColumn& c) {
                return c.Column == column->Column;
            })) {
            return std::nullopt;
        }
        columns.push_back(*column);
    }
    return columns;
}

// Puts ";" between columns but not after the last. An empty list gives "i;", which
// ParseGridSortText reads back as a sort without columns.
QString FormatGridSortText(const std::vector<TGridSortColumn>& columns)
{
    QString text = kSortPrefix;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) {
            text += u';';
        }
        text += (columns[i].Ascending ? u'u' : u'd') + QString::number(columns[i].Column);
    }
    return text;
}

QString GridFileNamePart(const QString& userName)
{
    QString part;
    for (qsizetype i = 0; i < userName.size(); ++i) {
        const QChar c = userName[i];
        // A dot counts when either neighbour is a dot, so each one in a run is escaped: "a..b"
        // becomes "a%002E%002Eb", while "a.b" stays as it is.
        const bool dotOfDots = c == u'.' && ((i > 0 && userName[i - 1] == u'.') ||
                                             (i + 1 < userName.size() && userName[i + 1] == u'.'));
        if (NeedsEscape(c) || dotOfDots) {
            // The fixed four digits mark where an escape ends, whatever follows it: ":1" becomes
            // "%003A1".
            part += u'%' + QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
        } else {
            part += c;
        }
    }
    return part;
}

QString GridUserFile(const QString& sPath, const QString& userName)
{
    // sPath is put in front unchanged, so it must bring its own trailing separator.
    return sPath + QStringLiteral("grids_") + GridFileNamePart(userName) + QStringLiteral(".ini");
}

QString GridDefaultFile(const QString& sPath)
{
    return sPath + QStringLiteral("grids_default.ini");
}

TGridLayoutFiles ReadGridLayout(const QString& sPath, const QString& userName, const QString& section)
{
    return {ReadLayout(GridUserFile(sPath, userName), section), ReadLayout(GridDefaultFile(sPath), section)};
}

void WriteGridLayout(const QString& sPath,
                     const QString& userName,
                     const QString& section,
                     const TGridLayoutText& layout)
{
    // Unlike ReadValue, this lets EIniFileError through, so that the caller learns that the layout
    // was not saved.
    TIniFile ini(GridUserFile(sPath, userName));
    ini.WriteString(section, QString::fromLatin1(kGridSettingsKey), layout.Settings);
    ini.WriteString(section, QString::fromLatin1(kGridSortKey), layout.Sort);
    ini.UpdateFile();
}
