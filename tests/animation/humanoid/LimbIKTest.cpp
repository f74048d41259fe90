/*
 * Tests the limb solver from its smallest parts up: the joint angle, the shortest rotation between
 * two directions, the stretch, the hint and then the full two-bone solve. Each limb test starts
 * from a small chain with unit segments, so that reach, angles and expected positions can be
 * worked out by hand. The solver's calls change the local pose, and a test has to call Refresh
 * before it reads global positions. Many cases are degenerate, with straight limbs, opposite
 * directions or zero lengths, where a plain formula would divide by zero.
 */
#include "animation/humanoid/LimbIK.h"

#include "HumanoidRig.h"
#include "animation/humanoid/HumanoidConstants.h"
#include "animation/pose/PoseConversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

constexpr float kPi = 3.14159265358979f;

// root, top at the origin, middle one along x, end one further, bent at the
// middle about z by the given angle.
struct Limb
{
    static constexpr int32_t top = 1, middle = 2, end = 3;
    // The initialisers below run in the order of declaration: the skeleton needs the allocator,
    // and both poses need the skeleton.
    RigAllocator allocator;
    Skeleton* skeleton = CreateSkeleton(4, 0, allocator);
    SkeletonPose* local = CreateSkeletonPose(*skeleton, allocator);
    SkeletonPose* global = CreateSkeletonPose(*skeleton, allocator);

    explicit Limb(float bend, float secondLength = 1.0f)
    {
        for (int32_t i = 1; i < 4; ++i)
            skeleton->nodes[i].parent = i - 1;
        local->transforms[middle].translation = Float3{1, 0, 0, 0};
        local->transforms[end].translation = Float3{secondLength, 0, 0, 0};
        local->transforms[middle].rotation = AxisAngle(0, 0, 1, bend);
        Refresh();
    }
    void Refresh() { ComputeGlobalPose(*skeleton, *local, *global); }
    Float3 Position(int32_t node) const { return global->transforms[node].translation; }
    std::vector<TRSTransform> Local() const
    {
        // A copy by value, so it keeps the state from before a solver call for a later comparison.
        return std::vector<TRSTransform>(local->transforms.begin(), local->transforms.begin() + 4);
    }
};

// Compares bytes, not values with a tolerance, so it holds only if the transforms were left alone
// or rewritten with the same bits.
void ExpectSameTransforms(const std::vector<TRSTransform>& a, const std::vector<TRSTransform>& b)
{
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(TRSTransform)), 0);
}

} // namespace

// The angle lies between sides a and b, opposite c, with cosine (a*a + b*b - c*c) / (2ab). For 2,
// 1 and 1.5 that is 2.75 / 4 = 0.6875. Sides 1, 1 and 3 form no triangle and give -3.5, which is
// raised to the lower bound.
TEST(LimbIKTest, LawOfCosinesAngle)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float bound = std::acos(kLimbCosineLowerBound);
    struct Case
    {
        float a, b, c, angle, tolerance;
    } cases[] = {
        {1, 1, std::sqrt(2.0f), kPi / 2, 1e-7f}, {1, 1, 0, 0, 0},        {1, 1, 1, kPi / 3, 1e-6f},
        {1, 1, 3, bound, 1e-5f},                  {2, 1, 1.5f, std::acos(0.6875f), 1e-6f},
        // A zero-length segment reads as a closed joint, never a non-number.
        {0, 1, 1, 0, 0}, {1, 0, 1, 0, 0}, {0, 0, 0, 0, 0},
        // Non-numbers take the bound.
        {1, 1, nan, bound, 1e-5f},
    };
    for (const Case& c : cases)
    {
        const float angle = LawOfCosinesAngle(c.a, c.b, c.c);
        EXPECT_FALSE(std::isnan(angle)) << c.a << " " << c.b << " " << c.c;
        EXPECT_NEAR(angle, c.angle, c.tolerance) << c.a << " " << c.b << " " << c.c;
    }
    // k = 0 exactly gives a right angle exactly.
    EXPECT_EQ(LawOfCosinesAngle(3.0f, 4.0f, 5.0f), kPi / 2);

    // Over the whole range against the library, four lanes at once.
    for (int i = 0; i <= 200; ++i)
    {
        const float c = 1.999f * float(i) / 200.0f;
        // _mm_store_ps needs an address aligned to 16 bytes.
        alignas(16) float out[4];
        // _mm_set_ps takes the highest lane first, so c goes to lane 0. The other lanes get a
        // third side of zero and must give the angle 0, which shows that the lanes do not mix.
        _mm_store_ps(out, LawOfCosinesAngle(_mm_set1_ps(1.0f), _mm_set1_ps(1.0f), _mm_set_ps(0, 0, 0, c)));
        EXPECT_NEAR(out[0], std::acos(std::fmax((2.0f - c * c) / 2.0f, kLimbCosineLowerBound)), 2e-6f) << c;
        EXPECT_EQ(out[1], 0.0f);
    }
}

