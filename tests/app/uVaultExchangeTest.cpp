// Import and export: the CSV reader and writer, the KeePass XML reader, the vault round trip between two
// users, atomic imports and the private export file.
#include "app/uVaultExchange.h"

#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "app/dmPaWo.h"
#include "app/uCsv.h"
#include "app/uExchangeCsv.h"
#include "app/uExchangeError.h"
#include "app/uKeePassXml.h"
#include "app/uLoginStore.h"
#include "app/uPrivateFile.h"
#include "app/uVault.h"
#include "common/SecureText.h"
#include "common/commonFunc.h"
#include "support/ErrorText.h"
#include "support/MsgRecorder.h"
#include "support/MutateBytes.h"
#include "support/TempFolder.h"

namespace {

// Follows password entries from foreign files into a vault and out again. CsvRead splits bytes
// into records, EntriesFromCsv and KeePassXmlToEntries turn files into exchange entries, and
// TVaultExchange stores entries for one user, reads them back and exports them through a master
// password check. Errors are compared word for word, since they must name the line or element at
// fault. The fixture gives its tests a fresh copy of the delivered vault with two users, so an
// export by one can be imported by the other.
const QString kDelivered = QStringLiteral(ZENTA_DELIVERED_DIR "/ZentaQVB.vdb");

// Hands back the message as text, so that a test can compare all of it or only its beginning or
// end.
std::string ExchangeError(const std::function<void()>& call)
{
    return ErrorText<EExchangeError>(call);
}

// The fields of an entry that an export and an import must keep, keys left out.
QStringList Fields(const TExchangeEntry& e)
{
    const TPWRecord& r = e.record;
    // The date counts only if the entry expires; otherwise "never" stands in, so a leftover date
    // makes no difference. Flags and numbers become text to fit into one list. sSource is left out
    // as well, because it tells where an entry was read and not what it holds.
    return {e.sCategory,
            r.sDesc,
            r.sDesc2,
            r.sUserName,
            r.sPW,
            r.sText,
            r.sURL,
            r.sMail,
            r.bExpires ? r.dtExpire.toString(Qt::ISODate) : QStringLiteral("never"),
            QString::number(r.iRemindDays),
            r.bCP ? QStringLiteral("mobile") : QStringLiteral("ordinary"),
            r.sPIN,
            r.sPUK,
            r.sPUK2};
}

// Keeps the order of the entries, so comparing two results also compares their order.
std::vector<QStringList> AllFields(const std::vector<TExchangeEntry>& entries)
{
    std::vector<QStringList> all;
    for (const TExchangeEntry& e : entries) {
        all.push_back(Fields(e));
    }
    return all;
}

TEST(CsvRead, QuotesLineBreaksDelimitersAndText)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        std::vector<TCsvRecord> records;
    };
    // clang-format off
    const Case cases[] = {
        {"plain, CR LF, no line end at the end", "a,b\r\nc,d",
         {{1, {"a", "b"}}, {2, {"c", "d"}}}},
        {"quoted delimiters, doubled quotes and empty fields", "\"x,y\",\"say \"\"hi\"\"\",,\"\"\n",
         {{1, {"x,y", "say \"hi\"", "", ""}}}},
        {"line breaks inside a field stay as written; the next record's line counts them",
         "\"one\r\ntwo\nthree\",z\nnext,1\n",
         {{1, {"one\r\ntwo\nthree", "z"}}, {4, {"next", "1"}}}},
        {"byte-order mark, non-ASCII text, empty lines skipped",
         QByteArray("\xEF\xBB\xBF") + QString::fromUtf8("Käse,Ωμέγα 😀\n\n\r\nß,é\n").toUtf8(),
         {{1, {QString::fromUtf8("Käse"), QString::fromUtf8("Ωμέγα 😀")}}, {4, {QString::fromUtf8("ß"), QString::fromUtf8("é")}}}},
        {"semicolons when the first line has more of them", "a;b,c;d\n1;\"2;3\";4\n",
         {{1, {"a", "b,c", "d"}}, {2, {"1", "2;3", "4"}}}},
        {"a lone CR ends a record", "a\rb\r", {{1, {"a"}}, {2, {"b"}}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TCsvRecord> records = CsvRead(c.bytes);
        // Fatal, because the loop indexes the expected records by the number of records read.
        ASSERT_EQ(records.size(), c.records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].iLine, c.records[i].iLine) << i;
            EXPECT_EQ(records[i].slFields, c.records[i].slFields) << i;
        }
    }
}

