// The drop-down of a column filter.
#include "ui/main/uGridFilterPopup.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// Shows a list whose row 0 is the "all" item and whose row i + 1 stands for values[i], and reports
// the resulting filter after each change. ItemChanged brings row 0 and the other rows into line,
// then Report reads the filter off the list. FUpdating holds back the itemChanged signals raised
// by the code's own setCheckState calls, so that one click gives one report.
TGridFilterPopup::TGridFilterPopup(const QStringList& values,
                                   const QStringList& labels,
                                   const std::optional<QSet<QString>>& filter,
                                   const QString& checkAllText,
                                   const QString& clearText,
                                   QWidget* parent)
    : QFrame(parent, Qt::Popup), FValues(values), FList(new QListWidget(this)), FClear(new QPushButton(this))
{
    // A Qt::Popup window also closes on a click outside it, so the object can go without the clear
    // button being used; pointers to it must not be kept beyond that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(FList);
    layout->addWidget(FClear);
    FClear->setText(clearText);
    FUpdating = true;
    auto* all = new QListWidgetItem(checkAllText, FList);
    all->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    bool allTicked = true;
    for (qsizetype i = 0; i < values.size(); ++i) {
        auto* item = new QListWidgetItem(labels.value(i), FList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // No filter lets every value through, so every item starts ticked; an empty set starts
        // with none ticked.
        const bool ticked = !filter || filter->contains(values[i]);
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
        allTicked = allTicked && ticked;
    }
    all->setCheckState(allTicked ? Qt::Checked : Qt::Unchecked);
    FUpdating = false;
    resize(240, 300);

    // Connected after the fill, so that the initial ticks are not reported as changes.
    connect(FList, &QListWidget::itemChanged, this, &TGridFilterPopup::ItemChanged);
    connect(FClear, &QPushButton::clicked, this, [this]() {
        emit FilterChanged(std::nullopt);
        close();
    });
}

void TGridFilterPopup::ItemChanged(QListWidgetItem* item)
{
    if (FUpdating) {
        return;
    }
    FUpdating = true;
    if (FList->row(item) == 0) {
        for (int i = 1; i < FList->count(); ++i) {
            FList->item(i)->setCheckState(item->checkState());
        }
    } else {
        bool allTicked = true;
        for (int i = 1; i < FList->count(); ++i) {
            allTicked = allTicked && FList->item(i)->checkState() == Qt::Checked;
        }
        FList->item(0)->setCheckState(allTicked ? Qt::Checked : Qt::Unchecked);
    }
    FUpdating = false;
    Report();
}

void TGridFilterPopup::Report()
{
    // Row 0 already agrees with the rest, so its tick alone means "no filter". With values "a" and
    // "b", ticking just "b" reports the set {"b"}; ticking nothing reports an empty set, which is
    // not the same as no value.
    if (FList->item(0)->checkState() == Qt::Checked) {
        emit FilterChanged(std::nullopt);
        return;
    }
    QSet<QString> ticked;
    for (int i = 1; i < FList->count(); ++i) {
        if (FList->item(i)->checkState() == Qt::Checked) {
            ticked.insert(FValues[i - 1]);
        }
    }
    emit FilterChanged(ticked);
}
