/*
 * Keeps a navigation mesh made of tiles that come and go at run time, and the links by which a
 * path crosses from polygon to polygon. addTile checks a blob, points a slot into it, hashes the
 * slot by grid cell and links it with the tiles around; removeTile undoes this and recycles the
 * slot. References carry the slot's salt, which changes on removal, so a reference kept too long
 * fails to resolve instead of reaching the slot's next tile. Off-mesh connections live in a
 * separate array with the same salt and free-list scheme. init must succeed before tiles can be
 * added.
 */
#include "navigation/DetourNavMesh.h"

#include "navigation/DetourAlloc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace
{

constexpr uint32_t kFirstSlotCount = 16;
constexpr uint32_t kMaxBuckets = 4096;

// The bucket count must be a power of two so that count - 1 works as a mask: 5 gives 8, and 0
// gives 1. The test against 1 << 31 stops the shift from reaching 0, which would loop for ever.
uint32_t NextPowerOfTwo(uint32_t v)
{
    uint32_t p = 1;
    while (p < v && p < (1u << 31))
        p <<= 1;
    return p;
}

// Salts are 16 bits wide and skip 0: after 65535 comes 1, the value a new slot starts with.
uint16_t NextSalt(uint32_t salt)
{
    const uint16_t next = uint16_t(salt + 1);
    return next == 0 ? 1 : next;
}

// The neighbour tile location of side 0..7 (0 is +x, 2 is +z, counting anticlockwise).
void SideOffset(int side, int32_t& dx, int32_t& dy)
{
    // Opposite sides are four apart, so (side + 4) & 7 turns a side round: 1 is (+1, +1) and 5 is
    // (-1, -1).
    static const int32_t kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
    static const int32_t kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    dx = kDx[side];
    dy = kDy[side];
}

// Calls visit(tile, side) for each tile in the cell (x, y), with side -1,
// then for each tile of the eight neighbouring cells with their side 0..7.
// The grid ends at the 32-bit range: no neighbour beyond it.
template <class Visit> void ForEachTileAround(const dtNavMesh& mesh, int32_t x, int32_t y, Visit&& visit)
{
    // Several tiles may share a cell under different data ids. Those past the first 32 in a cell
    // are not visited.
    constexpr int kMaxNeighbours = 32;
    const dtMeshTile* found[kMaxNeighbours];
    int n = mesh.getTilesAt(x, y, found, kMaxNeighbours);
    for (int t = 0; t < n; ++t)
        visit(found[t], -1);
    for (int side = 0; side < 8; ++side)
    {
        int32_t dx, dy;
        SideOffset(side, dx, dy);
        // Added in 64 bits, because x + 1 at INT32_MAX would overflow a signed 32-bit integer,
        // which is undefined.
        const int64_t nx = int64_t(x) + dx, ny = int64_t(y) + dy;
        if (nx < INT32_MIN || nx > INT32_MAX || ny < INT32_MIN || ny > INT32_MAX)
            continue;
        n = mesh.getTilesAt(int32_t(nx), int32_t(ny), found, kMaxNeighbours);
        for (int t = 0; t < n; ++t)
            visit(found[t], side);
    }
}

const float* Vertex(const dtMeshTile* tile, uint16_t index)
{
    return tile->verts + size_t(index) * 3;
}

// Whether edge (a, b) of one tile and edge (c, d) of the next lie on the same
// tile border and share a stretch of it at about the same height.
bool EdgesMeet(const float* a, const float* b, const float* c, const float* d, int dir, float eps, float climb)
{
    // Sides 0 and 4 are borders of constant x, so x is the fixed axis and the edge runs along z;
    // for the other straight sides it is the reverse.
    const int fixed = (dir == 0 || dir == 4) ? 0 : 2;
    const int along = 2 - fixed;
    if (std::fabs(a[fixed] - b[fixed]) > eps || std::fabs(c[fixed] - d[fixed]) > eps ||
        std::fabs(a[fixed] - c[fixed]) > eps)
        return false;
    // The shared stretch is the overlap of the two intervals: 0..4 and 3..6 share 3..4. Edges that
    // only touch at a corner share length 0 and are refused.
    const float lo = std::max(std::min(a[along], b[along]), std::min(c[along], d[along]));
    const float hi = std::min(std::max(a[along], b[along]), std::max(c[along], d[along]));
    if (hi - lo <= eps)
        return false;
    // Compares the whole height ranges of the edges. Ranges 0..1 and 1.3..2 leave a gap of 0.3,
    // which passes when climb is at least that much.
    const float yLo = std::max(std::min(a[1], b[1]), std::min(c[1], d[1]));
    const float yHi = std::min(std::max(a[1], b[1]), std::max(c[1], d[1]));
    return yLo <= yHi + climb;
}

// Positions come from stored tiles and callers: a coordinate past the grid,
// or not a number, lands on the nearest edge of the grid (0 for not a number).
int32_t TileCoordinate(float cells)
{
    // Compared as double, which holds both 32-bit limits exactly. The limits must be tested before
    // the cast, since casting a value out of range is undefined.
    const double value = std::floor(double(cells));
    if (!(value == value))
        return 0;
    if (value <= double(INT32_MIN))
        return INT32_MIN;
    if (value >= double(INT32_MAX))
        return INT32_MAX;
    return int32_t(value);
}

} // namespace

