#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"

// The program's arguments (UTF-8), stored once at start-up, and the switches
// evaluated from them then. Options are words after a dash; their values are
// the arguments that follow up to the next option.

// Switches read once by StoreCommandLine.
constexpr const char* kOptionNoWindow = "no-window";          // switch A
constexpr const char* kOptionNoAudio = "no-audio";            // switch B
constexpr const char* kOptionMuteAllAudio = "mute-all-audio"; // switch B as well
constexpr const char* kOptionNoSplash = "no-splash";          // switch C
// Its value selects the log detail of every log class.
constexpr const char* kOptionLogStackDetails = "log-stack-details";
constexpr const char* kLogDetailWords[3] = {"none", "scriptonly", "full"};
// The values after these two are never written to the log.
constexpr const char* kSecretOptions[2] = {"-password", "-auth-token"};
constexpr const char* kSecretPlaceholder = "********";

// Keeps the vector (it must outlive every later query; the program's own
// arguments do), then evaluates the switches.
void StoreCommandLine(int count, const char* const* vector);
int GetCommandLineCount();
const char* const* GetCommandLineVector();

// Whether "-" + name is among the arguments, ASCII case ignored.
bool HasCommandLineOption(const char* name);
// The first value of the option's first occurrence; empty without one.
String GetCommandLineOptionValue(const char* name);
// Every argument after the option's first occurrence up to the next one that
// starts with '-' and has more characters (a lone "-" is a value).
StringArray GetCommandLineOptionValues(const char* name);

// Every argument on a line of its own in the log file, secrets masked.
void LogCommandLine();

bool GetSwitchFlagA();
void SetSwitchFlagA(bool value);
bool GetSwitchFlagB();
bool GetSwitchFlagC();
// A run that someone watches: neither the batch switch (A) nor the
// no-interaction switch (C) was given.
bool IsInteractiveRun();
