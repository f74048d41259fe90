// Immediate-mode drawing from script over the runtime library on Mono: a
// managed begin, 100,000 vertices and an end through the immediate drawing
// bindings, against the same calls made on the device from C++.

#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "registration/RegisterAllTypes.h"
#include "bindings/ScreenBindings.h"
#include "object/managed/ScriptMemberLookup.h"
#include "core/script/ScriptRuntimeApi.h"
#include "object/types/TypeRegistry.h"

#include "support/MonoBenchRuntime.h"

#include <benchmark/benchmark.h>

namespace
{

// Times the same 100,000-vertex primitive drawn twice: once by a managed method through the
// bindings, once by direct calls on the device. Started() installs one NullGraphicsDevice as the
// main device and keeps it in the record, so no real graphics backend takes part in the timing.
// Both benchmarks call Started() first and skip when ready is false.
constexpr int32_t kVertices = 100000;

struct Runtime
{
    bool ready = false;
    ScriptMethod* draw = nullptr;
    GraphicsDevice* device = nullptr;
};

Runtime& Started()
{
    static Runtime runtime;
    static bool tried = false;
    if (tried)
        return runtime;
    // Set before the work begins, so a failed start is not tried again: later callers get the same
    // record with ready still false.
    tried = true;
    ScriptImage* tests = StartBenchScripts("gannet-bench-immediate", GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                           GANNET_ENGINE_ASSEMBLY, GANNET_BINDING_TEST_ASSEMBLY);
    if (!tests)
        return runtime;
    ScriptClass* cases = GetScriptRuntimeApi().FindClass(tests, "GannetTests", "ImmediateDrawingCases");
    // A missing class leaves draw null, which the ready test at the end catches.
    runtime.draw = cases ? FindScriptMethod(cases, "DrawVertices", 1).method : nullptr;
    InitObjectSystem();
    RegisterAllTypes();
    GetTypeRegistry()->BuildIdTables();
    RegisterImmediateDrawingBindings();
    runtime.device = NewTagged<NullGraphicsDevice>(kGraphicsDeviceCategory);
    SetMainGraphicsDevice(runtime.device);
    runtime.ready = runtime.draw != nullptr;
    return runtime;
}

void BM_ImmediateDrawingFromScript(benchmark::State& state)
{
    Runtime& runtime = Started();
    if (!runtime.ready)
        return state.SkipWithError("the script runtime did not start");
    int32_t count = kVertices;
    // The method takes only the vertex count, passed by address as a value argument.
    void* arguments[] = {&count};
    for (auto _ : state)
        benchmark::DoNotOptimize(InvokeBenchLoop<int32_t>(runtime.draw, arguments));
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_ImmediateDrawingFromScript)->Unit(benchmark::kMillisecond);

void BM_PeerImmediateDrawingFromNative(benchmark::State& state)
{
    Runtime& runtime = Started();
    if (!runtime.ready)
        return state.SkipWithError("the script runtime did not start");
    GraphicsDevice* device = runtime.device;
    for (auto _ : state)
    {
        device->ImmediateBegin(kPrimitiveTriangles, nullptr);
        for (int32_t i = 0; i < kVertices; ++i)
            device->ImmediateVertex(float(i), 0.5f, 1.0f);
        device->ImmediateEnd();
        // Makes the compiler treat memory as observed after each primitive, so the writes made by
        // the calls are not optimised away.
        benchmark::ClobberMemory();
    }
    // Counted per vertex: the one begin and one end are spread over 100,000 items.
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_PeerImmediateDrawingFromNative)->Unit(benchmark::kMillisecond);

} // namespace
