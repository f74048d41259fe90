/*
 * Checks the steering step by calling SteerMembers directly on members filled in by hand, without
 * a mesh, a crowd or jobs. A test adds members, changes the fields its case is about, calls Steer,
 * and reads the speed, velocity and flags back from the members list. Steer takes a copy of all
 * positions first, and separation reads that copy. A test that runs several cases has to clear
 * both members and active in between, because the two lists must grow in step for the indices to
 * match.
 */
#include "CrowdTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

// Hand-built members: no mesh, steering alone over one range.
class CrowdSteeringTest : public ::testing::Test
{
protected:
    // Builds a walking, active member with a two-polygon corridor. The returned reference points
    // into the members vector and stays valid only while the vector does not reallocate. Each
    // member borrows its own row of storage as its path, so a test can have eight at most.
    CrowdMember& Add(const Vector3& position)
    {
        CrowdMember m;
        // Every field not set below has to be zero, such as neighbourCount and cornerCount, or
        // steering would read leftovers.
        std::memset(static_cast<void*>(&m), 0, sizeof(m));
        m.params = TestMemberParams(0.5f, 2.0f);
        // TestMemberParams switches automatic braking on; here it is off unless a test asks for
        // it.
        m.params.updateFlags = 0;
        m.state = kMemberWalking;
        m.flags = kMemberActive;
        m.position = position;
        // Far beyond any stopping distance, so members keep walking unless a case lowers it.
        m.remainingDistance = 100.0f;
        m.corridor.path = storage[members.size()];
        m.corridor.count = 2;
        m.corridor.target = position + Vector3(10, 0, 0);
        members.push_back(m);
        active.push_back(int32_t(active.size()));
        return members.back();
    }
    // One corner straight ahead on +x.
    static void CornerAhead(CrowdMember& m, float distance, uint8_t flags = 0)
    {
        m.cornerCount = 1;
        m.cornerPoints[0] = m.position + Vector3(distance, 0, 0);
        m.cornerFlags[0] = flags;
    }
    // Runs one steering phase over all members as a single range. The positions are copied afresh
    // on every call, so they show where everyone stood before this phase.
    void Steer(float dt = 0.1f)
    {
        positions.clear();
        for (const CrowdMember& m : members)
            positions.push_back(m.position);
        context = {};
        context.members = members.data();
        context.activeMembers = active.data();
        context.activeMemberCount = int32_t(active.size());
        context.phasePositions = positions.data();
        const CrowdJobRange range = {members.data(), nullptr, active.data(), int32_t(active.size())};
        SteerMembers(range, context, dt);
    }
    std::vector<CrowdMember> members;
    std::vector<int32_t> active;
    std::vector<Vector3> positions;
    dtPolyRef storage[8][4] = {{11, 12}, {21, 22}, {31, 32}, {41, 42}, {51, 52}, {61, 62}, {71, 72}, {81, 82}};
    CrowdJobContext context = {};

    // Without the reserve, a second Add could move the members and leave the reference from the
    // first one dangling.
    void SetUp() override { members.reserve(8); }
};

TEST_F(CrowdSteeringTest, SpeedFollowsStateStopFlagAndStoppingDistance)
{
    struct Case
    {
        const char* name;
        uint8_t state, flags;
        float remaining, stopping;
        int corners, polygons;
        float speed;
    };
    const Case cases[] = {
        {"walking", kMemberWalking, 0, 100.0f, 0.5f, 1, 2, 2.0f},
        {"idle", kMemberIdle, 0, 100.0f, 0.0f, 1, 2, 0.0f},
        {"on a link", kMemberOnLink, 0, 100.0f, 0.0f, 1, 2, 0.0f},
        {"stopped", kMemberWalking, kMemberStopped, 100.0f, 0.0f, 1, 2, 0.0f},
        {"within the stopping distance", kMemberWalking, 0, 0.4f, 0.5f, 1, 2, 0.0f},
        {"within it, no corners, two polygons", kMemberWalking, 0, 0.4f, 0.5f, 0, 2, 0.0f},
        {"within it on one polygon without corners", kMemberWalking, 0, 0.4f, 0.5f, 0, 1, 2.0f},
    };
    for (const Case& c : cases)
    {
        members.clear();
        active.clear();
        CrowdMember& m = Add({0, 0, 0});
        CornerAhead(m, 3.0f);
        m.cornerCount = c.corners;
        m.corridor.count = c.polygons;
        m.state = c.state;
        // The braking flag and the velocity below start with wrong values on purpose, so a pass
        // shows that steering rewrites both, even when the speed is 0.
        m.flags |= c.flags | kMemberBraking;
        m.remainingDistance = c.remaining;
        m.params.stoppingDistance = c.stopping;
        m.desiredVelocity = Vector3(9, 9, 9);
        Steer();
        const CrowdMember& out = members[0];
        EXPECT_EQ(out.desiredSpeed, c.speed) << c.name;
        EXPECT_NEAR(out.desiredVelocity.x, c.speed, 1e-6f) << c.name;
        EXPECT_EQ(out.desiredVelocity.y, 0.0f) << c.name;
        EXPECT_EQ(out.desiredVelocity.z, 0.0f) << c.name;
        EXPECT_FALSE(out.flags & kMemberBraking) << c.name;
    }
}

