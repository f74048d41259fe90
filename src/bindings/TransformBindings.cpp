/*
 * Lets scripts read and change a transform: its pose, its parent and siblings, and the capacity of
 * its hierarchy. A call arrives with a script object, Self turns that into the native Transform,
 * and the function forwards to it, writing vectors, quaternions and matrices through an out
 * pointer and returning transforms as script objects. Many plain accessors are stamped from
 * templates over member function pointers; operations with checks or arithmetic of their own are
 * written out. Two parallel arrays tie script names to these functions, and
 * RegisterTransformBindings hands them over as one table.
 */
#include "bindings/TransformBindings.h"

#include "core/log/LogMessage.h"
#include "scene/transform/Transform.h"

#include <cmath>
#include <cstdio>

namespace
{

// Scripts give angles in degrees, while the rotation helpers below work in radians: 90 becomes
// about 1.5708.
constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;
// Fills the line argument of LogMessage, so the warning carries the same number wherever its code
// moves.
constexpr int kCapacityBelowCountLine = 1;
constexpr uint32_t kWarningMode = 0x200;

Transform* Self(ScriptObject* self)
{
    return GetNativeReceiver<Transform>(self);
}

ScriptObject* TransformResult(Transform* transform)
{
    return ScriptObjectResult(transform);
}

// The member function is a template argument, so each instantiation is an ordinary function with
// its own address, which is what the table needs. Another plain vector getter takes one table
// entry and no new body.
template <auto Get> void GetVector(ScriptObject* self, Vector3* out)
{
    *out = (Self(self)->*Get)();
}
template <auto Set> void SetVector(ScriptObject* self, const Vector3* value)
{
    (Self(self)->*Set)(*value);
}
template <auto Get> void GetRotation(ScriptObject* self, Quaternion* out)
{
    *out = (Self(self)->*Get)();
}
template <auto Set> void SetRotation(ScriptObject* self, const Quaternion* value)
{
    (Self(self)->*Set)(*value);
}
// The result is complete before out is written, so in and out may point at the same vector.
template <auto Convert> void ConvertVector(ScriptObject* self, const Vector3* in, Vector3* out)
{
    *out = (Self(self)->*Convert)(*in);
}

void GetLocalEuler(ScriptObject* self, int32_t order, Vector3* out)
{
    *out = Self(self)->GetLocalEulerAngles(order);
}
void SetLocalEuler(ScriptObject* self, const Vector3* degrees, int32_t order)
{
    Self(self)->SetLocalEulerAngles(*degrees, order);
}
void GetApproxWorldScale(ScriptObject* self, Vector3* out)
{
    *out = Self(self)->GetApproxWorldScale();
}
void GetWorldToLocal(ScriptObject* self, Matrix4x4* out)
{
    *out = Self(self)->GetInverseWorldMatrix();
}
void GetLocalToWorld(ScriptObject* self, Matrix4x4* out)
{
    *out = Self(self)->GetWorldMatrix();
}
ScriptObject* GetParent(ScriptObject* self)
{
    return TransformResult(Self(self)->GetParent());
}
ScriptObject* GetRoot(ScriptObject* self)
{
    return TransformResult(Self(self)->GetRoot());
}
void SetFirstSibling(ScriptObject* self)
{
    Self(self)->MoveToSiblingPosition(0, true);
}
void SetLastSibling(ScriptObject* self)
{
    Self(self)->MoveToSiblingPosition(Transform::kLastSibling, true);
}
uint8_t GetChangedFlag(ScriptObject* self)
{
    return ScriptBoolResult(Self(self)->HasChanged());
}
void SetChangedFlag(ScriptObject* self, uint8_t value)
{
    Self(self)->SetHasChanged(ScriptBoolArgument(value));
}

} // namespace

void TransformGetWorldRotation(ScriptObject* self, Quaternion* out)
{
    *out = Self(self)->GetWorldRotation();
}
void TransformGetLocalPosition(ScriptObject* self, Vector3* out)
{
    *out = Self(self)->GetLocalPosition();
}
void TransformSetLocalPosition(ScriptObject* self, const Vector3* value)
{
    Self(self)->SetLocalPosition(*value);
}

