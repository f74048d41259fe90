/*
 * Lays out 1000 flare records by hand in one block of bytes and runs FlareVertexJob over them one
 * index at a time on the benchmark thread. The block starts with a table of 32-bit offsets, and
 * each offset leads to a record followed by its elements. Each flare also has a request pointing
 * at its own slice of the output, so no two calls share vertices.
 */
#include "gfx/effects/FlareDrawing.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <new>
#include <vector>

// FlareVertexJob over 1 000 flares of 8 elements in view space, every element
// switch in use on some of them: the figure is vertices written per second;
// there is no peer.

namespace
{

constexpr int32_t kFlares = 1000;
constexpr int32_t kElements = 8;

void BM_FlareVertexJob(benchmark::State& state)
{
    // Rounds the table up to a multiple of 16: 1000 offsets take 4000 bytes, which already is one.
    const uint32_t offsetBytes = (uint32_t(kFlares) * 4 + 15) / 16 * 16;
    const uint32_t perFlare = FlareDataBytes(kElements);
    // The 16 spare bytes leave room for moving data up to a 16-byte boundary, by at most 15.
    std::vector<uint8_t> storage(offsetBytes + perFlare * kFlares + 16);
    auto* data =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t(15));
    std::vector<FlareVertex> out(size_t(kFlares) * kElements * kFlareVerticesPerElement);
    std::vector<DynamicGeometryRequest> requests(kFlares);
    for (int32_t i = 0; i < kFlares; ++i)
    {
        const uint32_t offset = offsetBytes + perFlare * uint32_t(i);
        std::memcpy(data + size_t(i) * 4, &offset, 4);
        auto* record = new (data + offset) FlareDrawRecord{};
        record->worldToView.SetIdentity();
        record->viewToWorld.SetIdentity();
        record->brightness = 0.5f + float(i % 5) * 0.1f;
        record->tint = Color(1.0f, 0.8f, 0.6f, 1.0f);
        record->sheetLayout = i % 3;
        record->fogDensity = 0.01f;
        record->fogAttenuates = uint8_t(i & 1);
        // Spreads the flares over a 40-wide grid in front of the viewer: i = 85 gives (-15, -10,
        // -31).
        record->location = Vector3(float(i % 40) - 20.0f, float(i / 40) - 12.0f, -30.0f - float(i % 7));
        record->halfTexel = Vector2(1.0f / 512.0f, 1.0f / 512.0f);
        record->elementCount = kElements;
        FlareElement* elements = record->Elements();
        for (int32_t e = 0; e < kElements; ++e)
        {
            FlareElement element;
            element.imageNumber = uint32_t(e);
            element.linePosition = float(e) * 0.25f;
            element.squareSize = 1.0f + float(e);
            element.tint = Color(0.9f, 0.7f, 0.5f, 1.0f);
            // The three low bits of e drive the three switches, so the 8 elements cover all 8
            // combinations; e = 5 sets the first and the third.
            element.useSourceColor = (e & 1) != 0;
            element.alignToLine = (e & 2) != 0;
            element.scaleWithBrightness = (e & 4) != 0;
            elements[e] = element;
        }
        requests[size_t(i)] = {out.data() + size_t(i) * kElements * kFlareVerticesPerElement, nullptr,
                               kElements * kFlareVerticesPerElement, 0, 24};
    }
    FlareJobData job{{requests.data(), 0}, data, kFlares};
    for (auto _ : state)
    {
        for (int32_t i = 0; i < kFlares; ++i)
            FlareVertexJob(&job, uint32_t(i));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFlares * kElements * kFlareVerticesPerElement);
}
BENCHMARK(BM_FlareVertexJob);

} // namespace
