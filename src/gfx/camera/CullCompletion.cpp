/*
 * Finishes a camera's cull: starts the scene-culling jobs, gathers from their results the
 * renderers that want a visibility message or have a listener for their type, optionally culls
 * lights and then tells listeners what was seen. FinishCameraCull drives the sequence, and
 * CameraRenderScope carries the state between steps, so it must outlive the jobs. The collection
 * runs as a chain of jobs: subscriber flags, then one job per list that fans out into ranges, then
 * a merge that fills the scope's lists and frees the job state. NotifyVisibility waits for the
 * jobs that read renderers before it runs any listener.
 */
#include "gfx/camera/CullCompletion.h"

#include "app/GlobalJobQueue.h"
#include "core/containers/EventCallbackLists.h"
#include "core/memory/Allocation.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/culling/CullingJobs.h"
#include "app/quality/QualityLevels.h"
#include "gfx/view/RenderableBase.h"
#include "object/Component.h"
#include "object/MessageRegistry.h"
#include "gfx/lights/Light.h"

#include <algorithm>
#include <new>

MessageDescriptor kWillRenderObjectMessage = {"WillRenderObject", 0, kNoMessageId, nullptr, kMessageDefaultHandled};

namespace
{

// Must not fall below the alignas of VisibleRendererCollection, which is placed in memory
// allocated with this value.
constexpr uint32_t kCollectionAlignment = 16;
constexpr uint32_t kJobFlags = 0;

// Registers the message during static initialisation; the descriptor is defined earlier in the
// same source file, so it is initialised before this constructor runs.
struct CullCompletionMessagesAtStartup
{
    CullCompletionMessagesAtStartup() { AddMessageDescriptor(&kWillRenderObjectMessage); }
} s_CullCompletionMessagesAtStartup;

bool HasCallbacks(int list)
{
    return GetEventCallbackLists().lists[list].GetCount() != 0;
}

// Whether the entry at position p of a block is collected, and for what.
struct EntryInterest
{
    RenderableBase* renderable = nullptr;
    bool message = false;
    int32_t typeCode = -1;
};

// Runs twice for a collected entry: the range job uses it to decide whether to keep the position,
// the merge to decide where the renderer goes. Both calls must see the same flags and kind, so
// nothing may change them until the merge is done.
EntryInterest ReadInterest(const VisibleRendererListBlock& block, int32_t p)
{
    EntryInterest interest;
    // Two lookups: p is a position in the visible array, and the value stored there is the index
    // of the registry entry.
    const RegistryEntry& entry = block.entries[block.visible->indices[p]];
    interest.renderable = entry.renderable;
    if (!interest.renderable)
        return interest;
    interest.message = (entry.flags & kEntryWantsVisibilityEvents) != 0;
    // The type code lives in the renderable: without listeners its cache
    // line is never touched.
    if (!block.anySubscriber)
        return interest;
    const int32_t code = GetVisibleRendererTypeCode(interest.renderable);
    // The sign test must come first, as -1 would index before the start of subscribers.
    if (code >= 0 && block.subscribers[code])
        interest.typeCode = code;
    return interest;
}

} // namespace

int32_t GetVisibleRendererTypeCode(const RenderableBase* renderable)
{
    const int32_t code = int32_t(renderable->GetRenderableKind());
    return code < kRendererTypeListCount ? code : -1;
}

// ---- the collection ------------------------------------------------------------------------------------

void ScheduleVisibleRendererCollection(CameraRenderScope& scope)
{
    // Ownership passes to the jobs, and MergeVisibleRenderers frees the block. If the allocation
    // fails, no collection is scheduled and nothing is added to the message or type lists.
    void* memory = AllocateTagged(sizeof(VisibleRendererCollection), kCameraScopeCategory, kCollectionAlignment,
                                  __FILE__, __LINE__);
    if (!memory)
        return;
    VisibleRendererCollection* collection = new (memory) VisibleRendererCollection();
    collection->listCount = kRendererListCount;
    collection->scope = &scope;

    JobGroup typeFlags;
    // The first job depends on the scene cull because it reads the visible counts, and the list
    // jobs depend on the first because they copy its offsets and flags.
    ScheduleJob(typeFlags, CollectRendererTypeFlags, collection, scope.sceneCullFence, kJobFlags);
    ScheduleParallelJobAfter(scope.collectionFence, CollectVisibleRenderersOfList, collection,
                             uint32_t(collection->listCount), typeFlags, MergeVisibleRenderers, kJobFlags);
}

