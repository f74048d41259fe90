/*
 * Checks sparse textures through the graphics device: page uploads take 64 KB tiles from one pool
 * buffer, pages without contents share tile 0, and the pool grows when its tiles run out. A test
 * starts the device with a chosen tier, makes one texture, sends pages, and then compares the
 * recorded calls, the tile mappings and the tile bytes kept by the fake runtime. Reading the
 * recorded calls also consumes them, so the order of those reads is part of each test.
 */
#include "D3D11FakeRuntimeFixture.h"

#include "core/memory/NewTagged.h"
#include "gfx/d3d11/D3D11GraphicsDevice.h"
#include "gfx/d3d11/D3D11SparseTextures.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

constexpr int32_t kId = 40;

// Sparse textures on a fake runtime that offers tiled resources (tier 1),
// keeps the tile mappings and writes tiles into the pool's bytes.
class D3D11SparseTexturesTest : public D3D11FakeRuntimeTest
{
protected:
    void SetUp() override
    {
        D3D11FakeRuntimeTest::SetUp();
        // TearDown leaves the property names in place, so they are made only when no earlier test
        // has done so.
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        CreateTextureIdMap();
    }
    void TearDown() override
    {
        // The device goes first, while the fake runtime and the texture id map still exist. It is
        // null if a test stopped before Start made one.
        if (device)
            DeleteTagged(device, kGraphicsDeviceCategory);
        device = nullptr;
        D3D11FakeRuntimeTest::TearDown();
        DestroyTextureIdMap();
    }
    // Must run before the other helpers, which use device. The tier is scripted before the device
    // is created because the caps follow from it at creation, and the mark is set last so that the
    // creation calls are not reported by Sent.
    void Start(uint32_t tier)
    {
        FakeD3D11GetScript().tiledResourcesTier = tier;
        device = static_cast<D3D11GraphicsDevice*>(CreateD3D11GraphicsDevice());
        ASSERT_NE(device, nullptr);
        m_Mark = FakeD3D11Calls().size();
    }
    // Returns the calls since the last mark that begin with the prefix, leaving out releases. The
    // mark then moves past everything, including calls the prefix did not match, so two questions
    // about one step need a single Sent() whose list is searched twice.
    std::vector<std::string> Sent(const std::string& prefix = "context.")
    {
        std::vector<std::string> sent;
        const auto& calls = FakeD3D11Calls();
        for (size_t i = m_Mark; i < calls.size(); ++i)
            if (calls[i].rfind(prefix, 0) == 0 && calls[i].find(".Release") == std::string::npos)
                sent.push_back(calls[i]);
        m_Mark = calls.size();
        return sent;
    }
    // A 512 x 512 RGBA texture of 128 x 128 tiles: 4 x 4 pages at mip 0, mip 3 (64 x 64) packed.
    ID3D11Resource* MakeTexture(int32_t format = kTexFormatR8G8B8A8)
    {
        int32_t tileWidth = 0, tileHeight = 0;
        device->CreateSparseTexture(kId, 512, 512, format, 10, 0, &tileWidth, &tileHeight);
        // A D3D11 tile holds 65536 bytes, which at four bytes a texel is 128 x 128. The RGB format
        // gives the same size because its texels are stored widened to four bytes.
        EXPECT_EQ(tileWidth, 128);
        EXPECT_EQ(tileHeight, 128);
        const D3D11TextureRecord* record = FindD3D11Texture(kId);
        return record ? record->resource : nullptr;
    }
    // Looks the texture up anew on each call and gives null when the id has no sparse texture, so
    // tests check it before following the pointer.
    const D3D11SparseTexture* Sparse() const { return device->GetTextureStore().FindSparseTexture(kId); }
    std::string Name(const void* object) const { return FakeD3D11ObjectName(object); }
    // Builds the expected text for mapping one page to one pool tile. Tile 0 means the page goes
    // back to the shared tile, which is sent with copy0; a page that gets a tile of its own is
    // sent with copy1.
    std::string MapCall(ID3D11Resource* texture, int x, int y, int mip, int tile) const
    {
        return "context.UpdateTileMappings(" + Name(texture) + "," + std::to_string(x) + " " + std::to_string(y) + " " +
               std::to_string(mip) + "/1;," + Name(Sparse()->tilePool) + ",flags4 offset" + std::to_string(tile) +
               " count1;,copy" + (tile ? "1" : "0") + ")";
    }

