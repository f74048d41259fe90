/*
 * Manages what one camera rendering holds: index arrays, shadow caster records, culling queries,
 * visible lights and the prepared data. Begin puts a scope into its empty state, culling jobs then
 * fill the arrays, and End waits for those jobs before it frees anything. The prepared data is
 * built on first request from the scope's lights and render path, and is then shared by later
 * requests. The occlusion query and slot 0 of the visible arrays belong together, because the
 * query is created over that slot's memory.
 */
#include "gfx/camera/culling/CameraRenderScope.h"

#include "app/GlobalJobQueue.h"
#include "app/ModuleInterfaces.h"
#include "core/memory/Allocation.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kIndexArrayAlignment = 16;
constexpr int32_t kOcclusionQueryMode = 2;


// Frees the growable arrays only. The index arrays, the light cull data and the module's queries
// are handled by Begin and End themselves.
void ResetArrays(CameraRenderScope& scope)
{
    scope.messageList.Free();
    for (auto& list : scope.typeLists)
        list.Free();
    scope.shadowRecords.Free();
    scope.lodLevels.Free();
    scope.lodMasks.Free();
    scope.lodFades.Free();
    scope.terrainEntries.Free();
    scope.terrainBounds.Free();
    scope.receiverIndices.Free();
    scope.receiverBoxes.Free();
}

} // namespace

// ---------------------------------------------------------------------------
// Index arrays and shadow records

void AllocateTempIndexArray(IndexArray& array, int32_t n)
{
    array.count = 0;
    // A negative n counts as 0 and gives an empty array. For n = 100 the capacity is 100 and the
    // block 400 bytes, while count stays 0 until someone fills the array.
    array.capacity = std::max(n, 0);
    array.indices = array.capacity == 0
                        ? nullptr
                        : static_cast<int32_t*>(AllocateTagged(uint32_t(array.capacity) * sizeof(int32_t),
                                                               kCameraScopeCategory, kIndexArrayAlignment, __FILE__,
                                                               __LINE__));
    // After a failed allocation the capacity must not promise room that is not there.
    if (!array.indices)
        array.capacity = 0;
}

void FreeTempIndexArray(IndexArray& array)
{
    FreeTagged(array.indices, kCameraScopeCategory);
    // Clears pointer, count and capacity together, so freeing the same array again does not touch
    // the old block.
    array = IndexArray{};
}

void InitShadowCasterRecord(ShadowCasterRecord& record)
{
    // Constructs in place without destroying what was there, so the memory must be raw or hold a
    // record that owns nothing. Arrays still held by an old record would be lost.
    new (&record) ShadowCasterRecord();
}

void AllocateShadowIndexArrays(const int32_t counts[kRendererListCount], ShadowCasterRecord& record)
{
    // The old arrays are overwritten, not freed, unlike in AllocateVisibleIndexArrays. The record
    // must therefore come in with empty casters.
    for (int32_t i = 0; i < kRendererListCount; ++i)
        AllocateTempIndexArray(record.casters[i], counts[i]);
}

bool ReserveShadowCasterArray(ShadowCasterArray& array, uint32_t n)
{
    return ReserveOwned(array, n);
}

// ---------------------------------------------------------------------------
// Prepared data

PreparedRenderData::PreparedRenderData(MemoryCategory memoryCategory) : category(memoryCategory) {}

PreparedRenderData::~PreparedRenderData()
{
    // The waits come before any member is freed, since running jobs may still use the data.
    WaitForJobGroup(preparationFence);
    // The light-list jobs read the nodes and the lights.
    if (IsJobQueueRunning())
        WaitForJobGroup(lightLists.jobGroup);
    lightLists.pairs.Free();
    lightLists.offsets.Free();
    lights.ReleaseAll();
}

void ReleasePreparedRenderData(PreparedRenderData* data)
{
    // Drops one reference through Release instead of deleting, so another holder can keep the data
    // alive.
    if (data)
        data->Release(kCameraScopeCategory);
}

PreparedRenderDataHooks& GetPreparedRenderDataHooks()
{
    // One table for the whole program, created on the first call. Whoever sets a hook through the
    // reference changes it for all scopes.
    static PreparedRenderDataHooks hooks;
    return hooks;
}

// ---------------------------------------------------------------------------
// The scope

CameraRenderScope::~CameraRenderScope()
{
    // A scope that was never closed still gives back what it holds.
    if (prepared || culled || occlusionQuery != 0 || !shadowRecords.empty() || lightCullData)
        End(*this);
}

void CameraRenderScope::Begin(CameraRenderScope& scope)
{
    // The fences, index arrays, prepared data and light cull data are overwritten here without
    // waiting or freeing. A scope that was in use must pass through End first.
    scope.cullFence = JobGroup{};
    scope.sceneCullFence = JobGroup{};
    scope.collectionFence = JobGroup{};
    scope.furtherCullFence = JobGroup{};
    for (IndexArray& array : scope.visible)
        array = IndexArray{};
    scope.occlusion = 0;
    scope.occlusionQuery = 0;
    scope.occlusionQuerySucceeded = 0;
    ResetArrays(scope);
    scope.visibleLights.Clear();
    scope.lightCullData = nullptr;
    scope.replacementShader = nullptr;
    scope.replacementTag = -1;
    scope.culled = 0;
    scope.prepared = nullptr;
    for (RendererListDescriptor& list : scope.lists)
        list = RendererListDescriptor{};
    scope.occlusionData = nullptr;
    scope.lightCulling = 0;
    scope.buildLightData = 0;
    scope.stereo = 0;
    scope.renderPath = 0;
    scope.cameraKind = 0;
    ClearCullingParameters(scope.culling);
}

