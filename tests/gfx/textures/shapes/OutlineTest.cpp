/*
 * Tests the path from an image's alpha channel to a triangle mesh, stage by stage and then as a
 * whole. Small images drawn as text become RGBA bytes, which are turned into a grid of pixel
 * corners and traced into closed contours. Contours are then simplified, reduced to fewer
 * vertices, clipped to the image and tessellated into points and 16-bit indices. Coordinates are
 * in pixels with y pointing down, and outer contours run clockwise as seen on screen while holes
 * run the other way. Many expected values rely on vertex order, so a change to where a contour
 * starts shows up here even if its shape is the same.
 */
#include "gfx/textures/shapes/Outline.h"

#include "../../../support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// RGBA pixels from rows of '#' (alpha 255) and '.' (alpha 0), or a digit d (alpha d).
struct TestImage
{
    // Rows are stored top to bottom without padding, 4 bytes a pixel.
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// The width comes from the first row, so the rows must all have the same length. No rows gives a 0
// x 0 image without pixels.
TestImage MakeImage(const std::vector<std::string>& rows)
{
    TestImage image;
    image.height = int32_t(rows.size());
    image.width = rows.empty() ? 0 : int32_t(rows[0].size());
    for (const std::string& row : rows)
    {
        for (char c : row)
        {
            // '5' becomes alpha 5, '#' 255, and any other character 0. The color is the same
            // throughout, since the tests are about alpha.
            const uint8_t alpha = c == '#' ? 255 : (c >= '0' && c <= '9') ? uint8_t(c - '0') : 0;
            image.pixels.insert(image.pixels.end(), {200, 100, 50, alpha});
        }
    }
    return image;
}

// A filled w x h image with an optional transparent rectangle.
TestImage MakeRing(int32_t w, int32_t h, int32_t hx, int32_t hy, int32_t hw, int32_t hh)
{
    // The rectangle must lie inside the image, as the loops below index the rows without a check.
    // A width or height of 0 leaves the image filled.
    std::vector<std::string> rows(size_t(h), std::string(size_t(w), '#'));
    for (int32_t y = hy; y < hy + hh; ++y)
        for (int32_t x = hx; x < hx + hw; ++x)
            rows[size_t(y)][size_t(x)] = '.';
    return MakeImage(rows);
}

OutlineVertex V(float x, float y)
{
    OutlineVertex v;
    v.x = x;
    v.y = y;
    return v;
}

// Keeps only x and y, so comparisons ignore the normals, turns and costs that vertices also carry.
std::vector<std::pair<float, float>> Positions(const OutlineVertexArray& vertices)
{
    std::vector<std::pair<float, float>> out;
    for (const OutlineVertex& v : vertices)
        out.emplace_back(v.x, v.y);
    return out;
}

OutlineVertexArray Vertices(const std::vector<std::pair<float, float>>& points)
{
    OutlineVertexArray out;
    for (const auto& [x, y] : points)
        out.push_back(V(x, y));
    return out;
}

struct Traced
{
    int32_t kind;
    float area;
    std::vector<std::pair<float, float>> points;
};

// Collects the contours in the order the tracer finds them. EXPECT is used because the ASSERT
// macros only work in functions returning void.
std::vector<Traced> TraceAll(const TestImage& image, int32_t threshold, int32_t dilation)
{
    OutlineGenerator generator;
    // The tracer works with two grids, and both must be built from the same image with the same
    // settings before the first call.
    EXPECT_TRUE(generator.referenceGrid.BuildFromAlpha(image.pixels.data(), image.width, image.height, threshold,
                                                       dilation));
    EXPECT_TRUE(generator.workGrid.BuildFromAlpha(image.pixels.data(), image.width, image.height, threshold,
                                                  dilation));
    std::vector<Traced> out;
    OutlineVertexArray vertices;
    int32_t kind = 0;
    float area = 0;
    // Each call gives the next contour and replaces the contents of vertices, so the result is
    // copied out before the following call; false means there are no more.
    while (generator.TraceNextContour(vertices, kind, area))
        out.push_back({kind, area, Positions(vertices)});
    return out;
}

using Points = std::vector<std::pair<float, float>>;

TEST(OutlineTracing, TracesOuterBoundariesAndHolesOfTheCornerGrid)
{
    // A single opaque pixel at the origin: its four corners, clockwise with y down.
    auto one = TraceAll(MakeImage({"#.", ".."}), 0, 0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].kind, kOutlineKindOuter);
    EXPECT_EQ(one[0].area, 1.0f);
    EXPECT_EQ(one[0].points, (Points{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));

    // Alpha equal to the threshold is transparent; one above is opaque.
    EXPECT_TRUE(TraceAll(MakeImage({"5"}), 5, 0).empty());
    // Threshold 5: alpha 5 gave nothing above, alpha 6 gives a contour.
    EXPECT_EQ(TraceAll(MakeImage({"6"}), 5, 0).size(), 1u);
    // Only the low 8 bits of the threshold count: 0x105 is 5.
    EXPECT_TRUE(TraceAll(MakeImage({"5"}), 0x105, 0).empty());

    // 5 x 5 with a 3 x 3 hole: the border, then the hole's four corner cells in reverse order.
    auto ring = TraceAll(MakeRing(5, 5, 1, 1, 3, 3), 0, 0);
    // The border has one vertex per corner along 4 sides of 5, so 20. Of the corners inside, only
    // (2..3, 2..3) touch no opaque pixel, so the 3 x 3 pixel hole becomes a contour of area 1, not
    // 9.
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_EQ(ring[0].kind, kOutlineKindOuter);
    EXPECT_EQ(ring[0].area, 25.0f);
    EXPECT_EQ(ring[0].points.front(), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(ring[0].points.size(), 20u);
    EXPECT_EQ(ring[1].kind, kOutlineKindHole);
    EXPECT_EQ(ring[1].area, 1.0f);
    EXPECT_EQ(ring[1].points, (Points{{2, 3}, {3, 3}, {3, 2}, {2, 2}}));

    // A 2 x 2 hole leaves one corner cell: area 0, dropped.
    auto small = TraceAll(MakeRing(5, 5, 1, 1, 2, 2), 0, 0);
    // Only corner (2, 2) is clear of opaque pixels, and a single point encloses nothing.
    ASSERT_EQ(small.size(), 1u);
    EXPECT_EQ(small[0].kind, kOutlineKindOuter);

    // Dilation 1 makes one pixel a plus of five pixels: its corner cells lack
    // the four outer corners, and the trace cuts them diagonally (area 9 - 4 x 0.5).
    auto plus = TraceAll(MakeImage({"...", ".#.", "..."}), 0, 1);
    ASSERT_EQ(plus.size(), 1u);
    EXPECT_EQ(plus[0].area, 7.0f);
    EXPECT_EQ(plus[0].points, (Points{{1, 0}, {2, 0}, {3, 1}, {3, 2}, {2, 3}, {1, 3}, {0, 2}, {0, 1}}));
    const TestImage dot = MakeImage({"...", ".#.", "..."});
    PixelGrid grown;
    ASSERT_TRUE(grown.BuildFromAlpha(dot.pixels.data(), 3, 3, 0, 1));
    // 3 pixels in a row have 4 corners, so the grid is one larger than the image in each
    // direction.
    EXPECT_EQ(grown.width, 4);
    EXPECT_FALSE(grown.Get(0, 0));
    EXPECT_TRUE(grown.Get(0, 1));
    EXPECT_TRUE(grown.Get(1, 0));
    EXPECT_FALSE(grown.Get(3, 3));

    // No pixel above the threshold, or no pixels at all.
    EXPECT_TRUE(TraceAll(MakeImage({"..", ".."}), 0, 0).empty());
    // An image of no size still builds its grids successfully; it just has nothing to trace.
    EXPECT_TRUE(TraceAll(TestImage(), 0, 2).empty());
}

// Checks the two helpers directly, with a grid whose size is set by hand and no image behind it.
TEST(OutlineTracing, DistancesAreCityBlockAndDirectionCodesGoClockwise)
{
    PixelGrid grid;
    grid.width = 5;
    grid.height = 4;
    DynamicBitset mask(kOutlineGridCategory);
    ASSERT_TRUE(mask.Resize(20, false));
    // The temporary writes through to the mask. Cells are numbered x + y x width, so this sets
    // cell 11 at (1, 2).
    BitReference{&mask, 1 + 2 * 5} = true;
    uint32_t d[20];
    // A null output buffer is refused; otherwise it must have room for one value per cell, 20
    // here.
    EXPECT_FALSE(grid.ComputeDistances(nullptr, mask));
    ASSERT_TRUE(grid.ComputeDistances(d, mask));
    // Distance counts steps along x and y: cell (4, 0) is 3 + 2 = 5 away from (1, 2).
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(d[x + y * 5], uint32_t(std::abs(x - 1) + std::abs(y - 2))) << x << "," << y;
    DynamicBitset none(kOutlineGridCategory);
    ASSERT_TRUE(none.Resize(20, false));
    ASSERT_TRUE(grid.ComputeDistances(d, none));
    // With no set cell to measure from, the distance is width + height = 5 + 4 = 9, more than two
    // cells of this grid can be apart.
    EXPECT_EQ(d[7], 9u);
    PixelGrid empty;
    EXPECT_FALSE(empty.Dilate(1, mask));

    // code: (sign(a.x - b.x), sign(a.y - b.y))
    const int32_t expected[8][2] = {{-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}};
    // The codes start at lower left and go clockwise on screen: left, upper left, up and so on to
    // down.
    for (int32_t code = 0; code < 8; ++code)
    {
        const OutlineVertex b = V(10, 10);
        // Unequal steps of 3 and 2 show that only the signs count. Code 6 puts a at (13, 12), and
        // the offset that comes back is still (1, 1).
        const OutlineVertex a = V(10 + 3.0f * expected[code][0], 10 + 2.0f * expected[code][1]);
        EXPECT_EQ(GetDirectionCode(a, b), code);
        int32_t dx, dy;
        GetDirectionOffset(code, dx, dy);
        EXPECT_EQ(dx, expected[code][0]);
        EXPECT_EQ(dy, expected[code][1]);
    }
    // Equal points have no direction, which is reported as -1.
    EXPECT_EQ(GetDirectionCode(V(1, 1), V(1, 1)), -1);
}

// Dilation grows the mask a step of the four neighbours at a time; it must set
// exactly the cells the distance transform puts within the radius.
TEST(OutlineTracing, DilationMatchesTheDistanceTransform)
{
    // A fixed seed gives the same masks on every run, so a failure can be repeated. The unsigned
    // arithmetic wraps around by design.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    // The widths fall on and next to multiples of 32, so rows both line up with the mask's words
    // and straddle them.
    for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {7, 3}, {64, 2}, {65, 9}, {130, 17}})
    {
        for (const int32_t radius : {1, 2, 5, 40, 200})
        {
            PixelGrid grid;
            grid.width = w;
            grid.height = h;
            DynamicBitset mask(kOutlineGridCategory);
            ASSERT_TRUE(mask.Resize(uint32_t(w * h), false));
            // The empty mask is a case of its own. Each distance is then w + h, at most 130 + 17 =
            // 147, which is within 200, so Dilate is expected to set all cells although none was
            // set before.
            const bool empty = radius == 200;
            for (int32_t i = 0; i < w * h; ++i)
                if (!empty && next() % 23 == 0)
                    BitReference{&mask, uint32_t(i)} = true;
            std::vector<uint32_t> d(size_t(w * h));
            // Distances must be taken first, because Dilate changes the mask in place.
            ASSERT_TRUE(grid.ComputeDistances(d.data(), mask));
            ASSERT_TRUE(grid.Dilate(radius, mask));
            for (int32_t i = 0; i < w * h; ++i)
            {
                // Cells are packed 32 to a word, lowest bit first: cell 70 is bit 6 of word 2.
                const bool set = (mask.m_Words[i / 32] >> (i % 32)) & 1;
                // The unsigned distance is widened to a signed type so that the comparison with
                // radius does not mix signs.
                EXPECT_EQ(set, int64_t(d[size_t(i)]) <= radius) << w << "x" << h << " r" << radius << " @" << i;
            }
        }
    }
}

