/*
 * Manages pixel memory and moves pixels between formats, sizes and block layouts. ImageRef is a
 * view of pixels with a row pitch, while Image allocates its own buffer and frees it; copies on
 * either go through CopyPixelsFrom, which picks plain conversion or filtered resampling by copy
 * mode. Resampling converts to a working format the resize library can take, filters there and
 * converts back if needed. An allocation failure shows up as an image without pixels rather than
 * as an error, so code here tests for data before touching it. The remaining functions encode and
 * decode single pixels or work on raw block and pixel rows.
 */
#include "images/Image.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "images/HalfConversion.h"
#include "images/ImageConversion.h"
#include "images/PixelAccess.h"
#include "math/HalfFloat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Refuses sizes that would be cut off by the 32-bit allocator argument. A null result makes the
// resize call fail, which ResizeImageWithFilter reports as false.
void* AllocateResizeMemory(size_t size)
{
    if (size > 0xFFFFFFFFu)
        return nullptr;
    return AllocateTaggedWithFlags(uint32_t(size), 16, MemoryCategory::Temporary, kAllocateNullOnFailure, __FILE__,
                                   __LINE__);
}
void FreeResizeMemory(void* pointer)
{
    if (pointer)
        FreeTagged(pointer, MemoryCategory::Temporary);
}
} // namespace

// These have to be defined before the library's implementation is included, so that its working
// memory comes from the Temporary category. The allocating and freeing macros must stay a pair,
// since both name that category.
#define STBIR_MALLOC(size, context) ((void)(context), AllocateResizeMemory(size))
#define STBIR_FREE(pointer, context) ((void)(context), FreeResizeMemory(pointer))
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

bool IsValidImageFormat(int32_t width, int32_t height, TextureFormat format)
{
    return width > 0 && height > 0 && IsImageFormat(format);
}

// Keeps the pointer as given, without copying pixels, and only when size and format are valid. The
// size, format and pitch are recorded in either case, so their presence does not imply that there
// are pixels.
ImageRef::ImageRef(int32_t width, int32_t height, int32_t rowBytes, TextureFormat format, void* pixels)
    : m_Format(format), m_Width(width), m_Height(height), m_RowBytes(rowBytes)
{
    if (IsValidImageFormat(width, height, format))
        m_Pixels = static_cast<uint8_t*>(pixels);
}

// Clips the rectangle to the image and returns a view that shares its pixels and pitch. With x =
// -2 and width = 10 on a wide image the result starts at column 0 and is 8 pixels wide. A
// rectangle entirely outside gives a 0x0 view with no pixels.
ImageRef ImageRef::GetSubImage(int32_t x, int32_t y, int32_t width, int32_t height) const
{
    // The edges are 64-bit, so x + width cannot overflow for large arguments.
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t(x) + width, m_Width);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + height, m_Height);
    if (!m_Pixels || right <= left || bottom <= top)
        return ImageRef(0, 0, m_RowBytes, m_Format, nullptr);
    uint8_t* first = GetRowPtr(int32_t(top)) + left * GetTextureFormatBytesPerPixel(m_Format);
    return ImageRef(int32_t(right - left), int32_t(bottom - top), m_RowBytes, m_Format, first);
}

uint8_t* AllocateImagePixels(int32_t rowBytes, int32_t height)
{
    if (rowBytes <= 0 || height <= 0)
        return nullptr;
    // The product is formed in 64 bits and compared with the limit before it is narrowed for the
    // allocator.
    const uint64_t size = uint64_t(rowBytes) * uint64_t(height) + kImageTailPadding;
    if (size > kMaxTextureByteSize32)
        return nullptr;
    auto* pixels = static_cast<uint8_t*>(AllocateTaggedWithFlags(uint32_t(size), 16, MemoryCategory::Default,
                                                                 kAllocateNullOnFailure, __FILE__, __LINE__));
    // Only the padding after the last row is cleared; the pixels themselves stay uninitialized
    // until something is written to them.
    if (pixels)
        std::memset(pixels + size - kImageTailPadding, 0, kImageTailPadding);
    return pixels;
}

void FreeImagePixels(uint8_t* pixels)
{
    if (pixels)
        FreeTagged(pixels, MemoryCategory::Default);
}

// When the format is invalid or memory runs out, the image still records the requested size and
// format but has no pixels.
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

