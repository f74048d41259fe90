/*
 * Turns Box2D contact callbacks into one record per pair of colliders, and those records into
 * enter, stay and exit messages for scripts. Begin, pre-solve and end calls update m_Records under
 * a key that ignores argument order; what begin stores in the tracked contact lets end find the
 * pair after its fixtures have gone. DeliverMessages first copies the due records to m_Queue and
 * only then sends, so handlers can change m_Records while messages go out. Methods that drop
 * contacts therefore work on both containers. The contact filter at the end keeps no state and
 * decides whether two fixtures may collide at all.
 */
#include "physics2d/ContactListener2D.h"

#include "object/Entity.h"
#include "physics2d/Body2D.h"
#include "physics2d/Collider2D.h"
#include "physics2d/Physics2DClasses.h"
#include "physics2d/Physics2DModule.h"
#include "physics2d/Physics2DOptions.h"
#include "physics2d/Physics2DScriptCollision.h"
#include "physics2d/Physics2DWorld.h"
#include "scene/script/ScriptComponent.h"

#include <box2d/b2_body.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>

// The three collision descriptors start with a null argument type, which ContactMessagesAtStartup
// fills in; the trigger ones name Collider2D directly.
MessageDescriptor kContactBegan2DMessage = {"OnCollisionEnter2D", 0, kNoMessageId, nullptr, kMessageDefaultHandled};
MessageDescriptor kContactStaying2DMessage = {"OnCollisionStay2D", 0, kNoMessageId, nullptr, kMessageDefaultHandled};
MessageDescriptor kContactEnded2DMessage = {"OnCollisionExit2D", 0, kNoMessageId, nullptr, kMessageDefaultHandled};
MessageDescriptor kTriggerBegan2DMessage = {"OnTriggerEnter2D", 0, kNoMessageId, &Collider2D::s_TypeInfo, kMessageDefaultHandled};
MessageDescriptor kTriggerStaying2DMessage = {"OnTriggerStay2D", 0, kNoMessageId, &Collider2D::s_TypeInfo,
                                              kMessageDefaultHandled};
MessageDescriptor kTriggerEnded2DMessage = {"OnTriggerExit2D", 0, kNoMessageId, &Collider2D::s_TypeInfo, kMessageDefaultHandled};

namespace
{

// The argument kind of a collision message: the script component asks the 2D
// module to convert the record it names.
TypeInfo s_Collision2DArgument = {
    nullptr, nullptr, "Collision2DRecord", "", kMessageTagCollision2D, 0, 0, 0, 0, 0, 0};

// Registers the six messages during static initialization. Its one instance must stay below the
// descriptors and the argument type, because objects in a source file are initialized in order of
// definition.
struct ContactMessagesAtStartup
{
    ContactMessagesAtStartup()
    {
        // The argument types are set before AddMessageDescriptor runs, so a descriptor is complete
        // when it is registered.
        kContactBegan2DMessage.argumentType = &s_Collision2DArgument;
        kContactStaying2DMessage.argumentType = &s_Collision2DArgument;
        kContactEnded2DMessage.argumentType = &s_Collision2DArgument;
        for (MessageDescriptor* d :
             {&kContactBegan2DMessage, &kContactStaying2DMessage, &kContactEnded2DMessage,
              &kTriggerBegan2DMessage, &kTriggerStaying2DMessage, &kTriggerEnded2DMessage})
            AddMessageDescriptor(d);
    }
} s_ContactMessagesAtStartup;

// Reads the collider address kept as an integer in the fixture's user data. It must have been
// stored from a Collider2D pointer, since reinterpret_cast adjusts nothing for base classes. The
// result is null for a fixture without an owner, so callers test it.
Collider2D* ColliderOf(const b2Fixture* fixture)
{
    return reinterpret_cast<Collider2D*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer);
}

// Dereferences the collider, so the caller must know that it still exists. Both an inactive entity
// and a disabled collider count as not live.
bool IsLive(Collider2D* collider)
{
    Entity* entity = collider->GetEntity();
    return entity && entity->IsEffectivelyActive() && collider->GetEnabled();
}

