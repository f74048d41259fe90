/*
 * Gives scripts access to humanoid rigs: the slot and degree-of-freedom tables, a rig's own
 * members, hierarchy tools, two rig builders, pose handlers and a controller asset's clip list.
 * Much of it turns script objects into native ones, forwards the call and converts the result
 * back. Pose handlers are the part with state: a handler is created here, its address is held in
 * the script wrapper, and the main thread frees it. A wrapper destroyed on another thread puts its
 * handler into a locked waiting list. Pose calls on the main thread empty that list before they
 * touch their own handler.
 */
#include "bindings/animation/RigBindings.h"

#include "animation/animator/SkeletonHierarchy.h"
#include "bindings/animation/AnimationBindingFrame.h"
#include "animation/controller/AnimationControllerBase.h"
#include "animation/rig/CharacterRig.h"
#include "animation/rig/HumanoidPoseAdapter.h"
#include "animation/rig/RigBuilder.h"
#include "animation/rig/RigScriptValues.h"
#include "animation/rig/RigTables.h"
#include "core/memory/Allocation.h"
#include "core/sync/CriticalSection.h"
#include "core/sync/ThreadIdentity.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"

#include <cstring>

#include <vector>

namespace
{

// These two counts are what scripts are told. They are written out here and not read from the rig
// tables, so a change of the table sizes has to be repeated here.
constexpr int32_t kDofCount = 92;
constexpr int32_t kSlotCount = 54;

// The result is dereferenced without a test, so the rig members rely on GetNativeReceiver to
// raise, not return null, when there is no native rig.
CharacterRig& Rig(ScriptObject* self)
{
    return *GetNativeReceiver<CharacterRig>(self);
}
// The rig calculates with Float4 and scripts hold Quaternion. Both helpers keep the order x, y, z,
// w, so a value that goes there and back is unchanged.
Float4 AsFloat4(const Quaternion& q)
{
    return Float4{q.x, q.y, q.z, q.w};
}
Quaternion AsQuaternion(const Float4& v)
{
    return Quaternion(v.x, v.y, v.z, v.w);
}

// ---- the humanoid tables ---------------------------------------------------------------------------

int32_t GetDofCount() { return kDofCount; }
int32_t GetSlotCount() { return kSlotCount; }
// The table wrappers pass slot, axis and degree-of-freedom numbers on as given; how an
// out-of-range number is answered is up to the table functions.
int32_t TableDofOfSlot(int32_t slot, int32_t axis) { return DofOfSlot(slot, axis); }
int32_t TableSlotOfDof(int32_t dof) { return SlotOfDof(dof); }
uint8_t IsRequiredSlot(int32_t slot) { return ScriptBoolResult(IsRequiredBodySlot(slot)); }
int32_t GetRequiredSlotCount() { return CountRequiredBodySlots(); }
int32_t TableParentSlot(int32_t slot) { return GetParentSlot(slot); }
float TableDofMinimum(int32_t dof) { return GetDofDefaultMinimum(dof); }
float TableDofMaximum(int32_t dof) { return GetDofDefaultMaximum(dof); }
// Nothing is cached here: each call converts the names again, so a script that needs them often
// does better to keep the array.
ScriptObject* GetDofNames() { return NewScriptStringArray(GetRigDofNames()); }
ScriptObject* GetSlotNames() { return NewScriptStringArray(GetRigSlotNames()); }

// ---- the rig --------------------------------------------------------------------------------------------

uint8_t RigIsValid(ScriptObject* self) { return ScriptBoolResult(Rig(self).HasData()); }
// The index and the order of minimum and maximum are left for the rig to judge.
void RigSetDofLimit(ScriptObject* self, int32_t dof, float minimum, float maximum) { Rig(self).SetDofLimit(dof, minimum, maximum); }
void RigSetTuningValue(ScriptObject* self, int32_t index, float value) { Rig(self).SetTuningValue(index, value); }
float RigGetSlotFrameLength(ScriptObject* self, int32_t slot) { return Rig(self).GetSlotFrameLength(slot); }
// A struct result is written through an out pointer that stands right after self and before the
// other arguments. The script declaration has to use the same order, because the table holds
// untyped pointers and can't reveal a mismatch.
void RigGetSlotPreRotation(ScriptObject* self, Quaternion* out, int32_t slot)
{
    *out = AsQuaternion(Rig(self).GetSlotPreRotation(slot));
}
void RigGetSlotPostRotation(ScriptObject* self, Quaternion* out, int32_t slot)
{
    *out = AsQuaternion(Rig(self).GetSlotPostRotation(slot));
}
// Both inputs are copied into Float4 values and out is written last, so out may point at the same
// quaternion as rotation or parent.
void RigGetTwistlessRotation(ScriptObject* self, Quaternion* out, int32_t slot, const Quaternion* rotation,
                             const Quaternion* parent)
{
    *out = AsQuaternion(Rig(self).GetTwistlessRotation(slot, AsFloat4(*rotation), AsFloat4(*parent)));
}
// The three numbers in values fill the first three lanes; the fourth is set to 0 because the rig
// takes a Float4.
void RigGetLimitedRotation(ScriptObject* self, Quaternion* out, int32_t slot, const Vector3* values)
{
    *out = AsQuaternion(Rig(self).GetLimitedRotation(slot, Float4{values->x, values->y, values->z, 0.0f}));
}
void RigGetSlotLimitSign(ScriptObject* self, Vector3* out, int32_t slot)
{
    // The rig answers with four lanes, of which scripts get the first three; w is dropped.
    const Float4 sign = Rig(self).GetSlotLimitSign(slot);
    *out = Vector3(sign.x, sign.y, sign.z);
}
uint8_t RigHasBodySlotElement(ScriptObject* self, int32_t slot) { return ScriptBoolResult(Rig(self).HasBodySlotElement(slot)); }

// ---- hierarchy tools ------------------------------------------------------------------------------------

Entity& RequiredEntity(ScriptObject* entity)
{
    // Used where there is nothing to do without an entity. The rig builders below call
    // GetNativeArgument instead, whose result may be null.
    return *GetNativeReceiver<Entity>(entity);
}
void RestoreHierarchy(ScriptObject* entity) { UnflattenTransformHierarchy(RequiredEntity(entity)); }
// Works in two passes: the script strings are converted to native ones, then pointers to their
// characters are collected for the flattening call. A null names array is accepted and ends like
// an empty one, as nullptr with a count of 0; an array of three names gives three pointers and a
// count of 3.
void FlattenHierarchy(ScriptObject* entity, ScriptObject* names)
{
    // Resolved first, so a bad entity is reported before any string is converted.
    Entity& target = RequiredEntity(entity);
    // Owns the characters that paths points to, and so has to live until FlattenTransformHierarchy
    // returns.
    std::vector<String> texts;
    if (names)
    {
        const uint32_t count = GetScriptArrayLength(names);
        texts.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            texts.push_back(ScriptStringToStdString(GetScriptArrayElementRef(names, i)));
    }
    // Filled only once texts is complete, so no pointer from c_str can be left dangling by a
    // string that moves as the vector grows.
    std::vector<const char*> paths;
    paths.reserve(texts.size());
    for (const String& text : texts)
        paths.push_back(text.c_str());
    // The data pointer of an empty vector may or may not be null, so the empty case is turned into
    // a plain nullptr.
    FlattenTransformHierarchy(target, paths.empty() ? nullptr : paths.data(), uint32_t(paths.size()));
}

// ---- rig builders ---------------------------------------------------------------------------------------

const char kNoRigEntityText[] = "A rig is built from an entity: the entity is null or gone";

// Raises an exception when the entity has no native object, so a script gets a clear message
// before any building starts.
ScriptObject* BuildGenericRig(ScriptObject* entity, ScriptObject* rootName)
{
    // The converted text can hold a NUL in the middle. Nine characters made of "Hips", a NUL and
    // "Left" have a strlen of 4, so the root name becomes "Hips".
    const String converted = ScriptStringArg(rootName).AsString();
    Entity* target = GetNativeArgument<Entity>(entity);
    if (!target)
        RaiseScriptException("%s", kNoRigEntityText);
    RigBuildDescription description;
    // Only the text before a NUL character names the root.
    description.rootName = String(converted.c_str(), std::strlen(converted.c_str()));
    CharacterRig* rig = CreateRigFromDescription(target, description, kGenericRigMode, RigBuildOptions{0, 0});
    return ScriptObjectResult(rig);
}
// A null description raises at once. An entity that turns out null is passed on, and
// CreateRigFromDescription decides what to do with it.
ScriptObject* BuildHumanoidRig(ScriptObject* entity, const ScriptRigDescriptionValue* value)
{
    RaiseIfNullArgument(value);
    RigBuildDescription description;
    ConvertRigDescriptionFromScript(*value, description);
    CharacterRig* rig =
        CreateRigFromDescription(GetNativeArgument<Entity>(entity), description, kHumanoidRigMode, RigBuildOptions{0, 1});
    return ScriptObjectResult(rig);
}

// ---- pose handler -------------------------------------------------------------------------------------

constexpr MemoryCategory kPoseHandlerCategory = MemoryCategory(25);
// Taken from the adapter's own constant, so the length check in PoseValues follows any change in
// the number of floats in a pose.
constexpr uint32_t kPoseValueCount = HumanoidPoseAdapter::kValueCount;

// Handlers whose wrappers were finalised off the main thread: a handler is one
// of its rig's users, which only the main thread changes, so they wait here
// until the main thread next reaches a pose binding (or the scripts unload).
CriticalSection s_PendingLock;
// Guarded by s_PendingLock. The list owns its handlers: their wrappers were set to null before the
// handlers were added, so freeing them is left to FreePendingPoseHandlers.
std::vector<HumanoidPoseAdapter*> s_PendingHandlers;

// Undoes the two steps of PoseCreate in reverse: it runs the destructor, then returns the memory
// under the category it was allocated with. A plain delete would hand the memory to a different
// allocator.
void FreeHandler(HumanoidPoseAdapter* handler)
{
    handler->~HumanoidPoseAdapter();
    FreeTagged(handler, kPoseHandlerCategory);
}

// Before the main thread writes its first id every thread counts as the main one.
bool OnMainThread()
{
    return MainThreadId() == 0 || IsMainThread();
}

// Common entry of the pose bindings. It returns the wrapper's handler, or null once the handler
// has been destroyed, so callers have to expect null.
HumanoidPoseAdapter* HandlerOf(ScriptObject* self)
{
    // Comes before the null test, so even a call that goes on to raise empties the waiting list.
    // Other threads skip this step and leave the list alone.
    if (OnMainThread())
        FreePendingPoseHandlers();
    if (!self)
        RaiseNullReference();
    return static_cast<HumanoidPoseAdapter*>(GetScriptWrapperTarget(self));
}
// The pose routines read or write every value from element 0: a null or
// short array is refused before any value moves.
float* PoseValues(ScriptObject* values)
{
    if (!values)
        RaiseNullReference();
    const uint32_t length = GetScriptArrayLength(values);
    // Longer arrays pass. The test only ensures that kPoseValueCount floats exist from the
    // returned address onwards.
    if (length < kPoseValueCount)
        RaiseArgumentException("A humanoid pose holds %u values; the array has %u", kPoseValueCount, length);
    // Points into the script array itself, not at a copy: GetPose writes its results where the
    // script will read them. The callers use the pointer within the same call and don't store it.
    return static_cast<float*>(ScriptArrayElementAddress(values, 0, int32_t(sizeof(float))));
}
// Checks every argument before it changes the wrapper, so a refused call leaves an existing
// handler in place. Only then is the old handler freed, and the new one built and stored.
void PoseCreate(ScriptObject* self, ScriptObject* rig, ScriptObject* root)
{
    if (!self)
        RaiseNullReference();
    // A handler that could never read or write a pose is refused outright.
    auto* native = dynamic_cast<CharacterRig*>(GetNativeArgument<SceneObject>(rig));
    // Covers an object of another class as well as a missing one, since both leave the
    // dynamic_cast null.
    if (!native)
        RaiseArgumentException("A pose handler needs a rig");
    if (!native->IsHumanoid())
        RaiseArgumentException("A pose handler needs a humanoid rig");
    auto* transform = dynamic_cast<Transform*>(GetNativeArgument<SceneObject>(root));
    if (!transform)
        RaiseArgumentException("A pose handler needs the root transform of the hierarchy it poses");
    // A second create on the same wrapper replaces its handler. Without this step the old one
    // would lose its only pointer and leak.
    if (HumanoidPoseAdapter* previous = HandlerOf(self))
        FreeHandler(previous);
    // The adapter is built by placement new in tagged memory, which is why it has to end in
    // FreeHandler under the same category.
    void* memory = AllocateTagged(uint32_t(sizeof(HumanoidPoseAdapter)), kPoseHandlerCategory, 16, __FILE__, __LINE__);
    SetScriptWrapperTarget(self, new (memory) HumanoidPoseAdapter(native, transform));
}
// Dispose on the main thread, or the finaliser on the collector's thread.
void PoseDestroy(ScriptObject* self)
{
    HumanoidPoseAdapter* handler = HandlerOf(self);
    // A second destroy finds no handler and does nothing, so a finaliser that runs after Dispose
    // frees nothing twice.
    if (!handler)
        return;
    // Cleared before the handler is freed or queued, so a later call on this wrapper finds null
    // and not a pointer to a dead handler.
    SetScriptWrapperTarget(self, nullptr);
    if (OnMainThread())
    {
        FreeHandler(handler);
        return;
    }
    // The lock covers just the push. The handler's destructor runs later, when the main thread
    // empties the list.
    ScopedLock lock(s_PendingLock);
    s_PendingHandlers.push_back(handler);
}
// Without a handler the answer is false and the array isn't even looked at. With one, a null or
// short array raises before GetPose runs.
uint8_t PoseGet(ScriptObject* self, Vector3* bodyPosition, Quaternion* bodyRotation, ScriptObject* values)
{
    HumanoidPoseAdapter* handler = HandlerOf(self);
    if (!handler)
        return ScriptBoolResult(false);
    float* out = PoseValues(values);
    return ScriptBoolResult(handler->GetPose(*bodyPosition, *bodyRotation, out));
}
// Same order of checks as PoseGet, but the array is the source here and is read in place.
uint8_t PoseSet(ScriptObject* self, const Vector3* bodyPosition, const Quaternion* bodyRotation, ScriptObject* values)
{
    HumanoidPoseAdapter* handler = HandlerOf(self);
    if (!handler)
        return ScriptBoolResult(false);
    const float* in = PoseValues(values);
    return ScriptBoolResult(handler->SetPose(*bodyPosition, *bodyRotation, in));
}

// ---- the controller asset's clips ---------------------------------------------------------------------

ScriptObject* ControllerGetClips(ScriptObject* self)
{
    const DynamicArray<InstanceId>& clips = GetNativeReceiver<AnimationControllerBase>(self)->GetAnimationClips();
    // Taking &clips[0] of an empty array would be invalid, so that case passes nullptr with a size
    // of 0.
    return ClipIdsToScript(clips.empty() ? nullptr : &clips[0], clips.size());
}

// One table serves two script classes. The HumanoidTables functions take no self, while the
// CharacterRig ones get the rig's script object as their first argument.
#define RIG_BINDINGS(X)                                                                                         \
    X("HumanoidTables", GetDofCount, GetDofCount)                                                               \
    X("HumanoidTables", GetSlotCount, GetSlotCount)                                                             \
    X("HumanoidTables", DofOfSlot, TableDofOfSlot)                                                              \
    X("HumanoidTables", SlotOfDof, TableSlotOfDof)                                                              \
    X("HumanoidTables", IsRequiredSlot, IsRequiredSlot)                                                         \
    X("HumanoidTables", GetRequiredSlotCount, GetRequiredSlotCount)                                             \
    X("HumanoidTables", GetParentSlot, TableParentSlot)                                                         \
    X("HumanoidTables", GetDofDefaultMinimum, TableDofMinimum)                                                  \
    X("HumanoidTables", GetDofDefaultMaximum, TableDofMaximum)                                                  \
    X("HumanoidTables", GetDofNames, GetDofNames)                                                               \
    X("HumanoidTables", GetSlotNames, GetSlotNames)                                                             \
    X("CharacterRig", IsValid, RigIsValid)                                                                      \
    X("CharacterRig", SetDofLimit, RigSetDofLimit)                                                              \
    X("CharacterRig", SetTuningValue, RigSetTuningValue)                                                        \
    X("CharacterRig", GetSlotFrameLength, RigGetSlotFrameLength)                                                \
    X("CharacterRig", GetSlotPreRotation, RigGetSlotPreRotation)                                                \
    X("CharacterRig", GetSlotPostRotation, RigGetSlotPostRotation)                                              \
    X("CharacterRig", GetTwistlessRotation, RigGetTwistlessRotation)                                            \
    X("CharacterRig", GetLimitedRotation, RigGetLimitedRotation)                                                \
    X("CharacterRig", GetSlotLimitSign, RigGetSlotLimitSign)                                                    \
    X("CharacterRig", HasBodySlotElement, RigHasBodySlotElement)
#define HIERARCHY_BINDINGS(X)                                                                                   \
    X("HierarchyTools", RestoreHierarchy, RestoreHierarchy)                                                     \
    X("HierarchyTools", FlattenHierarchy, FlattenHierarchy)

#define BUILDER_BINDINGS(X)                                                                                     \
    X("RigBuilder", BuildGenericRig, BuildGenericRig)                                                           \
    X("RigBuilder", BuildHumanoidRig, BuildHumanoidRig)
// PoseCreate returns nothing because it fills the wrapper it receives as self; the rig builders
// return a script object instead.
#define POSE_BINDINGS(X)                                                                                        \
    X("HumanoidPoseHandler", Internal_Create, PoseCreate)                                                       \
    X("HumanoidPoseHandler", Internal_Destroy, PoseDestroy)                                                     \
    X("HumanoidPoseHandler", GetPose, PoseGet)                                                                  \
    X("HumanoidPoseHandler", SetPose, PoseSet)
#define CONTROLLER_ASSET_BINDINGS(X) X("AnimationControllerBase", GetClips, ControllerGetClips)

// X("CharacterRig", IsValid, RigIsValid) becomes "GannetCore.CharacterRig::IsValid".
#define TABLE_NAME(klass, name, function) "GannetCore." klass "::" #name,
#define TABLE_FUNCTION(klass, name, function) ScriptNativeMethod<&function>(),
// The static_assert compares two arrays of pointers, so equal sizes mean that names and functions
// have the same number of entries, the closing nullptr included.
#define DEFINE_TABLE(LIST, prefix)                                                                              \
    const char* const prefix##Names[] = {LIST(TABLE_NAME) nullptr};                                            \
    const void* const prefix##Functions[] = {LIST(TABLE_FUNCTION) nullptr};                                    \
    static_assert(sizeof(prefix##Names) == sizeof(prefix##Functions));
DEFINE_TABLE(BUILDER_BINDINGS, kBuilder)
DEFINE_TABLE(POSE_BINDINGS, kPose)
DEFINE_TABLE(CONTROLLER_ASSET_BINDINGS, kControllerAsset)
const char* const kRigNames[] = {RIG_BINDINGS(TABLE_NAME) nullptr};
// Expanded from the same list as kRigNames, so the function at a given index belongs to the name
// at that index.
const void* const kRigFunctions[] = {RIG_BINDINGS(TABLE_FUNCTION) nullptr};
const char* const kHierarchyNames[] = {HIERARCHY_BINDINGS(TABLE_NAME) nullptr};
const void* const kHierarchyFunctions[] = {HIERARCHY_BINDINGS(TABLE_FUNCTION) nullptr};

} // namespace

const ScriptBindingTable kRigScriptBindings = {kRigNames, kRigFunctions};
const ScriptBindingTable kHierarchyToolScriptBindings = {kHierarchyNames, kHierarchyFunctions};
const ScriptBindingTable kRigBuilderScriptBindings = {kBuilderNames, kBuilderFunctions};
const ScriptBindingTable kPoseHandlerScriptBindings = {kPoseNames, kPoseFunctions};
const ScriptBindingTable kControllerAssetScriptBindings = {kControllerAssetNames, kControllerAssetFunctions};

void FreePendingPoseHandlers()
{
    // The shared list is swapped into this local one under the lock, and the handlers are freed
    // after the lock is released. A finaliser thread that wants to queue a handler thus waits only
    // for the swap, not for the destructors. The swap also leaves the shared list empty, so no
    // handler is freed twice.
    std::vector<HumanoidPoseAdapter*> pending;
    {
        ScopedLock lock(s_PendingLock);
        pending.swap(s_PendingHandlers);
    }
    for (HumanoidPoseAdapter* handler : pending)
        FreeHandler(handler);
}
