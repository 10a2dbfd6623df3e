// The lists of the main window: category list, entry grid and category grid.
#include "ui/main/uMainLists.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

#include "app/dmPaWo.h"
#include "app/uDataSetModel.h"
#include "common/IniFile.h"
#include "common/RadioGroup.h"
#include "common/commonFunc.h"
#include "common/commonLang.h"
#include "common/uMessages.h"
#include "ui/main/frmMainPW.h"
#include "ui/main/uDataGrid.h"
#include "ui/main/uGridColumnChooser.h"
#include "ui/main/uGridLayout.h"

namespace {

// The built-in columns of the grids.
std::vector<TGridColumn> EntryColumns()
{
    // The positions matter: column 0 (PW_KEY) is the one hidden by default and column 2 (PW_Desc2)
    // the default sort, see the constants below.
    return {{QStringLiteral("PW_KEY"), QStringLiteral("_PW_KEY"), 250},
            {QStringLiteral("PW_Desc"), QStringLiteral("_Beschreibung"), 250},
            {QStringLiteral("PW_Desc2"), QStringLiteral("_Beschreibung 2"), 200},
            {QStringLiteral("CA_Name"), QStringLiteral("_Kategorie"), 180},
            {QStringLiteral("PW_Username"), QString(), 100},
            {QStringLiteral("PW_Text"), QStringLiteral("_Notizen"), 120},
            {QStringLiteral("PW_ExpirationDate"), QString(), 100},
            {QStringLiteral("PW_URL1"), QStringLiteral("_Internet"), 200},
            {QStringLiteral("PW_URL2"), QString(), 100},
            {QStringLiteral("PW_Mail1"), QString(), 100},
            {QStringLiteral("PW_Mail2"), QString(), 100}};
}

std::vector<TGridColumn> CategoryColumns()
{
    // The same constants apply here, so CA_KEY has to stay at 0 and CA_Name at 2.
    return {{QStringLiteral("CA_KEY"), QStringLiteral("CA_KEY"), 250},
            {QStringLiteral("CA_CP"), QStringLiteral("_CA_CP"), 100},
            {QStringLiteral("CA_Name"), QStringLiteral("_Kategorie"), 454},
            {QStringLiteral("CA_Created"), QStringLiteral("_Erstellt"), 166}};
}

// Without any layout: the key column hidden, sorted by column 2 ascending.
constexpr int kKeyColumn = 0;
constexpr int kDefaultSortColumn = 2;

QVBoxLayout& PageLayout(QWidget& page)
{
    // The constructor calls this twice for each page, for the grid and then for the status bar;
    // the second call has to find the layout of the first so that the bar lands below the grid. A
    // page must not come with a layout of another kind.
    if (auto* layout = qobject_cast<QVBoxLayout*>(page.layout())) {
        return *layout;
    }
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return *layout;
}

QString FieldText(const TVDBDataSet& query, std::string_view name)
{
    return QString::fromStdU16String(query.FieldByName(name).Value().GetAsWideString());
}

// A status bar with its one panel.
QStatusBar* MakeStatusBar(QWidget& page, const QString& name, QLabel*& panel)
{
    auto* bar = new QStatusBar(&page);
    bar->setObjectName(name);
    bar->setSizeGripEnabled(false);
    panel = new QLabel(QStringLiteral("0 / 0"), bar);
    panel->setObjectName(name + QStringLiteral("Panel"));
    bar->addWidget(panel, 1);
    return bar;
}

} // namespace

// What differs between the refills of the two grids.
struct TMainLists::TGridFill
{
    TDataGrid& Grid;
    // nullptr without a data module; _Refill then skips the statement and just refreshes the
    // model.
    TVDBQuery* Query;
    TDataSetModel& Model;
    QString SQL;
    // A reference to the main window's field, because _Refill clears it once the remembered record
    // has been looked up.
    QString& Merkeln;
    const QList<QAction*>& Commands;
    const char* Routine;
    bool Entries;
};

