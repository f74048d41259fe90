/*
 * Checks how crowd members get their paths and keep them usable, from the search queue and the
 * pass that feeds it to the repair, replanning, shortening and walking of corridors. The grid has
 * unit cells, so expected polygons and lengths can be read off cell coordinates. A test usually
 * writes the wanted state straight into a member's slot or corridor, runs one stage on a list
 * holding that member and reads the same slot back. The fixture's helpers share one world and one
 * crowd, and Build has to run before a member can be added to them.
 */
#include "CrowdTestSupport.h"
#include "navigation/NavigationHeightQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

constexpr uint8_t kBlockedArea = 1;
// Bit n of a mask lets area n pass, so clearing bit 1 gives 0xfffffffd.
constexpr uint32_t kNotBlocked = ~(1u << kBlockedArea);

// A square grid of unit cells whose blocked cells have area 1, which the
// members' filters leave out.
class CrowdPathsTest : public ::testing::Test
{
protected:
    // Without a predicate the whole grid is open. The predicate is tested before it is called,
    // because calling an empty std::function throws.
    void Build(int cells, const std::function<bool(int, int)>& blocked = nullptr)
    {
        ASSERT_TRUE(world.AddGrid(cells, 1.0f, [&](int i, int j) {
            return uint8_t(blocked && blocked(i, j) ? kBlockedArea : 0);
        }));
        ASSERT_TRUE(crowd.Init(4));
        ASSERT_TRUE(crowd.SetNavMesh(&world.mesh, nullptr, 0.5f, 4096));
    }
    // The half cell offset aims at the middle of the cell, away from the edges that two polygons
    // share.
    dtPolyRef Cell(int i, int j) const { return world.PolyAt(float(i) + 0.5f, float(j) + 0.5f); }
    static Vector3 Centre(int i, int j) { return {float(i) + 0.5f, 0.0f, float(j) + 0.5f}; }
    // The member is added with all area bits set and gets its real mask afterwards, so that it can
    // be placed on a blocked cell. The mask is kept in the params and in the filter slot, and both
    // are changed so that they agree; Repair passes the filter slots on through its context.
    CrowdHandle Member(int i, int j, uint32_t mask = kNotBlocked)
    {
        CrowdMemberParams params = TestMemberParams();
        params.areaMask = 0xffffffffu;
        const CrowdHandle h = AddTestMember(crowd, Centre(i, j), params);
        crowd.GetMember(h).params.areaMask = mask;
        crowd.GetFilter(h).areaMask = mask;
        return h;
    }
    // A walking member whose corridor runs along row 0 from cell 0 to cell count - 1.
    CrowdHandle RowWalker(int count, uint32_t mask = kNotBlocked)
    {
        // No search runs here: corridor, state and destination are written directly, and no
        // request is left pending. The cells are taken as given, blocked or not, so a test can
        // start with a corridor that needs repair.
        const CrowdHandle h = Member(0, 0, mask);
        CrowdMember& m = crowd.GetMember(h);
        std::vector<dtPolyRef> path;
        for (int i = 0; i < count; ++i)
            path.push_back(Cell(i, 0));
        m.corridor.SetCorridor(Centre(count - 1, 0), crowd.GetMainQuery(), path.data(), count, false);
        m.state = kMemberWalking;
        m.flags |= kMemberHasDestination;
        m.destination = Centre(count - 1, 0);
        return h;
    }
    // Returns a copy, so that the path from before a stage can be compared with the one after it.
    std::vector<dtPolyRef> PathOf(CrowdHandle h)
    {
        const PathCorridor& c = crowd.GetMember(h).corridor;
        return std::vector<dtPolyRef>(c.path, c.path + c.count);
    }
    // Runs the repair for h alone, through an active list of one entry. The other pointers are
    // bases of the slot arrays, which the handle indexes, so they start at slot 0 and not at h.
    void Repair(CrowdHandle h)
    {
        const int32_t active[1] = {h};
        CrowdJobContext context = {};
        context.members = &crowd.GetMember(0);
        context.filters = &crowd.GetFilter(0);
        const CrowdJobRange range = {&crowd.GetMember(0), &crowd.GetLinkTraversal(0), active, 1};
        dtNavMeshQuery* query = const_cast<dtNavMeshQuery*>(crowd.GetPoolQuery(0));
        const float* e = crowd.GetPlacementExtents();
        RepairCorridors(range, context, Vector3(e[0], e[1], e[2]), query);
    }