// A collider without an entity counts as being on layer 0.
uint32_t LayerOf(const Collider2D* collider)
{
    Entity* entity = collider->GetEntity();
    return entity ? entity->GetLayer() : 0u;
}

// The area a collider is a part of, when it takes part in the contacts.
ForceArea2D* AreaOf(const Collider2D* collider)
{
    return collider && collider->usedByForceArea ? collider->forceArea : nullptr;
}

// Includes the body's spin, not just its linear velocity: a body turning at 2 rad/s in place gives
// (0, 6) at a point 3 units to the right of its centre of mass.
Vector2 PointVelocity(const b2Body* body, const b2Vec2& point)
{
    const b2Vec2 v = body->GetLinearVelocityFromWorldPoint(point);
    return Vector2(v.x, v.y);
}

// A null body, as for a collider with no Body2D, counts as not awake.
bool IsAwake(const Body2D* body)
{
    return body && !body->IsSleeping();
}

// The component still exists under its id and is the one the record named.
Component* Resolve(InstanceId id, const void* expected)
{
    if (!id || !expected)
        return nullptr;
    // The id is looked up first and expected is only compared, so a stale address is not
    // dereferenced. Because expected is a void pointer, the comparison relies on the SceneObject
    // base lying at the start of the component.
    SceneObject* object = FindLiveObject(id);
    if (object != expected)
        return nullptr;
    auto* component = static_cast<Component*>(object);
    Entity* entity = component->GetEntity();
    return entity && entity->IsEffectivelyActive() ? component : nullptr;
}

} // namespace

// The same address goes into data.type of each collision message, so the pointer itself identifies
// the argument kind.
const TypeInfo* GetCollision2DArgumentType()
{
    return &s_Collision2DArgument;
}

// The two ids play different roles, so swapping them generally changes the hash;
// MakeColliderPairKey2D fixes their order beforehand. The arithmetic is unsigned and may wrap
// around.
uint32_t HashColliderPair2D(uint32_t i, uint32_t j)
{
    uint32_t h = i * 4097u + 0x7ED55D16u;
    h = h ^ (h >> 19) ^ j ^ 0xC761C23Cu;
    h = h * 33u + 0x165667B1u;
    h = (h - 0x2C5D9B94u) ^ (h << 9);
    return h;
}

// Puts the smaller id first, so both argument orders give one key: ids 9 and 4 give {b, a, 4, 9},
// and so does the swapped call. The ids are parameters because OnContactEnd may hold addresses of
// colliders that are gone and cannot be asked for their id.
ColliderPairKey2D MakeColliderPairKey2D(const Collider2D* a, InstanceId idA, const Collider2D* b,
                                        InstanceId idB)
{
    if (idB < idA)
        return {b, a, uint32_t(idB), uint32_t(idA)};
    return {a, b, uint32_t(idA), uint32_t(idB)};
}

// Reads the ids from the colliders, so a non-null argument must still exist; a null one gets id 0.
ColliderPairKey2D MakeColliderPairKey2D(const Collider2D* a, const Collider2D* b)
{
    return MakeColliderPairKey2D(a, a ? a->GetInstanceId() : 0, b, b ? b->GetInstanceId() : 0);
}

// ---- the records --------------------------------------------------------------------------------

ContactListener2D::ContactListener2D()
    : m_Records(EmptyColliderPairKey2D(), DeletedColliderPairKey2D()), m_Queue(kContactQueueCategory)
{
}

// The result points into the map, so use it before the next insert or erase.
ContactRecord2D* ContactListener2D::Find(const Collider2D* a, const Collider2D* b)
{
    auto it = m_Records.find(MakeColliderPairKey2D(a, b));
    return it != m_Records.end() ? &it->second : nullptr;
}

