// Language files: message lookup by key and the texts of a window's components, read anew on every call.
#include "common/commonLang.h"

#include <stdexcept>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFontComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include "common/BusyCursor.h"
#include "common/DialogCaption.h"
#include "common/IniFile.h"
#include "common/OnOffSwitch.h"
#include "common/RadioGroup.h"
#include "common/uMessages.h"

namespace {

constexpr const char* kBoundActionProperty = "zentaBoundAction";
const QString kBadParameters = QStringLiteral("FEHLER: ungültige Parameter bei Suche nach Message");
const QString kErrorPrefix = QStringLiteral("FEHLER: \r\n");

// A section whose kind does not fit its component.
class ELangKindMismatch : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

bool FileExists(const QString& file)
{
    return !file.isEmpty() && QFileInfo(file).isFile();
}

// The keys of one component section.
class TSection
{
public:
    TSection(const TIniFile& ini, QString name) : FIni(ini), FName(std::move(name)) {}
    [[nodiscard]] const QString& Name() const { return FName; }
    [[nodiscard]] QString Str(const QString& key, const QString& def = QString()) const
    {
        return FIni.ReadString(FName, key, def);
    }
    [[nodiscard]] int Int(const QString& key, int def) const { return FIni.ReadInteger(FName, key, def); }
    [[nodiscard]] QStringList List(const QString& prefix, int count) const
    {
        QStringList items;
        for (int i = 1; i <= count; ++i) {
            items.append(Str(prefix + QString::number(i)));
        }
        return items;
    }

private:
    const TIniFile& FIni;
    QString FName;
};

template <typename T> T* As(QObject* object, const TSection& section, const char* what)
{
    T* typed = qobject_cast<T*>(object);
    if (typed == nullptr) {
        throw ELangKindMismatch(QStringLiteral("Section %1: component is not a %2")
                                    .arg(section.Name(), QLatin1String(what))
                                    .toStdString());
    }
    return typed;
}

QLabel* BoundLabel(QWidget* window, QObject* component)
{
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->buddy() != nullptr && label->buddy() == component) {
            return label;
        }
    }
    return nullptr;
}

void SetBoundLabel(QWidget* window, QObject* component, const QString& caption)
{
    if (QLabel* label = BoundLabel(window, component)) {
        label->setText(caption);
    }
}

bool BoundToAction(const QAbstractButton* button)
{
    if (button->property(kBoundActionProperty).value<QObject*>() != nullptr) {
        return true;
    }
    const auto* tool = qobject_cast<const QToolButton*>(button);
    return tool != nullptr && tool->defaultAction() != nullptr;
}

// Caption and hint of a button that is not bound to an action.
void ApplyButton(QObject* object, const TSection& s)
{
    auto* button = As<QAbstractButton>(object, s, "button");
    if (BoundToAction(button)) {
        return;
    }
    button->setText(s.Str(QStringLiteral("Caption")));
    button->setToolTip(s.Str(QStringLiteral("HINT")));
}

// New items with the old selection kept, or "ItemIndex" when nothing was selected.
int KeptIndex(int oldIndex, const TSection& s)
{
    return oldIndex >= 0 ? oldIndex : s.Int(QStringLiteral("ItemIndex"), -1);
}

void ApplyEdit(QWidget* window, QObject* object, const TSection& s)
{
    auto* edit = As<QLineEdit>(object, s, "edit");
    const QString text = s.Str(QStringLiteral("Text"));
    if (!text.trimmed().isEmpty()) {
        edit->setText(text);
    }
    edit->setToolTip(s.Str(QStringLiteral("HINT")));
    SetBoundLabel(window, edit, s.Str(QStringLiteral("BoundLabel")));
}

void ApplyListWidget(QObject* object, const TSection& s, bool keepChecks)
{
    auto* list = As<QListWidget>(object, s, "list box");
    list->setToolTip(s.Str(QStringLiteral("HINT")));
    const int count = s.Int(QStringLiteral("ItemCount"), 0);
    if (count <= 0) {
        return;
    }
    std::vector<Qt::CheckState> checks;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        checks.push_back((item->flags() & Qt::ItemIsUserCheckable) ? item->checkState() : Qt::Unchecked);
    }
    const bool checkable =
        keepChecks || (list->count() > 0 && (list->item(0)->flags() & Qt::ItemIsUserCheckable));
    list->clear();
    list->addItems(s.List(QStringLiteral("Item"), count));
    if (checkable) {
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* item = list->item(i);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(static_cast<size_t>(i) < checks.size() ? checks[static_cast<size_t>(i)]
                                                                       : Qt::Unchecked);
        }
    }
}

