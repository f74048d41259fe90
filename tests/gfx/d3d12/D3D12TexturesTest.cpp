/*
 * Uploads small textures with known bytes through the graphics device, then reads the GPU resource
 * back and compares, so conversion, row pitch and subresource order are checked end to end. The
 * fixture owns the device's lifetime and a map from texture ids to records. Tests usually make a
 * byte pattern, upload it under an id, look the record up by that id and read one subresource. Two
 * tests need no device: one exercises the pool that hands out records, the other the function that
 * turns a resource description into a view description.
 */
#include "gfx/d3d12/D3D12Textures.h"

#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d/TextureUploadPreparation.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/device/GraphicsDevice.h"
#include "images/TextureFormat.h"

#include "D3D12TestSupport.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// The first kBlockRecords allocations must share one block, and the very next one must open
// another. Records are passed around as raw pointers, so the pool may neither move a live record
// nor hand it out twice.
TEST(D3D12TextureRecordPoolTest, The256thLiveRecordOpensASecondBlockAndFreedRecordsComeBack)
{
    D3D12TextureRecordPool pool;
    std::vector<D3D12TextureRecord*> records;
    for (int i = 0; i < D3D12TextureRecordPool::kBlockRecords; ++i)
        records.push_back(pool.Allocate());
    EXPECT_EQ(pool.GetBlockCount(), 1u);
    records.push_back(pool.Allocate());
    EXPECT_EQ(pool.GetBlockCount(), 2u);
    // Compares all pairs, so a slot handed out twice is caught wherever it lies, including across
    // the two blocks.
    for (size_t i = 0; i < records.size(); ++i)
        for (size_t j = i + 1; j < records.size(); ++j)
            ASSERT_NE(records[i], records[j]);
    // With the second block full too, a record freed in the first block is
    // handed out again, cleared.
    while (records.size() < 2 * D3D12TextureRecordPool::kBlockRecords)
        records.push_back(pool.Allocate());
    // Dirties a field first. Without this the check for kD3D12AllocationCommitted below would pass
    // even if Allocate returned the record uncleared.
    records[7]->allocationKind = kD3D12AllocationPlaced;
    D3D12TextureRecord* freed = records[7];
    pool.Free(freed);
    D3D12TextureRecord* again = pool.Allocate();
    // Both blocks are full, so the slot just freed is the only one left. A different pointer would
    // mean a third block, which the last count rules out too.
    EXPECT_EQ(again, freed);
    EXPECT_EQ(again->allocationKind, kD3D12AllocationCommitted);
    EXPECT_EQ(again->resource, nullptr);
    EXPECT_EQ(pool.GetBlockCount(), 2u);
}

// Adds the texture id map to the base fixture's device. Ids in a test are arbitrary numbers, but
// tests must not rely on textures of another test, since device and map are torn down after each
// one.
class D3D12TexturesTest : public D3D12GraphicsDeviceTestBase
{
protected:
    void SetUp() override
    {
        D3D12GraphicsDeviceTestBase::SetUp();
        // The base may have skipped the test, so no further setup is done in that case.
        if (IsSkipped())
            return;
        CreateTextureIdMap();
    }
    void TearDown() override
    {
        // The device goes first, while the id map still exists, and the base's teardown runs last.
        // Clearing the pointer afterwards keeps the base from seeing a deleted device.
        if (device)
            DeleteTagged(device, kGraphicsDeviceCategory);
        device = nullptr;
        DestroyTextureIdMap();
        D3D12GraphicsDeviceTestBase::TearDown();
    }
    D3D12TextureManager& Textures() { return device->GetTextures(); }

    // A subresource's rows read back, tightly packed (rowBytes each).
    std::vector<uint8_t> Read(int32_t textureId, UINT subresource, size_t& rowBytes)
    {
        // A missing record gives an empty vector and leaves rowBytes untouched, so a comparison
        // with real pixels fails instead of dereferencing null.
        const D3D12TextureRecord* record = Textures().Find(textureId);
        if (!record || !record->resource)
            return {};
        return ReadD3D12Subresource(*device, record->resource, subresource, rowBytes);
    }

