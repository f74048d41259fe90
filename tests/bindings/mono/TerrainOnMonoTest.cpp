// A C# script makes terrain data, writes and reads its heights, trees, grass
// details and splat layers and hands it to a terrain, all through the terrain
// bindings on Mono: the managed prototype classes and the tree instance value
// are laid out as the bindings read and write them. Mono starts once per
// process, so ctest runs the case alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"

#include "bindings/TerrainBindings.h"
#include "gfx/probes/EnvironmentProbe.h"
#include "gfx/probes/EnvironmentProbeManager.h"
#include "resources/objects/ComponentCreation.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainScriptBindingTables.h"
#include "terrain/TerrainScriptClasses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace
{

constexpr const char* kBindingTestAssemblyName = "BindingTests.dll";

class TerrainMonoWorld : public MonoScriptWorld
{
public:
    explicit TerrainMonoWorld(const fs::path& data) : MonoScriptWorld(data)
    {
        if (!FindTypeById(kTerrainAssetClassId))
            RegisterModule_Terrain();
        InitTypes();
        EnvironmentProbeManager::Create();
        // As the start-up hands the tables over and the module registers them.
        InstallTerrainScriptBindings();
        RegisterTerrainScriptBindings();
        LoadScripts(kBindingTestAssemblyName);
    }
    ~TerrainMonoWorld()
    {
        DestroyRoots();
        EnvironmentProbeManager::Destroy();
        FreeTerrainScriptClasses();
        GetTypeRegistry()->CallCleanupHooks();
    }
};

TEST(TerrainOnMono, AScriptMakesTerrainDataAndReadsBackWhatItWrote)
{
    TempDir temp;
    const fs::path data = LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, kBindingTestAssemblyName);
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<TerrainMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        ScriptClass* scenario = world->ScriptsClass("TerrainScenario");
        ASSERT_NE(scenario, nullptr);
        Terrain* terrain = MonoScriptWorld::Add<Terrain>(world->Node(Vector3(0, 0, 0)));
        ScriptObject* wrapper = GetOrCreateScriptObject(terrain);
        ASSERT_NE(wrapper, nullptr);
        // One probe whose box covers the terrain's corner, one far away.
        auto* probe = static_cast<EnvironmentProbe*>(
            CreateAndAttachComponent(nullptr, kEnvironmentProbeClassId, world->Node(Vector3(0, 0, 0)), nullptr));
        ASSERT_NE(probe, nullptr);
        probe->boxSize = Vector3(20, 20, 20);
        CreateAndAttachComponent(nullptr, kEnvironmentProbeClassId, world->Node(Vector3(500, 0, 500)), nullptr);

        const std::string report = CallForText(scenario, "Run", wrapper);
        EXPECT_EQ(Lines(report),
                  (std::set<std::string>{"samples=33,33", "resized=65,10.00", "dims=2x3", "values=0.10,0.60,0.60",
                                         "edge=3", "past=ArgumentException", "short=ArgumentException",
                                         "bend=0.50", "trees=1,1,2.00", "moved=ArgumentException",
                                         "outside=ArgumentOutOfRangeException", "detail=3.00,1,0.98",
                                         "nullDetail=NullReferenceException", "layer=3x5,32", "splat=5.00,2",
                                         "maps=2x4x2", "negative=ArgumentException", "data=True", "lightmap=-1",
                                         "active=0,True", "block=NullReferenceException", "constant=2048",
                                         "probes=1", "probe0=ReflectionProbe,1.00"}))
            << report;
        TerrainAsset* made = terrain->GetTerrainData();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetHeightmap().GetSampleCountX(), 65);
        EXPECT_EQ(made->GetTreeData().instances.size(), 1u);
        EXPECT_FLOAT_EQ(made->GetTreeData().instances[0].position.x, 0.5f) << "the refused move changed nothing";
        terrain->SetTerrainData(0);
        DestroySceneObject(made);
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

} // namespace