// Counts one more contact for a pair that already touches, or starts a fresh record. Two colliders
// with several fixtures can have many contacts but share one record, and so one enter message.
void ContactListener2D::OnContactBegin(b2Contact* contact, TrackedContact2D& tracked)
{
    ++beginCount;
    Collider2D* cA = ColliderOf(contact->GetFixtureA());
    Collider2D* cB = ColliderOf(contact->GetFixtureB());
    if (!cA || !cB)
        return;
    // The flag tells the area whether its collider is on side A of the contact. Both areas hear of
    // every contact between two colliders, even when the pair's record already exists.
    if (ForceArea2D* area = AreaOf(cA))
        area->HandleContactBegin(contact, true);
    if (ForceArea2D* area = AreaOf(cB))
        area->HandleContactBegin(contact, false);
    // Owners and ids are kept now because OnContactEnd may run without a contact to read them
    // from.
    tracked.ownerA = reinterpret_cast<uintptr_t>(cA);
    tracked.ownerB = reinterpret_cast<uintptr_t>(cB);
    tracked.ownerIdA = cA->GetInstanceId();
    tracked.ownerIdB = cB->GetInstanceId();
    const bool enabled = contact->IsEnabled();
    auto [it, added] =
        m_Records.insert({MakeColliderPairKey2D(cA, tracked.ownerIdA, cB, tracked.ownerIdB), {}});
    ContactRecord2D& record = it->second;
    // Only these two states mean the pair is already touching. A record in another state falls
    // through and is started again with a count of 1.
    if (!added && (record.state == kContactEntered || record.state == kContactStaying))
    {
        ++record.contactCount;
        record.enabled = enabled;
        return;
    }
    // A pair whose fixtures are being rebuilt continues as staying, so the rebuild does not cause
    // a second enter message. The delivered mark is saved first because the next assignment wipes
    // the record.
    const bool resume = !added && record.state == kContactRebuilding;
    const uint8_t delivered = record.enterDelivered;
    record = ContactRecord2D();
    record.bodyA = cA->GetAttachedBody2D(false);
    record.bodyB = cB->GetAttachedBody2D(false);
    record.colliderA = cA;
    record.colliderB = cB;
    record.bodyAId = record.bodyA ? record.bodyA->GetInstanceId() : 0;
    record.bodyBId = record.bodyB ? record.bodyB->GetInstanceId() : 0;
    record.colliderAId = tracked.ownerIdA;
    record.colliderBId = tracked.ownerIdB;
    // True when body and collider share an entity. DeliverMessages uses it to avoid sending the
    // same message to that entity twice.
    record.colliderAOnBody = record.bodyA && record.bodyA->GetEntity() == cA->GetEntity();
    record.colliderBOnBody = record.bodyB && record.bodyB->GetEntity() == cB->GetEntity();
    record.contactCount = 1;
    record.isTrigger = contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor();
    record.enabled = enabled;
    record.enterDelivered = resume ? delivered : 0;
    record.state = resume ? kContactStaying : kContactEntered;
}

// Applies the areas' say on the contact, then stores its geometry in the pair's record. When a
// pair has several contacts, the one handled last overwrites the others.
void ContactListener2D::OnPreSolve(b2Contact* contact, const b2Manifold* oldManifold)
{
    (void)oldManifold;
    Collider2D* cA = ColliderOf(contact->GetFixtureA());
    Collider2D* cB = ColliderOf(contact->GetFixtureB());
    if (!cA || !cB)
        return;
    ContactRecord2D* record = Find(cA, cB);
    if (!record)
        return;
    Physics2DWorld* owner = Physics2DWorld::Get();
    TrackedContact2D* tracked = owner ? owner->GetContactTracker().Find(contact) : nullptr;
    // Box2D enables a contact again at each update, so a contact that must stay disabled is
    // switched off here in every step, and the areas are not asked.
    if (tracked && tracked->keepDisabled)
        contact->SetEnabled(false);
    else
    {
        if (ForceArea2D* area = AreaOf(cA))
            area->HandlePreSolve(contact, true);
        if (ForceArea2D* area = AreaOf(cB))
            area->HandlePreSolve(contact, false);
    }
    // Read after the areas have run, so that a contact they disable makes IsTouching return false.
    record->enabled = contact->IsEnabled();
    if (record->state != kContactEntered && record->state != kContactStaying &&
        record->state != kContactRebuilding)
        return;
    const b2Manifold* manifold = contact->GetManifold();
    record->pointCount = manifold->pointCount;
    b2WorldManifold world;
    if (tracked)
        ComputeWorldManifold2D(*contact, *tracked, world);
    else
        contact->GetWorldManifold(&world);
    // Both point slots are copied whatever the count is; readers must stop at pointCount, as
    // MakeCollisionView2D does.
    record->normal = Vector2(world.normal.x, world.normal.y);
    for (int i = 0; i < 2; ++i)
    {
        record->points[i] = Vector2(world.points[i].x, world.points[i].y);
        record->separations[i] = world.separations[i];
    }
    // The velocity of B relative to A at the first point: a collider's library
    // body is its Body2D's, or the ground body.
    record->relativeVelocity = PointVelocity(contact->GetFixtureB()->GetBody(), world.points[0]) -
                               PointVelocity(contact->GetFixtureA()->GetBody(), world.points[0]);
}

