/*
 * Runs the runtime-backed update manager from creation to destruction, with a heap that counts its
 * live blocks. The fixture installs the allocator first, then the manager's class and world
 * factory, and hands a worker pool to the manager it creates. Tests drive systems, outputs,
 * settings and the environment through the manager, and the tear-down expects no block to remain.
 * A separate test leaves out the world factory and repeats the memory check.
 */
#include "lighting/integration/LightingRuntimeUpdateManager.h"

#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/HostLightingSystem.h"
#include "lighting/integration/LightingOutputTargets.h"
#include "lighting/integration/LightingWorkerPool.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/objects/LightingSystem.h"
#include "lighting/runtime/world/LightingWorld.h"
#include "lighting/runtime/world/ScheduledLightingWorld.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace runtime_update_manager_test
{
// The heap allocator, counting the blocks it holds (from any thread).
class CountingRuntimeHeap : public HeapLightingAllocator
{
public:
    void* Allocate(uint32_t size, uint32_t alignment, const char* file, int32_t line, const char* label) override
    {
        void* block = HeapLightingAllocator::Allocate(size, alignment, file, line, label);
        // The comparison adds 1 for a block and 0 for a failed allocation; Free mirrors it, so
        // freeing null leaves the balance alone.
        live += block != nullptr;
        return block;
    }
    void Free(void* block, bool aligned, const char* file, int32_t line, const char* label) override
    {
        live -= block != nullptr;
        HeapLightingAllocator::Free(block, aligned, file, line, label);
    }
    // Atomic because worker threads may allocate and free at the same time.
    std::atomic<int> live{0};
};

bool QuietRuntimeReports(int32_t, int32_t, const char*)
{
    return true;
}

// Core data whose first 16 bytes are the system's id, then the output's
// size, as radiosity data begins; the rest of that data's 48-byte header is
// zero (no surface layout), since the manager reads it to make the system's
// output surface.
struct FakeCoreData
{
    uint8_t id[16];
    int32_t width = 4;
    int32_t height = 4;
    uint8_t restOfHeader[24] = {};
};

// Sixteen consecutive bytes from the seed: 0x10 gives 0x10 to 0x1F, so seeds at least 16 apart
// share no byte.
FakeCoreData CoreOf(uint8_t seed)
{
    FakeCoreData core;
    for (int i = 0; i < 16; ++i)
        core.id[i] = uint8_t(seed + i);
    return core;
}

Hash128 IdOf(const FakeCoreData& core)
{
    Hash128 id;
    std::memcpy(id.m_Bytes, core.id, 16);
    return id;
}

class LightingRuntimeUpdateManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before anything is created, so that the blocks counted at the end include those made
        // during set-up.
        SetLightingRuntimeAllocator(&heap);
        RegisterReportHandler(QuietRuntimeReports, 0xFF);
        InstallRuntimeLightingUpdateManager();
        pool = CreateLightingWorkerPool(3);
        ASSERT_NE(nullptr, pool);
        // The cast relies on the installation above having registered the runtime's class. The
        // pool goes to the manager with the configuration, and no test destroys it.
        updater = static_cast<RuntimeLightingUpdateManager*>(CreateLightingUpdateManager(MakeUpdateManagerConfig(pool)));
        ASSERT_NE(nullptr, updater);
    }
    void TearDown() override
    {
        // Tear-down also runs after a fatal failure in SetUp, when there may be no manager.
        if (updater)
            updater->Destroy();
        SetLightingUpdateManagerClass(nullptr);
        SetLightingWorldFactory(nullptr);
        UnregisterReportHandler(QuietRuntimeReports, 0xFF);
        // Checked once the manager is gone and while the heap is still the installed allocator, so
        // a block that was not returned shows as a positive count.
        EXPECT_EQ(0, heap.live.load());
        SetLightingRuntimeAllocator(nullptr);
    }
    LightingOutputObject* MakeOutput(const FakeCoreData& core)
    {
        // The two targets differ in their last argument, the index, and are passed on to the
        // output object.
        LightingOutputTarget* targets[2];
        for (int i = 0; i < 2; ++i)
            targets[i] = CreateOutputTarget(CreateOutputDescriptor(3, 64, nullptr, 4, 4, 0, 5, i));
        return updater->CreateOutputObject(&core, targets, 6);
    }

    CountingRuntimeHeap heap;
    LightingWorkerPool* pool = nullptr;
    RuntimeLightingUpdateManager* updater = nullptr;
};

TEST_F(LightingRuntimeUpdateManagerTest, TheWorldRunsItsJobsOnThePoolItWasHanded)
{
    ASSERT_NE(nullptr, updater->GetWorld());
    auto* world = dynamic_cast<ScheduledLightingWorld*>(updater->GetWorld());
    ASSERT_NE(nullptr, world);
    ASSERT_NE(nullptr, world->JobRunner());
    EXPECT_EQ(3, world->JobRunner()->WorkerCount());

    // A job run through the world's runner reaches every worker once.
    std::atomic<int> runs{0};
    // One context for each of the three workers.
    LightingWorkerContext contexts[3] = {};
    LightingJobDescription job{[](LightingWorkerContext*, void* user)
                               { static_cast<std::atomic<int>*>(user)->fetch_add(1); },
                               &runs};
    // Four rounds on three workers make 12 calls. The total is read straight after the loop, so
    // Run must not return before its workers have finished.
    for (int round = 0; round < 4; ++round)
        world->JobRunner()->Run(contexts, job);
    EXPECT_EQ(12, runs.load());

    for (int i = 0; i < 3; ++i)
        updater->Step();
    EXPECT_EQ(3u, updater->StepCount());
}

