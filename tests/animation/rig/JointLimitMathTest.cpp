/*
 * Checks the joint limit math by round trips, by fixed tables of expected numbers and at singular
 * inputs. Helpers build random frames and reference quaternions, and the tests pass them through a
 * conversion and its inverse, comparing either values or whole rotations. Rotations are compared
 * where several sets of angles describe the same one. No state is shared between tests, since each
 * makes its own generator and frames.
 */
#include "../humanoid/HumanoidRig.h"
#include "animation/rig/JointLimitMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{

constexpr float kPi = 3.14159265358979f;

// Each call draws two fresh rotations from the caller's generator, so successive frames differ.
// Every lower limit on x, y and z is negative and every upper one positive, the sign pattern under
// which values are scaled rather than passed through. The limits differ per axis and the y sign is
// flipped, so mixed-up axes or a dropped sign would show in the results.
JointLimitFrame MakeFrame(int32_t type, std::mt19937& random)
{
    JointLimitFrame frame;
    frame.preRotation = RandomRotation(random);
    frame.postRotation = RandomRotation(random);
    frame.sign = Float4{1.0f, -1.0f, 1.0f, 1.0f};
    frame.lowerLimits = Float4{-1.1f, -0.7f, -1.3f, 0.0f};
    frame.upperLimits = Float4{0.9f, 1.2f, 0.6f, 0.0f};
    frame.kind = type;
    return frame;
}

Float4 RandomValues(std::mt19937& random, float range)
{
    std::uniform_real_distribution<float> v(-range, range);
    return Float4{v(random), v(random), v(random), 0.0f};
}

