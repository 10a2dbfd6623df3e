// The entry editor: creates an ordinary or mobile-phone entry of the signed-in user or changes one.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <QDialog>
#include <QString>

class QAction;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QComboBox;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QWidget;
class TdmPaWo;

// What the opener hands over.
struct TPWContext
{
    QString sUser;     // OP_KEY of the signed-in user
    QString sUserName; // record keys and the master-password check
    QString sLang;
    QString sLangFile;
    bool bPWNew = true;
    QString sPWKey;                                 // the entry to change when bPWNew is false
    bool bMPWCopyShow = false;                      // showing and copying need the master password
    std::vector<std::pair<QString, QString>> slCat; // category name and key, first the "all" item
    std::function<void()> StartTimer;               // clipboard timer after a copy
    // Rebuilds slCat after a new category; may be empty.
    std::function<std::vector<std::pair<QString, QString>>()> ReloadCategories;
};

// Modal, one use. After it closes the opener reads bRefresh (the entry was stored) and bClosed (Save
// ran: the reminder timer and the last-change time are due).
class TfPW : public QDialog
{
    Q_OBJECT

public:
    TfPW(TdmPaWo& dm, TPWContext context, QWidget* parent = nullptr);

    bool bRefresh = false;
    bool bSaved = false;

    void actPWSaveExecute();
    void actPWCopyPWExecute();
    void ShowSecret(int kind);
    void actPWOKExecute();
    void actPWURLExecute();
    void actPWMailExecute();
    void actPWNewCatExecute();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void _Build();
    void _Fill();
    void _FillCategories(const QString& select);
    void _Changed();
    void _SecretChanged(int kind);
    void _ExpiryChanged();
    [[nodiscard]] QString _Stored(int kind) const; // the decoded stored secret
    void _Copy();
    void _Show();
    void _ShowPanel();

    TdmPaWo& FDM;
    TPWContext FContext;
    bool bStart = true;
    bool bCopy = false;
    int iKind = 0;
    bool FStoredCP = false;
    QString FStored[4]; // encoded PW_PW, PW_PIN, PW_PUK, PW_PUK2 of the row opened

    QLineEdit *sedtDesc, *sedtDesc2, *sedtURL, *sedtMail, *sedtUserName, *sedtPW, *sedtPINCP, *sedtPUKCP,
        *sedtPUK2CP, *sedtTmp, *sedtMPW;
    QComboBox* scbCat;
    QPlainTextEdit* smemText;
    QCheckBox* sckbCP;
    QRadioButton *srbNever, *srbExpires;
    QDateEdit* sdedtExpire;
    QSpinBox* sspnedtExpire;
    QLabel *slblExpire, *slblExpireDays, *slblExpireDays2;
    QStackedWidget* spgctrlPW;
    QWidget* spnPW;
    QAction *actPWSave, *actPWCancel, *actPWCopyPW, *actPWShow[4], *actPWURL, *actPWMail, *actPWNewCat,
        *actPWOK;
};
