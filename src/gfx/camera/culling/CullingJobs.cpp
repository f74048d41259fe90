/*
 * Schedules the culling work of a camera and its shadow lights as jobs and holds the code those
 * jobs run. Lists are split into ranges that filter into separate slices of one index array, and a
 * finishing job then closes the gaps, stores the count and frees the job block. With occlusion,
 * the order is query, scene cull, receiver gathering, shadow query and directional casters, linked
 * through fences. Jobs hold pointers into the scope, its lists and its shadow records, so these
 * must neither move nor be freed until the fences are done.
 */
#include "gfx/camera/culling/CullingJobs.h"

#include "app/GlobalJobQueue.h"
#include "app/ModuleInterfaces.h"
#include "core/memory/Allocation.h"
#include "gfx/lighting/LightSettings.h"
#include "math/Frustum.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace {

// The occlusion cull's totals, added to by the cull jobs of every camera.
std::atomic<uint64_t> s_OcclusionCulledRenderers{0};
// Counts finished main-list culls that used a query result, not renderers.
std::atomic<uint64_t> s_OcclusionCulls{0};

void AddOcclusionCulled(int32_t frustumKept, int32_t dataKept)
{
    // A zero or negative difference is skipped, since a negative one would wrap to a huge unsigned
    // value. 40 kept by the frustum and 25 by the data adds 15. Relaxed order is enough because no
    // other data is published through these totals.
    if (frustumKept > dataKept)
        s_OcclusionCulledRenderers.fetch_add(uint64_t(frustumKept - dataKept), std::memory_order_relaxed);
}

// Matches the alignas(16) of the job structures that are built in these blocks.
constexpr uint32_t kJobBlockAlignment = 16;
constexpr uint32_t kJobFlags = 0;

template <class T> T* NewJobBlock()
{
    // Gives null when the allocation fails, which callers must check. The block belongs to the
    // finishing function once the job is scheduled, and to the scheduling code if that fails.
    void* memory = AllocateTagged(sizeof(T), kCameraScopeCategory, kJobBlockAlignment, __FILE__, __LINE__);
    return memory ? new (memory) T() : nullptr;
}

template <class T> void FreeJobBlock(T* block)
{
    // The block was built by placement new, so its destructor is called by hand before the memory
    // is returned under the category it was allocated with.
    block->~T();
    FreeTagged(block, kCameraScopeCategory);
}

// ---------------------------------------------------------------------------
// Scene cull

struct alignas(16) RangeCullJob
{
    // The pointers here are borrowed from the caller of the scheduling function and must stay
    // valid until the finishing job has run.
    const CullingParameters* parameters = nullptr;
    uint32_t occlusionQuery = 0;
    void* occlusionResult = nullptr;
    const RendererListDescriptor* list = nullptr;
    // A pointer and not a value: the occlusion query may clear the flag after this job was
    // scheduled, so it is read when the job runs.
    const uint8_t* occlusion = nullptr;
    int32_t listIndex = 0;
    IndexArray* visible = nullptr;
    // A range's count goes in as the number of candidates and comes out as the number of
    // survivors; its start stays unchanged, because compaction needs it to find the slice.
    JobRange ranges[kMaximumJobRanges] = {};
    int32_t rangeCount = 0;
};

