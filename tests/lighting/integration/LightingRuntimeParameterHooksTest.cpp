/*
 * Checks the parameter hooks at two levels: called directly through the hook table, and reached
 * through a lighting world that owns systems and instances. The timed solve gets hand-made
 * radiosity data and a uniform input result, and its ticks are then followed into the world's
 * statistics. The parameter blocks are pushed through the world into a system's cluster bytes and
 * an instance's node bytes, where the element count decides who accepts a block. The objects
 * borrow memory held by the test, so each test takes them apart in a fixed order.
 */
#include "../runtime/objects/RecordingHooks.h"
#include "SystemCoreLayout.h"

#include "lighting/integration/LightingRuntimeDataHooks.h"
#include "lighting/integration/LightingRuntimeParameterHooks.h"
#include "lighting/kernels/CubeMapQueries.h"
#include "lighting/kernels/LightingBuffers.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingTimingStats.h"
#include "lighting/runtime/data/DataBlockFixtures.h"
#include "lighting/runtime/data/LightingDataObjects.h"
#include "lighting/runtime/kernels/OutputCompose.h"
#include "lighting/runtime/objects/LightingInstance.h"
#include "lighting/runtime/objects/LightingSurfaceSet.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"
#include "lighting/writer/LoadableLightingData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// The parameter blocks the world pushes into every system and instance, and
// the timed solve the world measures a system's update with.
namespace parameter_hooks_test
{

using system_core_layout::UniformResult;

// Wraps the object tests' fixture: the base is set up first and torn down last, so the hooks are
// installed and removed while its environment stands.
class ParameterHooksTest : public LightingObjectsTest
{
protected:
    void SetUp() override
    {
        LightingObjectsTest::SetUp();
        InstallLightingRuntimeDataHooks();
        InstallLightingRuntimeParameterHooks();
    }
    void TearDown() override
    {
        UninstallLightingRuntimeParameterHooks();
        UninstallLightingRuntimeDataHooks();
        LightingObjectsTest::TearDown();
    }
};

// A lightmap's radiosity data of 8 x 8 texels gathering the system of the id.
struct LitRadiosity
{
    static constexpr uint16_t kSide = 8;
    uint8_t id[16];
    std::vector<uint8_t> stored;
    RadiosityCore core;

    LitRadiosity()
    {
        // The bytes 0x30 to 0x3F name the system whose light is gathered; the data's own id, set
        // further down, is a different one.
        for (int i = 0; i < 16; ++i)
            id[i] = uint8_t(0x30 + i);
        const lighting_data_builder::Block lit = loadable_lighting_data::LitRadiosityBlock(id, kSide, kSide);
        stored.assign(lit.data(), lit.data() + lit.size);
        // Taken before the vector grows, so that the block's stated size leaves out the slack
        // added next.
        const int32_t size = int32_t(stored.size());
        stored.resize(stored.size() + DataBlockRef::kPayloadSlack + 16, 0);
        core.id = SystemId{0x51, 0x52};
        core.width = kSide;
        core.height = kSide;
        // Read after the resize, which may move the bytes. The pointer leads into this object's
        // vector, so a copy of the struct would refer to the original.
        core.radiosityBlock.data = stored.data();
        core.radiosityBlock.byteSize = size;
        core.radiosityBlock.blockType = 1;
    }
};

// The timed solve runs the system's lightmap solve in the set's work block:
// the workspace first, then its own texels, which take the gathered light;
// a request without a work block is refused and counts no ticks.
TEST_F(ParameterHooksTest, TheTimedSolveGathersIntoTheWorkBlocksOwnTexels)
{
    LitRadiosity radiosity;
    const LightingIntegrationHooks& hooks = GetLightingIntegrationHooks();
    // Rounds up to a multiple of 16, 40 becoming 48 for instance. A failure value of -1 would come
    // out as 0, which the check for a positive workspace catches.
    const int32_t workspace = (hooks.systemInputWorkSize(&radiosity.core) + 15) & ~15;
    const int32_t size = hooks.lightingDataWorkBlockSize(&radiosity.core);
    const int32_t texels = LitRadiosity::kSide * LitRadiosity::kSide;
    ASSERT_GT(workspace, 0);
    EXPECT_EQ(workspace + 8 * texels, size);
    EXPECT_EQ(-1, hooks.lightingDataWorkBlockSize(nullptr));

    // The division leaves no remainder: the workspace is a multiple of 16 and the 64 texels add 8
    // * 64 = 512 bytes.
    std::vector<uint64_t> work(size_t(size) / 8, 0);
    const std::vector<uint8_t> result = UniformResult(radiosity.id, int32_t(loadable_lighting_data::kLitLeafCount) + 2, 0.5f);
    LightingSolveRequest request;
    // Filled with a pattern first, so the null data and the scale of 1 must come from the hook and
    // not from memory that happened to be zero.
    std::memset(&request, 0x5A, sizeof(request));
    hooks.initLightingSolveRequest(&request);
    EXPECT_EQ(nullptr, request.data);
    EXPECT_EQ(1.0f, request.scale);
    request.data = &radiosity.core;
    request.workBlock = work.data();
    request.auxiliary = result.data();
    uint32_t ticks = 0;
    EXPECT_TRUE(hooks.runLightingTimedSolve(&request, &ticks));
    EXPECT_GT(ticks, 0u);
    // The texels begin behind the rounded workspace; an offset taken from the unrounded size could
    // land inside the padding.
    const auto* written = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(work.data()) + workspace);
    int lit = 0;
    for (int32_t t = 0; t < texels; ++t)
        lit += (written[t] & 0x00FFFFFFu) != 0 ? 1 : 0;
    EXPECT_EQ(texels, lit);
    EXPECT_EQ(0, RecordedReports::Count(16));

