// The PDF export window.
#include "output/frmPDFExport.h"

#include <exception>
#include <stdexcept>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include "app/dmPaWo.h"
#include "app/uSQLDate.h"
#include "common/BusyCursor.h"
#include "common/SecureText.h"
#include "common/commonFunc.h"
#include "common/commonLang.h"
#include "common/uMessages.h"
#include "common/uPlatform.h"
#include "output/uPDFEncrypt.h"
#include "output/uPDFPageSizes.h"
#include "output/uPDFTable.h"
#include "output/uPrintRecords.h"
#include "ui_frmPDFExport.h"

namespace {

// Exports the chosen records as an encrypted PDF after the user has typed the master password
// again. The first showing loads the user's stored settings into the controls. The start action
// checks the password, builds the table, renders it to bytes in memory and writes them enciphered
// with that same password. After a successful export the settings are stored, the file is opened
// if wanted and the window closes; a failure before that is reported and leaves it open for
// another try.
const QString kCRLF = QStringLiteral("\r\n");
// The intermediate file of earlier releases; the export keeps its intermediate in memory.
constexpr const char* kIntermediateFile = "Print/pfp.pdf";

// Spells a truth value as an SQL literal for the UPDATE statement.
QString Bool(bool value)
{
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

} // namespace

TfPDFExport::TfPDFExport(TdmPaWo& dm, TPDFExportContext context, QWidget* parent)
    : QDialog(parent), FUi(std::make_unique<Ui::TfPDFExport>()), FDM(dm), FContext(std::move(context))
{
    FUi->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Echo mode 2 is the password mode and character 42 is the asterisk, so typed passwords show
    // as asterisks.
    setStyleSheet(QStringLiteral("QLineEdit[echoMode=\"2\"] { lineedit-password-character: 42; }"));
    // The progress bar stays hidden until an export really starts.
    FUi->sggPDF->hide();
    addActions({FUi->actPath, FUi->actPDFStart, FUi->actPDFCancel});
    FUi->sbtnPath->setDefaultAction(FUi->actPath);
    FUi->sbtnPath->setToolButtonStyle(Qt::ToolButtonTextOnly);
    FUi->actPath->setIconText(QStringLiteral("...")); // the icon text would drop the dots
    LangBindAction(*FUi->sbbtnStart, *FUi->actPDFStart);
    LangBindAction(*FUi->sbbtnCancel, *FUi->actPDFCancel);
    connect(FUi->actPath, &QAction::triggered, this, &TfPDFExport::actPathExecute);
    connect(FUi->actPDFStart, &QAction::triggered, this, &TfPDFExport::actPDFStartExecute);
    connect(FUi->actPDFCancel, &QAction::triggered, this, &QDialog::reject);
    if (!FContext.sLang.isEmpty() && QFileInfo(FContext.sLangFile).isFile()) {
        LangApplyToForm(this, FContext.sLangFile, false);
    }
    setWindowTitle(FContext.sLang == QStringLiteral("DE") ? QStringLiteral("ZENTA Geheimfach - Export in PDF")
                                                          : QStringLiteral("ZENTA Secret Locker - Export into PDF"));
    // Tells showEvent that the settings are still to be loaded; FormActivate clears it.
    bStart = true;
}

// Clears a password that was typed but not used, for instance when the window was cancelled.
TfPDFExport::~TfPDFExport()
{
    FUi->sedtMPW->clear();
}

QString TfPDFExport::_Msg(const char* key) const
{
    return LangGetMessage(QString::fromLatin1(key), FContext.sLangFile);
}

void TfPDFExport::_Report(const QString& routine, const std::exception& failure) const
{
    MsgErrorReport(routine, _Msg("MsgErrorGeneral") + kCRLF + QString::fromUtf8(failure.what()));
}

QString TfPDFExport::CreatorName() const
{
    return FContext.sLang == QStringLiteral("DE") ? QStringLiteral("ZENTA Geheimfach")
                                                  : QStringLiteral("ZENTA Secret Locker");
}

// A window can be shown more than once, so bStart keeps a later showing from overwriting what the
// user has entered.
void TfPDFExport::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (bStart) {
        FormActivate();
    }
}

