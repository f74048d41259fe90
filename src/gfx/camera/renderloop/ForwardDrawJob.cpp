/*
 * Draws the sorted entries of a forward pass, spread over one or more jobs that each run on a
 * device context. DrawForward prepares shadow maps, camera target and pass data, then
 * SubmitForwardDrawJobs splits the entries into ranges, and Run walks one range. Run collects
 * consecutive entries with equal state in a DrawBatcher and sets a pass up again when something
 * relevant changes, while additive entries are drawn once per pixel light. Callbacks of extra
 * nodes are woven in by render queue, through a cursor each job must receive after the sort and
 * before its draws. The pass data is shared by the jobs, while each job owns its shader context
 * and statistics; FinishForward gives the data away at the end.
 */
#include "gfx/camera/renderloop/ForwardDrawJob.h"
#include "gfx/camera/renderloop/ForwardShadows.h"

#include "app/GlobalJobQueue.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/lighting/NodeLightmapBinding.h"
#include "gfx/camera/renderloop/DeferredPaths.h"
#include "gfx/camera/renderloop/DrawBatcher.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/camera/renderloop/RenderLoopUtilities.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/view/CameraView.h"
#include "gfx/view/DrawNode.h"
#include "gfx/lights/LightCulling.h"
#include "gfx/lights/LightShaderSetup.h"
#include "object/types/SceneObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

ForwardDrawHooks& GetForwardDrawHooks()
{
    // One table for the whole program, built on the first call. Draw jobs read it without a lock,
    // so its entries have to be set before any job runs.
    static ForwardDrawHooks hooks;
    return hooks;
}

// The job works on its own copy of the frame's context, so keyword and flag changes made while
// drawing do not reach other jobs or the caller. The reference taken here keeps the render loop
// alive until the destructor gives it back.
ForwardDrawJob::ForwardDrawJob(RenderLoop& renderLoop, const ShaderGlobalState& frameContext,
                               const ForwardDrawJobRange& jobRange, int32_t minQueue, int32_t maxQueue)
    : loop(&renderLoop), range(jobRange), queueMin(minQueue), queueMax(maxQueue)
{
    passContext.CopyFrom(frameContext);
    renderLoop.Retain();
}

ForwardDrawJob::~ForwardDrawJob()
{
    RenderLoop::ReleaseReference(loop);
}

