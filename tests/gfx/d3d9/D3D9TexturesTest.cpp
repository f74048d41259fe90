/*
 * Uploads, copies, binds and deletes textures through the graphics device on the fake D3D9
 * runtime, then checks the stored bytes and the logged runtime calls. Upload creates a texture and
 * notes its id for TearDown, Level reads a level back, and Mark and Since bracket the calls made
 * in between. Which D3D format a texture gets depends on flags in the shared GraphicsCaps, so
 * tests set these before they upload. Source data is mostly RGBA while the stored levels are B, G,
 * R, A, so red moves from byte 0 of a texel to byte 2. Two tests work without a device, on the
 * record pool and on the row copy.
 */
#include "D3D9DeviceFixture.h"

#include "gfx/d3d9/D3D9Textures.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceProgram.h"
#include "images/TextureFormat.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Used for flat and cube uploads; the volume tests put 0x8000 in its place.
constexpr DWORD kMipmapCaps = 0x4000 | 0x10000;

// Builds the text the fake logs for one sampler state, so it has to match that log character for
// character. The type is the numeric D3DSAMPLERSTATETYPE.
std::string SamplerState(DWORD sampler, uint32_t type, DWORD value)
{
    return "device.SetSamplerState(" + std::to_string(sampler) + "," + std::to_string(type) + "," +
           std::to_string(value) + ")";
}

// Uploads with mipmaps allowed, every texture format the fake accepts
// marked supported, and A8, L8, A8L8 and L16 textures available.
class D3D9TexturesTest : public D3D9DeviceTest
{
protected:
    void SetUp() override
    {
        D3D9DeviceTest::SetUp();
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.direct3D9.deviceCaps.textureCaps = kMipmapCaps;
        std::fill(std::begin(caps.textureFormatSupported), std::end(caps.textureFormatSupported), true);
        for (D3D9CapsFlag flag : {kD3D9HasA8Textures, kD3D9HasL8Textures, kD3D9HasA8L8Textures, kD3D9HasL16Textures})
            D3D9Flag(caps, flag) = true;
        caps.supportsAnisotropicFiltering = true;
        caps.maxAnisotropy = 4;
        caps.supportsMipBias = false;
    }
    // Deletes the textures while the device still exists, so the base class must come last. An id
    // may already be gone, as in the test that deletes id 6 itself, and DeleteTexture has to
    // accept that.
    void TearDown() override
    {
        for (int32_t id : m_Textures)
            m_Device->DeleteTexture(id);
        D3D9DeviceTest::TearDown();
    }

    // The data must hold all levels one after another, since no size is passed along. Tests that
    // call the device's upload methods directly have to add their ids to m_Textures themselves.
    void Upload(int32_t id, int32_t width, int32_t height, TextureFormat format, int32_t mips,
                const std::vector<uint8_t>& data, int32_t mode = 0)
    {
        TextureUploadParameters p = {};
        p.format = format;
        p.width = width;
        p.height = height;
        p.mipCount = mips;
        p.uploadFlags = uint32_t(mode);
        m_Device->UploadTexture2D(id, p, data.data());
        m_Textures.push_back(id);
    }
    // The bytes of a level (of a face for cubes), rows at the level's pitch.
    FakeD3D9SurfaceView Level(int32_t id, UINT level, int face = -1)
    {
        // The cast relies on the caller: a negative face means a 2D texture and a face number
        // means a cube. Neither is checked, and the id must have a texture.
        auto* texture = static_cast<IUnknown*>(m_Device->GetD3D9TextureForId(id));
        IDirect3DSurface9* surface = nullptr;
        if (face < 0)
            static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(level, &surface);
        else
            static_cast<IDirect3DCubeTexture9*>(texture)->GetCubeMapSurface(D3DCUBEMAP_FACES(face), level, &surface);
        FakeD3D9SurfaceView view = FakeD3D9Surface(surface);
        // GetSurfaceLevel and GetCubeMapSurface hand out a reference that has to be given back, or
        // the texture could not be freed when it is deleted.
        surface->Release();
        return view;
    }

    std::vector<int32_t> m_Textures;
};

