#include "CrowdTestSupport.h"
#include "navigation/VelocitySampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{

constexpr float kHorizon = 10.0f;

// Only the impact time counts: the penalty is 1 / (t / horizon + ε).
constexpr AvoidanceLevel kTimeOnly = {0.4f, 0.0f, 0.0f, 1.0f, 7, 3, 3};

CrowdObstacle ObstacleAt(const Vector3& position)
{
    CrowdObstacle o = {};
    o.position = position;
    return o;
}

float PenaltyFor(float t)
{
    return 1.0f / (t / kHorizon + kSamplerTimeEpsilon);
}

// A member of radius 0.5 and height 2 standing at the origin.
std::unique_ptr<VelocitySampler> MakeSampler(const Vector3& at = Vector3(0, 0, 0))
{
    auto sampler = std::make_unique<VelocitySampler>();
    sampler->Clear();
    sampler->Begin(at, 0.5f, 2.0f);
    return sampler;
}

float Score(VelocitySampler& s, const Vector2& v, const Vector2& at = Vector2(), const Vector2& vel = Vector2())
{
    s.Prepare(2.0f, kHorizon, kTimeOnly);
    return s.ScoreSample(v, at, vel, v);
}

TEST(VelocitySamplerTest, TheTimeOfImpactOfEachShape)
{
    {
        // Ahead at 5, combined radius 1: reached after 4 seconds.
        auto s = MakeSampler();
        s->AddCircle(Vector3(5, 0, 0), 0.5f, 1.0f, Vector3(0, 0, 0));
        EXPECT_FLOAT_EQ(Score(*s, Vector2(1, 0)), PenaltyFor(4.0f));
        EXPECT_FLOAT_EQ(Score(*s, Vector2(-1, 0)), PenaltyFor(kHorizon));
    }
    {
        // Already overlapping: t0 = −0.5, t1 = 1.5 count as −2 t0 / t1.
        auto s = MakeSampler();
        s->AddCircle(Vector3(0.5f, 0, 0), 0.5f, 1.0f, Vector3(0, 0, 0));
        EXPECT_NEAR(Score(*s, Vector2(1, 0)), PenaltyFor(2.0f / 3.0f), 1e-4f);
    }
    {
        // Half the avoidance: the relative velocity is v − (cv + vel) / 2.
        auto s = MakeSampler();
        s->AddCircle(Vector3(5, 0, 0), 0.5f, 0.5f, Vector3(1, 0, 0));
        EXPECT_FLOAT_EQ(Score(*s, Vector2(1, 0)), PenaltyFor(8.0f));
    }
    {
        // The near side of a box between z −2 and 2: met in the middle after
        // 4 seconds, which counts half; its end circles are missed.
        auto s = MakeSampler();
        s->AddBox(ObstacleAt(Vector3(5, 1, 0)), Vector3(0.5f, 1.5f, 2), Vector3(1, 0, 0), Vector3(0, 1, 0),
                  Vector3(0, 0, 1), Vector3(0, 0, 0));
        ASSERT_EQ(s->GetSideCount(), 1);
        EXPECT_NEAR(Score(*s, Vector2(1, 0)), PenaltyFor(2.0f), 1e-4f);
    }
    {
        // The same side from z 0 to 4 is met at its end: the full time.
        auto s = MakeSampler();
        s->AddBox(ObstacleAt(Vector3(5, 1, 2)), Vector3(0.5f, 1.5f, 2), Vector3(1, 0, 0), Vector3(0, 1, 0),
                  Vector3(0, 0, 1), Vector3(0, 0, 0));
        EXPECT_NEAR(Score(*s, Vector2(1, 0)), PenaltyFor(4.0f), 1e-4f);
    }
    {
        // A wall 3 ahead counts twice its time.
        auto s = MakeSampler();
        s->AddWall(Vector3(3, 0, 5), Vector3(3, 0, -5));
        ASSERT_EQ(s->GetWallCount(), 1);
        EXPECT_FALSE(s->GetWall(0).touching);
        EXPECT_FLOAT_EQ(Score(*s, Vector2(1, 0)), PenaltyFor(6.0f));
        EXPECT_FLOAT_EQ(Score(*s, Vector2(0, 1)), PenaltyFor(kHorizon));
    }
}

