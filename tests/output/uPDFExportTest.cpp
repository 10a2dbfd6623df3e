// The PDF export: page sizes, the rendered table, the encryption read back with qpdf and pdftotext, the
// export window's flow, and the state check.
#include "output/frmPDFExport.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QSet>

#include "OutputVault.h"
#include "app/uSQLDate.h"
#include "common/SecureText.h"
#include "output/uPDFEncrypt.h"
#include "output/uPDFPageSizes.h"
#include "output/uPDFState.h"
#include "output/uPDFTable.h"

namespace {

// The text of one page (0: all) of a PDF file, opened with the password; empty when it cannot be read.
QString PdfText(const QString& path, const QString& password, int page = 0)
{
    // The password goes in as the user password. Page 0 leaves out -f and -l, so pdftotext reads
    // the whole file.
    QStringList args = {QStringLiteral("-q"), QStringLiteral("-upw"), password};
    if (page > 0) {
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    }
    args << path << QStringLiteral("-");
    QProcess process;
    process.start(QStringLiteral("pdftotext"), args);
    process.waitForFinished(30000);
    // A wrong password makes pdftotext end with an error code, which becomes an empty string here.
    // Tests can therefore check a refusal with isEmpty().
    return process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
}

// Opens the PDF from memory and counts its pages. Without a password, or with a wrong one, qpdf
// throws QPDFExc for an encrypted file, so the same helper proves both that a password fits and
// that it does not.
int PageCount(const QByteArray& pdf, const char* password = nullptr)
{
    QPDF doc;
    doc.setSuppressWarnings(true);
    doc.processMemoryFile("test", pdf.constData(), static_cast<std::size_t>(pdf.size()), password);
    return static_cast<int>(QPDFPageDocumentHelper(doc).getAllPages().size());
}

// The four columns of the export. Rows must bring their cells in the same order: description, user
// name, password, address.
TPDFRow Headings()
{
    return {QStringLiteral("Description"), QStringLiteral("User name"), QStringLiteral("Password"),
            QStringLiteral("Internet address")};
}

TEST(PDFPageSizes, SixtyOneNamesInTheirOrderWithQtOrMillimetreSizes)
{
    const QStringList names = PDFPageSizeNames();
    ASSERT_EQ(names.size(), kPDFPageSizeCount);
    // A set drops duplicates, so an equal size means that no name occurs twice.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), kPDFPageSizeCount);
    EXPECT_EQ(names[0], QStringLiteral("psA0"));
    EXPECT_EQ(names[kPDFPageSizeA4], QStringLiteral("psA4"));
    EXPECT_EQ(names[34], QStringLiteral("psLetter"));
    EXPECT_EQ(names[60], QStringLiteral("psMetricRoyalOctavo"));
    // The indexes -1 and 61 lie just outside the range 0 to 60 and fall back to the A0 size of
    // index 0. The others pick samples from several parts of the list, including its last name.
    struct Case
    {
        int index;
        QSizeF millimetres;
    };
    // clang-format off
    const Case cases[] = {{-1, {841, 1189}}, {0, {841, 1189}}, {4, {210, 297}}, {61, {841, 1189}},
                          {20, {458, 648}}, {30, {225, 320}}, {34, {215.9, 279.4}}, {40, {558.8, 863.6}},
                          {52, {559, 762}}, {60, {156, 234}}};
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const QSizeF size = PDFPageSize(c.index).size(QPageSize::Millimeter);
        // The tolerance takes up rounding between points and millimetres; one point is about 0.35
        // mm.
        EXPECT_NEAR(size.width(), c.millimetres.width(), 0.6);
        EXPECT_NEAR(size.height(), c.millimetres.height(), 0.6);
    }
    // Covers the indexes that have no expected size above: each must at least give a usable page.
    for (int i = 0; i < kPDFPageSizeCount; ++i) {
        EXPECT_TRUE(PDFPageSize(i).isValid()) << i;
    }
}

// Supplies a folder, a password and the document information for tests that work on tables and
// bytes alone, without a vault or a window.
class PDFEncryptTest : public testing::Test
{
protected:
    TTempFolder FFolder;
    // The umlaut shows that the password is encoded as UTF-8, and the space that it is not cut at
    // a blank.
    const TSecureText FPassword = TSecureText::FromString(QStringLiteral("Mäster-PW 1"));
    const TPDFInfo FInfo{QStringLiteral("anna"), QStringLiteral("ZENTA Secret Locker")};
};

