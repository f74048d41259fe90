/*
 * Edits images in place: fills them with a color, flips them top to bottom and rebuilds normal
 * maps. FillImage turns the color into one pixel word by way of ComputeChannelMapping and hands
 * it, with a mask of the bits to preserve, to a row writer chosen by pixel size.
 * FlipImageVertically likewise chooses a row swapper by element size and works from the outer rows
 * inwards. Formats without a fitting writer or swapper are left unchanged.
 */
#include "images/ImageFill.h"

#include "core/log/LogMessage.h"
#include "images/ImageTables.h"
#include "images/TextureFormat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace
{

// The mask must not be zero: this would return -1 and LowestBit 32, neither a usable bit position.
// ComputeChannelMapping checks for that first.
int HighestBit(uint32_t mask)
{
    return 31 - std::countl_zero(mask);
}

int LowestBit(uint32_t mask)
{
    return std::countr_zero(mask);
}

// Each pixel becomes value | (old pixel & keep).
template <int Bytes> void WriteMaskedPixels(uint8_t* row, int32_t count, uint32_t value, uint32_t keep)
{
    // Four bytes are a separate case because shifting a 32-bit value by 32 is undefined. The mask
    // matters for narrow pixels: the keep word has its bits above the pixel set, and they must not
    // block the plain-store path.
    constexpr uint32_t kPixelBits = Bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * Bytes)) - 1;
    if ((keep & kPixelBits) == 0)
    {
        // Nothing of the old pixel survives: plain stores.
        for (int32_t i = 0; i < count; ++i)
            std::memcpy(row + size_t(i) * Bytes, &value, Bytes);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        uint8_t* p = row + size_t(i) * Bytes;
        uint32_t old = 0;
        std::memcpy(&old, p, Bytes);
        // The value must have no bits inside keep, or old and new bits would mix; FillImage masks
        // it beforehand.
        const uint32_t pixel = value | (old & keep);
        std::memcpy(p, &pixel, Bytes);
    }
}

using MaskedWriter = void (*)(uint8_t*, int32_t, uint32_t, uint32_t);

MaskedWriter GetMaskedWriter(int32_t bytes)
{
    switch (bytes)
    {
    case 1:
        return &WriteMaskedPixels<1>;
    case 2:
        return &WriteMaskedPixels<2>;
    case 3:
        return &WriteMaskedPixels<3>;
    case 4:
        return &WriteMaskedPixels<4>;
    default:
        return nullptr;
    }
}

// Exchanges two rows of `count` elements of Bytes bytes; the bytes move in
// 32-byte pieces, which the compiler turns into vector loads and stores.
template <int Bytes> void SwapPixelRows(uint8_t* first, uint8_t* second, size_t count)
{
    // Only the byte total matters for the exchange. The two rows must not overlap.
    size_t left = count * Bytes;
    for (; left >= 32; left -= 32, first += 32, second += 32)
    {
        uint8_t a[32], b[32];
        std::memcpy(a, first, 32);
        std::memcpy(b, second, 32);
        std::memcpy(first, b, 32);
        std::memcpy(second, a, 32);
    }
    // The remaining 0 to 31 bytes are swapped singly.
    std::swap_ranges(first, first + left, second);
}

using RowSwapper = void (*)(uint8_t*, uint8_t*, size_t);

// A channel's mask over the whole pixel word.
uint32_t ChannelMask(const PixelFormatDescriptor& descriptor, int channel)
{
    return descriptor.masks[channel] << descriptor.shifts[channel];
}

} // namespace

// Lines up the highest bits of the two masks, so a narrower destination keeps the most significant
// bits. From 0xFF00 to 0x07E0 the top bits are 15 and 10: the right shift is 5 and the effective
// mask 0x07E0 & 0x07F8 = 0x07E0. If either mask is zero, the mapping is all zero.
ChannelMapping ComputeChannelMapping(uint32_t sourceMask, uint32_t destinationMask)
{
    ChannelMapping mapping = {};
    if (sourceMask == 0 || destinationMask == 0)
        return mapping;
    const int d = HighestBit(destinationMask) - HighestBit(sourceMask);
    mapping.leftShift = d > 0 ? d : 0;
    mapping.rightShift = d > 0 ? 0 : -d;
    mapping.effectiveMask = destinationMask & ((sourceMask >> mapping.rightShift) << mapping.leftShift);
    mapping.bitCount = HighestBit(sourceMask) - LowestBit(sourceMask) + 1;
    mapping.destinationMask = destinationMask;
    return mapping;
}

