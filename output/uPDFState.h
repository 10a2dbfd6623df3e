// The PDF state check: whether the last PDF export is older than the last change of an entry.
#pragma once

#include <QDateTime>
#include <QString>

class TdmPaWo;

// Reads OP_PDFPath and OP_PDFCreated of the Options row whose OP_KEY is sUser (on qryTmp) and shows the
// answer in a message box: an error box when there is not exactly one row, "MsgCheckPDFState5" without
// an export, else the export's time, the last change and whether the export is current (at or after the
// last change; an invalid last change counts as none). A failing statement gives the error report
// "TfMainPW.actCheckPDFStateExecute". UI thread only.
void PDFCheckState(TdmPaWo& dm, const QString& sUser, const QDateTime& dtPWLastChanged, const QString& sLangFile);