    request.workBlock = nullptr;
    // A refused solve overwrites the ticks with 0, so the 7 must disappear.
    ticks = 7;
    EXPECT_FALSE(hooks.runLightingTimedSolve(&request, &ticks));
    EXPECT_EQ(0u, ticks);
    EXPECT_EQ(1, RecordedReports::Count(16));
}

// Through the world's update measure: a system whose active set has its work
// block records the solve's real ticks under the set's data.
TEST_F(ParameterHooksTest, TheUpdateMeasureRecordsTheTicksOfTheSystemsSolve)
{
    LitRadiosity radiosity;
    // Created by the test and lent to the world, so it has to outlive the world and is destroyed
    // after it.
    auto* stats = CreateLightingObject<LightingTimingStats>(__FILE__, __LINE__, "test");
    LightingWorldCreation creation{};
    creation.statistics = stats;
    RuntimeLightingWorld* world = RuntimeLightingWorld::Create(creation);
    ASSERT_NE(nullptr, world);
    LightingSystem* system = LightingSystem::Create(0);
    LightingSurfaceSet* set = LightingSurfaceSet::Create(&radiosity.core, nullptr, 5, false);
    ASSERT_TRUE(system->SetSingleSurfaceSet(set));
    // The measure solves in this block, so it has to exist before the call below.
    ASSERT_TRUE(set->CreateWorkBlock());
    world->MeasureSystemUpdate(system);
    LightingObjectId dataId;
    // The statistics are keyed by the data's id, which forms the first bytes of the core.
    std::memcpy(static_cast<void*>(&dataId), static_cast<const void*>(&radiosity.core), sizeof(dataId));
    LightingStatistic statistic;
    ASSERT_TRUE(stats->Keyed(1, dataId, 2, statistic));
    EXPECT_EQ(1u, statistic.count);
    EXPECT_GT(statistic.last, 0.0);
    EXPECT_EQ(0, RecordedReports::Count(16));

    LightingObject::Release(system);
    LightingObject::Release(set);
    RuntimeLightingWorld::Destroy(world);
    // The object sits in memory from the runtime's allocator, so it is destroyed by hand and its
    // memory given back separately.
    stats->~LightingTimingStats();
    LightingRuntimeFree(stats, __FILE__, __LINE__, "test");
}

