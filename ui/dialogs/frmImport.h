// The import window: a CSV file or a KeePass XML export into the signed-in user's entries, with a
// preview of what will be imported.
#pragma once

#include <vector>

#include <QDialog>
#include <QString>

#include "app/uExchangeEntry.h"

class QAction;
class QLabel;
class QLineEdit;
class QRadioButton;
class QStandardItemModel;
class QTableView;
class TdmPaWo;

// Who is signed in; the opener fills it.
struct TExchangeContext
{
    QString sUser;     // OP_KEY
    QString sUserName; // record keys and the master password check
    QString sLang;
    QString sLangFile;
};

// Modal, one use. Choosing a file reads and checks it whole and shows its entries (no secrets) and the
// categories to be made; a fault is shown in place of the preview and nothing can be imported. Import
// stores all entries or none and tells the count. Afterwards the opener reads bRefresh.
class TfImport : public QDialog
{
    Q_OBJECT

public:
    TfImport(TdmPaWo& dm, TExchangeContext context, QWidget* parent = nullptr);
    ~TfImport() override;

    bool bRefresh = false;

    // Reads the file as the chosen format (KeePass XML for a name ending in .xml, else CSV, when the
    // user picks it) and fills the preview.
    void LoadFile(const QString& fileName);
    [[nodiscard]] int PreviewCount() const;
    [[nodiscard]] QString PreviewText() const;
    void actImportFileExecute();
    void actImportOKExecute();

private:
    void _Preview();

    TdmPaWo& FDM;
    TExchangeContext FContext;
    std::vector<TExchangeEntry> FEntries;
    QLineEdit* sedtFile;
    QRadioButton* srbCSV;
    QRadioButton* srbXML;
    QTableView* sgrdPreview;
    QStandardItemModel* FModel;
    QLabel* slblPreview;
    QAction *actImportFile, *actImportOK, *actImportCancel;
};
