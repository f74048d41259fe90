/*
 * Answers spatial questions about a navigation mesh and sets up the node storage of a query
 * object. Box lookup is the base: queryPolygons gathers polygons whose bounds touch a box, and
 * findNearestPoly then runs closestPointOnPoly on each candidate. getPolyHeight builds on the same
 * projection, while the wall and neighbourhood queries start from a known polygon and follow the
 * links of its tile. These queries are const, read the mesh passed to init and keep their working
 * state in locals. The node pool and open list belong to the query object, which sizes them in
 * init and releases them in its destructor.
 */
#include "navigation/DetourNavMeshQuery.h"

#include "core/memory/DynamicArray.h"
#include "navigation/DetourAlloc.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace
{

// Ends the hash chains of dtNodePool. Pools hold at most 65535 nodes, so the highest real index is
// 65534 and cannot collide with this value.
constexpr uint16_t kNullIndex = 0xffff;
constexpr int kMaxQueryPolys = 128;

// Callers keep only the low bits of the result through a mask, so the shifts fold the high bits of
// the 64-bit reference down into them.
uint32_t HashRef(dtPolyRef ref)
{
    uint64_t a = ref;
    a += ~(a << 31);
    a ^= (a >> 20);
    a += (a << 6);
    a ^= (a >> 12);
    a += ~(a << 22);
    a ^= (a >> 32);
    return uint32_t(a);
}

bool OverlapBounds(const float* amin, const float* amax, const float* bmin, const float* bmax)
{
    return amin[0] <= bmax[0] && amax[0] >= bmin[0] && amin[1] <= bmax[1] && amax[1] >= bmin[1] &&
           amin[2] <= bmax[2] && amax[2] >= bmin[2];
}

// The comparisons are inclusive, so boxes that merely touch count as overlapping. That suits
// coarse culling, where an extra candidate costs little but a missed one is lost.
bool OverlapQuantBounds(const uint16_t* amin, const uint16_t* amax, const uint16_t* bmin, const uint16_t* bmax)
{
    return amin[0] <= bmax[0] && amax[0] >= bmin[0] && amin[1] <= bmax[1] && amax[1] >= bmin[1] &&
           amin[2] <= bmax[2] && amax[2] >= bmin[2];
}

// Minimums are rounded down and maximums up, so a quantised box can grow but not shrink. With
// origin 10 and factor 4, the value 10.3 gives 1.2, which becomes 1 as a minimum and 2 as a
// maximum.
uint16_t QuantiseClamped(float value, float origin, float factor, bool roundUp)
{
    float q = (value - origin) * factor;
    q = roundUp ? std::ceil(q) : std::floor(q);
    // Written as a negated comparison so that a NaN also ends up as 0. Both limits are applied
    // before the cast because converting an out-of-range float to uint16_t is undefined.
    if (!(q > 0.0f))
        return 0;
    return q >= 65535.0f ? 65535 : uint16_t(q);
}

const float* PolyVertex(const dtMeshTile* tile, const dtPoly& poly, int i)
{
    return tile->verts + size_t(poly.verts[i]) * 3;
}

// Detail triangles index one combined list: first the polygon's own vertices, then the extra ones
// of its detail mesh. With vertCount 4 and vertBase 10, index 3 is the polygon's last corner and
// index 6 is entry 10 + 2 = 12 of detailVerts.
const float* DetailVertex(const dtMeshTile* tile, const dtPoly& poly, const dtPolyDetail& detail, uint16_t i)
{
    if (i < poly.vertCount)
        return PolyVertex(tile, poly, i);
    return tile->detailVerts + (size_t(detail.vertBase) + (i - poly.vertCount)) * 3;
}

// The closest point of segment (a, b) to p in x/z, with its height interpolated.
void ClosestOnSegment2D(const float* p, const float* a, const float* b, float* out)
{
    const float dx = b[0] - a[0];
    const float dz = b[2] - a[2];
    const float length = dx * dx + dz * dz;
    // A segment with no x/z length would divide by zero, so t stays 0 and the result is point a.
    float t = length > 0.0f ? ((p[0] - a[0]) * dx + (p[2] - a[2]) * dz) / length : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    out[0] = a[0] + dx * t;
    out[1] = a[1] + (b[1] - a[1]) * t;
    out[2] = a[2] + dz * t;
}

// Solves p = a + u(c - a) + v(b - a) in x/z and applies the same weights to the heights. With
// heights a = 1, b = 5, c = 3 and u = 0.5, v = 0.25, the result is 1 + 1 + 1 = 3. Dividing by the
// signed denom makes either winding work.
bool HeightInTriangle(const float* p, const float* a, const float* b, const float* c, float& height)
{
    const float v0x = c[0] - a[0], v0z = c[2] - a[2];
    const float v1x = b[0] - a[0], v1z = b[2] - a[2];
    const float v2x = p[0] - a[0], v2z = p[2] - a[2];
    const float denom = v0x * v1z - v0z * v1x;
    // A triangle that is vertical or collapsed has no area in x/z, so no height can be solved from
    // it.
    if (std::fabs(denom) < 1e-12f)
        return false;
    const float u = (v1z * v2x - v1x * v2z) / denom;
    const float v = (v0x * v2z - v0z * v2x) / denom;
    // The tolerance keeps a point on an edge shared by two triangles from being rejected by both
    // through rounding.
    constexpr float eps = 1e-4f;
    if (u < -eps || v < -eps || u + v > 1.0f + eps)
        return false;
    height = a[1] + (c[1] - a[1]) * u + (b[1] - a[1]) * v;
    return true;
}

} // namespace

