/*
 * Checks the engine's additions to Box2D directly on library bodies, without components. Most
 * tests set solver options, place bodies through MakeB2Body, step the world and then read the
 * contact, the listener's counters or the body state; the capsule's geometry, the polygon skin and
 * the time of impact are checked without stepping. Bodies from MakeB2Body are kept in a list that
 * TearDown empties into the world, so a test that destroys one itself has to take it off that
 * list. Gravity is switched off where it would disturb the numbers.
 */
#include "Physics2DTestSupport.h"

#include "physics2d/box2d/CapsuleShape2D.h"
#include "physics2d/box2d/ContactTracker2D.h"

#include <set>

namespace
{

class Box2DExtensionsTest : public Physics2DTest
{
protected:
    // Fixtures go through CreateFixture2D and not straight through the library, which is how new
    // ones pick up the current solver options. Callers pass local shapes that die before TearDown
    // runs, so the fixtures have to hold copies. With a null shape the body has no fixtures.
    b2Body* MakeB2Body(b2BodyType type, b2Vec2 position, const b2Shape* shape, bool sensor = false)
    {
        b2BodyDef def;
        def.type = type;
        def.position = position;
        b2Body* body = World()->CreateBody(&def);
        if (shape)
        {
            b2FixtureDef fixture;
            fixture.shape = shape;
            fixture.density = 1.0f;
            fixture.isSensor = sensor;
            CreateFixture2D(*body, fixture, true, nullptr);
        }
        m_Bodies.push_back(body);
        return body;
    }
    void TearDown() override
    {
        // The bodies go before the base class tears down, while the world still exists. Without a
        // world there is nothing to destroy.
        if (World())
            for (b2Body* body : m_Bodies)
                World()->DestroyBody(body);
        Physics2DTest::TearDown();
    }
    // Returns the first contact between the two bodies, or null. Box2D makes a contact as soon as
    // the enlarged bounds overlap, so a result does not mean that the shapes touch; callers check
    // IsTouching for that. A chain can have several contacts with one body, one per edge.
    b2Contact* ContactBetween(b2Body* a, b2Body* b)
    {
        for (b2ContactEdge* edge = a->GetContactList(); edge; edge = edge->next)
            if (edge->other == b)
                return edge->contact;
        return nullptr;
    }
    std::vector<b2Body*> m_Bodies;
};

TEST_F(Box2DExtensionsTest, TheVelocityThresholdReachesExistingFixturesContactsAndNewFixtures)
{
    options->SetGravity(Vector2(0, 0));
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    b2Body* a = MakeB2Body(b2_dynamicBody, b2Vec2(0, 0), &circle);
    b2Body* b = MakeB2Body(b2_dynamicBody, b2Vec2(0.8f, 0), &circle);
    // The circles overlap by 0.2, so this step creates their contact. Box2D gives a contact its
    // own copy of the threshold at creation, so a later change has to be written to existing
    // contacts as well as to fixtures.
    Step();
    b2Contact* contact = ContactBetween(a, b);
    ASSERT_NE(contact, nullptr);
    options->SetSolverVelocityThreshold(5.0f);
    EXPECT_EQ(a->GetFixtureList()->GetRestitutionThreshold(), 5.0f);
    EXPECT_EQ(contact->GetRestitutionThreshold(), 5.0f);
    b2Body* c = MakeB2Body(b2_dynamicBody, b2Vec2(5, 0), &circle);
    EXPECT_EQ(c->GetFixtureList()->GetRestitutionThreshold(), 5.0f);
}

TEST_F(Box2DExtensionsTest, ThePolygonRadiusIsTheSkinOfShapesBuiltAfterIt)
{
    options->SetSolverPolygonRadius(0.05f);
    b2PolygonShape box;
    SetPolygonAsBox2D(box, 1.0f, 1.0f);
    EXPECT_EQ(box.m_radius, 0.05f);
    const b2Vec2 points[] = {{0, 0}, {1, 0}, {0, 1}};
    b2PolygonShape triangle;
    ASSERT_TRUE(SetPolygonPoints2D(triangle, points, 3));
    EXPECT_EQ(triangle.m_radius, 0.05f);
    // Three points on one line span no area, so no polygon can be built from them.
    const b2Vec2 line[] = {{0, 0}, {1, 0}, {2, 0}};
    EXPECT_FALSE(SetPolygonPoints2D(triangle, line, 3)) << "points without area are refused";
    // The capsule's skin is its own radius.
    CapsuleShape2D capsule;
    capsule.Set(0.3f, 1.0f);
    b2PolygonShape world;
    capsule.MakeWorldShape(world);
    EXPECT_EQ(world.m_radius, 0.3f);
}

TEST_F(Box2DExtensionsTest, TheSleepPassUsesTheCurrentTimeAndTolerances)
{
    options->SetGravity(Vector2(0, 0));
    options->SetSolverTimeToSleep(0.2f);
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    b2Body* body = MakeB2Body(b2_dynamicBody, b2Vec2(0, 0), &circle);
    int steps = 0;
    // The cap of 100 steps ends the loop if the body stays awake; the check after it then fails
    // instead of the test hanging.
    while (body->IsAwake() && steps < 100)
    {
        Step();
        ++steps;
    }
    // 0.2 s of rest at the fixed step of 0.02 s.
    EXPECT_GE(steps, 10);
    // The rest time is a sum of float steps, so it may reach 0.2 only at the eleventh step.
    EXPECT_LE(steps, 11);

    // A slow body: above the default tolerance it never sleeps, below a raised one it does.
    body->SetAwake(true);
    // Without damping the speed stays at 0.05, so the tolerance alone decides. 30 steps are 0.6 s,
    // three times the time to sleep; with the tolerance raised to 0.1, 12 steps or 0.24 s are
    // enough.
    body->SetLinearDamping(0.0f);
    body->SetLinearVelocity(b2Vec2(0.05f, 0.0f));
    Step(30);
    EXPECT_TRUE(body->IsAwake());
    options->SetSolverLinearSleepTolerance(0.1f);
    Step(12);
    EXPECT_FALSE(body->IsAwake());

    // A body not allowed to sleep never does, and keeps its island awake.
    b2Body* touching = MakeB2Body(b2_dynamicBody, b2Vec2(0.9f, 0), &circle);
    body->SetAwake(true);
    body->SetLinearVelocity(b2Vec2(0, 0));
    // Box2D puts an island to sleep as a whole once its least rested body has rested long enough.
    // The circles overlap, so the body that may not sleep holds the other one awake too.
    touching->SetSleepingAllowed(false);
    Step(30);
    EXPECT_TRUE(touching->IsAwake());
    EXPECT_TRUE(body->IsAwake()) << "one island with the sleepless body";
}

TEST_F(Box2DExtensionsTest, TheCapsuleAnswersPointRayBoundsMassAndProxy)
{
    CapsuleShape2D capsule;
    // The second argument is the distance between the cap centres, not the full length: with the
    // radius at both ends the capsule is 3 long.
    capsule.Set(0.5f, 2.0f); // centres (0, -1) and (0, 1)
    EXPECT_EQ(capsule.centre1.y, -1.0f);
    EXPECT_EQ(capsule.centre2.y, 1.0f);
    const b2Transform xf(b2Vec2(10, 0), b2Rot(0.0f));
    struct PointCase
    {
        b2Vec2 p;
        bool inside;
    };
    // The last two points test the round corner. (0.3, 0.3) from the cap centre is 0.42 away and
    // inside; (0.4, 0.4) is 0.57 away and outside, although the bounding box still contains it.
    for (const PointCase& c : {PointCase{{10, 1.4f}, true}, PointCase{{10, 1.6f}, false},
                               PointCase{{10.45f, 0}, true}, PointCase{{10.55f, 0}, false},
                               PointCase{{10.3f, 1.3f}, true}, PointCase{{10.4f, 1.4f}, false}})
        EXPECT_EQ(capsule.TestPoint(xf, c.p), c.inside) << c.p.x << "," << c.p.y;

    b2RayCastInput ray;
    ray.p1.Set(5, 0);
    ray.p2.Set(15, 0);
    ray.maxFraction = 1.0f;
    b2RayCastOutput out;
    ASSERT_TRUE(capsule.RayCast(&out, ray, xf));
    // The side is at x 9.5, so the ray has covered 4.5 of its 10 units.
    EXPECT_NEAR(out.fraction, 0.45f, 1e-5f);
    EXPECT_NEAR(out.normal.x, -1.0f, 1e-5f);
    ray.p1.Set(10, 5);
    ray.p2.Set(10, -5);
    ASSERT_TRUE(capsule.RayCast(&out, ray, xf));
    EXPECT_NEAR(out.fraction, (5.0f - 1.5f) / 10.0f, 1e-5f) << "the cap";
    EXPECT_NEAR(out.normal.y, 1.0f, 1e-5f);
    // At y 3 the ray passes above the top of the capsule at 1.5 and has to miss.
    ray.p1.Set(5, 3);
    ray.p2.Set(15, 3);
    EXPECT_FALSE(capsule.RayCast(&out, ray, xf));

    b2AABB box;
    capsule.ComputeAABB(&box, xf);
    EXPECT_NEAR(box.lowerBound.x, 9.5f, 1e-6f);
    EXPECT_NEAR(box.upperBound.y, 1.5f, 1e-6f);

    b2MassData mass;
    capsule.ComputeMass(&mass, 2.0f);
    EXPECT_NEAR(capsule.ComputeArea(), b2_pi * 0.25f + 2.0f * 0.5f * 2.0f, 1e-5f);
    EXPECT_NEAR(mass.mass, 2.0f * capsule.ComputeArea(), 1e-5f);
    EXPECT_NEAR(mass.center.y, 0.0f, 1e-6f);
    // The inertia lies between that of the core box alone and that of the enclosing box.
    const float core = 2.0f * 2.0f * (1.0f + 4.0f) / 12.0f;
    const float enclosing = mass.mass * (1.0f + 9.0f) / 12.0f;
    EXPECT_GT(mass.I, core);
    EXPECT_LT(mass.I, enclosing);

    // To the distance code a capsule is its two cap centres with the radius as skin.
    b2DistanceProxy proxy;
    capsule.GetDistanceProxy(proxy);
    EXPECT_EQ(proxy.m_count, 2);
    EXPECT_EQ(proxy.m_radius, 0.5f);
    EXPECT_EQ(proxy.m_vertices[1].y, 1.0f);

    CapsuleShape2D turned;
    // The capsule is turned first and then moved: a quarter turn takes (0, -1) to (1, 0), and
    // adding (3, 4) gives (4, 4). The other centre ends at (2, 4).
    turned.Set(0.5f, 2.0f, b2Vec2(3, 4), 0.5f * b2_pi);
    EXPECT_NEAR(turned.centre1.x, 4.0f, 1e-5f);
    EXPECT_NEAR(turned.centre2.x, 2.0f, 1e-5f);
    EXPECT_NEAR(turned.centre2.y, 4.0f, 1e-5f);
}

TEST_F(Box2DExtensionsTest, CapsulesCollideWithEveryShapeTypeAndWorkInOverlapAndTimeOfImpact)
{
    options->SetGravity(Vector2(0, 0));
    CapsuleShape2D capsule;
    capsule.Set(0.5f, 1.0f);
    b2PolygonShape capsuleShape;
    capsule.MakeWorldShape(capsuleShape);

    b2CircleShape circle;
    circle.m_radius = 0.5f;
    b2PolygonShape box;
    SetPolygonAsBox2D(box, 0.5f, 0.5f);
    b2PolygonShape polygon;
    const b2Vec2 tri[] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.0f, 0.5f}};
    SetPolygonPoints2D(polygon, tri, 3);
    b2EdgeShape edge;
    edge.SetTwoSided(b2Vec2(0, -1), b2Vec2(0, 1));
    b2ChainShape chain;
    // One-sided: its solid side faces the capsule.
    const b2Vec2 chainPoints[] = {{0, 1}, {0, 0}, {0, -1}};
    chain.CreateChain(chainPoints, 3, b2Vec2(0, 2), b2Vec2(0, -2));
    const b2Shape* others[] = {&circle, &box, &polygon, &edge, &chain, &capsuleShape};
    float x = 0.0f;
    for (const b2Shape* other : others)
    {
        // Pairs stand 10 apart so that they cannot meet each other. Within a pair the offset of
        // 0.4 is less than the capsule's radius of 0.5, so even the edge and the chain, which have
        // no thickness to speak of, are overlapped.
        x += 10.0f;
        b2Body* mover = MakeB2Body(b2_dynamicBody, b2Vec2(x, 0), &capsuleShape);
        b2Body* target = MakeB2Body(b2_staticBody, b2Vec2(x + 0.4f, 0), other);
        Step();
        b2Contact* contact = ContactBetween(mover, target);
        ASSERT_NE(contact, nullptr) << "shape type " << other->GetType();
        EXPECT_TRUE(contact->IsTouching()) << "shape type " << other->GetType();
        EXPECT_TRUE(b2TestOverlap(&capsuleShape, 0, other, 0, mover->GetTransform(), target->GetTransform()));
        EXPECT_TRUE(TestOverlapCapsule2D(capsule, mover->GetTransform(), *other, 0, target->GetTransform()));
    }
    // Two capsules apart do not overlap; a sweep finds their time of impact.
    const b2Transform a(b2Vec2(0, 0), b2Rot(0)), b(b2Vec2(3, 0), b2Rot(0));
    EXPECT_FALSE(TestOverlapCapsules2D(capsule, a, capsule, b));
    b2TOIInput toi;
    capsule.GetDistanceProxy(toi.proxyA);
    capsule.GetDistanceProxy(toi.proxyB);
    toi.sweepA.localCenter.SetZero();
    toi.sweepA.c0.Set(0, 0);
    // A moves from x 0 to 4 while B rests at 3. The sides meet when the centres are two radii,
    // 1.0, apart, so at x 2 or half way. The tolerance leaves room for the slight overlap at which
    // Box2D stops the search.
    toi.sweepA.c.Set(4, 0);
    toi.sweepA.a0 = toi.sweepA.a = 0.0f;
    toi.sweepA.alpha0 = 0.0f;
    toi.sweepB.localCenter.SetZero();
    toi.sweepB.c0.Set(3, 0);
    toi.sweepB.c.Set(3, 0);
    toi.sweepB.a0 = toi.sweepB.a = 0.0f;
    toi.sweepB.alpha0 = 0.0f;
    toi.tMax = 1.0f;
    b2TOIOutput result;
    b2TimeOfImpact(&result, &toi);
    EXPECT_EQ(result.state, b2TOIOutput::e_touching);
    EXPECT_NEAR(result.t, 2.0f / 4.0f, 0.01f);
}

