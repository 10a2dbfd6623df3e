// The password generator window.
#include "ui/dialogs/frmKey.h"

#include <exception>

#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>

#include "common/commonFunc.h"
#include "common/commonLang.h"
#include "common/uMessages.h"
#include "common/uPlatform.h"
#include "common/uWindowRegistry.h"
#include "ui_frmKey.h"

// Generates a password from a length slider and four character classes and copies it to the
// clipboard. The widgets and actions come from the form's Ui class; the constructor connects them
// so that changes to the boxes, the slider or the text end in _UpdateActions, which decides
// whether Create and Copy are available. An event filter on the password field sends the copy key
// to the same action as the Copy button. The window is also registered as "fKey" with a factory
// that builds it from a context.
TfKey::TfKey(const QString& sLang, const QString& sLangFile, QWidget* parent)
    : QDialog(parent), FUi(std::make_unique<Ui::TfKey>()), sLangFile(sLangFile)
{
    FUi->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // A shortcut works only if its action belongs to a widget, so the actions are added to the
    // dialog itself.
    addActions({FUi->actKeyCreate, FUi->actKeyCopy, FUi->actKeyCancel});
    LangBindAction(*FUi->sbbtnCreate, *FUi->actKeyCreate);
    LangBindAction(*FUi->sbbtnCopy, *FUi->actKeyCopy);
    LangBindAction(*FUi->sbbtnCancel, *FUi->actKeyCancel);

    connect(FUi->actKeyCreate, &QAction::triggered, this, &TfKey::actKeyCreateExecute);
    connect(FUi->actKeyCopy, &QAction::triggered, this, &TfKey::actKeyCopyExecute);
    connect(FUi->actKeyCancel, &QAction::triggered, this, &QDialog::reject);
    for (QCheckBox* box : {FUi->sckbSpecialSigns, FUi->sckbDigits, FUi->sckbLowerCase, FUi->sckbUpperCase}) {
        connect(box, &QCheckBox::toggled, this, &TfKey::_UpdateActions);
    }
    connect(FUi->strbLength, &QSlider::valueChanged, this, &TfKey::_UpdateLength);
    connect(FUi->sedtKey, &QLineEdit::textChanged, this, &TfKey::_UpdateActions);
    // Ctrl+C copies the whole password, also while the edit has the focus.
    FUi->sedtKey->installEventFilter(this);

    if (!sLangFile.isEmpty() && QFileInfo(sLangFile).isFile()) {
        LangApplyToForm(this, sLangFile, false);
        const QString program = sLang == QStringLiteral("DE") ? QStringLiteral("ZENTA Geheimfach - ")
                                                              : QStringLiteral("ZENTA Secret Locker - ");
        setWindowTitle(program + LangGetMessage(QStringLiteral("MsgCreateNewPW"), sLangFile));
        // Writes the length with its translated unit. Without a language file the label keeps the
        // form's text until the slider moves.
        _UpdateLength();
    }
    _UpdateActions();
    // Comes last because translated texts can change the size the layout asks for.
    setFixedSize(sizeHint());
}

TfKey::~TfKey() = default;

void TfKey::actKeyCreateExecute()
{
    try {
        // The values are matched by position: digits, special signs, upper case, lower case. This
        // differs from the order used elsewhere in the class, so check it against TKeyCharClasses
        // before changing either.
        const TKeyCharClasses classes{FUi->sckbDigits->isChecked(), FUi->sckbSpecialSigns->isChecked(),
                                      FUi->sckbUpperCase->isChecked(), FUi->sckbLowerCase->isChecked()};
        // setText fires textChanged, which enables Copy through _UpdateActions. If the generator
        // throws, the previous password stays in the field.
        FUi->sedtKey->setText(cf_GeneratePassword(FUi->strbLength->value(), classes));
    } catch (const std::exception& e) {
        MsgErrorReport(QStringLiteral("fKey.actKeyCreateExecute"),
                       LangGetMessage(QStringLiteral("MsgErrorGeneral"), sLangFile) + QStringLiteral("\r\n") +
                           QString::fromUtf8(e.what()));
    }
}

void TfKey::actKeyCopyExecute()
{
    // The whole text, edited or not, and no selection left behind.
    PlatSetClipboardSecret(FUi->sedtKey->text());
    FUi->sedtKey->deselect();
}

void TfKey::_UpdateLength()
{
    FUi->slblLength->setText(QString::number(FUi->strbLength->value()) + QStringLiteral(" ") +
                             LangGetMessage(QStringLiteral("MsgKeyChars"), sLangFile));
    _UpdateActions();
}

// Create needs at least one ticked class, since otherwise there are no characters to draw from.
// Copy needs text that is more than blanks.
void TfKey::_UpdateActions()
{
    FUi->actKeyCreate->setEnabled(FUi->sckbSpecialSigns->isChecked() || FUi->sckbDigits->isChecked() ||
                                  FUi->sckbLowerCase->isChecked() || FUi->sckbUpperCase->isChecked());
    FUi->actKeyCopy->setEnabled(!FUi->sedtKey->text().trimmed().isEmpty());
}

bool TfKey::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FUi->sedtKey && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        if (FUi->actKeyCopy->isEnabled()) {
            FUi->actKeyCopy->trigger();
        }
        // The key counts as handled even when Copy is disabled, so the field's own copying of just
        // the selection does not run.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

ZENTA_REGISTER_WINDOW("fKey", [](const TWindowContext& c) -> std::unique_ptr<QWidget> {
    // No parent is passed, so the returned unique_ptr is the window's only owner.
    return std::make_unique<TfKey>(c.sLang, c.sLangFile);
})
