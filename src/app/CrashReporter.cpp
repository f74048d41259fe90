/*
 * Turns a fatal fault into a crash folder with a text report, a minidump and a copy of the log.
 * CreateCrashReporter prepares paths and texts ahead of time, installs a reporter and sets
 * UnhandledExceptionFilter, which logs the call stack and then calls CrashReporter::Handle. Handle
 * stops the other threads, writes the report sections through ReportWriter, writes the dump,
 * resumes the threads and passes the results to the sink. The report buffer and the stack word
 * buffer are process-wide, so s_WritingReport admits one report at a time. File access goes
 * through a replaceable CrashFileSystem.
 */
#include "app/CrashReporter.h"

#include "core/memory/NewTagged.h"
#include "core/text/PathUtilities.h"
#include "files/FileConveniences.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

namespace {

// ---- allocation-free formatting ----

struct TextOut
{
    char* out;
    size_t capacity;
    size_t length;
    void Put(char c)
    {
        // One place stays free for the terminator: a capacity of 4 takes three characters, and
        // further ones are dropped silently.
        if (length + 1 < capacity)
            out[length++] = c;
    }
    void Put(const char* text)
    {
        for (; *text; ++text)
            Put(*text);
    }
};

// Digits are produced lowest first into a scratch array and put out in reverse. The sign counts
// towards the width: -5 at width 4 gives "-005" with zero padding, where the sign goes before the
// pad, and "  -5" with spaces, where it goes after.
void PutNumber(TextOut& text, uint64_t value, unsigned base, bool upper, int width, char pad, bool negative)
{
    // A 64-bit value has at most 20 decimal digits, and fewer in base 16.
    char digits[24];
    int count = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // The body runs at least once, so that 0 still gives a digit.
    do
    {
        digits[count++] = set[value % base];
        value /= base;
    } while (value != 0);
    if (negative)
        --width;
    if (negative && pad == '0')
        text.Put('-');
    for (int i = count; i < width; ++i)
        text.Put(pad);
    if (negative && pad != '0')
        text.Put('-');
    while (count > 0)
        text.Put(digits[--count]);
}

// Understands a small part of printf: a zero flag, a width, the l modifier and the conversions d,
// u, x, X, s, c and %; there is no precision or left alignment. It returns the number of
// characters stored, not the length that would have been needed as snprintf does, so callers can
// add the result to a position and stay inside their buffer.
size_t VFormatCrashText(char* out, size_t capacity, const char* format, va_list arguments)
{
    if (capacity == 0)
        return 0;
    TextOut text{out, capacity, 0};
    for (const char* f = format; *f; ++f)
    {
        if (*f != '%')
        {
            text.Put(*f);
            continue;
        }
        ++f;
        char pad = ' ';
        if (*f == '0')
        {
            pad = '0';
            ++f;
        }
        int width = 0;
        while (*f >= '0' && *f <= '9')
            width = width * 10 + (*f++ - '0');
        // One l is read just like two, as a long long. The argument passed must have the type read
        // here, since va_arg is undefined otherwise.
        int longs = 0;
        while (*f == 'l')
        {
            ++longs;
            ++f;
        }
        switch (*f)
        {
        case 'd':
        {
            const int64_t value = longs ? va_arg(arguments, long long) : va_arg(arguments, int);
            // Negating in unsigned arithmetic also covers the lowest int64_t, whose magnitude
            // 9223372036854775808 has no positive signed form.
            PutNumber(text, value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value), 10, false, width, pad,
                      value < 0);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        {
            const uint64_t value = longs ? va_arg(arguments, unsigned long long) : va_arg(arguments, unsigned);
            PutNumber(text, value, *f == 'u' ? 10 : 16, *f == 'X', width, pad, false);
            break;
        }
        case 's':
        {
            const char* s = va_arg(arguments, const char*);
            // A null prints as empty text. Padding is done with spaces on the left, so the zero
            // flag has no effect on text.
            s = s ? s : "";
            const int length = int(std::strlen(s));
            for (int i = length; i < width; ++i)
                text.Put(' ');
            text.Put(s);
            break;
        }
        case 'c':
            text.Put(char(va_arg(arguments, int)));
            break;
        case '%':
            text.Put('%');
            break;
        case 0:
            // The format ended inside a conversion. Stepping back lets the loop's increment land
            // on the terminator again instead of past it.
            --f;
            break;
        default:
            // An unknown conversion is shown as it was written and takes no argument, so the next
            // known conversion reads the argument meant for this one.
            text.Put('%');
            text.Put(*f);
            break;
        }
    }
    out[text.length] = 0;
    return text.length;
}

// ---- the report buffer ----

char s_ReportBuffer[ReportWriter::kBufferSize];
// Bytes waiting in the buffer. The terminator behind them is not counted, so the next line
// overwrites it.
size_t s_ReportFill = 0;
CrashFileSystem* s_ReportFiles = nullptr;
intptr_t s_ReportHandle = -1;
// Stays set after a failed write until the next Begin.
bool s_ReportFailed = false;

// ---- process-wide state ----

CrashFileSystem s_DefaultFiles;
CrashReportSink s_DefaultSink;
// The installed reporter, set by Install and cleared by its destructor. UnhandledExceptionFilter
// hands a crash over only if this is also the created reporter.
CrashReporter* s_ProcessReporter = nullptr;
CrashReporter* s_CreatedReporter = nullptr;
std::atomic<bool> s_WritingReport{false};
// Not reset anywhere here, so the filter does its full work once in the life of the process.
std::atomic<int> s_FilterCalls{0};

void WriteToStandardError(const char* text, size_t length)
{
    CrashWriteStandardError(text, length);
}
// Holds a usable function even after SetCrashLogOutput(nullptr), which puts the standard-error
// writer back; CrashLog therefore calls it without a test.
std::atomic<CrashLogOutput> s_LogOutput{WriteToStandardError};

void CrashLog(const char* format, ...)
{
    // A local buffer avoids allocation and gives each call its own line; a message is cut at 1023
    // characters.
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    const size_t length = VFormatCrashText(line, sizeof(line), format, arguments);
    va_end(arguments);
    s_LogOutput.load()(line, length);
}

// The log copy of the created reporter, made ready at creation.
String s_LogSource;
String s_LogTarget;

// The folder argument goes unused, because s_LogTarget was already built from the same crash
// folder at creation.
void CopyLogToCrashFolder(const char*)
{
    CrashLog("Copying the log file into the crash folder.\n");
    if (!s_LogSource.empty())
        CrashCopyFile(s_LogSource.c_str(), s_LogTarget.c_str());
}

struct ExceptionName
{
    uint32_t code;
    const char* name;
};
const ExceptionName kExceptionNames[] = {
    {0x40010005, "a Control-C"},
    {0x40010008, "a Control-Break"},
    {0x80000002, "a datatype misalignment"},
    {0x80000003, "a breakpoint"},
    {0xC0000005, "an access violation"},
    {0xC0000006, "an in-page error"},
    {0xC0000017, "a no-memory error"},
    {0xC000001D, "an illegal instruction"},
    {0xC0000025, "a non-continuable exception"},
    {0xC0000026, "an invalid disposition"},
    {0xC000008C, "an array bounds exceeded"},
    {0xC000008D, "a float denormal operand"},
    {0xC000008E, "a float divide by zero"},
    {0xC000008F, "a float inexact result"},
    {0xC0000090, "a float invalid operation"},
    {0xC0000091, "a float overflow"},
    {0xC0000092, "a float stack check"},
    {0xC0000093, "a float underflow"},
    {0xC0000094, "an integer divide by zero"},
    {0xC0000095, "an integer overflow"},
    {0xC0000096, "a privileged instruction"},
    {0xC00000FD, "a stack overflow"},
    {0xC0000142, "a library initialization failure"},
    {0xE06D7363, "an uncaught C++ exception"},
};

// System libraries whose crashes are not the player's: graphics drivers and
// the overlays that other programs inject. Compared up to ".so", so that every
// version of a library matches.
const char* const kExcludedModules[] = {
    "libGLX_nvidia.so",   "libnvidia-glcore.so", "libnvidia-eglcore.so", "libnvidia-glsi.so",
    "libnvidia-tls.so",   "libEGL_nvidia.so",    "libnvidia-glvkspirv.so", "libvulkan_radeon.so",
    "libvulkan_intel.so", "libvulkan_lvp.so",    "libamdvlk64.so",       "amdvlk64.so",
    "radeonsi_dri.so",    "iris_dri.so",         "i965_dri.so",          "nouveau_dri.so",
    "swrast_dri.so",      "libgallium_dri.so",   "libGLX_mesa.so",       "libEGL_mesa.so",
    "gameoverlayrenderer.so", "libMangoHud.so",  "libvkbasalt.so",
};
// Adding or removing an entry means changing this count too, or the build stops here.
static_assert(sizeof(kExcludedModules) / sizeof(kExcludedModules[0]) == 23);

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Returns a pointer into the path itself, so it lives only as long as the path does. A path that
// ends in a separator gives empty text.
const char* LastComponent(const char* path)
{
    const char* last = path;
    for (const char* c = path; *c; ++c)
    {
        if (*c == '/' || *c == '\\')
            last = c + 1;
    }
    return last;
}

// Rounds up, not to the nearest: 1048576 bytes give 1, and 1048577 bytes give 2.
uint32_t RoundedMiB(uint64_t bytes)
{
    return uint32_t((bytes + 0xFFFFF) >> 20);
}

void FormatTime(char* out, size_t capacity, const CrashLocalTime& t)
{
    FormatCrashText(out, capacity, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                    t.second);
}

// The filter of a reporter installed on its own; CreateCrashReporter replaces it with
// UnhandledExceptionFilter. Handle stands last in the condition, so a breakpoint, a debugger or a
// missing reporter leaves nothing written.
int ReporterFilter(CrashRecord& record)
{
    if (record.code != kExceptionBreakpoint && s_ProcessReporter && !IsDebuggerAttached() &&
        s_ProcessReporter->Handle(&record))
        return kCrashExecuteHandler;
    return kCrashContinueSearch;
}

// ---- report sections ----

void WriteSystemSection(CrashReportSink& sink)
{
    char time[32];
    FormatTime(time, sizeof(time), GetCrashLocalTime());
    sink.AddTextEntry("Time", time);
    ReportWriter::Line("Time: %s\n", time);
    const char* executable = GetCrashExecutablePath();
    const char* user = GetCrashUserName();
    ReportWriter::Line("Executable: %s\n", executable[0] ? executable : kUnknownCrashText);
    ReportWriter::Line("User: %s\n", user[0] ? user : kUnknownCrashText);
    CrashMemoryFigures memory;
    ReadCrashMemoryFigures(memory);
    ReportWriter::Line("Memory load: %u%%\n", memory.load);
    ReportWriter::Line("Physical memory: %u MB total, %u MB available\n", RoundedMiB(memory.totalPhysical),
                       RoundedMiB(memory.availablePhysical));
    ReportWriter::Line("Page file: %u MB total, %u MB available\n", RoundedMiB(memory.totalPageFile),
                       RoundedMiB(memory.availablePageFile));
    ReportWriter::Line("Virtual memory: %u MB total, %u MB available\n", RoundedMiB(memory.totalVirtual),
                       RoundedMiB(memory.availableVirtual));
}

void WriteRegisters(const CrashRecord& record)
{
    const uint64_t* r = record.registers;
    ReportWriter::Line("Registers:\n");
    ReportWriter::Line("RDI=%016llx  RSI=%016llx  RAX=%016llx\n", r[kRegRdi], r[kRegRsi], r[kRegRax]);
    ReportWriter::Line("RBX=%016llx  RCX=%016llx  RDX=%016llx\n", r[kRegRbx], r[kRegRcx], r[kRegRdx]);
    ReportWriter::Line("RIP=%016llx  RBP=%016llx  CS=%04llx\n", r[kRegRip], r[kRegRbp], r[kRegCs]);
    ReportWriter::Line("EFLAGS=%08llx  RSP=%016llx  SS=%04llx\n", r[kRegEflags], r[kRegRsp], r[kRegSs]);
    ReportWriter::Line("R8=%016llx  R9=%016llx  R10=%016llx  R11=%016llx\n", r[kRegR8], r[kRegR9], r[kRegR10],
                       r[kRegR11]);
    ReportWriter::Line("R12=%016llx  R13=%016llx  R14=%016llx  R15=%016llx\n", r[kRegR12], r[kRegR13],
                       r[kRegR14], r[kRegR15]);
}

void WriteInstructionBytes(const CrashRecord& record)
{
    unsigned char bytes[16];
    // The fault address may itself be unmapped, so it is read through ReadOwnMemory, which says
    // how many bytes it got, and not through a pointer that could fault again. Bytes beyond that
    // count appear as kUnreadableByte, which keeps sixteen entries in the line.
    const size_t readable = ReadOwnMemory(record.address, bytes, sizeof(bytes));
    // Two hex digits and a space for each of sixteen bytes take 48 characters, plus the
    // terminator.
    char line[16 * 3 + 2];
    size_t at = 0;
    for (size_t i = 0; i < sizeof(bytes); ++i)
    {
        if (i < readable)
            at += FormatCrashText(line + at, sizeof(line) - at, "%02x ", unsigned(bytes[i]));
        else
            at += FormatCrashText(line + at, sizeof(line) - at, "%s ", kUnreadableByte);
    }
    ReportWriter::Line("Bytes at CS:RIP:\n");
    ReportWriter::Line("%s\n", line);
}

constexpr size_t kStackDumpWords = 2048;
// Static, so that its 16 KB do not come off a stack that may just have overflowed. Each
// WriteStackWords call overwrites it, and a limit passed there must not exceed kStackDumpWords.
uint64_t s_StackWords[kStackDumpWords];

// From the stack pointer up, at most `limit` words and not past the stack's
// base when it is known, four words a line with their bytes as characters.
void WriteStackWords(uint64_t sp, uint64_t stackBase, uint64_t limit)
{
    uint64_t words = limit;
    // With sp 0x1000 and base 0x1050 there are 80 bytes, so 10 words, shown as lines of 4, 4 and
    // 2. A base at or below sp counts as unknown and leaves the limit as it is.
    if (stackBase > sp && (stackBase - sp) / 8 < words)
        words = (stackBase - sp) / 8;
    const size_t readable = sp ? ReadOwnMemory(sp, s_StackWords, size_t(words) * 8) / 8 : 0;
    for (size_t line = 0; line < readable; line += 4)
    {
        char text[200];
        size_t at = FormatCrashText(text, sizeof(text), "%016llx:", sp + line * 8);
        // The last line may hold fewer than four words; blanks fill the missing columns so that
        // the character column stays aligned.
        const size_t columns = readable - line < 4 ? readable - line : 4;
        for (size_t i = 0; i < 4; ++i)
        {
            if (i < columns)
                at += FormatCrashText(text + at, sizeof(text) - at, " %016llx", s_StackWords[line + i]);
            else
                at += FormatCrashText(text + at, sizeof(text) - at, "                 ");
        }
        at += FormatCrashText(text + at, sizeof(text) - at, "  ");
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&s_StackWords[line]);
        // Zero bytes must become dots as well, because the line is printed with %s and would end
        // at the first one. Bytes from 128 up pass unchanged.
        for (size_t i = 0; i < columns * 8 && at + 1 < sizeof(text); ++i)
            text[at++] = (bytes[i] < 32 || bytes[i] == 127) ? '.' : char(bytes[i]);
        text[at] = 0;
        ReportWriter::Line("%s\n", text);
    }
}

