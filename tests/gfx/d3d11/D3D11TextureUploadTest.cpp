/*
 * Checks how pixel data reaches D3D11 textures: which resource and view each kind of upload
 * creates, and whether the bytes arrive in the right subresource. Each test calls the store with
 * made-up pixels, then compares the fake runtime's recorded calls and the contents it reads back.
 * Depending on format and kind, data travels as initial data at creation, through
 * UpdateSubresource, or through staging textures and copies. The results depend on the graphics
 * caps, so the fixture sets them before each test and restores them afterwards. The last two tests
 * look at the builder of the initial-data array alone.
 */
#include "D3D11FakeRuntimeFixture.h"

#include "gfx/d3d11/D3D11Formats.h"
#include "gfx/d3d11/D3D11Present.h"
#include "gfx/d3d11/D3D11TextureStore.h"
#include "gfx/d3d11/D3D11TextureUpload.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "support/LogCapture.h"

#include <cstring>
#include <functional>
#include <memory>
#include <numeric>

namespace
{

class D3D11TextureUploadTest : public D3D11FakeRuntimeTest
{
protected:
    void SetUp() override
    {
        D3D11FakeRuntimeTest::SetUp();
        ASSERT_TRUE(CreateD3D11Device());
        CreateTextureIdMap();
        GraphicsCaps& caps = GetGraphicsCaps();
        m_SavedLevel = caps.direct3D11.featureLevelIndex;
        m_SavedCubeSize = caps.maxCubemapSize;
        // The whole table is saved because SetUp switches formats on and one test switches a
        // format off. The copy is sized from the caps array itself, so it follows when that array
        // grows.
        std::memcpy(m_SavedSupport, caps.textureFormatSupported, sizeof m_SavedSupport);
        caps.direct3D11.featureLevelIndex = 6;
        caps.maxCubemapSize = 16384;
        for (TextureFormat format : {10, 11, 12, 24, 25, 26, 27})
            caps.textureFormatSupported[format] = true;
        FillD3D11TextureFormatTable();
        // The counter keeps running across uploads, so a test has to subtract this start value.
        m_UploadsBefore = GetCountedUploadBytes();
        m_Store = std::make_unique<D3D11TextureStore>();
    }
    void TearDown() override
    {
        m_Store.reset();
        DestroyTextureIdMap();
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.direct3D11.featureLevelIndex = m_SavedLevel;
        caps.maxCubemapSize = m_SavedCubeSize;
        std::memcpy(caps.textureFormatSupported, m_SavedSupport, sizeof m_SavedSupport);
        D3D11FakeRuntimeTest::TearDown();
    }

    // Gives rising bytes, so data copied from a wrong offset shows up. The values wrap from 255 to
    // 0 in long buffers, and a different first value keeps two uploads apart.
    static std::vector<uint8_t> Bytes(size_t count, uint8_t first = 1)
    {
        std::vector<uint8_t> bytes(count);
        std::iota(bytes.begin(), bytes.end(), first);
        return bytes;
    }
    static std::vector<std::string> CallsStarting(const std::string& prefix)
    {
        std::vector<std::string> found;
        for (const std::string& call : FakeD3D11Calls())
            if (call.rfind(prefix, 0) == 0)
                found.push_back(call);
        return found;
    }
    // Returns null for an id without a record, which the tests use to show that nothing was made.
    static ID3D11Resource* Resource(int32_t id)
    {
        const D3D11TextureRecord* record = FindD3D11Texture(id);
        return record ? record->resource : nullptr;
    }

