/*
 * Drives navigation agents and obstacles through a fixture's manager and checks what its arrays,
 * the crowd and the entities' transforms hold afterwards. A registered component holds an index
 * into the manager's array; an agent also has a crowd member handle, which is -1 while it is out
 * of the crowd. Where a test needs a member at once, LoadMesh comes before MakeOn, since joining
 * takes a mesh at the foot point and a running world. From then on setters and transform changes
 * flow into the member, and UpdateAgents carries the member's position and heading back to the
 * transform. Job splitting, angle wrapping, clamping and the stored bytes are checked without a
 * crowd.
 */
#include "NavigationComponentTestSupport.h"

#include <limits>
#include <string>

namespace
{

constexpr float kPi = 3.14159265358979f;

using NavigationRegistryTest = NavigationComponentTest;
using NavigationAgentTest = NavigationComponentTest;

TEST_F(NavigationRegistryTest, AgentsGetIndicesInOrderAndARemovalMovesTheLastIntoItsPlace)
{
    NavigationAgent* agents[3];
    for (int i = 0; i < 3; ++i)
    {
        agents[i] = MakeOn<NavigationAgent>({1, 0, 1});
        EXPECT_EQ(agents[i]->GetManagerIndex(), i);
    }
    // Disabling unregisters by moving the last entry into the gap: the slots hold agents 0, 1, 2
    // before and agents 2, 1 after. The moved agent must get its new index, or its own later
    // removal would hit the wrong slot.
    agents[0]->SetEnabled(false);
    EXPECT_EQ(agents[0]->GetManagerIndex(), -1);
    EXPECT_EQ(agents[2]->GetManagerIndex(), 0);
    ASSERT_EQ(manager->GetAgents().size(), 2u);
    EXPECT_EQ(manager->GetAgents()[0], agents[2]);
    EXPECT_EQ(manager->GetAgents()[1], agents[1]);
}

TEST_F(NavigationRegistryTest, AnIndexOfMinusOneOrPastTheCountUnregistersNothing)
{
    NavigationAgent* agent = MakeOn<NavigationAgent>({1, 0, 1});
    NavigationObstacle* obstacle = MakeOn<NavigationObstacle>({3, 0, 3});
    // With one agent and one obstacle registered, 1 is the first index past the end for both, and
    // -1 is the value an unregistered component carries. No link is registered, so all three
    // values are out of range there.
    for (int32_t bad : {-1, 1, 7})
    {
        // The calls get a variable of their own, so the check after them can show that a refused
        // index is left as it was.
        int32_t index = bad;
        manager->UnregisterAgent(index);
        manager->UnregisterObstacle(index);
        manager->UnregisterLink(index);
        EXPECT_EQ(index, bad);
    }
    EXPECT_EQ(manager->GetAgents().size(), 1u);
    EXPECT_EQ(manager->GetObstacles().size(), 1u);
    EXPECT_EQ(agent->GetManagerIndex(), 0);
    EXPECT_EQ(obstacle->GetManagerIndex(), 0);
}

TEST_F(NavigationRegistryTest, AnAgentAndAnObstacleOnOneEntityWarnOnceAndBothRegister)
{
    Entity* entity = nullptr;
    NavigationAgent* agent = MakeOn<NavigationAgent>({1, 0, 1}, &entity);
    auto* obstacle = Make<NavigationObstacle>();
    obstacle->Reset();
    entity->AddComponent(obstacle);
    size_t warnings = 0;
    // Records are matched by the entity's instance id rather than by line, so a second record
    // about this entity, whatever its text, would fail the count.
    for (const LogCapture::Record& r : LogCapture::Records())
        if (r.instanceId == entity->GetInstanceId())
            ++warnings;
    EXPECT_EQ(warnings, 1u);
    EXPECT_EQ(agent->GetManagerIndex(), 0);
    EXPECT_EQ(obstacle->GetManagerIndex(), 0);
    ASSERT_EQ(manager->GetObstacles().size(), 1u);
    // No mesh is loaded here, so registration alone leaves both handles at -1.
    EXPECT_EQ(manager->GetObstacles()[0].carveHandle, -1);
    EXPECT_EQ(manager->GetObstacles()[0].crowdHandle, -1);
}

TEST_F(NavigationRegistryTest, AnObstacleLeavingReleasesItsCrowdObstacleFirst)
{
    LoadMesh();
    NavigationObstacle* obstacle = MakeOn<NavigationObstacle>({3, 0, 3});
    ObstacleFrameHook();
    // The handle is copied now because the registry entry that holds it is gone once the obstacle
    // is disabled. The crowd can then still be asked about the old value.
    const CrowdHandle handle = manager->GetObstacles()[0].crowdHandle;
    ASSERT_NE(handle, -1);
    EXPECT_TRUE(manager->GetCrowd()->IsObstacleHandle(handle));
    obstacle->SetEnabled(false);
    EXPECT_FALSE(manager->GetCrowd()->IsObstacleHandle(handle));
    EXPECT_EQ(manager->GetObstacles().size(), 0u);
}

TEST_F(NavigationRegistryTest, ClearingTheMeshTakesEveryAgentOutOfTheCrowdAndLeavesObstacles)
{
    LoadMesh();
    NavigationAgent* a = MakeOn<NavigationAgent>({1, 0, 1});
    NavigationAgent* b = MakeOn<NavigationAgent>({5, 0, 5});
    MakeOn<NavigationObstacle>({3, 0, 3});
    ASSERT_NE(a->GetMemberHandle(), -1);
    ASSERT_NE(b->GetMemberHandle(), -1);
    // Crowd membership and registration are separate. The handles drop to -1 while both agents
    // stay in the manager's array, and that array is how a later mesh finds them again.
    manager->ClearNavMesh();
    EXPECT_EQ(a->GetMemberHandle(), -1);
    EXPECT_EQ(b->GetMemberHandle(), -1);
    EXPECT_EQ(manager->GetAgents().size(), 2u);
    EXPECT_EQ(manager->GetObstacles().size(), 1u);
    // New mesh data put every registered agent back.
    LoadMesh();
    EXPECT_NE(a->GetMemberHandle(), -1);
    EXPECT_NE(b->GetMemberHandle(), -1);
}

TEST(NavigationJobSplit, JobCountsAndRanges)
{
    EXPECT_EQ(AgentJobCount(5), 1);
    EXPECT_EQ(AgentJobCount(200), 16);
    // The second job starts between 9 and 10 agents, as whole groups of five would give. By that
    // rule 200 agents would need 40 jobs, but the count stays at 16.
    EXPECT_EQ(AgentJobCount(9), 1);
    EXPECT_EQ(AgentJobCount(10), 2);
    AgentJobRange ranges[3];
    // The agent pointers are all null, so the split can work only with addresses and counts and
    // must not look into an agent.
    std::vector<NavigationAgent*> agents(25, nullptr);
    std::vector<Transform*> transforms(25);
    std::vector<int32_t> flags(25);
    // 25 agents over 3 jobs give 8 each with one left over, which goes to the last job. The ranges
    // start at 0, 8 and 16, and the three parallel arrays must be offset alike, or a job would
    // pair an agent with another agent's transform.
    SplitAgentsIntoJobs(ranges, 3, agents.data(), transforms.data(), flags.data(), 25, 0.5f);
    EXPECT_EQ(ranges[0].count, 8);
    EXPECT_EQ(ranges[1].count, 8);
    EXPECT_EQ(ranges[2].count, 9);
    EXPECT_EQ(ranges[1].agents, agents.data() + 8);
    EXPECT_EQ(ranges[2].transforms, transforms.data() + 16);
    EXPECT_EQ(ranges[2].changeFlags, flags.data() + 16);
    EXPECT_EQ(ranges[2].dt, 0.5f);
}

TEST_F(NavigationAgentTest, WithoutAMeshTheNavigationHookDoesNothingAndTheObstacleHookStillRuns)
{
    NavigationAgent* agent = MakeOn<NavigationAgent>({1, 0, 1});
    NavigationObstacle* obstacle = MakeOn<NavigationObstacle>({3, 0, 3});
    // Counted before the hooks run, so this warning comes from placing the agent and not from a
    // frame.
    EXPECT_EQ(CountLines(kAgentNoNavMeshLine, kAgentWarningMode), 1u);
    EXPECT_EQ(agent->GetMemberHandle(), -1);
    // The version is compared by difference, so the test doesn't depend on the value a new
    // obstacle starts with.
    const int32_t version = obstacle->GetCarveVersion();
    NavigationFrameHook();
    ObstacleFrameHook();
    EXPECT_EQ(obstacle->GetCarveVersion(), version + 1) << "the first update takes a reference";
}

// Navigation data whose one tile has a vertex that is not a number: refused
// with one line naming it, and an agent placed in the scene says once that
// there is no mesh while the frames go on.
TEST_F(NavigationAgentTest, ATileWithAVertexThatIsNotANumberIsRefusedAndTheAgentLogsOnce)
{
    auto* asset = Make<NavigationMeshAsset>();
    asset->Reset();
    asset->SetName("Damaged ground");
    asset->buildParams = {kComponentTileSize, 2.0f, 0.5f, 1.0f, 0.25f};
    dtTileDescription description = dtMakeGridTile(0, 0, kComponentTileSize, 3);
    // Vertices are stored as three floats each, so index 17 is the z of vertex 5. One bad
    // coordinate is enough to have the whole tile refused.
    description.verts[5 * 3 + 2] = std::numeric_limits<float>::quiet_NaN();
    NavMeshTileData tile;
    for (uint8_t b : dtWriteTile(description))
        tile.data.PushBack(b);
    asset->tiles.push_back(tile);
    // A refused asset gives 0 instead of a usable handle, and no tile mesh is left behind that an
    // agent could join.
    EXPECT_EQ(manager->AddNavMeshData(asset), 0);
    EXPECT_EQ(manager->GetTileMesh(), nullptr);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kNavMeshTileFailedLine);
    EXPECT_NE(LogCapture::Records()[0].message.find("\"Damaged ground\""), std::string::npos)
        << LogCapture::Records()[0].message;

