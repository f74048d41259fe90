/*
 * Keeps one state byte per bounding sphere, holding its visibility and distance band, refreshes
 * those bytes on parallel jobs and reports the changes. Trackers join a shared set when
 * constructed. A per-camera update first runs the posted calls, then copies what the jobs need
 * from the listed trackers into records, cuts their spheres into slices of similar load, and waits
 * for the jobs. The jobs write the current states in place; afterwards these are compared with the
 * last reported states. Only the posted calls are guarded by a lock, so the active list must not
 * change while an update runs.
 */
#include "gfx/camera/culling/SphereTrackers.h"

#include "app/GlobalJobQueue.h"
#include "app/ModuleInterfaces.h"
#include "app/ParallelJobs.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/camera/culling/CullingFilters.h"
#include "gfx/camera/culling/CullingParameters.h"
#include "scene/transform/Transform.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{

constexpr uint32_t kLogError = 1;
constexpr uint32_t kLogWarning = 0x200;

void LogTracker(const char* message, uint32_t mode)
{
    LogMessage(message, 0, __FILE__, __LINE__, mode);
}

} // namespace

SphereVisibilityTracker::SphereVisibilityTracker()
{
    // A new tracker takes part in the culls until it is disabled.
    GetSphereTrackerSet()->Add(this);
}

SphereVisibilityTracker::~SphereVisibilityTracker()
{
    // The set holds plain pointers, so an enabled tracker has to leave it before its memory goes
    // away.
    if (IsEnabled())
        GetSphereTrackerSet()->Remove(this);
}

void SphereVisibilityTracker::SetEnabled(bool enabled)
{
    // Add does not look for duplicates; this early return keeps a tracker from being listed twice.
    if (enabled == IsEnabled())
        return;
    if (enabled)
        GetSphereTrackerSet()->Add(this);
    else
        GetSphereTrackerSet()->Remove(this);
}

// Takes the new array and returns what the tracker does not keep, so the caller can give that
// handle back. A different array returns the old reference; the same array returns only the new
// handle. Either way the count is set to the full capacity again, even if it had been lowered
// before.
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
    // A null array counts as capacity 0 whatever the caller passed, so the next call asks for a
    // count of 0.
    m_Spheres.capacity = spheres.spheres ? spheres.capacity : 0;
    SetSphereCount(m_Spheres.capacity);
    return replaced;
}

// Sets how many leading spheres of the array are in use. Both state arrays are resized before
// m_Count changes, so after a failure the old count still applies.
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
        // One array may have grown before the other failed. Going from 4 to 10, the first can hold
        // 10 and the second 4; both end at 4. Taking the smaller value means neither array has to
        // grow here.
        m_Current.ResizeUninitialized(m_Count < m_Current.size() ? m_Count : m_Current.size());
        m_Reported.ResizeUninitialized(m_Count < m_Reported.size() ? m_Count : m_Reported.size());
        return;
    }
    m_Count = count;
}

// Removes a sphere by moving the last one into its place, so order is not kept and the moved
// sphere changes its index: removing 1 of 5 puts sphere 4 at index 1. The sphere array is edited
// in place and its capacity stays as it was.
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
    // The reported state moves along with the current one; otherwise the moved sphere would be
    // compared with the state last reported for the removed one.
    m_Reported[index] = m_Reported[last];
    m_Spheres.spheres[index] = m_Spheres.spheres[last];
    m_Current.ResizeUninitialized(m_Count);
    m_Reported.ResizeUninitialized(m_Count);
}

void SphereVisibilityTracker::SetBandLimits(const float* limits, int32_t count)
{
    // A count of 0 also keeps the loops and the last-limit test below from reading the null
    // pointer.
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
    // The whole list is checked before anything is stored, so a rejected call leaves the former
    // limits in place. Equal neighbours pass: with 5, 5, 20 band 1 simply stays empty, since
    // whatever is beyond the first 5 is beyond the second too.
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
        // Limits are kept squared so that the jobs can compare squared distances without a square
        // root: 10 is stored as 100.
        const float squared = float(double(limits[i]) * double(limits[i]));
        m_BandLimits[uint32_t(i)] = Vector4{squared, squared, squared, squared};
    }
    m_LastLimitUnbounded = count > 0 && double(limits[count - 1]) >= kUnboundedBandLimit ? 1 : 0;
}

