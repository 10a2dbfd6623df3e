// The lists of the main window: the category list with its sort order, the entry grid and the category
// grid, their statements, record position displays and column layouts.
#pragma once

#include <memory>

#include <QList>
#include <QObject>
#include <QString>

#include "engine/sql/VDBMain.h"

class QAction;
class QLabel;
class QListWidget;
class QStatusBar;
class QWidget;
class TDataGrid;
class TDataSetModel;
class TdmPaWo;
class TfMainPW;
class TRadioGroup;

// The controls of the main window that the lists fill and watch; all owned by the window.
struct TMainListsControls
{
    QListWidget* slbCat = nullptr;
    TRadioGroup* srgCatSort = nullptr;
    TRadioGroup* srgCatSortDir = nullptr;
    QWidget* entryGridPanel = nullptr; // gets the entry grid and sStatusBarPW
    QWidget* categoryPage = nullptr;   // gets the category grid and sStatusBarCat
    QList<QAction*> entryCommands;     // enabled only while the entry grid has rows
    QList<QAction*> categoryCommands;  // enabled only while the category grid has rows
};

// Works on the main window's fields (sUser, sUserName, sPath, sLangFile, bStart, bRefresh, sQryCat,
// sMerkeln, sMerkelnCat, slCat) and the data module's qryCat, qryCat2 and qryPW. Without a data module
// (nullptr) the grids stay empty. Every statement takes the user's texts through cf_QuotedStr. Failures
// are shown as error reports and leave the window usable. Owned by the main window; UI thread only.
class TMainLists : public QObject
{
    Q_OBJECT

public:
    TMainLists(TfMainPW& main, TdmPaWo* dm, const TMainListsControls& controls);
    ~TMainLists() override;

    // Rebuilds the category list (0 by name, 1 by creation time; the direction from srgCatSortDir) and
    // selects the category selected before, by name without regard to case.
    void CreateCat(int sortIndex);
    // Refill the entry grid (filtered by the selected category) and the category grid.
    void UpdateQuery();
    void UpdateQueryCat();
    // Applies the stored layout of a grid (the user's file, else the default file, else the built-in one).
    void _LoadGridSettings(TDataGrid& grid);
    // Writes the grid's layout into the user's file; false (after an error report) when it cannot.
    bool _SaveGridSettings(TDataGrid& grid);
    // The search-bar and filter texts of both grids from the language file.
    void ApplyGridTexts(const QString& langFile);

    [[nodiscard]] TDataGrid& adbgMain() const { return *FGridPW; }
    [[nodiscard]] TDataGrid& adbgCat() const { return *FGridCat; }
    [[nodiscard]] QStatusBar& sStatusBarPW() const { return *FStatusPW; }
    [[nodiscard]] QStatusBar& sStatusBarCat() const { return *FStatusCat; }
    // The text of the status panel of a grid ("n / N").
    [[nodiscard]] QString StatusText(const TDataGrid& grid) const;

    // The statements, for the user and filter given.
    [[nodiscard]] static QString SQLEntries(const QString& sUser, const QString& sQryCat);
    [[nodiscard]] static QString SQLCategories(const QString& sUser);
    [[nodiscard]] static QString SQLCategoryList(const QString& sUser, int sortIndex, bool descending);

private:
    struct TGridFill;
    void _Refill(const TGridFill& fill);
    void _ShowPosition(const TDataGrid& grid, QLabel& panel) const;
    void _Report(const char* routine, const std::exception& failure) const;

    TfMainPW& FMain;
    TdmPaWo* LDM; // not owned; nullptr without a vault
    TMainListsControls FControls;
    // Stands in for the data module's queries without a vault: never opened.
    std::unique_ptr<TVDBQuery> FNoData;
    std::unique_ptr<TDataSetModel> FModelPW;
    std::unique_ptr<TDataSetModel> FModelCat;
    TDataGrid* FGridPW;
    TDataGrid* FGridCat;
    QStatusBar* FStatusPW;
    QStatusBar* FStatusCat;
    QLabel* FPanelPW;
    QLabel* FPanelCat;
    bool FBuildingCat = false; // CreateCat is filling the list: selection changes are not clicks
};