    NavigationAgent* agent = MakeOn<NavigationAgent>({1, 0, 1});
    EXPECT_EQ(agent->GetMemberHandle(), -1);
    // One second of frames. The total of two records afterwards, one for the tile and one for the
    // agent, shows that neither the hook nor the update logs again per frame.
    for (int frame = 0; frame < 30; ++frame)
    {
        NavigationFrameHook();
        manager->UpdateAgents(1.0f / 30.0f);
    }
    EXPECT_EQ(CountLines(kAgentNoNavMeshLine, kAgentWarningMode), 1u);
    EXPECT_EQ(LogCapture::Records().size(), 2u);
}

TEST_F(NavigationAgentTest, AFootPointOffTheMeshWarnsWithTheAgentAndStaysOut)
{
    LoadMesh();
    NavigationAgent* agent = MakeOn<NavigationAgent>({40, 0, 40});
    EXPECT_EQ(agent->GetMemberHandle(), -1);
    // Asserted before the loop, because without a matching record the loop would check nothing and
    // still pass.
    ASSERT_EQ(CountLines(kAgentNotOnNavMeshLine, kAgentWarningMode), 1u);
    for (const LogCapture::Record& r : LogCapture::Records())
    {
        if (r.line == kAgentNotOnNavMeshLine)
        {
            EXPECT_EQ(r.context, agent);
        }
    }
}

