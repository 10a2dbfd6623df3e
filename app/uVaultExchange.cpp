// Import and export of a user's entries.
#include "app/uVaultExchange.h"

#include <algorithm>
#include <map>
#include <sodium.h>
#include <utility>

#include <QDateTime>

#include "app/dmPaWo.h"
#include "app/uExchangeCsv.h"
#include "app/uExchangeError.h"
#include "app/uLoginCheck.h"
#include "app/uPrivateFile.h"
#include "app/uSQLDate.h"
#include "common/SecureText.h"
#include "common/commonFunc.h"
#include "engine/sql/VDBMain.h"

namespace {

QString Text(const TVDBField& field)
{
    return field.IsNull() ? QString() : QString::fromStdString(field.AsString());
}

bool Boolean(const TVDBField& field)
{
    return !field.IsNull() && field.AsBoolean();
}

int Integer(const TVDBField& field)
{
    return field.IsNull() ? 0 : field.AsInteger();
}

// The category a name goes to: the user's categories compared in lower case.
QString Folded(const QString& name)
{
    return name.toLower();
}

bool HasCategory(const TExchangeEntry& entry)
{
    return !entry.sCategory.trimmed().isEmpty();
}

} // namespace

TVaultExchange::TVaultExchange(TdmPaWo& dm, QString user, QString userName)
    : FDM(dm), sUser(std::move(user)), sUserName(std::move(userName))
{
}

bool TVaultExchange::CheckMasterPassword(const TSecureText& typed)
{
    const TLoginMatch match = MatchLogin(FDM, sUserName, typed);
    return match.Accepted() && match.sKey == sUser;
}

std::vector<TExchangeEntry> TVaultExchange::ReadEntries()
{
    TVDBQuery& q = FDM.qryTmp2;
    TdmPaWo::OpenSQL(q, QStringLiteral("SELECT p.*, c.CA_Name FROM PW p LEFT JOIN Category c ON p.CA_KEY = "
                                       "c.CA_KEY WHERE p.OP_KEY = ") +
                            cf_QuotedStr(sUser) + QStringLiteral(" ORDER BY p.PW_KEY"));
    std::vector<TExchangeEntry> entries;
    for (q.First(); !q.Eof(); q.Next()) {
        TExchangeEntry entry;
        TPWRecord& r = entry.record;
        r.sKey = Text(q.FieldByName("PW_KEY"));
        entry.sSource = QStringLiteral("the entry \"%1\"").arg(Text(q.FieldByName("PW_Desc")));
        entry.sCategory = Text(q.FieldByName("CA_Name"));
        r.sDesc = Text(q.FieldByName("PW_Desc"));
        r.sDesc2 = Text(q.FieldByName("PW_Desc2"));
        r.sUserName = Text(q.FieldByName("PW_Username"));
        r.sText = Text(q.FieldByName("PW_Text"));
        r.sURL = Text(q.FieldByName("PW_URL1"));
        r.sMail = Text(q.FieldByName("PW_Mail1"));
        r.bExpires = Integer(q.FieldByName("PW_Expiration")) == 1;
        if (r.bExpires) {
            r.dtExpire = QDateTimeOf(q.FieldByName("PW_ExpirationDate").AsDateTime()).date();
        }
        r.iRemindDays = Integer(q.FieldByName("PW_RememberExpireDate"));
        r.bCP = Boolean(q.FieldByName("PW_CP"));
        const std::pair<const char*, QString*> secrets[] = {
            {"PW_PW", &r.sPW}, {"PW_PIN", &r.sPIN}, {"PW_PUK", &r.sPUK}, {"PW_PUK2", &r.sPUK2}};
        for (const auto& [column, plain] : secrets) {
            try {
                *plain = cf_Decode64(Text(q.FieldByName(column)).trimmed());
            } catch (const std::invalid_argument&) {
                q.Close();
                throw EExchangeError(QStringLiteral("%1: the stored %2 is damaged and cannot be read")
                                         .arg(entry.sSource, QLatin1String(column))
                                         .toStdString());
            }
        }
        entries.push_back(std::move(entry));
    }
    q.Close();
    return entries;
}

int TVaultExchange::ExportCsv(const QString& fileName, const TSecureText& typed, bool replace)
{
    if (!CheckMasterPassword(typed)) {
        throw EExchangeError("the master password is wrong; nothing was exported");
    }
    const std::vector<TExchangeEntry> entries = ReadEntries();
    QByteArray bytes = EntriesToCsv(entries);
    const auto wipe = [&bytes] { sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size())); };
    try {
        WritePrivateFile(fileName, bytes, replace);
    } catch (const std::exception&) {
        wipe();
        throw;
    }
    wipe();
    return static_cast<int>(entries.size());
}

std::vector<std::pair<QString, QString>> TVaultExchange::_Categories()
{
    TVDBQuery& q = FDM.qryTmp2;
    TdmPaWo::OpenSQL(q, QStringLiteral("SELECT CA_KEY, CA_Name FROM Category WHERE OP_KEY = ") +
                            cf_QuotedStr(sUser) + QStringLiteral(" ORDER BY CA_KEY"));
    std::vector<std::pair<QString, QString>> categories;
    for (q.First(); !q.Eof(); q.Next()) {
        categories.emplace_back(Folded(Text(q.Fields(1))), Text(q.Fields(0)));
    }
    q.Close();
    return categories;
}