TEST(OutlineTracing, BoundsAreClampedToTheImageAndJoinedOverOutlines)
{
    Outline empty;
    // Without vertices the bounds are inside out: the minimum is at the image's far edge and the
    // maximum at 0. Any vertex within the image can then only narrow the one and widen the other.
    empty.SetImageSize(7, 9);
    EXPECT_EQ(empty.minX, 7.0f);
    EXPECT_EQ(empty.minY, 9.0f);
    EXPECT_EQ(empty.maxX, 0.0f);
    EXPECT_EQ(empty.maxY, 0.0f);

    OutlineGenerator generator;
    Rect rect(1, 2, 3, 4);
    // With no outlines there are no bounds, and the caller's rectangle stays as it was.
    EXPECT_FALSE(generator.GetBounds(rect));
    EXPECT_EQ(rect, Rect(1, 2, 3, 4));
    Outline a, b;
    a.vertices = Vertices({{-2, 1}, {3, 1}, {3, 4}});
    // SetImageSize works the bounds out from the vertices present, so the vertices have to be
    // assigned first.
    a.SetImageSize(10, 10);
    b.vertices = Vertices({{5, 6}, {12, 6}, {12, 8}});
    b.SetImageSize(10, 10);
    generator.outlines = {a, b};
    ASSERT_TRUE(generator.GetBounds(rect));
    // Outline a is clamped to x 0..3, y 1..4 and b to x 5..10, y 6..8. Together that is x 0..10, y
    // 1..8, written as position (0, 1) with size 10 x 7.
    EXPECT_EQ(rect, Rect(0, 1, 10, 7));
}