void WriteStackDump(const CrashRecord& record)
{
    ReportWriter::Line("Stack dump:\n");
    WriteStackWords(record.registers[kRegRsp], record.stackBase, kStackDumpWords);
}

// The other threads' stacks are shown shorter: their call stacks say more.
constexpr uint64_t kOtherThreadStackWords = 256;

// Every thread of the process, the faulting one first (its registers and
// stack are above), then each other with its registers, call stack and the
// top of its stack.
void WriteThreads(const CrashRecord& record)
{
    const int count = GetCrashThreadCount();
    // Starts at 1 for the faulting thread, which is announced even if the thread table lacks it.
    // The loop adds the others, so a table of four that includes the faulting thread gives 1 + 3 =
    // 4.
    int listed = 1;
    for (int i = 0; i < count; ++i)
        listed += GetCrashThread(i).threadId != record.threadId;
    ReportWriter::Line("Threads: %d\n", listed);
    ReportWriter::Line("Thread %d (faulting): its registers and stack are above.\n", record.threadId);
    for (int i = 0; i < count; ++i)
    {
        const CrashThread& thread = GetCrashThread(i);
        if (thread.threadId == record.threadId)
            continue;
        if (!thread.stopped)
        {
            ReportWriter::Line("Thread %d: not stopped (it blocks signals or did not answer in time).\n",
                               thread.threadId);
            continue;
        }
        const uint64_t* r = thread.registers;
        ReportWriter::Line("Thread %d:\n", thread.threadId);
        ReportWriter::Line("RIP=%016llx  RSP=%016llx  RBP=%016llx\n", r[kRegRip], r[kRegRsp], r[kRegRbp]);
        ReportWriter::Line("RAX=%016llx  RBX=%016llx  RCX=%016llx  RDX=%016llx\n", r[kRegRax], r[kRegRbx],
                           r[kRegRcx], r[kRegRdx]);
        ReportWriter::Line("RSI=%016llx  RDI=%016llx  EFLAGS=%08llx\n", r[kRegRsi], r[kRegRdi], r[kRegEflags]);
        ReportWriter::Line("Call stack:\n");
        for (int frame = 0; frame < thread.frameCount; ++frame)
        {
            // Preset to null, because the printing below takes a null module or symbol as not
            // found and shows a substitute.
            const char* module = nullptr;
            const char* symbol = nullptr;
            uint64_t offset = 0;
            DescribeCrashAddress(thread.frames[frame], module, symbol, offset);
            ReportWriter::Line("  0x%016llx %s (%s+0x%llx)\n", thread.frames[frame],
                               module ? LastComponent(module) : kUnknownCrashText, symbol ? symbol : "?", offset);
        }
        if (thread.frameCount == 0)
            ReportWriter::Line("  (not walked)\n");
        ReportWriter::Line("Stack:\n");
        WriteStackWords(r[kRegRsp], thread.stackBase, kOtherThreadStackWords);
    }
}