TEST_F(NavigationAgentTest, JoiningNeedsARunningWorldAndSetsTheAreaCosts)
{
    LoadMesh();
    SetWorldRunning(false);
    // Placed while the world is not running, so it is registered with index 0 but gets no crowd
    // member, although the mesh is there.
    NavigationAgent* resting = MakeOn<NavigationAgent>({1, 0, 1});
    EXPECT_EQ(resting->GetMemberHandle(), -1);
    EXPECT_EQ(resting->GetManagerIndex(), 0);
    SetWorldRunning(true);
    auto* settings = Make<NavigationSettings>();
    settings->Reset();
    // The cost is set and the settings are installed before the second agent is made, since the
    // member's filter is read right after joining, with no update in between.
    settings->SetAreaCost(7, 4.5f);
    SetManager(kNavigationSettingsSlot, settings);
    NavigationAgent* agent = MakeOn<NavigationAgent>({1, 0, 1});
    ASSERT_NE(agent->GetMemberHandle(), -1);
    const AreaFilter& filter = manager->GetCrowd()->GetFilter(agent->GetMemberHandle());
    EXPECT_EQ(filter.areaCost[7], 4.5f);
    // Area 0 was not set here, so it is compared with what the settings report and not with a
    // fixed number.
    EXPECT_EQ(filter.areaCost[0], settings->GetAreaCost(0));
    // The slot is filled through a free function, so the test empties it again rather than leave
    // its own settings object installed.
    SetManager(kNavigationSettingsSlot, nullptr);
}