// Holds the world pose in every case and reports whether the change was accepted.
// TransformSetParentChoice lets the script decide about the pose, but drops that answer.
uint8_t TransformSetParent(ScriptObject* self, ScriptObject* parent)
{
    Transform* transform = Self(self);
    return ScriptBoolResult(transform->SetParent(GetNativeArgument<Transform>(parent), Transform::kKeepWorldPose));
}

void TransformSetParentChoice(ScriptObject* self, ScriptObject* parent, uint8_t keepWorldPosition)
{
    Transform* transform = Self(self);
    transform->SetParent(GetNativeArgument<Transform>(parent), keepWorldPosition ? Transform::kKeepWorldPose : 0);
}

// Detaches child 0 each time, since every accepted change takes one child out of the list and the
// next moves to the front: with three children the count goes 3, 2, 1, 0. The world pose of each
// child is kept.
void TransformDetachChildren(ScriptObject* self)
{
    Transform* transform = Self(self);
    // A refused change would leave the child in place: stop rather than spin.
    while (transform->GetChildCount() > 0)
        if (!transform->GetChildTransform(0)->SetParent(nullptr, Transform::kKeepWorldPose))
            break;
}

// For example, -1 goes on as 4294967295.
void TransformSetSiblingIndex(ScriptObject* self, int32_t index)
{
    // Read as unsigned: a negative index asks for the last place.
    Self(self)->MoveToSiblingPosition(uint32_t(index), true);
}

int32_t TransformGetSiblingIndex(ScriptObject* self)
{
    return Self(self)->GetSiblingIndex();
}

ScriptObject* TransformFind(ScriptObject* self, ScriptObject* path)
{
    Transform* transform = Self(self);
    RaiseIfNullArgument(path);
    // The temporary string lives until the whole expression ends, so the pointer from c_str stays
    // valid during the search but not beyond it.
    return TransformResult(transform->FindByPath(ScriptStringToStdString(path).c_str()));
}

uint8_t TransformIsChildOf(ScriptObject* self, ScriptObject* other)
{
    Transform* transform = Self(self);
    auto* ancestor = GetNativeArgument<Transform>(other);
    // A null ancestor raises instead of answering no.
    if (!ancestor)
        RaiseNullReference();
    // A transform counts as a child of itself, and the comparison settles that case before
    // IsChildOf is asked.
    return ScriptBoolResult(transform == ancestor || transform->IsChildOf(ancestor));
}

ScriptObject* TransformGetChild(ScriptObject* self, int32_t index)
{
    Transform* transform = Self(self);
    // Valid indices run from 0 to one below the count: with three children, 2 is accepted and 3
    // raises. The check stands before the lookup, so GetChildTransform gets no index outside the
    // list.
    if (index < 0 || index >= transform->GetChildCount())
        RaiseEngineException("%s", kTransformChildOutOfBoundsText);
    return TransformResult(transform->GetChildTransform(index));
}

int32_t TransformGetChildCount(ScriptObject* self)
{
    return Self(self)->GetChildCount();
}

int32_t TransformGetHierarchyCapacity(ScriptObject* self)
{
    return Self(self)->GetHierarchyCapacity();
}

// The capacity asked for is raised to the number of transforms already held: 10 with 25 in the
// hierarchy logs a warning and gives 25. A capacity equal to the present one changes nothing.
void TransformSetHierarchyCapacity(ScriptObject* self, int32_t capacity)
{
    Transform* transform = Self(self);
    const int32_t count = transform->GetHierarchyCount();
    if (capacity < count)
    {
        // The fixed text has 76 characters and each of the three numbers at most 11, so 109 and
        // the terminator fit.
        char text[160];
        std::snprintf(text, sizeof text,
                      "The hierarchy capacity %d is below the %d transforms it holds; %d is used instead.", capacity,
                      count, count);
        LogMessage(text, 0, "TransformBindings.cpp", kCapacityBelowCountLine, kWarningMode, transform,
                   transform->GetInstanceId());
        capacity = count;
    }
    if (capacity != transform->GetHierarchyCapacity())
        transform->ReallocateTree(capacity);
}

int32_t TransformGetHierarchyCount(ScriptObject* self)
{
    return Self(self)->GetHierarchyCount();
}