struct ModuleListing
{
    int number;
};

void WriteModule(void* context, const CrashModule& module)
{
    ModuleListing& listing = *static_cast<ModuleListing*>(context);
    unsigned char magic[4];
    // The literal is split because E is a hex digit and would otherwise be drawn into the \x7f
    // escape. Mappings that do not start with the ELF magic are left out, and since the number is
    // raised further down they leave no gap in the numbering.
    if (ReadOwnMemory(module.base, magic, 4) != 4 || std::memcmp(magic, "\x7f" "ELF", 4) != 0)
        return;
    uint64_t size = 0;
    CrashLocalTime written{};
    char time[32] = "";
    // A module whose file cannot be examined is still listed, with an empty time.
    if (CrashFileStatus(module.path, size, written))
        FormatTime(time, sizeof(time), written);
    ++listing.number;
    ReportWriter::Line("Module %d\n", listing.number);
    ReportWriter::Line("%s\n", module.path);
    ReportWriter::Line("Image Base: 0x%016llx  Image Size: 0x%08llx\n", module.base, module.size);
    ReportWriter::Line("File Size: %llu  File Time: %s\n", size, time);
    // ELF files carry no version resource.
    ReportWriter::Line("Version Information: none\n");
    ReportWriter::Line("-------------------\n");
}

