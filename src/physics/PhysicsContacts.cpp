/*
 * Carries touches, trigger overlaps and joint breaks from the physics step to the entities, in two
 * phases. During the fetch PhysicsEventReceiver only copies reports into the manager's lists;
 * afterwards the manager's Process and Send methods walk those lists, send the messages and clear
 * them. Trigger pairs live in two maps, one for pairs that want a message while they last and one
 * for the rest. A pair that ends is only marked and its key queued, and EraseRemovedPairs takes it
 * out later. PhysicsSystemFilter decides beforehand which pairs are reported, and
 * BuildScriptCollision describes a record from the side being served.
 */
#include "physics/PhysicsContacts.h"

#include "resources/objects/ObjectDestruction.h"
#include "core/memory/Allocation.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "physics/Collider.h"
#include "physics/Joint.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsManager.h"
#include "scene/script/ScriptComponent.h"

#include <cstring>

namespace
{

// The argument kind of a collision message: the script component asks the 3D
// module's interface to convert the record it names for the receiver.
TypeInfo s_CollisionRecordArgument = {
    nullptr, nullptr, "CollisionRecord", "", kMessageTagCollision3D, 0, 0, 0, 0, 0, 0};
// The break force a broken joint's message carries, a built-in type outside the class tree.
TypeInfo s_BreakForceArgument = {nullptr, nullptr, "float", "", kMessageTagFloat, 0, 0, 0, 0, 0, 0};

} // namespace

MessageDescriptor kCollisionBeganMessage = {"OnCollisionEnter", 0, kNoMessageId, &s_CollisionRecordArgument, kMessageDefaultHandled};
MessageDescriptor kCollisionPersistedMessage = {"OnCollisionStay", 0, kNoMessageId, &s_CollisionRecordArgument,
                                                kMessageDefaultHandled};
MessageDescriptor kCollisionEndedMessage = {"OnCollisionExit", 0, kNoMessageId, &s_CollisionRecordArgument, kMessageDefaultHandled};
// Only the address of the collider's type is stored, so it doesn't matter whether that object has
// been initialised yet.
MessageDescriptor kTriggerEnteredMessage = {"OnTriggerEnter", 0, kNoMessageId, &Collider::s_TypeInfo, kMessageDefaultHandled};
MessageDescriptor kTriggerRemainedMessage = {"OnTriggerStay", 0, kNoMessageId, &Collider::s_TypeInfo, kMessageDefaultHandled};
MessageDescriptor kTriggerLeftMessage = {"OnTriggerExit", 0, kNoMessageId, &Collider::s_TypeInfo, kMessageDefaultHandled};
MessageDescriptor kJointBrokenMessage = {"OnJointBreak", 0, kNoMessageId, &s_BreakForceArgument,
                                         kMessageDefaultHandled};
MessageDescriptor kBodyVelocityMessage = {"BodyVelocity", 0, kNoMessageId, nullptr, 0};

