// Makes the documents and pictures delivered beside the program from their text sources.
//   zentadoc pdf IN.html OUT.pdf     an A4 PDF of an HTML page (title from its <title>)
//   zentadoc icon OUT.ico            the program's icon in 16, 32, 48 and 256 pixels
#include <cstdio>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

namespace {

int Fail(const QString& text)
{
    std::fprintf(stderr, "zentadoc: %s\n", qPrintable(text));
    return 1;
}

int MakePdf(const QString& in, const QString& out)
{
    QFile source(in);
    if (!source.open(QIODevice::ReadOnly)) {
        return Fail(in + QStringLiteral(": ") + source.errorString());
    }
    QTextDocument document;
    document.setHtml(QString::fromUtf8(source.readAll()));
    QPdfWriter pdf(out);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    pdf.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
    pdf.setCreator(QStringLiteral("ZENTA Secret Locker"));
    document.print(&pdf);
    return QFile::exists(out) ? 0 : Fail(out + QStringLiteral(": not written"));
}

// A blue rounded square with a white keyhole.
QImage DrawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1E, 0x6F, 0xC8));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(32, 25), 10, 10);
    QPainterPath stem;
    stem.moveTo(27, 30);
    stem.lineTo(37, 30);
    stem.lineTo(40, 50);
    stem.lineTo(24, 50);
    stem.closeSubpath();
    p.drawPath(stem);
    return image;
}

int MakeIcon(const QString& out)
{
    QSaveFile file(out);
    if (!file.open(QIODevice::WriteOnly)) {
        return Fail(out + QStringLiteral(": ") + file.errorString());
    }
    QImageWriter writer(&file, "ico");
    if (!writer.canWrite()) {
        return Fail(QStringLiteral("no ICO writer: ") + writer.errorString());
    }
    // The ICO writer keeps every image of one write sequence as one size of the file.
    for (const int size : {256, 48, 32, 16}) {
        if (!writer.write(DrawIcon(size))) {
            return Fail(out + QStringLiteral(": ") + writer.errorString());
        }
    }
    return file.commit() ? 0 : Fail(out + QStringLiteral(": ") + file.errorString());
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments().mid(1);
    if (args.size() == 3 && args[0] == u"pdf") {
        return MakePdf(args[1], args[2]);
    }
    if (args.size() == 2 && args[0] == u"icon") {
        return MakeIcon(args[1]);
    }
    return Fail(QStringLiteral("usage: zentadoc pdf IN.html OUT.pdf | zentadoc icon OUT.ico"));
}