// For opposite directions the cross product is zero and gives no axis, so some perpendicular has
// to stand in. Which one is left open: the test only asks for a unit rotation that turns the first
// direction onto the second.
TEST(LimbIKTest, ShortestArcOfOppositeDirectionsTurnsAboutAPerpendicular)
{
    const Float4 cases[][2] = {{{1, 0, 0, 0}, {-2, 0, 0, 0}}, {{0, 3, 0, 0}, {0, -1, 0, 0}},
                               {{0.3f, -0.4f, 0.5f, 0}, {-0.6f, 0.8f, -1.0f, 0}}};
    for (const auto& c : cases)
    {
        const Float4 q = NormalizeQuaternion(ShortestArcUnnormalised(c[0], c[1]));
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
        const Float3 turned = RotateVector(q, Float3{c[0].x, c[0].y, c[0].z, 0});
        // Turning keeps the length, so the target is scaled to that of the first vector: (-2, 0,
        // 0) becomes (-1, 0, 0) in the first case.
        const float scale = std::sqrt((c[0].x * c[0].x + c[0].y * c[0].y + c[0].z * c[0].z) /
                                      (c[1].x * c[1].x + c[1].y * c[1].y + c[1].z * c[1].z));
        EXPECT_NEAR(turned.x, c[1].x * scale, 1e-5f);
        EXPECT_NEAR(turned.y, c[1].y * scale, 1e-5f);
        EXPECT_NEAR(turned.z, c[1].z * scale, 1e-5f);
    }
}

// The limb is straight and 2 long, and stretching starts once the goal's share of that length
// exceeds 1 - h. For h = 0.1 a goal at 1.5 has the share 0.75 and changes nothing, while 1.96 has
// 0.98 and lies beyond 0.9.
TEST(LimbIKTest, StretchLengthensOnlyBeyondTheReachShare)
{
    struct Case
    {
        float goalX, h;
        bool changes;
    } cases[] = {{1.5f, 0.1f, false}, {1.95f, 0.0f, false}, {5.0f, 0.0f, false}, {1.96f, 0.1f, true}, {5.0f, 0.1f, true}};
    for (const Case& c : cases)
    {
        Limb limb(0.0f);
        const auto before = limb.Local();
        StretchLimb(*limb.skeleton, Limb::top, Limb::middle, Limb::end, Float4{c.goalX, 0, 0, 0},
                    _mm_set1_ps(c.h), *limb.local, *limb.global);
        // Leaves before the formula below, which would divide by zero for h = 0.
        if (!c.changes)
        {
            ExpectSameTransforms(limb.Local(), before);
            continue;
        }
        const float r = c.goalX / 2.0f;
        // The goal at 1.96 gives s = 0.08 / 0.2 = 0.4 and k = 1 + 0.1 * 0.16 = 1.016. The goal at
        // 5 is capped at s = 1, so a segment grows to 1.1 at most.
        const float s = std::fmin((r - (1.0f - c.h)) / (2.0f * c.h), 1.0f);
        const float k = 1.0f + c.h * s * s;
        EXPECT_FLOAT_EQ(limb.local->transforms[Limb::middle].translation.x, k);
        EXPECT_FLOAT_EQ(limb.local->transforms[Limb::end].translation.x, k);
        EXPECT_EQ(limb.local->transforms[Limb::top].translation.x, 0.0f);
    }
}

