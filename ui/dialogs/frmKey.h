// The password generator window: a random password from chosen character classes, copied on request.
#pragma once

#include <memory>

#include <QDialog>
#include <QString>

namespace Ui {
class TfKey;
}

// Modal, one use, on its opener's stack. Writes into no other window: the user pastes the password.
// The opener passes the session's language code and language file.
class TfKey : public QDialog
{
    Q_OBJECT

public:
    TfKey(const QString& sLang, const QString& sLangFile, QWidget* parent = nullptr);
    ~TfKey() override;

private:
    void actKeyCreateExecute();
    void actKeyCopyExecute();
    void _UpdateLength();
    void _UpdateActions();
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::unique_ptr<Ui::TfKey> FUi;
    QString sLangFile;
};
