#pragma once

#include "math/AABB.h"
#include "math/Plane.h"
#include "math/Vector2.h"
#include "math/Vector3.h"

// origin + direction * t for t >= 0; the direction need not be unit length.
struct Ray
{
    Vector3 m_Origin;
    Vector3 m_Direction;

    constexpr Ray() = default;
    constexpr Ray(const Vector3& origin, const Vector3& direction) : m_Origin(origin), m_Direction(direction) {}

    Vector3 GetPoint(float t) const { return m_Origin + m_Direction * t; }
};

// Slab test. tNear is negative when the origin is inside the box. A direction
// component of zero is parallel to its slabs: the ray misses unless the origin
// lies between them (faces inclusive).
bool IntersectRayAABB(const Ray& ray, const AABB& box, float& tNear, float& tFar);
bool IntersectRayAABB(const Ray& ray, const AABB& box, float& tNear);
// Both faces; fails for a ray parallel to the triangle's plane.
bool IntersectRayTriangle(const Ray& ray, const Vector3& a, const Vector3& b, const Vector3& c, float& t);
bool IntersectRayTriangle(const Ray& ray, const Vector3& a, const Vector3& b, const Vector3& c);
// t is written whenever the ray is not parallel; the result is t > 0.
bool IntersectRayPlane(const Ray& ray, const Plane& plane, float& t);
bool IntersectSegmentPlane(const Vector3& a, const Vector3& b, const Plane& plane, Vector3& point);
// Where the line origin + direction * t (t >= 0) leaves the box.
bool ClipSegmentToBox(const Vector3& origin, const Vector3& direction, const BoxMinMax& box, Vector3& point);

// Largest polygon ClipPolygonByPlane takes (its per-vertex flags live on the stack).
constexpr int kMaxClipVertices = 255;

// One Sutherland-Hodgman pass keeping the side where normal . p + distance >= 0.
// The kept polygon goes to out (outCapacity vertices; a polygon needs at most
// 2 * count): outCount receives its size and the result is outCount != 0. Every
// crossing point is also appended to cutPoints at cutCount, which the caller owns,
// while cutCapacity allows. More than kMaxClipVertices vertices, or an output that
// would not fit, gives outCount 0 and false.
bool ClipPolygonByPlane(const Vector3* vertices, int count, const Plane& plane, Vector3* out, int outCapacity,
                        int& outCount, Vector3* cutPoints, int cutCapacity, int& cutCount);

float TriangleArea(const Vector3& a, const Vector3& b, const Vector3& c);
float DistancePointSegment2D(const Vector2& p, const Vector2& a, const Vector2& b);
