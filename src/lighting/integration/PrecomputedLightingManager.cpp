#include "lighting/integration/PrecomputedLightingManager.h"

#include "core/system/SystemInfo.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeData.h"
#include "object/ManagerTable.h"

LightingManager::LightingManager()
{
    pendingInputRebuild.category = kLightingManagerCategory;
    inputUploadQueue.category = kLightingManagerCategory;
    environmentKey.Clear();
    environmentId.Clear();
    const uint64_t resolution = uint64_t(environmentResolution);
    for (int i = 0; i < 8; ++i)
        environmentId.m_Bytes[8 + i] = uint8_t(resolution >> (8 * i));
    processorCount = GetProcessorCount();
}

LightingManager::~LightingManager()
{
    // The probes must not keep reading coefficients that go with the manager.
    if (BakedLightingSettings* settings = GetBakedLightingSettings())
        if (LightProbeData* probes = settings->GetLightProbeData())
            probes->SetLiveCoefficients(nullptr);
    Clear();
    if (updater)
    {
        updater->Destroy();
        updater = nullptr;
    }
    ReleaseTextureSetsAfterRuntime();
    if (environmentBuffer)
        FreeTagged(environmentBuffer, kLightingManagerCategory);
    environmentBuffer = nullptr;
    environmentBufferBytes = 0;
    if (falloffTable)
        OperatorDelete(falloffTable);
    falloffTable = nullptr;
    probeSets.elements.Free();
    systems.elements.Free();
    probeCoefficients.Free();
    probeSetById.clear();
    lights.elements.Free();
    textureSetByLightmapId.clear();
    systemById.clear();
    systemKeyBySystemId.clear();
    inputUploadQueue.Free();
    pendingInputRebuild.Free();
}

void LightingManager::Clear()
{
    dataSet.UnloadSystemsNotInUse();
    ReconcileWithNothing(true);
    if (updater)
        updater->Step();
    // The systems the step destroyed may still be in the runtime's hands.
    if (updater)
        updater->FinishPendingWork();
    pendingInputRebuild.Clear();
    inputUploadQueue.Clear();
    ReleaseAllTextureSets();
    ForgetLights();
}