// Copies from pixels whose pitch may differ from the new image's own. The const_cast is needed
// because a view holds a writable pointer; here the view serves only as the source of the copy.
Image::Image(int32_t width, int32_t height, int32_t sourceRowBytes, TextureFormat format, const void* sourcePixels)
    : Image(width, height, format)
{
    if (sourcePixels && m_Pixels)
        CopyPixelsFrom(ImageRef(width, height, sourceRowBytes, format, const_cast<void*>(sourcePixels)), 0);
}

void Image::FreeData()
{
    FreeImagePixels(m_Pixels);
    // Clearing the pointer keeps the destructor from freeing the buffer a second time. The size
    // and format stay as they were.
    m_Pixels = nullptr;
}

// Changes the description and keeps the buffer when it is suitable: with exact set the measures
// must be equal, otherwise the old one may be larger. A reused buffer keeps its old bytes, so the
// caller must overwrite them.
void Image::Reformat(int32_t width, int32_t height, TextureFormat format, bool exact)
{
    // The measure is the pixel bytes plus the bytes per pixel. With unpadded rows, 4x4 at 4 bytes
    // gives 68 and 8x4 at 2 bytes gives 66, so going from the first to the second keeps the buffer
    // only without exact. It has to be taken before the members change.
    const int64_t oldMeasure = int64_t(GetTextureFormatBytesPerPixel(m_Format)) + int64_t(m_Height) * m_RowBytes;
    const int64_t newBytes = GetTextureFormatBytesPerPixel(format);
    const int64_t newMeasure = newBytes + int64_t(width) * height * newBytes;
    m_Width = width;
    m_Height = height;
    m_Format = format;
    m_RowBytes = GetTextureRowBytes(width, format);
    if (m_Pixels && (oldMeasure == newMeasure || (!exact && oldMeasure >= newMeasure)))
        return;
    FreeData();
    if (format != 0 && IsValidImageFormat(width, height, format))
        m_Pixels = AllocateImagePixels(m_RowBytes, height);
}

void Image::CopyFrom(const ImageRef& source, bool exact)
{
    // Copying an image onto itself must stop here, because Reformat may release the buffer that
    // would then be read.
    if (&source == this)
        return;
    Reformat(source.GetWidth(), source.GetHeight(), source.GetFormat(), exact);
    if (m_Pixels && source.HasData())
        CopyPixelsFrom(source, 0);
}

// Replaces the buffer, filling the new one from the source first. Copy modes outside 0..3 skip the
// copy, which leaves the new pixels unset. If the allocation fails, the old pixels are still
// released and the image ends up without data.
void Image::ReformatWithCopy(const ImageRef& source, int32_t width, int32_t height, TextureFormat format,
                             int32_t copyMode)
{
    const int32_t rowBytes = GetTextureRowBytes(width, format);
    uint8_t* pixels = IsValidImageFormat(width, height, format) ? AllocateImagePixels(rowBytes, height) : nullptr;
    const ImageRef target(width, height, rowBytes, format, pixels);
    if (copyMode >= 0 && copyMode <= 3)
        target.CopyPixelsFrom(source, copyMode);
    // The old buffer and the members must stay intact until the copy is done, since
    // ReformatIfChanged passes this very image as the source.
    FreeImagePixels(m_Pixels);
    m_Width = width;
    m_Height = height;
    m_Format = format;
    m_RowBytes = rowBytes;
    m_Pixels = pixels;
}

void Image::ReformatIfChanged(int32_t width, int32_t height, TextureFormat format, int32_t copyMode)
{
    if (width != m_Width || height != m_Height || format != m_Format)
        ReformatWithCopy(*this, width, height, format, copyMode);
}

// Writes through the view's pointer and leaves the view itself unchanged, hence const. Modes 0 to
// 2 go on to ConvertImage, mode 3 to the filtered resampler, and other values do nothing.
void ImageRef::CopyPixelsFrom(const ImageRef& source, int32_t copyMode) const
{
    if (!m_Pixels || !source.HasData())
        return;
    if (copyMode >= 0 && copyMode <= 2)
        ConvertImage(source, *this, copyMode);
    else if (copyMode == 3)
        ResampleImage(source, *this);
}

void ImageRef::BlitAt(int32_t x, int32_t y, const ImageRef& source) const
{
    if (m_Pixels && source.HasData())
        BlitImageAt(source, *this, x, y);
}