TEST(VelocitySamplerTest, WallsSeenFromBehindAreLeftOutAndATouchingWallForbidsWalkingIntoIt)
{
    auto behind = MakeSampler();
    behind->AddWall(Vector3(3, 0, -5), Vector3(3, 0, 5));
    EXPECT_EQ(behind->GetWallCount(), 0);

    auto touching = MakeSampler(Vector3(3, 0, 0));
    touching->AddWall(Vector3(3, 0, 5), Vector3(3, 0, -5));
    ASSERT_EQ(touching->GetWallCount(), 1);
    EXPECT_TRUE(touching->GetWall(0).touching);
    const Vector2 at(3, 0);
    EXPECT_FLOAT_EQ(Score(*touching, Vector2(1, 0), at), PenaltyFor(0.0f));
    EXPECT_FLOAT_EQ(Score(*touching, Vector2(0, 1), at), PenaltyFor(0.0f));
    EXPECT_FLOAT_EQ(Score(*touching, Vector2(-1, 0), at), PenaltyFor(kHorizon));

    // Even a touching wall seen from behind is kept, and sampling never
    // chooses a velocity into it.
    auto inside = MakeSampler(Vector3(3, 0, 0));
    inside->AddWall(Vector3(3, 0, -5), Vector3(3, 0, 5));
    ASSERT_EQ(inside->GetWallCount(), 1);
    Vector3 chosen;
    EXPECT_GT(touching->SampleAdaptive(Vector3(0, 0, 0), Vector3(2, 0, 0), 0.5f, 2.0f, 2.0f, chosen, kHorizon,
                                       kCrowdDefaultAvoidanceLevel),
              0);
    EXPECT_LT(chosen.x, 0.0f);
}

TEST(VelocitySamplerTest, ObstaclesBecomeCirclesAndSides)
{
    const Vector3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1), still(0, 0, 0);
    {
        // An upright capsule is one circle of its radius plus the member's.
        auto s = MakeSampler();
        s->AddCapsule(ObstacleAt(Vector3(3, 1, 0)), Vector3(0.5f, 1, 0.5f), y, still);
        EXPECT_EQ(s->GetCircleCount(), 1);
        EXPECT_EQ(s->GetSideCount(), 0);
        EXPECT_FLOAT_EQ(s->GetCircle(0).radius, 1.0f);
    }
    {
        // A lying one: both ends of its segment and the side between them.
        auto s = MakeSampler();
        s->AddCapsule(ObstacleAt(Vector3(3, 1, 0)), Vector3(0.5f, 2, 0.5f), x, Vector3(0, 0, 1));
        ASSERT_EQ(s->GetCircleCount(), 2);
        ASSERT_EQ(s->GetSideCount(), 1);
        EXPECT_FLOAT_EQ(s->GetSide(0).radius, 1.0f);
        EXPECT_EQ(s->GetSide(0).velocity, Vector2(0, 1));
        EXPECT_FLOAT_EQ(std::fabs(s->GetCircle(0).position.x - s->GetCircle(1).position.x), 3.0f);
    }
    {
        // Above the member's head: nothing.
        auto s = MakeSampler();
        s->AddCapsule(ObstacleAt(Vector3(3, 5, 0)), Vector3(0.5f, 1, 0.5f), y, still);
        s->AddBox(ObstacleAt(Vector3(3, 5, 0)), Vector3(0.5f, 1, 0.5f), x, y, z, still);
        EXPECT_EQ(s->GetCircleCount(), 0);
        EXPECT_EQ(s->GetSideCount(), 0);
    }
    {
        // A box ahead shows the member its near edge and that edge's corners.
        auto s = MakeSampler();
        s->AddBox(ObstacleAt(Vector3(5, 1, 0)), Vector3(0.5f, 1.5f, 2), x, y, z, still);
        ASSERT_EQ(s->GetSideCount(), 1);
        EXPECT_FLOAT_EQ(s->GetSide(0).p.x, 4.5f);
        EXPECT_FLOAT_EQ(s->GetSide(0).q.x, 4.5f);
        EXPECT_FLOAT_EQ(s->GetSide(0).radius, 0.5f);
        ASSERT_EQ(s->GetCircleCount(), 2);
        EXPECT_FLOAT_EQ(s->GetCircle(0).position.x, 4.5f);
        EXPECT_FLOAT_EQ(s->GetCircle(1).position.x, 4.5f);
        EXPECT_FLOAT_EQ(s->GetCircle(0).radius, 0.5f);
    }
    {
        // Just inside its far edge, that edge alone is within touching distance.
        auto s = MakeSampler(Vector3(5.495f, 0, 0));
        s->AddBox(ObstacleAt(Vector3(5, 1, 0)), Vector3(0.5f, 1.5f, 2), x, y, z, still);
        ASSERT_EQ(s->GetSideCount(), 1);
        EXPECT_FLOAT_EQ(s->GetSide(0).p.x, 5.5f);
        EXPECT_EQ(s->GetCircleCount(), 2);
    }
    {
        // The 105th circle is ignored.
        auto s = MakeSampler();
        for (int i = 0; i < kSamplerMaxItems + 1; ++i)
            s->AddCircle(Vector3(float(i), 0, 10), 0.5f, 1.0f, still);
        EXPECT_EQ(s->GetCircleCount(), kSamplerMaxItems);
        EXPECT_FLOAT_EQ(s->GetCircle(kSamplerMaxItems - 1).position.x, float(kSamplerMaxItems - 1));
    }
}

