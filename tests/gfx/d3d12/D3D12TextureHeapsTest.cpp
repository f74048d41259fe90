#include "gfx/d3d12/D3D12TextureHeaps.h"

#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d12/D3D12Textures.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsCaps.h"
#include "images/TextureFormat.h"

#include "D3D12TiledTestSupport.h"

#include <vector>

namespace
{

// Small textures placed in real heaps on vkd3d; the tiled adapter's script
// only records the heaps and fails them on demand (tier 0, as lavapipe).
class D3D12TextureHeapsTest : public D3D12TiledDeviceTest
{
protected:
    void SetUpScript(TiledScript& script) override { script.tier = 0; }

    void Upload(int32_t id, int32_t side, uint8_t seed)
    {
        std::vector<uint8_t> pixels(size_t(side) * side * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(seed + i * 13);
        TextureUploadParameters p = {};
        p.format = kTexFormatR8G8B8A8;
        p.width = side;
        p.height = side;
        p.depth = 1;
        p.mipCount = 1;
        device->UploadTexture2D(id, p, pixels.data());
        uploaded[id] = pixels;
    }
    int32_t HandleOf(int32_t id)
    {
        return Textures().GetHeapPool().FindPlaced(Textures().Find(id)->resource);
    }

    std::map<int32_t, std::vector<uint8_t>> uploaded;
};

TEST_F(D3D12TextureHeapsTest, SlotsGoOutInOrderTheSeventeenthOpensAHeapAndAFreedSlotIsTheNextUsed)
{
    for (int32_t id = 1; id <= 17; ++id)
        Upload(id, 64, uint8_t(id));
    TextureHeapPool& pool = Textures().GetHeapPool();
    for (int32_t id = 1; id <= 16; ++id)
    {
        ASSERT_EQ(Textures().Find(id)->allocationKind, kD3D12AllocationPlaced) << id;
        EXPECT_EQ(HandleOf(id), (id - 1) << 16) << "slot " << id - 1 << " of heap 0";
    }
    EXPECT_EQ(HandleOf(17), 1) << "slot 0 of heap 1";
    EXPECT_EQ(pool.GetHeapCount(), 2u);

    // The heaps: 1 MiB of custom memory the CPU never maps, 64 KiB aligned,
    // non-target textures only, in the device's own memory pool.
    ASSERT_EQ(Tiled().heaps.size(), 2u);
    for (const D3D12_HEAP_DESC& heap : Tiled().heaps)
    {
        EXPECT_EQ(heap.SizeInBytes, 0x100000u);
        EXPECT_EQ(heap.Properties.Type, D3D12_HEAP_TYPE_CUSTOM);
        EXPECT_EQ(heap.Properties.CPUPageProperty, D3D12_CPU_PAGE_PROPERTY_NOT_AVAILABLE);
        EXPECT_EQ(heap.Properties.MemoryPoolPreference, D3D12_MEMORY_POOL_L1) << "a discrete adapter";
        EXPECT_EQ(heap.Alignment, 0x10000u);
        EXPECT_EQ(heap.Flags, D3D12_HEAP_FLAG_ALLOW_ONLY_NON_RT_DS_TEXTURES);
    }

    // Neighbouring slots hold their own pixels.
    for (int32_t id : {1, 2, 16, 17})
    {
        size_t row = 0;
        EXPECT_EQ(ReadD3D12Subresource(*device, Textures().Find(id)->resource, 0, row), uploaded[id]) << id;
    }

    // A deleted texture's slot waits for the GPU to pass the frame that may
    // still read it; then it is the next one handed out.
    device->DeleteTexture(4);
    Upload(18, 32, 90);
    EXPECT_EQ(HandleOf(18), (1 << 16) | 1) << "slot 3 of heap 0 is still read by the frame in flight";
    device->FinishAndWait();
    Upload(19, 32, 91);
    EXPECT_EQ(HandleOf(19), 3 << 16) << "the freed slot 3 of heap 0";
    Upload(20, 32, 92);
    EXPECT_EQ(HandleOf(20), (2 << 16) | 1) << "then heap 1 again";
    EXPECT_EQ(pool.GetHeapCount(), 2u);
    size_t row = 0;
    EXPECT_EQ(ReadD3D12Subresource(*device, Textures().Find(19)->resource, 0, row), uploaded[19]);
}

TEST_F(D3D12TextureHeapsTest, AFailedHeapCreationAnswersEFailAndTheTextureIsCommitted)
{
    Tiled().failHeapFrom = 1;
    const D3D12_RESOURCE_DESC desc = TestTexture2DDesc(16, 16, 1);
    ID3D12Resource* resource = reinterpret_cast<ID3D12Resource*>(1);
    EXPECT_EQ(Textures().GetHeapPool().CreatePlacedTexture(desc, &resource), kD3D12Fail);
    EXPECT_EQ(resource, nullptr);

    Upload(1, 16, 5);
    ASSERT_NE(Textures().Find(1), nullptr);
    EXPECT_EQ(Textures().Find(1)->allocationKind, kD3D12AllocationCommitted);
    EXPECT_EQ(Textures().GetHeapPool().GetHeapCount(), 0u);
    size_t row = 0;
    EXPECT_EQ(ReadD3D12Subresource(*device, Textures().Find(1)->resource, 0, row), uploaded[1]);
}

// Lavapipe has no tiled resources: vkd3d answers tier 0, nothing is
// residency-managed and large mipmapped textures are committed.
class D3D12LavapipeTilingTest : public D3D12GraphicsDeviceTestBase
{
};

TEST_F(D3D12LavapipeTilingTest, NothingIsTiledOnLavapipe)
{
    CreateTextureIdMap();
    EXPECT_EQ(GetGraphicsCaps().sparseTextureTier, 0);
    const D3D12_RESOURCE_DESC desc = TestTexture2DDesc(512, 512, 4);
    EXPECT_FALSE(device->GetTextures().GetResidency().Accepts(desc));
    ID3D12Resource* resource = nullptr;
    ASSERT_EQ(device->GetTextures().CreateTextureResource(&resource, 1, desc, kD3D12View2D), kD3D12Ok);
    EXPECT_EQ(device->GetTextures().Find(1)->allocationKind, kD3D12AllocationCommitted);

    // A sparse texture is not sparse here: {1, 1} tiles and no record, which
    // the engine's sparse texture reads as no support.
    int32_t tileWidth = 0, tileHeight = 0;
    device->CreateSparseTexture(2, 1024, 1024, kTexFormatR8G8B8A8, 1, 0, &tileWidth, &tileHeight);
    EXPECT_EQ(tileWidth, 1);
    EXPECT_EQ(tileHeight, 1);
    EXPECT_EQ(device->GetTextures().Find(2), nullptr);
    device->UpdateSparseTile(2, 0, 0, 0, std::vector<uint8_t>(0x10000).data(), 0x10000, 512);
    EXPECT_EQ(device->GetTextures().GetSparseTextures().GetTileHeaps().GetHeapCount(), 0u);
    device->DeleteTexture(1);
    DeleteTagged(device, kGraphicsDeviceCategory);
    device = nullptr;
    DestroyTextureIdMap();
}

} // namespace
