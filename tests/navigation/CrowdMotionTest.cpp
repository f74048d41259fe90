/*
 * Checks the steps that move crowd members: integrating velocities, pushing overlapping members
 * and obstacles apart, and crossing off-mesh links. The steps are called one at a time, with
 * neighbours, corners and states written straight into the member records, so no path search or
 * neighbour search is needed. Gathering the active members and obstacles comes before these steps.
 * The real displacement is measured over two calls: IntegrateMembers saves the start position in
 * actualVelocity, and ComputeActualVelocities later turns it into a speed.
 */
#include "CrowdTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

class CrowdMotionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.AddGrid(12));
        ASSERT_TRUE(crowd.Init(4));
        ASSERT_TRUE(crowd.SetNavMesh(&world.mesh, nullptr, 0.5f, 4096));
    }
    CrowdHandle Add(const Vector3& at, uint8_t priority = 50)
    {
        CrowdMemberParams p = TestMemberParams();
        p.priority = priority;
        p.updateFlags |= kUpdateAutoLinks;
        CrowdHandle h = -1;
        EXPECT_TRUE(crowd.AddMember(h, at, p));
        return h;
    }
    // Refreshes both active lists and describes the members as one job range. The count is that of
    // the moment, so call it after adding or removing members. Some tests call it just for the
    // gathering.
    CrowdJobRange All()
    {
        crowd.GatherActiveMembers();
        crowd.GatherActiveObstacles();
        return {&crowd.GetMember(0), &crowd.GetLinkTraversal(0), crowd.GetActiveMembers(),
                crowd.GetActiveMemberCount()};
    }
    void Neighbour(CrowdHandle a, int32_t id)
    {
        CrowdMember& m = crowd.GetMember(a);
        // Appends without checking for room, at distance 0. Ids from 0 up to the active member
        // count stand for members; obstacles follow, so an id equal to that count is the first
        // obstacle.
        m.neighbours[m.neighbourCount++] = {id, 0.0f};
    }
    // A walking member whose corridor crosses the link from (2.5, 2.5) to (8.5, 2.5),
    // the link start being its last corner.
    CrowdHandle HeadForLink(dtPolyRef link, const Vector3& at)
    {
        const CrowdHandle h = Add(at);
        CrowdMember& m = crowd.GetMember(h);
        // The corridor goes from the polygon under the member over the link to the landing
        // polygon. It is set directly, so the first polygon need not touch the link.
        const dtPolyRef path[3] = {world.PolyAt(at.x, at.z), link, world.PolyAt(8.5f, 2.5f)};
        m.corridor.SetCorridor(Vector3(9.5f, 0, 2.5f), crowd.GetMainQuery(), path, 3, false);
        m.state = kMemberWalking;
        m.cornerCount = 1;
        m.cornerPoints[0] = Vector3(2.5f, 0, 2.5f);
        m.cornerFlags[0] = kCornerLink;
        m.cornerPolygons[0] = link;
        return h;
    }
    dtPolyRef MakeLink()
    {
        dtOffMeshConnectionParams p = {};
        p.start[0] = 2.5f, p.start[2] = 2.5f;
        p.end[0] = 8.5f, p.end[2] = 2.5f;
        p.radius = 0.5f;
        p.costModifier = -1.0f;
        p.flags = 1;
        return world.mesh.addOffMeshConnection(p);
    }

    // Declared before the crowd so that the mesh outlives it on destruction.
    TestTileMesh world;
    CrowdSimulation crowd;
};

TEST_F(CrowdMotionTest, IntegrationMovesByTheOldVelocityAndTurnsWithinTheAcceleration)
{
    struct Case
    {
        const char* what;
        Vector3 velocity, desired, chosen;
        bool braking;
        Vector3 velocityAfter;
    };
    // maxAcceleration 8, dt 0.25: at most 2 of change.
    const Case cases[] = {
        {"small change taken whole", {1, 0, 0}, {}, {1, 0, 1.5f}, false, {1, 0, 1.5f}},
        {"large change turns gradually", {2, 0, 0}, {}, {-2, 0, 0}, false, {0, 0, 0}},
        {"braking below the speed slows at once", {2, 0, 0}, {0.1f, 0, 0}, {2, 0, 0}, true, {0.1f, 0, 0}},
        {"braking but speeding up is limited", {0, 0, 0}, {0, 0, 3}, {9, 9, 9}, true, {0, 0, 2}},
    };
    for (const Case& c : cases)
    {
        const CrowdHandle h = Add({5, 0, 5});
        CrowdMember& m = crowd.GetMember(h);
        m.velocity = c.velocity;
        m.desiredVelocity = c.desired;
        m.newVelocity = c.chosen;
        if (c.braking)
            m.flags |= kMemberBraking;
        const Vector3 start = m.position;
        IntegrateMembers(All(), 0.25f);
        // The step uses the velocity from before the update: at 2 along x the member moves 0.5,
        // whatever its new velocity is.
        ExpectNear(m.position, start + c.velocity * 0.25f);
        ExpectNear(m.velocity, c.velocityAfter);
        // Between integration and ComputeActualVelocities this field holds the position at the
        // start of the step, not a velocity.
        EXPECT_EQ(m.actualVelocity, start) << c.what;
        if (c.braking)
        {
            // Braking also writes the limited velocity back to the chosen and desired ones, so all
            // three agree afterwards.
            ExpectNear(m.newVelocity, c.velocityAfter);
            ExpectNear(m.desiredVelocity, c.velocityAfter);
        }
        CrowdHandle gone = h;
        crowd.RemoveMember(gone);
    }
}