namespace
{
void LogUnhandledPixelFormat(TextureFormat format)
{
    char message[96];
    std::snprintf(message, sizeof(message), "Unsupported pixel format %d in a pixel conversion", int(format));
    LogMessage(message, 0, __FILE__, __LINE__, 1);
}

inline float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
// Rounds to the nearest step: 0.5 at scale 31 gives 15.5 + 0.5 = 16. After the clamp the result
// cannot exceed the scale, so callers can shift it into a bit field without masking.
inline uint32_t RoundTo(float v, float scale)
{
    return uint32_t(Clamp01(v) * scale + 0.5f);
}
inline void StoreFloats(void* destination, const float* values, int32_t count)
{
    std::memcpy(destination, values, size_t(count) * sizeof(float));
}
inline void StoreHalves(void* destination, const float* values, int32_t count)
{
    auto* out = static_cast<uint8_t*>(destination);
    // Uses the truncating conversion, as the bilinear half scaler does, so a value may differ in
    // its last bit from what the rounding row kernels write.
    for (int32_t i = 0; i < count; ++i)
        Store16(out + 2 * i, FloatToHalfTruncating(values[i]));
}
inline float LoadFloat(const uint8_t* p, int32_t index)
{
    float v;
    std::memcpy(&v, p + 4 * index, 4);
    return v;
}
inline float LoadHalf(const uint8_t* p, int32_t index)
{
    // Computes the bits directly instead of reading the table, so decoding a half does not depend
    // on InitImageTables.
    const uint32_t bits = HalfToFloatBits(uint16_t(Load16(p + 2 * index)));
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}
} // namespace

// Packs byte channels into one pixel. The narrow formats keep the top bits without rounding: a
// channel of 31 becomes 31 >> 4 = 1 in four bits, while EncodeColorToPixel would round the same
// colour to 2.
void EncodeColor32ToPixel(void* destination, PackedColor c, TextureFormat format)
{
    auto* out = static_cast<uint8_t*>(destination);
    switch (format)
    {
    case 1: out[0] = c.a; return;
    case 2: Store16(out, uint32_t(c.a >> 4) << 12 | uint32_t(c.r >> 4) << 8 | uint32_t(c.g >> 4) << 4 | c.b >> 4); return;
    case 3: out[0] = c.r; out[1] = c.g; out[2] = c.b; return;
    case 4: out[0] = c.r; out[1] = c.g; out[2] = c.b; out[3] = c.a; return;
    case 5: out[0] = c.a; out[1] = c.r; out[2] = c.g; out[3] = c.b; return;
    case 7: Store16(out, uint32_t(c.r >> 3) << 11 | uint32_t(c.g >> 2) << 5 | c.b >> 3); return;
    case 8: out[0] = c.b; out[1] = c.g; out[2] = c.r; return;
    case 13: Store16(out, uint32_t(c.r >> 4) << 12 | uint32_t(c.g >> 4) << 8 | uint32_t(c.b >> 4) << 4 | c.a >> 4); return;
    case 14: out[0] = c.b; out[1] = c.g; out[2] = c.r; out[3] = c.a; return;
    // The float formats are delegated to EncodeColorToPixel, which in turn delegates some byte
    // formats back here. The two sets of cases must stay disjoint, or the calls would never end.
    case 15: case 16: case 17: case 18: case 19: case 20: case 23:
        EncodeColorToPixel(out, Color(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f), format);
        return;
    case 1000: out[0] = c.a; out[1] = c.b; out[2] = c.g; out[3] = c.r; return;
    default: LogUnhandledPixelFormat(format); return;
    }
}

