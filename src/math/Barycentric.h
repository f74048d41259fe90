#pragma once

#include "math/Vector3.h"

// Barycentric coordinates (of a, b, c) of p in the triangle a, b, c, computed in
// the coordinate plane in which the triangle's normal has its largest component,
// so that p need not lie in the triangle's plane.
Vector3 TriangleBarycentricCoordinates(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p);
