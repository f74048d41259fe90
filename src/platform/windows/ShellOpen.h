#pragma once

#include <cstdint>

// Asks the desktop to open a file with the program associated with it, in a
// normal window. The path is handed over as one argument of its own, never
// through a command interpreter, so no character of it can be read as a
// command. The desktop opener knows one action for every verb. False when the
// opener could not be started.
bool ShellOpenFile(const char* verb, const char* path);

// Results of ShellOpenUrl: above 32 when the opener was started.
constexpr int32_t kShellOpenStarted = 33;
constexpr int32_t kShellOpenNotStarted = 2;
constexpr int32_t kShellOpenRefused = 31;

// Opens a web address with the desktop's opener, the address as its one
// argument. Text that is no absolute URL (scheme ":" rest, no control
// characters or spaces), or that begins with "-" and so would read as an
// option of the opener, is refused.
int32_t ShellOpenUrl(const char* url);
bool IsOpenableUrl(const char* url);

// Starts the program with one argument; tests put a recorder in its place.
using ShellLauncher = bool (*)(const char* program, const char* argument);
void SetShellLauncher(ShellLauncher launcher);
