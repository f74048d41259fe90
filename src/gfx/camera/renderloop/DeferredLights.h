#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/camera/renderloop/RenderLoopUtilities.h"
#include "math/Matrix4x4.h"
#include "math/Rect.h"
#include "math/Vector4.h"

#include <cstdint>

class CameraView;
class GraphicsDevice;
class ParameterSheet;
class LightSettings;
class Material;
class RenderLoop;
class RenderTexture;
class SceneObject;
struct ActiveLight;
struct RenderSurface;
struct ShaderGlobalState;

// ---- our names and constants of the light passes, once ------------------------------------------------

// The built-in meshes the light shapes and the reflection boxes are drawn with.
inline constexpr const char* kLightMeshLargeSphereName = "Internal-LightSphere.mesh";
inline constexpr const char* kLightMeshSmallSphereName = "Icosphere.mesh";
inline constexpr const char* kLightMeshConeName = "Cone.mesh";
inline constexpr const char* kReflectionBoxMeshName = "Cube.mesh";
constexpr int32_t kMeshClassId = 43;
// The built-in shader the light volumes' stencil marks are drawn with (its
// pass 0 only places the vertices: the mark pass writes no colour).
inline constexpr const char* kLightStencilShaderName = "Internal-StencilWrite.shader";
// The built-in light shaders of the two paths (taken when the project's
// shader settings name none) and the LDR lighting resolve's shader.
inline constexpr const char* kDeferredLightShaderName = "Internal-DeferredShading.shader";
inline constexpr const char* kPrePassLightShaderName = "Internal-PrePassLighting.shader";
inline constexpr const char* kLightingResolveShaderName = "Internal-LightingResolve.shader";
// The camera's depth-normals replacement shader of the built-in resources.
inline constexpr const char* kDepthNormalsBuiltinName = "Internal-DepthNormals.shader";
// Set to 1 on the pass context while a light draws with a shadow map bound, 0 otherwise.
inline constexpr const char* kLightHasShadowsProperty = "_LightShadows";

// Properties of the pass context's sheet and of the light material.
inline constexpr const char* kLightAsQuadProperty = "_LightAsQuad";
inline constexpr const char* kLightPositionRangeProperty = "_LightPos";
inline constexpr const char* kLightDirectionProperty = "_LightDir";
inline constexpr const char* kLightColorProperty = "_LightColor";
inline constexpr const char* kLightCookieProperty = "_LightTexture0";
inline constexpr const char* kLightAttenuationProperty = "_LightTextureB0";
inline constexpr const char* kLightShadowMapProperty = "_ShadowMapTexture";
// The light material's two blend floats (the composite's names).
inline constexpr const char* kLightSourceBlendProperty = "_SrcBlend";
inline constexpr const char* kLightDestinationBlendProperty = "_DstBlend";
// The four inputs of the pre-pass light material: the normals buffer twice,
// then the depth and normals surfaces when the device samples surfaces.
inline constexpr const char* kLightInputProperties[4] = {"_CameraNormalsTexture", "_CameraGBufferTexture2",
                                                         "_CameraDepthSurface", "_CameraNormalsSurface"};

// Binds the texture a render surface draws into, at the surface's size.
void BindSurfaceTexture(ParameterSheet& sheet, const char* name, const RenderSurface* surface);

// The built-in shader kinds of the two light materials.
constexpr int32_t kBuiltinShaderDeferredLight = 0;
constexpr int32_t kBuiltinShaderPrePassLight = 2;

// Device built-in vectors and matrices the light passes write.
constexpr int32_t kDeviceVectorLightShadow = 33;
constexpr int32_t kDeviceVectorAmbient = 36;
constexpr int32_t kDeviceVectorShadowProjection = 46;
constexpr int32_t kDeviceVectorShadowFade = 47;
constexpr int32_t kDeviceVectorPointShadow = 48;
constexpr int32_t kDeviceVectorShadowOffset0 = 53;
constexpr int32_t kDeviceMatrixShadow = 13;
constexpr int32_t kDeviceMatrixLight = 17;

// The light quad sits just beyond the near plane.
constexpr float kLightNearDepthFactor = 1.001f;
// A point light whose first scissor rectangle is taller than this fraction of
// the viewport is drawn with the finer sphere.
constexpr float kLightSphereScissorThreshold = 0.25f;
// The spot light's texture matrix maps its cone onto [0, 1]: scale s, translation t.
constexpr float kSpotMatrixScale = 0.5f;
constexpr float kSpotMatrixTranslation = 0.5f;
// The shadow filter's texel offsets are this many texels.
constexpr double kShadowTexelOffset = 0.5;

// Camera events around the lights.
constexpr int32_t kCameraEventBeforeLights = 6;
constexpr int32_t kCameraEventAfterLights = 7;

