// The reminder list.
#include "ui/dialogs/frmRemember.h"

#include <exception>

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QTableView>
#include <QVBoxLayout>

#include "app/dmPaWo.h"
#include "app/uDataSetModel.h"
#include "common/commonFunc.h"
#include "common/commonLang.h"
#include "common/uMessages.h"
#include "ui/dialogs/uDialogParts.h"

// Builds the list in layers: qryReminder supplies the rows, FModel presents them, FSort orders
// them and the table shows the result. The widgets come first, then the translation, then the
// query, because the column titles and the layout depend on both the language and the fields
// found. The entry context is kept as a template for the editors opened from here.
TfRemember::TfRemember(TdmPaWo& dm, TPWContext entry, std::function<void()> EntryChanged, QWidget* parent)
    : QDialog(parent), FDM(dm), FEntry(std::move(entry)), FEntryChanged(std::move(EntryChanged))
{
    setObjectName(QStringLiteral("fRemember"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setWindowTitle(QStringLiteral("_Erinnerungen"));

    auto* caption = new QLabel(
        QStringLiteral("_Bitte berücksichtigen Sie das Ablaufdatum der folgenden Einträge:"), this);
    caption->setObjectName(QStringLiteral("slblRem"));
    sdbgrdRem = new QTableView(this);
    sdbgrdRem->setObjectName(QStringLiteral("sdbgrdRem"));
    sdbgrdRem->setSelectionBehavior(QAbstractItemView::SelectRows);
    sdbgrdRem->setSelectionMode(QAbstractItemView::SingleSelection);
    sdbgrdRem->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sdbgrdRem->verticalHeader()->hide();
    sdbgrdRem->horizontalHeader()->setStretchLastSection(true);
    FModel = new TDataSetModel(FDM.qryReminder, this);
    FSort = new QSortFilterProxyModel(this);
    FSort->setSourceModel(FModel);
    // Sorting uses the model's own sort role instead of the displayed text, which for dates need
    // not sort in calendar order.
    FSort->setSortRole(TDataSetModel::kSortRole);
    sdbgrdRem->setModel(FSort);

    actRemOpen = new QAction(QStringLiteral("_Öffnen"), this);
    actRemOpen->setObjectName(QStringLiteral("actRemOpen"));
    actRemOpen->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    actRemClose = new QAction(QStringLiteral("_Schließen"), this);
    actRemClose->setObjectName(QStringLiteral("actRemClose"));
    actRemClose->setShortcut(QKeySequence(Qt::Key_Escape));
    addActions({actRemOpen, actRemClose});
    auto* open = new QPushButton(this);
    open->setObjectName(QStringLiteral("sbbtnOpen"));
    LangBindAction(*open, *actRemOpen);
    auto* close = new QPushButton(this);
    close->setObjectName(QStringLiteral("sbbtnClose"));
    LangBindAction(*close, *actRemClose);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(open);
    buttons->addWidget(close);
    auto* main = new QVBoxLayout(this);
    main->addWidget(caption);
    main->addWidget(sdbgrdRem);
    main->addLayout(buttons);
    resize(520, 320);

    connect(actRemOpen, &QAction::triggered, this, &TfRemember::actRemOpenExecute);
    connect(actRemClose, &QAction::triggered, this, &QDialog::reject);
    connect(sdbgrdRem, &QTableView::doubleClicked, this, &TfRemember::actRemOpenExecute);
    connect(sdbgrdRem, &QTableView::activated, this, &TfRemember::actRemOpenExecute);

    QString title = QStringLiteral("_Beschreibung");
    QString dateTitle = QStringLiteral("_Ablaufdatum");
    if (!FEntry.sLangFile.isEmpty() && QFileInfo(FEntry.sLangFile).isFile()) {
        LangApplyToForm(this, FEntry.sLangFile, false);
        setWindowTitle(FEntry.sLang == QStringLiteral("DE")
                           ? QStringLiteral("ZENTA Geheimfach - Erinnerungen")
                           : QStringLiteral("ZENTA Secret Locker - Reminder"));
        title = LangGetMessage(QStringLiteral("MsgRemDesc"), FEntry.sLangFile);
        dateTitle = LangGetMessage(QStringLiteral("MsgRemDate"), FEntry.sLangFile);
    }

    try {
        TdmPaWo::OpenSQL(FDM.qryReminder, ReminderSQL(FEntry.sUser));
        FDM.qryReminder.First();
    } catch (const std::exception& e) {
        DlgReport(QStringLiteral("fRemember.FormActivate"), FEntry.sLangFile, e);
    }
    // The model was created before the query was opened, so it is refreshed before any field is
    // looked up; the column numbers below depend on it.
    FModel->Refresh();
    const int key = FModel->FieldColumn(QStringLiteral("PW_KEY"));
    const int date = FModel->FieldColumn(QStringLiteral("PW_ExpirationDate"));
    const int desc = FModel->FieldColumn(QStringLiteral("PW_Desc"));
    QStringList titles;
    for (int c = 0; c < FModel->columnCount(); ++c) {
        // Only the date and description are shown. The other columns stay in the model, as
        // actRemOpenExecute() reads PW_KEY from there.
        sdbgrdRem->setColumnHidden(c, c != date && c != desc);
        titles << (c == date ? dateTitle : c == desc ? title : FModel->FieldName(c));
    }
    FModel->SetColumnTitles(titles);
    sdbgrdRem->setColumnHidden(key, true);
    if (desc >= 0) {
        // Moves the description to the far right, where the stretched last section gives it the
        // remaining width. moveSection() takes visual positions, hence the conversion from the
        // model's column number.
        sdbgrdRem->horizontalHeader()->moveSection(sdbgrdRem->horizontalHeader()->visualIndex(desc),
                                                   sdbgrdRem->horizontalHeader()->count() - 1);
    }
    if (date >= 0) {
        // Sorted before sorting is enabled, because enabling it sorts at once by whatever column
        // the header indicates. The earliest expiry date comes first.
        sdbgrdRem->sortByColumn(date, Qt::AscendingOrder);
        sdbgrdRem->setSortingEnabled(true);
    }
    sdbgrdRem->resizeColumnsToContents();
    sdbgrdRem->horizontalHeader()->setStretchLastSection(true);
    SelectRow(0);
    sdbgrdRem->setFocus();
}

// An exception leaving a destructor would end the program, so a failure to close the query stops
// here.
TfRemember::~TfRemember()
{
    try {
        FDM.qryReminder.Close();
    } catch (const std::exception&) {
        // closing on the way out: nothing to report to
    }
}

// Selects the user's entries whose reminder period has begun. With an expiry date of 20 June and 5
// days, the entry appears from 15 June on; with 0 days, from 20 June. There is no upper limit, so
// expired entries stay listed. A NULL date or NULL number of days makes the comparison unknown and
// leaves the row out.
QString TfRemember::ReminderSQL(const QString& sUser)
{
    return QStringLiteral("SELECT PW.*, Category.CA_Name FROM PW LEFT OUTER JOIN Category ON PW.CA_KEY = "
                          "Category.CA_KEY WHERE PW.PW_Expiration = 1 AND PW.PW_ExpirationDate - "
                          "PW.PW_RememberExpireDate <= CURRENT_DATE AND PW.OP_KEY = ") +
           cf_QuotedStr(sUser);
}

int TfRemember::RowCount() const
{
    return FSort->rowCount();
}

// The row counts in the sorted order on screen, not in the query. Returns false for a row out of
// range, which covers row 0 of an empty list. The current cell is set on the visible description
// column because actRemOpenExecute() starts from the current index.
bool TfRemember::SelectRow(int row)
{
    if (row < 0 || row >= FSort->rowCount()) {
        return false;
    }
    sdbgrdRem->selectRow(row);
    sdbgrdRem->setCurrentIndex(FSort->index(row, FModel->FieldColumn(QStringLiteral("PW_Desc"))));
    return true;
}

// Opens the editor for the current row; with no current row or an empty key it does nothing. The
// key is read through FSort, since the row number is only valid in the sorted order.
void TfRemember::actRemOpenExecute()
{
    const QModelIndex current = sdbgrdRem->currentIndex();
    if (!current.isValid()) {
        return;
    }
    const QString key = FSort->index(current.row(), FModel->FieldColumn(QStringLiteral("PW_KEY")))
                            .data()
                            .toString()
                            .trimmed();
    if (key.isEmpty()) {
        return;
    }
    sMerkeln = key;
    // Works on a copy, so FEntry stays unchanged for the next entry opened.
    TPWContext context = FEntry;
    context.bPWNew = false;
    context.sPWKey = key;
    TfPW editor(FDM, context, this);
    // A PrepareEditor callback takes the place of exec(): it receives the editor and decides
    // itself what happens with it. The editor lives on the stack, so it is gone once this method
    // returns.
    if (PrepareEditor) {
        PrepareEditor(editor);
    } else {
        editor.exec();
    }
    // Called after each editor, including one that was cancelled.
    if (FEntryChanged) {
        FEntryChanged();
    }
    sdbgrdRem->setFocus();
}
