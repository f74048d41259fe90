#pragma once

#include "platform/common/Identifiers.h"
#include "math/Color.h"
#include "math/SphericalHarmonics9.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>
#include <initializer_list>

class Light;
class SceneObject;

// The player's colour space (1 linear), from the application settings.
int GetColorSpace();

constexpr int32_t kSceneRenderOptionsClassId = 104;
constexpr int32_t kSceneRenderOptionsVersion = 7;

// Ambient modes.
constexpr int32_t kAmbientFromSky = 0;
constexpr int32_t kAmbientThreeColors = 1;
constexpr int32_t kAmbientFlat = 3;
constexpr int32_t kAmbientStoredProbe = 4;
// Fog modes.
constexpr int32_t kFogLinear = 1;
constexpr int32_t kFogExponential = 2;
constexpr int32_t kFogSquaredExponential = 3;
// The global keyword bits of the three fog modes.
constexpr uint32_t kFogLinearKeywordBit = 0x8000u;
constexpr uint32_t kFogExponentialKeywordBit = 0x10000u;
constexpr uint32_t kFogSquaredKeywordBit = 0x20000u;

// Constants of the scene render options.
constexpr float kDefaultFogEnd = 300.0f;
constexpr float kDefaultFogDensity = 0.01f;
constexpr float kDefaultFogGrey = 0.5f;
constexpr float kDefaultGlowStrength = 0.5f;
constexpr float kDefaultSecondFlareValue = 3.0f;
// Fog end stays at least this far beyond the start.
constexpr float kFogEndMargin = 0.01f;
// A linear fog range this short or shorter has no inverse.
constexpr float kFogRangeEpsilon = 0.0001f;
// Exponential fog in base 2: 1 / ln 2, and for the squared form 1 / sqrt(ln 2).
constexpr float kFogExponentFactor = 1.442695f;
constexpr float kFogSquaredExponentFactor = 1.201122f;
// Start and end written while fog is off: far beyond anything drawn.
constexpr float kFogOffStart = 100000.0f;
constexpr float kFogOffEnd = 100001.0f;
// Probe coefficients this close count as the same.
constexpr float kAmbientProbeEpsilon = 0.00001f;
constexpr float kDeviceAmbientFactor = 2.0f;
constexpr int32_t kSkyAmbientProbeResolution = 64;
constexpr int32_t kMinReflectionSize = 2;
constexpr int32_t kMinReflectionBounces = 1;
constexpr int32_t kMaxReflectionBounces = 5;
// The built-in texture the first texture reference falls back to.
inline constexpr const char* kSceneDefaultTextureName = "Gray.png";

// Stored field names, shared with the sample-project generator.
inline constexpr const char* kSceneFogEnabledField = "m_FogEnabled";
inline constexpr const char* kSceneFogColorField = "m_FogColor";
inline constexpr const char* kSceneFogModeField = "m_FogMode";
inline constexpr const char* kSceneFogDensityField = "m_FogDensity";
inline constexpr const char* kSceneFogStartField = "m_FogStart";
inline constexpr const char* kSceneFogEndField = "m_FogEnd";
inline constexpr const char* kSceneAmbientSkyField = "m_AmbientSky";
inline constexpr const char* kSceneAmbientEquatorField = "m_AmbientEquator";
inline constexpr const char* kSceneAmbientGroundField = "m_AmbientGround";
inline constexpr const char* kSceneAmbientIntensityField = "m_AmbientIntensity";
inline constexpr const char* kSceneAmbientModeField = "m_AmbientMode";
inline constexpr const char* kSceneSkyMaterialField = "m_SkyMaterial";
inline constexpr const char* kSceneGlowStrengthField = "m_GlowStrength";
inline constexpr const char* kSceneFlareValueField = "m_FlareIntensity";
inline constexpr const char* kSceneFlareFadeField = "m_FlareFadeRate";
inline constexpr const char* kSceneGlowTextureField = "m_GlowTexture";
inline constexpr const char* kSceneCookieTextureField = "m_CookieTexture";
inline constexpr const char* kSceneReflectionModeField = "m_ReflectionMode";
inline constexpr const char* kSceneReflectionSizeField = "m_ReflectionSize";
inline constexpr const char* kSceneReflectionBouncesField = "m_ReflectionBounces";
inline constexpr const char* kSceneReflectionIntensityField = "m_ReflectionIntensity";
inline constexpr const char* kSceneCustomReflectionField = "m_CustomReflection";
inline constexpr const char* kSceneAmbientProbeField = "m_AmbientProbe";
inline constexpr const char* kSceneGeneratedReflectionField = "m_GeneratedReflection";
inline constexpr const char* kSceneSunField = "m_Sun";
inline constexpr const char* kSceneIndirectColorField = "m_IndirectColor";
// Version 1 kept one ambient colour.
inline constexpr const char* kSceneAmbientColorField = "m_AmbientColor";
// Former names, read by the layout-tree reader.
inline constexpr const char* kSceneAmbientIntensityFormerField = "m_AmbientScale";
inline constexpr const char* kSceneAmbientColorFormerField = "m_AmbientLight";
inline constexpr const char* kSceneRenderOptionsTypeName = "SceneRenderOptions";