// Takes one contact off the pair and, at the last one, chooses the state that decides which
// messages follow. With a null contact it works from the tracked data alone.
void ContactListener2D::OnContactEnd(b2Contact* contact, TrackedContact2D& tracked)
{
    ++endCount;
    if (contact)
    {
        for (b2Fixture* fixture : {contact->GetFixtureA(), contact->GetFixtureB()})
            if (ForceArea2D* area = AreaOf(ColliderOf(fixture)))
                area->HandleContactEnd(contact);
    }
    else
    {
        // The library dropped the contact without telling: the areas of the
        // pair's live colliders forget it by the address it had.
        for (int side = 0; side < 2; ++side)
        {
            const uintptr_t owner = side == 0 ? tracked.ownerA : tracked.ownerB;
            const InstanceId id = side == 0 ? tracked.ownerIdA : tracked.ownerIdB;
            auto* collider = reinterpret_cast<Collider2D*>(owner);
            // The id must still lead to this very address before the collider is read, since it
            // may have been destroyed in the meantime.
            if (owner && FindLiveObject(id) == static_cast<SceneObject*>(collider))
                if (ForceArea2D* area = AreaOf(collider))
                    area->HandleContactEnd(tracked.contactKey);
        }
    }
    // Owners are missing when begin found a fixture without a collider; no record was made then.
    if (!tracked.ownerA || !tracked.ownerB)
        return;
    // The fixtures may be gone: the pair is found through what the begin kept.
    auto it = m_Records.find(
        MakeColliderPairKey2D(reinterpret_cast<const Collider2D*>(tracked.ownerA), tracked.ownerIdA,
                              reinterpret_cast<const Collider2D*>(tracked.ownerB), tracked.ownerIdB));
    // The record may already have been erased, for instance by RemoveColliderContacts.
    if (it == m_Records.end())
        return;
    ContactRecord2D& record = it->second;
    // With two contacts, the first end takes the count from 2 to 1 and stops here; the second
    // reaches 0 and goes on to end the pair.
    if (--record.contactCount > 0)
        return;
    record.contactCount = 0;
    // If either collider is disabled or its entity inactive, the pair is dropped and no exit
    // message follows. Otherwise the exit depends on whether enter was sent: a pair that began and
    // ended between two deliveries still owes both. Rebuilding stays as it is, so that a new begin
    // can resume the pair.
    if (IsLive(record.colliderA) && IsLive(record.colliderB))
    {
        if (record.state != kContactDropped && record.state != kContactRebuilding)
            record.state = record.enterDelivered ? kContactExited : kContactEnteredAndExited;
    }
    else
        record.state = kContactDropped;
}

// ---- delivery -----------------------------------------------------------------------------------

