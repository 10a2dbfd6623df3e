// Language files: message lookup, every component kind applied to its Qt widget, unknown and mismatched
// kinds, grid texts and the delivered files.
#include "common/commonLang.h"

#include <functional>
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QWidget>

#include "common/DialogCaption.h"
#include "common/IniFile.h"
#include "common/OnOffSwitch.h"
#include "common/RadioGroup.h"
#include "support/MsgRecorder.h"
#include "support/TempFolder.h"

namespace {

// Returned by LangApplyToForm for a missing window or file, and shown by LangGetMessage for a
// blank key or an unusable file. The comparison is exact, so a change to the wording has to be
// made here as well.
const QString kBadParameters = QStringLiteral("FEHLER: ungültige Parameter bei Suche nach Message");

// The file name is the same on every call, so the tests that loop count on each call replacing the
// text of the one before. The text is written as UTF-8.
QString WriteLang(const TTempFolder& folder, const QString& text)
{
    folder.Write(QStringLiteral("ZentaPW_XX.lng"), text.toUtf8());
    return folder.File(QStringLiteral("ZentaPW_XX.lng"));
}

// A window named fTest with one component; the label "slblBound" is bound to the component.
struct TCase
{
    // Printed with a failure, since all rows run in one test; the leading number is the Kind under
    // test.
    const char* name;
    // The component has to belong to the window and bear the name "c", because the section in the
    // language file finds it by that name.
    std::function<QObject*(QWidget* window)> make; // makes the component named "c"
    // Holds only the lines below the section header, which the test adds itself. Keys are spelled
    // as Hint or HINT on purpose, as upper and lower case make no difference.
    const char* section;                           // key lines of section fTest.c
    // Runs after the texts were applied. It receives the window too, so that it can look at the
    // bound label, which is a separate widget.
    std::function<void(QObject* c, QWidget* window)> check;
};

// Gives null when the window has no such label, as with actions and dialog captions, so only rows
// whose component came from Make may use it.
QLabel* Bound(QWidget* w)
{
    return w->findChild<QLabel*>(QStringLiteral("slblBound"));
}

// Builds the component and, for widgets, a label tied to it. Components are children of the window
// and are deleted with it, so no row has to free anything. Rows that need a starting state call
// this first and then set it.
template <typename T> T* Make(QWidget* window)
{
    auto* c = new T(window);
    c->setObjectName(QStringLiteral("c"));
    // Only a widget can be the buddy of a label. For other types this block is not compiled, so
    // they could be made here too, but without a label.
    if constexpr (std::is_base_of_v<QWidget, T>) {
        // The start text shows whether the label was touched. The row for kind 29 has no
        // BoundLabel line and expects the label to be emptied, not to keep "_design".
        auto* label = new QLabel(QStringLiteral("_design"), window);
        label->setObjectName(QStringLiteral("slblBound"));
        // The buddy link is what connects label and component: the rows with BoundLabel or
        // BoundLabelCaption expect their text in this label.
        label->setBuddy(c);
    }
    return c;
}

// An action is no widget and takes its text before its parent, so Make does not fit. There is no
// bound label in this case.
QAction* MakeAction(QWidget* window)
{
    auto* a = new QAction(QStringLiteral("_design"), window);
    a->setObjectName(QStringLiteral("c"));
    return a;
}

// Besides plain captions the rows fix these rules. A missing hint clears the old tooltip, while a
// blank Text leaves an edit of kind 2 alone. Replacing items keeps the user's choice: the radio
// group stays at 1 although the file says ItemIndex=0, the combo box stays on its third item, and
// the first check mark survives. A button bound to an action keeps the action's text. Caption1
// counts only with CaptionCount. Tool bar items are numbered without separators, so ItemCaption2
// reaches a[2].
std::vector<TCase> Cases()
{
    using W = QWidget;
    // clang-format off
    return {
        {"1 label, one line", Make<QLabel>, "Kind=1\nCaption=Text\nCaption1=no\nHINT=Tip",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<QLabel*>(c)->text(), "Text"); EXPECT_EQ(qobject_cast<QLabel*>(c)->toolTip(), "Tip"); }},
        {"1 label, three lines", Make<QLabel>, "Kind=1\nCaptionCount=3\nCaption1=a\nCaption2=b\nCaption3=c",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<QLabel*>(c)->text(), "a\nb\nc"); }},
        {"2 edit, blank text kept", [](W* w) { auto* e = Make<QLineEdit>(w); e->setText("keep"); return e; },
         "Kind=2\nText=  \nHINT=h\nBoundLabel=Name:",
         [](QObject* c, W* w) { EXPECT_EQ(qobject_cast<QLineEdit*>(c)->text(), "keep"); EXPECT_EQ(Bound(w)->text(), "Name:"); }},
        {"29 edit, text set", Make<QLineEdit>, "Kind=29\nText=new",
         [](QObject* c, W* w) { EXPECT_EQ(qobject_cast<QLineEdit*>(c)->text(), "new"); EXPECT_EQ(Bound(w)->text(), ""); }},
        {"3 panel as group", Make<QGroupBox>, "Kind=3\nCaption=Panel\nHINT=h",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<QGroupBox*>(c)->title(), "Panel"); }},
        {"4 button", Make<QPushButton>, "Kind=4\nCaption=OK\nHINT=h",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<QPushButton*>(c)->text(), "OK"); }},
        {"4 button bound to an action is skipped",
         [](W* w) { auto* b = Make<QPushButton>(w); auto* a = new QAction("Act", w); LangBindAction(*b, *a); return b; },
         "Kind=4\nCaption=Own",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<QPushButton*>(c)->text(), "Act"); }},
        {"5 check box with missing hint", [](W* w) { auto* b = Make<QCheckBox>(w); b->setToolTip("old"); return b; },
         "Kind=5\nCaption=Check",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<QCheckBox*>(c)->text(), "Check"); EXPECT_EQ(qobject_cast<QCheckBox*>(c)->toolTip(), ""); }},
        {"6 radio button", Make<QRadioButton>, "Kind=6\nCaption=Radio",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<QRadioButton*>(c)->text(), "Radio"); }},
        {"7 group box", Make<QGroupBox>, "Kind=7\nCaption=Group",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<QGroupBox*>(c)->title(), "Group"); }},
        {"8 radio group keeps the selection",
         [](W* w) { auto* g = Make<TRadioGroup>(w); g->SetItems({"x", "y"}); g->SetItemIndex(1); return g; },
         "Kind=8\nCaption=G\nItemCount=2\nItem1=one\nItem2=two\nItemIndex=0",
         [](QObject* c, W*) { auto* g = qobject_cast<TRadioGroup*>(c); EXPECT_EQ(g->Items(), QStringList({"one", "two"})); EXPECT_EQ(g->ItemIndex(), 1); }},
        {"8 radio group without selection takes ItemIndex",
         [](W* w) { auto* g = Make<TRadioGroup>(w); g->SetItems({"x", "y"}); return g; },
         "Kind=8\nItemCount=2\nItem1=one\nItem2=two\nItemIndex=0",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<TRadioGroup*>(c)->ItemIndex(), 0); }},
        {"9 menu", Make<QMenu>, "Kind=9\nCaption=Menu",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<QMenu*>(c)->title(), "Menu"); }},
        {"9 menu item", MakeAction, "Kind=9\nCaption=Item\nHINT=h",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<QAction*>(c)->text(), "Item"); EXPECT_EQ(qobject_cast<QAction*>(c)->toolTip(), "h"); }},
        {"10 action", MakeAction, "Kind=10\nCaption=Do",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<QAction*>(c)->text(), "Do"); }},
        {"12 frame", Make<QFrame>, "Kind=12\nHINT=frame tip",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<QFrame*>(c)->toolTip(), "frame tip"); }},
        {"13 memo", Make<QPlainTextEdit>, "Kind=13\nRowCount=2\nRow1=r1\nRow2=r2\nBoundLabel=Notes",
         [](QObject* c, W* w) { EXPECT_EQ(qobject_cast<QPlainTextEdit*>(c)->toPlainText(), "r1\nr2"); EXPECT_EQ(Bound(w)->text(), "Notes"); }},
        {"14 combo box keeps the selection",
         [](W* w) { auto* b = Make<QComboBox>(w); b->addItems({"a", "b", "c"}); b->setCurrentIndex(2); return b; },
         "Kind=14\nItemCount=3\nItem1=A\nItem2=B\nItem3=C\nBoundLabel=Pick",
         [](QObject* c, W* w) { auto* b = qobject_cast<QComboBox*>(c); EXPECT_EQ(b->currentText(), "C"); EXPECT_EQ(Bound(w)->text(), "Pick"); }},
        {"15 list box", Make<QListWidget>, "Kind=15\nItemCount=2\nItem1=p\nItem2=q",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<QListWidget*>(c)->count(), 2); EXPECT_EQ(qobject_cast<QListWidget*>(c)->item(1)->text(), "q"); }},
        {"16 check list box keeps the checks",
         [](W* w) { auto* l = Make<QListWidget>(w); l->addItem("x"); l->item(0)->setFlags(l->item(0)->flags() | Qt::ItemIsUserCheckable); l->item(0)->setCheckState(Qt::Checked); return l; },
         "Kind=16\nItemCount=2\nItem1=p\nItem2=q",
         [](QObject* c, W*) { auto* l = qobject_cast<QListWidget*>(c); EXPECT_EQ(l->item(0)->checkState(), Qt::Checked); EXPECT_EQ(l->item(1)->checkState(), Qt::Unchecked); }},
        {"17 page control", Make<QTabWidget>, "Kind=17\nHINT=pages",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<QTabWidget*>(c)->toolTip(), "pages"); }},
        {"18 tab sheet",
         [](W* w) { auto* t = new QTabWidget(w); auto* p = new QWidget; p->setObjectName("c"); t->addTab(p, "_design"); return p; },
         "Kind=18\nCaption=Page",
         [](QObject* c, W*) { auto* t = qobject_cast<QTabWidget*>(qobject_cast<QWidget*>(c)->parentWidget()->parentWidget()); EXPECT_EQ(t->tabText(0), "Page"); }},
        {"19 list view", Make<QTreeWidget>, "Kind=19\nColCount=2\nCOL1=Name\nCOL2=Value\nRowCount=1\nROW1=row",
         [](QObject* c, W*) { auto* t = qobject_cast<QTreeWidget*>(c); EXPECT_EQ(t->headerItem()->text(1), "Value"); EXPECT_EQ(t->topLevelItem(0)->text(0), "row"); }},
        {"20 button with picture", Make<QPushButton>, "Kind=20\nCaption=Pic",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<QPushButton*>(c)->text(), "Pic"); }},
        {"21 spin edit", Make<QSpinBox>, "Kind=21\nHINT=h\nBoundLabelCaption=Seconds",
         [](QObject*, W* w) { EXPECT_EQ(Bound(w)->text(), "Seconds"); }},
        {"22 decimal spin edit", Make<QDoubleSpinBox>, "Kind=22\nText=2.5\nBoundLabelCaption=Size",
         [](QObject* c, W* w) { EXPECT_DOUBLE_EQ(qobject_cast<QDoubleSpinBox*>(c)->value(), 2.5); EXPECT_EQ(Bound(w)->text(), "Size"); }},
        {"23 file-open dialog", [](W* w) -> QObject* { return new TDialogCaption("c", "_design", w); }, "Kind=23\nCaption=Open file",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<TDialogCaption*>(c)->Caption(), "Open file"); }},
        {"25 folder edit", Make<QLineEdit>, "Kind=25\nDialogText=Choose\nHint=h",
         [](QObject* c, W*) { EXPECT_EQ(c->property("dialogText").toString(), "Choose"); EXPECT_EQ(qobject_cast<QWidget*>(c)->toolTip(), "h"); }},
        {"26 track bar", Make<QSlider>, "Kind=26\nHint=slide",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<QSlider*>(c)->toolTip(), "slide"); }},
        {"27 speed button", Make<QPushButton>, "Kind=27\nCaption=Speed\nHint=s",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<QPushButton*>(c)->text(), "Speed"); }},
        {"28 title bar items, empty ones kept",
         [](W* w) { auto* b = Make<QToolBar>(w); b->addAction("one"); b->addSeparator(); b->addAction("two"); return b; },
         "Kind=28\nItemCount=2\nItemCaption1=\nItemHint1=h1\nItemCaption2=Two",
         [](QObject* c, W*) { auto a = qobject_cast<QToolBar*>(c)->actions(); EXPECT_EQ(a[0]->text(), "one"); EXPECT_EQ(a[0]->toolTip(), "h1"); EXPECT_EQ(a[2]->text(), "Two"); }},
        {"30 slider with default state captions", Make<TOnOffSwitch>, "Kind=30\nCaption=Mode",
         [](QObject* c, W*) { auto* s = qobject_cast<TOnOffSwitch*>(c); EXPECT_EQ(s->text(), "Mode: Off"); s->setChecked(true); EXPECT_EQ(s->text(), "Mode: On"); }},
        {"30 slider with its captions", Make<TOnOffSwitch>, "Kind=30\nCaption=Mode\nCaptionOff=Aus\nCaptionOn=An",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<TOnOffSwitch*>(c)->CaptionOn(), "An"); EXPECT_EQ(qobject_cast<TOnOffSwitch*>(c)->text(), "Mode: Aus"); }},
        {"34 folder dialog", [](W* w) -> QObject* { return new TDialogCaption("c", "_design", w); }, "Kind=34\nCaption=Folder",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<TDialogCaption*>(c)->Caption(), "Folder"); }},
        {"35 colour box", Make<QComboBox>, "Kind=35\nBoundLabel=Colour",
         [](QObject*, W* w) { EXPECT_EQ(Bound(w)->text(), "Colour"); }},
        {"36 string grid", Make<QTableWidget>, "Kind=36\nColCount=2\nCOL1=A\nCOL2=B",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<QTableWidget*>(c)->horizontalHeaderItem(1)->text(), "B"); }},
        {"37 colour selector", Make<QPushButton>, "Kind=37\nCaption=Pick colour",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<QPushButton*>(c)->text(), "Pick colour"); }},
        {"38 font combo box", Make<QFontComboBox>, "Kind=38\nBoundLabel=Font",
         [](QObject*, W* w) { EXPECT_EQ(Bound(w)->text(), "Font"); }},
        {"39 web link label escapes its texts", Make<QLabel>, "Kind=39\nCaption=a<b\nHint=h\nURL=https://x.test/?a=1&b=\"2\"",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<QLabel*>(c)->text(), "<a href=\"https://x.test/?a=1&amp;b=&quot;2&quot;\">a&lt;b</a>"); }},
        {"43 roll-out panel", Make<QGroupBox>, "Kind=43\nCaption=More\nHint=h",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<QGroupBox*>(c)->title(), "More"); }},
        {"44 search box", Make<QLineEdit>, "Kind=44\nText=Search...\nHint=h",
         [](QObject* c, W*) { EXPECT_EQ(qobject_cast<QLineEdit*>(c)->placeholderText(), "Search..."); }},
        {"45 data grid",
         [](W* w) { auto* v = Make<QTableView>(w); v->setModel(new QStandardItemModel(0, 3, v)); return v; },
         "Kind=45\nColumnHeaderCount=2\nCol1=First\nCol2=Second",
         [](QObject* c, W*) { auto* m = qobject_cast<QTableView*>(c)->model(); EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "Second"); }},
    };
    // clang-format on
}

} // namespace

