#include "app/LogOutput.h"

#include "app/NativeStackTrace.h"
#include "app/settings/ApplicationSettings.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "core/text/TextUtilities.h"
#include "platform/windows/ShellOpen.h"
#include "platform/windows/StandardStreams.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace
{

constexpr MemoryCategory kLogCategory = MemoryCategory(7);

// The texts of the printed forms.
constexpr char kPlainFormat[] = "%s\n";
// printed text, separator, error text, source file, source line, terminator
constexpr char kLongFormat[] = "%s%s%s(file: %s, line: %d)%s";
// The same for a record that names no source file (most of the engine's name
// only their line): no empty file name is printed.
constexpr char kLongFormatWithoutFile[] = "%s%s%s(line: %d)%s";
constexpr char kErrorNumberFormat[] = "(error %d) ";
constexpr char kListenerFormat[] = "%s\n";
constexpr char kListenerErrorFormat[] = "%s (error %d)\n";
constexpr char kJoiner[] = "\n";
constexpr char kReplacedByJoiner[] = "\r\n";
constexpr char kMultilineTerminator[] = "\n\n";
constexpr char kLogFileOpenMode[] = "w";
constexpr char kFirstViewerVerb[] = "open";
constexpr char kSecondViewerVerb[] = "edit";
constexpr int kErrorTextSize = 128;
// Lines printed before the settings choose the log stream wait here, so that
// they reach the same place as every later line.
constexpr size_t kHeldLinesCapacity = 16384;
constexpr size_t kToldLinesCapacity = 4096;
// Room for a path cut at 1200 bytes, an error text and the sentence around them.
constexpr size_t kFailureTextSize = 1200 + kErrorTextSize + 128;
// The distinct error records a run's log folds the repeats of, and how much of
// each one's text the closing count repeats.
constexpr size_t kFoldedErrorCapacity = 64;
constexpr size_t kFoldedTextSize = 160;
// The distinct error texts the closing list names (each with its count), and
// how much of each one's first line it repeats.
constexpr size_t kDistinctErrorCapacity = 32;
constexpr size_t kDistinctTextSize = 240;

struct DistinctError
{
    uint32_t count = 0;
    char text[kDistinctTextSize] = {};
};

struct FoldedError
{
    uint64_t key = 0;
    uint32_t repeats = 0;
    int sourceLine = 0;
    char text[kFoldedTextSize] = {};
    char sourceFile[kFoldedTextSize] = {};
};

struct LogState
{
    std::atomic<FILE*> stream{nullptr};
    char* path = nullptr;
    int savedOutput = -1;
    int savedError = -1;
    LogListener* listeners = nullptr;
    uint32_t listenerCount = 0;
    uint32_t listenerCapacity = 0;
    FILE* commandLineLogFile = nullptr;
    LogEntryHook entryHook = nullptr;
    ScriptStackTraceProvider stackTraceProvider = nullptr;
    LogReloadHook reloadHook = nullptr;
    std::mutex heldLock;
    char heldLines[kHeldLinesCapacity] = {};
    size_t heldLength = 0;
    // The lines for the user among them: once the log turns out to go to a
    // file, they are told on the terminal as well.
    char toldLines[kToldLinesCapacity] = {};
    size_t toldLength = 0;
    // The log's own failures are told once each.
    std::atomic<bool> writeFailureTold{false};
    std::atomic<bool> commandLineFailureTold{false};
    // Error, assert and exception records since the log was opened: the last
    // line of the log counts them, so that whoever reads it (scripts/run)
    // can tell a run that went wrong from one that did not.
    std::atomic<uint32_t> errorRecords{0};
    // While the player's frames run, an error that comes back every frame is
    // printed once and counted: the log stays readable and still says how often.
    std::atomic<bool> foldRepeatedErrors{false};
    std::mutex foldedLock;
    FoldedError folded[kFoldedErrorCapacity];
    size_t foldedCount = 0;
    // Every error record's first line since the log was opened, each text once
    // with how often it came: the closing list, so that whoever reads the log
    // (scripts/run) can show which lines went wrong without knowing their form.
    std::mutex distinctLock;
    DistinctError distinct[kDistinctErrorCapacity];
    size_t distinctCount = 0;
    uint32_t unlistedErrors = 0;
    // Script stacks for errors, asserts and exceptions until the settings say otherwise.
    int stackTraceModes[kStackTraceModeCount] = {kStackTraceScriptOnly, kStackTraceScriptOnly,
                                                 kStackTraceNone,       kStackTraceNone,
                                                 kStackTraceScriptOnly, kStackTraceNone};
};

LogState& State()
{
    static LogState state;
    return state;
}

void FreePath()
{
    LogState& state = State();
    FreeTagged(state.path, kLogCategory);
    state.path = nullptr;
}

void StoreLogFilePath(const char* path)
{
    FreePath();
    if (!path)
        return;
    const size_t length = std::strlen(path);
    char* copy = static_cast<char*>(AllocateTagged(uint32_t(length + 1), kLogCategory, 16, "", 0));
    std::memcpy(copy, path, length + 1);
    State().path = copy;
}

uint64_t FoldKey(const char* message, const char* sourceFile, int sourceLine)
{
    // FNV-1a over the text, the file and the line.
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](const char* text) {
        for (const char* c = text; *c; ++c)
            hash = (hash ^ uint8_t(*c)) * 1099511628211ull;
        hash = (hash ^ 0xFFu) * 1099511628211ull;
    };
    mix(message);
    mix(sourceFile);
    return (hash ^ uint32_t(sourceLine)) * 1099511628211ull;
}

