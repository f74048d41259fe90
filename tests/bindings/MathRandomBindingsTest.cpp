/*
 * Checks the script-facing math and random calls against values worked out by hand, against the
 * engine's own math helpers and against formulas written out in the tests. The math tests need no
 * fixture, though the half-float conversions come after a call that fills the image tables. The
 * random calls share one global generator, so their fixture saves its state before a test and puts
 * it back afterwards. Within a test, a copied RandomState is stepped separately to predict the
 * draws that the call under test will use.
 */
#include "images/ImageTables.h"
#include "math/MathTolerances.h"
#include "bindings/MathBindings.h"
#include "bindings/RandomBindings.h"
#include "support/LogCapture.h"
#include "math/GradientNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

// Compares component by component, so q and -q count as different although they stand for the same
// rotation. The expected value must therefore carry the right sign.
void ExpectQuaternionNear(const Quaternion& a, const Quaternion& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

TEST(MathBindings, PowersOfTwo)
{
    // A tie goes to the larger power: 3 lies midway between 2 and 4 and gives 4, and likewise 6
    // gives 8 and 12 gives 16. 5 is nearer to 4. Zero stays zero.
    const struct
    {
        uint32_t value;
        uint32_t closest;
    } cases[] = {{0, 0},           {1, 1},           {2, 2},           {3, 4},          {5, 4},
                 {6, 8},           {12, 16},         {0x80000000u, 0x80000000u},
                 // Above 2^31 the next power does not fit: 2^31 is the answer, never 0.
                 {0x80000001u, 0x80000000u}, {0xC0000001u, 0x80000000u}, {0xFFFFFFFFu, 0x80000000u}};
    for (const auto& c : cases)
        EXPECT_EQ(ScalarClosestPowerOfTwo(c.value), c.closest) << c.value;
    // Zero counts as a power of two, as it does in the common test v & (v - 1) == 0, so callers
    // that cannot accept zero must check for it themselves.
    EXPECT_TRUE(ScalarIsPowerOfTwo(0));
    EXPECT_TRUE(ScalarIsPowerOfTwo(1));
    EXPECT_TRUE(ScalarIsPowerOfTwo(0x80000000u));
    EXPECT_FALSE(ScalarIsPowerOfTwo(6));
}

TEST(MathBindings, QuaternionLerpInverseAndSlerp)
{
    const Quaternion q = Normalize(Quaternion(0.1f, 0.2f, 0.3f, 0.9f));
    const Quaternion minusQ = -q;
    Quaternion out;
    // q and -q are the same rotation, but halfway between their raw components lies zero, which
    // cannot be normalised. Getting q back shows that the two are brought to the same sign before
    // blending.
    QuaternionLerpClamped(&q, &minusQ, 0.5f, &out);
    ExpectQuaternionNear(out, q);

    const Quaternion raw(1.0f, -2.0f, 3.0f, 4.0f);
    // The inverse is only the conjugate. This input has a squared length of 1 + 4 + 9 + 16 = 30
    // and the result is not divided by it, so it is a true inverse only for unit quaternions.
    QuaternionInverse(&raw, &out);
    EXPECT_EQ(out, Quaternion(-1.0f, 2.0f, -3.0f, 4.0f));

    const Quaternion a = Quaternion::Identity();
    Quaternion b;
    const Vector3 up(0, 1, 0);
    QuaternionAngleAxisDegrees(90.0f, &up, &b);
    Quaternion clamped, unclamped, end;
    QuaternionSlerpClamped(&a, &b, 2.0f, &clamped);
    QuaternionSlerpUnclamped(&a, &b, 1.0f, &end);
    ExpectQuaternionNear(clamped, end);
    // Weight 2 carries on along the same arc, so 90 degrees about y becomes 180. The clamped form
    // above stops at b for the same weight.
    QuaternionSlerpUnclamped(&a, &b, 2.0f, &unclamped);
    Quaternion half;
    QuaternionAngleAxisDegrees(180.0f, &up, &half);
    ExpectQuaternionNear(unclamped, half);
    // A negative weight is clamped to 0, which is the start rotation.
    QuaternionLerpClamped(&a, &b, -1.0f, &out);
    ExpectQuaternionNear(out, a);
}

TEST(MathBindings, AngleAxisBothWaysAndEulerOrderFour)
{
    // The axis has length 2 on purpose: the expected quaternion is the one for the unit z axis,
    // with the sine and cosine of half the angle, so the call has to normalise the axis.
    const Vector3 axis(0, 0, 2);
    Quaternion q;
    QuaternionAngleAxisRadians(kPi / 2.0f, &axis, &q);
    ExpectQuaternionNear(q, Quaternion(0, 0, std::sin(kPi / 4.0f), std::cos(kPi / 4.0f)));
    Vector3 outAxis;
    float angle = 0;
    QuaternionToAngleAxisRadians(&q, &outAxis, &angle);
    EXPECT_NEAR(angle, kPi / 2.0f, 1e-5f);
    EXPECT_NEAR(outAxis.z, 1.0f, 1e-5f);
    // A zero axis is no rotation; no rotation reports the default axis.
    const Vector3 zero;
    QuaternionAngleAxisRadians(1.0f, &zero, &q);
    EXPECT_EQ(q, Quaternion::Identity());
    QuaternionToAngleAxisRadians(&q, &outAxis, &angle);
    EXPECT_EQ(outAxis, kScriptDefaultAxis);
    EXPECT_FLOAT_EQ(angle, 0.0f);

    const Vector3 euler(0.3f, -0.7f, 1.1f);
    QuaternionFromEuler(&euler, &q);
    // Pins the script call to the ZXY order. The three angles all differ, so applying them in
    // another order would give another quaternion.
    ExpectQuaternionNear(q, EulerToQuaternion(euler, kRotationZXY));
    // A scaled quaternion converts back as its normalised self; a zero one as the identity.
    const Quaternion scaled = q * 3.0f;
    Vector3 back;
    QuaternionToEulerAngles(&scaled, &back);
    EXPECT_NEAR(back.x, euler.x, 1e-4f);
    EXPECT_NEAR(back.y, euler.y, 1e-4f);
    EXPECT_NEAR(back.z, euler.z, 1e-4f);
    const Quaternion none(0, 0, 0, 0);
    QuaternionToEulerAngles(&none, &back);
    EXPECT_EQ(back, Vector3());
}

TEST(MathBindings, LookRotationFallsBackAndLogsForAZeroForward)
{
    const Vector3 up(0, 1, 0);
    const Vector3 forward(1, 0, 0);
    Quaternion q;
    QuaternionLook(&forward, &up, &q);
    // Turning +z by the result shows where the rotation points the forward direction, which has to
    // be the vector passed in.
    const Vector3 turned = RotateVectorByQuaternion(q, Vector3(0, 0, 1));
    EXPECT_NEAR(turned.x, 1.0f, 1e-5f);
    {
        // Forward along up: no look rotation, the shortest turn instead, silently.
        LogCapture log;
        // Here the cross product of forward and up is zero, so there is no sideways axis from
        // which to build a frame.
        QuaternionLook(&up, &up, &q);
        const Vector3 along = RotateVectorByQuaternion(q, Vector3(0, 0, 1));
        EXPECT_NEAR(along.y, 1.0f, 1e-5f);
        EXPECT_TRUE(log.Records().empty());
    }
    LogCapture log;
    const Vector3 zero;
    // q starts with values that are not the identity, so the identity found afterwards must have
    // been written by the call.
    q = Quaternion(1, 2, 3, 4);
    QuaternionLook(&zero, &up, &q);
    EXPECT_EQ(q, Quaternion::Identity());
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].message, kLookRotationZeroText);
}

