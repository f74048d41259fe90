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
        const float half = std::fabs(box.m_Extent[e] * Dot(columns[e], normals[e]));
        const float excess = std::max(std::fabs(Dot(d, normals[e])) - half, 0.0f);
        sumOfSquares += excess * excess;
        largest = std::max(largest, excess);
    }
    const float radius = sphere.m_Radius;
    return skewed ? largest < radius : sumOfSquares < radius * radius;
}

bool TetrahedronCircumsphere(const Vector3 points[4], Vector3& outCenter, float& outRadius)
{
    Matrix4x4 a, dx, dy, dz, c;
    for (int r = 0; r < 4; ++r)
    {
        const Vector3& p = points[r];
        const float lengthSquared = p.SqrMagnitude();
        const float rowA[4] = {p.x, p.y, p.z, 1.0f};
        const float rowX[4] = {lengthSquared, p.y, p.z, 1.0f};
        const float rowY[4] = {lengthSquared, p.x, p.z, 1.0f};
        const float rowZ[4] = {lengthSquared, p.x, p.y, 1.0f};
        const float rowC[4] = {lengthSquared, p.x, p.y, p.z};
        for (int col = 0; col < 4; ++col)
        {
            a.Get(r, col) = rowA[col];
            dx.Get(r, col) = rowX[col];
            dy.Get(r, col) = rowY[col];
            dz.Get(r, col) = rowZ[col];
            c.Get(r, col) = rowC[col];
        }
    }
    const float d = a.Determinant();
    if (d != 0.0f)
    {
        const Vector3 center = Vector3(dx.Determinant(), -dy.Determinant(), dz.Determinant()) * (0.5f / d);
        const float radiusSquared = center.SqrMagnitude() - c.Determinant() / d;
        if (std::isfinite(center.x) && std::isfinite(center.y) && std::isfinite(center.z) &&
            std::isfinite(radiusSquared))
        {
            outCenter = center;
            outRadius = std::sqrt(std::max(radiusSquared, 0.0f));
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
        if ((p - center).SqrMagnitude() <= radiusSquared && (q - center).SqrMagnitude() <= radiusSquared)
        {
            outCenter = center;
            outRadius = std::sqrt(radiusSquared);
            return;
        }
    }
    TetrahedronCircumsphere(points, outCenter, outRadius);
}
