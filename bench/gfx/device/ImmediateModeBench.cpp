/*
 * Times 12288 vertices per iteration along two paths: one ImmediateColor and one ImmediateVertex
 * call per vertex between ImmediateBegin and ImmediateEnd, and plain record copies into a vector
 * that is reused. Both feed the same colour and a position that changes with i and x, and both
 * report vertices as items, so their rates compare directly. The device and the vector are made
 * before the timed loop and stay out of the figures.
 */
#include "core/memory/NewTagged.h"
#include "gfx/device/ImmediateCollector.h"
#include "gfx/device/NullGraphicsDevice.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// Immediate-mode drawing into the processor-memory dynamic vertex buffer of the
// null device, against copying the same 88-byte records with memcpy into a
// buffer of one chunk. Both write 768 vertices per chunk.

namespace {

// 768 * 16 is 12288 vertices: 16 full chunks, and 4096 whole triangles for the triangle list.
constexpr int kVertices = 768 * 16;

void BM_ImmediateVerticesOnNullDevice(benchmark::State& state)
{
    GraphicsDevice* device = CreateNullGraphicsDevice();
    float x = 0.0f;
    for (auto _ : state)
    {
        device->ImmediateBegin(kPrimitiveTriangles, nullptr);
        for (int i = 0; i < kVertices; ++i)
        {
            device->ImmediateColor(1.0f, 0.5f, 0.25f, 1.0f);
            device->ImmediateVertex(x, float(i), 0.0f);
        }
        device->ImmediateEnd();
        x += 1.0f;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
    DeleteTagged(device, kGraphicsDeviceCategory);
}
BENCHMARK(BM_ImmediateVerticesOnNullDevice);

void BM_MemcpyOfImmediateRecords(benchmark::State& state)
{
    std::vector<ImmediateVertex> chunk(kImmediateChunkVertices);
    ImmediateVertex current = {};
    float x = 0.0f;
    for (auto _ : state)
    {
        uint8_t* write = reinterpret_cast<uint8_t*>(chunk.data());
        int count = 0;
        for (int i = 0; i < kVertices; ++i)
        {
            current.color[0] = 1.0f;
            current.color[1] = 0.5f;
            current.color[2] = 0.25f;
            current.color[3] = 1.0f;
            current.position[0] = x;
            current.position[1] = float(i);
            std::memcpy(write, &current, sizeof(current));
            write += sizeof(current);
            // The vector has room for one chunk, so without this wrap the copy after the last slot
            // would write past its end.
            if (++count == kImmediateChunkVertices)
            {
                benchmark::DoNotOptimize(chunk.data());
                benchmark::ClobberMemory();
                write = reinterpret_cast<uint8_t*>(chunk.data());
                count = 0;
            }
        }
        x += 1.0f;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_MemcpyOfImmediateRecords);

} // namespace
