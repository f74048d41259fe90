#pragma once

#include "app/ModuleInterfaces.h"
#include "core/containers/StringArray.h"
#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"
#include "lighting/integration/LightingDataFileNames.h"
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

// One input texel of a system as read back from the runtime: three status
// bytes from the runtime, then a byte 1; its colour (alpha 1), position and
// normal.
struct DebugTexel
{
    uint32_t status = 0;
    float colour[4] = {};
    float position[3] = {};
    float normal[3] = {};
};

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
    // extraCount is held at 1 while the other fields are written and then
    // lowered to 0 atomically.
    LightmapTextureSet();

    InstanceId textureIds[3];
    std::atomic<uint8_t> changed[3];
    std::atomic<int32_t> userCount;
    std::atomic<int32_t> extraCount;

    // Destroys the textures, unless a system still writes into them (logged).
    void ReleaseTextures();
};

// Ordered maps over identifiers: the identifier order, nodes from the
// global allocation.
template <class V>
using LightingIdOrderedMap =
    std::map<Hash128, V, Hash128Order, StandardAllocator<std::pair<const Hash128, V>, MemoryCategory::Default>>;

// Sixteen words; built on first use. The constructor zeroes the table and
// puts the renderer's attenuation constant in the last word.
struct LightFalloffTable
{
    LightFalloffTable();
    float values[16];
};

// The falloff table's sample distances (squared before the attenuation is taken).
constexpr int32_t kLightFalloffSamples = 13;
constexpr float kLightFalloffSampleDistances[kLightFalloffSamples] = {
    0.0f, 1.0f / 12, 2.0f / 12, 3.0f / 12, 4.0f / 12, 5.0f / 12, 6.0f / 12,
    7.0f / 12, 8.0f / 12, 9.0f / 12, 10.0f / 12, 11.0f / 12, 1.0f};
// The worker count's share of the processors: a percentage, at most all of them.
constexpr double kWorkerShareScale = 100.0;
constexpr float kWorkerShareBound = 1.0f;
constexpr int32_t kDefaultWorkerShare = 25;
// What the pushed settings record holds.
constexpr int32_t kPushedUpdateSettingsMode = 2;
constexpr float kUpdateSettingsFourthValue = 0.005f;
// A complete update steps the runtime at most this often in one frame, so a
// system that never converges cannot hold the main thread.
constexpr int32_t kCompleteUpdateStepLimit = 10000;
// Bytes of the per-light key buffer kept on the stack.
constexpr uint32_t kLightKeyStackBytes = 1992;