TEST_F(Box2DExtensionsTest, AKeptDisabledContactStaysDisabledWhileItTouchesAndIsEnabledAfter)
{
    options->SetGravity(Vector2(0, 0));
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    b2Body* a = MakeB2Body(b2_dynamicBody, b2Vec2(0, 0), &circle);
    b2Body* b = MakeB2Body(b2_staticBody, b2Vec2(0.5f, 0), &circle);
    Step();
    ContactTracker2D& tracker = Physics2DWorld::Get()->GetContactTracker();
    b2Contact* contact = ContactBetween(a, b);
    ASSERT_TRUE(contact && contact->IsTouching());
    // Box2D enables a contact again at each update, so disabling it once would last for one step.
    // The tracker has to repeat it every step while the touch goes on.
    tracker.SetKeepDisabled(contact);
    const float before = a->GetPosition().x;
    for (int i = 0; i < 5; ++i)
    {
        Step();
        ASSERT_EQ(ContactBetween(a, b), contact);
        EXPECT_FALSE(contact->IsEnabled()) << "step " << i;
    }
    EXPECT_NEAR(a->GetPosition().x, before, 1e-5f) << "no push while disabled";
    // Apart: the touch ends and the flag with it.
    a->SetLinearVelocity(b2Vec2(0, 0));
    // The centres are now 1.05 apart and the radii add up to 1, so the circles no longer touch.
    // Their enlarged bounds may still overlap, in which case the contact survives; the test
    // accepts either outcome.
    a->SetTransform(b2Vec2(1.55f, 0), 0);
    Step();
    if (b2Contact* still = ContactBetween(a, b))
    {
        EXPECT_FALSE(still->IsTouching());
        EXPECT_TRUE(still->IsEnabled());
        EXPECT_FALSE(tracker.IsKeptDisabled(still));
    }
    a->SetTransform(b2Vec2(0.7f, 0), 0);
    // Box2D updates a contact only while one of its bodies is awake and not static. The other body
    // is static, so this one has to be awake for the new touch to be seen.
    a->SetAwake(true);
    Step();
    b2Contact* again = ContactBetween(a, b);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->IsEnabled());
}

