#include "gfx/probes/EnvironmentProbeManager.h"
#include "lighting/integration/LightingModule.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"
#include "lighting/runtime/data/LightingDataObjects.h"

#include "app/FrameHooks.h"
#include "app/ModuleInterfaces.h"
#include "core/containers/EventCallbackLists.h"
#include "core/memory/Allocation.h"
#include "core/system/SystemInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::vector<std::string> g_Events;

// Records the manager's calls and what the module looked like at Destroy.
class RecordingUpdateManager : public LightingUpdateManager
{
public:
    void Step() override { g_Events.push_back("step"); }
    void FinishPendingWork() override { g_Events.push_back("finish"); }
    void SetUpdateSettings(const LightingUpdateSettings*) override {}
    void RequestFullUpdate(int32_t) override {}
    void RemoveLight(Hash128) override {}
    void ClearEnvironment(Hash128) override {}
    void SetEnvironment(Hash128, int32_t, const float*) override {}
    void AfterEnvironmentUpdate() override {}
    LightingWorld* GetWorld() override { return nullptr; }
    bool IsSystemHeld(const Hash128&) const override { return true; }
    void Destroy() override
    {
        g_Events.push_back("destroy");
        moduleAtDestroy = GetLightingModule();
        allocatorAtDestroy = GetLightingRuntimeAllocator();
    }
    LightingModuleInterface* moduleAtDestroy = reinterpret_cast<LightingModuleInterface*>(1);
    LightingRuntimeAllocator* allocatorAtDestroy = nullptr;
};

std::vector<std::pair<uint32_t, MemoryCategory>> g_ModuleAllocations;
void RecordModuleAllocation(uint32_t size, MemoryCategory category)
{
    g_ModuleAllocations.push_back({size, category});
}

void* RefuseBlock(uint32_t, uint32_t)
{
    return nullptr;
}

bool ListHoldsShutdown()
{
    const CallbackList& list = GetEventCallbackLists().lists[kLightingShutdownEventList];
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list.GetEntry(i).function == reinterpret_cast<CallbackList::Function>(&DestroyLightingModule) &&
            !list.GetEntry(i).withUserData && !list.GetEntry(i).userData)
            return true;
    return false;
}

class LightingModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A test that registered every type started the module with them.
        DestroyLightingModule();
        GetEventCallbackLists().lists[kLightingShutdownEventList].Unregister(&DestroyLightingModule);
        g_Events.clear();
        SetFrameHook(kLightingFrameHook, nullptr);
    }
    void TearDown() override
    {
        DestroyLightingModule();
        SetAllocationObserver(nullptr);
        SetLightingIntegrationBlockSourceForTesting(nullptr);
        SetLightingManagerBlockSourceForTesting(nullptr);
        GetEventCallbackLists().lists[kLightingShutdownEventList].Unregister(&DestroyLightingModule);
        SetFrameHook(kLightingFrameHook, nullptr);
    }
};

} // namespace

TEST_F(LightingModuleTest, StartInstallsTheAllocatorPublishesTheManagerAndItsHooks)
{
    EXPECT_FALSE(IsLightingManagerAvailable());
    EXPECT_EQ(GetLightingManager(), nullptr);
    g_ModuleAllocations.clear();
    SetAllocationObserver(RecordModuleAllocation);
    CreateLightingModule();
    SetAllocationObserver(nullptr);

    ASSERT_TRUE(IsLightingManagerAvailable());
    LightingManager* manager = GetLightingManager();
    EXPECT_EQ(GetLightingModule(), manager);
    EXPECT_TRUE(GetLightingModule()->IsRunning());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(manager) % 16, 0u);
    EXPECT_NE(GetLightingRuntimeAllocator(), nullptr);
    ASSERT_GE(g_ModuleAllocations.size(), 2u);
    EXPECT_EQ(g_ModuleAllocations[0].second, MemoryCategory(79)); // the allocator
    EXPECT_EQ(g_ModuleAllocations[1].first, uint32_t(sizeof(LightingManager)));
    EXPECT_EQ(g_ModuleAllocations[1].second, MemoryCategory(79));
    EXPECT_TRUE(ListHoldsShutdown());
    EXPECT_EQ(GetFrameHook(kLightingFrameHook), &LightingFrameHook);
    LightingFrameHook();
    // Probe captures that wait for the lighting ask the manager.
    EXPECT_NE(GetProbeCaptureHooks().lightingReady, nullptr);
    EXPECT_TRUE(manager->AllObjectsReady()) << "no baked-lighting settings hold nothing back";
    // The runtime reads probe sets' data through the module's hooks.
    ProbeSetCore probeSet;
    EXPECT_EQ(4, GetLightingIntegrationHooks().getProbeCoefficientCount(&probeSet));
}

