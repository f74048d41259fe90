#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "math/Vector3.h"
#include "object/ManagerTable.h"
#include "object/serialize/TransferEntries.h"

#include <vector>

// One quality level: the settings the rest of the engine consults every frame.
struct QualityLevel
{
    QualityLevel();

    String name;
    int32_t lightLimit;
    int32_t shadowMode;
    int32_t shadowSizeClass;
    int32_t shadowProjectionMode;
    int32_t shadowCascadeCount;
    float shadowDistance;
    float shadowAuxDistance;
    float shadowTwoSplit;
    Vector3 shadowFourSplits;
    int32_t skinBonesPerVertex;
    int32_t textureMipSkip;
    int32_t anisotropyMode;
    int32_t backBufferSamples;
    int32_t vsyncCount;
    uint8_t softDepthFlag;
    uint8_t lightingFlag;
    uint8_t realtimeUpdateFlag;
    uint8_t impostorFacingFlag;
    float lodScale;
    int32_t lodLevelLimit;
    int32_t particleBudget;
    // Kept in memory only.
    float reservedFloat;
    int32_t uploadRateLimit;
    int32_t uploadBufferSize;

    template <class Pass> void Transfer(Pass& pass);
    bool HasPackedRuns() const;
};

constexpr int32_t kQualityLevelVersion = 2;
constexpr int32_t kQualityLevelsVersion = 5;
constexpr int32_t kBuiltinQualityLevelCount = 6;
constexpr const char* kQualityLevelTypeName = "QualityLevel";
constexpr const char* kBuiltinQualityLevelNames[kBuiltinQualityLevelCount] = {"Fastest", "Fast",      "Simple",
                                                                              "Good",    "Beautiful", "Fantastic"};
// lodScale at or below the threshold is raised to the minimum.
constexpr float kLodScaleThreshold = 1e-5f;
constexpr float kLodScaleMinimum = 0.01f;
// The registry preference of the current level, which the start-up and its
// configuration dialog share.
constexpr const char* kQualityPreference = "Screenmanager Quality Level";

// The six built-in levels, lowest first.
std::vector<QualityLevel> BuildBuiltinQualityLevels();