void SphereVisibilityTracker::SetBandOrigin(const Vector3& point)
{
    m_BandOrigin = Vector4{point.x, point.y, point.z, 0.0f};
    // An origin object takes precedence over the point, so it must be cleared for the point to
    // have effect.
    m_BandOriginObject = 0;
}

Vector4 SphereVisibilityTracker::GetBandOrigin() const
{
    // The object is looked up again on each call, so a moving Transform is followed. If the lookup
    // yields nothing, or something that is not a Transform, the stored point is used.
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
    // The sum is formed in 64 bits so that a large first plus capacity cannot wrap. With a result
    // buffer the walk covers at most capacity indices from first, which keeps the unconditional
    // writes inside the buffer. Without one, capacity is ignored and the matches up to the last
    // sphere are counted.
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
    // Masking would fold an out-of-range band onto a valid one and find the wrong spheres, so such
    // a band matches nothing.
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
    // The index is recorded only if the list really grew; after a failed push the tracker keeps
    // its former index.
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
    // Has to come after the last entry got its new index: if the tracker is itself the last entry,
    // both writes go to the same object and -1 must win.
    tracker->SetListIndex(-1);
}

void SphereTrackerSet::Post(Deferred function, void* argument)
{
    std::lock_guard<std::mutex> lock(m_PostedLock);
    m_Posted.PushBack(PostedCall{function, argument});
}

int32_t SphereTrackerSet::RunPosted()
{
    // The calls are copied under the lock and run after it is released, so a posted function may
    // itself call Post without deadlocking. What it posts waits for the next run.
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
    // Built on first use. A tracker's constructor calls this, so the set is complete before any
    // tracker is, and a tracker with static lifetime is destroyed before the set.
    static SphereTrackerSet s_Set;
    return &s_Set;
}

// ---- the per-camera update ----

bool CutSphereSlices(const uint32_t* counts, int32_t trackerCount, int32_t jobCount, SphereSliceTable& table)
{
    table.slices.ResizeUninitialized(0);
    table.owners.ResizeUninitialized(0);
    table.jobCount = 0;
    uint64_t total = 0;
    for (int32_t t = 0; t < trackerCount; ++t)
        total += counts[t];
    if (trackerCount <= 0 || total == 0 || total > 0x7FFFFFFFu)
        return false;
    jobCount = jobCount < 1 ? 1 : jobCount > kSphereTrackerMaximumJobs ? kSphereTrackerMaximumJobs : jobCount;
    // In single precision, truncated; never below what the jobs must hold together.
    uint64_t capacity = uint64_t(std::ceil(float(total) / float(jobCount)));
    // Float rounding can lose spheres in large totals: 16777217 becomes 16777216, which is one too
    // few for a single job. The integer division rounded up then replaces the result.
    if (capacity * uint64_t(jobCount) < total)
        capacity = (total + uint64_t(jobCount) - 1) / uint64_t(jobCount);
    // A slice ends where a tracker ends or where a job is full, so there are at most trackerCount
    // + jobCount slices.
    const uint32_t reserve = uint32_t(trackerCount + jobCount);
    if (!table.slices.Reserve(reserve) || !table.owners.Reserve(reserve) ||
        !table.firstSlice.ResizeUninitialized(uint32_t(trackerCount)) ||
        !table.sliceCount.ResizeUninitialized(uint32_t(trackerCount)))
        return false;
    // Fills the jobs in order, splitting a tracker where a job is full. Two trackers of 500
    // spheres on 3 jobs give a capacity of 334. Tracker 0 is cut into 334 and 166, tracker 1 into
    // 168 and 332; job 0 gets the first slice, job 1 the next two and job 2 the last.
    int32_t job = 0;
    uint64_t placed = 0;
    table.jobs[0] = SphereSliceJob{0, 0};
    for (int32_t t = 0; t < trackerCount; ++t)
    {
        table.firstSlice[uint32_t(t)] = int32_t(table.slices.size());
        uint32_t start = 0;
        while (start < counts[t])
        {
            if (placed == capacity && job + 1 < jobCount)
            {
                ++job;
                table.jobs[job] = SphereSliceJob{int32_t(table.slices.size()), 0};
                placed = 0;
            }
            const uint64_t room = capacity > placed ? capacity - placed : 0;
            const uint32_t left = counts[t] - start;
            const uint32_t take = room < left && room > 0 ? uint32_t(room) : left;
            table.slices.PushBack(SphereSlice{start, take});
            table.owners.PushBack(t);
            ++table.jobs[job].sliceCount;
            placed += take;
            start += take;
        }
        // A tracker without spheres still gets an entry, with a slice count of 0.
        table.sliceCount[uint32_t(t)] = int32_t(table.slices.size()) - table.firstSlice[uint32_t(t)];
    }
    if (table.slices.size() != table.owners.size())
    {
        table.slices.ResizeUninitialized(0);
        table.owners.ResizeUninitialized(0);
        return false;
    }
    table.jobCount = job + 1;
    return true;
}