dtNavMesh* dtAllocNavMesh()
{
    void* block = dtAlloc(sizeof(dtNavMesh));
    return block ? new (block) dtNavMesh() : nullptr;
}

// The object was built by placement new in a dtAlloc block, so the destructor is called by hand,
// and before the block is freed, because it still reads the slot array.
void dtFreeNavMesh(dtNavMesh* mesh)
{
    if (!mesh)
        return;
    mesh->~dtNavMesh();
    dtFree(mesh);
}

// Walks the blob in its stored order: header, vertices, polygons, detail records, detail vertices,
// detail triangles, tree nodes. The total size is matched against the header first, because each
// later offset is worked out from the header's counts.
bool dtValidateTileIndices(const uint8_t* data, int dataSize)
{
    if (!data || dataSize < int(sizeof(dtMeshHeader)))
        return false;
    const dtMeshHeader* h = reinterpret_cast<const dtMeshHeader*>(data);
    if (dtTileDataSize(*h) != dataSize)
        return false;
    // Links and border edges keep polygon numbers in 16 bits, so a larger count would be cut short
    // there.
    if (h->detailMeshCount != h->polyCount || h->polyCount > 0xffff)
        return false;
    const uint8_t* at = data + sizeof(dtMeshHeader) + kTileVertexBytes * h->vertCount;
    const dtPoly* polys = reinterpret_cast<const dtPoly*>(at);
    at += sizeof(dtPoly) * size_t(h->polyCount);
    const dtPolyDetail* details = reinterpret_cast<const dtPolyDetail*>(at);
    at += sizeof(dtPolyDetail) * size_t(h->detailMeshCount) + kTileDetailVertexBytes * h->detailVertCount;
    const uint16_t* tris = reinterpret_cast<const uint16_t*>(at);
    at += kTileDetailTriangleBytes * h->detailTriCount;
    const dtBVNode* nodes = reinterpret_cast<const dtBVNode*>(at);

    for (int i = 0; i < h->polyCount; ++i)
    {
        const dtPoly& p = polys[i];
        if (p.vertCount < 3 || p.vertCount > DT_VERTS_PER_POLYGON)
            return false;
        for (int j = 0; j < p.vertCount; ++j)
        {
            if (p.verts[j] >= h->vertCount)
                return false;
            const uint16_t nei = p.neis[j];
            // An inner neighbour is stored as its index + 1, with 0 for none. In a tile of 5
            // polygons the value 5 means polygon 4 and passes, while 6 is refused. Values with
            // DT_EXT_LINK hold a border direction instead and are not indices.
            if (nei != 0 && !(nei & DT_EXT_LINK) && nei - 1 >= h->polyCount)
                return false;
        }
        const dtPolyDetail& d = details[i];
        // Summed in 64 bits, so that a huge base plus a count cannot wrap round to a small number
        // and pass.
        if (uint64_t(d.vertBase) + d.vertCount > uint64_t(h->detailVertCount) ||
            uint64_t(d.triBase) + d.triCount > uint64_t(h->detailTriCount))
            return false;
        // A detail triangle numbers the polygon's corners and its detail vertices as one range: 4
        // corners and 2 detail vertices allow 0 to 5.
        const uint32_t limit = uint32_t(p.vertCount) + d.vertCount;
        for (uint32_t t = 0; t < d.triCount; ++t)
        {
            const uint16_t* tri = tris + (size_t(d.triBase) + t) * 4;
            if (tri[0] >= limit || tri[1] >= limit || tri[2] >= limit)
                return false;
        }
    }
    for (int n = 0; n < h->bvNodeCount; ++n)
    {
        const int64_t index = nodes[n].i;
        // A value of 0 or more names a leaf's polygon; in Detour's tree a negative one is the
        // distance a search skips ahead when it misses the node. Held in 64 bits so that negating
        // the lowest 32-bit value does not overflow.
        if (index >= 0 ? index >= h->polyCount : -index > h->bvNodeCount)
            return false;
    }
    return true;
}

// Trusts the header's counts for its offsets, so it must run after dtValidateTileIndices has
// matched them to the data size, as addTile does.
bool dtValidateTileCoordinates(const uint8_t* data, int dataSize)
{
    if (!data || dataSize < int(sizeof(dtMeshHeader)))
        return false;
    const dtMeshHeader* h = reinterpret_cast<const dtMeshHeader*>(data);
    float side = 1.0f;
    // Points may lie outside the bounds by the longest side, and by at least 1. Bounds of 10 x 2 x
    // 10 let a point stray 10 units past them on each axis.
    for (int k = 0; k < 3; ++k)
        side = std::max(side, h->bmax[k] - h->bmin[k]);
    float lo[3], hi[3];
    for (int k = 0; k < 3; ++k)
        lo[k] = h->bmin[k] - side, hi[k] = h->bmax[k] + side;
    // Written so that a NaN in the bounds or in a point refuses the tile.
    auto inside = [&](const uint8_t* at, int64_t count)
    {
        for (int64_t v = 0; v < count; ++v)
        {
            float p[3];
            // Copied out because the check takes raw bytes and so asks for no float alignment.
            std::memcpy(p, at + v * 12, sizeof(p));
            for (int k = 0; k < 3; ++k)
                if (!std::isfinite(p[k]) || !(p[k] >= lo[k] && p[k] <= hi[k]))
                    return false;
        }
        return true;
    };
    const uint8_t* verts = data + sizeof(dtMeshHeader);
    const uint8_t* detailVerts = verts + kTileVertexBytes * h->vertCount + sizeof(dtPoly) * size_t(h->polyCount) +
                                 sizeof(dtPolyDetail) * size_t(h->detailMeshCount);
    return inside(verts, h->vertCount) && inside(detailVerts, h->detailVertCount);
}

