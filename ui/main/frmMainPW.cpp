// The main window: the frame of one working session, its session values, the locked state in the
// notification area and the program end.
#include "ui/main/frmMainPW.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include "app/dmPaWo.h"
#include "app/frmLogin2.h"
#include "app/uSettings.h"
#include "app/uVaultModule.h"
#include "common/IniFile.h"
#include "common/commonFunc.h"
#include "common/commonLang.h"
#include "common/uMessages.h"
#include "common/uPlatform.h"
#include "common/uWindowRegistry.h"
#include "ui_frmMainPW.h"

namespace {

// What the clipboard holds after it has been cleared.
const QString kClipboardCleared = QStringLiteral("xxxxxxxxxx");
constexpr int kExpectedDBVersion = 200;

bool IsKeyEvent(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
        return true;
    default:
        return false;
    }
}

} // namespace

TfMainPW::TfMainPW(IVaultModule& vault, QWidget* parent)
    : QMainWindow(parent), bUseTray(QSystemTrayIcon::isSystemTrayAvailable()),
      ui(std::make_unique<Ui::fMainPW>()), FVault(vault), FMainMenu(new QMenu(this)),
      FTrayMenu(new QMenu(this)), FTray(new QSystemTrayIcon(this)), FReloginGate([this](TfMainPW& main) {
          auto* store = dynamic_cast<ILoginStore*>(&FVault);
          if (store == nullptr) {
              return false;
          }
          TfLogin2 relogin(main.sLang, main.sLangFile, main.sUserName, *store, &main);
          relogin.exec();
          return relogin.bOK;
      })
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose, false);
    ui->spcMain->tabBar()->hide();
    ui->spcMain->setCurrentWidget(ui->stbsPW);
    sPath = PlatProgramFolder();
    sLang = QString::fromLatin1(kDefaultLanguage);
    sLangFile = LangFileOf(sPath, sLang);

    ui->actHamburger->setIcon(style()->standardIcon(QStyle::SP_TitleBarUnshadeButton));
    FMainMenu->setObjectName(QStringLiteral("spmMain"));
    FMainMenu->addAction(ui->actCloseProggi);
    addAction(ui->actCloseProggi);
    if (auto* button = qobject_cast<QToolButton*>(ui->stbMain->widgetForAction(ui->actHamburger))) {
        button->setObjectName(QStringLiteral("sbtnHamburger"));
    }
    FTrayMenu->setObjectName(QStringLiteral("spmTray"));
    FTrayMenu->addAction(ui->actTrayOpen);
    FTrayMenu->addSeparator();
    FTrayMenu->addAction(ui->actCloseProggi);
    FTray->setObjectName(QStringLiteral("stiTray"));
    FTray->setIcon(style()->standardIcon(QStyle::SP_DialogYesButton));
    FTray->setContextMenu(FTrayMenu);
    FTray->setToolTip(windowTitle());

    connect(ui->actHamburger, &QAction::triggered, this, &TfMainPW::actHamburgerExecute);
    connect(ui->actTrayOpen, &QAction::triggered, this, &TfMainPW::actTrayOpenExecute);
    connect(ui->actCloseProggi, &QAction::triggered, this, &TfMainPW::actCloseProggiExecute);
    connect(FTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick) {
            actTrayOpenExecute();
        }
    });

    qApp->installEventFilter(this);
    SessionSet(this);
}

TfMainPW::~TfMainPW()
{
    qApp->removeEventFilter(this);
    if (Session() == this) {
        SessionSet(nullptr);
    }
}

bool TfMainPW::eventFilter(QObject* watched, QEvent* event)
{
    if (!bStart || !IsKeyEvent(event)) {
        return QMainWindow::eventFilter(watched, event);
    }
    // Until the first activation has finished, no key reaches the window, its controls or its commands.
    const auto* widget = qobject_cast<const QWidget*>(watched);
    const auto* action = qobject_cast<const QAction*>(watched);
    const bool ours = widget != nullptr ? (widget == this || isAncestorOf(widget))
                                        : (action != nullptr && action->parent() == this);
    if (!ours) {
        return QMainWindow::eventFilter(watched, event);
    }
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept(); // keeps the shortcut from firing; the key press that follows is dropped below
    }
    return true;
}

void TfMainPW::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (bStart && !FActivationQueued) {
        FActivationQueued = true;
        QTimer::singleShot(0, this, &TfMainPW::FormActivate);
    }
}

void TfMainPW::FormActivate()
{
    if (!bStart) {
        return;
    }
    _CheckDBVersion();
    _ReadOptions();
    bStart = false;
    bOptChanged = false;
}

void TfMainPW::_CheckDBVersion()
{
    // The version check and the update window come with the database updates.
    iDBVersion = kExpectedDBVersion;
}

