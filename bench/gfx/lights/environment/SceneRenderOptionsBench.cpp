/*
 * Times one filled options object going to bytes and back, and puts a plain copy of those bytes
 * beside it. Fill prepares the source and WriteImage turns it into a byte image; the read pass
 * consumes that image, the write pass rebuilds it on every iteration and the memcpy pass copies
 * it. Each benchmark restarts the process-wide object system through StartObjects before it
 * creates an options object.
 */
#include "gfx/lights/environment/SceneRenderOptions.h"
#include "object/serialize/BinaryReader.h"
#include "object/serialize/BinaryWriter.h"
#include "object/serialize/ByteArrayBlockSource.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// The binary read and write passes of the scene render options (26 fields,
// 316 bytes) against a memcpy of the same image.

namespace
{

void StartObjects()
{
    // The shutdown comes first because the benchmarks share one process and an earlier one may
    // have left its object system running.
    ShutdownObjectSystem();
    InitObjectSystem();
}

void Fill(SceneRenderOptions& o)
{
    o.Reset();
    o.SetFogEnabled(true);
    o.SetFogMode(kFogLinear);
    o.SetFogEnd(120.0f);
    SphericalHarmonics9 probe;
    // Gives the 27 coefficients distinct values, from 0 up to 0.26 at i = 26.
    for (int i = 0; i < 27; ++i)
        probe.m_Coefficients[i] = 0.01f * float(i);
    o.SetStoredAmbientProbe(probe);
}

void WriteImage(SceneRenderOptions& o, DynamicArray<uint8_t>& bytes)
{
    // Emptying the array keeps a repeated call from starting with the bytes of the pass before.
    bytes.ResizeUninitialized(0);
    ByteArrayBlockCache cache(bytes);
    BinaryWriter writer;
    writer.Init(&cache);
    o.TransferWrite(writer);
    // The writer finishes while the cache is still alive; callers read the array's size only after
    // both are gone.
    writer.Finish();
}

void SceneRenderOptionsBinaryRead(benchmark::State& state)
{
    StartObjects();
    SceneRenderOptions source(MemoryCategory::Default, 0);
    Fill(source);
    DynamicArray<uint8_t> image(MemoryCategory::Default);
    WriteImage(source, image);
    // One target takes every read, so its construction stays out of the timing.
    SceneRenderOptions target(MemoryCategory::Default, 0);
    for (auto _ : state)
    {
        ByteArrayBlockSource blocks(image);
        BinaryReader reader;
        reader.Init(&blocks, 0, image.size());
        target.TransferRead(reader);
        reader.End();
        benchmark::DoNotOptimize(target.GetFogEnd());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * image.size());
}
BENCHMARK(SceneRenderOptionsBinaryRead);

void SceneRenderOptionsBinaryWrite(benchmark::State& state)
{
    StartObjects();
    SceneRenderOptions source(MemoryCategory::Default, 0);
    Fill(source);
    DynamicArray<uint8_t> image(MemoryCategory::Default);
    image.Reserve(1024);
    for (auto _ : state)
    {
        WriteImage(source, image);
        benchmark::DoNotOptimize(image.data());
    }
    // The size is that of the last image written; the source does not change between iterations.
    state.SetBytesProcessed(int64_t(state.iterations()) * image.size());
}
BENCHMARK(SceneRenderOptionsBinaryWrite);

// The peer: copying the same image.
void SceneRenderOptionsImageMemcpy(benchmark::State& state)
{
    StartObjects();
    SceneRenderOptions source(MemoryCategory::Default, 0);
    Fill(source);
    DynamicArray<uint8_t> image(MemoryCategory::Default);
    WriteImage(source, image);
    std::vector<uint8_t> copy(image.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), image.data(), image.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the copied bytes count as observed, so the memcpy cannot be dropped as a dead
        // store.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * image.size());
}
BENCHMARK(SceneRenderOptionsImageMemcpy);

} // namespace
// Where the read's time goes: the reader and block source set up and ended
// around no fields at all.
namespace
{
void SceneRenderOptionsReaderSetupOnly(benchmark::State& state)
{
    StartObjects();
    SceneRenderOptions source(MemoryCategory::Default, 0);
    Fill(source);
    DynamicArray<uint8_t> image(MemoryCategory::Default);
    WriteImage(source, image);
    for (auto _ : state)
    {
        ByteArrayBlockSource blocks(image);
        BinaryReader reader;
        reader.Init(&blocks, 0, image.size());
        reader.End();
        benchmark::DoNotOptimize(reader);
    }
}
BENCHMARK(SceneRenderOptionsReaderSetupOnly);
}