// The hash size must be a power of two because lookups mask with m_hashSize - 1 instead of taking
// a remainder. A constructor has no status to return, so the owner has to ask isValid() before
// using the pool.
dtNodePool::dtNodePool(int maxNodes, int hashSize) : m_maxNodes(maxNodes), m_hashSize(hashSize)
{
    if (maxNodes <= 0 || maxNodes > kNullIndex || hashSize <= 0 || (hashSize & (hashSize - 1)))
        return;
    m_nodes = static_cast<dtNode*>(dtAlloc(uint32_t(sizeof(dtNode)) * uint32_t(maxNodes)));
    m_next = static_cast<uint16_t*>(dtAlloc(uint32_t(sizeof(uint16_t)) * uint32_t(maxNodes)));
    m_first = static_cast<uint16_t*>(dtAlloc(uint32_t(sizeof(uint16_t)) * uint32_t(hashSize)));
    if (isValid())
        clear();
}

dtNodePool::~dtNodePool()
{
    dtFree(m_nodes);
    dtFree(m_next);
    dtFree(m_first);
}

void dtNodePool::clear()
{
    // Filling every byte with 0xff sets each bucket to 0xffff, which is kNullIndex. Nodes and next
    // links may keep old contents, since getNode rewrites a slot before linking it into a chain.
    std::memset(m_first, 0xff, sizeof(uint16_t) * size_t(m_hashSize));
    m_nodeCount = 0;
}

dtNode* dtNodePool::findNode(dtPolyRef id) const
{
    for (uint16_t i = m_first[HashRef(id) & uint32_t(m_hashSize - 1)]; i != kNullIndex; i = m_next[i])
        if (m_nodes[i].id == id)
            return &m_nodes[i];
    return nullptr;
}

// Returns the node already stored for id, or claims the next unused slot, and gives null once the
// pool is full. A new node is all zero apart from its id. The array does not move during the
// pool's life, but clear() lets slots be handed out again, so node pointers must not be kept
// across it.
dtNode* dtNodePool::getNode(dtPolyRef id)
{
    if (dtNode* node = findNode(id))
        return node;
    if (m_nodeCount >= m_maxNodes)
        return nullptr;
    const uint16_t i = uint16_t(m_nodeCount++);
    dtNode& node = m_nodes[i];
    std::memset(&node, 0, sizeof(node));
    node.id = id;
    const uint32_t bucket = HashRef(id) & uint32_t(m_hashSize - 1);
    // The old head has to be saved in m_next before the bucket is overwritten, or the rest of the
    // chain would be lost.
    m_next[i] = m_first[bucket];
    m_first[bucket] = i;
    return &node;
}

// The object is built by placement new in dtAlloc memory, so it must be released with
// dtFreeNavMeshQuery and not with delete. Returns null when the allocation fails.
dtNavMeshQuery* dtAllocNavMeshQuery()
{
    void* block = dtAlloc(sizeof(dtNavMeshQuery));
    return block ? new (block) dtNavMeshQuery() : nullptr;
}

void dtFreeNavMeshQuery(dtNavMeshQuery* query)
{
    if (!query)
        return;
    // The destructor has to run first, as it releases the pool and open list through members that
    // live in this block.
    query->~dtNavMeshQuery();
    dtFree(query);
}

