#include "terrain/TerrainSplatData.h"

#include "terrain/TerrainRecordObservers.h"

TerrainRecordObservers& GetTerrainRecordObservers()
{
    static TerrainRecordObservers observers;
    return observers;
}

void TerrainSplatData::Wake()
{
    if (GetTerrainRecordObservers().splatWake)
        GetTerrainRecordObservers().splatWake(*this);
}

void TerrainSplatData::DestroyGeneratedTextures()
{
    if (GetTerrainRecordObservers().splatDestroyGeneratedTextures)
        GetTerrainRecordObservers().splatDestroyGeneratedTextures(*this);
}

void TerrainSplatData::RefreshBaseMaps(bool requireLoadedTextures)
{
    (void)requireLoadedTextures;
    if (GetTerrainRecordObservers().splatRefreshBaseMaps)
        GetTerrainRecordObservers().splatRefreshBaseMaps(*this);
}