void CullRendererRangeJob(void* data, uint32_t index)
{
    RangeCullJob& job = *static_cast<RangeCullJob*>(data);
    // With a usable query, the main list's indices are written by the module, so there is nothing
    // to do per range. The finishing function filters them, and the untouched count still gives it
    // the full input range.
    const bool occlusion = *job.occlusion != 0;
    if (job.listIndex == 0 && occlusion)
        return;
    JobRange& range = job.ranges[index];
    const CullingParameters& parameters = *job.parameters;
    const RendererListDescriptor& list = *job.list;
    // A range writes from its own start in the shared array. Survivors cannot outnumber
    // candidates, so parallel ranges do not touch each other's slices: a range of 50 from 100
    // stays within slots 100 to 149.
    IndexList out{job.visible->indices + range.start, 0};
    if (occlusion)
    {
        // Layer and level of detail come first, so that the count after them says what the planes
        // and distance alone would have kept. The visibility data then takes the place of the
        // plane test for the list itself, and the second count uses the same tests as the first,
        // which makes the difference the share removed by occlusion.
        CullRangeByLayerAndLod(parameters, list.entries, range.start, range.start + range.count, out);
        const int32_t frustumKept = CountPassingPlanesAndDistance(parameters, list.entries, list.bounds, out);
        FilterByVisibilityData(list.bounds, job.occlusionResult, out);
        FilterByCullDistance(parameters, list.entries, list.bounds, out);
        AddOcclusionCulled(frustumKept, CountPassingPlanesAndDistance(parameters, list.entries, list.bounds, out));
    }
    else
    {
        CullRangeByLayerLodPlanesAndDistance(parameters, list.entries, list.bounds, range.start,
                                             range.start + range.count, out);
    }
    // The custom callback runs last, so what it removes is not counted as culled by occlusion.
    if (parameters.customCull)
        parameters.customCull(out, list.bounds, job.listIndex, parameters.customCullData);
    range.count = out.count;
}

// Runs once after the ranges of one list. It either filters the query's result in place or joins
// the slices, and then releases the job, which must not be used afterwards.
void FinishRendererListCull(void* data)
{
    RangeCullJob* job = static_cast<RangeCullJob*>(data);
    if (job->listIndex == 0 && *job->occlusion != 0)
    {
        CullingModuleInterface* module = GetCullingModule();
        // The module's indices already lie at the start of the array; only their number is
        // fetched. It is limited to the array's capacity, and without the module the list is
        // empty.
        IndexList result{job->visible->indices, 0};
        if (module)
            result.count = std::min(module->GetOcclusionResultCount(job->occlusionQuery), job->visible->capacity);
        // The query knows nothing of layers, levels of detail or cull distances, so its result is
        // filtered here before the count is published.
        FilterByLayerLodAndDistance(*job->parameters, job->list->entries, job->list->bounds, result);
        job->visible->count = result.count;
        // The query's result is conservative and may keep boxes outside the
        // frustum: what it culled is counted among those the frustum keeps.
        const JobRange& all = job->ranges[0];
        // Range 0 spans the whole main list in this case, because scheduling gives it a single
        // range when occlusion is on. The whole list is therefore counted again with the frustum's
        // tests.
        AddOcclusionCulled(CountRangePassingLayerLodPlanesAndDistance(*job->parameters, job->list->entries,
                                                                      job->list->bounds, all.start,
                                                                      all.start + all.count),
                           CountPassingPlanesAndDistance(*job->parameters, job->list->entries, job->list->bounds,
                                                         result));
        s_OcclusionCulls.fetch_add(1, std::memory_order_relaxed);
    }
    else
    {
        // Also taken by the main list when its query failed: its one range then holds an ordinary
        // frustum cull.
        job->visible->count = CompactJobRanges(job->ranges, job->rangeCount, job->visible->indices);
    }
    FreeJobBlock(job);
}

// ---------------------------------------------------------------------------
// Occlusion query

struct alignas(16) OcclusionQueryJob
{
    const CullingParameters* parameters = nullptr;
    int32_t parts = 1;
    uint32_t handles[kOcclusionQueryParts] = {};
    // One byte per part, so parallel parts do not write to the same element. 0 means the part
    // succeeded.
    uint8_t status[kOcclusionQueryParts] = {};
    uint8_t* succeeded = nullptr;
};

void RunOcclusionQueryJob(void* data, uint32_t index)
{
    OcclusionQueryJob& job = *static_cast<OcclusionQueryJob*>(data);
    CullingModuleInterface* module = GetCullingModule();
    // A missing module is reported as a failed part, which makes the scene cull fall back to the
    // frustum.
    job.status[index] = module ? module->RunQueryPart(job.handles[index], job.parameters, int32_t(index), job.parts)
                               : uint8_t(1);
}

