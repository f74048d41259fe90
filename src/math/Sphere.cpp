/*
 * Tests spheres against axis-aligned and transformed boxes, and fits spheres around four points.
 * The transformed test moves the sphere into box space when the matrix has at most a uniform
 * scale, and otherwise measures along the box's face normals in world space.
 * BoundingSphereOfFourPoints tries two cheap spheres before falling back on
 * TetrahedronCircumsphere, whose own fallback for flat input still encloses the points.
 */
#include "math/Sphere.h"

#include "math/MathTolerances.h"

#include <algorithm>
#include <cmath>

bool IntersectSphereAABB(const AABB& box, const Sphere& sphere)
{
    return SqrDistancePointAABB(sphere.m_Center, box) < sphere.m_Radius * sphere.m_Radius;
}

bool IntersectSphereTransformedAABB(const AABB& box, const Matrix4x4& m, const Sphere& sphere, int scaleClass)
{
    if (scaleClass == kMatrixNoScale || scaleClass == kMatrixUniformScale)
    {
        const float s = scaleClass == kMatrixNoScale ? 1.0f : 1.0f / m.GetAxis(0).Magnitude();
        const Vector3 offset = sphere.m_Center - m.GetPosition();
        // Each axis is a unit vector times the scale, so undoing rotation and scale takes a dot
        // product divided by the scale squared. With scale 2, axis (2, 0, 0) and offset (4, 0, 0),
        // s is 0.5 and local x is 0.25 * 8 = 2; a radius of 3 becomes 1.5.
        const Vector3 local(s * s * Dot(m.GetAxis(0), offset), s * s * Dot(m.GetAxis(1), offset),
                            s * s * Dot(m.GetAxis(2), offset));
        const float radius = s * sphere.m_Radius;
        return SqrDistancePointAABB(local, box) < radius * radius;
    }

    const Vector3 d = sphere.m_Center - m.MultiplyPoint3(box.m_Center);
    if (d.Magnitude() < sphere.m_Radius)
        return true;

    Vector3 columns[3], normals[3];
    for (int e = 0; e < 3; ++e)
    {
        columns[e] = m.GetAxis(e);
        normals[e] = Normalize(columns[e]);
    }
    const float skew = std::max({std::fabs(Dot(normals[0], normals[1])), std::fabs(Dot(normals[0], normals[2])),
                                 std::fabs(Dot(normals[1], normals[2]))});
    const bool skewed = skew > kSkewCosine;
    if (skewed)
    {
        // Face normals of the sheared box: the rows of the inverse axis matrix.
        Matrix4x4 axes, inverse;
        axes.SetAxes(normals[0], normals[1], normals[2]);
        axes.InvertAffine(inverse);
        inverse.Transpose();
        // Row e of the inverse is perpendicular to the two other axes, as a face normal must be;
        // after the transpose GetAxis reads those rows.
        for (int e = 0; e < 3; ++e)
        {
            const Vector3 row = inverse.GetAxis(e);
            const float length = row.Magnitude();
            normals[e] = length < kVectorEpsilon ? InvalidBoundsValue : row / length;
        }
    }

    float sumOfSquares = 0.0f, largest = 0.0f;
    for (int e = 0; e < 3; ++e)
    {
        // The other two columns are perpendicular to normals[e], or within kSkewCosine of it, so
        // column e alone gives the half width. Column (0, 3, 0) with extent 2 gives 6; a centre 8
        // away along that normal has an excess of 2.
        const float half = std::fabs(box.m_Extent[e] * Dot(columns[e], normals[e]));
        const float excess = std::max(std::fabs(Dot(d, normals[e])) - half, 0.0f);
        sumOfSquares += excess * excess;
        largest = std::max(largest, excess);
    }
    const float radius = sphere.m_Radius;
    // With perpendicular normals the excesses are the components of the vector to the nearest box
    // point, so their squares add up to the squared distance. With skewed normals they do not add
    // up, and the largest one is only a lower bound on the distance: a sphere passing just outside
    // an edge or corner can still be accepted.
    return skewed ? largest < radius : sumOfSquares < radius * radius;
}

