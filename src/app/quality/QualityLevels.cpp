/*
 * Builds the built-in quality levels, picks the current one, keeps its values in range and pushes
 * them to other layers. Setters go through StoreIfChanged, which writes into the level at
 * m_CurrentLevel and raises the change count; some then re-apply the level. Applying works through
 * function pointers held in this file, and a hook that is null is skipped. GetCurrentLevel indexes
 * the list unchecked, so selecting, loading and validating each clamp the index first, and code
 * that may meet an empty list tests for it.
 */
#include "app/quality/QualityLevels.h"

#include "app/settings/RegistryPreferences.h"

#include <algorithm>

GANNET_DEFINE_TRANSFER_ENTRIES(QualityLevels)

QualityLevel::QualityLevel()
    : name(kBuiltinQualityLevelNames[0]), lightLimit(0), shadowMode(0), shadowSizeClass(0), shadowProjectionMode(1),
      shadowCascadeCount(1), shadowDistance(40.0f), shadowAuxDistance(3.0f), shadowTwoSplit(1.0f / 3.0f),
      shadowFourSplits(0.0667f, 0.2f, 0.4667f), skinBonesPerVertex(1), textureMipSkip(1), anisotropyMode(0),
      backBufferSamples(0), vsyncCount(0), softDepthFlag(0), lightingFlag(0), realtimeUpdateFlag(0),
      impostorFacingFlag(0), lodScale(1.0f), lodLevelLimit(0), particleBudget(4), reservedFloat(0.5f),
      uploadRateLimit(2), uploadBufferSize(4)
{
}

std::vector<QualityLevel> BuildBuiltinQualityLevels()
{
    // Holds just the columns that the table sets per level. Fields without a column, such as the
    // shadow splits and upload limits, keep the values of the QualityLevel constructor.
    struct Row
    {
        int32_t lightLimit, shadowMode, shadowSizeClass, shadowCascadeCount;
        float shadowDistance;
        int32_t skinBones, mipSkip, anisotropy, samples, vsync;
        uint8_t softDepth, flags;
        float lodScale;
        int32_t particleBudget;
    };
    // Row order must match kBuiltinQualityLevelNames, and other code picks rows by number:
    // Validate takes index 3 ("Good"), Reset makes index 5 ("Fantastic") current.
    static const Row kRows[kBuiltinQualityLevelCount] = {
        {0, 0, 0, 1, 15.0f, 1, 1, 0, 0, 0, 0, 0, 0.3f, 4},
        {0, 0, 0, 1, 20.0f, 2, 0, 0, 0, 0, 0, 0, 0.4f, 16},
        {1, 1, 0, 1, 20.0f, 2, 0, 1, 0, 1, 0, 0, 0.7f, 64},
        {2, 2, 1, 2, 40.0f, 2, 0, 1, 0, 1, 0, 1, 1.0f, 256},
        {3, 2, 2, 2, 70.0f, 4, 0, 2, 2, 1, 1, 1, 1.5f, 1024},
        {4, 2, 2, 4, 150.0f, 4, 0, 2, 2, 1, 1, 1, 2.0f, 4096},
    };
    std::vector<QualityLevel> levels(kBuiltinQualityLevelCount);
    for (int32_t i = 0; i < kBuiltinQualityLevelCount; ++i)
    {
        const Row& row = kRows[i];
        QualityLevel& level = levels[size_t(i)];
        level.name = kBuiltinQualityLevelNames[i];
        level.lightLimit = row.lightLimit;
        level.shadowMode = row.shadowMode;
        level.shadowSizeClass = row.shadowSizeClass;
        level.shadowProjectionMode = 1;
        level.shadowCascadeCount = row.shadowCascadeCount;
        level.shadowDistance = row.shadowDistance;
        level.skinBonesPerVertex = row.skinBones;
        level.textureMipSkip = row.mipSkip;
        level.anisotropyMode = row.anisotropy;
        level.backBufferSamples = row.samples;
        level.vsyncCount = row.vsync;
        level.softDepthFlag = row.softDepth;
        // One column feeds three flags, so they agree in each built-in level: 0 for indices 0 to
        // 2, 1 from index 3 up.
        level.lightingFlag = level.realtimeUpdateFlag = level.impostorFacingFlag = row.flags;
        level.lodScale = row.lodScale;
        level.particleBudget = row.particleBudget;
    }
    return levels;
}

// A new manager has an empty level list and index 0, which is why the methods below guard against
// having no levels.
QualityLevels::QualityLevels(MemoryCategory category, int32_t creationMode) : GlobalManager(category, creationMode)
{
}

