/*
 * Times writing material constants and streaming vertex chunks, with plain memory copies as the
 * yardstick. The first pair shares one static Material: its constructor declares the parameters,
 * encodes a value stream for ApplyParameters and notes where each value sits, so the peer can copy
 * the same data into the same block. The second pair writes chunks into the device's dynamic
 * vertex buffer or a large arena. The device version presents a frame after every 100,000 chunks,
 * off the clock.
 */
#include "D3D12BenchDevice.h"

#include "gfx/d3d12/D3D12ConstantBuffers.h"
#include "gfx/d3d12/D3D12DynamicGeometry.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d12/D3D12Programs.h"

#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ShaderPropertyName.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// Two hot paths of the programs and geometry, each beside its peer: applying
// a typical material's values (one 256-byte buffer, 12 parameters) against
// memcpy of the same ranges, and writing 4 KiB dynamic-geometry chunks
// (10^5 a frame) against a bump allocator with memcpy. The second runs on
// vkd3d over lavapipe and is skipped where either is missing.

namespace
{

// The last matrix starts at 176 and ends at 240, so every value fits.
constexpr int32_t kMaterialSize = 256;

// Four scalars, six vectors of 2 to 4 columns and two matrices, at offsets
// inside the buffer, as a material's compiled buffer lays them out.
struct Material
{
    DeviceProgramParameters parameters;
    D3D12ConstantBufferSet set;
    std::unique_ptr<D3D12GpuProgram> program;
    std::vector<uint8_t> stream;
    // Offset and length of each value, for the peer.
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    // Byte offset of each value's data in `stream`. Entry i belongs with entry i of `ranges`.
    std::vector<uint32_t> sources;
    // Comes from `set`, and is the destination the peer copies into.
    uint8_t* block = nullptr;