namespace
{

// What a job needs of one tracker, read on the main thread before the jobs run.
struct alignas(16) SphereTrackerJobRecord
{
    const Vector4* spheres;
    int32_t firstSlice;
    int32_t sliceCount;
    Vector4 bandOrigin;
    const Vector4* bandLimits;
    int32_t testFlags;
    int32_t bandLimitCount;
    uint8_t cullBeyondLastBand;
    // Points into the tracker's own array, which must not be resized until the jobs are done.
    uint8_t* states;
};

// Shared by the jobs of one update, which only read it; their results go through the state
// pointers in the records.
struct alignas(16) SphereTrackerJobData
{
    const CullingParameters* parameters = nullptr;
    // The culling module's context of the scope's occlusion query, and the
    // byte that says whether the query succeeded (read once it is done).
    void* visibilityContext = nullptr;
    const uint8_t* occlusion = nullptr;
    SphereTrackerJobRecord* records = nullptr;
    SphereSliceTable table;
};

constexpr uint32_t kJobDataAlignment = 16;

SphereTrackerJobData* NewJobData()
{
    void* memory = AllocateTagged(sizeof(SphereTrackerJobData), kCameraScopeCategory, kJobDataAlignment, __FILE__,
                                  __LINE__);
    return memory ? new (memory) SphereTrackerJobData() : nullptr;
}

// The group's clean-up: the records, the slice arrays and the block itself.
void ReleaseSphereTrackerJobData(void* data)
{
    auto* job = static_cast<SphereTrackerJobData*>(data);
    // Null if allocating the records failed. The destructor must run before the block is freed,
    // because the slice table's arrays live outside the block.
    if (job->records)
        FreeTagged(job->records, kCameraScopeCategory);
    job->~SphereTrackerJobData();
    FreeTagged(job, kCameraScopeCategory);
}

// The band of four spheres: how many squared limits lie strictly below the
// squared distance from the origin less the squared radius. Bit 7 becomes 0.
void ComputeFourBands(const Vector4* spheres, const Vector4& origin, const Vector4* limits, int32_t limitCount,
                      uint8_t* bands)
{
    float q[4];
    for (int k = 0; k < 4; ++k)
    {
        const float dx = spheres[k].x - origin.x;
        const float dy = spheres[k].y - origin.y;
        const float dz = spheres[k].z - origin.z;
        // At distance 10 a sphere of radius 6 gives 100 - 36 = 64. Of the limits 5 and 9, stored
        // as 25 and 81, only the first lies below 64, so the band is 1. An origin inside the
        // sphere gives a negative value and therefore band 0.
        q[k] = dx * dx + dy * dy + dz * dz - spheres[k].w * spheres[k].w;
    }
    int32_t band[4] = {0, 0, 0, 0};
    for (int32_t b = 0; b < limitCount; ++b)
    {
        // Each limit is repeated in all four lanes.
        const float* limit = &limits[b].x;
        for (int k = 0; k < 4; ++k)
            band[k] += limit[k] < q[k];
    }
    for (int k = 0; k < 4; ++k)
        bands[k] = uint8_t(band[k]);
}

void ComputeBands(const SphereTrackerJobRecord& record, uint32_t start, uint32_t count)
{
    const Vector4* spheres = record.spheres + start;
    uint8_t* states = record.states + start;
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4)
        ComputeFourBands(spheres + i, record.bandOrigin, record.bandLimits, record.bandLimitCount, states + i);
    if (i < count)
    {
        // The rest go through a scratch block of four; only the real ones are kept.
        Vector4 scratch[4] = {};
        // Writing four bytes straight into the states would run past the slice, into states
        // another job may be filling or past the end of the array.
        uint8_t bands[4];
        const uint32_t left = count - i;
        for (uint32_t k = 0; k < left; ++k)
            scratch[k] = spheres[i + k];
        ComputeFourBands(scratch, record.bandOrigin, record.bandLimits, record.bandLimitCount, bands);
        for (uint32_t k = 0; k < left; ++k)
            states[i + k] = bands[k];
    }
}

