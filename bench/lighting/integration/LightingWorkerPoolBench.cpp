/*
 * Measures two hand-over costs, each beside a simple peer: running an empty step on every worker,
 * and passing system calls to another thread. The pool benchmarks give the same task to
 * LightingWorkerPool and MutexPool, so the difference lies in dispatch and completion. The call
 * benchmarks send the same SystemCall24 records through a world's command queue or a
 * ReaderWriterQueue, and each iteration waits until its calls have run. Real time is used because
 * the work happens on other threads.
 */
#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/HostLightingSystem.h"
#include "lighting/integration/LightingRuntimeCalls.h"
#include "lighting/integration/LightingWorkerPool.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"

#include <benchmark/benchmark.h>
#include <readerwriterqueue/readerwriterqueue.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// A round of empty items on every worker of the pool beside a std::thread pool
// that hands out one item per worker under one mutex and condition variable;
// 10^5 deferred system calls through a threaded world's command queue beside
// the same records through a ReaderWriterQueue to a spinning consumer.

namespace lighting_pool_bench
{

// Returning false reports that no step is left, which ends a worker's loop after a single call.
bool EmptyStep(LightingWorkTask*, uint32_t)
{
    return false;
}

void BM_LightingWorkerPool_Round(benchmark::State& state)
{
    const int32_t workers = int32_t(state.range(0));
    LightingWorkerPool* pool = CreateLightingWorkerPool(workers);
    pool->Start();
    LightingWorkTask task{&EmptyStep};
    std::vector<LightingPoolWorkItem> items;
    // RunOnAllWorkers receives no count, so the array needs one item for each worker. The items
    // differ only in their index and share one task.
    for (int32_t i = 0; i < workers; ++i)
        items.push_back({&task, nullptr, uint32_t(i)});
    for (auto _ : state)
        pool->RunOnAllWorkers(items.data());
    pool->Destroy();
}
BENCHMARK(BM_LightingWorkerPool_Round)->Arg(4)->Arg(8)->UseRealTime();

// The peer: every worker waits for a new round number, runs its item and
// counts itself done; the caller waits for the count.
class MutexPool
{
public:
    // The threads start while m_Threads is still growing. That works because a worker reads its
    // size only after a round, and no round can begin before the constructor returns.
    explicit MutexPool(int workers)
    {
        for (int i = 0; i < workers; ++i)
            m_Threads.emplace_back([this, i] { Run(i); });
    }
    ~MutexPool()
    {
        {
            // Set under the mutex, so a worker that has just tested the condition cannot go to
            // sleep and miss the wake-up.
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Quit = true;
        }
        m_Wake.notify_all();
        for (std::thread& thread : m_Threads)
            thread.join();
    }
    // Task, count and round number change under one lock, so no worker sees a new round with an
    // old task. Rounds must not overlap, since a second caller would reset m_Done. The wait
    // returns only when every worker has counted itself, so none can skip a round number.
    void Round(LightingWorkTask* task)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Task = task;
        m_Done = 0;
        ++m_Round;
        m_Wake.notify_all();
        m_Finished.wait(lock, [this] { return m_Done == int(m_Threads.size()); });
    }

private:
    void Run(int index)
    {
        // Matches the initial m_Round, so a worker sleeps until the first Round raises it to 1.
        // Later, remembering the number keeps a fast worker from running the same round twice.
        uint64_t seen = 0;
        for (;;)
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Wake.wait(lock, [&] { return m_Quit || m_Round != seen; });
            if (m_Quit)
                return;
            seen = m_Round;
            LightingWorkTask* task = m_Task;
            // Released while the item runs, or the workers would take turns instead of running
            // side by side.
            lock.unlock();
            while (RunLightingWorkStep(task, uint32_t(index)))
            {
            }
            lock.lock();
            if (++m_Done == int(m_Threads.size()))
                m_Finished.notify_one();
        }
    }

    std::vector<std::thread> m_Threads;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::condition_variable m_Finished;
    LightingWorkTask* m_Task = nullptr;
    uint64_t m_Round = 0;
    int m_Done = 0;
    bool m_Quit = false;
};

void BM_LightingWorkerPool_MutexPeer(benchmark::State& state)
{
    MutexPool pool(int(state.range(0)));
    LightingWorkTask task{&EmptyStep};
    for (auto _ : state)
        pool.Round(&task);
}
BENCHMARK(BM_LightingWorkerPool_MutexPeer)->Arg(4)->Arg(8)->UseRealTime();

