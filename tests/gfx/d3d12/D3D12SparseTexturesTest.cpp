/*
 * Drives sparse textures through the device's create, update and delete calls on a scripted tiled
 * adapter. An update with data gives the tile a heap slot if it has none and uploads the pixels;
 * one with null data unmaps the tile and returns its slot. The tests watch three places: the
 * mappings and heaps the adapter recorded, the manager's own bookkeeping, and the texels read back
 * from the resource.
 */
#include "gfx/d3d12/D3D12SparseTextures.h"

#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d12/D3D12Textures.h"
#include "gfx/device/GraphicsCaps.h"
#include "images/TextureFormat.h"

#include "D3D12TiledTestSupport.h"

#include <vector>

namespace
{

// 128 x 128 texels of 4 bytes are 65536 bytes, the size of one D3D12 tile.
constexpr int32_t kTileBytes = 128 * 128 * 4;

// Two seeds give data that differs in every byte, so an upload that did not happen cannot pass for
// one that did: seed 1 starts 1, 8, 15 and seed 50 starts 50, 57, 64.
std::vector<uint8_t> Pattern(size_t bytes, uint8_t seed)
{
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i)
        data[i] = uint8_t(seed + i * 7);
    return data;
}

// Sparse textures on the scripted tiled adapter: the stand-in resource is a
// real texture, so uploaded tiles read back.
class D3D12SparseTexturesTest : public D3D12TiledDeviceTest
{
protected:
    SparseTextureManager& Sparse() { return Textures().GetSparseTextures(); }
    // The assertions return from this helper alone; the calling test goes on after a failure.
    void Create(int32_t id, int32_t format, int32_t side = 256)
    {
        // Starts at 0 so that 128 proves the device wrote both sizes.
        int32_t width = 0, height = 0;
        device->CreateSparseTexture(id, side, side, format, 1, 0, &width, &height);
        ASSERT_EQ(width, 128);
        ASSERT_EQ(height, 128);
        ASSERT_NE(Textures().Find(id), nullptr);
        ASSERT_EQ(Textures().Find(id)->allocationKind, kD3D12AllocationSparse);
    }
    // Tile (1, 0) of mip 0 read back from the texture.
    std::vector<uint8_t> ReadTile(int32_t id)
    {
        size_t row = 0;
        const std::vector<uint8_t> all = ReadD3D12Subresource(*device, Textures().Find(id)->resource, 0, row);
        std::vector<uint8_t> tile;
        // Takes bytes 512 to 1023 of the first 128 rows. The second condition stops at the end of
        // a short read-back, which then yields a smaller tile and a failed comparison instead of a
        // read past the data.
        for (size_t y = 0; y < 128 && (y + 1) * row <= all.size(); ++y)
            tile.insert(tile.end(), all.begin() + ptrdiff_t(y * row + 128 * 4),
                        all.begin() + ptrdiff_t(y * row + 256 * 4));
        return tile;
    }
    // Counts the mappings of this texture that carry exactly one range flag, equal to the given
    // one. The id must be known, since the lookup result is dereferenced.
    size_t Mappings(int32_t id, D3D12_TILE_RANGE_FLAGS flag)
    {
        size_t n = 0;
        for (const TiledScript::Mapping& m : Tiled().mappings)
            n += m.resource == Textures().Find(id)->resource && m.flags.size() == 1 && m.flags[0] == flag;
        return n;
    }
};

