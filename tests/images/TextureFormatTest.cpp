/*
 * Pins the texture format rules by number: which formats are valid, their pixel and block sizes,
 * image and mip chain byte sizes, the log line for an unsupported format and the choice of
 * software decompression. Many tests walk AllNumbers and compare with hand-written sets, so a
 * wrong yes fails as surely as a wrong no. Size functions come in a 64-bit form and a 32-bit form
 * that answers 0 when the result does not fit. The last two tests change process-wide state, the
 * log hook and the graphics caps, and put it back.
 */
#include "core/log/LogRecord.h"
#include "gfx/device/GraphicsCaps.h"
#include "images/TextureFormat.h"
#include "gfx/textures/TextureFormatSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Both ends of a pair are included, so {23, 23} adds the single number 23.
std::set<int> Range(std::initializer_list<std::pair<int, int>> ranges)
{
    std::set<int> set;
    for (auto [first, last] : ranges)
        for (int f = first; f <= last; ++f)
            set.insert(f);
    return set;
}

// Covers 0 to 62, one past each end of the valid numbers 1 to 61, plus 1000, which lies far
// outside that run. A new format number above 62 has to be added here or the set tests will not
// see it.
std::vector<int> AllNumbers()
{
    std::vector<int> numbers;
    for (int f = 0; f <= 62; ++f)
        numbers.push_back(f);
    numbers.push_back(1000);
    return numbers;
}

TEST(TextureFormat, ValidAndImageFormats)
{
    // The gap from 37 to 40 is unassigned. 1000 is an image format but not a valid texture format,
    // the reverse of 22.
    const std::set<int> valid = Range({{1, 36}, {41, 61}});
    const std::set<int> image = Range({{1, 8}, {13, 21}, {23, 23}, {1000, 1000}});
    for (int f : AllNumbers())
    {
        EXPECT_EQ(IsValidTextureFormat(f), valid.count(f) == 1) << f;
        EXPECT_EQ(IsImageFormat(f), image.count(f) == 1) << f;
    }
    EXPECT_TRUE(IsValidTextureFormat(22)) << "valid for textures, though no image takes it";
    EXPECT_FALSE(IsImageFormat(22));
    for (int f : {-1, INT_MIN, INT_MAX, 999, 1001})
        EXPECT_FALSE(IsValidTextureFormat(f) || IsImageFormat(f)) << f;
}

TEST(TextureFormat, BytesPerPixelAndRows)
{
    const std::pair<int, int> storage[] = {{1, 1},  {2, 2},  {3, 3},  {4, 4},   {5, 4},  {6, 16}, {7, 2},
                                           {8, 3},  {9, 2},  {13, 2}, {14, 4},  {15, 2}, {16, 4}, {17, 8},
                                           {18, 4}, {19, 8}, {20, 16}, {21, 2}, {23, 12}, {1000, 4}};
    for (auto [format, bytes] : storage)
    {
        EXPECT_EQ(GetTextureFormatBytesPerPixel(format), bytes) << format;
        EXPECT_EQ(GetTextureRowBytes(7, format), 7 * bytes) << format;
    }
    // Numbers that are no per-pixel format answer 0 instead of reading past a
    // table: block formats, streams, unassigned and hostile numbers.
    for (int f : {0, 10, 12, 24, 28, 30, 34, 37, 40, 59, 60, 61, 62, 999, 1001, -1, INT_MIN, INT_MAX})
        EXPECT_EQ(GetTextureFormatBytesPerPixel(f), 0) << f;
    EXPECT_EQ(GetTextureRowBytes(-3, 4), 0);
    // INT_MAX pixels of 16 bytes need about 2^35 bytes; the 64-bit form on the next line returns
    // the exact figure.
    EXPECT_EQ(GetTextureRowBytes(INT_MAX, 20), 0) << "a row beyond 31 bits has no 32-bit size";
    EXPECT_EQ(GetTextureRowBytes64(INT_MAX, 20), uint64_t(INT_MAX) * 16);
}

