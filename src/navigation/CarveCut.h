#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Plane.h"
#include "math/Vector3.h"
#include "navigation/DetourTileFormat.h"

#include <cstdint>

// The cut of one working-mesh polygon by one hull: clipping that labels each
// corner with the edge ending at it, the pieces that cover the polygon minus
// the hull, and their greedy merge back into convex polygons.

// Corner labels: a source edge number below this, kCarvePlaneTag + i for plane i.
constexpr uint16_t kCarvePlaneTag = 0x8000;
// The corner count kept in fixed buffers; longer polygons grow on the heap.
constexpr int32_t kCarveFixedCorners = 32;
constexpr float kCarveConvexityLimit = 1.0e-6f;

// A piece of at most DT_VERTS_PER_POLYGON corners.
struct CarvePiece
{
    Vector3 corners[DT_VERTS_PER_POLYGON];
    int32_t count;
};

// Corner positions with their labels.
struct TaggedPolygon
{
    DynamicArray<Vector3> corners{MemoryCategory::Temporary};
    DynamicArray<uint16_t> tags{MemoryCategory::Temporary};
    void Free()
    {
        corners.Free();
        tags.Free();
    }
};

// -1 wholly inside (distances within tolerance count as 0), 1 wholly outside,
// 0 clipped into out.
int32_t ClipTaggedPolygonByPlane(const Plane& plane, TaggedPolygon& out, const TaggedPolygon& in, float tolerance,
                                 uint32_t planeIndex);
// Leaves the polygon's intersection with the hull, empty when they are apart.
void ClipTaggedPolygonByHull(TaggedPolygon& polygon, const Plane* planes, int32_t planeCount, float tolerance,
                             TaggedPolygon& scratch);
// Triangles covering source minus clipped.
void SubtractHullFromPolygon(DynamicArray<CarvePiece>& pieces, const Vector3* source, int32_t sourceCount,
                             const TaggedPolygon& clipped, const Plane* planes, float tolerance);
void MergePolygonPieces(DynamicArray<CarvePiece>& pieces);
bool TryMergeConvex(CarvePiece& out, const CarvePiece& a, const CarvePiece& b);
bool IsStrictlyConvex(const Vector3* corners, int32_t count);
bool IsDegenerateTriangle(const Vector3& a, const Vector3& b, const Vector3& c);
