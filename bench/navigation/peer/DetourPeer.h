#pragma once

#include <cstdint>

// The benchmarks' peer: Debian's Detour behind a small C interface, in a
// module of its own. Our tile mesh uses the same operation names, so the
// module is loaded with its own symbols first and the benchmark program
// links nothing of Detour.
extern "C"
{
    typedef void* (*PeerCreateMeshFn)(float tileSize, int maxTiles, int maxPolys);
    typedef void (*PeerFreeMeshFn)(void* mesh);
    // A flat tile of cells × cells square polygons, as Detour's own builder writes it.
    typedef unsigned char* (*PeerBuildGridTileFn)(int tx, int ty, float tileSize, int cells, int* size);
    typedef void (*PeerFreeDataFn)(unsigned char* data);
    // 1 on success; the mesh does not own the data.
    typedef int (*PeerAddTileFn)(void* mesh, unsigned char* data, int size, uint32_t* ref);
    typedef int (*PeerRemoveTileFn)(void* mesh, uint32_t ref);
    // The polygon reference of polygon `poly` in the tile of `tileRef`.
    typedef uint32_t (*PeerPolyRefFn)(void* mesh, uint32_t tileRef, int poly);
    // For each reference: tile and polygon, flags and area; answers the sum of flags and areas.
    typedef uint32_t (*PeerQueryRefsFn)(void* mesh, const uint32_t* refs, int count);

    // DetourCrowd on a mesh: agents without obstacle avoidance or separation,
    // each sent to its target on adding; answers the agent index or -1.
    typedef void* (*PeerCreateCrowdFn)(void* mesh, int maxAgents, float maxRadius);
    typedef void (*PeerFreeCrowdFn)(void* crowd);
    typedef int (*PeerAddAgentFn)(void* crowd, const float* position, float radius, float speed, const float* target);
    typedef void (*PeerUpdateCrowdFn)(void* crowd, float dt);
    typedef void (*PeerAgentPositionFn)(void* crowd, int agent, float* position);

    typedef void* (*PeerCreateQueryFn)(void* mesh, int maxNodes);
    typedef void (*PeerFreeQueryFn)(void* query);
    typedef uint32_t (*PeerNearestPolyFn)(void* query, const float* position);
    // findNearestPoly then getPolyHeight at the position; NaN without a polygon.
    typedef float (*PeerPolyHeightFn)(void* query, const float* position);
    // The nearest polygon inside position ± extents, its nearest point in nearest (may be null).
    typedef uint32_t (*PeerNearestPolyBoxFn)(void* query, const float* position, const float* extents,
                                             float* nearest);
    // Detour's raycast from the start polygon; answers t (above 1 when the end was reached).
    typedef float (*PeerRaycastFn)(void* query, uint32_t startRef, const float* start, const float* end,
                                   float* normal);
    // Detour's whole search; answers the path length.
    typedef int (*PeerFindPathFn)(void* query, uint32_t startRef, uint32_t endRef, const float* start, const float* end,
                                  uint32_t* path, int maxPath);

    // DetourCrowd's velocity sampler: for each of `members` members, the
    // circles (x, z, velocity x, velocity z, radius; 5 floats each) and
    // segments (start x, z, end x, z) are added afresh and one adaptive
    // sampling of 7 divisions, 3 rings and depth 3 runs from the origin;
    // answers the candidates scored.
    typedef void* (*PeerCreateAvoidanceFn)(int maxCircles, int maxSegments);
    typedef void (*PeerFreeAvoidanceFn)(void* query);
    typedef long (*PeerSampleAdaptiveFn)(void* query, const float* circles, int circleCount, const float* segments,
                                         int segmentCount, const float* velocity, const float* desired, float speed,
                                         float radius, float horizon, int members);
    // DetourCrowd's proximity grid: cleared, the squares of half size
    // `half` round the points (x, z pairs) added, then each square queried
    // with `range` more; answers the ids found.
    typedef void* (*PeerCreateGridFn)(int maxItems, float cellSize);
    typedef void (*PeerFreeGridFn)(void* grid);
    typedef long (*PeerGridRebuildAndQueryFn)(void* grid, const float* points, int count, float half, float range);

    // DetourTileCache: one flat layer of cells × cells and the boxes (min x, y,
    // z, max x, y, z each) as obstacles, processed; null when it cannot be made.
    typedef void* (*PeerCreateTileCacheBenchFn)(float tileSize, int cells, const float* boxes, int boxCount);
    // buildNavMeshTile of that tile; answers the new tile's polygons, -1 on failure.
    typedef int (*PeerRebuildTileCacheTileFn)(void* state);
    typedef void (*PeerFreeTileCacheBenchFn)(void* state);
}
