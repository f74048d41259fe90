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
}