namespace
{

// Goes through an unsigned copy because ClearShadowKeywords takes the word by unsigned reference
// while the context stores it signed; bits outside the shadow keywords are meant to pass through.
void ClearShadowKeywordBits(ShaderGlobalState& passContext)
{
    uint32_t flags = uint32_t(passContext.value);
    ClearShadowKeywords(flags);
    passContext.value = int32_t(flags);
}

bool HasShadowKeywords(const ShaderGlobalState& passContext)
{
    return (uint32_t(passContext.value) & kShadowKeywordMask) != 0;
}

// A light without settings counts as casting none, so callers need no null check of their own.
bool CastsShadows(const ActiveLight& light)
{
    return light.settings && light.settings->shadows.shadowKind != 0;
}

// The record that holds the light's shadow map: the main one, else the array's.
const ShadowLightRecord* FindShadowRecord(const ForwardPassData& data, const ActiveLight* light)
{
    // Without this test a null light would match a record whose own light is null.
    if (!light)
        return nullptr;
    // Both the pass's choice of main light and the record's own light must agree; if the main
    // record was not filled for this light, the search goes on in the array.
    if (light == data.mainShadowLight && data.mainShadow.light == light)
        return &data.mainShadow;
    for (const ShadowLightRecord& record : data.shadowLights)
        if (record.light == light)
            return &record;
    return nullptr;
}

// What the last drawn entry left on the device; a different entry sets the
// pass and its lights up again.
struct RememberedState
{
    // False forces a full setup at the next entry. It starts false and is reset after each
    // extra-node callback, since a callback gets the context and may change what the last setup
    // left.
    bool valid = false;
    MaterialState* state = nullptr;
    Shader* shader = nullptr;
    ShaderPass* pass = nullptr;
    // Includes the bit for receiving shadows, so receivers and non-receivers never share a run.
    uint32_t stateKey = 0;
    uint32_t lightmapWord = 0;
    bool additive = false;
    // Points into the pass data's light lists and is no copy: the lists must stay in place and
    // unchanged while the job draws.
    const ObjectLightList* lights = nullptr;
};

// The shadow values of a light's record, or no shadow keywords.
void ApplyLightShadows(ForwardPassData& data, const ActiveLight* light, ShaderGlobalState& passContext)
{
    // A record without a texture is treated like no record: shadow keywords left by an earlier
    // light are cleared, so the draw does not pick a variant that samples a missing map.
    const ForwardDrawHooks& hooks = GetForwardDrawHooks();
    const ShadowLightRecord* record = FindShadowRecord(data, light);
    if (record && record->texture)
    {
        // The keywords its map was made with select the receivers' shadow variants.
        passContext.value = int32_t((uint32_t(passContext.value) & ~kShadowKeywordMask) | record->keywordBits);
        if (hooks.setShadowParameters)
            hooks.setShadowParameters(data, *record, passContext);
        else
            SetShadowParameters(data, *record->light, static_cast<RenderTexture*>(record->texture),
                                record->viewMatrix, passContext);
    }
    else if (HasShadowKeywords(passContext))
        ClearShadowKeywordBits(passContext);
}

// The sorted entries visit items, nodes, material slots and light lists in no
// memory order: each is asked for a few entries before it is read, the item
// first, then the node it names, then the node's material slots and the item's
// light list.
constexpr uint32_t kPrefetchItemAhead = 16;
constexpr uint32_t kPrefetchNodeAhead = 8;
constexpr uint32_t kPrefetchSlotsAhead = 4;

// Inlined: the compiler counts a function of nothing but prefetches as one
// without effect and drops its calls.
[[gnu::always_inline]] inline void PrefetchAhead(const ForwardPassData& data, const DrawNode* nodes, uint32_t i,
                                                 uint32_t end)
{
    const ForwardPassEntry* entries = data.entries.data();
    const RenderItem* items = data.items.data();
    // The bound is the job's own end, so the last entries of a range ask for nothing beyond it.
    if (i + kPrefetchItemAhead < end)
        __builtin_prefetch(&items[entries[i + kPrefetchItemAhead].itemIndex]);
    // Finding the node means really reading the item 8 entries ahead. That item was asked for when
    // it was 16 ahead, so it has had 8 entries' time to arrive.
    if (i + kPrefetchNodeAhead < end)
    {
        // The lines of the fields the draw reads, not the whole node.
        const DrawNode& node = nodes[items[entries[i + kPrefetchNodeAhead].itemIndex].nodeIndex];
        __builtin_prefetch(&node.lightmapWord);
        __builtin_prefetch(&node.worldBounds);
        __builtin_prefetch(&node.typeWord);
        __builtin_prefetch(&node.materials);
        __builtin_prefetch(&node.probeVolumeIndices);
    }
    if (i + kPrefetchSlotsAhead < end)
    {
        const RenderItem& item = items[entries[i + kPrefetchSlotsAhead].itemIndex];
        const DrawNode& node = nodes[item.nodeIndex];
        // The same slot test as in Run, with a negative count taken as zero, so the address is
        // formed for valid slots alone. The node's fields read here were asked for 4 entries
        // earlier.
        if (node.materials && item.materialSlot < uint32_t(std::max(node.materialCount, 0)))
            __builtin_prefetch(&node.materials[item.materialSlot]);
        // The item's light list: its ambient, then its lights.
        const auto* list = reinterpret_cast<const char*>(&data.LightListOf(entries[i + kPrefetchSlotsAhead].itemIndex));
        // Three addresses: the start of the list, 64 bytes further on, and the first bytes behind
        // the fixed structure, where the lights follow.
        __builtin_prefetch(list);
        __builtin_prefetch(list + 64);
        __builtin_prefetch(list + sizeof(ObjectLightList));
    }
}

// Calls the extra nodes' callbacks from the cursor while their queue passes the test.
template <class Due>
void CallExtraNodes(ForwardDrawJob& job, RenderLoop& loop, RememberedState& remembered, Due due)
{
    // Relies on the extra nodes standing at the end of the node array in ascending extraQueue.
    // With queues 2000, 2450 and 3000 and a test of q <= 2450, the first two are handled and the
    // cursor stops at the third. Callers flush the batcher first, so that pending nodes are drawn
    // before the callbacks.
    while (job.range.callbackCursor < loop.nodeCount && due(loop.nodes[job.range.callbackCursor].extraQueue))
    {
        // The cursor moves before the kind is checked, so nodes without a callback are passed over
        // for good and no node is visited twice by one job.
        const uint32_t index = job.range.callbackCursor++;
        const DrawNode& node = loop.nodes[index];
        if (node.extraKind != kDrawNodeExtraWithCallback || !node.extraCallback)
            continue;
        job.passContext.value &= ~kForwardJobInstancingBit;
        remembered.valid = false;
        node.extraCallback(loop.nodes, node.extraQueue, index, job.passContext);
        ++job.stats.callbacks;
    }
}

} // namespace

