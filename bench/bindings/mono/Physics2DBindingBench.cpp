// The 2D bindings' hot paths over the runtime library on Mono. A managed loop
// of ray casts meeting 16 colliders into the script's own 16-element hit
// array, against the same number of native module casts into a plain buffer
// each followed by 16 barrier stores of cached wrappers. And the circle
// overlap meeting 32 colliders into a new array of wrappers, against the
// native overlap with one new array and 32 stores of cached wrappers.

#include "mono/Physics2DMonoWorld.h"

#include "physics2d/CircleCollider2D.h"
#include "physics2d/Physics2DScriptClasses.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptMemberLookup.h"
#include "core/script/ScriptRuntimeApi.h"

#include "support/MonoBenchRuntime.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

// Handed to the managed loop as an argument and used as the bound of the native loop, so both ray
// rows do the same number of casts per iteration and their rates compare directly.
constexpr int32_t kCastsPerLoop = 1000;
// One constant sets the number of circles on the ray, the length of the managed hit array and the
// capacity of the native buffer, so a full hit list fits exactly.
constexpr int kRayHits = 16;
constexpr int kOverlapHits = 32;
// The ray starts left of the first circle, whose near edge is at x = 0.75, and ends far beyond the
// last, which stops at x = 16.25. Only the native row uses these values: the managed loop receives
// just the array and the cast count.
const Vector2 kRayOrigin(-1.0f, 0.0f);
const Vector2 kRayDirection(1.0f, 0.0f);
constexpr float kRayDistance = 100.0f;
// The circle covers y from 40 to 60, so it cannot touch the row of ray circles at y = 0. The
// farthest grid circle is centred at (3.5, 1.5) from here, about 3.8 away, and with its radius
// reaches about 4.1, well inside 10.
const Vector2 kOverlapCentre(0.0f, 50.0f);
constexpr float kOverlapRadius = 10.0f;

struct Bench
{
    std::unique_ptr<Physics2DMonoWorld> world;
    ScriptMethod* rayLoop = nullptr;
    ScriptObject* hits = nullptr;
    ScriptObject* peerColliders = nullptr;
    // Wrappers are kept in creation order. The native rows store them by index and do not match
    // them to the colliders found, because only the cost of the store matters there.
    std::vector<ScriptObject*> rayWrappers;
    std::vector<ScriptObject*> overlapWrappers;
    ScriptClass* colliderClass = nullptr;
    ScriptHandle handles[2] = {};
    // Set only at the end of a complete setup. Every benchmark must test it before touching the
    // other fields, which may still be null.
    bool ready = false;

    // Handles are released while the world still exists, then the world goes. Zero handles are
    // skipped, so a bench whose setup stopped early can be destroyed too.
    ~Bench()
    {
        for (ScriptHandle handle : handles)
            if (handle)
                GetScriptRuntimeApi().FreeHandle(handle);
        world.reset();
    }
};

Bench& Started()
{
    // The world's teardown at exit clears the message registry: made first,
    // the registry is destroyed after the bench.
    static MessageRegistry& registry = GetMessageRegistry();
    (void)registry;
    static Bench bench;
    static bool tried = false;
    if (tried)
        return bench;
    // Set before any work, so a failed start is not repeated: each later benchmark gets the same
    // record with ready still false and skips itself.
    tried = true;
    const std::filesystem::path scripts =
        StartBenchScriptRuntime("gannet-bench-physics2d-bindings", GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                {GANNET_ENGINE_ASSEMBLY, GANNET_PHYSICS_SCRIPT_TEST_ASSEMBLY});
    if (scripts.empty())
        return bench;
    bench.world = std::make_unique<Physics2DMonoWorld>(scripts.parent_path());
    Physics2DMonoWorld& world = *bench.world;
    if (!world.ready)
        return bench;
    ScriptClass* loops = world.ScriptsClass("Physics2DLoops");
    if (!loops)
        return bench;
    // The method may be null here; the readiness test at the end of the setup catches that.
    bench.rayLoop = FindScriptMethod(loops, "RaycastInto", 2).method;
    // 16 small circles along the ray, 32 on a grid the overlap circle takes in whole.
    for (int i = 0; i < kRayHits; ++i)
    {
        // Centres at x = 1 to 16 with radius 0.25 leave gaps of 0.5, so the ray meets 16 separate
        // shapes.
        auto* circle =
            Physics2DMonoWorld::Add<CircleCollider2D>(world.Node(Vector3(float(i + 1), 0.0f, 0.0f)));
        circle->SetRadius(0.25f);
        // Making the wrapper now keeps its creation out of the timed loops.
        bench.rayWrappers.push_back(GetOrCreateScriptObject(circle));
    }
    for (int i = 0; i < kOverlapHits; ++i)
    {
        // The remainder picks one of eight columns and the integer division one of four rows: i =
        // 13 gives column 5 and row 1, so x = 1.5 and y = 49.5.
        auto* circle = Physics2DMonoWorld::Add<CircleCollider2D>(
            world.Node(Vector3(float(i % 8) - 3.5f, 50.0f + float(i / 8) - 1.5f, 0.0f)));
        circle->SetRadius(0.25f);
        bench.overlapWrappers.push_back(GetOrCreateScriptObject(circle));
    }
    const Physics2DScriptClasses* classes = GetPhysics2DScriptClasses();
    bench.colliderClass = GetCollider2DArrayElementClass();
    if (!classes || !classes->queryHit || !bench.colliderClass)
        return bench;
    // Hits are stored inline as structs, so the element size is that of the native struct, while
    // the collider array below holds references.
    bench.hits = NewScriptArray(classes->queryHit, int32_t(sizeof(QueryHit2D)), kRayHits);
    bench.peerColliders = NewScriptArray(bench.colliderClass, int32_t(kScriptReferenceSize), kRayHits);
    // Kept alive and in place for the program: the arrays live in the managed heap.
    bench.handles[0] = GetScriptRuntimeApi().NewStrongHandle(bench.hits, 1);
    bench.handles[1] = GetScriptRuntimeApi().NewStrongHandle(bench.peerColliders, 1);
    bench.ready = bench.rayLoop && bench.hits && bench.peerColliders && bench.rayWrappers.back() &&
                  bench.overlapWrappers.back();
    return bench;
}