void FillImage(const ImageRef& image, const uint8_t color[4], uint32_t flags)
{
    const TextureFormat format = image.GetFormat();
    if (IsFloatTextureFormat(format) || IsHalfFloatTextureFormat(format))
    {
        LogMessage("Float and half-float images cannot be filled", 0, __FILE__, __LINE__, 1);
        return;
    }
    if (!image.HasData())
        return;
    InitImageTables();
    const PixelFormatDescriptor& descriptor = GetPixelFormatDescriptor(format);
    MaskedWriter writer = GetMaskedWriter(descriptor.bytesPerPixel);
    if (!writer)
        return;
    const uint32_t red = ChannelMask(descriptor, 0), green = ChannelMask(descriptor, 1);
    const uint32_t blue = ChannelMask(descriptor, 2), alpha = ChannelMask(descriptor, 3);
    // Bits outside the chosen channels, including those that belong to no channel, end up in
    // ~writeMask and keep their old contents.
    const uint32_t writeMask =
        ((flags & kFillColorChannels) ? (red | green | blue) : 0) | ((flags & kFillAlphaChannel) ? alpha : 0);
    // Red lies in the lowest byte and alpha in the highest, matching the four source masks used
    // below.
    const uint32_t packed = uint32_t(color[0]) | uint32_t(color[1]) << 8 | uint32_t(color[2]) << 16 |
                            uint32_t(color[3]) << 24;
    const uint32_t value = ComputeChannelMapping(0xFFu, red).Place(packed) |
                           ComputeChannelMapping(0xFF00u, green).Place(packed) |
                           ComputeChannelMapping(0xFF0000u, blue).Place(packed) |
                           ComputeChannelMapping(0xFF000000u, alpha).Place(packed);
    for (int32_t y = 0; y < image.GetHeight(); ++y)
        writer(image.GetRowPtr(y), image.GetWidth(), value & writeMask, ~writeMask);
}

void FlipImageVertically(const ImageRef& image)
{
    if (image.GetWidth() <= 0 || image.GetHeight() <= 0 || !image.HasData())
        return;
    const TextureFormat format = image.GetFormat();
    const int32_t bytes = GetTextureFormatBytesPerPixel(format);
    RowSwapper swapper = nullptr;
    size_t count = size_t(image.GetWidth());
    // Float kinds are tested first because their pixels can be wider than the four bytes the later
    // cases cover. The count then changes from pixels to channel elements: 10 pixels of 8 bytes
    // are 40 half floats.
    if (IsHalfFloatTextureFormat(format))
    {
        swapper = &SwapPixelRows<2>;
        count = size_t(bytes) * count / 2;
    }
    else if (IsFloatTextureFormat(format))
    {
        swapper = &SwapPixelRows<4>;
        count = size_t(bytes) * count / 4;
    }
    else if (bytes == 1)
        swapper = &SwapPixelRows<1>;
    else if (bytes == 2)
        swapper = &SwapPixelRows<2>;
    else if (bytes == 3)
        swapper = &SwapPixelRows<3>;
    else if (bytes == 4)
        swapper = &SwapPixelRows<4>;
    if (!swapper)
        return;
    // The indices meet in the middle, so with an odd height the centre row stays in place.
    for (int32_t top = 0, bottom = image.GetHeight() - 1; top < bottom; ++top, --bottom)
        swapper(image.GetRowPtr(top), image.GetRowPtr(bottom), count);
}

void ExpandNormalMap(const ImageRef& image)
{
    if (image.GetWidth() <= 0 || image.GetHeight() <= 0 || !image.HasData() ||
        GetTextureFormatBytesPerPixel(image.GetFormat()) != 4)
        return;
    for (int32_t y = 0; y < image.GetHeight(); ++y)
    {
        uint8_t* pixel = image.GetRowPtr(y);
        for (int32_t x = 0; x < image.GetWidth(); ++x, pixel += 4)
        {
            const float nx = pixel[3] / 255.0f * 2.0f - 1.0f;
            const float ny = pixel[1] / 255.0f * 2.0f - 1.0f;
            // Rounded inputs can make x * x + y * y exceed 1, so the difference is held at zero
            // before the root. Stored values of 255 and 128 give z = 0, written as 128.
            const float nz = std::sqrt(std::max(0.0f, 1.0f - nx * nx - ny * ny));
            // Must run before byte 3 is overwritten with 255, as that byte holds x. Byte 1 already
            // holds y and stays.
            pixel[0] = pixel[3];
            pixel[2] = uint8_t(std::min(255.0f, (nz * 0.5f + 0.5f) * 255.0f + 0.5f));
            pixel[3] = 255;
        }
    }
}

void Image::FillWithColor(const uint8_t color[4])
{
    FillImage(*this, color, kFillColorChannels | kFillAlphaChannel);
}
