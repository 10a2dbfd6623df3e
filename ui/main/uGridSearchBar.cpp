// The search bar at the bottom of a grid.
#include "ui/main/uGridSearchBar.h"

#include <functional>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "common/commonLang.h"

namespace {

// Sets a text, keeping the old one when the language file has none.
void SetIfAny(const QString& text, const std::function<void(const QString&)>& set)
{
    if (!text.isEmpty()) {
        set(text);
    }
}

} // namespace

// The push buttons and check boxes stay without a caption until ApplyLangTexts supplies one; the
// close button alone has a built-in text. All six controls are children of the bar, so Qt deletes
// them with it.
TGridSearchBar::TGridSearchBar(QWidget* parent)
    : QWidget(parent), FClose(new QToolButton(this)), FEdit(new QLineEdit(this)),
      FNext(new QPushButton(this)), FPrevious(new QPushButton(this)), FHighlight(new QCheckBox(this)),
      FMatchCase(new QCheckBox(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    FClose->setText(QStringLiteral("X"));
    FClose->setAutoRaise(true);
    FEdit->setClearButtonEnabled(true);
    FEdit->setMinimumWidth(200);
    // Set before the connections below, so the initial tick does not emit OptionsChanged.
    FHighlight->setChecked(true);
    layout->addWidget(FClose);
    layout->addWidget(FEdit, 1);
    layout->addWidget(FNext);
    layout->addWidget(FPrevious);
    layout->addWidget(FHighlight);
    layout->addWidget(FMatchCase);
    layout->addStretch(1);
    // Key presses go to the focused line edit, not to the bar, so the bar has to watch them
    // through eventFilter.
    FEdit->installEventFilter(this);

    connect(FClose, &QToolButton::clicked, this, &TGridSearchBar::Closed);
    // textChanged also fires for changes made by code, so SetText emits TextEdited too whenever
    // the text really differs.
    connect(FEdit, &QLineEdit::textChanged, this, &TGridSearchBar::TextEdited);
    connect(FNext, &QPushButton::clicked, this, &TGridSearchBar::FindNext);
    connect(FPrevious, &QPushButton::clicked, this, &TGridSearchBar::FindPrevious);
    connect(FHighlight, &QCheckBox::toggled, this, &TGridSearchBar::OptionsChanged);
    connect(FMatchCase, &QCheckBox::toggled, this, &TGridSearchBar::OptionsChanged);
}

QString TGridSearchBar::Text() const
{
    return FEdit->text();
}

void TGridSearchBar::SetText(const QString& text)
{
    FEdit->setText(text);
}

bool TGridSearchBar::Highlight() const
{
    return FHighlight->isChecked();
}

bool TGridSearchBar::MatchCase() const
{
    return FMatchCase->isChecked();
}

void TGridSearchBar::SetFound(bool found)
{
    // FFound starts as true, which matches the untouched background, so a first SetFound(true)
    // changes nothing.
    if (found == FFound) {
        return;
    }
    FFound = found;
    QPalette palette = FEdit->palette();
    // The palette is a copy of the edit's own, so its other colours survive. The normal background
    // comes from the style because the edit's current one may already be the red.
    palette.setColor(QPalette::Base, found ? FEdit->style()->standardPalette().color(QPalette::Base)
                                           : QColor(255, 214, 214));
    FEdit->setPalette(palette);
}

bool TGridSearchBar::Found() const
{
    return FFound;
}

void TGridSearchBar::ApplyLangTexts(const TLangGridTexts& texts)
{
    // An empty entry leaves the control as it is: after a change of language, a text that the new
    // file lacks stays in the previous language.
    SetIfAny(texts.findNext, [this](const QString& t) { FNext->setText(t); });
    SetIfAny(texts.findPrevious, [this](const QString& t) { FPrevious->setText(t); });
    SetIfAny(texts.highlight, [this](const QString& t) { FHighlight->setText(t); });
    SetIfAny(texts.matchCase, [this](const QString& t) { FMatchCase->setText(t); });
    SetIfAny(texts.hintClose, [this](const QString& t) { FClose->setToolTip(t); });
    SetIfAny(texts.hintFindNext, [this](const QString& t) { FNext->setToolTip(t); });
    SetIfAny(texts.hintFindPrevious, [this](const QString& t) { FPrevious->setToolTip(t); });
    SetIfAny(texts.hintHighlight, [this](const QString& t) { FHighlight->setToolTip(t); });
}

bool TGridSearchBar::eventFilter(QObject* watched, QEvent* event)
{
    // The filter runs before the line edit sees the event. Returning true swallows the key, so
    // neither the edit nor a parent window acts on Enter or Esc as well. The cast relies on the
    // type check made first.
    if (watched == FEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Key_Return is the main key and Key_Enter the one on the numeric keypad.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            emit FindNext();
            return true;
        }
        if (key == Qt::Key_Escape) {
            emit Closed();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