TEST(CsvRead, MalformedTextNamesTheLine)
{
    // An unclosed quote is reported where its field begins, not at the end of the text where it is
    // noticed. The NUL case passes its length of 6, as a QByteArray built from the bare literal
    // would end at the NUL.
    struct Case
    {
        QByteArray bytes;
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {"a,b\nc,\"open\nstill open\n", "line 2: the quoted field that begins here is not closed"},
        {"a,b\nc,d\"e\n", "line 2: a quote inside a field that does not begin with one"},
        {"a\n\"b\" c\n", "line 2: text follows the closing quote of a field"},
        {"a\nb\nc\xFF\n", "line 3: the text is not UTF-8"},
        {QByteArray("a\nb\0c\n", 6), "line 2: the text holds a NUL character"},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(ExchangeError([&] { (void)CsvRead(c.bytes); }), c.message);
    }
}

TEST(CsvLine, WhatItWritesReadsBackUnchanged)
{
    const QStringList fields = {
        "plain",    "with,comma", "with;semicolon", "say \"hi\"", "two\r\nlines",
        "lf\nonly", " lead",      "trail ",         "",           QString::fromUtf8("Ελληνικά ß 😀"),
        "'quote'"};
    const QString line = CsvLine(fields);
    EXPECT_TRUE(line.endsWith(QStringLiteral("\r\n")));
    // Quotes appear only where they are needed: "plain" stands bare, while the field with a comma
    // is quoted.
    EXPECT_TRUE(line.startsWith(QStringLiteral("plain,\"with,comma\",")));
    // The second record shows that the first one ends where it should, and its line number proves
    // that line breaks inside quotes were counted.
    const std::vector<TCsvRecord> back = CsvRead(line.toUtf8() + CsvLine({"2nd"}).toUtf8());
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].slFields, fields);
    EXPECT_EQ(back[1].iLine, 4); // the fields with line breaks took two lines
}

TEST(EntriesFromCsv, ColumnsByNameOtherManagersNamesAndExtraColumnsInTheNotes)
{
    // The headings are those of other programs: name becomes the description, Folder the category
    // and note the text. TOTP has no field of its own, so its value must not get lost but move
    // into the notes.
    const QByteArray csv = "name,url,username,password,Folder,TOTP,note\r\n"
                           "Mail,https://mail.example,ann,\"p,w\",Web,otpauth://x,first\r\n"
                           "Shop,,,,,,\r\n";
    const std::vector<TExchangeEntry> entries = EntriesFromCsv(csv);
    ASSERT_EQ(entries.size(), 2u);
    const TPWRecord& r = entries[0].record;
    EXPECT_EQ(entries[0].sSource, "line 2");
    EXPECT_EQ(entries[0].sCategory, "Web");
    EXPECT_EQ(r.sDesc, "Mail");
    EXPECT_EQ(r.sURL, "https://mail.example");
    EXPECT_EQ(r.sUserName, "ann");
    EXPECT_EQ(r.sPW, "p,w");
    // An unknown column is added on a line of its own behind the notes, as "title: value".
    EXPECT_EQ(r.sText, "first\nTOTP: otpauth://x");
    EXPECT_FALSE(r.bExpires);
    EXPECT_FALSE(r.bCP);
    // An empty TOTP adds nothing, not even its title.
    EXPECT_EQ(entries[1].record.sText, "");
}

