// A C# script's image method on a camera's entity, on Mono, while the camera
// renders through the OpenGL device on llvmpipe: the camera clears its target
// red, the script paints the picture it is handed green, and the target's
// pixels read back are green (red without the script). The marks on an image method place its effect
// after the opaque geometry or make it a low-range one. Mono starts once per
// process, so ctest runs the case alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"

#include "app/GlobalJobQueue.h"
#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "bindings/RegisterAllScriptBindings.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/CameraPassHooks.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/camera/ImageEffectChain.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/textures/Texture.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/view/CameraManager.h"
#include "object/managed/ScriptObjects.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/script/ScriptComponent.h"
#include "support/FixedDisplay.h"
#include "support/MonoDataFolder.h"
#include "support/OpenGLTestDevice.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

constexpr const char* kImageEffectAssemblyName = "BindingTests.dll";
constexpr int32_t kImageSide = 16;

class ImageEffectMonoWorld : public MonoScriptWorld
{
public:
    ImageEffectMonoWorld(const fs::path& data, OpenGLDevice* openGL) : MonoScriptWorld(data), device(openGL)
    {
        InitTypes();
        Texture::InitType();
        CreateTextureIdMap();
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        if (!ShaderTagRegistry::Exists())
            InitShaderModule();
        SetManager(kApplicationSettingsSlot, &settings);
        VertexFormatCache::Destroy();
        SetDisplayManager(&screen);
        DestroyCameraManager();
        CreateCameraManager();
        ShaderGlobalState::Create();
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        CreateRenderTexturePool();
        StartBackgroundJobQueue("image effects", "cull", 2);
        InstallCameraCullPassHook();
        RegisterAllScriptBindings();
        LoadScripts(kImageEffectAssemblyName);
    }
    ~ImageEffectMonoWorld()
    {
        DestroyRoots();
        ShutdownDefaultJobQueue();
        for (RenderTexture* texture : textures)
            DestroySceneObject(texture);
        if (RenderTexturePool* pool = GetRenderTexturePool())
            pool->DestroyAll();
        DeleteRenderTexturePool();
        ShaderGlobalState::Destroy();
        VertexFormatCache::Destroy();
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        DestroyCameraManager();
        SetDisplayManager(nullptr);
        GetTypeRegistry()->CallCleanupHooks();
        DestroyTextureIdMap();
        Texture::CleanupType();
        SetManager(kApplicationSettingsSlot, nullptr);
    }

    using MonoScriptWorld::DestroyRoots;

    RenderTexture* Target()
    {
        auto* texture = Make<RenderTexture>();
        texture->SetWidth(kImageSide);
        texture->SetHeight(kImageSide);
        texture->UpdateTexelSizeAndMipCount(false);
        textures.push_back(texture);
        return texture;
    }

    // A camera drawing into a target of its own, cleared red.
    Camera* RedCamera(RenderTexture* target)
    {
        Entity* entity = Node(Vector3(0, 0, -10));
        Camera* camera = Add<Camera>(entity);
        camera->SetClearMode(2);
        camera->SetClearColor(Color(1, 0, 0, 1));
        camera->SetTargetTexture(target);
        return camera;
    }

    ScriptComponent* Script(Entity* entity, const char* className)
    {
        ScriptClass* klass = ScriptsClass(className);
        EXPECT_NE(klass, nullptr) << className;
        auto* script = Add<ScriptComponent>(entity);
        script->SetScriptClass(klass, nullptr);
        return script;
    }

    // The target blanked, one cull and one render in the frame loop's way,
    // then the target's pixels.
    std::vector<uint32_t> RenderAndRead(Camera& camera, RenderTexture& target)
    {
        device->BeginFrame();
        if (!target.IsCreated())
            target.Create();
        RenderTexture::BindAsTarget(&target, 0, -1, 0, 0);
        device->Clear(kClearColor, Color(0, 0, 0, 1), 1.0f, 0);
        CameraRenderScope scope;
        CameraRenderScope::Begin(scope);
        camera.CullWithDefaults(scope, 0);
        EXPECT_EQ(scope.culled, 1);
        EXPECT_TRUE(camera.Render(scope, *GetShaderGlobalState(), nullptr, kCameraPassRenderFlags));
        CameraRenderScope::End(scope);
        RenderTexture::BindAsTarget(&target, 0, -1, 0, 0);
        std::vector<uint32_t> pixels(size_t(kImageSide) * kImageSide, 0);
        EXPECT_TRUE(device->ReadPixelsRGBA8(0, 0, kImageSide, kImageSide, pixels.data()));
        EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
        device->EndFrame();
        return pixels;
    }

    OpenGLDevice* device;
    ApplicationSettings settings;
    FixedDisplay screen{kImageSide, kImageSide};
    std::vector<RenderTexture*> textures;
};

// Little-endian RGBA bytes.
constexpr uint32_t kPaintedRed = 0xff0000ffu;
constexpr uint32_t kPaintedGreen = 0xff00ff00u;

