#pragma once

#include "navigation/DetourStatus.h"
#include "navigation/DetourTileFormat.h"

#include <cstdint>

// 64-bit references: bits 0-15 polygon (or connection record) index, 16-19
// kind, 20-47 tile slot, 48-63 salt.
using dtPolyRef = uint64_t;
using dtTileRef = uint64_t;

constexpr uint32_t DT_REF_KIND_POLY = 0;
constexpr uint32_t DT_REF_KIND_OFFMESH = 1;
constexpr uint32_t DT_MAX_TILE_SLOTS = 1u << 28;
constexpr uint32_t DT_MAX_OFFMESH_CONNECTIONS = 1u << 16;

inline dtPolyRef dtEncodeRef(uint32_t salt, uint32_t tile, uint32_t kind, uint32_t index)
{
    return (dtPolyRef(salt & 0xffff) << 48) | (dtPolyRef(tile & 0xfffffff) << 20) | (dtPolyRef(kind & 0xf) << 16) |
           dtPolyRef(index & 0xffff);
}
inline uint32_t dtDecodeRefSalt(dtPolyRef ref)
{
    return uint32_t(ref >> 48) & 0xffff;
}
inline uint32_t dtDecodeRefTile(dtPolyRef ref)
{
    return uint32_t(ref >> 20) & 0xfffffff;
}
inline uint32_t dtDecodeRefKind(dtPolyRef ref)
{
    return uint32_t(ref >> 16) & 0xf;
}
inline uint32_t dtDecodeRefIndex(dtPolyRef ref)
{
    return uint32_t(ref) & 0xffff;
}

// The bucket of tile (x, y) in a table of mask + 1 buckets.
inline uint32_t dtComputeTileHash(int32_t x, int32_t y, uint32_t mask)
{
    return (uint32_t(x) * 0x8DA6B343u + uint32_t(y) * 0xD8163841u) & mask;
}

// The mesh's five build parameters, in the stored order.
struct dtNavMeshParams
{
    float tileSize;
    float searchHeight;
    float agentRadius;
    float linkSearchHeight;
    float heightTolerance;
};

// A polygon edge joined to a polygon of the same or another tile.
struct dtLink
{
    dtPolyRef ref;
    uint32_t next;
    uint16_t poly;   // the polygon of this tile the link leaves from
    uint8_t edge;
    uint8_t side;   // 0xff inside the tile
};

// Flag of addTile: the tile mesh frees the blob when the tile goes.
constexpr int DT_TILE_FREE_DATA = 1;

struct dtMeshTile
{
    uint32_t salt;
    uint32_t index;   // the slot
    uint32_t dataId;
    const dtMeshHeader* header;
    const float* verts;
    const dtPoly* polys;
    const dtPolyDetail* detailMeshes;
    const float* detailVerts;
    const uint16_t* detailTris;
    const dtBVNode* bvTree;
    uint8_t* data;
    int dataSize;
    int flags;
    dtMeshTile* next;   // the hash chain, or the free list
    uint32_t* firstLink;   // per polygon
    dtLink* links;
    uint32_t linkCount;
    uint32_t linkCapacity;
};

// A connection made at run time between two points; kept outside the tiles.
struct dtOffMeshConnectionParams
{
    float start[3];
    float end[3];
    float radius;
    float costModifier;
    uint8_t bidirectional;
    uint32_t flags;
    uint8_t area;
    uint16_t linkType;
    uint32_t userId;
};

struct dtOffMeshConnection
{
    dtOffMeshConnectionParams params;
    uint16_t salt;
    bool used;
    uint32_t nextFree;
};

constexpr float DT_DEFAULT_OFFMESH_COST_MODIFIER = 1.0f;

class dtNavMesh
{
public:
    dtNavMesh();
    ~dtNavMesh();
    dtNavMesh(const dtNavMesh&) = delete;
    dtNavMesh& operator=(const dtNavMesh&) = delete;

    // maxTiles bounds the slot table (which grows on demand up to it).
    dtStatus init(const dtNavMeshParams& params, uint32_t maxTiles = DT_MAX_TILE_SLOTS);
    const dtNavMeshParams& getParams() const { return m_params; }

    dtStatus addTile(uint8_t* data, int dataSize, int flags, uint32_t dataId, dtTileRef* result = nullptr);
    // Hands back the blob the tile was added with (null when the mesh owned it
    // and freed it).
    dtStatus removeTile(dtTileRef ref, uint8_t** data = nullptr, int* dataSize = nullptr);