void EncodeColorToPixel(void* destination, const Color& c, TextureFormat format)
{
    auto* out = static_cast<uint8_t*>(destination);
    // The R, G, B, A order lets formats with one to four channels store just the first entries.
    const float channels[4] = {c.r, c.g, c.b, c.a};
    switch (format)
    {
    case 1: out[0] = uint8_t(RoundTo(c.a, 255.0f)); return;
    case 2:
        Store16(out, RoundTo(c.a, 15.0f) << 12 | RoundTo(c.r, 15.0f) << 8 | RoundTo(c.g, 15.0f) << 4 | RoundTo(c.b, 15.0f));
        return;
    case 13:
        Store16(out, RoundTo(c.r, 15.0f) << 12 | RoundTo(c.g, 15.0f) << 8 | RoundTo(c.b, 15.0f) << 4 | RoundTo(c.a, 15.0f));
        return;
    case 3: case 4: case 5: case 8: case 14: case 1000:
        EncodeColor32ToPixel(out, PackedColor(uint8_t(RoundTo(c.r, 255.0f)), uint8_t(RoundTo(c.g, 255.0f)),
                                              uint8_t(RoundTo(c.b, 255.0f)), uint8_t(RoundTo(c.a, 255.0f))),
                             format);
        return;
    case 7: Store16(out, RoundTo(c.r, 31.0f) << 11 | RoundTo(c.g, 63.0f) << 5 | RoundTo(c.b, 31.0f)); return;
    case 15: StoreHalves(out, channels, 1); return;
    case 16: StoreHalves(out, channels, 2); return;
    case 17: StoreHalves(out, channels, 4); return;
    case 18: StoreFloats(out, channels, 1); return;
    case 19: StoreFloats(out, channels, 2); return;
    case 20: StoreFloats(out, channels, 4); return;
    case 23: StoreFloats(out, channels, 3); return;
    case 6:
    {
        // Alpha comes first in this format, so the shared array cannot be used as it is.
        const float argb[4] = {c.a, c.r, c.g, c.b};
        StoreFloats(out, argb, 4);
        return;
    }
    default: LogUnhandledPixelFormat(format); return;
    }
}

// Widens one pixel to byte channels. Missing colour or alpha reads as 255, and an unhandled format
// is logged and leaves c unchanged.
void DecodePixelToColor32(const void* source, TextureFormat format, PackedColor& c)
{
    const auto* in = static_cast<const uint8_t*>(source);
    switch (format)
    {
    case 1: c = PackedColor(255, 255, 255, in[0]); return;
    case 2:
    {
        const uint32_t v = Load16(in);
        // Multiplying by 17 repeats the four bits in both halves of the byte, so 15 becomes 255
        // and 8 becomes 136.
        c = PackedColor(uint8_t(((v >> 8) & 15) * 17), uint8_t(((v >> 4) & 15) * 17), uint8_t((v & 15) * 17),
                        uint8_t((v >> 12) * 17));
        return;
    }
    case 3: c = PackedColor(in[0], in[1], in[2], 255); return;
    case 4: c = PackedColor(in[0], in[1], in[2], in[3]); return;
    case 5: c = PackedColor(in[1], in[2], in[3], in[0]); return;
    case 7:
    {
        const uint32_t v = Load16(in);
        const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        // The top bits are repeated in the freed low bits so that full intensity reaches 255: a
        // red of 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
        c = PackedColor(uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4), uint8_t(b << 3 | b >> 2), 255);
        return;
    }
    case 8: c = PackedColor(in[2], in[1], in[0], 255); return;
    case 13:
    {
        const uint32_t v = Load16(in);
        c = PackedColor(uint8_t((v >> 12) * 17), uint8_t(((v >> 8) & 15) * 17), uint8_t(((v >> 4) & 15) * 17),
                        uint8_t((v & 15) * 17));
        return;
    }
    case 14: c = PackedColor(in[2], in[1], in[0], in[3]); return;
    // Float pixels are decoded first and then clamped to 0..1, so values outside that range are
    // lost here.
    case 6: case 15: case 16: case 17: case 18: case 19: case 20: case 23:
    {
        Color f;
        DecodePixelToColor(in, format, f);
        c = PackedColor(uint8_t(RoundTo(f.r, 255.0f)), uint8_t(RoundTo(f.g, 255.0f)), uint8_t(RoundTo(f.b, 255.0f)),
                        uint8_t(RoundTo(f.a, 255.0f)));
        return;
    }
    default: LogUnhandledPixelFormat(format); return;
    }
}

