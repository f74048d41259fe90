/*
 * Lays out a crash as a minidump and writes it front to back to an open file. WriteCrashMinidump
 * fills the static module and thread tables first, since the directory near the start must state
 * the size and position of what follows. It then emits the streams, thread contexts, module names
 * and stacks in the order in which those positions were computed, without seeking, so a block that
 * is added or resized must change in both places. Modules, stopped threads, memory reads and file
 * writes come from the crash signal code. The static tables hold one dump at a time.
 */
#include "platform/windows/CrashSignals.h"

#include <cstring>
#include <ctime>

#include <sys/syscall.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

// The public minidump layout: a header, a stream directory and the streams.
// Offsets are 32-bit file positions; the thread context is the 1232-byte x86-64
// one. Everything is laid out in static storage first, then written in order.

namespace {

constexpr uint32_t kMinidumpSignature = 0x504D444D; // "MDMP"
constexpr uint32_t kMinidumpVersion = 0xA793;
constexpr uint32_t kThreadListStream = 3;
constexpr uint32_t kModuleListStream = 4;
constexpr uint32_t kExceptionStream = 6;
constexpr uint32_t kSystemInfoStream = 7;
constexpr uint32_t kStreamCount = 4;
constexpr uint32_t kHeaderSize = 32;
// A directory entry is three 32-bit numbers: stream type, size and file position. Four take 48
// bytes, so the first stream starts at 32 + 48 = 80.
constexpr uint32_t kDirectorySize = kStreamCount * 12;
constexpr uint32_t kSystemInfoSize = 56;
constexpr uint32_t kExceptionStreamSize = 168;
constexpr uint32_t kThreadRecordSize = 48;
constexpr uint32_t kContextSize = 1232;
constexpr uint32_t kModuleRecordSize = 108;
constexpr uint32_t kMaxModules = 256;
constexpr uint32_t kMaxModuleNameUnits = 1040;
constexpr size_t kMaxStackBytes = 64 * 1024;
// x86-64 context: control, integer, segments and floating point.
constexpr uint32_t kContextFlags = 0x100000 | 0x1 | 0x2 | 0x4 | 0x8;
constexpr uint16_t kArchitectureAmd64 = 9;
constexpr uint32_t kPlatformLinuxDump = 0x8201;

// The path is borrowed from the module walk and read again when the names are written. nameBytes
// counts UTF-16 bytes without the terminator.
struct ModuleEntry
{
    uint64_t base;
    uint32_t size;
    const char* path;
    uint32_t nameBytes;
};
ModuleEntry s_Modules[kMaxModules];
uint32_t s_ModuleCount = 0;
// One buffer serves every stack in turn, so each stack is read once to measure it and again to
// write it.
unsigned char s_Stack[kMaxStackBytes];
unsigned char s_Context[kContextSize];
// The threads of the dump, the faulting one first: where their stacks start
// and how many bytes of them can be read.
struct DumpThread
{
    int32_t threadId;
    uint64_t stackStart;
    uint64_t stackBase;
    uint32_t stackBytes;
    const CrashThread* stopped; // null for the faulting thread
};
DumpThread s_DumpThreads[kMaxCrashThreads + 1];
uint32_t s_DumpThreadCount = 0;
uint16_t s_NameUnits[kMaxModuleNameUnits + 2];

template <typename T>
void Put(unsigned char* at, T value)
{
    std::memcpy(at, &value, sizeof(T));
}

// UTF-8 to UTF-16 units (invalid bytes become U+FFFD); answers the unit count.
uint32_t WidenPath(const char* text, uint16_t* out, uint32_t capacity)
{
    uint32_t n = 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    // Room for a surrogate pair and the caller's terminator is kept: at capacity 1040 the last
    // turn starts at n = 1037 at most and ends at 1039, the terminator's index.
    while (*s && n + 2 < capacity)
    {
        uint32_t c = *s++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (c >= 0x80 && more == 0)
            c = 0xFFFD;
        else if (more)
            c &= (0x3F >> more);
        // Each continuation byte adds six bits. E2 82 AC starts as 2 with two more to come,
        // becomes 0x82, then 0x20AC.
        for (; more > 0; --more)
        {
            // The offending byte stays unread and starts the next character. The terminating zero
            // fails this test too, so a cut-off sequence does not run past the end.
            if ((*s & 0xC0) != 0x80)
            {
                c = 0xFFFD;
                break;
            }
            c = (c << 6) | (*s++ & 0x3F);
        }
        // Beyond 16 bits a surrogate pair is needed: 0x1F600 less 0x10000 is 0xF600, giving 0xD83D
        // and 0xDE00.
        if (c >= 0x10000)
        {
            c -= 0x10000;
            out[n++] = uint16_t(0xD800 + (c >> 10));
            out[n++] = uint16_t(0xDC00 + (c & 0x3FF));
        }
        else
        {
            out[n++] = uint16_t(c);
        }
    }
    return n;
}

void CollectModule(void*, const CrashModule& module)
{
    if (s_ModuleCount >= kMaxModules)
        return;
    ModuleEntry& entry = s_Modules[s_ModuleCount++];
    entry.base = module.base;
    entry.size = uint32_t(module.size);
    entry.path = module.path;
    // Only the length is kept here. The write loop widens the same path with the same capacity, so
    // it gets the same count and the positions computed from it hold.
    entry.nameBytes = WidenPath(module.path, s_NameUnits, kMaxModuleNameUnits) * 2;
}

// The context from the registers and the 512-byte floating-point save area
// (the same layout in both), when known.
void BuildContext(const uint64_t* r, const unsigned char* floatState)
{
    // The buffer still holds the previous thread's context, so it is cleared before each use.
    std::memset(s_Context, 0, sizeof(s_Context));
    Put<uint32_t>(s_Context + 48, kContextFlags);
    Put<uint16_t>(s_Context + 56, uint16_t(r[kRegCs]));
    Put<uint16_t>(s_Context + 66, uint16_t(r[kRegSs]));
    Put<uint32_t>(s_Context + 68, uint32_t(r[kRegEflags]));
    // The context's own register order, eight bytes each from offset 120; the instruction pointer,
    // entry 16, lands at 120 + 128 = 248, right before the floating-point area at 256.
    const uint64_t integer[] = {r[kRegRax], r[kRegRcx], r[kRegRdx], r[kRegRbx], r[kRegRsp], r[kRegRbp],
                                r[kRegRsi], r[kRegRdi], r[kRegR8],  r[kRegR9],  r[kRegR10], r[kRegR11],
                                r[kRegR12], r[kRegR13], r[kRegR14], r[kRegR15], r[kRegRip]};
    for (size_t i = 0; i < sizeof(integer) / sizeof(integer[0]); ++i)
        Put<uint64_t>(s_Context + 120 + 8 * i, integer[i]);
    if (floatState)
    {
        std::memcpy(s_Context + 256, floatState, 512);
        // The save area's MXCSR, at its offset 24.
        std::memcpy(s_Context + 52, floatState + 24, 4);
    }
}

void BuildThreadContext(const DumpThread& thread, const CrashRecord& record)
{
    if (!thread.stopped)
    {
        const ucontext_t* context = static_cast<const ucontext_t*>(record.nativeContext);
        BuildContext(record.registers, context && context->uc_mcontext.fpregs
                                           ? reinterpret_cast<const unsigned char*>(context->uc_mcontext.fpregs)
                                           : nullptr);
        return;
    }
    BuildContext(thread.stopped->registers, thread.stopped->haveFloatState ? thread.stopped->floatState : nullptr);
}

// How much of a stack is read: from the stack pointer up to its base when
// known, at most kMaxStackBytes.
size_t ReadStack(const DumpThread& thread)
{
    size_t wanted = kMaxStackBytes;
    // An unknown base (0) or one not above the stack pointer leaves the full 64 KiB wanted, and
    // ReadOwnMemory then ends at the first page it cannot read.
    if (thread.stackBase > thread.stackStart && thread.stackBase - thread.stackStart < wanted)
        wanted = size_t(thread.stackBase - thread.stackStart);
    return thread.stackStart ? ReadOwnMemory(thread.stackStart, s_Stack, wanted) : 0;
}

// Fills the thread table, the faulting thread in entry 0. The others appear only while
// StopCrashThreads holds them, as the count is 0 otherwise. The table's one extra entry leaves
// room for the faulting thread beside kMaxCrashThreads others.
void CollectThreads(const CrashRecord& record)
{
    s_DumpThreadCount = 0;
    DumpThread& faulting = s_DumpThreads[s_DumpThreadCount++];
    faulting = DumpThread{record.threadId, record.registers[kRegRsp], record.stackBase, 0, nullptr};
    const int count = GetCrashThreadCount();
    for (int i = 0; i < count; ++i)
    {
        const CrashThread& thread = GetCrashThread(i);
        // A thread that did not answer has no registers to show.
        if (!thread.stopped || thread.threadId == record.threadId)
            continue;
        s_DumpThreads[s_DumpThreadCount++] =
            DumpThread{thread.threadId, thread.registers[kRegRsp], thread.stackBase, 0, &thread};
    }
    for (uint32_t i = 0; i < s_DumpThreadCount; ++i)
        s_DumpThreads[i].stackBytes = uint32_t(ReadStack(s_DumpThreads[i]));
}

// Remembers the first failed write and skips the later ones, so the caller checks ok once at the
// end.
struct Writer
{
    int handle;
    bool ok;
    void Bytes(const void* data, size_t size)
    {
        if (ok)
            ok = CrashWriteFile(handle, data, size);
    }
};

} // namespace