TEST_F(D3D9TexturesTest, TheFormatTableAndItsSubstitutions)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    struct Case
    {
        const char* name;
        TextureFormat format;
        bool force, a8, a8l8, dxt;
        D3DFORMAT expected;
    };
    // The flags say what the hardware offers, and the last column is the format the table must
    // then choose. A8 falls back to A8L8 and then to A8R8G8B8; block formats and a forced 565 go
    // straight to A8R8G8B8.
    const Case cases[] = {
        {"alpha", kTexFormatA8, false, true, true, true, D3DFMT_A8},
        {"alpha as alpha-luminance", kTexFormatA8, false, false, true, true, D3DFMT_A8L8},
        {"alpha as row 4", kTexFormatA8, false, false, false, true, D3DFMT_A8R8G8B8},
        {"blocks", kTexFormatBC3, false, true, true, true, D3DFMT_DXT5},
        {"blocks unsupported", kTexFormatBC1, false, true, true, false, D3DFMT_A8R8G8B8},
        {"blocks unsupported", kTexFormatBC3, false, true, true, false, D3DFMT_A8R8G8B8},
        {"565", kTexFormatR5G6B5, false, true, true, true, D3DFMT_R5G6B5},
        {"565 forced", kTexFormatR5G6B5, true, true, true, true, D3DFMT_A8R8G8B8},
        {"34", kTexFormatCompressed34, false, true, true, true, D3DFMT_A8R8G8B8},
        {"35", kTexFormatCompressed35, false, true, true, true,
         TextureFormatHasAlpha(kTexFormatCompressed35) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8},
        {"36", kTexFormatCompressed36, false, true, true, true,
         TextureFormatHasAlpha(kTexFormatCompressed36) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8},
        {"no row", kTexFormatBC7, false, true, true, true, D3DFMT_A8R8G8B8},
        {"ATI2", kTexFormatBC5, false, true, true, true, kD3D9FormatATI2},
    };
    for (const Case& c : cases)
    {
        // The caps keep their values from row to row, so each row sets every flag it depends on.
        D3D9Flag(caps, kD3D9HasA8Textures) = c.a8;
        D3D9Flag(caps, kD3D9HasA8L8Textures) = c.a8l8;
        for (int f = kTexFormatBC1; f <= kTexFormatBC3; ++f)
            caps.textureFormatSupported[f] = c.dxt;
        EXPECT_EQ(GetD3D9FormatRow(c.format, c.force).format, c.expected) << c.name;
    }
    // The two lookups differ for a format without a row: GetD3D9FormatRow substitutes A8R8G8B8,
    // while GetD3D9TextureFormat reports D3DFMT_UNKNOWN.
    EXPECT_EQ(GetD3D9TextureFormat(kTexFormatBC7), D3DFMT_UNKNOWN);
    EXPECT_EQ(GetD3D9TextureFormat(kTexFormatR16), D3DFMT_L16);
}

TEST_F(D3D9TexturesTest, SixteenBitLuminanceFallsBackToL8OrGrey)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    // Two little-endian 16-bit texels, 0x1234 and 0xabcd. L8 keeps the high bytes 0x12 and 0xab.
    // The grey fallback repeats that byte in B, G and R and sets alpha to 0xff.
    const std::vector<uint8_t> data = {0x34, 0x12, 0xcd, 0xab};
    const struct
    {
        bool l16, l8;
        D3DFORMAT format;
        std::vector<uint8_t> bytes;
    } cases[] = {{true, true, D3DFMT_L16, {0x34, 0x12, 0xcd, 0xab}},
                 {false, true, D3DFMT_L8, {0x12, 0xab}},
                 {false, false, D3DFMT_A8R8G8B8, {0x12, 0x12, 0x12, 0xff, 0xab, 0xab, 0xab, 0xff}}};
    // Each case takes a new id, so each upload has to create its own texture in the format under
    // test.
    int32_t id = 10;
    for (const auto& c : cases)
    {
        D3D9Flag(caps, kD3D9HasL16Textures) = c.l16;
        D3D9Flag(caps, kD3D9HasL8Textures) = c.l8;
        Mark();
        Upload(id, 2, 1, kTexFormatR16, 1, data);
        EXPECT_EQ(Since()[0], "device.CreateTexture(2x1,1,0," + std::to_string(c.format) + ",1)");
        const FakeD3D9SurfaceView level = Level(id, 0);
        EXPECT_EQ(std::vector<uint8_t>(level.bytes->begin(), level.bytes->begin() + c.bytes.size()), c.bytes);
        ++id;
    }
}