TEST(OutlineTracing, AnImageWhoseGridCannotBeIndexedIsRefusedWithALog)
{
    LogCapture log;
    // Just one pixel for a claimed 40000 x 40000, so the size must be refused before any pixel is
    // read.
    const uint8_t pixel[4] = {0, 0, 0, 255};
    OutlineGenerator generator;
    // 40001 x 40001 corner cells is past 2^30: nothing is read or allocated.
    generator.Generate(pixel, 40000, 40000, 0.0f, 0, true, 1, 0.0f, 1);
    EXPECT_TRUE(generator.outlines.empty());
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    PixelGrid grid;
    // The pixels alone number exactly 2^30, but the corners are 32769 x 32769, which is past it.
    // The refused grid keeps its width of 0.
    EXPECT_FALSE(grid.BuildFromAlpha(pixel, 1 << 15, 1 << 15, 0, 0));
    EXPECT_EQ(grid.width, 0);
}

// ---- simplification and reduction -------------------------------------------------------------------

OutlineVertexArray RectangleContour(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    // Clockwise with y down, one vertex per corner cell, as the tracer gives it.
    OutlineVertexArray out;
    // Each loop stops short of its last corner, where the next one begins, so no vertex appears
    // twice. The rectangle from (2, 3) to (12, 8) gets 2 x (10 + 5) = 30 vertices.
    for (int32_t x = x0; x < x1; ++x)
        out.push_back(V(float(x), float(y0)));
    for (int32_t y = y0; y < y1; ++y)
        out.push_back(V(float(x1), float(y)));
    for (int32_t x = x1; x > x0; --x)
        out.push_back(V(float(x), float(y1)));
    for (int32_t y = y1; y > y0; --y)
        out.push_back(V(float(x0), float(y)));
    return out;
}

