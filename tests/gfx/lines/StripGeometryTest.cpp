/*
 * Checks the functions that turn a row of points into a triangle strip: the vertex count, the
 * positions, widths, colours and texture coordinates, and the small maths helpers behind them.
 * Geometry tests change the fixture's style and then call Build, which sizes its buffer with
 * ComputeStripVertexCount and has BuildStripGeometry fill it, so the two must agree on the count.
 * The style starts fresh in each test, while the graphics caps are global and are saved and
 * restored around it. Expected values are traced by hand or come from the standard maths functions
 * or a calculation in double precision.
 */
#include "gfx/lines/StripGeometry.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/lines/StripSettings.h"
#include "math/Barycentric.h"
#include "math/Gradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

class StripGeometryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitMemoryManager();
        // The caps outlive a test, so the old value is kept for TearDown. Fixing the flag to false
        // makes the colour bytes come out red first on whatever machine runs the test.
        m_SavedSwap = GetGraphicsCaps().vertexColorsBlueFirst;
        GetGraphicsCaps().vertexColorsBlueFirst = false;
    }
    void TearDown() override { GetGraphicsCaps().vertexColorsBlueFirst = m_SavedSwap; }

    // BuildStripGeometry receives no buffer size, so the count has to be computed from the same
    // points, corners and caps before anything is written.
    std::vector<StripVertex> Build(const std::vector<Vector3>& points, const Matrix4x4& a, const Matrix4x4& b)
    {
        const uint64_t count = ComputeStripVertexCount(points.size(), style.cornerVertices, style.endCapVertices);
        std::vector<StripVertex> out(size_t(count) + 1);
        // A sentinel after the strip catches a write past its count.
        out.back().x = 12345.0f;
        BuildStripGeometry(out.data(), style, a, b, points.data(), int32_t(points.size()));
        EXPECT_EQ(out.back().x, 12345.0f) << "written past the vertex count";
        out.pop_back();
        return out;
    }
    // With identity for both matrices the points are already in view space and come back
    // unchanged, which is why the test lines lie at negative z.
    std::vector<StripVertex> Build(const std::vector<Vector3>& points)
    {
        Matrix4x4 identity;
        identity.SetIdentity();
        return Build(points, identity, identity);
    }

    StripSettings style{MemoryCategory::Default};
    bool m_SavedSwap = false;
};

// Points in front of the camera (view space looks down -z).
const std::vector<Vector3> kStraight = {{0, 0, -10}, {1, 0, -10}, {2, 0, -10}};

} // namespace

TEST_F(StripGeometryTest, VertexCountsFollowCornersAndCapsWithoutWrapping)
{
    struct Case
    {
        uint64_t points;
        int32_t corners;
        int32_t caps;
        uint64_t expected;
    };
    // Two vertices per point, two per corner vertex at each inner point, and 4 * caps + 8 for the
    // ends when caps are present. Three points with 4 corners and 2 caps give 6 + 8 + 16 = 30.
    // Negative settings count as 0, two points have no inner point and so no corners, and fewer
    // than two points give no strip.
    const Case cases[] = {
        {3, 0, 0, 6},    {3, 4, 2, 30},  {3, -5, 0, 6},  {2, 7, 0, 4}, {1, 4, 2, 0}, {0, 0, 0, 0},
        {4, 0, -1, 8},   {5, 2, 1, 10 + 12 + 12},
        // 2^31 points with 90 corners: far beyond 32 bits.
        {uint64_t(1) << 31, 90, 90, (uint64_t(2) << 31) + 2 * ((uint64_t(1) << 31) - 2) * 90 + 4 * 90 + 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeStripVertexCount(c.points, c.corners, c.caps), c.expected)
            << c.points << " " << c.corners << " " << c.caps;
    EXPECT_TRUE(StripVertexCountFits(1000));
    EXPECT_FALSE(StripVertexCountFits(ComputeStripVertexCount(uint64_t(1) << 31, 90, 90)));
    // 2^32 cut to 32 bits would be 0 and look harmless, so the test has to be made on the 64-bit
    // count.
    EXPECT_FALSE(StripVertexCountFits(uint64_t(1) << 32));
}

TEST_F(StripGeometryTest, AStraightLineGivesVertexPairsAcrossItsWidth)
{
    style.widthMultiplier = 2.0f;
    const std::vector<StripVertex> v = Build(kStraight);
    ASSERT_EQ(v.size(), 6u);
    // Pairs at each point, half a width to either side, v 1 then 0.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(v[2 * i].x, float(i), 1e-5f);
        EXPECT_NEAR(v[2 * i + 1].x, float(i), 1e-5f);
        // The whole width of 2 separates the pair, and each vertex lies 1 from the line.
        EXPECT_NEAR(std::fabs(v[2 * i].y - v[2 * i + 1].y), 2.0f, 1e-4f);
        EXPECT_NEAR(v[2 * i].y, -v[2 * i + 1].y, 1e-5f);
        EXPECT_EQ(v[2 * i].v, 1.0f);
        EXPECT_EQ(v[2 * i + 1].v, 0.0f);
        EXPECT_EQ(v[2 * i].z, -10.0f);
    }
    // Every pair puts its v = 1 vertex on the same side.
    EXPECT_GT(v[0].y * v[2].y, 0.0f);
    // A positive product means equal signs. If a pair changed sides, the strip would cross over
    // itself between two points.
    EXPECT_GT(v[2].y * v[4].y, 0.0f);
}

