#pragma once

#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"

struct Sphere
{
    Vector3 m_Center;
    float m_Radius;

    constexpr Sphere() : m_Radius(0) {}
    constexpr Sphere(const Vector3& center, float radius) : m_Center(center), m_Radius(radius) {}
};

// Strict: a sphere that only touches the box does not intersect it.
bool IntersectSphereAABB(const AABB& box, const Sphere& sphere);
// box in the local space of m; scaleClass as returned by ClassifyMatrixScale(m, ...).
bool IntersectSphereTransformedAABB(const AABB& box, const Matrix4x4& m, const Sphere& sphere, int scaleClass);
// The sphere through four points. For coplanar points no such sphere exists: the
// result is false and the sphere about their centroid that holds all four.
bool TetrahedronCircumsphere(const Vector3 points[4], Vector3& outCenter, float& outRadius);
// Points as two pairs (0, 1) and (2, 3): a pair's diametral sphere when it holds
// the other pair, else the circumsphere.
void BoundingSphereOfFourPoints(const Vector3 points[4], Vector3& outCenter, float& outRadius);
