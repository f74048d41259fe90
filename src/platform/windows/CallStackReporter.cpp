/*
 * Captures the calling thread's return addresses, turns each into function, file, line and module
 * text, and hands the finished lines to the reporter's Output. ShowCallStack gathers addresses
 * through CaptureStackAddresses, then ResolveAddresses loads the modules on first need, fills one
 * reused entry per frame and passes it to OnEntry. The symbol work goes through a replaceable
 * table of function pointers, whose default set is built on libdwfl where available, with dladdr
 * as fallback. That default set shares process-wide state under s_SystemLock, and demangled names
 * have a cache with a lock of its own. A SymbolLibrary must be initialised before its modules are
 * loaded, and LoadModules keeps that order.
 */
#include "platform/windows/CallStackReporter.h"

#include "core/memory/Allocation.h"
#include "platform/windows/FileVersionInfo.h"
#include "platform/windows/SystemInformation.h"
#include "platform/windows/TextConversion.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <limits.h>
#include <link.h>
#include <pwd.h>
#include <unistd.h>

#ifdef GANNET_HAVE_LIBDW
#include <elfutils/libdwfl.h>
#endif

namespace {

// One value per thread, so a failure on one thread does not replace the code another thread is
// about to read.
thread_local int t_LastError = 0;

// Copies as much as fits and terminates the result: with size 4, "abcdef" becomes "abc". A null
// text counts as empty, and a size of 0 leaves out untouched, since there is no room even for the
// terminator.
void CopyText(char* out, size_t size, const char* text)
{
    if (!size)
        return;
    if (!text)
        text = "";
    // strnlen stops at size - 1, so a long source is not read past what can be copied.
    const size_t length = strnlen(text, size - 1);
    std::memcpy(out, text, length);
    out[length] = 0;
}

// Indexed by the symbolType of a module record, so the order is fixed; GetSymbolTypeName checks
// the range against the same 9.
const char* const kSymbolTypeNames[9] = {"-nosymbols-", "COFF", "CodeView", "PDB",    "-exported-",
                                         "-deferred-",  "SYM",  "DIA",      "Virtual"};
constexpr const char* kUnknownSymbolType = "-unknown-";
constexpr const char* kUnknownFunction = "(function-name not available)";
constexpr const char* kUnknownModule = "(module-name not available)";
constexpr const char* kScriptModule = "(managed script code)";
constexpr const char* kCaptureFailedText = "Capturing the call stack failed.\n";

// Pieces of a built symbol search path.
constexpr const char* kSearchPathStart = ".;";
constexpr const char* kSearchPathSeparator = ";";
constexpr const char* kSymbolPathVariable = "GANNET_SYMBOL_PATH";
constexpr const char* kAlternateSymbolPathVariable = "GANNET_ALTERNATE_SYMBOL_PATH";
constexpr const char* kSystemRootVariable = "GANNET_SYSTEM_ROOT";
constexpr const char* kSystemDebugFolder = "/lib/debug";
constexpr const char* kSymbolCacheVariable = "GANNET_SYMBOL_CACHE";
constexpr const char* kSymbolServerPrefix = "SRV*";
constexpr const char* kSymbolServerUrl = "*https://debuginfod.debian.net";
constexpr const char* kSymbolServerDefault = "SRV*symbols*https://debuginfod.debian.net";

// ---- the system's symbol library ---------------------------------------------------------------

std::mutex s_SystemLock;
// Held for the option calls and guarded by s_SystemLock; the look-ups below do not consult it.
uint32_t s_SystemOptions = 0;
String s_SystemSearchPath;
#ifdef GANNET_HAVE_LIBDW
// One session for the whole process, made by the first successful SystemInitialise. While it is
// null, symbol look-ups fall back to dladdr and line look-ups fail.
Dwfl* s_Dwfl = nullptr;
const Dwfl_Callbacks kDwflCallbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr, nullptr};
#endif

#ifdef GANNET_HAVE_LIBDW
// A module's function symbols sorted by address, read once: the library's own
// look-up walks the whole symbol table for every address.
struct FunctionSymbol
{
    uint64_t start;
    uint64_t size;
    const char* name; // owned by the module's symbol table, which lives on
};

// One module's table. A count of 0 is a valid state, meaning the module was tried and gave no
// usable functions.
struct ModuleSymbols
{
    Dwfl_Module* module;
    FunctionSymbol* functions;
    size_t count;
};

constexpr size_t kMaxSymbolModules = 256;
// A fixed array, so pointers returned by SymbolsOfModule stay valid while later modules are added.
ModuleSymbols s_ModuleSymbols[kMaxSymbolModules];
size_t s_ModuleSymbolCount = 0;

