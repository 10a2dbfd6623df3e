// Column state and sort texts, the user part of the layout file name, and reading and writing the files.
#include "ui/main/uGridLayout.h"

#include <gtest/gtest.h>

#include <QDir>

#include "common/IniFile.h"
#include "support/TempFolder.h"

namespace {

// One built-in width per column of a four-column grid, with the index as the column number. The
// parser takes this list both as the limit on columns and as the source of widths for columns the
// text leaves out.
const std::vector<int> kCatWidths = {250, 100, 454, 166};

} // namespace

// The stored text has four parts split by '#': column count, widths, order and visible flags.
// Widths and flags go by position on screen, not by column number: in "2#300,120#2,0#1,0" column 2
// comes first, shown at 300, and column 0 second, hidden at 120. Columns 1 and 3 then follow at
// 100 and 166. Widths are clamped to 16..4000, so 10 becomes 16 and 9999 becomes 4000, but a
// negative width refuses the whole text. Blanks around the text are ignored.
TEST(GridColumnState, ParsesTheStoredFormAndRefusesAnythingElse)
{
    struct Case
    {
        const char* text;
        bool valid;
        std::vector<int> order;
        std::vector<int> widths;
        std::vector<bool> visible;
    };
    // clang-format off
    const Case cases[] = {
        {"4#250,100,454,166#0,1,2,3#0,1,1,1", true, {0, 1, 2, 3}, {250, 100, 454, 166}, {false, true, true, true}},
        {"4#10,100,9999,166#3,2,1,0#1,1,0,1", true, {3, 2, 1, 0}, {16, 100, 4000, 166}, {true, true, false, true}},
        // Columns left out follow in built-in order, shown, at their built-in widths.
        {"2#300,120#2,0#1,0", true, {2, 0, 1, 3}, {300, 120, 100, 166}, {true, false, true, true}},
        {" 1#80#1#1 ", true, {1, 0, 2, 3}, {80, 250, 454, 166}, {true, true, true, true}},
        {"", false, {}, {}, {}},
        {"5#1,1,1,1,1#0,1,2,3,4#1,1,1,1,1", false, {}, {}, {}},  // more columns than the grid
        {"0###", false, {}, {}, {}},
        {"4#250,100,454#0,1,2,3#0,1,1,1", false, {}, {}, {}},    // a width missing
        {"4#250,100,454,166#0,1,2,2#0,1,1,1", false, {}, {}, {}}, // a column twice
        {"4#250,100,454,166#0,1,2,4#0,1,1,1", false, {}, {}, {}}, // no such column
        {"4#250,100,454,166#0,1,2,3#0,1,2,1", false, {}, {}, {}}, // a flag that is neither 0 nor 1
        {"4#250,-1,454,166#0,1,2,3#0,1,1,1", false, {}, {}, {}},
        {"4#250,100,454,166#0,1,2,3", false, {}, {}, {}},
        {"4#250,100,454,166#0,1,2,3#0,1,1,1#", false, {}, {}, {}},
        {"4#250,1e2,454,166#0,1,2,3#0,1,1,1", false, {}, {}, {}},
        {"4#250,,454,166#0,1,2,3#0,1,1,1", false, {}, {}, {}},
        {"99999999999#1#1#1", false, {}, {}, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<TGridColumnState> state = ParseGridColumnState(QString::fromLatin1(c.text), kCatWidths);
        // This has to be an ASSERT: on a mismatch it ends the test before the lines below could
        // dereference an empty optional.
        ASSERT_EQ(state.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(state->Order, c.order);
            EXPECT_EQ(state->Widths, c.widths);
            EXPECT_EQ(state->Visible, c.visible);
        }
    }
}

TEST(GridColumnState, FormatsWhatItParses)
{
    // The fields are set as widths, order, visible, unlike the case table above, which has the
    // order first. 454 is the width of column 2, as that column stands at position 1.
    const TGridColumnState state{{260, 454, 100, 166}, {0, 2, 1, 3}, {false, true, true, false}};
    const QString text = FormatGridColumnState(state);
    EXPECT_EQ(text, QStringLiteral("4#260,454,100,166#0,2,1,3#0,1,1,0"));
    // An empty optional never equals a state, so this also fails if the formatted text is refused.
    EXPECT_EQ(ParseGridColumnState(text, kCatWidths), state);
}

// The current form is "i;" followed by items of 'u' (ascending) or 'd' (descending) and a column
// number, kept in the order given. One closing ';' is accepted, an empty item in the middle is
// not. The older form has no prefix and holds exactly one column. "i;" is a valid sort by nothing,
// while an empty text is no sort text.
TEST(GridSortText, ParsesBothFormsAndRefusesAnythingElse)
{
    struct Case
    {
        const char* text;
        bool valid;
        std::vector<TGridSortColumn> columns;
    };
    // clang-format off
    const Case cases[] = {
        {"i;u2", true, {{2, true}}},
        {"i;d3;u0", true, {{3, false}, {0, true}}},
        {"i;u1;", true, {{1, true}}},
        {"i;", true, {}},
        {"u2", true, {{2, true}}},     // the older form
        {"d0", true, {{0, false}}},
        {"", false, {}},
        {"i;u4", false, {}},           // no such column
        {"i;u1;d1", false, {}},        // a column twice
        {"i;x1", false, {}},
        {"i;u", false, {}},
        {"i;u-1", false, {}},
        {"i;u1;;d2", false, {}},
        {"u2;d1", false, {}},
        {"U2", false, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // With 4 columns the valid numbers are 0 to 3, which is why "i;u4" is refused.
        const auto columns = ParseGridSortText(QString::fromLatin1(c.text), 4);
        ASSERT_EQ(columns.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(*columns, c.columns);
        }
    }
    EXPECT_EQ(FormatGridSortText({{2, true}}), QStringLiteral("i;u2"));
    EXPECT_EQ(FormatGridSortText({{3, false}, {0, true}}), QStringLiteral("i;d3;u0"));
    // Having no sort columns still writes the prefix, so the text reads back as an empty list and
    // not as a refused one.
    EXPECT_EQ(FormatGridSortText({}), QStringLiteral("i;"));
}

// An escape is '%' and the character's code as four upper-case hex digits, so '/' becomes %002F. A
// dot is escaped only next to another dot: "a.b" stays, but all three dots of "a...b" change. '%'
// is escaped too, otherwise a name could spell out another name's escape and both users would
// share a file.
TEST(GridFileNamePart, KeepsOrdinaryNamesAndEscapesWhatCouldLeaveTheFolder)
{
    struct Case
    {
        const char* name;
        const char* part;
    };
    // clang-format off
    const Case cases[] = {
        {"anna", "anna"},
        {"O'Neill", "O'Neill"},
        {"Jürgen Groß", "Jürgen Groß"},
        {"Ελένη", "Ελένη"},
        {"a.b", "a.b"},
        {".anna", ".anna"},
        {"..", "%002E%002E"},
        {"../../etc/x", "%002E%002E%002F%002E%002E%002Fetc%002Fx"},
        {"a...b", "a%002E%002E%002Eb"},
        {"c:\\temp", "c%003A%005Ctemp"},
        {"a*b?c\"d<e>f|g", "a%002Ab%003Fc%0022d%003Ce%003Ef%007Cg"},
        {"tab\there", "tab%0009here"},
        {"50%", "50%0025"},
        {"", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GridFileNamePart(QString::fromUtf8(c.name)), QString::fromUtf8(c.part));
    }
    // The folder is passed with its closing slash, and the user part goes between "grids_" and
    // ".ini".
    EXPECT_EQ(GridUserFile(QStringLiteral("/p/"), QStringLiteral("anna")), QStringLiteral("/p/grids_anna.ini"));
    EXPECT_EQ(GridDefaultFile(QStringLiteral("/p/")), QStringLiteral("/p/grids_default.ini"));
    // Escaped names stay apart from names that look like their escapes.
    EXPECT_NE(GridFileNamePart(QStringLiteral("a/b")), GridFileNamePart(QStringLiteral("a%002Fb")));
}

TEST(GridLayoutFiles, WriteOnlyTheUsersSectionAndReadBothFiles)
{
    const TTempFolder folder;
    folder.Write(QStringLiteral("grids_default.ini"),
                 "[adbgMain]\r\nSETTINGS=2#1,2#0,1#1,1\r\nSORT=i;u1\r\n[adbgCat]\r\nSORT=i;d2\r\n");
    folder.Write(QStringLiteral("grids_anna.ini"), "[adbgCat]\r\nSETTINGS=4#1,1,1,1#0,1,2,3#1,1,1,1\r\n");
    // The delivered file's bytes are kept to show at the end that saving a user's layout has not
    // touched it.
    const QByteArray delivered = folder.Read(QStringLiteral("grids_default.ini"));

    TGridLayoutFiles files = ReadGridLayout(folder.Path(), QStringLiteral("anna"), QStringLiteral("adbgCat"));
    EXPECT_EQ(files.User.Settings, QStringLiteral("4#1,1,1,1#0,1,2,3#1,1,1,1"));
    // The user's section has no SORT line, and the reader does not fill it from the default file.
    // Both results come back separately, so the choice between them is left to the caller.
    EXPECT_EQ(files.User.Sort, QString());
    EXPECT_EQ(files.Default.Sort, QStringLiteral("i;d2"));

    // The user's file has no section for this grid yet, so the write must add one and keep
    // [adbgCat].
    WriteGridLayout(folder.Path(), QStringLiteral("anna"), QStringLiteral("adbgMain"),
                    {QStringLiteral("2#5,6#1,0#1,1"), QStringLiteral("i;d0")});
    files = ReadGridLayout(folder.Path(), QStringLiteral("anna"), QStringLiteral("adbgMain"));
    EXPECT_EQ(files.User.Settings, QStringLiteral("2#5,6#1,0#1,1"));
    EXPECT_EQ(files.User.Sort, QStringLiteral("i;d0"));
    EXPECT_EQ(files.Default.Settings, QStringLiteral("2#1,2#0,1#1,1"));
    EXPECT_EQ(ReadGridLayout(folder.Path(), QStringLiteral("anna"), QStringLiteral("adbgCat")).User.Settings,
              QStringLiteral("4#1,1,1,1#0,1,2,3#1,1,1,1")); // the other grid's section stays
    EXPECT_EQ(folder.Read(QStringLiteral("grids_default.ini")), delivered);

    // A name that would leave the folder writes a file inside it.
    WriteGridLayout(folder.Path(), QStringLiteral("../x"), QStringLiteral("adbgMain"), {QStringLiteral("1#1#0#1"), {}});
    EXPECT_TRUE(QFile::exists(folder.File(QStringLiteral("grids_%002E%002E%002Fx.ini"))));
    const QStringList files2 = QDir(folder.Path()).entryList(QDir::Files);
    // The default file, anna's file and the escaped one: nothing else was created in the folder.
    EXPECT_EQ(files2.size(), 3);
}

TEST(GridLayoutFiles, AnUnreadableUserFileReadsAsEmptyAndCannotBeWritten)
{
    const TTempFolder folder;
    folder.Write(QStringLiteral("grids_default.ini"), "[adbgMain]\r\nSORT=i;u1\r\n");
    // A folder of that name exists but cannot be opened as a file, which works whatever rights the
    // test runs with.
    QDir(folder.Path()).mkdir(QStringLiteral("grids_anna.ini"));
    const TGridLayoutFiles files = ReadGridLayout(folder.Path(), QStringLiteral("anna"), QStringLiteral("adbgMain"));
    EXPECT_EQ(files.User.Sort, QString());
    EXPECT_EQ(files.Default.Sort, QStringLiteral("i;u1"));
    // Reading tolerates the bad file and still delivers the default, but writing throws, so a
    // caller learns that the layout was not saved.
    EXPECT_THROW(WriteGridLayout(folder.Path(), QStringLiteral("anna"), QStringLiteral("adbgMain"), {}),
                 EIniFileError);
    // Neither file is there: nothing to read.
    const TTempFolder empty;
    // Missing files are no error: the texts just come back empty.
    const TGridLayoutFiles none = ReadGridLayout(empty.Path(), QStringLiteral("anna"), QStringLiteral("adbgMain"));
    EXPECT_TRUE(none.User.Settings.isEmpty() && none.Default.Settings.isEmpty() && none.Default.Sort.isEmpty());
}