TEST_F(D3D9TexturesTest, BlockFormatsTheHardwareLacksAreDecompressed)
{
    // One DXT5 block of opaque pure red.
    std::vector<uint8_t> block(16, 0);
    // Both alpha endpoints are 0xff and both colour endpoints are 0xf800, which is full red in
    // 565. All indices are 0, so every texel takes the first endpoint.
    block[0] = block[1] = 0xff;
    block[8] = 0x00;
    block[9] = 0xf8;
    block[10] = 0x00;
    block[11] = 0xf8;
    GetGraphicsCaps().textureFormatSupported[kTexFormatBC3] = false;
    Mark();
    Upload(1, 4, 4, kTexFormatBC3, 1, block);
    EXPECT_EQ(Since()[0], "device.CreateTexture(4x4,1,0," + std::to_string(D3DFMT_A8R8G8B8) + ",1)");
    const FakeD3D9SurfaceView level = Level(1, 0);
    // B, G, R, A in memory.
    EXPECT_EQ((*level.bytes)[0], 0);
    EXPECT_EQ((*level.bytes)[1], 0);
    // Five bits of red may widen to 0xf8 or 0xff depending on the rounding, so both pass.
    EXPECT_GE((*level.bytes)[2], 0xf8);
    EXPECT_EQ((*level.bytes)[3], 0xff);
    // Texel 15 is the last of the block, with its red at byte 62; this shows that the whole block
    // was written and not just its start.
    EXPECT_GE((*level.bytes)[15 * 4 + 2], 0xf8);
}

TEST_F(D3D9TexturesTest, ATI2KeepsOnlyLevelsOfWholeBlocksAndSwapsBlockHalves)
{
    // 16 x 16 with five levels: 16, 8, 4 have whole blocks.
    std::vector<uint8_t> data(size_t(CalculateMipLevelsByteSize(16, 16, kTexFormatBC5, 5)), 0);
    // Numbers the bytes of the first block, so the swap shows: stored byte 0 must be source byte
    // 8, and stored byte 8 must be source byte 0.
    for (size_t i = 0; i < 16; ++i)
        data[i] = uint8_t(i);
    Mark();
    Upload(2, 16, 16, kTexFormatBC5, 5, data);
    // Five levels go in and three are created, because the 2 x 2 and 1 x 1 levels are smaller than
    // a 4 x 4 block.
    EXPECT_EQ(Since()[0], "device.CreateTexture(16x16,3,0," + std::to_string(kD3D9FormatATI2) + ",1)");
    const FakeD3D9SurfaceView level = Level(2, 0);
    EXPECT_EQ((*level.bytes)[0], 8);
    EXPECT_EQ((*level.bytes)[8], 0);
    // At least one level remains, even when the top level is itself smaller than a block.
    EXPECT_EQ(ClampBlockMipCount(2, 2, 3), 1);
}

TEST_F(D3D9TexturesTest, AnUploadWithAnotherDimensionOnlyLogs)
{
    LogCapture log;
    Mark();
    const std::vector<uint8_t> data(16, 0);
    // A 3D dimension passed to the 2D upload must be refused before anything is created: no
    // runtime call, one log line and no record for the id.
    m_Device->UploadTexture2DLevels(3, kTexDim3D, data.data(), 2, 2, kTexFormatR8G8B8A8, 1, 0, 0);
    EXPECT_TRUE(Since().empty());
    EXPECT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(m_Device->GetD3D9NativeTexture(3), nullptr);
}

