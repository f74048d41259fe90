/*
 * Finds the lights that reach each draw node and stores them as one array of scored candidates
 * plus an offset per node. BuildLightLists prepares shared job data on the calling thread and
 * splits the nodes into ranges; each job tests its nodes against the light table and fills its own
 * candidate array and its own slice of offsets. The merge step runs after the jobs, joins their
 * arrays in node order, rebases the offsets and frees the job data. Without a running job queue
 * the same steps run in place. The queue, the light table and the output must outlive the jobs,
 * which hold plain pointers to them.
 */
#include "gfx/lights/PerObjectLightLists.h"

#include "app/GlobalJobQueue.h"
#include "app/ParallelJobs.h"
#include "core/containers/DynamicBitset.h"
#include "core/memory/NewTagged.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/view/DrawNode.h"
#include "gfx/view/NodeLighting.h"
#include "gfx/view/RenderableBase.h"
#include "math/Frustum.h"
#include "math/Matrix4x4.h"
#include "math/Sphere.h"
#include "object/ManagerTable.h"
#include "gfx/lights/LightCulling.h"

#include <algorithm>
#include <cstring>

namespace
{

// One job's pairs; a struct so that an array of them can be built with their
// category. Padded so that no two jobs' headers share a cache line: every
// append writes the count.
constexpr size_t kJobPairsStride = 128;
struct JobPairs
{
    DynamicArray<LightCandidate> pairs{kLightListJobCategory};
    char padding[kJobPairsStride - sizeof(DynamicArray<LightCandidate>)];
};

// Filled before any job starts. After that each job writes only its own pairs and its own part of
// offsetBuffer, so no locking is needed; the merge step then releases everything.
struct alignas(16) LightListJobData
{
    // One bit per node, clear when the node needs no per-object lights.
    DynamicBitset needs{kLightListJobCategory};
    const DrawNodeQueue* queue = nullptr;
    const ActiveLightTable* lights = nullptr;
    int32_t renderPath = 0;
    // The scene's baked lighting has probe positions, and a probe structure.
    uint8_t probesPresent = 0;
    uint8_t probeStructurePresent = 0;
    uint32_t nodeCount = 0;
    PerObjectLightLists* output = nullptr;
    JobPairs jobPairs[kMaxLightListJobs];
    // Pointers into offsetBuffer, each at the first node of its job's range.
    uint32_t* jobOffsets[kMaxLightListJobs] = {};
    uint32_t* offsetBuffer = nullptr;
    // Each node's layer, read from its renderable on the calling thread: the
    // jobs touch no renderer while scripts may run.
    uint8_t* layers = nullptr;
    JobRange ranges[kMaximumJobRanges] = {};
    int32_t jobCount = 0;
};
static_assert(kMaxLightListJobs <= kMaximumJobRanges);

// Node 37 is bit 5 of word 1.
bool NeedBit(const DynamicBitset& bits, uint32_t i)
{
    return (bits.m_Words[i / 32] >> (i % 32)) & 1u;
}

// Boxes that merely touch do not overlap: with centres 2 apart and extents of 1 each, the test 2 <
// 2 fails.
inline bool BoxesOverlapStrictly(const AABB& a, const AABB& b)
{
    const Vector3 d = a.m_Center - b.m_Center;
    const Vector3 e = a.m_Extent + b.m_Extent;
    return std::fabs(d.x) < e.x && std::fabs(d.y) < e.y && std::fabs(d.z) < e.z;
}

int32_t NodeLayer(const DrawNode& node)
{
    return node.renderable ? node.renderable->GetLayer() : 0;
}

// Handles one range of nodes. Offsets count from the start of this job's own pairs, because the
// sizes of the earlier jobs' arrays are not known until all have finished.
void RunLightListJob(void* data, uint32_t index)
{
    LightListJobData& job = *static_cast<LightListJobData*>(data);
    const JobRange& range = job.ranges[index];
    DynamicArray<LightCandidate>& pairs = job.jobPairs[index].pairs;
    uint32_t* offsets = job.jobOffsets[index];
    const DrawNode* nodes = job.queue->nodes.data();
    for (int32_t k = 0; k < range.count; ++k)
    {
        const uint32_t i = uint32_t(range.start + k);
        const uint32_t first = pairs.size();
        // The node still gets an offset. It equals the start of the next node's list, which makes
        // this one empty.
        if (!NeedBit(job.needs, i))
        {
            offsets[k] = first;
            continue;
        }
        const DrawNode& node = nodes[i];
        const bool lightmapped = uint16_t(node.lightmapWord) < 0xFFFEu;
        // A node with a lightmap skips baked lights on every path; the further check without one
        // applies only when the render path is not 0.
        const bool skipBaked = lightmapped || (job.renderPath != 0 &&
                                               NodeHasNoLightmapForModes(node, job.probesPresent != 0,
                                                                         job.probeStructurePresent != 0));
        const uint32_t layerBit = 1u << (job.layers[i] & 31u);
        const bool fading = CollectNodeLights(pairs, *job.lights, node, layerBit, skipBaked);
        // The top bit carries the fading flag, which leaves the lower 31 bits for the offset.
        offsets[k] = first | (fading ? kNodeLightsFadingGroupBit : 0u);
    }
}

// BuildLightLists also calls this after a failed allocation, when either buffer pointer may be
// null.
void FreeJobData(LightListJobData* job)
{
    FreeTagged(job->offsetBuffer, kLightListJobCategory);
    FreeTagged(job->layers, kLightListJobCategory);
    for (int32_t j = 0; j < kMaxLightListJobs; ++j)
        job->jobPairs[j].pairs.Free();
    DeleteTagged(job, kLightListJobCategory);
}

// Runs once, after the last job, and owns the job data from here on: both ways out free it.
void MergeLightLists(void* data)
{
    LightListJobData* job = static_cast<LightListJobData*>(data);
    PerObjectLightLists& output = *job->output;
    uint32_t total = 0;
    for (int32_t j = 0; j < job->jobCount; ++j)
        total += job->jobPairs[j].pairs.size();
    output.pairs.ResizeUninitialized(0);
    // Room for the total is reserved up front, so the resizes in the loop below stay within
    // capacity and need no check of their own.
    const bool roomForPairs = output.pairs.Reserve(total);
    if (!roomForPairs || !output.offsets.ResizeUninitialized(job->nodeCount + 1))
    {
        // Without room every node keeps an empty list rather than a wrong one.
        output.pairs.ResizeUninitialized(0);
        if (output.offsets.ResizeUninitialized(job->nodeCount + 1))
            std::fill(output.offsets.begin(), output.offsets.end(), 0u);
        FreeJobData(job);
        return;
    }
    uint32_t* out = output.offsets.data();
    for (int32_t j = 0; j < job->jobCount; ++j)
    {
        const JobRange& range = job->ranges[j];
        const uint32_t base = output.pairs.size();
        const uint32_t* offsets = job->jobOffsets[j];
        // The sum rebases the offset and leaves the flag in the top bit alone: with 10 pairs from
        // earlier jobs, offset 3 becomes 13, flagged or not.
        for (int32_t k = 0; k < range.count; ++k)
            out[range.start + k] = offsets[k] + base;
        const DynamicArray<LightCandidate>& pairs = job->jobPairs[j].pairs;
        const uint32_t count = pairs.size();
        output.pairs.ResizeUninitialized(base + count);
        if (count != 0)
            std::memcpy(output.pairs.data() + base, pairs.data(), size_t(count) * sizeof(LightCandidate));
    }
    // The extra entry closes the last node's list, so that list i ends where entry i + 1 begins,
    // once the flag bit is masked off.
    out[job->nodeCount] = output.pairs.size();
    FreeJobData(job);
}

// Must finish before the jobs start, since they read both arrays without synchronisation.
void FillNeedBitsAndLayers(LightListJobData& job)
{
    const uint32_t n = job.nodeCount;
    const DrawNode* nodes = job.queue->nodes.data();
    for (uint32_t i = 0; i < n; ++i)
        job.layers[i] = uint8_t(NodeLayer(nodes[i]) & 31);
    // On paths 0 and 1 all bits stay set, so every node is tested against the lights.
    if (job.renderPath <= 1)
        return;
    const int32_t group = job.renderPath == 2 ? kLightListPrePassGroup : kLightListDeferredGroup;
    for (uint32_t i = 0; i < n; ++i)
    {
        if (!NeedsPerObjectLights(nodes[i], group))
            job.needs.m_Words[i / 32] &= ~(1u << (i % 32));
    }
}

} // namespace