void TfPDFExport::FormActivate()
{
    {
        // Refilling the list changes the current index; the block keeps that from sending signals.
        const QSignalBlocker block(FUi->scbFormat);
        FUi->scbFormat->clear();
        FUi->scbFormat->addItems(PDFPageSizeNames());
        FUi->scbFormat->setCurrentIndex(kPDFPageSizeA4);
    }
    // This query object belongs to the data module and is used again by _StoreSettings, so it is
    // closed on success and on failure.
    TVDBQuery& query = FDM.qryTmp;
    try {
        TdmPaWo::OpenSQL(query, QStringLiteral("SELECT OP_PDFPath, OP_PDFFormat, OP_PDFLandscape, OP_PDFOpen FROM "
                                               "Options WHERE OP_User = ") +
                                    cf_QuotedStr(FContext.sUserName));
        const std::int64_t rows = query.RecordCount();
        // Exactly one row must belong to the user; none or several are reported with the number
        // found, and the defaults stay.
        if (rows == 1) {
            query.First();
            const TVDBField& path = query.FieldByName("OP_PDFPath");
            FUi->sedtPath->setText(path.IsNull() ? QString() : QString::fromStdString(path.AsString()));
            // Before the first export the columns are empty: A4 and the window's own settings.
            const TVDBField& format = query.FieldByName("OP_PDFFormat");
            if (!format.IsNull()) {
                const int index = format.AsInteger();
                // A stored index outside the list falls back to the first entry: -1 gives 0, and
                // so does kPDFPageSizeCount.
                FUi->scbFormat->setCurrentIndex(index < 0 || index >= kPDFPageSizeCount ? 0 : index);
            }
            const TVDBField& landscape = query.FieldByName("OP_PDFLandscape");
            if (!landscape.IsNull()) {
                FUi->sckbLandscape->setChecked(landscape.AsBoolean());
            }
            const TVDBField& open = query.FieldByName("OP_PDFOpen");
            if (!open.IsNull()) {
                FUi->sckbOpenPDF->setChecked(open.AsBoolean());
            }
        } else {
            MsgErrorReport(QStringLiteral("TfPDFExport.FormActivate"),
                           _Msg("MsgLoginUser1") + u' ' + QString::number(rows) + u' ' + _Msg("MsgLoginUser2") +
                               FContext.sUserName + _Msg("MsgLoginUser5"));
        }
        query.Close();
    } catch (const std::exception& e) {
        query.Close();
        _Report(QStringLiteral("TfPDFExport.FormActivate"), e);
    }
    FUi->sedtMPW->setFocus();
    bStart = false;
}

