// The print preview: shows a printed list held in memory and prints it with page header and footer.
#pragma once

#include <memory>

#include <QDate>
#include <QDialog>
#include <QString>

class QPrinter;
class QTextDocument;

namespace Ui {
class TfBrowser;
}

// Modal, one use, on its opener's stack. The document never touches the disk; closing the window drops
// it from the browser. The address shown in the status bar (and printed in the footer) is the template's
// path, against which the document's relative links resolve. UI thread only.
class TfBrowser : public QDialog
{
    Q_OBJECT

public:
    TfBrowser(const QString& sLang,
              const QString& sLangFile,
              const QString& html,
              const QString& address,
              QWidget* parent = nullptr);
    ~TfBrowser() override;

    [[nodiscard]] QString Address() const { return FAddress; }
    [[nodiscard]] const QTextDocument& Document() const;

    // Prints the document in portrait: header with the document's title at the left and "Seite n von N"
    // at the right, footer with the address at the left and the date at the right. Honours the page range
    // chosen in the printer (from/to page, 0: all). Returns the number of pages printed.
    static int PrintDocument(const QTextDocument& document, QPrinter& printer, const QString& address,
                             const QDate& date);

private:
    void actBrowserPrintExecute();
    void done(int result) override;

    std::unique_ptr<Ui::TfBrowser> FUi;
    QString FAddress;
};
