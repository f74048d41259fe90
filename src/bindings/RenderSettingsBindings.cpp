/*
 * Carries script reads and writes to two sets of values: the render settings of the active scene
 * and the engine's quality levels. Scene values pass through ReadOptions and WriteOptions, which
 * run a small lambda on the settings object if there is one; quality values pass through ReadLevel
 * and WriteLevel in the same way. Nothing is cached between calls, so each call acts on the
 * objects current at that moment. Plain quality properties are generated by two macros, and the
 * rest are written out. Two macro lists at the end turn the functions into two separately
 * registered tables.
 */
#include "bindings/RenderSettingsBindings.h"

#include "app/settings/ApplicationSettings.h"
#include "gfx/lights/environment/SceneRenderOptions.h"
#include "gfx/device/GraphicsDevice.h"
#include "app/quality/QualityLevels.h"
#include "gfx/textures/Texture2D.h"
#include "object/ManagerTable.h"
#include "resources/BuiltinResources.h"

namespace
{

// Reads answer defaults and writes do nothing while the active scene has no settings.
template <class Read>
auto ReadOptions(Read read, decltype(read(std::declval<SceneRenderOptions&>())) fallback)
{
    // The fallback's type is taken from what the lambda returns, not deduced from the argument, so
    // a plain 0 can stand in for an instance id. It is built by the caller before the lookup, even
    // when it ends up unused.
    SceneRenderOptions* options = GetSceneRenderOptions();
    return options ? read(*options) : fallback;
}
template <class Write> void WriteOptions(Write write)
{
    // The lambda runs at once or not at all and is not kept, which is why the setters can capture
    // their parameters by reference.
    if (SceneRenderOptions* options = GetSceneRenderOptions())
        write(*options);
}
// Colours go back to scripts through a pointer. The value is already worked out when this runs, so
// a null out merely discards it.
void CopyColor(Color* out, const Color& color)
{
    if (out)
        *out = color;
}

// Null when there is no manager and also when it holds no levels, since an empty list has no
// current level to refer to. The pointer is meant for immediate use: a later change of level makes
// another one current.
const QualityLevel* CurrentLevel()
{
    QualityLevels* levels = GetQualityLevels();
    return levels && !levels->GetLevels().empty() ? &levels->GetCurrentLevel() : nullptr;
}
// Reads one field of the current level through a member pointer. T is deduced from both the field
// and the fallback, so their types must match exactly: a float field with the fallback 1 would not
// compile, while float(1) does.
template <class T> T ReadLevel(T QualityLevel::*field, T fallback)
{
    const QualityLevel* level = CurrentLevel();
    return level ? level->*field : fallback;
}
// Passes the whole manager, not the current level, because the setters are members of
// QualityLevels. The empty-list test matches CurrentLevel, so a write is dropped in the same cases
// where a read gives its fallback.
template <class Write> void WriteLevel(Write write)
{
    QualityLevels* levels = GetQualityLevels();
    if (levels && !levels->GetLevels().empty())
        write(*levels);
}

} // namespace

// ---- scene render settings ----------------------------------------------------------------------

