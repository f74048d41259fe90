#pragma once

#include "app/JobQueue.h"
#include "core/containers/RefCounted.h"
#include "core/memory/DynamicArray.h"
#include "gfx/camera/culling/CullingParameters.h"
#include "gfx/camera/shadows/ShadowCullingVolumes.h"
#include "gfx/view/DrawNode.h"
#include "gfx/lights/LightCulling.h"
#include "gfx/lights/PerObjectLightLists.h"
#include "gfx/lighting/LightProbeSampling.h"
#include "math/HiddenObjectHolder.h"

#include <cstdint>

class RenderableBase;
class Shader;
struct CameraRenderScope;

// Everything a camera's cull allocates for one frame lives here.
constexpr MemoryCategory kCameraScopeCategory = MemoryCategory(2);
constexpr int32_t kRendererTypeListCount = 10;

// A pointer to 32-bit indices, how many are used and how many fit.
struct IndexArray
{
    int32_t* indices = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    IndexList AsList() const { return IndexList{indices, count}; }
};

// n entries (alignment 16, category 2), none used; freed with FreeTempIndexArray.
void AllocateTempIndexArray(IndexArray& array, int32_t n);
void FreeTempIndexArray(IndexArray& array);

// One shadowed light of a camera: its caster indices per renderer list and the
// light's own copy of the culling set-up.
struct alignas(16) ShadowCasterRecord
{
    int32_t lightIndex = -1;
    IndexArray casters[kRendererListCount];
    JobGroup fence;
    // The culling module's shadow query; 0 none.
    uint32_t moduleHandle = 0;
    uint8_t flags = 0;
    int32_t counters[2] = {0, 0};
    // The camera's culling parameters with the light's caster planes, and the
    // camera's renderer lists.
    CullingParameters culling;
    RendererListDescriptor lists[kRendererListCount];
    CasterCullingPlanes casterPlanes;
    // The direction towards a directional light.
    Vector3 towardsLight;
};
using ShadowCasterArray = DynamicArray<ShadowCasterRecord, 16>;

void InitShadowCasterRecord(ShadowCasterRecord& record);
// Five caster arrays sized from counts, none used.
void AllocateShadowIndexArrays(const int32_t counts[kRendererListCount], ShadowCasterRecord& record);
// Room for at least n records; storage the array does not own is copied into an owned block.
bool ReserveShadowCasterArray(ShadowCasterArray& array, uint32_t n);

// The draw data built from a scope on first demand: shared by reference with
// the draw jobs, so it may outlive the scope. The last release deletes it.
class PreparedRenderData : public RefCounted
{
public:
    explicit PreparedRenderData(MemoryCategory category);
    ~PreparedRenderData() override;

    DrawNodeQueue nodes;
    DrawNodeQueue secondNodes;
    VisibleLightArray lights;
    JobGroup preparationFence;
    // The lights of each node of the main queue, built in jobs when the data is
    // made: wait for lightLists.jobGroup before reading them.
    PerObjectLightLists lightLists;
    // The environment items and default environment of the hidden-object
    // holder, and the scene's ambient lighting with its probe data, as they
    // stood when the data was made: the draws read these, not the live ones.
    HiddenObjectSnapshot environment{kCameraScopeCategory};
    LightingSnapshot lightData;
    MemoryCategory category;
};
// Lowers the reference; the last one destroys and frees (category 2).
void ReleasePreparedRenderData(PreparedRenderData* data);

// What the draw preparation of the scope needs from the code above: filling
// the main queue from the visible indices. An empty slot does nothing.
struct PreparedRenderDataHooks
{
    void (*fillDrawNodes)(CameraRenderScope& scope, PreparedRenderData& data) = nullptr;
};
PreparedRenderDataHooks& GetPreparedRenderDataHooks();

// What one camera's cull produces for one frame and its rendering reads. The
// pass code opens one scope per camera (one per eye for stereo) on its stack,
// culling fills it, rendering reads it, and End waits for its jobs and frees
// all of it.
struct CameraRenderScope
{
    CameraRenderScope() = default;
    ~CameraRenderScope();
    CameraRenderScope(const CameraRenderScope&) = delete;
    CameraRenderScope& operator=(const CameraRenderScope&) = delete;

