// The PDF export window: the entries of the entry grid with their passwords in a PDF file that opens
// only with the user's master password.
#pragma once

#include <memory>

#include <QDialog>
#include <QString>
#include <QStringList>

class TdmPaWo;
class TPDFTable;
class TPrintRecords;
class TSecureText;

namespace Ui {
class TfPDFExport;
}

// What the export needs from the main window.
struct TPDFExportContext
{
    QString sUser;
    QString sUserName;
    QString sLang;
    QString sLangFile;
    QString sPath;
    QStringList keys;                       // the entry grid's keys in display order and filter
    const TPrintRecords* records = nullptr; // the entry query's records; not owned
};

// Modal, one use, on its opener's stack. The first show reads the last export's settings from the user's
// Options row; Start checks the typed master password (the window stays open when it is wrong), renders
// the table into memory, encrypts it and replaces the target file only when the new one is complete, then
// stores the settings and closes. The typed password leaves the edit at once and is wiped after use;
// nothing unencrypted is written to disk. UI thread only.
class TfPDFExport : public QDialog
{
    Q_OBJECT

public:
    TfPDFExport(TdmPaWo& dm, TPDFExportContext context, QWidget* parent = nullptr);
    ~TfPDFExport() override;

    bool bStart = true;

    // The table of the keys, in their order; keys without an entry get an error report and no row.
    [[nodiscard]] std::unique_ptr<TPDFTable> _DoRecordsToTempGrid() const;
    // The document's creator: the program's name in the window's language.
    [[nodiscard]] QString CreatorName() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormActivate();
    void actPathExecute();
    void actPDFStartExecute();
    [[nodiscard]] bool _CheckMPW(const TSecureText& typed) const;
    void _StoreSettings();
    void _Advance();
    [[nodiscard]] QString _Msg(const char* key) const;
    void _Report(const QString& routine, const std::exception& failure) const;

    std::unique_ptr<Ui::TfPDFExport> FUi;
    TdmPaWo& FDM;
    TPDFExportContext FContext;
};