TEST_F(PDFEncryptTest, OpensOnlyWithTheMasterPasswordAndAllowsOnlyCopying)
{
    TPDFTable table(Headings());
    table.AddRow({QStringLiteral("Bank"), QStringLiteral("anna"), QStringLiteral("Kx8!vR2#qL"),
                  QStringLiteral("https://bank.example.org")});
    // Rendering yields a plain PDF in memory, and encryption is a separate step from bytes to
    // bytes. Nothing touches the disk in this test.
    const QByteArray pdf = PDFEncrypt(table.Render(PDFPageSize(kPDFPageSizeA4), false), FPassword, FInfo);
    const QByteArray utf8 = QStringLiteral("Mäster-PW 1").toUtf8();
    // Three refusals: no password, a wrong one, and the right one cut off before its space. The
    // last would pass if the password were shortened anywhere on the way.
    EXPECT_THROW(PageCount(pdf), QPDFExc);
    EXPECT_THROW(PageCount(pdf, "wrong"), QPDFExc);
    EXPECT_THROW(PageCount(pdf, "Mäster-PW"), QPDFExc);
    EXPECT_EQ(PageCount(pdf, utf8.constData()), 1);
    EXPECT_FALSE(pdf.contains("Kx8!vR2#qL"));

    // PageCount keeps its document to itself, so the file is opened once more to read the
    // encryption settings.
    QPDF doc;
    doc.processMemoryFile("test", pdf.constData(), static_cast<std::size_t>(pdf.size()), utf8.constData());
    int r = 0;
    int p = 0;
    ASSERT_TRUE(doc.isEncrypted(r, p));
    // Revision 6 is the 256-bit AES encryption of PDF 2.0.
    EXPECT_EQ(r, 6);
    // Of the permission bits only copying and extracting; the accessibility bit (0x200) is always set with
    // 256-bit keys, where readers must allow it anyway.
    EXPECT_EQ(p & 0xF3C, 0x10 | 0x200);
    EXPECT_TRUE(doc.allowExtractAll());
    EXPECT_FALSE(doc.allowPrintLowRes());
    EXPECT_FALSE(doc.allowModifyAll());
    // The owner password is the same one.
    EXPECT_TRUE(doc.ownerPasswordMatched());
    // The information dictionary hangs on the trailer. Its strings are encrypted with the rest of
    // the file and come out decrypted because the document was opened with the password.
    QPDFObjectHandle info = doc.getTrailer().getKey("/Info");
    EXPECT_EQ(info.getKey("/Author").getUTF8Value(), "anna");
    EXPECT_EQ(info.getKey("/Creator").getUTF8Value(), "ZENTA Secret Locker");
}

