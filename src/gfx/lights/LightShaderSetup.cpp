/*
 * Writes light data into the graphics device's built-in light values and sets matching keyword
 * bits and the light texture in the pass context. One path fills the base pass with a main light
 * plus up to four vertex lights packed by component; another sets a single additional light; a
 * third fills the vertex-lit arrays from a light list or plain settings. The values are edited in
 * place through a reference and then committed, so a commit has to follow the last write. Base and
 * additional passes use world-space poses, while the vertex-lit path transforms by the device's
 * current view matrix, which must therefore be set beforehand. Without a device the setup
 * functions change nothing.
 */
#include "gfx/lights/LightShaderSetup.h"

#include "gfx/device/GraphicsDevice.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/lighting/LightShaderValues.h"
#include "gfx/lighting/TextureSlotBinding.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/lights/LightCulling.h"
#include "gfx/lights/ObjectLightList.h"
#include "math/ScalarOps.h"

#include <algorithm>
#include <cmath>

namespace
{

// The name is built on the first call and reused afterwards, so later binds skip constructing it
// from the string.
const ShaderPropertyName& LightTextureProperty()
{
    static const ShaderPropertyName name("_LightTexture0");
    return name;
}

inline Vector4 Scaled(const Vector4& v, float s)
{
    return Vector4(v.x * s, v.y * s, v.z * s, v.w * s);
}

// Elements 8 to 10 of the pose are its forward axis. Negated, they point back towards the light,
// and w = 0 marks the result as a direction, in contrast to the w = 1 of PositionOf.
inline Vector4 NegatedForward(const LightSettings& settings)
{
    const float* pose = settings.worldPose.m_Data;
    return Vector4(-pose[8], -pose[9], -pose[10], 0.0f);
}

inline Vector4 PositionOf(const LightSettings& settings)
{
    const float* pose = settings.worldPose.m_Data;
    return Vector4(pose[12], pose[13], pose[14], 1.0f);
}

// The texture a light's pass samples: its cookie, or the type's stand-in.
const TextureSlotBinding* ChooseLightTexture(const LightSettings& settings, bool hasCookie, const TextureSlotBinding* cookie,
                                         const TextureSlotBinding* defaultSpotCookie,
                                         const TextureSlotBinding* attenuationTexture)
{
    // A null result means there is nothing to bind: a directional light without a cookie needs no
    // texture, and unknown types have none. The pointer returned is one of the arguments, so the
    // caller keeps ownership.
    switch (settings.type)
    {
    case kLightSpot:
        return hasCookie ? cookie : defaultSpotCookie;
    case kLightDirectional:
        return hasCookie ? cookie : nullptr;
    case kLightPoint:
        return hasCookie ? cookie : attenuationTexture;
    default:
        return nullptr;
    }
}

// With null the sheet is left untouched, so a texture set earlier under this name stays there. The
// argument is handed back so that callers can tell which texture the light uses.
const TextureSlotBinding* BindLightTexture(ShaderGlobalState& passContext, const TextureSlotBinding* texture)
{
    if (texture)
    {
        const TextureBinding binding{texture->textureId, texture->dimension, texture->extra,
                                     Vector4(texture->texelWidth, texture->texelHeight, texture->width,
                                             texture->height),
                                     texture->decode};
        passContext.sheet.SetTextureFromBinding(LightTextureProperty(), &binding);
    }
    return texture;
}

// GetLightValues gives a mutable reference, so the setup code has already changed the block by
// now; passing it back through SetLightValues is what submits the finished state.
void CommitLightValues(GraphicsDevice& device)
{
    device.SetLightValues(device.GetLightValues());
}

} // namespace

