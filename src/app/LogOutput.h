#pragma once

#include "core/containers/String.h"
#include "core/log/LogRecord.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

class SceneObject;

// The full output of log records and printed lines. LogMessage (core/log)
// builds a record; InstallLogOutput plugs EmitLogRecord and the log stream in
// behind it. A record goes, in this order, to the log-message event (event list
// 46), the log listeners, the log stream (one printed line) and the log-entry hook.

void InstallLogOutput();

// Attaches the stack traces that the record's type asks for, then OutputLogRecord.
void EmitLogRecord(const LogRecord& record);
// The output sequence. A call made on a thread that is already inside the
// output (a receiver that logs) is dropped.
void OutputLogRecord(const LogRecord& record);

// Printed lines at print levels 0 (error) to 3 (info).
void LogPrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogPrintAssert(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogPrintWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogPrintInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The print level of a record's mode bits: 0x404 gives 3, 0x280 gives 2,
// 0x200002 gives 1, anything else 0.
int LogPrintLevelOfMode(uint32_t mode);

// Prints a text line by line; a longer line is cut into pieces of the maximum
// length (-1 means 1023); empty lines are not printed.
constexpr int kDefaultMultilineLength = 1023;
void LogMultilineText(const char* text, int maximumLineLength);

// Stack-trace modes per log type.
constexpr int kStackTraceNone = 0;
constexpr int kStackTraceScriptOnly = 1;
constexpr int kStackTraceNative = 2;
constexpr int kStackTraceModeCount = 6;
void SetStackTraceMode(int type, int mode);
int GetStackTraceMode(int type);
void SetAllStackTraceModes(int mode);

// Fills the stack traces of a record for the script runtime; it may replace the
// source file and line.
using ScriptStackTraceProvider = void (*)(const char* message, String& stackTrace, String& printedStackTrace,
                                          int errorNumber, String& sourceFile, int* sourceLine, uint32_t mode,
                                          const SceneObject* context);
void SetScriptStackTraceProvider(ScriptStackTraceProvider provider);
ScriptStackTraceProvider GetScriptStackTraceProvider();

// Sees every record last, with the message and its stack trace as one text.
using LogEntryHook = void (*)(const char* entryText, int errorNumber, const char* sourceFile, int sourceLine,
                              uint32_t mode, const SceneObject* context, int32_t instanceId, uintptr_t extra);
void SetLogEntryHook(LogEntryHook hook);

using LogReloadHook = void (*)(int value);
void SetLogReloadHook(LogReloadHook hook);
void NotifyReloadHook(int value);

// Listeners get every record's text in the order they were added.
using LogListener = void (*)(LogType type, const char* format, va_list args);
void AddLogListener(LogListener listener);
void NotifyLogListeners(LogType type, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DestroyLogListeners();
// The second log file named on the command line: a listener that prints every
// record to the stream and flushes it.
void AddLogFileListener(FILE* stream);
void WriteToLogFile(LogType type, const char* format, va_list args);

// The log file. The environment variable overrides the given path; the marker
// path means the standard output. Returns the effective path (empty when none).
constexpr char kLogFileEnvironmentVariable[] = "GANNET_LOG_FILE";
constexpr char kStandardOutputMarker[] = "-";
String SetLogFilePath(const char* path);
const char* GetLogFilePath();
// Reopens standard output and standard error on the log file; any failure
// leaves both as they were and the log stream on the standard output.
void RedirectStandardOutputToLogFile();
// Where printed lines go; null until the first line after the settings exist.
FILE* GetLogStream();
// Restores standard output and standard error and forgets the path.
void CloseLogTargets();
// A line the user must see wherever the log goes (a switch the player cannot
// honour): logged, and while the log goes to a file also written to the
// terminal's standard error.
void TellUser(const char* line);
// The same for a line the log already holds: only the terminal gets it, and
// only while the log goes to a file. Every error, assert and exception record
// does this with the first line of its text, the first time that text comes.
void TellUserOnTerminal(const char* line);
// Prints how many more times each folded error came, one line per distinct
// error text with how often it came ("Error line, 2 times: <first line of the
// text>"), the count of the run's error records when there were any ("The run
// logged 3 error lines.", the last line), then closes the log targets. While
// the log goes to a file the terminal hears the count and the log's path too,
// and with more than one error line each distinct text with its count. A log
// whose stream was never chosen (a start-up that ended before the settings)
// goes to the file its path names first, or the standard output without one.
void CloseLog();
// While on (the player's frames run), an error, assert or exception record
// whose text, file and line were already printed is not printed again: the
// event, the listeners and the entry hook still get it, and CloseLog says how
// many more times it came.
void SetRepeatedErrorFolding(bool on);

// Replaces every occurrence of find, left to right, from the start.
void ReplaceAllInString(String& string, const char* find, const char* replacement);

// Opens the log file in the program the desktop associates with it; false when
// no program could be started.
bool OpenLogFileInViewer();
