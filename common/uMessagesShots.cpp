// The message boxes as named windows for screenshots, with texts from the language file.
#include <QMessageBox>

#include "common/commonLang.h"
#include "common/uMessages.h"
#include "common/uWindowRegistry.h"

namespace {

// Builds one sample box of each message kind without showing it. The registrations run while the
// statics are made and store just the factories; a text is looked up later, when a window is
// created by name, in the language file of the context given then.
std::unique_ptr<QWidget> Box(TMsgKind kind, const QString& text)
{
    TMsgBoxCall call;
    call.kind = kind;
    call.caption = GetProgramName();
    call.text = text;
    return MsgBuildBox(call);
}

// A missing key or file gives an empty text, so the box is still built, but blank.
QString Msg(const char* key, const TWindowContext& c)
{
    return LangGetMessage(QLatin1String(key), c.sLangFile);
}

} // namespace

ZENTA_REGISTER_WINDOW("MsgInfoBox",
                      [](const TWindowContext& c) { return Box(TMsgKind::mkInfo, Msg("MsgReady", c)); })
ZENTA_REGISTER_WINDOW("MsgWarningBox", [](const TWindowContext& c) {
    return Box(TMsgKind::mkWarning, Msg("MsgPrintPrintPW3", c));
})
ZENTA_REGISTER_WINDOW("MsgErrorBox",
                      [](const TWindowContext& c) { return Box(TMsgKind::mkError, Msg("MsgErrorMPW", c)); })
ZENTA_REGISTER_WINDOW("MsgQuestionBox", [](const TWindowContext& c) {
    return Box(TMsgKind::mkQuestion, Msg("MsgQuestionDelEntry", c));
})
ZENTA_REGISTER_WINDOW("MsgErrorReport", [](const TWindowContext& c) {
    // MsgErrorReport would open the box at once, so its text is composed here by the same helper.
    return Box(TMsgKind::mkErrorReport,
               MsgErrorReportText(QStringLiteral("fMainPW.UpdateQuery"),
                                  Msg("MsgErrorGeneral", c) +
                                      QStringLiteral("\r\nTable PW not found - Native error: 30012")));
})