TEST_F(NavigationAgentTest, ConsistencyClampsEveryField)
{
    // The getters convert to float so that one expected column serves both the integer and the
    // float fields; the small integers used here are exact in a float.
    struct Case
    {
        const char* what;
        std::function<void(NavigationAgent&)> set;
        std::function<float(const NavigationAgent&)> get;
        float expected;
    };
    // Integer fields are tried past both ends: priority is held to 0 to 99 and avoidance level to
    // 0 to 4. The height case sits exactly on the minimum and must come back unchanged, which
    // shows that the limit itself is allowed.
    const Case cases[] = {
        {"priority 120", [](NavigationAgent& a) { a.SetPriority(120); },
         [](const NavigationAgent& a) { return float(a.GetPriority()); }, 99},
        {"priority -5", [](NavigationAgent& a) { a.SetPriority(-5); },
         [](const NavigationAgent& a) { return float(a.GetPriority()); }, 0},
        {"speed below 0", [](NavigationAgent& a) { a.SetMaxSpeed(-1); },
         [](const NavigationAgent& a) { return a.GetMaxSpeed(); }, 0},
        {"speed above the maximum", [](NavigationAgent& a) { a.SetMaxSpeed(3e7f); },
         [](const NavigationAgent& a) { return a.GetMaxSpeed(); }, kMaximumAgentSpeed},
        {"stopping distance", [](NavigationAgent& a) { a.SetStoppingDistance(-2); },
         [](const NavigationAgent& a) { return a.GetStoppingDistance(); }, 0},
        {"acceleration", [](NavigationAgent& a) { a.SetMaxAcceleration(-2); },
         [](const NavigationAgent& a) { return a.GetMaxAcceleration(); }, 0},
        {"turn speed", [](NavigationAgent& a) { a.SetTurnSpeed(-2); },
         [](const NavigationAgent& a) { return a.GetTurnSpeed(); }, 0},
        {"radius 0", [](NavigationAgent& a) { a.SetRadius(0); },
         [](const NavigationAgent& a) { return a.GetRadius(); }, kNavigationMinimumSize},
        {"height at the minimum", [](NavigationAgent& a) { a.SetHeight(kNavigationMinimumSize); },
         [](const NavigationAgent& a) { return a.GetHeight(); }, kNavigationMinimumSize},
        {"avoidance level 7", [](NavigationAgent& a) { a.SetAvoidanceLevelIndex(7); },
         [](const NavigationAgent& a) { return float(a.GetAvoidanceLevelIndex()); }, 4},
        {"avoidance level -3", [](NavigationAgent& a) { a.SetAvoidanceLevelIndex(-3); },
         [](const NavigationAgent& a) { return float(a.GetAvoidanceLevelIndex()); }, 0},
    };
    for (const Case& c : cases)
    {
        // A new agent for each case, so a value left by an earlier setter can't hide a missing
        // clamp.
        NavigationAgent* agent = MakeOn<NavigationAgent>({1, 0, 1});
        c.set(*agent);
        EXPECT_EQ(c.get(*agent), c.expected) << c.what;
    }
}

TEST_F(NavigationAgentTest, MemberParametersFollowTheFieldsAndTheScale)
{
    Entity* entity = nullptr;
    NavigationAgent* agent = MakeOn<NavigationAgent>({1, 0, 1}, &entity);
    // The three scales differ so that the axis used can be told from the result. The radius takes
    // the larger horizontal scale, 0.25 * 3 = 0.75, while the height keeps 1.5 under the y scale
    // of 1.
    TransformOf(entity)->SetLocalScale({2, 1, 3});
    agent->SetRadius(0.25f);
    agent->SetHeight(1.5f);
    CrowdMemberParams p;
    agent->BuildMemberParams(p);
    EXPECT_FLOAT_EQ(p.radius, 0.75f);
    EXPECT_FLOAT_EQ(p.height, 1.5f);
    // Priority is turned round for the crowd: the agent's 50 becomes 99 - 50 = 49. Further down,
    // 120 is first clamped to 99 and gives 0, and -5 is clamped to 0 and gives 99.
    EXPECT_EQ(p.priority, 99 - 50);
    EXPECT_EQ(p.updateFlags, kUpdateVelocitySampling | kUpdateAutoLinks | kUpdateAutoBraking | kUpdateAutoReplan);
    EXPECT_EQ(p.avoidanceLevel, 4);
    agent->SetPriority(120);
    agent->SetAvoidanceLevelIndex(0);
    agent->SetSlowDownAtEnd(false);
    // The same struct is filled again, so flags from the first call must be overwritten and not
    // added to. Avoidance level 0 drops velocity sampling, and no slowing down at the end drops
    // auto braking.
    agent->BuildMemberParams(p);
    EXPECT_EQ(p.priority, 0);
    EXPECT_EQ(p.updateFlags, kUpdateAutoLinks | kUpdateAutoReplan);
    agent->SetPriority(-5);
    agent->BuildMemberParams(p);
    EXPECT_EQ(p.priority, 99);
}

