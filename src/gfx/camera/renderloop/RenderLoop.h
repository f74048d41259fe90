#pragma once

#include "core/containers/RefCounted.h"
#include "core/memory/DynamicArray.h"
#include "gfx/camera/renderloop/ForwardPass.h"
#include "gfx/camera/renderloop/RenderItem.h"
#include "math/Matrix4x4.h"
#include "math/Rect.h"
#include "math/Vector3.h"
#include "gfx/lights/LightCulling.h"

#include <cstdint>

class CameraView;
class RenderLoop;
class RenderTexture;
class Shader;
struct DrawNode;
struct DrawNodeQueue;
struct ShaderGlobalState;

// Render loops, their item lists and the draw jobs that hold them.
constexpr MemoryCategory kRenderLoopCategory = MemoryCategory(2);
// The leftovers of the light pre-pass are temporaries.
constexpr MemoryCategory kRenderLoopTemporaryCategory = MemoryCategory(1);

// How the camera draws its opaque geometry.
constexpr int32_t kRenderPathVertexLit = 0;
constexpr int32_t kRenderPathForward = 1;
constexpr int32_t kRenderPathLightPrePass = 2;
constexpr int32_t kRenderPathDeferredShading = 3;

// The render textures the passes of one camera render produce, by slot.
constexpr int32_t kCameraTextureSlotCount = 16;
constexpr int32_t kCameraTextureCurrentTarget = 1;
constexpr int32_t kCameraTextureDepthNormals = 4;
constexpr int32_t kCameraTextureDepth = 5;
constexpr int32_t kCameraTextureResolvedDepth = 6;
constexpr int32_t kCameraTextureNormalsSpecular = 7;
constexpr int32_t kCameraTextureLightBuffer = 8;
constexpr int32_t kCameraTextureFirstGBuffer = 10;
constexpr int32_t kCameraTextureReflections = 14;
constexpr int32_t kCameraTextureMotionVectors = 15;

// Node flag bits that together hide a node from the camera's lists.
constexpr uint32_t kDrawNodeHiddenBits = 0x40 | 0x80;

// Camera events around the forward passes.
constexpr int32_t kCameraEventBeforeForwardOpaque = 10;
constexpr int32_t kCameraEventAfterForwardOpaque = 11;
constexpr int32_t kCameraEventBeforeForwardAlpha = 16;
constexpr int32_t kCameraEventAfterForwardAlpha = 17;
// Camera events of the image-effect points.
constexpr int32_t kCameraEventBeforeOpaqueEffects = 12;
constexpr int32_t kCameraEventAfterOpaqueEffects = 13;
constexpr int32_t kCameraEventBeforeFinalEffects = 18;
constexpr int32_t kCameraEventAfterFinalEffects = 19;

// Bits of the camera's depth-texture mode.
constexpr uint32_t kDepthTextureModeDepth = 1;
constexpr uint32_t kDepthTextureModeDepthNormals = 2;
// The built-in shader kind that draws depth and normals.
constexpr int32_t kBuiltinShaderDepthNormals = 4;
// Flags of the camera's render-state re-apply after a depth-texture draw.
constexpr uint32_t kCameraStateKeepClear = 0x4;
constexpr uint32_t kCameraStateDepthTexture = 0x24;
// The tag the depth-normals shader picks its sub-shaders by.
inline constexpr const char* kDepthNormalsReplacementTag = "RenderType";

// The render-texture pool's eye modes while a stereo target is drawn.
constexpr int32_t kPoolEyeModeSideBySide = 2;
constexpr int32_t kPoolEyeModeNone = 0;

// A replacement shader and the tag its sub-shaders are picked by; {null, -1}: none.
struct ReplacementShaderRecord
{
    Shader* shader = nullptr;
    int32_t tag = -1;
};

// The shadow cascades the camera's cull chose.
struct ShadowCascadeData
{
    int32_t cascadeCount = 1;
    float splitDistances[5] = {0, 0, 0, 0, 0};
    float splitFractions[4] = {0, 0, 0, 0};
};

// What a camera's cull hands its render loop.
struct RenderLoopCullResults
{
    // Already resolved: paths the device or the camera cannot take became forward.
    int32_t renderPath = kRenderPathForward;
    const CameraCullInputs* cullInputs = nullptr;
    const ShadowCascadeData* cascades = nullptr;
    ReplacementShaderRecord replacement;
    ActiveLightTable* lights = nullptr;
    // The lights that may light each node (the queue's light assignment).
    NodeLightCandidates lightCandidates;
    // The camera's render scope, for the shadow preparation above; null none.
    void* renderScope = nullptr;
};