TEST(EntriesFromCsv, BadRecordsNameTheirLine)
{
    const QByteArray header = "Description,Password,Expires,ExpiryDate,ReminderDays,Mobile\n";
    // Lengths are tried just above the limit, 101 characters for a description and 64 for a
    // password, and the reminder at 31 where 30 is the most. An expiring entry needs a date, and
    // only YYYY-MM-DD is taken. A good first record in two of the cases shows that the line of the
    // bad one is named.
    struct Case
    {
        QByteArray body;
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {"ok,pw,0,,0,0\nshort,pw\n", "line 3: 2 fields, but the first line names 6 columns"},
        {"x,pw,maybe,,0,0\n", "line 2: Expires must be 1 or 0, not \"maybe\""},
        {"x,pw,1,31.12.2026,0,0\n", "line 2: ExpiryDate \"31.12.2026\" is no date of the form YYYY-MM-DD"},
        {"x,pw,1,,0,0\n", "line 2: the entry expires but ExpiryDate is empty"},
        {"x,pw,1,2026-12-31,31,0\n", "line 2: ReminderDays must be 0 to 30, not 31"},
        {"x,pw,0,,soon,0\n", "line 2: ReminderDays \"soon\" is no number"},
        {"ok,pw,0,,0,0\n" + QByteArray(101, 'd') + ",pw,0,,0,0\n",
         "line 3: Description is longer than 100 characters (101)"},
        {"x," + QByteArray(64, 'p') + ",0,,0,0\n", "line 2: Password is longer than 63 characters (64)"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The entry list is dropped on purpose; only the message matters.
        EXPECT_EQ(ExchangeError([&] { (void)EntriesFromCsv(header + c.body); }), c.message);
    }
    EXPECT_EQ(ExchangeError([] { (void)EntriesFromCsv(""); }),
              "the file is empty: its first line must name the columns");
    // Titles are compared without regard to case, so "Title" and "title" are the same column given
    // twice.
    EXPECT_EQ(ExchangeError([] { (void)EntriesFromCsv("Title,title\n"); }),
              "line 1: the column title appears twice");
    // Only the beginning is checked, because the message goes on with the list of known columns.
    EXPECT_TRUE(ExchangeError([] {
                    (void)EntriesFromCsv("foo,bar\n1,2\n");
                }).starts_with("line 1: the first line names no known column (Category, Description,"));
}

const QByteArray kKeePassXml = R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?>
<KeePassFile>
  <Meta><Generator>test</Generator><RecycleBinUUID>BIN=</RecycleBinUUID></Meta>
  <Root>
    <Group>
      <UUID>ROOT=</UUID><Name>Database</Name>
      <Entry>
        <UUID>E1=</UUID>
        <Times><Expires>False</Expires><ExpiryTime>2030-01-01T00:00:00Z</ExpiryTime></Times>
        <String><Key>Title</Key><Value>Top &amp; level</Value></String>
        <String><Key>Password</Key><Value ProtectInMemory="True">t0p</Value></String>
      </Entry>
      <Group>
        <UUID>G1=</UUID><Name>Bank</Name>
        <Entry>
          <Times><Expires>True</Expires><ExpiryTime>2027-03-15T12:00:00Z</ExpiryTime></Times>
          <String><Key>Notes</Key><Value>line 1
line 2</Value></String>
          <String><Key>Title</Key><Value>Girokonto</Value></String>
          <String><Key>UserName</Key><Value>müller</Value></String>
          <String><Key>Password</Key><Value ProtectInMemory="True">s3cr&lt;t</Value></String>
          <String><Key>URL</Key><Value>https://bank.example</Value></String>
          <String><Key>PIN code</Key><Value>1234</Value></String>
          <String><Key>Empty</Key><Value/></String>
          <History>
            <Entry><String><Key>Title</Key><Value>old title</Value></String></Entry>
          </History>
        </Entry>
        <Group>
          <UUID>G2=</UUID><Name>Cards</Name>
          <Entry><String><Key>Title</Key><Value>Visa</Value></String></Entry>
        </Group>
      </Group>
      <Group>
        <UUID>BIN=</UUID><Name>Recycle Bin</Name>
        <Entry><String><Key>Title</Key><Value>deleted</Value></String></Entry>
      </Group>
    </Group>
    <DeletedObjects/>
  </Root>
</KeePassFile>
)";