void TestVisibility(const SphereTrackerJobData& data, const SphereTrackerJobRecord& record, uint32_t start,
                    uint32_t count)
{
    // The bounds count from the tracker's first sphere, not from the slice, because the calls
    // below get the unshifted sphere and state arrays.
    const int32_t begin = int32_t(start), end = int32_t(start + count);
    CullingModuleInterface* module = GetCullingModule();
    if (data.visibilityContext && data.occlusion && *data.occlusion && module)
        module->MarkVisibleSpheres(&record.spheres->x, data.visibilityContext, begin, end, record.states,
                                   kSphereVisibleBit, true);
    else
        MarkSpheresInsidePlanes(*data.parameters, &record.spheres->x, begin, end, record.states, kSphereVisibleBit,
                                true);
}

// One job: each of its slices gets the tracker's tests; slices never overlap.
void RunSphereTrackerJob(void* argument, uint32_t index)
{
    const SphereTrackerJobData& data = *static_cast<const SphereTrackerJobData*>(argument);
    const SphereSliceJob& job = data.table.jobs[index];
    for (int32_t s = job.firstSlice; s < job.firstSlice + job.sliceCount; ++s)
    {
        const SphereSlice& slice = data.table.slices[uint32_t(s)];
        const SphereTrackerJobRecord& record = data.records[data.table.owners[uint32_t(s)]];
        uint8_t* states = record.states + slice.start;
        switch (record.testFlags & 3)
        {
        // Neither test applies, as for a tracker without bands that watches another camera: the
        // visible bit is cleared and the band bits stay.
        case 0:
            for (uint32_t i = 0; i < slice.count; ++i)
                states[i] &= uint8_t(~kSphereVisibleBit);
            break;
        case 1:
            TestVisibility(data, record, slice.start, slice.count);
            break;
        case 2:
            ComputeBands(record, slice.start, slice.count);
            break;
        default:
            // The bands must come first: they overwrite the whole state byte and would erase a
            // visible bit set earlier.
            ComputeBands(record, slice.start, slice.count);
            TestVisibility(data, record, slice.start, slice.count);
            break;
        }
        // A finite last limit: spheres beyond it are not shown.
        if (record.cullBeyondLastBand)
        {
            for (uint32_t i = 0; i < slice.count; ++i)
            {
                // With limits 10, 20 and 50 the bands run from 0 to 3, and 3 means beyond 50, so
                // spheres in band 3 lose their visible bit. This has to follow the visibility
                // test, which sets that bit.
                if ((states[i] & kSphereBandMask) >= record.bandLimitCount)
                    states[i] &= uint8_t(~kSphereVisibleBit);
            }
        }
    }
}

// Sends the tracker's changes in two batches and brings the reported states up to date. The count
// and both array pointers are held across the callback, so a callback must not resize this
// tracker; such a change can be posted for the next update instead.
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
            // Updating the reported state here also keeps the second pass from sending the same
            // sphere again.
            reported[i] = current[i];
        }
        // Called once per pass, also when that pass found no changes.
        if (set.report)
            set.report(tracker.GetOwnerHandle(), changes.data(), int32_t(changes.size()));
    }
}

} // namespace

