// The main window: the frame of one working session, its session values, the locked state in the
// notification area and the program end.
#include "ui/main/frmMainPW.h"

#include <optional>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include "app/dmPaWo.h"
#include "app/frmChangeMPW.h"
#include "app/frmLogin2.h"
#include "app/frmUpdateQVB.h"
#include "app/uNotYet.h"
#include "app/uSQLDate.h"
#include "app/uSettings.h"
#include "app/uVaultModule.h"
#include "common/BusyCursor.h"
#include "common/IniFile.h"
#include "common/RadioGroup.h"
#include "common/commonFunc.h"
#include "common/commonLang.h"
#include "common/uMessages.h"
#include "common/uPlatform.h"
#include "common/uWindowRegistry.h"
#include "ui/dialogs/frmKey.h"
#include "ui/main/uDataGrid.h"
#include "ui/main/uMainLists.h"
#include "ui_frmMainPW.h"

namespace {

// What the clipboard holds after it has been cleared.
const QString kClipboardCleared = QStringLiteral("xxxxxxxxxx");
const QString kCRLF = QStringLiteral("\r\n");
constexpr int kMinWidth = 1153;
constexpr int kMinHeight = 667;
// The e-book information pages.
const QString kEBookPageDE = QStringLiteral("https://zenta-secret-locker.example/de/ebook");
const QString kEBookPageEN = QStringLiteral("https://zenta-secret-locker.example/en/ebook");
// Built-in filter of the e-book file dialog, in the language file's form: pairs of text and patterns.
const QString kEBookFilter =
    QStringLiteral("Ausführbare Datei (*.exe)|*.exe|eBooks (*.epub;*.mobi;*.pdf)|*.epub;*.mobi;*.pdf");

QString Bool(bool value)
{
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

QString Text(const TVDBField& field)
{
    return QString::fromStdString(field.AsString());
}

// "text|patterns|text|patterns" as the name filters of a file dialog ("text (pattern pattern)").
QStringList FileDialogFilters(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString text = parts[i];
        const qsizetype paren = text.indexOf(u'(');
        if (paren >= 0) {
            text.truncate(paren);
        }
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        filters << text.trimmed() + QStringLiteral(" (") + patterns.trimmed() + QStringLiteral(")");
    }
    return filters;
}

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
      ui(std::make_unique<Ui::fMainPW>()), FVault(vault), LDM(dynamic_cast<TdmPaWo*>(&vault)), FPanels{},
      FMainMenu(new QMenu(this)), FTrayMenu(new QMenu(this)), FTray(new QSystemTrayIcon(this)),
      FReloginGate([this](TfMainPW& main) {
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
    setMinimumSize(kMinWidth, kMinHeight);
    ui->spcMain->tabBar()->hide();
    ui->spcMain->setCurrentWidget(ui->stbsPW);
    for (int i = 0; i < 4; ++i) {
        FPanels[i] = new QLabel(ui->sStatusBar1);
        FPanels[i]->setObjectName(QStringLiteral("sStatusPanel%1").arg(i));
        ui->sStatusBar1->addWidget(FPanels[i], i == 2 ? 1 : 0);
    }
    ui->srgCatSort->SetItems({QStringLiteral("_Alphabet"), QStringLiteral("_Erstelldatum")});
    ui->srgCatSort->SetItemIndex(0);
    ui->sSplitter1->setStretchFactor(0, 0); // a larger window widens the entry grid, not the category list
    ui->sSplitter1->setStretchFactor(1, 1);
    ui->sSplitter1->setSizes({229, 900});
    FLists = new TMainLists(*this, LDM,
                            {ui->slbCat, ui->srgCatSort, ui->srgCatSortDir, ui->spnlPWGrid, ui->stbsCat,
                             {ui->actOpen, ui->actDelete, ui->actPrint},
                             {ui->actOpenCat, ui->actDeleteCat, ui->actPrintCat}});
    ui->slblSkinVersion->setText(QStringLiteral("Qt ") + QString::fromLatin1(qVersion()));
    LangBindAction(*ui->sbtnSkin, *ui->actSkin);
    LangBindAction(*ui->sbtnChangeMPW, *ui->actChangeMPW);
    LangBindAction(*ui->sbtnOptEBook1, *ui->actOptEBook1);
    LangBindAction(*ui->sbtnOptOK, *ui->actOptOK);
    LangBindAction(*ui->sbtnOptCancel, *ui->actOptCancel);
    addActions({ui->actOptions, ui->actTabPW, ui->actOptCancel, ui->actSkin, ui->actPWCreate, ui->actEBK});
    ui->actEBK->setEnabled(false);
    sPath = PlatProgramFolder();
    sLang = QString::fromLatin1(kDefaultLanguage);
    sLangFile = LangFileOf(sPath, sLang);

    ui->actHamburger->setIcon(style()->standardIcon(QStyle::SP_TitleBarUnshadeButton));
    FMainMenu->setObjectName(QStringLiteral("spmMain"));
    FMainMenu->addAction(ui->actPWCreate);
    FMainMenu->addAction(ui->actTabPW);
    FMainMenu->addSeparator();
    FMainMenu->addAction(ui->actOptions);
    FMainMenu->addAction(ui->actEBK);
    FMainMenu->addSeparator();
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
    connect(ui->actOptions, &QAction::triggered, this, &TfMainPW::actOptionsExecute);
    connect(ui->actTabPW, &QAction::triggered, this, &TfMainPW::actTabPWExecute);
    connect(ui->actOptOK, &QAction::triggered, this, &TfMainPW::actOptOKExecute);
    connect(ui->actOptCancel, &QAction::triggered, this, &TfMainPW::actOptCancelExecute);
    connect(ui->actChangeMPW, &QAction::triggered, this, &TfMainPW::actChangeMPWExecute);
    connect(ui->actOptEBook1, &QAction::triggered, this, &TfMainPW::actOptEBook1Execute);
    connect(ui->actPWCreate, &QAction::triggered, this, &TfMainPW::actPWCreateExecute);
    connect(ui->actEBK, &QAction::triggered, this, &TfMainPW::actEBKExecute);
    connect(ui->actSkin, &QAction::triggered, this, &TfMainPW::actSkinExecute);
    connect(ui->scbSprache, &QComboBox::currentIndexChanged, this, &TfMainPW::scbSpracheChange);
    connect(ui->slblEBook2, &QLabel::linkActivated, this, &TfMainPW::_OpenEBookPage);
    const auto changed = [this]() { bOptChanged = true; };
    connect(ui->sckbMasterPWforCopyShow, &QCheckBox::toggled, this, changed);
    connect(ui->sckbOLM, &QCheckBox::toggled, this, changed);
    connect(ui->sspnedtTimer, &QSpinBox::valueChanged, this, changed);
    connect(ui->sedtPathEBook1, &QLineEdit::textChanged, this, changed);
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
    _FillLanguages();
    ui->slblSkinName->setText(FSkin);
    CreateCat(ui->srgCatSort->ItemIndex());
    bStart = false;
    UpdateQueryCat();
    UpdateQuery();
    if (FLists->adbgMain().RowCount() > 0) {
        FLists->adbgMain().View().setFocus();
    }
    bOptChanged = false;
}

void TfMainPW::CreateCat(int sortIndex)
{
    FLists->CreateCat(sortIndex);
}

void TfMainPW::UpdateQuery()
{
    FLists->UpdateQuery();
}

void TfMainPW::UpdateQueryCat()
{
    FLists->UpdateQueryCat();
}

void TfMainPW::_CheckDBVersion()
{
    iDBVersion = kDBVersion;
    if (LDM == nullptr || !LDM->IsOpen()) {
        return;
    }
    const QStringList releases = DBReleasesToRun(*LDM);
    if (releases.isEmpty()) {
        return;
    }
    // The settings are not read yet: the window shows its built-in texts.
    TfUpdateQVB update(*LDM, sPath, QString(), QString(), this);
    update.slRel = releases;
    update.exec();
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
        _ReportGeneral(QStringLiteral("TfMainPW._ReadOptions"), e);
    }
    if (LDM != nullptr) {
        LDM->sLangFile = sLangFile;
    }
    if (!sLang.isEmpty() && QFileInfo(sLangFile).isFile()) {
        LangApplyToForm(this, sLangFile, false);
        FLists->ApplyGridTexts(sLangFile);
    }
    setWindowTitle(ProgramTitle(sLang));
    FTray->setToolTip(windowTitle());
    _ReadUserRow();
    _StatusPanels();
}

void TfMainPW::_ReadUserRow()
{
    if (LDM == nullptr || !LDM->IsOpen()) {
        return;
    }
    TVDBQuery& query = LDM->qryOptions;
    try {
        query.Close();
        TdmPaWo::OpenSQL(query,
                         QStringLiteral("SELECT * FROM Options WHERE OP_KEY = ") + cf_QuotedStr(sUser));
        const std::int64_t rows = query.RecordCount();
        if (rows == 1) {
            query.First();
            const auto field = [&query](const char* name) -> const TVDBField& {
                return query.FieldByName(name);
            };
            sUserName = Text(field("OP_User"));
            FSkin = Text(field("OP_Skin"));
            ui->slblSkinName->setText(FSkin);
            if (field("OP_WindowMax").AsBoolean()) {
                setWindowState(Qt::WindowMaximized);
            } else {
                setWindowState(Qt::WindowNoState);
                const int top = field("OP_WindowTop").AsInteger();
                const int left = field("OP_WindowLeft").AsInteger();
                move(left, top);
                resize(field("OP_WindowWidth").AsInteger(), field("OP_WindowHeight").AsInteger());
            }
            const int splitter = field("OP_Splitter1Left").AsInteger();
            const QList<int> sizes = ui->sSplitter1->sizes();
            const int total = sizes.size() == 2 && sizes[0] + sizes[1] > 0 ? sizes[0] + sizes[1] : width();
            ui->sSplitter1->setSizes({splitter, std::max(total - splitter, 1)});
            ui->srgCatSort->SetItemIndex(field("OP_CatSortIdx").AsInteger());
            iTimer = field("OP_Timer").AsInteger();
            ui->sspnedtTimer->setValue(iTimer);
            bMPW = field("OP_MPWCopyShow").AsBoolean();
            ui->sckbMasterPWforCopyShow->setChecked(bMPW);
            sEBK = Text(field("OP_EBK"));
            ui->actEBK->setEnabled(!sEBK.trimmed().isEmpty());
            ui->sedtPathEBook1->setText(sEBK);
            sQryCat = Text(field("OP_QryCat"));
            FRowRead = true;
            ui->sckbOLM->setChecked(field("OP_OutlookMail").AsBoolean());
            bOLM = ui->sckbOLM->isChecked();
            dtPWLastChanged = QDateTimeOf(field("OP_PWLastChanged").AsDateTime());
        } else {
            MsgErrorBox(_Msg("MsgUserKey1") + QStringLiteral(" ") + QString::number(rows) +
                        QStringLiteral(" ") + _Msg("MsgUserKey2") + sUser + QStringLiteral(" ") +
                        _Msg("MsgUserKey3") + kCRLF + _Msg("MsgUserKey4"));
        }
        query.Close();
    } catch (const std::exception& e) {
        query.Close();
        _ReportGeneral(QStringLiteral("fMainPW._ReadOptions"), e);
    }
}

void TfMainPW::_StatusPanels()
{
    FPanels[0]->setText(_Msg("MsgUser") + QStringLiteral(": ") + sUserName);
    FPanels[1]->setText(QStringLiteral("V ") + cf_GetFileVersion());
    FPanels[3]->setText(QStringLiteral("Skin: ") + FSkin);
}

void TfMainPW::_FillLanguages()
{
    const QSignalBlocker block(ui->scbSprache);
    ui->scbSprache->clear();
    for (const auto& [code, name] : slLang) {
        ui->scbSprache->addItem(name);
        if (code == sLang) {
            ui->scbSprache->setCurrentIndex(ui->scbSprache->count() - 1);
        }
    }
}

void TfMainPW::_SaveOptions()
{
    if (LDM != nullptr && LDM->IsOpen() && FRowRead) {
        try {
            QString sql = QStringLiteral("UPDATE Options SET ");
            if (isMaximized()) {
                sql += QStringLiteral("OP_WindowMax = TRUE, ");
            } else {
                const QRect frame = frameGeometry();
                sql += QStringLiteral("OP_WindowMax = FALSE, OP_WindowTop = %1, OP_WindowLeft = %2, "
                                      "OP_WindowWidth = %3, OP_WindowHeight = %4, ")
                           .arg(frame.top())
                           .arg(frame.left())
                           .arg(width())
                           .arg(height());
            }
            bMPW = ui->sckbMasterPWforCopyShow->isChecked();
            const QList<int> sizes = ui->sSplitter1->sizes();
            sql += QStringLiteral("OP_Skin = ") + cf_QuotedStr(FSkin) + QStringLiteral(", OP_SkinDir = ") +
                   cf_QuotedStr(FSkinDir) + QStringLiteral(",\r\nOP_Splitter1Left = ") +
                   QString::number(sizes.isEmpty() ? 0 : sizes[0]) + QStringLiteral(", OP_CatSortIdx = ") +
                   QString::number(ui->srgCatSort->ItemIndex()) + QStringLiteral(", OP_PWLastChanged = ") +
                   SQLDateTime(dtPWLastChanged) + QStringLiteral(", OP_Timer = ") + QString::number(iTimer) +
                   QStringLiteral(", OP_MPWCopyShow = ") + Bool(bMPW) + QStringLiteral(",\r\nOP_EBK = ") +
                   cf_QuotedStr(sEBK) + QStringLiteral(", OP_QryCat = ") + cf_QuotedStr(sQryCat) +
                   QStringLiteral(", OP_OutlookMail = ") + Bool(bOLM) +
                   QStringLiteral("\r\nWHERE OP_KEY = ") + cf_QuotedStr(sUser);
            TdmPaWo::ExecSQL(LDM->qryOptions, sql);
            LDM->qryOptions.Close();
        } catch (const std::exception& e) {
            LDM->qryOptions.Close();
            _ReportGeneral(QStringLiteral("fMainPW._SaveOptions"), e);
        }
    }
    if (FSkin.isEmpty() && FSkinDir.isEmpty()) {
        return; // the settings were never read: nothing of ours to keep
    }
    try {
        WriteSkinSettings(sPath, FSkin, FSkinDir);
    } catch (const EIniFileError& e) {
        _ReportGeneral(QStringLiteral("fMainPW._SaveOptions"), e);
    }
}

QString TfMainPW::_Msg(const char* key) const
{
    return LangGetMessage(QString::fromLatin1(key), sLangFile);
}

void TfMainPW::_ReportGeneral(const QString& routine, const std::exception& failure) const
{
    MsgErrorReport(routine, _Msg("MsgErrorGeneral") + kCRLF + QString::fromUtf8(failure.what()));
}

void TfMainPW::actOptionsExecute()
{
    ui->spcMain->setCurrentWidget(ui->stbsOpt);
}

void TfMainPW::actTabPWExecute()
{
    ui->spcMain->setCurrentWidget(ui->stbsPW);
}

void TfMainPW::actOptCancelExecute()
{
    bOptChanged = false;
    actTabPWExecute();
}

void TfMainPW::actOptOKExecute()
{
    if (bOptChanged) {
        std::optional<TBusyCursor> wait(std::in_place);
        bOptChanged = false;
        iTimer = ui->sspnedtTimer->value();
        bMPW = ui->sckbMasterPWforCopyShow->isChecked();
        sEBK = ui->sedtPathEBook1->text();
        bOLM = ui->sckbOLM->isChecked();
        try {
            if (LDM == nullptr) {
                throw std::runtime_error("The vault is not open");
            }
            TdmPaWo::ExecSQL(LDM->qryOptions,
                             QStringLiteral("UPDATE Options SET OP_Timer = ") + QString::number(iTimer) +
                                 QStringLiteral(", OP_MPWCopyShow = ") + Bool(bMPW) +
                                 QStringLiteral(", OP_OutlookMail = ") + Bool(bOLM) +
                                 QStringLiteral(", OP_EBK = ") + cf_QuotedStr(ui->sedtPathEBook1->text()) +
                                 QStringLiteral("\r\nWHERE OP_KEY = ") + cf_QuotedStr(sUser));
            LDM->qryOptions.Close();
        } catch (const std::exception& e) {
            if (LDM != nullptr) {
                LDM->qryOptions.Close();
            }
            wait.reset();
            _ReportGeneral(QStringLiteral("fMainPW.actOptExecute"), e);
        }
        wait.reset();
        ui->actEBK->setEnabled(!sEBK.trimmed().isEmpty());
        _ReadOptions();
        bOptChanged = false;
    }
    actTabPWExecute();
}

void TfMainPW::scbSpracheChange(int index)
{
    if (index < 0 || index >= static_cast<int>(slLang.size())) {
        return;
    }
    sLang = slLang[static_cast<std::size_t>(index)].first;
    try {
        TIniFile ini(SettingsFile(sPath));
        ini.WriteString(QStringLiteral("GENERAL"), QStringLiteral("Language"), sLang);
        ini.UpdateFile();
    } catch (const std::exception& e) {
        _ReportGeneral(QStringLiteral("TfMainPW.scbSpracheChange"), e);
    }
    if (sLang.isEmpty()) {
        return;
    }
    sLangFile = LangFileOf(sPath, sLang);
    if (LDM != nullptr) {
        LDM->sLangFile = sLangFile;
    }
    if (!QFileInfo(sLangFile).isFile()) {
        return;
    }
    const bool changed = bOptChanged; // applying texts is no change of the options
    LangApplyToForm(this, sLangFile, false);
    bOptChanged = changed;
    CreateCat(ui->srgCatSort->ItemIndex());
    FLists->ApplyGridTexts(sLangFile);
    _StatusPanels();
    setWindowTitle(ProgramTitle(sLang));
    FTray->setToolTip(windowTitle());
}

void TfMainPW::actChangeMPWExecute()
{
    if (LDM == nullptr) {
        ShowNotYetAvailable(sLang, QStringLiteral("Die Änderung des Master-Passworts"),
                            QStringLiteral("Changing the master password"));
        return;
    }
    TfChangeMPW dialog(sUserName, sLang, sLangFile, *LDM, ui->actPWCreate, this);
    dialog.exec();
}

void TfMainPW::actPWCreateExecute()
{
    TfKey key(sLang, sLangFile, this);
    key.exec();
}

void TfMainPW::actOptEBook1Execute()
{
    QFileDialog dialog(this, _Msg("MsgImportTitle"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QString filter = _Msg("MsgImportFilter");
    const QStringList filters = FileDialogFilters(filter.isEmpty() ? kEBookFilter : filter);
    dialog.setNameFilters(filters);
    if (filters.size() > 1) {
        dialog.selectNameFilter(filters[1]);
    }
    const QString current = ui->sedtPathEBook1->text();
    if (!current.trimmed().isEmpty()) {
        dialog.selectFile(current);
    }
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        ui->sedtPathEBook1->setText(dialog.selectedFiles().constFirst());
    }
}

void TfMainPW::_OpenEBookPage()
{
    if (!PlatShellOpen(sLang != QStringLiteral("DE") ? kEBookPageEN : kEBookPageDE)) {
        MsgErrorBox(_Msg("MsgErrorGeneral"));
    }
}

void TfMainPW::actEBKExecute()
{
    if (!sEBK.trimmed().isEmpty() && !PlatShellOpen(sEBK)) {
        MsgErrorBox(_Msg("MsgErrorGeneral"));
    }
}

void TfMainPW::actSkinExecute()
{
    ShowNotYetAvailable(sLang, QStringLiteral("Die Skin-Auswahl"), QStringLiteral("The skin choice"));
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
    // The data module lives as long as the window: a module left behind would keep the vault's database
    // name registered, and the queries of a later module would find this one's connection.
    static std::unique_ptr<IVaultModule> vault;
    vault = CreateVaultModule();
    auto main = std::make_unique<TfMainPW>(*vault);
    main->sUser = QStringLiteral("screenshot");
    QObject::connect(main.get(), &QObject::destroyed, []() { vault.reset(); });
    return main;
})

// For screenshots: the options page.
ZENTA_REGISTER_WINDOW("fMainPW.stbsOpt", [](const TWindowContext& /*context*/) -> std::unique_ptr<QWidget> {
    static const std::unique_ptr<IVaultModule> vault = CreateVaultModule();
    auto main = std::make_unique<TfMainPW>(*vault);
    main->sUser = QStringLiteral("screenshot");
    main->actOptionsExecute();
    return main;
})