TEST_F(D3D9TexturesTest, CubeFacesFollowTheFaceTableAndStride)
{
    // Two levels per face (2 x 2 and 1 x 1 RGBA), faces 32 bytes apart.
    const int32_t faceBytes = 32;
    // Level 0 takes 2 * 2 * 4 = 16 bytes and level 1 takes 4, so level 1 starts at offset 16 and
    // 12 unused bytes follow before the next face. An upload that ignored the stride would read
    // the wrong values from the second face on.
    std::vector<uint8_t> data(6 * faceBytes, 0);
    for (int face = 0; face < 6; ++face)
    {
        data[size_t(face) * faceBytes] = uint8_t(10 + face);      // red of level 0's first texel
        data[size_t(face) * faceBytes + 16] = uint8_t(20 + face); // red of level 1
    }
    Mark();
    m_Device->UploadCubemap(4, data.data(), int32_t(data.size()), faceBytes, 2, kTexFormatR8G8B8A8, 2, 0, 0);
    m_Textures.push_back(4);
    EXPECT_EQ(Since()[0], "device.CreateCubeTexture(2,2,0," + std::to_string(D3DFMT_A8R8G8B8) + ",1)");
    for (int f = 0; f < 6; ++f)
    {
        // Source face f lands on the D3D face at place f of the order table. For f = 2 that face
        // must hold 12 in level 0 and 22 in level 1.
        const int face = int(kD3D9CubeFaceOrder[f]);
        EXPECT_EQ((*Level(4, 0, face).bytes)[2], 10 + f) << face;
        EXPECT_EQ((*Level(4, 1, face).bytes)[2], 20 + f) << face;
    }
}

TEST_F(D3D9TexturesTest, VolumeTexturesFillEverySliceOfEveryLevel)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool saved = caps.supports3DTextures;
    // 2 x 2 x 2 RGBA and its 1 x 1 x 1 level; red marks the slice.
    std::vector<uint8_t> data(2 * 2 * 2 * 4 + 4, 0);
    // A slice of level 0 is 2 * 2 * 4 = 16 bytes, so the second slice starts at 16 and level 1 at
    // 32.
    data[0] = 10;
    data[16] = 11;
    data[32] = 12;
    TextureUploadParameters p = {};
    p.format = kTexFormatR8G8B8A8;
    p.width = p.height = p.depth = 2;
    p.mipCount = 2;
    // Without 3D support the upload must make no runtime call. Mark is not repeated before the
    // second upload, so the list checked below would also show a stray call from the first.
    caps.supports3DTextures = false;
    Mark();
    m_Device->UploadTexture3D(7, p, data.data());
    EXPECT_TRUE(Since().empty());
    caps.supports3DTextures = true;
    caps.direct3D9.deviceCaps.textureCaps = 0x8000;
    m_Device->UploadTexture3D(7, p, data.data());
    m_Textures.push_back(7);
    caps.supports3DTextures = saved;
    // Each level is locked once as a whole box, and its slices are filled under that one lock.
    EXPECT_EQ(Since(), (std::vector<std::string>{"device.CreateVolumeTexture(2x2x2,2,0," +
                                                     std::to_string(D3DFMT_A8R8G8B8) + ",1)",
                                                 "volume2x2x2.LockBox(0)", "volume2x2x2.LockBox(1)"}));
    void* texture = m_Device->GetD3D9TextureForId(7);
    // B, G, R, A in memory: red is the third byte of each slice's first texel.
    EXPECT_EQ((*FakeD3D9VolumeLevel(texture, 0))[2], 10);
    EXPECT_EQ((*FakeD3D9VolumeLevel(texture, 0))[16 + 2], 11);
    EXPECT_EQ((*FakeD3D9VolumeLevel(texture, 1))[2], 12);
}