// Under s_SystemLock.
const ModuleSymbols* SymbolsOfModule(Dwfl_Module* module)
{
    if (!module)
        return nullptr;
    for (size_t i = 0; i < s_ModuleSymbolCount; ++i)
    {
        if (s_ModuleSymbols[i].module == module)
            return &s_ModuleSymbols[i];
    }
    // With the table full, further modules get null, and SystemSymbolFromAddress then asks dladdr
    // for their addresses.
    if (s_ModuleSymbolCount == kMaxSymbolModules)
        return nullptr;
    // The slot is taken before the symbols are read, so a module without symbols, or one whose
    // allocation failed, is found by the loop above next time and not read again.
    ModuleSymbols& entry = s_ModuleSymbols[s_ModuleSymbolCount++];
    entry = {module, nullptr, 0};
    const int total = dwfl_module_getsymtab(module);
    if (total <= 0)
        return &entry;
    // Sized for the whole symbol table, although just the functions are stored; count may
    // therefore end well below total. The array is kept for the life of the process, like the
    // session it describes.
    entry.functions = static_cast<FunctionSymbol*>(AllocateTaggedWithFlags(
        uint32_t(total) * sizeof(FunctionSymbol), alignof(FunctionSymbol), MemoryCategory::Default,
        kAllocateNullOnFailure, __FILE__, __LINE__));
    if (!entry.functions)
        return &entry;
    for (int i = 0; i < total; ++i)
    {
        GElf_Sym symbol;
        GElf_Addr address = 0;
        const char* name = dwfl_module_getsym_info(module, i, &symbol, &address, nullptr, nullptr, nullptr);
        const int type = GELF_ST_TYPE(symbol.st_info);
        // Nameless symbols and those at address 0 cannot name a frame. Data symbols are left out
        // too, so that a variable is not reported as the function nearest to an address.
        if (name && name[0] && address && (type == STT_FUNC || type == STT_GNU_IFUNC))
            entry.functions[entry.count++] = {address, symbol.st_size, name};
    }
    // The binary search in SystemSymbolFromAddress relies on this order by start address.
    std::sort(entry.functions, entry.functions + entry.count,
              [](const FunctionSymbol& a, const FunctionSymbol& b) { return a.start < b.start; });
    return &entry;
}
#endif

// Stores the search path on each call but builds the symbol session once, so later reporters reuse
// it. The result is true even without a session, because dladdr can still name functions.
bool SystemInitialise(const char* searchPath, bool)
{
    std::lock_guard<std::mutex> lock(s_SystemLock);
    s_SystemSearchPath = searchPath ? searchPath : "";
#ifdef GANNET_HAVE_LIBDW
    if (!s_Dwfl)
    {
        s_Dwfl = dwfl_begin(&kDwflCallbacks);
        // Both the report and its end must succeed before the module list can be used. On failure
        // the session is dropped and the pointer cleared, so the look-ups see no half-built
        // session and the next call tries again.
        if (s_Dwfl && (dwfl_linux_proc_report(s_Dwfl, getpid()) != 0 || dwfl_report_end(s_Dwfl, nullptr, nullptr) != 0))
        {
            dwfl_end(s_Dwfl);
            s_Dwfl = nullptr;
        }
    }
#endif
    return true;
}

// The process keeps its symbol tables for its whole life: several reporters
// share them, and taking them down under another reporter would leave it
// reading freed tables.
void SystemCleanup()
{
}

uint32_t SystemGetOptions()
{
    std::lock_guard<std::mutex> lock(s_SystemLock);
    return s_SystemOptions;
}

void SystemSetOptions(uint32_t options)
{
    std::lock_guard<std::mutex> lock(s_SystemLock);
    s_SystemOptions = options;
}

// Finds the function that contains an address, first in the sorted symbol tables and then through
// dladdr. On success displacement is the distance from the function's start; on failure neither
// output is written.
bool SystemSymbolFromAddress(uint64_t address, uint64_t& displacement, char* name, size_t nameSize)
{
#ifdef GANNET_HAVE_LIBDW
    {
        std::lock_guard<std::mutex> lock(s_SystemLock);
        if (const ModuleSymbols* symbols = s_Dwfl ? SymbolsOfModule(dwfl_addrmodule(s_Dwfl, Dwarf_Addr(address))) : nullptr)
        {
            // The last function starting at or before the address.
            size_t low = 0;
            // The range is half open and low ends one past the wanted entry. With starts 100, 200
            // and 300 and address 250, low goes from 0 to 2, high then drops to 2, and entry low -
            // 1 is the function at 200. A low of 0 means the address precedes all functions.
            size_t high = symbols->count;
            while (low < high)
            {
                const size_t middle = (low + high) / 2;
                if (symbols->functions[middle].start <= address)
                    low = middle + 1;
                else
                    high = middle;
            }
            if (low > 0)
            {
                const FunctionSymbol& found = symbols->functions[low - 1];
                // A size of 0 means the symbol carries no extent, so the nearest start is
                // accepted. Otherwise an address in the gap after the function is refused: start
                // 200 with size 40 covers 200 to 239.
                if (found.size == 0 || address < found.start + found.size)
                {
                    displacement = address - found.start;
                    CopyText(name, nameSize, found.name);
                    return true;
                }
            }
        }
    }
#endif
    // Reached after the lock is released, when there is no session, no table or no function
    // covering the address. dladdr can succeed with a null dli_sname when it knows the object but
    // no symbol, which counts as a failure here.
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(address), &info) == 0 || !info.dli_sname)
        return false;
    displacement = address - reinterpret_cast<uint64_t>(info.dli_saddr);
    CopyText(name, nameSize, info.dli_sname);
    return true;
}

#ifdef GANNET_HAVE_LIBDW
bool SystemLineFromAddress(uint64_t address, uint32_t& offsetInLine, uint32_t& lineNumber, char* file,
                           size_t fileSize)
{
    std::lock_guard<std::mutex> lock(s_SystemLock);
    if (!s_Dwfl)
        return false;
    // A null module means the address is in none of the objects reported to the session; the line
    // look-up is then skipped.
    Dwfl_Module* module = dwfl_addrmodule(s_Dwfl, Dwarf_Addr(address));
    // Frames hold return addresses; the call itself sits just before one.
    Dwfl_Line* line = module && address ? dwfl_module_getsrc(module, Dwarf_Addr(address - 1)) : nullptr;
    if (!line)
        return false;
    Dwarf_Addr lineAddress = 0;
    int number = 0;
    const char* source = dwfl_lineinfo(line, &lineAddress, &number, nullptr, nullptr, nullptr);
    if (!source)
        return false;
    // The look-up used address - 1, but the offset is measured from the return address itself: for
    // a line starting at 0x1000 and a return address of 0x1005, 0x1004 is looked up and the offset
    // is 5.
    offsetInLine = uint32_t(address - lineAddress);
    lineNumber = uint32_t(number);
    CopyText(file, fileSize, source);
    return true;
}
#endif

