/*
 * Times raw draws and ranged integer draws from the engine's generator and from std::mt19937. Each
 * iteration sums 1024 draws and hands the sum to the benchmark library, which keeps the draws
 * alive and spreads the loop overhead thinly. The generators are seeded once before timing, so
 * their sequences carry on across iterations.
 */
#include "math/Random.h"

#include <benchmark/benchmark.h>

#include <random>

// The engine's xorshift generator against the standard library's Mersenne
// twister: one raw draw, and a draw in an integer range (the twister through
// the standard uniform distribution). ns per draw.

namespace {

constexpr int kDraws = 1024;

void BM_RandomStateNext(benchmark::State& state)
{
    RandomState random;
    random.Seed(17);
    for (auto _ : state)
    {
        // Unsigned, so the overflow of summing full 32-bit draws wraps harmlessly.
        uint32_t sum = 0;
        for (int i = 0; i < kDraws; ++i)
            sum += random.Next();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RandomStateNext);

void BM_PeerMersenneTwisterNext(benchmark::State& state)
{
    std::mt19937 random(17);
    for (auto _ : state)
    {
        uint32_t sum = 0;
        for (int i = 0; i < kDraws; ++i)
            sum += random();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_PeerMersenneTwisterNext);

void BM_RandomStateRangeInt(benchmark::State& state)
{
    RandomState random;
    random.Seed(17);
    for (auto _ : state)
    {
        // At most 1024 * 1000 = 1024000 in magnitude, so the signed sum cannot overflow.
        int32_t sum = 0;
        for (int i = 0; i < kDraws; ++i)
            sum += random.RangeInt(-1000, 1000);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RandomStateRangeInt);

void BM_PeerMersenneTwisterRangeInt(benchmark::State& state)
{
    std::mt19937 random(17);
    // The standard distribution includes both ends, so an upper bound of 999 gives 2000 possible
    // values.
    std::uniform_int_distribution<int32_t> range(-1000, 999);
    for (auto _ : state)
    {
        int32_t sum = 0;
        for (int i = 0; i < kDraws; ++i)
            sum += range(random);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_PeerMersenneTwisterRangeInt);

} // namespace
