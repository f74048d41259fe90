#include "gfx/camera/culling/SphereTrackers.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/camera/culling/CullingFilters.h"
#include "gfx/camera/culling/CullingParameters.h"
#include "scene/transform/Transform.h"

#include <cstdio>
#include <cstring>

namespace
{

constexpr uint32_t kLogError = 1;
constexpr uint32_t kLogWarning = 0x200;

void LogTracker(const char* message, uint32_t mode)
{
    LogMessage(message, 0, __FILE__, __LINE__, mode);
}

} // namespace

SphereVisibilityTracker::SphereVisibilityTracker() = default;

SphereVisibilityTracker::~SphereVisibilityTracker()
{
    if (IsEnabled())
        GetSphereTrackerSet()->Remove(this);
}

void SphereVisibilityTracker::SetEnabled(bool enabled)
{
    if (enabled == IsEnabled())
        return;
    if (enabled)
        GetSphereTrackerSet()->Add(this);
    else
        GetSphereTrackerSet()->Remove(this);
}

SphereArrayRef SphereVisibilityTracker::SetSpheres(const SphereArrayRef& spheres)
{
    SphereArrayRef replaced;
    if (spheres.spheres != m_Spheres.spheres)
    {
        replaced = m_Spheres;
        m_Spheres.spheres = spheres.spheres;
        m_Spheres.handle = spheres.handle;
    }
    else
    {
        // The same array again: the handle already held stays, the new one goes back.
        replaced.handle = spheres.handle;
    }
    m_Spheres.capacity = spheres.spheres ? spheres.capacity : 0;
    SetSphereCount(m_Spheres.capacity);
    return replaced;
}

void SphereVisibilityTracker::SetSphereCount(uint32_t count)
{
    if (count > m_Spheres.capacity)
    {
        char message[160];
        std::snprintf(message, sizeof message,
                      "The sphere count %u is larger than the bounding sphere array (%u spheres); it is unchanged.",
                      count, m_Spheres.capacity);
        LogTracker(message, kLogWarning);
        return;
    }
    if (!m_Current.ResizeInitialized(count) || !m_Reported.ResizeInitialized(count))
    {
        m_Current.ResizeUninitialized(m_Count < m_Current.size() ? m_Count : m_Current.size());
        m_Reported.ResizeUninitialized(m_Count < m_Reported.size() ? m_Count : m_Reported.size());
        return;
    }
    m_Count = count;
}

void SphereVisibilityTracker::RemoveSwapLast(uint32_t index)
{
    if (index >= m_Count)
    {
        char message[160];
        std::snprintf(message, sizeof message, "The sphere index %u is out of range (%u spheres).", index, m_Count);
        LogTracker(message, kLogError);
        return;
    }
    const uint32_t last = --m_Count;
    m_Current[index] = m_Current[last];
    m_Reported[index] = m_Reported[last];
    m_Spheres.spheres[index] = m_Spheres.spheres[last];
    m_Current.ResizeUninitialized(m_Count);
    m_Reported.ResizeUninitialized(m_Count);
}

void SphereVisibilityTracker::SetBandLimits(const float* limits, int32_t count)
{
    if (!limits)
        count = 0;
    if (count > kMaxSphereBandLimits)
    {
        char message[160];
        std::snprintf(message, sizeof message, "%d distance bands are more than the %d a tracker can hold.", count,
                      kMaxSphereBandLimits);
        LogTracker(message, kLogError);
        return;
    }
    for (int32_t i = 1; i < count; ++i)
    {
        if (double(limits[i]) < double(limits[i - 1]))
        {
            LogTracker("Distance band limits must not decrease.", kLogError);
            return;
        }
    }
    if (!m_BandLimits.ResizeUninitialized(uint32_t(count > 0 ? count : 0)))
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        const float squared = float(double(limits[i]) * double(limits[i]));
        m_BandLimits[uint32_t(i)] = Vector4{squared, squared, squared, squared};
    }
    m_LastLimitUnbounded = count > 0 && double(limits[count - 1]) >= kUnboundedBandLimit ? 1 : 0;
}

void SphereVisibilityTracker::SetBandOrigin(const Vector3& point)
{
    m_BandOrigin = Vector4{point.x, point.y, point.z, 0.0f};
    m_BandOriginObject = 0;
}

Vector4 SphereVisibilityTracker::GetBandOrigin() const
{
    SceneObject* object = m_BandOriginObject ? ObjectRef::Get(m_BandOriginObject) : nullptr;
    if (object && object->IsDerivedFrom(Transform::GetClassTypeInfo()))
    {
        const Vector3 position = static_cast<Transform*>(object)->GetWorldPosition();
        return Vector4{position.x, position.y, position.z, 0.0f};
    }
    return m_BandOrigin;
}

int32_t SphereVisibilityTracker::FindIndices(bool visible, int32_t band, int32_t options, int32_t* results,
                                             uint32_t capacity, uint32_t first) const
{
    uint64_t end = m_Count;
    if (results && uint64_t(first) + capacity < end)
        end = uint64_t(first) + capacity;
    const uint8_t* states = m_Current.data();
    const bool anyVisibility = (options & kFindIgnoreVisibility) != 0;
    const bool anyBand = (options & kFindIgnoreBand) != 0;
    const uint8_t wantVisible = visible ? kSphereVisibleBit : 0;
    // Bits that must match and their expected value: with both ignored every
    // index matches, which the mask of 0 gives without a separate path.
    const uint8_t mask = uint8_t((anyVisibility ? 0 : kSphereVisibleBit) | (anyBand ? 0 : kSphereBandMask));
    const uint8_t expected = uint8_t((wantVisible | uint8_t(band & kSphereBandMask)) & mask);
    if (!anyBand && (band < 0 || band > kSphereBandMask))
        return 0;
    int32_t matches = 0;
    if (results)
    {
        for (uint32_t i = first; i < end; ++i)
        {
            // Written unconditionally and kept only on a match: no branch to mispredict.
            results[matches] = int32_t(i);
            matches += (states[i] & mask) == expected;
            if (uint32_t(matches) == capacity)
                break;
        }
    }
    else
    {
        for (uint32_t i = first; i < end; ++i)
            matches += (states[i] & mask) == expected;
    }
    return matches;
}