TEST_F(LightingModuleTest, ShutdownClearsTheModuleFirstAndRemovesTheAllocatorLast)
{
    CreateLightingModule();
    RecordingUpdateManager updater;
    GetLightingManager()->updater = &updater;
    DestroyLightingModule();
    EXPECT_EQ(g_Events, (std::vector<std::string>{"step", "finish", "destroy"}));
    EXPECT_EQ(updater.moduleAtDestroy, nullptr);
    EXPECT_NE(updater.allocatorAtDestroy, nullptr);
    EXPECT_EQ(GetLightingRuntimeAllocator(), nullptr);
    EXPECT_FALSE(IsLightingManagerAvailable());
    EXPECT_EQ(GetLightingModule(), nullptr);
    EXPECT_EQ(GetProbeCaptureHooks().lightingReady, nullptr);
    ProbeSetCore probeSet;
    EXPECT_EQ(-1, GetLightingIntegrationHooks().getProbeCoefficientCount(&probeSet));
    // The slot may still be called after the shutdown ran.
    LightingFrameHook();
}

TEST_F(LightingModuleTest, FailedAllocationsLeaveNoAllocatorOrNoManagerAndNoFrameHook)
{
    SetLightingIntegrationBlockSourceForTesting(&RefuseBlock);
    SetLightingManagerBlockSourceForTesting(&RefuseBlock);
    CreateLightingModule();
    EXPECT_EQ(GetLightingRuntimeAllocator(), nullptr);
    EXPECT_EQ(GetLightingModule(), nullptr);
    EXPECT_FALSE(IsLightingManagerAvailable());
    EXPECT_EQ(GetFrameHook(kLightingFrameHook), nullptr);
    LightingFrameHook();
    DestroyLightingModule();

    // The allocator alone failing still gives a manager.
    SetLightingManagerBlockSourceForTesting(nullptr);
    CreateLightingModule();
    EXPECT_EQ(GetLightingRuntimeAllocator(), nullptr);
    EXPECT_TRUE(IsLightingManagerAvailable());
}

