// The VR splash's quad drawn through the OpenGL device on llvmpipe with the
// material the splash made, its unlit shader a GLSL program, or the built-in
// resources file's when the project has none.

#include "../terrain/GLSLTestShaders.h"
#include "VrSplashPixels.h"
#include "../tools/builtin/BuiltinFileMount.h"

#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "files/FileSystem.h"
#include "gfx/camera/Blit.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/view/CameraManager.h"
#include "object/ManagerTable.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "resources/BuiltinResources.h"
#include "support/TempDir.h"
#include "support/FixedDisplay.h"
#include "support/OpenGLTestDevice.h"
#include "vr/VrSplashScreen.h"

namespace
{

using namespace glsl_test;

// Swaps the graphics device of VrParts for an OpenGL one and registers the splash's shader under
// the name the splash looks for. Each test then leaves the drawing and the pixel checks to
// ExpectSplashQuadUprightAtItsShape and supplies only the shader and a way to read pixels.
class VrSplashOnOpenGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = OpenGLUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        vr.SetUp();
        SetMainGraphicsDevice(nullptr);
        vr.graphics.reset();
        // Starts the object system afresh, so that the full set of types can be registered and its
        // id tables built once, after the last type is in.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        Texture::InitType();
        CreateTextureIdMap();
        BeginOpenGLDeviceTest();
        // Names and tags may still exist from an earlier test in the same process; they are made
        // only when absent.
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        if (!ShaderTagRegistry::Exists())
            InitShaderModule();
        SetManager(kApplicationSettingsSlot, &settings);
        VertexFormatCache::Destroy();
        device = MakeOpenGLTestDevice();
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        SetDisplayManager(&screen);
        DestroyCameraManager();
        CreateCameraManager();
        ShaderGlobalState::Create();
        shader = BuildGLSLShader(kVrSplashShaderName, kVrSplashUnlitGLSL, {VrSplashMainTextureProperty()}, {},
                                 kVrSplashChannels);
        options = static_cast<GraphicsOptions*>(
            CreateObjectOfType(GraphicsOptions::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetManager(kGraphicsOptionsSlot, options);
        // The table is filled directly, so the name index must be rebuilt for the lookup by name
        // to work.
        options->GetShaderTable().entries[shader->GetInstanceId()] = String(kVrSplashShaderName);
        options->GetShaderTable().RebuildNameIndex();
        // These services are global to the process. They are kept here and put back in TearDown;
        // meanwhile two are empty and the third gives a constant 0.0.
        saved = GetVrSplashServices();
        GetVrSplashServices() = {nullptr, nullptr, [] { return 0.0; }};
    }
    void TearDown() override
    {
        // Null after a skip, when SetUp had not yet touched anything.
        if (!device)
            return;
        GetVrSplashServices() = saved;
        // A test may already have shut the headset down and released it, as the one with the
        // built-in shader does.
        if (vr.device)
        {
            vr.device->Shutdown();
            vr.device.reset();
        }
        device->SetProgram(nullptr);
        RemoveShaderPasses(shader->GetInstanceId());
        SetManager(kGraphicsOptionsSlot, nullptr);
        // Objects go while the OpenGL device still exists, since textures and meshes hold
        // resources of it.
        ShutdownObjectSystem();
        ShaderGlobalState::Destroy();
        DestroyCameraManager();
        SetDisplayManager(nullptr);
        VertexFormatCache::Destroy();
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        DestroyOpenGLTestDevice(device);
        EndOpenGLDeviceTest();
        DestroyTextureIdMap();
        Texture::CleanupType();
        SetManager(kApplicationSettingsSlot, nullptr);
        vr.TearDown();
    }

    VrParts vr;
    ApplicationSettings settings;
    // A square window of the same side as the block of pixels the tests read back.
    FixedDisplay screen{kVrSplashTargetSide, kVrSplashTargetSide};
    OpenGLDevice* device = nullptr;
    Shader* shader = nullptr;
    GraphicsOptions* options = nullptr;
    VrSplashServices saved;
};

TEST_F(VrSplashOnOpenGLTest, TheQuadShowsTheHeadsetImageUprightAtItsShape)
{
    // The check calls back into the lambda for its pixels. The read counts as good only if GL
    // reports no error either, so a failed call cannot pass with stale bytes.
    ExpectSplashQuadUprightAtItsShape(vr, settings, *device, shader, kGLTextureKind2D, [this](uint8_t* rgba) {
        return device->ReadPixelsRGBA8(0, 0, kVrSplashTargetSide, kVrSplashTargetSide, rgba) &&
               device->GetApi().gl.glGetError() == gl::kNoError;
    });
}

TEST_F(VrSplashOnOpenGLTest, WithoutAProjectShaderTheQuadTakesTheBuiltinUnlitShader)
{
    // Emptying the table takes away the project's shader by name; without a new index the old name
    // could still be found.
    options->GetShaderTable().entries.clear();
    options->GetShaderTable().RebuildNameIndex();
    TempDir folder;
    bool ownsReadService = false;
    // Asked before anything is created. The file system, and likewise the read service, is
    // destroyed at the end only if this test made it, so one that was there before survives.
    const bool ownsFileSystem = !HasFileSystem();
    if (ownsFileSystem)
        CreateFileSystem();
    std::string error;
    ASSERT_TRUE(MountWrittenBuiltinResourcesFile(folder / "builtin", ownsReadService, error)) << error;
    BuildBuiltinResources();
    Shader* builtin = FindBuiltinShader(kVrSplashBuiltinShaderResource);
    ASSERT_NE(builtin, nullptr);
    // The built-in shader carries the same name as the project's, so the name alone does not tell
    // which one is drawn; the check below is therefore given this pointer.
    EXPECT_STREQ(builtin->GetShaderName().c_str(), kVrSplashShaderName);
    ExpectSplashQuadUprightAtItsShape(vr, settings, *device, builtin, kGLTextureKind2D, [this](uint8_t* rgba) {
        return device->ReadPixelsRGBA8(0, 0, kVrSplashTargetSide, kVrSplashTargetSide, rgba) &&
               device->GetApi().gl.glGetError() == gl::kNoError;
    });
    // The built-in shaders' programs go while the device lives.
    vr.device->Shutdown();
    // Resetting the pointer also keeps TearDown from shutting the headset down a second time.
    vr.device.reset();
    ReleaseDefaultRuntimeShader();
    GetBuiltinResourceTable()->DestroyResources();
    DestroyBuiltinResourceTable();
    DestroyObjectStore();
    if (ownsReadService)
        DestroyFileReadService();
    if (ownsFileSystem)
        DestroyFileSystem();
}

} // namespace
