// The login step of the entry sequence: reads the login settings and asks for the user's key.
#pragma once

#include <QString>

class IVaultModule;

// Returns the key of the logged-in or newly registered user, or an empty text. Until the login window is
// built it tells the user that logging in is not yet available and returns an empty text.
[[nodiscard]] QString RunLoginStep(IVaultModule& vault);
