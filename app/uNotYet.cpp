// The notice shown where a window of a later release stands.
#include "app/uNotYet.h"

#include "common/uMessages.h"

void ShowNotYetAvailable(const QString& lang, const QString& whatDE, const QString& whatEN)
{
    if (lang == u"DE") {
        MsgInfoBox(whatDE + QStringLiteral(" ist in dieser Version noch nicht verfügbar."));
    } else {
        MsgInfoBox(whatEN + QStringLiteral(" is not yet available in this version."));
    }
}