constexpr int kCallsPerRun = 100000;

// The counter is not atomic, so calls must reach the receiver from one thread at a time.
struct CountingReceiver : LightingInputReceiver
{
    void Receive(const void*, uint32_t) override { ++received; }
    uint64_t received = 0;
};

Hash128 BenchSystemId()
{
    Hash128 id;
    for (int i = 0; i < 16; ++i)
        id.m_Bytes[i] = uint8_t(i * 7 + 1);
    return id;
}

// One world with a registered system whose receiver counts the hand-overs.
struct CallWorld
{
    CallWorld()
    {
        StartLightingIntegration();
        world = RuntimeLightingWorld::Create(LightingWorldCreation{});
        system = HostLightingSystem::Create();
        system->SetInputReceiver(&receiver, 0);
        world->Map(LightingWorld::kSystemMap).Insert(ToLightingObjectId(BenchSystemId()), system);
    }
    ~CallWorld()
    {
        // The worker stops before the map is emptied, so no command can look up the system
        // meanwhile. The map is cleared before the world is destroyed because the system is
        // released separately, after it.
        world->StopWorker();
        world->Map(LightingWorld::kSystemMap).Keys().Clear();
        world->Map(LightingWorld::kSystemMap).Values().Clear();
        RuntimeLightingWorld::Destroy(world);
        HostLightingSystem::Release(system);
        StopLightingIntegration();
    }
    RuntimeLightingWorld* world;
    HostLightingSystem* system;
    CountingReceiver receiver;
};

void BM_LightingRuntimeCalls_Queue(benchmark::State& state)
{
    CallWorld setup;
    setup.world->StartWorker();
    const Hash128 id = BenchSystemId();
    for (auto _ : state)
    {
        for (int i = 0; i < kCallsPerRun; ++i)
        {
            SystemCall24 call(id, {uint64_t(i), 0, 0}, &LightingSystem::HandOverInput);
            PostRuntimeCall(*setup.world, call);
        }
        // Done once a marker behind the calls has run.
        LightingEvent drained;
        // The marker and its event live on this stack frame, so the wait has to finish before the
        // iteration ends.
        LightingCommandM marker(&drained);
        SubmitLightingCommand(*setup.world, marker);
        drained.Wait(0xFFFFFFFFu);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCallsPerRun);
}
BENCHMARK(BM_LightingRuntimeCalls_Queue)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LightingRuntimeCalls_ReaderWriterQueue(benchmark::State& state)
{
    // The world's worker is not started here; the consumer thread executes the calls on the world
    // itself.
    CallWorld setup;
    moodycamel::ReaderWriterQueue<SystemCall24> queue(1024);
    std::atomic<uint64_t> executed{0};
    std::atomic<bool> quit{false};
    std::thread consumer([&] {
        const uint64_t halves[3] = {0, 0, 0};
        // Only gives try_dequeue an object to overwrite; this first call is never executed.
        SystemCall24 call(BenchSystemId(), halves, &LightingSystem::HandOverInput);
        while (!quit.load(std::memory_order_acquire))
        {
            if (!queue.try_dequeue(call))
                continue;
            call.Execute(*setup.world);
            executed.fetch_add(1, std::memory_order_release);
        }
    });
    const Hash128 id = BenchSystemId();
    uint64_t posted = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kCallsPerRun; ++i)
        {
            SystemCall24 call(id, {uint64_t(i), 0, 0}, &LightingSystem::HandOverInput);
            // try_enqueue does not allocate, so it fails when the queue is full and the producer
            // spins until the consumer frees a slot.
            while (!queue.try_enqueue(call))
            {
            }
        }
        // Both counters run on across iterations: the second one waits for 200,000 executed calls,
        // not 100,000.
        posted += kCallsPerRun;
        while (executed.load(std::memory_order_acquire) < posted)
        {
        }
    }
    // By now all posted calls have run, so quitting drops none. The join must come before the
    // queue, the flags and the world go out of scope.
    quit.store(true, std::memory_order_release);
    consumer.join();
    state.SetItemsProcessed(int64_t(state.iterations()) * kCallsPerRun);
}
BENCHMARK(BM_LightingRuntimeCalls_ReaderWriterQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace lighting_pool_bench
