// Made-up users, categories and entries in a vault.
#include "app/uSampleVault.h"

#include <QStringList>

#include "app/dmPaWo.h"
#include "app/frmUpdateQVB.h"
#include "app/uSQLDate.h"
#include "app/uVault.h"
#include "common/SecureText.h"
#include "common/commonFunc.h"
#include "engine/sql/VDBLocale.h"

namespace {

// Stored in OP_MPW; no password is checked against it.
const QString kNoVerifier = QStringLiteral("$sample");

// Empty text becomes NULL here, whereas PWSQLInsert writes a quoted empty text. Rows made by the
// two writers therefore differ in unused columns.
QString Text(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("NULL") : cf_QuotedStr(text);
}

// Formats the date with kVDBNoTime, so the literal has no time of day, which suits the Date column
// PW_ExpirationDate. SQLDateTime would add one.
QString Date(const QDate& date)
{
    if (!date.isValid()) {
        return QStringLiteral("NULL");
    }
    const TVDBDateTime value{VDBEncodeDate(date.year(), date.month(), date.day()), kVDBNoTime};
    return cf_QuotedStr(QString::fromStdString(VDBFormatDateTime(value)));
}

} // namespace

// Three steps in a fixed order: create the file, open it through the data module, run the
// outstanding database releases. Only a failed opening gives false; errors while creating the file
// do not come back through the result.
bool SampleOpenNewVault(TdmPaWo& dm, const QString& folder)
{
    QString path = folder;
    // Both the file name below and DB_Open get the folder with its trailing slash: "/tmp/demo"
    // becomes "/tmp/demo/".
    if (!path.endsWith(u'/')) {
        path += u'/';
    }
    // CreateVaultFile uses a connection of its own and closes it before returning, so DB_Open
    // finds a finished vault.
    CreateVaultFile(path + QString::fromLatin1(kVaultFileName), VaultPasswordDefault());
    if (!dm.DB_Open(path)) {
        return false;
    }
    // The database updates now, so that the main window finds the vault current.
    TfUpdateQVB update(dm, path, QString(), QString());
    // DoUpdate works from this list, so it is filled first; an empty list means the vault is
    // current and there is nothing to run.
    update.slRel = DBReleasesToRun(dm);
    if (!update.slRel.isEmpty()) {
        update.DoUpdate();
    }
    return true;
}

void SampleAddUser(TdmPaWo& dm,
                   const QString& userKey,
                   const QString& userName,
                   const QString& masterPassword)
{
    TNewUser user;
    user.sKey = userKey;
    user.sUser = userName;
    // Without a password the fixed marker is stored in place of a computed verifier. Callers that
    // need to log in as the user must pass a password.
    user.sMPW =
        masterPassword.isEmpty() ? kNoVerifier : cf_MakeMPWVerifier(TSecureText::FromString(masterPassword));
    dm.InsertUser(user);
}

void SampleAddCategory(TdmPaWo& dm, const QString& userKey, const TSampleCategory& category)
{
    // All five values go into a single arg call, which replaces the places in one pass. With
    // chained calls a category name containing "%3" would be taken for a place and filled with the
    // next value. Keys are quoted directly and not through Text, because CA_KEY must not be NULL.
    TdmPaWo::ExecSQL(dm.qryTmp,
                     QStringLiteral("INSERT INTO Category (CA_KEY, CA_Name, CA_Created, CA_CP, OP_KEY) "
                                    "VALUES (%1, %2, %3, %4, %5)")
                         .arg(cf_QuotedStr(category.Key), Text(category.Name), SQLDateTime(category.Created),
                              category.CP ? QStringLiteral("TRUE") : QStringLiteral("FALSE"),
                              cf_QuotedStr(userKey)));
}

