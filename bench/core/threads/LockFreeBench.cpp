#include "core/memory/Allocation.h"
#include "core/memory/LockFreeStack.h"
#include "core/threads/LockFreeQueue.h"

#include <benchmark/benchmark.h>
#include <boost/lockfree/queue.hpp>
#include <boost/lockfree/stack.hpp>
#include <concurrentqueue/concurrentqueue.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <new>

// Every thread of a run pushes (enqueues) one item and pops (dequeues) one,
// over and over, on one structure shared by all threads: the cost of a pair
// under contention. Ours first, then the peers it is judged against.

#if defined(__SANITIZE_THREAD__)
// boost::lockfree reads and writes its node links without atomics, and
// moodycamel's ReaderWriterQueue orders its slots with stand-alone fences that
// the sanitizer does not follow (benign by their design, but reported); keep
// the peers from failing the sanitizer run of this binary.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:boost::lockfree::\n"
           "race:moodycamel::ReaderWriterQueue\n";
}
#endif

namespace {

constexpr int kMaxThreads = 64;

void Configure(benchmark::internal::Benchmark* bench)
{
    bench->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
}

struct StackNode
{
    void* link;
    uintptr_t value;
};

void BM_LockFreeStack_Ours(benchmark::State& state)
{
    static LockFreeStack stack;
    static StackNode nodes[kMaxThreads];
    void* mine = &nodes[state.thread_index()];
    for (auto _ : state)
    {
        stack.Push(mine);
        while (!(mine = stack.Pop()))
            SpinPause();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LockFreeStack_Ours)->Apply(Configure);

void BM_LockFreeStack_Boost(benchmark::State& state)
{
    static boost::lockfree::stack<void*> stack(kMaxThreads);
    static StackNode nodes[kMaxThreads];
    void* mine = &nodes[state.thread_index()];
    for (auto _ : state)
    {
        stack.push(mine);
        while (!stack.pop(mine))
            SpinPause();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LockFreeStack_Boost)->Apply(Configure);

void BM_LockFreeStack_MutexDeque(benchmark::State& state)
{
    static std::mutex mutex;
    static std::deque<void*> stack;
    static StackNode nodes[kMaxThreads];
    void* mine = &nodes[state.thread_index()];
    for (auto _ : state)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stack.push_back(mine);
        }
        std::lock_guard<std::mutex> lock(mutex);
        mine = stack.back();
        stack.pop_back();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LockFreeStack_MutexDeque)->Apply(Configure);

LockFreeQueueNode* NewQueueNode()
{
    void* memory = AllocateTagged(sizeof(LockFreeQueueNode), MemoryCategory::LockFree, alignof(LockFreeQueueNode),
                                  __FILE__, __LINE__);
    return new (memory) LockFreeQueueNode{};
}

// Made by thread 0 before the first iteration and destroyed after the last;
// the loop's start and end are barriers for all threads of a run. Nodes move
// between threads and the queue, so they come from the queue's category and
// whoever holds one at the end frees it.
LockFreeQueue* s_Queue = nullptr;

void BM_LockFreeQueue_Ours(benchmark::State& state)
{
    if (state.thread_index() == 0)
        s_Queue = LockFreeQueue::Create();
    LockFreeQueueNode* mine = NewQueueNode();
    uintptr_t value = 0;
    for (auto _ : state)
    {
        LockFreeQueue* queue = s_Queue;
        LockFreeQueue::WritePayload(mine, 0, ++value);
        queue->Enqueue(mine);
        while (!(mine = queue->Dequeue()))
            SpinPause();
        benchmark::DoNotOptimize(LockFreeQueue::ReadPayload(mine, 0));
    }
    FreeTagged(mine, MemoryCategory::LockFree);
    if (state.thread_index() == 0)
        LockFreeQueue::Destroy(s_Queue);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LockFreeQueue_Ours)->Apply(Configure);

void BM_LockFreeQueue_Boost(benchmark::State& state)
{
    static boost::lockfree::queue<uintptr_t> queue(kMaxThreads);
    uintptr_t value = 0;
    for (auto _ : state)
    {
        queue.push(++value);
        uintptr_t out;
        while (!queue.pop(out))
            SpinPause();
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LockFreeQueue_Boost)->Apply(Configure);

void BM_LockFreeQueue_Moodycamel(benchmark::State& state)
{
    static moodycamel::ConcurrentQueue<uintptr_t> queue;
    uintptr_t value = 0;
    for (auto _ : state)
    {
        queue.enqueue(++value);
        uintptr_t out;
        while (!queue.try_dequeue(out))
            SpinPause();
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LockFreeQueue_Moodycamel)->Apply(Configure);

void BM_LockFreeQueue_MutexDeque(benchmark::State& state)
{
    static std::mutex mutex;
    static std::deque<uintptr_t> queue;
    uintptr_t value = 0;
    for (auto _ : state)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(++value);
        }
        uintptr_t out = 0;
        for (;;)
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!queue.empty())
            {
                out = queue.front();
                queue.pop_front();
                break;
            }
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LockFreeQueue_MutexDeque)->Apply(Configure);

} // namespace