    TestTileMesh world;
    CrowdSimulation crowd;
};

// ---- the request queue ----------------------------------------------------------------------------------

TEST_F(CrowdPathsTest, TheRequestQueueHasOneSlotAndFreesUncollectedResults)
{
    Build(12);
    PathRequestQueue queue;
    ASSERT_TRUE(queue.Init(32, 4096, &world.mesh));
    const dtQueryFilter filter;
    const uint32_t first = queue.Request(Cell(0, 0), Cell(11, 11), Centre(0, 0), Centre(11, 11), filter);
    EXPECT_EQ(first, 1u);
    // The refused request returns 0 and uses up no handle: the next one accepted below is 2.
    EXPECT_EQ(queue.Request(Cell(1, 1), Cell(2, 2), Centre(1, 1), Centre(2, 2), filter), 0u) << "busy";
    EXPECT_TRUE(dtStatusInProgress(queue.GetStatus(first)));
    // A handle that was not given out reports failure, not progress.
    EXPECT_TRUE(dtStatusFailed(queue.GetStatus(first + 1)));
    int32_t used = 0;
    // Five iterations are too few to cross the grid, so the whole budget is used and the search
    // stays open for the next update.
    queue.Update(5, &used);
    EXPECT_EQ(used, 5);
    queue.Update(100000, &used);
    ASSERT_TRUE(dtStatusSucceed(queue.GetStatus(first)));
    EXPECT_GE(queue.GetResultCount(first), 12);
    // There is no search left to run; these updates age the result. If it were not freed in the
    // end, an uncollected result would hold the one slot and block later requests.
    queue.Update(100, &used);
    queue.Update(100, &used);
    EXPECT_TRUE(dtStatusSucceed(queue.GetStatus(first))) << "kept for two further updates";
    queue.Update(100, &used);
    EXPECT_TRUE(dtStatusFailed(queue.GetStatus(first))) << "then freed";

    const uint32_t second = queue.Request(Cell(0, 0), Cell(5, 0), Centre(0, 0), Centre(5, 0), filter);
    EXPECT_EQ(second, 2u);
    queue.Update(100000, &used);
    dtPolyRef buffer[32];
    int32_t count = 0;
    uint32_t stamp = 0;
    Vector3 end;
    // Row 0 from cell 0 to cell 5 takes at least six polygons. The limit of 3 keeps the front of
    // the path, beginning with the start polygon.
    ASSERT_TRUE(dtStatusSucceed(queue.GetResult(second, buffer, &count, &stamp, &end, 3)));
    EXPECT_EQ(count, 3) << "cut to the buffer";
    EXPECT_EQ(buffer[0], Cell(0, 0));
    EXPECT_EQ(stamp, world.mesh.getRevision());
    EXPECT_NE(stamp, 0u);
    EXPECT_FALSE(queue.IsBusy()) << "collecting frees the slot";

    // Stale only while the search runs.
    const uint32_t third = queue.Request(Cell(0, 0), Cell(5, 0), Centre(0, 0), Centre(5, 0), filter);
    // The mark arrives while the search is open, so the result carries stamp 0 instead of the mesh
    // revision. The same call after the search has finished changes nothing, as the fourth request
    // shows.
    queue.MarkResultStale(third);
    queue.Update(100000, &used);
    ASSERT_TRUE(dtStatusSucceed(queue.GetResult(third, buffer, &count, &stamp, &end, 32)));
    EXPECT_EQ(stamp, 0u);
    const uint32_t fourth = queue.Request(Cell(0, 0), Cell(5, 0), Centre(0, 0), Centre(5, 0), filter);
    queue.Update(100000, &used);
    queue.MarkResultStale(fourth);
    ASSERT_TRUE(dtStatusSucceed(queue.GetResult(fourth, buffer, &count, &stamp, &end, 32)));
    EXPECT_NE(stamp, 0u) << "a finished search is not marked";

    // Out of nodes: a result, stamp 0.
    PathRequestQueue small;
    // Eight nodes cannot hold a way across 12 columns. The status still counts as a success and
    // carries detail bits beside it, so a caller has to look at those bits or at the stamp to
    // notice that the path stops short.
    ASSERT_TRUE(small.Init(32, 8, &world.mesh));
    const uint32_t h = small.Request(Cell(0, 0), Cell(11, 11), Centre(0, 0), Centre(11, 11), filter);
    small.Update(100000, &used);
    ASSERT_TRUE(dtStatusSucceed(small.GetStatus(h)));
    const dtStatus status = small.GetResult(h, buffer, &count, &stamp, &end, 32);
    EXPECT_TRUE(dtStatusDetail(status, DT_OUT_OF_NODES));
    EXPECT_TRUE(dtStatusDetail(status, DT_PARTIAL_RESULT));
    EXPECT_GT(count, 0);
    EXPECT_EQ(stamp, 0u);
}