TEST(KeePassXmlToEntries, GroupsBecomeCategoriesFieldsByNameNotesKept)
{
    const std::vector<TExchangeEntry> entries = KeePassXmlToEntries(kKeePassXml);
    ASSERT_EQ(entries.size(), 3u); // no history entry, nothing of the recycle bin
    EXPECT_EQ(entries[0].record.sDesc, "Top & level");
    // The entry lies directly in the outermost group, whose name "Database" does not become a
    // category.
    EXPECT_EQ(entries[0].sCategory, "");
    EXPECT_EQ(entries[0].record.sPW, "t0p");
    EXPECT_FALSE(entries[0].record.bExpires);
    EXPECT_EQ(entries[0].sSource, "element <Entry> at line 7");

    const TExchangeEntry& bank = entries[1];
    EXPECT_EQ(bank.sCategory, "Bank");
    EXPECT_EQ(bank.record.sDesc, "Girokonto");
    EXPECT_EQ(bank.record.sUserName, QString::fromUtf8("müller"));
    EXPECT_EQ(bank.record.sPW, "s3cr<t");
    EXPECT_EQ(bank.record.sURL, "https://bank.example");
    // "PIN code" is no known field and goes into the notes; the field without a value adds no
    // line.
    EXPECT_EQ(bank.record.sText, "line 1\nline 2\nPIN code: 1234");
    EXPECT_TRUE(bank.record.bExpires);
    // The file gives the time in UTC, while the entry keeps a local date. The expected date is
    // converted in the same way, so the test passes in any time zone, also where noon UTC already
    // falls on the next day.
    EXPECT_EQ(bank.record.dtExpire,
              QDateTime(QDate(2027, 3, 15), QTime(12, 0), Qt::UTC).toLocalTime().date());
    // A nested group gives its own name alone, not a path such as Bank/Cards.
    EXPECT_EQ(entries[2].sCategory, "Cards");
}

TEST(KeePassXmlToEntries, TheOlderPwListFormToo)
{
    // This form keeps the fields as elements of their own and puts the parent group into the tree
    // attribute. Its times carry no zone.
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pwlist>\n"
        "<pwentry><group tree=\"Internet\">eMail</group><title>Mail</title><username>ann</username>"
        "<url>https://mail.example</url><password>p&amp;w</password><notes>a\nb</notes>"
        "<uuid>1</uuid><expiretime expires=\"true\">2028-06-30T23:59:59</expiretime></pwentry>\n"
        "<pwentry><group>General</group><title>Shop</title>"
        "<expiretime expires=\"false\">2999-12-28T23:59:59</expiretime></pwentry>\n</pwlist>\n";
    const std::vector<TExchangeEntry> entries = KeePassXmlToEntries(xml);
    ASSERT_EQ(entries.size(), 2u);
    // The category is "eMail" and the tree attribute's "Internet" is dropped. The date stays
    // 2028-06-30 although the time is one second before midnight.
    EXPECT_EQ(Fields(entries[0]),
              (QStringList{"eMail", "Mail", "", "ann", "p&w", "a\nb", "https://mail.example", "",
                           "2028-06-30", "0", "ordinary", "", "", ""}));
    EXPECT_EQ(entries[0].sSource, "element <pwentry> at line 3");
    EXPECT_EQ(entries[1].sCategory, "General");
    // The entry has a far-off date, but expires="false" decides.
    EXPECT_FALSE(entries[1].record.bExpires);
}

TEST(KeePassXmlToEntries, BadFilesNameTheElementOrLine)
{
    QByteArray protectedValue = kKeePassXml;
    // Turns the attribute for protection in memory into the one for an encrypted value. The reader
    // must refuse this, or the encrypted text would be stored as the password.
    protectedValue.replace("ProtectInMemory=\"True\">t0p", "Protected=\"True\">AAAA");
    QByteArray badTime = kKeePassXml;
    badTime.replace("2027-03-15T12:00:00Z", "soon");
    QByteArray longTitle = kKeePassXml;
    // One character above the limit of 100 for a description.
    longTitle.replace("Visa", QByteArray(101, 'v'));
    // Errors in the XML itself give line and column, the others name an element. Column 41 of the
    // first case is the end of the wrong closing tag: 13 + 6 + 7 + 6 characters of opening tags,
    // the x, and 8 for </Group>.
    struct Case
    {
        QByteArray xml;
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {"<KeePassFile><Root><Group><Name>x</Group></Root></KeePassFile>",
         "line 1, column 41: the XML is not well-formed: Opening and ending tag mismatch."},
        {"<html><body/></html>",
         "element <html> at line 1: the file is no KeePass XML export (its first element must be <KeePassFile> or <pwlist>)"},
        {"<pwlist>\n<pwentry><title>x</title><expiretime expires=\"true\">never</expiretime></pwentry></pwlist>",
         "element <expiretime> at line 2: \"never\" is no time"},
        {"<KeePassFile><Meta/></KeePassFile>", "element <KeePassFile>: it holds no <Root> element"},
        {"", "line 1, column 0: the XML is not well-formed: Premature end of document."},
        {protectedValue,
         "element <Value> at line 11: the value is protected (encrypted); export the database as unencrypted XML"},
        {badTime, "element <ExpiryTime> at line 16: \"soon\" is no time"},
        {longTitle, "element <Entry> at line 31: Description is longer than 100 characters (101)"},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(ExchangeError([&] { (void)KeePassXmlToEntries(c.xml); }), c.message);
    }
}