TEST_F(LightingRuntimeUpdateManagerTest, SystemsAreHeldFromTheirAdditionToTheirRemoval)
{
    const FakeCoreData cores[2] = {CoreOf(0x10), CoreOf(0x40)};
    LightingSystem* systems[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        // The same core serves as the system's input and as its output data.
        systems[i] = updater->CreateSystem(&cores[i], &cores[i], 1);
        ASSERT_NE(nullptr, systems[i]);
        EXPECT_NE(nullptr, dynamic_cast<HostLightingSystem*>(systems[i]));
        ASSERT_TRUE(updater->AddSystem(systems[i]));
        LightingOutputObject* output = MakeOutput(cores[i]);
        ASSERT_NE(nullptr, output);
        systems[i]->AttachOutput(output);
        EXPECT_TRUE(updater->IsSystemHeld(IdOf(cores[i])));
    }
    // One id is one system.
    EXPECT_EQ(nullptr, updater->CreateSystem(&cores[0], &cores[0], 1));
    // The runtime reads a system's data as its input: none, no system.
    const FakeCoreData lone = CoreOf(0x70);
    EXPECT_EQ(nullptr, updater->CreateSystem(nullptr, &lone, 1));
    EXPECT_FALSE(updater->IsSystemHeld(IdOf(lone)));
    updater->Step();

    updater->RemoveSystem(IdOf(cores[0]), 0);
    // The removal is completed here, before the manager is asked whether it still holds the
    // system.
    updater->FinishPendingWork();
    EXPECT_FALSE(updater->IsSystemHeld(IdOf(cores[0])));
    EXPECT_TRUE(updater->IsSystemHeld(IdOf(cores[1])));
    updater->Step();
    // The other one goes with the update manager.
}

TEST_F(LightingRuntimeUpdateManagerTest, SettingsAndTheEnvironmentAreTakenOver)
{
    LightingUpdateSettings settings;
    settings.mode = 2;
    settings.values[1] = 0.25f;
    updater->SetUpdateSettings(&settings);
    EXPECT_EQ(2, updater->Settings().mode);
    EXPECT_EQ(0.25f, updater->Settings().values[1]);

    Hash128 environment;
    environment.m_Bytes[0] = 7;
    // Six faces of 2 x 2 texels with four floats each, 96 values matching the resolution of 2
    // passed below.
    const float cube[6 * 2 * 2 * 4] = {};
    updater->SetEnvironment(environment, 2, cube);
    EXPECT_TRUE(updater->HasEnvironment());
    EXPECT_EQ(2, updater->EnvironmentResolution());
    updater->ClearEnvironment(environment);
    EXPECT_FALSE(updater->HasEnvironment());
    // Clearing drops the environment but keeps its id.
    EXPECT_EQ(environment, updater->EnvironmentId());
    updater->RequestFullUpdate(-1);
    // The tear-down destroys the manager afterwards, so Destroy has to cope with one that is
    // already stopped.
    updater->Stop();
}

// Stands outside the fixture because it needs the manager's class without a world factory, so it
// sets up and clears the global state itself.
TEST(LightingRuntimeUpdateManagerWithoutWorldTest, MakesNothingAndFreesWhatItWasHanded)
{
    CountingRuntimeHeap heap;
    SetLightingRuntimeAllocator(&heap);
    RegisterReportHandler(QuietRuntimeReports, 0xFF);
    SetLightingWorldFactory(nullptr);
    SetLightingUpdateManagerClass(&RuntimeLightingUpdateManager::Class());
    LightingUpdateManager* updater = CreateLightingUpdateManager(MakeUpdateManagerConfig(CreateLightingWorkerPool(2)));
    ASSERT_NE(nullptr, updater);
    EXPECT_EQ(nullptr, updater->GetWorld());
    const FakeCoreData core = CoreOf(3);
    LightingSystem* system = updater->CreateSystem(&core, &core, 1);
    // Without a world the context may keep the system, but nothing adds it.
    if (system)
    {
        EXPECT_FALSE(updater->AddSystem(system));
    }
    updater->Step();
    updater->FinishPendingWork();
    updater->Destroy();
    SetLightingUpdateManagerClass(nullptr);
    UnregisterReportHandler(QuietRuntimeReports, 0xFF);
    // The count covers the pool handed over at creation and a system that was created but not
    // added.
    EXPECT_EQ(0, heap.live.load());
    SetLightingRuntimeAllocator(nullptr);
}
} // namespace runtime_update_manager_test
