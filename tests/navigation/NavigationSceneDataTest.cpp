/*
 * Checks how scene data ties a navigation mesh asset to a scene, through its stored form, its
 * manager slot and the callbacks that add the mesh on load and drop it on unload. The loading
 * tests raise those events through the shared callback lists, which react only between InitClass
 * and CleanupClass. The manager counts owners separately from loaded meshes, so scenes with the
 * same asset share one copy.
 */
#include "NavigationComponentTestSupport.h"

#include "core/containers/EventCallbackLists.h"
#include "object/ObjectSweep.h"
#include "object/serialize/ObjectStore.h"

namespace
{

using NavigationSceneDataTest = NavigationComponentTest;

// The two handles must differ, because each scene counts as an owner of its own.
constexpr int32_t kSceneA = 11;
constexpr int32_t kSceneB = 12;

TEST_F(NavigationSceneDataTest, StoredFormVersion2WithOneReferenceInEveryPass)
{
    auto* asset = Make<NavigationMeshAsset>();
    auto* data = Make<NavigationSceneData>();
    data->SetSceneMeshAsset(asset->GetInstanceId());
    EXPECT_TRUE(data->HasMeshAsset());
    const std::vector<uint8_t> bytes = WriteWith([&](auto& pass) { data->Transfer(pass); });
    StoredBytes expected;
    // The reference is stored as a 32-bit id followed directly by a 64-bit zero, with no padding
    // between them.
    expected.Put<int32_t>(asset->GetInstanceId()).Put<int64_t>(0);
    EXPECT_EQ(bytes, expected.data);

    auto* native = Make<NavigationSceneData>();
    ReadWith(bytes, [&](auto& pass) { native->Transfer(pass); });
    EXPECT_EQ(native->GetSceneMeshAsset(), asset->GetInstanceId());
    auto* swapped = Make<NavigationSceneData>();
    ReadWith<SwappedBinaryReader>(WriteWith<MirroredWriter>([&](auto& pass) { data->Transfer(pass); }),
                                  [&](auto& pass) { swapped->Transfer(pass); });
    EXPECT_EQ(swapped->GetSceneMeshAsset(), asset->GetInstanceId());
    auto* tree = Make<NavigationSceneData>();
    ReadThroughLayoutTree(*data, *tree);
    EXPECT_EQ(tree->GetSceneMeshAsset(), asset->GetInstanceId());
    EXPECT_FALSE(Make<NavigationSceneData>()->HasMeshAsset());
}

// Without this the slot would go on pointing at a destroyed object.
TEST_F(NavigationSceneDataTest, DestroyingTheDataClearsItsSlot)
{
    auto* data = Make<NavigationSceneData>();
    SetManager(kNavigationSceneDataSlot, data);
    ASSERT_EQ(GetManager(kNavigationSceneDataSlot), data);
    DestroySceneObject(data);
    EXPECT_EQ(GetManager(kNavigationSceneDataSlot), nullptr);
}

class NavigationSceneLoadingTest : public NavigationSceneDataTest
{
protected:
    NavigationSceneData* MakeSceneData(NavigationMeshAsset* asset)
    {
        auto* data = Make<NavigationSceneData>();
        // Id 0 stands for no asset.
        data->SetSceneMeshAsset(asset ? asset->GetInstanceId() : 0);
        return data;
    }
    NavigationMeshAsset* MakeAsset()
    {
        auto* asset = Make<NavigationMeshAsset>();
        asset->Reset();
        asset->buildParams = {kComponentTileSize, 2.0f, 0.5f, 1.0f, 0.25f};
        NavMeshTileData tile;
        // The asset keeps its tiles as raw bytes, so the grid tile is serialised first and then
        // copied over byte by byte.
        for (uint8_t b : dtWriteTile(dtMakeGridTile(0, 0, kComponentTileSize, 2)))
            tile.data.PushBack(b);
        asset->tiles.push_back(tile);
        return asset;
    }
    static void Loaded(int32_t scene, WakeBuckets& objects, int32_t mode)
    {
        // Goes straight to the callback list, so the list number has to match the one the scene
        // data registers its load callback in.
        GetEventCallbackLists().lists[5].InvokeSceneEvent(scene, &objects, mode);
    }
    static void Unloaded(int32_t scene) { GetEventCallbackLists().lists[2].Invoke1(scene); }
};

TEST_F(NavigationSceneLoadingTest, AdditiveLoadsFindTheirDataAndShareTheAsset)
{
    NavigationMeshAsset* asset = MakeAsset();
    WakeBuckets objects(MemoryCategory::Default);
    objects.Add(asset);
    objects.Add(MakeSceneData(asset));
    Loaded(kSceneA, objects, 1);
    EXPECT_EQ(manager->GetLoadedDataCount(), 1u);
    // Mode 5 searches the loaded objects just as mode 1 does. A second scene with the same asset
    // adds an owner but no second copy, and the mesh goes only with the last owner.
    Loaded(kSceneB, objects, 5);
    EXPECT_EQ(manager->GetLoadedDataCount(), 1u) << "added once";
    EXPECT_EQ(manager->GetOwnerList()->size(), 2u);
    Unloaded(kSceneA);
    EXPECT_EQ(manager->GetLoadedDataCount(), 1u) << "the other copy still holds it";
    Unloaded(kSceneB);
    EXPECT_EQ(manager->GetLoadedDataCount(), 0u);
    objects.Free();
}

TEST_F(NavigationSceneLoadingTest, OtherModesTakeTheActiveSlotAndNoAssetAddsNothing)
{
    NavigationMeshAsset* asset = MakeAsset();
    WakeBuckets none(MemoryCategory::Default);
    NavigationSceneData* data = MakeSceneData(asset);
    SetManager(kNavigationSceneDataSlot, data);
    // The object list is empty, so the data can come only from the active slot.
    Loaded(kSceneA, none, 0);
    EXPECT_EQ(manager->GetLoadedDataCount(), 1u);
    Unloaded(kSceneA);
    EXPECT_EQ(manager->GetLoadedDataCount(), 0u);

    data->SetSceneMeshAsset(0);
    // The data is still in the slot but has no asset, so no owner is recorded, and the unload that
    // follows has nothing to remove.
    Loaded(kSceneB, none, 2);
    EXPECT_EQ(manager->GetOwnerList()->size(), 0u);
    Unloaded(kSceneB);
    // An additive scene without scene data adds nothing either.
    WakeBuckets plain(MemoryCategory::Default);
    plain.Add(asset);
    Loaded(kSceneA, plain, 1);
    EXPECT_EQ(manager->GetLoadedDataCount(), 0u);
    SetManager(kNavigationSceneDataSlot, nullptr);
    plain.Free();
}

TEST_F(NavigationSceneLoadingTest, TheMarkingStepKeepsEveryLoadedAsset)
{
    NavigationMeshAsset* first = MakeAsset();
    NavigationMeshAsset* second = MakeAsset();
    NavigationMeshAsset* unused = MakeAsset();
    // The fixture's address serves as the owner key here, and RemoveOwner takes it back at the
    // end.
    manager->AddNavMeshDataForOwner(this, first);
    manager->AddNavMeshDataForOwner(this, second);
    ObjectMarkingTable table;
    // Each asset gets an entry with no bits set, so the lookups below find one and a set bit can
    // come only from the callback.
    for (NavigationMeshAsset* asset : {first, second, unused})
        table.marks.insert({asset->GetInstanceId(), 0u});
    GetEventCallbackLists().lists[kObjectMarkingEventList].Invoke1(&table);
    EXPECT_EQ(table.marks.find(first->GetInstanceId())->second & kMarkingEntryDirtyBit, kMarkingEntryDirtyBit);
    EXPECT_EQ(table.marks.find(second->GetInstanceId())->second & kMarkingEntryDirtyBit, kMarkingEntryDirtyBit);
    EXPECT_EQ(table.marks.find(unused->GetInstanceId())->second & kMarkingEntryDirtyBit, 0u);
    manager->RemoveOwner(this);
}

TEST_F(NavigationSceneLoadingTest, CleanupUnregistersTheCallbacksAndDestroysTheManager)
{
    NavigationSceneData::CleanupClass();
    EXPECT_EQ(GetNavigationManager(), nullptr);
    NavigationMeshAsset* asset = MakeAsset();
    WakeBuckets objects(MemoryCategory::Default);
    objects.Add(MakeSceneData(asset));
    // With the callbacks gone, this event must not bring a manager back.
    Loaded(kSceneA, objects, 1);
    EXPECT_EQ(GetNavigationManager(), nullptr);
    NavigationSceneData::InitClass();
    ASSERT_NE(GetNavigationManager(), nullptr);
    // The fixture's pointer still refers to the destroyed manager, so it is replaced before
    // anything uses it again.
    manager = GetNavigationManager();
    Loaded(kSceneA, objects, 1);
    EXPECT_EQ(GetNavigationManager()->GetLoadedDataCount(), 1u);
    Unloaded(kSceneA);
    objects.Free();
}

} // namespace