// The entries must be sorted and the range's callbackCursor and currentQueue final before this
// starts. Without a device or a render loop it returns at once and the statistics stay zero.
void ForwardDrawJob::Run(ForwardDrawJob& job, ForwardPassData& data)
{
    GraphicsDevice* device = job.device ? job.device : GetGraphicsDevice();
    if (!device || !job.loop)
        return;
    RenderLoop& loop = *job.loop;
    ShaderGlobalState& passContext = job.passContext;
    const bool suppress = loop.suppressNodeCallbacks != 0;

    // Kept for the whole job: lights with a scissor of their own overwrite it, and it is put back
    // after each of those draws and again at the end.
    const bool scissorOn = device->IsScissorEnabled();
    RectInt scissor;
    device->GetScissorRect(scissor);
    DrawBatcher batcher;
    batcher.Begin(&job, loop.nodes, (data.flags & kForwardCombinedDraws) != 0, (data.flags & kForwardInstancing) != 0);
    ObjectDrawState values(passContext, *device, &batcher, &job.stats);
    values.SendDefaults(data.lightingSnapshot.ambient, (data.flags & kForwardShadowsEnabled) != 0);

    // Skip the extra nodes that an earlier job already reached.
    while (job.range.callbackCursor < loop.nodeCount &&
           loop.nodes[job.range.callbackCursor].extraQueue < job.range.currentQueue)
        ++job.range.callbackCursor;

    RememberedState remembered;
    // The state whose material was looked up last: consecutive entries mostly share one.
    MaterialState* lookedUpState = nullptr;
    Material* lookedUpMaterial = nullptr;
    const uint32_t end = std::min(job.range.endEntry, data.entries.size());
    for (uint32_t i = job.range.firstEntry; i < end; ++i)
    {
        PrefetchAhead(data, loop.nodes, i, end);
        const ForwardPassEntry& entry = data.entries[i];
        const RenderItem& item = data.items[entry.itemIndex];
        const DrawNode& node = loop.nodes[item.nodeIndex];
        const int32_t mode = int32_t((entry.passFlags & kForwardPassModeMask) >> kForwardPassModeShift);

        // Crossing into a higher queue first draws the pending nodes, then calls the extra nodes
        // up to and including that queue, so they come before the item's own draw. This stands
        // ahead of the checks that skip an entry: an undrawable entry still moves the queue on.
        if (item.queueIndex > job.range.currentQueue)
        {
            batcher.Flush();
            if (!suppress)
                CallExtraNodes(job, loop, remembered, [&](int32_t q) { return q <= item.queueIndex; });
            // Raised even when callbacks are suppressed.
            job.range.currentQueue = item.queueIndex;
        }
        // The slot is unsigned, so the signed count is clamped to zero before the cast; a count of
        // -1 would otherwise become a huge limit and let every slot through.
        if (item.materialSlot >= uint32_t(std::max(node.materialCount, 0)) || !entry.pass)
            continue;
        MaterialState* state = node.materials[item.materialSlot].properties;
        if (state != lookedUpState || !state)
        {
            lookedUpState = state;
            lookedUpMaterial = MaterialOfState(state);
        }
        Material* material = lookedUpMaterial;
        if (!state || !material)
            continue;

        const bool lightmapped = (entry.passFlags & kForwardPassLightmappedOrProbes) != 0;
        const uint32_t nodeFlags = lightmapped ? (node.drawFlags & ~kDrawNodeNotStaticBatched) : node.drawFlags;
        // The receiver bit needs all three: shadows enabled for the pass, the node's type bit, and
        // bounds inside the shadow caster bounds. It is part of the key, so a change of it starts
        // a new run.
        uint32_t stateKey = ObjectStateKey(item.subShaderIndex, node);
        if ((data.flags & kForwardShadowsEnabled) && (node.typeWord & 0x100u) &&
            loop.cullParameters.IsInShadowCasterBounds(node.worldBounds))
            stateKey |= kForwardStateReceivesShadows;
        const ObjectLightList& lights = data.LightListOf(entry.itemIndex);
        const bool additive = mode == kForwardLightModeAdd;

        // Additive entries always count as changed, and so does the first entry after one, because
        // their per-light setup leaves nothing to reuse. Light lists are compared by content, so
        // different items with equal lists can share a run. The null test on the remembered lights
        // must stay ahead of the comparison that dereferences them.
        const bool changed = !remembered.valid || additive || remembered.additive != additive ||
                             remembered.state != state || remembered.shader != item.shader ||
                             remembered.pass != entry.pass || remembered.stateKey != stateKey ||
                             remembered.lightmapWord != node.lightmapWord || !remembered.lights ||
                             !ObjectLightList::Equals(*remembered.lights, lights) || !batcher.CanAdd(node);
        if (changed)
        {
            // The pending nodes belong to the old state and have to be drawn before the new key is
            // applied.
            batcher.Flush();
            remembered = {true, state, item.shader, entry.pass, stateKey, node.lightmapWord, additive, &lights};
            ApplyStateKey(passContext, *device, stateKey);
        }

        // These per-object values are handed over for every entry, also inside a run that needs no
        // new pass setup.
        values.Lightmap(node);
        values.Lod(node.lodFade);
        // Base entries use the ambient of the item's own light list; the other modes use the value
        // shared by the whole pass.
        values.Ambient(mode == kForwardLightModeBase ? lights.ambient : data.lightingSnapshot.ambient);
        if (data.flags & kForwardShadowsEnabled)
            values.ProbeVolume(node.probeVolumeIndices[0]);
        values.Reflections(node);

        const int32_t passIndex = int32_t(entry.passFlags & kForwardPassIndexMask);
        if (additive)
        {
            const ActiveLight* const* pixelLights = lights.GetLights();
            for (int32_t k = 0; k < lights.perPixelLightCount; ++k)
            {
                const ActiveLight* light = pixelLights[k];
                if (!light)
                    continue;
                // Just the last pixel light is faded. With three lights and a pixelFade of 0.4 the
                // factors are 1, 1 and 0.4.
                const float fade = k == lights.perPixelLightCount - 1 ? lights.pixelFade : 1.0f;
                SetupAdditionalLight(*light, fade, passContext, light->hasCookie ? &light->cookie : nullptr,
                                     data.spotCookieTexture, data.attenuationTexture);
                const bool clipped = light->type != kLightDirectional && light->hasScissor;
                if (clipped)
                    SetScissorFromViewportRect(light->scissor, light->stereo != 0, loop.viewportPixels, false,
                                               *device);
                // The context carries over from light to light: after a shadowed light, one that
                // casts none must have the keywords removed, or it would be drawn with the
                // previous light's shadow variant.
                if ((stateKey & kForwardStateReceivesShadows) && CastsShadows(*light))
                    ApplyLightShadows(data, light, passContext);
                else if (HasShadowKeywords(passContext))
                    ClearShadowKeywordBits(passContext);
                batcher.DrawSingle(passContext, state, *material, entry.pass, passIndex, item.nodeIndex,
                                   item.subMeshIndex, false);
                ++job.stats.singleDraws;
                if (clipped)
                    SetScissor(scissorOn, scissor, *device);
            }
            // Everything was drawn light by light above, so the entry must not reach the batcher's
            // run below.
            continue;
        }

        if (changed)
        {
            // Light setup by mode: Always gets no lights, Base gets the list's lights and the
            // shadow map of its main light alone, and the remaining modes get vertex lights, with
            // the world matrix reset to identity before they are set.
            if (mode == kForwardLightModeAlways)
                SetupVertexLitLights(0, nullptr, passContext);
            else if (mode == kForwardLightModeBase)
            {
                SetupForwardBaseLights(lights, passContext, data.spotCookieTexture, data.attenuationTexture);
                if (stateKey & kForwardStateReceivesShadows)
                    ApplyLightShadows(data, lights.mainLight, passContext);
            }
            else
            {
                Matrix4x4 identity;
                identity.SetIdentity();
                device->SetWorldMatrix(identity);
                SetupVertexLitFromList(lights, passContext);
            }
            if (const LightmapBindingData* bindings =
                    GetForwardDrawHooks().lightmapBindings ? GetForwardDrawHooks().lightmapBindings() : nullptr)
                BindNodeLightmaps(*bindings, node.lightmapWord, passContext);
            // Runs of small meshes may go into dynamic batches whether the item
            // has one drawable pass or several, as the casters' runs do: a lit
            // run of one mesh and material is then one draw, not one per node.
            batcher.SetupPass(passContext, state, *material, entry.pass, passIndex, nodeFlags, true,
                              item.subShaderIndex);
            // Counts runs, not entries: five matching entries in a row give one setup and five
            // added nodes.
            ++job.stats.passSetups;
        }
        batcher.Add({item.nodeIndex, item.subMeshIndex});
    }

    // The last run has no following entry to trigger its flush, and it must be out before the
    // keywords and the scissor are reset.
    batcher.Flush();
    passContext.value &= ~kForwardJobInstancingBit;
    if (HasShadowKeywords(passContext))
        ClearShadowKeywordBits(passContext);
    SetScissor(scissorOn, scissor, *device);

    // Extra nodes behind the last entry's queue belong to no entry, so the last job calls them, up
    // to but not including queueMax. This also covers a pass with no entries, whose single empty
    // range is marked last. Were queueMax 2500, an extra node at 2460 would be called here and one
    // at 2600 left alone.
    if (job.range.isLast && !suppress)
    {
        while (job.range.callbackCursor < loop.nodeCount &&
               loop.nodes[job.range.callbackCursor].extraQueue < job.range.currentQueue)
            ++job.range.callbackCursor;
        const int32_t queueMax = job.queueMax;
        CallExtraNodes(job, loop, remembered, [queueMax](int32_t q) { return q < queueMax; });
    }
    batcher.End();
}