    D3D11GraphicsDevice* device = nullptr;
    // Exactly one tile of four-byte texels: 128 * 128 * 4 = 65536 bytes, in rows of 512.
    std::vector<uint8_t> page = std::vector<uint8_t>(128 * 128 * 4, 0x5a);

private:
    // Index of the first recorded call that Sent has not yet looked at.
    size_t m_Mark = 0;
};

TEST_F(D3D11SparseTexturesTest, CreationMapsEveryTileOntoTheSharedTile)
{
    Start(1);
    EXPECT_EQ(GetGraphicsCaps().sparseTextureTier, 1);
    ID3D11Resource* texture = MakeTexture();
    ASSERT_NE(texture, nullptr);
    const D3D11SparseTexture* sparse = Sparse();
    ASSERT_NE(sparse, nullptr);
    ASSERT_NE(sparse->tilePool, nullptr);
    D3D11_BUFFER_DESC pool = {};
    ASSERT_TRUE(FakeD3D11GetBufferDesc(sparse->tilePool, pool));
    // 0x100000 bytes are sixteen tiles of 65536. Tile 0 is set aside for sharing, which leaves
    // fifteen for pages.
    EXPECT_EQ(pool.byteWidth, 0x100000u);
    EXPECT_EQ(pool.miscFlags, D3D11_RESOURCE_MISC_TILE_POOL);
    EXPECT_EQ(sparse->poolCapacity, 16);
    // The reserved tile is not counted as used; it shows only as the entry with mip -1 in
    // mappedPages.
    EXPECT_EQ(sparse->tilesUsed, 0);
    EXPECT_EQ(sparse->packedMipStart, 3);
    ASSERT_EQ(sparse->mappedPages.size(), 1u);
    EXPECT_EQ(sparse->mappedPages[0].mip, -1);
    // One call without a region list covers the whole texture, packed mips included, so no page is
    // left without a mapping. Unlike a single page going back to tile 0, it carries copy1.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"context.UpdateTileMappings(" + Name(texture) + ",whole;," +
                                                Name(sparse->tilePool) + ",flags4 offset0;,copy1)"}));
    for (UINT mip : {0u, 2u, 3u})
        EXPECT_EQ(FakeD3D11TileMapping(texture, mip, 0, 0), 0) << mip;
    EXPECT_EQ(FakeD3D11TileMapping(texture, 0, 3, 3), 0);
}

