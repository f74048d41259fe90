/*
 * Times a delayed-call queue and a component rule check, each beside a peer built from standard
 * containers and given the same input. Google Benchmark may enter a function several times while
 * it looks for an iteration count, so each run restarts the object system, registers its classes,
 * builds the id tables and creates its objects before the timed loop. Objects are destroyed before
 * the system is shut down. The two call benchmarks share g_Runs, cleared right before each loop;
 * the two rule benchmarks share the entity layout and the list of queried ids.
 */
#include "app/DeferredCallQueue.h"
#include "app/TimeManager.h"
#include "resources/objects/ComponentCreation.h"
#include "object/ComponentRules.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"
#include "support/BenchScale.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <map>
#include <unordered_map>
#include <vector>

// The delayed-call queue's per-frame pass against a plain std::multimap walk
// doing the same work, and the component rule check of instantiation against a
// hash-map rule table with a parent walk for is-a.

namespace
{

class BenchObject : public SceneObject
{
    GANNET_CLASS(BenchObject, SceneObject)
public:
    using SceneObject::SceneObject;
};

int64_t g_Runs = 0;

// Does next to nothing, so the time measured is that of finding, calling and rescheduling. Both
// call benchmarks use it, which makes their runs/frame counters comparable.
int32_t CountRun(SceneObject*, void*)
{
    ++g_Runs;
    return 0;
}

// 10,000 repeating calls spread over 100 frames of 10 ms: 1% comes due each frame.
constexpr int kPendingCalls = 10000;
constexpr int kFramesPerCycle = 100;
constexpr double kFrameDelta = 0.01;

void DeferredCallQueueRunDue(benchmark::State& state)
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterClass<BenchObject>({400, "BenchObject"});
    GetTypeRegistry()->BuildIdTables();
    SceneObject* object = CreateObjectOfType(BenchObject::GetClassTypeInfo(), 0, MemoryCategory::Default, 0);
    {
        // The managers live in an inner scope, so they are gone before the object is destroyed and
        // the object system shut down.
        TimeManager time(MemoryCategory::Default, 0);
        DeferredCallQueue queue(MemoryCategory::Default, 0);
        SetManager(kTimeManagerSlot, &time);
        SetManager(kDeferredCallQueueSlot, &queue);
        // Every frame advances by exactly one frame delta.
        time.SetCaptureFrameRate(int32_t(1.0 / kFrameDelta + 0.5));
        // 0.01 s * 100 frames gives an interval of 1 s. Call i first comes due at (i + 1) / 10000
        // s, so the first at 0.0001 s and the last at 1 s, and the load stays even from one frame
        // to the next.
        const float interval = float(kFrameDelta * kFramesPerCycle);
        for (int i = 0; i < kPendingCalls; ++i)
            queue.Schedule(&CountRun, object->GetInstanceId(), float(interval * (i + 1) / kPendingCalls), nullptr,
                           interval, nullptr, kDeferredDynamicClock);
        g_Runs = 0;
        for (auto _ : state)
        {
            // Time has to move first: RunDue then sees the new frame's time and finds about 100
            // calls due.
            time.Update();
            queue.RunDue(kDeferredDynamicClock);
        }
        state.counters["runs/frame"] = double(g_Runs) / double(state.iterations());
        UnregisterManager(&time);
    }
    DestroySceneObject(object);
    ShutdownObjectSystem();
}
BENCHMARK(DeferredCallQueueRunDue);

struct PeerCall
{
    InstanceId object;
    float interval;
    int32_t (*callback)(SceneObject*, void*);
};

// Uses the same call count, first due times and interval as DeferredCallQueueRunDue, with the due
// time as the map key, so the calls to run are at the front.
void MultimapRunDue(benchmark::State& state)
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterClass<BenchObject>({400, "BenchObject"});
    GetTypeRegistry()->BuildIdTables();
    SceneObject* object = CreateObjectOfType(BenchObject::GetClassTypeInfo(), 0, MemoryCategory::Default, 0);
    std::multimap<double, PeerCall> calls;
    const float interval = float(kFrameDelta * kFramesPerCycle);
    for (int i = 0; i < kPendingCalls; ++i)
        calls.emplace(double(float(interval * (i + 1) / kPendingCalls)),
                      PeerCall{object->GetInstanceId(), interval, &CountRun});
    double now = 0;
    g_Runs = 0;
    for (auto _ : state)
    {
        now += kFrameDelta;
        // The walk stops at the first key later than now. A call put back during the walk lands
        // one interval after its old due time, 0.005 s becoming 1.005 s, so it isn't met again in
        // this frame.
        for (auto it = calls.begin(); it != calls.end() && it->first <= now;)
        {
            // The entry is copied and its next due time worked out before the erase, which ends
            // the life of what the iterator points to. Inserting into a multimap leaves iterators
            // valid, so the emplace may come first. Counting from the old due time rather than
            // from now keeps calls from drifting.
            const PeerCall call = it->second;
            const double due = it->first + double(call.interval);
            SceneObject* target = FindLiveObject(call.object);
            calls.emplace(due, call);
            it = calls.erase(it);
            if (target)
                call.callback(target, nullptr);
        }
    }
    state.counters["runs/frame"] = double(g_Runs) / double(state.iterations());
    DestroySceneObject(object);
    ShutdownObjectSystem();
}
BENCHMARK(MultimapRunDue);

// ---- component rules -------------------------------------------------------------------------------

template <int Id, class Parent> class RuleClass : public Parent
{
    // Id isn't read in the body. It makes each alias a type of its own, so RuleClass<56,
    // Component> and RuleClass<108, Component> can be registered separately although they share a
    // parent.
    GANNET_CLASS(RuleClass, Parent)
public:
    using Parent::Parent;
};

