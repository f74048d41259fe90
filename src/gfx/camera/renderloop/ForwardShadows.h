#pragma once

#include "gfx/camera/renderloop/ForwardPass.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"

#include <cstdint>

class CameraView;
class RenderTexture;
struct ShaderGlobalState;
struct TextureSlotBinding;

// What the shadow cache keeps per target and light: the map, one world-to-shadow
// matrix per cascade, the cascade splits and the light's own matrix.
struct ShadowMapResult
{
    // Identity matrices until the caster drawing fills them.
    ShadowMapResult()
    {
        for (Matrix4x4& m : worldToShadow)
            m.SetIdentity();
        lightMatrix.SetIdentity();
    }

    RenderTexture* shadowMap = nullptr;
    Matrix4x4 worldToShadow[4];
    float splits[4] = {0, 0, 0, 0};
    int32_t splitCount = 0;
    Matrix4x4 lightMatrix;
    Vector4 cascadeSpheres[4] = {};
    Vector4 cascadeRadii{0.0f, 0.0f, 0.0f, 0.0f};
};

// The device's built-in shadow values the forward passes sample with.
constexpr int32_t kShadowMatrixSlot = 13;
constexpr int32_t kLightShadowVector = 33;
constexpr int32_t kShadowFadeVector = 47;
constexpr int32_t kShadowProjectionVector = 48;
constexpr int32_t kShadowTexelOffsetVector0 = 53;
constexpr int32_t kPointShadowVector = 57;
// The shadow map as the passes' sheet names it: built-in texture 0.
constexpr int32_t kShadowMapTextureProperty = int32_t(0xC0000000u | 0u);
// Texel offsets of the four-tap filter, in texels of the map.
constexpr double kShadowTexelOffsetScale = 0.5;

// Pass-context flag bits of single-pass stereo, switched off while the
// screen-space shadows are collected.
constexpr int32_t kPassContextStereoInstancedBit = 1 << 25;
constexpr int32_t kPassContextStereoMultiviewBit = 1 << 27;

// A stereo camera's eye matrices, kept while its shadow casters are drawn with
// the loop's combined culling matrices.
struct SavedStereoMatrices
{
    Matrix4x4 view[2];
    Matrix4x4 projection[2];
};

// While it lives, a stereo camera's eyes hold the loop's combined culling
// matrices, so that shadow casters are drawn once for both eyes; the eyes'
// own matrices come back when it ends. Nothing for mono cameras.
class StereoCasterEyes
{
public:
    explicit StereoCasterEyes(RenderLoop& loop);
    ~StereoCasterEyes();
    StereoCasterEyes(const StereoCasterEyes&) = delete;
    StereoCasterEyes& operator=(const StereoCasterEyes&) = delete;

private:
    RenderLoop& m_Loop;
    SavedStereoMatrices m_Saved;
    bool m_Active = false;
};

// What the forward shadow maps ask of the camera code above: caster drawing,
// the frame's shadow cache, the screen-space collection pass and the camera's
// shadow projection values. Filled at start-up; an empty entry draws nothing
// and answers null, false or the documented default.
struct ForwardShadowMapHooks
{
    // Draws the light's casters into its shadow map; fills the matrices and
    // cascade values of the result and answers the map.
    RenderTexture* (*renderShadowCasters)(void* casterData, ShaderGlobalState& passContext,
                                          ShadowMapResult& result) = nullptr;
    // Keeps the result in the camera's shadow-map cache under the light.
    void (*storeCachedShadowData)(const CameraView* camera, const ShadowMapResult& result,
                                  const ActiveLight& light) = nullptr;
    // Drops one reference of caster data made for a light.
    void (*releaseShadowCasters)(void* casterData) = nullptr;
    // The full-screen pass that turns a cascaded map into a screen-size texture.
    RenderTexture* (*renderScreenSpaceShadows)(CameraView& camera, const ActiveLight& light,
                                               RenderTexture* shadowMap, int32_t shadowKind,
                                               int32_t qualitySetting,
                                               ShaderGlobalState& passContext) = nullptr;
    void (*setCascadeParameters)(const ShadowMapResult& result, const float projection[2], float resolutionX,
                                 float resolutionY, ShaderGlobalState& passContext) = nullptr;
    // Empty: (0, 0, 0, 0) and two zeros.
    void (*shadowProjectionParameters)(const CameraView& camera, Vector4& vector, float& a,
                                       float& b) = nullptr;
    // Empty: (1 - strength, 1, 0, 0) when b is not above 0, the fixed values.
    void (*shadowFadeParameters)(const CameraView& camera, float strength, float a, float b,
                                 Vector4& out) = nullptr;
    // The two feature bytes soft shadows need and the capability byte that forbids them.
    bool (*softShadowFeatures)() = nullptr;
    void (*saveStereoMatrices)(const CameraView& camera, SavedStereoMatrices& out) = nullptr;
    void (*setStereoMatrices)(CameraView& camera, const SavedStereoMatrices& matrices) = nullptr;
    // Gives a temporary render texture back to the pool.
    void (*releaseTemporary)(RenderTexture* texture) = nullptr;
    // The scene's default spot cookie and the built-in point attenuation texture.
    const TextureSlotBinding* (*defaultSpotCookie)() = nullptr;
    const TextureSlotBinding* (*attenuationTexture)() = nullptr;
};
ForwardShadowMapHooks& GetForwardShadowMapHooks();

// The shadow maps of a forward pass: the main light's and every further
// record's that has cached or new shadow data, then the camera's render state
// again when any shadow light exists.
void RenderForwardShadowMaps(ForwardPassData& data, const ActiveLight* mainShadowLight, bool drawShadows,
                             uint32_t cameraFlags, ShaderGlobalState& passContext);
// One light's map: from the cache, or drawn and then cached; a directional
// light on a tier with screen-space shadows samples a collected texture.
void RenderShadowMapForLight(ForwardPassData& data, ShadowLightRecord& record, bool softAllowed,
                             bool drawShadows, ShaderGlobalState& passContext);
RenderTexture* CollectScreenSpaceShadows(ForwardPassData& data, const ShadowMapResult& result,
                                         const ActiveLight& light, bool softAllowed, bool drawShadows,
                                         ShaderGlobalState& passContext);
// The values a pass samples a shadow map with; nothing without a map.
void SetShadowParameters(const ForwardPassData& data, const ActiveLight& light, RenderTexture* shadowMap,
                         const Matrix4x4& worldToShadow, ShaderGlobalState& passContext);
// The shadow keywords into the pass context's flag word.
void SetShadowKeywords(ShaderGlobalState& passContext, int32_t lightType, int32_t shadowKind,
                       int32_t qualitySetting, bool screenSpace, bool softAllowed);
void ClearShadowKeywords(ShaderGlobalState& passContext);
// The current graphics tier's screen-space shadows option (false without
// shader settings or a device): both the forward and the deferred light passes
// read it.
bool TierScreenSpaceShadowsOn();

// The end of a forward pass's shadows: a stereo camera's temporary
// screen-space textures go back to the pool, then the caster data of every
// record is released.
void ReleaseForwardShadows(ForwardPassData& data);
