// The database version update.
#include "app/frmUpdateQVB.h"

#include <exception>

#include <QFileInfo>
#include <QProgressBar>
#include <QTimer>

#include "app/dmPaWo.h"
#include "app/uSQLDate.h"
#include "app/uSettings.h"
#include "common/BusyCursor.h"
#include "common/IniFile.h"
#include "common/commonFunc.h"
#include "common/commonLang.h"
#include "common/uMessages.h"
#include "common/uWindowRegistry.h"
#include "ui_frmUpdate.h"

namespace {

const QString kCRLF = QStringLiteral("\r\n");
constexpr int kCloseDelayMs = 2000;
// A path is user text: a wide column, with the length in characters.
constexpr const char* kDo200PDFPathColumn = "OP_PDFPath WideString(255)";

QString What(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

void Advance(QProgressBar& gauge)
{
    gauge.setValue(gauge.value() + 1);
}

} // namespace

QStringList DBReleasesToRun(TdmPaWo& dm)
{
    const QString routine = QStringLiteral("TfMainQVB._CheckDBVersion");
    dm.qryTmp2.Close();
    try {
        if (!dm.dbPW.TableExists("DBUpdate")) {
            TdmPaWo::ExecSQL(dm.qryTmp2,
                             QStringLiteral("CREATE TABLE DBUpdate ([DU_Release] Integer NOT NULL,\r\n"
                                            "[DU_StartDate] DateTime, [DU_EndDate] DateTime,\r\n"
                                            "[DU_Success] Boolean, [DU_Memo] Memo,\r\n"
                                            "PRIMARY KEY [IDX_PRIMARY] (DU_Release DESC))"));
        }
    } catch (const std::exception& e) {
        MsgErrorReport(routine, QStringLiteral("Error on create \"DBUpdate\"-Table:") + kCRLF + What(e));
    }
    QStringList releases;
    try {
        TdmPaWo::OpenSQL(dm.qryTmp2, QStringLiteral("SELECT * FROM DBUpdate\r\nORDER BY DU_Release DESC"));
        int first = 0; // index in kDBReleases of the first release to run
        if (dm.qryTmp2.RecordCount() > 0) {
            dm.qryTmp2.First();
            const int found = dm.qryTmp2.FieldByName("DU_Release").AsInteger();
            dm.qryTmp2.Close();
            if (found >= kDBVersion) {
                return {};
            }
            first = -1;
            for (int i = 0; i < static_cast<int>(std::size(kDBReleases)); ++i) {
                if (kDBReleases[i] == found) {
                    first = i + 1;
                }
            }
            if (first < 0) {
                MsgErrorReport(routine, QStringLiteral("Error on checking DB-Update:") + kCRLF +
                                            QStringLiteral("Found: ") + QString::number(found) + kCRLF +
                                            QStringLiteral("actual: ") + QString::number(kDBVersion));
                return {};
            }
        }
        dm.qryTmp2.Close();
        for (int i = first; i < static_cast<int>(std::size(kDBReleases)); ++i) {
            releases << QString::number(kDBReleases[i]);
        }
    } catch (const std::exception& e) {
        dm.qryTmp2.Close();
        MsgErrorReport(routine, QStringLiteral("Error on checking DB-Update:") + kCRLF + What(e));
        return {};
    }
    return releases;
}

QString DBBackupFile(const QString& vaultFile, int release)
{
    return vaultFile + QStringLiteral(".") + QString::number(release) + QStringLiteral(".bak");
}

TfUpdateQVB::TfUpdateQVB(
    TdmPaWo& dm, const QString& sPath, const QString& sLang, const QString& sLangFile, QWidget* parent)
    : TfUpdate(parent), FDM(dm), sPath(sPath), sLangFile(sLangFile)
{
    setObjectName(QStringLiteral("fUpdateQVB"));
    if (!sLang.isEmpty() && QFileInfo(sLangFile).isFile()) {
        LangApplyToForm(this, sLangFile, false);
    }
    setWindowTitle(ProgramTitle(sLang));
    FUi->slblTitleZIDOD->setText(_Msg("MsgAppUpd"));
}

QString TfUpdateQVB::_Msg(const char* key) const
{
    return LangGetMessage(QString::fromLatin1(key), sLangFile);
}

void TfUpdateQVB::DoUpdate()
{
    {
        const TBusyCursor wait;
        FUi->slblTablename->clear();
        if (slRel.isEmpty()) {
            MsgErrorReport(QStringLiteral("TfUpdateQVB.DoUpdate"), _Msg("MsgAppUpdCount"));
        } else {
            FUi->sggAll->setRange(0, static_cast<int>(slRel.size()));
            FUi->sggAll->setValue(0);
            for (const QString& release : slRel) {
                if (release == QStringLiteral("200")) {
                    _Do200();
                }
            }
        }
    }
    iStep = 2;
    Timer1->setInterval(kCloseDelayMs);
    Timer1->start();
}

bool TfUpdateQVB::_Backup(int release)
{
    const QString vault = QString::fromStdString(FDM.dbPW.DatabaseFileName());
    if (cf_CopyFiles(vault, DBBackupFile(vault, release), true)) {
        return true;
    }
    MsgErrorReport(QStringLiteral("TfUpdateQVB._Do") + QString::number(release),
                   QStringLiteral("The vault could not be copied to its backup before the update; the "
                                  "update was not run and is tried again at the next start.") +
                       kCRLF + DBBackupFile(vault, release));
    return false;
}

void TfUpdateQVB::_Do200()
{
    const QDateTime start = QDateTime::currentDateTime();
    FUi->slblCount->setText(QStringLiteral("/ 1"));
    FUi->sggTable->setRange(0, 1);
    FUi->sggTable->setValue(0);
    QString failures;
    if (!_Backup(200)) {
        Advance(*FUi->sggAll);
        return;
    }

    FUi->slblTablename->setText(QStringLiteral("Options"));
    FUi->slblTablename->repaint();
    _Do200_1(failures);
    FUi->slblLoop->setText(QStringLiteral("1"));
    Advance(*FUi->sggTable);

    const QDateTime end = QDateTime::currentDateTime();
    try {
        TdmPaWo::ExecSQL(FDM.qryTmp2,
                         QStringLiteral("INSERT INTO DBUpdate (DU_Release, DU_StartDate, DU_EndDate, "
                                        "DU_Success, DU_Memo)\r\nVALUES (200, ") +
                             SQLDateTime(start) + QStringLiteral(", ") + SQLDateTime(end) +
                             QStringLiteral(", ") +
                             (failures.isEmpty() ? QStringLiteral("TRUE") : QStringLiteral("FALSE")) +
                             QStringLiteral(", ") + cf_QuotedStr(failures) + QStringLiteral(")"));
    } catch (const std::exception& e) {
        MsgErrorReport(QStringLiteral("TfUpdateQVB._Do200 Write DBUpdate:"), What(e));
    }
    FDM.qryTmp2.Close();
    Advance(*FUi->sggAll);
}

void TfUpdateQVB::_Do200_1(QString& failures)
{
    int n = 0;
    try {
        const char* const columns[] = {"OP_OutlookMail Boolean",   kDo200PDFPathColumn,
                                       "OP_PDFFormat Integer",     "OP_PDFLandscape Boolean",
                                       "OP_PDFOpen Boolean",       "OP_PDFCreated DateTime",
                                       "OP_PWLastChanged DateTime"};
        for (const char* column : columns) {
            TdmPaWo::ExecSQL(FDM.qryTmp2, QStringLiteral("ALTER TABLE Options ADD COLUMN (") +
                                              QString::fromLatin1(column) + QStringLiteral(")"));
            ++n;
        }
        const bool olm =
            TIniFile(SettingsFile(sPath)).ReadBool(QStringLiteral("GENERAL"), QStringLiteral("OLM"), false);
        TdmPaWo::ExecSQL(FDM.qryTmp2, QStringLiteral("UPDATE Options SET OP_OutlookMail = ") +
                                          (olm ? QStringLiteral("TRUE") : QStringLiteral("FALSE")));
        ++n;
    } catch (const std::exception& e) {
        MsgErrorReport(QStringLiteral("TfUpdateQVB._Do200_1"), What(e));
        failures += kCRLF + QString::number(n) + QStringLiteral(": ") + What(e);
    }
    FDM.qryTmp2.Close();
}

ZENTA_REGISTER_WINDOW("fUpdateQVB", [](const TWindowContext& c) -> std::unique_ptr<QWidget> {
    static std::unique_ptr<TdmPaWo> own;
    if (!dmPWExists()) {
        own = std::make_unique<TdmPaWo>();
    }
    auto window = std::make_unique<TfUpdateQVB>(dmPW(), c.sPath, c.sLang, c.sLangFile);
    window->slRel << QStringLiteral("200");
    window->bStart = false; // a picture of the window before the update starts
    return window;
})