    std::unique_ptr<D3D11TextureStore> m_Store;
    uint32_t m_UploadsBefore = 0;
    int32_t m_SavedLevel = 0;
    int32_t m_SavedCubeSize = 0;
    bool m_SavedSupport[sizeof(GraphicsCaps::textureFormatSupported)];
};

TEST_F(D3D11TextureUploadTest, EachKindMakesItsResourceAndView)
{
    // One buffer of 6144 bytes serves all rows. The largest reader is the cube array with 2 x 6
    // faces of 64 bytes, which is 768.
    const std::vector<uint8_t> data = Bytes(4 * 4 * 4 * 4 * 12 * 2);
    struct Case
    {
        const char* name;
        std::function<void(D3D11TextureStore&, int32_t)> upload;
        const char* create;
        const char* view;
    };
    // The data mark at the end of a 2D or cube line means the pixels were passed at creation. The
    // two array rows lack it, because their textures start empty and are filled by copies. Two
    // cubes give 12 slices, 6 for each cube.
    const Case cases[] = {
        {"2D", [&](D3D11TextureStore& s, int32_t id) { s.UploadTexture2D(id, 2, data.data(), 4, 4, 4, 3, 0, 0, 0); },
         "device.CreateTexture2D(4x4,mips3,slices1,format28,usage0,bind8,cpu0,misc0,samples1,data)",
         "device.CreateShaderResourceView(texture2d0,4,format28)"},
        {"cube", [&](D3D11TextureStore& s, int32_t id) { s.UploadTextureCube(id, data.data(), 64, 4, 4, 1, 0, 1); },
         "device.CreateTexture2D(4x4,mips1,slices6,format29,usage0,bind8,cpu0,misc4,samples1,data)",
         "device.CreateShaderResourceView(texture2d0,9,format29)"},
        {"3D", [&](D3D11TextureStore& s, int32_t id) { s.UploadTexture3D(id, data.data(), 4, 4, 4, 4, 3, 0); },
         "device.CreateTexture3D(4x4x4,mips3,format28,bind8)",
         "device.CreateShaderResourceView(texture3d0,8,format28)"},
        {"2D array",
         [&](D3D11TextureStore& s, int32_t id) { s.UploadTexture2DArray(id, data.data(), 84, 4, 4, 3, 4, 3, 0, 0); },
         "device.CreateTexture2D(4x4,mips3,slices3,format28,usage0,bind8,cpu0,misc0,samples1)",
         "device.CreateShaderResourceView(texture2d0,5,format28)"},
        {"cube array",
         [&](D3D11TextureStore& s, int32_t id) { s.UploadTextureCubeArray(id, data.data(), 64, 4, 2, 4, 1, 0, 0); },
         "device.CreateTexture2D(4x4,mips1,slices12,format28,usage0,bind8,cpu0,misc4,samples1)",
         "device.CreateShaderResourceView(texture2d0,10,format28)"},
    };
    int32_t id = 10;
    for (const Case& c : cases)
    {
        // A fresh runtime numbers its objects from 0 again, which is what lets each row expect
        // texture2d0 or texture3d0. The id still rises from row to row, because the id map is not
        // emptied and a used id would find its earlier record.
        ShutdownD3D11();
        FakeD3D11Reset();
        ASSERT_TRUE(CreateD3D11Device());
        c.upload(*m_Store, ++id);
        EXPECT_EQ(CountCalls(c.create), 1) << c.name;
        EXPECT_EQ(CountCalls(c.view), 1) << c.name;
        EXPECT_NE(Resource(id), nullptr) << c.name;
        EXPECT_TRUE(FakeD3D11InvalidCalls().empty()) << c.name;
    }
    // The arrays go up slice by slice through staging copies, each into its
    // subresource mip + slice x mips.
    ShutdownD3D11();
    FakeD3D11Reset();
    ASSERT_TRUE(CreateD3D11Device());
    m_Store->UploadTexture2DArray(30, data.data(), 84, 4, 4, 3, 4, 3, 0, 0);
    const auto copies = CallsStarting("context.CopySubresourceRegion(texture2d0,");
    // Three slices of 3 mips make 9 copies. The last is mip 2 of slice 2, so its subresource is 2
    // + 2 x 3 = 8. The first 44 characters end just behind that number and the first coordinate.
    ASSERT_EQ(copies.size(), 9u);
    EXPECT_EQ(copies[8].substr(0, 44), "context.CopySubresourceRegion(texture2d0,8,0");
}

TEST_F(D3D11TextureUploadTest, InitialDataHoldsThePixelsAndASecondUploadOverwritesThem)
{
    const std::vector<uint8_t> first = Bytes(64 + 16 + 4);
    m_Store->UploadTexture2D(1, 2, first.data(), 4, 4, 4, 3, 0, 0, 0);
    ID3D11Resource* texture = Resource(1);
    ASSERT_NE(texture, nullptr);
    // The three mips of a 4 x 4 texture with 4 bytes per pixel take 64, 16 and 4 bytes and lie one
    // behind the other, so mip 2 begins at byte 80.
    EXPECT_EQ(FakeD3D11ReadSubresource(texture, 0), std::vector<uint8_t>(first.begin(), first.begin() + 64));
    EXPECT_EQ(FakeD3D11ReadSubresource(texture, 2), std::vector<uint8_t>(first.begin() + 80, first.end()));

    const std::vector<uint8_t> second = Bytes(64 + 16 + 4, 100);
    m_Store->UploadTexture2D(1, 2, second.data(), 4, 4, 4, 3, 0, 0, 0);
    // Still one creation and the same resource: the second upload has equal size, format and mip
    // count, so it writes into the existing texture.
    EXPECT_EQ(CallsStarting("device.CreateTexture2D(4x4,mips3,slices1").size(), 1u);
    EXPECT_EQ(Resource(1), texture);
    EXPECT_EQ(FakeD3D11ReadSubresource(texture, 0), std::vector<uint8_t>(second.begin(), second.begin() + 64));
    EXPECT_EQ(FakeD3D11ReadSubresource(texture, 1), std::vector<uint8_t>(second.begin() + 64, second.begin() + 80));
    EXPECT_TRUE(FakeD3D11InvalidCalls().empty());
}

TEST_F(D3D11TextureUploadTest, ConvertedFormatsGoThroughStaging)
{
    // RGB24 has no DXGI twin: widened to RGBA on the way.
    const std::vector<uint8_t> rgb = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    m_Store->UploadTexture2D(2, 2, rgb.data(), 2, 2, 3, 1, 0, 0, 0);
    // There is no data mark in this text. The pixels must be converted first, so they cannot be
    // given at creation and go through the staging texture expected next.
    EXPECT_EQ(CallsStarting("device.CreateTexture2D(2x2,mips1,slices1,format28,usage0,bind8,cpu0,misc0,samples1)")
                  .size(),
              1u);
    EXPECT_EQ(CountCalls("device.CreateTexture2D(2x2,mips1,slices1,format28,usage3,bind0,cpu10000,misc0,samples1)"),
              1);
    // Each pixel of three bytes gains a fourth of 255: 10, 20, 30 becomes 10, 20, 30, 255.
    const std::vector<uint8_t> expected = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255};
    EXPECT_EQ(FakeD3D11ReadSubresource(Resource(2), 0), expected);
    EXPECT_TRUE(FakeD3D11InvalidCalls().empty());
}

