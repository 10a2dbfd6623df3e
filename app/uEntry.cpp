// Entry sequence of the program: data module, login step, main window, message loop and the way out.
#include "app/uEntry.h"

#include <QApplication>
#include <QWidget>

#include "app/uVaultModule.h"

int RunEntry(const TEntryParts& parts)
{
    QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
    std::unique_ptr<IVaultModule> vault = parts.createVault();
    const QString key = parts.login(*vault);
    if (key.trimmed().isEmpty()) {
        return 0;
    }
    std::unique_ptr<QWidget> main = parts.createMain(*vault, key);
    main->setAttribute(Qt::WA_DeleteOnClose, false);
    main->show();
    QApplication::exec();
    return 0;
}
