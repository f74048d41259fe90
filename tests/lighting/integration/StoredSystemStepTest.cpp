#include "../LightSceneFixtures.h"
#include "../runtime/objects/RecordingHooks.h"
#include "SystemCoreLayout.h"

#include "lighting/integration/HostLightingSystem.h"
#include "lighting/integration/LightingRuntimeDataHooks.h"
#include "lighting/integration/LightingRuntimeInstanceHooks.h"
#include "lighting/writer/VisibilityBlockWriter.h"
#include "lighting/kernels/LightingBuffers.h"
#include "lighting/runtime/kernels/OutputCompose.h"
#include "lighting/runtime/objects/LightingOutputBuffers.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

// A system of stored input data through the world's system step with the
// integration's data hooks: every block it needs is sized and built from the
// input, the solve lays the system out by its core block, and the compose's
// result carries the hierarchy's parent.
namespace stored_system_step_test
{

using light_scene_fixtures::V;

constexpr uint32_t kPointKey = 5;

using system_core_layout::TwoUpFacingLeaves;

class StoredSystemStepTest : public LightingObjectsTest
{
protected:
    void SetUp() override
    {
        LightingObjectsTest::SetUp();
        InstallLightingRuntimeDataHooks();
        world = CreateLightingObject<RuntimeLightingWorld>(__FILE__, __LINE__, "test", LightingWorldCreation{});
        ASSERT_NE(world, nullptr);
        world->SetKeyValue(kPointKey, 1);
        // Registry C: seen by every system, no visibility slots.
        lights.Directional(V(0.2f, 0, -1));
        lights.Point(V(0.5f, 0.5f, 1), 1.5f);
        AddLight(1, lights.handles[0], sizeof(DirectionalLightDescriptor), 0);
        AddLight(2, lights.handles[1], sizeof(PointLightDescriptor), kPointKey);
        world->SizeLightHandleArray();
        world->GatherLightHandles();
        block = static_cast<LightingWorkerBlock*>(
            LightingRuntimeAllocate(sizeof(LightingWorkerBlock), 16, __FILE__, __LINE__, "test"));
        *block = LightingWorkerBlock{nullptr, nullptr};
    }
    void TearDown() override
    {
        FreeCountedArray(block->first, __FILE__, __LINE__, "test");
        FreeCountedArray(block->second, __FILE__, __LINE__, "test");
        LightingRuntimeFree(block, __FILE__, __LINE__, "test");
        LightingObject::Release(system);
        for (LightingSystem* earlier : earlierSystems)
            LightingObject::Release(earlier);
        RuntimeLightingWorld::Destroy(world);
        UninstallLightingRuntimeDataHooks();
        LightingObjectsTest::TearDown();
    }

    void AddLight(uint32_t id, const RuntimeLight* descriptor, size_t size, uint32_t key,
                  int map = LightingWorld::kLightMapC)
    {
        auto* entry = static_cast<LightingLightEntry*>(
            LightingRuntimeAllocate(sizeof(LightingLightEntry), 8, __FILE__, __LINE__, "test"));
        entry->handle = LightingRuntimeAllocate(uint32_t(size), 16, __FILE__, __LINE__, "test");
        std::memcpy(entry->handle, descriptor, size);
        entry->key = key;
        entry->layerMask = 1;
        entry->changed = 0;
        world->Map(map).Insert(LightingObjectId::FromWords(id, 0, 0, 0), entry);
    }