size_t PixelsOfColor(const std::vector<uint32_t>& pixels, uint32_t color)
{
    size_t count = 0;
    for (uint32_t pixel : pixels)
        count += pixel == color ? 1 : 0;
    return count;
}

TEST(ImageEffectsOnMono, AScriptsImageMethodPaintsTheCamerasPictureAndItsMarksPlaceTheEffect)
{
    if (const std::string why = OpenGLUnavailableReason(); !why.empty())
        GTEST_SKIP() << why;
    TempDir temp;
    const fs::path data =
        LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, kImageEffectAssemblyName);
    ASSERT_FALSE(data.empty());
    BeginOpenGLDeviceTest();
    OpenGLDevice* device = MakeOpenGLTestDevice();
    ASSERT_NE(device, nullptr);
    {
        auto world = std::make_unique<ImageEffectMonoWorld>(data, device);
        ASSERT_TRUE(world->ready);
        ScriptClass* painter = world->ScriptsClass("PaintingImageEffect");
        ASSERT_NE(painter, nullptr);

        // Without a script the camera's own red reaches the target.
        RenderTexture* target = world->Target();
        Camera* camera = world->RedCamera(target);
        const std::vector<uint32_t> unpainted = world->RenderAndRead(*camera, *target);
        EXPECT_EQ(PixelsOfColor(unpainted, kPaintedRed), size_t(kImageSide) * kImageSide)
            << std::hex << unpainted[0];

        // With the painting script on the camera's entity every pixel is its green,
        // and its method was handed the scene's picture and the camera's target.
        ScriptComponent* script = world->Script(camera->GetEntity(), "PaintingImageEffect");
        const std::vector<uint32_t> painted = world->RenderAndRead(*camera, *target);
        EXPECT_EQ(PixelsOfColor(painted, kPaintedGreen), size_t(kImageSide) * kImageSide)
            << std::hex << painted[0];
        EXPECT_EQ(CallForText(painter, "Report", std::vector<ScriptObject*>{}), "1 source and destination");

        // Disabled, the script leaves the chain: red again.
        script->SetEnabled(false);
        EXPECT_EQ(PixelsOfColor(world->RenderAndRead(*camera, *target), kPaintedRed),
                  size_t(kImageSide) * kImageSide);
        EXPECT_EQ(CallForText(painter, "Report", std::vector<ScriptObject*>{}), "0 ");

        // Enabled again it paints again; destroyed, it leaves nothing behind in
        // the camera's chain.
        script->SetEnabled(true);
        EXPECT_EQ(PixelsOfColor(world->RenderAndRead(*camera, *target), kPaintedGreen),
                  size_t(kImageSide) * kImageSide);
        DestroyObjectWithChecks(script, false);
        EXPECT_TRUE(camera->GetRenderLoopState()->effects->finalEffects.empty());
        EXPECT_EQ(PixelsOfColor(world->RenderAndRead(*camera, *target), kPaintedRed),
                  size_t(kImageSide) * kImageSide);
        EXPECT_EQ(CallForText(painter, "Report", std::vector<ScriptObject*>{}), "1 source and destination");

        // The marks: each unmarked method is a final-stage, high-range one.
        Entity* marked = world->Node(Vector3(0, 0, 0));
        Camera* other = MonoScriptWorld::Add<Camera>(marked);
        ScriptComponent* opaque = world->Script(marked, "OpaqueStageImageEffect");
        ScriptComponent* lowRange = world->Script(marked, "LowRangeStageImageEffect");
        ScriptComponent* plain = world->Script(marked, "PaintingImageEffect");
        const ImageEffectChain& chain = *other->GetRenderLoopState()->effects;
        ASSERT_EQ(chain.opaqueEffects.size(), 1u);
        EXPECT_EQ(chain.opaqueEffects[0].component, opaque);
        EXPECT_EQ(chain.opaqueEffects[0].convertsToLowRange, 0);
        ASSERT_EQ(chain.finalEffects.size(), 2u);
        EXPECT_EQ(chain.finalEffects[0].component, lowRange);
        EXPECT_EQ(chain.finalEffects[0].convertsToLowRange, 1);
        EXPECT_EQ(chain.finalEffects[1].component, plain);
        EXPECT_EQ(chain.finalEffects[1].convertsToLowRange, 0);

        // A camera that comes after the script takes its effect when it wakes
        // with the flag that asks for the scripts' effects again.
        Entity* late = world->Node(Vector3(0, 0, 5));
        ScriptComponent* early = world->Script(late, "PaintingImageEffect");
        Camera* lateCamera = MonoScriptWorld::Add<Camera>(late);
        const ImageEffectChain& lateChain = *lateCamera->GetRenderLoopState()->effects;
        EXPECT_TRUE(lateChain.finalEffects.empty());
        lateCamera->WakeAfterLoad(4);
        ASSERT_EQ(lateChain.finalEffects.size(), 1u);
        EXPECT_EQ(lateChain.finalEffects[0].component, early);

        world.reset();
    }
    DestroyOpenGLTestDevice(device);
    EndOpenGLDeviceTest();
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

} // namespace
