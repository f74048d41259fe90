#include "platform/common/CommandLine.h"

#include "core/log/LogMessage.h"


namespace {

int s_Count = 0;
const char* const* s_Vector = nullptr;
bool s_SwitchFlagA = false;
bool s_SwitchFlagB = false;
bool s_SwitchFlagC = false;

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool IsOption(const char* argument, const char* name)
{
    if (!argument || argument[0] != '-' || !name)
        return false;
    const char* a = argument + 1;
    for (; *a && *name; ++a, ++name)
    {
        if (LowerAscii(*a) != LowerAscii(*name))
            return false;
    }
    return *a == 0 && *name == 0;
}

int FindOption(const char* name)
{
    for (int i = 0; i < s_Count; ++i)
    {
        if (IsOption(s_Vector[i], name))
            return i;
    }
    return -1;
}

bool StartsNextOption(const char* argument)
{
    return argument[0] == '-' && argument[1] != 0;
}

} // namespace

void StoreCommandLine(int count, const char* const* vector)
{
    s_Count = vector ? count : 0;
    s_Vector = vector;
    s_SwitchFlagA = HasCommandLineOption(kOptionNoWindow);
    s_SwitchFlagB = HasCommandLineOption(kOptionNoAudio) || HasCommandLineOption(kOptionMuteAllAudio);
    s_SwitchFlagC = HasCommandLineOption(kOptionNoSplash);
    if (HasCommandLineOption(kOptionLogStackDetails))
    {
        const String word = GetCommandLineOptionValue(kOptionLogStackDetails);
        for (int mode = 0; mode < 3; ++mode)
        {
            if (word.compare(kLogDetailWords[mode]) == 0)
            {
                SetLogDetailMode(mode);
                break;
            }
        }
    }
}

int GetCommandLineCount()
{
    return s_Count;
}

const char* const* GetCommandLineVector()
{
    return s_Vector;
}

bool HasCommandLineOption(const char* name)
{
    return FindOption(name) >= 0;
}

String GetCommandLineOptionValue(const char* name)
{
    const StringArray values = GetCommandLineOptionValues(name);
    return values.empty() ? String() : values.front();
}

StringArray GetCommandLineOptionValues(const char* name)
{
    StringArray values;
    const int option = FindOption(name);
    if (option < 0)
        return values;
    for (int i = option + 1; i < s_Count && s_Vector[i] && !StartsNextOption(s_Vector[i]); ++i)
        values.emplace_back(s_Vector[i]);
    return values;
}

void LogCommandLine()
{
    bool maskNext = false;
    for (int i = 0; i < s_Count; ++i)
    {
        const char* argument = s_Vector[i] ? s_Vector[i] : "";
        LogFormat("%s\n", maskNext ? kSecretPlaceholder : argument);
        // The same comparison as the option look-up: a secret option in any letter case is still found, so its
        // value must be masked too.
        maskNext = IsOption(argument, kSecretOptions[0] + 1) || IsOption(argument, kSecretOptions[1] + 1);
    }
}

bool GetSwitchFlagA()
{
    return s_SwitchFlagA;
}

void SetSwitchFlagA(bool value)
{
    s_SwitchFlagA = value;
}

bool GetSwitchFlagB()
{
    return s_SwitchFlagB;
}

bool GetSwitchFlagC()
{
    return s_SwitchFlagC;
}

bool IsInteractiveRun()
{
    return !s_SwitchFlagA && !s_SwitchFlagC;
}