// Demangled names of recent symbols. Stacks repeat their outer frames from one
// log line to the next, and every frame asks for two forms of one name.
constexpr size_t kDemangleCacheSize = 512;
// One cache slot, holding the complete demangled text; the name-only form is cut from it on each
// request, so both forms share one entry.
struct DemangledName
{
    String mangled;
    String readable;
};
std::mutex s_DemangleLock;
// Direct-mapped: a name's hash picks its one slot, and a different name with the same index simply
// replaces what was there.
DemangledName s_DemangleCache[kDemangleCacheSize];

// The length of a readable name without its parameter list: up to the first
// '(' outside template brackets.
size_t NameOnlyLength(const char* readable, size_t length)
{
    int depth = 0;
    // Starting at 1 keeps a leading parenthesis from ending the name at once: "(anonymous
    // namespace)::Run(int)" gives 26, which is "(anonymous namespace)::Run". Inside template
    // brackets depth is above 0, so the parenthesis in "Map<void (int)>::Find(int)" is passed over
    // and the result is 21.
    for (size_t i = 1; i < length; ++i)
    {
        if (readable[i] == '<')
            ++depth;
        else if (readable[i] == '>')
            --depth;
        else if (readable[i] == '(' && depth == 0)
            return i;
    }
    return length;
}

// Copies the form asked for; the length of the whole form (0: not copied).
size_t CopyReadable(const char* readable, size_t length, char* out, size_t outSize, uint32_t flags)
{
    if (flags & kUndecorateNameOnly)
        length = NameOnlyLength(readable, length);
    if (outSize == 0)
        return length;
    // One byte is held back for the terminator. The return value stays the uncut length, so a
    // result of outSize or more tells the caller the text was shortened.
    const size_t copied = length < outSize - 1 ? length : outSize - 1;
    std::memcpy(out, readable, copied);
    out[copied] = 0;
    return length;
}

// Writes the readable form of a mangled name and returns its full length. For a null, empty or
// undemanglable name it returns 0 and leaves out as it was, so a caller that cleared the buffer
// beforehand still has an empty string.
size_t SystemUndecorate(const char* name, char* out, size_t outSize, uint32_t flags)
{
    if (!name || !name[0])
        return 0;
    size_t hash = 5381;
    for (const char* p = name; *p; ++p)
        hash = hash * 33 + static_cast<unsigned char>(*p);
    DemangledName& slot = s_DemangleCache[hash % kDemangleCacheSize];
    {
        std::lock_guard<std::mutex> lock(s_DemangleLock);
        // The whole mangled name is compared, because different names can share a slot. An empty
        // readable text marks a slot that has not been filled.
        if (!slot.readable.empty() && slot.mangled.compare(name) == 0)
            return CopyReadable(slot.readable.data(), slot.readable.size(), out, outSize, flags);
    }
    int status = 0;
    // Demangling runs with the lock released, so a slow name does not hold up other threads. Two
    // threads may demangle the same name at once; each then stores its result under the lock.
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || !demangled)
        return 0;
    const size_t length = CopyReadable(demangled, std::strlen(demangled), out, outSize, flags);
    {
        std::lock_guard<std::mutex> lock(s_DemangleLock);
        slot.mangled = name;
        slot.readable = demangled;
    }
    std::free(demangled); // the demangler's own allocation
    return length;
}

// Carries the query into the dl_iterate_phdr callback and the answer back, since that callback
// takes a single context pointer.
struct ModuleSearch
{
    uint64_t address;
    SymbolModuleRecord* record;
    bool found;
};

// The program's own file, asked once: it does not move while the program runs.
const char* ExecutablePath()
{
    static char path[PATH_MAX];
    static std::once_flag once;
    std::call_once(once, [] {
        // readlink does not terminate its result, hence the spare byte. A failure returns -1, and
        // the next line then makes the path an empty string.
        const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
        path[length > 0 ? length : 0] = 0;
    });
    return path;
}

// Returns a pointer into path, so the result lives as long as path does. "/usr/lib/libm.so" gives
// "libm.so", and a path without a slash is returned whole.
const char* BaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The extent of an object's loaded segments.
void ModuleExtent(const dl_phdr_info* info, uint64_t& base, uint64_t& end)
{
    // These start values form an empty range, which remains when the object has no loadable
    // segment: no address falls inside it, and the module listing drops it because end is not
    // above base.
    base = UINT64_MAX;
    end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        // Segment addresses are relative to the load bias. With a bias of 0x1000, segments at 0
        // (size 0x200) and 0x3000 (size 0x100) give base 0x1000 and end 0x4100, gaps included.
        const uint64_t start = info->dlpi_addr + header.p_vaddr;
        base = start < base ? start : base;
        end = start + header.p_memsz > end ? start + header.p_memsz : end;
    }
}

