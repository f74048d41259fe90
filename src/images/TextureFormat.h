#pragma once

#include <cstdint>

// The one numbering of pixel formats that serialized textures, the image
// kernels, the render-texture code and every back end share. The numbers are
// stored in files: never renumber them.
using TextureFormat = int32_t;

constexpr TextureFormat kTexFormatNone = 0;
constexpr TextureFormat kTexFormatA8 = 1;
constexpr TextureFormat kTexFormatA4R4G4B4 = 2;
constexpr TextureFormat kTexFormatR8G8B8 = 3;
constexpr TextureFormat kTexFormatR8G8B8A8 = 4;
constexpr TextureFormat kTexFormatA8R8G8B8 = 5;
constexpr TextureFormat kTexFormatA32R32G32B32F = 6;
constexpr TextureFormat kTexFormatR5G6B5 = 7;
constexpr TextureFormat kTexFormatR8G8B8Alt = 8;
constexpr TextureFormat kTexFormatR16 = 9;
constexpr TextureFormat kTexFormatBC1 = 10;
constexpr TextureFormat kTexFormatBC2 = 11;
constexpr TextureFormat kTexFormatBC3 = 12;
constexpr TextureFormat kTexFormatR4G4B4A4 = 13;
constexpr TextureFormat kTexFormatB8G8R8A8 = 14;
constexpr TextureFormat kTexFormatR16F = 15;
constexpr TextureFormat kTexFormatR16G16F = 16;
constexpr TextureFormat kTexFormatR16G16B16A16F = 17;
constexpr TextureFormat kTexFormatR32F = 18;
constexpr TextureFormat kTexFormatR32G32F = 19;
constexpr TextureFormat kTexFormatR32G32B32A32F = 20;
constexpr TextureFormat kTexFormatPacked422 = 21;
constexpr TextureFormat kTexFormatFormat22 = 22;
constexpr TextureFormat kTexFormatR32G32B32F = 23;
constexpr TextureFormat kTexFormatBC6H = 24;
constexpr TextureFormat kTexFormatBC7 = 25;
constexpr TextureFormat kTexFormatBC4 = 26;
constexpr TextureFormat kTexFormatBC5 = 27;
constexpr TextureFormat kTexFormatTranscodedRGB = 28;
constexpr TextureFormat kTexFormatTranscodedRGBA = 29;
constexpr TextureFormat kTexFormatPVRTC2RGB = 30;
constexpr TextureFormat kTexFormatPVRTC2RGBA = 31;
constexpr TextureFormat kTexFormatPVRTC4RGB = 32;
constexpr TextureFormat kTexFormatPVRTC4RGBA = 33;
constexpr TextureFormat kTexFormatCompressed34 = 34;
constexpr TextureFormat kTexFormatCompressed35 = 35;
constexpr TextureFormat kTexFormatCompressed36 = 36;
constexpr TextureFormat kTexFormatCompressed41 = 41;
constexpr TextureFormat kTexFormatCompressed42 = 42;
constexpr TextureFormat kTexFormatCompressed43 = 43;
constexpr TextureFormat kTexFormatCompressed44 = 44;
constexpr TextureFormat kTexFormatCompressed45 = 45;
constexpr TextureFormat kTexFormatCompressed46 = 46;
constexpr TextureFormat kTexFormatCompressed47 = 47;
constexpr TextureFormat kTexFormatASTC4x4RGB = 48;
constexpr TextureFormat kTexFormatASTC5x5RGB = 49;
constexpr TextureFormat kTexFormatASTC6x6RGB = 50;
constexpr TextureFormat kTexFormatASTC8x8RGB = 51;
constexpr TextureFormat kTexFormatASTC10x10RGB = 52;
constexpr TextureFormat kTexFormatASTC12x12RGB = 53;
constexpr TextureFormat kTexFormatASTC4x4RGBA = 54;
constexpr TextureFormat kTexFormatASTC5x5RGBA = 55;
constexpr TextureFormat kTexFormatASTC6x6RGBA = 56;
constexpr TextureFormat kTexFormatASTC8x8RGBA = 57;
constexpr TextureFormat kTexFormatASTC10x10RGBA = 58;
constexpr TextureFormat kTexFormatASTC12x12RGBA = 59;
constexpr TextureFormat kTexFormatCompressed60 = 60;
constexpr TextureFormat kTexFormatCompressed61 = 61;
// A layout of processor-side images only, never a texture's format.
constexpr TextureFormat kImageFormat1000 = 1000;

// Texture formats 0..61: the length of every per-format table of the device
// capabilities.
constexpr int kTextureFormatCount = 62;

// Texture shapes.
enum TextureDimension : int32_t
{
    kTexDim2D = 2,
    kTexDim3D = 3,
    kTexDimCube = 4,
    kTexDim2DArray = 5,
    kTexDimCubeArray = 6,
};

// Formats of render-texture targets, a numbering of their own (0..22). 7 and
// 9 stand for whatever the device takes as its default and its default
// high-range colour format.
using RenderTextureFormat = int32_t;
constexpr RenderTextureFormat kRTFormatDepth = 1;
constexpr RenderTextureFormat kRTFormatShadowMap = 3;
constexpr RenderTextureFormat kRTFormatDefault = 7;
constexpr RenderTextureFormat kRTFormatDefaultHDR = 9;
constexpr int kRenderTextureFormatCount = 23;

// Depth buffers of render textures.
enum DepthBufferFormat : int32_t
{
    kDepthFormatNone = 0,
    kDepthFormat16 = 1,
    kDepthFormat24Stencil = 2,
};
constexpr int kDepthBufferFormatCount = 3;

