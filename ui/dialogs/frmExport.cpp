// The export window.
#include "ui/dialogs/frmExport.h"

#include <exception>

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dmPaWo.h"
#include "app/uVaultExchange.h"
#include "common/SecureText.h"
#include "common/commonFunc.h"
#include "ui/dialogs/uDialogParts.h"

// Collects a target file and the master password, then has TVaultExchange write the entries as
// CSV. The file name arrives through SetFile, from the save dialog or from a caller, together with
// the permission to replace an existing file. _UpdateActions keeps Export disabled until both
// inputs are present. actExportOKExecute confirms the password before it exports and closes the
// window only after success, so a wrong password or a failed export can be corrected on the spot.
TfExport::TfExport(TdmPaWo& dm, TExchangeContext context, QWidget* parent)
    : QDialog(parent), FDM(dm), FContext(std::move(context))
{
    setObjectName(QStringLiteral("fExport"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setWindowTitle(QStringLiteral("_Einträge exportieren (CSV)"));

    actExportFile = DlgAction(this, "actExportFile", QStringLiteral("_Datei wählen..."));
    actExportOK = DlgAction(this, "actExportOK", QStringLiteral("_Exportieren"));
    actExportCancel =
        DlgAction(this, "actExportCancel", QStringLiteral("_Abbrechen"), QKeySequence(Qt::Key_Escape));

    auto* warning =
        new QLabel(QStringLiteral("_ACHTUNG: Die Datei enthält alle Passwörter, PINs und PUKs im "
                                  "Klartext. Sie ist NICHT verschlüsselt: bewahren Sie sie sicher auf "
                                  "und löschen Sie sie, sobald sie nicht mehr gebraucht wird."),
                   this);
    warning->setObjectName(QStringLiteral("slblWarning"));
    warning->setWordWrap(true);
    warning->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
    sedtFile = new QLineEdit(this);
    sedtFile->setObjectName(QStringLiteral("sedtFile"));
    sedtFile->setReadOnly(true);
    auto* fileLabel = new QLabel(QStringLiteral("_Datei:"), this);
    fileLabel->setObjectName(QStringLiteral("slblFile"));
    fileLabel->setBuddy(sedtFile);
    sedtMPW = new QLineEdit(this);
    sedtMPW->setObjectName(QStringLiteral("sedtMPW"));
    sedtMPW->setEchoMode(QLineEdit::Password);
    auto* mpwLabel = new QLabel(QStringLiteral("_Master-Passwort:"), this);
    mpwLabel->setObjectName(QStringLiteral("slblMPW"));
    mpwLabel->setBuddy(sedtMPW);

    auto* grid = new QGridLayout;
    grid->addWidget(fileLabel, 0, 0);
    grid->addWidget(sedtFile, 0, 1);
    grid->addWidget(DlgButton(this, "sbbtnFile", *actExportFile), 0, 2);
    grid->addWidget(mpwLabel, 1, 0);
    grid->addWidget(sedtMPW, 1, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(DlgButton(this, "sbbtnOK", *actExportOK));
    buttons->addWidget(DlgButton(this, "sbbtnCancel", *actExportCancel));
    auto* main = new QVBoxLayout(this);
    main->addWidget(warning);
    main->addLayout(grid);
    main->addLayout(buttons);
    resize(560, sizeHint().height());

    connect(actExportFile, &QAction::triggered, this, &TfExport::actExportFileExecute);
    connect(actExportOK, &QAction::triggered, this, &TfExport::actExportOKExecute);
    connect(actExportCancel, &QAction::triggered, this, &QDialog::reject);
    connect(sedtMPW, &QLineEdit::textChanged, this, &TfExport::_UpdateActions);
    // Enter in the password field goes through the same action as the button, so both ways end in
    // actExportOKExecute.
    connect(sedtMPW, &QLineEdit::returnPressed, actExportOK, &QAction::trigger);

    // The title is set after the general translation, so that the program prefix and the message
    // replace whatever title the form has by then.
    if (!FContext.sLangFile.isEmpty() && QFileInfo(FContext.sLangFile).isFile()) {
        LangApplyToForm(this, FContext.sLangFile, false);
        setWindowTitle(DlgTitlePrefix(FContext.sLang) +
                       LangGetMessage(QStringLiteral("MsgVaultExportTitle"), FContext.sLangFile));
    }
    // Both fields are still empty here, so this call disables Export from the start.
    _UpdateActions();
}

void TfExport::_UpdateActions()
{
    // Both conditions must hold: a chosen file with a blank password, or a password without a
    // file, leaves Export off.
    actExportOK->setEnabled(!sedtFile->text().isEmpty() && !cf_IsBlank(sedtMPW->text()));
}

// Name and permission are set together, so FReplace belongs to the file on display. setText on the
// file field triggers no update of its own here, as only the password field is connected, hence
// the explicit call.
void TfExport::SetFile(const QString& fileName, bool replace)
{
    sedtFile->setText(fileName);
    FReplace = replace;
    _UpdateActions();
}

void TfExport::actExportFileExecute()
{
    // The save dialog asks before it names an existing file.
    const QString file = QFileDialog::getSaveFileName(this, QString(), QStringLiteral("ZentaPW.csv"),
                                                      QStringLiteral("CSV (*.csv)"));
    // A cancelled dialog returns an empty name; the earlier choice and its permission then stay as
    // they were.
    if (!file.isEmpty()) {
        SetFile(file, true);
    }
}

void TfExport::actExportOKExecute()
{
    // Tests the action's state again, because this public method can also be called directly,
    // without the button.
    if (!actExportOK->isEnabled()) {
        return;
    }
    // Taken from the edit once, so that the check and the export below work with the same
    // password.
    const TSecureText typed = TSecureText::TakeFromEdit(*sedtMPW);
    try {
        // Created inside the try block so that a failure while setting it up is shown like a
        // failed export.
        TVaultExchange exchange(FDM, FContext.sUser, FContext.sUserName);
        if (!exchange.CheckMasterPassword(typed)) {
            MsgErrorBox(LangGetMessage(QStringLiteral("MsgErrorPWNotYours"), FContext.sLangFile));
            // Leaves before ExportCsv, so no file is touched, and without accept, so the window
            // stays open for another attempt.
            return;
        }
        const int count = exchange.ExportCsv(sedtFile->text(), typed, FReplace);
        MsgInfoBox(LangGetMessage(QStringLiteral("MsgVaultExportDone"), FContext.sLangFile) +
                   QStringLiteral(" ") + QString::number(count) + QStringLiteral("\r\n") + sedtFile->text());
        accept();
    } catch (const std::exception& e) {
        // The exception's own text follows the translated message on a new line. accept has not
        // run, so another file can be chosen or the export repeated.
        MsgErrorBox(LangGetMessage(QStringLiteral("MsgVaultExportError"), FContext.sLangFile) +
                    QStringLiteral("\r\n") + QString::fromUtf8(e.what()));
    }
}