QByteArray Mutate(QByteArray bytes, std::mt19937& random)
{
    // Pieces that matter to one of the readers: quotes, delimiters and line ends for CSV, tags and
    // references for XML, and broken UTF-8 for both, as C3 needs a following byte and FF never
    // occurs. The NUL is built by length because a literal would end at it.
    static const QByteArray pieces[] = {"\"",
                                        "\"\"",
                                        ",",
                                        ";",
                                        "\r\n",
                                        "\n",
                                        "\r",
                                        "<",
                                        ">",
                                        "</Entry>",
                                        "<Group>",
                                        "<Value Protected=\"True\">",
                                        "&amp;",
                                        "&#0;",
                                        "\xC3",
                                        "\xFF",
                                        QByteArray(1, '\0')};
    // The callback draws from the same generator as MutateBytes, so one seed fixes the damage
    // completely.
    return MutateBytes(std::move(bytes), random, 6, [&random](const QByteArray&, qsizetype) {
        return pieces[random() % std::size(pieces)];
    });
}

// Damaged files of either format are read or refused with EExchangeError, never anything else.
TEST(ExchangeReaders, DamagedFilesAreReadOrRefusedCleanly)
{
    // The sample holds quotes, a comma and a line break, so the CSV seed contains quoted fields
    // that damage can tear open.
    std::vector<TExchangeEntry> sample(1);
    sample[0].sCategory = QStringLiteral("Web");
    sample[0].record.sDesc = QStringLiteral("say \"hi\", twice");
    sample[0].record.sText = QStringLiteral("a\r\nb");
    sample[0].record.bExpires = true;
    sample[0].record.dtExpire = QDate(2027, 1, 2);
    const QByteArray seeds[] = {EntriesToCsv(sample), kKeePassXml};
    // A fixed seed gives the same damage on every run, so a failing round can be repeated by its
    // number.
    std::mt19937 random(20261231);
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE(round);
        // Even rounds damage the CSV text, odd rounds the XML.
        const QByteArray bytes = Mutate(seeds[round % 2], random);
        // Both readers get every text, so each also meets files of the other format.
        for (const bool xml : {false, true}) {
            try {
                const std::vector<TExchangeEntry> entries =
                    xml ? KeePassXmlToEntries(bytes) : EntriesFromCsv(bytes);
                for (const TExchangeEntry& entry : entries) {
                    // Whatever is still accepted must name its source, as later errors are
                    // reported by it.
                    EXPECT_FALSE(entry.sSource.isEmpty());
                }
            } catch (const EExchangeError& e) {
                // Only EExchangeError is caught; an exception of another type escapes and fails
                // the test.
                EXPECT_STRNE(e.what(), "");
            }
        }
    }
}

// A copy of the delivered vault with two users, ann and bob (master passwords in the older form, which
// the first check replaces).
class TVaultExchangeTest : public testing::Test
{
protected:
    // Declared before the data module and therefore destroyed after it, so the folder outlasts the
    // module that opened the vault in it.
    TTempFolder FFolder;
    TMsgRecorder FBoxes;
    TdmPaWo FDM;
    QString sAnn;
    QString sBob;

