// The category editor over a vault: creating, the duplicate and mobile-phone rules, renaming.
#include "ui/dialogs/frmCat.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>

#include "DialogVault.h"

namespace {

// Drives the category window without showing it: the tests fill its fields by object name, call
// the save method directly and then read the Category table. SetUp leaves one category for each of
// two users, 'bank' for U1 and 'mail' for U2, so the same name can be tried as a duplicate and as
// another user's. Create runs a complete new-category dialog, while the edit test builds its own
// with the key of an existing row.
class TfCatTest : public TDialogVaultTest
{
protected:
    void SetUp() override
    {
        TDialogVaultTest::SetUp();
        Exec("INSERT INTO Category (CA_KEY, CA_Name, CA_CP, OP_KEY) VALUES ('K1', 'bank', FALSE, 'U1')");
        Exec("INSERT INTO Category (CA_KEY, CA_Name, CA_CP, OP_KEY) VALUES ('K2', 'mail', FALSE, 'U2')");
    }
    TCatContext Context(bool isNew, const QString& key = {}) const
    {
        return {"U1", "anna", "EN", LangFile(), isNew, key};
    }
    // Creates a category through the window; returns whether the window asked for a reload.
    bool Create(const QString& name, bool phone, const QString& user = "U1")
    {
        TCatContext context = Context(true);
        context.sUser = user;
        TfCat dialog(FDM, context);
        dialog.findChild<QLineEdit*>("sedtCat")->setText(name);
        dialog.findChild<QCheckBox*>("sckbCP")->setChecked(phone);
        // Saving below calls the method and not the action, so whether a user could have triggered
        // it has to be checked separately.
        EXPECT_TRUE(dialog.findChild<QAction*>("actCatSave")->isEnabled());
        dialog.actCatSaveExecute();
        return dialog.bRefresh;
    }
    // The condition goes into the SQL unchanged, so text values need their own quotes.
    int Count(const QString& where) { return int(Rows("SELECT CA_KEY FROM Category WHERE " + where).size()); }
};

TEST_F(TfCatTest, NewCategoryIsStoredAsTyped)
{
    FBoxes.Calls.clear();
    EXPECT_TRUE(Create("  O'Brien", false));
    EXPECT_TRUE(FBoxes.Calls.empty());
    // U1 already owns K1 from SetUp; leaving it out makes the new category the single row
    // expected.
    const auto rows =
        Rows("SELECT CA_Name, CA_CP, OP_KEY, CA_KEY, CA_Created FROM Category WHERE OP_KEY = 'U1' "
             "AND CA_KEY <> 'K1'");
    ASSERT_EQ(rows.size(), 1u);
    // The leading blanks are kept, and the apostrophe must not end the SQL text early.
    EXPECT_EQ(rows[0][0], "  O'Brien");
    EXPECT_EQ(rows[0][2], "U1");
    EXPECT_FALSE(rows[0][3].isEmpty());
    EXPECT_FALSE(rows[0][4].isEmpty());
}

TEST_F(TfCatTest, DuplicateNameOfTheSameUserIsRefused)
{
    // U1 has 'bank' in lower case, so the refusal shows that the comparison ignores case.
    EXPECT_FALSE(Create("Bank", false));
    EXPECT_EQ(LastBox(), "A category with this name already exists.");
    EXPECT_EQ(Count("LOWER(CA_Name) = 'bank'"), 1);
    // Another user's category of that name does not count.
    FBoxes.Calls.clear();
    // 'mail' belongs to U2 and Create works for U1 by default, so the second row is stored without
    // a box.
    Create("MAIL", false);
    EXPECT_TRUE(FBoxes.Calls.empty());
    EXPECT_EQ(Count("LOWER(CA_Name) = 'mail'"), 2);
}

TEST_F(TfCatTest, OnlyOneMobilePhoneCategoryInTheVault)
{
    // Stored for U2 on purpose: the refusal of U1's attempt below proves that the phone rule spans
    // users, unlike the rule for names.
    Create("Phones", true, "U2");
    EXPECT_EQ(Count("CA_CP = TRUE"), 1);
    FBoxes.Calls.clear();
    Create("Handy", true);
    // The phone rule answers with the text of the name rule, although no category is called Handy.
    EXPECT_EQ(LastBox(), "A category with this name already exists.");
    EXPECT_EQ(Count("CA_CP = TRUE"), 1);
    EXPECT_EQ(Count("CA_Name = 'Handy'"), 0);
}

TEST_F(TfCatTest, BlankNameCannotBeSaved)
{
    TfCat dialog(FDM, Context(true));
    auto* name = dialog.findChild<QLineEdit*>("sedtCat");
    EXPECT_EQ(name->maxLength(), 50);
    EXPECT_FALSE(dialog.findChild<QAction*>("actCatSave")->isEnabled());
    // Blanks alone count as no name, while blanks in front of a real name are stored.
    name->setText("   ");
    EXPECT_FALSE(dialog.findChild<QAction*>("actCatSave")->isEnabled());
    EXPECT_EQ(dialog.windowTitle(), "ZENTA Secret Locker - New category");
}

TEST_F(TfCatTest, RenameKeepsKeyAndFlagAndAllowsAnExistingName)
{
    Exec("INSERT INTO Category (CA_KEY, CA_Name, CA_CP, OP_KEY) VALUES ('K3', 'shop', TRUE, 'U1')");
    TfCat dialog(FDM, Context(false, "K3"));
    EXPECT_EQ(dialog.windowTitle(), "ZENTA Secret Locker - Edit category");
    auto* name = dialog.findChild<QLineEdit*>("sedtCat");
    EXPECT_EQ(name->text(), "shop");
    EXPECT_TRUE(dialog.findChild<QCheckBox*>("sckbCP")->isChecked());
    // The phone flag is fixed once the category exists, so the rename has to leave the stored TRUE
    // as it is.
    EXPECT_FALSE(dialog.findChild<QCheckBox*>("sckbCP")->isEnabled());
    // K1 of the same user is already called bank. A new category would be refused here; a rename
    // goes through.
    name->setText("bank");
    dialog.actCatSaveExecute();
    EXPECT_TRUE(dialog.bRefresh);
    EXPECT_EQ(Count("CA_KEY = 'K3' AND CA_Name = 'bank' AND CA_CP = TRUE"), 1);
}

} // namespace