TMainLists::TMainLists(TfMainPW& main, TdmPaWo* dm, const TMainListsControls& controls)
    : QObject(&main), FMain(main), LDM(dm), FControls(controls), FNoData(std::make_unique<TVDBQuery>())
{
    setObjectName(QStringLiteral("FLists"));
    // Each model is tied to one query object for good. A refill reopens that same query and calls
    // Refresh on the model instead of replacing either. FNoData is declared before the models, so
    // it is destroyed after them.
    FModelPW = std::make_unique<TDataSetModel>(LDM != nullptr ? LDM->qryPW : *FNoData);
    FModelCat = std::make_unique<TDataSetModel>(LDM != nullptr ? LDM->qryCat : *FNoData);

    QWidget& entries = *FControls.entryGridPanel;
    FGridPW = new TDataGrid(QStringLiteral("adbgMain"), *FModelPW, EntryColumns(), &entries);
    FStatusPW = MakeStatusBar(entries, QStringLiteral("sStatusBarPW"), FPanelPW);
    PageLayout(entries).addWidget(FGridPW, 1);
    PageLayout(entries).addWidget(FStatusPW);
    QWidget& categories = *FControls.categoryPage;
    FGridCat = new TDataGrid(QStringLiteral("adbgCat"), *FModelCat, CategoryColumns(), &categories);
    FStatusCat = MakeStatusBar(categories, QStringLiteral("sStatusBarCat"), FPanelCat);
    PageLayout(categories).addWidget(FGridCat, 1);
    PageLayout(categories).addWidget(FStatusCat);

    FControls.srgCatSortDir->SetItems({QStringLiteral("_Aufsteigend"), QStringLiteral("_Absteigend")});
    // Done before the connections below, so it does not start CreateCat. Item 1, descending, is
    // the index that CreateCat tests for.
    FControls.srgCatSortDir->SetItemIndex(0);

    connect(FGridPW, &TDataGrid::PositionChanged, this, [this]() { _ShowPosition(*FGridPW, *FPanelPW); });
    connect(FGridCat, &TDataGrid::PositionChanged, this, [this]() { _ShowPosition(*FGridCat, *FPanelCat); });
    connect(FControls.slbCat, &QListWidget::itemSelectionChanged, this, [this]() {
        // CreateCat clears and reselects the list, which also emits this signal; without the flag
        // each rebuild would run the entry query on a half-filled list.
        if (!FBuildingCat) {
            UpdateQuery();
        }
    });
    connect(FControls.srgCatSort, &TRadioGroup::ItemIndexChanged, this, [this](int index) {
        if (index >= 0) {
            CreateCat(index);
        }
    });
    // With no sort order chosen the index may be -1; SQLCategoryList sorts by name for everything
    // but 1.
    connect(FControls.srgCatSortDir, &TRadioGroup::ItemIndexChanged, this,
            [this]() { CreateCat(FControls.srgCatSort->ItemIndex()); });
}

// Defined here and not in the header, because the unique_ptr members need the complete
// TDataSetModel to delete it.
TMainLists::~TMainLists() = default;

QString TMainLists::SQLEntries(const QString& sUser, const QString& sQryCat)
{
    // The LEFT JOIN keeps entries whose category does not exist; their CA_Name is then NULL. An
    // inner join would drop them from the grid.
    QString sql = QStringLiteral("SELECT p.*, c.CA_Name FROM PW p LEFT JOIN Category c ON p.CA_KEY = c.CA_KEY "
                                 "WHERE p.OP_KEY = ") +
                  cf_QuotedStr(sUser);
    // An empty or blank key means all categories, which is what the first row of the category list
    // stands for.
    if (!sQryCat.trimmed().isEmpty()) {
        sql += QStringLiteral(" AND p.CA_KEY = ") + cf_QuotedStr(sQryCat);
    }
    return sql;
}

QString TMainLists::SQLCategories(const QString& sUser)
{
    return QStringLiteral("SELECT * FROM Category WHERE OP_KEY = ") + cf_QuotedStr(sUser);
}

