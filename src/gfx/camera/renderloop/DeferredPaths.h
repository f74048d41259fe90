#pragma once

#include "core/memory/DynamicArray.h"
#include "app/JobQueue.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/lighting/LightProbeSampling.h"
#include "gfx/camera/renderloop/DeferredLights.h"
#include "gfx/camera/renderloop/DepthTextureNames.h"
#include "gfx/camera/renderloop/ObjectDrawState.h"
#include "gfx/camera/renderloop/RenderItem.h"
#include "gfx/camera/renderloop/RenderLoopUtilities.h"
#include "gfx/shaders/ParameterSheet.h"
#include "math/AABB.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"

#include <cstdint>

class CameraView;
class RenderLoop;
class RenderTexture;
class Shader;
struct ActiveLightTable;
struct DrawNode;
struct RenderLoopCullResults;
struct RenderSurface;
struct ShaderGlobalState;

// ---- our names and constants of the deferred paths, once -------------------------------------------------

// The pass-mode indices (positions among the pass-mode names) of the passes
// the deferred paths draw, and the pass groups their sub-shaders come from.
constexpr int32_t kPassModePrePassBase = 3;
constexpr int32_t kPassModePrePassFinal = 4;
constexpr int32_t kPassModeDeferred = 5;
constexpr int32_t kPassModeShadowCaster = 6;
constexpr int32_t kPassModeMotionVectors = 11;
constexpr int32_t kPassGroupPrePass = 1;
constexpr int32_t kPassGroupDeferred = 2;
constexpr int32_t kPassGroupMotionVectors = 4;

// Stencil bits the geometry passes write.
constexpr int32_t kStencilDrawn = 128;
constexpr int32_t kStencilNotLightmapped = 64;
constexpr int32_t kStencilOutsideShadows = 32;
constexpr uint8_t kGeometryStencilWriteMask = 0xEF;

// Names of the textures and properties.
inline constexpr const char* kNormalsBufferName = "PrePassNormalsBuffer";
inline constexpr const char* kResolvedDepthName = "ResolvedDepth";
inline constexpr const char* kGBufferNames[4] = {"GBuffer0", "GBuffer1", "GBuffer2", "GBuffer3"};
inline constexpr const char* kGBufferProperties[4] = {"_CameraGBufferTexture0", "_CameraGBufferTexture1",
                                                      "_CameraGBufferTexture2", "_CameraGBufferTexture3"};
// The depth surface and the target's colour, sampled directly where the device can.
inline constexpr const char* kDeferredSurfaceProperties[2] = {"_CameraDepthSurface", "_CameraTargetSurface"};
inline constexpr const char* kDepthNormalsProperties[2] = {"_CameraDepthNormalsTexture", "_LastCameraDepthNormals"};
inline constexpr const char* kDepthNormalsShaderName = "Hidden/Internal-DepthNormalsTexture";
inline constexpr const char* kLightPassFinishedProperty = "_LightPassFinished";
// Receiver bounds grow by this much before their casters are found.
constexpr float kDeferredReceiverEpsilon = 0.01f;

// The device types that copy depth from the bound target, and the one that
// draws a separate resolved depth.
constexpr int32_t kDeviceTypeResolvedDepth = 8;

// ---- what the paths ask of the camera --------------------------------------------------------------------

// One reflection probe of the frame as the deferred reflections draw it.
struct DeferredReflectionProbe
{
    BoxVolume volume;
    // The world box: centre and extents.
    Vector3 centre;
    Vector3 extents;
    float blendDistance;
    SceneObject* cube;
    Vector4 decode;
    // The world position of the probe's entity.
    Vector3 position;
    bool boxProjection;
};

struct DeferredPathHooks
{
    // The frame's reflection probes.
    int32_t (*reflectionProbes)(const DeferredReflectionProbe*& probes) = nullptr;
    // The scene's default reflection; false when the scene has none.
    bool (*defaultReflection)(SceneObject*& cube, Vector4& decode) = nullptr;
    // The scene's ambient colour (sRGB).
    Color (*ambientColor)() = nullptr;
    // The three graphics-tier options that let device type 1 copy depth.
    bool (*tierCopiesDepth)() = nullptr;
    // The camera asks for depth of the transparent pass's objects too.
    int32_t (*deviceType)() = nullptr;
    // The built-in depth-normals shader by name (GraphicsOptions::FindShader).
    Shader* (*findShader)(const char* name) = nullptr;
    // Blits source into the bound target with pass 0 of the material.
    void (*blitWithMaterial)(RenderTexture* source, RenderTexture* target, Material& material) = nullptr;
    // The depth pass of items: casters only (1) or every item (0).
    void (*drawDepthPass)(RenderLoop& loop, const DynamicArray<RenderItem>& items, int32_t casters,
                          ShaderGlobalState& passContext) = nullptr;
    // The capability byte that asks for a depth bias on the leftover depth.
    bool (*leftoverDepthBias)() = nullptr;
    // The capability byte that binds the depth and target surfaces as textures.
    bool (*sampleSurfaces)() = nullptr;
    // Capability: geometry buffers 2 and 3 take format 8.
    bool (*wideGBuffers)() = nullptr;
    // Worker contexts the geometry and motion jobs may spread over.
    int32_t (*workerCount)() = nullptr;
};
DeferredPathHooks& GetDeferredPathHooks();