void WriteModuleList()
{
    ReportWriter::Line("Module list:\n");
    ModuleListing listing{0};
    ForEachCrashModule(WriteModule, &listing);
}

} // namespace

// ---- default seams ----

intptr_t CrashFileSystem::CreateFile(const char* path, uint32_t, uint32_t, const void*, uint32_t, uint32_t,
                                     intptr_t)
{
    // Of all the arguments only the path is used here. Handle takes a negative result as a failure
    // to create the file.
    return CrashCreateFile(path);
}

bool CrashFileSystem::WriteFile(intptr_t handle, const void* bytes, size_t length)
{
    return CrashWriteFile(int(handle), bytes, length);
}

bool CrashFileSystem::DeleteFile(const char* path)
{
    return CrashDeleteFile(path);
}

bool CrashFileSystem::CreateFolder(const char* path)
{
    return CrashCreateFolder(path);
}

bool CrashFileSystem::RemoveFolder(const char* path)
{
    // Removes the contents too, so giving up on a report also takes away the log copy that the
    // callback put there.
    return RemoveFolderTree(path);
}

void CrashFileSystem::CloseFile(intptr_t handle)
{
    CrashCloseFile(int(handle));
}

void CrashReportSink::AddTextEntry(const char*, const char*) {}
void CrashReportSink::AddFileEntry(const char*, const char*) {}
bool CrashReportSink::Finish(const String&)
{
    // True keeps the crash folder; on false Handle removes it and reports the crash as not
    // handled.
    return true;
}

