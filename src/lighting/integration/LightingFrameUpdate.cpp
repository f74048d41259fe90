#include "app/ModuleInterfaces.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeData.h"
#include "gfx/textures/Texture2D.h"
#include "lighting/integration/IntegrationTexts.h"
#include "lighting/integration/LightingDebugView.h"
#include "lighting/integration/LightingRuntimeCalls.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "lighting/kernels/SystemInputBuffers.h"

#include <string>
#include <utility>

namespace frame_update_detail
{
// The texture a set's slot names, live or stored; null for 0 and for
// anything that is not a 2D texture.
Texture2D* ResolveSlotTexture(InstanceId id)
{
    if (id == 0)
        return nullptr;
    SceneObject* object = FindLiveObject(id);
    if (!object)
        object = LoadStoredObject(id);
    return object && object->IsDerivedFrom(Texture2D::GetClassTypeInfo()) ? static_cast<Texture2D*>(object)
                                                                          : nullptr;
}

bool HasRemainingWork(const LightingSystem* system)
{
    return system && static_cast<int32_t>(system->Pending()) > 0;
}
} // namespace frame_update_detail

void LightingManager::Update()
{
    BakedLightingSettings* settings = GetBakedLightingSettings();
    if (!settings || !settings->GetLightingParameters().flagB || !updater)
        return;
    // A changed share of the processors takes a new pool, and so a new
    // update manager; without one nothing more runs until the next load.
    if (GetWorkerThreadCount(processorCount) != workerThreadCount)
        RecreateUpdateManager();
    if (!updater)
        return;
    // The runtime is given the frame to finish; the queues wait for the next.
    if (updater->IsUpdateInProgress() && !completeUpdate)
        return;

    const bool realtimeEnabled = settings->GetLightingParameters().flagB;
    for (uint32_t i = 0; i < pendingInputRebuild.Size(); ++i)
    {
        const Hash128 systemId = pendingInputRebuild.begin[i];
        if (RebuildSystemInput(systemId, realtimeEnabled, false))
            InsertSortedUnique(inputUploadQueue, systemId);
    }
    pendingInputRebuild.Clear();

    UpdateEnvironment();
    ReconcileLights();
    PushUpdateSettings(false);

    if (inputUploadQueue.Size() != 0)
    {
        for (uint32_t i = 0; i < inputUploadQueue.Size(); ++i)
        {
            const Hash128 systemId = inputUploadQueue.begin[i];
            if (!UploadSystemInput(systemId))
            {
                const std::string message = std::string(integration_texts::kInputHandOverFailed) +
                                            " (system " + systemId.ToText() + ")";
                LogMessage(message.c_str(), 0, __FILE__, __LINE__, 1);
            }
        }
        ++inputUploadCount;
        inputUploadQueue.Clear();
    }

    if (completeUpdate)
    {
        for (auto& entry : systemById)
            if (entry.second)
                entry.second->PrepareCompleteUpdate(1);
        // Bounded: a system whose work never ends must not hold the frame;
        // the flag stays set, so the next frame goes on stepping.
        bool busy = true;
        for (int32_t step = 0; busy && step < kCompleteUpdateStepLimit; ++step)
        {
            updater->Step();
            busy = false;
            for (const auto& entry : systemById)
                busy = busy || frame_update_detail::HasRemainingWork(entry.second);
        }
        if (busy)
        {
            std::string message = std::string(integration_texts::kCompleteUpdateUnfinished) + ":";
            for (const auto& entry : systemById)
                if (frame_update_detail::HasRemainingWork(entry.second))
                    message += " " + entry.first.ToText();
            LogMessage(message.c_str(), 0, __FILE__, __LINE__, 0x200);
        }
    }
    else
        updater->Step();

    bool texturesChanged = false;
    for (auto& entry : textureSetByLightmapId)
    {
        LightmapTextureSet* set = entry.second;
        if (!set)
            continue;
        for (int32_t slot = 0; slot < 3; ++slot)
        {
            if (set->changed[slot].exchange(0, std::memory_order_acq_rel) == 0)
                continue;
            texturesChanged = true;
            if (Texture2D* texture = frame_update_detail::ResolveSlotTexture(set->textureIds[slot]))
                texture->Apply(false, false);
        }
    }

    bool probesChanged = false;
    for (auto& entry : probeSetById)
        if (entry.second && entry.second->TakeUpdated())
            probesChanged = true;

    if (texturesChanged)
        ++textureChangeCount;

    // After this frame's uploads, so that a set's last output still reaches
    // its textures before they go.
    for (auto entry = textureSetByLightmapId.begin(); entry != textureSetByLightmapId.end();)
    {
        LightmapTextureSet* set = entry->second;
        if (set && (set->userCount.load(std::memory_order_acquire) != 0 ||
                    set->extraCount.load(std::memory_order_acquire) != 0))
        {
            ++entry;
            continue;
        }
        if (set)
        {
            set->ReleaseTextures();
            set->~LightmapTextureSet();
            FreeTagged(set, kLightingManagerCategory);
        }
        entry = textureSetByLightmapId.erase(entry);
    }

    if (texturesChanged || probesChanged)
        if (ExternalModuleInterface* listener = GetExternalModule())
            listener->OnLightingRebuilt();
    if (probesChanged)
        GetEventCallbackLists().lists[kLightProbeDataChangedEvent].Invoke();
}

bool LightingManager::UploadSystemInput(const Hash128& systemId)
{
    const auto found = systemKeyBySystemId.find(systemId);
    const Hash128 key = found == systemKeyBySystemId.end() ? Hash128{} : found->second;
    void* albedo = nullptr;
    void* emission = nullptr;
    if (!PrepareSystemInputUpload(key, albedo, emission) || !albedo || !emission)
        return false;
    LightingWorld* world = updater ? updater->GetWorld() : nullptr;
    if (!world)
        return false;
    // The block's three values: a zero, then the two buffers.
    SystemCall24 call(systemId, {0, reinterpret_cast<uint64_t>(albedo), reinterpret_cast<uint64_t>(emission)},
                      &LightingSystem::HandOverInput);
    PostRuntimeCall(*world, call);
    return true;
}

bool LightingManager::PrepareSystemInputUpload(const Hash128& key, void*& albedo, void*& emission)
{
    albedo = nullptr;
    emission = nullptr;
    LightingSystemRecord* record = dataSet.FindSystemRecord(key);
    if (!record || !record->EnsureInput())
        return false;
    void* albedoBuffer = record->albedoInputBuffer;
    void* emissionBuffer = record->emissionInputBuffer;
    void* table = record->inputColourTable;
    const void* sampling = record->GetSamplingData();
    if (!sampling)
        return false;
    // Constant colours changed since the last hand-over; a buffer that
    // still waits for its full computation is handed over as it is.
    UpdateAlbedoInputColours(table, sampling, albedoBuffer);
    UpdateEmissionInputColours(table, sampling, emissionBuffer);
    albedo = albedoBuffer;
    emission = emissionBuffer;
    return true;
}

void LightingManager::UpdateForCamera(Camera* camera)
{
    (void)camera;
    RunLightingDebugViewUpdate();
}
