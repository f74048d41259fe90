/*
 * Cuts capsules and oriented boxes with a horizontal height band, flattens the result to x/z and
 * measures how an agent's disc meets it. A capsule goes through CapsuleBandFootprint to a disc or
 * widened segment, which CapsulePenetration tests by distance. A box goes from its eight corners
 * to an unordered outline, then to a convex hull, which feeds either pushed-out avoidance segments
 * or the disc test. The winding that BuildConvexHull2D produces is shared by all later steps: the
 * outward normals and the inside test both depend on its sign. Nothing is kept between calls.
 */
#include "navigation/ObstacleGeometry.h"

#include "math/Ray.h"

#include <algorithm>
#include <cmath>

// The two corners of a pair differ in exactly one bit of their index, so each pair runs along one
// box axis. The first four edges have bit 2 clear, the next four have it set, and the last four
// join the two faces.
const uint8_t BoxEdgeCorners[kBoxEdgeCount][2] = {{1, 0}, {3, 1}, {2, 3}, {0, 2}, {5, 4}, {7, 5},
                                                   {6, 7}, {4, 6}, {4, 0}, {5, 1}, {6, 2}, {7, 3}};

namespace obstacle_geometry
{

// The sign is the reverse of the usual 2D cross product: a (0,0), b (0,1), c (1,1) gives 1, a
// right turn with x to the right and z up. The hull, its normals and the inside test must all keep
// this sign.
float Cross(const Vector2& a, const Vector2& b, const Vector2& c)
{
    return (c.x - a.x) * (b.y - a.y) - (b.x - a.x) * (c.y - a.y);
}

// NaN clamps to 0, so a zero-height segment never yields a point that is no number.
float Clamp01(float t)
{
    return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
}

bool IsFinitePoint(const Vector2& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

} // namespace obstacle_geometry

void BoxCorners(Vector3* corners, const Vector3& centre, const Vector3& extents, const Vector3& axisX,
                const Vector3& axisY, const Vector3& axisZ)
{
    // The bits of k pick the signs: k = 5 has bits 0 and 2 set, giving +X, -Y, +Z. BoxEdgeCorners
    // relies on this numbering.
    for (int k = 0; k < kBoxCornerCount; ++k)
        corners[k] = centre + axisX * ((k & 1) ? extents.x : -extents.x) +
                     axisY * ((k & 2) ? extents.y : -extents.y) + axisZ * ((k & 4) ? extents.z : -extents.z);
}

void CapsuleRadiusAndHalfSegment(float& radius, float& halfSegment, const Vector3& extents)
{
    radius = std::max(extents.x, extents.z);
    // Extents (0.5, 1.5, 0.3) give radius 0.5 and half segment 1. When the radius exceeds the half
    // height the segment shrinks to a point and the capsule is treated as a sphere.
    const float h = extents.y - radius;
    halfSegment = h > 0.0f ? h : 0.0f;
}

int32_t CapsuleBandFootprint(Vector2& p0, Vector2& p1, float& radius, const Vector3& centre, const Vector3& extents,
                             const Vector3& axisY, float bandMin, float bandMax)
{
    using obstacle_geometry::Clamp01;
    float r = 0.0f, h = 0.0f;
    CapsuleRadiusAndHalfSegment(r, h, extents);
    // Flipping a downward axis makes bottom the lower end, so the cases below need no test for
    // direction.
    const Vector3 u = axisY.y < 0.0f ? -axisY : axisY;
    const Vector3 bottom = centre - u * h;
    const Vector3 top = centre + u * h;
    const bool vertical = u.y > kCapsuleVerticalLimit;
    // Grows with the tilt: 0 for an upright axis, the full radius for a level one.
    const float k = (1.0f - u.y) * r;
    const float span = top.y - bottom.y;
    const float L = bandMin, U = bandMax;
    auto lerp = [&](float t) { return Vector2(bottom.x + (top.x - bottom.x) * t, bottom.z + (top.z - bottom.z) * t); };
    const Vector2 flatBottom(bottom.x, bottom.z), flatTop(top.x, top.z);
    // The whole segment lies above the band, so at most the lower cap reaches in. A sphere of
    // radius 0.5 whose centre is 0.3 above the band is cut there in a circle of radius 0.4.
    if (bottom.y > U)
    {
        const float d = bottom.y - U;
        if (d > r)
            return kFootprintNone;
        p0 = flatBottom;
        radius = std::sqrt(r * r - d * d);
        // p1 is left unwritten for a disc, so a caller must look at the kind before reading it.
        if (vertical)
            return kFootprintDisc;
        p1 = r > top.y - U ? flatTop : lerp(Clamp01((k + d) / span));
        return kFootprintSegment;
    }
    // The whole segment lies below the band: the upper end now leads as p0, and d is measured up
    // to bandMin.
    if (top.y < L)
    {
        const float d = L - top.y;
        if (d > r)
            return kFootprintNone;
        p0 = flatTop;
        radius = std::sqrt(r * r - d * d);
        if (vertical)
            return kFootprintDisc;
        p1 = r > L - bottom.y ? flatBottom : lerp(Clamp01((L - bottom.y - k) / span));
        return kFootprintSegment;
    }
    p0 = flatBottom;
    p1 = flatTop;
    // The segment is trimmed to the band, with k keeping a little more at both ends. With ends at
    // heights 0 and 2, a band of 0.5 to 1.5 and k = 0.1, p0 sits at (0.5 - 0.1) / 2 = 0.2 and p1
    // at (0.1 + 1.5) / 2 = 0.8 of the way up.
    if (L > bottom.y)
        p0 = lerp(Clamp01((L - bottom.y - k) / span));
    if (top.y > U)
        p1 = lerp(Clamp01((k + U - bottom.y) / span));
    radius = r;
    return kFootprintSegment;
}

// The agent's height is not read here; the band stands for it. Exact contact counts as touching,
// with depth 0. A distance of 0.8 against radii 0.5 and 0.4 gives depth 0.1.
bool CapsulePenetration(float& depth, const Vector3& centre, const Vector3& extents, const Vector3& axisY,
                        const Vector3& agentPosition, float agentRadius, float bandMin, float bandMax)
{
    depth = 0.0f;
    Vector2 p0, p1;
    float radius = 0.0f;
    const int32_t kind = CapsuleBandFootprint(p0, p1, radius, centre, extents, axisY, bandMin, bandMax);
    if (kind == kFootprintNone)
        return false;
    const Vector2 q(agentPosition.x, agentPosition.z);
    const float distance = kind == kFootprintDisc ? (q - p0).Magnitude() : DistancePointSegment2D(q, p0, p1);
    const float s = distance - radius - agentRadius;
    if (s <= 0.0f)
    {
        depth = -s;
        return true;
    }
    return false;
}

void BoxBandOutline(DynamicArray<Vector2>& points, const Vector3* corners, int32_t cornerCount, float bandMin,
                    float bandMax)
{
    points.ResizeUninitialized(0);
    if (points.capacity() < uint32_t(kBoxOutlineStackPoints))
        ReserveOwned(points, kBoxOutlineStackPoints);
    if (cornerCount != kBoxCornerCount)
        return;
    const float L = bandMin, U = bandMax;
    for (int k = 0; k < kBoxCornerCount; ++k)
        if (L < corners[k].y && corners[k].y < U)
            points.PushBack(Vector2(corners[k].x, corners[k].z));
    for (int e = 0; e < kBoxEdgeCount; ++e)
    {
        // The ends are sorted into a higher a and a lower b, so the strict test below also
        // guarantees a divisor above 0.
        const Vector3& first = corners[BoxEdgeCorners[e][0]];
        const Vector3& second = corners[BoxEdgeCorners[e][1]];
        const Vector3& a = first.y >= second.y ? first : second;
        const Vector3& b = first.y >= second.y ? second : first;
        for (float level : {U, L})
            if (b.y < level && level < a.y)
            {
                // t is the share of the higher end: heights 3 and 1 cut at 1.5 give 0.25, so the
                // point is a quarter a and three quarters b.
                const float t = (level - b.y) / (a.y - b.y);
                points.PushBack(Vector2(a.x * t + b.x * (1.0f - t), a.z * t + b.z * (1.0f - t)));
            }
    }
}

bool HullPointLess(const Vector2& a, const Vector2& b)
{
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

// The two arrays must be distinct, because hull is emptied before points is read. Fewer than three
// hull points means there is no area, and callers have to check for that.
void BuildConvexHull2D(DynamicArray<Vector2>& hull, DynamicArray<Vector2>& points)
{
    using obstacle_geometry::Cross;
    hull.ResizeUninitialized(0);
    // The sort needs a strict order, which a NaN breaks.
    uint32_t n = 0;
    // Compacting in place works because n never passes i, so no unread point is overwritten.
    for (uint32_t i = 0; i < points.size(); ++i)
        if (obstacle_geometry::IsFinitePoint(points[i]))
            points[n++] = points[i];
    points.ResizeUninitialized(n);
    if (n == 0)
        return;
    std::sort(points.begin(), points.end(), HullPointLess);
    for (uint32_t i = 0; i < n; ++i)
    {
        // Dropping the middle point at 0 as well as below removes duplicates and points on a
        // straight edge, leaving strict corners.
        while (hull.size() >= 2 && Cross(hull[hull.size() - 2], hull[hull.size() - 1], points[i]) <= 0.0f)
            hull.ResizeUninitialized(hull.size() - 1);
        hull.PushBack(points[i]);
    }
    // The return chain needs one point of its own beyond the first chain before it may pop, which
    // protects the finished first chain.
    const uint32_t t = hull.size() + 1;
    for (int32_t i = int32_t(n) - 2; i >= 0; --i)
    {
        while (hull.size() >= t && Cross(hull[hull.size() - 2], hull[hull.size() - 1], points[uint32_t(i)]) <= 0.0f)
            hull.ResizeUninitialized(hull.size() - 1);
        hull.PushBack(points[uint32_t(i)]);
    }
    // The return chain ends on the starting point again, so the repeat is removed. A single input
    // point is removed here too, leaving an empty hull.
    hull.ResizeUninitialized(hull.size() - 1);
}

Vector2 PolygonCentroid2D(const Vector2* points, int32_t count)
{
    Vector2 sum;
    for (int32_t i = 0; i < count; ++i)
        sum += points[i];
    return count > 0 ? sum / float(count) : sum;
}

namespace obstacle_geometry
{

// The outline and hull of a box in a band, in stack buffers while they fit.
struct BoxBandHull
{
    Vector2 outlineStorage[kBoxOutlineStackPoints];
    // Twelve hull points plus the repeated first one, present until the final trim, make thirteen.
    Vector2 hullStorage[kBoxHullStackPoints];
    DynamicArray<Vector2> outline{MemoryCategory::Temporary};
    DynamicArray<Vector2> hull{MemoryCategory::Temporary};

    BoxBandHull(const Vector3* corners, float bandMin, float bandMax)
    {
        // The buffers have to be attached before the outline is built, since BoxBandOutline
        // reserves storage when it finds too little capacity.
        outline.AssignExternal(outlineStorage, kBoxOutlineStackPoints);
        hull.AssignExternal(hullStorage, kBoxHullStackPoints);
        BoxBandOutline(outline, corners, kBoxCornerCount, bandMin, bandMax);
        BuildConvexHull2D(hull, outline);
    }
};

} // namespace obstacle_geometry

// On a result of 0 the output arrays may still hold earlier contents, so callers must go by the
// returned count.
int32_t BoxAvoidanceSegments(DynamicArray<AvoidanceSegment>& segments, DynamicArray<Vector2>& points,
                             const Vector3* corners, float bandMin, float bandMax, float distance)
{
    obstacle_geometry::BoxBandHull shape(corners, bandMin, bandMax);
    const DynamicArray<Vector2>& hull = shape.hull;
    const uint32_t n = hull.size();
    if (n < 3)
        return 0;
    if (!ReserveOwned(segments, n) || !ReserveOwned(points, n))
        return 0;
    segments.ResizeUninitialized(n);
    points.ResizeUninitialized(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint32_t prev = i == 0 ? n - 1 : i - 1;
        const Vector2 edge = hull[i] - hull[prev];
        const float length = edge.Magnitude();
        // With the hull's winding this normal points outward: the edge (0,0) to (0,1) of a unit
        // square gives (-1,0), and distance 0.5 moves it to x = -0.5.
        const Vector2 normal = length > kAvoidanceMinEdgeLength ? Vector2(-edge.y, edge.x) / length
                                                                 : kAvoidanceFallbackNormal;
        segments[i] = {hull[prev] + normal * distance, hull[i] + normal * distance};
        points[prev] = hull[prev];
    }
    return int32_t(n);
}

bool BoxPenetration(float& depth, const Vector3* corners, const Vector3& agentPosition, float agentRadius,
                    float bandMin, float bandMax)
{
    obstacle_geometry::BoxBandHull shape(corners, bandMin, bandMax);
    if (shape.hull.size() > 2)
        return DiscPolygonPenetration(depth, shape.hull.data(), int32_t(shape.hull.size()),
                                      Vector2(agentPosition.x, agentPosition.z), agentRadius);
    depth = 0.0f;
    return false;
}

bool DiscPolygonPenetration(float& depth, const Vector2* outline, int32_t count, const Vector2& q, float radius)
{
    depth = 0.0f;
    if (count <= 0)
        return false;
    const Vector2 c = PolygonCentroid2D(outline, count);
    // Equals Cross(c, q, v): it tells on which side of the line from the centroid through q the
    // corner v lies.
    auto side = [&](const Vector2& v) { return (q.y - c.y) * (v.x - c.x) - (q.x - c.x) * (v.y - c.y); };
    int32_t found = -1;
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t prev = i == 0 ? count - 1 : i - 1;
        // Requiring the change from negative to positive picks the edge in front of q, not the one
        // behind the centroid. When q is the centroid all sides are 0 and the first edge tested is
        // taken.
        if (side(outline[prev]) <= 0.0f && side(outline[i]) >= 0.0f)
        {
            found = i;
            break;
        }
    }
    if (found < 0)
        return false;
    const Vector2& a = outline[found == 0 ? count - 1 : found - 1];
    const Vector2& b = outline[found];
    const Vector2 edge = b - a;
    const float length2 = Dot(edge, edge);
    const float t = length2 > 0.0f ? std::clamp(Dot(q - a, edge) / length2, 0.0f, 1.0f) : 0.0f;
    const Vector2 closest = a + edge * t;
    const float dist = (q - closest).Magnitude();
    // For a unit square and radius 0.2, q = (0.9, 0.5) is inside and gives depth 0.1 + 0.2 = 0.3,
    // while q = (1.1, 0.5) is outside and gives 0.1.
    if (obstacle_geometry::Cross(a, b, q) > 0.0f)
    {
        depth = dist + radius;
        return true;
    }
    // Unlike the capsule test, a disc that exactly touches from outside does not count.
    if (dist * dist >= radius * radius)
        return false;
    depth = radius - dist;
    return true;
}