TEST_F(PDFEncryptTest, ALongListSpansPagesWithEveryRowAndTheHeaderRowOnEachPage)
{
    TPDFTable table(Headings());
    // The numbers make the rows distinguishable in the extracted text, so a row lost at a page
    // break shows up with its index.
    for (int i = 0; i < 150; ++i) {
        table.AddRow({QStringLiteral("Entry %1").arg(i, 3, 10, QChar(u'0')), QStringLiteral("user%1").arg(i),
                      QStringLiteral("pw-%1").arg(i), QStringLiteral("https://x%1.example").arg(i)});
    }
    int rendered = 0;
    // Render reports its page count through the pointer. More than two pages means there is at
    // least one page between the first and the last.
    const QByteArray plain = table.Render(PDFPageSize(kPDFPageSizeA4), true, &rendered);
    ASSERT_GT(rendered, 2);
    const QString path = FFolder.File(QStringLiteral("list.pdf"));
    // Writes to disk this time; the count is then taken from the file as read back and compared
    // with what Render reported.
    PDFEncryptToFile(plain, FPassword, FInfo, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray utf8 = QStringLiteral("Mäster-PW 1").toUtf8();
    EXPECT_EQ(PageCount(file.readAll(), utf8.constData()), rendered); // every page, the last one too
    const QString all = PdfText(path, QStringLiteral("Mäster-PW 1"));
    for (int i = 0; i < 150; ++i) {
        EXPECT_TRUE(all.contains(QStringLiteral("pw-%1").arg(i))) << i;
    }
    for (int page = 1; page <= rendered; ++page) {
        const QString text = PdfText(path, QStringLiteral("Mäster-PW 1"), page);
        // The heading occurs in no data row, so finding it on a page proves that the header row
        // was repeated there.
        EXPECT_TRUE(text.contains(QStringLiteral("Internet address"))) << page;
        EXPECT_TRUE(text.contains(QString::number(page))) << page;
    }
    EXPECT_TRUE(PdfText(path, QStringLiteral("wrong")).isEmpty());
}

TEST_F(PDFEncryptTest, AnEmptyGridGivesOnePageWithTheHeaderRow)
{
    int rendered = 0;
    // A table without rows must still give a valid document: one page that shows the headings, not
    // an empty file or an error.
    const QByteArray plain = TPDFTable(Headings()).Render(PDFPageSize(kPDFPageSizeA4), false, &rendered);
    EXPECT_EQ(rendered, 1);
    const QString path = FFolder.File(QStringLiteral("empty.pdf"));
    PDFEncryptToFile(plain, FPassword, FInfo, path);
    const QString text = PdfText(path, QStringLiteral("Mäster-PW 1"));
    for (const QString& heading : Headings()) {
        EXPECT_TRUE(text.contains(heading)) << heading.toStdString();
    }
}

TEST_F(PDFEncryptTest, AFailedExportLeavesThePreviousFileAndNoTemporaryOne)
{
    const QString path = FFolder.File(QStringLiteral("old.pdf"));
    FFolder.Write(QStringLiteral("old.pdf"), "previous export");
    // Two ways to fail, with the same exception: input that is no PDF, aimed at the existing file,
    // and good input aimed at a folder that does not exist.
    EXPECT_THROW(PDFEncryptToFile("not a pdf", FPassword, FInfo, path), std::runtime_error);
    EXPECT_THROW(PDFEncryptToFile(TPDFTable(Headings()).Render(PDFPageSize(4), false), FPassword, FInfo,
                                  FFolder.File(QStringLiteral("no/such/folder.pdf"))),
                 std::runtime_error);
    EXPECT_EQ(FFolder.Read(QStringLiteral("old.pdf")), QByteArray("previous export"));
    // Hidden files are listed too, so a leftover temporary file with a dot name would be noticed.
    // Just the old export may remain.
    EXPECT_EQ(QDir(FFolder.Path()).entryList(QDir::Files | QDir::Hidden), QStringList({"old.pdf"}));
}

// Adds two entries to the vault of the base class and supplies what the export window needs: a
// context with the keys to export, access to its controls by name, and a way to run an export.
// Tests then look at the message boxes, the written file and the Options row.
class PDFExportTest : public TOutputVaultTest
{
protected:
    void SetUp() override
    {
        // Must come first: it opens the vault and adds the user to whom the entries below belong.
        TOutputVaultTest::SetUp();
        // An ordinary entry. The <b> in its description has to appear in the PDF as typed and not
        // act as markup.
        OutputAddEntry(FDM, kOutputUser, {QStringLiteral("k1"), {}, QStringLiteral("Girokonto <b>"), {},
                                          QStringLiteral("anna.berg"), QStringLiteral("Kx8!vR2#qL"),
                                          QStringLiteral("https://bank.example.org"), {}, false, {}, {}, {}});
        // A mobile entry: it has no user name, password or address, but two codes and an empty
        // third one. The table test shows how they are joined.
        OutputAddEntry(FDM, kOutputUser, {QStringLiteral("k2"), {}, QStringLiteral("Handy"), {}, {}, {}, {}, {},
                                          true, QStringLiteral("4711"), QStringLiteral("12345678"), {}});
    }
    // Collects what the main window would pass on. The order of the keys becomes the order of the
    // rows in the table.
    [[nodiscard]] TPDFExportContext Context(const QStringList& keys)
    {
        TPDFExportContext context;
        context.sUser = kOutputUser;
        context.sUserName = kOutputUserName;
        context.sLang = QStringLiteral("EN");
        context.sLangFile = LangFile();
        context.sPath = FFolder.Path();
        context.keys = keys;
        // The records belong to the fixture, and Load() deletes the former ones. A context is
        // therefore valid until the next call of Context() or Load(), and a window must not be
        // used beyond that.
        context.records = &Load();
        return context;
    }
    // findChild gives null when no child has that name and type, and the tests use the result
    // unchecked. The names must match the object names set in the window.
    template <typename T> T* Child(QWidget& window, const char* name)
    {
        return window.findChild<T*>(QString::fromLatin1(name));
    }
    [[nodiscard]] QString Target() const { return FFolder.File(QStringLiteral("export.pdf")); }
    // Fills the window and presses Start.
    void Start(TfPDFExport& window, const QString& password)
    {
        // Showing the window loads the stored settings into its controls, so path and password are
        // filled in after it.
        window.show();
        Child<QLineEdit>(window, "sedtPath")->setText(Target());
        Child<QLineEdit>(window, "sedtMPW")->setText(password);
        // The action runs to its end within this call, so the tests can check boxes, files and the
        // window state right afterwards.
        Child<QAction>(window, "actPDFStart")->trigger();
    }
};

TEST_F(PDFExportTest, TheTableHoldsTheEntriesInGridOrderWithMobileCodesJoined)
{
    // The keys run against the order in which the entries were added, and the one in the middle
    // matches no entry.
    TfPDFExport window(FDM, Context({QStringLiteral("k2"), QStringLiteral("gone"), QStringLiteral("k1")}));
    const std::unique_ptr<TPDFTable> table = window._DoRecordsToTempGrid();
    ASSERT_EQ(table->RowCount(), 2);
    // The codes of a mobile entry share the password column, joined with " | ". The empty third
    // code still gets its separator, which explains the trailing one. User name and address stay
    // empty.
    EXPECT_EQ(table->Row(0), (TPDFRow{QStringLiteral("Handy"), QString(), QStringLiteral("4711 | 12345678 | "),
                                      QString()}));
    EXPECT_EQ(table->Row(1), (TPDFRow{QStringLiteral("Girokonto <b>"), QStringLiteral("anna.berg"),
                                      QStringLiteral("Kx8!vR2#qL"), QStringLiteral("https://bank.example.org")}));
    // The unknown key is left out of the table and named in one error report, while the entries
    // around it are still exported.
    ASSERT_EQ(FBoxes.Calls.size(), 1u);
    EXPECT_EQ(FBoxes.Calls[0].text, MsgErrorReportText(QStringLiteral("TfPDFExport._DoRecordsToTempGrid"),
                                                       Msg("MsgErrorExportPDF") + QStringLiteral("\r\ngone")));
}

TEST_F(PDFExportTest, AWrongPasswordExportsNothingAndKeepsTheWindowOpen)
{
    FFolder.Write(QStringLiteral("export.pdf"), "previous export");
    // Nothing typed, blanks, one character short and one too many: the near misses would pass if
    // the comparison looked at just a part of the password.
    for (const QString& typed : {QString(), QStringLiteral("   "), QStringLiteral("secret-mp"), kOutputMPW + u'x'}) {
        SCOPED_TRACE(typed.toStdString());
        // Cleared for each password, so that the count of one box belongs to this attempt alone.
        FBoxes.Calls.clear();
        TfPDFExport window(FDM, Context({QStringLiteral("k1")}));
        Start(window, typed);
        ASSERT_EQ(FBoxes.Calls.size(), 1u);
        EXPECT_EQ(FBoxes.Calls[0].kind, TMsgKind::mkError);
        EXPECT_EQ(FBoxes.Calls[0].text, Msg("MsgErrorPWNotYours"));
        EXPECT_TRUE(window.isVisible());
        // The rejected input is wiped while the window stays open for another try. The old file
        // must be untouched as well.
        EXPECT_TRUE(Child<QLineEdit>(window, "sedtMPW")->text().isEmpty());
        EXPECT_EQ(FFolder.Read(QStringLiteral("export.pdf")), QByteArray("previous export"));
    }
}

TEST_F(PDFExportTest, ExportWritesTheEncryptedFileStoresTheSettingsAndLeavesNothingInClear)
{
    // Both values differ from the window's own defaults, A4 and landscape. What the controls show
    // below can therefore come from nowhere but the stored row.
    TdmPaWo::ExecSQL(FDM.qryTmp, QStringLiteral("UPDATE Options SET OP_PDFFormat = -1, OP_PDFLandscape = FALSE"));
    QDir(FFolder.Path()).mkpath(QStringLiteral("Print"));
    // A file left at this place must be gone after the export; it is checked below.
    FFolder.Write(QStringLiteral("Print/pfp.pdf"), "left by an earlier release");
    FFolder.Write(QStringLiteral("export.pdf"), "previous export");
    {
        // The inner block ends the window before the files are searched, so whatever it leaves
        // behind is already final.
        TfPDFExport window(FDM, Context({QStringLiteral("k1"), QStringLiteral("k2")}));
        window.show();
        EXPECT_EQ(Child<QComboBox>(window, "scbFormat")->currentIndex(), 0); // -1 selects psA0
        EXPECT_FALSE(Child<QCheckBox>(window, "sckbLandscape")->isChecked());
        EXPECT_EQ(window.windowTitle(), QStringLiteral("ZENTA Secret Locker - Export into PDF"));
        Child<QComboBox>(window, "scbFormat")->setCurrentIndex(kPDFPageSizeA4);
        // Start() calls show() again, but the window is visible already and its settings are not
        // reloaded: the A4 chosen above is what gets stored.
        Start(window, kOutputMPW);
        // The ready message is the one box to appear, so no error was reported on the way, and the
        // window closes as accepted.
        EXPECT_EQ(BoxTexts(), std::vector<QString>({Msg("MsgReady")}));
        EXPECT_EQ(window.result(), QDialog::Accepted);
    }
    // Read back from the file with the master password: cells of both entries and the heading
    // "Password". Without the password the same file gives no text.
    const QString text = PdfText(Target(), kOutputMPW);
    for (const char* expected : {"Girokonto <b>", "anna.berg", "Kx8!vR2#qL", "https://bank.example.org",
                                 "4711 | 12345678 |", "Handy", "Password"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    }
    EXPECT_TRUE(PdfText(Target(), QString()).isEmpty());
    EXPECT_FALSE(QFile::exists(FFolder.File(QStringLiteral("Print/pfp.pdf"))));
    // Reads all files below the program folder, the export itself included. A secret in clear in a
    // temporary file or in the vault's own files would fail here too.
    const QByteArray disk = AllFileBytes();
    for (const char* secret : {"Kx8!vR2#qL", "12345678", "anna.berg"}) {
        EXPECT_FALSE(disk.contains(secret)) << secret;
    }

    // A successful export stores its settings in the user's Options row, so the next window can
    // start with them.
    TdmPaWo::OpenSQL(FDM.qryTmp, QStringLiteral("SELECT OP_PDFPath, OP_PDFFormat, OP_PDFLandscape, OP_PDFOpen, "
                                                "OP_PDFCreated FROM Options WHERE OP_KEY = 'u1_anna'"));
    EXPECT_EQ(QString::fromStdString(FDM.qryTmp.FieldByName("OP_PDFPath").AsString()), Target());
    EXPECT_EQ(FDM.qryTmp.FieldByName("OP_PDFFormat").AsInteger(), kPDFPageSizeA4);
    EXPECT_FALSE(FDM.qryTmp.FieldByName("OP_PDFLandscape").AsBoolean());
    EXPECT_FALSE(FDM.qryTmp.FieldByName("OP_PDFOpen").AsBoolean());
    // Taken before the query is closed, since the state checks below are measured against the
    // stored time and not against the clock.
    const QDateTime created = QDateTimeOf(FDM.qryTmp.FieldByName("OP_PDFCreated").AsDateTime());
    FDM.qryTmp.Close();
    // Allows a minute between the export and this line, in either direction.
    EXPECT_LE(std::abs(created.secsTo(QDateTime::currentDateTime())), 60);

    // The state check: current right after the export, outdated after a later change.
    FBoxes.Calls.clear();
    // The third argument is the time of the last change, set 5 seconds before the export, at the
    // same moment and 5 seconds after it. An equal time still counts as current; a later one means
    // the PDF is outdated.
    PDFCheckState(FDM, kOutputUser, created.addSecs(-5), LangFile());
    PDFCheckState(FDM, kOutputUser, created, LangFile());
    PDFCheckState(FDM, kOutputUser, created.addSecs(5), LangFile());
    const std::vector<QString> boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 3u);
    // Each box names the time of the export, then that of the change, then the verdict. The first
    // box is compared in full, the others by their verdict alone.
    const QString head = Msg("MsgCheckPDFState1") + u' ' + PrintDateTimeText(created) + QStringLiteral("\r\n") +
                         Msg("MsgCheckPDFState2") + u' ';
    EXPECT_EQ(boxes[0], head + PrintDateTimeText(created.addSecs(-5)) + QStringLiteral("\r\n\r\n") +
                            Msg("MsgCheckPDFState3"));
    EXPECT_TRUE(boxes[1].endsWith(Msg("MsgCheckPDFState3")));
    EXPECT_TRUE(boxes[2].endsWith(Msg("MsgCheckPDFState4")));
}

TEST_F(PDFExportTest, AFailingSaveIsReportedAndKeepsThePreviousFile)
{
    FFolder.Write(QStringLiteral("export.pdf"), "previous export");
    // The steps of Start() are written out here because it would put the usual target into the
    // path field.
    TfPDFExport window(FDM, Context({QStringLiteral("k1")}));
    window.show();
    // The target's folder cannot be made: a file stands in its place.
    Child<QLineEdit>(window, "sedtPath")->setText(FFolder.File(QStringLiteral("export.pdf/inner.pdf")));
    Child<QLineEdit>(window, "sedtMPW")->setText(kOutputMPW);
    Child<QAction>(window, "actPDFStart")->trigger();
    ASSERT_EQ(FBoxes.Calls.size(), 1u);
    EXPECT_EQ(FBoxes.Calls[0].kind, TMsgKind::mkErrorReport);
    // Compared by its beginning: the report goes on with the reason for the failure, which is not
    // fixed here.
    EXPECT_TRUE(FBoxes.Calls[0].text.startsWith(
        MsgErrorReportText(QStringLiteral("TfPDFExport.actPDFStartExecute"), Msg("MsgErrorGeneral"))));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(FFolder.Read(QStringLiteral("export.pdf")), QByteArray("previous export"));
    // Needs no condition, as the vault holds a single user and so a single Options row.
    TdmPaWo::OpenSQL(FDM.qryTmp, QStringLiteral("SELECT OP_PDFPath FROM Options"));
    EXPECT_TRUE(FDM.qryTmp.FieldByName("OP_PDFPath").IsNull()); // nothing stored for a failed export
    FDM.qryTmp.Close();
}

TEST_F(PDFExportTest, WithoutTheUsersRowTheWindowReportsTheCountAndKeepsItsDefaults)
{
    // A complete context apart from the user name, which matches no row.
    TPDFExportContext context = Context({});
    context.sUserName = QStringLiteral("nobody");
    TfPDFExport window(FDM, context);
    window.show();
    ASSERT_EQ(FBoxes.Calls.size(), 1u);
    // The report comes from the activation of the window and states how many rows were found, here
    // 0, together with the name looked for.
    EXPECT_EQ(FBoxes.Calls[0].text,
              MsgErrorReportText(QStringLiteral("TfPDFExport.FormActivate"),
                                 Msg("MsgLoginUser1") + QStringLiteral(" 0 ") + Msg("MsgLoginUser2") +
                                     QStringLiteral("nobody") + Msg("MsgLoginUser5")));
    // The list of sizes is filled even without a row. A4 and landscape are the window's own
    // defaults, which stay because there is nothing to replace them.
    EXPECT_EQ(Child<QComboBox>(window, "scbFormat")->count(), kPDFPageSizeCount);
    EXPECT_EQ(Child<QComboBox>(window, "scbFormat")->currentIndex(), kPDFPageSizeA4);
    EXPECT_TRUE(Child<QCheckBox>(window, "sckbLandscape")->isChecked());
    EXPECT_FALSE(window.bStart);
}

TEST_F(PDFExportTest, StateCheckWithoutExportOrWithoutTheUsersRow)
{
    // The user exists but has never exported, so there is no time to compare with and the message
    // says so.
    PDFCheckState(FDM, kOutputUser, QDateTime::currentDateTime(), LangFile());
    // An unknown user is an error and not a missing export. The box gives the number of rows found
    // and the key, whatever change date was passed.
    PDFCheckState(FDM, QStringLiteral("nobody"), QDateTime(), LangFile());
    const std::vector<QString> boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], Msg("MsgCheckPDFState5"));
    EXPECT_EQ(FBoxes.Calls[1].kind, TMsgKind::mkError);
    EXPECT_EQ(boxes[1], Msg("MsgUserKey1") + QStringLiteral(" 0 ") + Msg("MsgUserKey2") + QStringLiteral("nobody ") +
                            Msg("MsgUserKey3") + QStringLiteral("\r\n") + Msg("MsgUserKey4"));
}

} // namespace