void TfMainPW::_ReadOptions()
{
    const QString iniFile = SettingsFile(sPath);
    try {
        ConvertSettingsFile(iniFile);
    } catch (const EIniFileError&) {
        MsgErrorReport(QStringLiteral("ZENTA Secret Locker - _ReadOptions"),
                       QStringLiteral("Error on converting Inifile - please contact the support!"));
    }
    try {
        const TIniFile ini(iniFile);
        sLang = ini.ReadString(QStringLiteral("GENERAL"), QStringLiteral("Language"),
                               QString::fromLatin1(kDefaultLanguage));
        sLangFile = LangFileOf(sPath, sLang);
        slLang = ReadLanguageList(ini);
        FSkin = ini.ReadString(QStringLiteral("GENERAL"), QStringLiteral("Skin"),
                               QString::fromLatin1(kDefaultSkin));
        FSkinDir = ini.ReadString(QStringLiteral("GENERAL"), QStringLiteral("SkinDir"),
                                  QString::fromLatin1(kDefaultSkinDir));
    } catch (const EIniFileError& e) {
        MsgErrorReport(QStringLiteral("TfMainPW._ReadOptions"),
                       LangGetMessage(QStringLiteral("MsgErrorGeneral"), sLangFile) + QStringLiteral("\r\n") +
                           QString::fromStdString(e.what()));
    }
    if (!sLang.isEmpty() && QFileInfo(sLangFile).isFile()) {
        LangApplyToForm(this, sLangFile, false);
    }
    setWindowTitle(ProgramTitle(sLang));
    FTray->setToolTip(windowTitle());
    _ReadUserRow();
}

void TfMainPW::_ReadUserRow()
{
    auto* module = dynamic_cast<TdmPaWo*>(&FVault);
    if (module == nullptr || !module->IsOpen()) {
        return;
    }
    module->sLangFile = sLangFile;
    try {
        TdmPaWo::OpenSQL(module->qryOptions,
                         QStringLiteral("SELECT * FROM Options WHERE OP_KEY = ") + cf_QuotedStr(sUser));
        if (module->qryOptions.RecordCount() == 1) {
            const TVDBField& user = module->qryOptions.FieldByName("OP_User");
            sUserName = user.IsNull() ? QString() : QString::fromStdString(user.AsString());
        }
    } catch (const std::exception& e) {
        MsgErrorReport(QStringLiteral("fMainPW._ReadOptions"),
                       LangGetMessage(QStringLiteral("MsgErrorGeneral"), sLangFile) + QStringLiteral("\r\n") +
                           QString::fromStdString(e.what()));
    }
}

void TfMainPW::_SaveOptions()
{
    if (FSkin.isEmpty() && FSkinDir.isEmpty()) {
        return; // the settings were never read: nothing of ours to keep
    }
    try {
        WriteSkinSettings(sPath, FSkin, FSkinDir);
    } catch (const EIniFileError& e) {
        MsgErrorReport(QStringLiteral("TfMainPW._SaveOptions"),
                       LangGetMessage(QStringLiteral("MsgErrorGeneral"), sLangFile) + QStringLiteral("\r\n") +
                           QString::fromStdString(e.what()));
    }
}

void TfMainPW::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || FClosed) {
        return;
    }
    if (isMinimized() && !FLocked) {
        Lock();
    } else if (!isMinimized() && FLocked && !FAsking) {
        // Restored from the task bar while locked: back to minimised until the master password is given.
        QTimer::singleShot(0, this, [this]() {
            if (FLocked) {
                showMinimized();
                actTrayOpenExecute();
            }
        });
    }
}

void TfMainPW::Lock()
{
    FLocked = true;
    if (bUseTray) {
        FTray->show();
        QTimer::singleShot(0, this, [this]() {
            if (FLocked) {
                hide();
            }
        });
    }
}

void TfMainPW::actTrayOpenExecute()
{
    if (!FLocked || FAsking) {
        return;
    }
    FAsking = true;
    const bool accepted = FReloginGate(*this);
    FAsking = false;
    if (!accepted) {
        return;
    }
    FLocked = false;
    FTray->hide();
    showNormal();
    raise();
    activateWindow();
}

void TfMainPW::actCloseProggiExecute()
{
    close();
    if (!FClosed) {
        FormClose(); // a hidden window gets no close event
    }
}

void TfMainPW::actHamburgerExecute()
{
    FMainMenu->popup(ui->stbMain->mapToGlobal(QPoint(0, ui->stbMain->height())));
}

void TfMainPW::closeEvent(QCloseEvent* event)
{
    if (!FClosed) {
        FormClose();
    }
    event->accept();
}

void TfMainPW::FormClose()
{
    FClosed = true;
    FTray->hide();
    PlatSetClipboardText(kClipboardCleared);
    const QString printFile = sPath + QStringLiteral("Print/Print.html");
    if (QFileInfo::exists(printFile)) {
        QFile::remove(printFile);
    }
    slCat.clear();
    slLang.clear();
    _SaveOptions();
    FVault.DB_Close();
    // Closing a window that the notification area hides does not end the message loop by itself.
    if (QThread::currentThread()->loopLevel() > 0) {
        QCoreApplication::exit(0);
    }
}

// For screenshots: the main window without a vault.
ZENTA_REGISTER_WINDOW("fMainPW", [](const TWindowContext& /*context*/) -> std::unique_ptr<QWidget> {
    static const std::unique_ptr<IVaultModule> vault = CreateVaultModule();
    auto main = std::make_unique<TfMainPW>(*vault);
    main->sUser = QStringLiteral("screenshot");
    return main;
})
