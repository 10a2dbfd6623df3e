// The update checker.
#include "update/frmDownload.h"

#include <exception>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QTimer>
#include <QUrl>

#include "app/uEntry.h"
#include "common/IniFile.h"
#include "common/commonFunc.h"
#include "common/commonLang.h"
#include "common/uMessages.h"
#include "common/uPlatform.h"
#include "common/uWindowRegistry.h"
#include "ui_frmDownload.h"
#include "update/uHttpTransfer.h"

namespace {

const QString kCRLF = QStringLiteral("\r\n");
constexpr int kEvaluationDelayMs = 200;
// Position of the Zip entry in the list given to srgArchive in the constructor. The order there
// and this number must change together, because the download picks its address by it.
constexpr int kItemZip = 0;

// Deletes the stored update file on every way out of the evaluation.
class TUpdateFileGuard
{
public:
    explicit TUpdateFileGuard(QString file) : FFile(std::move(file)) {}
    // The result is dropped: a destructor has no caller to report a failed deletion to.
    ~TUpdateFileGuard() { (void)cf_DeleteFiles(FFile); }
    // A copy would delete the same file a second time, possibly while the other guard's owner is
    // still reading it.
    TUpdateFileGuard(const TUpdateFileGuard&) = delete;
    TUpdateFileGuard& operator=(const TUpdateFileGuard&) = delete;

private:
    QString FFile;
};

} // namespace

// The members are initialised in the order of their declaration, and sPath has to come before
// Settings, which is read from that folder. A check runs from actDLCheckExecute() through
// _CheckFinished() and the timer to Timer1Timer(), which evaluates the stored file and calls
// ShowOffer(). A download runs from actDLDownloadExecute() to _DownloadFinished(). The Finished
// signal of FTransfer is left unconnected here because each of the two commands connects its own
// handler.
TfDownload::TfDownload(QWidget* parent)
    : QDialog(parent), sPath(PlatProgramFolder()), iUpdate(1), sInstalledVersion(cf_GetFileVersion()),
      Settings(ReadUpdateSettings(sPath)), FUi(std::make_unique<Ui::TfDownload>()),
      FTransfer(new THttpTransfer(this)), Timer1(new QTimer(this))
{
    FUi->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    addActions({FUi->actDLCheck, FUi->actDLDownload, FUi->actDLClose});
    LangBindAction(*FUi->sbtnCheck, *FUi->actDLCheck);
    LangBindAction(*FUi->sbtnDownload, *FUi->actDLDownload);
    LangBindAction(*FUi->sbtnClose, *FUi->actDLClose);
    FUi->srgArchive->SetItems({QStringLiteral("Zip-Datei"), QStringLiteral("7z-Datei")});
    FUi->srgArchive->SetColumns(2);
    FUi->srgArchive->SetItemIndex(kItemZip);
    // These belong to an offer or a running download and stay hidden until ShowOffer() or the
    // download command shows them.
    for (QWidget* hidden : std::initializer_list<QWidget*>{FUi->slblNote, FUi->smemNotes, FUi->srgArchive,
                                                           FUi->slblHint, FUi->sProgressBar1}) {
        hidden->setVisible(false);
    }
    _ShowDownload(false);
    Timer1->setSingleShot(true);
    Timer1->setInterval(kEvaluationDelayMs);
    connect(Timer1, &QTimer::timeout, this, &TfDownload::Timer1Timer);
    connect(FUi->actDLCheck, &QAction::triggered, this, &TfDownload::actDLCheckExecute);
    connect(FUi->actDLDownload, &QAction::triggered, this, &TfDownload::actDLDownloadExecute);
    connect(FUi->actDLClose, &QAction::triggered, this, &QDialog::reject);
    connect(FTransfer, &THttpTransfer::Progress, this, [this](qint64 received, qint64 total) {
        // A maximum of 0 turns the bar into a busy indicator for transfers of unknown size. A
        // known size is mapped to 0 to 1000, because the bar counts in int while the byte counts
        // are 64-bit: 3,000,000 of 12,000,000 bytes gives 250.
        FUi->sProgressBar1->setMaximum(total > 0 ? 1000 : 0);
        if (total > 0) {
            FUi->sProgressBar1->setValue(static_cast<int>(received * 1000 / total));
        }
    });
}

TfDownload::~TfDownload() = default;