// ---- formatting and the report buffer ----

size_t FormatCrashText(char* out, size_t capacity, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const size_t length = VFormatCrashText(out, capacity, format, arguments);
    va_end(arguments);
    return length;
}

// Drops text that is still buffered, so a report needs its Flush before the next Begin. A null
// file system detaches the writer: Flush then discards text without writing.
void ReportWriter::Begin(CrashFileSystem* files, intptr_t handle)
{
    s_ReportFiles = files;
    s_ReportHandle = handle;
    s_ReportFill = 0;
    s_ReportFailed = false;
}

void ReportWriter::Line(const char* format, ...)
{
    // Flushing happens before a line is added, so the newest text stays in memory until a later
    // line finds the threshold reached or Flush is called.
    if (s_ReportFill >= kFlushThreshold)
        Flush();
    size_t room = kBufferSize - s_ReportFill;
    // The room includes the terminator, hence one more than kLineLimit. A longer text is cut at
    // the limit and loses its newline with the rest.
    if (room > kLineLimit + 1)
        room = kLineLimit + 1;
    va_list arguments;
    va_start(arguments, format);
    s_ReportFill += VFormatCrashText(s_ReportBuffer + s_ReportFill, room, format, arguments);
    va_end(arguments);
}

bool ReportWriter::Flush()
{
    if (s_ReportFill != 0 && s_ReportFiles &&
        !s_ReportFiles->WriteFile(s_ReportHandle, s_ReportBuffer, s_ReportFill))
        s_ReportFailed = true;
    // Emptied after a failed write as well, so that later lines still find room.
    s_ReportFill = 0;
    return !s_ReportFailed;
}