TEST(OutlineSimplification, StraightRunsShrinkToTheirCornersWhichMoveOutward)
{
    OutlineVertexArray two = Vertices({{0, 0}, {5, 5}});
    // Two points are no polygon; the call returns false and leaves them as they are.
    EXPECT_FALSE(SimplifyTracedContour(two, 3.0f));
    EXPECT_EQ(Positions(two), (Points{{0, 0}, {5, 5}}));

    OutlineVertexArray rect = RectangleContour(2, 3, 12, 8);
    ASSERT_TRUE(SimplifyTracedContour(rect, 2.0f));
    // Corners move 2 along the diagonal, which is about 1.414 on each axis: (12, 3) goes to about
    // (13.414, 1.586).
    const float d = 2.0f / std::sqrt(2.0f);
    ASSERT_EQ(rect.size(), 4u);
    // Kept in contour order after corner 0, which comes last.
    const Points expected = {{12 + d, 3 - d}, {12 + d, 8 + d}, {2 - d, 8 + d}, {2 - d, 3 - d}};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(rect[i].x, expected[i].first, 1e-5) << i;
        EXPECT_NEAR(rect[i].y, expected[i].second, 1e-5) << i;
    }
}

// Builds an outline that is ready for Reduce. The full contour is also stored in
// processedVertices, which is how a later Reduce can bring back vertices an earlier one removed.
// The vertices are set before the image size because the bounds are worked out from them.
Outline ProcessedOutline(const OutlineVertexArray& vertices, int32_t kind, int32_t w, int32_t h)
{
    Outline outline;
    outline.vertices = vertices;
    outline.kind = kind;
    outline.SetImageSize(w, h);
    outline.processedVertices = vertices;
    return outline;
}