// The mesh is not released here: the query only borrows it, so it has to outlive every use of the
// query.
dtNavMeshQuery::~dtNavMeshQuery()
{
    dtFree(m_open);
    if (m_nodePool)
    {
        m_nodePool->~dtNodePool();
        dtFree(m_nodePool);
    }
}

// May be called again on the same object. A pool that is already large enough is cleared and kept,
// and the open list only ever grows, so repeated calls with the same or a smaller size allocate
// nothing. Any sliced query in progress is discarded.
dtStatus dtNavMeshQuery::init(const dtNavMesh* mesh, int maxNodes)
{
    if (!mesh || maxNodes <= 0 || maxNodes > int(kNullIndex))
        return DT_FAILURE | DT_INVALID_PARAM;
    m_mesh = mesh;
    if (!m_nodePool || m_nodePool->getMaxNodes() < maxNodes)
    {
        if (m_nodePool)
        {
            m_nodePool->~dtNodePool();
            dtFree(m_nodePool);
            // Reset at once, because the allocation below may fail and the destructor would
            // otherwise free the old pool a second time.
            m_nodePool = nullptr;
        }
        // Picks the smallest power of two not below maxNodes / 4, for about four nodes per bucket
        // in a full pool. For 2000 nodes the target is 500 and the size becomes 512; for fewer
        // than 8 it stays at 1.
        int hashSize = 1;
        while (hashSize < maxNodes / 4)
            hashSize <<= 1;
        void* block = dtAlloc(sizeof(dtNodePool));
        if (!block)
            return DT_FAILURE | DT_OUT_OF_MEMORY;
        m_nodePool = new (block) dtNodePool(maxNodes, hashSize);
        if (!m_nodePool->isValid())
        {
            m_nodePool->~dtNodePool();
            dtFree(m_nodePool);
            m_nodePool = nullptr;
            return DT_FAILURE | DT_OUT_OF_MEMORY;
        }
    }
    else
        m_nodePool->clear();
    if (m_openCapacity < maxNodes)
    {
        dtFree(m_open);
        m_open = static_cast<dtNode**>(dtAlloc(uint32_t(sizeof(dtNode*)) * uint32_t(maxNodes)));
        // On failure the capacity drops to 0 along with the null pointer, so a later init tries
        // the allocation again instead of relying on a list that is gone.
        m_openCapacity = m_open ? maxNodes : 0;
        if (!m_open)
            return DT_FAILURE | DT_OUT_OF_MEMORY;
    }
    m_openCount = 0;
    m_query = SlicedQuery{};
    return DT_SUCCESS;
}