// ---- ProcessPathRequests -----------------------------------------------------------------------------------

TEST_F(CrowdPathsTest, ABudgetOfZeroIssuesTheFirstRequestAndAnUnfinishedSearchStopsThePass)
{
    Build(12);
    const CrowdHandle a = Member(0, 0), b = Member(1, 0);
    // Set away from the member first, so that the check below proves that the target was moved
    // back to the position.
    crowd.GetMember(a).corridor.target = Centre(5, 5);
    ASSERT_TRUE(crowd.RequestMoveTarget(a, Centre(11, 11)));
    ASSERT_TRUE(crowd.RequestMoveTarget(b, Centre(11, 10)));
    EXPECT_EQ(crowd.GetWaitingCount(), 2);
    // Even with a budget of 0 the search for a is issued, but no iteration finishes it. It holds
    // the queue's one slot, so b cannot start. The waiting count stays at 2 because a searching
    // member is still counted.
    crowd.SetPathIterationsPerUpdate(0);
    crowd.ProcessPathRequests();
    const CrowdMember& ma = crowd.GetMember(a);
    EXPECT_EQ(ma.request, kRequestSearching);
    EXPECT_EQ(ma.corridor.count, 1) << "waits on its start polygon";
    EXPECT_EQ(ma.corridor.path[0], Cell(0, 0));
    EXPECT_EQ(ma.corridor.target, ma.corridor.position) << "and stands still";
    EXPECT_EQ(crowd.GetMember(b).request, kRequestWaiting) << "the pass stopped";
    EXPECT_EQ(crowd.GetWaitingCount(), 2);

    // What is left of the budget after a's search goes to b in the same pass.
    crowd.SetPathIterationsPerUpdate(100000);
    crowd.ProcessPathRequests();
    EXPECT_EQ(crowd.GetWaitingCount(), 0) << "both finished in one pass";
    EXPECT_EQ(crowd.GetMember(a).corridor.LastPolygon(), Cell(11, 11));
    EXPECT_EQ(crowd.GetMember(b).corridor.LastPolygon(), Cell(11, 10));
    EXPECT_FALSE(crowd.GetMember(a).flags & kMemberRequestPending);
    EXPECT_EQ(crowd.GetActiveRequest(), 0u);
}

