/*
 * Checks conversions between Euler angles, quaternions and matrices, then look, from-to and
 * interpolation helpers for rotations and vectors. AxisQuaternion and the axis table build
 * reference rotations independently of the Euler code, and the later tests use that code to make
 * their inputs. Where several answers are valid, the checks compare the rotation or its properties
 * instead of raw components.
 */
#include "math/Quaternion.h"

#include "MathTestHelpers.h"
#include "math/MathTolerances.h"
#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kHalfPi = kPi * 0.5f;

// Puts sin(angle / 2) on the axis and cos(angle / 2) in w, so a quarter turn has 0.7071 in both.
// The axis must be 0, 1 or 2.
Quaternion AxisQuaternion(int axis, float angle)
{
    Quaternion q(0, 0, 0, std::cos(angle * 0.5f));
    q[axis] = std::sin(angle * 0.5f);
    return q;
}

// The axes of each order, first applied to last.
const int kOrderAxes[kRotationOrderCount][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};

TEST(Rotation, QuaternionMatrixUsesTheColumnVectorConvention)
{
    Matrix3x3 m;
    QuaternionToMatrix3x3(AxisQuaternion(2, kHalfPi), m);
    // A quarter turn about Z takes +X to +Y.
    EXPECT_TRUE(NearVector(m.MultiplyVector(Vector3(1, 0, 0)), Vector3(0, 1, 0), 1e-6f));
    EXPECT_TRUE(NearVector(RotateVectorByQuaternion(AxisQuaternion(0, kHalfPi), Vector3(0, 1, 0)),
                           Vector3(0, 0, 1), 1e-6f));

    const Quaternion q = EulerToQuaternion(Vector3(0.3f, -0.8f, 2.1f));
    Matrix4x4 wide;
    QuaternionToMatrix4x4(q, wide);
    Matrix3x3 euler;
    EulerToMatrix3x3(Vector3(0.3f, -0.8f, 2.1f), euler);
    // One matrix comes by way of the quaternion and the other straight from the angles, so this
    // catches a differing default order or sign between the two routes.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(wide.Get(r, c), euler.Get(r, c), 1e-6f);
    // Both elements lie outside the 3x3 rotation part and must be filled in as for an identity.
    EXPECT_EQ(wide[15], 1.0f);
    EXPECT_EQ(wide[12], 0.0f);
}

TEST(Rotation, EulerOrdersFollowTheProductTable)
{
    const Vector3 angles(0.4f, -1.0f, 2.5f);
    for (int order = 0; order < kRotationOrderCount; ++order)
    {
        const int* axes = kOrderAxes[order];
        // The rightmost factor acts first, so the table row is read backwards: order 4, {2, 0, 1},
        // becomes Y * X * Z.
        const Quaternion expected = AxisQuaternion(axes[2], angles[axes[2]]) *
                                    AxisQuaternion(axes[1], angles[axes[1]]) *
                                    AxisQuaternion(axes[0], angles[axes[0]]);
        EXPECT_TRUE(SameRotation(EulerToQuaternion(angles, RotationOrder(order)), expected, 1e-6f)) << order;
    }
    EXPECT_EQ(kDefaultRotationOrder, 4);
    // 6 is one past the last order in the table; an unknown order yields the identity.
    EXPECT_EQ(EulerToQuaternion(angles, RotationOrder(6)), Quaternion::Identity());
}

TEST(Rotation, EulerRoundTripsInEveryOrder)
{
    // The outer angles stay within half a turn and the middle one below a quarter turn either way
    // (1.4 < 1.5708). Inside those ranges a rotation has one set of angles, so the result can be
    // compared angle by angle.
    const float outer[] = {-3.0f, -1.7f, -0.2f, 0.0f, 0.9f, 2.6f};
    const float middle[] = {-1.4f, -0.6f, 0.0f, 0.35f, 1.2f};
    for (int order = 0; order < kRotationOrderCount; ++order)
    {
        const int first = kOrderAxes[order][0], second = kOrderAxes[order][1], last = kOrderAxes[order][2];
        for (float a : outer)
            for (float b : middle)
                for (float c : outer)
                {
                    Vector3 angles;
                    angles[first] = a;
                    angles[second] = b;
                    angles[last] = c;
                    const Vector3 back =
                        QuaternionToEuler(EulerToQuaternion(angles, RotationOrder(order)), RotationOrder(order));
                    EXPECT_TRUE(NearVector(back, angles, 2e-4f)) << "order " << order;
                }
    }
}