uint8_t RenderSettingsGetFog()
{
    // The bool is converted outside the lambda, so the fallback can be a plain false.
    return ScriptBoolResult(ReadOptions([](SceneRenderOptions& o) { return o.GetFogEnabled(); }, false));
}
void RenderSettingsSetFog(uint8_t enabled)
{
    WriteOptions([&](SceneRenderOptions& o) { o.SetFogEnabled(ScriptBoolArgument(enabled)); });
}
int32_t RenderSettingsGetFogMode()
{
    // Without scene settings a script sees squared exponential fog as the mode, together with fog
    // reported as off by RenderSettingsGetFog.
    return ReadOptions([](SceneRenderOptions& o) { return o.GetFogMode(); }, kFogSquaredExponential);
}
// The number goes on as the script gave it; this layer checks no range, here or in the other mode
// setters.
void RenderSettingsSetFogMode(int32_t mode)
{
    WriteOptions([&](SceneRenderOptions& o) { o.SetFogMode(mode); });
}
void RenderSettingsGetFogColor(Color* out)
{
    CopyColor(out, ReadOptions([](SceneRenderOptions& o) { return o.GetFogColor(); }, Color()));
}
void RenderSettingsSetFogColor(const Color* color)
{
    // A null colour leaves the stored one as it was, rather than setting a default.
    if (color)
        WriteOptions([&](SceneRenderOptions& o) { o.SetFogColor(*color); });
}
float RenderSettingsGetFogDensity()
{
    // The named default spares scripts a density of zero when no settings exist.
    return ReadOptions([](SceneRenderOptions& o) { return o.GetFogDensity(); }, kDefaultFogDensity);
}
void RenderSettingsSetFogDensity(float density)
{
    WriteOptions([&](SceneRenderOptions& o) { o.SetFogDensity(density); });
}
float RenderSettingsGetFogStart()
{
    // Start and end fall back to 0 and kDefaultFogEnd, so the pair still describes a distance
    // range.
    return ReadOptions([](SceneRenderOptions& o) { return o.GetFogStart(); }, 0.0f);
}
void RenderSettingsSetFogStart(float start)
{
    WriteOptions([&](SceneRenderOptions& o) { o.SetFogStart(start); });
}
float RenderSettingsGetFogEnd()
{
    return ReadOptions([](SceneRenderOptions& o) { return o.GetFogEnd(); }, kDefaultFogEnd);
}
void RenderSettingsSetFogEnd(float end)
{
    WriteOptions([&](SceneRenderOptions& o) { o.SetFogEnd(end); });
}
int32_t RenderSettingsGetAmbientMode()
{
    // The fallback mode takes ambient light from the sky; the three ambient colour getters below
    // fall back to a default Color.
    return ReadOptions([](SceneRenderOptions& o) { return o.GetAmbientMode(); }, kAmbientFromSky);
}
void RenderSettingsSetAmbientMode(int32_t mode)
{
    WriteOptions([&](SceneRenderOptions& o) { o.SetAmbientMode(mode); });
}
void RenderSettingsGetAmbientSkyColor(Color* out)
{
    CopyColor(out, ReadOptions([](SceneRenderOptions& o) { return o.GetAmbientSkyColor(); }, Color()));
}
void RenderSettingsSetAmbientSkyColor(const Color* color)
{
    if (color)
        WriteOptions([&](SceneRenderOptions& o) { o.SetAmbientSkyColor(*color); });
}
void RenderSettingsGetAmbientEquatorColor(Color* out)
{
    CopyColor(out, ReadOptions([](SceneRenderOptions& o) { return o.GetAmbientEquatorColor(); }, Color()));
}
void RenderSettingsSetAmbientEquatorColor(const Color* color)
{
    if (color)
        WriteOptions([&](SceneRenderOptions& o) { o.SetAmbientEquatorColor(*color); });
}
void RenderSettingsGetAmbientGroundColor(Color* out)
{
    CopyColor(out, ReadOptions([](SceneRenderOptions& o) { return o.GetAmbientGroundColor(); }, Color()));
}
void RenderSettingsSetAmbientGroundColor(const Color* color)
{
    if (color)
        WriteOptions([&](SceneRenderOptions& o) { o.SetAmbientGroundColor(*color); });
}
float RenderSettingsGetAmbientIntensity()
{
    // With no settings the answer is 1, which leaves a value multiplied by it unchanged.
    return ReadOptions([](SceneRenderOptions& o) { return o.GetAmbientIntensity(); }, 1.0f);
}
void RenderSettingsSetAmbientIntensity(float intensity)
{
    WriteOptions([&](SceneRenderOptions& o) { o.SetAmbientIntensity(intensity); });
}
void RenderSettingsGetAmbientProbe(SphericalHarmonics9* out)
{
    // Leaves before building the fallback, since there is nowhere to write the result.
    if (!out)
        return;
    SphericalHarmonics9 none;
    // Cleared explicitly, so that the fallback is all zeros whatever the default constructor
    // leaves in the coefficients.
    none.SetZero();
    *out = ReadOptions([](SceneRenderOptions& o) { return o.GetStoredAmbientProbe(); }, none);
}
void RenderSettingsSetAmbientProbe(const SphericalHarmonics9* probe)
{
    // The settings compare within their tolerance and change nothing when all match.
    if (probe)
        WriteOptions([&](SceneRenderOptions& o) { o.SetStoredAmbientProbe(*probe); });
}
// Scripts say halo where the scene settings say glow; both names mean the same stored value.
float RenderSettingsGetHaloStrength()
{
    return ReadOptions([](SceneRenderOptions& o) { return o.GetGlowStrength(); }, kDefaultGlowStrength);
}
void RenderSettingsSetHaloStrength(float value)
{
    WriteOptions([&](SceneRenderOptions& o) { o.SetGlowStrength(value); });
}
// The script's flare strength is the settings' first flare value, and the fade speed below is the
// second. Swapping the two accessors would still compile, as both are floats.
float RenderSettingsGetFlareStrength()
{
    return ReadOptions([](SceneRenderOptions& o) { return o.GetFlareValue1(); }, 1.0f);
}
void RenderSettingsSetFlareStrength(float value)
{
    WriteOptions([&](SceneRenderOptions& o) { o.SetFlareValue1(value); });
}
float RenderSettingsGetFlareFadeSpeed()
{
    // Falls back to a named constant, whereas the flare strength falls back to 1.
    return ReadOptions([](SceneRenderOptions& o) { return o.GetFlareValue2(); }, kDefaultSecondFlareValue);
}
void RenderSettingsSetFlareFadeSpeed(float value)
{
    WriteOptions([&](SceneRenderOptions& o) { o.SetFlareValue2(value); });
}
float RenderSettingsGetReflectionIntensity()
{
    return ReadOptions([](SceneRenderOptions& o) { return o.GetReflectionIntensity(); }, 1.0f);
}
void RenderSettingsSetReflectionIntensity(float value)
{
    WriteOptions([&](SceneRenderOptions& o) { o.SetReflectionIntensity(value); });
}
int32_t RenderSettingsGetReflectionBounces()
{
    // The fallback is the lowest permitted bounce count, not zero.
    return ReadOptions([](SceneRenderOptions& o) { return o.GetReflectionBounces(); }, kMinReflectionBounces);
}
void RenderSettingsSetReflectionBounces(int32_t value)
{
    WriteOptions([&](SceneRenderOptions& o) { o.SetReflectionBounces(value); });
}
int32_t RenderSettingsGetReflectionMode()
{
    return ReadOptions([](SceneRenderOptions& o) { return o.GetReflectionMode(); }, 0);
}
void RenderSettingsSetReflectionMode(int32_t mode)
{
    WriteOptions([&](SceneRenderOptions& o) { o.SetReflectionMode(mode); });
}
int32_t RenderSettingsGetReflectionResolution()
{
    // Scripts say resolution where the settings say size; 128 is the answer without settings.
    return ReadOptions([](SceneRenderOptions& o) { return o.GetReflectionSize(); }, 128);
}
void RenderSettingsSetReflectionResolution(int32_t value)
{
    WriteOptions([&](SceneRenderOptions& o) { o.SetReflectionSize(value); });
}
// The settings keep the texture as an instance id, which is turned into an object on each read.
// The fallback id 0 stands for no object.
ScriptObject* RenderSettingsGetCustomReflection()
{
    return ScriptObjectResultById(
        ReadOptions([](SceneRenderOptions& o) { return o.GetCustomReflection(); }, 0));
}
void RenderSettingsSetCustomReflection(ScriptObject* texture)
{
    // The id is taken from the managed object before the settings are looked up, so the lambda
    // handles a plain value and no script object.
    const InstanceId id = GetArgumentInstanceId(texture);
    WriteOptions([&](SceneRenderOptions& o) { o.SetCustomReflection(id); });
}
ScriptObject* RenderSettingsGetSkyMaterial()
{
    return ScriptObjectResultById(ReadOptions([](SceneRenderOptions& o) { return o.GetSkyMaterialId(); }, 0));
}
// Unlike the custom reflection and the sun, the material is passed on as a native object pointer,
// although the getter still reads it back as an id.
void RenderSettingsSetSkyMaterial(ScriptObject* material)
{
    SceneObject* native = GetNativeArgument<SceneObject>(material);
    WriteOptions([&](SceneRenderOptions& o) { o.SetSkyMaterial(native); });
}
ScriptObject* RenderSettingsGetSun()
{
    return ScriptObjectResultById(ReadOptions([](SceneRenderOptions& o) { return o.GetSunId(); }, 0));
}
void RenderSettingsSetSun(ScriptObject* light)
{
    // The light is stored by id, so RenderSettingsGetSun looks the object up afresh each time.
    const InstanceId id = GetArgumentInstanceId(light);
    WriteOptions([&](SceneRenderOptions& o) { o.SetSun(id); });
}
// Scripts can read this colour but have no setter for it in this family. Its fallback is spelled
// out as black with an alpha of 1, where the other colours use a default Color.
void RenderSettingsGetIndirectColor(Color* out)
{
    CopyColor(out,
              ReadOptions([](SceneRenderOptions& o) { return o.GetIndirectColor(); }, Color(0, 0, 0, 1)));
}
// Tries two sources in turn: the texture stored in the scene's settings, then a built-in one.
// Missing settings and a stored id of 0 both lead to the second.
ScriptObject* RenderSettingsGetDefaultTexture()
{
    const InstanceId stored = ReadOptions([](SceneRenderOptions& o) { return o.GetFirstTexture(); }, 0);
    // The lookup can also fail for a non-zero id whose object no longer exists. The condition
    // tests the object that was found, not the id, so that case falls through to the built-in
    // texture too.
    if (SceneObject* texture = stored ? ObjectRef::Get(stored) : nullptr)
        return ScriptObjectResult(texture);
    // Without one of its own the scene draws with the built-in grey texture.
    const BuiltinResourceTable* table = GetBuiltinResourceTable();
    // Looked up by type and name together. If the resource table itself is absent, grey stays null
    // and the null goes on to ScriptObjectResult.
    SceneObject* grey =
        table ? table->GetResource(Texture2D::GetClassTypeInfo(), kSceneDefaultTextureName) : nullptr;
    return ScriptObjectResult(grey);
}
void RenderSettingsReset()
{
    // Resets the existing settings object in place, so a script that already holds it from
    // RenderSettingsGetSettingsObject still refers to the same one.
    WriteOptions(
        [](SceneRenderOptions& o)
        {
            o.Reset();
            // Follows Reset so that the after-load step works on the restored defaults; the other
            // way round it would act on the old values.
            o.WakeAfterLoad(0);
        });
}
ScriptObject* RenderSettingsGetSettingsObject()
{
    // Hands over the settings object itself and so bypasses ReadOptions; a missing one is passed
    // on as null.
    return ScriptObjectResult(GetSceneRenderOptions());
}

