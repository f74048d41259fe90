#pragma once

#include "core/containers/String.h"

#include <cstdint>

class SceneObject;
class DialogSurface;

// Formats a start-up error into a 2048-byte buffer (cut to fit at a character
// boundary, always terminated), logs it as one line and appends it to the
// collected error text that is shown before the process exits.
void AppendFatalErrorText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Every collected message, joined by the separator; empty when none.
const char* GetFatalErrorText();
void FreeFatalErrorText();

constexpr int kFatalErrorBufferSize = 2048;
constexpr char kFatalErrorSeparator[] = "\n\n";
constexpr char kFatalErrorCaption[] = "Gannet Player";
// The error-list dialog and its controls.
constexpr int kFatalErrorDialogTemplate = 105;
constexpr int kFatalErrorMessageControl = 1011;
constexpr int kFatalErrorTextControl = 1014;
constexpr int kFatalErrorIconControl = 1015;

// Shows the collected text in the error-list dialog (or, with none collected,
// the message in a message box with the error icon), unless dialogs are
// suppressed; then flushes and closes the log and ends the process with exit
// code 1.
[[noreturn]] void ShowFatalErrorAndExit(const char* message);
// The same display, without the exit.
void ShowErrorMessage(const char* message);
// The procedure of the error-list dialog.
bool FatalErrorDialogProc(DialogSurface& dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

// What happens after the display; tests replace the process exit.
using FatalExitFunction = void (*)(int code);
void SetFatalExitFunctionForTesting(FatalExitFunction function);

// Logs the text unless it was logged already while the once-set exists;
// without the set every call logs.
void LogMessageOnce(const String& message, uint32_t mode, const SceneObject* context);
void CreateLoggedOnceSet();
void ClearLoggedOnceSet();
void DestroyLoggedOnceSet();

// Adapters for outside code that reports into the log: a system error code
// (its text up to the first full stop) with two values, and one line of text.
void LogSystemErrorCallback(uintptr_t context, int code, uintptr_t extra);
void LogTextCallback(const char* text);
