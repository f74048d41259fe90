/*
 * Checks that integer contours are turned into triangles covering just the area their winding rule
 * selects, and that triangles can be joined into convex polygons. Triangulate wraps the call under
 * the default rule, and CheckedArea tests what must hold for any mesh while summing its area.
 * Fixed cases compare that area with hand-worked numbers. Random tangles compare Coverage of the
 * mesh with Winding of the input at many sample points, two calculations that share no code with
 * the triangulator. The last tests cover the coordinate and crossing limits, the odd rule and the
 * convex join.
 */
#include "math/GridTriangulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <utility>
#include <string>
#include <vector>

namespace {

using Contours = std::vector<std::vector<GridPoint>>;

struct Result
{
    // Starts as a failure, so a status that was never set cannot pass for Done.
    GridTriangulation status = GridTriangulation::Inconsistent;
    std::vector<GridPoint> vertices;
    std::vector<uint32_t> triangles;
};

Result Triangulate(const Contours& contours)
{
    Result r;
    r.status = TriangulateGridContours(contours, r.vertices, r.triangles);
    return r;
}

// Positive when a, b, c turn counter-clockwise: (0,0), (10,0), (10,10) gives 10 * 10 - 0 * 10 =
// 100, an area of 50. The differences are taken as integers before the conversion to double, so no
// small offset is lost at large coordinates.
double TwiceArea(const GridPoint& a, const GridPoint& b, const GridPoint& c)
{
    return double(b.x - a.x) * double(c.y - a.y) - double(b.y - a.y) * double(c.x - a.x);
}

// Checks what holds for every result (valid indices, no flat triangle, one
// turning sense) and gives the signed area.
double CheckedArea(const Result& r, int& sense)
{
    EXPECT_EQ(r.triangles.size() % 3, 0u);
    double area = 0;
    // Stays 0 for a mesh without triangles; otherwise the first triangle sets it and the rest must
    // agree.
    sense = 0;
    // Written as t + 2 < size, because size - 2 would wrap round for an empty list.
    for (size_t t = 0; t + 2 < r.triangles.size(); t += 3)
    {
        for (size_t k = 0; k < 3; ++k)
            EXPECT_LT(r.triangles[t + k], r.vertices.size());
        const double twice =
            TwiceArea(r.vertices[r.triangles[t]], r.vertices[r.triangles[t + 1]], r.vertices[r.triangles[t + 2]]);
        EXPECT_NE(twice, 0.0) << "flat triangle " << t / 3;
        const int s = twice > 0 ? 1 : -1;
        if (sense == 0)
            sense = s;
        EXPECT_EQ(s, sense) << "triangle " << t / 3 << " turns the other way";
        area += twice / 2;
    }
    return area;
}

struct Case
{
    const char* name;
    Contours contours;
    // Negative when the input runs clockwise overall, as the mesh keeps that sense; a total of
    // zero gives counter-clockwise triangles.
    double area;    // of the triangles, signed by their turning sense
    size_t triangles;
};

TEST(GridTriangulator, AreasOfNonZeroWindingAcrossTheCasesThatBreakFloatSweeps)
{
    // The areas follow from the shapes. The opposed hole leaves 100 - 16 = 84, and its 8 corners
    // with one hole need 8 triangles. The figure eight crosses at (5,5) and has two lobes of 25.
    // The overlapping squares give 100 + 100 - 25 = 175, and the comb is 12 * 9 less two slots of
    // 2 * 6.
    const Case cases[] = {
        {"square", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, 100, 2},
        {"clockwise square turns its triangles clockwise", {{{0, 0}, {0, 10}, {10, 10}, {10, 0}}}, -100, 2},
        {"hole wound against the outline", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{3, 3}, {3, 7}, {7, 7}, {7, 3}}},
         84, 8},
        {"hole wound with it is filled twice over", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{3, 3}, {7, 3}, {7, 7}, {3, 7}}},
         100, 0},
        {"figure eight: both lobes, counter-clockwise at zero total", {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}}, 50, 2},
        {"overlapping squares make their union", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{5, 5}, {15, 5}, {15, 15}, {5, 15}}},
         175, 0},
        {"squares sharing an edge", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{10, 0}, {20, 0}, {20, 10}, {10, 10}}}, 200, 0},
        {"a corner on the other's edge", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{10, 2}, {20, 2}, {20, 8}, {10, 8}}}, 160,
         0},
        {"squares touching at one corner", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}},
         200, 4},
        {"an outline run twice in opposite senses cancels", {{{0, 0}, {10, 0}, {10, 10}}, {{0, 0}, {10, 10}, {10, 0}}}, 0, 0},
        {"flat and short contours", {{{0, 0}, {5, 0}, {10, 0}}, {{3, 3}}, {{1, 1}, {2, 2}}, {}}, 0, 0},
        {"vertical edges and corners sharing columns",
         {{{0, 0}, {4, 0}, {4, 2}, {8, 2}, {8, 0}, {12, 0}, {12, 6}, {8, 6}, {8, 4}, {4, 4}, {4, 6}, {0, 6}}}, 56, 0},
        {"a comb: split and merge corners", {{{0, 0}, {12, 0}, {12, 9}, {9, 9}, {9, 3}, {7, 3}, {7, 9}, {5, 9}, {5, 3},
                                               {3, 3}, {3, 9}, {0, 9}}},
         108 - 24, 0},
        {"the comb upside down", {{{0, 0}, {0, -9}, {3, -9}, {3, -3}, {5, -3}, {5, -9}, {7, -9}, {7, -3}, {9, -3}, {9, -9},
                             {12, -9}, {12, 0}}},
         108 - 24, 0},
    };
    for (const Case& c : cases)
    {
        const Result r = Triangulate(c.contours);
        ASSERT_EQ(r.status, GridTriangulation::Done) << c.name;
        int sense;
        EXPECT_DOUBLE_EQ(CheckedArea(r, sense), c.area) << c.name;
        // A count of 0 in the table means the number is not checked, not that no triangles are
        // expected; use it where the split may vary.
        if (c.triangles)
        {
            EXPECT_EQ(r.triangles.size() / 3, c.triangles) << c.name;
        }
    }
}

