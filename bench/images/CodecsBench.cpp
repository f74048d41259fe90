/*
 * Times image resampling, mip chains, PNG and JPEG decoding and DXT compression, each beside a
 * peer library or a bare loop doing comparable work. The benchmarks build their input from one
 * generated picture before the timed loop, so both sides of a pair start from the same pixels.
 * Throughput is counted in uncompressed bytes of the full-size picture, whatever the size of the
 * output. The stb_dxt implementation is compiled here, while stb_image_resize is only declared:
 * its implementation macro is defined in ConversionBench.cpp, which has to be linked in.
 */
#include "images/ImageCodecs.h"
#include "images/ImagePixels.h"

#include "support/BenchScale.h"

#include <benchmark/benchmark.h>
#include <png.h>
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#include <stb/stb_image_resize.h>
#include <turbojpeg.h>

#include <cstring>
#include <random>
#include <vector>

// Resampling and mip generation of RGBA32 against stb_image_resize called
// directly; PNG and JPEG decoding through our decoders against libpng's
// simplified reader and libjpeg-turbo's tjDecompress2 (the wrapper's
// overhead); DXT compression of a level against stb_compress_dxt_block in a
// bare loop.

namespace
{

// Serves as width and height, so the pictures are square. Buffers, strides and loop bounds each
// call it anew, so its value must not change during a run.
int32_t Side()
{
    return BenchSize(1024, 64);
}

// A smooth picture (compresses like a photograph, unlike noise).
void FillPicture(Image& image)
{
    // The width bounds the rows as well, so the image must be square, with 4 bytes per texel.
    const int32_t side = image.GetWidth();
    // The fixed seed gives the same noise on every call, which keeps the inputs of a pair
    // identical.
    std::mt19937 random(7);
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x)
        {
            uint8_t* p = image.GetRowPtr(y) + 4 * x;
            // Ramps from 0 at the left edge to just under 255: with side 1024, x = 1023 gives 1023
            // * 255 / 1024 = 254.
            p[0] = uint8_t(x * 255 / side);
            p[1] = uint8_t(y * 255 / side);
            // The low three random bits add 0 to 7 to a diagonal ramp, so blue alone carries
            // noise.
            p[2] = uint8_t((x + y) * 127 / side + (random() & 7));
            p[3] = 255;
        }
}

void OursResample(benchmark::State& state)
{
    Image source(Side(), Side(), kTexFormatR8G8B8A8);
    FillPicture(source);
    // Slightly off half size, and differently on each axis: 1024 x 1024 becomes 515 x 513, so
    // neither axis is an exact 2:1 reduction.
    Image destination(Side() / 2 + 3, Side() / 2 + 1, kTexFormatR8G8B8A8);
    for (auto _ : state)
    {
        ResampleImage(source, destination);
        benchmark::DoNotOptimize(destination.GetImageData());
    }
    // int64_t comes first in the product, so the multiplications by Side() are done in 64 bits.
    state.SetBytesProcessed(int64_t(state.iterations()) * Side() * Side() * 4);
}

void StbResample(benchmark::State& state)
{
    Image source(Side(), Side(), kTexFormatR8G8B8A8);
    FillPicture(source);
    Image destination(Side() / 2 + 3, Side() / 2 + 1, kTexFormatR8G8B8A8);
    for (auto _ : state)
    {
        // Four channels with alpha at index 3. The premultiplied flag spares stb the weighting by
        // alpha before filtering and the division after it; linear colour space spares it the sRGB
        // conversion.
        stbir_resize(source.GetImageData(), source.GetWidth(), source.GetHeight(), source.GetRowBytes(),
                     destination.GetImageData(), destination.GetWidth(), destination.GetHeight(),
                     destination.GetRowBytes(), STBIR_TYPE_UINT8, 4, 3, STBIR_FLAG_ALPHA_PREMULTIPLIED,
                     STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, STBIR_FILTER_MITCHELL, STBIR_FILTER_MITCHELL,
                     STBIR_COLORSPACE_LINEAR, nullptr);
        benchmark::DoNotOptimize(destination.GetImageData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Side() * Side() * 4);
}

// Allocates room for all levels but fills only the first; the rest stays zero until a generator
// writes it. The single memcpy relies on the picture's rows being packed at 4 bytes per texel.
std::vector<uint8_t> MakeChain()
{
    Image picture(Side(), Side(), kTexFormatR8G8B8A8);
    FillPicture(picture);
    std::vector<uint8_t> chain(size_t(CalculateFullMipChainByteSize(Side(), Side(), kTexFormatR8G8B8A8)));
    std::memcpy(chain.data(), picture.GetImageData(), size_t(Side()) * Side() * 4);
    return chain;
}

void OursMipChain(benchmark::State& state)
{
    std::vector<uint8_t> chain = MakeChain();
    for (auto _ : state)
    {
        GenerateMipMaps(chain.data(), Side(), Side(), 1, kTexFormatR8G8B8A8);
        benchmark::DoNotOptimize(chain.data());
    }
    // Counts the top level only, as the two other mip benchmarks do, so the three rates compare
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * Side() * Side() * 4);
}