// Gives channels as floats, with 1.0 for those the format lacks. Byte formats go through
// DecodePixelToColor32, whose own calls back to this function cover other formats, so the two do
// not loop.
void DecodePixelToColor(const void* source, TextureFormat format, Color& c)
{
    const auto* in = static_cast<const uint8_t*>(source);
    switch (format)
    {
    case 1: case 3: case 4: case 5: case 8: case 14:
    {
        PackedColor p;
        DecodePixelToColor32(in, format, p);
        c = Color(p.r / 255.0f, p.g / 255.0f, p.b / 255.0f, p.a / 255.0f);
        return;
    }
    case 2:
    {
        // The packed formats are divided by their own maximum instead of being widened to bytes
        // first, which avoids a second rounding. For the 5-bit red below, 16 gives 16 / 31, about
        // 0.516, rather than 132 / 255, about 0.518.
        const uint32_t v = Load16(in);
        c = Color(((v >> 8) & 15) / 15.0f, ((v >> 4) & 15) / 15.0f, (v & 15) / 15.0f, (v >> 12) / 15.0f);
        return;
    }
    case 13:
    {
        const uint32_t v = Load16(in);
        c = Color((v >> 12) / 15.0f, ((v >> 8) & 15) / 15.0f, ((v >> 4) & 15) / 15.0f, (v & 15) / 15.0f);
        return;
    }
    case 6: c = Color(LoadFloat(in, 1), LoadFloat(in, 2), LoadFloat(in, 3), LoadFloat(in, 0)); return;
    case 7:
    {
        const uint32_t v = Load16(in);
        c = Color((v >> 11) / 31.0f, ((v >> 5) & 63) / 63.0f, (v & 31) / 31.0f, 1.0f);
        return;
    }
    case 15: c = Color(LoadHalf(in, 0), 1.0f, 1.0f, 1.0f); return;
    case 16: c = Color(LoadHalf(in, 0), LoadHalf(in, 1), 1.0f, 1.0f); return;
    case 17: c = Color(LoadHalf(in, 0), LoadHalf(in, 1), LoadHalf(in, 2), LoadHalf(in, 3)); return;
    case 18: c = Color(LoadFloat(in, 0), 1.0f, 1.0f, 1.0f); return;
    case 19: c = Color(LoadFloat(in, 0), LoadFloat(in, 1), 1.0f, 1.0f); return;
    case 20: c = Color(LoadFloat(in, 0), LoadFloat(in, 1), LoadFloat(in, 2), LoadFloat(in, 3)); return;
    case 23: c = Color(LoadFloat(in, 0), LoadFloat(in, 1), LoadFloat(in, 2), 1.0f); return;
    default: LogUnhandledPixelFormat(format); return;
    }
}

// Converts a run of pixels by treating it as an image one row high.
void ConvertPixelSpan(const void* source, TextureFormat sourceFormat, void* destination,
                      TextureFormat destinationFormat, int32_t count)
{
    if (sourceFormat == destinationFormat)
    {
        // The count is tested before the cast, since a negative one would turn into a huge size.
        // Using memmove permits overlapping spans when the formats are equal.
        if (source != destination && count > 0)
            std::memmove(destination, source, size_t(count) * size_t(GetTextureFormatBytesPerPixel(sourceFormat)));
        return;
    }
    // A pitch of 0 is enough because there is only row 0. A count below 1 fails the size check, so
    // neither view gets pixels and nothing is converted.
    const ImageRef from(count, 1, 0, sourceFormat, const_cast<void*>(source));
    const ImageRef to(count, 1, 0, destinationFormat, destination);
    if (from.HasData() && to.HasData())
        to.CopyPixelsFrom(from, 0);
}

// Picks the format in which to filter, or 0 when there is none. Each nonzero result is one that
// ResizeImageWithFilter accepts, and the two lists must stay in step.
TextureFormat ChooseResampleFormat(TextureFormat source, TextureFormat destination)
{
    // The destination's format may be used only if that does not drop the source's alpha before
    // filtering.
    const bool allowDestination = !TextureFormatHasAlpha(source) || TextureFormatHasAlpha(destination);
    // The order is the preference: going from 3 to 20 selects 3, because it is met first.
    static const TextureFormat kWorking[] = {1, 3, 8, 4, 14, 5, 23, 6, 20};
    for (TextureFormat w : kWorking)
        if (w == source || (allowDestination && w == destination))
            return w;
    // Reached when neither side can serve as the working format. Each packed format is widened to
    // bytes in the same channel order.
    if (source == 2 || destination == 2)
        return 5;
    if (source == 13 || destination == 13)
        return 4;
    if (source == 7 || destination == 7)
        return 3;
    return 0;
}

