// The physics bindings' hot paths over the runtime library on Mono.
// A managed loop of a million velocity reads of a body (receiver checked, one
// engine read, the vector written through its result address) against the
// same loop over an internal call of an empty native function that writes a
// constant vector through the same address. And the sphere overlap with 64
// colliders in range into a new array of wrappers, against the same query
// with one new array and 64 barrier stores of already cached wrappers.

#include "mono/PhysicsMonoWorld.h"

#include "physics/PrimitiveColliders.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptMemberLookup.h"
#include "core/script/ScriptRuntimeApi.h"

#include "support/MonoBenchRuntime.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

constexpr int32_t kCallsPerLoop = 1000000;
constexpr int kOverlapHits = 64;

struct Bench
{
    std::unique_ptr<PhysicsMonoWorld> world;
    ScriptMethod* velocityLoop = nullptr;
    ScriptMethod* peerLoop = nullptr;
    ScriptObject* body = nullptr;
    std::vector<ScriptObject*> colliderWrappers;
    ScriptClass* colliderClass = nullptr;
    bool ready = false;
};

Bench& Started()
{
    return StartedBenchRecord<Bench>(
        "gannet-bench-physics-bindings", GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
        {GANNET_ENGINE_ASSEMBLY, GANNET_PHYSICS_SCRIPT_TEST_ASSEMBLY},
        [](Bench& bench, const std::filesystem::path& scripts) {
            bench.world = std::make_unique<PhysicsMonoWorld>(scripts.parent_path());
            PhysicsMonoWorld& world = *bench.world;
            if (!world.ready)
                return;
            ScriptClass* loops = world.ScriptsClass("PhysicsLoops");
            if (!loops)
                return;
            bench.velocityLoop = FindScriptMethod(loops, "ReadVelocity", 2).method;
            bench.peerLoop = FindScriptMethod(loops, "ReadPeer", 2).method;

            Entity* dropped = world.Node(Vector3(100, 100, 100));
            PhysicsMonoWorld::Add<SphereCollider>(dropped);
            bench.body = GetOrCreateScriptObject(PhysicsMonoWorld::Add<PhysicsBody>(dropped));
            // 64 small boxes on a ring the query sphere takes in whole.
            for (int i = 0; i < kOverlapHits; ++i)
            {
                Entity* entity = world.Node(Vector3(float(i % 8) - 3.5f, 0.0f, float(i / 8) - 3.5f));
                auto* box = PhysicsMonoWorld::Add<BoxCollider>(entity);
                box->SetSize(Vector3(0.5f, 0.5f, 0.5f));
                bench.colliderWrappers.push_back(GetOrCreateScriptObject(box));
            }
            bench.colliderClass = GetColliderArrayElementClass();
            bench.ready = bench.velocityLoop && bench.peerLoop && bench.body && bench.colliderClass &&
                          bench.colliderWrappers.back();
        });
}

float RunLoop(ScriptMethod* method, ScriptObject* body)
{
    int32_t count = kCallsPerLoop;
    void* arguments[] = {body, &count};
    return InvokeBenchLoop<float>(method, arguments);
}

void BM_BodyVelocityLoop(benchmark::State& state)
{
    Bench& bench = Started();
    if (!bench.ready)
        return state.SkipWithError("the script runtime did not start");
    for (auto _ : state)
        benchmark::DoNotOptimize(RunLoop(bench.velocityLoop, bench.body));
    state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}
BENCHMARK(BM_BodyVelocityLoop)->Unit(benchmark::kMillisecond);

void BM_PeerConstantVelocityLoop(benchmark::State& state)
{
    Bench& bench = Started();
    if (!bench.ready)
        return state.SkipWithError("the script runtime did not start");
    for (auto _ : state)
        benchmark::DoNotOptimize(RunLoop(bench.peerLoop, bench.body));
    state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}
BENCHMARK(BM_PeerConstantVelocityLoop)->Unit(benchmark::kMillisecond);

const Vector3 kOverlapCentre(0.0f, 0.0f, 0.0f);
constexpr float kOverlapRadius = 8.0f;

void BM_OverlapSphere64(benchmark::State& state)
{
    Bench& bench = Started();
    if (!bench.ready)
        return state.SkipWithError("the script runtime did not start");
    if (GetScriptArrayLength(ScriptOverlapSphere(&kOverlapCentre, kOverlapRadius, -1, 0)) != kOverlapHits)
        return state.SkipWithError("the overlap does not meet the 64 colliders");
    for (auto _ : state)
        benchmark::DoNotOptimize(ScriptOverlapSphere(&kOverlapCentre, kOverlapRadius, -1, 0));
    state.SetItemsProcessed(state.iterations() * kOverlapHits);
}
BENCHMARK(BM_OverlapSphere64);

void BM_PeerOverlapSphereIntoCachedWrappers64(benchmark::State& state)
{
    Bench& bench = Started();
    if (!bench.ready)
        return state.SkipWithError("the script runtime did not start");
    PhysicsManager* manager = bench.world->manager;
    for (auto _ : state)
    {
        const DynamicArray<Collider*>& hits =
            manager->OverlapSphere(kOverlapCentre, kOverlapRadius, ~0u, QueryTriggerMode::FromSettings);
        ScriptObject* array = NewScriptArray(bench.colliderClass, int32_t(kScriptReferenceSize), hits.size());
        for (uint32_t i = 0; i < hits.size() && i < bench.colliderWrappers.size(); ++i)
            SetScriptArrayElementRef(array, i, bench.colliderWrappers[i]);
        benchmark::DoNotOptimize(array);
    }
    state.SetItemsProcessed(state.iterations() * kOverlapHits);
}
BENCHMARK(BM_PeerOverlapSphereIntoCachedWrappers64);

} // namespace