TEST(LightingManagerTest, StartsWithItsInitialValues)
{
    LightingManager manager;
    EXPECT_EQ(manager.completeUpdate, 0);
    EXPECT_EQ(manager.pendingInputRebuild.Size(), 0u);
    EXPECT_EQ(manager.inputUploadQueue.Size(), 0u);
    EXPECT_EQ(manager.pendingInputRebuild.category, MemoryCategory(79));
    EXPECT_EQ(manager.inputUploadQueue.category, MemoryCategory(79));
    EXPECT_EQ(manager.inputUploadCount, 0);
    EXPECT_EQ(manager.textureChangeCount, 0);
    EXPECT_EQ(manager.workerThreadCount, 1);
    EXPECT_EQ(manager.updater, nullptr);
    EXPECT_EQ(manager.updateSettings.mode, 1);
    EXPECT_EQ(manager.updateSettings.values[0], 1.0f);
    EXPECT_EQ(manager.updateSettings.values[2], 1.0f);
    EXPECT_EQ(manager.updateSettings.values[4], 1.0f);
    EXPECT_EQ(manager.updateSettings.values[5], 0.0f);
    const uint8_t flags[6] = {0, 0, 1, 1, 1, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(manager.updateSettings.flags[i], flags[i]) << i;
    Hash128 zero;
    zero.Clear();
    EXPECT_EQ(manager.environmentKey, zero);
    EXPECT_EQ(manager.environmentResolution, 8);
    Hash128 environmentId = zero;
    environmentId.m_Bytes[8] = 8;
    EXPECT_EQ(manager.environmentId, environmentId);
    EXPECT_EQ(manager.processorCount, GetProcessorCount());
    EXPECT_EQ(manager.lights.elements.GetLabel(), MemoryCategory(5));
    EXPECT_EQ(manager.systems.elements.GetLabel(), MemoryCategory(5));
    EXPECT_EQ(manager.probeSets.elements.GetLabel(), MemoryCategory(5));
    EXPECT_EQ(manager.probeCoefficients.GetLabel(), MemoryCategory(68));
    EXPECT_EQ(manager.falloffTable, nullptr);
    EXPECT_FALSE(manager.GetCompleteUpdate());
    manager.SetCompleteUpdate(7);
    EXPECT_EQ(manager.completeUpdate, 1);
    manager.SetCompleteUpdate(0);
    EXPECT_FALSE(manager.GetCompleteUpdate());
}

TEST(LightingManagerTest, ClearStepsOnceAndEmptiesQueuesTexturesLightsAndTheEnvironmentKey)
{
    g_Events.clear();
    LightingManager manager;
    RecordingUpdateManager updater;
    manager.updater = &updater;
    Hash128 id;
    id.Clear();
    id.m_Bytes[0] = 3;
    InsertSortedUnique(manager.pendingInputRebuild, id);
    InsertSortedUnique(manager.inputUploadQueue, id);
    manager.lights.Append({id, 5, 0});
    manager.InvalidateEnvironment();
    void* block = AllocateTagged(sizeof(LightmapTextureSet), MemoryCategory(79), 16, __FILE__, __LINE__);
    // No system writes into the set any more.
    LightmapTextureSet* set = new (block) LightmapTextureSet;
    set->userCount.store(0);
    manager.textureSetByLightmapId[id] = set;

    manager.Clear();
    EXPECT_EQ(g_Events, (std::vector<std::string>{"step", "finish"}));
    EXPECT_EQ(manager.pendingInputRebuild.Size(), 0u);
    EXPECT_EQ(manager.inputUploadQueue.Size(), 0u);
    EXPECT_EQ(manager.lights.Size(), 0u);
    EXPECT_TRUE(manager.lights.hashStale);
    EXPECT_TRUE(manager.textureSetByLightmapId.empty());
    Hash128 zero;
    zero.Clear();
    EXPECT_EQ(manager.environmentKey, zero);
    manager.updater = nullptr;
}

TEST(LightingManagerTest, TheModuleInterfaceReachesEachOperationAndANullRendererChangesNothing)
{
    LightingManager manager;
    Hash128 system;
    system.Clear();
    system.m_Bytes[1] = 9;
    manager.systemById[system] = nullptr;
    LightingModuleInterface& module = manager;
    EXPECT_FALSE(module.SetRendererEmission(nullptr, Vector4(1, 1, 1, 1)));
    EXPECT_EQ(manager.inputUploadQueue.Size(), 0u);
    EXPECT_FALSE(module.MarkObjectInputDirty(0));
    EXPECT_EQ(manager.pendingInputRebuild.Size(), 0u);
    // Nothing is wanted, so nothing fails to load.
    EXPECT_TRUE(module.LoadLightingData(""));
    EXPECT_FALSE(module.LoadSceneLightingData(1));
    module.MarkAllInputsDirty();
    ASSERT_EQ(manager.pendingInputRebuild.Size(), 1u);
    EXPECT_EQ(*manager.pendingInputRebuild.begin, system);
    EXPECT_TRUE(module.IsRunning());
}

TEST(LightingManagerTest, OrderedMapsUseTheIdentifierOrder)
{
    LightingManager manager;
    Hash128 byte0, byte7;
    byte0.Clear();
    byte7.Clear();
    byte0.m_Bytes[0] = 2;
    byte7.m_Bytes[7] = 1;
    manager.systemKeyBySystemId[byte7] = byte0;
    manager.systemKeyBySystemId[byte0] = byte7;
    EXPECT_EQ(manager.systemKeyBySystemId.begin()->first, byte0);
}
