/*
 * Times conversion of a large array between 32-bit floats and 16-bit halves, in both directions
 * and by three methods. The inputs are built once, on first use, and shared: Floats makes the
 * random values and Halves converts them with FloatToHalf, so the two directions work on the same
 * numbers. Output vectors are allocated outside the timed loops. The image tables have to be set
 * up before the table conversions run, which the code does either in the benchmark itself or
 * through Halves.
 */
#include "images/HalfConversion.h"
#include "images/ImageTables.h"

#include "support/BenchScale.h"

#include <Imath/half.h>
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <random>
#include <vector>

// 16 M values each way: our table conversions against Imath's half, and the
// processor's F16C instructions for context.

namespace
{

size_t Count()
{
    return BenchSize<size_t>(16u << 20, 4096);
}

const std::vector<float>& Floats()
{
    static const std::vector<float> values = [] {
        // The fixed seed gives the same sequence on each run. The range stays far below 65504, the
        // largest finite half, so no input overflows to infinity.
        std::mt19937 random(16);
        std::uniform_real_distribution<float> range(-1000.0f, 1000.0f);
        std::vector<float> v(Count());
        for (float& f : v)
            f = range(random);
        return v;
    }();
    return values;
}

const std::vector<uint16_t>& Halves()
{
    static const std::vector<uint16_t> values = [] {
        InitImageTables();
        std::vector<uint16_t> v(Count());
        const std::vector<float>& floats = Floats();
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = FloatToHalf(floats[i]);
        return v;
    }();
    return values;
}

void OursFloatToHalf(benchmark::State& state)
{
    // Floats does not set up the tables, so this benchmark has to do it before its first
    // conversion.
    InitImageTables();
    const std::vector<float>& in = Floats();
    std::vector<uint16_t> out(in.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = FloatToHalf(in[i]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void ImathFloatToHalf(benchmark::State& state)
{
    const std::vector<float>& in = Floats();
    std::vector<uint16_t> out(in.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = Imath::half(in[i]).bits();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void OursHalfToFloat(benchmark::State& state)
{
    // The first call to Halves also runs InitImageTables, so the tables are ready before timing
    // starts.
    const std::vector<uint16_t>& in = Halves();
    std::vector<float> out(in.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = HalfToFloat(in[i]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void ImathHalfToFloat(benchmark::State& state)
{
    const std::vector<uint16_t>& in = Halves();
    std::vector<float> out(in.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < in.size(); ++i)
        {
            Imath::half h;
            // setBits takes the 16 bits as they are. Building the half from the integer would
            // convert its numeric value instead: 0x3C00 would become 15360 rather than 1.0.
            h.setBits(in[i]);
            out[i] = float(h);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// Converts in one direction per call, chosen by toHalf, eight values at a time. The target
// attribute lets this one function use the instructions without enabling them for the whole file,
// so the caller must check the processor first. A tail of fewer than eight values is left
// unconverted; both sizes given in Count are multiples of eight. The unaligned loads and stores
// are needed because a vector does not promise 32-byte alignment.
__attribute__((target("avx,f16c"))) void F16CRoundTrip(const float* in, uint16_t* halves, float* floats, size_t n,
                                                      bool toHalf)
{
    for (size_t i = 0; i + 8 <= n; i += 8)
    {
        if (toHalf)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(halves + i),
                             _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT));
        else
            _mm256_storeu_ps(floats + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(halves + i))));
    }
}

void F16C(benchmark::State& state, bool toHalf)
{
    if (!__builtin_cpu_supports("f16c"))
    {
        state.SkipWithError("no F16C on this processor");
        return;
    }
    const std::vector<float>& in = Floats();
    // A copy, because the toHalf direction writes into it and the shared input must stay
    // unchanged.
    std::vector<uint16_t> halves = Halves();
    std::vector<float> floats(in.size());
    for (auto _ : state)
    {
        F16CRoundTrip(in.data(), halves.data(), floats.data(), in.size(), toHalf);
        benchmark::DoNotOptimize(halves.data());
        benchmark::DoNotOptimize(floats.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

} // namespace

BENCHMARK(OursFloatToHalf)->Unit(benchmark::kMillisecond);
BENCHMARK(ImathFloatToHalf)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(F16C, FloatToHalf, true)->Unit(benchmark::kMillisecond);
BENCHMARK(OursHalfToFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(ImathHalfToFloat)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(F16C, HalfToFloat, false)->Unit(benchmark::kMillisecond);
