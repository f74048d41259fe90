/*
 * Exposes native sphere visibility trackers to scripts. SphereTrackerCreate makes a native record
 * and stores it in the managed object's wrapper target, and the calls that configure or query it
 * fetch it from there through TrackerOf. Dispose destroys the record at once, while Finalize only
 * posts the destruction, and that queue is drained by the next Create or Dispose. A record holds
 * two script handles, one for its owner and one for the sphere array it reads in place, and both
 * are freed with it. Registration also installs ReportToScript, which carries visibility changes
 * back to the owner.
 */
#include "bindings/SphereTrackerBindings.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/camera/culling/SphereTrackers.h"
#include "math/Vector3.h"
#include "object/managed/ClassOrderTable.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptHandles.h"

namespace
{

// Element stride of the script's sphere array. The array is read in place as Vector4 records, so
// this must equal their native size.
constexpr int32_t kVector4Size = 16;

// The first element of an array, null for null and for an empty array.
void* FirstElement(ScriptObject* array, int32_t elementSize)
{
    // The length is tested before the address is taken, because an empty array has no element 0 to
    // point at.
    return array && GetScriptArrayLength(array) ? ScriptArrayElementAddress(array, 0, elementSize) : nullptr;
}

// Fetches the native record behind a managed tracker. A null self and a wrapper whose target was
// cleared by Dispose or Finalize both raise, so callers use the result without a test of their
// own.
SphereVisibilityTracker* TrackerOf(ScriptObject* self)
{
    void* native = self ? GetScriptWrapperTarget(self) : nullptr;
    if (!native)
        RaiseScriptException("The sphere visibility tracker has been disposed or was never created.");
    return static_cast<SphereVisibilityTracker*>(native);
}

// The record and both handles it holds go together, on the main thread.
void DestroyTracker(void* argument)
{
    auto* tracker = static_cast<SphereVisibilityTracker*>(argument);
    // The tracker is switched off first, while its spheres and its owner are still in place.
    tracker->SetEnabled(false);
    // Setting an empty reference hands back the one that was held. Its handle is freed only after
    // the tracker has let go of the array, since that handle is what keeps the address valid.
    const SphereArrayRef spheres = tracker->SetSpheres(SphereArrayRef{});
    FreeScriptHandle(spheres.handle);
    FreeScriptHandle(tracker->GetOwnerHandle());
    // The freed handle is cleared from the record so that nothing later in the deletion can use it
    // again.
    tracker->SetOwnerHandle(kNullScriptHandle);
    DeleteTagged(tracker, kSphereTrackerCategory);
}

// A tracker's changes after its camera's cull, to the owning script object's
// event; nothing while scripting is down or the owner is gone.
void ReportToScript(int32_t ownerHandle, const SphereStateChange* changes, int32_t count)
{
    if (!GetScriptManager())
        return;
    const ScriptMethodRef method = CoreScriptClasses().SphereTrackerEventMethod;
    // The handle is resolved at each report instead of keeping an object pointer, which is how a
    // vanished owner is noticed.
    ScriptObject* owner = GetScriptHandleTarget(ownerHandle);
    if (method.IsNull() || !owner)
        return;
    ScriptCallContext call(method);
    call.PushObject(owner);
    // The changes are not turned into a script array: the script receives the address of the first
    // one and the count, and reads them through that pointer.
    call.PushPointerValue(reinterpret_cast<uintptr_t>(changes));
    call.PushValue(count);
    call.Invoke();
}

// Raises unless the index names a tracked sphere. With 4 spheres, 0 to 3 pass and 4 raises; with
// none, every index raises.
void CheckIndex(const SphereVisibilityTracker& tracker, int32_t index)
{
    // The sign is tested before the cast, which would turn -1 into 4294967295.
    if (index < 0 || uint32_t(index) >= tracker.GetSphereCount())
        RaiseOutOfRange("The sphere index %d is out of range (%u spheres).", int(index), tracker.GetSphereCount());
}

} // namespace

void SphereTrackerCreate(ScriptObject* self)
{
    // Destructions posted by finalisers are carried out here, before another record is allocated.
    GetSphereTrackerSet()->RunPosted();
    auto* tracker = NewTagged<SphereVisibilityTracker>(kSphereTrackerCategory);
    if (!tracker)
        RaiseInvalidOperation("The sphere visibility tracker could not be made.");
    // ReportToScript resolves this handle to find the object whose event it calls; DestroyTracker
    // frees it.
    tracker->SetOwnerHandle(NewStrongScriptHandle(self));
    SetScriptWrapperTarget(self, tracker);
}

