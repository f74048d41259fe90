// C# scripts set and read the scene's lightmap list, write probe coefficients
// of the wrong and the right length and fill a list with the environment
// probes around a renderer, all through the scene lighting bindings on Mono:
// the managed entry class, coefficient structure and blend structure are laid
// out as the bindings read and write them. Mono starts once per process, so
// ctest runs the case alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"

#include "resources/objects/ComponentCreation.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/probes/EnvironmentProbe.h"
#include "gfx/probes/EnvironmentProbeManager.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lighting/LightProbeData.h"
#include "gfx/textures/Texture2D.h"
#include "bindings/SceneLightingBindings.h"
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

// LoadMonoFromDataFolder and the world's LoadScripts both take this name, so the assembly placed
// in the data folder is the one loaded from it.
constexpr const char* kBindingTestAssemblyName = "BindingTests.dll";

// Sets up what the lighting bindings work on before any script runs: baked settings in their
// manager slot and an environment probe manager. The destructor undoes this in roughly the reverse
// order.
class SceneLightingMonoWorld : public MonoScriptWorld
{
public:
    explicit SceneLightingMonoWorld(const fs::path& data) : MonoScriptWorld(data)
    {
        InitTypes();
        // Kept as a member so that the test can read natively what the script wrote through the
        // bindings.
        baked = Make<BakedLightingSettings>();
        baked->Reset();
        SetManager(kBakedLightingSettingsSlot, baked);
        EnvironmentProbeManager::Create();
        RegisterSceneLightingBindings();
        LoadScripts(kBindingTestAssemblyName);
    }
    ~SceneLightingMonoWorld()
    {
        // The roots go first, so the renderer and probe components on their nodes are destroyed
        // while the probe manager and the settings slot are still there.
        DestroyRoots();
        EnvironmentProbeManager::Destroy();
        SetManager(kBakedLightingSettingsSlot, nullptr);
        GetTypeRegistry()->CallCleanupHooks();
    }

    BakedLightingSettings* baked = nullptr;
};

// Runs three rounds in one process. Each hands the script a wrapper of one native object, compares
// the returned report and, for lightmaps and coefficients, also checks the native side.
TEST(SceneLightingOnMono, ScriptsSetLightmapsProbeCoefficientsAndReadAProbeBlend)
{
    TempDir temp;
    const fs::path data = LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, kBindingTestAssemblyName);
    ASSERT_FALSE(data.empty());
    {
        // Held in an inner block so that the world's destructor, which still uses the type
        // registry and script objects, finishes before the script runtime is shut down below.
        auto world = std::make_unique<SceneLightingMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        ScriptClass* scenario = world->ScriptsClass("SceneLightingScenario");
        ASSERT_NE(scenario, nullptr);

        auto* texture = MonoScriptWorld::Make<Texture2D>();
        const std::string lightmaps = CallForText(scenario, "Lightmaps", GetOrCreateScriptObject(texture));
        // Compared as a set, so the order of the report's lines doesn't matter; the raw text is
        // printed on a mismatch.
        EXPECT_EQ(Lines(lightmaps), (std::set<std::string>{"null=index", "kept=0", "count=2", "same=True,True",
                                                           "fresh=True"}))
            << lightmaps;
        // An ASSERT, because the next line indexes entry 0. The entry refers to its texture by
        // instance id, not by pointer.
        ASSERT_EQ(world->baked->GetLightmaps().size(), 2u);
        EXPECT_EQ(world->baked->GetLightmaps()[0].colorTexture, texture->GetInstanceId());

        auto* probes = MonoScriptWorld::Make<LightProbeData>();
        // Two positions make two probes: the script reads a count of 2, and after the refused
        // array of the wrong length the native side holds 2 coefficients.
        probes->GetCells().mesh.positions.PushBack(Vector3(0, 0, 0));
        probes->GetCells().mesh.positions.PushBack(Vector3(1, 0, 0));
        const std::string written = CallForText(scenario, "Probes", GetOrCreateScriptObject(probes));
        EXPECT_EQ(Lines(written), (std::set<std::string>{"count=2,2", "wrong=ArgumentException", "baked=2"}))
            << written;
        EXPECT_EQ(probes->GetCoefficients().size(), 2u);

        Mesh* mesh = MonoScriptWorld::Make<Mesh>();
        mesh->SetBounds(AABB(Vector3(0, 0, 0), Vector3(1, 1, 1)));
        auto* renderer = MonoScriptWorld::Add<RigidMeshRenderer>(world->Node(Vector3(0, 0, 0)));
        renderer->SetMeshRef(mesh->GetInstanceId());
        renderer->SetBoxProbeMode(1);
        auto* probe = static_cast<EnvironmentProbe*>(
            CreateAndAttachComponent(nullptr, kEnvironmentProbeClassId, world->Node(Vector3(0, 0, 0)), nullptr));
        ASSERT_NE(probe, nullptr);
        // Renderer and probe both sit at the origin, so this box of 20 a side takes in the
        // renderer and the report gives the probe the full weight, 1.00.
        probe->boxSize = Vector3(20, 20, 20);
        const std::string blend = CallForText(scenario, "Blend", GetOrCreateScriptObject(renderer));
        EXPECT_EQ(Lines(blend), (std::set<std::string>{"blend=1,1", "probe0=ReflectionProbe,1.00"})) << blend;

        // These three were made on their own rather than added to a node, so they are destroyed by
        // hand while the world still exists.
        DestroySceneObject(probes);
        DestroySceneObject(texture);
        DestroySceneObject(mesh);
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

} // namespace