// Each row gets its own recorder and window, so no text, selection or recorded box carries over to
// the next. The component is made before the file is applied and checked afterwards.
TEST(LangApplyToForm, AppliesEveryKindToItsWidget)
{
    const TTempFolder folder;
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        TMsgRecorder boxes;
        QWidget window;
        window.setObjectName(QStringLiteral("fTest"));
        QObject* component = c.make(&window);
        // The header says "fTest.C" although the component is named "c", so every row also tests
        // that names match regardless of case.
        const QString file =
            WriteLang(folder, QStringLiteral("[fTest.C]\n") + QString::fromUtf8(c.section) + u'\n');
        // An empty result means success. Errors are not to be shown here, so a failure would
        // appear in the returned text.
        EXPECT_EQ(LangApplyToForm(&window, file, false), QString());
        // The checks cast the component to its widget type. For the tab page the way leads up two
        // parents, because a QTabWidget keeps its pages in an inner stack.
        c.check(component, &window);
        // Some errors open a box even without the flag, as the test for unknown kinds shows, so
        // this is checked in addition to the result.
        EXPECT_TRUE(boxes.Calls.empty());
    }
}

// A section named after the window alone, without a dot and component, describes the window
// itself; its Kind is 11 and its Caption becomes the title.
TEST(LangApplyToForm, AppliesTheWindowLastAndLeavesUnlistedComponents)
{
    const TTempFolder folder;
    QWidget window;
    window.setObjectName(QStringLiteral("fTest"));
    window.setWindowTitle(QStringLiteral("_design"));
    auto* other = new QLabel(QStringLiteral("_Bezeichnung"), &window);
    other->setObjectName(QStringLiteral("slblOther"));
    // Section and keys differ in case from the object name and the usual spelling, and must be
    // found all the same.
    const QString file = WriteLang(folder, QStringLiteral("[FTEST]\nkind=11\ncaption=Window\n"));
    EXPECT_EQ(LangApplyToForm(&window, file), QString());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Window"));
    // A component without a section keeps its design text; it is neither emptied nor reported as
    // an error.
    EXPECT_EQ(other->text(), QStringLiteral("_Bezeichnung"));
}

