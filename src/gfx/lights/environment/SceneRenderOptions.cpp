/*
 * Holds one scene's fog, ambient, sky, reflection, glow and flare settings and passes them on to
 * the device, the global shader state, the lights and the hidden object holder. A setter stores
 * its value and refreshes what depends on it; Apply refreshes these together after loading and
 * when the active scene changes. Ambient light has two probes: the stored one, which a sky render
 * can replace, and the working one, which UpdateAmbientProbe derives from it or from the ambient
 * colours. UploadAmbientToDevice is a separate step that sends the colours as last computed.
 * InitClass must have created the light list first.
 */
#include "gfx/lights/environment/SceneRenderOptions.h"

#include "core/containers/EventCallbackLists.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/SkyAmbientProbe.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/Texture2D.h"
#include "math/HiddenObjectHolder.h"
#include "resources/BuiltinResources.h"
#include "gfx/lights/Light.h"
#include "gfx/lights/LightCulling.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <cmath>

GANNET_DEFINE_TRANSFER_ENTRIES(SceneRenderOptions)

namespace
{

constexpr int32_t kMaterialClassId = 21;
// Index of the callback list. InitClass and CleanupClass must use the same one, or the callback
// would stay registered.
constexpr int kActiveSceneChangedList = 47;

// Default ambient colours (sRGB).
const Color kDefaultAmbientSky(0.212f, 0.227f, 0.259f, 1.0f);
const Color kDefaultAmbientEquator(0.114f, 0.125f, 0.133f, 1.0f);
const Color kDefaultAmbientGround(0.047f, 0.043f, 0.035f, 1.0f);
// Where the sky and the ground light of the three-colour ambient arrive from.
const Vector3 kAmbientSkyDirection(0.0f, 1.0f, 0.0f);
const Vector3 kAmbientGroundDirection(0.0f, -1.0f, 0.0f);

// Converts red, green and blue; alpha is passed through.
Color Linearised(const Color& c)
{
    return Color(SrgbToLinear(c.r), SrgbToLinear(c.g), SrgbToLinear(c.b), c.a);
}

// Converts only when the colour space is 1; otherwise the colour goes out as stored.
Color LinearIfLinearSpace(const Color& c)
{
    return GetColorSpace() == 1 ? Linearised(c) : c;
}

Vector4 Splat(float v)
{
    return Vector4(v, v, v, v);
}

Vector4 ToVector(const Color& c)
{
    return Vector4(c.r, c.g, c.b, c.a);
}

// Also false for a null object and for a class id that is not registered.
bool IsOfClass(const SceneObject* object, int32_t classId)
{
    const TypeInfo* type = FindTypeById(classId);
    return object && type && object->IsDerivedFrom(type);
}

// Gives 0 when the table or the texture is not there; Apply looks the texture up again when the
// stored id finds no object.
InstanceId BuiltinDefaultTexture()
{
    const BuiltinResourceTable* table = GetBuiltinResourceTable();
    if (!table)
        return 0;
    SceneObject* texture = table->GetResource(Texture2D::GetClassTypeInfo(), kSceneDefaultTextureName);
    return texture ? texture->GetInstanceId() : 0;
}

// The built-in properties of the global sheet the options own.
struct SceneProperties
{
    ShaderPropertyName reflectionTexture{"_SceneReflectionTexture"};
    ShaderPropertyName shadowMaskTexture{"_SceneShadowMask"};
    ShaderPropertyName lightBufferTexture{"_SceneLightBuffer"};
    ShaderPropertyName reflectionMip{"_SceneReflectionMip"};
    ShaderPropertyName reflectionDecode{"_SceneReflectionDecode"};
    ShaderPropertyName reflectionAxis{"_SceneReflectionAxis"};
    ShaderPropertyName reflectionBoxMin{"_SceneReflectionBoxMin"};
    ShaderPropertyName reflectionBoxMax{"_SceneReflectionBoxMax"};
    ShaderPropertyName reflectionPosition{"_SceneReflectionPosition"};
    ShaderPropertyName glowTexture{"_SceneGlowTexture"};
};

// Built on the first call rather than at start-up, then shared by later calls.
SceneProperties& GetSceneProperties()
{
    static SceneProperties properties;
    return properties;
}

} // namespace

Color ConvertColorToGamma(const Color& color)
{
    return Color(LinearToSrgb(color.r), LinearToSrgb(color.g), LinearToSrgb(color.b), color.a);
}

