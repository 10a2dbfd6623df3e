// The login step of the entry sequence: reads the login settings and asks for the user's key.
#pragma once

#include <QString>

class IVaultModule;

// Shows the login window over the vault module (which must also be the login store: the data module) and
// returns the key of the logged-in or newly registered user, or an empty text.
[[nodiscard]] QString RunLoginStep(IVaultModule& vault);