// Resizes within one format. Only the input's format is examined, so the output must have the same
// one. Returns false for an unsupported format or when the library fails.
bool ResizeImageWithFilter(const ImageRef& input, const ImageRef& output, bool srgb)
{
    const TextureFormat format = input.GetFormat();
    int32_t channels = 4;
    // The index of alpha within the pixel, or -1 for formats without it.
    int32_t alpha = -1;
    switch (format)
    {
    case 1: channels = 1; alpha = 0; break;
    case 3: case 8: case 23: channels = 3; break;
    case 4: case 14: case 20: alpha = 3; break;
    case 5: case 6: alpha = 0; break;
    default: return false;
    }
    const bool floats = format == 6 || format == 20 || format == 23;
    // The library's Mitchell kernel serves as the float reduction filter too.
    const stbir_filter reduce = STBIR_FILTER_MITCHELL;
    // The filter is chosen for each axis on its own: going from 64x64 to 128x32 uses the B-spline
    // across and the reduction filter down. An unchanged axis counts as enlarging.
    const stbir_filter horizontal = output.GetWidth() >= input.GetWidth() ? STBIR_FILTER_CUBICBSPLINE : reduce;
    const stbir_filter vertical = output.GetHeight() >= input.GetHeight() ? STBIR_FILTER_CUBICBSPLINE : reduce;
    // The premultiplied flag keeps the library from weighting colours by alpha, so the channels
    // are filtered as stored. Samples beyond the border repeat the edge pixels.
    return stbir_resize(input.GetImageData(), input.GetWidth(), input.GetHeight(), input.GetRowBytes(),
                        output.GetImageData(), output.GetWidth(), output.GetHeight(), output.GetRowBytes(),
                        floats ? STBIR_TYPE_FLOAT : STBIR_TYPE_UINT8, channels, alpha, STBIR_FLAG_ALPHA_PREMULTIPLIED,
                        STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, horizontal, vertical,
                        srgb ? STBIR_COLORSPACE_SRGB : STBIR_COLORSPACE_LINEAR, nullptr) != 0;
}

// Brings the source into the working format, resizes, and converts the result if the destination
// needs it. When no working format exists or a temporary cannot be allocated, the destination is
// left as it was.
void ResampleImage(const ImageRef& source, const ImageRef& destination)
{
    if (!source.HasData() || !destination.HasData())
        return;
    if (source.GetWidth() == destination.GetWidth() && source.GetHeight() == destination.GetHeight())
    {
        // Equal sizes need no filter. Mode 0 leads to ConvertImage, so this call does not come
        // back here.
        destination.CopyPixelsFrom(source, 0);
        return;
    }
    const TextureFormat work = ChooseResampleFormat(source.GetFormat(), destination.GetFormat());
    if (work == 0)
        return;
    // Declared outside the branch because input may point to it until the resize is done.
    Image sourceTemp;
    const ImageRef* input = &source;
    if (source.GetFormat() != work)
    {
        sourceTemp.Reformat(source.GetWidth(), source.GetHeight(), work, true);
        if (!sourceTemp.HasData())
            return;
        sourceTemp.CopyPixelsFrom(source, 0);
        input = &sourceTemp;
    }
    // Resizing straight into the destination saves a temporary image and a second pass.
    if (destination.GetFormat() == work)
    {
        ResizeImageWithFilter(*input, destination, false);
        return;
    }
    Image outputTemp(destination.GetWidth(), destination.GetHeight(), work);
    if (outputTemp.HasData() && ResizeImageWithFilter(*input, outputTemp, false))
        destination.CopyPixelsFrom(outputTemp, 0);
}

namespace
{
// Blocks are square, so one edge length serves both directions when sizes are turned into block
// counts.
int32_t BlockEdge(TextureFormat format)
{
    switch (format)
    {
    case 49: case 55: return 5;
    case 50: case 56: return 6;
    case 51: case 57: return 8;
    case 52: case 58: return 10;
    case 53: case 59: return 12;
    default: return 4;
    }
}
// The same formats are listed again in CopyCompressedBlockRows; a change to one list has to be
// made in the other.
int32_t BlockBytes(TextureFormat format)
{
    switch (format)
    {
    case 10: case 26: case 34: case 35: case 41: case 42: case 45: case 46: return 8;
    default: return 16;
    }
}
} // namespace

