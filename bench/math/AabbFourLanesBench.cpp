/*
 * Compares a test of four boxes at a time with the same work done by scalar calls, over an array
 * in which nothing overlaps. Both benchmarks take their boxes from ArrayBoxes and LaneBox, so they
 * see identical input and neither can stop early.
 */
#include "math/AABB.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

// Four boxes against 1,000 array boxes, none overlapping (the whole array is
// read): the four-lane test against four scalar AABBOverlap calls per box.

namespace {

constexpr size_t kBoxes = 1000;

std::vector<AABB> ArrayBoxes()
{
    std::vector<AABB> boxes(kBoxes);
    // The decimal digits of i give the grid position: box 247 is centred at x = 21, y = 12, z =
    // 56. All centres have z of at least 50, far from the lane boxes at z = 0.
    for (size_t i = 0; i < kBoxes; ++i)
        boxes[i] = AABB({float(i % 10) * 3.0f, float(i / 10 % 10) * 3.0f, 50.0f + float(i / 100) * 3.0f},
                        {1.0f, 1.0f, 1.0f});
    return boxes;
}

AABB LaneBox(int lane)
{
    return AABB({float(lane), 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f});
}

void BM_AabbOverlapFourByOne(benchmark::State& state)
{
    const std::vector<AABB> boxes = ArrayBoxes();
    AabbFourLanes lanes{};
    for (int i = 0; i < 4; ++i)
    {
        // Each box is spread over the six arrays, with index i holding lane i.
        const AABB box = LaneBox(i);
        lanes.centerX[i] = box.m_Center.x;
        lanes.centerY[i] = box.m_Center.y;
        lanes.centerZ[i] = box.m_Center.z;
        lanes.extentX[i] = box.m_Extent.x;
        lanes.extentY[i] = box.m_Extent.y;
        lanes.extentZ[i] = box.m_Extent.z;
    }
    for (auto _ : state)
    {
        // Makes the compiler treat the lanes as changed in each iteration, so it cannot compute
        // the result once and reuse it.
        benchmark::DoNotOptimize(lanes);
        benchmark::DoNotOptimize(AabbOverlapFourByOne(lanes, boxes.data(), boxes.size()));
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_AabbOverlapFourByOne);

void BM_AabbOverlapFourByOne_ScalarPeer(benchmark::State& state)
{
    const std::vector<AABB> boxes = ArrayBoxes();
    AABB four[4] = {LaneBox(0), LaneBox(1), LaneBox(2), LaneBox(3)};
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(four);
        bool any = false;
        // The loop ends at the first hit, so the item count below is right only while the boxes
        // stay apart.
        for (size_t i = 0; i < boxes.size() && !any; ++i)
            any = AABBOverlap(four[0], boxes[i]) || AABBOverlap(four[1], boxes[i]) ||
                  AABBOverlap(four[2], boxes[i]) || AABBOverlap(four[3], boxes[i]);
        benchmark::DoNotOptimize(any);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_AabbOverlapFourByOne_ScalarPeer);

} // namespace
