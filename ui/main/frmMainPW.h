// The main window: the frame of one working session, its session values, the locked state in the
// notification area and the program end.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QMainWindow>

#include "app/uSession.h"

class IVaultModule;
class QDialog;
class QLabel;
class QMenu;
class QTableView;
class QTimer;
class TDataGrid;
class TdmPaWo;
class TMainLists;
class TOnOffSwitch;
class TVDBQuery;
struct TCatContext;
struct TPWContext;
class QSystemTrayIcon;

namespace Ui {
class fMainPW;
}

// Created by the entry sequence with sUser set before it is first shown; owns the session values for the
// whole run. UI thread only.
class TfMainPW : public QMainWindow, public TSessionValues
{
    Q_OBJECT
public:
    // Asks for the master password before the window leaves the locked state; true when accepted.
    using TReloginGate = std::function<bool(TfMainPW& main)>;

    // The lists of the printing commands.
    enum class TPrintList : std::uint8_t
    {
        plShort,    // entries without passwords
        plDetailed, // entries with all their fields, without passwords
        plCategories,
    };

    explicit TfMainPW(IVaultModule& vault, QWidget* parent = nullptr);
    ~TfMainPW() override;

    // True from creation until the first activation has finished; key presses are discarded meanwhile.
    bool bStart = true;
    bool bPrint = false;   // the master-password panel was opened by actPrintPW
    bool bRefresh = false; // the last editor stored its record
    bool bOptChanged = false; // a control of the options page changed since the page was last saved
    int iDBVersion = 0;
    // The user's options while the window runs (Options row; read at the first activation and after a
    // saving OK, written at program end).
    int iTimer = 60;           // seconds until a copied password is overwritten; 0 or less: never
    bool bMPW = true;          // copy of the master-password requirement (the check box is what counts)
    bool bOLM = false;         // mail goes through Outlook
    QString sEBK;              // path of the e-book file
    QString sQryCat;           // key of the category filter of the entry grid
    QDateTime dtPWLastChanged; // time of the last saved entry change; invalid: none
    std::vector<std::pair<QString, QString>> slCat;  // category name, category key
    QString sMerkeln;    // key of the entry to select again at the next refill of the entry grid
    QString sMerkelnCat; // key of the category to select again at the next refill of the category grid
    std::vector<std::pair<QString, QString>> slLang; // language code, display name (LANG section)
    // Locking hides the window behind a notification-area icon when the desktop has one; otherwise the
    // window stays minimised in the task bar and restoring it asks for the master password just the same.
    bool bUseTray;

    void SetReloginGate(TReloginGate gate) { FReloginGate = std::move(gate); }
    [[nodiscard]] bool IsLocked() const { return FLocked; }
    [[nodiscard]] QSystemTrayIcon* TrayIcon() const { return FTray; }

    // The re-login step from the notification-area menu; the window is restored only when the gate
    // accepts the master password.
    void actTrayOpenExecute();
    void actCloseProggiExecute();
    // The options page and its commands.
    void actOptionsExecute();
    void actOptOKExecute();
    void actOptCancelExecute();
    void actTabPWExecute();
    void actChangeMPWExecute();
    void actOptEBook1Execute();
    void scbSpracheChange(int index);
    // The lists of the entries and categories pages (ui/main/uMainLists).
    void CreateCat(int sortIndex);
    void UpdateQuery();
    void UpdateQueryCat();
    [[nodiscard]] TMainLists& Lists() const { return *FLists; }
    // The two grids' views: their models give the rows in the order and under the filter shown, their
    // headers the visible columns in display order.
    [[nodiscard]] QTableView& EntryGridView() const;
    [[nodiscard]] QTableView& CategoryGridView() const;

