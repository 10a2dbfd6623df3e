// The import window.
#include "ui/dialogs/frmImport.h"

#include <exception>

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "app/dmPaWo.h"
#include "app/uExchangeCsv.h"
#include "app/uExchangeError.h"
#include "app/uKeePassXml.h"
#include "app/uVaultExchange.h"
#include "ui/dialogs/uDialogParts.h"

namespace {

// Turns a chosen file into a list of entries, shows it and stores that same list on request.
// LoadFile picks the format from the file name and calls _Preview, which parses the file into
// FEntries, asks TVaultExchange about new categories and fills the grid. actImportOKExecute passes
// FEntries on without reading the file again, so a file changed on disk after the preview has no
// effect. The Import action is enabled only by a preview that ended without error and found at
// least one entry.
const QString kCRLF = QStringLiteral("\r\n");

} // namespace

TfImport::TfImport(TdmPaWo& dm, TExchangeContext context, QWidget* parent)
    : QDialog(parent), FDM(dm), FContext(std::move(context))
{
    setObjectName(QStringLiteral("fImport"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setWindowTitle(QStringLiteral("_Einträge importieren"));
    resize(720, 460);

    actImportFile = DlgAction(this, "actImportFile", QStringLiteral("_Datei wählen..."));
    actImportOK = DlgAction(this, "actImportOK", QStringLiteral("_Importieren"));
    actImportCancel =
        DlgAction(this, "actImportCancel", QStringLiteral("_Abbrechen"), QKeySequence(Qt::Key_Escape));

    sedtFile = new QLineEdit(this);
    sedtFile->setObjectName(QStringLiteral("sedtFile"));
    sedtFile->setReadOnly(true);
    auto* fileLabel = new QLabel(QStringLiteral("_Datei:"), this);
    fileLabel->setObjectName(QStringLiteral("slblFile"));
    fileLabel->setBuddy(sedtFile);
    srbCSV = new QRadioButton(QStringLiteral("_CSV-Datei"), this);
    srbCSV->setObjectName(QStringLiteral("srbCSV"));
    srbCSV->setChecked(true);
    srbXML = new QRadioButton(QStringLiteral("_KeePass-XML-Export (unverschlüsselt)"), this);
    srbXML->setObjectName(QStringLiteral("srbXML"));

    FModel = new QStandardItemModel(0, 4, this);
    sgrdPreview = new QTableView(this);
    sgrdPreview->setObjectName(QStringLiteral("sgrdPreview"));
    sgrdPreview->setModel(FModel);
    sgrdPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgrdPreview->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgrdPreview->horizontalHeader()->setStretchLastSection(true);
    sgrdPreview->verticalHeader()->hide();
    slblPreview = new QLabel(this);
    slblPreview->setObjectName(QStringLiteral("slblPreview"));
    slblPreview->setWordWrap(true);
    slblPreview->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* top = new QGridLayout;
    top->addWidget(fileLabel, 0, 0);
    top->addWidget(sedtFile, 0, 1);
    top->addWidget(DlgButton(this, "sbbtnFile", *actImportFile), 0, 2);
    top->addWidget(srbCSV, 1, 1);
    top->addWidget(srbXML, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(DlgButton(this, "sbbtnOK", *actImportOK));
    buttons->addWidget(DlgButton(this, "sbbtnCancel", *actImportCancel));
    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(sgrdPreview, 1);
    main->addWidget(slblPreview);
    main->addLayout(buttons);

    connect(actImportFile, &QAction::triggered, this, &TfImport::actImportFileExecute);
    connect(actImportOK, &QAction::triggered, this, &TfImport::actImportOKExecute);
    connect(actImportCancel, &QAction::triggered, this, &QDialog::reject);
    // Another format reads the chosen file again.
    connect(srbXML, &QRadioButton::toggled, this, [this] {
        // The two radio buttons share a parent and exclude each other, so a switch in either
        // direction toggles srbXML once and one connection is enough. Before a file is chosen
        // there is nothing to read.
        if (!sedtFile->text().isEmpty()) {
            _Preview();
        }
    });

    if (!FContext.sLangFile.isEmpty() && QFileInfo(FContext.sLangFile).isFile()) {
        LangApplyToForm(this, FContext.sLangFile, false);
        setWindowTitle(DlgTitlePrefix(FContext.sLang) +
                       LangGetMessage(QStringLiteral("MsgVaultImportTitle"), FContext.sLangFile));
    }
    // The four headers must keep the order in which _Preview builds a row: category, description,
    // user name, URL. They are set outside the block above, so the grid gets them with or without
    // a language file.
    FModel->setHorizontalHeaderLabels(
        {LangGetMessage(QStringLiteral("MsgVaultImportColCat"), FContext.sLangFile),
         LangGetMessage(QStringLiteral("MsgExportPDFCol1"), FContext.sLangFile),
         LangGetMessage(QStringLiteral("MsgExportPDFCol2"), FContext.sLangFile),
         LangGetMessage(QStringLiteral("MsgExportPDFCol4"), FContext.sLangFile)});
    actImportOK->setEnabled(false);
}

TfImport::~TfImport() = default;

void TfImport::actImportFileExecute()
{
    const QString file = QFileDialog::getOpenFileName(
        this, QString(), QString(), QStringLiteral("CSV (*.csv *.txt);;KeePass XML (*.xml);;* (*)"));
    // A cancelled dialog returns an empty name; the earlier file and its preview then stay.
    if (!file.isEmpty()) {
        LoadFile(file);
    }
}

// The ending decides without regard to case: "Export.XML" selects KeePass XML, while "list.txt" or
// a name without an ending selects CSV. The user can still switch the format afterwards, which
// reads the file again.
void TfImport::LoadFile(const QString& fileName)
{
    sedtFile->setText(fileName);
    const bool xml = fileName.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive);
    {
        // The file name is already set, so a toggled signal would run _Preview from the connected
        // lambda, and the call below would read the file a second time. The block ends before that
        // call.
        const QSignalBlocker block(srbXML);
        (xml ? srbXML : srbCSV)->setChecked(true);
    }
    _Preview();
}

// Starts by dropping the previous result and disabling Import, so that entries of an earlier file
// cannot be imported under the name of a file that fails to load.
void TfImport::_Preview()
{
    FEntries.clear();
    FModel->removeRows(0, FModel->rowCount());
    actImportOK->setEnabled(false);
    const QString fileName = sedtFile->text();
    try {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            // Thrown so that an unreadable file takes the same way to the preview label as a file
            // with faulty content.
            throw EExchangeError((fileName + QStringLiteral(": ") + file.errorString()).toStdString());
        }
        QByteArray bytes = file.readAll();
        try {
            FEntries = srbXML->isChecked() ? KeePassXmlToEntries(bytes) : EntriesFromCsv(bytes);
        } catch (const std::exception&) {
            // The buffer holds the file's secrets in clear. It is overwritten on a parse error
            // too, before the exception goes on to the outer handler.
            bytes.fill('\0');
            throw;
        }
        bytes.fill('\0');
        TVaultExchange exchange(FDM, FContext.sUser, FContext.sUserName);
        const QStringList made = exchange.NewCategories(FEntries);
        for (const TExchangeEntry& e : FEntries) {
            QList<QStandardItem*> row;
            // simplified() turns line breaks and runs of blanks into single blanks, so each entry
            // fits one grid line: "My", a line break and "bank" show as "My bank". FEntries keeps
            // the text unchanged for the import.
            for (const QString& text : {e.sCategory, e.record.sDesc, e.record.sUserName, e.record.sURL}) {
                row.append(new QStandardItem(text.simplified())); // the model owns its items
            }
            FModel->appendRow(row);
        }
        QString text = LangGetMessage(QStringLiteral("MsgVaultImportEntries"), FContext.sLangFile) +
                       QStringLiteral(" ") + QString::number(FEntries.size());
        if (!made.isEmpty()) {
            text += kCRLF + LangGetMessage(QStringLiteral("MsgVaultImportNewCats"), FContext.sLangFile) +
                    QStringLiteral(" ") + made.join(QStringLiteral(", "));
        }
        slblPreview->setText(text);
        // A readable file without entries shows a count of 0 and leaves Import disabled.
        actImportOK->setEnabled(!FEntries.empty());
    } catch (const std::exception& e) {
        // The fault may come after parsing, for example from NewCategories, when FEntries is
        // already filled. Both lists are emptied again; Import is still off from the top of the
        // method.
        FEntries.clear();
        FModel->removeRows(0, FModel->rowCount());
        slblPreview->setText(LangGetMessage(QStringLiteral("MsgVaultImportError"), FContext.sLangFile) +
                             kCRLF + QString::fromUtf8(e.what()));
    }
}

// Counts grid rows, not FEntries: a successful import empties FEntries while the rows stay. After
// a failed preview the result is 0.
int TfImport::PreviewCount() const
{
    return FModel->rowCount();
}

// Holds either the entry count with any new categories or, after a fault, the error message.
QString TfImport::PreviewText() const
{
    return slblPreview->text();
}

void TfImport::actImportOKExecute()
{
    // Covers a direct call without a usable preview as well as a second call after a successful
    // import.
    if (FEntries.empty()) {
        return;
    }
    try {
        TVaultExchange exchange(FDM, FContext.sUser, FContext.sUserName);
        const TImportResult result = exchange.Import(FEntries);
        // Emptied as soon as Import has returned, so the same entries cannot be stored twice from
        // this window.
        FEntries.clear();
        bRefresh = true;
        MsgInfoBox(LangGetMessage(QStringLiteral("MsgVaultImportDone"), FContext.sLangFile) +
                   QStringLiteral(" ") + QString::number(result.iEntries));
        accept();
    } catch (const std::exception& e) {
        // After a failure FEntries is still filled and bRefresh is not set by this call. The
        // window stays open, so the import can be tried again.
        MsgErrorBox(LangGetMessage(QStringLiteral("MsgVaultImportError"), FContext.sLangFile) + kCRLF +
                    QString::fromUtf8(e.what()));
    }
}