TEST_F(CrowdMotionTest, CollisionsPushApartByPriorityAndSideways)
{
    // Same spot: sideways to the desired velocity, opposite by slot order.
    const CrowdHandle a = Add({5, 0, 5}), b = Add({5, 0, 5});
    // Called for the gathering alone; it must come after both members are added, so that the
    // collision step sees them.
    All();
    crowd.GetMember(a).desiredVelocity = Vector3(1, 0, 0);
    crowd.GetMember(b).desiredVelocity = Vector3(1, 0, 0);
    Neighbour(a, 1);
    Neighbour(b, 0);
    crowd.ResolveCollisions();
    const float z = crowd.GetMember(a).position.z, zb = crowd.GetMember(b).position.z;
    EXPECT_NEAR(z - 5.0f, -(zb - 5.0f), 1e-5f) << "opposite directions";
    EXPECT_GT(zb, z) << "the later slot goes to the left of its way";
    EXPECT_GT(zb - z, 0.0f);
    EXPECT_NEAR(crowd.GetMember(a).position.x, 5.0f, 1e-5f);

    // 0.6 apart, radii 0.5: pen 0.4. Equal priorities share, and each pass
    // computes every displacement before applying any.
    crowd.GetMember(a).position = Vector3(5.2f, 0, 5.5f);
    crowd.GetMember(b).position = Vector3(5.8f, 0, 5.5f);
    crowd.ResolveCollisions();
    // Equal shares move the two by the same amount in opposite directions, so the sum 5.2 + 5.8 =
    // 11 must not change.
    EXPECT_NEAR(crowd.GetMember(a).position.x + crowd.GetMember(b).position.x, 11.0f, 1e-4f);
    // This is the push of the first pass alone: half of the overlap 0.4, times the push factor.
    // Further passes can only push a further left, hence an upper bound.
    EXPECT_LT(crowd.GetMember(a).position.x, 5.2f - 0.4f * 0.5f * kCrowdPushFactor + 1e-4f);

    // b ranks higher: it takes none of the push, a takes all of it.
    crowd.GetMember(b).params.priority = 90;
    crowd.GetMember(a).position = Vector3(5.2f, 0, 5.5f);
    crowd.GetMember(b).position = Vector3(5.8f, 0, 5.5f);
    crowd.GetMember(b).neighbourCount = 1;
    crowd.ResolveCollisions();
    EXPECT_FLOAT_EQ(crowd.GetMember(b).position.x, 5.8f) << "share 0 for the lower-priority neighbour";
    EXPECT_LT(crowd.GetMember(a).position.x, 5.2f - 0.4f * kCrowdPushFactor + 1e-4f);
}

TEST_F(CrowdMotionTest, ObstaclesPushByTheirPenetrationDepth)
{
    // Both shapes reach 0.5 from their centre along x, so the same expected position serves for
    // the two kinds.
    for (int32_t kind : {kObstacleCapsule, kObstacleBox})
    {
        CrowdSimulation& c = crowd;
        const CrowdHandle a = Add({5.3f, 0, 5});
        CrowdHandle o = -1;
        ASSERT_TRUE(c.AddObstacle(o));
        if (kind == kObstacleCapsule)
            c.SetObstacleCapsule(o, Vector3(0.5f, 1, 0.5f), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1));
        else
            c.SetObstacleBox(o, Vector3(0.5f, 1, 0.5f), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1));
        c.SetObstaclePose(o, Vector3(5, 0.5f, 5), Vector3::Zero);
        All();
        // The id just past the members selects the obstacle added above.
        Neighbour(a, c.GetActiveMemberCount());
        c.ResolveCollisions();
        // Depth 0.7 at first, each pass pushing 0.4 of what is left.
        float x = 5.3f;
        // Repeats the expected push for each pass. The depth starts at 0.5 + 0.5 - 0.3 = 0.7; with
        // a push factor of 0.4, x goes from 5.3 to 5.58 and then to 5.748. The depth is held at 0
        // once the two no longer overlap.
        for (int pass = 0; pass < kCrowdCollisionPasses; ++pass)
            x += std::max(0.0f, 0.5f + 0.5f - (x - 5.0f)) * kCrowdPushFactor;
        EXPECT_NEAR(c.GetMember(a).position.x, x, 1e-4f) << kind;
        EXPECT_FLOAT_EQ(c.GetMember(a).position.z, 5.0f);
        CrowdHandle gone = a;
        c.RemoveMember(gone);
        c.RemoveObstacle(o);
    }
}

