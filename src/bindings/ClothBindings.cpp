/*
 * Carries script calls on a cloth component to the native Cloth and brings its state back. Each
 * entry point finds the native object through Receiver, converts the script's values and passes
 * them on. The array getters build a new managed array on each call, so a script holds a copy and
 * not a view of the cloth. Colliders cross as instance ids: the setters turn wrappers into ids and
 * the getters turn ids back into wrappers. The CLOTH list near the end pairs script names with
 * functions, and RegisterClothBindings hands over the table built from it.
 */
#include "bindings/ClothBindings.h"

#include "physics/Cloth.h"
#include "physics/ClothScriptClasses.h"
#include "object/managed/ScriptClasses.h"

#include <cstring>

namespace
{

// NewVectorArray allocates with this stride but copies count * sizeof(Vector3) bytes, so the two
// sizes must agree. Ten vectors take 120 bytes either way.
constexpr int32_t kVector3Size = 12;
// Constraints are copied to scripts as raw bytes, so the native struct must keep the field order
// and size of the managed one.
constexpr int32_t kConstraintSize = int32_t(sizeof(ClothVertexConstraint));
// The stride of the managed pair, used both to step through a script's array and to allocate a new
// one.
constexpr int32_t kSpherePairSize = int32_t(sizeof(ScriptClothSpherePair));

// Callers dereference the result directly, so this must never hand back null.
Cloth* Receiver(ScriptObject* self)
{
    return GetNativeReceiver<Cloth>(self);
}

// Copies the values in one block. An empty input gives an array of length zero, not null.
ScriptObject* NewVectorArray(const DynamicArray<Vector3>& values)
{
    ScriptObject* array = NewScriptArray(CoreScriptClasses().Vector3Class, kVector3Size, values.size());
    // An empty array has no element 0, so its address is not asked for.
    if (values.size())
        std::memcpy(ScriptArrayElementAddress(array, 0, kVector3Size), values.begin(),
                    size_t(values.size()) * sizeof(Vector3));
    return array;
}

// A missing struct class (an engine assembly without it) raises rather than
// making an array of nothing.
ScriptClass* RequiredClass(ScriptClass* ClothScriptClasses::*field, const char* name)
{
    const ClothScriptClasses* classes = GetClothScriptClasses();
    // The member pointer picks the class to look up. A class set that is absent altogether and a
    // single absent class end in the same exception.
    ScriptClass* klass = classes ? classes->*field : nullptr;
    // The function counts on the raise not returning; otherwise the callers would allocate with a
    // null class.
    if (!klass)
        RaiseScriptException("The managed class %s is missing from the engine assembly.", name);
    return klass;
}

} // namespace

// Scripts know this as sleepThreshold. The value is passed on as given, so any range rule is up to
// Cloth.
void Cloth_SetSdkThreshold(ScriptObject* self, float value)
{
    Receiver(self)->SetSdkThreshold(value);
}

void Cloth_SetBendingStiffness(ScriptObject* self, float value)
{
    Receiver(self)->SetBendingStiffness(value);
}

void Cloth_SetStretchingStiffness(ScriptObject* self, float value)
{
    Receiver(self)->SetStretchingStiffness(value);
}

void Cloth_SetDamping(ScriptObject* self, float value)
{
    Receiver(self)->SetDamping(value);
}

// The vector is returned through the pointer, which is why the script name carries the _ByRef
// suffix. The pointer must be valid, as it is written without a check.
void Cloth_GetExternalAcceleration(ScriptObject* self, Vector3* out)
{
    *out = Receiver(self)->GetExternalAcceleration();
}

// The vector is read through the pointer during the call, so it must not be null.
void Cloth_SetExternalAcceleration(ScriptObject* self, const Vector3* value)
{
    Receiver(self)->SetExternalAcceleration(*value);
}

void Cloth_SetRandomAcceleration(ScriptObject* self, const Vector3* value)
{
    Receiver(self)->SetRandomAcceleration(*value);
}