TEST_F(CrowdPathsTest, AResultIsJoinedBehindTheWalkedPartOrDroppedWhenItNoLongerFits)
{
    Build(40);
    // The cut first, while the buffer still has its first 32 entries.
    for (int variant : {2, 0, 1})
    {
        CrowdSimulation& c = crowd;
        // Variant 0 joins the whole result, 1 drops it and 2 cuts it. Variant 0 has to hold 3
        // walked polygons and at least 38 more for columns 2 to 39, so the buffer must grow past
        // 32 entries. After that the 8 + 30 polygons of variant 2 would fit and nothing would be
        // cut.
        const CrowdHandle h = Member(variant * 4 + 2, 10);
        ASSERT_TRUE(c.RequestMoveTarget(h, Centre(39, 10)));
        // A budget of 0 issues the search and leaves it open, which gives the test room to change
        // the corridor in the meantime.
        c.SetPathIterationsPerUpdate(0);
        c.ProcessPathRequests();
        CrowdMember& m = c.GetMember(h);
        ASSERT_EQ(m.request, kRequestSearching);
        const dtPolyRef start = m.corridor.path[0];
        // Meanwhile the member walked: its corridor is the walked polygons, then the start.
        const int walked = variant == 2 ? 8 : 3;
        std::vector<dtPolyRef> corridor;
        for (int k = walked; k > 0; --k)
            corridor.push_back(Cell(variant * 4 + 2, 10 - k));
        // The result begins at the start polygon, so it can be joined only to a corridor that ends
        // there. Variant 1 ends at cell (0, 0) instead and offers no polygon to join at.
        corridor.push_back(variant == 1 ? Cell(0, 0) : start);
        m.corridor.SetCorridor(m.corridor.position, c.GetMainQuery(), corridor.data(), int32_t(corridor.size()),
                               false);
        c.SetPathIterationsPerUpdate(100000);
        c.ProcessPathRequests();
        const std::vector<dtPolyRef> path = PathOf(h);
        if (variant == 1)
        {
            EXPECT_EQ(path, corridor) << "dropped: the member keeps walking its corridor";
            EXPECT_EQ(m.request, kRequestNone);
            continue;
        }
        ASSERT_GT(path.size(), corridor.size());
        for (size_t k = 0; k + 1 < corridor.size(); ++k)
            EXPECT_EQ(path[k], corridor[k]) << variant << " " << k;
        // The shared polygon, last of the old corridor and first of the result, sits right behind
        // the walked ones: at index 3 in variant 0 and at index 8 in variant 2.
        EXPECT_EQ(path[corridor.size() - 1], start);
        if (variant == 0)
            EXPECT_EQ(path.back(), Cell(39, 10));
        else
        {
            // 29 result polygons fill the 32-entry buffer behind 8 walked ones: cut.
            EXPECT_EQ(path.size(), size_t(c.GetPathBufferCapacity()));
            EXPECT_NE(path.back(), Cell(39, 10));
        }
        EXPECT_TRUE(m.corridor.IsValid());
        EXPECT_EQ(m.corridor.stamp, world.mesh.getRevision());
    }
}

TEST_F(CrowdPathsTest, ADestinationWithoutAPolygonEndsTheRequest)
{
    Build(12);
    const CrowdHandle h = Member(0, 0);
    ASSERT_TRUE(crowd.RequestMoveTarget(h, Centre(5, 5)));
    // Changed after the request was accepted, because RequestMoveTarget refuses a point off the
    // mesh. The polygon lookup then fails during the pass, which has to end the request, or the
    // waiting count would stay at 1.
    crowd.GetMember(h).destination = Vector3(100, 0, 100);
    crowd.ProcessPathRequests();
    const CrowdMember& m = crowd.GetMember(h);
    EXPECT_EQ(m.requestPolygon, 0u);
    EXPECT_EQ(m.request, kRequestNone);
    EXPECT_FALSE(m.flags & kMemberRequestPending);
    EXPECT_EQ(crowd.GetWaitingCount(), 0);
    // A refused call returns false and leaves the destination flag of the earlier request
    // standing.
    EXPECT_FALSE(crowd.RequestMoveTarget(h, Vector3(100, 0, 100)));
    EXPECT_TRUE(m.flags & kMemberHasDestination);
}

// ---- RepairCorridors --------------------------------------------------------------------------------------

TEST_F(CrowdPathsTest, ABlockedFirstPolygonMovesTheMemberToTheNearestPassableOne)
{
    Build(12, [](int i, int j) { return i == 5 && j == 5; });
    const CrowdHandle h = Member(5, 5);
    ASSERT_EQ(crowd.GetMember(h).corridor.path[0], Cell(5, 5));
    // From x 5.9 the edge of cell 6 is 0.1 away, while the edges towards the other sides are at
    // least 0.5 away. The member is therefore moved to x 6.0, just onto cell 6.
    crowd.GetMember(h).position = Vector3(5.9f, 0, 5.5f);
    Repair(h);
    const CrowdMember& m = crowd.GetMember(h);
    EXPECT_EQ(m.corridor.count, 1);
    EXPECT_EQ(m.corridor.path[0], Cell(6, 5));
    EXPECT_FLOAT_EQ(m.position.x, 6.0f);
    EXPECT_EQ(m.corridor.position, m.position);
    EXPECT_FALSE(m.flags & kMemberReplanWanted);
}

