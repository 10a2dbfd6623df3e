// Pictures of the print preview and the PDF export window over a vault of made-up entries.
#include <memory>

#include <QTemporaryDir>

#include "app/dmPaWo.h"
#include "app/uDataSetModel.h"
#include "common/uWindowRegistry.h"
#include "output/frmBrowser.h"
#include "output/frmPDFExport.h"
#include "app/uSampleVault.h"
#include "output/uOutputSample.h"
#include "output/uPrintList.h"
#include "output/uPrintRecords.h"

namespace {

// The demo user's entries, made on first use and kept for the run.
struct TOutputShotData
{
    // Members are destroyed in reverse order, so the folder is removed only after the records, the
    // model and the data module working on the vault inside it are gone. Keep it first, and keep
    // Records after Model and Model after DM.
    QTemporaryDir Folder;
    TdmPaWo DM;
    QString User;
    std::unique_ptr<TDataSetModel> Model;
    std::unique_ptr<TPrintRecords> Records;
    QStringList Keys;
};

// The language counts only on the call that builds the data: after a first call with german true,
// a later call with false still gets the German entries. The static keeps ownership of what is
// returned; null means the vault could not be opened.
TOutputShotData* ShotData(bool german)
{
    static std::unique_ptr<TOutputShotData> data;
    if (!data) {
        data = std::make_unique<TOutputShotData>();
        if (!SampleOpenNewVault(data->DM, data->Folder.path() + u'/')) {
            // Dropping the unfinished object makes the next call try again instead of returning
            // data without a model or records.
            data.reset();
            return nullptr;
        }
        data->User = OutputFillDemo(data->DM, german);
        TdmPaWo::OpenSQL(data->DM.qryPW, OutputSQLEntries(data->User) + QStringLiteral(" ORDER BY PW_Desc"));
        data->Model = std::make_unique<TDataSetModel>(data->DM.qryPW);
        data->Model->Refresh();
        data->Records = std::make_unique<TPrintRecords>(*data->Model, QStringLiteral("PW_KEY"));
        // The keys are taken in row order, so both windows list the entries by description, as the
        // query sorted them.
        for (int row = 0; row < data->Model->rowCount(); ++row) {
            data->Keys << data->Records->Text(row, QStringLiteral("PW_KEY"));
        }
    }
    return data.get();
}

} // namespace

ZENTA_REGISTER_WINDOW("fBrowser", [](const TWindowContext& c) -> std::unique_ptr<QWidget> {
    TOutputShotData* data = ShotData(c.sLang == u"DE");
    const QString templatePath = c.sPath + QString::fromLatin1(kPrintTemplateFile);
    const std::optional<QStringList> lines = PrintReadTemplate(templatePath);
    // No window is made when either the vault or the template is unavailable; the template is
    // tested here because it is dereferenced below.
    if (data == nullptr || !lines) {
        return nullptr;
    }
    const TPrintList list(TPrintKind::pkPasswords, c.sLangFile);
    const QString html = list.Document(*lines, data->Keys, *data->Records, QDateTime::currentDateTime());
    return std::make_unique<TfBrowser>(c.sLang, c.sLangFile, html, templatePath);
})
ZENTA_REGISTER_WINDOW("fPDFExport", [](const TWindowContext& c) -> std::unique_ptr<QWidget> {
    TOutputShotData* data = ShotData(c.sLang == u"DE");
    if (data == nullptr) {
        return nullptr;
    }
    TPDFExportContext context;
    context.sUser = data->User;
    context.sUserName = QStringLiteral("anna");
    context.sLang = c.sLang;
    context.sLangFile = c.sLangFile;
    context.sPath = c.sPath;
    context.keys = data->Keys;
    // Borrowed from ShotData's static object, which stays in place after this function returns, so
    // the window can go on using it.
    context.records = data->Records.get();
    return std::make_unique<TfPDFExport>(data->DM, context);
})