TEST(MathBindings, MatricesBoundsHalfsAndNoise)
{
    Matrix4x4 singular;
    std::memset(&singular, 0, sizeof singular);
    // With a single non-zero element the determinant is 0 and there is no inverse. The output
    // starts as the identity, so the zeros checked below show that a failed inversion clears it.
    singular.m_Data[0] = 1.0f;
    Matrix4x4 out;
    out.SetIdentity();
    EXPECT_FALSE(MatrixInverse(&singular, &out));
    for (float v : out.m_Data)
        EXPECT_EQ(v, 0.0f);
    Matrix4x4 trs;
    const Vector3 position(1, 2, 3), scale(2, 2, 2);
    const Quaternion rotation = Quaternion::Identity();
    MatrixTRS(&position, &rotation, &scale, &trs);
    Matrix4x4 inverse, product;
    EXPECT_TRUE(MatrixInverseDirect(&trs, &inverse));
    // MultiplyInPlace overwrites its receiver, so it works on a copy; trs is still needed for the
    // determinant and the transpose.
    product = trs;
    product.MultiplyInPlace(inverse);
    EXPECT_TRUE(MatrixIsIdentity(&product));
    // The scale alone decides the determinant, 2 * 2 * 2 = 8; the translation has no part in it.
    EXPECT_FLOAT_EQ(MatrixDeterminant(&trs), 8.0f);
    Matrix4x4 transposed;
    MatrixTranspose(&trs, &transposed);
    // The x translation sits at element 12 of the original, and transposing moves it to element 3.
    EXPECT_FLOAT_EQ(transposed.m_Data[3], 1.0f);

    // The arguments are centre and half size, so the box runs from -1 to 1 on each axis. A point
    // on a face counts as inside. The point at x = 3 is 2 away, giving a squared distance of 4,
    // and the ray from x = -5 enters at x = -1 after 4 units.
    const AABB box(Vector3(0, 0, 0), Vector3(1, 1, 1));
    const Vector3 face(1, 0, 0), outside(3, 0, 0);
    EXPECT_TRUE(BoundsContains(&box, &face));
    EXPECT_FALSE(BoundsContains(&box, &outside));
    EXPECT_FLOAT_EQ(BoundsSqrDistance(&box, &outside), 4.0f);
    Vector3 closest;
    BoundsClosestPoint(&box, &outside, &closest);
    EXPECT_EQ(closest, face);
    const Ray ray(Vector3(-5, 0, 0), Vector3(1, 0, 0));
    float distance = 0;
    EXPECT_TRUE(BoundsIntersectRay(&ray, &box, &distance));
    EXPECT_FLOAT_EQ(distance, 4.0f);

    InitImageTables();
    // In half-float bits, 0x3C00 has exponent 15, which equals the bias and gives 2^0 = 1. 0xC000
    // is the sign bit with exponent 16, so -2. 0x7C00 below has all exponent bits set and no
    // fraction, which is infinity.
    EXPECT_EQ(ScalarFloatToHalf(1.0f), 0x3C00);
    EXPECT_EQ(ScalarFloatToHalf(-2.0f), 0xC000);
    EXPECT_FLOAT_EQ(ScalarHalfToFloat(0x3555), ScalarHalfToFloat(ScalarFloatToHalf(ScalarHalfToFloat(0x3555))));
    EXPECT_TRUE(std::isinf(ScalarHalfToFloat(0x7C00)));

    EXPECT_FLOAT_EQ(ScalarNoise2D(0.3f, 4.7f), (PerlinNoise2D(0.3f, 4.7f) + kScriptNoiseOffset) / kScriptNoiseScale);
    // Zero on the lattice, smooth and within range between.
    EXPECT_FLOAT_EQ(PerlinNoise2D(3.0f, -2.0f), 0.0f);
    EXPECT_NEAR(PerlinNoise2D(1.5f, 2.5f), PerlinNoise2D(1.5001f, 2.5f), 1e-3f);
    // The steps 0.37 and 0.41 keep the samples after the first off whole coordinates. On the
    // lattice the raw noise is zero, and the range check would show little there.
    for (float x = -3.0f; x < 3.0f; x += 0.37f)
        for (float y = -3.0f; y < 3.0f; y += 0.41f)
        {
            const float v = ScalarNoise2D(x, y);
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
        }
}