dtNavMesh::dtNavMesh() = default;

// Slots are freed whether or not they hold a tile, since an empty one can still own a link array.
// A blob is freed only under DT_TILE_FREE_DATA; the others stay with whoever passed them in.
dtNavMesh::~dtNavMesh()
{
    for (uint32_t i = 0; i < m_slotCount; ++i)
    {
        dtMeshTile* tile = m_slots[i];
        if (tile->header && (tile->flags & DT_TILE_FREE_DATA))
            dtFree(tile->data);
        dtFree(tile->firstLink);
        dtFree(tile->links);
        dtFree(tile);
    }
    dtFree(m_slots);
    dtFree(m_buckets);
    dtFree(m_offMesh);
}

// m_buckets doubles as the sign that the mesh is initialised: a second call is refused, while a
// call that ran out of memory may be repeated. Slots are not made here but by the first addTile.
dtStatus dtNavMesh::init(const dtNavMeshParams& params, uint32_t maxTiles)
{
    if (m_buckets || maxTiles == 0)
        return DT_FAILURE | DT_INVALID_PARAM;
    m_params = params;
    m_maxTiles = std::min(maxTiles, DT_MAX_TILE_SLOTS);
    // Aims at about four tiles per bucket at full load: 1000 tiles give 250, rounded up to 256
    // buckets and a mask of 255.
    const uint32_t buckets = NextPowerOfTwo(std::max(1u, std::min(m_maxTiles / 4, kMaxBuckets)));
    m_buckets = static_cast<dtMeshTile**>(dtAlloc(sizeof(dtMeshTile*) * buckets));
    if (!m_buckets)
        return DT_FAILURE | DT_OUT_OF_MEMORY;
    std::memset(m_buckets, 0, sizeof(dtMeshTile*) * buckets);
    m_bucketMask = buckets - 1;
    return DT_SUCCESS;
}

// Grows 16, 32, 64 and so on up to m_maxTiles. The array holds pointers to separately allocated
// tiles, so growing it moves the array but no tile, and tile pointers held elsewhere stay good.
bool dtNavMesh::growSlots()
{
    if (m_slotCount >= m_maxTiles)
        return false;
    const uint32_t count = std::min(m_maxTiles, m_slotCount ? m_slotCount * 2 : kFirstSlotCount);
    dtMeshTile** slots = static_cast<dtMeshTile**>(dtRealloc(m_slots, sizeof(dtMeshTile*) * count));
    if (!slots)
        return false;
    m_slots = slots;
    uint32_t made = m_slotCount;
    for (; made < count; ++made)
    {
        dtMeshTile* tile = static_cast<dtMeshTile*>(dtAlloc(sizeof(dtMeshTile)));
        // Running out of memory part way still keeps the tiles made so far. m_slotCount then ends
        // at the last of them, so the unset entries behind it are not read; only making none at
        // all counts as failure.
        if (!tile)
            break;
        std::memset(tile, 0, sizeof(dtMeshTile));
        tile->salt = 1;
        tile->index = made;
        m_slots[made] = tile;
    }
    if (made == m_slotCount)
        return false;
    // Lowest index first off the free list.
    for (uint32_t i = made; i-- > m_slotCount;)
    {
        m_slots[i]->next = m_nextFree;
        m_nextFree = m_slots[i];
    }
    m_slotCount = made;
    return true;
}

// Skips 0 when the counter wraps, so the revision is not 0 after any change.
void dtNavMesh::bumpRevision()
{
    if (++m_revision == 0)
        m_revision = 1;
}

// A bucket can hold tiles of several cells, hence the full comparison. The next field serves both
// the bucket chain and the free list, which works because a slot is in one or the other.
dtMeshTile* dtNavMesh::getTileAtMutable(uint32_t dataId, int32_t x, int32_t y) const
{
    if (!m_buckets)
        return nullptr;
    for (dtMeshTile* tile = m_buckets[dtComputeTileHash(x, y, m_bucketMask)]; tile; tile = tile->next)
    {
        if (tile->header && tile->dataId == dataId && tile->header->x == x && tile->header->y == y)
            return tile;
    }
    return nullptr;
}

dtTileRef dtNavMesh::getTileRefAt(uint32_t dataId, int32_t x, int32_t y) const
{
    return getTileRef(getTileAtMutable(dataId, x, y));
}

