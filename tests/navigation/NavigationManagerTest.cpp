/*
 * Drives the navigation manager through its whole life: creation, loading and unloading of mesh
 * assets, off-mesh connections, tile replacement, crowd settings and the frame update. Assets made
 * by the test support are added under data ids, where 0 means refused, and the first accepted one
 * brings the mesh, query, height sampler and crowd into being. Removing the last id clears the
 * mesh again, so many tests check both directions. Error counts come from a LogCapture opened just
 * before the step under test.
 */
#include "CrowdTestSupport.h"
#include "NavigationTestSupport.h"

#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "navigation/CrowdSimulation.h"
#include "navigation/DetourAlloc.h"
#include "navigation/DetourNavMeshQuery.h"
#include "navigation/NavigationHeightQuery.h"
#include "navigation/NavigationComponents.h"
#include "navigation/NavigationScriptBindingRegistrars.h"

#include <gtest/gtest.h>

namespace
{

// Creates the manager for each test. Tests that look at registration or at the creation itself use
// the base fixture instead, where no manager exists yet.
class NavigationManagerTest : public NavigationTest
{
protected:
    void SetUp() override
    {
        NavigationTest::SetUp();
        CreateNavigationManager();
        manager = GetNavigationManager();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // pointer without checking it.
        ASSERT_NE(manager, nullptr);
    }
    // Counts 0 when there is no mesh, which lets a test compare counts across a load that may
    // fail.
    int TileCount() const { return manager->GetTileMesh() ? manager->GetTileMesh()->getTileCount() : 0; }
    NavigationManager* manager = nullptr;
};

TEST_F(NavigationTest, TheModuleRegistersItsSixClassesAndItsBindingRegistrar)
{
    const struct
    {
        int32_t id;
        const char* name;
        const TypeInfo* parent;
    } rows[] = {
        {126, "NavigationSettings", GlobalManager::GetClassTypeInfo()},
        {238, "NavigationMeshAsset", Asset::GetClassTypeInfo()},
        {195, "NavigationAgent", Behaviour::GetClassTypeInfo()},
        {196, "NavigationSceneData", PerSceneManager::GetClassTypeInfo()},
        {191, "NavigationLink", Behaviour::GetClassTypeInfo()},
        {208, "NavigationObstacle", Behaviour::GetClassTypeInfo()},
    };
    for (const auto& row : rows)
    {
        const TypeInfo* type = FindTypeById(row.id);
        // Stops here on a missing class, since the next lines read through the pointer.
        ASSERT_NE(type, nullptr) << row.name;
        EXPECT_STREQ(type->name, row.name);
        // Compares the parent by address: a class has one type record, so equal names would not be
        // enough.
        EXPECT_EQ(type->parent, row.parent) << row.name;
    }
    EXPECT_EQ(GetManagerTable().slotClass[kNavigationSettingsSlot], FindTypeById(126));
    EXPECT_EQ(GetManagerTable().slotClass[kNavigationSceneDataSlot], FindTypeById(196));
    // The module initialiser ran in the process's first registration.
    const CallbackList& bindings = GetModuleCallbacks()->registerBindings;
    bool listed = false;
    for (uint32_t i = 0; i < bindings.GetCount(); ++i)
        listed |= bindings.GetEntry(i).function == reinterpret_cast<CallbackList::Function>(&RegisterNavigationScriptBindings);
    EXPECT_TRUE(listed);
}

TEST_F(NavigationTest, CreationInstallsTheFrameAndAllocationHooksAndDestructionClearsThem)
{
    // Both slots are emptied first, so the hooks found later can only come from InitClass.
    SetFrameHook(kObstacleFrameHookSlot, nullptr);
    SetFrameHook(kNavigationFrameHookSlot, nullptr);
    EXPECT_EQ(GetNavigationManager(), nullptr);
    NavigationSceneData::InitClass();
    NavigationManager* manager = GetNavigationManager();
    ASSERT_NE(manager, nullptr);
    // The manager's address must be a multiple of 16.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(manager) % 16, 0u);
    EXPECT_EQ(GetFrameHook(kObstacleFrameHookSlot), &ObstacleFrameHook);
    EXPECT_EQ(GetFrameHook(kNavigationFrameHookSlot), &NavigationFrameHook);
    const dtAllocHooks& hooks = dtAllocGetHooks();
    EXPECT_TRUE(hooks.alloc && hooks.free && hooks.allocTemp && hooks.freeTemp && hooks.realloc);
    EXPECT_EQ(manager->GetPathIterationsPerUpdate(), 100);
    EXPECT_EQ(manager->GetTimeHorizon(), kDefaultTimeHorizon);
    ASSERT_NE(manager->GetOwnerList(), nullptr);
    // The allocation hooks must go together with the manager. They are fetched again below to show
    // the state after the cleanup.
    NavigationSceneData::CleanupClass();
    EXPECT_EQ(GetNavigationManager(), nullptr);
    EXPECT_EQ(dtAllocGetHooks().alloc, nullptr);
    EXPECT_EQ(dtAllocGetHooks().realloc, nullptr);
}

TEST_F(NavigationManagerTest, DataIdsCountUpWhileLoadedAndStartAgainAfterClearing)
{
    NavigationMeshAsset* a = MakeAsset({{0, 0}});
    NavigationMeshAsset* b = MakeAsset({{1, 0}});
    NavigationMeshAsset* c = MakeAsset({{2, 0}});
    EXPECT_EQ(manager->AddNavMeshData(a), 1);
    EXPECT_EQ(manager->AddNavMeshData(b), 2);
    manager->RemoveMeshData(1);
    // Id 1 is free again but is not given out a second time while data is loaded: after ids 1 and
    // 2, the next is 3. An old id can therefore not come to mean another asset.
    EXPECT_EQ(manager->AddNavMeshData(c), 3);
    // The argument is a position among the loaded entries, not a data id. With id 1 gone, b stands
    // at position 0 and c at position 1.
    EXPECT_EQ(manager->GetDataAssetId(0), b->GetInstanceId());
    EXPECT_EQ(manager->GetDataAssetId(1), c->GetInstanceId());
    EXPECT_EQ(manager->GetDataAssetId(2), 0) << "past the entries";
    EXPECT_EQ(manager->GetDataAssetId(100), 0);
    EXPECT_EQ(TileCount(), 2);
    manager->RemoveMeshData(2);
    manager->RemoveMeshData(3);
    EXPECT_EQ(manager->GetTileMesh(), nullptr) << "the last id cleared the mesh";
    EXPECT_EQ(manager->GetQuery(), nullptr);
    EXPECT_EQ(manager->GetHeightSampler(), nullptr);
    // Clearing the mesh also starts the ids over, so the same asset gets 1 again.
    EXPECT_EQ(manager->AddNavMeshData(a), 1);
}

TEST_F(NavigationManagerTest, AddRefusesWhatDoesNotFit)
{
    auto* empty = Make<NavigationMeshAsset>();
    // An asset without tiles is turned down before any mesh is created.
    EXPECT_EQ(manager->AddNavMeshData(empty), 0);
    EXPECT_EQ(manager->GetTileMesh(), nullptr);

    // The first asset sets the build parameters that the later ones are measured against.
    ASSERT_EQ(manager->AddNavMeshData(MakeAsset({{0, 0}})), 1);
    const struct
    {
        const char* what;
        // A pointer to member lets one loop alter a different parameter in each row.
        float NavMeshBuildParams::*field;
        bool refused;
    } rows[] = {
        {"tile size", &NavMeshBuildParams::tileSize, true},
        {"search height", &NavMeshBuildParams::searchHeight, true},
        {"agent radius", &NavMeshBuildParams::agentRadius, true},
        {"link search height", &NavMeshBuildParams::linkSearchHeight, true},
        {"height tolerance", &NavMeshBuildParams::heightTolerance, false},
    };
    int x = 1;
    for (const auto& row : rows)
    {
        // Each asset takes a tile column of its own, from 1 to 5, so a refusal cannot come from an
        // occupied place.
        NavigationMeshAsset* other = MakeAsset({{x++, 0}});
        // A change of 0.01 is more than the tolerance allows. The height tolerance is the one
        // parameter in the table that may differ between loaded assets.
        other->buildParams.*row.field += 0.01f;
        const int tiles = TileCount();
        LogCapture log;
        const int32_t id = manager->AddNavMeshData(other);
        EXPECT_EQ(id == 0, row.refused) << row.what;
        EXPECT_EQ(ErrorCount(), row.refused ? 1u : 0u) << row.what;
        EXPECT_EQ(TileCount(), tiles + (row.refused ? 0 : 1)) << row.what;
    }
    // Within the tolerance counts as equal.
    NavigationMeshAsset* close = MakeAsset({{9, 0}});
    // Half the tolerance off, so the asset must still load.
    close->buildParams.agentRadius += kBuildParamTolerance * 0.5f;
    EXPECT_NE(manager->AddNavMeshData(close), 0);

    // A wrong magic number in the second tile: the format error, and the first tile goes again.
    NavigationMeshAsset* damaged = MakeAsset({{20, 0}, {21, 0}});
    // Flipping the first byte of the second blob lets the first tile load properly before the
    // failure, which is what puts the undoing to the test.
    damaged->tiles[1].data[0] ^= 0xff;
    const int tiles = TileCount();
    LogCapture log;
    EXPECT_EQ(manager->AddNavMeshData(damaged), 0);
    ASSERT_EQ(ErrorCount(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kNavMeshFormatLine);
    EXPECT_EQ(TileCount(), tiles);
    EXPECT_NE(manager->GetTileMesh(), nullptr) << "the rest stays loaded";

    // Alone, the damaged asset leaves no mesh.
    manager->ClearNavMesh();
    // Here the damaged asset is the first one in, so the mesh made for it has to go as well, not
    // just its tile.
    EXPECT_EQ(manager->AddNavMeshData(damaged), 0);
    EXPECT_EQ(manager->GetTileMesh(), nullptr);
}

TEST_F(NavigationManagerTest, EachFailingCreationStepLogsOnceAndLeavesNoMesh)
{
    NavigationMeshAsset* asset = MakeAsset({{0, 0}});
    for (NavMeshCreateStep step : {NavMeshCreateStep::Mesh, NavMeshCreateStep::Init, NavMeshCreateStep::Query,
                                   NavMeshCreateStep::HeightSampler, NavMeshCreateStep::Crowd})
    {
        // The switch is static and stays set until it is changed, so each pass selects the next
        // step to fail.
        NavigationManager::SetFailingCreateStep(step);
        LogCapture log;
        EXPECT_EQ(manager->AddNavMeshData(asset), 0) << int(step);
        EXPECT_EQ(ErrorCount(), 1u) << int(step);
        EXPECT_EQ(LogCapture::Records()[0].line, kNavMeshCreateLine);
        // Checked for every step, because a later failure has more to take down: when the crowd
        // fails, the mesh, query and sampler already exist.
        EXPECT_EQ(manager->GetTileMesh(), nullptr) << int(step);
        EXPECT_EQ(manager->GetQuery(), nullptr) << int(step);
        EXPECT_EQ(manager->GetHeightSampler(), nullptr) << int(step);
    }
    // Must be put back, or the failure would carry over into later loads, in other tests too.
    NavigationManager::SetFailingCreateStep(NavMeshCreateStep::None);
    // Id 1 shows that the five failed attempts used up no ids.
    EXPECT_EQ(manager->AddNavMeshData(asset), 1);
    EXPECT_NE(manager->GetCarver(), nullptr);
    EXPECT_EQ(manager->GetQuery()->getNodePool()->getMaxNodes(), kNavigationQueryNodes);
    EXPECT_EQ(manager->GetQueryExtents(), Vector3(0.5f, 2.0f, 0.5f));
    EXPECT_EQ(manager->GetHeightSampler()->GetRaise(), 1.0f * kHeightSamplerOffsetFactor);
}

TEST_F(NavigationManagerTest, TheCrowdGetsFourMoreAvoidanceLevelsAndTheParameters)
{
    // Set before the load on purpose: neither value survives it, as the checks on the new crowd
    // show.
    manager->SetTimeHorizon(4.0f);
    manager->SetPathIterationsPerUpdate(33);
    ASSERT_EQ(manager->AddNavMeshData(MakeAsset({{0, 0}})), 1);
    CrowdSimulation* crowd = manager->GetCrowd();
    ASSERT_NE(crowd, nullptr);
    // CreateNavMesh cleared first: the defaults went to the crowd.
    EXPECT_EQ(crowd->GetTimeHorizon(), kDefaultTimeHorizon);
    EXPECT_EQ(crowd->GetPathIterationsPerUpdate(), 100);
    // Columns are divisions, rings and depth. Row 0 is the level the crowd already has and rows 1
    // to 4 are the added ones; the last has the same shape as the first.
    const uint8_t expected[5][3] = {{7, 3, 3}, {5, 2, 1}, {5, 2, 2}, {7, 2, 3}, {7, 3, 3}};
    const AvoidanceLevel& base = crowd->GetAvoidanceLevel(0);
    for (int i = 0; i < 5; ++i)
    {
        const AvoidanceLevel& level = crowd->GetAvoidanceLevel(i);
        EXPECT_EQ(level.divisions, expected[i][0]) << i;
        EXPECT_EQ(level.rings, expected[i][1]) << i;
        EXPECT_EQ(level.depth, expected[i][2]) << i;
        // The added levels change only the sampling shape. Their weights must match those of level
        // 0.
        EXPECT_EQ(level.velocityBias, base.velocityBias) << i;
        EXPECT_EQ(level.impactTimeWeight, base.impactTimeWeight) << i;
    }
    EXPECT_EQ(crowd->GetPlacementExtents()[0], 0.5f * kCrowdAgentRadiusFactor * 2.0f);

    manager->SetPathIterationsPerUpdate(-5);
    // A negative count becomes 0, and the crowd receives the corrected value, not the one passed
    // in.
    EXPECT_EQ(manager->GetPathIterationsPerUpdate(), 0);
    EXPECT_EQ(crowd->GetPathIterationsPerUpdate(), 0);
    manager->SetTimeHorizon(kTimeHorizonLowerBound * 0.5f);
    // A horizon under the lower bound drops to 0; it is not raised to the bound.
    EXPECT_EQ(manager->GetTimeHorizon(), 0.0f);
    EXPECT_EQ(crowd->GetTimeHorizon(), 0.0f);
    manager->SetTimeHorizon(3.0f);
    EXPECT_EQ(crowd->GetTimeHorizon(), 3.0f);

    // Clearing resets the manager's own settings but keeps the crowd object, so a pointer to it
    // remains usable across a reload.
    manager->ClearNavMesh();
    EXPECT_EQ(manager->GetPathIterationsPerUpdate(), 100);
    EXPECT_EQ(manager->GetTimeHorizon(), kDefaultTimeHorizon);
    EXPECT_EQ(manager->GetCrowd(), crowd) << "the crowd stays";
    EXPECT_EQ(manager->GetCarver(), nullptr) << "the carving goes with the data";
}

TEST_F(NavigationManagerTest, OwnersShareAnAssetAndTheLastOneUnloadsIt)
{
    NavigationMeshAsset* shared = MakeAsset({{0, 0}});
    NavigationMeshAsset* own = MakeAsset({{1, 0}});
    // Only the addresses of these variables matter, as keys for three different owners. Their
    // values are never read.
    int first, second, third;
    manager->AddNavMeshDataForOwner(&first, shared);
    manager->AddNavMeshDataForOwner(&second, shared);
    manager->AddNavMeshDataForOwner(&third, own);
    // A null asset adds no entry, so the list holds three pairs and not four.
    manager->AddNavMeshDataForOwner(&third, nullptr);
    EXPECT_EQ(manager->GetLoadedDataCount(), 2u) << "the shared asset loaded once";
    ASSERT_EQ(manager->GetOwnerList()->size(), 3u);
    // The shared asset stays loaded because the second owner still uses it.
    manager->RemoveOwner(&first);
    EXPECT_EQ(manager->GetLoadedDataCount(), 2u);
    const DynamicArray<MeshDataUse>& list = *manager->GetOwnerList();
    ASSERT_EQ(list.size(), 2u);
    // Removal does not keep the order: from first, second, third, taking out the first leaves
    // third, second. Code that walks the list must not rely on positions after a removal.
    EXPECT_EQ(list[0].owner, &third) << "the last pair moved into the freed place";
    EXPECT_EQ(list[1].owner, &second);
    // With the second owner gone nobody uses the shared asset any more, so it is unloaded and only
    // the third owner's remains.
    manager->RemoveOwner(&second);
    EXPECT_EQ(manager->GetLoadedDataCount(), 1u);
    EXPECT_EQ(manager->GetDataAssetId(0), own->GetInstanceId());
    manager->RemoveOwner(&third);
    EXPECT_EQ(manager->GetTileMesh(), nullptr);
}

TEST_F(NavigationManagerTest, TileOperationsOfTheCarver)
{
    NavigationMeshAsset* a = MakeAsset({{0, 0}, {1, 0}});
    NavigationMeshAsset* b = MakeAsset({{0, 1}});
    ASSERT_EQ(manager->AddNavMeshData(a), 1);
    ASSERT_EQ(manager->AddNavMeshData(b), 2);

    DynamicArray<TileInfo> tiles(MemoryCategory::Default);
    manager->CollectTiles(tiles);
    // Two tiles from a and one from b, in the order they were loaded.
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[1].x, 1);
    EXPECT_EQ(tiles[1].dataId, 1);
    EXPECT_EQ(tiles[2].y, 1);
    EXPECT_EQ(tiles[2].dataId, 2);
    // Tile (1, 0) starts one tile size along x and, lying in the first row, ends one tile size
    // along z.
    EXPECT_EQ(tiles[1].min.x, kTestTileSize);
    EXPECT_EQ(tiles[1].max.z, kTestTileSize);

    // The result points into the asset itself, so it lasts no longer than the asset's tile array.
    EXPECT_EQ(manager->FindTileData(1, 1, 0), &a->tiles[1]);
    // The place (1, 0) belongs to data 1, so asking for it under data 2 finds nothing.
    EXPECT_EQ(manager->FindTileData(2, 1, 0), nullptr);
    dtNavMesh* mesh = manager->GetTileMesh();
    // The revision tells whether the mesh was touched: an unchanged number means that no tile was
    // taken out and put back.
    const uint32_t revision = mesh->getRevision();
    manager->RestoreTile(1, 1, 0);
    EXPECT_EQ(mesh->getRevision(), revision) << "the asset's own blob is there already";

    // A carved copy replaces the tile; restoring brings the asset's blob back.
    manager->RemoveTileAt(1, 1, 0);
    EXPECT_EQ(mesh->getTileRefAt(1, 1, 0), 0u);
    const DynamicArray<uint8_t>& original = a->tiles[1].data;
    // Allocated with dtAlloc because AddOwnedTile takes the buffer over, and it has to be released
    // by the matching allocator. The test must not free it.
    auto* carved = static_cast<uint8_t*>(dtAlloc(original.size()));
    std::memcpy(carved, original.data(), original.size());
    manager->AddOwnedTile(carved, int32_t(original.size()), 1);
    ASSERT_NE(mesh->getTileRefAt(1, 1, 0), 0u);
    // The mesh works on the handed-over buffer directly, without a copy.
    EXPECT_EQ(mesh->getTileByRef(mesh->getTileRefAt(1, 1, 0))->data, carved);
    // A refused blob (the place is taken) is freed at once; the address
    // sanitizer run shows that nothing leaks.
    auto* refused = static_cast<uint8_t*>(dtAlloc(original.size()));
    std::memcpy(refused, original.data(), original.size());
    manager->AddOwnedTile(refused, int32_t(original.size()), 1);
    EXPECT_EQ(mesh->getTileCount(), 3);
    manager->RestoreTile(1, 1, 0);
    // The same address as the asset's array: a restored tile borrows the asset's memory, so the
    // asset must outlive it in the mesh.
    EXPECT_EQ(mesh->getTileByRef(mesh->getTileRefAt(1, 1, 0))->data, original.data());
}

TEST_F(NavigationManagerTest, OffMeshConnections)
{
    const Vector3 start(1, 0, 1), end(3, 0, 3);
    EXPECT_EQ(manager->AddOffMeshConnection(start, end, 5, 1, 2), 0u) << "no tile loaded";
    Vector3 s, e;
    float radius = 0;
    // Asking before any mesh exists fails without touching a mesh.
    EXPECT_FALSE(manager->GetOffMeshConnectionEndpoints(1, s, e, radius));
    ASSERT_EQ(manager->AddNavMeshData(MakeAsset({{0, 0}})), 1);
    // The last three arguments are the user id 5, the direction 7 and the area 3. Any direction
    // other than 0 is meant as two-way, and the 7 is stored as 1.
    const dtPolyRef ref = manager->AddOffMeshConnection(start, end, 5, 7, 3);
    ASSERT_NE(ref, 0u);
    // The pointer stays good for the checks below, since the setters change the connection in
    // place.
    const dtOffMeshConnection* con = manager->GetTileMesh()->getOffMeshConnection(ref);
    ASSERT_NE(con, nullptr);
    EXPECT_EQ(con->params.radius, 0.5f);
    EXPECT_EQ(con->params.flags, 1u << 3);
    EXPECT_EQ(con->params.linkType, 0);
    EXPECT_EQ(con->params.bidirectional, 1);
    EXPECT_EQ(con->params.userId, 5u);
    EXPECT_EQ(con->params.costModifier, kDefaultOffMeshCostModifier);
    EXPECT_EQ(manager->AddOffMeshConnection(start, end, 5, 0, 32), 0u) << "no bit for area 32";

    manager->SetOffMeshConnectionActive(ref, false);
    EXPECT_EQ(con->params.flags, 0u);
    // A second deactivation changes nothing, and the area's bit is not lost: activating brings
    // back 1 << 3.
    manager->SetOffMeshConnectionActive(ref, false);
    EXPECT_EQ(con->params.flags, 0u);
    manager->SetOffMeshConnectionActive(ref, true);
    EXPECT_EQ(con->params.flags, 1u << 3);
    manager->SetOffMeshConnectionCostModifier(ref, 4.0f);
    EXPECT_EQ(con->params.costModifier, 4.0f);
    manager->SetOffMeshConnectionCostModifier(ref, -1.0f);
    // A negative cost puts the default back, here over the 4 that was set before.
    EXPECT_EQ(con->params.costModifier, kDefaultOffMeshCostModifier);
    ASSERT_TRUE(manager->GetOffMeshConnectionEndpoints(ref, s, e, radius));
    EXPECT_EQ(s, start);
    EXPECT_EQ(e, end);
    // A ref that names no connection is reported as a failure, even though a mesh is loaded.
    EXPECT_FALSE(manager->GetOffMeshConnectionEndpoints(ref + 1, s, e, radius));
    EXPECT_FALSE(manager->IsOffMeshConnectionInUse(ref));
    manager->RemoveOffMeshConnection(ref);
    EXPECT_EQ(manager->GetTileMesh()->getOffMeshConnection(ref), nullptr);
}

TEST_F(NavigationManagerTest, StoredLinksBecomeConnectionsAndAnAreaPast31IsSkipped)
{
    NavigationMeshAsset* asset = MakeAsset({{0, 0}});
    // Only the area differs in a way that matters: 31 is the last one with a bit in the 32-bit
    // flags, while 32 is the first without and 255 the largest a byte can hold.
    asset->links.push_back({Vector3(1, 0, 1), Vector3(2, 0, 2), 0.3f, 4, 31, 0});
    asset->links.push_back({Vector3(1, 0, 1), Vector3(2, 0, 2), 0.3f, 4, 32, 0});
    asset->links.push_back({Vector3(1, 0, 1), Vector3(2, 0, 2), 0.3f, 4, 255, 1});
    LogCapture log;
    ASSERT_EQ(manager->AddNavMeshData(asset), 1);
    EXPECT_EQ(ErrorCount(), 2u);
    ASSERT_FALSE(LogCapture::Records().empty());
    // Links are counted from 0, so the first one skipped is link 1. The trailing space keeps a
    // number such as 10 from matching.
    EXPECT_NE(LogCapture::Records()[0].message.find("link 1 "), std::string::npos);
    const LoadedMeshData& loaded = manager->GetLoadedData().at(1);
    // The two skipped links leave no empty refs behind in the record.
    ASSERT_EQ(loaded.connections.size(), 1u);
    const dtOffMeshConnection* con = manager->GetTileMesh()->getOffMeshConnection(loaded.connections[0]);
    EXPECT_EQ(con->params.flags, 1u << 31);
    EXPECT_EQ(con->params.radius, 0.3f);
    EXPECT_EQ(con->params.linkType, 4);
    // A link stored in an asset belongs to no component, so its user id is 0.
    EXPECT_EQ(con->params.userId, 0u);
    // Removing the data removes its connections.
    manager->RemoveMeshData(1);
    EXPECT_EQ(manager->GetTileMesh(), nullptr);
}

TEST_F(NavigationManagerTest, LoadedTilesAnswerQueries)
{
    ASSERT_EQ(manager->AddNavMeshData(MakeAsset({{0, 0}, {1, 0}}, 2.0f)), 1);
    // The point lies over the second tile, half a unit above its surface at height 2, well within
    // the vertical search range.
    const float centre[3] = {9.0f, 2.5f, 1.0f};
    const Vector3& extents = manager->GetQueryExtents();
    dtPolyRef ref = 0;
    float nearest[3];
    // The query reads three floats starting at x, which relies on the vector's members lying next
    // to each other.
    ASSERT_EQ(manager->GetQuery()->findNearestPoly(centre, &extents.x, nullptr, &ref, nearest), DT_SUCCESS);
    // Masking off the low 16 bits strips the polygon part from the ref and leaves the ref of its
    // tile.
    EXPECT_EQ(manager->GetTileMesh()->getTileByRef(ref & ~dtPolyRef(0xffff))->header->x, 1);
    EXPECT_FLOAT_EQ(nearest[1], 2.0f);
}

} // namespace

