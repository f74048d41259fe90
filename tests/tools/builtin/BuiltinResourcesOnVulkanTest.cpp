// The built-in resources file drawn through the Vulkan device on lavapipe:
// its text, terrain and vegetation shaders load their Vulkan programs and
// each draws what its OpenGL program draws, read back from a colour target.

#include "../../gfx/shaders/RuntimeShaderFixture.h"
#include "../../text/fonts/FontTestSupport.h"

#include "files/FileReadService.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/textures/Texture.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/vulkan/VulkanContext.h"
#include "gfx/vulkan/VulkanGraphicsDevice.h"
#include "images/TextureFormat.h"
#include "object/serialize/BuiltinFileNames.h"
#include "object/serialize/ObjectStore.h"
#include "platform/vulkan/VulkanLoader.h"
#include "resources/BuiltinResources.h"
#include "support/VulkanTestEnvironment.h"
#include "terrain/DetailRenderer.h"
#include "terrain/TerrainMaterialState.h"
#include "terrain/TreeRenderer.h"
#include "tools/builtin/BuiltinResourcesFile.h"

#include "CapitalHShape.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// Draws quads with shaders from a freshly written built-in resources file on a software Vulkan
// device, and compares single pixels with colours worked out by hand. The fixture builds the
// device, colour target, object store and resource table for each test and takes them down again.
// A test finds a shader with Builtin, wraps it with MaterialOf, gives it small textures from
// Solid, and passes the material and four corners to Draw. Draw returns the target's bytes, which
// At reads one pixel at a time. The sample points lie inside areas of one expected colour, so
// exact comparison holds.
constexpr int32_t kSurface = 32;

// One corner of a quad as Draw sends it. The matrices are identity, so x and y are already clip
// coordinates: -1 to 1 spans the 32 pixels, and a position x lands at (x + 1) * 16, for example
// -0.5 at column 8.
struct Vertex
{
    float x, y;
    float u, v;
    // The second coordinate set. Corner leaves it at zero, and only the tree billboard test fills
    // it, with the offsets that spread the quad from its pivot.
    float u1, v1;
};