bool TfDownload::DL_CheckForUpdates(const QString& sProgName, const QString& sLangFile1, QWidget* parent)
{
    if (sProgName.isEmpty()) {
        // Without a language file there is no message to look up, so the box says it in German and
        // in English.
        if (!sLangFile1.trimmed().isEmpty()) {
            MsgErrorBox(LangGetMessage(QStringLiteral("MsgDLEmptyProgname"), sLangFile1));
        } else {
            MsgErrorBox(QStringLiteral("DE: Der Programmname darf nicht leer sein - bitte wenden Sie sich an den "
                                       "Support!") +
                        kCRLF + QStringLiteral("EN: The program name can not be empty - please contact the support!"));
        }
        return false;
    }
    // The fields are set between construction and exec(), because the first show reads sLangFile
    // to translate the form and a check reads sProggi.
    TfDownload window(parent);
    window.sProggi = sProgName;
    window.sLangFile = sLangFile1;
    window.exec();
    return false;
}

void TfDownload::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // bStartDL limits FormActivate() to the first show. A second run would append the program
    // title to the window title once more.
    if (bStartDL) {
        FormActivate();
    }
}

void TfDownload::FormActivate()
{
    bLang = !sLangFile.trimmed().isEmpty();
    if (bLang) {
        if (QFileInfo(sLangFile).isFile()) {
            LangApplyToForm(this, sLangFile, false);
        } else {
            MsgErrorBox(QStringLiteral("DE: Die Sprachdatei \"") + sLangFile + QStringLiteral("\" wurde nicht gefunden!") +
                        kCRLF + QStringLiteral("EN: The language file \"") + sLangFile +
                        QStringLiteral("\" was not found!"));
        }
    }
    // Appended after the language pass, which may set a new window title and would otherwise wipe
    // the addition out.
    setWindowTitle(windowTitle() + QStringLiteral(": ") + QString::fromUtf8(kApplicationTitle));
    bStartDL = false;
}

QString TfDownload::_Msg(const char* key) const
{
    // Empty when no language file is set. Callers therefore choose a built-in text by bLang, or
    // put this result in front of the error details, where an empty one leaves just the details.
    return bLang ? LangGetMessage(QString::fromLatin1(key), sLangFile) : QString();
}

QString TfDownload::_UpdateFile() const
{
    return sPath + QStringLiteral("updates.ini");
}

void TfDownload::actDLCheckExecute()
{
    // Check and download share the one FTransfer, so neither command starts while a transfer of
    // either kind is running.
    if (FTransfer->Busy()) {
        return;
    }
    iUpdate = 1;
    // Worked out again because this method is public: it can be called before the first show has
    // set bLang, or after sLangFile was changed.
    bLang = !sLangFile.trimmed().isEmpty();
    // Takes back what an earlier check displayed, so an old offer does not stand beside the result
    // of the new check.
    for (QWidget* offer :
         std::initializer_list<QWidget*>{FUi->slblNote, FUi->smemNotes, FUi->srgArchive, FUi->slblHint}) {
        offer->setVisible(false);
    }
    _ShowDownload(false);
    FUi->actDLCheck->setEnabled(false);
    // Held in a member because the busy cursor has to last beyond this method; _CheckFinished()
    // releases it.
    FWait.emplace();
    // Removes the handler of the previous run. Without this a second check would call
    // _CheckFinished() twice, and a check after a download would also call _DownloadFinished().
    // Only Finished is cut, so the progress connection from the constructor stays. The new handler
    // is connected before Start() so that no early end is missed.
    disconnect(FTransfer, &THttpTransfer::Finished, this, nullptr);
    connect(FTransfer, &THttpTransfer::Finished, this, &TfDownload::_CheckFinished);
    FTransfer->Start(QUrl(Settings.server), _UpdateFile(), false);
}

void TfDownload::_CheckFinished(bool ok, const QString& error)
{
    // Released before any box opens, so the user does not answer it under the busy cursor.
    FWait.reset();
    FUi->actDLCheck->setEnabled(true);
    if (!ok) {
        // Nothing arrived (or only part of it): there is nothing to evaluate.
        const QString text = bLang ? _Msg("MsgErrorUpdate")
                                   : QStringLiteral("DE: Beim Prüfen auf neue Updates ist ein Fehler aufgetreten:") +
                                         kCRLF + QStringLiteral("EN: On checking for updates an error occurred:");
        MsgErrorBox(text + kCRLF + error);
        // No evaluation follows a failed check, so the signal has to come from here; after a
        // successful transfer Timer1Timer() emits it.
        emit CheckDone();
        return;
    }
    Timer1->start();
}