#include "support/ActiveMemoryManager.h"

namespace
{

TEST_F(NavigationManagerTest, LoadingAndUnloadingLeavesTheNavigationCategoryAsItWas)
{
    // The byte counts below mean something only when the real memory manager is at work.
    GANNET_REQUIRE_ACTIVE_MEMORY_MANAGER();
    NavigationMeshAsset* asset = MakeAsset({{0, 0}, {1, 0}});
    // A stored link makes the load allocate connection data too, so that its release is measured
    // as well.
    asset->links.push_back({Vector3(1, 0, 1), Vector3(9, 0, 1), 0.3f, 0, 1, 1});
    // The first load makes the crowd and the carver, which stay.
    ASSERT_EQ(manager->AddNavMeshData(asset), 1);
    manager->RemoveMeshData(1);
    BaseAllocator* allocator = GetMemoryManager()->GetAllocator(kNavigationCategory);
    ASSERT_NE(allocator, nullptr);
    // Taken after one full load and unload. Measured earlier, the objects that outlive the first
    // load would look like a leak.
    const uint32_t before = allocator->GetAllocatedMemorySize();
    ASSERT_EQ(manager->AddNavMeshData(asset), 1);
    // Shows that loading does draw on this category; otherwise the equality at the end would hold
    // for nothing.
    EXPECT_GT(allocator->GetAllocatedMemorySize(), before);
    manager->RemoveMeshData(1);
    EXPECT_EQ(allocator->GetAllocatedMemorySize(), before);
}

} // namespace

