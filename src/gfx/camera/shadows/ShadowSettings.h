#pragma once

#include "app/JobQueue.h"
#include "core/containers/RefCounted.h"
#include "core/memory/DynamicArray.h"
#include "gfx/camera/renderloop/ShadowSwitches.h"
#include "gfx/view/DrawNode.h"
#include "math/AABB.h"
#include "math/Frustum.h"
#include "math/Matrix4x4.h"
#include "math/Plane.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

#include <cstdint>

class GraphicsDevice;
class LightSettings;
class Material;
class MaterialState;
class Shader;
struct CameraLightCullData;
struct QualityLevel;
struct ShaderGlobalState;

// Shadow-map jobs, their arrays and the render contexts live here.
constexpr MemoryCategory kShadowMapCategory = MemoryCategory(2);
constexpr int32_t kMaxShadowMapCascades = 4;

// ---- settings ---------------------------------------------------------------------------------------------

// Devices with at least this much video memory get the larger shadow maps.
constexpr float kLargeVideoMemoryMB = 512.0f;
// A directional map's side before the shift: the larger viewport side times this.
constexpr float kDirectionalShadowSizeFactor = 1.9f;
// The near plane of local lights: range times the factor, the fixed value when
// that is above the limit.
constexpr float kShadowNearPlaneFactor = 0.01f;
constexpr float kShadowNearPlaneLimit = 0.1f;
constexpr float kShadowNearPlaneFixed = 0.1f;
// Split values beyond the cascade count grow by this factor each.
constexpr float kCascadeSplitExtension = 1.05f;
// Keeps the cascade scale ratios finite for cascades of no extent.
constexpr float kCascadeRatioEpsilon = 1.0e-4f;
// Caster groups per caster job.
constexpr int32_t kShadowCastersPerJob = 128;

// Render-state pass bits in the first header word of a render state.
constexpr uint32_t kPassKindForward = 0x20;
constexpr uint32_t kPassKindCollect = 0x40;
constexpr uint32_t kPassKindLighting = 0x80;
constexpr uint32_t kPassFlagSoft = 0x100;
constexpr uint32_t kPassFlagDirectional = 0x200;
constexpr uint32_t kPassSingleCascade = 0x400;
constexpr uint32_t kPassModeMask = 0x7e0;
constexpr uint32_t kPassKindMask = 0xe0;

// The render state (the global shader state and its per-context copies) with
// the pass bits the shadow passes set.
struct RenderStateBlock
{
    // 0x100 := a = 2 and d; 0x200 := kind = 1, a non-zero and b = kind; then
    // the kind bits become 0x40 when c is set, else 0x80 for kind 2, else 0x20.
    static void SetPassMode(ShaderGlobalState& block, int32_t kind, int32_t a, int32_t b, bool c, bool d);
    static void ClearPassMode(ShaderGlobalState& block);
    // Bits 30 and 31 of the header word: none for 0, one for +1, both for -1.
    static void SetSignBits(ShaderGlobalState& block, int32_t sign);
};
constexpr uint32_t kRenderStateSignBitA = 1u << 30;
constexpr uint32_t kRenderStateSignBitB = 1u << 31;
// Render-state flag bits the shadow drawing switches.
constexpr uint32_t kRenderStateInstancingBit = 1u << 24;
constexpr uint32_t kRenderStateStereoBit = 1u << 25;

// Soft shadows: both flags, the forbidding capability byte clear, more than
// one cascade and a shadow distance.
bool CheckShadowPathConditions(bool flag1, bool flag2, int32_t count, float distance);
float GetShadowNearPlane(const LightSettings& light);

// Fills fractions[0..n] and distances[0..n] (n = 1, 2 or 4).
void ComputeCascadeSplits(float* fractions, int32_t n, float nearClip, float farClip, float* distances,
                          float twoSplit, const Vector3& fourSplits);
// The square side of a light's shadow map in texels.
int32_t ComputeShadowMapSize(const CameraLightCullData& camera, int32_t lightType, float fx, float fy,
                             int32_t shift, int32_t explicitSize);
int32_t NextPowerOfTwo(int32_t value);
// Caster jobs (and render contexts) for a light with the caster count.
int32_t ComputeShadowCasterJobCount(int32_t lightType, int32_t casterCount, int32_t workers);

// ---- the job ----------------------------------------------------------------------------------------------

// One draw node's share of the caster records.
struct ShadowCasterGroup
{
    const AABB* bounds;
    int32_t nodeIndex;
    uint32_t viewMask;
    int32_t firstRecord;
    int32_t endRecord;
};

