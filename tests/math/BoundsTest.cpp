/*
 * Checks the bounding volume, plane, ray, frustum and pixel rectangle functions. Expected values
 * are either worked out by hand on small shapes around the origin or taken from a slower route to
 * the same answer, such as transforming all corners or testing planes one by one. Random cases use
 * fixed seeds, so a failure repeats. Many of the functions return their result through output
 * parameters, and the tests also pin what those hold after a refusal or a miss.
 */
#include "math/AABB.h"

#include "MathTestHelpers.h"
#include "math/Frustum.h"
#include "math/MathTolerances.h"
#include "math/Plane.h"
#include "math/Ray.h"
#include "math/Rect.h"
#include "math/Sphere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Built from centre and half size, so it spans -1 to 1 on each axis.
const AABB kUnitBox(Vector3(0, 0, 0), Vector3(1, 1, 1));

TEST(AABB, CornersFollowTheBitOrder)
{
    // Spans (0.5, 1, 1) to (1.5, 3, 5). Bit 0 of the corner index picks the maximum in x, bit 1 in
    // y and bit 2 in z, so corner 4 is (0.5, 1, 5).
    const AABB box(Vector3(1, 2, 3), Vector3(0.5f, 1, 2));
    Vector3 corners[8];
    AABB::GetCorners(box, corners);
    EXPECT_EQ(corners[0], box.GetMin());
    EXPECT_EQ(corners[7], box.GetMax());
    EXPECT_EQ(corners[1], Vector3(1.5f, 1, 1));
    EXPECT_EQ(corners[2], Vector3(0.5f, 3, 1));
    EXPECT_EQ(corners[4], Vector3(0.5f, 1, 5));
}

TEST(AABB, ContainmentAndOverlapIncludeFacesExceptStrict)
{
    EXPECT_TRUE(AABB::Contains(kUnitBox, Vector3(1, 0, -1)));
    EXPECT_FALSE(AABB::Contains(kUnitBox, Vector3(1.0001f, 0, 0)));
    // Spans 0 to 1 in x and shares a face with the outer box, which still counts as inside. The
    // next box reaches 1.1 and does not.
    EXPECT_TRUE(IsAABBInside(AABB(Vector3(0.5f, 0, 0), Vector3(0.5f, 1, 1)), kUnitBox));
    EXPECT_FALSE(IsAABBInside(AABB(Vector3(0.6f, 0, 0), Vector3(0.5f, 1, 1)), kUnitBox));

    // Starts at x = 2 - 1 = 1, exactly on the unit box's face: only the strict test rejects it.
    // The next box starts at 0.9 and passes both.
    const AABB touching(Vector3(2, 0.5f, 0), Vector3(1, 1, 1));
    EXPECT_TRUE(AABBOverlap(kUnitBox, touching));
    EXPECT_FALSE(AABBOverlapStrict(kUnitBox, touching));
    const AABB overlapping(Vector3(1.9f, 0.5f, 0), Vector3(1, 1, 1));
    EXPECT_TRUE(AABBOverlapStrict(kUnitBox, overlapping));
    EXPECT_FALSE(AABBOverlap(kUnitBox, AABB(Vector3(0, 0, 3.5f), Vector3(1, 1, 1))));

    const BoxMinMax a(Vector3(0, 0, 0), Vector3(2, 2, 2));
    const BoxMinMax b(Vector3(1, -1, 2), Vector3(3, 1, 4));
    BoxMinMax both;
    // The boxes only share the plane z = 2, so the intersection has no thickness in z and still
    // counts.
    ASSERT_TRUE(IntersectBoxMinMax(a, b, both));
    EXPECT_EQ(both.m_Min, Vector3(1, 0, 2));
    EXPECT_EQ(both.m_Max, Vector3(2, 1, 2));
    EXPECT_FALSE(BoxMinMaxOverlap(a, BoxMinMax(Vector3(2.5f, 0, 0), Vector3(3, 1, 1))));

    // An empty box must give way to the first point on both sides: after one Include, minimum and
    // maximum are that point.
    BoxMinMax grown = BoxMinMax::Empty();
    BoxMinMax::Include(grown, Vector3(1, -2, 3));
    EXPECT_EQ(grown.m_Min, Vector3(1, -2, 3));
    EXPECT_EQ(grown.m_Max, Vector3(1, -2, 3));

    // Each component on its own: the grown box takes b's y minimum but keeps its own x.
    BoxMinMax::IncludeBox(grown, b);
    EXPECT_EQ(grown.m_Min, Vector3(1, -2, 2));
    EXPECT_EQ(grown.m_Max, Vector3(3, 1, 4));
}

