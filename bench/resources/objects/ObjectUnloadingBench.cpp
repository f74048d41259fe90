/*
 * Times the destruction of the same number of plain objects in two ways, and reports objects per
 * second for both. Each iteration makes a fresh set with the timer paused, since destroying uses
 * the set up. The object system is started once, by whichever benchmark runs first, and stays up
 * for the other.
 */
#include "resources/objects/ObjectUnloading.h"
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "support/BenchScale.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <vector>

// The shutdown pass over many objects against destroying the same objects one by one in
// creation order, with no ordering passes.

namespace
{

class PlainObject : public SceneObject
{
    GANNET_CLASS(PlainObject, SceneObject)
public:
    using SceneObject::SceneObject;
};

void EnsureObjectSystem()
{
    static bool ready = []
    {
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        InitObjectSystem();
        // The class has to be registered before BuildIdTables, and both before the first
        // CreateObjectOfType of it.
        RegisterClass<PlainObject>({330, "PlainObject"});
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    (void)ready;
}

int ObjectCount()
{
    return BenchSize(100000, 1000);
}

std::vector<SceneObject*> MakeObjects(int count)
{
    std::vector<SceneObject*> objects;
    objects.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        objects.push_back(CreateObjectOfType(PlainObject::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    return objects;
}

void BM_DestroyAllObjects(benchmark::State& state)
{
    EnsureObjectSystem();
    for (auto _ : state)
    {
        state.PauseTiming();
        // The returned pointers are dropped, because DestroyAllObjects takes no list.
        MakeObjects(ObjectCount());
        state.ResumeTiming();
        DestroyAllObjects();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ObjectCount());
}
BENCHMARK(BM_DestroyAllObjects)->Unit(benchmark::kMillisecond);

void BM_DestroyObjectsOneByOne(benchmark::State& state)
{
    EnsureObjectSystem();
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<SceneObject*> objects = MakeObjects(ObjectCount());
        state.ResumeTiming();
        // The pointers dangle after this loop; the vector then frees just its own array, still on
        // the clock.
        for (SceneObject* object : objects)
            DestroySceneObject(object);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ObjectCount());
}
BENCHMARK(BM_DestroyObjectsOneByOne)->Unit(benchmark::kMillisecond);

} // namespace