    void SetUp() override
    {
        ASSERT_TRUE(QFile::copy(kDelivered, FFolder.File(QStringLiteral("ZentaQVB.vdb"))));
        // QFile::copy takes over the permissions of the source, so a write-protected delivered
        // file would give a vault that the tests cannot change.
        QFile(FFolder.File(QStringLiteral("ZentaQVB.vdb")))
            .setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        // A fatal failure in SetUp keeps the test body from running, so no test works on a vault
        // that did not open.
        ASSERT_TRUE(FDM.DB_Open(FFolder.Path()));
        sAnn = AddUser(QStringLiteral("ann"), QStringLiteral("ann's pw"));
        sBob = AddUser(QStringLiteral("bob"), QStringLiteral("bob's pw"));
    }

    // Adds the user straight through the data module, without the login window. The fixed prefix
    // makes the key predictable, 46000_ann for ann, and the tests use it in their conditions. The
    // password is stored only encoded.
    QString AddUser(const QString& name, const QString& password)
    {
        TNewUser user;
        user.sKey = QStringLiteral("46000_") + name;
        user.sUser = name;
        user.sMPW = cf_Encode64(password);
        FDM.InsertUser(user);
        return user.sKey;
    }

    // The argument is whatever follows FROM, a table with or without a WHERE clause. The query is
    // closed again because qryTmp is shared with the data module's other statements.
    int Count(const QString& sql)
    {
        TdmPaWo::OpenSQL(FDM.qryTmp, QStringLiteral("SELECT COUNT(*) FROM ") + sql);
        const int n = FDM.qryTmp.Fields(0).AsInteger();
        FDM.qryTmp.Close();
        return n;
    }

    // Four entries that cover what an exchange can lose: quotes, delimiters, both kinds of line
    // break, non-ASCII text, an expiry with reminder days, mobile-phone secrets, outer blanks in a
    // password and an entry without a category.
    static std::vector<TExchangeEntry> Sample()
    {
        std::vector<TExchangeEntry> entries(4);
        TPWRecord& a = entries[0].record;
        entries[0].sCategory = QStringLiteral("Bank");
        a.sDesc = QStringLiteral("O'Neill's \"bank\", main");
        a.sDesc2 = QString::fromUtf8("Ελληνικά ß");
        a.sUserName = QStringLiteral("oneill");
        a.sPW = QString::fromUtf8("pä'ss,\"w;rd 😀");
        a.sText = QStringLiteral("first line\r\nsecond line\nthird, with \"quotes\"");
        a.sURL = QStringLiteral("https://bank.example/login?a=1&b=2");
        a.sMail = QStringLiteral("o@bank.example");
        a.bExpires = true;
        a.dtExpire = QDate(2027, 2, 28);
        a.iRemindDays = 7;
        entries[1].sCategory = QStringLiteral("Phones");
        entries[1].record.sDesc = QStringLiteral("SIM");
        entries[1].record.bCP = true;
        entries[1].record.sPIN = QStringLiteral("1234");
        entries[1].record.sPUK = QStringLiteral("12345678");
        entries[2].sCategory = QStringLiteral("bank"); // the same category in another case
        entries[2].record.sDesc = QStringLiteral("Savings");
        entries[3].record.sDesc = QStringLiteral("no category");
        entries[3].record.sPW = QStringLiteral(" blanks ");
        for (std::size_t i = 0; i < entries.size(); ++i) {
            entries[i].sSource = QStringLiteral("line %1").arg(i + 2);
        }
        return entries;
    }
};