// Both blocks through the world: every system's parameter state and every
// instance's parameter buffer take the block's bytes, the system's change is
// marked; a block B of another element count is refused and writes nothing.
TEST_F(ParameterHooksTest, TheWorldAppliesBothBlocksToEverySystemAndInstance)
{
    // Two leaves and their parent: three clusters.
    system_core_layout::Plan plan;
    plan.leaves.resize(2);
    for (system_core_layout::Leaf& leaf : plan.leaves)
        leaf.records.push_back(system_core_layout::PointWord(0, 0, 0, 128));
    plan.parents.push_back({{255, 255}});
    system_core_layout::StoredInput stored(system_core_layout::Write(plan), SystemId{7, 8});
    RuntimeLightingWorld* world = CreateLightingObject<RuntimeLightingWorld>(__FILE__, __LINE__, "test",
                                                                             LightingWorldCreation{});
    ASSERT_NE(nullptr, world);
    LightingSystem* system = LightingSystem::Create(0);
    system->Bind(&stored.input, 0, 0);
    system->SetId(LightingObjectId::FromWords(1, 0, 0, 0));
    // Needs the bound input, whose three clusters set the size of the state.
    void* parameters = MakeSystemParameters(system, &stored.input);
    ASSERT_NE(nullptr, parameters);
    auto* state = static_cast<ClusterByteBuffer*>(system->ParameterState());
    ASSERT_EQ(3, state->count);
    ASSERT_NE(nullptr, system->FollowOnTarget());
    world->Map(LightingWorld::kSystemMap).Insert(system->Id(), system);

    DataBlockFixtures::BlockWriter indexWriter = DataBlockFixtures::IndexBlock();
    std::vector<uint64_t> index((indexWriter.Size() + DataBlockRef::kPayloadSlack) / 8 + 4, 0);
    std::memcpy(index.data(), indexWriter.Bytes().data(), indexWriter.Size());
    CubeMapCore cubeMap;
    cubeMap.id = SystemId{0x71, 0x72};
    // An index block without a cube block is enough here, as the instance's parameters are counted
    // by node.
    cubeMap.indexBlock.data = index.data();
    cubeMap.indexBlock.byteSize = int32_t(indexWriter.Size());
    cubeMap.indexBlock.blockType = indexWriter.type;
    cubeMap.faceSize = 8;
    LightingInstance* instance = LightingInstance::Create();
    instance->BindData(&cubeMap);
    uint8_t nodes[2] = {0, 0};
    // The instance is lent two bytes on the stack, one per node.
    instance->SetParameterBuffer(nodes);
    world->Map(LightingWorld::kInstanceMap).Insert(LightingObjectId::FromWords(2, 0, 0, 0), instance);

    const LightingParameterBlockA half{0.5f};
    EXPECT_EQ(1, world->ApplyToAllA(&half));
    EXPECT_EQ(1, system->StateChangedByte());
    // Clusters and nodes quantise alike: 0.5 * 255 = 127.5 is cut to 127.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(127, state->Data()[i]) << i;
    EXPECT_EQ(127, nodes[0]);
    EXPECT_EQ(127, nodes[1]);

    const uint8_t clusterBytes[3] = {10, 20, 30};
    const uint8_t nodeBytes[2] = {40, 50};
    const LightingParameterBlockB forClusters{3, clusterBytes};
    // One call, two outcomes: the three clusters take the bytes while the two nodes refuse them
    // with one report. A refusal therefore does not hold up the other kind of object.
    world->ApplyToAllB(&forClusters);
    EXPECT_EQ(0, std::memcmp(clusterBytes, state->Data(), 3));
    EXPECT_EQ(127, nodes[0]) << "three values for two nodes";
    EXPECT_EQ(1, RecordedReports::Count(16));
    // The reverse case, where the nodes accept the block and the clusters keep 10, 20 and 30.
    const LightingParameterBlockB forNodes{2, nodeBytes};
    world->ApplyToAllB(&forNodes);
    EXPECT_EQ(0, std::memcmp(nodeBytes, nodes, 2));
    EXPECT_EQ(10, state->Data()[0]) << "two values for three clusters";
    EXPECT_EQ(2, RecordedReports::Count(16));

    int32_t at = 0;
    // Both objects leave the world's maps before they are released, so the world holds no pointer
    // to them when it is destroyed last.
    world->Map(LightingWorld::kInstanceMap).Remove(LightingObjectId::FromWords(2, 0, 0, 0), at);
    world->Map(LightingWorld::kSystemMap).Remove(system->Id(), at);
    // Takes the borrowed stack bytes away from the instance before it is released.
    instance->SetParameterBuffer(nullptr);
    FreeSystemParameters(system, parameters);
    EXPECT_EQ(nullptr, system->ParameterState());
    EXPECT_EQ(nullptr, system->FollowOnTarget());
    LightingObject::Release(instance);
    LightingObject::Release(system);
    RuntimeLightingWorld::Destroy(world);
}

} // namespace parameter_hooks_test