// ---- what the light passes ask of the camera ------------------------------------------------------------

// A shadow map made or found for one light.
struct LightShadowResult
{
    RenderTexture* shadowMap = nullptr;
    Matrix4x4 worldToShadow[4];
};

// The camera and shadow code sit above the render loop and fill this table at
// start-up; an empty entry is a step skipped (a query answers false, null or 0).
// The entries they cannot fill yet are listed where the camera installs them.
struct DeferredCameraHooks
{
    // Camera::Clear: keepTarget true clears the bound target by the camera's clear flags.
    void (*clearCamera)(CameraView& camera, bool keepTarget) = nullptr;
    int32_t (*clearMode)(const CameraView& camera) = nullptr;
    bool (*clearsStencil)(const CameraView& camera) = nullptr;
    // Draws the casters of shadow data into a new shadow map; false without one.
    bool (*renderShadowCasters)(void* shadowData, ShaderGlobalState& passContext, LightShadowResult& out) = nullptr;
    // The cached result of a light as a result record; false when it has none.
    bool (*readCachedShadow)(void* cached, LightShadowResult& out) = nullptr;
    void (*storeCachedShadow)(const void* target, const ActiveLight& light, const LightShadowResult& result) = nullptr;
    void (*setCascadeParameters)(const LightShadowResult& result, ShaderGlobalState& passContext) = nullptr;
    // The full-screen collection of a directional light's shadows.
    RenderTexture* (*renderScreenSpaceShadows)(CameraView& camera, const LightSettings& light,
                                               RenderTexture* shadowMap, int32_t shadowKind, int32_t qualitySetting,
                                               ShaderGlobalState& passContext) = nullptr;
    // The graphics tier's screen-space-shadows option.
    bool (*screenSpaceShadows)() = nullptr;
    SceneObject* (*defaultSpotCookie)() = nullptr;
    SceneObject* (*attenuationTexture)() = nullptr;
    SceneObject* (*resolveCookie)(const LightSettings& light) = nullptr;
    // Draws the mesh with the prepared pass (binding) at the matrix.
    void (*drawMeshWithPass)(const uint32_t* pass, SceneObject* mesh, const Matrix4x4& matrix, int32_t subset) = nullptr;
    // Camera::ViewportToWorldPoint; empty: the viewport point itself at -depth.
    Vector3 (*viewportToWorldPoint)(const CameraView& camera, const Vector3& point) = nullptr;
    // ComputeShadowFadeParameters(camera, opacity, the two projection floats).
    Vector4 (*shadowFadeParameters)(const CameraView& camera, float opacity) = nullptr;
    // The four-float shadow projection value of the camera.
    Vector4 (*shadowProjection)(const CameraView& camera) = nullptr;
    // The quality level's shadows setting (0 none, 1 hard, 2 hard and soft)
    // and its shadow setting for the keywords.
    int32_t (*qualityShadows)() = nullptr;
    int32_t (*qualityShadowSetting)() = nullptr;
    // The built-in default light-buffer texture (HDR and LDR defaults differ).
    SceneObject* (*defaultLightBuffer)(bool highDynamicRange) = nullptr;
    // The camera's opaque sort mode (0 automatic, 1 coarse front to back, 2
    // off) and the capability byte that makes the automatic mode skip it.
    int32_t (*opaqueSortMode)(const CameraView& camera) = nullptr;
    bool (*deviceSortsCoarsely)() = nullptr;
    // The camera's view-projection matrix of the previous frame.
    Matrix4x4 (*previousViewProjection)(const CameraView& camera) = nullptr;
};
// The coarse front-to-back grouping of opaque sorts for the camera.
bool CoarseFrontToBack(const CameraView& camera);
DeferredCameraHooks& GetDeferredCameraHooks();

// ---- the light of one pass ---------------------------------------------------------------------------------

// One frame light of a light pass and its shadow data: created for it, or
// found in the shadow cache (either may be null).
struct LightPassEntry
{
    const ActiveLight* light = nullptr;
    void* createdShadowData = nullptr;
    void* cachedShadowData = nullptr;
};

// The lights of one light pass; the main light is held apart and drawn last.
struct LightPassList
{
    DynamicArray<LightPassEntry> entries{MemoryCategory(1)};
    LightPassEntry main;
    bool hasMain = false;
};

// Stencil mode of a light: 2 for area lights; else 0 when it has no baked
// light id, 1 for bake mode 1, otherwise 2.
int32_t LightStencilMode(const LightSettings& light);

// The light passes of a stencil mode and each one's reference offset.
struct LightPassPlan
{
    int32_t count;
    int32_t offsets[2];
};
LightPassPlan PlanLightPasses(int32_t stencilMode);

// Bit c for every light-layer channel c whose layer is not in the mask.
uint8_t ExcludedChannelBits(uint32_t affectedLayers, const LightChannelMap& channels);

