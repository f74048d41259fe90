/*
 * Wraps Detour's mesh, path query, crowd, velocity sampler, proximity grid and tile cache in C
 * functions that pass each object as an untyped handle. The functions that create an object answer
 * null on failure, and each kind of handle goes back to its own free function. Crowds and queries
 * keep a pointer to the mesh they were made on, so that mesh must outlive them. Tiles made by the
 * grid builder belong to the caller while a mesh uses them. The tile cache bundle stands apart,
 * with a mesh and callbacks of its own.
 */
#include "DetourPeer.h"

#include <DetourAlloc.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <DetourObstacleAvoidance.h>
#include <DetourProximityGrid.h>
#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// The layers are stored as they are: the peer's own compressor only adds time.
struct PeerCopyCompressor final : dtTileCacheCompressor
{
    // Detour sizes the output buffer from this answer, and a plain copy needs exactly the input
    // size.
    int maxCompressedSize(const int bufferSize) override { return bufferSize; }
    // The unnamed parameter is the room in the output. It goes unread because the buffer is
    // expected to have the size promised by maxCompressedSize.
    dtStatus compress(const unsigned char* buffer, const int bufferSize, unsigned char* compressed, const int,
                      int* compressedSize) override
    {
        std::memcpy(compressed, buffer, size_t(bufferSize));
        *compressedSize = bufferSize;
        return DT_SUCCESS;
    }
    dtStatus decompress(const unsigned char* compressed, const int compressedSize, unsigned char* buffer,
                        const int maxBufferSize, int* bufferSize) override
    {
        // Checked before the copy, so a layer that is too large leaves the buffer untouched. An
        // exact fit passes.
        if (compressedSize > maxBufferSize)
            return DT_FAILURE;
        std::memcpy(buffer, compressed, size_t(compressedSize));
        *bufferSize = compressedSize;
        return DT_SUCCESS;
    }
};

// The tile cache calls this while it builds a mesh tile, before the tile data is written. The flag
// must not be 0, because a default dtQueryFilter passes only polygons with at least one flag set.
// Area 0 replaces the walkable area of the layer and matches the tiles of PeerBuildGridTile.
struct PeerWalkableProcess final : dtTileCacheMeshProcess
{
    void process(dtNavMeshCreateParams* params, unsigned char* areas, unsigned short* flags) override
    {
        for (int i = 0; i < params->polyCount; ++i)
        {
            areas[i] = 0;
            flags[i] = 1;
        }
    }
};

// The cache stores the addresses of alloc, compressor and process, so they live in the same heap
// object and must stay in place as long as the cache does.
struct PeerTileCacheBench
{
    PeerCopyCompressor compressor;
    PeerWalkableProcess process;
    dtTileCacheAlloc alloc;
    dtTileCache* cache = nullptr;
    dtNavMesh* mesh = nullptr;
    dtCompressedTileRef tile = 0;
};

} // namespace