size_t ReportWriter::GetFill()
{
    return s_ReportFill;
}

// ---- names ----

const char* GetExceptionDisplayName(uint32_t code)
{
    for (const ExceptionName& entry : kExceptionNames)
    {
        if (entry.code == code)
            return entry.name;
    }
    return kUnknownExceptionName;
}

bool IsExcludedCrashModule(const char* path)
{
    if (!path)
        return false;
    const char* name = LastComponent(path);
    for (const char* excluded : kExcludedModules)
    {
        size_t i = 0;
        // Matching starts at the first character and ignores ASCII case. A library that occurs
        // with and without its "lib" prefix therefore needs two entries, as amdvlk64.so has.
        while (excluded[i] && name[i] && Lower(excluded[i]) == Lower(name[i]))
            ++i;
        // The whole excluded stem matched, and the name ends or goes on with
        // a version (".1", ".535.104").
        if (!excluded[i] && (!name[i] || name[i] == '.'))
            return true;
    }
    return false;
}

void SetCrashLogOutput(CrashLogOutput output)
{
    s_LogOutput.store(output ? output : WriteToStandardError);
}

// ---- the reporter ----

CrashReporter::CrashReporter(const char* folderName, const char* applicationName, const char* version,
                             const char* baseFolder)
    : m_State(NewTagged<CrashReporterState>(MemoryCategory::Default))
{
    // The paths and the message are built here, ahead of a crash, so Handle does not have to join
    // strings in a damaged process.
    CrashReporterState& state = *m_State;
    state.folderName = folderName ? folderName : "";
    state.applicationName = applicationName ? applicationName : "";
    state.versionText = version ? version : "";
    state.files = &s_DefaultFiles;
    state.sink = &s_DefaultSink;
    // An empty folder name selects more than the dated folder made here: Handle later tests it
    // again to choose between the message on standard error and the sink's Finish.
    if (state.folderName.empty())
    {
        // Two-second resolution, as file times of the original system have.
        CrashLocalTime now = GetCrashLocalTime();
        // Clearing the lowest bit turns 37 into 36, so reporters created in the same two-second
        // step under one base folder share a folder name.
        now.second &= ~1;
        char leaf[64];
        FormatCrashText(leaf, sizeof(leaf), "%s%04d-%02d-%02d_%02d%02d%02d", kCrashFolderPrefix, now.year,
                        now.month, now.day, now.hour, now.minute, now.second);
        state.crashFolderLeaf = leaf;
        state.crashFolder = JoinPath(String(baseFolder ? baseFolder : ""), state.crashFolderLeaf);
    }
    else
    {
        state.crashFolder = JoinPath(GetCurrentDirectory(), state.folderName);
    }
    // The separator must be there before the file names are appended, here and for the log target
    // in CreateCrashReporter.
    state.crashFolder.append("/");
    state.reportPath = state.crashFolder + kCrashReportFileName;
    state.dumpPath = state.crashFolder + kCrashDumpFileName;
    char text[2048];
    FormatCrashText(text, sizeof(text),
                    "Crash!\nThe program has crashed. A report was written to the folder %s next to the program.\n",
                    state.crashFolderLeaf.c_str());
    state.dialogText = text;
}

CrashReporter::~CrashReporter()
{
    // Only the installed reporter may restore the filter; another one would take the filter away
    // from the reporter in use. For the created reporter this also removes
    // UnhandledExceptionFilter, which had replaced ReporterFilter.
    if (s_ProcessReporter == this)
    {
        SetCrashFilter(m_State->previousFilter);
        s_ProcessReporter = nullptr;
    }
    DeleteTagged(m_State, MemoryCategory::Default);
}

void CrashReporter::SetCallback(void (*beforeWriteCallback)(const char*), bool suppressDialogs)
{
    m_State->beforeWriteCallback = beforeWriteCallback;
    m_State->suppressDialogs = suppressDialogs;
}

bool CrashReporter::Install()
{
    // One reporter per process. A repeated call on the installed one succeeds without touching the
    // filter; otherwise it would save the present filter as the previous one, and the destructor
    // would put that back. A second reporter gets false.
    if (s_ProcessReporter)
        return s_ProcessReporter == this;
    // There are no system error boxes to turn off here.
    m_State->previousFilter = SetCrashFilter(ReporterFilter);
    s_ProcessReporter = this;
    return true;
}

void CrashReporter::AddFile(const char* path, const char* name)
{
    // Files beyond kMaxCrashExtraFiles are dropped without telling the caller.
    if (!path || m_State->extraFileCount >= kMaxCrashExtraFiles)
        return;
    CrashExtraFile& file = m_State->extraFiles[m_State->extraFileCount++];
    file.source = path;
    file.name = name ? name : "";
}

