// A titled group of radio buttons made from a list of item texts, with one selected index.
#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QVBoxLayout;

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

signals:
    void ItemIndexChanged(int index);

private:
    QButtonGroup* FGroup;
    QVBoxLayout* FLayout;
};
