/*
 * Builds frustum corners and planes from matrices, and clips convex shapes to find the bounds or
 * points that remain. The corner functions share one order, near four then far four, on which the
 * slice interpolation and the face table of the box clipping depend. Projections go through
 * homogeneous coordinates and guard the division by w. Polygon clipping is left to
 * ClipPolygonByPlane, called once for each plane, with the output of one call feeding the next
 * where several planes apply.
 */
#include "math/Frustum.h"

#include "math/MathTolerances.h"
#include "math/Ray.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

Vector3 ProjectPoint(const Matrix4x4& m, const Vector3& p)
{
    const Vector4 clip = m.Multiply(Vector4(p, 1.0f));
    // Written as a negated comparison so that a NaN w also takes this exit; a w near zero of
    // either sign gives the origin instead of a huge point.
    if (!(std::fabs(clip.w) > kFrustumWEpsilon))
        return Vector3::Zero;
    return clip.XYZ() * (1.0f / clip.w);
}

} // namespace

void FrustumCornersFromInverseMatrix(const Matrix4x4& inverseViewProjection, Vector3 out[8])
{
    static const float kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    // The index is plane * 4 + i, so out[5] is the far corner at (+x, -y), straight behind out[1].
    for (int plane = 0; plane < 2; ++plane)
        for (int i = 0; i < 4; ++i)
            out[plane * 4 + i] =
                ProjectPoint(inverseViewProjection, Vector3(kCorners[i][0], kCorners[i][1], plane == 0 ? -1.0f : 1.0f));
}

void LerpFrustumCorners(const Vector3 corners[8], float a, float b, Vector3 out[8])
{
    // Both ends are built aside because each reads the near and far corner of an edge; writing
    // straight to out would spoil the second read when out is corners.
    Vector3 slice[8];
    for (int i = 0; i < 4; ++i)
    {
        slice[i] = Lerp(corners[i], corners[4 + i], a);
        slice[4 + i] = Lerp(corners[i], corners[4 + i], b);
    }
    std::copy(slice, slice + 8, out);
}

void PyramidCorners(float depth, float ratio, const Matrix4x4& m, Vector3 out[5])
{
    // Half the side of the square base: depth 10 with ratio 2 gives 5. The ratio must not be zero.
    const float h = depth / ratio;
    out[0] = m.GetPosition();
    out[1] = m.MultiplyPoint3(Vector3(-h, -h, depth));
    out[2] = m.MultiplyPoint3(Vector3(h, -h, depth));
    out[3] = m.MultiplyPoint3(Vector3(h, h, depth));
    out[4] = m.MultiplyPoint3(Vector3(-h, h, depth));
}

bool ProjectPointsToRect(const Vector3* points, int count, const Plane& clipPlane,
                         const Matrix4x4& viewProjection, Vector2& outMin, Vector2& outMax)
{
    // Starting from reversed infinities lets the first accepted point set both minimum and
    // maximum.
    const float inf = std::numeric_limits<float>::infinity();
    outMin = Vector2(inf, inf);
    outMax = Vector2(-inf, -inf);
    bool any = false;
    auto include = [&](const Vector3& p)
    {
        const Vector4 clip = viewProjection.Multiply(Vector4(p, 1.0f));
        // Unlike ProjectPoint this wants a positive w, so points behind the eye are dropped
        // instead of being mirrored by the division.
        if (!(clip.w > kFrustumWEpsilon))
            return;
        const float x = clip.x / clip.w, y = clip.y / clip.w;
        outMin = Vector2(std::min(outMin.x, x), std::min(outMin.y, y));
        outMax = Vector2(std::max(outMax.x, x), std::max(outMax.y, y));
        any = true;
    };
    for (int i = 0; i < count; ++i)
    {
        const float di = clipPlane.GetDistanceToPoint(points[i]);
        if (di >= 0.0f)
            include(points[i]);
        // Starting at i + 1 visits each pair once. With distances 2 and -6 the crossing lies at 2
        // / (2 + 6) = 0.25 of the way from point i; as the signs differ, the divisor cannot be
        // zero.
        for (int j = i + 1; j < count; ++j)
        {
            const float dj = clipPlane.GetDistanceToPoint(points[j]);
            // Where the segment crosses the plane: a point of the cut surface.
            if ((di < 0.0f) != (dj < 0.0f))
                include(points[i] + (points[j] - points[i]) * (di / (di - dj)));
        }
    }
    return any;
}