extern "C"
{

// The zeroed params put the origin of the tile grid at (0, 0, 0), where PeerBuildGridTile counts
// from. With 32-bit references init fails if the tile and polygon bits leave fewer than 10 for the
// salt: 256 tiles and 512 polygons use 8 + 9 and leave 15.
__attribute__((visibility("default"))) void* PeerCreateMesh(float tileSize, int maxTiles, int maxPolys)
{
    dtNavMesh* mesh = dtAllocNavMesh();
    if (!mesh)
        return nullptr;
    dtNavMeshParams params = {};
    params.tileWidth = tileSize;
    params.tileHeight = tileSize;
    params.maxTiles = maxTiles;
    params.maxPolys = maxPolys;
    if (dtStatusFailed(mesh->init(&params)))
    {
        dtFreeNavMesh(mesh);
        return nullptr;
    }
    return mesh;
}

// Buffers given to PeerAddTile survive this and still need PeerFreeData.
__attribute__((visibility("default"))) void PeerFreeMesh(void* mesh)
{
    dtFreeNavMesh(static_cast<dtNavMesh*>(mesh));
}

// Lays out a Recast-style polygon mesh by hand and lets Detour's builder pack it. Polygon indices
// share 16 bits with the 0x8000 border mark, so they must stay below 32768: 181 cells a side
// (32761 polygons) is the most that fits. The result is null on failure.
__attribute__((visibility("default"))) unsigned char* PeerBuildGridTile(int tx, int ty, float tileSize, int cells,
                                                                         int* size)
{
    const int side = cells + 1;
    const float cs = tileSize / float(cells);
    std::vector<unsigned short> verts;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
        {
            verts.push_back((unsigned short)i);
            // Vertices are in whole cells and height steps from the tile's minimum corner. Height
            // 10 with steps of 0.1 above -1.0 puts the surface at y = 0.
            verts.push_back(10);
            verts.push_back((unsigned short)j);
        }
    const int nvp = 6;
    std::vector<unsigned short> polys;
    std::vector<unsigned short> flags;
    std::vector<unsigned char> areas;
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i)
        {
            // The corners go round the cell from low x, low z towards high x. With 22 cells a side
            // has 23 vertices, so cell i = 1, j = 0 gets 1, 2, 25, 24.
            const unsigned short v[4] = {(unsigned short)(j * side + i), (unsigned short)(j * side + i + 1),
                                         (unsigned short)((j + 1) * side + i + 1), (unsigned short)((j + 1) * side + i)};
            // Recast's edge directions: 0 -x, 1 +z, 2 +x, 3 -z.
            const unsigned short n[4] = {
                j > 0 ? (unsigned short)((j - 1) * cells + i) : (unsigned short)(0x8000 | 3),
                i < cells - 1 ? (unsigned short)(j * cells + i + 1) : (unsigned short)(0x8000 | 2),
                j < cells - 1 ? (unsigned short)((j + 1) * cells + i) : (unsigned short)(0x8000 | 1),
                i > 0 ? (unsigned short)(j * cells + i - 1) : (unsigned short)(0x8000 | 0)};
            // Each polygon takes 2 * nvp entries, six corners and then six neighbours. 0xffff
            // marks the unused slots and ends a polygon of fewer than six corners.
            for (int k = 0; k < nvp; ++k)
                polys.push_back(k < 4 ? v[k] : 0xffff);
            for (int k = 0; k < nvp; ++k)
                polys.push_back(k < 4 ? n[k] : 0xffff);
            flags.push_back(1);
            areas.push_back(0);
        }
    // No detail mesh is given, so the builder splits each square into two triangles itself; height
    // queries read those.
    dtNavMeshCreateParams params = {};
    params.verts = verts.data();
    params.vertCount = int(verts.size() / 3);
    params.polys = polys.data();
    params.polyFlags = flags.data();
    params.polyAreas = areas.data();
    params.polyCount = cells * cells;
    params.nvp = nvp;
    params.walkableHeight = 2.0f;
    params.walkableRadius = 0.5f;
    params.walkableClimb = 0.5f;
    params.tileX = tx;
    params.tileY = ty;
    // Tiles must meet exactly for their borders to link: with a tile size of 16, tile 3 spans 48
    // to 64.
    params.bmin[0] = float(tx) * tileSize;
    params.bmin[1] = -1.0f;
    params.bmin[2] = float(ty) * tileSize;
    params.bmax[0] = params.bmin[0] + tileSize;
    params.bmax[1] = 1.0f;
    params.bmax[2] = params.bmin[2] + tileSize;
    params.cs = cs;
    params.ch = 0.1f;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    if (!dtCreateNavMeshData(&params, &data, size))
        return nullptr;
    return data;
}

// The builder allocates with dtAlloc, so the data must come back through dtFree and not through
// free or delete.
__attribute__((visibility("default"))) void PeerFreeData(unsigned char* data)
{
    dtFree(data);
}

// The flags of 0 leave the data with the caller. Detour works inside the buffer and writes its
// links there, so the buffer must stay alive until the tile is removed and can serve only one mesh
// at a time. On failure the reference is 0, for instance when the tile's place in the grid is
// taken.
__attribute__((visibility("default"))) int PeerAddTile(void* mesh, unsigned char* data, int size, uint32_t* ref)
{
    dtTileRef result = 0;
    const dtStatus status = static_cast<dtNavMesh*>(mesh)->addTile(data, size, 0, 0, &result);
    *ref = result;
    return dtStatusSucceed(status) ? 1 : 0;
}

__attribute__((visibility("default"))) int PeerRemoveTile(void* mesh, uint32_t ref)
{
    // The two null arguments would receive the data pointer and size, which the caller already
    // holds.
    return dtStatusSucceed(static_cast<dtNavMesh*>(mesh)->removeTile(ref, nullptr, nullptr)) ? 1 : 0;
}