    // The system as the world takes it in: bound to the input, its states
    // (its results) built by the world, the compose's light array its own
    // block, output arrays fed with white colours.
    LightingSystem* AddSystem(const SystemInputData& input, const void* visibility = nullptr)
    {
        if (visibility)
        {
            HostLightingSystem* host = HostLightingSystem::Create();
            host->Bind(&input, 0, 0);
            EXPECT_TRUE(host->SetDirectionalVisibility(visibility));
            system = host;
        }
        else
        {
            system = LightingSystem::Create(0);
            system->Bind(&input, 0, 0);
        }
        LightingObjectId id;
        id.first = input.id.first;
        id.second = input.id.second;
        system->SetId(id);
        system->LightTables().layerMask = 1;
        EXPECT_TRUE(world->AddSystem(system));
        system->CreateAuxiliaryBlock();
        system->SetComposeLight(system->AuxiliaryBlock());
        std::memset(colour, 255, sizeof(colour));
        const uint32_t cells = 3;
        std::memcpy(colour + 16, &cells, 4);
        LightingOutputSource source{nullptr, nullptr, colour, nullptr, nullptr, 0};
        system->CreateOutputBuffers()->SetSource(source, &input);
        system->SetIntensity(1.0f);
        return system;
    }

    static const float* Elements(const void* array)
    {
        return reinterpret_cast<const float*>(static_cast<const uint8_t*>(array) + kComposeArrayHeaderSize);
    }

