/*
 * Answers geometric queries on rays, segments, boxes, planes and polygons, with all results passed
 * back through arguments and no shared state. Ray parameters are multiples of the given direction,
 * so they are distances only when it has unit length. Most tests solve for a parameter and reject
 * it when out of range; polygon clipping gets its crossings from the segment-plane test.
 * Near-parallel cases are tested before the divisions they would spoil.
 */
#include "math/Ray.h"

#include "math/MathTolerances.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

bool IntersectRayAABB(const Ray& ray, const AABB& box, float& tNear, float& tFar)
{
    // The interval starts unbounded and each slab narrows it; if every direction component is near
    // zero and the origin is inside, these limits are returned as they are.
    float nearest = -kRayInfinity;
    float farthest = kRayInfinity;
    for (int i = 0; i < 3; ++i)
    {
        const float low = box.m_Center[i] - box.m_Extent[i];
        const float high = box.m_Center[i] + box.m_Extent[i];
        const float origin = ray.m_Origin[i];
        // Zero (or denormal) components: 1/d is infinite and 0 * inf would be NaN
        // for an origin on the slab plane, so the slab is decided directly.
        if (std::fabs(ray.m_Direction[i]) < FLT_MIN)
        {
            if (origin < low || origin > high)
                return false;
            continue;
        }
        const float inverse = 1.0f / ray.m_Direction[i];
        float t1 = (low - origin) * inverse;
        float t2 = (high - origin) * inverse;
        // A negative direction meets the high face first: origin 10, direction -1 and slab 4..6
        // give 6 and 4, swapped to 4 and 6.
        if (t1 > t2)
            std::swap(t1, t2);
        nearest = std::max(nearest, t1);
        farthest = std::min(farthest, t2);
        // An empty interval means the slabs are never all occupied at once; a negative exit puts
        // the box behind the origin.
        if (nearest > farthest || farthest < 0.0f)
            return false;
    }
    tNear = nearest;
    tFar = farthest;
    return true;
}

bool IntersectRayAABB(const Ray& ray, const AABB& box, float& tNear)
{
    float tFar;
    return IntersectRayAABB(ray, box, tNear, tFar);
}

bool IntersectRayTriangle(const Ray& ray, const Vector3& a, const Vector3& b, const Vector3& c, float& t)
{
    // Möller-Trumbore: u and v are the hit point's weights for b and c, found without computing
    // the plane first. A triangle with no area has det 0 and fails here too.
    const Vector3 e1 = b - a;
    const Vector3 e2 = c - a;
    const Vector3 p = Cross(ray.m_Direction, e2);
    const float det = Dot(e1, p);
    if (std::fabs(det) < kSmallEpsilon)
        return false;
    const Vector3 s = ray.m_Origin - a;
    const float u = Dot(s, p) / det;
    if (u < 0.0f || u > 1.0f)
        return false;
    const Vector3 q = Cross(s, e1);
    const float v = Dot(ray.m_Direction, q) / det;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    const float hit = Dot(e2, q) / det;
    if (hit < 0.0f)
        return false;
    // Written only on a hit, so a caller's t survives a miss.
    t = hit;
    return true;
}

bool IntersectRayTriangle(const Ray& ray, const Vector3& a, const Vector3& b, const Vector3& c)
{
    float t;
    return IntersectRayTriangle(ray, a, b, c, t);
}

bool IntersectRayPlane(const Ray& ray, const Plane& plane, float& t)
{
    const float den = Dot(plane.m_Normal, ray.m_Direction);
    if (std::fabs(den) <= kSmallEpsilon)
        return false;
    // Solves normal . (origin + direction * t) + distance = 0. With normal (0, 1, 0), distance -2,
    // origin zero and direction (0, 4, 0), t is 2 / 4 = 0.5.
    t = (-Dot(plane.m_Normal, ray.m_Origin) - plane.m_Distance) / den;
    return t > 0.0f;
}

bool IntersectSegmentPlane(const Vector3& a, const Vector3& b, const Plane& plane, Vector3& point)
{
    const Vector3 d = b - a;
    const float den = Dot(plane.m_Normal, d);
    if (std::fabs(den) <= kSmallEpsilon)
        return false;
    // den is b's plane distance minus a's: distances 1 and -3 give t = -1 / -4 = 0.25. Both end
    // points count as hits.
    const float t = (-Dot(plane.m_Normal, a) - plane.m_Distance) / den;
    if (t < 0.0f || t > 1.0f)
        return false;
    point = a + d * t;
    return true;
}

