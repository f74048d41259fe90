// The splat layers of a terrain: their alpha textures, the rectangles of the
// alpha maps, and the base maps blended from them, checked byte by byte.

#include "support/LogCapture.h"

#include "app/ModuleInterfaces.h"
#include "app/settings/ApplicationSettings.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/textures/Texture2D.h"
#include "images/Image.h"
#include "images/TextureFormat.h"
#include "math/Color.h"
#include "object/ManagerTable.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "terrain/TerrainAsset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

// Checks the splat data of one small terrain asset on a null graphics device, comparing stored
// weights and blended pixels with bytes worked out by hand. The fixture restarts the object system
// for every test and gives the asset 8 x 8 alpha and base maps over a 32 x 32 terrain. A test
// typically makes source textures, hands them over as layers, writes weights and reads pixels
// back. After SetLayers the maps can be read straight away, whereas SetWeights leaves them dirty
// until RegenerateIfDirty runs. In the byte path a full weight gives 255 * 255 >> 8 = 254, so a
// single opaque layer reads back as 254, not 255.
class TerrainSplatDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Whatever an earlier test in the same process left in the object system goes first, so
        // that the asset and textures of this test start from an empty one.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        // The terrain classes are registered only if the type lookup does not find them yet. This
        // has to come before BuildIdTables, which works on the registered types.
        if (!FindTypeById(kTerrainAssetClassId))
            RegisterModule_Terrain();
        GetTypeRegistry()->BuildIdTables();
        // The null device's defaults are filled in first, because the two limits set next would
        // otherwise be overwritten. The size limit of 16384 matters to the test that asks for a
        // base map of side 20000.
        FillNullDeviceCaps(GetGraphicsCaps());
        GetGraphicsCaps().nonPowerOfTwoTextures = 2;
        GetGraphicsCaps().maxTextureSize = 16384;
        device = NewTagged<NullGraphicsDevice>(kGraphicsDeviceCategory);
        SetMainGraphicsDevice(device);
        // The manager table gets a pointer to a fixture member, so a test can switch the project's
        // colour space by writing settings.colorSpace. TearDown has to clear the slot before the
        // fixture dies.
        SetManager(kApplicationSettingsSlot, &settings);
        settings.colorSpace = 0;
        asset = static_cast<TerrainAsset*>(
            CreateObjectOfType(TerrainAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        // 33 samples a side make 32 intervals over 32 units. With an 8 x 8 base map, one base map
        // pixel then covers 4 world units.
        asset->GetHeightmap().SetResolution(33);
        asset->GetHeightmap().SetSize(Vector3(32, 8, 32));
        // The resolutions are written as plain fields while there are no layers yet. Later changes
        // go through the setters when the textures have to follow, or through the fields when a
        // test wants the two to disagree.
        splat().alphaMapResolution = 8;
        splat().baseMapResolution = 8;
    }
    void TearDown() override
    {
        // Order matters: the asset and then all remaining objects go while the device is still the
        // main one, and the device is freed last, under the same memory category it was allocated
        // with.
        DestroySceneObject(asset);
        ShutdownObjectSystem();
        SetManager(kApplicationSettingsSlot, nullptr);
        SetMainGraphicsDevice(nullptr);
        DeleteTagged(device, kGraphicsDeviceCategory);
    }
    TerrainSplatData& splat() { return asset->GetSplatData(); }

    // A registered texture of one colour (bytes r, g, b, a) at level 0.
    Texture2D* SolidTexture(int32_t side, PackedColor colour, TextureFormat format = kTexFormatR8G8B8A8,
                            uint32_t flags = 0)
    {
        auto* texture = static_cast<Texture2D*>(
            CreateObjectOfType(Texture2D::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        // Only level 0 is filled by this helper. A caller that passes kTexture2DMipMaps has to
        // write the smaller levels itself if a test can read them.
        EXPECT_TRUE(texture->Reinitialize(side, side, format, flags, 1, -1, nullptr));
        std::vector<PackedColor> colours(size_t(side) * side, colour);
        texture->SetPixels32(0, colours.data(), int32_t(colours.size()));
        return texture;
    }
    // The default tile of 32 x 32 equals the terrain's size, so the texture is laid exactly once
    // over the whole base map. A null texture becomes id 0, a layer without texture.
    SplatLayer Layer(Texture2D* texture, Vector2 tile = Vector2(32, 32))
    {
        SplatLayer layer;
        layer.texture = texture ? texture->GetInstanceId() : 0;
        layer.tileSize = tile;
        return layer;
    }
    void SetLayers(std::vector<SplatLayer> list)
    {
        DynamicArray<SplatLayer> layers(MemoryCategory::Default);
        for (const SplatLayer& layer : list)
            layers.PushBack(layer);
        splat().SetSplatLayers(layers);
    }
    // Writes the weights of every alpha texel: weights[layer] everywhere.
    void SetWeights(const std::vector<float>& weights)
    {
        // The vector needs one weight per layer currently set. A shorter one would make the buffer
        // smaller than r * r * layers, and SetAlphaMaps would read past its end.
        const int32_t r = splat().alphaMapResolution;
        std::vector<float> all;
        for (int32_t t = 0; t < r * r; ++t)
            all.insert(all.end(), weights.begin(), weights.end());
        // A failed ASSERT leaves this helper but not the test that called it, so the test goes on
        // with the old weights.
        ASSERT_TRUE(splat().SetAlphaMaps(0, 0, r, r, all.data()));
    }
    static std::vector<int> Pixel(Texture2D* texture, int32_t x, int32_t y)
    {
        // Returns the four bytes in the order the texture stores them: A, R, G, B for the alpha
        // textures, R, G, B, A for the base maps. The step of x * 4 makes it fit for four-byte
        // formats only. Bytes are widened to int so that a failed comparison prints numbers.
        ImageRef image;
        EXPECT_TRUE(texture->WritePixels(image));
        const uint8_t* p = image.GetRowPtr(y) + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    static int Count(const char* part)
    {
        // Counts log records, not occurrences: a message that holds the text twice still adds one.
        int count = 0;
        for (const LogCapture::Record& r : LogCapture::Records())
            count += r.message.find(part) != std::string::npos;
        return count;
    }

    NullGraphicsDevice* device = nullptr;
    ApplicationSettings settings{MemoryCategory::Default, 0};
    TerrainAsset* asset = nullptr;
};

// One alpha texture holds the weights of four layers, so the list has to grow and shrink with
// ceil(layers / 4) without replacing textures that are still needed.
TEST_F(TerrainSplatDataTest, AlphaTexturesFollowTheLayerCount)
{
    Texture2D* white = SolidTexture(4, PackedColor(255, 255, 255, 255));
    SetLayers(std::vector<SplatLayer>(5, Layer(white)));
    // Five layers need (5 + 3) / 4 = 2 textures; the second carries just layer 4.
    ASSERT_EQ(splat().alphaTextures.size(), 2u);
    for (int32_t j = 0; j < 2; ++j)
    {
        Texture2D* texture = splat().GetAlphaTexture(j);
        ASSERT_NE(texture, nullptr);
        EXPECT_NE(texture->GetInstanceId(), 0);
        EXPECT_EQ(texture->GetMemoryCategory(), MemoryCategory(50));
        EXPECT_EQ(texture->GetWidth(), 8);
        EXPECT_EQ(texture->GetHeight(), 8);
        EXPECT_EQ(texture->GetTextureFormat(), kTexFormatA8R8G8B8);
        EXPECT_GT(texture->GetMipLevelCount(), 1);
        EXPECT_EQ(texture->GetSamplerSettings().wrapMode, 1);
        ImageRef image;
        ASSERT_TRUE(texture->WritePixels(image));
        // Bytes A, R, G, B: the first holds red 255, the second nothing.
        EXPECT_EQ(image.GetRowPtr(3)[1], j == 0 ? 255 : 0);
        EXPECT_EQ(image.GetRowPtr(3)[0] + image.GetRowPtr(3)[2] + image.GetRowPtr(3)[3], 0);
    }
    EXPECT_EQ(splat().GetAlphaTexture(2), nullptr) << "an index past the list answers none";

    // ceil(layers / 4) textures: eight keep two, four destroy the second.
    const InstanceId second = splat().alphaTextures[1];
    // Going from five to eight layers stays at two textures, so the second must keep its instance
    // id. Four layers then fit in one texture, and the second must be destroyed rather than merely
    // dropped from the list.
    SetLayers(std::vector<SplatLayer>(8, Layer(white)));
    EXPECT_EQ(splat().alphaTextures.size(), 2u);
    EXPECT_EQ(splat().alphaTextures[1], second);
    SetLayers(std::vector<SplatLayer>(4, Layer(white)));
    EXPECT_EQ(splat().alphaTextures.size(), 1u);
    EXPECT_EQ(FindLiveObject(second), nullptr);
    SetLayers(std::vector<SplatLayer>(3, Layer(white)));

    // Re-initialised at the new resolution and filled again; then regenerated.
    SetWeights({0.0f, 1.0f, 0.0f});
    // All weight was on layer 1 before this call. Afterwards layer 0 has weight 1 and layer 1 has
    // 0, so a change of resolution discards the painted weights instead of resampling them. The
    // maps are already regenerated, hence dirty is 0.
    splat().SetAlphaMapResolution(16);
    EXPECT_EQ(splat().GetAlphaTexture(0)->GetWidth(), 16);
    std::vector<float> weights(16 * 16 * 3);
    ASSERT_TRUE(splat().GetAlphaMaps(0, 0, 16, 16, weights.data()));
    EXPECT_EQ(weights[0], 1.0f);
    EXPECT_EQ(weights[1], 0.0f);
    EXPECT_EQ(splat().dirty, 0);
}

TEST_F(TerrainSplatDataTest, EnsureAlphaTexturesExtendsShortListsAndCreatesOnlyMissingOnes)
{
    Texture2D* white = SolidTexture(4, PackedColor(255, 255, 255, 255));
    SetLayers({Layer(white)});
    const InstanceId first = splat().alphaTextures[0];
    // Layers are pushed straight into the array because SetSplatLayers would bring the alpha
    // textures into line itself. Six layers with one texture is the short list that
    // EnsureAlphaTextures has to extend to two.
    for (int32_t i = 0; i < 5; ++i)
        splat().layers.PushBack(Layer(white));
    splat().dirty = 0;
    splat().EnsureAlphaTextures();
    ASSERT_EQ(splat().alphaTextures.size(), 2u) << "loaded data with too few entries are extended";
    EXPECT_EQ(splat().alphaTextures[0], first);
    EXPECT_NE(splat().GetAlphaTexture(1), nullptr);
    EXPECT_EQ(splat().dirty, 1);
    // The flag is cleared by hand so that the second call shows whether it sets it again; with
    // both textures present it must not.
    splat().dirty = 0;
    splat().EnsureAlphaTextures();
    EXPECT_EQ(splat().dirty, 0) << "nothing created, nothing dirty";
}

TEST_F(TerrainSplatDataTest, AlphaMapRectanglesReadAndWriteTheWeights)
{
    Texture2D* white = SolidTexture(4, PackedColor(255, 255, 255, 255));
    SetLayers({Layer(white)});
    // Filled with -1, which is no valid weight, so an entry that GetAlphaMaps failed to write
    // would show.
    std::vector<float> one(64, -1.0f);
    ASSERT_TRUE(splat().GetAlphaMaps(0, 0, 8, 8, one.data()));
    EXPECT_EQ(one, std::vector<float>(64, 1.0f)) << "a new one-layer terrain is all layer 0";

    SetLayers(std::vector<SplatLayer>(3, Layer(white)));
    splat().dirty = 0;
    // A 2 x 1 rectangle at (2, 5): the index is ((row x w) + column) x L + layer.
    const float in[6] = {0.0f, 1.0f, 0.0f, 0.2f, 0.4f, 0.4f};
    // The second column's first weight is at ((0 * 2) + 1) * 3 + 0 = 3, which is 0.2. It lands in
    // texel (3, 5) as 0.2 * 255 = 51 in byte 1, the red channel that holds layer 0.
    ASSERT_TRUE(splat().SetAlphaMaps(2, 5, 2, 1, in));
    EXPECT_EQ(splat().dirty, 1);
    float back[6];
    ASSERT_TRUE(splat().GetAlphaMaps(2, 5, 2, 1, back));
    // Weights are stored as bytes, so a value may come back off by up to one step of 1/255.
    for (int32_t k = 0; k < 6; ++k)
        EXPECT_NEAR(back[k], in[k], 1.0f / 255.0f) << k;
    EXPECT_EQ(Pixel(splat().GetAlphaTexture(0), 3, 5)[0], 0) << "the fourth channel (byte A) is written as 0";
    EXPECT_EQ(Pixel(splat().GetAlphaTexture(0), 3, 5)[1], 51);
    EXPECT_EQ(Pixel(splat().GetAlphaTexture(0), 0, 0)[0], 0);

    // Rectangles outside the map are refused, nothing read or written.
    for (const std::vector<int32_t>& rect : std::vector<std::vector<int32_t>>{
             {-1, 0, 2, 2}, {7, 0, 2, 1}, {0, 7, 1, 2}, {0, 0, -1, 1}, {0, 0, 9, 1}})
    {
        // A fresh capture for each rectangle. The reading and the writing call must each log once,
        // which makes two records. The value 5 in the buffer shows that the refused read left it
        // alone.
        LogCapture log;
        std::vector<float> buffer(64 * 3, 5.0f);
        EXPECT_FALSE(splat().GetAlphaMaps(rect[0], rect[1], rect[2], rect[3], buffer.data()));
        EXPECT_FALSE(splat().SetAlphaMaps(rect[0], rect[1], rect[2], rect[3], buffer.data()));
        EXPECT_EQ(buffer[0], 5.0f);
        EXPECT_EQ(log.Records().size(), 2u);
    }

    // A texture that does not resolve: one error naming it, zeros, skipped on write.
    DestroySceneObject(splat().GetAlphaTexture(0));
    LogCapture log;
    // An unresolved texture is not a failure of the call: it still answers true. back[1] held 1.0
    // from the earlier read, so the 0 proves that the entry was overwritten.
    ASSERT_TRUE(splat().GetAlphaMaps(2, 5, 2, 1, back));
    EXPECT_EQ(back[1], 0.0f);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_NE(log.Records()[0].message.find("0"), std::string::npos);
    EXPECT_EQ(log.Records()[0].context, asset);
    EXPECT_TRUE(splat().SetAlphaMaps(2, 5, 2, 1, in));
    EXPECT_EQ(log.Records().size(), 2u);
}

TEST_F(TerrainSplatDataTest, BuildAlphaBytesAdoptsTheFirstWidthAndDropsMismatchedOthers)
{
    Texture2D* white = SolidTexture(4, PackedColor(255, 255, 255, 255));
    SetLayers(std::vector<SplatLayer>(5, Layer(white)));
    SetWeights({0.0f, 1.0f, 0.0f, 0.0f, 1.0f});
    // The field is changed behind the textures' back: they stay 8 wide while the resolution says
    // 4. BuildAlphaBytes has to settle the disagreement in favour of the first texture.
    splat().alphaMapResolution = 4;
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    {
        LogCapture log;
        splat().BuildAlphaBytes(bytes, false);
        EXPECT_EQ(splat().alphaMapResolution, 8) << "the first texture's width is adopted";
        ASSERT_EQ(log.Records().size(), 1u);
        EXPECT_EQ(log.Records()[0].mode, 0x200u);
    }
    // One byte per texel and layer, at texel * 5 + layer. Index 1 is layer 1 of texel 0, and index
    // 10 * 5 + 4 = 54 is layer 4 of texel 10, which comes from the second alpha texture.
    ASSERT_EQ(bytes.size(), 64u * 5u);
    EXPECT_EQ(bytes[0 * 5 + 1], 255);
    EXPECT_EQ(bytes[10 * 5 + 4], 255);

    // Only the second texture shrinks. Layer 4 lives there and drops to 0, while layer 1 comes
    // from the first texture and keeps its 255.
    ASSERT_TRUE(splat().GetAlphaTexture(1)->Reinitialize(4, 4, kTexFormatA8R8G8B8, 0, 1, -1, nullptr));
    {
        LogCapture log;
        splat().BuildAlphaBytes(bytes, false);
        EXPECT_EQ(Count("alpha texture 1"), 1) << "a later one of another size is named";
        EXPECT_EQ(bytes[10 * 5 + 4], 0) << "and weighs nothing";
        EXPECT_EQ(bytes[10 * 5 + 1], 255);
    }
    splat().alphaTextures[1] = 0;
    LogCapture log;
    splat().BuildAlphaBytes(bytes, false);
    EXPECT_EQ(Count("alpha texture 1"), 1) << "a missing one is named";
}

TEST_F(TerrainSplatDataTest, BaseMapsBlendTheLayersByTheirWeights)
{
    Texture2D* red = SolidTexture(4, PackedColor(255, 0, 0, 255));
    Texture2D* grey = SolidTexture(4, PackedColor(100, 100, 100, 100));
    SetLayers({Layer(red), Layer(grey)});
    // These weights are exact bytes, 128 and 127, so storing them loses nothing and the expected
    // sums can be computed with integers.
    SetWeights({128.0f / 255.0f, 127.0f / 255.0f});
    splat().RegenerateIfDirty();
    Texture2D* base = splat().GetBaseMap();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->GetWidth(), 8);
    EXPECT_EQ(base->GetTextureFormat(), kTexFormatR8G8B8A8);
    EXPECT_GT(base->GetMipLevelCount(), 1);
    // (texel x weight) >> 8 per layer, summed per channel.
    const int r = (255 * 128 >> 8) + (100 * 127 >> 8);
    // Each product is shifted before the sum: red is 127 + 49 = 176, green and blue are 49. Adding
    // first and shifting once would give 177 for red. Alpha equals red here because the first
    // texture's alpha is also 255.
    const int g = 100 * 127 >> 8;
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            EXPECT_EQ(Pixel(base, x, y), (std::vector<int>{r, g, g, r}));
    EXPECT_EQ(base->GetColorSpace(), 0);

    // Weights above 255 in sum clamp each channel instead of carrying into the next.
    SetWeights({1.0f, 1.0f});
    splat().RegenerateIfDirty();
    EXPECT_EQ(Pixel(base, 0, 0), (std::vector<int>{255, 99, 99, 255}));

    // Specular colours: metallic (m, m, m, 1), else the four components; alpha forced to 255.
    SplatLayer metal = Layer(red);
    metal.specular = Vector4(0.5f, 0.2f, 0.1f, 0.25f);
    SetLayers({metal});
    SetWeights({1.0f});
    splat().SetUsesMetallic(true);
    splat().RegenerateIfDirty();
    // The metallic value is the fourth component: 0.25 * 255 rounds to 64, and 64 * 255 >> 8 = 63
    // fills all three colour channels.
    EXPECT_EQ(Pixel(splat().GetBaseSpecularMap(), 0, 0), (std::vector<int>{64 * 255 >> 8, 64 * 255 >> 8,
                                                                            64 * 255 >> 8, 254}));
    EXPECT_EQ(splat().dirty, 0);
    splat().SetUsesMetallic(false);
    EXPECT_EQ(splat().dirty, 1) << "a change marks the maps";
    splat().RegenerateIfDirty();
    // Now the first three components count: 0.5, 0.2 and 0.1 round to 128, 51 and 26 and blend to
    // 127, 50 and 25. The fourth component, 0.25, does not show; alpha is 254 as for the metallic
    // map.
    EXPECT_EQ(Pixel(splat().GetBaseSpecularMap(), 1, 1),
              (std::vector<int>{128 * 255 >> 8, 51 * 255 >> 8, 26 * 255 >> 8, 254}));
    splat().SetUsesMetallic(false);
    EXPECT_EQ(splat().dirty, 0) << "the same value changes nothing";
}

TEST_F(TerrainSplatDataTest, TheSpecularMapSizeAndAMissingLayerTexture)
{
    // An empty layer list still has to yield usable maps, a white base map and an all-zero
    // specular map of side 2.
    SetLayers({});
    Texture2D* base = splat().GetBaseMap();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(Pixel(base, 3, 3), (std::vector<int>{255, 255, 255, 255})) << "no layers: white";
    EXPECT_EQ(splat().GetBaseSpecularMap()->GetWidth(), 2);
    EXPECT_EQ(Pixel(splat().GetBaseSpecularMap(), 1, 1), (std::vector<int>{0, 0, 0, 0}));

    splat().SetBaseMapResolution(1000);
    EXPECT_EQ(splat().GetBaseSpecularMap()->GetWidth(), 8) << "min(alpha resolution, 250)";
    // Without layers there is no alpha texture whose width could replace this value, so 512 holds
    // and the limit of 250 becomes the smaller of the two.
    splat().alphaMapResolution = 512;
    splat().SetBaseMapResolution(1000);
    EXPECT_EQ(splat().GetBaseSpecularMap()->GetWidth(), 250);
    // Both resolutions go back to 8 so that the layer added next is blended at the usual size.
    splat().alphaMapResolution = 8;
    splat().SetBaseMapResolution(8);

    // A layer without texture is blended as white and logs one error.
    LogCapture log;
    SetLayers({Layer(nullptr)});
    EXPECT_EQ(Count("layer 0"), 1);
    EXPECT_EQ(Pixel(splat().GetBaseMap(), 2, 2), (std::vector<int>{254, 254, 254, 254}));

    // A base map that cannot be made stops the generation and keeps the maps dirty.
    splat().dirty = 1;
    // Written straight to the field, so that RegenerateIfDirty is the call that meets the
    // impossible size: 20000 is above the 16384 that SetUp allows. Because dirty stays set, a
    // later call can try again.
    splat().baseMapResolution = 20000;
    splat().RegenerateIfDirty();
    EXPECT_EQ(splat().dirty, 1);
    EXPECT_EQ(Count("base map"), 1);
}

TEST_F(TerrainSplatDataTest, LayersAreReadAtTheMipOfTheBaseMapsDensityWithOffsets)
{
    // Level 0 red, level 1 green, level 2 blue: the chosen level shows.
    auto levels = [&](int32_t side)
    {
        // Every level gets its own colour, so a single pixel of the base map tells which level was
        // read.
        Texture2D* texture = SolidTexture(side, PackedColor(255, 0, 0, 255), kTexFormatR8G8B8A8, kTexture2DMipMaps);
        for (int32_t level = 1; level <= 2; ++level)
        {
            const int32_t s = side >> level;
            std::vector<PackedColor> c(size_t(s) * s, level == 1 ? PackedColor(0, 255, 0, 255)
                                                                 : PackedColor(0, 0, 255, 255));
            texture->SetPixels32(level, c.data(), int32_t(c.size()));
        }
        return texture;
    };
    SetLayers({Layer(levels(8))});
    EXPECT_EQ(Pixel(splat().GetBaseMap(), 0, 0), (std::vector<int>{254, 0, 0, 254})) << "B x B at mip 0";
    // One repeat spans the 8 pixels of the base map, so a texture of side 32 has four texels per
    // pixel; level 2, of side 32 >> 2 = 8, matches one to one.
    SetLayers({Layer(levels(32))});
    EXPECT_EQ(Pixel(splat().GetBaseMap(), 0, 0), (std::vector<int>{0, 0, 254, 254})) << "4B x 4B at mip 2";

    // Columns of distinct colours: 16.16 steps reach texel px at column px; the
    // x offset moves forward, the z offset back.
    Texture2D* columns = SolidTexture(8, PackedColor(0, 0, 0, 255));
    std::vector<PackedColor> c(64);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            c[size_t(y * 8 + x)] = PackedColor(uint8_t(x * 20), uint8_t(y * 20), 0, 255);
    columns->SetPixels32(0, c.data(), 64);
    SplatLayer shifted = Layer(columns);
    // An offset of 8 on a tile of 32 is a quarter of the texture, 2 texels forward in x; 4 in z is
    // 1 texel back. Pixel (0, 0) thus reads column 2 and row -1, which wraps to 7.
    shifted.tileOffset = Vector2(8, 4);
    SetLayers({shifted});
    Texture2D* base = splat().GetBaseMap();
    const int step = 255;
    auto expect = [&](int tx, int ty) { return std::vector<int>{tx * 20 * step >> 8, ty * 20 * step >> 8, 0, 254}; };
    EXPECT_EQ(Pixel(base, 0, 0), expect(2, 7));
    EXPECT_EQ(Pixel(base, 6, 0), expect(0, 7)) << "x wraps by the mask";
    EXPECT_EQ(Pixel(base, 3, 5), expect(5, 4));

    // Two repeats step two texels a pixel (the texture has no smaller level).
    SetLayers({Layer(columns, Vector2(16, 16))});
    // Texel (3, 1) rather than (2, 0) shows that sampling happens at pixel centres: (1 + 0.5) * 2
    // = 3 and (0 + 0.5) * 2 = 1.
    EXPECT_EQ(Pixel(splat().GetBaseMap(), 1, 0), expect(3, 1));

    // A tile of size 0 is drawn once, without offset, with one warning.
    LogCapture log;
    // One zero component is enough to reset both axes. With its own tile of 16, row 5 would read
    // texel (5 + 0.5) * 2 = 11, wrapped to 3; the expected row 5 shows a single repeat in z as
    // well.
    SplatLayer broken = Layer(columns, Vector2(0, 16));
    broken.tileOffset = Vector2(8, 4);
    SetLayers({broken});
    EXPECT_EQ(Count("layer 0"), 1);
    EXPECT_EQ(log.Records()[0].mode, 0x200u);
    EXPECT_EQ(Pixel(splat().GetBaseMap(), 3, 5), expect(3, 5));
    EXPECT_EQ(splat().layers[0].tileSize.x, 0.0f) << "the stored values are kept";
}

TEST_F(TerrainSplatDataTest, SmoothnessSRGBLayersAndTheFloatPath)
{
    // A format without alpha carries the layer's smoothness in the alpha bytes.
    Texture2D* rgb = SolidTexture(4, PackedColor(200, 100, 0, 255), kTexFormatR8G8B8);
    SplatLayer smooth = Layer(rgb);
    smooth.smoothness = 0.5f;
    SetLayers({smooth});
    // Smoothness 0.5 is cut to 127, not rounded to 128 as the specular components are, and 127 *
    // 255 >> 8 = 126.
    EXPECT_EQ(Pixel(splat().GetBaseMap(), 0, 0)[3], 127 * 255 >> 8);

    // An sRGB layer in a linear project: trunc(255 x sqrt(sum of weight x texel^2)).
    Texture2D* a = SolidTexture(4, PackedColor(255, 0, 0, 255));
    Texture2D* b = SolidTexture(4, PackedColor(0, 0, 255, 255));
    // Only the first layer is marked sRGB, yet the blue of the second is expected to follow the
    // same root formula: one such layer moves the whole blend to the float path.
    a->SetColorSpace(1);
    settings.colorSpace = 1;
    SetLayers({Layer(a), Layer(b)});
    SetWeights({0.5f, 0.5f});
    splat().RegenerateIfDirty();
    Texture2D* base = splat().GetBaseMap();
    // The weight 0.5 is stored as byte 128, so w is about 0.502. One layer gives 255 *
    // sqrt(0.502), cut to 180. For alpha both layers add up to slightly more than 1, and the
    // result is held at 255.
    const float w = 128.0f / 255.0f;
    const int half = int(255.0f * std::sqrt(w));
    const int full = int(255.0f * std::sqrt(2.0f * w));
    EXPECT_EQ(Pixel(base, 4, 4), (std::vector<int>{half, 0, half, std::min(full, 255)}));
    EXPECT_EQ(base->GetColorSpace(), 1);
    EXPECT_EQ(splat().baseMapColorSpace, 1);

    // A gamma project keeps the byte path, the colour space still marks sRGB;
    // GetBaseMap regenerates on its own when the project's space changed.
    settings.colorSpace = 0;
    base = splat().GetBaseMap();
    EXPECT_EQ(splat().baseMapColorSpace, 0);
    // The same weights in the byte path give 127 instead of 180 for red and blue, and alpha is 127
    // + 127 = 254. No RegenerateIfDirty is needed in between.
    EXPECT_EQ(Pixel(base, 4, 4), (std::vector<int>{255 * 128 >> 8, 0, 255 * 128 >> 8, 254}));
    EXPECT_EQ(base->GetColorSpace(), 1);
}

TEST_F(TerrainSplatDataTest, RegistrationWaitsInTheLoadedModeUntilWake)
{
    // A non-zero instance id marks a registered map. The usual path registers the maps at once;
    // the loaded mode may build them first and leaves registration to Wake.
    Texture2D* red = SolidTexture(4, PackedColor(255, 0, 0, 255));
    SetLayers({Layer(red)});
    Texture2D* base = splat().GetBaseMap();
    ASSERT_NE(base, nullptr);
    EXPECT_NE(base->GetInstanceId(), 0);
    EXPECT_EQ(base->GetVisibilityFlags(), 61u);
    EXPECT_EQ(base->GetSamplerSettings().wrapMode, 1);
    EXPECT_EQ(splat().GetBaseSpecularMap()->GetVisibilityFlags(), 61u);

    // A layer whose texture is not loaded prevents any generation in that mode.
    splat().DestroyGeneratedTextures();
    // PeekBaseMap looks without generating anything, so it can show that no map exists.
    EXPECT_EQ(splat().PeekBaseMap(), nullptr);
    // The id belongs to no object, so the layer counts as not loaded. A missing texture is blended
    // as white on the usual path, but here it must hold back the generation altogether.
    splat().layers[0].texture = 12345;
    splat().RegenerateWhenLoaded();
    EXPECT_EQ(splat().PeekBaseMap(), nullptr);

    splat().layers[0].texture = red->GetInstanceId();
    splat().RegenerateWhenLoaded();
    ASSERT_NE(splat().PeekBaseMap(), nullptr);
    // The map exists but has no id yet. GetBaseMap hides it in this state, which is why both
    // accessors are checked before and after Wake.
    EXPECT_EQ(splat().PeekBaseMap()->GetInstanceId(), 0);
    EXPECT_EQ(splat().GetBaseMap(), nullptr) << "none until registered";
    splat().Wake();
    ASSERT_NE(splat().GetBaseMap(), nullptr);
    EXPECT_NE(splat().GetBaseMap()->GetInstanceId(), 0);
    EXPECT_NE(splat().GetBaseSpecularMap()->GetInstanceId(), 0);
}

TEST_F(TerrainSplatDataTest, ScriptFormCopiesTheWordsAndMissingTexturesBecomeNone)
{
    SplatLayer layer;
    // No object has this id, so ToScript has to answer a null pointer instead of failing.
    layer.texture = 999;
    layer.normalMap = 0;
    layer.tileSize = Vector2(3, 4);
    layer.tileOffset = Vector2(5, 6);
    layer.specular = Vector4(0.1f, 0.2f, 0.3f, 0.4f);
    layer.smoothness = 0.7f;
    ScriptSplatLayer script;
    SplatLayer::ToScript(layer, script);
    EXPECT_EQ(script.texture, nullptr);
    EXPECT_EQ(script.normalMap, nullptr);
    EXPECT_EQ(script.tileOffset.y, 6.0f);
    EXPECT_EQ(script.specular.w, 0.4f);
    SplatLayer back;
    // Set to a non-zero value beforehand, so that the 0 read later proves FromScript overwrites
    // the id when the script holds no texture.
    back.texture = 7;
    SplatLayer::FromScript(script, back);
    EXPECT_EQ(back.texture, 0);
    EXPECT_EQ(back.tileSize.x, 3.0f);
    EXPECT_EQ(back.smoothness, 0.7f);
}

} // namespace
