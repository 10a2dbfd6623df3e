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
#include <QKeyEvent>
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
#include <QToolBar>
#include <QToolButton>

#include "app/dmPaWo.h"
#include "app/frmChangeMPW.h"
#include "app/frmLogin2.h"
#include "app/frmUpdateQVB.h"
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
#include "common/uSkins.h"
#include "common/uWindowRegistry.h"
#include "common/OnOffSwitch.h"
#include "common/SecureText.h"
#include "output/frmPDFExport.h"
#include "output/uPDFState.h"
#include "output/uPrintList.h"
#include "output/uPrintRecords.h"
#include "ui/dialogs/frmCat.h"
#include "ui/dialogs/frmExport.h"
#include "ui/dialogs/frmImport.h"
#include "ui/dialogs/frmKey.h"
#include "ui/dialogs/frmPW.h"
#include "ui/dialogs/frmRemember.h"
#include "ui/main/uDataGrid.h"
#include "ui/main/uMainLists.h"
#include "update/frmSkinSelect.h"
#include "update/uSkinCommand.h"
#include "update/uSupportCommands.h"
#include "ui_frmMainPW.h"

namespace {

// What the clipboard holds after it has been cleared.
const QString kClipboardCleared = QStringLiteral("xxxxxxxxxx");
const QString kCRLF = QStringLiteral("\r\n");
// Qt also holds resize() to this minimum, so a smaller size stored in the user's row does not
// shrink the window below it.
constexpr int kMinWidth = 1153;
constexpr int kMinHeight = 667;
// The reminder check runs this long after the first activation and after a saved entry.
constexpr int kReminderDelayMs = 1000;
// The main menu opens this far right of the tool bar's left edge; the column chooser this far right of and
// below the window's top left corner; the master-password panel this far from the entry grid's corner.
constexpr int kMenuOffset = 8;
constexpr int kChooserOffset = 50;
constexpr int kPanelLeft = 10;
constexpr int kPanelTop = 50;
// The e-book information pages.
const QString kEBookPageDE = QStringLiteral("https://zenta-secret-locker.example/de/ebook");
const QString kEBookPageEN = QStringLiteral("https://zenta-secret-locker.example/en/ebook");
// Built-in filter of the e-book file dialog, in the language file's form: pairs of text and patterns.
const QString kEBookFilter =
    QStringLiteral("Ausführbare Datei (*.exe)|*.exe|eBooks (*.epub;*.mobi;*.pdf)|*.epub;*.mobi;*.pdf");

// SQL spelling of a truth value; it is joined into the statements without quotes.
QString Bool(bool value)
{
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

// Makes no test for NULL; _EntryField and _EntryIsMobile test the field before they use its value.
QString Text(const TVDBField& field)
{
    return QString::fromStdString(field.AsString());
}

// "text|patterns|text|patterns" as the name filters of a file dialog ("text (pattern pattern)").
QStringList FileDialogFilters(const QString& filter)
{
    // "Books (*.epub;*.mobi)|*.epub;*.mobi" splits into two parts and comes out as the single
    // filter "Books (*.epub *.mobi)".
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    // Steps by pairs: a last part without a partner is dropped, and an empty filter text gives an
    // empty list.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString text = parts[i];
        // Qt reads the patterns from the parentheses of a name filter, so the text's own
        // parenthesis, with its semicolons, is cut off before the real one is added.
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

// Covers both ways a key can act: as a press or release sent to a widget, and as a shortcut event
// sent to an action.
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

// Builds the window in a fixed order: the controls, then FLists, then the menus, which hang popups
// on the grids of FLists, then the connections, which need FMenuReminder and FPageSwitch from
// _BuildMenus. The event filter comes last because it reads FLists. LDM is the same module as
// FVault seen as TdmPaWo and is null for another kind of module, hence the null tests in the
// commands. Settings and data are not read here but in FormActivate, after the first show.
TfMainPW::TfMainPW(IVaultModule& vault, QWidget* parent)
    : QMainWindow(parent), bUseTray(QSystemTrayIcon::isSystemTrayAvailable()), tmClear(new QTimer(this)),
      tmRemember(new QTimer(this)), ExecDialog([](QDialog& dialog) { dialog.exec(); }),
      ui(std::make_unique<Ui::fMainPW>()), FVault(vault), LDM(dynamic_cast<TdmPaWo*>(&vault)), FPanels{},
      FMainMenu(new QMenu(this)), FTrayMenu(new QMenu(this)), FTray(new QSystemTrayIcon(this)),
      FReloginGate([this](TfMainPW& main) {
          // The login check runs against the same module as the window. A module that is no
          // ILoginStore refuses every time, so a locked window then stays locked.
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
    // The object must outlive its own close: actCloseProggiExecute still reads FClosed after
    // close() has returned.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(kMinWidth, kMinHeight);
    // Without a visible tab bar, the pages change only through the commands and the page slider.
    ui->spcMain->tabBar()->hide();
    ui->spcMain->setCurrentWidget(ui->stbsPW);
    // Panel 2 gets the stretch and no text from _StatusPanels; it is the gap that pushes the skin
    // panel to the right of user and version.
    for (int i = 0; i < 4; ++i) {
        FPanels[i] = new QLabel(ui->sStatusBar1);
        FPanels[i]->setObjectName(QStringLiteral("sStatusPanel%1").arg(i));
        ui->sStatusBar1->addWidget(FPanels[i], i == 2 ? 1 : 0);
    }
    ui->srgCatSort->SetItems({QStringLiteral("_Alphabet"), QStringLiteral("_Erstelldatum")});
    ui->srgCatSort->SetItemIndex(0);
    ui->sSplitter1->setStretchFactor(0, 0); // a larger window widens the entry grid, not the category list
    ui->sSplitter1->setStretchFactor(1, 1);
    // Starting widths only; _ReadUserRow replaces them with the stored splitter position.
    ui->sSplitter1->setSizes({229, 900});
    // Over a module whose vault is not open (screenshots) the lists stay empty.
    FLists = new TMainLists(*this, LDM != nullptr && LDM->IsOpen() ? LDM : nullptr,
                            {ui->slbCat, ui->srgCatSort, ui->srgCatSortDir, ui->spnlPWGrid, ui->stbsCat,
                             {ui->actOpen, ui->actDelete, ui->actPrint},
                             {ui->actOpenCat, ui->actDeleteCat, ui->actPrintCat}});
    ui->slblSkinVersion->setText(QStringLiteral("Qt ") + QString::fromLatin1(qVersion()));
    LangBindAction(*ui->sbtnSkin, *ui->actSkin);
    LangBindAction(*ui->sbtnChangeMPW, *ui->actChangeMPW);
    LangBindAction(*ui->sbtnOptEBook1, *ui->actOptEBook1);
    LangBindAction(*ui->sbtnOptOK, *ui->actOptOK);
    LangBindAction(*ui->sbtnOptCancel, *ui->actOptCancel);
    // Stays off until a path that is not blank has been read from the user's row or saved on the
    // options page.
    ui->actEBK->setEnabled(false);
    // Start values, so that messages shown before _ReadOptions has run already have a language
    // file to look in.
    sPath = PlatProgramFolder();
    sLang = QString::fromLatin1(kDefaultLanguage);
    sLangFile = LangFileOf(sPath, sLang);

    tmClear->setObjectName(QStringLiteral("tmClear"));
    tmClear->setSingleShot(true);
    tmRemember->setObjectName(QStringLiteral("tmRemember"));
    tmRemember->setSingleShot(true);
    tmRemember->setInterval(kReminderDelayMs);
    connect(tmClear, &QTimer::timeout, this, &TfMainPW::tmClearTimer);
    connect(tmRemember, &QTimer::timeout, this, &TfMainPW::tmRememberTimer);

    // Every command of the window's list, so that its shortcut works on every page. Ctrl+G belongs to
    // the first of the two commands that name it, the password generator; the column chooser has none.
    addActions(findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly));
    // Enter on the master-password panel confirms it; elsewhere Enter opens the selected row.
    ui->actPWOK->setShortcut(QKeySequence(Qt::Key_Return));
    // A shortcut of this context fires only while the focus is in a widget that holds the action,
    // or in one of its children. The addActions call above also gave the action to the window, so
    // it has to be taken off there and added to the panel; otherwise Return would be caught all
    // over the window.
    ui->actPWOK->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    removeAction(ui->actPWOK);
    ui->spnPW->addAction(ui->actPWOK);
    // _ShowPWPanel switches it on and _HidePWPanel off again, so the command lives only as long as
    // the panel is open.
    ui->actPWOK->setEnabled(false);
    LangBindAction(*ui->sbtnPWOK, *ui->actPWOK);
    // Hidden until tmRememberTimer finds at least one due entry.
    ui->actReminder->setVisible(false);
    ui->actReminder->setEnabled(false);
    _BuildMenus();
    _ConnectCommands();
    connect(ui->scbSprache, &QComboBox::currentIndexChanged, this, &TfMainPW::scbSpracheChange);
    connect(ui->slblEBook2, &QLabel::linkActivated, this, &TfMainPW::_OpenEBookPage);
    // Fires for changes made by the program as well as by the user. Code that fills these controls
    // must therefore clear or restore bOptChanged afterwards, as FormActivate, actOptOKExecute and
    // scbSpracheChange do.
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

    // Installed on the application, not on the window, because the filter has to see events that
    // go straight to child controls and actions.
    qApp->installEventFilter(this);
    SessionSet(this);
}

TfMainPW::~TfMainPW()
{
    qApp->removeEventFilter(this);
    // Clears the session only if it still points here, so a window registered later is not signed
    // off by the end of this one.
    if (Session() == this) {
        SessionSet(nullptr);
    }
}

// Does three things in turn: closes the master-password panel on a click on its close label,
// closes it on Esc in the entry grid, and holds back keys during the start. Events that match none
// of them go on to the base class.
bool TfMainPW::eventFilter(QObject* watched, QEvent* event)
{
    // A label has no click signal, so the mouse release stands in for it; the event is used up
    // here.
    if (watched == ui->slblPWClose && event->type() == QEvent::MouseButtonRelease) {
        _HidePWPanel();
        return true;
    }
    // Does not return, so the grid and the base class still get the key release after the panel
    // has closed.
    if (!bStart && watched == &FLists->adbgMain().View() && event->type() == QEvent::KeyRelease &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        _HidePWPanel();
    }
    if (!bStart || !IsKeyEvent(event)) {
        return QMainWindow::eventFilter(watched, event);
    }
    // Until the first activation has finished, no key reaches the window, its controls or its commands.
    const auto* widget = qobject_cast<const QWidget*>(watched);
    const auto* action = qobject_cast<const QAction*>(watched);
    // isAncestorOf stops at window borders, so a dialog is not ours even if this window is its
    // parent. That matters: _CheckDBVersion can run the update dialog while bStart is still true,
    // and that dialog needs its keys. An action counts only if it belongs directly to this window.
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

// A window can be shown more than once before the queued call runs; FActivationQueued keeps it to
// one activation. The zero timer lets the show finish first, so FormActivate works on a visible
// window.
void TfMainPW::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (bStart && !FActivationQueued) {
        FActivationQueued = true;
        QTimer::singleShot(0, this, &TfMainPW::FormActivate);
    }
}

// The steps depend on each other. Outstanding database releases run before the Options row is
// read, the options give the language and the sort index that CreateCat uses, and the grids are
// filled last. A second call returns at once because bStart is false by then.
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
    // From here on the event filter lets keys through and actOpenExecute accepts a row.
    bStart = false;
    UpdateQueryCat();
    UpdateQuery();
    if (FLists->adbgMain().RowCount() > 0) {
        FLists->adbgMain().View().setFocus();
    }
    // Filling the option controls has set the flag through their change signals; without this the
    // options page would start out as edited.
    bOptChanged = false;
    // The timer waits kReminderDelayMs, so the first reminder check does not hold up the start.
    tmRemember->start();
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

// Opens the update dialog only if DBReleasesToRun names releases; with a closed vault or an empty
// list it returns without showing anything.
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
    // The dialog has to know its releases before exec() starts it.
    update.slRel = releases;
    update.exec();
}

// Reads the settings file first and the user's database row second, so the row's skin replaces the
// one from the file. Runs at the start and again after the options page was saved. A failure in
// one part is reported and the next part still runs with the values at hand.
void TfMainPW::_ReadOptions()
{
    const QString iniFile = SettingsFile(sPath);
    try {
        // Has its own try block, so a failed conversion does not stop the file from being read as
        // it is.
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
    // The data module keeps its own copy of the path; whoever changes sLangFile has to pass it on,
    // as scbSpracheChange does too.
    if (LDM != nullptr) {
        LDM->sLangFile = sLangFile;
    }
    // If the language file is missing, the window keeps the texts it has; the title below still
    // follows sLang.
    if (!sLang.isEmpty() && QFileInfo(sLangFile).isFile()) {
        LangApplyToForm(this, sLangFile, false);
        for (QMenu* print : FPrintMenus) {
            print->setTitle(_Msg("MsgErrorPrintPW"));
        }
        FLists->ApplyGridTexts(sLangFile);
    }
    setWindowTitle(ProgramTitle(sLang));
    FTray->setToolTip(windowTitle());
    // Comes after the language, so that its error messages use the chosen texts, and before the
    // status panels, which show the user name and skin it reads.
    _ReadUserRow();
    _StatusPanels();
}

// Loads the window layout and the options from the user's row in Options. Exactly one row must
// match sUser; with 0 or 2 rows nothing is taken over and a message names the number found. Does
// nothing while the vault is closed.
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
            // Applies a skin only if it differs from the one in use; an empty name also leaves the
            // look alone.
            if (!FSkin.isEmpty() && FSkin != SkinCurrent()) {
                SkinApply(FSkin, SkinFolder(FSkinDir, sPath)); // an unknown skin leaves the look as it is
            }
            ui->slblSkinName->setText(FSkin);
            // A maximised window takes no position or size from the row.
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
            // Keeps the total width and moves only the border: with panes of 229 and 900 the total
            // is 1129, so a stored 300 gives 300 and 829. A stored 1200 would leave -71, which is
            // raised to 1. If the panes have no width yet, the window's width serves as the total.
            const int total = sizes.size() == 2 && sizes[0] + sizes[1] > 0 ? sizes[0] + sizes[1] : width();
            ui->sSplitter1->setSizes({splitter, std::max(total - splitter, 1)});
            // Must be set before FormActivate calls CreateCat, which is given this index.
            ui->srgCatSort->SetItemIndex(field("OP_CatSortIdx").AsInteger());
            iTimer = field("OP_Timer").AsInteger();
            ui->sspnedtTimer->setValue(iTimer);
            bMPW = field("OP_MPWCopyShow").AsBoolean();
            ui->sckbMasterPWforCopyShow->setChecked(bMPW);
            sEBK = Text(field("OP_EBK"));
            ui->actEBK->setEnabled(!sEBK.trimmed().isEmpty());
            ui->sedtPathEBook1->setText(sEBK);
            sQryCat = Text(field("OP_QryCat"));
            // Lets _SaveOptions write the row. If reading failed before this point on the first
            // load, the flag stays false and closing the window does not overwrite the stored
            // options with start values.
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
    // clear() and addItem() change the current index. Without the block each change would run
    // scbSpracheChange, which writes the language to the settings file.
    const QSignalBlocker block(ui->scbSprache);
    ui->scbSprache->clear();
    // Adds the names in the order of slLang; scbSpracheChange uses the box's index directly as an
    // index into that list.
    for (const auto& [code, name] : slLang) {
        ui->scbSprache->addItem(name);
        if (code == sLang) {
            ui->scbSprache->setCurrentIndex(ui->scbSprache->count() - 1);
        }
    }
}

// Saves to two places that do not depend on each other: the user's Options row, only if the vault
// is open and the row was read, and the skin settings in the file. An error in the first is
// reported and the second is still tried.
void TfMainPW::_SaveOptions()
{
    if (LDM != nullptr && LDM->IsOpen() && FRowRead) {
        try {
            QString sql = QStringLiteral("UPDATE Options SET ");
            // Writes only the flag for a maximised window, so the row keeps the last normal
            // position and size.
            if (isMaximized()) {
                sql += QStringLiteral("OP_WindowMax = TRUE, ");
            } else {
                // Position with the frame and size without it, because _ReadUserRow gives them to
                // move(), which counts the frame, and to resize(), which does not. Storing the
                // frame's size would make the window grow with each session.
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
            // Joined with plus signs on purpose: the arg() calls above are finished before any
            // path or name is added, so a "%1" inside a path is not taken for a placeholder.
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
    if (FLists->adbgMain().RowCount() > 0) {
        FLists->adbgMain().View().setFocus();
    }
}

void TfMainPW::actOptCancelExecute()
{
    // Esc leaves the options page; on the other pages it stays and closes the master-password panel.
    bOptChanged = false;
    if (ui->spcMain->currentWidget() == ui->stbsOpt) {
        actTabPWExecute();
    } else {
        _HidePWPanel();
    }
}

// Copies the controls into the session values, writes them to the user's row and reads all options
// again. If nothing was edited, it only returns to the entries page.
void TfMainPW::actOptOKExecute()
{
    if (bOptChanged) {
        // An optional, so that the busy cursor can be ended early: it has to be gone before an
        // error message waits for the user. The second reset() finds it empty and does nothing.
        std::optional<TBusyCursor> wait(std::in_place);
        bOptChanged = false;
        iTimer = ui->sspnedtTimer->value();
        bMPW = ui->sckbMasterPWforCopyShow->isChecked();
        sEBK = ui->sedtPathEBook1->text();
        bOLM = ui->sckbOLM->isChecked();
        try {
            if (LDM == nullptr) {
                // Thrown into the handler below, so a missing module is reported the same way as a
                // failed statement.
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
        // _ReadOptions has just filled the controls and so raised the flag again through their
        // signals.
        bOptChanged = false;
    }
    actTabPWExecute();
}

// Unlike the other options, the language takes effect at once and is stored without the OK button.
// Index -1, which an empty box reports, is ignored.
void TfMainPW::scbSpracheChange(int index)
{
    if (index < 0 || index >= static_cast<int>(slLang.size())) {
        return;
    }
    sLang = slLang[static_cast<std::size_t>(index)].first;
    // If the file cannot be written, the error is reported and the new language still applies to
    // this session.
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
    // The new code and path are kept even if the file is missing; only the texts on screen stay as
    // they are.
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
        return; // no vault behind the window: no master password to change
    }
    TfChangeMPW dialog(sUserName, sLang, sLangFile, *LDM, ui->actPWCreate, this);
    dialog.exec();
}

void TfMainPW::actPWCreateExecute()
{
    TfKey key(sLang, sLangFile, this);
    key.exec();
}

// Only fills the edit field. Its textChanged signal marks the options as changed, and the path is
// stored when the user confirms the page.
void TfMainPW::actOptEBook1Execute()
{
    QFileDialog dialog(this, _Msg("MsgImportTitle"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QString filter = _Msg("MsgImportFilter");
    const QStringList filters = FileDialogFilters(filter.isEmpty() ? kEBookFilter : filter);
    dialog.setNameFilters(filters);
    // Preselects the second filter if there is one; in the built-in list that is the e-book
    // filter, not the one for programs.
    if (filters.size() > 1) {
        dialog.selectNameFilter(filters[1]);
    }
    // Starts the dialog at the file already entered, if there is one.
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
    // German gets the German page; each other language, an empty one included, gets the English
    // page.
    if (!PlatShellOpen(sLang != QStringLiteral("DE") ? kEBookPageEN : kEBookPageDE)) {
        MsgErrorBox(_Msg("MsgErrorGeneral"));
    }
}

void TfMainPW::actEBKExecute()
{
    OpenEBook(sEBK, TWindowContext{sPath, sLang, sLangFile});
}

void TfMainPW::actSkinExecute()
{
    const std::optional<TSkinChoice> choice = ChooseSkin(this, TWindowContext{sPath, sLang, sLangFile}, FSkin, FSkinDir);
    // No choice means the dialog was left without picking a skin; nothing is changed or stored.
    if (!choice) {
        return;
    }
    // The members must follow the choice although StoreSkinChoice saves it below: _SaveOptions
    // writes both members at the end of the session and would otherwise put the old skin back.
    FSkin = choice->skin;
    FSkinDir = choice->skinDir;
    ui->slblSkinName->setText(FSkin);
    _StatusPanels();
    StoreSkinChoice(LDM, sUser, sPath, sLangFile, *choice);
}

// Ties the lock to the window state: minimising locks, and restoring a locked window leads to the
// master-password question. After FormClose, state changes mean nothing any more.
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

// With a notification area the window disappears from the task bar and only the icon leads back.
// Without one it stays minimised, and restoring it goes through changeEvent.
void TfMainPW::Lock()
{
    FLocked = true;
    if (bUseTray) {
        FTray->show();
        // Hiding waits until the minimising is finished; the test covers an unlock that came
        // first.
        QTimer::singleShot(0, this, [this]() {
            if (FLocked) {
                hide();
            }
        });
    }
}

// The way back from the locked state, used by the icon's double click, its menu and changeEvent. A
// refused login leaves everything locked as it was.
void TfMainPW::actTrayOpenExecute()
{
    if (!FLocked || FAsking) {
        return;
    }
    // The login dialog runs its own message loop, so another double click on the icon can arrive
    // meanwhile; the flag keeps that from opening a second dialog.
    FAsking = true;
    const bool accepted = FReloginGate(*this);
    FAsking = false;
    if (!accepted) {
        return;
    }
    // Has to come before showNormal(): changeEvent would otherwise take this restore for one of a
    // locked window and minimise it again.
    FLocked = false;
    FTray->hide();
    showNormal();
    raise();
    activateWindow();
}

// Calls close() first so that a visible window ends the usual way through closeEvent; FClosed then
// tells whether FormClose has already run.
void TfMainPW::actCloseProggiExecute()
{
    close();
    if (!FClosed) {
        FormClose(); // a hidden window gets no close event
    }
}

void TfMainPW::actHamburgerExecute()
{
    FMainMenu->popup(ui->stbMain->mapToGlobal(QPoint(kMenuOffset, ui->stbMain->height())));
}

// Puts the same actions into the main menu, the popups, the tray menu and the tool bar, so
// enabling, hiding or renaming an action shows in each place. Expects FLists to exist, since the
// popups are attached to its grids.
void TfMainPW::_BuildMenus()
{
    ui->actHamburger->setIcon(style()->standardIcon(QStyle::SP_TitleBarUnshadeButton));
    ui->actNewTB->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    ui->actOpenTB->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    ui->actDeleteTB->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    ui->actHelp->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    ui->actReminder->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    const auto menu = [this](QMenu* parent, const char* name, const QString& title) {
        QMenu* sub = parent->addMenu(title);
        sub->setObjectName(QLatin1String(name));
        return sub;
    };
    // Only the three print commands go into the submenu; the two PDF commands are added beside it
    // in the parent. The submenu is returned so that _ReadOptions can set its title later.
    const auto printMenu = [&](QMenu* parent, const char* name) {
        QMenu* print = menu(parent, name, QStringLiteral("_Drucken"));
        print->addActions({ui->actPrint, ui->actPrintPW, ui->actPrintDetailed});
        parent->addActions({ui->actExportToPDF, ui->actCheckPDFState});
        return print;
    };

    FMainMenu->setObjectName(QStringLiteral("spmMain"));
    QMenu* entries = menu(FMainMenu, "smnuPW", QStringLiteral("_Passwort"));
    entries->addActions({ui->actNew, ui->actOpen});
    entries->addSeparator();
    entries->addAction(ui->actDelete);
    entries->addSeparator();
    FPrintMenus[0] = printMenu(entries, "smnuPrint");
    entries->addSeparator();
    entries->addAction(ui->actPWCreate);
    entries->addSeparator();
    entries->addActions({ui->actImport, ui->actExport});
    QMenu* categories = menu(FMainMenu, "smnuCat", QStringLiteral("_Kategorie"));
    categories->addActions({ui->actNewCat, ui->actOpenCat});
    categories->addSeparator();
    categories->addAction(ui->actDeleteCat);
    categories->addSeparator();
    categories->addAction(ui->actPrintCat);
    QMenu* grid = menu(FMainMenu, "smnuGrid", QStringLiteral("_Datengitter"));
    grid->addActions({ui->actGridSearch, ui->actGridColFilter, ui->actGridSaveCols, ui->actGridSetColsToDefault,
                      ui->actGridCols});
    FMainMenu->addActions({ui->actTabPW, ui->actTabCat});
    // A separate action that copies what actReminder does: its text is set in tmRememberTimer, its
    // visibility follows below, and triggering it triggers actReminder.
    FMenuReminder = FMainMenu->addAction(QStringLiteral("_Erinnerungen anzeigen"));
    FMenuReminder->setObjectName(QStringLiteral("smiReminder"));
    FMainMenu->addSeparator();
    FMainMenu->addActions({ui->actOptions, ui->actHelp, ui->actEBK, ui->actAbout, ui->actCheckForUpdates,
                           ui->actSupportMail});
    FMainMenu->addSeparator();
    FMainMenu->addAction(ui->actCloseProggi);

    FPopupPW = new QMenu(this);
    FPopupPW->setObjectName(QStringLiteral("spmPW"));
    FPopupPW->addActions({ui->actNewTB, ui->actOpenTB});
    FPrintMenus[1] = printMenu(FPopupPW, "smnuPrintPW");
    FPopupPW->addSeparator();
    FPopupPW->addAction(ui->actDeleteTB);
    FPopupPW->addSeparator();
    FPopupPW->addActions({ui->actURL, ui->actCopyName, ui->actCopyPW});
    FPopupCat = new QMenu(this);
    FPopupCat->setObjectName(QStringLiteral("spmCat"));
    FPopupCat->addActions({ui->actNewTB, ui->actOpenTB, ui->actPrintCat});
    FPopupCat->addSeparator();
    FPopupCat->addAction(ui->actDeleteTB);
    const auto popup = [](TDataGrid& grid, QMenu* menu) {
        QTableView& view = grid.View();
        view.setContextMenuPolicy(Qt::CustomContextMenu);
        // A scroll area reports the click in coordinates of its viewport, so the viewport has to
        // map it; mapping from the view itself would shift the menu by the header's size.
        QObject::connect(&view, &QWidget::customContextMenuRequested, menu,
                         [&view, menu](const QPoint& at) { menu->popup(view.viewport()->mapToGlobal(at)); });
    };
    popup(FLists->adbgMain(), FPopupPW);
    popup(FLists->adbgCat(), FPopupCat);

    FTrayMenu->setObjectName(QStringLiteral("spmTray"));
    FTrayMenu->addAction(ui->actTrayOpen);
    FTrayMenu->addSeparator();
    FTrayMenu->addAction(ui->actCloseProggi);
    FTray->setObjectName(QStringLiteral("stiTray"));
    FTray->setIcon(style()->standardIcon(QStyle::SP_DialogYesButton));
    FTray->setContextMenu(FTrayMenu);
    FTray->setToolTip(windowTitle());

    // Tool bar: menu, the three row commands, the page slider and on the right the grid tools and help.
    QToolBar& bar = *ui->stbMain;
    bar.addActions({ui->actNewTB, ui->actOpenTB, ui->actDeleteTB});
    FPageSwitch = new TOnOffSwitch(&bar);
    FPageSwitch->setObjectName(QStringLiteral("sswPage"));
    FPageSwitch->SetCaptions(QString(), QStringLiteral("_Kategorien"), QStringLiteral("_Passwörter"));
    // Checked means the entries page, unchecked the categories. Set before _ConnectCommands joins
    // the signal, so it changes no page here.
    FPageSwitch->setChecked(true);
    bar.addWidget(FPageSwitch);
    // The only stretching item in the bar; it pushes the grid tools and the help command to the
    // right.
    auto* spacer = new QWidget(&bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar.addWidget(spacer);
    bar.addActions({ui->actGridSearch, ui->actGridColFilter, ui->actGridSaveCols, ui->actGridSetColsToDefault,
                    ui->actGridCols, ui->actHelp});
    const auto name = [&bar](QAction* action, const char* button) {
        // The bar gives no widget for an action it does not hold; such a name is skipped.
        if (QWidget* widget = bar.widgetForAction(action)) {
            widget->setObjectName(QLatin1String(button));
        }
    };
    name(ui->actHamburger, "sbtnHamburger");
    name(ui->actNewTB, "sbtnNewTB");
    name(ui->actOpenTB, "sbtnOpenTB");
    name(ui->actDeleteTB, "sbtnDeleteTB");

    // Bottom bar: the reminder button, shown with its command.
    auto* reminder = new QToolButton(ui->sStatusBar1);
    reminder->setObjectName(QStringLiteral("sbtnReminder"));
    reminder->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    reminder->setAutoRaise(true);
    reminder->setDefaultAction(ui->actReminder);
    ui->sStatusBar1->addPermanentWidget(reminder);
    // The tool button takes text, icon and enabled state from its default action, but not its
    // visibility, so that is passed on by hand, together with the state of the menu item.
    const auto follow = [this, reminder]() {
        reminder->setVisible(ui->actReminder->isVisible());
        FMenuReminder->setVisible(ui->actReminder->isVisible());
        FMenuReminder->setEnabled(ui->actReminder->isEnabled());
    };
    connect(ui->actReminder, &QAction::changed, this, follow);
    // Called once at the start because changed() has not fired since the constructor hid
    // actReminder; without it button and menu item would show until the first change.
    follow();
}

// Runs after _BuildMenus, which creates FMenuReminder and FPageSwitch. Commands whose handler
// takes no argument go through the helper; the three list prints need their kind and use lambdas.
void TfMainPW::_ConnectCommands()
{
    const auto on = [this](QAction* action, void (TfMainPW::*handler)()) {
        connect(action, &QAction::triggered, this, handler);
    };
    on(ui->actHamburger, &TfMainPW::actHamburgerExecute);
    on(ui->actTrayOpen, &TfMainPW::actTrayOpenExecute);
    on(ui->actCloseProggi, &TfMainPW::actCloseProggiExecute);
    on(ui->actOptions, &TfMainPW::actOptionsExecute);
    on(ui->actTabPW, &TfMainPW::actTabPWExecute);
    on(ui->actTabCat, &TfMainPW::actTabCatExecute);
    on(ui->actOptOK, &TfMainPW::actOptOKExecute);
    on(ui->actOptCancel, &TfMainPW::actOptCancelExecute);
    on(ui->actChangeMPW, &TfMainPW::actChangeMPWExecute);
    on(ui->actOptEBook1, &TfMainPW::actOptEBook1Execute);
    on(ui->actPWCreate, &TfMainPW::actPWCreateExecute);
    on(ui->actEBK, &TfMainPW::actEBKExecute);
    on(ui->actSkin, &TfMainPW::actSkinExecute);
    on(ui->actNew, &TfMainPW::actNewExecute);
    on(ui->actOpen, &TfMainPW::actOpenExecute);
    on(ui->actDelete, &TfMainPW::actDeleteExecute);
    on(ui->actNewCat, &TfMainPW::actNewCatExecute);
    on(ui->actOpenCat, &TfMainPW::actOpenCatExecute);
    on(ui->actDeleteCat, &TfMainPW::actDeleteCatExecute);
    on(ui->actNewTB, &TfMainPW::actNewTBExecute);
    on(ui->actOpenTB, &TfMainPW::actOpenTBExecute);
    on(ui->actDeleteTB, &TfMainPW::actDeleteTBExecute);
    on(ui->actURL, &TfMainPW::actURLExecute);
    on(ui->actCopyName, &TfMainPW::actCopyNameExecute);
    on(ui->actCopyPW, &TfMainPW::actCopyPWExecute);
    on(ui->actPWOK, &TfMainPW::actPWOKExecute);
    on(ui->actPrintPW, &TfMainPW::actPrintPWExecute);
    on(ui->actReminder, &TfMainPW::actReminderExecute);
    on(ui->actImport, &TfMainPW::actImportExecute);
    on(ui->actExport, &TfMainPW::actExportExecute);
    on(ui->actGridSearch, &TfMainPW::actGridSearchExecute);
    on(ui->actGridColFilter, &TfMainPW::actGridColFilterExecute);
    on(ui->actGridCols, &TfMainPW::actGridColsExecute);
    on(ui->actGridSetColsToDefault, &TfMainPW::actGridSetColsToDefaultExecute);
    on(ui->actGridSaveCols, &TfMainPW::actGridSaveColsExecute);
    on(ui->actExportToPDF, &TfMainPW::actExportToPDFExecute);
    on(ui->actCheckPDFState, &TfMainPW::actCheckPDFStateExecute);
    on(ui->actHelp, &TfMainPW::actHelpExecute);
    on(ui->actAbout, &TfMainPW::actAboutExecute);
    on(ui->actCheckForUpdates, &TfMainPW::actCheckForUpdatesExecute);
    on(ui->actSupportMail, &TfMainPW::actSupportMailExecute);
    connect(ui->actPrint, &QAction::triggered, this, [this]() { _PrintList(TPrintList::plShort); });
    connect(ui->actPrintDetailed, &QAction::triggered, this, [this]() { _PrintList(TPrintList::plDetailed); });
    connect(ui->actPrintCat, &QAction::triggered, this, [this]() { _PrintList(TPrintList::plCategories); });
    connect(FMenuReminder, &QAction::triggered, ui->actReminder, &QAction::trigger);
    connect(FPageSwitch, &QCheckBox::toggled, this, [this](bool entries) {
        if (entries) {
            actTabPWExecute();
        } else {
            actTabCatExecute();
        }
    });
    // The slider shows the page however it was chosen; the options page leaves it as it is.
    connect(ui->spcMain, &QTabWidget::currentChanged, this, [this]() {
        if (ui->spcMain->currentWidget() != ui->stbsOpt) {
            // The page has already changed. Without the block, setChecked would emit toggled and
            // run the page command a second time.
            const QSignalBlocker block(FPageSwitch);
            FPageSwitch->setChecked(_EntriesPageShown());
        }
    });
    connect(&FLists->adbgMain(), &TDataGrid::RowActivated, this, &TfMainPW::actOpenExecute);
    connect(&FLists->adbgCat(), &TDataGrid::RowActivated, this, &TfMainPW::actOpenCatExecute);
}

// Commands of the printing, PDF, update and help units; each body is the one call into its unit.
void TfMainPW::_PrintList(TPrintList kind)
{
    // The category list is printed from the category grid; the short and the detailed list both
    // come from the entry grid.
    const bool categories = kind == TPrintList::plCategories;
    const TDataGrid& grid = categories ? FLists->adbgCat() : FLists->adbgMain();
    PrintGrid(categories ? TPrintKind::pkCategories
                         : kind == TPrintList::plShort ? TPrintKind::pkShort : TPrintKind::pkDetailed,
              *grid.View().model(), grid.ColumnsModel().Source(), *this, ExecDialog);
}

void TfMainPW::_PrintPW()
{
    const TDataGrid& grid = FLists->adbgMain();
    PrintGrid(TPrintKind::pkPasswords, *grid.View().model(), grid.ColumnsModel().Source(), *this, ExecDialog);
    // Ends the print request, so that the next confirmed master password is not taken for one.
    bPrint = false;
}

void TfMainPW::actExportToPDFExecute()
{
    if (LDM == nullptr) {
        return;
    }
    const TDataGrid& grid = FLists->adbgMain();
    // The window's context holds a pointer to this object, so it is declared first and outlives
    // the window.
    const TPrintRecords records(grid.ColumnsModel().Source(), QStringLiteral("PW_KEY"));
    TfPDFExport window(*LDM,
                       TPDFExportContext{sUser, sUserName, sLang, sLangFile, sPath,
                                         PrintGridKeys(*grid.View().model()), &records},
                       this);
    ExecDialog(window);
}

void TfMainPW::actCheckPDFStateExecute()
{
    if (LDM != nullptr) {
        PDFCheckState(*LDM, sUser, dtPWLastChanged, sLangFile);
    }
}

void TfMainPW::actHelpExecute()
{
    OpenQuickStart(TWindowContext{sPath, sLang, sLangFile});
}

void TfMainPW::actAboutExecute()
{
    ShowAbout(this, TWindowContext{sPath, sLang, sLangFile});
}

void TfMainPW::actCheckForUpdatesExecute()
{
    CheckForUpdates(this, TWindowContext{sPath, sLang, sLangFile});
}

void TfMainPW::actSupportMailExecute()
{
    SendSupportMail(TWindowContext{sPath, sLang, sLangFile});
}

QTableView& TfMainPW::EntryGridView() const
{
    return FLists->adbgMain().View();
}

QTableView& TfMainPW::CategoryGridView() const
{
    return FLists->adbgCat().View();
}

bool TfMainPW::_EntriesPageShown() const
{
    return ui->spcMain->currentWidget() == ui->stbsPW;
}

// Null on the options page; the grid commands then do nothing.
TDataGrid* TfMainPW::_CurrentGrid() const
{
    if (_EntriesPageShown()) {
        return &FLists->adbgMain();
    }
    return ui->spcMain->currentWidget() == ui->stbsCat ? &FLists->adbgCat() : nullptr;
}

// Builds what the entry editor and the reminder list need from the main window. The callbacks hold
// this window, so a context must not be used after the window is gone.
TPWContext TfMainPW::_EntryContext(bool isNew, const QString& key)
{
    TPWContext context;
    context.sUser = sUser;
    context.sUserName = sUserName;
    context.sLang = sLang;
    context.sLangFile = sLangFile;
    context.bPWNew = isNew;
    context.sPWKey = key;
    // Takes the check box as it stands, like the copy and print commands, not the value last
    // stored in bMPW.
    context.bMPWCopyShow = ui->sckbMasterPWforCopyShow->isChecked();
    context.slCat = slCat;
    context.StartTimer = [this]() { StartTimer(); };
    // The editor works on a copy of the category list made when it was opened. This callback
    // rebuilds the list and the category grid and returns the new state.
    context.ReloadCategories = [this]() {
        CreateCat(ui->srgCatSort->ItemIndex());
        UpdateQueryCat();
        return slCat;
    };
    return context;
}

TCatContext TfMainPW::_CategoryContext(bool isNew, const QString& key) const
{
    return {sUser, sUserName, sLang, sLangFile, isNew, key};
}

// Expects LDM to be set: actNewExecute tests it, and actOpenExecute gets no key without it.
// Refilling the entry grid is left to the caller, which can decide by bRefresh.
void TfMainPW::_RunEntryEditor(bool isNew, const QString& key)
{
    TfPW editor(*LDM, _EntryContext(isNew, key), this);
    ExecDialog(editor);
    bRefresh = editor.bRefresh;
    if (editor.bSaved) { // also after a failed statement
        // Kept in memory for now; _SaveOptions writes it to the user's row when the session ends.
        dtPWLastChanged = QDateTime::currentDateTime();
        tmRemember->start();
    }
}

// Expects LDM to be set, like _RunEntryEditor, but refills the category list and grid itself, so
// the callers must not do it again.
void TfMainPW::_RunCategoryEditor(bool isNew, const QString& key)
{
    TfCat editor(*LDM, _CategoryContext(isNew, key), this);
    ExecDialog(editor);
    bRefresh = editor.bRefresh;
    CreateCat(ui->srgCatSort->ItemIndex());
    UpdateQueryCat();
}

void TfMainPW::actNewExecute()
{
    sMerkeln.clear();
    if (LDM == nullptr) {
        return;
    }
    _RunEntryEditor(true, QString());
    // Refills the grid whether or not the editor saved, unlike actOpenExecute, which looks at
    // bRefresh.
    UpdateQuery();
}

// The key of the selected row of a grid when its query holds that row; empty (after the error report)
// when it does not.
QString TfMainPW::_LocateSelected(TDataGrid& grid, TVDBQuery* query, const char* keyField,
                                  const QString& routine, const char* messageKey)
{
    const int row = grid.CurrentRow();
    // Column 0 of each grid holds the record's key. With no row selected the key is empty and the
    // search is skipped.
    const QString key = row >= 0 ? grid.CellText(row, 0).trimmed() : QString();
    bool found = false;
    if (!key.isEmpty() && query != nullptr && query->Active()) {
        TVDBVariant value;
        value.SetAsString(key.toStdString());
        query->First();
        // A successful search leaves the query standing on the selected record.
        found = query->Locate(keyField, {value});
    }
    if (!found) {
        MsgErrorReport(routine, _Msg(messageKey));
        return QString();
    }
    return key;
}

void TfMainPW::actOpenExecute()
{
    // The event filter holds back only keys during the start, so a double click on a row could
    // still arrive here.
    if (bStart) {
        return;
    }
    const QString key = _LocateSelected(FLists->adbgMain(), LDM != nullptr ? &LDM->qryPW : nullptr, "PW_KEY",
                                        QStringLiteral("TfMainPW.actOpenExecute"), "MsgErrorLoadRecord");
    // _LocateSelected has already shown the error.
    if (key.isEmpty()) {
        return;
    }
    sMerkeln = key;
    // Cleared first, so that the test below sees only what this editor run has set.
    bRefresh = false;
    _RunEntryEditor(false, key);
    if (bRefresh) {
        UpdateQuery();
    }
}

void TfMainPW::actDeleteExecute()
{
    if (MsgQuestionBox(_Msg("MsgQuestionDelEntry")) != TMsgButton::mbYes || LDM == nullptr) {
        return;
    }
    // Comes from the record the entry query stands on. The statement also names the user, so it
    // cannot remove an entry of another user.
    const QString key = _EntryField("PW_KEY");
    try {
        const TBusyCursor wait;
        TdmPaWo::ExecSQL(LDM->qryTmp, QStringLiteral("DELETE FROM PW WHERE PW_KEY = ") + cf_QuotedStr(key) +
                                          QStringLiteral(" AND OP_KEY = ") + cf_QuotedStr(sUser));
        UpdateQuery();
        LDM->qryTmp.Close();
    } catch (const std::exception& e) {
        LDM->qryTmp.Close();
        _ReportGeneral(QStringLiteral("fMainPW.actDeleteExecute"), e);
    }
}

void TfMainPW::actNewCatExecute()
{
    sMerkelnCat.clear();
    if (LDM == nullptr) {
        return;
    }
    _RunCategoryEditor(true, QString());
}

void TfMainPW::actOpenCatExecute()
{
    const QString key =
        _LocateSelected(FLists->adbgCat(), LDM != nullptr ? &LDM->qryCat : nullptr, "CA_KEY",
                        QStringLiteral("TfMainPW.actOpenCatExecute"), "MsgCatErrorLoadRecord");
    if (key.isEmpty()) {
        return;
    }
    sMerkelnCat = key;
    bRefresh = false;
    // One refill of the category grid, saved or not: a second one would lose the row selected again.
    _RunCategoryEditor(false, key);
}

// Deletes the category but keeps its entries: each one that pointed to it gets an empty CA_KEY and
// is counted for the closing message.
void TfMainPW::actDeleteCatExecute()
{
    if (MsgQuestionBox(_Msg("MsgQuestionDelRec1") + kCRLF + _Msg("MsgQuestionDelRec2")) != TMsgButton::mbYes ||
        LDM == nullptr) {
        return;
    }
    QString key;
    if (LDM->qryCat.Active() && !LDM->qryCat.Eof()) {
        key = Text(LDM->qryCat.FieldByName("CA_KEY"));
    }
    int count = 0;
    {
        // The inner block ends the busy cursor before the message about the changed entries opens.
        const TBusyCursor wait;
        try {
            TdmPaWo::ExecSQL(LDM->qryTmp, QStringLiteral("DELETE FROM Category WHERE CA_KEY = ") +
                                              cf_QuotedStr(key) + QStringLiteral(" AND OP_KEY = ") +
                                              cf_QuotedStr(sUser));
            TdmPaWo::OpenSQL(LDM->qryTmp, QStringLiteral("SELECT PW_KEY, CA_KEY FROM PW WHERE CA_KEY = ") +
                                              cf_QuotedStr(key) + QStringLiteral(" AND OP_KEY = ") +
                                              cf_QuotedStr(sUser));
            for (LDM->qryTmp.First(); !LDM->qryTmp.Eof(); LDM->qryTmp.Next()) {
                // Uses the second work query because qryTmp is still being walked; running the
                // update on it would end the loop's result set.
                TdmPaWo::ExecSQL(LDM->qryTmp2, QStringLiteral("UPDATE PW SET CA_KEY = '' WHERE PW_KEY = ") +
                                                   cf_QuotedStr(Text(LDM->qryTmp.FieldByName("PW_KEY"))));
                ++count;
            }
            LDM->qryTmp.Close();
            LDM->qryTmp2.Close();
        } catch (const std::exception& e) {
            LDM->qryTmp.Close();
            LDM->qryTmp2.Close();
            _ReportGeneral(QStringLiteral("fMainPW.actDeleteCatExecute"), e);
        }
    }
    if (count > 0) {
        MsgInfoBox(_Msg("MsgRecRef1") + QStringLiteral(" ") + QString::number(count) + QStringLiteral(" ") +
                   _Msg("MsgRecRef2"));
    }
    UpdateQueryCat();
    CreateCat(ui->srgCatSort->ItemIndex());
}

// The tool bar and the grid popups share one set of commands for both pages; the page shown picks
// the entry or the category command.
void TfMainPW::actNewTBExecute()
{
    if (_EntriesPageShown()) {
        actNewExecute();
    } else {
        actNewCatExecute();
    }
}

void TfMainPW::actOpenTBExecute()
{
    if (_EntriesPageShown()) {
        actOpenExecute();
    } else {
        actOpenCatExecute();
    }
}

void TfMainPW::actDeleteTBExecute()
{
    if (_EntriesPageShown()) {
        actDeleteExecute();
    } else {
        actDeleteCatExecute();
    }
}

// Guards the readers below: a closed query or one without records must not be asked for a field.
bool TfMainPW::_HasEntry() const
{
    return LDM != nullptr && LDM->qryPW.Active() && LDM->qryPW.RecordCount() > 0;
}

// Reads the current record of the entry query; no entry and a NULL field both give an empty text,
// so callers cannot tell them apart.
QString TfMainPW::_EntryField(const char* name) const
{
    if (!_HasEntry()) {
        return QString();
    }
    const TVDBField& field = LDM->qryPW.FieldByName(name);
    return field.IsNull() ? QString() : Text(field);
}

bool TfMainPW::_EntryIsMobile() const
{
    if (!_HasEntry()) {
        return false;
    }
    const TVDBField& field = LDM->qryPW.FieldByName("PW_CP");
    // NULL counts as not mobile.
    return !field.IsNull() && field.AsBoolean();
}

void TfMainPW::actURLExecute()
{
    const QString url = _EntryField("PW_URL1");
    if (url.trimmed().isEmpty()) {
        MsgErrorBox(_Msg("MsgErrorURLEmpty"));
    } else if (!PlatShellOpen(url)) {
        MsgErrorBox(_Msg("MsgErrorGeneral"));
    }
}

void TfMainPW::actCopyNameExecute()
{
    if (!_HasEntry()) {
        return; // without an entry the clipboard keeps what it holds
    }
    if (_EntryIsMobile()) {
        MsgInfoBox(_Msg("MsgNoMobile"));
        return;
    }
    // Plain text without StartTimer: the name stays on the clipboard until it is replaced or the
    // program ends.
    PlatSetClipboardText(_EntryField("PW_Username"));
}

// Tests in turn for an entry, for a mobile entry, which is refused with a message, and for the
// master-password option. With that option on, the copy happens later in actPWOKExecute.
void TfMainPW::actCopyPWExecute()
{
    if (!_HasEntry()) {
        return;
    }
    if (_EntryIsMobile()) {
        MsgInfoBox(_Msg("MsgNoMobile"));
        return;
    }
    if (ui->sckbMasterPWforCopyShow->isChecked()) {
        // Tells actPWOKExecute that the confirmed password is meant for copying, not for printing.
        bPrint = false;
        _ShowPWPanel();
        return;
    }
    _CopySecret(_EntryField("PW_PW"));
}

void TfMainPW::_CopySecret(const QString& encoded)
{
    // Not const, because the decoded text is overwritten by WipeString as soon as the clipboard
    // has it.
    QString secret = cf_Decode64(encoded.trimmed());
    PlatSetClipboardSecret(secret);
    WipeString(secret);
    StartTimer();
}

// Same pattern as copying: with the option on, bPrint marks the request and actPWOKExecute prints
// after the check; with it off, printing starts at once.
void TfMainPW::actPrintPWExecute()
{
    if (!ui->sckbMasterPWforCopyShow->isChecked()) {
        _PrintPW();
        return;
    }
    bPrint = true;
    _ShowPWPanel();
}

void TfMainPW::_ShowPWPanel()
{
    const QRect grid = FLists->adbgMain().geometry();
    // Fits the panel to its current texts, whose length depends on the language.
    ui->spnPW->adjustSize();
    ui->spnPW->move(grid.left() + kPanelLeft, grid.top() + kPanelTop);
    ui->spnPW->show();
    // The panel lies over the grid, so it has to come to the front.
    ui->spnPW->raise();
    ui->sedtMPW->clear();
    ui->sedtMPW->setFocus();
    ui->actPWOK->setEnabled(true);
}

// Empties the edit field first, so that no typed master password stays in the hidden panel.
void TfMainPW::_HidePWPanel()
{
    ui->sedtMPW->clear();
    ui->spnPW->hide();
    ui->actPWOK->setEnabled(false);
}

// Checks the typed master password and then carries out the request that opened the panel. bPrint
// decides between printing the password list and copying the current entry's password.
void TfMainPW::actPWOKExecute()
{
    if (!ui->spnPW->isVisible()) {
        return;
    }
    // Must come before _HidePWPanel, which clears the field.
    const TSecureText typed = TSecureText::TakeFromEdit(*ui->sedtMPW);
    _HidePWPanel();
    int matches = 0;
    if (LDM != nullptr) {
        try {
            // Looks up by user name, not by key, so several rows can come back; each stored value
            // is checked against the typed text.
            TdmPaWo::OpenSQL(LDM->qryTmp, QStringLiteral("SELECT OP_KEY, OP_MPW FROM Options WHERE OP_User = ") +
                                              cf_QuotedStr(sUserName));
            for (LDM->qryTmp.First(); !LDM->qryTmp.Eof(); LDM->qryTmp.Next()) {
                const TVDBField& stored = LDM->qryTmp.FieldByName("OP_MPW");
                if (!stored.IsNull() && cf_CheckMPW(Text(stored), typed)) {
                    ++matches;
                }
            }
            LDM->qryTmp.Close();
        } catch (const std::exception& e) {
            LDM->qryTmp.Close();
            _ReportGeneral(QStringLiteral("fMainPW.actPWOKExecute"), e);
            // A failed query has been reported by now; going on would add a misleading message
            // about a wrong password.
            return;
        }
    }
    // Exactly one row has to match. No match, two matches and a missing data module all end in the
    // same message.
    if (matches != 1) {
        MsgErrorBox(_Msg("MsgErrorMPW"));
    } else if (bPrint) {
        _PrintPW();
    } else {
        _CopySecret(_EntryField("PW_PW"));
    }
}

// Stopping first restarts the count, so a second copy gets the full time again. With iTimer at 0
// or below, the clipboard is not cleared by time, and a count already running ends too.
void TfMainPW::StartTimer()
{
    tmClear->stop();
    if (iTimer > 0) {
        tmClear->setInterval(iTimer * iTimerUnit);
        tmClear->start();
    }
}

void TfMainPW::tmClearTimer()
{
    // Replaces whatever the clipboard holds when the time is up, even if it was copied elsewhere
    // in the meantime.
    PlatSetClipboardText(kClipboardCleared);
    tmClear->stop();
}

// Counts the due entries and shows or hides the reminder command accordingly. Runs after the
// start, after saved entries and after the reminder list has closed.
void TfMainPW::tmRememberTimer()
{
    tmRemember->stop();
    if (FReminderListOpen) {
        FReminderPending = true; // the list holds the reminder query: check once it has closed
        return;
    }
    if (LDM == nullptr || !LDM->IsOpen()) {
        return;
    }
    TVDBQuery& query = LDM->qryReminder;
    try {
        query.Close();
        TdmPaWo::OpenSQL(query, ReminderCheckSQL(sUser));
        const std::int64_t rows = query.RecordCount();
        if (rows == 0) {
            ui->actReminder->setVisible(false);
            ui->actReminder->setEnabled(false);
        } else {
            // One row has a text of its own; 3 rows give MsgReminder1, the number 3 and
            // MsgReminder2.
            const QString caption = rows == 1 ? _Msg("MsgReminder3")
                                              : _Msg("MsgReminder1") + QStringLiteral(" ") +
                                                    QString::number(rows) + QStringLiteral(" ") +
                                                    _Msg("MsgReminder2");
            ui->actReminder->setText(caption);
            // The menu item copies only visibility and enabled state from actReminder, so it needs
            // the text separately.
            FMenuReminder->setText(caption);
            ui->actReminder->setVisible(true);
            ui->actReminder->setEnabled(true);
        }
        query.Close();
    } catch (const std::exception& e) {
        query.Close();
        _ReportGeneral(QStringLiteral("fMainPW.tmRememberTimer"), e);
    }
}

// An entry is due once its expiry date less the lead days is reached: expiry on 20 June with 14
// days is due from 6 June on, and stays due after the expiry. A lead of 0 means no reminder. The
// outer join keeps entries without a category, such as those left by actDeleteCatExecute.
QString TfMainPW::ReminderCheckSQL(const QString& user)
{
    return QStringLiteral("SELECT PW.*, Category.CA_Name FROM PW LEFT OUTER JOIN Category ON PW.CA_KEY = "
                          "Category.CA_KEY WHERE PW.OP_KEY = ") +
           cf_QuotedStr(user) +
           QStringLiteral(" AND PW.PW_Expiration = 1 AND PW.PW_RememberExpireDate > 0 AND "
                          "PW.PW_ExpirationDate - PW.PW_RememberExpireDate <= CURRENT_DATE "
                          "ORDER BY PW.PW_ExpirationDate ASC");
}

void TfMainPW::actImportExecute()
{
    if (LDM == nullptr) {
        return;
    }
    TfImport import(*LDM, TExchangeContext{sUser, sUserName, sLang, sLangFile}, this);
    ExecDialog(import);
    // An import can bring in categories as well as entries, so the category list, the category
    // grid and the entry grid are all refilled.
    if (import.bRefresh) {
        CreateCat(ui->srgCatSort->ItemIndex());
        UpdateQueryCat();
        UpdateQuery();
    }
}

void TfMainPW::actExportExecute()
{
    if (LDM == nullptr) {
        return;
    }
    TfExport exporting(*LDM, TExchangeContext{sUser, sUserName, sLang, sLangFile}, this);
    ExecDialog(exporting);
}

// While the list is open, its query belongs to it. A check that falls due meanwhile only sets
// FReminderPending and is made up for after the list has closed.
void TfMainPW::actReminderExecute()
{
    if (LDM == nullptr) {
        return;
    }
    FReminderListOpen = true;
    {
        // The callback needs the dialog, which does not exist yet when the callback is made. The
        // pointer is set right after construction, before the dialog runs and an entry can be
        // edited.
        TfRemember* list = nullptr;
        TfRemember reminders(*LDM, _EntryContext(false, QString()), [this, &list]() {
            sMerkeln = list->sMerkeln;
            UpdateQuery();
            // Usually fires while the list is still open, and then just marks the check as
            // pending.
            tmRemember->start();
        }, this);
        list = &reminders;
        ExecDialog(reminders);
    }
    // The inner block has destroyed the dialog by now, so the reminder query is free for the next
    // check.
    FReminderListOpen = false;
    if (FReminderPending) {
        FReminderPending = false;
        tmRemember->start();
    }
}

void TfMainPW::actTabCatExecute()
{
    ui->spcMain->setCurrentWidget(ui->stbsCat);
    if (FLists->adbgCat().RowCount() > 0) {
        FLists->adbgCat().View().setFocus();
    }
}

void TfMainPW::actGridSearchExecute()
{
    if (TDataGrid* grid = _CurrentGrid()) {
        grid->SetSearchBarVisible(!grid->SearchBarVisible());
    }
}

void TfMainPW::actGridColFilterExecute()
{
    if (TDataGrid* grid = _CurrentGrid()) {
        grid->SetFilterButtons(!grid->FilterButtons());
    }
}

void TfMainPW::actGridColsExecute()
{
    if (TDataGrid* grid = _CurrentGrid()) {
        const bool entries = grid == &FLists->adbgMain();
        grid->ShowColumnChooser(_Msg(entries ? "MsgGridColsMain" : "MsgGridColsCat"),
                                frameGeometry().topLeft() + QPoint(kChooserOffset, kChooserOffset));
    }
}

void TfMainPW::actGridSetColsToDefaultExecute()
{
    if (TDataGrid* grid = _CurrentGrid()) {
        grid->RestoreReferenceOrder();
    }
}

void TfMainPW::actGridSaveColsExecute()
{
    if (TDataGrid* grid = _CurrentGrid()) {
        (void)FLists->_SaveGridSettings(*grid);
    }
}

void TfMainPW::closeEvent(QCloseEvent* event)
{
    // FormClose may already have run from actCloseProggiExecute; its steps must not run twice.
    // Closing is never refused.
    if (!FClosed) {
        FormClose();
    }
    event->accept();
}

// Ends the session in order: first the flag that makes changeEvent ignore further state changes,
// then icon, timers and clipboard, then the options, and the vault last.
void TfMainPW::FormClose()
{
    FClosed = true;
    FTray->hide();
    tmClear->stop();
    tmRemember->stop();
    // The timer that would have cleared the clipboard was just stopped, so it is overwritten here,
    // whatever iTimer says.
    PlatSetClipboardText(kClipboardCleared);
    // Removes the print page from the program folder, so that it does not remain after the
    // session.
    const QString printFile = sPath + QStringLiteral("Print/Print.html");
    if (QFileInfo::exists(printFile)) {
        QFile::remove(printFile);
    }
    slCat.clear();
    slLang.clear();
    // Writes to the user's Options row and therefore has to run before DB_Close.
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
    // Set before the window is shown, because FormActivate uses it as the user key.
    main->sUser = QStringLiteral("screenshot");
    // The signal comes from the base class destructor, after the window's own destructor has run,
    // so the window no longer uses the module when it is freed.
    QObject::connect(main.get(), &QObject::destroyed, []() { vault.reset(); });
    return main;
})

// For screenshots: the options page.
ZENTA_REGISTER_WINDOW("fMainPW.stbsOpt", [](const TWindowContext& /*context*/) -> std::unique_ptr<QWidget> {
    // This module stays until the program ends. Its vault is not opened here, so the page shows
    // the start values of the controls.
    static const std::unique_ptr<IVaultModule> vault = CreateVaultModule();
    auto main = std::make_unique<TfMainPW>(*vault);
    main->sUser = QStringLiteral("screenshot");
    // Switches the page before the first show; FormActivate still runs afterwards and leaves the
    // page as it is.
    main->actOptionsExecute();
    return main;
})
