/*
 * Exercises the path from engine callbacks to script messages for contacts, triggers and broken
 * joints, with the callback data built by hand instead of coming from a simulated step. The work
 * has two stages that meet in the manager's queues: the event receiver turns reports into records,
 * and later passes drain those records and send messages to the entities' recorders. Trigger pairs
 * outlive a single pass. They sit in one of two maps keyed by shape addresses, and removal first
 * marks a pair and queues it, then erases it in a separate call. The filter is tested apart from
 * this, as a plain function from two filter records to flags.
 */
#include "PhysicsTestRecorder.h"

#include <string>

#include "physics/Joint.h"
#include "physics/PhysicsPairs.h"
#include "scene/script/ScriptComponent.h"
#include "physics/CharacterMover.h"

namespace
{

constexpr int32_t kForceJointClassId = 9906;

// A joint whose engine joint pulled with a known force in the last step.
class ForceJoint : public Joint
{
    GANNET_CLASS(ForceJoint, Joint)
public:
    using Joint::Joint;
    void GetConstraintForce(Vector3& linear, Vector3& angular) const override
    {
        // The length of this vector is what the break message carries: sqrt(3*3 + 4*4) = 5. A
        // different force here changes the value expected in the broken joint test.
        linear = Vector3(3, 4, 0);
        angular = Vector3::Zero;
    }
};

class PhysicsContactsTest : public RecordingBodyTest
{
protected:
    void RegisterTestClasses() override { RegisterClass<ForceJoint>({kForceJointClassId, "ForceJoint"}); }

