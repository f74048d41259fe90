// The built-in resources file drawn through the Direct3D 12 device on vkd3d
// over lavapipe: the built-in shaders with Direct3D 12 programs load them and
// each draws what its OpenGL program draws, read back from a colour target.

#include "BuiltinFileMount.h"
#include "../../gfx/d3d12/D3D12TestSupport.h"
#include "../../gfx/shaders/RuntimeShaderFixture.h"
#include "../../text/fonts/FontTestSupport.h"

#include "files/FileReadService.h"
#include "gfx/camera/Blit.h"
#include "gfx/camera/CameraRender.h"
#include "gfx/camera/renderloop/DeferredLights.h"
#include "gfx/device/BuiltinValueNames.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/TargetClearing.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/textures/Texture.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "images/TextureFormat.h"
#include "lighting/debug/LightingDebugViews.h"
#include "math/Matrix4x4.h"
#include "object/serialize/BuiltinFileNames.h"
#include "object/serialize/ObjectStore.h"
#include "resources/BuiltinResources.h"
#include "app/SharedOperations.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "object/Entity.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"
#include "support/FixedDisplay.h"
#include "support/LogCapture.h"
#include "terrain/DetailRenderer.h"
#include "terrain/TerrainMaterialState.h"
#include "terrain/TreeRenderer.h"
#include "text/layout/TextModule.h"
#include "tools/builtin/BuiltinResourcesFile.h"
#include "ui/imgui/GuiClipStack.h"
#include "ui/imgui/GuiControls.h"
#include "ui/imgui/GuiShaders.h"
#include "ui/imgui/GuiState.h"
#include "ui/imgui/GuiStyle.h"
#include "ui/imgui/GuiStyleDrawing.h"

#include "CapitalHShape.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

constexpr int32_t kSurface = 32;

// Starts Direct3D 12 on the tests' wrapped library seam and makes the
// graphics device, as the device's own tests do, for a fixture that needs
// the object system's set-up as well.
class D3D12DeviceStarter final : public D3D12GraphicsDeviceTestBase
{
public:
    using D3D12GraphicsDeviceTestBase::device;
    using D3D12GraphicsDeviceTestBase::SetUp;
    using D3D12GraphicsDeviceTestBase::TearDown;

private:
    void TestBody() override {}
};

struct Vertex
{
    float x, y;
    float u, v;
};

class BuiltinResourcesOnD3D12Test : public FontTest
{
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        starter.SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        started = true;
        Texture::InitType();
        CreateTextureIdMap();
        if (!ShaderTagRegistry::Exists())
            InitShaderModule();
        VertexFormatCache::Destroy();
        device = starter.device;
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        ShaderGlobalState::Create();
        target = device->CreateRenderColorSurface(device->CreateTextureId(nullptr), kSurface, kSurface, 1, 1,
                                                  kTexDim2D, 0, 0);
        ASSERT_NE(target, nullptr);

