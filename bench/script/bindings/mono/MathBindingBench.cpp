// The engine's quaternion slerp and 4 x 4 inverse called from a managed loop
// through their bindings, against the same maths written in C# in the same
// assembly (the managed peer): a million calls per loop.

#include "registration/RegisterAllTypes.h"
#include "script/bindings/MathBindings.h"
#include "script/bridge/ScriptMemberLookup.h"
#include "script/bridge/ScriptRuntimeApi.h"
#include "types/TypeRegistry.h"

#include "support/MonoBenchRuntime.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{

constexpr int32_t kCallsPerLoop = 1000000;

// The four managed loop methods, shared by the benchmarks below. ready is true only when every
// handle was found, so a caller tests that one flag and not each pointer.
struct Loops
{
    bool ready = false;
    ScriptMethod* slerpBinding = nullptr;
    ScriptMethod* slerpManaged = nullptr;
    ScriptMethod* inverseBinding = nullptr;
    ScriptMethod* inverseManaged = nullptr;
};

Loops& Started()
{
    static Loops loops;
    static bool tried = false;
    if (tried)
        return loops;
    // Set before the work starts, so a failed start is not tried again: later calls get the same
    // loops with ready still false, and each benchmark is skipped.
    tried = true;
    const fs::path scripts = StartBenchScriptRuntime("gannet-bench-math-bindings", GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                                     {GANNET_ENGINE_ASSEMBLY, GANNET_BINDING_TEST_ASSEMBLY});
    if (scripts.empty() || !LoadBenchAssembly(scripts / "GannetEngine.dll"))
        return loops;
    ScriptImage* tests = LoadBenchAssembly(scripts / "BindingTests.dll");
    if (!tests)
        return loops;
    ScriptClass* cases = GetScriptRuntimeApi().FindClass(tests, "GannetTests", "MathBindingCases");
    if (!cases)
        return loops;
    // The native side is registered before any loop is invoked, because the binding loops call
    // into it.
    RegisterMathBindings();
    loops.slerpBinding = FindScriptMethod(cases, "LoopSlerpBinding", 1).method;
    loops.slerpManaged = FindScriptMethod(cases, "LoopSlerpManaged", 1).method;
    loops.inverseBinding = FindScriptMethod(cases, "LoopInverseBinding", 1).method;
    loops.inverseManaged = FindScriptMethod(cases, "LoopInverseManaged", 1).method;
    loops.ready = loops.slerpBinding && loops.slerpManaged && loops.inverseBinding && loops.inverseManaged;
    return loops;
}

// Invokes a static method, hence the null instance, with the address of count as its one argument.
// The float comes back boxed, so its bytes are copied from just past the object header. An
// exception or a null result gives 0.
float RunLoop(ScriptMethod* method)
{
    int32_t count = kCallsPerLoop;
    void* arguments[] = {&count};
    ScriptObject* exception = nullptr;
    ScriptObject* boxed = GetScriptRuntimeApi().InvokeMethod(method, nullptr, arguments, &exception);
    float sum = 0;
    if (boxed && !exception)
        std::memcpy(&sum, reinterpret_cast<const char*>(boxed) + kScriptObjectHeaderSize, sizeof sum);
    return sum;
}

// Takes a pointer to member rather than a method, because the handles are filled in only once
// Started has run. That start-up lies outside the timed loop. Items are single calls: 5 iterations
// count as 5,000,000.
void Run(benchmark::State& state, ScriptMethod* Loops::*method)
{
    Loops& loops = Started();
    if (!loops.ready)
        return state.SkipWithError("the script runtime did not start");
    for (auto _ : state)
        benchmark::DoNotOptimize(RunLoop(loops.*method));
    state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}

void BM_QuaternionSlerpBindingLoop(benchmark::State& state)
{
    Run(state, &Loops::slerpBinding);
}
// One iteration is a million calls, so a reading of 20 ms means 20 ns a call.
BENCHMARK(BM_QuaternionSlerpBindingLoop)->Unit(benchmark::kMillisecond);

void BM_PeerQuaternionSlerpManagedLoop(benchmark::State& state)
{
    Run(state, &Loops::slerpManaged);
}
BENCHMARK(BM_PeerQuaternionSlerpManagedLoop)->Unit(benchmark::kMillisecond);

void BM_MatrixInverseBindingLoop(benchmark::State& state)
{
    Run(state, &Loops::inverseBinding);
}
BENCHMARK(BM_MatrixInverseBindingLoop)->Unit(benchmark::kMillisecond);

void BM_PeerMatrixInverseManagedLoop(benchmark::State& state)
{
    Run(state, &Loops::inverseManaged);
}
BENCHMARK(BM_PeerMatrixInverseManagedLoop)->Unit(benchmark::kMillisecond);

} // namespace
