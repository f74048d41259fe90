/*
 * Connects managed physics classes to the 3D engine: it builds the tables that pair managed names
 * with native functions, and defines the overlap queries and the functions of the physics body. A
 * call arrives with a managed receiver or plain arguments, is resolved to a PhysicsBody or the
 * physics manager, and has its result turned back into values, wrappers or arrays. Plain body
 * accessors are generated from the binding list, and the rest are written out by hand. Native
 * results are held in local storage until the engine call has finished, since making wrappers can
 * run managed code.
 */
#include "bindings/PhysicsBindings.h"

#include "physics/Collider.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "physics/PhysicsScriptClasses.h"
#include "bindings/ColliderBindings.h"
#include "bindings/JointBindings.h"
#include "bindings/PhysicsSettingsBindings.h"
#include "script/manager/ScriptComponentSearch.h"
#include "script/manager/ScriptManager.h"
#include "script/manager/ScriptObjectWrappers.h"

#include <cmath>

namespace
{

// The per-call copies of the manager's result lists.
constexpr MemoryCategory kPerCallCategory = MemoryCategory(1);

PhysicsBody* Body(ScriptObject* self)
{
    return GetNativeReceiver<PhysicsBody>(self);
}

// The direction made unit length; false for one not longer than the epsilon
// the query entry points use.
bool UnitDirection(const Vector3& direction, Vector3& unit)
{
    // A direction of (3, 0, 4) has length 5 and gives (0.6, 0, 0.8).
    const float length =
        std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    // Written as a negated greater-than so that a NaN length is refused too, which a plain
    // less-or-equal test would let through. On refusal unit is left as it was.
    if (!(length > kScriptQueryDirectionEpsilon))
        return false;
    unit = Vector3(direction.x / length, direction.y / length, direction.z / length);
    return true;
}

// The hit's values, then its collider's wrapper through the write barrier:
// the caller's record may sit in the managed heap.
void StoreHit(ScriptQueryHit* out, const QueryHit& hit)
{
    out->point = hit.point;
    out->normal = hit.normal;
    out->faceIndex = hit.faceIndex;
    out->distance = hit.distance;
    out->barycentricU = hit.barycentricU;
    out->barycentricV = hit.barycentricV;
    // A hit without a collider stores null, so a reference left from earlier use of the record
    // does not survive.
    StoreScriptReference(&out->collider, hit.collider ? GetOrCreateScriptObject(hit.collider) : nullptr);
}

// Gives scripts a zero-length array they can loop over without a null check; null comes back only
// when the hit class is unknown or the array cannot be made.
ScriptObject* EmptyHitArray()
{
    const PhysicsScriptClasses* classes = GetPhysicsScriptClasses();
    return classes && classes->queryHit ? NewScriptArray(classes->queryHit, int32_t(sizeof(QueryHit)), 0)
                                        : nullptr;
}

// A new array of exactly the list's colliders, each its wrapper. The list is
// the manager's, and wrapping can run managed code that queries again, so it
// is copied before the first wrapper is made.
ScriptObject* CollidersToScriptArray(const DynamicArray<Collider*>& colliders)
{
    ScriptClass* elementClass = GetColliderArrayElementClass();
    if (!elementClass)
        return nullptr;
    DynamicArray<Collider*> copy(kPerCallCategory);
    // Leaving the slots uninitialised is fine only because the loop below fills each one before
    // anything reads the copy.
    if (!copy.ResizeUninitialized(colliders.size()))
        return nullptr;
    for (uint32_t i = 0; i < colliders.size(); ++i)
        copy[i] = colliders[i];
    ScriptObject* array = NewScriptArray(elementClass, int32_t(kScriptReferenceSize), copy.size());
    if (array)
        FillScriptArrayFromVector(array, copy, 0);
    return array;
}

ScriptObject* EmptyColliderArray()
{
    ScriptClass* elementClass = GetColliderArrayElementClass();
    return elementClass ? NewScriptArray(elementClass, int32_t(kScriptReferenceSize), 0) : nullptr;
}

// The order of the lists fixes each binding's index, and both tables below expand this same macro,
// so a list added here reaches the two together.
#define PHYSICS_SCRIPT_BINDINGS(X)                                                                           \
    GANNET_PHYSICS_WORLD_SCRIPT_BINDINGS(X)                                                                  \
    GANNET_PHYSICS_SETTINGS_SCRIPT_BINDINGS(X)                                                               \
    GANNET_PHYSICS_BODY_SCRIPT_BINDINGS(X)                                                                   \
    GANNET_JOINT_SCRIPT_BINDINGS(X)                                                                          \
    GANNET_COLLIDER_SCRIPT_BINDINGS(X)

// Each entry expands with its own trailing comma, and the closing null marks the end. An entry for
// PhysicsBody and Sleep gives "GannetCore.PhysicsBody::Sleep" here and PhysicsBody_Sleep at the
// same index in the next table.
const char* const kPhysicsNames[] = {PHYSICS_SCRIPT_BINDINGS(GANNET_PB_NAME) nullptr};
const void* const kPhysicsFunctions[] = {PHYSICS_SCRIPT_BINDINGS(GANNET_PB_FUNCTION) nullptr};
static_assert(sizeof kPhysicsNames == sizeof kPhysicsFunctions, "parallel tables");

} // namespace

