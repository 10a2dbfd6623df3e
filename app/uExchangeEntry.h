// One entry on its way into or out of the vault, with the place of the file it came from.
#pragma once

#include <vector>

#include <QString>

#include "app/uPWRecord.h"

// The record's keys (sKey, sUser, sCatKey) are left empty: the import makes them. Secrets are plain text;
// the record wipes them when its last copy goes.
struct TExchangeEntry
{
    TPWRecord record;
    QString sCategory; // category name; empty (or blanks only) for none
    QString sSource;   // "line 7", "element <Entry> at line 12": the start of error texts
};

// Checks what the entry editor's controls enforce: the widths of the texts and secrets, a valid expiry
// date when the entry expires, 0 to 30 reminder days, the width of the category name. Throws
// EExchangeError with the entry's source and the field at fault.
void ValidateExchangeEntry(const TExchangeEntry& entry);

// Validates every entry; throws at the first fault.
void ValidateExchangeEntries(const std::vector<TExchangeEntry>& entries);