// ---- quality levels -----------------------------------------------------------------------------

int32_t QualityGetLevel()
{
    // Needs just the manager: the index is a number of the manager's own, so no level is touched
    // and the list is not checked for being empty.
    QualityLevels* levels = GetQualityLevels();
    return levels ? levels->GetCurrentLevelIndex() : 0;
}
void QualitySetLevel(int32_t index, uint8_t applyExpensiveChanges)
{
    // The index goes to the manager unchecked, along with whether the costly part of the change
    // should be applied too.
    if (QualityLevels* levels = GetQualityLevels())
        levels->SetCurrentLevel(index, ScriptBoolArgument(applyExpensiveChanges));
}
// The one-argument form for scripts. It passes 1, so the costly changes are applied, and going
// through QualitySetLevel keeps the two forms alike.
void QualitySetLevelShort(int32_t index)
{
    QualitySetLevel(index, 1);
}
void QualityIncreaseLevel(uint8_t applyExpensiveChanges)
{
    // What happens at the highest level is up to IncreaseLevel; no limit is applied here, nor in
    // the matching decrease.
    if (QualityLevels* levels = GetQualityLevels())
        levels->IncreaseLevel(ScriptBoolArgument(applyExpensiveChanges));
}
void QualityDecreaseLevel(uint8_t applyExpensiveChanges)
{
    if (QualityLevels* levels = GetQualityLevels())
        levels->DecreaseLevel(ScriptBoolArgument(applyExpensiveChanges));
}