// In both modes the first argument is how strongly to reduce: 0 asks for the least and 1 for the
// most.
TEST(OutlineReduction, ModesAndTargets)
{
    // Fewer than 5 vertices: unchanged, but an outer outline in collapse mode is clipped.
    Outline four = ProcessedOutline(Vertices({{-1, 0}, {4, 0}, {4, 4}, {0, 4}}), kOutlineKindOuter, 3, 3);
    four.Reduce(0.5f, kOutlineReduceRefine);
    EXPECT_EQ(four.vertices.size(), 4u);
    EXPECT_EQ(four.vertices[0].x, -1.0f);
    // The image is 3 x 3 while the contour spans -1..4, so clipping has to move vertices on both
    // sides.
    four.Reduce(0.5f, kOutlineReduceCollapse);
    for (const OutlineVertex& v : four.vertices)
        EXPECT_TRUE(v.x >= 0 && v.x <= 3 && v.y >= 0 && v.y <= 3) << v.x << "," << v.y;

    // A 12-vertex polygon (a wobbly circle).
    OutlineVertexArray circle;
    // The radii alternate between 10 and 9, yet all corners stay convex: the chord between two
    // neighbors at radius 10 passes 10 x cos 30 = 8.66 from the center, inside the 9 of the vertex
    // between them.
    for (int32_t i = 0; i < 12; ++i)
    {
        const float a = float(i) * 6.2831853f / 12.0f, r = (i % 2) ? 9.0f : 10.0f;
        circle.push_back(V(20 + r * std::cos(a), 20 + r * std::sin(a)));
    }
    Outline refine = ProcessedOutline(circle, kOutlineKindHole, 40, 40);
    refine.Reduce(0.0f, kOutlineReduceRefine);
    EXPECT_EQ(refine.vertices.size(), 12u);
    // Full reduction stops at 4 vertices.
    refine.Reduce(1.0f, kOutlineReduceRefine);
    EXPECT_EQ(refine.vertices.size(), 4u);
    // Starts from the full contour again, so the count rises from 4 back to 12.
    refine.Reduce(-3.0f, kOutlineReduceRefine);
    EXPECT_EQ(refine.vertices.size(), 12u) << "below 0 is 0";

    Outline collapse = ProcessedOutline(circle, kOutlineKindHole, 40, 40);
    collapse.Reduce(0.0f, kOutlineReduceCollapse);
    // Even with nothing to remove by the target, collapse mode takes one vertex away, 12 to 11,
    // unlike refine mode above.
    EXPECT_EQ(collapse.vertices.size(), 11u) << "the pass that reaches the target still removes one";
    // Convex corners collapse by pushing their neighbours out along their
    // normals, which stops once neighbouring normals are more than 90 degrees apart.
    collapse.Reduce(1.0f, kOutlineReduceCollapse);
    // A range rather than an exact count, as the collapse can stop before its target.
    EXPECT_LT(collapse.vertices.size(), 11u);
    EXPECT_GE(collapse.vertices.size(), 4u);
}

// Costs are set by hand so that the order in which vertices are tried is known.
TEST(OutlineReduction, ACollapseWhoseNewEdgeCrossesIsRefused)
{
    // A comb: removing vertex 1 (the cheapest) would join (0,0) and (2,0)
    // across the tooth at x = 1.
    Outline outline;
    outline.vertices = Vertices({{0, 0}, {1, 0.01f}, {2, 0}, {2, 10}, {1.5f, 10}, {1, -5}, {0.5f, 10}, {0, 10}});
    // Normals and turns come from the real helpers, since collapsing moves neighbors along their
    // normals. The costs of 100 and up keep these vertices behind vertex 1.
    for (int32_t i = 0; i < 8; ++i)
    {
        ComputeVertexNormal(outline.vertices, i);
        ComputeVertexTurn(outline, i);
        outline.vertices[size_t(i)].cost = 100.0f + float(i);
    }
    outline.vertices[1].turn = 1;
    outline.vertices[1].cost = 0.0f;
    // The tooth from (1, -5) to its feet at y = 10 meets y = 0 at x = 0.83 and x = 1.17, both
    // between 0 and 2.
    EXPECT_TRUE(outline.SegmentCrossesEdges(outline.vertices[0], outline.vertices[2]));
    // Refusing vertex 1 does not end the call: it goes on to another candidate and removes that,
    // hence 7 vertices and a true result.
    ASSERT_TRUE(outline.CollapseCheapestVertex());
    ASSERT_EQ(outline.vertices.size(), 7u);
    EXPECT_EQ(outline.vertices[1].x, 1.0f) << "vertex 1 stays";
    // The negative cost marks vertex 1 as refused.
    EXPECT_LT(outline.vertices[1].cost, 0.0f);
}