// Combines the parts once they have run. The success flag written here is what the scene cull jobs
// read, so they must be scheduled to run after this.
void FinishOcclusionQuery(void* data)
{
    OcclusionQueryJob* job = static_cast<OcclusionQueryJob*>(data);
    bool success = true;
    for (int32_t i = 0; i < job->parts; ++i)
        success = success && job->status[i] == 0;
    if (job->succeeded)
        *job->succeeded = success ? 1 : 0;
    CullingModuleInterface* module = GetCullingModule();
    if (module)
    {
        // Parts are merged only when all of them succeeded, and before they are released below.
        if (success)
            module->MergeQueryParts(job->handles, job->parts);
        // Starts at 1 because handle 0 is the caller's own query; the others were created when the
        // query was scheduled.
        for (int32_t i = 1; i < job->parts; ++i)
            module->ReleaseQueryPart(job->handles[i]);
    }
    FreeJobBlock(job);
}

// ---------------------------------------------------------------------------
// Shadow casters

struct alignas(16) CasterCullJob
{
    // A full copy per job, since the original is a local of the scheduling function and is gone by
    // the time the job runs.
    ShadowCasterTestContext context;
    const ShadowCasterRecord* record = nullptr;
    const CameraLightCullData* camera = nullptr;
    uint32_t shadowQuery = 0;
    int32_t lightType = 0;
    int32_t listIndex = 0;
    IndexArray* casters = nullptr;
    JobRange ranges[kMaximumJobRanges] = {};
    int32_t rangeCount = 0;
};

struct alignas(16) ShadowQueryJob
{
    const CameraRenderScope* scope = nullptr;
    uint32_t handle = 0;
    // The receivers come from the scope and are shared by the lights; the direction is what
    // differs per light.
    Vector3 towardsLight;
};

// The shared body of directional and local caster jobs. A first step fills the range's slice,
// either from the module's shadow query or from the light's caster planes, and later filters
// shrink it in place. The culling parameters are the record's own copy, so the planes are the
// light's and not the camera's.
void CullCasterRange(CasterCullJob& job, uint32_t index, bool directional)
{
    JobRange& range = job.ranges[index];
    const CullingParameters& culling = job.record->culling;
    const RendererListDescriptor& list = job.record->lists[job.listIndex];
    IndexList out{job.casters->indices + range.start, 0};
    CullingModuleInterface* module = GetCullingModule();
    if (directional && job.shadowQuery != 0 && module)
    {
        out.count = module->QueryShadowCasters(job.shadowQuery, job.listIndex, range.start,
                                               range.start + range.count, out.indices);
        // The returned count is bounded by the slice, so later filters do not read into the next
        // range: for a range of 64, a result of 70 becomes 64 and a negative one 0.
        out.count = std::clamp(out.count, 0, range.count);
    }
    else
    {
        CullRangeByPlanes(out, culling, list.bounds, range.start, range.start + range.count);
    }
    // Has to come before the caster tests, which wrap the layer number and rely on out-of-range
    // layers being gone.
    FilterByLayerLodAndDistance(culling, list.entries, list.bounds, out);
    if (directional)
    {
        FilterShadowCasters(out, list.entries, list.bounds, job.context);
        // The custom callback is applied to directional casters and not to those of local lights.
        if (culling.customCull)
            culling.customCull(out, list.bounds, job.listIndex, culling.customCullData);
    }
    else if (job.lightType == kLightPoint)
        FilterShadowCastersBySphere(out, list.entries, list.bounds, job.context);
    else if (job.lightType == kLightSpot)
        FilterShadowCastersByLightFrustum(out, list.entries, list.bounds, job.context);
    else
        out.count = 0;
    range.count = out.count;
}

void CullDirectionalShadowCasterRangeJob(void* data, uint32_t index)
{
    CullCasterRange(*static_cast<CasterCullJob*>(data), index, true);
}

void CullLocalShadowCasterRangeJob(void* data, uint32_t index)
{
    CullCasterRange(*static_cast<CasterCullJob*>(data), index, false);
}

// Joins the slices of one caster list and publishes its count; until then the count says nothing
// about the survivors.
void FinishShadowCasterCull(void* data)
{
    CasterCullJob* job = static_cast<CasterCullJob*>(data);
    job->casters->count = CompactJobRanges(job->ranges, job->rangeCount, job->casters->indices);
    FreeJobBlock(job);
}