// An unknown kind affects only its own section. The label in the section after it must still get
// its text, unlike a mismatched kind, which ends the whole run.
TEST(LangApplyToForm, UnknownKindIsReportedAndTheRestApplied)
{
    const TTempFolder folder;
    // 0 stands for a section without any Kind line. The other numbers occur in none of the rows of
    // Cases; whoever adds one of them as a real kind has to take it out here.
    const int kinds[] = {0, 24, 31, 40, 46};
    for (const int kind : kinds) {
        SCOPED_TRACE(kind);
        TMsgRecorder boxes;
        QWidget window;
        window.setObjectName(QStringLiteral("fPW"));
        auto* edit = new QLineEdit(&window);
        edit->setObjectName(QStringLiteral("sedtDesc"));
        auto* label = new QLabel(&window);
        label->setObjectName(QStringLiteral("slblDesc"));
        // For 0 the line is left out altogether, so the file does not contain "Kind=0".
        const QString kindLine = kind == 0 ? QString() : QStringLiteral("Kind=%1\n").arg(kind);
        const QString file =
            WriteLang(folder, QStringLiteral("[fPW.sedtDesc]\n") + kindLine +
                                  QStringLiteral("Text=x\n[fPW.slblDesc]\nKind=1\nCaption=Desc\n"));
        // The flag is false, and yet a box with the same text is expected below: this error is
        // always shown, not just returned.
        EXPECT_EQ(LangApplyToForm(&window, file, false), QStringLiteral("fPW.sedtDesc not found"));
        ASSERT_EQ(boxes.Calls.size(), 1U);
        EXPECT_EQ(boxes.Calls[0].kind, TMsgKind::mkError);
        EXPECT_EQ(boxes.Calls[0].text, QStringLiteral("fPW.sedtDesc not found"));
        EXPECT_EQ(label->text(), QStringLiteral("Desc"));
    }
}

