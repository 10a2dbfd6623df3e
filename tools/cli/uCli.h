// zenta-cli: a user's entries from a terminal (listing, search, show, clipboard, add, generator, CSV and
// KeePass XML import, CSV export).
#pragma once

// Exit codes of zenta-cli.
inline constexpr int kCliExitOK = 0;
inline constexpr int kCliExitFailure = 1; // the command failed (file, vault, entry not found, bad import)
inline constexpr int kCliExitUsage = 2;   // wrong arguments
inline constexpr int kCliExitLogin = 3;   // unknown user or wrong master password

// Runs the program: parses the arguments, makes the application object the command needs, checks the
// master password and runs the command. Messages go to standard error, results to standard output.
int CliMain(int argc, char** argv);
