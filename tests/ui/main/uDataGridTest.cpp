// The data grid over a vault query: sorting, search bar, column filters, column chooser, layout, the
// dataset's current record and the language texts.
#include "ui/main/uDataGrid.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest/QTest>

#include "ListsTestSupport.h"
#include "app/uDataSetModel.h"
#include "ui/main/uGridColumnChooser.h"
#include "ui/main/uGridFilterPopup.h"
#include "ui/main/uGridHeader.h"
#include "ui/main/uGridSearchBar.h"
#include "ui/main/uGridSortProxy.h"
#include "ui/main/uMainLists.h"

namespace {

// The constants follow the order of the columns given to the grid below. They stay a column's
// number when the header is moved, so the tests can use them after a move as well.
constexpr int kKey = 0;
constexpr int kDesc = 1;
constexpr int kExpiry = 2;
constexpr int kCategory = 3;
constexpr int kUser = 4;

const QString kUserKey = QStringLiteral("46000_tester");

// Five entries of one user (and one of another) over two categories and none.
class TGridFixture
{
public:
    TGridFixture()
    {
        SampleAddUser(Vault.DM, kUserKey, QStringLiteral("tester"));
        const QDateTime when(QDate(2025, 1, 1), QTime(8, 0));
        SampleAddCategory(Vault.DM, kUserKey, {QStringLiteral("c1"), QStringLiteral("Zeta"), when, true});
        SampleAddCategory(Vault.DM, kUserKey, {QStringLiteral("c2"), QStringLiteral("alpha"), when.addDays(1), false});
        const auto entry = [](const char* key, const char* cat, const char* desc, QDate expiry, const char* user) {
            TSampleEntry e;
            e.Key = QString::fromLatin1(key);
            e.CategoryKey = QString::fromLatin1(cat);
            e.Desc = QString::fromUtf8(desc);
            e.Expiration = expiry;
            e.Username = QString::fromLatin1(user);
            return e;
        };
        // The values are chosen for ties and gaps: Apple and apple differ only in case and share a
        // date, cherry has no category and no date, and three entries share the user name x.
        for (const TSampleEntry& e : {entry("p1", "c1", "banana", QDate(2026, 2, 15), "x"),
                                      entry("p2", "c2", "Apple", QDate(2025, 12, 1), "qq"),
                                      entry("p3", "", "cherry", QDate(), "x"),
                                      entry("p4", "c1", "Äpfel", QDate(2027, 1, 1), "z"),
                                      entry("p5", "c2", "apple", QDate(2025, 12, 1), "x")}) {
            SampleAddEntry(Vault.DM, kUserKey, e);
        }
        TdmPaWo::OpenSQL(Vault.DM.qryPW, TMainLists::SQLEntries(kUserKey, QString()));
        Model = std::make_unique<TDataSetModel>(Vault.DM.qryPW);
        Grid = std::make_unique<TDataGrid>(QStringLiteral("adbgTest"), *Model,
                                           std::vector<TGridColumn>{{QStringLiteral("PW_KEY"), {}, 90},
                                                                    {QStringLiteral("PW_Desc"), {}, 150},
                                                                    {QStringLiteral("PW_ExpirationDate"), {}, 120},
                                                                    {QStringLiteral("CA_Name"), {}, 110},
                                                                    {QStringLiteral("PW_Username"), {}, 80}},
                                           nullptr);
        // The five columns take 90 + 150 + 120 + 110 + 80 = 550 pixels, so at 700 each header
        // section is in view and can be clicked.
        Grid->resize(700, 300);
    }

    // The keys of the rows in display order.
    [[nodiscard]] QStringList Keys() const
    {
        QStringList keys;
        for (int row = 0; row < Grid->RowCount(); ++row) {
            keys << Grid->CellText(row, kKey);
        }
        return keys;
    }
    void ClickHeader(int column, Qt::KeyboardModifiers modifiers = {}) const
    {
        TGridHeader& header = Grid->Header();
        // Ten pixels inside the section keeps clear of its edge, where a press would start a
        // resize instead of a sort. The point is in viewport coordinates, so the click goes to the
        // viewport.
        const QPoint at(header.sectionViewportPosition(column) + 10, header.height() / 2);
        QTest::mouseClick(header.viewport(), Qt::LeftButton, modifiers, at);
    }

