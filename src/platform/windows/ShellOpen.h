#pragma once

// Asks the desktop to open a file with the program associated with it, in a
// normal window. The path is handed over as one argument of its own, never
// through a command interpreter, so no character of it can be read as a
// command. The desktop opener knows one action for every verb. False when the
// opener could not be started.
bool ShellOpenFile(const char* verb, const char* path);
