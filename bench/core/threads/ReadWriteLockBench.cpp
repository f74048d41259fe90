/*
 * Times a shared acquire and release of the two locks around the same plain read; in the
 * nine-thread runs thread 0 increments the value under the exclusive lock instead, so the reported
 * item rate sums its exclusive pairs with the readers' shared ones.
 */
#include "core/threads/ReadWriteLock.h"

#include <benchmark/benchmark.h>

#include <shared_mutex>

// Shared lock and unlock, uncontended and with eight readers beside one writer
// (thread 0 takes the lock exclusively), against std::shared_mutex.

namespace
{

ReadWriteLock g_Lock;
std::shared_mutex g_Mutex;
int g_Value = 0;

void BM_ReadWriteLockShared(benchmark::State& state)
{
    // A single-threaded run has no writer, although its thread index is 0 too, so Threads(1)
    // measures the shared path alone.
    const bool writer = state.threads() > 1 && state.thread_index() == 0;
    for (auto _ : state)
    {
        if (writer)
        {
            g_Lock.LockExclusive();
            ++g_Value;
            g_Lock.UnlockExclusive();
        }
        else
        {
            g_Lock.LockShared();
            benchmark::DoNotOptimize(g_Value);
            g_Lock.UnlockShared();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
// Wall-clock time is the base of the rate, so time a thread spends blocked counts as well.
BENCHMARK(BM_ReadWriteLockShared)->Threads(1)->Threads(9)->UseRealTime();

void BM_SharedMutexShared(benchmark::State& state)
{
    const bool writer = state.threads() > 1 && state.thread_index() == 0;
    for (auto _ : state)
    {
        if (writer)
        {
            g_Mutex.lock();
            ++g_Value;
            g_Mutex.unlock();
        }
        else
        {
            g_Mutex.lock_shared();
            benchmark::DoNotOptimize(g_Value);
            g_Mutex.unlock_shared();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SharedMutexShared)->Threads(1)->Threads(9)->UseRealTime();

} // namespace