// The camera's share of one render: its loop, the textures the passes made and
// its image-effect lists. Owned by the camera.
struct CameraRenderContext
{
    RenderLoop* loop = nullptr;
    RenderTexture* textures[kCameraTextureSlotCount] = {};
    // The camera's image-effect chain; the render loop hands it to the hooks.
    void* imageEffects = nullptr;
    // The opaque-point and end-point lists are both empty.
    bool (*imageEffectsEmpty)(const CameraRenderContext& context, bool opaqueOnly) = nullptr;

    static void SetTexture(CameraRenderContext& context, int32_t slot, RenderTexture* texture);
    // Slot 1 answers the render texture bound as colour target now.
    static RenderTexture* GetTexture(const CameraRenderContext& context, int32_t slot);
    // Gives every non-null slot back to the render-texture pool and clears it.
    static void ReleaseTextures(CameraRenderContext& context);
};

// What the render loop asks of the camera component, which sits above it. The
// camera fills the table at start-up; an empty entry is a step skipped (a
// query answers false or 0).
struct RenderLoopCameraHooks
{
    bool (*isOrthographic)(const CameraView& camera) = nullptr;
    int32_t (*transparencySortMode)(const CameraView& camera) = nullptr;
    // Whether the camera keeps its main projection for the transparent pass.
    bool (*keepsMainProjection)(const CameraView& camera) = nullptr;
    Matrix4x4 (*alternateProjection)(const CameraView& camera) = nullptr;
    // The view matrix from the camera's view parameters.
    Matrix4x4 (*viewMatrix)(const CameraView& camera) = nullptr;
    void (*drawSky)(CameraView& camera) = nullptr;
    // Clears the camera's part of its target by its clear mode.
    void (*clear)(CameraView& camera, bool colourOnly) = nullptr;
    void (*applyRenderState)(CameraView& camera, ShaderGlobalState* state, uint32_t flags) = nullptr;
    void (*runCommandBuffers)(CameraView& camera, int32_t event) = nullptr;
    bool (*usesImageEffects)(const CameraView& camera) = nullptr;
    bool (*needsIntermediateTarget)(const CameraView& camera, bool usesEffects) = nullptr;
    // The chain's source texture of the point (end point: by usesEffects).
    RenderTexture* (*imageEffectSource)(CameraRenderContext& context, bool opaqueOnly, bool usesEffects) = nullptr;
    void (*runImageEffects)(CameraRenderContext& context, RenderTexture* target, bool usesEffects, bool opaqueOnly,
                            bool intermediate, bool highDynamicRange) = nullptr;
    RenderTexture* (*currentTarget)(const CameraView& camera) = nullptr;
    void (*setCurrentTarget)(CameraView& camera, RenderTexture* target) = nullptr;
    // The render texture bound as colour target now.
    RenderTexture* (*boundColorTarget)() = nullptr;
    // The bound target is drawn into without a clear.
    void (*applyTargetState)() = nullptr;
    // Copies a region of the bound target into the texture.
    void (*copyFromTarget)(RenderTexture& texture, const RectInt& region) = nullptr;
    void (*setFlipped)(RenderTexture& texture, bool flipped) = nullptr;
    // The scene's ambient and fog values onto the device.
    void (*applySceneOptions)() = nullptr;
    // The scene render options' fog flag.
    bool (*getFogEnabled)() = nullptr;
    void (*setFogEnabled)(bool enabled) = nullptr;
    // Binds a depth texture as target: alone, or its colour with the camera target's depth.
    void (*bindDepthTarget)(CameraView& camera, RenderTexture& texture, bool alone) = nullptr;
    bool (*supportsDepthTextures)() = nullptr;
    Shader* (*builtinShader)(int32_t kind) = nullptr;
    void (*drawDepthPass)(RenderLoop& loop, const DynamicArray<RenderItem>& items,
                          const ReplacementShaderRecord& replacement, ShaderGlobalState* state) = nullptr;
    void (*drawWithReplacementShader)(RenderLoop& loop, const DynamicArray<RenderItem>& items, Shader* shader,
                                      const char* tag, ShaderGlobalState* state) = nullptr;
    // Gives back the grab textures the frame took.
    void (*releaseGrabTextures)() = nullptr;
    // The render-texture pool's eye mode.
    int32_t (*getPoolEyeMode)() = nullptr;
    void (*setPoolEyeMode)(int32_t mode) = nullptr;
    ShaderGlobalState* (*frameRenderState)() = nullptr;
};
RenderLoopCameraHooks& GetRenderLoopCameraHooks();