TEST_F(D3D11SparseTexturesTest, PagesTakePoolTilesAndTheSixteenthGrowsThePool)
{
    Start(1);
    ID3D11Resource* texture = MakeTexture();
    ASSERT_NE(Sparse(), nullptr);
    // Drops the creation calls, so that the next comparison sees the first page alone.
    Sent();
    device->UpdateSparseTile(kId, 0, 0, 0, page.data(), int32_t(page.size()), 512);
    EXPECT_EQ(Sent("context.UpdateTileMappings"), std::vector<std::string>{MapCall(texture, 0, 0, 0, 1)});
    // Fifteen pages fit the first pool of sixteen tiles beside tile 0.
    for (int32_t i = 1; i < 15; ++i)
        device->UpdateSparseTile(kId, i % 4, i / 4, 0, page.data(), int32_t(page.size()), 512);
    EXPECT_EQ(Sparse()->tilesUsed, 15);
    EXPECT_TRUE(Sent("context.ResizeTilePool").empty());
    device->UpdateSparseTile(kId, 3, 3, 0, page.data(), int32_t(page.size()), 512);
    const std::vector<std::string> sent = Sent();
    // Page (3, 3) needs tile 16, but the pool ends at tile 15. It doubles to 32 tiles, 32 * 65536
    // = 2097152 bytes, and must do so before the mapping, which would otherwise point past its
    // end.
    const auto resize = std::find(sent.begin(), sent.end(),
                                  "context.ResizeTilePool(" + Name(Sparse()->tilePool) + ",2097152)");
    const auto map = std::find(sent.begin(), sent.end(), MapCall(texture, 3, 3, 0, 16));
    ASSERT_NE(resize, sent.end());
    ASSERT_NE(map, sent.end());
    EXPECT_LT(resize, map) << "the pool grows before the tile is mapped";
    EXPECT_EQ(Sparse()->poolCapacity, 32);
    EXPECT_EQ(FakeD3D11TileMapping(texture, 0, 3, 3), 16);

    // Unmapping returns the page to the shared tile and its tile to the free
    // list; the next new page takes it again.
    device->UpdateSparseTile(kId, 1, 0, 0, nullptr, 0, 0);
    EXPECT_EQ(Sent("context.UpdateTileMappings"), std::vector<std::string>{MapCall(texture, 1, 0, 0, 0)});
    EXPECT_EQ(FakeD3D11TileMapping(texture, 0, 1, 0), 0);
    device->UpdateSparseTile(kId, 0, 0, 1, page.data(), int32_t(page.size()), 512);
    // Page (1, 0) had tile 2, so the new page in mip 1 gets tile 2 and not 17.
    EXPECT_EQ(Sent("context.UpdateTileMappings"), std::vector<std::string>{MapCall(texture, 0, 0, 1, 2)});
    // Unmapping a page that is not mapped does nothing.
    device->UpdateSparseTile(kId, 1, 0, 0, nullptr, 0, 0);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(FakeD3D11InvalidCalls().empty());

    // Less than a tile of data, and pages that do not exist (mip -1 would be
    // the entry reserving tile 0), are refused with a line each.
    LogCapture log;
    device->UpdateSparseTile(kId, 2, 2, 1, page.data(), 1000, 512);
    device->UpdateSparseTile(kId, 0, 0, -1, nullptr, 0, 0);
    device->UpdateSparseTile(kId, -1, 0, 0, page.data(), int32_t(page.size()), 512);
    EXPECT_EQ(LogCapture::Records().size(), 3u);
    EXPECT_TRUE(Sent("context.UpdateTiles").empty());
    // The reserving entry is still in place after the request for mip -1. If it had been freed, a
    // later page could take tile 0 and its contents would show in every page that shares it.
    EXPECT_EQ(Sparse()->mappedPages[0].mip, -1);
}

TEST_F(D3D11SparseTexturesTest, PageContentsReachTheirTileAndPackedMipsTheirSubresource)
{
    Start(1);
    ID3D11Resource* texture = MakeTexture(kTexFormatR8G8B8);
    ASSERT_NE(Sparse(), nullptr);
    // RGB rows are widened to RGBA before they are written.
    std::vector<uint8_t> rgb(128 * 128 * 3);
    // The bytes repeat 1, 2, 3, so each texel is the same colour and the widened tile must read 1,
    // 2, 3, 255 throughout.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i % 3 + 1);
    Sent();
    // The data is 128 * 128 * 3 = 49152 bytes, less than a tile, and is still accepted: the size
    // needed is that of the source format, not of the stored one.
    device->UpdateSparseTile(kId, 2, 1, 0, rgb.data(), int32_t(rgb.size()), 128 * 3);
    EXPECT_EQ(Sent("context.UpdateTiles"), std::vector<std::string>{"context.UpdateTiles(" + Name(texture) + ",2 1 0,1,0)"});
    const std::vector<uint8_t> tile = FakeD3D11ReadTile(texture, 0, 2, 1);
    ASSERT_EQ(tile.size(), 65536u);
    EXPECT_EQ((std::vector<uint8_t>(tile.begin(), tile.begin() + 8)),
              (std::vector<uint8_t>{1, 2, 3, 255, 1, 2, 3, 255}));
    // A page never mapped reads the shared tile 0, which holds nothing.
    const std::vector<uint8_t> shared = FakeD3D11ReadTile(texture, 0, 0, 0);
    ASSERT_EQ(shared.size(), 65536u);
    EXPECT_TRUE(std::all_of(shared.begin(), shared.end(), [](uint8_t b) { return b == 0; }));

    // Mip 3 lies in the packed tail: written as a whole subresource.
    std::vector<uint8_t> small(64 * 64 * 3, 7);
    device->UpdateSparseTile(kId, 0, 0, 3, small.data(), int32_t(small.size()), 64 * 3);
    const std::vector<std::string> sent = Sent();
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& c) { return c.rfind("context.UpdateTiles", 0) == 0; }), 0);
    // Subresource 3 is written with a row pitch of 64 * 4 = 256, although the source rows are 64 *
    // 3 = 192 bytes, so packed mips are widened too.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "context.UpdateSubresource(" + Name(texture) + ",3,all,256,0)"),
              sent.end());
}

