#pragma once

#include "navigation/CarveShape.h"

#include <cstdint>

enum TileCarveStatus : int32_t
{
    kTileCarveRebuilt = 0,
    kTileCarveRestoreLoaded = 1,
    kTileCarveFailed = 2,
};

// Rebuilds one loaded tile blob with the shapes cut out. Rebuilt with a new
// blob from the tile mesh's allocator (null when nothing is left),
// RestoreLoaded when the loaded tile stays, Failed for a blob that does not
// parse.
int32_t RebuildCarvedTile(uint8_t** result, int32_t* resultSize, const uint8_t* blob, int32_t blobSize,
                          int32_t shapeCount, const CarveShape* shapes, float agentHeight, float agentRadius,
                          float tileSize);
