// The print preview.
#include "output/frmBrowser.h"

#include <algorithm>

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QUrl>

#include "common/commonLang.h"
#include "ui_frmBrowser.h"

// Loads the HTML into the text browser and, on request, prints a copy of that document page by
// page. The constructor binds the buttons to actions, applies the language file if there is one
// and sets the base address before the HTML. Printing goes from the action through the system's
// print dialog to PrintDocument, which does its own paging so that it can add a header and a
// footer. Closing the window passes through done, which empties the browser.
TfBrowser::TfBrowser(const QString& sLang,
                     const QString& sLangFile,
                     const QString& html,
                     const QString& address,
                     QWidget* parent)
    : QDialog(parent), FUi(std::make_unique<Ui::TfBrowser>()), FAddress(address)
{
    FUi->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    // Adding the actions to the dialog makes their shortcuts work in the whole window.
    addActions({FUi->actBrowserPrint, FUi->actBrowserCancel});
    LangBindAction(*FUi->sbbtnPrint, *FUi->actBrowserPrint);
    LangBindAction(*FUi->sbbtnClose, *FUi->actBrowserCancel);
    connect(FUi->actBrowserPrint, &QAction::triggered, this, &TfBrowser::actBrowserPrintExecute);
    connect(FUi->actBrowserCancel, &QAction::triggered, this, &QDialog::reject);
    if (!sLangFile.isEmpty() && QFileInfo(sLangFile).isFile()) {
        LangApplyToForm(this, sLangFile, false);
    }
    // Set after the language file has been applied, so that this title is the one that stays.
    setWindowTitle(sLang == QStringLiteral("DE") ? QStringLiteral("ZENTA Geheimfach - Drucken")
                                                 : QStringLiteral("ZENTA Secret Locker - Print"));
    // Images and style sheets beside the template resolve against its folder.
    FUi->WebBrowser1->setSearchPaths({QFileInfo(address).absolutePath()});
    FUi->WebBrowser1->document()->setBaseUrl(QUrl::fromLocalFile(address));
    FUi->WebBrowser1->setHtml(html);
    FUi->sStatusBar1->showMessage(QDir::toNativeSeparators(address));
    FUi->sbbtnPrint->setFocus();
}

TfBrowser::~TfBrowser() = default;

// The document belongs to the browser widget, so the reference must not outlive the window, and
// its content is gone after done.
const QTextDocument& TfBrowser::Document() const
{
    return *FUi->WebBrowser1->document();
}

// Accepting, rejecting and the window's close button all end here, so this one place covers every
// normal way of closing.
void TfBrowser::done(int result)
{
    // The list may hold passwords: nothing of it stays in the browser.
    FUi->WebBrowser1->clear();
    QDialog::done(result);
}

void TfBrowser::actBrowserPrintExecute()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName(Document().metaInformation(QTextDocument::DocumentTitle).simplified());
    QPrintDialog dialog(&printer, this);
    // Takes the choice of printing to a file out of the dialog.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    if (dialog.exec() == QDialog::Accepted) {
        PrintDocument(Document(), printer, QDir::toNativeSeparators(FAddress), QDate::currentDate());
    }
}

// Lays the document out as one tall strip, cut into pages as high as the body area, and draws for
// each sheet the matching slice between header and footer.
int TfBrowser::PrintDocument(const QTextDocument& document,
                             QPrinter& printer,
                             const QString& address,
                             const QDate& date)
{
    printer.setPageOrientation(QPageLayout::Portrait);
    // The layout is changed for the printer below; working on a clone leaves the document on the
    // screen as it is.
    const std::unique_ptr<QTextDocument> doc(document.clone());
    QPainter painter;
    if (!painter.begin(&printer)) {
        return 0;
    }
    // Must come before the page size and page count, so that fonts are measured at the printer's
    // resolution.
    doc->documentLayout()->setPaintDevice(&printer);
    const QRectF paper = printer.pageLayout().paintRectPixels(printer.resolution());
    QFont small = doc->defaultFont();
    small.setPointSizeF(8);
    const QFontMetricsF metrics(small, &printer);
    const qreal band = metrics.height() * 2; // header and footer, each with a line of space to the text
    // The body never gets less than half the paper. With a height of 1000 and a band of 60 it is
    // 880; with a band of 300 it would be 400 and becomes 500.
    const QRectF body(0, 0, paper.width(), std::max(paper.height() - 2 * band, paper.height() / 2));
    doc->setPageSize(body.size());
    const int pages = doc->pageCount();
    const QString title = doc->metaInformation(QTextDocument::DocumentTitle).simplified();
    const int from = printer.fromPage() > 0 ? std::max(1, printer.fromPage()) : 1;
    // The end is cut at the last page: 2 to 9 of 5 pages prints 2 to 5 and returns 4. A start
    // beyond the last page prints no text and returns 0.
    const int to = printer.toPage() > 0 ? std::min(pages, printer.toPage()) : pages;
    const QString dateText = QLocale().toString(date, QLocale::ShortFormat);
    for (int page = from; page <= to; ++page) {
        // The painter already begins on a first sheet, so a new one is needed just between pages.
        if (page > from) {
            printer.newPage();
        }
        painter.setFont(small);
        painter.setPen(Qt::black);
        const QRectF top(0, 0, paper.width(), metrics.height());
        painter.drawText(top, Qt::AlignLeft | Qt::AlignVCenter, title);
        painter.drawText(top, Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("Seite %1 von %2").arg(page).arg(pages));
        const QRectF bottom(0, paper.height() - metrics.height(), paper.width(), metrics.height());
        painter.drawText(bottom, Qt::AlignRight | Qt::AlignVCenter, dateText);
        // The date's width plus one line height as a gap is kept free; a long address is shortened
        // in the middle, so that its start and the file name remain.
        const qreal dateWidth = metrics.horizontalAdvance(dateText) + metrics.height();
        painter.drawText(QRectF(0, bottom.top(), std::max<qreal>(0, paper.width() - dateWidth), bottom.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(address, Qt::ElideMiddle, paper.width() - dateWidth));

        // The shift and the clip must be undone after the text, or the next page's header would be
        // drawn in the wrong place.
        painter.save();
        const qreal offset = (page - 1) * body.height();
        // With a body of 880 and a band of 60, page 3 starts at 1760 in the document; the shift of
        // 60 - 1760 = -1700 brings that to 60 on the paper.
        painter.translate(0, band - offset);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, offset, body.width(), body.height());
        // Default text is printed black even when the screen theme uses light text.
        context.palette.setColor(QPalette::Text, Qt::black);
        painter.setClipRect(context.clip);
        doc->documentLayout()->draw(&painter, context);
        painter.restore();
    }
    painter.end();
    return std::max(0, to - from + 1);
}