// Kind=1 belongs to a label, but "b" is an edit. Sections are applied in file order up to that
// point: "a" has its new text and keeps it, "b" fails, and "c" is not reached. Nothing is rolled
// back.
TEST(LangApplyToForm, MismatchedKindStopsThereAndIsShownOnlyWithTheFlag)
{
    const TTempFolder folder;
    // Both settings must return the same kind of error and leave the window in the same state;
    // only the box depends on the flag.
    for (const bool showErrors : {false, true}) {
        TMsgRecorder boxes;
        QWidget window;
        window.setObjectName(QStringLiteral("fTest"));
        auto* first = new QLabel(QStringLiteral("_first"), &window);
        first->setObjectName(QStringLiteral("a"));
        auto* edit = new QLineEdit(&window);
        edit->setObjectName(QStringLiteral("b"));
        auto* last = new QLabel(QStringLiteral("_last"), &window);
        last->setObjectName(QStringLiteral("c"));
        const QString file =
            WriteLang(folder, QStringLiteral("[fTest.a]\nKind=1\nCaption=A\n[fTest.b]\nKind=1\nCaption=B\n"
                                             "[fTest.c]\nKind=1\nCaption=C\n"));
        const QString error = LangApplyToForm(&window, file, showErrors);
        // Only the beginning and the section name are fixed, so the description of the failure
        // between them may change.
        EXPECT_TRUE(error.startsWith(QStringLiteral("FEHLER: \r\n"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("fTest.b"))) << error.toStdString();
        EXPECT_EQ(first->text(), QStringLiteral("A"));
        EXPECT_EQ(last->text(), QStringLiteral("_last"));
        // A window without the flag stays quiet, and the caller learns of the failure from the
        // returned text alone.
        EXPECT_EQ(boxes.Calls.size(), showErrors ? 1U : 0U);
    }
}

TEST(LangApplyToForm, MissingWindowOrFileChangesNothing)
{
    TMsgRecorder boxes;
    QWidget window;
    window.setWindowTitle(QStringLiteral("_design"));
    // The file is a real one, so the null window is the only reason for the error. The next call
    // turns this around, with a real window and a path that does not exist.
    EXPECT_EQ(LangApplyToForm(nullptr, QStringLiteral(ZENTA_SOURCE_DIR "/common/lang/ZentaPW_EN.lng")),
              kBadParameters);
    EXPECT_EQ(LangApplyToForm(&window, QStringLiteral("/nonexistent/ZentaPW_XX.lng")), kBadParameters);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("_design"));
    // Neither call passed the flag, so this also fixes its default: errors are returned without a
    // box.
    EXPECT_TRUE(boxes.Calls.empty());
    // An empty file name counts as a missing file. With the flag set, the returned text is also
    // shown once.
    EXPECT_EQ(LangApplyToForm(&window, QString(), true), kBadParameters);
    ASSERT_EQ(boxes.Calls.size(), 1U);
    EXPECT_EQ(boxes.Calls[0].text, kBadParameters);
}