TEST(Rotation, GimbalLockZeroesTheFirstAxisAndKeepsTheRotation)
{
    for (int order = 0; order < kRotationOrderCount; ++order)
    {
        const int first = kOrderAxes[order][0], second = kOrderAxes[order][1], last = kOrderAxes[order][2];
        for (float sign : {-1.0f, 1.0f})
        {
            Vector3 angles;
            angles[first] = 0.7f;
            // With the middle angle at a quarter turn, the first and last axes turn about the same
            // line and only their combination is defined. The first is returned as 0 and the last
            // absorbs it: -0.4 becomes 0.3 or -1.1, depending on order and sign.
            angles[second] = sign * kHalfPi;
            angles[last] = -0.4f;
            const Quaternion q = EulerToQuaternion(angles, RotationOrder(order));
            const Vector3 back = QuaternionToEuler(q, RotationOrder(order));
            EXPECT_EQ(back[first], 0.0f) << "order " << order;
            // The tolerance is wide because a tiny error in a sine near 1 becomes a much larger
            // error in the angle.
            EXPECT_NEAR(back[second], sign * kHalfPi, 2e-3f) << "order " << order;
            EXPECT_TRUE(SameRotation(EulerToQuaternion(back, RotationOrder(order)), q, 1e-5f)) << "order " << order;
        }
    }
}

TEST(Rotation, MatrixToQuaternion)
{
    Matrix3x3 halfTurnX;
    halfTurnX.SetIdentity();
    // The trace is 1 - 1 - 1 = -1, so w is 0 and dividing by it is impossible; the result has to
    // come from the largest diagonal element.
    halfTurnX.Get(1, 1) = -1;
    halfTurnX.Get(2, 2) = -1;
    Quaternion q;
    Matrix3x3ToQuaternion(halfTurnX, q);
    EXPECT_EQ(q, Quaternion(1, 0, 0, 0));

    // Every branch of the trace method round-trips.
    for (const Vector3& angles : {Vector3(0.1f, 0.2f, 0.3f), Vector3(3.0f, 0.1f, 0.0f), Vector3(0.0f, 3.0f, 0.1f),
                                  Vector3(0.1f, 0.0f, 3.0f), Vector3(2.0f, -2.5f, 1.5f)})
    {
        const Quaternion expected = EulerToQuaternion(angles);
        Matrix4x4 m;
        // The translation must not leak into the quaternion. Unit scale keeps the 3x3 part a pure
        // rotation.
        m.SetTRS(Vector3(9, 9, 9), expected, Vector3(1, 1, 1));
        Matrix4x4ToQuaternion(m, q);
        EXPECT_TRUE(SameRotation(q, expected, 1e-6f));
        EXPECT_NEAR(Dot(q, q), 1.0f, 1e-6f);
    }
}

TEST(Rotation, Slerp)
{
    const Quaternion a = EulerToQuaternion(Vector3(0.2f, 0.5f, -0.1f));
    const Quaternion b = EulerToQuaternion(Vector3(-1.0f, 2.0f, 0.7f));
    EXPECT_TRUE(SameRotation(QuaternionSlerp(a, b, 0), a, 1e-6f));
    EXPECT_TRUE(SameRotation(QuaternionSlerp(a, b, 1), b, 1e-6f));
    const Quaternion half = QuaternionSlerp(a, b, 0.5f);
    // Equal angles on both sides, together with the doubled angle below, put the midpoint on the
    // arc between a and b, not merely at equal distance from them.
    EXPECT_NEAR(QuaternionAngle(a, half), QuaternionAngle(half, b), 1e-4f);
    EXPECT_NEAR(QuaternionAngle(a, half) * 2, QuaternionAngle(a, b), 1e-4f);

    for (float t : {0.0f, 0.3f, 1.0f})
    {
        // a and -a are the same rotation, so the blend must flip one sign and stay at a for every
        // t. Without the flip, t = 1 would return -a.
        const Quaternion r = QuaternionSlerp(a, -a, t);
        EXPECT_NEAR(r.x, a.x, 1e-6f);
        EXPECT_NEAR(r.w, a.w, 1e-6f);
    }
    // Close rotations take the normalised lerp and stay unit length.
    const Quaternion near = EulerToQuaternion(Vector3(0.2f, 0.501f, -0.1f));
    const Quaternion blended = QuaternionSlerp(a, near, 0.5f);
    EXPECT_NEAR(Dot(blended, blended), 1.0f, 1e-6f);
}