TEST_F(CrowdPathsTest, RepairsWithinTheFirstEightPolygonsOnly)
{
    struct Case
    {
        const char* name;
        int pathLength;
        int blockFrom, blockTo;   // cells of row 0 that are blocked
        bool changed, replan;
    };
    // The repair looks at indices 0 to 7. A block at 9 lies outside, and one at 4 can be passed
    // through the next row. With 2 to 22 blocked there is no open polygon within reach to rejoin,
    // and as the path goes on behind the block it is left as it was. A path that itself ends in
    // the blocked cell loses that cell and needs a new plan.
    const Case cases[] = {
        {"beyond the eighth polygon", 12, 9, 9, false, false},
        {"a hole with a way round", 12, 4, 4, true, false},
        {"from index 2 with 21 blocked while the path goes on", 30, 2, 22, false, false},
        {"the last polygon blocked, short path", 4, 3, 3, true, true},
    };
    for (const Case& c : cases)
    {
        TestTileMesh localWorld;
        ASSERT_TRUE(localWorld.AddGrid(40, 1.0f, [&](int i, int j) {
            return uint8_t(j == 0 && i >= c.blockFrom && i <= c.blockTo ? kBlockedArea : 0);
        }));
        world.blobs.clear();
        // The fixture's crowd is replaced in its own storage, so that each case starts without
        // members, and the helpers and the fixture's destructor keep working on the same object.
        crowd.~CrowdSimulation();
        new (&crowd) CrowdSimulation();
        ASSERT_TRUE(crowd.Init(4));
        ASSERT_TRUE(crowd.SetNavMesh(&localWorld.mesh, nullptr, 0.5f, 4096));
        auto cell = [&](int i, int j) { return localWorld.PolyAt(float(i) + 0.5f, float(j) + 0.5f); };
        const CrowdHandle h = AddTestMember(crowd, Centre(0, 0), TestMemberParams());
        crowd.GetFilter(h).areaMask = kNotBlocked;
        CrowdMember& m = crowd.GetMember(h);
        std::vector<dtPolyRef> path;
        for (int i = 0; i < c.pathLength; ++i)
            path.push_back(cell(i, 0));
        m.corridor.SetCorridor(Centre(c.pathLength - 1, 0), crowd.GetMainQuery(), path.data(), c.pathLength, false);
        m.state = kMemberWalking;
        Repair(h);
        EXPECT_EQ(PathOf(h) != path, c.changed) << c.name;
        EXPECT_EQ((m.flags & kMemberReplanWanted) != 0, c.replan) << c.name;
        EXPECT_EQ(m.state, kMemberWalking) << c.name;
        if (c.changed)
        {
            for (dtPolyRef ref : PathOf(h))
                for (int i = c.blockFrom; i <= c.blockTo; ++i)
                    EXPECT_NE(ref, cell(i, 0)) << c.name;
            EXPECT_EQ(PathOf(h).front(), cell(0, 0));
        }
        // localWorld ends with this turn, so the crowd that points to its mesh has to go first.
        // The new one leaves a live object for the next turn or for the fixture's destructor.
        crowd.~CrowdSimulation();
        new (&crowd) CrowdSimulation();
    }
}

