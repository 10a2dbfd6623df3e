// The import window with its preview and the export window with its master password check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QLineEdit>

#include "DialogVault.h"
#include "app/uLoginStore.h"
#include "common/IniFile.h"
#include "common/commonFunc.h"
#include "common/commonLang.h"
#include "ui/dialogs/frmExport.h"
#include "ui/dialogs/frmImport.h"

namespace {

// Runs the import and export windows against a vault that has one extra user, ann, whose key and
// name both windows receive through Context. Import goes in two steps: LoadFile parses the file
// and fills the preview, and actImportOKExecute then stores the entries. Export needs a target
// file and the right master password before it writes. The tests compare the PW table, the written
// file and the recorded message boxes.
class TfExchangeTest : public TDialogVaultTest
{
protected:
    void SetUp() override
    {
        TDialogVaultTest::SetUp();
        TNewUser ann;
        ann.sKey = QStringLiteral("46000_ann");
        ann.sUser = QStringLiteral("ann");
        // The user record takes the master password encoded, while the export test types the plain
        // "ann pw".
        ann.sMPW = cf_Encode64(QStringLiteral("ann pw"));
        FDM.InsertUser(ann);
    }
    [[nodiscard]] TExchangeContext Context() const
    {
        return {QStringLiteral("46000_ann"), QStringLiteral("ann"), QStringLiteral("EN"), LangFile()};
    }
    // Counts the rows of PW for all users, which works because the delivered vault starts without
    // entries.
    int Entries() { return static_cast<int>(Rows(QStringLiteral("SELECT PW_KEY FROM PW")).size()); }
};

TEST_F(TfExchangeTest, ImportShowsThePreviewThenStoresAllAndTellsTheCount)
{
    // The second row has neither user name nor group, so two entries bring just one new category.
    FFolder.Write(QStringLiteral("in.csv"), "Title,Username,Password,Group\nMail,ann,pw1,Web\nShop,,pw2,\n");
    TfImport import(FDM, Context());
    import.LoadFile(FFolder.File(QStringLiteral("in.csv")));
    EXPECT_EQ(import.PreviewCount(), 2);
    EXPECT_EQ(import.PreviewText(), "Entries to import: 2\r\nNew categories: Web");
    EXPECT_EQ(Entries(), 0); // the preview stores nothing
    import.actImportOKExecute();
    EXPECT_TRUE(import.bRefresh);
    EXPECT_EQ(LastBox(), "Entries imported: 2");
    // The left join keeps Shop, which has no category and so shows an empty name. Sorting by
    // PW_KEY expects the keys to rise in the order of the file.
    EXPECT_EQ(Rows(QStringLiteral("SELECT p.PW_Desc, c.CA_Name FROM PW p LEFT JOIN Category c ON p.CA_KEY = "
                                  "c.CA_KEY ORDER BY p.PW_KEY")),
              (std::vector<std::vector<QString>>{{"Mail", "Web"}, {"Shop", ""}}));
}

TEST_F(TfExchangeTest, AFaultyFileShowsItsFaultAndCannotBeImported)
{
    // </Group> arrives while <Entry> is still open. The tags before it fill columns 1 to 33, so
    // its closing bracket stands in column 41, the place the message names.
    FFolder.Write(QStringLiteral("bad.xml"),
                  "<KeePassFile><Root><Group><Entry></Group></Root></KeePassFile>");
    TfImport import(FDM, Context());
    import.LoadFile(FFolder.File(QStringLiteral("bad.xml")));
    EXPECT_EQ(import.PreviewCount(), 0);
    EXPECT_TRUE(import.PreviewText().startsWith(QStringLiteral(
        "The file cannot be imported; nothing was imported:\r\nline 1, column 41: the XML is not "
        "well-formed")))
        << import.PreviewText().toStdString();
    // The disabled action is one barrier; the direct call after it shows that the method itself
    // also stores nothing and opens no box.
    EXPECT_FALSE(import.findChild<QAction*>(QStringLiteral("actImportOK"))->isEnabled());
    import.actImportOKExecute();
    EXPECT_FALSE(import.bRefresh);
    EXPECT_EQ(Entries(), 0);
    EXPECT_TRUE(FBoxes.Calls.empty());
}

TEST_F(TfExchangeTest, ExportWritesOnlyAfterTheMasterPassword)
{
    // PW_PW holds the encoded password, so the row is built the same way for the export to decode.
    TdmPaWo::ExecSQL(FDM.qryTmp,
                     QStringLiteral("INSERT INTO PW (PW_KEY, OP_KEY, PW_Desc, PW_PW) VALUES ('k1', "
                                    "'46000_ann', 'Bank', ") +
                         cf_QuotedStr(cf_Encode64(QStringLiteral("s3cret"))) + QStringLiteral(")"));
    TfExport exporting(FDM, Context());
    const QString file = FFolder.File(QStringLiteral("out.csv"));
    auto* ok = exporting.findChild<QAction*>(QStringLiteral("actExportOK"));
    auto* mpw = exporting.findChild<QLineEdit*>(QStringLiteral("sedtMPW"));
    // Neither file nor password is given yet; setting the file alone must not enable the export.
    EXPECT_FALSE(ok->isEnabled());
    exporting.SetFile(file, false);
    EXPECT_FALSE(ok->isEnabled()); // no master password yet
    mpw->setText(QStringLiteral("wrong"));
    exporting.actExportOKExecute();
    EXPECT_EQ(LastBox(), LangGetMessage(QStringLiteral("MsgErrorPWNotYours"), LangFile()));
    // A wrong password is wiped from the field, and no file may appear, not even an empty one.
    EXPECT_TRUE(mpw->text().isEmpty());
    EXPECT_FALSE(QFile::exists(file));

    mpw->setText(QStringLiteral("ann pw"));
    exporting.actExportOKExecute();
    EXPECT_EQ(LastBox(), "Entries exported: 1\r\n" + file);
    // The word struct is needed because a function is also called stat.
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    // The mask drops the file type bits from st_mode. What remains must be 0600, read and write
    // for the owner alone, because the file holds readable passwords.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // The password stands in plain text, after two empty columns that follow the description.
    EXPECT_TRUE(FFolder.Read(QStringLiteral("out.csv")).contains(",Bank,,,s3cret,"));
}

TEST_F(TfExchangeTest, LanguageSectionsNameExistingComponents)
{
    TfImport import(FDM, Context());
    TfExport exporting(FDM, Context());
    for (const char* code : {"DE", "EN", "EL"}) {
        const TIniFile ini(QStringLiteral(ZENTA_SOURCE_DIR "/common/lang/ZentaPW_") + code + ".lng");
        int checked = 0;
        for (const QString& section : ini.Sections()) {
            // The two windows are of different classes, so one branch is cast to QDialog* to give
            // the conditional a common type.
            QDialog* window = section.startsWith(QStringLiteral("fImport.")) ? static_cast<QDialog*>(&import)
                              : section.startsWith(QStringLiteral("fExport.")) ? &exporting
                                                                               : nullptr;
            if (window != nullptr) {
                ++checked;
                // Both prefixes, "fImport." and "fExport.", are eight characters long, so mid(8)
                // leaves the bare object name.
                EXPECT_NE(window->findChild<QObject*>(section.mid(8)), nullptr)
                    << code << section.toStdString();
            }
        }
        // Twelve is the sum for both windows. Without the count, a file that lacks these sections
        // would pass unnoticed.
        EXPECT_EQ(checked, 12) << code;
    }
    EXPECT_EQ(import.windowTitle(), "ZENTA Secret Locker - Import entries");
}

} // namespace
