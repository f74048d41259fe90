/*
 * Clips closed paths to a rectangle, cuts them into triangles and measures their bounds. Clipping
 * runs one pass per side, each reading the result of the one before. Triangulation appends each
 * path's points to one shared list and cuts corners off a ring of indices until three remain, so
 * the mesh refers to the original points and adds none.
 */
#include "gfx/renderers/shapes/PolygonShapeBuilder.h"

#include <algorithm>

namespace {

// Twice the signed area of (o, a, b), positive for a counter-clockwise turn with y up: (0, 0), (1,
// 0), (0, 1) gives 1.
float Cross(const Vector2& o, const Vector2& a, const Vector2& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

float SignedArea(const PolygonPath& path)
{
    float area = 0.0f;
    const uint32_t count = path.size();
    for (uint32_t i = 0, j = count - 1; i < count; j = i++)
        area += path[j].x * path[i].y - path[i].x * path[j].y;
    return area * 0.5f;
}

// Inside or on the edges of the counter-clockwise triangle (a, b, c).
bool InTriangle(const Vector2& p, const Vector2& a, const Vector2& b, const Vector2& c)
{
    return Cross(a, b, p) >= 0.0f && Cross(b, c, p) >= 0.0f && Cross(c, a, p) >= 0.0f;
}

// One side of the clip rectangle: keeps the points with inside(p) true and
// adds the crossings of the edges that leave or enter.
template <class Inside, class Cut>
void ClipAgainst(const PolygonPath& in, PolygonPath& out, Inside&& inside, Cut&& cut)
{
    // in and out must be different paths, as out is emptied before in is read.
    out.ResizeUninitialized(0);
    const uint32_t count = in.size();
    for (uint32_t i = 0; i < count; ++i)
    {
        const Vector2& current = in[i];
        const Vector2& previous = in[(i + count - 1) % count];
        const bool currentIn = inside(current);
        if (currentIn != inside(previous))
            out.PushBack(cut(previous, current));
        if (currentIn)
            out.PushBack(current);
    }
}

Vector2 CutAtX(const Vector2& a, const Vector2& b, float x)
{
    // ClipAgainst cuts just the edges whose ends lie on different sides, so b.x - a.x is not 0.
    // From (-2, 0) to (2, 4) at x = 0, t is 0.5 and the cut is (0, 2).
    const float t = (x - a.x) / (b.x - a.x);
    return Vector2(x, a.y + (b.y - a.y) * t);
}

Vector2 CutAtY(const Vector2& a, const Vector2& b, float y)
{
    const float t = (y - a.y) / (b.y - a.y);
    return Vector2(a.x + (b.x - a.x) * t, y);
}

} // namespace

void PolygonShapeBuilder::TraceAlpha(const PackedColor*, int32_t, int32_t, float, uint8_t, bool, uint32_t, float,
                                     bool)
{
    m_Paths.Clear();
}

void PolygonShapeBuilder::ClipPath(PolygonPath& path, float width, float height)
{
    if (path.empty())
        return;
    // Four passes alternate between the two paths, so the last one ends in path again. A path
    // wholly outside comes out empty.
    PolygonPath scratch(path.GetLabel());
    ClipAgainst(path, scratch, [](const Vector2& p) { return p.x >= 0.0f; },
                [](const Vector2& a, const Vector2& b) { return CutAtX(a, b, 0.0f); });
    ClipAgainst(scratch, path, [width](const Vector2& p) { return p.x <= width; },
                [width](const Vector2& a, const Vector2& b) { return CutAtX(a, b, width); });
    ClipAgainst(path, scratch, [](const Vector2& p) { return p.y >= 0.0f; },
                [](const Vector2& a, const Vector2& b) { return CutAtY(a, b, 0.0f); });
    ClipAgainst(scratch, path, [height](const Vector2& p) { return p.y <= height; },
                [height](const Vector2& a, const Vector2& b) { return CutAtY(a, b, height); });
}

void PolygonShapeBuilder::Triangulate(DynamicArray<Vector2>& points, DynamicArray<uint16_t>& indices, bool) const
{
    points.ResizeUninitialized(0);
    indices.ResizeUninitialized(0);
    DynamicArray<uint32_t> remaining(MemoryCategory::Temporary);
    for (const PolygonPath& path : m_Paths)
    {
        const uint32_t count = path.size();
        // A path too large for the remaining room is skipped alone: with 65000 points in the list
        // one of 600 is left out, while a later one of 500 still fits.
        if (count < 3 || points.size() + count > kMaxShapePointCount)
            continue;
        const float area = SignedArea(path);
        if (!(area != 0.0f))
            continue;
        const uint32_t first = points.size();
        for (const Vector2& point : path)
            points.PushBack(point);
        // Ear clipping over the path taken counter-clockwise.
        remaining.ResizeUninitialized(count);
        // A clockwise path is visited backwards, 3, 2, 1, 0 for four points, so a positive cross
        // product means a convex corner for either orientation. The points themselves keep their
        // order.
        for (uint32_t i = 0; i < count; ++i)
            remaining[i] = area > 0.0f ? i : count - 1 - i;
        uint32_t left = count;
        uint32_t at = 0;
        uint32_t misses = 0;
        while (left > 3)
        {
            const uint32_t ia = remaining[(at + left - 1) % left], ib = remaining[at], ic = remaining[(at + 1) % left];
            const Vector2 &a = path[ia], &b = path[ib], &c = path[ic];
            bool ear = Cross(a, b, c) > 0.0f;
            for (uint32_t k = 0; ear && k < left; ++k)
            {
                const uint32_t other = remaining[k];
                // Corners are excluded by index, so another point at the same position as a corner
                // still blocks the ear.
                if (other != ia && other != ib && other != ic && InTriangle(path[other], a, b, c))
                    ear = false;
            }
            // A path that crosses itself may have no ear left: cut a corner anyway.
            if (ear || misses >= left)
            {
                indices.PushBack(uint16_t(first + ia));
                indices.PushBack(uint16_t(first + ib));
                indices.PushBack(uint16_t(first + ic));
                remaining.Erase(remaining.begin() + at, remaining.begin() + at + 1);
                --left;
                // The position now names the corner after the removed one; removing the last, 4 of
                // 5, wraps to 0.
                at %= left;
                misses = 0;
            }
            else
            {
                at = (at + 1) % left;
                ++misses;
            }
        }
        // A path of n points ends with n - 2 triangles: five points give two cuts plus this one.
        indices.PushBack(uint16_t(first + remaining[0]));
        indices.PushBack(uint16_t(first + remaining[1]));
        indices.PushBack(uint16_t(first + remaining[2]));
    }
}

bool PolygonShapeBuilder::GetBounds(Rect& out) const
{
    bool any = false;
    Vector2 lo(0.0f, 0.0f), hi(0.0f, 0.0f);
    for (const PolygonPath& path : m_Paths)
    {
        for (const Vector2& point : path)
        {
            if (!any)
            {
                // Seeding with the first point keeps the initial (0, 0) out of the bounds.
                lo = hi = point;
                any = true;
                continue;
            }
            lo = Vector2(std::min(lo.x, point.x), std::min(lo.y, point.y));
            hi = Vector2(std::max(hi.x, point.x), std::max(hi.y, point.y));
        }
    }
    if (any)
        out = Rect(lo.x, lo.y, hi.x - lo.x, hi.y - lo.y);
    return any;
}