bool CrashReporter::IsInstalled() const
{
    return s_ProcessReporter == this;
}

void CrashReporter::SetFileSystem(CrashFileSystem* files)
{
    m_State->files = files ? files : &s_DefaultFiles;
}

void CrashReporter::SetSink(CrashReportSink* sink)
{
    m_State->sink = sink ? sink : &s_DefaultSink;
}

void CrashReporter::SetSuppressQuery(bool (*suppressQuery)())
{
    m_State->suppressQuery = suppressQuery;
}

// Writes the whole report and returns true when the crash is dealt with; false makes the filters
// let the search go on. The handled mark is never cleared, so one reporter takes on one crash,
// even if that attempt ends in false.
bool CrashReporter::Handle(const CrashRecord* record)
{
    CrashReporterState& state = *m_State;
    // The exchange must stand last: this return does not clear the flag, so taking it before the
    // other tests would leave it set after a null record or a repeated call.
    if (!record || state.handled || s_WritingReport.exchange(true))
        return false;
    state.handled = true;
    CrashFileSystem& files = *state.files;
    CrashReportSink& sink = *state.sink;

    // The placeholder path stays when no module contains the address, so the report still has a
    // name to print.
    CrashModule module{kUnknownCrashText, 0, 0};
    FindCrashModule(record->address, module);
    const char* moduleName = LastComponent(module.path);
    // Decided before threads are stopped or a folder is made, so this return has only the writing
    // flag to undo.
    if (IsExcludedCrashModule(module.path))
    {
        s_WritingReport = false;
        return false;
    }

    // The other threads are held until the report and the dump are written.
    StopCrashThreads();
    const char* folder = state.crashFolder.c_str();
    // The folder has to exist before the callback runs, because the created reporter's callback
    // copies the log into it.
    files.CreateFolder(folder);
    if (state.beforeWriteCallback)
        state.beforeWriteCallback(folder);
    sink.AddTextEntry("Application", state.applicationName.c_str());
    sink.AddTextEntry("Version", state.versionText.c_str());
    sink.AddTextEntry("Folder", folder);

    const intptr_t report = files.CreateFile(state.reportPath.c_str(), kCrashFileWriteAccess, 0, nullptr,
                                             kCrashFileCreateAlways, kCrashFileNormalWriteThrough, -1);
    // Without a report file the whole attempt is undone: the threads run again, the folder goes,
    // and the flag is cleared for another reporter.
    if (report < 0)
    {
        ResumeCrashThreads();
        files.RemoveFolder(folder);
        s_WritingReport = false;
        return false;
    }
    sink.AddFileEntry("Report", state.reportPath.c_str());
    ReportWriter::Begin(&files, report);
    ReportWriter::Line("%s %s crash report\n", state.applicationName.c_str(), state.versionText.c_str());
    ReportWriter::Line("%s caused %s (0x%08x)\nin module %s at %04llx:%016llx.\n", moduleName,
                       GetExceptionDisplayName(record->code), record->code, moduleName,
                       record->registers[kRegCs], record->address);
    WriteSystemSection(sink);
    // The kind of access and the address come from the first two parameters, so both must be
    // present before they are read.
    if (record->code == kExceptionAccessViolation && record->parameterCount >= 2)
        ReportWriter::Line("%s location %016llx caused an access violation.\n",
                           record->parameters[0] == 0 ? "Read from" : "Write to", record->parameters[1]);
    WriteRegisters(*record);
    WriteInstructionBytes(*record);
    WriteStackDump(*record);
    WriteThreads(*record);
    WriteModuleList();
    ReportWriter::Line("End of report.\n");
    ReportWriter::Flush();
    // Detached before the handle is closed, so that a stray later line cannot be written to it.
    ReportWriter::Begin(nullptr, -1);
    files.CloseFile(report);

    const intptr_t dump = files.CreateFile(state.dumpPath.c_str(), kCrashFileWriteAccess, 0, nullptr,
                                           kCrashFileCreateAlways, kCrashFileNormalWriteThrough, -1);
    bool dumped = false;
    if (dump >= 0)
    {
        dumped = WriteCrashMinidump(int(dump), *record);
        files.CloseFile(dump);
    }
    // Reached whether or not the dump succeeded. Each path after StopCrashThreads needs a resume,
    // or the other threads stay held.
    ResumeCrashThreads();
    // A failed dump is deleted and not announced to the sink; the text report is kept regardless.
    if (dumped)
        sink.AddFileEntry("Dump", state.dumpPath.c_str());
    else
        files.DeleteFile(state.dumpPath.c_str());
    for (int i = 0; i < state.extraFileCount; ++i)
        sink.AddFileEntry(state.extraFiles[i].name.c_str(), state.extraFiles[i].source.c_str());
    for (int i = 0; i < state.extraTextCount; ++i)
    {
        char name[16];
        // Extra texts are named by position, counted from 1, so the first entry is "1".
        FormatCrashText(name, sizeof(name), "%d", i + 1);
        sink.AddTextEntry(name, state.extraTexts[i].c_str());
    }

    if (!state.folderName.empty())
    {
        // With a named folder the sink has the last word: if Finish refuses, the finished report
        // and dump are removed as well.
        if (!sink.Finish(state.crashFolder))
        {
            files.RemoveFolder(folder);
            s_WritingReport = false;
            return false;
        }
    }
    else if (!state.suppressDialogs)
    {
        CrashWriteStandardError(state.dialogText.c_str(), state.dialogText.size());
    }
    s_WritingReport = false;
    return true;
}

