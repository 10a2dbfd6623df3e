// The columns of a grid over a dataset model, with the cell texts and sort order of the last fill.
#include "ui/main/uGridColumnsModel.h"

#include <algorithm>
#include <numeric>

#include <QCollator>
#include <QDate>
#include <QDateTime>
#include <QLocale>

#include "app/uDataSetModel.h"

namespace {

// Copies the texts and typed values of a grid's columns out of the source model in one pass, so
// that drawing, searching and sorting read the copies. Load runs in the constructor and at each
// source reset, where it stands between beginResetModel and endResetModel. It replaces the cells
// as a whole, and with them the folded texts and ranks that CellContains and Ranks build on
// demand. DisplayText makes the shown text, and CompareValues orders columns that hold no strings.
QString DisplayText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::QDate:
        return QLocale().toString(value.toDate(), QLocale::ShortFormat);
    case QMetaType::QTime:
        return QLocale().toString(value.toTime(), QLocale::ShortFormat);
    case QMetaType::QDateTime:
        return QLocale().toString(value.toDateTime(), QLocale::ShortFormat);
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QString: {
        QString text = value.toString();
        // The pair goes first so that "\r\n" becomes one blank; after the two single replacements
        // it would have become two.
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        text.replace(u'\n', u' ');
        text.replace(u'\r', u' ');
        return text;
    }
    default:
        return value.toString();
    }
}

// NULL first; values of one kind by value.
int CompareValues(const QVariant& left, const QVariant& right)
{
    // As numbers, NULL against a value gives 0 - 1 = -1, a value against NULL gives 1, and two
    // NULLs give 0.
    if (!left.isValid() || !right.isValid()) {
        return int(left.isValid()) - int(right.isValid());
    }
    const QPartialOrdering order = QVariant::compare(left, right);
    if (order == QPartialOrdering::Less) {
        return -1;
    }
    // An unordered result, as for values that cannot be compared with each other, counts as equal.
    return order == QPartialOrdering::Greater ? 1 : 0;
}

// CellText returns a reference, so its answer for a cell out of range needs an object that
// outlives the call.
const QString kNoText;

} // namespace

TGridColumnsModel::TGridColumnsModel(TDataSetModel& source, std::vector<TGridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), LSource(&source), FColumns(std::move(columns))
{
    // The titles get a list of their own because setHeaderData changes them; FColumns keeps the
    // built-in ones.
    for (const TGridColumn& column : FColumns) {
        FTitles << column.Title;
    }
    // The reset is passed on in two halves: views hear of it before the old cells go, and Load has
    // put the new ones in place before endResetModel lets the views read again.
    connect(LSource, &QAbstractItemModel::modelAboutToBeReset, this, [this]() { beginResetModel(); });
    connect(LSource, &QAbstractItemModel::modelReset, this, [this]() {
        Load();
        endResetModel();
    });
    Load();
}

void TGridColumnsModel::Load()
{
    FRowCount = LSource->rowCount();
    const auto rows = static_cast<std::size_t>(FRowCount);
    std::vector<int> sourceColumns;
    // Fresh cells also drop the ranks and folded texts. Ranks and CellContains take a cache of the
    // right length as valid, so after a fill with an unchanged row count they would otherwise go
    // on using the old ones.
    FCells.assign(FColumns.size(), TColumnCells{});
    for (std::size_t c = 0; c < FColumns.size(); ++c) {
        sourceColumns.push_back(LSource->FieldColumn(FColumns[c].Field));
        FCells[c].Texts.reserve(rows);
        // The first row decides for the whole column: a valid check state there makes it a check
        // box column. Without rows, or for a field the source lacks (negative index), Check stays
        // false.
        if (sourceColumns[c] >= 0 && FRowCount > 0) {
            const QModelIndex first = LSource->index(0, sourceColumns[c]);
            FCells[c].Check = LSource->data(first, Qt::CheckStateRole).isValid();
        }
    }
    // Row by row: the source reads one record for all cells of a row.
    for (int row = 0; row < FRowCount; ++row) {
        for (std::size_t c = 0; c < FColumns.size(); ++c) {
            TColumnCells& cells = FCells[c];
            QVariant value;
            if (sourceColumns[c] >= 0) {
                value = LSource->data(LSource->index(row, sourceColumns[c]), TDataSetModel::kSortRole);
            }
            if (cells.Check && !value.isValid()) {
                value = false; // a check box shows NULL unchecked and sorts it so
            }
            // One string makes the whole column a text column, and from then on no values are
            // collected. After NULL, NULL, "a" the two invalid values gathered so far are left
            // over, which is why the loop at the end clears Values.
            if (value.typeId() == QMetaType::QString) {
                cells.Text = true;
            }
            // The text must be made before the value is moved into Values.
            cells.Texts.push_back(DisplayText(value));
            if (!cells.Text) {
                cells.Values.push_back(std::move(value));
            }
        }
    }
    for (TColumnCells& cells : FCells) {
        if (cells.Text) {
            cells.Values.clear(); // texts sort by their text
        }
    }
}

