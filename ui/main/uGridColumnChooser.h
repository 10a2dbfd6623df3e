// The column chooser of a grid: a tool window that lists the columns to show or hide.
#pragma once

#include <functional>

#include <QDialog>

class QListWidget;

// Lists every column by its header text, ticked when shown; ticking or unticking shows or hides it at
// once through the grid's callbacks. Owned by its grid; not modal. UI thread only.
class TGridColumnChooser : public QDialog
{
    Q_OBJECT

public:
    struct TColumns
    {
        std::function<int()> Count;
        std::function<QString(int column)> Title;
        std::function<bool(int column)> Visible;
        std::function<void(int column, bool visible)> SetVisible;
    };

    TGridColumnChooser(TColumns columns, QWidget* parent);

    // Takes the titles and visibility of the columns anew.
    void Refresh();
    // Built-in indexes of the hidden columns, in built-in order.
    [[nodiscard]] QList<int> HiddenColumns() const;
    [[nodiscard]] QListWidget& List() const { return *FList; }

private:
    TColumns FColumns;
    QListWidget* FList;
    bool FUpdating = false;
};