TEST_F(CrowdSteeringTest, AutomaticBrakingArrivesExactlyOnTheTargetOrSlowsDownLinearly)
{
    // Radius 0.5, 0.1 before the end, 0.2 per frame: arrival.
    CrowdMember& m = Add({1, 0, 1});
    m.params.updateFlags = kUpdateAutoBraking;
    // Three polygons, so that arrival has something to cut: the corridor must shrink to one entry,
    // and 13 has to move from the last place to the first.
    m.corridor.count = 3;
    m.corridor.path[2] = 13;
    CornerAhead(m, 0.1f, kCornerEnd);
    m.corridor.target = m.cornerPoints[0];
    m.velocity = Vector3(2.0f, 0, 0);
    // Boundary segments left from the old place; arrival must drop them because the member has
    // been moved.
    m.boundary.segmentCount = 3;
    Steer(0.1f);
    const CrowdMember& arrived = members[0];
    EXPECT_EQ(arrived.position, Vector3(1.1f, 0, 1));
    EXPECT_EQ(arrived.velocity, Vector3::Zero);
    EXPECT_EQ(arrived.desiredVelocity, Vector3::Zero);
    EXPECT_EQ(arrived.desiredSpeed, 0.0f);
    EXPECT_EQ(arrived.corridor.count, 1);
    EXPECT_EQ(arrived.corridor.path[0], 13u) << "the corridor keeps its last polygon";
    EXPECT_EQ(arrived.corridor.position, arrived.corridor.target);
    EXPECT_TRUE(arrived.flags & kMemberBraking);
    EXPECT_EQ(arrived.boundary.segmentCount, 0);

    // Faster than the braking line: s - s² dt / (2e).
    members.clear();
    active.clear();
    CrowdMember& fast = Add({0, 0, 0});
    fast.params.updateFlags = kUpdateAutoBraking;
    CornerAhead(fast, 0.5f, kCornerEnd);
    fast.velocity = Vector3(0.8f, 0, 0);
    fast.params.maxSpeed = 1.0f;
    Steer(0.1f);
    // With s = 0.8, e = 0.5 and dt = 0.1 the speed falls by 0.64 * 0.1 / 1 = 0.064 to 0.736.
    EXPECT_NEAR(members[0].desiredSpeed, 0.8f - 0.64f * 0.1f / 1.0f, 1e-6f);
    EXPECT_TRUE(members[0].flags & kMemberBraking);
    // At 0.08 per frame the end, 0.5 away, is out of reach, so this is no arrival and steering
    // leaves the position alone.
    EXPECT_EQ(members[0].position, Vector3::Zero);

    // Slower than the line, or without the flag, or an end not known: no braking.
    for (int variant = 0; variant < 3; ++variant)
    {
        members.clear();
        active.clear();
        CrowdMember& slow = Add({0, 0, 0});
        slow.params.updateFlags = variant == 1 ? 0 : kUpdateAutoBraking;
        CornerAhead(slow, 0.5f, variant == 2 ? 0 : kCornerEnd);
        // Variants 1 and 2 keep the 0.8 that braked above, so only the missing flag can explain
        // their full speed. Variant 0 changes nothing but the speed.
        slow.velocity = Vector3(variant == 0 ? 0.3f : 0.8f, 0, 0);
        slow.params.maxSpeed = 1.0f;
        Steer(0.1f);
        EXPECT_EQ(members[0].desiredSpeed, 1.0f) << variant;
        EXPECT_FALSE(members[0].flags & kMemberBraking) << variant;
    }
}