TEST_F(D3D11TextureUploadTest, SmallBlockMipsGoThroughLargerStagingTextures)
{
    // An 8 x 8 BC1 array slice with 4 mips, then a 16 x 4 one with 2.
    const std::vector<uint8_t> blocks = Bytes(32 + 8 + 8 + 8);
    m_Store->UploadTexture2DArray(3, blocks.data(), 56, 8, 8, 1, 10, 4, 0, 0);
    const std::vector<std::string> staging = CallsStarting("device.CreateTexture2D(");
    // The first creation is the array texture itself, then one staging texture follows for each
    // mip. D3D11 wants the top level of a block-compressed texture to be a multiple of 4, so the 2
    // x 2 mip is written to level 1 of a 4 x 4 texture and the 1 x 1 mip to level 2.
    ASSERT_EQ(staging.size(), 5u);
    EXPECT_EQ(staging[1], "device.CreateTexture2D(8x8,mips1,slices1,format71,usage3,bind0,cpu10000,misc0,samples1)");
    EXPECT_EQ(staging[2], "device.CreateTexture2D(4x4,mips1,slices1,format71,usage3,bind0,cpu10000,misc0,samples1)");
    EXPECT_EQ(staging[3], "device.CreateTexture2D(4x4,mips2,slices1,format71,usage3,bind0,cpu10000,misc0,samples1)");
    EXPECT_EQ(staging[4], "device.CreateTexture2D(4x4,mips3,slices1,format71,usage3,bind0,cpu10000,misc0,samples1)");
    EXPECT_EQ(CountCalls("context.Map(texture2d3,1,2)"), 1);
    EXPECT_EQ(CountCalls("context.CopySubresourceRegion(texture2d0,2,0,0,0,texture2d3,1)"), 1);
    EXPECT_EQ(CountCalls("context.CopySubresourceRegion(texture2d0,3,0,0,0,texture2d4,2)"), 1);
    // Mip 2 starts behind 32 + 8 bytes, and mip 3 another 8 bytes later.
    EXPECT_EQ(FakeD3D11ReadSubresource(Resource(3), 2), std::vector<uint8_t>(blocks.begin() + 40, blocks.begin() + 48));
    EXPECT_EQ(FakeD3D11ReadSubresource(Resource(3), 3), std::vector<uint8_t>(blocks.begin() + 48, blocks.end()));
    // Each staging copy counts its top level in the source's format.
    EXPECT_EQ(GetCountedUploadBytes() - m_UploadsBefore, 32u + 8u + 8u + 8u);

    const std::vector<uint8_t> wide = Bytes(32 + 16);
    // Mip 1 here is 8 x 2, whose height is too small for a top level. Doubling it gives 16 x 4, so
    // the data goes into level 1 of a staging texture of that size. Its two blocks are the 16
    // bytes behind the first 32.
    m_Store->UploadTexture2DArray(4, wide.data(), 48, 16, 4, 1, 10, 2, 0, 0);
    EXPECT_EQ(CountCalls("device.CreateTexture2D(16x4,mips2,slices1,format71,usage3,bind0,cpu10000,misc0,samples1)"),
              1);
    EXPECT_EQ(FakeD3D11ReadSubresource(Resource(4), 1), std::vector<uint8_t>(wide.begin() + 32, wide.end()));
    EXPECT_TRUE(FakeD3D11InvalidCalls().empty());
}