// The pointers among the first count vertex lights, and their settings, must not be null, as they
// are read unchecked. The main light may be null.
void SetupForwardBaseLights(const ObjectLightList& list, ShaderGlobalState& passContext,
                            const TextureSlotBinding* defaultSpotCookie, const TextureSlotBinding* attenuationTexture)
{
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    if (!device)
        return;
    BuiltinLightValues& values = device->GetLightValues();

    const int32_t count = std::min(list.perVertexLightCount, kMaxVertexLights);
    const ActiveLight* const* vertexLights = list.GetVertexLights();
    float x[4] = {0.0f, 0.0f, 0.0f, 0.0f}, y[4] = {0.0f, 0.0f, 0.0f, 0.0f}, z[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float attenuation[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int32_t lane = 0; lane < 4; ++lane)
    {
        if (lane >= count)
        {
            // Unused lanes are blacked out even when there are no vertex lights at all, so colours
            // from an earlier object cannot linger.
            values.colors[lane] = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
            continue;
        }
        const LightSettings& settings = *vertexLights[lane]->settings;
        const LightInfo& info = settings.lightInfo;
        // The first lane takes over what the last pixel light gave up; the last lane fades out.
        float fade = 1.0f;
        // With pixelFade 0.3 the first lane gets 0.7, so the two shares add up to one. This case
        // is tested first: a single vertex light that is both first and last then takes 0.7 and
        // ignores vertexFade.
        if (lane == 0 && list.pixelFade != 1.0f)
            fade = 1.0f - list.pixelFade;
        else if (lane == count - 1)
            fade = list.vertexFade;
        values.colors[lane] = Scaled(info.color, fade);
        const Vector4 position = PositionOf(settings);
        x[lane] = position.x;
        y[lane] = position.y;
        z[lane] = position.z;
        const float range = settings.GetRange();
        // The factor falls with the square of the range: range 10 gives the scale divided by 100.
        // A zero range yields 0 instead of a division by zero.
        attenuation[lane] = range > 0.0f ? kAttenuationScale / (range * range) : 0.0f;
    }
    // The lanes are stored by component, all x together, then y, then z. With no lights these
    // vectors keep their old contents, and the cleared keyword and black colours stand for the
    // absence of lights.
    if (count >= 1)
    {
        values.vertexLightX = Vector4(x[0], x[1], x[2], x[3]);
        values.vertexLightY = Vector4(y[0], y[1], y[2], y[3]);
        values.vertexLightZ = Vector4(z[0], z[1], z[2], z[3]);
        values.vertexLightAttenuation = Vector4(attenuation[0], attenuation[1], attenuation[2], attenuation[3]);
        passContext.value |= kLightKeywordVertexLights;
    }
    else
        passContext.value &= ~kLightKeywordVertexLights;

    if (const ActiveLight* main = list.mainLight)
    {
        const LightSettings& settings = *main->settings;
        values.mainLightPosition = NegatedForward(settings);
        ComputeLightTextureMatrix(settings, values.lightTextureMatrix);
        SetLightTypeKeywords(settings, passContext);
        values.mainLightColor = Scaled(settings.lightInfo.color, list.mainLightFactor);
        BindLightTexture(passContext, ChooseLightTexture(settings, main->hasCookie != 0, &main->cookie,
                                                         defaultSpotCookie, attenuationTexture));
    }
    else
    {
        // Only position and colour are zeroed; the texture matrix and the bound texture keep their
        // previous values.
        values.mainLightPosition = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
        values.mainLightColor = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    }
    CommitLightValues(*device);
}

// Leaves position, texture matrix and type keywords as they are, so those must already belong to
// this light. The cookie flag is read from the settings here, and cookieTexture is the texture
// used when it is set.
const TextureSlotBinding* SetupLightColourAndTexture(const ActiveLight& light, float fade, ShaderGlobalState& passContext,
                                                 const TextureSlotBinding* cookieTexture,
                                                 const TextureSlotBinding* defaultSpotCookie,
                                                 const TextureSlotBinding* attenuationTexture)
{
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    if (!device)
        return nullptr;
    const LightSettings& settings = *light.settings;
    device->GetLightValues().mainLightColor = Scaled(settings.lightInfo.color, fade);
    CommitLightValues(*device);
    return BindLightTexture(passContext, ChooseLightTexture(settings, settings.hasCookie != 0, cookieTexture,
                                                            defaultSpotCookie, attenuationTexture));
}

const TextureSlotBinding* SetupAdditionalLight(const ActiveLight& light, float fade, ShaderGlobalState& passContext,
                                           const TextureSlotBinding* cookieTexture,
                                           const TextureSlotBinding* defaultSpotCookie,
                                           const TextureSlotBinding* attenuationTexture)
{
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    if (!device)
        return nullptr;
    const LightSettings& settings = *light.settings;
    BuiltinLightValues& values = device->GetLightValues();
    values.mainLightPosition = settings.type == kLightDirectional ? NegatedForward(settings) : PositionOf(settings);
    ComputeLightTextureMatrix(settings, values.lightTextureMatrix);
    SetLightTypeKeywords(settings, passContext);
    // This call also commits the position and matrix written above, which is why there is no
    // separate commit here.
    return SetupLightColourAndTexture(light, fade, passContext, cookieTexture, defaultSpotCookie, attenuationTexture);
}

void SetupVertexLitLights(int32_t count, const LightInfo* infos, ShaderGlobalState& passContext)
{
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    if (!device)
        return;
    count = std::clamp(count, 0, int32_t(BuiltinLightValues::kLightCount));
    BuiltinLightValues& values = device->GetLightValues();
    const Matrix4x4& view = device->GetViewMatrix();
    bool anySpot = false;
    bool anyLocal = false;
    for (int32_t i = 0; i < count; ++i)
    {
        const LightInfo& info = infos[i];
        values.colors[i] = info.color;
        const Vector3 position(info.position.x, info.position.y, info.position.z);
        if (info.type == kLightDirectional)
        {
            // For a directional light the position field holds a direction, so it is rotated
            // without translation and negated to point towards the light.
            const Vector3 d = view.MultiplyVector3(position);
            values.positions[i] = Vector4(-d.x, -d.y, -d.z, 0.0f);
        }
        else
        {
            const Vector3 p = view.MultiplyPoint3(position);
            values.positions[i] = Vector4(p.x, p.y, p.z, 1.0f);
            anyLocal = true;
        }
        const float rangeSq = info.range * info.range;
        if (info.coneAngle > 0.0f)
        {
            anySpot = true;
            const Vector3 d = view.MultiplyVector3(Vector3(info.spotDirection.x, info.spotDirection.y, info.spotDirection.z));
            values.spotDirections[i] = Vector4(-d.x, -d.y, -d.z, 0.0f);
            const float a = DegreesToRadians(info.coneAngle);
            const float cOuter = std::cos(a * kVertexLitConeOuterFraction);
            const float cInner = std::cos(a * kVertexLitConeInnerFraction);
            const float difference = cInner - cOuter;
            // The second component is the inverse width of the cone's edge in cosines: outer 0.8
            // and inner 0.9 give 1 / 0.1 = 10. Equal cosines fall back to 1 to avoid dividing by
            // zero.
            values.attenuations[i] = Vector4(cOuter, difference != 0.0f ? 1.0f / difference : 1.0f,
                                             info.attenuation, rangeSq);
        }
        else
        {
            values.spotDirections[i] = Vector4(0.0f, 0.0f, 1.0f, 0.0f);
            // An outer cosine of -1 corresponds to a half-angle of 180 degrees, so no direction
            // lies outside the cone.
            values.attenuations[i] = Vector4(-1.0f, 1.0f, info.attenuation, rangeSq);
        }
    }
    for (int32_t i = count; i < BuiltinLightValues::kLightCount; ++i)
    {
        values.colors[i] = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
        values.positions[i] = Vector4(0.0f, 0.0f, 1.0f, 0.0f);
    }
    values.lightCount = Vector4(float(count), 0.0f, 1.0f, 0.0f);
    // The old light keywords are cleared first so that one kind remains. Spot wins over point when
    // both occur, and directional lights alone set neither.
    passContext.value &= ~kLightKeywordMask;
    if (anySpot)
        passContext.value |= kLightKeywordSpot;
    else if (anyLocal)
        passContext.value |= kLightKeywordPoint;
    CommitLightValues(*device);
}

void SetupVertexLitFromList(const ObjectLightList& list, ShaderGlobalState& passContext)
{
    const int32_t count = std::min(list.perVertexLightCount + list.perPixelLightCount, kMaxVertexLitLights);
    LightInfo infos[kMaxVertexLitLights];
    const ActiveLight* const* lights = list.GetLights();
    for (int32_t i = 0; i < count; ++i)
    {
        infos[i] = lights[i]->settings->lightInfo;
        const float fade = lights[i]->fade;
        // The fade is applied to a local copy because the settings are shared with other users of
        // the light. Alpha is set to 1 and does not fade.
        infos[i].color = Vector4(infos[i].color.x * fade, infos[i].color.y * fade, infos[i].color.z * fade, 1.0f);
    }
    SetupVertexLitLights(count, infos, passContext);
}

void SetupVertexLitFromLights(const LightSettings* const* lights, int32_t count, ShaderGlobalState& passContext)
{
    if (GraphicsDevice* device = GetGraphicsDeviceOrMain())
    {
        const Color& ambient = GetSceneAmbientLighting().ambientColor;
        // Not committed here; the commit at the end of SetupVertexLitLights submits it, even when
        // no lights are used.
        device->GetLightValues().ambientColor = Vector4(ambient.r, ambient.g, ambient.b, ambient.a);
    }
    LightInfo infos[kMaxVertexLitLights];
    int32_t used = 0;
    for (int32_t i = 0; i < count && used < kMaxVertexLitLights; ++i)
    {
        // Null entries are skipped without leaving a gap or using up a slot: {A, null, B} fills
        // slots 0 and 1. No fade is applied on this path.
        if (lights[i])
            infos[used++] = lights[i]->lightInfo;
    }
    SetupVertexLitLights(used, infos, passContext);
}