// Answers false for a negative handle or when some write failed, in which case the file is cut
// short. The handle stays open for the caller to close.
bool WriteCrashMinidump(int handle, const CrashRecord& record)
{
    if (handle < 0)
        return false;
    s_ModuleCount = 0;
    ForEachCrashModule(CollectModule, nullptr);
    CollectThreads(record);

    // With two threads the positions run: system info 80, exception 136, thread list 304, contexts
    // 304 + 4 + 96 = 404, module list 404 + 2464 = 2868.
    const uint32_t systemInfoAt = kHeaderSize + kDirectorySize;
    const uint32_t exceptionAt = systemInfoAt + kSystemInfoSize;
    const uint32_t threadListAt = exceptionAt + kExceptionStreamSize;
    const uint32_t threadListSize = 4 + kThreadRecordSize * s_DumpThreadCount;
    // One context a thread, the faulting thread's first.
    const uint32_t contextAt = threadListAt + threadListSize;
    const uint32_t moduleListAt = contextAt + kContextSize * s_DumpThreadCount;
    const uint32_t moduleListSize = 4 + kModuleRecordSize * s_ModuleCount;
    uint32_t namesSize = 0;
    // A name takes a 4-byte length, its units and a 2-byte terminator: two units take 4 + 4 + 2 =
    // 10 bytes.
    for (uint32_t i = 0; i < s_ModuleCount; ++i)
        namesSize += 4 + s_Modules[i].nameBytes + 2;
    const uint32_t namesAt = moduleListAt + moduleListSize;
    const uint32_t stackAt = namesAt + namesSize;

    Writer out{handle, true};
    unsigned char block[kExceptionStreamSize];

    std::memset(block, 0, sizeof(block));
    Put<uint32_t>(block + 0, kMinidumpSignature);
    Put<uint32_t>(block + 4, kMinidumpVersion);
    Put<uint32_t>(block + 8, kStreamCount);
    Put<uint32_t>(block + 12, kHeaderSize);
    Put<uint32_t>(block + 20, uint32_t(time(nullptr)));
    out.Bytes(block, kHeaderSize);

    const uint32_t directory[kStreamCount][3] = {
        {kSystemInfoStream, kSystemInfoSize, systemInfoAt},
        {kExceptionStream, kExceptionStreamSize, exceptionAt},
        {kThreadListStream, threadListSize, threadListAt},
        {kModuleListStream, moduleListSize, moduleListAt},
    };
    out.Bytes(directory, sizeof(directory));

    std::memset(block, 0, sizeof(block));
    Put<uint16_t>(block + 0, kArchitectureAmd64);
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    block[6] = uint8_t(processors > 255 ? 255 : processors < 1 ? 1 : processors);
    block[7] = 1; // workstation
    struct utsname name;
    unsigned major = 0, minor = 0, patch = 0;
    if (uname(&name) == 0)
    {
        const char* c = name.release;
        // A release of 5.15.0-91 gives 5, 15 and 0; parsing stops at the dash, and parts that are
        // missing stay 0.
        unsigned* parts[] = {&major, &minor, &patch};
        for (unsigned* part : parts)
        {
            while (*c >= '0' && *c <= '9')
                *part = *part * 10 + unsigned(*c++ - '0');
            if (*c == '.')
                ++c;
        }
    }
    Put<uint32_t>(block + 8, major);
    Put<uint32_t>(block + 12, minor);
    Put<uint32_t>(block + 16, patch);
    Put<uint32_t>(block + 20, kPlatformLinuxDump);
    out.Bytes(block, kSystemInfoSize);

    std::memset(block, 0, sizeof(block));
    Put<uint32_t>(block + 0, uint32_t(record.threadId));
    Put<uint32_t>(block + 8, record.code);
    Put<uint64_t>(block + 24, record.address);
    Put<uint32_t>(block + 32, record.parameterCount);
    for (uint32_t i = 0; i < record.parameterCount && i < 2; ++i)
        Put<uint64_t>(block + 40 + 8 * i, record.parameters[i]);
    Put<uint32_t>(block + 160, kContextSize);
    // The exception points at the first context, the faulting thread's, which its thread record
    // shares.
    Put<uint32_t>(block + 164, contextAt);
    out.Bytes(block, kExceptionStreamSize);

    out.Bytes(&s_DumpThreadCount, 4);
    uint32_t threadStackAt = stackAt;
    for (uint32_t i = 0; i < s_DumpThreadCount; ++i)
    {
        const DumpThread& thread = s_DumpThreads[i];
        std::memset(block, 0, sizeof(block));
        Put<uint32_t>(block + 0, uint32_t(thread.threadId));
        Put<uint64_t>(block + 24, thread.stackStart);
        Put<uint32_t>(block + 32, thread.stackBytes);
        Put<uint32_t>(block + 36, threadStackAt);
        Put<uint32_t>(block + 40, kContextSize);
        Put<uint32_t>(block + 44, contextAt + kContextSize * i);
        out.Bytes(block, kThreadRecordSize);
        // The stacks are written at the end in this same order, so the running position matches.
        threadStackAt += thread.stackBytes;
    }
    for (uint32_t i = 0; i < s_DumpThreadCount; ++i)
    {
        BuildThreadContext(s_DumpThreads[i], record);
        out.Bytes(s_Context, kContextSize);
    }

    const uint32_t count = s_ModuleCount;
    out.Bytes(&count, 4);
    uint32_t nameAt = namesAt;
    for (uint32_t i = 0; i < s_ModuleCount; ++i)
    {
        std::memset(block, 0, sizeof(block));
        Put<uint64_t>(block + 0, s_Modules[i].base);
        Put<uint32_t>(block + 8, s_Modules[i].size);
        Put<uint32_t>(block + 20, nameAt);
        out.Bytes(block, kModuleRecordSize);
        nameAt += 4 + s_Modules[i].nameBytes + 2;
    }
    for (uint32_t i = 0; i < s_ModuleCount; ++i)
    {
        const uint32_t units = WidenPath(s_Modules[i].path, s_NameUnits, kMaxModuleNameUnits);
        s_NameUnits[units] = 0;
        const uint32_t bytes = units * 2;
        out.Bytes(&bytes, 4);
        out.Bytes(s_NameUnits, bytes + 2);
    }
    // Each stack as it reads now: the stopped threads are held, and the
    // faulting one runs its handler below the stack pointer it faulted at.
    for (uint32_t i = 0; i < s_DumpThreadCount; ++i)
    {
        const size_t got = ReadStack(s_DumpThreads[i]);
        // Fewer bytes than measured may be readable by now; zeros fill the gap so that the later
        // stacks stay at their stated positions.
        if (got < s_DumpThreads[i].stackBytes)
            std::memset(s_Stack + got, 0, s_DumpThreads[i].stackBytes - got);
        out.Bytes(s_Stack, s_DumpThreads[i].stackBytes);
    }
    return out.ok;
}