// Generates one getter and one setter. The row for Shadows becomes QualityGetShadows, which reads
// shadowMode directly, and QualitySetShadows, which calls SetShadowMode on the manager. Writes go
// through the setter and not the field, so the manager takes part in every change. Type(fallback)
// gives ReadLevel a fallback of the field's own type, so Type must be exactly the type the field
// is declared with.
#define QUALITY_VALUE(Name, Type, field, fallback, setter)                                                   \
    Type QualityGet##Name()                                                                                  \
    {                                                                                                        \
        return ReadLevel(&QualityLevel::field, Type(fallback));                                              \
    }                                                                                                        \
    void QualitySet##Name(Type value)                                                                        \
    {                                                                                                        \
        WriteLevel([&](QualityLevels& levels) { levels.setter(value); });                                    \
    }
// The same pair for fields kept as uint8_t. The getter turns any non-zero byte into 1, so a stored
// 4 reads as 1, and the setter passes a real bool on.
#define QUALITY_FLAG(Name, field, setter)                                                                    \
    uint8_t QualityGet##Name()                                                                               \
    {                                                                                                        \
        return ReadLevel(&QualityLevel::field, uint8_t(0)) ? 1 : 0;                                          \
    }                                                                                                        \
    void QualitySet##Name(uint8_t value)                                                                     \
    {                                                                                                        \
        WriteLevel([&](QualityLevels& levels) { levels.setter(ScriptBoolArgument(value)); });                \
    }