TEST_F(StripGeometryTest, RoundJoinsAndCapsFillTheirWholeVertexCount)
{
    style.cornerVertices = 4;
    style.endCapVertices = 2;
    // The line turns left and then right, so the round joins are built on either side of it.
    const std::vector<Vector3> bent = {{0, 0, -10}, {1, 0, -10}, {1, 1, -10}, {2, 1, -10}};
    for (const auto& points : {kStraight, bent})
    {
        const std::vector<StripVertex> v = Build(points);
        ASSERT_EQ(v.size(), ComputeStripVertexCount(points.size(), 4, 2));
        for (const StripVertex& vertex : v)
        {
            EXPECT_TRUE(std::isfinite(vertex.x) && std::isfinite(vertex.y));
            // Nothing lies further from the line than its width.
            EXPECT_LT(std::fabs(vertex.y - 0.5f), 1.5f + 1e-3f);
            // The points span x from 0 to 2, so these limits leave one width of 1 beyond each end
            // for the caps.
            EXPECT_GT(vertex.x, -1.01f);
            EXPECT_LT(vertex.x, 3.01f);
        }
    }
    EXPECT_EQ(Build(kStraight).size(), 30u);
}

TEST_F(StripGeometryTest, CoincidentPointsFallBackToTheDefaultDirectionAndTheMinimumLength)
{
    style.textureMode = kStripTextureRepeated;
    // The points are equal, so there is no direction to normalise and the line has length 0; both
    // would divide by zero without a fallback.
    const std::vector<StripVertex> v = Build({{3, 3, -10}, {3, 3, -10}});
    ASSERT_EQ(v.size(), 4u);
    for (const StripVertex& vertex : v)
        EXPECT_TRUE(std::isfinite(vertex.x) && std::isfinite(vertex.y) && std::isfinite(vertex.u));
    // The default direction is +x: the pair spreads across it, along y.
    EXPECT_NEAR(v[0].x, 3.0f, 1e-5f);
    // The default width is 1, with the multiplier and the single curve key both at 1.
    EXPECT_NEAR(std::fabs(v[0].y - v[1].y), 1.0f, 1e-4f);
    // No distance along the line: u stays 0 (the raised length keeps 1 / length finite).
    EXPECT_EQ(v[3].u, 0.0f);
}

TEST_F(StripGeometryTest, TextureModesSetTheLastU)
{
    // The segments are 3 and 4 long, 7 together. Repeated texturing counts u in units of length
    // and ends at 7; stretched texturing divides by the whole length and ends at 1.
    const std::vector<Vector3> points = {{0, 0, -10}, {3, 0, -10}, {3, 4, -10}};
    style.textureMode = kStripTextureRepeated;
    EXPECT_NEAR(Build(points).back().u, 7.0f, 1e-5f);
    style.textureMode = kStripTextureStretched;
    const std::vector<StripVertex> stretched = Build(points);
    EXPECT_NEAR(stretched.back().u, 1.0f, 1e-6f);
    EXPECT_EQ(stretched.front().u, 0.0f);
    // Vertex 2 is the first of the pair at the second point, 3 of 7 units along.
    EXPECT_NEAR(stretched[2].u, 3.0f / 7.0f, 1e-6f);
}