// Applies one section; false for a kind that does not exist.
bool ApplySection(QWidget* window, QObject* object, const TSection& s, int kind)
{
    const auto hint = [&s](const char* key = "HINT") { return s.Str(QLatin1String(key)); };
    const auto caption = [&s]() { return s.Str(QStringLiteral("Caption")); };
    switch (kind) {
    case 1: {
        auto* label = As<QLabel>(object, s, "label");
        const int lines = s.Int(QStringLiteral("CaptionCount"), 1);
        label->setText(lines < 2 ? caption() : s.List(QStringLiteral("Caption"), lines).join(u'\n'));
        label->setToolTip(hint());
        return true;
    }
    case 2:
    case 29:
        ApplyEdit(window, object, s);
        return true;
    case 3: {
        if (auto* label = qobject_cast<QLabel*>(object)) {
            label->setText(caption());
        } else if (auto* group = qobject_cast<QGroupBox*>(object)) {
            group->setTitle(caption());
        } else {
            // A plain frame draws no caption; it keeps it as its accessible name.
            As<QFrame>(object, s, "panel")->setAccessibleName(caption());
        }
        qobject_cast<QWidget*>(object)->setToolTip(hint());
        return true;
    }
    case 4:
    case 20:
    case 27:
        ApplyButton(object, s);
        return true;
    case 5: {
        auto* box = As<QCheckBox>(object, s, "check box");
        box->setText(caption());
        box->setToolTip(hint());
        return true;
    }
    case 6: {
        As<QRadioButton>(object, s, "radio button");
        ApplyButton(object, s);
        return true;
    }
    case 7: {
        auto* group = As<QGroupBox>(object, s, "group box");
        group->setTitle(caption());
        group->setToolTip(hint());
        return true;
    }
    case 8: {
        auto* group = As<TRadioGroup>(object, s, "radio group");
        group->setTitle(caption());
        group->setToolTip(hint());
        const int count = s.Int(QStringLiteral("ItemCount"), 0);
        if (count > 0) {
            const int old = group->ItemIndex();
            group->SetItems(s.List(QStringLiteral("Item"), count));
            group->SetItemIndex(KeptIndex(old, s));
        }
        return true;
    }
    case 9: {
        if (auto* menu = qobject_cast<QMenu*>(object)) {
            menu->setTitle(caption());
            menu->setToolTip(hint());
            return true;
        }
        auto* action = As<QAction>(object, s, "menu item");
        action->setText(caption());
        action->setToolTip(hint());
        return true;
    }
    case 10: {
        auto* action = As<QAction>(object, s, "action");
        action->setText(caption());
        action->setToolTip(hint());
        return true;
    }
    case 11: {
        auto* widget = As<QWidget>(object, s, "window");
        widget->setWindowTitle(caption());
        widget->setToolTip(hint());
        return true;
    }
    case 12:
        As<QWidget>(object, s, "frame")->setToolTip(hint());
        return true;
    case 13: {
        auto* plain = qobject_cast<QPlainTextEdit*>(object);
        QTextEdit* rich = plain != nullptr ? nullptr : As<QTextEdit>(object, s, "memo");
        qobject_cast<QWidget*>(object)->setToolTip(hint());
        const int rows = s.Int(QStringLiteral("RowCount"), 0);
        if (rows > 0) {
            const QString text = s.List(QStringLiteral("Row"), rows).join(u'\n');
            if (plain != nullptr) {
                plain->setPlainText(text);
            } else {
                rich->setPlainText(text);
            }
        }
        SetBoundLabel(window, object, s.Str(QStringLiteral("BoundLabel")));
        return true;
    }
    case 14: {
        auto* combo = As<QComboBox>(object, s, "combo box");
        combo->setToolTip(hint());
        const int count = s.Int(QStringLiteral("ItemCount"), 0);
        if (count > 0) {
            const int old = combo->currentIndex();
            const QSignalBlocker block(combo);
            combo->clear();
            combo->addItems(s.List(QStringLiteral("Item"), count));
            combo->setCurrentIndex(KeptIndex(old, s) < combo->count() ? KeptIndex(old, s) : -1);
        }
        SetBoundLabel(window, combo, s.Str(QStringLiteral("BoundLabel")));
        return true;
    }
    case 15:
        ApplyListWidget(object, s, false);
        SetBoundLabel(window, object, s.Str(QStringLiteral("BoundLabel")));
        return true;
    case 16:
        ApplyListWidget(object, s, true);
        return true;
    case 17: {
        if (qobject_cast<QTabWidget*>(object) == nullptr) {
            As<QStackedWidget>(object, s, "page control");
        }
        qobject_cast<QWidget*>(object)->setToolTip(hint());
        return true;
    }
    case 18: {
        auto* page = As<QWidget>(object, s, "tab sheet");
        QTabWidget* tabs = nullptr;
        for (QWidget* p = page->parentWidget(); p != nullptr && tabs == nullptr; p = p->parentWidget()) {
            tabs = qobject_cast<QTabWidget*>(p);
        }
        const int index = tabs != nullptr ? tabs->indexOf(page) : -1;
        if (index < 0) {
            throw ELangKindMismatch(
                QStringLiteral("Section %1: component is not a tab sheet").arg(s.Name()).toStdString());
        }
        tabs->setTabText(index, caption());
        tabs->setTabToolTip(index, hint());
        return true;
    }
    case 19: {
        auto* tree = As<QTreeWidget>(object, s, "list view");
        const int cols = s.Int(QStringLiteral("ColCount"), 0);
        if (cols > 0) {
            tree->setHeaderLabels(s.List(QStringLiteral("COL"), cols));
        }
        const int rows = s.Int(QStringLiteral("RowCount"), 0);
        if (rows > 0) {
            tree->clear();
            for (const QString& text : s.List(QStringLiteral("ROW"), rows)) {
                new QTreeWidgetItem(tree, QStringList{text});
            }
        }
        SetBoundLabel(window, tree, s.Str(QStringLiteral("BoundLabel")));
        return true;
    }
    case 21:
    case 22: {
        QAbstractSpinBox* spin = nullptr;
        if (kind == 21) {
            spin = As<QSpinBox>(object, s, "spin edit");
        } else {
            auto* decimal = As<QDoubleSpinBox>(object, s, "decimal spin edit");
            bool ok = false;
            const double value = s.Str(QStringLiteral("Text")).trimmed().toDouble(&ok);
            if (ok) {
                decimal->setValue(value);
            }
            spin = decimal;
        }
        spin->setToolTip(hint());
        if (BoundLabel(window, spin) != nullptr) {
            SetBoundLabel(window, spin, s.Str(QStringLiteral("BoundLabelCaption")));
        }
        return true;
    }
    case 23:
    case 34:
        As<TDialogCaption>(object, s, "dialog")->SetCaption(caption());
        return true;
    case 25: {
        auto* widget = As<QWidget>(object, s, "folder edit");
        widget->setProperty("dialogText", s.Str(QStringLiteral("DialogText")));
        widget->setToolTip(hint("Hint"));
        return true;
    }
    case 26:
        As<QSlider>(object, s, "track bar")->setToolTip(hint("Hint"));
        return true;
    case 28: {
        auto* bar = As<QToolBar>(object, s, "title bar");
        QList<QAction*> items;
        for (QAction* action : bar->actions()) {
            if (!action->isSeparator()) {
                items.append(action);
            }
        }
        const int count = s.Int(QStringLiteral("ItemCount"), 0);
        for (int n = 1; n <= count && n <= items.size(); ++n) {
            const QString text = s.Str(QStringLiteral("ItemCaption") + QString::number(n));
            const QString tip = s.Str(QStringLiteral("ItemHint") + QString::number(n));
            if (!text.isEmpty()) {
                items[n - 1]->setText(text);
            }
            if (!tip.isEmpty()) {
                items[n - 1]->setToolTip(tip);
            }
        }
        return true;
    }
    case 30: {
        auto* slider = As<TOnOffSwitch>(object, s, "on/off slider");
        slider->SetCaptions(caption(), s.Str(QStringLiteral("CaptionOff"), QStringLiteral("Off")),
                            s.Str(QStringLiteral("CaptionOn"), QStringLiteral("On")));
        slider->setToolTip(hint());
        SetBoundLabel(window, slider, s.Str(QStringLiteral("BoundLabel")));
        return true;
    }
    case 35:
        SetBoundLabel(window, As<QWidget>(object, s, "colour box"), s.Str(QStringLiteral("BoundLabel")));
        return true;
    case 36: {
        auto* grid = As<QTableWidget>(object, s, "string grid");
        const int cols = s.Int(QStringLiteral("ColCount"), 0);
        if (cols > 0) {
            if (grid->columnCount() < cols) {
                grid->setColumnCount(cols);
            }
            grid->setHorizontalHeaderLabels(s.List(QStringLiteral("COL"), cols));
        }
        return true;
    }
    case 37:
        As<QAbstractButton>(object, s, "colour selector")->setText(caption());
        return true;
    case 38:
        SetBoundLabel(window, As<QFontComboBox>(object, s, "font combo box"),
                      s.Str(QStringLiteral("BoundLabel")));
        return true;
    case 39: {
        auto* label = As<QLabel>(object, s, "web link label");
        const QString url = s.Str(QStringLiteral("URL"));
        label->setProperty("url", url);
        label->setTextFormat(Qt::RichText);
        label->setText(
            QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), caption().toHtmlEscaped()));
        label->setToolTip(hint("Hint"));
        return true;
    }
    case 43: {
        if (auto* group = qobject_cast<QGroupBox*>(object)) {
            group->setTitle(caption());
        } else {
            As<QAbstractButton>(object, s, "roll-out panel")->setText(caption());
        }
        qobject_cast<QWidget*>(object)->setToolTip(hint("Hint"));
        return true;
    }
    case 44: {
        auto* edit = As<QLineEdit>(object, s, "search box");
        edit->setPlaceholderText(s.Str(QStringLiteral("Text")));
        edit->setToolTip(hint("Hint"));
        return true;
    }
    case 45: {
        auto* view = As<QAbstractItemView>(object, s, "data grid");
        const int count = s.Int(QStringLiteral("ColumnHeaderCount"), 0);
        QAbstractItemModel* model = view->model();
        if (count > 0 && model != nullptr) {
            const QStringList headers = s.List(QStringLiteral("Col"), count);
            for (int i = 0; i < count && i < model->columnCount(); ++i) {
                model->setHeaderData(i, Qt::Horizontal, headers[i]);
            }
        }
        return true;
    }
    default:
        return false;
    }
}

