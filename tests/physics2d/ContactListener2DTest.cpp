/*
 * Follows contacts from Box2D through the listener's records to the messages that entities
 * receive. A probe component on each watched entity appends what it hears to one shared log, and
 * an optional hook lets a test act in the middle of a delivery. The tests mostly place a floor and
 * a box that already overlap, step the world, and compare the log with the listener's records and
 * the module's touching queries. Log and hook are static, so each test starts by clearing them.
 * The remaining tests look at pair keys, message names and the collision filter directly.
 */
#include "physics2d/ContactListener2D.h"
#include "Physics2DTestSupport.h"
#include "scene/script/ScriptComponent.h"

#include <box2d/b2_contact.h>

#include <functional>
#include <string>

namespace
{

// What one entity heard.
struct Heard2D
{
    // Kept for comparing addresses. Some tests destroy the entity while the log still names it, so
    // it must not be followed afterwards.
    Entity* entity;
    std::string message;
    const Collider2D* other; // trigger argument
    uint8_t receiverIsA;     // collision argument
    CollisionView2D view;
};

std::vector<Heard2D>& Log()
{
    // One log serves all probes, which preserves the order of messages across entities.
    static std::vector<Heard2D> log;
    return log;
}
std::function<void(const Heard2D&)>& OnHeard()
{
    static std::function<void(const Heard2D&)> action;
    return action;
}

// Listens to the six messages on its entity.
class ContactProbe2D : public Behaviour
{
    // The probe is registered as a proper component class, so messages reach it by the same route
    // as any other behaviour.
    GANNET_CLASS(ContactProbe2D, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;
    static void Handle(SceneObject* self, int32_t id, MessageData* data)
    {
        Heard2D h{static_cast<ContactProbe2D*>(self)->GetEntity(),
                  GetMessageRegistry().GetMessage(id).name,
                  nullptr,
                  0,
                  {}};
        // The argument's type tells the two families apart: collision messages carry a contact
        // record, trigger messages the other collider. The view is made during delivery, while the
        // record is there to read.
        if (data && data->type == GetCollision2DArgumentType())
        {
            const auto* record = reinterpret_cast<const ContactRecord2D*>(data->value);
            h.receiverIsA = record->receiverIsA;
            h.view = MakeCollisionView2D(*record);
        }
        else if (data)
            h.other = reinterpret_cast<const Collider2D*>(data->value);
        // The message is logged before the hook runs, so it counts even if the hook destroys the
        // receiver. The hook gets the local value, not the logged one, because messages it causes
        // may grow the vector and move its elements.
        Log().push_back(h);
        if (OnHeard())
            OnHeard()(h);
    }
    static void InitType()
    {
        // One handler serves all six messages, and the id passed to it tells them apart.
        for (MessageDescriptor* d :
             {&kContactBegan2DMessage, &kContactStaying2DMessage, &kContactEnded2DMessage,
              &kTriggerBegan2DMessage, &kTriggerStaying2DMessage, &kTriggerEnded2DMessage})
            GetMessageRegistry().RegisterHandler(GetClassTypeInfo(), *d, &Handle, nullptr);
    }
};
GANNET_DEFINE_TRANSFER_ENTRIES(ContactProbe2D)

class ContactListener2DTest : public Physics2DTest
{
protected:
    void SetUp() override
    {
        // Cleared before the base set-up, so anything heard while the world is being made belongs
        // to this test.
        Log().clear();
        OnHeard() = nullptr;
        Physics2DTest::SetUp();
    }
    void RegisterTestClasses() override
    {
        RegisterClass<ContactProbe2D>({9126, "ContactProbe2D", "", false, false, &ContactProbe2D::InitType});
    }
    void TearDown() override
    {
        // A test that left early through ASSERT may leave a hook holding references to its dead
        // locals. It is removed before the world is torn down, when messages could still call it.
        OnHeard() = nullptr;
        Physics2DTest::TearDown();
    }
    Entity* Probed(Vector3 position = Vector3())
    {
        Entity* e = MakeEntity(nullptr, position);
        // The probe is added before any collider, so it is in place for the first contact.
        Add<ContactProbe2D>(e);
        return e;
    }
    static ContactListener2D& Listener() { return Physics2DWorld::Get()->GetListener(); }
    static int Count(Entity* e, const char* message)
    {
        int n = 0;
        for (const Heard2D& h : Log())
            n += h.entity == e && h.message == message ? 1 : 0;
        return n;
    }
    static std::vector<std::string> Names(Entity* e)
    {
        // The names stay in the order of delivery, which is what the sequence checks compare.
        std::vector<std::string> out;
        for (const Heard2D& h : Log())
            if (h.entity == e)
                out.push_back(h.message);
        return out;
    }
    // A static floor and a dynamic box resting on it, touching after one step.
    struct Pile
    {
        Entity* floor;
        Entity* box;
        BoxCollider2D* floorCollider;
        BoxCollider2D* boxCollider;
        Body2D* body;
    };
    Pile MakePile(bool trigger = false)
    {
        Pile p;
        // The floor has no body and so is static. Its top is at 0.5 and the unit box's underside
        // at 0.49, an overlap of 0.01 that makes them touch in the first step.
        p.floor = Probed();
        p.floorCollider = Add<BoxCollider2D>(p.floor,
                                             [&](BoxCollider2D* c)
                                             {
                                                 c->size = Vector2(10.0f, 1.0f);
                                                 c->isTrigger = trigger;
                                             });
        p.box = Probed(Vector3(0.0f, 0.99f, 0.0f));
        p.body = Add<Body2D>(p.box);
        p.boxCollider = Add<BoxCollider2D>(p.box);
        return p;
    }
};

// Scripts receive the 2D messages under their names; the three contact
// messages are those the script's message mask is found by (bit 0x100).
TEST_F(ContactListener2DTest, ScriptsListenToThe2DMessagesUnderTheNamesTheirMaskIsFoundBy)
{
    for (const MessageDescriptor* message : {&kContactBegan2DMessage, &kContactStaying2DMessage,
                                             &kContactEnded2DMessage})
    {
        bool found = false;
        // The name and its bit sit at the same index in two parallel tables, so both must match at
        // one position.
        for (size_t i = 0; i < sizeof kScriptMaskMessageNames / sizeof kScriptMaskMessageNames[0]; ++i)
            found = found || (std::string(kScriptMaskMessageNames[i]) == message->name &&
                              kScriptMaskMessageBits[i] == 0x100u);
        EXPECT_TRUE(found) << message->name;
    }
    // Searching backwards from position 0 can match at the very start alone, so this is a test for
    // the prefix.
    for (const MessageDescriptor* message : {&kTriggerBegan2DMessage, &kTriggerStaying2DMessage,
                                             &kTriggerEnded2DMessage, &kJointBroken2DMessage})
        EXPECT_EQ(std::string(message->name).rfind("On", 0), 0u) << message->name;
}

TEST_F(ContactListener2DTest, PairKeysOrderByIdAndHashAsSpecified)
{
    // Known answers in 32-bit unsigned arithmetic (ids may be negative).
    struct Case
    {
        uint32_t i, j, h;
    } cases[] = {
        {1, 2, 0xE40F8370u}, {0, 0, 0xE012390Du}, {2, 1, 0x9832BCFCu}, {uint32_t(-10), 12, 0xA9B6F7C3u}};
    for (const Case& c : cases)
        EXPECT_EQ(HashColliderPair2D(c.i, c.j), c.h) << c.i << ", " << c.j;

    auto* a = Add<TestCircle2D>(MakeEntity());
    auto* b = Add<TestCircle2D>(MakeEntity());
    // Built from either order, the key is the same, with the lower instance id first. Without
    // that, one pair could be stored twice.
    const ColliderPairKey2D ab = MakeColliderPairKey2D(a, b), ba = MakeColliderPairKey2D(b, a);
    EXPECT_EQ(ab, ba);
    EXPECT_EQ(ab.first, a->GetInstanceId() < b->GetInstanceId() ? a : b);
}

TEST_F(ContactListener2DTest, AFallingBoxBeginsStaysAndEndsOnBothEntities)
{
    Pile p = MakePile();
    Step();
    EXPECT_EQ(Count(p.floor, "OnCollisionEnter2D"), 1);
    EXPECT_EQ(Count(p.box, "OnCollisionEnter2D"), 1);
    EXPECT_TRUE(p.boxCollider->IsTouching(p.floorCollider));
    EXPECT_TRUE(Module()->IsTouching(p.floorCollider, p.boxCollider));
    // A collider does not touch itself, and a null collider is answered with false.
    EXPECT_FALSE(Module()->IsTouching(p.boxCollider, p.boxCollider));
    EXPECT_FALSE(Module()->IsTouching(nullptr, p.boxCollider));
    Step(3);
    // Three further steps give exactly three stays, so the step that sent the enter did not send a
    // stay as well.
    EXPECT_EQ(Count(p.floor, "OnCollisionStay2D"), 3);
    EXPECT_EQ(Count(p.box, "OnCollisionStay2D"), 3);

    // Normals point toward the receiver, the velocity is the receiver's minus the other's.
    for (const Heard2D& h : Log())
    {
        if (h.message != "OnCollisionStay2D")
            continue;
        ASSERT_GE(h.view.pointCount, 1);
        // The box lies above the floor, so the normal toward it points up, and the same contact
        // seen from the floor points down. Each side also gets the other's collider, and the floor
        // gets the box's body.
        if (h.entity == p.box)
        {
            EXPECT_EQ(h.view.otherCollider, p.floorCollider);
            EXPECT_GT(h.view.points[0].normal.y, 0.9f);
            EXPECT_EQ(h.view.points[0].receiver, p.boxCollider);
        }
        else
        {
            EXPECT_EQ(h.view.otherCollider, p.boxCollider);
            EXPECT_LT(h.view.points[0].normal.y, -0.9f);
            EXPECT_EQ(h.view.otherBody, p.body);
        }
    }

    // Lifted away: ended once to each.
    p.body->body->SetTransform(b2Vec2(0.0f, 20.0f), 0.0f);
    Step(2);
    EXPECT_EQ(Count(p.floor, "OnCollisionExit2D"), 1);
    EXPECT_EQ(Count(p.box, "OnCollisionExit2D"), 1);
    EXPECT_FALSE(Module()->IsTouching(p.floorCollider, p.boxCollider));
    // Once the exit has gone out to both sides, the record is removed too.
    EXPECT_EQ(Listener().GetRecordCount(), 0u);
}

TEST_F(ContactListener2DTest, SleepingPairsAreQuietUntilOneWakes)
{
    Pile p = MakePile();
    // Long enough for Box2D to put the resting box to sleep; the assertion stops the test if it
    // has not.
    Step(200);
    ASSERT_TRUE(p.body->IsSleeping()) << "the box comes to rest";
    Log().clear();
    Step(3);
    // Sleep silences the stay messages but does not end the touch: the pair still counts as
    // touching, and waking the body brings one stay to each side in the next step without a new
    // enter.
    EXPECT_EQ(Count(p.box, "OnCollisionStay2D"), 0);
    EXPECT_TRUE(Module()->IsTouching(p.floorCollider, p.boxCollider));
    p.body->SetSleeping(false);
    Step();
    EXPECT_EQ(Count(p.box, "OnCollisionStay2D"), 1);
    EXPECT_EQ(Count(p.floor, "OnCollisionStay2D"), 1);
}

TEST_F(ContactListener2DTest, TriggersSendTheOtherColliderAndSeeBeginAndEndInOneStep)
{
    // A body falling through a trigger: began, staying, ended.
    Entity* zone = Probed();
    auto* zoneCollider = Add<BoxCollider2D>(zone,
                                            [](BoxCollider2D* c)
                                            {
                                                c->size = Vector2(4.0f, 1.0f);
                                                c->isTrigger = true;
                                            });
    Entity* ball = Probed(Vector3(0.0f, 1.2f, 0.0f));
    Add<Body2D>(ball);
    auto* ballCollider = Add<CircleCollider2D>(ball, [](CircleCollider2D* c) { c->radius = 0.25f; });
    // The loop ends with the ball's exit message. The cap of 120 steps turns a missing exit into a
    // failed check instead of an endless loop.
    for (int i = 0; i < 120 && Count(ball, "OnTriggerExit2D") == 0; ++i)
        Step();
    ASSERT_EQ(Count(zone, "OnTriggerEnter2D"), 1);
    EXPECT_GT(Count(zone, "OnTriggerStay2D"), 0);
    EXPECT_EQ(Count(zone, "OnTriggerExit2D"), 1);
    EXPECT_EQ(Count(ball, "OnTriggerExit2D"), 1);
    // Whatever the message, each side is given the collider of the other side.
    for (const Heard2D& h : Log())
        EXPECT_EQ(h.other, h.entity == zone ? static_cast<Collider2D*>(ballCollider) : zoneCollider);

    // Through a thin trigger in one step: enter then exit at the next delivery.
    Log().clear();
    Entity* thin = Probed(Vector3(10.0f, 0.0f, 0.0f));
    Add<BoxCollider2D>(thin,
                       [](BoxCollider2D* c)
                       {
                           c->size = Vector2(4.0f, 0.1f);
                           c->isTrigger = true;
                       });
    // The bullet's circle spans y from 0 to 0.2 and the trigger reaches up to 0.05, so they
    // overlap at the start. At speed 100 it is past the trigger within the step, and no stay comes
    // between enter and exit.
    Entity* bullet = Probed(Vector3(10.0f, 0.1f, 0.0f));
    auto* bulletBody = Add<Body2D>(bullet);
    Add<CircleCollider2D>(bullet, [](CircleCollider2D* c) { c->radius = 0.1f; });
    bulletBody->body->SetLinearVelocity(b2Vec2(0.0f, -100.0f));
    Step();
    // Names filters by entity, so the first ball, still falling elsewhere, cannot disturb the
    // sequence.
    EXPECT_EQ(Names(thin), (std::vector<std::string>{"OnTriggerEnter2D", "OnTriggerExit2D"}));
}

TEST_F(ContactListener2DTest, ABodyAndItsColliderOnOneEntityHearOnce)
{
    // Collider on a body (same entity) against a collider without a body.
    Pile p = MakePile(true);
    Step();
    // The box's body and its collider share one entity, which must not be told twice. The floor
    // has no body, so there its collider's entity is the receiver.
    EXPECT_EQ(Count(p.box, "OnTriggerEnter2D"), 1);
    EXPECT_EQ(Count(p.floor, "OnTriggerEnter2D"), 1);
    const ContactRecord2D* record = Listener().Find(p.boxCollider, p.floorCollider);
    ASSERT_NE(record, nullptr);
    // Which collider becomes A is read from the record and not assumed, since the test did not
    // choose it.
    Entity* firstHeard = Log().front().entity;
    EXPECT_EQ(firstHeard, record->colliderA->GetEntity()) << "A's side first";
}

TEST_F(ContactListener2DTest, SeveralFixturesOfOneColliderMakeOneRecord)
{
    Entity* floor = Probed();
    auto* floorCollider = Add<BoxCollider2D>(floor, [](BoxCollider2D* c) { c->size = Vector2(10.0f, 1.0f); });
    Entity* pair = Probed(Vector3(0.0f, 0.99f, 0.0f));
    auto* body = Add<Body2D>(pair);
    auto* cluster = Add<TestCluster2D>(pair, [](TestCluster2D* c) { c->count = 2; });
    ASSERT_EQ(cluster->fixtures.size(), 2u);
    Step();
    const ContactRecord2D* record = Listener().Find(cluster, floorCollider);
    ASSERT_NE(record, nullptr);
    // Both circles touch the floor, which makes two Box2D contacts but one record and one enter.
    EXPECT_EQ(record->contactCount, 2);
    EXPECT_EQ(Count(pair, "OnCollisionEnter2D"), 1);
    // One circle leaves: still touching, no exit.
    body->body->SetTransform(b2Vec2(-5.5f, 0.99f), 0.0f);
    Step();
    EXPECT_EQ(Count(pair, "OnCollisionExit2D"), 0);
    body->body->SetTransform(b2Vec2(0.0f, 20.0f), 0.0f);
    Step();
    EXPECT_EQ(Count(pair, "OnCollisionExit2D"), 1);
}

TEST_F(ContactListener2DTest, DisablingDropsAndRebuildingResumes)
{
    Pile p = MakePile();
    Step();
    // A rebuild while overlapping: neither exit nor a second enter.
    p.boxCollider->SetOffset(Vector2(0.01f, 0.0f));
    Step(2);
    EXPECT_EQ(Count(p.box, "OnCollisionEnter2D"), 1);
    EXPECT_EQ(Count(p.box, "OnCollisionExit2D"), 0);
    EXPECT_TRUE(Module()->IsTouching(p.floorCollider, p.boxCollider));
    // Disabled during contact: dropped without an exit.
    p.boxCollider->SetEnabled(false);
    Step(2);
    EXPECT_EQ(Count(p.box, "OnCollisionExit2D"), 0);
    EXPECT_EQ(Count(p.floor, "OnCollisionExit2D"), 0);
    EXPECT_EQ(Listener().GetRecordCount(), 0u);
    // Enabled again: a new touching period.
    p.boxCollider->SetEnabled(true);
    Step();
    // The log was not cleared, so this is the first enter plus the new one.
    EXPECT_EQ(Count(p.box, "OnCollisionEnter2D"), 2);
}

TEST_F(ContactListener2DTest, StopDeliveryOnChangeAndStaleReceivers)
{
    for (bool stop : {true, false})
    {
        Log().clear();
        options->SetStopDeliveryOnChange(stop);
        Pile p = MakePile();
        Step();
        const ContactRecord2D* record = Listener().Find(p.boxCollider, p.floorCollider);
        ASSERT_NE(record, nullptr);
        // Read before the hook is set, because disabling the collider during delivery may remove
        // the record these come from.
        Collider2D* colliderB = record->colliderB;
        Entity* sideA = record->colliderA->GetEntity();
        Entity* sideB = colliderB->GetEntity();
        // A's side is told first, so its handler can disable B before B's turn. With the option
        // on, B hears nothing; with it off, B still gets the stay that was due.
        OnHeard() = [&](const Heard2D& h)
        {
            if (h.entity == sideA && h.message == "OnCollisionStay2D")
                colliderB->SetEnabled(false);
        };
        // Removes the enter messages of the first step, so that the counts cover the delivery with
        // the hook alone.
        Log().clear();
        Step();
        // The hook refers to locals of this round and must go before the entities are destroyed or
        // the next round begins.
        OnHeard() = nullptr;
        EXPECT_EQ(Count(sideA, "OnCollisionStay2D"), 1);
        EXPECT_EQ(Count(sideB, "OnCollisionStay2D"), stop ? 0 : 1) << "stop " << stop;
        DestroyEntityWithComponents(p.box);
        DestroyEntityWithComponents(p.floor);
    }

    // A handler on A's side destroys B's entity: B is not sent to.
    options->SetStopDeliveryOnChange(false);
    Pile p = MakePile();
    Step();
    const ContactRecord2D* record = Listener().Find(p.boxCollider, p.floorCollider);
    ASSERT_NE(record, nullptr);
    Entity* sideA = record->colliderA->GetEntity();
    Entity* sideB = record->colliderB->GetEntity();
    OnHeard() = [&](const Heard2D& h)
    {
        if (h.entity == sideA && h.message == "OnCollisionStay2D")
            DestroyEntityWithComponents(sideB);
    };
    Log().clear();
    Step();
    OnHeard() = nullptr;
    EXPECT_EQ(Count(sideA, "OnCollisionStay2D"), 1);
    // This compares addresses and does not touch the destroyed entity.
    for (const Heard2D& h : Log())
        EXPECT_NE(h.entity, sideB);
}

TEST_F(ContactListener2DTest, IgnoredPairsAndLayersStopCollidingFromTheNextStep)
{
    Pile p = MakePile();
    Step();
    ASSERT_TRUE(Module()->IsTouching(p.floorCollider, p.boxCollider));
    // The mask has one bit per layer: the floor's own bit finds the touch, and the complement,
    // with every other layer in it, does not.
    EXPECT_TRUE(Module()->IsTouchingAnyLayer(p.boxCollider, 1u << p.floor->GetLayer()));
    EXPECT_FALSE(Module()->IsTouchingAnyLayer(p.boxCollider, ~(1u << p.floor->GetLayer())));
    EXPECT_FALSE(Module()->IsTouchingAnyLayer(nullptr, ~0u));

    // The pair is set in one order and queried in the other, so it must be stored without regard
    // to order. The touch ends with the step after the call.
    Module()->SetColliderPairIgnored(p.boxCollider, p.floorCollider, true);
    EXPECT_TRUE(Module()->IsColliderPairIgnored(p.floorCollider, p.boxCollider));
    Step();
    EXPECT_FALSE(Module()->IsTouching(p.floorCollider, p.boxCollider));
    Module()->SetColliderPairIgnored(p.boxCollider, p.floorCollider, false);
    EXPECT_FALSE(Module()->IsColliderPairIgnored(p.floorCollider, p.boxCollider));
    Module()->SetColliderPairIgnored(p.boxCollider, p.floorCollider, false); // absent: nothing
    // A collider paired with itself is not stored, as the empty set below shows.
    Module()->SetColliderPairIgnored(p.boxCollider, p.boxCollider, true);
    EXPECT_EQ(Module()->ignoredPairs.size(), 0u);

    // Destroying a collider forgets its pairs and contacts.
    Module()->SetColliderPairIgnored(p.boxCollider, p.floorCollider, true);
    // Both checks follow without a step between, so the collider's destruction has to clean up the
    // pairs and the records itself.
    DestroyObjectWithChecks(p.boxCollider, true);
    EXPECT_EQ(Module()->ignoredPairs.size(), 0u);
    EXPECT_EQ(Listener().GetRecordCount(), 0u);
}

TEST_F(ContactListener2DTest, TheFilterDecidesByStateBodyKindAreaLayerAndPair)
{
    struct Case
    {
        const char* name;
        // A differs from its neighbours by one setting per row, starting from a plain dynamic body
        // against a static one. A kinematic body against a static one is refused unless it takes
        // all contacts or one side is a trigger.
        int32_t motionA, motionB;
        bool kinematicAllA, triggerB, disableA, ignoreLayer, ignorePair, areaMasksOut, expected;
    } cases[] = {
        {"plain", kMotionDynamic, kMotionStatic, false, false, false, false, false, false, true},
        {"disabled", kMotionDynamic, kMotionStatic, false, false, true, false, false, false, false},
        {"two static", kMotionKinematic, kMotionStatic, false, false, false, false, false, false, false},
        {"kinematic all", kMotionKinematic, kMotionStatic, true, false, false, false, false, false, true},
        {"sensor", kMotionKinematic, kMotionStatic, false, true, false, false, false, false, true},
        {"layers", kMotionDynamic, kMotionStatic, false, false, false, true, false, false, false},
        {"pair", kMotionDynamic, kMotionStatic, false, false, false, false, true, false, false},
        {"area masks out", kMotionDynamic, kMotionStatic, false, false, false, false, false, true, false},
        {"area overrides layers", kMotionDynamic, kMotionStatic, false, false, false, true, false, false,
         true},
    };
    // The filter is asked directly, without stepping the world; the two colliders stand five units
    // apart.
    ContactFilter2D filter;
    for (const Case& c : cases)
    {
        Entity* ea = MakeEntity();
        ea->SetLayer(3);
        auto* ba = Add<Body2D>(ea,
                               [&](Body2D* b)
                               {
                                   b->motionType = c.motionA;
                                   b->kinematicContactsAll = c.kinematicAllA;
                               });
        auto* ca = Add<CircleCollider2D>(ea);
        Entity* eb = MakeEntity(nullptr, Vector3(5.0f, 0.0f, 0.0f));
        eb->SetLayer(4);
        Add<Body2D>(eb, [&](Body2D* b) { b->motionType = c.motionB; });
        auto* cb = Add<CircleCollider2D>(eb, [&](CircleCollider2D* k) { k->isTrigger = c.triggerB; });
        ASSERT_FALSE(ca->fixtures.empty());
        ASSERT_FALSE(cb->fixtures.empty());
        (void)ba;
        ForceArea2D* area = nullptr;
        if (c.areaMasksOut || std::string(c.name) == "area overrides layers")
        {
            area = Add<DirectionalForceArea2D>(eb);
            area->filterByMask = true;
            // Clearing bit 3 shuts out A's layer although the layers themselves may collide. In
            // the row where the layers are ignored, the full mask wins over the layer setting and
            // the pair collides.
            area->layerMask = c.areaMasksOut ? ~(1u << 3) : ~0u;
            cb->usedByForceArea = true;
            cb->forceArea = area;
        }
        options->SetLayerCollision(3, 4, c.ignoreLayer);
        if (c.ignorePair)
            Module()->SetColliderPairIgnored(ca, cb, true);
        b2Fixture* fa = ca->fixtures[0];
        b2Fixture* fb = cb->fixtures[0];
        if (c.disableA)
            ca->SetEnabled(false);
        EXPECT_EQ(filter.ShouldCollide(fa, fb), c.expected) << c.name;
        // The layer setting belongs to the shared options, so it is undone for the next row. The
        // area is unhooked from the collider before its entity goes; an ignored pair disappears
        // with its colliders.
        options->SetLayerCollision(3, 4, false);
        cb->forceArea = nullptr;
        cb->usedByForceArea = false;
        DestroyEntityWithComponents(ea);
        DestroyEntityWithComponents(eb);
    }
}

TEST_F(ContactListener2DTest, PreSolveFillsTheRecordAndKeepsFlaggedContactsDisabled)
{
    Pile p = MakePile();
    // Raised half a unit above the floor, the box lands with real speed, which gives the relative
    // velocity a sign to check.
    p.body->body->SetTransform(b2Vec2(0.0f, 1.5f), 0.0f); // falls a little first
    for (int i = 0; i < 30 && Count(p.box, "OnCollisionEnter2D") == 0; ++i)
        Step();
    const ContactRecord2D* record = Listener().Find(p.boxCollider, p.floorCollider);
    ASSERT_NE(record, nullptr);
    // A flat side on a flat top gives two contact points.
    EXPECT_EQ(record->pointCount, 2);
    EXPECT_TRUE(record->enabled);
    // The box may be A or B. The normal runs from A to B, so it points up when the box is B and
    // down when it is A, and the factor lets one set of checks serve both cases.
    const float towardB = record->colliderB == p.boxCollider ? 1.0f : -1.0f;
    EXPECT_NEAR(record->normal.y, towardB, 1e-4f) << "from A to B";
    EXPECT_NEAR(record->points[0].y, 0.5f, 0.05f);
    // The box falls onto the floor: B's velocity relative to A points from B's side down onto A.
    EXPECT_LT(record->relativeVelocity.y * towardB, 0.0f);

    // The pile makes the world's sole pair, so the head of the list is its contact.
    b2Contact* contact = World()->GetContactList();
    ASSERT_NE(contact, nullptr);
    Physics2DWorld::Get()->GetContactTracker().SetKeepDisabled(contact);
    // Box2D enables a contact again whenever it updates it, so the flag has to be applied in each
    // step; several steps show that it holds.
    Step(3);
    EXPECT_FALSE(contact->IsEnabled());
    EXPECT_FALSE(record->enabled);
    EXPECT_FALSE(Module()->IsTouching(p.boxCollider, p.floorCollider)) << "touching needs an enabled record";
    // The box falls through; once apart the contact is enabled again.
    for (int i = 0; i < 60 && Listener().GetRecordCount() != 0; ++i)
        Step();
    EXPECT_EQ(Listener().GetRecordCount(), 0u);
    // A contact that was disabled midway still owes its exit once the shapes are apart.
    EXPECT_EQ(Count(p.box, "OnCollisionExit2D"), 1);
    for (b2Contact* c = World()->GetContactList(); c; c = c->GetNext())
        EXPECT_TRUE(c->IsEnabled());
}

TEST_F(ContactListener2DTest, ARebuildThatEndsTheTouchGivesTheExitAndATouchAgainBeginsAnew)
{
    Pile p = MakePile();
    Step();
    // Rebuilt somewhere else: the pair does not touch again, so the exit comes.
    p.boxCollider->SetOffset(Vector2(30.0f, 0.0f));
    Step();
    EXPECT_EQ(Count(p.box, "OnCollisionExit2D"), 1);
    EXPECT_EQ(Listener().GetRecordCount(), 0u);
    // Back: a new touching period.
    p.boxCollider->SetOffset(Vector2(0.0f, 0.0f));
    Step();
    EXPECT_EQ(Count(p.box, "OnCollisionEnter2D"), 2);
    EXPECT_EQ(Names(p.floor),
              (std::vector<std::string>{"OnCollisionEnter2D", "OnCollisionExit2D", "OnCollisionEnter2D"}));
}

TEST_F(ContactListener2DTest, AnEntityDestroyedWithItsComponentsLeavesNoFixtureOrRecord)
{
    Pile p = MakePile();
    Step();
    ASSERT_EQ(Listener().GetRecordCount(), 1u);
    // Not deactivated first: the collider's own teardown removes what names it.
    DestroyEntityWithComponents(p.floor);
    // The floor was the one collider on the ground body, so its fixture list must now be empty.
    // The box's fixtures hang on its own body.
    EXPECT_EQ(GetGroundBody2D()->GetFixtureList(), nullptr);
    EXPECT_EQ(Listener().GetRecordCount(), 0u);
    Log().clear();
    Step(2);
    // The box stays alive but gets no exit, because the record went with the floor and nothing is
    // left to deliver.
    EXPECT_TRUE(Log().empty());
}

} // namespace
