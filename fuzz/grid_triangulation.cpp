// Exact triangulation of arbitrary contours on the integer grid: small
// lattice corners (scaled so that crossings fall between grid points) or raw
// 32-bit corners, by the non-zero or the odd rule. Within the crossing limit
// every input must triangulate; the triangles index the vertices, none is
// flat and all turn one way; joined into convex polygons of at most 3 to 10
// corners they keep their area and every corner turns the same way.
#include "FuzzSupport.h"

#include "math/GridTriangulator.h"

#include <vector>

namespace {

__int128 TwiceArea(const GridPoint& a, const GridPoint& b, const GridPoint& c)
{
    return __int128(b.x - a.x) * (c.y - a.y) - __int128(b.y - a.y) * (c.x - a.x);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    const int64_t scale = 1 + (flags & 15);
    std::vector<std::vector<GridPoint>> contours(input.Byte() % 8);
    for (std::vector<GridPoint>& contour : contours)
    {
        const uint32_t count = input.Byte() % 64;
        for (uint32_t i = 0; i < count && !input.Empty(); ++i)
        {
            GridPoint p;
            if (flags & 0x80)
            {
                p.x = int32_t(input.Word());
                p.y = int32_t(input.Word());
            }
            else
            {
                p.x = int8_t(input.Byte()) * scale;
                p.y = int8_t(input.Byte()) * scale;
            }
            contour.push_back(p);
        }
    }
    std::vector<GridPoint> vertices;
    std::vector<uint32_t> triangles;
    const GridWinding rule = (flags & 0x40) ? GridWinding::Odd : GridWinding::NonZero;
    const GridTriangulation result = TriangulateGridContours(contours, vertices, triangles, rule);
    FUZZ_CHECK(result == GridTriangulation::Done || result == GridTriangulation::TooManyCrossings);
    FUZZ_CHECK(triangles.size() % 3 == 0);
    int sense = 0;
    __int128 area = 0;
    for (size_t t = 0; t < triangles.size(); t += 3)
    {
        for (size_t k = 0; k < 3; ++k)
            FUZZ_CHECK(triangles[t + k] < vertices.size());
        const GridPoint &a = vertices[triangles[t]], &b = vertices[triangles[t + 1]], &c = vertices[triangles[t + 2]];
        const __int128 twice = TwiceArea(a, b, c);
        FUZZ_CHECK(twice != 0);
        const int s = twice > 0 ? 1 : -1;
        FUZZ_CHECK(sense == 0 || s == sense);
        sense = s;
        area += twice;
    }

    const uint32_t maxCorners = 3 + (flags >> 4) % 8;
    std::vector<uint32_t> polygons;
    MergeIntoConvexPolygons(vertices, triangles, maxCorners, polygons);
    FUZZ_CHECK(polygons.size() % maxCorners == 0);
    __int128 joined = 0;
    for (size_t p = 0; p < polygons.size(); p += maxCorners)
    {
        uint32_t n = 0;
        while (n < maxCorners && polygons[p + n] != kNoGridCorner)
            FUZZ_CHECK(polygons[p + n++] < vertices.size());
        FUZZ_CHECK(n >= 3);
        for (uint32_t k = n; k < maxCorners; ++k)
            FUZZ_CHECK(polygons[p + k] == kNoGridCorner);
        for (uint32_t k = 0; k < n; ++k)
        {
            const GridPoint& a = vertices[polygons[p + k]];
            const GridPoint& b = vertices[polygons[p + (k + 1) % n]];
            const GridPoint& c = vertices[polygons[p + (k + 2) % n]];
            FUZZ_CHECK(TwiceArea(a, b, c) * sense > 0);
            joined += TwiceArea(vertices[polygons[p]], a, b);
        }
    }
    FUZZ_CHECK(joined == area);
    return 0;
}
