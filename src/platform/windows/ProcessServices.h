#pragma once

#include <cstdint>

// The process as the program entry sees it: optional entries of libraries
// already in the process, the environment, debugger breaks and the final exit.

// A parameterless function exported by a library already loaded into the
// process; null when none has that name.
using ParameterlessFunction = void (*)();
ParameterlessFunction FindLoadedFunction(const char* name);

// The value of an environment variable; null when it is not set.
const char* GetEnvironmentText(const char* name);

// Stops in the debugger when one is attached; without one nothing happens
// (a bare trap would end the process).
void BreakIntoDebugger();
bool IsDebuggerAttached();

// Ends the process at once with the exit code: no static destructors and no
// exit handlers run, since other threads may still be using what they free.
[[noreturn]] void ExitProcessNow(int code);

// Whether standard input is a terminal someone can answer on.
bool IsStandardInputTerminal();
// Waits for a line on standard input (the answer itself is not kept).
void WaitForInputLine();