// Finds the loaded object whose extent contains the address and fills the record from it. The
// record size argument is ignored, as there is one record layout here.
bool SystemModuleInfo(uint64_t address, uint32_t, SymbolModuleRecord& record)
{
    // Cleared first, so the texts are valid empty strings even when no object matches.
    // loadedSymbolFileName stays empty on success too, which makes SymbolLibrary::LoadModule show
    // the image name instead.
    record.base = 0;
    record.size = 0;
    record.symbolType = 0;
    record.moduleName[0] = 0;
    record.imageName[0] = 0;
    record.loadedImageName[0] = 0;
    record.loadedSymbolFileName[0] = 0;
    ModuleSearch search{address, &record, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* context) {
            ModuleSearch& search = *static_cast<ModuleSearch*>(context);
            uint64_t base = 0;
            uint64_t end = 0;
            ModuleExtent(info, base, end);
            if (search.address < base || search.address >= end)
                return 0;
            SymbolModuleRecord& record = *search.record;
            record.base = base;
            record.size = uint32_t(end - base);
            // The loader lists the main program with an empty name, so its path comes from
            // /proc/self/exe.
            const char* image = info->dlpi_name && info->dlpi_name[0] ? info->dlpi_name : ExecutablePath();
            CopyText(record.imageName, sizeof(record.imageName), image);
            CopyText(record.loadedImageName, sizeof(record.loadedImageName), image);
            CopyText(record.moduleName, sizeof(record.moduleName), BaseName(image));
#ifdef GANNET_HAVE_LIBDW
            // An index into kSymbolTypeNames: 7 reads "DIA" here, and 4 in the other branch reads
            // "-exported-".
            record.symbolType = 7;
#else
            record.symbolType = 4;
#endif
            search.found = true;
            // A non-zero result ends the iteration; returning 0 above moves on to the next object.
            return 1;
        },
        &search);
    return search.found;
}

// Has nothing to load, but must not return 0, which SymbolLibrary::LoadModule takes as failure; a
// base of 0 is therefore answered with 1.
uint64_t SystemLoadModule(const char*, const char*, uint64_t base, uint32_t)
{
    // The symbol tables of every loaded object were taken at initialisation.
    return base ? base : 1;
}

// Its own frame is always the first one listed: the barrier keeps the call
// from becoming a jump that would leave no frame.
__attribute__((noinline)) int SystemWalkStack(void** addresses, int capacity)
{
    const int count = backtrace(addresses, capacity);
    asm volatile("" ::: "memory");
    return count;
}

bool SystemGetSearchPath(char* out, size_t outSize)
{
    std::lock_guard<std::mutex> lock(s_SystemLock);
    CopyText(out, outSize, s_SystemSearchPath.c_str());
    return true;
}

struct ModuleVisit
{
    void (*visit)(void*, const char*, const char*, uint64_t, uint32_t);
    void* context;
    int count;
};

// Calls visit once for each object that has loaded segments, passing the full path, its last
// component, the base and the extent. The result is false when there was nothing to visit.
bool SystemEnumerateModules(void (*visit)(void*, const char*, const char*, uint64_t, uint32_t), void* context)
{
    ModuleVisit state{visit, context, 0};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            ModuleVisit& state = *static_cast<ModuleVisit*>(data);
            uint64_t base = 0;
            uint64_t end = 0;
            ModuleExtent(info, base, end);
            if (end <= base)
                return 0;
            const char* image = info->dlpi_name && info->dlpi_name[0] ? info->dlpi_name : ExecutablePath();
            state.visit(state.context, image, BaseName(image), base, uint32_t(end - base));
            ++state.count;
            return 0;
        },
        &state);
    return state.count > 0;
}

// Filled by position, so the order must follow the members of SymbolEntryPoints. Without libdw the
// line look-up is null, and ResolveAddresses tests for that before calling it.
const SymbolEntryPoints kSystemEntryPoints = {
    SystemInitialise,   SystemCleanup, SystemGetOptions, SystemSetOptions, SystemSymbolFromAddress,
#ifdef GANNET_HAVE_LIBDW
    SystemLineFromAddress,
#else
    nullptr,
#endif
    SystemUndecorate,   SystemLoadModule, SystemModuleInfo, SystemWalkStack, SystemGetSearchPath,
    SystemEnumerateModules,
};

std::atomic<const SymbolEntryPoints*> s_EntryPoints{&kSystemEntryPoints};
std::atomic<ScriptFrameLookup> s_ScriptFrameLookup{nullptr};

// Tests the entries that are called without a check of their own. The line look-up and the search
// path query are absent from the list because their callers test them for null.
bool HasRequiredEntryPoints(const SymbolEntryPoints& e)
{
    return e.initialise && e.cleanup && e.getOptions && e.setOptions && e.symbolFromAddress && e.undecorate &&
           e.loadModule && e.moduleInfo && e.walkStack && e.enumerateModules;
}

// A search path of at most 4,095 characters; longer ones are cut.
struct SearchPath
{
    char text[kSymbolSearchPathSize] = {};
    size_t used = 0;

    void Append(const char* piece)
    {
        // The spare position keeps room for the terminator. Once the buffer is full, further
        // pieces add nothing; a null piece never enters the loop.
        for (; piece && *piece && used + 1 < sizeof(text); ++piece)
            text[used++] = *piece;
        text[used] = 0;
    }
    void AppendPiece(const char* piece, bool separator = true)
    {
        // A missing piece adds no separator either, so the result of getenv can be passed directly
        // without leaving an empty element in the path.
        if (!piece)
            return;
        Append(piece);
        if (separator)
            Append(kSearchPathSeparator);
    }
};

void FormatLine(char* line, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Cuts the text at size - 1 characters and terminates it. An overlong line therefore also loses
// the newline at its end.
void FormatLine(char* line, size_t size, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, size, format, arguments);
    va_end(arguments);
}

// Asks the user database first and falls back to the USER variable, then to an empty name. The
// strings of the entry live in the local buffer, so the name has to become a String before
// returning.
String UserName()
{
    char buffer[1024];
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_name)
        return String(found->pw_name);
    const char* name = std::getenv("USER");
    return String(name ? name : "");
}

// An entry with every number zero and every text empty; the text buffers
// themselves are large, and every writer terminates what it writes.
void ClearEntry(CallStackEntry& entry)
{
    entry.address = 0;
    entry.name[0] = 0;
    entry.undecoratedName[0] = 0;
    entry.fullUndecoratedName[0] = 0;
    entry.offsetFromSymbol = 0;
    entry.offsetInLine = 0;
    entry.lineNumber = 0;
    entry.lineFileName[0] = 0;
    entry.symbolTypeName = nullptr;
    entry.moduleName[0] = 0;
    entry.moduleBase = 0;
    entry.loadedImageName[0] = 0;
}

} // namespace

