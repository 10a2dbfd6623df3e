// The terminal side of zenta-cli: lines and secrets read from the user.
#pragma once

#include <optional>
#include <string>

class TSecureText;

// A secret typed at the terminal (/dev/tty) after the prompt, without echo; echo and the terminal's
// settings come back on every path, also when the user presses Ctrl+C. Empty when there is no terminal;
// an empty secret at the end of input (Ctrl+D).
// Throws std::runtime_error for a line longer than the buffer (1023 bytes).
[[nodiscard]] std::optional<TSecureText> CliAskSecret(const char* prompt);

// One line of standard input into a wiping buffer, without its line end; empty at the end of input.
// Throws std::runtime_error for a line longer than the buffer.
[[nodiscard]] std::optional<TSecureText> CliReadSecretLine();

// One line of standard input without its line end; empty at the end of input. Standard input is read
// without a buffer, so that the readers of this unit can take turns.
[[nodiscard]] std::optional<std::string> CliReadLine();

// True when standard input is a terminal.
[[nodiscard]] bool CliStdinIsTerminal();
