// The seam between the session frame and the data module that holds the vault connection.
#include "app/uVaultModule.h"

#include "common/uMessages.h"

namespace {

// Stands in for the data module until the vault module exists: it never opens anything.
class TVaultUnavailable : public IVaultModule
{
public:
    bool DB_Open(const QString& /*folder*/) override
    {
        MsgErrorReport(QStringLiteral("dmPaWo.DB_Open"),
                       QStringLiteral("Der Datentresor ist in dieser Version noch nicht verfügbar.\r\n"
                                      "The vault is not yet available in this version."));
        return false;
    }
    bool DB_Close() override { return true; }
    [[nodiscard]] bool IsOpen() const override { return false; }
};

} // namespace

std::unique_ptr<IVaultModule> CreateVaultModule()
{
    return std::make_unique<TVaultUnavailable>();
}