// True when the record was printed before and is only counted now.
bool CountRepeatedError(const char* message, const char* sourceFile, int sourceLine)
{
    LogState& state = State();
    if (!state.foldRepeatedErrors.load(std::memory_order_relaxed))
        return false;
    const uint64_t key = FoldKey(message, sourceFile, sourceLine);
    std::lock_guard<std::mutex> guard(state.foldedLock);
    for (size_t i = 0; i < state.foldedCount; ++i)
    {
        FoldedError& entry = state.folded[i];
        if (entry.key == key && entry.sourceLine == sourceLine &&
            std::strncmp(entry.text, message, kFoldedTextSize - 1) == 0)
        {
            ++entry.repeats;
            return true;
        }
    }
    // A full table prints every further new error as before.
    if (state.foldedCount < kFoldedErrorCapacity)
    {
        FoldedError& entry = state.folded[state.foldedCount++];
        entry = FoldedError();
        entry.key = key;
        entry.sourceLine = sourceLine;
        std::snprintf(entry.text, sizeof entry.text, "%s", message);
        std::snprintf(entry.sourceFile, sizeof entry.sourceFile, "%s", sourceFile);
    }
    return false;
}

// True for the first record of a text (its first line), which the terminal
// is then told of.
bool CountDistinctError(const char* message)
{
    LogState& state = State();
    const size_t length = std::min(std::strcspn(message, "\r\n"), kDistinctTextSize - 1);
    std::lock_guard<std::mutex> guard(state.distinctLock);
    for (size_t i = 0; i < state.distinctCount; ++i)
    {
        DistinctError& entry = state.distinct[i];
        if (std::strncmp(entry.text, message, length) == 0 && entry.text[length] == '\0')
        {
            ++entry.count;
            return false;
        }
    }
    if (state.distinctCount == kDistinctErrorCapacity)
    {
        ++state.unlistedErrors;
        return false;
    }
    DistinctError& entry = state.distinct[state.distinctCount++];
    entry.count = 1;
    std::memcpy(entry.text, message, length);
    entry.text[length] = '\0';
    return true;
}

void TellLogFailure(const char* text);

// While the log goes to a file, the terminal has had each error text once as
// it came; at the end it hears how many there were and where they are, and,
// when more than one came, each text again with its count.
void TellErrorCountsOnTerminal(uint32_t errors)
{
    LogState& state = State();
    if (state.savedError < 0 || errors == 0)
        return;
    const char* path = state.path ? state.path : "";
    String text = FormatString("The run logged %u error line%s; its log is %s%s\n", errors, errors == 1 ? "" : "s",
                               path, errors == 1 ? "." : ":");
    if (errors > 1)
    {
        std::lock_guard<std::mutex> guard(state.distinctLock);
        for (size_t i = 0; i < state.distinctCount; ++i)
            text.append(FormatString("  %u x %s\n", state.distinct[i].count, state.distinct[i].text).c_str());
        if (state.unlistedErrors != 0)
            text.append(FormatString("  %u more of other texts\n", state.unlistedErrors).c_str());
    }
    TellLogFailure(text.c_str());
}

