// A read-only data grid over a dataset model.
#include "ui/main/uDataGrid.h"

#include <algorithm>

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QSet>
#include <QTableView>
#include <QVBoxLayout>

#include "app/uDataSetModel.h"
#include "ui/main/uGridColumnChooser.h"
#include "ui/main/uGridFilterPopup.h"
#include "ui/main/uGridHeader.h"
#include "ui/main/uGridSearchBar.h"
#include "ui/main/uGridSortProxy.h"

namespace {

// The texts until a language file gives others.
const TLangGridTexts kBuiltInTexts{QStringLiteral("Weitersuchen"),
                                   QStringLiteral("Rückwärts suchen"),
                                   QStringLiteral("Hervorheben"),
                                   QStringLiteral("Groß-/Kleinschreibung"),
                                   QStringLiteral("Suchleiste schließen"),
                                   QStringLiteral("Nächsten Treffer suchen"),
                                   QStringLiteral("Vorigen Treffer suchen"),
                                   QStringLiteral("Alle Treffer hervorheben"),
                                   QStringLiteral("Alle an/aus"),
                                   QStringLiteral("Filter löschen")};

// What a filter list shows for an empty value and for the states of a check box.
const QString kEmptyLabel = QStringLiteral("( )");
const QString kCheckedLabel = QStringLiteral("\u2611");
const QString kUncheckedLabel = QStringLiteral("\u2610");

// An empty text leaves the target as it is, so a language file without an entry for a text keeps
// the one set before, at first the built-in one.
void Keep(QString& target, const QString& text)
{
    if (!text.isEmpty()) {
        target = text;
    }
}

} // namespace

