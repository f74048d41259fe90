// A C# script sets and reads a canvas, an element renderer and an element
// group, converts UI vertices to their attribute lists and back, and hears the
// will-render event the canvas manager raises, all through the canvas bindings
// on Mono; the UI vertex it passes is laid out as the player's. Mono starts
// once per process, so ctest runs the case alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"

#include "bindings/CanvasBindings.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"
#include "text/layout/TextLayouter.h"
#include "text/layout/TextScriptTypes.h"
#include "ui/canvas/Canvas.h"
#include "ui/canvas/CanvasElementGroup.h"
#include "ui/canvas/CanvasElementRenderer.h"
#include "ui/canvas/CanvasManager.h"
#include "ui/canvas/CanvasModule.h"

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

class CanvasMonoWorld : public MonoScriptWorld
{
public:
    explicit CanvasMonoWorld(const fs::path& data) : MonoScriptWorld(data)
    {
        if (!FindTypeById(kCanvasClassId))
            RegisterModule_UiCanvas();
        InitTypes();
        // As the start-up hands the tables over and the module registers them.
        InstallCanvasScriptBindings();
        RegisterCanvasBindings();
        LoadScripts(kBindingTestAssemblyName);
    }
    ~CanvasMonoWorld()
    {
        DestroyRoots();
        FreeCanvasWillRenderMethod();
        FreeTextScriptTypes();
        GetTypeRegistry()->CallCleanupHooks();
    }
    // An active root entity laid out as a UI node.
    Entity* UiNode()
    {
        Entity* entity = Make<Entity>();
        auto* transform = Make<AnchoredTransform>();
        transform->Reset();
        entity->AddComponent(transform);
        entity->Activate();
        roots.push_back(entity);
        return entity;
    }
};

TEST(CanvasOnMono, AScriptDrivesACanvasItsElementAndGroupAndConvertsVertexStreams)
{
    TempDir temp;
    const fs::path data = LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, kBindingTestAssemblyName);
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<CanvasMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        ScriptClass* scenario = world->ScriptsClass("CanvasScenario");
        ASSERT_NE(scenario, nullptr);
        Entity* node = world->UiNode();
        Canvas* canvas = MonoScriptWorld::Add<Canvas>(node);
        auto* element = MonoScriptWorld::Add<CanvasElementRenderer>(node);
        auto* group = MonoScriptWorld::Add<CanvasElementGroup>(node);
        ScriptObject* wrapper = GetOrCreateScriptObject(canvas);
        ASSERT_NE(wrapper, nullptr);

        const std::string layout = CallForText(scenario, "Layout", wrapper);
        const auto at = [](size_t offset) { return std::to_string(offset); };
        EXPECT_EQ(Lines(layout), (std::set<std::string>{"vertex=" + at(sizeof(UiMeshVertex)),
                                                        "color=" + at(offsetof(UiMeshVertex, color)),
                                                        "uv0=" + at(offsetof(UiMeshVertex, uv0)),
                                                        "tangent=" + at(offsetof(UiMeshVertex, tangent))}))
            << layout;

        const std::string report = CallForText(scenario, "Run",
                                               {wrapper, GetOrCreateScriptObject(element), GetOrCreateScriptObject(group)});
        EXPECT_EQ(Lines(report),
                  (std::set<std::string>{"canvas=2,7,2.50,True,True", "color=0.25,0.75,0.50,0.50",
                                         "clip=True,False", "materials=2,True", "group=False,True",
                                         "split=3,6.00,20,1.50,-1.00", "assembled=3,3.00,10",
                                         "outside=ArgumentException", "null=NullReferenceException"}))
            << report;
        EXPECT_EQ(canvas->GetSortingOrder(), 7);
        EXPECT_FLOAT_EQ(element->GetColor().w, 0.5f);
        EXPECT_FALSE(group->GetFirstFlag());

        // The manager raises the managed event once per preparation of the canvases.
        CanvasManagerCall().PrepareAll();
        CanvasManagerCall().PrepareAll();
        EXPECT_EQ(CallForText(scenario, "WillRenderCount", wrapper), "willRender=2");
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

} // namespace
