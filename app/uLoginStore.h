// What the login windows need from the vault: find a user, register one, replace a master password
// verifier. The data module implements it over qryTmp; TMemoryLoginStore stands in for tests and pictures.
#pragma once

#include <vector>

#include <QString>

// The Options values of a new user. Columns not listed stay NULL until they are first written.
struct TNewUser
{
    QString sKey;  // OP_KEY: cf_GetNewKey(user name, "")
    QString sUser; // OP_User: the name as typed, not trimmed
    QString sMPW;  // OP_MPW: cf_MakeMPWVerifier of the master password
    bool bWindowMax = false;
    int iWindowTop = 75;
    int iWindowLeft = 75;
    int iWindowWidth = 900;
    int iWindowHeight = 675;
    QString sSkin = QStringLiteral("GPlus (internal)");
    int iSplitter1Left = 229;
    int iCatSortIdx = 0;
    int iTimer = 60;
    bool bMPWCopyShow = true;
    int iQrySortCatI = 1;
    bool bQryAscCat = true;
    int iQrySortI = 0;
    bool bQryAsc = true;
};

// One Options row as the master password checks read it.
struct TLoginRow
{
    QString sKey; // OP_KEY
    QString sMPW; // OP_MPW, either verifier form
};

// Implemented by the data module on qryTmp: close the query, replace its text, open or execute it, close
// it again. Every text value goes into the statement through cf_QuotedStr and nothing else; the
// statements are exactly those of LoginSQLFindUser, LoginSQLInsertUser and LoginSQLUpdateMPW. Failures of
// a statement throw (EVDBException or the dataset layer's database error, both std::exception); the
// windows report them. User-interface thread only.
class ILoginStore
{
public:
    virtual ~ILoginStore() = default;
    // DB_Open with the program folder (closes and reopens an open vault). Reports its own failure (error
    // report "dmPaWo.DB_Open") and returns false; never throws.
    virtual bool OpenVault(const QString& sPath) = 0;
    // The rows whose OP_User equals the name by the engine's text equality, in the order read.
    [[nodiscard]] virtual std::vector<TLoginRow> FindUser(const QString& userName) = 0;
    // Inserts the new user's row.
    virtual void InsertUser(const TNewUser& user) = 0;
    // Replaces the verifier of the row with that OP_KEY.
    virtual void UpdateMPW(const QString& key, const QString& verifier) = 0;
};

// SELECT OP_KEY, OP_MPW FROM Options WHERE OP_User = '<name>'
[[nodiscard]] QString LoginSQLFindUser(const QString& userName);
// INSERT INTO Options (OP_KEY, OP_User, OP_MPW, OP_WindowMax, ...) VALUES ('<key>', '<name>', ...)
[[nodiscard]] QString LoginSQLInsertUser(const TNewUser& user);
// UPDATE Options SET OP_MPW = '<verifier>' WHERE OP_KEY = '<key>'
[[nodiscard]] QString LoginSQLUpdateMPW(const QString& key, const QString& verifier);
