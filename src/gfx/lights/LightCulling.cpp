/*
 * Turns the global light list into the table of light entries for one camera. CollectCameraLights
 * separates usable directional lights from local ones, which get bounding spheres.
 * ScheduleLightCulling or CullLightsSerially tests those spheres in ranges and merges the results
 * into LightCullBuffers, which Prepare must have sized beforehand. AddDirectionalActiveLights goes
 * before BuildLocalActiveLights, because it records where the local entries start. Table entries
 * hold counted references to settings records, which Clear and ReleaseAll give back.
 */
#include "gfx/lights/LightCulling.h"

#include "app/GlobalJobQueue.h"
#include "app/ModuleInterfaces.h"
#include "app/ParallelJobs.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "gfx/lighting/LightShaderValues.h"
#include "math/Frustum.h"
#include "object/Entity.h"
#include "gfx/lights/Light.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace
{

constexpr MemoryCategory kCullJobCategory = MemoryCategory(2);
const Rect kFullViewport(0.0f, 0.0f, 1.0f, 1.0f);

void RetainSettings(LightSettings& settings)
{
    // Entries are released on other threads: the count changes atomically.
    settings.Retain();
}

// Gives 0 for a light without a baked id, 1 for a baked one whose mode is realtime, and 2 for area
// lights and the rest. Id -1 gives 0; id 3 gives 1 or 2 by its mode.
int32_t BakeStateOf(const LightSettings& s)
{
    if (s.type == kLightArea)
        return 2;
    if (s.bakedLightId < 0)
        return 0;
    return s.bakeMode == kLightBakeRealtime ? 1 : 2;
}

// The fields every entry shares.
void FillCommon(LightSettings& s, ActiveLight& entry)
{
    // The entry owns this reference until its table is cleared or released. It also keeps the
    // count above 1, so a setter called on the light after culling writes to a copy and the entry
    // keeps its values.
    RetainSettings(s);
    entry.settings = &s;
    entry.shadowSlot = -1;
    entry.bakeState = BakeStateOf(s);
    entry.cullingMask = s.affectedLayers;
    entry.hasCookie = s.hasCookie;
    // Resolved now: a cookie destroyed since the record was precomputed binds nothing.
    TextureSlotBinding::FillFromId(entry.cookie, s.cookie, true);
    entry.renderMode = s.lightingPriority;
    entry.type = s.type;
    entry.brightness = ComputeLightBrightness(s);
}

void PointCubeCorners(const Vector3& c, float r, Vector3 out[8])
{
    // Bits 0, 1 and 2 of i choose the sign on x, y and z: i = 5 gives +r, -r, +r.
    for (int i = 0; i < 8; ++i)
        out[i] = Vector3(c.x + ((i & 1) ? r : -r), c.y + ((i & 2) ? r : -r), c.z + ((i & 4) ? r : -r));
}

void RunCullJob(void* data, uint32_t job)
{
    LightCullJob(*static_cast<LightCullJobRecord*>(data), int32_t(job));
}

void RunMerge(void* data)
{
    MergeLightCullResults(*static_cast<LightCullJobRecord*>(data));
}

// The record keeps the addresses of the inputs and buffers, not copies, so they must stay alive
// and in place until MergeLightCullResults has run. On a null result the callers leave the counts
// at 0.
LightCullJobRecord* MakeJobRecord(const CameraCullInputs& parameters, const DynamicArray<LightCullSphere>& spheres,
                                  LightCullBuffers& buffers, const LightPointerArray& lights)
{
    void* memory = AllocateTagged(sizeof(LightCullJobRecord), kCullJobCategory, alignof(LightCullJobRecord),
                                  __FILE__, __LINE__);
    if (!memory)
        return nullptr;
    auto* record = new (memory) LightCullJobRecord{};
    record->parameters = &parameters;
    record->spheres = spheres.data();
    record->lights = &lights;
    record->buffers = &buffers;
    // Fewer lights than kLightsPerCullJob divide to 0 below, which the outer max turns into one
    // job.
    const int32_t n = int32_t(lights.size());
    JobRange ranges[kMaximumJobRanges];
    // Each job takes at least kLightsPerCullJob lights.
    const int32_t jobs = std::max(1, std::min(ComputeJobCount(n, kLightsPerCullJob), n / kLightsPerCullJob));
    record->rangeCount = SplitJobRanges(ranges, n, std::min(jobs, kMaxLightCullJobs));
    for (int32_t i = 0; i < record->rangeCount; ++i)
        record->ranges[i] = {ranges[i].start, ranges[i].count, 0};
    return record;
}

} // namespace

