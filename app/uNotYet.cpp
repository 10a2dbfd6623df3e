// The notice shown where a window of a later release stands.
#include "app/uNotYet.h"

#include <QMessageBox>

#include "common/uMessages.h"
#include "common/uWindowRegistry.h"

namespace {

QString NoticeText(const QString& lang, const QString& whatDE, const QString& whatEN)
{
    if (lang == u"DE") {
        return whatDE + QStringLiteral(" ist in dieser Version noch nicht verfügbar.");
    }
    return whatEN + QStringLiteral(" is not yet available in this version.");
}

} // namespace

void ShowNotYetAvailable(const QString& lang, const QString& whatDE, const QString& whatEN)
{
    MsgInfoBox(NoticeText(lang, whatDE, whatEN));
}

// For screenshots: the notice of the login step.
ZENTA_REGISTER_WINDOW("NotYetAvailable", [](const TWindowContext& context) -> std::unique_ptr<QWidget> {
    TMsgBoxCall call;
    call.kind = TMsgKind::mkInfo;
    call.caption = GetProgramName();
    call.text = NoticeText(context.sLang, QStringLiteral("Die Anmeldung"), QStringLiteral("Logging in"));
    return MsgBuildBox(call);
})