__attribute__((visibility("default"))) uint32_t PeerPolyRef(void* mesh, uint32_t tileRef, int poly)
{
    const dtNavMesh* m = static_cast<dtNavMesh*>(mesh);
    // With 9 polygon bits and 8 tile bits, salt 1, tile slot 28 and polygon 83 give (1 << 17) |
    // (28 << 9) | 83 = 145491. A stale tile reference has base 0, and the result is then no valid
    // reference, as Detour's salts are never 0.
    return m->getPolyRefBase(m->getTileByRef(tileRef)) | dtPolyRef(poly);
}

// Each reference is decoded three times, once per mesh call, as in the benchmark's loop over our
// mesh. Tiles of PeerBuildGridTile have flags 1 and area 0, so the sum equals the number of
// references that decoded.
__attribute__((visibility("default"))) uint32_t PeerQueryRefs(void* mesh, const uint32_t* refs, int count)
{
    const dtNavMesh* m = static_cast<dtNavMesh*>(mesh);
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i)
    {
        const dtMeshTile* tile;
        const dtPoly* poly;
        if (dtStatusFailed(m->getTileAndPolyByRef(refs[i], &tile, &poly)))
            continue;
        unsigned short flags = 0;
        unsigned char area = 0;
        m->getPolyFlags(refs[i], &flags);
        m->getPolyArea(refs[i], &area);
        sum += flags + area;
    }
    return sum;
}

__attribute__((visibility("default"))) void* PeerCreateCrowd(void* mesh, int maxAgents, float maxRadius)
{
    dtCrowd* crowd = dtAllocCrowd();
    if (crowd && !crowd->init(maxAgents, maxRadius, static_cast<dtNavMesh*>(mesh)))
    {
        dtFreeCrowd(crowd);
        return nullptr;
    }
    return crowd;
}

__attribute__((visibility("default"))) void PeerFreeCrowd(void* crowd)
{
    dtFreeCrowd(static_cast<dtCrowd*>(crowd));
}

// The ranges grow with the agent: a radius of 0.5 gives a collision range of 6 and a path
// optimization range of 15.
__attribute__((visibility("default"))) int PeerAddAgent(void* crowd, const float* position, float radius, float speed,
                                                         const float* target)
{
    dtCrowd* c = static_cast<dtCrowd*>(crowd);
    dtCrowdAgentParams params = {};
    params.radius = radius;
    params.height = 2.0f;
    params.maxAcceleration = 8.0f;
    params.maxSpeed = speed;
    params.collisionQueryRange = radius * 12.0f;
    params.pathOptimizationRange = radius * 30.0f;
    params.separationWeight = 0.0f;
    params.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO;
    params.obstacleAvoidanceType = 0;
    params.queryFilterType = 0;
    const int index = c->addAgent(position, &params);
    // The crowd has no free slot left.
    if (index < 0)
        return -1;
    const float extents[3] = {1.0f, 1.0f, 1.0f};
    dtPolyRef ref = 0;
    float nearest[3];
    // The target is moved to the nearest point of the mesh within 1 unit on each axis. The filter
    // is the one chosen by queryFilterType 0, so the search and the agent's path accept the same
    // polygons. If no polygon is found the agent is still added, but without a target.
    c->getNavMeshQuery()->findNearestPoly(target, extents, c->getFilter(0), &ref, nearest);
    if (ref)
        c->requestMoveTarget(index, ref, nearest);
    return index;
}

__attribute__((visibility("default"))) void PeerUpdateCrowd(void* crowd, float dt)
{
    static_cast<dtCrowd*>(crowd)->update(dt, nullptr);
}

__attribute__((visibility("default"))) void PeerAgentPosition(void* crowd, int agent, float* position)
{
    const dtCrowdAgent* a = static_cast<dtCrowd*>(crowd)->getAgent(agent);
    // An index outside the crowd has no agent and reads as the origin.
    for (int k = 0; k < 3; ++k)
        position[k] = a ? a->npos[k] : 0.0f;
}

// maxNodes bounds the search: a findPath that runs out of nodes answers a partial path. The query
// holds the state of its search, so threads must not share one.
__attribute__((visibility("default"))) void* PeerCreateQuery(void* mesh, int maxNodes)
{
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    if (query && dtStatusFailed(query->init(static_cast<dtNavMesh*>(mesh), maxNodes)))
    {
        dtFreeNavMeshQuery(query);
        return nullptr;
    }
    return query;
}

__attribute__((visibility("default"))) void PeerFreeQuery(void* query)
{
    dtFreeNavMeshQuery(static_cast<dtNavMeshQuery*>(query));
}

