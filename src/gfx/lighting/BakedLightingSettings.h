#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/lighting/PrecomputedLightingMap.h"
#include "math/SphericalHarmonics9.h"
#include "math/Vector4.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "object/serialize/ValueTransfers.h"
#include "object/types/SceneObject.h"

#include <atomic>
#include <cstdint>
#include <utility>

class LightProbeData;
class Scene;
class Texture;
class WakeBuckets;

constexpr int32_t kBakedLightingSettingsClassId = 157;
constexpr int32_t kBakedLightingSettingsVersion = 7;
constexpr int32_t kLightingParametersVersion = 2;
constexpr int32_t kDefaultUpdateShare = 25;
constexpr float kDefaultLightingFactor = 1.0f;
constexpr MemoryCategory kLightmapTableCategory = MemoryCategory(5);
// Renderers reserve 0xFFFE and 0xFFFF for "no lightmap", so the list stops short of them.
constexpr uint32_t kMaxLightmapCount = 65533;
constexpr uint16_t kNoLightmapIndex = 0xFFFF;
constexpr uint16_t kNoLightmapIndexAlt = 0xFFFE;
// The highest lightmaps mode (0 non-directional, 1 directional, 2 directional with specular).
constexpr int32_t kMaxLightmapsMode = 2;

// Lines of the settings' log messages.
constexpr int kLineTooManyLightmaps = 240;
constexpr int kLineLightmapsModeMismatch = 310;

// The name of a lightmaps mode for messages; a value outside 0..2 (a damaged
// file) answers a placeholder instead of reading past the names.
const char* GetLightmapsModeName(int32_t mode);

// The scene's lighting factors, a mode and two switches.
struct LightingParameters
{
    float factor1 = kDefaultLightingFactor;
    float factor2 = kDefaultLightingFactor;
    float factor3 = kDefaultLightingFactor;
    float factor4 = kDefaultLightingFactor;
    int32_t mode = 0;
    bool flagA = true;
    bool flagB = true;

    void Init();
    // Whether the environment lights the scene in real time: the second
    // switch on, and the mode 0 or the first switch off.
    bool IsActive() const { return flagB && (mode == 0 || !flagA); }

    template <class Pass> void Transfer(Pass& pass, const char* name);
};

// Two values that scripts adjust at run time (not part of the stored form):
// the first kept within 0 and the scripts' maximum, the second as given.
struct BakedLightingValues
{
    float first = 1.0f;
    float second = 0.0f;
};

// One lightmap: its colour texture and its second texture.
struct LightmapEntry
{
    InstanceId colorTexture = 0;
    InstanceId secondTexture = 0;
};

struct LightmapTexturePair
{
    int32_t colorTexture = 0;
    int32_t secondTexture = 0;
};

struct AtlasTextureTriple
{
    int32_t textures[3] = {0, 0, 0};
};

// The device texture ids the draw code reads every frame. Shared by the
// settings and any reader that took a reference: copy on write. The reference
// count alone is touched from other threads; a reader never changes a table it
// did not unshare.
class LightmapTextureTable
{
public:
    LightmapTextureTable() = default;
    LightmapTextureTable(const LightmapTextureTable& other);
    LightmapTextureTable& operator=(const LightmapTextureTable&) = delete;
    virtual ~LightmapTextureTable() = default;

    static LightmapTextureTable* Create();
    void AddReference() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // The last reference frees the table.
    void Release();
    int32_t GetReferenceCount() const { return m_RefCount.load(std::memory_order_acquire); }

    int32_t conversionWord = 1;
    int32_t lightmapsMode = 1;
    DynamicArray<LightmapTexturePair> pairs{kLightmapTableCategory};
    DynamicArray<AtlasTextureTriple> atlasTextures{kLightmapTableCategory};

private:
    std::atomic<int32_t> m_RefCount{1};
};

// Where removing a scene's lightmaps moved the later ones: indices from start on
// move by delta. {-1, 0} when nothing moved.
struct LightmapShift
{
    int32_t start = -1;
    int32_t delta = 0;
};

// A scene's baked and precomputed lighting: its lightmaps and the device table
// made from them, the map of its renderers to the precomputed lighting data,
// its light probe data and lighting factors. The per-scene manager of slot 26.
// Settings of scenes loaded beside the active one are merged into the active
// settings and given back when such a scene goes.
class BakedLightingSettings : public PerSceneManager
{
    GANNET_CLASS(BakedLightingSettings, PerSceneManager)
    GANNET_TRANSFER_ENTRIES()
public:
    BakedLightingSettings(MemoryCategory category, int32_t creationMode);
    ~BakedLightingSettings() override;

    void WakeAfterLoad(int32_t mode) override;
    void Reset() override;
    void AboutToDestroy() override;

    // The class's hooks: the scene event handlers live between them.
    static void InitType();
    static void CleanupType();

