/*
 * Turns fatal signals and std::terminate into a CrashRecord, hands it to the installed filter and
 * then lets the process die of the signal. SetCrashFilter has to run first: it installs the
 * handlers and reads in advance what is costly to find out during a crash. A reporter can then
 * hold the other threads with StopCrashThreads, read them through GetCrashThread and let them go
 * with ResumeCrashThreads; slots with atomic states pass the data between them. The rest serves
 * the reporter: module lookup, stack walks, memory reads that fail instead of faulting, and small
 * file operations.
 */
#include "platform/windows/CrashSignals.h"
#include "core/system/SystemThreads.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>

#include <climits>
#include <csetjmp>

#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <linux/futex.h>
#include <link.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr size_t kAlternateStackSize = 64 * 1024;
// Lets the handler run when the thread's own stack is used up. sigaltstack registers it for the
// installing thread only.
alignas(16) unsigned char s_AlternateStack[kAlternateStackSize];

std::atomic<CrashFilter> s_Filter{nullptr};
bool s_Installed = false;
char s_ExecutablePath[1040];
char s_UserName[200];
long s_UtcOffsetSeconds = 0;
bool s_HaveUtcOffset = false;
// The installing thread's stack, for the guard test and the stack dump.
int32_t s_MainThreadId = 0;
uint64_t s_MainStackLow = 0;
uint64_t s_MainStackHigh = 0;

int32_t CurrentThreadNumber()
{
    return int32_t(syscall(SYS_gettid));
}

// While a stopped thread walks its own stack: where a fault of the walk
// (a frame without true unwind information) returns to, instead of being
// taken for a crash of its own.
thread_local sigjmp_buf* t_WalkEscape = nullptr;

// Copies the machine registers into the record's own order. record.address becomes the instruction
// pointer; the data address of an access violation goes into the parameters instead.
void FillRegisters(CrashRecord& record, const ucontext_t& context)
{
    const greg_t* g = context.uc_mcontext.gregs;
    uint64_t* r = record.registers;
    r[kRegRdi] = uint64_t(g[REG_RDI]);
    r[kRegRsi] = uint64_t(g[REG_RSI]);
    r[kRegRax] = uint64_t(g[REG_RAX]);
    r[kRegRbx] = uint64_t(g[REG_RBX]);
    r[kRegRcx] = uint64_t(g[REG_RCX]);
    r[kRegRdx] = uint64_t(g[REG_RDX]);
    r[kRegRip] = uint64_t(g[REG_RIP]);
    r[kRegRbp] = uint64_t(g[REG_RBP]);
    // CSGSFS packs cs, gs and fs into one word; ss is the user data segment.
    r[kRegCs] = uint64_t(g[REG_CSGSFS]) & 0xFFFF;
    r[kRegEflags] = uint64_t(g[REG_EFL]);
    r[kRegRsp] = uint64_t(g[REG_RSP]);
    r[kRegSs] = 0x2B;
    r[kRegR8] = uint64_t(g[REG_R8]);
    r[kRegR9] = uint64_t(g[REG_R9]);
    r[kRegR10] = uint64_t(g[REG_R10]);
    r[kRegR11] = uint64_t(g[REG_R11]);
    r[kRegR12] = uint64_t(g[REG_R12]);
    r[kRegR13] = uint64_t(g[REG_R13]);
    r[kRegR14] = uint64_t(g[REG_R14]);
    r[kRegR15] = uint64_t(g[REG_R15]);
    record.address = r[kRegRip];
}

// The calling thread's stack: the installing thread's as noted then, an
// engine thread's as it noted when it started; 0, 0 for other threads.
void CurrentStackBounds(int32_t threadId, uint64_t& low, uint64_t& high)
{
    if (threadId == s_MainThreadId)
    {
        low = s_MainStackLow;
        high = s_MainStackHigh;
        return;
    }
    SystemCurrentThreadStackBounds(low, high);
}

void FillThread(CrashRecord& record)
{
    record.threadId = CurrentThreadNumber();
    uint64_t low = 0;
    CurrentStackBounds(record.threadId, low, record.stackBase);
}

// Restores the default action and raises the signal again, so that the process ends with the
// signal's own status. Inside the handler of the same signal it is blocked, so the raise stays
// pending and takes effect once the handler returns.
void DieOf(int signal)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

