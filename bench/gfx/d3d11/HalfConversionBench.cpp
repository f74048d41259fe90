/*
 * Times four loops over a million generated values: widening and narrowing by the project's
 * functions, then the same by F16C intrinsics. Each F16C benchmark first tests for processor
 * support, then checks its results against the project's functions outside the timed loop, and
 * reports an error instead of a time if either step fails. Inputs are computed from the index
 * alone, so paired benchmarks see identical data.
 */
#include "images/HalfConversion.h"
#include "math/HalfFloat.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <immintrin.h>
#include <vector>

// The read-backs' half widening (exact) and narrowing (mantissa truncated)
// of a million values, beside the processor's F16C conversions. F16C rounds
// to nearest where the tables truncate, so results are compared only where
// both rules agree: every widening, and narrowings of values a half holds.

namespace
{

constexpr size_t kCount = 1000000;

// The multiplier is odd, so any 65,536 consecutive indices give every 16-bit pattern once,
// subnormals, infinities and NaNs included. Index 2 gives 81006 - 65536 = 15470.
std::vector<uint16_t> Halves()
{
    std::vector<uint16_t> halves(kCount);
    for (size_t i = 0; i < kCount; ++i)
        halves[i] = uint16_t(i * 40503u);
    return halves;
}

// Values run from about -3701.85 to 3701.85 in steps of 0.37, inside a half's finite range, so no
// narrowing overflows.
std::vector<float> Floats()
{
    std::vector<float> floats(kCount);
    for (size_t i = 0; i < kCount; ++i)
        floats[i] = (float(i % 20011) - 10005.0f) * 0.37f;
    return floats;
}

bool HasF16c()
{
    return __builtin_cpu_supports("f16c");
}

// The attribute allows F16C in this one function even if the file is built without it, so callers
// must test HasF16c() first.
__attribute__((target("f16c"))) float WidenF16c(uint16_t half)
{
    return _cvtsh_ss(half);
}

__attribute__((target("f16c"))) uint16_t NarrowF16c(float value)
{
    return uint16_t(_cvtss_sh(value, _MM_FROUND_TO_NEAREST_INT));
}

void BM_HalfWidenTables(benchmark::State& state)
{
    const std::vector<uint16_t> halves = Halves();
    std::vector<uint32_t> out(kCount);
    for (auto _ : state)
    {
        for (size_t i = 0; i < kCount; ++i)
            out[i] = HalfToFloatBits(halves[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kCount));
}
BENCHMARK(BM_HalfWidenTables)->Unit(benchmark::kMicrosecond);

void BM_HalfWidenF16c(benchmark::State& state)
{
    if (!HasF16c())
    {
        state.SkipWithError("no F16C on this processor");
        // Leave before the check below, which already executes F16C instructions.
        return;
    }
    const std::vector<uint16_t> halves = Halves();
    std::vector<float> out(kCount);
    // Widening is exact both ways, NaN payloads aside.
    for (size_t i = 0; i < kCount; ++i)
    {
        const uint32_t ours = HalfToFloatBits(halves[i]);
        const float theirs = WidenF16c(halves[i]);
        uint32_t bits;
        std::memcpy(&bits, &theirs, 4);
        // Bits are compared because float equality would take 0.0 and -0.0 as the same. An
        // exponent of all ones (infinity or NaN) is exempt.
        if (bits != ours && (halves[i] & 0x7C00) != 0x7C00)
        {
            state.SkipWithError("the widenings differ");
            return;
        }
    }
    for (auto _ : state)
    {
        for (size_t i = 0; i < kCount; ++i)
            out[i] = WidenF16c(halves[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kCount));
}
BENCHMARK(BM_HalfWidenF16c)->Unit(benchmark::kMicrosecond);

void BM_HalfNarrowTables(benchmark::State& state)
{
    const std::vector<float> floats = Floats();
    std::vector<uint16_t> out(kCount);
    for (auto _ : state)
    {
        for (size_t i = 0; i < kCount; ++i)
            out[i] = FloatToHalfTruncating(floats[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kCount));
}
BENCHMARK(BM_HalfNarrowTables)->Unit(benchmark::kMicrosecond);

void BM_HalfNarrowF16c(benchmark::State& state)
{
    if (!HasF16c())
    {
        state.SkipWithError("no F16C on this processor");
        return;
    }
    const std::vector<float> floats = Floats();
    std::vector<uint16_t> out(kCount);
    // Values a half holds exactly narrow alike under both rules.
    for (size_t i = 0; i < kCount; ++i)
    {
        // Rounding to a half and widening again yields a value a half holds. For example 0.37 lies
        // between 1515/4096 and 1516/4096: rounding picks 1516 and truncation 1515, but 1516/4096
        // itself narrows to 0x35EC either way.
        const float exact = WidenF16c(NarrowF16c(floats[i]));
        if (FloatToHalfTruncating(exact) != NarrowF16c(exact))
        {
            state.SkipWithError("the narrowings of exact values differ");
            return;
        }
    }
    for (auto _ : state)
    {
        for (size_t i = 0; i < kCount; ++i)
            out[i] = NarrowF16c(floats[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kCount));
}
BENCHMARK(BM_HalfNarrowF16c)->Unit(benchmark::kMicrosecond);

} // namespace
