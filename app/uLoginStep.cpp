// The login step of the entry sequence.
#include "app/uLoginStep.h"

#include <stdexcept>

#include "app/dmPaWo.h"
#include "app/frmLogin.h"
#include "common/uPlatform.h"

QString RunLoginStep(IVaultModule& vault)
{
    auto* store = dynamic_cast<ILoginStore*>(&vault);
    if (store == nullptr) {
        throw std::logic_error("the vault module offers no login store");
    }
    TfLogin login(PlatProgramFolder(), *store);
    if (auto* module = dynamic_cast<TdmPaWo*>(&vault)) {
        module->sLangFile = login.sLangFile; // DB_Open reports in the login window's language
    }
    login.exec();
    return login.sKey;
}
