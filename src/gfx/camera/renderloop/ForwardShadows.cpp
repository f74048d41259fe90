/*
 * Produces the shadow maps of a forward pass and the shader values they are sampled with. For each
 * light that has shadow data, the map comes from the cache or from the caster drawing, and on some
 * tiers a directional light's map is then collected into a screen-size texture. Results pass
 * through the light's record, while the keywords of the light at work live in the flag word of the
 * shared pass context. The projection values must be in the pass data before any light is handled.
 * ReleaseForwardShadows ends the sequence once the maps are no longer sampled.
 */
#include "gfx/camera/renderloop/ForwardShadows.h"

#include "gfx/device/GraphicsDevice.h"
#include "app/quality/QualityLevels.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/view/CameraView.h"
#include "scene/effects/ShaderSettings.h"
#include "gfx/lights/LightCulling.h"
#include "gfx/lights/LightShaderSetup.h"

ForwardShadowMapHooks& GetForwardShadowMapHooks()
{
    static ForwardShadowMapHooks hooks;
    return hooks;
}

namespace
{

RenderTexture* AsTexture(void* texture)
{
    return static_cast<RenderTexture*>(texture);
}

int32_t ShadowKindOf(const ActiveLight& light)
{
    return light.settings ? light.settings->shadows.shadowKind : 0;
}

bool RendersStereo(const RenderLoop& loop)
{
    return loop.camera && loop.camera->rendersStereo != 0;
}

void ApplyCameraRenderState(RenderLoop& loop, ShaderGlobalState& passContext, uint32_t flags)
{
    if (auto apply = GetRenderLoopCameraHooks().applyRenderState; apply && loop.camera)
        apply(*loop.camera, &passContext, flags);
}

bool HasShadowData(const ShadowLightRecord& record)
{
    return record.light && (record.cachedShadowData || record.createdShadowData);
}

} // namespace

StereoCasterEyes::StereoCasterEyes(RenderLoop& loop) : m_Loop(loop)
{
    const ForwardShadowMapHooks& hooks = GetForwardShadowMapHooks();
    // Both hooks are needed: one to keep the eyes' matrices, the other to replace them and put
    // them back.
    m_Active = loop.camera && loop.camera->rendersStereo != 0 && hooks.saveStereoMatrices && hooks.setStereoMatrices;
    if (!m_Active)
        return;
    // The casters of both eyes are drawn once, with the eyes' combined culling matrices.
    hooks.saveStereoMatrices(*loop.camera, m_Saved);
    SavedStereoMatrices culling;
    for (int eye = 0; eye < 2; ++eye)
    {
        // The loop's matrix already combines view and projection, so the view part must be
        // identity.
        culling.view[eye].SetIdentity();
        culling.projection[eye] = loop.cullParameters.eyeViewProjection[eye];
    }
    hooks.setStereoMatrices(*loop.camera, culling);
}

StereoCasterEyes::~StereoCasterEyes()
{
    // The camera is read from the loop again, so it must not change while the object lives.
    if (m_Active)
        GetForwardShadowMapHooks().setStereoMatrices(*m_Loop.camera, m_Saved);
}


// The current graphics tier's screen-space shadows option of the shader settings.
bool TierScreenSpaceShadowsOn()
{
    const GraphicsDevice* device = GetGraphicsDevice();
    const ShaderSettings* settings = GetShaderSettings();
    // -1 stands for no device and fails the range test below, which also guards the tier lookup.
    const int32_t tier = device ? device->GetDeviceTier() : -1;
    if (!settings || tier < 0 || tier >= kGraphicsTierCount)
        return false;
    return settings->GetTierDefaults(tier).cascadedShadows;
}

void SetShadowKeywords(ShaderGlobalState& passContext, int32_t lightType, int32_t shadowKind,
                       int32_t qualitySetting, bool screenSpace, bool softAllowed)
{
    uint32_t word = uint32_t(passContext.value);
    SetShadowKeywords(word, lightType, shadowKind, qualitySetting, screenSpace, softAllowed);
    passContext.value = int32_t(word);
}