// Returns how many tiles were written; matches beyond maxTiles are dropped without a sign.
int dtNavMesh::getTilesAt(int32_t x, int32_t y, const dtMeshTile** tiles, int maxTiles) const
{
    if (!m_buckets)
        return 0;
    int n = 0;
    for (const dtMeshTile* tile = m_buckets[dtComputeTileHash(x, y, m_bucketMask)]; tile; tile = tile->next)
    {
        if (tile->header && tile->header->x == x && tile->header->y == y && n < maxTiles)
            tiles[n++] = tile;
    }
    return n;
}

void dtNavMesh::calcTileLoc(const float* pos, int32_t* tx, int32_t* ty) const
{
    // A tile size that is zero, negative or not a number counts as 1, which avoids the division by
    // zero. Rounding goes down, not towards zero: with size 10, x = -0.5 falls in cell -1.
    const float size = m_params.tileSize > 0.0f ? m_params.tileSize : 1.0f;
    *tx = TileCoordinate(pos[0] / size);
    *ty = TileCoordinate(pos[2] / size);
}

const dtMeshTile* dtNavMesh::getTile(int index) const
{
    return index >= 0 && uint32_t(index) < m_slotCount ? m_slots[index] : nullptr;
}

// A tile's reference is that of its polygon 0. This lets getPolyRefBase return the same value and
// callers OR a polygon index into it.
dtTileRef dtNavMesh::getTileRef(const dtMeshTile* tile) const
{
    return tile ? dtEncodeRef(tile->salt, tile->index, DT_REF_KIND_POLY, 0) : 0;
}

dtPolyRef dtNavMesh::getPolyRefBase(const dtMeshTile* tile) const
{
    return getTileRef(tile);
}

// An out-of-range slot, an empty slot and a changed salt all give null. A reference made with salt
// 3 stops resolving once its tile is removed and the slot moves on to salt 4.
const dtMeshTile* dtNavMesh::getTileByRef(dtTileRef ref) const
{
    if (!ref || dtDecodeRefKind(ref) != DT_REF_KIND_POLY)
        return nullptr;
    const uint32_t index = dtDecodeRefTile(ref);
    if (index >= m_slotCount)
        return nullptr;
    const dtMeshTile* tile = m_slots[index];
    return tile->header && tile->salt == dtDecodeRefSalt(ref) ? tile : nullptr;
}

void dtNavMesh::getTileRange(int32_t* minX, int32_t* minY, int32_t* maxX, int32_t* maxY) const
{
    *minX = m_minX, *minY = m_minY, *maxX = m_maxX, *maxY = m_maxY;
}

// Keeps the link array and its capacity for the links that follow; only the count and the list
// heads are reset.
void dtNavMesh::freeTileLinks(dtMeshTile* tile)
{
    tile->linkCount = 0;
    if (tile->firstLink && tile->header)
        for (int i = 0; i < tile->header->polyCount; ++i)
            tile->firstLink[i] = DT_NULL_LINK;
}

// Puts the link at the head of the polygon's list. Links refer to each other by index, not by
// pointer, because the array may move when it doubles from 64 to 128 and on. On failure the tile
// is left as it was.
bool dtNavMesh::pushLink(dtMeshTile* tile, int poly, dtPolyRef ref, uint8_t edge, uint8_t side)
{
    if (tile->linkCount == tile->linkCapacity)
    {
        const uint32_t capacity = tile->linkCapacity ? tile->linkCapacity * 2 : 64;
        dtLink* links = static_cast<dtLink*>(dtRealloc(tile->links, sizeof(dtLink) * capacity));
        if (!links)
            return false;
        tile->links = links;
        tile->linkCapacity = capacity;
    }
    const uint32_t index = tile->linkCount++;
    tile->links[index] = {ref, tile->firstLink[poly], uint16_t(poly), edge, side};
    tile->firstLink[poly] = index;
    return true;
}

