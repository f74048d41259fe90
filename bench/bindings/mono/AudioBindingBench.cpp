// A script's round trip through the audio bindings over the runtime library
// on Mono: a managed loop that sets an emitter's volume and reads it back,
// against the same loop making two empty internal calls instead (the bare
// cost of crossing into native code and back).

#include "audio/components/SoundEmitter.h"
#include "bindings/SoundEmitterBindings.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptNativeMethods.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "scene/script/ScriptWrappers.h"
#include "bindings/ScriptBindingSupport.h"

#include "support/MonoBenchRuntime.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace
{

// Times a managed loop over a wrapped native SoundEmitter and a second loop over an empty native
// method, so the bindings' own work can be told from the cost of the crossing. Started() loads the
// assemblies, brings up the object system, registers both sets of native methods and wraps one
// emitter. The benchmarks share that record and skip with an error when ready is false.
constexpr int32_t kRoundTripsPerLoop = 1000000;

void EmptyInternalCall() {}

struct Runtime
{
    bool ready = false;
    ScriptMethod* volumeLoop = nullptr;
    ScriptMethod* emptyLoop = nullptr;
    ScriptObject* wrapper = nullptr;
};

Runtime& Started()
{
    namespace fs = std::filesystem;
    return StartedBenchRecord<Runtime>(
        "gannet-bench-audio-bindings", GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
        {GANNET_ENGINE_ASSEMBLY, GANNET_AUDIO_BENCH_ASSEMBLY}, [](Runtime& runtime, const fs::path& scripts) {
            ScriptImage* engine = LoadBenchAssembly(scripts / fs::path(GANNET_ENGINE_ASSEMBLY).filename());
            // The loops assembly is loaded only once the engine assembly is in; if either fails,
            // the class lookups below give null and the set-up stops before the object system is
            // touched.
            ScriptImage* loops =
                engine ? LoadBenchAssembly(scripts / fs::path(GANNET_AUDIO_BENCH_ASSEMBLY).filename()) : nullptr;
            const ScriptRuntimeApi& api = GetScriptRuntimeApi();
            ScriptClass* cases = loops ? api.FindClass(loops, "GannetBench", "SoundEmitterLoops") : nullptr;
            ScriptClass* emitterClass = engine ? api.FindClass(engine, kEngineScriptNamespace, "SoundEmitter") : nullptr;
            if (!cases || !emitterClass)
                return;
            runtime.volumeLoop = FindScriptMethod(cases, "LoopVolume", 2).method;
            runtime.emptyLoop = FindScriptMethod(cases, "LoopEmpty", 2).method;
            // The types must be registered and their id tables built before the emitter is created
            // from its type info further down.
            InitObjectSystem();
            RegisterAllTypes();
            GetTypeRegistry()->BuildIdTables();
            RegisterScriptBindingTable(kSoundEmitterBindings);
            // The name spells the managed method in full, namespace, class and method, and must
            // match the declaration in the loops assembly.
            RegisterNativeMethod("GannetBench.SoundEmitterLoops::Empty", ScriptNativeMethod<&EmptyInternalCall>());
            auto* emitter = static_cast<SoundEmitter*>(
                CreateObjectOfType(SoundEmitter::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
            if (emitter)
                emitter->Reset();
            runtime.wrapper = emitter ? NewScriptWrapper(emitterClass, emitter) : nullptr;
            // A failed creation leaves the wrapper null, which keeps ready false.
            runtime.ready = runtime.volumeLoop && runtime.emptyLoop && runtime.wrapper;
        });
}

float RunLoop(ScriptMethod* method, void* first)
{
    int32_t count = kRoundTripsPerLoop;
    void* arguments[] = {first, &count};
    return InvokeBenchLoop<float>(method, arguments);
}

void BM_EmitterVolumeRoundTrip(benchmark::State& state)
{
    Runtime& runtime = Started();
    if (!runtime.ready)
        return state.SkipWithError("the script runtime did not start");
    // A million round trips must return 0.5 * 1000000 = 500000. Multiples of 0.5 up to that size
    // are exact in a float, so comparing with != is sound. The pass also warms the loop up before
    // timing.
    if (RunLoop(runtime.volumeLoop, runtime.wrapper) != 0.5f * kRoundTripsPerLoop)
        return state.SkipWithError("the volume did not read back as it was set");
    for (auto _ : state)
        benchmark::DoNotOptimize(RunLoop(runtime.volumeLoop, runtime.wrapper));
    state.SetItemsProcessed(state.iterations() * kRoundTripsPerLoop);
}
BENCHMARK(BM_EmitterVolumeRoundTrip)->Unit(benchmark::kMillisecond);

void BM_PeerTwoEmptyInternalCalls(benchmark::State& state)
{
    Runtime& runtime = Started();
    if (!runtime.ready)
        return state.SkipWithError("the script runtime did not start");
    for (auto _ : state)
        benchmark::DoNotOptimize(RunLoop(runtime.emptyLoop, nullptr));
    // An item is one pass of the loop, that is two crossings, so the figure lines up with the set
    // and get of the volume benchmark.
    state.SetItemsProcessed(state.iterations() * kRoundTripsPerLoop);
}
BENCHMARK(BM_PeerTwoEmptyInternalCalls)->Unit(benchmark::kMillisecond);

} // namespace
