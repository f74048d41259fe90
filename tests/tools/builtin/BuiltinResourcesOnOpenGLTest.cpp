// The built-in resources file drawn through the OpenGL device on llvmpipe.
// Its terrain shader sets: a terrain with no project shaders and no custom
// material finds its set there and draws with it, the layers blended by the
// alpha map near the camera and the base map beyond the base-map distance,
// without the fallback shader standing in. Its default font with the text
// shader: a glyph drawn with the font's material shows its shape.

#include "BuiltinFileOnOpenGL.h"

#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/culling/CullingParameters.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/camera/Blit.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/TargetClearing.h"
#include "gfx/mesh/ImmediateMeshDrawing.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/runtimeshaders/RuntimeShaderNames.h"
#include "gfx/textures/Texture2D.h"
#include "images/TextureFormat.h"
#include "object/serialize/BuiltinFileNames.h"
#include "object/serialize/ObjectStore.h"
#include "resources/BuiltinResources.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainMaterialState.h"
#include "text/fonts/Font.h"
#include "text/fonts/FontSystem.h"
#include "text/layout/TextModule.h"
#include "tools/builtin/BuiltinResourcesFile.h"
#include "ui/imgui/GuiShaders.h"
#include "ui/imgui/GuiStyleDrawing.h"

#include "CapitalHShape.h"

#include <algorithm>

namespace
{

constexpr int32_t kSurface = kTerrainSceneSurface;

using BuiltinResourcesOnOpenGLTest = BuiltinFileOnOpenGLTest;

TEST_F(BuiltinResourcesOnOpenGLTest, EachSetIsFoundByItsNamesWithItsDependencies)
{
    LogCapture log;
    for (int32_t set = 0; set < kTerrainShaderSetCount; ++set)
    {
        const ShaderSet& names = GetTerrainShaderSet(set);
        SCOPED_TRACE(names.firstPass);
        Shader* first = FindTerrainShader(names.firstPass);
        Shader* add = FindTerrainShader(names.addPass);
        Shader* base = FindTerrainShader(names.baseMap);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(add, nullptr);
        ASSERT_NE(base, nullptr);
        EXPECT_STREQ(first->GetShaderName().c_str(), names.firstPass);
        EXPECT_STREQ(add->GetShaderName().c_str(), names.addPass);
        EXPECT_STREQ(base->GetShaderName().c_str(), names.baseMap);
        EXPECT_EQ(first->FindDependency(String(kTerrainAddPassDependency)), add);
        EXPECT_EQ(first->FindDependency(String(kTerrainBaseMapDependency)), base);
    }
    EXPECT_EQ(FindTerrainShader("Terrain/Unknown"), nullptr);
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}

TEST_F(BuiltinResourcesOnOpenGLTest, TheGuiMaterialsAreMadeFromTheFilesGuiShaders)
{
    ForgetGuiMaterials();
    Material* const materials[3] = {GetGuiTextureMaterial(), GetGuiTextMaterial(), GetGuiMaterialA()};
    const char* const names[3] = {kGuiTextureShaderName, kGuiTextShaderName, kGuiMaterialAShaderName};
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_NE(materials[i], nullptr) << names[i];
        ASSERT_NE(materials[i]->GetShader(), nullptr) << names[i];
        EXPECT_STREQ(materials[i]->GetShader()->GetShaderName().c_str(), names[i]);
        EXPECT_GE(materials[i]->GetPassCount(), 1) << names[i];
    }
}