void CameraRenderScope::WaitForJobs(CameraRenderScope& scope)
{
    // Covers the camera's own culling and the shadow casters. The scene cull and the collection
    // are not waited for here; End does that itself.
    WaitForJobGroup(scope.cullFence);
    WaitForJobGroup(scope.furtherCullFence);
    for (ShadowCasterRecord& record : scope.shadowRecords)
        WaitForJobGroup(record.fence);
}

void CameraRenderScope::End(CameraRenderScope& scope)
{
    WaitForJobs(scope);
    // Jobs of the scene cull and the collection write into the arrays freed below.
    WaitForJobGroup(scope.sceneCullFence);
    WaitForJobGroup(scope.collectionFence);

    // Comes after the waits and before the scope's arrays go. Clearing the pointer makes the next
    // GetPreparedRenderData build new data.
    ReleasePreparedRenderData(scope.prepared);
    scope.prepared = nullptr;

    CullingModuleInterface* module = GetCullingModule();
    // The query was created over the indices of visible[0], so it is released before that array is
    // freed further down.
    if (scope.occlusionQuery != 0)
    {
        if (module)
            module->ReleaseQuery(scope.occlusionQuery, 0, int32_t(kCameraScopeCategory));
        scope.occlusionQuery = 0;
    }
    for (ShadowCasterRecord& record : scope.shadowRecords)
    {
        // The record's fence was waited for in WaitForJobs, so no caster job still writes to these
        // arrays.
        for (IndexArray& casters : record.casters)
            FreeTempIndexArray(casters);
        if (record.moduleHandle != 0 && module)
            module->ReleaseShadowQuery(record.moduleHandle);
        record.moduleHandle = 0;
    }
    for (IndexArray& array : scope.visible)
        FreeTempIndexArray(array);
    FreeTagged(scope.lightCullData, kCameraScopeCategory);
    scope.lightCullData = nullptr;
    scope.receiverBoxes.Free();
    scope.receiverIndices.Free();
    scope.terrainBounds.Free();
    scope.terrainEntries.Free();
    scope.lodLevels.Free();
    scope.lodMasks.Free();
    scope.lodFades.Free();
    // Only now may the records go, because the loop above needed their casters and module handles.
    scope.shadowRecords.Free();
    scope.visibleLights.ReleaseAll();
    scope.visibleLights.ClearCounters();
    scope.visibleLights.hasMainLight = 0;
    scope.visibleLights.anyDirectionalShadows = 0;
    for (int32_t i = kRendererTypeListCount - 1; i >= 0; --i)
        scope.typeLists[i].Free();
    scope.messageList.Free();
    // With this flag, the query, the records and both pointers cleared, the destructor finds
    // nothing left and does not run End a second time.
    scope.culled = 0;
}

PreparedRenderData* CameraRenderScope::GetPreparedRenderData(CameraRenderScope& scope)
{
    // The data is a snapshot of the first call: lights or a render path changed afterwards do not
    // reach it until End has released it.
    if (scope.prepared)
        return scope.prepared;
    void* memory = AllocateTagged(sizeof(PreparedRenderData), kCameraScopeCategory, 16, __FILE__, __LINE__);
    if (!memory)
        return nullptr;
    PreparedRenderData* data = new (memory) PreparedRenderData(kCameraScopeCategory);
    // Stored before the hook runs, so a hook that asks for the scope's prepared data gets this
    // object instead of starting a second build.
    scope.prepared = data;
    PreparedRenderDataHooks& hooks = GetPreparedRenderDataHooks();
    if (hooks.fillDrawNodes)
        hooks.fillDrawNodes(scope, *data);
    VisibleLightArray::CopyShared(scope.visibleLights, data->lights);
    // Needs both the nodes from the hook and the copied lights, so it has to follow both steps.
    // Its jobs may go on after the return, which is why the destructor waits for the light lists.
    BuildLightLists(scope.renderPath, data->nodes, data->lights, data->lightLists);
    if (const HiddenObjectHolder* holder = GetHiddenObjectHolder())
        holder->CopySnapshot(data->environment);
    CopyLightDataBlock(data->lightData);
    return data;
}

// ---------------------------------------------------------------------------
// Visible-index arrays

void AllocateVisibleIndexArrays(CameraRenderScope& scope, const RendererListDescriptor lists[kRendererListCount])
{
    // Starts at 1 because slot 0 may be in use by the occlusion query.
    for (int32_t i = 1; i < kRendererListCount; ++i)
    {
        FreeTempIndexArray(scope.visible[i]);
        AllocateTempIndexArray(scope.visible[i], lists[i].count);
    }
    // With a live query, slot 0 already has the size the module asked for and the query refers to
    // its memory. Reallocating it here would leave the query with a freed pointer.
    if (scope.occlusionQuery == 0)
    {
        FreeTempIndexArray(scope.visible[0]);
        AllocateTempIndexArray(scope.visible[0], lists[0].count);
    }
}

void PrepareOcclusionIndexArray(CameraRenderScope& scope, void* occlusionData)
{
    scope.visibleLights.ClearCounters();
    CullingModuleInterface* module = GetCullingModule();
    if (!occlusionData || !module)
    {
        // A query of 0 means no occlusion culling, and AllocateVisibleIndexArrays then sizes slot
        // 0 from its list like the others.
        scope.occlusionQuery = 0;
        return;
    }
    FreeTempIndexArray(scope.visible[0]);
    // Sized by the module's entry count, not by the renderer list. If the allocation fails, the
    // query below is given a null pointer with capacity 0.
    AllocateTempIndexArray(scope.visible[0], module->GetOcclusionEntryCount(occlusionData));
    scope.occlusionQuery = module->CreateOcclusionQuery(occlusionData, scope.visible[0].indices,
                                                        scope.visible[0].capacity, kOcclusionQueryMode);
}
