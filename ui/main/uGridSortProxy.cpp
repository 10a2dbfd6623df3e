// Sorting, column filters and search highlighting of a grid.
#include "ui/main/uGridSortProxy.h"

#include <algorithm>
#include <utility>

#include <QBrush>
#include <QColor>

#include "ui/main/uGridColumnsModel.h"

namespace {

const QColor kHighlight(255, 236, 140);

} // namespace

TGridSortProxy::TGridSortProxy(TGridColumnsModel& columns, QObject* parent)
    : QSortFilterProxyModel(parent), LColumns(&columns)
{
    // The source model has to outlive the proxy, which keeps a plain pointer to it for the ranks
    // and cell texts.
    setSourceModel(&columns);
    setDynamicSortFilter(true);
}

void TGridSortProxy::SetSortColumns(std::vector<TGridSortColumn> columns)
{
    const int count = LColumns->columnCount();
    // Invalid columns go first: front() below and the Ranks lookups in lessThan use what is left
    // without checking it again.
    std::erase_if(columns, [count](const TGridSortColumn& c) { return c.Column < 0 || c.Column >= count; });
    // The new list must be stored before sort() or invalidate() runs, because both lead to
    // lessThan, which reads FSortColumns.
    const std::vector<TGridSortColumn> previous = std::exchange(FSortColumns, std::move(columns));
    if (FSortColumns.empty()) {
        // Column -1 makes the base class go back to the order of the source rows.
        sort(-1);
        return;
    }
    const int column = FSortColumns.front().Column;
    const Qt::SortOrder order = FSortColumns.front().Ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    // The base class knows one sort column and ignores a sort() that repeats its column and
    // direction. Going from "1 up, 2 up" to "1 up, 3 down" would therefore change nothing without
    // the invalidate().
    if (sortColumn() == column && sortOrder() == order) {
        if (FSortColumns != previous) {
            invalidate(); // the same first column: the later ones changed
        }
    } else {
        sort(column, order);
    }
}

std::optional<QSet<QString>> TGridSortProxy::ColumnFilter(int column) const
{
    const auto found = FFilters.find(column);
    return found == FFilters.end() ? std::nullopt : std::optional<QSet<QString>>(found->second);
}

void TGridSortProxy::SetColumnFilter(int column, const std::optional<QSet<QString>>& texts)
{
    // No value and an empty set are opposites: the first removes the filter, the second stays in
    // the map and hides every row.
    if (!texts) {
        FFilters.erase(column);
    } else {
        FFilters[column] = *texts;
    }
    invalidateRowsFilter();
}

void TGridSortProxy::ClearColumnFilters()
{
    FFilters.clear();
    invalidateRowsFilter();
}

bool TGridSortProxy::HasColumnFilter(int column) const
{
    return FFilters.contains(column);
}

void TGridSortProxy::SetHighlight(const QString& text, bool matchCase)
{
    // The stored text is already folded when case does not matter, so the new one is folded before
    // comparing: "Konto" after "konto" causes no repaint.
    if ((matchCase ? text : text.toCaseFolded()) == FHighlight && matchCase == FHighlightCase) {
        return;
    }
    FHighlight = matchCase ? text : text.toCaseFolded();
    FHighlightCase = matchCase;
    // On an empty grid the last index would be row or column -1, which is not valid.
    if (rowCount() > 0 && columnCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::BackgroundRole});
    }
}

QVariant TGridSortProxy::data(const QModelIndex& index, int role) const
{
    if (role == Qt::BackgroundRole && !FHighlight.isEmpty() && index.isValid()) {
        // CellContains takes rows of the source, so the row is mapped back. The column needs no
        // mapping because this proxy filters rows and leaves the columns alone.
        const int row = mapToSource(index).row();
        const int column = index.column();
        if (LColumns->CellContains(row, column, FHighlight, FHighlightCase)) {
            return QBrush(kHighlight);
        }
    }
    return QSortFilterProxyModel::data(index, role);
}

bool TGridSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // Ascending in the first column's direction: the proxy turns the whole result round for a descending
    // first column, so a later column in the other direction compares the other way round.
    const bool firstAscending = FSortColumns.empty() || FSortColumns.front().Ascending;
    // The first column with different ranks decides. Both indexes belong to the source model, so
    // their rows address the ranks directly.
    for (const TGridSortColumn& column : FSortColumns) {
        const std::vector<int>& ranks = LColumns->Ranks(column.Column);
        const int a = ranks[static_cast<std::size_t>(left.row())];
        const int b = ranks[static_cast<std::size_t>(right.row())];
        if (a != b) {
            // Example: first column descending, this one ascending, ranks 1 and 2. (1 < 2) ==
            // (true == false) gives false, so left counts as greater, and the reversed result
            // shows rank 1 before rank 2, as asked.
            return (a < b) == (column.Ascending == firstAscending);
        }
    }
    // Ties keep the dataset's order in either direction.
    return firstAscending ? left.row() < right.row() : left.row() > right.row();
}

bool TGridSortProxy::filterAcceptsRow(int sourceRow, const QModelIndex& /*sourceParent*/) const
{
    // Without filters all_of is true and every row shows. A cell passes when its whole text is in
    // the set, not on a partial match.
    return std::all_of(FFilters.begin(), FFilters.end(), [this, sourceRow](const auto& filter) {
        return filter.second.contains(LColumns->CellText(sourceRow, filter.first));
    });
}