const QString& TGridColumnsModel::CellText(int row, int column) const
{
    if (column < 0 || column >= columnCount() || row < 0 || row >= FRowCount) {
        return kNoText;
    }
    return FCells[static_cast<std::size_t>(column)].Texts[static_cast<std::size_t>(row)];
}

bool TGridColumnsModel::CellContains(int row, int column, const QString& needle, bool matchCase) const
{
    // The row is checked here but the column is not, as IsCheckColumn is also false for an index
    // out of range; callers must pass a valid column.
    if (IsCheckColumn(column) || row < 0 || row >= FRowCount) {
        return false;
    }
    const TColumnCells& cells = FCells[static_cast<std::size_t>(column)];
    if (matchCase) {
        return cells.Texts[static_cast<std::size_t>(row)].contains(needle);
    }
    // The first search that ignores case folds the whole column, and later ones reuse the result.
    // Load leaves Folded empty, so equal lengths mean that it belongs to the current fill.
    if (cells.Folded.size() != cells.Texts.size()) {
        cells.Folded.clear();
        cells.Folded.reserve(cells.Texts.size());
        for (const QString& text : cells.Texts) {
            cells.Folded.push_back(text.toCaseFolded());
        }
    }
    return cells.Folded[static_cast<std::size_t>(row)].contains(needle);
}

bool TGridColumnsModel::IsCheckColumn(int column) const
{
    return column >= 0 && column < columnCount() && FCells[static_cast<std::size_t>(column)].Check;
}

// Sorts the row numbers by their cells, then walks them in that order and raises the rank by one
// wherever a cell is greater than the one before. For the texts "b", "a", "A" the sorted rows are
// 1, 2, 0 and the ranks of rows 0, 1, 2 become 1, 0, 0. The result is kept, and the returned
// reference holds, until the next Load. A column outside the grid makes at() throw.
const std::vector<int>& TGridColumnsModel::Ranks(int column) const
{
    const TColumnCells& cells = FCells.at(static_cast<std::size_t>(column));
    // Without rows the empty vector already has the right length, and nothing is sorted.
    if (static_cast<int>(cells.Ranks.size()) == FRowCount) {
        return cells.Ranks;
    }
    std::vector<int> rows(static_cast<std::size_t>(FRowCount));
    std::iota(rows.begin(), rows.end(), 0);
    std::vector<int>& ranks = cells.Ranks;
    // The first row in sort order keeps this 0; the loops below start at the second.
    ranks.assign(rows.size(), 0);
    if (cells.Text || cells.Values.size() != rows.size()) {
        // The C locale would compare code points: "Ö" after "Z".
        QCollator collator(QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale());
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Each text is turned into a sort key once, since a sort compares the same text many times
        // and comparing finished keys is cheaper than collating anew.
        std::vector<QCollatorSortKey> keys;
        keys.reserve(rows.size());
        for (const QString& t : cells.Texts) {
            keys.push_back(collator.sortKey(t));
        }
        std::stable_sort(rows.begin(), rows.end(), [&keys](int a, int b) {
            return keys[static_cast<std::size_t>(a)].compare(keys[static_cast<std::size_t>(b)]) < 0;
        });
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const auto a = static_cast<std::size_t>(rows[i - 1]);
            const auto b = static_cast<std::size_t>(rows[i]);
            ranks[b] = ranks[a] + (keys[a].compare(keys[b]) < 0 ? 1 : 0);
        }
    } else {
        const std::vector<QVariant>& values = cells.Values;
        std::stable_sort(rows.begin(), rows.end(), [&values](int a, int b) {
            return CompareValues(values[static_cast<std::size_t>(a)], values[static_cast<std::size_t>(b)]) < 0;
        });
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const auto a = static_cast<std::size_t>(rows[i - 1]);
            const auto b = static_cast<std::size_t>(rows[i]);
            ranks[b] = ranks[a] + (CompareValues(values[a], values[b]) < 0 ? 1 : 0);
        }
    }
    return ranks;
}

int TGridColumnsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FRowCount;
}

int TGridColumnsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QVariant TGridColumnsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const TColumnCells& cells = FCells[static_cast<std::size_t>(index.column())];
    const auto row = static_cast<std::size_t>(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return cells.Check ? QVariant() : QVariant(cells.Texts[row]);
    case Qt::CheckStateRole:
        return cells.Check ? QVariant(cells.Values[row].toBool() ? Qt::Checked : Qt::Unchecked) : QVariant();
    case TDataSetModel::kSortRole:
        // A text column has no Values left after Load, so its text serves as the sort value.
        return cells.Text ? QVariant(cells.Texts[row]) : cells.Values[row];
    default:
        return {};
    }
}

QVariant TGridColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= columnCount()) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    const QString& title = FTitles[section];
    // The field name also comes back when setHeaderData has stored an empty title.
    return title.isEmpty() ? FColumns[static_cast<std::size_t>(section)].Field : title;
}

bool TGridColumnsModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount() ||
        (role != Qt::DisplayRole && role != Qt::EditRole)) {
        return false;
    }
    FTitles[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags TGridColumnsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