// Runs on the faulting thread. The record and the context it points to live only for this call, so
// a filter has to finish with them before it returns.
void OnCrashSignal(int signal, siginfo_t* info, void* context)
{
    if (sigjmp_buf* escape = t_WalkEscape)
    {
        // Cleared before the jump, so that a later fault on this thread counts as a crash again.
        t_WalkEscape = nullptr;
        siglongjmp(*escape, 1);
    }
    CrashRecord record;
    const ucontext_t* machine = static_cast<const ucontext_t*>(context);
    FillRegisters(record, *machine);
    FillThread(record);
    record.nativeContext = context;
    const uint64_t faultAddress = uint64_t(reinterpret_cast<uintptr_t>(info->si_addr));
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    uint64_t stackLow = 0, stackHigh = 0;
    CurrentStackBounds(record.threadId, stackLow, stackHigh);
    // A fault from 16 pages below the stack's low end to one page above it counts as an overflow.
    // With 4 KiB pages and a low end of 0x70000000 that is 0x6FFF0000 to 0x70000FFF. Unknown
    // bounds (0) never match.
    const bool inGuard = signal == SIGSEGV && stackLow != 0 && faultAddress + 16 * page >= stackLow &&
                         faultAddress < stackLow + page;
    record.code = CrashCodeOfSignal(signal, info->si_code, inGuard);
    if (record.code == kExceptionAccessViolation)
    {
        // Bit 1 of the page-fault error code: the access was a write.
        record.parameterCount = 2;
        record.parameters[0] = (uint64_t(machine->uc_mcontext.gregs[REG_ERR]) & 2) ? 1 : 0;
        record.parameters[1] = faultAddress;
    }
    if (CrashFilter filter = s_Filter.load())
        filter(record);
    DieOf(signal);
}

// No signal stopped the thread here, so the registers are taken in this function itself, and the
// process ends by SIGABRT. The local context has to outlive the filter call, which can reach it
// through nativeContext.
void OnTerminate()
{
    ucontext_t context;
    CrashRecord record;
    if (getcontext(&context) == 0)
    {
        FillRegisters(record, context);
        record.nativeContext = &context;
    }
    FillThread(record);
    record.code = kExceptionLanguageThrow;
    if (CrashFilter filter = s_Filter.load())
        filter(record);
    DieOf(SIGABRT);
}

// ---- stopping the other threads ----

// A slot's states: the reporter waits for the thread; the thread writes its
// registers; it walks its stack; it is done; the reporter gave up waiting (or
// the thread was gone) before the thread answered; the reporter stopped
// waiting for the walk.
constexpr int32_t kSlotWaiting = 0;
constexpr int32_t kSlotWriting = 1;
constexpr int32_t kSlotWalking = 2;
constexpr int32_t kSlotDone = 3;
constexpr int32_t kSlotClosed = 4;
constexpr int32_t kSlotWalkAbandoned = 5;
// The thread blocks the stop signal: it was not asked, it cannot answer.
constexpr int32_t kSlotBlocked = 6;
// The frames of the stop handler itself, above the interrupted ones.
constexpr int kHandlerFrames = 16;
// How long the reporter waits for every thread to answer, and how long a
// stopped thread waits to be let go before it goes on by itself: writing the
// report takes milliseconds, and a thread stopped while it held a lock the
// reporter then needs (the loader's) is let go in time for it.
constexpr int64_t kStopWaitNanoseconds = 500 * 1000 * 1000;
constexpr int64_t kHoldNanoseconds = int64_t(3) * 1000 * 1000 * 1000;

// What a stopped thread writes of itself (registers and float state before
// kSlotWalking, frames before kSlotDone); the reporter reads each part only
// after it sees the state that publishes it.
struct ThreadSlot
{
    std::atomic<int32_t> threadId{0};
    // Changes hands by compare-exchange: thread and reporter each move on only from the state they
    // expect, so a late answer finds the slot closed and leaves it alone.
    std::atomic<int32_t> state{kSlotClosed};
    uint64_t registers[kCrashRegisterCount];
    uint64_t stackBase;
    bool haveFloatState;
    unsigned char floatState[512];
    int frameCount;
    // The walk starts inside the handler; the 16 extra entries hold those frames until
    // WalkStoppedStack cuts them.
    uint64_t frames[kMaxCrashThreadFrames + kHandlerFrames];
};
ThreadSlot s_Slots[kMaxCrashThreads];
std::atomic<int> s_SlotCount{0};
// Nonzero while threads are held: the generation they were stopped in.
std::atomic<uint32_t> s_StopGeneration{0};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
// Keeps counting from stop to stop, so a thread still waiting on an earlier generation sees a
// different number and goes on.
uint32_t s_LastGeneration = 0;
int s_StopSignal = 0;
CrashThread s_Threads[kMaxCrashThreads];
int s_ThreadCount = 0;
alignas(8) unsigned char s_TaskEntries[16384];
char s_TaskStatus[4096];

