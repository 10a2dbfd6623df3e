// Message boxes of the program: information, error, warning, question and the error report.
#include "common/uMessages.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

// Turns a call description into a modal message box and the pressed button into an answer. The
// routines for the single kinds fill a TMsgBoxCall and pass it to Show, which asks an installed
// hook first and otherwise runs the box from MsgBuildBox until a button other than Help closes it.
// The hook and the help handler are shared by the whole program and live in function-local
// statics, so they exist from first use and can be set before any box is shown.
TMsgHook& Hook()
{
    static TMsgHook hook;
    return hook;
}

TMsgHelpHandler& HelpHandler()
{
    static TMsgHelpHandler handler;
    return handler;
}

// An error report shares the icon of an error; the two differ in their text.
QMessageBox::Icon IconOf(TMsgKind kind)
{
    switch (kind) {
    case TMsgKind::mkInfo:
        return QMessageBox::Information;
    case TMsgKind::mkError:
    case TMsgKind::mkErrorReport:
        return QMessageBox::Critical;
    case TMsgKind::mkWarning:
        return QMessageBox::Warning;
    case TMsgKind::mkQuestion:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

TMsgButton Show(const TMsgBoxCall& call)
{
    // The hook gets the call before any QMessageBox exists, so the text it sees still has its CR
    // LF line ends.
    if (Hook()) {
        return Hook()(call);
    }
    // exec runs a nested event loop in which this window may be destroyed; the QPointer then turns
    // null and the reactivation below is skipped.
    QPointer<QWidget> active = QApplication::activeWindow();
    std::unique_ptr<QMessageBox> box = MsgBuildBox(call);
    box->setWindowModality(Qt::ApplicationModal);
    for (;;) {
        box->exec();
        // Without a clicked button this yields NoButton, which ends in the default case below.
        const QMessageBox::StandardButton pressed = box->standardButton(box->clickedButton());
        if (pressed == QMessageBox::Help) {
            // With no handler installed, pressing Help just shows the same box again.
            if (HelpHandler()) {
                HelpHandler()(call.helpContext);
            }
            continue; // Help leaves the box open
        }
        box.reset();
        if (active != nullptr) {
            active->activateWindow();
        }
        switch (pressed) {
        case QMessageBox::Yes:
            return TMsgButton::mbYes;
        case QMessageBox::No:
            return TMsgButton::mbNo;
        case QMessageBox::Cancel:
            return TMsgButton::mbCancel;
        default:
            // Escape or the close button of a question box counts as its last button.
            if (call.kind == TMsgKind::mkQuestion) {
                return call.withCancel ? TMsgButton::mbCancel : TMsgButton::mbNo;
            }
            return TMsgButton::mbOK;
        }
    }
}

void ShowSimple(TMsgKind kind, const QString& text, int helpContext)
{
    TMsgBoxCall call;
    call.kind = kind;
    call.caption = GetProgramName();
    call.text = text;
    call.helpContext = helpContext;
    Show(call);
}

} // namespace

QString GetProgramName()
{
    return QStringLiteral("ZENTA Secret Locker");
}

std::unique_ptr<QMessageBox> MsgBuildBox(const TMsgBoxCall& call)
{
    auto box = std::make_unique<QMessageBox>();
    box->setIcon(IconOf(call.kind));
    box->setWindowTitle(call.caption);
    // With Qt's automatic format a text that looks like markup would be rendered as such; plain
    // text shows its characters as they are.
    box->setTextFormat(Qt::PlainText);
    QString shown = call.text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box->setText(shown);
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (call.kind == TMsgKind::mkQuestion) {
        buttons = QMessageBox::Yes | QMessageBox::No;
        if (call.withCancel) {
            buttons |= QMessageBox::Cancel;
        }
    }
    // Context 0 stands for no help topic, so such a box has no Help button.
    if (call.helpContext != 0) {
        buttons |= QMessageBox::Help;
    }
    box->setStandardButtons(buttons);
    // Pressing Enter right away therefore answers a question with Yes, also when Cancel is
    // offered.
    box->setDefaultButton(call.kind == TMsgKind::mkQuestion ? QMessageBox::Yes : QMessageBox::Ok);
    return box;
}

QString MsgErrorReportText(const QString& routine, const QString& text)
{
    if (routine.isEmpty()) {
        return text;
    }
    return QStringLiteral("Funktion: ") + routine + QStringLiteral("\r\n") + text;
}

void MsgInfoBox(const QString& text, int helpContext)
{
    ShowSimple(TMsgKind::mkInfo, text, helpContext);
}

void MsgErrorBox(const QString& text, int helpContext)
{
    ShowSimple(TMsgKind::mkError, text, helpContext);
}

void MsgWarningBox(const QString& text, int helpContext)
{
    ShowSimple(TMsgKind::mkWarning, text, helpContext);
}

void MsgErrorReport(const QString& routine, const QString& text, int helpContext)
{
    ShowSimple(TMsgKind::mkErrorReport, MsgErrorReportText(routine, text), helpContext);
}

TMsgButton MsgQuestionBox(const QString& text, bool withCancel, int helpContext)
{
    TMsgBoxCall call;
    call.kind = TMsgKind::mkQuestion;
    call.caption = GetProgramName();
    call.text = text;
    call.withCancel = withCancel;
    call.helpContext = helpContext;
    return Show(call);
}

void MsgSetHook(TMsgHook hook)
{
    Hook() = std::move(hook);
}

void MsgSetHelpHandler(TMsgHelpHandler handler)
{
    HelpHandler() = std::move(handler);
}
