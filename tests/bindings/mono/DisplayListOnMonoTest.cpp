// The player hands scripts its list of displays on Mono: the managed list
// takes one display per index and its listeners hear one update. Mono starts
// once per process, so ctest runs the case alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"

#include "bindings/CursorLogDisplayBindings.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace
{

constexpr const char* kDisplayTestAssemblyName = "BindingTests.dll";

const ScriptDisplayServices kThreeDisplays = {[] { return int32_t(3); }};

class DisplayListMonoWorld : public MonoScriptWorld
{
public:
    explicit DisplayListMonoWorld(const fs::path& data) : MonoScriptWorld(data)
    {
        InitTypes();
        LoadScripts(kDisplayTestAssemblyName);
    }
    ~DisplayListMonoWorld()
    {
        DestroyRoots();
        GetTypeRegistry()->CallCleanupHooks();
    }
};

TEST(DisplayListOnMono, ScriptsGetOneDisplayPerIndexAndHearTheUpdate)
{
    TempDir temp;
    const fs::path data = LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, kDisplayTestAssemblyName);
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<DisplayListMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        ScriptClass* scenario = world->ScriptsClass("DisplayListScenario");
        ASSERT_NE(scenario, nullptr);
        EXPECT_EQ(CallForText(scenario, "Listen", std::vector<ScriptObject*>{}), "listening");
        // Before the player speaks, the main display alone.
        EXPECT_EQ(CallForText(scenario, "Report", std::vector<ScriptObject*>{}), "1 displays, 0 updates");
        SetScriptDisplayServices(&kThreeDisplays);
        PublishDisplayList();
        SetScriptDisplayServices(nullptr);
        EXPECT_EQ(CallForText(scenario, "Report", std::vector<ScriptObject*>{}), "3 displays, 1 updates");
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

} // namespace