    // Byte i is seed + 7 * i modulo 256: seed 3 gives 3, 10, 17 and so on. As 7 is odd, values
    // repeat only after 256 bytes, so a shifted or swapped row in a small texture shows up.
    // Different seeds make old and new contents distinguishable.
    static std::vector<uint8_t> Pattern(size_t bytes, uint8_t seed)
    {
        std::vector<uint8_t> data(bytes);
        for (size_t i = 0; i < bytes; ++i)
            data[i] = uint8_t(seed + i * 7);
        return data;
    }

    // The pixels must hold all mips back to back, largest level first and without row padding.
    void Upload2D(int32_t id, int32_t width, int32_t height, TextureFormat format, int32_t mips,
                  const uint8_t* pixels)
    {
        TextureUploadParameters p = {};
        p.format = format;
        p.width = width;
        p.height = height;
        p.depth = 1;
        p.mipCount = mips;
        device->UploadTexture2D(id, p, pixels);
    }
};

// The limit is inclusive: 128 * 128 * 4 is 65536 bytes and still placed, while 130 * 128 * 4 is
// 66560 and committed. One buffer sized for the larger texture serves both uploads.
TEST_F(D3D12TexturesTest, SmallTexturesArePlacedAndLargerOnesCommitted)
{
    // 128 x 128 RGBA is 64 KiB; one more row is more.
    const std::vector<uint8_t> pixels = Pattern(130 * 128 * 4, 1);
    Upload2D(1, 128, 128, kTexFormatR8G8B8A8, 1, pixels.data());
    Upload2D(2, 130, 128, kTexFormatR8G8B8A8, 1, pixels.data());
    ASSERT_NE(Textures().Find(1), nullptr);
    ASSERT_NE(Textures().Find(2), nullptr);
    EXPECT_EQ(Textures().Find(1)->allocationKind, kD3D12AllocationPlaced);
    EXPECT_EQ(Textures().Find(2)->allocationKind, kD3D12AllocationCommitted);
    // Only the placed texture takes room in the heap pool; the committed one must not add a heap.
    EXPECT_EQ(Textures().GetHeapPool().GetHeapCount(), 1u);
    EXPECT_EQ(FindNativeTexture(1), Textures().Find(1));
    size_t row = 0;
    const std::vector<uint8_t> back = Read(1, 0, row);
    // Must be an ASSERT: with no record, row stays 0 and the memcmp below would read past an empty
    // vector.
    ASSERT_EQ(row, 128u * 4);
    EXPECT_EQ(std::memcmp(back.data(), pixels.data(), 128 * 128 * 4), 0) << "the placed texture reads back";
}

// Level 0 is 4 * 2 * 4 = 32 bytes and level 1 is 2 * 1 * 4 = 8, so the source has 40 bytes and the
// second level starts at offset 32.
TEST_F(D3D12TexturesTest, LevelsReadBackEqualToTheirSourcesAndASecondUploadKeepsTheResource)
{
    // Two levels of 4 x 2 and 2 x 1.
    const std::vector<uint8_t> pixels = Pattern(size_t(CalculateMipLevelsByteSize(4, 2, kTexFormatR8G8B8A8, 2)), 3);
    Upload2D(5, 4, 2, kTexFormatR8G8B8A8, 2, pixels.data());
    ID3D12Resource* first = Textures().Find(5)->resource;
    size_t row = 0;
    EXPECT_EQ(Read(5, 0, row), std::vector<uint8_t>(pixels.begin(), pixels.begin() + 32));
    EXPECT_EQ(Read(5, 1, row), std::vector<uint8_t>(pixels.begin() + 32, pixels.end()));

    const std::vector<uint8_t> next = Pattern(pixels.size(), 90);
    Upload2D(5, 4, 2, kTexFormatR8G8B8A8, 2, next.data());
    // Same size, format and mip count, so the new pixels must go into the existing resource; views
    // already made for it stay usable.
    EXPECT_EQ(Textures().Find(5)->resource, first);
    EXPECT_EQ(Read(5, 1, row), std::vector<uint8_t>(next.begin() + 32, next.end()));

    // Three-byte pixels go up as four with an opaque alpha.
    const uint8_t rgb[6] = {10, 20, 30, 40, 50, 60};
    // Six source bytes become eight.
    Upload2D(6, 2, 1, kTexFormatR8G8B8, 1, rgb);
    EXPECT_EQ(Read(6, 0, row), (std::vector<uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}));
}

