#pragma once

#include "platform/common/CommandLine.h"
#include "core/memory/DynamicArray.h"

// The shell's options. The argument vector and the switches evaluated when it
// is stored live in platform/common/CommandLine.h; this file splits a command-line
// text into that vector and turns the start-up options into shell values.

// Option names, without the leading dash.
constexpr const char* kOptionDebugBreak = "dbgbreak";
constexpr const char* kOptionScreenFullScreen = "screen-fullscreen";
constexpr const char* kOptionScreenWidth = "screen-width";
constexpr const char* kOptionScreenHeight = "screen-height";
constexpr const char* kOptionScreenQuality = "screen-quality";
constexpr const char* kOptionMonitor = "monitor";
constexpr const char* kOptionDisplay = "display";
constexpr const char* kOptionSuppressPopups = "suppress-popup";
constexpr const char* kOptionNoDialogs = "no-dialogs";
constexpr const char* kOptionSingleInstance = "single-instance";
constexpr const char* kOptionSecondLogFile = "second-logfile";
constexpr const char* kOptionPopupWindow = "popupwindow";
constexpr const char* kOptionWindowMode = "window-mode";
constexpr const char* kWindowModeExclusive = "exclusive";
constexpr const char* kWindowModeBorderless = "borderless";
constexpr const char* kOptionShowConfigDialog = "show-config-dialog";
constexpr const char* kOptionNoLog = "nolog";
constexpr const char* kOptionLogFile = "logfile";
// Read by the main window's creation.
constexpr const char* kOptionInvisible = "invisible";
constexpr const char* kOptionHideWindow = "hidewindow";
constexpr const char* kOptionParentWindow = "parent-win";
constexpr const char* kParentWindowHidden = "hidden";

// The lowest width and height an option may ask for.
constexpr int32_t kMinimumOptionWidth = 300;
constexpr int32_t kMinimumOptionHeight = 200;
// The value of a start-up option that was not given.
constexpr int32_t kOptionNotGiven = -1;

// Splits a command-line text in place (arguments are cut with terminating
// zeros) after the one empty entry 0: white space separates arguments; the
// first one is the program path, whose quotes are removed; a later quoted
// argument keeps a backslash-quote as two characters and loses its closing
// quote; empty arguments are not kept.
void SplitCommandLineText(char* text, DynamicArray<const char*>& arguments);
// Keeps a copy of the text for the life of the process, splits it and stores
// the vector (StoreCommandLine).
void SplitCommandLine(const char* commandLine);
// The program's own arguments: entry 0 empty, then the program path and the rest.
void StoreProgramArguments(int argc, const char* const* argv);

inline bool IsBatchMode()
{
    return GetSwitchFlagA();
}
inline void SetBatchMode(bool value)
{
    SetSwitchFlagA(value);
}
inline bool IsSecondBatchMode()
{
    return GetSwitchFlagB();
}

// The start-up values taken from the options.
struct CommandLineStartupOptions
{
    int32_t screenWidth = kOptionNotGiven;
    int32_t screenHeight = kOptionNotGiven;
    int32_t qualityLevel = kOptionNotGiven;
    int32_t fullScreen = kOptionNotGiven;
    int32_t monitor = kOptionNotGiven;
    int32_t displayIndex = kOptionNotGiven;
    bool suppressDialogs = false;
    bool popupWindowStyle = false;
    // The full-screen style the window-mode option asks for: 0 exclusive,
    // 1 full-screen window, kOptionNotGiven without a valid one.
    int32_t fullScreenStyle = kOptionNotGiven;
};
CommandLineStartupOptions& GetCommandLineStartupOptions();
bool AreDialogsSuppressed();

// Reads the start-up options into the shell and the values above; false only
// when the single-instance option found another running instance.
bool ParseCommandLineOptions();
void ApplyFullScreenModeOption();

// Text read as a decimal integer; anything that is not a number reads 0.
int32_t OptionTextToInt(const String& text);
// Whether the text is a decimal integer whole: an optional sign, then digits only.
bool IsOptionNumber(const String& text);
// A numeric switch's value (OptionTextToInt). A value that is missing or is
// not a number still reads as it does there, and the user is told in one line
// (TellUser) naming the switch and what is used instead.
int32_t ReadNumericOption(const char* name, const char* usedInstead);
