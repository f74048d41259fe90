#pragma once

#include "core/containers/HashMap.h"
#include "core/memory/DynamicArray.h"
#include "math/Vector2.h"
#include "object/MessageRegistry.h"
#include "physics2d/box2d/ContactTracker2D.h"
#include "object/types/SceneObject.h"

#include <box2d/b2_world_callbacks.h>

#include <cstdint>

class Collider2D;
class Body2D;
class ScriptObject;

enum ContactState2D : int32_t
{
    kContactDropped = 0,
    kContactEntered = 1,
    kContactExited = 2,
    kContactEnteredAndExited = 3,
    kContactStaying = 4,
    kContactRebuilding = 5,
};

// One touching collider pair, however many library contacts it has.
struct ContactRecord2D
{
    Body2D* bodyA = nullptr;
    Body2D* bodyB = nullptr;
    Collider2D* colliderA = nullptr;
    Collider2D* colliderB = nullptr;
    int32_t pointCount = 0;
    int32_t contactCount = 0;
    Vector2 normal;
    Vector2 points[2];
    float separations[2] = {0.0f, 0.0f};
    Vector2 relativeVelocity;
    int32_t state = kContactDropped;
    uint8_t receiverIsA = 0;
    uint8_t isTrigger = 0;
    uint8_t enterDelivered = 0;
    uint8_t enabled = 0;
    // The recipients' ids when the record began: a queued record resolves its
    // recipients through them, since a handler may destroy one.
    InstanceId bodyAId = 0;
    InstanceId bodyBId = 0;
    InstanceId colliderAId = 0;
    InstanceId colliderBId = 0;
    // The collider sits on its body's entity (it hears through the body's send).
    uint8_t colliderAOnBody = 0;
    uint8_t colliderBOnBody = 0;
};

// A collider pair, the lower instance id first (equal ids keep the given order).
// The ids travel with the key so that hashing reads no collider.
struct ColliderPairKey2D
{
    const Collider2D* first = nullptr;
    const Collider2D* second = nullptr;
    uint32_t firstId = 0;
    uint32_t secondId = 0;
    bool operator==(const ColliderPairKey2D& o) const { return first == o.first && second == o.second; }
};
ColliderPairKey2D MakeColliderPairKey2D(const Collider2D* a, const Collider2D* b);
ColliderPairKey2D MakeColliderPairKey2D(const Collider2D* a, InstanceId idA, const Collider2D* b,
                                        InstanceId idB);
uint32_t HashColliderPair2D(uint32_t firstId, uint32_t secondId);
struct ColliderPairHasher2D
{
    size_t operator()(const ColliderPairKey2D& key) const
    {
        return HashColliderPair2D(key.firstId, key.secondId);
    }
};
inline ColliderPairKey2D EmptyColliderPairKey2D()
{
    return {};
}
inline ColliderPairKey2D DeletedColliderPairKey2D()
{
    const auto* ones = reinterpret_cast<const Collider2D*>(~uintptr_t(0));
    return {ones, ones, ~0u, ~0u};
}
template <class Value>
using ColliderPairMap2D =
    HashMap<ColliderPairKey2D, Value, ColliderPairHasher2D, std::equal_to<ColliderPairKey2D>>;

constexpr MemoryCategory kContactQueueCategory = MemoryCategory(68);

// The six messages and the argument kind of the collision ones.
extern MessageDescriptor kContactBegan2DMessage;
extern MessageDescriptor kContactStaying2DMessage;
extern MessageDescriptor kContactEnded2DMessage;
extern MessageDescriptor kTriggerBegan2DMessage;
extern MessageDescriptor kTriggerStaying2DMessage;
extern MessageDescriptor kTriggerEnded2DMessage;
const TypeInfo* GetCollision2DArgumentType();

// One contact point of the script-side collision record.
struct CollisionPoint2D
{
    Vector2 point;
    Vector2 normal;
    Collider2D* other;
    Collider2D* receiver;
};
// The collision record as a receiver sees it: the other side, its points with
// normals toward the receiver, and the receiver's velocity relative to the other.
struct CollisionView2D
{
    Body2D* otherBody = nullptr;
    Collider2D* otherCollider = nullptr;
    CollisionPoint2D points[2] = {};
    int32_t pointCount = 0;
    Vector2 relativeVelocity;
    uint8_t enabled = 0;
};
CollisionView2D MakeCollisionView2D(const ContactRecord2D& record);

// Turns the library's contacts into one record per collider pair and the
// records into collision and trigger messages after the step.
class ContactListener2D : public ContactEvents2D
{
public:
    ContactListener2D();

    void OnContactBegin(b2Contact* contact, TrackedContact2D& tracked) override;
    void OnContactEnd(b2Contact* contact, TrackedContact2D& tracked) override;
    void OnPreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;

    void DeliverMessages();
    bool IsTouching(const Collider2D* a, const Collider2D* b) const;
    bool IsTouchingAnyLayer(const Collider2D* collider, uint32_t layerMask) const;

    void SetContactStateForCollider(const Collider2D* collider, int32_t state);
    void RemoveColliderContacts(const Collider2D* collider);
    void RemoveBodyContacts(const Body2D* body);
    void Clear();

    // The converter of the script bridge for a collision message's argument.
    static ScriptObject* BuildCollisionRecord(const ContactRecord2D& record);

    ContactRecord2D* Find(const Collider2D* a, const Collider2D* b);
    size_t GetRecordCount() const { return m_Records.size(); }

    // Library contacts begun and ended, as our records saw them.
    uint32_t beginCount = 0;
    uint32_t endCount = 0;

private:
    void DropQueued(const Collider2D* collider, const Body2D* body);

    ColliderPairMap2D<ContactRecord2D> m_Records;
    DynamicArray<ContactRecord2D> m_Queue;
};

// Decides which fixture pairs make contacts.
class ContactFilter2D : public b2ContactFilter
{
public:
    bool ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB) override;
};