void TfDownload::Timer1Timer()
{
    Timer1->stop();
    // Declared outside the try block, so it is destroyed last: the TIniFile is gone by then, also
    // after an exception, and slots called directly by CheckDone still find the file in place.
    const TUpdateFileGuard stored(_UpdateFile());
    try {
        const TIniFile file(_UpdateFile());
        FUi->smemNotes->clear();
        // The last argument is true only when a language file is set and its path does not contain
        // "_DE". A German file and no file at all both give false, which matches the built-in
        // texts being German.
        ShowOffer(EvaluateUpdateFile(file, sProggi, sInstalledVersion,
                                     bLang && !sLangFile.contains(QStringLiteral("_DE"))));
    } catch (const std::exception& e) {
        // Drops the result of an earlier check, so Offer() does not go on returning it after this
        // evaluation failed.
        FOffer = TUpdateOffer{};
        MsgErrorReport(QStringLiteral("fDownload.Timer1Timer"),
                       _Msg("MsgErrorGeneral") + kCRLF + QString::fromUtf8(e.what()));
    }
    emit CheckDone();
}

void TfDownload::ShowOffer(const TUpdateOffer& offer)
{
    // Stored before the result is looked at, so Offer() also reports the outcomes that end in a
    // box. The two addresses are kept for the download command, which runs later.
    FOffer = offer;
    sDL = offer.sDL;
    sDLZip = offer.sDLZip;
    const QString mailTail = Settings.supportMail + QStringLiteral(".");
    // Only urUpdate gets past the switch. The other results show their box and return, which
    // leaves the offer's controls as hidden as the check command made them.
    switch (FOffer.result) {
    case TUpdateResult::urMissingSection:
        MsgInfoBox(bLang ? _Msg("MsgUpdError3")
                         : QStringLiteral("Fehler: Ihr Programm wurde in der Update-Tabelle nicht gefunden. Bitte "
                                          "wenden Sie sich an ") +
                               mailTail);
        return;
    case TUpdateResult::urUnreadable:
        MsgInfoBox(bLang ? _Msg("MsgUpdError2")
                         : QStringLiteral("Fehler: Ihre Version ist nicht lesbar. Bitte wenden Sie sich an ") + mailTail);
        return;
    case TUpdateResult::urCurrent:
        MsgInfoBox(bLang ? _Msg("MsgUpdAktRelease") : QStringLiteral("Sie haben die aktuellste Version installiert!"));
        return;
    case TUpdateResult::urUpdate:
        break;
    }
    FUi->smemNotes->setPlainText(FOffer.notes.join(u'\n'));
    // Formatted by the default locale; the language file has no part in it.
    const QString date = QLocale().toString(FOffer.date, QLocale::ShortFormat);
    if (bLang) {
        FUi->slblNote->setText(_Msg("MsgUpdReleaseInstall") + u' ' + FOffer.installedRelease + u' ' + kCRLF + kCRLF +
                               _Msg("MsgUpdReleaseNew") + u' ' + FOffer.release + kCRLF + _Msg("MsgUpdReleaseDate") +
                               u' ' + date);
    } else {
        FUi->slblNote->setText(QStringLiteral("Aktuell installiertes Release: ") + FOffer.installedRelease + kCRLF +
                               kCRLF + QStringLiteral("Verfügbares Release: ") + FOffer.release + kCRLF +
                               QStringLiteral("Releasedatum: ") + date);
    }
    for (QWidget* offer : std::initializer_list<QWidget*>{FUi->slblNote, FUi->srgArchive, FUi->slblHint}) {
        offer->setVisible(true);
    }
    _ShowDownload(true);
    // Kept out of the loop above because an offer without notes should not show an empty text box.
    FUi->smemNotes->setVisible(!FOffer.notes.isEmpty());
}

void TfDownload::_ShowDownload(bool visible)
{
    // The button is a widget of its own beside the action, so both are switched here to keep them
    // in step.
    FUi->actDLDownload->setVisible(visible);
    FUi->sbtnDownload->setVisible(visible);
}