        std::string error;
        ASSERT_TRUE(MountWrittenBuiltinResourcesFile(folder / kBuiltinResourcesDataFileName, ownsReadService, error))
            << error;
        BuildBuiltinResources();
    }
    void TearDown() override
    {
        if (!started)
        {
            starter.TearDown();
            FontTest::TearDown();
            return;
        }
        // The built-in shaders' programs and the textures go while the device
        // lives, the default shader's run-time shader too, as at the player's
        // shutdown.
        if (ObjectStore* store = GetObjectStore())
        {
            for (int64_t i = 0; i < kGuiBuiltinShaderCount; ++i)
                RemoveShaderPasses(store->GetInstanceId(kBuiltinResourcesFileName, kGuiBuiltinShaderFirstLocalId + i));
            for (int64_t i = 0; i < 3 * kTerrainShaderSetCount; ++i)
                RemoveShaderPasses(
                    store->GetInstanceId(kBuiltinResourcesFileName, kTerrainBuiltinShaderFirstLocalId + i));
            for (int64_t i = 0; i < kVegetationBuiltinShaderCount; ++i)
                RemoveShaderPasses(
                    store->GetInstanceId(kBuiltinResourcesFileName, kVegetationBuiltinShaderFirstLocalId + i));
        }
        if (guiStates)
        {
            DestroyGuiStates();
            // The clip texture's image goes while the device lives.
            if (Texture2D* clip = GetClipTexture())
                DestroyObjectById(clip->GetInstanceId());
        }
        ForgetGuiMaterials();
        ForgetClipTexture();
        ReleaseDefaultRuntimeShader();
        if (BuiltinResourceTable* table = GetBuiltinResourceTable())
            table->DestroyResources();
        DestroyBuiltinResourceTable();
        for (SceneObject* object : made)
            DestroyObjectById(object->GetInstanceId());
        made.clear();
        DestroyObjectStore();
        if (ownsReadService)
            DestroyFileReadService();
        if (target)
            device->DestroyRenderSurface(target);
        ShaderGlobalState::Destroy();
        VertexFormatCache::Destroy();
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        DestroyTextureIdMap();
        Texture::CleanupType();
        starter.TearDown();
        FontTest::TearDown();
    }

    template <class T> T* Make()
    {
        auto* object =
            static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        object->Reset();
        made.push_back(object);
        return object;
    }
    // A square texture: its right half one colour, its left half another.
    Texture2D* Halves(PackedColor left, PackedColor right, int32_t side = 4)
    {
        auto* texture = Make<Texture2D>();
        EXPECT_TRUE(texture->Reinitialize(side, side, kTexFormatR8G8B8A8, 0, 1, -1, nullptr));
        std::vector<PackedColor> colours(size_t(side * side), right);
        for (int32_t i = 0; i < side * side; ++i)
            if (i % side < side / 2)
                colours[size_t(i)] = left;
        texture->SetPixels32(0, colours.data(), side * side);
        texture->Apply(false, false);
        return texture;
    }
    Material* MaterialOf(Shader* shader)
    {
        auto* material = Make<Material>();
        material->SetShaderReference(shader);
        return material;
    }
    // The first pass of the material over a black clear of the target, the
    // view the identity, the whole target covered with texture coordinates
    // 0..1 by corners at (x, y, 0) with the normal; read back RGBA.
    std::vector<uint8_t> DrawFullQuad(Material& material, const Matrix4x4& world = Identity(),
                                      const Matrix4x4& projection = Identity(),
                                      const Vector3& normal = Vector3(0, 0, 1))
    {
        device->SetRenderTargets(target, nullptr);
        device->SetViewport(RectInt{0, 0, kSurface, kSurface});
        device->Clear(kClearColor, Color(0, 0, 0, 1), 1.0f, 0);
        device->SetViewMatrix(Identity());
        device->SetProjectionMatrix(projection);
        device->SetWorldMatrix(world);
        std::vector<uint8_t> pixels(size_t(kSurface) * kSurface * 4, 0);
        const uint32_t* channels = material.ApplyPass(0, *GetShaderGlobalState(), 0, true);
        EXPECT_NE(channels, nullptr);
        if (!channels)
            return pixels;
        // Two triangles: this device's dynamic geometry draws no quads.
        const Vertex corners[6] = {{-1, -1, 0, 0}, {-1, 1, 0, 1}, {1, 1, 1, 1},
                                   {-1, -1, 0, 0}, {1, 1, 1, 1},  {1, -1, 1, 0}};
        device->ImmediateBegin(kPrimitiveTriangles, channels);
        for (const Vertex& v : corners)
        {
            device->ImmediateColor(1, 1, 1, 1);
            device->ImmediateNormal(normal.x, normal.y, normal.z);
            device->ImmediateMultiTexCoord(0, v.u, v.v, 0);
            device->ImmediateVertex(v.x, v.y, 0);
        }
        device->ImmediateEnd();
        EXPECT_TRUE(device->ReadPixelsRGBA(0, 0, kSurface, kSurface, pixels.data()));
        return pixels;
    }
    // The first pass of the material over a black clear of the target, every
    // matrix the identity, one quad of white vertices with their texture
    // coordinates (corners in order round the quad); read back RGBA.
    std::vector<uint8_t> DrawQuad(Material& material, const Vertex (&quad)[4])
    {
        device->SetRenderTargets(target, nullptr);
        device->SetViewport(RectInt{0, 0, kSurface, kSurface});
        device->Clear(kClearColor, Color(0, 0, 0, 1), 1.0f, 0);
        device->SetViewMatrix(Identity());
        device->SetProjectionMatrix(Identity());
        device->SetWorldMatrix(Identity());
        std::vector<uint8_t> pixels(size_t(kSurface) * kSurface * 4, 0);
        const uint32_t* channels = material.ApplyPass(0, *GetShaderGlobalState(), 0, true);
        EXPECT_NE(channels, nullptr);
        if (!channels)
            return pixels;
        device->ImmediateBegin(kPrimitiveTriangles, channels);
        for (int32_t i : {0, 1, 2, 0, 2, 3})
        {
            device->ImmediateColor(1, 1, 1, 1);
            device->ImmediateMultiTexCoord(0, quad[i].u, quad[i].v, 0);
            device->ImmediateVertex(quad[i].x, quad[i].y, 0);
        }
        device->ImmediateEnd();
        EXPECT_TRUE(device->ReadPixelsRGBA(0, 0, kSurface, kSurface, pixels.data()));
        return pixels;
    }
    // One GUI repaint into the target, GUI pixels mapped one to one with y
    // down: the rects drawn in the style inside the clip rect; read back RGBA,
    // the bottom row first.
    std::vector<uint8_t> RepaintGui(const ControlStyle& style, const GuiRect& clip, const std::vector<GuiRect>& rects,
                                    const ControlContent& content = {})
    {
        if (!guiStates)
        {
            // The screen quads' vertex format, cached for no device yet.
            ResolveStaticVertexFormats();
            CreateGuiStates();
            guiStates = true;
        }
        GuiState& state = *GetGuiState(0);
        const float red[4] = {1, 0, 0, 1};
        std::copy(red, red + 4, state.backgroundColour);
        device->SetRenderTargets(target, nullptr);
        device->SetViewport(RectInt{0, 0, kSurface, kSurface});
        device->Clear(kClearColor, Color(0, 0, 0, 1), 1.0f, 0);
        {
            MatrixStateScope matrices(*device);
            Matrix4x4 projection;
            projection.SetOrtho(0.0f, float(kSurface), float(kSurface), 0.0f, -1.0f, 100.0f);
            device->SetProjectionMatrix(projection);
            device->SetViewMatrix(Identity());
            device->SetWorldMatrix(Identity());
            state.event->type = kGuiRepaint;
            state.clipStack.BeginEvent(*state.event);
            state.clipStack.Push(*state.event, clip, {}, {}, false);
            for (const GuiRect& rect : rects)
                DrawGuiStyle(&style, state, rect, content, {});
            state.clipStack.Pop(*state.event);
            state.clipStack.EndEvent(*state.event);
        }
        std::vector<uint8_t> pixels(size_t(kSurface) * kSurface * 4, 0);
        EXPECT_TRUE(device->ReadPixelsRGBA(0, 0, kSurface, kSurface, pixels.data()));
        return pixels;
    }
    // A pixel in GUI coordinates (y down), RGB.
    static std::vector<int> AtGui(const std::vector<uint8_t>& pixels, int32_t x, int32_t y)
    {
        std::vector<int> p = At(pixels, x, kSurface - 1 - y);
        p.pop_back();
        return p;
    }
    static Matrix4x4 Identity()
    {
        Matrix4x4 identity;
        identity.SetIdentity();
        return identity;
    }
    static std::vector<int> At(const std::vector<uint8_t>& pixels, int32_t x, int32_t y)
    {
        const uint8_t* p = &pixels[size_t(y * kSurface + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    D3D12DeviceStarter starter;
    bool started = false;
    D3D12GraphicsDevice* device = nullptr;
    RenderSurface* target = nullptr;
    std::vector<SceneObject*> made;
    bool ownsReadService = false;
    bool guiStates = false;
};

// The default shader stands in for a material without one in plain magenta;
// the unlit texture shader shows its texture's texels as they are.
TEST_F(BuiltinResourcesOnD3D12Test, TheDefaultShaderDrawsMagentaAndTheUnlitShaderItsTexels)
{
    Shader* fallback = LoadDefaultShader();
    ASSERT_NE(fallback, nullptr);
    Material* plain = Make<Material>();
    EXPECT_EQ(plain->GetShader(), fallback);
    std::vector<uint8_t> pixels = DrawFullQuad(*plain);
    for (const auto& point : {std::pair{1, 1}, std::pair{16, 16}, std::pair{30, 30}})
        EXPECT_EQ(At(pixels, point.first, point.second), (std::vector<int>{255, 0, 255, 255}))
            << point.first << ", " << point.second;

    Shader* unlit = FindBuiltinShader(kBuiltinUnlitTextureResourceName);
    ASSERT_NE(unlit, nullptr);
    EXPECT_STREQ(unlit->GetShaderName().c_str(), kBuiltinUnlitTextureShaderName);
    Material* textured = MaterialOf(unlit);
    textured->SetTexture(ShaderPropertyName("_MainTex").index,
                         Halves(PackedColor(0, 0, 255, 255), PackedColor(0, 255, 0, 255)));
    pixels = DrawFullQuad(*textured);
    EXPECT_EQ(At(pixels, 4, 4), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(At(pixels, 4, 28), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(At(pixels, 20, 4), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(At(pixels, 20, 28), (std::vector<int>{0, 255, 0, 255}));
}

TEST_F(BuiltinResourcesOnD3D12Test, TheBlitCopyShowsItsMainTextureAsItIs)
{
    Material* copy = MaterialOf(FindBuiltinShader(kBlitBuiltinResourceName));
    // The alpha is copied too: half transparent on the left.
    copy->SetTexture(ShaderPropertyName("_MainTex").index,
                     Halves(PackedColor(255, 0, 255, 128), PackedColor(0, 255, 0, 255)));
    const std::vector<uint8_t> pixels = DrawFullQuad(*copy);
    EXPECT_EQ(At(pixels, 4, 16), (std::vector<int>{255, 0, 255, 128}));
    EXPECT_EQ(At(pixels, 20, 16), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(At(pixels, 4, 2), (std::vector<int>{255, 0, 255, 128})) << "near the bottom";
    EXPECT_EQ(At(pixels, 24, 29), (std::vector<int>{0, 255, 0, 255})) << "near the top";
}

// The deferred paths' camera depth texture: the bound depth buffer copied
// into a depth texture of the same size, then read through the blit copy as
// this device stores it (reversed: the clear to the nearest depth is 1, the
// copy's own clear to the farthest 0).
TEST_F(BuiltinResourcesOnD3D12Test, TheTerrainPassesWeighTheirLayersAndTheBaseMapShowsItsTexture)
{
    const ShaderSet& set = GetTerrainShaderSet(0);
    // The alpha map gives the first layer the left half and the second the
    // right; the other two layers weigh nothing.
    Material* pass = MaterialOf(FindTerrainShader(set.firstPass));
    ASSERT_NE(pass->GetShader(), nullptr);
    pass->SetTexture(ShaderPropertyName("_Control").index,
                     Halves(PackedColor(255, 0, 0, 0), PackedColor(0, 255, 0, 0)));
    pass->SetTexture(ShaderPropertyName("_Splat0").index, Halves(PackedColor(255, 0, 0, 255), PackedColor(255, 0, 0, 255)));
    pass->SetTexture(ShaderPropertyName("_Splat1").index, Halves(PackedColor(0, 0, 255, 255), PackedColor(0, 0, 255, 255)));
    std::vector<uint8_t> pixels = DrawFullQuad(*pass);
    EXPECT_EQ(At(pixels, 4, 16), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(At(pixels, 27, 16), (std::vector<int>{0, 0, 255, 255}));

    Material* base = MaterialOf(FindTerrainShader(set.baseMap));
    base->SetTexture(ShaderPropertyName("_MainTex").index, Halves(PackedColor(0, 255, 0, 0), PackedColor(0, 255, 0, 0)));
    pixels = DrawFullQuad(*base);
    EXPECT_EQ(At(pixels, 16, 16), (std::vector<int>{0, 255, 0, 255})) << "opaque whatever the base map's alpha";
}

TEST_F(BuiltinResourcesOnD3D12Test, TheTreeBillboardSpreadsItsPivotAndCutsTheAtlasSurroundAway)
{
    Material* material = MaterialOf(FindTerrainShader(GetVegetationBuiltinShaderName(0)));
    // The atlas: transparent on its left half, green on its right.
    material->SetTexture(ShaderPropertyName(kTreeBillboardAtlasProperty).index,
                         Halves(PackedColor(255, 0, 0, 0), PackedColor(0, 255, 0, 255)));
    // Every corner at the pivot (0, -0.5): the second coordinates spread the
    // quad half a unit each way across the camera's right (kept level, x
    // where it has no length) and one up; the first give the atlas column
    // and, by their sign, the picture's bottom or top.
    struct Corner
    {
        float u, v, across, up;
    } const corners[4] = {{0, -1, -0.5f, 0}, {0, 1, -0.5f, 1}, {1, 1, 0.5f, 1}, {1, -1, 0.5f, 0}};
    const struct
    {
        Vector4 right;
        int greenX, cutX;
    } cases[] = {{Vector4(0, 0, 0, 0), 20, 12}, {Vector4(-2, 5, 0, 0), 12, 20}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.right.x);
        GetShaderGlobalState()->sheet.SetVector(ShaderPropertyName("_TreeCameraRight"), c.right);
        device->SetRenderTargets(target, nullptr);
        device->SetViewport(RectInt{0, 0, kSurface, kSurface});
        device->Clear(kClearColor, Color(0, 0, 0, 1), 1.0f, 0);
        device->SetViewMatrix(Identity());
        device->SetProjectionMatrix(Identity());
        device->SetWorldMatrix(Identity());
        const uint32_t* channels = material->ApplyPass(0, *GetShaderGlobalState(), 0, true);
        ASSERT_NE(channels, nullptr);
        device->ImmediateBegin(kPrimitiveTriangles, channels);
        for (int32_t i : {0, 1, 2, 0, 2, 3})
        {
            device->ImmediateColor(1, 1, 1, 1);
            device->ImmediateMultiTexCoord(0, corners[i].u, corners[i].v, 0);
            device->ImmediateMultiTexCoord(1, corners[i].across, corners[i].up, 0);
            device->ImmediateVertex(0, -0.5f, 0);
        }
        device->ImmediateEnd();
        std::vector<uint8_t> pixels(size_t(kSurface) * kSurface * 4, 0);
        ASSERT_TRUE(device->ReadPixelsRGBA(0, 0, kSurface, kSurface, pixels.data()));
        EXPECT_EQ(At(pixels, c.greenX, 16), (std::vector<int>{0, 255, 0, 255}));
        EXPECT_EQ(At(pixels, c.cutX, 16), (std::vector<int>{0, 0, 0, 255})) << "the atlas' transparent half";
        EXPECT_EQ(At(pixels, c.greenX, 4), (std::vector<int>{0, 0, 0, 255})) << "below the pivot";
        EXPECT_EQ(At(pixels, c.greenX, 28), (std::vector<int>{0, 0, 0, 255})) << "above the quad";
        EXPECT_EQ(At(pixels, 30, 16), (std::vector<int>{0, 0, 0, 255})) << "beyond its width";
    }
}

TEST_F(BuiltinResourcesOnD3D12Test, GrassIsCutAtTheCutoffAndBeyondTheDetailDistance)
{
    // The mesh mode: blades as placed, the picture's alpha below the cutoff cut away.
    Material* material = MaterialOf(FindTerrainShader(GetVegetationBuiltinShaderName(2)));
    material->SetTexture(ShaderPropertyName(kDetailAtlasProperty).index,
                         Halves(PackedColor(255, 0, 0, 64), PackedColor(255, 255, 0, 255)));
    ParameterSheet& globals = GetShaderGlobalState()->sheet;
    // No wave; everything within the detail distance of a camera at the origin.
    globals.SetVector(ShaderPropertyName("_DetailWave"), Vector4(0, 0, 0, 100));
    globals.SetVector(ShaderPropertyName("_DetailCamera"), Vector4(0, 0, 0, 0));
    std::vector<uint8_t> pixels = DrawFullQuad(*material);
    EXPECT_EQ(At(pixels, 8, 16), (std::vector<int>{0, 0, 0, 255})) << "below the cutoff";
    EXPECT_EQ(At(pixels, 24, 16), (std::vector<int>{255, 255, 0, 255}));
    // The same blades seen from far away are not drawn.
    globals.SetVector(ShaderPropertyName("_DetailCamera"), Vector4(50, 0, 0, 0));
    pixels = DrawFullQuad(*material);
    EXPECT_EQ(At(pixels, 24, 16), (std::vector<int>{0, 0, 0, 255}));
}

// The wave sways a blade's vertices by their weight (the vertex colour's
// alpha in the mesh modes) along x and z, by the sine of its phase.
TEST_F(BuiltinResourcesOnD3D12Test, TheWaveSwaysTheGrassByTheSineOfItsPhase)
{
    Material* material = MaterialOf(FindTerrainShader(GetVegetationBuiltinShaderName(2)));
    material->SetTexture(ShaderPropertyName(kDetailAtlasProperty).index,
                         Halves(PackedColor(255, 255, 0, 255), PackedColor(255, 255, 0, 255)));
    ParameterSheet& globals = GetShaderGlobalState()->sheet;
    globals.SetVector(ShaderPropertyName("_DetailCamera"), Vector4(0, 0, 0, 0));
    // The projection flattens z, which the sway moves as much as x.
    Matrix4x4 flat = Identity();
    flat.Get(2, 2) = 0.0f;
    const float halfPi = 1.5707963f;
    const std::vector<int> yellow{255, 255, 0, 255}, black{0, 0, 0, 255};
    const struct
    {
        float phase;
        std::vector<int> left, right;
    } cases[] = {{0, yellow, yellow}, {halfPi, black, yellow}, {-halfPi, yellow, black}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.phase);
        // A bend of 10 sways by a unit, half the target's width.
        globals.SetVector(ShaderPropertyName("_DetailWave"), Vector4(c.phase, 0, 10, 100));
        const std::vector<uint8_t> pixels = DrawFullQuad(*material, Identity(), flat);
        EXPECT_EQ(At(pixels, 6, 16), c.left);
        EXPECT_EQ(At(pixels, 25, 16), c.right);
    }
}

TEST_F(BuiltinResourcesOnD3D12Test, TheBoundDepthIsCopiedIntoADepthTexture)
{
    LogCapture log;
    const auto made = [this](int32_t colorFormat)
    {
        auto* texture = Make<RenderTexture>();
        texture->SetWidth(kSurface);
        texture->SetHeight(kSurface);
        texture->SetColorFormat(colorFormat);
        texture->SetDepthFormat(2);
        EXPECT_TRUE(texture->Create());
        return texture;
    };
    RenderTexture* scene = made(kRTFormatDefault);
    RenderTexture* copy = made(kRTFormatDepth);
    RenderTexture::BindAsTarget(copy, 0, -1, 0, 0);
    device->Clear(kClearDepth, Color(0, 0, 0, 0), 1.0f, 0);
    RenderTexture::BindAsTarget(scene, 0, -1, 0, 0);
    device->Clear(kClearColor | kClearDepth, Color(0, 0, 0, 0), 0.0f, 0);
    device->CopyDepthToTexture(copy->GetColorSurface(), copy->GetDepthSurface());

    Material* material = MaterialOf(FindBuiltinShader(kBlitBuiltinResourceName));
    material->SetTexture(ShaderPropertyName("_MainTex").index, copy);
    const std::vector<uint8_t> pixels = DrawFullQuad(*material);
    EXPECT_EQ(At(pixels, 16, 16)[0], 255) << "the scene's depth, not the copy's clear";
    EXPECT_EQ(At(pixels, 2, 29)[0], 255);
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}

// Each texel: the view-space normal's x and y as 0.5 n + 0.5, the linear
// depth split over blue (rounded down to 1/255) and alpha (what remains).
TEST_F(BuiltinResourcesOnD3D12Test, TheDepthNormalsShaderPacksTheViewNormalAndTheLinearDepth)
{
    Shader* shader = dynamic_cast<Shader*>(ObjectRef::Get(
        GetObjectStore()->GetInstanceId(kBuiltinResourcesFileName, kBuiltinDepthNormalsShaderLocalId)));
    ASSERT_NE(shader, nullptr);
    Material* material = MaterialOf(shader);
    // The quad half a unit in front of the camera, which looks down -z; the
    // projection turns z around so that it lies inside the clip volume. A
    // far plane at 2 puts it at a quarter of the depth: 63.75 / 255.
    Matrix4x4 world;
    world.SetTranslate(Vector3(0, 0, -0.5f));
    Matrix4x4 projection = Identity();
    projection.Get(2, 2) = -1.0f;
    int32_t projectionInfo = 0;
    ASSERT_TRUE(FindBuiltinVector("_ProjectionInfo", projectionInfo));
    device->GetBuiltinValues().vectors[projectionInfo] = Vector4(0, 0, 0, 0.5f);
    struct Case
    {
        Vector3 normal;
        int red, green;
    } const cases[] = {{Vector3(0.6f, 0.8f, 0), 204, 230},
                       {Vector3(0, -3, 4), 128, 51},
                       {Vector3(0, 0, 0), 128, 128}}; // a mesh without normals faces the camera
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> pixels = DrawFullQuad(*material, world, projection, c.normal);
        const std::vector<int> texel = At(pixels, 16, 16);
        ASSERT_EQ(texel.size(), 4u);
        EXPECT_NEAR(texel[0], c.red, 1) << c.normal.x << " " << c.normal.y << " " << c.normal.z;
        EXPECT_NEAR(texel[1], c.green, 1) << c.normal.x << " " << c.normal.y << " " << c.normal.z;
        EXPECT_EQ(texel[2], 63);
        EXPECT_NEAR(texel[3], 191, 1);
        EXPECT_EQ(At(pixels, 1, 30), texel) << "the same over the whole quad";
    }
}

// The deferred paths' stencil marks write a colour of zeros (the light pass
// masks it off).
TEST_F(BuiltinResourcesOnD3D12Test, TheStencilMarkWritesZeros)
{
    Shader* shader = dynamic_cast<Shader*>(
        ObjectRef::Get(GetObjectStore()->GetInstanceId(kBuiltinResourcesFileName, kBuiltinStencilShaderLocalId)));
    ASSERT_NE(shader, nullptr);
    // The quad over the right half of the target.
    Matrix4x4 place, size;
    place.SetTranslate(Vector3(0.5f, 0, 0));
    size.SetScale(Vector3(0.5f, 1, 1));
    const std::vector<uint8_t> pixels = DrawFullQuad(*MaterialOf(shader), place * size);
    EXPECT_EQ(At(pixels, 24, 16), (std::vector<int>{0, 0, 0, 0})) << "zeros where the mark drew";
    EXPECT_EQ(At(pixels, 8, 16), (std::vector<int>{0, 0, 0, 255})) << "the clear beside it";
}

// The light programs of both deferred paths find the lit point from the
// device's reversed depth. The camera sits at the origin looking down -z
// (90 degrees, near 1, far 10) at a wall facing it at depth 5, whose camera
// depth texture holds the wall's depth as this device stores it and whose
// normal points at the camera. A red light 1 before the wall's middle with
// range 2 reaches the wall within 1.73 of its middle (a disc of radius 5.5
// pixels about the target's middle); its volume here is a quad over the whole
// view at depth 1.5. Read from the wrong depth convention the lit points would
// lie near the eye, out of the light's range. The light is a point light, then
// a spot light (its matrix a perspective, the cookie open everywhere) with a
// shadow map whose left half holds a caster nearer the light than the wall:
// the left of the disc goes dark, its right stays lit.
TEST_F(BuiltinResourcesOnD3D12Test, TheLightShadersLightTheWallWithinTheRangeOfTheirLightAndOutOfItsShadow)
{
    LogCapture log;
    const auto stored = [](int64_t localId)
    {
        return dynamic_cast<Shader*>(
            ObjectRef::Get(GetObjectStore()->GetInstanceId(kBuiltinResourcesFileName, localId)));
    };
    const float n = 1.0f, f = 10.0f, wall = 5.0f;
    Matrix4x4 projection;
    projection.SetPerspective(90.0f, 1.0f, n, f);
    const Vector4 clip = projection.Multiply(Vector4(0, 0, -wall, 1));
    // Depth -1..1 as this device's reversed 1..0.
    const float depth = 0.5f - 0.5f * clip.z / clip.w;
    const auto texture = [this](PackedColor colour) { return Halves(colour, colour, kSurface); };
    ParameterSheet& globals = GetShaderGlobalState()->sheet;
    globals.SetTextureFromObject(ShaderPropertyName("_CameraDepthTexture"),
                                 texture(PackedColor(uint8_t(depth * 255.0f + 0.5f), 0, 0, 255)));
    Texture2D* normal = texture(PackedColor(128, 128, 255, 0));
    globals.SetTextureFromObject(ShaderPropertyName("_CameraNormalsTexture"), normal);
    globals.SetTextureFromObject(ShaderPropertyName("_CameraGBufferTexture0"), texture(PackedColor(255, 255, 255, 255)));
    globals.SetTextureFromObject(ShaderPropertyName("_CameraGBufferTexture1"), texture(PackedColor(0, 0, 0, 0)));
    globals.SetTextureFromObject(ShaderPropertyName("_CameraGBufferTexture2"), normal);
    globals.SetFloat(ShaderPropertyName(kLightAsQuadProperty), 0.0f);
    globals.SetVector(ShaderPropertyName(kLightPositionRangeProperty), Vector4(0, 0, -(wall - 1.0f), 1.0f / 4.0f));
    globals.SetVector(ShaderPropertyName(kLightDirectionProperty), Vector4(0, 0, -1, 0));
    globals.SetVector(ShaderPropertyName(kLightColorProperty), Vector4(1, 0, 0, 1));
    Texture2D* white = texture(PackedColor(255, 255, 255, 255));

    // The shadow map: cleared far, its left half a caster at the middle depth
    // (this device's 0.5); the wall's points meet it at 0.25, farther from
    // the light than the caster, nearer than the clear.
    auto* shadowMap = Make<RenderTexture>();
    shadowMap->SetWidth(kSurface);
    shadowMap->SetHeight(kSurface);
    shadowMap->SetColorFormat(kRTFormatShadowMap);
    shadowMap->SetDepthFormat(2);
    ASSERT_TRUE(shadowMap->Create());
    shadowMap->SetDepthSamplingMode(0);
    {
        Shader* mark = stored(kBuiltinStencilShaderLocalId);
        ASSERT_NE(mark, nullptr);
        RenderTexture::BindAsTarget(shadowMap, 0, -1, 0, 0);
        device->SetViewport(RectInt{0, 0, kSurface, kSurface});
        device->Clear(kClearDepth, Color(0, 0, 0, 0), 1.0f, 0);
        Matrix4x4 identity;
        identity.SetIdentity();
        device->SetViewMatrix(identity);
        device->SetProjectionMatrix(identity);
        device->SetWorldMatrix(identity);
        const uint32_t* channels = MaterialOf(mark)->ApplyPass(0, *GetShaderGlobalState(), 0, true);
        ASSERT_NE(channels, nullptr);
        device->ImmediateBegin(kPrimitiveTriangles, channels);
        for (const auto& [x, y] : {std::pair{-1.0f, -1.0f}, std::pair{-1.0f, 1.0f}, std::pair{0.0f, 1.0f},
                                   std::pair{-1.0f, -1.0f}, std::pair{0.0f, 1.0f}, std::pair{0.0f, -1.0f}})
            device->ImmediateVertex(x, y, 0.0f);
        device->ImmediateEnd();
    }
    // The wall's point (x, y) at the map's (0.5 + 0.1 x, 0.5 + 0.1 y).
    Matrix4x4 worldToShadow;
    worldToShadow.SetIdentity();
    worldToShadow.Get(0, 0) = worldToShadow.Get(1, 1) = 0.1f;
    worldToShadow.Get(0, 3) = worldToShadow.Get(1, 3) = 0.5f;
    worldToShadow.Get(2, 2) = 0.0f;
    worldToShadow.Get(2, 3) = 0.25f;

    struct Case
    {
        const char* name;
        int64_t shader;
        int32_t pass;
        // The clear the pass blends onto, and the red it leaves beyond the
        // light's range.
        Color clear;
        int beyond;
    };
    const Case cases[] = {
        {"pre-pass LDR (exp2(-light), multiplied)", kBuiltinPrePassLightShaderLocalId, 0, Color(1, 1, 1, 1), 255},
        {"pre-pass HDR (added)", kBuiltinPrePassLightShaderLocalId, 1, Color(0, 0, 0, 1), 0},
        {"deferred shading HDR (added)", kBuiltinDeferredLightShaderLocalId, 0, Color(0, 0, 0, 1), 0},
    };
    for (bool shadowedSpot : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (shadowedSpot ? ", a shadowed spot light" : ", a point light"));
            Shader* shader = stored(c.shader);
            ASSERT_NE(shader, nullptr);
            Material* material = MaterialOf(shader);
            material->SetTexture(ShaderPropertyName(kLightAttenuationProperty).index, white);
            material->SetTexture(ShaderPropertyName(kLightCookieProperty).index, white);
            material->SetFloat(ShaderPropertyName(kLightSourceBlendProperty).index, 1.0f);
            material->SetFloat(ShaderPropertyName(kLightDestinationBlendProperty).index, 1.0f);
            if (shadowedSpot)
                material->SetTexture(ShaderPropertyName(kLightShadowMapProperty).index, shadowMap);
            globals.SetFloat(ShaderPropertyName(kLightHasShadowsProperty), shadowedSpot ? 1.0f : 0.0f);

            device->SetRenderTargets(target, nullptr);
            device->SetViewport(RectInt{0, 0, kSurface, kSurface});
            device->Clear(kClearColor, c.clear, 1.0f, 0);
            Matrix4x4 identity;
            identity.SetIdentity();
            device->SetViewMatrix(identity);
            device->SetProjectionMatrix(projection);
            device->SetWorldMatrix(identity);
            Matrix4x4& inverseProjection = device->GetBuiltinValues().matrices[kInverseProjectionMatrix];
            ASSERT_TRUE(projection.Invert(inverseProjection));
            Matrix4x4& lightMatrix = device->GetBuiltinValues().matrices[kDeviceMatrixLight];
            lightMatrix.SetTranslate(Vector3(0, 0, wall - 1.0f));
            if (shadowedSpot)
            {
                // w is the light-space depth: negative on the wall.
                lightMatrix.SetIdentity();
                lightMatrix.Get(3, 2) = 1.0f;
                lightMatrix.Get(3, 3) = 0.0f;
            }
            device->GetBuiltinValues().matrices[kDeviceMatrixShadow] = worldToShadow;
            // The shadow's strength: full.
            device->GetBuiltinValues().vectors[kDeviceVectorLightShadow] = Vector4(0, 0, 0, 0);
            device->GetBuiltinValues().vectors[kCameraPositionVector] = Vector4(0, 0, 0, 0);
            device->GetBuiltinValues().vectors[kProjectionParamsVector] = Vector4(1, n, f, 1.0f / f);
            const uint32_t* channels = material->ApplyPass(c.pass, *GetShaderGlobalState(), 0, true);
            ASSERT_NE(channels, nullptr);
            const float e = 1.5f;
            device->ImmediateBegin(kPrimitiveTriangles, channels);
            for (const auto& [x, y] : {std::pair{-e, -e}, std::pair{-e, e}, std::pair{e, e}, std::pair{-e, -e},
                                       std::pair{e, e}, std::pair{e, -e}})
            {
                device->ImmediateMultiTexCoord(0, 0, 0, 0);
                device->ImmediateVertex(x, y, -e);
            }
            device->ImmediateEnd();
            std::vector<uint8_t> pixels(size_t(kSurface) * kSurface * 4, 0);
            ASSERT_TRUE(device->ReadPixelsRGBA(0, 0, kSurface, kSurface, pixels.data()));
            // Inside the disc the light falls in at the angle to the wall's
            // normal of the pixel's wall point (at its centre) seen from the
            // light; the shadow takes the disc's left.
            std::vector<std::pair<int32_t, int32_t>> lit{{16 + 4, 16}, {16 + 4, 16 - 3}}, dark;
            if (shadowedSpot)
                dark = {{16 - 4, 16}, {16 - 4, 16 - 3}};
            else
                lit.insert(lit.end(), {{16, 16}, {16 - 4, 16}, {16, 16 - 3}});
            for (const auto& [x, y] : lit)
            {
                const float px = (float(x) + 0.5f - 16.0f) / 16.0f * wall, py = (float(y) + 0.5f - 16.0f) / 16.0f * wall;
                const float light = 1.0f / std::sqrt(1.0f + px * px + py * py);
                const float expected = 255.0f * (c.pass == 0 && c.shader == kBuiltinPrePassLightShaderLocalId
                                                      ? std::exp2(-light)
                                                      : light);
                EXPECT_NEAR(At(pixels, x, y)[0], expected, 4) << "inside the disc at " << x << ", " << y;
            }
            for (const auto& [x, y] : dark)
                EXPECT_EQ(At(pixels, x, y)[0], c.beyond) << "in the caster's shadow at " << x << ", " << y;
            for (const auto& [x, y] : {std::pair{16 + 8, 16}, std::pair{16, 16 - 8}, std::pair{2, 2}})
                EXPECT_EQ(At(pixels, x, y)[0], c.beyond) << "beyond the light's range at " << x << ", " << y;
            EXPECT_EQ(At(pixels, 20, 16)[1], c.beyond) << "a red light";
        }
    globals.SetFloat(ShaderPropertyName(kLightHasShadowsProperty), 0.0f);
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}

// The lighting buffer holds exp2(-light); the resolve writes the light back
// where the geometry pass wrote (alpha not 0) and leaves the rest alone.
TEST_F(BuiltinResourcesOnD3D12Test, TheLightingResolveWritesBackTheLightWhereTheGeometryPassWrote)
{
    Shader* shader = dynamic_cast<Shader*>(ObjectRef::Get(
        GetObjectStore()->GetInstanceId(kBuiltinResourcesFileName, kBuiltinLightingResolveShaderLocalId)));
    ASSERT_NE(shader, nullptr);
    Material* material = MaterialOf(shader);
    // On the right 180 / 255 (light 0.5), 1 (none) and 0 (more than the
    // clamp at 1 / 65536 lets through); on the left nothing was drawn.
    material->SetTexture(ShaderPropertyName("_LightBuffer").index,
                         Halves(PackedColor(180, 180, 180, 0), PackedColor(180, 255, 0, 255), kSurface));
    const std::vector<uint8_t> pixels = DrawFullQuad(*material);
    const std::vector<int> lit = At(pixels, 24, 16);
    ASSERT_EQ(lit.size(), 4u);
    EXPECT_NEAR(lit[0], 128, 1);
    EXPECT_EQ(lit[1], 0);
    EXPECT_EQ(lit[2], 255);
    EXPECT_EQ(At(pixels, 8, 16), (std::vector<int>{0, 0, 0, 255})) << "the clear, left alone";
}

TEST_F(BuiltinResourcesOnD3D12Test, AGlyphDrawnWithTheDefaultFontsMaterialShowsItsShape)
{
    auto* font = dynamic_cast<Font*>(
        GetBuiltinResourceTable()->GetResource(Font::GetClassTypeInfo(), kBuiltinDefaultFontName));
    ASSERT_NE(font, nullptr);
    FontData& data = font->GetFontData();
    const std::u16string text = u"H";
    data.RequestCharacters(reinterpret_cast<const uint16_t*>(text.data()), 1, 32, 1.0f, 0, nullptr, 0);
    Rect quad, uv;
    uint8_t flipped = 1;
    data.GetCharacterRects('H', 32, 0, 1.0f, quad, uv, flipped);
    ASSERT_GT(uv.width, 0.0f);
    auto* material = dynamic_cast<Material*>(ObjectRef::Get(font->GetMaterial()));
    ASSERT_NE(material, nullptr);
    // The glyph's texels stretched over the whole target.
    LogCapture log;
    const std::vector<uint8_t> pixels =
        DrawQuad(*material, {{-1, -1, uv.x, uv.y},
                             {-1, 1, uv.x, uv.y + uv.height},
                             {1, 1, uv.x + uv.width, uv.y + uv.height},
                             {1, -1, uv.x + uv.width, uv.y}});
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
    auto grey = [&](int32_t x, int32_t y) { return At(pixels, x, y)[0]; };
    ExpectCapitalHShape(grey, kSurface);
}

// The GUI's texture shader from the file draws a button's background in the
// background colour and cuts rows that straddle the clip rect at its edges.
TEST_F(BuiltinResourcesOnD3D12Test, TheGuiTextureShaderDrawsRectsCutToTheClip)
{
    ForgetGuiMaterials();
    Material* material = GetGuiTextureMaterial();
    ASSERT_NE(material, nullptr);
    ASSERT_STREQ(material->GetShader()->GetShaderName().c_str(), kGuiTextureShaderName);
    ControlStyle style;
    style.states[kStyleNormal].background =
        Halves(PackedColor(255, 255, 255, 255), PackedColor(255, 255, 255, 255))->GetInstanceId();
    // A 16 x 12 view at (8, 6): one row runs out of it on the left and the
    // right, one out of its bottom.
    LogCapture log;
    const std::vector<uint8_t> pixels = RepaintGui(style, {8, 6, 16, 12}, {{-4, 2, 30, 4}, {4, 8, 4, 10}});
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
    // In view coordinates: rows (8..23, 8..11) and (12..15, 14..17) on the target.
    struct Case
    {
        int32_t x, y;
        bool red;
    } const cases[] = {{8, 9, true},   {23, 10, true}, {7, 9, false},   {24, 10, false}, {15, 7, false},
                       {15, 12, false}, {12, 14, true}, {15, 17, true}, {13, 18, false}, {16, 15, false}};
    for (const Case& c : cases)
        EXPECT_EQ(AtGui(pixels, c.x, c.y), c.red ? (std::vector<int>{255, 0, 0}) : (std::vector<int>{0, 0, 0}))
            << "at " << c.x << ", " << c.y;
}

// The GUI's text shader from the file draws a label's glyphs in the text
// colour with the default font, and nothing of them outside the clip.
TEST_F(BuiltinResourcesOnD3D12Test, TheGuiTextShaderDrawsALabelsGlyphsInsideTheClip)
{
    ForgetGuiMaterials();
    Material* material = GetGuiTextMaterial();
    ASSERT_NE(material, nullptr);
    ASSERT_STREQ(material->GetShader()->GetShaderName().c_str(), kGuiTextShaderName);
    // The label's text meshes come from the text module.
    CreateTextModule();
    ControlStyle style;
    style.font = GetBuiltinResourceTable()->GetResource(Font::GetClassTypeInfo(), kBuiltinDefaultFontName)->GetInstanceId();
    style.fontSize = 16;
    const float green[4] = {0, 1, 0, 1};
    std::copy(green, green + 4, style.states[kStyleNormal].textColour);
    const std::u16string label = u"HHHH";
    const ControlContent content{{label.data(), uint32_t(label.size())}, {}, 0};
    // The label over the whole target, the clip its left half.
    LogCapture log;
    const std::vector<uint8_t> pixels = RepaintGui(style, {0, 0, 16, 32}, {{0, 0, 32, 32}}, content);
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
    int32_t inside = 0, outside = 0;
    for (int32_t y = 0; y < kSurface; ++y)
        for (int32_t x = 0; x < kSurface; ++x)
        {
            const std::vector<int> p = AtGui(pixels, x, y);
            EXPECT_EQ(p[0], 0) << "at " << x << ", " << y;
            (x < 16 ? inside : outside) += p[1] > 128;
        }
    EXPECT_GT(inside, 10);
    EXPECT_EQ(outside, 0);
    DestroyTextModule();
}


// The lighting debug view's preview with the player's own shaders: a frame
// one pixel wide round the texture, both at the texture's own size.
TEST_F(BuiltinResourcesOnD3D12Test, TheLightingPreviewDrawsItsFrameAndTexture)
{
    LogCapture log;
    ForgetLightingDebugMaterials();
    Texture2D* texture = Halves(PackedColor(200, 40, 10, 255), PackedColor(200, 40, 10, 255));
    device->SetRenderTargets(target, nullptr);
    device->SetViewport(RectInt{0, 0, kSurface, kSurface});
    device->Clear(kClearColor, Color(0, 0, 0, 1), 1.0f, 0);
    DrawLightingDebugView(texture, 0, nullptr, 0, 0.0f);
    std::vector<uint8_t> pixels(size_t(kSurface) * kSurface * 4, 0);
    device->SetRenderTargets(target, nullptr);
    ASSERT_TRUE(device->ReadPixelsRGBA(0, 0, kSurface, kSurface, pixels.data()));
    ForgetLightingDebugMaterials();
    for (int64_t id : {kBuiltinLightingPreviewShaderLocalId, kBuiltinLightingSolidColourShaderLocalId})
        RemoveShaderPasses(GetObjectStore()->GetInstanceId(kBuiltinResourcesFileName, id));

    const int frame = int(kPreviewFrameColourUnscaled.r * 255.0f + 0.5f);
    int picture = 0, framed = 0;
    for (int32_t y = 0; y < kSurface; ++y)
        for (int32_t x = 0; x < kSurface; ++x)
        {
            const std::vector<int> p = At(pixels, x, y);
            const auto near = [&p](int r, int g, int b)
            { return std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3; };
            if (near(200, 40, 10))
                ++picture;
            else if (near(frame, frame, frame))
                ++framed;
            else
                ASSERT_TRUE(near(0, 0, 0)) << x << "," << y << ": " << p[0] << " " << p[1] << " " << p[2];
        }
    EXPECT_EQ(picture, 4 * 4);
    EXPECT_EQ(framed, 6 * 6 - 4 * 4);
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}

// A renderer's lightmap charts in wireframe over a scaled preview with the
// player's own chart overlay programs: inside the preview where the
// renderer's scale-offset places them, lines rather than a fill.
TEST_F(BuiltinResourcesOnD3D12Test, TheLightingChartOverlayDrawsARenderersChartsAsLines)
{
    LogCapture log;
    ForgetLightingDebugMaterials();
    FixedDisplay display{kSurface, kSurface};
    SetDisplayManager(&display);
    Texture2D* texture = Halves(PackedColor(200, 40, 10, 255), PackedColor(200, 40, 10, 255));
    Mesh* mesh = Make<Mesh>();
    const Vector3 positions[4] = {Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(4, 4, 0), Vector3(0, 4, 0)};
    const float uv0[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const float uv1[8] = {0.5f, 0, 1, 0, 1, 0.5f, 0.5f, 0.5f};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    mesh->SetVertices(positions, 4);
    mesh->SetTexCoords(0, uv0, 2, 4);
    mesh->SetTexCoords(1, uv1, 2, 4);
    mesh->SetSectionCount(1, false);
    mesh->SetSectionIndicesFromUInt16(indices, 6, 0, kTopologyTriangles, true);
    mesh->UploadToGpu();
    auto* entity = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    auto* transform =
        static_cast<Transform*>(CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    auto* renderer = static_cast<RigidMeshRenderer*>(
        CreateObjectOfType(RigidMeshRenderer::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    entity->AddComponent(transform);
    entity->AddComponent(renderer);
    entity->Activate();
    renderer->SetMeshRef(mesh->GetInstanceId());
    renderer->SetMaterialCount(1);
    renderer->SetMaterialNoNotify(MaterialOf(FindBuiltinShader(kLightingSolidColourResourceName))->GetInstanceId(), 0);

    device->SetRenderTargets(target, nullptr);
    device->SetViewport(RectInt{0, 0, kSurface, kSurface});
    device->Clear(kClearColor, Color(0, 0, 0, 1), 1.0f, 0);
    DrawLightingDebugView(texture, 0, renderer, 0, 1.0f);
    EXPECT_FALSE(device->GetWireframe());
    std::vector<uint8_t> pixels(size_t(kSurface) * kSurface * 4, 0);
    device->SetRenderTargets(target, nullptr);
    ASSERT_TRUE(device->ReadPixelsRGBA(0, 0, kSurface, kSurface, pixels.data()));
    DestroyEntityWithComponents(entity);
    ForgetLightingDebugMaterials();
    for (int64_t id : {kBuiltinLightingPreviewShaderLocalId, kBuiltinLightingSolidColourShaderLocalId,
                       kBuiltinLightingChartOverlayShaderLocalId})
        RemoveShaderPasses(GetObjectStore()->GetInstanceId(kBuiltinResourcesFileName, id));
    SetDisplayManager(nullptr);

    // The preview covers 5..26 on both axes; the charts' u in [0.5, 1] is x in 16..26.
    const int r = int(kLightingGizmoColour.r * 255.0f + 0.5f), g = int(kLightingGizmoColour.g * 255.0f + 0.5f);
    int lines = 0, x0 = kSurface, x1 = -1, y0 = kSurface, y1 = -1;
    for (int32_t y = 0; y < kSurface; ++y)
        for (int32_t x = 0; x < kSurface; ++x)
        {
            const std::vector<int> p = At(pixels, x, y);
            if (std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3)
            {
                ++lines;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        }
    EXPECT_GT(lines, 20);
    EXPECT_GE(x0, 15);
    EXPECT_LE(x1, 27);
    EXPECT_GE(x1 - x0, 9);
    EXPECT_LE(y1 - y0, 12) << "half the preview's height";
    int picture = 0;
    for (int32_t y = y0 + 2; y <= y1 - 2; ++y)
        for (int32_t x = x0 + 2; x <= x1 - 2; ++x)
            picture += std::abs(At(pixels, x, y)[0] - 200) <= 3;
    EXPECT_GT(picture, (x1 - x0 - 3) * (y1 - y0 - 3) / 2) << "lines, not a fill";
    for (const LogCapture::Record& record : LogCapture::Records())
        ADD_FAILURE() << record.message;
}

// The preview's pixel program per switch: the decode scales by eight times
// alpha, the exposure only when its fourth value is set, the gamma flag takes
// the result to gamma space; the alpha drawn is always 1.
TEST_F(BuiltinResourcesOnD3D12Test, ThePreviewDecodesExposesAndTakesToGammaOnlyWhenAsked)
{
    const PackedColor texel(40, 20, 10, 128);
    Material* preview = MaterialOf(FindBuiltinShader(kLightingPreviewResourceName));
    ASSERT_NE(preview->GetShader(), nullptr);
    preview->SetTexture(ShaderPropertyName(kLightingPreviewTextureProperty).index, Halves(texel, texel));
    const struct
    {
        const char* name;
        float decode;
        Vector4 exposure;
        float gamma;
    } cases[] = {
        {"as it is", 0.0f, Vector4(-1, 1, 0, 0), 0.0f},
        {"decoded", 1.0f, Vector4(-1, 1, 0, 0), 0.0f},
        {"exposed", 0.0f, Vector4(0.5f, 1, 0, 1), 0.0f},
        {"exposure switched off", 0.0f, Vector4(0.5f, 1, 0, 0), 0.0f},
        {"in gamma space", 0.0f, Vector4(-1, 1, 0, 0), 1.0f},
        {"all three", 1.0f, Vector4(0.5f, 1, 0, 1), 1.0f},
    };
    for (const auto& c : cases)
    {
        preview->SetFloat(ShaderPropertyName(kLightingPreviewDecodeProperty).index, c.decode);
        preview->SetVector(ShaderPropertyName(kLightingPreviewExposureProperty).index, c.exposure);
        preview->SetFloat(ShaderPropertyName(kLightingPreviewGammaProperty).index, c.gamma);
        const std::vector<uint8_t> pixels = DrawFullQuad(*preview);
        const uint8_t source[3] = {texel.r, texel.g, texel.b};
        for (int channel = 0; channel < 3; ++channel)
        {
            float value = float(source[channel]) / 255.0f;
            if (c.decode > 0.5f)
                value *= float(texel.a) / 255.0f * 8.0f;
            if (c.exposure.w > 0.5f)
                value *= c.exposure.x;
            if (c.gamma > 0.5f)
                value = std::pow(value, 1.0f / 2.2f);
            const int expected = int(std::min(value, 1.0f) * 255.0f + 0.5f);
            EXPECT_NEAR(At(pixels, 16, 16)[channel], expected, 2) << c.name << " " << channel;
        }
        EXPECT_EQ(At(pixels, 16, 16)[3], 255) << c.name;
    }
}
// The clear material of the built-in file: clearing the left half of a target
// by drawing (the capability that asks for it set) writes the colour where a
// pass clears colour, and the far depth where it clears depth, so that a quad
// drawn afterwards with the depth test shows there and nowhere else (the rest
// of the target holds the nearest depth).
TEST_F(BuiltinResourcesOnD3D12Test, TheClearMaterialClearsWhatEachOfItsEightPassesNames)
{
    LogCapture log;
    SetClearMaterial(nullptr);
    Material* clear = GetClearMaterial();
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->GetPassCount(), kClearMaterialPassCount);
    ASSERT_NE(LoadDefaultShader(), nullptr);
    Material* plain = Make<Material>();
    auto* scene = Make<RenderTexture>();
    scene->SetWidth(kSurface);
    scene->SetHeight(kSurface);
    scene->SetDepthFormat(2);
    ASSERT_TRUE(scene->Create());
    bool& drawn = GetGraphicsCaps().alwaysClearByDrawing;
    const bool wasDrawn = drawn;
    drawn = true;
    const float red[4] = {1, 0, 0, 1};
    Matrix4x4 identity;
    identity.SetIdentity();
    for (uint32_t flags = 0; flags < 8; ++flags)
    {
        SCOPED_TRACE(testing::Message() << "clear flags " << flags);
        RenderTexture::BindAsTarget(scene, 0, -1, 0, 0);
        device->SetViewport(RectInt{0, 0, kSurface, kSurface});
        device->Clear(kClearColor | kClearDepth | kClearStencil, Color(0, 0, 1, 1), 0.0f, 0);
        device->SetViewport(RectInt{0, 0, kSurface / 2, kSurface});
        ClearCurrentTarget(flags, red, 1.0f, 0, *GetShaderGlobalState());
        device->SetViewport(RectInt{0, 0, kSurface, kSurface});
        device->SetViewMatrix(identity);
        device->SetProjectionMatrix(identity);
        device->SetWorldMatrix(identity);
        const uint32_t* channels = plain->ApplyPass(0, *GetShaderGlobalState(), 0, true);
        ASSERT_NE(channels, nullptr);
        device->ImmediateBegin(kPrimitiveTriangles, channels);
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        for (int32_t i : {0, 1, 2, 0, 2, 3})
        {
            device->ImmediateColor(1, 1, 1, 1);
            device->ImmediateVertex(corners[i][0], corners[i][1], 0);
        }
        device->ImmediateEnd();
        std::vector<uint8_t> pixels(size_t(kSurface) * kSurface * 4, 0);
        ASSERT_TRUE(device->ReadPixelsRGBA(0, 0, kSurface, kSurface, pixels.data()));
        const std::vector<int> left = (flags & kClearDepth)   ? std::vector<int>{255, 0, 255}
                                      : (flags & kClearColor) ? std::vector<int>{255, 0, 0}
                                                              : std::vector<int>{0, 0, 255};
        std::vector<int> at = At(pixels, 8, 16);
        at.resize(3);
        EXPECT_EQ(at, left);
        at = At(pixels, 24, 16);
        at.resize(3);
        EXPECT_EQ(at, (std::vector<int>{0, 0, 255}));
    }
    drawn = wasDrawn;
    SetClearMaterial(nullptr);
    for (const LogCapture::Record& r : LogCapture::Records())
        ADD_FAILURE() << r.message;
}

} // namespace