TEST(TextureFormat, PredicateSets)
{
    struct Set
    {
        const char* name;
        bool (*predicate)(TextureFormat);
        std::set<int> members;
    };
    // The three render rows follow a different numbering from the rows above: half is 15 to 17 for
    // textures but 1, 2, 3, 13 and 15 for render textures, so one predicate cannot stand in for
    // the other.
    const Set sets[] = {
        {"compressed", IsCompressedTextureFormat, Range({{10, 12}, {24, 36}, {41, 59}})},
        {"alpha", TextureFormatHasAlpha,
         Range({{1, 2}, {4, 6}, {9, 9}, {11, 14}, {17, 17}, {20, 20}, {25, 25}, {29, 29}, {31, 31}, {33, 33},
                {36, 36}, {46, 47}, {54, 59}, {61, 61}})},
        {"half", IsHalfFloatTextureFormat, Range({{15, 17}})},
        {"float", IsFloatTextureFormat, {6, 18, 19, 20, 23}},
        {"high range", IsHighRangeTextureFormat, Range({{6, 6}, {15, 20}, {23, 24}})},
        {"BC6H/BC7", IsTextureFormat24Or25, {24, 25}},
        {"BC4/BC5", IsTextureFormat26Or27, {26, 27}},
        {"transcoded", IsTextureFormat28Or29, {28, 29}},
        {"35/36", IsTextureFormat35Or36, {35, 36}},
        {"60/61", IsPaired60Format, {60, 61}},
        {"block decodable", IsBlockDecodableFormat, Range({{10, 12}, {24, 27}})},
        {"render depth", IsDepthRenderTextureFormat, {1, 3}},
        {"render half", IsHalfRenderTextureFormat, {1, 2, 3, 13, 15}},
        {"render float", IsFloatRenderTextureFormat, {11, 12, 14}},
    };
    for (const Set& set : sets)
        for (int f : AllNumbers())
            EXPECT_EQ(set.predicate(f), set.members.count(f) == 1) << set.name << " " << f;
}

TEST(TextureFormat, BlockSizeAlignmentAndTails)
{
    // Block size and size alignment are separate properties. Formats 28 and 29 have block size 4
    // but alignment 1, while 30 to 33 have block size 1 but alignment 16 or 8.
    const std::set<int> padded = Range({{10, 12}, {24, 29}, {34, 36}, {41, 47}});
    const std::set<int> align16 = {30, 31};
    const std::set<int> align8 = {32, 33, 60, 61};
    const std::set<int> align4 = Range({{10, 12}, {24, 27}, {34, 36}, {41, 47}});
    for (int f : AllNumbers())
    {
        EXPECT_EQ(GetTextureFormatBlockSize(f), padded.count(f) ? 4 : 1) << f;
        // The three sets do not overlap, so the order of these tests does not affect the result.
        const int alignment = align16.count(f) ? 16 : align8.count(f) ? 8 : align4.count(f) ? 4 : 1;
        EXPECT_EQ(GetTextureFormatSizeAlignment(f), alignment) << f;
        EXPECT_EQ(GetTextureStorageTail(f), IsCompressedTextureFormat(f) ? 0 : GetTextureFormatBytesPerPixel(f))
            << f;
    }
    EXPECT_EQ(GetTextureStorageTail(4), 4);
    EXPECT_EQ(GetTextureStorageTail(60), 0) << "not block-compressed, but no per-pixel size either";
    EXPECT_EQ(GetImageTailPadding(), 16);
}