// The winding number of p (not on any edge) around the contours.
int Winding(const Contours& contours, double px, double py)
{
    int winding = 0;
    for (const std::vector<GridPoint>& c : contours)
    {
        for (size_t i = 0; i < c.size(); ++i)
        {
            // The modulo joins the last corner back to the first, so contours are given without
            // repeating their start.
            const GridPoint &a = c[i], &b = c[(i + 1) % c.size()];
            const double side = double(b.x - a.x) * (py - double(a.y)) - double(b.y - a.y) * (px - double(a.x));
            // One end of the edge counts and the other does not, so a corner at the height of p is
            // not counted for both its edges. An upward edge with p on its left adds one, and a
            // downward edge with p on its right takes one away.
            if (double(a.y) <= py && double(b.y) > py && side > 0)
                ++winding;
            else if (double(a.y) > py && double(b.y) <= py && side < 0)
                --winding;
        }
    }
    return winding;
}

double DistanceToSegment(const GridPoint& a, const GridPoint& b, double px, double py)
{
    const double dx = double(b.x - a.x), dy = double(b.y - a.y);
    const double length = dx * dx + dy * dy;
    // Where p projects along the segment: 0 at a, 1 at b. Random contours can repeat a corner, and
    // the length test then avoids dividing by zero and measures to that point.
    double t = length > 0 ? ((px - double(a.x)) * dx + (py - double(a.y)) * dy) / length : 0;
    // Beyond either end the nearest point is the end itself.
    t = std::fmax(0.0, std::fmin(1.0, t));
    return std::hypot(px - (double(a.x) + t * dx), py - (double(a.y) + t * dy));
}

// Counts the triangles strictly around the point, whichever way they turn. A result of 2 reveals
// an overlap and 0 a gap; a point lying on an edge belongs to neither neighbour, so samples must
// keep off the edges.
int Coverage(const Result& r, double px, double py)
{
    int covered = 0;
    for (size_t t = 0; t + 2 < r.triangles.size(); t += 3)
    {
        const GridPoint &a = r.vertices[r.triangles[t]], &b = r.vertices[r.triangles[t + 1]],
                        &c = r.vertices[r.triangles[t + 2]];
        auto side = [&](const GridPoint& m, const GridPoint& n) {
            return double(n.x - m.x) * (py - double(m.y)) - double(n.y - m.y) * (px - double(m.x));
        };
        const double s1 = side(a, b), s2 = side(b, c), s3 = side(c, a);
        if ((s1 > 0 && s2 > 0 && s3 > 0) || (s1 < 0 && s2 < 0 && s3 < 0))
            ++covered;
    }
    return covered;
}

