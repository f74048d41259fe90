/*
 * Builds one large settings object, serializes it in native and in mirrored byte order, and times
 * reading each form back, with a plain copy of the native bytes as the lower bound. The three
 * benchmarks share a fixture that is made on first use and kept until the process ends. Each read
 * starts with a new source and reader at offset 0 but goes into the same settings object, so later
 * iterations read over the contents left by earlier ones.
 */
#include "../../../tests/object/serialize/BinaryTestSupport.h"

#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "object/serialize/BinaryReader.h"
#include "object/serialize/BinaryWriter.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/BenchScale.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

// The binary read of baked lighting settings whose map holds 100 000 renderer
// and 10 000 system records (native and byte-swapped) beside a memcpy of the
// same bytes.

namespace
{

struct SettingsFixture
{
    BakedLightingSettings* settings = nullptr;
    DynamicArray<uint8_t> stored{MemoryCategory::Default};
    DynamicArray<uint8_t> mirrored{MemoryCategory::Default};
};

SettingsFixture& GetSettingsFixture()
{
    static SettingsFixture& made = *[]
    {
        SetMainThreadId(CurrentThreadId());
        // Thread identity and memory manager are set up before the fixture's arrays and settings
        // are made, since those take a memory category.
        InitMemoryManager();
        auto* out = new SettingsFixture;
        out->settings = new BakedLightingSettings(MemoryCategory::Default, 0);
        PrecomputedLightingMap& map = out->settings->GetPrecomputedLightingMap();
        const uint32_t renderers = BenchSize(100000u, 1000u);
        const uint32_t systems = renderers / 10;
        // The fixed seed gives the same renderer ids, and so the same input, on every run.
        std::mt19937 random(11);
        for (uint32_t s = 0; s < systems; ++s)
        {
            PrecomputedLightingSystemRecord system{};
            // Systems own consecutive runs of 10 renderers, and four systems share an atlas:
            // system 7 starts at renderer 70 and uses atlas 1. The renderer loop below mirrors
            // this with i / 10.
            system.firstRenderer = int32_t(s * 10);
            system.rendererCount = 10;
            system.atlasIndex = s / 4;
            system.firstHash.m_Bytes[0] = uint8_t(s);
            map.systems.PushBack(system);
        }
        // Rounds up so that a last group of fewer than four systems still has its atlas; 10000
        // systems give 2500.
        for (uint32_t a = 0; a < (systems + 3) / 4; ++a)
            map.atlases.PushBack(PrecomputedLightingAtlasRecord{a, {}, a * 4});
        for (uint32_t i = 0; i < renderers; ++i)
        {
            PrecomputedLightingRendererRecord record{};
            // Ids are even and at least 2, up to 400000 for 100000 renderers. They come in random
            // order and may repeat.
            record.renderer = InstanceId(random() % (renderers * 2)) * 2 + 2;
            record.scaleOffset = Vector4{1.0f, 1.0f, float(i), 0.0f};
            record.systemIndex = int32_t(i / 10);
            record.instanceHash.m_Bytes[5] = uint8_t(i);
            map.renderers.PushBack(record);
        }
        // The index is built from the renderer records, so this follows the last PushBack.
        map.RebuildRendererIndex();
        ByteArrayBlockCache cache(out->stored);
        BinaryWriter writer(0);
        writer.Init(&cache);
        out->settings->Transfer(writer);
        writer.Finish();
        out->mirrored = ToArray(WriteWith<MirroredWriter>([&](auto& w) { out->settings->Transfer(w); }));
        return out;
    }();
    return made;
}

void BM_BinaryReadSettings(benchmark::State& state)
{
    // Has to come before the settings object below, because the first call also initializes the
    // memory manager.
    SettingsFixture& f = GetSettingsFixture();
    BakedLightingSettings read(MemoryCategory::Default, 0);
    for (auto _ : state)
    {
        ByteArrayBlockSource source(f.stored);
        BinaryReader reader(0);
        reader.Init(&source, 0, f.stored.size());
        read.Transfer(reader);
        benchmark::DoNotOptimize(read.GetPrecomputedLightingMap().renderers.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.stored.size());
}
BENCHMARK(BM_BinaryReadSettings);

// The settings written in the other byte order, read back.
void BM_SwappedBinaryReadSettings(benchmark::State& state)
{
    SettingsFixture& f = GetSettingsFixture();
    BakedLightingSettings read(MemoryCategory::Default, 0);
    for (auto _ : state)
    {
        ByteArrayBlockSource source(f.mirrored);
        SwappedBinaryReader reader(kTransferSwapBytes);
        reader.Init(&source, 0, f.mirrored.size());
        read.Transfer(reader);
        benchmark::DoNotOptimize(read.GetPrecomputedLightingMap().renderers.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.mirrored.size());
}
BENCHMARK(BM_SwappedBinaryReadSettings);

void BM_SettingsMemcpyPeer(benchmark::State& state)
{
    SettingsFixture& f = GetSettingsFixture();
    // Sized once before the loop, so the peer's time holds the copy and no allocation.
    std::vector<uint8_t> out(f.stored.size());
    for (auto _ : state)
    {
        std::memcpy(out.data(), f.stored.data(), f.stored.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.stored.size());
}
BENCHMARK(BM_SettingsMemcpyPeer);

} // namespace