// Destroys the record on the calling thread. A second call finds the wrapper target empty and does
// nothing.
void SphereTrackerDispose(ScriptObject* self)
{
    void* native = self ? GetScriptWrapperTarget(self) : nullptr;
    if (!native)
        return;
    // The wrapper is cleared before the record is deleted, so no later script call can reach freed
    // memory through it.
    ClearScriptWrapperTarget(self);
    DestroyTracker(native);
    GetSphereTrackerSet()->RunPosted();
}

void SphereTrackerFinalize(ScriptObject* self)
{
    void* native = self ? GetScriptWrapperTarget(self) : nullptr;
    if (!native)
        return;
    LogMessage("A sphere visibility tracker was not disposed; it is disposed now that it is collected.", 0, __FILE__,
               __LINE__, 1);
    // Cleared before posting, so a Dispose that follows finds nothing and the record is not
    // destroyed twice.
    ClearScriptWrapperTarget(self);
    // The main thread walks the active list during culls: the record leaves it there.
    GetSphereTrackerSet()->Post(&DestroyTracker, native);
}

uint8_t SphereTrackerGetEnabled(ScriptObject* self)
{
    return ScriptBoolResult(TrackerOf(self)->IsEnabled());
}

void SphereTrackerSetEnabled(ScriptObject* self, uint8_t enabled)
{
    TrackerOf(self)->SetEnabled(ScriptBoolArgument(enabled));
}

ScriptObject* SphereTrackerGetTargetCamera(ScriptObject* self)
{
    return ScriptObjectResultById(TrackerOf(self)->GetWatchingCamera());
}

void SphereTrackerSetTargetCamera(ScriptObject* self, ScriptObject* camera)
{
    TrackerOf(self)->SetWatchingCamera(GetArgumentInstanceId(camera));
}

// Makes the tracker read the script's own array in place instead of a copy. A null array passes an
// empty reference, which detaches the tracker from the previous array.
void SphereTrackerSetBoundingSpheres(ScriptObject* self, ScriptObject* spheres)
{
    SphereVisibilityTracker* tracker = TrackerOf(self);
    SphereArrayRef array;
    if (spheres)
    {
        array.spheres = static_cast<Vector4*>(FirstElement(spheres, kVector4Size));
        // An empty array gives a null address with capacity 0.
        array.capacity = GetScriptArrayLength(spheres);
        // Strong handles pin the array on our runtime, so the address stays good
        // for as long as the handle is held.
        array.handle = NewStrongScriptHandle(spheres);
    }
    // The new array is installed before the old handle is freed, so the tracker never points at an
    // array that is no longer pinned.
    const SphereArrayRef replaced = tracker->SetSpheres(array);
    FreeScriptHandle(replaced.handle);
}

void SphereTrackerSetBoundingSphereCount(ScriptObject* self, int32_t count)
{
    // Negative counts read as huge ones and are refused with the warning.
    TrackerOf(self)->SetSphereCount(uint32_t(count));
}

void SphereTrackerEraseSwapBack(ScriptObject* self, int32_t index)
{
    TrackerOf(self)->RemoveSwapLast(uint32_t(index));
}

// Fills the result array with sphere indices and returns what FindIndices reports. The script may
// pass null for the array, which is kept distinct from passing an empty one.
int32_t SphereTrackerQueryIndices(ScriptObject* self, uint8_t visible, int32_t distanceBand, int32_t options,
                                  ScriptObject* result, int32_t firstIndex)
{
    const SphereVisibilityTracker* tracker = TrackerOf(self);
    // Checked while still signed, since the value is converted to unsigned for the scan.
    if (firstIndex < 0)
        RaiseOutOfRange("The first index %d is negative.", int(firstIndex));
    // An empty result array still bounds the scan (to nothing).
    static int32_t s_NoSlot;
    // FirstElement gives null for both a missing and an empty array, so the empty one is given the
    // address of a dummy slot. Null becomes (null, 0), an empty array (dummy, 0) and an array of 8
    // (first element, 8). With capacity 0 the dummy only marks that an array was given.
    int32_t* results = result ? static_cast<int32_t*>(FirstElement(result, sizeof(int32_t))) : nullptr;
    if (result && !results)
        results = &s_NoSlot;
    const uint32_t capacity = result ? GetScriptArrayLength(result) : 0;
    return tracker->FindIndices(ScriptBoolArgument(visible), distanceBand, options, results, capacity,
                                uint32_t(firstIndex));
}