namespace
{

// Registers the messages while static objects are being constructed. It must stay below the
// descriptors, because objects in one source file are initialised in the order they are written.
struct PhysicsMessagesAtStartup
{
    PhysicsMessagesAtStartup()
    {
        for (MessageDescriptor* m : {&kCollisionBeganMessage, &kCollisionPersistedMessage, &kCollisionEndedMessage,
                                     &kTriggerEnteredMessage, &kTriggerRemainedMessage, &kTriggerLeftMessage,
                                     &kJointBrokenMessage, &kBodyVelocityMessage})
            AddMessageDescriptor(m);
    }
} s_PhysicsMessagesAtStartup;

Collider* ColliderOfRecord(const PhysicsFilterData& data)
{
    // The second word of a filter record holds the collider's address as an integer. Whoever
    // writes the record must store a live collider or zero there, as the filter calls through this
    // pointer.
    return reinterpret_cast<Collider*>(data.word1);
}

Collider* ColliderOfShape(const PhysicsShape* shape)
{
    return shape ? static_cast<Collider*>(shape->userData) : nullptr;
}

PhysicsBody* BodyOfActor(const PhysicsActor* actor)
{
    // An actor that has user data must point it at its PhysicsBody, since the cast checks nothing.
    // An actor with none yields null, and the collider then stands in for the body when messages
    // are sent.
    return actor ? static_cast<PhysicsBody*>(actor->userData) : nullptr;
}

Vector3 LinearVelocityOf(const PhysicsActor* actor)
{
    // Only dynamic actors are asked for a velocity; a missing or static one counts as standing
    // still.
    return actor && actor->IsDynamic() ? actor->GetLinearVelocity() : Vector3::Zero;
}

void SendToEntityOf(const SceneObject* target, const MessageDescriptor& message, MessageData& data)
{
    // A null target stays null through the cast, and so does a component without an entity: the
    // message is then dropped silently.
    const auto* component = static_cast<const Component*>(target);
    if (Entity* entity = component ? component->GetEntity() : nullptr)
        entity->SendMessage(message, data);
}

Entity* EntityOf(const Component* component)
{
    return component ? component->GetEntity() : nullptr;
}

// Whether any of the pair's four entities handles the trigger-remained message.
bool PairWantsStay(const Collider& trigger, const Collider& other)
{
    // Looks at both colliders' entities and at the entities of their attached bodies, as these are
    // the ones SendTriggerMessage can reach. The answer is taken when the touch begins; an entity
    // that starts listening later needs PromotePairsOfBody or PromotePairsOfCollider.
    for (const Collider* collider : {&trigger, &other})
    {
        if (Entity* entity = EntityOf(collider); entity && (entity->GetMessageMask() & kMessageMaskTriggerStay))
            return true;
        if (Entity* entity = EntityOf(collider->GetAttachedBody());
            entity && (entity->GetMessageMask() & kMessageMaskTriggerStay))
            return true;
    }
    return false;
}

// Marks the entry instead of erasing it, so that a walk over the map in progress keeps its
// iterator. The mark also ensures that a key is queued once, however many reports name the pair.
void MarkRemoved(TriggerPairMap& pairs, DynamicArray<TriggerPairKey>& removals, const TriggerPairKey& key)
{
    auto it = pairs.find(key);
    if (it == pairs.end() || it->second.removed)
        return;
    it->second.removed = 1;
    removals.PushBack(key);
}

// Ends every matching pair that isn't marked yet. No message is sent from here, so receivers
// aren't told of a leave for these pairs.
template <class Match> void DropMatching(TriggerPairMap& pairs, DynamicArray<TriggerPairKey>& removals, Match&& match)
{
    for (auto& [key, pair] : pairs)
    {
        if (pair.removed || !match(pair))
            continue;
        pair.removed = 1;
        removals.PushBack(key);
    }
}

template <class Match> void PromoteMatching(PhysicsManager& manager, Match&& match)
{
    for (const auto& [key, pair] : manager.otherTriggerPairs)
    {
        if (pair.removed || !match(pair))
            continue;
        // The pair is copied, not moved: the original stays in the other map. That is why the end
        // of a touch has to be marked in both maps. The copy replaces any entry already stored
        // under the key, along with its mark.
        TriggerPair copy = pair;
        copy.removed = 0;
        manager.stayTriggerPairs[key] = copy;
    }
}

bool NamesBody(const TriggerPair& pair, const PhysicsBody& body)
{
    // Compares with the body each collider is attached to at this moment. A collider that has
    // already been detached no longer matches, so pairs must be looked up before the attachment
    // changes.
    for (const Collider* collider : {pair.triggerCollider, pair.otherCollider})
        if (collider && collider->GetAttachedBody() == &body)
            return true;
    return false;
}

} // namespace

// ---- filter -------------------------------------------------------------------------------------------

