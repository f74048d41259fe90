// The VR splash's quad drawn through the OpenGL device on llvmpipe with the
// material the splash made: the built-in unlit shader found by name, the
// headset image as its main texture, the quad's size from the image's shape.

#include "../terrain/GLSLTestShaders.h"
#include "VrTestSupport.h"

#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/device/VertexFormat.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshDrawCallbacks.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/view/CameraManager.h"
#include "images/TextureFormat.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"
#include "support/FixedDisplay.h"
#include "support/OpenGLTestDevice.h"
#include "vr/VrNames.h"
#include "vr/VrSplashScreen.h"

#include <vector>

namespace
{

using namespace glsl_test;

constexpr int32_t kSide = 32;

const char* const kUnlitTexture = "#version 330\n"
                                  "#ifdef VERTEX\n"
                                  "uniform mat4 _ProgramMVP;\n"
                                  "in vec4 in_POSITION0;\n"
                                  "in vec2 in_TEXCOORD0;\n"
                                  "out vec2 uv;\n"
                                  "void main() { gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0); uv = in_TEXCOORD0; }\n"
                                  "#endif\n"
                                  "#ifdef FRAGMENT\n"
                                  "uniform sampler2D _MainTex;\n"
                                  "in vec2 uv;\n"
                                  "out vec4 fragColor;\n"
                                  "void main() { fragColor = texture(_MainTex, uv); }\n"
                                  "#endif\n";

StoredProperty MainTexture()
{
    StoredProperty property;
    property.name = kVrSplashMainTexture;
    property.description = kVrSplashMainTexture;
    property.kind = 4;
    property.textureDefault.name = "white";
    property.textureDefault.dimension = 2;
    return property;
}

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
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        Texture::InitType();
        CreateTextureIdMap();
        BeginOpenGLDeviceTest();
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
        shader = BuildGLSLShader(kVrSplashShaderName, kUnlitTexture, {MainTexture()}, {},
                                 (1u << kVertexChannelPosition) | (1u << kVertexChannelTexCoord0));
        options = static_cast<GraphicsOptions*>(
            CreateObjectOfType(GraphicsOptions::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetManager(kGraphicsOptionsSlot, options);
        options->GetShaderTable().entries[shader->GetInstanceId()] = String(kVrSplashShaderName);
        options->GetShaderTable().RebuildNameIndex();
        saved = GetVrSplashServices();
        GetVrSplashServices() = {nullptr, nullptr, [] { return 0.0; }};
    }
    void TearDown() override
    {
        if (!device)
            return;
        GetVrSplashServices() = saved;
        if (vr.device)
        {
            vr.device->Shutdown();
            vr.device.reset();
        }
        device->SetProgram(nullptr);
        RemoveShaderPasses(shader->GetInstanceId());
        SetManager(kGraphicsOptionsSlot, nullptr);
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

    // 8 x 4: the lower rows red on the left and green on the right, the upper
    // rows blue and white.
    Texture2D* HeadsetImage()
    {
        auto* texture = static_cast<Texture2D*>(
            CreateObjectOfType(Texture2D::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        texture->Reset();
        EXPECT_TRUE(texture->Reinitialize(8, 4, kTexFormatR8G8B8A8, 0, 1, -1, nullptr));
        std::vector<PackedColor> colours;
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 8; ++x)
                colours.push_back(y < 2 ? (x < 4 ? PackedColor(255, 0, 0, 255) : PackedColor(0, 255, 0, 255))
                                        : (x < 4 ? PackedColor(0, 0, 255, 255) : PackedColor(255, 255, 255, 255)));
        texture->SetPixels32(0, colours.data(), int32_t(colours.size()));
        texture->Apply(false, false);
        return texture;
    }

    VrParts vr;
    ApplicationSettings settings;
    FixedDisplay screen{kSide, kSide};
    OpenGLDevice* device = nullptr;
    Shader* shader = nullptr;
    GraphicsOptions* options = nullptr;
    VrSplashServices saved;
};

TEST_F(VrSplashOnOpenGLTest, TheQuadShowsTheHeadsetImageUprightAtItsShape)
{
    Texture2D* image = HeadsetImage();
    settings.splash.headsetImage = image->GetInstanceId();
    VrDevice& headset = vr.MakeDevice();
    headset.Start();
    ASSERT_TRUE(headset.IsRunning());
    headset.ShowSplash();
    headset.UpdateSplash();
    VrSplashScreen* splash = headset.GetSplash();
    ASSERT_NE(splash, nullptr);
    auto* material = dynamic_cast<Material*>(ObjectRef::Get(splash->GetMaterial()));
    auto* mesh = dynamic_cast<Mesh*>(ObjectRef::Get(splash->GetQuadMesh()));
    ASSERT_NE(material, nullptr);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(material->GetShader(), shader);
    EXPECT_NE(splash->GetQuadRenderer(), 0);

    const uint32_t channels = (1u << kVertexChannelPosition) | (1u << kVertexChannelTexCoord0);
    DrawBufferSet set{};
    ASSERT_TRUE(mesh->PrepareDrawBuffers(set, channels, nullptr, false));
    const SectionDrawRange range = mesh->GetSectionDrawRange(0, false);

    const int32_t targetId = device->CreateTextureId(nullptr);
    RenderSurface* target = device->CreateRenderColorSurface(targetId, kSide, kSide, 1, 1, kGLTextureKind2D, 0, 0);
    ASSERT_NE(target, nullptr);
    RenderTargetSetup setup = {};
    setup.colors[0] = target;
    setup.colorCount = 1;
    setup.cubeFace = -1;
    setup.flags = 0x10;
    device->BeginFrame();
    device->SetRenderTargetsDesc(setup);
    device->SetViewport(RectInt{0, 0, kSide, kSide});
    device->Clear(kClearColor | kClearDepth, Color(0, 0, 0, 1), 1.0f, 0);
    Matrix4x4 identity;
    identity.SetIdentity();
    // The quad at its size, seen straight on.
    const Vector2 size = splash->GetQuadSize();
    Matrix4x4 world;
    world.SetScale(Vector3(size.x, size.y, 1.0f));
    device->SetViewMatrix(identity);
    device->SetProjectionMatrix(identity);
    device->SetWorldMatrix(world);
    ASSERT_NE(material->ApplyPass(0, *GetShaderGlobalState(), 0, true), nullptr);
    DrawMeshBufferSet(*device, set, &range, 1, channels);
    device->EndFrame();
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
    ASSERT_TRUE(device->ReadPixelsRGBA8(0, 0, kSide, kSide, pixels.data()));
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
    auto at = [&](int32_t x, int32_t y) {
        const uint8_t* p = &pixels[(size_t(y) * kSide + size_t(x)) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Twice as wide as high: x from 8 to 24, y from 12 to 20; the image's
    // lower rows at the bottom, its left half on the left.
    EXPECT_EQ(at(10, 13), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(21, 13), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(at(10, 18), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(at(21, 18), (std::vector<int>{255, 255, 255}));
    for (auto [x, y] : {std::pair{16, 9}, std::pair{16, 22}, std::pair{5, 16}, std::pair{27, 16}})
        EXPECT_EQ(at(x, y), (std::vector<int>{0, 0, 0})) << x << "," << y;

    device->DestroyRenderSurface(target);
    device->DeleteTexture(targetId);
}

} // namespace
