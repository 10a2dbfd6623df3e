// The master password change: checks the old password against the user's row and stores the verifier of
// the new one.
#pragma once

#include <memory>

#include <QDialog>
#include <QString>

class ILoginStore;
class QAction;

namespace Ui {
class TfChangeMPW;
}

// Modal, one use, on its opener's stack; stays open after every outcome until the user closes it. The
// typed passwords leave their edits when they are used and live only in wiping buffers; only the new
// verifier reaches the store. User-interface thread only.
class TfChangeMPW : public QDialog
{
    Q_OBJECT

public:
    // The session's user name, language code and file. store is not owned; pwCreate (not owned, may be
    // nullptr) is the main window's generator command, which the generator button runs.
    TfChangeMPW(const QString& sUserName,
                const QString& sLang,
                const QString& sLangFile,
                ILoginStore& store,
                QAction* pwCreate,
                QWidget* parent = nullptr);
    ~TfChangeMPW() override;

    // The check and change of the OK button.
    void actCheckChangesExecute();

private:
    [[nodiscard]] QString _Msg(const char* key) const;

    std::unique_ptr<Ui::TfChangeMPW> FUi;
    QString sUserName;
    QString sLangFile;
    ILoginStore& FStore;
};