void GatherShadowReceiverBoxesJob(void* data)
{
    CameraRenderScope& scope = *static_cast<CameraRenderScope*>(data);
    // Totals are taken first so that both arrays are sized once. List 0 is left out of them and of
    // the loop below. The visible counts are final only after the scene cull, which this job must
    // follow.
    int32_t visibleTotal = 0, boxTotal = 0;
    for (int32_t l = 1; l < kRendererListCount; ++l)
    {
        visibleTotal += scope.visible[l].count;
        boxTotal += scope.lists[l].count;
    }
    // If either array cannot be sized both are emptied, so indices are never left pointing at
    // missing boxes; the shadow query then gets no receivers.
    if (!scope.receiverIndices.ResizeUninitialized(uint32_t(visibleTotal)) ||
        !scope.receiverBoxes.ResizeUninitialized(uint32_t(boxTotal)))
    {
        scope.receiverIndices.ResizeUninitialized(0);
        scope.receiverBoxes.ResizeUninitialized(0);
        return;
    }
    int32_t offset = 0, written = 0;
    for (int32_t l = 1; l < kRendererListCount; ++l)
    {
        const IndexArray& visible = scope.visible[l];
        // Indices are moved from positions within their list to positions in the joined box array.
        // If list 1 has 100 renderers, visible index 7 of list 2 becomes 107.
        for (int32_t i = 0; i < visible.count; ++i)
            scope.receiverIndices[uint32_t(written++)] = visible.indices[i] + offset;
        const RendererListDescriptor& list = scope.lists[l];
        for (int32_t i = 0; i < list.count; ++i)
        {
            // Boxes of hidden renderers are stored too, because the indices address the list by
            // position. That is also why the offset grows by the list's full count and not by its
            // visible count.
            const AABB& box = list.bounds[i];
            scope.receiverBoxes[uint32_t(offset + i)] = BoxMinMax(box.GetMin(), box.GetMax());
        }
        offset += list.count;
    }
}

// Must run after the receivers are gathered, as it reads both arrays. It frees its own block,
// since it is scheduled without a finishing function, and does so even when there is no module.
void ComputeOcclusionShadowQueryJob(void* data)
{
    ShadowQueryJob* job = static_cast<ShadowQueryJob*>(data);
    if (CullingModuleInterface* module = GetCullingModule())
    {
        static_assert(sizeof(BoxMinMax) == 6 * sizeof(float), "the module reads boxes as six floats");
        const CameraRenderScope& scope = *job->scope;
        module->ComputeShadowQuery(job->handle, scope.receiverIndices.data(), int32_t(scope.receiverIndices.size()),
                                   reinterpret_cast<const float*>(scope.receiverBoxes.data()),
                                   int32_t(scope.receiverBoxes.size()), job->towardsLight);
    }
    FreeJobBlock(job);
}

// Gives null for an index outside the visible lights or a light without settings; the schedulers
// skip such a record.
const LightSettings* SettingsOf(const CameraRenderScope& scope, const ShadowCasterRecord& record)
{
    if (record.lightIndex < 0 || uint32_t(record.lightIndex) >= scope.visibleLights.entries.size())
        return nullptr;
    return scope.visibleLights.entries[uint32_t(record.lightIndex)].settings;
}

int32_t ListCounts(const ShadowCasterRecord& record, int32_t counts[kRendererListCount])
{
    // Uses the capacity because the arrays have been sized but not filled at this point, so their
    // count is still 0.
    for (int32_t l = 0; l < kRendererListCount; ++l)
        counts[l] = record.casters[l].capacity;
    return CountNonEmptyLists(counts);
}

