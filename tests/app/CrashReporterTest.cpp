/*
 * Tests the crash reporter at two levels. Hand-made fault records go straight to a reporter in the
 * test process, where the folder, report, dump and sink entries are checked; the formatter, the
 * report buffer and the module list are tested alone. Real faults need a process that may die, so
 * CrashChild forks, sets up the reporter in a temp folder and runs a fault, and the parent then
 * reads the wait status and the files left on disk. In the threads test the child also writes its
 * workers' ids to a file, for the parent to compare with dump and report.
 */
#include "app/CrashReporter.h"
#include "core/threads/Thread.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a missing report shows up as a failed
// content check in the caller.
std::string ReadText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<fs::path> CrashFolders(const fs::path& base)
{
    std::vector<fs::path> found;
    // rfind with position 0 can match at the start alone, which makes it a prefix test. Other
    // folders, such as the data folder of CrashChild, are passed over.
    for (const auto& entry : fs::directory_iterator(base))
        if (entry.is_directory() && entry.path().filename().string().rfind(kCrashFolderPrefix, 0) == 0)
            found.push_back(entry.path());
    return found;
}

// Runs body in a forked child (stderr silenced) and answers its wait status.
int RunInChild(const std::function<void()>& body)
{
    const pid_t child = fork();
    if (child == 0)
    {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        body();
        // _exit skips the exit handlers and does not flush the stdio buffers that the child
        // inherited, so the test process's output is not written twice.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// Keeps the entries as "name=value" in the order they arrive, so that a test can compare content
// and order at once.
struct RecordingSink : CrashReportSink
{
    std::vector<std::string> texts, files;
    void AddTextEntry(const char* name, const char* text) override { texts.push_back(std::string(name) + "=" + text); }
    void AddFileEntry(const char* name, const char* path) override { files.push_back(std::string(name) + "=" + path); }
};

// Gives the hand-made records a real code address in this executable: its bytes can be read and
// its module is not an excluded one. The function is not called.
__attribute__((noinline)) int SomeCode(int x)
{
    return x * 3 + 1;
}

// A record made by hand: an access violation writing 0x1234 at SomeCode, with
// a stack of two lines of known bytes.
struct HandMadeFault
{
    alignas(8) unsigned char stack[48];
    CrashRecord record;
    HandMadeFault()
    {
        // Eight letters, three unprintable bytes, five more characters and sixteen digits and
        // letters make 32 bytes, one full dump line of four 8-byte words. The 16 bytes of Q after
        // them make a second, half-filled line.
        std::memcpy(stack, "ABCDEFGH\x01\x1f\x7f xyz!0123456789abcdef", 32);
        std::memset(stack + 32, 'Q', 16);
        record.code = kExceptionAccessViolation;
        record.address = reinterpret_cast<uintptr_t>(&SomeCode);
        // An access violation carries two parameters: 1 for a write, then the address. The report
        // turns them into "Write to location 0000000000001234".
        record.parameterCount = 2;
        record.parameters[0] = 1;
        record.parameters[1] = 0x1234;
        record.registers[kRegRip] = record.address;
        record.registers[kRegRsp] = reinterpret_cast<uintptr_t>(stack);
        record.registers[kRegRax] = 0xAAAA;
        // The upper end of the stack, one past the array, which leaves the dump 48 bytes to show
        // from RSP.
        record.stackBase = record.registers[kRegRsp] + sizeof(stack);
    }
};

TEST(CrashReporterTest, ExceptionCodesHaveTheirNamesAndOthersTheUnknownOne)
{
    const uint32_t codes[] = {0x40010005, 0x40010008, 0x80000002, 0x80000003, 0xC0000005, 0xC0000006,
                              0xC0000017, 0xC000001D, 0xC0000025, 0xC0000026, 0xC000008C, 0xC000008D,
                              0xC000008E, 0xC000008F, 0xC0000090, 0xC0000091, 0xC0000092, 0xC0000093,
                              0xC0000094, 0xC0000095, 0xC0000096, 0xC00000FD, 0xC0000142, 0xE06D7363};
    std::vector<std::string> names;
    for (uint32_t code : codes)
    {
        names.push_back(GetExceptionDisplayName(code));
        EXPECT_NE(names.back(), kUnknownExceptionName) << std::hex << code;
    }
    // std::unique compares neighbours, so the names are sorted first. Getting the end back means
    // that no two codes share a name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
    for (uint32_t other : {0u, 0xC0000004u, 0x40000015u, 0xFFFFFFFFu})
        EXPECT_STREQ(GetExceptionDisplayName(other), kUnknownExceptionName);
}

TEST(CrashReporterTest, TextIsFormattedWithoutAllocationAndCutToTheBuffer)
{
    char text[64];
    const struct
    {
        size_t length;
        const char* expected;
    } cases[] = {{0, ""}, {1, ""}, {5, "x=-4"}, {64, "x=-42 0x0000beef BEEF ok 7% c"}};
    for (const auto& c : cases)
    {
        // With length 0 the formatter may not write even a terminator, so the buffer has to be
        // empty beforehand for the comparison to hold.
        std::strcpy(text, "");
        const size_t length =
            FormatCrashText(text, c.length, "x=%d 0x%08x %X %s %u%% %c", -42, 0xbeef, 0xbeef, "ok", 7u, 'c');
        EXPECT_STREQ(text, c.expected) << c.length;
        // The result counts the characters actually stored, unlike snprintf: with length 5 the
        // text is cut to "x=-4" and the answer is 4, not the 29 of the full text.
        EXPECT_EQ(length, std::strlen(c.expected));
    }
    // A null string argument prints as nothing instead of being read.
    FormatCrashText(text, sizeof(text), "%016llx|%4d|%s", 0x1234ull, 5, static_cast<const char*>(nullptr));
    EXPECT_STREQ(text, "0000000000001234|   5|");
}

TEST(CrashReporterTest, ReportBufferIsWrittenOnceItHoldsTheThresholdBeforeANewLine)
{
    struct CountingFiles : CrashFileSystem
    {
        std::vector<size_t> writes;
        bool WriteFile(intptr_t, const void*, size_t length) override
        {
            writes.push_back(length);
            return true;
        }
    } files;
    // With its newline this makes 1000 bytes a line, so seven lines give 7000 and the next one, of
    // 169 bytes, brings the buffer to 7169.
    const std::string line(999, 'x');
    ReportWriter::Begin(&files, 3);
    for (int i = 0; i < 7; ++i)
        ReportWriter::Line("%s\n", line.c_str());
    ReportWriter::Line("%s\n", std::string(168, 'y').c_str()); // 7169 bytes now
    EXPECT_TRUE(files.writes.empty());
    // The flush is made at the start of the call: the 7169 bytes go out first, then the two new
    // ones are buffered. That is why the fill checked below starts from 2.
    ReportWriter::Line("z\n");
    ASSERT_EQ(files.writes.size(), 1u);
    EXPECT_EQ(files.writes[0], ReportWriter::kFlushThreshold);
    // One line formats at most 1024 characters.
    ReportWriter::Line("%s", std::string(3000, 'w').c_str());
    EXPECT_EQ(ReportWriter::GetFill(), 2 + ReportWriter::kLineLimit);
    ReportWriter::Flush();
    // The writer keeps a pointer to the local files object, so it is detached here. The buffer is
    // already empty, and the count of two writes shows that detaching adds none.
    ReportWriter::Begin(nullptr, -1);
    EXPECT_EQ(files.writes.size(), 2u);
}

TEST(CrashReporterTest, ExcludedModulesMatchByNameIgnoringCaseAndVersion)
{
    // Only the last part of the path counts, and what follows ".so" is ignored. The rest must
    // match as a whole, so libEGL_mesa_other is not taken for libEGL_mesa, and an excluded name
    // used as a folder does not count.
    const struct
    {
        const char* path;
        bool excluded;
    } cases[] = {
        {"/usr/lib/x86_64-linux-gnu/libGLX_nvidia.so.0", true},
        {"/usr/lib/libnvidia-glcore.so.535.104.05", true},
        {"/opt/x/LIBEGL_MESA.SO.0", true},
        {"swrast_dri.so", true},
        {"/usr/lib/libEGL_mesa_other.so", false},
        {"/home/me/game/libc.so.6", false},
        {"/usr/lib/libGLX_nvidia.so.0/not-a-dir", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsExcludedCrashModule(c.path), c.excluded) << c.path;
    EXPECT_FALSE(IsExcludedCrashModule(nullptr));
}

TEST(CrashReporterTest, ReportHoldsItsSectionsInOrderAndOnlyOneIsWritten)
{
    TempDir dir;
    HandMadeFault fault;
    RecordingSink sink;
    CrashReporter reporter(nullptr, "App", "9.1", dir.Path().c_str());
    reporter.SetCallback(nullptr, true);
    reporter.SetSink(&sink);
    reporter.AddFile("/somewhere/player.log", "Log");
    ASSERT_TRUE(reporter.Handle(&fault.record));
    // A second record is refused once a report has been written, which is why exactly one folder
    // is expected below.
    EXPECT_FALSE(reporter.Handle(&fault.record));

    const CrashReporterState& state = reporter.GetState();
    EXPECT_EQ(state.crashFolderLeaf.find(kCrashFolderPrefix), 0u);
    EXPECT_EQ(std::stoi(std::string(state.crashFolderLeaf.c_str()).substr(state.crashFolderLeaf.size() - 2)) % 2, 0);
    const std::vector<fs::path> folders = CrashFolders(dir.Path());
    ASSERT_EQ(folders.size(), 1u);
    // Folder and report are open to their owner alone: mode 0700 for the folder and 0600 for the
    // file.
    EXPECT_EQ(fs::status(folders[0]).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(state.reportPath.c_str()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    const std::string report = ReadText(state.reportPath.c_str());
    const char* sections[] = {"App 9.1 crash report",
                              "caused an access violation (0xc0000005)",
                              "Time: ",
                              "Memory load: ",
                              "Write to location 0000000000001234",
                              "Registers:",
                              "RAX=000000000000aaaa",
                              "Bytes at CS:RIP:",
                              "Stack dump:",
                              "Module list:",
                              "Module 1\n",
                              "End of report.\n"};
    // Each search starts at the previous hit, so a section that is present but too early in the
    // report fails as well.
    size_t at = 0;
    for (const char* section : sections)
    {
        const size_t found = report.find(section, at);
        ASSERT_NE(found, std::string::npos) << section << "\n" << report;
        at = found;
    }
    // Four words a line and their characters, "." below 32 and for 127.
    char words[64];
    // The words are printed as little-endian numbers, so the bytes A to H (0x41 to 0x48) appear
    // with H first, as 4847464544434241.
    std::snprintf(words, sizeof(words), "%016llx: 4847464544434241 ", (unsigned long long)fault.record.registers[kRegRsp]);
    EXPECT_NE(report.find(words), std::string::npos) << report;
    EXPECT_NE(report.find("  ABCDEFGH... xyz!0123456789abcdef\n"), std::string::npos) << report;
    EXPECT_NE(report.find("QQQQQQQQQQQQQQQQ\n"), std::string::npos);
    // Code and stack of this record are both readable, so the placeholder for unreadable bytes
    // must not appear.
    EXPECT_EQ(report.find("??"), std::string::npos);

    const std::string dump = ReadText(state.dumpPath.c_str());
    EXPECT_EQ(dump.substr(0, 4), "MDMP");
    // The sink gets the texts in a fixed order, then the files: report and dump first, and those
    // registered with AddFile after them.
    EXPECT_EQ(sink.texts[0], "Application=App");
    EXPECT_EQ(sink.texts[1], "Version=9.1");
    EXPECT_EQ(sink.texts[2], std::string("Folder=") + state.crashFolder.c_str());
    EXPECT_EQ(sink.texts[3].rfind("Time=", 0), 0u);
    EXPECT_EQ(sink.files, (std::vector<std::string>{std::string("Report=") + state.reportPath.c_str(),
                                                    std::string("Dump=") + state.dumpPath.c_str(),
                                                    "Log=/somewhere/player.log"}));
}

TEST(CrashReporterTest, UnreadableInstructionBytesArePlaceholders)
{
    TempDir dir;
    HandMadeFault fault;
    // No memory is mapped at 0x10, so neither the instruction bytes nor a module can be found,
    // while the stack of the record stays readable. The report must still be written, with sixteen
    // placeholders and an unknown module name.
    fault.record.address = fault.record.registers[kRegRip] = 0x10;
    CrashReporter reporter(nullptr, "App", "1", dir.Path().c_str());
    reporter.SetCallback(nullptr, true);
    ASSERT_TRUE(reporter.Handle(&fault.record));
    const std::string report = ReadText(reporter.GetState().reportPath.c_str());
    EXPECT_NE(report.find("Bytes at CS:RIP:\n?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? \n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("<unknown> caused"), std::string::npos);
}

TEST(CrashReporterTest, AReportThatCannotBeCreatedLeavesNoFolderAndExcludedModulesNone)
{
    TempDir dir;
    HandMadeFault fault;
    // Makes the creation of a file fail with -1 and leaves the rest of the file system as it is.
    struct NoReportFiles : CrashFileSystem
    {
        intptr_t CreateFile(const char*, uint32_t, uint32_t, const void*, uint32_t, uint32_t, intptr_t) override
        {
            return -1;
        }
    } files;
    {
        CrashReporter reporter(nullptr, "App", "1", dir.Path().c_str());
        // The callback puts a file into the folder, so the clean-up has to cope with a folder that
        // is not empty. The path it is given ends in a separator, since the name is appended
        // directly.
        reporter.SetCallback([](const char* folder) { std::ofstream(std::string(folder) + "copied.log") << "log"; },
                             true);
        reporter.SetFileSystem(&files);
        EXPECT_FALSE(reporter.Handle(&fault.record));
        EXPECT_TRUE(CrashFolders(dir.Path()).empty());
    }

    // The module is looked up by the fault address, so a real excluded library has to be loaded.
    // Where there is none the rest is skipped, after the first half has been checked.
    void* library = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        GTEST_SKIP() << "no excluded library to fault in";
    void* code = dlsym(library, "__egl_Main");
    ASSERT_NE(code, nullptr);
    fault.record.address = reinterpret_cast<uintptr_t>(code);
    CrashReporter reporter(nullptr, "App", "1", dir.Path().c_str());
    EXPECT_FALSE(reporter.Handle(&fault.record));
    EXPECT_TRUE(CrashFolders(dir.Path()).empty());
    // The process flag was cleared: another reporter may still report.
    fault.record.address = reinterpret_cast<uintptr_t>(&SomeCode);
    CrashReporter other(nullptr, "App", "1", dir.Path().c_str());
    other.SetCallback(nullptr, true);
    EXPECT_TRUE(other.Handle(&fault.record));
    dlclose(library);
}

TEST(CrashReporterTest, TheFilterLogsOnceOnReentryAndThenReturnsAtOnce)
{
    // The filter remembers its earlier calls for the whole process, so this runs in a child. The
    // counter is static because the log output is a plain function pointer and its lambda cannot
    // capture, and the outcome travels back as the exit code.
    const int status = RunInChild([] {
        static int s_Lines = 0;
        SetCrashLogOutput([](const char*, size_t) { ++s_Lines; });
        CrashRecord record;
        record.code = kExceptionBreakpoint;
        int results = UnhandledExceptionFilter(record);
        const int first = s_Lines;
        results += UnhandledExceptionFilter(record);
        const int second = s_Lines - first;
        results += UnhandledExceptionFilter(record);
        const int third = s_Lines - first - second;
        // The first call logs at least three lines, the second exactly one and the third none, and
        // the three answers add up to 0.
        _exit(first >= 3 && second == 1 && third == 0 && results == 0 ? 0 : 1);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The fault itself: the undefined-behaviour checks of a sanitizer build would
// stop the process before the store faults, so they are off here, and the
// pointer is read back so that the compiler cannot turn the store into a trap.
__attribute__((noinline, no_sanitize("undefined"))) void WriteThroughNull()
{
    volatile int* volatile target = nullptr;
    *target = 1;
}

// Uses up the calling thread's stack; the bound is never reached.
__attribute__((noinline)) uint64_t Recurse(uint64_t depth)
{
    volatile unsigned char frame[512];
    frame[depth % sizeof(frame)] = uint8_t(depth);
    if (depth == UINT64_MAX)
        return frame[0];
    // The addition after the call keeps the frame in use, so the recursion cannot be turned into a
    // loop that needs no stack.
    return Recurse(depth + 1) + frame[depth % sizeof(frame)];
}

void OverflowOnAnEngineThread()
{
    Thread thread;
    // At 512 bytes or more a frame, a stack of 256 KiB is used up within 512 calls.
    thread.Start([](void*) -> void* { return reinterpret_cast<void*>(uintptr_t(Recurse(0))); }, nullptr, 256 * 1024,
                 0);
    thread.WaitForExit(false);
}

__attribute__((noinline)) void Throw()
{
    throw std::runtime_error("nobody catches this");
}
// Nothing above this frame may catch the exception (the test framework would).
void ThrowPastNoexcept() noexcept
{
    // An exception that leaves a noexcept function ends in std::terminate, which aborts. The
    // parent then sees SIGABRT.
    Throw();
}

// The child sets up the reporter as start-up does, with its log in a data
// folder, then faults.
int CrashChild(const TempDir& dir, void (*fault)())
{
    return RunInChild([&] {
        // The tests look for the crash folder, and for worker.tid, in this temp folder. Exit code
        // 2 stands for a failed set-up.
        if (chdir(dir.Path().c_str()) != 0)
            _exit(2);
        fs::create_directories("data");
        std::ofstream("data/player.log") << "log line\n";
        // A sanitizer build has its own fault handler, which the reporter would
        // pass the fault on to; the player's process has the default action.
        signal(SIGSEGV, SIG_DFL);
        CreateCrashReporter(String((dir.Path() / "data/player.log").c_str()), true);
        fault();
        // Reached when the fault did not end the process. The callers notice, because WIFSIGNALED
        // is false for a normal exit.
        _exit(3);
    });
}

TEST(CrashReporterTest, AFaultingChildLeavesAFolderWithReportDumpAndLog)
{
    TempDir dir;
    const int status = CrashChild(dir, WriteThroughNull);
    // After writing the report the reporter must let the signal take its default action, so the
    // child dies from SIGSEGV instead of exiting.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::vector<fs::path> folders = CrashFolders(dir.Path());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(ReadText(folders[0] / "player.log"), "log line\n");
    EXPECT_EQ(ReadText(folders[0] / kCrashDumpFileName).substr(0, 4), "MDMP");
    const std::string report = ReadText(folders[0] / kCrashReportFileName);
    EXPECT_NE(report.find("an access violation (0xc0000005)"), std::string::npos) << report;
    EXPECT_NE(report.find("Write to location 0000000000000000"), std::string::npos);
    EXPECT_NE(report.find("End of report.\n"), std::string::npos);
}

TEST(CrashReporterTest, AStackOverflowOnAnotherThreadIsReportedFromItsOwnSignalStack)
{
    TempDir dir;
    const int status = CrashChild(dir, OverflowOnAnEngineThread);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::vector<fs::path> folders = CrashFolders(dir.Path());
    ASSERT_EQ(folders.size(), 1u);
    const std::string report = ReadText(folders[0] / kCrashReportFileName);
    // The overflow arrives as SIGSEGV like the null write, but has to be told apart from it. The
    // end line shows that the handler ran to completion although the thread's own stack was used
    // up.
    EXPECT_NE(report.find("a stack overflow (0xc00000fd)"), std::string::npos) << report;
    EXPECT_NE(report.find("End of report.\n"), std::string::npos);
}

// A worker blocked on a condition nobody signals, its thread id noted.
std::mutex s_WorkerLock;
std::condition_variable s_WorkerWake;
std::atomic<int32_t> s_WorkerThreadId{0};

// Zero means that the thread has not run yet. The main thread polls both ids before it faults.
std::atomic<int32_t> s_DeafThreadId{0};

__attribute__((noinline)) void* WaitForeverOnACondition(void*)
{
    std::unique_lock<std::mutex> lock(s_WorkerLock);
    // Stored while the lock is held: whoever sees the id and then gets the lock knows that the
    // wait has released it. Storing it before locking would lose that guarantee.
    s_WorkerThreadId = int32_t(syscall(SYS_gettid));
    s_WorkerWake.wait(lock, [] { return false; });
    return nullptr;
}

// One that blocks every signal first: it cannot be stopped.
void* WaitForeverDeaf(void*)
{
    sigset_t all;
    sigfillset(&all);
    // The mask applies to this thread alone, so the other worker can still be stopped by a signal.
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock<std::mutex> lock(s_WorkerLock);
    s_DeafThreadId = int32_t(syscall(SYS_gettid));
    s_WorkerWake.wait(lock, [] { return false; });
    return nullptr;
}

// The workers wait, their ids go to worker.tid in the working folder, then
// the main thread faults.
void FaultWhileWorkersWait()
{
    // Static, so that leaving the function does not destroy threads that are still waiting.
    static Thread worker, deaf;
    worker.Start(WaitForeverOnACondition, nullptr, 256 * 1024, 0);
    deaf.Start(WaitForeverDeaf, nullptr, 256 * 1024, 0);
    while (s_WorkerThreadId == 0 || s_DeafThreadId == 0)
        usleep(1000);
    // Once the lock is free again both sleep in the wait.
    s_WorkerLock.lock();
    s_WorkerLock.unlock();
    // The temporary stream is closed at the end of this statement, so the ids are in the file
    // before the fault ends the process.
    std::ofstream("worker.tid") << s_WorkerThreadId.load() << " " << s_DeafThreadId.load() << "\n";
    WriteThroughNull();
}

template <typename T>
T ReadAt(const std::string& bytes, size_t at)
{
    T value{};
    // A read past the end answers zero, so a cut-off dump fails a check instead of reading outside
    // the string. The copy also allows offsets that are not aligned for T.
    if (at + sizeof(T) <= bytes.size())
        std::memcpy(&value, bytes.data() + at, sizeof(T));
    return value;
}

struct DumpThreadRecord
{
    uint32_t id;
    uint64_t stackStart;
    uint32_t stackSize;
    uint64_t rsp, rip;
};

// The thread list stream of a minidump; the exception stream's thread id.
std::vector<DumpThreadRecord> DumpThreads(const std::string& dump, uint32_t& exceptionThread)
{
    std::vector<DumpThreadRecord> threads;
    // The header holds the number of streams at 8 and the offset of their directory at 12. A
    // directory entry takes 12 bytes, with the stream type first and its offset in the file at 8.
    const uint32_t streams = ReadAt<uint32_t>(dump, 8);
    const uint32_t directory = ReadAt<uint32_t>(dump, 12);
    for (uint32_t i = 0; i < streams; ++i)
    {
        const uint32_t type = ReadAt<uint32_t>(dump, directory + 12 * i);
        const uint32_t at = ReadAt<uint32_t>(dump, directory + 12 * i + 8);
        // Type 6 is the exception stream, which starts with the thread id, and type 3 is the
        // thread list. Other streams are skipped.
        if (type == 6)
            exceptionThread = ReadAt<uint32_t>(dump, at);
        if (type != 3)
            continue;
        const uint32_t count = ReadAt<uint32_t>(dump, at);
        // The cap keeps the loop short when a damaged dump gives a huge count.
        for (uint32_t t = 0; t < count && t < 1024; ++t)
        {
            // A 4-byte count comes first, then records of 48 bytes, so the second record starts 52
            // bytes into the stream. Within a record the stack's address is at 24, its size at 32,
            // its file offset at 36, and the context's size and offset at 40 and 44.
            const size_t record = at + 4 + 48 * size_t(t);
            // The context's registers take 8 bytes each from offset 120 on: RSP, at index 4, lies
            // at 152 and RIP, at index 16, at 248.
            const uint32_t context = ReadAt<uint32_t>(dump, record + 44);
            EXPECT_EQ(ReadAt<uint32_t>(dump, record + 40), 1232u);
            // The context's integer registers: RAX, RCX, RDX, RBX, RSP, ... RIP.
            threads.push_back({ReadAt<uint32_t>(dump, record), ReadAt<uint64_t>(dump, record + 24),
                               ReadAt<uint32_t>(dump, record + 32), ReadAt<uint64_t>(dump, context + 120 + 8 * 4),
                               ReadAt<uint64_t>(dump, context + 120 + 8 * 16)});
            // The stack bytes a record points to must lie inside the file.
            EXPECT_LE(size_t(ReadAt<uint32_t>(dump, record + 36)) + threads.back().stackSize, dump.size());
        }
    }
    return threads;
}

TEST(CrashReporterTest, TheReportAndTheDumpHoldEveryThreadTheFaultingOneFirst)
{
    TempDir dir;
    const int status = CrashChild(dir, FaultWhileWorkersWait);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::vector<fs::path> folders = CrashFolders(dir.Path());
    ASSERT_EQ(folders.size(), 1u);
    uint32_t worker = 0, deaf = 0;
    // Ids that cannot be read leave a zero behind, which the next line catches for the second one,
    // and so for a missing file.
    std::istringstream(ReadText(dir.Path() / "worker.tid")) >> worker >> deaf;
    ASSERT_NE(deaf, 0u);

    // Thread lists: the faulting (main) thread, then the worker, each with its
    // registers and its stack from its RSP; the thread that blocks signals has
    // no registers to give and is left out.
    const std::string dump = ReadText(folders[0] / kCrashDumpFileName);
    ASSERT_EQ(dump.substr(0, 4), "MDMP");
    uint32_t exceptionThread = 0;
    const std::vector<DumpThreadRecord> threads = DumpThreads(dump, exceptionThread);
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_NE(threads[0].id, worker);
    EXPECT_EQ(threads[0].id, exceptionThread);
    EXPECT_EQ(threads[1].id, worker);
    for (const DumpThreadRecord& thread : threads)
    {
        EXPECT_NE(thread.rip, 0u) << thread.id;
        EXPECT_EQ(thread.stackStart, thread.rsp) << thread.id;
        EXPECT_GT(thread.stackSize, 64u) << thread.id;
    }

    const std::string report = ReadText(folders[0] / kCrashReportFileName);
    // (A sanitizer's own threads, which block every signal, are listed as not stopped.)
    const size_t list = report.find("\nThreads: ");
    ASSERT_NE(list, std::string::npos) << report;
    const size_t faulting = report.find("Thread " + std::to_string(threads[0].id) + " (faulting)", list);
    const size_t other = report.find("Thread " + std::to_string(worker) + ":\n", list);
    ASSERT_NE(faulting, std::string::npos) << report;
    ASSERT_NE(other, std::string::npos) << report;
    EXPECT_LT(faulting, other);
    EXPECT_NE(report.find("Thread " + std::to_string(deaf) + ": not stopped", list), std::string::npos) << report;
    // The worker's registers, its walk (from inside the C library's wait) and its stack words.
    char rip[32];
    std::snprintf(rip, sizeof(rip), "RIP=%016llx", (unsigned long long)threads[1].rip);
    const size_t modules = report.find("Module list:", other);
    ASSERT_NE(modules, std::string::npos);
    // Ends before the module list, which may name libc.so itself and would satisfy the search
    // below without a call stack.
    const std::string section = report.substr(other, modules - other);
    EXPECT_NE(section.find(rip), std::string::npos) << section;
    EXPECT_NE(section.find("Call stack:\n  0x"), std::string::npos) << section;
    EXPECT_NE(section.find("libc.so"), std::string::npos) << section;
    char words[32];
    std::snprintf(words, sizeof(words), "Stack:\n%016llx:", (unsigned long long)threads[1].rsp);
    EXPECT_NE(section.find(words), std::string::npos) << section;
}

TEST(CrashReporterTest, ADebuggerTakesTheFaultItself)
{
    TempDir dir;
    // Forks by hand, because the single waitpid of RunInChild would return at the traced child's
    // first stop.
    const pid_t child = fork();
    if (child == 0)
    {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        // Makes the parent the tracer, so a signal to the child stops it and is reported to the
        // parent before it is delivered.
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        if (chdir(dir.Path().c_str()) != 0)
            _exit(2);
        signal(SIGSEGV, SIG_DFL);
        CreateCrashReporter(String(), true);
        WriteThroughNull();
        _exit(3);
    }
    // Act as the debugger: pass every signal on to the child.
    int status = 0;
    // The loop ends once the status is no longer a stop, that is, when the child has exited or
    // been killed.
    while (waitpid(child, &status, 0) == child && WIFSTOPPED(status))
        ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(intptr_t(WSTOPSIG(status))));
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_TRUE(CrashFolders(dir.Path()).empty());
}

TEST(CrashReporterTest, BreakpointsGiveNoReportAndUncaughtExceptionsDo)
{
    {
        TempDir dir;
        // The breakpoint instruction raises SIGTRAP, which must still end the process but leave no
        // crash folder.
        const int status = CrashChild(dir, [] { asm volatile("int3"); });
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGTRAP);
        EXPECT_TRUE(CrashFolders(dir.Path()).empty());
    }
    TempDir dir;
    const int status = CrashChild(dir, [] { ThrowPastNoexcept(); });
    ASSERT_TRUE(WIFSIGNALED(status));
    // The abort comes from std::terminate, yet the report must name the uncaught exception and its
    // code rather than the signal.
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    const std::vector<fs::path> folders = CrashFolders(dir.Path());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_NE(ReadText(folders[0] / kCrashReportFileName).find("an uncaught C++ exception (0xe06d7363)"),
              std::string::npos);
}

} // namespace
