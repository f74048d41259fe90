// Over the script runtime on Mono: one frame's step of 1,000 coroutines that
// yield null every frame (resumed through the delayed-call queue, crossing
// into managed code for the step and for the yielded value), against a C#
// loop that steps the same enumerators itself; and the component search for
// a native type on an entity of 20 components, against a loop of
// dynamic_cast over the same components.

#include "app/DeferredCallQueue.h"
#include "app/ShellServices.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "app/TimeManager.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "scene/transform/Transform.h"
#include "bindings/RegisterAllScriptBindings.h"
#include "object/managed/ClassOrderTable.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptMemberLookup.h"
#include "core/script/ScriptRuntimeApi.h"
#include "scene/script/Coroutine.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptAsset.h"
#include "script/manager/ScriptComponentSearch.h"
#include "script/manager/ScriptManager.h"
#include "script/manager/ScriptObjectWrappers.h"
#include "object/types/TypeRegistry.h"

#include "support/MonoBenchScriptWorld.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

constexpr int32_t kCoroutineCount = 1000;
constexpr uint32_t kSearchComponentCount = 20;

// One world serves all four benchmarks. The time manager, queue and enumerators belong to the
// coroutine pair; crowded and transformType belong to the component search pair.
struct World
{
    bool ready = false;
    TimeManager* time = nullptr;
    DeferredCallQueue* queue = nullptr;
    ScriptComponent* script = nullptr;
    ScriptMethodRef stepAll;
    ScriptHandle enumerators = kNullScriptHandle;
    Entity* crowded = nullptr;
    ScriptObject* transformType = nullptr;
};

// Finds the method by name and total argument count, then pushes the objects first and the values
// after them. It suits only methods whose parameters come in that order; NewArray, with no objects
// and one value, is looked up with a count of 1.
ScriptObject* CallStatic(ScriptClass* klass, const char* name, std::initializer_list<ScriptObject*> objects,
                         std::initializer_list<int32_t> values = {})
{
    ScriptCallContext context(FindScriptMethod(klass, name, int32_t(objects.size() + values.size())));
    for (ScriptObject* object : objects)
        context.PushObject(object);
    for (int32_t value : values)
        context.PushValue(value);
    return context.Invoke();
}

// Does the set-up once for all four benchmarks. Every early return leaves ready false, and a later
// call gets that same world without another attempt.
World& Started()
{
    static World world;
    static bool tried = false;
    if (tried)
        return world;
    tried = true;
    ScriptManager* manager = StartBenchScriptWorld("gannet-bench-coroutines", GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
                                                   {GANNET_ENGINE_ASSEMBLY, GANNET_COMPONENT_TEST_ASSEMBLY});
    if (!manager)
        return world;
    ScriptClass* routines = manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String("Routines"));
    if (!routines)
        return world;

    world.time = static_cast<TimeManager*>(
        CreateObjectOfType(FindTypeById(kTimeManagerClassId), 0, MemoryCategory::Default, 0));
    world.time->ResetTime(true);
    world.time->SetCaptureFrameRate(50);
    // Both managers are in their slots before the first coroutine is started, because starting one
    // has to leave an entry in the queue.
    SetManager(kTimeManagerSlot, world.time);
    world.queue = static_cast<DeferredCallQueue*>(
        CreateObjectOfType(FindTypeById(kDeferredCallQueueClassId), 0, MemoryCategory::Default, 0));
    SetManager(kDeferredCallQueueSlot, world.queue);

    auto* entity = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    entity->Activate();
    world.script = static_cast<ScriptComponent*>(
        CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    entity->AddComponent(world.script);
    // The script object of this component is what Idle is called on below, so the class must be
    // set before the loop.
    world.script->SetScriptClass(routines, nullptr);

    // The same enumerators for both sides: ours resumed by the queue, the
    // peer's in a managed array.
    ScriptObject* all = CallStatic(routines, "NewArray", {}, {kCoroutineCount});
    // The strong handle keeps the array alive between iterations, and the array in turn keeps the
    // enumerators stored in it alive.
    world.enumerators = NewStrongScriptHandle(all);
    const ScriptMethodRef idle = FindScriptMethod(routines, "Idle", 0);
    for (int32_t i = 0; i < kCoroutineCount; ++i)
    {
        // Each call of Idle gives a new enumerator, so the 1,000 coroutines have separate state.
        ScriptObject* enumerator =
            ScriptCallContext::ScriptCallContextOnTarget(world.script->GetScriptObject(), idle).Invoke();
        Coroutine* coroutine = nullptr;
        Coroutine::Start(world.script, enumerator, ScriptMethodRef{}, &coroutine);
        // Put takes the array, the index and the enumerator, in that order. CallStatic cannot make
        // this call, since it would push both objects before the index.
        ScriptCallContext put(FindScriptMethod(routines, "Put", 3));
        put.PushObject(GetScriptHandleTarget(world.enumerators));
        put.PushValue(i);
        put.PushObject(enumerator);
        put.Invoke();
    }
    world.stepAll = FindScriptMethod(routines, "StepAll", 1);

    // 19 script components, then the transform that both searches look for.
    world.crowded = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    for (uint32_t i = 0; i + 1 < kSearchComponentCount; ++i)
        world.crowded->AddComponent(static_cast<ScriptComponent*>(
            CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0)));
    world.crowded->AddComponent(
        static_cast<Transform*>(CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0)));
    world.transformType = GetScriptTypeObject(FindScriptClassForType(Transform::GetClassTypeInfo()));
    // The queue must hold exactly one entry per coroutine. If some had ended or failed to start,
    // the count would fall short of 1,000 and the time per coroutine would be divided by too many.
    world.ready = world.transformType && world.queue->GetCount() == uint32_t(kCoroutineCount);
    return world;
}