TEST(AABB, ClosestPointAndSquaredDistance)
{
    Vector3 point;
    float sqrDistance;
    // Clamps each component to the box: (3, 0.5, -2) becomes (1, 0.5, -1). The offset is (2, 0,
    // -1), so the squared distance is 4 + 1 = 5.
    ClosestPointOnAABB(Vector3(3, 0.5f, -2), kUnitBox, point, sqrDistance);
    EXPECT_EQ(point, Vector3(1, 0.5f, -1));
    EXPECT_FLOAT_EQ(sqrDistance, 5.0f);
    EXPECT_FLOAT_EQ(SqrDistancePointAABB(Vector3(3, 0.5f, -2), kUnitBox), 5.0f);

    // A point inside is its own closest point, not one pushed out to a face.
    ClosestPointOnAABB(Vector3(0.2f, 0.3f, 0.4f), kUnitBox, point, sqrDistance);
    EXPECT_EQ(point, Vector3(0.2f, 0.3f, 0.4f));
    EXPECT_EQ(sqrDistance, 0.0f);
    EXPECT_EQ(SqrDistancePointAABB(Vector3(0.2f, 0.3f, 0.4f), kUnitBox), 0.0f);

    // The centre lies 1.5 from the face at x = 1, so radius 1.6 reaches in while 1.5 only touches.
    EXPECT_TRUE(IntersectSphereAABB(kUnitBox, Sphere(Vector3(2.5f, 0, 0), 1.6f)));
    EXPECT_FALSE(IntersectSphereAABB(kUnitBox, Sphere(Vector3(2.5f, 0, 0), 1.5f))) << "touching is strict";
}

TEST(AABB, TransformsAgreeWithTheCorners)
{
    Matrix4x4 m;
    // Rotation together with uneven scale makes all three matrix columns contribute to each
    // extent, which an axis-aligned matrix would not exercise.
    m.SetTRS(Vector3(1, 2, 3), EulerToQuaternion(Vector3(0.4f, 0.9f, -0.3f)), Vector3(1, 2, 0.5f));
    const AABB box(Vector3(0.5f, -1, 2), Vector3(1, 0.5f, 2));
    AABB fast, exact;
    TransformAABB(box, m, fast);
    TransformAABBByCorners(box, m, exact);
    EXPECT_TRUE(NearVector(fast.m_Center, exact.m_Center, 1e-5f));
    EXPECT_TRUE(NearVector(fast.m_Extent, exact.m_Extent, 1e-5f));

    BoxMinMax minMax(box.GetMin(), box.GetMax()), out;
    TransformBoxMinMaxByCorners(minMax, m, out);
    EXPECT_TRUE(NearVector(out.m_Min, exact.GetMin(), 1e-5f));

    const Quaternion r = EulerToQuaternion(Vector3(1, 2, 3));
    AABB world, local;
    TransformAABBByTR(box, Vector3(4, 5, 6), r, world);
    Matrix4x4 tr;
    tr.SetTR(Vector3(4, 5, 6), r);
    TransformAABB(box, tr, exact);
    EXPECT_TRUE(NearVector(world.m_Center, exact.m_Center, 1e-5f));
    // Boxing a rotated box there and back enlarges its extent, so a zero extent is passed and only
    // the centre is expected to return.
    InverseTransformAABBByTR(AABB(world.m_Center, Vector3(0, 0, 0)), Vector3(4, 5, 6), r, local);
    EXPECT_TRUE(NearVector(local.m_Center, box.m_Center, 1e-5f));
}

TEST(AABB, FromPoints)
{
    AABB out;
    Matrix4x4 identity;
    identity.SetIdentity();
    // With no points the result is a marker, not a box at the origin; callers can tell it apart
    // from real bounds.
    AABBFromPoints(out, identity, nullptr, 0);
    EXPECT_EQ(out.m_Center, InvalidBoundsValue);
    EXPECT_EQ(out.m_Extent, Vector3::Infinity);

    const Vector3 points[] = {Vector3(1, 2, 3), Vector3(-1, 0, 5), Vector3(0, 4, 4)};
    // The points span (-1, 0, 3) to (1, 4, 5), giving centre (0, 2, 4) and half size (1, 2, 1).
    AABBFromPoints(out, identity, points, 3);
    EXPECT_EQ(out.m_Center, Vector3(0, 2, 4));
    EXPECT_EQ(out.m_Extent, Vector3(1, 2, 1));

    Matrix4x4 shift;
    shift.SetTranslate(Vector3(10, 0, 0));
    AABBFromPoints(out, shift, points, 3);
    EXPECT_EQ(out.m_Center, Vector3(10, 2, 4));

    EXPECT_FALSE(AABB::Invalid().IsValid());
    EXPECT_TRUE(kUnitBox.IsValid());
    // IsValid only asks whether the box differs from the invalid marker. NaN differs from
    // everything, so this is no check for NaN.
    EXPECT_TRUE(AABB(Vector3(), Vector3(NAN, NAN, NAN)).IsValid()) << "unordered counts as different";
}

