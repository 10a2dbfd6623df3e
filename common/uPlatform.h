// The few operating-system services the application calls directly: program folder, clipboard, shell
// open and the millisecond tick count.
#pragma once

#include <cstdint>

#include <QString>

class QWidget;

// Folder of the running program file with a trailing separator.
[[nodiscard]] QString PlatProgramFolder();
// Replaces the program folder for the rest of the run (tests and the screenshot tool); empty restores it.
void PlatSetProgramFolder(const QString& folder);

// Puts plain text into the clipboard (the selection buffer is left alone).
void PlatSetClipboardText(const QString& text);
// Puts a secret on the clipboard, marked so that clipboard managers keep no history of it.
void PlatSetClipboardSecret(const QString& text);
[[nodiscard]] QString PlatClipboardText();

// Opens an internet address, a mail address or a document with the desktop's default handler. A text
// without a scheme is a local path. Returns false when nothing could be started.
[[nodiscard]] bool PlatShellOpen(const QString& target);

// Milliseconds since an arbitrary start; never goes backwards.
[[nodiscard]] std::uint64_t PlatTickCount();

// Moves a top-level window to the middle of the screen it is on.
void PlatCenterOnScreen(QWidget& window);
