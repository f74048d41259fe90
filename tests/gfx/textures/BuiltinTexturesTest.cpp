/*
 * Creates the built-in textures and checks their pixels, the default texture for each dimension,
 * and the global texture properties bound on the device. The capability flags decide which
 * textures and formats are made, so a test that depends on them sets them before calling
 * CreateBuiltinTextures. The textures are global and a repeated create call makes nothing new, so
 * the fixture destroys them after each test to let the next one start afresh. Expected values are
 * mostly recomputed from the same formulas, with results read from the image, from raw storage or
 * from the device's property table.
 */
#include "TextureTestSupport.h"

#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/LightFalloff.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/CubeMapArrayTexture.h"
#include "gfx/textures/CubeMapTexture.h"
#include "gfx/textures/TextureArray.h"
#include "gfx/textures/VolumeTexture.h"
#include "images/Image.h"

#include <cstring>

namespace
{

void RegisterTextureKinds()
{
    RegisterCubeMapTextureClass();
    RegisterTextureArrayClass();
    RegisterCubeMapArrayTextureClass();
    RegisterVolumeTextureClass();
}

class BuiltinTexturesTest : public TextureTestBase
{
protected:
    void SetUp() override
    {
        // The hook is assigned before the base set-up so that it is there when the classes get
        // registered.
        registerMore = &RegisterTextureKinds;
        TextureTestBase::SetUp();
    }
    // Switches volume textures, both array kinds and the 16-bit format together. It has to run
    // before the textures are created. Plain cube maps have no flag here.
    void SetSupport(bool all)
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.supports3DTextures = caps.supports2DArrayTextures = caps.supportsCubeArrayTextures = all;
        caps.textureFormatSupported[kTexFormatR16] = all;
    }
    // The texture word of a built-in global texture property.
    int32_t BoundTexture(int32_t index) const { return device->GetBuiltinValues().textures[index].words[0]; }
    // A property's first word is the texture id, 0 when unbound, and its second word is the
    // dimension.
    int32_t BoundDimension(int32_t index) const { return device->GetBuiltinValues().textures[index].words[1]; }
    // The 16-bit lookups have no image view: read the storage.
    static uint16_t WordAt(Texture2D* texture, int32_t x)
    {
        const TexturePixelStorage* storage = texture->GetPixelStorage();
        uint16_t v = 0;
        // The storage must reach past the whole word: x = 1023 needs 2048 bytes. Missing or short
        // storage gives 0. The offset has no row part, so this reads the first row.
        if (storage && storage->bytes.size() >= size_t(x + 1) * 2)
            std::memcpy(&v, storage->GetBytes() + x * 2, 2);
        return v;
    }
    void TearDown() override
    {
        // The textures go first, while the device and classes of the base fixture are still there.
        DestroyBuiltinTextures();
        TextureTestBase::TearDown();
    }
    static uint8_t ByteAt(Texture2D* texture, int32_t x, int32_t y, int32_t channel)
    {
        ImageRef image;
        EXPECT_TRUE(texture->GetWritableImage(image, 0, 0));
        // The channel is a byte offset inside the pixel: with 4 bytes per pixel, x = 3 and channel
        // 2 read byte 14 of the row. One-byte formats need channel 0.
        return image.GetRowPtr(y)[x * GetTextureFormatBytesPerPixel(texture->GetTextureFormat()) + channel];
    }
};

TEST_F(BuiltinTexturesTest, TheTexturesAreMadeOnceWithTheirPixels)
{
    CreateBuiltinTextures();
    ASSERT_TRUE(AreBuiltinTexturesCreated());
    Texture2D* white = GetBuiltinDefaultTexture();
    Texture2D* black = GetBuiltinBlackTexture();
    Texture2D* normal = GetBuiltinFlatNormalTexture();
    Texture2D* falloff = GetBuiltinFalloffTexture();
    ASSERT_TRUE(white && black && normal && falloff);
    EXPECT_EQ(ByteAt(white, 3, 3, 2), 0xFF);
    EXPECT_EQ(ByteAt(black, 1, 2, 3), 0);
    EXPECT_EQ(ByteAt(normal, 0, 0, 2), 0xFF);
    // 0x7F stands for a component of about zero and 0xFF for one, so the normal points straight
    // along z. It is stored as data and not as a colour, hence the different colour space.
    EXPECT_EQ(ByteAt(normal, 0, 0, 0), 0x7F);
    EXPECT_EQ(white->GetColorSpace(), 1);
    EXPECT_EQ(normal->GetColorSpace(), 0);
    // The falloff: full at the centre, almost nothing at an edge, nothing in a corner.
    EXPECT_EQ(falloff->GetDataWidth(), 64);
    // With an even width of 64 no pixel lies exactly at the centre; (31, 31) is half a pixel away
    // on both axes, so 254 is accepted too.
    EXPECT_GE(ByteAt(falloff, 31, 31, 0), 254);
    EXPECT_LT(ByteAt(falloff, 0, 31, 0), 10);
    EXPECT_EQ(ByteAt(falloff, 0, 0, 0), 0);
    EXPECT_EQ(black->GetTextureId(), GetBuiltinBlackTextureId());
    // Dimensions 2 and 1 share the grey default; 0 has none.
    EXPECT_NE(GetDefaultTextureIdForDimension(2), 0);
    EXPECT_EQ(GetDefaultTextureIdForDimension(1), GetDefaultTextureIdForDimension(2));
    EXPECT_EQ(GetDefaultTextureIdForDimension(0), 0);
    EXPECT_EQ(GetDefaultTextureIdForDimension(9), 0);
    CreateBuiltinTextures();
    // Comparing the pointers shows that the existing texture was kept and not replaced by an equal
    // one.
    EXPECT_EQ(GetBuiltinDefaultTexture(), white) << "a second call makes nothing";
}