const SymbolEntryPoints* GetSystemSymbolEntryPoints()
{
    return &kSystemEntryPoints;
}

// Chooses the table for libraries initialised from now on; null brings back the system's. One that
// is already initialised keeps the table it took. Just the pointer is stored, so the table must
// outlive its users.
void SetSymbolEntryPointSource(const SymbolEntryPoints* entryPoints)
{
    s_EntryPoints.store(entryPoints ? entryPoints : &kSystemEntryPoints);
}

void SetScriptFrameLookup(ScriptFrameLookup lookup)
{
    s_ScriptFrameLookup.store(lookup);
}

bool LookupScriptFrame(uint64_t address, ScriptFrameInfo& info)
{
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // changes the hook in between.
    const ScriptFrameLookup lookup = s_ScriptFrameLookup.load();
    return lookup && lookup(address, info);
}

int GetCallStackLastError()
{
    return t_LastError;
}

void SetCallStackLastError(int code)
{
    t_LastError = code;
}

const char* GetSymbolTypeName(uint32_t type)
{
    // Null for 9 and above. LoadModule replaces that with its unknown text, while ResolveAddresses
    // stores it in the entry as it is.
    return type < 9 ? kSymbolTypeNames[type] : nullptr;
}

// ---- SymbolLibrary -----------------------------------------------------------------------------

SymbolLibrary::SymbolLibrary(CallStackReporter& owner) : m_Owner(owner)
{
}

SymbolLibrary::~SymbolLibrary()
{
    // Cleanup is called when Initialise accepted a table, and on that same table, even if the
    // source has been changed since.
    if (m_EntryPoints)
        m_EntryPoints->cleanup();
}

// Takes the current table and starts it up. It returns false just when the table is missing or
// incomplete; a failing start or path query is reported through OnError and the work goes on,
// since addresses may still be resolvable in part.
bool SymbolLibrary::Initialise(const char* searchPath)
{
    const SymbolEntryPoints* entryPoints = s_EntryPoints.load();
    if (!entryPoints || !HasRequiredEntryPoints(*entryPoints))
        return false;
    m_EntryPoints = entryPoints;
    if (searchPath)
        m_SearchPath = searchPath;
    if (!m_EntryPoints->initialise(searchPath ? m_SearchPath.c_str() : nullptr, false))
        m_Owner.OnError("SymInitialize", kCallStackLibraryFailed, 0);
    // The added options are merged into those already set, so settings made by another user of the
    // same table survive.
    const uint32_t options = m_EntryPoints->getOptions() | kSymbolOptionsAdded;
    m_EntryPoints->setOptions(options);
    // Zeroed, so a missing or failing path query reports an empty search path rather than leftover
    // bytes.
    char effective[kCallStackTextSize] = {};
    if (m_EntryPoints->getSearchPath && !m_EntryPoints->getSearchPath(effective, sizeof(effective)))
        m_Owner.OnError("SymGetSearchPath", kCallStackLibraryFailed, 0);
    const String user = UserName();
    char userName[1024];
    CopyText(userName, sizeof(userName), user.c_str());
    m_Owner.OnSymbolsInitialised(effective, options, userName);
    return true;
}

// Loads one module and reports it through OnModuleLoaded with the outcome. A load error does not
// end the method: version and symbol details are still gathered, and the code is both logged and
// returned. Null names return early, without a report.
int SymbolLibrary::LoadModule(const char* imageName, const char* moduleName, uint64_t base, uint32_t size)
{
    if (!imageName || !moduleName)
        return kCallStackOutOfMemory;
    const String image(imageName);
    const String module(moduleName);
    int error = 0;
    if (m_EntryPoints->loadModule(image.c_str(), module.c_str(), base, size) == 0)
        error = errno ? errno : kCallStackLibraryFailed;
    uint64_t fileVersion = 0;
    if (m_Owner.GetOptions() & kCallStackReadFileVersions)
    {
        uint16_t widePath[kVersionInfoPathSize] = {};
        // The length passed is one short of the buffer, so its zeroed last element remains as
        // terminator.
        SystemMultiByteToWide(kCodePageUtf8, image.c_str(), -1, widePath, int(kVersionInfoPathSize) - 1);
        FileVersionInfo info(widePath);
        uint16_t parts[4];
        info.GetFileVersion(parts);
        fileVersion = uint64_t(parts[0]) << 48 | uint64_t(parts[1]) << 32 | uint64_t(parts[2]) << 16 | parts[3];
    }
    // Declared outside the condition because symbolFile may point into it until OnModuleLoaded has
    // been called.
    SymbolModuleRecord record;
    const char* typeName = kUnknownSymbolType;
    const char* symbolFile = "";
    if (GetSymbolModuleInfo(*this, base, record))
    {
        if (const char* name = GetSymbolTypeName(record.symbolType))
            typeName = name;
        symbolFile = record.loadedSymbolFileName[0] ? record.loadedSymbolFileName : record.loadedImageName;
    }
    m_Owner.OnModuleLoaded(image.c_str(), module.c_str(), base, size, error, typeName, symbolFile, fileVersion);
    return error;
}

