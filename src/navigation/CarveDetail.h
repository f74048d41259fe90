#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Plane.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "navigation/TilePolyMesh.h"

#include <cstdint>

// The detail surface of the tile a carve job cuts, with a bounds tree per
// polygon, the clipping and welding tools that work on it and the hulls that
// wrap the parts of it one obstacle volume reaches. Planes here count a point
// as inside when dot(normal, p) + distance <= 0; a zero normal keeps every
// point. Everything lives in the job thread's temporary category.

// A polygon with more detail triangles than this gets a bounds tree.
constexpr int32_t kDetailTreeMinTriangles = 6;
// The triangle numbers handed to a detail callback at once.
constexpr int32_t kDetailBatchSize = 32;
constexpr int kDetailWelderBucketCount = 64;
// The welder's cell side, in tolerances.
constexpr float kDetailWelderCellFactor = 4.0f;
// The outline tolerance of hulls, also the border tolerance of tile edges.
constexpr float kCarveHullTolerance = 1.0f / 64.0f;
constexpr float kEdgePlaneEpsilon = 1.0e-6f;
// Squared x/z distance under which a point lies on a polygon edge.
constexpr float kPolyEdgeMaskThresholdSquared = 1.0e-4f;

struct PolyDetailRange
{
    int32_t vertStart;
    // Polygon vertices plus detail vertices.
    int32_t vertCount;
    int32_t triBase;
    int32_t triCount;
    // Both 0 without a tree.
    int32_t nodeStart;
    int32_t nodeCount;
};

// A leaf's index is the triangle number within its polygon; an inner node's
// is minus the number of nodes below it. Depth first, lower half first.
struct DetailBoundsNode
{
    Vector3 min;
    Vector3 max;
    int32_t index;
};

struct TileDetailCopy
{
    // Per polygon: its own vertices then its detail vertices, relative to the centre.
    DynamicArray<Vector3> verts{MemoryCategory::Temporary};
    // Four uint16 per triangle, at the tile's own positions.
    DynamicArray<uint16_t> tris{MemoryCategory::Temporary};
    DynamicArray<PolyDetailRange> ranges{MemoryCategory::Temporary};
    DynamicArray<DetailBoundsNode> nodes{MemoryCategory::Temporary};
    // Per polygon the bounds of all its vertices, min then max, so that each
    // shape's search does not walk them again.
    DynamicArray<Vector3> polyBounds{MemoryCategory::Temporary};

    TileDetailCopy() = default;
    TileDetailCopy(const TileDetailCopy&) = delete;
    TileDetailCopy& operator=(const TileDetailCopy&) = delete;

    void Build(const TileDataView& view, const Vector3& centre);
    void Release();
    // A triangle corner as a position in verts.
    const Vector3& Corner(const PolyDetailRange& range, int32_t triangle, int corner) const
    {
        return verts[static_cast<uint32_t>(range.vertStart + tris[static_cast<uint32_t>(triangle) * 4 + corner])];
    }
};

void BuildDetailBoundsTree(const Vector3* verts, DynamicArray<DetailBoundsNode>& out, const uint16_t* tris,
                           int32_t triCount);

// -1 all inside (output untouched), 1 all outside, 0 clipped into output.
int32_t ClipPolygonByPlane(const Plane& plane, const DynamicArray<Vector3>& in, DynamicArray<Vector3>& out);
// Empties the polygon when some plane has it wholly outside.
void ClipPolygonByVolume(DynamicArray<Vector3>& polygon, const Plane* planes, int32_t planeCount,
                         DynamicArray<Vector3>& scratch);

struct DetailVertexWelder
{
    float tolerance = 0.0f;
    DynamicArray<Vector3>* verts = nullptr;
    DynamicArray<int32_t> next{MemoryCategory::Temporary};
    int32_t buckets[kDetailWelderBucketCount];

    void Reset(DynamicArray<Vector3>* target, float weldTolerance);
    int32_t Add(const Vector3& p);
    // The nearest vertex strictly closer than the tolerance, else a new one.
    int32_t FindOrAdd(const Vector3& p);
    int32_t BucketOfCell(int32_t cx, int32_t cy, int32_t cz) const;
    int32_t CellOf(float value) const;
};

void MakeEdgePlanes(DynamicArray<Plane>& out, const Vector3* verts, int32_t count);

// A detail callback receives up to kDetailBatchSize triangle numbers.
struct DetailTriangleCallback
{
    virtual void Process(const TileDetailCopy& copy, const PolyDetailRange& range, const int32_t* triangles,
                         int32_t count) = 0;

protected:
    ~DetailTriangleCallback() = default;
};