__attribute__((visibility("default"))) uint32_t PeerNearestPoly(void* query, const float* position)
{
    // Extents are half sizes, so the box searched is 1 wide, 2 high and 1 deep. The answer is 0
    // when it holds no polygon.
    const float extents[3] = {0.5f, 1.0f, 0.5f};
    dtQueryFilter filter;
    dtPolyRef ref = 0;
    static_cast<dtNavMeshQuery*>(query)->findNearestPoly(position, extents, &filter, &ref, nullptr);
    return ref;
}

// The height of the nearest polygon's detail surface under the position; NaN when none.
__attribute__((visibility("default"))) float PeerPolyHeight(void* query, const float* position)
{
    const float extents[3] = {0.5f, 2.0f, 0.5f};
    dtQueryFilter filter;
    dtPolyRef ref = 0;
    dtNavMeshQuery* q = static_cast<dtNavMeshQuery*>(query);
    q->findNearestPoly(position, extents, &filter, &ref, nullptr);
    float height = NAN;
    // The nearest polygon may lie beside the position. getPolyHeight then fails, because x and z
    // must be inside the polygon, and the answer is NaN as well.
    if (!ref || dtStatusFailed(q->getPolyHeight(ref, position, &height)))
        return NAN;
    return height;
}

__attribute__((visibility("default"))) int PeerFindPath(void* query, uint32_t startRef, uint32_t endRef,
                                                         const float* start, const float* end, uint32_t* path,
                                                         int maxPath)
{
    dtQueryFilter filter;
    // Kept between calls so that repeated searches of the same length do not allocate; calls must
    // therefore not overlap. Detour writes its own reference type here, and the loop below
    // converts it to the 32 bits of the interface.
    static std::vector<dtPolyRef> refs;
    refs.resize(size_t(maxPath));
    int count = 0;
    // The status is not passed on. A failed search leaves count at 0, and a partial path comes
    // back like a full one, so a caller compares the last polygon with endRef to tell them apart.
    static_cast<dtNavMeshQuery*>(query)->findPath(startRef, endRef, start, end, &filter, refs.data(), &count,
                                                  maxPath);
    for (int i = 0; i < count; ++i)
        path[i] = uint32_t(refs[size_t(i)]);
    return count;
}

__attribute__((visibility("default"))) uint32_t PeerNearestPolyBox(void* query, const float* position,
                                                                   const float* extents, float* nearest)
{
    // When the answer is 0, nearest holds no result.
    dtQueryFilter filter;
    dtPolyRef ref = 0;
    static_cast<dtNavMeshQuery*>(query)->findNearestPoly(position, extents, &filter, &ref, nearest);
    return ref;
}

__attribute__((visibility("default"))) float PeerRaycast(void* query, uint32_t startRef, const float* start,
                                                         const float* end, float* normal)
{
    dtQueryFilter filter;
    float t = 0.0f;
    // Detour needs somewhere to record the polygons crossed, though they are not handed on. A ray
    // through more than 256 still gets its t. A wall 4 units along a ray of 10 gives 0.4.
    dtPolyRef visited[256];
    int count = 0;
    static_cast<dtNavMeshQuery*>(query)->raycast(startRef, start, end, &filter, &t, normal, visited, &count, 256);
    return t;
}

// The two maxima are hard limits: Detour drops circles and segments added beyond them without an
// error, so they must cover the counts passed to PeerSampleAdaptive.
__attribute__((visibility("default"))) void* PeerCreateAvoidance(int maxCircles, int maxSegments)
{
    dtObstacleAvoidanceQuery* query = dtAllocObstacleAvoidanceQuery();
    if (query && !query->init(maxCircles, maxSegments))
    {
        dtFreeObstacleAvoidanceQuery(query);
        return nullptr;
    }
    return query;
}

__attribute__((visibility("default"))) void PeerFreeAvoidance(void* query)
{
    dtFreeObstacleAvoidanceQuery(static_cast<dtObstacleAvoidanceQuery*>(query));
}

