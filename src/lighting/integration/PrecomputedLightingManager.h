#pragma once

#include "app/ModuleInterfaces.h"
#include "core/containers/StringArray.h"
#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"
#include "lighting/integration/LightingDataSet.h"
#include "lighting/integration/LightingUpdateManager.h"
#include "lighting/integration/SortedIdSet.h"
#include "math/Hash128.h"
#include "math/SphericalHarmonics9.h"
#include "object/types/SceneObject.h"

#include <atomic>
#include <cstdint>
#include <map>

constexpr MemoryCategory kLightingManagerCategory = MemoryCategory(79);
constexpr MemoryCategory kLightProbeCoefficientCategory = MemoryCategory(68);

// The settings record handed to the update manager.
struct LightingUpdateSettings
{
    int32_t mode = 1;
    float values[6] = {1.0f, 0.5f, 1.0f, 0.005f, 1.0f, 0.0f};
    uint8_t flags[6] = {0, 0, 1, 1, 1, 0};
};

// The output lightmap textures of one lightmap id. The runtime's thread
// raises the changed bytes while the main thread reads and clears them: single
// relaxed byte stores, no lock. Systems drop their references from the
// runtime's thread too.
struct LightmapTextureSet
{
    InstanceId textureIds[3] = {0, 0, 0};
    std::atomic<uint8_t> changed[3] = {0, 0, 0};
    std::atomic<int32_t> userCount{1};
    int32_t extraCount = 0;
};

// Ordered maps over identifiers: the identifier order, nodes from the
// global allocation.
template <class V>
using LightingIdOrderedMap =
    std::map<Hash128, V, Hash128Order, StandardAllocator<std::pair<const Hash128, V>, MemoryCategory::Default>>;

// Sixteen words; built on first use.
struct LightFalloffTable
{
    float values[16];
};

class LightingSystem;
class LightingProbeSet;

// The one manager of the precomputed-lighting module: the scene's loaded
// lighting data, the runtime's update manager and the bookkeeping that keeps
// both in step with the scene.
class LightingManager : public LightingModuleInterface
{
public:
    LightingManager();
    ~LightingManager();
    LightingManager(const LightingManager&) = delete;
    LightingManager& operator=(const LightingManager&) = delete;

    // The module interface, in its slot order.
    bool SetRendererEmission(SceneObject* renderer, const Vector4& colour) override;
    bool MarkObjectInputDirty(InstanceId object) override;
    bool LoadLightingData(const char* path) override;
    bool LoadSceneLightingData(int32_t scene) override;
    void MarkAllInputsDirty() override;
    bool IsRunning() const override { return true; }
    void UpdateForCamera(Camera* camera) override;

    // The region, normalised to the object's extent, of an object whose
    // systems need their input rebuilt.
    void MarkRegionInputDirty(InstanceId object, float x, float y, float width, float height);

    // The per-frame step.
    void Update();
    // Removes everything from the runtime and empties the bookkeeping.
    void Clear();
    // Removes every system and probe set from the runtime (and unloads
    // their data when asked).
    void ReconcileWithNothing(bool unload);
    void ReleaseAllTextureSets();
    void ReleaseAllSystemBuffers();
    // Forces the next environment update to hand the environment over.
    void InvalidateEnvironment();
    // Forgets the registered lights without telling the runtime.
    void ForgetLights();

    bool GetCompleteUpdate() const { return completeUpdate != 0; }
    void SetCompleteUpdate(int32_t value) { completeUpdate = value != 0; }

    uint8_t completeUpdate = 0;
    SortedHashVector pendingInputRebuild;
    SortedHashVector inputUploadQueue;
    int32_t inputUploadCount = 0;
    int32_t textureChangeCount = 0;
    LightingDataSet dataSet;
    int32_t workerThreadCount = 1;
    LightingUpdateManager* updater = nullptr;
    LightingUpdateSettings updateSettings;
    LightingIdOrderedMap<Hash128> systemKeyBySystemId;
    LightingIdOrderedMap<LightingSystem*> systemById;
    LightingIdOrderedMap<LightmapTextureSet*> textureSetByLightmapId;
    SortedIdSet<LightEntry> lights;
    LightingIdOrderedMap<LightingProbeSet*> probeSetById;
    DynamicArray<SphericalHarmonics9> probeCoefficients{kLightProbeCoefficientCategory};
    SortedIdSet<SystemEntry> systems;
    SortedIdSet<ProbeSetEntry> probeSets;
    Hash128 environmentKey{};
    int32_t environmentResolution = 8;
    void* environmentBuffer = nullptr;
    int32_t environmentBufferBytes = 0;
    Hash128 environmentId{};
    int32_t processorCount = 0;
    LightFalloffTable* falloffTable = nullptr;
};

// Null outside the lighting module's lifetime.
LightingManager* GetLightingManager();
bool IsLightingManagerAvailable();
