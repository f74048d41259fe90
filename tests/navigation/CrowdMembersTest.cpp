/*
 * Checks how CrowdSimulation keeps its table of members: adding and removing them, their path
 * requests, paths set by hand, and simple queries. Each test gets a fresh grid mesh and a crowd
 * with room for two members, places members at cell centres and then reads the member records
 * directly. Path searches run in ProcessPathRequests, whose work is bounded by
 * SetPathIterationsPerUpdate. The tests use a budget of 0 to hold a search half-way and a large
 * one to finish it. That budget stays set until changed, so a test that has held a search must
 * raise it before expecting a result.
 */
#include "CrowdTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

constexpr uint8_t kBlockedArea = 1;
// All area bits are set except bit 1, so the value is 0xfffffffd: a member with this mask walks on
// area 0 but not on the blocked cells of column 6.
constexpr uint32_t kNotBlocked = ~(1u << kBlockedArea);
constexpr float kInf = std::numeric_limits<float>::infinity();

// A 12 × 12 grid of unit cells; the cells of column 6 from row 4 up are
// area 1, which members with kNotBlocked may not walk.
class CrowdMembersTest : public ::testing::Test
{
protected:
    // The mesh has to be built before SetNavMesh takes its address. The capacity of 2 is small on
    // purpose, since the growth test relies on a third member overflowing the table.
    void SetUp() override
    {
        ASSERT_TRUE(world.AddGrid(12, 1.0f, [](int i, int j) { return uint8_t(i == 6 && j >= 4 ? kBlockedArea : 0); }));
        ASSERT_TRUE(crowd.Init(2));
        ASSERT_TRUE(crowd.SetNavMesh(&world.mesh, nullptr, 0.5f, 4096));
    }
    dtPolyRef Cell(int i, int j) const { return world.PolyAt(float(i) + 0.5f, float(j) + 0.5f); }
    static Vector3 Centre(int i, int j) { return {float(i) + 0.5f, 0.0f, float(j) + 0.5f}; }
    CrowdHandle Add(int i, int j, uint32_t mask = kNotBlocked)
    {
        CrowdMemberParams params = TestMemberParams();
        params.areaMask = mask;
        CrowdHandle h = -1;
        // EXPECT is used because an ASSERT macro returns without a value, which a function
        // returning a handle does not allow. If adding fails, the test carries on with a bad
        // handle.
        EXPECT_TRUE(crowd.AddMember(h, Centre(i, j), params));
        return h;
    }
    // Runs path requests until the member's search has been issued but not finished.
    void StartSearch(CrowdHandle h, const Vector3& to)
    {
        ASSERT_TRUE(crowd.RequestMoveTarget(h, to));
        // With no iterations to spend, the next call can issue the search but not advance it. The
        // budget is still 0 when this helper returns. A failed ASSERT here ends the helper, not
        // the calling test.
        crowd.SetPathIterationsPerUpdate(0);
        crowd.ProcessPathRequests();
        ASSERT_EQ(crowd.GetMember(h).request, kRequestSearching);
    }
    std::vector<dtPolyRef> Row(int from, int to, int j) const
    {
        std::vector<dtPolyRef> path;
        // Walks in either direction with both ends included: Row(2, 5, 2) gives the four cells 2,
        // 3, 4, 5, and from > to counts down. With from == to the result is one cell.
        for (int i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1)
            path.push_back(Cell(i, j));
        return path;
    }

    // Declared before the crowd because members are destroyed in reverse order: the crowd, which
    // was given a pointer to this mesh, goes first.
    TestTileMesh world;
    CrowdSimulation crowd;
};