TEST_F(D3D12SparseTexturesTest, ATileUpdatedTwiceIsMappedOnceAndUploadedTwice)
{
    Create(1, kTexFormatR8G8B8A8);
    const std::vector<uint8_t> first = Pattern(kTileBytes, 1), second = Pattern(kTileBytes, 50);
    // The arguments after the id are tile x, tile y and mip, then the data, its size and a row
    // pitch of 128 * 4 = 512 bytes.
    device->UpdateSparseTile(1, 1, 0, 0, first.data(), kTileBytes, 512);
    EXPECT_EQ(ReadTile(1), first);
    // Read back, the texture left COPY_DEST: the device's list moves it back.
    device->UpdateSparseTile(1, 1, 0, 0, second.data(), kTileBytes, 512);
    // Looked up before ReadTile, whose copy out of the texture changes the state again.
    const ResourceStateEntry* state = device->Core().GetContext().FindResourceState(Textures().Find(1)->resource);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->currentState, uint32_t(D3D12_RESOURCE_STATE_COPY_DEST));
    EXPECT_EQ(ReadTile(1), second);

    // The second update finds the tile mapped and goes straight to the upload.
    ASSERT_EQ(Tiled().mappings.size(), 1u);
    const TiledScript::Mapping& map = Tiled().mappings[0];
    ASSERT_EQ(map.starts.size(), 1u);
    EXPECT_EQ(map.starts[0].X, 1u);
    EXPECT_EQ(map.starts[0].Y, 0u);
    EXPECT_EQ(map.starts[0].Subresource, 0u);
    EXPECT_TRUE(map.sizes[0].UseBox && map.sizes[0].NumTiles == 1 && map.sizes[0].Width == 1);
    EXPECT_EQ(map.offsets, std::vector<UINT>{0});
    EXPECT_EQ(map.counts, std::vector<UINT>{1});
    // The tile heaps: 2 MiB of 32 tiles.
    ASSERT_EQ(Tiled().heaps.size(), 1u);
    // 0x200000 bytes divided by 65536 per tile gives the 32 slots.
    EXPECT_EQ(Tiled().heaps[0].SizeInBytes, 0x200000u);
}

TEST_F(D3D12SparseTexturesTest, UnloadingUnmapsALoadedTileOnlyAndItsSlotIsTakenNext)
{
    Create(1, kTexFormatR8G8B8A8);
    device->UpdateSparseTile(1, 0, 1, 0, nullptr, 0, 0);
    EXPECT_TRUE(Tiled().mappings.empty()) << "never loaded";

    const std::vector<uint8_t> pixels = Pattern(kTileBytes, 3);
    // Tile 0,0 takes slot 0 and tile 1,1 the next one, so the unload below frees slot 0 while the
    // heap stays in use.
    device->UpdateSparseTile(1, 0, 0, 0, pixels.data(), kTileBytes, 512);
    device->UpdateSparseTile(1, 1, 1, 0, pixels.data(), kTileBytes, 512);
    device->UpdateSparseTile(1, 0, 0, 0, nullptr, 0, 0);
    EXPECT_EQ(Mappings(1, D3D12_TILE_RANGE_FLAG_NULL), 1u);
    EXPECT_EQ(Tiled().mappings.back().starts[0].X, 0u);
    device->UpdateSparseTile(1, 0, 0, 0, nullptr, 0, 0);
    EXPECT_EQ(Mappings(1, D3D12_TILE_RANGE_FLAG_NULL), 1u) << "unloaded once";

    device->UpdateSparseTile(1, 1, 0, 0, pixels.data(), kTileBytes, 512);
    EXPECT_EQ(Tiled().mappings.back().offsets, std::vector<UINT>{0}) << "the slot given back";
    device->UpdateSparseTile(99, 0, 0, 0, pixels.data(), kTileBytes, 512);
    // Three loads of texture 1 were mapped: tiles 0,0 and 1,1, then 1,0. The update for id 99 adds
    // none.
    EXPECT_EQ(Mappings(1, D3D12_TILE_RANGE_FLAG_NONE), 3u) << "an unknown id does nothing";
}

TEST_F(D3D12SparseTexturesTest, DestroyingTheOnlySparseTextureLetsItsTileHeapsGoAfterTheFrame)
{
    Create(1, kTexFormatR8G8B8A8);
    const std::vector<uint8_t> pixels = Pattern(kTileBytes, 4);
    device->UpdateSparseTile(1, 0, 0, 0, pixels.data(), kTileBytes, 512);
    // Finishes the upload first, so that the frame slot inspected below belongs to the deletion.
    device->FinishAndWait();
    TextureHeapPool& tiles = Sparse().GetTileHeaps();
    ASSERT_EQ(tiles.GetHeapCount(), 1u);
    // Fetched while the pool still lists the heap; later it serves as an address to compare,
    // nothing more.
    ID3D12Heap* heap = tiles.GetHeap(0);
    device->DeleteTexture(1);
    EXPECT_EQ(tiles.GetHeapCount(), 0u);
    EXPECT_EQ(Sparse().Find(1), nullptr);
    // Leaving the pool is not enough: the heap must also be queued for deferred release, because
    // the GPU may still use it in the current frame.
    bool deferred = false;
    for (const DeferredReleaseRequest& request : device->Core().PeekFrameSlot().releases)
        deferred |= request.object == static_cast<IUnknown*>(heap);
    EXPECT_TRUE(deferred) << "released once the GPU is past the frame";

    // A second texture keeps the heap its tiles use.
    Create(2, kTexFormatR8G8B8A8);
    Create(3, kTexFormatR8G8B8A8);
    device->UpdateSparseTile(2, 0, 0, 0, pixels.data(), kTileBytes, 512);
    device->UpdateSparseTile(3, 0, 0, 0, pixels.data(), kTileBytes, 512);
    // Both textures drew their tiles from one heap, so deleting one of them must leave it in
    // place.
    device->DeleteTexture(2);
    EXPECT_EQ(tiles.GetHeapCount(), 1u);
}

