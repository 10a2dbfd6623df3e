// The seam between the session frame and the data module that holds the vault connection.
#include "app/uVaultModule.h"

#include "app/dmPaWo.h"

std::unique_ptr<IVaultModule> CreateVaultModule()
{
    return std::make_unique<TdmPaWo>();
}