TEST_F(CrowdMembersTest, AddMemberPlacesAFreshRecordOrLeavesTheTableAsItWas)
{
    // Set before any member exists, so that the check of areaCost[3] further down shows a new
    // member starting from the crowd's default costs.
    crowd.SetAreaCostForAll(3, 7.0f);
    // Any value other than -1 would do here; it lets the test see that a failed AddMember
    // overwrites the handle.
    CrowdHandle h = 5;
    CrowdMemberParams params = TestMemberParams();
    EXPECT_FALSE(crowd.AddMember(h, Vector3(50, 0, 50), params)) << "no polygon near";
    EXPECT_EQ(h, -1);
    EXPECT_EQ(crowd.GetMemberCapacity(), 2);
    EXPECT_FALSE(crowd.IsMemberHandle(0));

    params.areaMask = kNotBlocked;
    // The point lies 0.4 above the mesh and off the cell's centre. It falls in cell (2, 3), and
    // the stored height must come out as 0.
    ASSERT_TRUE(crowd.AddMember(h, Vector3(2.3f, 0.4f, 3.6f), params));
    EXPECT_EQ(h, 0);
    const CrowdMember& m = crowd.GetMember(h);
    EXPECT_EQ(m.flags, kMemberActive);
    EXPECT_EQ(m.state, kMemberIdle);
    EXPECT_EQ(m.request, kRequestNone);
    EXPECT_EQ(m.neighbourCount, 0);
    EXPECT_EQ(m.cornerCount, 0);
    // A negative distance stands for a value not computed yet, so a new member must not start at
    // 0, which would read as having arrived.
    EXPECT_LT(m.remainingDistance, 0.0f);
    EXPECT_FLOAT_EQ(m.position.y, 0.0f) << "placed on the surface";
    EXPECT_EQ(m.destination, m.position);
    EXPECT_EQ(m.corridor.count, 1);
    EXPECT_EQ(m.corridor.path[0], Cell(2, 3));
    EXPECT_EQ(m.velocity, Vector3::Zero);
    EXPECT_EQ(crowd.GetFilter(h).areaMask, kNotBlocked);
    EXPECT_FLOAT_EQ(crowd.GetFilter(h).areaCost[3], 7.0f) << "the default filter's costs";

    // Full table: it doubles; a failing corridor leaves the table untouched.
    CrowdHandle second = -1, third = -1;
    ASSERT_TRUE(crowd.AddMember(second, Centre(1, 1), params));
    // Both slots are taken, so this third add has to grow the table. The hooks must be removed
    // before the add is tried again, which then succeeds with slot 2 and capacity 4.
    FailingAllocHooks::Install(1, 0);
    EXPECT_FALSE(crowd.AddMember(third, Centre(1, 1), params)) << "the table cannot grow";
    FailingAllocHooks::Remove();
    EXPECT_EQ(crowd.GetMemberCapacity(), 2);
    EXPECT_EQ(third, -1);
    ASSERT_TRUE(crowd.AddMember(third, Centre(1, 1), params));
    EXPECT_EQ(crowd.GetMemberCapacity(), 4);
    EXPECT_EQ(third, 2);
}

TEST_F(CrowdMembersTest, RemoveMemberReleasesLinkCorridorSlotAndRequest)
{
    const CrowdHandle a = Add(0, 0);
    // Not const, because RemoveMember takes the handle by reference and resets it to -1.
    CrowdHandle b = Add(1, 0);
    crowd.SetLinkReference(b, 0x1234);
    crowd.GatherActiveMembers();
    ASSERT_TRUE(crowd.IsLinkInUse(0x1234));
    StartSearch(b, Centre(10, 0));
    ASSERT_TRUE(crowd.GetRequests().IsBusy());
    // Removal has to undo everything at once: the link is free, the search cancelled and the
    // request id 0 with no further gather or update in between.
    crowd.RemoveMember(b);
    EXPECT_EQ(b, -1);
    EXPECT_FALSE(crowd.IsLinkInUse(0x1234));
    EXPECT_FALSE(crowd.GetRequests().IsBusy()) << "the running search was cancelled";
    EXPECT_EQ(crowd.GetActiveRequest(), 0u);
    EXPECT_EQ(crowd.GetWaitingCount(), 0);
    // The slot is read by its number because b is already -1. A null path shows that the freed
    // record no longer holds a corridor buffer.
    EXPECT_EQ(crowd.GetMember(1).corridor.path, nullptr);

    // A waiting (not searching) member leaves its place; the others move down.
    CrowdHandle c = Add(2, 0);
    EXPECT_EQ(c, 1) << "the last freed slot comes first";
    // c is queued ahead of a, so removing c takes out the front entry. The request of a must
    // survive the shift and still be served below.
    ASSERT_TRUE(crowd.RequestMoveTarget(c, Centre(2, 5)));
    ASSERT_TRUE(crowd.RequestMoveTarget(a, Centre(0, 5)));
    EXPECT_EQ(crowd.GetWaitingCount(), 2);
    crowd.RemoveMember(c);
    EXPECT_EQ(crowd.GetWaitingCount(), 1);
    crowd.SetPathIterationsPerUpdate(100000);
    crowd.ProcessPathRequests();
    EXPECT_EQ(crowd.GetMember(a).corridor.LastPolygon(), Cell(0, 5));
}