int64_t MonotonicNanoseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The kernel sleeps only if the word still equals generation, so a resume just before the call is
// not missed. The call may return early, and HoldThread checks again.
void WaitOnGeneration(uint32_t generation, int64_t nanoseconds)
{
    struct timespec timeout = {time_t(nanoseconds / 1000000000), long(nanoseconds % 1000000000)};
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&s_StopGeneration), FUTEX_WAIT_PRIVATE, generation, &timeout,
            nullptr, 0);
}

// The walk of the stopped thread's own stack; the frames of the handler go.
void WalkStoppedStack(ThreadSlot& slot, uint64_t interrupted)
{
    sigjmp_buf escape;
    // Kept in memory across the jump back.
    volatile int count = 0;
    // The nonzero second argument saves the signal mask. OnCrashSignal jumps out while its signal
    // is blocked, and the jump has to unblock it. After such a jump count is still 0, as the
    // capture never returned one.
    if (sigsetjmp(escape, 1) == 0)
    {
        t_WalkEscape = &escape;
        count = CaptureCrashStack(slot.frames, kMaxCrashThreadFrames + kHandlerFrames);
    }
    t_WalkEscape = nullptr;
    int first = 0;
    // For frames H1, H2, R, C with R interrupted, first becomes 2 and kept 2, and R, C move to the
    // front.
    while (first < count && slot.frames[first] != interrupted)
        ++first;
    if (first == count)
    {
        // The walk never reached the interrupted frame: that frame alone.
        slot.frames[0] = interrupted;
        slot.frameCount = 1;
        return;
    }
    int kept = count - first;
    if (kept > kMaxCrashThreadFrames)
        kept = kMaxCrashThreadFrames;
    std::memmove(slot.frames, slot.frames + first, size_t(kept) * sizeof(uint64_t));
    slot.frameCount = kept;
}

// Runs in the signal handler of the stopped thread: publishes its registers, walks its stack and
// stays until the generation changes or three seconds pass.
void HoldThread(uint32_t generation, const ucontext_t& context)
{
    const int32_t self = CurrentThreadNumber();
    const int count = s_SlotCount.load(std::memory_order_acquire);
    ThreadSlot* slot = nullptr;
    for (int i = 0; i < count && !slot; ++i)
    {
        if (s_Slots[i].threadId.load(std::memory_order_relaxed) == self)
            slot = &s_Slots[i];
    }
    // Only a waiting slot is taken. If the reporter has given up on this thread, or its id is not
    // listed, the thread goes on at once.
    int32_t expected = kSlotWaiting;
    if (!slot || !slot->state.compare_exchange_strong(expected, kSlotWriting, std::memory_order_acquire))
        return;
    CrashRecord record;
    FillRegisters(record, context);
    std::memcpy(slot->registers, record.registers, sizeof(slot->registers));
    uint64_t low = 0;
    CurrentStackBounds(self, low, slot->stackBase);
    slot->haveFloatState = context.uc_mcontext.fpregs != nullptr;
    if (slot->haveFloatState)
        std::memcpy(slot->floatState, context.uc_mcontext.fpregs, sizeof(slot->floatState));
    slot->frameCount = 0;
    // Published before the walk, so that a walk that hangs or takes too long costs the frames but
    // not the registers.
    slot->state.store(kSlotWalking, std::memory_order_release);
    WalkStoppedStack(*slot, record.registers[kRegRip]);
    expected = kSlotWalking;
    // Fails if the reporter abandoned the walk; the state then stays and the frames are not read.
    slot->state.compare_exchange_strong(expected, kSlotDone, std::memory_order_release);
    // Held until the report is written, or for long enough that a reporter
    // that never lets go does not keep the process stopped.
    const int64_t until = MonotonicNanoseconds() + kHoldNanoseconds;
    for (int64_t now = MonotonicNanoseconds();
         s_StopGeneration.load(std::memory_order_acquire) == generation && now < until;
         now = MonotonicNanoseconds())
        WaitOnGeneration(generation, until - now < 50000000 ? until - now : 50000000);
}

