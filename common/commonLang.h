// Language files: message lookup by key and the texts of a window's components, read anew on every call.
//
// A language file is an INI file. Section "MESSAGES" maps message keys to texts. A section named
// "<window>.<component>" (or "<window>" for the window itself) gives one component its texts; its key
// "Kind" names the kind of component and so the keys read. Window and component names are objectName
// values. The kinds and the Qt classes they apply to:
//
//   1 label            QLabel                    26 track bar          QSlider
//   2 edit with label  QLineEdit                 27 speed button       QAbstractButton
//   3 panel            QLabel, QGroupBox, QFrame 28 title bar items    QToolBar (its actions)
//   4 button           QAbstractButton           29 edit               QLineEdit
//   5 check box        QCheckBox                 30 on/off slider      TOnOffSwitch
//   6 radio button     QRadioButton              34 folder dialog      TDialogCaption
//   7 group box        QGroupBox                 35 colour box         QWidget (its bound label)
//   8 radio group      TRadioGroup               36 string grid        QTableWidget
//   9 menu item        QMenu, QAction            37 colour selector    QAbstractButton
//  10 action           QAction                   38 font combo box     QFontComboBox
//  11 the window       QWidget                   39 web link label     QLabel
//  12 frame            QWidget                   43 roll-out panel     QGroupBox, QAbstractButton
//  13 memo             QPlainTextEdit, QTextEdit 44 search box         QLineEdit (placeholder text)
//  14 combo box        QComboBox                 45 data grid          QAbstractItemView (model headers)
//  15 list box         QListWidget
//  16 check list box   QListWidget
//  17 page control     QTabWidget, QStackedWidget
//  18 tab sheet        a page of a QTabWidget
//  19 list view        QTreeWidget
//  20 button, picture  QAbstractButton
//  21 spin edit        QSpinBox
//  22 decimal spin     QDoubleSpinBox
//  23 file-open dialog TDialogCaption
//  25 folder edit      QWidget (property "dialogText")
//
// A component's bound label is the QLabel whose buddy it is. A button is bound to an action when it was
// joined to one with LangBindAction (or is a QToolButton with a default action); it then takes its texts
// from the action's section. All routines run on the user-interface thread.
#pragma once

#include <QString>

class QAbstractButton;
class QAction;
class QWidget;

// The search-bar and filter texts of a data grid.
struct TLangGridTexts
{
    QString findNext;         // MsgAdvSearchFooterFN
    QString findPrevious;     // MsgAdvSearchFooterFP
    QString highlight;        // MsgAdvSearchFooterHLC
    QString matchCase;        // MsgAdvSearchFooterMC
    QString hintClose;        // MsgAdvSearchFooterHC
    QString hintFindNext;     // MsgAdvSearchFooterHFN
    QString hintFindPrevious; // MsgAdvSearchFooterHFP
    QString hintHighlight;    // MsgAdvSearchFooterHHL
    QString filterCheckAll;   // MsgAdvFilterDDCUA
    QString filterClear;      // MsgAdvFilterDDC
};

// A data grid with a search bar and filter drop-downs implements this to take its texts.
class ILangGrid
{
public:
    virtual ~ILangGrid() = default;
    virtual void ApplyLangTexts(const TLangGridTexts& texts) = 0;
};

// Text of the key in section "MESSAGES"; empty when the key, the file or the value is missing. With
// showErrors, a bad argument or an unreadable file is shown in an error box.
[[nodiscard]] QString LangGetMessage(const QString& key, const QString& langFile, bool showErrors = false);

// Applies every component section of the window, in component order and the window itself last.
// Returns the collected error text (empty when all went well); with showErrors it is also shown.
QString LangApplyToForm(QWidget* window, const QString& langFile, bool showErrors = false);

// Sets the grid's search-bar and filter texts from their messages.
void LangApplyToGrid(ILangGrid& grid, const QString& langFile);
[[nodiscard]] TLangGridTexts LangGridTexts(const QString& langFile);

// Joins a button to an action: pressing it triggers the action, and it shows the action's text, hint and
// enabled state from then on. Such a button is skipped by its own section.
void LangBindAction(QAbstractButton& button, QAction& action);