// ---- what is known about each format --------------------------------------------------------------

// 1..36 and 41..61; 37..40 are not assigned and 1000 is no texture format.
bool IsValidTextureFormat(TextureFormat format);
// The formats a processor-side image holds pixels of: 1..8, 13..21, 23, 1000.
bool IsImageFormat(TextureFormat format);

// Bytes of one pixel of a per-pixel format; 0 for block and stream formats and
// for any number that is no format (callers that divide by it treat 0 as an
// unknown format).
int32_t GetTextureFormatBytesPerPixel(TextureFormat format);
// width x bytes per pixel; 0 when the width is negative or the row would not
// fit 31 bits.
int32_t GetTextureRowBytes(int32_t width, TextureFormat format);
uint64_t GetTextureRowBytes64(int32_t width, TextureFormat format);

// Zeroed bytes after the pixels of every owning processor-side image, so that
// vector kernels may read a little past the end.
constexpr int32_t kImageTailPadding = 16;
inline int32_t GetImageTailPadding()
{
    return kImageTailPadding;
}
// Bytes kept after a texture's pixel storage: none for block-compressed
// formats, one pixel otherwise.
int32_t GetTextureStorageTail(TextureFormat format);

// The side that texture sizes are padded to (4 for 4 x 4 block formats, else 1).
int32_t GetTextureFormatBlockSize(TextureFormat format);
// The granularity of texture sizes that size checks ask for.
int32_t GetTextureFormatSizeAlignment(TextureFormat format);

bool IsCompressedTextureFormat(TextureFormat format);
bool TextureFormatHasAlpha(TextureFormat format);
bool IsHalfFloatTextureFormat(TextureFormat format);
bool IsFloatTextureFormat(TextureFormat format);
bool IsHighRangeTextureFormat(TextureFormat format);
bool IsTextureFormat24Or25(TextureFormat format);
bool IsTextureFormat26Or27(TextureFormat format);
bool IsTextureFormat28Or29(TextureFormat format);
bool IsTextureFormat35Or36(TextureFormat format);
bool IsPaired60Format(TextureFormat format);
// Formats whose blocks the software decoder reads: 10..12 and 24..27.
bool IsBlockDecodableFormat(TextureFormat format);

bool IsDepthRenderTextureFormat(RenderTextureFormat format);
bool IsHalfRenderTextureFormat(RenderTextureFormat format);
bool IsFloatRenderTextureFormat(RenderTextureFormat format);

// How the conversion kernels find each channel of a pixel: the channel's value
// is (pixel bits >> shift) & mask, with the pixel's bytes read in memory order
// as one little-endian number. A mask of 0 means the channel is absent.
struct PixelFormatDescriptor
{
    int32_t bytesPerPixel;
    // Red, green, blue, alpha.
    uint32_t masks[4];
    int32_t shifts[4];
};
// The descriptor of a format; formats without one of their own (4 among them)
// share the default, which is format 4's.
const PixelFormatDescriptor& GetPixelFormatDescriptor(TextureFormat format);

// One log line naming the family of a compressed format that the device cannot
// sample; any other number is printed as it is.
void LogUnsupportedTextureFormat(TextureFormat format);

// ---- sizes ---------------------------------------------------------------------------------------
// Every size is computed in 64 bits, stopping at the largest value rather than
// wrapping. The 32-bit forms give the value when it fits 31 bits and 0 ("no
// size") when it does not, so that a caller can never allocate a block smaller
// than the pixels it writes.

constexpr uint64_t kMaxTextureByteSize32 = 0x7FFFFFFFu;

// Bytes of one level; 0 for a width or height of 0 or less.
uint64_t CalculateImageByteSize64(int32_t width, int32_t height, TextureFormat format);
int32_t CalculateImageByteSize(int32_t width, int32_t height, TextureFormat format);

// 1 + floor(log2) of the largest side; 1 for sides of 1 or less.
int32_t CalculateMipCount(int32_t width, int32_t height, int32_t depth);

// Bytes of levels 0..count-1, sides halved per level and never below 1: the
// offset of level `count`. 0 for a width or height of 0 or less, or a count
// below 1.
uint64_t CalculateMipLevelsByteSize64(int32_t width, int32_t height, TextureFormat format, int32_t count);
int32_t CalculateMipLevelsByteSize(int32_t width, int32_t height, TextureFormat format, int32_t count);

// Bytes of the whole chain.
uint64_t CalculateFullMipChainByteSize64(int32_t width, int32_t height, TextureFormat format);
int32_t CalculateFullMipChainByteSize(int32_t width, int32_t height, TextureFormat format);

// Bytes of one level of a chain.
uint64_t CalculateMipLevelByteSize64(int32_t width, int32_t height, TextureFormat format, int32_t level);
int32_t CalculateMipLevelByteSize(int32_t width, int32_t height, TextureFormat format, int32_t level);

// The names the texture classes use for the same rules.
inline int32_t CalculateMipLevelOffset(int32_t width, int32_t height, TextureFormat format, int32_t level)
{
    return CalculateMipLevelsByteSize(width, height, format, level);
}
inline uint64_t CalculateMipLevelOffset64(int32_t width, int32_t height, TextureFormat format, int32_t level)
{
    return CalculateMipLevelsByteSize64(width, height, format, level);
}
inline int32_t CalculateMipChainSize(int32_t width, int32_t height, TextureFormat format)
{
    return CalculateFullMipChainByteSize(width, height, format);
}
inline uint64_t CalculateMipChainSize64(int32_t width, int32_t height, TextureFormat format)
{
    return CalculateFullMipChainByteSize64(width, height, format);
}
