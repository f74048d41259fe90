/*
 * Times pixel format conversion and bilinear scaling through ConvertImage, beside pixman,
 * stb_image_resize and a hand-written loop. Buffer owns the pixels of one image and lends them out
 * as an ImageRef or a pixman image, so the contenders work on the same layout and the same
 * pseudo-random input. Images, tables and transforms are set up before the timed loops. Rates are
 * in pixels per second, counted at the destination for scaling. This file also compiles the
 * stb_image_resize implementation.
 */
#include "images/ImageConversion.h"
#include "images/ImageTables.h"

#include "support/BenchScale.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

#include <cstring>
#include <random>
#include <vector>

// Row conversion of a 1920 x 1080 image and bilinear R8G8B8A8 scaling, against
// pixman's SRC composite (its formats name native-endian words, so our
// A8R8G8B8 bytes are its b8g8r8a8) and stb_image_resize with the triangle
// filter.

namespace
{

// Owns one image's pixels. Ref and Pixman hand out views that point into bytes, so the Buffer must
// outlive them and bytes must not be resized meanwhile.
struct Buffer
{
    // Leaves 16 bytes after the last row; at 1920 x 1080 with 7680-byte rows that makes 8294400 +
    // 16.
    Buffer(int32_t w, int32_t h, TextureFormat f)
        : width(w), height(h), format(f), rowBytes(GetTextureRowBytes(w, f)), bytes(size_t(rowBytes) * size_t(h) + 16)
    {
        // Seeded by format, so two buffers of equal size and format hold equal bytes, and each
        // contender converts the same input.
        std::mt19937 random{uint32_t(f)};
        for (uint8_t& b : bytes)
            b = uint8_t(random());
    }
    ImageRef Ref() { return ImageRef(width, height, rowBytes, format, bytes.data()); }
    pixman_image_t* Pixman(pixman_format_code_t code)
    {
        // pixman uses the given memory in place, and its row stride must be a multiple of 4 bytes.
        // The caller has to unref the result.
        return pixman_image_create_bits(code, width, height, reinterpret_cast<uint32_t*>(bytes.data()), rowBytes);
    }
    int32_t width, height;
    TextureFormat format;
    // Must stay declared before bytes: members are initialized in declaration order, and the size
    // of bytes is computed from rowBytes.
    int32_t rowBytes;
    std::vector<uint8_t> bytes;
};

int32_t Width()
{
    return BenchSize(1920, 64);
}
int32_t Height()
{
    return BenchSize(1080, 32);
}

void OursConvert(benchmark::State& state, TextureFormat from, TextureFormat to)
{
    // Done ahead of the loop, so building the tables is not timed.
    InitImageTables();
    Buffer source(Width(), Height(), from), dest(Width(), Height(), to);
    for (auto _ : state)
    {
        ConvertImage(source.Ref(), dest.Ref(), kImageScaleNone);
        benchmark::DoNotOptimize(dest.bytes.data());
    }
    // Pixels rather than bytes, because source and destination formats can differ in bytes per
    // pixel.
    state.SetItemsProcessed(int64_t(state.iterations()) * Width() * Height());
}

// Each pixman code must describe the same byte layout as the TextureFormat before it: the format
// sizes the buffer, while the code tells pixman how to read it.
void PixmanConvert(benchmark::State& state, TextureFormat from, pixman_format_code_t fromCode, TextureFormat to,
                   pixman_format_code_t toCode)
{
    Buffer source(Width(), Height(), from), dest(Width(), Height(), to);
    pixman_image_t* src = source.Pixman(fromCode);
    pixman_image_t* dst = dest.Pixman(toCode);
    for (auto _ : state)
    {
        // SRC overwrites the destination without blending. There is no mask, and the six zeros are
        // the source, mask and destination origins.
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, Width(), Height());
        benchmark::DoNotOptimize(dest.bytes.data());
    }
    // Drops only pixman's image objects; the pixels belong to the Buffers and go with them.
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(int64_t(state.iterations()) * Width() * Height());
}