// Owns everything the tests share. SetUp can stop early when the driver is absent, so TearDown
// uses the device pointer to tell whether there is a Vulkan side to dismantle.
class BuiltinResourcesOnVulkanTest : public FontTest
{
protected:
    void SetUp() override
    {
        // Comes before any other set-up, because a skip returns from SetUp at once. The test body
        // then does not run, but googletest still calls TearDown, with device null.
        if (!PinLavapipe())
            GTEST_SKIP() << "Mesa's lavapipe is not installed";
        FontTest::SetUp();
        Texture::InitType();
        CreateTextureIdMap();
        // The property names and the shader module live for the whole process, so they are made
        // only by the first test that finds them missing, and TearDown leaves them in place.
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        if (!ShaderTagRegistry::Exists())
            InitShaderModule();
        // Empties the cache before the new device exists, so that no vertex format left by an
        // earlier test in the same process is used with it.
        VertexFormatCache::Destroy();
        InstallVulkanDeviceCreators();
        device = static_cast<VulkanGraphicsDevice*>(CreateVulkanGraphicsDevice());
        ASSERT_NE(device, nullptr);
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        BindBackBufferAsTarget(*device);
        ShaderGlobalState::Create();
        // The target has the same size as the viewport and the read-back in Draw; all three take
        // it from kSurface and must keep doing so.
        target = device->CreateRenderColorSurface(device->CreateTextureId(nullptr), kSurface, kSurface, 1, 1,
                                                  kTexDim2D, 0, 0);
        ASSERT_NE(target, nullptr);

        // Another fixture or the base class may already have made the service. The flag records
        // who did, so that TearDown destroys only what this fixture created.
        if (!GetFileReadService())
        {
            CreateFileReadService();
            ownsReadService = true;
        }
        CreateObjectStore();
        // The order matters here: the file is written first, then the built-in name is redirected
        // to it, and only then is the resource table built, since lookups go by the built-in name
        // and must reach the new file.
        const std::string path = folder / kBuiltinResourcesDataFileName;
        std::string error;
        ASSERT_TRUE(WriteBuiltinResourcesFile(path, error)) << error;
        GetObjectStore()->SetPathRemap(kBuiltinResourcesFileName, path.c_str());
        BuildBuiltinResources();
    }
    void TearDown() override
    {
        // Null when SetUp skipped or failed before the device was made; none of the Vulkan objects
        // below exist then.
        if (device)
        {
            // The built-in shaders' programs and the textures go while the device lives.
            if (ObjectStore* store = GetObjectStore())
            {
                // Three shaders for each terrain set (first pass, add pass and base map) under
                // consecutive local ids. The store turns file name and local id into an instance
                // id, so this has to run before the store is destroyed.
                for (int64_t i = 0; i < 3 * kTerrainShaderSetCount; ++i)
                    RemoveShaderPasses(
                        store->GetInstanceId(kBuiltinResourcesFileName, kTerrainBuiltinShaderFirstLocalId + i));
                for (int64_t i = 0; i < kVegetationBuiltinShaderCount; ++i)
                    RemoveShaderPasses(
                        store->GetInstanceId(kBuiltinResourcesFileName, kVegetationBuiltinShaderFirstLocalId + i));
            }
            if (BuiltinResourceTable* table = GetBuiltinResourceTable())
                table->DestroyResources();
            DestroyBuiltinResourceTable();
            // Objects from Make belong to the fixture and are destroyed by instance id, so a test
            // must not destroy them itself. This happens while the device still exists, as their
            // textures need it.
            for (SceneObject* object : made)
                DestroyObjectById(object->GetInstanceId());
            made.clear();
            DestroyObjectStore();
            if (ownsReadService)
                DestroyFileReadService();
            // The surface goes back to the device that created it, so it precedes the device's
            // deletion below.
            device->DestroyRenderSurface(target);
            ShaderGlobalState::Destroy();
            VertexFormatCache::Destroy();
            // Both global pointers are cleared before the device is deleted, so that neither is
            // left pointing at freed memory.
            SetThreadGraphicsDevice(nullptr);
            SetMainGraphicsDevice(nullptr);
            DeleteTagged(device, kGraphicsDeviceCategory);
            DestroyTextureIdMap();
            Texture::CleanupType();
            ShutdownVulkanContext();
            SetVulkanLibraryName(nullptr);
        }
        FontTest::TearDown();
        // Also reached when no device was made, so the library name is reset on the skipped path
        // as well and the next test starts without it.
        SetVulkanLibraryName(nullptr);
    }

