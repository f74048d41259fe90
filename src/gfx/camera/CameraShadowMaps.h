#pragma once

#include "core/containers/RefCounted.h"
#include "core/memory/DynamicArray.h"
#include "gfx/camera/shadows/ShadowSettings.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/lights/LightCulling.h"

#include <cstdint>

class Camera;
class CameraView;
class GraphicsDevice;
class RenderTexture;
class Shader;
struct CameraRenderScope;
struct CommandListArray;
struct ShadowCasterRecord;

// Event lists the shadow preparation invokes: the casters of a light, then
// per renderer kind (36 + kind) the kind's caster renderables.
constexpr int kShadowCastersEvent = 35;
constexpr int kShadowCasterKindEventBase = 36;
constexpr int32_t kShadowCasterKindCount = 10;

// Render-texture format numbers of the shadow maps.
constexpr int32_t kShadowFormatNone = 23;
constexpr int32_t kShadowFormatColor = 0;
constexpr int32_t kShadowFormatDepth = 1;
constexpr int32_t kShadowFormatNative = 3;
inline constexpr int32_t kPointShadowColorFormats[3] = {14, 12, 15};
// The built-in shader that collects screen-space shadows, and its tag.
constexpr int32_t kBuiltinShaderShadowCollector = 3;
inline constexpr const char* kShadowCollectorTag = "ShadowProjection";
inline constexpr const char* kShadowCollectorBlendedPerspective = "CascadeBlendPerspective";
inline constexpr const char* kShadowCollectorBlendedOrthographic = "CascadeBlendOrthographic";
inline constexpr const char* kShadowCollectorPlain = "Plain";
inline constexpr const char* kShadowCollectorMissingMessage =
    "The shadow collector shader is missing: directional shadows are not collected into a screen texture";
inline constexpr const char* kShadowMapTextureName = "ShadowMap";
inline constexpr const char* kScreenShadowTextureName = "ScreenShadowMap";
// The light events around the caster drawing and around the screen-space passes.
constexpr int32_t kLightEventBeforeShadows = 0;
constexpr int32_t kLightEventAfterShadows = 1;
constexpr int32_t kLightEventBeforeScreenShadows = 2;
constexpr int32_t kLightEventAfterScreenShadows = 3;
// The frustum-ray quad: the side-by-side eye offset and width, the v bias and the ortho far plane.
constexpr float kRayQuadEyeWidth = 0.5f;
constexpr float kRayQuadVBias = 0.0f;
constexpr float kRayQuadOrthoFar = 100.0f;
constexpr float kRayUnprojectEpsilon = 1.0e-6f;

// Null when nothing casts: empty bounds, no caster record, a point light
// without cube targets or formats, or no caster node.
ShadowMapJob* PrepareShadowMap(CameraRenderScope& scope, const VisibleLightRecord& light, const AABB& casterBounds,
                               CameraView* camera);
void InvokeShadowCasterCallbacks(const ShadowCasterRecord& record, const LightSettings& light, CameraView* camera);

// One share of a light's casters that one device job records.
class ShadowRenderContext : public RefCounted
{
public:
    ShadowRenderContext() = default;
    ~ShadowRenderContext() override = default;

    static ShadowRenderContext* Create();
    void ReleaseContext() { Release(kShadowMapCategory); }

    RenderTexture* texture = nullptr;
    ShaderGlobalState renderState;
    uint8_t started = 0;
    DynamicArray<ShadowCasterGroup> casterGroups{kShadowMapCategory};
    uint8_t batching = 1;
    int32_t firstFace = 0;
    int32_t lastFace = 5;
    const ShadowMapJob* job = nullptr;
};

// The contexts a map is recorded in: one unless parallel recording is on.
int32_t ComputeShadowContextCount(const ShadowMapJob& job, const ShaderGlobalState& renderState, int32_t workers);
void SplitShadowCasterWork(ShadowRenderContext** contexts, int32_t count, const ShadowMapJob& job,
                           const ShaderGlobalState& renderState, RenderTexture* texture);
void RenderShadowMapContext(ShadowRenderContext& context, const ShadowMapJob& job);
// The map, or null when no texture could be had.
RenderTexture* RenderShadowMap(ShadowMapJob& job, ShaderGlobalState& renderState);

// The collector's sub-shader by the cascade-blending table; -1 for none.
int32_t SelectShadowCollectorSubShader(const Shader& shader, bool blending, bool orthographic);
// Resolves a directional map into a screen-sized texture; null without the
// collector shader (the map then goes back to the pool).
RenderTexture* CollectScreenSpaceShadows(Camera& camera, LightSettings& light, RenderTexture* shadowMap,
                                         int32_t shadowType, int32_t modeValue, ShaderGlobalState& renderState);
// The full-screen quad with the camera-space rays through its corners as normals.
void DrawFrustumRayQuad(GraphicsDevice& device, const Camera& camera, ShaderGlobalState& renderState);
// The four camera-space rays (z = far) of one eye, corners (0,0), (1,0), (1,1), (0,1).
void ComputeFrustumRays(const Camera& camera, int32_t eyes, int32_t eye, Vector3 rays[4]);

// Fills the forward path's shadow hooks with the above.
void InstallShadowMapHooks();
void UninstallShadowMapHooks();
