// Comma-separated text (RFC 4180).
#include "app/uCsv.h"

#include <QStringDecoder>

#include "app/uExchangeError.h"

namespace {

[[noreturn]] void Fail(int line, const char* problem)
{
    throw EExchangeError("line " + std::to_string(line) + ": " + problem);
}

// The text of the bytes; a line that is not UTF-8 is named. A multi-byte sequence never holds a line feed,
// so the text is checked line by line.
QString DecodeUtf8(const QByteArray& bytes)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF")) {
        view = view.sliced(3);
    }
    QString text;
    text.reserve(view.size());
    int line = 1;
    while (!view.isEmpty()) {
        const qsizetype end = view.indexOf('\n');
        const QByteArrayView part = end < 0 ? view : view.first(end + 1);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text += decoder.decode(part);
        if (decoder.hasError()) {
            Fail(line, "the text is not UTF-8");
        }
        view = view.sliced(part.size());
        ++line;
    }
    return text;
}

QChar Delimiter(const QString& text)
{
    qsizetype end = text.indexOf(u'\n');
    const QStringView first = QStringView(text).first(end < 0 ? text.size() : end);
    return first.count(u';') > first.count(u',') ? QChar(u';') : QChar(u',');
}

} // namespace

std::vector<TCsvRecord> CsvRead(const QByteArray& bytes)
{
    const QString text = DecodeUtf8(bytes);
    const QChar delimiter = Delimiter(text);
    std::vector<TCsvRecord> records;
    TCsvRecord record;
    QString field;
    bool quoted = false;     // the current field began with a quote
    bool inQuotes = false;   // inside that quoted part
    bool afterQuote = false; // its closing quote was read
    int line = 1;
    int quoteLine = 1;
    record.iLine = 1;
    const auto endField = [&] {
        record.slFields.append(field);
        field.clear();
        quoted = false;
        afterQuote = false;
    };
    const auto endRecord = [&] {
        const bool blank = record.slFields.isEmpty() && field.isEmpty() && !quoted;
        if (!blank) {
            endField();
            records.push_back(std::move(record));
        }
        record = TCsvRecord();
        field.clear();
        quoted = false;
        afterQuote = false;
    };
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        const bool crlf = c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n';
        if (c == QChar(u'\0')) {
            Fail(line, "the text holds a NUL character");
        }
        if (inQuotes) {
            if (c == u'"') {
                if (i + 1 < size && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    inQuotes = false;
                    afterQuote = true;
                }
                continue;
            }
            if (c == u'\n' || (c == u'\r' && !crlf)) {
                ++line;
            }
            field += c;
            continue;
        }
        if (c == delimiter) {
            endField();
            continue;
        }
        if (c == u'\r' || c == u'\n') {
            if (crlf) {
                ++i;
            }
            endRecord();
            ++line;
            record.iLine = line;
            continue;
        }
        if (afterQuote) {
            Fail(line, "text follows the closing quote of a field");
        }
        if (c == u'"') {
            if (!field.isEmpty()) {
                Fail(line, "a quote inside a field that does not begin with one");
            }
            quoted = true;
            inQuotes = true;
            quoteLine = line;
            continue;
        }
        field += c;
    }
    if (inQuotes) {
        Fail(quoteLine, "the quoted field that begins here is not closed");
    }
    endRecord();
    return records;
}

QString CsvLine(const QStringList& fields)
{
    QString out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString& f = fields.at(i);
        if (i > 0) {
            out += u',';
        }
        const bool quote = f.contains(u',') || f.contains(u'"') || f.contains(u'\r') || f.contains(u'\n') ||
                           f.contains(u';') || f.startsWith(u' ') || f.endsWith(u' ');
        if (quote) {
            out += u'"';
            out += QString(f).replace(QStringLiteral("\""), QStringLiteral("\"\""));
            out += u'"';
        } else {
            out += f;
        }
    }
    out += QStringLiteral("\r\n");
    return out;
}