TEST(TextureFormat, PixelDescriptors)
{
    // Addresses are compared, not contents: numbers without a descriptor of their own, even
    // negative ones, get the very object of format 4. Callers therefore cannot tell from the
    // descriptor alone that a format was unknown.
    const PixelFormatDescriptor& shared = GetPixelFormatDescriptor(4);
    EXPECT_EQ(&GetPixelFormatDescriptor(9), &shared);
    EXPECT_EQ(&GetPixelFormatDescriptor(12), &shared);
    EXPECT_EQ(&GetPixelFormatDescriptor(-7), &shared);
    EXPECT_EQ(shared.bytesPerPixel, 4);
    std::set<const PixelFormatDescriptor*> own;
    for (int f : {1, 2, 3, 5, 6, 7, 8, 13, 14, 15, 16, 17, 18, 19, 20, 23, 1000})
    {
        const PixelFormatDescriptor& descriptor = GetPixelFormatDescriptor(f);
        EXPECT_NE(&descriptor, &shared) << f;
        EXPECT_EQ(descriptor.bytesPerPixel, GetTextureFormatBytesPerPixel(f)) << f;
        // 1000 keeps an alpha byte in its layout though the format counts as without alpha.
        if (f != 1000)
        {
            EXPECT_EQ(descriptor.masks[3] != 0, TextureFormatHasAlpha(f)) << f;
        }
        own.insert(&descriptor);
    }
    // The set holds addresses, so two formats sharing one descriptor would bring the count below
    // 17.
    EXPECT_EQ(own.size(), 17u);
    // R5G6B5: red is the top five bits of the 16-bit word.
    const PixelFormatDescriptor& packed = GetPixelFormatDescriptor(7);
    // The mask applies after the shift: 0xAE6D >> 11 & 0x1F is 21, the red value.
    EXPECT_EQ(packed.masks[0], 0x1Fu);
    EXPECT_EQ(packed.shifts[0], 11);
    // 1000 is A, B, G, R in memory: red in the fourth byte.
    EXPECT_EQ(GetPixelFormatDescriptor(1000).shifts[0], 24);
    EXPECT_EQ(GetPixelFormatDescriptor(1000).shifts[3], 0);
}

TEST(TextureFormat, ImageByteSizes)
{
    struct Case
    {
        int width, height, format, bytes;
    };
    // Block formats round each side up to whole blocks: 5 x 5 of format 12 takes 2 x 2 blocks of
    // 16 bytes, 64 in all, and 13 x 12 of format 53 takes two blocks of 12 x 12, 32 bytes. Format
    // 34 instead counts half a byte per pixel, rounded up, with a minimum of 8: 5 x 5 gives 13 and
    // 3 x 3 gives 8. Formats without a computable size and sides of zero or less give 0.
    const Case cases[] = {
        {1, 1, 30, 32}, {1, 1, 32, 32}, {1, 1, 34, 8},  {1, 1, 10, 8},  {5, 5, 34, 13}, {3, 3, 34, 8},
        {6, 6, 34, 18}, {5, 5, 12, 64}, {7, 7, 49, 64}, {1, 1, 43, 16}, {3, 3, 21, 18}, {8, 4, 26, 16},
        {4, 4, 54, 16}, {13, 12, 53, 32}, {10, 10, 52, 16}, {1, 1, 61, 16}, {9, 9, 60, 41}, {32, 8, 31, 64},
        {7, 3, 4, 84},  {2, 2, 1000, 16}, {4, 4, 28, 0},  {4, 4, 0, 0},   {4, 4, 37, 0},
        {0, 4, 4, 0},   {4, 0, 10, 0},   {-1, 4, 30, 0}, {4, -8, 34, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CalculateImageByteSize(c.width, c.height, c.format), c.bytes)
            << c.width << "x" << c.height << " of " << c.format;
        EXPECT_EQ(CalculateImageByteSize64(c.width, c.height, c.format), uint64_t(c.bytes));
    }
}