// The first argument is the script-facing name and the third the engine's field, and the two often
// differ: MaximumLODLevel reads lodLevelLimit. Fallbacks are 0 except for ShadowCascades and
// LodBias with 1, AsyncUploadTimeSlice with 2 and AsyncUploadBufferSize with 4.
QUALITY_VALUE(Shadows, int32_t, shadowMode, 0, SetShadowMode)
QUALITY_VALUE(ShadowResolution, int32_t, shadowSizeClass, 0, SetShadowSizeClass)
QUALITY_VALUE(ShadowProjection, int32_t, shadowProjectionMode, 0, SetShadowProjectionMode)
QUALITY_VALUE(ShadowCascades, int32_t, shadowCascadeCount, 1, SetShadowCascadeCount)
QUALITY_VALUE(ShadowDistance, float, shadowDistance, 0, SetShadowDistance)
QUALITY_VALUE(ShadowNearPlaneOffset, float, shadowAuxDistance, 0, SetShadowAuxDistance)
QUALITY_VALUE(ShadowCascade2Split, float, shadowTwoSplit, 0, SetShadowTwoSplit)
QUALITY_VALUE(SkinWeights, int32_t, skinBonesPerVertex, 0, SetSkinBonesPerVertex)
QUALITY_VALUE(MasterTextureLimit, int32_t, textureMipSkip, 0, SetTextureMipSkip)
QUALITY_VALUE(AnisotropicFiltering, int32_t, anisotropyMode, 0, SetAnisotropyMode)
QUALITY_VALUE(VSyncCount, int32_t, vsyncCount, 0, SetVsyncCount)
QUALITY_VALUE(MaximumLODLevel, int32_t, lodLevelLimit, 0, SetLodLevelLimit)
QUALITY_VALUE(AntiAliasing, int32_t, backBufferSamples, 0, SetBackBufferSamples)
QUALITY_VALUE(LodBias, float, lodScale, 1, SetLodScale)
QUALITY_VALUE(ParticleRaycastBudget, int32_t, particleBudget, 0, SetParticleBudget)
QUALITY_VALUE(AsyncUploadTimeSlice, int32_t, uploadRateLimit, 2, SetUploadRateLimit)
QUALITY_VALUE(AsyncUploadBufferSize, int32_t, uploadBufferSize, 4, SetUploadBufferSize)
QUALITY_FLAG(SoftParticles, softDepthFlag, SetSoftDepthFlag)
QUALITY_FLAG(RealtimeLighting, lightingFlag, SetLightingFlag)
QUALITY_FLAG(RealtimeReflectionProbes, realtimeUpdateFlag, SetRealtimeUpdateFlag)
QUALITY_FLAG(BillboardsFaceCameraPosition, impostorFacingFlag, SetImpostorFacingFlag)

void QualityGetShadowCascade4Split(Vector3* out)
{
    // Written by hand because a Vector3 crosses to scripts by pointer, while QUALITY_VALUE passes
    // its values directly. The three split values fall back to zero together.
    if (out)
        *out = ReadLevel(&QualityLevel::shadowFourSplits, Vector3(0, 0, 0));
}
void QualitySetShadowCascade4Split(const Vector3* value)
{
    // The three values are set in one call, so no mixture of old and new splits is ever stored by
    // this function.
    if (value)
        WriteLevel([&](QualityLevels& levels) { levels.SetShadowFourSplits(*value); });
}
// Exposed with the quality settings, yet it comes from the graphics device and does not depend on
// the current level. There is no setter.
int32_t QualityGetDeviceValue()
{
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    return device ? device->GetDeviceValueJ() : 0;
}
// Also independent of the quality level: the application settings hold it, and scripts can just
// read it here.
int32_t QualityGetColorSpace()
{
    ApplicationSettings* settings = GetApplicationSettings();
    return settings ? settings->GetColorSpace() : 0;
}

