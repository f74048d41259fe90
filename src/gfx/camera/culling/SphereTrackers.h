#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "object/types/SceneObject.h"

#include <cstdint>
#include <mutex>

struct CameraRenderScope;
struct CullingParameters;
struct IndexArray;

constexpr MemoryCategory kSphereTrackerCategory = MemoryCategory(60);
constexpr MemoryCategory kSphereTrackerArrayCategory = MemoryCategory(68);
// State byte of a sphere: visible at the last cull, and its distance band.
constexpr uint8_t kSphereVisibleBit = 0x80;
constexpr uint8_t kSphereBandMask = 0x7F;
constexpr int32_t kMaxSphereBandLimits = 127;
// A last band limit at least this far counts as no limit: spheres beyond it stay visible.
constexpr double kUnboundedBandLimit = 1.0e30;
// FindIndices options: ignore the visible bit, ignore the band.
constexpr int32_t kFindIgnoreVisibility = 1;
constexpr int32_t kFindIgnoreBand = 2;

// One sphere whose state changed since it was last reported.
struct SphereStateChange
{
    int32_t index;
    uint8_t previous;
    uint8_t current;
    uint8_t padding[2];
};
static_assert(sizeof(SphereStateChange) == 8);

// The script's sphere array as a tracker uses it: the address of its first
// element and its length go together with the handle that keeps it alive, so
// they are only ever replaced as one.
struct SphereArrayRef
{
    Vector4* spheres = nullptr;
    uint32_t capacity = 0;
    int32_t handle = -1;
};

// Bounding spheres that a script watches: after every cull of its camera each
// sphere's state byte tells whether the sphere is visible and in which
// distance band from the origin it lies. Main thread only, except where said.
class SphereVisibilityTracker
{
public:
    // Enabled (at the end of the active list), with no spheres, no bands and no camera.
    SphereVisibilityTracker();
    // Leaves the active list; the owner frees the two script handles first.
    ~SphereVisibilityTracker();
    SphereVisibilityTracker(const SphereVisibilityTracker&) = delete;
    SphereVisibilityTracker& operator=(const SphereVisibilityTracker&) = delete;

    int32_t GetOwnerHandle() const { return m_OwnerHandle; }
    void SetOwnerHandle(int32_t handle) { m_OwnerHandle = handle; }

    bool IsEnabled() const { return m_ListIndex != -1; }
    void SetEnabled(bool enabled);
    int32_t GetListIndex() const { return m_ListIndex; }

    InstanceId GetWatchingCamera() const { return m_WatchingCamera; }
    void SetWatchingCamera(InstanceId camera) { m_WatchingCamera = camera; }

    // Takes the new array; answers the one it replaces so that the caller can
    // free its handle (the same array again keeps its handle and answers a
    // reference with no handle). The count becomes the array's length.
    SphereArrayRef SetSpheres(const SphereArrayRef& spheres);
    const SphereArrayRef& GetSpheres() const { return m_Spheres; }
    uint32_t GetSphereCount() const { return m_Count; }
    // Above the array's length: a warning, nothing changed.
    void SetSphereCount(uint32_t count);
    // Not below the count: an error, nothing changed.
    void RemoveSwapLast(uint32_t index);

    // More than 127 limits or a decreasing one: an error, nothing changed.
    void SetBandLimits(const float* limits, int32_t count);
    int32_t GetBandLimitCount() const { return int32_t(m_BandLimits.size()); }
    const Vector4* GetBandLimits() const { return m_BandLimits.data(); }
    bool IsLastLimitUnbounded() const { return m_LastLimitUnbounded != 0; }
    void SetBandOrigin(const Vector3& point);
    void SetBandOriginObject(InstanceId object) { m_BandOriginObject = object; }
    InstanceId GetBandOriginObject() const { return m_BandOriginObject; }
    // The origin object's world position when it is a live transform, else the stored point.
    Vector4 GetBandOrigin() const;
    // 1 (frustum test), plus 2 (band test) when bands are set.
    int32_t GetTestFlags() const { return m_BandLimits.size() ? 3 : 1; }

    // Callers check the index against the count.
    bool IsSphereVisible(uint32_t index) const { return (m_Reported[index] & kSphereVisibleBit) != 0; }
    int32_t GetDistanceBand(uint32_t index) const { return m_Current[index] & kSphereBandMask; }
    // The matching indices from first on, at most capacity of them when results
    // is given; answers how many matched. first is not negative.
    int32_t FindIndices(bool visible, int32_t band, int32_t options, int32_t* results, uint32_t capacity,
                        uint32_t first) const;

