/*
 * Checks the conversions between a joint's rotation and its limit values, where -1 and 1 stand for
 * the lower and upper limit. The tests start with the scaling by limits and the half-angle
 * tangent, then cover each axes kind in both directions, nodes without axes, axis alignment and
 * building a quaternion from a basis. Most expectations are round trips or closed forms. Random
 * cases use fixed seeds, so a failure repeats with the same numbers.
 */
#include "animation/humanoid/AxesLimits.h"

#include "HumanoidRig.h"
#include "animation/humanoid/HumanoidMath.h"
#include "animation/pose/EulerKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// Gives all three axes the same limits. With -1 and 1 the scaling changes nothing, so limit values
// can be read directly as radians.
SkeletonAxes Axes(int32_t kind, float lower, float upper, Float4 sign = {1, 1, 1, 0})
{
    SkeletonAxes axes;
    axes.kind = kind;
    axes.lowerLimits = Float4{lower, lower, lower, 0};
    axes.upperLimits = Float4{upper, upper, upper, 0};
    axes.sign = sign;
    return axes;
}

void ExpectNear4(const Float4& a, const Float4& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

// A one-node skeleton whose node has no axes.
struct SingleNode
{
    // The allocator is declared before the two pointers, so it is already constructed when this
    // body uses it.
    SingleNode()
    {
        skeleton = CreateSkeleton(1, 0, allocator);
        pose = CreateSkeletonPose(*skeleton, allocator);
    }
    RigAllocator allocator;
    Skeleton* skeleton;
    SkeletonPose* pose;
};
} // namespace

TEST(AxesLimitsTest, LimitScalingFollowsTheCaseTableAndInvertsInsideSignedLimits)
{
    SkeletonAxes axes;
    axes.lowerLimits = Float4{-1, -1, 0.3f, 0};
    axes.upperLimits = Float4{2, 0, -1, 0};
    // One case per lane: x is negative and scaled by a lower limit of size 1, so it stays -0.5; y
    // is positive against an upper limit of 0 and gives 0; z is positive against a negative upper
    // limit and passes through as 0.2.
    ExpectNear4(NormalizeToLimits(Float4{-0.5f, 0.5f, 0.2f, 0}, axes), Float4{-0.5f, 0, 0.2f, 0}, 1e-7f);

    axes.lowerLimits = Float4{-0.5f, -2, -3, -1};
    axes.upperLimits = Float4{1.5f, 0.25f, 4, 1};
    // Some values lie outside the limits on purpose: 0.7 is past the upper limit 0.25 and must
    // still come back, so neither direction may clamp.
    for (const Float4& v : {Float4{-0.3f, 0.7f, 2.0f, 0}, Float4{0.9f, -1.5f, -2.5f, 0}, Float4{0, 0, 0, 0}})
        ExpectNear4(DenormalizeFromLimits(NormalizeToLimits(v, axes), axes), v, 1e-6f);
    // Wrong-signed limits leave the value, a zero limit gives 0.
    axes.lowerLimits = Float4{0.5f, 0, -1, 0};
    axes.upperLimits = Float4{-1, 0, 1, 0};
    ExpectNear4(DenormalizeFromLimits(Float4{-0.4f, -0.4f, 0.4f, 0}, axes), Float4{-0.4f, 0, 0.4f, 0}, 1e-7f);
    ExpectNear4(DenormalizeFromLimits(Float4{0.4f, 0.4f, 0.4f, 0}, axes), Float4{0.4f, 0, 0.4f, 0}, 1e-7f);
}

TEST(AxesLimitsTest, TanHalfAngleMatchesTheLibraryOverManyTurnsAndClampsNearHalfTurns)
{
    for (float a = -40.0f; a <= 40.0f; a += 0.0137f)
    {
        // Brings the angle into one turn to find the odd half turns, where the tangent has its
        // poles. A band of 0.05 radians around them is skipped, since no useful tolerance exists
        // there.
        const float reduced = std::remainder(a, 6.28318530718f);
        if (std::fabs(std::fabs(reduced) - 3.14159265f) < 0.05f)
            continue;
        const Float4 t = TanHalfAngle(Float4{a, -a, a * 0.5f, 0});
        const double expected = std::tan(double(a) * 0.5);
        // The slope of the tangent grows as 1 + tan², so the tolerance grows with it. At a = 3 the
        // tangent is about 14.1 and the allowed error about 0.004, while near 0 it is 0.00002.
        EXPECT_NEAR(t.x, expected, 2e-5 * (1.0 + expected * expected)) << a;
        EXPECT_NEAR(t.y, -expected, 2e-5 * (1.0 + expected * expected)) << a;
    }
    // At the poles and for huge angles the result only has to be finite. The next check also wants
    // it large at a half turn, so falling back to 0 there would fail.
    const Float4 halfTurn = TanHalfAngle(Float4{3.14159265f, -3.14159265f, 1e30f, -1e30f});
    EXPECT_TRUE(std::isfinite(halfTurn.x) && std::isfinite(halfTurn.y) && std::isfinite(halfTurn.z) &&
                std::isfinite(halfTurn.w));
    EXPECT_GT(std::fabs(halfTurn.x), 1000.0f);
}