// The 27 coefficients as 27 named floats.
template <class Pass> void TransferHarmonics(Pass& pass, SphericalHarmonics9& sh, const char* name)
{
    if (!pass.BeginComposite(name, "SphericalHarmonics9", &sh, 0))
        return;
    if constexpr (PassTraits<Pass>::kMovesBytes)
        pass.TransferArrayElements(sh.m_Coefficients, 27u, kFloatTypeName);
    else
    {
        static const char* const kNames[27] = {
            "sh[ 0]", "sh[ 1]", "sh[ 2]", "sh[ 3]", "sh[ 4]", "sh[ 5]", "sh[ 6]", "sh[ 7]", "sh[ 8]",
            "sh[ 9]", "sh[10]", "sh[11]", "sh[12]", "sh[13]", "sh[14]", "sh[15]", "sh[16]", "sh[17]",
            "sh[18]", "sh[19]", "sh[20]", "sh[21]", "sh[22]", "sh[23]", "sh[24]", "sh[25]", "sh[26]"};
        for (int i = 0; i < 27; ++i)
            TransferField(pass, sh.m_Coefficients[i], kNames[i]);
    }
    pass.EndComposite();
}

// RGB through LinearToSrgb, alpha kept.
Color ConvertColorToGamma(const Color& color);
// The colour as it is when the player works in linear space, else to gamma.
Color ConvertColorForOutput(const Color& color);
// 1 - e^(-(distance x density)^2).
float ComputeSquaredExponentialFog(float distance, float density);

// The per-scene settings of fog, ambient light, light glow and flares, the sky,
// the default reflection and the sun: the per-scene manager of slot 25. Its
// setters keep the device constants, the global keywords and the lights in step.
class SceneRenderOptions : public PerSceneManager
{
    GANNET_CLASS(SceneRenderOptions, PerSceneManager)
    GANNET_TRANSFER_ENTRIES()
public:
    SceneRenderOptions(MemoryCategory category, int32_t creationMode);

    // Defaults; the sky material, the generated reflection and the sun stay.
    void Reset() override;
    void CheckConsistency() override;
    void WakeAfterLoad(int32_t mode) override;
    void AboutToDestroy() override;
    // Pushes everything into the global render state, the device and the lights.
    void Apply();

    static void InitClass();
    static void PostInitClass();
    static void CleanupClass();
    // Listener of the active-scene change: applies the new scene's options.
    static void OnActiveSceneChanged(void* previous, void* scene);

    // Fog.
    void SetFogEnabled(bool enabled);
    void SetFogMode(int32_t mode);
    void SetFogColor(const Color& color);
    void SetFogDensity(float density);
    void SetFogStart(float start);
    void SetFogEnd(float end);
    void ApplyFog();
    bool GetFogEnabled() const { return m_FogEnabled != 0; }
    int32_t GetFogMode() const { return m_FogMode; }
    const Color& GetFogColor() const { return m_FogColor; }
    float GetFogDensity() const { return m_FogDensity; }
    float GetFogStart() const { return m_FogStart; }
    float GetFogEnd() const { return m_FogEnd; }