TEST_F(BuiltinResourcesOnOpenGLTest, ATerrainWithoutProjectShadersDrawsWithTheBuiltinSet)
{
    TerrainAsset* data = MakeTwoLayerData();

    LogCapture log;
    // The first built-in set, no custom material.
    Camera* camera = nullptr;
    TerrainMaterialState* state = CullTerrainFromAbove(data, 0, 0, camera);
    ASSERT_NE(state, nullptr);
    const ShaderSet& set = GetTerrainShaderSet(0);
    EXPECT_STREQ(state->GetPassMaterial(0)->GetShader()->GetShaderName().c_str(), set.firstPass);
    EXPECT_STREQ(state->GetBaseMapMaterial()->GetShader()->GetShaderName().c_str(), set.baseMap);
    std::vector<InstanceId> used;
    const std::vector<uint8_t> pixels = DrawPatches(camera, used);
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
    // No fallback error, and the materials made in code find the default
    // shader.
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;

    const InstanceId pass = state->GetPassMaterial(0)->GetInstanceId();
    const InstanceId baseMap = state->GetBaseMapMaterial()->GetInstanceId();
    EXPECT_NE(std::find(used.begin(), used.end(), pass), used.end());
    EXPECT_NE(std::find(used.begin(), used.end(), baseMap), used.end());
    // Pixel p covers world 2p to 2p + 2: near the camera the layers by the
    // alpha map, farther away the base map's blend of the same layers.
    EXPECT_EQ(At(pixels, 3, 3), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(At(pixels, 11, 5), (std::vector<int>{0, 255, 0}));
    const std::vector<int> farRed = At(pixels, 3, 24);
    EXPECT_GE(farRed[0], 250);
    EXPECT_LE(farRed[1], 5);
    const std::vector<int> farGreen = At(pixels, 24, 5);
    EXPECT_LE(farGreen[0], 5);
    EXPECT_GE(farGreen[1], 250);
}

} // namespace

namespace
{
TEST_F(BuiltinResourcesOnOpenGLTest, AGlyphDrawnWithTheDefaultFontsMaterialShowsItsShape)
{
    LogCapture log;
    auto* font = dynamic_cast<Font*>(
        GetBuiltinResourceTable()->GetResource(Font::GetClassTypeInfo(), kBuiltinDefaultFontName));
    ASSERT_NE(font, nullptr);
    FontData& data = font->GetFontData();
    // 'H': its two stems and the bar between them, the same either way up.
    const std::u16string text = u"H";
    data.RequestCharacters(reinterpret_cast<const uint16_t*>(text.data()), 1, 32, 1.0f, 0, nullptr, 0);
    Rect quad, uv;
    uint8_t flipped = 1;
    data.GetCharacterRects('H', 32, 0, 1.0f, quad, uv, flipped);
    ASSERT_GT(uv.width, 0.0f);
    ASSERT_EQ(flipped, 0);
    auto* material = dynamic_cast<Material*>(ObjectRef::Get(font->GetMaterial()));
    ASSERT_NE(material, nullptr);

    device->BeginFrame();
    device->SetViewport(RectInt{0, 0, kSurface, kSurface});
    device->Clear(kClearColor | kClearDepth, Color(0, 0, 0, 1), 1.0f, 0);
    Matrix4x4 identity;
    identity.SetIdentity();
    device->SetViewMatrix(identity);
    device->SetProjectionMatrix(identity);
    device->SetWorldMatrix(identity);
    const uint32_t* channels = material->ApplyPass(0, *GetShaderGlobalState(), 0, true);
    ASSERT_NE(channels, nullptr);
    // The glyph's texels stretched over the whole surface.
    const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    device->ImmediateBegin(kPrimitiveQuads, channels);
    for (const auto& corner : corners)
    {
        device->ImmediateColor(1, 1, 1, 1);
        device->ImmediateTexCoord(uv.x + corner[0] * uv.width, uv.y + corner[1] * uv.height, 0);
        device->ImmediateVertex(corner[0] * 2 - 1, corner[1] * 2 - 1, 0);
    }
    device->ImmediateEnd();
    device->EndFrame();
    std::vector<uint8_t> pixels(size_t(kSurface) * kSurface * 4);
    ASSERT_TRUE(device->ReadPixelsRGBA8(0, 0, kSurface, kSurface, pixels.data()));
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;

    // White where the glyph covers, the clear colour elsewhere: the stems
    // near both sides, the bar across the middle, nothing between the stems
    // above and below it.
    auto grey = [&](int32_t x, int32_t y) { return int(pixels[size_t(y * kSurface + x) * 4]); };
    int32_t lit = 0, dark = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        lit += pixels[i] > 200;
        dark += pixels[i] < 30;
        EXPECT_EQ(pixels[i], pixels[i + 1]);
    }
    EXPECT_GT(lit, 100);
    EXPECT_GT(dark, 100);
    ExpectCapitalHShape(grey, kSurface);
}
} // namespace