bool CameraCullInputs::IsInShadowCasterBounds(const AABB& box) const
{
    // When there is a shadow sphere it decides alone; the caster planes serve as the test without
    // one.
    if (hasShadowSphere)
    {
        const Vector3 d = box.m_Center - shadowSphereCenter;
        const Vector3 e = box.m_Extent;
        // The box's closest point to the sphere centre.
        const float dx = std::max(std::fabs(d.x) - e.x, 0.0f);
        // On one axis, a centre 5 away with extent 2 leaves a gap of 3, and a sphere of radius 3
        // still counts as touching. Overlap on an axis gives 0.
        const float dy = std::max(std::fabs(d.y) - e.y, 0.0f);
        const float dz = std::max(std::fabs(d.z) - e.z, 0.0f);
        return dx * dx + dy * dy + dz * dz <= shadowSphereRadius * shadowSphereRadius;
    }
    return AABBInsidePlanes(box, shadowCasterPlanes, shadowCasterPlaneCount);
}

CameraLightView CameraLightView::FromInputs(const CameraCullInputs& inputs)
{
    CameraLightView view;
    view.forward = inputs.forward;
    // With this offset, Dot(forward, p) + offset is the depth of p in front of the camera. A
    // camera at z = 10 looking along +z has offset -10, so a point at z = 25 lies at depth 15.
    view.offset = -Dot(inputs.forward, inputs.position);
    view.farClip = inputs.farClip;
    view.shadowsInRange = inputs.shadowDistance > inputs.nearClip ? 1 : 0;
    view.cullingMask = inputs.cullingMask;
    return view;
}

ActiveLight& ActiveLightTable::Append()
{
    // Capacity goes from 0 to 1 and then doubles. Growth can move the entries, so a reference from
    // an earlier Append must not be used after the next one.
    if (entries.size() == entries.capacity())
        entries.Reserve(std::max<uint32_t>(1, entries.capacity() * 2));
    ActiveLight blank;
    // Zeroing gives a defined value to fields that a fill function leaves out:
    // FillDirectionalActiveLight sets no sphere, range, stereo or near and far plane flags.
    std::memset(static_cast<void*>(&blank), 0, sizeof(blank));
    return entries.PushBack(blank);
}

namespace {


} // namespace

bool ActiveLightTable::Reserve(uint32_t count)
{
    return ReserveOwned(entries, count);
}

// Copies the entries without taking references to their settings; CopyShared adds those
// afterwards, so that both tables can release their entries independently.
void ActiveLightTable::Assign(const ActiveLightTable& source)
{
    if (&source == this)
        return;
    if (entries.capacity() < source.entries.size() && !Reserve(source.entries.size()))
        return;
    entries.Assign(source.entries);
}

void ActiveLightTable::CopyShared(const ActiveLightTable& source, ActiveLightTable& target)
{
    target.Assign(source);
    target.hasMainLight = source.hasMainLight;
    target.localStart = source.localStart;
    std::copy(std::begin(source.counts), std::end(source.counts), std::begin(target.counts));
    target.anyDirectionalShadows = source.anyDirectionalShadows;
    for (ActiveLight& entry : target.entries)
    {
        if (entry.settings)
            entry.settings->Retain();
    }
}