// Adds links one way only, from tile to target; the way back takes a second call with the two
// swapped. side is where target lies as seen from tile, or -1 when both share a cell, in which
// case each straight direction is tried.
void dtNavMesh::connectExternal(dtMeshTile* tile, const dtMeshTile* target, int side)
{
    // The tolerance grows with the tile: a tile size of 100 gives 0.1001.
    const float eps = m_params.tileSize * 1.0e-3f + 1.0e-4f;
    const float climb = std::max(m_params.heightTolerance, 0.0f) + eps;
    const int wantedSide = side == -1 ? -1 : (side + 4) & 7;
    // The target's border edges that can face this side, gathered once.
    struct BorderEdge
    {
        const float* c;
        const float* d;
        uint16_t poly;
        uint8_t dir;
    };
    uint32_t count = 0;
    for (int k = 0; k < target->header->polyCount; ++k)
    {
        const dtPoly& other = target->polys[k];
        for (int m = 0; m < other.vertCount; ++m)
            if ((other.neis[m] & DT_EXT_LINK) && (wantedSide == -1 || (other.neis[m] & 0xff) == wantedSide))
                ++count;
    }
    if (count == 0)
        return;
    auto* edges = static_cast<BorderEdge*>(dtAllocTemp(uint32_t(sizeof(BorderEdge)) * count));
    if (!edges)
        return;
    // This pass must use the same condition as the counting pass above, since the array holds
    // exactly the number of edges counted there.
    uint32_t n = 0;
    for (int k = 0; k < target->header->polyCount; ++k)
    {
        const dtPoly& other = target->polys[k];
        for (int m = 0; m < other.vertCount; ++m)
            if ((other.neis[m] & DT_EXT_LINK) && (wantedSide == -1 || (other.neis[m] & 0xff) == wantedSide))
                edges[n++] = {Vertex(target, other.verts[m]), Vertex(target, other.verts[(m + 1) % other.vertCount]),
                              uint16_t(k), uint8_t(other.neis[m] & 0xff)};
    }
    const dtPolyRef targetBase = getPolyRefBase(target);
    for (int i = 0; i < tile->header->polyCount; ++i)
    {
        const dtPoly& poly = tile->polys[i];
        for (int j = 0; j < poly.vertCount; ++j)
        {
            const uint16_t nei = poly.neis[j];
            if (!(nei & DT_EXT_LINK))
                continue;
            const int dir = nei & 0xff;
            // Odd directions are diagonal cells, which touch at a corner and share no border edge,
            // so they yield no links.
            if ((side != -1 && dir != side) || dir > 7 || (dir & 1))
                continue;
            const uint8_t opposite = uint8_t((dir + 4) & 7);
            const float* a = Vertex(tile, poly.verts[j]);
            const float* b = Vertex(tile, poly.verts[(j + 1) % poly.vertCount]);
            for (uint32_t e = 0; e < n; ++e)
                if (edges[e].dir == opposite && EdgesMeet(a, b, edges[e].c, edges[e].d, dir, eps, climb))
                    pushLink(tile, i, targetBase | dtPolyRef(edges[e].poly), uint8_t(j), uint8_t(dir));
        }
    }
    dtFreeTemp(edges);
}

// Matches by slot number and not by salt, because removeTile has already changed the salt by the
// time this runs.
void dtNavMesh::dropLinksTo(dtMeshTile* tile, uint32_t slot)
{
    if (!tile->header)
        return;
    // Kept links move down in place; every polygon's list is built again.
    for (int i = 0; i < tile->header->polyCount; ++i)
        tile->firstLink[i] = DT_NULL_LINK;
    uint32_t kept = 0;
    for (uint32_t l = 0; l < tile->linkCount; ++l)
    {
        const dtLink link = tile->links[l];
        // Side 0xff marks the links inside the tile that relinkTile makes; these are kept whatever
        // they point to.
        if (link.side != 0xff && dtDecodeRefTile(link.ref) == slot)
            continue;
        tile->links[kept] = link;
        ++kept;
    }
    tile->linkCount = kept;
    // Each link's polygon is not stored: walk the polygons' edges again.
    for (uint32_t l = 0; l < kept; ++l)
        tile->links[l].next = DT_NULL_LINK;
    // Each link's poly field names the list it returns to. Going backwards while inserting at the
    // head leaves every list in rising array order.
    for (uint32_t l = kept; l-- > 0;)
    {
        const uint32_t poly = tile->links[l].poly;
        tile->links[l].next = tile->firstLink[poly];
        tile->firstLink[poly] = l;
    }
}

void dtNavMesh::connectAround(dtMeshTile* tile)
{
    // Each neighbour learns the links from its side to the new tile.
    ForEachTileAround(*this, tile->header->x, tile->header->y,
                      [&](const dtMeshTile* other, int side)
                      {
                          if (side < 0 && other == tile)
                              return;
                          // The visit tells where other lies from the new tile, but
                          // connectExternal wants the view from other: a neighbour on side 0 sees
                          // the new tile on side 4.
                          connectExternal(const_cast<dtMeshTile*>(other), tile, side < 0 ? -1 : (side + 4) & 7);
                      });
}

// Cleans the 3 x 3 block of cells, including the removed tile's own, since tiles sharing a cell
// are linked as well.
void dtNavMesh::unconnectAround(int32_t x, int32_t y, uint32_t slot)
{
    constexpr int kMaxNeighbours = 32;
    const dtMeshTile* found[kMaxNeighbours];
    for (int64_t ny = int64_t(y) - 1; ny <= int64_t(y) + 1; ++ny)
        for (int64_t nx = int64_t(x) - 1; nx <= int64_t(x) + 1; ++nx)
        {
            if (nx < INT32_MIN || nx > INT32_MAX || ny < INT32_MIN || ny > INT32_MAX)
                continue;
            const int n = getTilesAt(int32_t(nx), int32_t(ny), found, kMaxNeighbours);
            for (int t = 0; t < n; ++t)
                dropLinksTo(const_cast<dtMeshTile*>(found[t]), slot);
        }
}

// Rebuilds all links that leave this tile, first those between its own polygons, then those across
// its borders. Links from the neighbours back to it are the work of connectAround.
void dtNavMesh::relinkTile(dtMeshTile* tile)
{
    freeTileLinks(tile);
    const dtPolyRef base = getPolyRefBase(tile);
    for (int i = 0; i < tile->header->polyCount; ++i)
    {
        const dtPoly& poly = tile->polys[i];
        for (int j = 0; j < poly.vertCount; ++j)
        {
            const uint16_t nei = poly.neis[j];
            if (nei == 0 || (nei & DT_EXT_LINK))
                continue;
            // Undoes the + 1 of the stored neighbour, so value 5 links to polygon 4.
            pushLink(tile, i, base | dtPolyRef(nei - 1), uint8_t(j), 0xff);
        }
    }
    ForEachTileAround(*this, tile->header->x, tile->header->y,
                      [&](const dtMeshTile* other, int side)
                      {
                          if (side < 0 && other == tile)
                              return;
                          connectExternal(tile, other, side);
                      });
}

