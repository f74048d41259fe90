/*
 * Measures three steps of preparing a draw, each paired with a plain equivalent on the same data
 * or the same kind of key. Material builds a device, a program, a parameter list and a matching
 * value stream, and applies the stream once, so the timed calls repeat values already applied. The
 * layout and signature benchmarks likewise fill their caches before the loop and time repeated
 * requests only.
 */
#include "core/memory/NewTagged.h"
#include "gfx/d3d/DxbcContainer.h"
#include "gfx/d3d11/D3D11GraphicsDevice.h"
#include "gfx/d3d11/D3D11InputLayouts.h"
#include "gfx/d3d11/D3D11Programs.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ShaderPropertyName.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

// Before every draw a program's values go into its constant buffers: a
// typical material (one 256-byte buffer, twelve parameters, nothing changed)
// against memcmp and memcpy of the same ranges. The draw's input layout
// look-up against std::map::find of the same key, and registering a known
// input signature against std::set<std::string>::find of the same bytes.

namespace
{

struct Range
{
    int32_t offset;
    int32_t bytes;
};

// Holds one set of values in two forms: the encoded stream that ApplyParameters reads, and
// separate ranges and values for the plain copy. Both are filled in the same loop, so entry i of
// ranges belongs to entry i of values.
struct Material
{
    D3D11GraphicsDevice* device;
    D3D11GpuProgram* program;
    DeviceProgramParameters parameters;
    std::vector<uint8_t> stream;
    std::vector<Range> ranges;
    std::vector<std::vector<uint8_t>> values;

