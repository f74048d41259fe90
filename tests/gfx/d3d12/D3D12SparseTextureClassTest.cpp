/*
 * Runs the engine's SparseTexture object against the D3D12 device, once with sparse support
 * reported as tier 0 and once as tier 2. The fixture brings up the device, then the object system,
 * then the texture, and takes them down in reverse. Calls on the texture travel through the main
 * graphics device, and the results are checked in the device's texture table, the recorded tile
 * mappings and the texels read back.
 */
#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d12/D3D12Textures.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/textures/SparseTexture.h"
#include "math/Color.h"

#include "../textures/TextureClassesFixture.h"
#include "D3D12TiledTestSupport.h"

#include <vector>

namespace
{

// The engine's sparse texture on the Direct3D 12 device: on lavapipe's tier
// 0 and on the scripted tiled adapter.
template <int Tier> class SparseTextureOnD3D12 : public D3D12TiledDeviceTest
{
protected:
    void SetUpScript(TiledScript& script) override { script.tier = Tier; }
    void SetUp() override
    {
        D3D12TiledDeviceTest::SetUp();
        // An early return leaves the texture null and the object system down; TearDown checks for
        // both.
        if (IsSkipped() || HasFatalFailure())
            return;
        SetUpTextureClasses(&RegisterSparseTextureClass);
        SetMainGraphicsDevice(device);
        texture = static_cast<SparseTexture*>(
            CreateObjectOfType(SparseTexture::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    void TearDown() override
    {
        // The texture goes first, while the object system and the main device it relies on are
        // still there.
        if (texture)
            DestroySceneObject(texture);
        texture = nullptr;
        if (GetTypeRegistry())
        {
            GetTypeRegistry()->CallCleanupHooks();
            ShutdownObjectSystem();
        }
        SetMainGraphicsDevice(nullptr);
        D3D12TiledDeviceTest::TearDown();
    }
    SparseTexture* texture = nullptr;
};

using SparseTextureOnLavapipe = SparseTextureOnD3D12<0>;
using SparseTextureOnTiledAdapter = SparseTextureOnD3D12<2>;

TEST_F(SparseTextureOnLavapipe, TheTextureIsNotSparse)
{
    EXPECT_EQ(GetGraphicsCaps().sparseTextureTier, 0);
    EXPECT_FALSE(texture->Create(512, 512, kTexFormatR8G8B8A8, 1, true));
    EXPECT_FALSE(texture->IsCreated());
    // A tile size of 1 is what a texture without sparse support reports.
    EXPECT_EQ(texture->GetTileWidth(), 1);
    const std::vector<PackedColor> pixels(128 * 128);
    // Updating a texture that was never created must reach neither the mappings nor the texture
    // table.
    texture->UpdateTile(0, 0, 0, pixels.data(), int32_t(pixels.size()));
    EXPECT_EQ(Textures().Find(texture->GetTextureId()), nullptr);
    EXPECT_TRUE(Tiled().mappings.empty());
    EXPECT_EQ(Tiled().Count("Reserved"), 0u);
}

TEST_F(SparseTextureOnTiledAdapter, TilesLoadReadBackUnloadAndGoWithTheTexture)
{
    ASSERT_TRUE(texture->Create(256, 256, kTexFormatR8G8B8A8, 1, true));
    EXPECT_EQ(texture->GetTileWidth(), 128);
    EXPECT_EQ(texture->GetTileHeight(), 128);
    const int32_t id = texture->GetTextureId();
    ASSERT_NE(Textures().Find(id), nullptr);

    std::vector<PackedColor> pixels(128 * 128);
    // Red's low seven bits hold x and green holds the row, so every texel of the tile is distinct:
    // index 130 is x 2 of row 1 and gets red 130, green 1.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = PackedColor(uint8_t(i), uint8_t(i >> 7), 200, 255);
    texture->UpdateTile(1, 1, 0, pixels.data(), int32_t(pixels.size()));
    ASSERT_EQ(Tiled().mappings.size(), 1u);
    // Mapping coordinates count tiles, not texels.
    EXPECT_EQ(Tiled().mappings[0].starts[0].X, 1u);
    EXPECT_EQ(Tiled().mappings[0].starts[0].Y, 1u);
    size_t row = 0;
    const std::vector<uint8_t> back = ReadD3D12Subresource(*device, Textures().Find(id)->resource, 0, row);
    // 256 texels of 4 bytes make 1024, already a multiple of D3D12's 256-byte pitch alignment, so
    // rows carry no padding.
    ASSERT_EQ(row, 256u * 4);
    for (size_t y : {size_t(0), size_t(77), size_t(127)})
        EXPECT_EQ(std::memcmp(back.data() + (128 + y) * row + 128 * 4, pixels.data() + y * 128, 128 * 4), 0)
            << y;

    // Null pixels unload the tile, which shows up as a second mapping with the null range flag.
    texture->UpdateTile(1, 1, 0, nullptr, 0);
    ASSERT_EQ(Tiled().mappings.size(), 2u);
    EXPECT_EQ(Tiled().mappings[1].flags, std::vector<D3D12_TILE_RANGE_FLAGS>{D3D12_TILE_RANGE_FLAG_NULL});

    // Loads a tile again so that a tile heap is in use when the texture is destroyed.
    texture->UpdateTile(0, 0, 0, pixels.data(), int32_t(pixels.size()));
    EXPECT_EQ(Textures().GetSparseTextures().GetTileHeaps().GetHeapCount(), 1u);
    DestroySceneObject(texture);
    // Keeps TearDown from destroying the object a second time.
    texture = nullptr;
    EXPECT_EQ(Textures().Find(id), nullptr);
    EXPECT_EQ(Textures().GetSparseTextures().GetTileHeaps().GetHeapCount(), 0u);
}

} // namespace
