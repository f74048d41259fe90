// The script runtime library over Mono: every roster entry as a thin layer
// over Mono's embedding interface. It is a shared library of its own, loaded
// by the player from the data folder and never linked with the engine.
//
// What Mono does not give as the roster expects, this layer keeps itself:
// class records of our own (so that every class has a user-data word at one
// offset), the pending load error of a signature that did not load, the hooks
// the engine installs, and records the caller frees with FreeRuntimeMemory.

#include "core/script/ScriptRuntimeApi.h"

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/debug-helpers.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/mono-config.h>
#include <mono/metadata/mono-debug.h>
#include <mono/metadata/mono-gc.h>
#include <mono/metadata/object.h>
#include <mono/metadata/profiler.h>
#include <mono/metadata/reflection.h>
#include <mono/metadata/row-indexes.h>
#include <mono/metadata/threads.h>
#include <mono/metadata/tokentype.h>
#include <mono/utils/mono-dl-fallback.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <cstring>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#define MONO_RUNTIME_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

// Ours: the user-data word first, so that its offset is the same for every class.
struct ClassRecord
{
    void* userData = nullptr;
    MonoClass* klass = nullptr;
};

// A signature that did not load, as the roster hands it on.
struct LoadError
{
    std::string message;
};

struct State
{
    std::mutex lock;
    std::unordered_map<MonoClass*, ClassRecord*> classes;
    std::string searchPath;
    std::string hostNamespace;
    std::vector<std::string> arguments;
    MonoDomain* root = nullptr;
    ScriptOpenLibraryHook openLibrary = nullptr;
    ScriptFindSymbolHook findSymbol = nullptr;
    ScriptCloseLibraryHook closeLibrary = nullptr;
    ScriptFileNameRemapHook remapFileName = nullptr;
    ScriptAssemblyPredicate userAssembly = nullptr;
    bool fallbackRegistered = false;
    // Blocks of ours that FreeRuntimeMemory gets back (the rest are Mono's).
    std::unordered_set<void*> ownBlocks;
};

State& S()
{
    static State* state = new State;
    return *state;
}

thread_local MonoThread* t_Thread = nullptr;

// Under Mono's hybrid suspend policy a collection waits for every thread in
// the runtime's running state to reach one of its safe points. Mono keeps the
// thread it started on in its safe state between its own calls, but a thread
// it attaches stays in the running state, and one of ours that attached and
// went back to a wait of the engine's never reaches a safe point. Such a
// thread is in the safe state whenever it is outside this library's entry
// points, and in the running state (which Mono's calls there expect of an
// attached thread) for the length of each. The preemptive policy suspends by
// signal wherever a thread is and needs none of it. The two calls are Mono's
// own exports, which its installed headers do not declare.
extern "C" void* mono_threads_enter_gc_safe_region_unbalanced(void** stackData);
extern "C" void mono_threads_exit_gc_safe_region_unbalanced(void* cookie, void** stackData);

bool g_SafeBetweenCalls = false;
thread_local bool t_AttachedHere = false;
thread_local bool t_AttachedBefore = false;
thread_local int t_EntryDepth = 0;
thread_local void* t_SafeCookie = nullptr;

void LeaveSafeState()
{
    if (!t_SafeCookie)
        return;
    void* stackData = nullptr;
    mono_threads_exit_gc_safe_region_unbalanced(t_SafeCookie, &stackData);
    t_SafeCookie = nullptr;
}

class EntryScope
{
public:
    EntryScope()
    {
        if (t_EntryDepth++ == 0)
            LeaveSafeState();
    }
    ~EntryScope()
    {
        if (--t_EntryDepth == 0 && t_AttachedHere && g_SafeBetweenCalls)
        {
            void* stackData = nullptr;
            t_SafeCookie = mono_threads_enter_gc_safe_region_unbalanced(&stackData);
        }
    }
    EntryScope(const EntryScope&) = delete;
    EntryScope& operator=(const EntryScope&) = delete;
};

thread_local LoadError* t_PendingLoadError = nullptr;
thread_local ScriptCodeRecord t_CodeRecord;

ScriptClass* Wrap(MonoClass* klass)
{
    if (!klass)
        return nullptr;
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    ClassRecord*& record = s.classes[klass];
    if (!record)
    {
        record = new ClassRecord;
        record->klass = klass;
    }
    return reinterpret_cast<ScriptClass*>(record);
}

MonoClass* M(ScriptClass* klass)
{
    return klass ? reinterpret_cast<ClassRecord*>(klass)->klass : nullptr;
}

template <class To, class From> To* As(From* value)
{
    return reinterpret_cast<To*>(value);
}

void* OwnBlock(size_t size)
{
    void* block = std::malloc(size);
    if (block)
    {
        std::lock_guard<std::mutex> guard(S().lock);
        S().ownBlocks.insert(block);
    }
    return block;
}

// Native libraries of [DllImport]: the engine's hooks first; a null answer
// leaves the name to Mono's own search (an absolute path, for one).
void* FallbackLoad(const char* name, int, char** error, void*)
{
    if (error)
        *error = nullptr;
    // A path (Mono probing its own caches, say) is Mono's to open.
    if (!name || !*name || std::strchr(name, '/'))
        return nullptr;
    State& s = S();
    // A project plug-in of that name is what the name stands for.
    const char* remapped = s.remapFileName ? s.remapFileName(name) : name;
    if (!remapped || !*remapped)
        return nullptr;
    return s.openLibrary ? s.openLibrary(remapped, 1) : nullptr;
}

void* FallbackSymbol(void* module, const char* name, char** error, void*)
{
    State& s = S();
    void* symbol = s.findSymbol ? s.findSymbol(module, name, 1) : nullptr;
    if (!symbol && error)
        *error = nullptr;
    return symbol;
}

void* FallbackClose(void* module, void*)
{
    State& s = S();
    if (s.closeLibrary)
        s.closeLibrary(module);
    return nullptr;
}