    // Creates an object of the engine type T, resets it to its defaults and records it in made,
    // which is how TearDown finds it again.
    template <class T> T* Make()
    {
        auto* object = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        object->Reset();
        made.push_back(object);
        return object;
    }
    // A 4 x 4 texture: one colour, or its left half of another.
    Texture2D* Solid(PackedColor colour, PackedColor left = PackedColor(0, 0, 0, 0), bool halves = false)
    {
        // Texel i sits in column i % 4, so with halves set the columns 0 and 1 take the left
        // colour: i = 5 is column 1 and changes, i = 6 is column 2 and stays. There is one colour
        // per column, so tests need not care about v.
        auto* texture = Make<Texture2D>();
        EXPECT_TRUE(texture->Reinitialize(4, 4, kTexFormatR8G8B8A8, 0, 1, -1, nullptr));
        std::vector<PackedColor> colours(16, colour);
        for (int32_t i = 0; halves && i < 16; ++i)
            if (i % 4 < 2)
                colours[size_t(i)] = left;
        texture->SetPixels32(0, colours.data(), 16);
        texture->Apply(false, false);
        return texture;
    }
    Material* MaterialOf(Shader* shader)
    {
        auto* material = Make<Material>();
        material->SetShaderReference(shader);
        return material;
    }
    // A terrain or vegetation shader as the terrain finds it, or the text
    // shader through the default font's material.
    Shader* Builtin(const char* name)
    {
        // Compared as strings, because two const char pointers with equal text may differ. Every
        // name but the text shader's goes to the terrain lookup.
        if (std::string(name) != kBuiltinTextShaderName)
            return FindTerrainShader(name);
        auto* font = dynamic_cast<Font*>(
            GetBuiltinResourceTable()->GetResource(Font::GetClassTypeInfo(), kBuiltinDefaultFontName));
        // Each step passes a null on, so a missing font, a material of another type or a missing
        // shader all come back as null instead of crashing here.
        auto* material = font ? dynamic_cast<Material*>(ObjectRef::Get(font->GetMaterial())) : nullptr;
        return material ? material->GetShader() : nullptr;
    }
    static Vertex Corner(float x, float y, float u, float v, float u1 = 0.0f, float v1 = 0.0f)
    {
        return Vertex{x, y, u, v, u1, v1};
    }
    // The first pass of the material over a black clear of the target, the
    // identity as every matrix, one quad of white vertices; read back RGBA,
    // the bottom row first.
    std::vector<uint8_t> Draw(Material& material, const std::vector<Vertex>& quad)
    {
        device->SetRenderTargets(target, nullptr);
        device->SetViewport(RectInt{0, 0, kSurface, kSurface});
        device->Clear(kClearColor, Color(0, 0, 0, 1), 1.0f, 0);
        Matrix4x4 identity;
        identity.SetIdentity();
        device->SetViewMatrix(identity);
        device->SetProjectionMatrix(identity);
        device->SetWorldMatrix(identity);
        // Zero-filled at full size, so that when ApplyPass fails the caller still gets a buffer At
        // can index, and the test reports wrong colours as well as the failed expectation.
        std::vector<uint8_t> pixels(size_t(kSurface) * kSurface * 4, 0);
        // Binds the pass and yields the channels its vertex input needs, which ImmediateBegin
        // takes. The pass therefore has to be applied before the quad is begun.
        const uint32_t* channels = material.ApplyPass(0, *GetShaderGlobalState(), 0, true);
        EXPECT_NE(channels, nullptr);
        if (!channels)
            return pixels;
        device->ImmediateBegin(kPrimitiveQuads, channels);
        for (const Vertex& v : quad)
        {
            // Colour and both coordinate sets go ahead of the position: as in OpenGL's immediate
            // mode, the position completes the vertex with the values current at that moment.
            device->ImmediateColor(1, 1, 1, 1);
            device->ImmediateMultiTexCoord(0, v.u, v.v, 0);
            device->ImmediateMultiTexCoord(1, v.u1, v.v1, 0);
            device->ImmediateVertex(v.x, v.y, 0);
        }
        device->ImmediateEnd();
        EXPECT_TRUE(device->ReadPixelsToBytes(0, 0, kSurface, kSurface, pixels.data()));
        return pixels;
    }
    static std::vector<int> At(const std::vector<uint8_t>& pixels, int32_t x, int32_t y)
    {
        // Four bytes per pixel, rows counted from the bottom: (20, 16) is pixel 16 * 32 + 20 =
        // 532, at byte 2128. Alpha is left out of the result.
        const uint8_t* p = &pixels[size_t(y * kSurface + x) * 4];
        return {p[0], p[1], p[2]};
    }
    // The whole target, texture coordinates 0..1 over it.
    static std::vector<Vertex> FullQuad()
    {
        // Lower left, upper left, upper right, lower right. Hand-written quads in the tests keep
        // the same order round the quad.
        return {Corner(-1, -1, 0, 0), Corner(-1, 1, 0, 1), Corner(1, 1, 1, 1), Corner(1, -1, 1, 0)};
    }

    VulkanGraphicsDevice* device = nullptr;
    RenderSurface* target = nullptr;
    std::vector<SceneObject*> made;
    bool ownsReadService = false;
};