    // Builds a collider on an entity of its own without a body, so reports and messages see it as
    // static, with no body on its side. The position is set before the collider is added. The mask
    // goes to the recorder, and passing the trigger stay bit is what makes the pair land in the
    // stay map. entityOut may be null when the caller has no use for the entity.
    BoxCollider* StaticBox(Entity** entityOut, uint32_t mask = 0, const Vector3& at = Vector3::Zero)
    {
        Entity* entity = MakeNode();
        TransformOf(entity)->SetWorldPosition(at);
        BoxCollider* box = Add<BoxCollider>(entity);
        Record(entity, mask);
        if (entityOut)
            *entityOut = entity;
        return box;
    }
    // A message value travels as a pointer-sized integer, and a float argument occupies its low 32
    // bits. The cast drops the upper half and memcpy reinterprets the rest without breaking
    // aliasing rules: 0x40A00000 becomes 5.0f.
    static float FloatOf(uintptr_t bits)
    {
        const uint32_t word = uint32_t(bits);
        float f;
        std::memcpy(&f, &word, 4);
        return f;
    }
};

// ---- filter -------------------------------------------------------------------------------------------

// Scripts receive the messages under their names, and a script's message mask,
// which decides the pair flags and the trigger stay pass, is found by those
// names: the 3D contact messages raise bits 2 and 1, the trigger stay 0x200.
TEST_F(PhysicsContactsTest, ScriptsListenToTheContactMessagesUnderTheNamesTheirMaskIsFoundBy)
{
    // Ors together the bits of the table entries whose name equals the message's name. A message
    // that matches no entry yields 0, so a renamed message fails the comparisons below instead of
    // passing unnoticed.
    auto maskOf = [](const MessageDescriptor& message) {
        uint32_t bits = 0;
        for (size_t i = 0; i < sizeof kScriptMaskMessageNames / sizeof kScriptMaskMessageNames[0]; ++i)
            if (std::string(kScriptMaskMessageNames[i]) == message.name)
                bits |= kScriptMaskMessageBits[i];
        return bits;
    };
    // Began and ended share one bit, so a script that handles either of them raises the same mask.
    EXPECT_EQ(maskOf(kCollisionBeganMessage), 2u);
    EXPECT_EQ(maskOf(kCollisionEndedMessage), 2u);
    EXPECT_EQ(maskOf(kCollisionPersistedMessage), 1u);
    EXPECT_EQ(maskOf(kTriggerRemainedMessage), kMessageMaskTriggerStay);
    for (const MessageDescriptor* message : {&kCollisionBeganMessage, &kCollisionPersistedMessage,
                                             &kCollisionEndedMessage, &kTriggerEnteredMessage,
                                             &kTriggerRemainedMessage, &kTriggerLeftMessage, &kJointBrokenMessage,
                                             &kControllerHitMessage})
    {
        // rfind with start position 0 can match at the very beginning and nowhere else, which
        // makes this a prefix test. The line after it checks that the same name also resolves to
        // an id in the registry.
        EXPECT_EQ(std::string(message->name).rfind("On", 0), 0u) << message->name;
        EXPECT_NE(GetMessageRegistry().FindMessageId(message->name), kNoMessageId) << message->name;
    }
}

TEST_F(PhysicsContactsTest, TheFilterSuppressesIgnoredPairsAndOtherwiseAsksForThePairFlags)
{
    BoxCollider* a = MakeLoose<BoxCollider>();
    BoxCollider* b = MakeLoose<BoxCollider>();
    BoxCollider* c = MakeLoose<BoxCollider>();
    // The two kinds of ignored pair are keyed differently: this one by collider, the next by layer
    // number. Pair a-b is never ignored by collider, so the layer cases below can be suppressed by
    // their layers 3 and 4 alone.
    m_Manager->SetColliderPairIgnored(a, c, true);
    m_Manager->SetLayerPairIgnored(3, 4, true);
    // Packs a filter record the way the filter unpacks it: the layer in the low 8 bits of word0
    // with the wanted pair flags above it, and the collider's address in word1. Layer 3 with flags
    // 0x214 gives 0x21403. In word2 the cases use 1 for static and 2 for dynamic, with further
    // bits for the collision mode and for collisions being off.
    auto record = [](Collider* collider, uint32_t layer, uint32_t flags, uint32_t word2) {
        PhysicsFilterData d;
        d.word0 = layer | (flags << 8);
        d.word1 = reinterpret_cast<uintptr_t>(collider);
        d.word2 = word2;
        return d;
    };
    struct Case
    {
        const char* what;
        PhysicsFilterData a, b;
        uint32_t attributes;
        uint32_t filterFlags, pairFlags;
    };
    constexpr uint32_t kTrigger = kPhysicsFilterAttributeTrigger;
    // A marker no case expects from a pair that is let through. Where the filter suppresses a pair
    // it must leave the output alone, and finding this value afterwards proves it did.
    constexpr uint32_t kUntouched = 0xDEADu;
    // A filter result of 2 suppresses the pair and 0 lets it through. For a pair let through, the
    // flags are the union of what both sides ask for plus a base of 0x401, or 0x414 for a trigger:
    // 0x214 and 0x21C give 0x21C | 0x401 = 0x61D, while a trigger with 0x214 gives 0x614, without
    // bit 0. Mode 1 adds 0x801 against a static partner but not against a dynamic one; mode 2 adds
    // it against both, whichever side carries it.
    const Case cases[] = {
        {"layers apart", record(a, 3, 0x214, 2), record(b, 4, 0, 1), 0, 2, kUntouched},
        {"layers apart, trigger", record(a, 3, 0, 2), record(b, 4, 0, 1), kTrigger, 2, kUntouched},
        {"colliders ignore", record(a, 0, 0x21C, 2), record(c, 0, 0, 1), 0, 2, kUntouched},
        {"collisions off", record(a, 0, 0, 2 | 0x10), record(b, 0, 0, 1), 0, 2, kUntouched},
        {"plain", record(a, 0, 0x214, 2), record(b, 1, 0, 1), 0, 0, 0x214 | 0x401},
        {"both ask", record(a, 0, 0x214, 2), record(b, 1, 0x21C, 2), 0, 0, 0x21C | 0x401},
        {"trigger", record(a, 0, 0x214, 2), record(b, 0, 0, 1), kTrigger, 0, 0x214 | 0x414},
        {"mode 1 against static", record(a, 0, 0, 2 | 4), record(b, 0, 0, 1), 0, 0, 0x401 | 0x801},
        {"mode 1 against dynamic", record(a, 0, 0, 2 | 4), record(b, 0, 0, 2), 0, 0, 0x401},
        {"mode 2 against dynamic", record(a, 0, 0, 2 | 12), record(b, 0, 0, 2), 0, 0, 0x401 | 0x801},
        {"mode 2 on the right", record(a, 0, 0, 1), record(b, 0, 0, 2 | 12), 0, 0, 0x401 | 0x801},
    };
    for (const Case& k : cases)
    {
        uint32_t pairFlags = kUntouched;
        EXPECT_EQ(PhysicsSystemFilter(k.attributes, k.a, 0, k.b, pairFlags), k.filterFlags) << k.what;
        EXPECT_EQ(pairFlags, k.pairFlags) << k.what;
        // The filter is symmetric.
        pairFlags = kUntouched;
        // The attributes are swapped along with the records, so the trigger bit stays with the
        // same object and the expected result does not change.
        EXPECT_EQ(PhysicsSystemFilter(0, k.b, k.attributes, k.a, pairFlags), k.filterFlags) << k.what;
        EXPECT_EQ(pairFlags, k.pairFlags) << k.what;
    }
}

// ---- reports ------------------------------------------------------------------------------------------

TEST_F(PhysicsContactsTest, ContactReportsRecordPointsImpulsesAndRelativeVelocity)
{
    Entity* moving = MakeNode();
    PhysicsBody* body = Add<PhysicsBody>(moving);
    BoxCollider* boxOnBody = Add<BoxCollider>(moving);
    BoxCollider* ground = StaticBox(nullptr);
    // The report built below is given no velocity, so the one in the record has to come from the
    // actors: (0, -3, 0) for the body against a static box at rest.
    body->actor->SetLinearVelocity(Vector3(0, -3, 0));
    PhysicsActor* actors[2] = {body->actor, ground->GetShape()->GetActor()};

    PhysicsContactPairPoint points[2];
    points[0].position = Vector3(1, 0, 0);
    points[0].normal = Vector3(0, 1, 0);
    points[0].separation = -0.01f;
    points[0].impulse = Vector3(0, 2, 0);
    points[1] = points[0];
    points[1].position = Vector3(-1, 0, 0);
    PhysicsContactPairHeader header;
    header.actors[0] = actors[0];
    header.actors[1] = actors[1];
    PhysicsContactPair pairs[3];
    // The three pairs share shapes and points and differ just in the fields set after the loop, so
    // any difference between their records comes from those flags and events.
    for (PhysicsContactPair& p : pairs)
    {
        p.shapes[0] = boxOnBody->GetShape();
        p.shapes[1] = ground->GetShape();
        p.events = kPhysicsPairTouchFound;
        p.contactCount = 2;
        p.points = points;
    }
    pairs[0].flags = kPhysicsContactHasImpulses;
    pairs[1].flags = kPhysicsContactShape1Removed;
    pairs[2].events = kPhysicsPairTouchPersists;
    m_Manager->eventReceiver.OnContactReport(header, pairs, 3);
    // Pair 1 leaves no gap behind: record 0 comes from pairs[0] and record 1 from pairs[2].
    ASSERT_EQ(m_Manager->collisionRecords.size(), 2u) << "the pair with a removed shape is skipped";
    const CollisionRecord& first = m_Manager->collisionRecords[0];
    EXPECT_EQ(first.events, kPhysicsPairTouchFound);
    EXPECT_EQ(first.body0, body);
    // The box has no body, so its side of the record is identified by the collider alone and the
    // body stays null. Code that reads a record has to allow for that.
    EXPECT_EQ(first.body1, nullptr);
    EXPECT_EQ(first.collider0, boxOnBody);
    EXPECT_EQ(first.collider1, ground);
    ASSERT_EQ(first.contacts.size(), 2u);
    ExpectNear(first.contacts[1].point, Vector3(-1, 0, 0));
    ExpectNear(first.contacts[0].normal, Vector3(0, 1, 0));
    EXPECT_EQ(first.contacts[0].separation, -0.01f);
    // The sum over both points, 2 * (0, 2, 0). The points of the second record hold the same
    // impulses, but its pair lacks the impulse flag and so its total stays zero.
    ExpectNear(first.totalImpulse, Vector3(0, 4, 0));
    ExpectNear(first.relativeVelocity, Vector3(0, -3, 0), 1e-3f);
    // Impulses only when the engine delivered them.
    ExpectNear(m_Manager->collisionRecords[1].totalImpulse, Vector3::Zero);

    header.flags = kPhysicsContactActor1Deleted;
    // Passes pairs[0], which was accepted above, so the header flag is the sole reason for the
    // drop.
    m_Manager->eventReceiver.OnContactReport(header, pairs, 1);
    EXPECT_EQ(m_Manager->collisionRecords.size(), 2u) << "a report naming a deleted actor is dropped";
}

TEST_F(PhysicsContactsTest, TriggerReportsOfDeletedShapesMarkTheStoredPairAndUnknownKeysAreDropped)
{
    BoxCollider* trigger = StaticBox(nullptr);
    trigger->SetIsTrigger(true);
    BoxCollider* other = StaticBox(nullptr);
    PhysicsTriggerPair report;
    report.triggerShape = trigger->GetShape();
    report.otherShape = other->GetShape();
    report.status = kPhysicsTriggerTouchFound;
    // With both shapes alive, the receiver finds the colliders through the shapes themselves and
    // needs no stored pair.
    m_Manager->eventReceiver.OnTriggerReport(&report, 1);
    ASSERT_EQ(m_Manager->triggerEvents.size(), 1u);
    EXPECT_EQ(m_Manager->triggerEvents[0].trigger, trigger);
    EXPECT_EQ(m_Manager->triggerEvents[0].other, other);
    m_Manager->triggerEvents.clear();

    // The key is the two shape addresses, trigger first. The pair is stored by hand because the
    // queued event was cleared without being processed, which is the step that would have placed
    // it.
    const TriggerPairKey key = {report.triggerShape, report.otherShape};
    TriggerPair stored;
    stored.key = key;
    stored.triggerCollider = trigger;
    stored.otherCollider = other;
    m_Manager->otherTriggerPairs[key] = stored;
    report.status = kPhysicsTriggerTouchLost;
    // Once a shape is flagged as removed, its collider has to be taken from the stored pair, with
    // the address serving as a lookup key and nothing more.
    report.flags = kPhysicsContactShape1Removed;
    m_Manager->eventReceiver.OnTriggerReport(&report, 1);
    ASSERT_EQ(m_Manager->triggerEvents.size(), 1u);
    EXPECT_EQ(m_Manager->triggerEvents[0].other, other);
    // The pair is still in the map after the report. It is marked and queued once, and the erase
    // pass takes it out later.
    EXPECT_EQ(m_Manager->otherTriggerPairs[key].removed, 1);
    EXPECT_EQ(m_Manager->otherPairRemovals.size(), 1u);

    PhysicsTriggerPair unknown = report;
    // This address is not a shape, and the copied report still carries the removed flag. The
    // receiver may compare the pointer but must not read through it; as no stored pair has this
    // key, no event is queued.
    unknown.otherShape = reinterpret_cast<PhysicsShape*>(0x40);
    m_Manager->eventReceiver.OnTriggerReport(&unknown, 1);
    EXPECT_EQ(m_Manager->triggerEvents.size(), 1u);
}

TEST_F(PhysicsContactsTest, BrokenJointsAreRecordedWhileTheirIdResolvesAndSendTheirForce)
{
    Entity* active = MakeNode();
    Record(active);
    auto* joint = Add<ForceJoint>(active);
    Entity* inactive = MakeNode(nullptr, false);
    auto* quiet = Add<ForceJoint>(inactive);
    // Built directly on the stack instead of being added to an entity, so looking up its id does
    // not lead back to it and no record is made. The null entry after it is skipped as well, which
    // leaves two of the four.
    ForceJoint unregistered(MemoryCategory::Default, 0);
    const PhysicsConstraintInfo infos[] = {{joint}, {quiet}, {&unregistered}, {nullptr}};
    m_Manager->eventReceiver.OnConstraintsBroken(infos, 4);
    ASSERT_EQ(m_Manager->brokenJoints.size(), 2u);
    // The ids have to be read before the pass below, because it destroys both joints and leaves
    // the pointers dangling.
    const InstanceId jointId = joint->GetInstanceId();
    const InstanceId quietId = quiet->GetInstanceId();

    m_Manager->ProcessBrokenJoints();
    ASSERT_EQ(Names(), std::vector<std::string>{"OnJointBreak"});
    EXPECT_EQ(RecordedMessages()[0].entity, active);
    // The message carries the length of the linear force, not the vector.
    EXPECT_FLOAT_EQ(FloatOf(RecordedMessages()[0].value), 5.0f);
    EXPECT_EQ(FindLiveObject(jointId), nullptr);
    EXPECT_EQ(FindLiveObject(quietId), nullptr) << "a joint on an inactive entity goes without a message";
    EXPECT_TRUE(m_Manager->brokenJoints.empty());
}

// ---- dispatch -----------------------------------------------------------------------------------------

TEST_F(PhysicsContactsTest, ATriggerChildOnABodyEnteredByAStaticColliderTellsAllThreeEntities)
{
    Entity* parent = MakeNode();
    Add<PhysicsBody>(parent);
    Record(parent);
    Entity* child = MakeNode(parent);
    BoxCollider* trigger = Add<BoxCollider>(child);
    trigger->SetIsTrigger(true);
    Record(child);
    Entity* still = nullptr;
    BoxCollider* wall = StaticBox(&still);
    // The third message depends on this: the parent is reached through the body the child's
    // collider is attached to.
    ASSERT_NE(trigger->GetAttachedBody(), nullptr);

    // The visiting collider comes first and the trigger second. The trigger's entity hears first,
    // then the visitor's, then that of the body the trigger belongs to, and each gets the collider
    // of the opposite side as its value.
    SendTriggerMessage(kTriggerEnteredMessage, *wall, *trigger);
    // A reference to the live list, so after the clear below it shows the second round of
    // messages.
    const auto& r = RecordedMessages();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].entity, child);
    // The cast to the base class matters because the message carries a Collider address, which
    // need not equal the BoxCollider address in general.
    EXPECT_EQ(r[0].value, reinterpret_cast<uintptr_t>(static_cast<Collider*>(wall)));
    EXPECT_EQ(r[1].entity, still);
    EXPECT_EQ(r[1].value, reinterpret_cast<uintptr_t>(static_cast<Collider*>(trigger)));
    EXPECT_EQ(r[2].entity, parent);
    EXPECT_EQ(r[2].value, reinterpret_cast<uintptr_t>(static_cast<Collider*>(wall)));

    // A trigger on a child of a body entering a static trigger: its own entity hears too.
    RecordedMessages().clear();
    wall->SetIsTrigger(true);
    // The roles are reversed: the wall is now the trigger and the child's collider the visitor.
    // The visitor's body entity hears before the visitor's own entity, so the parent comes ahead
    // of the child.
    SendTriggerMessage(kTriggerEnteredMessage, *trigger, *wall);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].entity, still);
    EXPECT_EQ(r[1].entity, parent);
    EXPECT_EQ(r[2].entity, child);
}

