// The vault's entries as CSV: one header line naming the columns, one line per entry.
#pragma once

#include <vector>

#include <QByteArray>
#include <QStringList>

#include "app/uExchangeEntry.h"

// The columns the export writes, in this order. Expires and Mobile are 1 or 0, ExpiryDate is YYYY-MM-DD
// (empty when the entry does not expire), ReminderDays 0 to 30; secrets are in clear.
[[nodiscard]] QStringList ExchangeCsvColumns();

// The file the export writes: UTF-8 with byte-order mark, CR LF line ends. The caller wipes the bytes.
[[nodiscard]] QByteArray EntriesToCsv(const std::vector<TExchangeEntry>& entries);

// Entries of a CSV file. Columns are found by their header, in any order and case, and under the names
// other managers use (Title, Name, Login, Website, Group, Folder, ...). A column under no known name is
// kept in the notes as "Header: value". Each entry's source is the line it starts on. Throws
// EExchangeError naming the line: malformed CSV, an empty file, no known column, a column twice, a
// record with another number of fields than the header, a value that is no flag, date or number, and
// whatever ValidateExchangeEntry refuses.
[[nodiscard]] std::vector<TExchangeEntry> EntriesFromCsv(const QByteArray& bytes);