// ---- submission -----------------------------------------------------------------------------------------

namespace
{

// What the device job function reads: one item per job, in job order.
struct ForwardJobSubmission
{
    ForwardPassData* data;
    ForwardDrawJob** jobs;
    DeviceJobItem* items;
};

void RunForwardDrawJobItem(DeviceJobItem* item, void* userData)
{
    auto& submission = *static_cast<ForwardJobSubmission*>(userData);
    // The job is found by the item's position in the array: an item at items + 2 runs jobs[2]. The
    // device must therefore pass a pointer into the submitted array, not to a copy.
    ForwardDrawJob& job = *submission.jobs[item - submission.items];
    job.device = item->device;
    ForwardDrawJob::Run(job, *submission.data);
}

// The cursor job's record: it runs after the sort, before the draws.
struct CallbackCursorRecord
{
    // Borrowed from the frame of SubmitForwardDrawJobs, which waits for this work before its array
    // goes away.
    ForwardDrawJob** jobs;
    ForwardPassData* data;
    uint32_t jobCount;
    int32_t queueMin;
    uint32_t perJob;
};

// Walks all entries in sorted order to find how far the callbacks have come where each job starts.
// A job receives the state before its first entry: if entry 100 opens job 1 and raises the queue
// from 2450 to 3000, job 1 starts at 2450 and makes the callbacks for that step itself.
void RunCallbackCursors(void* raw)
{
    auto* record = static_cast<CallbackCursorRecord*>(raw);
    ForwardPassData& data = *record->data;
    RenderLoop& loop = *data.loop;
    const uint32_t entryCount = data.entries.size();
    // The extra nodes are the last ones of the array: 120 nodes with 5 extra give 115. The
    // subtraction is unsigned, so the extra count must not exceed the node count.
    const uint32_t firstExtra = loop.nodeCount - loop.extraNodeCount;
    DynamicArray<int32_t> entryQueues{MemoryCategory(1)};
    entryQueues.ResizeUninitialized(entryCount);
    for (uint32_t i = 0; i < entryCount; ++i)
        entryQueues[i] = data.items[data.entries[i].itemIndex].queueIndex;
    DynamicArray<int32_t> extraQueues{MemoryCategory(1)};
    extraQueues.ResizeUninitialized(loop.extraNodeCount);
    for (uint32_t k = 0; k < loop.extraNodeCount; ++k)
        extraQueues[k] = loop.nodes[firstExtra + k].extraQueue;
    DynamicArray<ForwardDrawJobRange> ranges{MemoryCategory(1)};
    ranges.ResizeUninitialized(record->jobCount);
    for (uint32_t j = 0; j < record->jobCount; ++j)
        ranges[j] = record->jobs[j]->range;
    AssignCallbackCursors(ranges, entryQueues.data(), entryCount, record->perJob, extraQueues.data(),
                          loop.extraNodeCount, firstExtra, record->queueMin, loop.suppressNodeCallbacks != 0);
    for (uint32_t j = 0; j < record->jobCount; ++j)
    {
        // Copies back just the two computed fields; the entry bounds and isLast keep the values of
        // the split.
        record->jobs[j]->range.callbackCursor = ranges[j].callbackCursor;
        record->jobs[j]->range.currentQueue = ranges[j].currentQueue;
    }
    // The record frees itself here on both routes, scheduled or called directly, so the submitter
    // must not touch it afterwards.
    DeleteTagged(record, kRenderLoopCategory);
}

int32_t ForwardWorkerCount()
{
    const ForwardDrawHooks& hooks = GetForwardDrawHooks();
    // The count may be zero or less; callers clamp it to at least 1.
    return hooks.workerCount ? hooks.workerCount() : GetWorkerThreadCount();
}

void AddStats(ForwardDrawJobStats& sum, const ForwardDrawJobStats& add)
{
    sum.passSetups += add.passSetups;
    sum.singleDraws += add.singleDraws;
    sum.lightmapSends += add.lightmapSends;
    sum.lodSends += add.lodSends;
    sum.ambientSends += add.ambientSends;
    sum.probeVolumeSends += add.probeVolumeSends;
    sum.reflectionSends += add.reflectionSends;
    sum.callbacks += add.callbacks;
}

} // namespace