// Collects references of polygons whose bounding boxes meet the query box; the polygon's exact
// shape is not tested. A null filter accepts everything. When more than maxPolys match, the first
// ones found are kept and the success status also carries DT_BUFFER_TOO_SMALL.
dtStatus dtNavMeshQuery::queryPolygons(const float* center, const float* halfExtents, const dtQueryFilter* filter,
                                       dtPolyRef* polys, int* polyCount, int maxPolys) const
{
    *polyCount = 0;
    if (!m_mesh || !center || !halfExtents || maxPolys < 0)
        return DT_FAILURE | DT_INVALID_PARAM;
    float bmin[3], bmax[3];
    for (int k = 0; k < 3; ++k)
    {
        bmin[k] = center[k] - halfExtents[k];
        bmax[k] = center[k] + halfExtents[k];
    }
    int32_t minX, minY, maxX, maxY;
    m_mesh->calcTileLoc(bmin, &minX, &minY);
    m_mesh->calcTileLoc(bmax, &maxX, &maxY);
    int32_t lowX, lowY, highX, highY;
    m_mesh->getTileRange(&lowX, &lowY, &highX, &highY);
    // Clipping to the range of tiles the mesh reports keeps a huge box from walking empty grid
    // cells. If the box lies wholly outside, a minimum exceeds its maximum and the loops below do
    // nothing.
    minX = std::max(minX, lowX), minY = std::max(minY, lowY);
    maxX = std::min(maxX, highX), maxY = std::min(maxY, highY);
    bool overflow = false;
    int n = 0;
    constexpr int kMaxLayers = 32;
    const dtMeshTile* tiles[kMaxLayers];
    auto visit = [&](const dtMeshTile* tile)
    {
        // The base reference identifies the tile, and the polygon index is combined into it with a
        // bitwise or.
        const dtPolyRef base = m_mesh->getPolyRefBase(tile);
        auto take = [&](int p)
        {
            if (filter && !filter->passPoly(tile->polys[p]))
                return;
            if (n < maxPolys)
                polys[n++] = base | dtPolyRef(p);
            else
                overflow = true;
        };
        const dtMeshHeader* h = tile->header;
        if (tile->bvTree)
        {
            const float q = h->bvQuantFactor;
            uint16_t qmin[3], qmax[3];
            for (int k = 0; k < 3; ++k)
            {
                // Not std::clamp: a stored box may be inverted or not a number.
                const float lo = std::min(std::max(bmin[k], h->bmin[k]), h->bmax[k]);
                const float hi = std::min(std::max(bmax[k], h->bmin[k]), h->bmax[k]);
                // Tree nodes store their bounds as integers relative to the tile's minimum corner,
                // so the query box is brought into the same units before comparing.
                qmin[k] = QuantiseClamped(lo, h->bmin[k], q, false);
                qmax[k] = QuantiseClamped(hi, h->bmin[k], q, true);
            }
            int i = 0;
            // The tree is a flat array walked without a stack. A node with i >= 0 is a leaf naming
            // a polygon; a negative i holds the distance to the entry after its subtree. At entry
            // 3 with i = -5, a miss jumps to entry 8, while a hit goes on to entry 4.
            while (i < h->bvNodeCount)
            {
                const dtBVNode& node = tile->bvTree[i];
                const bool overlap = OverlapQuantBounds(qmin, qmax, node.bmin, node.bmax);
                const bool leaf = node.i >= 0;
                if (leaf && overlap)
                    take(node.i);
                if (overlap || leaf)
                    ++i;
                else
                    i += std::max(1, -node.i);
            }
        }
        else
        {
            // No tree: every polygon is tested against the box.
            for (int p = 0; p < h->polyCount; ++p)
            {
                const dtPoly& poly = tile->polys[p];
                float pmin[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
                float pmax[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
                for (int j = 0; j < poly.vertCount; ++j)
                {
                    const float* v = PolyVertex(tile, poly, j);
                    for (int k = 0; k < 3; ++k)
                        pmin[k] = std::min(pmin[k], v[k]), pmax[k] = std::max(pmax[k], v[k]);
                }
                if (OverlapBounds(bmin, bmax, pmin, pmax))
                    take(p);
            }
        }
    };
    // A box over more grid cells than there are tile slots walks the slots.
    const double cells = (double(maxX) - double(minX) + 1.0) * (double(maxY) - double(minY) + 1.0);
    if (maxX >= minX && maxY >= minY && cells > double(m_mesh->getMaxTiles()))
    {
        for (int i = 0; i < m_mesh->getMaxTiles(); ++i)
        {
            const dtMeshTile* tile = m_mesh->getTile(i);
            // A slot without a header holds no tile, so the header is tested before its
            // coordinates are read.
            if (tile->header && tile->header->x >= minX && tile->header->x <= maxX && tile->header->y >= minY &&
                tile->header->y <= maxY)
                visit(tile);
        }
    }
    else
    {
        // 64-bit counters: the last column may be the largest 32-bit one.
        for (int64_t y = minY; y <= maxY; ++y)
            for (int64_t x = minX; x <= maxX; ++x)
            {
                // Several tiles can share one grid cell as layers, so each one returned is
                // visited.
                const int count = m_mesh->getTilesAt(int32_t(x), int32_t(y), tiles, kMaxLayers);
                for (int t = 0; t < count; ++t)
                    visit(tiles[t]);
            }
    }
    *polyCount = n;
    return overflow ? (DT_SUCCESS | DT_BUFFER_TOO_SMALL) : DT_SUCCESS;
}

// For a position inside the polygon in x/z, x and z are kept and only the height is replaced by
// that of the surface. Otherwise the result is the nearest point on the outline, with the height
// interpolated along that edge. The distance used to choose the edge ignores height.
dtStatus dtNavMeshQuery::closestPointOnPoly(dtPolyRef ref, const float* pos, float* closest, bool* posOverPoly) const
{
    const dtMeshTile* tile;
    const dtPoly* poly;
    if (!m_mesh || dtStatusFailed(m_mesh->getTileAndPolyByRef(ref, &tile, &poly)) || !poly)
        return DT_FAILURE | DT_INVALID_PARAM;
    // Inside in x/z when on the same side of every edge, whichever way the
    // polygon winds.
    bool anyLeft = false, anyRight = false;
    float best[3] = {pos[0], pos[1], pos[2]};
    float bestDist = FLT_MAX;
    for (int j = 0; j < poly->vertCount; ++j)
    {
        const float* a = PolyVertex(tile, *poly, j);
        const float* b = PolyVertex(tile, *poly, (j + 1) % poly->vertCount);
        const float cross = (b[0] - a[0]) * (pos[2] - a[2]) - (b[2] - a[2]) * (pos[0] - a[0]);
        anyLeft |= cross > 0.0f;
        anyRight |= cross < 0.0f;
        float on[3];
        ClosestOnSegment2D(pos, a, b, on);
        const float d = (on[0] - pos[0]) * (on[0] - pos[0]) + (on[2] - pos[2]) * (on[2] - pos[2]);
        if (d < bestDist)
            bestDist = d, best[0] = on[0], best[1] = on[1], best[2] = on[2];
    }
    // A zero cross product sets neither flag, so a position exactly on an edge counts as inside.
    // The test relies on the polygon being convex.
    const bool inside = !(anyLeft && anyRight);
    if (inside)
    {
        best[0] = pos[0], best[2] = pos[2];
        const uint32_t index = dtDecodeRefIndex(ref);
        const dtPolyDetail& detail = tile->detailMeshes[index];
        bool found = false;
        for (uint32_t t = 0; t < detail.triCount && !found; ++t)
        {
            // Each detail triangle takes four values, of which the first three are vertex indices;
            // the fourth is not read here.
            const uint16_t* tri = tile->detailTris + (size_t(detail.triBase) + t) * 4;
            float height;
            if (HeightInTriangle(pos, DetailVertex(tile, *poly, detail, tri[0]),
                                 DetailVertex(tile, *poly, detail, tri[1]), DetailVertex(tile, *poly, detail, tri[2]),
                                 height))
                best[1] = height, found = true;
        }
        // Reached when no detail triangle covers the position, for instance when there are none.
        // The mean corner height stands in: corners at 1, 1, 3 and 3 give 2.
        if (!found)
        {
            float sum = 0.0f;
            for (int j = 0; j < poly->vertCount; ++j)
                sum += PolyVertex(tile, *poly, j)[1];
            best[1] = sum / float(poly->vertCount);
        }
    }
    std::memcpy(closest, best, sizeof(best));
    if (posOverPoly)
        *posOverPoly = inside;
    return DT_SUCCESS;
}

dtStatus dtNavMeshQuery::getPolyHeight(dtPolyRef ref, const float* pos, float* height) const
{
    float closest[3];
    bool over = false;
    const dtStatus status = closestPointOnPoly(ref, pos, closest, &over);
    if (dtStatusFailed(status))
        return status;
    // Outside the polygon, closest holds the height of a point on the outline and not one at pos,
    // so the call fails instead of returning it.
    if (!over)
        return DT_FAILURE | DT_INVALID_PARAM;
    if (height)
        *height = closest[1];
    return DT_SUCCESS;
}

// Finding nothing is still a success, with *nearestRef left at 0 and nearestPt untouched, so
// callers must test the reference. At most kMaxQueryPolys candidates are compared.
dtStatus dtNavMeshQuery::findNearestPoly(const float* center, const float* halfExtents, const dtQueryFilter* filter,
                                         dtPolyRef* nearestRef, float* nearestPt) const
{
    if (!nearestRef)
        return DT_FAILURE | DT_INVALID_PARAM;
    *nearestRef = 0;
    dtPolyRef polys[kMaxQueryPolys];
    int count = 0;
    const dtStatus status = queryPolygons(center, halfExtents, filter, polys, &count, kMaxQueryPolys);
    if (dtStatusFailed(status))
        return status;
    float bestDist = FLT_MAX;
    for (int i = 0; i < count; ++i)
    {
        float closest[3];
        bool over = false;
        if (dtStatusFailed(closestPointOnPoly(polys[i], center, closest, &over)))
            continue;
        const float dx = closest[0] - center[0], dy = closest[1] - center[1], dz = closest[2] - center[2];
        // Unlike the choice of edge inside closestPointOnPoly, this distance includes height, so
        // of two stacked floors the one nearer to center wins. On a tie the first candidate stays.
        const float d = dx * dx + dy * dy + dz * dz;
        if (d < bestDist)
        {
            bestDist = d;
            *nearestRef = polys[i];
            if (nearestPt)
                std::memcpy(nearestPt, closest, sizeof(closest));
        }
    }
    return DT_SUCCESS;
}

namespace
{

// Returns the squared distance in x/z and, through t, where on the segment the nearest point lies,
// from 0 at a to 1 at b. The caller can then interpolate a height from t.
float SegmentDistanceSqr2D(const float* p, const float* a, const float* b, float& t)
{
    const float dx = b[0] - a[0], dz = b[2] - a[2];
    const float d = dx * dx + dz * dz;
    t = d > 0.0f ? ((p[0] - a[0]) * dx + (p[2] - a[2]) * dz) / d : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float ex = a[0] + t * dx - p[0], ez = a[2] + t * dz - p[2];
    return ex * ex + ez * ez;
}

} // namespace

// Spreads outward from startRef across edges whose neighbour passes the filter and treats all
// other edges as walls. The distance is horizontal. Returns DT_FAILURE when the walk meets no
// wall, leaving the outputs unwritten.
dtStatus dtNavMeshQuery::findDistanceToWall(dtPolyRef startRef, const float* centerPos, const dtQueryFilter* filter,
                                            float* hitDist, float* hitPos, float* hitNormal, uint32_t* hitFlags) const
{
    if (!m_mesh || !filter || !hitDist || !hitPos || !hitNormal || !m_mesh->isValidPolyRef(startRef))
        return DT_FAILURE | DT_INVALID_PARAM;
    // Polygons in the order they were reached; the walk visits each once.
    DynamicArray<dtPolyRef> open(MemoryCategory::Temporary);
    open.PushBack(startRef);
    float best = 3.4e38f;
    bool found = false;
    float bestPos[3] = {};
    uint32_t bestFlags = 0;
    // The list is both queue and record of visited polygons: entries are not removed, and the size
    // is read again on each pass because the body appends to it.
    for (size_t next = 0; next < open.size(); ++next)
    {
        const dtMeshTile* tile = nullptr;
        const dtPoly* poly = nullptr;
        if (dtStatusFailed(m_mesh->getTileAndPolyByRef(open[next], &tile, &poly)))
            continue;
        const int index = int(poly - tile->polys);
        for (int e = 0, n = poly->vertCount; e < n; ++e)
        {
            const float* a = &tile->verts[poly->verts[e] * 3];
            const float* b = &tile->verts[poly->verts[(e + 1) % n] * 3];
            dtPolyRef across = 0;
            for (uint32_t l = m_mesh->getFirstLink(tile, index); l != DT_NULL_LINK; l = tile->links[l].next)
            {
                const dtLink& link = tile->links[l];
                // Only links of kind 0 lead to another polygon here; an edge that has none, or
                // whose neighbours all fail the filter, keeps across at 0 and is a wall.
                if (link.edge != e || dtDecodeRefKind(link.ref) != 0)
                    continue;
                const dtMeshTile* otherTile = nullptr;
                const dtPoly* other = nullptr;
                if (dtStatusSucceed(m_mesh->getTileAndPolyByRef(link.ref, &otherTile, &other)) &&
                    filter->passPoly(*other))
                {
                    across = link.ref;
                    break;
                }
            }
            float t = 0.0f;
            // Used in two ways: a wall edge may become the new best, while an open edge is crossed
            // only if it is nearer than the best wall so far. With a wall found at distance 2,
            // best is 4 and an opening at squared distance 9 is not crossed.
            const float d2 = SegmentDistanceSqr2D(centerPos, a, b, t);
            if (across == 0)
            {
                if (d2 < best)
                {
                    best = d2;
                    found = true;
                    for (int k = 0; k < 3; ++k)
                        bestPos[k] = a[k] + (b[k] - a[k]) * t;
                    bestFlags = poly->flags;
                }
                continue;
            }
            // Walls beyond the best one cannot be nearer.
            if (d2 >= best || std::find(open.begin(), open.end(), across) != open.end())
                continue;
            open.PushBack(across);
        }
    }
    if (!found)
        return DT_FAILURE;
    *hitDist = std::sqrt(best);
    for (int k = 0; k < 3; ++k)
        hitPos[k] = bestPos[k];
    // The normal points from the wall towards centerPos and lies flat. When the centre is on the
    // wall there is no direction to normalise, so it comes out as zero and callers must allow for
    // that.
    const float nx = centerPos[0] - bestPos[0], nz = centerPos[2] - bestPos[2];
    const float length = std::sqrt(nx * nx + nz * nz);
    hitNormal[0] = length > 0.0f ? nx / length : 0.0f;
    hitNormal[1] = 0.0f;
    hitNormal[2] = length > 0.0f ? nz / length : 0.0f;
    if (hitFlags)
        *hitFlags = bestFlags;
    return DT_SUCCESS;
}

float dtDistancePtSegSqr2D(const float* pt, const float* p, const float* q, float& t)
{
    return SegmentDistanceSqr2D(pt, p, q, t);
}

namespace
{

// The outline of a polygon in x/z, at most DT_VERTS_PER_POLYGON points.
int PolygonOutline(const dtMeshTile* tile, const dtPoly* poly, float* out)
{
    const int n = poly->vertCount;
    for (int i = 0; i < n; ++i)
    {
        // Drops the height and packs each corner as an x, z pair, so out needs room for two floats
        // per vertex.
        out[i * 2] = tile->verts[poly->verts[i] * 3];
        out[i * 2 + 1] = tile->verts[poly->verts[i] * 3 + 2];
    }
    return n;
}

// Separating axes of two convex outlines: true when they overlap by more
// than a sliver (shared edges do not count).
bool OutlinesOverlap(const float* a, int na, const float* b, int nb)
{
    constexpr float kSliver = 1e-4f;
    // The separating axis may be perpendicular to an edge of either outline, so the edges of both
    // are tried. One axis with a gap is enough to prove that they are apart.
    for (int pass = 0; pass < 2; ++pass)
    {
        const float* p = pass == 0 ? a : b;
        const int np = pass == 0 ? na : nb;
        for (int i = 0, j = np - 1; i < np; j = i++)
        {
            // The axis is not normalised, so projections, and with them the meaning of kSliver,
            // scale with the edge length.
            const float nx = p[i * 2 + 1] - p[j * 2 + 1], nz = -(p[i * 2] - p[j * 2]);
            float minA = FLT_MAX, maxA = -FLT_MAX, minB = FLT_MAX, maxB = -FLT_MAX;
            for (int k = 0; k < na; ++k)
            {
                const float d = a[k * 2] * nx + a[k * 2 + 1] * nz;
                minA = std::min(minA, d), maxA = std::max(maxA, d);
            }
            for (int k = 0; k < nb; ++k)
            {
                const float d = b[k * 2] * nx + b[k * 2 + 1] * nz;
                minB = std::min(minB, d), maxB = std::max(maxB, d);
            }
            // Two unit squares meeting at x = 1 project to 0..1 and 1..2 on the axis of that edge.
            // There 1 + 0.0001 >= 1 holds, so they count as separate.
            if (minA + kSliver >= maxB || minB + kSliver >= maxA)
                return false;
        }
    }
    return true;
}

} // namespace

// Gathers polygons around startRef, breadth first, through portals that come within radius of
// centerPos in x/z. Those accepted do not overlap one another in x/z, so the result can be treated
// as a flat patch. The start comes first with parent 0, and each later parent appears earlier in
// resultRef.
dtStatus dtNavMeshQuery::findLocalNeighbourhood(dtPolyRef startRef, const float* centerPos, float radius,
                                                const dtQueryFilter* filter, dtPolyRef* resultRef,
                                                dtPolyRef* resultParent, int* resultCount, int maxResult) const
{
    if (!resultCount)
        return DT_FAILURE | DT_INVALID_PARAM;
    *resultCount = 0;
    if (!m_mesh || !filter || !centerPos || !resultRef || maxResult <= 0 || !m_mesh->isValidPolyRef(startRef) ||
        !(radius >= 0.0f))
        return DT_FAILURE | DT_INVALID_PARAM;
    constexpr int kMaxStack = 48;
    dtPolyRef stack[kMaxStack];
    int stackCount = 0;
    dtPolyRef seen[kMaxStack];
    int seenCount = 0;
    stack[stackCount++] = startRef;
    seen[seenCount++] = startRef;
    int n = 0;
    resultRef[n] = startRef;
    if (resultParent)
        resultParent[n] = 0;
    ++n;
    dtStatus status = DT_SUCCESS;
    const float radiusSqr = radius * radius;
    float outline[DT_VERTS_PER_POLYGON * 2];
    float other[DT_VERTS_PER_POLYGON * 2];
    // Despite its name, stack is read from the front as a queue and entries stay in it, so at most
    // kMaxStack polygons are expanded.
    for (int next = 0; next < stackCount; ++next)
    {
        const dtPolyRef current = stack[next];
        const dtMeshTile* tile = nullptr;
        const dtPoly* poly = nullptr;
        if (dtStatusFailed(m_mesh->getTileAndPolyByRef(current, &tile, &poly)) || !poly)
            continue;
        for (uint32_t l = m_mesh->getFirstLink(tile, int(poly - tile->polys)); l != DT_NULL_LINK;
             l = tile->links[l].next)
        {
            const dtPolyRef neighbour = tile->links[l].ref;
            if (!neighbour || dtDecodeRefKind(neighbour) != DT_REF_KIND_POLY ||
                std::find(seen, seen + seenCount, neighbour) != seen + seenCount)
                continue;
            const dtMeshTile* neighbourTile = nullptr;
            const dtPoly* neighbourPoly = nullptr;
            if (dtStatusFailed(m_mesh->getTileAndPolyByRef(neighbour, &neighbourTile, &neighbourPoly)) ||
                !neighbourPoly || !filter->passPoly(*neighbourPoly))
                continue;
            // A neighbour that fails here is not marked as seen, because another of its portals
            // may still lie within the radius and be reached from a different polygon.
            float left[3], right[3], t;
            if (!dtGetPortalPoints(m_mesh, current, neighbour, left, right) ||
                dtDistancePtSegSqr2D(centerPos, left, right, t) > radiusSqr)
                continue;
            // Marked before the overlap test, so a polygon refused as another layer is not
            // measured again from its other neighbours.
            if (seenCount < kMaxStack)
                seen[seenCount++] = neighbour;
            // A polygon over or under one already taken belongs to another layer.
            const int count = PolygonOutline(neighbourTile, neighbourPoly, outline);
            bool overlaps = false;
            for (int k = 0; k < n && !overlaps; ++k)
            {
                const dtMeshTile* takenTile = nullptr;
                const dtPoly* taken = nullptr;
                if (dtStatusFailed(m_mesh->getTileAndPolyByRef(resultRef[k], &takenTile, &taken)) || !taken)
                    continue;
                const int takenCount = PolygonOutline(takenTile, taken, other);
                overlaps = OutlinesOverlap(outline, count, other, takenCount);
            }
            if (overlaps)
                continue;
            if (n >= maxResult)
            {
                // The walk goes on when the result is full, but nothing more is added; the first
                // maxResult polygons stand and the status reports the shortage.
                status |= DT_BUFFER_TOO_SMALL;
                continue;
            }
            resultRef[n] = neighbour;
            if (resultParent)
                resultParent[n] = current;
            ++n;
            // With the queue full, the polygon is still reported, but its own neighbours are not
            // explored.
            if (stackCount < kMaxStack)
                stack[stackCount++] = neighbour;
        }
    }
    *resultCount = n;
    return status;
}

// Writes one segment per polygon edge, in edge order, for open edges as well as walls. In
// segmentRefs a wall has 0 and an open edge has the polygon linked across it; without that array
// the two cannot be told apart. segmentVerts needs six floats for each of maxSegments.
dtStatus dtNavMeshQuery::getPolyWallSegments(dtPolyRef ref, const dtQueryFilter* filter, float* segmentVerts,
                                             dtPolyRef* segmentRefs, int* segmentCount, int maxSegments) const
{
    if (!segmentCount)
        return DT_FAILURE | DT_INVALID_PARAM;
    *segmentCount = 0;
    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    if (!m_mesh || !filter || !segmentVerts || maxSegments < 0 ||
        dtStatusFailed(m_mesh->getTileAndPolyByRef(ref, &tile, &poly)) || !poly)
        return DT_FAILURE | DT_INVALID_PARAM;
    dtStatus status = DT_SUCCESS;
    int n = 0;
    for (int e = 0, count = poly->vertCount; e < count; ++e)
    {
        dtPolyRef across = 0;
        for (uint32_t l = m_mesh->getFirstLink(tile, int(poly - tile->polys)); l != DT_NULL_LINK;
             l = tile->links[l].next)
        {
            const dtLink& link = tile->links[l];
            if (link.edge == e && dtDecodeRefKind(link.ref) == DT_REF_KIND_POLY)
            {
                across = link.ref;
                break;
            }
        }
        // Checked before writing, so the buffers are not overrun: a polygon with five edges and
        // maxSegments 3 yields its first three edges plus DT_BUFFER_TOO_SMALL.
        if (n >= maxSegments)
        {
            status |= DT_BUFFER_TOO_SMALL;
            break;
        }
        // Segment 2 puts its start in floats 12 to 14 and its end in 15 to 17. The remainder in
        // the next line joins the last vertex back to the first.
        std::memcpy(segmentVerts + n * 6, &tile->verts[poly->verts[e] * 3], sizeof(float) * 3);
        std::memcpy(segmentVerts + n * 6 + 3, &tile->verts[poly->verts[(e + 1) % count] * 3], sizeof(float) * 3);
        if (segmentRefs)
            segmentRefs[n] = across;
        ++n;
    }
    *segmentCount = n;
    return status;
}
