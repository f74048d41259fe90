#include "../LightSceneFixtures.h"
#include "SystemCoreLayout.h"

#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/LightingRuntimeCalls.h"
#include "lighting/integration/LightingRuntimeDataHooks.h"
#include "lighting/integration/LightingRuntimeInstanceHooks.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"
#include "lighting/runtime/data/DataBlockFixtures.h"
#include "lighting/runtime/data/LightingDataValidation.h"
#include "lighting/runtime/kernels/OutputCompose.h"
#include "lighting/runtime/objects/LightingContext.h"
#include "lighting/runtime/objects/LightingHostSurface.h"
#include "lighting/runtime/objects/LightingInstance.h"
#include "lighting/runtime/objects/LightingOutputBuffers.h"
#include "lighting/runtime/objects/LightingProbeSet.h"
#include "lighting/runtime/objects/LightingSurfaceSet.h"
#include "lighting/runtime/objects/LightingVolume.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"
#include "lighting/runtime/world/ScheduledLightingWorld.h"
#include "lighting/writer/LoadableLightingData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

// A context started by the integration runs ten frames over stored data: a
// system lit by eight lights of every kind under two keys, with a surface
// set over a memory surface, a probe set that names it, an instance whose
// cube map is solved from it and a volume; the
// world's jobs run on six worker threads. Every result of the system is
// composed, the change listener sees the probe set's records and the
// integration's allocator ends as it began.
namespace lighting_runtime_frames_test
{

using light_scene_fixtures::V;

constexpr uint32_t kSecondKey = 5;
constexpr int32_t kWorkers = 6;
constexpr int kFrames = 10;
constexpr SystemId kSystemId{0x0807060504030201ull, 0x1817161514131211ull};

class FramesAllocator : public LightingRuntimeAllocator
{
public:
    explicit FramesAllocator(LightingRuntimeAllocator& inner) : m_Inner(inner) {}
    void* Allocate(uint32_t size, uint32_t alignment, const char* file, int32_t line, const char* label) override
    {
        void* block = m_Inner.Allocate(size, alignment, file, line, label);
        if (block)
            ++live;
        return block;
    }
    void Free(void* block, bool aligned, const char* file, int32_t line, const char* label) override
    {
        if (block)
            --live;
        m_Inner.Free(block, aligned, file, line, label);
    }
    void* Reallocate(void* block, uint32_t size, uint32_t alignment, const char* file, int32_t line,
                     const char* label) override
    {
        return m_Inner.Reallocate(block, size, alignment, file, line, label);
    }
    std::atomic<int> live{0};

private:
    LightingRuntimeAllocator& m_Inner;
};

// Each worker's share on a thread of its own; returns once all are done.
class ThreadJobRunner final : public LightingJobRunner
{
public:
    int32_t WorkerCount() override { return kWorkers; }
    void Run(LightingWorkerContext* contexts, const LightingJobDescription& job) override
    {
        std::vector<std::thread> threads;
        for (int32_t i = 0; i < kWorkers; ++i)
            threads.emplace_back([&job, contexts, i] { job.run(&contexts[i], job.user); });
        for (std::thread& thread : threads)
            thread.join();
        ++runs;
    }
    std::atomic<int> runs{0};
};

class FramesListener : public LightingChangeListener
{
public:
    void ReceiveChanges(const void*, int32_t) override {}
    void ReceiveChangesFromProvider(void*) override {}
    void Notify(uint32_t, float) override {}
    void ReportRecord(uint8_t[16], const void* record) override
    {
        LightingChangeRecordFields fields;
        std::memcpy(&fields, record, sizeof(fields));
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Data.push_back(fields.data);
    }
    std::vector<const void*> Data()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Data;
    }

private:
    std::mutex m_Mutex;
    std::vector<const void*> m_Data;
};