void OnStopSignal(int, siginfo_t* info, void* context)
{
    // The interrupted code may be about to read errno from its own call.
    const int savedErrno = errno;
    // 0 once the threads were let go, so a signal delivered late does nothing.
    const uint32_t generation = s_StopGeneration.load(std::memory_order_acquire);
    // Only this process's own stop request holds the thread.
    if (generation != 0 && info->si_code == SI_TKILL && info->si_pid == getpid())
        HoldThread(generation, *static_cast<const ucontext_t*>(context));
    errno = savedErrno;
}

// The highest real-time signal nobody handles: the script runtime looks for
// free ones from the lowest up.
void InstallStopSignal()
{
    for (int candidate = SIGRTMAX; candidate > SIGRTMIN + 2; --candidate)
    {
        struct sigaction current;
        // A null new action only queries. SA_SIGINFO means a handler sits in the other member of
        // the union; an ignored signal counts as taken too.
        if (sigaction(candidate, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
            current.sa_handler != SIG_DFL)
            continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_sigaction = OnStopSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        sigemptyset(&action.sa_mask);
        if (sigaction(candidate, &action, nullptr) == 0)
            s_StopSignal = candidate;
        return;
    }
}

// The ids of the process's threads but the caller's, into the slots.
int ListOtherThreads(int32_t self)
{
    const int folder = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return 0;
    int count = 0;
    for (;;)
    {
        // Read directly into the static buffer, as opendir would allocate and the crashed thread
        // may hold the heap's lock.
        const long got = syscall(SYS_getdents64, folder, s_TaskEntries, sizeof(s_TaskEntries));
        if (got <= 0)
            break;
        for (long at = 0; at < got;)
        {
            // linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
            uint16_t length = 0;
            std::memcpy(&length, s_TaskEntries + at + 16, sizeof(length));
            const char* name = reinterpret_cast<const char*>(s_TaskEntries + at + 19);
            at += length;
            if (length == 0)
                break;
            int32_t id = 0;
            bool digits = *name != 0;
            for (const char* c = name; *c && digits; ++c)
            {
                digits = *c >= '0' && *c <= '9';
                id = id * 10 + (*c - '0');
            }
            if (!digits || id == self || count >= kMaxCrashThreads)
                continue;
            s_Slots[count].threadId.store(id, std::memory_order_relaxed);
            s_Slots[count].state.store(kSlotWaiting, std::memory_order_relaxed);
            ++count;
        }
    }
    close(folder);
    return count;
}

// Whether the thread's signal mask holds the signal, from the SigBlk line of
// its status file; false when that cannot be read.
bool BlocksSignal(int32_t threadId, int signal)
{
    // Built by hand: 1234 yields the digits 4, 3, 2, 1, which are written back in reverse. The 8
    // bytes copied last include the terminator.
    char path[64] = "/proc/self/task/";
    size_t at = std::strlen(path);
    char digits[12];
    int count = 0;
    for (uint32_t id = uint32_t(threadId); id != 0 || count == 0; id /= 10)
        digits[count++] = char('0' + id % 10);
    while (count > 0)
        path[at++] = digits[--count];
    std::memcpy(path + at, "/status", 8);
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const ssize_t got = read(file, s_TaskStatus, sizeof(s_TaskStatus) - 1);
    close(file);
    if (got <= 0)
        return false;
    s_TaskStatus[got] = 0;
    const char* line = std::strstr(s_TaskStatus, "\nSigBlk:");
    if (!line)
        return false;
    line += 9;
    while (*line == ' ' || *line == '\t')
        ++line;
    uint64_t mask = 0;
    for (; (*line >= '0' && *line <= '9') || (*line >= 'a' && *line <= 'f'); ++line)
        mask = (mask << 4) | uint64_t(*line <= '9' ? *line - '0' : *line - 'a' + 10);
    // Bit n - 1 stands for signal n: a mask of 200 in hexadecimal is bit 9, signal 10.
    return (mask >> (signal - 1)) & 1;
}

bool StillAnswering(int count)
{
    for (int i = 0; i < count; ++i)
    {
        const int32_t state = s_Slots[i].state.load(std::memory_order_acquire);
        if (state == kSlotWaiting || state == kSlotWriting || state == kSlotWalking)
            return true;
    }
    return false;
}

void ReadUtcOffset()
{
    // localtime_r may read the time zone files and take a lock, so the offset is found once,
    // normally at installation, and plain arithmetic does the rest. It stays as it was on that
    // first call; a failure leaves 0.
    if (s_HaveUtcOffset)
        return;
    const time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local))
        s_UtcOffsetSeconds = local.tm_gmtoff;
    s_HaveUtcOffset = true;
}