TEST(VelocitySamplerTest, PatternRingsAndClamps)
{
    Vector2 pattern[kSamplerMaxPatternPoints];
    ASSERT_EQ(BuildSamplePattern(pattern, 5, 2, 0.0f), 11);
    EXPECT_EQ(pattern[0], Vector2(0, 0));
    EXPECT_NEAR(pattern[1].x, 1.0f, 1e-6f);
    EXPECT_NEAR(pattern[1].y, 0.0f, 1e-6f);
    // The inner, odd ring is half as wide and turned by half a division.
    const float half = 3.14159265f / 5.0f;
    EXPECT_NEAR(pattern[6].x, 0.5f * std::cos(half), 1e-6f);
    EXPECT_NEAR(pattern[6].y, 0.5f * std::sin(half), 1e-6f);
    // The first direction follows the heading.
    BuildSamplePattern(pattern, 4, 1, 1.5707963f);
    EXPECT_NEAR(pattern[1].x, 0.0f, 1e-6f);
    EXPECT_NEAR(pattern[1].y, 1.0f, 1e-6f);

    struct Case
    {
        int divisions, rings, points;
    } cases[] = {{7, 3, 22}, {9, 0, 8}, {0, 5, 4}, {1, 1, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(BuildSamplePattern(pattern, c.divisions, c.rings, 0.0f), c.points)
            << c.divisions << " × " << c.rings;
}

TEST(VelocitySamplerTest, AdaptiveSampling)
{
    const Vector3 desired(2, 0, 0), still(0, 0, 0);
    Vector3 chosen;
    {
        // Nothing to avoid: the desired velocity exactly, nothing scored.
        auto s = MakeSampler();
        const Vector3 odd(1.2345f, 0.5f, -0.75f);
        EXPECT_EQ(s->SampleAdaptive(still, odd, 0.5f, 2.0f, 2.0f, chosen, kHorizon, kCrowdDefaultAvoidanceLevel), 0);
        EXPECT_EQ(chosen, odd);
    }
    {
        // Something to avoid but no wish to move: standing still.
        auto s = MakeSampler();
        s->AddCircle(Vector3(3, 0, 0), 0.5f, 1.0f, still);
        chosen = desired;
        EXPECT_EQ(s->SampleAdaptive(still, still, 0.5f, 2.0f, 0.0f, chosen, kHorizon, kCrowdDefaultAvoidanceLevel), 0);
        EXPECT_EQ(chosen, still);
    }

    // A circle too far to matter, and a preference for slow candidates, so
    // that every refinement stays well inside the speed limit.
    auto levelOf = [](uint8_t divisions, uint8_t rings, uint8_t depth) {
        return AvoidanceLevel{0.4f, 0.0f, 1.0f, 1.0f, divisions, rings, depth};
    };
    struct Case
    {
        AvoidanceLevel level;
        int32_t scored;
    } cases[] = {{levelOf(5, 2, 1), 11}, {levelOf(5, 2, 2), 22}, {levelOf(7, 2, 3), 45},
                 {levelOf(7, 3, 3), 66}, {levelOf(12, 9, 1), 22}, {levelOf(0, 0, 1), 2}};
    for (const Case& c : cases)
    {
        auto s = MakeSampler();
        s->AddCircle(Vector3(100, 0, 100), 0.5f, 1.0f, still);
        EXPECT_EQ(s->SampleAdaptive(still, desired, 0.5f, 2.0f, 2.0f, chosen, kHorizon, c.level), c.scored)
            << int(c.level.divisions) << " × " << int(c.level.rings) << " × " << int(c.level.depth);
        if (c.scored > 2)
        {
            EXPECT_LT(chosen.x * chosen.x + chosen.z * chosen.z, 0.25f);
        }
    }
    {
        // Depth 0 scores nothing and ends on the biased centre, leaning right.
        auto s = MakeSampler();
        s->AddCircle(Vector3(100, 0, 100), 0.5f, 1.0f, still);
        EXPECT_EQ(s->SampleAdaptive(still, desired, 0.5f, 2.0f, 2.0f, chosen, kHorizon, levelOf(7, 3, 0)), 0);
        EXPECT_FLOAT_EQ(chosen.x, 0.8f);
        EXPECT_FLOAT_EQ(chosen.z, -2.0f * kSamplerSidewaysFactor);
    }
    {
        // All candidates equal: only a strictly better one replaces the
        // desired velocity, which is scored first.
        auto s = MakeSampler();
        s->AddCircle(Vector3(100, 0, 100), 0.5f, 1.0f, still);
        const AvoidanceLevel flat = {0.4f, 0.0f, 0.0f, 1.0f, 7, 3, 1};
        EXPECT_EQ(s->SampleAdaptive(still, desired, 0.5f, 2.0f, 2.0f, chosen, kHorizon, flat), 22);
        EXPECT_EQ(chosen, desired);
    }
    {
        // Head-on: the chosen velocity turns away from the circle.
        auto s = MakeSampler();
        s->AddCircle(Vector3(2, 0, 0), 0.5f, 1.0f, still);
        s->SampleAdaptive(still, desired, 0.5f, 2.0f, 2.0f, chosen, 2.5f, kCrowdDefaultAvoidanceLevel);
        EXPECT_GT(std::fabs(chosen.z), 0.1f);
        EXPECT_LE(chosen.x * chosen.x + chosen.z * chosen.z, 2.001f * 2.001f);
    }
}

class SampleMembersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.AddGrid(12));
        ASSERT_TRUE(crowd.Init(4));
        ASSERT_TRUE(crowd.SetNavMesh(&world.mesh, nullptr, 0.5f, 4096));
    }
    CrowdHandle Add(const Vector3& at, uint8_t priority, bool sampling = true)
    {
        CrowdMemberParams p = TestMemberParams();
        p.priority = priority;
        p.avoidanceLevel = 4;
        if (sampling)
            p.updateFlags |= kUpdateVelocitySampling;
        CrowdHandle h = -1;
        EXPECT_TRUE(crowd.AddMember(h, at, p));
        crowd.GetMember(h).desiredVelocity = Vector3(1, 0, 0);
        crowd.GetMember(h).desiredSpeed = 1.0f;
        return h;
    }
    void List(CrowdHandle a, int32_t id)
    {
        CrowdMember& m = crowd.GetMember(a);
        m.neighbours[m.neighbourCount++] = {id, 0.0f};
    }
    // Samples the member at position index of the active list alone.
    void Sample(int32_t index)
    {
        crowd.GatherActiveMembers();
        crowd.GatherActiveObstacles();
        CrowdJobContext context = {};
        context.avoidanceLevels = &crowd.GetAvoidanceLevel(0);
        context.members = &crowd.GetMember(0);
        context.filters = &crowd.GetFilter(0);
        context.activeMembers = crowd.GetActiveMembers();
        context.activeMemberCount = crowd.GetActiveMemberCount();
        context.activeObstacles = crowd.GetActiveObstacles();
        context.activeObstacleCount = crowd.GetActiveObstacleCount();
        context.timeHorizon = crowd.GetTimeHorizon();
        const CrowdJobRange range = {&crowd.GetMember(0), &crowd.GetLinkTraversal(0),
                                     crowd.GetActiveMembers() + index, 1};
        SampleMembers(range, context, *sampler);
    }

    TestTileMesh world;
    CrowdSimulation crowd;
    std::unique_ptr<VelocitySampler> sampler = std::make_unique<VelocitySampler>();
};