void UpdateSphereTrackers(SphereTrackerSet* trackers, const CullingParameters& parameters, int32_t cameraId,
                          IndexArray* visible, CameraRenderScope& scope)
{
    (void)visible;
    if (!trackers)
        return;
    // Posted calls may change the trackers or the list, so they run before any pointer or count is
    // taken.
    trackers->RunPosted();
    if (trackers->active.empty())
        return;
    SphereTrackerJobData* data = NewJobData();
    if (!data)
        return;
    data->parameters = &parameters;
    CullingModuleInterface* module = GetCullingModule();
    if (parameters.occlusion && scope.occlusionQuery != 0 && module)
    {
        data->visibilityContext = module->GetOcclusionResult(scope.occlusionQuery);
        data->occlusion = &scope.occlusionQuerySucceeded;
    }
    const uint32_t trackerCount = trackers->active.size();
    data->records = static_cast<SphereTrackerJobRecord*>(AllocateTagged(
        sizeof(SphereTrackerJobRecord) * trackerCount, kCameraScopeCategory, kJobDataAlignment, __FILE__, __LINE__));
    DynamicArray<uint32_t> counts{MemoryCategory::Temporary};
    if (!data->records || !counts.ResizeUninitialized(trackerCount))
    {
        ReleaseSphereTrackerJobData(data);
        return;
    }
    for (uint32_t t = 0; t < trackerCount; ++t)
    {
        SphereVisibilityTracker& tracker = *trackers->active[t];
        SphereTrackerJobRecord& record = data->records[t];
        // The allocation is raw memory. Starting from an empty record also leaves a tracker
        // without bands with no limits and no cut-off beyond the last one.
        record = SphereTrackerJobRecord{};
        record.spheres = tracker.GetSpheres().spheres;
        record.testFlags = tracker.GetTestFlags();
        // A tracker that watches another camera skips the visibility test here but still gets its
        // bands if it asks for them.
        if (tracker.GetWatchingCamera() != cameraId)
            record.testFlags &= ~1;
        if (record.testFlags & 2)
        {
            record.bandOrigin = tracker.GetBandOrigin();
            record.bandLimits = tracker.GetBandLimits();
            record.bandLimitCount = tracker.GetBandLimitCount();
            record.cullBeyondLastBand = tracker.IsLastLimitUnbounded() ? 0 : 1;
        }
        record.states = tracker.GetCurrentStates();
        counts[t] = record.spheres ? tracker.GetSphereCount() : 0;
    }
    uint64_t total = 0;
    for (uint32_t count : counts)
        total += count;
    // Clamping keeps the conversion to int in range; a total that large is then refused by
    // CutSphereSlices. Leaving here means nothing is reported in this update.
    if (total == 0 || !CutSphereSlices(counts.data(), int32_t(trackerCount),
                                       ComputeJobCount(int32_t(total > 0x7FFFFFFF ? 0x7FFFFFFF : total),
                                                       kSphereTrackerMinimumPerJob),
                                       data->table))
    {
        ReleaseSphereTrackerJobData(data);
        return;
    }
    for (uint32_t t = 0; t < trackerCount; ++t)
    {
        data->records[t].firstSlice = data->table.firstSlice[t];
        data->records[t].sliceCount = data->table.sliceCount[t];
    }
    const uint32_t jobCount = uint32_t(data->table.jobCount);
    if (IsJobQueueRunning())
    {
        JobGroup fence;
        // The jobs start after the cull fence, because they read whether the occlusion query
        // succeeded. The group releases the data when it is done, so the data must not be used
        // after this call.
        ScheduleParallelJobAfter(fence, &RunSphereTrackerJob, data, jobCount, scope.cullFence,
                                 &ReleaseSphereTrackerJobData, 0);
        // The reports below read the states the jobs write, and the records point into the
        // trackers.
        WaitForJobGroup(fence);
    }
    else
    {
        for (uint32_t j = 0; j < jobCount; ++j)
            RunSphereTrackerJob(data, j);
        // No job group exists on this path, so the release is made by hand.
        ReleaseSphereTrackerJobData(data);
    }
    for (SphereVisibilityTracker* tracker : trackers->active)
    {
        // The other trackers had no visibility test in this update, so their states are not
        // reported for this camera.
        if (tracker->GetWatchingCamera() == cameraId)
            Report(*trackers, *tracker);
    }
}