TEST_F(Box2DExtensionsTest, ATriggerEnteredDuringAStepReportsTheBeginInThatStep)
{
    options->SetGravity(Vector2(0, 0));
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    MakeB2Body(b2_staticBody, b2Vec2(0, 0), &circle, true);
    b2Body* mover = MakeB2Body(b2_dynamicBody, b2Vec2(-1.2f, 0), &circle);
    mover->SetLinearVelocity(b2Vec2(20.0f, 0)); // 0.4 per step: overlapping after one step
    ContactListener2D& listener = Physics2DWorld::Get()->GetListener();
    const uint32_t begins = listener.beginCount;
    // The mover goes from -1.2 to -0.8, within the two radii of 1. Box2D updates contacts before
    // it moves bodies, so by itself it would report this begin one step later.
    Step();
    EXPECT_EQ(listener.beginCount, begins + 1);
    // The library's own later report of the same begin is not repeated.
    Step();
    EXPECT_EQ(listener.beginCount, begins + 1);
    // Leaving is reported once as well.
    const uint32_t ends = listener.endCount;
    // Five steps take the mover from -0.4 to 1.6, out on the far side.
    Step(5);
    EXPECT_EQ(listener.endCount, ends + 1);
    // A record whose contact the world destroyed unseen is ended before the next step.
    mover->SetTransform(b2Vec2(0, 0), 0);
    Step();
    EXPECT_EQ(listener.beginCount, begins + 2);
    World()->DestroyBody(mover);
    // The mover is destroyed already, so it leaves the list before TearDown would destroy it a
    // second time.
    m_Bodies.erase(std::find(m_Bodies.begin(), m_Bodies.end(), mover));
    Step();
    EXPECT_EQ(listener.endCount, ends + 2);
}