TEST_F(D3D9TexturesTest, SamplerSettingsAreSentWhenAUnitTakesANewIdAndAfterTheParametersChange)
{
    Upload(5, 2, 2, kTexFormatR8G8B8A8, 1, std::vector<uint8_t>(16, 0));
    // Trilinear without mips samples bilinear; anisotropy is clamped.
    m_Device->SetTextureSampler(5, kTexDim2D, 2, 0, 16, 0.0f, false, 1, 0);
    const DeviceTextureBinding pixel[] = {{3, 0, 5}};
    Mark();
    m_Device->SetProgramTextures(2, 1, pixel);
    EXPECT_EQ(Since(), (std::vector<std::string>{
                           "device.SetTexture(3,texture)", SamplerState(3, 1, 1), SamplerState(3, 2, 1),
                           SamplerState(3, 3, 1), SamplerState(3, 6, 3), SamplerState(3, 5, 2),
                           SamplerState(3, 7, 1), SamplerState(3, 10, 4), SamplerState(3, 11, 1)}));
    // The unit remembers its id, so binding the same texture again sends neither the texture nor
    // its settings.
    Mark();
    m_Device->SetProgramTextures(2, 1, pixel);
    EXPECT_TRUE(Since().empty());

    // New parameters for a bound texture: the next bind sends everything.
    m_Device->SetTextureSampler(5, kTexDim3D, 1, 1, 16, 0.0f, true, 0, 0);
    Mark();
    m_Device->SetProgramTextures(2, 1, pixel);
    // One SetTexture and eight sampler states, the same number as in the first bind.
    EXPECT_EQ(Since().size(), 9u);
    EXPECT_TRUE(Contains(Since(), SamplerState(3, 10, 1))) << "volume textures get no anisotropy";
    EXPECT_TRUE(Contains(Since(), SamplerState(3, 1, 3)));

    // Vertex units are the vertex samplers; an id without a record binds
    // nothing and is not remembered.
    const DeviceTextureBinding vertex[] = {{1, 0, 5}, {2, 0, 77}};
    Mark();
    m_Device->SetProgramTextures(1, 2, vertex);
    EXPECT_TRUE(Contains(Since(), "device.SetTexture(258,texture)"));
    EXPECT_TRUE(Contains(Since(), "device.SetTexture(259,null)"));
    Mark();
    // Unit 1 is remembered and stays quiet. Unit 2 was given an unknown id, so it is set to null
    // again; that way a texture created later under id 77 is picked up.
    m_Device->SetProgramTextures(1, 2, vertex);
    EXPECT_EQ(Since(), (std::vector<std::string>{"device.SetTexture(259,null)"}));
}

// A page holds 255 records, which is why the 256th needs a new one.
TEST(D3D9NativeTexturePoolTest, TheTwoHundredFiftySixthRecordOpensASecondPage)
{
    D3D9NativeTexturePool pool;
    std::vector<D3D9NativeTexture*> records;
    for (int i = 0; i < D3D9NativeTexturePool::kRecordsPerPage; ++i)
        records.push_back(pool.Allocate());
    EXPECT_EQ(pool.GetPageCount(), 1);
    records.push_back(pool.Allocate());
    EXPECT_EQ(pool.GetPageCount(), 2);
    EXPECT_EQ(pool.GetLiveCount(), 256);
    // The current page fills first; then a freed record of the first page
    // is used again before a third page opens.
    D3D9NativeTexture* freed = records[7];
    freed->address = 1;
    pool.Free(freed);
    // The second page already holds one record, so 254 more fill it. The loop therefore starts at
    // 1, and none of these may be the freed record.
    for (int i = 1; i < D3D9NativeTexturePool::kRecordsPerPage; ++i)
        EXPECT_NE(pool.Allocate(), freed);
    records.push_back(pool.Allocate());
    EXPECT_EQ(records.back(), freed);
    EXPECT_EQ(pool.GetPageCount(), 2);
    // The record was freed with address 1. Getting 3 back shows that a reused record does not
    // carry over the settings of its last owner.
    EXPECT_EQ(records.back()->address, 3u) << "records come back with the default settings";
}

TEST_F(D3D9TexturesTest, ForgettingKeepsTheTextureAndDeletingUnbindsEverywhere)
{
    Upload(6, 2, 2, kTexFormatR8G8B8A8, 1, std::vector<uint8_t>(16, 0));
    auto* texture = static_cast<IUnknown*>(m_Device->GetD3D9TextureForId(6));
    // The test's own reference keeps the texture alive past DeleteTexture. The live count
    // therefore still reads 1 after the delete and reaches 0 only with the Release below, which
    // also proves that forgetting and setting the texture left no extra reference.
    texture->AddRef();
    m_Device->ForgetNativeTexture(6);
    EXPECT_EQ(m_Device->GetD3D9TextureForId(6), nullptr);
    EXPECT_EQ(FakeD3D9LiveTextures(), 1);
    m_Device->SetD3D9NativeTexture(6, texture);
    EXPECT_EQ(m_Device->GetD3D9TextureForId(6), texture);

    // The same texture sits in two pixel units and one vertex unit, and deleting it must clear all
    // three. Otherwise the runtime would keep using a texture whose id is gone.
    const DeviceTextureBinding pixel[] = {{0, 0, 6}, {4, 0, 6}};
    const DeviceTextureBinding vertex[] = {{1, 0, 6}};
    m_Device->SetProgramTextures(2, 2, pixel);
    m_Device->SetProgramTextures(1, 1, vertex);
    Mark();
    m_Device->DeleteTexture(6);
    EXPECT_EQ(Since(), (std::vector<std::string>{"device.SetTexture(0,null)", "device.SetTexture(4,null)",
                                                 "device.SetTexture(258,null)"}));
    EXPECT_EQ(FakeD3D9LiveTextures(), 1);
    texture->Release();
    EXPECT_EQ(FakeD3D9LiveTextures(), 0);
    EXPECT_EQ(m_Device->GetTexturePool().GetLiveCount(), 0);
}

