// Entry of the program.
#include <QApplication>

#include "app/uEntry.h"
#include "app/uLoginStep.h"
#include "app/uVaultModule.h"
#include "ui/main/frmMainPW.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TEntryParts parts;
    parts.createVault = CreateVaultModule;
    parts.login = RunLoginStep;
    parts.createMain = [](IVaultModule& vault, const QString& key) -> std::unique_ptr<QWidget> {
        auto main = std::make_unique<TfMainPW>(vault);
        main->sUser = key;
        return main;
    };
    return RunEntry(parts);
}