uint8_t Cloth_GetUseGravity(ScriptObject* self)
{
    return ScriptBoolResult(Receiver(self)->GetUseGravity());
}

// A script boolean arrives as a byte, and any value other than zero counts as true.
void Cloth_SetUseGravity(ScriptObject* self, uint8_t value)
{
    Receiver(self)->SetUseGravity(value != 0);
}

// This table has no plain setter beside this getter; scripts change the state through
// Cloth_SetEnabledFading.
uint8_t Cloth_GetEnabled(ScriptObject* self)
{
    return ScriptBoolResult(Receiver(self)->GetEnabled());
}

// Each call allocates and copies the whole vertex list, so a script that loops over it should
// fetch it once. Writing to the returned array does not change the cloth.
ScriptObject* Cloth_GetVertices(ScriptObject* self)
{
    return NewVectorArray(Receiver(self)->GetVertices());
}

// A fresh copy on each call, as for the vertices.
ScriptObject* Cloth_GetNormals(ScriptObject* self)
{
    return NewVectorArray(Receiver(self)->GetNormals());
}

// Scripts know this as friction.
void Cloth_SetSdkUnitCoefficient(ScriptObject* self, float value)
{
    Receiver(self)->SetSdkUnitCoefficient(value);
}

// Scripts know this as collisionMassScale.
void Cloth_SetSdkNonNegativeCoefficient(ScriptObject* self, float value)
{
    Receiver(self)->SetSdkNonNegativeCoefficient(value);
}

// This flag crosses as a float and not as a byte: 1.0 for on, 0.0 for off. The native signature
// must stay in step with the managed declaration.
float Cloth_GetContinuousCollision(ScriptObject* self)
{
    return Receiver(self)->GetContinuousCollision() ? 1.0f : 0.0f;
}

// Any value other than zero turns the flag on, so 0.5 is passed to the cloth as true.
void Cloth_SetContinuousCollision(ScriptObject* self, float value)
{
    Receiver(self)->SetContinuousCollision(value != 0.0f);
}

float Cloth_GetUseVirtualParticles(ScriptObject* self)
{
    return Receiver(self)->GetUseVirtualParticles() ? 1.0f : 0.0f;
}

// Follows the same float convention as the continuous collision flag: only zero means off.
void Cloth_SetUseVirtualParticles(ScriptObject* self, float value)
{
    Receiver(self)->SetUseVirtualParticles(value != 0.0f);
}

void Cloth_ClearMotion(ScriptObject* self)
{
    Receiver(self)->ClearMotion();
}

// Scripts know these as the coefficients. The elements hold plain values, so one block copy is
// enough.
ScriptObject* Cloth_GetVertexConstraints(ScriptObject* self)
{
    Cloth* cloth = Receiver(self);
    const DynamicArray<ClothVertexConstraint>& constraints = cloth->GetVertexConstraints();
    // A missing constraint class raises here, before any array is allocated.
    ScriptObject* array =
        NewScriptArray(RequiredClass(&ClothScriptClasses::vertexConstraint, kClothVertexConstraintScriptClass),
                       kConstraintSize, constraints.size());
    if (constraints.size())
        std::memcpy(ScriptArrayElementAddress(array, 0, kConstraintSize), constraints.begin(),
                    size_t(constraints.size()) * sizeof(ClothVertexConstraint));
    return array;
}

// Scripts know this as worldVelocityScale.
float Cloth_GetMotionDragScale(ScriptObject* self)
{
    return Receiver(self)->GetMotionDragScale();
}

void Cloth_SetMotionDragScale(ScriptObject* self, float value)
{
    Receiver(self)->SetMotionDragScale(value);
}

// Scripts know this as worldAccelerationScale, which in this table has a setter only.
void Cloth_SetSdkScale(ScriptObject* self, float value)
{
    Receiver(self)->SetSdkScale(value);
}

void Cloth_SetEnabledFading(ScriptObject* self, uint8_t enabled, float duration)
{
    Receiver(self)->SetEnabledFading(enabled != 0, duration);
}