uint32_t PhysicsSystemFilter(uint32_t attributes0, const PhysicsFilterData& a, uint32_t attributes1,
                             const PhysicsFilterData& b, uint32_t& pairFlags)
{
    const PhysicsManager* manager = GetPhysicsManager();
    // The first word packs the layer into bits 0 to 7 and the wanted pair flags into bits 8 to 23.
    // A word of 0x040105 means layer 5 and flags 0x0401.
    const uint32_t layerA = a.word0 & 0xFFu;
    const uint32_t layerB = b.word0 & 0xFFu;
    // Layers past 31 have no matrix row and collide with everything.
    const bool layersIgnored = manager && layerA < uint32_t(kPhysicsLayerCount) &&
                               layerB < uint32_t(kPhysicsLayerCount) && !manager->LayersCollide(layerA, layerB);
    const Collider* colliderA = ColliderOfRecord(a);
    const Collider* colliderB = ColliderOfRecord(b);
    const bool pairIgnored = colliderA && colliderB && colliderA->IsIgnoring(colliderB);
    const bool switchedOff = ((a.word2 | b.word2) & kFilterCollisionsOff) != 0;
    // One reason is enough to suppress the pair, and pairFlags is then left unwritten.
    if (layersIgnored || pairIgnored || switchedOff)
        return kPhysicsFilterSuppress;
    // The flags are the union of both records, so a report wanted by one shape is made for the
    // pair.
    uint32_t flags = ((a.word0 >> 8) | (b.word0 >> 8)) & 0xFFFFu;
    flags |= ((attributes0 | attributes1) & kPhysicsFilterAttributeTrigger) ? kTriggerPairFlags : kContactPairFlags;
    // Each record's bits shifted down by two are matched against the other's unshifted bits, in
    // both directions, so the order of the shapes doesn't matter. With 0x40 in one word and 0x10
    // in the other, 0x40 >> 2 is 0x10; the two meet, the mask 0x3FF3 lets that bit through and
    // continuous detection is added.
    if ((((a.word2 >> 2) & b.word2) | ((b.word2 >> 2) & a.word2)) & 0x3FF3u)
        flags |= kContinuousPairFlags;
    pairFlags = flags;
    return 0;
}

// ---- reports ------------------------------------------------------------------------------------------

void PhysicsEventReceiver::OnTriggerReport(const PhysicsTriggerPair* pairs, uint32_t count)
{
    if (!manager)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        const PhysicsTriggerPair& report = pairs[i];
        TriggerEvent event;
        event.status = report.status;
        // A removed shape may be gone already, so its pointer serves only as a key and is never
        // followed. The colliders come from the stored pair instead.
        if (report.flags & (kPhysicsContactShape0Removed | kPhysicsContactShape1Removed))
        {
            const TriggerPairKey key = {report.triggerShape, report.otherShape};
            bool found = false;
            // Both maps are searched, because a promoted pair is in each of them. Every entry
            // found is marked, but the report still makes a single event.
            for (auto [map, removals] : {std::pair{&manager->stayTriggerPairs, &manager->stayPairRemovals},
                                         std::pair{&manager->otherTriggerPairs, &manager->otherPairRemovals}})
            {
                auto it = map->find(key);
                if (it == map->end())
                    continue;
                found = true;
                event.trigger = it->second.triggerCollider;
                event.other = it->second.otherCollider;
                if (!it->second.removed)
                {
                    it->second.removed = 1;
                    removals->PushBack(key);
                }
            }
            // With no stored pair there is no way to tell which colliders were meant, so the
            // report is dropped.
            if (!found)
                continue;
        }
        else
        {
            event.trigger = ColliderOfShape(report.triggerShape);
            event.other = ColliderOfShape(report.otherShape);
        }
        manager->triggerEvents.push_back(event);
    }
}