// All checks and allocations come before the tile is filled in, so a failed call adds no tile and
// leaves the blob with the caller. After success the slot points straight into the blob, which
// must stay in place until removal. With DT_TILE_FREE_DATA the mesh releases it through dtFree, so
// it must come from the matching allocator.
dtStatus dtNavMesh::addTile(uint8_t* data, int dataSize, int flags, uint32_t dataId, dtTileRef* result)
{
    if (result)
        *result = 0;
    if (!m_buckets || !data || dataSize < int(sizeof(dtMeshHeader)))
        return DT_FAILURE | DT_INVALID_PARAM;
    const dtMeshHeader* header = reinterpret_cast<const dtMeshHeader*>(data);
    if (header->magic != DT_NAVMESH_MAGIC)
        return DT_FAILURE | DT_WRONG_MAGIC;
    if (header->version != DT_NAVMESH_VERSION)
        return DT_FAILURE | DT_WRONG_VERSION;
    if (getTileAtMutable(dataId, header->x, header->y))
        return DT_FAILURE;
    if (dtTileDataSize(*header) != dataSize)
        return DT_FAILURE;
    // The mesh follows every index of the blob; a damaged one must not lead it outside.
    if (!dtValidateTileIndices(data, dataSize))
        return DT_FAILURE;
    // Searches over a point that is not a number never settle.
    if (!dtValidateTileCoordinates(data, dataSize))
        return DT_FAILURE | DT_INVALID_PARAM;
    if (!m_nextFree && !growSlots())
        return DT_FAILURE | DT_OUT_OF_MEMORY;

    // The slot is only looked at here and leaves the free list once firstLink is allocated; taking
    // it sooner would lose it when that allocation fails.
    dtMeshTile* tile = m_nextFree;
    uint32_t* firstLink = nullptr;
    if (header->polyCount > 0)
    {
        firstLink = static_cast<uint32_t*>(dtAlloc(sizeof(uint32_t) * uint32_t(header->polyCount)));
        if (!firstLink)
            return DT_FAILURE | DT_OUT_OF_MEMORY;
    }
    m_nextFree = tile->next;

    const uint8_t* at = data + sizeof(dtMeshHeader);
    tile->header = header;
    tile->verts = reinterpret_cast<const float*>(at);
    at += kTileVertexBytes * header->vertCount;
    tile->polys = reinterpret_cast<const dtPoly*>(at);
    at += sizeof(dtPoly) * size_t(header->polyCount);
    tile->detailMeshes = reinterpret_cast<const dtPolyDetail*>(at);
    at += sizeof(dtPolyDetail) * size_t(header->detailMeshCount);
    tile->detailVerts = reinterpret_cast<const float*>(at);
    at += kTileDetailVertexBytes * header->detailVertCount;
    tile->detailTris = reinterpret_cast<const uint16_t*>(at);
    at += kTileDetailTriangleBytes * header->detailTriCount;
    tile->bvTree = header->bvNodeCount ? reinterpret_cast<const dtBVNode*>(at) : nullptr;
    tile->data = data;
    tile->dataSize = dataSize;
    tile->flags = flags;
    tile->dataId = dataId;
    dtFree(tile->firstLink);
    tile->firstLink = firstLink;
    tile->linkCount = 0;

    const uint32_t bucket = dtComputeTileHash(header->x, header->y, m_bucketMask);
    tile->next = m_buckets[bucket];
    m_buckets[bucket] = tile;
    ++m_tileCount;

    // Both calls are needed, as links run one way: the first gives the new tile its links, the
    // second gives its neighbours theirs to it.
    relinkTile(tile);
    connectAround(tile);

    // The first tile starts the range, which would otherwise take in the initial values. Removal
    // does not shrink it, so getTileRange may cover cells that are empty by now.
    if (!m_rangeSet)
    {
        m_minX = m_maxX = header->x;
        m_minY = m_maxY = header->y;
        m_rangeSet = true;
    }
    m_minX = std::min(m_minX, header->x);
    m_maxX = std::max(m_maxX, header->x);
    m_minY = std::min(m_minY, header->y);
    m_maxY = std::max(m_maxY, header->y);
    bumpRevision();
    if (result)
        *result = getTileRef(tile);
    return DT_SUCCESS;
}