void PrepareProcessTexts()
{
    const ssize_t length = readlink("/proc/self/exe", s_ExecutablePath, sizeof(s_ExecutablePath) - 1);
    s_ExecutablePath[length > 0 ? length : 0] = 0;
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[1024];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_name)
    {
        std::strncpy(s_UserName, found->pw_name, sizeof(s_UserName) - 1);
        s_UserName[sizeof(s_UserName) - 1] = 0;
    }
    ReadUtcOffset();
    // The installing thread is the main one here, whichever it is. If its bounds cannot be read
    // they stay 0 and the guard test is off for it.
    s_MainThreadId = CurrentThreadNumber();
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0)
    {
        void* low = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attributes, &low, &size) == 0)
        {
            s_MainStackLow = uint64_t(reinterpret_cast<uintptr_t>(low));
            s_MainStackHigh = s_MainStackLow + size;
        }
        pthread_attr_destroy(&attributes);
    }
}

// Does its work once. The texts, the warm-up and the alternate stack come before the handlers,
// which rely on them.
void Install()
{
    if (s_Installed)
        return;
    s_Installed = true;
    PrepareProcessTexts();
    // Warm up the unwinder and the loader's symbol lookup, which may allocate
    // on first use: on the faulting thread they must not.
    uint64_t warm[4];
    CaptureCrashStack(warm, 4);
    stack_t stack;
    stack.ss_sp = s_AlternateStack;
    stack.ss_size = sizeof(s_AlternateStack);
    stack.ss_flags = 0;
    sigaltstack(&stack, nullptr);
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = OnCrashSignal;
    // SA_ONSTACK moves the handler to the alternate stack; without it a stack overflow would leave
    // no room to run it.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kCrashSignals)
        sigaction(signal, &action, nullptr);
    std::set_terminate(OnTerminate);
    InstallStopSignal();
}

// Serves two uses of VisitModule: with visit set each module is reported, otherwise the one
// holding address is copied to found.
struct ModuleSearch
{
    uint64_t address;
    CrashModule* found;
    void (*visit)(void*, const CrashModule&);
    void* context;
};

int VisitModule(struct dl_phdr_info* info, size_t, void* data)
{
    ModuleSearch& search = *static_cast<ModuleSearch*>(data);
    // Starting values that the first loaded segment replaces; a module without one keeps high at 0
    // and is skipped below. Loaded at 0x10000 with segments at 0 (size 0x800) and 0x2000 (size
    // 0x500), a module gets base 0x10000 and size 0x2500.
    uint64_t low = UINT64_MAX;
    uint64_t high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        const uint64_t start = info->dlpi_addr + header.p_vaddr;
        if (start < low)
            low = start;
        if (start + header.p_memsz > high)
            high = start + header.p_memsz;
    }
    if (high <= low)
        return 0;
    CrashModule module;
    // The executable has no name of its own in the loader's list.
    module.path = info->dlpi_name && info->dlpi_name[0] ? info->dlpi_name : s_ExecutablePath;
    module.base = low;
    module.size = high - low;
    if (search.visit)
    {
        search.visit(search.context, module);
        return 0;
    }
    if (search.address >= low && search.address < high)
    {
        *search.found = module;
        return 1;
    }
    return 0;
}

struct StackCapture
{
    uint64_t* addresses;
    int capacity;
    int count;
};

// Called by the unwinder for each frame, innermost first. Any answer but _URC_NO_REASON ends the
// walk; the addresses stored so far stay counted.
_Unwind_Reason_Code VisitFrame(struct _Unwind_Context* context, void* data)
{
    StackCapture& capture = *static_cast<StackCapture*>(data);
    if (capture.count >= capture.capacity)
        return _URC_END_OF_STACK;
    const uint64_t ip = uint64_t(_Unwind_GetIP(context));
    if (ip == 0)
        return _URC_END_OF_STACK;
    capture.addresses[capture.count++] = ip;
    return _URC_NO_REASON;
}