// Every named component of the window in creation order, the window itself last.
QList<QObject*> Components(QWidget* window)
{
    QList<QObject*> list;
    for (QObject* child : window->findChildren<QObject*>()) {
        const QString name = child->objectName();
        if (!name.isEmpty() && !name.startsWith(QStringLiteral("qt_"))) {
            list.append(child);
        }
    }
    list.append(window);
    return list;
}

} // namespace

QString LangGetMessage(const QString& key, const QString& langFile, bool showErrors)
{
    QString result;
    QString error;
    if (key.trimmed().isEmpty() || !FileExists(langFile)) {
        error = kBadParameters;
    } else {
        try {
            const TIniFile ini(langFile);
            result = ini.ReadString(QStringLiteral("MESSAGES"), key, QString());
        } catch (const EIniFileError& e) {
            error = kErrorPrefix + QString::fromStdString(e.what());
        }
    }
    if (showErrors && !error.isEmpty()) {
        MsgErrorBox(error);
    }
    return result;
}

QString LangApplyToForm(QWidget* window, const QString& langFile, bool showErrors)
{
    QString error;
    if (window == nullptr || !FileExists(langFile)) {
        error = kBadParameters;
    } else {
        const TBusyCursor busy;
        try {
            const TIniFile ini(langFile);
            const QString form = window->objectName();
            for (QObject* component : Components(window)) {
                const QString name = component == window ? form : form + u'.' + component->objectName();
                if (!ini.SectionExists(name)) {
                    continue;
                }
                const TSection section(ini, name);
                if (!ApplySection(window, component, section, section.Int(QStringLiteral("Kind"), 0))) {
                    const QString notFound = name + QStringLiteral(" not found");
                    MsgErrorBox(notFound);
                    error += (error.isEmpty() ? QString() : QStringLiteral("\r\n")) + notFound;
                }
            }
        } catch (const std::exception& e) {
            error = kErrorPrefix + QString::fromStdString(e.what());
        }
    }
    if (showErrors && !error.isEmpty()) {
        MsgErrorBox(error);
    }
    QApplication::processEvents();
    return error;
}