// ---- shared steps of both paths ---------------------------------------------------------------------------

// What CompareDeferredItems reads beside the two items.
struct DeferredSortContext
{
    const DrawNode* nodes;
    bool coarseFrontToBack;
    // The last step (equal distance: the node tie-breaker) takes part.
    bool tieBreak = true;
};
bool CompareDeferredItems(const DeferredSortContext& context, const RenderItem& a, const RenderItem& b);
void SortDeferredItems(RenderItem* items, uint32_t count, const DeferredSortContext& context);

// True unless the item lies beyond the shadow distance with all of its extent.
bool InShadowRange(const RenderItem& item, const DrawNode& node, const Matrix4x4& worldToView, float shadowDistance);
// The geometry passes' stencil reference of a node.
int32_t GeometryStencilReference(const DrawNode& node, bool inShadowRange, const LightChannelMap& channels,
                                 int32_t layer);
// Enabled, read mask 0xFF, write mask 0xEF, always, replace on pass, both faces.
StencilStateDescription GeometryStencilState();
// The light-layer channels of the frame's lights: the first four layers
// some light excludes.
void ComputeLightChannels(const ActiveLightTable* lights, LightChannelMap& channels);
bool NodeIsLightmapped(const DrawNode& node);
bool NodeIsProbeLit(const DrawNode& node);
bool NodeReceivesShadows(const DrawNode& node);
// The item's sub-shader of the pass group: its own, else the shader's choice.
int32_t ItemSubShader(const RenderItem& item, int32_t group);
// The device stereo stencil bits of the eye being drawn.
int32_t StereoStencilBits();
// The node's layer as the channels see it.
int32_t NodeLayer(const DrawNode& node);

// Records for the light pass of every frame light that is not the main light
// (directional and first-pass entries with a scissor), and the main light apart.
void PrepareLightShadowData(LightPassList& list, const ActiveLightTable& lights, const RenderLoopCullResults& cullResults,
                            const CameraView* target, const AABB& bounds);
void ReleaseLightShadowData(LightPassList& list);

// The camera-size depth copy of the bound target (device types 2, 11, 14, 17,
// 18, 21, and 1 when the tier allows it), in slot 5.
void MakeDepthTextureFromTarget(RenderLoop& loop, int32_t depthFormat, RenderTexture*& depthTexture,
                                RenderSurface*& depthSurface, bool& depthIsResolved);
// The leftovers that receive shadows drawn into the depth buffer with their
// caster passes (all leftovers when allItems).
void RenderLeftoverDepth(RenderLoop& loop, DynamicArray<RenderItem>& leftovers, RenderSurface* colourSurface,
                         RenderSurface* depthSurface, bool allItems);
// The depth-normals texture from the normals buffer, in slot 4.
RenderTexture* MakeDepthNormalsTexture(RenderLoop& loop, RenderTexture* normalsBuffer);

// A headset draws its eye textures over the part of the target the camera
// covers: the geometry passes tell it before they draw.
void HandViewportToHeadset(const CameraView& camera);

// The camera target's depth surface (the back buffer's without a target).
RenderSurface* TargetDepthSurface(RenderTexture* target);
RenderSurface* TargetColorSurface(RenderTexture* target);

// ---- the light pre-pass path -----------------------------------------------------------------------------

RenderTexture* RenderPrePassBase(RenderLoop& loop, DynamicArray<RenderItem>& items, DynamicArray<RenderItem>& leftovers,
                                 const LightChannelMap& channels, float shadowDistance, BoxMinMax& receiverBounds,
                                 bool& hasReceivers);
void RenderPrePassFinal(RenderLoop& loop, DynamicArray<RenderItem>& items, RenderTexture* lightBuffer, bool isHDR);
RenderTexture* RenderResolvedDepth(RenderLoop& loop, DynamicArray<RenderItem>& items);

// ---- the deferred shading path -----------------------------------------------------------------------------

// Item classification bits of the geometry pass.
constexpr uint8_t kDeferredInShadowRange = 1;
constexpr uint8_t kDeferredForwardOnly = 2;

