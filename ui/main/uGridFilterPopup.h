// The drop-down of a column filter: the column's values to tick, "all" and "clear".
#pragma once

#include <optional>

#include <QFrame>
#include <QSet>
#include <QStringList>

class QListWidget;
class QListWidgetItem;
class QPushButton;

// A popup over the distinct values of a column (texts as the grid shows them, in the column's sort order).
// The first item ticks or unticks all; "clear" removes the filter and closes. Every change is reported at
// once: no value when every item is ticked (no filter), else the ticked texts. UI thread only.
class TGridFilterPopup : public QFrame
{
    Q_OBJECT

public:
    // labels: what the list shows for each value (the same length as values).
    TGridFilterPopup(const QStringList& values,
                     const QStringList& labels,
                     const std::optional<QSet<QString>>& filter,
                     const QString& checkAllText,
                     const QString& clearText,
                     QWidget* parent = nullptr);

    [[nodiscard]] QListWidget& List() const { return *FList; }
    [[nodiscard]] QPushButton& ClearButton() const { return *FClear; }

signals:
    void FilterChanged(const std::optional<QSet<QString>>& filter);

private:
    void ItemChanged(QListWidgetItem* item);
    void Report();

    QStringList FValues;
    QListWidget* FList;
    QPushButton* FClear;
    bool FUpdating = false;
};
