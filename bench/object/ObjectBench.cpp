/*
 * Runs three comparisons, each pairing the object system with a plain C++ counterpart: type tests,
 * creation and destruction in batches, and look-up by instance id. Function-local statics set up
 * the object system, the populations and the shuffled keys on first use, ahead of the timed loops,
 * and later benchmarks share them. The two populations are not destroyed here, so later benchmarks
 * run while those objects are still alive.
 */
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "object/types/SceneObject.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

// Is-a by class-index range against dynamic_cast on a chain of eight classes;
// registration churn and look-up by id against a standard map registry.

namespace
{

class Level0 : public SceneObject
{
    GANNET_CLASS(Level0, SceneObject)
public:
    using SceneObject::SceneObject;
};
// Each generated class adds only what GANNET_CLASS declares and inherits its parent's
// constructors, so the levels differ in depth and not in data.
#define GANNET_BENCH_LEVEL(Name, Parent)                                                                     \
    class Name : public Parent                                                                               \
    {                                                                                                        \
        GANNET_CLASS(Name, Parent)                                                                           \
    public:                                                                                                  \
        using Parent::Parent;                                                                                \
    };
GANNET_BENCH_LEVEL(Level1, Level0)
GANNET_BENCH_LEVEL(Level2, Level1)
GANNET_BENCH_LEVEL(Level3, Level2)
GANNET_BENCH_LEVEL(Level4, Level3)
GANNET_BENCH_LEVEL(Level5, Level4)
GANNET_BENCH_LEVEL(Level6, Level5)
GANNET_BENCH_LEVEL(Level7, Level6)
GANNET_BENCH_LEVEL(Sibling, Level0)

void EnsureObjectSystem()
{
    // The initialiser of a local static runs once, even if several threads arrive together; the
    // others wait until it is done.
    static bool ready = []
    {
        // As in the program: the memory manager active on the main thread.
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        InitObjectSystem();
        RegisterClass<Level0>({300, "Level0"});
        RegisterClass<Level1>({301, "Level1"});
        RegisterClass<Level2>({302, "Level2"});
        RegisterClass<Level3>({303, "Level3"});
        RegisterClass<Level4>({304, "Level4"});
        RegisterClass<Level5>({305, "Level5"});
        RegisterClass<Level6>({306, "Level6"});
        RegisterClass<Level7>({307, "Level7"});
        RegisterClass<Sibling>({308, "Sibling"});
        // Comes after the last RegisterClass, so all nine benchmark classes are registered when
        // the tables are built.
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    (void)ready;
}

// Deepest objects mixed with a sibling branch, tested against a class in the middle.
std::vector<SceneObject*>& Population()
{
    static std::vector<SceneObject*> objects = []
    {
        EnsureObjectSystem();
        std::vector<SceneObject*> made;
        for (int i = 0; i < 1024; ++i)
        {
            // Of the 1024 indices, 342 are divisible by three and give a Sibling; the other 682
            // give a Level7. Sibling branches off at Level0 and is no Level3, so a pass of either
            // type test counts 682 hits.
            const TypeInfo* type = (i % 3 == 0) ? Sibling::GetClassTypeInfo() : Level7::GetClassTypeInfo();
            made.push_back(CreateObjectOfType(type, 0, MemoryCategory::Default, 0));
        }
        // Unshuffled, the types would repeat every three objects, a pattern a branch predictor can
        // learn. The fixed seed keeps the order the same from run to run of one build.
        std::shuffle(made.begin(), made.end(), std::mt19937(7));
        return made;
    }();
    return objects;
}

void IsA_ClassIndexRange(benchmark::State& state)
{
    std::vector<SceneObject*>& objects = Population();
    const TypeInfo* target = Level3::GetClassTypeInfo();
    for (auto _ : state)
    {
        int hits = 0;
        for (SceneObject* object : objects)
            hits += object->IsDerivedFrom(target);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(objects.size()));
}
BENCHMARK(IsA_ClassIndexRange);

void IsA_DynamicCast(benchmark::State& state)
{
    std::vector<SceneObject*>& objects = Population();
    for (auto _ : state)
    {
        int hits = 0;
        for (SceneObject* object : objects)
            hits += dynamic_cast<Level3*>(object) != nullptr;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(objects.size()));
}
BENCHMARK(IsA_DynamicCast);

constexpr int kChurnBatch = 256;

void Churn_RegisterAndDestroy(benchmark::State& state)
{
    EnsureObjectSystem();
    const TypeInfo* type = Level1::GetClassTypeInfo();
    SceneObject* batch[kChurnBatch];
    for (auto _ : state)
    {
        // The whole batch is created before the first object is destroyed, so 256 are live
        // together and an allocator cannot simply hand the same block back each time.
        for (SceneObject*& object : batch)
            object = CreateObjectOfType(type, 0, MemoryCategory::Default, 0);
        for (SceneObject* object : batch)
            DestroySceneObject(object);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kChurnBatch);
}
BENCHMARK(Churn_RegisterAndDestroy);

// The peer: plain new/delete with a standard map from id to object.
struct PlainObject
{
    // The virtual destructor gives the object a table pointer; with the fields and padding it
    // takes 40 bytes on the usual 64-bit ABIs.
    virtual ~PlainObject() = default;
    int32_t id = 0;
    uint32_t flags = 0;
    void* callbacks = nullptr;
    uint32_t handle = 0;
    void* wrapper = nullptr;
};

void Churn_NewDeleteUnorderedMap(benchmark::State& state)
{
    std::unordered_map<int32_t, PlainObject*> registry;
    // Buckets are reserved up front to keep rehashing out of the timing, although the map holds at
    // most one batch of 256 entries.
    registry.reserve(131072);
    int32_t counter = -2;
    PlainObject* batch[kChurnBatch];
    for (auto _ : state)
    {
        for (PlainObject*& object : batch)
        {
            object = new PlainObject;
            // Ids run -4, -6, -8 and so on, so emplace meets no duplicate and each object is found
            // again under its own id.
            counter -= 2;
            object->id = counter;
            registry.emplace(counter, object);
        }
        for (PlainObject* object : batch)
        {
            registry.erase(object->id);
            delete object;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kChurnBatch);
}
BENCHMARK(Churn_NewDeleteUnorderedMap);

// 10^5 live objects, looked up in random order by every benchmark thread.
constexpr int kLookUpObjects = 100000;

std::vector<SceneObject*>& LookUpPopulation()
{
    static std::vector<SceneObject*> objects = []
    {
        EnsureObjectSystem();
        std::vector<SceneObject*> made;
        for (int i = 0; i < kLookUpObjects; ++i)
            made.push_back(CreateObjectOfType(Level1::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        return made;
    }();
    return objects;
}

const std::vector<InstanceId>& LookUpKeys()
{
    static const std::vector<InstanceId> keys = []
    {
        std::vector<InstanceId> made;
        for (SceneObject* object : LookUpPopulation())
            made.push_back(object->GetInstanceId());
        // The shuffle breaks the creation order, so successive look-ups do not walk through the
        // objects as they were made.
        std::shuffle(made.begin(), made.end(), std::mt19937(3));
        return made;
    }();
    return keys;
}

void Lookup_ObjectRefGet(benchmark::State& state)
{
    const std::vector<InstanceId>& keys = LookUpKeys();
    // Threads start at different keys, thread 1 at 7919 and thread 7 at 55433; the modulo in the
    // loop wraps the index at 100000.
    size_t next = size_t(state.thread_index()) * 7919;
    for (auto _ : state)
    {
        for (int i = 0; i < 64; ++i, ++next)
            benchmark::DoNotOptimize(ObjectRef::Get(keys[next % keys.size()]));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 64);
}
// Wall-clock time makes the runs with one and eight threads comparable as throughput.
BENCHMARK(Lookup_ObjectRefGet)->Threads(1)->Threads(8)->UseRealTime();

// The peer: an unlocked standard map, read by every thread at once.
void Lookup_UnorderedMapFind(benchmark::State& state)
{
    // The map is const once the initialiser returns, so concurrent finds need no lock. It holds
    // the same objects that the keys were taken from.
    static const std::unordered_map<int32_t, SceneObject*> map = []
    {
        std::unordered_map<int32_t, SceneObject*> made;
        made.reserve(131072);
        for (SceneObject* object : LookUpPopulation())
            made.emplace(object->GetInstanceId(), object);
        return made;
    }();
    const std::vector<InstanceId>& keys = LookUpKeys();
    size_t next = size_t(state.thread_index()) * 7919;
    for (auto _ : state)
    {
        for (int i = 0; i < 64; ++i, ++next)
        {
            auto it = map.find(keys[next % keys.size()]);
            benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 64);
}
BENCHMARK(Lookup_UnorderedMapFind)->Threads(1)->Threads(8)->UseRealTime();

} // namespace