TEST_F(CrowdPathsTest, AnUnrepairableCorridorMakesTheMemberIdleAndAskAgain)
{
    Build(12);
    // A mask of 0 lets no area pass, so neither the first polygon nor a replacement near it can be
    // accepted.
    const CrowdHandle h = RowWalker(5, 0);
    CrowdMember& m = crowd.GetMember(h);
    // Values left from walking are planted here, so that the zeros checked below prove a reset.
    m.cornerCount = 2;
    m.neighbourCount = 3;
    m.desiredVelocity = Vector3(1, 0, 0);
    m.flags |= kMemberRequestPending;
    m.requestPolygon = Cell(4, 0);
    Repair(h);
    EXPECT_EQ(m.state, kMemberIdle);
    EXPECT_TRUE(m.flags & kMemberReplanWanted);
    EXPECT_FALSE(m.flags & kMemberRequestPending);
    EXPECT_EQ(m.corridor.count, 1);
    // The corridor keeps one entry with a null reference, so path[0] can still be read, but
    // IsValid has to be asked before it is used.
    EXPECT_EQ(m.corridor.path[0], 0u);
    EXPECT_FALSE(m.corridor.IsValid());
    EXPECT_EQ(m.cornerCount, 0);
    EXPECT_EQ(m.neighbourCount, 0);
    EXPECT_EQ(m.requestPolygon, 0u);
    EXPECT_EQ(m.desiredVelocity, Vector3::Zero);
    EXPECT_LT(m.remainingDistance, 0.0f);
}

// ---- replans, topology, corners and lengths ---------------------------------------------------------------

TEST_F(CrowdPathsTest, FlagReplansForInvalidAndForPartialOrStaleCorridorsNearTheirEnd)
{
    Build(12);
    struct Case
    {
        const char* name;
        bool valid, partial, stale, destination, autoReplan;
        float cornerDistance;
        uint8_t cornerFlags;
        bool wanted;
    };
    // Each wanted case has a destination and automatic replanning. An invalid corridor then needs
    // nothing more, even with the end 5.0 away. A partial or stale one also needs the end corner
    // close by: 0.3 is near enough and 0.6 is not.
    const Case cases[] = {
        {"invalid", false, false, false, true, true, 5.0f, kCornerEnd, true},
        {"valid and whole", true, false, false, true, true, 0.1f, kCornerEnd, false},
        {"partial near its end", true, true, false, true, true, 0.3f, kCornerEnd, true},
        {"stale near its end", true, false, true, true, true, 0.3f, kCornerEnd, true},
        {"partial far from its end", true, true, false, true, true, 0.6f, kCornerEnd, false},
        {"partial near a corner that is not the end", true, true, false, true, true, 0.3f, 0, false},
        {"invalid without a destination", false, false, false, false, true, 5.0f, kCornerEnd, false},
        {"invalid without automatic replanning", false, false, false, true, false, 5.0f, kCornerEnd, false},
    };
    for (const Case& c : cases)
    {
        const CrowdHandle h = RowWalker(3);
        CrowdMember& m = crowd.GetMember(h);
        m.corridor.SetValid(c.valid);
        if (c.partial)
            m.corridor.flags |= kCorridorPartial;
        m.corridor.SetStale(c.stale);
        if (!c.destination)
            m.flags &= uint8_t(~kMemberHasDestination);
        if (!c.autoReplan)
            m.params.updateFlags &= uint8_t(~kUpdateAutoReplan);
        m.cornerCount = 1;
        m.cornerPoints[0] = m.position + Vector3(c.cornerDistance, 0, 0);
        m.cornerFlags[0] = c.cornerFlags;
        const int32_t active[1] = {h};
        FlagReplans({&crowd.GetMember(0), nullptr, active, 1});
        EXPECT_EQ((m.flags & kMemberReplanWanted) != 0, c.wanted) << c.name;
        // The slot is given back after each case, so that the eight cases don't pile up members in
        // a crowd set up for four.
        CrowdHandle gone = h;
        crowd.ReleaseMemberSlot(gone);
    }
}