// The opaque paths. The forward path is the render loop's own; the two
// deferred paths are filled in by their own code and draw nothing until then.
void RenderForward(RenderLoop& loop, DynamicArray<RenderItem>& items, const RenderLoopCullResults& cullResults,
                   bool opaque, bool afterDeferred, bool drawShadows, uint32_t flags);
void RenderLightPrePass(RenderLoop& loop, DynamicArray<RenderItem>& items, DynamicArray<RenderItem>& leftovers,
                        const RenderLoopCullResults& cullResults, RenderTexture*& depthTexture,
                        RenderTexture*& depthNormalsTexture, bool& depthIsResolved);
void RenderDeferredShading(RenderLoop& loop, DynamicArray<RenderItem>& items, DynamicArray<RenderItem>& leftovers,
                           const RenderLoopCullResults& cullResults, RenderTexture*& depthTexture,
                           RenderTexture*& depthNormalsTexture, bool& depthIsResolved);
void RenderMotionVectors(RenderLoop& loop);

// The opaque path entry points, replaceable so that the paths' own code (and
// tests) can stand in; null entries call the functions above.
struct RenderLoopPathHooks
{
    decltype(&RenderForward) forward = nullptr;
    decltype(&RenderLightPrePass) lightPrePass = nullptr;
    decltype(&RenderDeferredShading) deferredShading = nullptr;
    decltype(&RenderMotionVectors) motionVectors = nullptr;
};
RenderLoopPathHooks& GetRenderLoopPathHooks();

// One camera's render: the culled nodes split into an opaque and a transparent
// list, drawn through the camera's opaque path, the sky, the image effects and
// the transparent pass. Reference-counted: the camera holds the first
// reference, each forward draw job one more.
class RenderLoop : public RefCounted
{
public:
    // A new loop stored as the context's; one reference taken on the queue's owner.
    static RenderLoop* Create(CameraView& camera, DrawNodeQueue& queue, RefCounted* queueOwner,
                              CameraRenderContext& context);
    // The camera's end of the render: the texture slots go back to the pool,
    // the frame's grab textures are given back and the camera's reference drops.
    static void ReleaseForCamera(CameraRenderContext& context);
    // Drops one reference; the last frees the loop.
    static void ReleaseReference(RenderLoop* loop);

    static void Execute(CameraRenderContext& context, const RenderLoopCullResults& cullResults,
                        RenderTexture* target, bool suppressNodeCallbacks);
    static void RunImageEffects(CameraRenderContext& context, RenderTexture* target, bool opaqueOnly);
    static void SetCameraMatrices(CameraView& camera, bool useMainProjection);

    void BeginCamera(bool suppressCallbacks, bool hasReplacement);
    void BuildRenderLists(const ReplacementShaderRecord& replacement);
    void RenderDeferredLeftovers(DynamicArray<RenderItem>& leftovers, int32_t renderPath,
                                 const RenderLoopCullResults& cullResults, bool depthIsResolved,
                                 RenderTexture* depthTexture, RenderTexture* depthNormalsTexture);
    void RenderDepthTextures(RenderTexture* depthTexture, RenderTexture* depthNormalsTexture,
                             const DynamicArray<RenderItem>& items, bool depthIsResolved, bool skipDepth,
                             bool keepClear, ShaderGlobalState* state);

    ~RenderLoop() override;

    CameraView* camera = nullptr;
    CameraCullInputs cullParameters;
    ShadowCascadeData shadowCascadeData;
    RenderTexture* target = nullptr;
    Matrix4x4 worldToView;
    Rect viewportPixels;
    Vector3 cameraPosition;
    uint8_t sortByViewDepth = 0;
    uint8_t suppressNodeCallbacks = 0;
    uint8_t hasReplacementShader = 0;
    DrawNodeQueue* queue = nullptr;
    RefCounted* queueOwner = nullptr;
    DrawNode* nodes = nullptr;
    uint32_t nodeCount = 0;
    uint32_t extraNodeCount = 0;
    DynamicArray<RenderItem> opaqueItems{kRenderLoopCategory};
    DynamicArray<RenderItem> transparentItems{kRenderLoopCategory};
    const ReplacementShaderRecord noReplacement{};
    CameraRenderContext* context = nullptr;

    // Made only through Create.
    RenderLoop() = default;
};

// The sub-shader of the replacement shader whose tag value matches what the
// slot's material state (else its shader) gives the tag; 0 for a negative tag,
// -1 when none matches.
class MaterialState;
int32_t FindReplacementSubShader(const ReplacementShaderRecord& replacement, const MaterialState* state);