QStringList TVaultExchange::NewCategories(const std::vector<TExchangeEntry>& entries)
{
    const std::vector<std::pair<QString, QString>> existing = _Categories();
    QStringList names;
    QStringList folded;
    for (const TExchangeEntry& entry : entries) {
        const QString f = Folded(entry.sCategory);
        const bool known = std::any_of(existing.begin(), existing.end(),
                                       [&f](const auto& category) { return category.first == f; });
        if (HasCategory(entry) && !known && !folded.contains(f)) {
            folded.append(f);
            names.append(entry.sCategory);
        }
    }
    return names;
}

std::set<QString> TVaultExchange::_UsedKeys()
{
    std::set<QString> used;
    for (const char* sql : {"SELECT PW_KEY FROM PW", "SELECT CA_KEY FROM Category"}) {
        TVDBQuery& q = FDM.qryTmp2;
        TdmPaWo::OpenSQL(q, QString::fromLatin1(sql));
        for (q.First(); !q.Eof(); q.Next()) {
            used.insert(Text(q.Fields(0)).trimmed());
        }
        q.Close();
    }
    return used;
}

std::vector<QString> TVaultExchange::_NewKeys(std::size_t count, std::set<QString>& used) const
{
    // Backwards from just before now, so that no key of a record saved later can meet one of them.
    std::vector<QString> keys;
    QDateTime when = QDateTime::currentDateTime().addMSecs(-1);
    while (keys.size() < count) {
        QString key = cf_GetNewKeyAt(when, sUserName, QString());
        if (used.insert(key).second) {
            keys.push_back(std::move(key));
        }
        when = when.addMSecs(-1);
    }
    std::reverse(keys.begin(), keys.end());
    return keys;
}

bool TVaultExchange::_Undo(const std::vector<QString>& entries,
                           const std::vector<QString>& categories) noexcept
{
    bool all = true;
    const auto remove = [&](const char* table, const char* column, const QString& key) {
        try {
            TdmPaWo::ExecSQL(FDM.qryTmp, QStringLiteral("DELETE FROM %1 WHERE %2 = ")
                                                 .arg(QLatin1String(table), QLatin1String(column)) +
                                             cf_QuotedStr(key));
        } catch (const std::exception&) {
            all = false;
        }
    };
    for (const QString& key : entries) {
        remove("PW", "PW_KEY", key);
    }
    for (const QString& key : categories) {
        remove("Category", "CA_KEY", key);
    }
    return all;
}

TImportResult TVaultExchange::Import(const std::vector<TExchangeEntry>& entries)
{
    ValidateExchangeEntries(entries);

    // Categories: the user's by name, then the new ones in the order they first appear.
    std::map<QString, QString> catKeys; // folded name -> key
    for (const auto& [folded, key] : _Categories()) {
        catKeys.emplace(folded, key);
    }
    const QStringList newNames = NewCategories(entries);
    TdmPaWo::OpenSQL(FDM.qryTmp2, QStringLiteral("SELECT CA_KEY FROM Category WHERE CA_CP = TRUE"));
    bool mobileFree = FDM.qryTmp2.Eof();
    FDM.qryTmp2.Close();

    std::set<QString> used = _UsedKeys();
    const std::vector<QString> keys =
        _NewKeys(static_cast<std::size_t>(newNames.size()) + entries.size(), used);
    std::size_t nextKey = 0;

    std::vector<QString> madeCategories;
    std::vector<QString> madeEntries;
    const TExchangeEntry* current = nullptr;
    try {
        for (const QString& name : newNames) {
            const QString folded = Folded(name);
            bool mobile = false;
            if (mobileFree) {
                mobile = std::all_of(entries.begin(), entries.end(), [&folded](const TExchangeEntry& e) {
                    return Folded(e.sCategory) != folded || e.record.bCP;
                });
                mobileFree = !mobile;
            }
            const QString& key = keys[nextKey++];
            TdmPaWo::ExecSQL(FDM.qryTmp, CatSQLInsert(key, name, mobile, sUser));
            madeCategories.push_back(key);
            catKeys.emplace(folded, key);
        }
        for (const TExchangeEntry& entry : entries) {
            current = &entry;
            TPWRecord record = entry.record;
            record.sKey = keys[nextKey++];
            record.sUser = sUser;
            record.sCatKey = HasCategory(entry) ? catKeys.at(Folded(entry.sCategory)) : QString();
            QString sql = PWSQLInsert(record);
            try {
                TdmPaWo::ExecSQL(FDM.qryTmp, sql);
            } catch (const std::exception&) {
                WipeString(sql);
                throw;
            }
            WipeString(sql);
            madeEntries.push_back(record.sKey);
        }
    } catch (const std::exception& e) {
        const bool undone = _Undo(madeEntries, madeCategories);
        const QString where = current != nullptr ? current->sSource : QStringLiteral("a new category");
        throw EExchangeError(QStringLiteral("%1: cannot be stored: %2; %3")
                                 .arg(where, QString::fromUtf8(e.what()),
                                      undone
                                          ? QStringLiteral("nothing was imported")
                                          : QStringLiteral("some rows written before could not be removed"))
                                 .toStdString());
    }
    return {static_cast<int>(madeEntries.size()), static_cast<int>(madeCategories.size())};
}