void PhysicsEventReceiver::OnContactReport(const PhysicsContactPairHeader& header, const PhysicsContactPair* pairs,
                                           uint32_t count)
{
    // A deleted actor can't be asked for its body or velocity, so the whole report is skipped
    // rather than recorded in part.
    if (!manager || (header.flags & (kPhysicsContactActor0Deleted | kPhysicsContactActor1Deleted)))
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        const PhysicsContactPair& pair = pairs[i];
        if (pair.flags & (kPhysicsContactShape0Removed | kPhysicsContactShape1Removed))
            continue;
        // The reference is used only within this turn of the loop, as adding the next record may
        // move the earlier ones.
        manager->collisionRecords.emplace_back();
        CollisionRecord& record = manager->collisionRecords.back();
        record.events = pair.events;
        record.body0 = BodyOfActor(header.actors[0]);
        record.body1 = BodyOfActor(header.actors[1]);
        record.collider0 = ColliderOfShape(pair.shapes[0]);
        record.collider1 = ColliderOfShape(pair.shapes[1]);
        if (pair.contactCount)
        {
            const uint32_t bytes = pair.contactCount * uint32_t(sizeof(PhysicsContactPairPoint));
            auto* buffer = static_cast<PhysicsContactPairPoint*>(
                AllocateTaggedWithFlags(bytes, 16, MemoryCategory::Temporary, 0, __FILE__, __LINE__));
            // If the buffer can't be had, the record remains without points and with no impulse
            // added, and its messages are still sent.
            if (buffer)
            {
                // The count returned by the extraction, not the one announced, bounds the loop and
                // the reserve.
                const uint32_t extracted = pair.ExtractContacts(buffer, pair.contactCount);
                record.contacts.Reserve(extracted);
                for (uint32_t p = 0; p < extracted; ++p)
                {
                    ContactPoint point;
                    point.collider0 = record.collider0;
                    point.collider1 = record.collider1;
                    point.point = buffer[p].position;
                    point.normal = buffer[p].normal;
                    point.separation = buffer[p].separation;
                    record.contacts.PushBack(point);
                    // Impulses are read only when the pair says it has them. They are summed as
                    // vectors, so (0, 2, 0) and (0, 3, 0) give (0, 5, 0), while opposite ones
                    // cancel.
                    if (pair.flags & kPhysicsContactHasImpulses)
                        record.totalImpulse = record.totalImpulse + buffer[p].impulse;
                }
                FreeTagged(buffer, MemoryCategory::Temporary);
            }
        }
        // Always actor 0 minus actor 1; BuildScriptCollision relies on this order when it picks
        // the sign for a side.
        record.relativeVelocity = LinearVelocityOf(header.actors[0]) - LinearVelocityOf(header.actors[1]);
    }
}

void PhysicsEventReceiver::OnConstraintsBroken(const PhysicsConstraintInfo* infos, uint32_t count)
{
    if (!manager)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto* joint = static_cast<const Joint*>(infos[i].externalReference);
        if (!joint)
            continue;
        // The id is kept rather than the pointer, since the joint may be destroyed before
        // ProcessBrokenJoints runs. A joint that has no id, or can't be found by it, is left out.
        const InstanceId id = joint->GetInstanceId();
        if (id != 0 && ObjectRef::Get(id))
            manager->brokenJoints.push_back(id);
    }
}

// ---- dispatch -----------------------------------------------------------------------------------------

void SendTriggerMessage(const MessageDescriptor& message, Collider& other, Collider& trigger)
{
    // Bodies and both targets are read before the first send, so all the sends work from the same
    // picture. For a plain collider without a body entering a trigger without one, two messages
    // result: the trigger's entity gets the other collider and the other's entity gets the
    // trigger.
    PhysicsBody* otherBody = other.GetAttachedBody();
    PhysicsBody* triggerBody = trigger.GetAttachedBody();
    const Component* otherTarget = otherBody ? static_cast<const Component*>(otherBody) : &other;
    const Component* triggerTarget = triggerBody ? static_cast<const Component*>(triggerBody) : &trigger;
    MessageData withOther;
    withOther.type = Collider::GetClassTypeInfo();
    withOther.value = reinterpret_cast<uintptr_t>(&other);
    MessageData withTrigger;
    withTrigger.type = Collider::GetClassTypeInfo();
    withTrigger.value = reinterpret_cast<uintptr_t>(&trigger);

    SendToEntityOf(&trigger, message, withOther);
    SendToEntityOf(otherTarget, message, withTrigger);
    // Without the entity comparison, a collider on the same entity as its body would be told
    // twice.
    if (EntityOf(otherTarget) != EntityOf(&other) && other.IsTrigger())
        SendToEntityOf(&other, message, withTrigger);
    if (EntityOf(triggerTarget) != EntityOf(&trigger))
        SendToEntityOf(triggerTarget, message, withOther);
}

