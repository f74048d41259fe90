/*
 * Builds the runtime's update manager from an installed class record and swaps the lighting
 * manager over to a new one. The class pointer is shared by the whole process, and while it is
 * null, creation answers null and the lighting manager runs without an updater. A swap empties and
 * destroys the old updater before the new one is made, then registers the kept data again.
 */
#include "lighting/integration/LightingUpdateManagerSetup.h"

#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeData.h"
#include "lighting/integration/HostLightingSystem.h"
#include "lighting/integration/LightingWorkerPool.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"

#include <atomic>

namespace
{
constexpr const char* kUpdateManagerLabel = "LightingUpdateManager";
constexpr uint32_t kUpdateManagerAlignment = 8;

// The release store pairs with the acquire load, so a thread that sees the pointer also sees the
// record's fields. Only the pointer is kept: the record must outlive its use here.
std::atomic<const LightingUpdateManagerClass*> g_UpdateManagerClass{nullptr};
} // namespace

UpdateManagerConfig MakeUpdateManagerConfig(LightingWorkerPool* pool)
{
    UpdateManagerConfig config{};
    const int32_t leading[9] = {0, 0, 6, 6, 1, 1, 4, 0, 0};
    for (int i = 0; i < 9; ++i)
        config.leading[i] = leading[i];
    config.workerPool = pool;
    const int32_t trailing[5] = {0, 0, -1, -1, 0};
    for (int i = 0; i < 5; ++i)
        config.trailing[i] = trailing[i];
    config.lastFlag = 0;
    return config;
}

void SetLightingUpdateManagerClass(const LightingUpdateManagerClass* managerClass)
{
    g_UpdateManagerClass.store(managerClass, std::memory_order_release);
}

const LightingUpdateManagerClass* GetLightingUpdateManagerClass()
{
    return g_UpdateManagerClass.load(std::memory_order_acquire);
}

LightingUpdateManager* CreateLightingUpdateManager(const UpdateManagerConfig& config)
{
    const LightingUpdateManagerClass* managerClass = GetLightingUpdateManagerClass();
    // Answering null here leaves the configured pool untouched, so it is still the caller's to
    // destroy.
    if (!managerClass || !managerClass->construct)
        return nullptr;
    void* block =
        LightingRuntimeAllocate(managerClass->size, kUpdateManagerAlignment, __FILE__, __LINE__, kUpdateManagerLabel);
    return block ? managerClass->construct(block, config) : nullptr;
}

LightingSystem* HostLightingContext::NewSystem()
{
    return HostLightingSystem::Create();
}

void LightingManager::RecreateUpdateManager()
{
    // The new runtime starts empty: take everything out, keeping the data.
    ReconcileWithNothing(false);
    if (updater)
    {
        // Pending work ends first, then the updater is stopped, and only then destroyed. Clearing
        // the pointer keeps a failed creation below from leaving a dead updater behind.
        updater->FinishPendingWork();
        updater->Stop();
        updater->Destroy();
        updater = nullptr;
    }
    // Neither the lights nor the environment are known to the new runtime.
    ForgetLights();
    workerThreadCount = GetWorkerThreadCount(processorCount);

    LightingWorkerPool* pool = CreateLightingWorkerPool(workerThreadCount);
    updater = CreateLightingUpdateManager(MakeUpdateManagerConfig(pool));
    if (!updater)
    {
        // Nobody took the pool over.
        if (pool)
            pool->Destroy();
        // With no updater there is nothing to take settings, systems or probe sets, so the
        // registration below is skipped.
        return;
    }
    PushUpdateSettings(true);

    const BakedLightingSettings* settings = GetBakedLightingSettings();
    const LightProbeData* probes = settings ? settings->GetLightProbeData() : nullptr;
    // The keys in the data set outlived the emptying above, so the same systems and probe sets go
    // into the new runtime; without baked settings the probe data passed is null.
    ReconcileSystems(dataSet.systemKeys, true);
    ReconcileProbeSets(dataSet.probeSetKeys, probes, true);
}
