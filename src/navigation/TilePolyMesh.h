#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Vector3.h"
#include "navigation/DetourTileFormat.h"

#include <cstdint>

// The working copy of one tile that a carve job edits: its polygons with
// positions relative to the tile centre, welded as carving adds vertices,
// cleaned of slivers afterwards and given its inner adjacency again. Every
// array comes from the job thread's temporary category.

struct CarveHullList;

// The section pointers of a tile blob.
struct TileDataView
{
    const dtMeshHeader* header = nullptr;
    const dtPoly* polys = nullptr;
    const Vector3* verts = nullptr;
    const dtPolyDetail* detailMeshes = nullptr;
    const Vector3* detailVerts = nullptr;
    // Four uint16 per triangle: three vertex indices and the edge flags.
    const uint16_t* detailTris = nullptr;
    // Null without nodes.
    const dtBVNode* bvTree = nullptr;
};

// Fails on a wrong magic or version, and on a blob whose counts, indices or
// detail ranges do not fit its size (the tile mesh's own checks).
bool ParseTileData(const uint8_t* blob, int32_t blobSize, TileDataView& view);
// The midpoint of the header bounds.
Vector3 TileCentre(const TileDataView& view);

// Vertex and polygon numbers are 16-bit: 0xFFFF marks "none" and 0x8000 a
// border side in the neighbour codes.
constexpr uint32_t kTileMeshMaxVertices = 65534;
constexpr uint32_t kTileMeshMaxPolygons = 32767;
constexpr uint16_t kTilePolyBorder = 0x8000;
constexpr int kWelderBucketCount = 2048;
// The welder's cell side, in tolerances.
constexpr float kWelderCellFactor = 2.0f;
// A polygon narrower than the tolerance times this is a sliver.
constexpr float kSliverFactor = 1.0f;

struct TilePoly
{
    // 0 none; k + 1 polygon k across the edge from vertex j to j + 1; 0x8000 + side a tile border.
    uint16_t neis[DT_VERTS_PER_POLYGON];
    uint16_t verts[DT_VERTS_PER_POLYGON];
    uint8_t vertCount;
    // 1 for a polygon made by carving, 0 for one kept from the tile.
    uint8_t rebuilt;
};

// A 2048-bucket hash of cells over the mesh's vertices, never resized.
struct VertexWelder
{
    float tolerance = 0.0f;
    float cellSize = 0.0f;
    // 1 / cellSize, 0 for a cell size that is not above 0 (every point in cell 0).
    float inverseCellSize = 0.0f;
    DynamicArray<Vector3>* verts = nullptr;
    // The chain link of each vertex, -1 at a chain end.
    DynamicArray<int32_t> next{MemoryCategory::Temporary};
    int32_t buckets[kWelderBucketCount];

    // The new index; never merges. -1 when the mesh holds the most vertices it can number.
    int32_t Add(const Vector3& p);
    // The first vertex strictly closer than the tolerance, else a new one.
    int32_t FindOrAdd(const Vector3& p);
    int32_t BucketOf(const Vector3& p) const;
};

struct TilePolyMesh
{
    DynamicArray<TilePoly> polys{MemoryCategory::Temporary};
    DynamicArray<Vector3> verts{MemoryCategory::Temporary};
    // The tile polygon each polygon came from.
    DynamicArray<int32_t> polyTags{MemoryCategory::Temporary};
    VertexWelder welder;
    float clipTolerance = 0.0f;
    // Set when an add was refused because the numbers would not fit 16 bits;
    // the rebuild then keeps the loaded tile.
    bool overflowed = false;

    TilePolyMesh() = default;
    TilePolyMesh(const TilePolyMesh&) = delete;
    TilePolyMesh& operator=(const TilePolyMesh&) = delete;

    void Init(float tolerance, float cellFactor = kWelderCellFactor);
    // Vertex i of the tile is vertex i here, nothing welded; polygon i has tag
    // i, no neighbours and rebuilt 0. False when the tile does not fit.
    bool LoadFromTile(const Vector3& centre, const TileDataView& view);
    bool Reserve(uint32_t vertexCount, uint32_t polygonCount);
    int32_t AddVertex(const Vector3& p);
    // False (and overflowed) past the polygon limit or for a count outside 1..6.
    bool AddPolygon(const uint16_t* vertexIndices, int32_t tag, int32_t count);
    // The polygon's vertCount positions, in order; answers the count.
    int32_t GetPolygonVertices(Vector3* positions, uint32_t polygon) const;

    // Cuts every hull out of the polygons it lists by tag; true when any was cut.
    bool CarveHulls(const CarveHullList& hulls);

    void Cleanup();
    void RemoveSlivers();
    void CollapseSliver(uint32_t k);
    void ReplaceVertex(uint16_t from, uint16_t to);
    void RemoveRepeatedVertices();
    // Numbers vertices in order of first use; no vertex may be welded after it.
    void CompactVertices();
    void BuildAdjacency();
    void RemovePolygon(uint32_t k);
    void Release();
};

bool IsDegeneratePolygon(const Vector3* vertices, const uint16_t* indices, int32_t count, float tolerance);