TEST_F(D3D12TexturesTest, ATwoByTwoBlockLevelGoesUpAsOneBlock)
{
    // Levels 4 x 4 and 2 x 2 of BC1: one 8-byte block each.
    const std::vector<uint8_t> blocks = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xE0, 0x07, 0x00, 0x00, 0x55, 0x55, 0x55, 0x55};
    Upload2D(7, 4, 4, kTexFormatBC1, 2, blocks.data());
    const D3D12TextureRecord* record = Textures().Find(7);
    ASSERT_NE(record, nullptr);
    D3D12_RESOURCE_DESC desc;
    record->resource->GetDesc(&desc);
    size_t row = 0;
    // Either outcome is accepted, because whether BC1 is kept depends on the device's format
    // support.
    if (desc.Format == DXGI_FORMAT_BC1_UNORM)
    {
        EXPECT_EQ(Read(7, 1, row), std::vector<uint8_t>(blocks.begin() + 8, blocks.end()));
        EXPECT_EQ(Read(7, 0, row), std::vector<uint8_t>(blocks.begin(), blocks.begin() + 8));
    }
    else
    {
        // Decompressed: level 1 is 2 x 2 pure green pixels.
        const std::vector<uint8_t> level = Read(7, 1, row);
        // Four RGBA pixels, although the source block covers 4 x 4.
        ASSERT_EQ(level.size(), 16u);
        EXPECT_EQ(level[1], 255);
    }

    // A block format the device cannot sample goes up as the software
    // decoder's RGBA pixels.
    GraphicsCaps& caps = GetGraphicsCaps();
    // The capabilities are shared global state. The flag is off only during the upload and no
    // assertion stands in between, so a failing check cannot leave it changed for later tests.
    const bool sampled = caps.textureFormatSupported[kTexFormatBC1];
    caps.textureFormatSupported[kTexFormatBC1] = false;
    Upload2D(8, 4, 4, kTexFormatBC1, 1, blocks.data());
    caps.textureFormatSupported[kTexFormatBC1] = sampled;
    Textures().Find(8)->resource->GetDesc(&desc);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    DynamicArray<uint8_t> scratch(kD3D12DeviceCategory);
    int32_t rowBytes = 0;
    // The expected pixels come from the decoder itself, so this checks the path the upload takes
    // and not the decoder's colours.
    const uint8_t* decoded = DecompressForUpload(4, 4, kTexFormatBC1, blocks.data(), 8, 0, scratch, rowBytes);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(Read(8, 0, row), std::vector<uint8_t>(decoded, decoded + 4 * 4 * 4));
}