TEST(AxesLimitsTest, PlainAxesReadRotationsAboutXAndYAsTheirAngles)
{
    const SkeletonAxes axes = Axes(0, -1, 1);
    for (float theta : {-0.8f, -0.2f, 0.3f, 0.9f})
    {
        // The pre and post rotations are left at their defaults, so a turn of 0.3 about x reads as
        // 0.3 in x and nothing in the other lanes.
        ExpectNear4(RotationToLimitValues(AxisAngle(1, 0, 0, theta), axes), Float4{theta, 0, 0, 0}, 1e-5f);
        ExpectNear4(RotationToLimitValues(AxisAngle(0, 1, 0, theta), axes), Float4{0, theta, 0, 0}, 1e-5f);
    }
}

TEST(AxesLimitsTest, TwistSwingKindsRoundTripInsideTheLimits)
{
    std::mt19937 random(157);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int32_t kind : {1, 2})
        for (int i = 0; i < 1000; ++i)
        {
            SkeletonAxes axes;
            axes.kind = kind;
            axes.preRotation = RandomRotation(random);
            axes.postRotation = RandomRotation(random);
            // Lower limits fall between -1.8 and -0.3 and upper limits between 0.3 and 1.8. None
            // is zero or wrong-signed, so the scaling can be undone, and no single angle comes
            // near a half turn.
            axes.lowerLimits = Float4{-0.3f - 1.5f * unit(random), -0.3f - 1.5f * unit(random),
                                      -0.3f - 1.5f * unit(random), 0};
            axes.upperLimits =
                Float4{0.3f + 1.5f * unit(random), 0.3f + 1.5f * unit(random), 0.3f + 1.5f * unit(random), 0};
            axes.sign = Float4{unit(random) < 0.5f ? -1.0f : 1.0f, unit(random) < 0.5f ? -1.0f : 1.0f,
                               unit(random) < 0.5f ? -1.0f : 1.0f, 0};
            const Float4 values{2 * unit(random) - 1, 2 * unit(random) - 1, 2 * unit(random) - 1, 0};
            const Float4 rotation = LimitValuesToRotation(values, axes);
            ExpectNear4(RotationToLimitValues(rotation, axes), values, 2e-4f);
            // The second trip compares rotations instead of values, so it holds the pair together
            // even where a small change in rotation shifts the values more.
            EXPECT_LT(RotationDistance(LimitValuesToRotation(RotationToLimitValues(rotation, axes), axes),
                                       rotation),
                      1e-6f);
        }
}

// All three signs are -1, yet the angles come back as given, so this kind must ignore the sign
// field. The expected product puts x innermost and z outermost, so the x turn acts first.
TEST(AxesLimitsTest, EulerKindUsesTheEulerKernelWithoutSignFlips)
{
    const SkeletonAxes axes = Axes(3, -1, 1, Float4{-1, -1, -1, 0});
    const Float4 angles{0.3f, -0.2f, 0.5f, 0};
    const Float4 q = LimitValuesToRotation(angles, axes);
    using namespace humanoidmath;
    const Float4 expected =
        Multiply(Multiply(AxisAngle(0, 0, 1, 0.5f), AxisAngle(0, 1, 0, -0.2f)), AxisAngle(1, 0, 0, 0.3f));
    EXPECT_LT(RotationDistance(q, expected), 1e-6f);
    ExpectNear4(RotationToLimitValues(q, axes), angles, 1e-5f);
}

TEST(AxesLimitsTest, UnknownKindsBehaveAsPlain)
{
    std::mt19937 random(3);
    for (int i = 0; i < 20; ++i)
    {
        SkeletonAxes plain = Axes(0, -1.5f, 2.0f, Float4{1, -1, 1, 0});
        plain.preRotation = RandomRotation(random);
        plain.postRotation = RandomRotation(random);
        const Float4 q = RandomRotation(random);
        const Float4 v{0.3f, -0.4f, 0.2f, 0};
        // One number above and one below the kinds 0 to 3 used in the other tests. The zero
        // tolerance asks for the very same values as kind 0, not merely close ones.
        for (int32_t kind : {4, -1})
        {
            SkeletonAxes other = plain;
            other.kind = kind;
            ExpectNear4(RotationToLimitValues(q, other), RotationToLimitValues(q, plain), 0.0f);
            ExpectNear4(LimitValuesToRotation(v, other), LimitValuesToRotation(v, plain), 0.0f);
        }
    }
}