bool ValidUtf8(const unsigned char* text, size_t length)
{
    size_t i = 0;
    while (i < length)
    {
        const unsigned char c = text[i];
        size_t extra;
        uint32_t value;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0)
        {
            extra = 1;
            value = c & 0x1F;
        }
        else if ((c & 0xF0) == 0xE0)
        {
            extra = 2;
            value = c & 0x0F;
        }
        else if ((c & 0xF8) == 0xF0)
        {
            extra = 3;
            value = c & 0x07;
        }
        else
            return false;
        if (i + extra >= length)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            if ((text[i + k] & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (text[i + k] & 0x3F);
        }
        static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (value < kMinimum[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Words that grow in pages of their own, straight from the system: they are
// written while the world is stopped, when a stopped thread may hold any lock
// (the allocator's too).
struct MappedWords
{
    uintptr_t* words = nullptr;
    size_t used = 0;
    size_t capacity = 0;
    bool failed = false;

    MappedWords() = default;
    MappedWords(const MappedWords&) = delete;
    MappedWords& operator=(const MappedWords&) = delete;
    bool Reserve(size_t more)
    {
        if (failed)
            return false;
        if (used + more <= capacity)
            return true;
        size_t next = capacity ? capacity * 2 : size_t(1) << 16;
        while (next < used + more)
            next *= 2;
        void* grown = words ? mremap(words, capacity * sizeof(uintptr_t), next * sizeof(uintptr_t), MREMAP_MAYMOVE)
                            : mmap(nullptr, next * sizeof(uintptr_t), PROT_READ | PROT_WRITE,
                                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (grown == MAP_FAILED)
        {
            failed = true;
            return false;
        }
        words = static_cast<uintptr_t*>(grown);
        capacity = next;
        return true;
    }
    ~MappedWords()
    {
        if (words)
            munmap(words, capacity * sizeof(uintptr_t));
    }
};

// The heap as the walk saw it, in words: an object, its count of references
// with the filter bit, then the references. Mono walks its heap only while the
// world is stopped, from the collector's own event on the collecting thread.
struct HeapRecord : MappedWords
{
    static constexpr uintptr_t kOfFilterClass = uintptr_t(1) << 63;

    MonoClass* filter = nullptr;
    bool walked = false;
    pthread_t requester{};
    // The roots of the full collection before: their slots are read again
    // here, where the walk sees the objects where they now are.
    struct RootRecord* roots = nullptr;
};

// The roots a full collection reported, in threes of words: the slot that
// holds the root (null when it has none), the object reported and, once the
// walk's collection has read a registered slot again, the object the slot then
// holds (else null). A slot outside every registered root (a stack's) is not
// read again: a stack pins what it holds, and may hold it by an inner address.
struct RootRecord : MappedWords
{
    static constexpr size_t kWordsPerRoot = 3;

    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    // Registered root ranges as they were before the walk's collection: pairs
    // of start and end, sorted, and whether each holds the runtime's handles.
    std::vector<std::pair<uintptr_t, uintptr_t>> registered;
    std::vector<bool> ofHandles;
    bool resolved = false;

    // The registered range holding an address, or -1.
    ptrdiff_t RangeOf(uintptr_t address) const
    {
        auto after = std::upper_bound(registered.begin(), registered.end(), std::make_pair(address, ~uintptr_t(0)));
        if (after == registered.begin())
            return -1;
        --after;
        return address < after->second ? after - registered.begin() : -1;
    }
};

// Walks parents only: no class set-up, no lock, as the stopped world needs.
bool DerivesFrom(MonoClass* klass, MonoClass* base)
{
    for (; klass; klass = mono_class_get_parent(klass))
    {
        if (klass == base)
            return true;
    }
    return false;
}

int RecordReferences(MonoObject* object, MonoClass* klass, uintptr_t, uintptr_t count, MonoObject** references,
                     uintptr_t*, void* data)
{
    auto* record = static_cast<HeapRecord*>(data);
    if (!record->Reserve(count + 2))
        return 1;
    uintptr_t* out = record->words + record->used;
    out[0] = reinterpret_cast<uintptr_t>(object);
    out[1] = count;
    if (!record->filter || DerivesFrom(klass, record->filter))
        out[1] |= HeapRecord::kOfFilterClass;
    for (uintptr_t i = 0; i < count; ++i)
        out[2 + i] = reinterpret_cast<uintptr_t>(references[i]);
    record->used += count + 2;
    return 0;
}

// The walk a thread waits for, taken by the collector's event of that thread's collection.
std::atomic<HeapRecord*> g_PendingHeapWalk{nullptr};
// The record of the roots of the full collection a scan asks for.
std::atomic<RootRecord*> g_PendingRoots{nullptr};

// The roots that Mono registers (static data, the buckets of its handles, ...),
// start to {end, source}. Mono registers them from the start, so the profiler
// is made before the runtime starts.
struct RegisteredRoots
{
    std::mutex lock;
    std::map<uintptr_t, std::pair<uintptr_t, MonoGCRootSource>> ranges;
};

RegisteredRoots& Registered()
{
    static RegisteredRoots* roots = new RegisteredRoots;
    return *roots;
}

void NoteRootRegistered(MonoProfiler*, const mono_byte* start, uintptr_t size, MonoGCRootSource source, const void*,
                        const char*)
{
    if (!start || !size)
        return;
    RegisteredRoots& roots = Registered();
    std::lock_guard<std::mutex> guard(roots.lock);
    roots.ranges[reinterpret_cast<uintptr_t>(start)] = {reinterpret_cast<uintptr_t>(start) + size, source};
}

void NoteRootUnregistered(MonoProfiler*, const mono_byte* start)
{
    RegisteredRoots& roots = Registered();
    std::lock_guard<std::mutex> guard(roots.lock);
    roots.ranges.erase(reinterpret_cast<uintptr_t>(start));
}

// Runs inside a collection, maybe on one of its workers: no lock of anyone else's.
void RecordRoots(MonoProfiler*, uint64_t count, const mono_byte* const* addresses, MonoObject* const* objects)
{
    RootRecord* record = g_PendingRoots.load(std::memory_order_acquire);
    if (!record)
        return;
    while (record->busy.test_and_set(std::memory_order_acquire))
    {
    }
    if (record->Reserve(size_t(count) * RootRecord::kWordsPerRoot))
    {
        for (uint64_t i = 0; i < count; ++i)
        {
            record->words[record->used++] = reinterpret_cast<uintptr_t>(addresses[i]);
            record->words[record->used++] = reinterpret_cast<uintptr_t>(objects[i]);
            record->words[record->used++] = 0;
        }
    }
    record->busy.clear(std::memory_order_release);
}

// Reads every registered slot of the roots again, in the stopped world the
// heap walk sees.
void ResolveRoots(RootRecord& roots)
{
    for (size_t at = 0; at + RootRecord::kWordsPerRoot <= roots.used; at += RootRecord::kWordsPerRoot)
    {
        const uintptr_t slot = roots.words[at];
        if (slot && roots.RangeOf(slot) >= 0)
            roots.words[at + 2] = *reinterpret_cast<const uintptr_t*>(slot);
    }
    roots.resolved = true;
}

void WalkWhileStopped(MonoProfiler*, MonoProfilerGCEvent event, uint32_t, mono_bool)
{
    if (event != MONO_GC_EVENT_PRE_START_WORLD)
        return;
    HeapRecord* record = g_PendingHeapWalk.load(std::memory_order_acquire);
    if (!record || !pthread_equal(record->requester, pthread_self()))
        return;
    g_PendingHeapWalk.store(nullptr, std::memory_order_release);
    mono_gc_walk_heap(0, RecordReferences, record);
    if (record->roots && !record->roots->failed)
        ResolveRoots(*record->roots);
    record->walked = true;
}

void InstallProfiler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Mono hands the profiler pointer back to the callbacks, which need none.
        MonoProfilerHandle handle = mono_profiler_create(nullptr);
        mono_profiler_set_gc_event_callback(handle, &WalkWhileStopped);
        mono_profiler_set_gc_root_register_callback(handle, &NoteRootRegistered);
        mono_profiler_set_gc_root_unregister_callback(handle, &NoteRootUnregistered);
        mono_profiler_set_gc_roots_callback(handle, &RecordRoots);
    });
}

// What a reachability scan collects. Once the world runs again a collection
// may free or move what the walk saw, so nothing here reads a managed object:
// the class test was made during the walk, and the scan only hands on the
// addresses it saw.
struct ScanState
{
    MonoClass* filter = nullptr;
    int32_t capacity = 0;
    ScriptScanCallback callback = nullptr;
    void* userData = nullptr;
    std::vector<MonoObject*> batch;
    std::set<MonoObject*> reported;
    // The heap as a graph, taken once per scan, and the objects of the filter class in it.
    std::unordered_map<MonoObject*, std::vector<MonoObject*>> references;
    std::unordered_set<MonoObject*> ofFilterClass;
    // The objects the runtime's roots hold, without the handles on objects of
    // the filter class; unknown when the collection reported no roots.
    std::vector<MonoObject*> roots;
    bool rootsKnown = false;
    // What the scan has passed through, from the roots or from an object.
    std::unordered_set<MonoObject*> visited;
    bool walked = false;
};

void Flush(ScanState& state)
{
    if (!state.batch.empty() && state.callback)
        state.callback(reinterpret_cast<ScriptObject**>(state.batch.data()), int32_t(state.batch.size()),
                       state.userData);
    state.batch.clear();
}

void Report(ScanState& state, MonoObject* object)
{
    if (!state.ofFilterClass.count(object) || !state.reported.insert(object).second)
        return;
    state.batch.push_back(object);
    if (state.capacity > 0 && int32_t(state.batch.size()) >= state.capacity)
        Flush(state);
}

// The registered root ranges as they are now, sorted, with the handle buckets noted.
void SnapshotRegisteredRoots(RootRecord& roots)
{
    RegisteredRoots& registered = Registered();
    std::lock_guard<std::mutex> guard(registered.lock);
    roots.registered.clear();
    roots.ofHandles.clear();
    for (const auto& range : registered.ranges)
    {
        roots.registered.emplace_back(range.first, range.second.first);
        roots.ofHandles.push_back(range.second.second == MONO_ROOT_SOURCE_GC_HANDLE);
    }
}

// Approximated by a walk of the heap right after a full collection: what is
// still there was reachable. The walk runs inside a nursery collection that
// follows it, while the world is stopped. The full collection reports its
// roots, and the walk reads their slots again where it sees the objects.
void WalkHeap(ScanState& state)
{
    if (state.walked)
        return;
    state.walked = true;
    InstallProfiler();
    RootRecord roots;
    g_PendingRoots.store(&roots, std::memory_order_release);
    mono_gc_collect(mono_gc_max_generation());
    g_PendingRoots.store(nullptr, std::memory_order_release);
    // Pairs with the release of the last report written.
    while (roots.busy.test_and_set(std::memory_order_acquire))
    {
    }
    roots.busy.clear(std::memory_order_release);
    SnapshotRegisteredRoots(roots);
    HeapRecord record;
    record.filter = state.filter;
    record.requester = pthread_self();
    record.roots = &roots;
    g_PendingHeapWalk.store(&record, std::memory_order_release);
    mono_gc_collect(0);
    g_PendingHeapWalk.store(nullptr, std::memory_order_release);
    if (!record.walked || record.failed)
        return;
    for (size_t at = 0; at + 2 <= record.used;)
    {
        auto* object = reinterpret_cast<MonoObject*>(record.words[at]);
        const size_t count = record.words[at + 1] & ~HeapRecord::kOfFilterClass;
        if (record.words[at + 1] & HeapRecord::kOfFilterClass)
            state.ofFilterClass.insert(object);
        std::vector<MonoObject*>& out = state.references[object];
        for (size_t i = 0; i < count; ++i)
        {
            if (record.words[at + 2 + i])
                out.push_back(reinterpret_cast<MonoObject*>(record.words[at + 2 + i]));
        }
        at += count + 2;
    }
    if (!roots.resolved || roots.failed || roots.used == 0)
        return;
    // A handle on an object of the filter class is how an engine object holds
    // its own wrapper: it keeps the wrapper as long as the engine keeps the
    // object, so it tells nothing of whether anything else uses it.
    // The object reported may have moved since, and the slot may hold another
    // by now: both count, as long as the walk saw them.
    for (size_t at = 0; at + RootRecord::kWordsPerRoot <= roots.used; at += RootRecord::kWordsPerRoot)
    {
        const uintptr_t slot = roots.words[at];
        const ptrdiff_t range = slot ? roots.RangeOf(slot) : -1;
        const bool handle = range >= 0 && roots.ofHandles[size_t(range)];
        for (size_t word = 1; word < RootRecord::kWordsPerRoot; ++word)
        {
            auto* object = reinterpret_cast<MonoObject*>(roots.words[at + word]);
            if (!object || !state.references.count(object))
                continue;
            if (handle && state.ofFilterClass.count(object))
                continue;
            state.roots.push_back(object);
        }
    }
    state.rootsKnown = true;
}

// Reports what the scan reaches from one object that it has not passed through yet.
void ScanFrom(ScanState& state, MonoObject* start)
{
    std::vector<MonoObject*> pending = {start};
    while (!pending.empty())
    {
        MonoObject* current = pending.back();
        pending.pop_back();
        if (!state.visited.insert(current).second)
            continue;
        Report(state, current);
        auto found = state.references.find(current);
        if (found != state.references.end())
            pending.insert(pending.end(), found->second.begin(), found->second.end());
    }
}

} // namespace

namespace MonoRuntime
{

// Start-up, threads and shutdown.

void SetRuntimeFolders(const char*, const char*)
{
    // Debian's own core library and machine configuration serve every project;
    // the folders of the data folder hold only the project's assemblies.
}

void SetAssemblySearchPath(const char* folders)
{
    S().searchPath = folders ? folders : "";
    mono_set_assemblies_path(S().searchPath.c_str());
}

void ConfigureStartupA(int32_t)
{
}

void ConfigureStartupB(int32_t)
{
}

int32_t GetStartupDefault(int32_t value)
{
    return value;
}

void ConfigureStartupC(int32_t, int32_t, int32_t)
{
}

void SetCommandLineArguments(int32_t count, char** arguments, int32_t)
{
    State& s = S();
    s.arguments.clear();
    for (int32_t i = 0; i < count; ++i)
        s.arguments.push_back(arguments[i] ? arguments[i] : "");
}

ScriptDomain* InitializeRuntime(const char* rootDomainName, const char* version)
{
    State& s = S();
    if (s.root)
        return As<ScriptDomain>(s.root);
    // Mono installs handlers for faults of its own; chained, the crash reporter
    // still sees the native ones.
    mono_set_signal_chaining(1);
    // This library is opened without global symbols, so Mono came in as its
    // private dependency; Mono's own native helper library (number formatting,
    // files, sockets of the core library) resolves Mono's functions from the
    // global scope, so Mono is made global before it can be asked to load it.
    Dl_info mono{};
    if (dladdr(reinterpret_cast<void*>(&mono_jit_init_version), &mono) && mono.dli_fname)
        dlopen(mono.dli_fname, RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD);
    // The engine's threads that attach (the loader, an audio filter's) wait
    // in waits of their own that Mono does not know of. Under Mono's default
    // hybrid policy a collection waits for every thread in the running state
    // to reach a safe point: the threads this library attaches are in the
    // safe state outside its entry points, but the player still stalls at a
    // scene switch's full collection under it. Suspending every attached
    // thread by signal wherever it is does not. A policy set in the
    // environment is kept (the thread-sanitizer tests of Mono set hybrid).
    setenv("MONO_THREADS_SUSPEND", "preemptive", 0);
    const char* policy = getenv("MONO_THREADS_SUSPEND");
    g_SafeBetweenCalls = policy && std::strcmp(policy, "preemptive") != 0;
    mono_config_parse(nullptr);
    // Before the runtime starts, so that the reachability scans know every
    // root range Mono registers.
    InstallProfiler();
    s.root = mono_jit_init_version(rootDomainName ? rootDomainName : "root", version);
    if (!s.root)
        return nullptr;
    t_Thread = mono_thread_current();
    std::vector<char*> texts;
    std::string program = "gannet";
    texts.push_back(program.data());
    for (std::string& argument : s.arguments)
        texts.push_back(argument.data());
    mono_runtime_set_main_args(int(texts.size()), texts.data());
    if (!s.fallbackRegistered)
    {
        mono_dl_fallback_register(FallbackLoad, FallbackSymbol, FallbackClose, nullptr);
        s.fallbackRegistered = true;
    }
    return As<ScriptDomain>(s.root);
}

void SetMainThread(ScriptThread* thread)
{
    if (thread)
        mono_thread_set_main(As<MonoThread>(thread));
}

void SetHostNamespace(const char* nameSpace)
{
    S().hostNamespace = nameSpace ? nameSpace : "";
}

void ConfigureStartupE(int32_t)
{
}

ScriptDomain* GetCurrentDomain()
{
    return As<ScriptDomain>(mono_domain_get());
}

ScriptDomain* GetRootDomain()
{
    return As<ScriptDomain>(mono_get_root_domain());
}

void CleanupDomain(ScriptDomain* domain)
{
    if (domain)
        mono_jit_cleanup(As<MonoDomain>(domain));
    S().root = nullptr;
}

void ShutdownStepOne()
{
}

void ShutdownStepTwo()
{
}

void ShutdownStepThree()
{
}

void ShutdownStepFour()
{
}

ScriptThread* GetCurrentThread()
{
    return As<ScriptThread>(t_Thread);
}

ScriptThread* AttachThread(ScriptDomain* domain)
{
    if (!t_Thread && S().root)
    {
        // A thread the runtime already runs (one of its own pools' calling
        // into the engine) goes back to managed code afterwards and keeps
        // its state.
        // (Mono leaves a detached thread's current domain set, so a thread
        // this library attached before counts as its own again.)
        const bool foreign = mono_domain_get() == nullptr || t_AttachedBefore;
        t_Thread = mono_thread_attach(domain ? As<MonoDomain>(domain) : mono_get_root_domain());
        t_AttachedHere = foreign && t_Thread != nullptr;
        t_AttachedBefore = t_AttachedBefore || t_AttachedHere;
    }
    return As<ScriptThread>(t_Thread);
}

void DetachThread(ScriptThread* thread)
{
    if (!thread || As<ScriptThread>(t_Thread) != thread)
        return;
    t_AttachedHere = false;
    mono_thread_detach(t_Thread);
    t_Thread = nullptr;
}

void PrepareReloadA(int32_t)
{
}

void PrepareReloadB(int32_t)
{
}

void PrepareReloadC(int32_t)
{
}

int32_t GetMaxGeneration()
{
    return mono_gc_max_generation();
}

void CollectGarbage(int32_t generation)
{
    mono_gc_collect(generation);
}

void RegisterNativeMethod(const char* methodName, const void* function)
{
    if (methodName && function)
        mono_add_internal_call(methodName, function);
}

// Called straight from managed code, without the wrapper's switch out of the
// managed state and back (the bulk of a tiny call's cost).
void RegisterLeafNativeMethod(const char* methodName, const void* function)
{
    if (methodName && function)
        mono_dangerous_add_raw_internal_call(methodName, function);
}

// Hooks.

void SetNativeLibraryHooks(ScriptOpenLibraryHook open, ScriptFindSymbolHook find, ScriptCloseLibraryHook close, void*)
{
    S().openLibrary = open;
    S().findSymbol = find;
    S().closeLibrary = close;
}

void SetFileNameRemapHook(ScriptFileNameRemapHook hook)
{
    S().remapFileName = hook;
}

void SetUserAssemblyPredicate(ScriptAssemblyPredicate predicate)
{
    S().userAssembly = predicate;
}

int32_t GetClassUserDataOffset()
{
    return int32_t(offsetof(ClassRecord, userData));
}

void SetClassUserData(ScriptClass* klass, void* data)
{
    if (klass)
        reinterpret_cast<ClassRecord*>(klass)->userData = data;
}

// Assemblies and images.

ScriptImage* OpenImageFromMemory(const void* data, uint32_t size, int32_t copy, int32_t* status, int32_t,
                                 const char* path)
{
    MonoImageOpenStatus opened = MONO_IMAGE_ERROR_ERRNO;
    MonoImage* image = data ? mono_image_open_from_data_with_name(static_cast<char*>(const_cast<void*>(data)), size,
                                                                   copy != 0, &opened, 0, path)
                            : nullptr;
    // Mono leaves the status alone on some successes.
    if (status)
        *status = image ? 0 : (opened == MONO_IMAGE_OK ? 1 : int32_t(opened));
    return As<ScriptImage>(image);
}

ScriptAssembly* LoadAssemblyFromImage(ScriptImage* image, const char* path, int32_t* status, int32_t)
{
    MonoImageOpenStatus loaded = MONO_IMAGE_ERROR_ERRNO;
    MonoAssembly* assembly = image ? mono_assembly_load_from_full(As<MonoImage>(image), path, &loaded, 0) : nullptr;
    if (status)
        *status = assembly ? 0 : (loaded == MONO_IMAGE_OK ? 1 : int32_t(loaded));
    // Our loading wrapper tells the engine which assemblies are the project's.
    State& s = S();
    if (assembly && s.userAssembly && path)
        s.userAssembly(path);
    return As<ScriptAssembly>(assembly);
}

void ReleaseImage(ScriptImage* image)
{
    if (image)
        mono_image_close(As<MonoImage>(image));
}

int32_t ParseAssemblyName(const char* name, ScriptAssemblyName* record)
{
    if (!name || !*name || !record)
        return 0;
    MonoAssemblyName* parsed = mono_assembly_name_new(name);
    std::memset(record->storage, 0, sizeof record->storage);
    std::memcpy(record->storage, &parsed, sizeof parsed);
    return parsed != nullptr;
}

ScriptAssembly* LoadAssemblyByName(ScriptAssemblyName* record)
{
    if (!record)
        return nullptr;
    MonoAssemblyName* parsed;
    std::memcpy(&parsed, record->storage, sizeof parsed);
    if (!parsed)
        return nullptr;
    MonoImageOpenStatus status = MONO_IMAGE_OK;
    MonoAssembly* assembly = mono_assembly_load(parsed, nullptr, &status);
    mono_assembly_name_free(parsed);
    mono_free(parsed);
    std::memset(record->storage, 0, sizeof record->storage);
    return As<ScriptAssembly>(assembly);
}

ScriptImage* GetAssemblyImage(ScriptAssembly* assembly)
{
    return assembly ? As<ScriptImage>(mono_assembly_get_image(As<MonoAssembly>(assembly))) : nullptr;
}

ScriptImage* GetCoreLibraryImage()
{
    return As<ScriptImage>(mono_get_corlib());
}

const char* GetImageName(ScriptImage* image)
{
    return image ? mono_image_get_name(As<MonoImage>(image)) : "";
}

// Classes, types and fields.

ScriptClass* FindClass(ScriptImage* image, const char* nameSpace, const char* name)
{
    if (!image || !name)
        return nullptr;
    return Wrap(mono_class_from_name(As<MonoImage>(image), nameSpace ? nameSpace : "", name));
}

ScriptClass* EnumerateNestedClasses(ScriptClass* klass, void** iterator)
{
    return klass ? Wrap(mono_class_get_nested_types(M(klass), iterator)) : nullptr;
}

ScriptClass* GetDeclaringClass(ScriptClass* klass)
{
    return klass ? Wrap(mono_class_get_nesting_type(M(klass))) : nullptr;
}

const char* GetClassName(ScriptClass* klass)
{
    return klass ? mono_class_get_name(M(klass)) : "";
}

const char* GetClassNamespace(ScriptClass* klass)
{
    return klass ? mono_class_get_namespace(M(klass)) : "";
}

ScriptImage* GetClassImage(ScriptClass* klass)
{
    return klass ? As<ScriptImage>(mono_class_get_image(M(klass))) : nullptr;
}

ScriptClass* GetParentClass(ScriptClass* klass)
{
    return klass ? Wrap(mono_class_get_parent(M(klass))) : nullptr;
}

int32_t ClassIsSubclassOf(ScriptClass* klass, ScriptClass* base, int32_t interfaces)
{
    return klass && base && mono_class_is_subclass_of(M(klass), M(base), interfaces != 0);
}

int32_t ClassIsValueType(ScriptClass* klass)
{
    return klass && mono_class_is_valuetype(M(klass));
}

int32_t ClassIsEnum(ScriptClass* klass)
{
    return klass && mono_class_is_enum(M(klass));
}

int32_t ClassIsInterface(ScriptClass* klass)
{
    return klass && (mono_class_get_flags(M(klass)) & 0x20) != 0;
}

int32_t ClassIsAbstract(ScriptClass* klass)
{
    return klass && (mono_class_get_flags(M(klass)) & 0x80) != 0;
}

int32_t ClassIsGenericInstance(ScriptClass* klass)
{
    return klass && mono_type_get_type(mono_class_get_type(M(klass))) == MONO_TYPE_GENERICINST;
}

// An open generic class: its name carries the parameter count ("List`1") and
// it is not an instance.
int32_t ClassIsGenericDefinition(ScriptClass* klass)
{
    return klass && std::strchr(mono_class_get_name(M(klass)), '`') && !ClassIsGenericInstance(klass);
}

uint32_t GetClassFlags(ScriptClass* klass)
{
    return klass ? mono_class_get_flags(M(klass)) : 0;
}

ScriptType* GetEnumBaseType(ScriptClass* klass)
{
    return klass ? As<ScriptType>(mono_class_enum_basetype(M(klass))) : nullptr;
}

ScriptType* GetClassType(ScriptClass* klass)
{
    return klass ? As<ScriptType>(mono_class_get_type(M(klass))) : nullptr;
}

ScriptClass* ClassOfType(ScriptType* type)
{
    return type ? Wrap(mono_class_from_mono_type(As<MonoType>(type))) : nullptr;
}

ScriptClass* ClassOfNamedType(ScriptType* type)
{
    return type ? Wrap(mono_type_get_class(As<MonoType>(type))) : nullptr;
}

int32_t GetTypeKind(ScriptType* type)
{
    return type ? mono_type_get_type(As<MonoType>(type)) : 0;
}

char* GetTypeName(ScriptType* type)
{
    return type ? mono_type_get_name(As<MonoType>(type)) : nullptr;
}

ScriptObject* GetTypeObject(ScriptDomain* domain, ScriptType* type)
{
    return type ? As<ScriptObject>(mono_type_get_object(As<MonoDomain>(domain), As<MonoType>(type))) : nullptr;
}

uintptr_t GetClassRuntimeInfo(ScriptClass* klass)
{
    return klass ? reinterpret_cast<uintptr_t>(mono_class_vtable(mono_domain_get(), M(klass))) : 0;
}

ScriptField* EnumerateFields(ScriptClass* klass, void** iterator)
{
    return klass ? As<ScriptField>(mono_class_get_fields(M(klass), iterator)) : nullptr;
}

ScriptField* FindField(ScriptClass* klass, const char* name)
{
    return klass && name ? As<ScriptField>(mono_class_get_field_from_name(M(klass), name)) : nullptr;
}

const char* GetFieldName(ScriptField* field)
{
    return mono_field_get_name(As<MonoClassField>(field));
}

ScriptClass* GetFieldParent(ScriptField* field)
{
    return Wrap(mono_field_get_parent(As<MonoClassField>(field)));
}

ScriptType* GetFieldType(ScriptField* field)
{
    return As<ScriptType>(mono_field_get_type(As<MonoClassField>(field)));
}

uint32_t GetFieldFlags(ScriptField* field)
{
    return mono_field_get_flags(As<MonoClassField>(field));
}

uint32_t GetFieldOffset(ScriptField* field)
{
    return mono_field_get_offset(As<MonoClassField>(field));
}

// Methods and signatures.

ScriptMethod* EnumerateMethods(ScriptClass* klass, void** iterator)
{
    return klass ? As<ScriptMethod>(mono_class_get_methods(M(klass), iterator)) : nullptr;
}

const char* GetMethodName(ScriptMethod* method)
{
    return method ? mono_method_get_name(As<MonoMethod>(method)) : "";
}

char* GetMethodFullName(ScriptMethod* method, int32_t withSignature)
{
    return method ? mono_method_full_name(As<MonoMethod>(method), withSignature != 0) : nullptr;
}

ScriptClass* GetMethodClass(ScriptMethod* method)
{
    return method ? Wrap(mono_method_get_class(As<MonoMethod>(method))) : nullptr;
}

// The names of the type parameters a method declares itself, in order, read
// from the metadata's generic-parameter table, whose rows name their owner (a
// type or method definition). Empty for a method without any, and for one
// that is not a definition of its image.
std::vector<std::string> OwnTypeParameterNames(MonoMethod* method)
{
    std::vector<std::string> names;
    const uint32_t token = mono_method_get_token(method);
    MonoClass* klass = mono_method_get_class(method);
    MonoImage* image = klass ? mono_class_get_image(klass) : nullptr;
    if (!image || (token & 0xFF000000u) != MONO_TOKEN_METHOD_DEF)
        return names;
    const MonoTableInfo* table = mono_image_get_table_info(image, MONO_TABLE_GENERICPARAM);
    const int rows = table ? mono_table_info_get_rows(table) : 0;
    const uint32_t owner = ((token & 0x00FFFFFFu) << MONO_TYPEORMETHOD_BITS) | MONO_TYPEORMETHOD_METHOD;
    std::vector<std::pair<uint32_t, std::string>> found;
    for (int row = 0; row < rows; ++row)
    {
        if (mono_metadata_decode_row_col(table, row, MONO_GENERICPARAM_OWNER) != owner)
            continue;
        const char* name = mono_metadata_string_heap(image, mono_metadata_decode_row_col(table, row, MONO_GENERICPARAM_NAME));
        found.emplace_back(mono_metadata_decode_row_col(table, row, MONO_GENERICPARAM_NUMBER), name ? name : "");
    }
    std::sort(found.begin(), found.end());
    for (auto& entry : found)
        names.push_back(std::move(entry.second));
    return names;
}

int32_t MethodIsGeneric(ScriptMethod* method)
{
    return method && !OwnTypeParameterNames(As<MonoMethod>(method)).empty() ? 1 : 0;
}

// A generic method bound to type arguments: its full name carries the
// arguments where the definition's carries its parameters' own names.
int32_t MethodIsGenericInstance(ScriptMethod* method)
{
    if (!method)
        return 0;
    MonoMethod* mono = As<MonoMethod>(method);
    const std::vector<std::string> parameters = OwnTypeParameterNames(mono);
    if (parameters.empty())
        return 0;
    std::string definition = "<";
    for (size_t i = 0; i < parameters.size(); ++i)
        definition += (i ? ", " : "") + parameters[i];
    definition += ">";
    char* full = mono_method_full_name(mono, 0);
    const std::string name = full ? full : "";
    mono_free(full);
    const size_t open = name.find('<', name.rfind(':') == std::string::npos ? 0 : name.rfind(':'));
    return open != std::string::npos && name.compare(open, std::string::npos, definition) != 0 ? 1 : 0;
}

ScriptSignature* GetMethodSignature(ScriptMethod* method)
{
    if (!method)
        return nullptr;
    MonoMethodSignature* signature = mono_method_signature(As<MonoMethod>(method));
    if (!signature)
    {
        delete t_PendingLoadError;
        t_PendingLoadError = new LoadError;
        char* name = mono_method_full_name(As<MonoMethod>(method), 0);
        t_PendingLoadError->message = std::string("The signature of ") + (name ? name : "a method") +
                                      " could not be loaded.";
        mono_free(name);
    }
    return As<ScriptSignature>(signature);
}

ScriptLoadError* TakeLoaderError()
{
    LoadError* error = t_PendingLoadError;
    t_PendingLoadError = nullptr;
    return As<ScriptLoadError>(error);
}

ScriptObject* ExceptionFromLoaderError(ScriptLoadError* error)
{
    LoadError* taken = As<LoadError>(error);
    MonoException* exception = mono_exception_from_name_msg(
        mono_get_corlib(), "System", "TypeLoadException", taken ? taken->message.c_str() : "A type did not load.");
    delete taken;
    return As<ScriptObject>(exception);
}

uint32_t GetParameterCount(ScriptSignature* signature)
{
    return signature ? mono_signature_get_param_count(As<MonoMethodSignature>(signature)) : 0;
}

ScriptType* NextParameterType(ScriptSignature* signature, void** iterator)
{
    return signature ? As<ScriptType>(mono_signature_get_params(As<MonoMethodSignature>(signature), iterator))
                     : nullptr;
}

ScriptType* GetReturnType(ScriptSignature* signature)
{
    return signature ? As<ScriptType>(mono_signature_get_return_type(As<MonoMethodSignature>(signature))) : nullptr;
}

int32_t SignatureHasThis(ScriptSignature* signature)
{
    return signature && mono_signature_is_instance(As<MonoMethodSignature>(signature));
}

ScriptMethod* GetVirtualMethod(ScriptObject* object, ScriptMethod* method)
{
    return object && method
               ? As<ScriptMethod>(mono_object_get_virtual_method(As<MonoObject>(object), As<MonoMethod>(method)))
               : nullptr;
}

ScriptObject* InvokeMethod(ScriptMethod* method, ScriptObject* target, void** arguments, ScriptObject** exception)
{
    if (exception)
        *exception = nullptr;
    return As<ScriptObject>(mono_runtime_invoke(As<MonoMethod>(method), As<MonoObject>(target), arguments,
                                                reinterpret_cast<MonoObject**>(exception)));
}

ScriptObject* InvokeDelegate(ScriptObject* callable, void* argument, void*, ScriptObject** exception)
{
    if (exception)
        *exception = nullptr;
    void* arguments[] = {argument};
    return As<ScriptObject>(mono_runtime_delegate_invoke(As<MonoObject>(callable), argument ? arguments : nullptr,
                                                         reinterpret_cast<MonoObject**>(exception)));
}

// Objects, strings and arrays.

ScriptObject* NewObject(ScriptDomain* domain, ScriptClass* klass)
{
    return klass ? As<ScriptObject>(mono_object_new(As<MonoDomain>(domain), M(klass))) : nullptr;
}

ScriptClass* GetObjectClass(ScriptObject* object)
{
    return object ? Wrap(mono_object_get_class(As<MonoObject>(object))) : nullptr;
}

ScriptObject* NewStringFromUtf8(const char* text)
{
    if (!text || !ValidUtf8(reinterpret_cast<const unsigned char*>(text), std::strlen(text)))
        return nullptr;
    return As<ScriptObject>(mono_string_new(mono_domain_get(), text));
}

ScriptObject* NewStringFromUtf8WithLength(ScriptDomain* domain, const char* bytes, uint32_t byteCount)
{
    if ((!bytes && byteCount) || !ValidUtf8(reinterpret_cast<const unsigned char*>(bytes), byteCount))
        return nullptr;
    return As<ScriptObject>(mono_string_new_len(domain ? As<MonoDomain>(domain) : mono_domain_get(),
                                                bytes ? bytes : "", byteCount));
}

ScriptObject* NewStringFromUtf16z(const uint16_t* text)
{
    return text ? As<ScriptObject>(mono_string_from_utf16(const_cast<mono_unichar2*>(text))) : nullptr;
}

char* StringToUtf8(ScriptObject* string)
{
    return string ? mono_string_to_utf8(As<MonoString>(string)) : nullptr;
}

ScriptObject* NewArray(ScriptDomain* domain, ScriptClass* elementClass, uintptr_t length)
{
    return As<ScriptObject>(mono_array_new(As<MonoDomain>(domain), M(elementClass), length));
}

ScriptObject* NewArrayWithBounds(ScriptDomain* domain, ScriptClass* arrayClass, uintptr_t* lengths,
                                 intptr_t* lowerBounds)
{
    return As<ScriptObject>(mono_array_new_full(As<MonoDomain>(domain), M(arrayClass), lengths, lowerBounds));
}

ScriptClass* GetArrayClass(ScriptClass* elementClass, uint32_t rank)
{
    return elementClass ? Wrap(mono_array_class_get(M(elementClass), rank)) : nullptr;
}

ScriptClass* GetElementClass(ScriptClass* arrayClass)
{
    return arrayClass ? Wrap(mono_class_get_element_class(M(arrayClass))) : nullptr;
}

int32_t GetElementSizeOfClass(ScriptClass* klass)
{
    return klass ? mono_class_array_element_size(M(klass)) : 0;
}

int32_t GetArrayElementSize(ScriptClass* arrayClass)
{
    return arrayClass ? mono_array_element_size(M(arrayClass)) : 0;
}

char* GetArrayElementAddress(ScriptObject* array, int32_t elementSize, uintptr_t index)
{
    return mono_array_addr_with_size(As<MonoArray>(array), elementSize, index);
}

void StoreReference(ScriptObject** slot, ScriptObject* value)
{
    if (slot)
        mono_gc_wbarrier_generic_store(slot, As<MonoObject>(value));
}

void FreeRuntimeMemory(void* block)
{
    if (!block)
        return;
    {
        State& s = S();
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.ownBlocks.erase(block))
        {
            std::free(block);
            return;
        }
    }
    mono_free(block);
}

// Exceptions.

ScriptObject* NewExceptionByName(ScriptImage* image, const char* nameSpace, const char* name, const char* message)
{
    if (!image || !name)
        return nullptr;
    return As<ScriptObject>(
        mono_exception_from_name_msg(As<MonoImage>(image), nameSpace ? nameSpace : "", name, message ? message : ""));
}

ScriptObject* NewNullArgumentException(const char* argumentName)
{
    return As<ScriptObject>(mono_get_exception_argument_null(argumentName));
}

void RaiseException(ScriptObject* exception)
{
    mono_raise_exception(As<MonoException>(exception));
}

// Handles, attributes, debugging information and reachability.

// Strong handles pin their objects: native code may keep their addresses.
ScriptHandle NewStrongHandle(ScriptObject* object, int32_t)
{
    return object ? ScriptHandle(mono_gchandle_new(As<MonoObject>(object), 1)) : kNullScriptHandle;
}

ScriptHandle NewWeakHandle(ScriptObject* object, int32_t trackResurrection)
{
    return object ? ScriptHandle(mono_gchandle_new_weakref(As<MonoObject>(object), trackResurrection != 0))
                  : kNullScriptHandle;
}

ScriptObject* GetHandleTarget(ScriptHandle handle)
{
    return handle == kNullScriptHandle ? nullptr : As<ScriptObject>(mono_gchandle_get_target(uint32_t(handle)));
}

void FreeHandle(ScriptHandle handle)
{
    if (handle != kNullScriptHandle)
        mono_gchandle_free(uint32_t(handle));
}

ScriptAttributes* GetClassAttributes(ScriptClass* klass)
{
    return klass ? As<ScriptAttributes>(mono_custom_attrs_from_class(M(klass))) : nullptr;
}

ScriptAttributes* GetMethodAttributes(ScriptMethod* method)
{
    return method ? As<ScriptAttributes>(mono_custom_attrs_from_method(As<MonoMethod>(method))) : nullptr;
}

ScriptAttributes* GetFieldAttributes(ScriptClass* klass, ScriptField* field)
{
    return klass && field ? As<ScriptAttributes>(mono_custom_attrs_from_field(M(klass), As<MonoClassField>(field)))
                          : nullptr;
}

int32_t HasAttribute(ScriptAttributes* attributes, ScriptClass* attributeClass)
{
    return attributes && attributeClass &&
           mono_custom_attrs_has_attr(As<MonoCustomAttrInfo>(attributes), M(attributeClass));
}

void FreeAttributes(ScriptAttributes* attributes)
{
    if (attributes)
        mono_custom_attrs_free(As<MonoCustomAttrInfo>(attributes));
}

ScriptCodeRecord* FindMethodByCodeAddress(ScriptDomain* domain, const void* address)
{
    MonoJitInfo* info = mono_jit_info_table_find(domain ? As<MonoDomain>(domain) : mono_domain_get(),
                                                 const_cast<void*>(address));
    if (!info)
        return nullptr;
    t_CodeRecord.method = As<ScriptMethod>(mono_jit_info_get_method(info));
    t_CodeRecord.word = nullptr;
    t_CodeRecord.codeStart = mono_jit_info_get_code_start(info);
    return &t_CodeRecord;
}

ScriptSourceLocation* GetSourceLocation(ScriptMethod* method, uint32_t codeOffset, ScriptDomain* domain)
{
    MonoDebugSourceLocation* found = method ? mono_debug_lookup_source_location(
                                                  As<MonoMethod>(method), codeOffset, As<MonoDomain>(domain))
                                            : nullptr;
    if (!found)
        return nullptr;
    const char* file = found->source_file ? found->source_file : "";
    const size_t length = std::strlen(file) + 1;
    auto* record = static_cast<ScriptSourceLocation*>(OwnBlock(sizeof(ScriptSourceLocation) + length));
    if (record)
    {
        char* text = reinterpret_cast<char*>(record + 1);
        std::memcpy(text, file, length);
        record->sourceFile = text;
        record->line = int32_t(found->row);
    }
    mono_debug_free_source_location(found);
    return record;
}

uintptr_t GetCommonRuntimeValue()
{
    return reinterpret_cast<uintptr_t>(mono_get_root_domain());
}

ScriptScanState* BeginReachabilityScan(ScriptClass* filterClass, int32_t capacity, ScriptScanCallback callback,
                                       void* userData)
{
    auto* state = new ScanState;
    state->filter = M(filterClass);
    state->capacity = capacity;
    state->callback = callback;
    state->userData = userData;
    // The walk is made at once, before the caller goes on to look at the
    // objects it will match: what the caller's frames still hold when the
    // collection runs counts as a root of the stack.
    WalkHeap(*state);
    return As<ScriptScanState>(state);
}

void ScanFromRoots(ScriptScanState* scan)
{
    if (!scan)
        return;
    ScanState& state = *As<ScanState>(scan);
    WalkHeap(state);
    if (state.rootsKnown)
    {
        for (MonoObject* root : state.roots)
            ScanFrom(state, root);
    }
    else
    {
        // Without the roots every object of the filter class that survived
        // the collection counts as reached, so that none is lost.
        for (const auto& entry : state.references)
            Report(state, entry.first);
    }
    Flush(state);
}

void ScanFromObject(ScriptObject* object, ScriptScanState* scan)
{
    if (!scan || !object)
        return;
    ScanState& state = *As<ScanState>(scan);
    WalkHeap(state);
    ScanFrom(state, As<MonoObject>(object));
    Flush(state);
}

void EndReachabilityScan(ScriptScanState* scan)
{
    delete As<ScanState>(scan);
}

} // namespace MonoRuntime

// Only the thread-sanitizer build runs Mono under the hybrid policy (its
// tests set it). Elsewhere the entries carry no scope object: Mono unwinds a
// raised managed exception through them without running destructors, which
// under the address sanitizer leaves the object's poisoned stack behind.
#if defined(__SANITIZE_THREAD__)
#define ENTRY_SCOPE EntryScope scope;
#else
#define ENTRY_SCOPE
#endif

#define SCRIPT_RUNTIME_ENTRY(result, name, parameters, arguments)                                                   \
    MONO_RUNTIME_EXPORT result SCRIPT_RUNTIME_EXPORT_NAME(name) parameters                                          \
    {                                                                                                               \
        ENTRY_SCOPE                                                                                                 \
        return MonoRuntime::name arguments;                                                                         \
    }
#include "core/script/ScriptRuntimeRoster.h"
#undef SCRIPT_RUNTIME_ENTRY
