#pragma once

#include "platform/windows/ProcessServices.h" // IsDebuggerAttached

#include <cstddef>
#include <cstdint>

// Unhandled faults, as the engine's crash reporter sees them: fatal signals
// (on an alternate stack) and uncaught C++ exceptions become one record that
// carries the Windows exception code, the faulting address and the registers,
// handed to one process-wide filter. Everything here may run inside a signal
// handler: nothing allocates, takes a lock of the C library or follows a
// pointer it has not checked (memory is read through process_vm_readv).

constexpr uint32_t kExceptionMisalignment = 0x80000002;
constexpr uint32_t kExceptionBreakpoint = 0x80000003;
constexpr uint32_t kExceptionAccessViolation = 0xC0000005;
constexpr uint32_t kExceptionInPageError = 0xC0000006;
constexpr uint32_t kExceptionIllegalInstruction = 0xC000001D;
constexpr uint32_t kExceptionArrayBounds = 0xC000008C;
constexpr uint32_t kExceptionFloatDenormal = 0xC000008D;
constexpr uint32_t kExceptionFloatDivideByZero = 0xC000008E;
constexpr uint32_t kExceptionFloatInexact = 0xC000008F;
constexpr uint32_t kExceptionFloatInvalid = 0xC0000090;
constexpr uint32_t kExceptionFloatOverflow = 0xC0000091;
constexpr uint32_t kExceptionFloatStackCheck = 0xC0000092;
constexpr uint32_t kExceptionFloatUnderflow = 0xC0000093;
constexpr uint32_t kExceptionIntegerDivideByZero = 0xC0000094;
constexpr uint32_t kExceptionIntegerOverflow = 0xC0000095;
constexpr uint32_t kExceptionPrivilegedInstruction = 0xC0000096;
constexpr uint32_t kExceptionStackOverflow = 0xC00000FD;
constexpr uint32_t kExceptionLanguageThrow = 0xE06D7363;
// abort(): the code the original system gives a fatal application exit.
constexpr uint32_t kExceptionFatalExit = 0x40000015;

// The x86-64 register set, in the order the report prints it.
enum CrashRegister
{
    kRegRdi, kRegRsi, kRegRax, kRegRbx, kRegRcx, kRegRdx, kRegRip, kRegRbp, kRegCs, kRegEflags, kRegRsp, kRegSs,
    kRegR8, kRegR9, kRegR10, kRegR11, kRegR12, kRegR13, kRegR14, kRegR15,
    kCrashRegisterCount
};

// What the filter is told of a fault (the exception pointers).
struct CrashRecord
{
    uint32_t code = 0;
    uint64_t address = 0;
    // For an access violation: {0 read / 1 write, the address touched}.
    uint32_t parameterCount = 0;
    uint64_t parameters[2] = {};
    uint64_t registers[kCrashRegisterCount] = {};
    // The upper end of the faulting thread's stack; 0 when unknown.
    uint64_t stackBase = 0;
    int32_t threadId = 0;
    // The signal's machine context (ucontext_t), null for a record made by hand.
    const void* nativeContext = nullptr;
};

// Filter results.
constexpr int kCrashContinueSearch = 0;
constexpr int kCrashExecuteHandler = 1;
using CrashFilter = int (*)(CrashRecord& record);

// Makes the filter the process's; the first call installs the signal handlers
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP), the handler of the signal
// that stops the other threads (the highest real-time signal nobody handles),
// an alternate signal stack for the calling thread and the terminate handler. After the filter the
// process dies of the original signal either way. Returns the previous filter.
CrashFilter SetCrashFilter(CrashFilter filter);

// The code of a signal and its si_code; stackGuard: the address lies in the
// thread's stack guard.
uint32_t CrashCodeOfSignal(int signal, int signalCode, bool stackGuard);

// Copies what can be read of [address, address + size) and answers how many
// leading bytes were read; a bad address gives 0 instead of a fault.
size_t ReadOwnMemory(uint64_t address, void* out, size_t size);