TEST_F(D3D11TextureUploadTest, DecompressedMipsCopyOnlyTheirTrueSize)
{
    // With BC1 switched off the upload decodes the blocks, and the texture is made with format 28
    // in place of 71.
    GetGraphicsCaps().textureFormatSupported[10] = false;
    // An 8 x 8 BC1 texture with 4 mips of solid blocks.
    std::vector<uint8_t> blocks(56, 0);
    m_Store->UploadTexture2D(5, 2, blocks.data(), 8, 8, 10, 4, 0, 0, 0);
    EXPECT_EQ(CallsStarting("device.CreateTexture2D(8x8,mips4,slices1,format28,usage0,bind8").size(), 1u);
    // Decoding yields whole 4 x 4 blocks, so the mips of 4, 2 and 1 pixels each need a 4 x 4
    // staging texture. Unlike compressed data, these need no extra levels.
    EXPECT_EQ(CountCalls("device.CreateTexture2D(4x4,mips1,slices1,format28,usage3,bind0,cpu10000,misc0,samples1)"),
              3);
    // The box cuts the copy to the size of the mip. Without it 4 x 4 pixels would be copied into a
    // 2 x 2 level, beyond its edge.
    EXPECT_EQ(CountCalls("context.CopySubresourceRegion(texture2d0,2,0,0,0,texture2d3,0,box2x2)"), 1);
    EXPECT_EQ(CountCalls("context.CopySubresourceRegion(texture2d0,3,0,0,0,texture2d4,0,box1x1)"), 1);
    EXPECT_TRUE(FakeD3D11InvalidCalls().empty());
}