// Random tangles of contours, their corners on a coarse lattice so that
// crossings fall between grid points and get snapped: every point farther than
// a grid step from all edges (snapping moves nothing further) is covered once
// where the winding is not zero and never elsewhere.
TEST(GridTriangulator, RandomTanglesCoverExactlyTheirNonZeroWindingArea)
{
    // The fixed seed gives the same tangles on each run, so a reported round can be repeated.
    std::mt19937 random(20261230);
    for (int round = 0; round < 200; ++round)
    {
        Contours contours(1 + random() % 3);
        for (std::vector<GridPoint>& c : contours)
        {
            // Three to eleven corners with coordinates from -20 to 36. The samples run from about
            // -22 to 44, so they also reach outside every contour, where nothing may be covered.
            c.resize(3 + random() % 9);
            for (GridPoint& p : c)
                p = GridPoint{int64_t(random() % 9) * 7 - 20, int64_t(random() % 9) * 7 - 20};
        }
        const Result r = Triangulate(contours);
        ASSERT_EQ(r.status, GridTriangulation::Done) << "round " << round;
        int sense;
        CheckedArea(r, sense);
        // Offsets that put no sample on a line between lattice points.
        for (double py = -22.1713; py < 44; py += 1.5)
        {
            for (double px = -22.3137; px < 44; px += 1.5)
            {
                bool nearEdge = false;
                for (const std::vector<GridPoint>& c : contours)
                    for (size_t i = 0; i < c.size() && !nearEdge; ++i)
                        nearEdge = DistanceToSegment(c[i], c[(i + 1) % c.size()], px, py) <= 1.0;
                // Within one step of an edge, snapping may have moved the boundary to the other
                // side of the sample, so the winding of the input no longer decides the answer
                // there.
                if (nearEdge)
                    continue;
                const int expected = Winding(contours, px, py) != 0 ? 1 : 0;
                ASSERT_EQ(Coverage(r, px, py), expected) << "round " << round << " at " << px << ", " << py;
            }
        }
    }
}

TEST(GridTriangulator, ExactAtTheEdgesOfTheGridAndRefusingBeyond)
{
    // Corners 2^31 apart and a crossing that needs all 128 bits.
    const int64_t m = kMaxGridCoordinate;
    // A figure eight across the whole grid: each lobe has base 2m and height m, so an area of m *
    // m, and the two make 2 * m * m.
    Result r = Triangulate({{{-m, -m}, {m, m}, {m, -m}, {-m, m}}});
    ASSERT_EQ(r.status, GridTriangulation::Done);
    int sense;
    EXPECT_DOUBLE_EQ(CheckedArea(r, sense), 2.0 * double(m) * double(m));
    bool centre = false;
    for (const GridPoint& p : r.vertices)
        centre = centre || (p.x == 0 && p.y == 0);
    EXPECT_TRUE(centre) << "the crossing is a corner of the mesh";

    // A single coordinate one step past the limit is enough for the whole input to be refused.
    r = Triangulate({{{0, 0}, {m + 1, 0}, {0, 5}}});
    EXPECT_EQ(r.status, GridTriangulation::OutOfRange);
    EXPECT_TRUE(r.vertices.empty() && r.triangles.empty());

    // A steep zigzag across a flat one: some 600 x 600 crossings, more than
    // the limit.
    std::vector<GridPoint> zigzag, comb;
    for (int64_t i = 0; i < 600; ++i)
    {
        // These edges reach from y = 0 to 10000 and the comb's rows lie between 3 and 5993. The
        // comb reaches from x = -2 to 9998 and so spans this zigzag's width, which makes nearly
        // every edge of one cross nearly every edge of the other.
        zigzag.push_back({i * 10, (i % 2) * 10000});
        comb.push_back({(i % 2) * 10000 - 2, i * 10 + 3});
    }
    r = Triangulate({zigzag, comb});
    EXPECT_EQ(r.status, GridTriangulation::TooManyCrossings);
    EXPECT_TRUE(r.vertices.empty() && r.triangles.empty());
}

