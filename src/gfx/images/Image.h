#pragma once

#include "gfx/textures/TextureFormat.h"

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
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
};

// row bytes x height + the zeroed tail, alignment 16, memory category 8; null
// when the size does not fit or the memory is not there.
uint8_t* AllocateImagePixels(int32_t rowBytes, int32_t height);
void FreeImagePixels(uint8_t* pixels);
