/*
 * Checks the bindings of cube maps, texture arrays, cube arrays, volumes and sparse textures on a
 * recording device. MakeDevice supplies a device that reports a fixed tile size and notes tile
 * uploads, and SetUp then switches on the capabilities that creation depends on. Tests create a
 * native texture behind a wrapper, write and read colours through script arrays, and look at
 * exceptions, the log or the recorded tiles. The capabilities are shared state, which the last
 * test changes midway to act as a device without sparse support.
 */
#include "RenderingBindingsFixture.h"

#include "gfx/textures/CubeMapArrayTexture.h"
#include "gfx/textures/CubeMapTexture.h"
#include "gfx/textures/SparseTexture.h"
#include "gfx/textures/TextureArray.h"
#include "gfx/textures/VolumeTexture.h"
#include "bindings/TextureBindings.h"
#include "bindings/TextureKindBindings.h"

namespace
{

// Reports a tile size for sparse textures and records the tiles it is sent.
class SparseDevice : public TextureRecordingDevice
{
public:
    // The device chooses the tile size and returns it through the two pointers. Width and height
    // differ so that a mix-up between them shows in the tile checks.
    void CreateSparseTexture(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t* width,
                             int32_t* height) override
    {
        *width = 64;
        *height = 32;
    }
    void UpdateSparseTile(int32_t, int32_t tileX, int32_t tileY, int32_t mip, const uint8_t* data, int32_t,
                          int32_t) override
    {
        // The last entry is 1 when pixels came along and 0 for a null pointer, which is how an
        // unload is told from an upload.
        tiles.push_back({tileX, tileY, mip, data != nullptr ? 1 : 0});
    }
    // One entry per upload or unload, in call order: tile x, tile y, mip, and whether there was
    // data. Refused calls leave no entry, so the size tells whether anything reached the device.
    std::vector<std::array<int32_t, 4>> tiles;
};

class TextureKindBindingsTest : public RenderingBindingsTest
{
protected:
    TextureRecordingDevice* MakeDevice() override
    {
        // Kept in a member as well as returned, because the base type does not expose the tile
        // list.
        sparse = NewTagged<SparseDevice>(kGraphicsDeviceCategory);
        return sparse;
    }
    void SetUp() override
    {
        // The base set-up goes first, so the capabilities written below are the ones the test body
        // sees.
        RenderingBindingsTest::SetUp();
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.supports2DArrayTextures = true;
        caps.supportsCubeArrayTextures = true;
        // A cube takes six layers, so 24 allow 24 / 6 = 4 cubes. The creation test relies on this
        // number for its limit.
        caps.maxTextureArrayLayers = 24;
        caps.max3DTextureSize = 256;
        // Anything but zero serves here as sparse support; the sparse test sets it to 0 to take
        // the support away. Each test starts from 1 again, as SetUp runs before it.
        caps.sparseTextureTier = 1;
        for (bool& supported : caps.textureFormatSupported)
            supported = true;
    }
    ScriptObject* Colors(const std::vector<Color>& values) const
    {
        return Values(CoreScriptClasses().ColorClass, values);
    }
    static std::vector<Color> Filled(size_t count, const Color& color) { return std::vector<Color>(count, color); }

