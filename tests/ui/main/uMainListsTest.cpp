// The main window's lists over a vault: the category list and its order, the entry and category grids,
// their record position displays, the commands they enable and the column layout files.
#include "ui/main/uMainLists.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QStatusBar>
#include <QTableView>
#include <QtTest/QTest>

#include "ListsTestSupport.h"
#include "common/IniFile.h"
#include "common/RadioGroup.h"
#include "support/MsgRecorder.h"
#include "ui/main/frmMainPW.h"
#include "ui/main/uDataGrid.h"
#include "ui/main/uGridHeader.h"
#include "ui/main/uGridSearchBar.h"

namespace {

// The entry for no filter as the English language file words it. The German test spells out its
// own text.
const QString kAll = QStringLiteral("<All categories>");

// Opens the window for a user and runs the event loop until start-up is over, for at most 10
// seconds. Tests may look at the lists only after that.
std::unique_ptr<TfMainPW> OpenMain(TdmPaWo& dm, const QString& user)
{
    auto main = std::make_unique<TfMainPW>(dm);
    // The user must be set before the window is shown, since start-up fills the lists for this
    // user.
    main->sUser = user;
    main->show();
    // EXPECT is used because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(QTest::qWaitFor([&main]() { return !main->bStart; }, 10000));
    return main;
}

// Finds a child at any depth by its type and object name. The result is not const even for a const
// window, so helpers that take a const window can still click in it.
template <typename T>
T& Child(const TfMainPW& main, const char* name)
{
    T* child = main.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return *child;
}

QStringList ListItems(const TfMainPW& main)
{
    QStringList items;
    const auto& list = Child<QListWidget>(main, "slbCat");
    for (int i = 0; i < list.count(); ++i) {
        items << list.item(i)->text();
    }
    return items;
}

// An empty text means that nothing is selected, which differs from a selected "<All categories>"
// line.
QString SelectedCategory(const TfMainPW& main)
{
    const QList<QListWidgetItem*> selected = Child<QListWidget>(main, "slbCat").selectedItems();
    return selected.isEmpty() ? QString() : selected.front()->text();
}

// Sends a real mouse click, so the window reacts just as it does to a user, instead of having its
// selection set from outside.
void ClickCategory(const TfMainPW& main, const QString& name)
{
    auto& list = Child<QListWidget>(main, "slbCat");
    const QList<QListWidgetItem*> items = list.findItems(name, Qt::MatchExactly);
    // This ASSERT leaves only the helper, not the calling test. It also makes sure that the name
    // is unique before the first match is used.
    ASSERT_EQ(items.size(), 1) << name.toStdString();
    // The item's rectangle is in viewport coordinates, so the click has to go to the viewport and
    // not to the list itself.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(items.front()).center());
}

// The keys of a grid's rows, sorted.
QStringList Keys(const TDataGrid& grid)
{
    QStringList keys;
    // Column 0 holds the key and can be read even while it is hidden. Sorting afterwards makes the
    // comparisons independent of the grid's current sort.
    for (int row = 0; row < grid.RowCount(); ++row) {
        keys << grid.CellText(row, 0);
    }
    keys.sort();
    return keys;
}

QStringList AnnasEntries()
{
    QStringList keys;
    for (int i = 1; i <= 12; ++i) {
        // Padding to two digits, p01_anna to p12_anna, makes the counting order the same as the
        // text order that Keys() produces.
        keys << QStringLiteral("p%1_anna").arg(i, 2, 10, QLatin1Char('0'));
    }
    return keys;
}

QString CurrentKey(const TDataGrid& grid)
{
    return grid.CellText(grid.CurrentRow(), 0);
}

// A vault with the demo users anna (12 entries, 6 categories) and ben.
class TDemo
{
public:
    // Vault is declared before Anna and so is constructed first, which the fill needs. Tests
    // declare the demo before the window, so the window is destroyed before the vault it uses.
    explicit TDemo(const char* lang = "EN") : Vault(lang), Anna(SampleFillDemo(Vault.DM, false)) {}
    TListsVault Vault;
    QString Anna;
    QString Ben = QStringLiteral("46012.6_ben");
};

} // namespace

