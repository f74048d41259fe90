/*
 * Times a capture and its conversion to text from a stack deepened by recursion. AtDepth calls
 * itself down to the body, which fills an address array and turns it into lines. On one side the
 * lines go to a reporter that only adds up their lengths, on the other the same sum is taken over
 * glibc's strings.
 */
#include "platform/windows/CallStackReporter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <execinfo.h>

// The cost of a log line with a full native stack: capturing 32 frames and
// resolving them to text lines, against glibc's backtrace and
// backtrace_symbols.

namespace {

constexpr int kFrames = 32;

// Discards the symbol and module notices and sums the text lengths, so no output device is part of
// the measurement.
class CountingReporter : public CallStackReporter
{
public:
    void OnSymbolsInitialised(const char*, uint32_t, const char*) override {}
    void OnModuleLoaded(const char*, const char*, uint64_t, uint32_t, int, const char*, const char*,
                        uint64_t) override
    {
    }
    void Output(const char* text) override { bytes += __builtin_strlen(text); }
    size_t bytes = 0;
};

// Calls the body from kFrames frames deep.
template <class Body>
__attribute__((noinline)) void AtDepth(int depth, Body& body)
{
    if (depth <= 1)
        body();
    else
        AtDepth(depth - 1, body);
    // Work after the call keeps it from becoming a tail call, which would reuse the frame and
    // leave the stack shallow.
    benchmark::ClobberMemory();
}

void BM_CaptureAndResolveAddresses(benchmark::State& state)
{
    CountingReporter reporter;
    // Done once before the loop, so loading the modules is not part of the time per trace.
    reporter.LoadModules();
    uint64_t addresses[kFrames];
    auto body = [&] {
        int count = 0;
        CaptureStackAddresses(&reporter, kFrames, addresses, count, 0);
        reporter.ResolveAddresses(addresses, count);
    };
    for (auto _ : state)
        AtDepth(kFrames, body);
    benchmark::DoNotOptimize(reporter.bytes);
}
BENCHMARK(BM_CaptureAndResolveAddresses);

void BM_BacktraceSymbols(benchmark::State& state)
{
    size_t bytes = 0;
    auto body = [&] {
        void* frames[kFrames];
        const int count = backtrace(frames, kFrames);
        char** lines = backtrace_symbols(frames, count);
        for (int i = 0; i < count && lines; ++i)
            bytes += __builtin_strlen(lines[i]);
        std::free(lines); // backtrace_symbols' own allocation
    };
    for (auto _ : state)
        AtDepth(kFrames, body);
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_BacktraceSymbols);

} // namespace