TEST(D3D12TextureViewTest, ViewsCoverEveryMipAndSliceAndReadPackedYuvAsFourUnsignedBytes)
{
    struct Case
    {
        DXGI_FORMAT format;
        int kind;
        UINT16 slices;
        DXGI_FORMAT viewFormat;
        D3D12_SRV_DIMENSION dimension;
        UINT arrayCount; // array size or cube count, where the kind has one
    };
    // An arrayCount of 0 marks kinds whose count is not checked. For the cube array it counts
    // cubes, not faces: 12 slices / 6 = 2.
    const Case cases[] = {
        {DXGI_FORMAT_YUY2, kD3D12View2D, 1, DXGI_FORMAT_R8G8B8A8_UINT, D3D12_SRV_DIMENSION_TEXTURE2D, 0},
        {DXGI_FORMAT_YUY2, kD3D12View2DArray, 3, DXGI_FORMAT_R8G8B8A8_UINT, D3D12_SRV_DIMENSION_TEXTURE2DARRAY, 3},
        {DXGI_FORMAT_R8G8B8A8_UNORM, kD3D12View2DArray, 4, DXGI_FORMAT_R8G8B8A8_UNORM,
         D3D12_SRV_DIMENSION_TEXTURE2DARRAY, 4},
        {DXGI_FORMAT_BC1_UNORM, kD3D12View3D, 8, DXGI_FORMAT_BC1_UNORM, D3D12_SRV_DIMENSION_TEXTURE3D, 0},
        {DXGI_FORMAT_R16G16B16A16_FLOAT, kD3D12ViewCube, 6, DXGI_FORMAT_R16G16B16A16_FLOAT,
         D3D12_SRV_DIMENSION_TEXTURECUBE, 0},
        {DXGI_FORMAT_R8G8B8A8_UNORM, kD3D12ViewCubeArray, 12, DXGI_FORMAT_R8G8B8A8_UNORM,
         D3D12_SRV_DIMENSION_TEXTURECUBEARRAY, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << ", kind " << c.kind);
        D3D12_RESOURCE_DESC desc = {};
        desc.Format = c.format;
        desc.DepthOrArraySize = c.slices;
        // Left uninitialised on purpose of the checks below: a field they read has to be written
        // by the call.
        D3D12_SHADER_RESOURCE_VIEW_DESC srv;
        ASSERT_TRUE(DescribeD3D12TextureView(desc, c.kind, srv));
        EXPECT_EQ(srv.Format, c.viewFormat);
        EXPECT_EQ(srv.ViewDimension, c.dimension);
        // The identity swizzle, D3D12's default: 0 | 1 << 3 | 2 << 6 | 3 << 9 | 1 << 12 = 0x1688.
        EXPECT_EQ(srv.Shader4ComponentMapping, 0x1688u);
        EXPECT_EQ(srv.Texture2D.MostDetailedMip, 0u);
        // Every view kind's mip count sits first after the most detailed mip.
        switch (c.dimension)
        {
        case D3D12_SRV_DIMENSION_TEXTURE2DARRAY:
            // A count of -1 means all levels from the most detailed mip down.
            EXPECT_EQ(srv.Texture2DArray.MipLevels, UINT(-1));
            EXPECT_EQ(srv.Texture2DArray.ArraySize, c.arrayCount);
            EXPECT_EQ(srv.Texture2DArray.FirstArraySlice, 0u);
            break;
        case D3D12_SRV_DIMENSION_TEXTURECUBEARRAY:
            EXPECT_EQ(srv.TextureCubeArray.MipLevels, UINT(-1));
            EXPECT_EQ(srv.TextureCubeArray.NumCubes, c.arrayCount);
            break;
        default:
            // The 2D, 3D and cube members of the union begin with the same two fields, so
            // Texture2D can stand for all three.
            EXPECT_EQ(srv.Texture2D.MipLevels, UINT(-1));
            break;
        }
    }
    D3D12_RESOURCE_DESC desc = {};
    desc.Format = DXGI_FORMAT_YUY2;
    D3D12_SHADER_RESOURCE_VIEW_DESC srv;
    EXPECT_FALSE(DescribeD3D12TextureView(desc, 3, srv)) << "a kind without a view";
}