TEST_F(BuiltinResourcesOnVulkanTest, EveryBuiltinShaderHasAVulkanPass)
{
    // The names come from the same tables the engine looks shaders up by, so a set or vegetation
    // shader added there is covered without a change here.
    std::vector<const char*> names{kBuiltinTextShaderName};
    for (int32_t set = 0; set < kTerrainShaderSetCount; ++set)
    {
        const ShaderSet& shaders = GetTerrainShaderSet(set);
        names.insert(names.end(), {shaders.firstPass, shaders.addPass, shaders.baseMap});
    }
    for (int32_t index = 0; index < kVegetationBuiltinShaderCount; ++index)
        names.push_back(GetVegetationBuiltinShaderName(index));
    for (const char* name : names)
    {
        Shader* shader = Builtin(name);
        ASSERT_NE(shader, nullptr) << name;
        const RuntimeShader* runtime = shader->GetRuntimeShader();
        ASSERT_NE(runtime, nullptr) << name;
        // Guards the index 0 below. A shader can load and still have an empty pass list, which is
        // the case the last expectation catches.
        ASSERT_GT(runtime->GetSubShaderCount(), 0) << name;
        EXPECT_FALSE(runtime->GetSubShaders()[0]->passes.empty()) << name << " has no pass for Vulkan";
    }
}

