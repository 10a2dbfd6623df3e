// The records behind the main window's grids for printing and export: found by key, read by field name.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

class QAbstractItemModel;
class TDataSetModel;

// A view of a dataset model's records (the main window's entry or category query). The key index is made
// once, at construction; the model is not owned, must outlive this object and must not be refreshed while
// it is used. UI thread only.
class TPrintRecords
{
public:
    // keyField: the field that holds the record key (PW_KEY, CA_KEY).
    TPrintRecords(const TDataSetModel& records, const QString& keyField);

    // The record's row, -1 when no record has the key. Trailing blanks of either side do not count.
    [[nodiscard]] int Find(const QString& key) const;
    // The value of a field as text: empty for NULL or a field the dataset lacks.
    [[nodiscard]] QString Text(int row, const QString& field) const;
    [[nodiscard]] bool Boolean(int row, const QString& field) const;
    // Invalid for NULL or a field that holds no date and time.
    [[nodiscard]] QDateTime DateTime(int row, const QString& field) const;

private:
    [[nodiscard]] QVariant Value(int row, const QString& field) const;

    const TDataSetModel* LRecords; // not owned
    QHash<QString, int> FRows;     // key without trailing blanks -> row
};

// The key of every row a grid shows, in its display order and filter: the text of keyColumn of each row
// of the model the grid's view shows.
[[nodiscard]] QStringList PrintGridKeys(const QAbstractItemModel& shown, int keyColumn = 0);

// A date and time in the user's short date and long time format (without a time zone), as the printed
// lists and the PDF state check show them.
[[nodiscard]] QString PrintDateTimeText(const QDateTime& value);