// Planes of the box [-1, 1]^3 facing inward.
std::vector<Plane> CubePlanes()
{
    // A point is inside a plane when normal · point + distance >= 0: plane 0 keeps x >= -1, plane
    // 1 keeps x <= 1. The masks and counts below depend on this order.
    return {Plane(Vector3(1, 0, 0), 1),  Plane(Vector3(-1, 0, 0), 1), Plane(Vector3(0, 1, 0), 1),
            Plane(Vector3(0, -1, 0), 1), Plane(Vector3(0, 0, 1), 1),  Plane(Vector3(0, 0, -1), 1)};
}

TEST(Planes, BoxCullingScalarAndMasked)
{
    const std::vector<Plane> planes = CubePlanes();
    // Spans 1.5 to 3.5 in x, so plane 1 alone rejects it. The straddling box starts at 0.5 and
    // counts as inside, because a box is rejected only when it is wholly behind a plane.
    const AABB outsideRight(Vector3(2.5f, 0, 0), Vector3(1, 1, 1));
    const AABB straddling(Vector3(1.5f, 0, 0), Vector3(1, 1, 1));
    EXPECT_FALSE(AABBInsideFrustum(outsideRight, planes.data()));
    EXPECT_TRUE(AABBInsideFrustum(straddling, planes.data()));
    // With no plane selected nothing can reject the box.
    EXPECT_TRUE(AABBInsidePlanes(outsideRight, planes.data(), 0));
    EXPECT_TRUE(AABBInsidePlanesMasked(outsideRight, planes.data(), 0));
    // Bit i selects plane i. 0b10 tests just the rejecting plane 1, while 0b111101 tests all the
    // others and lets the box through.
    EXPECT_FALSE(AABBInsidePlanesMasked(outsideRight, planes.data(), 0b10));
    EXPECT_TRUE(AABBInsidePlanesMasked(outsideRight, planes.data(), 0b111101));
    EXPECT_FALSE(AABBInsidePlanesCount(planes.data(), 6, outsideRight));
    // Looks only at plane 0, x >= -1, which this box satisfies.
    EXPECT_TRUE(AABBInsidePlanesCount(planes.data(), 1, outsideRight));
}

TEST(Planes, SimdBlocksRepeatTheLastPlaneAndAgreeWithScalar)
{
    std::vector<Plane> planes = CubePlanes();
    planes.resize(5);
    PlaneBlock blocks[2];
    // Five planes are rounded up to two full blocks of four, and the count returned is 8, not 5.
    // The spare lanes hold copies of plane 4, which cannot change the outcome, whereas unset lanes
    // could reject at random.
    ASSERT_EQ(PlanesToSimdBlocks(planes.data(), 5, blocks), 8);
    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_EQ(blocks[1].nz[lane], 1.0f);
        EXPECT_EQ(blocks[1].distance[lane], 1.0f);
    }
    EXPECT_EQ(blocks[0].nx[1], -1.0f);
    EXPECT_EQ(PlanesToSimdBlocks(planes.data(), 0, blocks), 0);

    const std::vector<Plane> cube = CubePlanes();
    PlaneBlock cubeBlocks[2];
    const int planeCount = PlanesToSimdBlocks(cube.data(), 6, cubeBlocks);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-3, 3), size(0, 1.5f);
    for (int i = 0; i < 500; ++i)
    {
        const AABB box(Vector3(coordinate(random), coordinate(random), coordinate(random)),
                       Vector3(size(random), size(random), size(random)));
        // Takes the padded count returned above, 8 for six planes.
        EXPECT_EQ(AABBInsidePlanesSimd(box, cubeBlocks, planeCount), AABBInsideFrustum(box, cube.data()));
        const Sphere sphere(box.m_Center, box.m_Extent.x);
        bool scalar = true;
        // The sphere is out only when its centre lies more than a radius behind some plane;
        // touching still counts as in.
        for (const Plane& p : cube)
            scalar = scalar && !(p.GetDistanceToPoint(sphere.m_Center) < -sphere.m_Radius);
        EXPECT_EQ(SphereInsidePlanesSimd(sphere, cubeBlocks, planeCount), scalar);
    }
}

TEST(Planes, MinNegativePlaneDistancePicksTheNegativeClosestToZero)
{
    const std::vector<Plane> planes = CubePlanes();
    // All six distances are +1 at the centre, and with no negative one the result is 0.
    EXPECT_EQ(MinNegativePlaneDistance(Vector3(0, 0, 0), planes.data(), 6), 0.0f);
    // Plane 1 gives 1 - 3 = -2 and plane 3 gives 1 - 1.5 = -0.5. The one nearer zero wins and
    // comes back as a positive 0.5.
    EXPECT_FLOAT_EQ(MinNegativePlaneDistance(Vector3(3, 1.5f, 0), planes.data(), 6), 0.5f);
}

