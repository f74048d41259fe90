// The hot path between scripts and the engine, over the runtime library on
// Mono: a managed loop of a million reads of a native object's position
// through the fixture family's binding (registered by name, receiver checked,
// the structure written through its out address), against the same native
// read reached through Mono's platform-invoke marshalling from the same loop.

#include "FixtureBindings.h"

#include "app/ShellServices.h"
#include "core/containers/StringArray.h"
#include "registration/RegisterAllTypes.h"
#include "object/managed/ScriptMemberLookup.h"
#include "core/script/ScriptRuntimeApi.h"
#include "object/managed/ScriptRuntimeLoader.h"
#include "scene/script/ScriptWrappers.h"
#include "object/types/TypeRegistry.h"

#include "support/MonoBenchRuntime.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unistd.h>

// The platform-invoke peer: found by Mono among the program's exports.
extern "C" __attribute__((visibility("default"))) void GannetFixtureReadPosition(FixtureNode* native, Vector3* out)
{
    *out = native->position;
}

namespace
{

constexpr int32_t kCallsPerLoop = 1000000;

struct Runtime
{
    bool ready = false;
    ScriptMethod* internalLoop = nullptr;
    ScriptMethod* invokeLoop = nullptr;
    ScriptObject* wrapper = nullptr;
    FixtureNode* node = nullptr;
};

Runtime& Started()
{
    static Runtime runtime;
    static bool tried = false;
    if (tried)
        return runtime;
    tried = true;
    ScriptImage* tests = StartBenchScripts("gannet-bench-bindings", GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                           GANNET_ENGINE_ASSEMBLY, GANNET_BINDING_TEST_ASSEMBLY);
    if (!tests)
        return runtime;
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    ScriptClass* cases = api.FindClass(tests, "GannetTests", "BindingCases");
    ScriptClass* fixture = api.FindClass(tests, kEngineScriptNamespace, kFixtureNodeClassName);
    runtime.internalLoop = FindScriptMethod(cases, "LoopInternalCall", 2).method;
    runtime.invokeLoop = FindScriptMethod(cases, "LoopPlatformInvoke", 2).method;

    InitObjectSystem();
    RegisterAllTypes();
    RegisterFixtureNodeClass();
    GetTypeRegistry()->BuildIdTables();
    RegisterFixtureBindings();
    runtime.node = static_cast<FixtureNode*>(
        CreateObjectOfType(FixtureNode::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    runtime.node->position = {1, 2, 3};
    runtime.wrapper = fixture && runtime.node ? NewScriptWrapper(fixture, runtime.node) : nullptr;
    runtime.ready = runtime.internalLoop && runtime.invokeLoop && runtime.wrapper;
    return runtime;
}

float RunLoop(ScriptMethod* method, void* first)
{
    int32_t count = kCallsPerLoop;
    void* arguments[] = {first, &count};
    return InvokeBenchLoop<float>(method, arguments);
}

void BM_BindingCallLoop(benchmark::State& state)
{
    Runtime& runtime = Started();
    if (!runtime.ready)
        return state.SkipWithError("the script runtime did not start");
    for (auto _ : state)
        benchmark::DoNotOptimize(RunLoop(runtime.internalLoop, runtime.wrapper));
    state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}
BENCHMARK(BM_BindingCallLoop)->Unit(benchmark::kMillisecond);

void BM_PeerPlatformInvokeLoop(benchmark::State& state)
{
    Runtime& runtime = Started();
    if (!runtime.ready)
        return state.SkipWithError("the script runtime did not start");
    // The IntPtr argument: the native object's address, boxed as the runtime passes it.
    void* native = runtime.node;
    for (auto _ : state)
        benchmark::DoNotOptimize(RunLoop(runtime.invokeLoop, &native));
    state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}
BENCHMARK(BM_PeerPlatformInvokeLoop)->Unit(benchmark::kMillisecond);

} // namespace
