// One row of PW and of Category as the record dialogs write them.
#include "app/uPWRecord.h"

#include <QDateTime>
#include <QStringList>

#include "app/uSQLDate.h"
#include "common/SecureText.h"
#include "common/commonFunc.h"

namespace {

// Unquoted keyword for the Boolean columns PW_CP and CA_CP. PW_Expiration is an Integer column and
// takes 1 or 0 instead.
QString Bool(bool value)
{
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

// Encodes first and quotes second, so that the quotes delimit the SQL literal and do not become
// part of the stored value.
QString Encoded(const QString& plain)
{
    return cf_QuotedStr(cf_Encode64(plain));
}

} // namespace

void TPWRecord::WipeSecrets() noexcept
{
    // Pointers, because a list of QString values would hold copies and the members would keep
    // their text. A new secret field has to be added here too, since the destructor relies on this
    // list.
    for (QString* secret : {&sPW, &sPIN, &sPUK, &sPUK2}) {
        WipeString(*secret);
    }
}

// Names and values pair up by position, 21 of each, so both lists must change together. An entry
// that expires but has an invalid dtExpire gets PW_Expiration 1 with a NULL date, because
// SQLDateTime turns an invalid value into NULL.
QString PWSQLInsert(const TPWRecord& record)
{
    const QString empty = cf_QuotedStr(QString());
    return QStringLiteral("INSERT INTO PW (PW_KEY, OP_KEY, CA_KEY, PW_Desc, PW_Desc2, PW_Username, PW_PW, "
                          "PW_Text, PW_URL1, PW_URL2, PW_Mail1, PW_Mail2, PW_Attach1, PW_Attach2, "
                          "PW_Expiration, PW_ExpirationDate, PW_RememberExpireDate, PW_CP, PW_PIN, PW_PUK, "
                          "PW_PUK2) VALUES (") +
           QStringList{cf_QuotedStr(record.sKey),
                       cf_QuotedStr(record.sUser),
                       cf_QuotedStr(record.sCatKey),
                       cf_QuotedStr(record.sDesc),
                       cf_QuotedStr(record.sDesc2),
                       cf_QuotedStr(record.sUserName),
                       Encoded(record.sPW),
                       cf_QuotedStr(record.sText),
                       cf_QuotedStr(record.sURL),
                       empty,
                       cf_QuotedStr(record.sMail),
                       empty,
                       empty,
                       empty,
                       record.bExpires ? QStringLiteral("1") : QStringLiteral("0"),
                       record.bExpires ? SQLDateTime(QDateTime(record.dtExpire, QTime(0, 0)))
                                       : QStringLiteral("NULL"),
                       QString::number(record.iRemindDays),
                       Bool(record.bCP),
                       Encoded(record.sPIN),
                       Encoded(record.sPUK),
                       Encoded(record.sPUK2)}
               .join(QStringLiteral(", ")) +
           QStringLiteral(")");
}

QString CatSQLInsert(const QString& key, const QString& name, bool bCP, const QString& user)
{
    // CA_Created is a DateTime column but gets today's local date at midnight, so categories made
    // on the same day carry equal values.
    return QStringLiteral("INSERT INTO Category (CA_KEY, CA_Name, CA_Created, CA_CP, OP_KEY) VALUES (") +
           cf_QuotedStr(key) + QStringLiteral(", ") + cf_QuotedStr(name) + QStringLiteral(", ") +
           SQLDateTime(QDateTime(QDate::currentDate(), QTime(0, 0))) + QStringLiteral(", ") + Bool(bCP) +
           QStringLiteral(", ") + cf_QuotedStr(user) + QStringLiteral(")");
}