TEST(OutlineHelpers, WrapUlpsHeapClipAndCleanup)
{
    // Indices wrap in both directions and by more than one turn: -6 + 2 x 5 = 4.
    EXPECT_EQ(WrapIndex(5, -1), 4);
    EXPECT_EQ(WrapIndex(5, 7), 2);
    EXPECT_EQ(WrapIndex(5, -6), 4);
    EXPECT_EQ(WrapIndex(5, 3), 3);
    // The two zeros are equal despite their signs, but nonzero values of opposite sign are not,
    // however small.
    EXPECT_TRUE(FloatsNearlyEqualUlps(0.0f, -0.0f, 10));
    EXPECT_FALSE(FloatsNearlyEqualUlps(1e-30f, -1e-30f, 10));
    EXPECT_TRUE(FloatsNearlyEqualUlps(1.0f, std::nextafter(1.0f, 2.0f), 1));
    EXPECT_FALSE(FloatsNearlyEqualUlps(1.0f, 1.001f, 10));
    float t = 0;
    EXPECT_TRUE(ChooseCollapseRoot(2.0f, 3.0f, t));
    EXPECT_EQ(t, 2.0f);
    // A negative root is passed over in favor of the other one; if both are negative there is no
    // root and the call fails.
    EXPECT_TRUE(ChooseCollapseRoot(-2.0f, 3.0f, t));
    EXPECT_EQ(t, 3.0f);
    EXPECT_FALSE(ChooseCollapseRoot(-2.0f, -1.0f, t));
    // -0.0 is not less than 0, so it counts as a usable root.
    EXPECT_TRUE(ChooseCollapseRoot(-0.0f, -1.0f, t));
    const Line2D line = Line2D::FromPoints(V(0, 0), V(-2, 0));
    EXPECT_EQ(line.A, 0.0f);
    EXPECT_EQ(line.B, -2.0f);
    // A compares equal to 0, yet its sign flag is set, so the flag can't be replaced by a test for
    // A < 0.
    EXPECT_TRUE(line.aNegative);
    EXPECT_TRUE(line.bNegative);
    // The nearest point is the end (4, 0), giving the square root of 1 + 9. For (2, 3) below, the
    // foot of the perpendicular lies on the segment, so the distance is just 3.
    EXPECT_FLOAT_EQ(DistancePointToSegment(V(5, 3), V(0, 0), V(4, 0)), std::sqrt(10.0f));
    EXPECT_FLOAT_EQ(DistancePointToSegment(V(2, 3), V(0, 0), V(4, 0)), 3.0f);

    // Largest count first; ties come out in heap order (the right child wins).
    SpanQueue queue;
    const int32_t counts[] = {3, 7, 7, 1, 5, 7};
    // The last field is the count and the first holds the push number, which identifies each span
    // when it comes out. Spans 1, 2 and 5 share the count 7, followed by 4 with 5, 0 with 3 and 3
    // with 1.
    for (int32_t i = 0; i < 6; ++i)
        queue.Push({i, 0, 0, counts[i]});
    std::vector<int32_t> order;
    while (!queue.Empty())
        order.push_back(queue.Pop().from);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 5, 4, 0, 3}));

    // Sides in the order min x, max x, min y, max y; the boundary itself is inside.
    Outline clip;
    clip.vertices = Vertices({{-2, 1}, {3, 1}, {3, 6}});
    // Bounds are given directly instead of through SetImageSize, so the box can be smaller than
    // the triangle.
    clip.minX = 0;
    clip.maxX = 2;
    clip.minY = 0;
    clip.maxY = 4;
    clip.ClipToBounds();
    // x >= 0 cuts (0, 1) and (0, 3), x <= 2 (2, 1) and (2, 5), y <= 4 (1, 4) and, on the vertical edge, (2, 4).
    EXPECT_EQ(Positions(clip.vertices), (Points{{1, 4}, {0, 3}, {0, 1}, {2, 1}, {2, 4}}));
    Outline edge;
    edge.vertices = Vertices({{0, 0}, {2, 0}, {2, 2}});
    edge.maxX = 2;
    edge.maxY = 2;
    // Side 2 is the minimum y. Two vertices lie exactly on it and are kept, with no extra ones
    // added.
    edge.ClipToBoundsSide(2);
    EXPECT_EQ(edge.vertices.size(), 3u);

    OutlineVertexArray line3 = Vertices({{0, 0}, {1, 0.001f}, {2, 0}, {2, 2}, {1, 2}, {0, 2}, {0, 1}});
    // Drops the three vertices that lie on or near the line between their neighbors. The last one,
    // (0, 1), is between (0, 2) and (0, 0), so the check has to go around the end of the array.
    RemoveNearCollinearVertices(line3, IsNearSegment);
    EXPECT_EQ(Positions(line3), (Points{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
}

// ---- generation and tessellation --------------------------------------------------------------------

float MeshArea(const DynamicArray<Vector2>& p, const DynamicArray<uint16_t>& idx)
{
    // Adding 2 to t, rather than subtracting from the unsigned size, keeps an empty index list
    // from wrapping around.
    float total = 0;
    for (uint32_t t = 0; t + 2 < idx.size(); t += 3)
    {
        const Vector2 &a = p[idx[t]], &b = p[idx[t + 1]], &c = p[idx[t + 2]];
        // The absolute value makes winding irrelevant. Overlapping triangles would count twice, so
        // a matching area also speaks against overlaps.
        total += std::fabs(0.5f * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)));
    }
    return total;
}

