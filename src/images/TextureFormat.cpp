/*
 * Answers questions about texture formats by number: pixel size, block size, alignment, traits,
 * channel layout, and the bytes an image or mip chain takes. A table built at compile time feeds
 * most per-format queries, while block-compressed sizes come from a switch in
 * CalculateImageByteSize64, on which the mip functions build. Sizes are worked out in 64 bits with
 * sums and products that stop at the maximum; the 32-bit variants pass the result through Fit32,
 * which turns anything too large into 0. The data is constant, so no call has to come before
 * another.
 */
#include "images/TextureFormat.h"

#include "core/log/LogMessage.h"

#include <algorithm>
#include <bit>

namespace {

// One bit each, since a format can carry several traits: 17 is valid, image, alpha, half and high
// range at once.
enum FormatFlag : uint16_t
{
    kValid = 1 << 0,
    kImage = 1 << 1,
    kCompressed = 1 << 2,
    kAlpha = 1 << 3,
    kHalf = 1 << 4,
    kFloat = 1 << 5,
    kHighRange = 1 << 6,
    kBlockDecodable = 1 << 7,
};

struct FormatInfo
{
    uint8_t bytesPerPixel;
    uint8_t blockSize;
    uint8_t sizeAlignment;
    uint16_t flags;
};

struct FormatTable
{
    FormatInfo entries[kTextureFormatCount];
};

// The range includes last. The bits are OR-ed in, so calls add up; SetBlockSize and
// SetSizeAlignment overwrite instead.
constexpr void SetFlag(FormatTable& table, int first, int last, uint16_t flag)
{
    for (int f = first; f <= last; ++f)
        table.entries[f].flags = uint16_t(table.entries[f].flags | flag);
}

constexpr void SetBlockSize(FormatTable& table, int first, int last, uint8_t size)
{
    for (int f = first; f <= last; ++f)
        table.entries[f].blockSize = size;
}

constexpr void SetSizeAlignment(FormatTable& table, int first, int last, uint8_t alignment)
{
    for (int f = first; f <= last; ++f)
        table.entries[f].sizeAlignment = alignment;
}

// Written as the sets are usually listed, so that each can be checked by eye.
constexpr FormatTable MakeFormatTable()
{
    FormatTable table{};
    // Block size and alignment start at 1, not 0, so that a format no call below mentions still
    // works as a divisor or multiple. Flags start empty, which is what marks a number as not
    // valid.
    for (FormatInfo& entry : table.entries)
        entry = {0, 1, 1, 0};

    // Storage of the per-pixel formats. 22's layout is our own: one 32-bit word.
    constexpr uint8_t kBytes[24] = {0, 1, 2, 3, 4, 4, 16, 2, 3, 2, 0, 0, 0, 2, 4, 2, 4, 8, 4, 8, 16, 2, 4, 12};
    for (int f = 0; f < 24; ++f)
        table.entries[f].bytesPerPixel = kBytes[f];

    // 0 and 37 to 40 lie inside the table but stay without kValid.
    SetFlag(table, 1, 36, kValid);
    SetFlag(table, 41, 61, kValid);

    SetFlag(table, 1, 8, kImage);
    SetFlag(table, 13, 21, kImage);
    SetFlag(table, 23, 23, kImage);

    SetFlag(table, 10, 12, kCompressed);
    SetFlag(table, 24, 36, kCompressed);
    SetFlag(table, 41, 59, kCompressed);

    for (int f : {1, 2, 4, 5, 6, 9, 11, 12, 13, 14, 17, 20, 25, 29, 31, 33, 36, 46, 47, 61})
        SetFlag(table, f, f, kAlpha);
    SetFlag(table, 54, 59, kAlpha);

    SetFlag(table, 15, 17, kHalf);
    for (int f : {6, 18, 19, 20, 23})
        SetFlag(table, f, f, kFloat);
    SetFlag(table, 6, 6, kHighRange);
    SetFlag(table, 15, 20, kHighRange);
    SetFlag(table, 23, 24, kHighRange);

    SetFlag(table, 10, 12, kBlockDecodable);
    SetFlag(table, 24, 27, kBlockDecodable);

    SetBlockSize(table, 10, 12, 4);
    SetBlockSize(table, 24, 29, 4);
    SetBlockSize(table, 34, 36, 4);
    SetBlockSize(table, 41, 47, 4);

    // Alignment is independent of block size: 30 to 33 keep block size 1 with an alignment of 16
    // or 8, while 28 and 29 have blocks of 4 and alignment 1.
    SetSizeAlignment(table, 30, 31, 16);
    SetSizeAlignment(table, 32, 33, 8);
    SetSizeAlignment(table, 60, 61, 8);
    SetSizeAlignment(table, 10, 12, 4);
    SetSizeAlignment(table, 24, 27, 4);
    SetSizeAlignment(table, 34, 36, 4);
    SetSizeAlignment(table, 41, 47, 4);
    return table;
}

// Evaluated by the compiler, so an index past the table in one of the Set calls would stop the
// build.
constexpr FormatTable kFormats = MakeFormatTable();

// The entry of a texture format, or null for 1000 and every number outside the table.
const FormatInfo* FindFormat(TextureFormat format)
{
    return format >= 0 && format < kTextureFormatCount ? &kFormats.entries[format] : nullptr;
}

// A number without an entry has no flags and gives false.
bool HasFlag(TextureFormat format, uint16_t flag)
{
    const FormatInfo* info = FindFormat(format);
    return info && (info->flags & flag) != 0;
}

constexpr uint32_t kByte = 0xFF;
constexpr uint32_t kNibble = 0xF;
constexpr uint32_t kHalfBits = 0xFFFF;
constexpr uint32_t kFloatBits = 0xFFFFFFFF;

// {bytes, {r, g, b, a masks}, {r, g, b, a shifts}}.
constexpr PixelFormatDescriptor kDefaultDescriptor = {4, {kByte, kByte, kByte, kByte}, {0, 8, 16, 24}};

struct OwnDescriptor
{
    TextureFormat format;
    PixelFormatDescriptor descriptor;
};

// A mask applies after the shift, and a mask of 0 means the format lacks the channel. For 7, red
// is (word >> 11) & 0x1F and green (word >> 5) & 0x3F. Shifts count across the whole pixel, so in
// 6 they reach 96.
constexpr OwnDescriptor kOwnDescriptors[] = {
    {1, {1, {0, 0, 0, kByte}, {0, 0, 0, 0}}},
    {2, {2, {kNibble, kNibble, kNibble, kNibble}, {8, 4, 0, 12}}},
    {3, {3, {kByte, kByte, kByte, 0}, {0, 8, 16, 0}}},
    {5, {4, {kByte, kByte, kByte, kByte}, {8, 16, 24, 0}}},
    {6, {16, {kFloatBits, kFloatBits, kFloatBits, kFloatBits}, {32, 64, 96, 0}}},
    {7, {2, {0x1F, 0x3F, 0x1F, 0}, {11, 5, 0, 0}}},
    {8, {3, {kByte, kByte, kByte, 0}, {16, 8, 0, 0}}},
    {13, {2, {kNibble, kNibble, kNibble, kNibble}, {12, 8, 4, 0}}},
    {14, {4, {kByte, kByte, kByte, kByte}, {16, 8, 0, 24}}},
    {15, {2, {kHalfBits, 0, 0, 0}, {0, 0, 0, 0}}},
    {16, {4, {kHalfBits, kHalfBits, 0, 0}, {0, 16, 0, 0}}},
    {17, {8, {kHalfBits, kHalfBits, kHalfBits, kHalfBits}, {0, 16, 32, 48}}},
    {18, {4, {kFloatBits, 0, 0, 0}, {0, 0, 0, 0}}},
    {19, {8, {kFloatBits, kFloatBits, 0, 0}, {0, 32, 0, 0}}},
    {20, {16, {kFloatBits, kFloatBits, kFloatBits, kFloatBits}, {0, 32, 64, 96}}},
    {23, {12, {kFloatBits, kFloatBits, kFloatBits, 0}, {0, 32, 64, 0}}},
    {kImageFormat1000, {4, {kByte, kByte, kByte, kByte}, {24, 16, 8, 0}}},
};

// Sides read from files reach 2^31, and a side squared times 16 bytes passes
// 64 bits: products and sums stop at the largest value instead of wrapping, so
// that no size can come out small.
uint64_t Multiply(uint64_t a, uint64_t b)
{
    uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

uint64_t Add(uint64_t a, uint64_t b)
{
    uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

uint64_t CeilDiv(uint64_t value, uint64_t divisor)
{
    return (value + divisor - 1) / divisor;
}

// Partial blocks at the right and bottom edges count as whole ones: 10 x 10 with side 4 and 8
// bytes is 3 * 3 * 8 = 72.
uint64_t BlockBytes(uint64_t width, uint64_t height, uint64_t side, uint64_t bytes)
{
    return Multiply(Multiply(CeilDiv(width, side), CeilDiv(height, side)), bytes);
}

// Bits per pixel over a minimum footprint, rounded up to whole bytes.
uint64_t BitsPerPixelSize(uint64_t width, uint64_t height, uint64_t minWidth, uint64_t minHeight, uint64_t bits)
{
    // A small image still takes the minimum footprint: 4 x 4 at 2 bits over at least 16 x 8 is 256
    // bits, or 32 bytes.
    const uint64_t totalBits = Multiply(Multiply(std::max(width, minWidth), std::max(height, minHeight)), bits);
    // The stopped maximum is passed on as it is, because adding 7 would wrap it round to a tiny
    // size.
    return totalBits == UINT64_MAX ? UINT64_MAX : (totalBits + 7) / 8;
}

// 0 stands for too large as well as for empty, so a caller of the 32-bit functions has to treat 0
// as no usable size.
int32_t Fit32(uint64_t size)
{
    return size <= kMaxTextureByteSize32 ? int32_t(size) : 0;
}

int32_t LevelSide(int32_t side, int32_t level)
{
    // A side never drops below 1: 100 at level 3 is 12, at level 7 it is 1. Shifting an int by 32
    // or more is undefined, so high levels answer directly; the level must not be negative.
    return level >= 31 ? 1 : std::max(1, side >> level);
}

} // namespace

bool IsValidTextureFormat(TextureFormat format)
{
    return HasFlag(format, kValid);
}

bool IsImageFormat(TextureFormat format)
{
    return format == kImageFormat1000 || HasFlag(format, kImage);
}

int32_t GetTextureFormatBytesPerPixel(TextureFormat format)
{
    if (format == kImageFormat1000)
        return 4;
    const FormatInfo* info = FindFormat(format);
    return info ? info->bytesPerPixel : 0;
}

uint64_t GetTextureRowBytes64(int32_t width, TextureFormat format)
{
    return width > 0 ? uint64_t(width) * uint64_t(GetTextureFormatBytesPerPixel(format)) : 0;
}

int32_t GetTextureRowBytes(int32_t width, TextureFormat format)
{
    return Fit32(GetTextureRowBytes64(width, format));
}

int32_t GetTextureStorageTail(TextureFormat format)
{
    return IsCompressedTextureFormat(format) ? 0 : GetTextureFormatBytesPerPixel(format);
}

// Unknown numbers give 1, so the result can be divided by without a check.
int32_t GetTextureFormatBlockSize(TextureFormat format)
{
    const FormatInfo* info = FindFormat(format);
    return info ? info->blockSize : 1;
}

int32_t GetTextureFormatSizeAlignment(TextureFormat format)
{
    const FormatInfo* info = FindFormat(format);
    return info ? info->sizeAlignment : 1;
}

bool IsCompressedTextureFormat(TextureFormat format)
{
    return HasFlag(format, kCompressed);
}

bool TextureFormatHasAlpha(TextureFormat format)
{
    return HasFlag(format, kAlpha);
}

bool IsHalfFloatTextureFormat(TextureFormat format)
{
    return HasFlag(format, kHalf);
}

bool IsFloatTextureFormat(TextureFormat format)
{
    return HasFlag(format, kFloat);
}

bool IsHighRangeTextureFormat(TextureFormat format)
{
    return HasFlag(format, kHighRange);
}

bool IsTextureFormat24Or25(TextureFormat format)
{
    return format == kTexFormatBC6H || format == kTexFormatBC7;
}

bool IsTextureFormat26Or27(TextureFormat format)
{
    return format == kTexFormatBC4 || format == kTexFormatBC5;
}

bool IsTextureFormat28Or29(TextureFormat format)
{
    return format == kTexFormatTranscodedRGB || format == kTexFormatTranscodedRGBA;
}

bool IsTextureFormat35Or36(TextureFormat format)
{
    return format == kTexFormatCompressed35 || format == kTexFormatCompressed36;
}

bool IsPaired60Format(TextureFormat format)
{
    return format == kTexFormatCompressed60 || format == kTexFormatCompressed61;
}

bool IsBlockDecodableFormat(TextureFormat format)
{
    return HasFlag(format, kBlockDecodable);
}

bool IsDepthRenderTextureFormat(RenderTextureFormat format)
{
    return format == 1 || format == 3;
}

// Render texture formats have their own numbering, so these numbers do not index the table. 1 and
// 3 answer true here and in IsDepthRenderTextureFormat.
bool IsHalfRenderTextureFormat(RenderTextureFormat format)
{
    return format == 1 || format == 2 || format == 3 || format == 13 || format == 15;
}

bool IsFloatRenderTextureFormat(RenderTextureFormat format)
{
    return format == 11 || format == 12 || format == 14;
}

// Formats without an entry of their own, compressed and unknown ones included, get four 8-bit
// channels in R, G, B, A order, so the result does not show whether a format was listed.
const PixelFormatDescriptor& GetPixelFormatDescriptor(TextureFormat format)
{
    for (const OwnDescriptor& own : kOwnDescriptors)
    {
        if (own.format == format)
            return own.descriptor;
    }
    return kDefaultDescriptor;
}

void LogUnsupportedTextureFormat(TextureFormat format)
{
    const char* family = nullptr;
    if (format >= 10 && format <= 12)
        family = "BC1 to BC3";
    else if (format >= 30 && format <= 33)
        family = "PVRTC";
    else if (format == 34)
        family = "Compressed34";
    else if (IsTextureFormat35Or36(format))
        family = "Compressed35/36";
    else if (format >= 41 && format <= 44)
        family = "Compressed41 to 44";
    else if (format >= 45 && format <= 47)
        family = "Compressed45 to 47";
    else if (format >= 48 && format <= 59)
        family = "ASTC";
    else if (IsTextureFormat28Or29(format))
        family = "transcoded block";
    else if (IsTextureFormat26Or27(format))
        family = "BC4/BC5";
    else if (IsTextureFormat24Or25(format))
        family = "BC6H/BC7";
    if (family)
        LogFormat("This graphics device cannot sample %s textures (format %d).\n", family, format);
    else
        LogFormat("This graphics device cannot sample textures of format %d.\n", format);
}

uint64_t CalculateImageByteSize64(int32_t width, int32_t height, TextureFormat format)
{
    // The sides are checked before the casts, as a negative int would become a huge unsigned
    // number.
    if (width <= 0 || height <= 0)
        return 0;
    const uint64_t w = uint64_t(width);
    const uint64_t h = uint64_t(height);
    switch (format)
    {
    case 10: case 26: case 35:
        return BlockBytes(w, h, 4, 8);
    case 11: case 12: case 24: case 25: case 27: case 36: case 48: case 54:
        return BlockBytes(w, h, 4, 16);
    case 21:
        return Multiply(w * h, 2);
    case 30: case 31:
        return BitsPerPixelSize(w, h, 16, 8, 2);
    case 32: case 33:
        return BitsPerPixelSize(w, h, 8, 8, 4);
    case 34: case 41: case 42: case 45: case 46: case 60:
        return BitsPerPixelSize(w, h, 4, 4, 4);
    case 43: case 44: case 47: case 61:
        return BitsPerPixelSize(w, h, 4, 4, 8);
    case 49: case 55:
        // From here on the block has another side but still 16 bytes: 11 x 11 with side 5 is 3 * 3
        // * 16 = 144.
        return BlockBytes(w, h, 5, 16);
    case 50: case 56:
        return BlockBytes(w, h, 6, 16);
    case 51: case 57:
        return BlockBytes(w, h, 8, 16);
    case 52: case 58:
        return BlockBytes(w, h, 10, 16);
    case 53: case 59:
        return BlockBytes(w, h, 12, 16);
    default:
        // Per-pixel formats take height times row bytes. A format with neither a case nor a pixel
        // size, such as 28 or an unknown number, comes out as 0.
        return Multiply(h, GetTextureRowBytes64(width, format));
    }
}

int32_t CalculateImageByteSize(int32_t width, int32_t height, TextureFormat format)
{
    return Fit32(CalculateImageByteSize64(width, height, format));
}

int32_t CalculateMipCount(int32_t width, int32_t height, int32_t depth)
{
    // The 1 in the list keeps zero or negative sides from reaching bit_width. For a largest side
    // of 100 the result is 7: levels 100, 50, 25, 12, 6, 3, 1.
    const int32_t largest = std::max({width, height, depth, 1});
    return int32_t(std::bit_width(uint32_t(largest)));
}

uint64_t CalculateMipLevelsByteSize64(int32_t width, int32_t height, TextureFormat format, int32_t count)
{
    if (width <= 0 || height <= 0 || count < 1)
        return 0;
    uint64_t total = 0;
    int32_t level = 0;
    for (; level < count; ++level)
    {
        const int32_t w = LevelSide(width, level);
        const int32_t h = LevelSide(height, level);
        total = Add(total, CalculateImageByteSize64(w, h, format));
        if (w == 1 && h == 1)
        {
            // Steps past the 1 x 1 level just added, or the sum after the loop would count it
            // twice. 4 x 4 in format 4 with count 5 sums 64 + 16 + 4, leaves level at 3, then adds
            // 2 * 4 for a total of 92.
            ++level;
            break;
        }
    }
    // Levels past 1 x 1 all have the size of 1 x 1: a count read from a file
    // costs no more than the levels that differ.
    return Add(total, Multiply(uint64_t(count - level), CalculateImageByteSize64(1, 1, format)));
}

int32_t CalculateMipLevelsByteSize(int32_t width, int32_t height, TextureFormat format, int32_t count)
{
    return Fit32(CalculateMipLevelsByteSize64(width, height, format, count));
}

uint64_t CalculateFullMipChainByteSize64(int32_t width, int32_t height, TextureFormat format)
{
    return CalculateMipLevelsByteSize64(width, height, format, CalculateMipCount(width, height, 1));
}

int32_t CalculateFullMipChainByteSize(int32_t width, int32_t height, TextureFormat format)
{
    return Fit32(CalculateFullMipChainByteSize64(width, height, format));
}

uint64_t CalculateMipLevelByteSize64(int32_t width, int32_t height, TextureFormat format, int32_t level)
{
    // Rejected here because LevelSide shifts by the level, and a negative shift is undefined.
    if (level < 0)
        return 0;
    return CalculateImageByteSize64(LevelSide(width, level), LevelSide(height, level), format);
}

// Gives 0 for a negative level and for a size beyond the 32-bit limit alike.
int32_t CalculateMipLevelByteSize(int32_t width, int32_t height, TextureFormat format, int32_t level)
{
    return Fit32(CalculateMipLevelByteSize64(width, height, format, level));
}