// D3D12 numbers subresources as mip + slice * mipCount, and the expected source offsets below
// follow that order.
TEST_F(D3D12TexturesTest, CubeArrayAndVolumeSlicesReadBackEqual)
{
    // A 2 x 2 cube of one level: face f is filled with f + 1.
    std::vector<uint8_t> faces(6 * 16);
    for (size_t i = 0; i < faces.size(); ++i)
        faces[i] = uint8_t(i / 16 + 1);
    device->UploadCubemap(10, faces.data(), int32_t(faces.size()), 16, 2, kTexFormatR8G8B8A8, 1, 0, 0);
    size_t row = 0;
    // With one level, the subresource index equals the face index.
    for (UINT face = 0; face < 6; ++face)
        EXPECT_EQ(Read(10, face, row), std::vector<uint8_t>(16, uint8_t(face + 1))) << "face " << face;
    D3D12_RESOURCE_DESC desc;
    Textures().Find(10)->resource->GetDesc(&desc);
    EXPECT_EQ(desc.DepthOrArraySize, 6u);

    // Three slices of 2 x 1 with two levels: subresource slice x 2 + mip.
    const int32_t sliceBytes = CalculateMipLevelsByteSize(2, 1, kTexFormatR8G8B8A8, 2);
    // A slice is 8 + 4 = 12 bytes, so the three take 36.
    const std::vector<uint8_t> slices = Pattern(size_t(sliceBytes) * 3, 40);
    TextureUploadParameters p = {};
    p.format = kTexFormatR8G8B8A8;
    p.width = 2;
    p.height = 1;
    p.depth = 3;
    p.mipCount = 2;
    device->UploadTexture2DArray(11, p, slices.data());
    // Slice 2 starts at byte 24 and its second level 8 bytes later, at 32. Its subresource is 2 *
    // 2 + 1 = 5.
    const uint8_t* slice2mip1 = slices.data() + 2 * sliceBytes + 8;
    EXPECT_EQ(Read(11, 2 * 2 + 1, row), std::vector<uint8_t>(slice2mip1, slice2mip1 + 4));

    // Two cubes of 1 x 1 faces.
    const std::vector<uint8_t> cubes = Pattern(12 * 4, 70);
    device->UploadCubemapArray(12, cubes.data(), 4, 1, 2, kTexFormatR8G8B8A8, 1, 0, 0);
    // Subresource 9 is face 3 of the second cube; at 4 bytes a face it starts at byte 36.
    EXPECT_EQ(Read(12, 9, row), std::vector<uint8_t>(cubes.begin() + 36, cubes.begin() + 40));

    // A 3 x 2 x 2 volume: its rows are pitched in upload memory, read back
    // tightly.
    const std::vector<uint8_t> volume = Pattern(3 * 2 * 2 * 4, 11);
    p.width = 3;
    p.height = 2;
    p.depth = 2;
    p.mipCount = 1;
    device->UploadTexture3D(13, p, volume.data());
    // A volume is one subresource per level, so both depth slices come back together: 48 bytes in
    // 12-byte rows, which D3D12 wants at a 256-byte pitch in upload memory.
    EXPECT_EQ(Read(13, 0, row), volume);
    Textures().Find(13)->resource->GetDesc(&desc);
    EXPECT_EQ(desc.Dimension, D3D12_RESOURCE_DIMENSION_TEXTURE3D);
}

TEST_F(D3D12TexturesTest, ARegionUpdateWritesExactlyItsRectangle)
{
    const std::vector<uint8_t> zero(4 * 4 * 4, 0);
    Upload2D(20, 4, 4, kTexFormatR8G8B8A8, 1, zero.data());
    const std::vector<uint8_t> patch(2 * 2 * 4, 0xAB);
    // The texture id, then x 1, y 2, width 2, height 2 and the byte count, 16.
    TextureRegionUpdate update = {20, 1, 2, 2, 2, uint32_t(patch.size())};
    device->UpdateTextureRegion(update, patch.data());
    size_t row = 0;
    const std::vector<uint8_t> back = Read(20, 0, row);
    ASSERT_EQ(back.size(), zero.size());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            // Columns 1 and 2 of rows 2 and 3; the rectangle touches the bottom edge but not the
            // right one.
            const bool inside = x >= 1 && x < 3 && y >= 2;
            EXPECT_EQ(back[size_t(y * 16 + x * 4)], inside ? 0xAB : 0) << x << "," << y;
        }

    // Outside the level, or of an unknown id: refused, nothing written.
    LogCapture log;
    // The first two overrun by one texel, 3 + 2 = 5 against a side of 4, in x and then in y. The
    // third starts at a negative x.
    for (const TextureRegionUpdate& bad : {TextureRegionUpdate{20, 3, 0, 2, 1, 8}, TextureRegionUpdate{20, 0, 3, 1, 2, 8},
                                           TextureRegionUpdate{20, -1, 0, 1, 1, 4}})
        EXPECT_FALSE(Textures().UpdateTextureRegion(bad, patch.data()));
    EXPECT_FALSE(Textures().UpdateTextureRegion(TextureRegionUpdate{99, 0, 0, 1, 1, 4}, patch.data()));
    EXPECT_EQ(Read(20, 0, row), back);
    // These return nothing to check; an unknown id simply has to be tolerated.
    device->SetTextureSampler(99, 2, 1, 1, 1, 0.0f, false, 0, 0);
    device->DeleteTexture(99);
}

