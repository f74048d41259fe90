/*
 * Reads, writes and filters pixels in raw image memory and builds mip chains. Rectangle requests
 * are checked against the image first and then converted texel by texel; for decodable compressed
 * formats the covering blocks are unpacked into a temporary buffer, which the reader indexes and
 * then frees. Single-pixel and bilinear reads bring out-of-range coordinates back into the image,
 * and fetch compressed texels through the same rectangle reader. The mip builder stands apart and
 * leaves the filtering to the image converter. Nothing here keeps state of its own between calls.
 */
#include "images/ImagePixels.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "images/BlockDecoder.h"
#include "images/HalfConversion.h"
#include "images/ImageConversion.h"
#include "images/ImageTables.h"
#include "images/PixelAccess.h"
#include "math/HalfFloat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <emmintrin.h>

namespace
{
void LogPixelError(const char* message)
{
    LogMessage(message, 0, __FILE__, __LINE__, 1);
}

bool IsRegionDecodable(TextureFormat format)
{
    return IsBlockDecodableFormat(format);
}

// Formats outside these ranges get 1, which DecodeBlockRegion refuses. That function also asks
// IsBlockDecodableFormat, so a format has to pass both tests before its blocks are decoded.
int32_t RegionBlockSize(TextureFormat format)
{
    if ((format >= 10 && format <= 12) || (format >= 24 && format <= 29) || (format >= 34 && format <= 36) ||
        (format >= 41 && format <= 47))
        return 4;
    return 1;
}

// The caller owns the result, must test it for null and must free it under
// MemoryCategory::Temporary.
uint8_t* AllocateTemporary(uint64_t size)
{
    // The allocator is handed a 32-bit size, so a larger request would be cut down by the cast and
    // yield a buffer that is too small.
    if (size == 0 || size > UINT32_MAX)
        return nullptr;
    return static_cast<uint8_t*>(AllocateTaggedWithFlags(uint32_t(size), 16, MemoryCategory::Temporary,
                                                         kAllocateNullOnFailure, __FILE__, __LINE__));
}

// Accepts only rectangles that lie wholly inside the image; nothing is clipped. With width 4, x =
// 3 and blockWidth = 2 the end is 5, so the request is refused, while blockWidth = 1 ends at 4 and
// passes.
bool CheckRegion(int32_t width, int32_t height, int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight)
{
    if (blockWidth < 1 || blockHeight < 1)
    {
        LogPixelError("Pixel block width and height must be at least 1");
        return false;
    }
    // The sums are made in 64 bits because x + blockWidth could overflow 32 bits and slip past the
    // comparison as a negative number.
    if (x < 0 || y < 0 || int64_t(x) + blockWidth > width || int64_t(y) + blockHeight > height)
    {
        char message[160];
        std::snprintf(message, sizeof(message),
                      "Pixel region (%d, %d) of %d x %d is outside the image of %d x %d", int(x), int(y),
                      int(blockWidth), int(blockHeight), int(width), int(height));
        LogPixelError(message);
        return false;
    }
    return true;
}

// Shared body of the float and 32-bit colour readers. It finds the address of each texel and
// passes it to store together with the format the bytes are in, so the callback does the
// conversion and need not know whether the texel came from the image or from a decoded block.
// Colours are written row after row without gaps.
template <class Out, class Store>
bool ReadRegion(const uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, int32_t x, int32_t y,
                int32_t blockWidth, int32_t blockHeight, Out* colors, Store store)
{
    if (!CheckRegion(width, height, x, y, blockWidth, blockHeight))
        return false;
    if (IsCompressedTextureFormat(format))
    {
        DecodedBlockRegion region;
        // A failed decode leaves no buffer behind, so this exit has nothing to free.
        if (!IsRegionDecodable(format) ||
            !DecodeBlockRegion(height, region, pixels, width, format, x, y, blockWidth, blockHeight))
        {
            LogPixelError("Pixels of this compressed format cannot be read");
            return false;
        }
        // The decoded region starts at a block corner, not at (x, y), so the offset inside the
        // first block is added back. For x = 5, y = 6 and a 2 x 3 request the region starts at (4,
        // 4) and is 4 wide; left is 1, top is 2, and the first texel has index 2 * 4 + 1 = 9.
        const int32_t left = x % region.blockSize;
        const int32_t top = y % region.blockSize;
        const size_t texelBytes = region.floats ? 16 : 4;
        for (int32_t row = 0; row < blockHeight; ++row)
            for (int32_t column = 0; column < blockWidth; ++column)
            {
                const uint8_t* texel =
                    region.buffer + (size_t(top + row) * size_t(region.width) + size_t(left + column)) * texelBytes;
                // The texels are no longer in the image's format at this point: the callback must
                // be told the decoder's output format, or it would misread them.
                store(colors[intptr_t(row) * blockWidth + column], texel, region.floats ? kTexFormatR32G32B32A32F
                                                                                         : kTexFormatR8G8B8A8);
            }
        FreeDecodedBlockRegion(region);
        return true;
    }
    // This list differs from the one in SetImagePixels: 14 can be read here but not set there,
    // while 15, 16, 18 and 19 can be set there but not read here.
    switch (format)
    {
    case 1: case 3: case 4: case 5: case 7: case 14: case 17: case 20: break;
    default: LogPixelError("Pixels of this format cannot be read"); return false;
    }
    const size_t bpp = size_t(GetTextureFormatBytesPerPixel(format));
    const size_t rowBytes = size_t(width) * bpp;
    for (int32_t row = 0; row < blockHeight; ++row)
    {
        const uint8_t* source = pixels + size_t(y + row) * rowBytes + size_t(x) * bpp;
        for (int32_t column = 0; column < blockWidth; ++column, source += bpp)
            store(colors[intptr_t(row) * blockWidth + column], source, format);
    }
    return true;
}
} // namespace

