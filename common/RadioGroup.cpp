// A titled group of radio buttons made from a list of item texts, with one selected index.
#include "common/RadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

TRadioGroup::TRadioGroup(QWidget* parent)
    : QGroupBox(parent), FGroup(new QButtonGroup(this)), FLayout(new QGridLayout(this))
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
        FGroup->addButton(new QRadioButton(text, this), id++);
    }
    _PlaceButtons();
}

void TRadioGroup::SetColumns(int columns)
{
    FColumns = columns < 1 ? 1 : columns;
    _PlaceButtons();
}

void TRadioGroup::_PlaceButtons()
{
    const QList<QAbstractButton*> buttons = FGroup->buttons();
    const int count = static_cast<int>(buttons.size());
    const int rows = count == 0 ? 1 : (count + FColumns - 1) / FColumns;
    for (QAbstractButton* button : buttons) {
        FLayout->removeWidget(button);
    }
    for (int i = 0; i < count; ++i) {
        FLayout->addWidget(buttons[i], i % rows, i / rows);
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