// Days from the civil date 1970-01-01.
void CivilFromDays(int64_t days, int& year, int& month, int& day)
{
    // Shifts the origin to 1 March of year 0, so that the leap day falls at the end of a year, and
    // works in eras of 400 years or 146097 days. For day 0: era 4, day of era 135080, year of era
    // 369, day of year 306, mp 10, which gives day 1, month 1 and year 369 + 1600 + 1 = 1970.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yearOfEra + era * 400 + (month <= 2));
}

CrashLocalTime LocalTimeOf(int64_t utcSeconds)
{
    const int64_t local = utcSeconds + s_UtcOffsetSeconds;
    int64_t days = local / 86400;
    int64_t rest = local % 86400;
    // Division rounds toward zero, so times before 1970 need a step back: -1 gives day 0 and rest
    // -1, corrected to day -1 and 86399, which is 23:59:59.
    if (rest < 0)
    {
        rest += 86400;
        --days;
    }
    CrashLocalTime time;
    CivilFromDays(days, time.year, time.month, time.day);
    time.hour = int(rest / 3600);
    time.minute = int(rest / 60 % 60);
    time.second = int(rest % 60);
    return time;
}

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    // Depth first, physical: links are entries of their own.
    const int result = (type == FTW_DP) ? rmdir(path) : unlink(path);
    return result == 0 ? 0 : 1;
}

} // namespace

// Signals the other threads, waits up to half a second for them and copies what they wrote. A
// second call before ResumeCrashThreads returns the same count again.
int StopCrashThreads()
{
    if (s_StopGeneration.load(std::memory_order_acquire) != 0)
        return s_ThreadCount;
    s_ThreadCount = 0;
    if (s_StopSignal == 0)
        return 0;
    const int32_t self = CurrentThreadNumber();
    const int count = ListOtherThreads(self);
    // 0 means that nothing is held, so the counter skips it when it wraps.
    if (++s_LastGeneration == 0)
        ++s_LastGeneration;
    const uint32_t generation = s_LastGeneration;
    s_SlotCount.store(count, std::memory_order_release);
    // Set before the first signal goes out: a handler that still read 0 would return without
    // answering.
    s_StopGeneration.store(generation, std::memory_order_release);
    const pid_t process = getpid();
    for (int i = 0; i < count; ++i)
    {
        const int32_t id = s_Slots[i].threadId.load(std::memory_order_relaxed);
        // Such a thread would not answer and would use up the whole wait.
        if (BlocksSignal(id, s_StopSignal))
            s_Slots[i].state.store(kSlotBlocked, std::memory_order_relaxed);
        // A thread that ended meanwhile is left out.
        else if (syscall(SYS_tgkill, process, id, s_StopSignal) != 0)
            s_Slots[i].state.store(kSlotClosed, std::memory_order_relaxed);
    }
    const int64_t until = MonotonicNanoseconds() + kStopWaitNanoseconds;
    while (StillAnswering(count) && MonotonicNanoseconds() < until)
    {
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    for (int i = 0; i < count; ++i)
    {
        ThreadSlot& slot = s_Slots[i];
        int32_t state = slot.state.load(std::memory_order_acquire);
        // A failed exchange leaves the state it found in state.
        if (state == kSlotBlocked ||
            (state == kSlotWaiting &&
             slot.state.compare_exchange_strong(state, kSlotClosed, std::memory_order_acquire)))
        {
            // Never answered: its signals are blocked, or it is held elsewhere.
            CrashThread& thread = s_Threads[s_ThreadCount++];
            thread = CrashThread();
            thread.threadId = slot.threadId.load(std::memory_order_relaxed);
            continue;
        }
        // If the walk ends at this very moment the exchange fails, state becomes kSlotDone and the
        // frames are used after all.
        if (state == kSlotWalking &&
            slot.state.compare_exchange_strong(state, kSlotWalkAbandoned, std::memory_order_acquire))
            state = kSlotWalkAbandoned;
        // Gone before it was asked.
        if (state == kSlotClosed)
            continue;
        CrashThread& thread = s_Threads[s_ThreadCount++];
        thread = CrashThread();
        thread.threadId = slot.threadId.load(std::memory_order_relaxed);
        // Still writing its registers at the end of the wait: its id alone.
        if (state == kSlotWriting)
            continue;
        thread.stopped = true;
        std::memcpy(thread.registers, slot.registers, sizeof(thread.registers));
        thread.stackBase = slot.stackBase;
        thread.haveFloatState = slot.haveFloatState;
        std::memcpy(thread.floatState, slot.floatState, sizeof(thread.floatState));
        if (state == kSlotDone)
        {
            thread.frameCount = slot.frameCount;
            std::memcpy(thread.frames, slot.frames, size_t(slot.frameCount) * sizeof(uint64_t));
        }
    }
    return s_ThreadCount;
}

// 0 when nothing is held, though the table keeps its last contents.
int GetCrashThreadCount()
{
    return s_StopGeneration.load(std::memory_order_acquire) != 0 ? s_ThreadCount : 0;
}

// The index must be at least 0 and below GetCrashThreadCount; it is not checked here.
const CrashThread& GetCrashThread(int index)
{
    return s_Threads[index];
}

void ResumeCrashThreads()
{
    // Changing the word before the wake matters: a woken thread that still read its own generation
    // would go back to sleep. A second call finds 0 and does nothing.
    if (s_StopGeneration.exchange(0, std::memory_order_acq_rel) == 0)
        return;
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&s_StopGeneration), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
            nullptr, 0);
}