// Gives back the references and the storage but leaves the counters alone. Clear also resets the
// counters and flags, and empties the array by resizing it so it can be refilled.
void ActiveLightTable::ReleaseAll()
{
    for (ActiveLight& entry : entries)
    {
        if (entry.settings)
            entry.settings->Release();
    }
    entries.Free();
}

void ActiveLightTable::ClearCounters()
{
    localStart = 0;
    std::fill(std::begin(counts), std::end(counts), 0);
}

void ActiveLightTable::Clear()
{
    for (ActiveLight& entry : entries)
    {
        if (entry.settings)
            entry.settings->Release();
    }
    entries.ResizeUninitialized(0);
    hasMainLight = 0;
    localStart = 0;
    std::fill(std::begin(counts), std::end(counts), 0);
    anyDirectionalShadows = 0;
}

// Sizes the buffers for n local lights. Light i has its two eye rectangles at 2i and 2i + 1.
// LightCullJob lists a light as visible or as fading, not both, so n fading slots still suffice
// when BuildLocalActiveLights moves visible lights over to them.
void LightCullBuffers::Prepare(uint32_t n)
{
    visible.ResizeUninitialized(n);
    fading.ResizeUninitialized(n);
    fades.ResizeUninitialized(n);
    rects.ResizeInitialized(2 * n);
    rectFlags.ResizeInitialized(n);
    visibleCount = 0;
    fadingCount = 0;
}

float ComputeLightBrightness(const LightSettings& s)
{
    return (s.color.g * kLuminanceWeightGreen + s.color.r * kLuminanceWeightRed + s.color.b * kLuminanceWeightBlue) *
           s.intensity;
}

// Passes the lights that BakeStateOf rates 0 or 1, provided they share a layer with the mask, are
// bright enough and are usable. A mask of 0 rejects them all.
bool IsLightRealtimeForLayers(const Light& light, uint32_t layerMask)
{
    const LightSettings& s = light.GetSettings();
    return s.type != kLightArea && (s.bakedLightId < 0 || s.bakeMode == kLightBakeRealtime) &&
           (s.affectedLayers & layerMask) != 0 && s.intensity >= kMinRealtimeLightIntensity && IsLightUsable(s);
}

// Appends to the arrays without emptying them. Index i must name the same light in locals, spheres
// and shadowFlags, so the three pushes belong together; the culling buffers store that index.
// Directional lights get no sphere and skip the plane tests.
void CollectCameraLights(LightPointerArray& directionals, LightPointerArray& locals,
                         DynamicArray<LightCullSphere>& spheres, DynamicArray<uint8_t>& shadowFlags,
                         const CameraCullInputs& parameters)
{
    LightListNode* sentinel = GetLightList();
    for (LightListNode* node = sentinel->next; node != sentinel; node = node->next)
    {
        Light* light = LightFromNode(node);
        if (!IsLightRealtimeForLayers(*light, parameters.cullingMask))
            continue;
        const LightSettings& s = light->GetSettings();
        switch (s.type)
        {
        case kLightDirectional:
            directionals.PushBack(light);
            break;
        case kLightSpot:
        case kLightPoint:
        {
            locals.PushBack(light);
            // The slanted edge of a cone is longer than its axis, so a spot's range is scaled up:
            // range 10 with an inverse cosine of 1.25 gives radius 12.5.
            const float radius = s.type == kLightPoint ? s.range : s.range * s.spotInverseCosine;
            spheres.PushBack(LightCullSphere{s.worldPose.GetAxis(3), radius});
            shadowFlags.PushBack(s.shadows.shadowKind != 0 ? 1 : 0);
            break;
        }
        // Area lights were filtered out above, so other types outside the switch end up here; they
        // are logged and left out. snprintf shortens a name too long for the buffer.
        default:
        {
            char message[160];
            std::snprintf(message, sizeof(message), "Light \"%s\" has type %d, which the cameras cannot draw",
                          light->GetEntity() ? light->GetEntity()->GetName() : "", int(s.type));
            LogMessage(message, 0, __FILE__, kUnknownLightTypeLine, 1, light);
            break;
        }
        }
    }
}