// New pixels for the corner of the top level, in the format of the upload;
// another format or a rectangle larger than the level is refused.
TEST_F(D3D12TexturesTest, ASubImageReplacesTheCornerOfTheTopLevelInItsFormat)
{
    const std::vector<uint8_t> zero(4 * 4 * 4, 0);
    Upload2D(21, 4, 4, kTexFormatR8G8B8A8, 1, zero.data());
    const std::vector<uint8_t> patch(3 * 2 * 4, 0xCD);
    TextureUploadParameters p = {};
    p.format = kTexFormatR8G8B8A8;
    p.width = 3;
    p.height = 2;
    p.depth = 1;
    p.mipCount = 1;
    device->UploadTextureSubImage2D(21, p, patch.data());
    size_t row = 0;
    const std::vector<uint8_t> back = Read(21, 0, row);
    ASSERT_EQ(back.size(), zero.size());
    // Looks at the fourth byte of the pixel, so a copy that stops short of the last channel is
    // noticed.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(back[size_t(y * 16 + x * 4 + 3)], x < 3 && y < 2 ? 0xCD : 0) << x << "," << y;

    testing::internal::CaptureStdout();
    TextureUploadParameters otherFormat = p;
    otherFormat.format = kTexFormatR32G32B32A32F;
    const std::vector<uint8_t> wide(3 * 2 * 16, 0x11);
    device->UploadTextureSubImage2D(21, otherFormat, wide.data());
    TextureUploadParameters tooLarge = p;
    tooLarge.width = 5;
    const std::vector<uint8_t> large(5 * 2 * 4, 0x22);
    device->UploadTextureSubImage2D(21, tooLarge, large.data());
    device->UploadTextureSubImage2D(99, p, patch.data());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Read(21, 0, row), back);
    // Three calls are refused but only two lines are printed in total.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << printed;
    EXPECT_NE(printed.find("format 20 cannot replace texture 21"), std::string::npos) << printed;
}

TEST_F(D3D12TexturesTest, TheNativePointerAndTheDebugNameReachTheTexturesResource)
{
    const std::vector<uint8_t> pixels = Pattern(16, 3);
    Upload2D(22, 2, 2, kTexFormatR8G8B8A8, 1, pixels.data());
    ID3D12Resource* resource = Textures().Find(22)->resource;
    EXPECT_EQ(device->GetNativeTexturePointer(22), resource);
    EXPECT_EQ(device->GetNativeTexturePointer(98), nullptr);

    // vkd3d takes the name (as UTF-16); a null name, text that is not UTF-8
    // and unknown objects are left alone.
    EXPECT_TRUE(SetD3D12DebugName(resource, "Lightmap \xc3\xa9t\xc3\xa9"));
    EXPECT_FALSE(SetD3D12DebugName(resource, nullptr));
    // The bytes 0xFF and 0xFE cannot occur in valid UTF-8.
    EXPECT_FALSE(SetD3D12DebugName(resource, "\xff\xfe"));
    EXPECT_FALSE(SetD3D12DebugName(nullptr, "x"));
    device->SetTextureName(22, "Albedo");
    device->SetTextureName(98, "none");
    device->SetBufferName(nullptr, "none");
    device->SetSurfaceName(nullptr, "none");
    DeviceBuffer* buffer = device->CreateVertexBuffer();
    const float vertex[4] = {};
    device->UpdateBuffer(buffer, 0, 0, int32_t(sizeof vertex), vertex, 0);
    device->SetBufferName(buffer, "Terrain vertices");
    device->DeleteBuffer(buffer);
}

