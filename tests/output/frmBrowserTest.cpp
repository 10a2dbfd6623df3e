// The print preview: titles and texts, the document dropped on close, printing with header and footer.
#include "output/frmBrowser.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLocale>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTextDocument>

#include "support/TempFolder.h"

namespace {

// Reads back one page of a printed file with the pdftotext tool. The page number is both first and
// last page, and the final "-" sends the text to standard output. A page past the end yields an
// empty string, which the print test uses to find the end of the file.
QString PdfPageText(const QString& path, int page)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-q"), QStringLiteral("-layout"), QStringLiteral("-f"),
                                                QString::number(page), QStringLiteral("-l"), QString::number(page),
                                                path, QStringLiteral("-")});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Builds a table long enough to break over pages. The title has line breaks around it, and the
// &amp; must arrive as a plain & on paper.
QString LongList(int rows)
{
    QString html = QStringLiteral("<html><head><title>\r\nShort list\r\n</title></head><body><table border=0>");
    for (int i = 0; i < rows; ++i) {
        html += QStringLiteral("<tr><td>Row %1</td><td>Grüße &amp; more</td></tr>").arg(i);
    }
    return html + QStringLiteral("</table></body></html>");
}

TEST(TfBrowser, TakesItsTextsAndShowsTheAddress)
{
    TTempFolder folder;
    folder.CopyLangFile(QStringLiteral("DE"));
    folder.CopyLangFile(QStringLiteral("EN"));
    struct Case
    {
        const char* lang;
        const char* title;
        const char* print;
        const char* close;
    };
    const Case cases[] = {{"DE", "ZENTA Geheimfach - Drucken", "Drucken", "Schließen"},
                          {"EN", "ZENTA Secret Locker - Print", "Print", "Close"}};
    // The address is shown as passed in: no template is copied to that path, so the window cannot
    // depend on the file being there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        const QString lang = QString::fromLatin1(c.lang);
        const QString address = folder.File(QStringLiteral("Templates/Template_Print.html"));
        TfBrowser browser(lang, folder.File(QStringLiteral("ZentaPW_") + lang + QStringLiteral(".lng")),
                          QStringLiteral("<p>x</p>"), address);
        // The expected texts are UTF-8 literals and need fromUtf8 because of the ß in "Schließen".
        EXPECT_EQ(browser.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(browser.findChild<QPushButton*>(QStringLiteral("sbbtnPrint"))->text(), QString::fromUtf8(c.print));
        EXPECT_EQ(browser.findChild<QPushButton*>(QStringLiteral("sbbtnClose"))->text(), QString::fromUtf8(c.close));
        EXPECT_EQ(browser.findChild<QStatusBar*>(QStringLiteral("sStatusBar1"))->currentMessage(), address);
    }
}

TEST(TfBrowser, ClosingDropsTheDocument)
{
    // The language file path is empty because no texts are checked here, just the document.
    TfBrowser browser(QStringLiteral("EN"), QString(), QStringLiteral("<p>secret-pw</p>"), QStringLiteral("/t.html"));
    browser.show();
    EXPECT_TRUE(browser.Document().toPlainText().contains(QStringLiteral("secret-pw")));
    // Goes through the cancel action, as a user would. The browser object outlives its window, so
    // the test can still look into the document and see that the passwords it may hold are gone.
    browser.findChild<QAction*>(QStringLiteral("actBrowserCancel"))->trigger();
    EXPECT_FALSE(browser.isVisible());
    EXPECT_TRUE(browser.Document().toPlainText().isEmpty());
}

TEST(TfBrowser, PrintsPortraitPagesWithHeaderAndFooter)
{
    TTempFolder folder;
    const QString out = folder.File(QStringLiteral("print.pdf"));
    QTextDocument document;
    document.setHtml(LongList(150));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // Set to landscape on purpose: PrintDocument has to switch the printer to portrait itself,
    // which is checked after printing.
    printer.setPageOrientation(QPageLayout::Landscape);
    // A fixed date keeps the result independent of the day of the run. It is printed in the short
    // format of the default locale, so the expected text is built the same way.
    const QDate date(2026, 5, 4);
    const int pages = TfBrowser::PrintDocument(document, printer, QStringLiteral("/prog/Templates/Template_Print.html"),
                                               date);
    // With fewer than two pages the loop could not show that header and footer repeat. The
    // returned count also serves as the total in "Seite 1 von 2".
    ASSERT_GE(pages, 2);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
    const QString dateText = QLocale().toString(date, QLocale::ShortFormat);
    QString all;
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE(page);
        const QString text = PdfPageText(out, page);
        EXPECT_TRUE(text.contains(QStringLiteral("Short list"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Seite %1 von %2").arg(page).arg(pages)));
        EXPECT_TRUE(text.contains(QStringLiteral("/prog/Templates/Template_Print.html")));
        EXPECT_TRUE(text.contains(dateText));
        all += text;
    }
    // The page after the last one has no text, so the returned count is not lower than the pages
    // with text in the file.
    EXPECT_TRUE(PdfPageText(out, pages + 1).isEmpty());
    for (int i = 0; i < 150; ++i) {
        // The space after the number keeps "Row 1 " from being found in "Row 10 ". It is there
        // because -layout keeps both cells of a row on one line.
        EXPECT_TRUE(all.contains(QStringLiteral("Row %1 ").arg(i))) << i;
    }
    EXPECT_TRUE(all.contains(QStringLiteral("Grüße & more")));
}

} // namespace