TEST_F(D3D9TexturesTest, CopiesGoLevelByLevelOrThroughStretchRectAndMismatchesLogEachDifference)
{
    // Three levels of RGBA: 64 + 16 + 4 = 84 bytes. The values wrap at 256, which does no harm to
    // the comparison.
    std::vector<uint8_t> source(size_t(CalculateMipLevelsByteSize(4, 4, kTexFormatR8G8B8A8, 3)));
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i * 7);
    Upload(20, 4, 4, kTexFormatR8G8B8A8, 3, source);
    Upload(21, 4, 4, kTexFormatR8G8B8A8, 3, std::vector<uint8_t>(source.size(), 0));
    m_Device->CopyTexture(20, 21);
    for (UINT level = 0; level < 3; ++level)
        EXPECT_EQ(*Level(21, level).bytes, *Level(20, level).bytes) << level;

    // Cubes face by face.
    std::vector<uint8_t> faces(6 * 16);
    for (size_t i = 0; i < faces.size(); ++i)
        faces[i] = uint8_t(i);
    m_Device->UploadCubemap(22, faces.data(), int32_t(faces.size()), 16, 2, kTexFormatR8G8B8A8, 1, 0, 0);
    m_Device->UploadCubemap(23, std::vector<uint8_t>(faces.size(), 0).data(), int32_t(faces.size()), 16, 2,
                            kTexFormatR8G8B8A8, 1, 0, 0);
    m_Textures.insert(m_Textures.end(), {22, 23});
    m_Device->CopyTexture(22, 23);
    // Face 5 is the last one, so a copy that stopped after the first face would fail here.
    EXPECT_EQ(*Level(23, 0, 5).bytes, *Level(22, 0, 5).bytes);

    // Default-pool render textures stretch.
    D3D9RenderSurface* a = Colour(30, 4, 4, kTexDim2D, 0, 0);
    D3D9RenderSurface* b = Colour(31, 4, 4, kTexDim2D, 0, 0);
    ASSERT_TRUE(a && b);
    // D3D9 does not allow ordinary default-pool textures to be locked, so these copies have to go
    // through StretchRect. The trailing 0 is the filter, meaning none.
    Mark();
    m_Device->CopyTexture(30, 31);
    EXPECT_EQ(Matching(Since(), "device.StretchRect"),
              (std::vector<std::string>{"device.StretchRect(texture4x4.level0whole->texture4x4.level0whole,0)"}));

    LogCapture log;
    Upload(24, 2, 4, kTexFormatR5G6B5, 1, std::vector<uint8_t>(16, 0));
    m_Device->CopyTexture(20, 24);
    EXPECT_EQ(log.Records().size(), 2u) << "size and format";
    m_Device->CopyTexture(20, 30);
    // The capture keeps adding up, so 4 means two new lines for this pair after the two of the
    // pair before.
    EXPECT_EQ(log.Records().size(), 4u) << "pool and usage";
}