// Names come in list order, so a position in the result is also a valid index for SetCurrentLevel.
StringArray QualityLevels::GetLevelNames() const
{
    StringArray names;
    for (const QualityLevel& level : m_Levels)
        names.push_back(level.name);
    return names;
}

namespace {

QualityTextureHooks& TextureHooks()
{
    // A function-local static is built on the first call, so it is ready even if hooks are
    // installed during static initialization.
    static QualityTextureHooks hooks;
    return hooks;
}

QualityBackBufferHook s_BackBufferHook = nullptr;
QualityLodHooks s_LodHooks;

} // namespace

void SetQualityTextureHooks(const QualityTextureHooks& hooks)
{
    // Replaces both pointers at once; passing a default-constructed struct clears them.
    TextureHooks() = hooks;
}

void SetQualityLodHooks(const QualityLodHooks& hooks)
{
    s_LodHooks = hooks;
}

void SetQualityBackBufferHook(QualityBackBufferHook hook)
{
    s_BackBufferHook = hook;
}

void QualityLevels::SetCurrentLevel(int32_t index, bool applyExpensive)
{
    if (m_Levels.empty())
        return;
    // Must be read before the index is overwritten; otherwise ApplyCurrentLevel would compare the
    // level with itself and never see a back-buffer difference.
    const int32_t previous = m_CurrentLevel;
    // With six levels, 9 becomes 5 and -3 becomes 0, so stepping past either end stays on the last
    // or first level.
    m_CurrentLevel = index < 0 ? 0 : std::min(index, int32_t(m_Levels.size()) - 1);
    // Stores the clamped index, not the requested one; WakeAfterLoad reads it back.
    RegistryPreferences::SetInt(kQualityPreference, m_CurrentLevel);
    ApplyCurrentLevel(previous, applyExpensive);
}

void QualityLevels::ApplyCurrentLevel(int32_t previousIndex, bool applyExpensive)
{
    if (m_Levels.empty())
        return;
    const QualityLevel& level = GetCurrentLevel();
    const QualityTextureHooks& hooks = TextureHooks();
    // The cheap part runs on each call, even when the level is unchanged, because setters use it
    // to push a single edited value.
    if (hooks.setGlobalAnisoMode)
        hooks.setGlobalAnisoMode(level.anisotropyMode);
    if (hooks.setGlobalMipLimit)
        hooks.setGlobalMipLimit(level.textureMipSkip, true);
    if (s_LodHooks.setLodScale)
        s_LodHooks.setLodScale(level.lodScale);
    // While the world runs, the floor can raise the limit but not lower it: floor 2 with limit 0
    // gives 2, floor 1 with limit 3 stays 3.
    int32_t limit = level.lodLevelLimit;
    if (IsWorldRunning())
        limit = std::max(m_LodLevelFloor, limit);
    if (s_LodHooks.setMaxLevel)
        s_LodHooks.setMaxLevel(limit);
    if (!applyExpensive)
        return;
    // An index outside the list (-1 for "the current level", or one from
    // before a shorter list was loaded) counts as a different level.
    const bool known = previousIndex >= 0 && size_t(previousIndex) < m_Levels.size();
    // Stays null for an unknown previous level, which forces the back buffer to be re-applied
    // below.
    const QualityLevel* previous = known ? &m_Levels[size_t(previousIndex)] : nullptr;
    // Going from built-in level 3 to 4 changes the samples from 0 to 2 and calls the hook; going
    // from 4 to 5 keeps 2 samples and a vsync count of 1, so it does not.
    if (!previous || previous->backBufferSamples != level.backBufferSamples ||
        previous->vsyncCount != level.vsyncCount)
        ApplyBackBuffer();
}

// The hook takes no arguments, so new values must already be stored in the level when this is
// called.
void QualityLevels::ApplyBackBuffer()
{
    if (s_BackBufferHook)
        s_BackBufferHook();
}

void QualityLevels::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    if (m_Levels.empty())
        return;
    // A stored preference wins over the index that came with the loaded data, which serves as the
    // fallback.
    const int32_t stored = RegistryPreferences::GetInt(kQualityPreference, m_CurrentLevel);
    // The preference may have been saved with a longer list, so it is clamped again here.
    m_CurrentLevel = stored < 0 ? 0 : std::min(stored, int32_t(m_Levels.size()) - 1);
    // Passing false leaves the back buffer alone; the first argument then has no effect.
    ApplyCurrentLevel(m_CurrentLevel, false);
}