// An empty range gives 0 in either mode, which avoids a division by zero when wrapping.
int32_t AddressImageCoordinate(int32_t value, int32_t size, bool clamp)
{
    if (value >= 0 && value < size)
        return value;
    if (clamp)
        return (value < 0 || size < 1) ? 0 : size - 1;
    if (size == 0)
        return 0;
    int64_t v = value;
    // Division truncates toward zero, so the added multiple of size is big enough to make any
    // negative value non-negative before the remainder is taken. With size 4, -1 becomes -1 + 4 =
    // 3, and -5 becomes -5 + 8 = 3; -4 becomes 4, which the remainder turns into 0. The 64-bit
    // type keeps the sum from overflowing.
    if (v < 0)
        v += (1 - v / size) * size;
    return int32_t(v % size);
}

// Rows are found through GetRowPtr, so the image's own row layout applies here, unlike in the
// raw-pointer functions below, which take rows to be width * bytes per pixel long.
void SetImagePixel(const ImageRef& image, int32_t x, int32_t y, bool clamp, const Color& color)
{
    if (!image.HasData())
    {
        LogPixelError("The image has no pixels to set");
        return;
    }
    x = AddressImageCoordinate(x, image.GetWidth(), clamp);
    y = AddressImageCoordinate(y, image.GetHeight(), clamp);
    EncodeColorToPixel(image.GetRowPtr(y) + intptr_t(x) * GetTextureFormatBytesPerPixel(image.GetFormat()), color,
                       image.GetFormat());
}