QString TMainLists::SQLCategoryList(const QString& sUser, int sortIndex, bool descending)
{
    // Example: sortIndex 1 with descending true ends in "ORDER BY CA_Created DESC"; index 0 or -1
    // with false ends in "ORDER BY CA_Name ASC".
    return SQLCategories(sUser) + QStringLiteral(" ORDER BY ") +
           (sortIndex == 1 ? QStringLiteral("CA_Created") : QStringLiteral("CA_Name")) +
           (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
}

void TMainLists::_Report(const char* routine, const std::exception& failure) const
{
    MsgErrorReport(QStringLiteral("fMainPW.") + QString::fromLatin1(routine),
                   LangGetMessage(QStringLiteral("MsgErrorGeneral"), FMain.sLangFile) + QStringLiteral("\r\n") +
                       QString::fromStdString(failure.what()));
}

// Rows of the list widget and entries of FMain.slCat run in parallel, and UpdateQuery turns a row
// into a key by its index. Whatever is added to one must be added to the other at the same place.
void TMainLists::CreateCat(int sortIndex)
{
    QListWidget& list = *FControls.slbCat;
    const QString all = LangGetMessage(QStringLiteral("MsgCatAll"), FMain.sLangFile);
    const int selected = list.currentRow();
    // A list can have a current row that is not selected, so both are checked before the row
    // counts as the user's choice.
    const bool hasSelection = selected >= 0 && list.item(selected)->isSelected();
    // The name has to be taken before slCat is cleared below. With nothing usable selected, the
    // "all" row is selected afterwards.
    const QString remembered = list.count() < 2 || !hasSelection || selected >= static_cast<int>(FMain.slCat.size())
                                   ? all
                                   : FMain.slCat[static_cast<std::size_t>(selected)].first;
    FBuildingCat = true;
    list.clear();
    FMain.slCat.clear();
    // Row 0 has an empty key, which makes UpdateQuery leave out the category condition.
    FMain.slCat.emplace_back(all, QString());
    list.addItem(all);
    try {
        if (LDM != nullptr) {
            // A query of its own, so that reading the list does not disturb qryCat, which feeds
            // the category grid.
            TVDBQuery& query = LDM->qryCat2;
            query.Close();
            TdmPaWo::OpenSQL(query, SQLCategoryList(FMain.sUser, sortIndex,
                                                    FControls.srgCatSortDir->ItemIndex() == 1));
            for (query.First(); !query.Eof(); query.Next()) {
                const QString name = FieldText(query, "CA_Name");
                FMain.slCat.emplace_back(name, FieldText(query, "CA_KEY"));
                list.addItem(name);
            }
            query.Close();
        }
    } catch (const std::exception& e) {
        // The query may have failed half-way through the rows. The list keeps the names read so
        // far, and the selection below still runs.
        if (LDM != nullptr) {
            LDM->qryCat2.Close();
        }
        _Report("CreateCat", e);
    }
    list.setCurrentRow(-1);
    // The first match wins, so of two categories with the same name the upper one is selected. If
    // the category is gone nothing is selected, which UpdateQuery treats as all.
    for (std::size_t i = 0; i < FMain.slCat.size(); ++i) {
        if (FMain.slCat[i].first.compare(remembered, Qt::CaseInsensitive) == 0) {
            list.setCurrentRow(static_cast<int>(i));
            break;
        }
    }
    // The reselection above was muted, so the entry grid has not been refilled; a caller that
    // needs it must call UpdateQuery.
    FBuildingCat = false;
}

void TMainLists::UpdateQuery()
{
    FMain.bRefresh = false;
    const QListWidget& list = *FControls.slbCat;
    const int selected = list.currentRow();
    const bool hasSelection = selected >= 0 && list.item(selected)->isSelected() &&
                              selected < static_cast<int>(FMain.slCat.size());
    FMain.sQryCat = hasSelection ? FMain.slCat[static_cast<std::size_t>(selected)].second : QString();
    // The values follow the field order of TGridFill. The last one picks the status panel to
    // update.
    _Refill({*FGridPW, LDM != nullptr ? &LDM->qryPW : nullptr, *FModelPW, SQLEntries(FMain.sUser, FMain.sQryCat),
             FMain.sMerkeln, FControls.entryCommands, "UpdateQuery", true});
}

void TMainLists::UpdateQueryCat()
{
    _Refill({*FGridCat, LDM != nullptr ? &LDM->qryCat : nullptr, *FModelCat, SQLCategories(FMain.sUser),
             FMain.sMerkelnCat, FControls.categoryCommands, "UpdateQueryCat", false});
}

// Reopens the query, refreshes the model, then restores the order and the current row. The first
// refill of a grid loads its stored layout, later ones keep the sort the user has set.
void TMainLists::_Refill(const TGridFill& fill)
{
    TDataGrid& grid = fill.Grid;
    // Read before the model is refreshed, so that the order in use can be applied again
    // afterwards.
    const std::vector<TGridSortColumn> kept = grid.SortColumns();
    const bool layoutLoaded = grid.Tag == 1;
    // Holds back repainting while the query is closed and the rows change. The handler below does
    // not rethrow, so the line that turns updates on again is reached after a reported failure
    // too.
    grid.setUpdatesEnabled(false);
    try {
        if (fill.Query != nullptr) {
            fill.Query->Close();
            TdmPaWo::OpenSQL(*fill.Query, fill.SQL);
        }
        fill.Model.Refresh();
        if (!layoutLoaded) {
            // The reference order is taken before the stored layout is applied. Tag is set last:
            // if one of these steps throws, the next refill tries the layout again.
            grid.RememberReferenceOrder();
            _LoadGridSettings(grid);
            grid.Tag = 1;
        } else {
            grid.ApplySort(kept);
        }
    } catch (const std::exception& e) {
        fill.Model.Refresh(); // shows what the query holds after the failure
        _Report(fill.Routine, e);
    }
    grid.setUpdatesEnabled(true);
    const bool rows = grid.RowCount() > 0;
    // An empty grid is disabled together with the commands that work on its current record.
    grid.setEnabled(rows);
    for (QAction* command : fill.Commands) {
        command->setEnabled(rows);
    }
    if (rows) {
        int row = 0;
        if (!fill.Merkeln.isEmpty()) {
            // A record that is not found gives a negative row, which becomes the first row. The
            // key is used once and then cleared; while the grid is empty it is kept for a later
            // refill.
            row = std::max(grid.FindRow(fill.Merkeln), 0);
            fill.Merkeln.clear();
        }
        grid.SetCurrentRow(row);
    }
    // Called directly because an empty grid gets no SetCurrentRow, and the panel would otherwise
    // depend on PositionChanged being emitted.
    if (fill.Entries) {
        _ShowPosition(grid, *FPanelPW);
    } else {
        _ShowPosition(grid, *FPanelCat);
    }
}

void TMainLists::_LoadGridSettings(TDataGrid& grid)
{
    if (FMain.bStart) {
        return;
    }
    // The section name must be the one _SaveGridSettings writes under, the object name of the
    // view.
    const QString section = grid.View().objectName();
    const TGridLayoutFiles files = ReadGridLayout(FMain.sPath, FMain.sUserName, section);
    const std::vector<int> widths = grid.BuiltInWidths();
    // Columns and sort order fall back to the default file separately, so the user's columns can
    // be combined with the default file's order.
    std::optional<TGridColumnState> state = ParseGridColumnState(files.User.Settings, widths);
    if (!state) {
        state = ParseGridColumnState(files.Default.Settings, widths);
    }
    if (state) {
        grid.ApplyColumnState(*state);
    } else {
        grid.SetColumnVisible(kKeyColumn, false);
    }
    grid.EnsureColumnChooser().Refresh();
    std::optional<std::vector<TGridSortColumn>> sort = ParseGridSortText(files.User.Sort, grid.ColumnCount());
    if (!sort) {
        sort = ParseGridSortText(files.Default.Sort, grid.ColumnCount());
    }
    // A stored sort that parses to an empty list still counts as a value and is applied as it is;
    // column 2 ascending is used when neither file yields one.
    grid.ApplySort(sort ? *sort : std::vector<TGridSortColumn>{{kDefaultSortColumn, true}});
}

bool TMainLists::_SaveGridSettings(TDataGrid& grid)
{
    try {
        WriteGridLayout(FMain.sPath, FMain.sUserName, grid.View().objectName(),
                        {FormatGridColumnState(grid.ColumnState()), FormatGridSortText(grid.SortColumns())});
        return true;
    } catch (const EIniFileError& e) {
        _Report("_SaveGridSettings", e);
        return false;
    }
}

void TMainLists::ApplyGridTexts(const QString& langFile)
{
    LangApplyToGrid(*FGridPW, langFile);
    LangApplyToGrid(*FGridCat, langFile);
}

QString TMainLists::StatusText(const TDataGrid& grid) const
{
    // Compares addresses: every grid other than the entry grid gets the text of the category
    // panel.
    return (&grid == FGridPW ? FPanelPW : FPanelCat)->text();
}

void TMainLists::_ShowPosition(const TDataGrid& grid, QLabel& panel) const
{
    panel.setText(grid.PositionText());
}
