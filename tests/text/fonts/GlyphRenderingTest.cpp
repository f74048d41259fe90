/*
 * Rasterises single characters of the DejaVu Sans files through a dynamic font and compares the
 * bitmaps, quads and advances. Render copies the visible pixels into the Glyph it returns, so two
 * results can be compared whatever later calls do with the font's own bitmap memory. PlantFace
 * replaces the family with one whose faces are already in the face cache, which lets a bold or
 * oblique file answer a plain request. The smoothing override lies outside the fixture, so
 * TearDown has to take it back.
 */
#include "FontTestSupport.h"

#include "app/FatalError.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <set>

namespace
{
struct Glyph
{
    const uint8_t* bitmap = nullptr;
    int32_t width = 0, height = 0, pitch = 0;
    Rect vertexRect{0, 0, 0, 0};
    float advance = 0.0f;
    // Holds width * height bytes with the row padding left out, and stays empty when there is no
    // bitmap.
    std::vector<uint8_t> bytes;
};

class GlyphRenderingTest : public FontTest
{
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        CopyDejaVu("DejaVuSans.ttf");
        font = MakeFont();
        font->fontSize = 16;
        font->GetFontData().characterMode = kDynamicFontMode;
        font->GetFontData().fontNames = {String("DejaVu Sans")};
    }
    void TearDown() override
    {
        SetFontSmoothingForTesting(-1);
        FontTest::TearDown();
    }
    // Size 0 is passed on as it is; the last test expects the font's own 16 px from it.
    Glyph Render(uint32_t code, int32_t style = 0, float scale = 1.0f, int32_t size = 0)
    {
        Glyph g;
        g.bitmap = font->GetFontData().RenderGlyph(g.width, g.height, g.pitch, g.vertexRect, g.advance, code, size,
                                                   scale, style);
        // Rows lie pitch bytes apart, but only width bytes of each are copied. The padding would
        // otherwise enter the byte comparisons.
        if (g.bitmap)
            for (int32_t row = 0; row < g.height; ++row)
                g.bytes.insert(g.bytes.end(), g.bitmap + row * g.pitch, g.bitmap + row * g.pitch + g.width);
        return g;
    }
    // A face planted under the family "Fam" for both style keys.
    void PlantFace(const char* file, int32_t style)
    {
        // The file is opened twice because FreeType keeps size and transform in the face: with one
        // handle under both keys, setting up one style would change the other.
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(GetFreeTypeLibrary(), DejaVu(file).c_str(), 0, &face), 0);
        FT_Face again = nullptr;
        ASSERT_EQ(FT_New_Face(GetFreeTypeLibrary(), DejaVu(file).c_str(), 0, &again), 0);
        // The first entry keeps the key's default style and the second takes the given one, so a
        // request for that style finds a face that already has it.
        FontFaceKey key;
        key.familyName = "Fam";
        font->GetFontData().GetFaceCache()[key] = face;
        key.style = style;
        font->GetFontData().GetFaceCache()[key] = again;
        font->GetFontData().fontNames = {String("Fam")};
    }
    Font* font = nullptr;
};

TEST_F(GlyphRenderingTest, LoadFlagsFollowTheRenderingMode)
{
    CreateLoggedOnceSet();
    ClearLoggedOnceSet();
    LogCapture log;
    struct Case
    {
        int32_t mode, smoothing, flags;
    } cases[] = {{0, -1, 2}, {1, -1, 0}, {2, -1, 0x20000}, {3, 1, 0}, {3, 0, 0x20000}, {7, -1, 2}, {-5, -1, 2}};
    // A smoothing of -1 leaves the override alone, so the rows for modes 7 and -5 still run with
    // it at 0. Only mode 3 follows it: 1 gives the flags of mode 1, 0 those of mode 2.
    for (const Case& c : cases)
    {
        if (c.smoothing >= 0)
            SetFontSmoothingForTesting(c.smoothing);
        EXPECT_EQ(GetGlyphLoadFlags(16, c.mode), c.flags) << "mode " << c.mode;
    }
    // Together with the table this makes three calls with an unknown mode (7, -5, 7), and still
    // one error in total.
    EXPECT_EQ(GetGlyphLoadFlags(16, 7), 2);
    EXPECT_EQ(Errors(), 1u) << "an unknown mode is logged once";
    // The desktop's own setting is read once and answers one of the two.
    SetFontSmoothingForTesting(-1);
    const int32_t read = GetGlyphLoadFlags(16, 3);
    EXPECT_TRUE(read == 0 || read == 0x20000);
}