TEST_F(StripGeometryTest, ColoursFollowTheGradientAndSwapRedAndBlueWhenAsked)
{
    const GradientColourStop colors[2] = {{Color(1, 0, 0, 1), 0.0f}, {Color(0, 0, 1, 1), 1.0f}};
    const GradientAlphaStop alphas[2] = {{1.0f, 0.0f}, {0.5f, 1.0f}};
    style.colorGradient.SetKeys(colors, 2, alphas, 2);
    // Takes the word apart from its lowest byte up. One step of tolerance covers the rounding of
    // an alpha of 0.5, which is 127.5 in bytes.
    const auto expectBytes = [](uint32_t word, std::vector<int> expected) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(int(word >> (8 * c) & 0xFF), expected[size_t(c)], 1) << "byte " << c;
    };
    std::vector<StripVertex> v = Build(kStraight);
    expectBytes(v[0].color, {255, 0, 0, 255});
    expectBytes(v[5].color, {0, 0, 255, 128});
    // The flag takes effect when vertices are built, so the strip is built again. Red and blue
    // change places; green and alpha keep their bytes.
    GetGraphicsCaps().vertexColorsBlueFirst = true;
    v = Build(kStraight);
    expectBytes(v[0].color, {0, 0, 255, 255});
    expectBytes(v[5].color, {255, 0, 0, 128});
}

TEST_F(StripGeometryTest, WidthsFollowTheCurveTimesTheMultiplier)
{
    style.widthMultiplier = 3.0f;
    // Takes widths and not curve values: a start of 3 under a multiplier of 3 builds a strip 3
    // wide, not 9. The middle point lies halfway along and gets 1.5.
    style.SetWidthKeys(3.0f, 0.0f);
    const std::vector<StripVertex> v = Build(kStraight);
    EXPECT_NEAR(std::fabs(v[0].y - v[1].y), 3.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(v[2].y - v[3].y), 1.5f, 1e-3f);
    EXPECT_NEAR(std::fabs(v[4].y - v[5].y), 0.0f, 1e-4f);
}

// The positions of a camera-facing line with miter joins against the same
// steps in double precision with exact reciprocals; the estimates differ by
// processor, so a tolerance is allowed.
TEST_F(StripGeometryTest, PositionsMatchADoublePrecisionReference)
{
    // The segments differ in length, turn and depth, so a side vector that ignored the view
    // direction would give visibly different positions.
    const std::vector<Vector3> points = {{0, 0, -10}, {2, 0.5f, -11}, {3, 2, -12}, {5, 2.5f, -9}};
    Matrix4x4 a;
    a.SetIdentity();
    // Element 12 is the x translation. The matrix moves the points by 0.5 into view space and its
    // inverse takes the vertices back, which is the 0.5 added to px and subtracted again in the
    // comparisons.
    a[12] = 0.5f;
    Matrix4x4 b;
    a.InvertAffine(b);
    const std::vector<StripVertex> v = Build(points, a, b);
    ASSERT_EQ(v.size(), 8u);
    const size_t n = points.size();
    struct D2
    {
        double x, y;
    };
    std::vector<double> px(n), py(n), pz(n);
    for (size_t i = 0; i < n; ++i)
    {
        px[i] = points[i].x + 0.5;
        py[i] = points[i].y;
        pz[i] = points[i].z;
    }
    std::vector<D2> side(n);
    for (size_t i = 0; i < n; ++i)
    {
        // A point takes the direction of the segment that ends at it. The first point has none
        // before it, so it uses the segment to point 1.
        const size_t j = std::max<size_t>(i, 1);
        const double dx = px[j - 1] - px[j], dy = py[j - 1] - py[j], dz = pz[j - 1] - pz[j];
        // The x and y of the cross product of the view position and the direction, which is
        // perpendicular to both: this turns the width of the line towards the camera.
        const double sx = py[i] * dz - pz[i] * dy;
        const double sy = pz[i] * dx - px[i] * dz;
        const double len = std::sqrt(sx * sx + sy * sy);
        side[i] = {sx / len, sy / len};
    }
    for (size_t i = 0; i < n; ++i)
    {
        D2 offset;
        if (i == 0 || i == n - 1)
        {
            // An end has one segment and so no miter. Point 0 takes the side computed at point 1,
            // and the last point takes its own.
            const D2 s = side[std::min(i + 1, n - 1)];
            offset = {-s.x, -s.y};
        }
        else
        {
            // This calls the tested library's own miter function, so the comparison does not check
            // the miter independently; that is left to the miter test below.
            const Vector2 c = ComputeMiterOffset(Vector2(-float(side[i].x), -float(side[i].y)),
                                                 Vector2(-float(side[i + 1].x), -float(side[i + 1].y)));
            offset = {c.x, c.y};
        }
        // The factor 0.5 is half of the default width 1, added for the first vertex of a pair and
        // subtracted for the second.
        EXPECT_NEAR(v[2 * i].x, px[i] + 0.5 * offset.x - 0.5, 1e-4) << i;
        EXPECT_NEAR(v[2 * i].y, py[i] + 0.5 * offset.y, 1e-4) << i;
        EXPECT_NEAR(v[2 * i + 1].x, px[i] - 0.5 * offset.x - 0.5, 1e-4) << i;
        EXPECT_NEAR(v[2 * i + 1].y, py[i] - 0.5 * offset.y, 1e-4) << i;
    }
}