    // Order matters: the name table must exist before parameters are added by name, and Finalize
    // comes before the value array is read back to build the stream.
    Material()
    {
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        program = std::make_unique<D3D12GpuProgram>(kProgramStageFragment, kD3D12ProgramLevel5);
        parameters.AddConstantBuffer("BenchMaterial", kMaterialSize, 0, kConstantBufferOrdinary);
        const char* scalars[4] = {"BenchA", "BenchB", "BenchC", "BenchD"};
        for (int i = 0; i < 4; ++i)
            parameters.AddVectorParam(scalars[i], 4 * i, 0, kValueTypeFloat, 1, 0, nullptr);
        const char* vectors[6] = {"BenchE", "BenchF", "BenchG", "BenchH", "BenchI", "BenchJ"};
        // Each vector gets a 16-byte slot from 16 to 96, with 2, 3, 4, 2, 3 and 4 columns. The
        // last slot ends at 112, where the first matrix begins; that one ends at 176, where the
        // second begins.
        for (int i = 0; i < 6; ++i)
            parameters.AddVectorParam(vectors[i], 16 + 16 * i, 0, kValueTypeFloat, 2 + i % 3, 0, nullptr);
        parameters.AddMatrixParam("BenchK", 112, 0, kValueTypeFloat, 4, 4, 0, kValueParameterMatrix, nullptr);
        parameters.AddMatrixParam("BenchL", 176, 0, kValueTypeFloat, 4, 4, 0, kValueParameterMatrix, nullptr);
        parameters.Finalize();
        block = set.GetOrCreate(D3D12ConstantBufferSet::MakeKey(GetShaderPropertyId("BenchMaterial"), kMaterialSize),
                                kMaterialSize, nullptr);

        // Appends one 32-bit word. The address is taken after the resize, which may move the
        // buffer, and memcpy avoids storing a uint32_t through a byte pointer.
        auto word = [this](uint32_t value) {
            const size_t at = stream.size();
            stream.resize(at + 4);
            std::memcpy(stream.data() + at, &value, 4);
        };
        word(kValueBlockEnd);
        // Stream entries refer to values by their position in this array, so it is read back from
        // the finished parameters rather than assumed to follow the order of the calls above.
        const ValueParameterArray& values = parameters.GetConstantBuffers()[0].values;
        for (uint32_t i = 0; i < values.size(); ++i)
        {
            const ValueParameter& value = values[i];
            const bool scalar = value.columnCount == 1;
            // A vector takes four words in the stream whatever its width. With 3 columns, 16 bytes
            // are stored but the peer's range covers only the 12 that count.
            const uint32_t words = scalar ? 1 : value.IsMatrix() ? 16 : 4;
            // The shift binds tighter than the OR, so value 3 is written as 0x10003, with the
            // index in the low half.
            word(1u << 16 | i);
            // Recorded after the header word, so it points at the data itself: 8 for the first
            // value, past the opening mark and its header.
            sources.push_back(uint32_t(stream.size()));
            // 0x3F800000 is the bit pattern of 1.0f, and adding w gives slightly larger floats, so
            // every word is an ordinary finite number.
            for (uint32_t w = 0; w < words; ++w)
                word(0x3F800000u + w);
            ranges.push_back({uint32_t(value.index), scalar ? 4u : value.IsMatrix() ? 64u : value.columnCount * 4u});
        }
        word(kValueBlockEnd);
        word(0);
        word(kBufferBlockEnd);
    }
};

// Built on first use by whichever benchmark runs first, then shared by both.
Material& BenchMaterial()
{
    static Material material;
    return material;
}

void BM_D3D12_ApplyParameters(benchmark::State& state)
{
    Material& material = BenchMaterial();
    for (auto _ : state)
    {
        material.program->ApplyParameters(material.parameters, material.stream.data(), material.set, nullptr);
        benchmark::DoNotOptimize(material.block);
        // Makes the compiler assume that memory is read here, so the writes of one pass cannot be
        // dropped because the next repeats them.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_D3D12_ApplyParameters);

void BM_Peer_MemcpyParameterRanges(benchmark::State& state)
{
    Material& material = BenchMaterial();
    for (auto _ : state)
    {
        for (size_t i = 0; i < material.ranges.size(); ++i)
            std::memcpy(material.block + material.ranges[i].first, material.stream.data() + material.sources[i],
                        material.ranges[i].second);
        benchmark::DoNotOptimize(material.block);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Peer_MemcpyParameterRanges);

constexpr uint32_t kChunkBytes = 4096;
// At 4096 bytes each, a frame comes to 409,600,000 bytes.
constexpr uint32_t kChunksPerFrame = 100000;

void BM_D3D12_WriteVertices4K(benchmark::State& state)
{
    D3D12GraphicsDevice* device = BenchGraphicsDevice();
    if (!device)
    {
        state.SkipWithError("vkd3d over lavapipe is not available");
        return;
    }
    auto* geometry = static_cast<D3D12DynamicGeometry*>(device->GetDynamicVertexBuffer());
    static uint8_t source[kChunkBytes] = {1, 2, 3};
    DynamicVertexChunk chunk;
    chunk.frameStamp = DynamicVertexBuffer::GetMainFrame();
    uint32_t written = 0;
    for (auto _ : state)
    {
        // Gives every chunk of a frame its own number, starting again from 0 after a present.
        chunk.chunkId = int32_t(written);
        uint8_t* target = geometry->WriteVertices(chunk, kChunkBytes);
        std::memcpy(target, source, kChunkBytes);
        benchmark::DoNotOptimize(target);
        if (++written == kChunksPerFrame)
        {
            // Presenting is frame work that the peer does not have, so the clock stops for it.
            state.PauseTiming();
            device->PresentFrame();
            written = 0;
            state.ResumeTiming();
        }
    }
    // Closes the last, usually partial, frame, so its chunks do not carry over into the next run.
    device->PresentFrame();
    state.SetBytesProcessed(int64_t(state.iterations()) * kChunkBytes);
}
BENCHMARK(BM_D3D12_WriteVertices4K);

void BM_Peer_BumpAllocatorMemcpy4K(benchmark::State& state)
{
    // Holds exactly one frame of chunks. The vector zeroes its memory when built, before the loop,
    // so first-touch page faults stay out of the timing.
    static std::vector<uint8_t> arena(size_t(kChunksPerFrame) * kChunkBytes);
    static uint8_t source[kChunkBytes] = {1, 2, 3};
    size_t used = 0;
    for (auto _ : state)
    {
        // Rounds up to 1024, so 1500 would become 2048. Chunks of 4096 bytes are already aligned,
        // and the offset equals `used`.
        const size_t offset = (used + 1023) & ~size_t(1023);
        uint8_t* target = arena.data() + offset;
        std::memcpy(target, source, kChunkBytes);
        benchmark::DoNotOptimize(target);
        used = offset + kChunkBytes;
        // Wraps as soon as another whole chunk would not fit, which happens after chunk 100,000,
        // so the write above needs no check of its own.
        if (used + kChunkBytes > arena.size())
            used = 0;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kChunkBytes);
}
BENCHMARK(BM_Peer_BumpAllocatorMemcpy4K);

} // namespace