TEST(TextureFormat, MipChains)
{
    // The largest of the three sides decides, halved with rounding down until it is 1: 300, 150,
    // 75, 37, 18, 9, 4, 2, 1 makes 9 levels. Sides of zero or less still count as one level.
    EXPECT_EQ(CalculateMipCount(256, 1, 1), 9);
    EXPECT_EQ(CalculateMipCount(1, 300, 2), 9);
    EXPECT_EQ(CalculateMipCount(3, 2, 1025), 11);
    EXPECT_EQ(CalculateMipCount(0, 0, 0), 1);
    EXPECT_EQ(CalculateMipCount(-5, 1, 1), 1);
    EXPECT_EQ(CalculateMipCount(INT_MAX, 1, 1), 31);

    // 64 + 16 + 4 bytes for sides 4, 2 and 1. The offset of level 3 is the same sum, as levels lie
    // one after another from the largest down.
    EXPECT_EQ(CalculateMipLevelsByteSize(4, 4, 4, 3), 84);
    EXPECT_EQ(CalculateMipLevelOffset(4, 4, 4, 3), 84);
    // 8 x 2 halves to 4 x 1, 2 x 1, 1 x 1: each side stops at 1.
    EXPECT_EQ(CalculateMipLevelsByteSize(8, 2, 4, 4), 64 + 16 + 8 + 4);
    EXPECT_EQ(CalculateFullMipChainByteSize(8, 2, 4), 92);
    EXPECT_EQ(CalculateMipChainSize(8, 2, 4), 92);
    // The chain is the offset of the level numbered by the mip count.
    EXPECT_EQ(CalculateFullMipChainByteSize(64, 32, 10),
              CalculateMipLevelsByteSize(64, 32, 10, CalculateMipCount(64, 32, 1)));
    EXPECT_EQ(CalculateMipLevelByteSize(64, 32, 10, 5), 8) << "2 x 1 of BC1 is one block";
    // Level 40 is more than the bit width of a side, so a plain shift by the level would be
    // undefined in C++; the answer must still be one pixel of 4 bytes.
    EXPECT_EQ(CalculateMipLevelByteSize(64, 32, 4, 40), 4);
    // Levels past 1 x 1 keep the 1 x 1 size.
    EXPECT_EQ(CalculateMipLevelsByteSize(2, 2, 4, 5), 16 + 4 * 4);
    const std::tuple<int, int, int> empty[] = {{0, 4, 3}, {4, 0, 3}, {4, 4, 0}, {4, 4, -2}};
    for (auto [w, h, count] : empty)
        EXPECT_EQ(CalculateMipLevelsByteSize(w, h, 4, count), 0) << w << " " << h << " " << count;
    // A count read from a file costs nothing extra and is still exact.
    EXPECT_EQ(CalculateMipLevelsByteSize64(1, 1, 20, INT_MAX), uint64_t(INT_MAX) * 16);
}

TEST(TextureFormat, SizesBeyond32BitsAreNeverWrapped)
{
    // One 16384 x 16384 level of a 16-byte format is 2^32 bytes: a 32-bit
    // size would be 0 after wrapping, and a chain a few bytes.
    EXPECT_EQ(CalculateImageByteSize64(16384, 16384, 20), uint64_t(1) << 32);
    // 0 is also the answer for an empty image, so a caller that must tell too large from empty has
    // to ask the 64-bit form.
    EXPECT_EQ(CalculateImageByteSize(16384, 16384, 20), 0);
    EXPECT_GT(CalculateFullMipChainByteSize64(16384, 16384, 20), uint64_t(1) << 32);
    EXPECT_EQ(CalculateFullMipChainByteSize(16384, 16384, 20), 0);
    // Level 2 starts after 2^32 + 2^30 bytes, which no 32-bit offset can hold, though level 1
    // alone, 8192 x 8192 x 16 = 2^30, still fits.
    EXPECT_EQ(CalculateMipLevelOffset(16384, 16384, 20, 2), 0);
    EXPECT_EQ(CalculateMipLevelByteSize(16384, 16384, 20, 1), 1 << 30);
    // The largest 32-bit size still fits; one byte more does not.
    EXPECT_EQ(CalculateImageByteSize(INT_MAX, 1, 1), INT_MAX);
    EXPECT_EQ(CalculateImageByteSize(INT_MAX, 2, 1), 0);
    // Sides from a hostile file: the products pass 64 bits and stop there.
    for (int f : {20, 6, 12, 31, 33, 46, 47, 59, 21})
        EXPECT_GE(CalculateImageByteSize64(INT_MAX, INT_MAX, f), uint64_t(INT_MAX) * uint64_t(INT_MAX) / 16) << f;
    // INT_MAX squared is just under 2^62, and 16 bytes per pixel takes it to about 2^66, so the
    // result sticks at the maximum. Adding further mip levels must not wrap it round to a small
    // number either.
    EXPECT_EQ(CalculateImageByteSize64(INT_MAX, INT_MAX, 20), UINT64_MAX);
    EXPECT_EQ(CalculateFullMipChainByteSize64(INT_MAX, INT_MAX, 20), UINT64_MAX);
    EXPECT_EQ(CalculateFullMipChainByteSize(INT_MAX, INT_MAX, 20), 0);
}