TEST_F(GlyphRenderingTest, SyntheticBoldWidensARegularFaceOnly)
{
    const Glyph regular = Render('H');
    const Glyph bold = Render('H', kFontStyleBold);
    ASSERT_NE(regular.bitmap, nullptr);
    ASSERT_NE(bold.bitmap, nullptr);
    // The tolerance accepts 1.05 to 1.45 times the regular width, as whole pixels are coarse at
    // this size.
    EXPECT_NEAR(float(bold.width) / float(regular.width), 1.25f, 0.2f);
    EXPECT_EQ(bold.height, regular.height);

    // The bold file now serves both keys. The plain render is the untouched bold face, so equal
    // bytes prove that the bold request added nothing to it.
    PlantFace("DejaVuSans-Bold.ttf", kFontStyleBold);
    const Glyph boldFace = Render('H');
    const Glyph boldOnBold = Render('H', kFontStyleBold);
    EXPECT_EQ(boldOnBold.width, boldFace.width) << "a bold face is not widened again";
    EXPECT_EQ(boldOnBold.bytes, boldFace.bytes);
}

TEST_F(GlyphRenderingTest, SyntheticItalicShearsAnUprightFaceOnly)
{
    // A narrow upright stem, so nearly all of the extra width comes from the shear: 12 rows give
    // about 3 pixels.
    const Glyph upright = Render('l');
    const Glyph italic = Render('l', kFontStyleItalic);
    ASSERT_NE(upright.bitmap, nullptr);
    ASSERT_NE(italic.bitmap, nullptr);
    // A shear of 0.25 moves the top by a quarter of the height.
    EXPECT_NEAR(float(italic.width - upright.width), 0.25f * float(upright.height), 2.0f);

    PlantFace("DejaVuSans-Oblique.ttf", kFontStyleItalic);
    const Glyph obliqueFace = Render('l');
    const Glyph italicOnOblique = Render('l', kFontStyleItalic);
    EXPECT_EQ(italicOnOblique.bytes, obliqueFace.bytes) << "an italic face is not sheared again";
}

TEST_F(GlyphRenderingTest, MonochromeGlyphsAreStretchedToFullIntensity)
{
    // The first pass asks for mode 2 directly, the second reaches the same result through mode 3
    // with smoothing forced off.
    for (int32_t smoothing : {-1, 0})
    {
        if (smoothing < 0)
            font->GetFontData().renderingMode = 2;
        else
        {
            SetFontSmoothingForTesting(0);
            font->GetFontData().renderingMode = 3;
        }
        const Glyph g = Render('@');
        ASSERT_NE(g.bitmap, nullptr);
        // The set must be exactly 0 and 255: one-bit pixels left as 0 and 1 would fail here.
        const std::set<uint8_t> values(g.bytes.begin(), g.bytes.end());
        EXPECT_EQ(values, (std::set<uint8_t>{0, 255})) << "mode " << font->GetFontData().renderingMode;
    }
    font->GetFontData().renderingMode = 0;
    const Glyph smooth = Render('@');
    EXPECT_GT(std::set<uint8_t>(smooth.bytes.begin(), smooth.bytes.end()).size(), 2u);
}

TEST_F(GlyphRenderingTest, ASpaceHasOnlyAnAdvanceAndAMissingCharacterNothing)
{
    const Glyph space = Render(' ');
    EXPECT_EQ(space.bitmap, nullptr);
    EXPECT_EQ(space.width, 0);
    EXPECT_EQ(space.height, 0);
    EXPECT_GT(space.advance, 0.0f);
    EXPECT_EQ(space.advance, std::floor(space.advance));

    // A private-use code point that the font has no glyph for. The zero advance is what tells it
    // from a space.
    const Glyph missing = Render(0x10FFFD);
    EXPECT_EQ(missing.bitmap, nullptr);
    EXPECT_EQ(missing.width, 0);
    EXPECT_EQ(missing.advance, 0.0f);
}

TEST_F(GlyphRenderingTest, AScaledGlyphIsLargerButMeasuresTheSame)
{
    const Glyph one = Render('W');
    // Only the bitmap doubles. The quad and the advance are brought back to unscaled units, so
    // they may differ by rounding alone.
    const Glyph two = Render('W', 0, 2.0f);
    ASSERT_NE(one.bitmap, nullptr);
    ASSERT_NE(two.bitmap, nullptr);
    EXPECT_NEAR(two.width, 2 * one.width, 2);
    EXPECT_NEAR(two.height, 2 * one.height, 2);
    EXPECT_NEAR(two.vertexRect.x, one.vertexRect.x, 1.0f);
    EXPECT_NEAR(two.vertexRect.y, one.vertexRect.y, 1.0f);
    EXPECT_NEAR(two.vertexRect.width, one.vertexRect.width, 1.0f);
    EXPECT_NEAR(two.vertexRect.height, one.vertexRect.height, 1.0f);
    EXPECT_NEAR(two.advance, one.advance, 1.0f);
    // The quad hangs down from the glyph's top: a negative height.
    EXPECT_LT(one.vertexRect.height, 0.0f);
    EXPECT_NEAR(one.vertexRect.y, 12.0f, 1.5f) << "a capital's top at 16 px";
}
} // namespace