// Blocks until the jobs are done: it reads their statistics, and the arrays they use are locals of
// this call. opaque selects the queue limits, which decide the extra nodes this pass may call.
ForwardDrawJobStats SubmitForwardDrawJobs(ForwardPassData& data, JobGroup sortJob, bool opaque,
                                          const ShaderGlobalState& passContext)
{
    ForwardDrawJobStats stats;
    RenderLoop& loop = *data.loop;
    const int32_t queueMin = opaque ? kForwardOpaqueQueueMin : kForwardTransparentQueueMin;
    const int32_t queueMax = opaque ? kForwardOpaqueQueueMax : kForwardTransparentQueueMax;
    // A context without a job system draws everything in one range, as does the explicit flag.
    const bool singleJob = (data.flags & kForwardSingleJob) != 0 || !passContext.jobs;
    const uint32_t entryCount = data.entries.size();
    const uint32_t firstExtra = loop.nodeCount - loop.extraNodeCount;

    DynamicArray<ForwardDrawJobRange> ranges{MemoryCategory(1)};
    SplitForwardDrawJobs(entryCount, uint32_t(std::max(ForwardWorkerCount(), 1)), singleJob, firstExtra, queueMin,
                         ranges);
    const uint32_t jobCount = ranges.size();
    // Must equal the step the split used, because the cursor work finds an entry's job as index /
    // perJob. For 1000 entries and 4 workers it is 1000 / 4 + 1 = 251, unless the minimum per job
    // is larger, giving ranges that start at 0, 251, 502 and 753.
    const uint32_t perJob = ForwardEntriesPerJob(entryCount, singleJob ? 1u : uint32_t(std::max(ForwardWorkerCount(), 1)));

    // Sized once: nothing grows while the jobs run.
    DynamicArray<ForwardDrawJob*, 16> jobs{kRenderLoopCategory};
    jobs.ResizeUninitialized(jobCount);
    DynamicArray<DeviceJobItem> items{kRenderLoopCategory};
    items.ResizeUninitialized(jobCount);
    for (uint32_t j = 0; j < jobCount; ++j)
    {
        jobs[j] = NewTagged<ForwardDrawJob>(kRenderLoopCategory, loop, passContext, ranges[j], queueMin, queueMax);
        items[j] = DeviceJobItem{};
    }

    JobGroup dependency = sortJob;
    // A single job starts at the first extra node and at queueMin, which the split has already
    // stored, so the walk is needed for several jobs only.
    if (loop.extraNodeCount != 0 && entryCount != 0 && jobCount > 1)
    {
        auto* record = NewTagged<CallbackCursorRecord>(kRenderLoopCategory);
        *record = {jobs.data(), &data, jobCount, queueMin, perJob};
        if (IsJobQueueRunning())
        {
            JobGroup cursors;
            // Chained behind the sort because it reads the entries in their final order; the draws
            // then depend on this group and thereby on the sort as well.
            ScheduleJob(cursors, &RunCallbackCursors, record, sortJob, 0);
            dependency = cursors;
        }
        else
        {
            // The group is waited for without giving it up, since sortJob is still used below as
            // the draws' dependency and in the final wait.
            if (!sortJob.IsEmpty())
                WaitForJobGroupKeep(sortJob);
            RunCallbackCursors(record);
        }
    }

    ForwardJobSubmission submission{&data, jobs.data(), items.data()};
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->ExecuteDeviceJobs(int32_t(jobCount), &RunForwardDrawJobItem, items.data(), &submission, dependency);
    // A device that drew nothing did not wait; the sort must be over before the entries go.
    if (!dependency.IsEmpty())
        WaitForJobGroup(dependency);
    if (!sortJob.IsEmpty())
        WaitForJobGroup(sortJob);
    // The statistics are read before the release, which may destroy the job and with it the
    // reference on the render loop.
    for (uint32_t j = 0; j < jobCount; ++j)
    {
        AddStats(stats, jobs[j]->stats);
        jobs[j]->Release(kRenderLoopCategory);
    }
    return stats;
}