TEST_F(TVaultExchangeTest, ExportThenImportIntoAnotherUserGivesTheSameEntries)
{
    TVaultExchange ann(FDM, sAnn, QStringLiteral("ann"));
    const TImportResult stored = ann.Import(Sample());
    EXPECT_EQ(stored.iEntries, 4);
    // Two new categories for four entries: "bank" joins Bank, and an empty category creates none.
    EXPECT_EQ(stored.iCategories, 2);
    // Only the category of mobile-phone entries alone became the mobile-phone category.
    EXPECT_EQ(Count(QStringLiteral("Category WHERE CA_CP = TRUE AND CA_Name = 'Phones'")), 1);
    EXPECT_EQ(Count(QStringLiteral("Category WHERE CA_CP = TRUE")), 1);

    const QString file = FFolder.File(QStringLiteral("ann.csv"));
    EXPECT_EQ(ann.ExportCsv(file, TSecureText::FromString(QStringLiteral("ann's pw")), false), 4);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    // The mask drops the file type and keeps the permission bits; 0600 lets only the owner read
    // and write.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const QByteArray bytes = FFolder.Read(QStringLiteral("ann.csv"));
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"
                                 "Category,Description,"));

    TVaultExchange bob(FDM, sBob, QStringLiteral("bob"));
    const std::vector<TExchangeEntry> read = EntriesFromCsv(bytes);
    // Both names count as new for bob although ann has them, and "bank" is not listed beside
    // "Bank".
    EXPECT_EQ(bob.NewCategories(read), (QStringList{"Bank", "Phones"}));
    EXPECT_EQ(bob.Import(read).iEntries, 4);

    const std::vector<TExchangeEntry> annEntries = ann.ReadEntries();
    // The comparison leaves out keys, which have to differ between the two users.
    EXPECT_EQ(AllFields(bob.ReadEntries()), AllFields(annEntries));
    // Stored as the entry editor stores them: the user's key, encoded secrets, keys of the user's name.
    EXPECT_EQ(Count(QStringLiteral("PW WHERE OP_KEY = '46000_bob'")), 4);
    // One SIM entry each for ann and bob. Searching for the encoded form proves that the PIN is
    // not stored as plain text.
    EXPECT_EQ(Count(QStringLiteral("PW WHERE PW_PIN = '") + cf_Encode64(QStringLiteral("1234")) +
                    QStringLiteral("' AND PW_CP = TRUE")),
              2);
    EXPECT_EQ(Count(QStringLiteral("PW WHERE PW_KEY LIKE '%_bob'")), 4);
    // The vault has its mobile-phone category already: bob's Phones is an ordinary one.
    EXPECT_EQ(Count(QStringLiteral("Category WHERE CA_CP = TRUE")), 1);
    // Bob gets categories of his own and does not share those of ann.
    EXPECT_EQ(Count(QStringLiteral("Category WHERE OP_KEY = '46000_bob'")), 2);
    EXPECT_EQ(annEntries[2].sCategory, "Bank"); // the entry of "bank" went into Bank
    // The exchange reports through results and exceptions, so no message box may have appeared.
    EXPECT_TRUE(FBoxes.Calls.empty());
}

TEST_F(TVaultExchangeTest, ImportsAgainMakeNewKeysAndReuseCategories)
{
    TVaultExchange ann(FDM, sAnn, QStringLiteral("ann"));
    ann.Import(Sample());
    // Importing the same entries again does not merge them: the entries double to 8, while the two
    // categories are found by name and used again.
    const TImportResult again = ann.Import(Sample());
    EXPECT_EQ(again.iEntries, 4);
    EXPECT_EQ(again.iCategories, 0);
    EXPECT_EQ(Count(QStringLiteral("PW")), 8);
    EXPECT_EQ(Count(QStringLiteral("Category")), 2);
}

TEST_F(TVaultExchangeTest, AFaultAnywhereImportsNothing)
{
    TVaultExchange ann(FDM, sAnn, QStringLiteral("ann"));
    std::vector<TExchangeEntry> entries = Sample();
    // The fault sits in the last entry, so the three good ones before it would already be stored
    // if entries were checked one at a time while writing.
    entries[3].record.sMail = QString(81, u'm');
    EXPECT_EQ(ExchangeError([&] { ann.Import(entries); }), "line 5: Mail is longer than 80 characters (81)");
    entries = Sample();
    entries.back().sCategory = QString(51, u'c');
    EXPECT_EQ(ExchangeError([&] { ann.Import(entries); }),
              "line 5: Category is longer than 50 characters (51)");
    const QByteArray csv = EntriesToCsv(Sample()) + "x,y\r\n";
    EXPECT_EQ(ExchangeError([&] { ann.Import(EntriesFromCsv(csv)); }),
              "line 8: 2 fields, but the first line names 15 columns");
    // Counted after all three failures, so none of them may have left an entry or a category.
    EXPECT_EQ(Count(QStringLiteral("PW")), 0);
    EXPECT_EQ(Count(QStringLiteral("Category")), 0);
}

