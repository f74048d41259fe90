#include "core/text/TextUtilities.h"

#include <benchmark/benchmark.h>

// fmt is used header-only so the benchmark needs no extra link.
#define FMT_HEADER_ONLY
#include <fmt/format.h>

#include <cstdio>
#include <string>

// A typical log-line format: text, an integer and a real number.

static void BM_FormatString(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state)
    {
        String s = FormatString("Loading %s (%d objects, %.2f ms)", "scene_main", ++i, 12.345);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_FormatString);

static void BM_Snprintf(benchmark::State& state)
{
    int i = 0;
    char buffer[256];
    for (auto _ : state)
    {
        int n = std::snprintf(buffer, sizeof(buffer), "Loading %s (%d objects, %.2f ms)", "scene_main", ++i, 12.345);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_Snprintf);

static void BM_FmtFormat(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state)
    {
        std::string s = fmt::format("Loading {} ({} objects, {:.2f} ms)", "scene_main", ++i, 12.345);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_FmtFormat);