// Schedules one parallel job per list with candidates into the record's fence.
void ScheduleCasterLists(CameraRenderScope& scope, ShadowCasterRecord& record, const LightSettings& light,
                         bool directional, JobGroup dependency)
{
    int32_t counts[kRendererListCount];
    const int32_t lists = ListCounts(record, counts);
    // Returns before the fence is opened, so a light without candidates leaves it as it was.
    if (lists == 0)
        return;
    const CameraLightCullData& camera = *scope.lightCullData;
    ShadowCasterTestContext context;
    context.shadowData = &camera;
    const bool hasLightmapIndex = light.bakedLightId >= 0;
    // Lightmapped renderers are left out when the camera asks for it and the light's bake mode
    // comes out as 1: a spot light with baked id 3 and bakeMode 1 qualifies, while the same light
    // with id -1 gives mode 0 and does not.
    context.excludeLightmapped =
        camera.lightmappedShadows && ComputeLightBakeMode(light.type, hasLightmapIndex, light.bakeMode) == 1;
    // A caster needs a layer that both the light affects and the camera draws: 6 and 3 leave 2,
    // which is layer 1.
    context.layerMask = light.affectedLayers & camera.cullingMask;
    if (light.type == kLightPoint)
    {
        context.sphereCenter = light.worldPose.GetPosition();
        context.sphereRadius = light.range;
    }
    else if (light.type == kLightSpot)
    {
        // The spot frustum is square and ends at the light's range. The z flip below turns a point
        // at z = 5 in the light's space into z = -5, the side this projection looks towards.
        context.lightProjection.SetPerspective(light.coneAngle, 1.0f, kSpotCasterFrustumNear, light.range);
        Matrix4x4 flip;
        flip.SetScale(Vector3(1.0f, 1.0f, -1.0f));
        context.lightView = flip * light.inverseWorldPose;
        FrustumPlanes planes;
        ExtractFrustumPlanes(context.lightProjection * context.lightView, planes);
        // Copied into the context because the extracted planes are local to this block.
        std::copy(std::begin(planes.planes), std::end(planes.planes), context.frustumPlanes);
    }

    // Announces as many jobs as there are lists with room. A job that cannot be made is skipped,
    // its list stays empty, and the fence is still closed by End.
    JobFenceList::Begin(record.fence, lists);
    for (int32_t l = 0; l < kRendererListCount; ++l)
    {
        if (counts[l] == 0)
            continue;
        CasterCullJob* job = NewJobBlock<CasterCullJob>();
        if (!job)
            continue;
        job->context = context;
        // Points into the record array of the scope, so that array must not grow while caster jobs
        // are pending: moving its records would leave these pointers dangling.
        job->record = &record;
        job->camera = &camera;
        job->shadowQuery = record.moduleHandle;
        job->lightType = light.type;
        job->listIndex = l;
        job->casters = &record.casters[l];
        job->rangeCount = ComputeJobRanges(job->ranges, counts[l], kCasterCullMinimumPerJob);
        // When scheduling fails the finishing function will not run, so the block is released
        // here.
        if (!JobFenceList::ScheduleParallelJob(record.fence,
                                               directional ? CullDirectionalShadowCasterRangeJob
                                                           : CullLocalShadowCasterRangeJob,
                                               job, uint32_t(job->rangeCount), dependency, FinishShadowCasterCull,
                                               kJobFlags))
            FreeJobBlock(job);
    }
    JobFenceList::End(record.fence, kJobFlags);
}

} // namespace

OcclusionCullTotals GetOcclusionCullTotals()
{
    // The two totals are loaded separately, so while culls are running they may come from slightly
    // different moments.
    OcclusionCullTotals totals;
    totals.culledRenderers = s_OcclusionCulledRenderers.load(std::memory_order_relaxed);
    totals.culls = s_OcclusionCulls.load(std::memory_order_relaxed);
    return totals;
}

int32_t CountNonEmptyLists(const int32_t counts[kRendererListCount])
{
    int32_t n = 0;
    // Tests for non-zero; the result is used as the number of jobs announced to a fence.
    for (int32_t l = 0; l < kRendererListCount; ++l)
        n += counts[l] != 0 ? 1 : 0;
    return n;
}