TEST_F(NavigationAgentTest, SettersReachTheMemberOnlyWhileInTheCrowd)
{
    LoadMesh();
    SetWorldRunning(false);
    NavigationAgent* agent = MakeOn<NavigationAgent>({1, 0, 1});
    // There is no member yet, so the speed can only be kept in the agent's own field. It must
    // reach the member later, when the agent joins.
    agent->SetMaxSpeed(1.25f);
    EXPECT_EQ(agent->GetMaxSpeed(), 1.25f);
    SetWorldRunning(true);
    // The test joins the agent explicitly after starting the world; the new member is then built
    // from the stored fields and has the speed 1.25.
    agent->EnsureInCrowd();
    ASSERT_NE(agent->GetMemberHandle(), -1);
    EXPECT_EQ(MemberOf(*agent).params.maxSpeed, 1.25f);
    agent->SetMaxSpeed(2.5f);
    // The member must receive the clamped level 4, not the raw 9 passed to the setter.
    agent->SetAvoidanceLevelIndex(9);
    EXPECT_EQ(MemberOf(*agent).params.maxSpeed, 2.5f);
    EXPECT_EQ(MemberOf(*agent).params.avoidanceLevel, 4);
}

TEST_F(NavigationAgentTest, MovesByOtherCodeReachTheCrowdUnlessPositionSyncIsOff)
{
    LoadMesh();
    Entity* entity = nullptr;
    NavigationAgent* agent = MakeOn<NavigationAgent>({1, 0, 1}, &entity);
    ASSERT_NE(agent->GetMemberHandle(), -1);
    // The transform's change message moves the member at once; no update is run in between.
    TransformOf(entity)->SetLocalPosition({3, 0, 2});
    EXPECT_FLOAT_EQ(MemberOf(*agent).position.x, 3.0f);
    EXPECT_FLOAT_EQ(MemberOf(*agent).position.z, 2.0f);
    // With position sync off the member stays at x = 3 although the transform goes to 5. Rotation
    // and scale changes are still handled below with the flag off.
    agent->SetSyncPosition(false);
    TransformOf(entity)->SetLocalPosition({5, 0, 5});
    EXPECT_FLOAT_EQ(MemberOf(*agent).position.x, 3.0f);
    // Rotation resets the heading; scale rebuilds the parameters.
    agent->SetHeadingForTest(1.0f);
    TransformOf(entity)->SetLocalRotation(EulerToQuaternion({0, 0.5f, 0}));
    EXPECT_EQ(agent->GetHeading(), UnsetMarker);
    TransformOf(entity)->SetLocalScale({2, 1, 2});
    EXPECT_FLOAT_EQ(MemberOf(*agent).params.radius, 2.0f * kDefaultAgentRadius);
}

TEST_F(NavigationAgentTest, WriteBackPutsTheFootPointOnTheMemberAndOnlyOtherListenersHearIt)
{
    LoadMesh();
    Entity* entity = nullptr;
    NavigationAgent* agent = MakeOn<NavigationAgent>({1, 0, 1}, &entity, true);
    agent->SetPivotOffset(0.5f);
    ASSERT_NE(agent->GetMemberHandle(), -1);
    // The height equals the pivot offset, which puts the foot point at y = 0.
    TransformOf(entity)->SetLocalPosition({4, 0.5f, 3});
    // Cleared after the move above, which sends messages of its own, so that only those of the
    // write-back are examined.
    Received().clear();
    manager->UpdateAgents(0.1f);
    const Vector3 at = TransformOf(entity)->GetWorldPosition();
    const Vector3 member = MemberOf(*agent).position;
    EXPECT_NEAR(member.x, 4.0f, 0.1f);
    EXPECT_NEAR(at.x, member.x, 1e-4f);
    // The transform sits the pivot offset above the member, since the member marks the foot point
    // and not the entity's origin.
    EXPECT_NEAR(at.y, member.y + 0.5f, 1e-4f);
    EXPECT_NEAR(at.z, member.z, 1e-4f);
    bool heard = false;
    for (const ReceivedMessage& m : Received())
        heard |= m.entity == entity && m.messageId == kTransformChangedMessage.id;
    EXPECT_TRUE(heard) << "the listener on the same entity";
    EXPECT_NE(agent->GetHeading(), UnsetMarker) << "the agent's own handler would have reset it";
    EXPECT_EQ(GetLastAgentJobCount(), 1);
}

