/*
 * Tests the conversions between Euler angles and quaternions in six axis orders, along with the
 * sine and cosine approximation and the turns about parent and world axes. Expected rotations are
 * built independently, by multiplying single-axis quaternions in the order under test. Rotations
 * are compared by the size of their dot product, and angles are compared directly where the answer
 * is unique. Angles are degrees in the transform's Euler calls and radians in the conversion
 * functions and axis turns.
 */
#include "TransformTestSupport.h"

#include "scene/transform/TransformEuler.h"

#include <iterator>

namespace
{

class TransformEulerTest : public TransformFixture
{
};

Quaternion AxisTurn(int axis, float degrees)
{
    // A quaternion holds half the angle: 90 degrees about x gives x = sin 45 = 0.7071 and the same
    // for w.
    const float h = degrees * kDegreesToRadians * 0.5f;
    Quaternion q(0, 0, 0, std::cos(h));
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = std::sin(h);
    return q;
}

// The table's product: the axis applied last is leftmost.
Quaternion TableProduct(int order, const Vector3& d)
{
    const Quaternion x = AxisTurn(0, d.x), y = AxisTurn(1, d.y), z = AxisTurn(2, d.z);
    switch (order)
    {
    case 0: return z * y * x;
    case 1: return y * z * x;
    case 2: return x * z * y;
    case 3: return z * x * y;
    case 4: return y * x * z;
    // Order 5, and also any other code. The conversion functions treat codes out of range as 0, so
    // tests of those must pass 0 here.
    default: return x * y * z;
    }
}

// Same rotation: q and -q both count.
void ExpectSameRotation(const Quaternion& a, const Quaternion& b, float tolerance = 2e-6f)
{
    EXPECT_NEAR(std::fabs(Dot(a, b)), 1.0f, tolerance) << a.x << " " << a.y << " " << a.z << " " << a.w;
}

TEST(TransformEulerApproximationTest, SinesAndCosinesOfEveryQuadrantAndSign)
{
    const float table[] = {0.0f, -0.0f, 0.3f, -0.3f, 0.7853982f, 1.2f, -1.5707964f, 2.0f, -2.5f, 3.1415927f,
                           -3.1415927f, 4.0f, -4.71f, 5.5f, 6.2831855f, -7.0f, 12.5f, -100.0f};
    // The function takes four angles at a time. The 18 entries make five batches; the last holds
    // two, and its remaining places stay 0 and are checked as well.
    for (size_t i = 0; i < std::size(table); i += 4)
    {
        float angles[4] = {};
        for (size_t k = 0; k < 4 && i + k < std::size(table); ++k)
            angles[k] = table[i + k];
        float s[4], c[4];
        SinCos4(angles, s, c);
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_NEAR(s[k], std::sin(angles[k]), 2e-6f) << angles[k];
            EXPECT_NEAR(c[k], std::cos(angles[k]), 2e-6f) << angles[k];
        }
    }
}

TEST_F(TransformEulerTest, EveryOrderRoundTripsAndMatchesTheTableProduct)
{
    Transform* t = TransformOf(MakeNode());
    const Vector3 angles[] = {{10, 20, 30}, {-75, 40, -170}, {120, -60, 5}, {0.5f, 89, -0.5f}, {-179, 0, 179}};
    for (int order = 0; order < 6; ++order)
    {
        for (const Vector3& a : angles)
        {
            SCOPED_TRACE(testing::Message() << "order " << order << " angles " << a.x << " " << a.y << " " << a.z);
            // The middle axis's angle lies within +-90 for a unique answer.
            constexpr int kMiddleAxis[6] = {1, 2, 2, 0, 0, 1};
            const Vector3 d = a;
            const float middle = kMiddleAxis[order] == 0 ? d.x : kMiddleAxis[order] == 1 ? d.y : d.z;
            // Beyond 90 degrees the conversion back returns another triple for the same rotation.
            // The set (120, -60, 5) is therefore skipped for orders 3 and 4, where x is in the
            // middle.
            if (std::fabs(middle) > 90)
                continue;
            t->SetLocalEulerAngles(d, order);
            ExpectSameRotation(t->GetLocalRotation(), TableProduct(order, d));
            ExpectSameRotation(EulerToQuaternionByOrder(order, d * kDegreesToRadians),
                               EulerToQuaternion(d * kDegreesToRadians, RotationOrder(order)));
            const Vector3 back = t->GetLocalEulerAngles(order);
            // Close to 90 degrees a small error in the quaternion becomes a larger one in the
            // angles, so 89 in the middle gets ten times the tolerance.
            ExpectNear(back, d, std::fabs(middle) > 80 ? 2e-2f : 2e-3f);
        }
    }
}