void ContactListener2D::DeliverMessages()
{
    // Erases entries and then advances the same iterator, so the map must leave iterators usable
    // after erase. Replacing it with a container that moves or frees entries there would break
    // this loop.
    for (auto it = m_Records.begin(); it != m_Records.end(); ++it)
    {
        ContactRecord2D& record = it->second;
        // No new contact arrived since the rebuild began, so the pair has really separated.
        if (record.state == kContactRebuilding)
            record.state = kContactExited;
        switch (record.state)
        {
        case kContactEnteredAndExited:
        {
            // Queues two copies, enter before exit, so handlers see a complete pair of messages
            // for a touch that began and ended since the last delivery.
            ContactRecord2D enter = record;
            enter.state = kContactEntered;
            m_Queue.PushBack(enter);
            record.state = kContactExited;
            m_Queue.PushBack(record);
            m_Records.erase(it);
            break;
        }
        case kContactExited:
            // Copied before the erase, because record refers to the entry being removed.
            m_Queue.PushBack(record);
            m_Records.erase(it);
            break;
        case kContactDropped:
            m_Records.erase(it);
            break;
        case kContactEntered:
            // The queued copy keeps the entered state while the map entry moves on to staying. A
            // pair touching over two deliveries thus sends enter, then stay; once its last contact
            // ends, the next delivery sends exit and erases it.
            record.enterDelivered = 1;
            m_Queue.PushBack(record);
            record.state = kContactStaying;
            break;
        case kContactStaying:
            record.enterDelivered = 1;
            // A pair with no awake body sends no stay messages, but its record remains and still
            // counts as touching.
            if (IsAwake(record.bodyA) || IsAwake(record.bodyB))
                m_Queue.PushBack(record);
            break;
        default:
            break;
        }
    }

    const Physics2DOptions* options = GetPhysics2DOptions();
    const bool stopOnChange = options && options->stopDeliveryOnChange;
    // Handlers may change the queue's records (never its length): walk by index.
    for (uint32_t i = 0; i < m_Queue.size(); ++i)
    {
        // DropQueued marks records of this queue while handlers run, so the state is read again
        // after each send. With the option on, a mark ends the sending for this record only.
        auto stopped = [&]
        {
            const int32_t s = m_Queue[i].state;
            return stopOnChange && (s == kContactDropped || s == kContactRebuilding);
        };
        struct Recipient
        {
            bool sideA;
            bool isBody;
        };
        const ContactRecord2D& r = m_Queue[i];
        // The message follows the state the record was queued with, whatever a
        // handler does to the record.
        const int32_t state = r.state;
        const bool colliderAOwn = !r.colliderAOnBody;
        const bool colliderBOwn = !r.colliderBOnBody;
        // Side A comes before side B, and the body before the collider on each side. A collider on
        // its body's entity is skipped, as the message to the body already reaches that entity. A
        // collider without a body has body id 0, which Resolve rejects, and receives the message
        // itself.
        const Recipient order[4] = {{true, true}, {true, false}, {false, true}, {false, false}};
        for (const Recipient& who : order)
        {
            ContactRecord2D& record = m_Queue[i];
            if (!who.isBody && !(who.sideA ? colliderAOwn : colliderBOwn))
                continue;
            InstanceId id = who.isBody ? (who.sideA ? record.bodyAId : record.bodyBId)
                                       : (who.sideA ? record.colliderAId : record.colliderBId);
            const void* expected =
                who.isBody ? static_cast<const void*>(who.sideA ? record.bodyA : record.bodyB)
                           : static_cast<const void*>(who.sideA ? record.colliderA : record.colliderB);
            // Resolved just before each send, because an earlier handler may have destroyed or
            // deactivated this recipient.
            Component* recipient = Resolve(id, expected);
            if (!recipient)
                continue;
            MessageData data;
            const MessageDescriptor* message;
            if (record.isTrigger)
            {
                message = state == kContactEntered  ? &kTriggerBegan2DMessage
                          : state == kContactExited ? &kTriggerEnded2DMessage
                                                    : &kTriggerStaying2DMessage;
                Collider2D* other = who.sideA ? record.colliderB : record.colliderA;
                const InstanceId otherId = who.sideA ? record.colliderBId : record.colliderAId;
                data.type = Collider2D::GetClassTypeInfo();
                // The argument is the collider on the other side, or 0 when it no longer exists.
                data.value = FindLiveObject(otherId) == other ? reinterpret_cast<uintptr_t>(other) : 0;
            }
            else
            {
                message = state == kContactEntered  ? &kContactBegan2DMessage
                          : state == kContactExited ? &kContactEnded2DMessage
                                                    : &kContactStaying2DMessage;
                // Set before each send, since one queued record serves both sides and
                // MakeCollisionView2D reads the side from it. The argument points into m_Queue, so
                // it is valid only until the queue is freed below.
                record.receiverIsA = who.sideA ? 1 : 0;
                data.type = &s_Collision2DArgument;
                data.value = reinterpret_cast<uintptr_t>(&record);
            }
            recipient->SendMessageToEntity(*message, data);
            if (stopped())
                break;
        }
    }
    m_Queue.Free();
}