// One material slot of a caster node that has a shadow-caster pass.
struct ShadowCasterData
{
    uint32_t subMesh;
    int32_t subShader;
    Shader* shader;
    MaterialState* material;
};

struct ShadowCascadeRecord
{
    uint8_t used;
    Matrix4x4 lightToWorld;
    Matrix4x4 view;
    Matrix4x4 projection;
    Matrix4x4 viewProjection;
    Matrix4x4 sampling;
    Vector3 sphereCentre;
    float sphereRadius;
    float texelSizeX;
    float texelSizeY;
    float nearDistance;
    float farDistance;
    float nearPlane;
    float farPlane;
};

struct ShadowCubeFace
{
    Matrix4x4 view;
    Matrix4x4 projection;
    Matrix4x4 viewProjection;
    Vector3 direction;
};

// What the settings copy of the camera into the job.
struct ShadowCameraData
{
    int32_t projectionMode = 0;
    FrustumPlanes planes{};
    Matrix4x4 projection;
    Matrix4x4 cameraToWorld;
    Matrix4x4 shadowProjection;
    Matrix4x4 clipToWorld;
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
    // The camera's world position and its projection's own near and far, for
    // the cascades' caster planes.
    Vector3 position;
    float projectionNear = 0.0f;
    float projectionFar = 0.0f;
    // The distance the far frustum plane was placed at (the camera's shadow
    // distance, never beyond its far clip).
    float planesFarDistance = 0.0f;
    float fieldOfView = 60.0f;
    uint8_t orthographic = 0;
    float shadowDistance = 0.0f;
    float nearOffset = 0.0f;
    float splitFractions[6] = {};
    float splitDistances[6] = {};
};

// The shadow map of one light for one camera: its casters, its projection
// and its size. Made by the preparation, finished by the set-up job and read
// by the shadow-map rendering; the last release destroys it.
class ShadowMapJob : public RefCounted
{
public:
    explicit ShadowMapJob(LightSettings& light);
    ~ShadowMapJob() override;

    static ShadowMapJob* Create(LightSettings& light);
    // Drops one reference; the last one frees the job.
    void ReleaseJob() { Release(kShadowMapCategory); }

    LightSettings* light;
    AABB casterBounds;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t shadowInColour = 0;
    int32_t format = 0;
    Vector3 casterMin;
    Vector3 casterMax;
    DynamicArray<ShadowCasterGroup> casterGroups{kShadowMapCategory};
    DynamicArray<ShadowCasterData> casterRecords{kShadowMapCategory};
    DrawNodeQueue casterNodes;
    Matrix4x4 samplingMatrices[kMaxShadowMapCascades];
    ShadowCameraData camera;
    ShadowCascadeRecord cascades[kMaxShadowMapCascades];
    ShadowCubeFace faces[6];
    int32_t cascadeCount = 1;
    int32_t gridColumns = 1;
    int32_t gridRows = 1;
    int32_t cascadeWidth = 0;
    int32_t cascadeHeight = 0;
    JobGroup setupJob;
    uint8_t deviceConvention = 0;
    // Copies of the light and the settings the job was configured with.
    Vector3 lightPosition;
    Vector3 lightForward;
    Matrix4x4 lightMatrix;
    Matrix4x4 worldToLight;
    float lightRange = 0.0f;
    float spotCotangent = 1.0f;
    int32_t shadowType = 0;
    float bias = 0.0f;
    float normalBias = 0.0f;
    int32_t lightType = 0;
    int32_t resolutionShift = 0;
    int32_t explicitSize = 0;
    uint8_t cascadesAllowed = 0;
    uint8_t featureA = 0;
    uint8_t featureB = 0;
    int32_t shadowMode = 0;
    float shadowDistance = 0.0f;
    float shadowAuxDistance = 0.0f;
    Vector4 cascadeSpheres[kMaxShadowMapCascades];
    // Set by the tests and the replacement-shader renders; null draws with the materials' shaders.
    Shader* overrideShader = nullptr;

    // Resolution, projection mode, cascades and the quality copies.
    void ConfigureFromSettings(const CameraLightCullData& camera, const QualityLevel& level, bool cascadesAllowed);
    // The same with the current quality level and graphics tier.
    void ConfigureFromSettings(const CameraLightCullData& camera);
};

// ---- device constants -------------------------------------------------------------------------------------