// The merge step writes into this object, so a build in flight has to finish before the members go
// away.
PerObjectLightLists::~PerObjectLightLists()
{
    if (!jobGroup.IsEmpty() && IsJobQueueRunning())
        WaitForJobGroup(jobGroup);
}

// Returns the smallest number of nodes worth a job. If the pairs are enough for 4 jobs, 1000 nodes
// give 250 per job; 3 nodes with work for 10 jobs would give 0, which is raised to 1.
int32_t ComputeLightListJobMinimum(uint32_t n, uint32_t totalLights)
{
    // Widened to 64 bits because nodes times lights can exceed 32; 100000 nodes with 50000 lights
    // make 5 billion pairs.
    const uint64_t pairs = uint64_t(n) * uint64_t(totalLights);
    const uint64_t jobs = (pairs + kLightListPairsPerJob - 1) / kLightListPairsPerJob;
    if (jobs == 0)
        return 1;
    return int32_t(std::max<uint64_t>(1, uint64_t(n) / jobs));
}

bool SlotNeedsPerObjectLights(int32_t slotQueue, const RuntimeShader* runtime, int32_t passGroup)
{
    // Nothing to draw the slot on the path with: it goes forward.
    if (!runtime)
        return true;
    // A negative slot queue means that the slot does not override the shader's own queue.
    const int32_t queue = slotQueue >= 0 ? slotQueue : runtime->GetRenderQueue();
    if (queue > kLightListForwardQueueAbove)
        return true;
    // A group outside the valid range counts as needing lights, and the range test has to come
    // before the lookup.
    return passGroup < 0 || passGroup >= kPassGroupCount || runtime->GetGroupChoice(passGroup) == -1;
}