    // The order matters at the end: the grid is destroyed before its model, and the model before
    // the query in the vault.
    TListsVault Vault;
    std::unique_ptr<TDataSetModel> Model;
    std::unique_ptr<TDataGrid> Grid;
};

} // namespace

TEST(TDataGrid, HeaderClicksSortTextsWithoutCaseAndDatesByValue)
{
    TGridFixture f;
    f.Grid->show();
    struct Step
    {
        int column;
        Qt::KeyboardModifiers modifiers;
        QStringList keys;
    };
    // clang-format off
    const Step steps[] = {
        // Äpfel sorts with the a's; Apple and apple tie and keep the dataset's order.
        {kDesc, {}, {"p4", "p2", "p5", "p1", "p3"}},
        {kDesc, {}, {"p3", "p1", "p2", "p5", "p4"}},                 // the second click turns it round
        {kExpiry, {}, {"p3", "p2", "p5", "p1", "p4"}},               // no date first, then by date
        {kUser, {}, {"p2", "p1", "p3", "p5", "p4"}},                 // qq, x, x, x, z
        {kDesc, Qt::ShiftModifier, {"p2", "p5", "p1", "p3", "p4"}},  // then by description
        {kDesc, Qt::ShiftModifier, {"p2", "p3", "p1", "p5", "p4"}},  // the second key turned round
    };
    // clang-format on
    for (const Step& step : steps) {
        // The steps build on each other. A plain click sorts by that column alone, a repeated one
        // turns it round, and a click with Shift works on a further key: among the three x rows
        // p5, p1, p3 (apple, banana, cherry) becomes p3, p1, p5.
        f.ClickHeader(step.column, step.modifiers);
        EXPECT_EQ(f.Keys(), step.keys) << "column " << step.column;
    }
    const std::vector<TGridSortColumn> expected = {{kUser, true}, {kDesc, false}};
    EXPECT_EQ(f.Grid->SortColumns(), expected);
    // The indicator stays with the first key although the description was clicked last.
    EXPECT_EQ(f.Grid->Header().sortIndicatorSection(), kUser);
    // A refill keeps the order.
    TdmPaWo::OpenSQL(f.Vault.DM.qryPW, TMainLists::SQLEntries(kUserKey, QString()));
    // The sort belongs to the grid, not to the query: the new result arrives in its own order and
    // is shown in that of the last step.
    f.Model->Refresh();
    EXPECT_EQ(f.Keys(), steps[5].keys);
    f.Grid->ApplySort({});
    EXPECT_EQ(f.Grid->Header().sortIndicatorSection(), -1);
}

