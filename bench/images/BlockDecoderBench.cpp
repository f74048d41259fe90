#include "images/BlockDecoder.h"

#include "support/BenchScale.h"

#include <benchmark/benchmark.h>
#include <squish.h>

#include <algorithm>
#include <random>
#include <vector>

// Decoding a whole 2048 x 2048 level of each block format into R8G8B8A8,
// against the peer library's image decoder for the formats it decodes (BC1 to
// BC3; its packaged version has no BC4 and BC5 decoder, and no BC6H or BC7).
// The figure is MB of decoded texels per second. The peer's package is built
// with OpenMP; it decodes on one thread here, as ours does.

extern "C" void omp_set_num_threads(int count) __attribute__((weak));

namespace
{

int32_t Side()
{
    return BenchSize(2048, 64);
}

size_t BlockBytes(TextureFormat format)
{
    return (format == kTexFormatBC1 || format == kTexFormatBC4) ? 8 : 16;
}

const std::vector<uint8_t>& Blocks(TextureFormat format)
{
    static std::vector<uint8_t> cache[64];
    std::vector<uint8_t>& blocks = cache[format];
    if (blocks.empty())
    {
        const size_t count = size_t(Side() / 4) * size_t(Side() / 4);
        blocks.resize(count * BlockBytes(format));
        std::mt19937 random{uint32_t(format)};
        for (uint8_t& b : blocks)
            b = uint8_t(random());
        for (size_t i = 0; i < count; ++i)
        {
            uint8_t* block = blocks.data() + i * 16;
            // Valid modes spread over the blocks.
            if (format == kTexFormatBC7)
                block[0] = uint8_t((block[0] & ~((2u << (i % 8)) - 1)) | (1u << (i % 8)));
            if (format == kTexFormatBC6H)
            {
                constexpr uint8_t kCodes[14] = {0x00, 0x01, 0x02, 0x06, 0x0A, 0x0E, 0x12,
                                                0x16, 0x1A, 0x1E, 0x03, 0x07, 0x0B, 0x0F};
                const uint8_t code = kCodes[i % 14];
                const uint32_t bits = code < 2 ? 2 : 5;
                block[0] = uint8_t((block[0] & ~((1u << bits) - 1)) | code);
            }
        }
    }
    return blocks;
}

void Ours(benchmark::State& state, TextureFormat format)
{
    const std::vector<uint8_t>& blocks = Blocks(format);
    const int32_t side = Side();
    std::vector<uint8_t> out(size_t(side) * size_t(side) * 4);
    for (auto _ : state)
    {
        DecodeCompressedImage(format, kTexFormatR8G8B8A8, side, side, blocks.data(), blocks.size(), side, out.data(),
                              out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

void Squish(benchmark::State& state, TextureFormat format, int flags)
{
    if (omp_set_num_threads)
        omp_set_num_threads(1);
    const std::vector<uint8_t>& blocks = Blocks(format);
    const int32_t side = Side();
    std::vector<uint8_t> out(size_t(side) * size_t(side) * 4);
    for (auto _ : state)
    {
        squish::DecompressImage(out.data(), side, side, blocks.data(), flags);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

// The bit reader alone: every block's 128 bits read in fields of 1 to 8 bits,
// the way the BC6H and BC7 decoders walk them.
void BitReaderOnly(benchmark::State& state)
{
    const std::vector<uint8_t>& blocks = Blocks(kTexFormatBC7);
    const size_t count = blocks.size() / 16;
    for (auto _ : state)
    {
        uint32_t sum = 0;
        for (size_t i = 0; i < count; ++i)
        {
            BlockBitReader reader{blocks.data() + i * 16};
            for (uint32_t n = 1; reader.position < 128; n = n % 8 + 1)
                sum += ReadBlockBits(reader, std::min<uint32_t>(n, 128 - reader.position));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(count) * 64);
}

} // namespace

BENCHMARK_CAPTURE(Ours, BC1, kTexFormatBC1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Squish, BC1, kTexFormatBC1, squish::kDxt1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, BC2, kTexFormatBC2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Squish, BC2, kTexFormatBC2, squish::kDxt3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, BC3, kTexFormatBC3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Squish, BC3, kTexFormatBC3, squish::kDxt5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, BC4, kTexFormatBC4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, BC5, kTexFormatBC5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, BC6H, kTexFormatBC6H)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, BC7, kTexFormatBC7)->Unit(benchmark::kMillisecond);
BENCHMARK(BitReaderOnly)->Unit(benchmark::kMillisecond);
