/*
 * Measures what a reference count costs when several threads hit the same counter. Thread 0
 * publishes the object in a global before its loop and drops it afterwards; the benchmark
 * library's barriers at loop start and end keep the other threads inside that window.
 */
#include "core/containers/RefCounted.h"

#include <benchmark/benchmark.h>

#include <memory>

// Four threads retaining and releasing one shared object, against
// std::shared_ptr copies and resets of one shared object.

namespace
{

class Shared : public RefCounted
{
};

Shared* g_Object = nullptr;
std::shared_ptr<int> g_Peer;

void BM_RefCounted_RetainRelease(benchmark::State& state)
{
    if (state.thread_index() == 0)
        g_Object = new Shared;
    for (auto _ : state)
    {
        g_Object->Retain();
        g_Object->Release();
    }
    if (state.thread_index() == 0)
    {
        g_Object->Release();
        g_Object = nullptr;
    }
}
BENCHMARK(BM_RefCounted_RetainRelease)->Threads(4)->UseRealTime();

void BM_Peer_SharedPtrCopyReset(benchmark::State& state)
{
    if (state.thread_index() == 0)
        g_Peer = std::make_shared<int>(1);
    for (auto _ : state)
    {
        // Copies need no lock here, since g_Peer itself is not reassigned until every thread has
        // left the loop.
        std::shared_ptr<int> copy = g_Peer;
        benchmark::DoNotOptimize(copy.get());
        copy.reset();
    }
    if (state.thread_index() == 0)
        g_Peer.reset();
}
BENCHMARK(BM_Peer_SharedPtrCopyReset)->Threads(4)->UseRealTime();

} // namespace