    static void Begin(CameraRenderScope& scope);
    static void End(CameraRenderScope& scope);
    // The cull fences and every shadow record's fence.
    static void WaitForJobs(CameraRenderScope& scope);
    // Made on first demand: the main queue filled, the visible lights copied and
    // the per-object light lists scheduled (for the scope's render path).
    static PreparedRenderData* GetPreparedRenderData(CameraRenderScope& scope);

    JobGroup cullFence;
    JobGroup sceneCullFence;
    // Array 0: the main list (or the occlusion query's result); 1..4 the other lists.
    IndexArray visible[kRendererListCount];
    uint8_t occlusion = 0;
    uint32_t occlusionQuery = 0;
    JobGroup collectionFence;
    DynamicArray<RenderableBase*> messageList{kCameraScopeCategory};
    DynamicArray<RenderableBase*> typeLists[kRendererTypeListCount] = {
        DynamicArray<RenderableBase*>{kCameraScopeCategory}, DynamicArray<RenderableBase*>{kCameraScopeCategory},
        DynamicArray<RenderableBase*>{kCameraScopeCategory}, DynamicArray<RenderableBase*>{kCameraScopeCategory},
        DynamicArray<RenderableBase*>{kCameraScopeCategory}, DynamicArray<RenderableBase*>{kCameraScopeCategory},
        DynamicArray<RenderableBase*>{kCameraScopeCategory}, DynamicArray<RenderableBase*>{kCameraScopeCategory},
        DynamicArray<RenderableBase*>{kCameraScopeCategory}, DynamicArray<RenderableBase*>{kCameraScopeCategory}};
    VisibleLightArray visibleLights;
    ShadowCasterArray shadowRecords{kCameraScopeCategory};
    CullingParameters culling;
    // The camera's level-of-detail levels per manager id, and the terrain
    // module's renderables of the camera.
    DynamicArray<CameraLodLevels> lodLevels{kCameraScopeCategory};
    // The scope's own copies of the levels' masks and fades: a manager's
    // arrays may move when a group registers later in the frame.
    DynamicArray<uint8_t> lodMasks{kCameraScopeCategory};
    DynamicArray<float> lodFades{kCameraScopeCategory};
    DynamicArray<RegistryEntry> terrainEntries{kCameraScopeCategory};
    DynamicArray<AABB> terrainBounds{kCameraScopeCategory};
    CameraLightCullData* lightCullData = nullptr;
    JobGroup furtherCullFence;
    Shader* replacementShader = nullptr;
    int32_t replacementTag = -1;
    int32_t culled = 0;
    PreparedRenderData* prepared = nullptr;
    // The visible receivers of lists 1..4 (indices offset by the lists before
    // them) and the boxes of all their renderers, for the shadow queries.
    DynamicArray<int32_t> receiverIndices{kCameraScopeCategory};
    DynamicArray<BoxMinMax> receiverBoxes{kCameraScopeCategory};
    // Cleared when a part of the occlusion query failed.
    uint8_t occlusionQuerySucceeded = 0;
    // Set by the cull: the lists culled and the culling module's occlusion data.
    RendererListDescriptor lists[kRendererListCount];
    void* occlusionData = nullptr;
    // Set by the cull: what it was asked for and how the camera renders.
    uint8_t lightCulling = 0;
    uint8_t buildLightData = 0;
    uint8_t stereo = 0;
    int32_t renderPath = 0;
    int32_t cameraKind = 0;
};

// Arrays 1 to 4 sized from their lists, array 0 from the main list unless an
// occlusion query owns it.
void AllocateVisibleIndexArrays(CameraRenderScope& scope, const RendererListDescriptor lists[kRendererListCount]);
// With occlusion data: array 0 sized from the module's entry count and a query
// over it (mode 2); without, no query. The light counters are cleared first.
void PrepareOcclusionIndexArray(CameraRenderScope& scope, void* occlusionData);
