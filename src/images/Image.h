#pragma once

#include "images/TextureFormat.h"
#include "math/Color.h"

#include <cstdint>

// A view of pixels it does not own: {format, width, height, row bytes, pixels}.
// The pixel pointer is kept only for positive sizes and the processor-side
// formats (1..8, 13..21, 23, 1000); any other view is empty (null pixels).
class ImageRef
{
public:
    ImageRef() = default;
    ImageRef(int32_t width, int32_t height, int32_t rowBytes, TextureFormat format, void* pixels);

    TextureFormat GetFormat() const { return m_Format; }
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    int32_t GetRowBytes() const { return m_RowBytes; }
    uint8_t* GetImageData() const { return m_Pixels; }
    uint8_t* GetRowPtr(int32_t y) const { return m_Pixels + intptr_t(y) * m_RowBytes; }
    bool HasData() const { return m_Pixels != nullptr; }

    // The view of the rectangle clipped to this image; empty when nothing is left.
    ImageRef GetSubImage(int32_t x, int32_t y, int32_t width, int32_t height) const;

    // This record is the destination. Mode 0 converts formats, 1 scales with
    // the nearest texel, 2 is the filtered reduction that builds a mip level
    // from the one above, 3 resamples; other modes and empty records do nothing.
    void CopyPixelsFrom(const ImageRef& source, int32_t copyMode) const;
    // Places the source with its corner at (x, y), converting but not scaling.
    void BlitAt(int32_t x, int32_t y, const ImageRef& source) const;

protected:
    TextureFormat m_Format = 0;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_RowBytes = 0;
    uint8_t* m_Pixels = nullptr;
};

bool IsValidImageFormat(int32_t width, int32_t height, TextureFormat format);

// An image that owns its pixels: width x bytes per pixel x height, followed by
// a zeroed tail of kImageTailPadding bytes so that kernels reading one pixel
// ahead stay inside the block. An image too large to allocate is empty.
class Image : public ImageRef
{
public:
    Image() = default;
    Image(int32_t width, int32_t height, TextureFormat format);
    // Allocates as above, then converts the source pixels (read with the
    // given row bytes) into it.
    Image(int32_t width, int32_t height, int32_t sourceRowBytes, TextureFormat format, const void* sourcePixels);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    void FreeData();
    // Takes the new size and format. The old block is kept when it is exactly
    // as large (exact) or at least as large (not exact); otherwise a new one is
    // allocated whose contents are undefined apart from the zeroed tail.
    void Reformat(int32_t width, int32_t height, TextureFormat format, bool exact);
    void CopyFrom(const ImageRef& source, bool exact);
    // Builds new pixels of the given size and format from the source (which may
    // be this record) with the copy mode of CopyPixelsFrom, then adopts them.
    void ReformatWithCopy(const ImageRef& source, int32_t width, int32_t height, TextureFormat format,
                          int32_t copyMode);
    void ReformatIfChanged(int32_t width, int32_t height, TextureFormat format, int32_t copyMode);
    // Every pixel gets the colour (bytes R, G, B, A) in all its channels, as
    // FillImage writes it.
    void FillWithColor(const uint8_t color[4]);
};

// One pixel of an image format written from a colour. Integer formats clamp
// the float colour to 0..1; float and half formats store it as it is. Codes
// without a layout here log an error and write nothing.
void EncodeColor32ToPixel(void* destination, PackedColor color, TextureFormat format);
void EncodeColorToPixel(void* destination, const Color& color, TextureFormat format);
// One pixel read into a colour; codes without a layout log an error and leave
// the colour as it was.
void DecodePixelToColor32(const void* source, TextureFormat format, PackedColor& color);
void DecodePixelToColor(const void* source, TextureFormat format, Color& color);

// Converts count pixels between formats (a byte copy when they are the same).
void ConvertPixelSpan(const void* source, TextureFormat sourceFormat, void* destination,
                      TextureFormat destinationFormat, int32_t count);

// The format the resampler works in for the pair; 0 when there is none.
TextureFormat ChooseResampleFormat(TextureFormat source, TextureFormat destination);
// Resamples the source into the destination's size and format. Equal sizes
// are a plain conversion; pairs without a working format copy nothing.
void ResampleImage(const ImageRef& source, const ImageRef& destination);
// The resampler over two images of one working format (8-bit or float data).
bool ResizeImageWithFilter(const ImageRef& input, const ImageRef& output, bool srgb);

// Copies whole block rows of a block format into a wider or taller block
// image; with zeroPadding the rest of the destination is cleared.
void CopyBlocksPadded(TextureFormat format, const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
                      uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight, bool zeroPadding);
// Turns BC1 blocks into BC3 blocks with an opaque alpha block; returns the
// destination's bytes per block row.
int32_t ExpandBC1ToBC3Blocks(const uint8_t* source, int32_t width, int32_t height, uint8_t* destination,
                             int32_t destinationWidth);
// Copies `rows` rows of 4 x 4 blocks between two pitches, as many whole
// blocks of each row as both pitches hold: 8-byte blocks for formats 10, 26,
// 34, 35, 41, 42, 45 and 46, 16-byte blocks for the others.
void CopyCompressedBlockRows(TextureFormat format, const uint8_t* source, int32_t sourcePitch, uint8_t* destination,
                             int32_t destinationPitch, int32_t rows);
// Repeats the last used column and row into the unused right and bottom parts.
void ExtendImageEdges(const ImageRef& image, int32_t usedWidth, int32_t usedHeight);
// For 32-bit formats: colour = min(255, scale x alpha x colour / 510), alpha 255.
void PremultiplyAlphaOpaque(int32_t width, int32_t height, uint8_t* pixels, int32_t rowPitch, TextureFormat format,
                            int32_t scale);
// Decodes the alpha-scaled colour encoding in place: each colour channel
// becomes colour x factor x alpha (alpha read as 0..1), clamped, and alpha 255.
void ApplyAlphaScaleDecode(int32_t pixelsPerRow, int32_t rows, uint8_t* pixels, int32_t rowPitch,
                           TextureFormat format, int32_t factor);

// row bytes x height + the zeroed tail, alignment 16, memory category 8; null
// when the size does not fit or the memory is not there.
uint8_t* AllocateImagePixels(int32_t rowBytes, int32_t height);
void FreeImagePixels(uint8_t* pixels);