TLangGridTexts LangGridTexts(const QString& langFile)
{
    const auto msg = [&langFile](const char* key) { return LangGetMessage(QLatin1String(key), langFile); };
    TLangGridTexts texts;
    texts.findNext = msg("MsgAdvSearchFooterFN");
    texts.findPrevious = msg("MsgAdvSearchFooterFP");
    texts.highlight = msg("MsgAdvSearchFooterHLC");
    texts.matchCase = msg("MsgAdvSearchFooterMC");
    texts.hintClose = msg("MsgAdvSearchFooterHC");
    texts.hintFindNext = msg("MsgAdvSearchFooterHFN");
    texts.hintFindPrevious = msg("MsgAdvSearchFooterHFP");
    texts.hintHighlight = msg("MsgAdvSearchFooterHHL");
    texts.filterCheckAll = msg("MsgAdvFilterDDCUA");
    texts.filterClear = msg("MsgAdvFilterDDC");
    return texts;
}

void LangApplyToGrid(ILangGrid& grid, const QString& langFile)
{
    grid.ApplyLangTexts(LangGridTexts(langFile));
}

void LangBindAction(QAbstractButton& button, QAction& action)
{
    button.setProperty(kBoundActionProperty, QVariant::fromValue<QObject*>(&action));
    const auto sync = [&button, &action]() {
        button.setText(action.text());
        button.setToolTip(action.toolTip());
        button.setEnabled(action.isEnabled());
    };
    sync();
    QObject::connect(&action, &QAction::changed, &button, sync);
    QObject::connect(&button, &QAbstractButton::clicked, &action, &QAction::trigger);
}