TEST_F(BuiltinResourcesOnVulkanTest, TheTerrainPassesWeighTheirLayersAndTheBaseMapShowsItsTexture)
{
    const ShaderSet& set = GetTerrainShaderSet(0);
    // The alpha map gives the first layer the left half and the second the right.
    Material* pass = MaterialOf(Builtin(set.firstPass));
    // Red weighs _Splat0 and green weighs _Splat1. Column 4 samples u = 4.5 / 32 = 0.14, texel 0
    // of 4, and shows the red layer; column 20 samples u = 0.64, texel 2, and shows the blue one.
    pass->SetTexture(ShaderPropertyName("_Control").index,
                     Solid(PackedColor(0, 255, 0, 0), PackedColor(255, 0, 0, 0), true));
    pass->SetTexture(ShaderPropertyName("_Splat0").index, Solid(PackedColor(255, 0, 0, 255)));
    pass->SetTexture(ShaderPropertyName("_Splat1").index, Solid(PackedColor(0, 0, 255, 255)));
    std::vector<uint8_t> pixels = Draw(*pass, FullQuad());
    EXPECT_EQ(At(pixels, 4, 16), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(At(pixels, 20, 16), (std::vector<int>{0, 0, 255}));

    Material* base = MaterialOf(Builtin(set.baseMap));
    base->SetTexture(ShaderPropertyName("_MainTex").index, Solid(PackedColor(0, 255, 0, 255)));
    pixels = Draw(*base, FullQuad());
    EXPECT_EQ(At(pixels, 16, 16), (std::vector<int>{0, 255, 0}));
}

TEST_F(BuiltinResourcesOnVulkanTest, TheTreeBillboardSpreadsItsPivotAndCutsTheAtlasSurroundAway)
{
    Material* material = MaterialOf(Builtin(GetVegetationBuiltinShaderName(0)));
    // The atlas: transparent on its left half, green on its right.
    material->SetTexture(ShaderPropertyName(kTreeBillboardAtlasProperty).index,
                         Solid(PackedColor(0, 255, 0, 255), PackedColor(255, 0, 0, 0), true));
    // Every corner at the pivot (0, -0.5): the second coordinates spread the
    // quad half a unit each way across and one up.
    const std::vector<Vertex> quad{Corner(0, -0.5f, 0, -1, -0.5f, 0), Corner(0, -0.5f, 0, 1, -0.5f, 1),
                                   Corner(0, -0.5f, 1, 1, 0.5f, 1), Corner(0, -0.5f, 1, -1, 0.5f, 0)};
    // The spread quad covers -0.5 to 0.5 both ways, which is pixels 8 to 23. Column 8 has u = 0.5
    // / 16 = 0.03 in the transparent half and column 20 has u = 12.5 / 16 = 0.78 in the green one,
    // while rows 4 and 28 and column 30 fall outside.
    const std::vector<uint8_t> pixels = Draw(*material, quad);
    EXPECT_EQ(At(pixels, 8, 16), (std::vector<int>{0, 0, 0})) << "the atlas' transparent half";
    EXPECT_EQ(At(pixels, 20, 16), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(At(pixels, 20, 4), (std::vector<int>{0, 0, 0})) << "below the pivot";
    EXPECT_EQ(At(pixels, 20, 28), (std::vector<int>{0, 0, 0})) << "above the quad";
    EXPECT_EQ(At(pixels, 30, 16), (std::vector<int>{0, 0, 0})) << "beyond its width";
}

TEST_F(BuiltinResourcesOnVulkanTest, GrassIsCutAtTheCutoffAndBeyondTheDetailDistance)
{
    // The mesh mode: blades as placed, the picture's alpha below the cutoff cut away.
    Material* material = MaterialOf(Builtin(GetVegetationBuiltinShaderName(2)));
    material->SetTexture(ShaderPropertyName(kDetailAtlasProperty).index,
                         Solid(PackedColor(255, 255, 0, 255), PackedColor(255, 0, 0, 64), true));
    // ApplyPass receives this same global state in Draw, so values set here reach the shader
    // without touching the material. TearDown destroys the state, so they do not carry over to
    // other tests.
    ParameterSheet& globals = GetShaderGlobalState()->sheet;
    // No wave; everything within the detail distance of a camera at the origin.
    globals.SetVector(ShaderPropertyName("_DetailWave"), Vector4(0, 0, 0, 100));
    // Only this vector differs between the two draws. The quad's corners are at most a squared
    // distance of 2 from the origin, but at least 49 * 49 = 2401 from the second camera position,
    // so the black pixel there comes from distance and not from the picture's alpha.
    globals.SetVector(ShaderPropertyName("_DetailCamera"), Vector4(0, 0, 0, 0));
    std::vector<uint8_t> pixels = Draw(*material, FullQuad());
    EXPECT_EQ(At(pixels, 8, 16), (std::vector<int>{0, 0, 0})) << "below the cutoff";
    EXPECT_EQ(At(pixels, 24, 16), (std::vector<int>{255, 255, 0}));
    // The same blades seen from far away are not drawn.
    globals.SetVector(ShaderPropertyName("_DetailCamera"), Vector4(50, 0, 0, 0));
    pixels = Draw(*material, FullQuad());
    EXPECT_EQ(At(pixels, 24, 16), (std::vector<int>{0, 0, 0}));
}

TEST_F(BuiltinResourcesOnVulkanTest, AGlyphDrawnWithTheDefaultFontsMaterialShowsItsShape)
{
    auto* font = dynamic_cast<Font*>(
        GetBuiltinResourceTable()->GetResource(Font::GetClassTypeInfo(), kBuiltinDefaultFontName));
    ASSERT_NE(font, nullptr);
    FontData& data = font->GetFontData();
    const std::u16string text = u"H";
    // The glyph has to be requested before its rectangles are asked for, with the same character
    // and size 32, or there would be no entry in the font texture to describe.
    data.RequestCharacters(reinterpret_cast<const uint16_t*>(text.data()), 1, 32, 1.0f, 0, nullptr, 0);
    Rect quad, uv;
    uint8_t flipped = 1;
    data.GetCharacterRects('H', 32, 0, 1.0f, quad, uv, flipped);
    // An empty rectangle would stretch a single point of the font texture over the target, so the
    // test stops here instead of judging that image.
    ASSERT_GT(uv.width, 0.0f);
    auto* material = dynamic_cast<Material*>(ObjectRef::Get(font->GetMaterial()));
    ASSERT_NE(material, nullptr);
    // The glyph's texels stretched over the whole target.
    const std::vector<uint8_t> pixels =
        Draw(*material, {Corner(-1, -1, uv.x, uv.y), Corner(-1, 1, uv.x, uv.y + uv.height),
                         Corner(1, 1, uv.x + uv.width, uv.y + uv.height), Corner(1, -1, uv.x + uv.width, uv.y)});
    // White vertices over a black clear give equal colour channels, so red alone serves as the
    // glyph's coverage.
    auto grey = [&](int32_t x, int32_t y) { return At(pixels, x, y)[0]; };
    ExpectCapitalHShape(grey, kSurface);
}

} // namespace