// Scripts see the solver frequency as a whole number; a fraction would be cut off toward zero, so
// 120.7 would read as 120.
int32_t Cloth_GetSdkRate(ScriptObject* self)
{
    return int32_t(Receiver(self)->GetSdkRate());
}

void Cloth_SetSdkRate(ScriptObject* self, uint8_t value)
{
    Receiver(self)->SetSdkRate(float(value));
}

// Replaces the cloth's capsules with those of the array. A null array raises, while an empty one
// passes on a count of zero.
void Cloth_SetCapsuleColliders(ScriptObject* self, ScriptObject* colliders)
{
    Cloth* cloth = Receiver(self);
    if (!colliders)
        RaiseScriptException("The capsule collider array is null.");
    const uint32_t count = GetScriptArrayLength(colliders);
    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    // The loop below writes every slot, so the new elements need no initial value.
    ids.ResizeUninitialized(count);
    for (uint32_t i = 0; i < count; ++i)
        ids[i] = GetArgumentInstanceId(GetScriptArrayElementRef(colliders, i));
    // The temporary ids live only until this function returns, so the pointer is good for the
    // length of this call and no longer.
    cloth->SetCapsuleColliders(ids.begin(), count);
}

// Works as the capsule setter does, but on an array of structs that hold two colliders each.
void Cloth_SetSpherePairs(ScriptObject* self, ScriptObject* pairs)
{
    Cloth* cloth = Receiver(self);
    if (!pairs)
        RaiseScriptException("The sphere collider pair array is null.");
    const uint32_t count = GetScriptArrayLength(pairs);
    DynamicArray<ClothSpherePair> native(MemoryCategory::Temporary);
    native.ResizeUninitialized(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        // The pairs lie inline in the managed array, so each is reached by address and stride and
        // not as an object reference.
        const auto* pair = static_cast<const ScriptClothSpherePair*>(ScriptArrayElementAddress(pairs, i, kSpherePairSize));
        native[i] = {GetArgumentInstanceId(pair->first), GetArgumentInstanceId(pair->second)};
    }
    cloth->SetSpherePairs(native.begin(), count);
}

// The result has one element for each stored id, in the same order, so index i here matches index
// i in the cloth's list.
ScriptObject* Cloth_GetCapsuleColliders(ScriptObject* self)
{
    Cloth* cloth = Receiver(self);
    const DynamicArray<InstanceId>& ids = cloth->GetCapsuleColliders();
    ScriptObject* array = NewScriptArray(CoreScriptClasses().ComponentArrayElementClass, int32_t(sizeof(void*)), ids.size());
    // Each id has to become a wrapper first, so the elements are stored one at a time and not
    // copied as a block.
    for (uint32_t i = 0; i < ids.size(); ++i)
        SetScriptArrayElementRef(array, i, ScriptObjectResultById(ids[i]));
    return array;
}

ScriptObject* Cloth_GetSpherePairs(ScriptObject* self)
{
    Cloth* cloth = Receiver(self);
    const DynamicArray<ClothSpherePair>& pairs = cloth->GetSpherePairs();
    ScriptObject* array =
        NewScriptArray(RequiredClass(&ClothScriptClasses::spherePair, kClothSpherePairScriptClass), kSpherePairSize,
                       pairs.size());
    for (uint32_t i = 0; i < pairs.size(); ++i)
    {
        auto* pair = static_cast<ScriptClothSpherePair*>(ScriptArrayElementAddress(array, i, kSpherePairSize));
        // The fields lie inside a managed array, so references go in through the store helper and
        // not by plain assignment.
        StoreScriptReference(&pair->first, ScriptObjectResultById(pairs[i].first));
        StoreScriptReference(&pair->second, ScriptObjectResultById(pairs[i].second));
    }
    return array;
}

