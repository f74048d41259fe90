// A C# script queries a loaded navigation mesh, reads a path's corners and the
// triangulation, changes the area settings, steers an agent and shapes an
// obstacle, all through the navigation bindings on Mono: the hit, the link
// data, the path object and the triangulation result are laid out as the
// bindings read and write them. Mono starts once per process, so ctest runs
// the case alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"

#include "bindings/NavigationBindings.h"
#include "navigation/DetourTileWriter.h"
#include "navigation/NavigationComponents.h"
#include "navigation/NavigationManager.h"
#include "navigation/NavigationMeshAsset.h"
#include "navigation/NavigationModule.h"
#include "navigation/NavigationScriptBindingRegistrars.h"
#include "navigation/NavigationSettings.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace
{

// Runs one managed scenario against a small navigation world and checks it from both sides: the
// text the script returns, then the native objects it changed. The world fixture brings up types,
// settings, bindings and scripts in that order, and LoadMesh is a separate step that has to come
// before the scenario. The settings object and the mesh belong to the fixture, while the manager
// slot and the navigation manager only refer to them, so teardown detaches each before destroying
// it.
constexpr const char* kNavigationTestAssemblyName = "BindingTests.dll";

class NavigationMonoWorld : public MonoScriptWorld
{
public:
    explicit NavigationMonoWorld(const fs::path& data) : MonoScriptWorld(data)
    {
        // The base constructor has already run RegisterAllTypes, so the classes are added here
        // only if their id is still unknown. This has to precede InitTypes, which builds the id
        // tables and runs the init hooks over the classes registered by then.
        if (!FindTypeById(kNavigationAgentClassId))
            RegisterNavigationClasses();
        InitTypes();
        SetWorldRunning(true);
        settings = Make<NavigationSettings>();
        settings->Reset();
        SetManager(kNavigationSettingsSlot, settings);
        // As the start-up hands the tables over and the module registers them.
        InstallNavigationScriptBindings();
        RegisterNavigationScriptBindings();
        // Comes last because it makes the script manager and loads the assemblies, which need the
        // types and bindings above. Its result ends up in `ready`.
        LoadScripts(kNavigationTestAssemblyName);
    }
    // Runs before the base destructor shuts the object system down. Entities go first, while the
    // navigation manager, mesh and settings their components may use still exist.
    ~NavigationMonoWorld()
    {
        DestroyRoots();
        if (NavigationManager* manager = GetNavigationManager())
            manager->ClearNavMesh();
        // Stays null when LoadMesh was not called.
        if (mesh)
            DestroySceneObject(mesh);
        // The slot is emptied first so that a lookup cannot return a destroyed settings object.
        SetManager(kNavigationSettingsSlot, nullptr);
        DestroySceneObject(settings);
        SetWorldRunning(false);
        GetTypeRegistry()->CallCleanupHooks();
    }
    // One tile of 2 × 2 quads over 0..8 in x and z.
    bool LoadMesh()
    {
        mesh = Make<NavigationMeshAsset>();
        mesh->Reset();
        mesh->buildParams = {8.0f, 2.0f, 0.5f, 1.0f, 0.25f};
        NavMeshTileData tile;
        for (uint8_t b : dtWriteTile(dtMakeGridTile(0, 0, 8.0f, 2)))
            tile.data.PushBack(b);
        // The tile must be in the asset before the asset is handed to the manager below. Without a
        // manager, or with a result below 1, LoadMesh returns false.
        mesh->tiles.push_back(tile);
        NavigationManager* manager = GetNavigationManager();
        return manager && manager->AddNavMeshData(mesh) >= 1;
    }

    NavigationSettings* settings = nullptr;
    NavigationMeshAsset* mesh = nullptr;
};

TEST(NavigationOnMono, AScriptQueriesTheMeshFollowsAPathAndShapesItsComponents)
{
    TempDir temp;
    const fs::path data =
        LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, kNavigationTestAssemblyName);
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<NavigationMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        ASSERT_TRUE(world->LoadMesh());
        ScriptClass* scenario = world->ScriptsClass("NavigationScenario");
        ASSERT_NE(scenario, nullptr);
        // At (3, 0, 3) the agent stands inside the 0..8 tile, and it is added once the mesh is
        // loaded. A handle of -1 ends the test here.
        auto* agent = MonoScriptWorld::Add<NavigationAgent>(world->Node(Vector3(3, 0, 3)));
        ASSERT_NE(agent->GetMemberHandle(), -1);
        // Placed at (20, 0, 20), 12 units past the tile's far edge on both axes, so it stands
        // clear of the queried surface.
        auto* obstacle = MonoScriptWorld::Add<NavigationObstacle>(world->Node(Vector3(20, 0, 20)));
        ScriptObject* agentWrapper = GetOrCreateScriptObject(agent);
        ScriptObject* obstacleWrapper = GetOrCreateScriptObject(obstacle);
        ASSERT_NE(agentWrapper, nullptr);
        ASSERT_NE(obstacleWrapper, nullptr);

        const std::string report = CallForText(scenario, "Run", {agentWrapper, obstacleWrapper});
        // Compared as a set, so the order of the report's lines does not matter.
        EXPECT_EQ(Lines(report), (std::set<std::string>{"trace=True,8.00,True",
                                                        "edge=True,4.00",
                                                        "sample=True,4.00,0.00,4.00",
                                                        "nowhere=False,False",
                                                        "fresh=Invalid,0",
                                                        "path=True,Complete",
                                                        "ends=1.00,0.00,1.00;7.00,0.00,7.00",
                                                        "into=True",
                                                        "nullInto=ArgumentNullException",
                                                        "cleared=0",
                                                        "triangles=True,True",
                                                        "arrays=True,True",
                                                        "cost=2.50,0.00",
                                                        "areas=2,-1",
                                                        "nullArea=ArgumentNullException",
                                                        "world=0.00,0",
                                                        "onMesh=True,True,6.00,0.00,6.00",
                                                        "agent=False,True,10",
                                                        "nanPath=False,Invalid",
                                                        "agentPath=True,Complete",
                                                        "link=False,False,True",
                                                        "nullPath=ArgumentNullException",
                                                        "obstacle=2.00,4.00,6.00,Box,True"}))
            << report;
        // The script reports the full size 2, 4, 6 while the component holds half of each: 1, 2,
        // 3.
        EXPECT_EQ(obstacle->GetHalfExtents(), Vector3(1, 2, 3));
        // Read from the native settings object, which shows that the script's 2.50 reached the one
        // in the manager slot.
        EXPECT_EQ(world->settings->GetAreaCost(3), 2.5f);
        EXPECT_EQ(agent->GetPriority(), 10);
    }
    // The world is already gone at the end of the block above, because its teardown still destroys
    // the script manager and wrapped objects.
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

} // namespace
