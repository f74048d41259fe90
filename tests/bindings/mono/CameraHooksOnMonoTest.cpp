// A C# script listens to the cameras' pre-cull, pre-render and post-render
// events on Mono while a camera culls and renders on the recording device:
// each event comes once, in that order, with the camera's own managed object;
// a render with a replacement shader raises neither render event; a listener
// that throws is logged with the camera as context and the render goes on.
// Mono starts once per process, so ctest runs the case alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"

#include "app/GlobalJobQueue.h"
#include "app/SharedOperations.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/view/CameraManager.h"
#include "bindings/CameraBindings.h"
#include "bindings/CameraScriptHooks.h"
#include "object/managed/ScriptExceptionLog.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "support/FixedDisplay.h"
#include "support/LogCapture.h"
#include "support/MonoDataFolder.h"
#include "support/RecordingGraphicsDevice.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace
{

constexpr const char* kBindingTestAssemblyName = "BindingTests.dll";

class CameraHookMonoWorld : public MonoScriptWorld
{
public:
    explicit CameraHookMonoWorld(const fs::path& data) : MonoScriptWorld(data)
    {
        InitTypes();
        SetDisplayManager(&screen);
        DestroyCameraManager();
        CreateCameraManager();
        ShaderGlobalState::Create();
        SetMainGraphicsDevice(&device);
        SetThreadGraphicsDevice(&device);
        CreateRenderTexturePool();
        StartBackgroundJobQueue("camera hooks", "cull", 2);
        InstallCameraCullPassHook();
        RegisterCameraBindings();
        LoadScripts(kBindingTestAssemblyName);
    }
    ~CameraHookMonoWorld()
    {
        UninstallCameraScriptHooks();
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

    // One cull and one render in the frame loop's way.
    void CullAndRender(Camera& camera)
    {
        CameraRenderScope scope;
        CameraRenderScope::Begin(scope);
        camera.CullWithDefaults(scope, 0);
        EXPECT_EQ(scope.culled, 1);
        EXPECT_TRUE(camera.Render(scope, *GetShaderGlobalState(), nullptr, 0));
        CameraRenderScope::End(scope);
    }

    FixedDisplay screen{320, 240};
    RecordingGraphicsDevice device;
};

TEST(CameraHooksOnMono, ScriptsHearEachCameraCullAndRenderInOrder)
{
    TempDir temp;
    const fs::path data = LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, kBindingTestAssemblyName);
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<CameraHookMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        ScriptClass* scenario = world->ScriptsClass("CameraHookScenario");
        ASSERT_NE(scenario, nullptr);

        Camera* camera = MonoScriptWorld::Add<Camera>(world->Node(Vector3(0, 0, -10)));
        Camera* other = MonoScriptWorld::Add<Camera>(world->Node(Vector3(5, 0, -10)));
        ScriptObject* wrapper = GetOrCreateScriptObject(camera);
        ASSERT_NE(wrapper, nullptr);
        EXPECT_EQ(CallForText(scenario, "Listen", wrapper), "listening");

        // The frame loop's cull and render: the camera's own object each time.
        world->CullAndRender(*camera);
        EXPECT_EQ(CallForText(scenario, "Calls", nullptr), "cull,render,post");
        world->CullAndRender(*other);
        EXPECT_EQ(CallForText(scenario, "Calls", nullptr), "cull(other),render(other),post(other)");

        // On request: with a replacement shader only the cull is heard; without
        // one the render events come as well.
        Shader* replacement = MonoScriptWorld::Make<Shader>();
        camera->RenderWithReplacement(0, replacement, String("RenderType"));
        EXPECT_EQ(CallForText(scenario, "Calls", nullptr), "cull");
        camera->RenderWithReplacement(0, nullptr, String());
        EXPECT_EQ(CallForText(scenario, "Calls", nullptr), "cull,render,post");

        // A listener that throws: one entry with the camera as context, and the
        // render still reaches its post-render event.
        EXPECT_EQ(CallForText(scenario, "ThrowOnPreRender", wrapper), "throwing");
        {
            LogCapture log;
            world->CullAndRender(*camera);
            ASSERT_EQ(LogCapture::Records().size(), 1u);
            EXPECT_EQ(LogCapture::Records()[0].mode, kScriptExceptionLogMode);
            EXPECT_EQ(LogCapture::Records()[0].instanceId, camera->GetInstanceId());
            EXPECT_NE(LogCapture::Records()[0].message.find("pre-render listener failed"), std::string::npos)
                << LogCapture::Records()[0].message;
        }
        EXPECT_EQ(CallForText(scenario, "Calls", nullptr), "cull,render,post");
        EXPECT_EQ(CallForText(scenario, "ThrowOnPreRender", nullptr), "quiet");

        // Without the script manager the steps call nothing.
        DestroySceneObject(replacement);
        world->DestroyRoots();
        Camera* last = MonoScriptWorld::Add<Camera>(world->Node(Vector3(0, 0, -10)));
        world->CullAndRender(*last);
        EXPECT_EQ(CallForText(scenario, "Calls", nullptr), "");
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

} // namespace