// Shadow resources go first, while the pass data is still valid. The device then releases the data
// once it is done with it; without a device it is released at once. Callers must not use data
// after this call.
void FinishForward(ForwardPassData& data)
{
    ReleaseForwardShadows(data);
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->ReleaseSharedDataWhenDone(&data);
    else
        data.Release(kRenderLoopCategory);
}

// Takes over the pass data: each path ends in FinishForward. The order matters: shadow maps come
// before the camera's view and target are set, and the data's flags, main light and textures are
// filled in before the jobs that read them are submitted.
void DrawForward(ForwardPassData& data, JobGroup sortJob, const ActiveLight* mainShadowLight, bool afterDeferred,
                 bool drawShadows, bool opaque, uint32_t flags)
{
    const ForwardDrawHooks& hooks = GetForwardDrawHooks();
    const RenderLoopCameraHooks& camera = GetRenderLoopCameraHooks();
    GraphicsDevice* device = GetGraphicsDevice();
    ShaderGlobalState* passContext = GetShaderGlobalState();
    RenderLoop& loop = *data.loop;
    if (!device || !passContext || !loop.camera)
    {
        // Even with nothing to draw, the sort may still be writing to the entries, so it has to
        // finish before the data is released.
        if (!sortJob.IsEmpty())
            WaitForJobGroup(sortJob);
        FinishForward(data);
        return;
    }

    // Empty entries take the render loop's own shadow maps and the camera's hooks.
    (hooks.renderShadowMaps ? hooks.renderShadowMaps : &RenderForwardShadowMaps)(data, mainShadowLight, drawShadows,
                                                                               0, *passContext);
    if (hooks.applyLightmapValues)
        hooks.applyLightmapValues(*passContext);
    // Set after the shadow maps, whose rendering may use other views, and again after the draws so
    // that the command buffers behind them see the camera's view.
    device->SetViewMatrix(loop.worldToView);
    if (drawShadows)
    {
        if (auto clear = hooks.clearCamera ? hooks.clearCamera : camera.clear)
            clear(*loop.camera, false);
    }
    else if (camera.applyTargetState)
        camera.applyTargetState();
    if (auto options = hooks.applySceneRenderOptions ? hooks.applySceneRenderOptions : camera.applySceneOptions)
        options();
    // A headset's eye textures take their part of the target from the camera's viewport.
    if (opaque && !(flags & 0x80u))
        HandViewportToHeadset(*loop.camera);
    // The pair 10 and 11 encloses the opaque draws, 16 and 17 the transparent ones.
    if (camera.runCommandBuffers)
        camera.runCommandBuffers(*loop.camera, opaque ? 10 : 16);

    data.flags |= kForwardInstancing;
    // A missing hook counts as enabled. Combined draws are left out after a deferred pass and
    // whenever the context has a job system; the flag is then cleared explicitly, so a bit set
    // earlier in the data does not survive.
    const bool combined = (!hooks.combinedDrawsEnabled || hooks.combinedDrawsEnabled()) && !afterDeferred &&
                          !passContext->jobs;
    data.flags = combined ? (data.flags | kForwardCombinedDraws) : (data.flags & ~kForwardCombinedDraws);
    // FindShadowRecord compares against this field, so it must be set before the jobs start.
    data.mainShadowLight = mainShadowLight;
    const ForwardShadowMapHooks& shadows = GetForwardShadowMapHooks();
    auto spotCookie = hooks.defaultSpotCookie ? hooks.defaultSpotCookie : shadows.defaultSpotCookie;
    auto attenuation = hooks.attenuationTexture ? hooks.attenuationTexture : shadows.attenuationTexture;
    data.spotCookieTexture = spotCookie ? spotCookie() : nullptr;
    data.attenuationTexture = attenuation ? attenuation() : nullptr;

    SubmitForwardDrawJobs(data, sortJob, opaque, *passContext);

    device->SetViewMatrix(loop.worldToView);
    if (camera.runCommandBuffers)
        camera.runCommandBuffers(*loop.camera, opaque ? 11 : 17);
    FinishForward(data);
}