// Gives the blob back through data and dataSize only if the mesh does not own it. Under
// DT_TILE_FREE_DATA it is freed here and both outputs stay empty.
dtStatus dtNavMesh::removeTile(dtTileRef ref, uint8_t** data, int* dataSize)
{
    if (data)
        *data = nullptr;
    if (dataSize)
        *dataSize = 0;
    if (!ref)
        return DT_FAILURE | DT_INVALID_PARAM;
    dtMeshTile* tile = const_cast<dtMeshTile*>(getTileByRef(ref));
    if (!tile)
        return DT_FAILURE | DT_INVALID_PARAM;

    // Copied now, because the header lies inside the blob, which may be freed before
    // unconnectAround needs the cell.
    const int32_t x = tile->header->x;
    const int32_t y = tile->header->y;
    // Walks the addresses of the next pointers, so unhooking the first tile of a bucket needs no
    // special case.
    dtMeshTile** link = &m_buckets[dtComputeTileHash(x, y, m_bucketMask)];
    while (*link && *link != tile)
        link = &(*link)->next;
    if (*link)
        *link = tile->next;

    if (tile->flags & DT_TILE_FREE_DATA)
        dtFree(tile->data);
    else
    {
        if (data)
            *data = tile->data;
        if (dataSize)
            *dataSize = tile->dataSize;
    }
    dtFree(tile->firstLink);
    tile->firstLink = nullptr;
    tile->linkCount = 0;
    tile->header = nullptr;
    tile->data = nullptr;
    tile->dataSize = 0;
    tile->flags = 0;
    tile->dataId = 0;
    // From here on old references to the slot fail. The slot keeps its links array for the next
    // tile placed in it.
    tile->salt = NextSalt(tile->salt);
    tile->next = m_nextFree;
    m_nextFree = tile;
    --m_tileCount;

    unconnectAround(x, y, tile->index);
    bumpRevision();
    return DT_SUCCESS;
}

// For an off-mesh connection this succeeds but leaves tile and poly null. Callers must test poly
// before using it; getPolyFlags and getPolyArea take the null as the cue to read the connection
// instead.
dtStatus dtNavMesh::getTileAndPolyByRef(dtPolyRef ref, const dtMeshTile** tile, const dtPoly** poly) const
{
    if (tile)
        *tile = nullptr;
    if (poly)
        *poly = nullptr;
    if (!ref)
        return DT_FAILURE;
    const uint32_t kind = dtDecodeRefKind(ref);
    const uint32_t index = dtDecodeRefIndex(ref);
    if (kind == DT_REF_KIND_OFFMESH)
        return getOffMeshConnection(ref) ? DT_SUCCESS : (DT_FAILURE | DT_INVALID_PARAM);
    if (kind != DT_REF_KIND_POLY)
        return DT_FAILURE | DT_INVALID_PARAM;
    const uint32_t slot = dtDecodeRefTile(ref);
    if (slot >= m_slotCount)
        return DT_FAILURE | DT_INVALID_PARAM;
    const dtMeshTile* t = m_slots[slot];
    if (t->salt != dtDecodeRefSalt(ref) || !t->header)
        return DT_FAILURE | DT_INVALID_PARAM;
    if (index >= uint32_t(t->header->polyCount))
        return DT_FAILURE | DT_INVALID_PARAM;
    if (tile)
        *tile = t;
    if (poly)
        *poly = &t->polys[index];
    return DT_SUCCESS;
}

bool dtNavMesh::isValidPolyRef(dtPolyRef ref) const
{
    return dtStatusSucceed(getTileAndPolyByRef(ref, nullptr, nullptr));
}

dtStatus dtNavMesh::getPolyFlags(dtPolyRef ref, uint32_t* flags) const
{
    const dtMeshTile* tile;
    const dtPoly* poly;
    const dtStatus status = getTileAndPolyByRef(ref, &tile, &poly);
    if (dtStatusFailed(status))
        return status;
    *flags = poly ? poly->flags : getOffMeshConnection(ref)->params.flags;
    return DT_SUCCESS;
}

dtStatus dtNavMesh::getPolyArea(dtPolyRef ref, uint8_t* area) const
{
    const dtMeshTile* tile;
    const dtPoly* poly;
    const dtStatus status = getTileAndPolyByRef(ref, &tile, &poly);
    if (dtStatusFailed(status))
        return status;
    *area = poly ? poly->area : getOffMeshConnection(ref)->params.area;
    return DT_SUCCESS;
}

// Works for off-mesh connections alone; a reference to a tile polygon is refused with
// DT_INVALID_PARAM.
dtStatus dtNavMesh::setPolyFlags(dtPolyRef ref, uint32_t flags)
{
    dtOffMeshConnection* con = const_cast<dtOffMeshConnection*>(getOffMeshConnection(ref));
    if (!con)
        return DT_FAILURE | DT_INVALID_PARAM;
    con->params.flags = flags;
    bumpRevision();
    return DT_SUCCESS;
}

