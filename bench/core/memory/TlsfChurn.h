#pragma once

#include "core/memory/TlsfHeap.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <new>
#include <random>
#include <vector>

// One fixed allocate/free churn shared by every allocator under test: a table of
// live slots, each step frees one slot's block and allocates a new one of a mixed
// size (16 B to 4 KiB, most of them small) in its place. The steps are drawn once
// from a fixed seed so that every allocator replays the same sequence.
namespace churn
{
constexpr uint32_t kSlots = 1024;
constexpr uint32_t kSteps = 1 << 16;
constexpr uint32_t kAlignment = 16;
// One pool of a common size; the live set needs about 0.7 MiB of it.
constexpr uint32_t kTlsfAreaBytes = 4u << 20;

struct Step
{
    uint32_t slot;
    uint32_t size;
};

inline const std::vector<Step>& Steps()
{
    static const std::vector<Step> steps = []
    {
        std::mt19937 random(7);
        std::vector<Step> result(kSteps);
        for (Step& step : result)
        {
            // Half of the sizes below 128 bytes, the rest spread up to 4 KiB.
            static const uint32_t kBases[] = {16, 16, 32, 32, 64, 128, 256, 512, 1024, 2048};
            uint32_t base = kBases[random() % 10];
            step.slot = random() % kSlots;
            step.size = base + random() % base;
        }
        return result;
    }();
    return steps;
}

struct Live
{
    void* pointer = nullptr;
    uint32_t size = 0;
};

// allocate(size) -> pointer, release(pointer, size).
template <class Allocate, class Release> void Run(benchmark::State& state, Allocate allocate, Release release)
{
    const std::vector<Step>& steps = Steps();
    std::vector<Live> live(kSlots);
    for (uint32_t i = 0; i < kSlots; ++i)
        live[i] = {allocate(steps[i].size), steps[i].size};

    uint32_t index = 0;
    for (auto _ : state)
    {
        const Step& step = steps[index++ & (kSteps - 1)];
        Live& slot = live[step.slot];
        release(slot.pointer, slot.size);
        slot.pointer = allocate(step.size);
        slot.size = step.size;
        static_cast<char*>(slot.pointer)[0] = char(index);
        benchmark::DoNotOptimize(slot.pointer);
    }
    state.SetItemsProcessed(state.iterations());

    for (Live& slot : live)
        release(slot.pointer, slot.size);
}

// The heap over one area, with the alignment its pooled owner always asks for.
inline void RunTlsf(benchmark::State& state)
{
    void* area = ::operator new (kTlsfAreaBytes, std::align_val_t{64});
    TlsfHeap* heap = TlsfHeap::Create(area, kTlsfAreaBytes);
    Run(
        state, [heap](uint32_t size) { return heap->AllocateAligned(kAlignment, size); },
        [heap](void* pointer, uint32_t) { heap->Free(pointer); });
    if (heap->Check() != 0)
        state.SkipWithError("heap inconsistent after churn");
    ::operator delete (area, std::align_val_t{64});
}
} // namespace churn
