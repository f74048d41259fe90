/*
 * Finds the weights by dividing the signed areas of the triangles p makes with two edges by the
 * area of the whole triangle, all flattened onto one coordinate plane. The third weight is what
 * remains to a sum of 1.
 */
#include "math/Barycentric.h"

#include <cmath>

namespace
{
// Twice the signed area of the 2D triangle (x1, y1), (x2, y2), (x3, y3).
inline float SignedArea2D(float x1, float y1, float x2, float y2, float x3, float y3)
{
    return (x1 - x2) * (y2 - y3) - (x2 - x3) * (y1 - y2);
}
} // namespace

Vector3 TriangleBarycentricCoordinates(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p)
{
    // The triangle needs a nonzero area, because the largest component of n becomes the divisor.
    const Vector3 n = Cross(b - a, c - a);
    const float ax = std::fabs(n.x);
    const float ay = std::fabs(n.y);
    const float az = std::fabs(n.z);

    float nu, nv, inverse;
    if (ax >= ay && ax >= az)
    {
        nu = SignedArea2D(p.y, p.z, b.y, b.z, c.y, c.z);
        nv = SignedArea2D(p.y, p.z, c.y, c.z, a.y, a.z);
        inverse = 1.0f / n.x;
    }
    else if (ay >= az)
    {
        nu = SignedArea2D(p.x, p.z, b.x, b.z, c.x, c.z);
        nv = SignedArea2D(p.x, p.z, c.x, c.z, a.x, a.z);
        // Measured in x and z, the area of a, b, c is minus n.y, hence the sign.
        inverse = 1.0f / -n.y;
    }
    else
    {
        nu = SignedArea2D(p.x, p.y, b.x, b.y, c.x, c.y);
        nv = SignedArea2D(p.x, p.y, c.x, c.y, a.x, a.y);
        inverse = 1.0f / n.z;
    }
    const float u = nu * inverse;
    const float v = nv * inverse;
    return Vector3(u, v, 1.0f - u - v);
}