// One line per distinct error text, in the order they first came, then the
// table starts empty.
void PrintDistinctErrors()
{
    LogState& state = State();
    std::lock_guard<std::mutex> guard(state.distinctLock);
    for (size_t i = 0; i < state.distinctCount; ++i)
    {
        const DistinctError& entry = state.distinct[i];
        LogFormat("Error line, %u time%s: %s\n", entry.count, entry.count == 1 ? "" : "s", entry.text);
    }
    if (state.unlistedErrors != 0)
        LogFormat("Error lines of %u more records are not listed (more than %zu distinct texts).\n",
                  state.unlistedErrors, kDistinctErrorCapacity);
    state.distinctCount = 0;
    state.unlistedErrors = 0;
}

// The closing count of each folded error, then the table starts empty.
void PrintFoldedErrorCounts()
{
    LogState& state = State();
    std::lock_guard<std::mutex> guard(state.foldedLock);
    for (size_t i = 0; i < state.foldedCount; ++i)
    {
        const FoldedError& entry = state.folded[i];
        if (entry.repeats == 0)
            continue;
        // The first line of the text is enough to find the printed record.
        const size_t length = std::strcspn(entry.text, "\r\n");
        if (entry.sourceFile[0])
            LogFormat("The error \"%.*s\" (file: %s, line: %d) came %u more time%s.\n", int(length), entry.text,
                      entry.sourceFile, entry.sourceLine, entry.repeats, entry.repeats == 1 ? "" : "s");
        else
            LogFormat("The error \"%.*s\" came %u more time%s.\n", int(length), entry.text, entry.repeats,
                      entry.repeats == 1 ? "" : "s");
    }
    state.foldedCount = 0;
}

using PrintFunction = void (*)(const char* format, ...);

PrintFunction PrintFunctionOfMode(uint32_t mode)
{
    switch (LogPrintLevelOfMode(mode))
    {
    case 3:
        return LogPrintInfo;
    case 2:
        return LogPrintWarning;
    case 1:
        return LogPrintAssert;
    default:
        return LogPrintError;
    }
}

constexpr int kLogMessageEventList = 46;

void FireLogEvent(const char* message, const char* stackTrace, LogType type, bool mainThread)
{
    GetEventCallbackLists().lists[kLogMessageEventList].InvokeLogEvent(message, stackTrace, int(type),
                                                                       mainThread);
}