const ScriptBindingTable kPhysicsScriptBindings = {kPhysicsNames, kPhysicsFunctions};

void InstallPhysicsScriptBindings()
{
    // Only the addresses are handed over; both arrays have static storage, so the receiver can
    // keep them.
    SetPhysicsScriptBindingTables(kPhysicsNames, kPhysicsFunctions);
}

// Falls back to the root object class when no managed collider class is found, and to null without
// a script manager, in which case the array makers return null as well.
ScriptClass* GetColliderArrayElementClass()
{
    if (ScriptClass* collider = FindScriptClassForType(Collider::GetClassTypeInfo()))
        return collider;
    const ScriptManager* manager = GetScriptManagerObject();
    return manager ? manager->GetCommonClasses().RootObject() : nullptr;
}

// ---- world functions ----

void ScriptSetColliderPairIgnored(ScriptObject* a, ScriptObject* b, uint8_t ignore)
{
    // Both receivers are resolved before the manager is asked for, so they are looked up even when
    // there is no manager and the call then does nothing.
    Collider* second = GetNativeReceiver<Collider>(b);
    Collider* first = GetNativeReceiver<Collider>(a);
    if (PhysicsManager* manager = PhysicsManagerForScripts())
        manager->SetColliderPairIgnored(first, second, ScriptBoolArgument(ignore));
}

ScriptObject* ScriptOverlapSphere(const Vector3* centre, float radius, int32_t layerMask, int32_t triggerMode)
{
    PhysicsManager* manager = PhysicsManagerForScripts();
    if (!manager)
        return EmptyColliderArray();
    // The mask's bits are kept by the cast: -1 from a script becomes 0xFFFFFFFF, with each layer
    // bit set.
    return CollidersToScriptArray(
        manager->OverlapSphere(*centre, radius, uint32_t(layerMask), QueryTriggerMode(triggerMode)));
}

ScriptObject* ScriptOverlapCapsule(const Vector3* point0, const Vector3* point1, float radius,
                                   int32_t layerMask, int32_t triggerMode)
{
    PhysicsManager* manager = PhysicsManagerForScripts();
    if (!manager)
        return EmptyColliderArray();
    return CollidersToScriptArray(manager->OverlapCapsule(*point0, *point1, radius, uint32_t(layerMask),
                                                          QueryTriggerMode(triggerMode)));
}

ScriptObject* ScriptOverlapBox(const Vector3* centre, const Vector3* halfExtents,
                               const Quaternion* orientation, int32_t layerMask, int32_t triggerMode)
{
    PhysicsManager* manager = PhysicsManagerForScripts();
    if (!manager)
        return EmptyColliderArray();
    return CollidersToScriptArray(manager->OverlapBox(*centre, *halfExtents, *orientation,
                                                      uint32_t(layerMask), QueryTriggerMode(triggerMode)));
}

void ScriptGetHitTextureCoordInto(const ScriptQueryHit* hit, int32_t uvSet, Vector2* out)
{
    *out = ScriptGetHitTextureCoord(*hit, uvSet);
}

// ---- the body ----

GANNET_PHYSICS_BODY_SCRIPT_BINDINGS(GANNET_PB_DEFINE)

void PhysicsBody_SetObsoleteFlag(ScriptObject* self, uint8_t value)
{
    (void)Body(self);
    (void)value;
}

// Reads zero whatever was set, as the matching setter drops its argument. The receiver is still
// resolved, as in the other body functions.
float PhysicsBody_GetObsoleteValue(ScriptObject* self)
{
    (void)Body(self);
    return 0.0f;
}

void PhysicsBody_SetObsoleteValue(ScriptObject* self, float value)
{
    (void)Body(self);
    (void)value;
}

int32_t PhysicsBody_GetInterpolation(ScriptObject* self)
{
    return int32_t(Body(self)->GetInterpolation());
}