// Classifies the sorted items: in range (bit 0), leftovers (no deferred
// sub-shader; lightmapped or probe-lit under a shadowed directional main
// light, then bit 1 too). Grows the receiver bounds.
void ClassifyDeferredItems(RenderLoop& loop, const DynamicArray<RenderItem>& items, bool mainLightShadowed,
                           float shadowDistance, DynamicArray<uint8_t>& classes, DynamicArray<RenderItem>& leftovers,
                           BoxMinMax& receiverBounds, bool& hasReceivers);
// What the deferred shading path's jobs share for one frame. Reference-counted
// data of the device (category 2): the device drops the last reference once
// its geometry jobs no longer read it. Holds one reference on the loop.
class DeferredShadingData : public DeviceSharedData
{
public:
    explicit DeferredShadingData(RenderLoop& renderLoop);
    ~DeferredShadingData() override;
    void Release();

    RenderLoop* loop = nullptr;
    // The opaque items, sorted in place by the sort job, and their order.
    DynamicArray<RenderItem> items{MemoryCategory(2)};
    DynamicArray<uint32_t> order{MemoryCategory(2)};
    BoxMinMax receiverBounds = BoxMinMax::Empty();
    uint8_t hasReceivers = 0;
    // The caller's leftovers, filled by the classification job.
    DynamicArray<RenderItem>* leftovers = nullptr;
    DynamicArray<uint8_t> classes{MemoryCategory(2)};
    LightingSnapshot snapshot;
    LightChannelMap channels{};
    uint32_t flags = 0;
    bool coarseFrontToBack = false;
    float shadowDistance = 0.0f;
};
// Bits of DeferredShadingData::flags.
constexpr uint32_t kDeferredReflectionsAvailable = 1;
constexpr uint32_t kDeferredCombinedDraws = 2;

// What the classification reads beside the shading data: the frame's pass
// context with the light pass not yet finished, the item count and whether
// the main light is a shadowed directional one.
class DeferredPrepData : public DeviceSharedData
{
public:
    void Release();

    ShaderGlobalState passContext;
    uint32_t itemCount = 0;
    uint8_t mainLightShadowed = 0;
};

// The sort of the shading data's items (without the last tie-break) and their
// classification, run as jobs when the job queue runs; classify waits for sort.
void SortDeferredShadingItems(DeferredShadingData& data);
void ClassifyDeferredShadingItems(DeferredShadingData& data, const DeferredPrepData& prep);

// The receiver bounds widened by the epsilon (an empty box for none).
AABB WidenedReceiverBounds(const BoxMinMax& bounds);
// The shadow-fade, shadow-projection and ambient vectors of a deferred frame;
// answers the fade values.
Vector4 ApplyDeferredFrameValues(RenderLoop& loop);

// The geometry jobs' share of the items.
struct GBufferJobRange
{
    uint32_t first;
    uint32_t end;
};
// perJob = max(n / jobs + 1, 128): one range per job, at least one.
void SplitGBufferJobs(uint32_t itemCount, uint32_t jobCount, DynamicArray<GBufferJobRange>& ranges);

// What the geometry jobs share.
struct GBufferJobData
{
    RenderLoop* loop;
    const RenderItem* items;
    uint32_t itemCount;
    const uint8_t* classes;
    const LightChannelMap* channels;
    ShaderGlobalState* passContext;
    // Combined draws allowed (the forward rule without the after-deferred term).
    bool combinedDraws = false;
    // Deferred reflections are drawn: every object takes the scene's default probes.
    bool deferredReflections = false;
    // The probe lighting the objects' ambient is sampled from (null: none).
    const LightingSnapshot* snapshot = nullptr;
};
// Runs body once per range on the device's worker contexts (in order on the
// caller's device without them), each job with its own copy of the pass
// context, which leaves the shared pass caches alone.
using RangeJobBody = void (*)(const void* data, const GBufferJobRange& range, GraphicsDevice& device,
                              ShaderGlobalState& passContext);
void RunRangeJobs(const DynamicArray<GBufferJobRange>& ranges, RangeJobBody body, const void* data,
                  const ShaderGlobalState& passContext, JobGroup dependency = JobGroup());

// Draws the range's items into the geometry buffers on the job's device.
void RunGBufferJob(const GBufferJobData& data, const GBufferJobRange& range, GraphicsDevice& device,
                   ShaderGlobalState& passContext);
// The geometry pass over all items in jobCount jobs on the device's contexts.
void RenderGBufferJobs(const GBufferJobData& data, uint32_t jobCount, JobGroup dependency = JobGroup());

// The reflections of the frame's probes into the reflections buffer (slot 14);
// null, with an error, when it cannot be acquired.
RenderTexture* RenderDeferredReflections(RenderLoop& loop, RenderTexture* target);

