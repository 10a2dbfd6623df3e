// The table of the PDF export.
#include "output/uPDFTable.h"

#include <algorithm>
#include <sodium.h>

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include "common/SecureText.h"

namespace {

// Lays out a table of four columns and paints it as an unencrypted PDF in memory. AddRow collects
// the rows; Render first measures all of them to fix the column widths, then draws them from top
// to bottom and repeats the headings on each new page. Measurements are kept in points and
// multiplied by kPoint on use. Render leaves the rows unchanged, so it can be called again with
// another page size, and the destructor wipes the cell texts.
constexpr int kResolution = 288; // device units per inch; 4 per point
constexpr qreal kPoint = kResolution / 72.0;
constexpr qreal kMarginLeft = 20;
constexpr qreal kMarginTop = 50;
constexpr qreal kMarginRight = 20;
constexpr qreal kMarginBottom = 50;
constexpr qreal kPadding = 4;      // added to the widest text of a column
constexpr qreal kCellInset = 2;    // text to cell border
// The page number's box inside the bottom margin.
constexpr qreal kNumberLeft = 10;
constexpr qreal kNumberTop = 5;
constexpr qreal kNumberRight = 10;
constexpr qreal kNumberBottom = 5;
// Measuring and drawing must use the same flags, or the text would not fit the computed row
// height. Wrapping anywhere lets a long password without spaces break inside its cell.
constexpr int kCellFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere;

QFont TableFont(bool bold)
{
    QFont font(QStringLiteral("Verdana"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(10);
    font.setBold(bold);
    return font;
}

} // namespace

void PDFWipeBytes(QByteArray& bytes) noexcept
{
    // Only an unshared buffer is wiped: data() on a shared one would first make a copy and clear
    // that instead. The caller must therefore hold the sole reference if the bytes are to be
    // overwritten; shared bytes are merely released.
    if (!bytes.isEmpty() && bytes.isDetached()) {
        sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
    bytes.clear();
}

TPDFTable::TPDFTable(TPDFRow headings) : FHeadings(std::move(headings)) {}

TPDFTable::~TPDFTable()
{
    for (TPDFRow& row : FRows) {
        // By reference, so the table's own strings are wiped and not copies of them. The headings
        // are not included.
        for (QString& cell : row) {
            WipeString(cell);
        }
    }
}

void TPDFTable::AddRow(TPDFRow row)
{
    FRows.push_back(std::move(row));
}

// The result is complete only after the painter has ended. If pages is given, it receives the page
// count, which is at least 1: a table without rows still gives a page with headings and a number.
QByteArray TPDFTable::Render(const QPageSize& pageSize, bool landscape, int* pages) const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);
    // The writer gets no margins, so coordinates start at the paper's corner and the page number
    // can be drawn outside the table area. Layout and resolution have to be set before the painter
    // starts the first page.
    writer.setPageLayout(QPageLayout(pageSize, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    QPainter painter(&writer);
    const QFont body = TableFont(false);
    const QFont bold = TableFont(true);
    // Measured for the writer, so the widths come out in its 288 units per inch and not in screen
    // pixels.
    const QFontMetricsF bodyMetrics(body, &writer);
    const QFontMetricsF boldMetrics(bold, &writer);
    const QRectF paper = writer.pageLayout().fullRectPixels(kResolution);
    // A4 portrait is 595 by 842 points, or 2380 by 3368 units. The margins leave an area of 2220
    // by 2968 units starting at (80, 200).
    const QRectF area(kMarginLeft * kPoint, kMarginTop * kPoint,
                      paper.width() - (kMarginLeft + kMarginRight) * kPoint,
                      paper.height() - (kMarginTop + kMarginBottom) * kPoint);

    // Column widths: the widest text plus the padding, shrunk in proportion to fit the page.
    std::array<qreal, 4> widths{};
    for (std::size_t c = 0; c < widths.size(); ++c) {
        widths[c] = boldMetrics.horizontalAdvance(FHeadings[c]);
        for (const TPDFRow& row : FRows) {
            widths[c] = std::max(widths[c], bodyMetrics.horizontalAdvance(row[c]));
        }
        // Adds 4 + 2 * 2 = 8 points, or 32 units, so the widest text still fits on one line after
        // the cell insets are taken off.
        widths[c] += (kPadding + 2 * kCellInset) * kPoint;
    }
    qreal total = 0;
    for (const qreal w : widths) {
        total += w;
    }
    // Columns are only ever shrunk: a total of 4440 units on a width of 2220 halves each one,
    // while a narrower table keeps its natural width.
    if (total > area.width()) {
        for (qreal& w : widths) {
            w *= area.width() / total;
        }
    }
    const auto rowHeight = [&](const TPDFRow& row, const QFontMetricsF& metrics) {
        // Starting from one line's height keeps a row of empty cells visible.
        qreal height = metrics.height();
        for (std::size_t c = 0; c < row.size(); ++c) {
            // The width matches the inset text box in drawRow, and the lower limit of 1 keeps it
            // positive when a column has shrunk below its insets. The huge height lets wrapped
            // text grow freely while it is measured.
            const QRectF room(0, 0, std::max<qreal>(1, widths[c] - 2 * kCellInset * kPoint), 1e9);
            height = std::max(height, metrics.boundingRect(room, kCellFlags, row[c]).height());
        }
        return height + 2 * kCellInset * kPoint;
    };
    const auto drawRow = [&](const TPDFRow& row, qreal top, qreal height, bool heading) {
        painter.setFont(heading ? bold : body);
        qreal left = area.left();
        for (std::size_t c = 0; c < row.size(); ++c) {
            const QRectF cell(left, top, widths[c], height);
            if (heading) {
                painter.fillRect(cell, QColor(230, 230, 230));
            }
            painter.setPen(QPen(QColor(160, 160, 160), 0.5 * kPoint));
            painter.drawRect(cell);
            painter.setPen(Qt::black);
            painter.drawText(cell.adjusted(kCellInset * kPoint, kCellInset * kPoint, -kCellInset * kPoint,
                                           -kCellInset * kPoint),
                             kCellFlags, row[c]);
            left += widths[c];
        }
    };
    int page = 1;
    // Reads page by reference at the time of the call, so it must run before the counter is
    // raised. The box starts 5 points below the table area and is 50 - 10 = 40 points high.
    const auto pageNumber = [&]() {
        painter.setFont(body);
        painter.setPen(Qt::black);
        const QRectF box(kNumberLeft * kPoint, area.bottom() + kNumberTop * kPoint,
                         paper.width() - (kNumberLeft + kNumberRight) * kPoint,
                         kMarginBottom * kPoint - (kNumberTop + kNumberBottom) * kPoint);
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, QString::asprintf("%d", page));
    };
    const qreal headHeight = rowHeight(FHeadings, boldMetrics);
    qreal y = area.top();
    drawRow(FHeadings, y, headHeight, true);
    y += headHeight;
    bool rowOnPage = false;
    for (const TPDFRow& row : FRows) {
        const qreal height = rowHeight(row, bodyMetrics);
        // rowOnPage is false only for the first row, which therefore stays under the first
        // headings even when it is too tall; otherwise page 1 would hold headings alone. A row is
        // never split between pages.
        if (rowOnPage && y + height > area.bottom()) {
            // The finished page gets its number first, because nothing more can be drawn on it
            // after newPage().
            pageNumber();
            writer.newPage();
            ++page;
            y = area.top();
            drawRow(FHeadings, y, headHeight, true);
            y += headHeight;
        }
        drawRow(row, y, height, false);
        y += height;
        rowOnPage = true;
    }
    // The loop numbers a page only when it moves on to the next, so the last page is done here.
    pageNumber();
    // Ending the painter makes the writer complete the document, so this has to come before the
    // buffer is closed and bytes is returned.
    painter.end();
    buffer.close();
    if (pages != nullptr) {
        *pages = page;
    }
    return bytes;
}
