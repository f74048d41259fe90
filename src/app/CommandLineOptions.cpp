/*
 * Splits the command line into arguments and turns recognised switches into startup settings held
 * in one static object. The splitter works in place on a private copy of the text, and the
 * argument list holds pointers into that copy, so the two must be replaced together. Entry 0 of
 * the list is an empty string, which puts the program path at index 1. Parsing looks switches up
 * by name, tells the user about numbers it cannot read, and reports through its result whether the
 * run may go on as the single instance.
 */
#include "app/CommandLineOptions.h"

#include "app/LogOutput.h"
#include "app/ShellServices.h"
#include "app/SingleInstanceGuard.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "platform/windows/ProcessServices.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr MemoryCategory kCommandLineCategory = MemoryCategory(66);

// The stored text and vector outlive every query: they are never freed.
char* s_Text = nullptr;
DynamicArray<const char*>* s_Arguments = nullptr;

bool IsCommandLineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

DynamicArray<const char*>& StoredArguments()
{
    if (!s_Arguments)
    {
        s_Arguments = NewTagged<DynamicArray<const char*>>(kCommandLineCategory, kCommandLineCategory);
    }
    return *s_Arguments;
}

char* CopyText(const char* text)
{
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(AllocateTagged(uint32_t(length + 1), kCommandLineCategory, 1, __FILE__,
                                                   __LINE__));
    std::memcpy(copy, text, length + 1);
    return copy;
}

} // namespace

// The text must be writable and must outlive the list: separators are overwritten with terminators
// and the entries point straight into it. A null text leaves just the empty entry 0.
void SplitCommandLineText(char* text, DynamicArray<const char*>& arguments)
{
    static const char kEmpty[] = "";
    arguments.ResizeUninitialized(0);
    arguments.PushBack(kEmpty);
    if (!text)
        return;
    char* p = text;
    for (;;)
    {
        while (*p && IsCommandLineSpace(*p))
            ++p;
        if (!*p)
            break;
        bool quoted = *p == '"';
        if (quoted)
            ++p;
        // Only the empty entry 0 is present until the program path is stored. Empty arguments are
        // not stored, so after a leading pair of quotes the next argument still counts as the
        // program path.
        const bool first = arguments.size() == 1;
        char* start = p;
        bool afterQuote = false;
        while (*p)
        {
            const char c = *p;
            // Inside quotes a space ends the argument only directly after a quote: "a b" c gives a
            // b and then c.
            if (IsCommandLineSpace(c) && (!quoted || afterQuote))
                break;
            // An escaped quote is stepped over whole so that it cannot close the argument; the
            // backslash stays in the result. In the program path a backslash is an ordinary
            // character, so "C:\dir\" still ends at its last quote.
            if (quoted && !first && c == '\\' && p[1] == '"')
            {
                p += 2;
                afterQuote = false;
                continue;
            }
            if (quoted && first && c == '"')
            {
                // The program path's closing quote goes; the path may go on unquoted.
                std::memmove(p, p + 1, std::strlen(p + 1) + 1);
                quoted = false;
                afterQuote = false;
                continue;
            }
            afterQuote = c == '"';
            ++p;
        }
        char* end = p;
        // Must be read before the terminator is written: end can equal p, and the zero would then
        // pass for the end of the text and drop the remaining arguments.
        const bool atEnd = *p == 0;
        // A closing quote is not part of the argument; an argument cut off at
        // the end of the text without one keeps its last character.
        if (quoted && end > start && end[-1] == '"')
            --end;
        const bool empty = end == start;
        *end = 0;
        if (!atEnd)
            ++p;
        if (!empty)
            arguments.PushBack(start);
        if (atEnd)
            break;
    }
}

void SplitCommandLine(const char* commandLine)
{
    char* previous = s_Text;
    // The copy is made before the earlier text is freed, so commandLine may point into that
    // earlier text.
    s_Text = CopyText(commandLine ? commandLine : "");
    DynamicArray<const char*>& arguments = StoredArguments();
    SplitCommandLineText(s_Text, arguments);
    StoreCommandLine(int(arguments.size()), arguments.data());
    // Nothing points into the text of an earlier line any more.
    FreeTagged(previous, kCommandLineCategory);
}

void StoreProgramArguments(int argc, const char* const* argv)
{
    // Unlike the splitter this copies no text: the argv strings must outlive the list. Null
    // entries are skipped, which moves later arguments down by one.
    DynamicArray<const char*>& arguments = StoredArguments();
    arguments.ResizeUninitialized(0);
    arguments.PushBack("");
    for (int i = 0; argv && i < argc; ++i)
    {
        if (argv[i])
            arguments.PushBack(argv[i]);
    }
    StoreCommandLine(int(arguments.size()), arguments.data());
}

CommandLineStartupOptions& GetCommandLineStartupOptions()
{
    static CommandLineStartupOptions options;
    return options;
}

bool AreDialogsSuppressed()
{
    return GetCommandLineStartupOptions().suppressDialogs;
}

int32_t OptionTextToInt(const String& text)
{
    // Text without leading digits gives 0. A long has 32 bits on Windows, so strtol clamps
    // oversized numbers to the int32_t range.
    return int32_t(std::strtol(text.c_str(), nullptr, 10));
}