    uint8_t* GetCurrentStates() { return m_Current.data(); }
    uint8_t* GetReportedStates() { return m_Reported.data(); }
    const uint8_t* GetCurrentStates() const { return m_Current.data(); }

    // The list keeps the position.
    void SetListIndex(int32_t index) { m_ListIndex = index; }

private:
    int32_t m_OwnerHandle = -1;
    int32_t m_ListIndex = -1;
    InstanceId m_WatchingCamera = 0;
    SphereArrayRef m_Spheres;
    uint32_t m_Count = 0;
    DynamicArray<uint8_t> m_Current{kSphereTrackerArrayCategory};
    DynamicArray<uint8_t> m_Reported{kSphereTrackerArrayCategory};
    Vector4 m_BandOrigin{0, 0, 0, 0};
    InstanceId m_BandOriginObject = 0;
    DynamicArray<Vector4> m_BandLimits{kSphereTrackerArrayCategory};
    uint8_t m_LastLimitUnbounded = 0;
};

// Where a tracker's changes go after its camera's cull: its owner's handle,
// the changes and their count (called twice per report, also with 0).
using SphereTrackerReport = void (*)(int32_t ownerHandle, const SphereStateChange* changes, int32_t count);

// The enabled trackers, in the order they were enabled. A tracker's list index
// is its position here; removing moves the last one into the gap.
struct SphereTrackerSet
{
    DynamicArray<SphereVisibilityTracker*> active{kSphereTrackerArrayCategory};
    SphereTrackerReport report = nullptr;

    void Add(SphereVisibilityTracker* tracker);
    void Remove(SphereVisibilityTracker* tracker);

    // Work that another thread (the script runtime's finaliser) hands to the
    // main thread: the function runs there with its argument, in posting order.
    using Deferred = void (*)(void* argument);
    // Any thread.
    void Post(Deferred function, void* argument);
    // Main thread: runs what was posted so far; answers how many ran.
    int32_t RunPosted();

private:
    struct PostedCall
    {
        Deferred function;
        void* argument;
    };
    std::mutex m_PostedLock;
    DynamicArray<PostedCall> m_Posted{kSphereTrackerArrayCategory};
};
SphereTrackerSet* GetSphereTrackerSet();

// The sphere work of one camera's update is cut into slices over jobs of
// equal capacity, whatever the spread of the spheres over the trackers.
constexpr int32_t kSphereTrackerMinimumPerJob = 256;
constexpr int32_t kSphereTrackerMaximumJobs = 16;

struct SphereSlice
{
    uint32_t start;
    uint32_t count;
};

struct SphereSliceJob
{
    int32_t firstSlice;
    int32_t sliceCount;
};

// The slices of every tracker, in tracker order: slice i covers
// [start, start + count) of tracker owners[i]; a tracker's slices are
// [firstSlice[t], firstSlice[t] + sliceCount[t]); each job takes its slices
// one after the other. Arrays of the camera's scope category.
struct SphereSliceTable
{
    DynamicArray<SphereSlice> slices{MemoryCategory(2)};
    DynamicArray<int32_t> owners{MemoryCategory(2)};
    DynamicArray<int32_t> firstSlice{MemoryCategory(2)};
    DynamicArray<int32_t> sliceCount{MemoryCategory(2)};
    SphereSliceJob jobs[kSphereTrackerMaximumJobs] = {};
    int32_t jobCount = 0;
};

// Fills the table for trackers of counts[t] spheres over at most jobCount
// (1 to 16) jobs of ceil(total / jobCount) spheres each: a slice fills the
// current job up to that, the next one starts a new job. False (the table
// empty) when there is nothing to cut or no memory.
bool CutSphereSlices(const uint32_t* counts, int32_t trackerCount, int32_t jobCount, SphereSliceTable& table);

// Runs the posted work, then updates the active trackers' spheres for the
// camera's view in jobs after the scope's occlusion query (the camera's cull
// fence): the band from the origin, then the visibility test for the trackers
// this camera watches (the others' visible bits are cleared), with the
// culling module's sphere query while the scope culls with occlusion data and
// its query succeeded, else against the camera's planes. Waits for the jobs
// and reports the watched trackers' changes. Returns at once while none is
// active; without a running job queue the jobs run here.
void UpdateSphereTrackers(SphereTrackerSet* trackers, const CullingParameters& parameters, int32_t cameraId,
                          IndexArray* visible, CameraRenderScope& scope);
