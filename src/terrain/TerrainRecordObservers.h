#pragma once

class TerrainDetailData;
class TerrainSplatData;
class TerrainTreeData;

// Told of each call the asset makes on its records, before the record's own
// step runs; all null in the player. Tests record the order of the asset's
// steps through it.
struct TerrainRecordObservers
{
    void (*splatWake)(TerrainSplatData&) = nullptr;
    void (*splatDestroyGeneratedTextures)(TerrainSplatData&) = nullptr;
    void (*splatRefreshBaseMaps)(TerrainSplatData&) = nullptr;
    void (*detailRefreshAtlas)(TerrainDetailData&) = nullptr;
    void (*detailDestroyAtlas)(TerrainDetailData&) = nullptr;
    void (*detailValidateLayers)(TerrainDetailData&) = nullptr;
    void (*treeRefreshPrototypeData)(TerrainTreeData&) = nullptr;
    void (*treeDestroyPrototypeObjects)(TerrainTreeData&) = nullptr;
    void (*treeValidateInstances)(TerrainTreeData&) = nullptr;
};
TerrainRecordObservers& GetTerrainRecordObservers();