// What the host sets up on the world where it runs: the lights, their
// handles, the second key in use, every object due on every cycle and the
// cycle's object jobs on.
class SceneSetUp : public LightingCommand
{
public:
    SceneSetUp(const RuntimeLight* const* lights, uint32_t count) : m_Lights(lights), m_Count(count) {}
    bool Execute(LightingWorldOperations& operations) override
    {
        auto* world = dynamic_cast<RuntimeLightingWorld*>(&operations);
        if (!world)
            return false;
        for (uint32_t i = 0; i < m_Count; ++i)
        {
            const LightingLightRequest request{LightingObjectId::FromWords(i + 1, 0, 0, 0), m_Lights[i],
                                               i % 2 ? kSecondKey : 0u, 1, 0, 1};
            world->SetLight(request);
        }
        world->SizeLightHandleArray();
        world->GatherLightHandles();
        world->SetKeyValue(kSecondKey, -1);
        world->SetUpdateCounts(1000);
        LightingWorldSettings settings = world->Settings();
        settings.flags[4] = 1;
        settings.floats[1] = 1.0f;
        world->SetSettings(settings);
        return true;
    }

private:
    const RuntimeLight* const* m_Lights;
    uint32_t m_Count;
};

// The instance step's first hook, counted on its way to the installed one.
std::atomic<int> g_InstancePreparations{0};
bool (*g_InstalledPreparation)(const void*, const void* const*, uint32_t) = nullptr;
bool CountInstancePreparation(const void* data, const void* const* lights, uint32_t count)
{
    ++g_InstancePreparations;
    return g_InstalledPreparation(data, lights, count);
}

int g_FramesErrors = 0;
bool CountFramesError(int32_t, int32_t, const char* text)
{
    ++g_FramesErrors;
    ADD_FAILURE() << text;
    return true;
}

using system_core_layout::TwoUpFacingLeaves;

// A stored block's bytes with the zero slack behind them.
struct FramesBlock
{
    std::vector<uint64_t> storage;
    DataBlockRef ref;
    explicit FramesBlock(const DataBlockFixtures::BlockWriter& writer) : FramesBlock(writer.Bytes(), writer.type) {}
    FramesBlock(const std::vector<uint8_t>& bytes, uint16_t type)
        : storage((bytes.size() + DataBlockRef::kPayloadSlack) / 8 + 2, 0)
    {
        std::memcpy(storage.data(), bytes.data(), bytes.size());
        ref.data = storage.data();
        ref.byteSize = int32_t(bytes.size());
        ref.blockType = type;
    }
    // Every copy of one id in the block becomes another.
    void ReplaceId(const SystemId& from, const SystemId& to)
    {
        auto* bytes = reinterpret_cast<uint8_t*>(storage.data());
        for (int32_t at = 0; at + 16 <= ref.byteSize; ++at)
            if (std::memcmp(bytes + at, &from, 16) == 0)
                std::memcpy(bytes + at, &to, 16);
    }
};

// The fixtures' first input and first referenced system.
constexpr SystemId kFixtureFirstSystem{0x0102030405060708ull, 0x1112131415161718ull};
constexpr SystemId kFixtureSecondInput{0x2122232425262728ull, 0x3132333435363738ull};

class LightingRuntimeFramesTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(LightingRuntimeFramesTest, EveryResultIsComposedAndTheProbeSetsChangesReachTheListener)
{
    const bool threaded = GetParam();
    StartLightingIntegration();
    LightingRuntimeAllocator* heap = GetLightingRuntimeAllocator();
    ASSERT_NE(nullptr, heap);
    FramesAllocator counting(*heap);
    SetLightingRuntimeAllocator(&counting);
    InstallLightingRuntimeDataHooks();
    InstallLightingRuntimeInstanceHooks();
    {
        LightingIntegrationHooks hooks = GetLightingIntegrationHooks();
        g_InstalledPreparation = hooks.prepareInstanceSolveLights;
        hooks.prepareInstanceSolveLights = &CountInstancePreparation;
        SetLightingIntegrationHooks(&hooks);
    }
    g_InstancePreparations = 0;
    InstallRuntimeLightingWorldFactory();
    g_FramesErrors = 0;
    RegisterReportHandler(&CountFramesError, 16);
    {
        system_core_layout::StoredInput stored(system_core_layout::Write(TwoUpFacingLeaves()), kSystemId);
        // The lightmap gather over the system's two leaves.
        uint8_t systemBytes[16];
        std::memcpy(systemBytes, &kSystemId, sizeof(systemBytes));
        FramesBlock radiosityBlock(
            loadable_lighting_data::BytesOf(loadable_lighting_data::LitRadiosityBlock(systemBytes, 64, 32)), 1);
        RadiosityCore radiosity;
        radiosity.id = kSystemId;
        radiosity.width = 64;
        radiosity.height = 32;
        radiosity.layoutKey = loadable_lighting_data::kLitLayoutKey;
        radiosity.radiosityBlock = radiosityBlock.ref;
        FramesBlock probeBlock(DataBlockFixtures::ProbeDataBlock());
        ProbeSetCore blob;
        InitProbeSetHeader(blob);
        blob.id = SystemId{0x51, 0x52};
        blob.probeCount = 2;
        blob.probeData = probeBlock.ref;

        // The instance's cube map: solved from the system and a system not in
        // the world, its index block naming the system first.
        FramesBlock cubeBlock(DataBlockFixtures::RadiosityLikeBlock(10));
        FramesBlock indexBlock(DataBlockFixtures::IndexBlock());
        cubeBlock.ReplaceId(kFixtureFirstSystem, kSystemId);
        indexBlock.ReplaceId(kFixtureFirstSystem, kSystemId);
        CubeMapCore cubeMap;
        cubeMap.id = SystemId{0x81, 0x82};
        cubeMap.cubeBlock = cubeBlock.ref;
        cubeMap.indexBlock = indexBlock.ref;
        cubeMap.faceSize = 4;

        light_scene_fixtures::LightSet lights;
        lights.Point(V(0.5f, 0.5f, 1), 1.5f);
        lights.Directional(V(0.2f, 0, -1));
        lights.Spot(V(2.5f, 0.5f, 1), V(0, 0, -1), 3, 0.8f);
        lights.Rectangle(V(0.5f, 0.5f, 2), V(1, 0, 0), V(0, 1, 0), V(0, 0, -1), 1, 1);
        lights.Frustum(V(2.5f, 0.5f, 2), V(0, 0, -1), V(1, 0, 0), V(0, 1, 0), 0.6f, 0.6f, 4);
        lights.Pyramid(V(0.5f, 0.5f, 2), V(0, 0, -1), V(1, 0, 0), V(0, 1, 0), 0.6f, 0.6f, 4);
        lights.Point(V(2.5f, 0.5f, 1), 2);
        lights.Spot(V(0.5f, 0.5f, 1.5f), V(0, 0, -1), 3, 0.9f);
        ASSERT_EQ(8u, lights.handles.size());

        LightingContextSettings settings{};
        auto* runner = CreateLightingObject<ThreadJobRunner>(__FILE__, __LINE__, "test");
        ASSERT_NE(nullptr, runner);
        settings.words[9] = reinterpret_cast<uintptr_t>(runner);
        // Instances take their surfaces from it.
        MemoryLightingSurfaceFactory factory(1u << kLightingSurfaceFormatWide);
        settings.words[0] = reinterpret_cast<uintptr_t>(&factory);
        WorldLightingContext* context = WorldLightingContext::Create(settings, nullptr);
        ASSERT_NE(nullptr, context);
        auto* world = dynamic_cast<LightingWorld*>(context->World());
        ASSERT_NE(nullptr, world);
        FramesListener listener;
        world->SetChangeListener(&listener);
        if (threaded)
            world->StartWorker();

        // The system over its input, its one surface set over a memory surface.
        LightingSystem* system = context->BindSystem(&stored.input, 0, 0);
        ASSERT_NE(nullptr, system);
        system->LightTables().layerMask = 1;
        system->SetIntensity(1.0f);
        LightingHostSurface* surfaces[4] = {MemoryLightingSurface::Create(64, 32, 1, 1, 0), nullptr, nullptr, nullptr};
        ASSERT_NE(nullptr, surfaces[0]);
        LightingSurfaceSet* set = LightingSurfaceSet::Create(&radiosity, surfaces, 0, true);
        ASSERT_NE(nullptr, set);
        ASSERT_TRUE(system->SetSingleSurfaceSet(set));
        system->SetOwnsSurfaceSets(true);
        system->CreateAuxiliaryBlock();
        system->SetComposeLight(system->AuxiliaryBlock());
        alignas(16) uint8_t colour[32 + 3 * 4];
        std::memset(colour, 255, sizeof(colour));
        const uint32_t cells = 3;
        std::memcpy(colour + 16, &cells, 4);
        system->CreateOutputBuffers()->SetSource({nullptr, nullptr, colour, nullptr, nullptr, 0}, &stored.input);

        LightingProbeSet* probeSet = context->CreateProbeSet(&blob, false, 0, 4, nullptr);
        ASSERT_NE(nullptr, probeSet);
        probeSet->SetWorldFlag(true);
        // The instance's surface holds its six faces.
        LightingInstance* instance = context->CreateInstance(&cubeMap);
        ASSERT_NE(nullptr, instance);
        ASSERT_NE(nullptr, instance->Surface());
        EXPECT_EQ(1, factory.created);
        EXPECT_NE(nullptr, instance->SurfaceTexels(0));

        LightingVolumeDescription description{};
        description.id = LightingObjectId::FromWords(0x61, 0, 0, 0);
        description.boxMaximum[0] = description.boxMaximum[1] = description.boxMaximum[2] = 4.0f;
        LightingVolume* volume = context->CreateVolume(description, true);
        ASSERT_NE(nullptr, volume);

        EXPECT_TRUE(PostWorldAdd(*world, WorldAddCall::Kind::System, system));
        EXPECT_TRUE(PostWorldAdd(*world, WorldAddCall::Kind::ProbeSet, probeSet));
        EXPECT_TRUE(PostWorldAdd(*world, WorldAddCall::Kind::Instance, instance));
        EXPECT_TRUE(PostWorldAdd(*world, WorldAddCall::Kind::Volume, volume));
        SceneSetUp setUp(lights.handles.data(), uint32_t(lights.handles.size()));
        EXPECT_TRUE(SubmitLightingCommand(*world, setUp));
        for (int frame = 0; frame < kFrames; ++frame)
        {
            context->Update();
            context->FlushWorld();
        }
        context->StopWorld();

        // The world's jobs ran on the six workers.
        EXPECT_GT(runner->runs.load(), 0);
        // Both keys solved over the system's clusters.
        ASSERT_EQ(2, system->BlockKeys().Count());
        // Both results composed: each leaf lit, the parent their sum, then the spare.
        for (const void* result : {system->StateA(), system->StateB()})
        {
            ASSERT_NE(nullptr, result);
            const float* e = reinterpret_cast<const float*>(static_cast<const uint8_t*>(result) + kComposeArrayHeaderSize);
            EXPECT_GT(e[0], 0.0f);
            EXPECT_GT(e[4], 0.0f);
            for (int lane = 0; lane < 3; ++lane)
            {
                EXPECT_NEAR(e[lane] + e[4 + lane], e[8 + lane], 1e-4f * (1.0f + e[8 + lane])) << lane;
                EXPECT_EQ(0.0f, e[12 + lane]);
            }
        }
        // Nothing changed after the second compose: the shown result has settled.
        EXPECT_TRUE(IsOutputReady(system->FrontResult(), 0));
        // The probe set names the system and its changes were reported.
        ASSERT_EQ(1, probeSet->Referenced().Count());
        EXPECT_EQ(system, probeSet->Referenced()[0]);
        const std::vector<const void*> reported = listener.Data();
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(&blob, reported[0]);
        EXPECT_EQ(volume, world->Map(LightingWorld::kVolumeMap).Find(description.id));
        // The instance is in the world, its first key bound to the system's
        // output and the system named first by its cube map.
        EXPECT_EQ(instance, world->Map(LightingWorld::kInstanceMap).Find(instance->Id()));
        ASSERT_EQ(2, instance->BoundOutputs().Count());
        EXPECT_EQ(system, instance->BoundOutputs()[0]);
        EXPECT_EQ(nullptr, instance->BoundOutputs()[1]);
        // The world's instance step reached its data on the frames.
        EXPECT_GT(g_InstancePreparations.load(), 0);
        ASSERT_EQ(2, instance->LightTables().referenced.Count());
        EXPECT_EQ(system, instance->LightTables().referenced[0]);
        EXPECT_EQ(nullptr, instance->LightTables().referenced[1]);

        LightingObject::Release(context);
        radiosity.radiosityBlock = {};
        blob.probeData = {};
    }
    UnregisterReportHandler(&CountFramesError, 16);
    EXPECT_EQ(0, g_FramesErrors);
    UninstallLightingRuntimeInstanceHooks();
    UninstallLightingRuntimeDataHooks();
    SetLightingWorldFactory(nullptr);
    SetLightingRuntimeAllocator(heap);
    StopLightingIntegration();
    EXPECT_EQ(0, counting.live.load());
}

INSTANTIATE_TEST_SUITE_P(Worlds, LightingRuntimeFramesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Threaded") : std::string("OnTheCaller");
                         });

} // namespace lighting_runtime_frames_test