TEST_F(BuiltinTexturesTest, WithEveryKindTheDefaultsAndGlobalPropertiesAreBound)
{
    SetSupport(true);
    CreateBuiltinTextures();
    const int32_t white = GetBuiltinDefaultTexture()->GetTextureId();
    const int32_t black = GetBuiltinBlackTextureId();
    const int32_t blackCube = GetBuiltinBlackCubemapId();
    ASSERT_NE(blackCube, 0);
    EXPECT_EQ(GetBuiltinBlackCubemap()->GetDimension(), kTexDimCube);
    for (int32_t dimension = 2; dimension <= 6; ++dimension)
        EXPECT_NE(GetDefaultTextureIdForDimension(dimension), 0) << dimension;
    // The slots were bound before "any" took the 2D default.
    EXPECT_EQ(GetDefaultTextureSlotForDimension(1).texture, 0);
    EXPECT_EQ(GetDefaultTextureSlotForDimension(3).texture, GetDefaultTextureIdForDimension(3));
    EXPECT_EQ(GetDefaultTextureSlotForDimension(3).dimension, 3);
    EXPECT_EQ(GetDefaultTextureSlotForDimension(2).texture, GetDefaultTextureIdForDimension(2));
    EXPECT_EQ(GetDefaultTextureEntry(4).texture, GetDefaultTextureIdForDimension(4)) << "the look-ups see the table";

    // Property index, expected texture id and expected dimension. Black and the black cube appear
    // twice because two properties share each of them.
    const struct
    {
        int32_t index;
        int32_t texture;
        int32_t dimension;
    } bound[] = {{0, white, 2},
                 {1, black, 2},
                 {7, GetBuiltinFlatNormalTexture()->GetTextureId(), 2},
                 {8, blackCube, 4},
                 {14, black, 2},
                 {15, GetBuiltinDitherTexture3D()->GetTextureId(), 3},
                 {16, GetBuiltinDitherTexture()->GetTextureId(), 2},
                 {17, GetBuiltinRandomRotationTexture()->GetTextureId(), 2},
                 {18, GetBuiltinPowerLookupTexture()->GetTextureId(), 2},
                 {19, blackCube, 4}};
    for (const auto& b : bound)
    {
        EXPECT_EQ(BoundTexture(b.index), b.texture) << b.index;
        EXPECT_EQ(BoundDimension(b.index), b.dimension) << b.index;
    }
    // Properties 2 to 6 are checked by how they relate to each other and to white, not against a
    // known texture id.
    EXPECT_NE(BoundTexture(2), 0) << "red";
    EXPECT_NE(BoundTexture(2), white);
    EXPECT_EQ(BoundTexture(3), BoundTexture(4)) << "mid grey twice";
    EXPECT_EQ(BoundTexture(5), BoundTexture(6)) << "the ramp twice";
    EXPECT_EQ(BoundTexture(20), 0) << "the rest stay unbound";

    // 16-bit lookups: the falloff curve over x / width.
    Texture2D* attenuation = GetBuiltinAttenuationTexture();
    ASSERT_EQ(attenuation->GetTextureFormat(), kTexFormatR16);
    EXPECT_EQ(attenuation->GetDataWidth(), 1024);
    EXPECT_EQ(WordAt(attenuation, 0), 65535);
    // Entry x samples the curve at x / 1024, so 512 stands for 0.5 and the last entry stops just
    // short of 1. Adding 0.5 before the cast rounds to the nearest integer.
    EXPECT_EQ(WordAt(attenuation, 512), uint16_t(LightFalloff(0.5f) * 65535.0f + 0.5f));
    EXPECT_EQ(WordAt(attenuation, 1023), uint16_t(LightFalloff(1023.0f / 1024.0f) * 65535.0f + 0.5f));
    EXPECT_LT(WordAt(attenuation, 1023), 100);
    EXPECT_EQ(GetBuiltinPowerLookupTexture()->GetTextureFormat(), kTexFormatR16);
}