bool ClipSegmentToBox(const Vector3& origin, const Vector3& direction, const BoxMinMax& box, Vector3& point)
{
    float tMin = 0.0f;
    float tMax = kRayClipMax;
    for (int axis = 0; axis < 3; ++axis)
    {
        for (int side = 0; side < 2; ++side)
        {
            // q: inward distance from the origin to the face; p: the direction
            // component pointing out through it.
            const float q = side == 0 ? origin[axis] - box.m_Min[axis] : box.m_Max[axis] - origin[axis];
            const float p = side == 0 ? -direction[axis] : direction[axis];
            if (p < -kClipEpsilon)
            {
                // Heading inward through this face, so t is an entry. For x in 0..10, origin -5
                // and direction 1, the low face gives -5 / -1 = 5 and the high face exits at 15.
                const float t = q / p;
                if (t > tMax)
                    return false;
                tMin = std::max(tMin, t);
            }
            else if (p > kClipEpsilon)
            {
                const float t = q / p;
                if (t < tMin)
                    return false;
                tMax = std::min(tMax, t);
            }
            else if (q < 0.0f)
            {
                // Parallel to the face and outside it, so no t can bring the line in.
                return false;
            }
        }
    }
    // tMin serves only to reject misses; the point returned is the exit, not the entry.
    point = origin + direction * tMax;
    return true;
}

bool ClipPolygonByPlane(const Vector3* vertices, int count, const Plane& plane, Vector3* out, int outCapacity,
                        int& outCount, Vector3* cutPoints, int cutCapacity, int& cutCount)
{
    outCount = 0;
    if (count < 3 || count > kMaxClipVertices)
        return false;

    // Each vertex is classified once, so the two edges sharing it agree on its side. The count
    // check above keeps the index within this array.
    uint8_t behind[kMaxClipVertices];
    for (int i = 0; i < count; ++i)
        behind[i] = plane.GetDistanceToPoint(vertices[i]) < 0.0f ? 1 : 0;

    int emitted = 0;
    auto emit = [&](const Vector3& v) {
        if (emitted >= outCapacity)
            return false;
        out[emitted++] = v;
        return true;
    };
    auto cut = [&](const Vector3& a, const Vector3& b) {
        Vector3 crossing;
        // No crossing found is not a failure: the edge adds no vertex and clipping goes on. False
        // from this lambda means only that out is full.
        if (!IntersectSegmentPlane(a, b, plane, crossing))
            return true;
        // Recorded before the emit, so cut points stay appended even if the polygon then overflows
        // out.
        if (cutPoints != nullptr && cutCount >= 0 && cutCount < cutCapacity)
            cutPoints[cutCount++] = crossing;
        return emit(crossing);
    };

    // Each edge emits its end vertex, never its start, so none appears twice. A square with one
    // corner behind yields 2 + 1 + 2 = 5 vertices. out must not overlap vertices, which later
    // edges still read.
    for (int i = 0; i < count; ++i)
    {
        const int next = i + 1 == count ? 0 : i + 1;
        const Vector3& current = vertices[i];
        const Vector3& following = vertices[next];
        bool fits = true;
        if (!behind[i] && !behind[next])
            fits = emit(following);
        else if (!behind[i] && behind[next])
            fits = cut(current, following);
        else if (behind[i] && !behind[next])
            fits = cut(current, following) && emit(following);
        if (!fits)
        {
            outCount = 0;
            return false;
        }
    }
    outCount = emitted;
    return emitted != 0;
}

float TriangleArea(const Vector3& a, const Vector3& b, const Vector3& c)
{
    // The cross product's length is the parallelogram's area, so winding does not matter.
    return 0.5f * Cross(c - a, b - a).Magnitude();
}

float DistancePointSegment2D(const Vector2& p, const Vector2& a, const Vector2& b)
{
    Vector2 direction = b - a;
    const float length = direction.Magnitude();
    if (length > kSegmentEpsilon)
        direction = direction / length;
    // Clamping picks the nearer end when p projects past the segment: p (5, 4) against (0, 0)..(2,
    // 0) gives along 2 and distance 5. Coincident ends give length 0, hence the distance to a.
    const float along = std::clamp(Dot(p - a, direction), 0.0f, length);
    return (p - (a + direction * along)).Magnitude();
}
