/*
 * Cuts obstacle shapes out of one loaded tile and returns a new tile blob. Each shape becomes
 * sample points, whose x/z outline is grown by the agent radius and closed with caps into a convex
 * set of planes. The volumes are matched against the tile's detail surface to give hulls, which
 * gather in one list and are carved from the polygon mesh together. Geometry stays relative to the
 * tile centre until the blob is written. Temporary buffers are released before the job returns.
 */
#include "navigation/CarvedTileRebuild.h"

#include "navigation/CarveDetail.h"
#include "navigation/CarvedTileOutput.h"
#include "navigation/NavigationCarving.h"
#include "navigation/ObstacleGeometry.h"
#include "navigation/TilePolyMesh.h"

#include <cmath>

namespace carved_rebuild
{

// Repeated points give a zero-length edge; the fallback direction avoids dividing by that length.
Vector2 UnitOr(const Vector2& v, const Vector2& fallback)
{
    const float length = std::sqrt(Dot(v, v));
    return length > kCarveVectorEpsilon ? v / length : fallback;
}

// n(v) = (−v.z, v.x): outward for the winding of tile polygons.
Vector2 OutwardNormal(const Vector2& v)
{
    return Vector2(-v.y, v.x);
}

} // namespace carved_rebuild

// Moves the outline outward by distance, giving one point per corner, or two where the outline
// almost doubles back. out is emptied first, so it must not be the outline itself. A single point
// yields a single point, which the caller rejects as too small.
void OffsetPolygon2D(DynamicArray<Vector2>& out, const DynamicArray<Vector2>& outline, float distance)
{
    using carved_rebuild::OutwardNormal;
    out.ResizeUninitialized(0);
    const uint32_t n = outline.size();
    out.Reserve(n * 2);
    for (uint32_t i = 0; i < n; ++i)
    {
        const Vector2& prev = outline[i == 0 ? n - 1 : i - 1];
        const Vector2& p = outline[i];
        const Vector2& next = outline[i + 1 == n ? 0 : i + 1];
        const Vector2 a = carved_rebuild::UnitOr(p - prev, kOffsetDefaultDirection);
        const Vector2 b = carved_rebuild::UnitOr(next - p, kOffsetDefaultDirection);
        const float c = Dot(a, b);
        // c is the cosine of the turn, and near -1 a mitre would shoot far out. For the segment
        // (0,0)-(1,0) and distance 1, the end (1,0) has c = -1 and k = 1.05 and gives (2.05,1) and
        // (2.05,-1); with the other end, the segment becomes a strip of four points.
        if (c < kOffsetCornerThreshold)
        {
            const float k = std::fabs(c) * kOffsetBevelK1 + kOffsetBevelK2;
            out.PushBack(p + (OutwardNormal(a) + a * k) * distance);
            out.PushBack(p + (OutwardNormal(b) + a * k) * distance);
            continue;
        }
        // Dividing the mean normal by its squared length puts the corner where the two shifted
        // edges meet. For normals (0,1) and (1,0) the mean is (0.5,0.5), its squared length 0.5
        // and the result (1,1). At the bevel limit of -0.9 the squared length is 0.05, so a mitre
        // reaches at most about 4.5 distances.
        Vector2 m = (OutwardNormal(a) + OutwardNormal(b)) * 0.5f;
        const float length2 = Dot(m, m);
        if (length2 > kOffsetMitreEpsilon)
            m = m / length2;
        out.PushBack(p + m * distance);
    }
}