Color GetImagePixel(const uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, bool clamp,
                    int32_t x, int32_t y)
{
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    // A missing or empty image reads as white, without a log entry.
    if (!pixels || width <= 0 || height <= 0)
        return white;
    x = AddressImageCoordinate(x, width, clamp);
    y = AddressImageCoordinate(y, height, clamp);
    if (IsCompressedTextureFormat(format))
    {
        // Starting from white means that a block that fails to decode also reads as white. The
        // coordinates are already in range, so the 1 x 1 request cannot fail the region check.
        Color color = white;
        if (!IsRegionDecodable(format))
            LogPixelError("Pixels of this compressed format cannot be read");
        else
            GetImagePixels(pixels, width, height, format, x, y, 1, 1, &color);
        return color;
    }
    Color color = white;
    const size_t bpp = size_t(GetTextureFormatBytesPerPixel(format));
    DecodePixelToColor(pixels + (size_t(y) * size_t(width) + size_t(x)) * bpp, format, color);
    return color;
}

// Blends the texel at the rounded-down position with its right, lower and diagonal neighbours,
// weighted by the fractions. With width 5, u = 0.5 gives 2.5: texels 2 and 3 count half each. With
// width 4, u = 1 gives texels 4 and 5, which both become 3 when clamped and become 0 and 1 when
// wrapped.
Color GetImagePixelBilinear(const uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, bool clamp,
                            float u, float v)
{
    if (IsCompressedTextureFormat(format) && !IsRegionDecodable(format))
    {
        LogPixelError("Pixels of this compressed format cannot be sampled");
        return Color(1.0f, 1.0f, 1.0f, 1.0f);
    }
    const float fxFull = u * float(width);
    const float fyFull = v * float(height);
    // floor, not a plain cast, is needed for negative positions: -0.25 must give texel -1 with
    // fraction 0.75, whereas truncation would give texel 0 with a negative weight.
    const float fx0 = std::floor(fxFull);
    const float fy0 = std::floor(fyFull);
    const int32_t ix = int32_t(fx0);
    const int32_t iy = int32_t(fy0);
    const float fx = fxFull - fx0;
    const float fy = fyFull - fy0;
    Color c[4];
    // Four separate reads would each decode a block, so a 2 x 2 footprint inside the image is
    // fetched in one request. At the edges the neighbours have to be clamped or wrapped one by
    // one, which the rectangle reader does not do.
    if (IsCompressedTextureFormat(format) && ix >= 0 && iy >= 0 && int64_t(ix) + 2 <= width &&
        int64_t(iy) + 2 <= height)
    {
        GetImagePixels(pixels, width, height, format, ix, iy, 2, 2, c);
    }
    else
    {
        c[0] = GetImagePixel(pixels, width, height, format, clamp, ix, iy);
        c[1] = GetImagePixel(pixels, width, height, format, clamp, ix + 1, iy);
        c[2] = GetImagePixel(pixels, width, height, format, clamp, ix, iy + 1);
        c[3] = GetImagePixel(pixels, width, height, format, clamp, ix + 1, iy + 1);
    }
    auto mix = [&](float a, float b, float d, float e) {
        return (a * (1 - fx) + b * fx) * (1 - fy) + (d * (1 - fx) + e * fx) * fy;
    };
    return Color(mix(c[0].r, c[1].r, c[2].r, c[3].r), mix(c[0].g, c[1].g, c[2].g, c[3].g),
                 mix(c[0].b, c[1].b, c[2].b, c[3].b), mix(c[0].a, c[1].a, c[2].a, c[3].a));
}