TEST_F(TransformEulerTest, QuarterTurnsOfOrderFourAndGimbalLock)
{
    Transform* t = TransformOf(MakeNode());
    t->SetLocalEulerAngles(Vector3(90, 0, 0), 4);
    ExpectSameRotation(t->GetLocalRotation(), AxisTurn(0, 90));
    t->SetLocalEulerAngles(Vector3(0, 90, 0), 4);
    ExpectSameRotation(t->GetLocalRotation(), AxisTurn(1, 90));
    for (int order = 0; order < 6; ++order)
    {
        for (float middle : {90.0f, -90.0f})
        {
            // Listed as outer, middle, outer. The permutation puts the quarter turn on the middle
            // axis of each order: for order 1 it yields (30, 50, 90), with z in the middle.
            Vector4 listed(30, middle, 50, 0);
            const Vector4 xyz = PermuteByRotationOrder(listed, order);
            const Vector3 d(xyz.x, xyz.y, xyz.z);
            const Quaternion q = TableProduct(order, d);
            Vector3 out;
            QuaternionToEulerByOrder(order, out, q);
            EXPECT_TRUE(IsFinite(out)) << order;
            // At a quarter turn in the middle, many triples give the same rotation, so the angles
            // are converted back and the rotations compared.
            ExpectSameRotation(EulerToQuaternionByOrder(order, out), q, 1e-5f);
        }
    }
    // A code above 5 acts as code 0.
    const Vector3 d(10, 20, 30);
    ExpectSameRotation(EulerToQuaternionByOrder(9, d * kDegreesToRadians), TableProduct(0, d));
    Vector3 out;
    QuaternionToEulerByOrder(-3, out, TableProduct(0, d));
    ExpectNear(out * kRadiansToDegrees, d, 2e-3f);
}

TEST_F(TransformEulerTest, PermuteByRotationOrderTable)
{
    const Vector4 v(1, 2, 3, 4);
    // Orders 1 to 5 repeat the new x in w; order 0 and the out-of-range 6 return the vector
    // untouched, with w still 4.
    const Vector4 expected[] = {{1, 2, 3, 4}, {1, 3, 2, 1}, {3, 1, 2, 3}, {2, 1, 3, 2}, {2, 3, 1, 2}, {3, 2, 1, 3},
                                {1, 2, 3, 4}};
    for (int order = 0; order < 7; ++order)
    {
        const Vector4 got = PermuteByRotationOrder(v, order);
        EXPECT_EQ(got.x, expected[order].x) << order;
        EXPECT_EQ(got.y, expected[order].y) << order;
        EXPECT_EQ(got.z, expected[order].z) << order;
        EXPECT_EQ(got.w, expected[order].w) << order;
    }
}

TEST_F(TransformEulerTest, AxisRotationsInParentAndWorldSpace)
{
    Entity* parent = MakeNode(nullptr, true);
    Entity* child = MakeNode(parent, true);
    Transform* p = TransformOf(parent);
    Transform* c = TransformOf(child);
    c->SetLocalRotation(AxisTurn(2, 30));
    Received().clear();
    c->RotateInParentSpace(Vector3(0, 0, 0), 1.0f);
    c->RotateAroundWorldAxis(Vector3(0, 0, 0), 1.0f);
    EXPECT_TRUE(Received().empty()) << "a zero axis changes nothing";
    // The axis has length 3 and the angle is 0.5 radians. The result must equal the turn about the
    // unit axis below, so the length does not affect the angle.
    c->RotateInParentSpace(Vector3(0, 3, 0), 0.5f);
    const Quaternion scaledAxis = c->GetLocalRotation();
    ASSERT_EQ(ChangedPayloads().size(), 1u);
    EXPECT_EQ(ChangedPayloads()[0].second, kTransformRotationChanged);
    c->SetLocalRotation(AxisTurn(2, 30));
    c->RotateInParentSpace(Vector3(0, 1, 0), 0.5f);
    ExpectSameRotation(scaledAxis, c->GetLocalRotation());
    // The new turn stands on the left: it is applied after the existing rotation, in the parent's
    // axes.
    ExpectSameRotation(c->GetLocalRotation(), AxisTurn(1, 0.5f * kRadiansToDegrees) * AxisTurn(2, 30));

    // Under an unrotated parent both turns agree.
    c->SetLocalRotation(AxisTurn(2, 30));
    c->RotateAroundWorldAxis(Vector3(0, 2, 0), 0.5f);
    ExpectSameRotation(scaledAxis, c->GetLocalRotation());

    // Under a rotated parent the world axis holds, not the parent's.
    p->SetLocalRotation(AxisTurn(0, 90));
    c->SetLocalRotation(AxisTurn(2, 30));
    // Taken after both rotations are set, so it holds the world rotation just before the turn. The
    // turn must then appear on its left in world space.
    const Quaternion before = c->GetWorldRotation();
    c->RotateAroundWorldAxis(Vector3(0, 1, 0), 0.5f);
    ExpectSameRotation(c->GetWorldRotation(), AxisTurn(1, 0.5f * kRadiansToDegrees) * before);
}

} // namespace