// Copies the blocks both images have in common, with rows tightly packed on both sides. For
// formats with an edge of 4 and 8-byte blocks, going from 8x8 to 16x16 copies 16 of each 32-byte
// row for two rows; zeroPadding then clears the other half of those rows and the two rows below.
// Without it the padding keeps its old content.
void CopyBlocksPadded(TextureFormat format, const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
                      uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight, bool zeroPadding)
{
    const int32_t edge = BlockEdge(format);
    const size_t bytes = size_t(BlockBytes(format));
    // Partial blocks count as whole ones: 10 pixels with an edge of 4 make 13 / 4 = 3 blocks.
    const size_t rows = size_t((sourceHeight + edge - 1) / edge);
    const size_t sourceRow = size_t((sourceWidth + edge - 1) / edge) * bytes;
    const size_t destinationRow = size_t((destinationWidth + edge - 1) / edge) * bytes;
    const size_t destinationRows = size_t((destinationHeight + edge - 1) / edge);
    const size_t copied = std::min(sourceRow, destinationRow);
    for (size_t row = 0; row < rows && row < destinationRows; ++row)
    {
        std::memcpy(destination + row * destinationRow, source + row * sourceRow, copied);
        if (zeroPadding && destinationRow > copied)
            std::memset(destination + row * destinationRow + copied, 0, destinationRow - copied);
    }
    if (zeroPadding && destinationRows > rows)
        std::memset(destination + rows * destinationRow, 0, (destinationRows - rows) * destinationRow);
}

// Source blocks are read as one packed run, while each output row starts at a multiple of the
// returned pitch. With width 10 and destinationWidth 16, three blocks are written into each
// 64-byte row and the fourth is not touched. The destination must be at least as many blocks wide
// as the source.
int32_t ExpandBC1ToBC3Blocks(const uint8_t* source, int32_t width, int32_t height, uint8_t* destination,
                             int32_t destinationWidth)
{
    const int32_t blocksAcross = (width + 3) / 4;
    const int32_t destinationRow = (destinationWidth + 3) / 4 * 16;
    for (int32_t row = 0; row < (height + 3) / 4; ++row)
    {
        uint8_t* out = destination + intptr_t(row) * destinationRow;
        for (int32_t block = 0; block < blocksAcross; ++block, source += 8, out += 16)
        {
            // The first 8 bytes of a BC3 block hold its alpha. With both endpoints at 255 and all
            // indices at 7, each pixel decodes as opaque.
            std::memset(out, 0xFF, 8);
            std::memcpy(out + 8, source, 8);
        }
    }
    return destinationRow;
}

// Repeats the last used column and row into the unused area. With 5x3 used in an 8x4 image,
// columns 5 to 7 copy column 4, and row 3 copies row 2.
void ExtendImageEdges(const ImageRef& image, int32_t usedWidth, int32_t usedHeight)
{
    const size_t bpp = size_t(GetTextureFormatBytesPerPixel(image.GetFormat()));
    if (!image.HasData() || bpp == 0 || usedWidth <= 0 || usedHeight <= 0)
        return;
    const int32_t width = image.GetWidth();
    usedWidth = std::min(usedWidth, width);
    usedHeight = std::min(usedHeight, image.GetHeight());
    for (int32_t y = 0; y < usedHeight; ++y)
    {
        uint8_t* row = image.GetRowPtr(y);
        for (int32_t x = usedWidth; x < width; ++x)
            std::memcpy(row + x * bpp, row + (usedWidth - 1) * bpp, bpp);
    }
    // The rows are widened first, so copying this whole row downwards fills the corner as well.
    const uint8_t* last = image.GetRowPtr(usedHeight - 1);
    for (int32_t y = usedHeight; y < image.GetHeight(); ++y)
        std::memcpy(image.GetRowPtr(y), last, size_t(width) * bpp);
}

namespace
{

// min(255, v) without a branch: scaled colours clamp unpredictably.
inline uint8_t Saturate255(uint32_t v)
{
    // The comparison gives 0 or 1, and negating it gives no bits or all bits. For 300 the result
    // is all ones, cut to 255; 200 passes unchanged.
    return uint8_t(v | (0u - uint32_t(v > 255)));
}

} // namespace

