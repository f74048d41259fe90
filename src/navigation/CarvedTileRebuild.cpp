#include "navigation/CarvedTileRebuild.h"

#include "navigation/TilePolyMesh.h"

int32_t RebuildCarvedTile(uint8_t** result, int32_t* resultSize, const uint8_t* blob, int32_t blobSize, int32_t,
                          const CarveShape*, float, float, float)
{
    *result = nullptr;
    *resultSize = 0;
    TileDataView view;
    if (!ParseTileData(blob, blobSize, view))
        return kTileCarveFailed;
    // Until tiles are cut, every carved tile stays as loaded.
    return kTileCarveRestoreLoaded;
}