    // Ambient.
    void SetAmbientSkyColor(const Color& color);
    void SetAmbientEquatorColor(const Color& color);
    void SetAmbientGroundColor(const Color& color);
    void SetAmbientMode(int32_t mode);
    void SetAmbientIntensity(float intensity);
    void SetStoredAmbientProbe(const SphericalHarmonics9& probe);
    void UpdateAmbientProbe();
    void UpdateAmbientFromSky();
    void UpdateIndirectColor();
    const Color& GetAmbientSkyColor() const { return m_AmbientSky; }
    const Color& GetAmbientEquatorColor() const { return m_AmbientEquator; }
    const Color& GetAmbientGroundColor() const { return m_AmbientGround; }
    float GetAmbientIntensity() const { return m_AmbientIntensity; }
    int32_t GetAmbientMode() const { return m_AmbientMode; }
    const SphericalHarmonics9& GetStoredAmbientProbe() const { return m_StoredProbe; }
    const SphericalHarmonics9& GetAmbientProbe() const { return m_WorkingProbe; }
    const Color& GetIndirectColor() const { return m_IndirectColor; }

    // Reflection and sky.
    void SetReflectionIntensity(float intensity);
    void SetReflectionMode(int32_t mode);
    void SetCustomReflection(InstanceId texture);
    InstanceId GetCustomReflection() const { return m_CustomReflection; }
    void SetReflectionSize(int32_t size);
    void SetReflectionBounces(int32_t bounces);
    void SetGeneratedReflection(InstanceId texture) { m_GeneratedReflection = texture; }
    InstanceId GetGeneratedReflection() const { return m_GeneratedReflection; }
    void SetSkyMaterial(SceneObject* material);
    InstanceId GetSkyMaterialId() const { return m_SkyMaterial; }
    // The sky material when the reference resolves to a material, else null.
    SceneObject* GetSkyMaterial() const;
    float GetReflectionIntensity() const { return m_ReflectionIntensity; }
    int32_t GetReflectionMode() const { return m_ReflectionMode; }
    int32_t GetReflectionSize() const { return m_ReflectionSize; }
    int32_t GetReflectionBounces() const { return m_ReflectionBounces; }
    // Custom when the mode is non-zero, else generated.
    InstanceId GetSelectedReflection() const { return m_ReflectionMode != 0 ? m_CustomReflection : m_GeneratedReflection; }

    // Lights.
    void SetGlowStrength(float strength);
    void SetFlareValue1(float value);
    void SetFlareValue2(float value);
    float GetGlowStrength() const { return m_GlowStrength; }
    float GetFlareValue1() const { return m_FlareValue1; }
    float GetFlareValue2() const { return m_FlareValue2; }
    void SetSun(InstanceId light) { m_Sun = light; }
    InstanceId GetSunId() const { return m_Sun; }
    // The referenced light, else the light list's own pick.
    Light* GetSun() const;

    InstanceId GetFirstTexture() const { return m_FirstTexture; }
    void SetFirstTexture(InstanceId texture) { m_FirstTexture = texture; }
    InstanceId GetSecondTexture() const { return m_SecondTexture; }
    void SetSecondTexture(InstanceId texture) { m_SecondTexture = texture; }

    // The ambient value the device draws with: the sky colour (linear when the
    // player is), times the fixed factor.
    Color GetDeviceAmbientColor() const;
    void UploadAmbientToDevice() const;

    template <class Pass> void Transfer(Pass& pass);

private:
    template <class Pass> void UpgradeOlderData(Pass& pass);
    void HandOverEnvironment();
    void PushLightValues();
    void RefreshLights(bool glow, bool flare);

    Color m_AmbientSky;
    Color m_AmbientEquator;
    Color m_AmbientGround;
    SphericalHarmonics9 m_StoredProbe;
    float m_AmbientIntensity = 1.0f;
    int32_t m_AmbientMode = kAmbientFromSky;
    SphericalHarmonics9 m_WorkingProbe;
    float m_GlowStrength = kDefaultGlowStrength;
    float m_FlareValue1 = 1.0f;
    float m_FlareValue2 = kDefaultSecondFlareValue;
    uint8_t m_FogEnabled = 0;
    int32_t m_FogMode = kFogSquaredExponential;
    Color m_FogColor;
    float m_FogStart = 0.0f;
    float m_FogEnd = kDefaultFogEnd;
    float m_FogDensity = kDefaultFogDensity;
    InstanceId m_FirstTexture = 0;
    InstanceId m_SecondTexture = 0;
    InstanceId m_SkyMaterial = 0;
    float m_ReflectionIntensity = 1.0f;
    int32_t m_ReflectionMode = 0;
    int32_t m_ReflectionSize = 128;
    int32_t m_ReflectionBounces = 1;
    InstanceId m_CustomReflection = 0;
    InstanceId m_GeneratedReflection = 0;
    InstanceId m_Sun = 0;
    Color m_IndirectColor{0.0f, 0.0f, 0.0f, 1.0f};
};

