// One row of PW and of Category as the record dialogs write them, and the statements that insert them.
#pragma once

#include <QDate>
#include <QString>

// Widths the entry editor allows, which every other writer of PW keeps to.
inline constexpr int kPWDescMaxLength = 100;    // PW_Desc, PW_Desc2
inline constexpr int kPWUserNameMaxLength = 50; // PW_Username
inline constexpr int kPWURLMaxLength = 120;     // PW_URL1
inline constexpr int kPWMailMaxLength = 80;     // PW_Mail1
// Widest plain secret whose cf_Encode64 text fits the VarChar(255) columns, for any characters.
inline constexpr int kPWSecretMaxLength = 63;
inline constexpr int kPWRemindMaxDays = 30;
inline constexpr int kCatNameMaxLength = 50; // CA_Name

// The values of a new entry; secrets in plain text (the statement encodes them). The last copy wipes the
// secrets when it goes (WipeSecrets does it earlier).
struct TPWRecord
{
    TPWRecord() = default;
    ~TPWRecord() { WipeSecrets(); }
    TPWRecord(const TPWRecord&) = default;
    TPWRecord& operator=(const TPWRecord&) = default;
    TPWRecord(TPWRecord&&) noexcept = default;
    TPWRecord& operator=(TPWRecord&&) noexcept = default;

    QString sKey;    // PW_KEY
    QString sUser;   // OP_KEY
    QString sCatKey; // CA_KEY; empty for no category
    QString sDesc;
    QString sDesc2;
    QString sUserName;
    QString sPW;
    QString sText;
    QString sURL;
    QString sMail;
    bool bExpires = false; // PW_Expiration 1 or 0
    QDate dtExpire;        // PW_ExpirationDate when bExpires
    int iRemindDays = 0;   // PW_RememberExpireDate
    bool bCP = false;      // mobile-phone entry
    QString sPIN;
    QString sPUK;
    QString sPUK2;

    void WipeSecrets() noexcept;
};

// INSERT INTO PW with every column: texts quoted, secrets encoded with cf_Encode64, PW_URL2, PW_Mail2 and
// the attachments empty, the expiry date NULL unless it expires. The caller wipes the text after use.
// Throws std::invalid_argument for a secret that cf_Encode64 refuses.
[[nodiscard]] QString PWSQLInsert(const TPWRecord& record);

// INSERT INTO Category of a new category of the user, created today.
[[nodiscard]] QString CatSQLInsert(const QString& key, const QString& name, bool bCP, const QString& user);