TEST_F(CrowdPathsTest, TopologyOptimisationNeedsMoreThanHalfASecondAndTakesOneMember)
{
    Build(12);
    const CrowdHandle a = RowWalker(4), b = RowWalker(4), shortOne = RowWalker(2);
    crowd.GatherActiveMembers();
    // 0.3 + 0.2 gives 0.5, which is not yet enough because the comparison is strict. The next 0.1
    // lifts both to 0.6; a is served and set to 0 while b waits. The last call takes b from 0.7 to
    // 0, and a has grown to 0.1 again.
    crowd.GetMember(a).topologyTimer = 0.3f;
    crowd.GetMember(b).topologyTimer = 0.3f;
    crowd.OptimizeTopology(0.2f);
    EXPECT_FLOAT_EQ(crowd.GetMember(a).topologyTimer, 0.5f) << "0.5 is not above 0.5";
    EXPECT_FLOAT_EQ(crowd.GetMember(b).topologyTimer, 0.5f);
    EXPECT_EQ(crowd.GetMember(shortOne).topologyTimer, 0.0f) << "fewer than three polygons";
    crowd.OptimizeTopology(0.1f);
    EXPECT_EQ(crowd.GetMember(a).topologyTimer, 0.0f) << "the first on a tie";
    EXPECT_FLOAT_EQ(crowd.GetMember(b).topologyTimer, 0.6f);
    crowd.OptimizeTopology(0.1f);
    EXPECT_EQ(crowd.GetMember(b).topologyTimer, 0.0f);
    EXPECT_FLOAT_EQ(crowd.GetMember(a).topologyTimer, 0.1f);
}

TEST_F(CrowdPathsTest, PathLengthIsFiniteOnlyWhenTheCornersReachTheEnd)
{
    Build(12);
    CrowdMember m;
    // Zeroing gives a known start with a corridor count of 0. The cast to a void pointer tells the
    // compiler that overwriting the bytes of a class object is intended.
    std::memset(static_cast<void*>(&m), 0, sizeof(m));
    m.corridor.target = Vector3(3, 0, 4);
    const Vector3 corners[2] = {{3, 0, 0}, {3, 0, 4}};
    const uint8_t endFlags[2] = {0, kCornerEnd}, openFlags[2] = {0, 0};
    const float inf = std::numeric_limits<float>::infinity();
    // 3 along x and then 4 along z make 7. Without the end flag on the last corner the way beyond
    // it is unknown, so the length is infinite.
    EXPECT_FLOAT_EQ(ComputePathLength({0, 0, 0}, 2, endFlags, corners, m), 7.0f);
    EXPECT_EQ(ComputePathLength({0, 0, 0}, 2, openFlags, corners, m), inf);
    m.corridor.count = 1;
    // Without corners a corridor of one polygon has its target in the same polygon, and the
    // straight line counts: the root of 9 + 16 is 5. With two polygons that shortcut is not taken
    // and the length is infinite.
    EXPECT_FLOAT_EQ(ComputePathLength({0, 0, 0}, 0, endFlags, corners, m), 5.0f);
    m.corridor.count = 2;
    EXPECT_EQ(ComputePathLength({0, 0, 0}, 0, endFlags, corners, m), inf);
}

TEST_F(CrowdPathsTest, CornersShortenTheCorridorOnlyWhereNoRayMeetsAWall)
{
    // An L-shaped way: along row 0, then up column 6. Open ground first, then
    // with a wall of blocked cells inside the bend.
    for (bool wall : {false, true})
    {
        TestTileMesh localWorld;
        ASSERT_TRUE(localWorld.AddGrid(8, 1.0f, [&](int i, int j) {
            return uint8_t(wall && i <= 5 && j >= 1 ? kBlockedArea : 0);
        }));
        // Created after localWorld and so destroyed before the mesh it points to.
        CrowdSimulation local;
        ASSERT_TRUE(local.Init(4));
        ASSERT_TRUE(local.SetNavMesh(&localWorld.mesh, nullptr, 0.5f, 4096));
        auto cell = [&](int i, int j) { return localWorld.PolyAt(float(i) + 0.5f, float(j) + 0.5f); };
        const CrowdHandle h = AddTestMember(local, Centre(0, 0), TestMemberParams());
        // Blocked cells still have polygons in the mesh; it is this filter that makes them walls
        // for the rays.
        local.GetFilter(h).areaMask = kNotBlocked;
        CrowdMember& m = local.GetMember(h);
        std::vector<dtPolyRef> path;
        // Seven cells along row 0 and six up column 6 make a corridor of 13 polygons.
        for (int i = 0; i <= 6; ++i)
            path.push_back(cell(i, 0));
        for (int j = 1; j <= 6; ++j)
            path.push_back(cell(6, j));
        m.corridor.SetCorridor(Centre(6, 6), local.GetMainQuery(), path.data(), int32_t(path.size()), false);
        m.state = kMemberWalking;
        const int32_t active[1] = {h};
        CrowdJobContext context = {};
        context.filters = &local.GetFilter(0);
        FindCornersAndOptimize({&local.GetMember(0), nullptr, active, 1}, context,
                               const_cast<dtNavMeshQuery*>(local.GetPoolQuery(0)));
        ASSERT_GE(m.cornerCount, 1) << wall;
        if (wall)
        {
            EXPECT_EQ(m.cornerCount, 2);
            EXPECT_EQ(m.cornerPoints[0], Vector3(6, 0, 1)) << "the inner corner of the bend";
            EXPECT_EQ(m.corridor.count, int32_t(path.size())) << "not shortened";
            // From (0.5, 0.5) to the bend at (6, 1) is 5.5 by 0.5, and from there to (6.5, 6.5) is
            // 0.5 by 5.5. The two equal legs add up to about 11.05.
            EXPECT_FLOAT_EQ(m.remainingDistance, 2.0f * std::sqrt(30.25f + 0.25f));
        }
        else
        {
            // Shortened towards the second corner: the bend's far cells are gone.
            const std::vector<dtPolyRef> now(m.corridor.path, m.corridor.path + m.corridor.count);
            EXPECT_EQ(std::count(now.begin(), now.end(), cell(6, 0)), 0);
            EXPECT_EQ(now.front(), cell(0, 0));
            EXPECT_EQ(now.back(), cell(6, 6));
        }
    }
}