// The output sequence; the caller holds the thread's inside-output flag.
void OutputHeldRecord(const LogRecord& record)
{
    LogState& state = State();
    const LogType type = LogTypeOfMode(record.mode);
    const char* message = record.message ? record.message : "";
    const char* sourceFile = record.sourceFile ? record.sourceFile : "";
    bool repeated = false;
    if (type == LogType::Error || type == LogType::Assert || type == LogType::Exception)
    {
        state.errorRecords.fetch_add(1, std::memory_order_relaxed);
        if (CountDistinctError(message))
        {
            // The log file is not where the user looks: the terminal gets the
            // first line of each error text once, as it comes.
            const String firstLine(message, std::strcspn(message, "\r\n"));
            TellUserOnTerminal(firstLine.c_str());
        }
        repeated = CountRepeatedError(message, sourceFile, record.sourceLine);
    }

    FireLogEvent(message, record.stackTrace ? record.stackTrace : "", type, IsMainThread());

    String printed(message);
    if (record.printedStackTrace)
        printed.append(kJoiner).append(record.printedStackTrace);
    String entry(message);
    if (record.stackTrace)
        entry.append(kJoiner).append(record.stackTrace);

    if (record.errorNumber != 0)
        NotifyLogListeners(type, kListenerErrorFormat, message, record.errorNumber);
    else
        NotifyLogListeners(type, kListenerFormat, message);

    const PrintFunction print = PrintFunctionOfMode(record.mode);
    ReplaceAllInString(printed, kReplacedByJoiner, kJoiner);
    if (repeated)
    {
        // Counted for the closing line instead of printed again.
    }
    else if (GetStackTraceMode(int(type)) != kStackTraceNone || (record.mode & 0x300) != 0)
    {
        char errorText[kErrorTextSize] = "";
        if (record.errorNumber != 0)
            std::snprintf(errorText, sizeof errorText, kErrorNumberFormat, record.errorNumber);
        const bool multiline = std::strchr(printed.c_str(), '\n') != nullptr;
        const char* separator = multiline ? kJoiner : "";
        const char* terminator = multiline ? kMultilineTerminator : kJoiner;
        if (*sourceFile == '\0' && record.sourceLine < 0)
        {
            // An entry that names no source gets no empty source position,
            // and so no joiner waiting for one.
            size_t length = printed.size();
            while (length > 0 && printed[length - 1] == '\n')
                --length;
            if (record.errorNumber != 0)
                std::snprintf(errorText, sizeof errorText, " (error %d)", record.errorNumber);
            print("%.*s%s\n", int(length), printed.c_str(), errorText);
        }
        else
        {
            if (*sourceFile == '\0')
                print(kLongFormatWithoutFile, printed.c_str(), separator, errorText, record.sourceLine, terminator);
            else
                print(kLongFormat, printed.c_str(), separator, errorText, sourceFile, record.sourceLine,
                      terminator);
        }
    }
    else
    {
        print(kPlainFormat, message);
    }

    if (state.entryHook)
        state.entryHook(entry.c_str(), record.errorNumber, sourceFile, record.sourceLine, record.mode,
                        record.context, record.instanceId, record.extra);
}

// Attaches the stack traces, then outputs; the caller holds the flag.
void EmitHeldRecord(const LogRecord& source)
{
    LogState& state = State();
    LogRecord record = source;
    const LogType type = LogTypeOfMode(record.mode);
    const int mode = (record.mode & 0x40000) ? kStackTraceNone : GetStackTraceMode(int(type));
    String stackTrace;
    String printedStackTrace;
    String sourceFile(record.sourceFile ? record.sourceFile : "");
    if (mode == kStackTraceScriptOnly)
    {
        if (state.stackTraceProvider)
            state.stackTraceProvider(record.message, stackTrace, printedStackTrace, record.errorNumber,
                                     sourceFile, &record.sourceLine, record.mode, record.context);
    }
    else if (mode == kStackTraceNative)
    {
        CaptureNativeStackTrace(stackTrace, 0);
        printedStackTrace = stackTrace;
    }
    record.stackTrace = stackTrace.c_str();
    record.printedStackTrace = printedStackTrace.c_str();
    record.sourceFile = sourceFile.c_str();
    OutputHeldRecord(record);
}

// Where the log's own failures are told: the terminal's standard error, which
// is the saved copy while the standard streams write into the log file.
void TellLogFailure(const char* text)
{
    const int descriptor = State().savedError >= 0 ? State().savedError : kStandardErrorDescriptor;
    SystemWriteDescriptor(descriptor, text);
}

// False when the stream refused the line (a full disk, a closed descriptor).
bool PrintToStream(FILE* stream, const char* format, va_list args)
{
    const int printed = std::vfprintf(stream, format, args);
    const int flushed = std::fflush(stream);
    return printed >= 0 && flushed == 0;
}

void TellWriteFailureOnce(std::atomic<bool>& told, const char* where)
{
    char reason[kErrorTextSize];
    SystemLastErrorText(reason, sizeof reason);
    if (told.exchange(true))
        return;
    char text[kFailureTextSize];
    std::snprintf(text, sizeof text, "The log could not be written to %.1200s (%s); later log lines may be lost.\n",
                  where, reason);
    TellLogFailure(text);
}

// A write to the log's stream failed: said once, naming where the log goes.
void TellLogStreamFailure(FILE* stream)
{
    const char* path = State().path;
    TellWriteFailureOnce(State().writeFailureTold, stream == stdout && path && *path ? path : "the standard output");
}