void StbMipChain(benchmark::State& state)
{
    std::vector<uint8_t> chain = MakeChain();
    const int32_t levels = CalculateMipCount(Side(), Side(), 1);
    for (auto _ : state)
    {
        // Levels must go in ascending order, because each one is read from the level written just
        // before it.
        for (int32_t level = 1; level < levels; ++level)
        {
            // Level 1 goes from 1024 to 512 and level 10 from 2 to 1. Shifting without a clamp to
            // 1 works because width and height are equal and run out together.
            const int32_t from = Side() >> (level - 1), to = Side() >> level;
            // The byte size of the levels before a level serves as its offset in the chain. A
            // stride of 0 tells stb that the rows are packed.
            stbir_resize_uint8(chain.data() + CalculateMipLevelsByteSize(Side(), Side(), 4, level - 1), from, from,
                               0, chain.data() + CalculateMipLevelsByteSize(Side(), Side(), 4, level), to, to, 0, 4);
        }
        benchmark::DoNotOptimize(chain.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Side() * Side() * 4);
}

// The least a chain of halvings needs: each level a plain 2 x 2 box filter
// over the one above, in place in the same chain.
void BoxFilterMipChain(benchmark::State& state)
{
    std::vector<uint8_t> chain = MakeChain();
    const int32_t levels = CalculateMipCount(Side(), Side(), 1);
    for (auto _ : state)
    {
        for (int32_t level = 1; level < levels; ++level)
        {
            const int32_t from = Side() >> (level - 1), to = Side() >> level;
            const uint8_t* source = chain.data() + CalculateMipLevelsByteSize(Side(), Side(), 4, level - 1);
            uint8_t* target = chain.data() + CalculateMipLevelsByteSize(Side(), Side(), 4, level);
            for (int32_t y = 0; y < to; ++y)
            {
                // Target row y averages source rows 2y and 2y + 1, so the source side has to be
                // even, as it is for a power of two.
                const uint8_t* upper = source + size_t(2 * y) * size_t(from) * 4;
                const uint8_t* lower = upper + size_t(from) * 4;
                uint8_t* out = target + size_t(y) * size_t(to) * 4;
                // x counts target bytes in steps of one texel, so 2 * x is the matching source
                // byte. At x = 4, target texel 1 reads source bytes 8 and 12 onward, which are
                // texels 2 and 3. The added 2 rounds to nearest: 1 + 2 + 2 + 2 = 7 gives (7 + 2)
                // >> 2 = 2.
                for (int32_t x = 0; x < to * 4; x += 4)
                    for (int32_t c = 0; c < 4; ++c)
                        out[x + c] = uint8_t((upper[2 * x + c] + upper[2 * x + 4 + c] + lower[2 * x + c] +
                                              lower[2 * x + 4 + c] + 2) >> 2);
            }
        }
        benchmark::DoNotOptimize(chain.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Side() * Side() * 4);
}

// Encodes the test picture as a JPEG or a PNG in memory. Both go through the R8G8B8 copy, so the
// files carry no alpha, and the PNG benchmarks, which ask for four channels, include the cost of
// adding it.
DynamicArray<uint8_t> EncodedPicture(bool jpeg)
{
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    Image picture(Side(), Side(), kTexFormatR8G8B8A8);
    FillPicture(picture);
    Image rgb(Side(), Side(), kTexFormatR8G8B8);
    rgb.CopyPixelsFrom(picture, 0);
    if (jpeg)
        EncodeImageToJpeg(rgb, bytes, 90);
    else
        EncodeImageToPng(rgb, bytes);
    return bytes;
}

void OursPngDecode(benchmark::State& state)
{
    const DynamicArray<uint8_t> file = EncodedPicture(false);
    std::vector<uint8_t> pixels(size_t(Side()) * Side() * 4);
    for (auto _ : state)
    {
        // A new decoder for each pass keeps its setup inside the measured time, as the peer's
        // header read is.
        PngDecoder decoder;
        decoder.SetSource(file.data(), file.size());
        decoder.Decode(pixels.data(), Side() * 4, true, kTexFormatR8G8B8A8);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Side() * Side() * 4);
}

void LibpngSimplifiedDecode(benchmark::State& state)
{
    const DynamicArray<uint8_t> file = EncodedPicture(false);
    std::vector<uint8_t> pixels(size_t(Side()) * Side() * 4);
    for (auto _ : state)
    {
        png_image image;
        // libpng's simplified reader requires a zeroed structure with the version set before
        // reading begins.
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, file.data(), file.size());
        // Must come between the two calls: the first stores the file's own format here, and the
        // second converts to whatever the field holds.
        image.format = PNG_FORMAT_RGBA;
        // A negative stride writes the rows bottom-up, though the pointer is still the start of
        // the buffer. Finishing the read also releases what libpng allocated for the image, so no
        // separate free is needed.
        png_image_finish_read(&image, nullptr, pixels.data(), -Side() * 4, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Side() * Side() * 4);
}

void OursJpegDecode(benchmark::State& state)
{
    const DynamicArray<uint8_t> file = EncodedPicture(true);
    std::vector<uint8_t> pixels(size_t(Side()) * Side() * 3);
    for (auto _ : state)
    {
        JpegDecoder decoder;
        decoder.SetSource(file.data(), file.size());
        decoder.Decode(pixels.data(), Side() * 3, true, kTexFormatR8G8B8);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Side() * Side() * 3);
}

void TurboJpegDecode(benchmark::State& state)
{
    const DynamicArray<uint8_t> file = EncodedPicture(true);
    std::vector<uint8_t> pixels(size_t(Side()) * Side() * 3);
    // The handle is made once and reused by every pass, so its creation is not in the timing,
    // unlike the decoder object in OursJpegDecode.
    tjhandle handle = tjInitDecompress();
    for (auto _ : state)
    {
        // The pitch of Side() * 3 asks for packed RGB rows, matching the size of pixels.
        tjDecompress2(handle, file.data(), file.size(), pixels.data(), Side(), Side() * 3, Side(), TJPF_RGB,
                      TJFLAG_BOTTOMUP);
        benchmark::DoNotOptimize(pixels.data());
    }
    tjDestroy(handle);
    state.SetBytesProcessed(int64_t(state.iterations()) * Side() * Side() * 3);
}

void OursDxt(benchmark::State& state)
{
    Image picture(Side(), Side(), kTexFormatR8G8B8A8);
    FillPicture(picture);
    // BC3 stores 16 bytes for each 4 x 4 block, so a side of 1024 needs 256 * 256 * 16 bytes, a
    // quarter of the source.
    std::vector<uint8_t> blocks(size_t(CalculateImageByteSize(Side(), Side(), kTexFormatBC3)));
    for (auto _ : state)
    {
        CompressRGBAToDXT(picture.GetImageData(), Side(), Side(), blocks.data(), true, false);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Side() * Side() * 4);
}

void StbDxtBareLoop(benchmark::State& state)
{
    Image picture(Side(), Side(), kTexFormatR8G8B8A8);
    FillPicture(picture);
    std::vector<uint8_t> blocks(size_t(CalculateImageByteSize(Side(), Side(), kTexFormatBC3)));
    // One block of 16 RGBA texels, refilled for each call.
    uint8_t texels[64];
    for (auto _ : state)
    {
        uint8_t* out = blocks.data();
        // Whole blocks only: the side must be a multiple of 4, or the last block would read past
        // the picture.
        for (int32_t by = 0; by < Side(); by += 4)
            for (int32_t bx = 0; bx < Side(); bx += 4, out += 16)
            {
                // stb wants the 16 texels contiguous, so four 16-byte pieces are gathered from
                // four picture rows.
                for (int32_t y = 0; y < 4; ++y)
                    std::memcpy(texels + 16 * y, picture.GetRowPtr(by + y) + 4 * bx, 16);
                // The argument 1 asks for an alpha block as well, which makes the output 16 bytes
                // and matches the step of out.
                stb_compress_dxt_block(out, texels, 1, STB_DXT_NORMAL);
            }
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * Side() * Side() * 4);
}

} // namespace

// Benchmarks run in registration order by default, so keeping peers adjacent puts their figures
// side by side in the report.
BENCHMARK(OursResample)->Unit(benchmark::kMillisecond);
BENCHMARK(StbResample)->Unit(benchmark::kMillisecond);
BENCHMARK(OursMipChain)->Unit(benchmark::kMillisecond);
BENCHMARK(StbMipChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BoxFilterMipChain)->Unit(benchmark::kMillisecond);
BENCHMARK(OursPngDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(LibpngSimplifiedDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(OursJpegDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(TurboJpegDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(OursDxt)->Unit(benchmark::kMillisecond);
BENCHMARK(StbDxtBareLoop)->Unit(benchmark::kMillisecond);
