/*
 * Maps DXGI formats to their typeless family through a range table, and turns mapped read-back
 * rows into image pixels. The conversion flips the rows vertically, clips them to the image and
 * then takes one of two routes. RGBA byte images are handled a row at a time by a copy or a red
 * and blue swap; the other formats go pixel by pixel, with float pixels gathered as RGBA before
 * they are stored. Nothing is kept between calls.
 */
#include "gfx/d3d/DxgiReadback.h"

#include "images/HalfConversion.h"
#include "images/TextureFormat.h"
#include "math/HalfFloat.h"

#include <algorithm>
#include <cstring>

namespace
{

// Mapped rows and images never overlap; saying so lets the loop run on
// vectors.
uint32_t SwapRedAndBlueWord(uint32_t pixel)
{
    // Green and alpha stay, red and blue trade places (the same on either
    // byte order, as both move by 16 bits).
    return (pixel & 0xFF00FF00u) | (pixel >> 16 & 0xFFu) | (pixel & 0xFFu) << 16;
}

// Count is in pixels of four bytes. The words are loaded and stored through memcpy, so neither
// pointer has to be aligned to four bytes.
void SwapRedAndBlue(const uint8_t* __restrict source, uint8_t* __restrict target, size_t count)
{
    // Four pixels at a time, a block the compiler turns into vector operations.
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        uint32_t pixels[4];
        std::memcpy(pixels, source + i * 4, 16);
        // A word 0x44332211 becomes 0x44112233: the bytes 0x44 and 0x22 stay, 0x33 and 0x11 change
        // places.
        for (uint32_t& pixel : pixels)
            pixel = SwapRedAndBlueWord(pixel);
        std::memcpy(target + i * 4, pixels, 16);
    }
    // Takes the zero to three pixels left over when count is not a multiple of four.
    for (; i < count; ++i)
    {
        uint32_t pixel;
        std::memcpy(&pixel, source + i * 4, 4);
        pixel = SwapRedAndBlueWord(pixel);
        std::memcpy(target + i * 4, &pixel, 4);
    }
}

// Formats first to last, both included, share one family number. It is stored apart because it
// need not be the first of the range: 87 and 88 belong to 90.
struct FamilyRange
{
    uint32_t first;
    uint32_t last;
    uint32_t family;
};
constexpr FamilyRange kFamilies[] = {
    {1, 4, 1},     {5, 8, 5},     {9, 14, 9},    {15, 18, 15},  {20, 22, 21},  {23, 25, 23},  {27, 32, 27},
    {33, 38, 33},  {39, 43, 39},  {44, 47, 44},  {48, 52, 48},  {53, 59, 53},  {60, 65, 60},  {70, 72, 70},
    {73, 75, 73},  {76, 78, 76},  {79, 81, 79},  {82, 84, 82},  {87, 88, 90},  {90, 93, 90},  {94, 96, 94},
    {97, 99, 97}};

// Writes one pixel of 16 bytes, or of 8 for the half format. The output goes through memcpy
// because it is a byte pointer with no promised alignment.
void StoreFloats(uint8_t* out, const float rgba[4], TextureFormat format)
{
    if (format == kTexFormatA32R32G32B32F)
    {
        // This format keeps alpha in front, so the components move up by one place.
        const float argb[4] = {rgba[3], rgba[0], rgba[1], rgba[2]};
        std::memcpy(out, argb, 16);
    }
    else if (format == kTexFormatR16G16B16A16F)
    {
        uint16_t halves[4];
        for (int i = 0; i < 4; ++i)
            halves[i] = FloatToHalfTruncating(rgba[i]);
        std::memcpy(out, halves, 8);
    }
    else
        std::memcpy(out, rgba, 16);
}

} // namespace

uint32_t GetDxgiTypelessFamily(uint32_t format)
{
    for (const FamilyRange& range : kFamilies)
        if (format >= range.first && format <= range.last)
            return range.family;
    // A number in none of the ranges, such as 2000, comes back unchanged, so two such formats
    // share a family only when they are equal.
    return format;
}

