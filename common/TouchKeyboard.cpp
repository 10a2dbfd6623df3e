// The on-screen keyboard.
#include "common/TouchKeyboard.h"

#include <vector>

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QToolButton>

// One key: its characters without and with Shift, or a command key.
struct TTouchKeyboard::TKey
{
    int qtKey = 0;          // Qt::Key of a command key, 0 for a character key
    const char* plain = ""; // UTF-8
    const char* shifted = "";
    int width = 2; // in half keys
};

namespace {

constexpr int kKeyUnit = 17; // pixels per half key

} // namespace

TTouchKeyboard::TTouchKeyboard(QWidget* parent) : QWidget(parent), FLayout(new QGridLayout(this))
{
    setAttribute(Qt::WA_AcceptTouchEvents);
    setFocusPolicy(Qt::NoFocus);
    FLayout->setSpacing(2);
    FLayout->setContentsMargins(4, 4, 4, 4);
    // clang-format off
    static const std::vector<std::vector<TKey>> kRows = {
        {{0, "^", "°"}, {0, "1", "!"}, {0, "2", "\""}, {0, "3", "§"}, {0, "4", "$"}, {0, "5", "%"},
         {0, "6", "&"}, {0, "7", "/"}, {0, "8", "("}, {0, "9", ")"}, {0, "0", "="}, {0, "ß", "?"},
         {0, "´", "`"}, {Qt::Key_Backspace, "⌫", "⌫", 4}},
        {{Qt::Key_Tab, "⇥", "⇥", 4}, {0, "q", "Q"}, {0, "w", "W"}, {0, "e", "E"}, {0, "r", "R"},
         {0, "t", "T"}, {0, "z", "Z"}, {0, "u", "U"}, {0, "i", "I"}, {0, "o", "O"}, {0, "p", "P"},
         {0, "ü", "Ü"}, {0, "+", "*"}, {0, "#", "'"}},
        {{Qt::Key_CapsLock, "⇪", "⇪", 4}, {0, "a", "A"}, {0, "s", "S"}, {0, "d", "D"}, {0, "f", "F"},
         {0, "g", "G"}, {0, "h", "H"}, {0, "j", "J"}, {0, "k", "K"}, {0, "l", "L"}, {0, "ö", "Ö"},
         {0, "ä", "Ä"}, {Qt::Key_Return, "↵", "↵", 4}},
        {{Qt::Key_Shift, "⇧", "⇧", 3}, {0, "<", ">"}, {0, "y", "Y"}, {0, "x", "X"}, {0, "c", "C"},
         {0, "v", "V"}, {0, "b", "B"}, {0, "n", "N"}, {0, "m", "M"}, {0, ",", ";"}, {0, ".", ":"},
         {0, "-", "_"}, {Qt::Key_Shift, "⇧", "⇧", 5}},
        {{0, "~", "~", 3}, {0, "[", "{", 3}, {0, "@", "€", 3}, {0, " ", " ", 15}, {0, "]", "}", 3},
         {0, "\\", "|", 3}},
    };
    // clang-format on
    for (int row = 0; row < static_cast<int>(kRows.size()); ++row) {
        int column = 0;
        for (const TKey& key : kRows[static_cast<std::size_t>(row)]) {
            auto* button = new QToolButton(this);
            button->setFocusPolicy(Qt::NoFocus);
            button->setAutoRepeat(key.qtKey == Qt::Key_Backspace);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            button->setMinimumSize(key.width * kKeyUnit, 2 * kKeyUnit);
            button->setProperty("keyPlain", QString::fromUtf8(key.plain));
            button->setProperty("keyShifted", QString::fromUtf8(key.shifted));
            button->setCheckable(key.qtKey == Qt::Key_Shift || key.qtKey == Qt::Key_CapsLock);
            connect(button, &QToolButton::clicked, this, [this, key] { _Press(key); });
            FLayout->addWidget(button, row, column, 1, key.width);
            column += key.width;
        }
    }
    _UpdateCaptions();
}

void TTouchKeyboard::SetColor(const QColor& color)
{
    if (!color.isValid()) {
        setStyleSheet(QString());
        return;
    }
    setStyleSheet(
        QStringLiteral("QToolButton { background-color: %1; color: %2; }")
            .arg(color.name(), color.lightness() < 128 ? QStringLiteral("white") : QStringLiteral("black")));
}

void TTouchKeyboard::_Press(const TKey& key)
{
    switch (key.qtKey) {
    case Qt::Key_Shift:
        FShift = !FShift;
        _UpdateCaptions();
        return;
    case Qt::Key_CapsLock:
        FCaps = !FCaps;
        _UpdateCaptions();
        return;
    case Qt::Key_Backspace:
        _Send(Qt::Key_Backspace, QString());
        return;
    case Qt::Key_Tab:
        _Send(Qt::Key_Tab, QStringLiteral("\t"));
        return;
    case Qt::Key_Return:
        _Send(Qt::Key_Return, QStringLiteral("\r"));
        return;
    default:
        break;
    }
    const QString text = QString::fromUtf8(Shifted() ? key.shifted : key.plain);
    _Send(Qt::Key_unknown, text);
    if (FShift) {
        FShift = false;
        _UpdateCaptions();
    }
}

void TTouchKeyboard::_Send(int qtKey, const QString& text)
{
    if (qtKey == Qt::Key_Return) {
        // Enter does what it does on a real keyboard: the window's command with that shortcut first.
        for (QAction* action : window()->findChildren<QAction*>()) {
            if (action->isEnabled() && action->shortcuts().contains(QKeySequence(Qt::Key_Return))) {
                action->trigger();
                return;
            }
        }
    }
    QWidget* target = window()->focusWidget();
    if (target == nullptr) {
        return;
    }
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

void TTouchKeyboard::_UpdateCaptions()
{
    for (QToolButton* button : findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        const QString plain = button->property("keyPlain").toString();
        const QString shifted = button->property("keyShifted").toString();
        button->setText(Shifted() ? shifted : plain);
        if (plain == QStringLiteral("⇧")) {
            button->setChecked(FShift);
        } else if (plain == QStringLiteral("⇪")) {
            button->setChecked(FCaps);
        } else if (plain == QStringLiteral(" ")) {
            button->setText(QString());
        }
    }
}