TEST_F(D3D11TextureUploadTest, CubeMipsAboveTheLimitAreLeftOut)
{
    GetGraphicsCaps().maxCubemapSize = 2048;
    const int32_t top = CalculateImageByteSize(4096, 4096, 10);
    const int32_t next = CalculateImageByteSize(2048, 2048, 10);
    std::vector<uint8_t> faces(size_t(top + next) * 6, 0);
    // Marks the first byte of mip 1 in the first face. Finding it in subresource 0 shows that the
    // larger level was skipped in the data as well as in the texture's size.
    faces[top] = 0x5a;
    m_Store->UploadTextureCube(6, faces.data(), top + next, 4096, 10, 2, 0, 0);
    EXPECT_EQ(CallsStarting("device.CreateTexture2D(2048x2048,mips1,slices6,format71,usage0,bind8,cpu0,misc4").size(),
              1u);
    ASSERT_NE(Resource(6), nullptr);
    EXPECT_EQ(FakeD3D11ReadSubresource(Resource(6), 0)[0], 0x5a);

    LogCapture log;
    // The single mip of 4096 is above the limit and no smaller one follows, so nothing is left to
    // create. The message has to name the limit, and the count of creations stays at the one from
    // before.
    m_Store->UploadTextureCube(7, faces.data(), top, 4096, 10, 1, 0, 0);
    EXPECT_EQ(Resource(7), nullptr);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_NE(log.Records()[0].message.find("2048"), std::string::npos);
    EXPECT_EQ(CallsStarting("device.CreateTexture2D(").size(), 1u);
}

TEST_F(D3D11TextureUploadTest, VolumeTexturesKeepOneMipBelowLevel10)
{
    // The caller still passes 3 mips, 256 + 32 + 4 bytes, but at this level index the texture gets
    // one and only the first 256 bytes are sent.
    GetGraphicsCaps().direct3D11.featureLevelIndex = 2;
    const std::vector<uint8_t> data = Bytes(256 + 32 + 4);
    m_Store->UploadTexture3D(8, data.data(), 4, 4, 4, 4, 3, 0);
    EXPECT_EQ(CountCalls("device.CreateTexture3D(4x4x4,mips1,format28,bind8)"), 1);
    EXPECT_EQ(CallsStarting("context.UpdateSubresource(").size(), 1u);
    // The pitches are 4 pixels x 4 bytes = 16 for a row and 4 rows x 16 = 64 for a slice.
    EXPECT_EQ(CountCalls("context.UpdateSubresource(texture3d0,0,all,16,64)"), 1);
    EXPECT_EQ(FakeD3D11ReadSubresource(Resource(8), 0), std::vector<uint8_t>(data.begin(), data.begin() + 256));
}

TEST_F(D3D11TextureUploadTest, WrongDimensionAndEmptySizesMakeNothing)
{
    const std::vector<uint8_t> data = Bytes(64);
    {
        LogCapture log;
        // A second argument other than 2 is refused with one message. The inner scope ends this
        // capture before the next one starts counting.
        m_Store->UploadTexture2D(9, 3, data.data(), 4, 4, 4, 1, 0, 0, 0);
        EXPECT_EQ(log.Records().size(), 1u);
    }
    LogCapture log;
    // A width or height of 0 is passed over silently, without a message and without a texture.
    m_Store->UploadTexture2D(9, 2, data.data(), 0, 4, 4, 1, 0, 0, 0);
    m_Store->UploadTexture2D(9, 2, data.data(), 4, 0, 4, 1, 0, 0, 0);
    EXPECT_TRUE(log.Records().empty());
    EXPECT_EQ(Resource(9), nullptr);
    EXPECT_TRUE(CallsStarting("device.CreateTexture2D(").empty());
}

