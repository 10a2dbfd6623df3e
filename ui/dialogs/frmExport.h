// The export window: every entry of the signed-in user, secrets in clear, to a CSV file readable by its
// owner only, after the master password is confirmed.
#pragma once

#include <QDialog>
#include <QString>

#include "ui/dialogs/frmImport.h"

class QAction;
class QLineEdit;
class TdmPaWo;

// Modal, one use. Warns that the file is not encrypted; Export is enabled once a file is chosen and a
// master password typed. A wrong master password writes nothing and keeps the window open.
class TfExport : public QDialog
{
    Q_OBJECT

public:
    TfExport(TdmPaWo& dm, TExchangeContext context, QWidget* parent = nullptr);

    // The file to write; replace: an existing file may be replaced (the save dialog has asked).
    void SetFile(const QString& fileName, bool replace);
    void actExportFileExecute();
    void actExportOKExecute();

private:
    void _UpdateActions();

    TdmPaWo& FDM;
    TExchangeContext FContext;
    bool FReplace = false;
    QLineEdit* sedtFile;
    QLineEdit* sedtMPW;
    QAction *actExportFile, *actExportOK, *actExportCancel;
};
