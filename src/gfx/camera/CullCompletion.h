#pragma once

#include "app/JobQueue.h"
#include "app/ParallelJobs.h"
#include "core/memory/DynamicArray.h"
#include "object/MessageRegistry.h"
#include "gfx/camera/culling/CameraRenderScope.h"

#include <cstdint>

class Camera;
class RenderableBase;
struct CullingParameters;

// The end of a camera's cull: the scene-culling jobs, the collection of the
// visible renderers that want per-camera treatment, the camera's lights and
// shadow casters, and the events that tell the program what the camera sees.

// Event lists of a cull.
constexpr int kCameraCulledEvent = 35;
constexpr int kVisibleRenderersEventBase = 36;
constexpr int kLightsCulledEvent = 48;
// Least renderers per collection job.
constexpr int32_t kVisibleCollectionMinimumPerJob = 500;
constexpr int32_t kLocalLightCullMinimumPerJob = 16;

// The message a renderer's entity gets when a camera sees it (entries whose
// kEntryWantsVisibilityEvents bit is set).
extern MessageDescriptor kWillRenderObjectMessage;

// One visible-index array's share of the collection.
struct VisibleRendererListBlock
{
    const IndexArray* visible = nullptr;
    const RegistryEntry* entries = nullptr;
    CameraRenderScope* scope = nullptr;
    int32_t sourceOffset = 0;
    const uint8_t* subscribers = nullptr;
    uint8_t anySubscriber = 0;
    // Positions into the visible array, one array per range.
    DynamicArray<int32_t> outputs[kMaximumJobRanges] = {
        DynamicArray<int32_t>{kCameraScopeCategory}, DynamicArray<int32_t>{kCameraScopeCategory},
        DynamicArray<int32_t>{kCameraScopeCategory}, DynamicArray<int32_t>{kCameraScopeCategory},
        DynamicArray<int32_t>{kCameraScopeCategory}, DynamicArray<int32_t>{kCameraScopeCategory},
        DynamicArray<int32_t>{kCameraScopeCategory}, DynamicArray<int32_t>{kCameraScopeCategory},
        DynamicArray<int32_t>{kCameraScopeCategory}, DynamicArray<int32_t>{kCameraScopeCategory},
        DynamicArray<int32_t>{kCameraScopeCategory}, DynamicArray<int32_t>{kCameraScopeCategory},
        DynamicArray<int32_t>{kCameraScopeCategory}, DynamicArray<int32_t>{kCameraScopeCategory},
        DynamicArray<int32_t>{kCameraScopeCategory}, DynamicArray<int32_t>{kCameraScopeCategory}};
    JobRange ranges[kMaximumJobRanges] = {};
    int32_t rangeCount = 0;
};

// The job state of one collection (category 2, alignment 16).
struct alignas(16) VisibleRendererCollection
{
    VisibleRendererListBlock blocks[kRendererListCount];
    JobGroup fences[kRendererListCount];
    int32_t sourceOffsets[kRendererListCount] = {};
    uint8_t subscribers[kRendererTypeListCount] = {};
    int32_t listCount = kRendererListCount;
    CameraRenderScope* scope = nullptr;
};

void FinishCameraCull(const CullingParameters& parameters, Camera* camera, CameraRenderScope& scope);

void ScheduleVisibleRendererCollection(CameraRenderScope& scope);
void CollectRendererTypeFlags(void* job);
void CollectVisibleRenderersOfList(void* job, uint32_t list);
void CollectVisibleRenderersRange(void* block, uint32_t range);
void MergeVisibleRenderers(void* job);

// The type code of a renderer with a per-type list, or -1.
int32_t GetVisibleRendererTypeCode(const RenderableBase* renderable);

void CullLightsForCamera(const CullingParameters& parameters, CameraRenderScope& scope);
// A shadow record for every light record in [first, end) whose two flag bytes
// are set and whose light casts shadows; the others get shadow index -1.
void CreateShadowCasterRecords(int32_t first, ShadowCasterArray& records, VisibleLightArray& lights, int32_t end);
void AddShadowCastersForLights(CameraRenderScope& scope, const CullingParameters& parameters);
// What the light code reads of the camera's culling set-up.
void BuildCameraCullInputs(const CullingParameters& parameters, const CameraRenderScope& scope,
                           CameraCullInputs& out);

void NotifyVisibility(CameraRenderScope& scope, DynamicArray<RenderableBase*>& messages,
                      DynamicArray<RenderableBase*>* typeLists, Camera* camera);
void SendVisibilityMessages(DynamicArray<RenderableBase*>& messages);
