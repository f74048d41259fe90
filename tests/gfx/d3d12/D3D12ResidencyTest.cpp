/*
 * Checks how tiled textures give up their most detailed mip when video memory is over budget and
 * get it back when there is room. A scripted device records heaps, tile mappings, shader views and
 * residency calls, and SetMemory sets the budget and the usage in MiB. Each AdvanceFrame runs one
 * residency pass, so a test makes textures, sets the memory, advances and compares the records.
 * Marks taken from the size of a record list separate what a pass did from what creation did. The
 * last fixture repeats the mapping checks with the worker on its own thread.
 */
#include "gfx/d3d12/D3D12Residency.h"

#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d12/D3D12Textures.h"
#include "gfx/device/GraphicsCaps.h"

#include "D3D12TiledTestSupport.h"

#include <vector>

namespace
{

// 2,048 x 1,024 texels of 4 bytes, which is also 128 tiles of 64 KiB.
constexpr uint32_t kTopMipBytes = 8u << 20;

// Residency on the scripted discrete adapter with tiled resources.
class D3D12ResidencyTest : public D3D12TiledDeviceTest
{
protected:
    ResidencyMap& Residency() { return Textures().GetResidency(); }

    // Textures ids first .. first + count - 1 with top mips of 8 MiB
    // (2,048 x 1,024 RGBA in 128 x 128 tiles) and one more mip.
    void MakeTextures(int32_t first, int32_t count)
    {
        for (int32_t id = first; id < first + count; ++id)
        {
            ID3D12Resource* resource = nullptr;
            ASSERT_EQ(Textures().CreateTextureResource(&resource, id, TestTexture2DDesc(2048, 1024, 2),
                                                       kD3D12View2D),
                      kD3D12Ok);
            // Checked here because a texture that fell back to a committed resource would never
            // take part in a pass.
            ASSERT_EQ(Textures().Find(id)->allocationKind, kD3D12AllocationResidency) << id;
        }
    }
    ID3D12Resource* ResourceOf(int32_t id) { return Textures().Find(id)->resource; }
    // Looks at ids 1 to 20 only, in rising order, so a test that uses higher ids has to widen the
    // range. The largest id used with it is 14.
    std::vector<int32_t> Evicted()
    {
        std::vector<int32_t> ids;
        for (int32_t id = 1; id <= 20; ++id)
            if (const ResidentTexture* entry = Residency().Find(id); entry && entry->evicted)
                ids.push_back(id);
        return ids;
    }
    // The mappings made since mark that unmap or map the top mip of id.
    size_t TopMipMappings(size_t mark, int32_t id, bool unmap)
    {
        size_t n = 0;
        for (size_t i = mark; i < Tiled().mappings.size(); ++i)
        {
            const TiledScript::Mapping& m = Tiled().mappings[i];
            // Drops mappings of other resources and those of the lower mips, which either have
            // several regions or start at a subresource other than 0.
            if (m.resource != ResourceOf(id) || m.starts.size() != 1 || m.starts[0].Subresource != 0 ||
                m.sizes.size() != 1 || m.flags.size() != 1)
                continue;
            const D3D12_TILE_REGION_SIZE& size = m.sizes[0];
            // 2,048 / 128 = 16 tiles across and 1,024 / 128 = 8 down, 128 in all.
            const bool whole = size.NumTiles == 128 && size.UseBox && size.Width == 16 && size.Height == 8;
            const bool isUnmap = m.flags[0] == D3D12_TILE_RANGE_FLAG_NULL;
            // A mapping must also start at tile 0 of its heap and take all 128 tiles. An unmapping
            // refers to no heap memory, so its offsets and counts are not looked at.
            if (whole && isUnmap == unmap &&
                (unmap || (m.offsets == std::vector<UINT>{0} && m.counts == std::vector<UINT>{128})))
                ++n;
        }
        return n;
    }
    // Checks the view last recorded for the texture. An evicted texture is expected with 1 and
    // 1.0, which keeps sampling off the unmapped mip; a resident one with 0 and 0.0.
    void ExpectView(int32_t id, UINT mostDetailed, float clamp)
    {
        const D3D12_SHADER_RESOURCE_VIEW_DESC& view = Tiled().views[ResourceOf(id)];
        EXPECT_EQ(view.ViewDimension, D3D12_SRV_DIMENSION_TEXTURE2D) << id;
        EXPECT_EQ(view.Format, DXGI_FORMAT_R8G8B8A8_UNORM) << id;
        // The default component mapping of D3D12: red, green, blue and alpha in their own places.
        EXPECT_EQ(view.Shader4ComponentMapping, 0x1688u) << id;
        EXPECT_EQ(view.Texture2D.MostDetailedMip, mostDetailed) << id;
        // -1 means all mips from the most detailed one down.
        EXPECT_EQ(view.Texture2D.MipLevels, UINT(-1)) << id;
        EXPECT_EQ(view.Texture2D.ResourceMinLODClamp, clamp) << id;
    }
};

TEST_F(D3D12ResidencyTest, AcceptsOnlyMipmappedSingleSlice2DTexturesOfTiledFormatsOnADiscreteTiledAdapter)
{
    EXPECT_EQ(GetGraphicsCaps().sparseTextureTier, 2);
    const struct
    {
        D3D12_RESOURCE_DESC desc;
        bool accepted;
    } cases[] = {
        {TestTexture2DDesc(1024, 1024, 2), true},
        {TestTexture2DDesc(1024, 1024, 1), false},
        {TestTexture2DDesc(1024, 1024, 11, 2), false},
        {[]
         {
             D3D12_RESOURCE_DESC volume = TestTexture2DDesc(256, 256, 4);
             volume.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE3D;
             return volume;
         }(),
         false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Residency().Accepts(cases[i].desc), cases[i].accepted) << i;

    // Each condition is broken alone and restored before the next, so every refusal has a single
    // cause.
    Tiled().tiledFormats = false;
    EXPECT_FALSE(Residency().Accepts(TestTexture2DDesc(1024, 1024, 2))) << "a format that cannot be tiled";
    Tiled().tiledFormats = true;
    GetGraphicsCaps().direct3D12.flags[0] = true;
    EXPECT_FALSE(Residency().Accepts(TestTexture2DDesc(1024, 1024, 2))) << "unified memory";
    GetGraphicsCaps().direct3D12.flags[0] = false;
    GetGraphicsCaps().sparseTextureTier = 0;
    EXPECT_FALSE(Residency().Accepts(TestTexture2DDesc(1024, 1024, 2))) << "no tiled resources";
    GetGraphicsCaps().sparseTextureTier = 2;

    // A one-mip texture of more than 64 KiB is committed.
    ID3D12Resource* resource = nullptr;
    ASSERT_EQ(Textures().CreateTextureResource(&resource, 1, TestTexture2DDesc(1024, 1024, 1), kD3D12View2D),
              kD3D12Ok);
    EXPECT_EQ(Textures().Find(1)->allocationKind, kD3D12AllocationCommitted);
    EXPECT_EQ(Tiled().Count("Reserved"), 0u);
}

TEST_F(D3D12ResidencyTest, CreationMapsTheTopMipOntoItsHeapAndTheRestInOneCall)
{
    // 2,048 x 1,024 with every mip: mips 0 to 3 are standard (16 x 8, 8 x 4,
    // 4 x 2 and 2 x 1 tiles), 4 to 11 packed into one tile.
    ID3D12Resource* resource = nullptr;
    ASSERT_EQ(Textures().CreateTextureResource(&resource, 7, TestTexture2DDesc(2048, 1024, 12), kD3D12View2D),
              kD3D12Ok);
    const ResidentTexture* entry = Residency().Find(7);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->topMipBytes, kTopMipBytes);
    EXPECT_FALSE(entry->evicted);
    EXPECT_EQ(entry->desc.Layout, D3D12_TEXTURE_LAYOUT_64KB_UNDEFINED_SWIZZLE);

    // The top mip has a heap of its own, so it can be evicted while the other mips stay resident.
    ASSERT_EQ(Tiled().heaps.size(), 2u);
    for (const D3D12_HEAP_DESC& heap : Tiled().heaps)
    {
        // A custom heap in the L1 pool without CPU access is video memory on a discrete adapter,
        // spelled out by its properties.
        EXPECT_EQ(heap.Properties.Type, D3D12_HEAP_TYPE_CUSTOM);
        EXPECT_EQ(heap.Properties.CPUPageProperty, D3D12_CPU_PAGE_PROPERTY_NOT_AVAILABLE);
        EXPECT_EQ(heap.Properties.MemoryPoolPreference, D3D12_MEMORY_POOL_L1);
        EXPECT_EQ(heap.Alignment, 0u);
        EXPECT_EQ(heap.Flags, D3D12_HEAP_FLAG_ALLOW_ONLY_NON_RT_DS_TEXTURES);
    }
    EXPECT_EQ(Tiled().heaps[0].SizeInBytes, uint64_t(kTopMipBytes));
    // 43 tiles of 64 KiB: 32, 8 and 2 for mips 1 to 3 and 1 for the packed mips.
    EXPECT_EQ(Tiled().heaps[1].SizeInBytes, 43u * 0x10000u);

    ASSERT_EQ(Tiled().mappings.size(), 2u);
    EXPECT_EQ(TopMipMappings(0, 7, false), 1u);
    const TiledScript::Mapping& rest = Tiled().mappings[1];
    // Four regions for mips 1 to 11: three standard mips and the packed tail, which is addressed
    // by its first subresource, 4.
    ASSERT_EQ(rest.starts.size(), 4u);
    for (UINT i = 0; i < 4; ++i)
        EXPECT_EQ(rest.starts[i].Subresource, i + 1);
    EXPECT_TRUE(rest.sizes[0].UseBox && rest.sizes[0].Width == 8 && rest.sizes[0].Height == 4);
    EXPECT_TRUE(rest.sizes[2].UseBox && rest.sizes[2].Width == 2 && rest.sizes[2].Height == 1);
    EXPECT_FALSE(rest.sizes[3].UseBox) << "the packed mips";
    EXPECT_EQ(rest.sizes[3].NumTiles, 1u);
    // Each offset is the sum of the counts before it: 32, then 32 + 8 = 40, then 40 + 2 = 42.
    EXPECT_EQ(rest.offsets, (std::vector<UINT>{0, 32, 40, 42}));
    EXPECT_EQ(rest.counts, (std::vector<UINT>{32, 8, 2, 1}));

    // A texture with no standard mip is refused and committed instead.
    ASSERT_EQ(Textures().CreateTextureResource(&resource, 8, TestTexture2DDesc(1024, 64, 2), kD3D12View2D),
              kD3D12Ok);
    EXPECT_EQ(Textures().Find(8)->allocationKind, kD3D12AllocationCommitted);
    EXPECT_EQ(Residency().Find(8), nullptr);

    // Deleting lets both heaps go after the frame.
    device->DeleteTexture(7);
    EXPECT_EQ(Residency().GetCount(), 0u);
    size_t heaps = 0;
    // Read before the frame advances, while the requests are still in the current slot.
    for (const DeferredReleaseRequest& request : device->Core().PeekFrameSlot().releases)
        heaps += request.kind == kDeferredReleaseComObject;
    EXPECT_EQ(heaps, 3u) << "the resource and both heaps";
}

TEST_F(D3D12ResidencyTest, OverBudgetTheTopMipsGoInTextureIdOrderUntilTheUsageFits)
{
    MakeTextures(1, 4);
    const size_t mark = Tiled().mappings.size();
    // 10 MiB over budget. The first top mip brings the usage to 102 and the second to 94, which
    // fits, so textures 3 and 4 stay.
    SetMemory(100, 110);
    device->AdvanceFrame();
    EXPECT_EQ(Evicted(), (std::vector<int32_t>{1, 2})) << "10 MiB over with 8 MiB top mips";
    EXPECT_EQ(Residency().GetEvictedCount(), 2u);
    // Both heaps go in a single call; the number after the colon is the size of the batch.
    EXPECT_EQ(Tiled().calls,
              (std::vector<std::string>{"Reserved", "Reserved", "Reserved", "Reserved", "Evict:2"}));
    EXPECT_EQ(Tiled().idleAtEvict, std::vector<bool>{true}) << "the GPU was idle first";
    for (int32_t id : {1, 2})
    {
        ExpectView(id, 1, 1.0f);
        EXPECT_EQ(TopMipMappings(mark, id, true), 1u) << id;
    }
    ExpectView(3, 0, 0.0f);
    EXPECT_EQ(TopMipMappings(mark, 3, true), 0u);

    // Still over: the next ones go; with all gone nothing more is asked.
    device->AdvanceFrame();
    // The scripted usage stays at 110 whatever is evicted, so the second pass again finds 10 MiB
    // too much and takes two more.
    EXPECT_EQ(Evicted(), (std::vector<int32_t>{1, 2, 3, 4}));
    device->AdvanceFrame();
    EXPECT_EQ(Tiled().Count("Evict:2"), 2u);
    // Four reservations and two evictions; the third pass added nothing.
    EXPECT_EQ(Tiled().calls.size(), 6u);
}

TEST_F(D3D12ResidencyTest, RestorationWaitsForTheMarginAndBringsBackUpToHalfTheFreeMemory)
{
    MakeTextures(1, 14);
    // 200 MiB over, while all 14 top mips together are only 112 MiB, so one pass evicts every one
    // of them.
    SetMemory(0, 200);
    device->AdvanceFrame();
    ASSERT_EQ(Residency().GetEvictedCount(), 14u);
    const size_t calls = Tiled().calls.size();
    // Taken after the eviction, so that only the mappings made by restoring are counted.
    const size_t mark = Tiled().mappings.size();

    SetMemory(300, 200);
    device->AdvanceFrame();
    EXPECT_EQ(Tiled().calls.size(), calls) << "100 MiB free is within the 128 MiB margin";

    // 200 MiB are free and half of that is the goal. Twelve mips make 96 MiB, still short, and the
    // thirteenth makes 104, so the goal may be passed by part of one mip.
    SetMemory(400, 200);
    device->AdvanceFrame();
    EXPECT_EQ(Tiled().calls.back(), "MakeResident:13") << "13 x 8 MiB reaches 100 MiB";
    EXPECT_EQ(Evicted(), std::vector<int32_t>{14});
    EXPECT_EQ(Residency().GetEvictedCount(), 1u);
    for (int32_t id = 1; id <= 13; ++id)
    {
        ExpectView(id, 0, 0.0f);
        EXPECT_EQ(TopMipMappings(mark, id, false), 1u) << id;
    }
    EXPECT_EQ(TopMipMappings(mark, 14, false), 0u);
}

TEST_F(D3D12ResidencyTest, AFailedBatchFallsBackToOneByOneAndTheRestWaitsForTheNextPass)
{
    MakeTextures(1, 3);
    Tiled().failBatch = true;
    Tiled().singleSuccesses = 2;
    // 20 MiB over needs three top mips, 24 MiB. The batch of three fails, then 1 and 2 succeed on
    // their own and 3 fails.
    SetMemory(100, 120);
    device->AdvanceFrame();
    // The first three calls are the reservations made by MakeTextures.
    EXPECT_EQ(std::vector<std::string>(Tiled().calls.begin() + 3, Tiled().calls.end()),
              (std::vector<std::string>{"Evict:3", "Evict:1", "Evict:1", "Evict:1"}));
    EXPECT_EQ(Evicted(), (std::vector<int32_t>{1, 2}));
    // A texture whose eviction failed has to keep its full view, since its top mip is still in
    // use.
    ExpectView(3, 0, 0.0f);

    // -1 lifts the limit on single evictions. The memory is still over budget, so the next pass
    // tries the one texture left.
    Tiled().singleSuccesses = -1;
    device->AdvanceFrame();
    EXPECT_EQ(Tiled().calls.back(), "Evict:1");
    EXPECT_EQ(Evicted(), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(D3D12ResidencyTest, OnAUnifiedMemoryAdapterThePassDoesNothing)
{
    MakeTextures(1, 2);
    // Switched on only after the textures exist, because such an adapter would not have accepted
    // them. The two calls counted below are their reservations.
    GetGraphicsCaps().direct3D12.flags[0] = true;
    SetMemory(0, 500);
    device->AdvanceFrame();
    EXPECT_EQ(Tiled().calls.size(), 2u);
    EXPECT_TRUE(Evicted().empty());
    GetGraphicsCaps().direct3D12.flags[0] = false;
}

} // namespace

namespace
{

// The tile mappings travel through the submission worker's command ring
// when it runs on a thread of its own: every region and range arrives.
class D3D12ResidencyThreadedWorkerTest : public D3D12ResidencyTest
{
protected:
    // Set in the constructor because GoogleTest runs SetUp, where the device is prepared, only
    // after it.
    D3D12ResidencyThreadedWorkerTest() { threadedWorker = true; }
};

TEST_F(D3D12ResidencyThreadedWorkerTest, MappingsAndUnmappingsArriveWhole)
{
    ASSERT_TRUE(device->IsWorkerThreaded());
    ID3D12Resource* resource = nullptr;
    ASSERT_EQ(Textures().CreateTextureResource(&resource, 1, TestTexture2DDesc(2048, 1024, 12), kD3D12View2D),
              kD3D12Ok);
    // The mappings are recorded on the worker's thread, so the test waits for it before it reads
    // them.
    device->FinishAndWait();
    std::vector<TiledScript::Mapping> mappings = Tiled().Mappings();
    ASSERT_EQ(mappings.size(), 2u);
    EXPECT_EQ(mappings[0].resource, resource);
    EXPECT_EQ(mappings[0].counts, std::vector<UINT>{128});
    EXPECT_EQ(mappings[1].offsets, (std::vector<UINT>{0, 32, 40, 42}));
    EXPECT_EQ(mappings[1].counts, (std::vector<UINT>{32, 8, 2, 1}));
    ASSERT_EQ(mappings[1].sizes.size(), 4u);
    EXPECT_FALSE(mappings[1].sizes[3].UseBox);
    // One flag for each of the four ranges, so the flags have come through along with the offsets
    // and counts.
    EXPECT_EQ(mappings[1].flags.size(), 4u);

    // 1 MiB over is enough to evict the only texture's top mip, which adds a third mapping.
    SetMemory(100, 101);
    device->AdvanceFrame();
    device->FinishAndWait();
    mappings = Tiled().Mappings();
    ASSERT_EQ(mappings.size(), 3u);
    EXPECT_EQ(mappings[2].resource, resource);
    // A single null range covers the whole 16 x 8 box, which takes the top mip off its heap.
    EXPECT_EQ(mappings[2].flags, std::vector<D3D12_TILE_RANGE_FLAGS>{D3D12_TILE_RANGE_FLAG_NULL});
    ASSERT_EQ(mappings[2].sizes.size(), 1u);
    EXPECT_EQ(mappings[2].sizes[0].NumTiles, 128u);
    EXPECT_EQ(mappings[2].sizes[0].Width, 16u);
}

} // namespace