void ClipFrustumToBoxPoints(const Vector3 frustumCorners[8], const Vector3& direction, const BoxMinMax& box,
                            FrustumBoxClip& out)
{
    // Indices into the corner order of FrustumCornersFromInverseMatrix. Each corner belongs to
    // three faces, so survivors repeat: a frustum wholly within the box yields 24 vertices, not 8.
    static const int kFaces[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1},
                                     {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 5, 6, 2}};
    // The box faces, normals inward.
    const Plane boxPlanes[6] = {
        Plane(Vector3(1, 0, 0), -box.m_Min.x), Plane(Vector3(-1, 0, 0), box.m_Max.x),
        Plane(Vector3(0, 1, 0), -box.m_Min.y), Plane(Vector3(0, -1, 0), box.m_Max.y),
        Plane(Vector3(0, 0, 1), -box.m_Min.z), Plane(Vector3(0, 0, -1), box.m_Max.z),
    };

    Vector3 survivors[6 * kFrustumClipFaceCapacity];
    int survivorCount = 0;
    Vector3 cutScratch[2];
    for (const auto& face : kFaces)
    {
        // Two buffers take turns as source and target of the clipping, and current marks the one
        // holding the latest polygon.
        Vector3 buffers[2][kFrustumClipFaceCapacity];
        int count = 4;
        for (int i = 0; i < 4; ++i)
            buffers[0][i] = frustumCorners[face[i]];
        int current = 0;
        for (const Plane& plane : boxPlanes)
        {
            int cutCount = 0;
            int clipped = 0;
            ClipPolygonByPlane(buffers[current], count, plane, buffers[1 - current], kFrustumClipFaceCapacity,
                               clipped, cutScratch, 0, cutCount);
            current = 1 - current;
            count = clipped;
            if (count == 0)
                break;
        }
        for (int i = 0; i < count; ++i)
            survivors[survivorCount++] = buffers[current][i];
    }

    out.m_VertexCount = survivorCount;
    out.m_PointCount = 0;
    for (int i = 0; i < survivorCount; ++i)
    {
        out.m_Points[out.m_PointCount++] = survivors[i];
        Vector3 exit;
        // A survivor without an exit point is stored alone, so m_PointCount may be less than twice
        // m_VertexCount. At most 60 survivors with one exit each fill the 120 places of m_Points.
        if (ClipSegmentToBox(survivors[i], -direction, box, exit))
            out.m_Points[out.m_PointCount++] = exit;
    }
}

void ProjectedPolygonsBounds(const Vector3* vertices, const int* counts, int polygonCount, const Plane& plane,
                             const Matrix4x4& m, BoxMinMax& bounds)
{
    Vector3 clipped[2 * kMaxClipVertices];
    for (int polygon = 0; polygon < polygonCount; ++polygon)
    {
        const int count = counts[polygon];
        int clippedCount = 0, cutCount = 0;
        ClipPolygonByPlane(vertices, count, plane, clipped, 2 * kMaxClipVertices, clippedCount, nullptr, 0,
                           cutCount);
        for (int i = 0; i < clippedCount; ++i)
            BoxMinMax::Include(bounds, ProjectPoint(m, clipped[i]));
        // Moves on to the next polygon by its original count, not the clipped one; a count of zero
        // or less has no vertices to skip.
        if (count > 0)
            vertices += count;
    }
    // The clamp covers whatever the caller already had in bounds, and z is left as it is. Bounds
    // that are still empty stay empty, since +inf and -inf pass through unchanged.
    bounds.m_Min.x = std::max(bounds.m_Min.x, -1.0f);
    bounds.m_Min.y = std::max(bounds.m_Min.y, -1.0f);
    bounds.m_Max.x = std::min(bounds.m_Max.x, 1.0f);
    bounds.m_Max.y = std::min(bounds.m_Max.y, 1.0f);
}

void ExtractFrustumPlanes(const Matrix4x4& m, FrustumPlanes& out)
{
    const Vector4 r0 = m.GetRow(0), r1 = m.GetRow(1), r2 = m.GetRow(2), r3 = m.GetRow(3);
    // A point is inside when -w <= x <= w, which splits into w + x >= 0 and w - x >= 0; these are
    // the sums and differences of row 3 with the row of each axis.
    const Vector4 planes[6] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
    for (int i = 0; i < 6; ++i)
    {
        const Vector3 n(planes[i].x, planes[i].y, planes[i].z);
        const float length = n.Magnitude();
        // Normal and offset get the same factor, which turns the plane value into a true distance.
        // A zero normal, as from a far plane at infinity, becomes an all-zero plane that counts
        // every finite point as inside.
        const float inverse = length > 0.0f ? 1.0f / length : 0.0f;
        out.planes[i] = Plane(n * inverse, planes[i].w * inverse);
    }
}