// R8G8B8A8 to A8R8G8B8 at its least: every pixel word rotated by a byte, row by row.
void RotateLoopConvert(benchmark::State& state)
{
    Buffer source(Width(), Height(), kTexFormatR8G8B8A8), dest(Width(), Height(), kTexFormatA8R8G8B8);
    for (auto _ : state)
    {
        for (int32_t y = 0; y < source.height; ++y)
        {
            const uint8_t* from = source.bytes.data() + size_t(y) * size_t(source.rowBytes);
            uint8_t* to = dest.bytes.data() + size_t(y) * size_t(dest.rowBytes);
            for (int32_t x = 0; x < source.width; ++x)
            {
                uint32_t word;
                // memcpy loads the word without alignment or aliasing trouble, since the rows are
                // byte arrays.
                std::memcpy(&word, from + 4 * x, 4);
                // On a little-endian machine bytes 11 22 33 44 (R G B A) load as 0x44332211,
                // rotate to 0x33221144 and are stored as 44 11 22 33 (A R G B).
                word = (word << 8) | (word >> 24);
                std::memcpy(to + 4 * x, &word, 4);
            }
        }
        benchmark::DoNotOptimize(dest.bytes.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Width() * Height());
}

// Source and destination sides of the two scalings.
int32_t Side(int32_t full)
{
    // Dividing each side by the same 32 keeps the scaling ratio: 2048 and 1024 become 64 and 32,
    // still 2:1.
    return BenchSize(full, full / 32);
}

void OursScale(benchmark::State& state, int32_t from, int32_t to)
{
    InitImageTables();
    Buffer source(Side(from), Side(from), kTexFormatR8G8B8A8), dest(Side(to), Side(to), kTexFormatR8G8B8A8);
    for (auto _ : state)
    {
        ConvertImage(source.Ref(), dest.Ref(), kImageScaleBilinear);
        benchmark::DoNotOptimize(dest.bytes.data());
    }
    // Counts destination pixels, as the two peers do, so a reduction and an enlargement are both
    // rated by what they produce.
    state.SetItemsProcessed(int64_t(state.iterations()) * Side(to) * Side(to));
}

void StbScale(benchmark::State& state, int32_t from, int32_t to)
{
    Buffer source(Side(from), Side(from), kTexFormatR8G8B8A8), dest(Side(to), Side(to), kTexFormatR8G8B8A8);
    for (auto _ : state)
    {
        // With no alpha channel named, the four channels are filtered alike and the random alpha
        // bytes don't weight the colours. When reducing, stb widens the triangle to cover the
        // source pixels, so at 2:1 it reads more samples than plain bilinear does.
        stbir_resize_uint8_generic(source.bytes.data(), source.width, source.height, source.rowBytes,
                                   dest.bytes.data(), dest.width, dest.height, dest.rowBytes, 4,
                                   STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE,
                                   STBIR_COLORSPACE_LINEAR, nullptr);
        benchmark::DoNotOptimize(dest.bytes.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Side(to) * Side(to));
}

void PixmanScale(benchmark::State& state, int32_t from, int32_t to)
{
    Buffer source(Side(from), Side(from), kTexFormatR8G8B8A8), dest(Side(to), Side(to), kTexFormatR8G8B8A8);
    pixman_image_t* src = source.Pixman(PIXMAN_a8b8g8r8);
    pixman_image_t* dst = dest.Pixman(PIXMAN_a8b8g8r8);
    pixman_transform_t transform;
    // The transform maps destination coordinates back to the source, so the factor is source over
    // destination: 2.0 for 2048 to 1024, 0.25 for 512 to 2048.
    const double scale = double(source.width) / double(dest.width);
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(scale), pixman_double_to_fixed(scale));
    pixman_image_set_transform(src, &transform);
    // pixman's bilinear filter blends the four nearest source pixels whatever the ratio.
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // Repeats the edge pixels for samples that fall outside the source; without it they would read
    // as transparent. This corresponds to stb's edge clamp above.
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    for (auto _ : state)
    {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, dest.width, dest.height);
        benchmark::DoNotOptimize(dest.bytes.data());
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(int64_t(state.iterations()) * Side(to) * Side(to));
}

} // namespace

// The second argument becomes part of the reported name, as in OursConvert/R5G6B5_to_A8R8G8B8, so
// matching names pair each conversion with its peer.
BENCHMARK_CAPTURE(OursConvert, R5G6B5_to_A8R8G8B8, kTexFormatR5G6B5, kTexFormatA8R8G8B8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PixmanConvert, R5G6B5_to_A8R8G8B8, kTexFormatR5G6B5, PIXMAN_r5g6b5, kTexFormatA8R8G8B8,
                  PIXMAN_b8g8r8a8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursConvert, A8R8G8B8_to_R5G6B5, kTexFormatA8R8G8B8, kTexFormatR5G6B5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PixmanConvert, A8R8G8B8_to_R5G6B5, kTexFormatA8R8G8B8, PIXMAN_b8g8r8a8, kTexFormatR5G6B5,
                  PIXMAN_r5g6b5)->Unit(benchmark::kMillisecond);
// Going from A R G B to B G R A reverses the four bytes of each pixel, so this pair measures a
// plain byte swap.
BENCHMARK_CAPTURE(OursConvert, A8R8G8B8_to_B8G8R8A8, kTexFormatA8R8G8B8, kTexFormatB8G8R8A8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PixmanConvert, A8R8G8B8_to_B8G8R8A8, kTexFormatA8R8G8B8, PIXMAN_b8g8r8a8, kTexFormatB8G8R8A8,
                  PIXMAN_a8r8g8b8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursConvert, B8G8R8A8_to_A8R8G8B8, kTexFormatB8G8R8A8, kTexFormatA8R8G8B8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PixmanConvert, B8G8R8A8_to_A8R8G8B8, kTexFormatB8G8R8A8, PIXMAN_a8r8g8b8, kTexFormatA8R8G8B8,
                  PIXMAN_b8g8r8a8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursConvert, R8G8B8A8_to_A8R8G8B8, kTexFormatR8G8B8A8, kTexFormatA8R8G8B8)->Unit(benchmark::kMillisecond);
// The counterpart of the R8G8B8A8_to_A8R8G8B8 conversion, which has no pixman entry.
BENCHMARK(RotateLoopConvert)->Unit(benchmark::kMillisecond);
// No kernel of its own: two steps through A8R8G8B8.
BENCHMARK_CAPTURE(OursConvert, R8G8B8A8_to_R5G6B5, kTexFormatR8G8B8A8, kTexFormatR5G6B5)->Unit(benchmark::kMillisecond);
// R8G8B8A8 bytes read as a little-endian word have alpha on top, hence a8b8g8r8.
BENCHMARK_CAPTURE(PixmanConvert, R8G8B8A8_to_R5G6B5, kTexFormatR8G8B8A8, PIXMAN_a8b8g8r8, kTexFormatR5G6B5,
                  PIXMAN_r5g6b5)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(OursScale, 2048_to_1024, 2048, 1024)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StbScale, 2048_to_1024, 2048, 1024)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PixmanScale, 2048_to_1024, 2048, 1024)->Unit(benchmark::kMillisecond);
// Enlarging: 512 to 2048 writes 16 destination pixels for each source pixel.
BENCHMARK_CAPTURE(OursScale, 512_to_2048, 512, 2048)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StbScale, 512_to_2048, 512, 2048)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PixmanScale, 512_to_2048, 512, 2048)->Unit(benchmark::kMillisecond);