TEST_F(CrowdMembersTest, TargetsKeepCancelOrRetargetTheSearch)
{
    const CrowdHandle a = Add(0, 0), b = Add(1, 0);
    StartSearch(a, Centre(5, 0));
    ASSERT_TRUE(crowd.RequestMoveTarget(b, Centre(1, 5)));
    const uint32_t running = crowd.GetActiveRequest();
    // The new point is (5.7, 0.6), still inside cell (5, 0). Keeping the search avoids starting
    // over when a target moves slightly.
    ASSERT_TRUE(crowd.RequestMoveTarget(a, Centre(5, 0) + Vector3(0.2f, 0, 0.1f)));
    EXPECT_EQ(crowd.GetActiveRequest(), running) << "same polygon: the search goes on";
    EXPECT_EQ(crowd.GetMember(a).request, kRequestSearching);

    // Row 0 passes below the blocked part of column 6, so cell (8, 0) can be reached with the
    // fixture's mask.
    ASSERT_TRUE(crowd.RequestMoveTarget(a, Centre(8, 0)));
    EXPECT_EQ(crowd.GetActiveRequest(), 0u) << "another polygon cancels it";
    EXPECT_EQ(crowd.GetMember(a).request, kRequestWaiting);
    EXPECT_EQ(crowd.GetWaitingCount(), 2) << "b first, a queued at the end";
    crowd.SetPathIterationsPerUpdate(0);
    crowd.ProcessPathRequests();
    EXPECT_EQ(crowd.GetMember(b).request, kRequestSearching);
    // One call with this budget finishes the search of b and then also issues and finishes the one
    // waiting for a.
    crowd.SetPathIterationsPerUpdate(100000);
    crowd.ProcessPathRequests();
    EXPECT_EQ(crowd.GetMember(a).corridor.LastPolygon(), Cell(8, 0));

    // In the corridor's last polygon with the same revision: no search.
    ASSERT_TRUE(crowd.RequestMoveTarget(a, Centre(8, 0) + Vector3(0.3f, 0, 0.3f)));
    EXPECT_EQ(crowd.GetMember(a).request, kRequestNone);
    EXPECT_EQ(crowd.GetWaitingCount(), 0);
    EXPECT_FLOAT_EQ(crowd.GetMember(a).corridor.target.x, 8.8f);

    // No polygon near: false, the path and the has-destination flag kept.
    const std::vector<dtPolyRef> before(crowd.GetMember(a).corridor.path,
                                        crowd.GetMember(a).corridor.path + crowd.GetMember(a).corridor.count);
    EXPECT_FALSE(crowd.RequestMoveTarget(a, Vector3(40, 0, 40)));
    const CrowdMember& m = crowd.GetMember(a);
    EXPECT_EQ(std::vector<dtPolyRef>(m.corridor.path, m.corridor.path + m.corridor.count), before);
    EXPECT_TRUE(m.flags & kMemberHasDestination);
    // This variant takes a pointer to the handle and must refuse the value -1 instead of using it
    // as a slot number.
    EXPECT_TRUE(crowd.RequestMoveTargetByHandle(&a, Centre(3, 3)));
    const CrowdHandle none = -1;
    EXPECT_FALSE(crowd.RequestMoveTargetByHandle(&none, Centre(3, 3)));
}

