#include "navigation/ObstacleGeometry.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr float kTiny = 1.0e-6f;
// An axis this close to vertical slices as one circle.
constexpr float kVerticalAxis = 0.999f;

float Cross2(const Vector3& o, const Vector3& a, const Vector3& b)
{
    return (a.x - o.x) * (b.z - o.z) - (a.z - o.z) * (b.x - o.x);
}

// Monotone chain over x/z; answers the hull's size, counter-clockwise from above.
int32_t ConvexHull(Vector3* points, int32_t n)
{
    std::sort(points, points + n, [](const Vector3& a, const Vector3& b) { return a.x < b.x || (a.x == b.x && a.z < b.z); });
    Vector3 hull[2 * 32];
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        while (k >= 2 && Cross2(hull[k - 2], hull[k - 1], points[i]) <= kTiny)
            --k;
        hull[k++] = points[i];
    }
    for (int32_t i = n - 2, lower = k + 1; i >= 0; --i)
    {
        while (k >= lower && Cross2(hull[k - 2], hull[k - 1], points[i]) <= kTiny)
            --k;
        hull[k++] = points[i];
    }
    const int32_t count = std::max(k - 1, n > 0 ? 1 : 0);
    for (int32_t i = 0; i < count; ++i)
        points[i] = hull[i];
    return count;
}

float DistanceToSegment2(const Vector3& p, const Vector3& a, const Vector3& b)
{
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float length2 = dx * dx + dz * dz;
    float t = length2 > kTiny ? ((p.x - a.x) * dx + (p.z - a.z) * dz) / length2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = a.x + t * dx - p.x, ez = a.z + t * dz - p.z;
    return std::sqrt(ex * ex + ez * ez);
}

} // namespace

int32_t SliceBox(Vector3* edges, Vector3* points, const Vector3* corners, float bottom, float top, float)
{
    Vector3 found[32];
    int32_t n = 0;
    for (int c = 0; c < kBoxCornerCount; ++c)
        if (corners[c].y >= bottom && corners[c].y <= top)
            found[n++] = Vector3(corners[c].x, 0.0f, corners[c].z);
    // The twelve edges join corners that differ in one bit.
    for (int a = 0; a < kBoxCornerCount; ++a)
        for (int bit = 1; bit < kBoxCornerCount; bit <<= 1)
        {
            const int b = a | bit;
            if (b == a)
                continue;
            const Vector3& p = corners[a];
            const Vector3& q = corners[b];
            for (float h : {bottom, top})
            {
                const float dy = q.y - p.y;
                if (std::fabs(dy) <= kTiny || (h - p.y) * (h - q.y) > 0.0f)
                    continue;
                const float t = (h - p.y) / dy;
                if (n < 32)
                    found[n++] = Vector3(p.x + (q.x - p.x) * t, 0.0f, p.z + (q.z - p.z) * t);
            }
        }
    if (n == 0)
        return 0;
    const int32_t count = std::min(ConvexHull(found, n), kBoxSliceMaxPoints);
    for (int32_t i = 0; i < count; ++i)
    {
        points[i] = found[i];
        const Vector3& previous = found[(i + count - 1) % count];
        edges[i] = Vector3(found[i].x - previous.x, 0.0f, found[i].z - previous.z);
    }
    return count;
}

int32_t SliceCapsule(Vector3* points, float& radius, const Vector3& position, const Vector3& extents,
                     const Vector3& axis1, float bottom, float top)
{
    const float r = std::max(extents.x, extents.z);
    float l = extents.y - r;
    if (!(l > kTiny))
        l = 0.0f;
    radius = 0.0f;
    const Vector3 a = position - axis1 * l;
    const Vector3 b = position + axis1 * l;
    const float low = std::min(a.y, b.y), high = std::max(a.y, b.y);
    if (high + r < bottom || low - r > top)
        return 0;
    // A cap alone reaches the slab: the circle where the slab's nearer face cuts it.
    auto capCircle = [&](const Vector3& end, float face)
    {
        const float d = std::fabs(face - end.y);
        points[0] = Vector3(end.x, 0.0f, end.z);
        radius = std::sqrt(std::max(r * r - d * d, 0.0f));
        return 1;
    };
    const Vector3& lower = a.y <= b.y ? a : b;
    const Vector3& upper = a.y <= b.y ? b : a;
    if (high < bottom)
        return capCircle(upper, bottom);
    if (low > top)
        return capCircle(lower, top);
    if (std::fabs(axis1.y) > kVerticalAxis || l == 0.0f)
    {
        points[0] = Vector3(position.x, 0.0f, position.z);
        radius = r;
        return 1;
    }
    // The part of the segment inside the slab.
    const float dy = b.y - a.y;
    float t0 = 0.0f, t1 = 1.0f;
    if (std::fabs(dy) > kTiny)
    {
        const float tb = (bottom - a.y) / dy, tt = (top - a.y) / dy;
        t0 = std::max(0.0f, std::min(tb, tt));
        t1 = std::min(1.0f, std::max(tb, tt));
    }
    const Vector3 p = a + (b - a) * t0;
    const Vector3 q = a + (b - a) * t1;
    points[0] = Vector3(p.x, 0.0f, p.z);
    points[1] = Vector3(q.x, 0.0f, q.z);
    radius = r;
    return 2;
}

bool BoxCirclePenetration(float& depth, const Vector3* corners, const Vector3& center, float radius, float bottom,
                          float top)
{
    depth = 0.0f;
    Vector3 edges[kBoxSliceMaxPoints];
    Vector3 points[kBoxSliceMaxPoints];
    const int32_t n = SliceBox(edges, points, corners, bottom, top, radius);
    if (n <= 2)
        return false;
    bool inside = true;
    float nearest = 1.0e30f;
    for (int32_t i = 0; i < n; ++i)
    {
        const Vector3& from = points[(i + n - 1) % n];
        const Vector3& to = points[i];
        if (Cross2(from, to, center) < 0.0f)
            inside = false;
        nearest = std::min(nearest, DistanceToSegment2(center, from, to));
    }
    const float gap = inside ? -nearest : nearest;
    if (gap - radius > 0.0f)
        return false;
    depth = radius - gap;
    return true;
}

bool CapsuleCirclePenetration(float& depth, const Vector3& position, const Vector3& extents, const Vector3& axis1,
                              const Vector3& center, float radius, float bottom, float top)
{
    depth = 0.0f;
    Vector3 points[2];
    float capsuleRadius = 0.0f;
    const int32_t n = SliceCapsule(points, capsuleRadius, position, extents, axis1, bottom, top);
    if (n == 0)
        return false;
    const Vector3 flat(center.x, 0.0f, center.z);
    const float distance = n == 1 ? DistanceToSegment2(flat, points[0], points[0])
                                  : DistanceToSegment2(flat, points[0], points[1]);
    const float gap = distance - capsuleRadius - radius;
    if (gap > 0.0f)
        return false;
    depth = -gap;
    return true;
}

void ComputeBoxCorners(Vector3* corners, const Vector3& position, const Vector3& extents, const Vector3& axis0,
                       const Vector3& axis1, const Vector3& axis2)
{
    for (int c = 0; c < kBoxCornerCount; ++c)
        corners[c] = position + axis0 * ((c & 1) ? extents.x : -extents.x) +
                     axis1 * ((c & 2) ? extents.y : -extents.y) + axis2 * ((c & 4) ? extents.z : -extents.z);
}
