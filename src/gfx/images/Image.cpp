/*
 * Clips views of pixel memory and allocates the memory behind images that own theirs. A view and
 * its sub-views share the same pixels and row bytes, so a sub-view is valid only while the
 * underlying pixels live. Failure shows as null pixels, which callers test with HasData.
 */
#include "gfx/images/Image.h"

#include "core/memory/Allocation.h"

#include <algorithm>
#include <cstring>

bool IsValidImageFormat(int32_t width, int32_t height, TextureFormat format)
{
    return width > 0 && height > 0 && IsImageFormat(format);
}

ImageRef::ImageRef(int32_t width, int32_t height, int32_t rowBytes, TextureFormat format, void* pixels)
    : m_Format(format), m_Width(width), m_Height(height), m_RowBytes(rowBytes)
{
    if (IsValidImageFormat(width, height, format))
        m_Pixels = static_cast<uint8_t*>(pixels);
}

// Sums are 64-bit so that x + width can't overflow. With x = -5 and width 20, columns 0 to 14
// remain.
ImageRef ImageRef::GetSubImage(int32_t x, int32_t y, int32_t width, int32_t height) const
{
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t(x) + width, m_Width);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + height, m_Height);
    if (!m_Pixels || right <= left || bottom <= top)
        return ImageRef();
    uint8_t* first = GetRowPtr(int32_t(top)) + left * GetTextureFormatBytesPerPixel(m_Format);
    return ImageRef(int32_t(right - left), int32_t(bottom - top), m_RowBytes, m_Format, first);
}

// Only the tail is zeroed; the rows themselves start uninitialised.
uint8_t* AllocateImagePixels(int32_t rowBytes, int32_t height)
{
    if (rowBytes <= 0 || height <= 0)
        return nullptr;
    const uint64_t size = uint64_t(rowBytes) * uint64_t(height) + kImageTailPadding;
    if (size > kMaxTextureByteSize32)
        return nullptr;
    auto* pixels = static_cast<uint8_t*>(AllocateTaggedWithFlags(uint32_t(size), 16, MemoryCategory::Default,
                                                                 kAllocateNullOnFailure, __FILE__, __LINE__));
    if (pixels)
        std::memset(pixels + size - kImageTailPadding, 0, kImageTailPadding);
    return pixels;
}

void FreeImagePixels(uint8_t* pixels)
{
    if (pixels)
        FreeTagged(pixels, MemoryCategory::Default);
}

// Format and sizes are stored even when the allocation fails, so positive sizes don't prove that
// there are pixels.
Image::Image(int32_t width, int32_t height, TextureFormat format)
{
    const int32_t rowBytes = GetTextureRowBytes(width, format);
    uint8_t* pixels = IsValidImageFormat(width, height, format) ? AllocateImagePixels(rowBytes, height) : nullptr;
    m_Format = format;
    m_Width = width;
    m_Height = height;
    m_RowBytes = rowBytes;
    m_Pixels = pixels;
}

Image::~Image()
{
    FreeImagePixels(m_Pixels);
}