// ---- random ----

class RandomBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override { RandomGetState(&m_Saved); }
    void TearDown() override { RandomSetState(&m_Saved); }
    // Repeats the mapping from a draw to a float: the masked low bits times the scale. The result
    // can reach 1.0 itself, namely for low bits 0x7FFFFF.
    static float Float01(uint32_t draw) { return float(draw & kRandomFloatMask) * kRandomFloatScale; }

    RandomState m_Saved{};
};

TEST_F(RandomBindingsTest, SeedingStateAndTheSeedWord)
{
    // Each state word is the previous one times 1812433253 plus 1, modulo 2^32: 0 gives 1, then
    // 1812433254, then 1900727103. For another seed the last word gains the seed times a constant,
    // which is the form checked for -5.
    RandomSetSeed(0);
    RandomState state;
    RandomGetState(&state);
    EXPECT_EQ(state.x, 0u);
    EXPECT_EQ(state.y, 1u);
    EXPECT_EQ(state.z, 1812433254u);
    EXPECT_EQ(state.w, 1900727103u);
    RandomSetSeed(-5);
    EXPECT_EQ(RandomGetSeed(), -5);
    RandomGetState(&state);
    EXPECT_EQ(state.w, uint32_t(-5) * kRandomSeedMultiplier3 + 1900727103u);
    // After a draw the seed word is the current x, no longer the seed.
    RandomGetValue();
    RandomState now;
    RandomGetState(&now);
    // A draw moves the state words down by one place, so x now holds what was in y.
    EXPECT_EQ(now.x, state.y);
    EXPECT_EQ(RandomGetSeed(), int32_t(now.x));

    float first[3], again[3];
    for (float& v : first)
        v = RandomGetValue();
    RandomSetState(&now);
    for (float& v : again)
        v = RandomGetValue();
    EXPECT_EQ(std::memcmp(first, again, sizeof first), 0);
}