int32_t CompactJobRanges(const JobRange* ranges, int32_t rangeCount, int32_t* indices)
{
    if (rangeCount <= 0)
        return 0;
    // The first range has to start at slot 0, because its indices are taken to be in place
    // already. Ranges must also be in ascending order, so that data moves down and never over a
    // slice still to be read. Slices at 0, 10 and 20 with 3, 2 and 4 survivors end up at 0, 3 and
    // 5, for a total of 9.
    int32_t total = ranges[0].count;
    for (int32_t r = 1; r < rangeCount; ++r)
    {
        // memmove and not memcpy, as the slices can overlap: 8 indices moving from slot 10 to slot
        // 9 do. Empty slices and those already in place are skipped.
        if (ranges[r].count != 0 && ranges[r].start != total)
            std::memmove(indices + total, indices + ranges[r].start, size_t(ranges[r].count) * sizeof(int32_t));
        total += ranges[r].count;
    }
    return total;
}

void ScheduleSceneCulling(JobGroup& fence, JobGroup dependency, const RendererListDescriptor* lists,
                          const CullingParameters& parameters, IndexArray* visible, uint32_t occlusionQuery,
                          const uint8_t* occlusionUsable)
{
    CullingModuleInterface* module = GetCullingModule();
    void* occlusionResult = nullptr;
    // Fetched once while scheduling and handed to the jobs, which use it only if the flag still
    // says occlusion when they run.
    if (parameters.occlusion && module)
        occlusionResult = module->GetOcclusionResult(occlusionQuery);

    int32_t counts[kRendererListCount];
    for (int32_t l = 0; l < kRendererListCount; ++l)
    {
        counts[l] = lists[l].count;
        // Cleared before anything is scheduled, so a list that is empty or whose job cannot be
        // made reads as having nothing visible.
        visible[l].count = 0;
    }
    const int32_t nonEmpty = CountNonEmptyLists(counts);
    if (nonEmpty == 0)
        return;
    JobFenceList::Begin(fence, nonEmpty);
    for (int32_t l = 0; l < kRendererListCount; ++l)
    {
        if (counts[l] == 0 || visible[l].indices == nullptr)
            continue;
        RangeCullJob* job = NewJobBlock<RangeCullJob>();
        if (!job)
            continue;
        job->parameters = &parameters;
        job->occlusionQuery = occlusionQuery;
        job->occlusionResult = occlusionResult;
        job->list = &lists[l];
        // Without a separate flag the jobs follow the parameters' own setting, which means the
        // query result is taken as usable.
        job->occlusion = occlusionUsable ? occlusionUsable : &parameters.occlusion;
        job->listIndex = l;
        job->visible = &visible[l];
        // Limited to the array's capacity, because the ranges also define where the jobs write.
        const int32_t n = std::min(counts[l], visible[l].capacity);
        // One range keeps both outcomes simple: with a usable query the finishing function reads
        // it as the extent of the list, and with a failed one the single job culls the whole list
        // by the frustum.
        if (l == 0 && parameters.occlusion)
        {
            job->ranges[0] = JobRange{0, n, 1};
            job->rangeCount = 1;
        }
        else
        {
            job->rangeCount = ComputeJobRanges(job->ranges, n, kSceneCullMinimumPerJob);
        }
        if (!JobFenceList::ScheduleParallelJob(fence, CullRendererRangeJob, job, uint32_t(job->rangeCount),
                                               dependency, FinishRendererListCull, kJobFlags))
            FreeJobBlock(job);
    }
    JobFenceList::End(fence, kJobFlags);
}

// The dependency has to cover the occlusion query if there is one, since the jobs read the success
// flag it writes.
void ScheduleSceneCulling(CameraRenderScope& scope, JobGroup dependency)
{
    // A query that failed, or never ran, leaves its result unwritten: the
    // frustum cull stays.
    ScheduleSceneCulling(scope.sceneCullFence, dependency, scope.lists, scope.culling, scope.visible,
                         scope.occlusionQuery, scope.culling.occlusion ? &scope.occlusionQuerySucceeded : nullptr);
}

