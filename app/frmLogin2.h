// The re-login window: asks the logged-in user's master password before the locked program opens again.
#pragma once

#include <memory>

#include <QDialog>
#include <QString>

class ILoginStore;

namespace Ui {
class TfLogin2;
}

// Modal, one use, on its opener's stack; the opener reads bOK afterwards. OK closes the window whatever
// the check gave; Esc and the close box close it with bOK false. The typed password leaves the edit at
// once. User-interface thread only.
class TfLogin2 : public QDialog
{
    Q_OBJECT

public:
    // sUserName: the logged-in user's name (sUserName of the main window). store is not owned.
    TfLogin2(const QString& sLang,
             const QString& sLangFile,
             const QString& sUserName,
             ILoginStore& store,
             QWidget* parent = nullptr);
    ~TfLogin2() override;

    bool bOK = false;

private:
    void actLG2OKExecute();
    void showEvent(QShowEvent* event) override;

    std::unique_ptr<Ui::TfLogin2> FUi;
    QString sLangFile;
    QString sUserName;
    ILoginStore& FStore;
};
