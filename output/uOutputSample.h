// A vault with made-up entries for the pictures and tests of the printed lists and the PDF export.
#pragma once

#include <vector>

#include <QString>

class TdmPaWo;

struct TOutputSampleEntry
{
    QString Key;
    QString CategoryKey; // empty: none
    QString Desc;
    QString Desc2;
    QString Username;
    QString Password; // clear; stored encoded
    QString URL1;
    QString Text;
    bool CP = false; // mobile-phone entry: the codes below instead of user name and password
    QString PIN;
    QString PUK;
    QString PUK2;
};

// The vault, users and categories come from app/uSampleVault.
void OutputAddEntry(TdmPaWo& dm, const QString& userKey, const TOutputSampleEntry& entry);
// The main window's entry statement (all categories) and category statement for the user.
[[nodiscard]] QString OutputSQLEntries(const QString& userKey);
[[nodiscard]] QString OutputSQLCategories(const QString& userKey);
// A handful of entries and categories in German or English for user "anna" (master password "anna");
// returns the user's key.
QString OutputFillDemo(TdmPaWo& dm, bool german);