TEST_F(D3D12SparseTexturesTest, RGBA8DataIsCopiedAsItIsAndOtherEngineFormatsAreConverted)
{
    Create(1, kTexFormatR8G8B8A8);
    const std::vector<uint8_t> rgba = Pattern(kTileBytes, 9);
    device->UpdateSparseTile(1, 1, 0, 0, rgba.data(), kTileBytes, 512);
    EXPECT_EQ(ReadTile(1), rgba);

    // Three-byte pixels of a texture viewed as R8G8B8A8 go up with alpha 255.
    Create(2, kTexFormatR8G8B8);
    ASSERT_EQ(Textures().Find(2)->dxgiFormat, uint32_t(DXGI_FORMAT_R8G8B8A8_UNORM));
    const std::vector<uint8_t> rgb = Pattern(128 * 128 * 3, 20);
    // The source has 128 * 3 = 384 bytes per row, while the uploaded texels take 512.
    device->UpdateSparseTile(2, 1, 0, 0, rgb.data(), int32_t(rgb.size()), 128 * 3);
    const std::vector<uint8_t> back = ReadTile(2);
    ASSERT_EQ(back.size(), size_t(kTileBytes));
    // Pixel 129 is x 1 of row 1, so it is right only if the conversion steps by the source pitch;
    // the other two are the first and last of the tile.
    for (size_t pixel : {size_t(0), size_t(129), size_t(128 * 128 - 1)})
    {
        EXPECT_EQ(back[pixel * 4 + 0], rgb[pixel * 3 + 0]) << pixel;
        EXPECT_EQ(back[pixel * 4 + 2], rgb[pixel * 3 + 2]) << pixel;
        EXPECT_EQ(back[pixel * 4 + 3], 255) << pixel;
    }
}

TEST_F(D3D12SparseTexturesTest, WithoutATileSlotTheUpdateIsSkippedAndTheTileStaysUnmapped)
{
    Create(1, kTexFormatR8G8B8A8);
    // Makes heap creation fail from the first heap on; 0 further down turns the failure off.
    Tiled().failHeapFrom = 1;
    const std::vector<uint8_t> pixels = Pattern(kTileBytes, 5);
    PrintCapture print;
    device->UpdateSparseTile(1, 1, 0, 0, pixels.data(), kTileBytes, 512);
    EXPECT_TRUE(Tiled().mappings.empty()) << "never mapped onto slot -1";
    size_t lines = 0;
    for (const std::string& line : PrintCapture::Lines())
        lines +=
            line.find("no tile heap has room for tile 1,0 of mip 0 of sparse texture 1") != std::string::npos;
    EXPECT_EQ(lines, 1u);
    // The failed tile is not recorded as loaded, which lets the later update map it as if for the
    // first time.
    EXPECT_TRUE(Sparse().Find(1)->tiles.empty());
    EXPECT_NE(ReadTile(1), pixels) << "nothing uploaded";

    Tiled().failHeapFrom = 0;
    device->UpdateSparseTile(1, 1, 0, 0, pixels.data(), kTileBytes, 512);
    EXPECT_EQ(Tiled().mappings.size(), 1u);
    EXPECT_EQ(ReadTile(1), pixels);
}

TEST_F(D3D12SparseTexturesTest, FormatsThatCannotBeTiledAreNotSparse)
{
    Tiled().tiledFormats = false;
    int32_t width = 0, height = 0;
    // A size of 1 x 1 tells the caller that the texture is not sparse, and neither a table entry
    // nor a reserved resource is left behind.
    device->CreateSparseTexture(1, 256, 256, kTexFormatR8G8B8A8, 1, 0, &width, &height);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 1);
    EXPECT_EQ(Textures().Find(1), nullptr);
    EXPECT_EQ(Tiled().Count("Reserved"), 0u);
}

} // namespace