// One slot that needs the lights is enough for the whole node; a node without materials needs
// none.
bool NeedsPerObjectLights(const DrawNode& node, int32_t passGroup)
{
    for (int32_t s = 0; s < node.materialCount; ++s)
    {
        const DrawNodeMaterialSlot& slot = node.materials[s];
        const Shader* shader = slot.properties ? slot.properties->shader : nullptr;
        if (SlotNeedsPerObjectLights(slot.renderQueue, shader ? shader->GetRuntimeShader() : nullptr, passGroup))
            return true;
    }
    return false;
}

// Gives the base brightness scaled by distance, without the render mode bias, which
// CollectNodeLights adds. A light exactly at the position keeps its full base, since r / (0 + r)
// is 1.
float LightImportance(const LightSettings& settings, const Vector3& position, float base)
{
    if (settings.type == kLightDirectional)
        return settings.shadows.shadowKind != 0 ? base * kShadowedDirectionalImportanceFactor : base;
    const float* pose = settings.worldPose.m_Data;
    // Subtracting in double precision keeps small distances accurate when both positions lie far
    // from the origin.
    const double dx = double(position.x) - double(pose[12]);
    const double dy = double(position.y) - double(pose[13]);
    const double dz = double(position.z) - double(pose[14]);
    const float distanceSquared = float(dx * dx + dy * dy + dz * dz);
    const float range = settings.GetRange();
    // The same value fills all four lanes so that this path shares AttenuateFour's formula; one
    // lane is read back.
    const float d[4] = {distanceSquared, distanceSquared, distanceSquared, distanceSquared};
    const float r2 = range * range;
    const float r[4] = {r2, r2, r2, r2};
    return base * AttenuateFour(d, r).x;
}

// Tests the box against the planes of the light's cone taken as a perspective frustum. A true
// result means that the light can be left out.
bool IsBoxOutsideSpotLight(const ActiveLight& light, const AABB& localBounds, const DrawNode& node)
{
    const LightSettings& settings = *light.settings;
    const float range = settings.GetRange();
    const float scaled = range * kSpotConeNearFactor;
    // The near plane follows the range, but when the scaled value does not exceed the minimum the
    // fixed distance replaces it.
    const float nearDistance = scaled > kSpotConeMinimumNear ? scaled : kSpotConeFixedNear;
    Matrix4x4 projection;
    projection.SetPerspectiveCotan(settings.spotCotangent, nearDistance, range);
    Matrix4x4 flip;
    flip.SetScale(Vector3(1.0f, 1.0f, -1.0f));
    // The product runs right to left: object to world, world to light, mirrored z, projection. As
    // it starts in object space, the extracted planes are in object space too, and the local box
    // is tested without being transformed.
    const Matrix4x4 m = projection * flip * settings.inverseWorldPose * node.worldMatrix;
    FrustumPlanes planes;
    ExtractFrustumPlanes(m, planes);
    return !AABBInsideFrustum(localBounds, planes.planes);
}