TEST_F(CrowdMembersTest, ChangedMasksAndCostsMarkPathsStale)
{
    const CrowdHandle a = Add(0, 0), b = Add(0, 1);
    const std::vector<dtPolyRef> row = Row(0, 5, 0);
    crowd.SetPath(a, crowd.GetMember(a).position, Centre(5, 0), row.data(), int32_t(row.size()), false);
    ASSERT_FALSE(crowd.GetMember(a).corridor.IsStale());
    struct Case
    {
        const char* what;
        std::function<void()> change;
        bool stale;
    };
    // The cases run in order on the same member, so changes add up: area 2 still costs 3 when the
    // last case copies two costs, which reach areas 0 and 1. That copy is expected to leave the
    // path unmarked, unlike SetAreaCost with a new value.
    const Case cases[] = {
        {"the same cost again", [&] { crowd.SetAreaCost(a, 2, 1.0f); }, false},
        {"the same mask", [&] { crowd.UpdateMemberParams(a, crowd.GetMember(a).params); }, false},
        {"another cost", [&] { crowd.SetAreaCost(a, 2, 3.0f); }, true},
        {"another mask",
         [&] {
             CrowdMemberParams p = crowd.GetMember(a).params;
             p.areaMask = 0xffffffffu;
             crowd.UpdateMemberParams(a, p);
         },
         true},
        {"costs copied", [&] { const float costs[2] = {4, 4}; crowd.SetAreaCosts(a, costs, 2); }, false},
    };
    for (const Case& c : cases)
    {
        // Cleared before each change, otherwise the mark left by one case would hide the result of
        // the next.
        crowd.GetMember(a).corridor.SetStale(false);
        c.change();
        EXPECT_EQ(crowd.GetMember(a).corridor.IsStale(), c.stale) << c.what;
    }
    EXPECT_FLOAT_EQ(crowd.GetFilter(a).areaCost[1], 4.0f);
    EXPECT_FLOAT_EQ(crowd.GetFilter(a).areaCost[2], 3.0f) << "only the first n costs";

    // A member standing on its one polygon has nothing to replan.
    crowd.SetAreaCost(b, 2, 9.0f);
    EXPECT_FALSE(crowd.GetMember(b).corridor.IsStale());

    // A running search's result is marked too; the default filter changes with all.
    StartSearch(b, Centre(0, 9));
    // The search of b is under way and has no corridor to mark yet. The change must be remembered
    // with the request and show up on the path it delivers.
    crowd.SetAreaCostForAll(5, 2.5f);
    EXPECT_FLOAT_EQ(crowd.GetFilter(a).areaCost[5], 2.5f);
    EXPECT_FLOAT_EQ(crowd.GetFilter(b).areaCost[5], 2.5f);
    EXPECT_FLOAT_EQ(crowd.GetAreaCost(5), 2.5f);
    crowd.SetPathIterationsPerUpdate(100000);
    crowd.ProcessPathRequests();
    EXPECT_TRUE(crowd.GetMember(b).corridor.IsStale()) << "the result came from a stale search";
}

TEST_F(CrowdMembersTest, ResetPathDuringASearchLeavesTheMemberIdleAndTheUpdateDropsTheRequest)
{
    const CrowdHandle a = Add(0, 0);
    StartSearch(a, Centre(9, 0));
    // Set by hand so that the exact comparison of flags below proves that the reset clears this
    // bit and leaves just the active one.
    crowd.GetMember(a).flags |= kMemberStopped;
    crowd.ResetPath(a);
    const CrowdMember& m = crowd.GetMember(a);
    EXPECT_EQ(m.state, kMemberIdle);
    EXPECT_EQ(m.flags, kMemberActive);
    EXPECT_EQ(m.destination, m.position);
    EXPECT_EQ(m.corridor.count, 1);
    EXPECT_EQ(m.corridor.target, m.position);
    EXPECT_FALSE(crowd.HasPath(a));
    // ResetPath leaves the request to the next update, so a full budget is given here: if the
    // request were not dropped, its search would finish and replace the one-polygon corridor.
    crowd.SetPathIterationsPerUpdate(100000);
    crowd.ProcessPathRequests();
    EXPECT_EQ(crowd.GetWaitingCount(), 0);
    EXPECT_EQ(m.request, kRequestNone);
    EXPECT_EQ(m.corridor.count, 1) << "the dropped search gave no path";
}