// All checks come before the first write, so a refused request leaves the image untouched. Surplus
// colours are ignored.
bool SetImagePixels(uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, int32_t x, int32_t y,
                    int32_t blockWidth, int32_t blockHeight, int32_t colorCount, const Color* colors)
{
    if (IsCompressedTextureFormat(format))
    {
        LogPixelError("Pixels of a compressed format cannot be set");
        return false;
    }
    if (blockWidth < 1 || blockHeight < 1)
    {
        LogPixelError("Pixel block width and height must be at least 1");
        return false;
    }
    // The product is taken in 64 bits so that a huge block cannot wrap to a small count and pass
    // the comparison with colorCount.
    const int64_t needed = int64_t(blockWidth) * blockHeight;
    if (needed > INT32_MAX || colorCount < needed || !colors)
    {
        LogPixelError("Too few colours for the pixel block");
        return false;
    }
    if (x < 0 || y < 0 || int64_t(x) + blockWidth > width || int64_t(y) + blockHeight > height)
    {
        LogPixelError("The pixel block is outside the image");
        return false;
    }
    switch (format)
    {
    case 1: case 3: case 4: case 5: case 7: case 15: case 16: case 17: case 18: case 19: case 20: break;
    default: LogPixelError("Pixels of this format cannot be set"); return false;
    }
    if (!pixels)
        return false;
    const size_t bpp = size_t(GetTextureFormatBytesPerPixel(format));
    for (int32_t row = 0; row < blockHeight; ++row)
    {
        uint8_t* out = pixels + (size_t(y + row) * size_t(width) + size_t(x)) * bpp;
        for (int32_t column = 0; column < blockWidth; ++column, out += bpp)
            EncodeColorToPixel(out, colors[intptr_t(row) * blockWidth + column], format);
    }
    return true;
}

namespace
{

// RGBA32 rows into colours four texels at a time. Each byte is divided by 255
// as the per-texel decode divides it (a correctly rounded division either
// way), so the colours are the same to the bit.
void ReadRgba32Region(const uint8_t* pixels, int32_t width, int32_t x, int32_t y, int32_t blockWidth,
                      int32_t blockHeight, Color* colors)
{
    // The loops below step through the colours as bare floats, 16 for every four texels, which
    // holds only while a colour has exactly this size.
    static_assert(sizeof(Color) == 16, "a colour is four floats");
    const __m128 scale = _mm_set1_ps(255.0f);
    const __m128i zero = _mm_setzero_si128();
    for (int32_t row = 0; row < blockHeight; ++row)
    {
        const uint8_t* source = pixels + (size_t(y + row) * size_t(width) + size_t(x)) * 4;
        float* out = reinterpret_cast<float*>(colors + intptr_t(row) * blockWidth);
        int32_t column = 0;
        // The bound keeps the 16-byte load within the requested texels. A row of 7 takes one pass
        // here and leaves 3 texels to the scalar loop.
        for (; column + 4 <= blockWidth; column += 4, source += 16, out += 16)
        {
            const __m128i texels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
            // Interleaving with zero widens the bytes to 16 bits and then to 32, in order, so each
            // of the four stores receives the R, G, B and A of one texel.
            const __m128i low = _mm_unpacklo_epi8(texels, zero);
            const __m128i high = _mm_unpackhi_epi8(texels, zero);
            _mm_storeu_ps(out, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)), scale));
            _mm_storeu_ps(out + 4, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)), scale));
            _mm_storeu_ps(out + 8, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)), scale));
            _mm_storeu_ps(out + 12, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)), scale));
        }
        for (; column < blockWidth; ++column, source += 4, out += 4)
            for (int channel = 0; channel < 4; ++channel)
                out[channel] = source[channel] / 255.0f;
    }
}

} // namespace

bool GetImagePixels(const uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, int32_t x, int32_t y,
                    int32_t blockWidth, int32_t blockHeight, Color* colors)
{
    // The common readable format has a loop of its own: scripts read whole
    // textures of it into colour arrays.
    if (format == kTexFormatR8G8B8A8)
    {
        // This path does not go through ReadRegion, so it has to check the rectangle itself.
        if (!CheckRegion(width, height, x, y, blockWidth, blockHeight))
            return false;
        ReadRgba32Region(pixels, width, x, y, blockWidth, blockHeight, colors);
        return true;
    }
    return ReadRegion(pixels, width, height, format, x, y, blockWidth, blockHeight, colors,
                      [](Color& out, const uint8_t* texel, TextureFormat texelFormat) {
                          DecodePixelToColor(texel, texelFormat, out);
                      });
}