// Builds one complete statement with 13 columns and as many values, paired by position. The
// semicolon at the end lets callers join several results into one text. PW_PW, PW_PIN and the PUK
// columns are not named, so sample entries carry no secrets.
QString SampleSQLEntry(const QString& userKey, const TSampleEntry& entry)
{
    // Read row by row, two values to a line. Flag and date both follow from the validity of
    // Expiration: 30 June 2026 gives 1 and the quoted date, an invalid date gives 0 and NULL. The
    // reminder is 0 and PW_CP is FALSE for each entry, since TSampleEntry has no fields for them.
    const QStringList values = {
        cf_QuotedStr(entry.Key), cf_QuotedStr(userKey),
        Text(entry.CategoryKey), Text(entry.Desc),
        Text(entry.Desc2),       Text(entry.Username),
        Text(entry.Text),        entry.Expiration.isValid() ? QStringLiteral("1") : QStringLiteral("0"),
        Date(entry.Expiration),  QStringLiteral("0"),
        Text(entry.URL1),        Text(entry.Mail1),
        QStringLiteral("FALSE")};
    return QStringLiteral(
               "INSERT INTO PW (PW_KEY, OP_KEY, CA_KEY, PW_Desc, PW_Desc2, PW_Username, PW_Text, "
               "PW_Expiration, PW_ExpirationDate, PW_RememberExpireDate, PW_URL1, PW_Mail1, PW_CP) "
               "VALUES (") +
           values.join(QStringLiteral(", ")) + QStringLiteral(");");
}

// Runs one statement per call; for large numbers of entries join the texts of SampleSQLEntry
// instead.
void SampleAddEntry(TdmPaWo& dm, const QString& userKey, const TSampleEntry& entry)
{
    TdmPaWo::ExecSQL(dm.qryTmp, SampleSQLEntry(userKey, entry));
}

