// The re-login window.
#include "app/frmLogin2.h"

#include <exception>

#include <QFileInfo>
#include <QKeySequence>

#include "app/dmPaWo.h"
#include "app/uLoginStore.h"
#include "app/uMemoryLoginStore.h"
#include "common/SecureText.h"
#include "common/commonFunc.h"
#include "common/commonLang.h"
#include "common/uMessages.h"
#include "common/uPlatform.h"
#include "common/uWindowRegistry.h"
#include "ui_frmLogin2.h"

TfLogin2::TfLogin2(const QString& sLang,
                   const QString& sLangFile,
                   const QString& sUserName,
                   ILoginStore& store,
                   QWidget* parent)
    : QDialog(parent), FUi(std::make_unique<Ui::TfLogin2>()), sLangFile(sLangFile), sUserName(sUserName),
      FStore(store)
{
    FUi->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setStyleSheet(QStringLiteral("QLineEdit[echoMode=\"2\"] { lineedit-password-character: 42; }"));
    FUi->actLG2OK->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    addActions({FUi->actLG2OK, FUi->actLG2Cancel});
    LangBindAction(*FUi->sbbtnLG2OK, *FUi->actLG2OK);
    connect(FUi->actLG2OK, &QAction::triggered, this, &TfLogin2::actLG2OKExecute);
    connect(FUi->actLG2Cancel, &QAction::triggered, this, &QDialog::reject);
    if (!sLang.isEmpty() && QFileInfo(sLangFile).isFile()) {
        LangApplyToForm(this, sLangFile, false);
    }
    setWindowTitle(sLang != QStringLiteral("DE") ? QStringLiteral("ZENTA Secret Chest - Locked")
                                                 : QStringLiteral("ZENTA Geheimtruhe - Gesperrt"));
    FUi->TouchKeyboard1->SetColor(palette().color(QPalette::Button));
    FUi->sedtMPW->setFocus();
    setFixedSize(sizeHint());
}

void TfLogin2::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    PlatCenterOnScreen(*this);
}

TfLogin2::~TfLogin2() = default;

void TfLogin2::actLG2OKExecute()
{
    const TSecureText password = TSecureText::TakeFromEdit(*FUi->sedtMPW);
    try {
        int matches = 0;
        for (const TLoginRow& row : FStore.FindUser(sUserName)) {
            matches += cf_CheckMPW(row.sMPW, password) ? 1 : 0;
        }
        bOK = matches == 1;
        if (!bOK) {
            MsgErrorBox(LangGetMessage(QStringLiteral("MsgErrorMPW"), sLangFile));
        }
    } catch (const std::exception& e) {
        bOK = false;
        MsgErrorReport(QStringLiteral("fLogin2.actLG2OKExecute"),
                       LangGetMessage(QStringLiteral("MsgErrorGeneral"), sLangFile) + QStringLiteral("\r\n") +
                           QString::fromUtf8(e.what()));
    }
    done(bOK ? QDialog::Accepted : QDialog::Rejected);
}

ZENTA_REGISTER_WINDOW("fLogin2", [](const TWindowContext& c) -> std::unique_ptr<QWidget> {
    static TMemoryLoginStore store; // a second data module would take the vault's connection name
    return std::make_unique<TfLogin2>(c.sLang, c.sLangFile, QStringLiteral("Anna"), store);
})
