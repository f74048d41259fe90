#include "platform/windows/CrashSignals.h"
#include "core/system/SystemThreads.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>

#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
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

void DieOf(int signal)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

void OnCrashSignal(int signal, siginfo_t* info, void* context)
{
    CrashRecord record;
    const ucontext_t* machine = static_cast<const ucontext_t*>(context);
    FillRegisters(record, *machine);
    FillThread(record);
    record.nativeContext = context;
    const uint64_t faultAddress = uint64_t(reinterpret_cast<uintptr_t>(info->si_addr));
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    uint64_t stackLow = 0, stackHigh = 0;
    CurrentStackBounds(record.threadId, stackLow, stackHigh);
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

void ReadUtcOffset()
{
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
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kCrashSignals)
        sigaction(signal, &action, nullptr);
    std::set_terminate(OnTerminate);
}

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

size_t ReadOwnMemory(uint64_t address, void* out, size_t size)
{
    // Page by page, so that a readable start before an unreadable page counts.
    size_t done = 0;
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    while (done < size)
    {
        const uint64_t at = address + done;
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

int CrashCreateFile(const char* path)
{
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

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

bool RemoveFolderTree(const char* path)
{
    struct stat status;
    if (!path || lstat(path, &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    return nftw(path, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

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