TEST(Sphere, TransformedBoxInEveryScaleClass)
{
    const AABB box(Vector3(0, 0, 0), Vector3(1, 1, 1));
    struct Case
    {
        Vector3 scale;
        Vector3 shear; // added to column 1
    };
    // Rigid, uniform scale, uneven scale and shear, in that order, so that the different scale
    // classes are exercised.
    const Case cases[] = {{Vector3(1, 1, 1), Vector3()}, {Vector3(2, 2, 2), Vector3()},
                          {Vector3(1, 3, 0.5f), Vector3()}, {Vector3(1, 1, 1), Vector3(1, 0, 0)}};
    std::mt19937 random(3);
    std::uniform_real_distribution<float> coordinate(-8, 8);
    for (const Case& c : cases)
    {
        Matrix4x4 m;
        m.SetTRS(Vector3(1, -1, 2), EulerToQuaternion(Vector3(0.3f, 0.2f, 0.1f)), c.scale);
        for (int r = 0; r < 3; ++r)
            m.Get(r, 1) += c.shear[r];
        // Must be computed after the shear is added: the intersection test is told the class and
        // has to get the one that fits the final matrix.
        const int scaleClass = ClassifyMatrixScale(m, 1e-4f);
        Matrix4x4 inverse;
        ASSERT_TRUE(m.InvertAffine(inverse));
        int agreements = 0, total = 0;
        for (int i = 0; i < 300; ++i)
        {
            const Sphere sphere(Vector3(coordinate(random), coordinate(random), coordinate(random)), 0.75f);
            const bool result = IntersectSphereTransformedAABB(box, m, sphere, scaleClass);
            // A sphere whose centre maps inside the box always intersects; one far away never does.
            const Vector3 local = inverse.MultiplyPoint3(sphere.m_Center);
            if (AABB::Contains(box, local))
            {
                EXPECT_TRUE(result);
            }
            AABB world;
            TransformAABB(box, m, world);
            // The world box encloses the transformed one, so a sphere that cannot reach it cannot
            // reach the real box either. Nearer spheres have no simple reference and are only
            // counted.
            if (SqrDistancePointAABB(sphere.m_Center, world) > 0.75f * 0.75f)
            {
                EXPECT_FALSE(result);
            }
            else
            {
                ++total;
                agreements += result;
            }
        }
        // Needs at least one hit and one miss among the near spheres, so a test that gives them
        // all the same answer fails.
        EXPECT_GT(agreements, 0);
        EXPECT_GT(total, agreements) << "some near spheres still miss";
    }
    // No scale: the exact local test.
    Matrix4x4 shift;
    shift.SetTranslate(Vector3(10, 0, 0));
    // The box spans 9 to 11 in x, leaving a gap of 1 to the centre at 12; radii just above and
    // below 1 bracket it.
    EXPECT_TRUE(IntersectSphereTransformedAABB(box, shift, Sphere(Vector3(12, 0, 0), 1.01f), kMatrixNoScale));
    EXPECT_FALSE(IntersectSphereTransformedAABB(box, shift, Sphere(Vector3(12, 0, 0), 0.99f), kMatrixNoScale));
    // Uniform scale 2: the box spans 8..12.
    Matrix4x4 scaled = shift;
    scaled.Scale(Vector3(2, 2, 2));
    // The gap is again 1 in world units but only 0.5 in the box's own space, so a test that
    // forgets to scale the radius accepts 0.99 too.
    EXPECT_TRUE(IntersectSphereTransformedAABB(box, scaled, Sphere(Vector3(13, 0, 0), 1.01f), kMatrixUniformScale));
    EXPECT_FALSE(
        IntersectSphereTransformedAABB(box, scaled, Sphere(Vector3(13, 0, 0), 0.99f), kMatrixUniformScale));
}

