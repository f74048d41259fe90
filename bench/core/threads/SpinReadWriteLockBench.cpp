/*
 * Times the same loop over three locks, a shared acquire, one read of a common integer and a
 * release, with every thread a reader, so that the runs differ only in the lock used and the
 * thread count.
 */
#include "core/threads/SpinReadWriteLock.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <shared_mutex>

// Shared lock and unlock, uncontended and with eight readers, against
// std::shared_mutex and pthread_rwlock_t.

namespace
{

SpinReadWriteLock g_SpinLock;
std::shared_mutex g_SharedMutex;
pthread_rwlock_t g_RwLock = PTHREAD_RWLOCK_INITIALIZER;
// Nothing here writes this value; it only gives the shared sections something to read.
int g_Guarded = 0;

void BM_SpinReadWriteLockShared(benchmark::State& state)
{
    for (auto _ : state)
    {
        g_SpinLock.LockShared();
        // Forces the read to happen between acquire and release, where the compiler could
        // otherwise drop it as unused.
        benchmark::DoNotOptimize(g_Guarded);
        g_SpinLock.UnlockShared();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SpinReadWriteLockShared)->Threads(1)->Threads(8)->UseRealTime();

void BM_SharedMutexSharedPeer(benchmark::State& state)
{
    for (auto _ : state)
    {
        g_SharedMutex.lock_shared();
        benchmark::DoNotOptimize(g_Guarded);
        g_SharedMutex.unlock_shared();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SharedMutexSharedPeer)->Threads(1)->Threads(8)->UseRealTime();

void BM_PthreadRwlockSharedPeer(benchmark::State& state)
{
    for (auto _ : state)
    {
        pthread_rwlock_rdlock(&g_RwLock);
        benchmark::DoNotOptimize(g_Guarded);
        pthread_rwlock_unlock(&g_RwLock);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PthreadRwlockSharedPeer)->Threads(1)->Threads(8)->UseRealTime();

} // namespace