void TransformRotateAroundAxis(ScriptObject* self, const Vector3* axis, float degrees)
{
    Transform* transform = Self(self);
    // The negated comparison also stops an axis with NaN parts, which a plain less-or-equal test
    // would let through. An axis of (0, 0.0005, 0) has a squared length of 0.00000025 and is
    // ignored.
    if (!(Dot(*axis, *axis) > kTransformAxisEpsilon))
        return;
    // Only the direction of the axis counts: (0, 2, 0) turns just as (0, 1, 0) does.
    transform->RotateAroundWorldAxis(Normalize(*axis), degrees * kDegreesToRadians);
}

// The side of the multiplication decides the space: turn on the right acts in the transform's own
// axes, turn on the left in the world's. Normalizing keeps rounding from building up in the
// quaternion over many small turns.
void TransformRotateByEuler(ScriptObject* self, const Vector3* degrees, int32_t space)
{
    Transform* transform = Self(self);
    const Quaternion turn = EulerToQuaternion(*degrees * kDegreesToRadians);
    if (space == kTransformSpaceSelf)
        transform->SetLocalRotation(Normalize(transform->GetLocalRotation() * turn));
    else
        transform->SetWorldRotation(Normalize(turn * transform->GetWorldRotation()));
}

// Aims the Z axis at a world-space point. If LookRotation reports no rotation for the direction
// and up, the fallback turns Z straight onto the direction, and up no longer has a say. If the
// direction is too short as well, the rotation stays as it was. The limit is compared here with
// the length itself, not with its square as in TransformRotateAroundAxis.
void TransformLookAt(ScriptObject* self, const Vector3* target, const Vector3* up)
{
    Transform* transform = Self(self);
    const Vector3 direction = *target - transform->GetWorldPosition();
    Quaternion rotation;
    if (LookRotation(direction, *up, rotation))
        transform->SetWorldRotation(rotation);
    else if (direction.Magnitude() > kTransformAxisEpsilon)
        transform->SetWorldRotation(FromToRotation(Vector3(0.0f, 0.0f, 1.0f), Normalize(direction)));
}

