// The delivered empty vault in a temporary folder, opened through the data module: the tables PW,
// Category and Options of the earlier release, without the columns of update 200 and without DBUpdate.
#pragma once

#include <QFile>
#include <QString>

#include "app/dmPaWo.h"
#include "app/uVault.h"

// Creates <folder>/ZentaQVB.vdb when it is missing and opens it with DB_Open.
inline void OpenOlderVault(TdmPaWo& dm, const QString& folder)
{
    const QString file = folder + QString::fromLatin1(kVaultFileName);
    if (!QFile::exists(file)) {
        CreateVaultFile(file, VaultPasswordDefault());
    }
    if (!dm.DB_Open(folder)) {
        throw std::runtime_error("the test vault does not open");
    }
}