TEST(GridTriangulator, TheOddRuleLeavesEvenWindingsOut)
{
    const Contours overlapping = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{5, 5}, {15, 5}, {15, 15}, {5, 15}}};
    const Contours sameSenseHole = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{3, 3}, {7, 3}, {7, 7}, {3, 7}}};
    // The overlap of 25 has winding 2 and drops out, so 175 - 25 = 150. The inner square has
    // winding 2 as well, leaving 100 - 16 = 84 where the default rule fills all 100.
    for (const auto& [contours, area] : {std::pair{overlapping, 150.0}, std::pair{sameSenseHole, 84.0}})
    {
        Result r;
        r.status = TriangulateGridContours(contours, r.vertices, r.triangles, GridWinding::Odd);
        ASSERT_EQ(r.status, GridTriangulation::Done);
        int sense;
        EXPECT_DOUBLE_EQ(CheckedArea(r, sense), area);
    }
}

// Polygons of the slots, each checked strictly convex; gives their total area.
double ConvexArea(const Result& r, const std::vector<uint32_t>& polygons, uint32_t maxCorners, size_t& count)
{
    double area = 0;
    count = 0;
    // Each polygon takes maxCorners slots whatever its size, and kNoGridCorner marks the end of a
    // shorter one.
    for (size_t p = 0; p < polygons.size(); p += maxCorners)
    {
        std::vector<GridPoint> corners;
        for (uint32_t k = 0; k < maxCorners && polygons[p + k] != kNoGridCorner; ++k)
            corners.push_back(r.vertices[polygons[p + k]]);
        EXPECT_GE(corners.size(), 3u);
        for (size_t k = 0; k < corners.size(); ++k)
        {
            const double turn = TwiceArea(corners[k], corners[(k + 1) % corners.size()], corners[(k + 2) % corners.size()]);
            // Strictly above zero: this rejects corners on a straight line as well as reflex ones,
            // and demands counter-clockwise order.
            EXPECT_GT(turn, 0.0) << "polygon " << p / maxCorners << " corner " << k;
            // Sums a fan from the first corner; the first and last terms repeat that corner and
            // add nothing.
            area += TwiceArea(corners[0], corners[k], corners[(k + 1) % corners.size()]) / 2;
        }
        ++count;
    }
    return area;
}

TEST(GridTriangulator, TrianglesJoinIntoConvexPolygonsOfAtMostTheCornersAsked)
{
    std::vector<GridPoint> twelve;
    // Rounding to the grid gives corners such as (866, 500), and the outline stays strictly
    // convex.
    for (int i = 0; i < 12; ++i)
        twelve.push_back({int64_t(std::lround(1000 * std::cos(i * M_PI / 6))), int64_t(std::lround(1000 * std::sin(i * M_PI / 6)))});
    struct Join
    {
        const char* name;
        Contours contours;
        uint32_t maxCorners;
        size_t polygons;
    };
    // The L has one reflex corner, so it needs two parts. One cut through the twelve-gon adds two
    // corners, 14 in all, which fit in two polygons of up to eight. With three corners nothing can
    // be joined, and 12 - 2 = 10 triangles remain.
    const Join joins[] = {
        {"a square is one", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, 8, 1},
        {"an L is two", {{{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}}, 8, 2},
        {"a twelve-gon needs two of eight", {twelve}, 8, 2},
        {"three corners keep the triangles", {twelve}, 3, 10},
    };
    for (const Join& j : joins)
    {
        const Result r = Triangulate(j.contours);
        ASSERT_EQ(r.status, GridTriangulation::Done);
        int sense;
        const double area = CheckedArea(r, sense);
        // ConvexArea accepts only counter-clockwise polygons, so contours added to the table must
        // run that way.
        ASSERT_GT(sense, 0);
        std::vector<uint32_t> polygons;
        MergeIntoConvexPolygons(r.vertices, r.triangles, j.maxCorners, polygons);
        ASSERT_EQ(polygons.size() % j.maxCorners, 0u) << j.name;
        size_t count;
        // An equal area together with convex parts shows that joining neither dropped a triangle
        // nor used one twice.
        EXPECT_DOUBLE_EQ(ConvexArea(r, polygons, j.maxCorners, count), area) << j.name;
        EXPECT_EQ(count, j.polygons) << j.name;
    }
}

} // namespace