// Use the planes only when this returns true: on false the volume is empty, and a list without
// planes bounds nothing.
bool BuildShapeVolume(CarveVolume& volume, const CarveShape& shape, const Vector3& centre, float agentHeight,
                      float agentRadius, const Vector3* points, int32_t pointCount)
{
    volume.ResizeUninitialized(0);
    DynamicArray<Vector2> projected(MemoryCategory::Temporary);
    DynamicArray<Vector2> hull(MemoryCategory::Temporary);
    DynamicArray<Vector2> grown(MemoryCategory::Temporary);
    projected.Reserve(uint32_t(pointCount));
    for (int32_t i = 0; i < pointCount; ++i)
        projected.PushBack(Vector2(points[i].x, points[i].z));
    BuildConvexHull2D(hull, projected);
    SimplifyPolygon2D(hull, agentRadius * kCarveSimplifyFactor);
    OffsetPolygon2D(grown, hull, agentRadius);
    const bool built = grown.size() >= 3;
    if (built)
    {
        const uint32_t n = grown.size();
        for (uint32_t j = 0; j < n; ++j)
        {
            const Vector2& p = grown[j];
            const Vector2& q = grown[j + 1 == n ? 0 : j + 1];
            // The same normal rule as OutwardNormal, with the outline's y standing for world z, so
            // the winding of the hull decides which side is inside.
            const float dx = q.x - p.x, dz = q.y - p.y;
            const float length = std::sqrt(dz * dz + dx * dx);
            Vector3 normal;
            if (length > kCarveVectorEpsilon)
                normal = Vector3(-dz / length, 0.0f, dx / length);
            volume.PushBack(Plane(normal, -Dot(normal, Vector3(p.x, 0.0f, p.y))));
        }
        const Vector3& e = shape.extents;
        // Each axis is weighted by its own y, so turning an axis round changes nothing and the sum
        // does not point down. With equal weights, as for a cube, the sum is straight up whatever
        // the rotation.
        Vector3 axis = shape.axisX * (std::max(e.y, e.z) * shape.axisX.y) +
                       shape.axisY * (std::max(e.x, e.z) * shape.axisY.y) +
                       shape.axisZ * (std::max(e.x, e.y) * shape.axisZ.y);
        const float length = Magnitude(axis);
        axis = length > kCarveVectorEpsilon ? axis / length : Vector3();
        if (Magnitude(axis) <= kCarveVectorEpsilon)
            axis = Vector3(0.0f, 1.0f, 0.0f);
        float lo = Dot(axis, points[0]), hi = lo;
        for (int32_t i = 1; i < pointCount; ++i)
        {
            const float d = Dot(axis, points[i]);
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        // The bottom cap drops by the agent height, since an agent on a floor below the shape
        // would still reach it. For an upright box from y = 0 to 2 and an agent height of 2,
        // points from -2 to 2 are inside.
        volume.PushBack(Plane(-axis, lo - agentHeight));
        volume.PushBack(Plane(axis, -hi));
        // Along a tilted axis the caps slant and can run above or below the shape inside the grown
        // outline; the world bounds limit the height again.
        if (std::fabs(axis.y) <= kCarveTiltCosine)
        {
            const float bottom = shape.boundsMin.y - centre.y - agentHeight;
            const float top = shape.boundsMax.y - centre.y;
            volume.PushBack(Plane(Vector3(0.0f, -1.0f, 0.0f), bottom));
            volume.PushBack(Plane(Vector3(0.0f, 1.0f, 0.0f), -top));
        }
    }
    projected.Free();
    hull.Free();
    grown.Free();
    return built;
}

bool BuildBoxVolume(CarveVolume& volume, const CarveShape& shape, const Vector3& centre, float agentHeight,
                    float agentRadius)
{
    Vector3 corners[kBoxCornerCount];
    BoxCorners(corners, shape.centre - centre, shape.extents, shape.axisX, shape.axisY, shape.axisZ);
    return BuildShapeVolume(volume, shape, centre, agentHeight, agentRadius, corners, kBoxCornerCount);
}

// Fills kCapsuleSamplePoints entries, 8 directions of 4 points plus the 2 tips, and the array must
// have room for them. For radius 1 the ring radius is about 1.0825, so the middle of a side
// between two directions is still about 1.0001 from the axis.
void CapsuleSamplePoints(Vector3* points, const CarveShape& shape, const Vector3& centre)
{
    float r, h;
    CapsuleRadiusAndHalfSegment(r, h, shape.extents);
    const Vector3 c = shape.centre - centre;
    const Vector3& y = shape.axisY;
    const float ring = r * kCapsuleRingEnlargement;
    const float cap = ring * kCapsuleCapRingFactor;
    int32_t at = 0;
    for (int k = 0; k < kCapsuleDirections; ++k)
    {
        const float theta = float(k) * (6.28318530718f / float(kCapsuleDirections));
        const Vector3 d = shape.axisX * std::cos(theta) + shape.axisZ * std::sin(theta);
        points[at++] = c + d * ring - y * h;
        points[at++] = c + d * ring + y * h;
        points[at++] = c + d * cap - y * (h + cap);
        points[at++] = c + d * cap + y * (h + cap);
    }
    points[at++] = c - y * (ring + h);
    points[at++] = c + y * (ring + h);
}

bool BuildCapsuleVolume(CarveVolume& volume, const CarveShape& shape, const Vector3& centre, float agentHeight,
                        float agentRadius)
{
    Vector3 points[kCapsuleSamplePoints];
    CapsuleSamplePoints(points, shape, centre);
    return BuildShapeVolume(volume, shape, centre, agentHeight, agentRadius, points, kCapsuleSamplePoints);
}

int32_t RebuildCarvedTile(uint8_t** result, int32_t* resultSize, const uint8_t* blob, int32_t blobSize,
                          int32_t shapeCount, const CarveShape* shapes, float agentHeight, float agentRadius,
                          float tileSize)
{
    *result = nullptr;
    *resultSize = 0;
    // With no shapes the blob is not even parsed, so a malformed one also reports RestoreLoaded
    // here.
    if (shapeCount <= 0)
        return kTileCarveRestoreLoaded;
    TileDataView view;
    if (!ParseTileData(blob, blobSize, view))
        return kTileCarveFailed;
    const Vector3 centre = TileCentre(view);
    TileDetailCopy copy;
    copy.Build(view, centre);
    CarveVolume volume(MemoryCategory::Temporary);
    volume.Reserve(32);
    CarveHullList hulls;
    for (int32_t s = 0; s < shapeCount; ++s)
    {
        const CarveShape& shape = shapes[s];
        bool built = false;
        if (shape.kind == kCarveShapeCapsule)
            built = BuildCapsuleVolume(volume, shape, centre, agentHeight, agentRadius);
        else if (shape.kind == kCarveShapeBox)
            built = BuildBoxVolume(volume, shape, centre, agentHeight, agentRadius);
        // Also skips a shape of an unknown kind, for which neither builder ran.
        if (!built)
            continue;
        // The search box follows the volume: it is widened sideways by the agent radius and
        // downward by the agent height, but not upward, because the top cap is not raised either.
        const Vector3 below(agentRadius, agentHeight, agentRadius);
        const Vector3 above(agentRadius, 0.0f, agentRadius);
        const Vector3 boxMin = shape.boundsMin - centre - below * kCarveMarginFactor;
        const Vector3 boxMax = shape.boundsMax - centre + above * kCarveMarginFactor;
        // New hulls go on the end of the job's list.
        FindCarveHulls(hulls, volume.data(), int32_t(volume.size()), boxMin, boxMax, copy, view);
    }

    TilePolyMesh mesh;
    // One length serves both the polygon mesh and the detail welding; a tile side of 64 gives
    // 0.064.
    const float tolerance = tileSize * kCarveToleranceFactor;
    mesh.Init(tolerance);
    int32_t status = kTileCarveRestoreLoaded;
    // A failed load, a carve that reports no cut and an overflow all leave the status at
    // RestoreLoaded, so the loaded tile stays in use.
    if (mesh.LoadFromTile(centre, view) && mesh.CarveHulls(hulls) && !mesh.overflowed)
    {
        if (mesh.polys.empty())
            status = kTileCarveRebuilt;
        else
        {
            SnapVerticesToDetail(mesh, copy);
            mesh.Cleanup();
            // Cleanup can remove the last polygons or overflow, so both conditions are tested
            // again before anything is sized by the polygon count.
            if (mesh.polys.empty())
                status = kTileCarveRebuilt;
            else if (!mesh.overflowed)
            {
                const uint32_t count = mesh.polys.size();
                DynamicArray<PolyDetailMesh*> details(MemoryCategory::Temporary);
                // Slots have to start null: the builder writes only those it fills, and the writer
                // and the freeing loop read them all.
                details.ResizeInitialized(count);
                BuildRebuiltDetailMeshes(details.data(), mesh, copy, centre, tolerance);
                *result = WriteCarvedTileData(centre, mesh, *resultSize, details.data(), view);
                // The writer reads these meshes, so they go only after it is done. The array holds
                // plain pointers, and freeing it alone would leak the records.
                FreeRebuiltDetailMeshes(details.data(), count);
                details.Free();
                status = kTileCarveRebuilt;
            }
        }
    }
    mesh.Release();
    hulls.Clear();
    volume.Free();
    copy.Release();
    return status;
}