// ---- queries and state changes --------------------------------------------------------------------

bool ContactListener2D::IsTouching(const Collider2D* a, const Collider2D* b) const
{
    if (!a || !b || a == b)
        return false;
    auto it = m_Records.find(MakeColliderPairKey2D(a, b));
    if (it == m_Records.end())
        return false;
    const ContactRecord2D& r = it->second;
    // A pair under rebuild, or one whose contact was disabled in pre-solve, does not count as
    // touching.
    return r.enabled && (r.state == kContactEntered || r.state == kContactStaying);
}

// Goes through the records of all pairs, so the cost grows with the number of contacts in the
// world and not just this collider's.
bool ContactListener2D::IsTouchingAnyLayer(const Collider2D* collider, uint32_t layerMask) const
{
    if (!collider)
        return false;
    for (const auto& [key, r] : m_Records)
    {
        if (!r.enabled || (r.state != kContactEntered && r.state != kContactStaying))
            continue;
        const Collider2D* other = key.first == collider    ? key.second
                                  : key.second == collider ? key.first
                                                           : nullptr;
        // Masking with 31 keeps the shift within 32 bits. Layer 3 tests bit value 8, so a mask of
        // 8 or 12 matches.
        if (other && (layerMask & (1u << (LayerOf(other) & 31u))))
            return true;
    }
    return false;
}

// Marks queued records instead of removing them, because DeliverMessages may be walking the queue
// by index. Either argument may be null and then matches nothing.
void ContactListener2D::DropQueued(const Collider2D* collider, const Body2D* body)
{
    for (ContactRecord2D& r : m_Queue)
        if ((collider && (r.colliderA == collider || r.colliderB == collider)) ||
            (body && (r.bodyA == body || r.bodyB == body)))
            r.state = kContactDropped;
}

// Dropped is final here: a later call cannot bring such a record back. Queued copies are marked
// dropped whichever state is passed.
void ContactListener2D::SetContactStateForCollider(const Collider2D* collider, int32_t state)
{
    for (auto& [key, r] : m_Records)
        if ((key.first == collider || key.second == collider) && r.state != kContactDropped)
            r.state = state;
    DropQueued(collider, nullptr);
}

// Erases the pairs at once, so they get no exit message. Only addresses are compared; the collider
// is not read.
void ContactListener2D::RemoveColliderContacts(const Collider2D* collider)
{
    for (auto it = m_Records.begin(); it != m_Records.end(); ++it)
        if (it->first.first == collider || it->first.second == collider)
            m_Records.erase(it);
    DropQueued(collider, nullptr);
}

// Bodies are not part of the key, so this matches the ones stored when the contact began.
void ContactListener2D::RemoveBodyContacts(const Body2D* body)
{
    for (auto it = m_Records.begin(); it != m_Records.end(); ++it)
        if (it->second.bodyA == body || it->second.bodyB == body)
            m_Records.erase(it);
    DropQueued(nullptr, body);
}

// Messages still waiting in the queue are discarded unsent.
void ContactListener2D::Clear()
{
    m_Records.clear();
    m_Queue.Free();
}

