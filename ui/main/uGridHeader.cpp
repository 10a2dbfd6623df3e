// The column header of a grid, with filter buttons.
#include "ui/main/uGridHeader.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>

namespace {

// Draws a horizontal header whose sections can carry a filter button at their right edge, and
// tells presses on the button from presses on the section. ButtonIn alone works out the button's
// rectangle, so that painting and hit testing agree. A press on a button emits FilterButtonClicked
// and sets FButtonPressed, which keeps the moves and the release that follow from QHeaderView, so
// that no sort or drag comes of them.
constexpr int kButtonWidth = 16;

} // namespace

TGridHeader::TGridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSectionsMovable(true);
    setHighlightSections(false);
    setSortIndicatorShown(true);
    setSectionResizeMode(QHeaderView::Interactive);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void TGridHeader::SetFilterButtons(bool on)
{
    FFilterButtons = on;
    viewport()->update();
}

QRect TGridHeader::ButtonIn(const QRect& section)
{
    // Below 32 pixels a section gets no button, so at least 16 pixels are left for the title
    // wherever there is one.
    if (section.width() < 2 * kButtonWidth) {
        return {};
    }
    // QRect::right() is left + width - 1, hence the + 1: a section at 0 with width 100 has right()
    // 99 and its button covers 84 to 99.
    return {section.right() - kButtonWidth + 1, section.top(), kButtonWidth, section.height()};
}

QRect TGridHeader::FilterButtonRect(int logicalIndex) const
{
    if (!FFilterButtons || isSectionHidden(logicalIndex)) {
        return {};
    }
    return ButtonIn(QRect(sectionViewportPosition(logicalIndex), 0, sectionSize(logicalIndex), height()));
}

int TGridHeader::ButtonAt(const QPoint& pos) const
{
    const int logical = logicalIndexAt(pos);
    // An empty rectangle contains no point, so buttons switched off and sections too narrow for
    // one give -1 here without a test of their own.
    return logical >= 0 && FilterButtonRect(logical).contains(pos) ? logical : -1;
}

void TGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    const QRect button = FFilterButtons ? ButtonIn(rect) : QRect();
    // The section's text and sort indicator stay left of the button.
    painter->save();
    QHeaderView::paintSection(painter, button.isEmpty() ? rect : rect.adjusted(0, 0, -kButtonWidth, 0),
                              logicalIndex);
    painter->restore();
    if (button.isEmpty()) {
        return;
    }
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = button;
    option.section = logicalIndex;
    option.position = QStyleOptionHeader::OnlyOneSection;
    style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
    // The test is empty until SetFilteredTest is called, and calling an empty std::function
    // throws.
    const bool filtered = FFiltered && FFiltered(logicalIndex);
    if (filtered) {
        painter->fillRect(button.adjusted(2, 2, -2, -2), palette().highlight());
    }
    QStyleOption arrow;
    arrow.initFrom(this);
    arrow.rect = button.adjusted(3, 0, -3, 0);
    if (filtered) {
        // The arrow takes the highlighted text colour to stay visible on the highlight fill.
        arrow.palette.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
    }
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, painter, this);
}

QSize TGridHeader::sectionSizeFromContents(int logicalIndex) const
{
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    if (FFilterButtons) {
        // Makes up for the width that paintSection takes from the title; without it a section
        // fitted to its contents would cut its title short.
        size.rwidth() += kButtonWidth;
    }
    return size;
}

void TGridHeader::mousePressEvent(QMouseEvent* event)
{
    const int logical = event->button() == Qt::LeftButton ? ButtonAt(event->position().toPoint()) : -1;
    FButtonPressed = logical >= 0;
    // Stored before the base class sees the event, so that slots run by this press or its release
    // read the modifiers that belong to it.
    FPressModifiers = event->modifiers();
    if (logical < 0) {
        QHeaderView::mousePressEvent(event);
        return;
    }
    event->accept();
    const QRect button = FilterButtonRect(logical);
    emit FilterButtonClicked(logical, viewport()->mapToGlobal(button.bottomLeft()));
}

void TGridHeader::mouseReleaseEvent(QMouseEvent* event)
{
    if (FButtonPressed) {
        FButtonPressed = false;
        event->accept();
        return;
    }
    QHeaderView::mouseReleaseEvent(event);
}

void TGridHeader::mouseMoveEvent(QMouseEvent* event)
{
    if (FButtonPressed) {
        event->accept();
        return;
    }
    QHeaderView::mouseMoveEvent(event);
}
