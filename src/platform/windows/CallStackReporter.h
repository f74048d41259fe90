#pragma once

#include "core/containers/String.h"
#include "platform/windows/ScriptFrameInfo.h"

#include <cstddef>
#include <cstdint>

// Turns return addresses into readable stack lines (function, source file and
// line, module). Native frames are resolved through a symbol library, managed
// script frames through the script runtime. Every result goes to a virtual
// handler whose default formats a line and hands it to Output, which users
// override to collect or print the lines.

constexpr size_t kCallStackTextSize = 2048;
constexpr size_t kSymbolSearchPathSize = 4096;

// Options of a reporter.
constexpr uint32_t kCallStackReadFileVersions = 0x08;
constexpr uint32_t kCallStackBuildSearchPath = 0x10;
constexpr uint32_t kCallStackSymbolServer = 0x20;

// Last-error values of whole operations.
constexpr int kCallStackOutOfMemory = 8;
constexpr int kCallStackLibraryFailed = 1114;

// Symbol options added at initialisation: load line information, fail
// critical errors silently.
constexpr uint32_t kSymbolOptionsAdded = 0x210;
// Name-only flag of the undecorating entry point.
constexpr uint32_t kUndecorateNameOnly = 0x1000;

// Module information as the symbol library answers it.
struct SymbolModuleRecord
{
    uint64_t base;
    uint32_t size;
    uint32_t symbolType;
    char moduleName[256];
    char imageName[kCallStackTextSize];
    char loadedImageName[kCallStackTextSize];
    char loadedSymbolFileName[kCallStackTextSize];
};
// The full record size of module information, and the older, smaller one that
// is tried when the full one is refused.
constexpr uint32_t kModuleRecordSize = 1672;
constexpr uint32_t kOldModuleRecordSize = 584;

// The symbol library's entry points. Line lookup and the search-path reader
// may be missing; every other one is required.
struct SymbolEntryPoints
{
    bool (*initialise)(const char* searchPath, bool invadeProcess);
    void (*cleanup)();
    uint32_t (*getOptions)();
    void (*setOptions)(uint32_t options);
    // The symbol's (mangled) name and the address's distance from it.
    bool (*symbolFromAddress)(uint64_t address, uint64_t& displacement, char* name, size_t nameSize);
    bool (*lineFromAddress)(uint64_t address, uint32_t& offsetInLine, uint32_t& lineNumber, char* file,
                            size_t fileSize);
    // The readable form of a name; 0 when it has none.
    size_t (*undecorate)(const char* name, char* out, size_t outSize, uint32_t flags);
    // The module's base, 0 when it could not be loaded.
    uint64_t (*loadModule)(const char* imageName, const char* moduleName, uint64_t base, uint32_t size);
    // False when the record size is refused or the address is in no module.
    bool (*moduleInfo)(uint64_t address, uint32_t recordSize, SymbolModuleRecord& record);
    // Up to capacity return addresses of the calling thread, innermost first.
    int (*walkStack)(void** addresses, int capacity);
    bool (*getSearchPath)(char* out, size_t outSize);
    // Calls back for every module of the process; false when none can be listed.
    bool (*enumerateModules)(void (*visit)(void* context, const char* imageName, const char* moduleName,
                                           uint64_t base, uint32_t size),
                             void* context);
};

// The symbol library of the running system (symbol tables of the loaded
// modules, with source lines where debug information exists).
const SymbolEntryPoints* GetSystemSymbolEntryPoints();
// The entry points that new reporters bind (null restores the system's; tests
// hand in their own).
void SetSymbolEntryPointSource(const SymbolEntryPoints* entryPoints);

// Filled by the script runtime while it runs; null means no managed frames.
using ScriptFrameLookup = bool (*)(uint64_t address, ScriptFrameInfo& info);
void SetScriptFrameLookup(ScriptFrameLookup lookup);
bool LookupScriptFrame(uint64_t address, ScriptFrameInfo& info);

