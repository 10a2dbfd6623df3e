// Keeping a chosen skin.
#include "update/uSkinCommand.h"

#include <exception>

#include "app/dmPaWo.h"
#include "app/uSettings.h"
#include "common/commonFunc.h"
#include "common/commonLang.h"
#include "common/uMessages.h"
#include "update/frmSkinSelect.h"

namespace {

// Stores the chosen skin in two places that fail independently of each other. StoreSkinChoice
// updates the user's Options row first and the settings file second, each in its own try block.
// Report turns an exception from either into a message, with the general error text on one line
// and the exception's text below it.
void Report(const char* routine, const QString& sLangFile, const std::exception& e)
{
    MsgErrorReport(QString::fromLatin1(routine), LangGetMessage(QStringLiteral("MsgErrorGeneral"), sLangFile) +
                                                     QStringLiteral("\r\n") + QString::fromUtf8(e.what()));
}

} // namespace

void StoreSkinChoice(TdmPaWo* dm,
                     const QString& sUser,
                     const QString& sPath,
                     const QString& sLangFile,
                     const TSkinChoice& choice)
{
    if (dm != nullptr) {
        try {
            // The values are joined into the SQL text, so each one has to pass through
            // cf_QuotedStr.
            TdmPaWo::ExecSQL(dm->qryOptions, QStringLiteral("UPDATE Options SET OP_Skin = ") + cf_QuotedStr(choice.skin) +
                                                 QStringLiteral(", OP_SkinDir = ") + cf_QuotedStr(choice.skinDir) +
                                                 QStringLiteral("\r\nWHERE OP_KEY = ") + cf_QuotedStr(sUser));
            dm->qryOptions.Close();
        } catch (const std::exception& e) {
            // An exception skips the Close above, so the query is closed here too, before the
            // message is shown.
            dm->qryOptions.Close();
            Report("fMainPW.actSkinExecute DB", sLangFile, e);
        }
    }
    try {
        WriteSkinSettings(sPath, choice.skin, choice.skinDir);
    } catch (const std::exception& e) {
        Report("TfMainPW.actSkinExecute Ini", sLangFile, e);
    }
}
