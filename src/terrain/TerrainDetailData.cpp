#include "terrain/TerrainDetailData.h"

#include "terrain/TerrainRecordObservers.h"

void TerrainDetailData::RefreshAtlas()
{
    if (GetTerrainRecordObservers().detailRefreshAtlas)
        GetTerrainRecordObservers().detailRefreshAtlas(*this);
}

void TerrainDetailData::DestroyAtlas()
{
    if (GetTerrainRecordObservers().detailDestroyAtlas)
        GetTerrainRecordObservers().detailDestroyAtlas(*this);
}

void TerrainDetailData::ValidateLayers()
{
    if (GetTerrainRecordObservers().detailValidateLayers)
        GetTerrainRecordObservers().detailValidateLayers(*this);
}
