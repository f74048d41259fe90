/*
 * Checks a quaternion-to-Euler conversion in six rotation orders by going back the other way.
 * Known turns are built as double-precision quaternions, narrowed to float for the kernel, and the
 * angles it returns are composed again and compared with the input. The axis table drives both the
 * composition and the choice of which output lane is the middle angle. Exact cases cover identity,
 * gimbal lock and quarter turns, and seeded random rotations cover the rest. A last test pins the
 * lane permutation that belongs to each order number.
 */
#include "animation/pose/EulerKernel.h"
#include "math/Vector4.h"
#include "scene/transform/TransformEuler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{

constexpr double kPi = 3.14159265358979323846;

// Kept in double so that the reference's own rounding stays far below the float error being
// measured.
struct Quat
{
    double x, y, z, w;
};

// Hamilton product: the result turns by q first and then by p, so the factor applied last stands
// on the left.
Quat Multiply(const Quat& p, const Quat& q)
{
    return {p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
            p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

// A turn by angle puts the sine of half the angle in one lane and the cosine in w, so a quarter
// turn about x is (0.7071, 0, 0, 0.7071).
Quat Axis(int axis, double angle)
{
    Quat q{0, 0, 0, std::cos(angle / 2)};
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = std::sin(angle / 2);
    return q;
}

// The order's product, rightmost applied first: axes applied first, middle, last.
constexpr int kAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};

// The angles are indexed by axis, not by the order in which they are applied. For order 2 the axes
// are 1, 2, 0, so the result is X * Z * Y with angles[1] applied first.
Quat Compose(int order, const double (&angles)[3])
{
    const int* a = kAxes[order];
    return Multiply(Axis(a[2], angles[a[2]]), Multiply(Axis(a[1], angles[a[1]]), Axis(a[0], angles[a[0]])));
}

Float4 Kernel(int order, const Quat& q)
{
    Float4 in{float(q.x), float(q.y), float(q.z), float(q.w)};
    Float4 out;
    // The kernel must hand back the address it was given to write to, so each conversion made here
    // checks that as well.
    EXPECT_EQ(QuaternionToEulerKernel(order, in, &out), &out);
    return out;
}

// q or -q, within single precision.
void ExpectSameRotation(const Quat& a, const Quat& b, double tolerance, const char* what)
{
    // For unit quaternions the dot product is the cosine of half the angle between the rotations,
    // and its magnitude ignores the sign. It is flat near 1: a tolerance of 1e-6 still admits a
    // difference of about 0.0028 radians.
    const double dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    EXPECT_NEAR(std::fabs(dot), 1.0, tolerance) << what;
}

TEST(EulerKernel, IdentityGivesZeroInEveryOrder)
{
    for (int order = 0; order < 6; ++order)
    {
        const Float4 e = Kernel(order, {0, 0, 0, 1});
        EXPECT_EQ(e.x, 0.0f) << order;
        EXPECT_EQ(e.y, 0.0f) << order;
        EXPECT_EQ(e.z, 0.0f) << order;
    }
}

// At gimbal lock the middle angle is the arc sine of a sine that single precision
// holds only to about 6e-8 below 1, which moves the angle by up to 5e-4.
constexpr double kGimbalMiddleTolerance = 1e-3;

// With the middle angle at a quarter turn, the first and last axes line up and only their
// combination can be recovered. The kernel must put all of it in the first angle and return
// exactly zero for the last.
TEST(EulerKernel, GimbalCasesOfOrderZero)
{
    // +90 degrees about y.
    const Quat half{0, std::sqrt(0.5), 0, std::sqrt(0.5)};
    Float4 e = Kernel(0, half);
    EXPECT_NEAR(e.y, kPi / 2, kGimbalMiddleTolerance);
    EXPECT_EQ(e.z, 0.0f);
    EXPECT_NEAR(e.x, 0.0, 1e-6);
    ExpectSameRotation(Compose(0, {e.x, e.y, e.z}), half, 1e-6, "90 about y");

    // pi/6 about x, then pi/2 about y.
    const Quat turned = Multiply(Axis(1, kPi / 2), Axis(0, kPi / 6));
    e = Kernel(0, turned);
    EXPECT_NEAR(e.x, kPi / 6, 1e-5);
    EXPECT_NEAR(e.y, kPi / 2, kGimbalMiddleTolerance);
    EXPECT_EQ(e.z, 0.0f);
    ExpectSameRotation(Compose(0, {e.x, e.y, e.z}), turned, 1e-6, "x then y");
}

TEST(EulerKernel, GimbalCasesReproduceTheRotationInEveryOrder)
{
    for (int order = 0; order < 6; ++order)
        for (double middle : {kPi / 2, -kPi / 2})
            for (double outer : {0.3, -1.2, 2.5})
            {
                // The last angle goes in as -0.4 but must come out as 0, its share moved into the
                // first. In order 0 with outer 2.5, the first angle comes back as 2.9 for a middle
                // of +pi/2 and as 2.1 for -pi/2.
                double angles[3] = {};
                angles[kAxes[order][0]] = outer;
                angles[kAxes[order][1]] = middle;
                angles[kAxes[order][2]] = -0.4;
                const Quat q = Compose(order, angles);
                const Float4 e = Kernel(order, q);
                const float* lanes = &e.x;
                EXPECT_EQ(lanes[kAxes[order][2]], 0.0f) << order;
                EXPECT_NEAR(lanes[kAxes[order][1]], middle, kGimbalMiddleTolerance) << order;
                ExpectSameRotation(Compose(order, {e.x, e.y, e.z}), q, 1e-6, "gimbal");
            }
}

TEST(EulerKernel, RandomRotationsRoundTripInEveryOrder)
{
    std::mt19937 random(42);
    std::normal_distribution<double> normal;
    for (int order = 0; order < 6; ++order)
    {
        int tested = 0;
        while (tested < 10000)
        {
            // Four independent normal samples scaled to length 1 spread evenly over all rotations,
            // so no direction is favoured.
            Quat q{normal(random), normal(random), normal(random), normal(random)};
            const double length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            q = {q.x / length, q.y / length, q.z / length, q.w / length};
            const Float4 e = Kernel(order, q);
            // The middle angle's sine, through the angles found, away from gimbal lock.
            const float middle = (&e.x)[kAxes[order][1]];
            // Skips middle angles beyond about 88.2 degrees, where the tolerance below would not
            // fit. Skipped draws are not counted, so each order still gets 10000 checked
            // rotations.
            if (std::sin(middle) * std::sin(middle) > 0.999)
                continue;
            ++tested;
            ExpectSameRotation(Compose(order, {e.x, e.y, e.z}), q, 2e-6, "random");
            for (int axis = 0; axis < 3; ++axis)
            {
                const float angle = (&e.x)[axis];
                ASSERT_FALSE(std::isnan(angle));
                if (axis == kAxes[order][1])
                {
                    EXPECT_LE(std::fabs(angle), float(kPi / 2));
                }
                else
                {
                    // The outer angles lie in a half-open range: a half turn must come back as +pi
                    // and never as -pi.
                    EXPECT_GT(angle, -float(kPi));
                    EXPECT_LE(angle, float(kPi));
                }
            }
            // Stops at the first bad rotation and prints it, instead of repeating the failure for
            // thousands of draws.
            if (HasFailure())
                FAIL() << "order " << order << " q " << q.x << " " << q.y << " " << q.z << " " << q.w;
        }
    }
}

// A quarter turn about the first axis makes the cosine part of that angle's tangent vanish: for
// order 0 it is 1 - 2(x*x + y*y) with x*x = 0.5. The result must still be the float nearest to
// pi/2, with its sign, and no lane may be NaN.
TEST(EulerKernel, ZeroDenominatorGivesAQuarterTurnExactly)
{
    for (int order = 0; order < 6; ++order)
        for (double turn : {kPi / 2, -kPi / 2})
        {
            const int first = kAxes[order][0];
            const Float4 e = Kernel(order, Axis(first, turn));
            const float angle = (&e.x)[first];
            EXPECT_EQ(angle, float(turn)) << order;
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_FALSE(std::isnan((&e.x)[axis])) << order;
        }
}

TEST(EulerKernel, PermuteByRotationOrderTable)
{
    const Vector4 v(1, 2, 3, 4);
    // Each result lane holds the component of v found at that axis's place in the order. Order 2
    // applies y, z, x, so x stands third and the result starts 3, 1, 2. Orders 1 to 5 repeat the
    // first lane in w, while 0, 6 and 7 return v unchanged.
    const float expected[8][4] = {{1, 2, 3, 4}, {1, 3, 2, 1}, {3, 1, 2, 3}, {2, 1, 3, 2},
                                  {2, 3, 1, 2}, {3, 2, 1, 3}, {1, 2, 3, 4}, {1, 2, 3, 4}};
    for (int order = 0; order < 8; ++order)
    {
        const Vector4 p = PermuteByRotationOrder(v, order);
        EXPECT_EQ(p.x, expected[order][0]) << order;
        EXPECT_EQ(p.y, expected[order][1]) << order;
        EXPECT_EQ(p.z, expected[order][2]) << order;
        EXPECT_EQ(p.w, expected[order][3]) << order;
    }
}

} // namespace
