/*
 * Runs the crowd's neighbour and boundary step by itself on a small grid mesh and checks what it
 * writes into the member slots. A test adds members, changes speeds, positions or corridors
 * directly in their slots, calls Step and then reads the neighbour lists, wall segments or grid
 * cells. A change shows only after another Step, because the slots hold the results of the last
 * run until then. The expected numbers rest on a time horizon of 2.5 seconds, which turns a speed
 * into a reach.
 */
#include "CrowdTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

class CrowdNeighboursTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.AddGrid(12));
        ASSERT_TRUE(crowd.Init(4));
        ASSERT_TRUE(crowd.SetNavMesh(&world.mesh, nullptr, 0.5f, 4096));
    }
    // Sampling is switched on because the neighbour step leaves a member without it with an empty
    // list. A failed add is reported with EXPECT, since googletest's ASSERT macros need a function
    // that returns void.
    CrowdHandle Add(const Vector3& at, uint8_t priority = 50, float radius = 0.5f)
    {
        CrowdMemberParams p = TestMemberParams(radius);
        p.priority = priority;
        p.updateFlags |= kUpdateVelocitySampling;
        CrowdHandle h = -1;
        EXPECT_TRUE(crowd.AddMember(h, at, p));
        return h;
    }
    // The grid and the neighbour step over every active member, as the update runs them.
    void Step()
    {
        crowd.GatherActiveMembers();
        crowd.GatherActiveObstacles();
        crowd.RebuildProximityGrid();
        // Filled after the gathering and the grid rebuild, so that pointers and counts describe
        // this step. The member and filter pointers are array bases, which the handles in the
        // active list index.
        CrowdJobContext context = {};
        context.grid = crowd.GetGrid();
        context.members = &crowd.GetMember(0);
        context.filters = &crowd.GetFilter(0);
        context.obstacles = crowd.GetObstacleCapacity() ? &crowd.GetObstacle(0) : nullptr;
        context.activeMembers = crowd.GetActiveMembers();
        context.activeMemberCount = crowd.GetActiveMemberCount();
        context.activeObstacles = crowd.GetActiveObstacles();
        context.activeObstacleCount = crowd.GetActiveObstacleCount();
        context.timeHorizon = crowd.GetTimeHorizon();
        const CrowdJobRange range = {&crowd.GetMember(0), &crowd.GetLinkTraversal(0), crowd.GetActiveMembers(),
                                     crowd.GetActiveMemberCount()};
        UpdateNeighboursAndBoundaries(range, context, const_cast<dtNavMeshQuery*>(crowd.GetPoolQuery(0)));
    }
    std::vector<int32_t> NeighboursOf(CrowdHandle h)
    {
        const CrowdMember& m = crowd.GetMember(h);
        std::vector<int32_t> out;
        for (int32_t k = 0; k < m.neighbourCount; ++k)
            out.push_back(m.neighbours[k].index);
        return out;
    }

    // Declared before the crowd and so destroyed after it; the crowd is handed a pointer to this
    // mesh.
    TestTileMesh world;
    CrowdSimulation crowd;
};

