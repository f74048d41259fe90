#include "core/sync/ThreadIdentity.h"
#include "gfx/device/DeviceDynamicVertexBuffer.h"
#include "gfx/device/NullGraphicsDevice.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

// A 256-byte chunk taken and handed back on the null device, against malloc
// and free of the same size. Frames of 1024 chunks, so that the buffers reach
// their steady set as a running frame loop does.

namespace
{

constexpr int32_t kStride = 32;
constexpr int32_t kVertices = 8;
constexpr int kChunksPerFrame = 1024;

void BM_GetAndReleaseChunk(benchmark::State& state)
{
    SetMainThreadId(CurrentThreadId());
    NullGraphicsDevice device;
    DeviceDynamicVertexBuffer buffer(device, GetNullDeviceDynamicBufferConfig());
    uint32_t frame = 0;
    int inFrame = 0;
    for (auto _ : state)
    {
        DynamicVertexChunk chunk;
        if (buffer.GetChunk(kStride, kVertices, 0, kPrimitiveTriangles, chunk))
            static_cast<uint8_t*>(chunk.vertexData)[0] = 1;
        benchmark::DoNotOptimize(chunk.vertexData);
        buffer.ReleaseChunk(chunk, kVertices, 0);
        if (++inFrame == kChunksPerFrame)
        {
            inFrame = 0;
            buffer.BeginFrame(frame++);
            DynamicVertexBuffer::AdvanceMainFrame();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetAndReleaseChunk);

void BM_GetAndReleaseChunkPeer(benchmark::State& state)
{
    for (auto _ : state)
    {
        void* block = std::malloc(size_t(kStride) * kVertices);
        static_cast<uint8_t*>(block)[0] = 1;
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetAndReleaseChunkPeer);

} // namespace