TEST_F(D3D12TexturesTest, DeletingReleasesTheResourceAfterItsFrameWhileTheIdIsFreeAtOnce)
{
    const std::vector<uint8_t> pixels = Pattern(16, 5);
    Upload2D(30, 2, 2, kTexFormatR8G8B8A8, 1, pixels.data());
    ID3D12Resource* resource = Textures().Find(30)->resource;
    // The test's own reference keeps the pointer valid after the device lets go, and makes the
    // counts below readable.
    resource->AddRef();
    device->DeleteTexture(30);
    EXPECT_EQ(Textures().Find(30), nullptr);
    EXPECT_EQ(FindNativeTexture(30), nullptr);
    // AddRef returns the new count: one held for the frame, one for the test and one from this
    // probe, which the next line gives back.
    EXPECT_EQ(resource->AddRef(), 3u) << "the frame still holds the resource";
    resource->Release();
    // Lists recorded before the deletion still have its state put right
    // when they are submitted.
    uint32_t state = 0;
    EXPECT_TRUE(device->Core().GetResourceState(resource, state));
    // The id takes a new texture at once.
    Upload2D(30, 2, 2, kTexFormatR8G8B8A8, 1, pixels.data());
    ASSERT_NE(Textures().Find(30), nullptr);
    // The old resource is still alive, so its address cannot have been reused and differing
    // pointers prove a new one.
    EXPECT_NE(Textures().Find(30)->resource, resource);
    // Once the frames have gone round, only this test holds it.
    for (int frame = 0; frame < 4; ++frame)
        device->PresentFrame();
    device->FinishAndWait();
    // The tracked state must go together with the device's reference, or a later resource at the
    // same address could inherit it.
    EXPECT_FALSE(device->Core().GetResourceState(resource, state));
    // Zero shows that this was the last reference; the pointer is dead from here on.
    EXPECT_EQ(resource->Release(), 0u);
}

TEST_F(D3D12TexturesTest, BoundTexturesAreTheRecordsViewsAndSamplerParametersChangeTheirSampler)
{
    const std::vector<uint8_t> pixels = Pattern(16, 5);
    Upload2D(40, 2, 2, kTexFormatR8G8B8A8, 1, pixels.data());
    const D3D12TextureRecord* record = Textures().Find(40);
    // Copied by value, since SetTextureSampler changes the sampler inside this same record.
    const D3D12_CPU_DESCRIPTOR_HANDLE before = record->sampler.cpu;
    device->SetTextureSampler(40, 2, 1, 1, 1, 0.0f, false, 0, 0);
    EXPECT_EQ(record->sampler.key.filter, 1);
    EXPECT_EQ(record->sampler.key.addressMode, 1);
    EXPECT_NE(record->sampler.cpu.ptr, before.ptr);
    const DeviceTextureBinding binding = {0, 0, 40};
    // The stage passed as 2 appears at index 1 of the binding tables.
    device->SetProgramTextures(2, 1, &binding);
    EXPECT_EQ(device->GetBindingState().Tables().stages[1].srvs[0].ptr, record->view.cpu.ptr);
    EXPECT_EQ(device->GetBindingState().Tables().stages[1].srvResources[0], record->resource);
    // Must be the handle from after the sampler change, as the record is read again here.
    EXPECT_EQ(device->GetBindingState().Tables().stages[1].samplers[0].ptr, record->sampler.cpu.ptr);
}

} // namespace