    Material()
    {
        // A Material is built on each run of two benchmarks, so the names may already exist from
        // an earlier one.
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        device = NewTagged<D3D11GraphicsDevice>(kGraphicsDeviceCategory);
        SetMainGraphicsDevice(device);
        program = NewTagged<D3D11GpuProgram>(kGraphicsDeviceCategory, kProgramStageFragment, 18, nullptr, size_t(0));
        parameters.AddConstantBuffer("BenchMaterial", 256, 0, kConstantBufferOrdinary);
        static const char* const vectors[8] = {"BenchA", "BenchB", "BenchC", "BenchD",
                                               "BenchE", "BenchF", "BenchG", "BenchH"};
        static const char* const floats[3] = {"BenchX", "BenchY", "BenchZ"};
        // The layout fills the 256-byte buffer without overlap: vectors at 0 to 127, single floats
        // at 128, 144 and 160, and the 64-byte matrix at 176 to 239.
        for (int i = 0; i < 8; ++i)
            parameters.AddVectorParam(vectors[i], 16 * i, 0, kValueTypeFloat, 4, 0, nullptr);
        for (int i = 0; i < 3; ++i)
            parameters.AddVectorParam(floats[i], 128 + 16 * i, 0, kValueTypeFloat, 1, 0, nullptr);
        parameters.AddMatrixParam("BenchMatrix", 176, 0, kValueTypeFloat, 4, 4, 0, kValueParameterMatrix, nullptr);
        parameters.Finalize();
        // The stream is an end marker, then a header word and raw bytes for each parameter, then
        // an end marker, a zero and the buffer end marker. With twelve parameters that is 4 + 48 +
        // 204 + 12 = 268 bytes.
        Word(kValueBlockEnd);
        // Read after Finalize, so the positions written into the headers are those of the finished
        // list.
        const ValueParameterArray& list = parameters.GetConstantBuffers()[0].values;
        for (uint32_t p = 0; p < list.size(); ++p)
        {
            const uint32_t bytes = list[p].IsMatrix() ? 64 : list[p].columnCount == 1 ? 4 : 16;
            // The upper half of the header is 1 and the lower half is the parameter's position:
            // parameter 3 gives 0x00010003.
            Word(1u << 16 | p);
            std::vector<uint8_t> value(bytes);
            for (uint32_t b = 0; b < bytes; ++b)
                value[b] = uint8_t(p + b);
            stream.insert(stream.end(), value.begin(), value.end());
            ranges.push_back({list[p].index, int32_t(bytes)});
            values.push_back(value);
        }
        Word(kValueBlockEnd);
        Word(0);
        Word(kBufferBlockEnd);
        // This first application is left out of the timing; it puts the values in place so that
        // later calls find nothing changed.
        program->ApplyParameters(parameters, stream.data(), nullptr);
    }
    ~Material()
    {
        // The program goes while its device is still current, and the device is deleted only once
        // it is no longer the main one.
        DeleteTagged(program, kGraphicsDeviceCategory);
        SetMainGraphicsDevice(nullptr);
        DeleteTagged(device, kGraphicsDeviceCategory);
    }
    void Word(uint32_t word)
    {
        const size_t at = stream.size();
        // The write address is taken after the resize, which may move the storage.
        stream.resize(at + 4);
        std::memcpy(stream.data() + at, &word, 4);
    }
};

void BM_D3D11ApplyParametersUnchanged(benchmark::State& state)
{
    Material material;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(material.program->ApplyParameters(material.parameters, material.stream.data(), nullptr));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_D3D11ApplyParametersUnchanged);

void BM_MemcmpMemcpyOfTheSameRanges(benchmark::State& state)
{
    Material material;
    // Preloaded with the same values, so every memcmp below finds equality and reads its whole
    // range, and the memcpy is not reached.
    alignas(16) static uint8_t image[256];
    for (size_t i = 0; i < material.ranges.size(); ++i)
        std::memcpy(image + material.ranges[i].offset, material.values[i].data(), size_t(material.ranges[i].bytes));
    for (auto _ : state)
    {
        for (size_t i = 0; i < material.ranges.size(); ++i)
        {
            const Range& range = material.ranges[i];
            const uint8_t* source = material.values[i].data();
            // Hides the pointer from the optimizer, which could otherwise reuse an earlier
            // comparison.
            benchmark::DoNotOptimize(source);
            if (std::memcmp(image + range.offset, source, size_t(range.bytes)) != 0)
                std::memcpy(image + range.offset, source, size_t(range.bytes));
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcmpMemcpyOfTheSameRanges);

// A signature container of eight inputs (as a skinned mesh's program has).
std::vector<uint8_t> SignatureContainer()
{
    // An 8-byte header (tag and size) and 296 bytes of filler; the size field counts only what
    // follows the header.
    std::vector<uint8_t> chunk(8 + 8 + 8 * 24 + 8 * 12, 0x11);
    const uint32_t tag = MakeDxbcTag('I', 'S', 'G', 'N');
    const uint32_t size = uint32_t(chunk.size() - 8);
    std::memcpy(chunk.data(), &tag, 4);
    std::memcpy(chunk.data() + 4, &size, 4);
    std::vector<uint8_t> code(8 + 64, 0x22);
    const uint32_t codeTag = MakeDxbcTag('S', 'H', 'D', 'R');
    const uint32_t codeSize = 64;
    std::memcpy(code.data(), &codeTag, 4);
    std::memcpy(code.data() + 4, &codeSize, 4);
    const uint8_t* chunks[2] = {chunk.data(), code.data()};
    DynamicArray<uint8_t> out(MemoryCategory::Temporary);
    BuildDxbcContainer(chunks, 2, out);
    return std::vector<uint8_t>(out.begin(), out.end());
}

void BM_D3D11GetInputLayoutHit(benchmark::State& state)
{
    D3D11InputLayoutCache cache;
    VertexChannelLayout channels = {};
    channels.channels[0] = {0, 0, 0, 3};
    D3D11VertexDeclaration* declaration = cache.GetDeclaration(channels);
    const std::vector<uint8_t> container = SignatureContainer();
    const D3D11InputSignature* signature = cache.RegisterSignature(container.data(), container.size());
    // Creates the entries for 0, 2 and 4 bones up front, so the timed request for 2 bones repeats
    // a known key among three.
    for (uint32_t bones : {0u, 2u, 4u})
        declaration->GetInputLayout(signature, bones != 0, bones);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(signature);
        benchmark::DoNotOptimize(declaration->GetInputLayout(signature, true, 2));
    }
}
BENCHMARK(BM_D3D11GetInputLayoutHit);

void BM_StdMapFindOfTheSameKey(benchmark::State& state)
{
    // The mapped values stay null because only the search is timed.
    std::map<std::pair<const void*, uint32_t>, void*> layouts;
    int anchor = 0;
    for (uint32_t bones : {0u, 2u, 4u})
        layouts[{&anchor, bones}] = nullptr;
    const void* key = &anchor;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(key);
        benchmark::DoNotOptimize(layouts.find({key, 2u}));
    }
}
BENCHMARK(BM_StdMapFindOfTheSameKey);

void BM_D3D11RegisterKnownSignature(benchmark::State& state)
{
    D3D11InputLayoutCache cache;
    const std::vector<uint8_t> container = SignatureContainer();
    cache.RegisterSignature(container.data(), container.size());
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(container.data());
        benchmark::DoNotOptimize(cache.RegisterSignature(container.data(), container.size()));
    }
}
BENCHMARK(BM_D3D11RegisterKnownSignature);

void BM_StdSetFindOfTheSameBytes(benchmark::State& state)
{
    const std::vector<uint8_t> container = SignatureContainer();
    std::set<std::string> known;
    known.emplace(reinterpret_cast<const char*>(container.data()), container.size());
    // Built outside the loop, so the timing covers the comparison of the bytes but no string
    // construction.
    const std::string bytes(reinterpret_cast<const char*>(container.data()), container.size());
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(bytes.data());
        benchmark::DoNotOptimize(known.find(bytes));
    }
}
BENCHMARK(BM_StdSetFindOfTheSameBytes);

} // namespace
