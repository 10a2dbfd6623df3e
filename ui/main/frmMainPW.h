// The main window: the frame of one working session, its session values, the locked state in the
// notification area and the program end.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QMainWindow>

#include "app/uSession.h"

class IVaultModule;
class QLabel;
class QMenu;
class TdmPaWo;
class TMainLists;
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

    explicit TfMainPW(IVaultModule& vault, QWidget* parent = nullptr);
    ~TfMainPW() override;

    // True from creation until the first activation has finished; key presses are discarded meanwhile.
    bool bStart = true;
    bool bPrint = false;
    bool bRefresh = false;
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
    void actSkinExecute();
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
    QMenu* FTrayMenu;
    QSystemTrayIcon* FTray;
    TReloginGate FReloginGate;
    QString FSkin;
    QString FSkinDir;
    bool FActivationQueued = false;
    bool FLocked = false;
    bool FClosed = false;
    bool FAsking = false; // the re-login gate is open
};
