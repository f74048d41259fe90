/*
 * Decides how a texture level reaches the device and prepares the pixels when it cannot go up
 * unchanged. The decision comes first, since it reduces the upload mode to plain or alpha-scaled,
 * and the two conversion routines act on that mode. Block data is decompressed into a scratch
 * array the caller owns, other alpha-scaled data is decoded on its way into the destination. A
 * returned pixel pointer points into the scratch array and holds only until that array is next
 * resized.
 */
#include "gfx/d3d/TextureUploadPreparation.h"

#include "gfx/device/GraphicsCaps.h"
#include "images/BlockDecoder.h"

#include <algorithm>
#include <cstring>

bool IsAlphaScaleDecodeDoneElsewhere(const GraphicsCaps& caps)
{
    return caps.maxTextureUnits > 2 && caps.decodesAlphaScaleElsewhere;
}

void DecideTextureDecompression(TextureFormat format, int32_t& uploadMode, bool& rawBlocks, bool& mustDecompress)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    rawBlocks = (format >= kTexFormatBC1 && format <= kTexFormatBC3) ||
                (format >= kTexFormatBC6H && format <= kTexFormatTranscodedRGBA);
    // Any mode but alpha-scaled turns into plain, and so does alpha-scaled when the decode is done
    // elsewhere; the test below relies on this.
    uploadMode = uploadMode == kTextureUploadAlphaScaled && !IsAlphaScaleDecodeDoneElsewhere(caps)
                     ? kTextureUploadAlphaScaled
                     : kTextureUploadPlain;
    // The range test must stay in front of the look-up, as the format is used as an array index.
    const bool sampled = format >= 0 && format < kTextureFormatCount && caps.textureFormatSupported[format];
    mustDecompress = IsCompressedTextureFormat(format) && (!sampled || uploadMode != kTextureUploadPlain);
    if (mustDecompress)
        rawBlocks = false;
}

TextureFormat GetDecompressedUploadFormat(TextureFormat format)
{
    return format == kTexFormatBC6H && GetGraphicsCaps().textureFormatSupported[kTexFormatR16G16B16A16F]
               ? kTexFormatR16G16B16A16F
               : kTexFormatR8G8B8A8;
}

const uint8_t* DecompressForUpload(int32_t width, int32_t height, TextureFormat format, const uint8_t* blocks,
                                   size_t blockBytes, int32_t uploadMode, DynamicArray<uint8_t>& scratch,
                                   int32_t& rowBytes)
{
    rowBytes = 0;
    // The upper limits leave room for the + 3 of the rounding below, which would otherwise
    // overflow.
    if (width <= 0 || height <= 0 || width > INT32_MAX - 3 || height > INT32_MAX - 3)
        return nullptr;
    const TextureFormat destination = GetDecompressedUploadFormat(format);
    // The decoder writes whole 4 x 4 blocks, so it works on the level rounded
    // up to them and the visible part is moved together afterwards.
    const int32_t workWidth = (width + 3) & ~3;
    // A 5 x 3 level is decoded as 8 x 4.
    const int32_t workHeight = (height + 3) & ~3;
    const int32_t workBytes = CalculateImageByteSize(workWidth, workHeight, destination);
    const int32_t tightRowBytes = GetTextureRowBytes(width, destination);
    // A size that is not positive has to be refused before the cast, which would turn a negative
    // one into a huge count.
    if (workBytes <= 0 || tightRowBytes <= 0 || !scratch.ResizeUninitialized(uint32_t(workBytes)))
        return nullptr;
    uint8_t* pixels = scratch.data();
    if (!DecompressTextureBlocks(format, destination, width, height, blocks, blockBytes, workWidth, pixels,
                                 size_t(workBytes)))
        return nullptr;
    const int32_t workRowBytes = GetTextureRowBytes(workWidth, destination);
    // Closes the gaps in place. For 6 pixels of 4 bytes the decoded rows are 32 bytes apart and
    // the tight ones 24, so row 1 moves from byte 32 to 24. Source and target overlap, hence
    // memmove, and going upwards means no row is overwritten before it has moved. Row 0 already
    // lies right.
    if (workRowBytes != tightRowBytes)
        for (int32_t y = 1; y < height; ++y)
            std::memmove(pixels + intptr_t(y) * tightRowBytes, pixels + intptr_t(y) * workRowBytes,
                         size_t(tightRowBytes));
    // Runs after the rows have moved, since it is given the tight pitch.
    if (uploadMode == kTextureUploadAlphaScaled)
        ApplyAlphaScaleDecode(width, height, pixels, tightRowBytes, destination, kAlphaScaleDecodeFactor);
    rowBytes = tightRowBytes;
    return pixels;
}

bool ConvertViaRGBA32(const ImageRef& destination, const ImageRef& source, int32_t conversionFlags,
                      TextureFormat sourceFormat, int32_t uploadMode, int32_t width, int32_t height,
                      DynamicArray<uint8_t>& scratch, int32_t& rowBytes)
{
    if (uploadMode != kTextureUploadAlphaScaled)
        return false;
    if (sourceFormat == kTexFormatR8G8B8A8 || sourceFormat == kTexFormatA8R8G8B8)
    {
        destination.CopyPixelsFrom(source, conversionFlags);
        // The copy is decoded inside the destination, over the smaller of the two sizes, so it
        // stays within the image.
        ApplyAlphaScaleDecode(std::min(width, destination.GetWidth()), std::min(height, destination.GetHeight()),
                              destination.GetImageData(), destination.GetRowBytes(),
                              destination.GetFormat(), kAlphaScaleDecodeFactor);
        return true;
    }
    const int32_t bytes = CalculateImageByteSize(width, height, kTexFormatR8G8B8A8);
    rowBytes = GetTextureRowBytes(width, kTexFormatR8G8B8A8);
    if (bytes <= 0 || !scratch.ResizeUninitialized(uint32_t(bytes)))
        return false;
    const ImageRef rgba(width, height, rowBytes, kTexFormatR8G8B8A8, scratch.data());
    rgba.CopyPixelsFrom(source, conversionFlags);
    // The decode has to fall between the two copies: it needs the RGBA layout, which the
    // destination format need not have.
    ApplyAlphaScaleDecode(width, height, rgba.GetImageData(), rowBytes, kTexFormatR8G8B8A8, kAlphaScaleDecodeFactor);
    destination.CopyPixelsFrom(rgba, conversionFlags);
    return true;
}
