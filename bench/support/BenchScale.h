#pragma once

#include <cstdlib>

// The test run starts every benchmark once only to keep it building and running
// (GANNET_BENCH_SMOKE is set then); workloads that are large by design shrink
// for it, so the smoke runs stay quick while scripts/bench measures the real size.
inline bool IsBenchmarkSmokeRun()
{
    static const bool smoke = std::getenv("GANNET_BENCH_SMOKE") != nullptr;
    return smoke;
}

template <class T> T BenchSize(T full, T smoke)
{
    return IsBenchmarkSmokeRun() ? smoke : full;
}