    RuntimeLightingWorld* world = nullptr;
    LightingSystem* system = nullptr;
    std::vector<LightingSystem*> earlierSystems;
    light_scene_fixtures::LightSet lights;
    LightingWorkerBlock* block = nullptr;
    alignas(16) uint8_t colour[32 + 3 * 4];
};

TEST_F(StoredSystemStepTest, EveryKeyIsSolvedOverTheStoredLayoutAndTheResultCarriesTheParent)
{
    system_core_layout::StoredInput stored(system_core_layout::Write(TwoUpFacingLeaves()), SystemId{7, 8});
    AddSystem(stored.input);
    ASSERT_NE(system->StateA(), nullptr);
    ASSERT_NE(system->StateB(), nullptr);
    void* back = system->BackResult();
    world->UpdateSystemLighting(system, block);
    EXPECT_EQ(0, RecordedReports::Count(16));

    // Both keys solved into blocks of the three clusters, key 0 (the
    // directional light) lighting both leaves, key 5 (the point light above
    // the first leaf) only the first.
    ASSERT_EQ(2, system->BlockKeys().Count());
    const float* directional = Elements(system->FindOrCreateKeyedBlock(0));
    const float* point = Elements(system->FindOrCreateKeyedBlock(kPointKey));
    EXPECT_EQ(3u, ComposeArrayCount(system->FindOrCreateKeyedBlock(0)));
    EXPECT_GT(directional[0], 0.0f);
    EXPECT_GT(directional[4], 0.0f);
    EXPECT_GT(point[0], 0.0f);
    EXPECT_EQ(0.0f, point[4]);

    // Composed into the back result, which became the front one: each leaf
    // the sum of its keys through a white colour, the parent both leaves,
    // then the spare.
    ASSERT_EQ(back, system->FrontResult());
    const float* result = Elements(back);
    for (int lane = 0; lane < 3; ++lane)
    {
        for (int leaf = 0; leaf < 2; ++leaf)
            EXPECT_NEAR(directional[4 * leaf + lane] + point[4 * leaf + lane], result[4 * leaf + lane], 1e-4f)
                << leaf << " " << lane;
        EXPECT_NEAR(result[lane] + result[4 + lane], result[8 + lane], 1e-4f) << lane;
        EXPECT_EQ(0.0f, result[12 + lane]);
    }
    // The first compose changed every lit cell: the root has not settled.
    EXPECT_FALSE(IsOutputReady(back, 0));
}

TEST_F(StoredSystemStepTest, AHeldSystemMarksItsShownResultAndKeepsItsId)
{
    system_core_layout::StoredInput stored(system_core_layout::Write(TwoUpFacingLeaves()), SystemId{7, 8});
    AddSystem(stored.input);
    system->SetHoldWord(1);
    world->UpdateSystemLighting(system, block);
    const uint8_t* front = static_cast<const uint8_t*>(system->FrontResult());
    ASSERT_NE(nullptr, front);
    EXPECT_EQ(0, std::memcmp(front, &stored.input.id, 16));
    uint32_t flag = 0;
    std::memcpy(&flag, front + kComposeArrayCurrentOffset, 4);
    EXPECT_EQ(1u, flag);
    EXPECT_EQ(0, system->BlockKeys().Count());
}

// A directional light of registry A reaches each cluster as the system's
// stored visibility lets it through along the light: the cluster behind the
// occluder (byte 0) keeps only the unshadowed light of registry C, the one in
// front of it (255) both, and a byte between them a part of the second.
TEST_F(StoredSystemStepTest, AStoredVisibilityShadowsTheDirectionalLightClusterByCluster)
{
    lights.Directional(V(0.0f, 0, -1), V(1, 1, 1, 1), 0xFFFFFFFFu);
    AddLight(3, lights.handles[2], sizeof(DirectionalLightDescriptor), 0, LightingWorld::kLightMapA);
    world->SizeLightHandleArray();
    world->GatherLightHandles();

    struct Case
    {
        uint8_t first, second;
    };
    uint32_t next = 8;
    std::vector<std::unique_ptr<system_core_layout::StoredInput>> inputs;
    for (const Case c : {Case{0, 255}, Case{255, 0}, Case{255, 255}, Case{128, 0}})
    {
        using namespace visibility_block_writer;
        // Every direction sees the same bytes: the first leaf, the second, the parent.
        const lighting_data_builder::Block visibility = WriteVisibilityBlock(PlanRings(
            {2, 3, 2}, 1, 2, 3, [&](uint32_t, uint32_t i) { return i == 0 ? c.first : i == 1 ? c.second : 255u; }));
        inputs.push_back(std::make_unique<system_core_layout::StoredInput>(system_core_layout::Write(TwoUpFacingLeaves()),
                                                                           SystemId{7, next++}));
        AddSystem(inputs.back()->input, visibility.data());
        world->UpdateSystemLighting(system, block);
        EXPECT_EQ(0, RecordedReports::Count(16));
        const float* lit = Elements(system->FindOrCreateKeyedBlock(0));
        // The registry-C light alone gives each leaf the same amount: the
        // shadowed light adds its byte's share of the same amount again.
        const float alone = lit[0] / (1.0f + float(c.first) / 255.0f);
        EXPECT_GT(alone, 0.0f);
        EXPECT_NEAR(lit[4], alone * (1.0f + float(c.second) / 255.0f), 1e-3f) << int(c.first) << " " << int(c.second);
        if (c.first < c.second)
        {
            EXPECT_LT(lit[0], lit[4]);
        }
        earlierSystems.push_back(system);
        system = nullptr;
    }
}

// A system parameter set through the world reaches the system's parameter
// state: every cluster the quantised value, the value kept and the change
// marked; the same value again writes nothing.
TEST_F(StoredSystemStepTest, ASetSystemParameterWritesTheStateOfEveryCluster)
{
    InstallLightingRuntimeInstanceHooks();
    system_core_layout::StoredInput stored(system_core_layout::Write(TwoUpFacingLeaves()), SystemId{7, 8});
    AddSystem(stored.input);
    alignas(16) uint8_t memory[32 + 3];
    ClusterByteBuffer* state = InitByteBuffer(stored.input.id, 3, memory);
    ASSERT_NE(nullptr, state);
    system->SetParameterState(state);
    world->SetSystemParameter(system->Id(), 0.5f);
    EXPECT_EQ(0.5f, system->ParameterValue());
    EXPECT_EQ(1, system->ParameterChangedByte());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(127, state->Data()[i]) << i;
    state->Data()[0] = 9;
    world->SetSystemParameter(system->Id(), 0.5f);
    EXPECT_EQ(9, state->Data()[0]);
    world->SetSystemParameter(system->Id(), 2.0f);
    EXPECT_EQ(255, state->Data()[0]);
    EXPECT_EQ(0, RecordedReports::Count(16));
    system->SetParameterState(nullptr);
    UninstallLightingRuntimeInstanceHooks();
}

} // namespace stored_system_step_test
