#pragma once

#include <cstdint>

// The stored navigation tile: one blob of header, vertices, polygons, detail
// meshes, detail vertices, detail triangles and tree nodes, back to back, in
// the byte order of the machine that wrote it.
constexpr uint32_t DT_NAVMESH_MAGIC = 0x444E4156;
constexpr int32_t DT_NAVMESH_VERSION = 16;
constexpr int DT_VERTS_PER_POLYGON = 6;
// A neighbour code with this bit leads out of the tile; its low bits name the side.
constexpr uint16_t DT_EXT_LINK = 0x8000;
constexpr uint32_t DT_NULL_LINK = 0xffffffff;
constexpr int DT_MAX_AREAS = 32;

struct dtMeshHeader
{
    uint32_t magic;
    int32_t version;
    int32_t x;
    int32_t y;
    int32_t userId;   // carried and converted, never read
    int32_t polyCount;
    int32_t vertCount;
    int32_t detailMeshCount;
    int32_t detailVertCount;
    int32_t detailTriCount;
    int32_t bvNodeCount;
    float bmin[3];
    float bmax[3];
    float bvQuantFactor;
};

struct dtPoly
{
    uint16_t verts[DT_VERTS_PER_POLYGON];
    uint16_t neis[DT_VERTS_PER_POLYGON];
    uint32_t flags;
    uint8_t vertCount;
    uint8_t area;
    uint8_t unused[2];
};

struct dtPolyDetail
{
    uint32_t vertBase;
    uint32_t triBase;
    uint16_t vertCount;
    uint16_t triCount;
};

struct dtBVNode
{
    uint16_t bmin[3];
    uint16_t bmax[3];
    int32_t i;   // a polygon index in a leaf, the negative escape index in an inner node
};

static_assert(sizeof(dtMeshHeader) == 72);
static_assert(sizeof(dtPoly) == 32);
static_assert(sizeof(dtPolyDetail) == 12);
static_assert(sizeof(dtBVNode) == 16);

constexpr int64_t kTileVertexBytes = 12;
constexpr int64_t kTileDetailVertexBytes = 12;
constexpr int64_t kTileDetailTriangleBytes = 8;

// The blob size the header announces; -1 when a count is negative.
int64_t dtTileDataSize(const dtMeshHeader& header);

// Byte-order conversion of a tile written on a machine of the other order.
// The header first: accepts magic and version in either order, converts the
// eighteen fields; false for any other header.
bool dtNavMeshHeaderSwapEndian(uint8_t* data, int dataSize);
// Then the rest: needs the header in native order; converts every multi-byte
// field but the polygons' four byte fields; answers whether the announced
// sizes add up to dataSize.
bool dtNavMeshDataSwapEndian(uint8_t* data, int dataSize);
