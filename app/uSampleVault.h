// Made-up users, categories and entries in a vault, for screenshots, tests and benchmarks.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

class TdmPaWo;

struct TSampleCategory
{
    QString Key;
    QString Name;
    QDateTime Created;
    bool CP = false;
};

struct TSampleEntry
{
    QString Key;
    QString CategoryKey; // empty: no category
    QString Desc;
    QString Desc2;
    QString Username;
    QString Text;
    QDate Expiration; // invalid: none
    QString URL1;
    QString Mail1;
};

// Writes a new empty vault into the folder, opens it with the data module and brings it to the current
// database release; false (after its error report) when it cannot be opened.
bool SampleOpenNewVault(TdmPaWo& dm, const QString& folder);
// A user row as registration writes it; without a master password its verifier matches no password.
void SampleAddUser(TdmPaWo& dm,
                   const QString& userKey,
                   const QString& userName,
                   const QString& masterPassword = QString());
void SampleAddCategory(TdmPaWo& dm, const QString& userKey, const TSampleCategory& category);
void SampleAddEntry(TdmPaWo& dm, const QString& userKey, const TSampleEntry& entry);
// INSERT statements of entries, as one text (several statements run faster than one at a time).
[[nodiscard]] QString SampleSQLEntry(const QString& userKey, const TSampleEntry& entry);

// A user with a handful of categories and entries in German or English (and a second user whose rows must
// not show); returns the user's key.
QString SampleFillDemo(TdmPaWo& dm, bool german);