// Asks for a module record in the current size and, if that fails, in the old one. On failure the
// thread's last error is set, which ResolveAddresses reads for its message.
bool GetSymbolModuleInfo(SymbolLibrary& library, uint64_t address, SymbolModuleRecord& record)
{
    const SymbolEntryPoints* e = library.m_EntryPoints;
    if (!e || !e->moduleInfo)
    {
        SetCallStackLastError(kCallStackLibraryFailed);
        return false;
    }
    if (!library.m_OldModuleRecord)
    {
        if (e->moduleInfo(address, kModuleRecordSize, record))
            return true;
        // Remembered in the library, so later queries go directly to the old size instead of
        // failing once each before it.
        library.m_OldModuleRecord = true;
    }
    if (e->moduleInfo(address, kOldModuleRecordSize, record))
        return true;
    SetCallStackLastError(kCallStackLibraryFailed);
    return false;
}

// Never inlined, so that the frames to skip are always the same ones.
__attribute__((noinline)) bool CaptureStackAddresses(CallStackReporter* reporter, int capacity, uint64_t* addresses,
                                                     int& count, int framesToSkip)
{
    // Set before any early return, so the caller can read count whatever the result.
    count = 0;
    if (capacity <= 0 || !addresses)
        return false;
    const SymbolEntryPoints* e = s_EntryPoints.load();
    // A reporter whose library is loaded walks with that library's table, which keeps walking and
    // resolving consistent when the source has changed since. Others use the current source.
    if (reporter && reporter->GetSymbolLibrary() && reporter->GetSymbolLibrary()->IsLoaded())
        e = reporter->GetSymbolLibrary()->GetEntryPoints();
    if (!e || !e->walkStack)
        return false;
    if (framesToSkip < 0)
        framesToSkip = 0;
    // The walker's frame and this function's own come first.
    constexpr int kOwnFrames = 2;
    constexpr int kChunk = 64;
    void* frames[kChunk];
    // Room is asked for the frames that will be dropped as well. With one frame to skip, a
    // capacity of 61 needs exactly the 64 local slots, and 62 needs 65 and is allocated.
    const int wanted = capacity + framesToSkip + kOwnFrames;
    void** buffer = frames;
    void* allocated = nullptr;
    if (wanted > kChunk)
    {
        allocated = AllocateTaggedWithFlags(uint32_t(wanted) * sizeof(void*), alignof(void*), MemoryCategory::Temporary,
                                            kAllocateNullOnFailure, __FILE__, __LINE__);
        if (!allocated)
            return false;
        buffer = static_cast<void**>(allocated);
    }
    const int got = e->walkStack(buffer, wanted);
    // The caller's frame is the one that returns to where this call came from;
    // counting frames instead would miss a walker that adds frames of its own
    // (a sanitizer's, for one).
    int first = kOwnFrames;
    // This value also appears in the walked list, as the entry for the calling function. If it is
    // not found, first keeps its default of 2.
    void* const caller = __builtin_return_address(0);
    for (int i = 0; i < got; ++i)
    {
        if (buffer[i] == caller)
        {
            first = i;
            break;
        }
    }
    // With the list walker, this function, ShowCallStack, F, G and one frame to skip, first is 2
    // and copying starts at F. If fewer frames were walked than are skipped, nothing is copied and
    // the result is false.
    for (int i = first + framesToSkip; i < got && count < capacity; ++i)
        addresses[count++] = reinterpret_cast<uint64_t>(buffer[i]);
    if (allocated)
        FreeTagged(allocated, MemoryCategory::Temporary);
    return count > 0;
}

// ---- CallStackReporter -------------------------------------------------------------------------

CallStackReporter::CallStackReporter(uint32_t options, const char* userSearchPath) : m_Options(options)
{
    if (userSearchPath)
    {
        m_UserSearchPath = userSearchPath;
        m_HasUserSearchPath = true;
    }
    // Allocated with null on failure and built in place, so running out of memory leaves a
    // reporter without a library instead of ending the program; LoadModules tests for that.
    void* memory = AllocateTaggedWithFlags(sizeof(SymbolLibrary), alignof(SymbolLibrary), MemoryCategory::Default,
                                           kAllocateNullOnFailure, __FILE__, __LINE__);
    if (memory)
        m_Library = new (memory) SymbolLibrary(*this);
}

CallStackReporter::~CallStackReporter()
{
    if (m_Library)
    {
        // Placement new needs the matching explicit destructor call, and it must come before the
        // memory is returned under the category it was taken from.
        m_Library->~SymbolLibrary();
        FreeTagged(m_Library, MemoryCategory::Default);
    }
}

void CallStackReporter::OnSymbolsInitialised(const char* searchPath, uint32_t options, const char* userName)
{
    char line[kCallStackTextSize];
    FormatLine(line, sizeof(line), "SymInit: Symbol-SearchPath: '%s', symOptions: %u, UserName: '%s'\n",
                  searchPath ? searchPath : "", options, userName ? userName : "");
    Output(line);
    OSVersionRecord version;
    if (GetOSVersionInfo(version))
    {
        char servicePack[256] = {};
        // The zeroed buffer and the length one short of it keep the converted text terminated.
        SystemWideToMultiByte(kCodePageUtf8, version.servicePack, -1, servicePack, int(sizeof(servicePack)) - 1);
        FormatLine(line, sizeof(line), "OS-Version: %u.%u.%u (%s) 0x%x-0x%x\n", version.major, version.minor,
                      version.build, servicePack, version.suiteMask, version.productType);
        Output(line);
    }
}