void PrintToLogStream(FILE* stream, const char* format, va_list args)
{
    if (!PrintToStream(stream, format, args))
        TellLogStreamFailure(stream);
}

void PrintText(FILE* stream, const char* text, size_t length)
{
    if (length == 0)
        return;
    if (std::fwrite(text, 1, length, stream) != length || std::fflush(stream) != 0)
        TellLogStreamFailure(stream);
}

// Keeps a line until the stream is chosen; false when it does not fit.
bool HoldLine(const char* format, va_list args)
{
    LogState& state = State();
    std::lock_guard<std::mutex> guard(state.heldLock);
    const size_t room = kHeldLinesCapacity - state.heldLength;
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(state.heldLines + state.heldLength, room, format, copy);
    va_end(copy);
    if (length < 0 || size_t(length) >= room)
    {
        state.heldLines[state.heldLength] = '\0';
        return false;
    }
    state.heldLength += size_t(length);
    return true;
}

// The held lines, in their order, before anything else reaches the stream.
// The lines for the user among them go to the terminal too when the stream
// is the log file; on the standard output they are there already.
void ReleaseHeldLines(FILE* stream)
{
    LogState& state = State();
    std::lock_guard<std::mutex> guard(state.heldLock);
    PrintText(stream, state.heldLines, state.heldLength);
    state.heldLength = 0;
    state.heldLines[0] = '\0';
    if (state.savedError >= 0 && state.toldLength > 0)
        TellLogFailure(state.toldLines);
    state.toldLength = 0;
    state.toldLines[0] = '\0';
}

// A line for the user logged before the log's stream was chosen.
void HoldToldLine(const char* line)
{
    LogState& state = State();
    std::lock_guard<std::mutex> guard(state.heldLock);
    const size_t length = std::strlen(line);
    if (state.toldLength + length + 2 > kToldLinesCapacity)
        return;
    std::memcpy(state.toldLines + state.toldLength, line, length);
    state.toldLength += length;
    state.toldLines[state.toldLength++] = '\n';
    state.toldLines[state.toldLength] = '\0';
}

// The log stream behind LogWriteV: the choice waits until the settings exist.
void WriteToLogStream(const char* format, va_list args)
{
    LogState& state = State();
    if (FILE* stream = state.stream.load())
    {
        PrintToLogStream(stream, format, args);
        return;
    }
    const ApplicationSettings* settings = GetApplicationSettings();
    if (!settings)
    {
        // Held, so that the lines of the start-up before the settings (the
        // script runtime's folders among them) go where the log goes.
        if (HoldLine(format, args))
            return;
        ReleaseHeldLines(stdout);
        PrintToLogStream(stdout, format, args);
        return;
    }
    if (!settings->writeLogFile)
        state.stream.store(stdout);
    else
        RedirectStandardOutputToLogFile();
    ReleaseHeldLines(state.stream.load());
    PrintToLogStream(state.stream.load(), format, args);
}

} // namespace

void InstallLogOutput()
{
    SetLogRecordOutput(EmitHeldRecord);
    SetLogStreamWriter(WriteToLogStream);
    SetLogDetailModeReceiver(SetAllStackTraceModes);
    GetApplicationSettingsHooks().setLogDetailMode = SetStackTraceMode;
}

void EmitLogRecord(const LogRecord& record)
{
    if (!TryEnterLogOutput())
        return;
    EmitHeldRecord(record);
    LeaveLogOutput();
}

void OutputLogRecord(const LogRecord& record)
{
    if (!TryEnterLogOutput())
        return;
    OutputHeldRecord(record);
    LeaveLogOutput();
}

int LogPrintLevelOfMode(uint32_t mode)
{
    if (mode & 0x404)
        return 3;
    if (mode & 0x280)
        return 2;
    if (mode & 0x200002)
        return 1;
    return 0;
}

#define GANNET_DEFINE_LOG_PRINT(name, level)                                                                 \
    void name(const char* format, ...)                                                                       \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        LogWriteV(level, format, args);                                                                      \
        va_end(args);                                                                                        \
    }