TEST_F(StripGeometryTest, TransformFacingLinesSpreadInTheTransformsPlane)
{
    // A transform turned so that its x-y plane is the world's x-z plane.
    Matrix4x4 world;
    // Elements 4 to 6 become the y axis (0, 0, 1) and 8 to 10 the z axis (0, -1, 0): a quarter
    // turn about x.
    world.SetIdentity();
    world[5] = 0.0f;
    world[6] = 1.0f;
    world[9] = -1.0f;
    world[10] = 0.0f;
    // The translation must not show up in the vertices: the second point still comes out at x = 1
    // below.
    world[12] = 7.0f;
    Matrix4x4 a, b;
    ComputeTransformFacingMatrices(world, a, b);
    // The last column of b carries the z axis of the transform where a position would usually
    // stand.
    EXPECT_EQ(b[12], world[8]);
    EXPECT_EQ(b[13], world[9]);
    EXPECT_EQ(b[14], world[10]);
    EXPECT_EQ(b[15], 1.0f);
    // The alignment has to go with the matrices passed in, since Build hands both on without
    // checking that they match.
    style.alignment = kStripFacesTransform;
    const std::vector<StripVertex> v = Build({{0, 0, 0}, {1, 0, 0}}, a, b);
    ASSERT_EQ(v.size(), 4u);
    // A line along x spreads along the transform's y axis, which is world z.
    EXPECT_NEAR(v[0].y, 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(v[0].z - v[1].z), 1.0f, 1e-4f);
    EXPECT_NEAR(v[2].x, 1.0f, 1e-5f);
}

