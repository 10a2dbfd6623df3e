// The master password change.
#include "app/frmChangeMPW.h"

#include <exception>

#include <QAction>
#include <QFileInfo>
#include <QKeySequence>

#include "app/uLoginStore.h"
#include "app/uMemoryLoginStore.h"
#include "common/IniFile.h"
#include "common/SecureText.h"
#include "common/commonFunc.h"
#include "common/commonLang.h"
#include "common/uMessages.h"
#include "common/uWindowRegistry.h"
#include "ui_frmChangeMPW.h"

TfChangeMPW::TfChangeMPW(const QString& sUserName,
                         const QString& sLang,
                         const QString& sLangFile,
                         ILoginStore& store,
                         QAction* pwCreate,
                         QWidget* parent)
    : QDialog(parent), FUi(std::make_unique<Ui::TfChangeMPW>()), sUserName(sUserName), sLangFile(sLangFile),
      FStore(store)
{
    FUi->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setStyleSheet(QStringLiteral("QLineEdit[echoMode=\"2\"] { lineedit-password-character: 42; }"));
    FUi->actMPWOK->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    addActions({FUi->actMPWOK, FUi->actMPWCancel});
    LangBindAction(*FUi->sbbtnMPWOK, *FUi->actMPWOK);
    LangBindAction(*FUi->sbbtnMPWCancel, *FUi->actMPWCancel);
    if (pwCreate != nullptr) {
        LangBindAction(*FUi->sbtnPWCreate, *pwCreate);
    } else {
        FUi->sbtnPWCreate->hide();
    }
    connect(FUi->actMPWOK, &QAction::triggered, this, &TfChangeMPW::actCheckChangesExecute);
    connect(FUi->actMPWCancel, &QAction::triggered, this, &QDialog::reject);
    if (!sLang.isEmpty() && QFileInfo(sLangFile).isFile()) {
        LangApplyToForm(this, sLangFile, false);
        setWindowTitle((sLang != QStringLiteral("DE") ? QStringLiteral("ZENTA Secret Locker - ")
                                                      : QStringLiteral("ZENTA Geheimfach - ")) +
                       _Msg("MsgCreateChangeMPW"));
    }
    FUi->TouchKeyboard1->SetColor(palette().color(QPalette::Button));
    FUi->sedtPWOld->setFocus();
    setFixedSize(sizeHint());
}

TfChangeMPW::~TfChangeMPW() = default;

void TfChangeMPW::actCheckChangesExecute()
{
    // The login refuses a blank password: storing one would lock the user out.
    const bool blank = cf_IsBlank(FUi->sedtPWNew1->text());
    const TSecureText new1 = TSecureText::TakeFromEdit(*FUi->sedtPWNew1);
    const TSecureText new2 = TSecureText::TakeFromEdit(*FUi->sedtPWNew2);
    if (!new1.Equals(new2)) {
        MsgErrorBox(_Msg("MsgErrorPWNotIdentical"));
        FUi->sedtPWOld->setFocus();
        FUi->sedtPWOld->selectAll();
        return;
    }
    if (blank) {
        MsgWarningBox(_Msg("MsgLoginAllFields"));
        FUi->sedtPWNew1->setFocus();
        return;
    }
    const TSecureText old = TSecureText::TakeFromEdit(*FUi->sedtPWOld);
    FUi->sedtPWOld->setFocus();
    try {
        int matches = 0;
        QString key;
        for (const TLoginRow& row : FStore.FindUser(sUserName)) {
            if (cf_CheckMPW(row.sMPW, old)) {
                ++matches;
                key = row.sKey;
            }
        }
        if (matches == 1) {
            FStore.UpdateMPW(key, cf_MakeMPWVerifier(new1));
        } else {
            MsgErrorBox(_Msg("MsgErrorPWNotYours"));
        }
    } catch (const std::exception& e) {
        MsgErrorReport(QStringLiteral("TfChangeMPW.actCheckChangesExecute"),
                       _Msg("MsgErrorGeneral") + QStringLiteral("\r\n") + QString::fromUtf8(e.what()));
    }
}

QString TfChangeMPW::_Msg(const char* key) const
{
    return LangGetMessage(QString::fromLatin1(key), sLangFile);
}

ZENTA_REGISTER_WINDOW("fChangeMPW", [](const TWindowContext& c) -> std::unique_ptr<QWidget> {
    static TMemoryLoginStore store;
    // The main window's generator command, with its caption from the language file.
    auto* pwCreate = new QAction(QStringLiteral("_Passwort erzeugen"));
    if (QFileInfo(c.sLangFile).isFile()) {
        pwCreate->setText(TIniFile(c.sLangFile)
                              .ReadString(QStringLiteral("fMainPW.actPWCreate"), QStringLiteral("Caption"),
                                          pwCreate->text()));
    }
    auto window =
        std::make_unique<TfChangeMPW>(QStringLiteral("Anna"), c.sLang, c.sLangFile, store, pwCreate);
    pwCreate->setParent(window.get());
    return window;
})