TEST_F(CrowdMembersTest, SetPathAcceptsRejectsAndCutsToTheMember)
{
    const CrowdHandle a = Add(2, 2);
    const Vector3 start = crowd.GetMember(a).position;
    struct Case
    {
        const char* what;
        std::vector<dtPolyRef> path;
        bool partial;
        bool accepted;
        size_t corridorCount;
    };
    // Starts two cells before the member. Six polygons go in, and cutting at cell (2, 2) leaves
    // columns 2 to 5, hence the expected count of 4.
    const std::vector<dtPolyRef> fromBehind = Row(0, 5, 2);
    // Goes up column 2 to row 5, then right through (6, 5), which is area 1. The polygons connect,
    // so the mask is what rejects the path.
    std::vector<dtPolyRef> blocked = Row(2, 2, 2);
    for (int j = 3; j <= 5; ++j)
        blocked.push_back(Cell(2, j));
    for (int i = 3; i <= 7; ++i)
        blocked.push_back(Cell(i, 5));
    const Case cases[] = {
        {"empty", {}, false, false, 1},
        {"from the member", Row(2, 5, 2), false, true, 4},
        {"from behind: cut at the member", fromBehind, true, true, 4},
        {"through a forbidden area", blocked, false, false, 1},
        {"elsewhere", Row(8, 10, 9), false, false, 1},
    };
    for (const Case& c : cases)
    {
        // Each case starts from the idle one-polygon state. A rejected path must leave exactly
        // that: count 1, cell (2, 2), idle.
        crowd.ResetPath(a);
        crowd.SetPath(a, start, Centre(5, 2), c.path.data(), int32_t(c.path.size()), c.partial);
        const CrowdMember& m = crowd.GetMember(a);
        EXPECT_EQ(m.corridor.IsValid(), c.accepted) << c.what;
        EXPECT_EQ(m.state, c.accepted ? kMemberWalking : kMemberIdle) << c.what;
        EXPECT_EQ(size_t(m.corridor.count), c.corridorCount) << c.what;
        EXPECT_EQ(m.corridor.FirstPolygon(), Cell(2, 2)) << c.what;
        // The partial mark is kept from the caller for an accepted path; a rejected one must not
        // carry it.
        EXPECT_EQ(m.corridor.IsPartial(), c.accepted && c.partial) << c.what;
        if (c.accepted)
        {
            EXPECT_EQ(m.destination, Centre(5, 2)) << c.what;
            EXPECT_GE(m.cornerCount, 1) << c.what;
            EXPECT_TRUE(crowd.HasPath(a));
        }
    }

    // On a link: first put back on the mesh under its position.
    crowd.ResetPath(a);
    crowd.SetLinkReference(a, 0x77);
    crowd.GatherActiveMembers();
    crowd.GetMember(a).state = kMemberOnLink;
    // The position is moved without its corridor, which still lies at cell (2, 2). SetPath must
    // therefore look up the polygon anew; it ends at cell (4, 4) even though the path itself is
    // refused.
    crowd.GetMember(a).position = Centre(4, 4);
    const std::vector<dtPolyRef> on = Row(4, 6, 4);
    crowd.SetPath(a, Centre(4, 4), Centre(6, 4), on.data(), 3, false);
    EXPECT_FALSE(crowd.IsLinkInUse(0x77));
    EXPECT_EQ(crowd.GetLinkTraversal(a).link, 0u);
    EXPECT_EQ(crowd.GetMember(a).corridor.FirstPolygon(), Cell(4, 4));
    EXPECT_FALSE(crowd.GetMember(a).corridor.IsValid()) << "(4, 6) and up are area 1";
}

