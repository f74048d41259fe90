#include "TextureTestSupport.h"

#include "images/Image.h"
#include "gfx/textures/BuiltinTextures.h"

namespace
{

class BuiltinTexturesTest : public TextureTestBase
{
protected:
    void TearDown() override
    {
        DestroyBuiltinTextures();
        TextureTestBase::TearDown();
    }
    static uint8_t ByteAt(Texture2D* texture, int32_t x, int32_t y, int32_t channel)
    {
        ImageRef image;
        EXPECT_TRUE(texture->GetWritableImage(image, 0, 0));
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
    EXPECT_EQ(ByteAt(normal, 0, 0, 0), 0x7F);
    EXPECT_EQ(white->GetColorSpace(), 1);
    EXPECT_EQ(normal->GetColorSpace(), 0);
    // The falloff: full at the centre, almost nothing at an edge, nothing in a corner.
    EXPECT_EQ(falloff->GetDataWidth(), 64);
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
    EXPECT_EQ(GetBuiltinDefaultTexture(), white) << "a second call makes nothing";
}

} // namespace