// Built-in value slots of the shadow constants.
constexpr int32_t kShadowLightPositionVector = 16;
constexpr int32_t kShadowSplitSphereVector0 = 42;
constexpr int32_t kShadowSplitRadiiVector = 46;
constexpr int32_t kShadowBiasVector = 48;
constexpr int32_t kShadowLightVector = 57;
constexpr int32_t kShadowCascadeMatrix0 = 13;
// Names of the split distances and the cascade scale ratios in the render state's sheet.
inline constexpr const char* kShadowSplitsNearName = "_LightSplitsNear";
inline constexpr const char* kShadowSplitsFarName = "_LightSplitsFar";
inline constexpr const char* kShadowCascadeScaleName = "_ShadowCascadeScale";

void UploadShadowLightToDevice(const ShadowMapJob& job, GraphicsDevice& device);
// splitData: the near distances of the cascades in x..w of [0], the far ones in [1].
void UploadShadowCascadesToDevice(const Matrix4x4* cascadeMatrices, int32_t cascadeCount,
                                  const Vector4* splitSpheres, const Vector4* splitData,
                                  ShaderGlobalState& renderState, GraphicsDevice& device);

// ---- preparation ------------------------------------------------------------------------------------------

// Constants of the projection set-up.
constexpr float kPointShadowFieldOfView = 90.0f;
constexpr float kPointShadowRangeFactor = 1.01f;
constexpr float kSpotShadowNearFactor = 0.01f;
constexpr float kSpotShadowNearLimit = 0.1f;
constexpr float kSpotShadowNearFixed = 0.1f;
constexpr float kShadowSamplingHalfScale = 0.5f;
constexpr float kCascadeFitEpsilon = 1.0e-6f;
constexpr float kCascadeCoveredThreshold = 1.0e-4f;
constexpr float kCascadeEyeDistanceFactor = 1.0f;
constexpr float kCascadeNearFactor = -0.1f;
constexpr float kCascadeFarFactor = 2.2f;
constexpr float kCascadeNearOffsetFactor = 1.0f;
constexpr float kCascadeTexelBorder = 2.0f;
constexpr float kCascadeDepthMargin = 0.1f;
constexpr float kEmptyCascadeNear = -1.0f;
constexpr float kEmptyCascadeFar = 1.0f;

// True when the box's minimum is the infinity vector or its maximum its negation.
bool IsEmptyCasterBox(const Vector3& boxMin, const Vector3& boxMax);
// The caster records, groups and box from the job's caster node queue.
void CollectShadowCasters(ShadowMapJob& job);
// The set-up job's body: casters, then (when there are any) the views.
void SetupShadowProjection(ShadowMapJob& job);
// The view and projection data by light type: cube faces, fitted cascades or the spot view.
void ComputeShadowViews(ShadowMapJob& job);
bool FitShadowCascade(ShadowMapJob& job, int32_t cascade, int32_t width, int32_t height, const Vector3& boxMin,
                      const Vector3& boxMax, ShadowCascadeRecord& record);
// The bias matrix (texture space from clip space) times m.
Matrix4x4 ShadowSamplingMatrix(const Matrix4x4& m);

// ---- caster sorting and drawing ---------------------------------------------------------------------------

// The depth scale of the sort key's lowest 16 bits.
constexpr float kShadowSortDepthScale = 65535.0f;
// The device's depth-bias factor of the directional maps.
constexpr float kShadowDepthBiasFactor = 1.0f;

struct ShadowCasterSortEntry
{
    uint64_t key;
    uint64_t indices;

    uint32_t RecordIndex() const { return uint32_t(indices >> 32); }
    uint32_t GroupIndex() const { return uint32_t(indices); }
};

uint64_t MakeShadowCasterSortKey(const DrawNode& node, const ShadowCasterData& record, const Matrix4x4& viewProjection,
                                 const AABB& bounds, uint32_t materialSortId);
// One entry per record of every group drawn in the view, sorted by key; the count.
int32_t BuildShadowCasterSortKeys(const Matrix4x4& viewProjection, int32_t viewIndex,
                                  const ShadowCasterGroup* groups, int32_t groupCount,
                                  const ShadowCasterData* records, const DrawNode* nodes,
                                  ShadowCasterSortEntry* out);
// The entries sorted in place by key (ascending).
void SortShadowCasterEntries(ShadowCasterSortEntry* entries, int32_t count);
// Draws one view's casters on the current thread's device.
void DrawShadowCasters(int32_t viewIndex, const Matrix4x4& viewProjection, ShaderGlobalState& renderState,
                       const ShadowCasterGroup* groups, int32_t groupCount, const ShadowCasterData* records,
                       const DrawNode* nodes, bool batching);