TEST(TDataGrid, CheckBoxColumnsSortByValueAndShowNoText)
{
    TGridFixture f;
    TdmPaWo::OpenSQL(f.Vault.DM.qryCat, TMainLists::SQLCategories(kUserKey));
    TDataSetModel model(f.Vault.DM.qryCat);
    TDataGrid grid(QStringLiteral("adbgCats"), model,
                   {{QStringLiteral("CA_KEY"), {}, 90},
                    {QStringLiteral("CA_CP"), {}, 50},
                    {QStringLiteral("CA_Name"), {}, 100},
                    {QStringLiteral("CA_Created"), {}, 150}},
                   nullptr);
    for (const bool ascending : {true, false}) {
        // False comes before true: alpha (c2) is not ticked and leads ascending, Zeta (c1) leads
        // descending. The loop ends descending, so row 0 is the ticked c1 for the checks below.
        grid.ApplySort({{1, ascending}});
        EXPECT_EQ(grid.CellText(0, 0), ascending ? QStringLiteral("c2") : QStringLiteral("c1"));
    }
    const QModelIndex check = grid.Proxy().index(0, 1);
    EXPECT_EQ(check.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_FALSE(check.data(Qt::DisplayRole).isValid());
    // alpha was created a day after Zeta, so c2 comes first with the newest on top. The date cell
    // has a text, unlike the check box.
    grid.ApplySort({{3, false}});
    EXPECT_EQ(grid.CellText(0, 0), QStringLiteral("c2"));
    EXPECT_FALSE(grid.CellText(0, 3).isEmpty());
}

TEST(TDataGrid, SearchFindsAsTheUserTypesWrapsAndHighlights)
{
    TGridFixture f;
    f.Grid->ApplySort({{kDesc, true}}); // Äpfel, Apple, apple, banana, cherry
    f.Grid->show();
    f.Grid->SetSearchBarVisible(true);
    EXPECT_TRUE(f.Grid->SearchBarVisible());
    TGridSearchBar& bar = f.Grid->SearchBar();
    f.Grid->SetCurrentRow(3);
    QTest::keyClicks(&bar.Edit(), QStringLiteral("a")); // banana holds it: it stays
    EXPECT_EQ(f.Grid->CurrentRow(), 3);
    QTest::keyClicks(&bar.Edit(), QStringLiteral("P")); // "aP": on from banana, round to Apple
    // The search goes on over cherry and starts again at the top. Row 0, Äpfel, is passed over: Ä
    // sorts with the a's but does not match an a in the search.
    EXPECT_EQ(f.Grid->CurrentRow(), 1);
    emit bar.FindNext();
    EXPECT_EQ(f.Grid->CurrentRow(), 2);
    QTest::keyClick(&bar.Edit(), Qt::Key_Return); // Enter finds the next one: round to Apple
    EXPECT_EQ(f.Grid->CurrentRow(), 1);
    emit bar.FindPrevious();
    // Backwards from row 1: Äpfel does not match, then the search goes round to cherry and banana,
    // and apple in row 2 is the hit.
    EXPECT_EQ(f.Grid->CurrentRow(), 2);
    EXPECT_TRUE(bar.Found());

    // Highlight: every cell that holds the text, in every row.
    const auto highlighted = [&f](int row, int column) {
        // The proxy gives a background only for cells that hold the search text, so a valid value
        // means highlighted.
        return f.Grid->Proxy().index(row, column).data(Qt::BackgroundRole).isValid();
    };
    EXPECT_TRUE(highlighted(1, kDesc));
    EXPECT_TRUE(highlighted(2, kDesc));
    EXPECT_FALSE(highlighted(3, kDesc));
    EXPECT_FALSE(highlighted(1, kUser));

    // Match case: only "apple" holds "ap".
    bar.findChildren<QCheckBox*>()[1]->setChecked(true);
    // The boxes are picked by their place among the children: 0 is Highlight, 1 is Match case. The
    // check makes sure the right one was hit.
    ASSERT_TRUE(bar.MatchCase());
    bar.SetText(QStringLiteral("ap"));
    EXPECT_EQ(f.Grid->CurrentRow(), 2);
    emit bar.FindNext();
    // apple is the only match with case, so the search goes all the way round and ends on the same
    // row.
    EXPECT_EQ(f.Grid->CurrentRow(), 2);
    EXPECT_FALSE(highlighted(1, kDesc));
    bar.findChildren<QCheckBox*>()[1]->setChecked(false);

    // Not found: the row stays, the text shows it.
    bar.SetText(QStringLiteral("zzz"));
    EXPECT_EQ(f.Grid->CurrentRow(), 2);
    EXPECT_FALSE(bar.Found());

    // Hidden columns are not searched.
    bar.SetText(QStringLiteral("qq"));
    EXPECT_EQ(f.Grid->CurrentRow(), 1);
    f.Grid->SetCurrentRow(4);
    f.Grid->SetColumnVisible(kUser, false);
    // A line edit reports no change when it gets the text it already has, so qq is cleared first
    // to start the search again. It stands only in the hidden column, so row 4 stays.
    bar.SetText(QString());
    bar.SetText(QStringLiteral("qq"));
    EXPECT_EQ(f.Grid->CurrentRow(), 4);

    // Highlight off, or the bar closed (Esc): nothing is highlighted.
    bar.SetText(QStringLiteral("apple"));
    bar.findChildren<QCheckBox*>()[0]->setChecked(false);
    EXPECT_FALSE(highlighted(1, kDesc));
    bar.findChildren<QCheckBox*>()[0]->setChecked(true);
    EXPECT_TRUE(highlighted(1, kDesc));
    QTest::keyClick(&bar.Edit(), Qt::Key_Escape);
    EXPECT_FALSE(f.Grid->SearchBarVisible());
    EXPECT_FALSE(highlighted(1, kDesc));
}

TEST(TDataGrid, ColumnFiltersFilterFromTheHeaderButtonsAndGoWhenSwitchedOff)
{
    TGridFixture f;
    f.Grid->ApplySort({{kDesc, true}});
    f.Grid->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.Grid.get()));
    EXPECT_FALSE(f.Grid->FilterButtons());
    EXPECT_TRUE(f.Grid->Header().FilterButtonRect(kCategory).isEmpty());
    f.Grid->SetFilterButtons(true);
    const QRect button = f.Grid->Header().FilterButtonRect(kCategory);
    ASSERT_FALSE(button.isEmpty());
    QTest::mouseClick(f.Grid->Header().viewport(), Qt::LeftButton, {}, button.center());
    auto* popup = f.Grid->findChild<TGridFilterPopup*>();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(f.Grid->SortColumns().front().Column, kDesc); // the button does not sort
    QListWidget& list = popup->List();
    ASSERT_EQ(list.count(), 4); // all, then no category, alpha, Zeta
    EXPECT_EQ(list.item(1)->text(), QStringLiteral("( )"));
    EXPECT_EQ(list.item(2)->text(), QStringLiteral("alpha"));
    list.item(3)->setCheckState(Qt::Unchecked); // not Zeta
    // Zeta holds p1 and p4. What is left keeps the description order: Apple, apple, cherry.
    EXPECT_EQ(f.Keys(), (QStringList{"p2", "p5", "p3"}));
    // The first item stands for all and loses its tick as soon as one value is missing. Ticking it
    // again below removes the filter altogether.
    EXPECT_EQ(list.item(0)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(f.Grid->Proxy().HasColumnFilter(kCategory));
    list.item(1)->setCheckState(Qt::Unchecked);
    list.item(2)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(f.Grid->RowCount(), 0);
    EXPECT_EQ(f.Grid->PositionText(), QStringLiteral("0 / 0"));
    list.item(0)->setCheckState(Qt::Checked); // all again: no filter
    EXPECT_EQ(f.Grid->RowCount(), 5);
    EXPECT_FALSE(f.Grid->Proxy().HasColumnFilter(kCategory));
    list.item(2)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(f.Grid->RowCount(), 3);
    popup->ClearButton().click();
    EXPECT_EQ(f.Grid->RowCount(), 5);

    f.Grid->Proxy().SetColumnFilter(kUser, QSet<QString>{QStringLiteral("x")});
    EXPECT_EQ(f.Grid->RowCount(), 3);
    // This filter was set on the proxy, not in a popup. Switching the buttons off has to drop it
    // too, or rows would stay hidden with no button to bring them back.
    f.Grid->SetFilterButtons(false);
    EXPECT_EQ(f.Grid->RowCount(), 5);
}

