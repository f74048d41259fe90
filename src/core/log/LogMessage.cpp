/*
 * Routes log output along two paths. Records go to the installed record output, or are printed
 * when there is none; formatted lines pass the hook first, then go to the stream writer or the
 * standard output. The installed functions are held in atomics, and a caller loads the pointer
 * once into a local, so the null check and the call see the same function even if another thread
 * replaces it.
 */
#include "core/log/LogMessage.h"

#include "core/log/LogRecord.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

static std::atomic<LogRecordOutput> s_RecordOutput{nullptr};
static std::atomic<LogHook> s_LogHook{nullptr};
static std::atomic<LogStreamWriter> s_StreamWriter{nullptr};

// Set while this thread is inside the record output, so that a receiver that
// logs again does not recurse.
static thread_local bool t_InsideOutput = false;

void SetLogRecordOutput(LogRecordOutput output)
{
    s_RecordOutput.store(output);
}

LogRecordOutput GetLogRecordOutput()
{
    return s_RecordOutput.load();
}

void SetLogHook(LogHook hook)
{
    s_LogHook.store(hook);
}

LogHook GetLogHook()
{
    return s_LogHook.load();
}

void SetLogStreamWriter(LogStreamWriter writer)
{
    s_StreamWriter.store(writer);
}

// The flag is not a count: after false the caller must not call LeaveLogOutput, which would clear
// the flag of the outer output still running.
bool TryEnterLogOutput()
{
    if (t_InsideOutput)
        return false;
    t_InsideOutput = true;
    return true;
}

void LeaveLogOutput()
{
    t_InsideOutput = false;
}

static void PrintRecord(const LogRecord& record)
{
    // Warnings and the 0x100 bit ask for the long form with file and line.
    if (record.mode & 0x300)
        std::printf("%s\n(file %s, line %d)\n", record.message, record.sourceFile, record.sourceLine);
    else
        std::printf("%s\n", record.message);
    std::fflush(stdout);
}

void LogMessage(const char* message, int errorNumber, const char* sourceFile, int sourceLine, uint32_t mode,
                const SceneObject* context, int32_t instanceId, uintptr_t extra)
{
    LogRecordMessage({message, "", "", errorNumber, sourceFile, sourceLine, mode, context, instanceId, extra});
}

void LogRecordMessage(const LogRecord& given)
{
    if (!TryEnterLogOutput())
        return;
    // A copy, because the given record is const; only the pointers are copied, so the texts still
    // belong to the caller.
    LogRecord record = given;
    record.message = record.message ? record.message : "";
    record.stackTrace = record.stackTrace ? record.stackTrace : "";
    record.printedStackTrace = record.printedStackTrace ? record.printedStackTrace : "";
    record.sourceFile = record.sourceFile ? record.sourceFile : "";
    if (LogRecordOutput output = s_RecordOutput.load())
        output(record);
    else
        PrintRecord(record);
    LeaveLogOutput();
}

void LogWriteV(int level, const char* format, va_list args)
{
    if (LogHook hook = s_LogHook.load())
    {
        // The hook reads from its own copy, since consuming a va_list leaves it unusable and args
        // is needed again for the writer or vprintf.
        va_list copy;
        va_copy(copy, args);
        const bool print = hook(level, format, copy);
        va_end(copy);
        if (!print)
            return;
    }
    if (LogStreamWriter writer = s_StreamWriter.load())
    {
        writer(format, args);
        return;
    }
    std::vprintf(format, args);
    std::fflush(stdout);
}

void LogFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogWriteV(kLogFormatPrintLevel, format, args);
    va_end(args);
}

void LogTextLines(const char* text, int lineLength)
{
    if (!text)
        return;
    const int limit = lineLength < 0 ? 1023 : lineLength;
    const char* p = text;
    while (*p)
    {
        const char* end = p;
        while (*end && *end != '\n')
            ++end;
        int length = int(end - p);
        // Drops one carriage return before the newline. A line holding nothing else shrinks to
        // length 0 and is skipped like a blank one.
        if (length > 0 && p[length - 1] == '\r')
            --length;
        if (length > 0)
            LogFormat("%.*s\n", length < limit ? length : limit, p);
        p = *end ? end + 1 : end;
    }
}

static std::atomic<LogDetailModeReceiver> s_DetailModeReceiver{nullptr};
static std::atomic<int> s_PendingDetailMode{-1};

void SetLogDetailMode(int mode)
{
    if (LogDetailModeReceiver receiver = s_DetailModeReceiver.load())
        receiver(mode);
    else
        s_PendingDetailMode.store(mode);
}

void SetLogDetailModeReceiver(LogDetailModeReceiver receiver)
{
    s_DetailModeReceiver.store(receiver);
    // Taking the mode resets it to -1, the mark for none waiting, so it is handed over at most
    // once. If modes 0 and then 2 were set before the receiver, it gets 2 alone.
    const int pending = s_PendingDetailMode.exchange(-1);
    if (receiver && pending >= 0)
        receiver(pending);
}