namespace
{

// Position decides which function a name gets, so both arrays change together. The functions are
// stored as untyped pointers, so swapping, say, TransformPoint and InverseTransformPoint would
// pass the compiler and convert the wrong way.
const char* const kNames[] = {
    "GannetCore.Transform::INTERNAL_get_position",
    "GannetCore.Transform::INTERNAL_set_position",
    "GannetCore.Transform::INTERNAL_get_localPosition",
    "GannetCore.Transform::INTERNAL_set_localPosition",
    "GannetCore.Transform::INTERNAL_GetLocalEulerAngles",
    "GannetCore.Transform::INTERNAL_SetLocalEulerAngles",
    "GannetCore.Transform::INTERNAL_get_rotation",
    "GannetCore.Transform::INTERNAL_set_rotation",
    "GannetCore.Transform::INTERNAL_get_localRotation",
    "GannetCore.Transform::INTERNAL_set_localRotation",
    "GannetCore.Transform::INTERNAL_get_localScale",
    "GannetCore.Transform::INTERNAL_set_localScale",
    "GannetCore.Transform::INTERNAL_get_lossyScale",
    "GannetCore.Transform::get_parentInternal",
    "GannetCore.Transform::SetParentReturning",
    "GannetCore.Transform::SetParent",
    "GannetCore.Transform::INTERNAL_get_worldToLocalMatrix",
    "GannetCore.Transform::INTERNAL_get_localToWorldMatrix",
    "GannetCore.Transform::Native_LookAt",
    "GannetCore.Transform::Native_TransformDirection",
    "GannetCore.Transform::Native_InverseTransformPoint",
    "GannetCore.Transform::Native_InverseTransformDirection",
    "GannetCore.Transform::Native_TransformPoint",
    "GannetCore.Transform::Native_TransformVector",
    "GannetCore.Transform::Native_InverseTransformVector",
    "GannetCore.Transform::Native_RotateByEuler",
    "GannetCore.Transform::Native_RotateAroundAxis",
    "GannetCore.Transform::get_root",
    "GannetCore.Transform::get_childCount",
    "GannetCore.Transform::DetachChildren",
    "GannetCore.Transform::SetAsFirstSibling",
    "GannetCore.Transform::SetAsLastSibling",
    "GannetCore.Transform::SetSiblingIndex",
    "GannetCore.Transform::GetSiblingIndex",
    "GannetCore.Transform::Find",
    "GannetCore.Transform::IsChildOf",
    "GannetCore.Transform::get_hasChanged",
    "GannetCore.Transform::set_hasChanged",
    "GannetCore.Transform::GetChild",
    "GannetCore.Transform::get_hierarchyCapacity",
    "GannetCore.Transform::set_hierarchyCapacity",
    "GannetCore.Transform::get_hierarchyCount",
    nullptr,
};
const void* const kFunctions[] = {
    ScriptNativeMethod<&GetVector<&Transform::GetWorldPosition>>(),
    ScriptNativeMethod<&SetVector<&Transform::SetWorldPosition>>(),
    ScriptNativeMethod<&TransformGetLocalPosition>(),
    ScriptNativeMethod<&TransformSetLocalPosition>(),
    ScriptNativeMethod<&GetLocalEuler>(),
    ScriptNativeMethod<&SetLocalEuler>(),
    ScriptNativeMethod<&TransformGetWorldRotation>(),
    ScriptNativeMethod<&SetRotation<&Transform::SetWorldRotation>>(),
    ScriptNativeMethod<&GetRotation<&Transform::GetLocalRotation>>(),
    ScriptNativeMethod<&SetRotation<&Transform::SetLocalRotation>>(),
    ScriptNativeMethod<&GetVector<&Transform::GetLocalScale>>(),
    ScriptNativeMethod<&SetVector<&Transform::SetLocalScale>>(),
    ScriptNativeMethod<&GetApproxWorldScale>(),
    ScriptNativeMethod<&GetParent>(),
    ScriptNativeMethod<&TransformSetParent>(),
    ScriptNativeMethod<&TransformSetParentChoice>(),
    ScriptNativeMethod<&GetWorldToLocal>(),
    ScriptNativeMethod<&GetLocalToWorld>(),
    ScriptNativeMethod<&TransformLookAt>(),
    ScriptNativeMethod<&ConvertVector<&Transform::RotateToWorld>>(),
    ScriptNativeMethod<&ConvertVector<&Transform::WorldPointToLocal>>(),
    ScriptNativeMethod<&ConvertVector<&Transform::RotateToLocal>>(),
    ScriptNativeMethod<&ConvertVector<&Transform::LocalPointToWorld>>(),
    ScriptNativeMethod<&ConvertVector<&Transform::LocalVectorToWorld>>(),
    ScriptNativeMethod<&ConvertVector<&Transform::WorldVectorToLocal>>(),
    ScriptNativeMethod<&TransformRotateByEuler>(),
    ScriptNativeMethod<&TransformRotateAroundAxis>(),
    ScriptNativeMethod<&GetRoot>(),
    ScriptNativeMethod<&TransformGetChildCount>(),
    ScriptNativeMethod<&TransformDetachChildren>(),
    ScriptNativeMethod<&SetFirstSibling>(),
    ScriptNativeMethod<&SetLastSibling>(),
    ScriptNativeMethod<&TransformSetSiblingIndex>(),
    ScriptNativeMethod<&TransformGetSiblingIndex>(),
    ScriptNativeMethod<&TransformFind>(),
    ScriptNativeMethod<&TransformIsChildOf>(),
    ScriptNativeMethod<&GetChangedFlag>(),
    ScriptNativeMethod<&SetChangedFlag>(),
    ScriptNativeMethod<&TransformGetChild>(),
    ScriptNativeMethod<&TransformGetHierarchyCapacity>(),
    ScriptNativeMethod<&TransformSetHierarchyCapacity>(),
    ScriptNativeMethod<&TransformGetHierarchyCount>(),
    nullptr,
};

} // namespace

const ScriptBindingTable kTransformBindings = {kNames, kFunctions};

void RegisterTransformBindings()
{
    RegisterScriptBindingTable(kTransformBindings);
}