TEST_F(CrowdMembersTest, QueriesOfTheMember)
{
    const CrowdHandle a = Add(0, 0);
    CrowdMember& m = crowd.GetMember(a);
    const std::vector<dtPolyRef> row = Row(0, 3, 0);
    crowd.SetPath(a, m.position, Centre(3, 0), row.data(), 4, false);
    // The straight path runs from x 0.5 to x 3.5, which gives 3.
    EXPECT_NEAR(crowd.GetRemainingDistance(a), 3.0f, 1e-4f) << "the corners end the path";
    EXPECT_EQ(crowd.GetSteeringTarget(a), m.cornerPoints[0]);
    EXPECT_EQ(crowd.GetDestination(a), m.corridor.target);
    m.remainingDistance = 1.5f;
    EXPECT_FLOAT_EQ(crowd.GetRemainingDistance(a), 1.5f) << "a computed value is used";
    // Puts the marker back, so that later queries work the distance out from the corners instead
    // of returning 1.5.
    m.remainingDistance = kCrowdDistanceNotComputed;

    const std::vector<dtPolyRef> along = Row(0, 11, 0);
    crowd.SetPath(a, m.position, Centre(11, 0), along.data(), 12, false);
    m.corridor.target = Centre(11, 11);
    std::vector<dtPolyRef> bend = Row(0, 5, 0);
    // Adds 11 cells to the 6 of row 0, making 17 polygons with a single turn at cell (5, 0).
    // Column 5 stays clear of the blocked column beside it.
    for (int j = 1; j <= 11; ++j)
        bend.push_back(Cell(5, j));
    crowd.SetPath(a, m.position, Centre(5, 11), bend.data(), int32_t(bend.size()), false);
    // (The corridor turns once: two corners reach the end.)
    EXPECT_TRUE(std::isfinite(crowd.GetRemainingDistance(a)));

    // Nothing processes this request, so the corridor still ends at its old target while
    // GetDestination already answers with the new point.
    ASSERT_TRUE(crowd.RequestMoveTarget(a, Centre(9, 9)));
    EXPECT_EQ(crowd.GetDestination(a), Centre(9, 9)) << "the request point while pending";

    // Taken by reference and filled in directly, which puts the member on a link without needing a
    // real one in the mesh.
    LinkTraversal& link = crowd.GetLinkTraversal(a);
    link.link = 0x99;
    link.linkEnd = Vector3(7, 0, 7);
    crowd.GatherActiveMembers();
    m.state = kMemberOnLink;
    EXPECT_EQ(crowd.GetRemainingDistance(a), kInf);
    EXPECT_EQ(crowd.GetSteeringTarget(a), Vector3(7, 0, 7));
    EXPECT_TRUE(crowd.HasPath(a));
    // Completing moves the member to linkEnd, sets it walking and clears the link record, which
    // the reference above then shows.
    crowd.CompleteLinkTraversal(a, true);
    EXPECT_EQ(m.state, kMemberWalking);
    EXPECT_EQ(m.position, Vector3(7, 0, 7));
    EXPECT_FALSE(crowd.IsLinkInUse(0x99));
    EXPECT_EQ(link.link, 0u);

    crowd.SetStopped(a, true);
    EXPECT_TRUE(m.flags & kMemberStopped);
    crowd.SetStopped(a, false);
    EXPECT_FALSE(m.flags & kMemberStopped);
    crowd.SetVelocity(a, Vector3(1, 0, 2));
    EXPECT_EQ(m.velocity, Vector3(1, 0, 2));
}

TEST_F(CrowdMembersTest, SetPositionReanchorsOnlyAnIdleMember)
{
    const CrowdHandle a = Add(0, 0);
    CrowdMember& m = crowd.GetMember(a);
    // The member is idle, so its corridor moves along to cell (1, 0) and the height of 0.3 is
    // replaced by that of the surface.
    crowd.SetPosition(a, Vector3(1.5f, 0.3f, 0.5f));
    EXPECT_EQ(m.corridor.FirstPolygon(), Cell(1, 0));
    EXPECT_FLOAT_EQ(m.position.y, 0.0f) << "on the corridor's surface point";
    const std::vector<dtPolyRef> row = Row(1, 4, 0);
    crowd.SetPath(a, m.position, Centre(4, 0), row.data(), 4, false);
    crowd.SetPosition(a, Centre(3, 3));
    EXPECT_EQ(m.position, Centre(3, 3));
    EXPECT_EQ(m.corridor.FirstPolygon(), Cell(1, 0)) << "a walking member's corridor follows in the update";
    // The false result does not mean that nothing moved: the corridor still advances from cell (1,
    // 0) to cell (2, 0).
    EXPECT_FALSE(crowd.MoveAlongSurface(a, Centre(2, 0))) << "no height data";
    EXPECT_EQ(m.corridor.FirstPolygon(), Cell(2, 0));
}

} // namespace
