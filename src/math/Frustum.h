#pragma once

#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "math/Plane.h"
#include "math/Vector2.h"
#include "math/Vector3.h"

// Frustum corners: near plane first, then far, each (-x, -y), (+x, -y), (+x, +y),
// (-x, +y) in clip space.
void FrustumCornersFromInverseMatrix(const Matrix4x4& inverseViewProjection, Vector3 out[8]);
// The corners of the slice between the depth fractions a and b. out may be corners.
void LerpFrustumCorners(const Vector3 corners[8], float a, float b, Vector3 out[8]);
// Apex (m's translation) and the four base corners at depth, half size depth / ratio.
void PyramidCorners(float depth, float ratio, const Matrix4x4& m, Vector3 out[5]);

// The clip-space extent of a convex shape given by its points: the part on the
// inner side of the plane is projected by the view-projection (divided by w)
// and its minimum and maximum x and y are returned. The shape is cut where any
// segment between two of its points crosses the plane, so the result holds for
// any order of the points. False, with min = +inf and max = -inf, when nothing
// of the shape lies on the inner side.
bool ProjectPointsToRect(const Vector3* points, int count, const Plane& clipPlane,
                         const Matrix4x4& viewProjection, Vector2& outMin, Vector2& outMax);

// Six quadrilateral faces of four vertices, each clipped by six box planes with at
// most one vertex gained per plane, and every survivor with its extrusion point.
constexpr int kFrustumClipFaceCapacity = 4 + 6;
constexpr int kFrustumClipPointCapacity = 6 * kFrustumClipFaceCapacity * 2;

struct FrustumBoxClip
{
    Vector3 m_Points[kFrustumClipPointCapacity];
    int m_PointCount;
    int m_VertexCount;
};

// The frustum clipped to box, each surviving vertex followed by the point where the
// line from it against direction leaves the box.
void ClipFrustumToBoxPoints(const Vector3 frustumCorners[8], const Vector3& direction, const BoxMinMax& box,
                            FrustumBoxClip& out);

// Appends the points of ClipFrustumToBoxPoints to an array with Reserve and PushBack
// (a DynamicArray of Vector3), reserving twice the surviving vertex count first.
template <class PointArray>
void ClipFrustumToBox(const Vector3 frustumCorners[8], const Vector3& direction, const BoxMinMax& box,
                      PointArray& points)
{
    FrustumBoxClip clip;
    ClipFrustumToBoxPoints(frustumCorners, direction, box, clip);
    if (clip.m_VertexCount == 0)
        return;
    points.Reserve(clip.m_VertexCount * 2);
    for (int i = 0; i < clip.m_PointCount; ++i)
        points.PushBack(clip.m_Points[i]);
}

// Clips each polygon (counts[i] vertices, stored one after the other in vertices)
// by plane, projects the survivors by m with division by w and grows bounds (set by
// the caller), then clamps x and y of bounds to -1..1.
void ProjectedPolygonsBounds(const Vector3* vertices, const int* counts, int polygonCount, const Plane& plane,
                             const Matrix4x4& m, BoxMinMax& bounds);

// Left, right, bottom, top, near, far; a point is inside when n . p + d >= 0.
struct FrustumPlanes
{
    Plane planes[6];
};
// The six planes of a (view-)projection matrix, normalised.
void ExtractFrustumPlanes(const Matrix4x4& m, FrustumPlanes& out);