// Expects a linear colour: colour space 0 gets it converted to gamma, any other gets it unchanged.
Color ConvertColorForOutput(const Color& color)
{
    return GetColorSpace() != 0 ? color : ConvertColorToGamma(color);
}

float ComputeSquaredExponentialFog(float distance, float density)
{
    // Distance 100 at density 0.01 gives x = 1 and a fog share of 1 - 1/e, about 0.63; distance 0
    // gives 0.
    const float x = distance * density;
    return 1.0f - std::exp(-(x * x));
}

SceneRenderOptions::SceneRenderOptions(MemoryCategory category, int32_t creationMode)
    : PerSceneManager(category, creationMode), m_AmbientSky(kDefaultAmbientSky),
      m_AmbientEquator(kDefaultAmbientEquator), m_AmbientGround(kDefaultAmbientGround),
      m_FogColor(kDefaultFogGrey, kDefaultFogGrey, kDefaultFogGrey, 1.0f)
{
    // Reset does not set the probes, so they get their zeros here.
    m_StoredProbe.SetZero();
    m_WorkingProbe.SetZero();
}

// Sets the fields alone; the defaults reach the device and the lights with the next Apply or
// setter.
void SceneRenderOptions::Reset()
{
    Super::Reset();
    m_AmbientSky = kDefaultAmbientSky;
    m_AmbientEquator = kDefaultAmbientEquator;
    m_AmbientGround = kDefaultAmbientGround;
    m_AmbientIntensity = 1.0f;
    m_AmbientMode = kAmbientFromSky;
    m_GlowStrength = kDefaultGlowStrength;
    m_FlareValue1 = 1.0f;
    m_FlareValue2 = kDefaultSecondFlareValue;
    m_FogEnabled = 0;
    m_FogMode = kFogSquaredExponential;
    m_FogColor = Color(kDefaultFogGrey, kDefaultFogGrey, kDefaultFogGrey, 1.0f);
    m_FogStart = 0.0f;
    m_FogEnd = kDefaultFogEnd;
    m_FogDensity = kDefaultFogDensity;
    m_FirstTexture = BuiltinDefaultTexture();
    m_SecondTexture = 0;
    m_ReflectionIntensity = 1.0f;
    m_ReflectionMode = 0;
    m_ReflectionSize = 128;
    m_ReflectionBounces = 1;
    m_CustomReflection = 0;
    m_IndirectColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
}

// Brings the fields into range without sending them anywhere. SetReflectionSize and
// SetReflectionBounces call it after storing their value.
void SceneRenderOptions::CheckConsistency()
{
    Super::CheckConsistency();
    m_FogDensity = std::clamp(m_FogDensity, 0.0f, 1.0f);
    m_GlowStrength = std::clamp(m_GlowStrength, 0.0f, 1.0f);
    if (m_ReflectionSize <= kMinReflectionSize)
        m_ReflectionSize = kMinReflectionSize;
    // Keeps the fog range at least kFogEndMargin long by moving the end, not the start: start 50
    // with end 20 moves the end to 50 plus the margin.
    if (m_FogStart + kFogEndMargin > m_FogEnd)
        m_FogEnd = m_FogStart + kFogEndMargin;
    m_ReflectionBounces = std::clamp(m_ReflectionBounces, kMinReflectionBounces, kMaxReflectionBounces);
}

void SceneRenderOptions::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    // Options of a scene that is not the current one must not overwrite the global state;
    // OnActiveSceneChanged applies them once they are current.
    if (mode == 0 && GetSceneRenderOptions() == this)
        Apply();
}

void SceneRenderOptions::AboutToDestroy()
{
    // Unregistered before the base class starts its teardown, while the object is still whole.
    UnregisterManager(this);
    Super::AboutToDestroy();
}

// ---- fog ------------------------------------------------------------------------------------------

void SceneRenderOptions::SetFogEnabled(bool enabled)
{
    // This and the other fog setters send the whole fog state again, because the shader parameters
    // mix several fields: the linear ones need both start and end.
    m_FogEnabled = enabled ? 1 : 0;
    ApplyFog();
}

void SceneRenderOptions::SetFogMode(int32_t mode)
{
    m_FogMode = mode;
    ApplyFog();
}

void SceneRenderOptions::SetFogColor(const Color& color)
{
    m_FogColor = color;
    ApplyFog();
}

void SceneRenderOptions::SetFogDensity(float density)
{
    m_FogDensity = density;
    ApplyFog();
}

void SceneRenderOptions::SetFogStart(float start)
{
    m_FogStart = start;
    ApplyFog();
}