void TfPDFExport::actPathExecute()
{
    QFileDialog dialog(this, windowTitle(), FUi->sedtPath->text(), QStringLiteral("PDF (*.PDF *.pdf)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("PDF"));
    const QFileInfo typed(FUi->sedtPath->text());
    // With a path already entered the dialog starts in its folder with its file name selected.
    if (!FUi->sedtPath->text().isEmpty()) {
        dialog.setDirectory(typed.absolutePath());
        dialog.selectFile(typed.fileName());
    }
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        FUi->sedtPath->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
    }
}

// Returns true when the typed password fits exactly one login row of the user. A failing user
// lookup may throw, which the caller handles.
bool TfPDFExport::_CheckMPW(const TSecureText& typed) const
{
    // Nothing but blanks and control characters counts as empty (no copy of the typed text is made).
    bool blank = true;
    for (const std::uint8_t byte : typed.Bytes()) {
        // One byte above 0x20 is enough to make the text count as filled. Bytes of non-ASCII
        // characters in UTF-8 are above it too.
        blank = blank && byte <= 0x20;
    }
    if (blank) {
        return false;
    }
    int matches = 0;
    for (const TLoginRow& row : FDM.FindUser(FContext.sUserName)) {
        matches += cf_CheckMPW(row.sMPW, typed) ? 1 : 0;
    }
    // No match refuses the export, and so do two matching rows, since the user would then not be
    // unique.
    return matches == 1;
}

// Builds the table in the order of the context's keys, with the secrets decoded to readable text,
// so the result needs the same care as the passwords themselves.
std::unique_ptr<TPDFTable> TfPDFExport::_DoRecordsToTempGrid() const
{
    auto table = std::make_unique<TPDFTable>(TPDFRow{_Msg("MsgExportPDFCol1"), _Msg("MsgExportPDFCol2"),
                                                     _Msg("MsgExportPDFCol3"), _Msg("MsgExportPDFCol4")});
    // Without records the table holds just its headings and is still exported.
    if (FContext.records == nullptr) {
        return table;
    }
    const TPrintRecords& records = *FContext.records;
    for (const QString& key : FContext.keys) {
        const int row = records.Find(key);
        if (row < 0) {
            MsgErrorReport(QStringLiteral("TfPDFExport._DoRecordsToTempGrid"), _Msg("MsgErrorExportPDF") + kCRLF + key);
            // A key that is no longer found is reported and left out; the other records are still
            // exported.
            continue;
        }
        const auto text = [&records, row](const char* field) { return records.Text(row, QString::fromLatin1(field)); };
        QString secret;
        // Records with this flag carry three codes instead of one password; they share one column,
        // as in "1234 | 5678 | 9012".
        if (records.Boolean(row, QStringLiteral("PW_CP"))) {
            secret = cf_Decode64(text("PW_PIN")) + QStringLiteral(" | ") + cf_Decode64(text("PW_PUK")) +
                     QStringLiteral(" | ") + cf_Decode64(text("PW_PUK2"));
        } else {
            secret = cf_Decode64(text("PW_PW"));
        }
        table->AddRow({text("PW_Desc"), text("PW_Username"), secret, text("PW_URL1")});
        WipeString(secret);
    }
    return table;
}

void TfPDFExport::_Advance()
{
    FUi->sggPDF->setValue(FUi->sggPDF->value() + 1);
}

// Remembers the settings for the next export. A failure is reported but not passed on, because the
// PDF has already been written by then.
void TfPDFExport::_StoreSettings()
{
    try {
        // The values go into a single arg call, which replaces all the markers in one pass. With
        // chained calls, a "%2" inside the path would be taken for a marker.
        TdmPaWo::ExecSQL(FDM.qryTmp,
                         QStringLiteral("UPDATE Options SET OP_PDFPath = %1, OP_PDFFormat = %2, OP_PDFCreated = %3, "
                                        "OP_PDFLandscape = %4, OP_PDFOpen = %5 WHERE OP_User = %6")
                             .arg(cf_QuotedStr(FUi->sedtPath->text()), QString::number(FUi->scbFormat->currentIndex()),
                                  SQLDateTime(QDateTime::currentDateTime()), Bool(FUi->sckbLandscape->isChecked()),
                                  Bool(FUi->sckbOpenPDF->isChecked()), cf_QuotedStr(FContext.sUserName)));
    } catch (const std::exception& e) {
        _Report(QStringLiteral("TfPDFExport.actPDFStartExecute"), e);
    }
    FDM.qryTmp.Close();
}

void TfPDFExport::actPDFStartExecute()
{
    // Read once at the start, so that writing, the check for the file and opening it all use the
    // same path.
    const QString target = FUi->sedtPath->text().trimmed();
    {
        // The enclosing block limits the password's life: it is destroyed before the settings are
        // stored and any viewer is started.
        const TSecureText password = TSecureText::TakeFromEdit(*FUi->sedtMPW);
        try {
            // A wrong password ends the attempt before any record is decoded, and the window stays
            // open.
            if (!_CheckMPW(password)) {
                MsgErrorBox(_Msg("MsgErrorPWNotYours"));
                return;
            }
        } catch (const std::exception& e) {
            _Report(QStringLiteral("TfPDFExport.actPDFStartExecute"), e);
            return;
        }
        FUi->sggPDF->setValue(0);
        FUi->sggPDF->show();
        // Declared outside the try block so that the handler can still reach the readable PDF
        // bytes and wipe them.
        QByteArray plain;
        try {
            // Lives until the try block is left, so it is already destroyed when the handler shows
            // its message.
            const TBusyCursor busy;
            // A file an earlier release may have left behind.
            QFile::remove(FContext.sPath + QString::fromLatin1(kIntermediateFile));
            const std::unique_ptr<TPDFTable> table = _DoRecordsToTempGrid();
            _Advance();
            plain = table->Render(PDFPageSize(FUi->scbFormat->currentIndex()), FUi->sckbLandscape->isChecked());
            _Advance();
            // The PDF is protected with the master password just checked, and the readable version
            // is handed over in memory.
            PDFEncryptToFile(plain, password, TPDFInfo{FContext.sUserName, CreatorName()}, target);
            PDFWipeBytes(plain);
            _Advance();
        } catch (const std::exception& e) {
            PDFWipeBytes(plain);
            FUi->sggPDF->hide();
            _Report(QStringLiteral("TfPDFExport.actPDFStartExecute"), e);
            return;
        }
    }
    _StoreSettings();
    FUi->sggPDF->setValue(FUi->sggPDF->maximum());
    // Lets the full progress bar be painted before the message box appears.
    QApplication::processEvents();
    MsgInfoBox(_Msg("MsgReady"));
    // The conditions are checked from left to right, so the system is asked to open the file only
    // if that is wanted and the file exists. A failure to open it gives a message, but the export
    // still counts as done.
    if (FUi->sckbOpenPDF->isChecked() && QFileInfo(target).isFile() && !PlatShellOpen(target)) {
        MsgErrorBox(_Msg("MsgErrorGeneral"));
    }
    accept();
}