// How a probe box meets the view: drawn as a screen quad (reaches both the
// near and the far plane), marked in stencil first (reaches neither), or
// drawn with its back faces and the greater test (reaches the near plane only).
struct ProbeDrawPlan
{
    bool screenQuad;
    bool markVolume;
    bool backFaces;
};
ProbeDrawPlan PlanProbeDraw(const DeferredReflectionProbe& probe, const Matrix4x4& worldToView, float nearDepth,
                            float farDistance);
// The probe's stencil: equal to 0x80 on bit 7 (with the volume mark: 0x90,
// clearing the mark where it draws).
StencilStateDescription ProbeStencil(bool markVolume, int32_t& reference);

// The reflection material (built-in kind 1), its blend floats and our constants.
inline constexpr const char* kProbeAsQuadProperty = "_ProbeAsQuad";
inline constexpr const char* kProbeCubeProperty = "_SpecCube0";
inline constexpr const char* kProbeDecodeProperty = "_SpecCube0_HDR";
inline constexpr const char* kProbeBoxMinProperty = "_SpecCube0_BoxMin";
inline constexpr const char* kProbeBoxMaxProperty = "_SpecCube0_BoxMax";
inline constexpr const char* kProbePositionProperty = "_SpecCube0_ProbePosition";
inline constexpr const char* kProbeBlendProperty = "_SpecCube0_Blend";
constexpr float kReflectionNearFactor = 1.001f;
constexpr float kReflectionFarFactor = 0.999f;
// The box mesh spans -0.5..0.5: twice the half size, a little larger.
constexpr float kProbeBoxScale = 2.0f * 1.01f;
constexpr float kProbeBlendThreshold = 1e-4f;
constexpr float kProbeMinimumBlend = 1e-4f;
// Probes blend onto what the default reflection wrote (source, destination factors).
constexpr float kProbeSourceBlend = 5.0f;
constexpr float kProbeDestinationBlend = 10.0f;
Material* GetReflectionMaterial();
// The cached materials of the paths are forgotten (with the light materials,
// by ForgetLightPassResources).
void ForgetReflectionMaterial();
void ForgetDepthNormalsMaterial();

// Source line of the error about a missing deferred light shader, and of the
// reflections buffer that cannot be acquired.
constexpr int kDeferredLightShaderMissingLine = 1;
constexpr int kReflectionsBufferMissingLine = 2;
// The missing light shader is logged once per process; this lets it be logged again.
void ForgetDeferredLightShaderWarning();

// ---- motion vectors ------------------------------------------------------------------------------------------

// The built-in shader kind of the motion vectors, and our names.
constexpr int32_t kBuiltinShaderMotionVectors = 5;
inline constexpr const char* kMotionTextureProperty = "_CameraMotionVectorsTexture";
inline constexpr const char* kMotionPreviousVPProperty = "_PreviousVP";
inline constexpr const char* kMotionCurrentVPProperty = "_NonJitteredVP";
inline constexpr const char* kMotionPreviousWorldProperty = "_PreviousM";
inline constexpr const char* kMotionOwnPositionsProperty = "_HasLastPositionData";
inline constexpr const char* kMotionForcedProperty = "_ForceNoMotion";
inline constexpr const char* kMotionDepthBiasProperty = "_MotionVectorDepthBias";
constexpr float kMotionDepthBiasValue = -0.002f;
// Matrices within this of each other count as unmoved.
constexpr float kMotionMatrixEpsilon = 1e-5f;
constexpr uint32_t kMotionModeMask = 0xC00;
constexpr uint32_t kMotionModeForced = 0x800;
constexpr uint32_t kNodeOwnPreviousPositions = 0x200;
constexpr uint32_t kDepthTextureModeMotionVectors = 4;
constexpr int32_t kMotionTextureFormat = 13;

struct MotionVectorRecord
{
    uint32_t itemIndex;
    bool ownPass;
};
// The records of a loop's opaque items, sorted.
void CollectMotionRecords(RenderLoop& loop, DynamicArray<MotionVectorRecord>& records);
// The cached motion material (null: made again from built-in kind 5 on next use).
void SetMotionVectorMaterial(Material* material);
// Motion vectors can be drawn: built-in kind 5 is a shader the device runs and
// the device renders into the motion texture's format.
bool IsMotionVectorSupported();
// Which items get a record: moved (or forced, or an own motion pass, or own
// previous positions) and a non-zero mode.
bool NeedsMotionRecord(const DrawNode& node, bool hasOwnMotionPass);
bool CompareMotionRecords(const DeferredSortContext& context, const RenderItem* items, const MotionVectorRecord& a,
                          const MotionVectorRecord& b);
// Within the epsilon, element by element.
bool MatricesEqualWithin(const Matrix4x4& a, const Matrix4x4& b, float epsilon);
