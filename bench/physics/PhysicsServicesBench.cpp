// The two services that the engine layer leans on while a step runs: the
// allocator under its pattern (many small 16-byte-aligned blocks, allocated and
// freed from the job workers), beside glibc's aligned_alloc and free in the same
// loop; and the task dispatcher with 10^4 tiny tasks submitted and waited for,
// beside a std::thread pool of the same size over a mutex-and-condition-variable
// queue.
#include "BenchMemory.h"
#include "app/GlobalJobQueue.h"
#include "core/memory/Allocation.h"
#include "core/memory/MemoryManager.h"
#include "core/sync/ThreadIdentity.h"
#include "physics/PhysicsServices.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

constexpr int kBlocksPerRound = 256;
constexpr int kAllocatingThreads = 4;

// The step's pattern on each thread: a burst of small blocks of mixed sizes,
// then all freed (contacts, islands, pair records of one step).
template <class Allocate, class Free> void AllocationRound(Allocate allocate, Free release)
{
    void* blocks[kBlocksPerRound];
    for (int i = 0; i < kBlocksPerRound; ++i)
        blocks[i] = allocate(size_t(16 + (i % 8) * 16));
    for (int i = 0; i < kBlocksPerRound; ++i)
        release(blocks[i]);
}

void BM_PhysicsAllocator(benchmark::State& state)
{
    if (state.thread_index() == 0)
        EnsureMemoryManager();
    PhysicsAllocator& allocator = GetPhysicsAllocator();
    for (auto _ : state)
        AllocationRound([&](size_t size) { return allocator.Allocate(size, "Block", __FILE__, __LINE__); },
                        [&](void* block) { allocator.Deallocate(block); });
    state.SetItemsProcessed(state.iterations() * kBlocksPerRound);
}
BENCHMARK(BM_PhysicsAllocator)->Threads(kAllocatingThreads)->UseRealTime();

void BM_PeerAlignedAlloc(benchmark::State& state)
{
    for (auto _ : state)
        AllocationRound([](size_t size) { return std::aligned_alloc(16, size); }, [](void* block) { std::free(block); });
    state.SetItemsProcessed(state.iterations() * kBlocksPerRound);
}
BENCHMARK(BM_PeerAlignedAlloc)->Threads(kAllocatingThreads)->UseRealTime();

constexpr int kTasks = 10000;

struct TinyTask final : PhysicsLayerTask
{
    std::atomic<int>* done = nullptr;
    void Run() override { benchmark::DoNotOptimize(this); }
    void Release() override { done->fetch_add(1, std::memory_order_release); }
};

void BM_PhysicsTaskDispatcher(benchmark::State& state)
{
    EnsureMemoryManager();
    StartDefaultJobQueue();
    PhysicsTaskDispatcher* dispatcher = GetPhysicsTaskDispatcher();
    std::vector<TinyTask> tasks(kTasks);
    std::atomic<int> done{0};
    for (TinyTask& task : tasks)
        task.done = &done;
    for (auto _ : state)
    {
        done.store(0, std::memory_order_relaxed);
        for (TinyTask& task : tasks)
            dispatcher->SubmitTask(task);
        while (done.load(std::memory_order_acquire) < kTasks)
        {
            if (!dispatcher->HelpWhileWaiting())
                std::this_thread::yield();
        }
    }
    state.counters["workers"] = double(dispatcher->GetWorkerCount());
    state.SetItemsProcessed(state.iterations() * kTasks);
    ShutdownDefaultJobQueue();
}
BENCHMARK(BM_PhysicsTaskDispatcher)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The peer: a pool of the same size over one locked queue.
class ThreadPool
{
public:
    explicit ThreadPool(int count)
    {
        for (int i = 0; i < count; ++i)
            m_Threads.emplace_back([this] { Work(); });
    }
    ~ThreadPool()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Stop = true;
        }
        m_Ready.notify_all();
        for (std::thread& t : m_Threads)
            t.join();
    }
    void Submit(PhysicsLayerTask* task)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Queue.push_back(task);
        }
        m_Ready.notify_one();
    }

private:
    void Work()
    {
        for (;;)
        {
            PhysicsLayerTask* task;
            {
                std::unique_lock<std::mutex> lock(m_Mutex);
                m_Ready.wait(lock, [this] { return m_Stop || !m_Queue.empty(); });
                if (m_Queue.empty())
                    return;
                task = m_Queue.front();
                m_Queue.pop_front();
            }
            task->Run();
            task->Release();
        }
    }
    std::mutex m_Mutex;
    std::condition_variable m_Ready;
    std::deque<PhysicsLayerTask*> m_Queue;
    std::vector<std::thread> m_Threads;
    bool m_Stop = false;
};

void BM_PeerThreadPool(benchmark::State& state)
{
    EnsureMemoryManager();
    StartDefaultJobQueue();
    const int workers = GetWorkerThreadCount();
    ShutdownDefaultJobQueue();
    ThreadPool pool(workers);
    std::vector<TinyTask> tasks(kTasks);
    std::atomic<int> done{0};
    for (TinyTask& task : tasks)
        task.done = &done;
    for (auto _ : state)
    {
        done.store(0, std::memory_order_relaxed);
        for (TinyTask& task : tasks)
            pool.Submit(&task);
        while (done.load(std::memory_order_acquire) < kTasks)
            std::this_thread::yield();
    }
    state.counters["workers"] = double(workers);
    state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_PeerThreadPool)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