TEST_F(BuiltinTexturesTest, WithoutThreeDimensionsOrSixteenBitsTheyAreLeftOut)
{
    // With the flags off, the affected defaults stay 0 and property 15 stays unbound, while the
    // lookup tables are still made, in 8 bits.
    SetSupport(false);
    CreateBuiltinTextures();
    EXPECT_EQ(GetBuiltinDitherTexture3D(), nullptr);
    EXPECT_EQ(BoundTexture(15), 0);
    EXPECT_EQ(GetDefaultTextureIdForDimension(3), 0);
    EXPECT_EQ(GetDefaultTextureIdForDimension(5), 0);
    EXPECT_EQ(GetDefaultTextureIdForDimension(6), 0);
    EXPECT_NE(GetDefaultTextureIdForDimension(4), 0) << "cube maps need no support flag";
    Texture2D* attenuation = GetBuiltinAttenuationTexture();
    ASSERT_EQ(attenuation->GetTextureFormat(), kTexFormatA8);
    EXPECT_EQ(ByteAt(attenuation, 0, 0, 0), 255);
    // The table keeps its 1024 entries in the 8-bit form: 256 / 1024 = 0.25, scaled to 255 and not
    // 65535.
    EXPECT_EQ(ByteAt(attenuation, 256, 0, 0), uint8_t(LightFalloff(0.25f) * 255.0f + 0.5f));
    EXPECT_EQ(GetBuiltinPowerLookupTexture()->GetTextureFormat(), kTexFormatA8);
}

TEST_F(BuiltinTexturesTest, DitherPatternsRotationsAndThePowerLookup)
{
    CreateBuiltinTextures();
    Texture2D* dither = GetBuiltinDitherTexture();
    ASSERT_TRUE(dither);
    EXPECT_EQ(dither->GetDataWidth(), 4);
    EXPECT_EQ(dither->GetDataHeight(), 64);
    // Thresholds for a 4 by 4 cell: a pixel is on when its threshold is below the level. Level 0
    // lights none, level 1 lights the one with 0, and level 7 lights seven. The nines are never
    // reached.
    static const uint8_t kMatrix[16] = {0, 9, 3, 9, 9, 4, 9, 7, 2, 9, 1, 9, 9, 6, 9, 5};
    for (int32_t level = 0; level < 8; ++level)
        for (int32_t row = 0; row < 4; ++row)
            for (int32_t x = 0; x < 4; ++x)
            {
                const bool on = kMatrix[row * 4 + x] < level;
                EXPECT_EQ(ByteAt(dither, x, 4 * level + row, 0), on ? 0xFF : 0) << level;
                // The second half holds the inverted patterns in reverse order: level 0 fills rows
                // 60 to 63 and level 7 rows 32 to 35, right after its own pattern in rows 28 to
                // 31.
                EXPECT_EQ(ByteAt(dither, x, 60 - 4 * level + row, 0), on ? 0 : 0xFF) << level;
            }

    // Each rotation pixel is (cos, -sin, sin, cos) around one half.
    Texture2D* rotation = GetBuiltinRandomRotationTexture();
    ASSERT_TRUE(rotation);
    bool differ = false;
    for (int32_t i = 0; i < 16; ++i)
    {
        EXPECT_EQ(ByteAt(rotation, i, i, 0), ByteAt(rotation, i, i, 3));
        // Sine and its negative lie mirrored around 127.5, so their bytes add up to 255, give or
        // take one for rounding.
        EXPECT_NEAR(int(ByteAt(rotation, i, i, 1)) + int(ByteAt(rotation, i, i, 2)), 255, 1);
        // The angles are random, so no exact value is expected; it is enough that one pixel on the
        // diagonal differs from the first.
        differ |= ByteAt(rotation, i, i, 0) != ByteAt(rotation, 0, 0, 0);
    }
    EXPECT_TRUE(differ);

    // Brighter towards u = 1; the last column fades out at the sharpest exponents.
    for (int32_t y : {8, 40, 63})
    {
        // Calls the formula directly with a table size of 256 by 64, so the outcome does not
        // depend on the texture's format or its rounding.
        EXPECT_LE(BuiltinPowerLookupValue(100, y, 256, 64), BuiltinPowerLookupValue(200, y, 256, 64)) << y;
        EXPECT_GE(BuiltinPowerLookupValue(200, y, 256, 64), 0.0f);
        EXPECT_LE(BuiltinPowerLookupValue(255, y, 256, 64), 1.0f);
    }
    EXPECT_EQ(BuiltinPowerLookupValue(255, 0, 256, 64), 0.0f);
    EXPECT_GT(BuiltinPowerLookupValue(255, 63, 256, 64), 0.0f);
}

} // namespace