TEST(TDataGrid, ColumnChooserAndColumnStateShowHideMoveAndResize)
{
    TGridFixture f;
    TGridColumnChooser& chooser = f.Grid->EnsureColumnChooser();
    ASSERT_EQ(chooser.List().count(), 5);
    // The columns were given no caption, so the field name is shown.
    EXPECT_EQ(chooser.List().item(kDesc)->text(), QStringLiteral("PW_Desc"));
    chooser.List().item(kUser)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(f.Grid->IsColumnVisible(kUser));
    EXPECT_EQ(chooser.HiddenColumns(), QList<int>{kUser});
    // The other direction: a column hidden in the grid has to lose its tick in the chooser as
    // well.
    f.Grid->SetColumnVisible(kKey, false);
    EXPECT_EQ(chooser.HiddenColumns(), (QList<int>{kKey, kUser}));

    // moveSection works with visual places, so the logical column number is translated first.
    f.Grid->Header().moveSection(f.Grid->Header().visualIndex(kCategory), 0);
    f.Grid->Header().resizeSection(kDesc, 222);
    const TGridColumnState state = f.Grid->ColumnState();
    EXPECT_EQ(state.Order, (std::vector<int>{kCategory, kKey, kDesc, kExpiry, kUser}));
    // The three lists run in parallel in display order, not by column number: place 0 is the
    // category with 110 and shown, place 1 the key with 90 and hidden, place 2 the description
    // with 222.
    EXPECT_EQ(state.Widths, (std::vector<int>{110, 90, 222, 120, 80})); // hidden columns keep their widths
    EXPECT_EQ(state.Visible, (std::vector<bool>{true, false, true, true, false}));

    chooser.List().item(kUser)->setCheckState(Qt::Checked);
    EXPECT_EQ(f.Grid->Header().sectionSize(kUser), 80);
    f.Grid->RestoreReferenceOrder();
    EXPECT_EQ(f.Grid->ColumnState().Order, (std::vector<int>{0, 1, 2, 3, 4}));
    f.Grid->ApplyColumnState(state);
    EXPECT_EQ(f.Grid->ColumnState(), state);
    EXPECT_EQ(chooser.HiddenColumns(), (QList<int>{kKey, kUser}));

    // A state that does not fit the grid changes nothing; the last shown column cannot be hidden.
    f.Grid->ApplyColumnState({{1, 2}, {0, 1}, {true, true}});
    // The state before has two places for five columns. This one has the right length but names
    // column 1 five times and shows none of them.
    f.Grid->ApplyColumnState({{1, 1, 1, 1, 1}, {0, 1, 2, 3, 4}, {false, false, false, false, false}});
    EXPECT_EQ(f.Grid->ColumnState(), state);
    for (int column = 0; column < 5; ++column) {
        f.Grid->SetColumnVisible(column, false);
    }
    EXPECT_EQ(chooser.HiddenColumns().size(), 4);
    f.Grid->ShowColumnChooser(QStringLiteral("Columns"), QPoint(50, 50));
    EXPECT_TRUE(chooser.isVisible());
    EXPECT_EQ(chooser.windowTitle(), QStringLiteral("Columns"));
}