// An iteration is one frame. It relies on every coroutine queueing itself again after its step, so
// that the next iteration finds the same 1,000 entries.
void BM_CoroutineStepThroughTheQueue(benchmark::State& state)
{
    World& world = Started();
    if (!world.ready)
    {
        state.SkipWithError("the script runtime on Mono could not be started");
        return;
    }
    for (auto _ : state)
    {
        // The clock moves on before the queue is run, so that entries waiting for the next frame
        // come due.
        world.time->Update();
        world.queue->RunDue(kDeferredDynamicClock);
    }
    // Gives time per coroutine step: 10 iterations are 10,000 steps, and if they take 0.002 s the
    // rate of 5 million per second is inverted to 200 ns.
    state.counters["ns_per_coroutine"] = benchmark::Counter(
        double(state.iterations()) * kCoroutineCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CoroutineStepThroughTheQueue)->Unit(benchmark::kMicrosecond);

// Makes one crossing into managed code for the whole array, where StepAll does the loop. The
// enumerators are the ones the queue also resumes, so running either benchmark moves them on for
// both; that works as long as they never finish.
void BM_CoroutineStepManagedLoopPeer(benchmark::State& state)
{
    World& world = Started();
    if (!world.ready)
    {
        state.SkipWithError("the script runtime on Mono could not be started");
        return;
    }
    for (auto _ : state)
    {
        ScriptCallContext context(world.stepAll);
        // Reads the array from its handle at every iteration instead of holding the raw pointer,
        // since the handle is what stays valid over a collection.
        context.PushObject(GetScriptHandleTarget(world.enumerators));
        benchmark::DoNotOptimize(context.Invoke());
    }
    state.counters["ns_per_coroutine"] = benchmark::Counter(
        double(state.iterations()) * kCoroutineCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CoroutineStepManagedLoopPeer)->Unit(benchmark::kMicrosecond);

void BM_FindComponentByNativeType(benchmark::State& state)
{
    World& world = Started();
    if (!world.ready)
    {
        state.SkipWithError("the script runtime on Mono could not be started");
        return;
    }
    // The query is filled in once, outside the timed loop, and used again unchanged. It names the
    // type by its managed type object, so the search also has to get from there to the native
    // type.
    ComponentQuery query;
    query.entity = world.crowded;
    query.type = world.transformType;
    // Asks for a single component and not a list of matches, to agree with the peer, which stops
    // at its first hit.
    query.single = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(FindComponentsByType(query));
}
BENCHMARK(BM_FindComponentByNativeType);

void BM_FindComponentDynamicCastPeer(benchmark::State& state)
{
    World& world = Started();
    if (!world.ready)
    {
        state.SkipWithError("the script runtime on Mono could not be started");
        return;
    }
    // The pointers are copied out before timing, so the peer pays for the casts and the walk over
    // a plain vector but not for the entity's accessors.
    std::vector<Component*> components;
    for (uint32_t i = 0; i < world.crowded->GetComponentCount(); ++i)
        components.push_back(world.crowded->GetComponentAtIndex(i));
    for (auto _ : state)
    {
        Transform* found = nullptr;
        for (Component* component : components)
        {
            // The assignment is meant: dynamic_cast gives null for a component that is not a
            // transform, and the loop goes on until one is. With 19 script components added ahead
            // of the single transform, failed casts are most of the work.
            if ((found = dynamic_cast<Transform*>(component)))
                break;
        }
        // Uses the result, so that the compiler cannot drop the search.
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FindComponentDynamicCastPeer);

} // namespace
