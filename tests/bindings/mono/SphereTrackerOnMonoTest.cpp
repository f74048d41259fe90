// A C# script's sphere visibility tracker on Mono hears, through its event,
// the spheres that its camera's culls show and hide: after the first cull the
// sphere in front of the camera became visible, and once the spheres trade
// places the one now in front became visible (reported first) and the other
// invisible. A cull of another camera reports nothing to it.
// Mono starts once per process, so ctest runs the case alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"

#include "app/GlobalJobQueue.h"
#include "app/SharedOperations.h"
#include "bindings/CameraBindings.h"
#include "bindings/CameraScriptHooks.h"
#include "bindings/SphereTrackerBindings.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/camera/culling/SphereTrackers.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/view/CameraManager.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "support/FixedDisplay.h"
#include "support/MonoDataFolder.h"
#include "support/RecordingGraphicsDevice.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace
{

constexpr const char* kBindingTestAssemblyName = "BindingTests.dll";

class SphereTrackerMonoWorld : public MonoScriptWorld
{
public:
    explicit SphereTrackerMonoWorld(const fs::path& data) : MonoScriptWorld(data)
    {
        InitTypes();
        SetDisplayManager(&screen);
        DestroyCameraManager();
        CreateCameraManager();
        ShaderGlobalState::Create();
        SetMainGraphicsDevice(&device);
        SetThreadGraphicsDevice(&device);
        CreateRenderTexturePool();
        StartBackgroundJobQueue("sphere trackers", "cull", 2);
        RegisterCameraBindings();
        RegisterSphereTrackerBindings();
        LoadScripts(kBindingTestAssemblyName);
    }
    ~SphereTrackerMonoWorld()
    {
        UninstallCameraScriptHooks();
        GetSphereTrackerSet()->report = nullptr;
        DestroyRoots();
        ShutdownDefaultJobQueue();
        if (RenderTexturePool* pool = GetRenderTexturePool())
            pool->DestroyAll();
        DeleteRenderTexturePool();
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        ShaderGlobalState::Destroy();
        DestroyCameraManager();
        SetDisplayManager(nullptr);
        GetTypeRegistry()->CallCleanupHooks();
    }

    using MonoScriptWorld::DestroyRoots;

    void Cull(Camera& camera)
    {
        CameraRenderScope scope;
        CameraRenderScope::Begin(scope);
        camera.CullWithDefaults(scope, 0);
        EXPECT_EQ(scope.culled, 1);
        CameraRenderScope::End(scope);
    }

    FixedDisplay screen{320, 240};
    RecordingGraphicsDevice device;
};

TEST(SphereTrackerOnMono, AScriptHearsItsSpheresBecomeVisibleAndInvisible)
{
    TempDir temp;
    const fs::path data = LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, kBindingTestAssemblyName);
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<SphereTrackerMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        EXPECT_NE(GetSphereTrackerSet()->report, nullptr) << "registering the bindings installs the report";
        ScriptClass* scenario = world->ScriptsClass("SphereTrackerScenario");
        ASSERT_NE(scenario, nullptr);

        // Looking along +z from z = -10: sphere 0 at the origin is in view, sphere 1 at z = -30 is not.
        Camera* camera = MonoScriptWorld::Add<Camera>(world->Node(Vector3(0, 0, -10)));
        Camera* other = MonoScriptWorld::Add<Camera>(world->Node(Vector3(0, 0, -50)));
        ScriptObject* wrapper = GetOrCreateScriptObject(camera);
        ASSERT_NE(wrapper, nullptr);
        EXPECT_EQ(CallForText(scenario, "Watch", wrapper), "watching");
        EXPECT_EQ(CallForText(scenario, "Changes", nullptr), "") << "nothing before a cull";

        world->Cull(*camera);
        EXPECT_EQ(CallForText(scenario, "Changes", nullptr), "0+");
        EXPECT_EQ(CallForText(scenario, "Visible", nullptr), "0");
        world->Cull(*camera);
        EXPECT_EQ(CallForText(scenario, "Changes", nullptr), "") << "nothing changed";

        // Another camera sees both, but the tracker watches the first one only.
        world->Cull(*other);
        EXPECT_EQ(CallForText(scenario, "Changes", nullptr), "");
        EXPECT_EQ(CallForText(scenario, "Visible", nullptr), "0");

        EXPECT_EQ(CallForText(scenario, "Swap", nullptr), "swapped");
        world->Cull(*camera);
        EXPECT_EQ(CallForText(scenario, "Changes", nullptr), "1+,0-");
        EXPECT_EQ(CallForText(scenario, "Visible", nullptr), "1");

        EXPECT_EQ(CallForText(scenario, "Stop", nullptr), "stopped");
        EXPECT_TRUE(GetSphereTrackerSet()->active.empty());
        world->Cull(*camera);
        EXPECT_EQ(CallForText(scenario, "Changes", nullptr), "");
        world->DestroyRoots();
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

} // namespace