TEST(TMainLists, ANewUserSeesEmptyListsAndTheCommandsOnRowsAreDisabled)
{
    TListsVault vault;
    SampleAddUser(vault.DM, QStringLiteral("46100_neu"), QStringLiteral("neu"));
    // Set up before the window opens, so that message boxes during start-up are recorded too.
    TMsgRecorder boxes;
    const auto main = OpenMain(vault.DM, QStringLiteral("46100_neu"));
    EXPECT_EQ(ListItems(*main), QStringList{kAll});
    EXPECT_EQ(SelectedCategory(*main), kAll);
    ASSERT_EQ(main->slCat.size(), 1U);
    // slCat pairs the shown name with the category key. The line for all categories has an empty
    // key, which in sQryCat means no filter.
    EXPECT_EQ(main->slCat[0], std::make_pair(kAll, QString()));
    TMainLists& lists = main->Lists();
    for (const TDataGrid* grid : {&lists.adbgMain(), &lists.adbgCat()}) {
        EXPECT_EQ(grid->RowCount(), 0);
        EXPECT_FALSE(grid->isEnabled());
        EXPECT_EQ(lists.StatusText(*grid), QStringLiteral("0 / 0"));
        EXPECT_EQ(grid->Tag, 1);
    }
    for (const char* command : {"actOpen", "actDelete", "actPrint", "actOpenCat", "actDeleteCat", "actPrintCat"}) {
        EXPECT_FALSE(Child<QAction>(*main, command).isEnabled()) << command;
    }
    EXPECT_TRUE(main->sQryCat.isEmpty());
    EXPECT_TRUE(boxes.Calls.empty());
    main->close();
}

