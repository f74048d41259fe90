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

namespace
{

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
    static Runtime runtime;
    static bool tried = false;
    if (tried)
        return runtime;
    tried = true;
    ScriptImage* loops = StartBenchScripts("gannet-bench-audio-bindings", GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                           GANNET_ENGINE_ASSEMBLY, GANNET_AUDIO_BENCH_ASSEMBLY);
    if (!loops)
        return runtime;
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    ScriptClass* cases = api.FindClass(loops, "GannetBench", "SoundEmitterLoops");
    ScriptClass* emitterClass = api.FindClass(loops, kEngineScriptNamespace, "SoundEmitter");
    runtime.volumeLoop = cases ? FindScriptMethod(cases, "LoopVolume", 2).method : nullptr;
    runtime.emptyLoop = cases ? FindScriptMethod(cases, "LoopEmpty", 2).method : nullptr;

    InitObjectSystem();
    RegisterAllTypes();
    GetTypeRegistry()->BuildIdTables();
    RegisterScriptBindingTable(kSoundEmitterBindings);
    RegisterNativeMethod("GannetBench.SoundEmitterLoops::Empty", ScriptNativeMethod<&EmptyInternalCall>());
    auto* emitter = static_cast<SoundEmitter*>(
        CreateObjectOfType(SoundEmitter::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    if (emitter)
        emitter->Reset();
    runtime.wrapper = emitterClass && emitter ? NewScriptWrapper(emitterClass, emitter) : nullptr;
    runtime.ready = runtime.volumeLoop && runtime.emptyLoop && runtime.wrapper;
    return runtime;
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
    state.SetItemsProcessed(state.iterations() * kRoundTripsPerLoop);
}
BENCHMARK(BM_PeerTwoEmptyInternalCalls)->Unit(benchmark::kMillisecond);

} // namespace