void ClearShadowKeywords(ShaderGlobalState& passContext)
{
    // The word carries other flags too, and those outside the mask stay as they are.
    passContext.value = int32_t(uint32_t(passContext.value) & ~kShadowKeywordMask);
}

void RenderForwardShadowMaps(ForwardPassData& data, const ActiveLight* mainShadowLight, bool drawShadows,
                             uint32_t cameraFlags, ShaderGlobalState& passContext)
{
    const ForwardShadowMapHooks& hooks = GetForwardShadowMapHooks();
    GraphicsDevice& device = *GetGraphicsDevice();
    ClearShadowKeywords(passContext);

    bool soft = false;
    if (const QualityLevels* levels = GetQualityLevels(); levels && !levels->GetLevels().empty())
    {
        const QualityLevel& level = levels->GetCurrentLevel();
        const bool features = hooks.softShadowFeatures && hooks.softShadowFeatures();
        soft = SoftShadowsAllowed(features, features, false, level.shadowMode, level.shadowDistance);
    }
    data.flags = soft ? data.flags | kForwardSoftShadows : data.flags & ~kForwardSoftShadows;
    const bool anyShadowLight = mainShadowLight != nullptr || !data.shadowLights.empty();
    // Replaces what the preparation decided, now that the main light may have turned out to be
    // null.
    data.flags = anyShadowLight ? data.flags | kForwardShadowsEnabled : data.flags & ~kForwardShadowsEnabled;

    // Zeros remain if the hook or the camera is missing. The two shadowProjection values are read
    // later by the fade and cascade setup, so they are filled before the first map.
    Vector4 projection(0.0f, 0.0f, 0.0f, 0.0f);
    data.shadowProjection[0] = 0.0f;
    data.shadowProjection[1] = 0.0f;
    if (hooks.shadowProjectionParameters && data.loop->camera)
        hooks.shadowProjectionParameters(*data.loop->camera, projection, data.shadowProjection[0],
                                         data.shadowProjection[1]);
    device.GetBuiltinValues().vectors[kShadowProjectionVector] = projection;

    if (mainShadowLight && HasShadowData(data.mainShadow))
        RenderShadowMapForLight(data, data.mainShadow, soft, drawShadows, passContext);
    for (ShadowLightRecord& record : data.shadowLights)
        if (HasShadowData(record))
            RenderShadowMapForLight(data, record, soft, drawShadows, passContext);

    if (anyShadowLight)
    {
        // The camera's state is set up again for the passes that follow. The keywords are cleared
        // because the screen-space branch of RenderShadowMapForLight leaves its own set.
        ApplyCameraRenderState(*data.loop, passContext, cameraFlags | kCameraStateKeepClear);
        ClearShadowKeywords(passContext);
    }
}