GANNET_DEFINE_LOG_PRINT(LogPrintError, 0)
GANNET_DEFINE_LOG_PRINT(LogPrintAssert, 1)
GANNET_DEFINE_LOG_PRINT(LogPrintWarning, 2)
GANNET_DEFINE_LOG_PRINT(LogPrintInfo, 3)
#undef GANNET_DEFINE_LOG_PRINT

void LogMultilineText(const char* text, int maximumLineLength)
{
    if (!text)
        return;
    const size_t maximum =
        maximumLineLength < 0 ? size_t(kDefaultMultilineLength) : size_t(maximumLineLength);
    if (maximum == 0)
        return;
    String piece;
    const char* p = text;
    for (;;)
    {
        while (*p == '\r' || *p == '\n')
            ++p;
        if (!*p)
            return;
        const char* end = p;
        while (*end && *end != '\r' && *end != '\n')
            ++end;
        while (p < end)
        {
            const size_t length = size_t(end - p) < maximum ? size_t(end - p) : maximum;
            piece.assign(p, length);
            LogFormat(kPlainFormat, piece.c_str());
            p += length;
        }
    }
}

void SetStackTraceMode(int type, int mode)
{
    if (type >= 0 && type < kStackTraceModeCount)
        State().stackTraceModes[type] = mode;
}

int GetStackTraceMode(int type)
{
    if (type < 0 || type >= kStackTraceModeCount)
        return kStackTraceNone;
    return State().stackTraceModes[type];
}

void SetAllStackTraceModes(int mode)
{
    for (int type = 0; type < kStackTraceModeCount; ++type)
        SetStackTraceMode(type, mode);
}

void SetScriptStackTraceProvider(ScriptStackTraceProvider provider)
{
    State().stackTraceProvider = provider;
}

ScriptStackTraceProvider GetScriptStackTraceProvider()
{
    return State().stackTraceProvider;
}

void SetLogEntryHook(LogEntryHook hook)
{
    State().entryHook = hook;
}

void SetLogReloadHook(LogReloadHook hook)
{
    State().reloadHook = hook;
}

void NotifyReloadHook(int value)
{
    if (LogReloadHook hook = State().reloadHook)
        hook(value);
}

void AddLogListener(LogListener listener)
{
    LogState& state = State();
    if (state.listenerCount == state.listenerCapacity)
    {
        const uint32_t capacity = state.listenerCapacity ? state.listenerCapacity * 2 : 4;
        auto* grown = static_cast<LogListener*>(ReallocateTagged(
            state.listeners, uint32_t(capacity * sizeof(LogListener)), 16, kLogCategory, 0, "", 0));
        if (!grown)
            return;
        state.listeners = grown;
        state.listenerCapacity = capacity;
    }
    state.listeners[state.listenerCount++] = listener;
}

void NotifyLogListeners(LogType type, const char* format, ...)
{
    const LogState& state = State();
    for (uint32_t i = 0; i < state.listenerCount; ++i)
    {
        va_list args;
        va_start(args, format);
        state.listeners[i](type, format, args);
        va_end(args);
    }
}

void DestroyLogListeners()
{
    LogState& state = State();
    FreeTagged(state.listeners, kLogCategory);
    state.listeners = nullptr;
    state.listenerCount = 0;
    state.listenerCapacity = 0;
    state.commandLineLogFile = nullptr;
    FreePath();
}

void AddLogFileListener(FILE* stream)
{
    State().commandLineLogFile = stream;
    AddLogListener(WriteToLogFile);
}

void WriteToLogFile(LogType type, const char* format, va_list args)
{
    (void)type;
    if (FILE* stream = State().commandLineLogFile; stream && !PrintToStream(stream, format, args))
        TellWriteFailureOnce(State().commandLineFailureTold, "the second log file");
}

String SetLogFilePath(const char* path)
{
    StoreLogFilePath(path);
    const char* overridePath = std::getenv(kLogFileEnvironmentVariable);
    if (overridePath && *overridePath)
        StoreLogFilePath(overridePath);
    return String(GetLogFilePath());
}