TEST_F(SampleMembersTest, ThePriorityShareOfEachNeighbour)
{
    struct Case
    {
        uint8_t a, b;
        bool bListsA;
        float weight;
    } cases[] = {{50, 50, true, 0.5f}, {50, 60, true, 1.0f}, {60, 50, true, 0.0f}, {60, 50, false, 1.0f},
                 {50, 50, false, 1.0f}};
    for (const Case& c : cases)
    {
        crowd.Init(4);
        ASSERT_TRUE(crowd.SetNavMesh(&world.mesh, nullptr, 0.5f, 4096));
        const CrowdHandle a = Add(Vector3(3, 0, 3), c.a), b = Add(Vector3(4, 0, 3), c.b);
        List(a, 1);
        if (c.bListsA)
            List(b, 0);
        Sample(0);
        ASSERT_EQ(sampler->GetCircleCount(), 1);
        EXPECT_FLOAT_EQ(sampler->GetCircle(0).weight, c.weight) << int(c.a) << " / " << int(c.b) << " " << c.bListsA;
        EXPECT_FLOAT_EQ(sampler->GetCircle(0).radius, 1.0f);
        (void)b;
    }
}

TEST_F(SampleMembersTest, WithoutSamplingTheMemberTakesItsDesiredVelocity)
{
    const CrowdHandle a = Add(Vector3(3, 0, 3), 50, false), b = Add(Vector3(4, 0, 3), 50);
    List(a, 1);
    List(b, 0);
    crowd.GetMember(a).newVelocity = Vector3(9, 9, 9);
    Sample(0);
    EXPECT_EQ(crowd.GetMember(a).newVelocity, Vector3(1, 0, 0));
    // A member on a link keeps what it has.
    crowd.GetMember(b).state = kMemberOnLink;
    crowd.GetMember(b).newVelocity = Vector3(9, 9, 9);
    Sample(1);
    EXPECT_EQ(crowd.GetMember(b).newVelocity, Vector3(9, 9, 9));
}

} // namespace