void CollectRendererTypeFlags(void* job)
{
    VisibleRendererCollection& collection = *static_cast<VisibleRendererCollection*>(job);
    int32_t offset = 0;
    for (int32_t i = 0; i < collection.listCount; ++i)
    {
        collection.sourceOffsets[i] = offset;
        offset += collection.scope->visible[i].count;
    }
    // Listeners are sampled once per collection, so the range jobs and the merge agree on which
    // types count even if a listener is added or removed meanwhile.
    for (int32_t i = 0; i < kRendererTypeListCount; ++i)
        collection.subscribers[i] = HasCallbacks(kVisibleRenderersEventBase + i) ? 1 : 0;
}

void CollectVisibleRenderersOfList(void* job, uint32_t list)
{
    VisibleRendererCollection& collection = *static_cast<VisibleRendererCollection*>(job);
    VisibleRendererListBlock& block = collection.blocks[list];
    CameraRenderScope& scope = *collection.scope;
    const int32_t n = scope.visible[list].count;
    // The merge visits every list, so an empty one still needs a range count of zero and a fence
    // with nothing to wait for.
    if (n <= 0 || !scope.lists[list].entries)
    {
        block.rangeCount = 0;
        ClearJobGroup(collection.fences[list]);
        return;
    }
    block.visible = &scope.visible[list];
    block.entries = scope.lists[list].entries;
    block.scope = &scope;
    block.sourceOffset = collection.sourceOffsets[list];
    block.subscribers = collection.subscribers;
    block.anySubscriber = 0;
    for (int32_t i = 0; i < kRendererTypeListCount; ++i)
        block.anySubscriber |= collection.subscribers[i];
    // Each output gets room for its whole range: 500 positions can yield at most 500 entries, so
    // the range job need not grow the array while it appends.
    block.rangeCount = ComputeJobRanges(block.ranges, n, kVisibleCollectionMinimumPerJob);
    for (int32_t r = 0; r < block.rangeCount; ++r)
        block.outputs[r].Reserve(uint32_t(block.ranges[r].count));
    ScheduleParallelJob(collection.fences[list], CollectVisibleRenderersRange, &block, uint32_t(block.rangeCount),
                        nullptr, kJobFlags);
}

// Each range appends only to its own output and otherwise just reads the block, so ranges need no
// lock. Positions stay in ascending order within an output.
void CollectVisibleRenderersRange(void* data, uint32_t range)
{
    VisibleRendererListBlock& block = *static_cast<VisibleRendererListBlock*>(data);
    const JobRange& r = block.ranges[range];
    DynamicArray<int32_t>& out = block.outputs[range];
    for (int32_t p = r.start; p < r.start + r.count; ++p)
    {
        const EntryInterest interest = ReadInterest(block, p);
        if (interest.message || interest.typeCode >= 0)
            out.PushBack(p);
    }
}

// The one place that appends to the scope's message and type lists, so they need no lock. Going
// through lists and then ranges in index order makes the result independent of which job finished
// first.
void MergeVisibleRenderers(void* job)
{
    VisibleRendererCollection* collection = static_cast<VisibleRendererCollection*>(job);
    CameraRenderScope& scope = *collection->scope;
    for (int32_t j = 0; j < collection->listCount; ++j)
    {
        VisibleRendererListBlock& block = collection->blocks[j];
        // The list job only schedules its ranges, so its own end does not mean the outputs are
        // filled; this wait does.
        WaitForJobGroup(collection->fences[j]);
        for (int32_t r = 0; r < block.rangeCount; ++r)
        {
            for (const int32_t p : block.outputs[r])
            {
                const EntryInterest interest = ReadInterest(block, p);
                // The two tests are independent: a renderer can go into the message list and a
                // type list as well.
                if (interest.message)
                    scope.messageList.PushBack(interest.renderable);
                if (interest.typeCode >= 0)
                    scope.typeLists[interest.typeCode].PushBack(interest.renderable);
            }
        }
    }
    // Placement new needs an explicit destructor call, which also releases the output arrays. The
    // category must match the one used to allocate, and nothing may touch the collection
    // afterwards.
    collection->~VisibleRendererCollection();
    FreeTagged(collection, kCameraScopeCategory);
}

// ---- lights -------------------------------------------------------------------------------------------

