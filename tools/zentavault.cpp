// zentavault: writes the empty vault ZentaQVB.vdb that is delivered with the program.
//   zentavault <file>   (password: ZENTAVAULT_PASSWORD, cf_Encode64 text, else the build's default)
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>

#include <QFile>
#include <QString>

#include "app/uVault.h"
#include "common/SecureText.h"

// Builds the vault under a temporary name beside the target and renames it into place only after
// CreateVaultFile has returned, so a failed build leaves an existing target untouched. The
// password text is wiped on success and in the exception handler. Exit code 2 means wrong usage, 1
// a failed write.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: zentavault <file>\n"
                     "Writes an empty vault (tables PW, Category, Options) to <file>, replacing it.\n"
                     "The password is ZENTAVAULT_PASSWORD (cf_Encode64 text), else the build's default.\n";
        return 2;
    }
    QString encoded = VaultPasswordDefault();
    if (char* env = std::getenv("ZENTAVAULT_PASSWORD"); env != nullptr) {
        encoded = QString::fromLatin1(env);
        // The QString already holds its own copy, so the bytes in the environment can be zeroed
        // before the variable is removed.
        std::memset(env, 0, std::strlen(env));
        ::unsetenv("ZENTAVAULT_PASSWORD");
    }
    const QString file = QFile::decodeName(argv[1]);
    const QString temporary = file + QStringLiteral(".tmp");
    try {
        QFile::remove(temporary);
        CreateVaultFile(temporary, encoded);
        WipeString(encoded);
        // QFile::rename does not overwrite an existing file, so the old target has to go first.
        QFile::remove(file);
        if (!QFile::rename(temporary, file)) {
            std::cerr << "zentavault: cannot write " << argv[1] << '\n';
            return 1;
        }
    } catch (const std::exception& e) {
        WipeString(encoded);
        QFile::remove(temporary);
        std::cerr << "zentavault: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