TEST_F(D3D9TexturesTest, VolumeLevelsCompareAndCopyElementBySliceButNotByRegion)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool saved = caps.supports3DTextures;
    caps.supports3DTextures = true;
    caps.direct3D9.deviceCaps.textureCaps = 0x8000;
    // 2 x 2 x 2 RGBA and its 1 x 1 x 1 level.
    std::vector<uint8_t> source(2 * 2 * 2 * 4 + 4);
    // Counting from 1 gives 36 bytes without a zero, so a destination that is still zero cannot
    // pass for a copy.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i + 1);
    TextureUploadParameters p = {};
    p.format = kTexFormatR8G8B8A8;
    p.width = p.height = p.depth = 2;
    p.mipCount = 2;
    m_Device->UploadTexture3D(60, p, source.data());
    m_Device->UploadTexture3D(61, p, std::vector<uint8_t>(source.size(), 0).data());
    m_Textures.insert(m_Textures.end(), {60, 61});
    // Only the uploads need the support flag; the copies below work on textures that already
    // exist.
    caps.supports3DTextures = saved;

    TextureRegionCopy region = {};
    region.sourceId = 60;
    region.destinationId = 61;
    region.width = region.height = 1;
    // The same region passes this check and is still refused by CopyTextureRegionContents further
    // down, so a positive answer says that the textures match, not that a rectangle can be copied.
    EXPECT_TRUE(m_Device->CheckTextureCopy(region));
    for (int32_t mip : {0, 1})
    {
        TextureElementCopy copy = {};
        copy.sourceId = 60;
        copy.destinationId = 61;
        copy.sourceMip = copy.destinationMip = mip;
        m_Device->CopyTextureElement(copy);
        EXPECT_EQ(*FakeD3D9VolumeLevel(m_Device->GetD3D9TextureForId(61), UINT(mip)),
                  *FakeD3D9VolumeLevel(m_Device->GetD3D9TextureForId(60), UINT(mip)))
            << mip;
    }

    // A rectangle of a volume, or an element between a volume and a 2D
    // texture of the same level size, is refused with a log line.
    LogCapture log;
    EXPECT_FALSE(m_Device->CopyTextureRegionContents(region));
    Upload(62, 2, 2, kTexFormatR8G8B8A8, 1, std::vector<uint8_t>(16, 0));
    TextureElementCopy mixed = {};
    mixed.sourceId = 60;
    mixed.destinationId = 62;
    // Level 0 is 2 x 2 in both textures, so width and height alone would let this through; the
    // refusal has to come from the kind of texture.
    m_Device->CopyTextureElement(mixed);
    EXPECT_EQ(log.Records().size(), 2u);
    EXPECT_TRUE(std::all_of(Level(62, 0).bytes->begin(), Level(62, 0).bytes->end(),
                            [](uint8_t b) { return b == 0; }));
}

TEST(D3D9CopyLockedRowsTest, BlockFormatsCopyFourRowsPerStepWithTheSmallerPitch)
{
    // An 8 x 8 DXT1 level has two rows of blocks of 16 bytes.
    std::vector<uint8_t> source(2 * 24), destination(2 * 16, 0xee);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i);
    // A DXT1 block is 8 bytes, so 8 texels make 2 blocks or 16 bytes, and 8 lines make 2 rows of
    // blocks. The source pitch of 24 leaves 8 bytes of padding per row, and copying 24 would run
    // past the 32-byte destination.
    CopyLockedRows(source.data(), 24, destination.data(), 16, 8, D3DFMT_DXT1);
    EXPECT_EQ(std::vector<uint8_t>(destination.begin(), destination.begin() + 16),
              std::vector<uint8_t>(source.begin(), source.begin() + 16));
    // The second row comes from offset 24, not 16: each side advances by its own pitch, and only
    // the copied length is the smaller of the two.
    EXPECT_EQ(std::vector<uint8_t>(destination.begin() + 16, destination.end()),
              std::vector<uint8_t>(source.begin() + 24, source.begin() + 40));
}

