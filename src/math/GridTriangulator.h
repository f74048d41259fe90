#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A triangulator of closed contours whose corners lie on an integer grid,
// exact by construction: every predicate is evaluated in integer arithmetic,
// so contours that cross themselves or each other, run over one another or
// touch in single points never mislead it. Crossings are first snap-rounded to
// the grid (each crossing point moves by at most half a grid step and every
// edge passing through its cell is bent through it), which leaves a planar
// graph; a left-to-right sweep over that graph then splits the area whose
// winding number is not zero into monotone pieces and triangulates them as it
// goes.

struct GridPoint
{
    int64_t x = 0;
    int64_t y = 0;
    friend bool operator==(const GridPoint& a, const GridPoint& b) { return a.x == b.x && a.y == b.y; }
    friend bool operator<(const GridPoint& a, const GridPoint& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }
};

// Coordinates must lie within +-kMaxGridCoordinate.
constexpr int64_t kMaxGridCoordinate = int64_t(1) << 31;
// More crossings than this between the contours' edges are refused (the
// snapped graph would grow with their square).
constexpr size_t kMaxGridCrossings = size_t(1) << 18;

enum class GridTriangulation
{
    Done,
    // A coordinate beyond kMaxGridCoordinate.
    OutOfRange,
    // More than kMaxGridCrossings crossings.
    TooManyCrossings,
    // The sweep met a graph it cannot order (a fault of the snapping); no
    // triangle is given rather than a wrong mesh.
    Inconsistent,
};

// Which winding numbers are inside.
enum class GridWinding
{
    NonZero,
    Odd,
};

// Triangulates the area of non-zero (or odd) winding of `contours` (each closed from its
// last corner to its first). `vertices` receives the graph's corners (input
// corners and snapped crossings) and `triangles` three indices into them per
// triangle. All triangles turn one way: counter-clockwise (y up) when the
// contours' total signed area is not negative, else clockwise. Both arrays are
// emptied first and stay empty unless the result is Done.
GridTriangulation TriangulateGridContours(const std::vector<std::vector<GridPoint>>& contours,
                                          std::vector<GridPoint>& vertices, std::vector<uint32_t>& triangles,
                                          GridWinding rule = GridWinding::NonZero);

// A slot of `polygons` that holds no corner.
constexpr uint32_t kNoGridCorner = ~0u;

// Joins the triangles of a triangulation (all turning one way) across their
// shared edges into convex polygons of at most maxCorners corners (at least
// 3), greedily, keeping every corner strictly convex. `polygons` receives
// maxCorners slots per polygon, its corners in the triangles' turning sense,
// the slots after them kNoGridCorner.
void MergeIntoConvexPolygons(const std::vector<GridPoint>& vertices, const std::vector<uint32_t>& triangles,
                             uint32_t maxCorners, std::vector<uint32_t>& polygons);