void ConvertReadbackRows(const ImageRef& image, int32_t width, int32_t height, int32_t x, int32_t y,
                         const uint8_t* rows, uint32_t rowPitch, bool bgra, bool half)
{
    const TextureFormat format = image.GetFormat();
    const bool bytes = format == kTexFormatR8G8B8 || format == kTexFormatR8G8B8A8 || format == kTexFormatA8R8G8B8;
    const bool floats = format == kTexFormatA32R32G32B32F || format == kTexFormatR16G16B16A16F ||
                        format == kTexFormatR32G32B32A32F;
    // An empty size or an image without storage also ends here, before any mapped row is read.
    if ((!bytes && !floats) || !image.HasData() || width <= 0 || height <= 0)
        return;
    // This is the step in the image only. The mapped rows step by 4 bytes for byte images, and by
    // 16, or 8 with half, for float images; the caller must pass rows of that layout, as nothing
    // here checks it.
    const int32_t pixelBytes = GetTextureFormatBytesPerPixel(format);
    if (format == kTexFormatR8G8B8A8)
    {
        // The screenshot path: whole rows, clipped once, copied or swizzled a
        // pixel word at a time.
        const int32_t first = std::max(0, -x);
        // First and last are columns of the mapped row. With x = -2, width 10 and an image 6 wide
        // they are 2 and 8, so six pixels land at image columns 0 to 5.
        const int32_t last = std::min(width, image.GetWidth() - x);
        if (last <= first)
            return;
        const size_t count = size_t(last - first);
        for (int32_t row = 0; row < height; ++row)
        {
            // The first mapped row goes to the highest image row: with y = 0 and height 4, row 0
            // lands in row 3 and row 3 in row 0. Rows outside the image are skipped one by one.
            const int32_t targetRow = y + height - 1 - row;
            if (targetRow < 0 || targetRow >= image.GetHeight())
                continue;
            // The row is widened before it is multiplied by the pitch, so the offset is computed
            // in size_t and not in 32 bits.
            const uint8_t* source = rows + size_t(row) * rowPitch + size_t(first) * 4;
            uint8_t* target = image.GetRowPtr(targetRow) + size_t(x + first) * 4;
            if (!bgra)
            {
                std::memcpy(target, source, count * 4);
                continue;
            }
            SwapRedAndBlue(source, target, count);
        }
        return;
    }
    for (int32_t row = 0; row < height; ++row)
    {
        const int32_t targetRow = y + height - 1 - row;
        if (targetRow < 0 || targetRow >= image.GetHeight())
            continue;
        const uint8_t* source = rows + size_t(row) * rowPitch;
        uint8_t* target = image.GetRowPtr(targetRow);
        for (int32_t column = 0; column < width; ++column)
        {
            const int32_t targetColumn = x + column;
            if (targetColumn < 0 || targetColumn >= image.GetWidth())
                continue;
            uint8_t* out = target + size_t(targetColumn) * size_t(pixelBytes);
            if (bytes)
            {
                const uint8_t* p = source + size_t(column) * 4;
                const uint8_t r = bgra ? p[2] : p[0];
                const uint8_t g = p[1];
                const uint8_t b = bgra ? p[0] : p[2];
                const uint8_t a = p[3];
                if (format == kTexFormatR8G8B8)
                {
                    out[0] = r;
                    out[1] = g;
                    out[2] = b;
                }
                else if (format == kTexFormatR8G8B8A8)
                {
                    out[0] = r;
                    out[1] = g;
                    out[2] = b;
                    out[3] = a;
                }
                else
                {
                    out[0] = a;
                    out[1] = r;
                    out[2] = g;
                    out[3] = b;
                }
                continue;
            }
            float rgba[4];
            if (half)
            {
                uint16_t halves[4];
                std::memcpy(halves, source + size_t(column) * 8, 8);
                // Half to half copies the bits as they are, without a detour through float.
                if (format == kTexFormatR16G16B16A16F)
                {
                    std::memcpy(out, halves, 8);
                    continue;
                }
                for (int i = 0; i < 4; ++i)
                {
                    const uint32_t bits = HalfToFloatBits(halves[i]);
                    std::memcpy(&rgba[i], &bits, 4);
                }
            }
            else
                std::memcpy(rgba, source + size_t(column) * 16, 16);
            // Both source kinds have become four floats in RGBA order here; the order and width of
            // the image format are applied in this one place.
            StoreFloats(out, rgba, format);
        }
    }
}