// The first call installs the handlers and makes the calling thread the one whose stack bounds and
// alternate stack are set up. The answer is the filter that was set before; with a null filter a
// crash ends the process without a report.
CrashFilter SetCrashFilter(CrashFilter filter)
{
    Install();
    return s_Filter.exchange(filter);
}

uint32_t CrashCodeOfSignal(int signal, int signalCode, bool stackGuard)
{
    switch (signal)
    {
    case SIGSEGV:
        return stackGuard ? kExceptionStackOverflow : kExceptionAccessViolation;
    case SIGBUS:
        return signalCode == BUS_ADRALN ? kExceptionMisalignment : kExceptionInPageError;
    case SIGILL:
        return signalCode == ILL_PRVOPC ? kExceptionPrivilegedInstruction : kExceptionIllegalInstruction;
    case SIGFPE:
        switch (signalCode)
        {
        case FPE_INTDIV: return kExceptionIntegerDivideByZero;
        case FPE_INTOVF: return kExceptionIntegerOverflow;
        case FPE_FLTDIV: return kExceptionFloatDivideByZero;
        case FPE_FLTOVF: return kExceptionFloatOverflow;
        case FPE_FLTUND: return kExceptionFloatUnderflow;
        case FPE_FLTRES: return kExceptionFloatInexact;
        case FPE_FLTSUB: return kExceptionArrayBounds;
        default: return kExceptionFloatInvalid;
        }
    case SIGTRAP:
        return kExceptionBreakpoint;
    default:
        return kExceptionFatalExit;
    }
}

// process_vm_readv on the own process fails with an error where a plain read would fault. The
// answer is the number of bytes read, less than size if an unreadable part was met.
size_t ReadOwnMemory(uint64_t address, void* out, size_t size)
{
    // Page by page, so that a readable start before an unreadable page counts.
    size_t done = 0;
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    while (done < size)
    {
        const uint64_t at = address + done;
        // Up to the next page border: 0x300 bytes from 0x1F00 with 4 KiB pages are read as 0x100,
        // then 0x200.
        size_t chunk = size_t(page - at % page);
        if (chunk > size - done)
            chunk = size - done;
        struct iovec local = {static_cast<unsigned char*>(out) + done, chunk};
        struct iovec remote = {reinterpret_cast<void*>(uintptr_t(at)), chunk};
        const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        if (got <= 0)
            break;
        done += size_t(got);
        if (size_t(got) < chunk)
            break;
    }
    return done;
}

bool FindCrashModule(uint64_t address, CrashModule& module)
{
    ModuleSearch search{address, &module, nullptr, nullptr};
    return dl_iterate_phdr(VisitModule, &search) != 0;
}

void ForEachCrashModule(void (*visit)(void* context, const CrashModule& module), void* context)
{
    ModuleSearch search{0, nullptr, visit, context};
    dl_iterate_phdr(VisitModule, &search);
}

const char* GetCrashExecutablePath()
{
    return s_ExecutablePath;
}

const char* GetCrashUserName()
{
    return s_UserName;
}