// Appends the node's lights to pairs and sorts just that part, leaving earlier nodes' entries
// alone. Returns whether any light came from the two fading groups.
bool CollectNodeLights(DynamicArray<LightCandidate>& pairs, const ActiveLightTable& lights, const DrawNode& node,
                       uint32_t layerBit, bool skipBaked)
{
    const uint32_t start = pairs.size();
    const ActiveLight* entries = lights.entries.data();
    const uint32_t total = lights.entries.size();
    // Group ends: directional, spot, point, fading spot, fading point.
    uint32_t ends[5];
    // The groups lie back to back in the table. A local start of 2 and counts of 3, 1, 0, 2 give
    // the ends 2, 5, 6, 6, 8. Clamping to the total keeps wrong counts from running past the
    // entries.
    uint32_t at = std::min(uint32_t(std::max(lights.localStart, 0)), total);
    ends[0] = at;
    for (int g = 0; g < 4; ++g)
    {
        at = std::min(at + uint32_t(std::max(lights.counts[g], 0)), total);
        ends[g + 1] = at;
    }
    const Vector3 position = node.worldBounds.m_Center;
    const int scaleClass = int(node.scaleClass & 3u);
    uint32_t afterFirstPass = start;
    // Carried on from group to group and not reset, so each light is visited at most once.
    uint32_t index = 0;
    for (int g = 0; g < 5; ++g)
    {
        for (; index < ends[g]; ++index)
        {
            const ActiveLight& light = entries[index];
            if ((skipBaked && light.bakeState == 1) || (light.cullingMask & layerBit) == 0 || !light.settings)
                continue;
            bool take;
            if (g == 0)
                take = true;
            else if (g == 1 || g == 3)
                take = BoxesOverlapStrictly(light.bounds, node.worldBounds) &&
                       !IsBoxOutsideSpotLight(light, node.localBounds, node);
            else
            {
                const Sphere sphere(light.sphere.center, light.sphere.radius);
                // The world box is a quick rejection; the second test uses the tighter local box
                // under the node's matrix.
                take = IntersectSphereAABB(node.worldBounds, sphere) &&
                       IntersectSphereTransformedAABB(node.localBounds, node.worldMatrix, sphere, scaleClass);
            }
            if (!take)
                continue;
            // The bias puts important lights ahead of automatic ones as long as their plain scores
            // differ by less than 1000.
            const float key = LightImportance(*light.settings, position, light.brightness) +
                              GetLightRenderModeScoreBias(light.renderMode);
            pairs.PushBack(LightCandidate{int32_t(index), key});
        }
        // Groups 3 and 4 are the fading ones, so entries added after this point are fading lights.
        // Only the count is kept, which the sort below does not change.
        if (g == 2)
            afterFirstPass = pairs.size();
    }
    if (pairs.size() > start)
        std::sort(pairs.begin() + start, pairs.end(),
                  [](const LightCandidate& a, const LightCandidate& b) { return a.score > b.score; });
    return pairs.size() != afterFirstPass;
}

// Returns early with the output left as it was when there are no nodes or no lights. With the job
// queue running, the lists are ready only once output.jobGroup has finished.
void BuildLightLists(int32_t renderPath, const DrawNodeQueue& queue, const ActiveLightTable& lights,
                     PerObjectLightLists& output)
{
    const uint32_t n = queue.GetNodeCount();
    const uint32_t total = lights.entries.size();
    // The offsets keep 31 bits.
    if (n == 0 || total == 0 || n > kNodeLightsOffsetMask / sizeof(uint32_t))
        return;
    // A build still running would merge into the output after this one.
    if (!output.jobGroup.IsEmpty() && IsJobQueueRunning())
        WaitForJobGroup(output.jobGroup);

    LightListJobData* job = NewTagged<LightListJobData>(kLightListJobCategory);
    if (!job)
        return;
    job->queue = &queue;
    job->lights = &lights;
    job->renderPath = renderPath;
    job->nodeCount = n;
    job->output = &output;
    if (BakedLightingSettings* baked = GetBakedLightingSettings())
    {
        job->probesPresent = baked->HasLightProbePositions() ? 1 : 0;
        job->probeStructurePresent = baked->HasLightProbeStructure() ? 1 : 0;
    }

    const int32_t minimum = ComputeLightListJobMinimum(n, total);
    job->jobCount = std::min(ComputeJobRanges(job->ranges, int32_t(n), minimum), kMaxLightListJobs);
    job->offsetBuffer = static_cast<uint32_t*>(
        AllocateTagged(n * uint32_t(sizeof(uint32_t)), kLightListJobCategory, 16, __FILE__, __LINE__));
    job->layers = static_cast<uint8_t*>(AllocateTagged(n, kLightListJobCategory, 16, __FILE__, __LINE__));
    // The need bits start out set, so FillNeedBitsAndLayers only has to clear some.
    if (!job->offsetBuffer || !job->layers || job->jobCount <= 0 || !job->needs.Resize(n, true))
    {
        FreeJobData(job);
        return;
    }
    for (int32_t j = 0; j < job->jobCount; ++j)
    {
        const JobRange& range = job->ranges[j];
        job->jobPairs[j].pairs.Reserve(uint32_t(range.count) * kLightListReservePerNode);
        // The ranges do not overlap, so the jobs can write their slices of the one buffer at the
        // same time.
        job->jobOffsets[j] = job->offsetBuffer + range.start;
    }
    FillNeedBitsAndLayers(*job);

    if (!IsJobQueueRunning())
    {
        for (int32_t j = 0; j < job->jobCount; ++j)
            RunLightListJob(job, uint32_t(j));
        MergeLightLists(job);
        return;
    }
    // The job data belongs to the scheduled work from here on; the merge step may already have
    // freed it when this call returns.
    ScheduleParallelJobAfter(output.jobGroup, &RunLightListJob, job, uint32_t(job->jobCount), JobGroup{},
                             &MergeLightLists, 0);
}