TEST_F(D3D11TextureUploadTest, RegionUpdatesWriteInsideTheMipAndRefuseOutside)
{
    const std::vector<uint8_t> base(64 + 16 + 4, 0);
    m_Store->UploadTexture2D(11, 2, base.data(), 4, 4, 4, 3, 0, 0, 0);
    const std::vector<uint8_t> patch = Bytes(8, 200);
    // Mip 1 is 2 x 2 pixels, so this region is its second row. The recorded box runs from 0,1 to
    // 2,2 with a row pitch of 2 x 4 = 8, and the bytes land at offset 8 of the level.
    m_Store->UpdateTexture2DRegion(11, patch.data(), 1, 0, 1, 2, 1, 4, 0);
    EXPECT_EQ(CountCalls("context.UpdateSubresource(texture2d0,1,0,1,2,2,8,0)"), 1);
    std::vector<uint8_t> expected(16, 0);
    std::copy(patch.begin(), patch.end(), expected.begin() + 8);
    EXPECT_EQ(FakeD3D11ReadSubresource(Resource(11), 1), expected);

    struct Box
    {
        int32_t mip, x, y, width, height;
    };
    // In order: 1 + 2 passes the width 2 of mip 1; 3 + 2 passes the height 4 of mip 0; mip 3 does
    // not exist in a texture with 3 mips; the left edge is negative; the width is empty. Each is
    // refused with one message.
    const Box outside[] = {{1, 1, 0, 2, 1}, {0, 0, 3, 4, 2}, {3, 0, 0, 1, 1}, {0, -1, 0, 2, 2}, {0, 0, 0, 0, 1}};
    for (const Box& box : outside)
    {
        LogCapture log;
        m_Store->UpdateTexture2DRegion(11, patch.data(), box.mip, box.x, box.y, box.width, box.height, 4, 0);
        EXPECT_EQ(log.Records().size(), 1u) << box.mip << " " << box.x << "," << box.y;
    }
    // The one update is the valid region from before, so none of the refused boxes reached the
    // device.
    EXPECT_EQ(CallsStarting("context.UpdateSubresource(").size(), 1u);
    EXPECT_TRUE(FakeD3D11InvalidCalls().empty());
    // An id without a texture: nothing.
    m_Store->UpdateTexture2DRegion(99, patch.data(), 0, 0, 0, 1, 1, 4, 0);
    EXPECT_EQ(CallsStarting("context.UpdateSubresource(").size(), 1u);
}

// A face's mips need 64 + 16 + 4 = 84 bytes, but the second face starts at 100, the stride passed
// in, and not behind the last mip. Its mips are therefore at 100, 164 and 180. The row pitch
// halves with the width: 16, 8, 4.
TEST(D3D11SubresourceDataTest, OffsetsAndPitchesFaceByFaceMipByMip)
{
    // The offsets are compared as addresses into this buffer; the pixel values play no part.
    std::vector<uint8_t> source(400);
    const D3D11TextureFormatEntry row = {4, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB};
    D3D11_SUBRESOURCE_DATA* data = BuildD3D11SubresourceData(2, source.data(), 4, 4, 100, 4, row, 3);
    ASSERT_NE(data, nullptr);
    const size_t offsets[] = {0, 64, 80, 100, 164, 180};
    const UINT pitches[] = {16, 8, 4, 16, 8, 4};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(static_cast<const uint8_t*>(data[i].sysMem), source.data() + offsets[i]) << i;
        EXPECT_EQ(data[i].sysMemPitch, pitches[i]) << i;
        EXPECT_EQ(data[i].sysMemSlicePitch, 0u) << i;
    }
    FreeD3D11SubresourceData(data);
}

// The builder returns null when the pixels cannot be handed over unchanged. The format must equal
// the row's format, so 4 against 3 is refused, and the DXGI format must match its layout too:
// format 1 is taken with 65 but refused with 61.
TEST(D3D11SubresourceDataTest, OnlyFormatsTheDeviceTakesAsTheyAre)
{
    struct Case
    {
        TextureFormat format;
        int32_t rowFormat;
        DXGI_FORMAT linear;
        bool taken;
    };
    const Case cases[] = {
        {10, 10, 71, true},  {12, 12, 77, true},  {24, 24, 95, true},  {29, 29, 28, true},  {17, 17, 10, true},
        {18, 18, 41, true},  {15, 15, 54, true},  {6, 6, 2, false},    {1, 1, 65, true},    {1, 1, 61, false},
        {4, 4, 28, true},    {4, 4, 87, false},   {3, 3, 28, false},   {9, 9, 56, false},   {13, 13, 28, false},
        {4, 3, 28, false},   {21, 21, 68, false},
    };
    std::vector<uint8_t> source(256);
    for (const Case& c : cases)
    {
        const D3D11TextureFormatEntry row = {c.rowFormat, c.linear, c.linear};
        D3D11_SUBRESOURCE_DATA* data = BuildD3D11SubresourceData(1, source.data(), 4, 4, 0, c.format, row, 1);
        EXPECT_EQ(data != nullptr, c.taken) << c.format << " as " << c.linear;
        // Also reached with null in the refused rows, so freeing has to accept that.
        FreeD3D11SubresourceData(data);
    }
}

} // namespace
