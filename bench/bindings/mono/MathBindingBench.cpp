// The engine's quaternion slerp and 4 x 4 inverse called from a managed loop
// through their bindings, against the same maths written in C# in the same
// assembly (the managed peer): a million calls per loop.

#include "registration/RegisterAllTypes.h"
#include "bindings/MathBindings.h"
#include "object/managed/ScriptMemberLookup.h"
#include "core/script/ScriptRuntimeApi.h"
#include "object/types/TypeRegistry.h"

#include "support/MonoBenchRuntime.h"

#include <benchmark/benchmark.h>

namespace
{

// Times four managed loops of a million calls each: slerp and matrix inverse, through the engine's
// bindings and in plain C#. Started() looks the four methods up once, and the benchmarks are thin
// wrappers that name one of them for Run, which checks ready, times the loop and counts the calls.
constexpr int32_t kCallsPerLoop = 1000000;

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
    // Marked before the set-up, so a failure is remembered and the runtime is not started a second
    // time.
    tried = true;
    ScriptImage* tests = StartBenchScripts("gannet-bench-math-bindings", GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                           GANNET_ENGINE_ASSEMBLY, GANNET_BINDING_TEST_ASSEMBLY);
    if (!tests)
        return loops;
    ScriptClass* cases = GetScriptRuntimeApi().FindClass(tests, "GannetTests", "MathBindingCases");
    if (!cases)
        return loops;
    // The bindings are registered before any loop is invoked, since two of the loops call into
    // them.
    RegisterMathBindings();
    loops.slerpBinding = FindScriptMethod(cases, "LoopSlerpBinding", 1).method;
    loops.slerpManaged = FindScriptMethod(cases, "LoopSlerpManaged", 1).method;
    loops.inverseBinding = FindScriptMethod(cases, "LoopInverseBinding", 1).method;
    loops.inverseManaged = FindScriptMethod(cases, "LoopInverseManaged", 1).method;
    // One missing method disables all four benchmarks, so a binding is not reported without its
    // managed peer.
    loops.ready = loops.slerpBinding && loops.slerpManaged && loops.inverseBinding && loops.inverseManaged;
    return loops;
}

float RunLoop(ScriptMethod* method)
{
    int32_t count = kCallsPerLoop;
    // No object is passed: the loops take just the count, by address.
    void* arguments[] = {&count};
    return InvokeBenchLoop<float>(method, arguments);
}

// Takes a pointer to a member and not a ScriptMethod*, because the record is filled only when
// Started() runs inside. A caller reading the field itself beforehand could pass on a null from
// before the set-up.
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
