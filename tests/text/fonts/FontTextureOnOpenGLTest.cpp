// A dynamic font's texture on the OpenGL device (llvmpipe): the texels read
// back after a rebuild and after the glyphs went up, through region uploads
// and through the pixel copy.

#include "FontOnOpenGLTestSupport.h"

#include "app/FatalError.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "gfx/textures/Texture2D.h"
#include "support/OpenGLTestDevice.h"
#include "text/fonts/FontTexture.h"

#include <string>

namespace
{
constexpr uint32_t kColorAttachment0 = 0x8CE0;
constexpr uint32_t kRgba = 0x1908;

// Compares what the device holds with glyphs rendered a second time, so both the upload and the
// rectangles in the records have to be right for a test to pass.
class FontTextureOnOpenGLTest : public FontOnOpenGLTest
{
protected:
    // The font texture's top level as one byte per texel, rows from the first
    // uploaded one.
    std::vector<uint8_t> ReadBack(Font* font)
    {
        auto* texture = dynamic_cast<Texture2D*>(ObjectRef::Get(font->GetTexture()));
        const int32_t width = font->GetFontData().textureWidth, height = font->GetFontData().textureHeight;
        // The 0xEE fill makes a read that writes nothing show up as lit texels, instead of passing
        // for a cleared texture.
        std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4, 0xEE), texels(size_t(width) * size_t(height));
        // An empty result means that there was nothing to read, so callers check the size before
        // they look at texels.
        if (texture == nullptr)
            return {};
        // The device hands out the GL name in a pointer; 0 is never the name of a texture object.
        const auto name = GLuint(uintptr_t(device->GetNativeTexturePointer(texture->GetTextureId())));
        if (name == 0)
            return {};
        GLApi& api = device->GetApi();
        GLContextName framebuffer = api.GenFramebuffer();
        api.BindFramebuffer(1, framebuffer);
        // Pixels are read from a framebuffer, not from a texture, so the texture is attached to a
        // temporary one first.
        api.gl.glFramebufferTexture2D(gl::kReadFramebuffer, kColorAttachment0, gl::kTexture2D, name, 0);
        // Four bytes a texel keep each row a multiple of four, so GL's default pack alignment adds
        // no gaps, whatever the width.
        api.gl.glReadPixels(0, 0, width, height, kRgba, gl::kUnsignedByte, rgba.data());
        api.DeleteFramebuffer(framebuffer, {0, uintptr_t(-1)});
        // The coverage is in the red channel of the one-channel texture.
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = rgba[i * 4];
        return texels;
    }

    // Every glyph's bitmap, rendered again, lies at its record's rectangle
    // plus the padding (a turned glyph turned); every other texel is zero.
    void ExpectGlyphsWhereTheRecordsSay(Font* font, size_t expectedGlyphs)
    {
        FontData& data = font->GetFontData();
        const int32_t width = data.textureWidth, height = data.textureHeight;
        const std::vector<uint8_t> texels = ReadBack(font);
        ASSERT_EQ(texels.size(), size_t(width) * size_t(height));
        EXPECT_EQ(data.characterLookup.size(), expectedGlyphs);
        std::vector<bool> covered(texels.size(), false);
        for (const GlyphRecord& record : data.characterLookup)
        {
            // Records hold the character relative to the font's first one, and RenderGlyph wants
            // the full code.
            const uint32_t code = uint32_t(record.index + data.firstCharacter);
            int32_t w = 0, h = 0, pitch = 0;
            Rect quad;
            float advance = 0;
            const uint8_t* bitmap = data.RenderGlyph(w, h, pitch, quad, advance, code, record.size,
                                                     record.scale, record.style);
            ASSERT_NE(bitmap, nullptr) << code;
            // Only a glyph wider than it is tall is stored turned; a square one stays upright.
            EXPECT_EQ(record.flipped, w > h ? 1 : 0) << code;
            // Texture coordinates are fractions of the size. Rounding, not cutting off, keeps a
            // product such as 6.9999 from landing one texel short.
            const int32_t x0 = int32_t(std::lround(record.textureRect.x * float(width))) + data.padding;
            // Row 0 of the bitmap lies at the y + height edge of the rectangle, and further rows
            // count up from there.
            const int32_t y0 =
                int32_t(std::lround((record.textureRect.y + record.textureRect.height) * float(height))) +
                data.padding;
            int32_t mismatches = 0, lit = 0;
            for (int32_t j = 0; j < h; ++j)
                for (int32_t i = 0; i < w; ++i)
                {
                    // A turned glyph takes h texels across and w down, with both directions
                    // reversed. For w = 5 and h = 3, bitmap pixel (0, 0) lies at (x0 + 2, y0 + 4)
                    // and pixel (4, 2) at (x0, y0).
                    const int32_t x = record.flipped ? x0 + h - 1 - j : x0 + i;
                    const int32_t y = record.flipped ? y0 + w - 1 - i : y0 + j;
                    const size_t at = size_t(y) * size_t(width) + size_t(x);
                    // Bitmap rows are pitch bytes apart, which may be more than w.
                    mismatches += texels[at] != bitmap[j * pitch + i];
                    lit += texels[at] != 0;
                    covered[at] = true;
                }
            EXPECT_EQ(mismatches, 0) << code;
            // An empty bitmap over an empty texture would match everywhere, so some texels have to
            // be lit.
            EXPECT_GT(lit, 10) << code;
        }
        int32_t stray = 0;
        // Padding counts as uncovered, so a bitmap that spilled into its border would show up
        // here.
        for (size_t i = 0; i < texels.size(); ++i)
            stray += !covered[i] && texels[i] != 0;
        EXPECT_EQ(stray, 0);
    }

};

