// A vault with made-up entries for the pictures and tests of the output.
#include "output/uOutputSample.h"

#include <QDateTime>
#include <QStringList>

#include "app/dmPaWo.h"
#include "app/uSQLDate.h"
#include "app/uSampleVault.h"
#include "common/commonFunc.h"

namespace {

// Fills an open vault with entries by building SQL text, and supplies the SELECT statements that
// read one user's entries and categories back. OutputFillDemo adds the user first, then the
// categories, then the entries, whose CategoryKey values repeat the keys of those categories. An
// entry passes through OutputAddEntry, which turns its fields into SQL literals and inserts them
// on the vault's shared qryTmp.
QString Text(const QString& text)
{
    // NULL goes out unquoted, so an empty Desc2 is stored as a missing value and not as an empty
    // string. Other text must go through cf_QuotedStr, because demo texts such as "Anna's phone"
    // contain an apostrophe.
    return text.isEmpty() ? QStringLiteral("NULL") : cf_QuotedStr(text);
}

QString Secret(const QString& text)
{
    // The test is on the clear text, so a missing PIN becomes NULL and not an encoded empty
    // string. Encoding comes before quoting: the column holds the encoded text, and a reader has
    // to decode it.
    return text.isEmpty() ? QStringLiteral("NULL") : cf_QuotedStr(cf_Encode64(text));
}

void AddCategory(TdmPaWo& dm, const QString& user, const QString& key, const QString& name)
{
    // A fixed time instead of the current one, so repeated runs pass the same values.
    SampleAddCategory(dm, user,
                      TSampleCategory{key, name, QDateTime(QDate(2025, 3, 14), QTime(9, 30)), false});
}

} // namespace

void OutputAddEntry(TdmPaWo& dm, const QString& userKey, const TOutputSampleEntry& entry)
{
    // The values are matched to the INSERT's column list by position only, so a new field must be
    // added at the same place in both. The two keys are quoted directly and never turn into NULL,
    // while an empty CategoryKey does.
    const QStringList values = {
        cf_QuotedStr(entry.Key), cf_QuotedStr(userKey),
        Text(entry.CategoryKey), Text(entry.Desc),
        Text(entry.Desc2),       Text(entry.Username),
        Secret(entry.Password),  Text(entry.URL1),
        Text(entry.Text),        entry.CP ? QStringLiteral("TRUE") : QStringLiteral("FALSE"),
        Secret(entry.PIN),       Secret(entry.PUK),
        Secret(entry.PUK2)};
    TdmPaWo::ExecSQL(dm.qryTmp, QStringLiteral("INSERT INTO PW (PW_KEY, OP_KEY, CA_KEY, PW_Desc, PW_Desc2, "
                                               "PW_Username, PW_PW, PW_URL1, PW_Text, PW_CP, PW_PIN, PW_PUK, "
                                               "PW_PUK2) VALUES (") +
                                    values.join(QStringLiteral(", ")) + u')');
}

QString OutputSQLEntries(const QString& userKey)
{
    // The LEFT JOIN keeps entries without a category, such as p4_anna, with a NULL CA_Name; an
    // inner join would drop them. The text ends in the WHERE condition, so a caller can append an
    // ORDER BY, as ShotData does.
    return QStringLiteral("SELECT p.*, c.CA_Name FROM PW p LEFT JOIN Category c ON p.CA_KEY = c.CA_KEY "
                          "WHERE p.OP_KEY = ") +
           cf_QuotedStr(userKey);
}

QString OutputSQLCategories(const QString& userKey)
{
    return QStringLiteral("SELECT * FROM Category WHERE OP_KEY = ") + cf_QuotedStr(userKey);
}

QString OutputFillDemo(TdmPaWo& dm, bool german)
{
    const QString user = QStringLiteral("46012.5_anna");
    SampleAddUser(dm, user, QStringLiteral("anna"), QStringLiteral("anna"));
    // Decoded as UTF-8 because German texts such as "TAN über die App" go beyond ASCII. Only texts
    // passed through tr follow the language; keys, passwords and addresses are the same in both.
    const auto tr = [german](const char* de, const char* en) { return QString::fromUtf8(german ? de : en); };
    AddCategory(dm, user, QStringLiteral("c1_anna"), tr("Bank", "Banking"));
    AddCategory(dm, user, QStringLiteral("c2_anna"), tr("E-Mail", "Mail"));
    AddCategory(dm, user, QStringLiteral("c3_anna"), tr("Handy-Karten", "Phone cards"));
    // The entries cover different cases: one with nearly all text fields, a password with markup
    // characters and an umlaut, a phone entry with codes but no PUK2, and an entry without a
    // category.
    const TOutputSampleEntry entries[] = {
        {QStringLiteral("p1_anna"),
         QStringLiteral("c1_anna"),
         tr("Girokonto", "Current account"),
         tr("Online-Banking", "Online banking"),
         QStringLiteral("anna.berg"),
         QStringLiteral("Kx8!vR2#qL"),
         QStringLiteral("https://bank.example.org"),
         tr("TAN über die App", "TAN through the app"),
         false,
         {},
         {},
         {}},
        {QStringLiteral("p2_anna"),
         QStringLiteral("c2_anna"),
         tr("Postfach privat", "Private mail"),
         QString(),
         QStringLiteral("anna@example.org"),
         QStringLiteral("Tür&Tor<2024>"),
         QStringLiteral("https://mail.example.org"),
         QString(),
         false,
         {},
         {},
         {}},
        {QStringLiteral("p3_anna"), QStringLiteral("c3_anna"), tr("Handy Anna", "Anna's phone"),
         QStringLiteral("SIM 1"), QString(), QString(), QString(), QString(), true, QStringLiteral("4711"),
         QStringLiteral("12345678"), QString()},
        {QStringLiteral("p4_anna"),
         QString(),
         tr("Bibliothek", "Library"),
         tr("Ausweis", "Card"),
         QStringLiteral("A-20931"),
         QStringLiteral("lesen123"),
         QStringLiteral("https://library.example.org"),
         QString(),
         false,
         {},
         {},
         {}},
    };
    for (const TOutputSampleEntry& entry : entries) {
        OutputAddEntry(dm, user, entry);
    }
    return user;
}