TEST_F(NavigationAgentTest, AFrameWithoutTimeMovesNothing)
{
    LoadMesh();
    Entity* entity = nullptr;
    NavigationAgent* agent = MakeOn<NavigationAgent>({1, 0, 1}, &entity);
    // The member is moved directly, so it and the transform disagree. A write-back in a frame of
    // length 0 would show as x = 4 instead of 1.
    MemberOf(*agent).position = Vector3(4, 0, 3);
    manager->UpdateAgents(0.0f);
    EXPECT_FLOAT_EQ(TransformOf(entity)->GetWorldPosition().x, 1.0f);
}

TEST_F(NavigationAgentTest, HeadingSteps)
{
    LoadMesh();
    Entity* entity = nullptr;
    NavigationAgent* agent = MakeOn<NavigationAgent>({1, 0, 1}, &entity);
    Transform& transform = *TransformOf(entity);
    transform.SetLocalRotation(EulerToQuaternion({0, 0.7f, 0}));
    // An unset heading is taken from the transform's current yaw, so a resting agent keeps facing
    // the way it was placed.
    agent->SetHeadingForTest(UnsetMarker);
    MemberOf(*agent).velocity = Vector3(0, 0, 0);
    agent->UpdateHeading(transform, 0.1f);
    EXPECT_NEAR(agent->GetHeading(), 0.7f, 1e-5f) << "the yaw, without motion";
    const Quaternion q = transform.GetWorldRotation();
    // A turn about y by an angle h has y = sin(h / 2) and w = cos(h / 2), so a yaw of 0.7 gives
    // half angles of 0.35. A zero x shows that the rotation written is a pure yaw.
    EXPECT_NEAR(q.y, std::sin(0.35f), 1e-5f);
    EXPECT_NEAR(q.w, std::cos(0.35f), 1e-5f);
    EXPECT_NEAR(q.x, 0.0f, 1e-6f);

    // At the threshold the heading stays.
    agent->SetHeadingForTest(0.0f);
    // Motion along +x asks for a heading of pi / 2, so with a whole second to turn in, a turn that
    // did start would be plain to see.
    MemberOf(*agent).velocity = Vector3(0.03f, 0, 0.0f);
    agent->UpdateHeading(transform, 1.0f);
    EXPECT_EQ(agent->GetHeading(), 0.0f);

    // A turn speed of 0 never turns.
    agent->SetTurnSpeed(0.0f);
    MemberOf(*agent).velocity = Vector3(2, 0, 0);
    agent->UpdateHeading(transform, 1.0f);
    EXPECT_EQ(agent->GetHeading(), 0.0f);

    // An error of exactly pi turns towards positive angles; no overshoot.
    agent->SetTurnSpeed(90.0f);
    MemberOf(*agent).velocity = Vector3(0, 0, -2);
    // Motion along -z asks for pi. At 90 degrees per second, half a second allows 45 degrees, so
    // the heading goes from 0 to pi / 4.
    agent->UpdateHeading(transform, 0.5f);
    EXPECT_NEAR(agent->GetHeading(), kPi / 4.0f, 1e-5f);
    // The allowed step is now far larger than the remaining pi / 4, so it must be cut to the
    // difference and end exactly on pi / 2, the direction of +x.
    agent->SetTurnSpeed(100000.0f);
    MemberOf(*agent).velocity = Vector3(2, 0, 0);
    agent->UpdateHeading(transform, 10.0f);
    EXPECT_NEAR(agent->GetHeading(), kPi / 2.0f, 1e-5f);
}