bool GetImagePixels32(const uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, int32_t x,
                      int32_t y, int32_t blockWidth, int32_t blockHeight, PackedColor* colors)
{
    return ReadRegion(pixels, width, height, format, x, y, blockWidth, blockHeight, colors,
                      [](PackedColor& out, const uint8_t* texel, TextureFormat texelFormat) {
                          DecodePixelToColor32(texel, texelFormat, out);
                      });
}

// Expects a rectangle already checked against the image, as ReadRegion does: x / block rounds down
// only for non-negative x. It logs nothing; on failure the result keeps its defaults with a null
// buffer.
bool DecodeBlockRegion(int32_t height, DecodedBlockRegion& result, const uint8_t* pixels, int32_t width,
                       TextureFormat format, int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight)
{
    result = DecodedBlockRegion();
    const int32_t block = RegionBlockSize(format);
    if (!pixels || block != 4 || !IsBlockDecodableFormat(format) || width <= 0 || height <= 0)
        return false;
    // The rectangle grows outward to whole blocks. For x = 5 and blockWidth = 6 the left edge is 4
    // and the right edge is (5 + 6 + 3) / 4 * 4 = 12, so two blocks are decoded per row.
    const int32_t left = x / block * block;
    const int32_t top = y / block * block;
    const int32_t right = int32_t((int64_t(x) + blockWidth + block - 1) / block * block);
    const int32_t bottom = int32_t((int64_t(y) + blockHeight + block - 1) / block * block);
    const bool floats = format == kTexFormatBC6H;
    const TextureFormat output = floats ? kTexFormatR32G32B32A32F : kTexFormatR8G8B8A8;
    const int32_t regionWidth = right - left;
    const size_t texelBytes = floats ? 16 : 4;
    uint8_t* buffer = AllocateTemporary(uint64_t(CalculateImageByteSize(regionWidth, bottom - top, output)));
    if (!buffer)
        return false;
    const size_t blockBytes = size_t(CalculateImageByteSize(4, 4, format));
    const size_t blocksAcross = size_t((width + 3) / 4);
    const size_t levelBytes = size_t(CalculateImageByteSize(width, height, format));
    // Each block row is decoded by a call of its own, because the wanted blocks are adjacent only
    // within a row. For an image 10 wide there are 3 blocks across, so the block at row 4, left 8
    // is number 1 * 3 + 2 = 5.
    for (int32_t row = top; row < bottom; row += block)
    {
        const size_t offset = (size_t(row / 4) * blocksAcross + size_t(left / 4)) * blockBytes;
        uint8_t* out = buffer + size_t(row - top) * size_t(regionWidth) * texelBytes;
        // Testing the offset first keeps levelBytes - offset, an unsigned difference, from
        // wrapping. That difference tells the decoder how much input is left.
        if (offset >= levelBytes ||
            !DecodeCompressedImage(format, output, regionWidth, block, pixels + offset, levelBytes - offset,
                                   regionWidth, out, size_t(regionWidth) * size_t(block) * texelBytes))
        {
            FreeTagged(buffer, MemoryCategory::Temporary);
            return false;
        }
    }
    result = {buffer, block, regionWidth, floats};
    return true;
}

void FreeDecodedBlockRegion(DecodedBlockRegion& region)
{
    if (region.buffer)
        FreeTagged(region.buffer, MemoryCategory::Temporary);
    // Clearing the pointer makes a second call harmless.
    region.buffer = nullptr;
}