int32_t RunRayLoop(Bench& bench)
{
    // Mono's invoke convention takes an object argument as the reference itself but a value type
    // by address, so count must be a local that outlives the call.
    int32_t count = kCastsPerLoop;
    void* arguments[] = {bench.hits, &count};
    return InvokeBenchLoop<int32_t>(bench.rayLoop, arguments);
}

void BM_Script2DRaycastIntoArray16FromCSharp(benchmark::State& state)
{
    Bench& bench = Started();
    if (!bench.ready)
        return state.SkipWithError("the script runtime did not start");
    // One untimed run proves that every cast finds all its colliders, 1000 * 16 = 16000 in total,
    // and also keeps first-call costs out of the measurement.
    if (RunRayLoop(bench) != kCastsPerLoop * kRayHits)
        return state.SkipWithError("the ray does not meet the 16 colliders");
    for (auto _ : state)
        benchmark::DoNotOptimize(RunRayLoop(bench));
    state.SetItemsProcessed(state.iterations() * kCastsPerLoop);
}
BENCHMARK(BM_Script2DRaycastIntoArray16FromCSharp)->Unit(benchmark::kMicrosecond);

void BM_PeerRaycastIntoBufferAndCachedWrappers16(benchmark::State& state)
{
    Bench& bench = Started();
    if (!bench.ready)
        return state.SkipWithError("the script runtime did not start");
    Physics2DModule* module = GetPhysics2DModuleObject();
    QueryHit2D buffer[kRayHits];
    for (auto _ : state)
    {
        int32_t sum = 0;
        for (int32_t call = 0; call < kCastsPerLoop; ++call)
        {
            const int32_t count = module->RaycastInto(kRayOrigin, kRayDirection, kRayDistance, -1, -1000.0f,
                                                      1000.0f, nullptr, false, buffer, kRayHits);
            // The count indexes both a 16-element managed array and the wrapper list, so it must
            // not exceed the capacity given to the cast.
            for (int32_t i = 0; i < count; ++i)
                SetScriptArrayElementRef(bench.peerColliders, uint32_t(i), bench.rayWrappers[uint32_t(i)]);
            sum += count;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCastsPerLoop);
}
BENCHMARK(BM_PeerRaycastIntoBufferAndCachedWrappers16)->Unit(benchmark::kMicrosecond);

// Calls the binding function directly from native code, so no managed-to-native transition is part
// of this figure, unlike the ray row driven by a script loop.
void BM_Script2DOverlapCircleMulti32(benchmark::State& state)
{
    Bench& bench = Started();
    if (!bench.ready)
        return state.SkipWithError("the script runtime did not start");
    if (GetScriptArrayLength(Script2DOverlapCircleMulti(&kOverlapCentre, kOverlapRadius, -1, -1000.0f,
                                                        1000.0f)) != kOverlapHits)
        return state.SkipWithError("the overlap does not meet the 32 colliders");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Script2DOverlapCircleMulti(&kOverlapCentre, kOverlapRadius, -1, -1000.0f, 1000.0f));
    // Items here are colliders, 32 per query, whereas the ray rows count casts. The two kinds of
    // rate are not comparable.
    state.SetItemsProcessed(state.iterations() * kOverlapHits);
}
BENCHMARK(BM_Script2DOverlapCircleMulti32);

void BM_PeerOverlapCircleIntoCachedWrappers32(benchmark::State& state)
{
    Bench& bench = Started();
    if (!bench.ready)
        return state.SkipWithError("the script runtime did not start");
    Physics2DModule* module = GetPhysics2DModuleObject();
    for (auto _ : state)
    {
        // Built anew in each iteration, so the list's own setup and growth are part of the native
        // cost.
        DynamicArray<Collider2D*> found(MemoryCategory(1));
        module->OverlapCircleMulti(kOverlapCentre, kOverlapRadius, -1, -1000.0f, 1000.0f, nullptr, found);
        ScriptObject* array =
            NewScriptArray(bench.colliderClass, int32_t(kScriptReferenceSize), found.size());
        // The second bound keeps the wrapper index valid should the query find more colliders than
        // were cached.
        for (uint32_t i = 0; i < found.size() && i < bench.overlapWrappers.size(); ++i)
            SetScriptArrayElementRef(array, i, bench.overlapWrappers[i]);
        benchmark::DoNotOptimize(array);
    }
    state.SetItemsProcessed(state.iterations() * kOverlapHits);
}
BENCHMARK(BM_PeerOverlapCircleIntoCachedWrappers32);

} // namespace