TEST(OutlineGeneration, HolesKeptDroppedOrFilled)
{
    const TestImage ring = MakeRing(20, 20, 5, 5, 10, 10);
    {
        OutlineGenerator generator;
        // With the hole flag false only the border remains, and the mesh covers all of 20 x 20 =
        // 400.
        generator.Generate(ring.pixels.data(), 20, 20, 0.0f, 0, false, 0, 0.0f, kOutlineReduceCollapse);
        ASSERT_EQ(generator.outlines.size(), 1u);
        EXPECT_EQ(generator.outlines[0].kind, kOutlineKindOuter);
        DynamicArray<Vector2> points(MemoryCategory::Default);
        DynamicArray<uint16_t> indices(MemoryCategory::Default);
        TessellateOutlines(generator.outlines, points, indices, true);
        EXPECT_FLOAT_EQ(MeshArea(points, indices), 400.0f) << "a filled square";
    }
    {
        OutlineGenerator generator;
        generator.Generate(ring.pixels.data(), 20, 20, 0.0f, 0, true, 0, 0.0f, kOutlineReduceCollapse);
        // The border comes first and the hole second; the tessellator then leaves the hole's area
        // empty.
        ASSERT_EQ(generator.outlines.size(), 2u);
        EXPECT_EQ(generator.outlines[1].kind, kOutlineKindHole);
        DynamicArray<Vector2> points(MemoryCategory::Default);
        DynamicArray<uint16_t> indices(MemoryCategory::Default);
        TessellateOutlines(generator.outlines, points, indices, true);
        // The hole's contour runs through its clear corner cells 6..14: 8 x 8.
        EXPECT_FLOAT_EQ(MeshArea(points, indices), 400.0f - 64.0f);
        for (uint32_t i = 0; i < points.size(); ++i)
            for (uint32_t j = i + 1; j < points.size(); ++j)
                EXPECT_FALSE(points[i] == points[j]) << "shared corners are stored once";
        // Without reduction or dilation, vertices stay on whole pixels.
        for (const Outline& o : generator.outlines)
            for (const OutlineVertex& v : o.vertices)
                EXPECT_TRUE(v.x == std::floor(v.x) && v.y == std::floor(v.y));
    }
    // A one-pixel hole in a 40 x 40 image is below the minimum hole fraction.
    const TestImage pinhole = MakeRing(40, 40, 20, 20, 3, 3);
    // The 3 x 3 clear pixels leave 2 x 2 clear corners, a contour of area 1 in an image of area
    // 1600. Only the run with a negative reduction drops it; 0 and 0.5 keep both outlines. The
    // vertices stay on whole pixels in all three.
    for (const float reduction : {-1.0f, 0.0f, 0.5f})
    {
        OutlineGenerator generator;
        generator.Generate(pinhole.pixels.data(), 40, 40, reduction, 0, true, 0, 0.5f, kOutlineReduceRefine);
        EXPECT_EQ(generator.outlines.size(), reduction < 0 ? 1u : 2u) << reduction;
        for (const Outline& o : generator.outlines)
            for (const OutlineVertex& v : o.vertices)
                EXPECT_TRUE(v.x == std::floor(v.x) && v.y == std::floor(v.y)) << reduction;
    }
}

