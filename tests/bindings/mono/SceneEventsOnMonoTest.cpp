// A C# script listens to the scene manager's events on Mono while scenes are
// made, loaded, made active and unloaded: each event reaches it once, in
// order, with the scenes' handles and the load mode. Mono starts once per
// process, so ctest runs the case alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"

#include "bindings/SceneManagementBindings.h"
#include "core/containers/EventCallbackLists.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "resources/Scene.h"
#include "resources/SceneManager.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace
{

constexpr const char* kBindingTestAssemblyName = "BindingTests.dll";

class SceneEventMonoWorld : public MonoScriptWorld
{
public:
    explicit SceneEventMonoWorld(const fs::path& data) : MonoScriptWorld(data)
    {
        InitTypes();
        CreateSceneManager();
        RegisterSceneManagerBindings();
        LoadScripts(kBindingTestAssemblyName);
    }
    ~SceneEventMonoWorld()
    {
        DestroyRoots();
        DestroySceneManager();
        GetSceneScriptHooks() = SceneScriptHooks();
        GetTypeRegistry()->CallCleanupHooks();
    }
};

std::string Handle(const Scene* scene)
{
    return std::to_string(scene->GetHandle());
}

TEST(SceneEventsOnMono, ScriptsHearScenesLoadedUnloadedAndMadeActive)
{
    TempDir temp;
    const fs::path data = LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, kBindingTestAssemblyName);
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<SceneEventMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        ScriptClass* scenario = world->ScriptsClass("SceneEventScenario");
        ASSERT_NE(scenario, nullptr);
        EXPECT_EQ(CallForText(scenario, "Listen", std::vector<ScriptObject*>{}), "listening");

        SceneManager& scenes = *GetSceneManager();
        Scene* first = scenes.CreateEmptyScene();
        Scene* second = scenes.CreateEmptyScene();
        ASSERT_TRUE(scenes.MakeSceneActive(first));
        ASSERT_TRUE(scenes.MakeSceneActive(second));
        // No scene was active before the first: the old handle is 0.
        EXPECT_EQ(CallForText(scenario, "Calls", std::vector<ScriptObject*>{}),
                  "active 0 " + Handle(first) + ",active " + Handle(first) + " " + Handle(second));

        // A load's after-wake event carries the scene and its mode.
        GetEventCallbackLists().lists[kSceneLoadedAfterWakeEventList].Invoke3(second->GetHandle(),
                                                                              static_cast<WakeBuckets*>(nullptr),
                                                                              int32_t(kSceneLoadAdd));
        EXPECT_EQ(CallForText(scenario, "Calls", std::vector<ScriptObject*>{}),
                  "loaded " + Handle(second) + " Additive");

        // Unloading the active scene makes the other one active first.
        const std::string secondHandle = Handle(second);
        ASSERT_TRUE(scenes.UnloadScene(second));
        EXPECT_EQ(CallForText(scenario, "Calls", std::vector<ScriptObject*>{}),
                  "active " + secondHandle + " " + Handle(first) + ",unloaded " + secondHandle);
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

} // namespace