void CallStackReporter::OnModuleLoaded(const char* imageName, const char* moduleName, uint64_t base, uint32_t size,
                                       int result, const char* symbolTypeName, const char* symbolFileName,
                                       uint64_t fileVersion)
{
    char line[kCallStackTextSize];
    if (fileVersion == 0)
    {
        FormatLine(line, sizeof(line), "%s:%s (%016" PRIx64 "), size: %u (result: %d), SymType: '%s', PDB: '%s'\n",
                      imageName, moduleName, base, size, result, symbolTypeName, symbolFileName);
    }
    else
    {
        FormatLine(line, sizeof(line),
                      "%s:%s (%016" PRIx64 "), size: %u (result: %d), SymType: '%s', PDB: '%s', "
                      "fileVersion: %u.%u.%u.%u\n",
                      imageName, moduleName, base, size, result, symbolTypeName, symbolFileName,
                      unsigned(fileVersion >> 48), unsigned(fileVersion >> 32 & 0xFFFF),
                      unsigned(fileVersion >> 16 & 0xFFFF), unsigned(fileVersion & 0xFFFF));
    }
    Output(line);
}

void CallStackReporter::OnEntry(int kind, const CallStackEntry& entry)
{
    // The closing call carries the data of the frame before it, so printing it would repeat that
    // frame.
    if (kind == kCallStackLastEntry || entry.address == 0)
        return;
    // The best name wins, each later test overriding the earlier: the placeholder, the raw symbol,
    // the name without parameters, then the full readable form.
    const char* name = entry.name[0] ? entry.name : kUnknownFunction;
    if (entry.undecoratedName[0])
        name = entry.undecoratedName;
    if (entry.fullUndecoratedName[0])
        name = entry.fullUndecoratedName;
    const char* module = entry.moduleName[0] ? entry.moduleName : kUnknownModule;
    char line[kCallStackTextSize];
    if (entry.lineFileName[0])
        FormatLine(line, sizeof(line), "0x%016" PRIx64 " (%s) %s (%u): %s\n", entry.address, module,
                      entry.lineFileName, entry.lineNumber, name);
    else
        FormatLine(line, sizeof(line), "0x%016" PRIx64 " (%s) %s\n", entry.address, module, name);
    Output(line);
}

void CallStackReporter::OnError(const char* functionName, int errorCode, uint64_t address)
{
    char line[kCallStackTextSize];
    FormatLine(line, sizeof(line), "ERROR: %s, GetLastError: %d (Address: %016" PRIx64 ")\n",
                  functionName ? functionName : "", errorCode, address);
    Output(line);
}

// This body discards its text; the handlers above build complete lines, newline included, and pass
// them here.
void CallStackReporter::Output(const char*)
{
}

// Fills the entry for a script frame and returns true, which makes ResolveAddresses skip the
// native look-ups. The offsets, module base and symbol type keep their cleared values.
bool CallStackReporter::ResolveScriptFrame(uint64_t address, CallStackEntry& entry)
{
    ScriptFrameInfo info;
    if (!LookupScriptFrame(address, info))
        return false;
    CopyText(entry.name, sizeof(entry.name), info.methodName.c_str());
    CopyText(entry.fullUndecoratedName, sizeof(entry.fullUndecoratedName), info.fullMethodName.c_str());
    CopyText(entry.moduleName, sizeof(entry.moduleName), kScriptModule);
    CopyText(entry.lineFileName, sizeof(entry.lineFileName), info.sourceFile.c_str());
    entry.lineNumber = uint32_t(info.line);
    return true;
}

// Builds the search path if asked, initialises the library and loads each listed module. Success
// is remembered, so later calls return at once; after a failure the next call tries again.
bool CallStackReporter::LoadModules()
{
    if (!m_Library)
    {
        SetCallStackLastError(kCallStackLibraryFailed);
        return false;
    }
    if (m_ModulesLoaded)
        return true;
    SearchPath searchPath;
    const bool buildPath = (m_Options & kCallStackBuildSearchPath) != 0;
    if (buildPath)
    {
        if (m_HasUserSearchPath)
            searchPath.AppendPiece(m_UserSearchPath.c_str());
        // This piece brings its own separator. With a user path "/u", working folder "/w" and
        // program "/opt/a/run", the text so far becomes "/u;.;/w;/opt/a;".
        searchPath.AppendPiece(kSearchPathStart, false);
        char folder[kSymbolSearchPathSize];
        if (getcwd(folder, sizeof(folder)))
            searchPath.AppendPiece(folder);
        const String executable(ExecutablePath());
        const size_t cut = executable.find_last_of("\\/:");
        // A cut of 0 means the program sits directly in the root folder, and an empty piece would
        // be added; npos means the path has no folder part at all.
        if (cut != String::npos && cut > 0)
            searchPath.AppendPiece(String(executable.data(), cut).c_str());
        searchPath.AppendPiece(std::getenv(kSymbolPathVariable));
        searchPath.AppendPiece(std::getenv(kAlternateSymbolPathVariable));
        if (const char* root = std::getenv(kSystemRootVariable))
        {
            searchPath.AppendPiece(root);
            // Append adds no separator, so the root joins the folder after it: a root of "/r"
            // yields "/r;/r/lib/debug;".
            searchPath.Append(root);
            searchPath.AppendPiece(kSystemDebugFolder);
        }
        if (m_Options & kCallStackSymbolServer)
        {
            if (const char* cache = std::getenv(kSymbolCacheVariable))
            {
                // The prefix, cache and server form a single path element, so the separator is
                // added after the last of them alone.
                searchPath.Append(kSymbolServerPrefix);
                searchPath.Append(cache);
                searchPath.AppendPiece(kSymbolServerUrl);
            }
            else
            {
                searchPath.AppendPiece(kSymbolServerDefault);
            }
        }
    }
    // An already loaded library is not initialised again. Null is passed when no path was built,
    // which differs from an empty path.
    if (!m_Library->IsLoaded() && !m_Library->Initialise(buildPath ? searchPath.text : nullptr))
    {
        OnError("Error while initializing the symbol library!", 0, 0);
        SetCallStackLastError(kCallStackLibraryFailed);
        return false;
    }
    // The enumeration takes a plain function pointer, so the lambda cannot capture and receives
    // its state through this struct.
    struct Context
    {
        CallStackReporter* reporter;
        bool any;
    } context{this, false};
    const bool listed = m_Library->GetEntryPoints()->enumerateModules(
        [](void* data, const char* image, const char* module, uint64_t base, uint32_t size) {
            Context& context = *static_cast<Context*>(data);
            const int error = context.reporter->m_Library->LoadModule(image, module, base, size);
            if (error != 0)
                context.reporter->OnError("LoadModule", error, base);
            // Set for failed modules as well: one that cannot be loaded is reported but does not
            // make the whole listing count as failed.
            context.any = true;
        },
        &context);
    m_ModulesLoaded = listed && context.any;
    return m_ModulesLoaded;
}