TEST_F(FontTextureOnOpenGLTest, GlyphsGoUpWhereTheirRectanglesSayAndARebuildClears)
{
    for (const uint8_t throughCopy : {uint8_t(0), uint8_t(1)})
    {
        SCOPED_TRACE(throughCopy ? "through the pixel copy" : "through region uploads");
        // Set before the font is created, so that its texture is made and filled the same way. The
        // fixture's tear-down puts it back to 0.
        GetGraphicsCaps().texturesUpdateThroughPixelCopy = throughCopy;
        Font* font = CreateDynamicFont({String("DejaVu Sans")}, 16);
        ASSERT_NE(font, nullptr);
        const std::vector<uint8_t> empty = ReadBack(font);
        // all_of is true for an empty range, so a failed read would otherwise pass for a cleared
        // texture.
        ASSERT_FALSE(empty.empty());
        EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](uint8_t t) { return t == 0; }));

        const std::u16string text = u"ABg";
        font->GetFontData().RequestCharacters(reinterpret_cast<const uint16_t*>(text.data()), int32_t(text.size()),
                                              0, 1.0f, 0, nullptr, 0);
        // The text length serves as the glyph count because no character repeats.
        ExpectGlyphsWhereTheRecordsSay(font, text.size());

        ASSERT_TRUE(font->GetFontData().RebuildTexture());
        // ReadBack asks the font for its texture again, so this holds even if the rebuild replaced
        // it.
        const std::vector<uint8_t> cleared = ReadBack(font);
        EXPECT_TRUE(std::all_of(cleared.begin(), cleared.end(), [](uint8_t t) { return t == 0; }));
    }
}

TEST_F(FontTextureOnOpenGLTest, GlyphsOfSeveralCellsAndTurnedGlyphsLieWhereTheirRectanglesSay)
{
    Font* font = CreateDynamicFont({String("DejaVu Sans")}, 16);
    ASSERT_NE(font, nullptr);
    // More characters at 24 px than one cell of 128 holds, some of them wide.
    std::u16string text;
    // 26 capitals, 26 small letters and 13 others make 65 different characters, one record each.
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        text += c;
    for (char16_t c = u'a'; c <= u'z'; ++c)
        text += c;
    // The dash is much wider than tall, so it takes the turned path in the check.
    text += u"0123456789\u2014=~";
    FontData& data = font->GetFontData();
    data.RequestCharacters(reinterpret_cast<const uint16_t*>(text.data()), int32_t(text.size()), 24, 1.0f, 0,
                           nullptr, 0);
    // Without this, a change in glyph or cell size could leave one cell in use and the placement
    // across cells untested.
    EXPECT_GT(data.cellIndex, 0) << "the glyphs spill into further cells";
    ExpectGlyphsWhereTheRecordsSay(font, text.size());
}
} // namespace