namespace
{

// The one list behind both arrays below. A member is added as a single line, which keeps its name
// and its function at the same index. The script name must match the managed declaration exactly,
// suffix included.
#define CLOTH(X)                                                                                                 \
    X("GannetCore.Cloth::set_sleepThreshold", Cloth_SetSdkThreshold)                                            \
    X("GannetCore.Cloth::set_bendingStiffness", Cloth_SetBendingStiffness)                                      \
    X("GannetCore.Cloth::set_stretchingStiffness", Cloth_SetStretchingStiffness)                                \
    X("GannetCore.Cloth::set_damping", Cloth_SetDamping)                                                        \
    X("GannetCore.Cloth::get_externalAcceleration_ByRef", Cloth_GetExternalAcceleration)                     \
    X("GannetCore.Cloth::set_externalAcceleration_ByRef", Cloth_SetExternalAcceleration)                     \
    X("GannetCore.Cloth::set_randomAcceleration_ByRef", Cloth_SetRandomAcceleration)                         \
    X("GannetCore.Cloth::get_useGravity", Cloth_GetUseGravity)                                                  \
    X("GannetCore.Cloth::set_useGravity", Cloth_SetUseGravity)                                                  \
    X("GannetCore.Cloth::get_enabled", Cloth_GetEnabled)                                                        \
    X("GannetCore.Cloth::get_vertices", Cloth_GetVertices)                                                      \
    X("GannetCore.Cloth::get_normals", Cloth_GetNormals)                                                        \
    X("GannetCore.Cloth::set_friction", Cloth_SetSdkUnitCoefficient)                                            \
    X("GannetCore.Cloth::set_collisionMassScale", Cloth_SetSdkNonNegativeCoefficient)                           \
    X("GannetCore.Cloth::get_useContinuousCollision", Cloth_GetContinuousCollision)                             \
    X("GannetCore.Cloth::set_useContinuousCollision", Cloth_SetContinuousCollision)                             \
    X("GannetCore.Cloth::get_useVirtualParticles", Cloth_GetUseVirtualParticles)                                \
    X("GannetCore.Cloth::set_useVirtualParticles", Cloth_SetUseVirtualParticles)                                \
    X("GannetCore.Cloth::ClearTransformMotion", Cloth_ClearMotion)                                              \
    X("GannetCore.Cloth::get_coefficients", Cloth_GetVertexConstraints)                                         \
    X("GannetCore.Cloth::get_worldVelocityScale", Cloth_GetMotionDragScale)                                     \
    X("GannetCore.Cloth::set_worldVelocityScale", Cloth_SetMotionDragScale)                                     \
    X("GannetCore.Cloth::set_worldAccelerationScale", Cloth_SetSdkScale)                                        \
    X("GannetCore.Cloth::SetEnabledFading", Cloth_SetEnabledFading)                                             \
    X("GannetCore.Cloth::get_solverFrequency", Cloth_GetSdkRate)                                                \
    X("GannetCore.Cloth::set_solverFrequency", Cloth_SetSdkRate)                                                \
    X("GannetCore.Cloth::set_capsuleColliders", Cloth_SetCapsuleColliders)                                      \
    X("GannetCore.Cloth::set_sphereColliders", Cloth_SetSpherePairs)                                            \
    X("GannetCore.Cloth::get_capsuleColliders", Cloth_GetCapsuleColliders)                                      \
    X("GannetCore.Cloth::get_sphereColliders", Cloth_GetSpherePairs)

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// Both arrays come from the same list in the same order and end with a null entry, as the table
// carries no count. Index 0 holds set_sleepThreshold in one and Cloth_SetSdkThreshold in the
// other.
const char* const kClothNames[] = {CLOTH(BINDING_NAME) nullptr};
const void* const kClothFunctions[] = {CLOTH(BINDING_FUNCTION) nullptr};

} // namespace

// A const object at namespace scope is private to its source file by default; the extern
// declaration in the header is what makes this one visible elsewhere.
const ScriptBindingTable kClothBindings = {kClothNames, kClothFunctions};

void RegisterClothBindings()
{
    RegisterScriptBindingTable(kClothBindings);
}
