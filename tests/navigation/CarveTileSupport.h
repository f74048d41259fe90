#pragma once

#include "navigation/DetourTileWriter.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// The grid tile of the tile writer wound as built tiles are (a positive
// cross value (c.x − a.x)(b.z − a.z) − (b.x − a.x)(c.z − a.z) at every
// corner), which is what carving expects.
inline dtTileDescription MakeCarveGridTile(int32_t x, int32_t y, float tileSize, int cells, float height = 0.0f)
{
    dtTileDescription tile = dtMakeGridTile(x, y, tileSize, cells, height);
    for (dtPoly& p : tile.polys)
    {
        // Corners 0, 3, 2, 1: edge j of the new order is old edge 3 − j reversed.
        std::swap(p.verts[1], p.verts[3]);
        std::reverse(p.neis, p.neis + 4);
    }
    return tile;
}

inline std::vector<uint8_t> WriteCarveGridTile(int32_t x, int32_t y, float tileSize, int cells, float height = 0.0f)
{
    return dtWriteTile(MakeCarveGridTile(x, y, tileSize, cells, height));
}