void SceneRenderOptions::SetFogEnd(float end)
{
    m_FogEnd = end;
    ApplyFog();
}

// Turns the fog fields into device constants, shader parameters and a shader keyword. It works on
// local copies, so switching fog off and on again brings back the same fog. A missing device or
// global shader state skips just its own half.
void SceneRenderOptions::ApplyFog()
{
    const int32_t mode = m_FogEnabled ? m_FogMode : 0;
    float start = m_FogStart;
    float end = m_FogEnd;
    float density = m_FogDensity;
    Vector4 parameters(0.0f, 0.0f, 0.0f, 0.0f);
    if (mode != 0)
    {
        const float range = mode == kFogLinear ? end - start : 0.0f;
        // A range close to zero gives 0 instead of a division by zero, and both linear parameters
        // then become 0.
        const float inverse = std::fabs(range) > kFogRangeEpsilon ? 1.0f / range : 0.0f;
        // Filled in for any mode but off; the keyword set further down tells which mode is on.
        parameters.x = density * kFogExponentFactor;
        parameters.y = density * kFogSquaredExponentFactor;
        if (mode == kFogLinear)
        {
            // Distance x z + w runs from 1 at the start to 0 at the end. Start 10 and end 110 give
            // z = -0.01 and w = 1.1, so distance 10 yields 1 and distance 110 yields 0.
            parameters.z = -inverse;
            parameters.w = inverse * end;
        }
    }
    else
    {
        // With fog off the stored values are replaced by fixed ones, and the parameters stay at
        // zero.
        density = 0.0f;
        start = kFogOffStart;
        end = kFogOffEnd;
    }
    if (GraphicsDevice* device = GetGraphicsDevice())
    {
        DeviceSceneConstants& constants = device->GetSceneConstants();
        constants.fogStart = Splat(start);
        constants.fogEnd = Splat(end);
        constants.fogDensity = Splat(density);
        const Color color = GetColorSpace() == 1 ? Linearised(m_FogColor) : m_FogColor;
        BuiltinShaderValues& values = device->GetBuiltinValues();
        values.vectors[kBuiltinFogColorVector] = ToVector(color);
        values.vectors[kBuiltinFogParamsVector] = parameters;
    }
    if (ShaderGlobalState* state = GetShaderGlobalState())
    {
        uint32_t& word = state->keywords.words[0];
        // The three bits are cleared together, so at most one fog keyword is on afterwards. The
        // other bits of the word belong to other keywords and keep their state.
        word &= ~(kFogLinearKeywordBit | kFogExponentialKeywordBit | kFogSquaredKeywordBit);
        if (mode == kFogLinear)
            word |= kFogLinearKeywordBit;
        else if (mode == kFogExponential)
            word |= kFogExponentialKeywordBit;
        else if (mode == kFogSquaredExponential)
            word |= kFogSquaredKeywordBit;
    }
}

// ---- ambient --------------------------------------------------------------------------------------

void SceneRenderOptions::SetAmbientSkyColor(const Color& color)
{
    // Kept as given; UpdateAmbientProbe does the conversion to linear.
    m_AmbientSky = color;
    UpdateAmbientProbe();
}

void SceneRenderOptions::SetAmbientEquatorColor(const Color& color)
{
    m_AmbientEquator = color;
    UpdateAmbientProbe();
}

void SceneRenderOptions::SetAmbientGroundColor(const Color& color)
{
    m_AmbientGround = color;
    UpdateAmbientProbe();
}

void SceneRenderOptions::SetAmbientMode(int32_t mode)
{
    m_AmbientMode = mode;
    UpdateAmbientProbe();
}

void SceneRenderOptions::SetAmbientIntensity(float intensity)
{
    m_AmbientIntensity = intensity;
    UpdateAmbientProbe();
}