// The determinant of a 4x4 matrix of rows, by the 2x2 minors of its top and bottom halves.
static double Determinant4(const double m[4][4])
{
    const double s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
    const double s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
    const double s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
    const double s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
    const double s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
    const double s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
    const double c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
    const double c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
    const double c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
    const double c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
    const double c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
    const double c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
    // Each top minor meets the bottom minor of the two remaining columns: s0 (columns 0 and 1)
    // pairs with c5 (columns 2 and 3).
    return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

bool TetrahedronCircumsphere(const Vector3 points[4], Vector3& outCenter, float& outRadius)
{
    // In double: the squared lengths of points far from the origin dwarf the differences the determinants
    // measure, and single precision cancels them away for small tetrahedra (radius off by a factor of 100).
    double a[4][4], dx[4][4], dy[4][4], dz[4][4], c[4][4];
    for (int r = 0; r < 4; ++r)
    {
        const double x = points[r].x, y = points[r].y, z = points[r].z;
        const double lengthSquared = x * x + y * y + z * z;
        const double rowA[4] = {x, y, z, 1.0};
        const double rowX[4] = {lengthSquared, y, z, 1.0};
        const double rowY[4] = {lengthSquared, x, z, 1.0};
        const double rowZ[4] = {lengthSquared, x, y, 1.0};
        const double rowC[4] = {lengthSquared, x, y, z};
        for (int col = 0; col < 4; ++col)
        {
            a[r][col] = rowA[col];
            dx[r][col] = rowX[col];
            dy[r][col] = rowY[col];
            dz[r][col] = rowZ[col];
            c[r][col] = rowC[col];
        }
    }
    const double d = Determinant4(a);
    if (d != 0.0)
    {
        const double scale = 0.5 / d;
        // For (0, 0, 0), (2, 0, 0), (0, 2, 0) and (0, 0, 2), d is -8 and the dx determinant -16,
        // so cx is -16 * 0.5 / -8 = 1; the centre is (1, 1, 1) and the squared radius 3.
        const double cx = Determinant4(dx) * scale, cy = -Determinant4(dy) * scale, cz = Determinant4(dz) * scale;
        const double radiusSquared = cx * cx + cy * cy + cz * cz - Determinant4(c) / d;
        const Vector3 center{float(cx), float(cy), float(cz)};
        // Nearly coplanar points give a tiny d and a centre that may overflow float; such results
        // take the coplanar path too.
        if (std::isfinite(center.x) && std::isfinite(center.y) && std::isfinite(center.z) &&
            std::isfinite(float(radiusSquared)))
        {
            outCenter = center;
            outRadius = float(std::sqrt(std::max(radiusSquared, 0.0)));
            return true;
        }
    }
    // Coplanar points: no circumsphere; a sphere that still bounds them.
    const Vector3 centroid = (points[0] + points[1] + points[2] + points[3]) * 0.25f;
    float farthest = 0.0f;
    for (int i = 0; i < 4; ++i)
        farthest = std::max(farthest, (points[i] - centroid).SqrMagnitude());
    outCenter = centroid;
    outRadius = std::sqrt(farthest);
    return false;
}

void BoundingSphereOfFourPoints(const Vector3 points[4], Vector3& outCenter, float& outRadius)
{
    for (int pair = 0; pair < 2; ++pair)
    {
        const Vector3& a = points[pair * 2];
        const Vector3& b = points[pair * 2 + 1];
        const Vector3& p = points[(1 - pair) * 2];
        const Vector3& q = points[(1 - pair) * 2 + 1];
        const Vector3 center = (a + b) * 0.5f;
        const float radiusSquared = (b - a).SqrMagnitude() * 0.25f;
        // No smaller sphere than this one can hold a and b, so once it also holds p and q there is
        // nothing better to look for.
        if ((p - center).SqrMagnitude() <= radiusSquared && (q - center).SqrMagnitude() <= radiusSquared)
        {
            outCenter = center;
            outRadius = std::sqrt(radiusSquared);
            return;
        }
    }
    // The return value can be dropped because both outcomes give a sphere around all four points.
    TetrahedronCircumsphere(points, outCenter, outRadius);
}
