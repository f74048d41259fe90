// The particle bindings from C# over the runtime library on Mono, with no
// update job running: a managed loop of a million calls of one getter and one
// setter of each member shape (flag, int, float, curve scalar, curve,
// gradient, vector, pair, object, indexed slot, and a system property), and
// the particle array of 10000 particles read and replaced from script against
// a memcpy of the same 1.2 MB.

#include "mono/ParticleMonoWorld.h"

#include "core/script/ScriptRuntimeApi.h"
#include "object/managed/ScriptMemberLookup.h"

#include "support/MonoBenchRuntime.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{

// Times script access to one native ParticleSystem: single members read and written a million
// times per loop, and the whole particle array copied in and out. Started() builds the world,
// looks up the four managed loops and wraps the system. Run carries two integers whose meaning
// depends on the loop: shape index and call count for members, particle count and repeat count for
// arrays. The memcpy peer needs no script runtime and does not call Started().
constexpr int32_t kCallsPerLoop = 1000000;
constexpr int32_t kParticles = 10000;
// Each call moves 10000 particles, so one timed loop covers 20 * 10000 = 200000 of them.
constexpr int32_t kArrayCallsPerLoop = 20;

struct Bench
{
    // Owned by the record, so the world and its system outlive the set-up and are there for the
    // timed loops.
    std::unique_ptr<ParticleMonoWorld> world;
    ScriptMethod* get = nullptr;
    ScriptMethod* set = nullptr;
    ScriptMethod* getParticles = nullptr;
    ScriptMethod* setParticles = nullptr;
    ScriptObject* system = nullptr;
    bool ready = false;
};

Bench& Started()
{
    return StartedBenchRecord<Bench>(
        "gannet-bench-particle-bindings", GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
        {GANNET_ENGINE_ASSEMBLY, GANNET_PHYSICS_SCRIPT_TEST_ASSEMBLY},
        [](Bench& bench, const std::filesystem::path& scripts) {
            bench.world = std::make_unique<ParticleMonoWorld>(scripts.parent_path());
            ParticleMonoWorld& world = *bench.world;
            if (!world.ready)
                return;
            ScriptClass* loops = world.ScriptsClass("ParticleLoops");
            if (!loops)
                return;
            bench.get = FindScriptMethod(loops, "Get", 3).method;
            bench.set = FindScriptMethod(loops, "Set", 3).method;
            bench.getParticles = FindScriptMethod(loops, "GetParticles", 3).method;
            bench.setParticles = FindScriptMethod(loops, "SetParticles", 3).method;
            auto* system = ParticleMonoWorld::Add<ParticleSystem>(world.Node(Vector3(0, 0, 0)));
            // Raises the limit to the size of the array the benchmarks write, so that all 10000
            // particles fit.
            system->spawnValues->maxParticles = kParticles;
            system->shape.enabled = false;
            bench.system = GetOrCreateScriptObject(system);
            bench.ready = bench.get && bench.set && bench.getParticles && bench.setParticles && bench.system;
        });
}

float Run(ScriptMethod* method, ScriptObject* system, int32_t a, int32_t b)
{
    // The system goes in as an object pointer and the integers by address; a and b are local
    // copies that stay valid for the call.
    void* arguments[] = {system, &a, &b};
    return InvokeBenchLoop<float>(method, arguments);
}

// Labels only: the benchmark argument indexes this table and is also passed to the managed loop as
// the shape number, so the order must match the cases there.
const char* const kShapes[] = {"flag",  "int",    "float", "scalar", "curve",   "gradient",
                               "vector", "pair",  "object", "slot",  "system"};

void BM_MemberGet(benchmark::State& state)
{
    Bench& bench = Started();
    if (!bench.ready)
        return state.SkipWithError("the script runtime did not start");
    state.SetLabel(kShapes[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(Run(bench.get, bench.system, int32_t(state.range(0)), kCallsPerLoop));
    state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}
// DenseRange includes both ends, so 0 to 10 gives 11 runs, one for each label. A new shape needs
// the table and both ranges extended.
BENCHMARK(BM_MemberGet)->DenseRange(0, 10)->Unit(benchmark::kMillisecond);

void BM_MemberSet(benchmark::State& state)
{
    Bench& bench = Started();
    if (!bench.ready)
        return state.SkipWithError("the script runtime did not start");
    state.SetLabel(kShapes[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(Run(bench.set, bench.system, int32_t(state.range(0)), kCallsPerLoop));
    state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}
BENCHMARK(BM_MemberSet)->DenseRange(0, 10)->Unit(benchmark::kMillisecond);

void BM_SetParticlesFromScript(benchmark::State& state)
{
    Bench& bench = Started();
    if (!bench.ready)
        return state.SkipWithError("the script runtime did not start");
    for (auto _ : state)
        benchmark::DoNotOptimize(Run(bench.setParticles, bench.system, kParticles, kArrayCallsPerLoop));
    // At 120 bytes a particle one loop moves 20 * 10000 * 120 = 24,000,000 bytes. The product is
    // formed in 64 bits, as many iterations would overflow an int32_t.
    state.SetBytesProcessed(state.iterations() * kArrayCallsPerLoop * int64_t(kParticles) * 120);
}
BENCHMARK(BM_SetParticlesFromScript)->Unit(benchmark::kMillisecond);

void BM_GetParticlesFromScript(benchmark::State& state)
{
    Bench& bench = Started();
    if (!bench.ready)
        return state.SkipWithError("the script runtime did not start");
    // An untimed write first, so the reads find 10000 particles whichever benchmarks ran before,
    // or if this one is run alone.
    Run(bench.setParticles, bench.system, kParticles, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(Run(bench.getParticles, bench.system, kParticles, kArrayCallsPerLoop));
    state.SetBytesProcessed(state.iterations() * kArrayCallsPerLoop * int64_t(kParticles) * 120);
}
BENCHMARK(BM_GetParticlesFromScript)->Unit(benchmark::kMillisecond);

void BM_ParticlesMemcpyPeer(benchmark::State& state)
{
    // Both buffers are 10000 * 120 = 1,200,000 bytes and are written on construction, so the first
    // timed copy does not pay for touching fresh pages.
    std::vector<unsigned char> source(size_t(kParticles) * 120, 1), target(source.size());
    for (auto _ : state)
    {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    // One copy per iteration here against 20 in the script loops, so compare bytes per second and
    // not the times.
    state.SetBytesProcessed(state.iterations() * int64_t(source.size()));
}
BENCHMARK(BM_ParticlesMemcpyPeer)->Unit(benchmark::kMicrosecond);

} // namespace