    LightmapTextureTable& GetTextureTable();
    // The table with one more reference, which the caller releases.
    LightmapTextureTable* AcquireTextureTable();
    // Gives the settings a table of their own before any change.
    void UnshareTextureTable();

    void SetAtlasTextures(const AtlasTextureTriple* triples, uint32_t count);
    void RebuildLightmapTextures();
    // Empties the lightmap ranges.
    void SetLightmaps(const DynamicArray<LightmapEntry>& entries);
    const DynamicArray<LightmapEntry>& GetLightmaps() const { return m_Lightmaps; }
    SceneLightingRangeList& GetLightmapRanges() { return m_LightmapRanges; }

    int32_t GetLightmapsMode() { return GetTextureTable().lightmapsMode; }
    // Stores a mode already checked against 0..2.
    void SetLightmapsMode(int32_t mode);

    void SetLightProbeData(LightProbeData* data);
    void SetLightProbeDataId(InstanceId id) { m_LightProbeData = id; }
    InstanceId GetLightProbeDataId() const { return m_LightProbeData; }
    LightProbeData* GetLightProbeData() const;
    bool HasLightProbePositions() const;
    bool HasLightProbeStructure() const;

    Vector4 GetLightmapDecodeValues() const;

    LightingParameters& GetLightingParameters() { return m_Parameters; }
    BakedLightingValues& GetBakedLightingValues() { return m_Values; }
    PrecomputedLightingMap& GetPrecomputedLightingMap() { return m_Map; }
    int32_t GetUpdateShare() const { return m_UpdateShare; }
    void SetUpdateShare(int32_t share) { m_UpdateShare = share; }

    // False (with the error logged, nothing appended) when the total would pass 65533.
    bool AppendSceneLightmaps(int32_t scene, const DynamicArray<LightmapEntry>& entries);
    LightmapShift RemoveSceneLightmaps(int32_t scene);

    template <class Pass> void Transfer(Pass& pass);

private:
    void ReleaseTextureTable();
    void ApplyPendingConversion();

    LightmapTextureTable* m_Table = nullptr;
    InstanceId m_LightProbeData = 0;
    DynamicArray<LightmapEntry> m_Lightmaps{kPrecomputedLightingCategory};
    SceneLightingRangeList m_LightmapRanges{kPrecomputedLightingCategory};
    LightingParameters m_Parameters;
    BakedLightingValues m_Values;
    PrecomputedLightingMap m_Map;
    int32_t m_UpdateShare = kDefaultUpdateShare;
};

void RegisterBakedLightingSettingsClass();

// The texture's device id, or the built-in default texture's for null.
int32_t GetTextureIdOrDefault(const Texture* texture);
// {K1, K2 in gamma space or K3 otherwise, 0, 0}.
Vector4 GetDefaultLightmapDecodeValues();
constexpr float kLightmapDecodeRange = 5.0f;
constexpr float kLightmapDecodeGammaExponent = 2.0f;
constexpr float kLightmapDecodeLinearExponent = 4.59479f;

// The script setter of the lightmaps mode: a value above 2 raises an argument
// exception, any other is stored.
void SetLightmapsModeFromScript(BakedLightingSettings& settings, int32_t mode);

// ---- renderers' lightmap indices -----------------------------------------------------------------

// The two 16-bit lightmap indices of a renderer (low: lightmaps, high: atlases),
// or null for an object that is no renderer. The renderers fill it at start-up.
using RendererLightmapSlotsHook = uint16_t* (*)(SceneObject* renderer);
RendererLightmapSlotsHook& GetRendererLightmapSlotsHook();

// Every non-persistent renderer: a low index in [lightmapStart, 0xFFFE) moves by
// lightmapDelta, a high index in [atlasStart, 0xFFFE) by atlasDelta; terrains too.
void ShiftRendererLightmapIndices(int32_t lightmapStart, int32_t lightmapDelta, int32_t atlasStart,
                                  int32_t atlasDelta);
// The renderers of one loaded scene: every index below 0xFFFE moves.
void ShiftSceneRendererLightmapIndices(const WakeBuckets& scene, int32_t lightmapDelta, int32_t atlasDelta);
// The renderers of one loaded scene get no lightmap (low index 0xFFFF).
void ClearSceneRendererLightmapIndices(const WakeBuckets& scene);

// ---- scene events ---------------------------------------------------------------------------------

void MergeSceneBakedLighting(int32_t scene, const WakeBuckets& record);
void OnSceneLoadedForBakedLighting(int32_t scene, WakeBuckets* record, int32_t mode);
void OnSceneUnloadedForBakedLighting(int32_t scene);
void OnActiveSceneChangedForBakedLighting(Scene* previous, Scene* next);
void RegisterBakedLightingCallbacks();
void UnregisterBakedLightingCallbacks();

// ---- what the probe code reads --------------------------------------------------------------------

// The light probe data of the settings in slot 26; null without settings or data.
LightProbeData* GetCurrentLightProbeData();