void RenderShadowMapForLight(ForwardPassData& data, ShadowLightRecord& record, bool softAllowed,
                             bool drawShadows, ShaderGlobalState& passContext)
{
    const ForwardShadowMapHooks& hooks = GetForwardShadowMapHooks();
    GraphicsDevice& device = *GetGraphicsDevice();
    RenderLoop& loop = *data.loop;
    const ActiveLight& light = *record.light;
    const bool screenSpace = TierScreenSpaceShadowsOn();
    // The casters are drawn with the plain keywords; the screen-space variant is set further down,
    // once a map exists.
    SetShadowKeywords(passContext, light.type, ShadowKindOf(light), data.qualityShadowSetting, false,
                      softAllowed);
    device.SetViewMatrix(loop.worldToView);

    const bool stereo = RendersStereo(loop);
    const bool cached = record.cachedShadowData != nullptr;
    ShadowMapResult result;
    // A copy, so that replacing the map below does not change the cached result.
    if (cached)
        result = *static_cast<const ShadowMapResult*>(record.cachedShadowData);
    else
    {
        // The inner scope gives the eyes their own matrices back before the collection, which runs
        // with the camera itself.
        StereoCasterEyes eyes(loop);
        if (hooks.renderShadowCasters)
            result.shadowMap = hooks.renderShadowCasters(record.createdShadowData, passContext, result);
    }

    record.texture = result.shadowMap;
    // The first cascade's matrix; it is identity when nothing was drawn.
    record.viewMatrix = result.worldToShadow[0];
    record.screenSpaceTexture = nullptr;
    record.screenSpaceTemporary = 0;

    if (screenSpace && record.texture && light.type == kLightDirectional)
    {
        SetShadowKeywords(passContext, kLightDirectional, ShadowKindOf(light), data.qualityShadowSetting, true,
                          softAllowed);
        record.keywordBits = uint32_t(passContext.value) & kShadowKeywordMask;
        // A mono camera's cached result already holds the collected texture.
        if (stereo || !cached)
        {
            // For a mono camera the collected texture replaces the map in the result and so is
            // what gets cached. For a stereo camera the cascaded map is cached instead, and the
            // collected texture is marked temporary so that ReleaseForwardShadows returns it; it
            // is therefore collected again even on a cache hit.
            RenderTexture* collected =
                CollectScreenSpaceShadows(data, result, light, softAllowed, drawShadows, passContext);
            record.texture = collected;
            if (!stereo)
                result.shadowMap = collected;
            else
            {
                record.screenSpaceTexture = collected;
                record.screenSpaceTemporary = collected ? 1 : 0;
            }
        }
    }
    else
    {
        record.keywordBits = uint32_t(passContext.value) & kShadowKeywordMask;
        ClearShadowKeywords(passContext);
    }

    // A cached result is not stored twice, and a result without a map is not stored at all.
    if (!cached && result.shadowMap && hooks.storeCachedShadowData)
        hooks.storeCachedShadowData(loop.camera, result, light);
}

RenderTexture* CollectScreenSpaceShadows(ForwardPassData& data, const ShadowMapResult& result,
                                         const ActiveLight& light, bool softAllowed, bool drawShadows,
                                         ShaderGlobalState& passContext)
{
    (void)softAllowed;
    (void)drawShadows;
    const ForwardShadowMapHooks& hooks = GetForwardShadowMapHooks();
    GraphicsDevice& device = *GetGraphicsDevice();
    RenderLoop& loop = *data.loop;
    ApplyCameraRenderState(loop, passContext, 0);

    // The collection pass is one full-screen draw per eye, not single-pass stereo.
    const int32_t stereoMode = device.GetStereoMode();
    // Mode 1 maps to the instanced bit, mode 2 to the multiview bit, and any other mode to 0,
    // which skips both the switch-off and the restoring.
    const int32_t stereoBit = stereoMode == 1 ? kPassContextStereoInstancedBit
                                              : (stereoMode == 2 ? kPassContextStereoMultiviewBit : 0);
    const int32_t savedFlags = passContext.value;
    if (stereoBit)
    {
        device.SetStereoMode(0);
        passContext.value &= ~stereoBit;
    }

    SetShadowParameters(data, light, result.shadowMap, result.worldToShadow[0], passContext);
    if (hooks.setCascadeParameters && result.shadowMap)
        hooks.setCascadeParameters(result, data.shadowProjection, float(result.shadowMap->GetWidth()),
                                   float(result.shadowMap->GetHeight()), passContext);
    SetupLightColourAndTexture(light, 1.0f, passContext, light.hasCookie ? &light.cookie : nullptr,
                               hooks.defaultSpotCookie ? hooks.defaultSpotCookie() : nullptr,
                               hooks.attenuationTexture ? hooks.attenuationTexture() : nullptr);
    RenderTexture* collected = nullptr;
    if (hooks.renderScreenSpaceShadows && loop.camera)
        collected = hooks.renderScreenSpaceShadows(*loop.camera, light, result.shadowMap, ShadowKindOf(light),
                                                   data.qualityShadowSetting, passContext);

    if (stereoBit)
    {
        device.SetStereoMode(stereoMode);
        // Only the stereo bit returns to its saved state. If the context had bit 27 set on entry
        // in mode 2, it is set again, while changes made to other bits in between are kept.
        passContext.value = (passContext.value & ~stereoBit) | (savedFlags & stereoBit);
    }
    return collected;
}