void ScheduleOcclusionQuery(JobGroup& fence, uint32_t query, const CullingParameters& parameters,
                            uint8_t* succeeded)
{
    CullingModuleInterface* module = GetCullingModule();
    // The success flag is left as it was on these early exits, so the caller must have given it a
    // meaningful value beforehand.
    if (!module || query == 0)
        return;
    OcclusionQueryJob* job = NewJobBlock<OcclusionQueryJob>();
    if (!job)
        return;
    job->parameters = &parameters;
    job->succeeded = succeeded;
    // With few worker threads, or when the parameters ask for a single job, the query is not split
    // and the merge sees just the caller's handle.
    job->parts = GetWorkerThreadCount() < kOcclusionQueryMinimumWorkers || parameters.singleJob
                     ? 1
                     : kOcclusionQueryParts;
    job->handles[0] = query;
    // These extra parts are owned by the job and released by its finishing function.
    for (int32_t i = 1; i < job->parts; ++i)
        job->handles[i] = module->CreateQueryPart(query);
    // Must be set before scheduling: the finishing function writes the real outcome, and a later
    // assignment here could overwrite a reported failure.
    if (succeeded)
        *succeeded = 1;
    ScheduleParallelJob(fence, RunOcclusionQueryJob, job, uint32_t(job->parts), FinishOcclusionQuery, kJobFlags);
}

// The order of the tests matters: an area light gives 2 even without a lightmap index, and other
// lights without one give 0 whatever their bake type. Result 1 is the value the caster scheduling
// checks for when it excludes lightmapped renderers.
int32_t ComputeLightBakeMode(int32_t lightType, bool hasLightmapIndex, int32_t bakeType)
{
    if (lightType == kLightArea)
        return 2;
    if (!hasLightmapIndex)
        return 0;
    return bakeType == 1 ? 1 : 2;
}

void CopyCullingParametersWithLists(ShadowCasterRecord& target, const CullingParameters& source,
                                    const RendererListDescriptor* lists)
{
    // The record gets its own copy, so the light's planes can replace the camera's without
    // changing what the scene cull jobs read.
    CopyCullingParameters(target.culling, source);
    std::copy(lists, lists + kRendererListCount, target.lists);
}

// Prepares one record for its light: copies the camera's parameters, sizes the index arrays,
// builds the caster planes and puts them into the copy. It must finish before the record's jobs
// are scheduled, because they read the copy through the record.
void SetupShadowCullData(const VisibleLightRecord& light, const CameraLightCullData& camera,
                         const CullingParameters& cameraCulling, const RendererListDescriptor* lists,
                         ShadowCasterRecord& record)
{
    CopyCullingParametersWithLists(record, cameraCulling, lists);
    int32_t counts[kRendererListCount];
    // Sized for the worst case in which the whole list casts shadows, so the ranges need no
    // further growth.
    for (int32_t l = 0; l < kRendererListCount; ++l)
        counts[l] = lists[l].count;
    AllocateShadowIndexArrays(counts, record);

    const LightSettings* settings = light.settings;
    const int32_t type = settings ? settings->type : light.type;
    const bool directional = type == kLightDirectional;
    Vector3 lightVector;
    // Holds a direction, the pose's third axis, for a directional light and a position for the
    // others; the plane builder gets the type along with it to tell them apart.
    if (settings)
        lightVector = directional ? settings->worldPose.GetAxis(2) : settings->worldPose.GetPosition();
    else
        lightVector = light.position;
    BuildCasterCullingPlanes(camera.orthographic != 0, camera.frustumPlanes, camera.clipToWorld, camera.position, 1.0f,
                             camera.shadowRangeFraction, type, lightVector, record.casterPlanes,
                             kLightCasterPlaneSkips);

    CullingParameters& culling = record.culling;
    culling.cullingMatrix = camera.cullingMatrix;
    culling.position = camera.position;
    // The level-of-detail view is filled from the camera, not the light, so casters are judged at
    // the distance from which the camera sees them.
    CullingCameraData view = cameraCulling.camera;
    view.lod.position = camera.position;
    view.lod.orthographic = camera.orthographic;
    view.lod.orthographicSize = camera.orthographicSize;
    view.lod.fieldOfView = camera.fieldOfView;
    SetCullingPlanes(culling, view, camera.cullingMask, record.casterPlanes.planes, record.casterPlanes.count);
    // The axis points along the light's rays, so the opposite vector leads towards the light.
    if (directional)
        record.towardsLight = -lightVector;
}

