// Over the script runtime on Mono: a script's component look-up by native type
// (the result-slot form) on an entity of 20 components, against the same
// search written in C# over a list of 20 objects with a type test.

#include "object/Entity.h"
#include "scene/transform/Transform.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptMemberLookup.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptAsset.h"
#include "script/manager/ScriptManager.h"
#include "script/manager/ScriptObjectWrappers.h"
#include "object/types/TypeRegistry.h"

#include "support/MonoBenchScriptWorld.h"

#include <benchmark/benchmark.h>

namespace
{

constexpr uint32_t kComponentCount = 20;
// The repeat count is handed to the managed method, which does the looping. The crossing from
// native code is therefore paid once per 1,000 look-ups and hardly shows in the figure for one.
constexpr int32_t kCallsPerIteration = 1000;

// The two objects are kept through strong handles, because native code is what holds them between
// iterations and the garbage collector does not see a pointer in this struct as a reference.
struct World
{
    bool ready = false;
    ScriptClass* lookups = nullptr;
    ScriptHandle from = kNullScriptHandle;
    ScriptHandle list = kNullScriptHandle;
};

// Tries the start once. After a failure the handles may still be null, and ready stays false for
// both benchmarks.
World& Started()
{
    static World world;
    static bool tried = false;
    if (tried)
        return world;
    tried = true;
    ScriptManager* manager = StartBenchScriptWorld("gannet-bench-lookups", GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                                   {GANNET_ENGINE_ASSEMBLY, GANNET_COMPONENT_TEST_ASSEMBLY});
    if (!manager)
        return world;
    world.lookups = manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String("Lookups"));
    ScriptClass* marked = manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String("Marked"));
    if (!world.lookups || !marked)
        return world;

    // 19 script components, then the transform both searches look for.
    auto* entity = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    entity->Activate();
    ScriptComponent* first = nullptr;
    // The condition i + 1 < 20 lets i run from 0 to 18, which leaves the twentieth place for the
    // transform.
    for (uint32_t i = 0; i + 1 < kComponentCount; ++i)
    {
        auto* script = static_cast<ScriptComponent*>(
            CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        entity->AddComponent(script);
        script->SetScriptClass(marked, nullptr);
        // Keeps the first script component, whose script object is the one the look-up is called
        // on.
        first = first ? first : script;
    }
    entity->AddComponent(
        static_cast<Transform*>(CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0)));
    world.from = NewStrongScriptHandle(GetOrCreateScriptObject(first));
    ScriptCallContext make(FindScriptMethod(world.lookups, "ListOfObjects", 1));
    // The cast makes the pushed value a signed 32-bit integer, as the count constant is unsigned.
    make.PushValue(int32_t(kComponentCount));
    world.list = NewStrongScriptHandle(make.Invoke());
    // Checks the targets and not just the handles, so a script object or list that came back null
    // also leaves the world not ready.
    world.ready = GetScriptHandleTarget(world.from) && GetScriptHandleTarget(world.list);
    return world;
}

// Both benchmarks go through here with a managed method of two parameters: the object to search
// from, then the repeat count. The pushes below have to keep that order.
void Run(benchmark::State& state, const char* method, ScriptHandle receiver)
{
    World& world = Started();
    if (!world.ready)
    {
        state.SkipWithError("the script runtime on Mono could not be started");
        return;
    }
    const ScriptMethodRef loop = FindScriptMethod(world.lookups, method, 2);
    for (auto _ : state)
    {
        ScriptCallContext context(loop);
        // The target is fetched from its handle for each call, so no raw object pointer is kept
        // across iterations.
        context.PushObject(GetScriptHandleTarget(receiver));
        context.PushValue(kCallsPerIteration);
        benchmark::DoNotOptimize(context.Invoke());
    }
    // The rate flag divides the count by the elapsed time and the invert flag turns that into time
    // per call. For example, 100 iterations make 100,000 calls; in 0.005 s that is 20 million per
    // second, inverted to 50 ns.
    state.counters["ns_per_call"] = benchmark::Counter(double(state.iterations()) * kCallsPerIteration,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ComponentLookUpByType(benchmark::State& state)
{
    // The handle is read before Run tests ready. After a failed start it can be null, which does
    // no harm as Run skips before using it.
    Run(state, "LookUpRepeatedly", Started().from);
}
BENCHMARK(BM_ComponentLookUpByType)->Unit(benchmark::kMicrosecond);

void BM_ComponentLookUpManagedListPeer(benchmark::State& state)
{
    Run(state, "SearchListRepeatedly", Started().list);
}
BENCHMARK(BM_ComponentLookUpManagedListPeer)->Unit(benchmark::kMicrosecond);

} // namespace