    dtTileRef getTileRefAt(uint32_t dataId, int32_t x, int32_t y) const;
    const dtMeshTile* getTileByRef(dtTileRef ref) const;
    dtTileRef getTileRef(const dtMeshTile* tile) const;
    dtPolyRef getPolyRefBase(const dtMeshTile* tile) const;
    int getMaxTiles() const { return int(m_slotCount); }
    const dtMeshTile* getTile(int index) const;
    // Every tile whose header names (x, y), of any data id; answers the count
    // (at most maxTiles written).
    int getTilesAt(int32_t x, int32_t y, const dtMeshTile** tiles, int maxTiles) const;
    void calcTileLoc(const float* pos, int32_t* tx, int32_t* ty) const;

    dtStatus getTileAndPolyByRef(dtPolyRef ref, const dtMeshTile** tile, const dtPoly** poly) const;
    bool isValidPolyRef(dtPolyRef ref) const;
    dtStatus getPolyFlags(dtPolyRef ref, uint32_t* flags) const;
    // Connections only: the polygons' flags live in the blob, which the mesh may not own.
    dtStatus setPolyFlags(dtPolyRef ref, uint32_t flags);
    dtStatus getPolyArea(dtPolyRef ref, uint8_t* area) const;

    dtPolyRef addOffMeshConnection(const dtOffMeshConnectionParams& params);
    dtStatus removeOffMeshConnection(dtPolyRef ref);
    const dtOffMeshConnection* getOffMeshConnection(dtPolyRef ref) const;
    // The connections' slots, for walks over every live one: the reference
    // of slot i, 0 for a free slot.
    uint32_t getOffMeshConnectionSlotCount() const { return m_offMeshCount; }
    dtPolyRef getOffMeshConnectionRefAt(uint32_t slot) const;
    dtStatus setOffMeshConnectionCostModifier(dtPolyRef ref, float cost);
    dtStatus getOffMeshConnectionUserId(dtPolyRef ref, uint32_t* userId) const;
    // The ends of a connection in the direction of travel from prevRef: a
    // two-way connection is walked from the end nearer to that polygon.
    dtStatus getOffMeshConnectionPolyEndPoints(dtPolyRef prevRef, dtPolyRef polyRef, float* startPos,
                                               float* endPos) const;

    uint32_t getRevision() const { return m_revision; }
    int getTileCount() const { return m_tileCount; }
    void getTileRange(int32_t* minX, int32_t* minY, int32_t* maxX, int32_t* maxY) const;

    // Links of a polygon: first index (DT_NULL_LINK for none), then link.next.
    uint32_t getFirstLink(const dtMeshTile* tile, int poly) const { return tile->firstLink[poly]; }

private:
    dtMeshTile* getTileAtMutable(uint32_t dataId, int32_t x, int32_t y) const;
    bool growSlots();
    void bumpRevision();
    void relinkTile(dtMeshTile* tile);
    bool pushLink(dtMeshTile* tile, int poly, dtPolyRef ref, uint8_t edge, uint8_t side);
    void connectExternal(dtMeshTile* tile, const dtMeshTile* target, int side);
    void freeTileLinks(dtMeshTile* tile);
    void connectAround(dtMeshTile* tile);
    void unconnectAround(int32_t x, int32_t y, uint32_t slot);
    void dropLinksTo(dtMeshTile* tile, uint32_t slot);

    dtNavMeshParams m_params = {};
    dtMeshTile** m_slots = nullptr;
    uint32_t m_slotCount = 0;
    uint32_t m_maxTiles = 0;
    dtMeshTile* m_nextFree = nullptr;
    dtMeshTile** m_buckets = nullptr;
    uint32_t m_bucketMask = 0;
    int m_tileCount = 0;
    uint32_t m_revision = 0;
    bool m_rangeSet = false;
    int32_t m_minX = 0, m_minY = 0, m_maxX = 0, m_maxY = 0;
    dtOffMeshConnection* m_offMesh = nullptr;
    uint32_t m_offMeshCount = 0;
    uint32_t m_offMeshCapacity = 0;
    uint32_t m_offMeshFree = DT_NULL_LINK;
    int m_offMeshLive = 0;
};

dtNavMesh* dtAllocNavMesh();
void dtFreeNavMesh(dtNavMesh* mesh);

// The checks of a tile blob past its size: counts, every index the mesh
// follows (polygon vertices and neighbours, detail ranges and triangles,
// tree nodes). True when the mesh can use it without reading outside it.
bool dtValidateTileIndices(const uint8_t* data, int dataSize);
// True when every vertex and detail-vertex coordinate of a blob that passed
// dtValidateTileIndices is a finite number within the header's bounds widened
// by their largest side on every side (and by at least one unit).
bool dtValidateTileCoordinates(const uint8_t* data, int dataSize);
