/*
 * Drives a world's update of a single instance with the heavy stages replaced by hook lambdas that
 * count calls and keep what they were given. The fixture layers its own entries over the recording
 * hook table, creates a world and a worker block, and shares one global log with the lambdas.
 * Tests typically make an instance stale through a referenced system, call the update directly and
 * then check counters, face bytes, statistics and the last compose block. Teardown frees worker
 * buffers, objects, world and statistics before the base fixture counts live blocks. A plain test
 * at the end covers work sizes and block initialisers.
 */
#include "../../InstanceSampleWriter.h"
#include "../../LightSceneFixtures.h"
#include "../objects/RecordingHooks.h"

#include "lighting/runtime/base/LightingTimingStats.h"
#include "lighting/runtime/kernels/InstanceComposeBlocks.h"
#include "lighting/runtime/kernels/OutputCompose.h"
#include "lighting/runtime/kernels/RuntimeLights.h"
#include "lighting/runtime/objects/LightingInstance.h"
#include "lighting/runtime/objects/LightingVolume.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace instance_update_step_test
{

using light_scene_fixtures::LightSet;
using light_scene_fixtures::V;
using namespace instance_sample_writer;

// The surface hook, the compose facts and the face buffers share this size, so they change
// together.
constexpr int32_t kFaceSize = 4;
constexpr uint32_t kGatherKey = 5;

// Holds both the answers a test sets and the counts the lambdas add. It is kept in a global
// because the lambdas capture nothing, and SetUp resets it.
struct InstanceStepLog
{
    int composes = 0;
    int cubemaps = 0;
    bool composeAnswer = true;
    bool hasSampleSet = true;
    // A copy, so that a test can read it after the compose call has returned.
    LightingComposeBlock lastCompose{};
    // Number of 16-byte elements in a keyed block; the size and build entries both use it and must
    // agree.
    uint32_t keyedElements = 0;
};
InstanceStepLog g_InstanceLog;

class StepInstance : public LightingInstance
{
public:
    StepInstance() : LightingInstance(0)
    {
        // The widest clear the tests expect is 4 * 4 * 8 = 128 bytes; eight more bytes of 0xAB
        // behind it reveal a clear that runs too far.
        for (auto& face : faces)
            face.assign(kFaceSize * kFaceSize * 8 + 8, 0xAB);
    }
    void* FaceTexels(int32_t face) override { return faces[face].data(); }
    // Sums the values instead of counting calls; the tests expect 1 per marked update.
    void Operation8(int32_t value) override { marks += value; }
    std::vector<uint8_t> faces[6];
    int marks = 0;
};

// Counts runs of the direct path instead of doing its work, and opens the settings and the face
// mode to the tests.
class InstanceStepWorld : public RuntimeLightingWorld
{
public:
    using RuntimeLightingWorld::RuntimeLightingWorld;
    void UpdateInstanceDirect(LightingInstance*, LightingWorkerBlock*) override { ++directRuns; }
    LightingWorldSettings& MutableSettings() { return m_Settings; }
    void SetFaceMode(int32_t mode) { m_Parameters[2] = mode; }
    int directRuns = 0;
};

class InstanceUpdateStepTest : public LightingObjectsTest
{
protected:
    // The object fixture's SetUp comes first because it installs the plain table that is replaced
    // here, and the hooks are in place before the world is created.
    void SetUp() override
    {
        LightingObjectsTest::SetUp();
        g_InstanceLog = InstanceStepLog{};
        LightingIntegrationHooks table = RecordingHooks::Table();
        table.lightingDataHasSampleSet = [](const void*) { return g_InstanceLog.hasSampleSet; };
        table.lightingInstanceKeyedSize = [](const void*, int32_t) {
            return int32_t(kComposeArrayHeaderSize + 16 * g_InstanceLog.keyedElements);
        };
        table.buildLightingInstanceKeyed = [](void* block, const void*, int32_t) {
            // Zeroed elements let an output that no light reached read as 0. With six elements, 96
            // bytes follow the header and the count word says 6.
            std::memset(block, 0, kComposeArrayHeaderSize + 16 * g_InstanceLog.keyedElements);
            std::memcpy(static_cast<uint8_t*>(block) + kComposeArrayCountOffset, &g_InstanceLog.keyedElements, 4);
            return block;
        };
        table.getInstanceSurfaceWords = [](const void*, int32_t* extents, int32_t* size) {
            extents[0] = extents[1] = kFaceSize;
            *size = kFaceSize * kFaceSize;
            return true;
        };
        table.composeInstanceOutput = [](void* block, void* work, int32_t* elapsed) {
            ++g_InstanceLog.composes;
            g_InstanceLog.lastCompose = *static_cast<LightingComposeBlock*>(block);
            EXPECT_NE(work, nullptr);
            *elapsed = 3;
            return g_InstanceLog.composeAnswer;
        };
        table.computeInstanceFromCubemap = [](void*, void*, int32_t* elapsed) {
            ++g_InstanceLog.cubemaps;
            *elapsed = 2;
            return true;
        };
        table.instanceComposeFacts = [](const void*, int32_t* resolution, int32_t* entries, int32_t* items) {
            *resolution = kFaceSize;
            *entries = 0;
            *items = 0;
            return true;
        };
        // A cube map's work block: a ready output of two elements.
        table.lightingCubeWorkSize = [](int32_t, int32_t) { return int32_t(kComposeArrayHeaderSize + 32); };
        table.buildLightingCubeWork = [](void* block, int32_t, int32_t) {
            std::memset(block, 0, kComposeArrayHeaderSize + 32);
            // The count matches the 32 bytes after the header: two elements of 16 bytes.
            const uint32_t two = 2;
            std::memcpy(static_cast<uint8_t*>(block) + kComposeArrayCountOffset, &two, 4);
            return block;
        };
        SetLightingIntegrationHooks(&table);
        system_layout_writer::InstallFakeSystemHooks();

        LightingWorldCreation creation{};
        // The world is given the address of this member, so the statistics have to outlive it.
        creation.statistics = &statistics;
        world = CreateLightingObject<InstanceStepWorld>(__FILE__, __LINE__, "test", creation);
        ASSERT_NE(world, nullptr);
        // Turns on the switch for the gather path; a test that wants the direct one clears it.
        world->MutableSettings().flags[0] = 1;
        world->SetKeyValue(kGatherKey, 1);
        // Starts with no buffers. The update step puts its work buffers here, and TearDown frees
        // both.
        block = static_cast<LightingWorkerBlock*>(
            LightingRuntimeAllocate(sizeof(LightingWorkerBlock), 16, __FILE__, __LINE__, "test"));
        *block = LightingWorkerBlock{nullptr, nullptr};
    }

    void TearDown() override
    {
        FreeCountedArray(block->first, __FILE__, __LINE__, "test");
        FreeCountedArray(block->second, __FILE__, __LINE__, "test");
        LightingRuntimeFree(block, __FILE__, __LINE__, "test");
        for (LightingObject* object : objects)
            LightingObject::Release(object);
        RuntimeLightingWorld::Destroy(world);
        // The statistics are destroyed before the base teardown counts live blocks, so that memory
        // they hold is not taken for a leak. They are rebuilt in place because the member's own
        // destructor still runs later.
        statistics.~LightingTimingStats();
        new (&statistics) LightingTimingStats();
        SetSystemDirectLightHooks(nullptr);
        LightingObjectsTest::TearDown();
    }

    // Inserts straight into the instance map, past the world's own AddInstance, so tests that need
    // slot blocks from the world cannot use this helper. The objects list keeps the instance for
    // release in TearDown.
    StepInstance* AddInstance(uint32_t id)
    {
        auto* instance = CreateLightingObject<StepInstance>(__FILE__, __LINE__, "test");
        objects.push_back(instance);
        instance->BindData(&instanceData);
        instance->SetId(LightingObjectId::FromWords(id, 0, 0, 0));
        world->Map(LightingWorld::kInstanceMap).Insert(instance->Id(), instance);
        return instance;
    }

    // A system whose front result is not ready keeps the instances that refer to it stale.
    void ReferStale(StepInstance* instance)
    {
        LightingSystem* system = LightingSystem::Create(0);
        // A call adds another system, so calling twice gives the instance two references; the list
        // releases them in TearDown.
        objects.push_back(system);
        instance->LightTables().referenced.PushBack(system);
    }

    // Reads how often a statistic slot was recorded for this instance data. The key is taken from
    // the leading bytes of instanceData, and a slot without a record counts as 0.
    uint64_t SlotCount(int32_t slot)
    {
        LightingObjectId id;
        std::memcpy(static_cast<void*>(&id), &instanceData, sizeof(id));
        LightingStatistic statistic;
        return statistics.Keyed(3, id, slot, statistic) ? statistic.count : 0;
    }

    // Requires zeros in exactly the first bytes of all six faces: the next byte must still be
    // 0xAB. As that byte is read too, bytes may be at most 135 for a 136-byte face.
    static bool FaceCleared(const StepInstance& instance, size_t bytes)
    {
        for (const auto& face : instance.faces)
        {
            for (size_t i = 0; i < bytes; ++i)
                if (face[i] != 0)
                    return false;
            if (face[bytes] != 0xAB)
                return false;
        }
        return true;
    }

    system_layout_writer::FakeInstanceData instanceData;
    LightingTimingStats statistics;
    InstanceStepWorld* world = nullptr;
    LightingWorkerBlock* block = nullptr;
    std::vector<LightingObject*> objects;
};

TEST_F(InstanceUpdateStepTest, ChoosesTheGatherPathOnlyWithTheSwitchAndASampleSet)
{
    StepInstance* instance = AddInstance(7);
    // Switch and sample set are both on, so the direct counter stays 0. The steps below turn one
    // of them off at a time, and the counter rises by one for each.
    world->UpdateInstance(instance, block);
    EXPECT_EQ(world->directRuns, 0);
    g_InstanceLog.hasSampleSet = false;
    world->UpdateInstance(instance, block);
    EXPECT_EQ(world->directRuns, 1);
    g_InstanceLog.hasSampleSet = true;
    world->MutableSettings().flags[0] = 0;
    world->UpdateInstance(instance, block);
    EXPECT_EQ(world->directRuns, 2);
}

TEST_F(InstanceUpdateStepTest, WorkHappensOnceAnIntervalAndANeedInBetweenStaysPending)
{
    StepInstance* instance = AddInstance(7);
    // Neither stale nor pending: only the counter moves, also at 0.
    instance->SetUpdateInterval(3);
    // Three calls at interval 3 bring the counter round to 0 again.
    for (int call = 0; call < 3; ++call)
        world->UpdateInstanceLighting(instance, block);
    EXPECT_EQ(g_InstanceLog.composes, 0);
    EXPECT_EQ(instance->UpdateCounter(), 0);

    ReferStale(instance);
    // Calls 0 and 3 compose; calls 1, 2, 4 and 5 wait and leave bit 0 of worldFlags set to mark
    // the pending need. The expected total is therefore 1 for calls 0 to 2 and 2 for calls 3 to 5.
    for (int call = 0; call < 6; ++call)
    {
        SCOPED_TRACE(call);
        world->UpdateInstanceLighting(instance, block);
        EXPECT_EQ(g_InstanceLog.composes, call / 3 + 1);
        EXPECT_EQ(instance->LightTables().worldFlags & 1u, call % 3 == 0 ? 0u : 1u);
    }
    // Two waiting calls per interval record 0 in slots 1, 2 and 0; each update adds slots 0 and 1.
    EXPECT_EQ(SlotCount(2), 4u);
    // Four waiting calls plus two updates make 6 here and in slot 1, while slot 2 has the waits
    // alone and slot 3 the updates alone. The three idle calls at the start recorded nothing in
    // them.
    EXPECT_EQ(SlotCount(0), 6u);
    EXPECT_EQ(SlotCount(1), 6u);
    EXPECT_EQ(SlotCount(3), 2u);
    // The compose answered true: the instance was marked each time.
    EXPECT_EQ(instance->marks, 2);
    // A compose that answers false leaves it unmarked but no longer pending.
    g_InstanceLog.composeAnswer = false;
    // With interval 1 the next call does the work instead of waiting.
    instance->SetUpdateInterval(1);
    world->UpdateInstanceLighting(instance, block);
    EXPECT_EQ(instance->marks, 2);
    EXPECT_EQ(instance->LightTables().worldFlags & 1u, 0u);
}

TEST_F(InstanceUpdateStepTest, GathersEveryKeyInUseAndHandsTheOutputsToTheCompose)
{
    SampleSetPlan plan;
    Level2Plan node;
    // Six samples run from 0 to 0.5 along x. Their number must match keyedElements below, which
    // gives the keyed block one 16-byte output per sample.
    for (int s = 0; s < 6; ++s)
        node.samples.push_back(SamplePlan{{0.1f * float(s), 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}});
    plan.nodes.push_back(Level0Plan{{Level1Plan{{node}}}});
    SampleSetBlock samples = WriteSampleSet(plan);
    // instanceData holds a bare pointer, so samples has to stay alive until the updates below have
    // run.
    instanceData.sampleSet = samples.data();
    instanceData.size = samples.size;
    g_InstanceLog.keyedElements = 6;

    LightSet lights;
    lights.Point(V(0.3f, 0, 1), 3);
    // Entry and descriptor come from the runtime allocator because the world takes them over: the
    // test does not free them, and a leak would fail the live-block check.
    auto* entry = static_cast<LightingLightEntry*>(
        LightingRuntimeAllocate(sizeof(LightingLightEntry), 8, __FILE__, __LINE__, "test"));
    entry->handle = LightingRuntimeAllocate(sizeof(PointLightDescriptor), 16, __FILE__, __LINE__, "test");
    std::memcpy(entry->handle, lights.handles[0], sizeof(PointLightDescriptor));
    entry->key = kGatherKey;
    entry->layerMask = 1;
    entry->changed = 0;
    world->Map(LightingWorld::kLightMapB).Insert(LightingObjectId::FromWords(2, 0, 0, 0), entry);
    // The light is inserted before this call so that the handle array has room for it, and the
    // array must be sized before the handles are gathered into it.
    world->SizeLightHandleArray();
    world->GatherLightHandles();

    StepInstance* instance = AddInstance(7);
    instance->LightTables().layerMask = 1;
    alignas(16) uint8_t visibility[16];
    std::memset(visibility, 0xFF, sizeof(visibility));
    instance->SetSlotBlock(visibility, 0);
    instance->SetComposeValue(0, 11);
    instance->SetComposeValue(1, 12);
    ReferStale(instance);
    world->UpdateInstanceLighting(instance, block);

    // Keys 0 and 5, in that order; only key 5's light reaches the samples.
    ASSERT_EQ(instance->ObjectKeys().Count(), 2);
    EXPECT_EQ(instance->ObjectKeys()[1], kGatherKey);
    // Elements are 16 bytes, or four floats, so 4 * s is the first float of sample s.
    const auto* lit = reinterpret_cast<const float*>(static_cast<uint8_t*>(instance->KeyedObjects()[1]) + kComposeArrayHeaderSize);
    const auto* dark = reinterpret_cast<const float*>(static_cast<uint8_t*>(instance->KeyedObjects()[0]) + kComposeArrayHeaderSize);
    for (int s = 0; s < 6; ++s)
    {
        EXPECT_GT(lit[4 * s], 0.0f) << s;
        EXPECT_EQ(dark[4 * s], 0.0f) << s;
    }
    const LightingComposeBlock& compose = g_InstanceLog.lastCompose;
    EXPECT_EQ(compose.instanceData, &instanceData);
    EXPECT_EQ(compose.outputCount, 2u);
    EXPECT_EQ(compose.composeValue1, 11u);
    EXPECT_EQ(compose.composeValue2, 12u);
    EXPECT_EQ(compose.faces[3], instance->faces[3].data());
    EXPECT_EQ(compose.intensity, 1.0f);
    // One buffer serves the stages and only grows: the gather's size, above the compose's 384.
    EXPECT_GE(CountedArrayHeader(block->second)->count, 384u);

    // The override byte hands 0 for the first value.
    world->MutableSettings().flags[5] = 1;
    // The referenced system is still stale, so this second call composes again.
    world->UpdateInstanceLighting(instance, block);
    EXPECT_EQ(g_InstanceLog.lastCompose.composeValue1, 0u);
    EXPECT_EQ(RecordedReports::Count(16), 0);
}

// The second referenced list's objects take the face scale (only up to the
// referenced systems' count); the further lists past the first need the gather.
TEST_F(InstanceUpdateStepTest, TheComposeGetsTheScaledObjectsAndTheFurtherListsItsSwitchAllows)
{
    // With this mode the scaled objects receive the world's floats[3].
    world->SetFaceMode(2);
    world->MutableSettings().floats[3] = 0.5f;
    const uint32_t lists[3] = {1, 2, 3};
    for (const bool directOnly : {false, true})
    {
        SCOPED_TRACE(directOnly ? "direct only" : "with gather");
        world->MutableSettings().flags[1] = directOnly ? 1 : 0;
        StepInstance* instance = AddInstance(directOnly ? 61 : 60);
        // Two referenced systems set the limit to two scaled objects. The list below has three:
        // index 0 is scaled, the null at index 1 is passed over, and index 2 lies beyond the limit
        // and keeps its 9.
        ReferStale(instance);
        ReferStale(instance);
        LightingComposeScaled first{9.0f}, beyond{9.0f};
        for (void* object : {static_cast<void*>(&first), static_cast<void*>(nullptr), static_cast<void*>(&beyond)})
            instance->ScaledObjects().PushBack(object);
        for (int32_t i = 0; i < 3; ++i)
            instance->SetFurtherList(i, &lists[i]);
        world->UpdateInstanceLighting(instance, block);
        const LightingComposeBlock& compose = g_InstanceLog.lastCompose;
        EXPECT_EQ(first.scale, 0.5f);
        EXPECT_EQ(beyond.scale, 9.0f);
        EXPECT_EQ(compose.referencedObjects, instance->ScaledObjects().Begin());
        EXPECT_EQ(compose.furtherList1, &lists[0]);
        // With flags[1] set the second and third lists are withheld; the first is handed over in
        // both runs.
        EXPECT_EQ(compose.furtherList2, directOnly ? nullptr : &lists[1]);
        EXPECT_EQ(compose.furtherList3, directOnly ? nullptr : &lists[2]);
    }
    // Without a second list the compose gets none.
    world->MutableSettings().flags[1] = 0;
    StepInstance* plain = AddInstance(62);
    ReferStale(plain);
    world->UpdateInstanceLighting(plain, block);
    EXPECT_EQ(g_InstanceLog.lastCompose.referencedObjects, nullptr);
    EXPECT_EQ(g_InstanceLog.lastCompose.furtherList1, nullptr);
}

TEST_F(InstanceUpdateStepTest, FacesAreClearedByModeWithoutACubeMapOrWhenOnlyDirect)
{
    // The mode decides the texel width. With 16 texels, mode 0 clears 128 bytes of a face, modes 3
    // and 9 clear 16, and mode 4 clears 64.
    const struct
    {
        int32_t mode;
        size_t bytesPerTexel;
    } modes[] = {{0, 8}, {3, 1}, {9, 1}, {4, 4}};
    for (const auto& m : modes)
    {
        SCOPED_TRACE(m.mode);
        // The ids come out as 20, 23, 29 and 24, so instances from earlier rounds can stay in the
        // map without a clash.
        StepInstance* instance = AddInstance(uint32_t(20 + m.mode));
        ReferStale(instance);
        world->SetFaceMode(m.mode);
        world->UpdateInstanceLighting(instance, block);
        EXPECT_TRUE(FaceCleared(*instance, kFaceSize * kFaceSize * m.bytesPerTexel));
    }
    // Direct only: a registered cube map is not used, no gather runs, the
    // faces are cleared and the compose still runs.
    world->SetFaceMode(0);
    world->MutableSettings().flags[1] = 1;
    StepInstance* instance = AddInstance(40);
    ReferStale(instance);
    std::vector<float> texels(6 * 2 * 2 * 4, 1.0f);
    ASSERT_TRUE(world->SetEnvironmentCubeMap(instance->Id(), 2, texels.data()));
    // The mode rounds above have composed already, so the check below is relative to this count.
    const int composes = g_InstanceLog.composes;
    world->UpdateInstanceLighting(instance, block);
    EXPECT_EQ(g_InstanceLog.cubemaps, 0);
    EXPECT_EQ(instance->ObjectKeys().Count(), 0);
    EXPECT_TRUE(FaceCleared(*instance, kFaceSize * kFaceSize * 8));
    EXPECT_EQ(g_InstanceLog.composes, composes + 1);
    EXPECT_EQ(g_InstanceLog.lastCompose.outputCount, 0u);
}

TEST_F(InstanceUpdateStepTest, AReadyCubeMapAndNoPendingNeedSkipTheCubeMapStage)
{
    StepInstance* instance = AddInstance(8);
    ReferStale(instance);
    std::vector<float> texels(6 * 4 * 4 * 4, 1.0f);
    ASSERT_TRUE(world->SetEnvironmentCubeMap(instance->Id(), kFaceSize, texels.data()));
    auto* cube = static_cast<LightingCubeMap*>(world->Map(LightingWorld::kCubeMapMap).Find(instance->Id()));
    // Building the work block up front makes the cube map ready. The stale system still triggers
    // the update, but with bit 0 of worldFlags clear the cube map stage is passed over and the
    // faces keep their 0xAB.
    ASSERT_TRUE(cube->RebuildWorkBlock());
    world->UpdateInstanceLighting(instance, block);
    EXPECT_EQ(g_InstanceLog.cubemaps, 0);
    EXPECT_EQ(instance->faces[0][0], 0xAB);
    EXPECT_EQ(g_InstanceLog.composes, 1);

    // Pending: the stage runs, through a buffer of 192 bytes per texel.
    instance->LightTables().worldFlags |= 1u;
    world->UpdateInstanceLighting(instance, block);
    EXPECT_EQ(g_InstanceLog.cubemaps, 1);
    // That is 192 * 16 = 3072 bytes, tested as a minimum because the shared buffer may already be
    // larger.
    EXPECT_GE(CountedArrayHeader(block->second)->count, uint32_t(192 * kFaceSize * kFaceSize));
}

// Copies the four values so that they can be checked after the hook returns, but keeps the block's
// address for comparison with the instance's slots.
struct SlotWrite
{
    float value[4];
    void* block;
};
std::vector<SlotWrite> g_SlotWrites;

// Each registry-A light's direction reaches the instance's slot for it, in
// the visibility buffer the world gave the slot, once per changed direction.
TEST_F(InstanceUpdateStepTest, EveryDirectionalLightIsWrittenIntoItsSlotOncePerChange)
{
    // Starts from the installed table so that the fixture's other entries stay in force.
    LightingIntegrationHooks table = GetLightingIntegrationHooks();
    table.instanceDataSize = [](const void*, int32_t item) { return item == 2 ? 32 : -1; };
    table.writeLightingInstanceSlot = [](const float* value, const void*, uint64_t, uint32_t, void* block) {
        SlotWrite write{{value[0], value[1], value[2], value[3]}, block};
        g_SlotWrites.push_back(write);
        return true;
    };
    SetLightingIntegrationHooks(&table);
    g_SlotWrites.clear();

    // Kept so that the test can turn a light in place after the world has taken its entry.
    DirectionalLightDescriptor* lights[2];
    for (uint32_t i = 0; i < 2; ++i)
    {
        auto* entry = static_cast<LightingLightEntry*>(
            LightingRuntimeAllocate(sizeof(LightingLightEntry), 8, __FILE__, __LINE__, "test"));
        lights[i] = static_cast<DirectionalLightDescriptor*>(
            LightingRuntimeAllocate(sizeof(DirectionalLightDescriptor), 16, __FILE__, __LINE__, "test"));
        std::memset(static_cast<void*>(lights[i]), 0, sizeof(DirectionalLightDescriptor));
        lights[i]->head.kind = kLightKindDirectional;
        // x is the light's index, which lets the checks below tell light 0 from light 1.
        lights[i]->direction = LightVector{{float(i), -1.0f, 0.5f, 0.0f}};
        *entry = LightingLightEntry{};
        entry->handle = lights[i];
        entry->layerMask = 1;
        world->Map(LightingWorld::kLightMapA).Insert(LightingObjectId::FromWords(i + 1, 0, 0, 0), entry);
    }
    auto* instance = CreateLightingObject<StepInstance>(__FILE__, __LINE__, "test");
    objects.push_back(instance);
    instance->BindData(&instanceData);
    instance->SetId(LightingObjectId::FromWords(9, 0, 0, 0));
    // Goes through the world, unlike the helper. With both lights already in the map, the instance
    // ends up with two slot blocks.
    ASSERT_TRUE(world->AddInstance(instance));
    ASSERT_EQ(instance->SlotBlocks().Count(), 2);
    ReferStale(instance);

    world->UpdateInstanceLighting(instance, block);
    ASSERT_EQ(g_SlotWrites.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(g_SlotWrites[i].block, instance->SlotBlocks()[int32_t(i)]) << i;
        EXPECT_EQ(g_SlotWrites[i].value[0], float(i)) << i;
        EXPECT_EQ(g_SlotWrites[i].value[1], -1.0f) << i;
        EXPECT_EQ(g_SlotWrites[i].value[2], 0.5f) << i;
    }
    // Unchanged lights are not written again; a turned one is.
    world->UpdateInstanceLighting(instance, block);
    EXPECT_EQ(g_SlotWrites.size(), 2u);
    // Light 1 alone changes, x from 1 to 3, so one write follows, into slot 1: 2 + 1 = 3.
    lights[1]->direction.v[0] = 3.0f;
    world->UpdateInstanceLighting(instance, block);
    ASSERT_EQ(g_SlotWrites.size(), 3u);
    EXPECT_EQ(g_SlotWrites[2].block, instance->SlotBlocks()[1]);
    EXPECT_EQ(g_SlotWrites[2].value[0], 3.0f);
    // A slot whose block was copied in keeps that block as it is.
    alignas(16) uint8_t copied[64] = {};
    ASSERT_TRUE(instance->SetSlotBlock(copied, 0));
    // The direction does change, yet the count stays at 3 because slot 0 now holds a copied block.
    lights[0]->direction.v[0] = 5.0f;
    world->UpdateInstanceLighting(instance, block);
    EXPECT_EQ(g_SlotWrites.size(), 3u);
}

// Uses no fixture and installs no hooks. The last check depends on that, and on the fixtures above
// removing theirs in teardown.
TEST(InstanceComposeBlocksTest, WorkSizesAndInitialBlocks)
{
    LightingCubemapBlock cube;
    InitCubemapBlock(cube);
    EXPECT_EQ(cube.transform[0], 1.0f);
    EXPECT_EQ(cube.transform[15], 1.0f);
    EXPECT_EQ(cube.transform[1], 0.0f);
    // The larger of the two sizes counts, squared: 2 and 8 need 192 * 64 = 12288. A size of 3, 0
    // or -4 is refused with -1, and so is 1 << 16, where 192 * 2^32 would not fit a 32-bit result.
    const struct
    {
        int32_t face, cubeFace, size;
    } sizes[] = {{4, 4, 192 * 16}, {2, 8, 192 * 64}, {8, 2, 192 * 64}, {3, 4, -1}, {4, 0, -1}, {-4, 4, -1}, {1 << 16, 2, -1}};
    for (const auto& s : sizes)
    {
        cube.faceSize = s.face;
        cube.cubeFaceSize = s.cubeFace;
        EXPECT_EQ(CubemapWorkSize(cube), s.size) << s.face << " " << s.cubeFace;
    }
    LightingComposeBlock compose;
    // The non-zero fill comes first so that a field the initialiser skips cannot pass as null or
    // default by luck.
    std::memset(&compose, 0x5A, sizeof(compose));
    InitComposeBlock(compose);
    EXPECT_EQ(compose.instanceData, nullptr);
    EXPECT_EQ(compose.faces[5], nullptr);
    EXPECT_EQ(compose.intensity, kComposeBlockDefaultIntensity);
    EXPECT_EQ(compose.composeFloat[3], kComposeBlockDefaultFloat);
    EXPECT_EQ(compose.furtherList3, nullptr);
    // Without the integration's facts there is no compose work size.
    EXPECT_EQ(ComposeWorkSize(&compose), -1);
}

} // namespace instance_update_step_test
