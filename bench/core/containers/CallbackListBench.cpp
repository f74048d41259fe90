#include "core/containers/CallbackList.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

// Raising an event with one argument to a full list of 64 listeners, half of
// them with user data: the fixed list of function pointers against a vector of
// std::function holding equivalent callables.

static int g_Sink;

static void __attribute__((noinline)) Plain(int value)
{
    benchmark::DoNotOptimize(g_Sink += value);
}

static void __attribute__((noinline)) WithData(void* data, int value)
{
    benchmark::DoNotOptimize(g_Sink += value + (data != nullptr));
}

static void BM_CallbackList_Invoke64(benchmark::State& state)
{
    CallbackList list;
    for (uint32_t i = 0; i < CallbackList::kCapacity; ++i)
    {
        if (i % 2)
            list.Register(nullptr, &WithData, &g_Sink);
        else
            list.Register(&Plain, nullptr);
    }
    int value = 0;
    for (auto _ : state)
        list.Invoke1(++value);
    state.SetItemsProcessed(state.iterations() * CallbackList::kCapacity);
}
BENCHMARK(BM_CallbackList_Invoke64);

static void BM_StdFunctionVector_Invoke64(benchmark::State& state)
{
    std::vector<std::function<void(int)>> list;
    for (uint32_t i = 0; i < CallbackList::kCapacity; ++i)
    {
        if (i % 2)
            list.emplace_back([data = static_cast<void*>(&g_Sink)](int value) { WithData(data, value); });
        else
            list.emplace_back(&Plain);
    }
    int value = 0;
    for (auto _ : state)
    {
        ++value;
        // Indexed and bound re-read like the list, so listeners may append.
        for (size_t i = 0; i < list.size(); ++i)
            list[i](value);
    }
    state.SetItemsProcessed(state.iterations() * CallbackList::kCapacity);
}
BENCHMARK(BM_StdFunctionVector_Invoke64);