// Solves the same problem once per member and adds up the candidates tried. Velocity and desired
// are x, z pairs. A pass tries at most 3 * 7 + 1 = 22 candidates, the centre included, so depth 3
// gives at most 66 a member; those faster than the top speed are skipped.
__attribute__((visibility("default"))) long PeerSampleAdaptive(void* query, const float* circles, int circleCount,
                                                                const float* segments, int segmentCount,
                                                                const float* velocity, const float* desired,
                                                                float speed, float radius, float horizon, int members)
{
    dtObstacleAvoidanceQuery* q = static_cast<dtObstacleAvoidanceQuery*>(query);
    dtObstacleAvoidanceParams params = {};
    params.velBias = 0.4f;
    params.weightDesVel = 2.0f;
    params.weightCurVel = 0.75f;
    params.weightSide = 0.75f;
    params.weightToi = 2.5f;
    params.horizTime = horizon;
    // Read only by Detour's grid sampling, not by the adaptive sampling used here.
    params.gridSize = 33;
    params.adaptiveDivs = 7;
    params.adaptiveRings = 3;
    params.adaptiveDepth = 3;
    const float position[3] = {0.0f, 0.0f, 0.0f};
    const float vel[3] = {velocity[0], 0.0f, velocity[1]}, dvel[3] = {desired[0], 0.0f, desired[1]};
    long scored = 0;
    for (int m = 0; m < members; ++m)
    {
        // Obstacles pile up in the query, so without the reset the second member would meet each
        // circle and segment twice.
        q->reset();
        for (int i = 0; i < circleCount; ++i)
        {
            const float* c = circles + 5 * i;
            const float at[3] = {c[0], 0.0f, c[1]}, v[3] = {c[2], 0.0f, c[3]};
            // The circle's velocity also serves as its desired velocity.
            q->addCircle(at, c[4], v, v);
        }
        for (int i = 0; i < segmentCount; ++i)
        {
            const float* s = segments + 4 * i;
            const float a[3] = {s[0], 0.0f, s[1]}, b[3] = {s[2], 0.0f, s[3]};
            q->addSegment(a, b);
        }
        float out[3];
        scored += q->sampleVelocityAdaptive(position, radius, speed, vel, dvel, out, &params);
    }
    return scored;
}

// maxItems counts entries in cells, not items: a square across the corner of four cells takes
// four. Entries beyond the limit are dropped without an error.
__attribute__((visibility("default"))) void* PeerCreateGrid(int maxItems, float cellSize)
{
    dtProximityGrid* grid = dtAllocProximityGrid();
    if (grid && !grid->init(maxItems, cellSize))
    {
        dtFreeProximityGrid(grid);
        return nullptr;
    }
    return grid;
}

__attribute__((visibility("default"))) void PeerFreeGrid(void* grid)
{
    dtFreeProximityGrid(static_cast<dtProximityGrid*>(grid));
}

// Ids are 16 bits wide, so count must not pass 65536 if they are to stay distinct. A query gathers
// ids from the cells its box touches, without testing the squares themselves. It therefore finds
// its own item and perhaps near ones that do not overlap, each once and 32 at most.
__attribute__((visibility("default"))) long PeerGridRebuildAndQuery(void* grid, const float* points, int count,
                                                                     float half, float range)
{
    dtProximityGrid* g = static_cast<dtProximityGrid*>(grid);
    g->clear();
    for (int i = 0; i < count; ++i)
        g->addItem((unsigned short)i, points[2 * i] - half, points[2 * i + 1] - half, points[2 * i] + half,
                   points[2 * i + 1] + half);
    long found = 0;
    unsigned short ids[32];
    for (int i = 0; i < count; ++i)
    {
        const float r = half + range;
        found += g->queryItems(points[2 * i] - r, points[2 * i + 1] - r, points[2 * i] + r, points[2 * i + 1] + r,
                               ids, 32);
    }
    return found;
}