void TfDownload::actDLDownloadExecute()
{
    if (FTransfer->Busy()) {
        return;
    }
    // Any choice other than Zip, which is the 7z entry, takes sDL.
    const QString address = FUi->srgArchive->ItemIndex() == kItemZip ? sDLZip : sDL;
    QString name;
    try {
        // The file name is settled before a folder is made or a transfer started, so an address
        // that yields no name ends here with nothing to undo.
        name = UpdateDownloadFileName(address);
    } catch (const EUpdateNameError& e) {
        MsgErrorReport(QStringLiteral("fDownload.actDLDownloadExecute"),
                       _Msg("MsgErrorGeneral") + kCRLF + QString::fromUtf8(e.what()));
        emit DownloadDone();
        return;
    }
    const QString folder = sPath + QStringLiteral("Update/");
    // mkpath() also succeeds when the folder already exists, so later downloads pass here as well.
    if (!QDir().mkpath(folder)) {
        MsgErrorReport(QStringLiteral("fDownload.actDLDownloadExecute"),
                       _Msg("MsgErrorGeneral") + kCRLF + QStringLiteral("Cannot create the folder ") + folder);
        emit DownloadDone();
        return;
    }
    sURL2 = address;
    // Only this copy gets backslashes, so "a/b.zip" becomes "a\b.zip"; the transfer below uses the
    // unchanged address.
    sURL2.replace(u'/', u'\\');
    FWait.emplace();
    FUi->actDLDownload->setEnabled(false);
    FUi->actDLCheck->setEnabled(false);
    // An empty range shows the busy indicator until the first progress report brings a size. It
    // also clears the state left by an earlier download.
    FUi->sProgressBar1->setRange(0, 0);
    FUi->sProgressBar1->setVisible(true);
    // The same exchange of handlers as in actDLCheckExecute(), so that this transfer ends in
    // _DownloadFinished() alone.
    disconnect(FTransfer, &THttpTransfer::Finished, this, nullptr);
    connect(FTransfer, &THttpTransfer::Finished, this, &TfDownload::_DownloadFinished);
    FTransfer->Start(QUrl(address.trimmed()), folder + name, true);
}

void TfDownload::_DownloadFinished(bool ok, const QString& error)
{
    FWait.reset();
    FUi->actDLDownload->setEnabled(true);
    FUi->actDLCheck->setEnabled(true);
    FUi->sProgressBar1->setVisible(false);
    if (!ok) {
        MsgErrorReport(QStringLiteral("fDownload.actDLDownloadExecute"), _Msg("MsgErrorGeneral") + kCRLF + error);
    } else if (bLang) {
        MsgInfoBox(_Msg("MsgUpdateDownloadReady1") + kCRLF + kCRLF + _Msg("MsgUpdateDownloadReady2"));
    } else {
        MsgInfoBox(QStringLiteral("Das Herunterladen der Updatedatei wurde erfolgreich beendet.") + kCRLF + kCRLF +
                   QStringLiteral("Hinweise: Die heruntergeladene Datei wurde im Programm-Unterordner \"Update\" "
                                  "gespeichert. Bitte sichern Sie VOR dem Start der Updatedatei Ihren Programmordner!"));
    }
    // The two early failures in actDLDownloadExecute() emit this as well. Its return on a busy
    // transfer does not, because the transfer already running reports its own end.
    emit DownloadDone();
}

ZENTA_REGISTER_WINDOW("fDownload", [](const TWindowContext& c) -> std::unique_ptr<QWidget> {
    auto window = std::make_unique<TfDownload>();
    window->sProggi = QString::fromLatin1(kUpdateProgramName);
    window->sLangFile = c.sLangFile;
    return window;
})

// The window after a check that found a newer release.
ZENTA_REGISTER_WINDOW("fDownload-Offer", ([](const TWindowContext& c) -> std::unique_ptr<QWidget> {
    auto window = std::make_unique<TfDownload>();
    window->sProggi = QString::fromLatin1(kUpdateProgramName);
    window->sLangFile = c.sLangFile;
    // Set by hand because ShowOffer() is called before the first show, where FormActivate() would
    // set it, and chooses its texts by it.
    window->bLang = !c.sLangFile.isEmpty();
    TUpdateOffer offer;
    // A fixed offer that needs no server. It is given no download addresses, so it serves to
    // display the window and not to fetch anything.
    offer.result = TUpdateResult::urUpdate;
    offer.release = QStringLiteral("2.10");
    offer.installedRelease = QStringLiteral("2.0");
    offer.date = UpdateDayToDate(44927);
    offer.notes = c.sLang == u"DE" ? QStringList{QStringLiteral("Versionshinweise:"), QStringLiteral(" "),
                                                 QStringLiteral("- Neue Skins"), QStringLiteral("- Schnellere Suche")}
                                   : QStringList{QStringLiteral("Version Notes:"), QStringLiteral(" "),
                                                 QStringLiteral("- New skins"), QStringLiteral("- Faster search")};
    window->ShowOffer(offer);
    return window;
}))