uint8_t SphereTrackerIsVisible(ScriptObject* self, int32_t index)
{
    const SphereVisibilityTracker* tracker = TrackerOf(self);
    CheckIndex(*tracker, index);
    return ScriptBoolResult(tracker->IsSphereVisible(uint32_t(index)));
}

int32_t SphereTrackerGetDistance(ScriptObject* self, int32_t index)
{
    const SphereVisibilityTracker* tracker = TrackerOf(self);
    CheckIndex(*tracker, index);
    return tracker->GetDistanceBand(uint32_t(index));
}

void SphereTrackerSetBoundingDistances(ScriptObject* self, ScriptObject* distances)
{
    SphereVisibilityTracker* tracker = TrackerOf(self);
    const float* values = static_cast<const float*>(FirstElement(distances, sizeof(float)));
    const uint32_t length = distances ? GetScriptArrayLength(distances) : 0;
    // The unsigned length is capped at the largest int32_t, because a longer one would turn
    // negative in the conversion.
    tracker->SetBandLimits(values, length > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(length));
}

void SphereTrackerSetDistanceReferencePoint(ScriptObject* self, const Vector3* point)
{
    // The tracker is resolved before the point is checked, so a disposed tracker is reported first
    // even when the point is null too.
    SphereVisibilityTracker* tracker = TrackerOf(self);
    RaiseIfNullArgument(point);
    tracker->SetBandOrigin(*point);
}

void SphereTrackerSetDistanceReferenceTransform(ScriptObject* self, ScriptObject* transform)
{
    TrackerOf(self)->SetBandOriginObject(GetArgumentInstanceId(transform));
}

namespace
{

// Prefixes each method with its managed class, joined by the compiler as adjacent string literals.
#define TRACKER_NAME(method) "GannetCore.SphereVisibilityTracker::" method
const char* const kNames[] = {
    TRACKER_NAME("Create"),
    TRACKER_NAME("DisposeNative"),
    TRACKER_NAME("FinalizeTracker"),
    TRACKER_NAME("get_enabled"),
    TRACKER_NAME("set_enabled"),
    TRACKER_NAME("get_targetCamera"),
    TRACKER_NAME("set_targetCamera"),
    TRACKER_NAME("SetBoundingSpheres"),
    TRACKER_NAME("SetBoundingSphereCount"),
    TRACKER_NAME("EraseSwapBack"),
    TRACKER_NAME("QueryIndices"),
    TRACKER_NAME("IsVisible"),
    TRACKER_NAME("GetDistance"),
    TRACKER_NAME("SetBoundingDistances"),
    TRACKER_NAME("SetDistanceReferencePoint_ByRef"),
    TRACKER_NAME("SetDistanceReferenceTransform"),
    nullptr,
};
#undef TRACKER_NAME
// Runs parallel to kNames: entry i here implements the name at entry i there. A method must be
// added or moved at the same position in both lists, and the null entry stays last in each, as the
// table carries no count.
const void* const kFunctions[] = {
    ScriptNativeMethod<&SphereTrackerCreate>(),
    ScriptNativeMethod<&SphereTrackerDispose>(),
    ScriptNativeMethod<&SphereTrackerFinalize>(),
    ScriptNativeMethod<&SphereTrackerGetEnabled>(),
    ScriptNativeMethod<&SphereTrackerSetEnabled>(),
    ScriptNativeMethod<&SphereTrackerGetTargetCamera>(),
    ScriptNativeMethod<&SphereTrackerSetTargetCamera>(),
    ScriptNativeMethod<&SphereTrackerSetBoundingSpheres>(),
    ScriptNativeMethod<&SphereTrackerSetBoundingSphereCount>(),
    ScriptNativeMethod<&SphereTrackerEraseSwapBack>(),
    ScriptNativeMethod<&SphereTrackerQueryIndices>(),
    ScriptNativeMethod<&SphereTrackerIsVisible>(),
    ScriptNativeMethod<&SphereTrackerGetDistance>(),
    ScriptNativeMethod<&SphereTrackerSetBoundingDistances>(),
    ScriptNativeMethod<&SphereTrackerSetDistanceReferencePoint>(),
    ScriptNativeMethod<&SphereTrackerSetDistanceReferenceTransform>(),
    nullptr,
};

} // namespace

const ScriptBindingTable kSphereTrackerBindings = {kNames, kFunctions};

void RegisterSphereTrackerBindings()
{
    // The callback is installed before the bindings are registered, so it is in place before
    // scripts can create a tracker through them.
    GetSphereTrackerSet()->report = &ReportToScript;
    RegisterScriptBindingTable(kSphereTrackerBindings);
}