TEST(TDataGrid, CurrentRowIsTheDatasetsRecordAndKeysAreReported)
{
    TGridFixture f;
    f.Grid->ApplySort({{kDesc, false}});
    QSignalSpy position(f.Grid.get(), &TDataGrid::PositionChanged);
    QSignalSpy activated(f.Grid.get(), &TDataGrid::RowActivated);
    // No row is current yet, so the position is 0; with a current row it is the row number plus
    // one.
    EXPECT_EQ(f.Grid->PositionText(), QStringLiteral("0 / 5"));
    for (const int row : {0, 3, 4}) {
        ASSERT_TRUE(f.Grid->SetCurrentRow(row));
        // Display rows and records differ: descending by description, row 0 is p3, row 3 is p5 and
        // row 4 is p4. The query itself has to stand on the record of the chosen row.
        EXPECT_EQ(QString::fromStdString(f.Vault.DM.qryPW.FieldByName("PW_KEY").AsString()),
                  f.Grid->CellText(row, kKey));
    }
    // Rows run from 0 to 4. The refused call leaves the last row current, as the position shows.
    EXPECT_FALSE(f.Grid->SetCurrentRow(5));
    EXPECT_EQ(f.Grid->PositionText(), QStringLiteral("5 / 5"));
    EXPECT_GE(position.count(), 3);
    f.Grid->ApplySort({{kDesc, true}}); // the same record stays current at its new place
    EXPECT_EQ(f.Grid->CellText(f.Grid->CurrentRow(), kKey), QStringLiteral("p4"));
    EXPECT_EQ(f.Grid->PositionText(), QStringLiteral("1 / 5"));
    EXPECT_EQ(f.Grid->FindRow(QStringLiteral("p1")), 3);
    EXPECT_EQ(f.Grid->FindRow(QStringLiteral("cher")), -1); // whole texts only
    f.Grid->SetColumnVisible(kKey, false);
    EXPECT_EQ(f.Grid->FindRow(QStringLiteral("p3")), 4); // hidden columns as well

    // The count so far is kept, as the number of signals per move is not fixed; the key only has
    // to add to it.
    const int released = static_cast<int>(position.count());
    QTest::keyClick(&f.Grid->View(), Qt::Key_Down);
    EXPECT_GT(position.count(), released);
    QTest::keyClick(&f.Grid->View(), Qt::Key_Return);
    EXPECT_EQ(activated.count(), 1);
}

