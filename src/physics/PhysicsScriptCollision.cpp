#include "physics/PhysicsScriptCollision.h"

#include "core/memory/DynamicArray.h"
#include "physics/Collider.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsScriptClasses.h"
#include "script/bridge/ScriptArrays.h"
#include "script/bridge/ScriptClasses.h"
#include "script/bridge/ScriptHandles.h"
#include "script/bridge/ScriptObjects.h"

#include <cstring>

namespace
{

// The per-call copy of the record's contact points.
constexpr MemoryCategory kPerCallCategory = MemoryCategory(1);

uint32_t FieldOffset(ScriptClass* klass, const char* name, bool& found)
{
    ScriptField* field = FindScriptField(klass, name);
    found = found && field;
    return field ? GetScriptFieldOffset(field) : 0;
}

ScriptObject** ReferenceSlot(ScriptObject* object, uint32_t offset)
{
    return reinterpret_cast<ScriptObject**>(reinterpret_cast<char*>(object) + offset);
}

} // namespace

ScriptObject* MakeScriptCollision(const CollisionRecord& record)
{
    const PhysicsScriptClasses* classes = GetPhysicsScriptClasses();
    ScriptClass* klass = classes ? classes->collision : nullptr;
    if (!klass)
        return nullptr;
    bool found = true;
    const uint32_t impulse = FieldOffset(klass, kCollisionImpulseField, found);
    const uint32_t velocity = FieldOffset(klass, kCollisionRelativeVelocityField, found);
    const uint32_t body = FieldOffset(klass, kCollisionBodyField, found);
    const uint32_t collider = FieldOffset(klass, kCollisionColliderField, found);
    const uint32_t contacts = FieldOffset(klass, kCollisionContactsField, found);
    if (!found)
        return nullptr;

    // Everything is read out of the record before any managed code can run.
    DynamicArray<ScriptContactPoint> points(kPerCallCategory);
    if (!points.ResizeUninitialized(record.contacts.size()))
        return nullptr;
    ScriptCollision view;
    BuildScriptCollision(record, view, points.data());

    ScriptObject* object = NewScriptObject(klass);
    if (!object)
        return nullptr;
    std::memcpy(reinterpret_cast<char*>(object) + impulse, &view.impulse, sizeof(Vector3));
    std::memcpy(reinterpret_cast<char*>(object) + velocity, &view.relativeVelocity, sizeof(Vector3));
    StoreScriptReference(ReferenceSlot(object, body),
                         view.otherBody ? GetOrCreateScriptObject(view.otherBody) : nullptr);
    StoreScriptReference(ReferenceSlot(object, collider),
                         view.otherCollider ? GetOrCreateScriptObject(view.otherCollider) : nullptr);
    if (classes->contactPoint)
    {
        ScriptObject* array =
            NewScriptArray(classes->contactPoint, int32_t(sizeof(ScriptContactPoint)), view.contactCount);
        if (array && view.contactCount > 0)
            std::memcpy(ScriptArrayElementAddress(array, 0, int32_t(sizeof(ScriptContactPoint))),
                        points.data(), sizeof(ScriptContactPoint) * view.contactCount);
        StoreScriptReference(ReferenceSlot(object, contacts), array);
    }
    return object;
}