// Rebuilds the working probe from the ambient mode. It has to run after a change to the mode, the
// intensity, an ambient colour or the stored probe.
void SceneRenderOptions::UpdateAmbientProbe()
{
    const bool hasSky = GetSkyMaterial() != nullptr;
    if (m_AmbientMode == kAmbientFromSky && hasSky)
    {
        m_WorkingProbe.SetZero();
        // The intensity is read as an sRGB value: 1 stays 1, while 0.5 scales the probe by about
        // 0.21.
        m_WorkingProbe.AddScaled(m_StoredProbe, SrgbToLinear(m_AmbientIntensity));
        return;
    }
    if (m_AmbientMode == kAmbientStoredProbe)
    {
        // Copied unscaled: the ambient intensity plays no part in this mode.
        m_WorkingProbe = m_StoredProbe;
        return;
    }
    // Converted whatever the colour space, because light has to be added up in linear values.
    const Color sky = Linearised(m_AmbientSky);
    Color equator = Linearised(m_AmbientEquator);
    Color ground = Linearised(m_AmbientGround);
    // Sky mode gets here when there is no sky material and then acts like the flat mode. Equal
    // colours make both differences below zero, which leaves uniform light.
    if (m_AmbientMode == kAmbientFlat || m_AmbientMode == kAmbientFromSky)
        equator = ground = sky;
    m_WorkingProbe.SetZero();
    m_WorkingProbe.AddAmbient(equator);
    // The equator colour is the base from all sides; the sky adds its difference from above and
    // the ground from below. A difference may be negative: the default ground is darker than the
    // equator, so it takes light away.
    m_WorkingProbe.AddDirectionalLight(kAmbientSkyDirection, Color(sky.r - equator.r, sky.g - equator.g,
                                                                   sky.b - equator.b, sky.a - equator.a));
    m_WorkingProbe.AddDirectionalLight(kAmbientGroundDirection,
                                       Color(ground.r - equator.r, ground.g - equator.g, ground.b - equator.b,
                                             ground.a - equator.a));
}