// The per-thread last error of the reporter's whole operations (Windows numbers).
int GetCallStackLastError();
void SetCallStackLastError(int code);

// One resolved address. Texts are cut to 2,047 characters.
struct CallStackEntry
{
    uint64_t address;
    char name[kCallStackTextSize];
    char undecoratedName[kCallStackTextSize];
    char fullUndecoratedName[kCallStackTextSize];
    uint64_t offsetFromSymbol;
    uint32_t offsetInLine;
    uint32_t lineNumber;
    char lineFileName[kCallStackTextSize];
    const char* symbolTypeName;
    char moduleName[kCallStackTextSize];
    uint64_t moduleBase;
    char loadedImageName[kCallStackTextSize];
};

// Kinds of entries passed to OnEntry.
constexpr int kCallStackFirstEntry = 0;
constexpr int kCallStackNextEntry = 1;
constexpr int kCallStackLastEntry = 2;

// The name of a symbol type 0..8; null for any other.
const char* GetSymbolTypeName(uint32_t type);

class CallStackReporter;

class SymbolLibrary
{
public:
    explicit SymbolLibrary(CallStackReporter& owner);
    ~SymbolLibrary();
    SymbolLibrary(const SymbolLibrary&) = delete;
    SymbolLibrary& operator=(const SymbolLibrary&) = delete;

    bool Initialise(const char* searchPath);
    bool IsLoaded() const { return m_EntryPoints != nullptr; }
    const SymbolEntryPoints* GetEntryPoints() const { return m_EntryPoints; }
    // 0 or an error number.
    int LoadModule(const char* imageName, const char* moduleName, uint64_t base, uint32_t size);

private:
    friend bool GetSymbolModuleInfo(SymbolLibrary& library, uint64_t address, SymbolModuleRecord& record);
    CallStackReporter& m_Owner;
    const SymbolEntryPoints* m_EntryPoints = nullptr;
    String m_SearchPath;
    bool m_OldModuleRecord = false;
};

// The library's module information for the address; false (last error 1114)
// when the entry point is missing or both record sizes fail.
bool GetSymbolModuleInfo(SymbolLibrary& library, uint64_t address, SymbolModuleRecord& record);

// Up to capacity return addresses of the calling thread, skipping the given
// number of innermost frames (this function's own frame is never listed);
// count says how many were captured. False when none was.
bool CaptureStackAddresses(CallStackReporter* reporter, int capacity, uint64_t* addresses, int& count,
                           int framesToSkip);

class CallStackReporter
{
public:
    explicit CallStackReporter(uint32_t options = 0, const char* userSearchPath = nullptr);
    virtual ~CallStackReporter();
    CallStackReporter(const CallStackReporter&) = delete;
    CallStackReporter& operator=(const CallStackReporter&) = delete;

    virtual void OnSymbolsInitialised(const char* searchPath, uint32_t options, const char* userName);
    virtual void OnModuleLoaded(const char* imageName, const char* moduleName, uint64_t base, uint32_t size,
                                int result, const char* symbolTypeName, const char* symbolFileName,
                                uint64_t fileVersion);
    virtual void OnEntry(int kind, const CallStackEntry& entry);
    virtual void OnError(const char* functionName, int errorCode, uint64_t address);
    virtual void Output(const char* text);
    virtual bool ResolveScriptFrame(uint64_t address, CallStackEntry& entry);

    bool LoadModules();
    bool ResolveAddresses(const uint64_t* addresses, int count);
    // Captures up to capacity addresses of the calling thread (after skipping
    // framesToSkip of its innermost ones) and resolves them.
    bool ShowCallStack(int capacity, int framesToSkip = 0);

    uint32_t GetOptions() const { return m_Options; }
    SymbolLibrary* GetSymbolLibrary() { return m_Library; }

private:
    SymbolLibrary* m_Library = nullptr;
    bool m_ModulesLoaded = false;
    String m_UserSearchPath;
    bool m_HasUserSearchPath = false;
    uint32_t m_Options = 0;
};
