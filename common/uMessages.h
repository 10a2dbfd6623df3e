// Message boxes of the program: information, error, warning, question and the error report.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QString>

class QMessageBox;

enum class TMsgKind : std::uint8_t
{
    mkInfo,
    mkError,
    mkErrorReport,
    mkWarning,
    mkQuestion,
};

enum class TMsgButton : std::uint8_t
{
    mbOK,
    mbYes,
    mbNo,
    mbCancel,
};

// One box as it is shown: caption, full text (an error report with its "Funktion: " line) and buttons.
struct TMsgBoxCall
{
    TMsgKind kind = TMsgKind::mkInfo;
    QString caption;
    QString text;
    bool withCancel = false; // question boxes only
    int helpContext = 0;
};

// The program's display name, the caption of every box.
[[nodiscard]] QString GetProgramName();

void MsgInfoBox(const QString& text, int helpContext = 0);
void MsgErrorBox(const QString& text, int helpContext = 0);
void MsgWarningBox(const QString& text, int helpContext = 0);
// Shows "Funktion: " + routine + CR LF + text; the text alone when the routine name is empty.
void MsgErrorReport(const QString& routine, const QString& text, int helpContext = 0);
// Yes and No, plus Cancel with withCancel; returns the button that closed the box.
[[nodiscard]] TMsgButton MsgQuestionBox(const QString& text, bool withCancel = false, int helpContext = 0);

// Text of an error report as MsgErrorReport shows it.
[[nodiscard]] QString MsgErrorReportText(const QString& routine, const QString& text);

// Builds the box of a call without showing it (used by the boxes themselves and by screenshots).
[[nodiscard]] std::unique_ptr<QMessageBox> MsgBuildBox(const TMsgBoxCall& call);

// Replaces showing: every box goes to the hook, which answers it. Tests install one; an empty function
// restores the real boxes. Called on the user-interface thread only.
using TMsgHook = std::function<TMsgButton(const TMsgBoxCall&)>;
void MsgSetHook(TMsgHook hook);

// Opens the program's help at a context; called when the Help button of a box with a context is pressed.
using TMsgHelpHandler = std::function<void(int helpContext)>;
void MsgSetHelpHandler(TMsgHelpHandler handler);