// New pixels for the corner of the top level, in the format of the upload;
// another format or a rectangle larger than the level is refused.
TEST_F(D3D9TexturesTest, ASubImageReplacesTheCornerOfTheTopLevel)
{
    Upload(42, 4, 4, kTexFormatR8G8B8A8, 1, std::vector<uint8_t>(4 * 4 * 4, 0));
    TextureUploadParameters p = {};
    p.format = kTexFormatR8G8B8A8;
    p.width = 3;
    p.height = 2;
    p.mipCount = 1;
    const std::vector<uint8_t> patch(3 * 2 * 4, 0xCD);
    m_Device->UploadTextureSubImage2D(42, p, patch.data());
    const FakeD3D9SurfaceView level = Level(42, 0);
    // A copy of the bytes, not a reference, so the check after the refused uploads compares with
    // the state before them.
    const std::vector<uint8_t> written = *level.bytes;
    // Texels outside the 3 x 2 corner must still be 0, so a write that ignored the level's pitch
    // and packed the rows together would be noticed.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(written[size_t(y) * level.pitch + size_t(x) * 4], x < 3 && y < 2 ? 0xCD : 0) << x << "," << y;

    LogCapture log;
    TextureUploadParameters otherFormat = p;
    otherFormat.format = kTexFormatR32G32B32A32F;
    // Each buffer is sized for what its parameters claim, here 16 bytes per texel, so even an
    // upload that was wrongly accepted would not read past the end.
    const std::vector<uint8_t> wide(3 * 2 * 16, 0x11);
    m_Device->UploadTextureSubImage2D(42, otherFormat, wide.data());
    TextureUploadParameters tooLarge = p;
    tooLarge.width = 5;
    const std::vector<uint8_t> large(5 * 2 * 4, 0x22);
    m_Device->UploadTextureSubImage2D(42, tooLarge, large.data());
    m_Device->UploadTextureSubImage2D(98, p, patch.data());
    EXPECT_EQ(*Level(42, 0).bytes, written);
    EXPECT_EQ(log.Records().size(), 2u) << "one line for each refused rectangle, none for an unknown id";
}

TEST_F(D3D9TexturesTest, RegionCopiesCopyTheRectangle)
{
    std::vector<uint8_t> source(4 * 4 * 4);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i);
    Upload(40, 4, 4, kTexFormatR8G8B8A8, 1, source);
    Upload(41, 4, 4, kTexFormatR8G8B8A8, 1, std::vector<uint8_t>(source.size(), 0));
    TextureRegionCopy copy = {};
    copy.sourceId = 40;
    copy.destinationId = 41;
    copy.sourceX = 2;
    copy.sourceY = 1;
    copy.width = 2;
    copy.height = 2;
    copy.destinationX = 0;
    copy.destinationY = 2;
    EXPECT_TRUE(m_Device->CopyTextureRegionContents(copy));
    const std::vector<uint8_t>& from = *Level(40, 0).bytes;
    const std::vector<uint8_t>& to = *Level(41, 0).bytes;
    // Rows are 16 bytes. For y = 0 the destination bytes 32 to 39 must equal the source bytes 24
    // to 31, which is texel (2, 1) copied to (0, 2). The rest of the row, and the two rows above,
    // must stay 0.
    for (int y = 0; y < 2; ++y)
    {
        EXPECT_TRUE(std::equal(to.begin() + (2 + y) * 16, to.begin() + (2 + y) * 16 + 8, from.begin() + (1 + y) * 16 + 8))
            << y;
        EXPECT_TRUE(std::all_of(to.begin() + (2 + y) * 16 + 8, to.begin() + (3 + y) * 16, [](uint8_t b) { return b == 0; }));
    }
    EXPECT_TRUE(std::all_of(to.begin(), to.begin() + 32, [](uint8_t b) { return b == 0; }));

    // Outside the level, or between textures that do not match: false.
    LogCapture log;
    // 3 + 2 = 5 goes past the width of 4 by one texel.
    copy.sourceX = 3;
    EXPECT_FALSE(m_Device->CopyTextureRegionContents(copy));
    // Puts the rectangle back inside the level, so the next refusal can only come from the unknown
    // destination id.
    copy.sourceX = 0;
    copy.destinationId = 99;
    EXPECT_FALSE(m_Device->CopyTextureRegionContents(copy));
    EXPECT_FALSE(m_Device->CheckTextureCopy(copy));

    // Render textures stretch between the two rectangles.
    ASSERT_TRUE(Colour(50, 4, 4, kTexDim2D, 0, 0) && Colour(51, 4, 4, kTexDim2D, 0, 0));
    // Clears the offsets and ids left from the copies above.
    copy = {};
    copy.sourceId = 50;
    copy.destinationId = 51;
    copy.width = copy.height = 2;
    copy.destinationX = 2;
    Mark();
    m_Device->CopyTextureRegion(copy);
    // Rectangles are logged as left, top, right, bottom, so a width of 2 at destinationX 2 reads
    // as [2,0,4,2].
    EXPECT_EQ(Matching(Since(), "device.StretchRect"),
              (std::vector<std::string>{"device.StretchRect(texture4x4.level0[0,0,2,2]->texture4x4.level0[2,0,4,2],0)"}));
}

} // namespace