void SetShadowParameters(const ForwardPassData& data, const ActiveLight& light, RenderTexture* shadowMap,
                         const Matrix4x4& worldToShadow, ShaderGlobalState& passContext)
{
    // Without a map the built-in values stay untouched, whatever they held before.
    if (!shadowMap)
        return;
    const ForwardShadowMapHooks& hooks = GetForwardShadowMapHooks();
    BuiltinShaderValues& values = GetGraphicsDevice()->GetBuiltinValues();
    values.matrices[kShadowMatrixSlot] = worldToShadow;
    passContext.sheet.SetTexture(ShaderPropertyName(kShadowMapTextureProperty), shadowMap->GetTextureId(),
                                 shadowMap->GetDimension(), 0);

    // A range of 10 gives 0.1 in w; a range of 0 gives 0 instead of a division by zero.
    if (light.type == kLightPoint)
        values.vectors[kPointShadowVector] = Vector4(light.position.x, light.position.y, light.position.z,
                                                     light.range > 0.0f ? 1.0f / light.range : 0.0f);

    const float opacity = light.settings ? light.settings->shadows.shadowOpacity : 1.0f;
    // An opacity of 0.75 gives 0.25 in x. This vector stands if there is no hook or camera to fill
    // it.
    Vector4 fade(1.0f - opacity, 1.0f, 0.0f, 0.0f);
    if (hooks.shadowFadeParameters && data.loop && data.loop->camera)
        hooks.shadowFadeParameters(*data.loop->camera, opacity, data.shadowProjection[0],
                                   data.shadowProjection[1], fade);
    values.vectors[kShadowFadeVector] = fade;
    values.vectors[kLightShadowVector] = fade;

    const int32_t width = shadowMap->GetWidth();
    const int32_t height = shadowMap->GetHeight();
    // Half a texel in map coordinates: a width of 2048 gives 0.5 / 2048, about 0.000244. The four
    // vectors below are the corners of that offset, one sign combination each.
    const float a = width > 0 ? float(kShadowTexelOffsetScale / double(width)) : 0.0f;
    const float b = height > 0 ? float(kShadowTexelOffsetScale / double(height)) : 0.0f;
    values.vectors[kShadowTexelOffsetVector0 + 0] = Vector4(-a, -b, 0.0f, 0.0f);
    values.vectors[kShadowTexelOffsetVector0 + 1] = Vector4(a, -b, 0.0f, 0.0f);
    values.vectors[kShadowTexelOffsetVector0 + 2] = Vector4(-a, b, 0.0f, 0.0f);
    values.vectors[kShadowTexelOffsetVector0 + 3] = Vector4(a, b, 0.0f, 0.0f);
}

void ReleaseForwardShadows(ForwardPassData& data)
{
    const ForwardShadowMapHooks& hooks = GetForwardShadowMapHooks();
    // Clears what it releases, so that a second call finds nothing to give back. Cached shadow
    // data is not touched, as only data created for this pass is handed back through the record.
    auto release = [&](ShadowLightRecord& record)
    {
        if (data.loop && RendersStereo(*data.loop) && record.screenSpaceTemporary &&
            record.screenSpaceTexture && hooks.releaseTemporary)
            hooks.releaseTemporary(AsTexture(record.screenSpaceTexture));
        if (record.screenSpaceTemporary)
        {
            record.screenSpaceTexture = nullptr;
            record.screenSpaceTemporary = 0;
        }
        if (record.createdShadowData && hooks.releaseShadowCasters)
            hooks.releaseShadowCasters(record.createdShadowData);
        record.createdShadowData = nullptr;
    };
    release(data.mainShadow);
    for (ShadowLightRecord& record : data.shadowLights)
        release(record);
}
