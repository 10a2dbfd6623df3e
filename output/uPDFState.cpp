// The PDF state check.
#include "output/uPDFState.h"

#include <exception>

#include "app/dmPaWo.h"
#include "app/uSQLDate.h"
#include "common/commonFunc.h"
#include "common/commonLang.h"
#include "common/uMessages.h"
#include "output/uPrintRecords.h"

// Compares the time of the user's last PDF export with the last change of an entry and reports the
// result in one message box. The needed values are copied out of the Options row and the shared
// qryTmp is closed before a box opens, so the query is not held while the user reads. An
// unexpected row count or an empty path ends the check early, and an exception ends in the error
// report.
void PDFCheckState(TdmPaWo& dm, const QString& sUser, const QDateTime& dtPWLastChanged, const QString& sLangFile)
{
    const auto msg = [&sLangFile](const char* key) { return LangGetMessage(QString::fromLatin1(key), sLangFile); };
    const QString crlf = QStringLiteral("\r\n");
    TVDBQuery& query = dm.qryTmp;
    try {
        TdmPaWo::OpenSQL(query, QStringLiteral("SELECT OP_PDFPath, OP_PDFCreated FROM Options WHERE OP_KEY = ") +
                                    cf_QuotedStr(sUser));
        const std::int64_t rows = query.RecordCount();
        // No row and several rows are treated alike; the count becomes part of the message.
        if (rows != 1) {
            query.Close();
            MsgErrorBox(msg("MsgUserKey1") + u' ' + QString::number(rows) + u' ' + msg("MsgUserKey2") + sUser +
                        u' ' + msg("MsgUserKey3") + crlf + msg("MsgUserKey4"));
            return;
        }
        query.First();
        const TVDBField& pathField = query.FieldByName("OP_PDFPath");
        // A NULL path is read as empty and so counts as no export. The text is copied here because
        // pathField refers into the query, which is closed before the path is tested.
        const QString path = pathField.IsNull() ? QString() : QString::fromStdString(pathField.AsString());
        const QDateTime created = QDateTimeOf(query.FieldByName("OP_PDFCreated").AsDateTime());
        query.Close();
        if (path.trimmed().isEmpty()) {
            MsgInfoBox(msg("MsgCheckPDFState5"));
            return;
        }
        // Equal times count as current: an export at 10:00 covers a change at 10:00 but not one at
        // 10:01. With a valid last change, an export without a valid time is outdated.
        const bool current = !dtPWLastChanged.isValid() || (created.isValid() && created >= dtPWLastChanged);
        MsgInfoBox(msg("MsgCheckPDFState1") + u' ' + PrintDateTimeText(created) + crlf + msg("MsgCheckPDFState2") +
                   u' ' + PrintDateTimeText(dtPWLastChanged) + crlf + crlf +
                   msg(current ? "MsgCheckPDFState3" : "MsgCheckPDFState4"));
    } catch (const std::exception& e) {
        // Also reached when opening or reading failed halfway, so qryTmp is closed on this path
        // too.
        query.Close();
        MsgErrorReport(QStringLiteral("TfMainPW.actCheckPDFStateExecute"),
                       msg("MsgErrorGeneral") + crlf + QString::fromUtf8(e.what()));
    }
}