TEST_F(Box2DExtensionsTest, AWorldManifoldFromTheRecordEqualsTheLibrarys)
{
    options->SetGravity(Vector2(0, 0));
    b2CircleShape circle;
    circle.m_radius = 0.4f;
    b2PolygonShape box;
    SetPolygonAsBox2D(box, 0.5f, 0.5f);
    b2Body* a = MakeB2Body(b2_dynamicBody, b2Vec2(0.3f, 0.8f), &circle);
    b2Body* b = MakeB2Body(b2_staticBody, b2Vec2(0, 0), &box);
    Step();
    b2Contact* contact = ContactBetween(a, b);
    ASSERT_TRUE(contact && contact->IsTouching());
    TrackedContact2D* record = Physics2DWorld::Get()->GetContactTracker().Find(contact);
    ASSERT_NE(record, nullptr);
    b2WorldManifold ours, theirs;
    // The results are compared exactly, without a tolerance, so the arithmetic has to match the
    // library's bit for bit. The comparison stops at the manifold's point count because entries
    // beyond it hold no result.
    ComputeWorldManifold2D(*contact, *record, ours);
    contact->GetWorldManifold(&theirs);
    EXPECT_EQ(ours.normal.x, theirs.normal.x);
    EXPECT_EQ(ours.normal.y, theirs.normal.y);
    for (int i = 0; i < contact->GetManifold()->pointCount; ++i)
    {
        EXPECT_EQ(ours.points[i].x, theirs.points[i].x);
        EXPECT_EQ(ours.separations[i], theirs.separations[i]);
    }
}