// Returns an index, or -1 if no light beats kBrightestLightThreshold. Shadow casters have their
// brightness weighted by a factor. The comparison is strict, so of two equal lights the earlier
// one wins, and the order of the list matters.
int32_t FindBrightestDirectionalLight(Light* const* lights, int32_t count)
{
    int32_t best = -1;
    float bestBrightness = kBrightestLightThreshold;
    auto consider = [&](int32_t i)
    {
        const LightSettings& s = lights[i]->GetSettings();
        if (s.lightingPriority == kLightPriorityNeverMain)
            return;
        float brightness = ComputeLightBrightness(s);
        if (s.shadows.shadowKind != 0)
            brightness *= kShadowedLightBrightnessFactor;
        if (brightness > bestBrightness)
        {
            bestBrightness = brightness;
            best = i;
        }
    };
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        consider(i);
        consider(i + 1);
        consider(i + 2);
        consider(i + 3);
    }
    for (; i < count; ++i)
        consider(i);
    return best;
}

Light* FindMainDirectionalLight(bool filtered)
{
    LightPointerArray lights(MemoryCategory::Temporary);
    LightListNode* sentinel = GetLightList();
    for (LightListNode* node = sentinel->next; node != sentinel; node = node->next)
    {
        Light* light = LightFromNode(node);
        if (light->GetSettings().type != kLightDirectional)
            continue;
        // With all mask bits set, the layer test passes any light that affects at least one layer.
        if (filtered && !IsLightRealtimeForLayers(*light, 0xFFFFFFFFu))
            continue;
        lights.PushBack(light);
    }
    const int32_t best = FindBrightestDirectionalLight(lights.data(), int32_t(lights.size()));
    return best < 0 ? nullptr : lights[uint32_t(best)];
}

void FillDirectionalActiveLight(const Light& light, ActiveLight& entry)
{
    FillCommon(const_cast<Light&>(light).GetSettings(), entry);
    const float infinity = std::numeric_limits<float>::infinity();
    // Infinite extents keep a bounds test from excluding a directional light, which has no limited
    // reach; the full viewport rectangles do the same on screen.
    entry.bounds = AABB(Vector3(0.0f, 0.0f, 0.0f), Vector3(infinity, infinity, infinity));
    entry.scissor[0] = entry.scissor[1] = kFullViewport;
    entry.skipInFilteredLists = 0;
    entry.fade = 1.0f;
    entry.castsShadowsHere = 1;
    entry.hasScissor = 1;
}

// Puts the main light first and the others after it in list order. If there is none, main is -1,
// which matches no index, so the loop appends them all. The shadow test stands outside the index
// check so that the main light counts too. Three lights in an empty table give localStart 3.
void AddDirectionalActiveLights(Light* const* directionals, int32_t count, ActiveLightTable& table)
{
    table.anyDirectionalShadows = 0;
    const int32_t main = FindBrightestDirectionalLight(directionals, count);
    if (main < 0)
        table.hasMainLight = 0;
    else
    {
        FillDirectionalActiveLight(*directionals[main], table.Append());
        table.hasMainLight = 1;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        if (i != main)
            FillDirectionalActiveLight(*directionals[i], table.Append());
        if (directionals[i]->GetSettings().shadows.shadowKind != 0)
            table.anyDirectionalShadows = 1;
    }
    table.localStart = int32_t(table.entries.size());
}

void SpotPyramidCorners(const LightSettings& s, Vector3 out[5])
{
    PyramidCorners(s.range, s.spotCotangent, s.worldPose, out);
}