// Depends on the sky material, the stored probe and the reflection intensity, so a change to one
// of them must be followed by a call. Without a sky the result is opaque black.
void SceneRenderOptions::UpdateIndirectColor()
{
    if (!GetSkyMaterial())
    {
        m_IndirectColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    const float k = m_ReflectionIntensity;
    // Coefficient 0 of each channel is the probe's constant term. It is scaled before the gamma
    // conversion, and the intensity itself goes out unconverted in alpha.
    m_IndirectColor = ConvertColorForOutput(
        Color(m_StoredProbe.Get(0, 0) * k, m_StoredProbe.Get(1, 0) * k, m_StoredProbe.Get(2, 0) * k, k));
}

void SceneRenderOptions::SetStoredAmbientProbe(const SphericalHarmonics9& probe)
{
    bool same = true;
    // The 27 values are 9 coefficients for each of 3 channels. A difference within the epsilon
    // counts as no change and saves both updates; NaN fails the comparison and so counts as a
    // change.
    for (int i = 0; i < 27 && same; ++i)
        same = std::fabs(probe.m_Coefficients[i] - m_StoredProbe.m_Coefficients[i]) <= kAmbientProbeEpsilon;
    if (same)
        return;
    m_StoredProbe = probe;
    UpdateIndirectColor();
    UpdateAmbientProbe();
}

// Renders the sky and takes the result as the new stored probe. In another mode or without a sky
// it just rebuilds the working probe.
void SceneRenderOptions::UpdateAmbientFromSky()
{
    SceneObject* sky = GetSkyMaterial();
    if (m_AmbientMode != kAmbientFromSky || !sky)
    {
        UpdateAmbientProbe();
        return;
    }
    SphericalHarmonics9 probe;
    // A sky that could not be rendered keeps the probe the scene was stored
    // with, rather than replacing it with zeros.
    if (ComputeSkyAmbientProbe(sky, probe, kSkyAmbientProbeResolution))
        SetStoredAmbientProbe(probe);
    else
        UpdateAmbientProbe();
}

// ---- reflection and sky ---------------------------------------------------------------------------

void SceneRenderOptions::HandOverEnvironment()
{
    // Reads the selected reflection at the time of the call, so a setter must store its field
    // first.
    if (HiddenObjectHolder* holder = GetHiddenObjectHolder())
        holder->SetDefaultEnvironment(GetSelectedReflection(), m_ReflectionIntensity);
}

void SceneRenderOptions::SetReflectionIntensity(float intensity)
{
    // An equal value changes neither the environment nor the indirect colour, so both updates are
    // left out.
    if (intensity == m_ReflectionIntensity)
        return;
    m_ReflectionIntensity = intensity;
    HandOverEnvironment();
    UpdateIndirectColor();
}

void SceneRenderOptions::SetReflectionMode(int32_t mode)
{
    m_ReflectionMode = mode;
    HandOverEnvironment();
    UpdateIndirectColor();
}

void SceneRenderOptions::SetCustomReflection(InstanceId texture)
{
    m_CustomReflection = texture;
    HandOverEnvironment();
    UpdateIndirectColor();
}

void SceneRenderOptions::SetReflectionSize(int32_t size)
{
    m_ReflectionSize = size;
    // The check covers the whole object, so it brings fog and glow fields into range too.
    CheckConsistency();
}

void SceneRenderOptions::SetReflectionBounces(int32_t bounces)
{
    m_ReflectionBounces = bounces;
    CheckConsistency();
}

// Looks the id up on each call, so callers need no stored pointer. An id that finds nothing, or an
// object that is not a material, reads as no sky.
SceneObject* SceneRenderOptions::GetSkyMaterial() const
{
    if (m_SkyMaterial == 0)
        return nullptr;
    SceneObject* object = ObjectRef::Get(m_SkyMaterial);
    return IsOfClass(object, kMaterialClassId) ? object : nullptr;
}

void SceneRenderOptions::SetSkyMaterial(SceneObject* material)
{
    m_SkyMaterial = material ? material->GetInstanceId() : 0;
    // Asks GetSkyMaterial instead of testing the argument, so an object of another class counts as
    // no sky.
    if (!GetSkyMaterial() && m_ReflectionMode != 1)
    {
        // Dropped before the hand-over, which works from the fields as they are by then.
        if (m_GeneratedReflection != 0 && ObjectRef::Get(m_GeneratedReflection))
            m_GeneratedReflection = 0;
        HandOverEnvironment();
    }
    UpdateIndirectColor();
}

// ---- lights ---------------------------------------------------------------------------------------

void SceneRenderOptions::PushLightValues()
{
    LightSceneValues& values = GetLightSceneValues();
    values.glowStrength = m_GlowStrength;
    values.flareIntensity = m_FlareValue1;
    values.flareFadeRate = m_FlareValue2;
}

// Stores the shared values before walking the lights, so a light updating itself finds the new
// ones. The sentinel is read without a null test: the light list must exist.
void SceneRenderOptions::RefreshLights(bool glow, bool flare)
{
    PushLightValues();
    LightListNode* sentinel = GetLightList();
    // The list is a ring closed by the sentinel, which is not a light itself. The null test also
    // ends the walk on a node that is not linked.
    for (LightListNode* node = sentinel->next; node && node != sentinel; node = node->next)
    {
        Light* light = LightFromNode(node);
        if (glow)
            light->UpdateGlow();
        if (flare)
            light->UpdateFlare();
    }
}

void SceneRenderOptions::SetGlowStrength(float strength)
{
    m_GlowStrength = strength;
    RefreshLights(true, false);
}

void SceneRenderOptions::SetFlareValue1(float value)
{
    m_FlareValue1 = value;
    RefreshLights(false, true);
}

void SceneRenderOptions::SetFlareValue2(float value)
{
    m_FlareValue2 = value;
    RefreshLights(false, true);
}

Light* SceneRenderOptions::GetSun() const
{
    SceneObject* object = m_Sun != 0 ? ObjectRef::Get(m_Sun) : nullptr;
    // A chosen sun may be a light of any type; the search for a directional one runs when the id
    // finds no light.
    if (object && object->IsDerivedFrom(Light::GetClassTypeInfo()))
        return static_cast<Light*>(object);
    // Without a chosen sun, the first directional light on the list.
    LightListNode* sentinel = GetLightList();
    for (LightListNode* node = sentinel->next; node && node != sentinel; node = node->next)
    {
        Light* light = LightFromNode(node);
        if (light->GetSettings().type == kLightDirectional)
            return light;
    }
    return nullptr;
}

// ---- device ---------------------------------------------------------------------------------------

Color SceneRenderOptions::GetDeviceAmbientColor() const
{
    // Uses the sky colour alone, and the factor scales alpha like the other parts.
    const Color sky = LinearIfLinearSpace(m_AmbientSky);
    return Color(sky.r * kDeviceAmbientFactor, sky.g * kDeviceAmbientFactor, sky.b * kDeviceAmbientFactor,
                 sky.a * kDeviceAmbientFactor);
}

// Computes nothing for the indirect colour, so UpdateIndirectColor must have run before. Without a
// device it does nothing.
void SceneRenderOptions::UploadAmbientToDevice() const
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    device->GetSceneConstants().ambient = ToVector(GetDeviceAmbientColor());
    BuiltinShaderValues& values = device->GetBuiltinValues();
    values.vectors[kBuiltinAmbientSkyVector] = ToVector(LinearIfLinearSpace(m_AmbientSky));
    values.vectors[kBuiltinAmbientEquatorVector] = ToVector(LinearIfLinearSpace(m_AmbientEquator));
    values.vectors[kBuiltinAmbientGroundVector] = ToVector(LinearIfLinearSpace(m_AmbientGround));
    // Sent without conversion, because UpdateIndirectColor has already converted it for the colour
    // space.
    device->GetSceneConstants().indirectColor = ToVector(m_IndirectColor);
}

