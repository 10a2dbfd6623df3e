// A read-only data grid over a dataset model: sorting by header click, search bar, column filters,
// column chooser, movable and resizable columns and the column layout as text.
#pragma once

#include <vector>

#include <QWidget>

#include "common/commonLang.h"
#include "ui/main/uGridColumnsModel.h"
#include "ui/main/uGridLayout.h"

class QTableView;
class TDataSetModel;
class TGridColumnChooser;
class TGridHeader;
class TGridSearchBar;
class TGridSortProxy;

// The table view carries the grid's component name (adbgMain, adbgCat), so that the language file reaches
// its headers; the search bar below it is hidden at start, the filter buttons are off. Rows are counted in
// display order from 0; columns are the built-in indexes of the column list. The grid keeps the dataset's
// current record on its current row. The source model is not owned and must outlive the grid. UI thread
// only.
class TDataGrid : public QWidget, public ILangGrid
{
    Q_OBJECT

public:
    TDataGrid(const QString& name, TDataSetModel& source, std::vector<TGridColumn> columns, QWidget* parent);
    ~TDataGrid() override;

    // 0 until the column layout has been loaded, 1 afterwards.
    int Tag = 0;

    [[nodiscard]] QTableView& View() const { return *FView; }
    [[nodiscard]] TGridHeader& Header() const { return *FHeader; }
    [[nodiscard]] TGridSortProxy& Proxy() const { return *FProxy; }
    [[nodiscard]] TGridColumnsModel& ColumnsModel() const { return *FColumns; }
    [[nodiscard]] TGridSearchBar& SearchBar() const { return *FSearchBar; }
    [[nodiscard]] int ColumnCount() const;

    // Rows shown and the current one (-1 without).
    [[nodiscard]] int RowCount() const;
    [[nodiscard]] int CurrentRow() const;
    // Selects the row and makes it current (and its record the dataset's); false outside the rows.
    bool SetCurrentRow(int row);
    // The text of a cell as shown (a hidden column as well).
    [[nodiscard]] QString CellText(int row, int column) const;
    // First row with a cell, hidden columns included, whose whole text equals the text; -1 when none.
    [[nodiscard]] int FindRow(const QString& text) const;
    // "n / N": the current row counted from 1 and the rows shown; "0 / 0" without rows.
    [[nodiscard]] QString PositionText() const;

    // Layout: widths, order and visibility, and the sort columns.
    [[nodiscard]] TGridColumnState ColumnState() const;
    void ApplyColumnState(const TGridColumnState& state);
    [[nodiscard]] std::vector<int> BuiltInWidths() const;
    [[nodiscard]] bool IsColumnVisible(int column) const;
    void SetColumnVisible(int column, bool visible);
    [[nodiscard]] std::vector<TGridSortColumn> SortColumns() const;
    void ApplySort(std::vector<TGridSortColumn> columns);
    // The column order to go back to (recorded at the first fill).
    void RememberReferenceOrder();
    void RestoreReferenceOrder();

    // The tools.
    [[nodiscard]] bool SearchBarVisible() const;
    void SetSearchBarVisible(bool visible);
    [[nodiscard]] bool FilterButtons() const;
    void SetFilterButtons(bool on);
    // Opens the filter drop-down of a column below the given point.
    void ShowColumnFilter(int column, const QPoint& globalPos);
    // Shows the column chooser (made at first use) with the title at the given point.
    void ShowColumnChooser(const QString& title, const QPoint& globalPos);
    [[nodiscard]] TGridColumnChooser* ColumnChooser() const { return FChooser; }
    // Makes the chooser without showing it.
    TGridColumnChooser& EnsureColumnChooser();

    // Finds the search text from the current row on (the current row first while typing, the next one
    // for find next), in the shown columns, wrapping round; selects the row found. False when none holds it.
    bool Find(const QString& text, bool forward, bool includeCurrent);

    void ApplyLangTexts(const TLangGridTexts& texts) override;

signals:
    // The current row or the number of rows shown changed, or a key other than Enter was released.
    void PositionChanged();
    // Enter or a double click on a row.
    void RowActivated();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _HeaderClicked(int column);
    void _CurrentChanged();
    void _Search(bool forward, bool includeCurrent);
    void _UpdateHighlight();
    void _ShowSortIndicator();

    std::vector<TGridColumn> FColumnList;
    TDataSetModel* LSource; // not owned
    TGridColumnsModel* FColumns;
    TGridSortProxy* FProxy;
    QTableView* FView;
    TGridHeader* FHeader;
    TGridSearchBar* FSearchBar;
    TGridColumnChooser* FChooser = nullptr;
    TLangGridTexts FTexts;
    std::vector<int> FWidths;          // last width of each column, also while hidden
    std::vector<int> FReferenceOrder;  // built-in indexes in display order
};
