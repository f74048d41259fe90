/*
 * Compares the tracker's index query with std::ranges::copy_if over the same state bytes, once for
 * visibility alone and once for visibility within a band. The benchmarks share one Trackers
 * object, whose constructor sets the spheres and then writes random states straight into the
 * tracker. Each benchmark has its own result vector with room for every sphere, so no query can
 * run out of space.
 */
#include "gfx/camera/culling/SphereTrackers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <ranges>
#include <vector>

// A script's query of the visible spheres of a tracker over 10^5 spheres,
// beside std::copy_if of the same state bytes' indices into an index vector.
// Half the spheres are visible, in random order, in one of four bands.

namespace
{

uint32_t SphereCount()
{
    return std::getenv("GANNET_BENCH_SMOKE") ? 4096u : 100000u;
}

struct Trackers
{
    // SetSpheres is given a pointer into this vector. It is declared before the tracker and is
    // therefore destroyed after it.
    std::vector<Vector4> spheres;
    SphereVisibilityTracker tracker;

    Trackers()
    {
        const uint32_t n = SphereCount();
        spheres.assign(n, Vector4{0, 0, 0, 1});
        tracker.SetSpheres(SphereArrayRef{spheres.data(), n, -1});
        std::mt19937 random(7);
        // Fetched after SetSpheres, which tells the tracker the number of spheres; the loop below
        // then writes one byte for each.
        uint8_t* states = tracker.GetCurrentStates();
        for (uint32_t i = 0; i < n; ++i)
            states[i] = uint8_t((random() & 1 ? kSphereVisibleBit : 0) | (random() & 3));
    }
};

Trackers& Shared()
{
    static Trackers trackers;
    return trackers;
}

void BM_Gannet_SphereTrackerQueryVisible(benchmark::State& state)
{
    Trackers& trackers = Shared();
    std::vector<int32_t> results(SphereCount());
    for (auto _ : state)
    {
        const int32_t count = trackers.tracker.FindIndices(true, 0, kFindIgnoreBand, results.data(),
                                                           uint32_t(results.size()), 0);
        benchmark::DoNotOptimize(count);
        // Makes the compiler treat memory as read here, so it cannot drop the stores into results.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SphereCount());
}
BENCHMARK(BM_Gannet_SphereTrackerQueryVisible)->Unit(benchmark::kMicrosecond);

void BM_CopyIf_SphereTrackerQueryVisible(benchmark::State& state)
{
    Trackers& trackers = Shared();
    const uint8_t* states = trackers.tracker.GetCurrentStates();
    const int32_t n = int32_t(SphereCount());
    std::vector<int32_t> results(SphereCount());
    for (auto _ : state)
    {
        // The view yields the indices themselves, so what gets copied is i and not the state byte
        // that the predicate reads.
        const auto end = std::ranges::copy_if(std::views::iota(0, n), results.begin(),
                                              [states](int32_t i) { return (states[i] & kSphereVisibleBit) != 0; });
        benchmark::DoNotOptimize(end.out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SphereCount());
}
BENCHMARK(BM_CopyIf_SphereTrackerQueryVisible)->Unit(benchmark::kMicrosecond);

// Both bits tested: visible and in band 2.
void BM_Gannet_SphereTrackerQueryVisibleInBand(benchmark::State& state)
{
    Trackers& trackers = Shared();
    std::vector<int32_t> results(SphereCount());
    for (auto _ : state)
    {
        // The band argument is now 2 and kFindIgnoreBand is not passed, so the band takes part in
        // the match.
        const int32_t count =
            trackers.tracker.FindIndices(true, 2, 0, results.data(), uint32_t(results.size()), 0);
        benchmark::DoNotOptimize(count);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SphereCount());
}
BENCHMARK(BM_Gannet_SphereTrackerQueryVisibleInBand)->Unit(benchmark::kMicrosecond);

void BM_CopyIf_SphereTrackerQueryVisibleInBand(benchmark::State& state)
{
    Trackers& trackers = Shared();
    const uint8_t* states = trackers.tracker.GetCurrentStates();
    const int32_t n = int32_t(SphereCount());
    std::vector<int32_t> results(SphereCount());
    for (auto _ : state)
    {
        // One comparison covers both conditions, because the constructor stores nothing but the
        // visible bit and the band. A hidden sphere in band 2 or a visible one in band 3 differs
        // from kSphereVisibleBit | 2 and is left out.
        const auto end = std::ranges::copy_if(std::views::iota(0, n), results.begin(),
                                              [states](int32_t i) { return states[i] == (kSphereVisibleBit | 2); });
        benchmark::DoNotOptimize(end.out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SphereCount());
}
BENCHMARK(BM_CopyIf_SphereTrackerQueryVisibleInBand)->Unit(benchmark::kMicrosecond);

} // namespace