namespace {

int32_t Clamp(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : (value > high ? high : value);
}

} // namespace

void QualityLevels::Validate()
{
    // At least one level must exist before the final clamp: with an empty list its upper bound
    // would be -1, and index 0 would turn into -1.
    if (m_Levels.empty())
        m_Levels.push_back(BuildBuiltinQualityLevels()[3]);
    for (QualityLevel& level : m_Levels)
    {
        level.lightLimit = std::max(level.lightLimit, 0);
        level.shadowMode = Clamp(level.shadowMode, 0, 2);
        level.shadowSizeClass = Clamp(level.shadowSizeClass, 0, 3);
        level.shadowProjectionMode = Clamp(level.shadowProjectionMode, 0, 1);
        level.shadowCascadeCount = Clamp(level.shadowCascadeCount, 1, 4);
        // Three cascades fall back to two, leaving 1, 2 or 4 as possible counts.
        if (level.shadowCascadeCount == 3)
            level.shadowCascadeCount = 2;
        const int32_t samples = level.backBufferSamples;
        // Rounds down to 0, 2, 4 or 8 samples: 1 gives 0, 3 gives 2, 6 gives 4 and 16 gives 8.
        level.backBufferSamples = samples < 2 ? 0 : (samples < 4 ? 2 : (samples < 8 ? 4 : 8));
        level.shadowDistance = std::max(level.shadowDistance, 0.0f);
        level.shadowAuxDistance = std::max(level.shadowAuxDistance, 0.0f);
        level.skinBonesPerVertex = Clamp(level.skinBonesPerVertex, 1, 4);
        if (level.skinBonesPerVertex == 3)
            level.skinBonesPerVertex = 2;
        level.textureMipSkip = Clamp(level.textureMipSkip, 0, 10);
        level.anisotropyMode = Clamp(level.anisotropyMode, 0, 2);
        level.vsyncCount = Clamp(level.vsyncCount, 0, 2);
        // The negated test also catches NaN, for which a plain "less or equal" would be false. A
        // scale of 0 becomes 0.01, while 0.001 is above the threshold and stays.
        if (!(level.lodScale > kLodScaleThreshold))
            level.lodScale = kLodScaleMinimum;
        level.lodLevelLimit = Clamp(level.lodLevelLimit, 0, 7);
    }
    // Comes last because the list may just have gained its first level.
    m_CurrentLevel = Clamp(m_CurrentLevel, 0, int32_t(m_Levels.size()) - 1);
}

void QualityLevels::Reset()
{
    Super::Reset();
    m_Levels = BuildBuiltinQualityLevels();
    // The last of the six levels just built, so the index is in range.
    m_CurrentLevel = 5;
}

// ---- setters ----------------------------------------------------------------------------------------

template <class T> bool QualityLevels::StoreIfChanged(T QualityLevel::*field, T value)
{
    // Returning false here and for an equal value tells the setters to skip their apply step.
    if (m_Levels.empty())
        return false;
    // The member pointer lets one template serve each field type. The index is not checked, so
    // m_CurrentLevel must already be in range.
    T& stored = m_Levels[size_t(m_CurrentLevel)].*field;
    if (stored == value)
        return false;
    stored = value;
    // Readers that cache a value compare the change count, so it moves only on a real change.
    NotifyChanged();
    return true;
}

namespace {

float ClampFloat(float value, float low, float high)
{
    return value < low ? low : (value > high ? high : value);
}

} // namespace

void QualityLevels::SetLightLimit(int32_t value)
{
    StoreIfChanged(&QualityLevel::lightLimit, value);
}

void QualityLevels::SetShadowProjectionMode(int32_t value)
{
    StoreIfChanged(&QualityLevel::shadowProjectionMode, Clamp(value, 0, 1));
}

void QualityLevels::SetShadowMode(int32_t value)
{
    StoreIfChanged(&QualityLevel::shadowMode, Clamp(value, 0, 2));
}

void QualityLevels::SetShadowSizeClass(int32_t value)
{
    StoreIfChanged(&QualityLevel::shadowSizeClass, Clamp(value, 0, 3));
}

void QualityLevels::SetShadowCascadeCount(int32_t value)
{
    value = Clamp(value, 1, 4);
    // Follows the same rule as Validate: 7 is clamped to 4, and 3 becomes 2.
    StoreIfChanged(&QualityLevel::shadowCascadeCount, value == 3 ? 2 : value);
}

void QualityLevels::SetShadowDistance(float value)
{
    StoreIfChanged(&QualityLevel::shadowDistance, std::max(value, 0.0f));
}