// What the lighting code reads of the scene's probe settings.
struct BakedProbeSettings
{
    // A word handed to the probe consumers as it stands.
    int32_t probeMode = 0;
    // The second probe switch of the settings; it counts only with probes present.
    uint8_t secondProbeFlag = 0;

    // The scene's light probe data, or null.
    LightProbeData* GetLightProbes() const { return GetCurrentLightProbeData(); }
    // Light probe data is present.
    bool HasProbes() const { return GetCurrentLightProbeData() != nullptr; }
    bool HasSecondProbeFlag() const { return secondProbeFlag != 0; }
};
BakedProbeSettings& GetBakedProbeSettings();

// What the lighting code reads of the scene's render options (its ambient
// colour and harmonics), kept here until the render options manager holds it.
struct SceneAmbientLighting
{
    Color ambientColor{0.2f, 0.2f, 0.2f, 1.0f};
    SphericalHarmonics9 ambientHarmonics{};
};
SceneAmbientLighting& GetSceneAmbientLighting();

// ---- stored form ----------------------------------------------------------------------------------

inline constexpr const char* kBakedLightingSettingsTypeName = "BakedLightingSettings";
inline constexpr const char* kLightingParametersTypeName = "LightingParameters";
inline constexpr const char* kLightingParametersFormerModeField = "m_DirectLightingOnly";
constexpr uint32_t kStoredLightmapEntryBytes = 2 * kStoredObjectRefBytes;

template <class Pass> void LightingParameters::Transfer(Pass& pass, const char* name)
{
    if (!pass.BeginComposite(name, kLightingParametersTypeName, this, 0))
        return;
    pass.SetVersion(kLightingParametersVersion);
    pass.TransferScalar(factor1, "m_Factor1", kFloatTypeName, 0);
    pass.TransferScalar(factor2, "m_Factor2", kFloatTypeName, 0);
    pass.TransferScalar(factor3, "m_Factor3", kFloatTypeName, 0);
    pass.TransferScalar(factor4, "m_Factor4", kFloatTypeName, 0);
    if constexpr (!PassTraits<Pass>::kReads && !PassTraits<Pass>::kDescribesLayout &&
                  !PassTraits<Pass>::kRemapsReferences)
    {
        // Mode 1 means nothing without flag A: it is stored as 0.
        int32_t stored = (!flagA && mode == 1) ? 0 : mode;
        pass.TransferScalar(stored, "m_Mode", kSInt32TypeName, 0);
    }
    else
        pass.TransferScalar(mode, "m_Mode", kSInt32TypeName, 0);
    pass.TransferScalar(flagA, "m_FlagA", kBoolTypeName, 0);
    pass.TransferScalar(flagB, "m_FlagB", kBoolTypeName, 0);
    pass.Align();
    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        if (pass.IsVersionAtMost(1))
        {
            bool former = true;
            pass.TransferScalar(former, kLightingParametersFormerModeField, kBoolTypeName, 0);
            mode = former ? 0 : 1;
        }
    }
    pass.EndComposite();
}

template <class Pass> void BakedLightingSettings::Transfer(Pass& pass)
{
    // The readers write the mode into the table; the remapper changes nothing of it
    // but, writing back, must not leave a reader's table half visited.
    if constexpr (PassTraits<Pass>::kReads)
        UnshareTextureTable();
    else if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        if (pass.WritesBack())
            UnshareTextureTable();
    }
    Super::Transfer(pass);
    pass.SetVersion(kBakedLightingSettingsVersion);
    m_Map.Transfer(pass, "m_LightingDataMap");
    TransferObjectRef(pass, m_LightProbeData, "m_LightProbes", "PPtr<LightProbeData>");
    TransferArray(pass, m_Lightmaps, "m_Lightmaps", kStoredLightmapEntryBytes, 0,
                  [](Pass& p, LightmapEntry& entry)
                  {
                      if (!p.BeginComposite(kArrayElementFieldName, "LightmapEntry", &entry, 0))
                          return;
                      TransferObjectRef(p, entry.colorTexture, "m_Lightmap", "PPtr<Texture2D>");
                      TransferObjectRef(p, entry.secondTexture, "m_DirLightmap", "PPtr<Texture2D>");
                      p.EndComposite();
                  });
    int32_t lightmapsMode = GetTextureTable().lightmapsMode;
    pass.TransferScalar(lightmapsMode, "m_LightmapsMode", kSInt32TypeName, 0);
    if constexpr (PassTraits<Pass>::kReads)
    {
        if (FieldWasRead(pass))
            m_Table->lightmapsMode = lightmapsMode;
    }
    pass.Align();
    m_Parameters.Transfer(pass, "m_LightingParameters");
    pass.TransferScalar(m_UpdateShare, "m_UpdateShare", kSInt32TypeName, 0);
    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        if (pass.IsVersionAtMost(3))
            m_Table->lightmapsMode = 1;
        if (pass.IsVersionAtMost(1))
            m_Table->conversionWord = 2;
    }
    ApplyPendingConversion();
}
