// The column header of a grid, with a filter button at the right of each section when switched on.
#pragma once

#include <functional>

#include <QHeaderView>

// A press on a filter button opens the column's filter (FilterButtonClicked) and neither sorts nor moves
// the column. A button whose column is filtered is drawn marked. UI thread only.
class TGridHeader : public QHeaderView
{
    Q_OBJECT

public:
    explicit TGridHeader(QWidget* parent = nullptr);

    [[nodiscard]] bool FilterButtons() const { return FFilterButtons; }
    void SetFilterButtons(bool on);
    // Tells which columns are filtered, for the mark on their buttons.
    void SetFilteredTest(std::function<bool(int logicalIndex)> test) { FFiltered = std::move(test); }
    // The keyboard modifiers of the last press on a section (Shift adds a sort column).
    [[nodiscard]] Qt::KeyboardModifiers PressModifiers() const { return FPressModifiers; }
    // The button of a section in header coordinates (empty while the buttons are off).
    [[nodiscard]] QRect FilterButtonRect(int logicalIndex) const;

signals:
    // globalPos: the bottom left corner of the button.
    void FilterButtonClicked(int logicalIndex, const QPoint& globalPos);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    [[nodiscard]] QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    [[nodiscard]] static QRect ButtonIn(const QRect& section);
    [[nodiscard]] int ButtonAt(const QPoint& pos) const;

    bool FFilterButtons = false;
    bool FButtonPressed = false;
    Qt::KeyboardModifiers FPressModifiers;
    std::function<bool(int)> FFiltered;
};
