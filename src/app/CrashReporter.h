#pragma once

#include "core/containers/String.h"
#include "platform/windows/CrashSignals.h"

#include <cstddef>
#include <cstdint>

// When the program meets a fault that nothing handles, the crash reporter logs
// the call stack and writes a crash folder with a text report, a minidump and
// copies of chosen files, then tells the user where the report is. It runs on
// the faulting thread, possibly inside a signal handler: every path, text and
// buffer it needs is made when the reporter is created, and the writing
// formats into fixed buffers and goes through write(2).

// Where the reporter writes; tests replace it. Handles are -1 when invalid.
class CrashFileSystem
{
public:
    virtual ~CrashFileSystem() = default;
    virtual intptr_t CreateFile(const char* path, uint32_t access, uint32_t share, const void* security,
                                uint32_t disposition, uint32_t flags, intptr_t templateFile);
    virtual bool WriteFile(intptr_t handle, const void* bytes, size_t length);
    virtual bool DeleteFile(const char* path);
    virtual bool CreateFolder(const char* path);
    // Removes the folder with everything in it (links inside are not followed).
    virtual bool RemoveFolder(const char* path);
    virtual void CloseFile(intptr_t handle);
};

// Receives the report's entries; the default does nothing and finishes well.
class CrashReportSink
{
public:
    virtual ~CrashReportSink() = default;
    virtual void AddTextEntry(const char* name, const char* text);
    virtual void AddFileEntry(const char* name, const char* path);
    virtual bool Finish(const String& folder);
};

// How the report file is created: write access, create always, normal
// attributes with write-through.
constexpr uint32_t kCrashFileWriteAccess = 0x40000000;
constexpr uint32_t kCrashFileCreateAlways = 2;
constexpr uint32_t kCrashFileNormalWriteThrough = 0x80 | 0x80000000u;

constexpr const char* kCrashFolderPrefix = "crash_";
constexpr const char* kCrashReportFileName = "crash.txt";
constexpr const char* kCrashDumpFileName = "crash.dmp";
constexpr const char* kCrashLogEntryName = "Log";
constexpr const char* kCrashApplicationName = "Gannet Player";
constexpr const char* kCrashApplicationVersion = "1.0";
constexpr const char* kUnknownExceptionName = "an unknown exception";
constexpr const char* kUnreadableByte = "??";
constexpr const char* kUnknownCrashText = "<unknown>";
constexpr int kMaxCrashExtraFiles = 8;
constexpr int kMaxCrashExtraTexts = 8;

struct CrashExtraFile
{
    String source;
    String name;
};

struct CrashReporterState
{
    String folderName;
    String applicationName;
    String versionText;
    bool suppressDialogs = false;
    void (*beforeWriteCallback)(const char* crashFolder) = nullptr;
    CrashExtraFile extraFiles[kMaxCrashExtraFiles];
    int extraFileCount = 0;
    String extraTexts[kMaxCrashExtraTexts];
    int extraTextCount = 0;
    String crashFolderLeaf;
    String crashFolder;
    String reportPath;
    String dumpPath;
    // The user's message, made with the folder name.
    String dialogText;
    CrashFilter previousFilter = nullptr;
    bool (*suppressQuery)() = nullptr;
    CrashReportSink* sink = nullptr;
    CrashFileSystem* files = nullptr;
    bool handled = false;
};

class CrashReporter
{
public:
    // folderName null or empty: the folder is named from the local time under
    // baseFolder; otherwise it is that name under the current folder.
    CrashReporter(const char* folderName, const char* applicationName, const char* version,
                  const char* baseFolder);
    ~CrashReporter();
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    void SetCallback(void (*beforeWriteCallback)(const char* crashFolder), bool suppressDialogs);
    // True when this reporter is the process's reporter.
    bool Install();
    void AddFile(const char* path, const char* name);
    bool IsInstalled() const;
    // True when a report was written. At most one per reporter and one at a
    // time in the process.
    bool Handle(const CrashRecord* record);

    // Seams (null restores the defaults).
    void SetFileSystem(CrashFileSystem* files);
    void SetSink(CrashReportSink* sink);
    void SetSuppressQuery(bool (*suppressQuery)());
    const CrashReporterState& GetState() const { return *m_State; }

private:
    CrashReporterState* m_State;
};

// The process's filter: guards re-entry, logs the stack, then lets the created
// reporter handle the fault. kCrashExecuteHandler when a report was written.
int UnhandledExceptionFilter(CrashRecord& record);

// At start-up: a reporter for the executable's folder that copies the log file
// (when logPath is not empty) into the crash folder; kept until
// DeleteCrashReporter at the end of the program.
void CreateCrashReporter(const String& logPath, bool suppressDialogs = false);
void DeleteCrashReporter();
CrashReporter* GetCrashReporter();

// The display name of an exception code; kUnknownExceptionName for others.
const char* GetExceptionDisplayName(uint32_t code);
// Whether faults inside the module (a path) belong to a system library whose
// crashes are not the player's.
bool IsExcludedCrashModule(const char* path);

// Where the filter's log lines go; the default writes them to the standard
// error stream. Null restores it.
using CrashLogOutput = void (*)(const char* text, size_t length);
void SetCrashLogOutput(CrashLogOutput output);

// printf-like formatting without allocation: %s %c %d %u %x %X and %%, with an
// optional '0' flag, a width and the l / ll length modifiers. Answers the
// length written (the text is cut to capacity - 1 and always terminated).
size_t FormatCrashText(char* out, size_t capacity, const char* format, ...);

// The report text buffer: lines are formatted into it (at most 1024
// characters each) and it is written out whenever it holds kFlushThreshold
// bytes or more before a new line.
class ReportWriter
{
public:
    static constexpr size_t kBufferSize = 8196;
    static constexpr size_t kFlushThreshold = 7169;
    static constexpr size_t kLineLimit = 1024;
    static void Begin(CrashFileSystem* files, intptr_t handle);
    static void Line(const char* format, ...);
    // Writes and empties the buffer; false when a write failed.
    static bool Flush();
    static size_t GetFill();
};