int CaptureCrashStack(uint64_t* addresses, int capacity)
{
    StackCapture capture{addresses, capacity, 0};
    _Unwind_Backtrace(VisitFrame, &capture);
    return capture.count;
}

void DescribeCrashAddress(uint64_t address, const char*& module, const char*& symbol, uint64_t& offset)
{
    Dl_info info;
    module = nullptr;
    symbol = nullptr;
    offset = 0;
    if (dladdr(reinterpret_cast<void*>(uintptr_t(address)), &info) == 0)
        return;
    module = info.dli_fname;
    symbol = info.dli_sname;
    // From the symbol when one was found, otherwise from the module's start: 0x1024 in a symbol at
    // 0x1000 gives 0x24.
    offset = address - uint64_t(reinterpret_cast<uintptr_t>(info.dli_saddr ? info.dli_saddr : info.dli_fbase));
}

bool ReadCrashMemoryFigures(CrashMemoryFigures& figures)
{
    struct sysinfo info;
    if (sysinfo(&info) != 0)
        return false;
    const uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    figures.totalPhysical = uint64_t(info.totalram) * unit;
    figures.availablePhysical = uint64_t(info.freeram + info.bufferram) * unit;
    figures.totalPageFile = uint64_t(info.totalswap) * unit;
    figures.availablePageFile = uint64_t(info.freeswap) * unit;
    // The user part of the 47-bit address space.
    figures.totalVirtual = uint64_t(1) << 47;
    figures.availableVirtual = figures.totalVirtual;
    // With 250 of 1000 bytes available the load is 100 - 25 = 75; the test keeps a total of 0 from
    // being divided by.
    figures.load = figures.totalPhysical
                       ? uint32_t(100 - figures.availablePhysical * 100 / figures.totalPhysical)
                       : 0;
    return true;
}

CrashLocalTime GetCrashLocalTime()
{
    ReadUtcOffset();
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return LocalTimeOf(int64_t(now.tv_sec));
}

// An existing file is emptied. O_NOFOLLOW makes the open fail when the last part of the path is a
// symbolic link, and 0600 gives access to a new file to its owner alone.
int CrashCreateFile(const char* path)
{
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Goes on after short writes and interruptions until all bytes are out. A write of 0 bytes counts
// as a failure, as the loop would not advance otherwise.
bool CrashWriteFile(int handle, const void* bytes, size_t length)
{
    const unsigned char* at = static_cast<const unsigned char*>(bytes);
    while (length > 0)
    {
        const ssize_t written = write(handle, at, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        length -= size_t(written);
    }
    return true;
}

void CrashCloseFile(int handle)
{
    if (handle >= 0)
        close(handle);
}

bool CrashDeleteFile(const char* path)
{
    return unlink(path) == 0;
}

bool CrashCreateFolder(const char* path)
{
    return mkdir(path, 0700) == 0 || errno == EEXIST;
}

bool CrashRemoveFolder(const char* path)
{
    return rmdir(path) == 0;
}

// A target that cannot be created skips the loop, and CrashCloseFile accepts its -1. A failure
// midway leaves the partly written target in place.
bool CrashCopyFile(const char* source, const char* target)
{
    const int in = open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = CrashCreateFile(target);
    bool ok = out >= 0;
    char buffer[4096];
    while (ok)
    {
        const ssize_t got = read(in, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            ok = got == 0;
            break;
        }
        ok = CrashWriteFile(out, buffer, size_t(got));
    }
    close(in);
    CrashCloseFile(out);
    return ok;
}

// lstat looks at the path itself, so a symbolic link to a folder is refused. After a failure the
// entries removed so far stay removed.
bool RemoveFolderTree(const char* path)
{
    struct stat status;
    if (!path || lstat(path, &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    // FTW_DEPTH visits contents before their folder, so rmdir finds it empty, and FTW_PHYS keeps
    // the walk from following links out of the tree.
    return nftw(path, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

// Follows links. The time is shifted by the noted offset, not by the one in force when the file
// was written.
bool CrashFileStatus(const char* path, uint64_t& size, CrashLocalTime& lastWrite)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return false;
    size = uint64_t(status.st_size);
    lastWrite = LocalTimeOf(int64_t(status.st_mtim.tv_sec));
    return true;
}

void CrashWriteStandardError(const char* text, size_t length)
{
    CrashWriteFile(2, text, length);
}
