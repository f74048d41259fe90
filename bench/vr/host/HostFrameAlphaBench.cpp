// The frame step's alpha pass over a 1280 x 720 frame (3.7 MB) in the pixel
// area of a page-aligned block, 304 bytes in, as the mapping lays it out:
// ours, whole 32-bit words OR 0xFF000000, against the plain byte loop that
// sets every fourth byte.
#include "vr/host/HostFrameExchange.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace
{

constexpr size_t kFrameBytes = 1280 * 720 * 4;

struct Block
{
    uint8_t* view;
    Block()
    {
        view = static_cast<uint8_t*>(std::aligned_alloc(4096, kHostFrameMappingSize + 4096));
        std::memset(view, 0x40, kHostFrameMappingSize);
    }
    ~Block() { std::free(view); }
    uint8_t* Pixels() const { return view + kHostFrameHeaderSize; }
};

// The peer: a byte loop over the alpha bytes, as the step is described.
__attribute__((noinline)) void SetEveryFourthByte(uint8_t* pixels, size_t bytes)
{
    for (size_t k = 3; k < bytes; k += 4)
        pixels[k] = 255;
}

void BM_HostFrameAlpha_WordOr(benchmark::State& state)
{
    Block block;
    for (auto _ : state)
    {
        ForceOpaqueAlpha(block.Pixels(), kFrameBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(BM_HostFrameAlpha_WordOr);

void BM_HostFrameAlpha_ByteLoop(benchmark::State& state)
{
    Block block;
    for (auto _ : state)
    {
        SetEveryFourthByte(block.Pixels(), kFrameBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(BM_HostFrameAlpha_ByteLoop);

} // namespace
