#include "terrain/TerrainTreeData.h"

#include "terrain/TerrainAsset.h"
#include "terrain/TerrainChangeFlags.h"
#include "terrain/TerrainRecordObservers.h"

void TerrainTreeData::RefreshPrototypeData()
{
    if (GetTerrainRecordObservers().treeRefreshPrototypeData)
        GetTerrainRecordObservers().treeRefreshPrototypeData(*this);
    if (m_Owner)
        m_Owner->NotifyUsers(kTerrainDataReplaced);
}

void TerrainTreeData::DestroyPrototypeObjects()
{
    if (GetTerrainRecordObservers().treeDestroyPrototypeObjects)
        GetTerrainRecordObservers().treeDestroyPrototypeObjects(*this);
}

void TerrainTreeData::ValidateInstances()
{
    if (GetTerrainRecordObservers().treeValidateInstances)
        GetTerrainRecordObservers().treeValidateInstances(*this);
}
