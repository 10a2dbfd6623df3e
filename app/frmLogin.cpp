// The login window.
#include "app/frmLogin.h"

#include <exception>
#include <stdexcept>
#include <vector>

#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QThread>

#include "app/dmPaWo.h"
#include "app/uLoginCheck.h"
#include "app/uLoginStore.h"
#include "app/uMemoryLoginStore.h"
#include "app/uSettings.h"
#include "common/IniFile.h"
#include "common/SecureText.h"
#include "common/commonFunc.h"
#include "common/commonLang.h"
#include "common/uMessages.h"
#include "common/uPlatform.h"
#include "common/uSkins.h"
#include "common/uWindowRegistry.h"
#include "ui_frmLogin.h"

namespace {

constexpr int kWidthWithVK = 980;
constexpr int kWidthWithoutVK = 400;
constexpr int kRegisterPauseMs = 500;
const QString kCRLF = QStringLiteral("\r\n");

} // namespace

TfLogin::TfLogin(const QString& sPath, ILoginStore& store, QWidget* parent)
    : QDialog(parent), sPath(sPath), FUi(std::make_unique<Ui::TfLogin>()), FStore(store)
{
    FUi->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setStyleSheet(QStringLiteral("QLineEdit[echoMode=\"2\"] { lineedit-password-character: 42; }"));
    FUi->srgLogin->SetColumns(2);
    FUi->srgLogin->SetItems({QStringLiteral("_Anmelden"), QStringLiteral("_Neu Registrieren")});
    FUi->srgLogin->SetItemIndex(0);
    FUi->actLoginOK->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    addActions({FUi->actLoginOK, FUi->actLoginCancel});
    LangBindAction(*FUi->sbbtnOK, *FUi->actLoginOK);
    LangBindAction(*FUi->sbbtnCancel, *FUi->actLoginCancel);
    connect(FUi->actLoginOK, &QAction::triggered, this, &TfLogin::actLoginOKExecute);
    connect(FUi->actLoginCancel, &QAction::triggered, this, &TfLogin::actLoginCancelExecute);
    connect(FUi->srgLogin, &TRadioGroup::ItemIndexChanged, this, &TfLogin::_ModeChanged);
    connect(FUi->sbtnVK, &QPushButton::clicked, this, &TfLogin::_ToggleVK);
    FUi->sbbtnOK->installEventFilter(this);
    sKey.clear();
    _ReadOpt();
    _ModeChanged(0);
    bStart = true;
}

TfLogin::~TfLogin() = default;

void TfLogin::_ReadOpt()
{
    TLoginSettings settings;
    try {
        settings = ReadLoginSettings(sPath);
    } catch (const std::exception& e) {
        MsgErrorReport(QStringLiteral("TfLogin._ReadOpt"), QString::fromUtf8(e.what()));
    }
    sLang = settings.sLang;
    sLangFile = LangFileOf(sPath, sLang);
    setWindowTitle(sLang != QStringLiteral("DE") ? QStringLiteral("ZENTA Secret Locker - Login")
                                                 : QStringLiteral("ZENTA Geheimfach - Anmelden"));
    // The look of every window from here on; a skin that cannot be shown leaves the default.
    if (settings.skin != SkinCurrent() && !SkinApply(settings.skin, SkinFolder(settings.skinDir, sPath)) &&
        SkinCurrent().isEmpty()) {
        (void)SkinApply(QString::fromLatin1(kDefaultSkin), QString());
    }
    bVK = settings.vk;
    if (!sLang.isEmpty() && QFileInfo(sLangFile).isFile()) {
        LangApplyToForm(this, sLangFile, false);
    }
    _ShowVK();
}

void TfLogin::_SaveOpt()
{
    try {
        TIniFile ini(SettingsFile(sPath));
        ini.WriteBool(QStringLiteral("GENERAL"), QStringLiteral("VK"), bVK);
        ini.UpdateFile();
    } catch (const std::exception& e) {
        _ReportFailure("fLogin._SaveOpt", e);
    }
}

void TfLogin::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (bStart) {
        _FirstActivation();
    }
}

void TfLogin::_FirstActivation()
{
    FUi->TouchKeyboard1->SetColor(palette().color(QPalette::Button));
    FUi->srgLogin->SetItemIndex(0);
    _ModeChanged(0);
    FUi->sedtLoginName->setFocus();
    PlatCenterOnScreen(*this);
    bStart = false;
}

void TfLogin::_ModeChanged(int index)
{
    const bool registering = index == 1;
    FUi->sedtLogin2->setVisible(registering);
    FUi->slblLogin2->setVisible(registering);
    _FitSize();
    FUi->sedtLoginName->setFocus();
}

void TfLogin::_ToggleVK()
{
    bVK = FUi->sbtnVK->text() == QStringLiteral(">>");
    _ShowVK();
}