// The project's quality levels (manager slot 11) and the current one.
class QualityLevels : public GlobalManager
{
    GANNET_CLASS(QualityLevels, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    QualityLevels(MemoryCategory category, int32_t creationMode);

    const std::vector<QualityLevel>& GetLevels() const { return m_Levels; }
    std::vector<QualityLevel>& GetLevels() { return m_Levels; }
    int32_t GetCurrentLevelIndex() const { return m_CurrentLevel; }
    const QualityLevel& GetCurrentLevel() const { return m_Levels[size_t(m_CurrentLevel)]; }
    int32_t GetLodLevelFloor() const { return m_LodLevelFloor; }
    StringArray GetLevelNames() const;

    // Clamps the index into the list, makes it current, stores it in the
    // registry preference and applies it. On an empty list nothing changes.
    void SetCurrentLevel(int32_t index, bool applyExpensive);
    void IncreaseLevel(bool applyExpensive) { SetCurrentLevel(m_CurrentLevel + 1, applyExpensive); }
    void DecreaseLevel(bool applyExpensive) { SetCurrentLevel(m_CurrentLevel - 1, applyExpensive); }
    // Hands the current level's texture settings to the texture layer and its
    // level-of-detail scale and limit to the level-of-detail manager; with
    // applyExpensive, a back-buffer sample count or vertical sync that differs
    // from the level at previousIndex (or no such level: -1, or an index from
    // before a shorter list was loaded) has the back buffer re-applied.
    void ApplyCurrentLevel(int32_t previousIndex, bool applyExpensive);

    // ---- setters of the current level, as scripts reach them ----
    void SetLightLimit(int32_t value);
    void SetShadowProjectionMode(int32_t value);
    void SetShadowMode(int32_t value);
    void SetShadowSizeClass(int32_t value);
    void SetShadowCascadeCount(int32_t value);
    void SetShadowDistance(float value);
    void SetShadowAuxDistance(float value);
    void SetShadowTwoSplit(float value);
    void SetShadowFourSplits(const Vector3& value);
    void SetSoftDepthFlag(bool value);
    void SetLightingFlag(bool value);
    void SetRealtimeUpdateFlag(bool value);
    void SetImpostorFacingFlag(bool value);
    void SetUploadRateLimit(int32_t value);
    void SetUploadBufferSize(int32_t value);
    // These apply the cheap part of the level when the value changes.
    void SetAnisotropyMode(int32_t value);
    void SetLodScale(float value);
    void SetLodLevelLimit(int32_t value);
    void SetParticleBudget(int32_t value);
    void SetSkinBonesPerVertex(int32_t value);
    void SetTextureMipSkip(int32_t value);
    // These re-apply the back buffer when the value changes; not clamped.
    void SetVsyncCount(int32_t value);
    void SetBackBufferSamples(int32_t value);
    // Counts the changes of the current level's values made through the
    // setters, so that readers that cache a value know to read it again.
    uint32_t GetChangeCount() const { return m_ChangeCount; }
    // The stored preference (the current level by default), clamped, becomes
    // current; the cheap part of applying it follows.
    void WakeAfterLoad(int32_t mode) override;
    void Validate();
    void Reset() override;
    void AfterRead() override { Validate(); }
    void SetLodLevelFloor(int32_t floor) { m_LodLevelFloor = floor; }

    // The class table keeps hook slots for the class; it has nothing to do there.
    static void InitType() {}
    static void CleanupType() {}

    template <class Pass> void Transfer(Pass& pass);

private:
    template <class Pass> void TransferLevelsOfVersion3(Pass& pass);
    template <class T> bool StoreIfChanged(T QualityLevel::*field, T value);
    void NotifyChanged() { ++m_ChangeCount; }
    void ApplyBackBuffer();

    std::vector<QualityLevel> m_Levels;
    int32_t m_LodLevelFloor = 0;
    int32_t m_CurrentLevel = 0;
    uint32_t m_ChangeCount = 0;
};

constexpr int32_t kQualityLevelsClassId = 47;

// The manager of slot 11; null while the slot is empty.
QualityLevels* GetQualityLevels();
// The current quality level's lightingFlag; on without quality levels.
bool GetQualityLightingFlag();

// The texture layer sits above this library: it fills these when its classes are set up,
// and clears them when they go.
struct QualityTextureHooks
{
    void (*setGlobalMipLimit)(int32_t limit, bool reload) = nullptr;
    void (*setGlobalAnisoMode)(int32_t mode) = nullptr;
};
void SetQualityTextureHooks(const QualityTextureHooks& hooks);
// The level-of-detail manager sits above this library: it fills these while the
// global manager exists (a scale of all view distances, the finest level allowed).
struct QualityLodHooks
{
    void (*setLodScale)(float scale) = nullptr;
    void (*setMaxLevel)(int32_t level) = nullptr;
};
void SetQualityLodHooks(const QualityLodHooks& hooks);
// Re-applies the back buffer's sample count and vertical sync: the display
// manager, then the VR module when one exists. Filled by the texture layer.
using QualityBackBufferHook = void (*)();
void SetQualityBackBufferHook(QualityBackBufferHook hook);

// Runs of fields that lie back to back both in memory and in the stored form:
// the binary passes move each run as one block of 32-bit words.
inline bool QualityLevel::HasPackedRuns() const
{
    const auto at = [this](const void* field)
    { return static_cast<const char*>(field) - static_cast<const char*>(static_cast<const void*>(&lightLimit)); };
    return at(&shadowFourSplits) == 8 * 4 && at(&backBufferSamples) == 14 * 4 &&
           at(&impostorFacingFlag) - at(&softDepthFlag) == 3 && at(&particleBudget) - at(&lodScale) == 2 * 4 &&
           at(&uploadBufferSize) - at(&uploadRateLimit) == 4;
}

template <class Pass> void QualityLevel::Transfer(Pass& pass)
{
    pass.SetVersion(kQualityLevelVersion);
    TransferString(pass, name, "m_Name");
    if constexpr (PassTraits<Pass>::kMovesBytes)
    {
        if (HasPackedRuns())
        {
            // lightLimit to backBufferSamples, the four flags, vsyncCount,
            // lodScale to particleBudget and the two upload limits, in the
            // stored order.
            pass.TransferArrayElements(reinterpret_cast<uint32_t*>(&lightLimit), 15, kSInt32TypeName);
            pass.TransferArrayElements(&softDepthFlag, 4, kUInt8TypeName);
            // The name ends aligned and the runs hold whole words, so both
            // alignment steps of the record fall on aligned positions.
            TransferField(pass, vsyncCount, "m_VsyncCount");
            pass.TransferArrayElements(reinterpret_cast<uint32_t*>(&lodScale), 3, kSInt32TypeName);
            pass.TransferArrayElements(reinterpret_cast<uint32_t*>(&uploadRateLimit), 2, kSInt32TypeName);
            if constexpr (PassTraits<Pass>::kReads)
            {
                // Stored bytes other than 0 and 1 read as true, as the flag fields do.
                softDepthFlag = softDepthFlag != 0;
                lightingFlag = lightingFlag != 0;
                realtimeUpdateFlag = realtimeUpdateFlag != 0;
                impostorFacingFlag = impostorFacingFlag != 0;
            }
            return;
        }
    }
    TransferField(pass, lightLimit, "m_LightLimit");
    TransferField(pass, shadowMode, "m_ShadowMode");
    TransferField(pass, shadowSizeClass, "m_ShadowSizeClass");
    TransferField(pass, shadowProjectionMode, "m_ShadowProjectionMode");
    TransferField(pass, shadowCascadeCount, "m_ShadowCascadeCount");
    TransferField(pass, shadowDistance, "m_ShadowDistance");
    TransferField(pass, shadowAuxDistance, "m_ShadowAuxDistance");
    TransferField(pass, shadowTwoSplit, "m_ShadowTwoSplit");
    TransferVector3(pass, shadowFourSplits, "m_ShadowFourSplits");
    TransferField(pass, skinBonesPerVertex, "m_SkinBonesPerVertex");
    TransferField(pass, textureMipSkip, "m_TextureMipSkip");
    TransferField(pass, anisotropyMode, "m_AnisotropyMode");
    TransferField(pass, backBufferSamples, "m_BackBufferSamples");
    bool flags[4] = {softDepthFlag != 0, lightingFlag != 0, realtimeUpdateFlag != 0, impostorFacingFlag != 0};
    TransferField(pass, flags[0], "m_SoftDepth");
    TransferField(pass, flags[1], "m_Lighting", 0x1);
    TransferField(pass, flags[2], "m_RealtimeUpdate");
    TransferField(pass, flags[3], "m_ImpostorFacing");
    if constexpr (PassTraits<Pass>::kReads)
    {
        softDepthFlag = flags[0];
        lightingFlag = flags[1];
        realtimeUpdateFlag = flags[2];
        impostorFacingFlag = flags[3];
    }
    pass.Align();
    TransferField(pass, vsyncCount, "m_VsyncCount");
    TransferField(pass, lodScale, "m_LodScale");
    TransferField(pass, lodLevelLimit, "m_LodLevelLimit");
    TransferField(pass, particleBudget, "m_ParticleBudget");
    TransferField(pass, uploadRateLimit, "m_UploadRateLimit");
    TransferField(pass, uploadBufferSize, "m_UploadBufferSize");
    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        // Older records stored a vertical-sync switch instead of the count.
        if (pass.IsVersionAtMost(1))
        {
            bool syncToVertical = false;
            TransferField(pass, syncToVertical, "m_SyncToVertical");
            if (pass.DidReadField())
                vsyncCount = syncToVertical ? 1 : 0;
        }
    }
    pass.Align();
}