// Accepts one optional sign followed by digits up to the end: +5 and -5 pass, while an empty text,
// a lone sign, 5x and a leading space do not.
bool IsOptionNumber(const String& text)
{
    const char* p = text.c_str();
    if (*p == '+' || *p == '-')
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    while (*p >= '0' && *p <= '9')
        ++p;
    return *p == 0;
}

// The result is whatever strtol makes of the text: 0 for a missing value, 640 for 640px.
// usedInstead merely completes the message, so the caller has to apply that fallback itself and
// keep it in step with the wording.
int32_t ReadNumericOption(const char* name, const char* usedInstead)
{
    const String value = GetCommandLineOptionValue(name);
    if (value.empty())
        TellUser(FormatString("-%s has no value: %s.", name, usedInstead).c_str());
    else if (!IsOptionNumber(value))
    {
        // Digits before the first stray character still count (640px reads 640).
        char* end = nullptr;
        const long leading = std::strtol(value.c_str(), &end, 10);
        // strtol leaves end at the start of the text when it converted nothing, which tells abc
        // from a real 0.
        if (end != value.c_str())
            TellUser(FormatString("-%s %s is not a number: it reads as %ld.", name, value.c_str(), leading).c_str());
        else
            TellUser(FormatString("-%s %s is not a number: %s.", name, value.c_str(), usedInstead).c_str());
    }
    return OptionTextToInt(value);
}

bool ParseCommandLineOptions()
{
    CommandLineStartupOptions& options = GetCommandLineStartupOptions();
    if (HasCommandLineOption(kOptionDebugBreak))
        BreakIntoDebugger();
    if (IsBatchMode())
        GetShellState().windowless = true;

    // A value that does not read as a number reads 0, and the user hears
    // what the run does instead.
    if (HasCommandLineOption(kOptionScreenFullScreen))
        options.fullScreen = ReadNumericOption(kOptionScreenFullScreen, "0 (a window) is used");
    const int32_t width = HasCommandLineOption(kOptionScreenWidth)
                              ? ReadNumericOption(kOptionScreenWidth, "the saved or the project's width is used")
                              : 0;
    if (width >= kMinimumOptionWidth)
        options.screenWidth = width;
    else if (IsOptionNumber(GetCommandLineOptionValue(kOptionScreenWidth)))
        TellUser(FormatString("-%s %d is below the smallest width, %d: the saved or the project's width is used.",
                              kOptionScreenWidth, width, kMinimumOptionWidth)
                     .c_str());
    const int32_t height = HasCommandLineOption(kOptionScreenHeight)
                               ? ReadNumericOption(kOptionScreenHeight, "the saved or the project's height is used")
                               : 0;
    if (height >= kMinimumOptionHeight)
        options.screenHeight = height;
    else if (IsOptionNumber(GetCommandLineOptionValue(kOptionScreenHeight)))
        TellUser(FormatString("-%s %d is below the smallest height, %d: the saved or the project's height is used.",
                              kOptionScreenHeight, height, kMinimumOptionHeight)
                     .c_str());
    const int32_t quality =
        HasCommandLineOption(kOptionScreenQuality)
            ? ReadNumericOption(kOptionScreenQuality, "the saved or the project's quality level is used")
            : 0;
    // 0 also stands for an absent switch, so zero and negative levels leave the setting untouched.
    if (quality > 0)
        options.qualityLevel = quality;
    if (HasCommandLineOption(kOptionMonitor))
        options.monitor = ReadNumericOption(kOptionMonitor, "monitor 0 is used");
    if (HasCommandLineOption(kOptionDisplay))
        options.displayIndex =
            ReadNumericOption(kOptionDisplay, "the display is chosen as without the switch") - 1;
    if (GetStartupHooks().parseGraphicsDeviceOptions)
        GetStartupHooks().parseGraphicsDeviceOptions();

    if (HasCommandLineOption(kOptionSuppressPopups) || HasCommandLineOption(kOptionNoDialogs))
        options.suppressDialogs = true;

    // The answer is held back until the end, so the log file and popup switches still take effect
    // when another instance is found. Without the single-instance switch nothing is looked for and
    // the result is true.
    bool otherInstance = false;
    if (HasCommandLineOption(kOptionSingleInstance))
        otherInstance = GetSingleInstanceGuard().FindOtherInstance();

    if (HasCommandLineOption(kOptionSecondLogFile))
    {
        const String path = GetCommandLineOptionValue(kOptionSecondLogFile);
        // Mode w empties an existing file. A missing path or a failed open is passed over
        // silently; an opened stream is handed to the listener and not closed here.
        if (FILE* stream = path.empty() ? nullptr : std::fopen(path.c_str(), "w"))
            AddLogFileListener(stream);
    }
    if (HasCommandLineOption(kOptionPopupWindow))
        options.popupWindowStyle = true;
    return !otherInstance;
}

void ApplyFullScreenModeOption()
{
    if (!HasCommandLineOption(kOptionWindowMode))
        return;
    const String mode = GetCommandLineOptionValue(kOptionWindowMode);
    // A mode that matches neither name leaves fullScreenStyle as it was, without a message.
    if (mode.compare(kWindowModeExclusive) == 0)
        GetCommandLineStartupOptions().fullScreenStyle = 0;
    else if (mode.compare(kWindowModeBorderless) == 0)
        GetCommandLineStartupOptions().fullScreenStyle = 1;
}
