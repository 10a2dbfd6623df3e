// The main window: the frame of one working session, its session values, the locked state in the
// notification area and the program end.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QMainWindow>

#include "app/uSession.h"

class IVaultModule;
class QMenu;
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
    bool bOptChanged = false;
    int iDBVersion = 0;
    std::vector<std::pair<QString, QString>> slCat;  // category name, category key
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
    void Lock();
    void actHamburgerExecute();

    std::unique_ptr<Ui::fMainPW> ui;
    IVaultModule& FVault;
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