TEST(OutlineGeneration, AutomaticReductionAndCleanedCopies)
{
    OutlineGenerator generator;
    EXPECT_EQ(generator.ComputeAutoReduction(1.0f, 10.0f), 0.0f) << "no outlines";
    Outline outer, hole;
    outer.kind = kOutlineKindOuter;
    outer.vertices = Vertices({{0, 0}, {1, 0.001f}, {2, 0}, {2, 2}, {0, 2}, {0, 1}});
    hole.kind = kOutlineKindHole;
    hole.vertices = Vertices({{0, 0}, {1, 0}, {1, 1}});
    generator.outlines = {outer, hole};
    // S = (6 - 2) + 2 = 6; r = 1 - scale x area / 6.
    EXPECT_FLOAT_EQ(generator.ComputeAutoReduction(0.5f, 6.0f), 0.5f);
    // 1 - 0.5 x 60 / 6 = -4 is clamped to 0, and the negative area below gives 1 + 5 = 6, clamped
    // to 1.
    EXPECT_EQ(generator.ComputeAutoReduction(0.5f, 60.0f), 0.0f);
    EXPECT_EQ(generator.ComputeAutoReduction(0.5f, -60.0f), 1.0f);

    // The cleanup removes (1, 0.001) and (0, 1) from the returned copy only; the stored outline
    // keeps its 6 vertices.
    const Outline copy = generator.CopyOutlineWithCleanup(0);
    EXPECT_EQ(Positions(copy.vertices), (Points{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
    EXPECT_EQ(generator.outlines[0].vertices.size(), 6u);
}

TEST(OutlineTessellation, EmptyInputsAndTheSixteenBitLimit)
{
    DynamicArray<Vector2> points(MemoryCategory::Default);
    DynamicArray<uint16_t> indices(MemoryCategory::Default);
    // Existing entries show whether the output is touched: with no outlines at all, both arrays
    // stay as they are. The calls further down do replace earlier contents.
    points.PushBack(Vector2(9, 9));
    indices.PushBack(7);
    TessellateOutlines({}, points, indices, false);
    EXPECT_EQ(points.size(), 1u);
    EXPECT_EQ(indices.size(), 1u);

    // Corners a hair apart weld, also across the cells around the origin.
    Outline wedge;
    wedge.vertices = Vertices({{-1e-8f, -1e-8f}, {4, 0}, {2e-9f, -3e-10f}, {0, 4}});
    TessellateOutlines({wedge}, points, indices, false);
    // Two points count as the same only if both x and y are within the tolerance, so no such pair
    // may remain. The first and third corners lie on different sides of the origin and still have
    // to become one.
    for (uint32_t i = 0; i < points.size(); ++i)
        for (uint32_t j = i + 1; j < points.size(); ++j)
            EXPECT_FALSE(std::fabs(points[i].x - points[j].x) <= kOutlineWeldTolerance &&
                         std::fabs(points[i].y - points[j].y) <= kOutlineWeldTolerance)
                << i << " " << j;

    // Two triangles sharing an edge: four vertices, six indices.
    Outline square;
    square.vertices = Vertices({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    TessellateOutlines({square}, points, indices, false);
    EXPECT_EQ(points.size(), 4u);
    EXPECT_EQ(indices.size(), 6u);

    // Positions the tessellator cannot take leave their outline out, once logged.
    {
        LogCapture log;
        // Two kinds of unusable position: one that is not a number, and one that is finite but far
        // too large.
        Outline broken = square;
        broken.vertices[2].x = std::nanf("");
        Outline far = square;
        far.vertices[1].x = 3e38f;
        Outline other;
        other.vertices = Vertices({{10, 0}, {14, 0}, {14, 4}});
        TessellateOutlines({broken, far, other}, points, indices, false);
        // Only the good triangle is left, with 3 points and 3 indices, and the two rejected
        // outlines share a single log record.
        EXPECT_EQ(points.size(), 3u);
        EXPECT_EQ(indices.size(), 3u);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
    }

    // Corners 1e-33 beside corners at 3e4 once lost the tessellator its mesh:
    // they are snapped to a fine grid first, which keeps whole pixels as they are.
    {
        Outline spread;
        spread.vertices = Vertices({{-3.311088773700048e-33f, -3.311088773700048e-33f},
                                    {-3.311088773700048e-33f, -3.311088773700048e-33f},
                                    {-3.311088773700048e-33f, 2.149019479751587f},
                                    {6.507910627395293e-30f, 5.40200557997217e-42f},
                                    {-32645.267578125f, -4.7612432570637173e-33f},
                                    {1.9197788961249994e-43f, 0.0f}});
        TessellateOutlines({spread}, points, indices, false);
        // The exact mesh is left open here; what must hold is that triangles are whole, indices
        // are in range and points lie on the grid.
        EXPECT_EQ(indices.size() % 3, 0u);
        for (uint16_t index : indices)
            EXPECT_LT(index, points.size());
        for (const Vector2& p : points)
        {
            // A point is on the grid when scaling it by the grid factor gives a whole number.
            EXPECT_EQ(p.x * kOutlineTessellationGrid, std::nearbyint(p.x * kOutlineTessellationGrid));
            EXPECT_EQ(p.y * kOutlineTessellationGrid, std::nearbyint(p.y * kOutlineTessellationGrid));
        }
        TessellateOutlines({square}, points, indices, false);
        EXPECT_EQ(points.size(), 4u);
        for (const Vector2& p : points)
            EXPECT_TRUE((p.x == 0 || p.x == 4) && (p.y == 0 || p.y == 4));
    }

    // A band with zigzag edges of 33,000 vertices each needs 66,000 mesh vertices.
    LogCapture log;
    // Indices are 16 bits wide, so at most 65,536 different vertices can be addressed, fewer than
    // this band has.
    std::vector<Outline> many(1);
    for (int32_t i = 0; i < 33000; ++i)
        many[0].vertices.push_back(V(float(i), float(10 + i % 2)));
    // The lower edge is walked backwards, from 32999 to 0, so the contour closes without crossing
    // itself.
    for (int32_t i = 33000; i-- > 0;)
        many[0].vertices.push_back(V(float(i), float(-(i % 2))));
    TessellateOutlines(many, points, indices, false);
    // Unlike the call without outlines, this one empties both arrays, so no part of a mesh and
    // nothing of the previous square is left.
    EXPECT_EQ(points.size(), 0u);
    EXPECT_EQ(indices.size(), 0u);
    EXPECT_EQ(LogCapture::Records().size(), 1u);
}

} // namespace