TEST_F(Box2DExtensionsTest, TheBoxQueryWithProxiesReportsEachChainEdgeByItsChild)
{
    b2ChainShape chain;
    const b2Vec2 points[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    chain.CreateChain(points, 4, b2Vec2(-1, 0), b2Vec2(4, 0));
    MakeB2Body(b2_staticBody, b2Vec2(0, 0), &chain);
    World()->Step(0.0f, 1, 1); // the proxies join the tree
    std::set<int32> children;
    // The library's own query callback gets just the fixture, which is the same for all three
    // edges; the proxy adds the child index. Returning true keeps the query going, while false
    // would end it early.
    auto callback = [&](b2FixtureProxy* proxy) {
        children.insert(proxy->childIndex);
        return true;
    };
    b2AABB box;
    box.lowerBound.Set(-0.5f, -0.5f);
    box.upperBound.Set(3.5f, 0.5f);
    QueryAABBWithProxies2D(*World(), box, callback);
    EXPECT_EQ(children, (std::set<int32>{0, 1, 2}));
}

TEST_F(Box2DExtensionsTest, WakingAStaticBodyLeavesItAsleepAndStill)
{
    b2Body* ground = Physics2DWorld::Get()->GetGroundBody();
    // A static body has to stay asleep even when it is woken explicitly, while the dynamic body
    // below follows both calls.
    WakeBody2D(*ground);
    EXPECT_FALSE(ground->IsAwake());
    EXPECT_EQ(ground->GetLinearVelocity().x, 0.0f);
    EXPECT_EQ(ground->GetAngularVelocity(), 0.0f);
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    b2Body* body = MakeB2Body(b2_dynamicBody, b2Vec2(0, 0), &circle);
    body->SetLinearVelocity(b2Vec2(1, 0));
    body->ApplyForceToCenter(b2Vec2(3, 0), true);
    // Putting the body to sleep also clears its velocity, so it does not go on moving at the old
    // speed when it is woken.
    SleepBody2D(*body);
    EXPECT_FALSE(body->IsAwake());
    EXPECT_EQ(body->GetLinearVelocity().x, 0.0f);
    WakeBody2D(*body);
    EXPECT_TRUE(body->IsAwake());
}

TEST_F(Box2DExtensionsTest, ATargetJointWithASecondAnchorPullsThatPointToTheTarget)
{
    options->SetGravity(Vector2(0, 0));
    b2PolygonShape box;
    SetPolygonAsBox2D(box, 1.0f, 0.2f);
    b2Body* body = MakeB2Body(b2_dynamicBody, b2Vec2(0, 0), &box);
    b2MouseJointDef def;
    def.bodyA = Physics2DWorld::Get()->GetGroundBody();
    def.bodyB = body;
    // The library's mouse joint takes this point both as the target and as the place where it
    // grips the body. The extra anchor separates the two: the joint holds the middle of the box's
    // right side and pulls it to (1, 2).
    def.target.Set(1.0f, 2.0f);
    def.maxForce = 1000.0f;
    // The stiffness for 5 Hz is worked out from the masses, so the body needs its fixture before
    // this call.
    b2LinearStiffness(def.stiffness, def.damping, 5.0f, 0.7f, def.bodyA, def.bodyB);
    b2MouseJoint* joint = CreateTargetJoint2D(*World(), def, b2Vec2(1.0f, 0.0f));
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->GetTarget().y, 2.0f);
    EXPECT_NEAR(joint->GetAnchorB().x, 1.0f, 1e-5f);
    // 300 steps are 6 s, long enough for the damped spring to settle. Without gravity it comes to
    // rest at the target instead of sagging below it.
    Step(300);
    const b2Vec2 anchor = body->GetWorldPoint(b2Vec2(1.0f, 0.0f));
    EXPECT_NEAR(anchor.x, 1.0f, 0.05f);
    EXPECT_NEAR(anchor.y, 2.0f, 0.05f);
    World()->DestroyJoint(joint);
}

} // namespace