TEST(TDataGrid, ModelsStayConsistentOverRefillsSortsAndFilters)
{
    TGridFixture f;
    // In fatal mode the testers abort at the first broken rule of the model protocol, such as rows
    // changing without their signals. They are declared after the fixture and go before the models
    // they watch.
    QAbstractItemModelTester columns(&f.Grid->ColumnsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester proxy(&f.Grid->Proxy(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    f.Grid->ApplySort({{kUser, true}, {kDesc, false}});
    f.Grid->Proxy().SetColumnFilter(kUser, QSet<QString>{QStringLiteral("x")});
    TdmPaWo::OpenSQL(f.Vault.DM.qryPW, TMainLists::SQLEntries(kUserKey, QStringLiteral("c2")));
    f.Model->Refresh();
    // c2 holds p2 and p5, and the filter on x, which outlives the refill, leaves p5.
    EXPECT_EQ(f.Grid->RowCount(), 1);
    f.Vault.DM.qryPW.Close();
    // A closed query has to look like an empty table, and asking for a cell outside the rows gives
    // an empty text.
    f.Model->Refresh();
    EXPECT_EQ(f.Grid->RowCount(), 0);
    EXPECT_EQ(f.Grid->CellText(0, kKey), QString());
    f.Grid->Proxy().ClearColumnFilters();
    f.Grid->ApplySort({});
}

TEST(TDataGrid, TakesItsSearchAndFilterTextsFromTheLanguageFile)
{
    TGridFixture f;
    LangApplyToGrid(*f.Grid, f.Vault.Folder.File(QStringLiteral("ZentaPW_EN.lng")));
    QStringList buttons;
    for (const QPushButton* button : f.Grid->SearchBar().findChildren<QPushButton*>()) {
        buttons << button->text() + u'|' + button->toolTip();
    }
    EXPECT_EQ(buttons, (QStringList{"Find next|Find the next match", "Find previous|Find the previous match"}));
    EXPECT_EQ(f.Grid->SearchBar().findChildren<QCheckBox*>()[0]->text(), QStringLiteral("Highlight"));
    f.Grid->show();
    f.Grid->SetFilterButtons(true);
    // The popup is opened after the texts were set on the grid, so the grid has to pass them on to
    // it.
    f.Grid->ShowColumnFilter(kUser, QPoint(10, 10));
    auto* popup = f.Grid->findChild<TGridFilterPopup*>();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->List().item(0)->text(), QStringLiteral("Check / uncheck all"));
    EXPECT_EQ(popup->ClearButton().text(), QStringLiteral("Clear filter"));
    // A missing file leaves the texts as they are.
    LangApplyToGrid(*f.Grid, f.Vault.Folder.File(QStringLiteral("ZentaPW_XX.lng")));
    EXPECT_EQ(f.Grid->SearchBar().findChildren<QCheckBox*>()[0]->text(), QStringLiteral("Highlight"));
}