void PhysicsBody_AddForce(ScriptObject* self, const Vector3* force, int32_t mode)
{
    Body(self)->AddForce(*force, mode);
}
void PhysicsBody_AddLocalForce(ScriptObject* self, const Vector3* force, int32_t mode)
{
    Body(self)->AddLocalForce(*force, mode);
}
void PhysicsBody_AddTorque(ScriptObject* self, const Vector3* torque, int32_t mode)
{
    Body(self)->AddTorque(*torque, mode);
}
void PhysicsBody_AddLocalTorque(ScriptObject* self, const Vector3* torque, int32_t mode)
{
    Body(self)->AddLocalTorque(*torque, mode);
}
void PhysicsBody_AddForceAtPoint(ScriptObject* self, const Vector3* force, const Vector3* point, int32_t mode)
{
    Body(self)->AddForceAtPoint(*force, *point, mode);
}
void PhysicsBody_AddBlastForce(ScriptObject* self, float force, const Vector3* centre, float radius,
                               float upward, int32_t mode)
{
    Body(self)->AddBlastForce(force, *centre, radius, upward, mode);
}

void PhysicsBody_NearestPointOnBounds(ScriptObject* self, const Vector3* point, Vector3* out)
{
    // The answer goes to a local first, so a script may pass the same variable as point and out.
    // The squared distance is required by the call but not passed on.
    Vector3 nearest;
    float squaredDistance = 0.0f;
    Body(self)->NearestPointOnBounds(*point, nearest, squaredDistance);
    *out = nearest;
}

void PhysicsBody_GetVelocityAtOffset(ScriptObject* self, const Vector3* offset, Vector3* out)
{
    const Vector3 velocity = Body(self)->GetVelocityAtOffset(*offset);
    *out = velocity;
}

void PhysicsBody_GetVelocityAtPoint(ScriptObject* self, const Vector3* point, Vector3* out)
{
    const Vector3 velocity = Body(self)->GetVelocityAtPoint(*point);
    *out = velocity;
}

void PhysicsBody_Sleep(ScriptObject* self)
{
    Body(self)->Sleep();
}
void PhysicsBody_WakeUp(ScriptObject* self)
{
    Body(self)->WakeUp();
}
void PhysicsBody_ResetCenterOfMass(ScriptObject* self)
{
    Body(self)->ResetCenterOfMass();
}
void PhysicsBody_ResetInertiaTensor(ScriptObject* self)
{
    Body(self)->ResetInertiaTensor();
}

uint8_t PhysicsBody_SweepSingle(ScriptObject* self, const Vector3* direction, ScriptQueryHit* hit,
                                float maxDistance, int32_t triggerMode)
{
    // Cleared before any early return, so a miss leaves a null collider; the record's other fields
    // keep their old values.
    StoreScriptReference(&hit->collider, nullptr);
    // A direction too short to sweep along answers a miss before the body
    // is looked at, even for a destroyed one.
    Vector3 unit;
    if (!UnitDirection(*direction, unit))
        return 0;
    PhysicsBody* body = Body(self);
    // The native record stays on the stack because its collider is a raw pointer, which must not
    // be placed in the caller's record.
    QueryHit found;
    if (!body->SweepSingle(unit, maxDistance, triggerMode, &found))
        return 0;
    StoreHit(hit, found);
    return 1;
}

ScriptObject* PhysicsBody_SweepMulti(ScriptObject* self, const Vector3* direction, float maxDistance,
                                     int32_t triggerMode)
{
    Vector3 unit;
    // As in SweepSingle, the direction is tested before the body is resolved. A direction of (0,
    // 0, 10) reaches the body as (0, 0, 1), with maxDistance unchanged.
    if (!UnitDirection(*direction, unit))
        return EmptyHitArray();
    PhysicsBody* body = Body(self);
    DynamicArray<QueryHit> hits(kPerCallCategory);
    // The buffer has a fixed capacity, passed along as the limit on hits. If it cannot be
    // allocated, the script gets an empty array.
    if (!hits.ResizeUninitialized(kSceneQueryBufferSize))
        return EmptyHitArray();
    const int32_t count = body->SweepMulti(unit, maxDistance, triggerMode, hits.data(), int32_t(hits.size()));
    // Cuts the buffer down to the records written, so the uninitialised tail is not converted: a
    // count of 3 keeps three, and a negative count keeps none.
    hits.ResizeUninitialized(uint32_t(count > 0 ? count : 0));
    return QueryHitsToScriptArray(hits);
}