// Only the section MESSAGES is searched, in any case: "[messages]" and MSGREADY answer to
// MsgReady. Quotation marks around a value are removed but protect the blank at its end, so a
// message can be followed directly by a name.
TEST(LangGetMessage, ReadsTheMessagesSection)
{
    const TTempFolder folder;
    const QString file =
        WriteLang(folder, QStringLiteral("[fX.a]\nMsgOther=wrong\n[messages]\nMSGREADY=Fertig.\n"
                                         "MsgPad=\"Der Benutzer \"\nMsgEmpty=\n"));
    // One recorder serves all rows and is emptied before each call, so the count below belongs to
    // the current row.
    TMsgRecorder boxes;
    struct Case
    {
        QString key;
        QString file;
        bool showErrors;
        QString expected;
        // A box needs both the flag and a bad parameter, meaning a blank key or a file that cannot
        // be used. A key that is merely missing gives an empty text without a box, so a caller
        // cannot tell it from a key with an empty value.
        bool boxShown;
    };
    // clang-format off
    const Case cases[] = {
        {"MsgReady", file, true, "Fertig.", false},
        {"MsgPad", file, false, "Der Benutzer ", false},
        {"MsgEmpty", file, true, "", false},
        {"MsgMissing", file, true, "", false},       // a missing key is no error
        {"MsgOther", file, true, "", false},         // other sections do not count
        {"  ", file, true, "", true},                // blank key
        {"MsgReady", "", true, "", true},            // no file name
        {"MsgReady", folder.File("ZentaPW_YY.lng"), false, "", false},
        {"MsgReady", folder.File("ZentaPW_YY.lng"), true, "", true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString() + " " + c.file.toStdString());
        boxes.Calls.clear();
        EXPECT_EQ(LangGetMessage(c.key, c.file, c.showErrors), c.expected);
        // Stops the test on a wrong count, because Calls[0] is read next.
        ASSERT_EQ(boxes.Calls.size(), c.boxShown ? 1U : 0U);
        if (c.boxShown) {
            EXPECT_EQ(boxes.Calls[0].text, kBadParameters);
        }
    }
}

