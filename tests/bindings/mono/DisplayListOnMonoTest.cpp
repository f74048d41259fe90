// The player hands scripts its list of displays on Mono: the managed list
// takes one display per index and its listeners hear one update; they also
// hear a display that starts to render and one whose rendering size changed.
// Mono starts once per process, so ctest runs each case alone.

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
        RegisterDisplayBindings();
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

// Three displays whose rendering sizes the calls below change; display 2's
// window moves only while windows can move.
int32_t s_Sizes[3][2] = {};
bool s_WindowsMove = true;
const ScriptDisplayServices kThreeChangingDisplays = {
    [] { return int32_t(3); },
    nullptr,
    [](int32_t index, int32_t& width, int32_t& height)
    {
        width = s_Sizes[index][0];
        height = s_Sizes[index][1];
    },
    [](int32_t index, int32_t, int32_t, int32_t) { return index == 1; },
    [](int32_t index, int32_t width, int32_t height, int32_t, int32_t)
    {
        if (!s_WindowsMove)
            return;
        s_Sizes[index][0] = width;
        s_Sizes[index][1] = height;
    }};

TEST(DisplayListOnMono, ScriptsHearActivationsAndRenderingSizeChanges)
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
        SetScriptDisplayServices(&kThreeChangingDisplays);
        PublishDisplayList();
        EXPECT_EQ(CallForText(scenario, "Activate", std::vector<ScriptObject*>{}), "activated");
        EXPECT_EQ(CallForText(scenario, "Resize", std::vector<ScriptObject*>{}), "moved");
        // A refused activation and a window that stays put tell nothing.
        EXPECT_FALSE(DisplayActivateImpl(2, 0, 0, 0));
        s_WindowsMove = false;
        EXPECT_EQ(CallForText(scenario, "Resize", std::vector<ScriptObject*>{}), "moved");
        SetScriptDisplayServices(nullptr);
        EXPECT_EQ(CallForText(scenario, "Heard", std::vector<ScriptObject*>{}), "activated 1;resized 2 640x480;");
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

} // namespace