// Bits are added to flags but not cleared, so callers must pass it in as 0. Without stereo
// rects[1] is not written.
void ComputeLightScissorRects(const CameraCullInputs& parameters, const LightSettings& s, Rect rects[2],
                              uint8_t& flags)
{
    Vector3 points[8];
    int count;
    if (s.type == kLightSpot)
    {
        SpotPyramidCorners(s, points);
        count = 5;
    }
    else
    {
        PointCubeCorners(s.worldPose.GetAxis(3), s.range, points);
        count = 8;
    }
    Plane clip(parameters.forward,
               -Dot(parameters.forward, parameters.position + parameters.forward * parameters.nearClip));
    // Shifts the near clip plane by an amount that grows with the light's range and the plane's
    // distance, so that it keeps pace with the size of the numbers involved.
    clip.m_Distance += (s.range + std::fabs(clip.m_Distance)) * kLightScissorClipFactor;
    const int eyes = parameters.stereo ? 2 : 1;
    for (int eye = 0; eye < eyes; ++eye)
    {
        Vector2 low, high;
        const bool any = ProjectPointsToRect(points, count, clip, parameters.eyeViewProjection[eye], low, high);
        // A scissor rectangle lies inside the viewport.
        const float minX = std::max(low.x, -1.0f), minY = std::max(low.y, -1.0f);
        const float maxX = std::min(high.x, 1.0f), maxY = std::min(high.y, 1.0f);
        if (any && minX < maxX && minY < maxY)
        {
            // Maps -1..1 to 0..1: an x span from -0.5 to 0.5 becomes x = 0.25 with width 0.5. The
            // flag bit tells that this eye has a rectangle, so both eyes give 3.
            rects[eye] = Rect((minX + 1.0f) * 0.5f, (minY + 1.0f) * 0.5f, (maxX - minX) * 0.5f, (maxY - minY) * 0.5f);
            flags |= uint8_t(1u << eye);
        }
        else
            rects[eye] = Rect();
    }
}

// Writes its results into the slots of its own range, so jobs share no slot and need no lock.
// Visible and fading lists both start at range.first, and the merge closes the gaps between jobs.
void LightCullJob(LightCullJobRecord& record, int32_t job)
{
    LightCullBuffers& out = *record.buffers;
    const CameraCullInputs& parameters = *record.parameters;
    LightCullJobRecord::Range& range = record.ranges[job];
    int32_t visible = 0, fading = 0;
    for (int32_t i = range.first; i < range.first + range.count; ++i)
    {
        out.rectFlags[uint32_t(i)] = 0;
        const LightCullSphere& sphere = record.spheres[i];
        const float d = MinNegativePlaneDistance(sphere.center, parameters.cullingPlanes, parameters.cullingPlaneCount);
        if (sphere.radius > d)
        {
            out.visible[uint32_t(range.first + visible++)] = i;
            const LightSettings& s = (*record.lights)[uint32_t(i)]->GetSettings();
            if (s.type == kLightSpot || s.type == kLightPoint)
                ComputeLightScissorRects(parameters, s, &out.rects[uint32_t(2 * i)], out.rectFlags[uint32_t(i)]);
        }
        else if (2.0f * sphere.radius > d)
        {
            out.fading[uint32_t(range.first + fading)] = i;
            // Fades from 1 to 0 as the centre moves from one radius to two radii outside: radius
            // 10 at d = 15 gives 0.5. This branch implies a radius above 0, so the division is
            // defined.
            out.fades[uint32_t(range.first + fading)] = 1.0f - (d - sphere.radius) / sphere.radius;
            ++fading;
        }
    }
    // From here on count means visible results and no longer input lights, so it can change just
    // after the loop that uses it as its bound.
    range.count = visible;
    record.fadingCounts[job] = fading;
    if (CullingModuleInterface* module = GetCullingModule())
    {
        int32_t count = range.count;
        module->CullLights(&record, job, count);
        // The module may shorten the visible list; the clamp keeps its answer from going negative
        // or reaching past the slots this job filled.
        range.count = std::clamp(count, 0, range.count);
    }
}

