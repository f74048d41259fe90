#pragma once

#include "object/Manager.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

class WakeBuckets;
struct ObjectMarkingTable;

constexpr int32_t kNavigationSceneDataClassId = 196;
constexpr int16_t kNavigationSceneDataVersion = 2;
inline constexpr const char* kNavigationSceneMeshAssetField = "m_MeshAsset";
inline constexpr const char* kNavigationMeshAssetReferenceType = "PPtr<NavigationMeshAsset>";

// The per-scene manager of slot 27: names the scene's navigation mesh asset.
// Its class hooks own the navigation manager and its scene wiring.
class NavigationSceneData : public PerSceneManager
{
    GANNET_CLASS(NavigationSceneData, PerSceneManager)
    GANNET_TRANSFER_ENTRIES()
public:
    NavigationSceneData(MemoryCategory category, int32_t creationMode) : PerSceneManager(category, creationMode) {}

    void AboutToDestroy() override;

    bool HasMeshAsset() const;
    InstanceId GetSceneMeshAsset() const { return m_SceneMeshAsset; }
    void SetSceneMeshAsset(InstanceId id) { m_SceneMeshAsset = id; }

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(kNavigationSceneDataVersion);
        TransferObjectRef(pass, m_SceneMeshAsset, kNavigationSceneMeshAssetField,
                          kNavigationMeshAssetReferenceType);
    }

    static void InitClass();
    static void CleanupClass();

private:
    InstanceId m_SceneMeshAsset = 0;
};

// The first scene data among the loaded objects, loading stored ones not yet
// in memory; null when there is none.
NavigationSceneData* FindSceneNavigationData(const WakeBuckets& loaded);

void OnNavigationSceneUnloaded(int32_t scene);
void OnNavigationSceneLoaded(int32_t scene, WakeBuckets* loaded, int32_t mode);
void MarkNavigationAssetsInUse(ObjectMarkingTable* table);