TEST(AxesLimitsTest, NodeWithoutAxesUsesTheTangentFormAndHalfTurnsStayFinite)
{
    SingleNode rig;
    const float theta = 0.7f;
    rig.pose->transforms[0].rotation = AxisAngle(0, 0, 1, theta);
    Float4 values;
    GetNodeLimitValues(values, *rig.skeleton, *rig.pose, 0);
    // Without axes a lane holds the tangent of half the angle, which is the quaternion's z / w:
    // for 0.7 radians about 0.365. No limits are applied, and w reads 1.
    ExpectNear4(values, Float4{0, 0, std::tan(theta / 2), 1}, 1e-6f);

    rig.pose->transforms[0].rotation = kIdentityRotation;
    // Here w is passed as 0 although reading gives 1, so the setter must not depend on it.
    SetNodeRotationFromLimitValues(*rig.skeleton, *rig.pose, Float4{0, 0, std::tan(theta / 2), 0}, 0);
    EXPECT_LT(RotationDistance(rig.pose->transforms[0].rotation, AxisAngle(0, 0, 1, theta)), 1e-6f);

    // A half turn has w = 0, so a bare z / w would divide by zero.
    rig.pose->transforms[0].rotation = Float4{0, 0, 1, 0};
    GetNodeLimitValues(values, *rig.skeleton, *rig.pose, 0);
    EXPECT_TRUE(std::isfinite(values.z));
    for (int32_t kind : {0, 1, 2, 3})
    {
        const Float4 limits = RotationToLimitValues(Float4{0, 1, 0, 0}, Axes(kind, -1, 1));
        EXPECT_TRUE(std::isfinite(limits.x) && std::isfinite(limits.y) && std::isfinite(limits.z)) << kind;
        EXPECT_EQ(limits.w, 0.0f);
    }
}

TEST(AxesLimitsTest, AlignNodeAxisTakesTheTargetDirectionAndKeepsTheTwist)
{
    RigAllocator allocator;
    Skeleton* skeleton = CreateSkeleton(1, 1, allocator);
    // Links the node to the single axes entry; the post rotation set in the loop is reached
    // through this index.
    skeleton->nodes[0].axes = 0;
    std::mt19937 random(11);
    using namespace humanoidmath;
    for (int i = 0; i < 50; ++i)
    {
        skeleton->axes[0].postRotation = RandomRotation(random);
        const Float4 post = skeleton->axes[0].postRotation;
        const Float4 g = RandomRotation(random);
        // When both rotations already share the axis direction there is nothing to align, and the
        // rotation must come back unchanged.
        Float4 same = g;
        AlignNodeAxis(*skeleton, g, same, 0);
        EXPECT_LT(RotationDistance(same, g), 1e-6f);

        const Float4 original = RandomRotation(random);
        Float4 d = original;
        AlignNodeAxis(*skeleton, g, d, 0);
        // The axis being aligned is x after the post rotation, so both sides include it. A dot
        // product of 1 means the directions agree; the turn about them is left free.
        const Float4 e = Rotate(Multiply(d, post), Float4{1, 0, 0, 0});
        const Float4 h = Rotate(Multiply(g, post), Float4{1, 0, 0, 0});
        EXPECT_NEAR(Dot3(e, h), 1.0f, 1e-5f);
        // The turn that was applied is a swing: it has no part about the old
        // direction, so d's twist about its axis is kept.
        const Float4 turn = Multiply(d, Conjugate(original));
        const Float4 before = Rotate(Multiply(original, post), Float4{1, 0, 0, 0});
        EXPECT_NEAR(turn.x * before.x + turn.y * before.y + turn.z * before.z, 0.0f, 1e-5f);
    }
}

TEST(AxesLimitsTest, QuaternionFromBasisRecoversTheRotation)
{
    EXPECT_LT(
        RotationDistance(QuaternionFromBasis(Float4{1, 0, 0, 0}, Float4{0, 1, 0, 0}, Float4{0, 0, 1, 0}),
                         kIdentityRotation),
        1e-7f);
    std::mt19937 random(5);
    using namespace humanoidmath;
    for (int i = 0; i < 200; ++i)
    {
        // The rotated unit axes describe the rotation fully, but q and -q give the same three. The
        // sign cannot be recovered, which is why rotations are compared and not components.
        const Float4 q = RandomRotation(random);
        const Float4 b = QuaternionFromBasis(Rotate(q, Float4{1, 0, 0, 0}), Rotate(q, Float4{0, 1, 0, 0}),
                                             Rotate(q, Float4{0, 0, 1, 0}));
        EXPECT_LT(RotationDistance(b, q), 1e-6f);
    }
}