TEST_F(StripGeometryTest, TheMiterFlattensNearlyStraightAndReversingTurns)
{
    // The arguments are unit offsets across two neighbouring segments, and the result points to
    // where the two shifted edges meet.
    const Vector2 a(0, 1);
    EXPECT_EQ(ComputeMiterOffset(a, a), a) << "parallel lines";
    // Parallel edges have no single meeting point, so the first offset is returned as it is.
    const Vector2 nearlyStraight = ComputeMiterOffset(a, Vector2(0.05f, 0.99875f));
    EXPECT_NEAR(nearlyStraight.x, 0.0f, 0.05f);
    EXPECT_NEAR(nearlyStraight.y, 1.0f, 0.01f);
    // A right angle: the corner of the two lines at (1, 1), unflattened.
    const Vector2 corner = ComputeMiterOffset(Vector2(0, 1), Vector2(1, 0));
    EXPECT_NEAR(corner.x, 1.0f, 1e-3f);
    EXPECT_NEAR(corner.y, 1.0f, 1e-3f);
    // Doubling back flattens towards a as well: the lines meet near x = 40.
    const Vector2 back = ComputeMiterOffset(Vector2(0, 1), Vector2(0.05f, -0.99875f));
    // The edges y = 1 and 0.05x - 0.99875y = 1 meet at x = 1.99875 / 0.05, about 40. Used as it
    // stands, that would throw a long spike out of the strip.
    EXPECT_LT(std::fabs(back.x), 1.0f);
    EXPECT_NEAR(back.y, 1.0f, 1e-4f);
    for (const Vector2 z : {Vector2(0, 0), Vector2(1, 0)})
    {
        // With a zero offset there is no edge to intersect. No particular result is expected here,
        // just one without infinity or NaN.
        const Vector2 r = ComputeMiterOffset(z, Vector2(0, 0));
        EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y));
    }
}

TEST_F(StripGeometryTest, RotationAndArcTangentAgreeWithTheLibrary)
{
    // The angles 7 and -9.5 lie beyond half a turn, so the function must also hold outside the
    // range from -pi to pi.
    for (float angle : {0.0f, 0.3f, 1.5707964f, 2.5f, 3.1415927f, -2.0f, 7.0f, -9.5f})
    {
        const Vector2 r = Rotate2D(Vector2(1.0f, 0.5f), angle);
        EXPECT_NEAR(r.x, std::cos(angle) - 0.5f * std::sin(angle), 2e-5f) << angle;
        EXPECT_NEAR(r.y, std::sin(angle) + 0.5f * std::cos(angle), 2e-5f) << angle;
    }
    // These points cover the four quadrants and three of the half axes. The arguments go y first,
    // as for atan2.
    for (const Vector2 p : {Vector2(1, 0), Vector2(1, 2), Vector2(-1, 2), Vector2(-3, -1), Vector2(0.5f, -4),
                            Vector2(0, -1), Vector2(-1, 0)})
        EXPECT_NEAR(StripArcTangent(p.y, p.x), std::atan2(p.y, p.x), 2e-5f) << p.x << " " << p.y;
}

TEST_F(StripGeometryTest, SideVectorsAreUnitOrZero)
{
    // The cross product of (0, 0, -10) and (1, 0, 0) is (0, -10, 0), which normalises to (0, -1).
    const Vector2 s = ComputeSideVector(Vector4(0, 0, -10, 1), Vector4(1, 0, 0, 0));
    EXPECT_NEAR(s.x, 0.0f, 1e-6f);
    EXPECT_NEAR(s.y, -1.0f, 1e-5f);
    // A view vector of zeros still gives a direction (each component is at
    // least the epsilon); no direction at all gives zero, not infinity.
    const Vector2 z = ComputeSideVector(Vector4(0, 0, 0, 1), Vector4(0, 0, 0, 0));
    EXPECT_EQ(z.x, 0.0f);
    EXPECT_EQ(z.y, 0.0f);
}

TEST_F(StripGeometryTest, PackedColoursBlendWithRounding)
{
    // Weights are parts of 256, so 256 gives the second colour exactly while 255 falls just short:
    // 255 * 255 / 256 is about 254.
    const int32_t weights[4] = {0, 128, 255, 256};
    PackedColor out[4];
    LerpPackedColors(PackedColor(0, 255, 10, 100), PackedColor(255, 0, 11, 200), weights, out);
    EXPECT_EQ(out[0], PackedColor(0, 255, 10, 100));
    // 255 * 128 / 256 = 127.5, rounded up; the falling channel 255 - 127.5 rounds to 128.
    EXPECT_EQ(out[1], PackedColor(128, 128, 11, 150));
    EXPECT_EQ(out[2], PackedColor(254, 1, 11, 200));
    EXPECT_EQ(out[3], PackedColor(255, 0, 11, 200));
}