// Registers class 104 with its hooks (used where the full type table is not).
void RegisterSceneRenderOptionsClass();

template <class Pass> void SceneRenderOptions::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kSceneRenderOptionsVersion);
    TransferField(pass, m_FogEnabled, kSceneFogEnabledField);
    pass.Align();
    TransferColor(pass, m_FogColor, kSceneFogColorField);
    TransferField(pass, m_FogMode, kSceneFogModeField);
    TransferField(pass, m_FogDensity, kSceneFogDensityField);
    TransferField(pass, m_FogStart, kSceneFogStartField);
    TransferField(pass, m_FogEnd, kSceneFogEndField);
    TransferColor(pass, m_AmbientSky, kSceneAmbientSkyField);
    TransferColor(pass, m_AmbientEquator, kSceneAmbientEquatorField);
    TransferColor(pass, m_AmbientGround, kSceneAmbientGroundField);
    TransferField(pass, m_AmbientIntensity, kSceneAmbientIntensityField);
    TransferField(pass, m_AmbientMode, kSceneAmbientModeField);
    pass.Align();
    TransferObjectRef(pass, m_SkyMaterial, kSceneSkyMaterialField, "PPtr<Material>");
    TransferField(pass, m_GlowStrength, kSceneGlowStrengthField);
    TransferField(pass, m_FlareValue1, kSceneFlareValueField);
    TransferField(pass, m_FlareValue2, kSceneFlareFadeField);
    TransferObjectRef(pass, m_SecondTexture, kSceneGlowTextureField, "PPtr<Texture2D>");
    TransferObjectRef(pass, m_FirstTexture, kSceneCookieTextureField, "PPtr<Texture2D>");
    TransferField(pass, m_ReflectionMode, kSceneReflectionModeField);
    TransferField(pass, m_ReflectionSize, kSceneReflectionSizeField);
    TransferField(pass, m_ReflectionBounces, kSceneReflectionBouncesField);
    TransferField(pass, m_ReflectionIntensity, kSceneReflectionIntensityField);
    TransferObjectRef(pass, m_CustomReflection, kSceneCustomReflectionField, "PPtr<Texture>");
    TransferHarmonics(pass, m_StoredProbe, kSceneAmbientProbeField);
    TransferObjectRef(pass, m_GeneratedReflection, kSceneGeneratedReflectionField, "PPtr<Texture>");
    TransferObjectRef(pass, m_Sun, kSceneSunField, "PPtr<Light>");
    TransferColor(pass, m_IndirectColor, kSceneIndirectColorField);
    UpgradeOlderData(pass);
}

// Older data, after the current fields: each step for data at most that old.
template <class Pass> void SceneRenderOptions::UpgradeOlderData(Pass& pass)
{
    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        if (pass.IsVersionAtMost(1))
        {
            Color single = m_AmbientSky;
            TransferColor(pass, single, kSceneAmbientColorField);
            m_AmbientSky = m_AmbientEquator = m_AmbientGround = single;
            m_AmbientMode = kAmbientFlat;
        }
        if (pass.IsVersionAtMost(4) && m_AmbientMode == kAmbientFlat)
            m_AmbientSky = m_AmbientEquator;
        if (pass.IsVersionAtMost(5))
        {
            if (m_AmbientMode != kAmbientThreeColors && GetColorSpace() == 1)
                m_AmbientIntensity = LinearToSrgb(m_AmbientIntensity);
            m_ReflectionIntensity = LinearToSrgb(m_ReflectionIntensity);
        }
        if (pass.IsVersionAtMost(6))
        {
            for (Color* color : {&m_AmbientSky, &m_AmbientEquator, &m_AmbientGround})
                *color = Color(color->r * m_AmbientIntensity, color->g * m_AmbientIntensity,
                               color->b * m_AmbientIntensity, color->a * m_AmbientIntensity);
        }
    }
    else
        (void)pass;
}