namespace
{
// Averages in place: destination holds one reduced slice on entry and the mean of both on return.
void AverageSlices(uint8_t* destination, const uint8_t* other, size_t bytes, TextureFormat format)
{
    if (IsHalfFloatTextureFormat(format))
    {
        for (size_t i = 0; i + 2 <= bytes; i += 2)
            Store16(destination + i,
                    FloatToHalfTruncating((HalfToFloat(uint16_t(Load16(destination + i))) +
                                           HalfToFloat(uint16_t(Load16(other + i)))) * 0.5f));
    }
    else if (IsFloatTextureFormat(format))
    {
        for (size_t i = 0; i + 4 <= bytes; i += 4)
        {
            float a, b;
            // memcpy reads the floats without requiring the byte pointers to be aligned for them.
            std::memcpy(&a, destination + i, 4);
            std::memcpy(&b, other + i, 4);
            a = (a + b) * 0.5f;
            std::memcpy(destination + i, &a, 4);
        }
    }
    else
    {
        // The sum is formed as int, so it does not overflow a byte, and the shift rounds down: 3
        // and 4 give 3.
        for (size_t i = 0; i < bytes; ++i)
            destination[i] = uint8_t((destination[i] + other[i]) >> 1);
    }
}
} // namespace

// The caller's memory must hold the whole chain, as each level is written directly behind the one
// it is made from. An 8 x 4 image of 4 bytes per pixel puts its 4 x 2 level at byte 128, 2 x 1 at
// 160 and 1 x 1 at 168.
void GenerateMipMaps(uint8_t* pixels, int32_t width, int32_t height, int32_t depth, TextureFormat format)
{
    if (width == 0 || height == 0)
    {
        char message[96];
        std::snprintf(message, sizeof(message), "Cannot build mip maps of a %d x %d image", int(width), int(height));
        LogMessage(message, 0, __FILE__, __LINE__, 512);
        return;
    }
    if (!pixels || width < 0 || height < 0 || depth < 1 || IsCompressedTextureFormat(format))
        return;
    InitImageTables();
    const size_t bpp = size_t(GetTextureFormatBytesPerPixel(format));
    const int32_t levels = CalculateMipCount(width, height, depth);
    uint8_t* temporary = nullptr;
    uint8_t* current = pixels;
    for (int32_t level = 1; level < levels; ++level)
    {
        const int32_t nextWidth = std::max(1, width / 2);
        const int32_t nextHeight = std::max(1, height / 2);
        const int32_t nextDepth = std::max(1, depth / 2);
        const size_t slice = size_t(width) * size_t(height) * bpp;
        const size_t nextSlice = size_t(nextWidth) * size_t(nextHeight) * bpp;
        uint8_t* next = current + slice * size_t(depth);
        const int32_t rowBytes = int32_t(size_t(width) * bpp);
        const int32_t nextRowBytes = int32_t(size_t(nextWidth) * bpp);
        // A volume also ends up here once its depth has shrunk to 1, when there is no second slice
        // to average with.
        if (depth < 2)
        {
            ConvertImage(ImageRef(width, height, rowBytes, format, current),
                         ImageRef(nextWidth, nextHeight, nextRowBytes, format, next), kImageScaleBilinear);
        }
        else
        {
            // Allocated once, at level 1, and reused: later levels are never larger. A failure
            // therefore happens before any level has been written.
            if (!temporary)
                temporary = AllocateTemporary((uint64_t(nextWidth) * uint64_t(nextHeight) + 1) * bpp);
            if (!temporary)
                return;
            const ImageRef scratch(nextWidth, nextHeight, nextRowBytes, format, temporary);
            // Depth is at least 2 here, so slice 2 * j + 1 exists for every j. A depth of 5 gives
            // two output slices, from 0 with 1 and 2 with 3.
            for (int32_t j = 0; j < nextDepth; ++j)
            {
                uint8_t* out = next + nextSlice * size_t(j);
                ConvertImage(ImageRef(width, height, rowBytes, format, current + slice * size_t(2 * j)),
                             ImageRef(nextWidth, nextHeight, nextRowBytes, format, out), kImageScaleBilinear);
                ConvertImage(ImageRef(width, height, rowBytes, format, current + slice * size_t(2 * j + 1)), scratch,
                             kImageScaleBilinear);
                AverageSlices(out, temporary, nextSlice, format);
            }
        }
        current = next;
        width = nextWidth;
        height = nextHeight;
        depth = nextDepth;
    }
    if (temporary)
        FreeTagged(temporary, MemoryCategory::Temporary);
}