TEST_F(RandomBindingsTest, IntegerAndFloatRanges)
{
    RandomSetSeed(7);
    RandomState before, after;
    RandomGetState(&before);
    EXPECT_EQ(RandomRangeInt(9, 9), 9);
    RandomGetState(&after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "an empty range draws nothing";
    // The first bound is included and the second is not, whichever is larger: (-3, 4) gives -3 to
    // 3, and (4, -3) gives -2 to 4.
    for (int i = 0; i < 200; ++i)
    {
        const int32_t up = RandomRangeInt(-3, 4);
        EXPECT_GE(up, -3);
        EXPECT_LT(up, 4);
        const int32_t down = RandomRangeInt(4, -3);
        EXPECT_GT(down, -3);
        EXPECT_LE(down, 4);
    }
    // The full span as an unsigned difference: min + draw mod 0xFFFFFFFF.
    RandomGetState(&before);
    RandomState copy = before;
    // The draw is taken from a copy, so the global generator is still at the same point when the
    // real call makes it.
    const uint32_t draw = copy.Next();
    const int32_t full = RandomRangeInt(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    // The span from the smallest to the largest int32 is 0xFFFFFFFF, which fits only an unsigned
    // type. The offset is added in unsigned arithmetic as well and the sum is cast back at the
    // end.
    EXPECT_EQ(full, int32_t(0x80000000u + draw % 0xFFFFFFFFu));

    // r = 0 gives max, r = 1 gives min: states whose next draw has low bits 0 and all ones.
    EXPECT_EQ(Float01(0x7FFFFFu), 1.0f);
    RandomState zero{0, 0, 0, 0};
    RandomSetState(&zero);
    // The result is r * min + (1 - r) * max, so the range runs backwards as r grows. Both ends can
    // be returned, unlike in the integer version.
    EXPECT_EQ(RandomRangeFloat(2.0f, 5.0f), 5.0f);
    // With x = 0 the next draw is w ^ (w >> 19): 0x7FFFF0 gives 0x7FFFFF.
    RandomState ones{0, 0, 0, 0x7FFFF0u};
    RandomState probe = ones;
    // 0x7FFFF0 >> 19 is 0xF, which fills the four low zero bits. The check steps a copy, so the
    // state set below still has this draw ahead of it.
    ASSERT_EQ(probe.Next() & kRandomFloatMask, 0x7FFFFFu);
    RandomSetState(&ones);
    EXPECT_EQ(RandomRangeFloat(2.0f, 5.0f), 2.0f);
}

TEST_F(RandomBindingsTest, PointsAndRotationsTakeTheirDrawsInOrder)
{
    RandomSetSeed(1234);
    RandomState state;
    RandomGetState(&state);
    RandomState expected = state;
    // Each declarator is evaluated fully before the next, so r1, r2 and r3 are the first, second
    // and third draw in that order.
    const float r1 = Float01(expected.Next()), r2 = Float01(expected.Next()), r3 = Float01(expected.Next());

    Vector3 ball;
    RandomGetPointInBall(&ball);
    // The first draw picks the height, the second the angle around z and the third the radius. The
    // cube root spreads points evenly through the volume, since volume grows with the cube of the
    // radius.
    const float z = 1.0f - 2.0f * r1;
    const float angle = (1.0f - r2) * 2.0f * kPi;
    const float m = std::sqrt(1.0f - z * z);
    const float radius = std::cbrt(r3);
    EXPECT_NEAR(ball.x, std::cos(angle) * m * radius, 1e-5f);
    EXPECT_NEAR(ball.y, std::sin(angle) * m * radius, 1e-5f);
    EXPECT_NEAR(ball.z, z * radius, 1e-5f);

    // Going back to the same state lets each of the following calls be predicted from the same r1,
    // r2 and r3.
    RandomSetState(&state);
    Vector2 disc;
    RandomGetPointInDisc(&disc);
    // The disc uses the first draw for the angle and the second for the radius. Here a square root
    // evens out the density, as area grows with the square of the radius.
    const float a1 = (1.0f - r1) * 2.0f * kPi;
    EXPECT_NEAR(disc.x, std::cos(a1) * std::sqrt(1.0f - r2), 1e-5f);
    EXPECT_NEAR(disc.y, std::sin(a1) * std::sqrt(1.0f - r2), 1e-5f);

    RandomSetState(&state);
    Quaternion q;
    RandomGetUniformRotation(&q);
    // The first draw is shared out between the two component pairs, so the squared length is r1 +
    // (1 - r1) = 1 and no normalising is needed. The other two draws give the angles.
    const float a = (1.0f - r2) * 2.0f * kPi, b = (1.0f - r3) * 2.0f * kPi;
    Quaternion u(std::sin(a) * std::sqrt(r1), std::cos(a) * std::sqrt(r1), std::sin(b) * std::sqrt(1.0f - r1),
                 std::cos(b) * std::sqrt(1.0f - r1));
    // The call returns the sign with w not negative, and the comparison is by component, so the
    // expected value must be flipped to match.
    if (u.w < 0.0f)
        u = -u;
    ExpectQuaternionNear(q, u);

    RandomSetState(&state);
    RandomState four = state;
    float c[4];
    for (float& v : c)
        v = 1.0f - 2.0f * Float01(four.Next());
    const float length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
    Quaternion n(c[0] / length, c[1] / length, c[2] / length, c[3] / length);
    if (n.w < 0.0f)
        n = -n;
    RandomGetNormalisedRotation(&q);
    ExpectQuaternionNear(q, n);
    RandomState left;
    // The copy has been stepped four times; equal states mean that the call used just as many
    // draws, so what a script draws next does not shift.
    RandomGetState(&left);
    EXPECT_EQ(std::memcmp(&left, &four, sizeof left), 0) << "four draws";

    Vector3 onSphere;
    RandomSetState(&state);
    RandomGetPointOnSphere(&onSphere);
    EXPECT_NEAR(onSphere.Magnitude(), 1.0f, 1e-5f);
}

} // namespace
