#pragma once

#include "navigation/DetourTileFormat.h"

#include <cstdint>
#include <vector>

// What a tile holds before it is written: the polygon mesh of one tile with its
// detail triangles. Writing computes the counts and, when asked, the tree.
struct dtTileDescription
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t userId = 0;
    float bmin[3] = {};
    float bmax[3] = {};
    float bvQuantFactor = 1.0f;
    std::vector<float> verts;   // x, y, z per vertex
    std::vector<dtPoly> polys;
    std::vector<dtPolyDetail> detailMeshes;
    std::vector<float> detailVerts;
    std::vector<uint16_t> detailTris;   // four values per triangle
    std::vector<dtBVNode> bvTree;
};

// Builds the quantised bounding-volume tree of the description's polygons
// into its bvTree (one leaf per polygon).
void dtBuildTileTree(dtTileDescription& tile);

// The blob in the machine's byte order: 72 + 12 v + 32 p + 12 d + 12 dv + 8 dt + 16 n bytes.
std::vector<uint8_t> dtWriteTile(const dtTileDescription& tile);

// A flat square tile of cells × cells quads at height `height`, each quad one
// polygon of area `area` and flags `flags`, with its internal neighbours and
// the outer edges marked as leading to the four neighbouring tiles. One
// detail triangle pair per quad, no detail vertices. Cells whose entry of
// `blocked` (cells × cells, row by row from the tile's -z edge) is non-zero
// are left out: the edges of their neighbours become walls.
dtTileDescription dtMakeGridTile(int32_t x, int32_t y, float tileSize, int cells, float height = 0.0f,
                                 uint8_t area = 0, uint32_t flags = 1, bool withTree = true,
                                 const std::vector<uint8_t>* blocked = nullptr);
