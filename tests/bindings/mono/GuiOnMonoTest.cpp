// A C# script makes and copies GUI events and styles, reads and writes the
// GUI state of the current display, pushes a clip rectangle and edits a
// style's states and offsets, all through the immediate-mode GUI bindings on
// Mono; the drawing records it would pass are laid out as the player's, and
// the records of the objects it drops are freed by their finalizers. Mono
// starts once per process, so ctest runs the case alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"

#include "bindings/GuiBindings.h"
#include "bindings/SystemInfoBindings.h"
#include "input/InputEventQueue.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"
#include "ui/imgui/GuiBindingTables.h"
#include "ui/imgui/GuiScriptMethods.h"
#include "ui/imgui/GuiState.h"
#include "ui/imgui/GuiStyle.h"
#include "ui/imgui/GuiWindows.h"
#include "support/LogCapture.h"
#include "object/serialize/BuiltinFileNames.h"
#include "object/serialize/ObjectStore.h"
#include "tools/builtin/BuiltinResourcesFile.h"
#include "ui/imgui/GuiBuiltinSkin.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace
{

constexpr const char* kBindingTestAssemblyName = "BindingTests.dll";

class GuiMonoWorld : public MonoScriptWorld
{
public:
    explicit GuiMonoWorld(const fs::path& data) : MonoScriptWorld(data)
    {
        InitTypes();
        CreateGuiStates();
        CreateInputEventQueue();
        // As the start-up hands the tables over and the module registers them.
        InstallGuiScriptBindings();
        for (int32_t i = 0; i < kGuiBindingTableCount; ++i)
            RegisterGuiBindingTable(GetGuiBindingTable(i));
        // The skin is a data script, whose objects the data-script family makes and finalizes.
        RegisterSystemInfoBindings();
        LoadScripts(kBindingTestAssemblyName);
    }
    ~GuiMonoWorld()
    {
        DestroyRoots();
        DestroyInputEventQueue();
        DestroyGuiStates();
        ForgetGuiScriptMethods();
        GetTypeRegistry()->CallCleanupHooks();
    }
};

TEST(GuiOnMono, AScriptDrivesEventsGuiStateTheClipStackAndStyles)
{
    TempDir temp;
    const fs::path data = LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, kBindingTestAssemblyName);
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<GuiMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        ScriptClass* scenario = world->ScriptsClass("GuiScenario");
        ASSERT_NE(scenario, nullptr);

        const std::string layout = CallForText(scenario, "Layout", nullptr);
        const auto at = [](size_t offset) { return std::to_string(offset); };
        EXPECT_EQ(Lines(layout),
                  (std::set<std::string>{
                      "draw=" + at(sizeof(DrawStyleArgs)) + "," + at(offsetof(DrawStyleArgs, keyboard)),
                      "text=" + at(sizeof(DrawStyleWithTextStateArgs)) + "," +
                          at(offsetof(DrawStyleWithTextStateArgs, selectionColour)) + "," +
                          at(offsetof(DrawStyleWithTextStateArgs, underline)),
                      "offsets=" + at(sizeof(EdgeOffsets))}))
            << layout;

        const int32_t blocksBefore = GetImmediateGuiLiveBlocks();
        // The script runs as a GUI call of the current display.
        GuiState& current = *CurrentGuiState();
        current.clipStack.BeginEvent(*current.event);
        const std::string report = CallForText(scenario, "Run", nullptr);
        current.clipStack.EndEvent(*current.event);
        EXPECT_EQ(Lines(report),
                  (std::set<std::string>{"event=2,4.00,Copy", "copy=4660,2,Copy",
                                         "state=3,0.50,1,True", "hot=0", "clip=100.00,11.00,22.00",
                                         "style=box,14,True,0.25", "padding=1,4", "badOffsets=ArgumentException",
                                         "badState=ArgumentException"}))
            << report;
        EXPECT_EQ(CurrentGuiState()->depth, 3);
        // Finalizers queue the records they drop; the GUI's next event frees them.
        FreeDroppedScriptGuiEvents();
        EXPECT_LE(GetImmediateGuiLiveBlocks(), blocksBefore) << "the dropped events' records are freed";
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

// The GUI's calls into the engine assembly by name, on the real runtime: the
// display being dispatched lends the script's event to its state, a declared
// window's function runs through the managed window call and lays its controls
// out in the layout event, gets the placed rects back in the next event, and
// may leave early without an error; behaviour classes name their displays.
TEST(GuiOnMono, TheGuiCallsTheEngineAssemblyForDisplaysWindowsLayoutAndFilters)
{
    TempDir temp;
    const fs::path data = LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, kBindingTestAssemblyName);
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<GuiMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        ScriptClass* scenario = world->ScriptsClass("GuiCallsScenario");
        ASSERT_NE(scenario, nullptr);
        ASSERT_NE(EnsureGuiScriptMethods().windowCall.method, nullptr);
        ASSERT_NE(EnsureGuiScriptMethods().setDisplay.method, nullptr);

        GuiState& state = *GetGuiState(1);
        ASSERT_TRUE(PushGuiDisplay(1));
        const auto run = [&](int32_t type, bool input)
        {
            InputEvent event(1);
            event.type = type;
            event.mouseX = 50;
            event.mouseY = 60;
            state.BeginEvent(event);
            EXPECT_EQ(CallForText(scenario, "Declare", nullptr), "20.00,30.00,200.00,100.00");
            state.clipStack.BeginEvent(*state.event);
            if (input)
                BeginGuiWindows(state, true, false);
            else
                EndGuiWindows(state, true);
            state.clipStack.EndEvent(*state.event);
        };
        LogCapture log;
        run(kGuiLayout, false);
        EXPECT_FALSE(state.ownsEvent) << "the script's event is lent to the display's state";
        EXPECT_EQ(state.event->displayIndex, 1);
        run(kGuiMouseDown, true);
        EXPECT_EQ(Lines(CallForText(scenario, "Report", nullptr)),
                  (std::set<std::string>{"window7@1:8:0.00,0.00,1.00,1.00|0.00,0.00,1.00,1.00|0.00,0.00,1.00,1.00",
                                         "window7@1:0:5.00,20.00,40.00,10.00|5.00,32.00,40.00,10.00|"
                                         "47.00,32.00,40.00,10.00"}));

        // A window function that leaves through the exit exception is not logged.
        CallForText(scenario, "ExitEarly", nullptr);
        run(kGuiMouseDown, true);
        EXPECT_EQ(Lines(CallForText(scenario, "Report", nullptr)).size(), 1u);
        PopGuiDisplay();
        EXPECT_TRUE(log.Records().empty()) << log.Records().front().message;
        EXPECT_EQ(CallForText(scenario, "Filter", nullptr), "True,True,False");

        int32_t mask = 0;
        ASSERT_TRUE(GetGuiScriptCalls().queryDisplayMask(world->ScriptsClass("SecondDisplayPanel"), mask));
        EXPECT_EQ(mask, 6);
        ASSERT_TRUE(GetGuiScriptCalls().queryDisplayMask(world->ScriptsClass("PlainPanel"), mask));
        EXPECT_EQ(mask, -1) << "no mask of its own: the module reads it as display 0";
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

// The built-in skin written by the build's writer and loaded by the player:
// the skin object's stored script fields come back as the skin class's font
// and style records, and its styles are made from them.
TEST(GuiOnMono, TheBuiltinSkinLoadsWithItsStylesFromTheBuiltinResources)
{
    TempDir temp;
    const fs::path data = LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, kBindingTestAssemblyName);
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<GuiMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        CreateObjectStore();
        const std::string path = (temp.Path() / "builtin resources").string();
        std::string error;
        ASSERT_TRUE(WriteBuiltinResourcesFile(path, error)) << error;
        GetObjectStore()->SetPathRemap(kBuiltinResourcesFileName, path.c_str());
        ScriptClass* scenario = world->ScriptsClass("GuiSkinScenario");
        ASSERT_NE(scenario, nullptr);
        LogCapture log;
        EXPECT_EQ(Lines(CallForText(scenario, "Read", nullptr)),
                  (std::set<std::string>{"styles=6,font=True", "button=button,4,6,6,6,6|6,6,3,3,True,True,0.92,True,True",
                                         "label=True,True", "window=8,8,20,8,-18.00", "missing=True,same=True"}));
        for (const LogCapture::Record& r : LogCapture::Records())
            ADD_FAILURE() << r.message;
        SetGuiBuiltinSkinLookup(nullptr);
        DestroyObjectStore();
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

} // namespace
