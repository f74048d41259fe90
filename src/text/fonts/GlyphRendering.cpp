#include "text/fonts/Font.h"

#include "app/FatalError.h"
#include "platform/fonts/SystemFontFolders.h"
#include "resources/BuiltinResources.h"
#include "text/fonts/FontSystem.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H

#include <algorithm>
#include <cmath>

namespace
{
// -1 until the first mode-3 glyph reads the desktop's setting.
int32_t s_FontSmoothing = -1;
bool s_ConversionBitmapReady = false;
FT_Bitmap s_ConversionBitmap;

bool FontSmoothingIsOn()
{
    if (s_FontSmoothing < 0)
        s_FontSmoothing = ReadFontSmoothingSetting() ? 1 : 0;
    return s_FontSmoothing != 0;
}
} // namespace

void SetFontSmoothingForTesting(int32_t smoothing)
{
    s_FontSmoothing = smoothing;
}

void ReleaseGlyphConversionBitmap()
{
    if (s_ConversionBitmapReady && GetFreeTypeLibrary() != nullptr)
        FT_Bitmap_Done(GetFreeTypeLibrary(), &s_ConversionBitmap);
    s_ConversionBitmapReady = false;
}

int32_t GetGlyphLoadFlags(int32_t, int32_t renderingMode)
{
    switch (renderingMode)
    {
    case 0:
        return FT_LOAD_NO_HINTING;
    case 1:
        return FT_LOAD_DEFAULT;
    case 2:
        return FT_LOAD_TARGET_MONO;
    case 3:
        return FontSmoothingIsOn() ? FT_LOAD_DEFAULT : FT_LOAD_TARGET_MONO;
    default:
        LogMessageOnce("A font's rendering mode is not known; its glyphs are rendered without hinting.", 1,
                       nullptr);
        return FT_LOAD_NO_HINTING;
    }
}

const uint8_t* FontData::RenderGlyph(int32_t& width, int32_t& height, int32_t& pitch, Rect& vertexRect,
                                     float& advance, uint32_t code, int32_t pixelSize, float scale,
                                     int32_t requestStyle)
{
    if (pixelSize == 0)
        pixelSize = owner->fontSize;
    FT_Library library = GetFreeTypeLibrary();
    if (library == nullptr)
        return nullptr;
    FT_Face face = SelectFace(requestStyle, code);
    if (face == nullptr)
    {
        // The characters no face of the font has may still be in the default font.
        BuiltinResourceTable* table = GetBuiltinResourceTable();
        Font* builtin = table != nullptr ? dynamic_cast<Font*>(
                                               table->GetResource(Font::GetClassTypeInfo(), kBuiltinDefaultFontName))
                                         : nullptr;
        if (builtin == nullptr || builtin == owner)
            return nullptr;
        face = builtin->GetFontData().SelectFace(requestStyle, code);
        if (face == nullptr)
            return nullptr;
    }
    const int32_t faceStyle = StyleBitsFromFaceFlags(int32_t(face->style_flags));
    FT_Matrix matrix;
    matrix.xx = (requestStyle & kFontStyleBold) != 0 && (faceStyle & kFontStyleBold) == 0 ? 0x14000 : 0x10000;
    matrix.xy = (requestStyle & kFontStyleItalic) != 0 && (faceStyle & kFontStyleItalic) == 0 ? 0x4000 : 0;
    matrix.yx = 0;
    matrix.yy = 0x10000;
    FT_Set_Transform(face, &matrix, nullptr);
    const float scaledSize = float(pixelSize) * scale;
    // A size no 26.6 value holds renders nothing rather than wrapping.
    if (!(scaledSize > 0.0f) || scaledSize * 64.0f >= 2147483647.0f)
        return nullptr;
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(scaledSize * 64.0f), 72, 72) != 0)
        return nullptr;
    const FT_UInt index = FT_Get_Char_Index(face, code);
    if (index == 0)
        return nullptr;
    const int32_t loadFlags = GetGlyphLoadFlags(pixelSize, renderingMode);
    if (FT_Load_Glyph(face, index, loadFlags) != 0)
        return nullptr;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(slot, FT_Render_Mode((loadFlags >> 16) & 0xF)) != 0)
        return nullptr;
    FT_Bitmap* bitmap = &slot->bitmap;
    if (bitmap->pixel_mode != FT_PIXEL_MODE_GRAY)
    {
        if (!s_ConversionBitmapReady)
        {
            FT_Bitmap_Init(&s_ConversionBitmap);
            s_ConversionBitmapReady = true;
        }
        if (FT_Bitmap_Convert(library, bitmap, &s_ConversionBitmap, 4) != 0)
            return nullptr;
        bitmap = &s_ConversionBitmap;
        if (bitmap->num_grays != 256 && bitmap->num_grays > 1)
        {
            // Converted levels run 0..levels-1: stretch them over the byte range.
            // Only each row's pixels: the conversion leaves the bytes that pad a
            // row to its pitch unwritten (uninitialised where its buffer grew),
            // so they hold no level; a level above the top stays at full
            // intensity instead of wrapping.
            const float m = kFontUnit / float(bitmap->num_grays - 1) * kFontByteScale;
            const size_t stride = size_t(std::abs(bitmap->pitch));
            for (uint32_t row = 0; row < bitmap->rows; ++row)
            {
                uint8_t* bytes = bitmap->buffer + size_t(row) * stride;
                for (uint32_t x = 0; x < bitmap->width; ++x)
                    bytes[x] = uint8_t(std::min(float(bytes[x]) * m, kFontByteScale));
            }
        }
    }
    width = int32_t(bitmap->width);
    height = int32_t(bitmap->rows);
    pitch = bitmap->pitch;
    const float f = kFontUnit / scale;
    vertexRect = Rect(float(slot->bitmap_left) * f, float(slot->bitmap_top) * f, float(width) * f,
                      -float(height) * f);
    advance = std::floor(float(slot->metrics.horiAdvance) * kFixed26Dot6ToPixels * f + kFontRoundingOffset);
    return width * height != 0 ? bitmap->buffer : nullptr;
}
