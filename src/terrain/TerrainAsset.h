#pragma once

#include "core/memory/DynamicArray.h"
#include "object/Asset.h"
#include "terrain/Heightmap.h"
#include "terrain/TerrainDetailData.h"
#include "terrain/TerrainSplatData.h"
#include "terrain/TerrainTexts.h"
#include "terrain/TerrainTreeData.h"

class Component;
class Entity;

constexpr int32_t kTerrainAssetClassId = 156;
constexpr int32_t kTerrainAssetVersion = 1;
// The event list run after the scene objects were destroyed.
constexpr int kSceneObjectsDestroyedEventList = 16;

// What the asset calls of the terrain component, which lives in this folder's
// later code: its class, and its two change handlers. Until it registers,
// entities get only the TerrainChanged message.
struct TerrainComponentCalls
{
    const TypeInfo* terrainType = nullptr;
    void (*onTerrainDataChanged)(Component& terrain, int32_t flags) = nullptr;
    void (*onTreeInstanceChanged)(Component& terrain, int32_t index) = nullptr;
};
TerrainComponentCalls& GetTerrainComponentCalls();

// The data one or more terrains draw: heights, texture layers, trees and grass,
// and the entities whose enabled terrains use it.
class TerrainAsset : public Asset
{
    GANNET_CLASS(TerrainAsset, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    TerrainAsset(MemoryCategory category, int32_t creationMode);
    ~TerrainAsset() override;

    void AddUser(const Entity* entity);
    bool RemoveUser(const Entity* entity);
    bool HasUser(const Entity* entity) const;
    // Ids as InstanceId, for callers that hold the id only.
    void AddUserId(InstanceId id);
    bool RemoveUserId(InstanceId id);
    bool HasUserId(InstanceId id) const;
    const DynamicArray<InstanceId>& GetUsers() const { return m_Users; }

    void NotifyUsers(int32_t flags);
    void NotifyTreeInstanceChanged(int32_t index);

    void WakeAfterLoad(int32_t mode) override;
    void AboutToDestroy() override;
    void ValidateData();
    void RefreshGeneratedData();

    TerrainSplatData& GetSplatData() { return m_Splat; }
    TerrainTreeData& GetTreeData() { return m_Trees; }
    TerrainDetailData& GetDetailData() { return m_Detail; }
    Heightmap& GetHeightmap() { return m_Heightmap; }
    const Heightmap& GetHeightmap() const { return m_Heightmap; }

    static void InitType();
    static void CleanupType();

    template <class Pass> void Transfer(Pass& pass);

private:
    template <class F> void WalkUsers(F&& body);

    TerrainSplatData m_Splat;
    TerrainTreeData m_Trees;
    TerrainDetailData m_Detail;
    Heightmap m_Heightmap;
    DynamicArray<InstanceId> m_Users{kTerrainMemoryCategory};
};

// Every live terrain asset destroyed at once (event list 16).
void DestroyAllTerrainAssets();
void RegisterTerrainAssetClass();
// The terrain module's initialiser: registers its classes and its life-cycle
// callbacks (defined with the module).
void RegisterModule_Terrain();

template <class Pass> void TerrainAsset::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kTerrainAssetVersion);
    if (pass.BeginComposite(kTerrainSplatDatabaseField, "SplatDatabase", &m_Splat, 1))
    {
        m_Splat.Transfer(pass);
        pass.EndComposite();
    }
    if (pass.BeginComposite(kTerrainDetailDatabaseField, "DetailDatabase", &m_Detail, 1))
    {
        m_Detail.Transfer(pass);
        pass.EndComposite();
    }
    if (pass.BeginComposite(kTerrainHeightmapField, "Heightmap", &m_Heightmap, 1))
    {
        if constexpr (!PassTraits<Pass>::kRemapsReferences)
            m_Heightmap.Transfer(pass);
        pass.EndComposite();
    }
    if constexpr (PassTraits<Pass>::kReads)
    {
        m_Heightmap.ValidateStoredData();
        // The grass atlas is packed where the data were read (perhaps the
        // loading thread); the first refresh registers and uploads it.
        m_Detail.BuildAtlasAfterLoad();
        // Stored counts are not trusted: every array is made to match them
        // before anything reads the asset.
        ValidateData();
    }
}
