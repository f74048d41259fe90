#pragma once

#include "navigation/DetourTileWriter.h"

#include <vector>

// A tile built from a triangle soup by Recast (Debian's librecast, used here
// only to make fixtures) and described for our tile writer: real polygon
// meshes beside the hand-made grids. Empty polygons when Recast failed.
dtTileDescription BuildRecastTile(const std::vector<float>& verts, const std::vector<int>& tris, int32_t x,
                                  int32_t y, float tileSize, float cellSize);
