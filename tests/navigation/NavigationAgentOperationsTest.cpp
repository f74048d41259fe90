/*
 * Drives a NavigationAgent through its operations and compares the results with its crowd member,
 * its transform and the log. An agent outside the crowd has member handle -1 and answers with
 * fixed values. Walking, path corners and stepping onto a connection come about in
 * manager->UpdateAgents, so tests run frames before they look at these, while Move, SetPath and
 * CompleteOffMeshConnection show their effect at once. The tests with a NavigationLink share the
 * layout of MakeGapAndLink, two tiles whose gap is crossed by the link.
 */
#include "NavigationComponentTestSupport.h"

#include "navigation/NavigationQueries.h"

#include <cmath>
#include <functional>

namespace
{

constexpr float kFrame = 1.0f / 30.0f;

class NavigationAgentOperationsTest : public NavigationComponentTest
{
protected:
    // Picks records by line number and error mode and not by text, so a call can be tied to one
    // log statement even where two share a message.
    size_t Logged(int line) const { return CountLines(line, kNavigationErrorMode); }
    // Frames of the navigation hook until done() or the limit.
    bool RunUntil(const std::function<bool()>& done, int limit = 600)
    {
        // The condition is tested before each frame, so one that already holds costs no frame, and
        // once more after the last. The default 600 frames are 20 seconds of simulated time.
        for (int frame = 0; frame < limit; ++frame)
        {
            if (done())
                return true;
            manager->UpdateAgents(kFrame);
        }
        return done();
    }
    // From the polygon under (4, 4) over the connection to the one under (20, 4).
    NavigationPath PathOverConnection(dtPolyRef connection) const
    {
        // Built by hand in walking order: polygon, connection, polygon. Tests that only need an
        // agent on a connection thus do not depend on the path search.
        NavigationPath path;
        path.Status = kPathComplete;
        path.Start = Vector3(4, 0, 4);
        path.End = Vector3(20, 0, 4);
        for (const dtPolyRef ref : {PolyAt({4, 0, 4}), connection, PolyAt({20, 0, 4})})
            path.Polygons.PushBack(ref);
        return path;
    }
    dtPolyRef PolyAt(const Vector3& at) const
    {
        // The small box keeps polygons beside the point out. Passing &at.x needs x, y and z to lie
        // together in Vector3. The result is 0 when no polygon is there.
        const float extents[3] = {0.1f, 1.0f, 0.1f};
        dtPolyRef ref = 0;
        manager->GetQuery()->findNearestPoly(&at.x, extents, nullptr, &ref, nullptr);
        return ref;
    }
    // Two tiles with a gap between them (x 0..8 and 16..24), joined by a link.
    NavigationLink* MakeGapAndLink()
    {
        // Tiles are 8 wide, so (0, 0) and (2, 0) leave x 8..16 empty. The ends at 7 and 17 lie one
        // unit inside their tiles.
        LoadMesh({{0, 0}, {2, 0}});
        Entity* from = MakeNode();
        TransformOf(from)->SetLocalPosition({7, 0, 4});
        from->Activate();
        Entity* to = MakeNode();
        TransformOf(to)->SetLocalPosition({17, 0, 4});
        to->Activate();
        Entity* entity = MakeNode();
        entity->Activate();
        auto* link = Make<NavigationLink>();
        // Reset comes before the setters, so whatever it assigns cannot replace the two ends.
        link->Reset();
        link->SetStartTransform(TransformOf(from)->GetInstanceId());
        link->SetEndTransform(TransformOf(to)->GetInstanceId());
        entity->AddComponent(link);
        // The connection exists in the mesh only after this pass. The check below is an EXPECT
        // because an ASSERT cannot be used in a function that returns a value.
        manager->UpdateLinks();
        EXPECT_NE(link->ConnectionRef(), 0u);
        return link;
    }
};

TEST_F(NavigationAgentOperationsTest, OutsideTheCrowdEachOperationGivesItsFixedAnswer)
{
    Entity* entity = nullptr;
    NavigationAgent* agent = MakeOn<NavigationAgent>({3, 0, 3}, &entity);
    // No mesh has been loaded in this test, so the agent could not join the crowd.
    ASSERT_EQ(agent->GetMemberHandle(), -1);
    // Values that no call would produce by chance. The checks after the loop find them unchanged,
    // so a refused operation leaves its output alone; path serves the same purpose with stamp 4
    // and one polygon.
    NavigationHit untouched = {Vector3(9, 9, 9), Vector3(1, 0, 0), 5.0f, 3u, 1};
    NavigationPath path;
    path.Stamp = 4;
    path.Status = kPathComplete;
    path.Polygons.PushBack(77);

    struct Case
    {
        int line;
        std::function<void()> call;
    } cases[] = {
        {kAgentSetDestinationLine, [&] { EXPECT_FALSE(agent->SetDestination({5, 0, 5})); }},
        {kAgentMoveLine, [&] { agent->Move({1, 0, 0}); }},
        {kAgentStopLine, [&] { agent->Stop(); }},
        {kAgentResumeLine, [&] { agent->Resume(); }},
        {kAgentResetPathLine, [&] { agent->ResetPath(); }},
        {kAgentGetRemainingDistanceLine, [&] { EXPECT_EQ(agent->GetRemainingDistance(), UnsetMarker); }},
        {kAgentSetPathLine, [&] { EXPECT_FALSE(agent->SetPath(path)); }},
        {kAgentCalculatePathLine, [&] { EXPECT_EQ(agent->CalculatePath({5, 0, 5}, path), 0); }},
        {kAgentSetAreaCostLine, [&] { agent->SetAreaCost(3, 2.0f); }},
        {kAgentGetAreaCostLine, [&] { EXPECT_EQ(agent->GetAreaCost(3), 0.0f); }},
        {kAgentFindClosestEdgeLine, [&] { EXPECT_FALSE(agent->FindClosestEdge(untouched)); }},
        {kAgentRaycastLine, [&] { EXPECT_FALSE(agent->Raycast({5, 0, 5}, untouched)); }},
        {kAgentSamplePathPositionLine, [&] { EXPECT_FALSE(agent->SamplePathPosition(~0u, 2.0f, untouched)); }},
        {kAgentCompleteConnectionLine, [&] { agent->CompleteOffMeshConnection(); }},
    };
    for (const Case& c : cases)
    {
        // The count is taken just before the call, so each operation is shown to log exactly one
        // record, whose context is the agent.
        const size_t before = Logged(c.line);
        c.call();
        EXPECT_EQ(Logged(c.line), before + 1) << c.line;
        EXPECT_EQ(LogCapture::Records().back().context, agent) << c.line;
    }
    EXPECT_EQ(untouched.Position, Vector3(9, 9, 9));
    EXPECT_EQ(untouched.Distance, 5.0f);
    EXPECT_EQ(path.Polygons.size(), 1u);
    EXPECT_EQ(path.Stamp, 4u);

    // The silent ones.
    const size_t records = LogCapture::Records().size();
    // Without a member the position getters fall back to the transform, and the setters below must
    // not move it.
    const Vector3 at = TransformOf(entity)->GetWorldPosition();
    EXPECT_EQ(agent->GetDestination(), UnsetVector);
    EXPECT_EQ(agent->GetPathEndPosition(), at);
    EXPECT_EQ(agent->GetSteeringTarget(), at);
    EXPECT_EQ(agent->GetNextPosition(), at);
    agent->SetNextPosition({6, 0, 6});
    agent->SetVelocity({1, 0, 0});
    agent->SetCurrentConnectionActive(false);
    EXPECT_EQ(TransformOf(entity)->GetWorldPosition(), at);
    EXPECT_EQ(agent->GetVelocity(), Vector3::Zero);
    EXPECT_EQ(agent->GetDesiredVelocity(), Vector3::Zero);
    EXPECT_FALSE(agent->IsPathPending());
    EXPECT_FALSE(agent->HasPath());
    EXPECT_FALSE(agent->IsPathStale());
    EXPECT_FALSE(agent->IsOnOffMeshConnection());
    EXPECT_EQ(agent->GetPathStatus(), kPathInvalid);
    // Unlike CalculatePath above, GetPath does overwrite its argument: the path becomes invalid
    // and loses its polygon.
    agent->GetPath(path);
    EXPECT_EQ(path.Status, kPathInvalid);
    EXPECT_EQ(path.Polygons.size(), 0u);
    // Filled with ones so that clearing shows. Valid is set to 1 again further down because the
    // first query has already cleared it.
    OffMeshConnectionInfo info = {1, 1, 1, 1, Vector3(1, 1, 1), Vector3(1, 1, 1)};
    EXPECT_FALSE(agent->GetCurrentConnectionInfo(info));
    EXPECT_EQ(info.Valid, 0);
    EXPECT_EQ(info.Start, Vector3::Zero);
    info.Valid = 1;
    EXPECT_FALSE(agent->GetNextConnectionInfo(info));
    EXPECT_EQ(info.Valid, 0);
    EXPECT_EQ(LogCapture::Records().size(), records);
    // Four fields of 4 bytes and two vectors of 12 make 40, so there is no padding.
    EXPECT_EQ(sizeof(OffMeshConnectionInfo), 40u);
}

TEST_F(NavigationAgentOperationsTest, AreaIndicesAndCosts)
{
    LoadMesh();
    NavigationAgent* agent = MakeOn<NavigationAgent>({3, 0, 3});
    ASSERT_NE(agent->GetMemberHandle(), -1);
    agent->SetAreaCost(31, 7.0f);
    EXPECT_EQ(agent->GetAreaCost(31), 7.0f);
    // Areas run from 0 to 31, so 32 is the first index refused; reading it gives 0 and a log
    // record.
    EXPECT_EQ(agent->GetAreaCost(32), 0.0f);
    ASSERT_EQ(Logged(kAgentGetAreaIndexLine), 1u);
    // back() is the latest record, so the text has to be taken before the next call logs. Getter
    // and setter share the message but log from different lines.
    const std::string getText = LogCapture::Records().back().message;
    agent->SetAreaCost(32, 3.0f);
    ASSERT_EQ(Logged(kAgentSetAreaIndexLine), 1u);
    EXPECT_EQ(LogCapture::Records().back().message, getText);
    // The largest unsigned value, which is also what -1 turns into, is refused as well.
    EXPECT_EQ(agent->GetAreaCost(0xffffffffu), 0.0f);
    EXPECT_EQ(Logged(kAgentGetAreaIndexLine), 2u);
}

TEST_F(NavigationAgentOperationsTest, DirectMovesAndWarps)
{
    LoadMesh();
    Entity* entity = nullptr;
    NavigationAgent* agent = MakeOn<NavigationAgent>({3, 0, 3}, &entity);
    agent->SetPivotOffset(1.0f);
    ASSERT_NE(agent->GetMemberHandle(), -1);
    // This reference holds only while the agent stays in the crowd. After the warps below the
    // member is looked up anew.
    CrowdMember& member = MemberOf(*agent);

    // No frame runs in between: the move reaches member and transform within the call.
    agent->Move({1, 0, 0});
    EXPECT_NEAR(member.position.x, 4.0f, 1e-4f);
    EXPECT_NEAR(member.position.z, 3.0f, 1e-4f);
    // The pivot sits above the foot point.
    EXPECT_NEAR(TransformOf(entity)->GetWorldPosition().x, 4.0f, 1e-4f);
    EXPECT_NEAR(TransformOf(entity)->GetWorldPosition().y, member.position.y + 1.0f, 1e-4f);
    EXPECT_NEAR(agent->GetNextPosition().y, member.position.y + 1.0f, 1e-4f);

    // A pivot placed at (5, 1, 5) puts the foot at (5, 0, 5).
    agent->SetNextPosition({5, 1, 5});
    EXPECT_NEAR(member.position.x, 5.0f, 1e-4f);
    EXPECT_NEAR(member.position.z, 5.0f, 1e-4f);
    // The surface stops the member at the mesh's edge.
    agent->Move({10, 0, 0});
    // The move asks for x = 15, but the mesh ends at 8.
    EXPECT_LE(member.position.x, 8.0f + 1e-3f);

    // Off the mesh: outside the crowd, the transform moved.
    ASSERT_TRUE(agent->SetDestination({7, 0, 7}));
    // Warp returns false and takes the agent out of the crowd, yet the transform still goes to the
    // requested place.
    EXPECT_FALSE(agent->Warp({100, 0, 100}));
    EXPECT_EQ(agent->GetMemberHandle(), -1);
    EXPECT_EQ(TransformOf(entity)->GetWorldPosition(), Vector3(100, 0, 100));
    // Back on it: a fresh member without a destination.
    EXPECT_TRUE(agent->Warp({2, 1, 2}));
    // The destination set before the first warp is gone, as the checks on HasPath and
    // IsPathPending show.
    ASSERT_NE(agent->GetMemberHandle(), -1);
    EXPECT_NEAR(MemberOf(*agent).position.x, 2.0f, 1e-4f);
    EXPECT_FALSE(agent->HasPath());
    EXPECT_FALSE(agent->IsPathPending());
}

TEST_F(NavigationAgentOperationsTest, PathsAndTheirStatus)
{
    LoadMesh({{0, 0}}, 4);
    NavigationAgent* agent = MakeOn<NavigationAgent>({1, 0, 1});
    ASSERT_NE(agent->GetMemberHandle(), -1);

    NavigationPath path;
    path.Stamp = 9;
    // A target that is NaN or the unset marker gives 0 without a log record and leaves the path as
    // it was, stamp included.
    EXPECT_EQ(agent->CalculatePath({std::nanf(""), 0, 7}, path), 0);
    EXPECT_EQ(agent->CalculatePath({UnsetMarker, 0, 7}, path), 0);
    EXPECT_EQ(path.Stamp, 9u);
    EXPECT_EQ(LogCapture::Records().size(), 0u);
    // The return value is the number of polygons, as the comparison with the copy's size below
    // confirms.
    const int32_t count = agent->CalculatePath({7, 0, 7}, path);
    ASSERT_GT(count, 1);
    EXPECT_EQ(path.Status, kPathComplete);

    ASSERT_TRUE(agent->SetPath(path));
    EXPECT_TRUE(agent->HasPath());
    EXPECT_EQ(agent->GetPathStatus(), kPathComplete);
    NavigationPath copy;
    // GetPath fills in status, polygons, start and end but not the stamp, which stays at 3.
    copy.Stamp = 3;
    agent->GetPath(copy);
    EXPECT_EQ(copy.Stamp, 3u);
    EXPECT_EQ(copy.Status, kPathComplete);
    ASSERT_EQ(copy.Polygons.size(), uint32_t(count));
    EXPECT_EQ(copy.Polygons[uint32_t(count - 1)], path.Polygons[uint32_t(count - 1)]);
    // Both ends come from the member's corridor, so they match it exactly.
    EXPECT_EQ(copy.Start, MemberOf(*agent).corridor.position);
    EXPECT_EQ(copy.End, MemberOf(*agent).corridor.target);
    EXPECT_NEAR(agent->GetPathEndPosition().x, 7.0f, 1e-3f);

    // The polygons still lead to the target; the member takes the status it is given and does not
    // work it out again.
    path.Status = kPathPartial;
    ASSERT_TRUE(agent->SetPath(path));
    EXPECT_EQ(agent->GetPathStatus(), kPathPartial);

    // An invalid or empty path clears the member's.
    path.Status = kPathInvalid;
    EXPECT_FALSE(agent->SetPath(path));
    EXPECT_FALSE(agent->HasPath());
    // The status alone is not enough: a complete path without polygons is refused too.
    NavigationPath empty;
    empty.Status = kPathComplete;
    EXPECT_FALSE(agent->SetPath(empty));
}

TEST_F(NavigationAgentOperationsTest, SamplingAlongThePath)
{
    LoadMesh({{0, 0}}, 4);
    NavigationAgent* agent = MakeOn<NavigationAgent>({1, 0, 1});
    ASSERT_NE(agent->GetMemberHandle(), -1);
    NavigationHit hit = {};
    // No corners yet: the member's position, distance 0.
    EXPECT_FALSE(agent->SamplePathPosition(~0u, 3.0f, hit));
    EXPECT_EQ(hit.Position, MemberOf(*agent).position);
    EXPECT_EQ(hit.Distance, 0.0f);
    EXPECT_EQ(hit.Hit, 0);
    // The mask passed in was ~0u, so the 1 in the result is not a copy of it.
    EXPECT_EQ(hit.Mask, 1u);

    ASSERT_TRUE(agent->SetDestination({7, 0, 1}));
    // Setting a destination does not produce corners; they appear in a later frame, so frames run
    // until there are some.
    ASSERT_TRUE(RunUntil([&] { return MemberOf(*agent).cornerCount > 0; }));
    EXPECT_FALSE(agent->SamplePathPosition(~0u, 0.0f, hit));
    EXPECT_EQ(hit.Distance, 0.0f);
    EXPECT_EQ(hit.Position, MemberOf(*agent).position);

    // Part of the way: false with the whole distance.
    EXPECT_FALSE(agent->SamplePathPosition(~0u, 2.0f, hit));
    // The way to (7, 0, 1) is at most about 6 long, so 2 ends partway and 100 goes beyond the last
    // corner. Both return false, because nothing was hit.
    EXPECT_EQ(hit.Distance, 2.0f);
    // The corners end before the distance does.
    EXPECT_FALSE(agent->SamplePathPosition(~0u, 100.0f, hit));
    // Standing on an area outside the mask: a hit where it stands.
    EXPECT_TRUE(agent->SamplePathPosition(0u, 2.0f, hit));
    // A mask of 0 permits no area, so the sample stops before its first step. The position is the
    // corridor's here, not the member's as above.
    EXPECT_EQ(hit.Hit, 1);
    EXPECT_EQ(hit.Distance, 0.0f);
    EXPECT_EQ(hit.Position, MemberOf(*agent).corridor.position);

    // The edge and the ray from the agent's own position.
    EXPECT_TRUE(agent->FindClosestEdge(hit));
    EXPECT_TRUE(agent->Raycast({1, 0, 20}, hit));
    // The ray aims at z = 20 but the tile ends at 8.
    EXPECT_NEAR(hit.Position.z, 8.0f, 1e-3f);
}

TEST_F(NavigationAgentOperationsTest, ConnectionsAheadAndUnderfoot)
{
    NavigationLink* link = MakeGapAndLink();
    NavigationAgent* agent = MakeOn<NavigationAgent>({4, 0, 4});
    ASSERT_NE(agent->GetMemberHandle(), -1);
    OffMeshConnectionInfo info = {};
    EXPECT_FALSE(agent->GetNextConnectionInfo(info)) << "no path";
    ASSERT_TRUE(agent->SetPath(PathOverConnection(link->ConnectionRef())));

    ASSERT_TRUE(agent->GetNextConnectionInfo(info));
    EXPECT_EQ(info.Valid, 1);
    EXPECT_EQ(info.Active, 1);
    // The owner id leads from the connection back to the link component that made it.
    EXPECT_EQ(info.OwnerId, int32_t(link->GetInstanceId()));
    EXPECT_EQ(info.LinkType, 0);
    EXPECT_NEAR(info.Start.x, 7.0f, 1e-3f);
    EXPECT_NEAR(info.End.x, 17.0f, 1e-3f);
    EXPECT_FALSE(agent->GetCurrentConnectionInfo(info));

    ASSERT_TRUE(RunUntil([&] { return agent->IsOnOffMeshConnection(); }));
    EXPECT_TRUE(link->IsOccupied());
    // Standing on it, it is no longer ahead.
    EXPECT_FALSE(agent->GetNextConnectionInfo(info));
    // The same connection has moved from "next" to "current", with the same owner and end points.
    ASSERT_TRUE(agent->GetCurrentConnectionInfo(info));
    EXPECT_EQ(info.OwnerId, int32_t(link->GetInstanceId()));
    EXPECT_NEAR(info.Start.x, 7.0f, 1e-3f);
    EXPECT_NEAR(info.End.x, 17.0f, 1e-3f);
    EXPECT_EQ(agent->GetCurrentPolygonFlags(), 1u);
    // While the agent is on a connection no distance is given; the unset marker stands in for it.
    EXPECT_EQ(agent->GetRemainingDistance(), UnsetMarker);

    // Switched off and on again through the link, whose field follows.
    agent->SetCurrentConnectionActive(false);
    // Switching goes both ways: the link's own field changes and the connection's flags drop to 0,
    // then return to 1.
    EXPECT_FALSE(link->GetActive());
    EXPECT_EQ(agent->GetCurrentPolygonFlags(), 0u);
    agent->SetCurrentConnectionActive(true);
    EXPECT_TRUE(link->GetActive());
    EXPECT_EQ(agent->GetCurrentPolygonFlags(), 1u);

    agent->CompleteOffMeshConnection();
    EXPECT_FALSE(agent->IsOnOffMeshConnection());
    // Completing puts the member at the far end at once, without walking the rest.
    EXPECT_NEAR(MemberOf(*agent).position.x, 17.0f, 1e-3f);
    // The manager gets one frame before the link is expected to be free again.
    manager->UpdateAgents(kFrame);
    EXPECT_FALSE(link->IsOccupied());
}

TEST_F(NavigationAgentOperationsTest, PathsAreFoundAcrossALinkOneWayOrBoth)
{
    NavigationLink* link = MakeGapAndLink();
    NavigationAgent* agent = MakeOn<NavigationAgent>({2, 0, 4});
    NavigationPath path;
    // Asks the link for its reference at each call, so the lambda stays right if Refresh gives the
    // connection a new one.
    auto crosses = [&](const NavigationPath& p) {
        for (uint32_t i = 0; i < p.Polygons.size(); ++i)
            if (p.Polygons[i] == link->ConnectionRef())
                return true;
        return false;
    };
    // At least the polygon on this side, the connection and the polygon on the far side.
    ASSERT_GE(agent->CalculatePath({22, 0, 4}, path), 3);
    EXPECT_EQ(path.Status, kPathComplete);
    EXPECT_TRUE(crosses(path));
    ASSERT_TRUE(agent->SetDestination({22, 0, 4}));
    // The agent really has to walk there: the searches below start from x = 22 and ask for the way
    // back.
    ASSERT_TRUE(RunUntil([&] {
        const Vector3& p = MemberOf(*agent).position;
        return std::fabs(p.x - 22.0f) < 0.1f && std::fabs(p.z - 4.0f) < 0.1f;
    }));

    // Back over a link that goes one way only: a partial path on this side.
    link->SetBidirectional(false);
    // A change of direction is followed by Refresh before the next search, while SetActive further
    // down is expected to work without it.
    link->Refresh();
    EXPECT_GE(agent->CalculatePath({2, 0, 4}, path), 1);
    // With no way across, the search still returns at least one polygon, on the agent's own side.
    EXPECT_EQ(path.Status, kPathPartial);
    EXPECT_FALSE(crosses(path));
    link->SetBidirectional(true);
    link->Refresh();
    EXPECT_GE(agent->CalculatePath({2, 0, 4}, path), 3);
    EXPECT_EQ(path.Status, kPathComplete);
    EXPECT_TRUE(crosses(path));
    // An inactive connection is not walked.
    link->SetActive(false);
    agent->CalculatePath({2, 0, 4}, path);
    EXPECT_EQ(path.Status, kPathPartial);
}

TEST_F(NavigationAgentOperationsTest, AConnectionWithoutALinkIsSwitchedDirectly)
{
    LoadMesh({{0, 0}, {2, 0}});
    const dtPolyRef ref = manager->AddOffMeshConnection({7, 0, 4}, {17, 0, 4}, 0, 1, 0);
    ASSERT_NE(ref, 0u);
    NavigationAgent* agent = MakeOn<NavigationAgent>({4, 0, 4});
    // Set before the path, so that the agent does not cross by itself once it steps onto the
    // connection.
    agent->SetFollowConnections(false);
    ASSERT_TRUE(agent->SetPath(PathOverConnection(ref)));
    ASSERT_TRUE(RunUntil([&] { return agent->IsOnOffMeshConnection(); }));
    // Without automatic traversal the member waits on the connection.
    RunUntil([] { return false; }, 10);
    // Ten more frames, a third of a second, have not carried it off.
    EXPECT_TRUE(agent->IsOnOffMeshConnection());
    OffMeshConnectionInfo info = {};
    ASSERT_TRUE(agent->GetCurrentConnectionInfo(info));
    // This connection was added through the manager and not by a link, so it has no owner to
    // report.
    EXPECT_EQ(info.OwnerId, 0);
    agent->SetCurrentConnectionActive(false);
    // With no link to go through, the switch shows directly in the flags of the mesh's record: 0
    // when off, 1 when on.
    EXPECT_EQ(manager->GetTileMesh()->getOffMeshConnection(ref)->params.flags, 0u);
    agent->SetCurrentConnectionActive(true);
    EXPECT_EQ(manager->GetTileMesh()->getOffMeshConnection(ref)->params.flags, 1u);
}

} // namespace
