#pragma once

#include "images/Image.h"
#include "math/Color.h"

#include <cstdint>

// Pixel access on raw image data (pixels, width, height, format) with the row
// bytes of a tightly packed level, as the texture classes address their
// levels. Rejected requests log an error and write nothing.

// A coordinate outside 0 .. size - 1, clamped to the edge or wrapped around.
int32_t AddressImageCoordinate(int32_t value, int32_t size, bool clamp);

void SetImagePixel(const ImageRef& image, int32_t x, int32_t y, bool clamp, const Color& color);
// Block-decodable formats decode the covering block; other compressed formats
// log an error and give white.
Color GetImagePixel(const uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, bool clamp,
                    int32_t x, int32_t y);
// Texel centres at integer coordinates: u = 0 samples texel 0 alone.
Color GetImagePixelBilinear(const uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, bool clamp,
                            float u, float v);

// Writes blockWidth x blockHeight colours (row after row) at (x, y); only the
// formats 1, 3, 4, 5, 7 and 15 to 20 take them.
bool SetImagePixels(uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, int32_t x, int32_t y,
                    int32_t blockWidth, int32_t blockHeight, int32_t colorCount, const Color* colors);
bool GetImagePixels(const uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, int32_t x, int32_t y,
                    int32_t blockWidth, int32_t blockHeight, Color* colors);
bool GetImagePixels32(const uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, int32_t x,
                      int32_t y, int32_t blockWidth, int32_t blockHeight, PackedColor* colors);

// The texels of the blocks covering a rectangle: RGBA32 bytes, or RGBA float
// for BC6H. The caller frees the buffer with FreeDecodedBlockRegion.
struct DecodedBlockRegion
{
    uint8_t* buffer = nullptr;
    int32_t blockSize = 1;
    int32_t width = 0;
    bool floats = false;
};
bool DecodeBlockRegion(int32_t height, DecodedBlockRegion& result, const uint8_t* pixels, int32_t width,
                       TextureFormat format, int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight);
void FreeDecodedBlockRegion(DecodedBlockRegion& region);

// Builds levels 1 .. n - 1 of a pixel-format mip chain laid out level after
// level, each from the one above. Volumes average pairs of reduced slices; a
// last odd slice is not used.
void GenerateMipMaps(uint8_t* pixels, int32_t width, int32_t height, int32_t depth, TextureFormat format);