TEST(TMainLists, TheCategoryListFiltersTheEntriesOfTheUserOnly)
{
    TDemo demo;
    TMsgRecorder boxes;
    const auto main = OpenMain(demo.Vault.DM, demo.Anna);
    TMainLists& lists = main->Lists();
    EXPECT_EQ(ListItems(*main), (QStringList{kAll, "Banking", "Mail", "Phone cards", "Public offices", "Shopping",
                                             "Work"}));
    EXPECT_EQ(Keys(lists.adbgCat()),
              (QStringList{"c1_anna", "c2_anna", "c3_anna", "c4_anna", "c5_anna", "c6_anna"}));
    // After a fill the first row is current, so the display starts at 1 and not at 0.
    EXPECT_EQ(lists.StatusText(lists.adbgCat()), QStringLiteral("1 / 6"));
    EXPECT_EQ(Keys(lists.adbgMain()), AnnasEntries()); // also the two without a category
    EXPECT_EQ(lists.StatusText(lists.adbgMain()), QStringLiteral("1 / 12"));
    for (const char* command : {"actOpen", "actDelete", "actPrint", "actOpenCat", "actDeleteCat", "actPrintCat"}) {
        EXPECT_TRUE(Child<QAction>(*main, command).isEnabled()) << command;
    }
    struct Case
    {
        const char* category;
        const char* key;
        QStringList entries;
    };
    const Case cases[] = {
        {"Banking", "c1_anna", {"p01_anna", "p02_anna"}},
        {"Work", "c5_anna", {"p08_anna", "p09_anna"}},
        {"<All categories>", "", AnnasEntries()},
    };
    // The clicks build on each other: the last case goes back from Work to all categories and so
    // shows that the filter is lifted again. For Banking the display reads "1 / 2".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        ClickCategory(*main, QString::fromUtf8(c.category));
        EXPECT_EQ(main->sQryCat, QString::fromLatin1(c.key));
        EXPECT_EQ(Keys(lists.adbgMain()), c.entries);
        EXPECT_EQ(lists.StatusText(lists.adbgMain()), QStringLiteral("1 / %1").arg(c.entries.size()));
    }
    const TDataGrid& grid = lists.adbgMain();
    const int row = grid.FindRow(QStringLiteral("p11_anna"));
    // Checked first because the row is used as an index right below.
    ASSERT_GE(row, 0);
    EXPECT_EQ(grid.CellText(row, 3), QString()); // no category: an empty name
    EXPECT_EQ(grid.CellText(grid.FindRow(QStringLiteral("p01_anna")), 3), QStringLiteral("Banking"));
    // The texts of the language file.
    EXPECT_EQ(grid.View().model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Description"));
    EXPECT_EQ(lists.adbgCat().View().model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Created"));
    EXPECT_EQ(Child<QLabel>(*main, "slblCat").text(), QStringLiteral("Show entries of category:"));
    EXPECT_TRUE(boxes.Calls.empty());
    main->close();
}

// An apostrophe ends a text literal in SQL, so keys and names containing one show whether values
// reach the statements intact. The test takes them through filling, filtering and saving a layout.
TEST(TMainLists, NamesWithQuotesAndOtherLettersWorkLikeAnyOther)
{
    TListsVault vault("DE");
    const QString user = QStringLiteral("46300_O'Brien Ærø");
    SampleAddUser(vault.DM, user, QStringLiteral("O'Brien Ærø"));
    SampleAddCategory(vault.DM, user, {QStringLiteral("c'1"), QStringLiteral("Kunden 'A' – Ω"), QDateTime::currentDateTime(), false});
    TSampleEntry entry;
    entry.Key = QStringLiteral("p'1");
    entry.CategoryKey = QStringLiteral("c'1");
    entry.Desc = QStringLiteral("Ω's Zugang");
    SampleAddEntry(vault.DM, user, entry);
    entry.Key = QStringLiteral("p'2");
    // The second entry gets no category, so the click below must leave only p'1 in the grid.
    entry.CategoryKey.clear();
    SampleAddEntry(vault.DM, user, entry);
    TMsgRecorder boxes;
    const auto main = OpenMain(vault.DM, user);
    EXPECT_EQ(main->sUserName, QStringLiteral("O'Brien Ærø"));
    EXPECT_EQ(ListItems(*main), (QStringList{"<Alle Kategorien>", "Kunden 'A' – Ω"}));
    ClickCategory(*main, QStringLiteral("Kunden 'A' – Ω"));
    EXPECT_EQ(Keys(main->Lists().adbgMain()), QStringList{"p'1"});
    EXPECT_EQ(main->Lists().adbgMain().CellText(0, 1), QStringLiteral("Ω's Zugang"));
    EXPECT_TRUE(main->Lists()._SaveGridSettings(main->Lists().adbgMain()));
    // The file is named after the user name and not the user key. Apostrophes and letters outside
    // ASCII stay as they are.
    EXPECT_TRUE(QFile::exists(vault.Folder.File(QStringLiteral("grids_O'Brien Ærø.ini"))));
    EXPECT_TRUE(boxes.Calls.empty());
    main->close();
}

TEST(TMainLists, TheEditedRowIsSelectedAgainAfterARefillUnderAnotherSort)
{
    TDemo demo;
    const auto main = OpenMain(demo.Vault.DM, demo.Anna);
    TDataGrid& entries = main->Lists().adbgMain();
    entries.ApplySort({{4, false}});
    // sMerkeln holds the key of the row to select after the next refill. UpdateQuery uses it once
    // and clears it, whether or not the key is found.
    main->sMerkeln = QStringLiteral("p08_anna");
    main->UpdateQuery();
    EXPECT_EQ(CurrentKey(entries), QStringLiteral("p08_anna"));
    EXPECT_TRUE(main->sMerkeln.isEmpty());
    EXPECT_EQ(entries.SortColumns(), (std::vector<TGridSortColumn>{{4, false}}));
    // CurrentRow() counts from 0 and the display from 1.
    EXPECT_EQ(main->Lists().StatusText(entries), QStringLiteral("%1 / 12").arg(entries.CurrentRow() + 1));
    // A key that no longer exists falls back to the first row.
    main->sMerkeln = QStringLiteral("gone");
    main->UpdateQuery();
    EXPECT_EQ(entries.CurrentRow(), 0);
    EXPECT_TRUE(main->sMerkeln.isEmpty());

    TDataGrid& categories = main->Lists().adbgCat();
    categories.ApplySort({{2, false}});
    main->sMerkelnCat = QStringLiteral("c3_anna");
    main->UpdateQueryCat();
    EXPECT_EQ(CurrentKey(categories), QStringLiteral("c3_anna"));
    // Names run in descending order, so c3_anna, Shopping, comes right after Work: row 1, shown as
    // 2.
    EXPECT_EQ(main->Lists().StatusText(categories), QStringLiteral("2 / 6")); // Work, Shopping, ...
    EXPECT_TRUE(main->sMerkelnCat.isEmpty());
    main->close();
}

TEST(TMainLists, TheSortOrderOfTheCategoryListKeepsTheSelectionAndLeavesTheEntries)
{
    TDemo demo;
    const auto main = OpenMain(demo.Vault.DM, demo.Anna);
    ClickCategory(*main, QStringLiteral("Work"));
    auto& sort = Child<TRadioGroup>(*main, "srgCatSort");
    auto& direction = Child<TRadioGroup>(*main, "srgCatSortDir");
    EXPECT_EQ(direction.Items(), (QStringList{"Ascending", "Descending"}));
    EXPECT_EQ(direction.ItemIndex(), 0);
    // Changing either radio group rebuilds the category list at once, without a call from the
    // test.
    sort.SetItemIndex(1);
    EXPECT_EQ(ListItems(*main), (QStringList{kAll, "Banking", "Mail", "Shopping", "Phone cards", "Work",
                                             "Public offices"}));
    direction.SetItemIndex(1);
    // Only the categories are reversed. The line for all categories stays on top in both
    // directions.
    EXPECT_EQ(ListItems(*main), (QStringList{kAll, "Public offices", "Work", "Phone cards", "Shopping", "Mail",
                                             "Banking"}));
    EXPECT_EQ(SelectedCategory(*main), QStringLiteral("Work"));
    // slCat follows the order of the visible list, so an index is valid for both: 0 is all
    // categories, 1 Public offices, 2 Work. If they drifted apart, a click would filter by the
    // wrong category.
    EXPECT_EQ(main->slCat[2], std::make_pair(QStringLiteral("Work"), QStringLiteral("c5_anna")));
    EXPECT_EQ(main->sQryCat, QStringLiteral("c5_anna"));
    EXPECT_EQ(main->Lists().adbgMain().RowCount(), 2);

    // The selected category is deleted: no selection, and the next refill shows every entry.
    TdmPaWo::ExecSQL(demo.Vault.DM.qryTmp, QStringLiteral("DELETE FROM Category WHERE CA_KEY = 'c5_anna'"));
    // Rebuilds only the category list. With its category gone the selection cannot be restored,
    // and the entry grid keeps its two rows until UpdateQuery.
    main->CreateCat(sort.ItemIndex());
    EXPECT_EQ(SelectedCategory(*main), QString());
    EXPECT_EQ(main->Lists().adbgMain().RowCount(), 2); // not refilled yet
    main->UpdateQuery();
    // UpdateQuery takes the filter from the selection, so having none gives an empty key and the
    // full list of entries.
    EXPECT_EQ(main->sQryCat, QString());
    EXPECT_EQ(Keys(main->Lists().adbgMain()), AnnasEntries());
    main->close();
}

TEST(TMainLists, WithoutLayoutFilesTheKeyColumnsAreHiddenAndColumnTwoSorts)
{
    TDemo demo;
    const auto main = OpenMain(demo.Vault.DM, demo.Anna);
    for (const TDataGrid* grid : {&main->Lists().adbgMain(), &main->Lists().adbgCat()}) {
        EXPECT_FALSE(grid->IsColumnVisible(0));
        EXPECT_TRUE(grid->IsColumnVisible(1));
        // Without files both grids start with column 2 ascending. For the categories that is the
        // name, which puts Banking in the first row.
        EXPECT_EQ(grid->SortColumns(), (std::vector<TGridSortColumn>{{2, true}}));
        EXPECT_FALSE(grid->SearchBarVisible());
        EXPECT_FALSE(grid->FilterButtons());
    }
    EXPECT_EQ(main->Lists().adbgCat().CellText(0, 2), QStringLiteral("Banking"));
    main->close();
    // Closing the window alone writes no layout file.
    EXPECT_TRUE(QDir(demo.Vault.Folder.Path()).entryList({QStringLiteral("grids_*")}).isEmpty());
}

TEST(TMainLists, ALayoutSavedByOneUserLeavesTheOthersOnTheDefault)
{
    TDemo demo;
    demo.Vault.CopyDefaultLayout();
    const QByteArray delivered = demo.Vault.Folder.Read(QStringLiteral("grids_default.ini"));
    // A damaged line of the user's file falls back to the delivered layout.
    demo.Vault.Folder.Write(QStringLiteral("grids_anna.ini"), "[adbgCat]\r\nSETTINGS=4#1#2\r\nSORT=x\r\n");
    TMsgRecorder boxes;
    auto main = OpenMain(demo.Vault.DM, demo.Anna);
    TDataGrid& entries = main->Lists().adbgMain();
    EXPECT_FALSE(entries.IsColumnVisible(0));
    EXPECT_EQ(entries.SortColumns(), (std::vector<TGridSortColumn>{{1, true}}));
    // These are the delivered widths, still in built-in column order. The changes below are
    // measured against them.
    EXPECT_EQ(entries.ColumnState().Widths, (std::vector<int>{250, 250, 200, 180, 100, 120, 100, 200, 100, 100, 100}));
    EXPECT_FALSE(main->Lists().adbgCat().IsColumnVisible(0));
    // Both lines in the user's file are refused, "4#1#2" for its missing part and "x" as no sort
    // text, so the default file supplies columns and sort.
    EXPECT_EQ(main->Lists().adbgCat().SortColumns(), (std::vector<TGridSortColumn>{{2, true}}));

    entries.SetColumnVisible(3, false);
    // moveSection takes positions on screen, hence visualIndex(). Column 4 moves to position 1,
    // giving the order 0,4,1,2,3.
    entries.Header().moveSection(entries.Header().visualIndex(4), 1);
    // resizeSection takes the column number instead, so this widens column 1 although it now
    // stands at position 2.
    entries.Header().resizeSection(1, 321);
    entries.ApplySort({{4, false}, {1, true}});
    const TGridColumnState saved = entries.ColumnState();
    ASSERT_TRUE(main->Lists()._SaveGridSettings(entries));
    const TIniFile ini(demo.Vault.Folder.File(QStringLiteral("grids_anna.ini")));
    // Widths and flags are stored by position: 321 is third because column 1 moved there, and the
    // 0 for the hidden column 3 is fifth. The first 0 is the key column.
    EXPECT_EQ(ini.ReadString(QStringLiteral("adbgMain"), QStringLiteral("SETTINGS"), {}),
              QStringLiteral("11#250,100,321,200,180,120,100,200,100,100,100#0,4,1,2,3,5,6,7,8,9,10#0,1,1,1,0,1,1,1,1,1,1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("adbgMain"), QStringLiteral("SORT"), {}), QStringLiteral("i;d4;u1"));
    EXPECT_EQ(demo.Vault.Folder.Read(QStringLiteral("grids_default.ini")), delivered);
    EXPECT_EQ(QDir(demo.Vault.Folder.Path()).entryList({QStringLiteral("grids_*")}),
              (QStringList{"grids_anna.ini", "grids_default.ini"}));
    main->close();
    // The window is destroyed and the vault opened again, so the layout seen next can only come
    // from the file and not from a grid still in memory.
    main.reset();

    ASSERT_TRUE(demo.Vault.DM.DB_Open(demo.Vault.Folder.Path()));
    main = OpenMain(demo.Vault.DM, demo.Anna);
    EXPECT_EQ(main->Lists().adbgMain().ColumnState(), saved);
    EXPECT_EQ(main->Lists().adbgMain().SortColumns(), (std::vector<TGridSortColumn>{{4, false}, {1, true}}));
    main->close();
    main.reset();

    ASSERT_TRUE(demo.Vault.DM.DB_Open(demo.Vault.Folder.Path()));
    // Ben has no file of his own, so he must get the delivered order, visibility and sort in spite
    // of what anna saved.
    main = OpenMain(demo.Vault.DM, demo.Ben);
    EXPECT_TRUE(main->Lists().adbgMain().IsColumnVisible(3));
    EXPECT_EQ(main->Lists().adbgMain().ColumnState().Order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(main->Lists().adbgMain().SortColumns(), (std::vector<TGridSortColumn>{{1, true}}));
    EXPECT_EQ(Keys(main->Lists().adbgMain()), QStringList{"p01_ben"});
    main->close();
    EXPECT_TRUE(boxes.Calls.empty());
}

TEST(TMainLists, AFailingStatementIsReportedAndTheWindowGoesOn)
{
    TDemo demo;
    TMsgRecorder boxes;
    const auto main = OpenMain(demo.Vault.DM, demo.Anna);
    // Confirms that rows were there, so that the empty grid further down is a result of the
    // failure.
    ASSERT_EQ(main->Lists().adbgMain().RowCount(), 12);
    demo.Vault.DM.dbPW.Close();
    // Closing alone would not be enough, as a query could open the vault again with the password
    // still set.
    demo.Vault.DM.dbPW.ClearPassword(); // the queries cannot open the vault again
    main->UpdateQuery();
    main->CreateCat(0);
    // One message per failed call, in the order of the calls. The ASSERT guards the two index
    // accesses below.
    ASSERT_EQ(boxes.Calls.size(), 2U);
    // Only the start is compared: the function's name, then the general error text in the window's
    // language. What follows the last line break is left open.
    EXPECT_TRUE(boxes.Calls[0].text.startsWith(QStringLiteral("Funktion: fMainPW.UpdateQuery\r\n") +
                                                LangGetMessage(QStringLiteral("MsgErrorGeneral"), main->sLangFile) +
                                                QStringLiteral("\r\n")));
    EXPECT_TRUE(boxes.Calls[1].text.startsWith(QStringLiteral("Funktion: fMainPW.CreateCat\r\n")));
    // A failed refill empties the grid instead of leaving the old rows, and the display and
    // commands follow.
    EXPECT_EQ(main->Lists().adbgMain().RowCount(), 0);
    EXPECT_EQ(main->Lists().StatusText(main->Lists().adbgMain()), QStringLiteral("0 / 0"));
    EXPECT_FALSE(Child<QAction>(*main, "actOpen").isEnabled());
    // The line for all categories does not come from the vault, so it remains when the query
    // fails.
    EXPECT_EQ(ListItems(*main), QStringList{kAll});
    main->close();
}