void QueryDetailTriangles(const PolyDetailRange& range, const TileDetailCopy& copy, const Vector3& boxMin,
                          const Vector3& boxMax, DetailTriangleCallback& callback);

// The detail height under position: inside a triangle (x/z) its height, the
// later of two; else the height at the nearest point of the nearest edge.
struct DetailHeightFunctor final : DetailTriangleCallback
{
    Vector3 position;
    float height = 0.0f;
    // Squared x/z distance of the best answer so far; 0 once inside.
    float bestDistance = 0.0f;

    void Process(const TileDetailCopy& copy, const PolyDetailRange& range, const int32_t* triangles,
                 int32_t count) override;
};

struct CollectClippedVertices final : DetailTriangleCallback
{
    const Plane* planes = nullptr;
    int32_t planeCount = 0;
    DetailVertexWelder* welder = nullptr;
    DynamicArray<Vector3> polygon{MemoryCategory::Temporary};
    DynamicArray<Vector3> scratch{MemoryCategory::Temporary};
    bool touched = false;

    void Process(const TileDetailCopy& copy, const PolyDetailRange& range, const int32_t* triangles,
                 int32_t count) override;
};

// The detail mesh of one rebuilt polygon: vertices and three indices per triangle.
struct PolyDetailMesh
{
    int32_t polygon = 0;
    DynamicArray<Vector3> verts{MemoryCategory::Temporary};
    DynamicArray<uint16_t> tris{MemoryCategory::Temporary};
    void Free()
    {
        verts.Free();
        tris.Free();
    }
};

struct ClipAndTriangulate final : DetailTriangleCallback
{
    PolyDetailMesh* mesh = nullptr;
    const Plane* planes = nullptr;
    int32_t planeCount = 0;
    DetailVertexWelder* welder = nullptr;
    DynamicArray<Vector3> polygon{MemoryCategory::Temporary};
    DynamicArray<Vector3> scratch{MemoryCategory::Temporary};

    void Process(const TileDetailCopy& copy, const PolyDetailRange& range, const int32_t* triangles,
                 int32_t count) override;
};

// A vertical prism around the detail surface a volume reaches, and the tile
// polygons it may cut; an empty polygon list cuts nothing.
struct CarveHull
{
    DynamicArray<Plane> planes{MemoryCategory::Temporary};
    DynamicArray<int32_t> polygons{MemoryCategory::Temporary};
};

// Owns its hulls; each comes from the temporary category.
struct CarveHullList
{
    DynamicArray<CarveHull*> hulls{MemoryCategory::Temporary};

    CarveHullList() = default;
    CarveHullList(const CarveHullList&) = delete;
    CarveHullList& operator=(const CarveHullList&) = delete;
    ~CarveHullList() { Clear(); }

    CarveHull& Append();
    uint32_t size() const { return hulls.size(); }
    CarveHull& operator[](uint32_t i) { return *hulls[i]; }
    const CarveHull& operator[](uint32_t i) const { return *hulls[i]; }
    void Clear();
};

bool FindCarveHulls(CarveHullList& out, const Plane* volume, int32_t planeCount, const Vector3& boxMin,
                    const Vector3& boxMax, const TileDetailCopy& copy, const TileDataView& view);

// Removes a point strictly closer than the tolerance to its neighbours'
// segment, keeping at least 2: a hull outline left as a segment cuts nothing,
// and a volume outline left as one is grown into a strip.
void SimplifyPolygon2D(DynamicArray<Vector2>& outline, float tolerance);

// Tile border codes for open edges along the header bounds.
void MarkTileBorderEdges(int32_t polyCount, dtPoly* polys, const Vector3* verts, const dtMeshHeader& header);
uint32_t PolyEdgeMaskOfPoint(const Vector3& point, const Vector3* polygon, int32_t count);
// rebuiltMeshes[i] null: a fan for a rebuilt polygon.
void CountDetailTotals(int32_t& vertexTotal, int32_t& triangleTotal, const TilePolyMesh& mesh,
                       const TileDataView& view, const PolyDetailMesh* const* rebuiltMeshes);
int32_t WriteFanDetailMesh(int32_t triangleBase, dtPolyDetail& record, int32_t vertexCount, uint16_t* detailTris);
void PolyBoundsFromDetail(const TileDetailCopy& copy, Vector3& boundsMin, Vector3& boundsMax, int32_t polygon);