TEST_F(StripGeometryTest, BarycentricWeightsOfATriangle)
{
    const Vector3 triangle[3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    // The point lies 3 above the triangle's plane. The offset along the normal has no effect, and
    // the weights are those of (1, 1): 1/4 each for the second and third corner, and the remaining
    // 1/2 for the first.
    const Vector3 w = TriangleBarycentric(Vector3(1, 1, 3), triangle);
    EXPECT_NEAR(w.x, 0.5f, 1e-6f);
    EXPECT_NEAR(w.y, 0.25f, 1e-6f);
    EXPECT_NEAR(w.z, 0.25f, 1e-6f);
    // This triangle lies in the plane x = 0 and would shrink to a line if z were dropped, so the
    // weights cannot always be computed from x and y.
    const Vector3 side[3] = {{0, 0, 0}, {0, 2, 0}, {0, 0, 2}};
    const Vector3 v = TriangleBarycentric(Vector3(5, 0, 2), side);
    EXPECT_NEAR(v.z, 1.0f, 1e-6f);
}

TEST_F(StripGeometryTest, DefaultsValidationAndTheFirstVersionConversion)
{
    EXPECT_EQ(style.widthMultiplier, 1.0f);
    ASSERT_EQ(style.widthCurve.GetKeyCount(), 1u);
    EXPECT_EQ(style.widthCurve.GetKey(0).time, 0.0f);
    EXPECT_EQ(style.widthCurve.GetKey(0).value, 1.0f);
    EXPECT_EQ(style.widthCurve.GetStoredPreWrapMode(), 2);
    EXPECT_EQ(style.widthCurve.GetStoredPostWrapMode(), 2);
    EXPECT_EQ(style.widthCurve.GetRotationOrder(), 4);
    EXPECT_EQ(style.colorGradient.colorKeyCount, 2);
    EXPECT_EQ(style.colorGradient.colorTimes[1], 65535);
    EXPECT_EQ(style.colorGradient.keys[0], PackedColor(255, 255, 255, 255));

    struct Case
    {
        float multiplier;
        int32_t corners, caps;
        float expectedMultiplier;
        int32_t expectedCorners, expectedCaps;
    };
    // Corners and caps are held to 0 to 90, with both limits allowed. A negative, tiny or NaN
    // multiplier becomes 0; NaN needs the check because its comparisons are false and a plain
    // clamp can let it through.
    for (const Case& c : {Case{-1.0f, 200, -5, 0.0f, 90, 0}, Case{1e-5f, 3, 90, 0.0f, 3, 90},
                          Case{0.5f, -1, 91, 0.5f, 0, 90}, Case{NAN, 0, 0, 0.0f, 0, 0}})
    {
        style.widthMultiplier = c.multiplier;
        style.cornerVertices = c.corners;
        style.endCapVertices = c.caps;
        style.Validate();
        EXPECT_EQ(style.widthMultiplier, c.expectedMultiplier);
        EXPECT_EQ(style.cornerVertices, c.expectedCorners);
        EXPECT_EQ(style.endCapVertices, c.expectedCaps);
    }

    // The width 4 becomes the multiplier and the keys are 4 / 4 = 1 and 2 / 4 = 0.5, so multiplier
    // times key gives the old widths.
    style.ConvertVersion1(4.0f, 2.0f, PackedColor(255, 0, 0, 255), PackedColor(0, 0, 255, 51), kStripWidthThreshold);
    EXPECT_EQ(style.widthMultiplier, 4.0f);
    ASSERT_EQ(style.widthCurve.GetKeyCount(), 2u);
    EXPECT_EQ(style.widthCurve.GetKey(0).value, 1.0f);
    EXPECT_EQ(style.widthCurve.GetKey(1).value, 0.5f);
    EXPECT_EQ(style.colorGradient.keys[0].r, 255);
    EXPECT_EQ(style.colorGradient.keys[1].b, 255);
    EXPECT_EQ(style.colorGradient.keys[1].a, 51);
    // Runs on the style converted just above, so old values must be replaced. Zero widths give a
    // multiplier of 1 with keys of 0, which avoids dividing by zero.
    style.ConvertVersion1(0.0f, 0.0f, PackedColor(), PackedColor(), kStripWidthThreshold);
    EXPECT_EQ(style.widthMultiplier, 1.0f);
    EXPECT_EQ(style.widthCurve.GetKey(1).value, 0.0f);
}
