#pragma once

#include "math/Vector3.h"

// Barycentric coordinates (of a, b, c) of p in the triangle a, b, c, computed in
// the coordinate plane in which the triangle's normal has its largest component,
// so that p need not lie in the triangle's plane.
Vector3 TriangleBarycentricCoordinates(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p);

// The same for a triangle given as its three corners.
inline Vector3 TriangleBarycentric(const Vector3& point, const Vector3 (&triangle)[3])
{
    return TriangleBarycentricCoordinates(triangle[0], triangle[1], triangle[2], point);
}
