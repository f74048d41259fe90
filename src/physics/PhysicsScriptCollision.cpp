/*
 * Turns a native collision record into a managed collision object. It finds the field offsets in
 * the managed class, flattens the record into a native view and contact array, and only then
 * creates the object and copies the values in. A missing class or field, or a failed allocation of
 * the points or the object, gives null.
 */
#include "physics/PhysicsScriptCollision.h"

#include "core/memory/DynamicArray.h"
#include "physics/Collider.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsScriptClasses.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptObjects.h"

#include <cstring>

namespace
{

// The per-call copy of the record's contact points.
constexpr MemoryCategory kPerCallCategory = MemoryCategory(1);

} // namespace

ScriptObject* MakeScriptCollision(const CollisionRecord& record)
{
    const PhysicsScriptClasses* classes = GetPhysicsScriptClasses();
    ScriptClass* klass = classes ? classes->collision : nullptr;
    if (!klass)
        return nullptr;
    // One flag goes through all five lookups and is tested once, which relies on a lookup clearing
    // it on failure and leaving it alone on success.
    bool found = true;
    const uint32_t impulse = FindScriptFieldOffset(klass, kCollisionImpulseField, found);
    const uint32_t velocity = FindScriptFieldOffset(klass, kCollisionRelativeVelocityField, found);
    const uint32_t body = FindScriptFieldOffset(klass, kCollisionBodyField, found);
    const uint32_t collider = FindScriptFieldOffset(klass, kCollisionColliderField, found);
    const uint32_t contacts = FindScriptFieldOffset(klass, kCollisionContactsField, found);
    if (!found)
        return nullptr;

    // Everything is read out of the record before any managed code can run.
    DynamicArray<ScriptContactPoint> points(kPerCallCategory);
    // The builder below gets only a bare pointer, so the array must already have room for every
    // contact in the record.
    if (!points.ResizeUninitialized(record.contacts.size()))
        return nullptr;
    ScriptCollision view;
    BuildScriptCollision(record, view, points.data());

    ScriptObject* object = NewScriptObject(klass);
    if (!object)
        return nullptr;
    // The offsets count from the start of the object itself. The two vectors are copied as raw
    // bytes, while references go through the field setter.
    std::memcpy(reinterpret_cast<char*>(object) + impulse, &view.impulse, sizeof(Vector3));
    std::memcpy(reinterpret_cast<char*>(object) + velocity, &view.relativeVelocity, sizeof(Vector3));
    SetScriptObjectFieldRef(object, body, view.otherBody ? GetOrCreateScriptObject(view.otherBody) : nullptr);
    SetScriptObjectFieldRef(object, collider,
                            view.otherCollider ? GetOrCreateScriptObject(view.otherCollider) : nullptr);
    // This class is an optional lookup: without it the object is still returned, with its contacts
    // field not set here.
    if (classes->contactPoint)
    {
        ScriptObject* array =
            NewScriptArray(classes->contactPoint, int32_t(sizeof(ScriptContactPoint)), view.contactCount);
        // With no contacts the array has length 0 and no first element to address, so the copy is
        // skipped. Otherwise the managed element must match the native struct byte for byte: 3
        // contacts copy 3 whole structs.
        if (array && view.contactCount > 0)
            std::memcpy(ScriptArrayElementAddress(array, 0, int32_t(sizeof(ScriptContactPoint))),
                        points.data(), sizeof(ScriptContactPoint) * view.contactCount);
        SetScriptObjectFieldRef(object, contacts, array);
    }
    return object;
}