// Compares x, y and z only; w carries no angle in these values and is ignored.
void ExpectNear(const Float4& a, const Float4& b, float tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// Builds the reference rotation from single-axis quaternions, independently of the code under
// test. Order 0 is qz * qy * qx, so x is applied first and z last.
Float4 EulerQuaternion(int order, float x, float y, float z)
{
    const Float4 qx = AxisAngle(1, 0, 0, x), qy = AxisAngle(0, 1, 0, y), qz = AxisAngle(0, 0, 1, z);
    // Left to right as the orders are written (the rightmost applies first).
    switch (order)
    {
    case 0: return MultiplyQuaternions(MultiplyQuaternions(qz, qy), qx);
    case 1: return MultiplyQuaternions(MultiplyQuaternions(qy, qz), qx);
    case 2: return MultiplyQuaternions(MultiplyQuaternions(qx, qz), qy);
    case 3: return MultiplyQuaternions(MultiplyQuaternions(qz, qx), qy);
    case 4: return MultiplyQuaternions(MultiplyQuaternions(qy, qx), qz);
    default: return MultiplyQuaternions(MultiplyQuaternions(qx, qy), qz);
    }
}

TEST(JointLimitMath, ConversionsOverTheFourTypes)
{
    // The fixed seed makes a failing draw come back on the next run.
    std::mt19937 random(164);
    for (int32_t type = 0; type < 4; ++type)
    {
        for (int i = 0; i < 50; ++i)
        {
            const JointLimitFrame frame = MakeFrame(type, random);
            const Float4 r = RandomRotation(random);
            // This check stands before the type test because the change of space must invert for
            // type 3 as well.
            EXPECT_LT(RotationDistance(FromJointSpace(ToJointSpace(r, frame), frame), r), 1e-5f) << type;

            if (type != 3)
            {
                // Inside the limits the values come back, and so does the rotation.
                const Float4 v = RandomValues(random, 0.95f);
                const Float4 composed = ComposeJointRotation(v, frame);
                ExpectNear(DecomposeJointRotation(composed, frame), v, 2e-4f, "values");
                // Measured as a rotation, the second round trip has to meet a tighter bound than
                // the 2e-4 allowed for the single values.
                EXPECT_LT(RotationDistance(ComposeJointRotation(DecomposeJointRotation(composed, frame), frame),
                                           composed),
                          1e-5f);
            }
        }
    }
    // Type 3: inverses only with limits of 1 on both sides (composition takes the values as angles).
    JointLimitFrame euler = MakeFrame(3, random);
    const Float4 v{0.4f, -0.3f, 0.7f, 0.0f};
    euler.lowerLimits = Float4{-1, -1, -1, 0};
    euler.upperLimits = Float4{1, 1, 1, 0};
    ExpectNear(DecomposeJointRotation(ComposeJointRotation(v, euler), euler), v, 1e-4f, "unit limits");
    // Only the upper limits change, so the positive components are divided by 2: x goes from 0.4
    // to 0.2 and z from 0.7 to 0.35. The negative y still falls under the lower limit of -1 and is
    // not compared.
    euler.upperLimits = Float4{2, 2, 2, 0};
    const Float4 halved = DecomposeJointRotation(ComposeJointRotation(v, euler), euler);
    EXPECT_NEAR(halved.x, v.x / 2, 1e-4f);
    EXPECT_NEAR(halved.z, v.z / 2, 1e-4f);
}

TEST(JointLimitMath, LimitScalingCases)
{
    struct Case
    {
        // A negative value uses the size of lo and a positive one uses hi: -0.5 with lo -2
        // normalizes to -0.25 and scales to -1.
        float value, lo, hi, normalized, scaled;
    };
    const Case cases[] = {
        {-0.5f, -2.0f, 1.0f, -0.25f, -1.0f},  // usual signs
        {0.5f, -2.0f, 4.0f, 0.125f, 2.0f},    //
        {-0.5f, 0.0f, 1.0f, 0.0f, 0.0f},      // zero limit on the value's side
        {0.5f, -1.0f, 0.0f, 0.0f, 0.0f},      //
        {-0.5f, 2.0f, 1.0f, -0.5f, -0.5f},    // wrong sign: passed through
        {0.5f, -1.0f, -3.0f, 0.5f, 0.5f},     //
    };
    for (const Case& c : cases)
    {
        const Float4 lo{c.lo, c.lo, c.lo, 0}, hi{c.hi, c.hi, c.hi, 0};
        const Float4 v{c.value, c.value, c.value, 0};
        EXPECT_FLOAT_EQ(NormalizeAngleByLimits(v, lo, hi).y, c.normalized) << c.value << " " << c.lo << " " << c.hi;
        EXPECT_FLOAT_EQ(ScaleDofByLimits(v, lo, hi).y, c.scaled) << c.value << " " << c.lo << " " << c.hi;
    }
    // The tangent and its inverse agree inside the clamp range.
    const Float4 angles{0.3f, -2.0f, 2.9f, 0.0f};
    // The tangent is taken of half the angle, so 2.9 becomes 1.45, still short of the pole at
    // pi/2.
    ExpectNear(ArcTanScaled(TanOfScaledAngles(angles)), angles, 1e-5f, "tangent");
    EXPECT_NEAR(TanOfScaledAngles(Float4{0.5f, 0, 0, 0}).x, std::tan(0.25f), 1e-6f);
}

TEST(JointLimitMath, ZeroWInJointSpaceDividesByTheThreshold)
{
    JointLimitFrame frame;
    frame.kind = 0;
    frame.lowerLimits = Float4{-1, -1, -1, 0};
    frame.upperLimits = Float4{1, 1, 1, 0};
    // This quaternion is a half turn about x with w exactly 0, hence the expected angle of pi;
    // limits of 1 leave it unscaled.
    const Float4 values = DecomposeJointRotation(Float4{1, 0, 0, 0}, frame);
    // Divided by zero, the zero components would be 0/0.
    EXPECT_TRUE(std::isfinite(values.x) && std::isfinite(values.y) && std::isfinite(values.z));
    EXPECT_NEAR(values.x, kPi, 1e-4f);
    EXPECT_EQ(values.y, 0.0f);
    EXPECT_EQ(values.z, 0.0f);
}

TEST(JointLimitMath, QuaternionToEulerOverTheSixOrders)
{
    // All angles stay below pi/2 in size, so whichever axis is the middle one, the decomposition
    // has a single answer and the angles can be compared directly.
    const float references[][3] = {{0.3f, -0.5f, 1.1f}, {-1.2f, 0.2f, 0.4f}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.2f, -1.4f}};
    for (int order = 0; order < 6; ++order)
    {
        for (const auto& r : references)
        {
            const Float4 q = EulerQuaternion(order, r[0], r[1], r[2]);
            const Float4 angles = QuaternionToEuler(order, q);
            ExpectNear(angles, Float4{r[0], r[1], r[2], 0}, 2e-4f, "angles");
        }
        // Gimbal lock: the middle angle at a right angle; the angles still rebuild the rotation.
        const float middle[6][3] = {{0.4f, kPi / 2, 0.3f}, {0.4f, 0.3f, kPi / 2}, {0.3f, 0.4f, kPi / 2},
                                    {kPi / 2, 0.3f, 0.4f}, {kPi / 2, 0.4f, 0.3f}, {0.3f, kPi / 2, 0.4f}};
        // The right angle sits in the column of the order's middle axis: y for orders 0 and 5, z
        // for 1 and 2, x for 3 and 4.
        const Float4 q = EulerQuaternion(order, middle[order][0], middle[order][1], middle[order][2]);
        const Float4 a = QuaternionToEuler(order, q);
        // With the middle angle at pi/2 only a combination of the outer two is determined, so the
        // rotations are compared and not the angles.
        EXPECT_LT(RotationDistance(EulerQuaternion(order, a.x, a.y, a.z), q), 1e-5f) << order;
    }
    // Type 3 composes in order 0.
    JointLimitFrame euler;
    euler.kind = 3;
    const Float4 v{0.2f, -0.6f, 1.3f, 0.0f};
    ExpectNear(QuaternionToEuler(0, ComposeJointRotation(v, euler)), v, 1e-4f, "type 3");
}

TEST(JointLimitMath, NormalizeQuaternionSafe)
{
    // The length is 5, which gives 3/5 and 4/5.
    const Float4 unit = NormalizeQuaternionSafe(Float4{0, 3, 0, 4});
    EXPECT_NEAR(unit.y, 0.6f, 1e-6f);
    EXPECT_NEAR(unit.w, 0.8f, 1e-6f);
    // A zero quaternion has no direction to keep, so the identity is expected instead of a
    // division by zero.
    const Float4 identity = NormalizeQuaternionSafe(Float4{0, 0, 0, 0});
    EXPECT_EQ(identity.w, 1.0f);
    EXPECT_EQ(identity.x, 0.0f);
}

} // namespace
