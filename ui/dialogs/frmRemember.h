// The reminder list: the signed-in user's ordinary entries whose expiry reminder is due.
#pragma once

#include <functional>

#include <QDialog>
#include <QString>

#include "ui/dialogs/frmPW.h"

class QAction;
class QSortFilterProxyModel;
class QTableView;
class TDataSetModel;

// Modal, one use; holds the data module's reminder query open while it lives.
class TfRemember : public QDialog
{
    Q_OBJECT

public:
    // entry: what the entry editor needs (bPWNew and sPWKey are set here). EntryChanged runs after an
    // entry was edited (the main window reloads its list); may be empty.
    TfRemember(TdmPaWo& dm, TPWContext entry, std::function<void()> EntryChanged, QWidget* parent = nullptr);
    ~TfRemember() override;

    // The statement of the reminder query for a user.
    [[nodiscard]] static QString ReminderSQL(const QString& sUser);

    [[nodiscard]] int RowCount() const;
    // Selects a row of the grid; false outside the rows.
    bool SelectRow(int row);
    // The key of the last entry opened (the main window's remembered key).
    QString sMerkeln;
    // Opens the selected entry; the editor is handed to prepare before it is shown (tests answer it).
    void actRemOpenExecute();
    std::function<void(TfPW&)> PrepareEditor;

private:
    TdmPaWo& FDM;
    TPWContext FEntry;
    std::function<void()> FEntryChanged;
    TDataSetModel* FModel;
    QSortFilterProxyModel* FSort;
    QTableView* sdbgrdRem;
    QAction *actRemOpen, *actRemClose;
};
