/*
 * Measures how fast the settings go through the binary writer and reader. Fill gives the settings
 * known contents and WriteImage turns them into bytes; the read and memcpy benchmarks make that
 * image once before their loops, while the write benchmark makes it anew in each pass. All three
 * report bytes processed from the image size, so their rates compare directly.
 */
#include "app/settings/ApplicationSettings.h"
#include "object/serialize/ByteArrayBlockSource.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// The binary read and write passes of the application settings (95 fields,
// strings and lists) against a memcpy of the same image.

namespace
{

void StartObjects()
{
    ShutdownObjectSystem();
    InitObjectSystem();
}

// Reset comes first, as it would otherwise undo the values set here. The strings and the eight
// entries in each list give the passes variable-length data to handle.
void Fill(ApplicationSettings& s)
{
    s.Reset();
    s.publisherName = "A Publisher Name";
    s.titleName = "The Title Of The Application";
    s.serviceIdentifier = "service-identifier-0123456789";
    for (int i = 0; i < 8; ++i)
    {
        s.splash.imageSequence.PushBack({InstanceId(i), 2.0f});
        s.reservedObjectRefList.PushBack(InstanceId(i));
    }
}

// Starts with a new array on each call, so the write benchmark's time includes getting its
// storage. Finish has to run before the bytes are handed back.
DynamicArray<uint8_t> WriteImage(ApplicationSettings& s)
{
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ByteArrayBlockCache cache(bytes);
    BinaryWriter writer;
    writer.Init(&cache);
    s.TransferWrite(writer);
    writer.Finish();
    return bytes;
}

void ApplicationSettingsBinaryRead(benchmark::State& state)
{
    StartObjects();
    ApplicationSettings source;
    Fill(source);
    DynamicArray<uint8_t> image = WriteImage(source);
    // One target is read into again and again, so after the first pass its strings and lists
    // already hold the same contents.
    ApplicationSettings target;
    target.Reset();
    for (auto _ : state)
    {
        ByteArrayBlockSource blocks(image);
        BinaryReader reader;
        reader.Init(&blocks, 0, image.size());
        target.TransferRead(reader);
        reader.End();
        benchmark::DoNotOptimize(target.startWidth);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * image.size());
    // The settings are local objects, so they are unregistered before they go out of scope.
    UnregisterManager(&source);
    UnregisterManager(&target);
}
BENCHMARK(ApplicationSettingsBinaryRead);

void ApplicationSettingsBinaryWrite(benchmark::State& state)
{
    StartObjects();
    ApplicationSettings source;
    Fill(source);
    uint32_t size = 0;
    for (auto _ : state)
    {
        DynamicArray<uint8_t> image = WriteImage(source);
        size = image.size();
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    UnregisterManager(&source);
}
BENCHMARK(ApplicationSettingsBinaryWrite);

// The peer: copying the same image.
void ApplicationSettingsImageMemcpy(benchmark::State& state)
{
    StartObjects();
    ApplicationSettings source;
    Fill(source);
    DynamicArray<uint8_t> image = WriteImage(source);
    std::vector<uint8_t> copy(image.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), image.data(), image.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * image.size());
    UnregisterManager(&source);
}
BENCHMARK(ApplicationSettingsImageMemcpy);

} // namespace