// Closes the gaps that the jobs left and frees the record, which must not be used afterwards. If
// ranges start at 0 and 16 with 3 and 5 visible lights, the second block moves from 16 to 3 and
// visibleCount becomes 8.
void MergeLightCullResults(LightCullJobRecord& record)
{
    LightCullBuffers& out = *record.buffers;
    int32_t visible = 0, fading = 0;
    for (int32_t job = 0; job < record.rangeCount; ++job)
    {
        const LightCullJobRecord::Range& range = record.ranges[job];
        // Each job's results start at its range's first slot, never before the merged end.
        std::memmove(&out.visible[uint32_t(visible)], &out.visible[uint32_t(range.first)],
                     size_t(range.count) * sizeof(int32_t));
        visible += range.count;
        std::memmove(&out.fading[uint32_t(fading)], &out.fading[uint32_t(range.first)],
                     size_t(record.fadingCounts[job]) * sizeof(int32_t));
        std::memmove(&out.fades[uint32_t(fading)], &out.fades[uint32_t(range.first)],
                     size_t(record.fadingCounts[job]) * sizeof(float));
        fading += record.fadingCounts[job];
    }
    out.visibleCount = visible;
    out.fadingCount = fading;
    record.~LightCullJobRecord();
    FreeTagged(&record, kCullJobCategory);
}

void ScheduleLightCulling(JobGroup& jobGroup, JobGroup dependency, const CameraCullInputs& parameters,
                          const DynamicArray<LightCullSphere>& spheres, LightCullBuffers& buffers,
                          const LightPointerArray& lights)
{
    // Set to zero first, so that having no lights or no memory for the record leaves a valid empty
    // result.
    buffers.visibleCount = buffers.fadingCount = 0;
    if (lights.size() == 0)
        return;
    LightCullJobRecord* record = MakeJobRecord(parameters, spheres, buffers, lights);
    if (!record)
        return;
    ScheduleParallelJobAfter(jobGroup, &RunCullJob, record, uint32_t(record->rangeCount), dependency, &RunMerge, 0);
}

void CullLightsSerially(const CameraCullInputs& parameters, const DynamicArray<LightCullSphere>& spheres,
                        LightCullBuffers& buffers, const LightPointerArray& lights)
{
    buffers.visibleCount = buffers.fadingCount = 0;
    if (lights.size() == 0)
        return;
    LightCullJobRecord* record = MakeJobRecord(parameters, spheres, buffers, lights);
    if (!record)
        return;
    for (int32_t job = 0; job < record->rangeCount; ++job)
        LightCullJob(*record, job);
    MergeLightCullResults(*record);
}

AABB MinMaxBoxToAABB(const BoxMinMax& box)
{
    // Centre and half size: 2 to 6 on an axis gives centre 4 and extent 2.
    return AABB((box.m_Min + box.m_Max) * 0.5f, (box.m_Max - box.m_Min) * 0.5f);
}

void FillLocalActiveLight(const Light& light, const CameraLightView& view, const CameraCullInputs& parameters,
                          const LightCullSphere& sphere, const Rect* rects, uint8_t stereo, bool hasScissor,
                          float fade, ActiveLight& entry)
{
    FillLocalActiveLight(const_cast<Light&>(light).GetSettings(), view, parameters, sphere, rects, stereo, hasScissor,
                         fade, entry);
}

// Tests a settings record without a Light and appends it on success; on false the table is
// unchanged. Lights in the fading band are refused here. The table's counts are not updated, so
// that is left to the caller.
bool AddGatheredLight(LightSettings& settings, const CameraCullInputs& parameters, ActiveLightTable& table)
{
    if (settings.type != kLightSpot && settings.type != kLightPoint)
        return false;
    const float radius = settings.type == kLightPoint ? settings.range : settings.range * settings.spotInverseCosine;
    const LightCullSphere sphere{settings.worldPose.GetAxis(3), radius};
    const float d = MinNegativePlaneDistance(sphere.center, parameters.cullingPlanes, parameters.cullingPlaneCount);
    if (!(sphere.radius > d))
        return false;
    Rect rects[2];
    uint8_t flags = 0;
    ComputeLightScissorRects(parameters, settings, rects, flags);
    FillLocalActiveLight(settings, CameraLightView::FromInputs(parameters), parameters, sphere, rects,
                         parameters.stereo, flags != 0, 1.0f, table.Append());
    return true;
}