int UnhandledExceptionFilter(CrashRecord& record)
{
    // The first crash gets the full treatment. A second, such as a fault in the logging below,
    // gets one line, and later ones pass silently, so faults inside the handler cannot repeat
    // without end.
    const int call = ++s_FilterCalls;
    if (call == 2)
        CrashLog("A second crash happened while the first was being reported.\n");
    if (call != 1)
        return kCrashContinueSearch;

    CrashLog("The program crashed (%s, code 0x%08x). Call stack:\n", GetExceptionDisplayName(record.code),
             record.code);
    // Static to keep 8 KB off the crashed stack. Sharing it does no harm, since only the first
    // call comes this far.
    static uint64_t s_Frames[1024];
    const int frames = CaptureCrashStack(s_Frames, 1024);
    for (int i = 0; i < frames; ++i)
    {
        const char* module = nullptr;
        const char* symbol = nullptr;
        uint64_t offset = 0;
        DescribeCrashAddress(s_Frames[i], module, symbol, offset);
        CrashLog("  0x%016llx %s (%s+0x%llx)\n", s_Frames[i], module ? LastComponent(module) : kUnknownCrashText,
                 symbol ? symbol : "?", offset);
    }
    CrashLog("End of call stack.\n");

    // A breakpoint or a debugger takes the fault itself.
    CrashReporter* reporter = s_CreatedReporter;
    // By now the call stack is in the log, whichever of these tests ends the handling. The created
    // reporter must also be the installed one, as Install may have found another in place.
    if (!reporter || reporter != s_ProcessReporter || record.code == kExceptionBreakpoint || IsDebuggerAttached())
        return kCrashContinueSearch;
    const CrashReporterState& state = reporter->GetState();
    // Asked at the time of the crash, so the answer reflects the state then. True means that no
    // crash folder is written.
    if (state.suppressQuery && state.suppressQuery())
        return kCrashContinueSearch;
    return reporter->Handle(&record) ? kCrashExecuteHandler : kCrashContinueSearch;
}

void CreateCrashReporter(const String& logPath, bool suppressDialogs)
{
    // A second call changes nothing: the first log path and dialog setting stay in force until
    // DeleteCrashReporter.
    if (s_CreatedReporter)
        return;
    const String base = GetApplicationFolder();
    CrashReporter* reporter = NewTagged<CrashReporter>(MemoryCategory::Default, nullptr, kCrashApplicationName,
                                                       kCrashApplicationVersion, base.c_str());
    if (!reporter)
        return;
    reporter->SetCallback(CopyLogToCrashFolder, suppressDialogs);
    reporter->Install();
    // Without a log path s_LogSource stays empty, and the callback then copies nothing.
    if (!logPath.empty())
    {
        reporter->AddFile(logPath.c_str(), kCrashLogEntryName);
        s_LogSource = logPath;
        s_LogTarget = reporter->GetState().crashFolder + PathLastComponent(logPath);
    }
    s_CreatedReporter = reporter;
    // Set after Install, so that previousFilter holds the filter from before the reporter and the
    // destructor can put that one back. The pointer above is stored first because this filter
    // looks the reporter up there.
    SetCrashFilter(UnhandledExceptionFilter);
}

void DeleteCrashReporter()
{
    CrashReporter* reporter = s_CreatedReporter;
    if (!reporter)
        return;
    // Cleared before the deletion, so a crash during it finds no created reporter and ends after
    // the logging.
    s_CreatedReporter = nullptr;
    DeleteTagged(reporter, MemoryCategory::Default);
    s_LogSource.clear();
    s_LogTarget.clear();
}

CrashReporter* GetCrashReporter()
{
    return s_CreatedReporter;
}