// ---- the record for scripts ---------------------------------------------------------------------

CollisionView2D MakeCollisionView2D(const ContactRecord2D& record)
{
    CollisionView2D view;
    const bool receiverIsA = record.receiverIsA != 0;
    // Mirrors normal and velocity for a receiver on side A: a stored normal of (0, 1) and velocity
    // of (0, -2) become (0, -1) and (0, 2). Side B gets the stored values.
    const float sign = receiverIsA ? -1.0f : 1.0f;
    view.otherBody = receiverIsA ? record.bodyB : record.bodyA;
    view.otherCollider = receiverIsA ? record.colliderB : record.colliderA;
    Collider2D* receiver = receiverIsA ? record.colliderA : record.colliderB;
    // Limits the count to the two stored points: 3 becomes 2 and -1 becomes 0.
    view.pointCount = record.pointCount < 0 ? 0 : record.pointCount > 2 ? 2 : record.pointCount;
    for (int32_t i = 0; i < view.pointCount; ++i)
        view.points[i] = {record.points[i], record.normal * sign, view.otherCollider, receiver};
    view.relativeVelocity = record.relativeVelocity * sign;
    view.enabled = record.enabled;
    return view;
}

ScriptObject* ContactListener2D::BuildCollisionRecord(const ContactRecord2D& record)
{
    return MakeScriptCollision2D(MakeCollisionView2D(record));
}

// ---- the filter ---------------------------------------------------------------------------------

bool ContactFilter2D::ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB)
{
    Collider2D* cA = ColliderOf(fixtureA);
    Collider2D* cB = ColliderOf(fixtureB);
    // Fixtures without a collider follow Box2D's own category and mask rules.
    if (!cA || !cB)
        return b2ContactFilter::ShouldCollide(fixtureA, fixtureB);
    if (!cA->GetEnabled() || !cB->GetEnabled())
        return false;
    const b2Body* bA = fixtureA->GetBody();
    const b2Body* bB = fixtureB->GetBody();
    // Two bodies of which neither is dynamic collide only if one is kinematic with
    // kinematicContactsAll set, or one fixture is a sensor. A plain kinematic body against a
    // static one is refused.
    if (bA->GetType() != b2_dynamicBody && bB->GetType() != b2_dynamicBody)
    {
        auto kinematicAll = [](const b2Body* b)
        {
            const auto* owner =
                reinterpret_cast<const Body2D*>(const_cast<b2Body*>(b)->GetUserData().pointer);
            // The owner is checked because a library body may have no Body2D behind it.
            return b->GetType() == b2_kinematicBody && owner && owner->kinematicContactsAll;
        };
        if (!kinematicAll(bA) && !kinematicAll(bB) && !fixtureA->IsSensor() && !fixtureB->IsSensor())
            return false;
    }
    ForceArea2D* areaA = AreaOf(cA);
    ForceArea2D* areaB = AreaOf(cB);
    // One area that filters by mask is enough to replace the layer matrix for this pair. The
    // checks inside go by usedByForceArea, so a flagged collider is asked even if its own area
    // does not filter.
    if ((areaA && areaA->filterByMask) || (areaB && areaB->filterByMask))
    {
        // Every side used by an area must accept the other.
        if (cA->usedByForceArea && !ForceArea2D::AcceptsOther(cA, cB, fixtureB))
            return false;
        if (cB->usedByForceArea && !ForceArea2D::AcceptsOther(cB, cA, fixtureA))
            return false;
    }
    else
    {
        // Without options no layer pair is ignored.
        const Physics2DOptions* options = GetPhysics2DOptions();
        if (options && options->IsLayerPairIgnored(int32_t(LayerOf(cA)), int32_t(LayerOf(cB))))
            return false;
    }
    // Pairs ignored one by one are refused on both paths, so an area's mask cannot override them.
    const Physics2DModule* module = GetPhysics2DModuleObject();
    return !(module && module->IsColliderPairIgnored(cA, cB));
}