__attribute__((visibility("default"))) void* PeerCreateTileCacheBench(float tileSize, int cells, const float* boxes,
                                                                      int boxCount)
{
    // The layer header keeps width and height in one byte each, where 256 would turn into 0.
    if (cells < 2 || cells > 255)
        return nullptr;
    auto* bench = new PeerTileCacheBench();
    dtTileCacheParams params = {};
    params.cs = tileSize / float(cells);
    params.ch = 0.1f;
    params.width = cells;
    params.height = cells;
    params.walkableHeight = 2.0f;
    params.walkableRadius = 0.25f;
    params.walkableClimb = 0.5f;
    params.maxSimplificationError = 1.3f;
    params.maxTiles = 1;
    // A 65th box makes addBoxObstacle fail, and with it the whole creation.
    params.maxObstacles = 64;
    bench->cache = dtAllocTileCache();
    bench->mesh = dtAllocNavMesh();
    dtNavMeshParams meshParams = {};
    meshParams.tileWidth = tileSize;
    meshParams.tileHeight = tileSize;
    meshParams.maxTiles = 1;
    meshParams.maxPolys = 1 << 16;
    // The chain stops at the first failure, so neither init is called on a null object.
    bool ok = bench->cache && bench->mesh &&
              dtStatusSucceed(bench->cache->init(&params, &bench->alloc, &bench->compressor, &bench->process)) &&
              dtStatusSucceed(bench->mesh->init(&meshParams));
    // One flat layer, every cell walkable and joined to its neighbours.
    dtTileCacheLayerHeader header = {};
    header.magic = DT_TILECACHE_MAGIC;
    header.version = DT_TILECACHE_VERSION;
    header.bmax[0] = tileSize;
    header.bmax[1] = 1.0f;
    header.bmax[2] = tileSize;
    header.width = (unsigned char)cells;
    header.height = (unsigned char)cells;
    // The last used cell, not a count: 48 cells give 47.
    header.maxx = (unsigned char)(cells - 1);
    header.maxy = (unsigned char)(cells - 1);
    const size_t count = size_t(cells) * size_t(cells);
    std::vector<unsigned char> heights(count, 0), areas(count, DT_TILECACHE_WALKABLE_AREA), cons(count, 0);
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x)
        {
            // One bit for each side with a neighbour: 1 for -x, 2 for +z, 4 for +x, 8 for -z. An
            // inner cell gets 15 and the corner at x = 0, y = 0 gets 6. The upper four bits mark
            // borders to other tiles and stay 0, as there is only one.
            unsigned char c = 0;
            if (x > 0)
                c |= 1;
            if (y < cells - 1)
                c |= 2;
            if (x < cells - 1)
                c |= 4;
            if (y > 0)
                c |= 8;
            cons[size_t(y) * size_t(cells) + size_t(x)] = c;
        }
    unsigned char* data = nullptr;
    int size = 0;
    // The flag hands the layer data to the cache, which frees it. Nothing here runs if an earlier
    // step failed, since the cache may then be null.
    ok = ok && dtStatusSucceed(dtBuildTileCacheLayer(&bench->compressor, &header, heights.data(), areas.data(),
                                                     cons.data(), &data, &size)) &&
         dtStatusSucceed(bench->cache->addTile(data, size, DT_COMPRESSEDTILE_FREE_DATA, &bench->tile));
    for (int i = 0; ok && i < boxCount; ++i)
        ok = dtStatusSucceed(bench->cache->addBoxObstacle(boxes + i * 6, boxes + i * 6 + 3, nullptr));
    bool upToDate = false;
    // Adding an obstacle only queues it. Update takes the queue and rebuilds at most one waiting
    // tile a call, so it is repeated until nothing waits, with a bound of 64 calls.
    for (int i = 0; ok && !upToDate && i < 64; ++i)
        ok = dtStatusSucceed(bench->cache->update(0.0f, bench->mesh, &upToDate));
    if (!ok)
    {
        // Either pointer may be null here, which Detour's free functions accept. The bundle goes
        // last because the cache points into it.
        dtFreeTileCache(bench->cache);
        dtFreeNavMesh(bench->mesh);
        delete bench;
        return nullptr;
    }
    return bench;
}

// Rebuilds the tile with its obstacles; answers the polygons of the new tile.
__attribute__((visibility("default"))) int PeerRebuildTileCacheTile(void* state)
{
    auto* bench = static_cast<PeerTileCacheBench*>(state);
    // Unpacks the layer, marks the obstacles and builds the tile again. The new tile replaces the
    // old one at the same place, so this can be called any number of times.
    if (dtStatusFailed(bench->cache->buildNavMeshTile(bench->tile, bench->mesh)))
        return -1;
    // The const pointer is needed: the getTile overload for a mesh that is not const is private.
    const dtNavMesh* mesh = bench->mesh;
    const dtMeshTile* tile = mesh->getTile(0);
    // When the obstacles leave no polygon, Detour removes the old tile and still reports success.
    // The slot then has no header, and the answer is 0.
    return tile && tile->header ? tile->header->polyCount : 0;
}

__attribute__((visibility("default"))) void PeerFreeTileCacheBench(void* state)
{
    // The state is read at once, so it must not be null.
    auto* bench = static_cast<PeerTileCacheBench*>(state);
    dtFreeTileCache(bench->cache);
    dtFreeNavMesh(bench->mesh);
    delete bench;
}

} // extern "C"