namespace
{
// The default shader stands in for a material without one in plain magenta;
// the unlit texture shader shows its texture's texels as they are over the
// built-in quad, which covers the target when scaled by 2.
TEST_F(BuiltinResourcesOnOpenGLTest, TheDefaultShaderDrawsMagentaAndTheUnlitShaderItsTexelsOverTheQuad)
{
    LogCapture log;
    Shader* fallback = LoadDefaultShader();
    ASSERT_NE(fallback, nullptr);
    EXPECT_STREQ(fallback->GetShaderName().c_str(), kBuiltinDefaultShaderShaderName);
    Shader* unlit = FindBuiltinShader(kBuiltinUnlitTextureResourceName);
    ASSERT_NE(unlit, nullptr);
    EXPECT_STREQ(unlit->GetShaderName().c_str(), kBuiltinUnlitTextureShaderName);
    auto* quad = dynamic_cast<Mesh*>(GetBuiltinResourceTable()->GetResource(Mesh::GetClassTypeInfo(), "Quad.mesh"));
    ASSERT_NE(quad, nullptr);

    auto* texture = static_cast<Texture2D*>(
        CreateObjectOfType(Texture2D::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    texture->Reset();
    ASSERT_TRUE(texture->Reinitialize(4, 4, kTexFormatR8G8B8A8, 0, 1, -1, nullptr));
    std::vector<PackedColor> texels(16, PackedColor(0, 255, 0, 255));
    for (int32_t i = 0; i < 16; ++i)
        if (i % 4 < 2)
            texels[size_t(i)] = PackedColor(0, 0, 255, 255);
    texture->SetPixels32(0, texels.data(), 16);
    texture->Apply(false, false);
    auto* plain = static_cast<Material*>(CreateObjectOfType(Material::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    plain->Reset();
    auto* textured = static_cast<Material*>(CreateObjectOfType(Material::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    textured->SetShaderReference(unlit);
    textured->SetTexture(ShaderPropertyName("_MainTex").index, texture);

    auto draw = [&](Material& material) {
        device->BeginFrame();
        device->SetViewport(RectInt{0, 0, kSurface, kSurface});
        device->Clear(kClearColor | kClearDepth, Color(0, 0, 0, 1), 1.0f, 0);
        Matrix4x4 identity;
        identity.SetIdentity();
        device->SetViewMatrix(identity);
        device->SetProjectionMatrix(identity);
        Matrix4x4 world;
        world.SetScale(Vector3(2, 2, 1));
        const uint32_t* channels = material.ApplyPass(0, *GetShaderGlobalState(), 0, true);
        EXPECT_NE(channels, nullptr);
        if (channels)
            DrawMeshImmediate(*channels, *quad, world, -1, 0);
        device->EndFrame();
        std::vector<uint8_t> pixels(size_t(kSurface) * kSurface * 4);
        EXPECT_TRUE(device->ReadPixelsRGBA8(0, 0, kSurface, kSurface, pixels.data()));
        EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
        return pixels;
    };
    EXPECT_EQ(plain->GetShader(), fallback);
    std::vector<uint8_t> pixels = draw(*plain);
    for (const auto& point : {std::pair{1, 1}, std::pair{16, 16}, std::pair{30, 30}})
        EXPECT_EQ(At(pixels, point.first, point.second), (std::vector<int>{255, 0, 255}))
            << point.first << ", " << point.second;
    pixels = draw(*textured);
    EXPECT_EQ(At(pixels, 4, 4), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(At(pixels, 4, 28), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(At(pixels, 20, 4), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(At(pixels, 20, 28), (std::vector<int>{0, 255, 0}));
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
    for (SceneObject* object : {static_cast<SceneObject*>(plain), static_cast<SceneObject*>(textured),
                                static_cast<SceneObject*>(texture)})
        DestroyObjectById(object->GetInstanceId());
}
// The clear material of the built-in file: clearing part of the target by
// drawing (the capability that asks for it set) writes the colour where a
// pass clears colour, and the far depth where it clears depth, so that a quad
// drawn afterwards with the depth test shows there and nowhere else (the rest
// of the target holds the nearest depth).
TEST_F(BuiltinResourcesOnOpenGLTest, TheClearMaterialClearsWhatEachOfItsEightPassesNames)
{
    LogCapture log;
    SetClearMaterial(nullptr);
    Material* clear = GetClearMaterial();
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->GetPassCount(), kClearMaterialPassCount);
    Shader* fallback = LoadDefaultShader();
    ASSERT_NE(fallback, nullptr);
    auto* quad = dynamic_cast<Mesh*>(GetBuiltinResourceTable()->GetResource(Mesh::GetClassTypeInfo(), "Quad.mesh"));
    ASSERT_NE(quad, nullptr);
    auto* plain = static_cast<Material*>(CreateObjectOfType(Material::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    plain->Reset();
    bool& drawn = GetGraphicsCaps().alwaysClearByDrawing;
    const bool wasDrawn = drawn;
    drawn = true;
    const float red[4] = {1, 0, 0, 1};
    constexpr uint32_t kStencilIndex = 0x1901;
    constexpr uint32_t kUnsignedByte = 0x1401;
    constexpr uint32_t kPackAlignment = 0x0D05;
    for (uint32_t flags = 0; flags < 8; ++flags)
    {
        SCOPED_TRACE(testing::Message() << "clear flags " << flags);
        device->BeginFrame();
        device->SetViewport(RectInt{0, 0, kSurface, kSurface});
        device->Clear(kClearColor | kClearDepth | kClearStencil, Color(0, 0, 1, 1), 0.0f, 7);
        // The left half only.
        device->SetViewport(RectInt{0, 0, kSurface / 2, kSurface});
        ClearCurrentTarget(flags, red, 1.0f, 7, *GetShaderGlobalState());
        // The stencil as the passes left it: 0 where one cleared it, else the 7 before.
        uint8_t stencil[2] = {};
        device->GetApi().gl.glPixelStorei(kPackAlignment, 1);
        device->GetApi().gl.glReadPixels(8, 16, 1, 1, kStencilIndex, kUnsignedByte, &stencil[0]);
        device->GetApi().gl.glReadPixels(24, 16, 1, 1, kStencilIndex, kUnsignedByte, &stencil[1]);
        EXPECT_EQ(int(stencil[0]), (flags & kClearStencil) ? 0 : 7);
        EXPECT_EQ(int(stencil[1]), 7);
        device->SetViewport(RectInt{0, 0, kSurface, kSurface});
        Matrix4x4 identity;
        identity.SetIdentity();
        device->SetViewMatrix(identity);
        device->SetProjectionMatrix(identity);
        Matrix4x4 world;
        world.SetScale(Vector3(2, 2, 1));
        const uint32_t* channels = plain->ApplyPass(0, *GetShaderGlobalState(), 0, true);
        ASSERT_NE(channels, nullptr);
        DrawMeshImmediate(*channels, *quad, world, -1, 0);
        device->EndFrame();
        std::vector<uint8_t> pixels(size_t(kSurface) * kSurface * 4);
        ASSERT_TRUE(device->ReadPixelsRGBA8(0, 0, kSurface, kSurface, pixels.data()));
        const std::vector<int> left = (flags & kClearDepth)   ? std::vector<int>{255, 0, 255}
                                      : (flags & kClearColor) ? std::vector<int>{255, 0, 0}
                                                              : std::vector<int>{0, 0, 255};
        EXPECT_EQ(At(pixels, 8, 16), left);
        EXPECT_EQ(At(pixels, 24, 16), (std::vector<int>{0, 0, 255}));
    }
    drawn = wasDrawn;
    EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
    SetClearMaterial(nullptr);
    DestroyObjectById(plain->GetInstanceId());
}
} // namespace
