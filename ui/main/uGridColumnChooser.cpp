// The column chooser of a grid.
#include "ui/main/uGridColumnChooser.h"

#include <QListWidget>
#include <QVBoxLayout>

// Fills a list with one checkable item per column, so that a list row is also the column index
// used by the callbacks and by HiddenColumns. Refresh copies titles and visibility from the
// callbacks into the list; a tick by the user goes back at once through SetVisible. FUpdating
// keeps these two directions apart.
TGridColumnChooser::TGridColumnChooser(TColumns columns, QWidget* parent)
    : QDialog(parent, Qt::Tool), FColumns(std::move(columns)), FList(new QListWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(FList);
    resize(260, 320);
    connect(FList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!FUpdating) {
            FColumns.SetVisible(FList->row(item), item->checkState() == Qt::Checked);
        }
    });
    Refresh();
}

void TGridColumnChooser::Refresh()
{
    // Setting a check state emits itemChanged; without the flag, filling the list would call
    // SetVisible for columns that the user has not touched.
    FUpdating = true;
    FList->clear();
    for (int column = 0; column < FColumns.Count(); ++column) {
        auto* item = new QListWidgetItem(FColumns.Title(column), FList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(FColumns.Visible(column) ? Qt::Checked : Qt::Unchecked);
    }
    FUpdating = false;
}

QList<int> TGridColumnChooser::HiddenColumns() const
{
    QList<int> hidden;
    for (int column = 0; column < FList->count(); ++column) {
        if (FList->item(column)->checkState() != Qt::Checked) {
            hidden << column;
        }
    }
    return hidden;
}
