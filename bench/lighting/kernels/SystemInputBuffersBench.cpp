/*
 * Times ComputeAlbedoInput over a whole synthetic system, and UpdateAlbedoInputColours after a few
 * table entries change. AlbedoBenchSystem builds the sampling data, texture, colour table and
 * output buffer, and runs one full computation, so the update starts from a filled buffer. Both
 * benchmarks then work in place on that table and buffer.
 */
#include "../../../tests/lighting/LightingDataBuilder.h"

#include "lighting/kernels/SystemInputBuffers.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// The full albedo computation of 65,536 input texels of 4 groups of 4 samples
// (16 samples a texel) from a 1024 x 1024 texture, per sample; and the
// incremental update after 1 % of the 1,024 entries, all constant, changed
// colour, against that full computation.

namespace
{
using namespace lighting_data_builder;

constexpr uint32_t kInputTexels = 65536;
constexpr uint32_t kEntries = 1024;
constexpr int32_t kTextureSide = 1024;
constexpr int32_t kGroupsPerTexel = 4;
constexpr int32_t kSamplesPerGroup = 4;

struct AlbedoBenchSystem
{
    Block sampling;
    std::vector<uint8_t> texture;
    std::vector<Quad> table;
    std::vector<Quad> buffer;
    InputTextureView view{};

    explicit AlbedoBenchSystem(bool constantEntries)
    {
        std::vector<InputTexelPlan> texels(kInputTexels);
        uint32_t seed = 12345;
        // A linear congruential generator with a fixed seed, so each run samples the same places.
        // The shift drops the low eight bits, which repeat with short periods when the modulus is
        // a power of two.
        auto next = [&seed]()
        {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        for (InputTexelPlan& texel : texels)
            for (int32_t g = 0; g < kGroupsPerTexel; ++g)
            {
                // The group's weight, 4 * 16 = 64, equals the sum of its four sample weights.
                // Braced initialisers are evaluated left to right, which keeps the order of the
                // random draws fixed.
                InputGroupPlan group{uint16_t(kSamplesPerGroup * 16), uint16_t(next() % kEntries), {}};
                for (int32_t s = 0; s < kSamplesPerGroup; ++s)
                    group.samples.push_back(
                        {uint16_t(next() % kTextureSide), uint16_t(next() % kTextureSide), uint16_t(16)});
                texel.push_back(group);
            }
        sampling = BuildInputSamplingData(kEntries, texels);
        texture.resize(size_t(kTextureSide) * kTextureSide * 4);
        for (size_t i = 0; i < texture.size(); ++i)
            texture[i] = uint8_t(next());
        view = {texture.data(), kTextureSide, kTextureSide, kTextureSide * 4, 1, 1.0f};
        // The division by 16 rounds down, so the extra element covers a last partial 16 bytes.
        table.resize(InputColourTableBytes(kEntries) / 16 + 1);
        buffer.resize(AlbedoInputBufferBytes(kInputTexels) / 16 + 1);
        InitMaterialColours(sampling.data(), table.data());
        InitAlbedoInputBuffer(1, 2, kInputTexels, buffer.data());
        // The flags are set after InitMaterialColours has set up the table and before the full
        // computation, which therefore already sees constant entries.
        if (constantEntries)
            for (uint32_t i = 0; i < kEntries; ++i)
                Entry(i).constant = 1;
        ComputeAlbedoInput(table.data(), sampling.data(), view, 0, buffer.data());
    }
    InputColourEntry& Entry(uint32_t i)
    {
        // The entries begin 32 bytes into the table; the index then steps by whole entries.
        return reinterpret_cast<InputColourEntry*>(reinterpret_cast<uint8_t*>(table.data()) + 32)[i];
    }
};

void BM_ComputeAlbedoInput(benchmark::State& state)
{
    AlbedoBenchSystem system(false);
    for (auto _ : state)
    {
        ComputeAlbedoInput(system.table.data(), system.sampling.data(), system.view, 0, system.buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kInputTexels) * kGroupsPerTexel * kSamplesPerGroup);
}
BENCHMARK(BM_ComputeAlbedoInput)->Unit(benchmark::kMicrosecond);

void BM_UpdateAlbedoInputColours(benchmark::State& state)
{
    AlbedoBenchSystem system(true);
    auto* header = reinterpret_cast<InputColourTableHeader*>(system.table.data());
    float shade = 0.0f;
    for (auto _ : state)
    {
        // Shade climbs by 0.01 and falls back to 0 once past 0.9, so each pass writes a colour
        // that differs from the last one.
        shade = shade > 0.9f ? 0.0f : shade + 0.01f;
        // 1024 / 100 gives 10 entries, numbers 0, 100 and so on up to 900.
        for (uint32_t i = 0; i < kEntries / 100; ++i)
            system.Entry(i * 100).current[0] = shade;
        // Raised again on every pass, so no pass depends on what the previous update left in the
        // header.
        header->albedoFlags = kColourChangeConstant;
        UpdateAlbedoInputColours(system.table.data(), system.sampling.data(), system.buffer.data());
        benchmark::ClobberMemory();
    }
    // Counts all 1,048,576 samples although few entries changed, so that the rate compares
    // directly with the full computation.
    state.SetItemsProcessed(state.iterations() * int64_t(kInputTexels) * kGroupsPerTexel * kSamplesPerGroup);
}
BENCHMARK(BM_UpdateAlbedoInputColours)->Unit(benchmark::kMicrosecond);

} // namespace