void PhysicsManager::ProcessTriggerEvents()
{
    // Receivers may not add events, but index access keeps that harmless.
    for (size_t i = 0; i < triggerEvents.size(); ++i)
    {
        // The event is copied, because a receiver that made the vector grow would leave a
        // reference dangling.
        const TriggerEvent event = triggerEvents[i];
        // Messages sent earlier in this loop may have cost a collider its shape, and without both
        // shapes there is no key to file the pair under.
        if (!event.trigger || !event.other || !event.trigger->GetShape() || !event.other->GetShape())
            continue;
        const TriggerPairKey key = {event.trigger->GetShape(), event.other->GetShape()};
        const MessageDescriptor* message = nullptr;
        if (event.status == kPhysicsTriggerTouchFound)
        {
            TriggerPair pair;
            pair.key = key;
            pair.triggerCollider = event.trigger;
            pair.otherCollider = event.other;
            // The pair is filed before its message goes out, so a receiver that drops or promotes
            // pairs already finds it in a map.
            TriggerPairMap& target = PairWantsStay(*event.trigger, *event.other) ? stayTriggerPairs : otherTriggerPairs;
            target[key] = pair;
            message = &kTriggerEnteredMessage;
        }
        else if (event.status == kPhysicsTriggerTouchLost)
        {
            // Both maps are tried because the pair may have been promoted since it began. A key
            // that isn't in a map is ignored.
            MarkRemoved(stayTriggerPairs, stayPairRemovals, key);
            MarkRemoved(otherTriggerPairs, otherPairRemovals, key);
            message = &kTriggerLeftMessage;
        }
        else
            continue;
        SendTriggerMessage(*message, *event.other, *event.trigger);
    }
    triggerEvents.clear();
}

void PhysicsManager::SendTriggerStayMessages()
{
    // Node-based map: pairs inserted by receivers keep the walk valid, and
    // nothing is erased before EraseRemovedPairs.
    for (auto it = stayTriggerPairs.begin(); it != stayTriggerPairs.end(); ++it)
    {
        TriggerPair& pair = it->second;
        if (pair.removed)
            continue;
        PhysicsShape* triggerShape = pair.triggerCollider ? pair.triggerCollider->GetShape() : nullptr;
        PhysicsShape* otherShape = pair.otherCollider ? pair.otherCollider->GetShape() : nullptr;
        // The shapes must still be the ones the pair was filed under. A collider that has been
        // given a new shape fails this test even though it has one, and its old pair is retired
        // without a message.
        if (triggerShape && otherShape && triggerShape == it->first.trigger && otherShape == it->first.other)
            SendTriggerMessage(kTriggerRemainedMessage, *pair.otherCollider, *pair.triggerCollider);
        else
        {
            pair.removed = 1;
            stayPairRemovals.PushBack(it->first);
        }
    }
}