TEST_F(TVaultExchangeTest, AStatementFailingMidwayLeavesNothingBehind)
{
    // A PW table that refuses an empty second description: the first entry goes in, the second fails.
    std::string create = VaultSchemaSQL().front();
    const std::string column = "PW_Desc2 WideString(100)";
    // Guards the replace below, which needs the column's exact wording in the first statement of
    // the schema.
    ASSERT_NE(create.find(column), std::string::npos);
    create.replace(create.find(column), column.size(), column + " NOT NULL");
    // The table has to go first, because the changed CREATE TABLE uses the same name.
    TdmPaWo::ExecSQL(FDM.qryTmp, QStringLiteral("DROP TABLE PW"));
    TdmPaWo::ExecSQL(FDM.qryTmp, QString::fromStdString(create));
    TVaultExchange ann(FDM, sAnn, QStringLiteral("ann"));
    const std::string error = ExchangeError([&] { ann.Import(Sample()); });
    EXPECT_TRUE(error.starts_with("line 3: cannot be stored: ")) << error;
    EXPECT_TRUE(error.ends_with("; nothing was imported")) << error;
    EXPECT_EQ(Count(QStringLiteral("PW")), 0);
    // The category of the first entry was new in this import, so it has to disappear together with
    // the entry.
    EXPECT_EQ(Count(QStringLiteral("Category")), 0);
}

TEST_F(TVaultExchangeTest, ExportNeedsTheUsersOwnMasterPassword)
{
    TVaultExchange ann(FDM, sAnn, QStringLiteral("ann"));
    ann.Import(Sample());
    const QString file = FFolder.File(QStringLiteral("out.csv"));
    // Another user's password, the right one with its first letters in capitals, and none at all.
    for (const char* wrong : {"bob's pw", "ANN's pw", ""}) {
        EXPECT_EQ(ExchangeError(
                      [&] { ann.ExportCsv(file, TSecureText::FromString(QString::fromUtf8(wrong)), false); }),
                  "the master password is wrong; nothing was exported")
            << wrong;
    }
    // The password is checked before the file is made, so not even an empty file may remain.
    EXPECT_FALSE(QFile::exists(file));
    // bob's password opens only bob's export, even with ann's key.
    TVaultExchange mixed(FDM, sAnn, QStringLiteral("bob"));
    EXPECT_FALSE(mixed.CheckMasterPassword(TSecureText::FromString(QStringLiteral("bob's pw"))));
}

TEST(WritePrivateFile, OwnerOnlyNeverThroughALinkNothingReplacedUnlessAsked)
{
    TTempFolder folder;
    const QString file = folder.File(QStringLiteral("out.csv"));
    const QString victim = folder.File(QStringLiteral("victim"));
    folder.Write(QStringLiteral("victim"), "keep me");
    // The target name is a link to another file. Writing through it would put the secret into
    // victim, with victim's own permissions.
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(file).constData()), 0);

    // With the mask cleared, 0600 can only come from WritePrivateFile itself; a usual mask could
    // hide permissions that are too wide. The old mask is put back because it applies to the whole
    // process.
    const ::mode_t old = ::umask(0);
    // Without leave to replace, a link counts as an existing file.
    EXPECT_TRUE(ExchangeError([&] {
                    WritePrivateFile(file, "secret", false);
                }).ends_with(": cannot write: File exists"));
    WritePrivateFile(file, "secret", true);
    ::umask(old);

    struct stat info
    {
    };
    // lstat looks at the name itself, where stat would follow a link and report on its target.
    ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)); // the link itself was replaced
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(folder.Read(QStringLiteral("out.csv")), "secret");
    EXPECT_EQ(folder.Read(QStringLiteral("victim")), "keep me");
    // The temporary file is made in the target's own folder, so a missing folder already fails at
    // that step.
    EXPECT_TRUE(ExchangeError([&] {
                    WritePrivateFile(folder.File(QStringLiteral("no/such/dir.csv")), "x", false);
                }).find("cannot create a temporary file beside it: No such file or directory") !=
                std::string::npos);
    // Even with leave to replace, a directory is refused.
    EXPECT_TRUE(
        ExchangeError([&] { WritePrivateFile(folder.Path(), "x", true); }).ends_with("Is a directory"));
    // Only out.csv and victim may be left. Hidden and system files are listed too, so that a
    // forgotten temporary file would be counted.
    EXPECT_EQ(QDir(folder.Path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(),
              2); // no leftovers
}

} // namespace