void QualityLevels::SetShadowAuxDistance(float value)
{
    StoreIfChanged(&QualityLevel::shadowAuxDistance, std::max(value, 0.0f));
}

void QualityLevels::SetShadowTwoSplit(float value)
{
    StoreIfChanged(&QualityLevel::shadowTwoSplit, ClampFloat(value, 0.0f, 1.0f));
}

void QualityLevels::SetShadowFourSplits(const Vector3& value)
{
    // Each component is clamped by itself and their order is not enforced: (0.5, 0.2, 2) is stored
    // as (0.5, 0.2, 1).
    const Vector3 clamped(ClampFloat(value.x, 0.0f, 1.0f), ClampFloat(value.y, 0.0f, 1.0f),
                          ClampFloat(value.z, 0.0f, 1.0f));
    StoreIfChanged(&QualityLevel::shadowFourSplits, clamped);
}

void QualityLevels::SetSoftDepthFlag(bool value)
{
    // The cast is needed because T is deduced from both arguments; a plain int would conflict with
    // the uint8_t field.
    StoreIfChanged(&QualityLevel::softDepthFlag, uint8_t(value ? 1 : 0));
}

void QualityLevels::SetLightingFlag(bool value)
{
    StoreIfChanged(&QualityLevel::lightingFlag, uint8_t(value ? 1 : 0));
}

void QualityLevels::SetRealtimeUpdateFlag(bool value)
{
    StoreIfChanged(&QualityLevel::realtimeUpdateFlag, uint8_t(value ? 1 : 0));
}

void QualityLevels::SetImpostorFacingFlag(bool value)
{
    StoreIfChanged(&QualityLevel::impostorFacingFlag, uint8_t(value ? 1 : 0));
}

void QualityLevels::SetUploadRateLimit(int32_t value)
{
    StoreIfChanged(&QualityLevel::uploadRateLimit, Clamp(value, 1, 33));
}

void QualityLevels::SetUploadBufferSize(int32_t value)
{
    StoreIfChanged(&QualityLevel::uploadBufferSize, Clamp(value, 2, 512));
}

void QualityLevels::SetAnisotropyMode(int32_t value)
{
    // Re-sends the level's texture and level-of-detail values together, not just the edited one,
    // and leaves the back buffer untouched.
    if (StoreIfChanged(&QualityLevel::anisotropyMode, value))
        ApplyCurrentLevel(m_CurrentLevel, false);
}

void QualityLevels::SetLodScale(float value)
{
    if (StoreIfChanged(&QualityLevel::lodScale, value))
        ApplyCurrentLevel(m_CurrentLevel, false);
}

void QualityLevels::SetLodLevelLimit(int32_t value)
{
    if (StoreIfChanged(&QualityLevel::lodLevelLimit, value))
        ApplyCurrentLevel(m_CurrentLevel, false);
}

void QualityLevels::SetParticleBudget(int32_t value)
{
    if (StoreIfChanged(&QualityLevel::particleBudget, value))
        ApplyCurrentLevel(m_CurrentLevel, false);
}

void QualityLevels::SetSkinBonesPerVertex(int32_t value)
{
    if (StoreIfChanged(&QualityLevel::skinBonesPerVertex, value))
        ApplyCurrentLevel(m_CurrentLevel, false);
}

void QualityLevels::SetTextureMipSkip(int32_t value)
{
    if (StoreIfChanged(&QualityLevel::textureMipSkip, value))
        ApplyCurrentLevel(m_CurrentLevel, false);
}

void QualityLevels::SetVsyncCount(int32_t value)
{
    // Calls the back-buffer hook directly, since ApplyCurrentLevel given the current index would
    // find no difference from itself.
    if (StoreIfChanged(&QualityLevel::vsyncCount, value))
        ApplyBackBuffer();
}

void QualityLevels::SetBackBufferSamples(int32_t value)
{
    if (StoreIfChanged(&QualityLevel::backBufferSamples, value))
        ApplyBackBuffer();
}

QualityLevels* GetQualityLevels()
{
    // The cast is unchecked, so slot kQualityLevelsSlot must hold a QualityLevels; a null pointer
    // stays null.
    return static_cast<QualityLevels*>(GetManager(kQualityLevelsSlot));
}

bool GetQualityLightingFlag()
{
    const QualityLevels* levels = GetQualityLevels();
    // The empty test has to precede GetCurrentLevel, which would index past the end of an empty
    // list.
    if (!levels || levels->GetLevels().empty())
        return true;
    return levels->GetCurrentLevel().lightingFlag != 0;
}
