#include "platform/windows/CallStackText.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <execinfo.h>

// A log record's native trace: the whole calling stack (about 20 frames here,
// the benchmark runner's own included) as text, against glibc's backtrace and
// backtrace_symbols over the same stack. Reported only: this is the logging
// path, not a per-frame one.

namespace
{

constexpr int kDepth = 12;
constexpr int kMaximumFrames = 1024;

template <class Body> __attribute__((noinline)) void AtDepth(int depth, Body& body)
{
    if (depth <= 1)
        body();
    else
        AtDepth(depth - 1, body);
    benchmark::ClobberMemory();
}

void BM_CaptureCallStackText(benchmark::State& state)
{
    size_t bytes = 0;
    auto body = [&] { bytes += CaptureCallStackText(0).size(); };
    for (auto _ : state)
        AtDepth(kDepth, body);
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_CaptureCallStackText);

void BM_BacktraceWithSymbols(benchmark::State& state)
{
    size_t bytes = 0;
    auto body = [&] {
        void* frames[kMaximumFrames];
        const int count = backtrace(frames, kMaximumFrames);
        char** lines = backtrace_symbols(frames, count);
        for (int i = 0; i < count && lines; ++i)
            bytes += __builtin_strlen(lines[i]);
        std::free(lines); // backtrace_symbols' own allocation
    };
    for (auto _ : state)
        AtDepth(kDepth, body);
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_BacktraceWithSymbols);

} // namespace
