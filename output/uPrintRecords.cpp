// The records behind the main window's grids for printing and export.
#include "output/uPrintRecords.h"

#include <QAbstractItemModel>
#include <QLocale>
#include <QRegularExpression>

#include "app/uDataSetModel.h"

namespace {

// Finds the records of a dataset model by key and turns their fields into text for display. The
// constructor maps each key to a row number and Find asks that map, both with trailing blanks cut.
// Text, Boolean and DateTime all read through Value, which checks row and column. PrintGridKeys
// supplies keys for Find, and PrintDateTimeText is the one format for date and time values.
QString WithoutTrailingBlanks(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u' ') {
        --end;
    }
    return text.left(end);
}

} // namespace

TPrintRecords::TPrintRecords(const TDataSetModel& records, const QString& keyField) : LRecords(&records)
{
    const int column = records.FieldColumn(keyField);
    // Without the key field the index stays empty and Find gives -1 for every key.
    if (column < 0) {
        return;
    }
    for (int row = 0; row < records.rowCount(); ++row) {
        const QString key =
            WithoutTrailingBlanks(records.data(records.index(row, column), TDataSetModel::kSortRole).toString());
        if (!FRows.contains(key)) {
            FRows.insert(key, row); // the first record of a key, as a locate from the first row finds it
        }
    }
}

int TPrintRecords::Find(const QString& key) const
{
    return FRows.value(WithoutTrailingBlanks(key), -1);
}

QVariant TPrintRecords::Value(int row, const QString& field) const
{
    const int column = LRecords->FieldColumn(field);
    // Lets the -1 of Find pass as a row: the invalid value becomes empty text, false or an invalid
    // date.
    if (column < 0 || row < 0 || row >= LRecords->rowCount()) {
        return {};
    }
    return LRecords->data(LRecords->index(row, column), TDataSetModel::kSortRole);
}

QString TPrintRecords::Text(int row, const QString& field) const
{
    const QVariant value = Value(row, field);
    if (value.typeId() == QMetaType::QDateTime) {
        return PrintDateTimeText(value.toDateTime());
    }
    // Handled apart because QVariant's own conversion would give the ISO form, not the user's.
    if (value.typeId() == QMetaType::QDate) {
        return QLocale().toString(value.toDate(), QLocale::ShortFormat);
    }
    return value.isValid() ? value.toString() : QString();
}

bool TPrintRecords::Boolean(int row, const QString& field) const
{
    return Value(row, field).toBool();
}

QDateTime TPrintRecords::DateTime(int row, const QString& field) const
{
    const QVariant value = Value(row, field);
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

QStringList PrintGridKeys(const QAbstractItemModel& shown, int keyColumn)
{
    QStringList keys;
    for (int row = 0; row < shown.rowCount(); ++row) {
        keys << shown.data(shown.index(row, keyColumn)).toString();
    }
    return keys;
}

QString PrintDateTimeText(const QDateTime& value)
{
    if (!value.isValid()) {
        return {};
    }
    const QLocale locale;
    // The long time form without its time zone part.
    static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // HH:mm:ss t becomes HH:mm:ss and a blank, which trimmed() drops below. A blank rather than
    // nothing keeps the neighbours apart when the zone stands between them.
    timeFormat.replace(zone, QStringLiteral(" "));
    return locale.toString(value.date(), QLocale::ShortFormat) + u' ' + locale.toString(value.time(), timeFormat.trimmed());
}