// Resolves and reports the addresses in order, stopping at count or at the first zero address. If
// the module listing fails, it still goes on as long as the library itself is loaded.
bool CallStackReporter::ResolveAddresses(const uint64_t* addresses, int count)
{
    if (!m_ModulesLoaded)
        LoadModules();
    if (!m_Library || !m_Library->IsLoaded())
    {
        SetCallStackLastError(kCallStackLibraryFailed);
        return false;
    }
    const SymbolEntryPoints& e = *m_Library->GetEntryPoints();
    void* memory = AllocateTaggedWithFlags(sizeof(CallStackEntry), alignof(CallStackEntry), MemoryCategory::Temporary,
                                           kAllocateNullOnFailure, __FILE__, __LINE__);
    if (!memory)
        return true;
    // One entry serves all frames, kept off the stack because its text buffers are large. It has
    // to be cleared for each frame, or a failed look-up would show the previous frame's text.
    CallStackEntry& entry = *static_cast<CallStackEntry*>(memory);
    char symbolName[kCallStackTextSize];
    int reported = 0;
    for (int i = 0; i < count && addresses && addresses[i] != 0; ++i)
    {
        ClearEntry(entry);
        entry.address = addresses[i];
        if (!ResolveScriptFrame(entry.address, entry))
        {
            uint64_t displacement = 0;
            if (e.symbolFromAddress(entry.address, displacement, symbolName, sizeof(symbolName)))
            {
                entry.offsetFromSymbol = displacement;
                CopyText(entry.name, sizeof(entry.name), symbolName);
                // Both forms come from the same raw symbol. When demangling gives nothing, these
                // fields stay empty from ClearEntry and OnEntry shows the raw name.
                e.undecorate(symbolName, entry.undecoratedName, sizeof(entry.undecoratedName), kUndecorateNameOnly);
                e.undecorate(symbolName, entry.fullUndecoratedName, sizeof(entry.fullUndecoratedName), 0);
            }
            else
            {
                OnError("SymGetSymFromAddr", errno, entry.address);
            }
            if (e.lineFromAddress)
            {
                uint32_t offsetInLine = 0;
                uint32_t lineNumber = 0;
                if (e.lineFromAddress(entry.address, offsetInLine, lineNumber, entry.lineFileName,
                                      sizeof(entry.lineFileName)))
                {
                    entry.offsetInLine = offsetInLine;
                    entry.lineNumber = lineNumber;
                }
                else
                {
                    // A failed look-up may have written part of a name, and OnEntry takes a
                    // non-empty file name as proof that there is a line to print.
                    entry.lineFileName[0] = 0;
                }
            }
            SymbolModuleRecord record;
            if (GetSymbolModuleInfo(*m_Library, entry.address, record))
            {
                entry.symbolTypeName = GetSymbolTypeName(record.symbolType);
                CopyText(entry.moduleName, sizeof(entry.moduleName), record.moduleName);
                entry.moduleBase = record.base;
                CopyText(entry.loadedImageName, sizeof(entry.loadedImageName), record.loadedImageName);
            }
            else
            {
                OnError("SymGetModuleInfo", GetCallStackLastError(), entry.address);
            }
        }
        OnEntry(reported == 0 ? kCallStackFirstEntry : kCallStackNextEntry, entry);
        ++reported;
    }
    // Tells OnEntry that the list has ended, and is left out when no frame was reported. The entry
    // still holds the last frame's data.
    if (reported > 0)
        OnEntry(kCallStackLastEntry, entry);
    FreeTagged(memory, MemoryCategory::Temporary);
    return true;
}

// Captures and reports the caller's stack, at most capacity frames. It must remain a frame of its
// own, because the extra skipped frame below stands for it.
__attribute__((noinline)) bool CallStackReporter::ShowCallStack(int capacity, int framesToSkip)
{
    if (capacity <= 0)
        return false;
    // Small lists stay on the stack; larger ones come from the memory manager.
    uint64_t local[250];
    uint64_t* addresses = local;
    void* allocated = nullptr;
    // The local array is used up to a capacity of 249, where 249 * 8 + 3 is 1995; at 250 the sum
    // is 2003 and the list is allocated.
    if (sizeof(uint64_t) * size_t(capacity) + 3 >= 2000)
    {
        allocated = AllocateTaggedWithFlags(uint32_t(capacity) * sizeof(uint64_t), 4, MemoryCategory::Temporary,
                                            kAllocateNullOnFailure, "", 1063);
        if (!allocated)
            return false;
        addresses = static_cast<uint64_t*>(allocated);
    }
    int count = 0;
    bool result;
    // The added 1 drops this method's own frame, so a framesToSkip of 0 starts the list at its
    // caller.
    if (CaptureStackAddresses(this, capacity, addresses, count, framesToSkip + 1))
    {
        result = ResolveAddresses(addresses, count);
    }
    else
    {
        if (count > 0)
            ResolveAddresses(addresses, count);
        Output(kCaptureFailedText);
        result = false;
    }
    if (allocated)
        FreeTagged(allocated, MemoryCategory::Temporary);
    return result;
}