TEST_F(CrowdNeighboursTest, GridCellsAreTheMeanSweptSizeAndAtLeastOne)
{
    Step();
    EXPECT_EQ(crowd.GetGrid()->GetCellSizeX(), 1.0f) << "nothing in the grid";
    EXPECT_EQ(crowd.GetGrid()->GetCellSizeZ(), 1.0f);

    // A standing member of radius 0.2 is 0.4 wide, so the lower bound of 1 decides the cell size.
    const CrowdHandle a = Add({3, 0, 3}, 50, 0.2f);
    Step();
    EXPECT_EQ(crowd.GetGrid()->GetCellSizeX(), 1.0f) << "a slow small crowd";

    crowd.GetMember(a).params.radius = 1.0f;
    crowd.GetMember(a).velocity = Vector3(1, 0, -0.4f);
    const CrowdHandle b = Add({6, 0, 6}, 50, 1.0f);
    CrowdHandle o = -1;
    ASSERT_TRUE(crowd.AddObstacle(o));
    crowd.SetObstacleBox(o, Vector3(1.5f, 1, 0.5f), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1));
    // At rest the box spans z 8.5 to 9.5. Speed 2 over 2.5 seconds stretches it by 5 to 14.5, and
    // only that stretch lets the query from z 13 to 14 find it.
    crowd.SetObstaclePose(o, Vector3(9, 0, 9), Vector3(0, 0, 2));
    Step();
    // x: (2.5 + 2 + 2 + 3) / 3; z: (1 + 2 + 2 + 5 + 1) / 3.
    EXPECT_FLOAT_EQ(crowd.GetGrid()->GetCellSizeX(), 9.5f / 3.0f);
    EXPECT_FLOAT_EQ(crowd.GetGrid()->GetCellSizeZ(), 11.0f / 3.0f);
    uint16_t ids[8];
    const int32_t n = crowd.GetGrid()->QueryItems(8.5f, 13.0f, 9.5f, 14.0f, ids, 8);
    ASSERT_EQ(n, 1) << "the obstacle's swept box reaches z 14.5";
    EXPECT_EQ(ids[0], 2) << "obstacles follow the members' ids";
    (void)b;

    ProximityGrid big;
    ASSERT_TRUE(big.Init(100000));
    EXPECT_EQ(big.GetMaxItems(), 65535);
    big.Clear(1, 1);
    // With cells of size 1, x from 0.5 to 2.5 touches three cells and z touches one. That makes
    // three entries for id 7, which the query has to merge into one.
    EXPECT_TRUE(big.AddItem(7, 0.5f, 0.5f, 2.5f, 0.5f));
    EXPECT_EQ(big.GetItemCount(), 3) << "one entry per cell";
    EXPECT_EQ(big.QueryItems(-10, -10, 10, 10, ids, 8), 1) << "distinct ids";
}

TEST_F(CrowdNeighboursTest, NeighbourRules)
{
    const CrowdHandle a = Add({5, 0, 5}, 50);
    struct Case
    {
        const char* what;
        Vector3 at;
        uint8_t priority;
        bool listed;
    };
    const Case cases[] = {
        {"in front", {6.5f, 0, 5}, 50, true},
        {"lower priority (a larger number is kept)", {5, 0, 6.5f}, 40, false},
        {"higher number", {5, 0, 3.5f}, 60, true},
        {"far behind", {2.5f, 0, 5}, 50, false},
        {"behind within both radii", {4.2f, 0, 5}, 50, true},
        {"above the member's height", {6, 2.5f, 5}, 50, false},
    };
    // Heading along +x decides what is behind. The member at x 2.5 is 2.5 back and left out; the
    // one at x 4.2 is 0.8 back, less than the two radii of 0.5 together, and stays.
    crowd.GetMember(a).desiredVelocity = Vector3(2, 0, 0);
    for (const Case& c : cases)
    {
        // Added on the ground and moved afterwards, so that AddMember is not given the raised
        // point. Removing b at the end of the turn leaves a with one candidate at a time.
        CrowdHandle b = Add(Vector3(c.at.x, 0, c.at.z), c.priority);
        crowd.GetMember(b).position = c.at;
        Step();
        const std::vector<int32_t> listed = NeighboursOf(a);
        EXPECT_EQ(listed.size(), c.listed ? 1u : 0u) << c.what;
        crowd.RemoveMember(b);
    }

    // Beyond the time horizon: gap / (their speed + our speed) > T.
    crowd.GetMember(a).params.maxSpeed = 0.5f;
    CrowdHandle far = Add({8, 0, 5}, 50);
    Step();
    EXPECT_TRUE(NeighboursOf(a).empty()) << "r = 0.5 × 2.5 + 0.5 reaches no further";
    crowd.GetMember(a).params.maxSpeed = 2.0f;
    Step();
    ASSERT_EQ(NeighboursOf(a).size(), 1u);
    // Centres 3 apart minus two radii of 0.5 leave a gap of 2, closed at speed 2: one second,
    // within the horizon.
    EXPECT_NEAR(crowd.GetMember(a).neighbours[0].time, 2.0f / 2.0f, 1e-5f);
    crowd.RemoveMember(far);

    // The lower-priority member lists the higher one; not the other way round.
    const CrowdHandle low = Add({6, 0, 5}, 20);
    Step();
    EXPECT_TRUE(NeighboursOf(a).empty());
    EXPECT_EQ(NeighboursOf(low).size(), 1u);
    // The flag governs a's own list; low still sees a and keeps it as a neighbour.
    crowd.GetMember(a).params.updateFlags &= uint8_t(~kUpdateVelocitySampling);
    Step();
    EXPECT_TRUE(NeighboursOf(a).empty()) << "no sampling, no neighbours";
    EXPECT_EQ(NeighboursOf(low).size(), 1u);
}

