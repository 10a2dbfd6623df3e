// The seam between the session frame and the data module that holds the vault connection.
#pragma once

#include <memory>

#include <QString>

// Opens and closes the one vault connection. Both report their own failures to the user (error report)
// and return false; neither throws.
class IVaultModule
{
public:
    virtual ~IVaultModule() = default;
    // Opens the vault file of the folder; true when it is open.
    virtual bool DB_Open(const QString& folder) = 0;
    // Closes the queries and the connection and forgets the vault password.
    virtual bool DB_Close() = 0;
    [[nodiscard]] virtual bool IsOpen() const = 0;
};

// The program's data module (TdmPaWo), not yet open.
[[nodiscard]] std::unique_ptr<IVaultModule> CreateVaultModule();
