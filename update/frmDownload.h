// The update checker: asks the update server for the newest release of this program, shows its notes and
// downloads its archive into the "Update" sub-folder of the program folder on request.
#pragma once

#include <memory>
#include <optional>

#include <QDialog>
#include <QString>

#include "common/BusyCursor.h"
#include "update/uUpdateFile.h"

class QTimer;
class THttpTransfer;

namespace Ui {
class TfDownload;
}

// Modal, one use. Never starts or unpacks what it downloads. Works with or without a language file; without
// one it shows its built-in German texts. UI thread only.
class TfDownload : public QDialog
{
    Q_OBJECT

public:
    explicit TfDownload(QWidget* parent = nullptr);
    ~TfDownload() override;

    // With a program name: shows the window modally for that section of the update file. With an empty
    // one: an error box. Always false.
    static bool DL_CheckForUpdates(const QString& sProgName, const QString& sLangFile1, QWidget* parent = nullptr);

    QString sProggi;   // section of the update file
    QString sLangFile; // may be empty
    bool bLang = false;
    bool bStartDL = true;
    QString sPath; // program folder, with trailing separator
    QString sDL;
    QString sDLZip;
    QString sURL2; // address of the running download, "/" turned into "\"
    int iUpdate = 0;
    // The installed version (cf_GetFileVersion); the evaluation compares against it.
    QString sInstalledVersion;
    TUpdateSettings Settings; // read from the program folder's settings file at creation

    void actDLCheckExecute();
    void actDLDownloadExecute();
    // Shows the result of an evaluation: a box, or the offer with its notes and the download command.
    void ShowOffer(const TUpdateOffer& offer);
    // The last completed evaluation (for the window's callers and tests).
    [[nodiscard]] const TUpdateOffer& Offer() const { return FOffer; }

signals:
    void CheckDone();    // after the evaluation, or after a failed check
    void DownloadDone(); // after a download ended, well or not

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormActivate();
    void _CheckFinished(bool ok, const QString& error);
    void Timer1Timer();
    void _DownloadFinished(bool ok, const QString& error);
    void _ShowDownload(bool visible); // the download command and its button
    [[nodiscard]] QString _Msg(const char* key) const;
    [[nodiscard]] QString _UpdateFile() const;

    std::unique_ptr<Ui::TfDownload> FUi;
    THttpTransfer* FTransfer; // child
    QTimer* Timer1;           // child; one-shot, runs the evaluation outside the transfer's event
    std::optional<TBusyCursor> FWait;
    TUpdateOffer FOffer;
};