// Takes the slot freed last before growing the array, and keeps the salt that removal gave it, so
// references to the earlier connection stay invalid. Returns 0 on failure, also while the mesh has
// no tiles.
dtPolyRef dtNavMesh::addOffMeshConnection(const dtOffMeshConnectionParams& params)
{
    if (m_tileCount == 0)
        return 0;
    uint32_t index = m_offMeshFree;
    if (index != DT_NULL_LINK)
        m_offMeshFree = m_offMesh[index].nextFree;
    else
    {
        if (m_offMeshCount == m_offMeshCapacity)
        {
            if (m_offMeshCapacity >= DT_MAX_OFFMESH_CONNECTIONS)
                return 0;
            // Capacity runs 16, 32, 64 up to the maximum. The records themselves move here, unlike
            // tiles, so a pointer from getOffMeshConnection must not be held across an add.
            const uint32_t capacity = std::min(DT_MAX_OFFMESH_CONNECTIONS, m_offMeshCapacity ? m_offMeshCapacity * 2 : 16);
            auto* grown = static_cast<dtOffMeshConnection*>(dtRealloc(m_offMesh, sizeof(dtOffMeshConnection) * capacity));
            if (!grown)
                return 0;
            m_offMesh = grown;
            m_offMeshCapacity = capacity;
        }
        index = m_offMeshCount++;
        m_offMesh[index].salt = 1;
    }
    dtOffMeshConnection& con = m_offMesh[index];
    con.params = params;
    // A negative modifier asks for the default, while 0 is kept as a real value.
    if (con.params.costModifier < 0.0f)
        con.params.costModifier = DT_DEFAULT_OFFMESH_COST_MODIFIER;
    con.used = true;
    con.nextFree = DT_NULL_LINK;
    ++m_offMeshLive;
    bumpRevision();
    return dtEncodeRef(con.salt, 0, DT_REF_KIND_OFFMESH, index);
}

// The used flag turns away a removed connection, and the salt turns away a reference from before
// the slot was reused.
const dtOffMeshConnection* dtNavMesh::getOffMeshConnection(dtPolyRef ref) const
{
    if (dtDecodeRefKind(ref) != DT_REF_KIND_OFFMESH)
        return nullptr;
    const uint32_t index = dtDecodeRefIndex(ref);
    if (index >= m_offMeshCount)
        return nullptr;
    const dtOffMeshConnection& con = m_offMesh[index];
    return con.used && con.salt == dtDecodeRefSalt(ref) ? &con : nullptr;
}

dtPolyRef dtNavMesh::getOffMeshConnectionRefAt(uint32_t slot) const
{
    if (slot >= m_offMeshCount || !m_offMesh[slot].used)
        return 0;
    return dtEncodeRef(m_offMesh[slot].salt, 0, DT_REF_KIND_OFFMESH, slot);
}

dtStatus dtNavMesh::removeOffMeshConnection(dtPolyRef ref)
{
    dtOffMeshConnection* con = const_cast<dtOffMeshConnection*>(getOffMeshConnection(ref));
    if (!con)
        return DT_FAILURE | DT_INVALID_PARAM;
    con->used = false;
    con->salt = NextSalt(con->salt);
    con->nextFree = m_offMeshFree;
    // The record's distance from the start of the array is its slot index, which becomes the new
    // head of the free list.
    m_offMeshFree = uint32_t(con - m_offMesh);
    --m_offMeshLive;
    bumpRevision();
    return DT_SUCCESS;
}

dtStatus dtNavMesh::setOffMeshConnectionCostModifier(dtPolyRef ref, float cost)
{
    dtOffMeshConnection* con = const_cast<dtOffMeshConnection*>(getOffMeshConnection(ref));
    if (!con)
        return DT_FAILURE | DT_INVALID_PARAM;
    con->params.costModifier = cost < 0.0f ? DT_DEFAULT_OFFMESH_COST_MODIFIER : cost;
    return DT_SUCCESS;
}

dtStatus dtNavMesh::getOffMeshConnectionUserId(dtPolyRef ref, uint32_t* userId) const
{
    const dtOffMeshConnection* con = getOffMeshConnection(ref);
    if (!con)
        return DT_FAILURE | DT_INVALID_PARAM;
    *userId = con->params.userId;
    return DT_SUCCESS;
}

// Gives the end points in the order of travel. A one-way connection keeps its stored order, and so
// does a two-way one when prevRef is 0, stale or itself an off-mesh connection.
dtStatus dtNavMesh::getOffMeshConnectionPolyEndPoints(dtPolyRef prevRef, dtPolyRef polyRef, float* startPos,
                                                      float* endPos) const
{
    const dtOffMeshConnection* con = getOffMeshConnection(polyRef);
    if (!con || !startPos || !endPos)
        return DT_FAILURE | DT_INVALID_PARAM;
    const float* from = con->params.start;
    const float* to = con->params.end;
    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    if (con->params.bidirectional && prevRef && dtStatusSucceed(getTileAndPolyByRef(prevRef, &tile, &poly)) && poly &&
        poly->vertCount > 0)
    {
        float cx = 0.0f, cz = 0.0f;
        for (int i = 0; i < poly->vertCount; ++i)
        {
            cx += tile->verts[poly->verts[i] * 3] / float(poly->vertCount);
            cz += tile->verts[poly->verts[i] * 3 + 2] / float(poly->vertCount);
        }
        // The end nearer to the previous polygon's centre becomes the start. With ends at x = 0
        // and x = 10 and the centre at x = 8, the squares are 64 and 4, so the two are swapped.
        // Height is ignored, and a tie keeps the stored order.
        const float ds = (from[0] - cx) * (from[0] - cx) + (from[2] - cz) * (from[2] - cz);
        const float de = (to[0] - cx) * (to[0] - cx) + (to[2] - cz) * (to[2] - cz);
        if (de < ds)
            std::swap(from, to);
    }
    for (int k = 0; k < 3; ++k)
    {
        startPos[k] = from[k];
        endPos[k] = to[k];
    }
    return DT_SUCCESS;
}