void PhysicsManager::SendCollisionMessages()
{
    for (size_t i = 0; i < collisionRecords.size(); ++i)
    {
        CollisionRecord& record = collisionRecords[i];
        // The body receives the message when there is one; otherwise the collider's own entity
        // does.
        const Component* target0 =
            record.body0 ? static_cast<const Component*>(record.body0) : static_cast<const Component*>(record.collider0);
        const Component* target1 =
            record.body1 ? static_cast<const Component*>(record.body1) : static_cast<const Component*>(record.collider1);
        MessageData data;
        data.type = &s_CollisionRecordArgument;
        // The message carries the address of the record itself, so the record has to stay in place
        // until both sides are served; the list is cleared only after the loop.
        data.value = reinterpret_cast<uintptr_t>(&record);
        for (const auto& [bit, message] : {std::pair{kPhysicsPairTouchFound, &kCollisionBeganMessage},
                                           std::pair{kPhysicsPairTouchLost, &kCollisionEndedMessage},
                                           std::pair{kPhysicsPairTouchPersists, &kCollisionPersistedMessage}})
        {
            // The bits are tested one by one, so a record with several set sends several messages,
            // in the order began, ended, persisted.
            if (!(record.events & bit))
                continue;
            // The side is set just before each send because both receivers share one record, and
            // BuildScriptCollision reads it to tell which party is the other one.
            record.side = 0;
            SendToEntityOf(target0, *message, data);
            record.side = 1;
            SendToEntityOf(target1, *message, data);
        }
    }
    collisionRecords.clear();
}

void PhysicsManager::ProcessBrokenJoints()
{
    if (brokenJoints.empty())
        return;
    // Looks the joint up afresh each time, since any message may destroy joints that are still
    // waiting in the list. An id that now belongs to something other than a joint counts as gone.
    auto liveJoint = [](InstanceId id) -> Joint* {
        SceneObject* object = ObjectRef::Get(id);
        if (!object || !object->IsDerivedFrom(Joint::GetClassTypeInfo()))
            return nullptr;
        return static_cast<Joint*>(object);
    };
    // All the forces are read before the first message, because receivers may change or destroy
    // joints. Every id adds exactly one entry, zero for a dead or inactive joint, so that index i
    // means the same joint in both lists.
    DynamicArray<float> magnitudes(MemoryCategory::Temporary);
    magnitudes.Reserve(uint32_t(brokenJoints.size()));
    for (InstanceId id : brokenJoints)
    {
        float magnitude = 0.0f;
        if (Joint* joint = liveJoint(id))
            if (Entity* entity = joint->GetEntity(); entity && entity->IsEffectivelyActive())
            {
                Vector3 linear, angular;
                joint->GetConstraintForce(linear, angular);
                magnitude = linear.Magnitude();
            }
        magnitudes.PushBack(magnitude);
    }
    for (size_t i = 0; i < brokenJoints.size(); ++i)
    {
        const InstanceId id = brokenJoints[i];
        if (Joint* joint = liveJoint(id))
            if (Entity* entity = joint->GetEntity(); entity && entity->IsEffectivelyActive())
            {
                MessageData data;
                uint32_t bits;
                // The float travels as its bit pattern, not as a converted number: 1.0f is sent as
                // 0x3F800000. Converting it would cut off the fraction and the receiver would read
                // nonsense.
                std::memcpy(&bits, &magnitudes[uint32_t(i)], 4);
                data.type = &s_BreakForceArgument;
                data.value = bits;
                // The mode is put back straight after the send, so it covers the receivers of this
                // message only.
                const int32_t previous = ExchangeActivationMode(1);
                entity->SendMessage(kJointBrokenMessage, data);
                ExchangeActivationMode(previous);
            }
        // Looked up once more, since the receiver may have destroyed the joint itself. Joints on
        // inactive entities get no message but are destroyed here all the same.
        if (Joint* joint = liveJoint(id); joint && joint->GetEntity())
        {
            const int32_t previous = ExchangeActivationMode(0);
            DestroyObjectWithChecks(joint, false);
            ExchangeActivationMode(previous);
        }
    }
    brokenJoints.clear();
}