// ---- the active list ----

void SphereTrackerSet::Add(SphereVisibilityTracker* tracker)
{
    const uint32_t before = active.size();
    active.PushBack(tracker);
    if (active.size() != before)
        tracker->SetListIndex(int32_t(before));
}

void SphereTrackerSet::Remove(SphereVisibilityTracker* tracker)
{
    const int32_t index = tracker->GetListIndex();
    if (index < 0 || uint32_t(index) >= active.size() || active[uint32_t(index)] != tracker)
        return;
    SphereVisibilityTracker* last = active[active.size() - 1];
    active[uint32_t(index)] = last;
    last->SetListIndex(index);
    active.ResizeUninitialized(active.size() - 1);
    tracker->SetListIndex(-1);
}

void SphereTrackerSet::Post(Deferred function, void* argument)
{
    std::lock_guard<std::mutex> lock(m_PostedLock);
    m_Posted.PushBack(PostedCall{function, argument});
}

int32_t SphereTrackerSet::RunPosted()
{
    DynamicArray<PostedCall> calls{MemoryCategory::Temporary};
    {
        std::lock_guard<std::mutex> lock(m_PostedLock);
        if (m_Posted.empty())
            return 0;
        calls = m_Posted;
        m_Posted.ResizeUninitialized(0);
    }
    for (const PostedCall& call : calls)
        call.function(call.argument);
    return int32_t(calls.size());
}

SphereTrackerSet* GetSphereTrackerSet()
{
    static SphereTrackerSet s_Set;
    return &s_Set;
}

// ---- the per-camera update ----

namespace
{

// The band of each sphere: how many squared limits lie strictly below the
// squared distance from the origin less the squared radius. Bit 7 becomes 0.
void ComputeBands(const SphereVisibilityTracker& tracker, const Vector4& origin, uint8_t* states, uint32_t count)
{
    const Vector4* spheres = tracker.GetSpheres().spheres;
    const Vector4* limits = tracker.GetBandLimits();
    const int32_t limitCount = tracker.GetBandLimitCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        const float dx = spheres[i].x - origin.x;
        const float dy = spheres[i].y - origin.y;
        const float dz = spheres[i].z - origin.z;
        const float q = dx * dx + dy * dy + dz * dz - spheres[i].w * spheres[i].w;
        uint8_t band = 0;
        for (int32_t b = 0; b < limitCount; ++b)
            band = uint8_t(band + (limits[b].x < q));
        states[i] = band;
    }
}

void Report(SphereTrackerSet& set, SphereVisibilityTracker& tracker)
{
    const uint32_t count = tracker.GetSphereCount();
    uint8_t* current = tracker.GetCurrentStates();
    uint8_t* reported = tracker.GetReportedStates();
    DynamicArray<SphereStateChange> changes{MemoryCategory(1)};
    // First the spheres that are visible now, then the rest that changed.
    for (int pass = 0; pass < 2; ++pass)
    {
        changes.ResizeUninitialized(0);
        for (uint32_t i = 0; i < count; ++i)
        {
            if (current[i] == reported[i] || (pass == 0 && !(current[i] & kSphereVisibleBit)))
                continue;
            changes.PushBack(SphereStateChange{int32_t(i), reported[i], current[i], {0, 0}});
            reported[i] = current[i];
        }
        if (set.report)
            set.report(tracker.GetOwnerHandle(), changes.data(), int32_t(changes.size()));
    }
}

} // namespace

void UpdateSphereTrackers(SphereTrackerSet* trackers, const CullingParameters& parameters, int32_t cameraId,
                          IndexArray* visible, CameraRenderScope& scope)
{
    (void)visible, (void)scope;
    if (!trackers)
        return;
    trackers->RunPosted();
    if (trackers->active.empty())
        return;
    for (SphereVisibilityTracker* tracker : trackers->active)
    {
        const uint32_t count = tracker->GetSphereCount();
        uint8_t* states = tracker->GetCurrentStates();
        const bool watched = tracker->GetWatchingCamera() == cameraId;
        if (tracker->GetTestFlags() & 2)
            ComputeBands(*tracker, tracker->GetBandOrigin(), states, count);
        else
        {
            for (uint32_t i = 0; i < count; ++i)
                states[i] &= uint8_t(~kSphereVisibleBit);
        }
        if (watched)
            MarkSpheresInsidePlanes(parameters, &tracker->GetSpheres().spheres->x, 0, int32_t(count), states,
                                    kSphereVisibleBit, true);
        // A finite last limit: spheres beyond it are not shown.
        const int32_t limits = tracker->GetBandLimitCount();
        if (limits > 0 && !tracker->IsLastLimitUnbounded())
        {
            for (uint32_t i = 0; i < count; ++i)
            {
                if ((states[i] & kSphereBandMask) >= limits)
                    states[i] &= uint8_t(~kSphereVisibleBit);
            }
        }
    }
    for (SphereVisibilityTracker* tracker : trackers->active)
    {
        if (tracker->GetWatchingCamera() == cameraId)
            Report(*trackers, *tracker);
    }
}
