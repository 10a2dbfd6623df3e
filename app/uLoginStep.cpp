// The login step of the entry sequence.
#include "app/uLoginStep.h"

#include "app/uNotYet.h"
#include "app/uSettings.h"
#include "common/IniFile.h"
#include "common/uMessages.h"
#include "common/uPlatform.h"

QString RunLoginStep(IVaultModule& /*vault*/)
{
    TLoginSettings settings;
    try {
        settings = ReadLoginSettings(PlatProgramFolder());
    } catch (const EIniFileError& e) {
        MsgErrorReport(QStringLiteral("TfLogin._ReadOpt"), QString::fromStdString(e.what()));
    }
    ShowNotYetAvailable(settings.sLang, QStringLiteral("Die Anmeldung"), QStringLiteral("Logging in"));
    return {};
}