void FillLocalActiveLight(LightSettings& settings, const CameraLightView& view, const CameraCullInputs& parameters,
                          const LightCullSphere& sphere, const Rect* rects, uint8_t stereo, bool hasScissor,
                          float fade, ActiveLight& entry)
{
    FillCommon(settings, entry);
    const LightSettings& s = *entry.settings;
    entry.hasScissor = hasScissor ? 1 : 0;
    // Entries without a rectangle, which includes the fading lights, are marked to be left out of
    // filtered lists.
    entry.skipInFilteredLists = hasScissor ? 0 : 1;
    entry.fade = fade;
    entry.stereo = stereo;
    entry.scissor[0] = rects[0];
    entry.scissor[1] = stereo ? rects[1] : Rect();
    entry.sphere = sphere;
    entry.position = s.worldPose.GetAxis(3);
    entry.range = s.GetRange();

    float minimumDepth;
    if (s.type == kLightSpot)
    {
        Vector3 corners[5];
        SpotPyramidCorners(s, corners);
        BoxMinMax box(corners[0], corners[0]);
        float low = Dot(view.forward, corners[0]) + view.offset, high = low;
        for (int i = 1; i < 5; ++i)
        {
            box.m_Min = Vector3(std::min(box.m_Min.x, corners[i].x), std::min(box.m_Min.y, corners[i].y),
                                std::min(box.m_Min.z, corners[i].z));
            box.m_Max = Vector3(std::max(box.m_Max.x, corners[i].x), std::max(box.m_Max.y, corners[i].y),
                                std::max(box.m_Max.z, corners[i].z));
            const float depth = Dot(view.forward, corners[i]) + view.offset;
            low = std::min(low, depth);
            high = std::max(high, depth);
        }
        entry.bounds = MinMaxBoxToAABB(box);
        const float sphereLow = Dot(view.forward, sphere.center) + view.offset - sphere.radius;
        // Takes the nearer of the pyramid's and the sphere's closest depth, so the shadow distance
        // test below errs towards keeping the light.
        minimumDepth = std::min(low, sphereLow);
        entry.nearPlane = minimumDepth <= parameters.nearClip * kLightNearPlaneFactor ? 1 : 0;
        entry.farPlane = high >= parameters.farClip * kLightFarPlaneFactor ? 1 : 0;
        if (view.farClip < minimumDepth)
        {
            entry.hasScissor = 0;
            entry.scissor[0] = entry.scissor[1] = Rect();
        }
    }
    else
    {
        entry.bounds = AABB(sphere.center, Vector3(sphere.radius, sphere.radius, sphere.radius));
        const float depth = Dot(view.forward, sphere.center) + view.offset;
        const float spread = sphere.radius * kLightDepthSpreadFactor;
        entry.nearPlane = depth - spread <= parameters.nearClip * kLightNearPlaneFactor ? 1 : 0;
        entry.farPlane = depth + spread >= parameters.farClip * kLightFarPlaneFactor ? 1 : 0;
        minimumDepth = depth - sphere.radius;
    }

    // Shadows need the light's nearest depth to lie inside the shadow distance, and that distance
    // to reach past the near clip.
    bool casts = minimumDepth < parameters.shadowDistance && view.shadowsInRange;
    if (casts && parameters.hasShadowSphere)
    {
        // The cheaper sphere test runs first: radii 5 and 20 allow centres up to 25 apart, the
        // limit included. The box test needs entry.bounds, which both branches above have set.
        const float reach = sphere.radius + parameters.shadowSphereRadius;
        casts = (sphere.center - parameters.shadowSphereCenter).SqrMagnitude() <= reach * reach &&
                parameters.IsInShadowCasterBounds(entry.bounds);
    }
    entry.castsShadowsHere = casts ? 1 : 0;
    // A baked light with realtime mode that casts no shadow here keeps its entry but loses its
    // rectangles.
    if (entry.bakeState == 1 && !casts)
    {
        entry.hasScissor = 0;
        entry.scissor[0] = entry.scissor[1] = Rect();
    }
}

