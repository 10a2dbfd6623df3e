// Entry sequence of the program: data module, login step, main window, message loop and the way out.
#pragma once

#include <functional>
#include <memory>

#include <QString>

class IVaultModule;
class QWidget;

// The parts that the entry sequence joins. Each is called once at most.
struct TEntryParts
{
    std::function<std::unique_ptr<IVaultModule>()> createVault;
    // The login window: returns the key of the logged-in or registered user, or an empty text.
    std::function<QString(IVaultModule& vault)> login;
    // Creates the main window with its sUser set to the key (as returned, untrimmed); not yet shown.
    std::function<std::unique_ptr<QWidget>(IVaultModule& vault, const QString& key)> createMain;
};

// Runs the session and returns the exit code, 0 on every path. A key that is blank after trimming counts
// as none: then no main window is made and the program ends at once.
int RunEntry(const TEntryParts& parts);

// Application title of the task bar; it does not follow the language.
inline constexpr const char* kApplicationTitle = "ZENTA Geheimfach";