// A loaded module (the executable, the libraries).
struct CrashModule
{
    const char* path;
    uint64_t base;
    uint64_t size;
};
// The module that holds the address; false when none does.
bool FindCrashModule(uint64_t address, CrashModule& module);
// Every loaded module in load order.
void ForEachCrashModule(void (*visit)(void* context, const CrashModule& module), void* context);
// The running executable's path, read when the filter was first set.
const char* GetCrashExecutablePath();
// The user's name, read when the filter was first set; empty when unknown.
const char* GetCrashUserName();

// Up to capacity return addresses of the calling thread, innermost first.
int CaptureCrashStack(uint64_t* addresses, int capacity);
// The symbol and module of a code address; names null when unknown.
void DescribeCrashAddress(uint64_t address, const char*& module, const char*& symbol, uint64_t& offset);

// Memory figures for the report, in bytes, and the memory load in percent.
struct CrashMemoryFigures
{
    uint32_t load = 0;
    uint64_t totalPhysical = 0, availablePhysical = 0;
    uint64_t totalPageFile = 0, availablePageFile = 0;
    uint64_t totalVirtual = 0, availableVirtual = 0;
};
bool ReadCrashMemoryFigures(CrashMemoryFigures& figures);

// Local date and time of now, from a clock and an offset that were read when
// the filter was first set (or at the first call).
struct CrashLocalTime
{
    int year, month, day, hour, minute, second;
};
CrashLocalTime GetCrashLocalTime();

// Files for per-user data that may hold secrets: folders 0700, files 0600,
// links never followed. Handles are file descriptors, -1 when invalid.
int CrashCreateFile(const char* path);
bool CrashWriteFile(int handle, const void* bytes, size_t length);
void CrashCloseFile(int handle);
bool CrashDeleteFile(const char* path);
bool CrashCreateFolder(const char* path);
bool CrashRemoveFolder(const char* path);
// Copies a file's bytes, replacing the target.
bool CrashCopyFile(const char* source, const char* target);
// Removes the folder and everything in it; a symbolic link inside is removed
// itself, never what it points to. True only when every removal succeeded.
bool RemoveFolderTree(const char* path);
// Size and last-write time of a file; false when it cannot be read.
bool CrashFileStatus(const char* path, uint64_t& size, CrashLocalTime& lastWrite);
// Writes text to the standard error stream.
void CrashWriteStandardError(const char* text, size_t length);

// The process's other threads while a crash is reported. Each is sent a
// signal whose handler notes its registers, floating-point state and call
// stack in a slot reserved when the filter was first set, then holds the
// thread there (for a bounded time) until the report is written, so that its
// stack keeps still while it is read.
constexpr int kMaxCrashThreads = 256;
constexpr int kMaxCrashThreadFrames = 64;
struct CrashThread
{
    int32_t threadId = 0;
    // It answered: its registers are known. A thread that did not answer
    // within the wait (its signals blocked, or held by a lock) has only its id.
    bool stopped = false;
    uint64_t registers[kCrashRegisterCount] = {};
    // The upper end of its stack; 0 when unknown.
    uint64_t stackBase = 0;
    // The 512-byte save area of its floating-point registers, when known.
    bool haveFloatState = false;
    unsigned char floatState[512] = {};
    // Its return addresses, innermost (the interrupted instruction) first;
    // none when the walk did not end within the wait.
    int frameCount = 0;
    uint64_t frames[kMaxCrashThreadFrames] = {};
};
// Stops every thread of the process but the calling one, waiting at most
// about a second for them all, and answers how many were found. Nothing is
// allocated. A second call before ResumeCrashThreads answers the same set.
int StopCrashThreads();
// The threads StopCrashThreads found (0 when none are held).
int GetCrashThreadCount();
const CrashThread& GetCrashThread(int index);
// Lets the stopped threads go on.
void ResumeCrashThreads();

// Writes a minidump (header, system information, the faulting thread and then
// every thread StopCrashThreads holds, each with its context and stack memory,
// the module list, the exception) to the open file.
bool WriteCrashMinidump(int handle, const CrashRecord& record);