TEST_F(D3D11SparseTexturesTest, DeletingUnmapsEveryTileAndReleasesThePool)
{
    Start(1);
    ID3D11Resource* texture = MakeTexture();
    ASSERT_NE(Sparse(), nullptr);
    // Kept aside because the sparse record is gone after the deletion, while the reference count
    // still has to be asked for.
    ID3D11Buffer* pool = Sparse()->tilePool;
    device->UpdateSparseTile(kId, 0, 0, 0, page.data(), int32_t(page.size()), 512);
    Sent();
    device->DeleteTexture(kId);
    const std::vector<std::string> unmaps = Sent("context.UpdateTileMappings");
    // A single call with no pool and no offset unmaps the whole texture, whichever pages had tiles
    // of their own.
    EXPECT_EQ(unmaps, std::vector<std::string>{"context.UpdateTileMappings(" + Name(texture) +
                                               ",whole;,null,flags1 offsetnone;,copy0)"});
    EXPECT_EQ(FakeD3D11RefCount(pool), 0);
    EXPECT_EQ(Sparse(), nullptr);
    EXPECT_EQ(FakeD3D11OverReleases(), 0);
}

TEST_F(D3D11SparseTexturesTest, WithoutTiledResourcesNothingIsSparse)
{
    Start(0);
    EXPECT_EQ(GetGraphicsCaps().sparseTextureTier, 0);
    int32_t tileWidth = 0, tileHeight = 0;
    device->CreateSparseTexture(kId, 512, 512, kTexFormatR8G8B8A8, 10, 0, &tileWidth, &tileHeight);
    // Without tiled resources the size comes back as 1 x 1 and not as the 0 passed in, and no
    // texture is created.
    EXPECT_EQ(tileWidth, 1);
    EXPECT_EQ(tileHeight, 1);
    EXPECT_TRUE(Sent("device.CreateTexture2D").empty());
    EXPECT_EQ(Sparse(), nullptr);
    LogCapture log;
    device->UpdateSparseTile(kId, 0, 0, 0, page.data(), int32_t(page.size()), 512);
    EXPECT_EQ(LogCapture::Records().size(), 1u) << "a page of a texture that is not sparse is refused";
    EXPECT_TRUE(Sent().empty());
    device->DeleteTexture(kId);
}

TEST_F(D3D11SparseTexturesTest, FailedPoolsLeaveEveryPageUnmapped)
{
    Start(1);
    // The script fails calls by name until it is cleared. Only the pool's buffer is hit, so the
    // sparse texture exists afterwards with a null pool.
    FakeD3D11GetScript().failingCalls.insert("CreateBuffer");
    ID3D11Resource* texture = MakeTexture();
    FakeD3D11GetScript().failingCalls.clear();
    ASSERT_NE(Sparse(), nullptr);
    EXPECT_EQ(Sparse()->tilePool, nullptr);
    {
        LogCapture log;
        device->UpdateSparseTile(kId, 0, 0, 0, page.data(), int32_t(page.size()), 512);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
        // Without a pool the page is refused before anything is sent, so there is neither a
        // mapping nor an upload.
        EXPECT_TRUE(Sent().empty());
    }
    // Frees the id, so that the second half can make a texture with a working pool under it.
    device->DeleteTexture(kId);

    // A pool that cannot grow leaves the sixteenth page unmapped.
    texture = MakeTexture();
    for (int32_t i = 0; i < 15; ++i)
        device->UpdateSparseTile(kId, i % 4, i / 4, 0, page.data(), int32_t(page.size()), 512);
    FakeD3D11GetScript().failingCalls.insert("ResizeTilePool");
    Sent();
    LogCapture log;
    device->UpdateSparseTile(kId, 3, 3, 0, page.data(), int32_t(page.size()), 512);
    EXPECT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_TRUE(Sent("context.UpdateTileMappings").empty());
    EXPECT_TRUE(Sent("context.UpdateTiles").empty());
    // The refused page still points at the shared tile, and the capacity keeps its old value
    // because the pool did not grow.
    EXPECT_EQ(FakeD3D11TileMapping(texture, 0, 3, 3), 0);
    EXPECT_EQ(Sparse()->poolCapacity, 16);
}

} // namespace
