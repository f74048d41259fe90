#include "app/FatalError.h"

#include "app/LogOutput.h"
#include "app/CommandLineOptions.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "core/text/UnicodeConversion.h"
#include "platform/display/DisplayConfig.h"
#include "platform/windows/DialogPresenter.h"
#include "platform/windows/ProcessServices.h"
#include "platform/windows/SystemServices.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

constexpr MemoryCategory kFatalErrorCategory = MemoryCategory(65);
constexpr MemoryCategory kLoggedOnceCategory = MemoryCategory(7);

char* s_Text = nullptr;
size_t s_Length = 0;
const char* s_Message = nullptr;
FatalExitFunction s_ExitFunction = nullptr;
std::set<std::string>* s_LoggedOnce = nullptr;

bool Append(const char* text, size_t length)
{
    char* grown = static_cast<char*>(
        ReallocateTagged(s_Text, uint32_t(s_Length + length + 1), 16, kFatalErrorCategory, 0, "", 0));
    if (!grown)
        return false;
    std::memcpy(grown + s_Length, text, length);
    s_Length += length;
    grown[s_Length] = '\0';
    s_Text = grown;
    return true;
}

// A text cut by the formatter can end inside a UTF-8 sequence, which the
// conversion for the dialog would reject whole: drop the partial sequence.
void TrimPartialCharacter(char* text, size_t length)
{
    size_t start = length;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80 && length - start < 3)
        --start;
    if (start == 0)
        return;
    const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    size_t expected = 1;
    if ((lead & 0xE0) == 0xC0)
        expected = 2;
    else if ((lead & 0xF0) == 0xE0)
        expected = 3;
    else if ((lead & 0xF8) == 0xF0)
        expected = 4;
    if (lead >= 0x80 && length - (start - 1) < expected)
        text[start - 1] = '\0';
}

void ShowFatalDisplay(const char* message)
{
    if (AreDialogsSuppressed())
        return;
    s_Message = message;
    DialogPresenter& presenter = GetDialogPresenter();
    if (s_Text && s_Length > 0)
        presenter.RunModalDialog(kFatalErrorDialogTemplate, FatalErrorDialogProc);
    else
        presenter.ShowMessageBox(kFatalErrorCaption, message ? message : "", kMessageBoxErrorStyle);
}

void SetUtf8Text(DialogSurface& dialog, int control, const char* text)
{
    Utf16Array units(MemoryCategory::Temporary);
    if (text && !Utf8ToUtf16Array(text, uint32_t(std::strlen(text)), units))
        units.ResizeUninitialized(0);
    dialog.SetItemText(control, units.data(), units.size());
    units.Free();
}

} // namespace

void AppendFatalErrorText(const char* format, ...)
{
    char buffer[kFatalErrorBufferSize] = {};
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written >= int(sizeof buffer))
        TrimPartialCharacter(buffer, sizeof buffer - 1);
    LogFormat("%s\n", buffer);
    if (s_Length > 0)
        Append(kFatalErrorSeparator, sizeof kFatalErrorSeparator - 1);
    Append(buffer, std::strlen(buffer));
}

const char* GetFatalErrorText()
{
    return s_Text ? s_Text : "";
}

void FreeFatalErrorText()
{
    FreeTagged(s_Text, kFatalErrorCategory);
    s_Text = nullptr;
    s_Length = 0;
}

void ShowFatalErrorAndExit(const char* message)
{
    // The fatal line is in the log only once the log is flushed and closed;
    // closing it first also gives the standard streams back, so that the
    // report reaches the terminal rather than the log file.
    std::fflush(nullptr);
    CloseLog();
    // The report is read on the desktop, and the process ends without the
    // quit that would have switched a full-screen display back.
    RestoreDisplayModes();
    ShowFatalDisplay(message);
    std::fflush(nullptr);
    if (s_ExitFunction)
        s_ExitFunction(1);
    ExitProcessNow(1);
}

void ShowErrorMessage(const char* message)
{
    ShowFatalDisplay(message);
}

bool FatalErrorDialogProc(DialogSurface& dialog, uint32_t message, uintptr_t wParam, intptr_t)
{
    if (message == kDialogMessageInit)
    {
        CenterDialogOnOwner(dialog);
        dialog.SetItemIcon(kFatalErrorIconControl, kSystemErrorIcon);
        SetUtf8Text(dialog, kFatalErrorMessageControl, s_Message);
        SetUtf8Text(dialog, kFatalErrorTextControl, s_Text);
        return true;
    }
    if (message == kDialogMessageCommand)
    {
        const int command = int(wParam & 0xFFFF);
        if (command == kDialogResultOk || command == kDialogResultCancel)
        {
            dialog.End(command);
            return true;
        }
    }
    return false;
}

void SetFatalExitFunctionForTesting(FatalExitFunction function)
{
    s_ExitFunction = function;
}

void LogMessageOnce(const String& message, uint32_t mode, const SceneObject* context)
{
    if (s_LoggedOnce && !s_LoggedOnce->insert(std::string(message.c_str(), message.size())).second)
        return;
    LogMessage(message.c_str(), 0, "", 0, mode, context);
}

void CreateLoggedOnceSet()
{
    if (!s_LoggedOnce)
        s_LoggedOnce = NewTagged<std::set<std::string>>(kLoggedOnceCategory);
}

void ClearLoggedOnceSet()
{
    if (s_LoggedOnce)
        s_LoggedOnce->clear();
}

void DestroyLoggedOnceSet()
{
    DeleteTagged(s_LoggedOnce, kLoggedOnceCategory);
    s_LoggedOnce = nullptr;
}

void LogSystemErrorCallback(uintptr_t context, int code, uintptr_t extra)
{
    String text = GetSystemErrorText(code);
    const size_t stop = text.find('.');
    if (stop != String::npos)
        text.resize(stop + 1);
    LogFormat("Context 0x%llx: %s (0x%llx)\n", (unsigned long long)context, text.c_str(),
              (unsigned long long)extra);
}

void LogTextCallback(const char* text)
{
    LogFormat("%s\n", text ? text : "");
}