class LightingSystem;
class LightingProbeSet;
class HostLightingSystem;
class LightProbeData;
class Texture2D;
struct PackedColor;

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
    // True when the data of every wanted key that was missing loaded.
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
    // Hands the system's input buffers to the runtime; false when its data
    // set record or one of its buffers is missing.
    bool UploadSystemInput(const Hash128& systemId);
    // The input buffers of the data set's record of the key, with changed
    // constant colours applied; false when the record or a buffer is missing.
    virtual bool PrepareSystemInputUpload(const Hash128& key, void*& albedo, void*& emission);
    // Rebuilds the system's input lighting from the scene; false when it
    // could not be captured.
    virtual bool RebuildSystemInput(const Hash128& systemId, bool realtimeEnabled, bool keepEmission);
    // Removes everything from the runtime and empties the bookkeeping.
    void Clear();
    // Removes every system and probe set from the runtime (and unloads
    // their data when asked).
    void ReconcileWithNothing(bool unload);
    // Takes every probe set out of the runtime, keeping their data.
    void ReconcileWithNothingProbeSets();
    // Makes the runtime's systems those of the wanted keys (unloading the
    // data of those removed when asked).
    void ReconcileSystems(SortedIdSet<Hash128>& wanted, bool unload);
    // The same for probe sets; probes: the scene's light probes, whose index
    // places each set's coefficients (null: an empty index).
    void ReconcileProbeSets(SortedIdSet<Hash128>& wanted, const LightProbeData* probes, bool unload);
    // Loads the data of every wanted key the data set does not hold; true
    // when every load succeeded (a system's failures are logged).
    bool LoadMissingSystems(const String& folder, SortedIdSet<Hash128>& wanted);
    bool LoadMissingProbeSets(const String& folder, SortedIdSet<Hash128>& wanted);
    // Takes the removed systems out of the runtime and registers the added
    // ones, each with its outputs, environment and a queued input rebuild.
    void ApplySystemChanges(const IdSetChangeList<Hash128, SystemEntry>& changes);
    void ApplyProbeSetChanges(const IdSetChangeList<Hash128, ProbeSetEntry>& changes, const LightProbeData* probes);
    // Registers the probe set of the key, writing into the scene's
    // coefficients from its first probe on; false (logged unless the probes
    // do not index the key) when it is not registered.
    bool CreateProbeSet(const Hash128& key, const ProbeSetRecord& record, const LightProbeData* probes);
    // Whether the system of the data-set key is registered and still held
    // by the runtime.
    bool IsSystemInUse(const Hash128& key);
    // Replaces the update manager by a new one with a worker pool of the
    // current worker count, and registers the loaded data with it again.
    void RecreateUpdateManager();
    // Sets still in use are kept (with an error logged) until the next call
    // finds them unused or the update manager is gone.
    void ReleaseAllTextureSets();
    // Every set, once no runtime thread can write into its textures.
    void ReleaseTextureSetsAfterRuntime();
    // The pixels in the system's lightmap where the runtime writes output 0
    // or 1 (the set of the lightmap made or shared, its texture made); null
    // when the system has no placement, its rectangle does not fit the
    // lightmap or the texture could not be made.
    void* PrepareOutputTexture(const Hash128& systemId, HostLightingSystem* system, int32_t outputIndex,
                               int32_t outputWidth, int32_t outputHeight);
    // Texture 0, 1 or 2 of the set the system of the data-set key writes
    // into; null at the first missing link.
    Texture2D* GetSystemOutputTexture(const Hash128& key, int32_t slot);
    // Hands the baked-lighting settings the three textures of every lightmap.
    void PublishLightmapTextures();
    void ReleaseAllSystemBuffers();
    // Forces the next environment update to hand the environment over.
    void InvalidateEnvironment();
    // Forgets the registered lights without telling the runtime.
    void ForgetLights();

    // Hands the scene's baked-lighting parameters over when they changed (or
    // when forced). Nothing without an update manager.
    void PushUpdateSettings(bool force);
    // Hands the environment cube over when its content key changed; nothing
    // without an update manager.
    void UpdateEnvironment();
    // The share of the n processors the runtime's workers may take, at least 1.
    int32_t GetWorkerThreadCount(int32_t processorCount) const;
    // Built on the first call; the manager deletes it.
    LightFalloffTable* GetFalloffTable();
    // The id's key for a debug view of the kind, changing with the counter
    // that kind's view follows.
    Hash128 DeriveResultKey(const Hash128& id, uint32_t kind) const;
    // Zero for an absent id.
    Hash128 GetSystemKey(const Hash128& systemId) const;
    // -1 for an absent id or a record without data.
    int32_t GetSystemTexelCount(const Hash128& systemId) const;
    // Each removed entry's records dropped once the runtime's pending work finished.
    void ReleaseRemovedSystems(const IdSetChangeList<SystemEntry, SystemEntry>& changes);
    void ReleaseRemovedProbeSets(const IdSetChangeList<ProbeSetEntry, ProbeSetEntry>& changes);
    void ReleaseRemovedSystems(const IdSetChangeList<Hash128, SystemEntry>& changes);
    void ReleaseRemovedProbeSets(const IdSetChangeList<Hash128, ProbeSetEntry>& changes);
    // n zeroed coefficients, once the runtime's pending work finished.
    void ResizeProbeCoefficients(uint32_t n);
    // Makes the runtime's lights those of the scene that take part in
    // realtime lighting (a light's key is the hash of its settings).
    void ReconcileLights();
    void ApplyLightChanges(const IdSetChangeList<LightEntry, LightEntry>& changes);
    // Tells the runtime and drops the entries from lights.
    void RemoveRuntimeLights(const LightEntry* removed, uint32_t count);

    // The size of the debug picture of the system in the mode; false when
    // the mode shows nothing or the system lacks what it shows.
    bool GetDebugViewSize(const Hash128& systemId, int32_t mode, int32_t& width, int32_t& height);
    // capacity RGBA8 pixels of the debug picture of the mode; false when
    // the picture cannot be read.
    bool ReadDebugPixels(const Hash128& systemId, int32_t mode, PackedColor* pixels, uint32_t capacity);
    // The system's input texels as the runtime holds them, one per texel of
    // its input data: false without a data-set key, an update manager, input
    // data or the runtime's answer, or when a texel cannot be read.
    bool ReadSystemTexels(const Hash128& systemId, DynamicArray<DebugTexel>& texels);
    // A new texture of the system's debug picture in the mode, or null.
    virtual Texture2D* CreateDebugTexture(const Hash128& systemId, int32_t mode);
    // Every system has converged and no texture that still exists waits for
    // its upload.
    bool AreOutputsSettled();
    // Whether the data set holds the data of every object the scene's
    // baked-lighting settings register; true without settings.
    bool AllObjectsReady();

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

// <scene's folder>/LightingData/<scene's name without extension>.
String MakeSceneLightingDataPath(const String& scenePath);

// Null outside the lighting module's lifetime.
LightingManager* GetLightingManager();
bool IsLightingManagerAvailable();
