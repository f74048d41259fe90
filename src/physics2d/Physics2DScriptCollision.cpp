/*
 * Builds the managed object that scripts get for a 2D collision, out of a native view of it. The
 * class comes from the shared table of managed classes, and the field offsets are looked up by
 * name on each call. Plain values are then copied in as bytes, while references go through setter
 * calls. The contact array comes last and is optional: without a usable point class or array, the
 * object is returned with the other fields filled.
 */
#include "physics2d/Physics2DScriptCollision.h"

#include "physics2d/Body2D.h"
#include "physics2d/Collider2D.h"
#include "physics2d/ContactListener2D.h"
#include "physics2d/Physics2DScriptClasses.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptObjects.h"

#include <cstddef>
#include <cstring>

namespace
{

// The managed contact point: two vectors, then the two colliders' references.
struct ScriptContactPoint2D
{
    Vector2 point;
    Vector2 normal;
    ScriptObject* other;
    ScriptObject* receiver;
};
// Compares total size only: 8 + 8 + 8 + 8 = 32 bytes with 64-bit pointers.
static_assert(sizeof(ScriptContactPoint2D) == sizeof(CollisionPoint2D), "one layout for both");

ScriptObject* WrapOrNull(SceneObject* object)
{
    return object ? GetOrCreateScriptObject(object) : nullptr;
}

} // namespace

ScriptObject* MakeScriptCollision2D(const CollisionView2D& view)
{
    const Physics2DScriptClasses* classes = GetPhysics2DScriptClasses();
    ScriptClass* klass = classes ? classes->collision : nullptr;
    if (!klass)
        return nullptr;
    // One flag runs through all five lookups and is tested once, before anything is allocated or
    // written, so a missing field never leads to a write at a meaningless offset.
    bool found = true;
    const uint32_t body = FindScriptFieldOffset(klass, kCollision2DBodyField, found);
    const uint32_t collider = FindScriptFieldOffset(klass, kCollision2DColliderField, found);
    const uint32_t contacts = FindScriptFieldOffset(klass, kCollision2DContactsField, found);
    const uint32_t velocity = FindScriptFieldOffset(klass, kCollision2DRelativeVelocityField, found);
    const uint32_t enabled = FindScriptFieldOffset(klass, kCollision2DEnabledField, found);
    if (!found)
        return nullptr;

    // The view is the caller's copy: managed code run by making wrappers
    // cannot change it.
    ScriptObject* object = NewScriptObject(klass);
    if (!object)
        return nullptr;
    std::memcpy(reinterpret_cast<char*>(object) + velocity, &view.relativeVelocity, sizeof(Vector2));
    std::memcpy(reinterpret_cast<char*>(object) + enabled, &view.enabled, sizeof(uint8_t));
    SetScriptObjectFieldRef(object, body, WrapOrNull(view.otherBody));
    SetScriptObjectFieldRef(object, collider, WrapOrNull(view.otherCollider));
    ScriptClass* pointClass = classes->contactPoint;
    constexpr int32_t kPointSize = int32_t(sizeof(ScriptContactPoint2D));
    // The loop below writes through the native struct with this stride, so a managed point of
    // another size would be filled in the wrong places.
    if (!pointClass || GetScriptClassElementSize(pointClass) != kPointSize)
        return object;
    ScriptObject* array = NewScriptArray(pointClass, kPointSize, uint32_t(view.pointCount));
    if (!array)
        return object;
    // Stored before the elements are filled: a collection started by a
    // wrapper then still finds the array through the object.
    SetScriptObjectFieldRef(object, contacts, array);
    for (int32_t i = 0; i < view.pointCount; ++i)
    {
        const CollisionPoint2D& point = view.points[i];
        // Taken anew for each element and used for the two vectors alone; the references go in by
        // index and field offset.
        auto* element =
            static_cast<ScriptContactPoint2D*>(ScriptArrayElementAddress(array, uint32_t(i), kPointSize));
        element->point = point.point;
        element->normal = point.normal;
        SetScriptArrayElementFieldRef(array, uint32_t(i), kPointSize, offsetof(ScriptContactPoint2D, other),
                                      WrapOrNull(point.other));
        SetScriptArrayElementFieldRef(array, uint32_t(i), kPointSize,
                                      offsetof(ScriptContactPoint2D, receiver), WrapOrNull(point.receiver));
    }
    return object;
}