TEST(NavigationAngles, WrapAngleDifference)
{
    // The result is b - a brought into the range above -pi up to and including pi, so a difference
    // of -pi comes out as +pi. From -3 to 3 the short way is 6 - 2 * pi, about -0.28, and 4 * pi +
    // 0.5 shows that more than one full turn is removed.
    const struct
    {
        float a, b, expected;
    } cases[] = {
        {0, 1, 1}, {1, 0, -1}, {0, kPi, kPi}, {kPi, 0, kPi}, {0, -kPi, kPi}, {0, 3 * kPi / 2, -kPi / 2},
        {-3, 3, 6 - 2 * kPi}, {0, 0, 0}, {0, 4 * kPi + 0.5f, 0.5f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(WrapAngleDifference(c.a, c.b), c.expected, 1e-5f) << c.a << " to " << c.b;
}

TEST_F(NavigationAgentTest, PivotOffsetAndRotationSync)
{
    LoadMesh();
    Entity* entity = nullptr;
    NavigationAgent* agent = MakeOn<NavigationAgent>({2, 0, 2}, &entity, true);
    Received().clear();
    // The offset takes effect at once: the foot point stays on the ground at 0 and the entity is
    // lifted to y = 1 without an update.
    agent->SetPivotOffset(1.0f);
    EXPECT_NEAR(TransformOf(entity)->GetWorldPosition().y, 1.0f, 1e-5f);
    EXPECT_FALSE(Received().empty()) << "a normal notification";
    // Setting the flag to the value it already has must leave this heading alone. Only after a
    // real change, off and on again, is it forgotten and later taken afresh from the transform.
    agent->SetHeadingForTest(0.3f);
    agent->SetSyncRotation(true);
    EXPECT_EQ(agent->GetHeading(), 0.3f) << "unchanged bit";
    agent->SetSyncRotation(false);
    agent->SetSyncRotation(true);
    EXPECT_EQ(agent->GetHeading(), UnsetMarker);
    // No renderer: the defaults.
    agent->SetRadius(3.0f);
    agent->FitToRendererBounds();
    EXPECT_EQ(agent->GetRadius(), kDefaultAgentRadius);
    EXPECT_EQ(agent->GetHeight(), kDefaultAgentHeight);
    EXPECT_EQ(agent->GetPivotOffset(), 0.0f);
}

TEST_F(NavigationAgentTest, StoredFormInEveryPass)
{
    auto* agent = Make<NavigationAgent>();
    agent->Reset();
    // The values set from here on differ from one another, so two fields swapped in the stored
    // order would not go unnoticed.
    agent->SetRadius(0.75f);
    agent->SetMaxSpeed(4.0f);
    agent->SetMaxAcceleration(6.0f);
    agent->SetPriority(12);
    agent->SetTurnSpeed(90.0f);
    agent->SetStoppingDistance(0.25f);
    agent->SetSlowDownAtEnd(false);
    agent->SetHeight(1.5f);
    agent->SetPivotOffset(0.125f);
    agent->SetAreaMask(0x15u);
    agent->SetAvoidanceLevelIndex(2);
    agent->SetSyncPosition(false);
    const std::vector<uint8_t> bytes = WriteWith([&](auto& pass) { agent->Transfer(pass); }, kTransferKeepOwner);
    StoredBytes expected;
    expected.Put<uint8_t>(1).Pad();
    expected.Put(0.75f).Put(4.0f).Put(6.0f).Put<int32_t>(12).Put(90.0f).Put(0.25f);
    // The 0 in the middle is the slow-down flag switched off above. These three single bytes are
    // padded before the next four-byte value, and leaving out the padding would shift everything
    // after them.
    expected.Put<uint8_t>(1).Put<uint8_t>(0).Put<uint8_t>(1).Pad();
    expected.Put(1.5f).Put(0.125f).Put<uint32_t>(0x15u).Put<int32_t>(2);
    EXPECT_EQ(bytes, expected.data);

    // The checked fields lie at the front, in the middle and at the end of the stored data, so a
    // pass that loses its place in the bytes fails at one of them.
    auto check = [&](NavigationAgent& copy, const char* pass)
    {
        EXPECT_EQ(copy.GetRadius(), 0.75f) << pass;
        EXPECT_EQ(copy.GetPriority(), 12) << pass;
        EXPECT_FALSE(copy.GetSlowDownAtEnd()) << pass;
        EXPECT_EQ(copy.GetPivotOffset(), 0.125f) << pass;
        EXPECT_EQ(copy.GetAreaMask(), 0x15u) << pass;
        EXPECT_EQ(copy.GetAvoidanceLevelIndex(), 2) << pass;
        EXPECT_TRUE(copy.GetSyncPosition()) << pass << ": sync flags are not stored";
    };
    // Each pass reads into a fresh agent, so values from an earlier pass can't make a failed read
    // look right.
    auto* copy = Make<NavigationAgent>();
    copy->Reset();
    ReadWith(bytes, [&](auto& pass) { copy->Transfer(pass); }, kTransferKeepOwner);
    check(*copy, "native");
    auto* swapped = Make<NavigationAgent>();
    swapped->Reset();
    // The swapped reader needs bytes written in the opposite order, so the agent is written again
    // instead of reusing the native bytes.
    const std::vector<uint8_t> mirrored =
        WriteWith<MirroredWriter>([&](auto& pass) { agent->Transfer(pass); }, kTransferKeepOwner);
    ReadWith<SwappedBinaryReader>(mirrored, [&](auto& pass) { swapped->Transfer(pass); }, kTransferKeepOwner);
    check(*swapped, "swapped");
    auto* tree = Make<NavigationAgent>();
    tree->Reset();
    ReadThroughLayoutTree(*agent, *tree);
    check(*tree, "layout tree");
}

} // namespace

namespace
{

// Three agents walk to their destinations over 300 frames of the navigation
// hook's work; their transforms end at the destinations.
TEST_F(NavigationAgentTest, ThreeAgentsReachTheirDestinations)
{
    LoadMesh({{0, 0}}, 4);
    const Vector3 starts[3] = {{1, 0, 1}, {1, 0, 7}, {7, 0, 1}};
    // The straight routes cross near the middle of the mesh: the first and third meet at (4, 4),
    // and the second crosses the first at about (4.3, 4.3). The agents therefore have to get past
    // one another on the way.
    const Vector3 goals[3] = {{7, 0, 7}, {7, 0, 2}, {2, 0, 6}};
    Entity* entities[3];
    NavigationAgent* agents[3];
    for (int i = 0; i < 3; ++i)
    {
        agents[i] = MakeOn<NavigationAgent>(starts[i], &entities[i]);
        agents[i]->SetStoppingDistance(0.2f);
        ASSERT_NE(agents[i]->GetMemberHandle(), -1);
        // The target goes straight to the crowd member, which is why the handle is asserted first.
        ASSERT_TRUE(manager->GetCrowd()->RequestMoveTarget(agents[i]->GetMemberHandle(), goals[i]));
    }
    // 300 steps of 1/30 second are ten seconds of walking.
    for (int frame = 0; frame < 300; ++frame)
        manager->UpdateAgents(1.0f / 30.0f);
    for (int i = 0; i < 3; ++i)
    {
        const Vector3 at = TransformOf(entities[i])->GetWorldPosition();
        const float dx = at.x - goals[i].x, dz = at.z - goals[i].z;
        // An agent may halt anywhere within its stopping distance of 0.2, so that is allowed plus
        // a small margin. Height is left out of the distance.
        EXPECT_LE(std::sqrt(dx * dx + dz * dz), 0.2f + 0.05f) << "agent " << i;
    }
}

} // namespace

namespace
{

// The range table is shared, so an update reached from inside another (a
// listener of the write-back calling into navigation) returns at once.
TEST_F(NavigationAgentTest, AnUpdateReachedFromInsideAnotherReturns)
{
    LoadMesh();
    Entity* entity = nullptr;
    NavigationAgent* agent = MakeOn<NavigationAgent>({1, 0, 1}, &entity, true);
    ASSERT_NE(agent->GetMemberHandle(), -1);
    int nested = 0;
    OnTransformChanged() = [&](TransformListener*, uint32_t)
    {
        ++nested;
        // The limit matters only if the nested call does run: the recursion then ends at 50 and
        // the test fails with a count instead of exhausting the stack.
        if (nested < 50)
            manager->UpdateAgents(0.1f);
    };
    manager->UpdateAgents(0.1f);
    // The nested call returns before it writes a transform, so the listener is called once, by the
    // outer update.
    EXPECT_EQ(nested, 1) << "the nested update marked nothing";
    EXPECT_EQ(CountLines(kAgentUpdateReenteredLine, 1), 1u);
    // This listener only counts, so the next update runs without nesting. Reaching 2 shows that
    // the mark for a running update is taken back when the outer one ends.
    OnTransformChanged() = [&](TransformListener*, uint32_t) { ++nested; };
    manager->UpdateAgents(0.1f);
    // The listener refers to a local variable of this test, so it must be removed before the test
    // returns.
    OnTransformChanged() = nullptr;
    EXPECT_EQ(nested, 2) << "a later update runs again";
}

} // namespace

namespace
{

TEST_F(NavigationRegistryTest, DestroyingARegisteredEntityEmptiesTheRegistries)
{
    Entity* entity = nullptr;
    MakeOn<NavigationAgent>({1, 0, 1}, &entity);
    Entity* other = nullptr;
    MakeOn<NavigationObstacle>({2, 0, 2}, &other);
    MakeOn<NavigationAgent>({3, 0, 3});
    // The first agent holds index 0 and the remaining one index 1. Destroying the entity must
    // unregister its agent, or the array would keep a pointer to a destroyed object; the remaining
    // agent then moves down to index 0.
    DestroyEntityWithComponents(entity);
    DestroyEntityWithComponents(other);
    ASSERT_EQ(manager->GetAgents().size(), 1u);
    EXPECT_EQ(manager->GetAgents()[0]->GetManagerIndex(), 0);
    EXPECT_EQ(manager->GetObstacles().size(), 0u);
}

} // namespace
