// Sorting, column filters and search highlighting of a grid, over its columns model.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include <QSet>
#include <QSortFilterProxyModel>

#include "ui/main/uGridLayout.h"

class TGridColumnsModel;

// Sorts by a list of columns (the first decides, the next break ties, each in its own direction; rows that
// tie on all keep the order of the dataset), shows only the rows whose cells pass every column filter, and
// gives the cells that hold the search text a highlight background. The order and the filters stay over
// a refill of the source. UI thread only.
class TGridSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit TGridSortProxy(TGridColumnsModel& columns, QObject* parent = nullptr);

    [[nodiscard]] TGridColumnsModel& Columns() const { return *LColumns; }

    [[nodiscard]] const std::vector<TGridSortColumn>& SortColumns() const { return FSortColumns; }
    // Columns outside the model are dropped; an empty list shows the dataset's order. The same list again
    // changes nothing (the proxy keeps its order over a refill of the source).
    void SetSortColumns(std::vector<TGridSortColumn> columns);

    // The cell texts a column filter lets through (an empty set lets none through); no value: no filter on
    // that column.
    [[nodiscard]] std::optional<QSet<QString>> ColumnFilter(int column) const;
    void SetColumnFilter(int column, const std::optional<QSet<QString>>& texts);
    void ClearColumnFilters();
    [[nodiscard]] bool HasColumnFilter(int column) const;

    // Cells that contain the text are highlighted; an empty text highlights nothing.
    void SetHighlight(const QString& text, bool matchCase);

    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

protected:
    [[nodiscard]] bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    [[nodiscard]] bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    TGridColumnsModel* LColumns; // not owned
    std::vector<TGridSortColumn> FSortColumns;
    std::map<int, QSet<QString>> FFilters;
    QString FHighlight; // case-folded unless FHighlightCase
    bool FHighlightCase = false;
};