TEST(Sphere, CircumsphereAndFourPointBounds)
{
    const Vector3 tetra[4] = {Vector3(1, 0, 0), Vector3(-1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
    Vector3 center;
    float radius;
    ASSERT_TRUE(TetrahedronCircumsphere(tetra, center, radius));
    EXPECT_TRUE(NearVector(center, Vector3(0, 0, 0), 1e-6f));
    EXPECT_NEAR(radius, 1.0f, 1e-6f);

    // The first tetrahedron moved by (2, 2, 1), so the centre must move by the same amount.
    const Vector3 shifted[4] = {Vector3(3, 2, 1), Vector3(1, 2, 1), Vector3(2, 3, 1), Vector3(2, 2, 2)};
    ASSERT_TRUE(TetrahedronCircumsphere(shifted, center, radius));
    EXPECT_TRUE(NearVector(center, Vector3(2, 2, 1), 1e-5f));

    const Vector3 flat[4] = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(1, 1, 0)};
    // Four points in one plane have no unique circumsphere. The call returns false but still
    // writes a centre and radius that enclose the points.
    EXPECT_FALSE(TetrahedronCircumsphere(flat, center, radius));
    for (const Vector3& p : flat)
        EXPECT_LE((p - center).Magnitude(), radius + 1e-6f) << "the fallback still bounds the points";

    // The first pair spans the others.
    const Vector3 pairs[4] = {Vector3(-2, 0, 0), Vector3(2, 0, 0), Vector3(0, 1, 0), Vector3(0, -1, 1)};
    // The first pair is 4 apart, which gives radius 2 around the origin. The others lie 1 and
    // about 1.41 away, so the sphere need not grow.
    BoundingSphereOfFourPoints(pairs, center, radius);
    EXPECT_EQ(center, Vector3(0, 0, 0));
    EXPECT_EQ(radius, 2.0f);
    BoundingSphereOfFourPoints(tetra, center, radius);
    EXPECT_NEAR(radius, 1.0f, 1e-6f);
}

TEST(Sphere, CircumsphereOfSmallTetrahedraFarFromTheOrigin)
{
    // A corner tetrahedron of edge s has its circumcentre at (s/2, s/2, s/2) from the corner and radius
    // s * sqrt(3) / 2, wherever it sits; the squared lengths far out must not swallow it.
    struct Case
    {
        Vector3 corner;
        float size;
    };
    // At (60, -70, 40) the squared length is about 10100, where neighbouring floats are about
    // 0.001 apart, while the edge squared is only 0.25. Working from absolute squared lengths
    // would lose digits of the radius.
    const Case cases[] = {{Vector3(28.7f, 18.2f, -16.2f), 0.4f}, {Vector3(50, 0, 0), 1.0f},
                          {Vector3(-35.5f, 20.25f, 30.75f), 1.0f}, {Vector3(60, -70, 40), 0.5f},
                          {Vector3(0, 100, 0), 1.0f}};
    for (const Case& c : cases)
    {
        const Vector3 p[4] = {c.corner, c.corner + Vector3(c.size, 0, 0), c.corner + Vector3(0, c.size, 0),
                              c.corner + Vector3(0, 0, c.size)};
        const float expected = c.size * std::sqrt(3.0f) * 0.5f;
        Vector3 center;
        float radius;
        ASSERT_TRUE(TetrahedronCircumsphere(p, center, radius));
        // The tolerance is relative, so small tetrahedra are held to the same precision as large
        // ones. The corner's x differs in each case and names the failing one.
        EXPECT_NEAR(radius, expected, 1e-4f * expected) << c.corner.x;
        BoundingSphereOfFourPoints(p, center, radius);
        for (const Vector3& point : p)
            EXPECT_LE((point - center).Magnitude(), radius * (1 + 1e-4f)) << "the sphere holds its own points";
    }
}

TEST(Ray, BoxSlabs)
{
    float tNear = 0, tFar = 0;
    // Starting inside still hits: the entry lies behind the origin at t = -1.5 and the exit ahead
    // at 0.5.
    ASSERT_TRUE(IntersectRayAABB(Ray(Vector3(0.5f, 0, 0), Vector3(1, 0, 0)), kUnitBox, tNear, tFar));
    EXPECT_LT(tNear, 0.0f);
    EXPECT_FLOAT_EQ(tFar, 0.5f);

    // t counts lengths of the direction, which is not normalised: the entry is 4 units away and
    // the direction is 2 long, so t = 2.
    ASSERT_TRUE(IntersectRayAABB(Ray(Vector3(-5, 0.5f, 0), Vector3(2, 0, 0)), kUnitBox, tNear, tFar));
    EXPECT_FLOAT_EQ(tNear, 2.0f);
    EXPECT_FLOAT_EQ(tFar, 3.0f);
    EXPECT_FALSE(IntersectRayAABB(Ray(Vector3(5, 0, 0), Vector3(1, 0, 0)), kUnitBox, tNear)) << "behind";
    EXPECT_FALSE(IntersectRayAABB(Ray(Vector3(-5, 3, 0), Vector3(1, 0, 0)), kUnitBox, tNear));

    // Parallel to a slab with the origin exactly on its plane: no NaN.
    ASSERT_TRUE(IntersectRayAABB(Ray(Vector3(-5, 1, 0), Vector3(1, 0, 0)), kUnitBox, tNear, tFar));
    EXPECT_FLOAT_EQ(tNear, 4.0f);
    EXPECT_FLOAT_EQ(tFar, 6.0f);
    // Lies on two slab planes at once, along an edge of the box.
    ASSERT_TRUE(IntersectRayAABB(Ray(Vector3(1, -1, -5), Vector3(0, 0, 1)), kUnitBox, tNear, tFar));
    EXPECT_FLOAT_EQ(tNear, 4.0f);
    EXPECT_FALSE(IntersectRayAABB(Ray(Vector3(1.5f, 0, -5), Vector3(0, 0, 1)), kUnitBox, tNear, tFar));
}

TEST(Ray, TriangleAndPlane)
{
    const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    float t = -1;
    ASSERT_TRUE(IntersectRayTriangle(Ray(Vector3(0.25f, 0.25f, 2), Vector3(0, 0, -1)), a, b, c, t));
    EXPECT_FLOAT_EQ(t, 2.0f);
    EXPECT_TRUE(IntersectRayTriangle(Ray(Vector3(0.25f, 0.25f, -2), Vector3(0, 0, 1)), a, b, c)) << "back face";
    // The point satisfies x >= 0 and y >= 0, but x + y = 1.5 puts it beyond the slanted edge.
    EXPECT_FALSE(IntersectRayTriangle(Ray(Vector3(0.75f, 0.75f, 2), Vector3(0, 0, -1)), a, b, c));
    EXPECT_FALSE(IntersectRayTriangle(Ray(Vector3(0.25f, 0.25f, 0), Vector3(1, 0, 0)), a, b, c)) << "parallel";
    EXPECT_FALSE(IntersectRayTriangle(Ray(Vector3(0.25f, 0.25f, 2), Vector3(0, 0, 1)), a, b, c)) << "behind";

    const Plane ground(Vector3(0, 1, 0), 0);
    t = 0;
    // The height 3 is covered at 2 per unit of t, so t = 1.5.
    EXPECT_TRUE(IntersectRayPlane(Ray(Vector3(0, 3, 0), Vector3(0, -2, 0)), ground, t));
    EXPECT_FLOAT_EQ(t, 1.5f);
    t = 0;
    EXPECT_FALSE(IntersectRayPlane(Ray(Vector3(0, 3, 0), Vector3(0, 1, 0)), ground, t));
    EXPECT_FLOAT_EQ(t, -3.0f) << "written although behind";
    // A parallel ray leaves t untouched, while a plane behind the origin overwrites it with a
    // negative value. After a false return t therefore means nothing without knowing which case it
    // was.
    t = 7;
    EXPECT_FALSE(IntersectRayPlane(Ray(Vector3(0, 3, 0), Vector3(1, 0, 0)), ground, t));
    EXPECT_EQ(t, 7.0f);

    Vector3 point;
    // Heights run from -1 to 3, so the crossing is a quarter of the way along, at x = 0.5. In the
    // next call both ends are above the plane and there is none.
    EXPECT_TRUE(IntersectSegmentPlane(Vector3(0, -1, 0), Vector3(2, 3, 0), ground, point));
    EXPECT_TRUE(NearVector(point, Vector3(0.5f, 0, 0), 1e-6f));
    EXPECT_FALSE(IntersectSegmentPlane(Vector3(0, 1, 0), Vector3(2, 3, 0), ground, point));
}

TEST(Ray, ClipSegmentToBoxFindsTheExit)
{
    const BoxMinMax box(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    Vector3 point;
    // The second argument is a direction, not an end point: the exit is at half of (0, 2, 0).
    ASSERT_TRUE(ClipSegmentToBox(Vector3(0, 0, 0), Vector3(0, 2, 0), box, point));
    EXPECT_TRUE(NearVector(point, Vector3(0, 1, 0), 1e-6f));
    // The exit is at t = 4, so the length of the direction does not limit the search, and the
    // entry at x = -1 is passed over.
    ASSERT_TRUE(ClipSegmentToBox(Vector3(-3, 0.5f, 0), Vector3(1, 0, 0), box, point));
    EXPECT_TRUE(NearVector(point, Vector3(1, 0.5f, 0), 1e-6f));
    EXPECT_FALSE(ClipSegmentToBox(Vector3(-3, 2, 0), Vector3(1, 0, 0), box, point)) << "parallel, outside";
    EXPECT_FALSE(ClipSegmentToBox(Vector3(3, 0, 0), Vector3(1, 0, 0), box, point)) << "pointing away";
}

TEST(Ray, ClipPolygonByPlane)
{
    const Vector3 square[4] = {Vector3(-1, -1, 0), Vector3(1, -1, 0), Vector3(1, 1, 0), Vector3(-1, 1, 0)};
    const Plane keepRight(Vector3(1, 0, 0), 0);
    Vector3 out[8], cuts[4];
    // outCount starts at -1 to show that the call sets it. cutCount has to start at 0, because the
    // call adds to it.
    int outCount = -1, cutCount = 0;
    // Keeps x >= 0: two corners survive and two edges are cut at x = 0, so four points come out,
    // two of them cuts.
    ASSERT_TRUE(ClipPolygonByPlane(square, 4, keepRight, out, 8, outCount, cuts, 4, cutCount));
    EXPECT_EQ(outCount, 4);
    EXPECT_EQ(cutCount, 2);
    for (int i = 0; i < outCount; ++i)
        EXPECT_GE(out[i].x, 0.0f);

    // Cut points accumulate across calls.
    ASSERT_TRUE(ClipPolygonByPlane(square, 4, Plane(Vector3(0, 1, 0), 0), out, 8, outCount, cuts, 4, cutCount));
    EXPECT_EQ(cutCount, 4);

    // Keeps x >= 5, so nothing of the square is left: the call returns false with a count of 0.
    // Cut points are optional, passed here as null with no room.
    EXPECT_FALSE(ClipPolygonByPlane(square, 4, Plane(Vector3(1, 0, 0), -5), out, 8, outCount, nullptr, 0, cutCount));
    EXPECT_EQ(outCount, 0);
    EXPECT_FALSE(ClipPolygonByPlane(square, 2, keepRight, out, 8, outCount, nullptr, 0, cutCount));

    // Beyond the byte-sized limit, or into too small an output: refused, nothing overflows.
    std::vector<Vector3> big(300, Vector3(1, 0, 0));
    std::vector<Vector3> bigOut(600);
    EXPECT_FALSE(ClipPolygonByPlane(big.data(), 300, keepRight, bigOut.data(), 600, outCount, nullptr, 0, cutCount));
    EXPECT_EQ(outCount, 0);
    Vector3 tiny[2];
    EXPECT_FALSE(ClipPolygonByPlane(square, 4, keepRight, tiny, 2, outCount, nullptr, 0, cutCount));
    EXPECT_EQ(outCount, 0);
}

TEST(Ray, AreaAndSegmentDistance)
{
    EXPECT_FLOAT_EQ(TriangleArea(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 3, 0)), 3.0f);
    EXPECT_FLOAT_EQ(DistancePointSegment2D(Vector2(1, 2), Vector2(0, 0), Vector2(4, 0)), 2.0f);
    // Beyond the end of the segment the distance is to its end point (4, 0): offsets 3 and 4 give
    // 5.
    EXPECT_FLOAT_EQ(DistancePointSegment2D(Vector2(7, 4), Vector2(0, 0), Vector2(4, 0)), 5.0f);
    // A segment of zero length is treated as a point, without dividing by its length.
    EXPECT_FLOAT_EQ(DistancePointSegment2D(Vector2(3, 4), Vector2(0, 0), Vector2(0, 0)), 5.0f);
}

TEST(Frustum, CornersOfAnInvertedPerspective)
{
    const float zNear = 0.5f, zFar = 20.0f, aspect = 2.0f;
    Matrix4x4 projection, inverse;
    projection.SetPerspective(90.0f, aspect, zNear, zFar);
    ASSERT_TRUE(projection.Invert(inverse));
    Vector3 corners[8];
    FrustumCornersFromInverseMatrix(inverse, corners);
    // A 90 degree field of view: half height equals depth.
    const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i)
    {
        // The view looks down -z. With aspect 2 the near corners are at x = ±1, y = ±0.5 and the
        // far ones at ±40 and ±20, hence the wider tolerance there.
        EXPECT_TRUE(NearVector(corners[i], Vector3(signs[i][0] * zNear * aspect, signs[i][1] * zNear, -zNear), 1e-5f));
        EXPECT_TRUE(NearVector(corners[4 + i], Vector3(signs[i][0] * zFar * aspect, signs[i][1] * zFar, -zFar), 1e-3f));
    }

    Vector3 slice[8];
    LerpFrustumCorners(corners, 0.0f, 0.5f, slice);
    EXPECT_TRUE(NearVector(slice[0], corners[0], 1e-6f));
    EXPECT_TRUE(NearVector(slice[4], (corners[0] + corners[4]) * 0.5f, 1e-5f));
    // Input and output are the same array, so both ends of an edge must be read before either is
    // written. At 1 and 1 both faces land on the old far face.
    LerpFrustumCorners(corners, 1.0f, 1.0f, corners);
    EXPECT_TRUE(NearVector(corners[0], corners[4], 1e-6f)) << "in place";

    Matrix4x4 zero;
    zero.SetZero();
    // Each corner gets w = 0; dividing by it would give NaN, so the corners are expected to be
    // zero instead.
    FrustumCornersFromInverseMatrix(zero, corners);
    EXPECT_EQ(corners[3], Vector3(0, 0, 0)) << "w of zero";
}

