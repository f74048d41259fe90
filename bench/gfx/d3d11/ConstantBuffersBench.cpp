/*
 * Measures the cost of finding out that no constant buffer work is needed, for binding and for
 * writing. Both binding benchmarks start from the same prepared draw, whose buffers are already
 * bound and marked as unchanged. The write benchmarks use a cache of their own and cover the same
 * offset and lengths.
 */
#include "gfx/d3d11/D3D11ConstantBuffers.h"

#include <benchmark/benchmark.h>

#include <cstring>

// Before every draw: a typical draw's four buffers on two stages with nothing
// changed, against a loop of the same pointer compares; and the common write
// of unchanged vectors against a plain memcmp of the same bytes.

namespace
{

constexpr int kBuffers = 4;

struct Draw
{
    D3D11ConstantBufferCache cache;
    D3D11ConstantBuffer* buffers[kBuffers];

    Draw()
    {
        for (int i = 0; i < kBuffers; ++i)
        {
            buffers[i] = cache.GetOrCreate(100 + i, 256, nullptr);
            cache.SetStageSlot(100 + i, 1, i, 256);
            cache.SetStageSlot(100 + i, 2, i, 256);
        }
        // This first call does the real binding, so the timed calls find the slots filled. The
        // dirty marks are then cleared, which leaves both benchmarks with no pending upload.
        cache.UploadAndBind(buffers, kBuffers, kD3D11NoEye, false);
        for (D3D11ConstantBuffer* buffer : buffers)
            buffer->dirty = 0;
    }
};

void BM_D3D11UploadAndBindUnchanged(benchmark::State& state)
{
    Draw draw;
    for (auto _ : state)
    {
        draw.cache.UploadAndBind(draw.buffers, kBuffers, kD3D11NoEye, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_D3D11UploadAndBindUnchanged);

void BM_PointerComparesOfADraw(benchmark::State& state)
{
    Draw draw;
    for (auto _ : state)
    {
        int sends = 0;
        for (D3D11ConstantBuffer* buffer : draw.buffers)
        {
            benchmark::DoNotOptimize(buffer);
            if (buffer->dirty)
                ++sends;
            // Covers stages 1 and 2, the two given a slot in the constructor. With four buffers
            // that makes eight pointer compares and four dirty tests a round.
            for (int stage = 1; stage < 3; ++stage)
                if (draw.cache.GetBound(stage, buffer->stageSlots[stage]) != buffer->buffer)
                    ++sends;
        }
        benchmark::DoNotOptimize(sends);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PointerComparesOfADraw);

void BM_D3D11WriteVectorsUnchanged(benchmark::State& state)
{
    D3D11ConstantBufferCache cache;
    D3D11ConstantBuffer* buffer = cache.GetOrCreate(1, 1024, nullptr);
    // Sixteen vectors of 16 bytes are the largest request and fill this array exactly; a larger
    // Arg would read past its end. Written at offset 64, they end at byte 320 of 1,024.
    alignas(16) uint8_t source[256] = {};
    const int32_t vectors = int32_t(state.range(0));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(source);
        // Every round writes the same zeros to the same place, so from the second round on the
        // data matches what is there.
        buffer->WriteVectors(64, source, vectors, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_D3D11WriteVectorsUnchanged)->Arg(1)->Arg(4)->Arg(16);

void BM_MemcmpOfTheSameBytes(benchmark::State& state)
{
    D3D11ConstantBufferCache cache;
    D3D11ConstantBuffer* buffer = cache.GetOrCreate(1, 1024, nullptr);
    alignas(16) uint8_t source[256] = {};
    const size_t bytes = size_t(state.range(0)) * 16;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(source);
        int equal = std::memcmp(buffer->image + 64, source, bytes);
        benchmark::DoNotOptimize(equal);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcmpOfTheSameBytes)->Arg(1)->Arg(4)->Arg(16);

} // namespace