    SparseDevice* sparse = nullptr;
};

TEST_F(TextureKindBindingsTest, CreationRefusalsAreLoggedAndRaised)
{
    LogCapture log;
    // The wrapper is made inside the call because nothing looks at it afterwards. The refusal has
    // to show twice: in the exception and in a log line that gives the size.
    EXPECT_EQ(Raised([] { Texture3DCreate(NewWrapper(), 4, 4, 3, kTexFormatR8G8B8A8, false); }).rfind(kEngineException, 0),
              0u);
    EXPECT_TRUE(Logged("4 x 4 x 3"));

    // 24 layers hold 4 cubes.
    EXPECT_EQ(Raised([] { CubemapArrayCreate(NewWrapper(), 8, 5, kTexFormatR8G8B8A8, false, false); })
                  .rfind(kEngineException, 0),
              0u);
    EXPECT_TRUE(Logged("1 to 4"));
    ScriptObject* fits = NewWrapper();
    // Exactly at the limit of 4 cubes, one below the refused 5, so the bound is inclusive. The
    // last argument asks for linear data, hence colour space 0.
    CubemapArrayCreate(fits, 8, 4, kTexFormatR8G8B8A8, false, true);
    EXPECT_EQ(CubemapArrayGetCubeCount(fits), 4);
    EXPECT_EQ(Native<Texture>(fits)->GetColorSpace(), 0) << "linear";

    EXPECT_EQ(Raised([] { CubemapCreate(NewWrapper(), 6, kTexFormatR8G8B8A8, false); }).rfind(kEngineException, 0),
              0u);
    // An array needs at least one slice; 0 is refused with the same kind of exception as the bad
    // sizes above.
    EXPECT_EQ(Raised([] { Texture2DArrayCreate(NewWrapper(), 8, 8, 0, kTexFormatR8G8B8A8, false, false); })
                  .rfind(kEngineException, 0),
              0u);
}

TEST_F(TextureKindBindingsTest, FacesSlicesAndVolumeLevelsRoundTrip)
{
    const Color red(1, 0, 0, 1), blue(0, 0, 1, 1);
    ScriptObject* cube = NewWrapper();
    CubemapCreate(cube, 4, kTexFormatR8G8B8A8, true);
    CubemapSetPixels(cube, Colors(Filled(16, red)), 3, 0);
    // Writes the same coordinates on face 2 that face 3 holds in red. Reading both back shows that
    // the faces have separate storage.
    CubemapSetPixel(cube, 2, 1, 1, &blue);
    EXPECT_EQ(Elements<Color>(CubemapGetPixels(cube, 3, 0)), Filled(16, red));
    // Level 1 of a face with side 4 is 2 x 2, so 4 colours.
    EXPECT_EQ(GetScriptArrayLength(CubemapGetPixels(cube, 3, 1)), 4u);
    Color read;
    CubemapGetPixel(cube, 2, 1, 1, &read);
    EXPECT_EQ(read, blue);
    CubemapGetPixel(cube, 3, 1, 1, &read);
    EXPECT_EQ(read, red);

    ScriptObject* slices = NewWrapper();
    Texture2DArrayCreate(slices, 2, 2, 3, kTexFormatR8G8B8A8, false, false);
    Texture2DArraySetPixels(slices, Colors(Filled(4, blue)), 2, 0);
    EXPECT_EQ(Elements<Color>(Texture2DArrayGetPixels(slices, 2, 0)), Filled(4, blue));
    // The neighbouring slice must not have changed, which a write that ignored the slice index
    // would fail.
    EXPECT_NE(Elements<Color>(Texture2DArrayGetPixels(slices, 1, 0)), Filled(4, blue));
    EXPECT_EQ(Texture2DArrayGetDepth(slices), 3);

    ScriptObject* cubes = NewWrapper();
    CubemapArrayCreate(cubes, 2, 2, kTexFormatR8G8B8A8, false, false);
    // The face comes before the cube: 5 is the last face, 1 the second cube, 0 the mip. Reading
    // face 5 of cube 0 below shows that the cube index counts too.
    CubemapArraySetPixels(cubes, Colors(Filled(4, red)), 5, 1, 0);
    EXPECT_EQ(Elements<Color>(CubemapArrayGetPixels(cubes, 5, 1, 0)), Filled(4, red));
    EXPECT_NE(Elements<Color>(CubemapArrayGetPixels(cubes, 5, 0, 0)), Filled(4, red));

    ScriptObject* volume = NewWrapper();
    Texture3DCreate(volume, 2, 2, 4, kTexFormatR8G8B8A8, true);
    EXPECT_EQ(Texture3DGetDepth(volume), 4);
    EXPECT_EQ(Texture3DGetFormat(volume), kTexFormatR8G8B8A8);
    Texture3DSetPixels(volume, Colors(Filled(16, blue)), 0);
    EXPECT_EQ(Elements<Color>(Texture3DGetPixels(volume, 0)), Filled(16, blue));
    // Depth shrinks with the other sides: 2 x 2 x 4 becomes 1 x 1 x 2 at level 1, so 2 colours.
    // Level 0 holds 2 * 2 * 4 = 16.
    EXPECT_EQ(GetScriptArrayLength(Texture3DGetPixels32(volume, 1)), 2u);
}

TEST_F(TextureKindBindingsTest, MakingAKindUnreadableRaisesOnItsPixelBindings)
{
    ScriptObject* volume = NewWrapper();
    Texture3DCreate(volume, 2, 2, 2, kTexFormatR8G8B8A8, false);
    // As with 2D textures, the third argument of an apply drops the readable pixels; the array and
    // the cube below follow the same pattern.
    Texture3DApply(volume, false, true);
    EXPECT_EQ(Raised([&] { Texture3DGetPixels(volume, 0); }).rfind(kEngineException, 0), 0u);
    ScriptObject* slices = NewWrapper();
    Texture2DArrayCreate(slices, 2, 2, 2, kTexFormatR8G8B8A8, false, false);
    Texture2DArrayApply(slices, false, true);
    EXPECT_EQ(Raised([&] { Texture2DArrayGetPixels32(slices, 0, 0); }).rfind(kEngineException, 0), 0u);
    ScriptObject* cube = NewWrapper();
    CubemapCreate(cube, 2, kTexFormatR8G8B8A8, false);
    CubemapApply(cube, false, true);
    EXPECT_EQ(Raised([&] { CubemapGetPixels(cube, 0, 0); }).rfind(kEngineException, 0), 0u);
    EXPECT_EQ(Raised([] { CubemapGetPixels(nullptr, 0, 0); }), kNullReference);
}

TEST_F(TextureKindBindingsTest, CubeApplyAsksForMipRegenerationWhateverTheFormat)
{
    ScriptObject* cube = NewWrapper();
    CubemapCreate(cube, 8, kTexFormatBC1, true);
    ScriptObject* flat = NewWrapper();
    Texture2DCreate(flat, 8, 8, kTexFormatBC1, true, false, 0);
    LogCapture log;
    // The flat texture goes first because both calls share one capture: the log must still be
    // empty here, before the cube adds its refusal.
    Texture2DApply(flat, true, false);
    EXPECT_TRUE(LogCapture::Records().empty()) << "the 2D apply skips the rebuild of a compressed texture";
    CubemapApply(cube, true, false);
    EXPECT_TRUE(Logged("compressed cube maps")) << "the cube apply asks and is turned down";
}

TEST_F(TextureKindBindingsTest, SmoothingSeamsBlendFaceEdgesOnlyWithAWidth)
{
    ScriptObject* cube = NewWrapper();
    CubemapCreate(cube, 8, kTexFormatR8G8B8A8, true);
    for (int32_t face = 0; face < 6; ++face)
    {
        // Gives the faces greys from 0 to 1 in steps of 0.2. Face 0 is black and the others are
        // brighter, so a blend across its edge must change its colour.
        const float v = float(face) / 5.0f;
        CubemapSetPixels(cube, Colors(Filled(64, Color(v, v, v, 1))), face, 0);
    }
    // Taken from the texture rather than from the input, so rounding to 8 bits can't look like a
    // change.
    const std::vector<Color> before = Elements<Color>(CubemapGetPixels(cube, 0, 0));
    // Width 0 means no smoothing and has to leave the face exactly as it was.
    CubemapSmoothEdges(cube, 0);
    EXPECT_EQ(Elements<Color>(CubemapGetPixels(cube, 0, 0)), before);
    CubemapSmoothEdges(cube, 2);
    const std::vector<Color> after = Elements<Color>(CubemapGetPixels(cube, 0, 0));
    EXPECT_NE(after.front(), before.front()) << "a corner texel takes its neighbours' colours";
    // Texel (3, 3) of the 8 x 8 face has three texels between it and the nearest edge, out of
    // reach of a width of 2.
    EXPECT_EQ(after[3 * 8 + 3], before[3 * 8 + 3]) << "the middle stays";
}

TEST_F(TextureKindBindingsTest, SparseTexturesClampTheirChainAndCheckEveryTile)
{
    ScriptObject* full = NewWrapper();
    SparseTextureCreate(full, 256, 128, kTexFormatR8G8B8A8, 100, false);
    // The full chain from 256 down to 1 has 9 levels, so a request for 100 is cut to 9. A request
    // for 0 becomes 1 below.
    EXPECT_EQ(Native<Texture>(full)->GetMipLevelCount(), 9);
    ScriptObject* single = NewWrapper();
    SparseTextureCreate(single, 256, 128, kTexFormatR8G8B8A8, 0, false);
    EXPECT_EQ(Native<Texture>(single)->GetMipLevelCount(), 1);
    EXPECT_EQ(SparseTextureGetTileWidth(full), 64);
    EXPECT_EQ(SparseTextureGetTileHeight(full), 32);
    EXPECT_TRUE(SparseTextureIsCreated(full));

    ScriptObject* tile = Values(CoreScriptClasses().Color32Class, std::vector<PackedColor>(64 * 32));
    // The highest valid tile: 256 / 64 = 4 across and 128 / 32 = 4 down, so both indices end at 3.
    // The array holds one full tile, 64 * 32 colours.
    SparseTextureUpdateTile(full, 3, 3, 0, tile);
    ASSERT_EQ(sparse->tiles.size(), 1u);
    {
        LogCapture log;
        // 256 / 64 = 4 tiles across, 0 to 3.
        SparseTextureUpdateTile(full, 4, 0, 0, tile);
        // The byte count is right for a tile of 4-byte texels, so the row index 4 is the only
        // thing wrong.
        SparseTextureUpdateTileRaw(full, 0, 4, 0, Bytes(std::vector<uint8_t>(64 * 32 * 4)));
        // With 9 levels the mips run from 0 to 8, which makes 9 the first one past the end.
        SparseTextureUpdateTile(full, 0, 0, 9, tile);
        // Valid position, but 5 colours can't fill a tile of 2048.
        SparseTextureUpdateTile(full, 0, 0, 0, Values(CoreScriptClasses().Color32Class, std::vector<PackedColor>(5)));
        EXPECT_EQ(LogCapture::Records().size(), 4u);
        EXPECT_EQ(sparse->tiles.size(), 1u) << "nothing more was uploaded";
    }
    SparseTextureUnloadTile(full, 1, 1, 0);
    ASSERT_EQ(sparse->tiles.size(), 2u);
    EXPECT_EQ(sparse->tiles[1][3], 0) << "unloading sends no data";

    // Support is withdrawn while the texture already exists, so this covers both a new creation,
    // which raises, and an update of an old texture, which sends nothing.
    GetGraphicsCaps().sparseTextureTier = 0;
    LogCapture log;
    EXPECT_EQ(Raised([] { SparseTextureCreate(NewWrapper(), 256, 256, kTexFormatR8G8B8A8, -1, false); })
                  .rfind(kEngineException, 0),
              0u);
    SparseTextureUpdateTile(full, 0, 0, 0, tile);
    EXPECT_EQ(sparse->tiles.size(), 2u) << "without device support nothing happens";
}

} // namespace