using Renderer = RuleClass<25, Component>;
using MeshRenderer = RuleClass<23, Renderer>;
using Collider = RuleClass<56, Component>;
using BoxCollider = RuleClass<65, Collider>;
using Body2D = RuleClass<50, Component>;
using Light = RuleClass<108, Component>;
using Joint = RuleClass<57, Component>;

// Class ids an instantiation asks about, in turn.
const int32_t kQueriedClasses[] = {23, 65, 108, 50, 57, 65, 4, 23};

// Drops rule tables left by an earlier run, since they are built on the first query and would
// belong to the previous registration. Parents are registered before their children, and the id
// tables are built once all classes are known. The ids repeat those in the aliases above and must
// stay in step with them.
void RegisterRuleClasses()
{
    ShutdownObjectSystem();
    InitObjectSystem();
    DestroyComponentRuleTables();
    RegisterContentObjectClass();
    RegisterComponentClass();
    RegisterEntityClass();
    RegisterTransformClass();
    RegisterClass<Renderer>({25, "Renderer", "", true});
    RegisterClass<MeshRenderer>({23, "MeshRenderer"});
    RegisterClass<Collider>({56, "Collider", "", true});
    RegisterClass<BoxCollider>({65, "BoxCollider"});
    RegisterClass<Body2D>({50, "Body2D"});
    RegisterClass<Light>({108, "Light"});
    RegisterClass<Joint>({57, "Joint"});
    GetTypeRegistry()->BuildIdTables();
    GetTypeRegistry()->CallInitHooks();
}

template <class T> T* Make()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

// A typical prefab entity: transform, renderer, collider, light.
Entity* MakeRuleEntity()
{
    Entity* entity = Make<Entity>();
    entity->AddComponentRaw(Make<Transform>());
    entity->AddComponentRaw(Make<MeshRenderer>());
    entity->AddComponentRaw(Make<BoxCollider>());
    entity->AddComponentRaw(Make<Light>());
    return entity;
}

// Takes components from the end, so the remaining indexes stay valid, and destroys the entity only
// once it is empty.
void DestroyRuleEntity(Entity* entity)
{
    while (entity->GetComponentCount() > 0)
        DestroySceneObject(entity->TakeComponentAtIndex(entity->GetComponentCount() - 1));
    DestroySceneObject(entity);
}

void ComponentRulesCanAdd(benchmark::State& state)
{
    RegisterRuleClasses();
    Entity* entity = MakeRuleEntity();
    CanAddComponentOfClass(entity, 4); // the tables are built on the first query
    size_t next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(CanAddComponentOfClass(entity, kQueriedClasses[next]));
        next = (next + 1) % std::size(kQueriedClasses);
    }
    DestroyRuleEntity(entity);
    GetTypeRegistry()->CallCleanupHooks();
    DestroyComponentRuleTables();
    ShutdownObjectSystem();
}
BENCHMARK(ComponentRulesCanAdd);

// The same rules in hash maps of class ids, is-a by walking the parents.
struct PeerRules
{
    std::unordered_map<int32_t, std::vector<int32_t>> conflicts;
    std::unordered_map<int32_t, bool> multiple;

    // Compares the type itself first, then each parent up to the root: a MeshRenderer asked for 25
    // fails on 23 and matches one step up. A null type gives false.
    static bool IsA(const TypeInfo* type, int32_t baseId)
    {
        for (; type; type = type->parent)
        {
            if (type->persistentClassId == baseId)
                return true;
        }
        return false;
    }
    // Checks duplicates first, then conflicts. With the entity from MakeRuleEntity, 23 is refused
    // because one is present and it isn't in multiple; 65 passes because it may repeat; 50 is
    // refused because the BoxCollider is a 56, which 50 conflicts with; 57 passes.
    bool CanAdd(const Entity* entity, int32_t classId) const
    {
        int count = 0;
        for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
            count += IsA(entity->GetComponentAtIndex(i)->GetTypeInfo(), classId) ? 1 : 0;
        auto found = multiple.find(classId);
        // Only an entry for the exact class allows repeats; this flag isn't looked up on the
        // parents, unlike the conflicts below.
        if (count != 0 && (found == multiple.end() || !found->second))
            return false;
        // The rules of a class and of its ancestors apply to it.
        for (const TypeInfo* type = FindTypeById(classId); type; type = type->parent)
        {
            auto rules = conflicts.find(type->persistentClassId);
            if (rules == conflicts.end())
                continue;
            for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
            {
                for (int32_t other : rules->second)
                {
                    if (IsA(entity->GetComponentAtIndex(i)->GetTypeInfo(), other))
                        return false;
                }
            }
        }
        return true;
    }
};

void HashMapRulesCanAdd(benchmark::State& state)
{
    RegisterRuleClasses();
    Entity* entity = MakeRuleEntity();
    PeerRules rules;
    // CanAdd looks up only the class being added, so a conflict that works both ways is listed on
    // both sides, as 50 and 56 do.
    rules.conflicts = {{23, {212}}, {56, {50, 53, 230}}, {57, {50, 53, 230}}, {50, {54, 56, 57, 75}}};
    rules.multiple = {{65, true}};
    size_t next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(rules.CanAdd(entity, kQueriedClasses[next]));
        next = (next + 1) % std::size(kQueriedClasses);
    }
    DestroyRuleEntity(entity);
    GetTypeRegistry()->CallCleanupHooks();
    ShutdownObjectSystem();
}
BENCHMARK(HashMapRulesCanAdd);

} // namespace