// The hint turns the limb about the line from top to end, so it moves the middle and leaves the
// end in place. Without an offset from that line, either of the hint or of the middle, there is no
// direction to turn to.
TEST(LimbIKTest, HintSwingsTheBendingPlane)
{
    // On the axis, or with a straight limb: nothing.
    {
        Limb limb(0.8f);
        const auto before = limb.Local();
        ApplyLimbHint(*limb.skeleton, Limb::top, Limb::middle, Limb::end, Float4{0, 0, 0, 0}, 1.0f,
                      *limb.local, *limb.global, 0.05f);
        ExpectSameTransforms(limb.Local(), before);
    }
    {
        Limb limb(0.0f);
        const auto before = limb.Local();
        ApplyLimbHint(*limb.skeleton, Limb::top, Limb::middle, Limb::end, Float4{1, 0, 1, 0}, 1.0f, *limb.local,
                      *limb.global, 0.05f);
        ExpectSameTransforms(limb.Local(), before);
    }
    // A hint off the plane at full weight brings the middle's offset onto the hint's side.
    Limb limb(1.0f);
    const Float3 e0 = limb.Position(Limb::end);
    ApplyLimbHint(*limb.skeleton, Limb::top, Limb::middle, Limb::end, Float4{0, 0, 1, 0}, 1.0f, *limb.local,
                  *limb.global, 0.05f);
    limb.Refresh();
    const Float3 m = limb.Position(Limb::middle), e = limb.Position(Limb::end);
    EXPECT_NEAR(Distance(e, e0), 0.0f, 1e-5f) << "the end stays on the axis";
    // Projects the middle onto the line from top to end; what remains is its offset from the line.
    // With a bend of 1 the offset is sin 0.5 = 0.479 long, so the division below is well defined.
    // It starts in the xy plane, and the hint lies along z, so z must end up as its whole length.
    const float along = (m.x * e.x + m.y * e.y + m.z * e.z) / (e.x * e.x + e.y * e.y + e.z * e.z);
    const Float3 offset{m.x - along * e.x, m.y - along * e.y, m.z - along * e.z, 0};
    const float length = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
    EXPECT_NEAR(offset.z / length, 1.0f, 1e-4f);
}

TEST(LimbIKTest, TwoBoneSolveReachesTheGoal)
{
    // Full weight: the end lands on the goal at 1.5 from the top.
    const Float4 goals[] = {{1.5f, 0, 0, 0}, {0, 1.5f, 0, 0}, {-0.9f, 0.6f, 1.0392305f, 0}};
    for (const Float4& goal : goals)
    {
        Limb limb(1.2f);
        SolveTwoBoneLimb(*limb.skeleton, Limb::top, Limb::middle, Limb::end, goal, 1.0f, *limb.local, *limb.global);
        limb.Refresh();
        const Float3 e = limb.Position(Limb::end);
        EXPECT_NEAR(Distance(e, Float3{0, 0, 0, 0}), 1.5f, 1e-4f);
        EXPECT_NEAR(Distance(e, Float3{goal.x, goal.y, goal.z, 0}), 0.0f, 1e-3f);
    }
    // Weight 0: both local rotations as they came in (the reset keeps a plane bend).
    {
        Limb limb(1.2f);
        const auto before = limb.Local();
        SolveTwoBoneLimb(*limb.skeleton, Limb::top, Limb::middle, Limb::end, Float4{0, 1.5f, 0, 0}, 0.0f,
                         *limb.local, *limb.global);
        // Compared with a tolerance, since a solve at weight 0 may still rewrite the rotations
        // with some rounding.
        for (int32_t node : {Limb::top, Limb::middle})
            EXPECT_LT(RotationDistance(limb.local->transforms[node].rotation, before[node].rotation), 1e-6f);
    }
    // A goal exactly behind the end: aimed about a perpendicular axis, no non-numbers.
    {
        // The straight limb ends at x = 2 and the goal is at x = -1, so the two directions are
        // exactly opposite.
        Limb limb(0.0f, 1.0f);
        SolveTwoBoneLimb(*limb.skeleton, Limb::top, Limb::middle, Limb::end, Float4{-1.0f, 0, 0, 0}, 1.0f,
                         *limb.local, *limb.global);
        limb.Refresh();
        const Float3 e = limb.Position(Limb::end);
        EXPECT_FALSE(std::isnan(e.x) || std::isnan(e.y) || std::isnan(e.z));
        EXPECT_LT(e.x, 0.0f) << "the limb turned round toward the goal";
    }
    // A zero-length segment does not spread non-numbers.
    {
        // The second segment has length zero, which makes the divisor 2ab in the law of cosines
        // zero.
        Limb limb(0.5f, 0.0f);
        SolveTwoBoneLimb(*limb.skeleton, Limb::top, Limb::middle, Limb::end, Float4{0.5f, 0.5f, 0, 0}, 1.0f,
                         *limb.local, *limb.global);
        for (int32_t node : {Limb::top, Limb::middle})
            EXPECT_FALSE(std::isnan(limb.local->transforms[node].rotation.w));
    }
}