TEST(LangGetMessage, UnreadableFileIsReportedWithTheFailure)
{
    const TTempFolder folder;
    TMsgRecorder boxes;
    // Creates a folder with the name of the language file. The path then exists, so a bare check
    // for existence would let it through.
    QDir(folder.Path()).mkdir(QStringLiteral("ZentaPW_XX.lng"));
    // A folder is no file: the parameters are invalid.
    EXPECT_EQ(LangGetMessage(QStringLiteral("MsgReady"), folder.File(QStringLiteral("ZentaPW_XX.lng")), true),
              QString());
    // The result is empty, as it also is for a missing key; the box is what tells the two apart.
    ASSERT_EQ(boxes.Calls.size(), 1U);
    EXPECT_EQ(boxes.Calls[0].text, kBadParameters);
}

TEST(LangApplyToGrid, TakesTheTenGridTexts)
{
    // Stands in for a real grid and just keeps what it is given, so the texts can be checked
    // without a window.
    struct TGrid : ILangGrid
    {
        TLangGridTexts texts;
        // Takes a copy, so the texts can still be read after LangApplyToGrid has returned.
        void ApplyLangTexts(const TLangGridTexts& t) override { texts = t; }
    } grid;
    // Reads the delivered English file, so renaming one of the grid keys there makes this test
    // fail.
    LangApplyToGrid(grid, QStringLiteral(ZENTA_SOURCE_DIR "/common/lang/ZentaPW_EN.lng"));
    // Four texts are compared word for word, which would reveal fields that were mixed up; for the
    // rest it is enough that they are not empty.
    EXPECT_EQ(grid.texts.findNext, QStringLiteral("Find next"));
    EXPECT_EQ(grid.texts.matchCase, QStringLiteral("Match case"));
    EXPECT_EQ(grid.texts.hintHighlight, QStringLiteral("Highlight all matches"));
    EXPECT_EQ(grid.texts.filterClear, QStringLiteral("Clear filter"));
    // Pointers let the loop visit the fields of the struct by turns. A new field is not picked up
    // by itself and has to be added to this list.
    const QString* all[] = {&grid.texts.findNext,         &grid.texts.findPrevious,
                            &grid.texts.highlight,        &grid.texts.matchCase,
                            &grid.texts.hintClose,        &grid.texts.hintFindNext,
                            &grid.texts.hintFindPrevious, &grid.texts.hintHighlight,
                            &grid.texts.filterCheckAll,   &grid.texts.filterClear};
    for (const QString* text : all) {
        EXPECT_FALSE(text->isEmpty());
    }
}