void BuildCameraCullInputs(const CullingParameters& parameters, const CameraRenderScope& scope,
                           CameraCullInputs& out)
{
    out.cullingPlaneCount = std::min(parameters.planeCount, kMaxCullingPlanes);
    for (int32_t i = 0; i < out.cullingPlaneCount; ++i)
        out.cullingPlanes[i] = parameters.planes[i];
    out.position = parameters.position;
    out.cullingMask = parameters.cullingMask;
    // The inputs hold a pointer into the scope rather than a copy of the flag; with occlusion off
    // they get a zero query and a null pointer.
    out.occlusionQuery = scope.culling.occlusion ? scope.occlusionQuery : 0;
    out.occlusionUsable = scope.culling.occlusion ? &scope.occlusionQuerySucceeded : nullptr;
    // A fallback view direction from the fifth plane, read only when that plane exists. The light
    // cull data below, if present, replaces it along with the position and mask.
    if (parameters.planeCount > 4)
        out.forward = parameters.planes[4].m_Normal;
    const CameraLightCullData* data = scope.lightCullData;
    if (!data)
        return;
    out.stereo = data->stereo;
    // Without stereo both slots hold the camera's matrix, so either index is valid to read.
    out.eyeViewProjection[0] = data->stereo ? data->eyeMatrices[0] : data->cameraViewProjection;
    out.eyeViewProjection[1] = data->stereo ? data->eyeMatrices[1] : data->cameraViewProjection;
    out.forward = data->forward;
    out.position = data->position;
    out.nearClip = data->nearClip;
    out.farClip = data->farClip;
    out.shadowDistance = data->shadowDistance;
    out.shadowSphereCenter = data->shadowSphereCenter;
    out.shadowSphereRadius = data->shadowSphereRadius;
    out.hasShadowSphere = data->shadowSphereValid;
    out.cullingMask = data->cullingMask;
    out.shadowCasterPlaneCount = 6;
    for (int32_t i = 0; i < 6; ++i)
        out.shadowCasterPlanes[i] = data->frustumPlanes.planes[i];
}

// Links both ways: the light stores its record's index, the record its light's. With two records
// present and lights 3 to 5, of which 3 and 5 cast shadows, the slots become 2, -1 and 3, and
// records 2 and 3 point back to lights 3 and 5. The range is clamped to the table, so an oversized
// end is cut short.
void CreateShadowCasterRecords(int32_t first, ShadowCasterArray& records, VisibleLightArray& lights, int32_t end)
{
    end = std::min(end, int32_t(lights.entries.size()));
    for (int32_t i = std::max(first, 0); i < end; ++i)
    {
        VisibleLightRecord& light = lights.entries[uint32_t(i)];
        const bool shadowed = light.castsShadowsHere != 0 && light.settings &&
                              light.settings->shadows.shadowKind != 0;
        if (!shadowed)
        {
            light.shadowSlot = -1;
            continue;
        }
        light.shadowSlot = int32_t(records.size());
        // The caller reserved room for every light: no job reads the records
        // while they move.
        if (records.size() == records.capacity())
            ReserveShadowCasterArray(records, std::max<uint32_t>(1, records.capacity() * 2));
        records.ResizeInitialized(records.size() + 1);
        // Taken only after any growth, since a reference from before it could point into the old
        // storage.
        ShadowCasterRecord& record = records[records.size() - 1];
        InitShadowCasterRecord(record);
        record.lightIndex = i;
    }
}

void AddShadowCastersForLights(CameraRenderScope& scope, const CullingParameters& parameters)
{
    (void)parameters;
    if (!scope.lightCullData)
        return;
    VisibleLightArray& lights = scope.visibleLights;
    const int32_t before = int32_t(scope.shadowRecords.size());
    const int32_t first = lights.localStart;
    // Spots and points are treated as one run from localStart: with a start of 2, 3 spots and 4
    // points, end is 9 and entries 2 to 8 are examined.
    const int32_t end = first + lights.counts[ActiveLightTable::kFirstSpot] +
                        lights.counts[ActiveLightTable::kFirstPoint];
    CreateShadowCasterRecords(first, scope.shadowRecords, lights, end);
    const int32_t after = int32_t(scope.shadowRecords.size());
    // Passes on just the records added here; the directional ones before them were handed to their
    // own culling earlier.
    if (after > before)
        ScheduleLocalShadowCasterCulling(before, after, scope);
}

