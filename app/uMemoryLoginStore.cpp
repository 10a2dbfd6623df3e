// Users kept in memory.
#include "app/uMemoryLoginStore.h"

#include <stdexcept>

#include "common/uMessages.h"

// Answers the login store's calls from a vector of users, with switches that simulate failures.
// Each call on the rows passes _Statement first, so a simulated failure throws before any row or
// the update count changes. OpenVault counts failed attempts too.
bool TMemoryLoginStore::OpenVault(const QString& /*sPath*/)
{
    ++iOpenCount;
    if (bOpenFails) {
        MsgErrorReport(QStringLiteral("dmPaWo.DB_Open"), QStringLiteral("The vault cannot be opened"));
        return false;
    }
    return true;
}

std::vector<TLoginRow> TMemoryLoginStore::FindUser(const QString& userName)
{
    _Statement();
    std::vector<TLoginRow> found;
    // Several users may share a name; all are returned, in the order inserted.
    for (const TNewUser& row : Rows) {
        if (row.sUser == userName) {
            found.push_back({row.sKey, row.sMPW});
        }
    }
    return found;
}

void TMemoryLoginStore::InsertUser(const TNewUser& user)
{
    _Statement();
    Rows.push_back(user);
}

void TMemoryLoginStore::UpdateMPW(const QString& key, const QString& verifier)
{
    _Statement();
    ++iUpdateCount;
    // An unknown key changes no row and raises no error, but the call is still counted.
    for (TNewUser& row : Rows) {
        if (row.sKey == key) {
            row.sMPW = verifier;
        }
    }
}

void TMemoryLoginStore::_Statement() const
{
    if (bStatementsFail) {
        throw std::runtime_error("Statement failed - Native error: 30153");
    }
}