TEST_F(CrowdPathsTest, MovingAlongTheCorridor)
{
    Build(12);
    const CrowdHandle h = RowWalker(6);
    CrowdMember& m = crowd.GetMember(h);
    const std::vector<dtPolyRef> before = PathOf(h);
    const int32_t active[1] = {h};
    CrowdJobContext context = {};
    context.filters = &crowd.GetFilter(0);
    dtNavMeshQuery* query = const_cast<dtNavMeshQuery*>(crowd.GetPoolQuery(0));
    const CrowdJobRange range = {&crowd.GetMember(0), &crowd.GetLinkTraversal(0), active, 1};
    // No 2D move: the corridor stays, even with another height asked for.
    const Vector3 standing = m.corridor.position;
    // Movement is judged in x and z, so a change of height alone counts as standing still, and the
    // member is set back to the corridor's position.
    m.position.y = 3.0f;
    MoveMembersAlongCorridors(range, context, query);
    EXPECT_EQ(PathOf(h), before);
    EXPECT_EQ(m.corridor.position, standing);
    EXPECT_EQ(m.position, standing);
    // The row is straight, so the one corner is the end itself: from x 0.5 to x 5.5 is 5.
    EXPECT_EQ(m.cornerCount, 1);
    EXPECT_FLOAT_EQ(m.remainingDistance, 5.0f);
    // Two cells on: the walked polygons leave the corridor and the height comes from the surface.
    m.position = Vector3(2.5f, 1.0f, 0.5f);
    MoveMembersAlongCorridors(range, context, query);
    EXPECT_EQ(PathOf(h), std::vector<dtPolyRef>(before.begin() + 2, before.end()));
    EXPECT_EQ(m.position, Vector3(2.5f, 0.0f, 0.5f));
    EXPECT_FLOAT_EQ(m.remainingDistance, 3.0f);
    // Into a wall: held at the edge of the mesh.
    m.position = Vector3(2.5f, 0.0f, -3.0f);
    MoveMembersAlongCorridors(range, context, query);
    EXPECT_FLOAT_EQ(m.position.z, 0.0f);
    EXPECT_TRUE(m.corridor.IsValid());
    // A sampler without height data leaves the heights alone.
    NavigationHeightQuery sampler;
    context.heightSampler = &sampler;
    // 0.25 differs from the surface height of 0, so an unwanted write would show.
    m.position.y = 0.25f;
    RefineMemberHeights(range, context);
    EXPECT_EQ(m.position.y, 0.25f);
    // On a link: infinity.
    m.state = kMemberOnLink;
    MoveMembersAlongCorridors(range, context, query);
    EXPECT_EQ(m.remainingDistance, std::numeric_limits<float>::infinity());
}

} // namespace