void CullLightsForCamera(const CullingParameters& parameters, CameraRenderScope& scope)
{
    VisibleLightArray& table = scope.visibleLights;
    LightListNode* sentinel = GetLightList();
    // The list is circular, so it is empty when the sentinel's next is the sentinel itself.
    const bool anyLight = sentinel && sentinel->next && sentinel->next != sentinel;
    // A listener for the lights event keeps the full path running even with no lights. The early
    // exit zeroes both flags so the table reports no main light and no directional shadows.
    if (!anyLight && !HasCallbacks(kLightsCulledEvent))
    {
        table.hasMainLight = 0;
        table.anyDirectionalShadows = 0;
        return;
    }

    CameraCullInputs inputs;
    BuildCameraCullInputs(parameters, scope, inputs);
    LightPointerArray directionals{MemoryCategory(1)};
    LightPointerArray locals{MemoryCategory(1)};
    DynamicArray<LightCullSphere> spheres{MemoryCategory(1)};
    DynamicArray<uint8_t> shadowFlags{MemoryCategory(1)};
    CollectCameraLights(directionals, locals, spheres, shadowFlags, inputs);

    const int32_t directionalCount = int32_t(directionals.size());
    const uint32_t total = uint32_t(directionalCount) + locals.size();
    // One light makes at most one record, so 2 directional and 5 local lights need 7. Reserving
    // all of them now keeps the records in place when local ones are appended while directional
    // shadow jobs may be running.
    table.Reserve(total);
    ReserveShadowCasterArray(scope.shadowRecords, total);
    AddDirectionalActiveLights(directionals.data(), directionalCount, table);
    // Must run before the local lights are appended, as it covers everything the table holds at
    // this point.
    CreateShadowCasterRecords(0, scope.shadowRecords, table, int32_t(table.entries.size()));

    LightCullBuffers buffers;
    buffers.Prepare(locals.size());
    JobGroup localJobs;
    ScheduleLightCulling(localJobs, scope.cullFence, inputs, spheres, buffers, locals);
    ScheduleDirectionalShadowCasterCulling(int32_t(scope.shadowRecords.size()), scope.lists, scope);
    // The results are read next, and the buffers and spheres are locals of this function, so the
    // jobs must end here. Directional shadow culling is scheduled before the wait so the two can
    // overlap.
    WaitForJobGroup(localJobs);

    BuildLocalActiveLights(nullptr, inputs, locals, spheres, buffers, table);

    const QualityLevels* levels = GetQualityLevels();
    // Local shadow casters are added only when a quality level exists and its shadow mode is
    // nonzero; the directional work above does not depend on this.
    if (levels && !levels->GetLevels().empty() && levels->GetCurrentLevel().shadowMode != 0)
        AddShadowCastersForLights(scope, parameters);
}

// ---- notifications ------------------------------------------------------------------------------------

void SendVisibilityMessages(DynamicArray<RenderableBase*>& messages)
{
    RendererRegistry& registry = GetRendererRegistry();
    // Must be paired with the call after the loop, so the loop skips entries with continue and
    // never returns early.
    registry.AdjustIterationDepth(true);
    for (RenderableBase* renderable : messages)
    {
        // The cast gives null for an object that is not a Component, and for a null object too;
        // such renderables get no message.
        Component* component = dynamic_cast<Component*>(renderable->GetRenderableObject());
        if (!component)
            continue;
        MessageData data;
        component->SendMessageToEntity(kWillRenderObjectMessage, data);
    }
    registry.AdjustIterationDepth(false);
}

void NotifyVisibility(CameraRenderScope& scope, DynamicArray<RenderableBase*>& messages,
                      DynamicArray<RenderableBase*>* typeLists, Camera* camera)
{
    WaitForJobGroup(scope.sceneCullFence);
    // The shadow-caster culls and the visible-renderer collection read the
    // renderers' flags (the collection their kind, which shares a word with
    // the visible bit) that the culled event's listeners and the visibility
    // messages change: they finish first.
    for (ShadowCasterRecord& record : scope.shadowRecords)
        WaitForJobGroup(record.fence);
    // This wait also completes messages and typeLists when they are the scope's own lists, so
    // neither may be read before it.
    WaitForJobGroup(scope.collectionFence);
    GetEventCallbackLists().lists[kCameraCulledEvent].Invoke2(static_cast<IndexArray*>(scope.visible),
                                                               static_cast<RendererListDescriptor*>(scope.lists));
    SendVisibilityMessages(messages);
    // A null camera is allowed; listeners then receive null for both the camera and the matrix.
    const Matrix4x4* worldToView = camera ? &camera->GetWorldToViewMatrix() : nullptr;
    for (int32_t code = 0; code < kRendererTypeListCount; ++code)
    {
        DynamicArray<RenderableBase*>& list = typeLists[code];
        if (list.empty())
            continue;
        // Uses the same base plus code as CollectRendererTypeFlags, so code 2 goes to list 38.
        // Listeners are not called with an empty list.
        GetEventCallbackLists().lists[kVisibleRenderersEventBase + code].Invoke4(
            list.data(), int32_t(list.size()), camera, worldToView);
    }
}

void FinishCameraCull(const CullingParameters& parameters, Camera* camera, CameraRenderScope& scope)
{
    ScheduleSceneCulling(scope, scope.cullFence);
    ScheduleVisibleRendererCollection(scope);
    if (scope.lightCulling)
    {
        // Listeners may change renderer flags that the collection reads, so it finishes first when
        // there are any; otherwise it can overlap the light work.
        if (HasCallbacks(kLightsCulledEvent))
            WaitForJobGroup(scope.collectionFence);
        CullLightsForCamera(parameters, scope);
    }
    NotifyVisibility(scope, scope.messageList, scope.typeLists, camera);
}