// The stencil of light pass i: equal test on both faces, read mask (192 for
// mode 1, else 128) | channelMask, reference offset + 128; with the volume mark
// also bit 0x10 read and cleared where the light draws.
StencilStateDescription LightPassStencil(int32_t stencilMode, uint8_t channelMask, bool markVolume, int32_t offset,
                                         int32_t& reference);
// Culling and depth test of a light shape: spot and point lights that reach
// only the near plane draw their back faces with the greater test (1, 5);
// otherwise (2, 4).
void LightShapeCulling(const ActiveLight& light, int32_t& cullMode, uint8_t& depthFunction);
// The screen-quad lights: directional ones and those reaching both planes.
bool LightUsesScreenQuad(const ActiveLight& light);
// Small unbaked spot and point lights mark their volume in stencil first.
bool LightMarksVolume(const ActiveLight& light, int32_t stencilMode);
// The light texture matrix: spot T x P x Sc x W, directional the cookie scale
// x W, point W; false for area lights (the slot stays as it is).
bool ComputeDeferredLightMatrix(const LightSettings& light, Matrix4x4& out);

// ---- drawing ----------------------------------------------------------------------------------------------

// The state the light passes sent last, so that equal states go once.
struct LightPassStateCache
{
    bool valid = false;
    StencilStateDescription stencil{};
    int32_t reference = 0;
    RasterStateDescription raster{};
    DepthStateDescription depth{};
    bool rasterValid = false;
    bool depthValid = false;
    void Forget() { valid = rasterValid = depthValid = false; }
};
void SendStencilState(GraphicsDevice& device, LightPassStateCache& cache, const StencilStateDescription& stencil,
                      int32_t reference);
void SendRasterState(GraphicsDevice& device, LightPassStateCache& cache, int32_t cullMode);
void SendDepthState(GraphicsDevice& device, LightPassStateCache& cache, uint8_t function);

// A quad over rect (viewport fractions) at depth before the camera; eye 2 is
// mono, 0 and 1 a stereo eye.
void DrawScreenQuad(GraphicsDevice& device, const CameraView& camera, const uint32_t* pass, const Rect& rect,
                    float depth, int32_t eye);
void DrawFullScreenQuad(GraphicsDevice& device, const CameraView& camera, const uint32_t* pass, const Rect& rect,
                        float depth);
// The light's shape: a sphere, the cone or screen quads over its scissor rectangles.
void DrawLightShape(GraphicsDevice& device, const CameraView& camera, const ActiveLight& light,
                    const Vector3& position, const Matrix4x4& pose, bool useScreenQuad, const uint32_t* pass);
// Resolves the three light meshes by name on first use, and makes the stencil
// marks' material (SetLightStencilMaterial) from the built-in stencil shader
// when there is none; true when the three meshes resolve.
bool LoadLightMeshes();
// The cached meshes: 0 large sphere, 1 small sphere, 2 cone, 3 reflection box.
SceneObject* GetLightMesh(int32_t which);
// Forgets the cached meshes and the materials of the light, stencil-mark,
// reflection, depth-normals and motion-vector passes (at shutdown, and
// between tests).
void ForgetLightPassResources();

// What one light pass reads beside its lights.
struct LightPassInputs
{
    RenderLoop* loop = nullptr;
    // The camera target and its depth.
    RenderTexture* target = nullptr;
    RenderSurface* depthSurface = nullptr;
    Vector4 fadeValues;
    const LightChannelMap* channels = nullptr;
    bool hasReceivers = false;
    ShaderGlobalState* passContext = nullptr;
};

// The variant a light is drawn in: into the pre-pass light buffer, or onto
// the target of deferred shading.
struct LightDrawState
{
    bool prePass = true;
    Material* material = nullptr;
    // The pre-pass light buffer, made by the first light drawn.
    RenderTexture* lightBuffer = nullptr;
    LightPassStateCache states;
    const DeviceStencilState* stencilOff = nullptr;
};

// One light: its shader values, its shadow, the volume mark and its passes.
void DrawLight(const LightPassInputs& inputs, LightDrawState& state, const LightPassEntry& entry);

// The pre-pass light pass: every light into the light buffer, which always
// exists afterwards (16 x 16 and cleared when no light drew) in camera slot 8.
RenderTexture* RenderLights(const LightPassInputs& inputs, const LightPassList& lights, RenderTexture* normalsBuffer);
// The deferred-shading light pass onto the bound target.
void RenderDeferredLights(const LightPassInputs& inputs, const LightPassList& lights,
                          RenderTexture* const gbuffers[4], RenderTexture* reflections);

// The light materials (cached): pre-pass kind 2, deferred kind 0; null
// without the built-in shader.
Material* GetLightMaterial(bool prePass);
