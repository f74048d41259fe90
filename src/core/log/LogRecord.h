#pragma once

#include <cstdarg>
#include <cstdint>

class SceneObject;

// The five record classes that a record's mode bits select.
enum class LogType : int
{
    Error = 0,
    Assert = 1,
    Warning = 2,
    Log = 3,
    Exception = 4,
};

// The first test that matches decides: 0x20000 exception; any of 0x102951 error;
// any of 0x200002 assert; any of 0x1280 warning; otherwise a plain log entry.
constexpr LogType LogTypeOfMode(uint32_t mode)
{
    if (mode & 0x20000)
        return LogType::Exception;
    if (mode & 0x102951)
        return LogType::Error;
    if (mode & 0x200002)
        return LogType::Assert;
    if (mode & 0x1280)
        return LogType::Warning;
    return LogType::Log;
}

// One log entry as LogMessage builds it on the stack; texts are never null.
struct LogRecord
{
    const char* message;
    const char* stackTrace;
    const char* printedStackTrace;
    int errorNumber;
    const char* sourceFile;
    int sourceLine;
    uint32_t mode;
    const SceneObject* context;
    int32_t instanceId;
    uintptr_t extra;
};

// Where LogMessage sends its records. The application shell installs its full
// output (event, listeners, log stream, entry hook) here; with none installed a
// record is printed to the standard output. A LogMessage made while the same
// thread is inside the output is dropped.
using LogRecordOutput = void (*)(const LogRecord& record);
// LogMessage with every field given, the stack traces included (null texts read as empty).
void LogRecordMessage(const LogRecord& record);
void SetLogRecordOutput(LogRecordOutput output);
LogRecordOutput GetLogRecordOutput();

// Sees every printed line first (LogFormat at print level 5, the printed form
// of records at levels 0 to 3) and returns false to keep it off the log stream.
using LogHook = bool (*)(int level, const char* format, va_list args);
void SetLogHook(LogHook hook);
LogHook GetLogHook();

// Writes one printed line to the log stream; the application shell installs the
// stream that it chooses (standard output or the log file). With none installed
// lines go to the standard output.
using LogStreamWriter = void (*)(const char* format, va_list args);
void SetLogStreamWriter(LogStreamWriter writer);

// One printed line: the hook first, then the log stream.
void LogWriteV(int level, const char* format, va_list args);

// The calling thread's inside-output flag: TryEnterLogOutput sets it and answers
// true, or answers false when it was already set (the caller must then drop its
// record); LeaveLogOutput clears it. LogMessage holds it around the record output.
bool TryEnterLogOutput();
void LeaveLogOutput();

constexpr int kLogFormatPrintLevel = 5;