void TfLogin::_ShowVK()
{
    FUi->TouchKeyboard1->setVisible(bVK);
    FUi->sbtnVK->setText(bVK ? QStringLiteral("<<") : QStringLiteral(">>"));
    _FitSize();
}

void TfLogin::_FitSize()
{
    FUi->slayFields->invalidate();
    layout()->invalidate();
    layout()->activate();
    setFixedSize(bVK ? kWidthWithVK : kWidthWithoutVK, sizeHint().height());
}

bool TfLogin::eventFilter(QObject* watched, QEvent* event)
{
    // Keys on the OK button itself do nothing (Enter still reaches the command); Tab still moves on.
    if (watched == FUi->sbbtnOK &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        return key != Qt::Key_Tab && key != Qt::Key_Backtab;
    }
    return QDialog::eventFilter(watched, event);
}

void TfLogin::actLoginCancelExecute()
{
    sKey.clear();
    reject();
}

void TfLogin::actLoginOKExecute()
{
    cf_FlushKeyboard();
    actLoginCheck();
    cf_FlushKeyboard();
    done(sKey.isEmpty() ? QDialog::Rejected : QDialog::Accepted);
}

void TfLogin::actLoginCheck()
{
    const bool registering = FUi->srgLogin->ItemIndex() == 1;
    const QString name = FUi->sedtLoginName->text();
    const bool missing = cf_IsBlank(name) || cf_IsBlank(FUi->sedtLogin1->text()) ||
                         (registering && cf_IsBlank(FUi->sedtLogin2->text()));
    const TSecureText password = TSecureText::TakeFromEdit(*FUi->sedtLogin1);
    const TSecureText repeated = TSecureText::TakeFromEdit(*FUi->sedtLogin2);
    if (missing) {
        MsgWarningBox(_Msg("MsgLoginAllFields"));
        return;
    }
    if (registering && !password.Equals(repeated)) {
        MsgErrorBox(_Msg("MsgLoginPWIdentical"));
        _SaveOpt();
        return;
    }
    sKey = registering ? _Register(name, password) : _CheckLogin(name, password);
    _SaveOpt();
}

QString TfLogin::_CheckLogin(const QString& name, const TSecureText& password)
{
    if (!FStore.OpenVault(sPath)) {
        return {};
    }
    try {
        const TLoginMatch match = MatchLogin(FStore, name, password);
        if (!match.Accepted()) {
            MsgErrorBox(_Msg("MsgLoginUser1") + QStringLiteral(" ") + QString::number(match.iMatches) +
                        QStringLiteral(" ") + _Msg("MsgLoginUser2") + name + _Msg("MsgLoginUser3") + kCRLF +
                        _Msg("MsgLoginUser4"));
            return {};
        }
        return match.sKey;
    } catch (const std::exception& e) {
        _ReportFailure("fLogin._CheckLogin", e);
        return {};
    }
}

QString TfLogin::_Register(const QString& name, const TSecureText& password)
{
    if (!FStore.OpenVault(sPath)) {
        return {};
    }
    try {
        if (!FStore.FindUser(name).empty()) {
            MsgErrorBox(_Msg("MsgLoginRegister3") + name + _Msg("MsgLoginRegister4") + kCRLF +
                        _Msg("MsgLoginRegister5"));
            return {};
        }
        TNewUser user;
        user.sKey = cf_GetNewKey(name, QString());
        if (user.sKey.isEmpty()) {
            return {}; // reported by cf_GetNewKey
        }
        user.sUser = name;
        user.sMPW = cf_MakeMPWVerifier(password);
        FStore.InsertUser(user);
        // The key as stored: a column may keep fewer characters of a name than the key holds.
        const std::vector<TLoginRow> stored = FStore.FindUser(name);
        if (stored.size() != 1) {
            throw std::runtime_error("The new user cannot be found under the name given; the name may be "
                                     "too long for the vault");
        }
        QThread::msleep(kRegisterPauseMs);
        MsgInfoBox(_Msg("MsgLoginRegister1") + name + _Msg("MsgLoginRegister2"));
        return stored.front().sKey;
    } catch (const std::exception& e) {
        _ReportFailure("fLogin._Register", e);
        return {};
    }
}

QString TfLogin::_Msg(const char* key) const
{
    return LangGetMessage(QString::fromLatin1(key), sLangFile);
}

void TfLogin::_ReportFailure(const char* routine, const std::exception& failure) const
{
    MsgErrorReport(QString::fromLatin1(routine),
                   _Msg("MsgErrorGeneral") + kCRLF + QString::fromUtf8(failure.what()));
}

ZENTA_REGISTER_WINDOW("fLogin", [](const TWindowContext& c) -> std::unique_ptr<QWidget> {
    static TMemoryLoginStore store; // a second data module would take the vault's connection name
    return std::make_unique<TfLogin>(c.sPath, store);
})