void PhysicsManager::EraseRemovedPairs(TriggerPairMap& pairs, DynamicArray<TriggerPairKey>& removals)
{
    for (const TriggerPairKey& key : removals)
    {
        auto it = pairs.find(key);
        // The mark is checked again because a promotion may have stored an unmarked copy under a
        // queued key; such a pair is alive and must stay.
        if (it != pairs.end() && it->second.removed)
            pairs.erase(it);
    }
    removals.ResizeUninitialized(0);
}

void PhysicsManager::DropPairsOfBody(const PhysicsBody& body)
{
    // Matches through the colliders' current attachment, so this has to run while they still
    // belong to the body.
    auto onBody = [&body](const TriggerPair& pair) { return NamesBody(pair, body); };
    DropMatching(otherTriggerPairs, otherPairRemovals, onBody);
    DropMatching(stayTriggerPairs, stayPairRemovals, onBody);
}

void PhysicsManager::DropPairsOfCollider(const Collider& collider)
{
    // Compares addresses only, so it works for a collider that has already lost its shape or body.
    auto names = [&collider](const TriggerPair& pair) {
        return pair.triggerCollider == &collider || pair.otherCollider == &collider;
    };
    DropMatching(otherTriggerPairs, otherPairRemovals, names);
    DropMatching(stayTriggerPairs, stayPairRemovals, names);
}

void PhysicsManager::PromotePairsOfBody(const PhysicsBody& body)
{
    // Call this when an entity of the body begins to want stay messages; pairs already touching
    // would otherwise remain in the map that SendTriggerStayMessages doesn't walk.
    PromoteMatching(*this, [&body](const TriggerPair& pair) { return NamesBody(pair, body); });
}

void PhysicsManager::PromotePairsOfCollider(const Collider& collider)
{
    PromoteMatching(*this, [&collider](const TriggerPair& pair) {
        return pair.triggerCollider == &collider || pair.otherCollider == &collider;
    });
}

// Maps, queued keys and recorded reports go together, so no event or removal from before can act
// on pairs filed afterwards. No message is sent for what is dropped.
void PhysicsManager::ClearContactState()
{
    stayTriggerPairs.clear();
    stayPairRemovals.Free();
    otherTriggerPairs.clear();
    otherPairRemovals.Free();
    triggerEvents.clear();
    collisionRecords.clear();
    brokenJoints.clear();
}

// ---- script conversion --------------------------------------------------------------------------------

void BuildScriptCollision(const CollisionRecord& record, ScriptCollision& out, ScriptContactPoint* contacts)
{
    const bool fromOne = record.side == 1;
    out.impulse = record.totalImpulse;
    // Both sides see the other party's velocity relative to their own. With actor 0 at (3, 0, 0)
    // and actor 1 at (1, 0, 0) the record holds (2, 0, 0): side 1 gets that, and side 0 gets (-2,
    // 0, 0). The impulse isn't turned round.
    out.relativeVelocity = fromOne ? record.relativeVelocity : record.relativeVelocity * -1.0f;
    out.otherBody = fromOne ? record.body0 : record.body1;
    out.otherCollider = fromOne ? record.collider0 : record.collider1;
    out.contacts = contacts;
    // Without an array the count is reported as zero, so a reader never walks a null pointer. The
    // count itself has to be taken from the record.
    out.contactCount = contacts ? record.contacts.size() : 0;
    if (!contacts)
        return;
    // A missing collider is passed on as id 0.
    auto idOf = [](const Collider* c) { return c ? c->GetInstanceId() : 0; };
    for (uint32_t i = 0; i < record.contacts.size(); ++i)
    {
        const ContactPoint& point = record.contacts[i];
        ScriptContactPoint& target = contacts[i];
        target.point = point.point;
        // The normal is stored as side 1 sees it and flipped for side 0; the two collider ids swap
        // places along with it.
        target.normal = fromOne ? point.normal : point.normal * -1.0f;
        target.thisCollider = idOf(fromOne ? point.collider1 : point.collider0);
        target.otherCollider = idOf(fromOne ? point.collider0 : point.collider1);
        target.separation = point.separation;
    }
}
