#pragma once

// The VR splash's quad as every back end that draws here must show it: drawn
// with the material the splash made (the built-in unlit shader found by name,
// the headset image as its main texture) at the size the image's shape gives,
// seen straight on, over a black clear of a square colour target.

#include "VrTestSupport.h"

#include "app/settings/ApplicationSettings.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/VertexFormat.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshDrawCallbacks.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/StoredShader.h"
#include "gfx/textures/Texture2D.h"
#include "images/TextureFormat.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "object/types/TypeRegistry.h"
#include "vr/VrNames.h"
#include "vr/VrSplashScreen.h"

#include <functional>
#include <utility>
#include <vector>

constexpr int32_t kVrSplashTargetSide = 32;
constexpr uint32_t kVrSplashChannels = (1u << kVertexChannelPosition) | (1u << kVertexChannelTexCoord0);

// The unlit shader's OpenGL program: the main texture as it stands.
inline constexpr const char* kVrSplashUnlitGLSL = R"(#version 330
#ifdef VERTEX
uniform mat4 _ProgramMVP;
in vec4 in_POSITION0;
in vec2 in_TEXCOORD0;
out vec2 uv;
void main() { gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0); uv = in_TEXCOORD0; }
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
in vec2 uv;
out vec4 fragColor;
void main() { fragColor = texture(_MainTex, uv); }
#endif
)";

// The unlit shader's one property: the texture it shows.
inline StoredProperty VrSplashMainTextureProperty()
{
    StoredProperty property;
    property.name = kVrSplashMainTexture;
    property.description = kVrSplashMainTexture;
    property.kind = 4;
    property.textureDefault.name = "white";
    property.textureDefault.dimension = 2;
    return property;
}

// 8 x 4: the lower rows red on the left and green on the right, the upper
// rows blue and white.
inline Texture2D* MakeVrSplashHeadsetImage()
{
    auto* texture =
        static_cast<Texture2D*>(CreateObjectOfType(Texture2D::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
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

// Reads the bound target's side x side pixels as RGBA bytes, the bottom row first.
using VrSplashReadBack = std::function<bool(uint8_t* rgba)>;

// The headset shows its splash of the headset image; its quad is drawn into
// a colour target of the device's kind of 2D texture and read back.
inline void ExpectSplashQuadUprightAtItsShape(VrParts& vr, ApplicationSettings& settings, GraphicsDevice& device,
                                              Shader* shader, int32_t targetKind, const VrSplashReadBack& read)
{
    constexpr int32_t side = kVrSplashTargetSide;
    Texture2D* image = MakeVrSplashHeadsetImage();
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

    DrawBufferSet set{};
    ASSERT_TRUE(mesh->PrepareDrawBuffers(set, kVrSplashChannels, nullptr, false));
    const SectionDrawRange range = mesh->GetSectionDrawRange(0, false);

    const int32_t targetId = device.CreateTextureId(nullptr);
    RenderSurface* target = device.CreateRenderColorSurface(targetId, side, side, 1, 1, targetKind, 0, 0);
    ASSERT_NE(target, nullptr);
    RenderTargetSetup setup = {};
    setup.colors[0] = target;
    setup.colorCount = 1;
    setup.cubeFace = -1;
    setup.flags = kSetupPassThrough;
    device.BeginFrame();
    device.SetRenderTargetsDesc(setup);
    device.SetViewport(RectInt{0, 0, side, side});
    device.Clear(kClearColor | kClearDepth, Color(0, 0, 0, 1), 1.0f, 0);
    Matrix4x4 identity;
    identity.SetIdentity();
    const Vector2 size = splash->GetQuadSize();
    Matrix4x4 world;
    world.SetScale(Vector3(size.x, size.y, 1.0f));
    device.SetViewMatrix(identity);
    device.SetProjectionMatrix(identity);
    device.SetWorldMatrix(world);
    EXPECT_NE(material->ApplyPass(0, *GetShaderGlobalState(), 0, true), nullptr);
    DrawMeshBufferSet(device, set, &range, 1, kVrSplashChannels);
    std::vector<uint8_t> pixels(size_t(side) * side * 4);
    EXPECT_TRUE(read(pixels.data()));
    device.EndFrame();
    auto at = [&](int32_t x, int32_t y) {
        const uint8_t* p = &pixels[(size_t(y) * side + size_t(x)) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Twice as wide as high: x from 8 to 24, y from 12 to 20; the image's
    // lower rows at the bottom, its left half on the left. Each quadrant is
    // looked at one pixel inside the quad's corner, the clear colour one
    // pixel outside each edge.
    EXPECT_EQ(at(9, 13), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(22, 13), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(at(9, 18), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(at(22, 18), (std::vector<int>{255, 255, 255}));
    for (auto [x, y] : {std::pair{16, 11}, std::pair{16, 20}, std::pair{7, 16}, std::pair{24, 16}})
        EXPECT_EQ(at(x, y), (std::vector<int>{0, 0, 0})) << x << "," << y;

    device.DestroyRenderSurface(target);
    device.DeleteTexture(targetId);
}
