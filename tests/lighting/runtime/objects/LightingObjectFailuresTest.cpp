/*
 * Runs complete object lifetimes while one chosen allocation fails, and checks that no block stays
 * allocated. A first run without failures counts the allocations of a scenario, then the scenario
 * is repeated once for each of them with that one failing. The scenarios carry on after a failed
 * step, so later calls meet half-built objects.
 */
#include "RecordingHooks.h"

#include "lighting/runtime/objects/LightingInstance.h"
#include "lighting/runtime/objects/LightingProbeSet.h"
#include "lighting/runtime/objects/LightingSystem.h"

#include <functional>

namespace
{

// Each scenario builds one object, uses what allocates and releases it; it
// must cope with any allocation failing.
struct FailureScenario
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::function<void(const void* data)> run;
};

void RunSystemScenario(const void* data)
{
    LightingSystem* system = LightingSystem::Create(14);
    if (!system)
        return;
    system->Bind(data, 1, 1);
    system->CreateStates();
    system->CreateAuxiliaryBlock();
    system->CreateExtraBlockA();
    system->CreateExtraBlockB();
    if (LightingOutputBuffers* buffers = system->CreateOutputBuffers())
    {
        // One array serves as colour, emission and weight source. Byte 16 holds the element count,
        // 4, and the 64 bytes are a 32-byte header plus 4 elements of 8 bytes, the largest of the
        // three element sizes.
        alignas(16) static uint8_t colour[64] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4};
        buffers->SetSource({nullptr, nullptr, colour, colour, colour, 0}, data);
        buffers->Update(data, true);
    }
    uint8_t source[16] = {};
    system->SetSlotBlock(source, 5);
    // A null source swaps the copied block in slot 5 for a default one, which covers freeing and
    // allocating on the same slot.
    system->SetSlotBlock(nullptr, 5);
    system->SetSlotValue({{1, 1, 1, 1}}, 6);
    system->FindOrCreateKeyedBlock(1);
    system->FindOrCreateKeyedBlock(2);
    LightingSurfaceSet* set = LightingSurfaceSet::Create(data, nullptr, 0, false);
    if (set)
    {
        set->CreateWorkBlock();
        system->SetSingleSurfaceSet(set);
        system->ResizeCountArray();
        system->List().PushBack(3);
        system->RunListQuery(system->List());
        // Ownership comes last because a system that owns its sets refuses a new list. From here
        // the unload has to release the set, as nothing else in this scenario does.
        system->SetOwnsSurfaceSets(true);
    }
    system->Unload(true);
    LightingObject::Release(system);
}

void RunProbeScenario(const void* data)
{
    LightingProbeSet* probes = LightingProbeSet::Create();
    if (!probes)
        return;
    probes->SetBlob(data, 0, 9);
    probes->AllocateCoefficients(false);
    probes->SetCountedArray(3, AllocateCountedArrayBlock(4, 4, 16, __FILE__, __LINE__, "test"));
    probes->Unload();
    LightingObject::Release(probes);
}

void RunInstanceScenario(const void* data)
{
    MemoryLightingSurfaceFactory factory;
    LightingInstance* instance = LightingInstance::Create();
    if (!instance)
        return;
    instance->SetData(data);
    instance->EnsureSurface(&factory, 0);
    uint8_t source[16] = {};
    instance->SetSlotBlock(source, 3);
    instance->SetSlotValue({{2, 2, 2, 2}}, 1);
    // Two different keys make the key and object lists take a second entry.
    instance->FindOrCreateKeyedObject(4);
    instance->FindOrCreateKeyedObject(5);
    instance->Unload();
    LightingObject::Release(instance);
}

class ObjectFailuresTest : public LightingObjectsTest, public ::testing::WithParamInterface<FailureScenario>
{
};

} // namespace

TEST_P(ObjectFailuresTest, EveryAllocationMayFail)
{
    const FailureScenario& scenario = GetParam();
    // The allocator's counter keeps running through all the runs, so the scenario's own total is a
    // difference.
    const int start = allocator.allocations;
    scenario.run(data);
    const int total = allocator.allocations - start;
    // Guards against a scenario that returns early and would leave the loop below with almost
    // nothing to try.
    ASSERT_GT(total, 2);
    EXPECT_EQ(allocator.LiveBlocks(), 0);
    for (int failing = 1; failing <= total; ++failing)
    {
        // With 10 allocations made so far and failing at 3, failAt becomes 13: the third
        // allocation of the coming run.
        allocator.failAt = allocator.allocations + failing;
        scenario.run(data);
        EXPECT_EQ(allocator.LiveBlocks(), 0) << "allocation " << failing << " failed";
    }
    // Clears the last failure point so that it can't hit an allocation made after the loop.
    allocator.failAt = 0;
}

INSTANTIATE_TEST_SUITE_P(Objects, ObjectFailuresTest,
                         ::testing::Values(FailureScenario{"System", RunSystemScenario},
                                           FailureScenario{"ProbeSet", RunProbeScenario},
                                           FailureScenario{"Instance", RunInstanceScenario}),
                         [](const ::testing::TestParamInfo<FailureScenario>& info) { return std::string(info.param.name); });