TEST(Frustum, PyramidCorners)
{
    Matrix4x4 m;
    m.SetTranslate(Vector3(1, 2, 3));
    Vector3 out[5];
    // The apex sits at the translation and the base 4 further along z, reaching 2 to each side: (1
    // - 2, 2 - 2, 3 + 4) = (-1, 0, 7).
    PyramidCorners(4, 2, m, out);
    EXPECT_EQ(out[0], Vector3(1, 2, 3));
    EXPECT_EQ(out[1], Vector3(-1, 0, 7));
    EXPECT_EQ(out[3], Vector3(3, 4, 7));
    EXPECT_EQ(out[4], Vector3(-1, 4, 7));
}

struct PointList
{
    std::vector<Vector3> m_Points;
    // The size last asked for, since a vector's capacity may be larger than requested.
    size_t m_Reserved = 0;
    void Reserve(size_t n)
    {
        m_Reserved = n;
        m_Points.reserve(n);
    }
    void PushBack(const Vector3& v) { m_Points.push_back(v); }
};

TEST(Frustum, ClipFrustumToBoxKeepsTheInsideAndItsExtrusion)
{
    const BoxMinMax box(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    // Only the near face (z = 0, much wider than the box) crosses the box: it is cut
    // to the box's square section, and each vertex is extruded against the light to y = 1.
    Vector3 corners[8];
    for (int i = 0; i < 8; ++i)
    {
        const float sx = (i % 4 == 1 || i % 4 == 2) ? 1.0f : -1.0f;
        const float sy = (i % 4 >= 2) ? 1.0f : -1.0f;
        corners[i] = Vector3(sx * 5, sy * 5, i < 4 ? 0.0f : 5.0f);
    }
    PointList points;
    // The four corners of the cut section are each followed by their extruded copy, which makes
    // eight points with the copies at the odd indices.
    ClipFrustumToBox(corners, Vector3(0, -1, 0), box, points);
    ASSERT_EQ(points.m_Points.size(), 8u);
    EXPECT_EQ(points.m_Reserved, 8u);
    for (size_t i = 0; i < points.m_Points.size(); ++i)
    {
        const Vector3& p = points.m_Points[i];
        EXPECT_NEAR(std::fabs(p.x), 1.0f, 1e-6f);
        EXPECT_EQ(p.z, 0.0f);
        if (i % 2 == 1)
        {
            EXPECT_EQ(p.y, 1.0f) << "extrusion leaves through the top";
        }
    }

    // A frustum wholly outside the box appends nothing.
    for (Vector3& c : corners)
        c += Vector3(20, 0, 0);
    PointList none;
    ClipFrustumToBox(corners, Vector3(0, -1, 0), box, none);
    EXPECT_TRUE(none.m_Points.empty());
    // An outside frustum must not reserve room either.
    EXPECT_EQ(none.m_Reserved, 0u);
}

TEST(Frustum, ProjectedPolygonsBoundsClampToTheClipSquare)
{
    Matrix4x4 identity;
    identity.SetIdentity();
    const Vector3 vertices[] = {Vector3(-3, 0, 0), Vector3(0.5f, 0, 0), Vector3(0.5f, 0.5f, 0),
                                Vector3(0, 0, 1), Vector3(0.2f, 0, 1), Vector3(0, 0.2f, 1)};
    // The vertices of all polygons lie in one flat array; the counts split it into the triangle at
    // z = 0 and the one at z = 1.
    const int counts[] = {3, 3};
    BoxMinMax bounds = BoxMinMax::Empty();
    // Keep z >= 0.5: only the second triangle.
    ProjectedPolygonsBounds(vertices, counts, 2, Plane(Vector3(0, 0, 1), -0.5f), identity, bounds);
    EXPECT_TRUE(NearVector(bounds.m_Min, Vector3(0, 0, 1), 1e-6f));
    EXPECT_TRUE(NearVector(bounds.m_Max, Vector3(0.2f, 0.2f, 1), 1e-6f));

    bounds = BoxMinMax::Empty();
    // Now keeps z >= -1, so both triangles count. The vertex at x = -3 is clamped to -1, while 0.5
    // lies within the square and stays.
    ProjectedPolygonsBounds(vertices, counts, 2, Plane(Vector3(0, 0, 1), 1.0f), identity, bounds);
    EXPECT_EQ(bounds.m_Min.x, -1.0f);
    EXPECT_EQ(bounds.m_Max.x, 0.5f);
}

TEST(Rect, RoundToPixelsTruncatesRightAndBottom)
{
    RectInt out;
    // The edges are rounded, not the size: right is 1.4 + 10.2 = 11.6, plus 0.5 truncates to 12,
    // and 12 - 1 gives width 11.
    RoundRectToPixels(Rect(1.4f, 2.6f, 10.2f, 3.3f), out);
    EXPECT_EQ(out, (RectInt{1, 3, 11, 3}));
    // Negative right edge: -2.7 + 0.5 = -2.2 truncates to -2 (floor would give -3).
    RoundRectToPixels(Rect(-5.2f, -5.2f, 2.5f, 2.5f), out);
    // The left edge becomes -5, so the width is -2 - (-5) = 3; with floor on the right edge it
    // would be 2.
    EXPECT_EQ(out, (RectInt{-5, -5, 3, 3}));
}

} // namespace
