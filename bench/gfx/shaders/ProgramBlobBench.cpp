#include "gfx/shaders/ProgramBlob.h"
#include "gfx/shaders/ShaderTagRegistry.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

// Reading 2,000 program blob entries into variants, beside the floor of the
// same work: copying each entry's bytes into a vector of its own.

namespace
{

void PutWord(std::vector<uint8_t>& out, uint32_t value)
{
    const size_t at = out.size();
    out.resize(at + 4);
    std::memcpy(out.data() + at, &value, 4);
}

void PutText(std::vector<uint8_t>& out, const std::string& text)
{
    PutWord(out, uint32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    out.resize((out.size() + 3) & ~size_t(3));
}

// A typical entry: two keywords, 1 KiB of code, three bindings, a block of
// six values and a buffer of four, three textures and a buffer binding.
std::vector<uint8_t> MakeEntry(int seed)
{
    std::vector<uint8_t> out;
    for (uint32_t value : {kProgramBlobMagic, 2u, 0u, 0u, 0u, 0u, 2u})
        PutWord(out, value);
    PutText(out, "BENCH_KEY_" + std::to_string(seed % 16));
    PutText(out, "FOG_ON");
    PutText(out, std::string(1024, char('a' + seed % 26)));
    for (uint32_t value : {0u, 3u, 0u, 0u, 3u, 14u, 4u, 15u, 2u})
        PutWord(out, value);
    for (int block = 0; block < 2; ++block)
    {
        PutText(out, block ? "PerDraw" : "$Globals");
        PutWord(out, 256);
        PutWord(out, block ? 4 : 6);
        for (int i = 0; i < (block ? 4 : 6); ++i)
        {
            PutText(out, "_Param" + std::to_string(i));
            for (uint32_t value : {0u, 4u, 4u, uint32_t(i == 0), 0u, uint32_t(i * 16)})
                PutWord(out, value);
        }
    }
    PutWord(out, 4);
    for (int i = 0; i < 4; ++i)
    {
        PutText(out, "_Texture" + std::to_string(i));
        PutWord(out, i == 3 ? 1 : 0);
        PutWord(out, uint32_t(i));
        PutWord(out, 0x00000002u | (uint32_t(i) << 8));
    }
    return out;
}

struct Entries
{
    std::vector<std::vector<uint8_t>> entries;
    Entries()
    {
        for (int i = 0; i < 2000; ++i)
            entries.push_back(MakeEntry(i));
    }
};

const Entries& GetEntries()
{
    static const Entries entries;
    return entries;
}

void BM_ReadProgramBlobVariant_Ours(benchmark::State& state)
{
    InitShaderModule();
    const Entries& entries = GetEntries();
    for (auto _ : state)
    {
        for (const std::vector<uint8_t>& entry : entries.entries)
        {
            // A const pointer takes the input-only form of DoNotOptimize: the
            // read-write form may hand back another value than it was given.
            StoredProgramVariant* const variant = ReadProgramBlobVariant(entry.data(), entry.data() + entry.size());
            benchmark::DoNotOptimize(variant);
            DestroyStoredProgramVariant(variant);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(entries.entries.size()));
    ShutdownShaderModule();
}
BENCHMARK(BM_ReadProgramBlobVariant_Ours);

void BM_ReadProgramBlobVariant_PeerCopyBytes(benchmark::State& state)
{
    const Entries& entries = GetEntries();
    for (auto _ : state)
    {
        for (const std::vector<uint8_t>& entry : entries.entries)
        {
            std::vector<uint8_t> copy(entry.begin(), entry.end());
            benchmark::DoNotOptimize(copy.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(entries.entries.size()));
}
BENCHMARK(BM_ReadProgramBlobVariant_PeerCopyBytes);

} // namespace
