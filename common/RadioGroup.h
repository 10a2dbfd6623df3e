// A titled group of radio buttons made from a list of item texts, with one selected index.
#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QGridLayout;

class TRadioGroup : public QGroupBox
{
    Q_OBJECT
public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    [[nodiscard]] QStringList Items() const;
    // Replaces the buttons; the selection is cleared.
    void SetItems(const QStringList& items);
    // -1 when no button is selected.
    [[nodiscard]] int ItemIndex() const;
    // An index outside the items clears the selection.
    void SetItemIndex(int index);
    // Items run down the columns, as many rows as the columns need; at least one column.
    [[nodiscard]] int Columns() const { return FColumns; }
    void SetColumns(int columns);

signals:
    void ItemIndexChanged(int index);

private:
    QButtonGroup* FGroup;
    QGridLayout* FLayout;
    int FColumns = 1;

    void _PlaceButtons();
};