TEST_F(PhysicsContactsTest, TriggerPairsArePlacedPromotedStayedLeftAndErased)
{
    Entity* triggerEntity = nullptr;
    BoxCollider* trigger = StaticBox(&triggerEntity);
    trigger->SetIsTrigger(true);
    Entity* aEntity = nullptr;
    BoxCollider* a = StaticBox(&aEntity, 0, Vector3(10, 0, 0));
    Entity* bEntity = nullptr;
    BoxCollider* b = StaticBox(&bEntity, kMessageMaskTriggerStay, Vector3(20, 0, 0));
    const TriggerPairKey keyA = {trigger->GetShape(), a->GetShape()};
    const TriggerPairKey keyB = {trigger->GetShape(), b->GetShape()};

    // Queued by hand; the boxes stand apart so that they do not overlap. The stay bit on b's
    // recorder sends its pair to the stay map, while a's goes to the other map.
    m_Manager->triggerEvents.push_back({kPhysicsTriggerTouchFound, trigger, a});
    m_Manager->triggerEvents.push_back({kPhysicsTriggerTouchFound, trigger, b});
    m_Manager->ProcessTriggerEvents();
    EXPECT_TRUE(m_Manager->triggerEvents.empty());
    EXPECT_EQ(m_Manager->otherTriggerPairs.count(keyA), 1u);
    EXPECT_EQ(m_Manager->stayTriggerPairs.count(keyB), 1u);
    EXPECT_EQ(Count(aEntity, "OnTriggerEnter"), 1);
    // The trigger's entity takes part in both pairs, so it hears one enter message for each.
    EXPECT_EQ(Count(triggerEntity, "OnTriggerEnter"), 2);

    // Only stay pairs hear every step; promotion copies a pair when the bit appears.
    RecordedMessages().clear();
    m_Manager->SendTriggerStayMessages();
    EXPECT_EQ(Count(bEntity, "OnTriggerStay"), 1);
    EXPECT_EQ(Count(aEntity, "OnTriggerStay"), 0);
    m_Manager->PromotePairsOfCollider(*a);
    EXPECT_EQ(m_Manager->stayTriggerPairs.count(keyA), 1u);
    // The original remains, so one key now lives in both maps. Anything that removes a pair has to
    // deal with both copies.
    EXPECT_EQ(m_Manager->otherTriggerPairs.count(keyA), 1u);

    // A receiver that drops pairs mid-pass: the walk goes on, erasing waits.
    RecordedMessages().clear();
    auto* dropper = static_cast<RecorderComponent*>(aEntity->GetComponent<RecorderComponent>());
    // Runs while the stay map is being walked. Erasing the entry here would invalidate the
    // iterator in use, so the drop just marks the pair and leaves the entry in place.
    dropper->onMessage = [](RecorderComponent& self, int32_t) {
        DropPairsOfCollider(*self.GetEntity()->GetComponent<BoxCollider>());
    };
    m_Manager->SendTriggerStayMessages();
    EXPECT_EQ(Count(aEntity, "OnTriggerStay"), 1);
    EXPECT_EQ(m_Manager->stayTriggerPairs.at(keyA).removed, 1);
    // Without this the enter message sent to a further down would drop the newly placed pair
    // again.
    dropper->onMessage = nullptr;

    // A collider whose shape is no longer the key's: the pair goes silently. (The pair is pointed at another
    // collider: a re-created shape may take the freed one's address, which then equals the key again.)
    m_Manager->stayTriggerPairs.at(keyB).otherCollider = a;
    RecordedMessages().clear();
    // Both stay pairs are silent for different reasons: a's was already marked by the drop, and
    // b's now names a collider whose shape does not match its key, so this pass marks it.
    m_Manager->SendTriggerStayMessages();
    EXPECT_TRUE(RecordedMessages().empty());
    EXPECT_EQ(m_Manager->stayTriggerPairs.at(keyB).removed, 1);

    // Each map has its own removal queue, and the two must be passed together. This is done
    // outside any walk, when erasing entries is harmless.
    PhysicsManager::EraseRemovedPairs(m_Manager->stayTriggerPairs, m_Manager->stayPairRemovals);
    PhysicsManager::EraseRemovedPairs(m_Manager->otherTriggerPairs, m_Manager->otherPairRemovals);
    EXPECT_TRUE(m_Manager->stayTriggerPairs.empty());
    EXPECT_TRUE(m_Manager->otherTriggerPairs.empty()) << "the drop marked the other map's pair as well";
    EXPECT_TRUE(RecordedMessages().empty()) << "dropping sends no left message";

    // Entered and left: the left event marks the pair and sends the message.
    m_Manager->triggerEvents.push_back({kPhysicsTriggerTouchFound, trigger, a});
    // Both events are handled in one pass and in queue order, so the pair is placed before the
    // lost event looks for it. The entry then waits, marked, for the erase call.
    m_Manager->triggerEvents.push_back({kPhysicsTriggerTouchLost, trigger, a});
    m_Manager->ProcessTriggerEvents();
    EXPECT_EQ(Count(aEntity, "OnTriggerExit"), 1);
    EXPECT_EQ(m_Manager->otherPairRemovals.size(), 1u);
    PhysicsManager::EraseRemovedPairs(m_Manager->otherTriggerPairs, m_Manager->otherPairRemovals);
    EXPECT_TRUE(m_Manager->otherTriggerPairs.empty());
    EXPECT_EQ(m_Manager->otherPairRemovals.size(), 0u);

    // Reset empties every map and array.
    m_Manager->triggerEvents.push_back({kPhysicsTriggerTouchFound, trigger, b});
    m_Manager->ProcessTriggerEvents();
    // The value is never resolved to a joint, since Reset clears the list before any pass reads
    // it. The preceding event put b's pair in the stay map, so that map is not empty either when
    // Reset runs.
    m_Manager->brokenJoints.push_back(1);
    m_Manager->Reset();
    EXPECT_TRUE(m_Manager->stayTriggerPairs.empty());
    EXPECT_TRUE(m_Manager->brokenJoints.empty());
}

