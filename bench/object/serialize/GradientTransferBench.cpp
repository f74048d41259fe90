/*
 * Measures how fast BinaryReader restores gradients and curve keys, with a memcpy of the same byte
 * count as the yardstick. The first call of GetFixture writes the data once; both benchmarks then
 * use those bytes, and the reader puts the values back into the very objects they were written
 * from.
 */
#include "math/curves/KeyframeCurve.h"
#include "object/serialize/BinaryReader.h"
#include "object/serialize/BinaryWriter.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/GradientTransfer.h"
#include "object/serialize/KeyframeCurveTransfer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// Binary reads of 4096 gradients followed by a 4096-key curve key array,
// against memcpy of the same bytes.

namespace
{

constexpr int kGradients = 4096;
constexpr int kKeys = 4096;

struct Fixture
{
    std::vector<Gradient> gradients = std::vector<Gradient>(kGradients);
    DynamicArray<Keyframe> keys{MemoryCategory::Default};
    DynamicArray<uint8_t> bytes{MemoryCategory::Default};
    std::vector<uint8_t> copy;
};

// One template drives both writer and reader, so the order of fields cannot differ between them.
// The fixture is not const because a reading pass assigns to it.
template <class Pass> void TransferAll(Pass& pass, Fixture& f)
{
    for (Gradient& g : f.gradients)
        TransferGradient(pass, g, "m_Gradient");
    TransferKeyframeArray(pass, f.keys, "m_Keys");
}

Fixture& GetFixture()
{
    static Fixture f;
    static bool made = false;
    if (!made)
    {
        made = true;
        // Key 10, for example, is {10, 5, 1, -1}; the gradients keep their default values.
        for (int i = 0; i < kKeys; ++i)
            f.keys.PushBack(Keyframe{float(i), float(i) * 0.5f, 1.0f, -1.0f});
        ByteArrayBlockCache cache(f.bytes);
        BinaryWriter writer;
        writer.Init(&cache);
        TransferAll(writer, f);
        writer.Finish();
        // Sized after Finish has ended the write, so the peer's memcpy has room for the complete
        // stream.
        f.copy.resize(f.bytes.size());
    }
    return f;
}

void BM_ReadGradientsAndKeys(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        // Source and reader are made anew in each iteration, so every read starts at offset 0;
        // their setup is part of the measured time.
        ByteArrayBlockSource source(f.bytes);
        BinaryReader reader;
        reader.Init(&source, 0, f.bytes.size());
        TransferAll(reader, f);
        reader.End();
        benchmark::DoNotOptimize(f.gradients.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}
BENCHMARK(BM_ReadGradientsAndKeys);

void BM_ReadGradientsAndKeysPeer(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        std::memcpy(f.copy.data(), f.bytes.data(), f.bytes.size());
        benchmark::DoNotOptimize(f.copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}
BENCHMARK(BM_ReadGradientsAndKeysPeer);

} // namespace
