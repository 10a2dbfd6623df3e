// One entry on its way into or out of the vault.
#include "app/uExchangeEntry.h"

#include "app/uExchangeError.h"

namespace {

// Holds an entry to the limits of the vault's record and turns the first violation into an
// EExchangeError that starts with the entry's source. The text widths are checked first, then the
// expiry date, then the reminder days, so an entry with several faults reports only the earliest.
// The entry itself is never changed.
void Fail(const TExchangeEntry& entry, const QString& problem)
{
    throw EExchangeError((entry.sSource + QStringLiteral(": ") + problem).toStdString());
}

void CheckWidth(const TExchangeEntry& entry, const QString& value, const char* field, int maxLength)
{
    // A value of exactly maxLength passes. size() counts UTF-16 units, so an emoji counts as two.
    // The message gives the length but not the value, which may be a password.
    if (value.size() > maxLength) {
        Fail(entry, QStringLiteral("%1 is longer than %2 characters (%3)")
                        .arg(QLatin1String(field))
                        .arg(maxLength)
                        .arg(value.size()));
    }
}

} // namespace

void ValidateExchangeEntry(const TExchangeEntry& entry)
{
    const TPWRecord& r = entry.record;
    struct TWidth
    {
        const QString* value;
        const char* field;
        int maxLength;
    };
    // The notes (sText) have no row here, so their length is not limited by this check.
    const TWidth widths[] = {
        {&entry.sCategory, "Category", kCatNameMaxLength},
        {&r.sDesc, "Description", kPWDescMaxLength},
        {&r.sDesc2, "Description2", kPWDescMaxLength},
        {&r.sUserName, "UserName", kPWUserNameMaxLength},
        {&r.sPW, "Password", kPWSecretMaxLength},
        {&r.sURL, "URL", kPWURLMaxLength},
        {&r.sMail, "Mail", kPWMailMaxLength},
        {&r.sPIN, "PIN", kPWSecretMaxLength},
        {&r.sPUK, "PUK", kPWSecretMaxLength},
        {&r.sPUK2, "PUK2", kPWSecretMaxLength},
    };
    for (const TWidth& w : widths) {
        CheckWidth(entry, *w.value, w.field, w.maxLength);
    }
    // An invalid date is accepted as long as bExpires is false.
    if (r.bExpires && !r.dtExpire.isValid()) {
        Fail(entry, QStringLiteral("the entry expires but has no valid expiry date"));
    }
    if (r.iRemindDays < 0 || r.iRemindDays > kPWRemindMaxDays) {
        Fail(entry,
             QStringLiteral("ReminderDays must be 0 to %1, not %2").arg(kPWRemindMaxDays).arg(r.iRemindDays));
    }
}

void ValidateExchangeEntries(const std::vector<TExchangeEntry>& entries)
{
    for (const TExchangeEntry& entry : entries) {
        ValidateExchangeEntry(entry);
    }
}