// Multiplies colour by alpha in place and then makes the pixel opaque. A scale of 2 is the neutral
// one: alpha 128 and colour 200 give 2 * 128 * 200 / 510 = 100. Formats other than 4-byte ones
// with 8-bit alpha are left unchanged.
void PremultiplyAlphaOpaque(int32_t width, int32_t height, uint8_t* pixels, int32_t rowPitch, TextureFormat format,
                            int32_t scale)
{
    const PixelFormatDescriptor& d = GetPixelFormatDescriptor(format);
    if (!pixels || d.bytesPerPixel != 4 || d.masks[3] != 0xFF)
        return;
    // Channels aligned to whole bytes can be addressed directly, with shift / 8 as the byte's
    // index in a little-endian pixel.
    const bool byteChannels = d.masks[0] == 0xFF && d.masks[1] == 0xFF && d.masks[2] == 0xFF &&
                              d.shifts[0] % 8 == 0 && d.shifts[1] % 8 == 0 && d.shifts[2] % 8 == 0 &&
                              d.shifts[3] % 8 == 0;
    if (byteChannels)
    {
        // Four byte channels: read and write them in place, with the positions
        // held in registers rather than read per pixel.
        const int32_t r = d.shifts[0] / 8, g = d.shifts[1] / 8, b = d.shifts[2] / 8, alpha = d.shifts[3] / 8;
        const uint32_t s = uint32_t(scale);
        for (int32_t y = 0; y < height; ++y)
        {
            uint8_t* p = pixels + intptr_t(y) * rowPitch;
            for (int32_t x = 0; x < width; ++x, p += 4)
            {
                // Alpha is read once, before it is overwritten. The full product fits in 32 bits
                // for scales up to 66051.
                const uint32_t weight = s * p[alpha];
                p[r] = Saturate255(weight * p[r] / 510);
                p[g] = Saturate255(weight * p[g] / 510);
                p[b] = Saturate255(weight * p[b] / 510);
                p[alpha] = 255;
            }
        }
        return;
    }
    for (int32_t y = 0; y < height; ++y)
    {
        uint8_t* row = pixels + intptr_t(y) * rowPitch;
        for (int32_t x = 0; x < width; ++x)
        {
            const uint32_t v = Load32(row + 4 * x);
            const uint32_t a = (v >> d.shifts[3]) & d.masks[3];
            // Starts from full alpha and adds each scaled colour.
            uint32_t result = d.masks[3] << d.shifts[3];
            // Collects the bits that belong to no channel; the loop removes each colour field, and
            // what is left is stored back unchanged.
            uint32_t kept = v & ~result;
            for (int i = 0; i < 3; ++i)
            {
                const uint32_t c = (v >> d.shifts[i]) & d.masks[i];
                const uint32_t scaled = std::min<uint32_t>(255, uint32_t(scale) * a * c / 510);
                kept &= ~(d.masks[i] << d.shifts[i]);
                result |= (scaled & d.masks[i]) << d.shifts[i];
            }
            Store32(row + 4 * x, result | kept);
        }
    }
}

// A factor of 1 becomes a scale of 2, the plain alpha * colour / 255; larger factors brighten and
// saturate at 255.
void ApplyAlphaScaleDecode(int32_t pixelsPerRow, int32_t rows, uint8_t* pixels, int32_t rowPitch,
                           TextureFormat format, int32_t factor)
{
    // The premultiply kernel divides by 2 x 255.
    PremultiplyAlphaOpaque(pixelsPerRow, rows, pixels, rowPitch, format, 2 * factor);
}

// Copies rows of blocks between buffers of different pitch; rows counts block rows, not pixel
// rows.
void CopyCompressedBlockRows(TextureFormat format, const uint8_t* source, int32_t sourcePitch, uint8_t* destination,
                             int32_t destinationPitch, int32_t rows)
{
    if (!source || !destination || rows <= 0 || sourcePitch <= 0 || destinationPitch <= 0)
        return;
    const bool eightByteBlocks = format == 10 || format == 26 || format == 34 || format == 35 || format == 41 ||
                                 format == 42 || format == 45 || format == 46;
    const int32_t blockBytes = eightByteBlocks ? 8 : 16;
    // Takes the shorter pitch rounded down to whole blocks: pitches of 100 and 72 with 16-byte
    // blocks copy 64 bytes. Destination bytes beyond that keep their content.
    const int32_t rowBytes = std::min(sourcePitch, destinationPitch) / blockBytes * blockBytes;
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(destination + intptr_t(y) * destinationPitch, source + intptr_t(y) * sourcePitch,
                    size_t(rowBytes));
}