namespace {

// Holds the keys without their values, since two languages must agree in the keys while the texts
// differ.
struct TLangContent
{
    // Kept in the order in which ReadSection returns them, so the comparison between languages
    // also covers the order.
    QStringList messages;                  // keys of MESSAGES
    // Sorted keys in a map sorted by section, so the order within the files does not matter here.
    QMap<QString, QStringList> components; // section -> keys
};

// Reads one delivered file, with code as the language part of its name. The checks inside report
// to the test that calls it and do not stop the reading.
TLangContent ReadLang(const QString& code)
{
    const TIniFile ini(QStringLiteral(ZENTA_SOURCE_DIR "/common/lang/ZentaPW_") + code +
                       QStringLiteral(".lng"));
    TLangContent content;
    for (const QString& section : ini.Sections()) {
        QStringList keys = ini.ReadSection(section);
        // The comparison is exact. A section name in another spelling would land among the
        // components and leave messages empty, which the count of the German file would show.
        if (section == u"MESSAGES") {
            for (const QString& key : keys) {
                // A key without a text would pass the comparison of keys, so the value is checked
                // here, in each language by itself.
                EXPECT_FALSE(ini.ReadString(section, key, QString()).isEmpty())
                    << code.toStdString() << " " << key.toStdString();
            }
            content.messages = keys;
        } else {
            // Components may list their keys in any order. Sorting ignores case, but the later
            // comparison does not, so a key must be spelled alike in all languages.
            keys.sort(Qt::CaseInsensitive);
            content.components[section] = keys;
        }
    }
    return content;
}

} // namespace