TEST_F(PhysicsContactsTest, CollisionMessagesGoBeganEndedPersistedToBothPartiesWithTheirOwnView)
{
    Entity* first = MakeNode();
    PhysicsBody* body = Add<PhysicsBody>(first);
    BoxCollider* mine = Add<BoxCollider>(first);
    Record(first);
    Entity* second = nullptr;
    BoxCollider* theirs = StaticBox(&second, 0, Vector3(0, -2, 0));

    CollisionRecord record;
    // Two events in one record, as when a touch begins and ends within the same step. body1 is
    // left unset because the second party is static.
    record.events = kPhysicsPairTouchFound | kPhysicsPairTouchLost;
    record.body0 = body;
    record.collider0 = mine;
    record.collider1 = theirs;
    record.relativeVelocity = Vector3(0, -2, 0);
    record.totalImpulse = Vector3(0, 1, 0);
    ContactPoint point;
    point.collider0 = mine;
    point.collider1 = theirs;
    point.point = Vector3(0, -1, 0);
    point.normal = Vector3(0, 1, 0);
    point.separation = -0.5f;
    record.contacts.PushBack(point);
    m_Manager->collisionRecords.push_back(record);
    CollisionRecord persisting = record;
    // Keeps the began bit beside the persisted one to show that a single record sends enter first
    // and stay after it.
    persisting.events = kPhysicsPairTouchPersists | kPhysicsPairTouchFound;
    m_Manager->collisionRecords.push_back(persisting);
    m_Manager->SendCollisionMessages();
    EXPECT_TRUE(m_Manager->collisionRecords.empty());

    const auto& r = RecordedMessages();
    // Two records with two events each, sent to two parties, make eight messages. Each event
    // reaches both parties before the next event starts, and the first record is finished before
    // the second begins.
    const std::vector<std::string> expected = {"OnCollisionEnter", "OnCollisionEnter", "OnCollisionExit",
                                               "OnCollisionExit", "OnCollisionEnter", "OnCollisionEnter",
                                               "OnCollisionStay", "OnCollisionStay"};
    // Stops the test on a mismatch, since the checks below index into the list by position.
    ASSERT_EQ(Names(), expected);
    for (size_t i = 0; i < r.size(); i += 2)
    {
        EXPECT_EQ(r[i].entity, first);
        EXPECT_EQ(r[i + 1].entity, second);
    }
    // Party 0 sees the static collider and the velocity as it is, party 1
    // sees the body, the velocity reversed and the normal turned round.
    const RecordedMessage& mineView = r[0];
    EXPECT_EQ(mineView.collision.otherBody, nullptr);
    EXPECT_EQ(mineView.collision.otherCollider, theirs);
    // The record holds (0, -2, 0) and party 0 receives it negated, with the contact normal turned
    // from (0, 1, 0) to (0, -1, 0). The impulse reaches it unchanged. Party 1 gets velocity and
    // normal as recorded.
    ExpectNear(mineView.collision.relativeVelocity, Vector3(0, 2, 0));
    ExpectNear(mineView.collision.impulse, Vector3(0, 1, 0));
    ASSERT_EQ(mineView.contacts.size(), 1u);
    ExpectNear(mineView.contacts[0].normal, Vector3(0, -1, 0));
    // Contacts name their colliders by instance id, whereas the collision itself holds pointers.
    // This and other are swapped between the two views.
    EXPECT_EQ(mineView.contacts[0].thisCollider, mine->GetInstanceId());
    EXPECT_EQ(mineView.contacts[0].otherCollider, theirs->GetInstanceId());
    const RecordedMessage& theirView = r[1];
    EXPECT_EQ(theirView.collision.otherBody, body);
    EXPECT_EQ(theirView.collision.otherCollider, mine);
    ExpectNear(theirView.collision.relativeVelocity, Vector3(0, -2, 0));
    ExpectNear(theirView.contacts[0].normal, Vector3(0, 1, 0));
    EXPECT_EQ(theirView.contacts[0].thisCollider, theirs->GetInstanceId());
    EXPECT_EQ(theirView.contacts[0].separation, -0.5f);
}

} // namespace