template <class Pass> void TransferQualityLevel(Pass& pass, QualityLevel& level, const char* name)
{
    if (!pass.BeginComposite(name, kQualityLevelTypeName, &level, 0))
        return;
    level.Transfer(pass);
    pass.EndComposite();
}

template <class Pass> void QualityLevels::TransferLevelsOfVersion3(Pass& pass)
{
    std::vector<QualityLevel> builtin = BuildBuiltinQualityLevels();
    for (int32_t i = 0; i < kBuiltinQualityLevelCount; ++i)
        TransferQualityLevel(pass, builtin[size_t(i)], kBuiltinQualityLevelNames[i]);
    if (pass.IsVersionAtMost(2))
    {
        for (QualityLevel& level : builtin)
            level.shadowProjectionMode = 0;
    }
    m_Levels = std::move(builtin);
}

template <class Pass> void QualityLevels::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kQualityLevelsVersion);
    TransferField(pass, m_CurrentLevel, "m_CurrentLevel");
    TransferArray(pass, m_Levels, "m_Levels", 92, 0,
                  [](Pass& p, QualityLevel& level)
                  {
                      if constexpr (PassTraits<Pass>::kReadsByName)
                      {
                          // A record the data does not hold (a stored count
                          // beyond the records present) keeps its value, the
                          // default record for new ones.
                          if (p.HasError())
                              return;
                          QualityLevel read = level;
                          TransferQualityLevel(p, read, kArrayElementFieldName);
                          if (!p.HasError())
                              level = std::move(read);
                      }
                      else
                          TransferQualityLevel(p, level, kArrayElementFieldName);
                  });
    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        if (pass.IsVersionAtMost(4))
        {
            // The per-platform default levels of older data; the first one wins.
            int32_t defaults[3] = {3, 3, 2};
            TransferField(pass, defaults[0], "m_DefaultDesktopLevel");
            const bool hadFirst = pass.DidReadField();
            TransferField(pass, defaults[1], "m_DefaultBrowserLevel");
            TransferField(pass, defaults[2], "m_DefaultHandheldLevel");
            TransferField(pass, m_CurrentLevel, "m_PreviewLevel");
            m_CurrentLevel = hadFirst ? defaults[0] : 3;
            if (m_Levels.size() == size_t(kBuiltinQualityLevelCount))
            {
                for (int32_t i = 0; i < kBuiltinQualityLevelCount; ++i)
                    m_Levels[size_t(i)].name = kBuiltinQualityLevelNames[i];
            }
        }
        if (pass.IsVersionAtMost(3))
            TransferLevelsOfVersion3(pass);
    }
    TransferField(pass, m_LodLevelFloor, "m_LodLevelFloor");
}