// The hook is a plain function pointer and carries no state, so the captured lines have to live at
// namespace scope. The test clears them before installing the hook.
std::vector<std::string> g_Lines;

// Formats the line at once, because args is valid just for the duration of the call. Text beyond
// 511 characters is cut off, still null-terminated.
bool CaptureLine(int, const char* format, va_list args)
{
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    g_Lines.push_back(line);
    return false;
}

TEST(TextureFormat, UnsupportedFormatLinesNameTheFamily)
{
    struct Case
    {
        int format;
        const char* family;
    };
    const Case cases[] = {
        {10, "BC1 to BC3"}, {12, "BC1 to BC3"},     {30, "PVRTC"},       {33, "PVRTC"},
        {34, "Compressed34"}, {35, "Compressed35/36"}, {36, "Compressed35/36"}, {41, "Compressed41 to 44"},
        {44, "Compressed41 to 44"}, {45, "Compressed45 to 47"}, {47, "Compressed45 to 47"}, {48, "ASTC"},
        {59, "ASTC"},       {28, "transcoded"},     {29, "transcoded"},  {26, "BC4/BC5"},
        {27, "BC4/BC5"},    {24, "BC6H/BC7"},       {25, "BC6H/BC7"},
    };
    g_Lines.clear();
    SetLogHook(&CaptureLine);
    for (const Case& c : cases)
        LogUnsupportedTextureFormat(c.format);
    for (int f : {4, 60, 77, -3})
        LogUnsupportedTextureFormat(f);
    // The hook is removed before the checks, since a failing ASSERT returns from the test at once
    // and would otherwise leave it installed for later tests.
    SetLogHook(nullptr);

    // An ASSERT, because the loops below index g_Lines by position and would read past its end if
    // a line were missing.
    ASSERT_EQ(g_Lines.size(), std::size(cases) + 4) << "one line per call";
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        EXPECT_NE(g_Lines[i].find(cases[i].family), std::string::npos) << g_Lines[i];
        EXPECT_NE(g_Lines[i].find(std::to_string(cases[i].format)), std::string::npos) << g_Lines[i];
    }
    // The full stop is part of the match: without it, "format 4" would also be found in a line
    // about format 41.
    const char* others[] = {"format 4.", "format 60.", "format 77.", "format -3."};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NE(g_Lines[std::size(cases) + i].find(others[i]), std::string::npos) << g_Lines[std::size(cases) + i];
}

TEST(TextureFormatSupport, SoftwareDecompressionForUnsupportedBlockFormatsOnly)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    // The caps are one shared object, so its table is saved here and copied back at the end. The
    // checks between are EXPECTs, which do not return early, so a failure cannot skip the restore.
    bool saved[kTextureFormatCount];
    std::copy(std::begin(caps.textureFormatSupported), std::end(caps.textureFormatSupported), saved);
    for (bool& supported : caps.textureFormatSupported)
        supported = false;
    caps.textureFormatSupported[12] = true;
    caps.textureFormatSupported[26] = true;
    // Two conditions must both hold: the format is block-compressed and the device lacks it.
    // Format 4 is marked unsupported here too, yet needs no decompression.
    for (int f : AllNumbers())
        EXPECT_EQ(NeedsSoftwareDecompression(f), IsCompressedTextureFormat(f) && f != 12 && f != 26) << f;
    // Neither number can index the support table, so the answer must be false without a lookup.
    EXPECT_FALSE(NeedsSoftwareDecompression(-1));
    EXPECT_FALSE(NeedsSoftwareDecompression(INT_MAX));
    std::copy(std::begin(saved), std::end(saved), caps.textureFormatSupported);
}

} // namespace