    // Entry and category commands.
    void actNewExecute();
    void actOpenExecute();
    void actDeleteExecute();
    void actNewCatExecute();
    void actOpenCatExecute();
    void actDeleteCatExecute();
    // The entry command when the entries page is shown, else the category command.
    void actNewTBExecute();
    void actOpenTBExecute();
    void actDeleteTBExecute();
    void actURLExecute();
    void actCopyNameExecute();
    void actCopyPWExecute();
    void actPWOKExecute();
    void actPrintPWExecute();
    void actTabCatExecute();
    void actReminderExecute();
    // Import into and export of the user's entries (main menu, "Passwort" submenu).
    void actImportExecute();
    void actExportExecute();
    // Grid tools on the grid of the current page (nothing on the options page).
    void actGridSearchExecute();
    void actGridColFilterExecute();
    void actGridColsExecute();
    void actGridSetColsToDefaultExecute();
    void actGridSaveColsExecute();
    // The reminder check's statement: the user's entries whose reminder lead time has begun.
    [[nodiscard]] static QString ReminderCheckSQL(const QString& user);
    // Restarts the clipboard clearing with the current iTimer.
    void StartTimer();
    // Milliseconds per second of iTimer; tests shorten it.
    int iTimerUnit = 1000;
    // The clipboard clearing timer and the one-shot reminder check.
    QTimer* const tmClear;
    QTimer* const tmRemember;
    // Shows the entry editor, the category editor and the reminder list; the default runs each modally.
    // Tests answer the dialogs through it.
    std::function<void(QDialog& dialog)> ExecDialog;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormActivate();
    void FormClose();
    void _CheckDBVersion();
    void _ReadOptions();
    // The user part of _ReadOptions: the user's Options row on qryOptions; sUserName.
    void _ReadUserRow();
    void _SaveOptions();
    void _StatusPanels();
    void _FillLanguages();
    void _ReportGeneral(const QString& routine, const std::exception& failure) const;
    [[nodiscard]] QString _Msg(const char* key) const;
    void actPWCreateExecute();
    void actEBKExecute();
    // Commands whose windows belong to the printing, PDF, update and help units.
    void _PrintList(TPrintList kind);
    void _PrintPW();
    void actExportToPDFExecute();
    void actCheckPDFStateExecute();
    void actHelpExecute();
    void actAboutExecute();
    void actCheckForUpdatesExecute();
    void actSupportMailExecute();
    void actSkinExecute();
    void tmClearTimer();
    void tmRememberTimer();
    void _BuildMenus();
    void _ConnectCommands();
    void _ShowPWPanel();
    void _HidePWPanel();
    // The grid of the current page; nullptr on the options page.
    [[nodiscard]] TDataGrid* _CurrentGrid() const;
    [[nodiscard]] bool _EntriesPageShown() const;
    [[nodiscard]] bool _HasEntry() const;
    // A text column of the current row of qryPW; empty without a vault or a row.
    [[nodiscard]] QString _EntryField(const char* name) const;
    [[nodiscard]] bool _EntryIsMobile() const;
    void _CopySecret(const QString& encoded);
    // Run an editor modally and take its result; a saved entry stamps the last change and starts the
    // reminder check, a category editor rebuilds the category list and grid.
    void _RunEntryEditor(bool isNew, const QString& key);
    void _RunCategoryEditor(bool isNew, const QString& key);
    [[nodiscard]] TPWContext _EntryContext(bool isNew, const QString& key);
    [[nodiscard]] TCatContext _CategoryContext(bool isNew, const QString& key) const;
    QString _LocateSelected(TDataGrid& grid,
                            TVDBQuery* query,
                            const char* keyField,
                            const QString& routine,
                            const char* messageKey);
    void _OpenEBookPage();
    void Lock();
    void actHamburgerExecute();

    std::unique_ptr<Ui::fMainPW> ui;
    IVaultModule& FVault;
    TdmPaWo* LDM; // the vault module when it is the data module (else nullptr); not owned
    TMainLists* FLists = nullptr; // child of the window, made after its controls
    QLabel* FPanels[4];
    bool FRowRead = false; // the user's Options row was read: the program end may write it back
    QMenu* FMainMenu;
    QMenu* FPopupPW = nullptr;
    QMenu* FPopupCat = nullptr;
    QMenu* FTrayMenu;
    QMenu* FPrintMenus[2] = {}; // the print submenus of the main menu and the entry grid's menu
    QAction* FMenuReminder = nullptr; // the main menu's entry for actReminder, with a caption of its own
    TOnOffSwitch* FPageSwitch = nullptr;
    QSystemTrayIcon* FTray;
    TReloginGate FReloginGate;
    QString FSkin;
    QString FSkinDir;
    bool FActivationQueued = false;
    bool FLocked = false;
    bool FClosed = false;
    bool FAsking = false; // the re-login gate is open
    bool FReminderListOpen = false; // the reminder list holds qryReminder: the check waits for it
    bool FReminderPending = false;
};