namespace
{

// Each row ties a managed name to its native function, and both arrays below are built from it.
// The name must match the managed declaration character for character, so both spellings, get_fog
// and GetFogColor, are kept as they are. Each row but the last needs its trailing backslash;
// without one the list would end early.
#define RENDER_SETTINGS(X)                                                                                   \
    X("GannetCore.RenderSettings::get_fog", RenderSettingsGetFog)                                            \
    X("GannetCore.RenderSettings::set_fog", RenderSettingsSetFog)                                            \
    X("GannetCore.RenderSettings::get_fogMode", RenderSettingsGetFogMode)                                    \
    X("GannetCore.RenderSettings::set_fogMode", RenderSettingsSetFogMode)                                    \
    X("GannetCore.RenderSettings::GetFogColor", RenderSettingsGetFogColor)                                   \
    X("GannetCore.RenderSettings::SetFogColor", RenderSettingsSetFogColor)                                   \
    X("GannetCore.RenderSettings::get_fogDensity", RenderSettingsGetFogDensity)                              \
    X("GannetCore.RenderSettings::set_fogDensity", RenderSettingsSetFogDensity)                              \
    X("GannetCore.RenderSettings::get_fogStartDistance", RenderSettingsGetFogStart)                          \
    X("GannetCore.RenderSettings::set_fogStartDistance", RenderSettingsSetFogStart)                          \
    X("GannetCore.RenderSettings::get_fogEndDistance", RenderSettingsGetFogEnd)                              \
    X("GannetCore.RenderSettings::set_fogEndDistance", RenderSettingsSetFogEnd)                              \
    X("GannetCore.RenderSettings::get_ambientMode", RenderSettingsGetAmbientMode)                            \
    X("GannetCore.RenderSettings::set_ambientMode", RenderSettingsSetAmbientMode)                            \
    X("GannetCore.RenderSettings::GetAmbientSkyColor", RenderSettingsGetAmbientSkyColor)                     \
    X("GannetCore.RenderSettings::SetAmbientSkyColor", RenderSettingsSetAmbientSkyColor)                     \
    X("GannetCore.RenderSettings::GetAmbientEquatorColor", RenderSettingsGetAmbientEquatorColor)             \
    X("GannetCore.RenderSettings::SetAmbientEquatorColor", RenderSettingsSetAmbientEquatorColor)             \
    X("GannetCore.RenderSettings::GetAmbientGroundColor", RenderSettingsGetAmbientGroundColor)               \
    X("GannetCore.RenderSettings::SetAmbientGroundColor", RenderSettingsSetAmbientGroundColor)               \
    X("GannetCore.RenderSettings::get_ambientIntensity", RenderSettingsGetAmbientIntensity)                  \
    X("GannetCore.RenderSettings::set_ambientIntensity", RenderSettingsSetAmbientIntensity)                  \
    X("GannetCore.RenderSettings::GetAmbientProbe", RenderSettingsGetAmbientProbe)                           \
    X("GannetCore.RenderSettings::SetAmbientProbe", RenderSettingsSetAmbientProbe)                           \
    X("GannetCore.RenderSettings::get_haloStrength", RenderSettingsGetHaloStrength)                          \
    X("GannetCore.RenderSettings::set_haloStrength", RenderSettingsSetHaloStrength)                          \
    X("GannetCore.RenderSettings::get_flareStrength", RenderSettingsGetFlareStrength)                        \
    X("GannetCore.RenderSettings::set_flareStrength", RenderSettingsSetFlareStrength)                        \
    X("GannetCore.RenderSettings::get_flareFadeSpeed", RenderSettingsGetFlareFadeSpeed)                      \
    X("GannetCore.RenderSettings::set_flareFadeSpeed", RenderSettingsSetFlareFadeSpeed)                      \
    X("GannetCore.RenderSettings::get_reflectionIntensity", RenderSettingsGetReflectionIntensity)            \
    X("GannetCore.RenderSettings::set_reflectionIntensity", RenderSettingsSetReflectionIntensity)            \
    X("GannetCore.RenderSettings::get_reflectionBounces", RenderSettingsGetReflectionBounces)                \
    X("GannetCore.RenderSettings::set_reflectionBounces", RenderSettingsSetReflectionBounces)                \
    X("GannetCore.RenderSettings::get_reflectionMode", RenderSettingsGetReflectionMode)                      \
    X("GannetCore.RenderSettings::set_reflectionMode", RenderSettingsSetReflectionMode)                      \
    X("GannetCore.RenderSettings::get_reflectionResolution", RenderSettingsGetReflectionResolution)          \
    X("GannetCore.RenderSettings::set_reflectionResolution", RenderSettingsSetReflectionResolution)          \
    X("GannetCore.RenderSettings::get_customReflection", RenderSettingsGetCustomReflection)                  \
    X("GannetCore.RenderSettings::set_customReflection", RenderSettingsSetCustomReflection)                  \
    X("GannetCore.RenderSettings::get_skybox", RenderSettingsGetSkyMaterial)                                 \
    X("GannetCore.RenderSettings::set_skybox", RenderSettingsSetSkyMaterial)                                 \
    X("GannetCore.RenderSettings::get_sun", RenderSettingsGetSun)                                            \
    X("GannetCore.RenderSettings::set_sun", RenderSettingsSetSun)                                            \
    X("GannetCore.RenderSettings::GetIndirectColor", RenderSettingsGetIndirectColor)                         \
    X("GannetCore.RenderSettings::GetDefaultTexture", RenderSettingsGetDefaultTexture)                       \
    X("GannetCore.RenderSettings::Reset", RenderSettingsReset)                                               \
    X("GannetCore.RenderSettings::GetRenderSettings", RenderSettingsGetSettingsObject)

// The functions from the two macros appear here under their generated names, so a new
// QUALITY_VALUE or QUALITY_FLAG stays out of scripts' reach until its two rows are added. Row
// order is free, since name and function move together. SetQualityLevelAndApply is the name of the
// one-argument form.
#define QUALITY_SETTINGS(X)                                                                                  \
    X("GannetCore.QualitySettings::GetQualityLevel", QualityGetLevel)                                        \
    X("GannetCore.QualitySettings::SetQualityLevel", QualitySetLevel)                                        \
    X("GannetCore.QualitySettings::SetQualityLevelAndApply", QualitySetLevelShort)                           \
    X("GannetCore.QualitySettings::IncreaseLevel", QualityIncreaseLevel)                                     \
    X("GannetCore.QualitySettings::DecreaseLevel", QualityDecreaseLevel)                                     \
    X("GannetCore.QualitySettings::get_shadows", QualityGetShadows)                                          \
    X("GannetCore.QualitySettings::set_shadows", QualitySetShadows)                                          \
    X("GannetCore.QualitySettings::get_shadowResolution", QualityGetShadowResolution)                        \
    X("GannetCore.QualitySettings::set_shadowResolution", QualitySetShadowResolution)                        \
    X("GannetCore.QualitySettings::get_shadowProjection", QualityGetShadowProjection)                        \
    X("GannetCore.QualitySettings::set_shadowProjection", QualitySetShadowProjection)                        \
    X("GannetCore.QualitySettings::get_shadowCascades", QualityGetShadowCascades)                            \
    X("GannetCore.QualitySettings::set_shadowCascades", QualitySetShadowCascades)                            \
    X("GannetCore.QualitySettings::get_shadowDistance", QualityGetShadowDistance)                            \
    X("GannetCore.QualitySettings::set_shadowDistance", QualitySetShadowDistance)                            \
    X("GannetCore.QualitySettings::get_shadowNearPlaneOffset", QualityGetShadowNearPlaneOffset)              \
    X("GannetCore.QualitySettings::set_shadowNearPlaneOffset", QualitySetShadowNearPlaneOffset)              \
    X("GannetCore.QualitySettings::get_shadowCascade2Split", QualityGetShadowCascade2Split)                  \
    X("GannetCore.QualitySettings::set_shadowCascade2Split", QualitySetShadowCascade2Split)                  \
    X("GannetCore.QualitySettings::GetShadowCascade4Split", QualityGetShadowCascade4Split)                   \
    X("GannetCore.QualitySettings::SetShadowCascade4Split", QualitySetShadowCascade4Split)                   \
    X("GannetCore.QualitySettings::get_skinWeights", QualityGetSkinWeights)                                  \
    X("GannetCore.QualitySettings::set_skinWeights", QualitySetSkinWeights)                                  \
    X("GannetCore.QualitySettings::get_masterTextureLimit", QualityGetMasterTextureLimit)                    \
    X("GannetCore.QualitySettings::set_masterTextureLimit", QualitySetMasterTextureLimit)                    \
    X("GannetCore.QualitySettings::get_anisotropicFiltering", QualityGetAnisotropicFiltering)                \
    X("GannetCore.QualitySettings::set_anisotropicFiltering", QualitySetAnisotropicFiltering)                \
    X("GannetCore.QualitySettings::get_vSyncCount", QualityGetVSyncCount)                                    \
    X("GannetCore.QualitySettings::set_vSyncCount", QualitySetVSyncCount)                                    \
    X("GannetCore.QualitySettings::get_maximumLODLevel", QualityGetMaximumLODLevel)                          \
    X("GannetCore.QualitySettings::set_maximumLODLevel", QualitySetMaximumLODLevel)                          \
    X("GannetCore.QualitySettings::get_antiAliasing", QualityGetAntiAliasing)                                \
    X("GannetCore.QualitySettings::set_antiAliasing", QualitySetAntiAliasing)                                \
    X("GannetCore.QualitySettings::get_softParticles", QualityGetSoftParticles)                              \
    X("GannetCore.QualitySettings::set_softParticles", QualitySetSoftParticles)                              \
    X("GannetCore.QualitySettings::get_realtimeLighting", QualityGetRealtimeLighting)                        \
    X("GannetCore.QualitySettings::set_realtimeLighting", QualitySetRealtimeLighting)                        \
    X("GannetCore.QualitySettings::get_realtimeReflectionProbes", QualityGetRealtimeReflectionProbes)        \
    X("GannetCore.QualitySettings::set_realtimeReflectionProbes", QualitySetRealtimeReflectionProbes)        \
    X("GannetCore.QualitySettings::get_billboardsFaceCameraPosition",                                        \
      QualityGetBillboardsFaceCameraPosition)                                                                \
    X("GannetCore.QualitySettings::set_billboardsFaceCameraPosition",                                        \
      QualitySetBillboardsFaceCameraPosition)                                                                \
    X("GannetCore.QualitySettings::get_lodBias", QualityGetLodBias)                                          \
    X("GannetCore.QualitySettings::set_lodBias", QualitySetLodBias)                                          \
    X("GannetCore.QualitySettings::get_particleRaycastBudget", QualityGetParticleRaycastBudget)              \
    X("GannetCore.QualitySettings::set_particleRaycastBudget", QualitySetParticleRaycastBudget)              \
    X("GannetCore.QualitySettings::get_asyncUploadTimeSlice", QualityGetAsyncUploadTimeSlice)                \
    X("GannetCore.QualitySettings::set_asyncUploadTimeSlice", QualitySetAsyncUploadTimeSlice)                \
    X("GannetCore.QualitySettings::get_asyncUploadBufferSize", QualityGetAsyncUploadBufferSize)              \
    X("GannetCore.QualitySettings::set_asyncUploadBufferSize", QualitySetAsyncUploadBufferSize)              \
    X("GannetCore.QualitySettings::get_deviceValue", QualityGetDeviceValue)                                  \
    X("GannetCore.QualitySettings::get_activeColorSpace", QualityGetColorSpace)

// One macro picks the first half of a row and the other the second, and both serve both lists.
#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// The closing nullptr takes the place of a count, since the table structure holds two pointers and
// no length.
const char* const kRenderSettingsNames[] = {RENDER_SETTINGS(BINDING_NAME) nullptr};
// The function is a template argument, so a row naming one that does not exist fails to compile
// instead of leaving an empty slot.
const void* const kRenderSettingsFunctions[] = {RENDER_SETTINGS(BINDING_FUNCTION) nullptr};
// Index for index these match the functions below: the first name, GetQualityLevel, belongs with
// QualityGetLevel.
const char* const kQualitySettingsNames[] = {QUALITY_SETTINGS(BINDING_NAME) nullptr};
const void* const kQualitySettingsFunctions[] = {QUALITY_SETTINGS(BINDING_FUNCTION) nullptr};

} // namespace

// The tables stand outside the unnamed namespace because the core family list takes their
// addresses, while the arrays they point to stay private to this source.
const ScriptBindingTable kRenderSettingsBindings = {kRenderSettingsNames, kRenderSettingsFunctions};
const ScriptBindingTable kQualitySettingsBindings = {kQualitySettingsNames, kQualitySettingsFunctions};

// Scene settings and quality settings register separately because the core list holds them as two
// rows, this one first.
void RegisterRenderSettingsBindings()
{
    RegisterScriptBindingTable(kRenderSettingsBindings);
}
void RegisterQualitySettingsBindings()
{
    RegisterScriptBindingTable(kQualitySettingsBindings);
}
