/*
 * Times a lock and unlock pair around one counter increment, for a single thread and for four that
 * share the same lock.
 */
#include "core/sync/CriticalSection.h"

#include <benchmark/benchmark.h>

#include <mutex>

// Uncontended and contended enter/leave pairs against the standard recursive mutex.

static void BM_CriticalSection_EnterLeave(benchmark::State& state)
{
    static CriticalSection section;
    // A plain long is enough, because it is only incremented while the section is held.
    static long counter = 0;
    for (auto _ : state)
    {
        section.Enter();
        benchmark::DoNotOptimize(++counter);
        section.Leave();
    }
}
BENCHMARK(BM_CriticalSection_EnterLeave)->Threads(1)->Threads(4);

static void BM_StdRecursiveMutex_LockUnlock(benchmark::State& state)
{
    static std::recursive_mutex mutex;
    static long counter = 0;
    for (auto _ : state)
    {
        mutex.lock();
        benchmark::DoNotOptimize(++counter);
        mutex.unlock();
    }
}
BENCHMARK(BM_StdRecursiveMutex_LockUnlock)->Threads(1)->Threads(4);