// The German file is the reference: the others are compared with it, and the sources are then
// searched for keys it lacks. Because all files carry the same keys, checking the sources against
// one of them is enough.
TEST(LanguageFiles, CarryTheSameKeysAndEveryMessageTheCodeUses)
{
    const TLangContent de = ReadLang(QStringLiteral("DE"));
    // Has to be raised or lowered whenever a message is added or removed. It also fails when the
    // file was not found or not understood, in which case two empty lists would look equal.
    EXPECT_EQ(de.messages.size(), 145);
    for (const QString& code : {QStringLiteral("EN"), QStringLiteral("EL")}) {
        SCOPED_TRACE(code.toStdString());
        const TLangContent other = ReadLang(code);
        EXPECT_EQ(other.messages, de.messages);
        EXPECT_EQ(other.components, de.components);
    }
    // Every "Msg..." text in the application's sources is a key of the files.
    const QStringList kBoxNames = {QStringLiteral("MsgInfoBox"), QStringLiteral("MsgErrorBox"),
                                   QStringLiteral("MsgWarningBox"), QStringLiteral("MsgQuestionBox"),
                                   QStringLiteral("MsgErrorReport")};
    // Matches a whole string literal that starts with Msg and has only letters, digits and
    // underscores after it. A longer sentence containing such a word does not match, nor does a
    // key put together at run time.
    const QRegularExpression literal(QStringLiteral("\"(Msg[A-Za-z0-9_]+)\""));
    // Only these folders are searched, including their subfolders. A new source folder has to be
    // added here, or the keys it uses go unchecked.
    for (const char* folder : {"app", "common", "ui", "output", "update"}) {
        QDirIterator it(QStringLiteral(ZENTA_SOURCE_DIR "/") + QLatin1String(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            // A file that cannot be opened would read as empty text and seem to use no keys, so
            // the test ends here instead.
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (auto m = literal.globalMatch(text); m.hasNext();) {
                // Group 1 is the text between the quotation marks, which is the form in which the
                // keys are listed.
                const QString key = m.next().captured(1);
                if (kBoxNames.contains(key)) {
                    continue; // names of the message-box windows, not keys
                }
                // This looks for the exact spelling, although LangGetMessage ignores case. A key
                // written differently in the source is therefore reported, together with the path
                // of the file.
                EXPECT_TRUE(de.messages.contains(key)) << path.toStdString() << ": " << key.toStdString();
            }
        }
    }
}