TEST_F(CrowdSteeringTest, SeparationSharesByPriorityAndTheSpeedStaysBelowTheDesiredOne)
{
    // Separation distance 2 × radius 0.5 = 1: a neighbour at 0.5 on -x.
    struct Case
    {
        uint8_t theirPriority;
        float share;
    };
    // The steered member has priority 50. Against an equal it takes half of the push, against a
    // higher number all of it, and against a lower number none.
    const Case cases[] = {{50, 0.5f}, {60, 1.0f}, {40, 0.0f}};
    for (const Case& c : cases)
    {
        members.clear();
        active.clear();
        CrowdMember& m = Add({0, 0, 0});
        m.corridor.count = 0;   // no direction: the push alone
        // High enough that the speed limit does not cut the push under test.
        m.params.maxSpeed = 100.0f;
        m.neighbourCount = 1;
        m.neighbours[0] = {1, 0.0f};
        CrowdMember& other = Add({-0.5f * kCrowdSeparationFactor * 0.5f, 0, 0});
        other.params.priority = c.theirPriority;
        Steer();
        // The push fades with the square of the distance over the separation distance: at half of
        // it, 1 - 0.25 = 0.75 remains.
        const float expected = 2.0f * c.share * kCrowdPushFactor * (1.0f - 0.25f) * (0.5f / 0.5f);
        EXPECT_NEAR(members[0].desiredVelocity.x, expected, 1e-6f) << int(c.theirPriority);
        EXPECT_EQ(members[0].desiredVelocity.z, 0.0f);
    }
    EXPECT_NEAR(2.0f * 0.5f * kCrowdPushFactor * 0.75f, 0.75f * kCrowdPushFactor, 1e-7f);

    // Too fast after the push: scaled by DesiredSpeed² / |v|², ending at DesiredSpeed² / |v|.
    members.clear();
    active.clear();
    CrowdMember& m = Add({0, 0, 0});
    CornerAhead(m, 5.0f);
    m.params.maxSpeed = 1.0f;
    m.neighbourCount = 2;
    m.neighbours[0] = {1, 0.0f};
    m.neighbours[1] = {2, 0.0f};
    Add({-0.25f, 0, 0}).params.priority = 99;
    // Slightly off the axis, which turns the push a little and is why the length below is compared
    // with a tolerance of only 1e-4.
    Add({-0.25f, 0, 0.0001f}).params.priority = 99;
    Steer();
    // The expected push is that of a single neighbour although two stand there, so the pushes are
    // averaged and not summed. The distance is 0.25, which gives 1 - 0.0625.
    const float push = 2.0f * kCrowdPushFactor * (1.0f - 0.0625f) / 0.25f * 0.25f;
    const float before = 1.0f + push;
    const float after = members[0].desiredVelocity.Magnitude();
    EXPECT_NEAR(after, 1.0f / before, 1e-4f);
    EXPECT_LT(after, 1.0f);

    // A stopped member still runs separation, which the speed limit of 0 then takes away.
    members.clear();
    active.clear();
    CrowdMember& stopped = Add({0, 0, 0});
    CornerAhead(stopped, 5.0f);
    stopped.flags |= kMemberStopped;
    stopped.neighbourCount = 1;
    stopped.neighbours[0] = {1, 0.0f};
    Add({-0.5f, 0, 0});
    Steer();
    EXPECT_EQ(members[0].desiredSpeed, 0.0f);
    EXPECT_EQ(members[0].desiredVelocity, Vector3::Zero);
}

// Separation reads where the neighbours stood when the phase began, not
// where an arriving member was just placed.
TEST_F(CrowdSteeringTest, SeparationReadsThePositionsFromBeforeThePhase)
{
    // Listed first, so it is steered and placed on its target before the other member looks at it.
    // It covers 1 * 0.1 = 0.1 in this frame, more than the 0.05 that are left.
    CrowdMember& arriving = Add({0, 0, 0});
    arriving.params.updateFlags = kUpdateAutoBraking;
    CornerAhead(arriving, 0.05f, kCornerEnd);
    arriving.corridor.target = arriving.cornerPoints[0];
    arriving.velocity = Vector3(1, 0, 0);
    CrowdMember& other = Add({0.5f, 0, 0});
    other.corridor.count = 0;
    other.params.maxSpeed = 100.0f;
    other.neighbourCount = 1;
    other.neighbours[0] = {0, 0.0f};
    Steer();
    EXPECT_EQ(members[0].position, Vector3(0.05f, 0, 0)) << "arrived";
    // From the old position the distance is 0.5 and the factor 0.75. Read from 0.05 it would be
    // 0.45 and 1 - 0.2025 = 0.7975, well outside the tolerance.
    const float expected = 2.0f * 0.5f * kCrowdPushFactor * (1.0f - 0.25f) / 0.5f * 0.5f;
    EXPECT_NEAR(members[1].desiredVelocity.x, expected, 1e-6f) << "pushed from 0, not from 0.05";
}

} // namespace