TEST_F(CrowdNeighboursTest, TheEightNearestAreKeptInOrder)
{
    const CrowdHandle a = Add({6, 0, 6});
    std::vector<float> distances;
    for (int k = 0; k < 10; ++k)
    {
        // k = 0 is the farthest at 2.8 and k = 9 the nearest at 1.0. As a holds handle 0, these
        // become handles 1 to 10. The angles end at 5.4 radians, short of a full turn, so no two
        // members share a direction.
        const float angle = float(k) * 0.6f;
        const float d = 1.0f + 0.2f * float(9 - k);
        Add({6 + d * std::cos(angle), 0, 6 + d * std::sin(angle)});
    }
    Step();
    const CrowdMember& m = crowd.GetMember(a);
    ASSERT_EQ(m.neighbourCount, 8);
    for (int32_t k = 1; k < 8; ++k)
        EXPECT_LE(m.neighbours[k - 1].time, m.neighbours[k].time);
    std::vector<int32_t> listed = NeighboursOf(a);
    // The two farthest (added first) are dropped.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), 1), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), 2), 0);
    EXPECT_EQ(listed[0], 10);
}

TEST_F(CrowdNeighboursTest, WallBoundaries)
{
    const CrowdHandle a = Add({0.5f, 0, 5.5f});
    CrowdMember& m = crowd.GetMember(a);
    Step();
    EXPECT_EQ(m.boundary.segmentCount, 0) << "a single-polygon path";

    const dtPolyRef path[3] = {world.PolyAt(0.5f, 5.5f), world.PolyAt(0.5f, 6.5f), world.PolyAt(0.5f, 7.5f)};
    m.corridor.SetCorridor(Vector3(0.5f, 0, 7.5f), crowd.GetMainQuery(), path, 3, false);
    m.velocity = Vector3(0, 0, 1);
    Step();
    // Range 1 × 2.5 + 0.5 = 3 reaches the border from z 2 to z 9: seven unit edges.
    ASSERT_EQ(m.boundary.segmentCount, 7);
    EXPECT_EQ(m.boundary.center, m.position);
    // The stored distance is squared: the member stands 0.5 from the border, which gives 0.25.
    EXPECT_NEAR(m.boundary.segments[0].distance, 0.25f, 1e-5f) << "the border at x = 0";
    for (int k = 1; k < m.boundary.segmentCount; ++k)
        EXPECT_LE(m.boundary.segments[k - 1].distance, m.boundary.segments[k].distance);
    for (int k = 0; k < m.boundary.segmentCount; ++k)
        EXPECT_FLOAT_EQ(m.boundary.segments[k].start.x, 0.0f) << "only the border is a wall";

    // Refreshed after moving a quarter of the range, 0.75.
    const Vector3 first = m.boundary.center;
    m.position = first + Vector3(0, 0, 0.7f);
    Step();
    EXPECT_EQ(m.boundary.center, first);
    m.position = first + Vector3(0, 0, 0.8f);
    Step();
    EXPECT_EQ(m.boundary.center, m.position);

    // The corner ahead ends the path: reset.
    m.cornerCount = 1;
    m.cornerFlags[0] = kCornerEnd;
    Step();
    EXPECT_EQ(m.boundary.segmentCount, 0);

    // The first eight distances sort to 1 3 4 4 5 7 8 9. Adding 2 pushes out 9, and 10 finds no
    // room. Equal distances are both kept.
    WallBoundary b;
    b.Reset();
    for (float d : {5.0f, 3.0f, 9.0f, 1.0f, 4.0f, 4.0f, 8.0f, 7.0f, 2.0f, 10.0f})
        b.AddSegment(d, Vector3(d, 0, 0), Vector3::Zero);
    ASSERT_EQ(b.segmentCount, 8);
    const float expected[8] = {1, 2, 3, 4, 4, 5, 7, 8};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(b.segments[k].distance, expected[k]) << k;
}

} // namespace
