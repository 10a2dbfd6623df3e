// The printed lists: marker replacement, table layouts, escaping, the grid's order and filter, failures.
#include "output/uPrintList.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStandardItemModel>

#include "OutputVault.h"
#include "common/commonFunc.h"

namespace {

// The expected tables are joined with this ending, so a table written with bare LF fails the exact
// comparisons.
const QString kCRLF = QStringLiteral("\r\n");

TEST(PrintReplaceMarkers, ReplacesOnlyTheDueMarkerOnceInItsLine)
{
    // The position in this array ties a text to its marker: index 0 goes in for the title, 1 for
    // the header, 2 for the date and 3 for the table.
    const std::array<QString, 4> with = {QStringLiteral("T"), QStringLiteral("H"), QStringLiteral("D"),
                                         QStringLiteral("X")};
    struct Case
    {
        const char* name;
        QStringList lines;
        QStringList expected;
        // The expected return value, which counts replacements; 4 means that each marker found its
        // place.
        int replaced;
    };
    // clang-format off
    const Case cases[] = {
        {"in order, inside other text",
         {"<h1>###@@@title</h1>", "###@@@header", "<p>###@@@date!</p>", "a ###@@@table b"},
         {"<h1>T</h1>", "H", "<p>D!</p>", "a X b"}, 4},
        {"table above title is passed while the title is due",
         {"###@@@table", "###@@@title", "###@@@header", "###@@@date"},
         {"###@@@table", "T", "H", "D"}, 3},
        {"two markers on one line: the second stays",
         {"###@@@title ###@@@header", "###@@@date", "###@@@table"},
         {"T ###@@@header", "###@@@date", "###@@@table"}, 1},
        {"a marker is due only in its exact case, then its first occurrence in any case goes",
         {"###@@@TITLE", "###@@@TITLE ###@@@title", "###@@@header"},
         {"###@@@TITLE", "T ###@@@title", "H"}, 2},
        {"a marker twice on a line: only the first",
         {"###@@@title###@@@title"},
         {"T###@@@title"}, 1},
        {"no markers: unchanged",
         {"<html>", "</html>"},
         {"<html>", "</html>"}, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The function edits the list in place, so each case works on a copy of its constant
        // input.
        QStringList lines = c.lines;
        EXPECT_EQ(PrintReplaceMarkers(lines, with), c.replaced);
        EXPECT_EQ(lines, c.expected);
    }
}

// References must not be escaped twice within one call: if "&" were replaced after "<", the "&lt;"
// made from "<" would turn into "&amp;lt;". Input that already looks like a reference is still
// plain text, so "&amp;" becomes "&amp;amp;". The apostrophe and non-ASCII letters pass unchanged.
TEST(PrintEscape, ReferencesTheFourSpecialCharactersAndKeepsTheRest)
{
    EXPECT_EQ(PrintEscape(QStringLiteral("<b>Tom & \"Jerry\"</b>")),
              QStringLiteral("&lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt;"));
    EXPECT_EQ(PrintEscape(QStringLiteral("Grüße 'ÄÖ' €")), QStringLiteral("Grüße 'ÄÖ' €"));
    EXPECT_EQ(PrintEscape(QStringLiteral("&amp;")), QStringLiteral("&amp;amp;"));
}

// Adds two sample entries and a shortcut for building a table to the inherited vault. The
// inherited message recorder lets a test check that a list was built without a report, or with
// exactly one.
class PrintListTest : public TOutputVaultTest
{
protected:
    // k1 carries markup characters in its description, password and address, and its category name
    // holds an ampersand, so a missing escape shows in any list that prints the field. k2 has no
    // second description, category, address or text, which checks that absent values still give
    // empty cells.
    void AddEntries()
    {
        SampleAddCategory(FDM, kOutputUser,
                          TSampleCategory{QStringLiteral("c1"), QStringLiteral("Bank & Co"),
                                          QDateTime(QDate(2025, 3, 14), QTime(9, 30))});
        TOutputSampleEntry one;
        one.Key = QStringLiteral("k1");
        one.CategoryKey = QStringLiteral("c1");
        one.Desc = QStringLiteral("<b>Konto</b> \"Giro\"");
        one.Desc2 = QStringLiteral("Grüße");
        one.Password = QStringLiteral("p<&>\"1");
        one.URL1 = QStringLiteral("https://a.example?x=1&y=2");
        one.Text = QStringLiteral("Notiz");
        OutputAddEntry(FDM, kOutputUser, one);
        TOutputSampleEntry phone;
        phone.Key = QStringLiteral("k2");
        phone.Desc = QStringLiteral("Handy");
        phone.CP = true;
        phone.PIN = QStringLiteral("4711");
        // This text must not reach a printed list: the password table expects an empty last cell
        // for k2, and the document test searches for this very string.
        phone.Password = QStringLiteral("never-printed");
        OutputAddEntry(FDM, kOutputUser, phone);
    }
    // Keys mean different records depending on the kind: category keys such as c1 for
    // pkCategories, entry keys such as k1 otherwise. The flag given to Load has to follow the kind
    // for the keys to be found.
    [[nodiscard]] QString Table(TPrintKind kind, const QStringList& keys)
    {
        return TPrintList(kind, LangFile()).Table(keys, Load(kind == TPrintKind::pkCategories));
    }
};

TEST_F(PrintListTest, TablesHaveTheirExactLayoutWithValuesEscaped)
{
    AddEntries();
    const QStringList keys = {QStringLiteral("k1"), QStringLiteral("k2")};
    // The short, password and detailed lists share these three leading cells: description, second
    // description and category name. The closing row tag is left out so that the password list can
    // append its fourth cell.
    const QString row1 =
        QStringLiteral("      <td>&lt;b&gt;Konto&lt;/b&gt; &quot;Giro&quot;</td><td>Grüße</td>"
                       "<td>Bank &amp; Co</td>");
    const QString row2 = QStringLiteral("      <td>Handy</td><td></td><td></td>");
    // Makes one heading row from message keys, so the expected headings follow the language texts.
    // Two keys give one line "<th>A</th><th>B</th>" between the row tags, each line ended by CR
    // LF.
    const auto head = [this](std::initializer_list<const char*> cells) {
        QStringList texts;
        for (const char* key : cells) {
            texts << Msg(key);
        }
        return QStringLiteral("    <tr>") + kCRLF + QStringLiteral("      <th>") +
               texts.join(QStringLiteral("</th><th>")) + QStringLiteral("</th>") + kCRLF +
               QStringLiteral("    </tr>") + kCRLF;
    };
    // Wraps cells that already bring their own indentation and cell tags.
    const auto row = [](const QString& cells) {
        return QStringLiteral("    <tr>") + kCRLF + cells + kCRLF + QStringLiteral("    </tr>") + kCRLF;
    };
    // The heading rows belong between these two pieces, since the second closes the head before it
    // opens the body.
    const QString thead = QStringLiteral("  <thead>") + kCRLF;
    const QString tbody = QStringLiteral("  </thead>") + kCRLF + QStringLiteral("  <tbody>") + kCRLF;

    // The short list differs from the others in two details that must be kept: the border value is
    // quoted, and both closing tags stand on one line.
    EXPECT_EQ(Table(TPrintKind::pkShort, keys),
              QStringLiteral("<table border=\"0\">") + kCRLF + thead +
                  head({"MsgPrintPrint4", "MsgPrintPrint5", "MsgPrintPrint6"}) + tbody + row(row1) +
                  row(row2) + QStringLiteral("  </tbody></table>"));
    // k1's password p<&>"1 is decoded first and then escaped, giving p&lt;&amp;&gt;&quot;1.
    EXPECT_EQ(Table(TPrintKind::pkPasswords, keys),
              QStringLiteral("<table border=0>") + kCRLF + thead +
                  head({"MsgPrintPrintPW5", "MsgPrintPrintPW6", "MsgPrintPrintPW7", "MsgPrintPrintPW8"}) +
                  tbody + row(row1 + QStringLiteral("<td>p&lt;&amp;&gt;&quot;1</td>")) +
                  row(row2 + QStringLiteral("<td></td>")) + QStringLiteral("  </tbody>") + kCRLF +
                  QStringLiteral("</table>"));
    // This row follows each entry of the detailed list, the last one included.
    const QString separator = row(QStringLiteral("      <td><hr></td><td><hr></td><td><hr></td>"));
    // An entry takes two rows here, with address and text in the second, so the head has two rows
    // as well. The ampersand between the address parameters is escaped like that of any other
    // value.
    EXPECT_EQ(Table(TPrintKind::pkDetailed, keys),
              QStringLiteral("<table border=0>") + kCRLF + thead +
                  head({"MsgPrintPrintDT4", "MsgPrintPrintDT5", "MsgPrintPrintDT6"}) +
                  head({"MsgPrintPrintDT7", "MsgPrintPrintDT8"}) + tbody + row(row1) +
                  row(QStringLiteral("      <td>https://a.example?x=1&amp;y=2</td><td>Notiz</td>")) +
                  separator + row(row2) + row(QStringLiteral("      <td></td><td></td>")) + separator +
                  QStringLiteral("  </tbody>") + kCRLF + QStringLiteral("</table>"));
    // Formatted by the program's own function, so the test checks where the date stands and not
    // how it is written.
    const QString created = PrintDateTimeText(QDateTime(QDate(2025, 3, 14), QTime(9, 30)));
    // The category list has no head or body sections, and its heading cells are indented less than
    // its data cells.
    EXPECT_EQ(Table(TPrintKind::pkCategories, {QStringLiteral("c1")}),
              QStringLiteral("<table border=0>") + kCRLF + QStringLiteral("  <tr>") + kCRLF +
                  QStringLiteral("  <th>") + Msg("MsgPrintPrintCat4") + QStringLiteral("</th><th>") +
                  Msg("MsgPrintPrintCat5") + QStringLiteral("</th>") + kCRLF + QStringLiteral("  </tr>") +
                  kCRLF + QStringLiteral("  <tr>") + kCRLF +
                  QStringLiteral("    <td>Bank &amp; Co</td><td>") + created + QStringLiteral("</td>") +
                  kCRLF + QStringLiteral("  </tr>") + kCRLF + QStringLiteral("</table>"));
    // Both keys and the category were found, so nothing was reported.
    EXPECT_TRUE(FBoxes.Calls.empty());
}

// An empty key list gives neither the opening table tag nor headings. What remains is the ending
// of each kind: one line for the short list, two lines for the detailed and password lists, and a
// single tag for categories, which have no body section to close.
TEST_F(PrintListTest, WithoutRecordsTheTableIsTheClosingTagsAlone)
{
    struct Case
    {
        TPrintKind kind;
        QString expected;
    };
    const Case cases[] = {{TPrintKind::pkShort, QStringLiteral("  </tbody></table>")},
                          {TPrintKind::pkDetailed, QStringLiteral("  </tbody>\r\n</table>")},
                          {TPrintKind::pkPasswords, QStringLiteral("  </tbody>\r\n</table>")},
                          {TPrintKind::pkCategories, QStringLiteral("</table>")}};
    for (const Case& c : cases) {
        // The cast makes a failure name the kind by its number.
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(Table(c.kind, {}), c.expected);
    }
}

// A key that is not found does not end the list: "gone" gives one report, and the following k2 is
// still printed under the usual heading.
TEST_F(PrintListTest, AKeyWithoutRecordIsReportedAndLeftOut)
{
    AddEntries();
    const QString table = Table(TPrintKind::pkDetailed, {QStringLiteral("gone"), QStringLiteral("k2")});
    // An assertion rather than an expectation, because the next lines read element 0.
    ASSERT_EQ(FBoxes.Calls.size(), 1u);
    EXPECT_EQ(FBoxes.Calls[0].kind, TMsgKind::mkErrorReport);
    EXPECT_EQ(FBoxes.Calls[0].text, MsgErrorReportText(QStringLiteral("TfMainPW.actPrintDetailedExecute"),
                                                       QStringLiteral("Error: Key not found: gone")));
    EXPECT_TRUE(table.startsWith(QStringLiteral("<table border=0>")));
    EXPECT_TRUE(table.contains(QStringLiteral("<td>Handy</td>")));
    // k1 is in the vault but was not asked for, so the key list alone decides what is printed.
    EXPECT_FALSE(table.contains(QStringLiteral("Konto")));
}

// Damaging the stored text shows which lists touch it: decoding '%%%' throws, so a list that
// finishes cannot have decoded it.
TEST_F(PrintListTest, PasswordsAreDecodedOnlyInTheListWithPasswords)
{
    AddEntries();
    // A damaged stored password: only the list that shows passwords reads it.
    TdmPaWo::ExecSQL(FDM.qryTmp, QStringLiteral("UPDATE PW SET PW_PW = '%%%' WHERE PW_KEY = 'k1'"));
    const QStringList keys = {QStringLiteral("k1")};
    for (const TPrintKind kind : {TPrintKind::pkShort, TPrintKind::pkDetailed}) {
        const QString table = Table(kind, keys);
        EXPECT_TRUE(table.contains(QStringLiteral("Konto"))) << static_cast<int>(kind);
        // The stored form must not leak into the table undecoded either.
        EXPECT_FALSE(table.contains(QStringLiteral("%%%")));
    }
    // The exception leaves the table builder unhandled; PrintRun is the level that turns it into a
    // message. The cast discards a result marked nodiscard.
    EXPECT_THROW((void)Table(TPrintKind::pkPasswords, keys), std::invalid_argument);
}

// Entries are stored as a, b, c, d. The filter drops c and the descending sort turns the rest into
// d, b, a, so keys read from the source model or the vault's own order would fail.
TEST_F(PrintListTest, TheListFollowsTheGridsOrderAndFilter)
{
    for (const char* key : {"a", "b", "c", "d"}) {
        TOutputSampleEntry entry;
        entry.Key = QString::fromLatin1(key);
        entry.Desc = QStringLiteral("Desc ") + QString::fromLatin1(key);
        OutputAddEntry(FDM, kOutputUser, entry);
    }
    // A grid as the main window shows it: sorted descending by description and filtered.
    QStandardItemModel grid;
    for (const char* key : {"a", "b", "c", "d"}) {
        // Column 0 holds the key that PrintGridKeys returns, and column 1 the text used for filter
        // and sort. The model takes ownership of the items.
        grid.appendRow({new QStandardItem(QString::fromLatin1(key)),
                        new QStandardItem(QStringLiteral("Desc ") + QString::fromLatin1(key))});
    }
    QSortFilterProxyModel shown;
    shown.setSourceModel(&grid);
    shown.setFilterKeyColumn(1);
    shown.setFilterRegularExpression(QStringLiteral("^Desc [abd]$"));
    shown.sort(1, Qt::DescendingOrder);
    const QStringList keys = PrintGridKeys(shown);
    EXPECT_EQ(keys, QStringList({"d", "b", "a"}));
    const QString table = Table(TPrintKind::pkShort, keys);
    const qsizetype d = table.indexOf(QStringLiteral("Desc d"));
    const qsizetype b = table.indexOf(QStringLiteral("Desc b"));
    const qsizetype a = table.indexOf(QStringLiteral("Desc a"));
    // indexOf gives -1 for a missing text. Requiring d >= 0 and then strictly rising positions
    // proves that all three are present as well as in order.
    EXPECT_TRUE(d >= 0 && d < b && b < a);
    EXPECT_FALSE(table.contains(QStringLiteral("Desc c")));
}

// Runs the whole path from request to preview. The preview callback copies what it receives, so
// the document can be examined after PrintRun has returned.
TEST_F(PrintListTest, TheDocumentIsShownFromMemoryWithEveryMarkerReplaced)
{
    AddEntries();
    // Opening a file for writing does not create its folder, so this comes before the write.
    QDir(FFolder.Path()).mkpath(QStringLiteral("Print"));
    // A leftover work file must be gone after the run, which is checked below.
    FFolder.Write(QString::fromLatin1(kPrintWorkFile), "left by an earlier release");
    // A fixed time makes the printed date predictable.
    const QDateTime now(QDate(2026, 5, 4), QTime(13, 14, 15));
    QString shown;
    QString address;
    TPrintRequest request;
    request.kind = TPrintKind::pkPasswords;
    request.sPath = FFolder.Path();
    request.sLangFile = LangFile();
    request.keys = {QStringLiteral("k1"), QStringLiteral("k2")};
    // The request holds only a pointer, so the records have to stay alive until PrintRun returns.
    request.records = &Load();
    request.now = now;
    // This is called inside PrintRun, which makes it the one moment to look at the disk while the
    // document is on display.
    request.preview = [&](const QString& html, const QString& at) {
        shown = html;
        address = at;
        // While the preview is open nothing of the list is on disk.
        EXPECT_FALSE(AllFileBytes().contains("p&lt;&amp;"));
        // The check before this one looks for the escaped start of k1's password, this one for the
        // category name in the form cf_Encode64 gives it.
        EXPECT_FALSE(AllFileBytes().contains(cf_Encode64(QStringLiteral("Bank & Co")).toUtf8()));
    };
    ASSERT_TRUE(PrintRun(request));
    EXPECT_TRUE(FBoxes.Calls.empty());
    // The preview gets the template's path as address, although the text it shows comes from
    // memory.
    EXPECT_EQ(address, FFolder.File(QString::fromLatin1(kPrintTemplateFile)));
    EXPECT_FALSE(QFile::exists(FFolder.File(QString::fromLatin1(kPrintWorkFile))));
    EXPECT_FALSE(shown.contains(QStringLiteral("###@@@")));
    EXPECT_TRUE(shown.contains(Msg("MsgPrintPrintPW1")));
    // In the password list the header text is followed by a second message in red, with CR LF line
    // ends inside the replacement itself.
    EXPECT_TRUE(shown.contains(Msg("MsgPrintPrintPW2") +
                               QStringLiteral("<br><br>\r\n<font color=\"#FF0000\">") +
                               Msg("MsgPrintPrintPW3") + QStringLiteral("</font>\r\n")));
    EXPECT_TRUE(shown.contains(Msg("MsgPrintPrintPW4") + u' ' + PrintDateTimeText(now)));
    EXPECT_TRUE(shown.contains(QStringLiteral("<td>p&lt;&amp;&gt;&quot;1</td>")));
    EXPECT_FALSE(shown.contains(QStringLiteral("never-printed")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("</html>\r\n")));
    EXPECT_FALSE(shown.contains(QRegularExpression(QStringLiteral("[^\r]\n")))); // lines end in CR LF
}

// Each failure must give exactly one message, return false and leave the preview uncalled. A
// missing template and an empty one have different messages, and failures while building the table
// have a third.
TEST_F(PrintListTest, TemplateFailuresAreReportedAndShowNothing)
{
    const QString templatePath = FFolder.File(QString::fromLatin1(kPrintTemplateFile));
    struct Case
    {
        const char* name;
        TPrintKind kind;
        bool remove;
        QByteArray content;
        // The routine named in the report depends on the kind: the category list has its own,
        // while the short and password lists share one.
        QString routine;
        const char* message;
        // Text between the message and whatever follows it; the short list's has a blank before
        // the line break.
        QString suffix;
    };
    const Case cases[] = {
        {"missing", TPrintKind::pkShort, true, {}, QStringLiteral("actPrintExecute"), "MsgErrorPrint", {}},
        {"empty",
         TPrintKind::pkCategories,
         false,
         {},
         QStringLiteral("actPrintCatExecute"),
         "MsgErrorPrintTemplate",
         {}},
        {"damaged password", TPrintKind::pkPasswords, false, "###@@@table\n",
         QStringLiteral("actPrintExecute"), "MsgErrorPrintData", QStringLiteral("\r\n")},
        {"no records: the short list puts a blank before the line break", TPrintKind::pkShort, false,
         "###@@@table\n", QStringLiteral("actPrintExecute"), "MsgErrorPrintData", QStringLiteral(" \r\n")},
    };
    // The values are matched by position, so they have to follow the member order of the entry
    // type; a member inserted in the middle shifts those after it.
    OutputAddEntry(FDM, kOutputUser,
                   {QStringLiteral("k1"),
                    {},
                    QStringLiteral("d"),
                    {},
                    {},
                    QStringLiteral("x"),
                    {},
                    {},
                    false,
                    {},
                    {},
                    {}});
    // Has no condition, so it damages each stored password, k1's among them.
    TdmPaWo::ExecSQL(FDM.qryTmp, QStringLiteral("UPDATE PW SET PW_PW = '%%%'"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case without the template of the case before; removing an absent file does
        // no harm.
        QFile::remove(templatePath);
        if (!c.remove) {
            FFolder.Write(QString::fromLatin1(kPrintTemplateFile), c.content);
        }
        // Clearing here makes the count of one below apply to this case alone.
        FBoxes.Calls.clear();
        bool shown = false;
        TPrintRequest request;
        request.kind = c.kind;
        request.sPath = FFolder.Path();
        request.sLangFile = LangFile();
        request.keys = {QStringLiteral("k1")};
        // A null pointer stands for missing records. The "missing" case is of the short kind and
        // has it too, yet expects the template message, so the template is checked before the
        // records.
        request.records = c.kind == TPrintKind::pkShort ? nullptr : &Load(c.kind == TPrintKind::pkCategories);
        request.preview = [&shown](const QString&, const QString&) { shown = true; };
        EXPECT_FALSE(PrintRun(request));
        EXPECT_FALSE(shown);
        ASSERT_EQ(FBoxes.Calls.size(), 1u);
        // Only the beginning is compared; what follows the suffix is left open.
        EXPECT_TRUE(FBoxes.Calls[0].text.startsWith(MsgErrorReportText(c.routine, Msg(c.message) + c.suffix)))
            << FBoxes.Calls[0].text.toStdString();
    }
}

// CR LF counts as one break, and an ending after the last line adds no empty line, so "a\nb\rc\n"
// gives three lines. A byte-order mark is dropped. Bytes that are not valid UTF-8, such as FC 80,
// are read as Windows-1252 instead.
TEST(PrintReadTemplate, SplitsLinesOfEveryEndingAndReadsUtf8OrWindows1252)
{
    TTempFolder folder;
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QStringList lines;
    };
    const Case cases[] = {
        {"CR LF, last line without end", "a\r\nb\r\nc", {"a", "b", "c"}},
        {"LF and CR", "a\nb\rc\n", {"a", "b", "c"}},
        {"UTF-8 with byte-order mark", "\xEF\xBB\xBF\xC3\xBC\r\n", {QStringLiteral("ü")}},
        {"Windows-1252", "\xFC\x80", {QStringLiteral("ü€")}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.Write(QStringLiteral("t.html"), c.bytes);
        const std::optional<QStringList> lines = PrintReadTemplate(folder.File(QStringLiteral("t.html")));
        // Guards the dereference below. It also requires an empty file to give an empty list, not
        // a missing value.
        ASSERT_TRUE(lines.has_value());
        EXPECT_EQ(*lines, c.lines);
    }
    // A file that cannot be read gives no value, which keeps it distinct from an empty one.
    EXPECT_FALSE(PrintReadTemplate(folder.File(QStringLiteral("none.html"))).has_value());
}

} // namespace