// Brings the global state in line with this scene. Neutral reflection values come first, so
// nothing of the scene active before remains in those properties.
void SceneRenderOptions::Apply()
{
    SceneProperties& names = GetSceneProperties();
    if (ShaderGlobalState* state = GetShaderGlobalState())
    {
        ParameterSheet& sheet = state->sheet;
        // No reflection and no light buffer until they are rendered; nothing
        // shadowed.
        sheet.SetTextureFromObject(names.reflectionTexture, GetBuiltinBlackTexture());
        sheet.SetTextureFromObject(names.shadowMaskTexture, GetBuiltinDefaultTexture());
        sheet.SetTextureFromObject(names.lightBufferTexture, GetBuiltinBlackTexture());
        sheet.SetFloat(names.reflectionMip, 0.0f);
        sheet.SetVector(names.reflectionDecode, Vector4(0.0f, 0.0f, 0.0f, 1.0f));
        sheet.SetVector(names.reflectionAxis, Vector4(0.0f, 0.0f, 1.0f, 0.0f));
        sheet.SetVector(names.reflectionBoxMin, Vector4(0.0f, 0.0f, 0.0f, 0.0f));
        sheet.SetVector(names.reflectionBoxMax, Vector4(0.0f, 0.0f, 0.0f, 0.0f));
        sheet.SetVector(names.reflectionPosition, Vector4(0.0f, 0.0f, 0.0f, 0.0f));
    }
    // This replacement is kept in the field, while the fallback for the second texture further
    // down serves just this call and leaves its id alone.
    if (!ObjectRef::Get(m_FirstTexture))
        m_FirstTexture = BuiltinDefaultTexture();
    UpdateAmbientProbe();
    ApplyFog();
    if (ShaderGlobalState* state = GetShaderGlobalState())
    {
        SceneObject* second = m_SecondTexture ? ObjectRef::Get(m_SecondTexture) : nullptr;
        if (!second)
            second = GetBuiltinDefaultTexture();
        state->sheet.SetTextureFromObject(names.glowTexture, second);
    }
    RefreshLights(true, true);
    HandOverEnvironment();
    UpdateIndirectColor();
}

// ---- class ----------------------------------------------------------------------------------------

void SceneRenderOptions::InitClass()
{
    // Data saved under the two former field names is matched to the present ones.
    RegisterFormerFieldName(kSceneRenderOptionsTypeName, kSceneAmbientIntensityFormerField,
                            kSceneAmbientIntensityField);
    RegisterFormerFieldName(kSceneRenderOptionsTypeName, kSceneAmbientColorFormerField, kSceneAmbientColorField);
    // RefreshLights and GetSun walk this list, and HandOverEnvironment asks for the holder created
    // next.
    LightList::Create();
    HiddenObjectHolder::Create();
    CreateActiveLightList();
    // Registered last, when the lists and the holder that Apply works with exist.
    GetEventCallbackLists().lists[kActiveSceneChangedList].Register(&SceneRenderOptions::OnActiveSceneChanged,
                                                                    nullptr);
}

void SceneRenderOptions::PostInitClass()
{
    CreateBuiltinTextures();
}

void SceneRenderOptions::CleanupClass()
{
    // Comes first, so that a scene change cannot run Apply on lists that are already destroyed.
    GetEventCallbackLists().lists[kActiveSceneChangedList].Unregister(&SceneRenderOptions::OnActiveSceneChanged);
    LightList::Destroy();
    HiddenObjectHolder::Destroy();
    DestroyActiveLightList();
    ForgetBuiltinTextures();
}

// Neither argument is used: the current options are asked for at the time of the call, and without
// any nothing is applied.
void SceneRenderOptions::OnActiveSceneChanged(void*, void*)
{
    if (SceneRenderOptions* options = GetSceneRenderOptions())
        options->Apply();
}

void RegisterSceneRenderOptionsClass()
{
    // A repeated call finds the id taken and leaves the first registration in place.
    if (FindTypeById(kSceneRenderOptionsClassId))
        return;
    RegisterClass<SceneRenderOptions>({kSceneRenderOptionsClassId, kSceneRenderOptionsTypeName});
}