// Fills a vault that must not hold these rows yet: the keys are fixed, so a second run would
// collide with the primary keys and with the unique index on OP_User. Names and descriptions
// follow the language, keys and user names do not.
QString SampleFillDemo(TdmPaWo& dm, bool german)
{
    const QString user = QStringLiteral("46012.5_anna");
    // Both users are added without a master password, so their rows hold the marker and not a
    // verifier.
    SampleAddUser(dm, user, QStringLiteral("anna"));
    SampleAddUser(dm, QStringLiteral("46012.6_ben"), QStringLiteral("ben"));
    // The literals hold umlauts as UTF-8, hence fromUtf8; fromLatin1 would garble "Öffentliche
    // Ämter".
    const auto tr = [german](const char* de, const char* en) { return QString::fromUtf8(german ? de : en); };
    // Fixed, not today's date, so that each run gives the same creation dates. Expiry dates below
    // are fixed as well, so which entries count as expired depends on the day the vault is viewed.
    const QDateTime base(QDate(2025, 3, 14), QTime(9, 30));
    // Creation dates rise down the list, from 14 March 2025 over 23 April (40 days) to 30
    // September (200 days), while the names are not in alphabetical order. Sorting by name and
    // sorting by date therefore give visibly different lists. Only c4_anna is marked CP.
    const TSampleCategory categories[] = {
        {QStringLiteral("c1_anna"), tr("Bank", "Banking"), base, false},
        {QStringLiteral("c2_anna"), tr("E-Mail", "Mail"), base.addDays(3), false},
        {QStringLiteral("c3_anna"), tr("Einkaufen", "Shopping"), base.addDays(40), false},
        {QStringLiteral("c4_anna"), tr("Handy-Karten", "Phone cards"), base.addDays(41).addSecs(3600), true},
        {QStringLiteral("c5_anna"), tr("Arbeit", "Work"), base.addDays(90), false},
        {QStringLiteral("c6_anna"), tr("Öffentliche Ämter", "Public offices"), base.addDays(200), false},
    };
    for (const TSampleCategory& category : categories) {
        SampleAddCategory(dm, user, category);
    }
    // Values follow the field order of TSampleEntry: key, category, two descriptions, user name,
    // text, expiry, URL, mail. Most are strings, so two swapped ones would still compile. The data
    // covers the edge cases: p11 and p12 have no category, p07 has no user name, and only p01,
    // p06, p08 and p10 expire.
    const TSampleEntry entries[] = {
        {QStringLiteral("p01_anna"), QStringLiteral("c1_anna"), tr("Girokonto", "Current account"),
         tr("Sparkasse Musterstadt", "Example Savings Bank"), QStringLiteral("anna.m"),
         tr("PIN-Brief im Safe", "PIN letter in the safe"), QDate(2026, 6, 30),
         QStringLiteral("https://bank.example"), QStringLiteral("anna@mail.example")},
        {QStringLiteral("p02_anna"), QStringLiteral("c1_anna"), tr("Depot", "Brokerage"),
         tr("Online-Broker", "Online broker"), QStringLiteral("A-104233"), QString(), QDate(),
         QStringLiteral("https://broker.example"), QString()},
        {QStringLiteral("p03_anna"), QStringLiteral("c2_anna"), tr("Private Post", "Private mail"),
         tr("Webmail", "Webmail"), QStringLiteral("anna@mail.example"), QString(), QDate(),
         QStringLiteral("https://mail.example"), QStringLiteral("anna@mail.example")},
        {QStringLiteral("p04_anna"), QStringLiteral("c2_anna"), tr("Vereinspost", "Club mail"),
         tr("Schachverein", "Chess club"), QStringLiteral("vorstand"),
         tr("Gemeinsam mit Ben", "Shared with Ben"), QDate(), QString(),
         QStringLiteral("board@chess.example")},
        {QStringLiteral("p05_anna"), QStringLiteral("c3_anna"), tr("Buchhandlung", "Book shop"),
         tr("Kundenkonto", "Customer account"), QStringLiteral("anna.m"), QString(), QDate(),
         QStringLiteral("https://books.example"), QString()},
        {QStringLiteral("p06_anna"), QStringLiteral("c3_anna"), tr("Fahrradladen", "Bike shop"), QString(),
         QStringLiteral("amueller"), QString(), QDate(2025, 12, 1), QStringLiteral("https://bikes.example"),
         QString()},
        {QStringLiteral("p07_anna"), QStringLiteral("c4_anna"), tr("Diensthandy", "Work phone"),
         tr("SIM-Karte", "SIM card"), QString(), QString(), QDate(), QString(), QString()},
        {QStringLiteral("p08_anna"), QStringLiteral("c5_anna"), tr("Firmen-VPN", "Company VPN"),
         tr("Zugang von zu Hause", "Access from home"), QStringLiteral("amueller"),
         tr("Token alle 90 Tage", "Token every 90 days"), QDate(2026, 2, 15),
         QStringLiteral("https://vpn.work.example"), QStringLiteral("a.mueller@work.example")},
        {QStringLiteral("p09_anna"), QStringLiteral("c5_anna"), tr("Zeiterfassung", "Time sheets"), QString(),
         QStringLiteral("4711"), QString(), QDate(), QStringLiteral("https://time.work.example"), QString()},
        {QStringLiteral("p10_anna"), QStringLiteral("c6_anna"), tr("Steuererklärung", "Tax return"),
         tr("Elster-Zertifikat", "Tax office certificate"), QStringLiteral("anna.m"), QString(),
         QDate(2027, 1, 31), QStringLiteral("https://tax.example"), QString()},
        {QStringLiteral("p11_anna"), QString(), tr("WLAN zu Hause", "Home Wi-Fi"),
         tr("Router im Flur", "Router in the hall"), QStringLiteral("admin"), QString(), QDate(),
         QStringLiteral("http://192.168.0.1"), QString()},
        {QStringLiteral("p12_anna"), QString(), tr("Öffi-Abo", "Transit pass"), QString(),
         QStringLiteral("anna.m"), QString(), QDate(), QString(), QString()},
    };
    for (const TSampleEntry& entry : entries) {
        SampleAddEntry(dm, user, entry);
    }
    // The second user gets one category and one entry under his own OP_KEY; a query that forgets
    // to filter by user shows them at once.
    SampleAddCategory(dm, QStringLiteral("46012.6_ben"),
                      {QStringLiteral("c1_ben"), QStringLiteral("Ben"), base, false});
    // Fields left unset stay empty or invalid and are written as NULL.
    TSampleEntry other;
    other.Key = QStringLiteral("p01_ben");
    other.CategoryKey = QStringLiteral("c1_ben");
    other.Desc = QStringLiteral("Ben's entry");
    SampleAddEntry(dm, QStringLiteral("46012.6_ben"), other);
    // The key of anna, who owns the twelve entries above, not of ben.
    return user;
}