// The members are initialised in the order the class declares them: FColumnList copies the column
// list before FColumns takes it by move, FProxy needs FColumns, and FHeader needs FView. Keep that
// order when members are added.
TDataGrid::TDataGrid(const QString& name, TDataSetModel& source, std::vector<TGridColumn> columns, QWidget* parent)
    : QWidget(parent), FColumnList(columns), LSource(&source),
      FColumns(new TGridColumnsModel(source, std::move(columns), this)), FProxy(new TGridSortProxy(*FColumns, this)),
      FView(new QTableView(this)), FHeader(new TGridHeader(FView)), FSearchBar(new TGridSearchBar(this)),
      FTexts(kBuiltInTexts)
{
    setObjectName(name + QStringLiteral("Panel"));
    FView->setObjectName(name);
    FView->setHorizontalHeader(FHeader);
    // The header has no sections and the view no selection model of this model until this call, so
    // the section widths and the connection to selectionModel() below must come after it.
    FView->setModel(FProxy);
    FView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FView->setSelectionMode(QAbstractItemView::SingleSelection);
    FView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FView->setSortingEnabled(false); // the grid sorts on header clicks itself
    FHeader->setSortIndicatorShown(true);
    FView->setWordWrap(false);
    FView->setAlternatingRowColors(true);
    // Tab moves the focus on to the next control instead of stepping from cell to cell.
    FView->setTabKeyNavigation(false);
    FView->verticalHeader()->hide();
    FView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FView->verticalHeader()->setDefaultSectionSize(FView->fontMetrics().height() + 8);
    FView->installEventFilter(this);
    // A width is stored in FWidths for each column before sectionResized is connected further
    // down, whose handler writes into FWidths by column index.
    for (std::size_t c = 0; c < FColumnList.size(); ++c) {
        FWidths.push_back(FColumnList[c].Width);
        FHeader->resizeSection(static_cast<int>(c), FColumnList[c].Width);
        FReferenceOrder.push_back(static_cast<int>(c));
    }
    // Column -1 stands for no sorted column, so the arrow is not drawn at start.
    FHeader->setSortIndicator(-1, Qt::AscendingOrder);
    // The header asks the proxy through this test instead of holding filter states of its own, so
    // the two cannot disagree.
    FHeader->SetFilteredTest([this](int column) { return FProxy->HasColumnFilter(column); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FView, 1);
    layout->addWidget(FSearchBar);
    FSearchBar->hide();
    FSearchBar->ApplyLangTexts(FTexts);

    connect(FView->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TDataGrid::_CurrentChanged);
    connect(FView, &QTableView::doubleClicked, this, &TDataGrid::RowActivated);
    // Sorting, refilling and filtering change the row count or the place of the current row
    // without necessarily changing the current record, so these model signals are passed on as
    // well as currentRowChanged.
    connect(FProxy, &QAbstractItemModel::layoutChanged, this, &TDataGrid::PositionChanged);
    connect(FProxy, &QAbstractItemModel::modelReset, this, &TDataGrid::PositionChanged);
    connect(FProxy, &QAbstractItemModel::rowsInserted, this, &TDataGrid::PositionChanged);
    connect(FProxy, &QAbstractItemModel::rowsRemoved, this, &TDataGrid::PositionChanged);
    connect(FHeader, &QHeaderView::sectionClicked, this, &TDataGrid::_HeaderClicked);
    connect(FHeader, &TGridHeader::FilterButtonClicked, this, &TDataGrid::ShowColumnFilter);
    connect(FHeader, &QHeaderView::sectionResized, this, [this](int column, int /*old*/, int size) {
        // Hiding a section reports size 0. Leaving that out keeps the last real width in FWidths,
        // which SetColumnVisible needs to show the column again and ColumnState needs to save it.
        if (size > 0 && column >= 0 && column < ColumnCount()) {
            FWidths[static_cast<std::size_t>(column)] = size;
        }
    });
    // While the text is being typed the current row is tested first, so a match that still holds
    // for the longer text stays selected. Find next and find previous start at the neighbouring
    // row instead.
    connect(FSearchBar, &TGridSearchBar::TextEdited, this, [this]() { _Search(true, true); });
    connect(FSearchBar, &TGridSearchBar::FindNext, this, [this]() { _Search(true, false); });
    connect(FSearchBar, &TGridSearchBar::FindPrevious, this, [this]() { _Search(false, false); });
    connect(FSearchBar, &TGridSearchBar::OptionsChanged, this, &TDataGrid::_UpdateHighlight);
    connect(FSearchBar, &TGridSearchBar::Closed, this, [this]() { SetSearchBarVisible(false); });
}

TDataGrid::~TDataGrid() = default;

int TDataGrid::ColumnCount() const
{
    return static_cast<int>(FColumnList.size());
}

int TDataGrid::RowCount() const
{
    return FProxy->rowCount();
}

int TDataGrid::CurrentRow() const
{
    const QModelIndex current = FView->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// Making the row current runs _CurrentChanged through the selection model, which moves the dataset
// to the same record.
bool TDataGrid::SetCurrentRow(int row)
{
    if (row < 0 || row >= RowCount()) {
        return false;
    }
    // The current column is kept where possible so that scrollTo does not shift the view sideways.
    // Without a current cell column() gives -1, and a hidden column cannot be scrolled to; in both
    // cases the first shown column in display order is taken.
    int column = FView->selectionModel()->currentIndex().column();
    if (column < 0 || FHeader->isSectionHidden(column)) {
        column = 0;
        for (int visual = 0; visual < ColumnCount(); ++visual) {
            if (!FHeader->isSectionHidden(FHeader->logicalIndex(visual))) {
                column = FHeader->logicalIndex(visual);
                break;
            }
        }
    }
    const QModelIndex index = FProxy->index(row, column);
    FView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FView->scrollTo(index);
    return true;
}

QString TDataGrid::CellText(int row, int column) const
{
    if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount()) {
        return {};
    }
    // The row counts in display order, so it is mapped through the proxy to the row of the source.
    // The column needs no mapping, because moving sections in the header does not change the
    // model's column indexes.
    return FColumns->CellText(FProxy->mapToSource(FProxy->index(row, column)).row(), column);
}

// Goes through the rows in display order, so a record hidden by a column filter is not found.
// Column 0 serves just to map the row and may itself be hidden. Check columns are skipped because
// their text is a state, not something shown as text.
int TDataGrid::FindRow(const QString& text) const
{
    for (int row = 0; row < RowCount(); ++row) {
        const int sourceRow = FProxy->mapToSource(FProxy->index(row, 0)).row();
        for (int column = 0; column < ColumnCount(); ++column) {
            if (!FColumns->IsCheckColumn(column) && FColumns->CellText(sourceRow, column) == text) {
                return row;
            }
        }
    }
    return -1;
}

QString TDataGrid::PositionText() const
{
    const int rows = RowCount();
    // With 5 rows and row 2 current the text is "3 / 5"; with rows but no current one CurrentRow
    // gives -1 and the text is "0 / 5".
    return QString::number(rows == 0 ? 0 : CurrentRow() + 1) + QStringLiteral(" / ") + QString::number(rows);
}

// Entry i of the three lists belongs to display position i, and Order[i] names the built-in column
// there. With columns 0, 1, 2 and column 2 dragged to the front, Order is 2, 0, 1. Widths come
// from FWidths because a hidden section has size 0 in the header.
TGridColumnState TDataGrid::ColumnState() const
{
    TGridColumnState state;
    for (int visual = 0; visual < ColumnCount(); ++visual) {
        const int column = FHeader->logicalIndex(visual);
        state.Order.push_back(column);
        state.Widths.push_back(FWidths[static_cast<std::size_t>(column)]);
        state.Visible.push_back(!FHeader->isSectionHidden(column));
    }
    return state;
}

void TDataGrid::ApplyColumnState(const TGridColumnState& state)
{
    const auto count = static_cast<std::size_t>(ColumnCount());
    // A layout is taken as a whole or not at all. Each list must have one entry per column and at
    // least one column must be visible, since a grid without columns would have no header left to
    // work with.
    if (state.Order.size() != count || state.Widths.size() != count || state.Visible.size() != count ||
        std::none_of(state.Visible.begin(), state.Visible.end(), [](bool v) { return v; })) {
        return;
    }
    QSet<int> seen;
    // With the size already checked, being in range and free of duplicates makes Order a full
    // permutation. This runs before the first change, so a refused layout leaves the header
    // untouched.
    for (const int column : state.Order) {
        if (column < 0 || column >= ColumnCount() || seen.contains(column)) {
            return;
        }
        seen.insert(column);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const int column = state.Order[i];
        // Positions are filled from left to right. The column for position i still stands at i or
        // further right, so moving it does not disturb the positions already set.
        FHeader->moveSection(FHeader->visualIndex(column), static_cast<int>(i));
        // The section is shown first so that the resize acts on the header itself; its final
        // visibility is set after that.
        FHeader->setSectionHidden(column, false);
        FHeader->resizeSection(column, state.Widths[i]);
        // Stored directly as well, because the header sends no sectionResized when the size stays
        // the same.
        FWidths[static_cast<std::size_t>(column)] = state.Widths[i];
        FHeader->setSectionHidden(column, !state.Visible[i]);
    }
    if (FChooser != nullptr) {
        FChooser->Refresh();
    }
}

std::vector<int> TDataGrid::BuiltInWidths() const
{
    std::vector<int> widths;
    for (const TGridColumn& column : FColumnList) {
        widths.push_back(column.Width);
    }
    return widths;
}

bool TDataGrid::IsColumnVisible(int column) const
{
    return column >= 0 && column < ColumnCount() && !FHeader->isSectionHidden(column);
}

void TDataGrid::SetColumnVisible(int column, bool visible)
{
    if (column < 0 || column >= ColumnCount() || IsColumnVisible(column) == visible) {
        return;
    }
    int shown = 0;
    for (int c = 0; c < ColumnCount(); ++c) {
        shown += IsColumnVisible(c) ? 1 : 0;
    }
    // At least one column stays visible: with a single column shown, a request to hide it changes
    // nothing.
    if (!visible && shown <= 1) {
        // The last shown column stays.
    } else {
        if (visible) {
            FHeader->setSectionHidden(column, false);
            FHeader->resizeSection(column, FWidths[static_cast<std::size_t>(column)]);
        } else {
            FHeader->setSectionHidden(column, true);
        }
    }
    // Refreshed even when hiding was refused, so that the chooser shows the column as visible
    // again.
    if (FChooser != nullptr) {
        FChooser->Refresh();
    }
}

std::vector<TGridSortColumn> TDataGrid::SortColumns() const
{
    return FProxy->SortColumns();
}

void TDataGrid::ApplySort(std::vector<TGridSortColumn> columns)
{
    // The proxy holds the sort columns; the header has room for one arrow and shows the first of
    // them.
    FProxy->SetSortColumns(std::move(columns));
    _ShowSortIndicator();
}

void TDataGrid::_ShowSortIndicator()
{
    const std::vector<TGridSortColumn>& columns = FProxy->SortColumns();
    if (columns.empty()) {
        FHeader->setSortIndicator(-1, Qt::AscendingOrder);
    } else {
        FHeader->setSortIndicator(columns.front().Column,
                                  columns.front().Ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
}

void TDataGrid::_HeaderClicked(int column)
{
    std::vector<TGridSortColumn> columns = FProxy->SortColumns();
    const auto found = std::find_if(columns.begin(), columns.end(),
                                    [column](const TGridSortColumn& c) { return c.Column == column; });
    // The modifiers are those the header reports for the mouse press. With a sort by column 1
    // ascending, a Shift click on 3 gives 1 then 3, and another Shift click on 3 turns 3 to
    // descending while 1 stays first.
    if (FHeader->PressModifiers().testFlag(Qt::ShiftModifier)) {
        // Shift adds a column to the sort, or turns its direction round.
        if (found != columns.end()) {
            found->Ascending = !found->Ascending;
        } else {
            columns.push_back({column, true});
        }
    } else if (columns.size() == 1 && found != columns.end()) {
        found->Ascending = !found->Ascending;
    } else {
        columns = {{column, true}};
    }
    ApplySort(std::move(columns));
}

void TDataGrid::RememberReferenceOrder()
{
    FReferenceOrder.clear();
    for (int visual = 0; visual < ColumnCount(); ++visual) {
        FReferenceOrder.push_back(FHeader->logicalIndex(visual));
    }
}

void TDataGrid::RestoreReferenceOrder()
{
    // Works from left to right as in ApplyColumnState. Widths and visibility stay as they are.
    // Until RememberReferenceOrder is called, the order is the built-in one set in the
    // constructor.
    for (std::size_t i = 0; i < FReferenceOrder.size(); ++i) {
        FHeader->moveSection(FHeader->visualIndex(FReferenceOrder[i]), static_cast<int>(i));
    }
}

bool TDataGrid::SearchBarVisible() const
{
    // isHidden asks for the bar's own state; isVisible would also be false while the page holding
    // the grid is not shown.
    return !FSearchBar->isHidden();
}

void TDataGrid::SetSearchBarVisible(bool visible)
{
    FSearchBar->setVisible(visible);
    if (visible) {
        FSearchBar->Edit().setFocus();
        FSearchBar->Edit().selectAll();
    } else {
        FView->setFocus();
    }
    // Must follow setVisible, because the highlight depends on SearchBarVisible. Closing the bar
    // thus removes the highlighting but leaves the search text in the edit.
    _UpdateHighlight();
}

bool TDataGrid::FilterButtons() const
{
    return FHeader->FilterButtons();
}

void TDataGrid::SetFilterButtons(bool on)
{
    FHeader->SetFilterButtons(on);
    if (!on) {
        FProxy->ClearColumnFilters(); // a filter no longer shown filters no longer
    }
}

void TDataGrid::ShowColumnFilter(int column, const QPoint& globalPos)
{
    if (column < 0 || column >= ColumnCount()) {
        return;
    }
    // The ranks are indexed by source row, so the list offers the values of rows that the filters
    // currently hide too.
    const std::vector<int>& ranks = FColumns->Ranks(column);
    std::vector<int> rows(ranks.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = static_cast<int>(i);
    }
    // Orders the source rows by rank, so the values are listed in rank order; equal ranks keep
    // their source order. Ranks 2, 0, 2, 1 give the rows 1, 3, 0, 2.
    std::stable_sort(rows.begin(), rows.end(), [&ranks](int a, int b) {
        return ranks[static_cast<std::size_t>(a)] < ranks[static_cast<std::size_t>(b)];
    });
    const bool check = FColumns->IsCheckColumn(column);
    QStringList values;
    QStringList labels;
    QSet<QString> seen;
    for (const int row : rows) {
        const QString& text = FColumns->CellText(row, column);
        // Duplicates are judged by the exact text, so two different texts of equal rank both get
        // an entry.
        if (seen.contains(text)) {
            continue;
        }
        seen.insert(text);
        // values and labels must grow together: the popup gets the raw text to filter by and, at
        // the same position, the label to show.
        values << text;
        if (check) {
            labels << (text == u"1" ? kCheckedLabel : kUncheckedLabel);
        } else {
            labels << (text.isEmpty() ? kEmptyLabel : text);
        }
    }
    auto* popup = new TGridFilterPopup(values, labels, FProxy->ColumnFilter(column), FTexts.filterCheckAll,
                                       FTexts.filterClear, this);
    popup->setObjectName(FView->objectName() + QStringLiteral("Filter"));
    // The filter takes effect while the popup is open. The header is repainted by hand because its
    // filter mark comes from the test set in the constructor, and PositionChanged is sent for the
    // new number of rows.
    connect(popup, &TGridFilterPopup::FilterChanged, this, [this, column](const std::optional<QSet<QString>>& f) {
        FProxy->SetColumnFilter(column, f);
        FHeader->viewport()->update();
        emit PositionChanged();
    });
    popup->move(globalPos);
    popup->show();
}

TGridColumnChooser& TDataGrid::EnsureColumnChooser()
{
    if (FChooser == nullptr) {
        // The chooser reads and changes the columns through these callbacks, so a tick goes
        // through SetColumnVisible with its rule for the last column.
        FChooser = new TGridColumnChooser(
            {[this]() { return ColumnCount(); },
             [this](int column) { return FProxy->headerData(column, Qt::Horizontal).toString(); },
             [this](int column) { return IsColumnVisible(column); },
             [this](int column, bool visible) { SetColumnVisible(column, visible); }},
            this);
        FChooser->setObjectName(FView->objectName() + QStringLiteral("Cols"));
    }
    return *FChooser;
}

void TDataGrid::ShowColumnChooser(const QString& title, const QPoint& globalPos)
{
    TGridColumnChooser& chooser = EnsureColumnChooser();
    chooser.setWindowTitle(title);
    // The chooser is kept between uses, so its entries and title are brought up to date each time
    // before it is shown.
    chooser.Refresh();
    chooser.move(globalPos);
    chooser.show();
    chooser.raise();
}

bool TDataGrid::Find(const QString& text, bool forward, bool includeCurrent)
{
    const int rows = RowCount();
    if (text.isEmpty() || rows == 0) {
        return false;
    }
    const bool matchCase = FSearchBar->MatchCase();
    // The needle is case-folded once here, not for each cell; CellContains gets it together with
    // the matching mode.
    const QString needle = matchCase ? text : text.toCaseFolded();
    std::vector<int> columns;
    for (int column = 0; column < ColumnCount(); ++column) {
        if (IsColumnVisible(column) && !FColumns->IsCheckColumn(column)) {
            columns.push_back(column);
        }
    }
    int start = CurrentRow();
    // Without a current row the search starts at the first row, or backwards at the last, and that
    // row must be tested as well.
    if (start < 0) {
        start = forward ? 0 : rows - 1;
        includeCurrent = true;
    }
    for (int step = 0; step < rows; ++step) {
        const int offset = includeCurrent ? step : step + 1;
        // From row 3 of 5, find next visits 4, 0, 1, 2, 3: the current row comes last, so a match
        // found nowhere else still counts. Backwards, start - offset can be negative and % keeps
        // the sign, so from row 1 with offset 2, -1 becomes 4 by adding rows.
        const int row = forward ? (start + offset) % rows : ((start - offset) % rows + rows) % rows;
        const int sourceRow = FProxy->mapToSource(FProxy->index(row, 0)).row();
        for (const int column : columns) {
            if (FColumns->CellContains(sourceRow, column, needle, matchCase)) {
                SetCurrentRow(row);
                return true;
            }
        }
    }
    return false;
}

void TDataGrid::_Search(bool forward, bool includeCurrent)
{
    const QString text = FSearchBar->Text();
    // An empty text counts as found, since Find returns false for it and the bar would otherwise
    // report a failed search.
    FSearchBar->SetFound(text.isEmpty() || Find(text, forward, includeCurrent));
    _UpdateHighlight();
}

void TDataGrid::_UpdateHighlight()
{
    const bool on = SearchBarVisible() && FSearchBar->Highlight();
    // Passing an empty text switches the highlighting off, both for a closed bar and for the
    // option turned off.
    FProxy->SetHighlight(on ? FSearchBar->Text() : QString(), FSearchBar->MatchCase());
}

void TDataGrid::_CurrentChanged()
{
    const int row = CurrentRow();
    // Without a current row the dataset stays on its record, but the position is still reported.
    if (row >= 0) {
        LSource->SetCurrentRow(FProxy->mapToSource(FProxy->index(row, 0)).row());
    }
    emit PositionChanged();
}

void TDataGrid::ApplyLangTexts(const TLangGridTexts& texts)
{
    Keep(FTexts.findNext, texts.findNext);
    Keep(FTexts.findPrevious, texts.findPrevious);
    Keep(FTexts.highlight, texts.highlight);
    Keep(FTexts.matchCase, texts.matchCase);
    Keep(FTexts.hintClose, texts.hintClose);
    Keep(FTexts.hintFindNext, texts.hintFindNext);
    Keep(FTexts.hintFindPrevious, texts.hintFindPrevious);
    Keep(FTexts.hintHighlight, texts.hintHighlight);
    Keep(FTexts.filterCheckAll, texts.filterCheckAll);
    Keep(FTexts.filterClear, texts.filterClear);
    // The bar gets the merged texts, not the ones passed in, which may have gaps. The filter texts
    // are read when the next filter popup is made.
    FSearchBar->ApplyLangTexts(FTexts);
}

bool TDataGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FView && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        // Enter is consumed here, so the view does not handle it as well. Its release sends no
        // signal and goes on to the view.
        if (enter && event->type() == QEvent::KeyPress) {
            emit RowActivated();
            return true;
        }
        if (!enter && event->type() == QEvent::KeyRelease) {
            emit PositionChanged();
        }
    }
    return QWidget::eventFilter(watched, event);
}