TEST(Rotation, FromToRotation)
{
    Matrix3x3 m;
    // Opposite vectors leave the axis open. These two cases pin the choice: X to -X turns about Y,
    // and Y to -Y turns about X.
    m.SetFromToRotation(Vector3(1, 0, 0), Vector3(-1, 0, 0));
    const float halfTurnY[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(m[i], halfTurnY[i], 1e-6f);
    m.SetFromToRotation(Vector3(0, 1, 0), Vector3(0, -1, 0));
    const float halfTurnX[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(m[i], halfTurnX[i], 1e-6f);

    const Vector3 from = Normalize(Vector3(1, 2, -0.5f));
    const Vector3 to = Normalize(Vector3(-3, 0.2f, 1));
    EXPECT_TRUE(NearVector(RotateVectorByQuaternion(FromToRotation(from, to), from), to, 1e-5f));
    // The normalising variant accepts any non-zero length; a zero vector has no direction and
    // gives the identity.
    EXPECT_TRUE(NearVector(RotateVectorByQuaternion(FromToRotationNormalized(from * 5, to * 0.1f), from), to, 1e-5f));
    EXPECT_EQ(FromToRotationNormalized(Vector3(), to), Quaternion::Identity());
    m.SetFromToRotation(from, from);
    EXPECT_EQ(m.Get(0, 0), 1.0f);
}

TEST(Rotation, LookRotation)
{
    Quaternion q = EulerToQuaternion(Vector3(1, 2, 3));
    const Quaternion before = q;
    // Forward parallel to up, or of zero length, defines no orientation. The call then reports
    // false and leaves q as it was.
    EXPECT_FALSE(LookRotation(Vector3(0, 2, 0), Vector3(0, 1, 0), q));
    EXPECT_EQ(q, before);
    EXPECT_FALSE(LookRotation(Vector3(), Vector3(0, 1, 0), q));
    EXPECT_EQ(q, before);

    ASSERT_TRUE(LookRotation(Vector3(1, 0, 0), Vector3(0, 1, 0), q));
    // On success the rotation takes +Z to the forward direction and, as up is already
    // perpendicular here, +Y to up.
    EXPECT_TRUE(NearVector(RotateVectorByQuaternion(q, Vector3(0, 0, 1)), Vector3(1, 0, 0), 1e-6f));
    EXPECT_TRUE(NearVector(RotateVectorByQuaternion(q, Vector3(0, 1, 0)), Vector3(0, 1, 0), 1e-6f));

    Matrix3x3 m;
    // Unlike the quaternion version, this one overwrites its output on failure, with the identity.
    EXPECT_FALSE(LookRotationToMatrix(Vector3(0, 0, 1), Vector3(0, 0, 1), m));
    EXPECT_EQ(m.Get(0, 0), 1.0f) << "identity on a parallel up";
}

TEST(Rotation, TRAndItsInverse)
{
    const Quaternion r = EulerToQuaternion(Vector3(0.3f, 1.0f, -0.6f));
    const Vector3 p(3, -1, 2);
    Matrix4x4 m, inverse;
    m.SetTR(p, r);
    inverse.SetTRInverse(p, r);
    EXPECT_TRUE((m * inverse).IsIdentity(1e-5f));
    Matrix4x4 trs;
    trs.SetTRS(p, r, Vector3(2, 3, 4));
    // Scale acts before rotation and translation, so (1, 1, 1) scaled by (2, 3, 4) must land where
    // the unscaled matrix takes (2, 3, 4).
    EXPECT_TRUE(NearVector(trs.MultiplyPoint3(Vector3(1, 1, 1)), m.MultiplyPoint3(Vector3(2, 3, 4)), 1e-5f));
}

TEST(VectorInterpolation, NormalizeRobust)
{
    float inverseLength = -1;
    // A zero vector gets a fixed direction, and its inverse length of 0 lets a caller tell it from
    // a real one.
    EXPECT_EQ(NormalizeRobust(Vector3(0, 0, 0), inverseLength), Vector3(0, 1, 0));
    EXPECT_EQ(inverseLength, 0.0f);

    const Vector3 cases[] = {Vector3(-2, 0, 0), Vector3(-2, 1, 0), Vector3(3, -4, 0), Vector3(0.5f, 2, -7),
                             Vector3(1e30f, 1e30f, 0), Vector3(1e-4f, -3e-4f, 2e-4f)};
    for (const Vector3& v : cases)
    {
        const Vector3 n = NormalizeRobust(v, inverseLength);
        // Worked out in double because 1e30 squared overflows a float.
        const double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
        EXPECT_TRUE(NearVector(n, Vector3(float(v.x / length), float(v.y / length), float(v.z / length)), 1e-6f));
        EXPECT_NEAR(inverseLength * length, 1.0, 1e-6) << "positive, even for a negative largest component";
    }
}

TEST(VectorInterpolation, OrthoNormalize)
{
    Vector3 a(2, 0, 0), b(1, 3, 0), c(1, 1, 5);
    // Earlier vectors take priority: b loses its part along a, (1, 3, 0) to (0, 3, 0), and c loses
    // its parts along both, (1, 1, 5) to (0, 0, 5), before being scaled to length 1.
    OrthoNormalize(a, b, c);
    EXPECT_TRUE(NearVector(a, Vector3(1, 0, 0), 1e-6f));
    EXPECT_TRUE(NearVector(b, Vector3(0, 1, 0), 1e-6f));
    EXPECT_TRUE(NearVector(c, Vector3(0, 0, 1), 1e-6f));

    Vector3 zero, parallel(4, 0, 0);
    // The zero vector becomes +X, which is parallel to the second one, so projection leaves
    // nothing of that. Any unit perpendicular is accepted in its place.
    OrthoNormalize(zero, parallel);
    EXPECT_EQ(zero, Vector3(1, 0, 0));
    EXPECT_NEAR(Dot(zero, parallel), 0.0f, 1e-6f);
    EXPECT_NEAR(parallel.Magnitude(), 1.0f, 1e-6f);

    for (const Vector3& n : {Vector3(0, 0, 1), Vector3(0.6f, 0.8f, 0), Vector3(0.3f, -0.2f, 0.9f)})
    {
        const Vector3 p = OrthoNormalVector(Normalize(n));
        EXPECT_NEAR(Dot(p, n), 0.0f, 1e-6f);
        EXPECT_NEAR(p.Magnitude(), 1.0f, 1e-6f);
    }
}

TEST(VectorInterpolation, Slerp)
{
    // A zero vector has no direction to turn from, so the result is the plain linear blend.
    EXPECT_TRUE(NearVector(Vector3Slerp(Vector3(), Vector3(0, 0, 2), 0.5f), Vector3(0, 0, 1), 0));
    // Direction and length are interpolated separately: 45 degrees between the axes, and length 2
    // halfway from 1 to 3.
    const Vector3 half = Vector3Slerp(Vector3(1, 0, 0), Vector3(0, 3, 0), 0.5f);
    const float s = std::sqrt(0.5f) * 2.0f;
    EXPECT_TRUE(NearVector(half, Vector3(s, s, 0), 1e-5f));
    const Vector3 opposite = Vector3Slerp(Vector3(1, 0, 0), Vector3(-1, 0, 0), 0.5f);
    EXPECT_NEAR(opposite.Magnitude(), 1.0f, 1e-6f);
    EXPECT_NEAR(opposite.x, 0.0f, 1e-6f);
}

TEST(VectorInterpolation, MoveAndRotateTowards)
{
    // The distance is 5, so a step of 10 stops at the target instead of passing it; a step of 1
    // covers a fifth of the way.
    EXPECT_EQ(MoveTowards(Vector3(0, 0, 0), Vector3(0, 3, 4), 10), Vector3(0, 3, 4));
    EXPECT_TRUE(NearVector(MoveTowards(Vector3(0, 0, 0), Vector3(0, 3, 4), 1), Vector3(0, 0.6f, 0.8f), 1e-6f));

    // The vectors are 90 degrees apart and the limit is 45, so x and z end up equal; the length
    // grows by at most 1, from 1 towards 3.
    const Vector3 r = RotateTowards(Vector3(1, 0, 0), Vector3(0, 0, 3), kPi / 4, 1);
    EXPECT_NEAR(r.Magnitude(), 2.0f, 1e-5f);
    EXPECT_NEAR(r.x, r.z, 1e-5f);
    EXPECT_NEAR(r.y, 0.0f, 1e-6f);
    // The angle step stops at the target; shrinking is bounded too.
    const Vector3 arrived = RotateTowards(Vector3(2, 0, 0), Vector3(0, 1, 0), kPi, 0.25f);
    // The turn of 90 degrees fits in the limit, but the length may only fall by 0.25, from 2 to
    // 1.75.
    EXPECT_TRUE(NearVector(arrived, Vector3(0, 1.75f, 0), 1e-5f));
    const Vector3 fromZero = RotateTowards(Vector3(), Vector3(0, 0, 3), 1, 1);
    EXPECT_TRUE(NearVector(fromZero, Vector3(0, 0, 1), 1e-6f));
}

} // namespace
