#include "core/containers/String.h"
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

// Building a string from text and appending pieces, within the 15 inline characters
// and past them, for String, TempString and the standard string.

// The player activates the memory manager in its first start-up step, so strings
// are timed with it active rather than on the locked heap that serves the process
// before then (that heap is timed in bench/core/memory).
static const bool s_ManagerActive = [] {
    SetMainThreadId(CurrentThreadId());
    InitMemoryManager();
    return true;
}();

static const char kShortText[] = "component_12"; // 12 characters, inline in all three
static const char kLongText[] = "Assets/Textures/Environment/rock_04.png"; // 39 characters

template <class S>
static void BM_AssignShort(benchmark::State& state)
{
    for (auto _ : state)
    {
        S s;
        s.assign(kShortText, sizeof(kShortText) - 1);
        benchmark::DoNotOptimize(s.data());
        benchmark::ClobberMemory();
    }
}

template <class S>
static void BM_AssignLong(benchmark::State& state)
{
    for (auto _ : state)
    {
        S s;
        s.assign(kLongText, sizeof(kLongText) - 1);
        benchmark::DoNotOptimize(s.data());
        benchmark::ClobberMemory();
    }
}

// Three pieces that stay within 15 characters.
template <class S>
static void BM_AppendShort(benchmark::State& state)
{
    for (auto _ : state)
    {
        S s;
        s.append("abcd", 4);
        s += '/';
        s.append("efghij", 6);
        benchmark::DoNotOptimize(s.data());
        benchmark::ClobberMemory();
    }
}

// Sixteen 8-character pieces: 128 characters, growth included.
template <class S>
static void BM_AppendLong(benchmark::State& state)
{
    for (auto _ : state)
    {
        S s;
        for (int i = 0; i < 16; ++i)
            s.append("segment/", 8);
        benchmark::DoNotOptimize(s.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK_TEMPLATE(BM_AssignShort, String);
BENCHMARK_TEMPLATE(BM_AssignShort, TempString);
BENCHMARK_TEMPLATE(BM_AssignShort, std::string);
BENCHMARK_TEMPLATE(BM_AssignLong, String);
BENCHMARK_TEMPLATE(BM_AssignLong, TempString);
BENCHMARK_TEMPLATE(BM_AssignLong, std::string);
BENCHMARK_TEMPLATE(BM_AppendShort, String);
BENCHMARK_TEMPLATE(BM_AppendShort, TempString);
BENCHMARK_TEMPLATE(BM_AppendShort, std::string);
BENCHMARK_TEMPLATE(BM_AppendLong, String);
BENCHMARK_TEMPLATE(BM_AppendLong, TempString);
BENCHMARK_TEMPLATE(BM_AppendLong, std::string);

// The same appends while the string category holds other live blocks, as the
// player's does from its first scene on: without them, the last block of each
// iteration makes a heap pool and its free gives the pool back.
template <class S>
static void BM_AppendLongBesideLiveStrings(benchmark::State& state)
{
    S resident(200, 'r');
    for (auto _ : state)
    {
        S s;
        for (int i = 0; i < 16; ++i)
            s.append("segment/", 8);
        benchmark::DoNotOptimize(s.data());
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(resident.data());
}

BENCHMARK_TEMPLATE(BM_AppendLongBesideLiveStrings, String);
BENCHMARK_TEMPLATE(BM_AppendLongBesideLiveStrings, std::string);

// The same string code over the C heap: what the appends cost without the memory
// manager, so a gap to the standard string shows how much of it is the string's own
// work (five blocks by its growth rule against the standard string's four) and how
// much the manager's blocks.
struct CHeapStringAllocator
{
    static void* Allocate(uint32_t bytes) { return std::malloc(bytes); }
    static void Free(void* block) { std::free(block); }
};
using CHeapString = BasicString<CHeapStringAllocator>;

BENCHMARK_TEMPLATE(BM_AppendLong, CHeapString);