void ScheduleDirectionalShadowCasterCulling(int32_t count, const RendererListDescriptor* lists,
                                            CameraRenderScope& scope)
{
    // The first count records must exist already; with fewer, nothing is scheduled for any of
    // them.
    if (count <= 0 || !scope.lightCullData || int32_t(scope.shadowRecords.size()) < count)
        return;
    int32_t total = 0;
    for (int32_t l = 0; l < kRendererListCount; ++l)
        total += lists[l].count;
    if (total == 0)
        return;
    CullingModuleInterface* module = GetCullingModule();
    const bool occlusion = scope.culling.occlusion != 0 && module != nullptr;
    // One gathering job serves the queries of all directional lights, as the receivers do not
    // depend on the light.
    JobGroup receivers;
    if (occlusion)
        ScheduleJob(receivers, GatherShadowReceiverBoxesJob, &scope, scope.sceneCullFence, kJobFlags);

    for (int32_t r = 0; r < count; ++r)
    {
        ShadowCasterRecord& record = scope.shadowRecords[uint32_t(r)];
        const LightSettings* settings = SettingsOf(scope, record);
        if (!settings)
            continue;
        // Comes before the query is created, because the bounds bound to it and the direction
        // handed to its job are read from the record filled here.
        SetupShadowCullData(scope.visibleLights.entries[uint32_t(record.lightIndex)], *scope.lightCullData,
                            scope.culling, lists, record);
        int32_t counts[kRendererListCount];
        if (ListCounts(record, counts) == 0)
            continue;
        JobGroup query;
        if (occlusion)
        {
            record.moduleHandle = module->CreateShadowQuery(scope.occlusionData);
            static_assert(sizeof(AABB) == 6 * sizeof(float), "the module reads caster boxes as six floats");
            const float* listBounds[kRendererListCount];
            for (int32_t l = 0; l < kRendererListCount; ++l)
                listBounds[l] = reinterpret_cast<const float*>(record.lists[l].bounds);
            module->BindShadowQuery(record.moduleHandle, scope.occlusionQuery, &scope.occlusionQuerySucceeded,
                                    listBounds, kRendererListCount);
            ShadowQueryJob* job = NewJobBlock<ShadowQueryJob>();
            if (job)
            {
                job->scope = &scope;
                job->handle = record.moduleHandle;
                job->towardsLight = record.towardsLight;
                // Waiting on the receivers makes this wait on the scene cull too, and the caster
                // ranges in turn wait on this query.
                ScheduleJob(query, ComputeOcclusionShadowQueryJob, job, receivers, kJobFlags);
            }
        }
        ScheduleCasterLists(scope, record, *settings, true, query);
    }
    // The receiver job is covered by the query jobs after it; the scope's
    // further fence keeps it in reach when no query was scheduled.
    if (!receivers.IsEmpty())
    {
        // The old group is waited for before the fence is replaced, since overwriting it would
        // lose the handle to jobs that may still be running.
        WaitForJobGroup(scope.furtherCullFence);
        scope.furtherCullFence = receivers;
    }
}

void ScheduleLocalShadowCasterCulling(int32_t first, int32_t end, CameraRenderScope& scope)
{
    if (!scope.lightCullData)
        return;
    // The range is cut to the records that exist, so an end beyond the array or a negative first
    // is harmless.
    end = std::min(end, int32_t(scope.shadowRecords.size()));
    for (int32_t r = std::max(first, 0); r < end; ++r)
    {
        ShadowCasterRecord& record = scope.shadowRecords[uint32_t(r)];
        const LightSettings* settings = SettingsOf(scope, record);
        if (!settings)
            continue;
        SetupShadowCullData(scope.visibleLights.entries[uint32_t(record.lightIndex)], *scope.lightCullData,
                            scope.culling, scope.lists, record);
        // No shadow query is made for local lights: their casters are found with the record's
        // planes and then narrowed by the sphere or cone of the light.
        ScheduleCasterLists(scope, record, *settings, false, scope.sceneCullFence);
    }
}
