// Comma-separated text (RFC 4180): records of fields; quoted fields hold delimiters, doubled quotes and
// line breaks.
#pragma once

#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

// One record and the line of the file on which it starts (from 1).
struct TCsvRecord
{
    int iLine = 0;
    QStringList slFields;
};

// Reads UTF-8 text, with or without a byte-order mark. Records end at CR LF, LF or CR outside quotes;
// a line break inside a quoted field stays in the field as written. The delimiter is the comma, or the
// semicolon when the first line holds more semicolons than commas. Empty lines are skipped. Throws
// EExchangeError naming the line for bytes that are not UTF-8, a NUL character, a quote inside an
// unquoted field, text after a closing quote and a quoted field that is never closed.
[[nodiscard]] std::vector<TCsvRecord> CsvRead(const QByteArray& bytes);

// One record and its CR LF, comma-separated. A field is quoted (inner quotes doubled) when it holds a
// comma, a semicolon, a quote, CR or LF, or begins or ends with a blank; otherwise it is written as is.
[[nodiscard]] QString CsvLine(const QStringList& fields);