TEST_F(CrowdMotionTest, OneMemberAtATimeTraversesALink)
{
    const dtPolyRef link = MakeLink();
    ASSERT_NE(link, 0u);
    // Both a and b stand 1 unit from the link start while far is 6 away, so the first two compete
    // for the link and the third is out of reach.
    const CrowdHandle a = HeadForLink(link, {1.5f, 0, 2.5f});
    const CrowdHandle b = HeadForLink(link, {2.5f, 0, 1.5f});
    const CrowdHandle far = HeadForLink(link, {2.5f, 0, 8.5f});
    All();
    crowd.TriggerLinkTraversals(0.1f);
    CrowdMember& ma = crowd.GetMember(a);
    EXPECT_EQ(ma.state, kMemberOnLink);
    EXPECT_TRUE(crowd.IsLinkInUse(link));
    EXPECT_EQ(crowd.GetLinkTraversal(a).link, link);
    EXPECT_EQ(crowd.GetLinkTraversal(a).linkEnd, Vector3(8.5f, 0, 2.5f));
    EXPECT_FLOAT_EQ(crowd.GetLinkTraversal(a).linkLength, 6.0f);
    EXPECT_EQ(ma.corridor.FirstPolygon(), world.PolyAt(8.5f, 2.5f)) << "the path past the link";
    EXPECT_EQ(crowd.GetMember(b).state, kMemberWaitingAtLink) << "the link is taken";
    EXPECT_EQ(crowd.GetMember(far).state, kMemberWalking);

    // Twice MaxSpeed along entry → start → end, velocity MaxSpeed along the way.
    const float dt = 0.1f;
    crowd.AnimateLinkTraversals(dt);
    // The way to the link start is animated over this length, not over the real gap of 1. After
    // 0.4 travelled, the member has covered 0.4 / approach of that gap, which gives the expected
    // x.
    const float approach = std::min(0.5f * kCrowdLinkTriggerFactor, 6.0f * kCrowdLinkApproachFraction);
    EXPECT_FLOAT_EQ(crowd.GetLinkTraversal(a).travelled, 0.4f);
    ExpectNear(ma.position, Vector3(1.5f + 0.4f / approach, 0, 2.5f));
    ExpectNear(ma.velocity, Vector3(2, 0, 0));
    crowd.SetStopped(a, true);
    crowd.AnimateLinkTraversals(dt);
    EXPECT_FLOAT_EQ(crowd.GetLinkTraversal(a).travelled, 0.4f) << "stopped pauses";
    crowd.SetStopped(a, false);

    // ActualVelocity is the animated displacement per second.
    CrowdJobRange range = All();
    // The order matters: integration stores the start position, the animation moves the member,
    // and the last call divides the difference by dt. The expected value holds while the 0.8
    // travelled by then is still within the approach.
    IntegrateMembers(range, dt);
    crowd.AnimateLinkTraversals(dt);
    ComputeActualVelocities(range, dt);
    ExpectNear(ma.actualVelocity, Vector3(0.4f / approach / dt, 0, 0), 1e-3f);

    crowd.TriggerLinkTraversals(dt);
    EXPECT_EQ(crowd.GetMember(b).state, kMemberWaitingAtLink) << "still waiting";
    // The limit of 40 steps, 16 units of travel, keeps a member that never arrives from hanging
    // the test. The tolerance of 0.41 below allows for one step of 0.4.
    for (int k = 0; k < 40 && ma.state == kMemberOnLink; ++k)
        crowd.AnimateLinkTraversals(dt);
    EXPECT_EQ(ma.state, kMemberWalking);
    EXPECT_FALSE(crowd.IsLinkInUse(link));
    EXPECT_NEAR(ma.position.x, 8.5f, 0.41f);
    crowd.TriggerLinkTraversals(dt);
    EXPECT_EQ(crowd.GetMember(b).state, kMemberOnLink) << "the second goes once the first is off";

    // Without automatic traversal the member stays on the link until completed.
    crowd.GetMember(b).params.updateFlags &= uint8_t(~kUpdateAutoLinks);
    // As many steps as the limit above, more than enough to cover the link, so staying on it is
    // due to the cleared flag.
    for (int k = 0; k < 40; ++k)
        crowd.AnimateLinkTraversals(dt);
    EXPECT_EQ(crowd.GetMember(b).state, kMemberOnLink);
    crowd.CompleteLinkTraversal(b, true);
    EXPECT_EQ(crowd.GetMember(b).position, Vector3(8.5f, 0, 2.5f));
    EXPECT_FALSE(crowd.IsLinkInUse(link));

    // A member no longer heading for a link start walks again.
    crowd.GetMember(far).state = kMemberWaitingAtLink;
    // Without the link flag on its corner, far has no reason to wait, and the trigger step must
    // return it to walking rather than leave it stuck.
    crowd.GetMember(far).cornerFlags[0] = 0;
    crowd.TriggerLinkTraversals(dt);
    EXPECT_EQ(crowd.GetMember(far).state, kMemberWalking);
}

} // namespace
