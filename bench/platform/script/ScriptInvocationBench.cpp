// The per-frame call into a script and the wrapper look-up of a bound native
// object, over the runtime library on Mono.
//
// ScriptCallContext::Invoke of a parameterless instance method against the
// runtime's own invoke called bare and against Mono's unmanaged thunk of the
// same method; GetOrCreateScriptObject of an object with a cached wrapper
// against a std::unordered_map from object to handle plus the runtime's
// handle-target call.

#include "app/ShellServices.h"
#include "core/containers/StringArray.h"
#include "registration/RegisterAllTypes.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptHandles.h"
#include "core/script/ScriptRuntimeApi.h"
#include "object/managed/ScriptRuntimeLoader.h"
#include "script/manager/ScriptObjectWrappers.h"
#include "object/types/TypeRegistry.h"

#include "support/MonoBenchRuntime.h"

#include <benchmark/benchmark.h>
#include <mono/jit/jit.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/object.h>

#include <cstdlib>
#include <filesystem>
#include <unordered_map>

namespace fs = std::filesystem;

namespace
{

// A minimal native class that gives the wrapper look-up an object to work on. Started registers it
// under id 3999 before the id tables are built, and CreateObjectOfType makes the instance later.
class BenchObject : public SceneObject
{
    GANNET_CLASS(BenchObject, SceneObject)
public:
    using SceneObject::SceneObject;
};

// What the benchmarks share after one start. The pointers are meant for use only when ready is
// true, which requires the method, its target object and the holder class to have been found.
struct Runtime
{
    bool ready = false;
    ScriptMethod* tick = nullptr;
    ScriptObject* ticker = nullptr;
    ScriptClass* holder = nullptr;
};

// Starts the script runtime on the first call and hands out the same result afterwards. An early
// return leaves ready false, and each benchmark checks that and skips itself with an error.
Runtime& Started()
{
    static Runtime runtime;
    static bool tried = false;
    if (tried)
        return runtime;
    // Set before the work begins, so a failed start is not attempted again by the next benchmark.
    tried = true;
    const fs::path scripts = StartBenchScriptRuntime("gannet-bench-script", GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                                     {GANNET_MONO_TEST_ASSEMBLY, GANNET_ENGINE_ASSEMBLY});
    if (scripts.empty())
        return runtime;
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    MonoAssembly* tests = mono_domain_assembly_open(mono_domain_get(), (scripts / "MonoRuntimeTests.dll").c_str());
    MonoAssembly* engine = mono_domain_assembly_open(mono_domain_get(), (scripts / "GannetEngine.dll").c_str());
    if (!tests || !engine)
        return runtime;
    ScriptImage* testImage = reinterpret_cast<ScriptImage*>(mono_assembly_get_image(tests));
    ScriptClass* ticker = api.FindClass(testImage, "GannetTests", "Ticker");
    runtime.holder = api.FindClass(testImage, "GannetTests", "Holder");
    // The iterator starts at null and carries the position between calls; a null method ends the
    // loop. There is no break, so if several methods were named Tick, the last would be used.
    void* iterator = nullptr;
    while (ScriptMethod* method = api.EnumerateMethods(ticker, &iterator))
    {
        if (std::string(api.GetMethodName(method)) == "Tick")
            runtime.tick = method;
    }
    runtime.ticker = api.NewObject(api.GetCurrentDomain(), ticker);
    // A raw pointer in native static storage does not keep a managed object alive, so a strong
    // handle does. Its value is not kept, and the object stays for the rest of the process.
    api.NewStrongHandle(runtime.ticker, 1);
    runtime.ready = runtime.tick && runtime.ticker && runtime.holder;

    // The order matters: the object system comes up first, the classes are registered next, and
    // only then are the id tables built from them.
    InitObjectSystem();
    RegisterAllTypes();
    RegisterClass<BenchObject>({3999, "BenchObject"});
    GetTypeRegistry()->BuildIdTables();
    InstallScriptObjectWrappers(true);
    return runtime;
}

void BM_ScriptCallContextInvoke(benchmark::State& state)
{
    Runtime& runtime = Started();
    if (!runtime.ready)
        return state.SkipWithError("the script runtime did not start");
    const ScriptMethodRef method{runtime.tick, true};
    for (auto _ : state)
    {
        // The context is built anew for each call, so its construction and destruction are timed
        // together with the invoke.
        ScriptCallContext call = ScriptCallContext::ScriptCallContextOnTarget(runtime.ticker, method);
        benchmark::DoNotOptimize(call.Invoke());
    }
}
BENCHMARK(BM_ScriptCallContextInvoke);

void BM_PeerBareRuntimeInvoke(benchmark::State& state)
{
    Runtime& runtime = Started();
    if (!runtime.ready)
        return state.SkipWithError("the script runtime did not start");
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    for (auto _ : state)
    {
        // Cleared for each call. The null argument list fits because Tick has no parameters.
        ScriptObject* exception = nullptr;
        benchmark::DoNotOptimize(api.InvokeMethod(runtime.tick, runtime.ticker, nullptr, &exception));
    }
}
BENCHMARK(BM_PeerBareRuntimeInvoke);

void BM_PeerUnmanagedThunk(benchmark::State& state)
{
    Runtime& runtime = Started();
    if (!runtime.ready)
        return state.SkipWithError("the script runtime did not start");
    using Thunk = void (*)(MonoObject*, MonoException**);
    // Fetched once, outside the timing. For an instance method the thunk takes the target first
    // and the address of an exception pointer last. The casts treat the runtime API's method and
    // object pointers as Mono's own.
    Thunk thunk = reinterpret_cast<Thunk>(mono_method_get_unmanaged_thunk(reinterpret_cast<MonoMethod*>(runtime.tick)));
    for (auto _ : state)
    {
        MonoException* exception = nullptr;
        thunk(reinterpret_cast<MonoObject*>(runtime.ticker), &exception);
        benchmark::DoNotOptimize(exception);
    }
}
BENCHMARK(BM_PeerUnmanagedThunk);

void BM_GetOrCreateScriptObjectCached(benchmark::State& state)
{
    Runtime& runtime = Started();
    if (!runtime.ready)
        return state.SkipWithError("the script runtime did not start");
    // The library may run this function several times while it settles on an iteration count. The
    // static keeps one object for all those runs.
    static BenchObject* object = nullptr;
    if (!object)
    {
        object = static_cast<BenchObject*>(
            CreateObjectOfType(BenchObject::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        // Giving the object its wrapper beforehand means that the timed call finds one and does
        // not have to create it.
        object->SetScriptObject(GetScriptRuntimeApi().NewObject(GetScriptRuntimeApi().GetCurrentDomain(),
                                                                runtime.holder));
    }
    for (auto _ : state)
    {
        // Makes the compiler assume that the pointer may have changed, so it cannot move the
        // look-up out of the loop.
        benchmark::DoNotOptimize(object);
        benchmark::DoNotOptimize(GetOrCreateScriptObject(object));
    }
}
BENCHMARK(BM_GetOrCreateScriptObjectCached);

void BM_PeerUnorderedMapAndHandleTarget(benchmark::State& state)
{
    Runtime& runtime = Started();
    if (!runtime.ready)
        return state.SkipWithError("the script runtime did not start");
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    // As many entries as a small scene has objects with wrappers.
    std::unordered_map<const void*, ScriptHandle> handles;
    static int keys[1024];
    for (int& key : keys)
        handles[&key] = api.NewStrongHandle(api.NewObject(api.GetCurrentDomain(), runtime.holder), 1);
    // The key is in the map, so each look-up is a hit on the same entry.
    const void* wanted = &keys[517];
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(wanted);
        const auto found = handles.find(wanted);
        benchmark::DoNotOptimize(found != handles.end() ? api.GetHandleTarget(found->second) : nullptr);
    }
    // Each run of this function makes 1,024 new strong handles. Without this loop they would pile
    // up and keep their objects alive.
    for (auto& entry : handles)
        api.FreeHandle(entry.second);
}
BENCHMARK(BM_PeerUnorderedMapAndHandleTarget);

} // namespace