const char* GetLogFilePath()
{
    const char* path = State().path;
    return path ? path : "";
}

void RedirectStandardOutputToLogFile()
{
    LogState& state = State();
    if (!state.path || std::strcmp(state.path, kStandardOutputMarker) == 0)
    {
        state.stream.store(stdout);
        return;
    }
    state.savedOutput = SystemDuplicateDescriptor(kStandardOutputDescriptor);
    state.savedError = SystemDuplicateDescriptor(kStandardErrorDescriptor);
    bool redirected = state.savedOutput >= 0 && state.savedError >= 0;
    char reason[kErrorTextSize] = "";
    if (!redirected)
        SystemLastErrorText(reason, sizeof reason);
    if (redirected)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        // The file is opened before a descriptor is replaced, so that a path
        // that cannot be opened leaves both standard streams as they were.
        redirected = SystemReplaceDescriptorWithFile(state.path, kLogFileOpenMode, kStandardOutputDescriptor,
                                                     reason, sizeof reason) &&
                     SystemReplaceDescriptor(kStandardOutputDescriptor, kStandardErrorDescriptor);
        if (!redirected && !*reason)
            SystemLastErrorText(reason, sizeof reason);
    }
    if (!redirected)
    {
        // Said on the terminal: the user asked for the file and looks there.
        char text[kFailureTextSize];
        std::snprintf(text, sizeof text,
                      "The log file %.1200s could not be opened (%s); the log goes to the standard output instead.\n",
                      state.path, reason);
        CloseLogTargets();
        TellLogFailure(text);
        state.stream.store(stdout);
        return;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    state.stream.store(stdout);
}

void TellUser(const char* line)
{
    LogFormat("%s\n", line);
    TellUserOnTerminal(line);
}

void TellUserOnTerminal(const char* line)
{
    // Before the settings exist nobody knows yet whether the log goes to a
    // file (the command line's switches are read then).
    if (!State().stream.load())
    {
        HoldToldLine(line);
        return;
    }
    if (State().savedError < 0)
        return;
    String text(line);
    text.append("\n");
    TellLogFailure(text.c_str());
}

FILE* GetLogStream()
{
    return State().stream.load();
}

void CloseLogTargets()
{
    LogState& state = State();
    // Lines held for a stream that was never chosen (a start-up that ended
    // before the settings) are not lost.
    ReleaseHeldLines(stdout);
    state.stream.store(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    if (state.savedOutput >= 0)
    {
        SystemReplaceDescriptor(state.savedOutput, kStandardOutputDescriptor);
        SystemCloseDescriptor(state.savedOutput);
        state.savedOutput = -1;
    }
    if (state.savedError >= 0)
    {
        SystemReplaceDescriptor(state.savedError, kStandardErrorDescriptor);
        SystemCloseDescriptor(state.savedError);
        state.savedError = -1;
    }
    FreePath();
}

void SetRepeatedErrorFolding(bool on)
{
    State().foldRepeatedErrors.store(on);
}

void CloseLog()
{
    LogState& state = State();
    // A start-up that ends before the settings exist never chose the log's
    // stream: its lines go where the command line asked, as later runs' do,
    // not to the standard output.
    if (!state.stream.load())
    {
        if (state.path && *state.path && std::strcmp(state.path, kStandardOutputMarker) != 0)
            RedirectStandardOutputToLogFile();
        else
            state.stream.store(stdout);
        ReleaseHeldLines(state.stream.load());
    }
    PrintFoldedErrorCounts();
    const uint32_t errors = state.errorRecords.exchange(0);
    TellErrorCountsOnTerminal(errors);
    PrintDistinctErrors();
    if (errors)
        LogFormat("The run logged %u error line%s.\n", errors, errors == 1 ? "" : "s");
    CloseLogTargets();
}

void ReplaceAllInString(String& string, const char* find, const char* replacement)
{
    ReplaceAll(string, String(find), String(replacement));
}

bool OpenLogFileInViewer()
{
    const char* path = GetLogFilePath();
    if (ShellOpenFile(kFirstViewerVerb, path))
        return true;
    return ShellOpenFile(kSecondViewerVerb, path);
}