TEST_F(NavigationManagerTest, TheFrameMovesTheCrowdOnceAnAgentIsRegisteredAndTimePasses)
{
    ASSERT_EQ(manager->AddNavMeshData(MakeAsset({{0, 0}})), 1);
    CrowdSimulation* crowd = manager->GetCrowd();
    ASSERT_NE(crowd, nullptr);
    // The member goes straight into the crowd, past the manager, so the manager still knows of no
    // agent.
    const CrowdHandle h = AddTestMember(*crowd, {2.0f, 0.0f, 2.0f}, TestMemberParams());
    ASSERT_GE(h, 0);
    ASSERT_TRUE(crowd->RequestMoveTarget(h, {6.0f, 0.0f, 6.0f}));
    manager->UpdateAgents(0.1f);
    // The active count is filled by a simulation step, so 0 here means that the crowd was not
    // moved at all.
    EXPECT_EQ(crowd->GetActiveMemberCount(), 0) << "no agent registered";
    // The agent serves only to make the list non-empty; the walking member is the one added above.
    manager->GetAgents().PushBack(Make<NavigationAgent>());
    manager->UpdateAgents(0.0f);
    EXPECT_EQ(crowd->GetActiveMemberCount(), 0) << "no time passed";
    NavigationFrameHook();
    // Ten steps of 0.1 make one second, in which the member has to get at least half a unit from
    // its start at x 2.
    for (int frame = 0; frame < 10; ++frame)
        manager->UpdateAgents(0.1f);
    EXPECT_EQ(crowd->GetActiveMemberCount(), 1);
    EXPECT_GT(crowd->GetMember(h).position.x, 2.5f) << "the member walked";
    // The agent was put in the list by hand and so has to be taken out by hand, before the fixture
    // goes away.
    manager->GetAgents().Free();
}
