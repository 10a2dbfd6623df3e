// The database version update: which releases a vault lacks, and the progress window that applies them.
#pragma once

#include <QString>
#include <QStringList>

#include "app/frmUpdate.h"

class TdmPaWo;

// The release of the vault this program expects, and every release that has an update routine, ascending.
inline constexpr int kDBVersion = 200;
inline constexpr int kDBReleases[] = {200};

// The version check of the main window's first activation: creates DBUpdate when the vault has none and
// gives the releases to run, as decimal texts in ascending order (none when the vault is current). Every
// failure is reported with "TfMainQVB._CheckDBVersion" and yields no release. Runs on qryTmp2.
[[nodiscard]] QStringList DBReleasesToRun(TdmPaWo& dm);

// The backup beside the vault that an update of a release writes before its first statement:
// "ZentaQVB.vdb" -> "ZentaQVB.vdb.200.bak".
[[nodiscard]] QString DBBackupFile(const QString& vaultFile, int release);

// Runs the releases of slRel 500 ms after it is shown, records each run in DBUpdate and closes itself
// 2 seconds after the last one. Texts follow the session's language: the check runs before the main
// window reads its settings, so the language is empty there and the built-in texts stay. dm is not owned.
class TfUpdateQVB : public TfUpdate
{
    Q_OBJECT

public:
    TfUpdateQVB(TdmPaWo& dm,
                const QString& sPath,
                const QString& sLang,
                const QString& sLangFile,
                QWidget* parent = nullptr);

    QStringList slRel;
    // Runs every release now, without the timer (the timer calls it 500 ms after the window is shown).
    void DoUpdate() override;

private:
    void _Do200();
    // The changes of release 200; appends "CR LF <n>: <message>" to failures when a statement fails.
    void _Do200_1(QString& failures);
    // Copies the vault file to its backup; false (reported) when that fails, and the release is not run.
    [[nodiscard]] bool _Backup(int release);
    [[nodiscard]] QString _Msg(const char* key) const;

    TdmPaWo& FDM;
    QString sPath;
    QString sLangFile;
};
