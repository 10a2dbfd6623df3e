// Import and export of a user's entries: CSV both ways, KeePass-style XML in.
#pragma once

#include <set>
#include <vector>

#include <QString>
#include <QStringList>

#include "app/uExchangeEntry.h"

class TdmPaWo;
class TSecureText;

// What an import stored.
struct TImportResult
{
    int iEntries = 0;
    int iCategories = 0; // categories it made
};

// Works on the signed-in user's rows through the data module's qryTmp and qryTmp2 (an open vault). Rows
// are written with the statements of the record dialogs: keys from cf_GetNewKeyAt with the user's name,
// OP_KEY the user's key, secrets cf_Encode64. Failures throw: EExchangeError worded for the user, engine
// failures (std::exception) while reading. User-interface thread only.
class TVaultExchange
{
public:
    TVaultExchange(TdmPaWo& dm, QString sUser, QString sUserName);

    // The master password check of the login: exactly one Options row of the user's name accepts the
    // password, and it is this user's.
    [[nodiscard]] bool CheckMasterPassword(const TSecureText& typed);

    // Every entry of the user with its category name and its secrets decoded, oldest first.
    [[nodiscard]] std::vector<TExchangeEntry> ReadEntries();

    // Checks the master password, then writes every entry as CSV with its secrets in clear to a file of
    // mode 0600 (WritePrivateFile). Returns the number of entries. A wrong password throws EExchangeError
    // before any secret is read.
    int ExportCsv(const QString& fileName, const TSecureText& typed, bool replace);

    // The category names the import would make, as first written: those of the entries that no category
    // of the user has (compared without regard to case), each once.
    [[nodiscard]] QStringList NewCategories(const std::vector<TExchangeEntry>& entries);

    // Stores all entries or none. Each is validated first; the user's categories are matched by name
    // without regard to case and the missing ones made. A new category becomes the mobile-phone category
    // only when the vault has none (of any user) and all of its entries are mobile-phone entries; only
    // the first such. Should a statement fail, the rows already written are deleted again and
    // EExchangeError names the entry.
    TImportResult Import(const std::vector<TExchangeEntry>& entries);

private:
    // Every PW_KEY and CA_KEY of the vault (of every user): new keys avoid them.
    [[nodiscard]] std::set<QString> _UsedKeys();
    // count new record keys, all distinct from used and from each other, made for times before now.
    [[nodiscard]] std::vector<QString> _NewKeys(std::size_t count, std::set<QString>& used) const;
    // The user's categories: lower-case name to key.
    [[nodiscard]] std::vector<std::pair<QString, QString>> _Categories();
    // Deletes the rows of those keys; false when one could not be deleted.
    [[nodiscard]] bool _Undo(const std::vector<QString>& entries,
                             const std::vector<QString>& categories) noexcept;

    TdmPaWo& FDM;
    QString sUser;
    QString sUserName;
};
