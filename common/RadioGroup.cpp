// A titled group of radio buttons made from a list of item texts, with one selected index.
#include "common/RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

TRadioGroup::TRadioGroup(QWidget* parent)
    : QGroupBox(parent), FGroup(new QButtonGroup(this)), FLayout(new QVBoxLayout(this))
{
    connect(FGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) {
            emit ItemIndexChanged(id);
        }
    });
}

QStringList TRadioGroup::Items() const
{
    QStringList items;
    for (QAbstractButton* button : FGroup->buttons()) {
        items.append(button->text());
    }
    return items;
}

void TRadioGroup::SetItems(const QStringList& items)
{
    for (QAbstractButton* button : FGroup->buttons()) {
        FGroup->removeButton(button);
        button->deleteLater();
        button->hide();
    }
    int id = 0;
    for (const QString& text : items) {
        auto* button = new QRadioButton(text, this);
        FGroup->addButton(button, id++);
        FLayout->addWidget(button);
    }
}

int TRadioGroup::ItemIndex() const
{
    return FGroup->checkedId();
}

void TRadioGroup::SetItemIndex(int index)
{
    QAbstractButton* button = FGroup->button(index);
    if (button != nullptr) {
        button->setChecked(true);
        return;
    }
    if (QAbstractButton* checked = FGroup->checkedButton()) {
        FGroup->setExclusive(false);
        checked->setChecked(false);
        FGroup->setExclusive(true);
        emit ItemIndexChanged(-1);
    }
}
