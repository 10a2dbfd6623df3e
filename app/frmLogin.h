// The login window: log in as a registered user or register a new one; its result is the user's key.
#pragma once

#include <memory>

#include <QDialog>
#include <QString>

class ILoginStore;
class TSecureText;

namespace Ui {
class TfLogin;
}

// Modal, one use, on the entry sequence's stack; the caller reads sKey afterwards (empty: no user). OK
// and Cancel both close the window: a failed check ends the program. Passwords go from the edits (cleared
// at once) into wiping buffers and only their verifiers reach the store. User-interface thread only.
class TfLogin : public QDialog
{
    Q_OBJECT

public:
    // sPath: the program folder with its settings and language files. store is not owned.
    TfLogin(const QString& sPath, ILoginStore& store, QWidget* parent = nullptr);
    ~TfLogin() override;

    QString sKey;       // result: key of the logged-in or newly registered user, or empty
    bool bVK = true;    // on-screen keyboard shown
    bool bStart = true; // until the first activation
    QString sPath;
    QString sLang;
    QString sLangFile;

private:
    void actLoginOKExecute();
    void actLoginCheck();
    void actLoginCancelExecute();
    void _ReadOpt();
    void _SaveOpt();
    void _FirstActivation();
    void _ModeChanged(int index);
    void _ToggleVK();
    void _ShowVK();
    void _FitSize();
    [[nodiscard]] QString _CheckLogin(const QString& name, const TSecureText& password);
    [[nodiscard]] QString _Register(const QString& name, const TSecureText& password);
    [[nodiscard]] QString _Msg(const char* key) const;
    void _ReportFailure(const char* routine, const std::exception& failure) const;

    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::unique_ptr<Ui::TfLogin> FUi;
    ILoginStore& FStore;
};
