// The record dialogs for pictures: one sample vault in a temporary folder, made on first use.
#include <memory>

#include <QDate>
#include <QTemporaryDir>

#include "app/dmPaWo.h"
#include "app/uSQLDate.h"
#include "app/uVault.h"
#include "common/commonFunc.h"
#include "common/commonLang.h"
#include "common/uWindowRegistry.h"
#include "ui/dialogs/frmCat.h"
#include "ui/dialogs/frmExport.h"
#include "ui/dialogs/frmImport.h"
#include "ui/dialogs/frmPW.h"
#include "ui/dialogs/frmRemember.h"

namespace {

// Owner of both sample rows: the same text goes into their OP_KEY and into sUser of each window
// context, so rows and windows name one user.
const QString kUser = QStringLiteral("SHOTUSER");

// A vault with one category and one ordinary entry whose reminder is due.
TdmPaWo& SampleVault()
{
    static QTemporaryDir dir;
    // Declared after dir, so at program end the data module is destroyed first and the temporary
    // folder is removed afterwards.
    static std::unique_ptr<TdmPaWo> dm;
    // The pointer is set before the vault opens, so this block runs once: if DB_Open fails, later
    // calls return the same module without sample rows and do not try again.
    if (!dm) {
        dm = std::make_unique<TdmPaWo>();
        // The file has to exist in the folder before DB_Open is given that folder.
        CreateVaultFile(dir.filePath(QString::fromLatin1(kVaultFileName)), VaultPasswordDefault());
        if (dm->DB_Open(dir.path() + u'/')) {
            TdmPaWo::ExecSQL(dm->qryTmp,
                             QStringLiteral("INSERT INTO Category (CA_KEY, CA_Name, CA_CP, OP_KEY) "
                                            "VALUES ('SHOTCAT', 'Bank', FALSE, ") +
                                 cf_QuotedStr(kUser) + QStringLiteral(")"));
            // The expiry date lies 10 days ahead and the reminder lead is 14 days, so the reminder
            // began 4 days ago and stays due whenever the pictures are made.
            TdmPaWo::ExecSQL(
                dm->qryTmp,
                QStringLiteral(
                    "INSERT INTO PW (PW_KEY, OP_KEY, CA_KEY, PW_Desc, PW_Username, PW_PW, PW_URL1, "
                    "PW_Mail1, PW_Expiration, PW_ExpirationDate, PW_RememberExpireDate, PW_CP) VALUES "
                    "('SHOTPW', ") +
                    cf_QuotedStr(kUser) + QStringLiteral(", 'SHOTCAT', 'Online banking', 'anna', ") +
                    cf_QuotedStr(cf_Encode64(QStringLiteral("sample"))) +
                    QStringLiteral(", 'https://example.org', 'anna@example.org', 1, ") +
                    SQLDateTime(QDateTime(QDate::currentDate().addDays(10), QTime(0, 0))) +
                    QStringLiteral(", 14, FALSE)"));
        }
    }
    return *dm;
}

// The callbacks and the master-password option keep the defaults of TPWContext, so nothing here
// reaches back to a main window.
TPWContext Entry(const TWindowContext& c, bool isNew)
{
    TPWContext entry;
    entry.sUser = kUser;
    entry.sUserName = QStringLiteral("anna");
    entry.sLang = c.sLang;
    entry.sLangFile = c.sLangFile;
    entry.bPWNew = isNew;
    entry.sPWKey = QStringLiteral("SHOTPW");
    // Pairs of shown text and category key: the first stands for all categories and has an empty
    // key, the second carries the key inserted by SampleVault.
    entry.slCat = {{LangGetMessage(QStringLiteral("MsgCatAll"), c.sLangFile), QString()},
                   {QStringLiteral("Bank"), QStringLiteral("SHOTCAT")}};
    return entry;
}

} // namespace

ZENTA_REGISTER_WINDOW("fCat", [](const TWindowContext& c) -> std::unique_ptr<QWidget> {
    return std::make_unique<TfCat>(
        SampleVault(), TCatContext{kUser, QStringLiteral("anna"), c.sLang, c.sLangFile, true, {}});
})
ZENTA_REGISTER_WINDOW("fPW", [](const TWindowContext& c) -> std::unique_ptr<QWidget> {
    return std::make_unique<TfPW>(SampleVault(), Entry(c, false));
})
ZENTA_REGISTER_WINDOW("fPW.New", [](const TWindowContext& c) -> std::unique_ptr<QWidget> {
    return std::make_unique<TfPW>(SampleVault(), Entry(c, true));
})
ZENTA_REGISTER_WINDOW("fRemember", [](const TWindowContext& c) -> std::unique_ptr<QWidget> {
    return std::make_unique<TfRemember>(SampleVault(), Entry(c, false), std::function<void()>());
})
ZENTA_REGISTER_WINDOW("fImport", [](const TWindowContext& c) -> std::unique_ptr<QWidget> {
    return std::make_unique<TfImport>(SampleVault(),
                                      TExchangeContext{kUser, QStringLiteral("anna"), c.sLang, c.sLangFile});
})
ZENTA_REGISTER_WINDOW("fExport", [](const TWindowContext& c) -> std::unique_ptr<QWidget> {
    return std::make_unique<TfExport>(SampleVault(),
                                      TExchangeContext{kUser, QStringLiteral("anna"), c.sLang, c.sLangFile});
})