// Appends visible spots, visible points, fading spots and fading points, in that order, with one
// count for each group. The groups are found by adding counts to localStart: with localStart 2 and
// 3 visible spots, the visible points begin at entry 5.
void BuildLocalActiveLights(void* renderContext, const CameraCullInputs& parameters,
                            const LightPointerArray& lights, const DynamicArray<LightCullSphere>& spheres,
                            LightCullBuffers& buffers, ActiveLightTable& table)
{
    const CameraLightView view = CameraLightView::FromInputs(parameters);
    const CallbackList& producers = GetEventCallbackLists().lists[kLightEntryProducersEvent];
    static const Rect kNoRects[2];
    const int32_t types[2] = {kLightSpot, kLightPoint};
    // Visible lights whose rectangles came out empty join the fading ones at fade 1.
    for (int t = 0; t < 2; ++t)
    {
        int32_t count = 0;
        for (int32_t v = 0; v < buffers.visibleCount; ++v)
        {
            const int32_t index = buffers.visible[uint32_t(v)];
            const Light& light = *lights[uint32_t(index)];
            if (light.GetSettings().type != types[t])
                continue;
            if (buffers.rectFlags[uint32_t(index)] != 0)
            {
                FillLocalActiveLight(light, view, parameters, spheres[uint32_t(index)],
                                     &buffers.rects[uint32_t(2 * index)], parameters.stereo, true, 1.0f,
                                     table.Append());
                ++count;
            }
            else
            {
                buffers.fading[uint32_t(buffers.fadingCount)] = index;
                buffers.fades[uint32_t(buffers.fadingCount)] = 1.0f;
                ++buffers.fadingCount;
            }
        }
        // Producers get the table and the address of count before count is stored, so entries they
        // append and count fall in the group of the current type.
        producers.Invoke5(renderContext, &parameters, &table, &count, types[t]);
        table.counts[t == 0 ? ActiveLightTable::kFirstSpot : ActiveLightTable::kFirstPoint] = count;
    }
    // Runs after both types have been through the first loop, since that loop may still add to the
    // fading list.
    for (int t = 0; t < 2; ++t)
    {
        int32_t count = 0;
        for (int32_t f = 0; f < buffers.fadingCount; ++f)
        {
            const int32_t index = buffers.fading[uint32_t(f)];
            const Light& light = *lights[uint32_t(index)];
            if (light.GetSettings().type != types[t])
                continue;
            FillLocalActiveLight(light, view, parameters, spheres[uint32_t(index)], kNoRects, parameters.stereo,
                                 false, buffers.fades[uint32_t(f)], table.Append());
            ++count;
        }
        table.counts[t == 0 ? ActiveLightTable::kSecondSpot : ActiveLightTable::kSecondPoint] = count;
    }
}

namespace
{
ActiveLightTable* s_ActiveLightList = nullptr;
}

void CreateActiveLightList()
{
    // A repeated call keeps the existing table. GetActiveLightList returns null before this and
    // after DestroyActiveLightList.
    if (!s_ActiveLightList)
        s_ActiveLightList = NewTagged<ActiveLightTable>(MemoryCategory(52));
}

void DestroyActiveLightList()
{
    DeleteTagged(s_ActiveLightList, MemoryCategory(52));
    s_ActiveLightList = nullptr;
}

ActiveLightTable* GetActiveLightList()
{
    return s_ActiveLightList;
}
